/*
 * Holds one track's program: a block of states with one per slot, a cable table bound to a graph,
 * and the instances and buffers borrowed from pools while it is bound. Loading fills the states
 * and cable words; collectLoadedModules then lists the modules, and rebuild allocates, wires and
 * initialises them. release hands the instances and buffers back but keeps the states and cables,
 * so a rebuild can follow without new data. While bound, process moves the controllers in phase 0
 * and runs two insert effects in series in phase 1. playNote turns key events into marked entries
 * of a note list, according to the polyphony mode.
 */
#include "engine/kernel/QMXProgram.h"

#include "data/chunks/ModuleChunkRecords.h"
#include "engine/kernel/KernelBase.h"
#include "modules/context/KernelGlobals.h"
#include "modules/effects/EffectSlot.h"
#include "modules/engine/ModuleInstance.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/Silence.h"
#include "modules/generators/ProgInputs.h"
#include "modules/program/ProgramHeader.h"
#include "modules/registry/ModuleOps.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    constexpr int kEffectType = typeCode (ModuleType::Effect);
    constexpr int kFxMixerType = typeCode (ModuleType::FXMixer);
    constexpr int kProgInputsType = typeCode (ModuleType::ProgInputs);
    constexpr uint32_t kLegatoBit = 1u << 10;
    /** Use counts in word 2 of a program slot's state: bits 0-5 cables in,
        6-11 cables out. */
    constexpr uint32_t kUseCountMask = 0xFFFu;

    // Size of the head plus a full cable table. resetConnections uses it to check that the slot's
    // state is large enough, and loadConnectionWords to bound what it copies.
    constexpr size_t kConnectionStateBytes = QMXProgram::kConnectionHeadBytes
                                           + sizeof (Connection) * ConnectionManager::kMaxConnections;

    // A type without a pool has nothing to allocate, so collectLoadedModules keeps it out of the
    // list even when its state is loaded.
    bool isInstanceModuleType (int type) noexcept
    {
        return modulePool (type) != kNoPool;
    }

    // The row holds free counts, not used ones. A missing pool leaves its fields at their
    // defaults.
    ResourceRow readRow (KernelGlobals* globals, ModulePoolSet* pools) noexcept
    {
        ResourceRow row;
        if (globals != nullptr && globals->signalBuffers != nullptr)
        {
            row.blockBuffers = static_cast<int16_t> (globals->signalBuffers->freeBlockCount());
            row.smallBuffers = static_cast<int16_t> (globals->signalBuffers->freeSmallCount());
        }
        if (pools != nullptr)
            for (int i = 0; i < ModulePoolSet::kPoolCount; ++i)
                row.pools[i] = pools->freeCount (i);
        return row;
    }
}

QMXProgram::QMXProgram() noexcept
{
    size_t next = 0;
    for (int slot = 0; slot < kProgramSlots; ++slot)
    {
        // The state size comes from the slot's type and is rounded up to the next multiple of 16:
        // 116 bytes take (116 + 15) / 16 * 16 = 128.
        const auto size = static_cast<size_t> (getModuleEngineStateSize (moduleTypeOfSlot (slot)));
        // Blocks stay 16-byte aligned, so their pointers can be read as words.
        const size_t padded = (size + 15) / 16 * 16;
        // A slot whose state is smaller than the common header, or no longer fits, is skipped
        // without moving next, so a smaller one after it may still fit. This is why mStates
        // entries are tested for null before use.
        if (size < sizeof (ModuleEngineState) || next + padded > kStateCapacityBytes)
            continue;
        mStates[slot] = new (mStateBytes + next) ModuleEngineState {};
        next += padded;
    }
    mStateBytesUsed = next;
    silenceInsertOutputs();
    // Has to follow the loop, because the cable table lies inside the connections slot's state.
    resetConnections();
}

// Ties the program to its track and to storage supplied by the caller. The pointers are stored as
// they are, so what they point to must outlive their use here. States and cables are left alone.
void QMXProgram::initialise (int track, KernelVoice* voices, ModuleInstance** modulePointers, uint8_t* programRecord,
                             KernelGlobals* globals, ModulePoolSet* pools) noexcept
{
    // Done before the new globals and pools are stored, so the old instances and buffers go back
    // to the pools they came from.
    if (isBound())
        release();
    mTrack = track & 15;
    mVoices = voices;
    mModulePointers = modulePointers;
    mProgramRecord = programRecord;
    mGlobals = globals;
    mPools = pools;
    // Assigns the whole word, so flags set earlier are gone. The track number, 0-15, sits in the
    // low four bits.
    mFlags = kUnbuiltFlag | static_cast<uint32_t> (mTrack);
    // Host mode 1 gives the effect and mixer slots instances. In any other mode rebuild passes
    // over them and reset does nothing.
    mKeepInserts = globals != nullptr && globals->hostMode == 1 ? 1 : 0;
    mLowKey = 0;
    mHighKey = 127;
    mMaxVoices = NoteState::kEntries;
    mPendingVoice = -1;
    mModuleCount = 0;
    resetNoteState();
}

ModuleEngineState* QMXProgram::moduleState (int slot) noexcept
{
    return slot >= 0 && slot < kProgramSlots ? mStates[slot] : nullptr;
}

// Zeroes every state over its type's full size, header included. The cable count and the graph are
// kept apart from the states and are reset by resetConnections.
void QMXProgram::clearStates() noexcept
{
    for (int slot = 0; slot < kProgramSlots; ++slot)
        if (mStates[slot] != nullptr)
            std::memset (static_cast<void*> (mStates[slot]), 0,
                         static_cast<size_t> (getModuleEngineStateSize (moduleTypeOfSlot (slot))));
}

// Empties the cable list by setting its count to 0; the bytes of the table stay as they are. The
// table pointer is worked out again from the connections slot's state.
void QMXProgram::resetConnections() noexcept
{
    mConnectionCount = 0;
    mConnectionWordsLoaded = 0;
    ModuleEngineState* state = mStates[kConnectionsSlot];
    // Without a state large enough for a full table the pointer stays null: loadConnectionWords
    // then answers -1 and rebuild binds no cables.
    const bool fits = state != nullptr
                   && static_cast<size_t> (getModuleEngineStateSize (moduleTypeOfSlot (kConnectionsSlot))) >= kConnectionStateBytes;
    mConnectionTable = fits ? reinterpret_cast<Connection*> (reinterpret_cast<unsigned char*> (state) + kConnectionHeadBytes)
                            : nullptr;
    mGraph.reset();
    takeWalkPositions();
}

// Copies the graph's walk order, with each slot's type, first cable, input counts and state, into
// a flat array. It is a cache, so each step here that rebinds, resets or reorders mGraph must call
// it afterwards; changing a cable's amount does not alter the order and needs no call.
void QMXProgram::takeWalkPositions() noexcept
{
    for (int p = 0; p < ConnectionManager::kMaxOrderedModules; ++p)
    {
        WalkPosition& at = mWalkPositions[p];
        const int slot = mGraph.getSlotAtPosition (p);
        at.slot = static_cast<uint8_t> (slot);
        at.type = static_cast<int16_t> (moduleTypeOfSlot (slot));
        at.firstCable = static_cast<uint8_t> (mGraph.getFirstConnectionOfSlot (slot));
        at.inputCounts = mGraph.getInputConnectionCounts (slot);
        // Slot numbers from kProgramSlots upwards have no state in this program, so the position
        // gets null instead of an entry past the array.
        at.state = slot < kProgramSlots ? mStates[slot] : nullptr;
    }
}

void QMXProgram::setMidiChannel (int channel) noexcept
{
    // The mask is applied after the shift, so a channel too large for its field is cut and cannot
    // spill into the other flags.
    mFlags = (mFlags & ~kChannelBits) | ((static_cast<uint32_t> (channel) << kChannelShift) & kChannelBits);
}

void QMXProgram::setLoading (bool loading) noexcept
{
    mFlags = loading ? (mFlags | kLoadingFlag) : (mFlags & ~kLoadingFlag);
}

void QMXProgram::resetNoteState() noexcept
{
    mNotes.reset();
    mNotes.track = static_cast<uint8_t> (mTrack);
}

//==============================================================================
bool QMXProgram::addProgramModule (int slot) noexcept
{
    if (slot < kFirstProgramSlot || slot >= kProgramSlots || mModuleCount >= kMaxProgramModules)
        return false;
    // A slot may be listed once only: a second entry would get a second instance for the same
    // state, and moduleInstance would find just one of them.
    for (int i = 0; i < mModuleCount; ++i)
        if (mModuleSlots[i] == slot)
            return false;
    mModuleSlots[mModuleCount] = static_cast<uint8_t> (slot);
    mModuleInstances[mModuleCount] = nullptr;
    // Notes from earlier lists are not wiped. moduleInstance checks the noted index against
    // mModuleCount and mModuleSlots, so a stale one yields null.
    mListIndexOfSlot[slot - kFirstProgramSlot] = static_cast<int8_t> (mModuleCount);
    ++mModuleCount;
    return true;
}

// Lists the loaded slots in slot order, which is then also the order in which rebuild allocates
// and initialises them. addProgramModule refuses slots once kMaxProgramModules are listed.
void QMXProgram::collectLoadedModules() noexcept
{
    mModuleCount = 0;
    for (int slot = kFirstProgramSlot; slot < kProgramSlots; ++slot)
        if (mStates[slot] != nullptr && isEngineStateLoaded (*mStates[slot])
            && isInstanceModuleType (moduleTypeOfSlot (slot)))
            addProgramModule (slot);
}

// Null covers both a slot that is not listed and a listed one without an instance, such as an
// insert when mKeepInserts is 0, so callers need a single test.
ModuleInstance* QMXProgram::moduleInstance (int slot) const noexcept
{
    // Only addProgramModule lists a slot, and it lists each once: the index
    // it noted for the slot is the slot's entry while that entry says so.
    if (slot < kFirstProgramSlot || slot >= kProgramSlots)
        return nullptr;
    const int i = mListIndexOfSlot[slot - kFirstProgramSlot];
    return i >= 0 && i < mModuleCount && mModuleSlots[i] == slot ? mModuleInstances[i] : nullptr;
}

bool QMXProgram::isInsertType (int type) const noexcept
{
    return type == kEffectType || type == kFxMixerType;
}

// Also cleans up after a rebuild that stopped halfway. An instance that was allocated but not
// initialised may already own output buffers from bindProgramSources, and these are returned port
// by port. The instance goes back to its pool last, because its output list is still read before
// that. Entries become null, so a second call finds nothing to free.
void QMXProgram::freeInstances() noexcept
{
    SignalBufferPool* buffers = mGlobals != nullptr ? mGlobals->signalBuffers : nullptr;
    for (int i = 0; i < mModuleCount; ++i)
    {
        ModuleInstance*& instance = mModuleInstances[i];
        if (instance == nullptr)
            continue;
        // Only an initialised module has a release step to run.
        if (isModuleBound (*instance))
            releaseModule (instance, buffers);
        else if (SignalBuffer** outs = moduleOutputs (instance))
            for (int port = 0; port < moduleOutputCount (moduleTypeOfSlot (mModuleSlots[i])); ++port)
                if (outs[port] != nullptr && outs[port]->isInUse() && buffers != nullptr)
                    buffers->release (outs[port]);
        if (mPools != nullptr)
            mPools->free (instance);
        instance = nullptr;
    }
    // The pointer list is shared with the code that runs the modules; left filled, it would point
    // at instances already back in the pool.
    if (mModulePointers != nullptr)
        std::fill (mModulePointers, mModulePointers + kMaxProgramModules, nullptr);
}

// Clears the pointers only; the buffers belong to the source modules' outputs and are returned by
// freeInstances. The area must have room for kMaxConnections entries, whatever the number of
// cables.
void QMXProgram::unbindSources() noexcept
{
    if (mSourceBuffers != nullptr)
        std::fill (mSourceBuffers, mSourceBuffers + ConnectionManager::kMaxConnections, nullptr);
}

// Fills inputArea so that entry i is the output buffer feeding cable i, and gives each connected
// output a buffer on its first cable. Returns 0 or a rebuild status. On failure the buffers
// already taken stay with their instances, and rebuild's fail step gives them back.
int QMXProgram::bindProgramSources (SignalBuffer** inputArea) noexcept
{
    SignalBufferPool* buffers = mGlobals != nullptr ? mGlobals->signalBuffers : nullptr;
    const Connection* cables = mGraph.getConnections();
    const int count = mGraph.getNumConnections();
    for (int i = 0; i < count; ++i)
    {
        const Connection& cable = cables[i];
        const int source = connectionSourceSlot (cable);
        // Voice-level sources are bound per voice; the kit's outputs by the kit.
        if (moduleKindOfSlot (source) != 1)
            continue;
        const int type = moduleTypeOfSlot (source);
        if (isInsertType (type))
            return kRebuildBadSource;
        ModuleInstance* instance = moduleInstance (source);
        SignalBuffer** outs = instance != nullptr ? moduleOutputs (instance) : nullptr;
        // A cable whose source has no instance, or whose port number is too high, is not an error.
        // Its entry keeps the null that unbindSources wrote.
        const int port = connectionSourcePort (cable);
        if (outs == nullptr || port >= moduleOutputCount (type))
            continue;
        SignalBuffer*& out = outs[port];
        // Audio ports need a whole block buffer, control ports a small one. A control output
        // standing on the shared default must get its own buffer, or its writes would reach every
        // reader of the default. Later cables from the same port find the buffer set and share it.
        if (isAudioPortKind (modulePortKind (type, port)))
        {
            if (out == nullptr)
                out = buffers != nullptr ? buffers->allocBlockBuffer() : nullptr;
        }
        else if (out == nullptr || out == sharedDefaultBuffer())
        {
            out = buffers != nullptr ? buffers->allocSmallBuffer() : nullptr;
        }
        if (out == nullptr)
        {
            // Audio outputs stay null; control outputs go back to the shared value.
            if (! isAudioPortKind (modulePortKind (type, port)))
                out = sharedDefaultBuffer();
            return kRebuildNoBuffer;
        }
        // One reference is added per cable, so an output feeding three cables gains three.
        out->addReference();
        if (inputArea != nullptr)
            inputArea[i] = out;
    }
    return 0;
}

// Turns the listed slots into a running program: instances first, then the graph, the pointers by
// position, the source buffers and last the initialisation. Returns 0 when bound. On any other
// status the instances and buffers are given back and the program stays unbuilt, so it can be
// tried again. outUsage is written only on success.
int QMXProgram::rebuild (const void* extensionList, SignalBuffer** inputArea, ResourceRow* outUsage) noexcept
{
    if (isBound())
        release();
    mFlags &= ~kLoadingFlag;
    if (mModulePointers != nullptr)
        std::fill (mModulePointers, mModulePointers + kMaxProgramModules, nullptr);
    mSourceBuffers = inputArea;
    unbindSources();
    // Read after the release above; otherwise what the old program gave back would be subtracted
    // from what the new one costs.
    const ResourceRow before = readRow (mGlobals, mPools);

    auto fail = [this] (int status) noexcept {
        freeInstances();
        unbindSources();
        mFlags = (mFlags & ~kBoundFlag) | kUnbuiltFlag;
        return status;
    };

    for (int i = 0; i < mModuleCount; ++i)
    {
        const int type = moduleTypeOfSlot (mModuleSlots[i]);
        mModuleInstances[i] = nullptr;
        // The slot stays in the list with a null instance, which the later steps have to skip.
        if (isInsertType (type) && mKeepInserts == 0)
            continue;
        ModuleInstance* instance = mPools != nullptr ? mPools->allocate (type) : nullptr;
        if (instance == nullptr)
            return fail (kRebuildNoInstance);
        mModuleInstances[i] = instance;
    }

    mExtensionList = extensionList;
    if (mConnectionTable != nullptr)
        mGraph.bindConnections (mConnectionTable, mConnectionCount);
    takeWalkPositions();
    // A voice has module pointers for 20 ordered modules, the program 16:
    // a graph ordering more of either would write past them.
    const GraphCounts& counts = mGraph.getCounts();
    if (counts.level0Modules > kMaxVoiceModules || counts.level1Modules > kMaxProgramModules)
        return fail (kRebuildGraphTooLarge);

    if (mModulePointers != nullptr)
        for (int i = 0; i < mModuleCount; ++i)
        {
            // Positions count the voice-level modules first, so those are subtracted: with 5 of
            // them, position 7 becomes pointer index 2. A module the graph does not order, or one
            // at voice level, gets no pointer.
            const int position = mGraph.getPositionOfSlot (mModuleSlots[i]);
            const int index = position - counts.level0Modules;
            if (position != ConnectionManager::kNone && index >= 0 && index < kMaxProgramModules)
                mModulePointers[index] = mModuleInstances[i];
        }

    // Comes before the initialisation loop, so a module that feeds a cable already has its output
    // buffer when initModule gets it.
    if (const int bound = bindProgramSources (inputArea); bound != 0)
        return fail (bound);

    for (int i = 0; i < mModuleCount; ++i)
    {
        ModuleInstance* instance = mModuleInstances[i];
        if (instance == nullptr)
            continue;
        const int slot = mModuleSlots[i];
        instance->flags &= ~ModuleFlag::KeepState;
        initModule (instance, moduleTypeOfSlot (slot), mStates[slot], moduleInstanceOfSlot (slot), mGlobals);
    }

    // Sets the inserts up again with the shared silent block as output. It runs before the second
    // count, so whatever it takes is part of the usage.
    reset();
    if (outUsage != nullptr)
    {
        // Usage is the drop in free counts: 40 free blocks before and 37 after make 3. This holds
        // only if nothing else draws on the pools in between.
        const ResourceRow after = readRow (mGlobals, mPools);
        outUsage->blockBuffers = static_cast<int16_t> (before.blockBuffers - after.blockBuffers);
        outUsage->smallBuffers = static_cast<int16_t> (before.smallBuffers - after.smallBuffers);
        for (int p = 0; p < ModulePoolSet::kPoolCount; ++p)
            outUsage->pools[p] = before.pools[p] - after.pools[p];
    }

    mPendingVoice = -1;
    // The program counts as bound only from here, when every step that can fail is behind it.
    mFlags = (mFlags & ~kUnbuiltFlag) | kBoundFlag;
    resetNoteState();
    applyHeaderKeyRange();
    return 0;
}

void QMXProgram::applyHeaderKeyRange() noexcept
{
    // The editor sends each track's header with the track's own pad note
    // (60 + p); a header without a range (0..0, the bare record) keeps the
    // range the track had, so such a program still answers its own key.
    ModuleEngineState* header = moduleState (kProgramHeaderSlot);
    if (header == nullptr || ! isEngineStateLoaded (*header))
        return;
    // The low key is in bits 0-6 and the high key in bits 8-14: 0x483C gives 60 to 72. The
    // reversed 0x3C48 gives 72 to 60 and is ignored, as is a high key of 0.
    const uint32_t notes = engineStateWord (*header, ProgramHeaderState::Notes);
    const int low = static_cast<int> (notes & 0x7F);
    const int high = static_cast<int> ((notes >> 8) & 0x7F);
    if (high != 0 && low <= high)
        setKeyRange (low, high);
}

void QMXProgram::release() noexcept
{
    if (! isBound())
        return;
    // Must run before freeInstances, because it finds the inserts through the instance list that
    // freeInstances sets to null.
    clearState();
    freeInstances();
    unbindSources();
    // The graph is built afresh from the cables still in the table, so they can be edited or
    // rebuilt without being sent again. The module list and key range stay as well.
    mGraph.reset();
    if (mConnectionTable != nullptr)
        mGraph.bindConnections (mConnectionTable, mConnectionCount);
    takeWalkPositions();
    resetNoteState();
    mFlags = (mFlags & ~(kBoundFlag | kLoadingFlag)) | kUnbuiltFlag;
}

// Takes the connections state in pieces; each continues where the last one ended, and one marked
// first starts at word 0. The cables take effect only with the last piece. Returns 0 when the
// piece was copied, -1 when it was refused.
int QMXProgram::loadConnectionWords (const uint32_t* words, int count, bool first, bool last) noexcept
{
    ModuleEngineState* state = mStates[kConnectionsSlot];
    if (state == nullptr || mConnectionTable == nullptr || count < 0 || (count > 0 && words == nullptr))
        return -1;
    constexpr int kStateWords = static_cast<int> (kConnectionStateBytes / 4);
    const int at = first ? 0 : mConnectionWordsLoaded;
    // The room left is compared with count, so no sum can overflow. A negative position stays
    // negative: further pieces are refused until one marked first arrives.
    if (at < 0 || count > kStateWords - at)
    {
        mConnectionWordsLoaded = at < 0 ? -1 : 0;
        return -1;
    }
    // The header words belong to this program, not to the data.
    const ModuleEngineState header = *state;
    std::memcpy (reinterpret_cast<unsigned char*> (state) + 4 * static_cast<size_t> (at), words,
                 4 * static_cast<size_t> (count));
    *state = header;
    mConnectionWordsLoaded = at + count;

    if (last)
    {
        const int total = mConnectionWordsLoaded;
        mConnectionWordsLoaded = 0;
        // The count follows from the bytes after the head. A cable cut off at the end is dropped
        // by the division, and data shorter than the head gives a negative number, which the clamp
        // turns into 0.
        const int bytes = total * 4 - static_cast<int> (kConnectionHeadBytes);
        mConnectionCount = std::clamp (bytes / static_cast<int> (sizeof (Connection)), 0,
                                       ConnectionManager::kMaxConnections);
        mGraph.bindConnections (mConnectionTable, mConnectionCount);
        takeWalkPositions();
        // The graph's own count is taken over, so that a later rebuild or release binds exactly
        // the cables the graph has.
        mConnectionCount = mGraph.getNumConnections();
        recountUses();
    }
    return 0;
}

// Counts from zero over all cables, so the result does not depend on what the use counts held
// before.
void QMXProgram::recountUses() noexcept
{
    for (int slot = 0; slot < kProgramSlots; ++slot)
        if (mStates[slot] != nullptr)
            mStates[slot]->typeInstance &= ~kUseCountMask;

    const Connection* cables = mGraph.getConnections();
    for (int i = 0; i < mGraph.getNumConnections(); ++i)
    {
        const int source = connectionSourceSlot (cables[i]);
        const int dest = connectionDestSlot (cables[i]);
        // The first cable with a slot out of range ends the count. A destination must be a program
        // slot; a source may lie beyond them, and then simply has no counter here.
        if (dest >= kProgramSlots || source >= kModuleSlotCount)
            break;
        if (ModuleEngineState* d = mStates[dest])
        {
            // Limits the old value to 62 before adding one, so the six-bit count stops at 63 and
            // does not carry into the cables-out bits: 5 becomes 6, 63 stays 63.
            const uint32_t in = std::min (d->typeInstance & 0x3Fu, 0x3Eu) + 1u;
            d->typeInstance = (d->typeInstance & ~0x3Fu) | in;
        }
        if (source < kProgramSlots && mStates[source] != nullptr)
        {
            ModuleEngineState* s = mStates[source];
            const uint32_t out = std::min ((s->typeInstance >> 6) & 0x3Fu, 0x3Eu) + 1u;
            s->typeInstance = (s->typeInstance & ~(0x3Fu << 6)) | (out << 6);
        }
    }
}

int QMXProgram::insertCable (int index, const Connection& cable, uint8_t* remap) noexcept
{
    const int at = mGraph.insertConnectionAt (index, cable, remap);
    takeWalkPositions();
    mConnectionCount = mGraph.getNumConnections();
    return at;
}

int QMXProgram::removeCable (int index, uint8_t* remap) noexcept
{
    const int at = mGraph.removeConnectionAt (index, remap);
    takeWalkPositions();
    mConnectionCount = mGraph.getNumConnections();
    return at;
}

// A cable inserted or removed can move modules to other positions. This files the existing
// instances under their new positions without a rebuild; insertCable and removeCable leave that
// call to their caller.
void QMXProgram::refreshModulePointers() noexcept
{
    if (mModulePointers == nullptr)
        return;
    std::fill (mModulePointers, mModulePointers + kMaxProgramModules, nullptr);
    const GraphCounts& counts = mGraph.getCounts();
    for (int i = 0; i < mModuleCount; ++i)
    {
        const int position = mGraph.getPositionOfSlot (mModuleSlots[i]);
        const int index = position - counts.level0Modules;
        if (position != ConnectionManager::kNone && index >= 0 && index < kMaxProgramModules)
            mModulePointers[index] = mModuleInstances[i];
    }
}

// Does more than find: a cable that matches the key also gets value as its amount. A negative
// result means there was none and nothing changed.
int QMXProgram::findConnection (uint32_t key, int value) noexcept
{
    const int index = mGraph.indexOfConnectionKey (key);
    if (index >= 0)
        mGraph.setConnectionAmountAt (index, value);
    return index;
}

int QMXProgram::setConnectionAmountAt (int index, uint32_t value) noexcept
{
    if (index < 0 || index >= mGraph.getNumConnections())
        return -1;
    // Only the low 16 bits count: 0x12345 is stored as 0x2345.
    mGraph.setConnectionAmountAt (index, static_cast<int> (value & 0xFFFF));
    return 0;
}

int QMXProgram::setConnectionValueAt (int index, uint32_t value) noexcept
{
    if (index < 0 || index >= mGraph.getNumConnections())
        return -1;
    mGraph.setConnectionValueAt (index, static_cast<int> (value & 0xFFFF));
    return 0;
}

int QMXProgram::setConnectionPolarityAt (int index, uint32_t value) noexcept
{
    if (index < 0 || index >= mGraph.getNumConnections())
        return -1;
    // The polarity is two bits wide, so 5 becomes 1.
    mGraph.setConnectionPolarityAt (index, static_cast<int> (value & 0x3));
    return 0;
}

//==============================================================================
ModuleInstance* QMXProgram::effectModule (int slot) const noexcept
{
    if (slot != kFirstInsertSlot && slot != kSecondInsertSlot)
        return nullptr;
    return moduleInstance (slot);
}

SignalBuffer* QMXProgram::insertOutputBuffers (SignalBuffer** right) noexcept
{
    if (right != nullptr)
        *right = &mInsertOutputs[3].header;
    // Blocks 2 and 3 are the second insert's output and thus the program's; blocks 0 and 1 only
    // carry sound from the first insert to the second.
    return &mInsertOutputs[2].header;
}

float* QMXProgram::outputSamples (float** right) noexcept
{
    if (right != nullptr)
        *right = mInsertOutputs[3].samples;
    return mInsertOutputs[2].samples;
}

void QMXProgram::silenceInsertOutputs() noexcept
{
    // The program's own blocks: writable by the effects (which write only
    // buffers in use), never given to or taken back by the pool.
    for (auto& out : mInsertOutputs)
    {
        out.header = SignalBuffer { -1, 0, signalBufferKindBits (kSignalBlock) | SignalBuffer::kInUseBit, 0.5f, 0 };
        std::fill (std::begin (out.samples), std::end (out.samples), 0.0f);
    }
}

void QMXProgram::reset() noexcept
{
    if (mKeepInserts == 0)
        return;
    for (int slot : { kFirstInsertSlot, kSecondInsertSlot })
    {
        ModuleInstance* insert = moduleInstance (slot);
        if (insert == nullptr)
            continue;
        setModuleType (insert, kEffectType);
        // Between runs the outputs rest on the shared silent block, so an insert takes no pool
        // buffers. runInsert points them at the program's own blocks each time.
        if (SignalBuffer** outs = moduleOutputs (insert))
            for (int port = 0; port < moduleOutputCount (kEffectType); ++port)
                outs[port] = sharedSilentBlock();
        insert->flags &= ~ModuleFlag::KeepState;
        initModule (insert, kEffectType, mStates[slot], 0, mGlobals);
    }
}

void QMXProgram::clearState() noexcept
{
    SignalBufferPool* buffers = mGlobals != nullptr ? mGlobals->signalBuffers : nullptr;
    // Unbound inserts are passed over, since they have no release step to run.
    for (int slot : { kFirstInsertSlot, kSecondInsertSlot })
        if (ModuleInstance* insert = moduleInstance (slot); insert != nullptr && isModuleBound (*insert))
            releaseModule (insert, buffers);
    silenceInsertOutputs();
}

// Runs one insert from its input pair into its output pair. The outputs are set on every run,
// because reset and receiveEffectPiece leave them on the shared silent block. The caller must pass
// four valid blocks, as none is tested.
void QMXProgram::runInsert (ModuleInstance* insert, SignalBuffer* inLeft, SignalBuffer* inRight,
                            SignalBuffer* outLeft, SignalBuffer* outRight) noexcept
{
    SignalBuffer** slotOutputs = insert != nullptr && isModuleBound (*insert) ? moduleOutputs (insert) : nullptr;
    if (slotOutputs == nullptr)
    {
        // An absent or unbound insert passes its input on.
        std::memcpy (outLeft->samples(), inLeft->samples(), sizeof (float) * kSignalBlockSamples);
        std::memcpy (outRight->samples(), inRight->samples(), sizeof (float) * kSignalBlockSamples);
        return;
    }
    // The slot and its held effect write straight into this insert's pair.
    slotOutputs[0] = outLeft;
    slotOutputs[1] = outRight;
    if (ModuleInstance* held = effectSlotRun (*insert).held)
        if (SignalBuffer** heldOutputs = moduleOutputs (held))
        {
            heldOutputs[0] = outLeft;
            heldOutputs[1] = outRight;
        }
    const float* const input[2] = { inLeft->samples(), inRight->samples() };
    processEffectSlot (*insert, input, effectUnityGains());
}

void QMXProgram::process (int phase, uint8_t*, SignalBuffer* const* buffers) noexcept
{
    if (phase == 0)
    {
        // The controllers move before the voices read them.
        if (ModuleInstance* inputs = moduleInstance (kProgInputsSlot);
            inputs != nullptr && moduleTypeCode (*inputs) == kProgInputsType && isModuleBound (*inputs))
            processProgInputs (*inputs);
        return;
    }
    if (phase != 1)
        return;
    // The hint holds for one block: it is read and cleared together, so it must be set again
    // before the next block that is known to be silent.
    const bool silentIn = std::exchange (mInputsKnownSilent, false);
    mOutputsKnownSilent = false;
    // A muted or unfed program puts out silence without running its inserts. Dropping
    // mInsertsSettled makes them run for real on the next block that has input.
    if (mMute != 0 || buffers == nullptr || buffers[0] == nullptr || buffers[1] == nullptr)
    {
        std::fill (std::begin (mInsertOutputs[2].samples), std::end (mInsertOutputs[2].samples), 0.0f);
        std::fill (std::begin (mInsertOutputs[3].samples), std::end (mInsertOutputs[3].samples), 0.0f);
        mOutputsKnownSilent = true;
        mInsertsSettled = false;
        return;
    }
    ModuleInstance* first = effectModule (kFirstInsertSlot);
    ModuleInstance* second = effectModule (kSecondInsertSlot);

    // An insert's block is a function of what it reads of its slot and of
    // its input, so once a block on silence left all that as it was and put
    // out +0, the next one on silence would only write the same +0 again.
    const bool skip = mGlobals == nullptr || mGlobals->skipSettledWork;
    // The hint is tested first, which spares reading both input blocks. With skipSettledWork off
    // this is false and the inserts run on every unmuted block.
    const bool silentInput = skip
                             && (silentIn
                                 || (isSilentBlock (buffers[0]->samples(), kSignalBlockSamples)
                                     && isSilentBlock (buffers[1]->samples(), kSignalBlockSamples)));
    // Most tracks are settled most blocks: this test is all they cost.
    if (silentInput && mInsertsSettled && sameInsertInputs (insertInputsOf (first), mSettledInserts[0])
        && sameInsertInputs (insertInputsOf (second), mSettledInserts[1]))
    {
        // Nothing has to be written: the four output blocks still hold the zeros of the run that
        // set mInsertsSettled.
        mOutputsKnownSilent = true;
        return;
    }
    runInserts (first, second, buffers, silentIn, silentInput);
}

// Sends the input through the first insert into blocks 0 and 1, and from there through the second
// into 2 and 3. Afterwards it decides whether the next silent block may be skipped.
void QMXProgram::runInserts (ModuleInstance* first, ModuleInstance* second, SignalBuffer* const* buffers, bool silentIn,
                             bool silentInput) noexcept
{
    mInsertsSettled = false;
    // Taken before the run, because running an insert can change what it reads. Only if the values
    // are the same afterwards would another silent block do the same work.
    InsertInputs before[2];
    if (silentInput)
    {
        before[0] = insertInputsOf (first);
        before[1] = insertInputsOf (second);
    }

    SignalBuffer* out1L = &mInsertOutputs[0].header;
    SignalBuffer* out1R = &mInsertOutputs[1].header;
    SignalBuffer* out2L = &mInsertOutputs[2].header;
    SignalBuffer* out2R = &mInsertOutputs[3].header;
    // If the input is known to be silent and both inserts merely copy, the output is silent too,
    // and the samples need not be read.
    const bool copiesThrough = silentIn && insertCopiesInput (first) && insertCopiesInput (second);
    runInsert (first, buffers[0], buffers[1], out1L, out1R);
    runInsert (second, out1L, out1R, out2L, out2R);
    mOutputsKnownSilent = copiesThrough;

    if (silentInput && sameInsertInputs (before[0], insertInputsOf (first))
        && sameInsertInputs (before[1], insertInputsOf (second)))
    {
        // All four blocks must be silent, not just the final pair, since a skipped block leaves
        // the first insert's output standing as well.
        bool silentOut = true;
        for (const auto& out : mInsertOutputs)
            silentOut = silentOut && isSilentBlock (out.samples, kSignalBlockSamples);
        mInsertsSettled = silentOut;
        mSettledInserts[0] = before[0];
        mSettledInserts[1] = before[1];
    }
}

// Collects what an insert's result on silence depends on. For an absent or unbound one just the
// pointer is filled in, so two such records with the same pointer match.
QMXProgram::InsertInputs QMXProgram::insertInputsOf (ModuleInstance* insert) noexcept
{
    InsertInputs inputs;
    inputs.insert = insert;
    // An absent or unbound insert is runInsert's copy: it reads nothing.
    if (insert == nullptr || ! isModuleBound (*insert) || moduleOutputs (insert) == nullptr)
        return inputs;
    inputs.run = effectSlotRun (*insert);
    if (insert->state != nullptr)
    {
        inputs.held = engineStateWord (*insert->state, EffectSlotState::Held);
        inputs.mix = engineStateWord (*insert->state, EffectSlotState::Mix);
    }
    return inputs;
}

// Mix is compared by its bytes, so any changed bit counts as a difference. A needless mismatch
// costs no more than one extra run.
bool QMXProgram::sameInsertInputs (const InsertInputs& a, const InsertInputs& b) noexcept
{
    // Only a slot that holds nothing or a bypass reads no more than this on
    // silence; any other held unit keeps a state of its own and always runs.
    // Both hold the same unit when this is asked, so it is asked of one.
    return a.insert == b.insert && a.run.held == b.run.held && a.held == b.held && a.mix == b.mix
           && a.run.heldType == b.run.heldType && a.run.heldRan == b.run.heldRan
           && std::memcmp (&a.run.mix, &b.run.mix, sizeof a.run.mix) == 0
           && (a.run.held == nullptr || moduleTypeCode (*a.run.held) == typeCode (ModuleType::Bypass));
}

// The first test must stay the same as runInsert's, because runInserts reports silent output on
// this answer without looking at the samples.
bool QMXProgram::insertCopiesInput (ModuleInstance* insert) noexcept
{
    // runInsert's own copy, or the slot's copy of a bypass or an empty slot.
    if (insert == nullptr || ! isModuleBound (*insert) || moduleOutputs (insert) == nullptr)
        return true;
    return insert->state == nullptr || isEffectSlotBypassed (*insert->state) || effectSlotRun (*insert).held == nullptr;
}

void QMXProgram::setGate (int value) noexcept
{
    if (ModuleInstance* trigger = moduleInstance (kKeyTriggSlot))
        setModuleOutputValue (trigger, value != 0 ? 1.0f : 0.0f);
}

uint32_t QMXProgram::settingsWord() noexcept
{
    ModuleEngineState* header = moduleState (kProgramHeaderSlot);
    return header != nullptr ? engineStateWord (*header, ProgramHeaderState::Settings) : 0u;
}

// Needs bit 10 and a mode in bits 0-2 other than 0 and 1: 0x402 is legato, while 0x401 and 0x002
// are not.
bool QMXProgram::isLegato() noexcept
{
    const uint32_t settings = settingsWord();
    const uint32_t mode = settings & 0x7;
    return (settings & kLegatoBit) != 0 && mode != 0 && mode != 1;
}

//==============================================================================
void QMXProgram::writeProgInput (ProgInput input, float value) noexcept
{
    // Sets a target only; phase 0 of process does the moving. Without a controller module the
    // value just stays in the program's own field.
    ModuleInstance* inputs = moduleInstance (kProgInputsSlot);
    if (inputs != nullptr && moduleTypeCode (*inputs) == kProgInputsType)
        setProgInputsTarget (*inputs, static_cast<int> (input), value);
}

float QMXProgram::modulation() const noexcept
{
    // Joins two 7-bit halves and centres them on 0: 0 gives -0.5, 64 and 0 give 0, and 127 and 127
    // give 16383 / 16384 - 0.5, just under 0.5.
    return static_cast<float> ((mModulationMsb << 7) + mModulationLsb) / 16384.0f - 0.5f;
}

float QMXProgram::foot() const noexcept
{
    return static_cast<float> ((mFootMsb << 7) + mFootLsb) / 16384.0f - 0.5f;
}

// The halves arrive separately. Each one resends the joined value, using whatever the other half
// held last.
void QMXProgram::setModulationMsb (int value) noexcept
{
    mModulationMsb = static_cast<uint8_t> (value & 0x7F);
    writeProgInput (modulationInput, modulation());
}

void QMXProgram::setModulationLsb (int value) noexcept
{
    mModulationLsb = static_cast<uint8_t> (value & 0x7F);
    writeProgInput (modulationInput, modulation());
}

void QMXProgram::setFootMsb (int value) noexcept
{
    mFootMsb = static_cast<uint8_t> (value & 0x7F);
    writeProgInput (footInput, foot());
}

void QMXProgram::setFootLsb (int value) noexcept
{
    mFootLsb = static_cast<uint8_t> (value & 0x7F);
    writeProgInput (footInput, foot());
}

void QMXProgram::setPitchBend (int value14) noexcept
{
    // 14 bits around a centre of 8192: 0 gives -0.5, 8192 gives 0 and 16383 gives 8191 / 16384,
    // just under 0.5.
    mPitchBend = static_cast<float> (static_cast<int> (static_cast<float> (value14 & 0x3FFF) - 8192.0f)) / 16384.0f;
    writeProgInput (bendInput, mPitchBend);
    // The keyboards of the track's voices read the bend from here.
    if (mGlobals != nullptr && mTrack >= 0 && mTrack < static_cast<int> (std::size (mGlobals->trackPitchBend)))
        mGlobals->trackPitchBend[mTrack] = mPitchBend;
}

void QMXProgram::setChannelPressure (int value) noexcept
{
    // 0 gives -0.5 and 127 gives 0.5. No step lands on exactly 0; 64 gives about 0.004.
    mChannelPressure = static_cast<float> (value & 0x7F) / 127.0f - 0.5f;
    writeProgInput (pressureInput, mChannelPressure);
}

//==============================================================================
int QMXProgram::noteState (int, int, bool noteOn) noexcept
{
    // A note-on lifts the mute, so process runs the inserts again. A note-off leaves it as it is.
    if (noteOn)
        mMute = 0;
    return 0;
}

// Applies one key event to the note list. Keys outside the program's range change nothing. Modes 0
// and 1 keep an entry per sounding note, modes 2 to 4 let one entry at an end of the list win, and
// mode 5 uses a single entry.
int QMXProgram::playNote (int key, int velocity, bool on) noexcept
{
    if (key < mLowKey || key > mHighKey)
        return 0;

    NoteState& ns = mNotes;
    NoteEntry* pressed = on ? nullptr : ns.findHeldByKey (key);

    if (on)
    {
        // lastEvent changes only at the edges: 1 when the first key goes down, 2 when the last
        // comes up. The count stops at 255 and at 0.
        if (ns.heldKeys == 0)
            ns.lastEvent = 1;
        if (ns.heldKeys < 255)
            ++ns.heldKeys;
    }
    else if (ns.heldKeys > 0)
    {
        if (ns.heldKeys == 1)
            ns.lastEvent = 2;
        --ns.heldKeys;
    }
    ns.changedCount = 0;

    const auto k = static_cast<uint8_t> (key);
    const auto v = static_cast<uint8_t> (velocity);
    // Replaces the phase and adds bits, leaving the other state bits alone, so a new entry stays
    // new when it is marked again.
    auto mark = [&ns] (NoteEntry* e, uint8_t phase, uint8_t bits) noexcept {
        e->state = static_cast<uint8_t> ((e->state & ~NoteEntry::kPhaseMask) | phase | bits);
        ++ns.changedCount;
    };

    // Mono modes: off for an entry of the key, the priority end of the list.
    const int mode = polyphonyMode();
    // insertByKey keeps lower keys nearer the head, so mode 2 favours the lowest key and mode 3
    // the highest. Mode 4 appends, which makes its tail the latest key.
    auto priorityEntry = [&ns, mode]() noexcept { return mode == 2 ? ns.head() : ns.tail(); };

    switch (mode)
    {
        case 0:
        case 1:
            if (on)
            {
                NoteEntry* e = nullptr;
                // Mode 1 uses an entry of the same key again, or else the first released one,
                // raising its press count: a released entry goes from 0 to 1. Mode 0 goes straight
                // on to a fresh entry.
                if (mode == 1)
                {
                    e = ns.findByKey (key);
                    if (e == nullptr)
                        e = ns.findFirstReleased();
                    if (e != nullptr)
                    {
                        e->pressCount = static_cast<uint8_t> (std::min (e->pressCount + 1, 255));
                        ns.moveToTail (e);
                        mark (e, NoteEntry::kRetriggered, NoteEntry::kChangedBit);
                        e->key = k;
                        e->velocity = v;
                        break;
                    }
                }
                uint8_t phase = NoteEntry::kHeld;
                // At the voice limit, or when append fails, a note is taken over: the first
                // released one, otherwise the head. Each use puts an entry at the tail, so the
                // head has waited longest.
                if (ns.inUse() < mMaxVoices)
                    e = ns.append();
                if (e == nullptr)
                {
                    e = ns.findFirstReleased();
                    if (e == nullptr)
                        e = ns.head();
                    if (e == nullptr)
                        break;
                    ns.moveToTail (e);
                    phase = NoteEntry::kRetriggered;
                }
                mark (e, phase, NoteEntry::kChangedBit | NoteEntry::kNewBit);
                e->key = k;
                e->velocity = v;
                e->pressCount = 1;
            }
            else if (pressed != nullptr)
            {
                // In these modes only a freshly appended entry has phase kHeld. A retriggered one
                // took over a note already in use, so it goes through a normal release instead.
                if (pressed->phase() == NoteEntry::kHeld && pressed->isChanged() && pressed->pressCount == 1)
                {
                    // Pressed and let go before it ever sounded.
                    ns.remove (pressed);
                }
                else
                {
                    // A key pressed several times needs as many releases: with a count of 2, the
                    // first release keeps the phase and the second sets kReleased.
                    if (pressed->pressCount > 0)
                        --pressed->pressCount;
                    mark (pressed, pressed->pressCount == 0 ? NoteEntry::kReleased : pressed->phase(),
                          NoteEntry::kChangedBit);
                }
            }
            break;

        case 2:
        case 3:
        case 4:
            if (on)
            {
                // A full list gives up the entry furthest from priority, unless the new key is
                // further away still. In mode 3 with 40 as lowest, key 38 is ignored and key 50
                // replaces 40.
                if (ns.inUse() >= NoteState::kEntries)
                {
                    NoteEntry* far = mode == 2 ? ns.tail() : ns.head();
                    if (far == nullptr)
                        break;
                    if (mode == 3 && key < far->key)
                        break;
                    if (mode == 2 && key > far->key)
                        break;
                    ns.remove (far);
                }
                NoteEntry* e = nullptr;
                // A lone entry in release is taken up again as held and without the new bit, since
                // it is the same entry carrying on under another key.
                NoteEntry* only = ns.inUse() == 1 ? ns.head() : nullptr;
                if (only != nullptr && only->phase() == NoteEntry::kReleased)
                {
                    e = only;
                    mark (e, NoteEntry::kHeld, NoteEntry::kChangedBit);
                }
                else if (ns.inUse() == 0)
                {
                    e = mode == 4 ? ns.append() : ns.insertByKey (key);
                    if (e == nullptr)
                        break;
                    mark (e, NoteEntry::kHeld, NoteEntry::kChangedBit | NoteEntry::kNewBit);
                }
                else if (mode == 4)
                {
                    NoteEntry* previousLast = ns.tail();
                    e = ns.append();
                    if (e == nullptr)
                        break;
                    // Only the latest key should stay marked: if the previous one still has its
                    // changed bit, it is withdrawn before the new entry is marked.
                    if (previousLast != nullptr && previousLast->isChanged())
                    {
                        previousLast->state &= static_cast<uint8_t> (~NoteEntry::kChangedBit);
                        if (ns.changedCount > 0)
                            --ns.changedCount;
                    }
                    mark (e, NoteEntry::kHeld, NoteEntry::kChangedBit);
                }
                else
                {
                    e = ns.insertByKey (key);
                    if (e == nullptr)
                        break;
                    // The key joins the list but is marked only if it wins. In mode 2 with 60
                    // held, 64 is added unmarked, while 55 becomes the head and is marked.
                    e->setPhase (NoteEntry::kHeld);
                    if (e == priorityEntry())
                        mark (e, NoteEntry::kHeld, NoteEntry::kChangedBit);
                }
                e->key = k;
                e->velocity = v;
            }
            else
            {
                NoteEntry* e = ns.findByKey (key);
                if (e == nullptr)
                    break;
                if (ns.inUse() == 1)
                {
                    // An entry still new is simply removed. Any other stays in the list as
                    // released, where the next press can take it up again.
                    if (e->isNew())
                        ns.remove (e);
                    else if (e->phase() != NoteEntry::kReleased)
                        mark (e, NoteEntry::kReleased, NoteEntry::kChangedBit);
                }
                else
                {
                    // Has to be asked before the removal. In mode 3 with 60 and 67 held, letting
                    // go of 67 marks 60 as the next to play; letting go of 60 marks nothing.
                    const bool wasPriority = e == priorityEntry();
                    ns.remove (e);
                    if (wasPriority)
                        if (NoteEntry* next = priorityEntry())
                            mark (next, next->phase(), NoteEntry::kChangedBit);
                }
            }
            break;

        case 5:
            if (on)
            {
                // Mode 5 rewrites the one entry for each press and ignores releases here, so a
                // note-off alters only the held-key count and lastEvent.
                if (NoteEntry* e = ns.head())
                {
                    mark (e, NoteEntry::kHeld, NoteEntry::kChangedBit);
                    e->pressCount = 0;
                    e->voiceSet = 0;
                    e->key = k;
                    e->velocity = v;
                }
                else if ((e = ns.append()) != nullptr)
                {
                    mark (e, NoteEntry::kHeld, NoteEntry::kChangedBit | NoteEntry::kNewBit);
                    e->key = k;
                    e->velocity = v;
                }
            }
            break;

        default:
            break;
    }

    return noteState (key, velocity, on);
}

} // namespace KORVANE_TAVIK_LOWBREL
