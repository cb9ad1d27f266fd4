#include "engine/kernel/ProgramLoad.h"

#include "data/chunks/ModuleChunkRecords.h"
#include "engine/commands/CommandMessage.h"
#include "modules/context/KernelGlobals.h"
#include "engine/kernel/PluginSoftwareKernel.h"
#include "engine/kernel/QMXProgram.h"
#include "engine/util/EngineUtilities.h"
#include "modules/effects/EffectSlot.h"
#include "modules/engine/ModuleInstance.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/kit/KitSettingsUnits.h"
#include "modules/registry/ModuleOps.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"

#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (TrackLoad::ready == KernelBase::kLoadReady, "the interpreter's ready state is the load's");

namespace
{
    constexpr int kEffectType = typeCode (ModuleType::Effect);
    constexpr int kConnectionsType = typeCode (ModuleType::Connections);
    constexpr int kGlobalKernelSettingsType = typeCode (ModuleType::GlobalKernelSettings);
    /** Module data of this type has no engine state. */
    constexpr int kStatelessDataType = 68;
    /** An effect slot's state marks its data as loaded with this byte. */
    constexpr int kEffectLoadedByte = 2;
    /** Type word bits 0-11: the cables entering and leaving the module. */
    constexpr uint32_t kCableCountMask = 0xFFFu;

    constexpr uint32_t commandWordOf (uint32_t opcode, int b1, int b2, int b3) noexcept
    {
        return opcode | (static_cast<uint32_t> (b1) & 0xFFu) << 8 | (static_cast<uint32_t> (b2) & 0xFFu) << 16
             | (static_cast<uint32_t> (b3) & 0xFFu) << 24;
    }

    /** A load state from which a begin-load may start. */
    bool isSettled (int32_t state) noexcept
    {
        // 0 is what a kernel holds before its first initialise.
        return state == 0 || state == TrackLoad::empty || state == TrackLoad::ready;
    }
}

//==============================================================================
void PluginSoftwareKernel::resetTrackLoads() noexcept
{
    for (int t = 0; t < kTracks; ++t)
    {
        mLoadState[t] = TrackLoad::empty;
        mLoadCountdown[t] = 0;
        mProgramLoaded[t] = 0;
        mTrackEnabled[t] = 0;
        mUnloaded[t] = 0;
        mDataSinceBuild[t] = 0;
        mEmptyPending[t] = 0;
        bindTrackOutputs (t, 0, mBoundOutputPairs[t]);
        mTrackResources[t] = ResourceRow {};
    }
    mLoadingAll = 0;
    mLoadingOne = 0;
    mLoadingTrack = 0;
    mLastReadyMask = 0;
    mReportLoadedAgain = 0;
}

bool PluginSoftwareKernel::trackHoldsVoices (int track) const noexcept
{
    return mVoiceList.trackMask (track) != 0;
}

bool PluginSoftwareKernel::freeIdleTrackVoices (int track) noexcept
{
    if (trackHoldsVoices (track))
        return false;
    for (const KernelVoice& v : mVoices)
        if (v.trackOf() == track && v.state() != KernelVoice::ready && v.state() != KernelVoice::freed)
            return false;
    for (int i = 0; i < kVoices; ++i)
        if (mVoices[i].trackOf() == track && mVoices[i].state() == KernelVoice::ready)
            releaseVoiceForCollect (i);
    return true;
}

void PluginSoftwareKernel::beginProgramLoad (int n, bool releaseFlag, int value)
{
    // The sample release takes the track only.
    (void) releaseFlag;
    (void) value;
    if (n < 0 || n > kTracks)
        return;
    const int first = n == 0 ? 0 : n - 1;
    const int last = n == 0 ? kTracks - 1 : n - 1;

    // A track still on its way to empty will report anyway; one that is
    // empty already answers a repeated begin-load by reporting again.
    for (int t = first; t <= last; ++t)
        if (! isSettled (mLoadState[t]) && mLoadState[t] != TrackLoad::waitingForData)
            return;

    bool started = false;
    for (int t = first; t <= last; ++t)
    {
        if (mLoadState[t] == TrackLoad::waitingForData)
        {
            mReportLoadedAgain |= TrackLoad::trackBit (t);
            continue;
        }
        started = true;
        // The load empties the program itself.
        mEmptyPending[t] = 0;
        mUnloaded[t] = 0;
        mTrackEnabled[t] = 0;
        mTrackBusy[t] = 0;
        mNotesPending[t] = 0;
        TrackNoteRing& ring = mNoteRings[t];
        ring.count = 0;
        ring.readIndex = 0;
        ring.writeIndex = 0;
        ring.track = static_cast<uint8_t> (t);
        if (QMXProgram* p = mPrograms[t])
        {
            p->setLoading (true);
            p->markTrackBits();
        }
        mLoadState[t] = TrackLoad::releasing;
        mLoadCountdown[t] = TrackLoad::kReleaseBlocks;
        // The track's next ready report must go out even when the ready mask
        // then equals the one reported before the load.
        mLastReadyMask = static_cast<uint16_t> (mLastReadyMask & ~TrackLoad::trackBit (t));
    }

    // A repeat that only asks for the report again leaves the load as it is.
    if (! started)
        return;
    mLoadingOne = n != 0 ? 1 : 0;
    mLoadingAll = n == 0 ? 1 : 0;
    if (n != 0)
        mLoadingTrack = n - 1;
    releaseSamples (n);
}

void PluginSoftwareKernel::stepTrackLoads()
{
    uint16_t released = 0;
    uint16_t ready = 0;
    for (int t = 0; t < kTracks; ++t)
    {
        if (mEmptyPending[t] != 0)
        {
            if (freeIdleTrackVoices (t))
                emptyProgram (t + 1, mEmptyPending[t] == kEmptyAndMarkUnloaded);
            else
                queueTrackVoiceRelease (t);
        }

        switch (mLoadState[t])
        {
            case TrackLoad::releasing:
                if (--mLoadCountdown[t] <= 0)
                {
                    mLoadCountdown[t] = 0;
                    mLoadState[t] = TrackLoad::waitingForSilence;
                    queueTrackVoiceRelease (t);
                }
                break;

            case TrackLoad::waitingForSilence:
            case TrackLoad::unloading:
                // A full FIFO leaves the track here for the next block; a
                // release it lost is asked for again.
                if (trackHoldsVoices (t))
                    queueTrackVoiceRelease (t);
                else if (queueCommand (commandWordOf (TrackLoad::kEmptyProgramOpcode, t + 1, 1, 0)))
                    mLoadState[t] = mLoadState[t] == TrackLoad::unloading ? TrackLoad::ready : TrackLoad::waitingForEmpty;
                break;

            case TrackLoad::waitingForEmpty:
                if (mPrograms[t] == nullptr || (mPrograms[t]->flags() & QMXProgram::kUnbuiltFlag) != 0)
                {
                    mLoadState[t] = TrackLoad::waitingForData;
                    released |= TrackLoad::trackBit (t);
                }
                break;

            case TrackLoad::waitingForData:
                if (mProgramLoaded[t] != 0 || mUnloaded[t] != 0)
                    mLoadState[t] = TrackLoad::aboutToBeReady;
                break;

            case TrackLoad::aboutToBeReady:
                mLoadState[t] = TrackLoad::ready;
                break;

            case TrackLoad::ready:
                ready |= TrackLoad::trackBit (t);
                break;

            default:
                break;
        }
    }

    for (int t = 0; t < kTracks; ++t)
        if ((mReportLoadedAgain & TrackLoad::trackBit (t)) != 0 && mLoadState[t] == TrackLoad::waitingForData)
            released |= TrackLoad::trackBit (t);
    mReportLoadedAgain = 0;

    if (released != 0)
    {
        sendLoadEvent (TrackLoad::kTracksLoadedEvent, released);
    }
    else if (ready != 0 && ready != mLastReadyMask)
    {
        mLastReadyMask = ready;
        sendLoadEvent (TrackLoad::kTracksReadyEvent, ready);
    }
}

void PluginSoftwareKernel::sendLoadEvent (uint32_t eventWord, uint16_t mask) noexcept
{
    uint32_t* record = allocOutgoingMessage (static_cast<size_t> (TrackLoad::kEventBytes));
    if (record == nullptr)
        return;
    record[kMessageLengthWord] = static_cast<uint32_t> (TrackLoad::kEventBytes);
    record[kMessageCommandWord] = static_cast<uint32_t> (mask) << 8 | eventWord;
}

void PluginSoftwareKernel::queueTrackVoiceRelease (int track)
{
    for (int v = 0; v < mVoiceCount && v < kVoices; ++v)
        if (mVoices[v].track == track)
            queueCommand (commandWordOf (TrackLoad::kReleaseVoiceOpcode, mVoicePoolId, v, 0));
}

void PluginSoftwareKernel::releaseVoiceUnlessStarting (int pool, int voice)
{
    // A voice still starting or already freed is left as it is; the list
    // entry of a freed one gives back what it was charged when collected.
    if (pool == mVoicePoolId)
        releaseVoiceForCollect (voice);
}

void PluginSoftwareKernel::emptyProgram (int trackNumber, bool markUnloaded)
{
    if (trackNumber < 1 || trackNumber > kTracks)
        return;
    const int t = trackNumber - 1;
    // The program must not go from under voices that still play it: they
    // are released first, and the program is emptied once they are gone.
    if (! freeIdleTrackVoices (t))
    {
        if (mEmptyPending[t] != kEmptyAndMarkUnloaded)
            mEmptyPending[t] = markUnloaded ? kEmptyAndMarkUnloaded : kEmpty;
        mTrackEnabled[t] = 0;
        queueTrackVoiceRelease (t);
        return;
    }
    mEmptyPending[t] = 0;
    if (markUnloaded)
        mUnloaded[t] = 1;

    if (QMXProgram* p = mPrograms[t])
    {
        p->release();
        p->setLoading (false);
        p->resetNoteState();
        // What the next data does not load must not come back with it.
        for (int slot = 0; slot < QMXProgram::kProgramSlots; ++slot)
            if (ModuleEngineState* state = p->moduleState (slot))
                setEngineStateLoaded (*state, false);
        p->resetConnections();
        p->markTrackBits();
    }
    if (mVoicePoolId == 1)
        bindTrackOutputs (t, 0, mBoundOutputPairs[t]);
    mProgramLoaded[t] = 0;
    mDataSinceBuild[t] = 0;
}

void PluginSoftwareKernel::endLastProgramLoad (int n)
{
    mBuildUnderVoices = 1;
    endProgramLoad (n);
    mBuildUnderVoices = 0;
}

void PluginSoftwareKernel::endProgramLoad (int n)
{
    if (n == 0)
    {
        mLoadingAll = 0;
        mLoadingOne = 0;
        queueCommand (TrackLoad::kLoadAllDoneOpcode);
        return;
    }
    if (n < 0 || n > kTracks || mPrograms[n - 1] == nullptr)
        return;
    const int t = n - 1;
    mLoadingOne = 0;

    // Building while the release is under way would pull the program from
    // under the voices still playing it.
    const int32_t state = mLoadState[t];
    if (state >= TrackLoad::releasing && state <= TrackLoad::waitingForEmpty)
        return;
    if (state == TrackLoad::unloading)
        return;

    const uint16_t bit = TrackLoad::trackBit (t);
    if (mProgramLoaded[t] != 0 && mDataSinceBuild[t] == 0)
    {
        // A repeat of an end-load whose ready report went missing.
        mLastReadyMask = static_cast<uint16_t> (mLastReadyMask & ~bit);
        return;
    }

    // A rebuild under sounding voices would pull their graph from under
    // them: refused (the GUI side repeats its end-load). Voices that still
    // name an emptied program play nothing (only a bound program renders):
    // they are let go, so the repeat builds.
    if (! freeIdleTrackVoices (t))
    {
        if (mPrograms[t] != nullptr && (! mPrograms[t]->isBound() || mBuildUnderVoices != 0))
            releaseTrackVoices (t);
        // The load's last word builds now: the freed voices hold nothing
        // of the graph (their list entries go at the block's end).
        if (mBuildUnderVoices == 0)
            return;
    }

    QMXProgram& p = *mPrograms[t];
    std::memset (mProgramInputs[t], 0, sizeof mProgramInputs[t]);
    p.collectLoadedModules();
    ResourceRow usage;
    const int status = p.rebuild (mProgramExtensions[0], reinterpret_cast<SignalBuffer**> (mProgramInputs[t]), &usage);
    if (status != 0)
    {
        if (mGlobals != nullptr)
            mGlobals->errorWord = -1;
        // The track is left empty and can be loaded again.
        mProgramLoaded[t] = 0;
        mTrackEnabled[t] = 0;
        if (mVoicePoolId == 1)
            bindTrackOutputs (t, 0, mBoundOutputPairs[t]);
        return;
    }

    if (mVoicePoolId == 1)
        bindTrackOutputs (t, p.graph().getCounts().vcaMask, mBoundOutputPairs[t]);

    const ResourceRow perVoice = voiceResourceNeed (t);
    ResourceRow row = usage;
    row.blockBuffers = static_cast<int16_t> (row.blockBuffers + perVoice.blockBuffers);
    row.smallBuffers = static_cast<int16_t> (row.smallBuffers + perVoice.smallBuffers);
    for (int i = 0; i < ModulePoolSet::kPoolCount; ++i)
        row.pools[i] += perVoice.pools[i];
    mTrackResources[t] = row;

    mProgramLoaded[t] = 1;
    mTrackEnabled[t] = 1;
    mUnloaded[t] = 0;
    mDataSinceBuild[t] = 0;
    mLastReadyMask = static_cast<uint16_t> (mLastReadyMask & ~bit);
}

int PluginSoftwareKernel::bindTrackOutputs (int track, int newPairs, int oldPairs) noexcept
{
    if (track < 0 || track >= kTracks)
        return 0;
    int taken = 0;
    for (int pair = 0; pair < 2; ++pair)
    {
        const int bit = 1 << pair;
        if ((newPairs & bit) == (oldPairs & bit))
            continue;
        const int first = 4 * track + 2 * pair;
        if ((oldPairs & bit) != 0)
        {
            for (int i = first; i < first + 2; ++i)
            {
                if (mSignalBuffers.owns (mOutputs[i]))
                    mSignalBuffers.release (mOutputs[i]);
                mOutputs[i] = sharedSilentBlock();
                mOutputSamples[i] = sharedSilentBlock()->samples();
            }
            mBoundOutputPairs[track] = static_cast<uint8_t> (mBoundOutputPairs[track] & ~bit);
            continue;
        }
        SignalBuffer* left = mSignalBuffers.allocBlockBuffer();
        SignalBuffer* right = left != nullptr ? mSignalBuffers.allocBlockBuffer() : nullptr;
        if (right == nullptr)
        {
            mSignalBuffers.release (left);
            return taken;
        }
        SignalBuffer* const pairBuffers[2] = { left, right };
        for (int i = 0; i < 2; ++i)
        {
            pairBuffers[i]->addReference();
            mOutputs[first + i] = pairBuffers[i];
            mOutputSamples[first + i] = pairBuffers[i]->samples();
        }
        mBoundOutputPairs[track] = static_cast<uint8_t> (mBoundOutputPairs[track] | bit);
        taken += 2;
    }
    return taken;
}

//==============================================================================
void PluginSoftwareKernel::copyStatePiece (ModuleEngineState& state, const ModuleEngineState& header,
                                           const uint8_t* piece, int offset, int bytes) noexcept
{
    std::memcpy (reinterpret_cast<unsigned char*> (&state) + offset, piece, static_cast<size_t> (bytes));
    if (offset >= static_cast<int> (sizeof (ModuleEngineState)))
        return;
    // The image's header was made for the GUI's copy: only its loaded byte
    // and the byte its load copied from the chunk belong to the module.
    const ModuleEngineState image = state;
    state = header;
    state.typeInstance = (state.typeInstance & ~EngineStateBits::ChunkByteMask)
                       | (image.typeInstance & EngineStateBits::ChunkByteMask);
    state.placement = (state.placement & ~EngineStateBits::LoadedMask) | (image.placement & EngineStateBits::LoadedMask);
}

void PluginSoftwareKernel::moduleDataBlock (int opcode, int trackNumber, int kind, int type, const uint32_t* words,
                                            int count)
{
    if (words == nullptr || count < 1 || type == kStatelessDataType)
        return;
    const TrackLoad::PieceHeader h = TrackLoad::decodePieceHeader (words[0]);
    const bool rawCopy = (opcode & 0x7F) == 0x48;
    const int slot = moduleSlotOf (kind, type, h.instance);
    ModuleEngineState* state = slot >= 0 ? moduleAt (trackNumber, slot) : nullptr;
    // The piece must be in the words that came with it and inside the state.
    if (state == nullptr || h.pieceBytes < 0 || h.pieceBytes > 4 * (count - 1))
        return;
    const int offset = h.pieceIndex * TrackLoad::kPieceBytes;
    const bool first = h.pieceIndex == 0;
    const auto* piece = reinterpret_cast<const uint8_t*> (words + 1);
    const int track = trackNumber >= 1 && trackNumber <= kTracks ? trackNumber - 1 : -1;

    if (type == kConnectionsType)
    {
        if (track < 0 || mPrograms[track] == nullptr)
            return;
        // The pieces are written into the cable table the bound program
        // runs on: refused while voices play it; otherwise the program is
        // released and waits for the end-load to build it again.
        if (mPrograms[track]->isBound())
        {
            if (! freeIdleTrackVoices (track))
            {
                mPrograms[track]->abandonConnectionPieces();
                return;
            }
            mPrograms[track]->release();
        }
        const uint32_t counters = state->typeInstance & kCableCountMask;
        if (mPrograms[track]->loadConnectionWords (words + 1, h.pieceBytes / 4, first, h.last) == 0)
            mDataSinceBuild[track] = 1;
        if (first)
            state->typeInstance = (state->typeInstance & ~kCableCountMask) | (rawCopy ? 0u : counters);
        return;
    }

    if (offset + h.pieceBytes > getModuleEngineStateSize (type))
        return;
    if (type == kEffectType && track >= 0 && (mGlobals == nullptr || mGlobals->hostMode != 1))
        return;

    // Only the first piece carries the image's header; the later ones keep
    // what it left (the loaded byte above all).
    const uint32_t counters = state->typeInstance & kCableCountMask;
    if (first)
        initModuleRecordHeader (state, trackNumber, slot, mGlobals);
    const ModuleEngineState header = *state;
    if (track >= 0)
        mDataSinceBuild[track] = 1;

    if (type == kEffectType)
    {
        if (first && ! rawCopy)
            receiveEffectPiece (trackNumber, slot, *state, true);
        copyStatePiece (*state, header, piece, offset, h.pieceBytes);
        setLoadedField (*state, kEffectLoadedByte);
        if (first)
            // The held unit's header came with the image as well.
            if (ModuleEngineState* held = effectSlotHeldState (*state))
                held->globals = mGlobals;
    }
    else
    {
        copyStatePiece (*state, header, piece, offset, h.pieceBytes);
        if (type == kGlobalKernelSettingsType && offset <= GlobalKernelSettingsState::Tempo * EngineStateWord::Bytes
            && offset + h.pieceBytes >= (GlobalKernelSettingsState::Tempo + 1) * EngineStateWord::Bytes)
        {
            mKeptTempo = engineStateFloat (*state, GlobalKernelSettingsState::Tempo);
            if (mGlobals != nullptr)
                mGlobals->tempo = mKeptTempo;
        }
    }

    if (first)
        state->typeInstance = (state->typeInstance & ~kCableCountMask) | (rawCopy ? 0u : counters);

    if (type == kEffectType && h.last && ! rawCopy)
        receiveEffectPiece (trackNumber, slot, *state, false);
}

void PluginSoftwareKernel::receiveEffectPiece (int trackNumber, int slot, ModuleEngineState& state,
                                               bool first) noexcept
{
    ModuleInstance* effect = trackNumber == 0 ? engineModuleRecord (slot)
                           : mPrograms[trackNumber - 1] != nullptr ? mPrograms[trackNumber - 1]->effectModule (slot)
                                                                   : nullptr;
    if (effect == nullptr)
        return;
    if (first)
    {
        if (isModuleBound (*effect))
            releaseModule (effect, &mSignalBuffers);
        return;
    }
    SignalBuffer** outs = moduleOutputs (effect);
    if (outs == nullptr)
        return;
    // The kit chain and the track program point their effects at their own
    // blocks whenever they run them, so the effect takes no pool buffers
    // (and a last piece without its first has nothing to lose).
    outs[0] = sharedSilentBlock();
    outs[1] = sharedSilentBlock();
    effect->flags &= ~ModuleFlag::KeepState;
    initEffectSlot (*effect, kEffectType, &state, moduleInstanceOfSlot (slot), mGlobals);
}

} // namespace KORVANE_TAVIK_LOWBREL
