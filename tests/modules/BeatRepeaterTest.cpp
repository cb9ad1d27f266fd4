#include "modules/effects/BeatRepeater.h"
#include "tests/modules/EffectUnitRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using test::EffectUnitRig;

namespace
{
constexpr int kBlock = kSignalBlockSamples;
/** Flags that select bank 0 and set no event flag. */
constexpr int kBankZero = 64;

/** A repeater whose transport runs (or stands) at the rig's tempo; each
    block publishes the sequencer's straight position first. */
struct Repeater : EffectUnitRig
{
    /** 105 BPM at 44.1 kHz: a bar of 3,150 whole blocks. */
    explicit Repeater (float rate = 44100.0f, float tempo = 105.0f) : EffectUnitRig (ModuleType::BeatRepeater, rate)
    {
        globals->setTempo (tempo);
        release();
    }

    long barSamples() const
    {
        return static_cast<long> (globals->sampleRate * 60.0f / globals->tempo * 4.0f);
    }

    void engage (int pad, int flags)
    {
        set (BeatRepeaterId::Pad, pad);
        set (BeatRepeaterId::Flags, flags);
        set (BeatRepeaterId::Release, 0);
    }

    void release() { set (BeatRepeaterId::Release, 1); }

    /** `blocks` blocks from sample `start`, the position moving unless the
        transport stands. */
    Run play (int blocks, const std::function<float (long, int)>& signal, long start, bool moving = true)
    {
        Run all;
        for (int b = 0; b < blocks; ++b)
        {
            const long n = start + static_cast<long> (b) * kBlock;
            const double beats = static_cast<double> (n) * static_cast<double> (globals->tempo) / 60.0
                               / static_cast<double> (globals->sampleRate);
            *globals->straightPositionField() = moving ? static_cast<float> (beats) : 0.0f;
            const Run one = run (1, signal, n);
            for (int s = 0; s < 2; ++s)
                all.side[s].insert (all.side[s].end(), one.side[s].begin(), one.side[s].end());
        }
        return all;
    }
};

/** A signal that is different in every bar: its amplitude is the bar's
    number, silent from bar `silentFrom` on. */
std::function<float (long, int)> barTone (long bar, long silentFrom)
{
    return [=] (long n, int s) {
        const long which = n / bar;
        if (which >= silentFrom)
            return 0.0f;
        return 0.1f * static_cast<float> (which + 1) * std::sin (0.05f * static_cast<float> (n % bar) + static_cast<float> (s));
    };
}
}

TEST (BeatRepeater, PositionInBarIsFmodByFourBitForBit)
{
    const auto sameBits = [] (double a, double b) {
        return std::memcmp (&a, &b, sizeof a) == 0 || (std::isnan (a) && std::isnan (b));
    };
    // Song positions and their neighbours, exact multiples of 4 (whose zero
    // keeps the sign), tiny, huge and non-finite values, then bit patterns
    // across the exponents.
    std::vector<double> values { 0.0, -0.0, 4.0, -4.0, 8.0, -8.0, 3.999999999999999, 4.000000000000001, 1e-300, -1e-310,
                                 0.25, 123456.789, -0.5, 1e17, -3e19, 9007199254740993.0, 1e308,
                                 std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN() };
    uint64_t bits = 0x123456789abcdefull;
    for (int i = 0; i < 200000; ++i)
    {
        bits = bits * 6364136223846793005ull + 1442695040888963407ull;
        // Exponents from about 2^-40 to 2^70, either sign.
        const uint64_t pattern = (bits & 0x800fffffffffffffull) | ((0x3d7ull + (bits >> 12) % 110) << 52);
        double x;
        std::memcpy (&x, &pattern, sizeof x);
        values.push_back (x);
    }
    for (const double x : values)
        ASSERT_TRUE (sameBits (beatRepeaterPositionInBar (x), std::fmod (x, 4.0)))
            << x << ": " << beatRepeaterPositionInBar (x) << " against " << std::fmod (x, 4.0);
}

TEST (BeatRepeater, StoppedTransportPassesTheInputAndCapturesNothing)
{
    Repeater r;
    r.engage (0, kBankZero);
    const auto signal = EffectUnitRig::sine (300.0, 0.5);
    const auto out = r.play (400, signal, 0, false);
    for (size_t i = 0; i < out.side[0].size(); ++i)
        ASSERT_EQ (out.side[0][i], signal (static_cast<long> (i), 0)) << i;
    EXPECT_EQ (beatRepeaterRun (*r.record).filled[0], 0);
    EXPECT_EQ (beatRepeaterRun (*r.record).filled[1], 0);
}

TEST (BeatRepeater, BankZeroPadZeroRepeatsThePreviousBar)
{
    Repeater r;
    const long bar = r.barSamples();
    ASSERT_EQ (bar % kBlock, 0);
    const int barBlocks = static_cast<int> (bar / kBlock);
    const auto signal = barTone (bar, 2);
    r.play (2 * barBlocks, signal, 0);                       // bars 0 and 1 captured
    r.engage (0, kBankZero);
    const auto out = r.play (barBlocks, signal, 2 * bar);    // bar 2: silent input
    for (long k = 600; k < bar - 600; ++k)
        ASSERT_NEAR (out.side[0][static_cast<size_t> (k)], signal (bar + k, 0), 1e-6f) << k;
}

TEST (BeatRepeater, BankFourQuantisesTheLiveInputByTheLastBarsPeak)
{
    Repeater r;
    const long bar = r.barSamples();
    const int barBlocks = static_cast<int> (bar / kBlock);
    const auto signal = EffectUnitRig::sine (200.0, 0.5);
    r.play (2 * barBlocks, signal, 0);
    r.engage (0, 32);                                        // bank 4, pad 0: 4 levels
    const auto out = r.play (barBlocks, signal, 2 * bar);
    const float peak = beatRepeaterRun (*r.record).peak[1 - beatRepeaterRun (*r.record).current];
    ASSERT_NEAR (peak, 0.5f, 1e-3f);
    int matching = 0, counted = 0;
    for (long k = 1000; k < bar - 1000; ++k, ++counted)
    {
        const float x = signal (2 * bar + k, 0);
        const float model = std::trunc (x * 4.0f / peak) * peak * 0.8f / 4.0f;
        matching += std::abs (out.side[0][static_cast<size_t> (k)] - model) < 1e-6f ? 1 : 0;
    }
    EXPECT_GT (matching, counted * 95 / 100);
}

TEST (BeatRepeater, ReleaseFadesBackToTheInputInAbout500Samples)
{
    for (const float rate : { 44100.0f, 96000.0f })
    {
        SCOPED_TRACE (rate);
        Repeater r (rate);
        const long bar = r.barSamples();
        const int barBlocks = static_cast<int> (bar / kBlock);
        const auto signal = barTone (bar, 100);
        r.play (2 * barBlocks, signal, 0);
        r.engage (0, kBankZero);
        r.play (barBlocks / 2, signal, 2 * bar);
        r.release();
        const long from = 2 * bar + (barBlocks / 2) * kBlock;
        const auto out = r.play (100, signal, from);
        const long fade = static_cast<long> (rate * 500.0f / 44100.0f);
        EXPECT_NE (out.side[0][static_cast<size_t> (fade / 2)], signal (from + fade / 2, 0));
        for (long k = fade; k < 100 * kBlock; ++k)
            ASSERT_EQ (out.side[0][static_cast<size_t> (k)], signal (from + k, 0)) << k;
        EXPECT_EQ (beatRepeaterRun (*r.record).idle, 1);
    }
}

/** At 192 kHz and 40 BPM a bar is twice the capture: every pad and flag
    plays inside the buffers (the sanitizer builds check the reads). */
TEST (BeatRepeater, LowTempoAtHighRatesStaysInsideTheCapture)
{
    Repeater r (192000.0f, 20.0f);
    const auto signal = EffectUnitRig::sine (100.0, 0.5, 192000.0);
    long n = 0;
    r.play (20000, signal, n);
    n += 20000 * kBlock;
    for (const int flags : { kBankZero, 1, 2, 3, 16, 17, 4, 12, 32 })
        for (const int pad : { 0, 3, 5 })
        {
            SCOPED_TRACE (testing::Message() << "pad " << pad << " flags " << flags);
            r.engage (pad, flags);
            const auto out = r.play (3000, signal, n);
            n += 3000 * kBlock;
            ASSERT_TRUE (std::isfinite (EffectUnitRig::peak (out.side[0], 0, out.side[0].size())));
            ASSERT_LE (EffectUnitRig::peak (out.side[1], 0, out.side[1].size()), 4.0f);
        }
    EXPECT_LE (beatRepeaterRun (*r.record).filled[0], kRepeatCaptureSamples);
}

TEST (BeatRepeater, ABadInputIsNeverCapturedNorReplayed)
{
    Repeater r;
    const long bar = r.barSamples();
    const int barBlocks = static_cast<int> (bar / kBlock);
    const auto spoilt = [bar] (long n, int s) {
        if (n > bar && n % 97 == 0)
            return std::numeric_limits<float>::quiet_NaN();
        return s == 0 ? 0.3f : -0.3f;
    };
    r.play (2 * barBlocks, spoilt, 0);
    r.engage (0, kBankZero);
    const auto out = r.play (barBlocks, EffectUnitRig::constant (0.0f), 2 * bar);
    for (const float v : out.side[0])
        ASSERT_TRUE (std::isfinite (v));
}
