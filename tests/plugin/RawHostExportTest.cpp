// Audio export through the built plug-in, started as the library browser
// starts it (the test build's 'QMXe' call) while a raw host keeps calling
// processReplacing: the file holds the pattern's frames, equals what the
// command-line host records of the same pattern, replaces an old file only
// when complete, and a stop writes nothing (an earlier file stays, the user
// is told); the host's blocks stay silent meanwhile and play again
// afterwards.

#include "RawVstHost.h"

#include "support/HostToolRun.h"
#include "support/RawHostPeak.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 256;
/** 16 steps at 4 a beat and 120 BPM: two seconds. */
constexpr int kPatternFrames = 88200;
/** What the export renders, unheard, before each pattern. */
constexpr int kPreRollFrames = 96000;

constexpr int code (const char (&name)[5])
{
    return (name[0] << 24) | (name[1] << 16) | (name[2] << 8) | name[3];
}
constexpr int kExport = code ("QMXe");
constexpr int kExportRunning = code ("QMXE");
constexpr int kRead = code ("QMXg");
constexpr int kSet = code ("QMXs");
constexpr int kHold = code ("QMXh");
constexpr int kDialogsAsked = code ("QMXa");
constexpr int kLastDialog = code ("QMXA");

constexpr int kExportState = 3245;
constexpr int kSwitchInstantly = 2408;
constexpr int kWavExportSize = 2445;
constexpr int kBank = 2555;
constexpr int kPattern = 2556;
constexpr int kTransport = 2569;

/** A 16-bit stereo PCM WAV read by hand: every chunk length is checked
    against the file, so a half-written file fails. */
struct Wav
{
    bool valid = false;
    int channels = 0;
    int rate = 0;
    int bits = 0;
    std::vector<int16_t> samples;
    size_t frames() const { return channels > 0 ? samples.size() / static_cast<size_t> (channels) : 0; }
};

uint32_t le32 (const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t> (p[3]) << 24); }
uint16_t le16 (const uint8_t* p) { return static_cast<uint16_t> (p[0] | (p[1] << 8)); }

Wav readWav (const juce::File& file)
{
    Wav wav;
    juce::MemoryBlock block;
    if (! file.loadFileAsData (block) || block.getSize() < 12)
        return wav;
    const auto* d = static_cast<const uint8_t*> (block.getData());
    const size_t size = block.getSize();
    if (std::memcmp (d, "RIFF", 4) != 0 || std::memcmp (d + 8, "WAVE", 4) != 0 || le32 (d + 4) + 8 != size)
        return wav;
    bool haveFormat = false;
    for (size_t at = 12; at + 8 <= size;)
    {
        const uint32_t length = le32 (d + at + 4);
        if (length > size - at - 8)
            return wav;
        const uint8_t* body = d + at + 8;
        if (std::memcmp (d + at, "fmt ", 4) == 0 && length >= 16)
        {
            if (le16 (body) != 1 || le16 (body + 12) != le16 (body + 2) * 2)
                return wav;
            wav.channels = le16 (body + 2);
            wav.rate = static_cast<int> (le32 (body + 4));
            wav.bits = le16 (body + 14);
            haveFormat = true;
        }
        else if (std::memcmp (d + at, "data", 4) == 0)
        {
            if (! haveFormat || wav.bits != 16 || length % (2u * static_cast<uint32_t> (wav.channels)) != 0)
                return wav;
            wav.samples.resize (length / 2);
            for (size_t i = 0; i < wav.samples.size(); ++i)
                wav.samples[i] = static_cast<int16_t> (le16 (body + 2 * i));
            wav.valid = true;
        }
        at += 8 + length + (length & 1);
    }
    return wav;
}

float peakOf (const Wav& wav)
{
    int peak = 0;
    for (auto s : wav.samples)
        peak = std::max (peak, std::abs (static_cast<int> (s)));
    return static_cast<float> (peak) / 32768.0f;
}

/** First frames of sound after at least 4,096 silent ones: the trigs. */
std::vector<size_t> hits (const Wav& wav)
{
    std::vector<size_t> found;
    size_t quiet = 4096;
    for (size_t f = 0; f < wav.frames(); ++f)
    {
        if (wav.samples[2 * f] != 0 || wav.samples[2 * f + 1] != 0)
        {
            if (quiet >= 4096)
                found.push_back (f);
            quiet = 0;
        }
        else
        {
            ++quiet;
        }
    }
    return found;
}

/** The plug-in with the steps project (trigs on steps 0, 4, 8, 12 of bank
    0's pattern 0) and the host's transport stopped. */
class RawHostExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        library = rawvst::Library::load (QMX_VST_PATH, error);
        ASSERT_NE (library, nullptr) << error;
        ::setenv ("QMX_TEST_PROJECT", "steps", 1);
        rawvst::Transport stopped;
        stopped.playing = false;
        instance = rawvst::Instance::open (library, kRate, kBlock, stopped, error);
        ::unsetenv ("QMX_TEST_PROJECT");
        ASSERT_NE (instance, nullptr) << error;
        instance->process (kBlock);
    }

    float read (int id) { return static_cast<float> (instance->vendorSpecific (kRead, id, nullptr, 0.0f)) / 1000.0f; }
    void set (int id, float value) { ASSERT_EQ (instance->vendorSpecific (kSet, id, nullptr, value), 1); }
    bool running() { return instance->vendorSpecific (kExportRunning, 0, nullptr, 0.0f) == 2; }

    /** `held`: the exporter waits after its first progress until
        waitWhileHostRenders has seen it render (or a stop ends it), so a
        fast machine cannot finish it before the test looks. */
    void start (const juce::File& file, int bank, int pattern, bool held = false)
    {
        hold (held);
        const std::string path = file.getFullPathName().toStdString();
        const VstIntPtr value = (static_cast<VstIntPtr> (bank) << 8) | (pattern < 0 ? 255 : pattern);
        ASSERT_EQ (instance->vendorSpecific (kExport, value, const_cast<char*> (path.c_str()), 0.0f), 1);
    }

    void hold (bool held)
    {
        ASSERT_EQ (instance->vendorSpecific (kHold, held ? 1 : 0, nullptr, 0.0f), 1);
        holding = held;
    }

    void TearDown() override
    {
        if (instance != nullptr)
            hold (false);
    }

    /** Between its first progress and its outcome the exporter holds the
        engine. */
    bool rendering()
    {
        const float state = read (kExportState);
        return running() && state > 0.0f && state < 1.0f;
    }

    /** Keeps the host rendering until the export ends; a host block that
        runs while the exporter holds the engine must be silent. */
    void waitWhileHostRenders (const std::function<void()>& duringExport = {})
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (120);
        int heldOff = 0;
        while (running())
        {
            ASSERT_LT (std::chrono::steady_clock::now(), until) << "the export did not end";
            const bool before = rendering();
            instance->process (kBlock);
            if (before && rendering())
            {
                ++heldOff;
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < kBlock; ++i)
                        ASSERT_EQ (instance->output (c)[i], 0.0f) << "the host hears nothing while an export renders";
            }
            if (duringExport)
                duringExport();
            if (holding && heldOff > 0)
                hold (false);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
        heldOffBlocks += heldOff;
    }

    float hostPeak (double seconds) { return loudestMainOutput (*instance, seconds, kRate, kBlock); }

    int dialogsAsked() { return static_cast<int> (instance->vendorSpecific (kDialogsAsked, 0, nullptr, 0.0f)); }
    juce::String lastDialog()
    {
        char text[2048] = {};
        instance->vendorSpecific (kLastDialog, sizeof (text), text, 0.0f);
        return juce::String::fromUTF8 (text);
    }
    /** Alerts are asked for on the message thread, after the call that
        caused them has returned. */
    bool waitForDialogAfter (int asked)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (dialogsAsked() <= asked)
        {
            if (std::chrono::steady_clock::now() > until)
                return false;
            instance->process (kBlock);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return true;
    }

    TempSettings temp;
    bool holding = false;
    /** Host blocks seen while an export rendered. */
    int heldOffBlocks = 0;
    std::shared_ptr<rawvst::Library> library;
    std::unique_ptr<rawvst::Instance> instance;
};
} // namespace

TEST_F (RawHostExport, OnePatternEqualsTheCommandLineHostsRecordingOfIt)
{
    const auto exported = temp.root().getChildFile ("pattern.wav");
    start (exported, 0, 0);
    waitWhileHostRenders();
    EXPECT_EQ (read (kExportState), 1.0f);

    const auto wav = readWav (exported);
    ASSERT_TRUE (wav.valid);
    EXPECT_EQ (wav.channels, 2);
    EXPECT_EQ (wav.rate, 44100);
    EXPECT_EQ (wav.bits, 16);
    ASSERT_EQ (wav.frames(), static_cast<size_t> (kPatternFrames));
    EXPECT_GT (peakOf (wav), 0.01f) << "the pattern's trigs are in the file";

    // The same pattern recorded by the command-line host, playing from the
    // top after as long a settling time as the export gives it (a freshly
    // loaded kit's levels are still rising for its first trig).
    const auto recorded = temp.root().getChildFile ("qmxhost.wav");
    ::setenv ("QMX_TEST_PROJECT", "steps", 1);
    const auto failure = runHostTool ({ QMX_VST_PATH, "--render", recorded.getFullPathName(), "--seconds", "2", "--rate",
                                        "44100", "--block", juce::String (kBlock), "--tempo", "120", "--play", "--position",
                                        "0", "--bits", "16", "--preroll", juce::String (kPreRollFrames / kRate) });
    ::unsetenv ("QMX_TEST_PROJECT");
    ASSERT_TRUE (failure.isEmpty()) << failure;
    const auto reference = readWav (recorded);
    ASSERT_TRUE (reference.valid);
    ASSERT_EQ (reference.frames(), wav.frames());

    // Sample for sample the same trigs; a later trig may sound one engine
    // block (32 frames) earlier in the export, which runs the sequencer on
    // its own clock where the host follows its play head.
    const auto exportHits = hits (wav);
    const auto hostHits = hits (reference);
    ASSERT_EQ (exportHits.size(), 4u);
    // The host's transport goes on into the next loop: its first trig may
    // sound in the recording's last engine blocks.
    ASSERT_GE (hostHits.size(), exportHits.size());
    ASSERT_LE (hostHits.size(), exportHits.size() + 1);
    const bool loopTrig = hostHits.size() > exportHits.size();
    if (loopTrig)
    {
        EXPECT_GE (hostHits.back() + 64, reference.frames()) << "only the next loop's first trig";
    }
    EXPECT_EQ (exportHits[0], hostHits[0]) << "both start the pattern in the same block";
    for (size_t k = 0; k < exportHits.size(); ++k)
    {
        SCOPED_TRACE (testing::Message() << "trig " << k);
        const int early = static_cast<int> (hostHits[k]) - static_cast<int> (exportHits[k]);
        EXPECT_TRUE (early == 0 || early == 32) << early;
        // From this trig (the first: from the top) to the next.
        const size_t begin = k == 0 ? 0 : exportHits[k];
        const size_t end = k + 1 < exportHits.size() ? exportHits[k + 1]
                         : loopTrig                   ? hostHits.back() - static_cast<size_t> (early)
                                                      : wav.frames();
        size_t differing = 0;
        for (size_t f = begin; f < end && f + static_cast<size_t> (early) < reference.frames(); ++f)
            for (size_t c = 0; c < 2; ++c)
                differing += wav.samples[2 * f + c] != reference.samples[2 * (f + static_cast<size_t> (early)) + c];
        EXPECT_EQ (differing, 0u);
    }
}

TEST_F (RawHostExport, TheFileHoldsEachPatternsFrames)
{
    struct Case
    {
        const char* name;
        int pattern;
        float twoPatternLengths;
        size_t frames;
    };
    const Case cases[] = {
        { "one pattern", 0, 0.0f, kPatternFrames },
        { "with the tail of \"Two Patterns Length\"", 0, 1.0f, 2 * kPatternFrames },
        // Bank 0 holds trigs in pattern 0 only: the 15 empty ones are left out.
        { "a whole bank", -1, 0.0f, kPatternFrames },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        set (kWavExportSize, c.twoPatternLengths);
        const auto file = temp.root().getChildFile (juce::String ("export-") + juce::String (c.pattern) + "-"
                                                    + juce::String (c.twoPatternLengths) + ".wav");
        start (file, 0, c.pattern);
        waitWhileHostRenders();
        EXPECT_EQ (read (kExportState), 1.0f);
        const auto wav = readWav (file);
        ASSERT_TRUE (wav.valid);
        EXPECT_EQ (wav.frames(), c.frames);
    }
}

TEST_F (RawHostExport, ProgressRisesInStepsOfMoreThanTwoHundredths)
{
    // Every value the exporter publishes, as a view polling it would see it.
    std::vector<float> seen;
    start (temp.root().getChildFile ("progress.wav"), 0, 0);
    while (running())
    {
        const float state = read (kExportState);
        if (seen.empty() || seen.back() != state)
            seen.push_back (state);
    }
    const float last = read (kExportState);
    if (seen.back() != last)
        seen.push_back (last);
    ASSERT_GE (seen.size(), 3u);
    EXPECT_EQ (seen.back(), 1.0f);
    for (size_t i = 1; i + 1 < seen.size(); ++i)
    {
        SCOPED_TRACE (testing::Message() << seen[i - 1] << " then " << seen[i]);
        EXPECT_GT (seen[i], seen[i - 1]) << "one pattern's progress only rises";
        EXPECT_LT (seen[i], 1.0f);
        // The main pass starts at one half, whatever the settling pass reached.
        if (seen[i] != 0.5f)
        {
            EXPECT_GE (seen[i] - seen[i - 1], 0.0195f) << "no value is published less than 0.02 above the last";
        }
    }
}

TEST_F (RawHostExport, AnExistingFileIsReplacedOnlyOnceTheNewOneIsComplete)
{
    const auto file = temp.root().getChildFile ("old.wav");
    const juce::String old ("an earlier export");
    ASSERT_TRUE (file.replaceWithText (old));
    bool checked = false;
    start (file, 0, -1, true);
    waitWhileHostRenders ([&] {
        // Read while the exporter is held after a progress it published:
        // its outcome, the new file's rename among it, cannot come yet.
        if (! holding || ! rendering())
            return;
        EXPECT_EQ (file.loadFileAsString(), old) << "the old file stays whole while the new one is written";
        checked = true;
    });
    EXPECT_TRUE (checked);
    const auto wav = readWav (file);
    ASSERT_TRUE (wav.valid);
    EXPECT_EQ (wav.frames(), static_cast<size_t> (kPatternFrames));
    // Nothing is left beside it, hidden or not.
    EXPECT_EQ (temp.root().findChildFiles (juce::File::findFiles, false, "*").size(), 1);
}

TEST_F (RawHostExport, AStopMidwayKeepsTheEarlierFileLeavesNoPartOneTellsTheUserAndTheTransportPlaysAgain)
{
    // The sequencer plays, as the editor's play button starts it.
    set (kTransport, 1.0f);
    ASSERT_GT (hostPeak (1.1), 1.0e-2f);

    const auto file = temp.root().getChildFile ("stopped.wav");
    const juce::String earlier ("an earlier export");
    ASSERT_TRUE (file.replaceWithText (earlier));
    const auto askedBefore = dialogsAsked();
    start (file, 0, -1);
    // Stop it in its first main pass, as the hub does (bank -1).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (running() && read (kExportState) < 0.6f)
    {
        ASSERT_LT (std::chrono::steady_clock::now(), until);
        instance->process (kBlock);
    }
    ASSERT_TRUE (running()) << "the bank export is still rendering when it is stopped";
    start (file, -1, 0);
    EXPECT_FALSE (running()) << "stopping waits until the exporter has ended";
    EXPECT_EQ (read (kExportState), -1.0f);

    EXPECT_EQ (file.loadFileAsString(), earlier) << "the part written never replaces the earlier file";
    EXPECT_EQ (temp.root().findChildFiles (juce::File::findFiles, false, "*").size(), 1) << "nothing else is left";
    EXPECT_TRUE (waitForDialogAfter (askedBefore)) << "the user hears that nothing was written";
    EXPECT_TRUE (lastDialog().contains ("stopped")) << lastDialog();
    EXPECT_TRUE (lastDialog().contains (file.getFullPathName())) << lastDialog();

    EXPECT_EQ (read (kTransport), 1.0f);
    EXPECT_GT (hostPeak (1.1), 1.0e-2f) << "the host's blocks render again and the pattern plays";
}

TEST_F (RawHostExport, AStateTheHostRestoresMidwayEndsTheExportFirstAndWritesNothing)
{
    const auto chunk = instance->getChunk();
    ASSERT_FALSE (chunk.empty());
    const auto file = temp.root().getChildFile ("interrupted.wav");
    start (file, 0, -1, true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (running() && read (kExportState) <= 0.0f)
        ASSERT_LT (std::chrono::steady_clock::now(), until);
    ASSERT_TRUE (running());
    instance->setChunk (chunk.data(), chunk.size());
    EXPECT_FALSE (running());
    EXPECT_EQ (read (kExportState), -1.0f);
    EXPECT_FALSE (file.exists()) << "a cut-short file is no export";
    EXPECT_EQ (temp.root().findChildFiles (juce::File::findFiles, false, "*").size(), 0);
}

TEST_F (RawHostExport, ThePatternTheSwitchAndThePlayingTransportAreRestored)
{
    set (kTransport, 1.0f);
    const float switchBefore = read (kSwitchInstantly);
    ASSERT_EQ (read (kBank), 0.0f);
    ASSERT_EQ (read (kPattern), 0.0f);

    // An empty pattern of another bank, started before the host renders the
    // block that would take the play button in: the exporter takes it.
    const auto file = temp.root().getChildFile ("other.wav");
    start (file, 1, 3, true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (running() && read (kExportState) <= 0.0f)
        ASSERT_LT (std::chrono::steady_clock::now(), until);
    waitWhileHostRenders();
    EXPECT_GT (heldOffBlocks, 0) << "the host rendered while the export ran";
    EXPECT_EQ (read (kExportState), 1.0f);
    const auto wav = readWav (file);
    ASSERT_TRUE (wav.valid);
    EXPECT_LT (peakOf (wav), 1.0e-3f) << "bank 1's pattern 3 holds no trigs";

    EXPECT_EQ (read (kSwitchInstantly), switchBefore);
    EXPECT_EQ (read (kBank), 0.0f);
    EXPECT_EQ (read (kPattern), 0.0f);
    EXPECT_EQ (read (kTransport), 1.0f);
    EXPECT_GT (hostPeak (1.1), 1.0e-2f) << "the sequencer plays the pattern it was on";
}

TEST_F (RawHostExport, AnUncreatableTargetEndsTheExportAsFailed)
{
    const auto file = temp.root().getChildFile ("no such folder").getChildFile ("x.wav");
    start (file, 0, 0);
    waitWhileHostRenders();
    EXPECT_EQ (read (kExportState), -1.0f);
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (read (kTransport), 0.0f);
}
