// What the host sets is what plays, through the built .so as a strict host
// drives it: a restored chunk sounds as its parameters read, writing back a
// reported value changes nothing, stored mutes survive, and setParameter
// keeps every value in the unit range.

#include "support/RawHostSession.h"
#include "support/TempSettings.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 256;
constexpr int kHostParameters = 767;
/** The steps project plays track 1 (pad 1): its mute and solo. */
constexpr int kStepsTrackMute = 7;
constexpr int kStepsTrackSolo = 23;
constexpr int kFirstMute = 7;
constexpr int kFirstSolo = 23;
constexpr int kSlicerBypass = 110;
constexpr int kMasterVolume = 0;
constexpr int kMasterFilterBypass = 6;
constexpr int kMasterFilterCutoff = 3;
constexpr int kStepsTrackVolume = 39;
constexpr int kStepsTrackCutoff = 191;

using test_support::peakOf;

std::shared_ptr<rawvst::Library> library() { return test_support::rawHostLibrary(); }

std::unique_ptr<rawvst::Instance> open (const std::shared_ptr<rawvst::Library>& lib, const char* project)
{
    return test_support::openRawHost (lib, project, kRate, kBlock);
}

std::vector<float> render (rawvst::Instance& instance, int frames)
{
    return test_support::renderMainPair (instance, frames, kBlock);
}

/** An instance whose host transport stands until `renderSettled` starts it. */
std::unique_ptr<rawvst::Instance> openStopped (const std::shared_ptr<rawvst::Library>& lib, const char* project)
{
    rawvst::Transport stopped;
    stopped.playing = false;
    return test_support::openRawHost (lib, project, kRate, kBlock, stopped);
}

/** Half a second with the transport stopped, so the glides a value change
    starts have ended before the song plays, then `frames` of the song. */
std::vector<float> renderSettled (rawvst::Instance& instance, int frames)
{
    render (instance, static_cast<int> (kRate / 2));
    instance.setPlaying (true);
    return render (instance, frames);
}

/** The largest difference of two renders, in dB under the first's peak. */
double differenceDb (const std::vector<float>& reference, const std::vector<float>& other)
{
    if (reference.size() != other.size())
        return 0.0;
    double worst = 0.0;
    for (size_t i = 0; i < reference.size(); ++i)
        worst = std::max (worst, std::abs (static_cast<double> (reference[i]) - static_cast<double> (other[i])));
    const double top = peakOf (reference);
    if (worst == 0.0)
        return -400.0;
    return top > 0.0 ? 20.0 * std::log10 (worst / top) : 0.0;
}

/** Random values for every host parameter, with the steps track audible:
    no mute, no solo (a solo elsewhere would silence it), its volume, its
    low-pass and the master volume in their upper range and the master
    filter bypassed. The master filter stays on its noise-free types so the
    renders can be compared. */
std::vector<float> randomValues (unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    std::vector<float> values (kHostParameters);
    for (auto& v : values)
        v = unit (random);
    for (int t = 0; t < 16; ++t)
    {
        values[static_cast<size_t> (kFirstMute + t)] = 0.0f;
        values[static_cast<size_t> (kFirstSolo + t)] = 0.0f;
    }
    values[5] = std::min (values[5], 2.0f / 7.0f);
    values[kMasterVolume] = 0.7f + 0.3f * values[kMasterVolume];
    values[kMasterFilterBypass] = 1.0f;
    values[kStepsTrackVolume] = 0.6f + 0.4f * values[kStepsTrackVolume];
    values[kStepsTrackCutoff] = 0.6f + 0.4f * values[kStepsTrackCutoff];
    return values;
}

void setAll (rawvst::Instance& instance, const std::vector<float>& values)
{
    for (int id = 0; id < kHostParameters; ++id)
        instance.setParameter (id, values[static_cast<size_t> (id)]);
}
} // namespace

TEST (RawHostBoundary, ARestoredChunkSoundsAsItsParametersReadAndWritingThemBackChangesNothing)
{
    TempSettings temp;
    auto lib = library();
    ASSERT_NE (lib, nullptr);
    const int frames = static_cast<int> (kRate * 2.2);

    for (unsigned seed : { 11u, 56u })
    {
        const auto values = randomValues (seed);
        auto original = open (lib, "stored-steps");
        ASSERT_NE (original, nullptr);
        setAll (*original, values);
        // Saved at once, what the host just set is in the chunk: the same
        // chunk as once the message thread had time to take it.
        const auto chunk = original->getChunk();
        ASSERT_FALSE (chunk.empty());
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        EXPECT_EQ (original->getChunk(), chunk) << "seed " << seed << ": the chunk saved at once";

        // The same project and values set by the host. A set value glides
        // to where it was set and a restored one starts there, so both are
        // compared once settled.
        auto set = openStopped (lib, "stored-steps");
        setAll (*set, values);
        const auto expected = renderSettled (*set, frames);
        ASSERT_GT (peakOf (expected), 0.001) << "seed " << seed << ": the steps project sounds";

        auto settled = openStopped (lib, nullptr);
        settled->setChunk (chunk.data(), chunk.size());
        EXPECT_EQ (settled->getChunk(), chunk) << "seed " << seed;
        for (int id = 0; id < kHostParameters; ++id)
            ASSERT_EQ (settled->getParameter (id), original->getParameter (id)) << "seed " << seed << " id " << id;
        EXPECT_LT (differenceDb (expected, renderSettled (*settled, frames)), -80.0)
            << "seed " << seed << ": the restore plays as it reads";

        // Writing back every value the instance reports changes nothing,
        // from the first block on.
        auto restored = open (lib, nullptr);
        restored->setChunk (chunk.data(), chunk.size());
        const auto played = render (*restored, frames);
        auto written = open (lib, nullptr);
        written->setChunk (chunk.data(), chunk.size());
        for (int id = 0; id < kHostParameters; ++id)
            written->setParameter (id, written->getParameter (id));
        const auto rewritten = render (*written, frames);
        EXPECT_LT (differenceDb (played, rewritten), -80.0) << "seed " << seed << ": writing back what it reads";
    }
}

TEST (RawHostBoundary, StoredMuteSoloAndSlicerBypassSurviveARestore)
{
    TempSettings temp;
    auto lib = library();
    ASSERT_NE (lib, nullptr);
    struct Case
    {
        const char* what;
        int id;
        float value;
    };
    const Case cases[] = {
        { "the steps track muted", kStepsTrackMute, 1.0f },
        { "another track soloed", kStepsTrackSolo + 3, 1.0f },
        { "the steps track soloed", kStepsTrackSolo, 1.0f },
        { "slicer bypass off", kSlicerBypass, 0.0f },
    };
    const int frames = static_cast<int> (kRate * 1.2);
    for (const auto& c : cases)
    {
        auto original = open (lib, "stored-steps");
        ASSERT_NE (original, nullptr);
        original->setParameter (c.id, c.value);
        const auto chunk = original->getChunk();

        auto set = open (lib, "stored-steps");
        set->setParameter (c.id, c.value);
        const auto expected = render (*set, frames);

        auto restored = open (lib, nullptr);
        restored->setChunk (chunk.data(), chunk.size());
        EXPECT_EQ (restored->getParameter (c.id), c.value) << c.what;
        EXPECT_EQ (restored->getChunk(), chunk) << c.what;
        EXPECT_LT (differenceDb (expected, render (*restored, frames)), -80.0) << c.what;
    }
}

namespace
{
constexpr int vendorCode (const char (&name)[5])
{
    return (name[0] << 24) | (name[1] << 16) | (name[2] << 8) | name[3];
}
/** Test builds: 'QMXs' sets a value as the editor does, 'QMXg' reads one
    (times 1000). */
constexpr int kSetAsEditor = vendorCode ("QMXs");
constexpr int kReadValue = vendorCode ("QMXg");
constexpr int kPadMode = 2546;

int padModeOf (rawvst::Instance& instance)
{
    return static_cast<int> (instance.vendorSpecific (kReadValue, kPadMode, nullptr, 0.0f) / 1000);
}
} // namespace

TEST (RawHostBoundary, TheStoredPadModeSurvivesARestore)
{
    TempSettings temp;
    auto lib = library();
    ASSERT_NE (lib, nullptr);
    // Select, solo, mute, and play again.
    for (int mode : { 1, 2, 3, 0 })
    {
        auto original = open (lib, "stored-steps");
        ASSERT_NE (original, nullptr);
        ASSERT_EQ (original->vendorSpecific (kSetAsEditor, kPadMode, nullptr, static_cast<float> (mode)), 1);
        ASSERT_EQ (padModeOf (*original), mode);
        const auto chunk = original->getChunk();

        // Into an instance left in another mode.
        auto restored = open (lib, nullptr);
        ASSERT_NE (restored, nullptr);
        restored->vendorSpecific (kSetAsEditor, kPadMode, nullptr, mode == 1 ? 2.0f : 1.0f);
        restored->setChunk (chunk.data(), chunk.size());
        render (*restored, kBlock);
        EXPECT_EQ (padModeOf (*restored), mode) << "mode " << mode;
        EXPECT_EQ (restored->getChunk(), chunk) << "mode " << mode;
    }
}

TEST (RawHostBoundary, SetParameterKeepsValuesInTheUnitRangeAndIgnoresNonFiniteOnes)
{
    TempSettings temp;
    auto lib = library();
    ASSERT_NE (lib, nullptr);
    auto instance = open (lib, "stored-steps");
    ASSERT_NE (instance, nullptr);
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float sent;
        float expected; // negative: the value before is kept
    };
    const Case cases[] = { { nan, -1.0f },     { inf, -1.0f }, { -inf, -1.0f },    { -1.0f, 0.0f },
                           { 2.0f, 1.0f },     { FLT_MAX, 1.0f }, { -FLT_MAX, 0.0f }, { 0.25f, 0.25f } };
    // Tempo, the master volume, a mute, an instrument volume and pan, an effect parameter.
    for (int id : { 1, 0, 7, 39, 57, 700 })
        for (const auto& c : cases)
        {
            instance->setParameter (id, 0.5f);
            instance->setParameter (id, c.sent);
            const float read = instance->getParameter (id);
            EXPECT_EQ (read, c.expected < 0.0f ? 0.5f : c.expected) << "id " << id << " sent " << c.sent;
            const auto text = instance->parameterText (id);
            EXPECT_EQ (text.find ("nan"), std::string::npos) << "id " << id << ": " << text;
            EXPECT_EQ (text.find ("inf"), std::string::npos) << "id " << id << ": " << text;
        }

    // Whatever a host sent, the saved chunk restores in range.
    for (int id = 0; id < kHostParameters; ++id)
        instance->setParameter (id, id % 3 == 0 ? nan : (id % 3 == 1 ? 7.0f : -3.0f));
    const auto chunk = instance->getChunk();
    auto restored = open (lib, nullptr);
    restored->setChunk (chunk.data(), chunk.size());
    for (int id = 0; id < kHostParameters; ++id)
    {
        const float v = restored->getParameter (id);
        EXPECT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << "id " << id << " reads " << v;
    }
}

namespace
{
constexpr uint8_t kPadOneNote = 60;

/** The steps project with the host's transport stopped (nothing plays
    unless the host plays it), at blocks of up to `maxBlock`. */
std::unique_ptr<rawvst::Instance> openStopped (const std::shared_ptr<rawvst::Library>& lib)
{
    rawvst::Transport stopped;
    stopped.playing = false;
    return test_support::openRawHost (lib, "stored-steps", kRate, kBlock, stopped);
}

/** Where each hit starts: the frames after 0.1 s of silence where the left
    channel first leaves it. */
std::string onsetText (const std::vector<float>& samples)
{
    std::string text;
    int quiet = 4410;
    for (size_t i = 0; i < samples.size() / 2; ++i)
    {
        if (samples[2 * i] != 0.0f)
        {
            if (quiet >= 4410)
                text += std::to_string (i) + " ";
            quiet = 0;
        }
        else
        {
            ++quiet;
        }
    }
    return text;
}

/** The first frame of the left channel above `threshold`, or -1. */
int firstSound (const std::vector<float>& samples, float threshold)
{
    for (size_t i = 0; i < samples.size() / 2; ++i)
        if (std::abs (samples[2 * i]) > threshold)
            return static_cast<int> (i);
    return -1;
}
} // namespace

TEST (RawHostBoundary, ANoteBehindABurstOfTwoThousandHostEventsStillPlays)
{
    TempSettings temp;
    auto lib = library();
    ASSERT_NE (lib, nullptr);
    auto played = [&] (int burst) {
        auto instance = openStopped (lib);
        if (instance == nullptr)
            return -1;
        // The burst and the note all in the first engine block: far more
        // than the engine's command ring takes in one.
        for (int i = 0; i < burst; ++i)
            EXPECT_TRUE (instance->queueMidi (0, 0xA0, static_cast<uint8_t> (i % 128), static_cast<uint8_t> (i % 100)));
        EXPECT_TRUE (instance->queueMidi (0, 0x90, kPadOneNote, 120));
        return firstSound (render (*instance, 8192), 0.001f);
    };
    const int alone = played (0);
    ASSERT_GE (alone, 0) << "pad 1 plays the steps track";
    const int behind = played (1999);
    ASSERT_GE (behind, 0) << "the note behind the burst was lost";
    // The ring takes the rest over the next engine blocks.
    EXPECT_LE (behind - alone, 8 * 32);
}

namespace
{
/** Where a host note struck at absolute frame `frame` was first heard. */
struct Onset
{
    int frame = 0;
    int heard = -1;
    bool quietBefore = true;
};

/** A short mono tone that starts at full level on its first frame. */
void writeToneWav (const juce::File& file)
{
    ASSERT_TRUE (test_support::writeMonoWav16 (file, 4000, [] (int i) {
        return 12000.0 * std::cos (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 44100.0);
    }));
}

/** An instance with the host transport stopped: the steps project, or with
    `samplePath` a sample program on track 1 once its file has loaded. */
std::unique_ptr<rawvst::Instance> openForNotes (const std::shared_ptr<rawvst::Library>& lib, int maxBlock,
                                                const juce::File& samplePath)
{
    rawvst::Transport stopped;
    stopped.playing = false;
    if (samplePath == juce::File())
        return test_support::openRawHost (lib, "stored-steps", kRate, maxBlock, stopped);
    ::setenv ("QMX_TEST_SAMPLE", samplePath.getFullPathName().toRawUTF8(), 1);
    auto instance = test_support::openRawHost (lib, "sample", kRate, maxBlock, stopped);
    ::unsetenv ("QMX_TEST_SAMPLE");
    if (instance == nullptr)
        return instance;
    // 'QMXr' answers 2 while the plug-in's loader still reads the file.
    constexpr int kLoading = vendorCode ("QMXr");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    for (int quiet = 0; quiet < 3 && std::chrono::steady_clock::now() < deadline;)
    {
        for (int b = 0; b < 16; ++b)
            instance->process (std::min (maxBlock, 256));
        quiet = instance->vendorSpecific (kLoading, 0, nullptr, 0.0f) == 1 ? quiet + 1 : 0;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return instance;
}

/** Above the tails that decay towards zero, far under any hit's first frames. */
constexpr float kHeard = 1.0e-6f;

/** Pad 1's note struck at each of `frames` (absolute, from the render's
    start) and released 2000 frames later, played in blocks of `blockSize`. */
std::vector<Onset> hostNoteOnsets (rawvst::Instance& instance, int blockSize, const std::vector<int>& frames,
                                   int spacing)
{
    const int total = frames.back() + spacing;
    std::vector<bool> sounding;
    sounding.reserve (static_cast<size_t> (total));
    for (int done = 0; done < total;)
    {
        const int n = std::min (blockSize, total - done);
        for (int frame : frames)
        {
            if (frame >= done && frame < done + n)
                instance.queueMidi (frame - done, 0x90, kPadOneNote, 120);
            if (frame + 2000 >= done && frame + 2000 < done + n)
                instance.queueMidi (frame + 2000 - done, 0x80, kPadOneNote, 0);
            // All sound off well before each hit: every hit starts a voice
            // of its own (a retrigger of a voice that still holds its note
            // plays a block with its amplifiers closed first).
            if (frame - spacing / 2 >= done && frame - spacing / 2 < done + n)
                instance.queueMidi (frame - spacing / 2 - done, 0xB0, 120, 0);
        }
        instance.process (n);
        for (int i = 0; i < n; ++i)
            sounding.push_back (std::abs (instance.output (0)[i]) > kHeard || std::abs (instance.output (1)[i]) > kHeard);

        done += n;
    }
    std::vector<Onset> onsets;
    for (size_t k = 0; k < frames.size(); ++k)
    {
        Onset o;
        o.frame = frames[k];
        const int end = k + 1 < frames.size() ? frames[k + 1] : total;
        // The hit before has died away before this one is struck.
        for (int i = o.frame - 256; i < o.frame; ++i)
            o.quietBefore = o.quietBefore && ! sounding[static_cast<size_t> (i)];
        for (int i = o.frame - 256; i < end && o.heard < 0; ++i)
            if (sounding[static_cast<size_t> (i)])
                o.heard = i;
        onsets.push_back (o);
    }
    return onsets;
}
} // namespace

TEST (RawHostBoundary, AHostNoteStartsWithinTheEngineBlockThatHoldsItsFrame)
{
    TempSettings temp;
    auto lib = library();
    ASSERT_NE (lib, nullptr);
    const auto tone = temp.root().getChildFile ("tone.wav");
    writeToneWav (tone);
    constexpr int kEngineBlock = 32;
    struct Instrument
    {
        const char* what;
        juce::File sample;
    };
    // The analog oscillator reads its band-limited ring a block behind its
    // writes; a fresh voice's ring must still sound from the voice's start.
    const Instrument instruments[] = { { "a sample", tone }, { "the analog program", juce::File() } };
    // Hits a second apart, each at another place in its engine block and in
    // its host block: a block's first frame, its second, its middle and its
    // last, and frames the engine rendered ahead in the call before.
    const int spacing = static_cast<int> (kRate);
    std::vector<int> frames;
    for (int offset : { 0, 1, 16, 31, 32 + 5, 64 + 30, 96 + 17, 128 + 2, 4096 + 40 })
        frames.push_back (spacing * (1 + static_cast<int> (frames.size())) / kEngineBlock * kEngineBlock + offset);
    for (const auto& instrument : instruments)
    {
        int lowest = INT_MAX, highest = INT_MIN;
        for (int blockSize : { 1, 7, 32, 100, 256, 512, 4096 })
        {
            auto instance = openForNotes (lib, std::max (blockSize, kBlock), instrument.sample);
            ASSERT_NE (instance, nullptr);
            for (const auto& o : hostNoteOnsets (*instance, blockSize, frames, spacing))
            {
                SCOPED_TRACE (std::string (instrument.what) + ", " + std::to_string (blockSize)
                              + "-frame blocks, note at " + std::to_string (o.frame));
                ASSERT_TRUE (o.quietBefore) << "the hit before still sounds";
                ASSERT_GE (o.heard, 0) << "the note never sounded";
                const int latency = o.heard - o.frame;
                EXPECT_GE (latency, 0) << "heard before its frame";
                EXPECT_LT (latency, kEngineBlock) << "heard later than the engine block after its frame";
                lowest = std::min (lowest, latency);
                highest = std::max (highest, latency);
            }
        }
        EXPECT_LT (highest - lowest, kEngineBlock)
            << instrument.what << ": latency from " << lowest << " to " << highest << " frames";
    }
}

// What waits for a later engine block does not outlive a suspend or a
// prepare: a held note-on is dropped (it would start late, in whatever the
// host plays next), a held note-off still ends its note. Events wait in the
// bridge (after a call's last engine block start) or behind a burst the
// engine's command ring refused.
TEST (RawHostBoundary, ASuspendOrAPrepareDropsTheHeldNoteOnsAndStillAppliesTheHeldNoteOffs)
{
    TempSettings temp;
    auto lib = library();
    ASSERT_NE (lib, nullptr);
    // Every track plays an analog program that sounds on until its note is
    // released.
    auto openHeld = [&] { return openStopped (lib, "tracks"); };
    // Engine blocks start at frames 0, 32, 64 and 96 of a 100-frame call: an
    // event at 98 waits for the next call's first engine block.
    constexpr int kCall = 100;
    constexpr int kHeldFrame = 98;
    struct Host
    {
        const char* what;
        bool suspend;
        bool resume;
    };
    const Host hosts[] = { { "blocks without a break", false, false },
                           { "a suspend and a resume", true, true },
                           { "a second prepare (resume)", false, true } };
    struct Wait
    {
        const char* what;
        bool behindABurst;
    };
    const Wait waits[] = { { "held in the bridge", false }, { "behind a burst the ring refused", true } };
    auto playHeld = [] (rawvst::Instance& instance, const Wait& wait, uint8_t status, uint8_t velocity) {
        if (! wait.behindABurst)
        {
            instance.queueMidi (kHeldFrame, status, kPadOneNote, velocity);
            instance.process (kCall);
            return;
        }
        // Far more than the ring takes in the call's one engine block.
        for (int i = 0; i < 1999; ++i)
            instance.queueMidi (0, 0xA0, static_cast<uint8_t> (i % 128), static_cast<uint8_t> (i % 100));
        instance.queueMidi (0, status, kPadOneNote, velocity);
        instance.process (32);
    };
    auto between = [] (rawvst::Instance& instance, const Host& host) {
        if (host.suspend)
            instance.suspend();
        if (host.resume)
            instance.resume();
    };
    /** The tail's peak: frames 4096-8192 after the break. */
    auto tail = [] (const std::vector<float>& after) {
        return peakOf (std::vector<float> (after.begin() + 2 * 4096, after.end()));
    };
    double sustained = 0.0;
    {
        auto instance = openHeld();
        ASSERT_NE (instance, nullptr);
        instance->queueMidi (0, 0x90, kPadOneNote, 120);
        sustained = tail (render (*instance, 8192));
        ASSERT_GT (sustained, 0.01) << "a held note sounds on";
    }
    for (const auto& host : hosts)
        for (const auto& wait : waits)
        {
            SCOPED_TRACE (std::string (host.what) + ", " + wait.what);
            const bool broken = host.suspend || host.resume;
            {
                auto instance = openHeld();
                ASSERT_NE (instance, nullptr);
                playHeld (*instance, wait, 0x90, 120);
                between (*instance, host);
                const auto after = render (*instance, 8192);
                if (broken)
                    EXPECT_LT (peakOf (after), 1.0e-4) << "the held note-on was dropped";
                else
                    EXPECT_GT (tail (after), sustained * 0.5) << "the held note-on plays";
            }
            {
                auto instance = openHeld();
                ASSERT_NE (instance, nullptr);
                instance->queueMidi (0, 0x90, kPadOneNote, 120);
                render (*instance, 4096);
                playHeld (*instance, wait, 0x80, 0);
                between (*instance, host);
                EXPECT_LT (tail (render (*instance, 8192)), sustained * 0.05) << "the held note-off ended the note";
            }
        }
}

TEST (RawHostBoundary, HostAllNotesOffAndAllSoundOffSilenceTheEngine)
{
    TempSettings temp;
    auto lib = library();
    ASSERT_NE (lib, nullptr);
    // Pad 1 struck, then (or not) the controller 256 frames in; the level
    // of what follows, from 512 frames on.
    auto tail = [&] (int controller) {
        auto instance = openStopped (lib);
        if (instance == nullptr)
            return -1.0;
        instance->queueMidi (0, 0x90, kPadOneNote, 120);
        render (*instance, kBlock);
        if (controller >= 0)
            instance->queueMidi (0, 0xB0, static_cast<uint8_t> (controller), 0);
        render (*instance, kBlock);
        return peakOf (render (*instance, 4 * kBlock));
    };
    const double sounding = tail (-1);
    ASSERT_GT (sounding, 0.001) << "the note still sounds without the controller";
    for (int controller : { 123, 120 })
        EXPECT_LT (tail (controller), sounding * 0.1) << "controller " << controller;
    // Another controller leaves it sounding.
    EXPECT_GT (tail (7), sounding * 0.5);
}

TEST (RawHostBoundary, EveryHostBlockSizeRendersThePlayingSongLikeThirtyTwoFrameBlocks)
{
    TempSettings temp;
    auto lib = library();
    ASSERT_NE (lib, nullptr);
    const int frames = static_cast<int> (kRate * 2.5);
    auto play = [&] (int blockSize) {
        auto instance = test_support::openRawHost (lib, "stored-steps", kRate, 4096);
        return instance != nullptr ? test_support::renderMainPair (*instance, frames, blockSize) : std::vector<float> {};
    };
    const auto reference = play (32);
    ASSERT_GT (peakOf (reference), 0.01) << "the steps play";
    for (int blockSize : { 1, 7, 100, 512, 4096 })
    {
        const auto other = play (blockSize);
        ASSERT_EQ (other.size(), reference.size());
        size_t first = other.size();
        for (size_t i = 0; i < other.size() && first == other.size(); ++i)
            if (std::memcmp (&other[i], &reference[i], sizeof (float)) != 0)
                first = i;
        EXPECT_EQ (first, other.size()) << blockSize << "-frame blocks differ from frame " << first / 2
                                         << " (onsets " << onsetText (other) << " against " << onsetText (reference) << ")";
    }
}

TEST (RawHostBoundary, TheSameHostCallsRenderTheSameOutputWithTheMasterFiltersNoise)
{
    TempSettings temp;
    auto lib = library();
    ASSERT_NE (lib, nullptr);
    // Master filter types 3 and up modulate with noise.
    auto play = [&] {
        auto instance = open (lib, "stored-steps");
        if (instance == nullptr)
            return std::vector<float> {};
        instance->setParameter (5, 6.0f / 7.0f);
        return render (*instance, static_cast<int> (kRate * 1.5));
    };
    const auto first = play();
    ASSERT_GT (peakOf (first), 0.001);
    EXPECT_TRUE (play() == first);
}

// The master filter plays as its bypass parameter reads. The steps project
// of the test build puts the project's kit records in the engine as they
// are, without the host values a load applies after them: the kit's master
// filter record must already agree with the bypass the host reads. And
// after a restore, writing back the bypass value the host reads (or the
// cutoff, which a bypassed filter does not play) leaves the sound as it was.
TEST (RawHostBoundary, TheMasterFilterPlaysAsItsBypassReadsAndWritingItBackChangesNothing)
{
    TempSettings temp;
    auto lib = library();
    ASSERT_NE (lib, nullptr);
    const int frames = static_cast<int> (kRate * 2.0);
    std::vector<uint8_t> chunk;
    {
        auto stored = open (lib, "stored-steps");
        ASSERT_NE (stored, nullptr);
        chunk = stored->getChunk();
    }
    const struct
    {
        const char* how;
        std::function<std::unique_ptr<rawvst::Instance>()> start;
    } starts[] = {
        { "the kit records as they are", [&] { return open (lib, "steps"); } },
        { "a restored chunk", [&] {
              auto instance = open (lib, nullptr);
              if (instance != nullptr)
                  instance->setChunk (chunk.data(), chunk.size());
              return instance;
          } },
    };
    for (const auto& s : starts)
    {
        SCOPED_TRACE (s.how);
        auto played = s.start();
        ASSERT_NE (played, nullptr);
        ASSERT_EQ (played->getParameter (kMasterFilterBypass), 1.0f) << "a project starts with the filter bypassed";
        const auto asLoaded = render (*played, frames);
        ASSERT_GT (peakOf (asLoaded), 0.01) << "the steps project sounds";

        for (int id : { kMasterFilterBypass, kMasterFilterCutoff })
        {
            auto written = s.start();
            ASSERT_NE (written, nullptr);
            written->setParameter (id, written->getParameter (id));
            EXPECT_LT (differenceDb (asLoaded, render (*written, frames)), -80.0) << "parameter " << id;
        }
    }
}
