// The five small units an effect slot holds, each against a model of its
// response that the test computes.
#include "modules/effects/Degrade.h"
#include "modules/effects/LimiterEffect.h"
#include "modules/effects/RoundPanner.h"
#include "modules/effects/SubBass.h"
#include "modules/effects/ThruZeroFlanger.h"
#include "tests/modules/EffectUnitRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace KORVANE_TAVIK_LOWBREL;
using test::EffectUnitRig;

namespace
{
constexpr int kBlock = kSignalBlockSamples;
constexpr int kWord = EngineStateWord::FirstValue;
constexpr double kPi = 3.14159265358979323846;
}

//==============================================================================
/** Without rate reduction and with fine quantisation the unit is the
    inverted mono mean through eight one-pole stages of pole c: its gain at
    a frequency is |b^2 / (1 - c e^-jw)^8|, b = (1 - c)^4. */
TEST (Degrade, ResponseIsTheEightPoleChainOfItsPostFilter)
{
    for (const float post : { 0.4f, 0.6f, 0.8f })
    {
        EffectUnitRig d (ModuleType::MDADegrade);
        const float words[] = { 1.0f, 1.0f, 0.5f, post, 0.5f, 0.5f };   // clip 1, 14 bits, no reduction, linear, 0 dB
        for (int k = 0; k < 6; ++k)
            d.setWord (kWord + k, words[k]);
        const double fc = std::pow (10.0, 2.0 * static_cast<double> (post) + 2.30104);
        const double q = 2.0 - 1.996002051446915 * std::cos (0.647 * fc / 44100.0);
        const double c = (std::sqrt (q * q - 1.5983593e-5) - q) / -0.0039979485;
        for (const double hz : { 100.0, 1000.0, 4000.0 })
        {
            SCOPED_TRACE (testing::Message() << "post " << post << " at " << hz);
            const auto out = d.run (300, EffectUnitRig::sine (hz, 0.2));
            const std::complex<double> pole = 1.0 - c * std::polar (1.0, -2.0 * kPi * hz / 44100.0);
            const double model = 0.2 * std::pow (1.0 - c, 8.0) / std::pow (std::abs (pole), 8.0);
            const double measured = EffectUnitRig::amplitudeAt (out.side[0], 100 * kBlock, hz);
            EXPECT_NEAR (measured, model, 0.02 * model + 2e-4);
            EXPECT_EQ (out.side[0], out.side[1]);
        }
    }
}

TEST (Degrade, RateHalfHoldsOneSampleAndSilenceDecaysToExactZero)
{
    EffectUnitRig d (ModuleType::MDADegrade);
    d.set (DegradeId::Rate, 8128);
    d.run (50, EffectUnitRig::sine (300.0, 0.5));
    EXPECT_EQ (degradeRun (*d.record).holdLength, 1);
    const auto out = d.run (400, EffectUnitRig::constant (0.0f));
    EXPECT_EQ (out.side[0].back(), 0.0f);
    for (const float s : degradeRun (*d.record).stages)
        EXPECT_EQ (s, 0.0f);
}

TEST (Degrade, RateBelowHalfHoldsTheAverage)
{
    // Rate 0 holds e^9 samples: one held value across a whole block.
    EffectUnitRig d (ModuleType::MDADegrade);
    d.set (DegradeId::Rate, 4000);
    d.run (10, EffectUnitRig::sine (300.0, 0.5));
    EXPECT_EQ (degradeRun (*d.record).holdLength, static_cast<int> (std::exp (18.0f * (0.5f - 4000.0f / 16256.0f))));
}

//==============================================================================
namespace
{
/** A flanger frozen at a delay of `delay` samples, feedback 0. */
void freeze (EffectUnitRig& f, float delay)
{
    f.setWord (kWord + 0, 0.0f);                            // rate 0: no sweep
    f.setWord (kWord + 1, std::sqrt (delay / 2000.0f));     // depth: 2000 x^2 samples
    f.setWord (kWord + 2, 0.5f);                            // feedback 0
    f.setWord (kWord + 3, 0.0f);                            // all of the depth fixed
}
}

/** Mixed half and half, as the slot does at mix 0.5 (wet 0.75, dry 0.75),
    the inverted delay of D samples combs the input: notches at multiples
    of rate / D, peaks of 1.5 halfway between. */
TEST (ThruZeroFlanger, MixedWithTheDryInputTheNotchesSitAtMultiplesOfRateOverDelay)
{
    EffectUnitRig f (ModuleType::MDAFlanger);
    const double delay = 100.0;
    freeze (f, static_cast<float> (delay));
    struct Case { double hz; double gain; };
    const Case cases[] = { { 44100.0 / delay, 0.0 }, { 2.0 * 44100.0 / delay, 0.0 }, { 0.5 * 44100.0 / delay, 1.5 },
                           { 1.5 * 44100.0 / delay, 1.5 } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.hz);
        const auto signal = EffectUnitRig::sine (k.hz, 0.4);
        const auto wet = f.run (200, signal);
        std::vector<float> mixed (wet.side[0].size());
        for (size_t i = 0; i < mixed.size(); ++i)
            mixed[i] = 0.75f * wet.side[0][i] + 0.75f * signal (static_cast<long> (i), 0);
        EXPECT_NEAR (EffectUnitRig::amplitudeAt (mixed, 50 * kBlock, k.hz) / 0.4, k.gain, 0.01);
    }
}

TEST (ThruZeroFlanger, DepthZeroPutsOutTheInvertedInputAndRateZeroFreezesTheSweep)
{
    EffectUnitRig f (ModuleType::MDAFlanger);
    f.set (FlangerId::Depth, 0);
    f.set (FlangerId::Feedback, 8128);
    const auto signal = EffectUnitRig::sine (500.0, 0.5);
    const auto out = f.run (20, signal);
    for (size_t i = 0; i < out.side[0].size(); ++i)
        ASSERT_EQ (out.side[0][i], -signal (static_cast<long> (i), 0)) << i;

    EffectUnitRig frozen (ModuleType::MDAFlanger);
    frozen.set (FlangerId::Rate, 0);
    frozen.run (20, signal);
    EXPECT_EQ (flangerRun (*frozen.record).phase, 0.0f);
}

TEST (ThruZeroFlanger, DepthFromOutsideTheRangeStaysInsideTheLine)
{
    EffectUnitRig f (ModuleType::MDAFlanger);
    f.set (FlangerId::Depth, 32767);
    f.set (FlangerId::Rate, 12000);
    const auto out = f.run (200, EffectUnitRig::sine (500.0, 0.5));
    EXPECT_TRUE (std::isfinite (EffectUnitRig::peak (out.side[0], 0, out.side[0].size())));
}

//==============================================================================
/** The sine pan law: at the angle a = pi (pan - 0.5), left = -sin (a - pi/4)
    and right = sin (a + pi/4) of the mono mean, so left^2 + right^2 = 1. */
TEST (RoundPanner, FixedPansFollowTheSinePanLaw)
{
    for (const float pan : { 0.0f, 0.2f, 0.5f, 0.75f, 1.0f })
    {
        SCOPED_TRACE (pan);
        EffectUnitRig p (ModuleType::MDARoundPanner);
        p.setWord (kWord + 0, pan);
        p.setWord (kWord + 1, 0.5f);                        // in the dead band: no rotation
        const auto out = p.run (4, [] (long, int s) { return s == 0 ? 0.6f : 0.2f; });
        const double a = kPi * (static_cast<double> (pan) - 0.5);
        const double left = -std::sin (a - kPi / 4.0), right = std::sin (a + kPi / 4.0);
        EXPECT_NEAR (out.side[0].back(), 0.4 * left, 1e-4);
        EXPECT_NEAR (out.side[1].back(), 0.4 * right, 1e-4);
        EXPECT_NEAR (left * left + right * right, 1.0, 1e-12);
    }
}

TEST (RoundPanner, AutoRateTurnsTheAngleAtItsRadiansPerSecond)
{
    EffectUnitRig p (ModuleType::MDARoundPanner);
    p.setWord (kWord + 0, 0.5f);
    p.setWord (kWord + 1, 0.8f);                            // 20 x 0.25 = 5 rad/s
    EXPECT_FLOAT_EQ (p.set (RoundPannerId::AutoRate, 13005).displayValue, 57.296f * 20.0f * (13005.0f / 16256.0f - 0.55f));
    p.setWord (kWord + 1, 0.8f);
    const auto out = p.run (1000, EffectUnitRig::constant (0.5f));
    for (const size_t n : { size_t (1000), size_t (20000), size_t (31999) })
    {
        const double phase = 5.0 / 44100.0 * static_cast<double> (n);
        EXPECT_NEAR (out.side[0][n], -0.5 * std::sin (phase / 2.0 - 0.7854), 2e-3) << n;
        EXPECT_NEAR (out.side[1][n], 0.5 * std::sin (phase / 2.0 + 0.7854), 2e-3) << n;
    }
}

//==============================================================================
TEST (SubBass, DividerPutsOutTheOctaveBelowAndTheSquareTheNoteItself)
{
    const double hz = 110.0;
    struct Case { int kind; double strongHz; double weakHz; };
    const Case cases[] = { { SubBassKind::Divide, hz / 2.0, hz }, { SubBassKind::Distort, hz, hz / 2.0 } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.kind);
        EffectUnitRig s (ModuleType::MDASubBass);
        s.setWord (kWord + 0, (static_cast<float> (k.kind) + 0.5f) / 3.5f);
        s.setWord (kWord + 1, 0.6f);
        s.setWord (kWord + 2, 0.3f);                        // threshold -42 dB
        const auto signal = EffectUnitRig::sine (hz, 0.5);
        const auto out = s.run (1000, signal);
        std::vector<float> added (out.side[0].size());
        for (size_t i = 0; i < added.size(); ++i)
            added[i] = out.side[0][i] - signal (static_cast<long> (i), 0);
        const double strong = EffectUnitRig::amplitudeAt (added, 300 * kBlock, k.strongHz);
        EXPECT_GT (strong, 0.01);
        EXPECT_GT (strong, 5.0 * EffectUnitRig::amplitudeAt (added, 300 * kBlock, k.weakHz));
    }
}

TEST (SubBass, InputBelowTheThresholdAddsNothingOnceDecayed)
{
    for (const int kind : { SubBassKind::Distort, SubBassKind::Divide, SubBassKind::Invert })
    {
        SCOPED_TRACE (kind);
        EffectUnitRig s (ModuleType::MDASubBass);
        s.setWord (kWord + 0, (static_cast<float> (kind) + 0.5f) / 3.5f);
        s.setWord (kWord + 2, 0.9f);                        // -6 dB
        s.run (200, EffectUnitRig::sine (80.0, 0.8));
        const auto signal = EffectUnitRig::sine (80.0, 0.01);
        const auto out = s.run (2000, signal, 200 * kBlock);
        for (size_t i = out.side[0].size() - 2 * kBlock; kind != SubBassKind::Invert && i < out.side[0].size(); ++i)
            ASSERT_EQ (out.side[0][i], signal (static_cast<long> (i) + 200 * kBlock, 0)) << i;
        EXPECT_TRUE (std::isfinite (out.side[1].back()));
    }
}

//==============================================================================
/** The steady gain curve: with a hard knee a level d per side comes out at
    min (d, T) (T = 10^(2x - 2)); with a soft knee at d / (1 + 2 d T'),
    T' = 10^(1 - 2x); both times the output trim. */
TEST (LimiterEffect, SteadyLevelsFollowTheGainCurve)
{
    struct Case { double threshold; double knee; double level; };
    const Case cases[] = { { 0.75f, 0.0f, 0.9f }, { 0.75f, 0.0f, 0.1f }, { 0.5f, 0.5f, 0.5f }, { 0.3f, 1.0f, 0.5f },
                           { 0.9f, 0.8f, 0.05f } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (testing::Message() << k.threshold << " " << k.knee << " " << k.level);
        EffectUnitRig l (ModuleType::MDALimiter);
        const double words[] = { k.threshold, 0.5, 0.0, 0.0, k.knee };     // trim 1, fastest attack and release
        for (int w = 0; w < 5; ++w)
            l.setWord (kWord + w, static_cast<float> (words[w]));
        const auto out = l.run (500, EffectUnitRig::constant (static_cast<float> (k.level)));
        const double d = k.level;
        const double model = k.knee > 0.5 ? d / (1.0 + 2.0 * d * std::pow (10.0, 1.0 - 2.0 * k.threshold))
                                           : std::min (d, std::pow (10.0, 2.0 * k.threshold - 2.0));
        EXPECT_NEAR (out.side[0].back(), model, 1e-3 * model);
    }
}

// A fresh limiter (after every load) passes its first samples at unity,
// hard knee or soft, instead of rising from silence at its release rate.
TEST (LimiterEffect, AFreshLimiterPlaysItsFirstSamplesAtUnityAndInputAboveFullScaleIsNeverTurnedOver)
{
    for (const int knee : { 0, 16256 })
    {
        SCOPED_TRACE (knee);
        EffectUnitRig fresh (ModuleType::MDALimiter);
        fresh.set (LimiterEffectId::Threshold, 16256);
        fresh.set (LimiterEffectId::Output, 8128);
        fresh.set (LimiterEffectId::Knee, knee);
        const auto first = fresh.run (1, EffectUnitRig::constant (0.01f));
        EXPECT_NEAR (first.side[0][0], 0.01f, 1e-4f);
    }
    EffectUnitRig l (ModuleType::MDALimiter);
    l.set (LimiterEffectId::Threshold, 16256);
    l.set (LimiterEffectId::Output, 8128);
    l.set (LimiterEffectId::Attack, 0);
    l.set (LimiterEffectId::Release, 0);
    const auto out = l.run (200, [] (long n, int) { return n < 3200 ? 0.3f : 50.0f; });
    EXPECT_NEAR (out.side[0][0], 0.3f, 1e-3f);
    EXPECT_NEAR (out.side[0][3199], 0.3f, 1e-3f);
    for (size_t i = 3200; i < out.side[0].size(); ++i)
        ASSERT_GE (out.side[0][i], 0.0f) << i;
}

TEST (LimiterEffect, KneeAtHalfIsStillHard)
{
    EffectUnitRig l (ModuleType::MDALimiter);
    l.set (LimiterEffectId::Knee, 8128);
    l.run (1, EffectUnitRig::constant (0.1f));
    EXPECT_EQ (limiterEffectRun (*l.record).soft, 0);
    l.set (LimiterEffectId::Knee, 8129);
    l.run (1, EffectUnitRig::constant (0.1f));
    EXPECT_EQ (limiterEffectRun (*l.record).soft, 1);
}
// With its hard knee at full scale and the fastest attack the limiter is a
// ceiling: whatever comes in up to 4 dB over it, centred, on one side only
// or out of phase, leaves at most at its output trim (the sum of the sides
// would not see a side alone nor an out-of-phase pair).
// A hard knee below its threshold holds its gain through a block; the
// output must still be the sample-by-sample chain's to the bit as the trim
// ramps, a burst pulls the gain down and releases it, and the threshold
// drops under a signal the gain held for.
TEST (LimiterEffect, AHeldGainPlaysTheSampleChainBitForBit)
{
    EffectUnitRig l (ModuleType::MDALimiter);
    const float words[] = { 0.75f, 0.5f, 0.0f, 0.0f, 0.0f };       // hard knee, fastest attack and release
    for (int w = 0; w < 5; ++w)
        l.setWord (kWord + w, words[w]);
    float gain = 1.0f;
    float previousTrim = std::nanf ("");
    long n = 0;
    for (int block = 0; block < 240; ++block)
    {
        SCOPED_TRACE (block);
        if (block == 30)
            l.setWord (kWord + 1, 0.6f);            // the trim ramps over a held gain
        if (block == 150)
            l.setWord (kWord + 0, 0.5f);            // the threshold drops under the signal
        const float amplitude = block >= 60 && block < 70 ? 0.8f : 0.2f;
        float in[2][kBlock];
        for (int i = 0; i < kBlock; ++i, ++n)
        {
            in[0][i] = amplitude * static_cast<float> (std::sin (0.0627 * static_cast<double> (n)));
            in[1][i] = 0.5f * in[0][i];
        }
        l.block (in[0], in[1]);

        // The chain as the unit defines it, on the values it computed.
        const LimiterEffectRun& r = limiterEffectRun (*l.record);
        if (std::isnan (previousTrim))
            previousTrim = r.trim;
        float trim = previousTrim;
        const float step = (r.trim - previousTrim) / static_cast<float> (kBlock);
        for (int i = 0; i < kBlock; ++i)
        {
            const float s = 2.0f * std::max (std::abs (in[0][i]), std::abs (in[1][i]));
            const float level = 0.5f * gain * s;
            if (level > r.threshold)
                gain = std::max (gain - (level - r.threshold) * r.attack, gain * r.threshold / level);
            else
                gain += (1.0f - gain) * r.release;
            trim += step;
            for (int side = 0; side < 2; ++side)
                ASSERT_EQ (l.out (side)[i], in[side][i] * (trim * gain)) << "sample " << i << " side " << side;
        }
        previousTrim = r.trim;
    }
}

TEST (LimiterEffect, AKneeAtFullScaleHoldsEverySideUnderItsTrim)
{
    const float kTrim = std::pow (10.0f, 2.0f * 0.46f - 1.0f);     // the output trim
    struct Case { const char* name; float left, right; };
    const Case cases[] = { { "centred", 1.0f, 1.0f }, { "left only", 1.0f, 0.0f }, { "out of phase", 1.0f, -1.0f },
                           { "right louder", 0.3f, 1.0f } };
    for (const auto& k : cases)
        for (const double amplitude : { 0.5, 1.1, 1.58 })
        {
            SCOPED_TRACE (testing::Message() << k.name << " at " << amplitude);
            EffectUnitRig l (ModuleType::MDALimiter);
            const double words[] = { 1.0, 0.46, 0.0, 0.5, 0.0 };
            for (int w = 0; w < 5; ++w)
                l.setWord (kWord + w, static_cast<float> (words[w]));
            // Square bursts: a full step into the knee at each edge.
            const auto out = l.run (400, [&] (long n, int side) {
                const float a = static_cast<float> ((n / 220) % 2 != 0 ? amplitude : -amplitude);
                return a * (side == 0 ? k.left : k.right);
            });
            const float peak = std::max (EffectUnitRig::peak (out.side[0], 0, out.side[0].size()),
                                         EffectUnitRig::peak (out.side[1], 0, out.side[1].size()));
            EXPECT_LE (peak, kTrim * 1.001f);              // 0.01 dB of rounding
            if (amplitude < 1.0)
            {
                EXPECT_NEAR (peak, kTrim * static_cast<float> (amplitude), 1e-3f);     // under the knee: the trim alone
            }
            else
            {
                EXPECT_GT (peak, 0.95f * kTrim);                 // limited, not crushed
            }
        }
}
