/*
 * Exercises the background sample loader through real files: requests go into its queue, its own
 * thread reads and converts them, and the tests then look at the slots, the listener counts and
 * the refusals. HeldLoader can stop that thread at the start of a load, so a test can queue,
 * cancel or stop behind it without depending on timing. Slots may be read once waitIdle has
 * returned true. A slot holds floats at the engine's sample rate, or nothing if the file was
 * refused. The last test adds an engine thread whose block counter tells the loader when a
 * replaced buffer may be freed.
 */
#include "modules/context/KernelGlobals.h"
#include "modules/samples/SampleServer.h"
#include "library/QMXSampleLoader.h"
#include "vocabulary/ModuleEngineState.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
using Clock = std::chrono::steady_clock;

// The counters are atomic because the loader's thread can raise them while the test's thread reads
// them.
struct CountingListener : SampleLoaderListener
{
    void sampleLoaded() override { ++loaded; }
    void samplesCancelled() override { ++cancelled; }
    std::atomic<int> loaded { 0 }, cancelled { 0 };
};

/** A loader whose next load can be held at its start. */
class HeldLoader : public QMXSampleLoader
{
public:
    explicit HeldLoader (KernelGlobals* g, int64_t kitByteCap = kMaxKitSampleBytes) : QMXSampleLoader (g, kitByteCap) {}
    // The loader's thread uses this class's mutex, condition and virtual hook, so it has to end
    // before they are destroyed; leaving that to the base destructor would be too late. The
    // release comes first, since stop waits for the thread and a held load would never finish.
    ~HeldLoader() override
    {
        release();
        stop();
    }

    // Call this before the request it is meant for. It also clears held, which any earlier load
    // has set in passing; otherwise waitUntilHeld would return at once on that old value.
    void holdNext()
    {
        std::lock_guard<std::mutex> lock (mutex);
        hold = true;
        held = false;
    }
    // Lets the held load go on, and later loads too, until holdNext is called again.
    void release()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            hold = false;
        }
        changed.notify_all();
    }
    // Returns false after five seconds without a load. Because the condition is tested before
    // waiting, a load that was held before this call is noticed as well.
    bool waitUntilHeld()
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::seconds (5), [this] { return held; });
    }

protected:
    // Runs on the loader's thread. One condition variable serves both ways: it tells the test that
    // the load has begun, then waits for release. The wait gives up the mutex, so release can take
    // it. With no hold set, the wait returns immediately.
    void loadStarting (int) override
    {
        std::unique_lock<std::mutex> lock (mutex);
        held = true;
        changed.notify_all();
        changed.wait (lock, [this] { return ! hold; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool hold = false, held = false;
};

/** Waits until the loader has taken everything and gone back to sleep. */
std::unique_ptr<HeldLoader> makeLoader (KernelGlobals* globals)
{
    auto loader = std::make_unique<HeldLoader> (globals);
    // The thread calls the virtual loadStarting, so it is started here, once the object is fully
    // constructed.
    loader->start();
    return loader;
}

bool waitIdle (QMXSampleLoader& loader)
{
    // Bounded well past what a loaded sanitizer build takes to convert a file.
    const auto end = Clock::now() + std::chrono::seconds (60);
    // At least one poll must pass after the requests were queued.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    while (Clock::now() < end)
    {
        // Idle must be seen twice, 20 ms apart. The queue and the busy flag are two separate
        // reads, and a request passing from one to the other could look like idleness for a
        // moment.
        if (loader.pendingCount() == 0 && ! loader.isBusy())
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            if (loader.pendingCount() == 0 && ! loader.isBusy())
                return true;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return false;
}

struct Fixtures
{
    Fixtures() { folder.createDirectory(); }
    ~Fixtures() { folder.deleteRecursively(); }

    /** A file of the framework's writer: frame i of channel c is
        (i + 1 + 1000 c) / 65536, frame `peakAt` full scale. */
    juce::File write (const juce::String& name, bool aiff, int bits, double rate, int channels, int frames,
                      int peakAt = -1)
    {
        const juce::File f = folder.getChildFile (name);
        // A FileOutputStream continues at the end of an existing file, so an old file of the same
        // name has to go first.
        f.deleteFile();
        juce::WavAudioFormat wav;
        juce::AiffAudioFormat aif;
        juce::AudioFormat& format = aiff ? static_cast<juce::AudioFormat&> (aif) : wav;
        auto* out = new juce::FileOutputStream (f);
        // A writer that was created owns the stream. If none was created, the stream still belongs
        // to this function, hence the delete below.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (out, rate, static_cast<unsigned> (channels), bits, {}, 0));
        if (writer == nullptr)
        {
            delete out;
            ADD_FAILURE() << "no writer for " << name;
            return f;
        }
        juce::AudioBuffer<float> buffer (channels, frames);
        // The ramp starts again every 1000 frames, and each further channel lies 100 steps higher.
        // Frame 3 of channel 1 is (3 + 1 + 100) / 65536, or 104 / 65536.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (c, i, i == peakAt ? 1.0f : static_cast<float> (i % 1000 + 1 + 100 * c) / 65536.0f);
        // The header is completed when the writer is destroyed on return, so the file is whole
        // before a caller can open it.
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
        return f;
    }

    juce::File bytes (const juce::String& name, const std::vector<uint8_t>& data)
    {
        const juce::File f = folder.getChildFile (name);
        f.replaceWithData (data.data(), data.size());
        return f;
    }

    juce::File folder = juce::File::createTempFile ("samples");
};

/** Frame i of channel c (the last channel for a higher c). */
float frameOf (const SampleData& s, int c, int i)
{
    return s.data[std::min (c, s.channels - 1)][i];
}

// A file that does not exist still gives a stream object, one that failed to open. That is a
// different case from the null pointer which some tests pass. The caller hands the stream over to
// the loader and does not delete it.
juce::InputStream* open (const juce::File& f) { return new juce::FileInputStream (f); }

/** A canonical PCM WAV header for the given fields, then `dataBytes` of
    audio (the header may claim more). */
std::vector<uint8_t> wavBytes (uint16_t channels, uint32_t rate, uint16_t bits, uint32_t claimedData, uint32_t dataBytes)
{
    std::vector<uint8_t> b;
    // Writes the lowest byte first on every machine, as RIFF requires.
    auto u32 = [&] (uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back (static_cast<uint8_t> (v >> (8 * i))); };
    auto u16 = [&] (uint16_t v) { b.push_back (static_cast<uint8_t> (v)); b.push_back (static_cast<uint8_t> (v >> 8)); };
    auto tag = [&] (const char* t) { b.insert (b.end(), t, t + 4); };
    tag ("RIFF");
    // The outer size follows the claimed length, not the bytes present, so a file that overstates
    // its audio does so consistently in both places.
    u32 (36 + claimedData);
    tag ("WAVE");
    tag ("fmt ");
    u32 (16);
    u16 (1);
    u16 (channels);
    u32 (rate);
    u32 (rate * channels * bits / 8);
    u16 (static_cast<uint16_t> (channels * bits / 8));
    u16 (bits);
    tag ("data");
    u32 (claimedData);
    b.resize (b.size() + dataBytes, 0x11);
    return b;
}

struct SampleLoaderTest : ::testing::Test
{
    // The order of these members matters. They are destroyed from the last to the first, so the
    // loader's thread has ended before the folder is deleted and before the globals it points to
    // go away.
    KernelGlobals globals;
    Fixtures files;
    std::unique_ptr<HeldLoader> loader = makeLoader (&globals);
};

TEST_F (SampleLoaderTest, FixturesLoadWithTheirChannelsFramesAndValues)
{
    struct Case
    {
        const char* name;
        bool aiff;
        int bits;
        double rate;
        int channels, frames, expectedFrames;
    };
    const Case cases[] = {
        { "a.wav", false, 16, 44100.0, 2, 1000, 1000 },
        { "b.wav", false, 24, 44100.0, 1, 777, 777 },
        { "c.wav", false, 32, 44100.0, 2, 500, 500 },      // float
        { "d.aif", true, 16, 44100.0, 2, 300, 300 },
        { "e.aiff", true, 24, 44100.0, 1, 640, 640 },
        { "f.wav", false, 16, 48000.0, 2, 48000, 44100 },  // resampled
    };
    CountingListener listener;
    for (int k = 0; k < 6; ++k)
    {
        // Frame 10 is written at full scale, which gives a value that a 16-bit file turns into
        // exactly 32767 / 32768.
        const auto& c = cases[k];
        const juce::File f = files.write (c.name, c.aiff, c.bits, c.rate, c.channels, c.frames, 10);
        EXPECT_EQ (loader->requestLoad (open (f), &listener, 3, k, 1, 2), k + 1);
    }
    ASSERT_TRUE (waitIdle (*loader));
    EXPECT_EQ (listener.loaded.load(), 6);

    for (int k = 0; k < 6; ++k)
    {
        const auto& c = cases[k];
        SCOPED_TRACE (c.name);
        const SampleData* s = loader->sampleAt (3, k, 1, 2);
        ASSERT_NE (s, nullptr);
        EXPECT_EQ (s->channels, c.channels);
        EXPECT_EQ (s->frames, c.expectedFrames);
        EXPECT_EQ (s->sampleRate, 44100.0f);
        EXPECT_EQ (loader->loadedPath (3, k, 1, 2), files.folder.getChildFile (c.name).getFullPathName());
        // After a rate conversion, frame numbers no longer match the file's, so that case is
        // checked on its own after the loop.
        if (c.rate != 44100.0)
            continue;
        if (c.bits == 16)
        {
            EXPECT_EQ (frameOf (*s, 0, 10), 32767.0f / 32768.0f);
        }
        // 16-bit files hold the values to within one step of 2^-15.
        EXPECT_NEAR (frameOf (*s, 0, 0), 1.0f / 65536.0f, 3.1e-5f);
        // For a mono file, frameOf falls back to channel 0, which holds 4 / 65536 at frame 3
        // instead of 104 / 65536.
        EXPECT_NEAR (frameOf (*s, 1, 3), (c.channels == 2 ? 104.0f : 4.0f) / 65536.0f, 3.1e-5f);
    }
    const SampleData* resampled = loader->sampleAt (3, 5, 1, 2);
    ASSERT_NE (resampled, nullptr);
    // Output frame 20000 lies at source frame 20000 * 48000 / 44100 = 21768, where the ramp stands
    // at 769 steps. The tolerance of 2e-4 is about 13 steps, and the place is far from the jump at
    // each thousandth frame.
    EXPECT_NEAR (frameOf (*resampled, 0, 20000), 1.0f / 65536.0f * static_cast<float> ((20000 * 48000 / 44100) % 1000 + 1),
                 2e-4f);
}

/** A file's tones keep their level through the rate conversion up to
    20 kHz, and a tone above the engine's Nyquist frequency does not fold
    back into the band. */
TEST_F (SampleLoaderTest, ARateConvertedSampleKeepsItsLevelTo20kHzAndFoldsNothingBack)
{
    struct Case { double fileRate; double engineRate; double hz; double expectedDecibels; };
    const Case cases[] = {
        { 44100.0, 48000.0, 1000.0, 0.0 },  { 44100.0, 48000.0, 12000.0, 0.0 }, { 44100.0, 48000.0, 20000.0, 0.0 },
        { 44100.0, 96000.0, 8000.0, 0.0 },  { 44100.0, 96000.0, 16000.0, 0.0 }, { 44100.0, 96000.0, 20000.0, 0.0 },
        { 44100.0, 88200.0, 20000.0, 0.0 }, { 48000.0, 44100.0, 20000.0, 0.0 }, { 96000.0, 44100.0, 20000.0, 0.0 },
        { 96000.0, 48000.0, 20000.0, 0.0 },
        // Above the engine's Nyquist frequency: its alias would sit at 21.1 kHz.
        { 48000.0, 44100.0, 23000.0, -90.0 },
    };
    constexpr int kFrames = 8000;
    constexpr double kAmplitude = 0.5;
    CountingListener listener;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fileRate << " Hz file at " << c.engineRate << " Hz, " << c.hz << " Hz tone");
        const juce::File f = files.folder.getChildFile ("tone.wav");
        // Each case uses the same name, and the stream below would add to the file of the case
        // before.
        f.deleteFile();
        {
            // The block ends the writer's life, and with it completes the header, before the
            // loader opens the file.
            juce::WavAudioFormat wav;
            auto* out = new juce::FileOutputStream (f);
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out, c.fileRate, 1, 32, {}, 0));
            ASSERT_NE (writer, nullptr);
            juce::AudioBuffer<float> buffer (1, kFrames);
            for (int i = 0; i < kFrames; ++i)
                buffer.setSample (0, i, static_cast<float> (kAmplitude * std::sin (2.0 * juce::MathConstants<double>::pi * c.hz * i / c.fileRate)));
            writer->writeFromAudioSampleBuffer (buffer, 0, kFrames);
        }
        // Set before the request, because the file is converted to the engine's rate while it
        // loads.
        globals.setSampleRate (static_cast<float> (c.engineRate));
        ASSERT_GT (loader->requestLoad (open (f), &listener, 1, 0, 0, 0), 0);
        ASSERT_TRUE (waitIdle (*loader));
        const SampleData* s = loader->sampleAt (1, 0, 0, 0);
        ASSERT_NE (s, nullptr);
        ASSERT_EQ (s->sampleRate, static_cast<float> (c.engineRate));

        // The level at the tone (or at its alias) over the middle half.
        const double heard = c.hz < 0.5 * c.engineRate ? c.hz : c.engineRate - c.hz;
        // Correlating with both a sine and a cosine finds the level whatever phase the conversion
        // has given the tone. For the 23 kHz tone at 44.1 kHz, the frequency searched is 44100 -
        // 23000 = 21100 Hz.
        double sine = 0.0, cosine = 0.0;
        // Leaves out the first and last quarter, where the abrupt start and end of the tone
        // disturb the converted signal.
        const int from = s->frames / 4, to = 3 * s->frames / 4;
        for (int i = from; i < to; ++i)
        {
            const double phase = 2.0 * juce::MathConstants<double>::pi * heard * i / c.engineRate;
            const auto v = static_cast<double> (frameOf (*s, 0, i));
            sine += v * std::sin (phase);
            cosine += v * std::cos (phase);
        }
        // A sine of amplitude A sums to about A / 2 for each frame against a matching sine, so
        // doubling the mean gives A back. An unchanged tone yields 0.5, which is 0 dB against
        // kAmplitude.
        const double level = 2.0 * std::sqrt (sine * sine + cosine * cosine) / (to - from);
        // The small addend keeps the logarithm finite for pure silence, which comes out at -240
        // dB.
        const double decibels = 20.0 * std::log10 (level / kAmplitude + 1e-12);
        if (c.expectedDecibels == 0.0)
            EXPECT_NEAR (decibels, 0.0, 0.5);
        else
            EXPECT_LT (decibels, c.expectedDecibels);
    }
}

TEST_F (SampleLoaderTest, DamagedOrForeignFilesLeaveTheSlotEmptyAndStillReport)
{
    const juce::File good = files.write ("good.wav", false, 16, 44100.0, 1, 100);
    const juce::File gone = files.folder.getChildFile ("gone.wav");
    struct Case
    {
        const char* name;
        std::vector<uint8_t> data;
    };
    // A valid file, from which the truncated case keeps 30 bytes and so ends inside the format
    // chunk.
    const std::vector<uint8_t> whole = wavBytes (1, 44100, 16, 400, 400);
    const char text[] = "this is not audio at all, only text that claims to be";
    const Case cases[] = {
        { "bogus.wav", std::vector<uint8_t> (text, text + sizeof text) },
        { "lying.wav", wavBytes (2, 44100, 16, 0x7ffffff0u, 400) },     // claims 512 MB, holds 400 bytes
        { "nochannels.wav", wavBytes (0, 44100, 16, 400, 400) },
        { "manychannels.wav", wavBytes (9000, 44100, 16, 36000, 36000) },
        { "norate.wav", wavBytes (1, 0, 16, 400, 400) },
        { "truncated.wav", std::vector<uint8_t> (whole.begin(), whole.begin() + 30) },
        { "audio.txt", wavBytes (1, 44100, 16, 400, 400) },             // an extension neither format takes
    };
    CountingListener listener;
    // Fill every place first, so a refusal shows as an emptied slot.
    for (int k = 0; k < 9; ++k)
        loader->requestLoad (open (good), nullptr, 1, k % 6, k / 6, 0);
    // The filling loads pass no listener, so the count checked below belongs to the bad requests
    // alone.
    ASSERT_TRUE (waitIdle (*loader));

    // Place k is slot k % 6, k / 6. The seven files, the missing one and the null stream make nine
    // requests, which matches the nine places filled above.
    int k = 0;
    for (const auto& c : cases)
    {
        const juce::File f = files.bytes (c.name, c.data);
        loader->requestLoad (open (f), &listener, 1, k % 6, k / 6, 0);
        ++k;
    }
    loader->requestLoad (open (gone), &listener, 1, k % 6, k / 6, 0);
    ++k;
    loader->requestLoad (nullptr, &listener, 1, k % 6, k / 6, 0);
    ++k;
    ASSERT_TRUE (waitIdle (*loader));
    // A refused request still reports once; code that waits for the reports would otherwise never
    // finish.
    EXPECT_EQ (listener.loaded.load(), k);
    for (int j = 0; j < k; ++j)
        EXPECT_EQ (loader->sampleAt (1, j % 6, j / 6, 0), nullptr) << j;
}

/** An AIFF file: COMM with the given sample size, then an SSND chunk that
    claims `claimedData` bytes and holds `dataBytes`. */
std::vector<uint8_t> aiffBytes (uint16_t channels, uint32_t frames, uint16_t bits, uint32_t claimedData, uint32_t dataBytes)
{
    std::vector<uint8_t> b;
    // AIFF stores the highest byte first, the reverse of wavBytes above.
    auto u32 = [&] (uint32_t v) { for (int i = 3; i >= 0; --i) b.push_back (static_cast<uint8_t> (v >> (8 * i))); };
    auto u16 = [&] (uint16_t v) { b.push_back (static_cast<uint8_t> (v >> 8)); b.push_back (static_cast<uint8_t> (v)); };
    auto tag = [&] (const char* t) { b.insert (b.end(), t, t + 4); };
    tag ("FORM");
    // The outer size adds 4 bytes for the form type, 26 for COMM with its header and 16 for the
    // SSND header with its offset and block size. It counts the audio actually present, whatever
    // SSND claims.
    u32 (4 + 26 + 16 + dataBytes);
    tag ("AIFF");
    tag ("COMM");
    u32 (18);
    u16 (channels);
    u32 (frames);
    u16 (bits);
    // AIFF stores the sample rate as an 80-bit extended float, so it takes ten bytes and not a
    // plain integer.
    const uint8_t rate44100[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    b.insert (b.end(), rate44100, rate44100 + 10);
    tag ("SSND");
    // This length also covers the offset and block size that follow, 8 bytes in all. An honest
    // length for 32 bytes of audio is therefore 40, which the INST case passes as 32 + 8.
    u32 (claimedData);
    u32 (0);
    u32 (0);
    b.resize (b.size() + dataBytes, 0x11);
    return b;
}

TEST_F (SampleLoaderTest, ImpossibleSampleSizesAndChunkLengthsAreRefusedWithoutReading)
{
    // A negative sample size once made the AIFF reader loop for ever on
    // this thread (and the host hang at close).
    // A metadata chunk that claims 4 GB after a whole file's audio: the
    // reader would allocate what it claims.
    auto withChunk = [] (std::vector<uint8_t> file, const char* tag, bool bigEndian)
    {
        // Appends a chunk whose length field says nearly 4 GB while just 64 bytes follow. The flag
        // picks the byte order of the container, big for AIFF and little for WAV.
        file.insert (file.end(), tag, tag + 4);
        const uint32_t claimed = 0xfffffff0u;
        for (int i = 0; i < 4; ++i)
            file.push_back (static_cast<uint8_t> (claimed >> (8 * (bigEndian ? 3 - i : i))));
        file.resize (file.size() + 64, 0);
        // The outer size takes the chunk in.
        const auto outer = static_cast<uint32_t> (file.size() - 8);
        // Without the new outer size, the form would end before the added chunk, and a reader
        // could stop without ever meeting it.
        for (int i = 0; i < 4; ++i)
            file[static_cast<size_t> (4 + i)] = static_cast<uint8_t> (outer >> (8 * (bigEndian ? 3 - i : i)));
        return file;
    };
    // The first three entries are whole files spoiled only by the added chunk. The others have
    // sample sizes that are refused: 0xfff0 reads as -16 in a signed 16-bit field, and 0 and 12
    // bits are tried as well.
    const struct
    {
        const char* name;
        std::vector<uint8_t> data;
    } cases[] = {
        { "instrument.aiff", withChunk (aiffBytes (1, 16, 16, 32 + 8, 32), "INST", true) },
        { "sampler.wav", withChunk (wavBytes (1, 44100, 16, 400, 400), "smpl", false) },
        { "broadcast.wav", withChunk (wavBytes (1, 44100, 16, 400, 400), "bext", false) },
        { "negative.aiff", aiffBytes (1, 4, 0xfff0, 0x40000000u, 64) },
        { "zero.aiff", aiffBytes (1, 4, 0, 0x40000000u, 64) },
        { "odd.aiff", aiffBytes (1, 4, 12, 64, 64) },
        { "odd.wav", wavBytes (1, 44100, 12, 400, 400) },
        { "huge.wav", wavBytes (1, 44100, 0xfff0, 400, 400) },
    };
    CountingListener listener;
    int k = 0;
    for (const auto& c : cases)
    {
        loader->requestLoad (open (files.bytes (c.name, c.data)), &listener, 2, k % 6, k / 6, 0);
        ++k;
    }
    ASSERT_TRUE (waitIdle (*loader)) << "the loader thread is stuck in a file";
    EXPECT_EQ (listener.loaded.load(), k);
    for (int j = 0; j < k; ++j)
        EXPECT_EQ (loader->sampleAt (2, j % 6, j / 6, 0), nullptr) << cases[j].name;
}

TEST_F (SampleLoaderTest, ASampleIsHeldAtTheEngineFormatAndRefusedPastItsCap)
{
    // 8 bits at 1 kHz grow 176 times at 44.1 kHz in floats.
    const uint32_t small = 2000;
    // One byte of this file becomes 44.1 frames of four bytes, or 176.4 bytes. A file of
    // kMaxSampleBytes / 176 bytes is thus already slightly past the cap once converted, and the
    // extra 4096 put it clearly beyond. The file on disk is far smaller than the cap, so only the
    // converted size can be the reason for the refusal.
    const auto cap = static_cast<uint32_t> (QMXSampleLoader::kMaxSampleBytes / 176 + 4096);
    CountingListener listener;
    loader->requestLoad (open (files.bytes ("small.wav", wavBytes (1, 1000, 8, small, small))), &listener, 4, 0, 0, 0);
    loader->requestLoad (open (files.bytes ("large.wav", wavBytes (1, 1000, 8, cap, cap))), &listener, 4, 1, 0, 0);
    ASSERT_TRUE (waitIdle (*loader));
    EXPECT_EQ (listener.loaded.load(), 2);
    const SampleData* held = loader->sampleAt (4, 0, 0, 0);
    ASSERT_NE (held, nullptr);
    // 2000 frames at 1 kHz become about 88200 at 44.1 kHz, give or take the rounding at the end.
    EXPECT_NEAR (held->frames, small * 44.1, 2.0);
    // The refused file adds nothing to the total; a mono frame counts as four bytes.
    EXPECT_EQ (loader->heldSampleBytes(), static_cast<int64_t> (held->frames) * 4);
    EXPECT_EQ (loader->sampleAt (4, 1, 0, 0), nullptr) << "past the per-file cap at the engine format";
}

TEST_F (SampleLoaderTest, SamplesPastTheKitCapAreRefusedNamedAndReportedOnceWhileThoseWithinItLoad)
{
    // Mono 16-bit files of 10,000 frames at the engine rate hold 40,000
    // bytes each: a kit cap of 100,000 bytes takes two of four. The cap
    // counts what the slots hold now, so a replaced sample makes room.
    constexpr int64_t cap = 100000;
    // A loader of its own, with a small cap, beside the fixture's. It is started only after the
    // reporter is set, so no refusal can come before there is someone to tell.
    HeldLoader capped (&globals, cap);
    // Guards reports, which the reporter fills while the loader works and the test reads here.
    std::mutex mutex;
    juce::StringArray reports;
    capped.setRefusalReporter ([&] (const juce::String& message) {
        std::lock_guard<std::mutex> lock (mutex);
        reports.add (message);
    });
    capped.start();
    std::vector<juce::File> kit;
    for (int k = 0; k < 4; ++k)
        kit.push_back (files.write ("kit" + juce::String (k) + ".wav", false, 16, 44100.0, 1, 10000));
    // Queued while the first is held, so the thread works through all four at once.
    CountingListener listener;
    capped.holdNext();
    capped.requestLoad (open (kit[0]), &listener, 5, 0, 0, 0);
    ASSERT_TRUE (capped.waitUntilHeld());
    for (int k = 1; k < 4; ++k)
        capped.requestLoad (open (kit[static_cast<size_t> (k)]), &listener, 5, k, 0, 0);
    capped.release();
    ASSERT_TRUE (waitIdle (capped));
    EXPECT_EQ (listener.loaded.load(), 4);
    EXPECT_NE (capped.sampleAt (5, 0, 0, 0), nullptr);
    EXPECT_NE (capped.sampleAt (5, 1, 0, 0), nullptr);
    EXPECT_EQ (capped.sampleAt (5, 2, 0, 0), nullptr);
    EXPECT_EQ (capped.sampleAt (5, 3, 0, 0), nullptr);
    EXPECT_EQ (capped.heldSampleBytes(), 80000);

    const auto& refused = capped.refusedPastCaps();
    ASSERT_EQ (refused.size(), 2);
    EXPECT_TRUE (refused[0].startsWith (kit[2].getFullPathName() + ": ")) << refused[0];
    EXPECT_TRUE (refused[1].startsWith (kit[3].getFullPathName() + ": ")) << refused[1];
    EXPECT_TRUE (refused[0].contains ("together would take more than " + juce::File::descriptionOfSizeInBytes (cap)))
        << refused[0];
    {
        std::lock_guard<std::mutex> lock (mutex);
        ASSERT_EQ (reports.size(), 1) << "one report for the queue worked through";
        EXPECT_TRUE (reports[0].contains (kit[2].getFullPathName()) && reports[0].contains (kit[3].getFullPathName()))
            << reports[0];
    }

    // The slot gives up its 40,000 bytes as the new sample takes 40,000, so the total stays at
    // 80,000. Counted on top of the old sample, it would come to 120,000 and be refused.
    capped.requestLoad (open (kit[2]), &listener, 5, 0, 0, 0);
    ASSERT_TRUE (waitIdle (capped));
    EXPECT_EQ (capped.loadedPath (5, 0, 0, 0), kit[2].getFullPathName());
    // The list of refusals is not cleared by a later load that succeeds, even of a file it names.
    EXPECT_EQ (capped.refusedPastCaps().size(), 2);
    std::lock_guard<std::mutex> lock (mutex);
    EXPECT_EQ (reports.size(), 1) << "nothing new was refused";
}

TEST_F (SampleLoaderTest, TheQueueHolds3455RequestsAndRefusesTheNext)
{
    const juce::File f = files.write ("one.wav", false, 16, 44100.0, 1, 10);
    CountingListener first, rest;
    loader->holdNext();
    loader->requestLoad (open (f), &first, 7, 0, 0, 0);
    // The held request has left the queue by now, so the counting below starts from an empty one.
    // Without this wait, the totals would depend on when the thread took it.
    ASSERT_TRUE (loader->waitUntilHeld());
    EXPECT_EQ (loader->getLoadingTrack(), 7);

    int count = 0;
    // Null streams fill the queue without opening thousands of files, and each still counts as a
    // request and reports once.
    for (int i = 0; i < 3455; ++i)
        count = loader->requestLoad (nullptr, &rest, 2, 0, 0, 0);
    EXPECT_EQ (count, 3455);
    // A full queue leaves the count as it is and drops the request. It is not reported either: the
    // listener ends at 3455 and the slot stays empty.
    EXPECT_EQ (loader->requestLoad (open (f), &rest, 2, 1, 0, 0), 3455);
    EXPECT_EQ (loader->pendingCount(), 3455);
    loader->release();
    ASSERT_TRUE (waitIdle (*loader));
    EXPECT_EQ (rest.loaded.load(), 3455);
    EXPECT_EQ (loader->sampleAt (2, 1, 0, 0), nullptr);
    EXPECT_EQ (loader->getLoadingTrack(), 255);
}

// The engine silences the loading track's voices: between loads, woken
// with nothing queued, the loader names no track, or the last track it
// loaded goes silent for a block now and then, at moments that depend on
// the threads' timing.
TEST_F (SampleLoaderTest, WokenWithNothingQueuedTheLoaderNamesNoTrackAsLoading)
{
    const juce::File f = files.write ("w.wav", false, 16, 44100.0, 1, 10);
    loader->requestLoad (open (f), nullptr, 7, 0, 0, 0);
    ASSERT_TRUE (waitIdle (*loader));
    std::atomic<bool> done { false };
    std::atomic<int> named { SampleServer::kNotLoading };
    // A wrong track would show for a very short time, so a second thread reads the value without
    // pause while this one does the waking. It starts after the real load is over, and so cannot
    // pick up that load's track.
    std::thread watcher ([&] {
        while (! done.load())
            if (const int t = loader->getLoadingTrack(); t != SampleServer::kNotLoading)
                named.store (t);
    });
    for (int wake = 0; wake < 1000 && named.load() == SampleServer::kNotLoading; ++wake)
    {
        // Wakes the thread although the queue is empty. Pausing after each wake lets it run and go
        // back to sleep before the next.
        loader->notify();
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }
    done.store (true);
    watcher.join();
    EXPECT_EQ (named.load(), SampleServer::kNotLoading) << "track " << named.load() << " named while nothing loads";
}

TEST_F (SampleLoaderTest, CancelDropsTheQueuedRequestsAndKeepsTheOneLoading)
{
    const juce::File f = files.write ("c.wav", false, 16, 44100.0, 1, 10);
    loader->cancelPendingLoads();       // nothing queued: sets nothing
    CountingListener loading, queued;
    loader->holdNext();
    loader->requestLoad (open (f), &loading, 4, 0, 0, 0);
    // The cancel must find one request in progress and the ten others still queued, so the
    // queueing starts only once the first is known to be held.
    ASSERT_TRUE (loader->waitUntilHeld());
    for (int i = 0; i < 10; ++i)
        loader->requestLoad (open (f), &queued, 4, 1, i % 6, 0);
    loader->cancelPendingLoads();
    loader->release();
    ASSERT_TRUE (waitIdle (*loader));

    EXPECT_NE (loader->sampleAt (4, 0, 0, 0), nullptr);     // the one loading keeps its data
    EXPECT_EQ (loading.loaded.load(), 10);                  // one call per dropped request, none for itself
    // The cancel itself is told once, and to the listener of the load in progress. The dropped
    // requests' own listener hears nothing at all.
    EXPECT_EQ (loading.cancelled.load(), 1);
    EXPECT_EQ (queued.loaded.load(), 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (loader->sampleAt (4, 1, i, 0), nullptr);

    // The cancel is over: the next request loads.
    loader->requestLoad (open (f), &queued, 4, 2, 0, 0);
    ASSERT_TRUE (waitIdle (*loader));
    EXPECT_EQ (queued.loaded.load(), 1);
    EXPECT_NE (loader->sampleAt (4, 2, 0, 0), nullptr);
}

TEST_F (SampleLoaderTest, StopWaitsForTheThreadToEndWhateverItTakes)
{
    const juce::File f = files.write ("s.wav", false, 16, 44100.0, 1, 10);
    loader->holdNext();
    loader->requestLoad (open (f), nullptr, 0, 0, 0, 0);
    for (int i = 0; i < 5; ++i)
        loader->requestLoad (open (f), nullptr, 0, 1, i, 0);    // left queued: freed with the loader
    // If stop came before the load had begun, the thread could end without entering it, and there
    // would be nothing to wait for.
    ASSERT_TRUE (loader->waitUntilHeld());

    std::thread releaser ([this] {
        std::this_thread::sleep_for (std::chrono::milliseconds (600));
        loader->release();
    });
    const auto start = Clock::now();
    loader->stop();
    const auto waited = Clock::now() - start;
    releaser.join();
    // The releaser's 600 ms may begin slightly before the clock is read, so the bound leaves 50 ms
    // of slack.
    EXPECT_GE (waited, std::chrono::milliseconds (550));   // longer than any time-out would have allowed
    EXPECT_FALSE (loader->isThreadRunning());
    // Destroys the loader with five requests still queued. Its destructor calls release and stop
    // again, so both must accept a thread that has already ended.
    loader.reset();
}

TEST_F (SampleLoaderTest, ReloadingWhileAVoicePlaysNeverFreesTheBufferInUse)
{
    const juce::File a = files.write ("a.wav", false, 16, 44100.0, 2, 4000);
    const juce::File b = files.write ("b.wav", false, 24, 44100.0, 2, 3000);
    SampleServer server;
    server.setLoadQueue (loader.get());
    EngineStateStorage<40> region;
    setEngineStateFloat (region.state(), 8, 1.0f);
    setEngineStateFloat (region.state(), 7, 1.0f);
    setEngineStateFloat (region.state(), 9, 0.5f);
    // This load goes through the server, which passes it to the queue set above; the reloads below
    // call the loader directly for the same slot.
    ASSERT_TRUE (server.assignSample (5, 0, 0, 0, open (a), &region.state(), nullptr));
    ASSERT_TRUE (waitIdle (*loader));

    SamplePlayer player;
    player.track = 5;
    player.framesNeeded = 128.0f;
    const int i = server.registerPlayer (&player);
    server.selectSampleLayer (i, 3, 100, 0, 0);

    // The engine: a block is one fetch, then the counter the loader waits on.
    std::atomic<bool> running { true };
    std::atomic<int> played { 0 };
    std::thread engine ([&] {
        while (running.load())
        {
            // Triggers the voice in one block of twenty, so it keeps starting again while the
            // sample under it is being replaced.
            player.trigger = (globals.blockCounter.load() % 20) == 0 ? 1 : 0;
            if (! server.fetchSampleFrames (i, 44100.0f))
                played.fetch_add (1);
            // The counter goes up after the fetch, never before. A step then means that the block
            // has finished with its buffer; counting first would let the loader free memory the
            // fetch is still reading.
            globals.blockCounter.fetch_add (1);
        }
    });
    // Requests are pushed by the engine thread only; here the engine pauses
    // for it, as the command interpreter runs between blocks.
    for (int r = 0; r < 20; ++r)
    {
        // Even rounds load b and odd rounds a, so the twentieth leaves a with its 4000 frames,
        // which the last check expects.
        loader->requestLoad (open (r % 2 == 0 ? b : a), nullptr, 5, 0, 0, 0);
        std::this_thread::sleep_for (std::chrono::milliseconds (15));
    }
    ASSERT_TRUE (waitIdle (*loader));
    // Later polls free what is left once the engine has moved past it; on a
    // loaded machine that can take a while, so wait for it with a bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    // The engine has to keep running during this wait: replaced buffers are freed only as its
    // counter moves on, so stopping it first could leave some behind.
    while (loader->retiredCount() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    running.store (false);
    engine.join();
    // Shows that the voice really fetched audio during the reloads; without that, the test would
    // pass while proving nothing.
    EXPECT_GT (played.load(), 0);
    EXPECT_EQ (loader->retiredCount(), 0);
    ASSERT_NE (loader->sampleAt (5, 0, 0, 0), nullptr);
    EXPECT_EQ (loader->sampleAt (5, 0, 0, 0)->frames, 4000);
}

} // namespace
