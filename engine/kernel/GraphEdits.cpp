/*
 * Adds and removes single cables in a program's graph while its voices play. setConnection decodes
 * the payload and hands the cable to setCableLive; removeConnection goes to removeCableLive. The
 * graph gives a remap from old to new module positions, and with it both edits bring the source
 * buffers and module pointers of the track and its voices into the new order. An insertion counts
 * the buffers and instances it will take before it changes anything, while a removal hands back
 * those that lost their last cable. Both read the old positions and counts before the graph
 * changes.
 */
#include "engine/kernel/GraphEdits.h"

#include "vocabulary/StoredWords.h"
#include "modules/context/KernelGlobals.h"
#include "modules/context/KernelVoice.h"
#include "engine/kernel/PluginSoftwareKernel.h"
#include "engine/kernel/QMXProgram.h"
#include "modules/engine/ModuleInstance.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/generators/Keyboard.h"
#include "modules/registry/ModuleOps.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"

#include <algorithm>
#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    constexpr int kMaxCables = ConnectionManager::kMaxConnections;
    constexpr int kVcaType = typeCode (ModuleType::Vca);
    constexpr int kKeyboardType = typeCode (ModuleType::Keyboard);
    constexpr int kLfoType = typeCode (ModuleType::Lfo);
    constexpr int kCvModulatorType = typeCode (ModuleType::CVModulator);
    constexpr int kEffectType = typeCode (ModuleType::Effect);
    constexpr int kFxMixerType = typeCode (ModuleType::FXMixer);
    constexpr int kProgramSlots = QMXProgram::kProgramSlots;
    // Tells a shortage of buffers or instances from a cable that is refused with -1.
    constexpr int kNoEditResources = -2;

    // Use counts in a program slot's type word.
    constexpr uint32_t kEnteringMask = 0x3Fu;
    // The entering count takes bits 0 to 5 and the leaving count bits 6 to 11, so the same mask
    // serves both after a shift.
    constexpr int kLeavingShift = 6;

    SignalBuffer** voiceSources (KernelVoice& v) noexcept
    {
        return reinterpret_cast<SignalBuffer**> (v.buffers);
    }

    /** The output a cable reads: Lfo and CVModulator have one, whatever the
        cable names. -1 when the type has no such output. */
    int sourcePortOf (int type, int port) noexcept
    {
        const int outputs = moduleOutputCount (type);
        if (port >= outputs && (type == kLfoType || type == kCvModulatorType) && outputs > 0)
            return 0;
        return port < outputs ? port : -1;
    }

    bool isInsertType (int type) noexcept
    {
        return type == kEffectType || type == kFxMixerType;
    }

    // Null and a buffer not in use both count as no buffer, which is the callers' sign to allocate
    // one for the port.
    bool isPoolBuffer (const SignalBuffer* buffer) noexcept
    {
        return buffer != nullptr && buffer->isInUse();
    }

    /** Raises or lowers one of the two use counts of a program slot. */
    void changeUseCount (ModuleEngineState* state, int shift, int delta) noexcept
    {
        if (state == nullptr)
            return;
        const uint32_t field = (state->typeInstance >> shift) & kEnteringMask;
        // Clamped to 0 to 63 so that a count cannot carry into, or borrow from, the bits beside
        // it.
        const int value = std::clamp (static_cast<int> (field) + delta, 0, static_cast<int> (kEnteringMask));
        // With one cable entering and three leaving the low bits are 0xC1; raising the leaving
        // count makes them 0x101 and the entering count stays 1.
        state->typeInstance = (state->typeInstance & ~(kEnteringMask << shift)) | (static_cast<uint32_t> (value) << shift);
    }

    /** Nothing else reads the output: back to the pool, and the port points
        where an unconnected port of its kind points. */
    void resetOutput (SignalBuffer*& out, bool audio, SignalBufferPool& buffers) noexcept
    {
        // Released before the next line overwrites the port's own pointer, which out refers to.
        buffers.release (out);
        out = audio ? nullptr : sharedDefaultBuffer();
    }
}

//==============================================================================
void GraphEdit::openHole (SignalBuffer** array, int capacity, int index, int count) noexcept
{
    if (array == nullptr || index < 0 || index >= capacity)
        return;
    const int last = std::min (count, capacity) - 1;
    // Runs from the top down so that no entry is overwritten before it is copied: a, b, c with
    // index 1 and count 4 becomes a, null, b, c.
    for (int i = last; i > index; --i)
        array[i] = array[i - 1];
    array[index] = nullptr;
}

void GraphEdit::closeHole (SignalBuffer** array, int capacity, int index, int count) noexcept
{
    if (array == nullptr || index < 0 || index >= capacity)
        return;
    const int end = std::min (count, capacity);
    for (int i = index; i + 1 < end; ++i)
        array[i] = array[i + 1];
    // The last entry was copied down and would otherwise appear twice: a, b, c with index 0 and
    // count 3 becomes b, c, null. An index past the used entries clears nothing.
    if (end > index)
        array[end - 1] = nullptr;
}

void GraphEdit::remapPointers (ModuleInstance** pointers, int capacity, const uint8_t* remap, int oldCount,
                               int base) noexcept
{
    // Built in a second array because an entry's new place may still hold a pointer that has not
    // moved yet. The capacity must not exceed kRemapEntries.
    ModuleInstance* moved[ConnectionManager::kRemapEntries] {};
    const int n = std::min (oldCount, capacity);
    for (int i = 0; i < n; ++i)
    {
        // The remap speaks of positions in the whole order, the array starts at base: with base 4,
        // entry 1 reads remap[5], and a 7 there sends it to entry 3.
        const int to = static_cast<int> (remap[base + i]) - base;
        if (remap[base + i] != ConnectionManager::kNone && to >= 0 && to < capacity)
            moved[to] = pointers[i];
    }
    std::copy (moved, moved + capacity, pointers);
}

int GraphEdit::dropReference (SignalBuffer& buffer) noexcept
{
    // The reader count is held in flags, so the guard keeps a decrement at zero from spoiling its
    // other bits.
    if (buffer.refCount() > 0)
        --buffer.flags;
    return buffer.refCount();
}

bool GraphEdit::decodeCableWords (const uint32_t* words, Connection& out) noexcept
{
    int16_t stored[kStoredConnectionWords];
    // Word i / 2 holds the value, in its high half for odd i: stored value 5 comes from the upper
    // 16 bits of words[2].
    for (int i = 0; i < kStoredConnectionWords; ++i)
        stored[i] = static_cast<int16_t> (static_cast<uint16_t> (words[i / 2] >> (16 * (i & 1))));
    return decodeConnection (out, StoredWords (stored, kStoredConnectionWords), 0);
}

//==============================================================================
void PluginSoftwareKernel::setConnection (int track, int index, const uint32_t* words)
{
    Connection cable {};
    // The result is dropped: a cable that does not decode or is refused leaves the track as it
    // was, with no report to the caller.
    if (words != nullptr && GraphEdit::decodeCableWords (words, cable))
        setCableLive (track, index, cable);
}

void PluginSoftwareKernel::removeConnection (int track, int index)
{
    removeCableLive (track, index);
}

// Both the program and the track number must match, and both arrays must exist, because the edits
// index them without further checks.
bool PluginSoftwareKernel::isVoiceOfProgram (const KernelVoice& v, int track) const noexcept
{
    return v.program != nullptr && v.program == mPrograms[track] && v.trackOf() == track && v.modules != nullptr
        && v.buffers != nullptr;
}

void PluginSoftwareKernel::releaseVoiceModule (ModuleInstance* instance) noexcept
{
    if (instance == nullptr)
        return;
    // Released while the instance is still owned; once it is back in its pool it may be handed out
    // again.
    if (isModuleBound (*instance))
        releaseModule (instance, &mSignalBuffers);
    if (mPools != nullptr)
        mPools->free (instance);
}

// Works in three stages: checks and counting that change nothing, the insertion into the graph,
// then the arrays of the track and of its voices. Returns 0 when the cable is in, -1 when it is
// refused and kNoEditResources when the pools cannot supply it.
int PluginSoftwareKernel::setCableLive (int track, int index, const Connection& cable) noexcept
{
    if (track < 0 || track >= kTracks || mPrograms[track] == nullptr || ! mPrograms[track]->isBound())
        return -1;
    QMXProgram& program = *mPrograms[track];
    const ConnectionManager& graph = program.graph();
    const int count = graph.getNumConnections();
    const int source = connectionSourceSlot (cable);
    const int dest = connectionDestSlot (cable);
    // An index equal to count is allowed and appends the cable.
    if (index < 0 || index > count || count >= kMaxCables || ! isModuleSlot (source) || ! isModuleSlot (dest))
        return -1;

    // The inputs read their cables as runs of the sorted list: a cable out
    // of order would hand one module another's inputs.
    const uint32_t key = connectionKey (cable);
    const Connection* cables = graph.getConnections();
    // Equal keys may stand side by side: between neighbours with keys 10 and 20, a key from 10 to
    // 20 inclusive is accepted.
    if ((index > 0 && connectionKey (cables[index - 1]) > key) || (index < count && key > connectionKey (cables[index])))
        return -1;

    const int sourceType = moduleTypeOfSlot (source);
    const int sourceLevel = moduleKindOfSlot (source);
    const int port = sourcePortOf (sourceType, connectionSourcePort (cable));
    // A kit-level source may lack a port here; it then gets no buffer, and its entries in the
    // source arrays stay null.
    if (isInsertType (sourceType) || (sourceLevel != kLevelKit && port < 0))
        return -1;
    const bool audio = port >= 0 && isAudioPortKind (modulePortKind (sourceType, port));
    const int sourcePosition = graph.getPositionOfSlot (source);
    // A sound-level module has a position only while cables use it. None means this is its first
    // cable, so the voices have no instance of it yet.
    const bool newSource = sourceLevel == kLevelProgramSound && sourcePosition == ConnectionManager::kNone;
    // A Vca cabled to itself is already covered by newSource; without the first test it would be
    // allocated twice.
    const bool newVca = dest != source && moduleTypeOfSlot (dest) == kVcaType
                     && moduleKindOfSlot (dest) == kLevelProgramSound
                     && graph.getPositionOfSlot (dest) == ConnectionManager::kNone;
    // Program-level modules have one instance for the whole track, so they are looked up once and
    // not per voice.
    ModuleInstance* programSource = sourceLevel == kLevelProgramInfrastructure ? program.moduleInstance (source) : nullptr;

    // What the edit takes, made sure of before anything changes, so a
    // refused edit leaves the graph and every voice as they were.
    int blockNeed = 0;
    int smallNeed = 0;
    int instanceNeed[ModulePoolSet::kPoolCount] {};
    auto needBuffer = [&] (const SignalBuffer* current) noexcept {
        // An output that already has a buffer shares it with the new cable and costs nothing.
        if (! isPoolBuffer (current))
            ++(audio ? blockNeed : smallNeed);
    };
    auto needInstance = [&] (int type) noexcept {
        const int pool = modulePool (type);
        if (pool >= 0 && pool < ModulePoolSet::kPoolCount)
            ++instanceNeed[pool];
    };
    if (programSource != nullptr)
        if (SignalBuffer** outs = moduleOutputs (programSource))
            needBuffer (outs[port]);
    // Voices own their sound-level instances, so the need grows with the number playing: a new
    // source into a new Vca with two voices sounding takes four instances and two buffers.
    for (int v = 0; v < kVoices; ++v)
    {
        KernelVoice& voice = mVoices[v];
        if (! isVoiceOfProgram (voice, track))
            continue;
        if (newSource)
        {
            needInstance (sourceType);
            needBuffer (nullptr);
        }
        else if (sourceLevel == kLevelProgramSound && sourcePosition < voice.moduleCount)
        {
            if (ModuleInstance* m = voice.modules[sourcePosition])
                if (SignalBuffer** outs = moduleOutputs (m))
                    needBuffer (outs[port]);
        }
        if (newVca)
            needInstance (kVcaType);
    }
    if (blockNeed > mSignalBuffers.freeBlockCount() || smallNeed > mSignalBuffers.freeSmallCount())
        return kNoEditResources;
    for (int pool = 0; pool < ModulePoolSet::kPoolCount; ++pool)
        if (instanceNeed[pool] > 0 && (mPools == nullptr || instanceNeed[pool] > mPools->freeCount (pool)))
            return kNoEditResources;

    // Copied now because graph refers to the program's live graph, whose counts change with the
    // insertion.
    const int oldLevel0 = graph.getCounts().level0Modules;
    uint8_t remap[ConnectionManager::kRemapEntries];
    if (program.insertCable (index, cable, remap) < 0)
        return -1;
    const GraphCounts& counts = graph.getCounts();
    // The new number of ordered modules is known only after the insertion, so this limit is tested
    // late and the cable is taken out again when it fails. Nothing else has changed by then.
    if (counts.level0Modules > kVoiceModulePointers || counts.level1Modules > kTrackModulePointers)
    {
        // The same list as before gives the same order as before.
        program.removeCable (index, nullptr);
        return -1;
    }

    if (source < kProgramSlots)
        changeUseCount (program.moduleState (source), kLeavingShift, 1);
    if (dest < kProgramSlots)
        changeUseCount (program.moduleState (dest), 0, 1);
    program.refreshModulePointers();

    auto* programSources = reinterpret_cast<SignalBuffer**> (mProgramInputs[track]);
    // openHole wants the number of entries after the insertion; count was copied before it, hence
    // count + 1.
    GraphEdit::openHole (programSources, kMaxCables, index, count + 1);
    SignalBuffer* programBuffer = nullptr;
    if (programSource != nullptr)
        if (SignalBuffer** outs = moduleOutputs (programSource))
        {
            if (! isPoolBuffer (outs[port]))
                outs[port] = audio ? mSignalBuffers.allocBlockBuffer() : mSignalBuffers.allocSmallBuffer();
            // One reference per cable. removeCableLive drops it again and frees the buffer when
            // none is left.
            outs[port]->addReference();
            programBuffer = outs[port];
        }
    programSources[index] = programBuffer;

    const int newSourcePosition = graph.getPositionOfSlot (source);
    const int vcaPosition = graph.getPositionOfSlot (dest);
    for (int v = 0; v < kVoices; ++v)
    {
        KernelVoice& voice = mVoices[v];
        if (! isVoiceOfProgram (voice, track))
            continue;
        SignalBuffer** sources = voiceSources (voice);
        GraphEdit::openHole (sources, kMaxCables, index, count + 1);
        // The old count bounds the pointers to move, so moduleCount is updated only afterwards. A
        // position that is new in the order comes out null and is filled below.
        GraphEdit::remapPointers (voice.modules, kVoiceModulePointers, remap, std::min (voice.moduleCount, oldLevel0), 0);
        voice.moduleCount = counts.level0Modules;

        if (sourceLevel != kLevelProgramSound)
        {
            // Voices borrow the track's buffer without adding a reference: its count stands for
            // cables, not for voices, and the removal lowers it once.
            sources[index] = programBuffer;
        }
        else if (newSourcePosition < kVoiceModulePointers)
        {
            ModuleInstance* m = voice.modules[newSourcePosition];
            if (newSource)
            {
                m = mPools->allocate (sourceType);
                // The instance was counted as needed earlier, so the pool still had one free for
                // this voice when the edit began.
                voice.modules[newSourcePosition] = m;
            }
            SignalBuffer** outs = m != nullptr ? moduleOutputs (m) : nullptr;
            if (outs != nullptr)
            {
                if (! isPoolBuffer (outs[port]))
                    outs[port] = audio ? mSignalBuffers.allocBlockBuffer() : mSignalBuffers.allocSmallBuffer();
                outs[port]->addReference();
                sources[index] = outs[port];
            }
            if (newSource && m != nullptr)
            {
                // Cleared before initModule runs, so that the flag cannot come along from the
                // instance's earlier use.
                m->flags &= ~ModuleFlag::KeepState;
                initModule (m, sourceType, program.moduleState (source), v, mGlobals);
                // The voice began its note before this module existed, so the Keyboard is started
                // here with the key and velocity that the voice already holds.
                if (sourceType == kKeyboardType)
                    startKeyboardNote (*m, voice.keyOf(), voice.keyOf(), voice.velocity());
            }
        }

        if (newVca && vcaPosition < kVoiceModulePointers)
        {
            ModuleInstance* vca = mPools->allocate (kVcaType);
            voice.modules[vcaPosition] = vca;
            if (vca != nullptr)
            {
                vca->flags &= ~ModuleFlag::KeepState;
                initModule (vca, kVcaType, program.moduleState (dest), v, mGlobals);
            }
        }
    }

    // The new cable may have brought a Vca into the order; counts refers to the live graph and so
    // gives the mask after the insertion.
    if (mVoicePoolId == 1)
        bindTrackOutputs (track, counts.vcaMask, mBoundOutputPairs[track]);
    return 0;
}

// Returns 0 when the cable is gone, also when the index names none, and -1 when the track has no
// bound program.
int PluginSoftwareKernel::removeCableLive (int track, int index) noexcept
{
    if (track < 0 || track >= kTracks || mPrograms[track] == nullptr || ! mPrograms[track]->isBound())
        return -1;
    QMXProgram& program = *mPrograms[track];
    const ConnectionManager& graph = program.graph();
    const Connection* found = graph.getConnection (index);
    if (found == nullptr)
        return 0;
    // A copy, because found points into the list that removeCable changes.
    const Connection cable = *found;
    const int count = graph.getNumConnections();
    const int source = connectionSourceSlot (cable);
    const int dest = connectionDestSlot (cable);
    const int sourceType = moduleTypeOfSlot (source);
    const int sourceLevel = moduleKindOfSlot (source);
    const int port = sourcePortOf (sourceType, connectionSourcePort (cable));
    const bool audio = port >= 0 && isAudioPortKind (modulePortKind (sourceType, port));
    // The voices keep the old order until they are remapped below, so the old position is the one
    // that finds their source module.
    const int sourcePosition = graph.getPositionOfSlot (source);
    const int oldLevel0 = graph.getCounts().level0Modules;

    if (source < kProgramSlots)
        changeUseCount (program.moduleState (source), kLeavingShift, -1);
    if (dest < kProgramSlots)
        changeUseCount (program.moduleState (dest), 0, -1);

    auto* programSources = reinterpret_cast<SignalBuffer**> (mProgramInputs[track]);
    if (sourceLevel == kLevelProgramInfrastructure && port >= 0)
    {
        SignalBuffer* buffer = programSources[index];
        ModuleInstance* m = program.moduleInstance (source);
        SignalBuffer** outs = m != nullptr ? moduleOutputs (m) : nullptr;
        // The reference is dropped only if the entry really is this port's buffer, since the tests
        // run from left to right. With three cables on the output the count falls to 2 and the
        // buffer stays; at 0 it goes back to the pool.
        if (buffer != nullptr && outs != nullptr && outs[port] == buffer && GraphEdit::dropReference (*buffer) == 0)
            resetOutput (outs[port], audio, mSignalBuffers);
    }
    GraphEdit::closeHole (programSources, kMaxCables, index, count);

    uint8_t remap[ConnectionManager::kRemapEntries];
    // From here on counts and positions are the new ones; remap leads from the old positions to
    // them.
    program.removeCable (index, remap);
    const GraphCounts& counts = graph.getCounts();

    for (int v = 0; v < kVoices; ++v)
    {
        KernelVoice& voice = mVoices[v];
        if (! isVoiceOfProgram (voice, track))
            continue;
        SignalBuffer** sources = voiceSources (voice);
        // A voice whose buffer is not its module's output is left as it is.
        if (sourceLevel == kLevelProgramSound && port >= 0 && sourcePosition < voice.moduleCount)
        {
            // Read before closeHole shifts the array, after which this index belongs to the next
            // cable.
            SignalBuffer* buffer = sources[index];
            ModuleInstance* m = voice.modules[sourcePosition];
            SignalBuffer** outs = m != nullptr ? moduleOutputs (m) : nullptr;
            if (buffer != nullptr && outs != nullptr && outs[port] == buffer && GraphEdit::dropReference (*buffer) == 0)
                resetOutput (outs[port], audio, mSignalBuffers);
        }
        GraphEdit::closeHole (sources, kMaxCables, index, count);

        // A source without cables and a Vca without inputs are no longer
        // ordered: their instances go back to their pools.
        const int held = std::min (voice.moduleCount, oldLevel0);
        // Must come before remapPointers, which drops pointers that map to none without freeing
        // them. With remap 0, none, 1 the middle instance is released and the third moves to
        // position 1.
        for (int p = 0; p < held; ++p)
            if (remap[p] == ConnectionManager::kNone || remap[p] >= counts.level0Modules)
            {
                releaseVoiceModule (voice.modules[p]);
                voice.modules[p] = nullptr;
            }
        GraphEdit::remapPointers (voice.modules, kVoiceModulePointers, remap, held, 0);
        voice.moduleCount = counts.level0Modules;
    }
    program.refreshModulePointers();

    // A Vca may have left the order, so the outputs are bound again with the mask of the shortened
    // graph.
    if (mVoicePoolId == 1)
        bindTrackOutputs (track, counts.vcaMask, mBoundOutputPairs[track]);
    return 0;
}

} // namespace KORVANE_TAVIK_LOWBREL
