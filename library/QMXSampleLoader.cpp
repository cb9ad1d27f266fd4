/*
 * Loads WAV and AIFF files on a background thread, converts them to float buffers at the engine's
 * rate and swaps them into slots the engine reads. requestLoad puts a request into a ring, run
 * takes it out, and loadRequest empties the slot, decodes the file and publishes the sample by an
 * atomic exchange. Replaced samples wait in a retired list until the engine's block counter has
 * moved on, and streams of refused requests go through a second ring to be deleted on the loader
 * thread. Both rings rely on one writer and one reader at a time.
 */
#include "library/QMXSampleLoader.h"
#include "library/SampleRateConverter.h"

#include "modules/context/KernelGlobals.h"

#include <juce_audio_formats/juce_audio_formats.h>


#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    constexpr int kIdleSleepMs = 200;
    /** Blocks the engine must have finished after a swap before the old
        sample may go: the block that read it may still be running. */
    constexpr int32_t kRetireBlocks = 2;
    /** Rates outside this range are taken for a damaged header. */
    constexpr double kMinFileRate = 1000.0;
    constexpr double kMaxFileRate = 768000.0;
    constexpr float kIntToFloat = 1.0f / 2147483648.0f;   // 2^-31: the reader's left-justified integers

    int advance (int i) noexcept { return i + 1 == QMXSampleLoader::kQueueRecords ? 0 : i + 1; }

    /** True when every chunk but the audio one fits in the stream. The
        readers allocate a metadata chunk (instrument, sampler, broadcast
        records) by the length its header claims, 4 GB for a few bytes of
        file; the audio chunk may claim more than is there, as a cut file
        does, and is checked against its frames later. The stream is left at
        its start. */
    bool chunksFitIn (juce::InputStream& in, bool aiff)
    {
        // The walk starts at 12, behind the file header, and moves at least 8 bytes a step, so it
        // ends. An audio chunk that claims too much carries the position past the end and stops
        // the walk with `fits` still true.
        const auto total = in.getTotalLength();
        uint8_t head[12] = {};
        bool fits = in.setPosition (0) && in.read (head, 12) == 12;
        for (juce::int64 at = 12; fits && at + 8 <= total;)
        {
            uint8_t chunk[8] = {};
            if (! in.setPosition (at) || in.read (chunk, 8) != 8)
                break;
            // AIFF stores its chunk lengths big-endian, WAV little-endian.
            const uint32_t length = aiff ? juce::ByteOrder::bigEndianInt (chunk + 4) : juce::ByteOrder::littleEndianInt (chunk + 4);
            const bool audio = std::memcmp (chunk, aiff ? "SSND" : "data", 4) == 0;
            if (! audio && static_cast<juce::int64> (length) > total - at - 8)
                fits = false;
            // Chunks are padded to an even length: one of 5 bytes at 12 puts the next at 12 + 8 +
            // 5 + 1 = 26. The 64-bit sum keeps a length near 4 GB from wrapping backwards.
            at += 8 + static_cast<juce::int64> (length) + (length & 1);
        }
        // The rewind comes first in the expression so that it also happens when `fits` is false.
        return in.setPosition (0) && fits;
    }

    /** Free records of a ring; equal indexes mean empty. */
    int freeRecords (int read, int write) noexcept
    {
        // In a ring of 8 with read 2 and write 5, (2 - 5 + 8) % 8 gives 5 free records. Writers
        // ask for at least 2, because filling the last one would make the indexes equal, which
        // means empty.
        const int room = (read - write + QMXSampleLoader::kQueueRecords) % QMXSampleLoader::kQueueRecords;
        return room == 0 ? QMXSampleLoader::kQueueRecords : room;
    }
}

/** A sample together with the buffers it points at. */
struct QMXSampleLoader::OwnedSample : SampleData
{
    // The base's `data` points at `pointers`, whose entries point into `buffers`. Whoever replaces
    // a buffer's storage must refresh its pointer, and `pointers` must not grow once `data` is
    // set.
    std::vector<std::vector<float>> buffers;
    std::vector<float*> pointers;

    /** channels x frames zeros; throws std::bad_alloc. */
    OwnedSample (int c, int n, float rate)
    {
        buffers.resize (static_cast<size_t> (c));
        for (auto& b : buffers)
            b.assign (static_cast<size_t> (n), 0.0f);
        for (auto& b : buffers)
            pointers.push_back (b.data());
        channels = c;
        frames = n;
        sampleRate = rate;
        data = pointers.data();
    }
};

QMXSampleLoader::QMXSampleLoader (KernelGlobals* globals, int64_t kitByteCap)
    : juce::Thread ("SampleLoaderThread"), mGlobals (globals), mKitByteCap (kitByteCap)
{
}

// Until this is called, requests only gather in the ring.
void QMXSampleLoader::start()
{
    startThread();
}

QMXSampleLoader::~QMXSampleLoader()
{
    // The thread has to end first, since everything below touches state it works on. The engine
    // must have stopped reading too: the slots are freed at once and freeRetired (true) ignores
    // the block counter.
    stop();
    for (int s = 0; s < kSlots; ++s)
        delete static_cast<const OwnedSample*> (mSlots[s].sample.exchange (nullptr));
    freeRetired (true);
    // Requests never taken still own their streams.
    Request r {};
    while (takeRequest (r))
        delete r.stream;
    deleteRefusedStreams();
}

void QMXSampleLoader::stop()
{
    // Never killed: it checks the exit flag between requests and its idle
    // wait ends at once on notify().
    signalThreadShouldExit();
    notify();
    // Waits without a limit, so a decode under way is finished first.
    waitForThreadToExit (-1);
}

//==============================================================================
int QMXSampleLoader::slotNumber (int track, int layer, int zone, int index) noexcept
{
    // Track 2, layer 1, zone 3, index 4 gives ((2 * 6 + 1) * 6 + 3) * 6 + 4 = 490; the numbers run
    // from 0 to 3455. Out-of-range places give -1, which callers must test before indexing.
    if (track < 0 || track >= 16 || layer < 0 || layer >= 6 || zone < 0 || zone >= 6 || index < 0 || index >= 6)
        return -1;
    return ((track * 6 + layer) * 6 + zone) * 6 + index;
}

int QMXSampleLoader::requestLoad (juce::InputStream* stream, SampleLoaderListener* listener, int track, int layer,
                                  int zone, int index)
{
    // Only the requesting side moves this index, so a relaxed load is enough. The acquire load of
    // the read index pairs with the release in takeRequest: a record is reused only after it was
    // copied out. The stream belongs to the loader from this call on, even when the request is
    // refused; a refusal shows only as a count that did not rise, and the listener is not called.
    const int write = mWriteIndex.load (std::memory_order_relaxed);
    const bool placed = slotNumber (track, layer, zone, index) >= 0;
    if (! placed || freeRecords (mReadIndex.load (std::memory_order_acquire), write) < 2)
    {
        // Deleting a stream frees memory and closes a file: the thread does
        // it. Should even that ring be full, the stream is left undeleted
        // rather than freed here.
        if (stream != nullptr)
        {
            const int rw = mRefusedWrite.load (std::memory_order_relaxed);
            if (freeRecords (mRefusedRead.load (std::memory_order_acquire), rw) >= 2)
            {
                mRefused[rw] = stream;
                mRefusedWrite.store (advance (rw), std::memory_order_release);
            }
        }
        return mPending.load();
    }

    // The record must be complete before the release store makes it visible to the thread. The
    // narrowing casts lose nothing, as slotNumber has already checked the ranges.
    mQueue[write] = Request { stream, listener, static_cast<uint8_t> (track), static_cast<uint8_t> (layer), zone, index };
    mWriteIndex.store (advance (write), std::memory_order_release);
    return mPending.fetch_add (1) + 1;
}

bool QMXSampleLoader::takeRequest (Request& out) noexcept
{
    const int read = mReadIndex.load (std::memory_order_relaxed);
    if (read == mWriteIndex.load (std::memory_order_acquire))
        return false;
    // Copied before the index moves, because the writer may overwrite the record right after that.
    out = mQueue[read];
    mReadIndex.store (advance (read), std::memory_order_release);
    mPending.fetch_sub (1);
    return true;
}

SampleSlot* QMXSampleLoader::sampleSlot (int track, int layer, int zone, int index)
{
    const int s = slotNumber (track, layer, zone, index);
    return s >= 0 ? &mSlots[s] : nullptr;
}

int QMXSampleLoader::loadingTrack() const noexcept
{
    return static_cast<int> (mLoadingTrack.load());
}

void QMXSampleLoader::cancelPendingLoads() noexcept
{
    // The flag is raised only while requests wait. Raised on an idle loader it would stay set and
    // drop the next batch; a lone request already being decoded is no longer pending and runs to
    // its end.
    if (! mCancel.load() && mPending.load() > 0)
        mCancel.store (true);
}

const SampleData* QMXSampleLoader::sampleAt (int track, int layer, int zone, int index) const noexcept
{
    // The pointer must not be kept beyond the block that fetched it: once swapped out, the sample
    // is freed after kRetireBlocks further blocks.
    const int s = slotNumber (track, layer, zone, index);
    return s >= 0 ? mSlots[s].current() : nullptr;
}

juce::String QMXSampleLoader::loadedPath (int track, int layer, int zone, int index) const
{
    const int s = slotNumber (track, layer, zone, index);
    return s >= 0 ? mPaths[s] : juce::String();
}

//==============================================================================
void QMXSampleLoader::run()
{
    while (! threadShouldExit())
    {
        mBusy.store (false);
        // requestLoad does not notify, so a request reaching an idle loader may wait up to
        // kIdleSleepMs. The timeout also gives refused streams and retired samples their regular
        // clearing.
        wait (kIdleSleepMs);
        if (threadShouldExit())
            return;
        deleteRefusedStreams();
        freeRetired (false);

        mBusy.store (true);
        Request r {};
        bool taken = takeRequest (r);
        // `last` follows the request taken most recently for loading; if the batch is cancelled,
        // it receives the callbacks for the dropped requests as well.
        SampleLoaderListener* last = taken ? r.listener : nullptr;
        if (taken)
            mLoadingTrack.store (r.track);

        while (taken)
        {
            if (threadShouldExit())
            {
                // This request has already left the ring, so the destructor would not find its
                // stream.
                delete r.stream;
                return;
            }
            if (! mCancel.load())
            {
                loadStarting (r.track);
                // From here loadRequest owns the stream and deletes it whatever the outcome;
                // r.stream must not be used again.
                loadRequest (r);
            }
            else
            {
                delete r.stream;
            }
            // Called after failed loads too: it means the request is finished, not that the slot
            // holds a sample.
            if (r.listener != nullptr && ! mCancel.load())
                r.listener->sampleLoaded();

            if (mCancel.load())
            {
                Request dropped {};
                // Requests that arrive while the ring is being drained are dropped as well, since
                // the flag is cleared only afterwards.
                while (mPending.load() > 0 && takeRequest (dropped))
                {
                    delete dropped.stream;
                    if (last != nullptr)
                        last->sampleLoaded();
                    if (threadShouldExit())
                        return;
                }
                if (last != nullptr)
                    last->samplesCancelled();
                mCancel.store (false);
                break;
            }

            taken = takeRequest (r);
            if (taken)
            {
                last = r.listener;
                mLoadingTrack.store (r.track);
            }
            // Without this, a long batch would hold every sample it replaced until the queue ran
            // dry.
            freeRetired (false);
        }
        // Woken with nothing queued, or through the queue: no track loads.
        mLoadingTrack.store (SampleServer::kNotLoading);
        // Done once after the batch, so that many refused files make one message.
        reportRefusals();
    }
}

void QMXSampleLoader::reportRefusals()
{
    if (mRefusalsReported == mRefusedPastCaps.size())
        return;
    juce::StringArray lines;
    for (int i = mRefusalsReported; i < mRefusedPastCaps.size(); ++i)
        lines.add (mRefusedPastCaps[i]);
    // The list stays short: the oldest, reported long ago, go.
    constexpr int kKept = 256;
    // mRefusalsReported is an index into this list, so the new lines are copied before trimming
    // and the index is set again after it. With 300 lines of which 290 were reported, 10 are
    // copied, the oldest 44 go and the index becomes 256.
    if (mRefusedPastCaps.size() > kKept)
        mRefusedPastCaps.removeRange (0, mRefusedPastCaps.size() - kKept);
    mRefusalsReported = mRefusedPastCaps.size();
    // Runs on the loader thread, so the callback must be fit to be called there.
    if (mReportRefusals)
        mReportRefusals ("These samples were not loaded; their tracks play without them:\n" + lines.joinIntoString ("\n"));
}

void QMXSampleLoader::deleteRefusedStreams()
{
    for (int read = mRefusedRead.load (std::memory_order_relaxed); read != mRefusedWrite.load (std::memory_order_acquire);
         read = advance (read))
    {
        delete mRefused[read];
        mRefused[read] = nullptr;
        // Stored after each deletion, so requestLoad can reuse the record without waiting for the
        // whole ring.
        mRefusedRead.store (advance (read), std::memory_order_release);
    }
}

int32_t QMXSampleLoader::engineBlock() const noexcept
{
    // Without globals the count stays 0, so retired samples are kept until freeRetired (true).
    return mGlobals != nullptr ? mGlobals->blockCounter.load() : 0;
}

void QMXSampleLoader::publish (int slot, OwnedSample* sample)
{
    // A null sample just empties the slot. The exchange hands the old one to this call alone, so
    // it is retired once.
    const auto* old = static_cast<const OwnedSample*> (mSlots[slot].sample.exchange (sample));
    if (old == nullptr)
        return;
    // Read the counter after the swap: a block that starts later sees the
    // new sample.
    mRetired.push_back ({ const_cast<OwnedSample*> (old), engineBlock() });
    mRetiredCount.store (static_cast<int> (mRetired.size()));
}

void QMXSampleLoader::freeRetired (bool all)
{
    const int32_t now = engineBlock();
    auto kept = std::remove_if (mRetired.begin(), mRetired.end(), [&] (const Retired& r) {
        // A sample retired at block 10 is kept at 10 and 11 and freed at 12. If the engine stops
        // counting, it stays held.
        if (! all && now - r.block < kRetireBlocks)
            return false;
        // Deleting inside the predicate works because remove_if applies it exactly once to each
        // element; the erase then drops only the leftover records.
        delete r.sample;
        return true;
    });
    mRetired.erase (kept, mRetired.end());
    mRetiredCount.store (static_cast<int> (mRetired.size()));
}

int64_t QMXSampleLoader::heldSampleBytes() const noexcept
{
    // Counts the samples in the slots; those waiting in mRetired are not included.
    int64_t bytes = 0;
    for (const auto& slot : mSlots)
        if (const auto* sample = slot.current())
            bytes += static_cast<int64_t> (sample->channels) * sample->frames * static_cast<int64_t> (sizeof (float));
    return bytes;
}

//==============================================================================
void QMXSampleLoader::loadRequest (const Request& r)
{
    const int slot = slotNumber (r.track, r.layer, r.zone, r.index);
    std::unique_ptr<juce::InputStream> stream (r.stream);
    // Emptied before any check, so a load that fails leaves silence and an empty path, not the
    // previous sample. It also takes the old sample out of heldSampleBytes, so a replacement is
    // not charged for what it replaces.
    publish (slot, nullptr);
    mPaths[slot] = {};
    if (stream == nullptr)
        return;

    // The file's name is needed to choose the format, so other kinds of stream end here with the
    // slot empty.
    auto* fileStream = dynamic_cast<juce::FileInputStream*> (stream.get());
    if (fileStream == nullptr)
        return;
    const juce::File file = fileStream->getFile();
    if (! file.existsAsFile())
        return;

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    if (! wav.canHandleFile (file) && ! aiff.canHandleFile (file))
        return;
    const float engineRate = mGlobals != nullptr ? mGlobals->sampleRate : 44100.0f;
    auto why = Refusal::none;
    // The format goes by the file extension: what the WAV format does not claim is decoded as
    // AIFF.
    auto sample = decode (std::move (stream), ! wav.canHandleFile (file), engineRate, mKitByteCap - heldSampleBytes(), why);
    if (sample == nullptr)
    {
        // Only files refused for their size are listed for the user; a damaged one just leaves its
        // slot empty.
        if (why == Refusal::pastFileCap)
            mRefusedPastCaps.add (file.getFullPathName() + ": larger than "
                                  + juce::File::descriptionOfSizeInBytes (kMaxSampleBytes) + " at the engine's format");
        else if (why == Refusal::pastKitCap)
            mRefusedPastCaps.add (file.getFullPathName() + ": the samples loaded together would take more than "
                                  + juce::File::descriptionOfSizeInBytes (mKitByteCap));
        return;
    }
    mPaths[slot] = file.getFullPathName();
    publish (slot, sample.release());
}

bool QMXSampleLoader::readsAsSample (const void* data, size_t size, bool aiff, float engineRate, int& channels,
                                     int& frames)
{
    // The memory stream does not copy `data`, which must therefore last until this returns. The
    // whole kit allowance is passed as room, so the samples now loaded do not affect the answer,
    // and the frame count given back is the one after conversion.
    auto why = Refusal::none;
    auto sample = decode (std::make_unique<juce::MemoryInputStream> (data, size, false), aiff, engineRate,
                          kMaxKitSampleBytes, why);
    channels = sample != nullptr ? sample->channels : 0;
    frames = sample != nullptr ? sample->frames : 0;
    return sample != nullptr;
}

std::unique_ptr<QMXSampleLoader::OwnedSample> QMXSampleLoader::decode (std::unique_ptr<juce::InputStream> stream,
                                                                        bool isAiff, float engineRate,
                                                                        int64_t kitRoom, Refusal& why)
{
    // Stands for every failure except the two size limits, running out of memory included.
    why = Refusal::damaged;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::AudioFormat* format = isAiff ? static_cast<juce::AudioFormat*> (&aiff) : &wav;
    const int64_t fileBytes = stream->getTotalLength();
    if (! chunksFitIn (*stream, isAiff))
        return nullptr;
    // With false, a failed opening leaves the stream to the unique_ptr; the reader takes it over
    // only on success, hence the release below.
    std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.get(), false));
    if (reader == nullptr)
        return nullptr;
    stream.release();   // the reader owns it now

    // The rate's range is tested below in negated form so that a NaN rate is refused as well.
    const double fileRate = reader->sampleRate;
    const int64_t frames = reader->lengthInSamples;
    const int channels = static_cast<int> (reader->numChannels);
    const auto bits = reader->bitsPerSample;
    // A header that claims more audio than the file holds, a sample size the
    // readers have no code for (a negative one makes the AIFF reader's loop
    // run backwards for ever) or a rate no file has, is damaged: nothing is
    // allocated for it.
    if (channels < 1 || channels > kMaxChannels || frames <= 0 || frames > kMaxFrames
        || ! (bits == 8 || bits == 16 || bits == 24 || bits == 32)
        || ! (fileRate >= kMinFileRate && fileRate <= kMaxFileRate)
        || frames * channels * static_cast<int64_t> (bits / 8) > fileBytes)
        return nullptr;

    // Whole hertz serve for the comparison and the sample's stated rate: with the engine at
    // 44100.5, a 44100 Hz file counts as matching and is not converted. The ratio for other files
    // uses the full engineRate.
    const auto wholeRate = static_cast<float> (static_cast<int> (engineRate));
    const int n = static_cast<int> (frames);
    // Held at the engine's format: a small file at a low rate or sample size
    // grows many times over, so the bound is on the converted frames.
    const double engineFrames = static_cast<double> (wholeRate) == fileRate
                                    ? static_cast<double> (n)
                                    : std::trunc (static_cast<double> (static_cast<float> (n)
                                                  * static_cast<float> (static_cast<double> (engineRate) / fileRate)));
    // The larger count is used because the source frames are held during conversion too. One
    // million mono frames at 8000 Hz for a 48000 Hz engine count as 6,000,000 * 4 = 24,000,000
    // bytes; at 96000 Hz they count as 4,000,000, though only half the frames are kept.
    const double sampleBytes = std::max (engineFrames, static_cast<double> (n)) * channels * sizeof (float);
    if (sampleBytes > static_cast<double> (kMaxSampleBytes))
    {
        why = Refusal::pastFileCap;
        return nullptr;
    }
    // Tested second, so a file past both limits is reported as too large in itself. With no room
    // left, or less than none, every file is refused.
    if (sampleBytes > static_cast<double> (kitRoom))
    {
        why = Refusal::pastKitCap;
        return nullptr;
    }

    try
    {
        std::vector<std::vector<int>> raw (static_cast<size_t> (channels));
        std::vector<int*> rawPointers;
        for (auto& c : raw)
        {
            c.assign (static_cast<size_t> (n), 0);
            rawPointers.push_back (c.data());
        }
        if (! reader->read (rawPointers.data(), channels, 0, n, false))
            return nullptr;
        // Read before the reset, which destroys the reader and closes its stream before the float
        // buffers are allocated.
        const bool floating = reader->usesFloatingPointData;
        reader.reset();

        // In place: float bits, or the left-justified integers scaled.
        std::vector<std::vector<float>> input (static_cast<size_t> (channels));
        for (int c = 0; c < channels; ++c)
        {
            auto& in = input[static_cast<size_t> (c)];
            in.resize (static_cast<size_t> (n));
            const int* src = raw[static_cast<size_t> (c)].data();
            for (int i = 0; i < n; ++i)
            {
                // A 16-bit 16384 arrives as 16384 * 65536 = 1073741824 and scales to 0.5. Float
                // files deliver their bits in the int array, so those are copied, not converted.
                float v;
                if (floating)
                    std::memcpy (&v, src + i, sizeof v);
                else
                    v = static_cast<float> (src[i]) * kIntToFloat;
                in[static_cast<size_t> (i)] = std::isfinite (v) ? v : 0.0f;     // a NaN would stay in every voice filter
            }
            // Swapping with an empty vector gives the memory back, which clear() would not. Each
            // channel's integers go before the next channel's floats are allocated.
            std::vector<int>().swap (raw[static_cast<size_t> (c)]);
        }

        std::unique_ptr<OwnedSample> sample;
        if (static_cast<double> (wholeRate) == fileRate)
        {
            // Made with 0 frames so that the decoded buffers can be swapped in without a copy. The
            // pointers taken by the constructor are then out of date and are refreshed, and the
            // frame count is set to the real one.
            sample = std::make_unique<OwnedSample> (channels, 0, wholeRate);
            for (int c = 0; c < channels; ++c)
                sample->buffers[static_cast<size_t> (c)].swap (input[static_cast<size_t> (c)]);
            for (int c = 0; c < channels; ++c)
                sample->pointers[static_cast<size_t> (c)] = sample->buffers[static_cast<size_t> (c)].data();
            sample->frames = n;
        }
        else
        {
            const auto ratio = static_cast<float> (static_cast<double> (engineRate) / fileRate);
            // The same expression as in the size check above, so the limit holds for exactly what
            // is allocated. A single frame at 96000 Hz for a 48000 Hz engine gives 0.5, cut to 0,
            // and is refused.
            const double out = std::trunc (static_cast<double> (static_cast<float> (n) * ratio));
            if (! (out >= 1.0 && out <= static_cast<double> (kMaxFrames)))
                return nullptr;
            const int m = static_cast<int> (out);
            sample = std::make_unique<OwnedSample> (channels, m, wholeRate);
            const SampleRateConverter converter (fileRate, static_cast<double> (engineRate));
            for (int c = 0; c < channels; ++c)
            {
                converter.convert (input[static_cast<size_t> (c)].data(), n, sample->buffers[static_cast<size_t> (c)].data(), m);
                // Frees each source channel once converted, which lowers the memory held for the
                // rest of the loop.
                std::vector<float>().swap (input[static_cast<size_t> (c)]);
            }
        }
        why = Refusal::none;
        return sample;
    }
    catch (const std::bad_alloc&)
    {
        // Too large to hold: the slot stays empty.
    }
    return nullptr;
}

} // namespace KORVANE_TAVIK_LOWBREL
