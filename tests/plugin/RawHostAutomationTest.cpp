// Host parameters through the built plug-in as a DAW drives them: host
// automation set from another thread while the host renders reaches the
// engine in the next block and reads back through effGetParameter; a change
// the plug-in makes itself comes back to the host as audioMasterAutomate,
// and the host's own changes do not. The hub's own sets (the editor's and
// the browser's) reach the host only through the engine, and only with the
// host flag; a refused one is taken back.

#include "RawVstHost.h"

#include "support/RawHostPeak.h"
#include "support/RawHostSession.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 64;
constexpr int kHostParameters = 767;

std::unique_ptr<rawvst::Instance> openWithParameterSignal()
{
    // Channel 1 carries the id the engine was last given, channel 2 its value.
    ::setenv ("QMX_TEST_SIGNAL", "parameter", 1);
    std::string error;
    auto library = rawvst::Library::load (QMX_VST_PATH, error);
    EXPECT_NE (library, nullptr) << error;
    auto instance = library != nullptr ? rawvst::Instance::open (library, kRate, kBlock, rawvst::Transport {}, error)
                                       : nullptr;
    ::unsetenv ("QMX_TEST_SIGNAL");
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

int appliedId (const rawvst::Instance& instance) { return static_cast<int> (instance.output (1)[kBlock - 1]); }
float appliedValue (const rawvst::Instance& instance) { return instance.output (2)[kBlock - 1]; }

/** The steps project (track 1 plays a trig a beat): an instance whose state the host can save. */
std::unique_ptr<rawvst::Instance> openSteps (const std::shared_ptr<rawvst::Library>& library)
{
    return test_support::openRawHost (library, "stored-steps", kRate, kBlock);
}

// The hub's flags in the test hook's value, above the parameter id.
constexpr uint32_t kSend = 1u << 16;
constexpr uint32_t kPostHook = 1u << 17;
constexpr uint32_t kStore = 1u << 18;
constexpr uint32_t kHost = 1u << 19;
constexpr uint32_t kKernelFlag = 1u << 20;
constexpr uint32_t kNotifyGui = 1u << 21;
constexpr uint32_t kTrackUndo = 1u << 22;

constexpr int fourCc (const char (&c)[5])
{
    return static_cast<int> ((uint32_t (uint8_t (c[0])) << 24) | (uint32_t (uint8_t (c[1])) << 16)
                             | (uint32_t (uint8_t (c[2])) << 8) | uint32_t (uint8_t (c[3])));
}

/** The test build's stand-in for the editor: the hub sets `id` on the
    message thread with `flags`; 1 when it took the value, 2 when it refused. */
VstIntPtr hubSet (rawvst::Instance& instance, int id, float value, uint32_t flags)
{
    return instance.vendorSpecific (fourCc ("QMXu"), static_cast<VstIntPtr> (static_cast<uint32_t> (id) | flags),
                                    nullptr, value);
}

/** Renders until `done` holds, or ten seconds have passed. */
template <typename Condition>
bool renderUntil (rawvst::Instance& instance, Condition done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! done() && std::chrono::steady_clock::now() < deadline)
    {
        instance.process (kBlock);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return done();
}

/** Renders until the host has had `calls` audioMasterAutomate calls in
    all: the engine's report reaches the host from the message thread. */
bool renderUntilAutomated (rawvst::Instance& instance, int calls)
{
    return renderUntil (instance, [&] { return instance.automateCalls() >= calls; });
}

/** The steps project in the raw host, one block rendered, for the hub's sets. */
class RawHostHub : public ::testing::Test
{
protected:
    void SetUp() override
    {
        library = test_support::rawHostLibrary();
        ASSERT_NE (library, nullptr);
        instance = openSteps (library);
        ASSERT_NE (instance, nullptr);
        instance->process (kBlock);
    }

    /** A fresh instance with the state `source` saves now. */
    std::unique_ptr<rawvst::Instance> restoreFrom (rawvst::Instance& source)
    {
        const auto chunk = source.getChunk();
        EXPECT_FALSE (chunk.empty());
        auto restored = test_support::openRawHost (library, nullptr, kRate, kBlock);
        if (restored != nullptr)
            restored->setChunk (chunk.data(), chunk.size());
        return restored;
    }

    TempSettings temp;
    std::shared_ptr<rawvst::Library> library;
    std::unique_ptr<rawvst::Instance> instance;
};
} // namespace

TEST (RawHostAutomation, HostAutomationReachesTheEngineInTheNextBlock)
{
    TempSettings temp;
    auto instance = openWithParameterSignal();
    ASSERT_NE (instance, nullptr);
    instance->process (kBlock);
    ASSERT_NE (appliedId (*instance), 40);

    // From the render thread between blocks, as a host plays its automation.
    instance->setParameter (40, 0.625f);
    EXPECT_EQ (instance->getParameter (40), 0.625f);
    instance->process (kBlock);
    EXPECT_EQ (appliedId (*instance), 40);
    EXPECT_EQ (appliedValue (*instance), 0.625f);

    // From an automation thread while the host renders.
    std::atomic<bool> done { false };
    std::thread automation ([&] {
        for (int i = 1; i <= 200; ++i)
            instance->setParameter (57, static_cast<float> (i) / 200.0f);
        done = true;
    });
    while (! done.load())
        instance->process (kBlock);
    automation.join();
    EXPECT_EQ (instance->getParameter (57), 1.0f);
    instance->process (kBlock);
    EXPECT_EQ (appliedId (*instance), 57);
    EXPECT_EQ (appliedValue (*instance), 1.0f);
    EXPECT_EQ (instance->automateCalls(), 0) << "the host's own changes are not echoed";
}

TEST (RawHostAutomation, AChangeThePluginMakesItselfIsSentAsAudioMasterAutomate)
{
    TempSettings temp;
    auto instance = openWithParameterSignal();
    ASSERT_NE (instance, nullptr);
    instance->process (kBlock);
    const int before = instance->automateCalls();

    // The test build's stand-in for the editor's knob: 'QMXs' sets a
    // parameter as the plug-in's own change.
    const auto code = static_cast<int> (('Q' << 24) | ('M' << 16) | ('X' << 8) | 's');
    ASSERT_EQ (instance->vendorSpecific (code, 73, nullptr, 0.375f), 1);
    EXPECT_EQ (instance->automateCalls(), before + 1);
    EXPECT_EQ (instance->lastAutomatedIndex(), 73);
    EXPECT_EQ (instance->lastAutomatedValue(), 0.375f);
    EXPECT_EQ (instance->getParameter (73), 0.375f);
    instance->process (kBlock);
    EXPECT_EQ (appliedId (*instance), 73);

    // Past the host's 767 parameters nothing is sent.
    ASSERT_EQ (instance->vendorSpecific (code, 900, nullptr, 1.0f), 1);
    EXPECT_EQ (instance->automateCalls(), before + 1);
}

TEST (RawHostAutomation, TheTransportParameterStartsAndStopsTheSequencer)
{
    TempSettings temp;
    std::string error;
    auto library = rawvst::Library::load (QMX_VST_PATH, error);
    ASSERT_NE (library, nullptr) << error;
    // A pattern of one trig a beat, with the host's transport stopped.
    ::setenv ("QMX_TEST_PROJECT", "steps", 1);
    rawvst::Transport stopped;
    stopped.playing = false;
    auto instance = rawvst::Instance::open (library, kRate, kBlock, stopped, error);
    ::unsetenv ("QMX_TEST_PROJECT");
    ASSERT_NE (instance, nullptr) << error;

    auto loudest = [&instance] (double seconds) { return loudestMainOutput (*instance, seconds, kRate, kBlock); };
    const auto code = static_cast<int> (('Q' << 24) | ('M' << 16) | ('X' << 8) | 's');
    constexpr int kTransport = 2569;

    EXPECT_LT (loudest (1.0), 1.0e-4f) << "nothing plays while the transport is stopped";

    // The editor's play button: the transport parameter set to 1.
    ASSERT_EQ (instance->vendorSpecific (code, kTransport, nullptr, 1.0f), 1);
    EXPECT_GT (loudest (1.1), 1.0e-2f) << "the pattern's trigs are heard";

    ASSERT_EQ (instance->vendorSpecific (code, kTransport, nullptr, 0.0f), 1);
    loudest (0.5);
    EXPECT_LT (loudest (1.0), 1.0e-4f) << "stopped again";
}

TEST_F (RawHostHub, AHubSetReachesTheHostThroughTheEngineOnlyWithTheHostFlag)
{

    // What the host reads for each value when it sets the value itself.
    auto reference = openSteps (library);
    ASSERT_NE (reference, nullptr);

    constexpr int kMarker = 191 + 15;
    constexpr int kPastTheHost = 900;
    struct Case
    {
        const char* what;
        int id;
        float value;
        uint32_t flags;
        bool hostTold;
    };
    const Case cases[] = {
        { "sent, stored, host flag", 191 + 2, 0.3f, kSend | kStore | kHost, true },
        { "sent with the host flag, stored from the engine's report", 191 + 4, 0.6f, kSend | kHost, true },
        { "sent and stored, no host flag", 39 + 5, 0.45f, kSend | kStore, false },
        { "every flag", 191 + 6, 0.8f, kSend | kPostHook | kStore | kHost | kKernelFlag | kNotifyGui | kTrackUndo, true },
        { "the other flags, no host flag", 39 + 8, 0.35f, kSend | kPostHook | kKernelFlag | kNotifyGui | kTrackUndo,
          false },
        { "stored only, the host flag unsent", 191 + 7, 0.55f, kStore | kHost, false },
        { "past the host's parameters", kPastTheHost, 0.5f, kSend | kStore | kHost, false },
    };
    float marker = 0.05f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const int calls = instance->automateCalls();
        const std::string textBefore = instance->parameterText (c.id);
        ASSERT_EQ (hubSet (*instance, c.id, c.value, c.flags), 1);
        if (c.hostTold)
        {
            ASSERT_TRUE (renderUntilAutomated (*instance, calls + 1));
            EXPECT_EQ (instance->lastAutomatedIndex(), c.id);
            EXPECT_EQ (instance->lastAutomatedValue(), c.value);
        }
        else
            instance->process (kBlock);
        if (c.id < kHostParameters)
        {
            // Stored at once, or from the engine's report of the value it took.
            ASSERT_TRUE (renderUntil (*instance, [&] { return instance->getParameter (c.id) == c.value; }));
            reference->setParameter (c.id, c.value);
            EXPECT_EQ (instance->parameterText (c.id), reference->parameterText (c.id));
            EXPECT_NE (instance->parameterText (c.id), textBefore);
        }

        // A set the host is told of behind it: it comes alone when the
        // case told the host nothing more.
        marker += 0.05f;
        ASSERT_EQ (hubSet (*instance, kMarker, marker, kSend | kStore | kHost), 1);
        ASSERT_TRUE (renderUntilAutomated (*instance, calls + (c.hostTold ? 2 : 1)));
        instance->process (kBlock);
        EXPECT_EQ (instance->automateCalls(), calls + (c.hostTold ? 2 : 1));
        EXPECT_EQ (instance->lastAutomatedIndex(), kMarker);
        EXPECT_EQ (instance->lastAutomatedValue(), marker);
    }

    // The saved state holds what the hub set.
    auto restored = restoreFrom (*instance);
    ASSERT_NE (restored, nullptr);
    for (const auto& c : cases)
        if (c.id < kHostParameters)
        {
            EXPECT_EQ (restored->getParameter (c.id), c.value) << c.what;
            EXPECT_EQ (restored->parameterText (c.id), instance->parameterText (c.id)) << c.what;
        }
}

TEST_F (RawHostHub, TheEngineHearsAHubSetOnlyWhenItIsSentAndAHostSetAlways)
{
    constexpr int kTrackVolume = 39;
    const float playing = instance->getParameter (kTrackVolume);
    ASSERT_GT (playing, 0.0f);
    // Past any glide a change starts, then a second of the pattern.
    auto loudness = [this] {
        loudestMainOutput (*instance, 0.3, kRate, kBlock);
        return loudestMainOutput (*instance, 1.0, kRate, kBlock);
    };
    ASSERT_GT (loudness(), 1.0e-2f) << "the steps track sounds";

    ASSERT_EQ (hubSet (*instance, kTrackVolume, 0.0f, kStore), 1);
    EXPECT_EQ (instance->getParameter (kTrackVolume), 0.0f);
    EXPECT_GT (loudness(), 1.0e-2f) << "kept by the hub, not sent: the engine plays on";

    ASSERT_EQ (hubSet (*instance, kTrackVolume, playing, kStore), 1);
    ASSERT_EQ (hubSet (*instance, kTrackVolume, 0.0f, kSend), 1);
    EXPECT_LT (loudness(), 1.0e-4f) << "sent: the engine took it";
    EXPECT_EQ (instance->getParameter (kTrackVolume), 0.0f) << "stored from the engine's report";

    instance->setParameter (kTrackVolume, playing);
    EXPECT_GT (loudness(), 1.0e-2f) << "the host's set reaches the engine";
    EXPECT_EQ (instance->getParameter (kTrackVolume), playing);
}

TEST_F (RawHostHub, ARefusedHubSetIsTakenBackAndNeitherTheEngineNorTheHostNorTheSavedStateHasIt)
{

    // Only the render reads ring 1: without one, the hub's sets fill it.
    constexpr int kCutoff = 191 + 3;
    float last = -1.0f, refused = -1.0f;
    std::string lastText;
    for (int i = 1; i < 4096 && refused < 0.0f; ++i)
    {
        const float value = static_cast<float> (i) / 4096.0f;
        const auto answer = hubSet (*instance, kCutoff, value, kSend | kStore | kHost);
        ASSERT_NE (answer, 0);
        if (answer == 2)
            refused = value;
        else
        {
            last = value;
            lastText = instance->parameterText (kCutoff);
        }
    }
    ASSERT_GE (refused, 0.0f) << "the ring never filled";
    ASSERT_GE (last, 0.0f);
    EXPECT_EQ (instance->getParameter (kCutoff), last) << "the refused value is taken back";
    EXPECT_EQ (instance->parameterText (kCutoff), lastText);

    // The engine tells the host of the values it took: it ends on the last
    // one taken, never the refused one.
    ASSERT_TRUE (renderUntil (*instance, [&] {
        return instance->lastAutomatedIndex() == kCutoff && instance->lastAutomatedValue() == last;
    }));
    for (int i = 0; i < 100; ++i)
        instance->process (kBlock);
    EXPECT_EQ (instance->lastAutomatedValue(), last);
    EXPECT_EQ (instance->getParameter (kCutoff), last);

    auto restored = restoreFrom (*instance);
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->getParameter (kCutoff), last);

    // With the ring read again the hub takes values once more.
    EXPECT_EQ (hubSet (*instance, kCutoff, refused, kSend | kStore | kHost), 1);
}
