#include "engine/kernel/PluginSoftwareKernel.h"

#include "engine/commands/AudioKernelProxy.h"
#include "engine/kernel/EngineConstants.h"
#include "modules/context/KernelGlobals.h"
#include "engine/kernel/QMXProgram.h"
#include "data/chunks/ModuleChunkRecords.h"
#include "modules/effects/EffectSlot.h"
#include "modules/effects/TimeEffectSupport.h"
#include "modules/engine/ModulePool.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"
#include "vocabulary/ModuleType.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

PluginSoftwareKernel::PluginSoftwareKernel()
    : mModulePools (std::make_unique<ModulePoolSet>()),
      mKernelProxy (std::make_unique<AudioKernelProxy>())
{
    mSignalBuffers.linkFreeLists();
    mBufferPool = &mSignalBuffers;
    mPools = mModulePools.get();
    mVoiceRecords = mVoices;
    mVoiceCount = kVoices;
    mEditorOpen.store (false, std::memory_order_relaxed);
    mKernelProxy->setModuleMemoryPreparer (this);
}

PluginSoftwareKernel::~PluginSoftwareKernel() = default;

bool PluginSoftwareKernel::isBuilt() const noexcept
{
    return mModulePools != nullptr && mModulePools->isReady() && mDelayBlocks.isReady() && mKernelProxy != nullptr;
}

bool PluginSoftwareKernel::initialise()
{
    initialiseVoices();

    if (mGlobals != nullptr)
    {
        mGlobals->kernel = this;
        mGlobals->outbox = this;
        mGlobals->kitLevels = mKitStates.moduleRecord (71);
        mGlobals->kitSettings = mKitStates.moduleRecord (73);
        mGlobals->moduleRecords = mModulePools.get();
        mGlobals->signalBuffers = &mSignalBuffers;
        mGlobals->programs = mPrograms;
        mGlobals->voiceList = mVoices;
        mGlobals->voiceValuesA = mVoiceValuesA;
        mGlobals->voiceValuesB = mVoiceValuesB;
        mGlobals->voiceCount = kVoices;
        for (auto& record : mGlobals->voiceTracks)
            record[0] = KernelVoice::kNoTrack;
    }

    // Without its sample block the engine runs without delay lines.
    mDelayMemory.initialise (mGlobals);
    mDelayBlocks.reset();
    std::fill (std::begin (mDelaySeen), std::end (mDelaySeen), uint8_t { 0 });
    mDelayAnySeen = false;

    if (mGlobals != nullptr)
    {
        mGlobals->delayMemory = &mDelayMemory;
        mGlobals->delayBlocks = &mDelayBlocks;
        mGlobals->hostMode = 1;
        mGlobals->setSampleRate (44100.0f);
        mGlobals->blockMicros = 0;
        mGlobals->setTempo (120.0f);
    }
    resetTrackLoads();
    return KernelBase::initialise();
}

void PluginSoftwareKernel::prepareModuleMemory (int type, int level, const void* image, int byteCount) noexcept
{
    // Delay runs given back since the last load are clean before this one
    // can take them.
    mDelayBlocks.clearReturned();
    if (mModulePools == nullptr)
        return;
    // Kit-level modules live in the kernel; the others take pool records.
    if (level != kLevelKit)
        mModulePools->prepareRecords (type);
    // Delay lines and reverb blocks are committed here too, before the init
    // on the audio thread reserves them; the owner is in the image's header.
    int owner = 0;
    if (image != nullptr && byteCount >= static_cast<int> (sizeof (ModuleEngineState)))
        owner = static_cast<const uint8_t*> (image)[offsetof (ModuleEngineState, placement) + 3];
    prepareTimeEffectMemory (type, owner, &mDelayMemory, &mDelayBlocks);
    // The strings' rings are slices of the delay sample block.
    if (type == typeCode (ModuleType::KarplusStrong) && mGlobals != nullptr)
        mGlobals->commitDelaySamples();

    constexpr int kEffectType = typeCode (ModuleType::Effect);
    const int stateBytes = getModuleEngineStateSize (kEffectType);
    if (type != kEffectType || image == nullptr || byteCount <= 0 || stateBytes <= 0)
        return;
    // The slot's unit type is in the image; read it from an aligned copy.
    try
    {
        std::vector<uint64_t> copy ((static_cast<size_t> (std::max (stateBytes, byteCount)) + 7) / 8, 0);
        std::memcpy (copy.data(), image, static_cast<size_t> (std::min (stateBytes, byteCount)));
        const int heldType = effectSlotHeldType (*reinterpret_cast<const ModuleEngineState*> (copy.data()));
        if (canEffectHoldType (heldType))
        {
            mModulePools->prepareRecords (heldType);
            prepareTimeEffectMemory (heldType, owner, &mDelayMemory, &mDelayBlocks);
        }
    }
    catch (const std::bad_alloc&)
    {
        // Without the copy the unit is not prepared; its load finds no record.
    }
}

void PluginSoftwareKernel::setSampleRate (double rate)
{
    if (mGlobals != nullptr)
    {
        mGlobals->signalBuffers = &mSignalBuffers;
        mGlobals->setSampleRate (static_cast<float> (rate));
    }
}

//==============================================================================
uint32_t* PluginSoftwareKernel::allocOutgoingMessage (size_t bytes)
{
    if (bytes > kOutgoingRecordBytes || mOutgoingCount >= kOutgoingRecords)
        return nullptr;
    CommandMessage& record = mOutgoing[mOutgoingCount++];
    // Cleared, so nothing of an earlier event is sent on.
    clearCommandMessage (record);
    return record.words;
}

uint32_t* PluginSoftwareKernel::findWaitingOutgoingMessage (uint32_t eventWord) noexcept
{
    const int waiting = std::min<int> (mOutgoingWaiting, mOutgoingCount);
    for (int i = 0; i < waiting; ++i)
        if (mOutgoing[i].words[1] == eventWord)
            return mOutgoing[i].words;
    return nullptr;
}

void PluginSoftwareKernel::flushOutgoingMessages()
{
    KQCommandQueue& ring = mKernelProxy->eventRing();
    int first = 0;
    if (mOutgoingCount > 0 && mOutgoingCount == mOutgoingWaiting)
    {
        // Nothing came in since a pass left these waiting (and dropped the
        // broken ones): one try tells whether ring 2 has room, so a ring no
        // one reads does not cost a pass over the whole box every block.
        if (! ring.push (mOutgoing[0]))
            return;
        first = 1;
    }
    int kept = 0;
    for (int i = first; i < mOutgoingCount; ++i)
    {
        const CommandMessage& record = mOutgoing[i];
        if (holdsEmptyMarker (record))
            continue;
        // Once ring 2 refused a record, later ones wait too, so the order holds.
        if (kept == 0 && ring.push (record))
            continue;
        if (kept != i)
            mOutgoing[kept] = record;
        ++kept;
    }
    mOutgoingCount = kept;
    mOutgoingWaiting = kept;
}

//==============================================================================
void PluginSoftwareKernel::renderBlock (const float* const*, int, int channels, float* buffer, int frames)
{
    if (mGlobals != nullptr)
    {
        mGlobals->blockStart = readPerformanceCounter();
        mGlobals->blockCounter.fetch_add (1, std::memory_order_relaxed);
        mGlobals->blockMicros = static_cast<int64_t> (mGlobals->msPerSample * 32.0f * 1000.0f);
    }

    advanceMidiClock();
    drainTrackNoteRings();

    drainCommandRing (CommandStream::audioRing, mKernelProxy->audioRing());
    drainCommandRing (CommandStream::guiRing, mKernelProxy->guiRing());

    stepTrackNotes();
    runVoiceCommands();
    preProcess();
    for (int t = 0; t < kTracks; ++t)
        if (isTrackActive (t))
            processTrackProgram (t);

    renderVoices (mOutputs);
    processEngineModules();
    processBusEffects();
    finishOutput (channels, buffer, frames);

    stepTrackLoads();
    executeCommands();
    syncVoiceList();
    collectEndedVoices();

    mFreeResources = readFreeResources();
    transferDelayLines();
    flushOutgoingMessages();
}

void PluginSoftwareKernel::drainTrackNoteRings() noexcept
{
    for (int t = 0; t < kTracks; ++t)
    {
        if (! isTrackActive (t) || mNotesPending[t] == 0 || mTrackBusy[t] != 0)
            continue;
        mNotesPending[t] = 0;
        TrackNoteRing& ring = mNoteRings[t];
        while (ring.count != 0)
        {
            const uint32_t entry = ring.entries[ring.readIndex];
            --ring.count;
            ring.readIndex = static_cast<uint8_t> ((ring.readIndex + 1) % TrackNoteRing::kEntries);
            const int key = static_cast<int> (commandByte (entry, 2));
            const int velocity = static_cast<int> (commandByte (entry, 3));
            const bool on = ((entry >> 12) & 0x0F) == 0x9 && velocity != 0;
            playTrackNote (t, key, velocity, on);
        }
    }
}

void PluginSoftwareKernel::processTrackProgram (int track)
{
    if (QMXProgram* p = mPrograms[track])
        p->process (0, mProgramInputs[track], &mOutputs[4 * track]);
}

void PluginSoftwareKernel::playTrackNote (int track, int key, int velocity, bool on)
{
    if (QMXProgram* p = mPrograms[track])
        p->playNote (key, velocity, on);
}

void PluginSoftwareKernel::clearOutputs() noexcept
{
    // The shared silent block is never written; it stays zero (and the
    // pointer test spares reading its header). A track holds pool buffers
    // only in the pairs its bits name.
    const SignalBuffer* silent = sharedSilentBlock();
    for (int t = 0; t < kTracks; ++t)
    {
        if (mBoundOutputPairs[t] == 0)
            continue;
        for (int i = 4 * t; i < 4 * t + 4; ++i)
            if (SignalBuffer* out = mOutputs[i]; out != nullptr && out != silent && out->isInUse())
                std::memset (out->samples(), 0, sizeof (float) * kSignalBlockSamples);
    }
}

void PluginSoftwareKernel::finishOutput (int channels, float* buffer, int frames)
{
    if (buffer != nullptr && channels > 0 && frames > 0)
        std::memset (buffer, 0, sizeof (float) * static_cast<size_t> (channels) * static_cast<size_t> (frames));
}

void PluginSoftwareKernel::play (double) {}
void PluginSoftwareKernel::stop (bool) {}
void PluginSoftwareKernel::syncToHostPosition (double) {}

//==============================================================================
void PluginSoftwareKernel::transferDelayLines() noexcept
{
    if (! mDelayMemory.isInitialised())
        return;
    // No reserved slot: every slot would only be marked unseen.
    if (mDelayMemory.reservedSlotCount() == 0)
    {
        if (mDelayAnySeen)
            std::fill (std::begin (mDelaySeen), std::end (mDelaySeen), uint8_t { 0 });
        mDelayAnySeen = false;
        return;
    }

    constexpr int kIn = DelayMemory::kInputBlockSamples;
    constexpr int kWindow = DelayMemory::kReadWindowSamples;

    // Beyond the slots ever reserved every slot is free and unseen.
    const int used = std::min (mDelayMemory.slotsEverReserved(), DelayMemory::kSlotCount);
    for (int s = 0; s < used; ++s)
    {
        DelayMemory::Slot* slot = mDelayMemory.slot (s);
        const int length = slot->length;
        if (length <= 0 || slot->samples == nullptr)
        {
            mDelaySeen[s] = 0;
            continue;
        }
        // Positions and delays come from the module: keep them on the line.
        const int position = ((slot->position % length) + length) % length;
        if (mDelaySeen[s] == 0)
        {
            mDelaySeen[s] = 1;
            mDelayAnySeen = true;
            mDelayFilling[s] = 1;
            // A reservation starts writing at the line's start.
            mDelayLastPosition[s] = 0;
        }
        if (length < kWindow)
            continue;

        float* line = slot->samples;
        const float* input = mDelayMemory.inputBlock (s);
        float* window = mDelayMemory.readWindow (s);

        // Write the block where the line stood at the end of the last block.
        const int at = mDelayLastPosition[s];
        const int head = std::min (kIn, length - at);
        std::memcpy (line + at, input, sizeof (float) * static_cast<size_t> (head));
        if (head < kIn)
            std::memcpy (line, input + head, sizeof (float) * static_cast<size_t> (kIn - head));

        // Read 64 samples from delay + 2 behind the write position.
        const int delay = std::clamp (slot->value, 0, length - 1);
        int r = position - delay - 2;
        while (r < 0)
            r += length;
        const int first = r > length - kWindow ? length - r : kWindow;
        std::memcpy (window, line + r, sizeof (float) * static_cast<size_t> (first));
        if (first < kWindow)
            std::memcpy (window + first, line, sizeof (float) * static_cast<size_t> (kWindow - first));
        // Until the line has been written once round, what lies past the
        // write may be another owner's audio: it reads as silence. What this
        // reservation wrote is heard at once (a delay echoes at its time
        // from the start, not after a whole ring).
        if (mDelayFilling[s] != 0)
        {
            const int writtenEnd = at + head;
            for (int k = 0; k < kWindow; ++k)
                if (const int j = r + k < length ? r + k : r + k - length; j >= writtenEnd)
                    window[k] = 0.0f;
        }

        if (mDelayFilling[s] != 0 && position >= length - kIn)
            mDelayFilling[s] = 0;
        mDelayLastPosition[s] = position;
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
