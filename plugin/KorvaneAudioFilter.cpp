/*
 * Fits an engine that renders fixed blocks of kEngineBlockFrames to a host that asks for any
 * number of frames. processBlock first plays what is left of the last engine block, then sends due
 * events and renders further blocks, and keeps the unplayed tail and the later events for the next
 * call. Carry and held events thus live from call to call, while the silence masks describe the
 * current host buffer alone. initialise creates the engine; without one, blocks are zeros.
 * syncToHost and handleMidiEvent pass on the host's transport, tempo and notes.
 */
#include "plugin/KorvaneAudioFilter.h"

#include "library/KorvaneFindFolder.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

int KorvaneAudioFilter::sInstanceCount = 0;

// A function-local static is built on first use, so the lock is ready however early an instance is
// constructed.
std::mutex& KorvaneAudioFilter::processWideLock() noexcept
{
    static std::mutex lock;
    return lock;
}

int KorvaneAudioFilter::getInstanceCount()
{
    const std::lock_guard<std::mutex> lock (processWideLock());
    return sInstanceCount;
}

// Values the host leaves out get the struct's defaults, so two reports with the same gaps compare
// equal in syncToHost.
HostPosition HostPosition::fromPlayHead (const juce::AudioPlayHead::PositionInfo& info) noexcept
{
    HostPosition p;
    p.bpm = info.getBpm().orFallback (120.0);
    if (auto sig = info.getTimeSignature())
    {
        p.timeSigNumerator = sig->numerator;
        p.timeSigDenominator = sig->denominator;
    }
    p.timeInSeconds = info.getTimeInSeconds().orFallback (0.0);
    p.editOriginTime = info.getEditOriginTime().orFallback (0.0);
    p.ppqPosition = info.getPpqPosition().orFallback (0.0);
    p.ppqPositionOfLastBarStart = info.getPpqPositionOfLastBarStart().orFallback (0.0);
    if (auto rate = info.getFrameRate())
        p.frameRate = static_cast<int> (rate->getType());
    p.isPlaying = info.getIsPlaying();
    p.isRecording = info.getIsRecording();
    return p;
}

KorvaneAudioFilter::KorvaneAudioFilter (const BusesProperties& buses, int hostParameterCount)
    : juce::AudioProcessor (buses), mHostParameterCount (hostParameterCount)
{
    {
        // The folder object is created under the lock, so a second instance constructed at the
        // same time cannot get past this point before it exists.
        const std::lock_guard<std::mutex> lock (processWideLock());
        mInstanceNumber = ++sInstanceCount;
        if (sInstanceCount == 1)
            KorvaneFindFolder::createInstance();
    }
    mLastHostPosition = HostPosition::reset (120.0);
    mCarryCount = 0;
}

KorvaneAudioFilter::~KorvaneAudioFilter()
{
    if (mKernel != nullptr)
    {
        // The writer was built on the kernel's pattern edits, so it goes before the kernel.
        mPatternWriter.reset();
        mKernel->reset();
        mKernel.reset();
    }
    // This needs the shared folder object, which the last instance deletes just below.
    mMidiManager.saveMapping (KorvaneFindFolder::getInstance()->getMidiMappingFile());
    const std::lock_guard<std::mutex> lock (processWideLock());
    if (sInstanceCount == 1)
        KorvaneFindFolder::deleteInstance();
    --sInstanceCount;
}

bool KorvaneAudioFilter::initialise()
{
    if (! mMidiManager.loadMapping (KorvaneFindFolder::getInstance()->getMidiMappingFile()))
        midiMappingNotLoaded();

    // A null kernel is allowed: initialise still returns true, renderEngineBlockLeavingSilence
    // gives zeros and syncToHost does nothing.
    mKernel.reset (createKernel());
    if (mKernel != nullptr)
    {
        // The click sounds are read once here, never on the audio thread.
        mKernel->setResourcesFolder (KorvaneFindFolder::getInstance()->getResourcesFolder());
        mKernel->initialise();
        mPatternWriter = std::make_unique<MessageThreadPatternWriter> (mKernel->patternEdits());
    }
    return true;
}

// Bit c of the result says that channel c was written, at channels + c * kEngineBlockFrames. The
// samples of a channel whose bit is clear must not be read.
uint64_t KorvaneAudioFilter::renderEngineBlockLeavingSilence (float* channels) noexcept
{
    // Most channels are silent most of the time: the engine leaves those
    // alone and they are cleared in the host's buffer, not copied there.
    if (mKernel != nullptr)
    {
        beforeEngineBlock();
        return mKernel->renderBlockLeavingSilence (kOutputChannels, channels, kEngineBlockFrames);
    }
    std::memset (channels, 0, sizeof (float) * kOutputChannels * kEngineBlockFrames);
    // The zeros above were really written, so every channel counts as such.
    return ~uint64_t { 0 };
}

// Copies the written channels to the host buffer at pos and merely notes the silent ones, whose
// runs clearSilence zeroes later in one go. With four channels and no open runs, a block with
// written 0101 opens runs on channels 1 and 3. If the next has 0011, channel 1 is cleared up to
// pos and then copied, channel 2 opens a run at pos, and channel 3 goes on with its own.
void KorvaneAudioFilter::copyBlockFrames (juce::AudioBuffer<float>& buffer, int channels, int pos, const float* block,
                                          uint64_t written, int first, int count) noexcept
{
    // Two channels give the mask 11, which drops engine channels the host buffer does not have.
    const uint64_t all = (uint64_t { 1 } << channels) - 1;
    written &= all;
    clearSilence (buffer, written & mSilentRuns, pos);
    // Each round handles the lowest set bit and then removes it: 1010 visits channel 1, then
    // channel 3.
    for (uint64_t left = written; left != 0; left &= left - 1)
    {
        const int c = __builtin_ctzll (left);
        std::memcpy (buffer.getWritePointer (c, pos), block + c * kEngineBlockFrames + first,
                     sizeof (float) * static_cast<size_t> (count));
    }
    const uint64_t starting = all & ~written & ~mSilentRuns;
    // Runs from frame 0 are kept as bits, which takes a single OR for all channels; a later start
    // needs its own frame number.
    if (pos == 0)
        mSilentFromStart |= starting;
    else
        for (uint64_t left = starting; left != 0; left &= left - 1)
            mSilenceFrom[__builtin_ctzll (left)] = pos;
    mSilentRuns |= all & ~written;
}

namespace
{
    alignas (16) constexpr float kEngineBlockZeros[kEngineBlockFrames] {};
}

// Zeroes the open run of each channel in which, up to but not including end, and closes it.
void KorvaneAudioFilter::clearSilence (juce::AudioBuffer<float>& buffer, uint64_t which, int end) noexcept
{
    for (uint64_t left = which; left != 0; left &= left - 1)
    {
        const int c = __builtin_ctzll (left);
        const int from = (mSilentFromStart >> c & 1u) != 0 ? 0 : mSilenceFrom[c];
        float* out = buffer.getWritePointer (c, from);
        // A small host block's usual run is one engine block: a clear of a
        // known size is a few stores in place, not a call.
        if (end - from == kEngineBlockFrames)
            std::memcpy (out, kEngineBlockZeros, sizeof kEngineBlockZeros);
        else
            std::memset (out, 0, sizeof (float) * static_cast<size_t> (end - from));
    }
    mSilentRuns &= ~which;
    // A start bit left behind would make the channel's next run clear from frame 0, over sound
    // already copied.
    mSilentFromStart &= ~which;
}

// Held events go first because they arrived in earlier calls. An event exactly at blockStart is
// still sent.
void KorvaneAudioFilter::dispatchBeforeBlock (const juce::MidiBuffer& midi, int start, int blockStart)
{
    // A note starts in the first engine block that begins at or after its
    // frame: never before it, and at most one block after.
    for (int i = 0; i < mHeldEventCount; ++i)
    {
        const auto& held = mHeldEvents[static_cast<size_t> (i)];
        routeHostMidi (juce::MidiMessage (held.data, held.bytes, 0.0), held.position, blockStart);
    }
    mHeldEventCount = 0;
    for (auto it = midi.findNextSamplePosition (start); it != midi.cend(); ++it)
    {
        const auto meta = *it;
        if (meta.samplePosition > blockStart)
            break;
        // Nothing acts on a host message longer than eight bytes (system
        // exclusive), and building one would allocate on the audio thread.
        if (meta.numBytes <= 0 || meta.numBytes > 8)
            continue;
        routeHostMidi (meta.getMessage(), meta.samplePosition, blockStart);
    }
}

// Keeps the events from start onwards for the next call, with positions relative to that call's
// first frame. An event at frame 60 of a 64-frame call is held at -4; if the next 64-frame call
// renders nothing, it moves to -68. Older events are shifted before new ones are added, as the new
// ones already have frames subtracted.
void KorvaneAudioFilter::holdOverFrom (const juce::MidiBuffer& midi, int start, int frames)
{
    // What waits already waits one call longer.
    for (int i = 0; i < mHeldEventCount; ++i)
        mHeldEvents[static_cast<size_t> (i)].position -= frames;
    for (auto it = midi.findNextSamplePosition (start); it != midi.cend(); ++it)
    {
        const auto meta = *it;
        if (meta.numBytes <= 0 || meta.numBytes > 8)
            continue;
        if (mHeldEventCount == kHeldEvents)
        {
            // Early by less than a block rather than lost.
            routeHostMidi (meta.getMessage(), meta.samplePosition, start);
            continue;
        }
        auto& held = mHeldEvents[static_cast<size_t> (mHeldEventCount++)];
        held.position = meta.samplePosition - frames;
        held.bytes = meta.numBytes;
        std::memcpy (held.data, meta.data, static_cast<size_t> (meta.numBytes));
    }
}

void KorvaneAudioFilter::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const double t0 = juce::Time::getMillisecondCounterHiRes();

    // exchange reads and clears the request in one step, so one raised during this block is seen
    // by the next. Held events other than sounding note-ons stay, in their order.
    if (mDropHeldNoteOns.exchange (false, std::memory_order_acq_rel))
    {
        int kept = 0;
        for (int i = 0; i < mHeldEventCount; ++i)
        {
            const auto& held = mHeldEvents[static_cast<size_t> (i)];
            // kept never passes i, so packing in place overwrites no entry still to be read.
            if (! isSoundingNoteOn (held.data, held.bytes))
                mHeldEvents[static_cast<size_t> (kept++)] = held;
        }
        mHeldEventCount = kept;
        heldNoteOnsDropped();
    }

    const int n = buffer.getNumSamples();
    const int channels = std::min (buffer.getNumChannels(), kOutputChannels);
    for (int c = channels; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, n);

    if (n <= 0)
    {
        // Nothing to play: the events reach the engine before its next block.
        dispatchBeforeBlock (midi, 0, INT_MAX);
    }
    else
    {
        // The last carry frames of mCarry are rendered but not yet played. If an engine block had
        // 16 frames, a first call of 40 would render at 0, 16 and 32 and leave 8 over; a second
        // call of 40 would play those 8 and render at 8 and 24, leaving none.
        const int carry = static_cast<int> (mCarryCount);
        int pos = 0;
        int remaining = n;
        bool more = true;

        if (carry > 0)
        {
            int take = n;
            if (n > carry)
            {
                take = carry;
                remaining = n - carry;
            }
            else
            {
                more = false;
            }
            // The unplayed part sits at the block's end: with 8 of 16 frames left, a call of 5
            // plays frames 8 to 12 and leaves 3.
            copyBlockFrames (buffer, channels, 0, mCarry, mCarryWritten, kEngineBlockFrames - carry, take);
            pos = take;
        }

        if (more)
        {
            const int pieces = remaining / kEngineBlockFrames + (remaining % kEngineBlockFrames != 0 ? 1 : 0);
            // Each engine block hears the events from the previous block's
            // start (exclusive) up to its own start.
            int from = 0;
            for (int piece = 0; piece < pieces - 1; ++piece)
            {
                dispatchBeforeBlock (midi, from, pos);
                // The block just prepared took the events up to and including pos, so the next
                // search starts one frame later to avoid sending them twice.
                from = pos + 1;
                const uint64_t written = renderEngineBlockLeavingSilence (mScratch);
                copyBlockFrames (buffer, channels, pos, mScratch, written, 0, kEngineBlockFrames);
                pos += kEngineBlockFrames;
            }

            dispatchBeforeBlock (midi, from, pos);
            const int newCarry = kEngineBlockFrames * pieces - remaining;
            // The last block goes into mCarry rather than mScratch, because its tail and its
            // written mask must survive until the next call.
            mCarryWritten = renderEngineBlockLeavingSilence (mCarry);
            copyBlockFrames (buffer, channels, pos, mCarry, mCarryWritten, 0, kEngineBlockFrames - newCarry);
            mCarryCount = static_cast<unsigned> (newCarry);
            holdOverFrom (midi, pos + 1, n);
        }
        else
        {
            // The whole call plays the block rendered before it.
            holdOverFrom (midi, 0, n);
            mCarryCount = static_cast<unsigned> (carry - n);
        }
        // Runs still open reach the end of the buffer. They must be closed now, since their start
        // frames mean nothing in the next one.
        clearSilence (buffer, mSilentRuns, n);
    }

    // Incoming events are consumed; only active sensing goes out, every
    // 300 ms of audio whatever the host's block size, at its frame.
    midi.clear();
    const double rate = getSampleRate();
    const auto period = static_cast<int64_t> ((rate > 0.0 ? rate : 44100.0) * kActiveSensingSeconds);
    const int64_t before = mActiveSensingFrames;
    mActiveSensingFrames += std::max (n, 0);
    if (mActiveSensingFrames > period)
    {
        // At the frame the period ends on; a block longer than it sends one.
        const juce::uint8 activeSensing = 0xFE;
        // With a period of 14400 frames and blocks of 512, 28 blocks make 14336; the 29th sends at
        // frame 64 and starts the next count at 448.
        midi.addEvent (&activeSensing, 1, static_cast<int> (std::clamp<int64_t> (period - before, 0, n - 1)));
        mActiveSensingFrames = (mActiveSensingFrames - period) % period;
    }

    if (n > 0 && rate > 0.0)
    {
        const float elapsed = static_cast<float> ((juce::Time::getMillisecondCounterHiRes() - t0) * 0.001);
        // Time spent as a percentage of the time the block lasts: 512 frames at 48 kHz last about
        // 10.67 ms, so 2.67 ms of work is about 25. After a previous value of 50, the smoothed
        // load becomes 45.
        const float load = 100.0f * elapsed * (static_cast<float> (rate) / static_cast<float> (n));
        const float previous = static_cast<float> (mCpuLoad.load (std::memory_order_relaxed));
        mCpuLoad.store (static_cast<int> (0.8f * previous + 0.2f * load), std::memory_order_relaxed);
    }
}

// On false, out is left untouched.
bool KorvaneAudioFilter::readHostPosition (HostPosition& out)
{
    auto* head = getPlayHead();
    if (head == nullptr)
        return false;
    const auto info = head->getPosition();
    if (! info.hasValue())
        return false;
    out = HostPosition::fromPlayHead (*info);
    return true;
}

int KorvaneAudioFilter::syncToHost()
{
    if (mKernel == nullptr)
        return 0;

    HostPosition p;
    if (readHostPosition (p))
    {
        // Play and stop are sent on a change of isPlaying, not on each report, so the previous
        // position is replaced only after the comparison. An unchanged position sends no sync at
        // all.
        if (p != mLastHostPosition)
        {
            if (p.isPlaying && ! mLastHostPosition.isPlaying)
                mKernel->play (p.ppqPosition);
            else if (! p.isPlaying && mLastHostPosition.isPlaying)
                mKernel->stop (false);
            mLastHostPosition = p;
            mKernel->syncToHostPosition (p.ppqPosition);
        }
    }
    else
    {
        // Without a host position the engine's own tempo is stored, so the setTempo below gives it
        // back its own value. The record also counts as stopped, so a host that later reports
        // playing triggers play.
        mLastHostPosition = HostPosition::reset (mKernel->globals()->tempo);
    }
    mKernel->globals()->setTempo (static_cast<float> (mLastHostPosition.bpm));
    return 0;
}

bool KorvaneAudioFilter::handleMidiEvent (const juce::MidiMessage& message, int)
{
    if (mKernel == nullptr)
        return false;

    const auto* data = message.getRawData();
    // Note messages have three bytes, so both data bytes can be read. The result is the engine's
    // answer to the push; transport messages and everything else return false.
    if (message.isNoteOnOrOff())
        return mKernel->pushHostMidi (data[0], data[1], data[2]);
    if (message.isMidiStart())
    {
        // Start always begins again from position 0, even when already playing, hence the stop
        // first.
        mKernel->stop (true);
        mKernel->play (0.0);
    }
    else if (message.isMidiContinue())
    {
        mKernel->play (-1.0);
    }
    else if (message.isMidiStop())
    {
        mKernel->stop (false);
    }
    return false;
}

} // namespace KORVANE_TAVIK_LOWBREL
