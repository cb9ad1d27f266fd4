// Insert-effect values a host sets through the built plug-in stay through a
// kit push: every push sets each effect up again from its record and
// publishes the record's values as the host parameters, so a host value
// must be in the record by then. Read back, and heard.

#include "RawVstHost.h"

#include "support/RawHostSession.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 64;

constexpr int fourCc (const char (&c)[5])
{
    return static_cast<int> ((uint32_t (uint8_t (c[0])) << 24) | (uint32_t (uint8_t (c[1])) << 16)
                             | (uint32_t (uint8_t (c[2])) << 8) | uint32_t (uint8_t (c[3])));
}

/** Test builds: 'QMXt' makes an effect of a kind through the hub, 'QMXk'
    pushes the kit again, 'QMXL' says whether that push still runs. */
bool makeEffect (rawvst::Instance& instance, int track, int effect, int kind)
{
    return instance.vendorSpecific (fourCc ("QMXt"), static_cast<VstIntPtr> (track | (effect << 8)), nullptr,
                                    static_cast<float> (kind))
           == 1;
}

bool pushKit (rawvst::Instance& instance)
{
    if (instance.vendorSpecific (fourCc ("QMXk"), 0, nullptr, 0.0f) != 1)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (instance.vendorSpecific (fourCc ("QMXL"), 0, nullptr, 0.0f) != 1
           && std::chrono::steady_clock::now() < deadline)
    {
        instance.process (kBlock);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return instance.vendorSpecific (fourCc ("QMXL"), 0, nullptr, 0.0f) == 1;
}

int insertParameter (int track, int effect, int n) { return (effect == 0 ? 335 : 527) + 12 * (track - 1) + n; }

/** Loudness of the main pair over two seconds, after half a second for
    the change to settle: the steps project's track 1 strikes every beat. */
double loudness (rawvst::Instance& instance)
{
    test_support::renderMainPair (instance, static_cast<int> (kRate / 2), kBlock);
    const auto out = test_support::renderMainPair (instance, static_cast<int> (2 * kRate), kBlock);
    double sum = 0.0;
    for (float x : out)
        sum += static_cast<double> (x) * static_cast<double> (x);
    return std::sqrt (sum / static_cast<double> (out.size()));
}
} // namespace

// Values the host sets on insert effects of several tracks, then a kit push
// at once: each reads back as set (quantised as its parameter is, the EQ's
// switches too), and track 1's compressor gain plays as set.
TEST (RawHostInsertEffect, HostValuesStayThroughAKitPushAsReadBackAndAsHeard)
{
    TempSettings temp;
    auto library = test_support::rawHostLibrary();
    ASSERT_NE (library, nullptr);
    auto instance = test_support::openRawHost (library, "stored-steps", kRate, kBlock);
    ASSERT_NE (instance, nullptr);
    instance->process (kBlock);

    constexpr float kStep = 1.0f / 16256.0f;
    struct Case
    {
        const char* what;
        int track, effect, kind, n;
        float value, readBack;
    };
    const Case cases[] = {
        { "track 1 Comp gain", 1, 0, 63, 5, 0.9f, 14630 * kStep },
        { "track 1 EQ switch", 1, 1, 34, 2, 0.0f, 0.0f },
        { "track 3 Chorus", 3, 0, 24, 0, 0.7f, 11379 * kStep },
        { "track 3 Chorus dry/wet", 3, 0, 24, 11, 0.2f, 3251 * kStep },
        { "track 5 Delay time", 5, 1, 28, 3, 0.7f, 11379 * kStep },
        { "track 8 EQ switch", 8, 0, 34, 6, 0.0f, 0.0f },
        { "track 12 Dist", 12, 1, 32, 2, 0.35f, 5689 * kStep },
        { "track 16 Crush", 16, 0, 23, 0, 0.6f, 9.0f / 15.0f },
        { "track 16 Limiter bypass", 16, 1, 92, 10, 1.0f, 1.0f },
    };
    for (const auto& c : cases)
        ASSERT_TRUE (makeEffect (*instance, c.track, c.effect, c.kind)) << c.what;
    const double made = loudness (*instance);

    for (const auto& c : cases)
    {
        ASSERT_NE (instance->getParameter (insertParameter (c.track, c.effect, c.n)), c.value)
            << c.what << ": not the value the new effect has";
        instance->setParameter (insertParameter (c.track, c.effect, c.n), c.value);
    }
    instance->process (kBlock);
    ASSERT_TRUE (pushKit (*instance));
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (instance->getParameter (insertParameter (c.track, c.effect, c.n)), c.readBack) << c.what;
    const double pushed = loudness (*instance);

    // The gain set again after the push: certainly what the engine plays.
    instance->setParameter (insertParameter (1, 0, 5), cases[0].value);
    const double setAgain = loudness (*instance);
    EXPECT_GT (setAgain, 2.0 * made) << "the gain is heard";
    EXPECT_NEAR (pushed, setAgain, 0.05 * setAgain) << "the push kept it";
}
