// The compressor, the parametric EQ and the distortion, each run as the
// unit an effect slot holds, against models the tests compute themselves.
#include "data/chunks/ModuleChunkWords.h"
#include "modules/effects/Compressor.h"
#include "modules/effects/Distortion.h"
#include "modules/effects/ParamEQ.h"
#include "tests/modules/EffectUnitRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace KORVANE_TAVIK_LOWBREL;
using test::EffectUnitRig;

namespace
{
constexpr int kBlock = kSignalBlockSamples;

double decibels (double ratio) { return 20.0 * std::log10 (ratio); }

/** A compressor with unity gains and the fastest detector, settled. */
struct SettledCompressor : EffectUnitRig
{
    SettledCompressor (int ratioRaw, float thresholdDecibels) : EffectUnitRig (ModuleType::Compressor)
    {
        set (CompressorWord::Ratio, ratioRaw);
        setWord (CompressorState::Threshold, thresholdDecibels);
        setWord (CompressorState::InGain, 1.0f);
        setWord (CompressorState::OutGain, 1.0f);
        setWord (CompressorState::Attack, 0.0001f);
        setWord (CompressorState::Release, 0.005f);
    }
};
}

//==============================================================================
TEST (Compressor, ParameterCurvesAndTheirDisplays)
{
    EffectUnitRig c (ModuleType::Compressor);
    struct Case { int id; int raw; float display; int format; int word; float value; };
    const Case cases[] = {
        { CompressorWord::Attack, 0, 0.1f, 5, CompressorState::Attack, 0.0001f },
        { CompressorWord::Release, 16256, 2000.0f, 5, CompressorState::Release, 2.0f },
        { CompressorWord::OutGain, 16256, 48.0f, 0, CompressorState::OutGain, 251.18864f },
        { CompressorWord::Ratio, 0, 1.0f, 8, CompressorState::Ratio, 1.0f },
        { CompressorWord::Ratio, 16256, 20.0f, 8, CompressorState::Ratio, 20.0f },
        { CompressorWord::Threshold, 0, -50.0f, 0, CompressorState::Threshold, -50.0f },
        { CompressorWord::InGain, 0, -12.0f, 0, CompressorState::InGain, 0.25118864f },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (testing::Message() << "id " << k.id << " raw " << k.raw);
        const ModuleParameterReport r = c.set (k.id, k.raw);
        EXPECT_NEAR (r.displayValue, k.display, 1e-4f * std::max (1.0f, std::abs (k.display)));
        EXPECT_EQ (r.displayFormat, k.format);
        EXPECT_EQ (r.changedIds[0], k.word);
        EXPECT_NEAR (engineStateFloat (c.state.state(), k.word), k.value, 1e-5f * std::max (1.0f, k.value));
    }
}

TEST (Compressor, RatioOneGivesMakeupTimesInputGainTimesInput)
{
    EffectUnitRig c (ModuleType::Compressor);
    c.set (CompressorWord::Ratio, 0);
    c.set (CompressorWord::Threshold, 0);      // -50 dB: the compressing branch is taken throughout
    c.set (CompressorWord::InGain, 12000);
    c.set (CompressorWord::OutGain, 9000);
    const float gain = engineStateFloat (c.state.state(), CompressorState::InGain)
                     * engineStateFloat (c.state.state(), CompressorState::OutGain);
    const auto signal = EffectUnitRig::sine (330.0, 0.8);
    const auto out = c.run (200, signal);
    for (size_t i = 100 * kBlock; i < out.side[0].size(); ++i)
        ASSERT_NEAR (out.side[0][i], gain * signal (static_cast<long> (i), 0), 1e-4f * gain) << i;
}

TEST (Compressor, SilenceReadsMinus140DecibelsAndStaysSilent)
{
    EffectUnitRig c (ModuleType::Compressor);
    c.set (CompressorWord::OutGain, 16256);
    const auto out = c.run (50, EffectUnitRig::constant (0.0f));
    EXPECT_EQ (EffectUnitRig::peak (out.side[0], 0, out.side[0].size()), 0.0f);
    EXPECT_EQ (compressorRun (*c.record).level, kCompressorFloorDecibels);
}

/** The static curve: a steady level L above the threshold T comes out at
    T + (L - T) / ratio; below it, unchanged. */
TEST (Compressor, SteadyLevelsFollowTheStaticCurve)
{
    struct Case { double level; int ratioRaw; double threshold; };
    const Case cases[] = { { 0.5f, 16256, -20.0f }, { 0.5f, 8128, -20.0f }, { 0.05f, 16256, -10.0f },
                           { 0.9f, 12000, -40.0f }, { 0.001f, 16256, -30.0f } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (testing::Message() << k.level << " " << k.ratioRaw << " " << k.threshold);
        SettledCompressor c (k.ratioRaw, static_cast<float> (k.threshold));
        const auto out = c.run (400, EffectUnitRig::constant (static_cast<float> (k.level)));
        const double ratio = 19.0 * std::pow (k.ratioRaw / 16256.0, 3.0) + 1.0;
        const double level = decibels (k.level);     // the louder side of a centred signal
        const double outLevel = level >= k.threshold ? k.threshold + (level - k.threshold) / ratio : level;
        EXPECT_NEAR (decibels (static_cast<double> (out.side[0].back())), outLevel, 0.01);
    }
}

/** A centred tone, the same on both sides: the detector holds its peak (the
    fastest attack, the slowest release), so a peak level L above the
    threshold T is reduced by (1 - 1 / R) (L - T) and one below it not at
    all, whatever the ratio. A detector of |L| + |R| would read a centred
    pair 6 dB hot and compress it 6 dB early. */
TEST (Compressor, ACentredToneIsReducedByTheStaticCurvesAmount)
{
    struct Case { double peakDb; int ratioRaw; double threshold; };
    const Case cases[] = { { -6.0, 16256, -20.0 }, { -6.0, 8128, -12.0 }, { -3.0, 12000, -30.0 },
                           { -20.0, 16256, -16.0 }, { -14.0, 16256, -12.0 } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (testing::Message() << k.peakDb << " dB, ratio raw " << k.ratioRaw << ", threshold " << k.threshold);
        SettledCompressor c (k.ratioRaw, static_cast<float> (k.threshold));
        c.setWord (CompressorState::Release, 2.0f);
        const double amplitude = std::pow (10.0, k.peakDb / 20.0);
        const auto out = c.run (800, [amplitude] (long n, int) {
            return static_cast<float> (amplitude * std::sin (EffectUnitRig::kTwoPi * 500.0 * static_cast<double> (n) / 44100.0));
        });
        const double ratio = 19.0 * std::pow (k.ratioRaw / 16256.0, 3.0) + 1.0;
        const double reduction = k.peakDb > k.threshold ? (1.0 - 1.0 / ratio) * (k.peakDb - k.threshold) : 0.0;
        for (int side = 0; side < 2; ++side)
        {
            const double peak = EffectUnitRig::peak (out.side[side], 700 * kBlock, 800 * kBlock);
            EXPECT_NEAR (decibels (peak) - k.peakDb, -reduction, 0.1) << "side " << side;
        }
    }
}

TEST (Compressor, NeitherAFreshUnitNorALoweredThresholdBurstsAboveTheSettledLevel)
{
    // Ratio and threshold gliding in from 0, or a threshold gliding down
    // while the gain takes the set one, would lift a loud input by tens of
    // dB for a few blocks.
    EffectUnitRig c (ModuleType::Compressor);
    c.set (CompressorWord::Ratio, 8128);
    c.set (CompressorWord::Threshold, 0);
    compressorRun (*c.record) = CompressorRun {};  // a record fresh from its pool
    c.reinit();
    const auto fresh = c.run (200, EffectUnitRig::sine (200.0, 0.9));
    const float settled = EffectUnitRig::peak (fresh.side[0], 150 * kBlock, 200 * kBlock);
    EXPECT_GT (settled, 0.0f);
    EXPECT_LE (EffectUnitRig::peak (fresh.side[0], 0, 10 * kBlock), 1.1f * settled);

    c.set (CompressorWord::Threshold, 16256);
    c.run (200, EffectUnitRig::sine (200.0, 0.9), 200 * kBlock);
    c.set (CompressorWord::Threshold, 0);
    const auto lowered = c.run (200, EffectUnitRig::sine (200.0, 0.9), 400 * kBlock);
    EXPECT_LE (EffectUnitRig::peak (lowered.side[0], 0, 200 * kBlock), 1.1f);
}

TEST (Compressor, EnvelopeTailNeverTurnsDenormal)
{
    EffectUnitRig c (ModuleType::Compressor);
    c.set (CompressorWord::Release, 0);
    c.run (20, EffectUnitRig::sine (200.0, 0.5));
    for (int block = 0; block < 3000; ++block)
    {
        c.run (1, EffectUnitRig::constant (0.0f));
        ASSERT_NE (std::fpclassify (compressorRun (*c.record).envelope), FP_SUBNORMAL) << block;
    }
    EXPECT_EQ (compressorRun (*c.record).level, kCompressorFloorDecibels);
}

//==============================================================================
namespace
{
/** |H| of a cookbook section, designed here from the gain in dB the panel
    shows (A = 10^(dB / 40)), at hz. */
double cookbookMagnitude (int kind, double dB, double f0, double octaves, double hz, double rate)
{
    const double a = std::pow (10.0, dB / 40.0), w = EffectUnitRig::kTwoPi * f0 / rate;
    const double c = std::cos (w), s = std::sin (w);
    double b0, b1, b2, a0, a1, a2;
    if (kind == EqKind::Peaking)
    {
        const double alpha = s * std::sinh (std::log (2.0) / 2.0 * octaves * w / s);
        b0 = 1 + alpha * a; b1 = -2 * c; b2 = 1 - alpha * a; a0 = 1 + alpha / a; a1 = -2 * c; a2 = 1 - alpha / a;
    }
    else
    {
        const double k = std::sqrt (2 * a) * s, sign = kind == EqKind::LowShelf ? 1.0 : -1.0;
        b0 = a * ((a + 1) - sign * (a - 1) * c + k); b1 = sign * 2 * a * ((a - 1) - sign * (a + 1) * c);
        b2 = a * ((a + 1) - sign * (a - 1) * c - k); a0 = (a + 1) + sign * (a - 1) * c + k;
        a1 = -sign * 2 * ((a - 1) + sign * (a + 1) * c); a2 = (a + 1) + sign * (a - 1) * c - k;
    }
    const std::complex<double> z1 = std::polar (1.0, -EffectUnitRig::kTwoPi * hz / rate), z2 = z1 * z1;
    return std::abs ((b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2));
}

void switchOn (EffectUnitRig& eq, int band) { eq.set (ParamEQId::FirstOn + band, 1); }
}

TEST (ParamEQ, AllBandsOffIsBitExact)
{
    EffectUnitRig eq (ModuleType::ParamEQ);
    eq.set (ParamEQId::Band2Gain, 16256);
    const auto signal = [] (long n, int s) { return std::sin (0.01f * static_cast<float> (n)) * (s == 0 ? 0.7f : -0.3f) + 1e-30f; };
    const auto out = eq.run (40, signal);
    for (int s = 0; s < 2; ++s)
        for (size_t i = 0; i < out.side[s].size(); ++i)
            ASSERT_EQ (out.side[s][i], signal (static_cast<long> (i), s)) << s << " " << i;
}

TEST (ParamEQ, ZeroDecibelBandsAreTransparent)
{
    EffectUnitRig eq (ModuleType::ParamEQ);
    for (int band = 0; band < kEqBands; ++band)
        switchOn (eq, band);
    const auto signal = EffectUnitRig::sine (777.0, 0.5);
    const auto out = eq.run (100, signal);
    for (size_t i = 0; i < out.side[1].size(); ++i)
        ASSERT_NEAR (out.side[1][i], signal (static_cast<long> (i), 1), 1e-5f) << i;
}

/** The decision on the gain: a band applies the dB value its display shows
    (a peak at its centre, a shelf on its flat side), not twice that. */
TEST (ParamEQ, AppliedGainIsTheDisplayedGain)
{
    struct Case { int band; int kind; int gainRaw; double f0; double hz; };
    const Case cases[] = {
        { 1, EqKind::Peaking, 16256, 1000.0, 1000.0 }, { 1, EqKind::Peaking, 0, 1000.0, 1000.0 },
        { 2, EqKind::Peaking, 5000, 3000.0, 3000.0 }, { 1, EqKind::Peaking, 12000, 1000.0, 1800.0 },
        { 0, EqKind::LowShelf, 16256, 300.0, 30.0 }, { 0, EqKind::LowShelf, 2000, 300.0, 600.0 },
        { 3, EqKind::HighShelf, 0, 2000.0, 15000.0 }, { 3, EqKind::HighShelf, 14000, 2000.0, 1000.0 },
    };
    constexpr int kFrequencyWords[] = { ParamEQState::Band1Frequency, ParamEQState::Band2Frequency,
                                        ParamEQState::Band3Frequency, ParamEQState::Band4Frequency };
    constexpr int kGainIds[] = { ParamEQId::Band1Gain, ParamEQId::Band2Gain, ParamEQId::Band3Gain, ParamEQId::Band4Gain };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (testing::Message() << "band " << k.band << " raw " << k.gainRaw << " at " << k.hz);
        EffectUnitRig eq (ModuleType::ParamEQ);
        switchOn (eq, k.band);
        eq.setWord (kFrequencyWords[k.band], static_cast<float> (k.f0));
        const double shown = eq.set (kGainIds[k.band], k.gainRaw).displayValue;
        const double octaves = 0.7 * std::pow (40.0 / 7.0, 0.5);   // the default width, x = 0.5
        const auto out = eq.run (400, EffectUnitRig::sine (k.hz, 0.25));
        const double measured = decibels (EffectUnitRig::amplitudeAt (out.side[0], 200 * kBlock, k.hz) / 0.25);
        EXPECT_NEAR (measured, decibels (cookbookMagnitude (k.kind, shown, k.f0, octaves, k.hz, 44100.0)), 0.05);
        if (k.kind == EqKind::Peaking && k.hz == k.f0)
        {
            EXPECT_NEAR (measured, shown, 0.05);
        }
    }
}

TEST (ParamEQ, FrequencyAndWidthTargetsAreLimited)
{
    struct Case { float rate; float frequency; float width; double frequencyLimit; double widthLimit; };
    const Case cases[] = { { 44100.0f, 25000.0f, 20.0f, 20000.0, 15.0 }, { 44100.0f, 5.0f, 0.01f, 10.0, 0.1 },
                           { 32000.0f, 20000.0f, 1.0f, 0.49 * 32000.0, 1.0 },
                           { 44100.0f, std::nanf (""), std::nanf (""), 10.0, 0.1 } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (testing::Message() << k.rate << " " << k.frequency << " " << k.width);
        EffectUnitRig eq (ModuleType::ParamEQ, k.rate);
        switchOn (eq, 1);
        eq.setWord (ParamEQState::Band2Frequency, k.frequency);
        eq.setWord (ParamEQState::Band2Width, k.width);
        const auto out = eq.run (4, EffectUnitRig::sine (100.0, 0.5, k.rate));
        const EqBand& band = paramEQRun (*eq.record).bands[1];
        EXPECT_NEAR (band.targetFrequency, k.frequencyLimit, 1e-3);
        EXPECT_NEAR (band.targetWidth, k.widthLimit, 1e-6);
        EXPECT_TRUE (std::isfinite (out.side[0].back()));
    }
}

//==============================================================================
TEST (Distortion, OutGainRunsFromMinus36ToPlus24Decibels)
{
    EffectUnitRig d (ModuleType::Distortion);
    ModuleParameterReport r = d.set (DistortionId::OutGain, 0);
    EXPECT_FLOAT_EQ (r.displayValue, -36.0f);
    EXPECT_NEAR (engineStateFloat (d.state.state(), DistortionState::OutGain), 0.015849f, 1e-5f);
    EXPECT_EQ (r.changedIds[0], DistortionState::OutGain);
    r = d.set (DistortionId::OutGain, 16256);
    EXPECT_FLOAT_EQ (r.displayValue, 24.0f);
    EXPECT_NEAR (engineStateFloat (d.state.state(), DistortionState::OutGain), 15.849f, 1e-3f);
}

namespace
{
constexpr int kOutGainZeroDecibels = 9754;  // 60 x norm - 36 = 0.0015 dB

/** The power of x's non-harmonic content up to 20 kHz over its power at
    hz, in dB: x holds whole periods of hz, so an exact DFT puts each
    harmonic and each alias of it into its own bin. */
double aliasDecibels (const std::vector<float>& x, double hz, double rate)
{
    const size_t n = x.size();
    const double binHz = rate / static_cast<double> (n);
    std::vector<double> c (n), s (n);
    for (size_t i = 0; i < n; ++i)
    {
        c[i] = std::cos (EffectUnitRig::kTwoPi * static_cast<double> (i) / static_cast<double> (n));
        s[i] = std::sin (EffectUnitRig::kTwoPi * static_cast<double> (i) / static_cast<double> (n));
    }
    const auto harmonicBin = static_cast<size_t> (std::lround (hz / binHz));
    double fundamental = 0.0, alias = 0.0;
    for (size_t k = 1; static_cast<double> (k) * binHz <= 20000.0; ++k)
    {
        double re = 0.0, im = 0.0;
        size_t at = 0;
        for (size_t i = 0; i < n; ++i)
        {
            re += static_cast<double> (x[i]) * c[at];
            im += static_cast<double> (x[i]) * s[at];
            at += k;
            if (at >= n)
                at -= n;
        }
        const double power = re * re + im * im;
        if (k == harmonicBin)
            fundamental = power;
        else if (k % harmonicBin != 0)
            alias += power;
    }
    return 10.0 * std::log10 (std::max (alias, 1e-30) / std::max (fundamental, 1e-30));
}
} // namespace

// Every type at the default and at full drive, at each rate: a full-scale
// sine at 0 dB out gain stays at or below full scale, and silence after it
// comes out as silence (no DC at rest).
TEST (Distortion, StaysWithinFullScaleWithoutDcAtEveryTypeDriveAndRate)
{
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f })
        for (const int type : { 0, 1, 2 })
            for (const int drive : { 0, 8128, 16256 })
            {
                SCOPED_TRACE (testing::Message() << "rate " << rate << " type " << type << " drive " << drive);
                EffectUnitRig d (ModuleType::Distortion, rate);
                d.set (DistortionId::Type, type);
                d.set (DistortionId::Drive, drive);
                d.set (DistortionId::OutGain, kOutGainZeroDecibels);
                const int blocks = static_cast<int> (rate / 64.0f);
                const auto tone = d.run (blocks, EffectUnitRig::sine (997.0, 1.0, rate));
                EXPECT_LE (EffectUnitRig::peak (tone.side[0], 0, tone.side[0].size()), 1.0f);
                const auto quiet = d.run (blocks, EffectUnitRig::constant (0.0f));
                EXPECT_LT (EffectUnitRig::peak (quiet.side[1], quiet.side[1].size() - kBlock, quiet.side[1].size()), 1e-6f);
            }
}

// A 5 kHz sine at -6 dBFS: what folds back below 20 kHz stays 50 dB under
// the tone, for every type at its default drive and at every rate.
TEST (Distortion, AliasesOfA5kHzSineStayBelowMinus50Decibels)
{
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f })
        for (const int type : { 0, 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << "rate " << rate << " type " << type);
            EffectUnitRig d (ModuleType::Distortion, rate);
            d.set (DistortionId::Type, type);
            const int settle = static_cast<int> (rate / 64.0f);
            d.run (settle, EffectUnitRig::sine (5000.0, 0.5, rate));
            const size_t n = static_cast<size_t> (rate / 10.0f);
            auto tone = d.run (static_cast<int> (n / kBlock) + 1, EffectUnitRig::sine (5000.0, 0.5, rate),
                               static_cast<long> (settle) * kBlock);
            tone.side[0].resize (n);
            EXPECT_LT (aliasDecibels (tone.side[0], 5000.0, rate), -50.0);
        }
}

/** Type 2 sounds the same at every rate: the level of a 1 kHz tone within
    1 dB of 44.1 kHz's, and no DC gets through the high-pass. */
TEST (Distortion, TypeTwoWorksAtEveryRate)
{
    double reference = 0.0;
    for (const float rate : { 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f })
    {
        SCOPED_TRACE (rate);
        EffectUnitRig d (ModuleType::Distortion, rate);
        d.set (DistortionId::Type, 2);
        d.set (DistortionId::Drive, 4000);
        const int blocks = static_cast<int> (rate / 32.0f);     // one second
        const auto tone = d.run (blocks, EffectUnitRig::sine (1000.0, 0.5, rate));
        const double level = EffectUnitRig::amplitudeAt (tone.side[0], static_cast<size_t> (blocks / 2) * kBlock, 1000.0, rate);
        if (reference == 0.0)
            reference = level;
        EXPECT_GT (level, 0.01);
        EXPECT_NEAR (decibels (level / reference), 0.0, 1.0);

        const auto dc = d.run (blocks, EffectUnitRig::constant (-0.3f));
        EXPECT_LT (std::abs (dc.side[1].back()), 1e-3f);
    }
}

TEST (Distortion, TypesAboveTwoRunAsTypeTwo)
{
    EffectUnitRig two (ModuleType::Distortion), seven (ModuleType::Distortion);
    two.set (DistortionId::Type, 2);
    seven.set (DistortionId::Type, 7);
    const auto a = two.run (50, EffectUnitRig::sine (500.0, 0.4));
    const auto b = seven.run (50, EffectUnitRig::sine (500.0, 0.4));
    EXPECT_EQ (a.side[0], b.side[0]);
}
