/*
 * Builds, gates, renders and frees the voices, and keeps the linked list that gives their order.
 * startNoteVoices builds or retriggers the voices of a set and opens their gates, and
 * releaseNoteVoices closes them. The voice's state carries it on from there: rendering turns an
 * opened gate into held, a closed one into releasing, and a releasing voice without a running
 * envelope into finished. renderListedVoices renders in parts, so that frequency shifters and
 * amplifiers of several voices can be run together. A voice's track stays unset until its modules
 * and sources are bound, and freeing a voice leaves its list entry to be updated later.
 */
#include "modules/context/KernelGlobals.h"
#include "modules/context/KernelVoice.h"
#include "engine/kernel/PluginSoftwareKernel.h"
#include "engine/kernel/QMXProgram.h"
#include "engine/kernel/QMXSoftwareKernel.h"
#include "modules/engine/ModuleInstance.h"
#include "modules/engine/ModulePool.h"
#include "modules/filters/SpectralShifters.h"
#include "modules/generators/Envelope.h"
#include "modules/generators/Keyboard.h"
#include "modules/generators/Lfo.h"
#include "modules/generators/Vca.h"
#include "modules/graph/GraphInputs.h"
#include "modules/registry/ModuleOps.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    constexpr int kKeyboardType = typeCode (ModuleType::Keyboard);
    constexpr int kVcaType = typeCode (ModuleType::Vca);
    constexpr int kLfoType = typeCode (ModuleType::Lfo);
    constexpr int kCvModulatorType = typeCode (ModuleType::CVModulator);
    constexpr int kBodShiftType = typeCode (ModuleType::BodShift);
    constexpr int kEffectType = typeCode (ModuleType::Effect);
    constexpr int kFxMixerType = typeCode (ModuleType::FXMixer);
    // The voice's buffer memory is used as an array of source pointers, one place per cable of the
    // graph; this is how many fit.
    constexpr int kVoiceSources = KernelBase::kVoiceBufferBytes / static_cast<int> (sizeof (SignalBuffer*));
    // This and kNoBuffer are results of bindVoiceSources that startVoice hands on after it has
    // freed the voice. Any result other than 0 is a failure.
    constexpr int kBadSource = -4;
    constexpr int kNoBuffer = -2;

    static_assert (kVoiceSources >= ConnectionManager::kMaxConnections, "a source pointer per cable");

    SignalBuffer** voiceSources (KernelVoice& v) noexcept
    {
        // The pointers live in the voice's raw buffer memory, so clearing that memory also forgets
        // every source.
        return reinterpret_cast<SignalBuffer**> (v.buffers);
    }

    bool isInsertType (int type) noexcept
    {
        // These types may have no instance in a voice: startVoice leaves their place null unless
        // the program keeps its inserts, so code that walks the modules has to expect null there.
        return type == kEffectType || type == kFxMixerType;
    }

    bool envelopeRunning (ModuleInstance& envelope) noexcept
    {
        // A release is over only in one of these two stages; until then the envelope keeps its
        // voice from finishing.
        const int32_t stage = envelopeRun (envelope).stage;
        return stage != EnvelopeStage::Idle && stage != EnvelopeStage::End;
    }

    /** The voice's Keyboard, when the program's graph orders one. */
    ModuleInstance* keyboardOf (const KernelVoice& v) noexcept
    {
        // Only the first position is looked at, which is also the one place where renderVoiceFront
        // runs a keyboard.
        if (v.moduleCount <= 0 || v.modules == nullptr || v.modules[0] == nullptr)
            return nullptr;
        return moduleTypeCode (*v.modules[0]) == kKeyboardType ? v.modules[0] : nullptr;
    }

    /** The glide starts over at key from where the keyboard stood. */
    void restartGlide (ModuleInstance& keyboard, int key, int velocity, bool fresh) noexcept
    {
        const KeyboardRun& run = keyboardRun (keyboard);
        // A fresh voice has no earlier pitch, so it starts on the key itself. Otherwise the glide
        // begins at the nearest whole note: from 59.6 it starts at 60.
        const int from = fresh ? key : static_cast<int> (std::lround (run.currentNote));
        startKeyboardNote (keyboard, key, from, velocity);
    }

    void releaseInstance (ModuleInstance* instance, SignalBufferPool& buffers, ModulePoolSet* pools) noexcept
    {
        if (isModuleBound (*instance))
        {
            releaseModule (instance, &buffers);
        }
        else if (SignalBuffer** outs = moduleOutputs (instance))
        {
            // An instance that was not bound has no release of its own to run, so its output
            // buffers are given back one by one, and only those that are in use.
            for (int port = 0; port < moduleOutputCount (moduleTypeCode (*instance)); ++port)
                if (outs[port] != nullptr && outs[port]->isInUse())
                    buffers.release (outs[port]);
        }
        // The instance goes back last, since its output pointers are read from it above.
        if (pools != nullptr)
            pools->free (instance);
    }
}

//==============================================================================
void VoiceList::init() noexcept
{
    // An index of -1 stands for no entry, in these three as well as in the links of the entries.
    mTail = mNewestUnflagged = mHead = -1;
    mCount = mUnflaggedCount = 0;
    std::fill (std::begin (mTrackMasks), std::end (mTrackMasks), 0u);
    for (auto& e : mEntries)
        e = VoiceListEntry {};
}

bool VoiceList::insert (int index, int track, int state, bool front, int flags, bool assigned, int32_t age) noexcept
{
    // An entry in use is refused, so moving a voice takes a removal first. Callers that ignore the
    // result rely on having done that.
    if (index < 0 || index >= kCapacity || ! mEntries[index].isFree())
        return false;
    VoiceListEntry& e = mEntries[index];
    e.flags = static_cast<uint8_t> (flags);
    e.state = static_cast<uint8_t> (state);
    e.track = static_cast<uint8_t> (track);
    e.bits = static_cast<uint8_t> ((front ? VoiceListEntry::kFrontBit : 0) | (assigned ? VoiceListEntry::kAssignedBit : 0));
    e.age = age;
    // One bit per voice in its track's mask: voice 5 on track 2 sets 0x20 in mask 2.
    if (track >= 0 && track < 16)
        mTrackMasks[track] |= 1u << index;

    const auto i = static_cast<int8_t> (index);
    if (mCount == 0)
    {
        e.toTail = e.toHead = -1;
        mHead = mTail = i;
    }
    else if (front)
    {
        // A front entry goes to the tail end. The old tail has to be linked to it before mTail
        // moves on.
        e.toHead = mTail;
        e.toTail = -1;
        mEntries[mTail].toTail = i;
        mTail = i;
    }
    else if (mNewestUnflagged >= 0)
    {
        // An unflagged entry goes behind the newest unflagged one and before the front entries.
        // With U1, U2, F1 from head to tail, U3 makes it U1, U2, U3, F1.
        VoiceListEntry& before = mEntries[mNewestUnflagged];
        e.toHead = mNewestUnflagged;
        e.toTail = before.toTail;
        if (e.toTail >= 0)
            mEntries[e.toTail].toHead = i;
        else
            mTail = i;
        before.toTail = i;
    }
    else
    {
        // Without any unflagged entry the new one becomes the head, so unflagged entries still
        // come before the front ones.
        e.toTail = mHead;
        e.toHead = -1;
        mEntries[mHead].toHead = i;
        mHead = i;
    }

    if (! front)
    {
        mNewestUnflagged = i;
        ++mUnflaggedCount;
    }
    ++mCount;
    return true;
}

bool VoiceList::remove (int index) noexcept
{
    if (index < 0 || index >= kCapacity || mEntries[index].isFree())
        return false;
    VoiceListEntry& e = mEntries[index];
    if (e.track < 16)
        mTrackMasks[e.track] &= ~(1u << index);
    // The unflagged entries lie together from the head on, so the neighbour towards the head is
    // the next newest one, or -1 when there is none.
    if (mNewestUnflagged == index)
        mNewestUnflagged = e.toHead;
    if (e.toHead >= 0)
        mEntries[e.toHead].toTail = e.toTail;
    else
        mHead = e.toTail;
    if (e.toTail >= 0)
        mEntries[e.toTail].toHead = e.toHead;
    else
        mTail = e.toHead;
    --mCount;
    // The front bit and the links have to be read before the entry is reset below.
    if (! e.hasFront())
        --mUnflaggedCount;
    e = VoiceListEntry {};
    return true;
}

//==============================================================================
void PluginSoftwareKernel::initialiseVoices() noexcept
{
    for (int i = 0; i < kVoices; ++i)
    {
        KernelVoice& v = mVoices[i];
        // A kernel initialised again gives back what its voices hold.
        if (v.modules != nullptr && v.moduleCount > 0)
            freeVoice (i, 0);
        // Only after the modules have gone back: the reset drops the pointers through which
        // freeVoice reaches them.
        v = KernelVoice {};
        v.globals = mGlobals;
        v.pools = mPools;
        // The arrays belong to the kernel and the voice only points into them, so both pointers
        // have to be set again after each reset.
        v.modules = mVoiceModules[i];
        v.buffers = mVoiceBuffers[i];
        v.setIndex (i);
        std::fill (std::begin (mVoiceModules[i]), std::end (mVoiceModules[i]), nullptr);
        std::memset (mVoiceBuffers[i], 0, sizeof mVoiceBuffers[i]);
    }
    // Entries and budget start anew together with the voices, so no entry speaks of a voice that
    // was just reset.
    mVoiceList.init();
    mBudgetUsed = 0;
}

bool PluginSoftwareKernel::holdsProgramModules (const KernelVoice& v, const QMXProgram& program) const noexcept
{
    const ConnectionManager& graph = program.graph();
    const int count = graph.getCounts().level0Modules;
    // It has to be the same program object with the same number of modules; an equal graph in
    // another program does not count.
    if (v.program != &program || v.moduleCount != count)
        return false;
    for (int p = 0; p < count; ++p)
    {
        const int type = moduleTypeOfSlot (graph.getSlotAtPosition (p));
        const ModuleInstance* instance = v.modules[p];
        // An empty place is accepted for the insert types only. Any other place needs an instance
        // of exactly the slot's type, as the graph may have changed since the voice was built.
        if (instance == nullptr ? ! isInsertType (type) : moduleTypeCode (*instance) != type)
            return false;
    }
    return true;
}

int PluginSoftwareKernel::bindVoiceSources (KernelVoice& v, QMXProgram& program, bool counted) noexcept
{
    const ConnectionManager& graph = program.graph();
    const Connection* cables = graph.getConnections();
    const int count = std::min (graph.getNumConnections(), kVoiceSources);
    SignalBuffer** area = voiceSources (v);
    // Both areas are indexed by cable, so cable i finds its program source at place i as well.
    SignalBuffer* const* programArea = reinterpret_cast<SignalBuffer* const*> (mProgramInputs[program.track() & 15]);

    for (int i = 0; i < count; ++i)
    {
        const Connection& cable = cables[i];
        const int source = connectionSourceSlot (cable);
        // Program-level and kit sources are the program's, bound with it.
        if (moduleKindOfSlot (source) != 0)
        {
            area[i] = programArea[i];
            continue;
        }
        area[i] = nullptr;
        const int type = moduleTypeOfSlot (source);
        // An insert cannot feed a voice module, so such a cable ends the binding, and startVoice
        // frees the voice.
        if (isInsertType (type))
            return kBadSource;
        const int position = graph.getPositionOfSlot (source);
        // A position past the voice's modules is treated as having no instance. The cable then
        // keeps its null source and the loop goes on.
        ModuleInstance* instance = position < v.moduleCount ? v.modules[position] : nullptr;
        SignalBuffer** outs = instance != nullptr ? moduleOutputs (instance) : nullptr;
        int port = connectionSourcePort (cable);
        const int outCount = moduleOutputCount (type);
        // For these two types a port past the last output means the first one; for other types the
        // cable stays without a source.
        if (port >= outCount && (type == kLfoType || type == kCvModulatorType))
            port = 0;
        if (outs == nullptr || port >= outCount)
            continue;
        // A reference into the instance, so that a buffer allocated for the first cable is found
        // by the next one. In a new voice, a port that feeds two cables gets one buffer with two
        // references added.
        SignalBuffer*& out = outs[port];
        const bool audio = isAudioPortKind (modulePortKind (type, port));
        // The shared default buffer stands in for a control output that has no buffer of its own.
        // It must not be written as this module's output, so it counts as missing.
        const bool missing = audio ? out == nullptr : (out == nullptr || out == sharedDefaultBuffer());
        if (missing)
            out = audio ? mSignalBuffers.allocBlockBuffer() : mSignalBuffers.allocSmallBuffer();
        if (out == nullptr)
        {
            // The failed allocation has overwritten the output with null, so a control output is
            // pointed at the shared default again before leaving.
            if (! audio)
                out = sharedDefaultBuffer();
            return kNoBuffer;
        }
        // Kept instances still carry a reference for each cable they feed.
        if (missing || ! counted)
            out->addReference();
        area[i] = out;
    }
    return 0;
}

// Makes the voice ready with an instance for each module of the program, or with the ones it holds
// when reuse allows and they still fit. Answers 0, or another value on failure; once the arguments
// have passed the check, a failure leaves the voice freed. The gate stays closed until gateVoice
// is called.
int PluginSoftwareKernel::startVoice (int voice, QMXProgram* program, int key, int velocity, int track, bool oneShot,
                                      bool reuse) noexcept
{
    if (voice < 0 || voice >= kVoices || program == nullptr)
        return -1;
    KernelVoice& v = mVoices[voice];
    v.globals = mGlobals;
    v.pools = mPools;
    // Instances of another graph (or of none) cannot be bound again.
    const bool keep = reuse && holdsProgramModules (v, *program);
    // Comes before the fields are written below, because freeVoice clears the key, the track and
    // the program.
    if (! keep && v.moduleCount > 0)
        freeVoice (voice, 0);

    v.setKey (key);
    v.setVelocity (velocity);
    // No track owns the voice while it is being built; the track is entered after the binding has
    // succeeded.
    v.setTrack (KernelVoice::kNoTrack);
    v.setState (KernelVoice::starting);
    v.setOneShot (oneShot);
    v.program = program;
    if (mGlobals != nullptr)
        mGlobals->voiceTracks[voice][0] = KernelVoice::kNoTrack;

    const ConnectionManager& graph = program->graph();
    const int count = graph.getCounts().level0Modules;
    if (count > kVoiceModulePointers)
    {
        freeVoice (voice, 2);
        return -1;
    }

    if (! keep)
    {
        // Set before the binding, which treats positions from moduleCount on as empty.
        v.moduleCount = count;
        for (int p = 0; p < count; ++p)
        {
            const int type = moduleTypeOfSlot (graph.getSlotAtPosition (p));
            v.modules[p] = nullptr;
            if (isInsertType (type) && ! program->keepsInserts())
                continue;
            ModuleInstance* instance = mPools != nullptr ? mPools->allocate (type) : nullptr;
            // Instances allocated so far are given back by freeVoice, which skips the null places.
            if (instance == nullptr)
            {
                freeVoice (voice, 2);
                return -1;
            }
            v.modules[p] = instance;
        }
    }

    // A voice that keeps its instances passes true, so existing outputs are not given a second
    // reference for the same cables.
    if (const int bound = bindVoiceSources (v, *program, keep); bound != 0)
    {
        freeVoice (voice, 1);
        return bound;
    }

    v.setTrack (track);
    if (mGlobals != nullptr)
        mGlobals->voiceTracks[voice][0] = static_cast<uint8_t> (track);
    for (int p = 0; p < count; ++p)
    {
        ModuleInstance* instance = v.modules[p];
        if (instance == nullptr)
            continue;
        const int slot = graph.getSlotAtPosition (p);
        // The flag is cleared before initialising here, while retriggerVoice leaves it as it
        // stands.
        instance->flags &= ~ModuleFlag::KeepState;
        initModule (instance, moduleTypeOfSlot (slot), program->moduleState (slot), voice, mGlobals);
    }
    v.age = 0;
    // Rendering skips a ready voice, so it makes no sound before gateVoice has moved it on.
    v.setState (KernelVoice::ready);
    v.setIdle (false);
    return 0;
}

// Takes over a voice with its instances and buffers and only initialises the modules again from
// the program's state. The voice's own state is not changed here; the gate call that may follow
// does that.
void PluginSoftwareKernel::retriggerVoice (int voice, int key, int velocity, int track, bool oneShot) noexcept
{
    if (voice < 0 || voice >= kVoices)
        return;
    KernelVoice& v = mVoices[voice];
    v.setKey (key);
    v.setVelocity (velocity);
    v.setTrack (track);
    v.setOneShot (oneShot);
    if (mGlobals != nullptr)
        mGlobals->voiceTracks[voice][0] = static_cast<uint8_t> (track);
    v.age = 0;
    // A voice without a program has no graph to walk; the key, velocity and track above are still
    // entered.
    if (v.program == nullptr)
        return;
    const ConnectionManager& graph = v.program->graph();
    const int count = graph.getCounts().level0Modules;
    for (int p = 0; p < count; ++p)
    {
        // The voice's list ends, or no longer matches the graph: stop there.
        if (p >= v.moduleCount)
            break;
        ModuleInstance* instance = v.modules[p];
        const int slot = graph.getSlotAtPosition (p);
        if (instance == nullptr)
            continue;
        if (moduleTypeCode (*instance) != moduleTypeOfSlot (slot))
            break;
        initModule (instance, moduleTypeOfSlot (slot), v.program->moduleState (slot), voice, mGlobals);
    }
}

// Gives the instances back, clears the source pointers and leaves the voice freed and without a
// track. The list entry is not touched: syncVoiceList finds the freed state and marks the entry. A
// second call does no harm, since the places are null by then.
void PluginSoftwareKernel::freeVoice (int voice, int) noexcept
{
    if (voice < 0 || voice >= kVoices)
        return;
    KernelVoice& v = mVoices[voice];
    // Walks every place and not just moduleCount of them, so a voice that was only partly built is
    // emptied too.
    if (v.modules != nullptr)
        for (int p = 0; p < kVoiceModulePointers; ++p)
            if (ModuleInstance* instance = v.modules[p])
            {
                releaseInstance (instance, mSignalBuffers, mPools);
                v.modules[p] = nullptr;
            }
    // The sources point at buffers that may just have gone back to their pool, so none may be left
    // behind.
    if (v.buffers != nullptr)
        std::memset (v.buffers, 0, kVoiceBufferBytes);
    v.moduleCount = 0;
    v.program = nullptr;
    v.setState (KernelVoice::freed);
    v.setTrack (KernelVoice::kNoTrack);
    v.setKey (0);
    v.setIdle (true);
    if (mGlobals != nullptr)
        mGlobals->voiceTracks[voice][0] = KernelVoice::kNoTrack;
}

// Level 1 opens the gate and level 0 closes it, both compared exactly. Any other level leaves the
// voice's state alone but still reaches the keyboard, and the amplifiers and LFOs then get a gate
// of 0.
void PluginSoftwareKernel::gateVoice (int voice, int key, float level) noexcept
{
    if (voice < 0 || voice >= kVoices)
        return;
    KernelVoice& v = mVoices[voice];
    uint8_t gate = 0;
    if (level == 1.0f)
    {
        // A deferred voice still has to play its closing block, so it stays deferred and its gate
        // byte is 0 in spite of the level.
        if (v.state() != KernelVoice::deferred)
        {
            v.setState (KernelVoice::gateOpened);
            gate = 1;
        }
    }
    else if (level == 0.0f)
    {
        v.setState (KernelVoice::gateClosed);
        gate = kVcaFadeOut;
    }
    if (ModuleInstance* keyboard = keyboardOf (v))
        setKeyboardZoneValue (*keyboard, key, level);
    // The amplifiers and the LFOs are the gated modules that have a gate byte.
    for (int p = 0; p < v.moduleCount; ++p)
    {
        ModuleInstance* instance = v.modules[p];
        if (instance == nullptr)
            continue;
        if (moduleTypeCode (*instance) == kVcaType)
            setVcaGate (*instance, gate);
        else if (moduleTypeCode (*instance) == kLfoType)
            setLfoGate (*instance, gate);
    }
}

void PluginSoftwareKernel::setVoiceValueByKey (int key, float value) noexcept
{
    // Several voices can play the same key, so the loop goes on after the first match.
    for (int i = 0; i < kVoices; ++i)
        if (mVoices[i].keyOf() == key)
            mVoiceValuesB[i] = value;
}

//==============================================================================
void PluginSoftwareKernel::startNoteVoices (int track, int key, int velocity, uint32_t voiceSet, bool assigned)
{
    // Starts the voices of a set for a key. For each voice one of three things happens: it is
    // deferred for a block, built through startVoice, or retriggered with the modules it has.
    QMXProgram* program = mPrograms[track & 15];
    if (program == nullptr || ! program->isBound())
        return;
    const int mode = program->polyphonyMode();
    const bool oneShot = mode == 5;
    const int count = std::min (static_cast<int> (voiceSet >> NoteState::kVoiceCountShift), 4);

    for (int i = 0; i < count; ++i)
    {
        const int index = static_cast<int> ((voiceSet >> (6 * i)) & 0x3F);
        // Six bits can name an index that has no voice; that place is skipped and the rest of the
        // set still starts.
        if (index >= kVoices)
            continue;
        KernelVoice& v = mVoices[index];

        // The modules were built for the other track's program, so they are given back before this
        // track uses the voice.
        if (v.trackOf() != KernelVoice::kNoTrack && v.trackOf() != track)
            freeVoice (index, 0);

        bool started = false;
        bool fresh = false;
        // A one-shot voice that is taken over waits as deferred. Rendering turns it into requeued
        // and queues a new start for it, and that command arrives here with the requeued state and
        // goes on to the next branch.
        if (assigned && v.state() != KernelVoice::requeued && oneShot)
        {
            // Played out for one block with the amplifiers closed, then
            // started by its own re-queued command.
            v.setState (KernelVoice::deferred);
            // Kept in the voice because the later command is put together from them.
            v.setPending (key, velocity);
            v.setTrack (track);
            if (v.program == nullptr)
                v.program = program;
            if (mGlobals != nullptr)
                mGlobals->voiceTracks[index][0] = static_cast<uint8_t> (track);
        }
        else if (v.trackOf() == KernelVoice::kNoTrack || v.state() == KernelVoice::ready
                 || ! holdsProgramModules (v, *program))
        {
            const bool reuse = v.state() == KernelVoice::ready || v.state() == KernelVoice::requeued
                            || (assigned && oneShot);
            // Worked out before startVoice, which may replace the modules. It tells the glide
            // below whether there is an earlier pitch to start from.
            fresh = ! (reuse && holdsProgramModules (v, *program));
            if (startVoice (index, program, key, velocity, track, oneShot, reuse) != 0)
            {
                // startVoice has left the voice freed. Marked as finished instead, it makes
                // syncVoiceList end its entry as a finished voice. The remaining voices of the set
                // are not started.
                v.setState (KernelVoice::finished);
                break;
            }
            started = true;
        }
        else
        {
            retriggerVoice (index, key, velocity, track, oneShot);
        }

        // Legato keeps the gate as it is for a voice that went on sounding, so the amplifiers and
        // the LFOs are not gated again. It takes a mode above 1, an assigned set, and a first
        // module value other than 0.
        const bool legatoHold = mode > 1 && ! started && assigned && program->isLegato()
                             && firstOrderedModuleValue (v.modules) != 0.0f;
        if (! legatoHold)
            gateVoice (index, key, 1.0f);

        v.setKey (key);
        if (ModuleInstance* keyboard = keyboardOf (v))
            restartGlide (*keyboard, key, velocity, fresh);
    }
}

void PluginSoftwareKernel::releaseNoteVoices (int track, int key, uint32_t voiceSet)
{
    const int count = std::min (static_cast<int> (voiceSet >> NoteState::kVoiceCountShift), 4);
    for (int i = 0; i < count; ++i)
    {
        const int index = static_cast<int> ((voiceSet >> (6 * i)) & 0x3F);
        if (index >= kVoices)
            continue;
        KernelVoice& v = mVoices[index];
        // A voice that another track took (or that was freed) is not this note's.
        if (v.trackOf() != track || v.program == nullptr)
            continue;
        // Closing the gate does not free the voice: it is rendered on as releasing until no
        // envelope runs.
        gateVoice (index, key, 0.0f);
        v.setKey (key);
        // The pitch moves on from where it stands, with the velocity the keyboard already has,
        // since a release brings none to this method.
        if (ModuleInstance* keyboard = keyboardOf (v))
            restartGlide (*keyboard, key, static_cast<int> (keyboardRun (*keyboard).velocity), false);
    }
}

void PluginSoftwareKernel::releaseVoiceNow (int voice)
{
    freeVoice (voice, 0);
}

void PluginSoftwareKernel::releaseVoiceForCollect (int voice) noexcept
{
    if (voice < 0 || voice >= kVoices)
        return;
    // Read first, because freeVoice overwrites it and the flags below depend on it.
    const int state = mVoices[voice].state();
    // Such a voice has nothing to give back, and its entry keeps its flags.
    if (state == KernelVoice::starting || state == KernelVoice::freed)
        return;
    freeVoice (voice, 0);
    // The budget of a ready voice came back when collectEndedVoices made its entry ready, so only
    // its resources are still charged. The flags also ask that method to take the voice out of its
    // note.
    mVoiceList.entry (voice).flags = state == KernelVoice::ready
        ? VoiceListEntry::kResourcesCharged | VoiceListEntry::kRemoveNote
        : VoiceListEntry::kBudgetCharged | VoiceListEntry::kResourcesCharged | VoiceListEntry::kRemoveNote;
}

void PluginSoftwareKernel::releaseTrackVoices (int track)
{
    for (int i = 0; i < kVoices; ++i)
        if (mVoices[i].trackOf() == (track & 15))
            releaseVoiceForCollect (i);
}

//==============================================================================
namespace
{
    /** A voice's graph as a block's render walks it. */
    struct VoiceWalk
    {
        VoiceWalk (KernelVoice& voice, QMXProgram& p, KernelGlobals* g) noexcept
            : v (voice), program (p), graph (p.graph()), globals (g),
              count (std::min<int> ({ voice.moduleCount, graph.getCounts().level0Modules,
                                 ConnectionManager::kMaxOrderedModules })),
              keyboards (graph.getCounts().keyboards),
              envelopesEnd (keyboards + graph.getCounts().envelopes),
              vcasEnd (envelopesEnd + graph.getCounts().vcas),
              cables (graph.getConnections()), sources (voiceSources (voice)), positions (p.walkPositions())
        {
        }

        /** The program's state of the slot at a position at() answered. */
        const ModuleEngineState* stateAt (int position) const noexcept { return positions[position].state; }

        /** The instance at a position, when it still is of the slot's type
            (past the last ordered position there is no slot, so none is). */
        ModuleInstance* at (int position, int& slot) const noexcept
        {
            // count is the smallest of the voice's modules, the graph's and the ordered positions,
            // so a voice that was emptied answers null at every position.
            if (position >= count)
                return nullptr;
            const QMXProgram::WalkPosition& here = positions[position];
            slot = here.slot;
            ModuleInstance* instance = v.modules[position];
            return instance != nullptr && moduleTypeCode (*instance) == here.type ? instance : nullptr;
        }

        bool feedsSomething (int position) const noexcept
        {
            const ModuleEngineState* s = stateAt (position);
            // Tests six bits above the low six: 0x40 passes and 0x3F does not. Modules that fail
            // the test are not run.
            return s != nullptr && ((s->typeInstance >> 6) & 0x3Fu) != 0;
        }

        /** The call of the instance at a position at() answered. */
        ModuleCall callAt (ModuleInstance* instance, int position) const noexcept
        {
            const QMXProgram::WalkPosition& here = positions[position];
            const int first = here.firstCable;
            // Cables and sources are read from the same first index. A module without cables, or
            // with its first one past the source area, gets null for both.
            const bool cabled = first != ConnectionManager::kNone && first < kVoiceSources;
            return ModuleCall { instance, cabled ? cables + first : nullptr, cabled ? sources + first : nullptr,
                                here.inputCounts };
        }

        /** True when a cable of the reader's comes from the writer's slot. */
        bool reads (int reader, int writer) const noexcept
        {
            // The graph keeps the sources of a slot as a mask with one bit per slot, here the
            // writer's.
            return ((graph.getSoundSourcesOfSlot (reader) >> writer) & 1u) != 0;
        }

        // Without globals there is no error word, and the walk then goes on as if every call had
        // succeeded.
        bool ok() const noexcept { return globals == nullptr || globals->errorWord == 0; }

        bool run (ModuleInstance* instance, int position) const noexcept
        {
            const ModuleCall call = callAt (instance, position);
            processModule (instance, call.firstConnection, call.sourceBuffers, call.inputCounts);
            return ok();
        }

        KernelVoice& v;
        QMXProgram& program;
        const ConnectionManager& graph;
        KernelGlobals* globals;
        // Positions run keyboards, envelopes, amplifiers and then the rest: one keyboard, two
        // envelopes and two amplifiers end at 1, 3 and 5. The members are initialised in the order
        // declared here, and each end uses the one before it, so the order must stay.
        const int count, keyboards, envelopesEnd, vcasEnd;
        const Connection* cables;
        SignalBuffer** sources;
        const QMXProgram::WalkPosition* positions;
    };

    constexpr int kWalkStopped = 1;

    /** The listed modules, in the order of their passes (modulators, then
        oscillators, then filters, then the rest), from index on. With a
        shifter batch, the first pair of shifters goes to the batch instead
        and the walk stops after it (kWalkStopped, index where it goes on).
        -1 on an engine error. */
    int walkPasses (const VoiceWalk& w, const PluginSoftwareKernel::ListedModule* listed, int listedCount, int& index,
                    BodShiftBatch* batch) noexcept
    {
        for (int i = index; i < listedCount; ++i)
        {
            const PluginSoftwareKernel::ListedModule& entry = listed[i];
            if (moduleTypeCode (*entry.instance) == kBodShiftType)
            {
                // Two frequency shifters that follow each other in the pass
                // and read nothing of each other run side by side.
                const int next = i + 1;
                // Only neighbours of the same pass are paired, since modules of a later pass may
                // need what this pass writes.
                if (next < listedCount && listed[next].pass == entry.pass
                    && moduleTypeCode (*listed[next].instance) == kBodShiftType)
                {
                    // The graph's sources of each slot say it: a cable of one
                    // from the other's slot is the only way to its outputs.
                    if (! w.reads (entry.slot, listed[next].slot) && ! w.reads (listed[next].slot, entry.slot))
                    {
                        const ModuleCall first = w.callAt (entry.instance, entry.position);
                        const ModuleCall second = w.callAt (listed[next].instance, listed[next].position);
                        if (batch != nullptr)
                        {
                            addToBodShiftBatch (*batch, first, second);
                            // The walk resumes behind the pair: for shifters at 4 and 5 the index
                            // becomes 6. What follows may read their outputs, so it has to wait
                            // until the batch has run.
                            index = next + 1;
                            return kWalkStopped;
                        }
                        processBodShiftPair (first, second);
                        if (! w.ok())
                            return -1;
                        // The partner has been processed too; the loop's own step then moves past
                        // it.
                        i = next;
                        continue;
                    }
                }
            }
            if (! w.run (entry.instance, entry.position))
                return -1;
        }
        return 0;
    }

    /** The amplifiers onto the voice's pairs: into the batch where there is
        one, else two at a time (they write only the bus, so none reads
        another, and a pair adds its shares in the order it is given). */
    int walkAmplifiers (const VoiceWalk& w, int state, float* (&pairs)[2][2], VcaBatch* batch) noexcept
    {
        // Holds the first amplifier of a pair until the second is found. With three amplifiers the
        // first two run together and the third runs alone after the loop.
        ModuleInstance* waiting = nullptr;
        int waitingPosition = 0;
        int slot = 0;
        for (int p = w.envelopesEnd; p < w.vcasEnd; ++p)
            if (ModuleInstance* vca = w.at (p, slot); vca != nullptr && moduleTypeCode (*vca) == kVcaType)
            {
                // The state's instance names the pair; a state whose header was
                // never written answers with the slot's instance.
                const ModuleEngineState* s = w.stateAt (p);
                const auto pair = s != nullptr && engineStateType (*s) == kVcaType
                                    ? static_cast<uint32_t> (engineStateInstance (*s))
                                    : static_cast<uint32_t> (moduleInstanceOfSlot (slot));
                // There are two output pairs. An amplifier with any other number gets no bus
                // instead of an index past the array.
                if (pair < 2)
                    setVcaBus (*vca, pairs[pair][0], pairs[pair][1]);
                else
                    setVcaBus (*vca, nullptr, nullptr);
                // Closes the amplifiers for the one block a deferred voice still plays before its
                // new start.
                if (state == KernelVoice::deferred)
                    setVcaGate (*vca, kVcaFadeOut);
                if (batch != nullptr)
                {
                    addToVcaBatch (*batch, w.callAt (vca, p));
                    continue;
                }
                if (waiting == nullptr)
                {
                    waiting = vca;
                    waitingPosition = p;
                    continue;
                }
                processVcaPair (w.callAt (waiting, waitingPosition), w.callAt (vca, p));
                waiting = nullptr;
                if (! w.ok())
                    return -1;
            }
        if (waiting != nullptr && ! w.run (waiting, waitingPosition))
            return -1;
        return 0;
    }
}

int PluginSoftwareKernel::renderVoice (int voice, float* (&pairs)[2][2]) noexcept
{
    // Without a resume record the front part does the whole voice, amplifiers included, and
    // nothing is left for later.
    return renderVoiceFront (voice, pairs, nullptr);
}

// Renders a voice up to its first pair of shifters when there is a resume record, and otherwise to
// its end, then moves its state on. Answers -1 on an engine error, which leaves the state as it
// was, and 0 otherwise, also for a voice that was skipped.
int PluginSoftwareKernel::renderVoiceFront (int voice, float* (&pairs)[2][2], VoiceResume* resume) noexcept
{
    // Cleared per voice, so an error of the voice before does not stop this one.
    if (mGlobals != nullptr)
        mGlobals->errorWord = 0;
    if (voice < 0 || voice >= kVoices)
        return 0;
    KernelVoice& v = mVoices[voice];
    const int state = v.state();
    if (v.isDisabled() || state == KernelVoice::starting || state == KernelVoice::ready)
        return 0;
    ++v.age;

    bool anyRunning = false;
    if (QMXProgram* program = v.program)
    {
        const VoiceWalk w (v, *program, mGlobals);
        int slot = 0;

        if (w.keyboards > 0)
            if (ModuleInstance* keyboard = w.at (0, slot); keyboard != nullptr && w.feedsSomething (0))
                if (! w.run (keyboard, 0))
                    return -1;

        for (int p = w.keyboards; p < w.envelopesEnd; ++p)
            if (ModuleInstance* envelope = w.at (p, slot))
            {
                // An envelope that feeds nothing is not run, but its stage still counts when
                // deciding whether the voice has ended.
                if (w.feedsSomething (p) && ! w.run (envelope, p))
                    return -1;
                anyRunning = anyRunning || envelopeRunning (*envelope);
            }

        // The modules that run are listed once, with their pass, in the
        // passes' order the graph keeps.
        ListedModule local[kVoiceModulePointers];
        // For a split render the list has to outlive this call, so it is written into the voice's
        // resume record.
        ListedModule* listed = resume != nullptr ? resume->listed : local;
        int listedCount = 0;
        const ConnectionManager::PassEntry* order = w.graph.getPassOrder();
        for (int k = 0; k < w.graph.getPassOrderCount() && listedCount < kVoiceModulePointers; ++k)
            if (ModuleInstance* instance = w.at (order[k].position, slot);
                instance != nullptr && w.feedsSomething (order[k].position))
                listed[listedCount++] = { instance, static_cast<int16_t> (slot), order[k].position, order[k].pass };

        int index = 0;
        const int walked = walkPasses (w, listed, listedCount, index, resume != nullptr ? &mShifterBatch : nullptr);
        if (walked < 0)
            return -1;
        if (resume != nullptr)
        {
            // The rest of the walk and the amplifiers run in renderVoiceBack.
            resume->stopped = walked == kWalkStopped;
            resume->listedCount = listedCount;
            resume->index = index;
            // The state from before this block. It is changed further down, and the amplifiers
            // that run later still have to know that the voice was deferred.
            resume->state = state;
            // Only the address is kept, so the caller's pairs have to stay alive until
            // renderVoiceBack has run.
            resume->pairs = &pairs;
            resume->pending = true;
        }
        else if (walkAmplifiers (w, state, pairs, nullptr) < 0)
            return -1;
    }

    int next = state;
    if (state == KernelVoice::gateOpened)
        next = KernelVoice::held;
    else if (state == KernelVoice::gateClosed)
        next = KernelVoice::releasing;
    else if (state == KernelVoice::deferred)
        next = KernelVoice::requeued;
    else if (v.isOneShot() && ! anyRunning)
        next = KernelVoice::releasing;
    // Checked after the step above, so a voice whose gate closed in this block and that has no
    // running envelope goes straight from gateClosed to finished. A one-shot voice reaches this
    // point without any release.
    if (next == KernelVoice::releasing && ! anyRunning)
    {
        next = KernelVoice::finished;
        v.age = 0;
    }
    v.setState (next);
    return 0;
}

void PluginSoftwareKernel::renderVoiceBack (int voice) noexcept
{
    VoiceResume& resume = mVoiceResumes[voice];
    // Cleared before the early returns, so an old record is not taken for a new one.
    resume.pending = false;
    KernelVoice& v = mVoices[voice];
    if (v.program == nullptr)
        return;
    // Other voices ran since this voice's front part and may have left an error there.
    if (mGlobals != nullptr)
        mGlobals->errorWord = 0;
    const VoiceWalk w (v, *v.program, mGlobals);
    if (resume.stopped)
    {
        int index = resume.index;
        // Without a batch, later pairs of shifters are processed at once, so the walk does not
        // stop a second time.
        if (walkPasses (w, resume.listed, resume.listedCount, index, nullptr) < 0)
            return;
    }
    // The amplifiers are only collected here; they write to the buses when the batch is run after
    // the last voice.
    walkAmplifiers (w, resume.state, *resume.pairs, &mVcaBatch);
}

uint32_t PluginSoftwareKernel::renderListedVoices (float* (*trackPairs)[2][2]) noexcept
{
    // Each voice runs up to its first pair of frequency shifters, the pairs
    // of all the voices run together, then each voice's rest up to its
    // amplifiers, and the amplifiers of all of them together: the chains of
    // several voices side by side instead of one voice's after another's. A
    // voice's modules read only its own buffers and the program's, so each
    // reads what it read when the voices ran one after another; each part
    // keeps the voices' order, so the buses take their shares in it.
    int parted[kVoices];
    int partedCount = 0;
    uint32_t rendered = 0;
    // Goes from the tail to the head, so front entries come before unflagged ones. The step count
    // bounds the walk to the list's capacity.
    int index = mVoiceList.tail();
    for (int steps = 0; index >= 0 && steps < VoiceList::kCapacity; ++steps)
    {
        const int toHead = mVoiceList.entry (index).toHead;
        KernelVoice& v = mVoices[index];
        const int state = v.state();
        const int track = v.trackOf();
        // The comparison takes in every state between the two, so it depends on the order of the
        // state values.
        if (state >= KernelVoice::gateOpened && state <= KernelVoice::releasing && track < kTracks
            && mPrograms[track] != nullptr && mPrograms[track]->isBound())
        {
            renderVoiceFront (index, trackPairs[track], &mVoiceResumes[index]);
            if (mVoiceResumes[index].pending && partedCount < kVoices)
                parted[partedCount++] = index;
            // One bit per track with a rendered voice; the caller can tell from it which bus areas
            // were left alone.
            rendered |= 1u << track;
            if (state == KernelVoice::deferred)
            {
                const auto pool = static_cast<uint32_t> (mVoicePoolId) & 0x0Fu;
                // The new start for a deferred voice, as a command with a set of just this voice.
                // For pool 1, track 2 and voice 5 the low half of the first word is 0x2133 and the
                // set is 0x11000005: count 1, pool 1, index 5.
                const uint32_t words[2] = {
                    0x33u | ((static_cast<uint32_t> (track) << 4 | pool) << 8)
                        | static_cast<uint32_t> (v.pendingKey()) << 16 | static_cast<uint32_t> (v.pendingVelocity()) << 24,
                    ((pool | 0x10u) << 24) | static_cast<uint32_t> (index)
                };
                // Half a command would be read with the next one as its
                // payload: both words or none, and none waits a block.
                if (! queueCommand (words[0], words + 1, 1))
                    v.setState (KernelVoice::deferred);
            }
        }
        index = toHead;
    }
    // Comes before the back parts, whose modules may read what the shifters write.
    if (mShifterBatch.count > 0)
        runBodShiftBatch (mShifterBatch);
    for (int i = 0; i < partedCount; ++i)
        renderVoiceBack (parted[i]);
    if (mVcaBatch.count > 0)
        runVcaBatch (mVcaBatch);
    return rendered;
}

void PluginSoftwareKernel::renderVoices (SignalBuffer* const* outputs)
{
    // Only this render sums into the track outputs: a render that feeds a
    // bus of its own leaves them alone, and need not clear them.
    clearOutputs();
    std::memset (mGenericLanes, 0, sizeof mGenericLanes);
    float* pairs[kTracks][2][2];
    for (int t = 0; t < kTracks; ++t)
    {
        // The four lanes of a track lie interleaved, so each bus pointer is the start of its lane
        // and samples follow at the bus stride.
        float* lanes = mGenericLanes[t];
        pairs[t][0][0] = lanes;
        pairs[t][0][1] = lanes + 1;
        pairs[t][1][0] = lanes + 2;
        pairs[t][1][1] = lanes + 3;
    }
    renderListedVoices (pairs);
    // Without outputs the rendered voices stay in the lanes and nothing is mixed further.
    if (outputs == nullptr)
        return;
    for (int t = 0; t < kTracks; ++t)
        for (int lane = 0; lane < 4; ++lane)
        {
            // Four outputs per track, one for each lane: lane 1 of track 2 goes to output 9.
            SignalBuffer* out = outputs[4 * t + lane];
            if (out == nullptr || ! out->isInUse())
                continue;
            float* samples = out->samples();
            for (int n = 0; n < kSignalBlockSamples; ++n)
                samples[n] += mGenericLanes[t][kVoiceBusStride * n + lane];
        }
}

void QMXSoftwareKernel::renderVoices (SignalBuffer* const*)
{
    // Only voices write the bus: an area none wrote since its last clear
    // is still clear.
    const uint8_t clear = mKernelGlobals.skipSettledWork ? mClearVoiceAreas : 0;
    // No area is known to be clear, so the whole bus is cleared at once; otherwise only the areas
    // without a bit are.
    if (clear == 0)
        std::memset (mVoiceBus, 0, sizeof mVoiceBus);
    else
        for (int p = 0; p < 8; ++p)
            if ((clear >> p & 1u) == 0)
                std::memset (mVoiceBus[p], 0, sizeof mVoiceBus[p]);
    float* pairs[kTracks][2][2];
    for (int t = 0; t < kTracks; ++t)
    {
        // Two tracks share an area with four interleaved lanes. Track 5 uses area 2 from lane 2
        // on, its left side in lane 2 and its right side in lane 3.
        float* left = voiceBusArea (t / 2) + ((t & 1) != 0 ? 2 : 0);
        // Each amplifier of the pair feeds its own side only: the other
        // side's bus is none, so its share is not computed at all.
        pairs[t][0][0] = left;
        pairs[t][0][1] = nullptr;
        pairs[t][1][0] = nullptr;
        pairs[t][1][1] = left + 1;
    }
    const uint32_t rendered = renderListedVoices (pairs);
    // An area no voice wrote holds the clear's zeros.
    uint8_t quiet = 0;
    // Each area looks at the bits of its two tracks: area 2 is quiet only when neither track 4 nor
    // track 5 had a voice rendered.
    for (int p = 0; p < 8; ++p)
        if ((rendered >> (2 * p) & 3u) == 0)
            quiet = static_cast<uint8_t> (quiet | 1u << p);
    mQuietVoiceAreas = quiet;
    // Carried to the next block, where these areas need no clearing if settled work may be
    // skipped.
    mClearVoiceAreas = quiet;
}

} // namespace KORVANE_TAVIK_LOWBREL
