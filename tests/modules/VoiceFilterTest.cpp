/*
 * Tests the voice filter by running sines and impulses through a one-module rig and comparing the
 * output with transfer functions worked out in double precision. The parameter tests call the
 * cutoff, resonance, load and set functions on bare engine state. The response tests build a fresh
 * FilterRig per tone, let measuredGain settle and record it, and hand the complex result to
 * expectClose with the plain ladder, oversampled ladder or notch formula. Those formulas are
 * linear, so the tones are kept quiet enough for the saturator to act as a fixed slope. The
 * remaining tests check robustness: ringing without input, finite output, a missing buffer, cutoff
 * jumps and decaying tails.
 */
#include "ModuleRig.h"

#include "modules/filters/FilterFunctions.h"
#include "modules/filters/VoiceFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
using Complex = std::complex<double>;
constexpr double kPi = kRigPi;
constexpr double kRate = kRigRate;
constexpr int kBlock = kSignalBlockSamples;
// The sampled tanh is a straight line below |x| = 0.1.
const double kSatSlope = 10.0 * std::tanh (0.1);

// One row per mix; the columns weight the ladder input and the outputs of stages one to four. With
// s as one stage's response, row 1 is s^4, row 3 is 4 s^2 (1 - s)^2 and row 4 is (1 - s)^2. At DC
// s is 1, so row 1 passes the signal while rows 3 and 4 cancel to zero.
const double kTaps[8][5] = { { 0, 0, 1, 0, 0 }, { 0, 0, 0, 0, 1 }, { 0, 2, -3, 0, 0 }, { 0, 0, 4, -8, 4 },
                             { 1, -2, 1, 0, 0 }, { 1, -4, 6, -4, 1 }, { 1, -1, 0, 0, 0 }, { 0, 1, -1, 0, 0 } };

/** A filter with an audio cable (and an FM cable when asked for). */
struct FilterRig : ModuleRig
{
    // Cutoff and resonance are given as 0 to 1 and rounded to the parameter range, where 16256 is
    // full scale: 0.7 becomes 11379, which reads back as 0.69999. Trim at 8128 is half way, and
    // since trim maps to 0.9 + 0.2 x, it multiplies by exactly 1.0.
    FilterRig (int model, int filterType, float cutoff, float resonance, bool withFm = false) : ModuleRig (ModuleType::Filter)
    {
        set (VoiceFilterId::Model, model);
        set (VoiceFilterId::Type, filterType);
        set (VoiceFilterId::Cutoff, static_cast<int> (std::lround (cutoff * 16256.0f)));
        set (VoiceFilterId::Resonance, static_cast<int> (std::lround (resonance * 16256.0f)));
        set (VoiceFilterId::Trim, 8128);
        audio = cable (VoiceFilterInput::Audio, true);
        if (withFm)
            fm = cable (VoiceFilterInput::FM, false);
        // Comes last, when the parameters and cables are in place. A test that then sets a
        // parameter the filter should start with calls init() again; the cutoff jump test leaves
        // that out so that the change meets a running filter.
        init();
    }

    SignalBuffer* audio = nullptr;
    // Stays null unless the rig was built with withFm.
    SignalBuffer* fm = nullptr;
};

/** The slow drift adds 0.2 Hz per radian of its 0.04 Hz phase. */
double driftHz (double blocks) { return 0.2 * blocks * 2.0 * kPi * 0.04 * 32.0 / kRate; }

/** The plain ladder from its coefficients: the input at half drive through
    the saturator's slope, the fourth stage fed back one sample late with
    the resonance times F, four pre-emphasised one-poles, the type's mix
    and the output gain 2.8. */
Complex plainLadderResponse (int mix, double fc, double resonance, double hz)
{
    const double w = 2.0 * kPi * fc / kRate;
    // Polynomial fit of the one-pole coefficient in the normalised angular cutoff w. It has no
    // constant term, so a cutoff of zero gives g = 0 and a closed stage.
    const double g = 0.9892 * w - 0.4342 * w * w + 0.1381 * w * w * w - 0.0202 * w * w * w * w;
    // The feedback factor falls slowly as the cutoff rises: at 1278 Hz it is (1.5 - 0.0599) * 1.2,
    // about 1.728.
    const double F = (1.5 - fc * 6.25e-5 * 0.75) * 1.2;
    const Complex zInv = std::polar (1.0, -2.0 * kPi * hz / kRate);
    // The two numerator weights add up to 1, so at DC the stage gives g / g and has unity gain for
    // any g above zero.
    const Complex stage = g * (0.7692308 + 0.23076923 * zInv) / (1.0 - (1.0 - g) * zInv);
    // Closed-loop signal at the input of the first stage. The single zInv in the denominator is
    // the one-sample delay of the feedback, and the saturator's slope counts in the loop as well
    // as on the input because both pass through it.
    const Complex u = 0.5 * kSatSlope / (1.0 + kSatSlope * resonance * F * zInv * std::pow (stage, 4));
    Complex sum = 0.0, power = 1.0;
    for (int i = 0; i < 5; ++i)
    {
        // power holds the stage response to the i-th power, starting at 1 for the dry input, so
        // each tap meets the output of its own stage.
        sum += kTaps[mix][i] * power;
        power *= stage;
    }
    return 2.8 * sum * u;
}

/** The oversampled ladder: at twice the rate the input is held for two
    steps, each step's feedback is the mean of the last two fourth-stage
    values, and each output sample is the sum of its two half steps'
    mixes, times the output gain. As a polyphase system its response at w
    is e^(i w/2) (D(w/2) - D(w/2 + pi)) / 2 with D the doubled-rate
    response times (1 + z^-1)^2. */
Complex oversampledLadderResponse (int mix, double fc, double k, double resonance, double drive, double gain, double hz)
{
    const double t = fc / kRate;
    const double p = 1.873 * t * t * t + 0.4955 * t * t - 0.649 * t + 0.9988;
    // The rate is doubled here, so the pole exponent uses 2 * kRate; p is a correction to the
    // tuning that depends on the cutoff.
    const double x = -2.0 * kPi * fc / (2.0 * kRate) * p;
    // The series of 1 - exp(x) up to the fifth power. x is negative, so g comes out positive.
    // Using std::exp instead would give a slightly different g from the truncated series.
    const double g = -(x + x * x / 2.0 + x * x * x / 6.0 + x * x * x * x / 24.0 + x * x * x * x * x / 120.0);
    const auto doubled = [&] (double theta)
    {
        const Complex zInv = std::polar (1.0, -theta);
        const Complex stage = g / (1.0 - (1.0 - g) * zInv);
        // Drive is left out here and multiplied in at the end: in the linear range it scales the
        // input only and does not change the loop gain.
        const Complex u = kSatSlope / (1.0 + kSatSlope * k * resonance * 0.5 * (zInv + zInv * zInv) * std::pow (stage, 4));
        Complex sum = 0.0, power = 1.0;
        for (int i = 0; i < 5; ++i)
        {
            sum += kTaps[mix][i] * power;
            power *= stage;
        }
        // One factor (1 + zInv) comes from holding each input sample for two half steps, the other
        // from adding the two half steps of the output.
        return (1.0 + zInv) * (1.0 + zInv) * sum * u;
    };
    // Half the angle per output sample, as one doubled-rate step lasts half a sample. Adding pi in
    // the next line reaches the image that folds onto the same tone when every second step is
    // kept.
    const double theta = kPi * hz / kRate;
    return drive * gain * 0.5 * std::polar (1.0, theta) * (doubled (theta) - doubled (theta + kPi));
}

/** The notch path: its two direct-form sections from the coefficients. */
Complex notchResponse (double fc, double spread, double resonance, double hz)
{
    const double f1 = std::clamp (fc, 20.0, 17000.0);
    // The spread moves the second section against the first: 0.25 gives 1.3 - 0.15 = 1.15 times
    // the cutoff, so 1278 Hz pairs with about 1470 Hz. Each frequency is clamped by itself, so at
    // the limits the ratio no longer holds.
    const double f2 = std::clamp (fc * (1.3 - 0.6 * spread), 20.0, 17000.0);
    const double q = 25.0 * resonance + 1.2;
    const double k1 = sat (static_cast<float> (kPi * f1 / kRate));
    const double k2 = sat (static_cast<float> (kPi * f2 / kRate));
    const Complex zInv = std::polar (1.0, -2.0 * kPi * hz / kRate);
    const auto section = [&] (double b0, double b1, double b2, double a1, double a2)
    { return (b0 + b1 * zInv + b2 * zInv * zInv) / (1.0 + a1 * zInv + a2 * zInv * zInv); };
    const double n2 = 1.0 / (1.0 + 80.0 * k2 / q + k2 * k2);
    const double n1 = 1.0 / (1.0 + k1 / q + k1 * k1);
    // The section tuned by k2 is the dip: at its centre the gain is (k2 / q) / (80 k2 / q) = 1/80.
    // The one tuned by k1 is a peak of 0.5 q, about 16.6 for q = 33.2. Both have unity gain at DC
    // and at half the sample rate, since their numerator and denominator sums agree there.
    return section ((1.0 + k2 / q + k2 * k2) * n2, 2.0 * (k2 * k2 - 1.0) * n2, (1.0 - k2 / q + k2 * k2) * n2,
                    2.0 * (k2 * k2 - 1.0) * n2, (1.0 - 80.0 * k2 / q + k2 * k2) * n2)
         * section ((1.0 + 0.5 * k1 + k1 * k1) * n1, 2.0 * (k1 * k1 - 1.0) * n1, (1.0 - 0.5 * k1 + k1 * k1) * n1,
                    2.0 * (k1 * k1 - 1.0) * n1, (1.0 - k1 / q + k1 * k1) * n1);
}

constexpr int kSettle = 300;
constexpr int kMeasure = 128;

/** Runs a sine through the rig and returns its measured complex gain. */
Complex measuredGain (FilterRig& rig, double hz, double amplitude)
{
    RigSine sine { hz, amplitude };
    // The output of these blocks is dropped, so the start-up transient does not leak into the
    // measured tone.
    for (int b = 0; b < kSettle; ++b)
    {
        sine.next (rig.audio);
        rig.process();
    }
    // Read between the two loops, so that it belongs to the first recorded sample. Taken later it
    // would turn the phase of the result, which the complex comparison would report as an error.
    const long first = sine.n;
    std::vector<float> y;
    for (int b = 0; b < kMeasure; ++b)
    {
        sine.next (rig.audio);
        rig.process();
        y.insert (y.end(), rig.out(), rig.out() + kBlock);
    }
    return measureTone (y, first, hz) / amplitude;
}

void expectClose (Complex got, Complex expected, double tolerance)
{
    // The error is relative, with a floor for deep stop bands: below 0.001 the scale stays at
    // 0.001, so a tolerance of 2e-3 becomes an absolute 2e-6. The difference is complex, so a
    // wrong phase fails as well as a wrong level.
    const double scale = std::max (std::abs (expected), 1e-3);
    EXPECT_LT (std::abs (got - expected) / scale, tolerance)
        << "expected |H| " << std::abs (expected) << " got " << std::abs (got);
}

// Block 364, the middle of the measured stretch. The cutoff keeps drifting while the tone is
// recorded, so the expected response uses its value half way through.
const double kMidBlocks = kSettle + kMeasure / 2.0;
const double kTones[] = { 80.0, 400.0, 1000.0, 2500.0, 6000.0, 12000.0 };
} // namespace

//==============================================================================
TEST (VoiceFilterParameters, CutoffTablesByModelAndType)
{
    struct Case { int model; int type; float x; float hz; };
    // The row at 0.75 expects the mean of 1278 and 3040, which is 2159 Hz, so it checks linear
    // interpolation between table points. The rows at -1 and 2 expect the end values, so the
    // position must be clamped. Model 7 with type 4 follows an exponential instead, from 5 Hz up
    // to about 550 Hz.
    const Case cases[] = {
        { 0, 1, 1.0f, 17070.0f }, { 0, 1, 0.0f, 8.3f }, { 0, 1, 0.75f, 0.5f * (1278.0f + 3040.0f) },
        { 5, 0, 1.0f, 17070.0f }, { 1, 4, 0.1f, 8.8f },
        { 2, 0, 1.0f, 16050.0f }, { 2, 0, 0.5f, 814.0f }, { 3, 4, 0.5f, 917.0f }, { 3, 1, 1.0f, 30000.0f },
        { 7, 0, 1.0f, 23050.0f }, { 7, 1, 0.5f, 814.0f }, { 7, 4, 1.0f, 5.0f * std::pow (1.059f, 82.0f) },
        { 7, 4, 0.0f, 5.0f }, { 7, 6, 0.5f, 1263.0f }, { 7, 2, 0.5f, 0.0f }, { 7, 7, 0.9f, 0.0f },
        { 0, 0, -1.0f, 8.3f }, { 0, 0, 2.0f, 17070.0f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "model " << c.model << " type " << c.type << " x " << c.x);
        EngineStateStorage<128> s;
        setEngineStateInt (s.state(), VoiceFilterState::Model, c.model);
        setEngineStateInt (s.state(), VoiceFilterState::Type, c.type);
        setEngineStateFloat (s.state(), VoiceFilterState::Cutoff, c.x);
        // The absolute floor of 1e-4 gives the rows that expect 0 Hz a tolerance; a purely
        // relative one would be zero there.
        EXPECT_NEAR (filterCutoffHz (s.state()), c.hz, std::max (c.hz * 1e-5f, 1e-4f));
    }
}

TEST (VoiceFilterParameters, ResonanceScaleAndDriveByModel)
{
    struct Case { int model; int type; int variant; float scale; float drive; };
    const Case cases[] = {
        { 0, 0, 0, 2.9f, 0.5f }, { 0, 1, 0, 3.3f, 0.5f }, { 0, 5, 0, 3.2f, 0.5f },
        { 1, 0, 0, 1.3f, 1.7f }, { 1, 3, 0, 2.2f, 1.7f },
        { 2, 0, 1, 1.8f, 1.6f }, { 2, 4, 0, 1.0f, 1.6f }, { 2, 4, 1, 0.0f, 1.6f },
        { 3, 4, 0, 2.9f, 0.8f }, { 7, 1, 0, 2.0f, 0.5f }, { 4, 0, 0, 0.0f, 1.0f }, { 6, 0, 0, 0.0f, 1.0f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "model " << c.model << " type " << c.type << " variant " << c.variant);
        EngineStateStorage<128> s;
        setEngineStateInt (s.state(), VoiceFilterState::Model, c.model);
        setEngineStateInt (s.state(), VoiceFilterState::Type, c.type);
        setEngineStateInt (s.state(), VoiceFilterState::Variant, c.variant);
        setEngineStateFloat (s.state(), VoiceFilterState::Resonance, 0.5f);
        // The stored resonance is 0.5, so model 0 with type 0 must give 0.5 * 2.9 = 1.45. A scale
        // of 0 means the setting has no effect.
        EXPECT_FLOAT_EQ (filterResonanceScale (s.state()), 0.5f * c.scale);
        EXPECT_FLOAT_EQ (filterModelDrive (c.model), c.drive);
    }
    // Model 7's other types keep a fixed trace of resonance.
    EngineStateStorage<128> s;
    setEngineStateInt (s.state(), VoiceFilterState::Model, 7);
    setEngineStateInt (s.state(), VoiceFilterState::Type, 3);
    EXPECT_FLOAT_EQ (filterResonanceScale (s.state()), 0.01f);
}

TEST (VoiceFilterParameters, DriveIsReadOnlyAndModelThreeForcesTheFourPoleLowPass)
{
    FilterRig rig (0, 4, 0.5f, 0.2f);
    ModuleEngineState& s = rig.state.state();
    ModuleParameterReport drive;
    // A copy of the whole state, so that a write to any word during the drive call shows up, not
    // just one to the drive word.
    const auto before = std::vector<unsigned char> (rig.state.mBytes, rig.state.mBytes + sizeof rig.state.mBytes);
    setVoiceFilterParameter (1234, VoiceFilterId::Drive, drive, s, rig.globals.get());
    // Model 0 drives at 0.5, and 20 log10(0.5) is -6.0206 dB. The 1234 passed in must not
    // influence the report.
    EXPECT_NEAR (drive.displayValue, -6.0206f, 1e-3f);
    EXPECT_EQ (drive.displayFormat, displayFormatCode (DisplayFormat::Decibels));
    EXPECT_EQ (drive.changeCount(), 0);
    EXPECT_EQ (std::vector<unsigned char> (rig.state.mBytes, rig.state.mBytes + sizeof rig.state.mBytes), before);

    // Model 3: the set of the model, the set of the type and the process
    // all keep the type at "4P LP".
    rig.set (VoiceFilterId::Model, 3);
    EXPECT_EQ (engineStateInt (s, VoiceFilterState::Type), VoiceFilterType::LowPass4);
    EXPECT_FLOAT_EQ (engineStateFloat (s, VoiceFilterState::Drive), 0.8f);
    rig.set (VoiceFilterId::Type, VoiceFilterType::HighPass2);
    EXPECT_EQ (engineStateInt (s, VoiceFilterState::Type), VoiceFilterType::LowPass4);
    // Written past the setter, so the forced type cannot come from there: filterMixMode has to
    // answer with the low-pass by itself, and process() has to put the word right.
    setEngineStateInt (s, VoiceFilterState::Type, VoiceFilterType::HighPass2);
    EXPECT_EQ (filterMixMode (s), LadderMode::LowPass4);
    rig.process();
    EXPECT_EQ (engineStateInt (s, VoiceFilterState::Type), VoiceFilterType::LowPass4);
    EXPECT_EQ (engineStateInt (s, VoiceFilterState::Engine), 1);
}

TEST (VoiceFilterParameters, LoadAgreesWithSetParameter)
{
    std::vector<int16_t> chunk (24, 0);
    chunk[0] = static_cast<int16_t> (typeCode (ModuleType::Filter) << 8 | 2);
    // Pairs of chunk word and raw value. The word index doubles as the parameter id in the calls
    // below, which lets one table feed both routes.
    const int values[][2] = { { 5, 3 }, { 7, 12000 }, { 8, 9000 }, { 9, 4000 }, { 10, 3000 }, { 11, 5 }, { 12, 1 } };
    for (const auto& v : values)
        chunk[static_cast<size_t> (v[0])] = static_cast<int16_t> (v[1]);
    EngineStateStorage<128> loaded, set;
    loadVoiceFilter (StoredWords (chunk.data(), chunk.size()), static_cast<int> (chunk.size()), loaded.state(), nullptr);
    for (const auto& v : values)
    {
        ModuleParameterReport report;
        setVoiceFilterParameter (v[1], v[0], report, set.state(), nullptr);
    }
    for (int word = VoiceFilterState::Model; word <= VoiceFilterState::Drive; ++word)
        EXPECT_EQ (engineStateInt (loaded.state(), word), engineStateInt (set.state(), word)) << word;
    EXPECT_EQ (engineStateInt (loaded.state(), VoiceFilterState::Type), VoiceFilterType::LowPass4);
    // 4000 / 16256 is about 0.246, so the trim comes to about 0.949.
    EXPECT_FLOAT_EQ (engineStateFloat (loaded.state(), VoiceFilterState::Trim), 0.9f + 0.2f * 4000.0f / 16256.0f);
}

//==============================================================================
TEST (VoiceFilter, PlainLadderFollowsItsTransferFunctionForEveryMix)
{
    constexpr float kCutoff = 0.7f;         // 470.1 .. 1278 Hz: 1278 Hz
    constexpr double kCutoffHz = 1278.0;
    constexpr double kResonance = 0.3;
    for (int type = 0; type < 7; ++type)
    {
        // Repeats the model 0 resonance scales by hand: type 0 at 0.3 gives 0.87. Type 7 is left
        // to the notch test, as it does not run through the ladder mixes.
        const double base = (type == 0 ? 2.9 : type == 1 ? 3.3 : 3.2) * kResonance;
        for (double hz : kTones)
        {
            SCOPED_TRACE (testing::Message() << "type " << type << " at " << hz << " Hz");
            // A new rig for every tone starts the drift and the filter memory afresh; with a
            // reused rig the drift at kMidBlocks would no longer match.
            FilterRig rig (0, type, kCutoff, static_cast<float> (kResonance));
            // At amplitude 0.01 and half drive the input reaches the saturator at 0.005, far
            // inside the straight part below 0.1.
            const Complex got = measuredGain (rig, hz, 0.01);
            expectClose (got, plainLadderResponse (type, kCutoffHz + driftHz (kMidBlocks), base, hz), 2e-3);
            EXPECT_EQ (engineStateInt (rig.state.state(), VoiceFilterState::Engine), 0);
        }
    }
}

TEST (VoiceFilter, PlainLadderHoldsAFullScaleCutoffAtThirteenKilohertz)
{
    // The model's full-scale target is 17,070 Hz; the plain ladder runs it at 13,000.
    for (double hz : { 3000.0, 9000.0, 13000.0, 16000.0 })
    {
        SCOPED_TRACE (hz);
        FilterRig rig (0, VoiceFilterType::LowPass4, 1.0f, 0.2f);
        EXPECT_FLOAT_EQ (filterCutoffHz (rig.state.state()), 17070.0f);
        // The expected response takes 13000 Hz without drift, although filterCutoffHz still
        // reports the unlimited 17070.
        expectClose (measuredGain (rig, hz, 0.01), plainLadderResponse (1, 13000.0, 3.3 * 0.2, hz), 2e-3);
    }
}

TEST (VoiceFilter, OversampledLadderFollowsItsTransferFunction)
{
    struct Case { int model; int type; int variant; int mix; double kScale; };
    // mix is the row of kTaps expected for the combination and need not equal the type: model 2
    // gives the two-pole high-pass with type 1 and variant 0, but the four-pole low-pass with type
    // 0 and variant 1.
    const Case cases[] = {
        { 1, 1, 0, 1, 1.0 }, { 1, 4, 0, 4, 1.0 }, { 2, 1, 0, 4, 1.0 }, { 2, 0, 1, 1, 1.0 },
        { 3, 4, 0, 1, 1.0 }, { 7, 1, 0, 1, 1.0 }, { 7, 0, 0, 0, 1.0 },
    };
    constexpr float kCutoff = 0.7f;
    constexpr double kResonance = 0.25;
    for (const Case& c : cases)
    {
        for (double hz : kTones)
        {
            SCOPED_TRACE (testing::Message() << "model " << c.model << " type " << c.type << " variant " << c.variant
                                             << " at " << hz << " Hz");
            FilterRig rig (c.model, c.type, kCutoff, static_cast<float> (kResonance));
            rig.set (VoiceFilterId::Variant, c.variant);
            rig.init();
            ModuleEngineState& s = rig.state.state();
            // Only model 1 has its cutoff multiplied by the trim in the expected response; for the
            // others the factor is 1.
            const double trim = c.model == 1 ? static_cast<double> (engineStateFloat (s, VoiceFilterState::Trim)) : 1.0;
            const double fc = static_cast<double> (filterCutoffHz (s)) * trim + driftHz (kMidBlocks);
            const double resonance = std::max (0.001, static_cast<double> (filterResonanceScale (s)));

            const bool hp2 = c.mix == 4;
            double k = 0.0;
            double gain = 1.0;
            const double f = fc;
            // k is the feedback gain, fitted per model as a polynomial in the cutoff. At 1000 Hz
            // it is about 4.034 for the model 1 low-pass, 3.694 for the high-pass and 2.017 for
            // model 3, whose output gain stays at 1.
            switch (c.model)
            {
                case 1:
                    k = hp2 ? 3.5998 + 0.0001 * f - 6e-9 * f * f
                            : 3.999 + 3.6078e-5 * f - 8.6346e-10 * f * f + 1.90062e-14 * f * f * f - 1.614492e-17 * f * f * f * f;
                    gain = hp2 ? 0.7 : 0.5;
                    break;
                case 2:
                    k = hp2 ? 3.5998 + 0.0001 * f - 6e-9 * f * f
                            : 1.9995 + 1.8039e-5 * f - 4.3173e-10 * f * f + 9.5031e-15 * f * f * f - 2.7246e-19 * f * f * f * f;
                    gain = 0.55;
                    break;
                case 3:
                    k = 1.9995 + 1.8039e-5 * f - 4.3173e-10 * f * f + 9.5031e-15 * f * f * f - 3.67246e-18 * f * f * f * f;
                    break;
                default:
                    k = 1.9995 + 1.8039e-5 * f - 4.3173e-10 * f * f + 9.5031e-15 * f * f * f - 4.09246e-18 * f * f * f * f;
                    gain = 1.3;
                    break;
            }
            const Complex expected = oversampledLadderResponse (c.mix, fc, k, resonance, filterModelDrive (c.model), gain, hz);
            // Models 1 and 2 wander a little in resonance with their drift.
            expectClose (measuredGain (rig, hz, 0.004), expected, c.model <= 2 ? 1e-2 : 2e-3);
        }
    }
}

TEST (VoiceFilter, NotchFollowsItsTwoSections)
{
    constexpr double kResonance = 0.4;
    constexpr double kSpread = 0.25;
    for (int model : { 0, 1 })
    {
        for (double hz : { 100.0, 600.0, 900.0, 1278.0, 1500.0, 5000.0 })
        {
            SCOPED_TRACE (testing::Message() << "model " << model << " at " << hz << " Hz");
            FilterRig rig (model, VoiceFilterType::Notch, 0.7f, static_cast<float> (kResonance));
            // 0.25 * 16256 is exactly 4064, so the spread survives the conversion to an integer
            // without rounding.
            rig.set (VoiceFilterId::Spread, static_cast<int> (kSpread * 16256.0));
            rig.init();
            const double trim = model == 1 ? static_cast<double> (engineStateFloat (rig.state.state(), VoiceFilterState::Trim)) : 1.0;
            const double base = (model == 0 ? 3.2 : 2.2) * kResonance;
            const double fc = static_cast<double> (filterCutoffHz (rig.state.state())) * trim + driftHz (kMidBlocks);
            expectClose (measuredGain (rig, hz, 0.05), notchResponse (fc, kSpread, base, hz), 2e-3);
        }
    }
}

TEST (VoiceFilter, FmInputOfOneOver192RaisesTheCutoffOneSemitone)
{
    // One semitone up on the cutoff: the response is the ladder's at 2^(1/12) x fc.
    constexpr double kCutoffHz = 1278.0;
    for (double hz : { 400.0, 1400.0, 4000.0 })
    {
        SCOPED_TRACE (hz);
        FilterRig rig (0, VoiceFilterType::LowPass4, 0.7f, 0.3f, true);
        // Filled once and left alone, so the modulation holds for the whole run. At 1/192 per
        // semitone the cutoff goes from 1278 to about 1354 Hz.
        ModuleRig::setValue (rig.fm, 1.0f / 192.0f);
        const Complex got = measuredGain (rig, hz, 0.01);
        const double fc = kCutoffHz * std::exp2 (1.0 / 12.0) + driftHz (kMidBlocks);
        expectClose (got, plainLadderResponse (1, fc, 3.3 * 0.3, hz), 3e-3);
        const double unmoved = kCutoffHz + driftHz (kMidBlocks);
        // Guards against a test that would pass anyway: the measured response must differ from the
        // one without modulation by more than 2 percent.
        EXPECT_GT (std::abs (got - plainLadderResponse (1, unmoved, 3.3 * 0.3, hz)), 0.02 * std::abs (got));
    }
}

TEST (VoiceFilter, WithoutAnInputCableAResonantFilterRings)
{
    for (int model : { 0, 1, 2, 3, 7 })
    {
        SCOPED_TRACE (model);
        // The plain ModuleRig has no audio cable, so any output has to come from the filter's own
        // feedback at full resonance.
        ModuleRig rig (ModuleType::Filter);
        rig.set (VoiceFilterId::Model, model);
        rig.set (VoiceFilterId::Type, VoiceFilterType::LowPass4);
        rig.set (VoiceFilterId::Cutoff, 9000);
        rig.set (VoiceFilterId::Resonance, 16256);
        rig.set (VoiceFilterId::Trim, 8128);
        rig.init();
        double energy = 0.0;
        for (int b = 0; b < 400; ++b)
        {
            rig.process();
            for (int n = 0; n < kBlock; ++n)
            {
                ASSERT_TRUE (std::isfinite (rig.out()[n]));
                energy += static_cast<double> (rig.out()[n] * rig.out()[n]);
            }
        }
        EXPECT_GT (energy, 1e-6);
        EXPECT_EQ (rig.output()->scalar, 0.0f);
    }
}

TEST (VoiceFilter, ModelsWithoutARangeOfTheirOwnStayFiniteAndAudible)
{
    for (int model : { 4, 5, 6 })
    {
        for (int type : { 0, 1, 4, 7 })
        {
            SCOPED_TRACE (testing::Message() << "model " << model << " type " << type);
            FilterRig rig (model, type, 0.8f, 0.5f);
            RigSine sine { 300.0, 0.5 };
            float peak = 0.0f;
            for (int b = 0; b < 300; ++b)
            {
                sine.next (rig.audio);
                rig.process();
                for (int n = 0; n < kBlock; ++n)
                {
                    ASSERT_TRUE (std::isfinite (rig.out()[n]));
                    peak = std::max (peak, std::fabs (rig.out()[n]));
                }
            }
            EXPECT_GT (peak, 0.01f);
            EXPECT_LT (peak, 10.0f);
        }
    }
}

TEST (VoiceFilter, MissingOutputBufferSetsTheErrorWord)
{
    ModuleRig rig (ModuleType::Filter);
    rig.init();
    // Taken away after init(), so the process call itself has to notice the null output and report
    // it.
    moduleOutputs (rig.instance)[0] = nullptr;
    rig.process();
    EXPECT_EQ (rig.globals->errorWord, -1);
}

TEST (VoiceFilter, ACutoffJumpDoesNotClick)
{
    for (int model : { 0, 1, 3 })
    {
        SCOPED_TRACE (model);
        // A tone far above the first cutoff and below the second.
        FilterRig rig (model, VoiceFilterType::LowPass2, 0.3f, 0.0f);
        RigSine sine { 2000.0, 0.5 };
        std::vector<float> y;
        for (int b = 0; b < 400; ++b)
        {
            if (b == 200)
                rig.set (VoiceFilterId::Cutoff, 16256);
            sine.next (rig.audio);
            rig.process();
            // Recording starts one block before the jump, so the step from the old cutoff to the
            // new one lies inside y and not at its edge.
            if (b >= 199)
                y.insert (y.end(), rig.out(), rig.out() + kBlock);
        }
        // The settled tone's sharpest bend is its own at the final level;
        // the way there never bends harder.
        const std::vector<float> settled (y.end() - 4 * kBlock, y.end());
        EXPECT_LT (largestBend (y), 1.05f * largestBend (settled));
    }
}

TEST (VoiceFilter, TailsDecayWithoutDenormals)
{
    for (const int type : { VoiceFilterType::LowPass4, VoiceFilterType::HighPass2, VoiceFilterType::Notch })
    {
        for (int model : { 0, 3 })
        {
            SCOPED_TRACE (testing::Message() << "model " << model << " type " << type);
            FilterRig rig (model, type, 0.5f, 0.5f);
            for (int n = 0; n < kBlock; ++n)
                rig.audio->samples()[n] = (n % 2 == 0) ? 0.9f : -0.7f;
            rig.process();
            ModulePort::fill (rig.audio, 0.0f);
            for (int b = 0; b < 20000; ++b)
            {
                rig.process();
                const VoiceFilterRun& run = voiceFilterRun (*rig.instance);
                // The filter memories are checked as well as the output, because a subnormal value
                // can linger in the feedback without reaching the output, and such values are slow
                // on many processors.
                for (float v : run.stage)
                    ASSERT_NE (std::fpclassify (v), FP_SUBNORMAL) << b;
                for (float v : run.notch)
                    ASSERT_NE (std::fpclassify (v), FP_SUBNORMAL) << b;
                for (int n = 0; n < kBlock; ++n)
                    ASSERT_NE (std::fpclassify (rig.out()[n]), FP_SUBNORMAL) << b;
            }
            // 20000 silent blocks must bring the tail below 1e-20, so a filter that stays normal
            // by holding a constant offset would fail here.
            EXPECT_LT (std::fabs (rig.out()[kBlock - 1]), 1e-20f);
        }
    }
}
