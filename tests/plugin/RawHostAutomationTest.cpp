// Host parameters through the built plug-in as a DAW drives them: host
// automation set from another thread while the host renders reaches the
// engine in the next block and reads back through effGetParameter; a change
// the plug-in makes itself comes back to the host as audioMasterAutomate,
// and the host's own changes do not.

#include "RawVstHost.h"

#include "support/RawHostPeak.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 64;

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
