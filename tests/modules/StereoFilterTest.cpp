/*
 * Checks a stereo ladder filter from its shared math up to its place in a cable graph. The first
 * tests call pure functions and the load and set-parameter entry points on a bare block of engine
 * state. Later ones use FilterRig, which writes its state words and output buffers before
 * initModule and then hands blocks straight to the kernel. FilterGraph wraps such a rig and
 * reaches the same filter through processModule, with cables and one source buffer per slot. Its
 * tests connect first, then bind, then fill the buffers, because bind is what allocates them.
 * Expected values come from formulas or fixed numbers, or from a second filter run alongside.
 */
#include "ModuleRig.h"

#include "data/chunks/ModuleChunkRecords.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModuleInstance.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/engine/WideKernels.h"
#include "modules/filters/FilterFunctions.h"
#include "modules/filters/StereoFilter.h"
#include "vocabulary/ConnectionManager.h"
#include "modules/parameters/ModuleParameters.h"
#include "modules/registry/ModuleOps.h"
#include "vocabulary/ModuleRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr int kType = typeCode (ModuleType::StereoFilter);
constexpr int kFilterSlot = 40;
// Slot numbers of the cable sources. FilterGraph::connect derives the port kind from the slot's
// module type, and sourceOf picks the buffer size from that kind, so another number can mean
// another kind of buffer.
constexpr int kOscillator1 = 1;
constexpr int kOscillator2 = 2;
constexpr int kLfo1 = 22;
constexpr int kLfo2 = 23;
// Sine and ladderResponse both turn Hz into radians per sample with this rate, so the expected
// responses hold only if the filter works at the same one.
constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

//==============================================================================
// The shared functions.

TEST (FilterFunctions, CutoffTable)
{
    // The curve is a table with points 0.1 apart and straight lines between them: 0.05 lies
    // halfway between 20 and 50 Hz, giving 35, and 0.95 halfway between 15000 and 30000, giving
    // 22500. Positions outside 0 to 1 clamp to the ends, and a NaN lands on the lowest cutoff.
    struct Case { float position; float hz; };
    const Case cases[] = {
        { 0.0f, 20.0f }, { 0.05f, 35.0f }, { 0.1f, 50.0f }, { 0.5f, 917.0f }, { 0.55f, 1458.5f },
        { 0.9f, 15000.0f }, { 0.95f, 22500.0f }, { 1.0f, 30000.0f }, { 1.5f, 30000.0f }, { -0.1f, 20.0f },
        { std::numeric_limits<float>::quiet_NaN(), 20.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (stereoFilterCutoffHz (c.position), c.hz, c.hz * 1e-5f) << c.position;
}

TEST (FilterFunctions, DriveByMode)
{
    // Indexed by ladder mode: mode 1 uses 2.5, modes 3 and 5 use 2.1, the others 2.45. Drive is
    // resonance times this factor, so 0.5 in mode 3 gives 1.05.
    const float factors[kLadderModes] = { 2.45f, 2.5f, 2.45f, 2.1f, 2.45f, 2.1f, 2.45f, 2.45f };
    for (int mode = 0; mode < kLadderModes; ++mode)
        EXPECT_FLOAT_EQ (stereoFilterDrive (0.5f, mode), 0.5f * factors[mode]) << mode;
    // A mode outside the table falls back to the common factor and must not read past the end.
    EXPECT_FLOAT_EQ (stereoFilterDrive (1.0f, 42), 2.45f);
}

TEST (FilterFunctions, SaturatorIsTheSampledTanh)
{
    // 0.25 lies midway between the table samples at 0.2 and 0.3, so the result is the mean of
    // 0.19738 and 0.29131, which is 0.24434. The true tanh would give 0.24492, far outside the
    // tolerance.
    EXPECT_NEAR (sat (0.25f), 0.5 * (std::tanh (0.2) + std::tanh (0.3)), 1e-6);
    EXPECT_NEAR (sat (0.25f), 0.24434f, 1e-5f);
    EXPECT_NEAR (sat (-0.25f), -0.24434f, 1e-5f);
    // Input beyond the table holds its last value, 0.99989, which is tanh (4.9) to five digits;
    // the output does not creep on towards 1.
    EXPECT_NEAR (sat (10.0f), 0.99989f, 1e-5f);
    EXPECT_EQ (sat (0.0f), 0.0f);
    // Exactly linear below the first table step.
    EXPECT_NEAR (sat (0.05f), 0.5 * std::tanh (0.1), 1e-7);

    // Odd, rising, and never beyond its ceiling, even for huge or broken input.
    float previous = -1.0f;
    // Steps of 0.002 from -6 to 6, fine enough to visit each table segment many times and to run
    // past both ends. The start value of -1 lies below the lowest output, so the first rising
    // check holds.
    for (int i = -3000; i <= 3000; ++i)
    {
        const float x = static_cast<float> (i) / 500.0f;
        const float y = sat (x);
        // Compared exactly, since both signs must take the same path through the table; a tiny
        // difference would add an offset to symmetric signals.
        ASSERT_EQ (y, -sat (-x)) << x;
        ASSERT_GE (y, previous) << x;
        ASSERT_LE (std::fabs (y), 0.99989f) << x;
        previous = y;
    }
    EXPECT_LE (std::fabs (sat (1e30f)), 0.99989f);
    EXPECT_LE (std::fabs (sat (std::numeric_limits<float>::infinity())), 0.99989f);
    // A NaN must come out as a finite number, otherwise it would stay in the feedback loop for
    // good.
    EXPECT_TRUE (std::isfinite (sat (std::numeric_limits<float>::quiet_NaN())));
}

TEST (FilterFunctions, SemitoneRatioAndItsClamps)
{
    struct Case { float semitones; double ratio; };
    // Whole semitones are exact and fractions run along a straight line between them: 0.5 gives
    // 1.02973, where the true power is 1.02930. At -0.5 the line from 0 to +1 is extended
    // downwards, giving 0.97027 instead of the 0.97194 between -1 and 0. Input is held to -120 at
    // the bottom and 192 at the top, NaN going to the bottom; the top entry is 65534.88, a little
    // under 2^16, so 191.5 interpolates towards that value.
    const Case cases[] = {
        { 0.0f, 1.0 }, { 12.0f, 2.0 }, { -12.0f, 0.5 }, { 7.0f, std::exp2 (7.0 / 12.0) },
        { 0.5f, 1.0 + 0.5 * (std::exp2 (1.0 / 12.0) - 1.0) },
        // Truncation toward zero: a negative fraction reads the segment above.
        { -0.5f, 1.0 - 0.5 * (std::exp2 (1.0 / 12.0) - 1.0) },
        { -120.0f, std::exp2 (-10.0) }, { -121.0f, std::exp2 (-10.0) }, { -1e9f, std::exp2 (-10.0) },
        { 191.0f, std::exp2 (191.0 / 12.0) },
        { 191.5f, 0.5 * (std::exp2 (191.0 / 12.0) + 65534.88) },
        { 192.0f, 65534.88 }, { 193.0f, 65534.88 }, { 1e9f, 65534.88 },
        { std::numeric_limits<float>::quiet_NaN(), std::exp2 (-10.0) },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (semitoneRatio (c.semitones), c.ratio, c.ratio * 2e-6) << c.semitones;
}

TEST (FilterFunctions, DenormalGuardFlushesOnlyWhatIsFarBelowIt)
{
    EXPECT_EQ (guardDenormal (std::numeric_limits<float>::denorm_min()), 0.0f);
    EXPECT_EQ (guardDenormal (-1e-38f), 0.0f);
    // 1e-35 is still a normal float, as the denormal range begins below about 1.18e-38, yet it is
    // flushed too. The margin lets a decaying memory reach zero before it can become denormal.
    EXPECT_EQ (guardDenormal (1e-35f), 0.0f);
    EXPECT_EQ (guardDenormal (0.0f), 0.0f);
    EXPECT_EQ (guardDenormal (1.0f), 1.0f);
    EXPECT_EQ (guardDenormal (-0.3f), -0.3f);
    // Small but ordinary values must come back with the same bits, so the guard adds no error to
    // quiet signals.
    EXPECT_EQ (guardDenormal (1e-12f), 1e-12f);
}

//==============================================================================
// Load and set parameter.

std::vector<int16_t> defaultRecord()
{
    // Sized for the largest record, then cut to the length the initializer reports, so that the
    // loads below are told the real word count.
    std::vector<int16_t> record (static_cast<size_t> (kMaxModuleRecordWords), 0);
    const int words = initStereoFilterRecord (record.data(), 0, 0);
    EXPECT_GT (words, 11);
    record.resize (static_cast<size_t> (words));
    return record;
}

using State = EngineStateStorage<64>;

TEST (StereoFilterParameters, LoadReadsCutoffResonanceAndType)
{
    auto record = defaultRecord();
    struct Case { int selector; int mode; };
    // Selectors are clamped to 0..2 and doubled to get the ladder mode: 1 gives 2, 5 is held at 2
    // and gives 4, and -3 is held at 0.
    for (const Case c : { Case { 0, 0 }, Case { 1, 2 }, Case { 2, 4 }, Case { 5, 4 }, Case { -3, 0 } })
    {
        record[StereoFilterId::Type] = static_cast<int16_t> (c.selector);
        // Set to non-zero values so that a load copying either word into the state would show up
        // in the two zero checks at the end.
        record[StereoFilterId::Level] = 1234;
        record[StereoFilterId::Bypass] = 1;
        State s;
        callModuleLoad (kType, StoredWords (record.data(), record.size()), static_cast<int> (record.size()), &s.state(), nullptr);
        // Raw 16256 is full scale, so the stored fraction is raw / 16256; 8128 gives 0.5.
        EXPECT_FLOAT_EQ (engineStateFloat (s.state(), StereoFilterState::Cutoff), record[StereoFilterId::Cutoff] / 16256.0f);
        EXPECT_FLOAT_EQ (engineStateFloat (s.state(), StereoFilterState::Resonance), record[StereoFilterId::Resonance] / 16256.0f);
        EXPECT_EQ (engineStateInt (s.state(), StereoFilterState::Mode), c.mode) << c.selector;
        // Level and bypass come only through set parameter.
        EXPECT_EQ (engineStateWord (s.state(), StereoFilterState::Bypass), 0u);
        EXPECT_EQ (engineStateWord (s.state(), StereoFilterState::Level), 0u);
    }
}

TEST (StereoFilterParameters, SetParameterValuesFormatsAndChangedWords)
{
    struct Case
    {
        int id;
        int raw;
        int mode;           // preset in word 6
        float display;
        int format;
        int word;           // 0: nothing changes
        bool integer;
        float value;
    };
    // The displayed value can differ from the stored one. Cutoff shows Hz. Resonance stores 0.5
    // but shows the drive for the preset mode, 0.5 * 2.1 = 1.05 in mode 5. Type 5 shows the
    // clamped selector 2 and stores mode 4. Bypass stores 1 for positive input and 0 for negative.
    // Ids 12 and 3 are not handled and leave the display value and format at zero.
    const Case cases[] = {
        { StereoFilterId::Cutoff, 8128, 0, 917.0f, 15, StereoFilterState::Cutoff, false, 0.5f },
        { StereoFilterId::Cutoff, 16256, 0, 30000.0f, 15, StereoFilterState::Cutoff, false, 1.0f },
        { StereoFilterId::Resonance, 16256, 0, 2.45f, 4, StereoFilterState::Resonance, false, 1.0f },
        { StereoFilterId::Resonance, 16256, 1, 2.5f, 4, StereoFilterState::Resonance, false, 1.0f },
        { StereoFilterId::Resonance, 8128, 5, 1.05f, 4, StereoFilterState::Resonance, false, 0.5f },
        { StereoFilterId::Type, 1, 0, 1.0f, 8, StereoFilterState::Mode, true, 2.0f },
        { StereoFilterId::Type, 5, 0, 2.0f, 8, StereoFilterState::Mode, true, 4.0f },
        { StereoFilterId::Type, -1, 4, 0.0f, 8, StereoFilterState::Mode, true, 0.0f },
        { StereoFilterId::Level, 4064, 0, 0.25f, 4, StereoFilterState::Level, false, 0.25f },
        { StereoFilterId::Bypass, 1, 0, 1.0f, 9, StereoFilterState::Bypass, true, 1.0f },
        { StereoFilterId::Bypass, 7, 0, 1.0f, 9, StereoFilterState::Bypass, true, 1.0f },
        { StereoFilterId::Bypass, -2, 0, 0.0f, 9, StereoFilterState::Bypass, true, 0.0f },
        { 12, 8128, 0, 0.0f, 0, 0, false, 0.0f },
        { 3, 8128, 0, 0.0f, 0, 0, false, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "id " << c.id << " raw " << c.raw);
        State s;
        // Must be set before the call, because the resonance display reads the mode from the
        // state.
        setEngineStateInt (s.state(), StereoFilterState::Mode, c.mode);
        ModuleParameterReport report;
        callModuleSetParameter (kType, c.raw, c.id, report, &s.state(), nullptr);
        EXPECT_NEAR (report.displayValue, c.display, std::fabs (c.display) * 1e-5f);
        EXPECT_EQ (report.displayFormat, c.format);
        if (c.word == 0)
        {
            // Without a change the first entries of the change lists mean nothing, so the checks
            // below are skipped.
            EXPECT_EQ (report.changeCount(), 0);
            continue;
        }
        ASSERT_EQ (report.changeCount(), 1);
        // The report names the state word that changed, which is not the parameter id passed in.
        EXPECT_EQ (report.changedIds[0], c.word);
        if (c.integer)
        {
            EXPECT_EQ (engineStateInt (s.state(), c.word), static_cast<int> (c.value));
            EXPECT_EQ (report.changedValues[0], static_cast<uint32_t> (c.value));
        }
        else
        {
            EXPECT_NEAR (engineStateFloat (s.state(), c.word), c.value, 1e-6f);
            // For float words the report carries the bit pattern of the float, not a converted
            // integer.
            EXPECT_EQ (report.changedValues[0], engineStateWord (s.state(), c.word));
        }
    }
}

TEST (StereoFilterParameters, LoadAgreesWithSetParameter)
{
    auto record = defaultRecord();
    // The low values step through the Type selectors and just past the last one, while the large
    // ones spread over the range of cutoff and resonance and push Type far into its clamp.
    for (int raw : { 0, 1, 2, 3, 4000, 8128, 16256 })
    {
        for (int id : { StereoFilterId::Cutoff, StereoFilterId::Resonance, StereoFilterId::Type })
        {
            auto chunk = record;
            chunk[static_cast<size_t> (id)] = static_cast<int16_t> (raw);
            State loaded;
            callModuleLoad (kType, StoredWords (chunk.data(), chunk.size()), static_cast<int> (chunk.size()),
                            &loaded.state(), nullptr);
            State set;
            // Starting from the loaded bytes, setting the same raw value again must change no bit.
            // This catches a different rounding in the two paths as well as a stray write to
            // another word.
            std::memcpy (set.mBytes, loaded.mBytes, sizeof set.mBytes);
            ModuleParameterReport report;
            callModuleSetParameter (kType, raw, id, report, &set.state(), nullptr);
            EXPECT_EQ (std::memcmp (loaded.mBytes, set.mBytes, sizeof set.mBytes), 0) << id << " " << raw;
        }
    }
}

//==============================================================================
// The filter at work.

/** One filter instance from its own pool element, with its two outputs. */
class FilterRig
{
public:
    explicit FilterRig (int selector = 0, float cutoff = 0.5f, float resonance = 0.0f, bool withRight = true)
    {
        // State and outputs must be in place before initModule. Level and bypass are not set here:
        // run() passes the level with each block, and setBypass() writes the other.
        setEngineStateFloat (state.state(), StereoFilterState::Cutoff, cutoff);
        setEngineStateFloat (state.state(), StereoFilterState::Resonance, resonance);
        setEngineStateInt (state.state(), StereoFilterState::Mode, stereoFilterModeOfSelector (selector));

        instance = pool.allocate (kType);
        EXPECT_NE (instance, nullptr);
        SignalBuffer** outputs = moduleOutputs (instance);
        outputs[0] = buffers->allocBlockBuffer();
        // A null second output makes the kernel leave out the right channel.
        outputs[1] = withRight ? buffers->allocBlockBuffer() : nullptr;
        initModule (instance, kType, &state.state(), 0, nullptr);
    }

    void setMode (int mode)
    {
        // Writes the ladder mode itself, since selectors reach only modes 0, 2 and 4. The new init
        // also clears the channel memories, unless KeepState is set on the instance.
        setEngineStateInt (state.state(), StereoFilterState::Mode, mode);
        initModule (instance, kType, &state.state(), 0, nullptr);
    }

    // No init here: the running filter reads the word at its next block and fades, which an init
    // would cut short by resetting the wet level.
    void setBypass (bool on) { setEngineStateInt (state.state(), StereoFilterState::Bypass, on ? 1 : 0); }

    const float* left() { return moduleOutput (instance, 0)->samples(); }
    // Needs a rig built with withRight; otherwise there is no buffer behind output 1.
    const float* right() { return moduleOutput (instance, 1)->samples(); }

    void run (const float* l, const float* r, float level = 1.0f, bool unityPassband = false)
    {
        // Calls the kernel directly, so neither cables nor modulation take part, and the fields
        // not set here keep their defaults.
        StereoFilterInputs inputs;
        inputs.left = l;
        inputs.right = r;
        inputs.level = level;
        inputs.unityPassband = unityPassband;
        stereoFilterKernel (*instance, inputs);
    }

    ModulePool pool { 3, 2, ModulePoolSet::kPoolSizes[3].stride };
    std::unique_ptr<SignalBufferPool> buffers = std::make_unique<SignalBufferPool>();
    State state;
    // Points into the pool, which is declared first and therefore destroyed last.
    ModuleInstance* instance = nullptr;
};

/** A sine of `hz` at `amplitude`, block by block. */
struct Sine
{
    Sine (double frequency, double level) : hz (frequency), amplitude (level) {}

    double hz;
    double amplitude;
    // Counts samples across blocks, so the phase runs on without a jump. Tests save it as the
    // start index for measureTone, which lets them compare phase as well as level.
    long n = 0;
    // Overwritten by each next(), which returns the same pointer every time. Copy the samples to
    // keep them beyond the following call.
    float block[kSignalBlockSamples] = {};

    const float* next()
    {
        for (float& s : block)
            s = static_cast<float> (amplitude * std::sin (2.0 * kPi * hz * static_cast<double> (n++) / kRate));
        return block;
    }
};

/** The linear response of the ladder from the coefficients alone: four
    stages u (a + b z^-1) / (1 - (1 - u) z^-1) behind the saturator's slope
    k, the fourth pole fed back one sample late with gain 0.9 d K, the
    mode's taps on the stage outputs, and the input halved. */
std::complex<double> ladderResponse (int mode, double cutoffHz, double resonance, double hz)
{
    // One row per mode, one weight for each power of the stage response from 0 to 4. Row 4 is 1 -
    // 2s + s^2 = (1 - s)^2, which vanishes at DC, where s is 1; row 0 keeps s^2 alone, which is 1
    // there.
    const double taps[8][5] = { { 0, 0, 1, 0, 0 }, { 0, 0, 0, 0, 1 }, { 0, 2, -3, 0, 0 }, { 0, 0, 4, -8, 4 },
                                { 1, -2, 1, 0, 0 }, { 1, -4, 6, -4, 1 }, { 1, -1, 0, 0, 0 }, { 0, 1, -1, 0, 0 } };
    // Written out again rather than taken from stereoFilterDrive, so that an error there cannot
    // cancel itself in this comparison.
    const double driveFactor = mode == 1 ? 2.5 : (mode == 3 || mode == 5) ? 2.1 : 2.45;
    const double drive = std::max (0.001, resonance * driveFactor);

    // The cutoff in radians per sample: 917 Hz gives 0.13065. The polynomial below turns it into a
    // stage coefficient u of about 0.1221.
    const double v = 2.0 * kPi * cutoffHz / kRate;
    const double u = 0.9892 * v - 0.4342 * v * v + 0.1381 * v * v * v - 0.0202 * v * v * v * v;
    // Feedback gain correction that falls as the cutoff rises; at 917 Hz it is (1.5 - 0.043) * 1.2
    // = 1.748.
    const double compensation = (1.5 - 0.75 * 6.25e-5 * cutoffHz) * 1.2;
    // Slope of the saturator's first table segment, about 0.9967. The linear model holds only
    // while the signal at the saturator stays below 0.1.
    const double slope = 10.0 * std::tanh (0.1);

    const std::complex<double> zInv = std::polar (1.0, -2.0 * kPi * hz / kRate);
    const std::complex<double> stage = u * (0.7692308 + 0.23076923 * zInv) / (1.0 - (1.0 - u) * zInv);
    // The closed loop at the saturator output: the halved input over one plus the loop gain. The
    // separate zInv is the sample of delay in the feedback path, without which the resonance peak
    // would move.
    const std::complex<double> s0 = 0.5 * slope / (1.0 + slope * 0.9 * drive * compensation * zInv * std::pow (stage, 4));
    std::complex<double> sum = 0.0;
    std::complex<double> power = 1.0;
    for (int i = 0; i < 5; ++i)
    {
        sum += taps[mode][i] * power;
        power *= stage;
    }
    return sum * s0;
}

TEST (StereoFilter, SineSweepFollowsTheLadderResponse)
{
    // Cutoff position 0.5 is 917 Hz; the drift adds 0.2 Hz per radian of
    // its 0.04 Hz phase.
    constexpr double kCutoffHz = 917.0;
    constexpr double kResonance = 0.5;
    constexpr int kSettleBlocks = 300;
    constexpr int kMeasureBlocks = 128;
    const double hzList[] = { 60.0, 250.0, 600.0, 917.0, 1400.0, 3000.0, 7000.0, 14000.0 };

    for (int mode = 0; mode < kLadderModes; ++mode)
    {
        for (double hz : hzList)
        {
            SCOPED_TRACE (testing::Message() << "mode " << mode << " at " << hz << " Hz");
            // A fresh rig for each frequency, so no memory of the previous tone reaches the
            // measurement.
            FilterRig rig (0, 0.5f, static_cast<float> (kResonance));
            rig.setMode (mode);
            // Only 0.01, to keep the saturator on its straight first segment, where ladderResponse
            // applies.
            Sine sine { hz, 0.01 };
            for (int b = 0; b < kSettleBlocks; ++b)
            {
                const float* in = sine.next();
                rig.run (in, in);
            }
            const long first = sine.n;
            std::vector<float> left, right;
            for (int b = 0; b < kMeasureBlocks; ++b)
            {
                const float* in = sine.next();
                rig.run (in, in);
                left.insert (left.end(), rig.left(), rig.left() + kSignalBlockSamples);
                right.insert (right.end(), rig.right(), rig.right() + kSignalBlockSamples);
            }

            // Counted to the middle of the measured stretch, so the drift used is its average
            // there: 364 blocks of 32 samples are 0.264 s, a phase of 0.0664 rad, and so about
            // 0.013 Hz added to 917.
            const double blocks = kSettleBlocks + kMeasureBlocks / 2.0;
            const double drift = 0.2 * blocks * 2.0 * kPi * 0.04 * 32.0 / kRate;
            const std::complex<double> expected = ladderResponse (mode, kCutoffHz + drift, kResonance, hz);
            const std::complex<double> got = test::measureTone (left, first, hz) / sine.amplitude;
            // The floor keeps the relative error meaningful where the response is close to zero;
            // below it the test allows a fixed error of 2e-6.
            const double scale = std::max (std::abs (expected), 1e-3);
            EXPECT_LT (std::abs (got - expected) / scale, 2e-3) << "expected |H| " << std::abs (expected) << " got "
                                                                << std::abs (got);
            EXPECT_EQ (left, right) << "both channels run the same filter";
        }
    }
}

// A low-pass opened to the top passes its input as it is (at the ladder's
// pass-band gain, half the input): flat within 0.5 dB up to 20 kHz, both
// low-pass modes. Just below the top, and in the other modes, the ladder
// filters as before.
TEST (StereoFilter, ALowPassOpenedToTheTopPassesItsInputAsItIs)
{
    struct Case { int mode; float cutoff; double hz; bool flat; };
    // The 0.99 cases make sure a low-pass close to the top is already flat at both ends of the
    // band. The last two guard the other side: a lower cutoff must still filter, and a high-pass
    // must not be opened.
    const Case cases[] = { { LadderMode::LowPass2, 1.0f, 20000.0, true }, { LadderMode::LowPass2, 0.99f, 12000.0, true },
                           { LadderMode::LowPass4, 1.0f, 16000.0, true }, { LadderMode::LowPass2, 0.99f, 100.0, true },
                           { LadderMode::LowPass2, 0.8f, 16000.0, false }, { LadderMode::HighPass2, 1.0f, 1000.0, false } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << k.mode << " cutoff " << k.cutoff << " at " << k.hz << " Hz");
        FilterRig rig (0, k.cutoff);
        rig.setMode (k.mode);
        Sine sine { k.hz, 0.5 };
        for (int b = 0; b < 300; ++b)
        {
            const float* in = sine.next();
            rig.run (in, in);
        }
        const long first = sine.n;
        std::vector<float> left;
        for (int b = 0; b < 128; ++b)
        {
            const float* in = sine.next();
            rig.run (in, in);
            left.insert (left.end(), rig.left(), rig.left() + kSignalBlockSamples);
        }
        // 0 dB stands for half the input, an amplitude of 0.25 here. The filtered cases must
        // therefore measure below about 0.177.
        const double db = 20.0 * std::log10 (std::abs (test::measureTone (left, first, k.hz)) / (0.5 * sine.amplitude));
        if (k.flat)
        {
            EXPECT_NEAR (db, 0.0, 0.5);
        }
        else
        {
            EXPECT_LT (db, -3.0);
        }
    }
}

TEST (StereoFilter, SilenceInGivesExactSilenceAndDecayStaysOutOfDenormals)
{
    const float zero[kSignalBlockSamples] = {};
    for (int selector = 0; selector <= 2; ++selector)
    {
        FilterRig rig (selector, 0.3f, 0.9f);
        for (int b = 0; b < 50; ++b)
        {
            rig.run (zero, zero);
            for (int n = 0; n < kSignalBlockSamples; ++n)
                ASSERT_EQ (rig.left()[n], 0.0f);
        }

        // A burst, then silence: the tail dies away without ever passing
        // through the denormal range.
        float burst[kSignalBlockSamples];
        // Alternating 0.9 and -0.7 is a constant 0.1 plus a swing of 0.8 at half the sample rate,
        // so both the low-pass and the high-pass modes get something to ring on.
        for (int n = 0; n < kSignalBlockSamples; ++n)
            burst[n] = (n % 2 == 0) ? 0.9f : -0.7f;
        rig.run (burst, burst);
        float tail = 0.0f;
        for (int b = 0; b < 5000; ++b)
        {
            rig.run (zero, zero);
            // Restarted for each block, so the final check sees only the peak of the last one.
            tail = 0.0f;
            for (int n = 0; n < kSignalBlockSamples; ++n)
            {
                ASSERT_NE (std::fpclassify (rig.left()[n]), FP_SUBNORMAL) << "block " << b;
                tail = std::max (tail, std::fabs (rig.left()[n]));
            }
            // The memories are examined as well, because an output can be zero while a pole or the
            // feedback still creeps through denormals and slows the processor.
            const auto& channel = stereoFilterRun (*rig.instance).channels[0];
            for (float p : channel.pole)
                ASSERT_NE (std::fpclassify (p), FP_SUBNORMAL) << "block " << b;
            ASSERT_NE (std::fpclassify (channel.feedback), FP_SUBNORMAL) << "block " << b;
        }
        EXPECT_LT (tail, 1e-28f) << selector;
    }
}

TEST (StereoFilter, BypassFadesToHalfTheInput)
{
    FilterRig rig (0, 0.3f, 0.4f);
    Sine sine { 3000.0, 0.5 };
    for (int b = 0; b < 40; ++b)
    {
        const float* in = sine.next();
        rig.run (in, in);
    }
    float difference = 0.0f;
    for (int n = 0; n < kSignalBlockSamples; ++n)
        difference = std::max (difference, std::fabs (rig.left()[n] - 0.5f * sine.block[n]));
    // Shows that the filter really changes this tone; without it the comparison with half the
    // input would prove nothing.
    EXPECT_GT (difference, 0.05f) << "filtering before the switch";

    rig.setBypass (true);
    std::vector<float> in, out;
    for (int b = 0; b < 8; ++b)
    {
        const float* block = sine.next();
        rig.run (block, block);
        in.insert (in.end(), block, block + kSignalBlockSamples);
        out.insert (out.end(), rig.left(), rig.left() + kSignalBlockSamples);
    }
    // 5 % per sample: the wet share is 0.95^(n + 1) at sample n.
    for (size_t n = 0; n < in.size(); ++n)
    {
        // At sample 100 the wet share is 0.95^101 = 0.0056, so the allowed difference there is
        // about 0.0068. The factor 1.2 leaves room for the distance between the filtered and the
        // dry signal.
        const double wet = std::pow (0.95, static_cast<double> (n + 1));
        ASSERT_NEAR (out[n], 0.5f * in[n], 1.2 * wet + 1e-6) << n;
    }
    EXPECT_NEAR (out[100], 0.5f * in[100], 0.01f);

    // Once the wet share is below 1e-10 it is 0: exactly half the input.
    for (int b = 0; b < 20; ++b)
    {
        // The share drops below 1e-10 after 449 samples, a little over 14 blocks. The 8 blocks
        // above and these 20 leave ample room for it to snap to zero.
        const float* block = sine.next();
        rig.run (block, block);
    }
    for (int n = 0; n < kSignalBlockSamples; ++n)
        EXPECT_EQ (rig.left()[n], 0.5f * sine.block[n]);
    EXPECT_EQ (stereoFilterRun (*rig.instance).wetLevel, 0.0f);

    // And back: the filter fades in again.
    rig.setBypass (false);
    for (int b = 0; b < 10; ++b)
    {
        const float* block = sine.next();
        rig.run (block, block);
    }
    EXPECT_GT (stereoFilterRun (*rig.instance).wetLevel, 0.99f);
}

TEST (StereoFilter, KeepStateKeepsTheMemories)
{
    Sine sine { 500.0, 0.5 };
    FilterRig rig (0, 0.4f, 0.3f);
    for (int b = 0; b < 20; ++b)
    {
        const float* in = sine.next();
        rig.run (in, in);
    }
    // Taken by value, since the init below works on the instance's own copy.
    const StereoFilterChannel before = stereoFilterRun (*rig.instance).channels[0];
    // With empty memories, keeping and clearing would look the same.
    ASSERT_NE (before.pole[3], 0.0f);

    rig.instance->flags |= ModuleFlag::KeepState;
    initModule (rig.instance, kType, &rig.state.state(), 0, nullptr);
    EXPECT_EQ (std::memcmp (&stereoFilterRun (*rig.instance).channels[0], &before, sizeof before), 0);
    // Even when the memories are kept, the init marks the next block as the first one.
    EXPECT_EQ (stereoFilterRun (*rig.instance).firstBlock, 1);

    rig.instance->flags = 0;
    initModule (rig.instance, kType, &rig.state.state(), 0, nullptr);
    const StereoFilterChannel cleared {};
    EXPECT_EQ (std::memcmp (&stereoFilterRun (*rig.instance).channels[0], &cleared, sizeof cleared), 0);
    EXPECT_EQ (stereoFilterRun (*rig.instance).wetLevel, 1.0f);
}

TEST (StereoFilter, EachChannelFollowsItsOwnInputAloneBitForBit)
{
    // Different signals per side through a resonant ladder in several modes,
    // the same two swapped in a second filter, and one of them beside
    // silence in a third: each channel's bits follow its own input alone.
    for (int selector : { 0, 2, 5, 7 })
    {
        SCOPED_TRACE (selector);
        FilterRig straight (selector, 0.45f, 0.8f), swapped (selector, 0.45f, 0.8f), oneSided (selector, 0.45f, 0.8f);
        // c repeats a, d repeats b and e repeats a as separate generators, because a second next()
        // on one of them would move on to the following block.
        Sine a (220.0, 0.9), b (1700.0, 0.6), c (220.0, 0.9), d (1700.0, 0.6), e (220.0, 0.9);
        const float silence[kSignalBlockSamples] = {};
        for (int block = 0; block < 200; ++block)
        {
            const float* inA = a.next();
            const float* inB = b.next();
            const float* inC = c.next();
            const float* inD = d.next();
            straight.run (inA, inB);
            swapped.run (inD, inC);
            oneSided.run (e.next(), silence);
            ASSERT_EQ (std::memcmp (straight.left(), swapped.right(), sizeof (float) * kSignalBlockSamples), 0) << block;
            ASSERT_EQ (std::memcmp (straight.right(), swapped.left(), sizeof (float) * kSignalBlockSamples), 0) << block;
            // Compared as bytes with positive zeros, so even a -0.0 on the silent side would count
            // as leakage.
            ASSERT_EQ (std::memcmp (oneSided.right(), silence, sizeof silence), 0) << "the silent side, block " << block;
            ASSERT_EQ (std::memcmp (oneSided.left(), straight.left(), sizeof silence), 0) << block;
        }
    }
}

// The wide kernel's stereo loop against the baseline one, bit for bit, in
// every mode, at the ladder's level and at the master path's unity one:
// noise loud enough to pass the saturator's table, a NaN to recover from,
// the bypass fading out and staying out (the wide loop's settled forms)
// with zeros of both signs and an infinite level in the input there, then
// back, the cutoff at the top where the filter opens and the coefficient
// holds, a level below one.
TEST (StereoFilter, TheWideKernelIsTheBaselineBitForBit)
{
    for (int form = 0; form < 2 * kLadderModes; ++form)
    {
        // Even forms run the ladder's level and odd ones the unity pass band: form 5 is mode 2
        // with unity.
        const int mode = form / 2;
        const bool unity = form % 2 != 0;
        SCOPED_TRACE (testing::Message() << "mode " << mode << (unity ? ", unity pass band" : ""));
        FilterRig baseline (0, 0.6f, 0.9f), wide (0, 0.6f, 0.9f);
        baseline.setMode (mode);
        wide.setMode (mode);
        // A fixed seed restarts the same noise for each form, so a failing block can be
        // reproduced. The unsigned arithmetic wraps by definition, and reading it as signed over
        // 2^31 gives -1 to 1.
        uint32_t noise = 7;
        float left[kSignalBlockSamples], right[kSignalBlockSamples];
        for (int block = 0; block < 140; ++block)
        {
            const float amplitude = block < 40 ? 8.0f : 0.3f;
            for (int i = 0; i < kSignalBlockSamples; ++i)
            {
                noise = noise * 196314165u + 907633515u;
                left[i] = amplitude * static_cast<float> (static_cast<int32_t> (noise)) / 2147483648.0f;
                right[i] = 0.5f * left[i] + (i % 3 == 0 ? 0.1f : -0.2f);
            }
            // The right channel was already computed from the clean sample, so the NaN enters on
            // the left only and the right must go on undisturbed.
            if (block == 20)
                left[7] = std::numeric_limits<float>::quiet_NaN();
            // Bypass starts at block 50, so by block 70 it has faded for 640 samples, more than
            // the 449 needed for a wet share of zero. The signed zeros thus meet the settled loop,
            // where a sum and a plain copy could differ in sign.
            if (block >= 70 && block < 90 && block % 3 == 0)
            {
                left[5] = -0.0f;
                right[11] = 0.0f;
                right[12] = -0.0f;
            }
            for (FilterRig* rig : { &baseline, &wide })
            {
                // The words are written without an init, so both filters meet the changes while
                // running and carry their memories across.
                rig->setBypass ((block >= 50 && block < 90) || block >= 120);
                setEngineStateFloat (rig->state.state(), StereoFilterState::Cutoff, block >= 100 ? 1.0f : 0.6f);
            }
            float level = block % 2 == 0 || block >= 120 ? 1.0f : 0.7f;
            if (block == 85)
                level = std::numeric_limits<float>::infinity();
            // The choice of kernel is shared by both rigs, so it has to be set before each of the
            // two runs.
            useWideKernels (false);
            baseline.run (left, right, level, unity);
            useWideKernels (true);
            wide.run (left, right, level, unity);
            // Bytes are compared because a NaN never equals itself and -0.0 equals 0.0, so a float
            // comparison would fail on the one and miss the other.
            ASSERT_EQ (std::memcmp (baseline.left(), wide.left(), sizeof left), 0) << "block " << block;
            ASSERT_EQ (std::memcmp (baseline.right(), wide.right(), sizeof right), 0) << "block " << block;
            // Comparing the whole run state catches a difference in the memories at the block
            // where it arises, before it can be heard.
            ASSERT_EQ (std::memcmp (&stereoFilterRun (*baseline.instance), &stereoFilterRun (*wide.instance),
                                    sizeof (StereoFilterRun)),
                       0)
                << "block " << block;
        }
    }
}

TEST (StereoFilter, OneOutputComputesOneChannel)
{
    FilterRig rig (0, 0.5f, 0.2f, false);
    Sine sine { 200.0, 0.5 };
    for (int b = 0; b < 10; ++b)
    {
        const float* in = sine.next();
        rig.run (in, in);
    }
    EXPECT_NE (rig.left()[7], 0.0f);
    const auto& run = stereoFilterRun (*rig.instance);
    for (float p : run.channels[1].pole)
        EXPECT_EQ (p, 0.0f) << "the right channel without an output is not run";
}

//==============================================================================
// Through the graph: cables into the filter slot of a program.

/** A program graph with the filter at slot 40 and test-owned source buffers. */
class FilterGraph
{
public:
    FilterGraph() { manager.bindConnections (cables.get(), 0); }

    int connect (int srcSlot, int srcPort, int input, float amount, int polarity = 0)
    {
        // The amount is scaled to raw units, so 0.25 becomes 4064. The tests take a result of 0 or
        // more as success and pass polarity 1 for a bipolar cable.
        return manager.addConnection (modulePortKind (moduleTypeOfSlot (srcSlot), srcPort), srcSlot, srcPort, 0,
                                      kFilterSlot, input, static_cast<int> (std::lround (amount * 16256.0f)), 0, polarity);
    }

    /** The source buffer array in cable order, from one buffer per source slot. */
    void bind()
    {
        // Entry i must belong to cable i of the manager, so bind again after any further connect.
        for (int i = 0; i < manager.getNumConnections(); ++i)
            sources[static_cast<size_t> (i)] = sourceOf (connectionSourceSlot (manager.getConnections()[i]),
                                                         connectionLowField (manager.getConnections()[i]));
    }

    SignalBuffer* sourceOf (int slot, int kind)
    {
        // Cables from the same slot share one buffer, and the kind of the first one decides its
        // size.
        auto& buffer = bySlot[static_cast<size_t> (slot)];
        if (buffer == nullptr)
            buffer = isAudioPortKind (kind) ? rig.buffers->allocBlockBuffer() : rig.buffers->allocSmallBuffer();
        return buffer;
    }

    void process()
    {
        const int first = manager.getFirstConnectionOfSlot (kFilterSlot);
        // A failed fatal assertion returns only from this function, which must be void for that
        // reason; the calling test runs on.
        ASSERT_NE (first, ConnectionManager::kNone);
        // Both arrays are moved by the same offset to keep cables and sources in step.
        processModule (rig.instance, manager.getConnections() + first, sources.data() + first,
                       manager.getInputConnectionCounts (kFilterSlot));
    }

    FilterRig rig { 0, 0.5f, 0.0f };
    // Handed to the manager in the constructor and declared before it, so it outlives the manager.
    std::unique_ptr<Connection[]> cables { new Connection[ConnectionManager::kMaxConnections] {} };
    ConnectionManager manager;
    std::vector<SignalBuffer*> sources = std::vector<SignalBuffer*> (ConnectionManager::kMaxConnections, nullptr);
    std::vector<SignalBuffer*> bySlot = std::vector<SignalBuffer*> (kModuleSlotCount, nullptr);
};

TEST (StereoFilter, GraphFeedsEachChannelFromItsFirstCable)
{
    FilterGraph g;
    ASSERT_GE (g.connect (kOscillator1, 0, StereoFilterInput::Left, 0.25f), 0);
    ASSERT_GE (g.connect (kOscillator2, 0, StereoFilterInput::Right, 0.25f), 0);
    g.bind();
    ModulePort::fill (g.bySlot[kOscillator1], 0.4f);
    ModulePort::fill (g.bySlot[kOscillator2], 0.0f);

    std::vector<float> left;
    for (int b = 0; b < 200; ++b)
    {
        g.process();
        ASSERT_EQ (g.rig.right()[31], 0.0f) << "a silent right input stays silent";
    }
    // DC through the low-pass settles at the saturated half input: the
    // cable's amount (0.25) is not applied to audio.
    EXPECT_NEAR (g.rig.left()[31], sat (0.2f), 1e-3f);
}

TEST (StereoFilter, OutputLevelInput)
{
    // Unconnected: level 1. A cable of amount 0: level 0, so silence.
    FilterGraph open;
    open.connect (kOscillator1, 0, StereoFilterInput::Left, 1.0f);
    open.bind();
    ModulePort::fill (open.bySlot[kOscillator1], 0.4f);
    for (int b = 0; b < 100; ++b)
        open.process();
    const float unity = open.rig.left()[31];
    EXPECT_GT (unity, 0.1f);

    FilterGraph zero;
    zero.connect (kOscillator1, 0, StereoFilterInput::Left, 1.0f);
    zero.connect (kLfo1, 0, StereoFilterInput::OutputLevel, 0.0f);
    zero.bind();
    ModulePort::fill (zero.bySlot[kOscillator1], 0.4f);
    // The source is not zero, so only the amount of 0 can silence the output, and it has to do so
    // from the first block on.
    ModulePort::fill (zero.bySlot[kLfo1], 0.8f);
    for (int b = 0; b < 100; ++b)
    {
        zero.process();
        for (int n = 0; n < kSignalBlockSamples; ++n)
            ASSERT_EQ (zero.rig.left()[n], 0.0f);
    }

    // A bipolar cable of amount 0.5 from a source at 1.0: level 0.5.
    FilterGraph half;
    half.connect (kOscillator1, 0, StereoFilterInput::Left, 1.0f);
    half.connect (kLfo1, 0, StereoFilterInput::OutputLevel, 0.5f, 1);
    half.bind();
    ModulePort::fill (half.bySlot[kOscillator1], 0.4f);
    ModulePort::fill (half.bySlot[kLfo1], 1.0f);
    for (int b = 0; b < 100; ++b)
        half.process();
    // The narrow tolerance also fixes where the level acts. After the saturator it gives half of
    // 0.1974, or 0.0987; before it, sat (0.1) would give 0.0997.
    EXPECT_NEAR (half.rig.left()[31], 0.5f * unity, 1e-6f);
}

TEST (StereoFilter, CutoffModulationMovesTheCutoffBySemitones)
{
    // +1 octave of modulation (12 / 192 of full scale, bipolar) must match
    // a filter set an octave higher. At 250 Hz and 500 Hz (positions between
    // 181 and 413, 413 and 917) the positions are exact to interpolate.
    const float base = 0.3f + (250.0f - 181.0f) / (413.0f - 181.0f) * 0.1f;
    const float octave = 0.4f + (500.0f - 413.0f) / (917.0f - 413.0f) * 0.1f;

    FilterGraph modulated;
    setEngineStateFloat (modulated.rig.state.state(), StereoFilterState::Cutoff, base);
    // The rig's constructor has already run an init at cutoff 0.5, so a new one starts the filter
    // from the base position.
    initModule (modulated.rig.instance, kType, &modulated.rig.state.state(), 0, nullptr);
    modulated.connect (kOscillator1, 0, StereoFilterInput::Left, 1.0f);
    // An amount of 12 / 192 is exactly 1016 raw, so no rounding disturbs the 12 semitones, a ratio
    // of 2.
    modulated.connect (kLfo2, 0, StereoFilterInput::CutoffModulation, 12.0f / 192.0f, 1);
    modulated.bind();
    ModulePort::fill (modulated.bySlot[kLfo2], 1.0f);

    FilterRig reference (0, octave, 0.0f);
    Sine a { 700.0, 0.3 };
    Sine b { 700.0, 0.3 };
    for (int block = 0; block < 300; ++block)
    {
        const float* in = a.next();
        // The source buffer is refilled in place for each block, since the cable refers to the
        // buffer and not to the generator.
        std::memcpy (modulated.bySlot[kOscillator1]->samples(), in, sizeof a.block);
        modulated.process();
        const float* ref = b.next();
        // A null right input is allowed even though this rig has a right output; only the left
        // side is compared.
        reference.run (ref, nullptr);
    }
    for (int n = 0; n < kSignalBlockSamples; ++n)
        EXPECT_NEAR (modulated.rig.left()[n], reference.left()[n], 2e-3f) << n;
}

TEST (StereoFilter, NoInputCountsClearsTheOutputs)
{
    FilterRig rig;
    SignalBuffer** outputs = moduleOutputs (rig.instance);
    // Filled with a non-zero value first, so that outputs merely left untouched would fail.
    ModulePort::fill (outputs[0], 3.0f);
    ModulePort::fill (outputs[1], 3.0f);
    // Null input counts mean that nothing is connected. The module must then write zeros itself,
    // or stale samples would play on.
    processModule (rig.instance, nullptr, nullptr, nullptr);
    for (int n = 0; n < kSignalBlockSamples; ++n)
    {
        EXPECT_EQ (rig.left()[n], 0.0f);
        EXPECT_EQ (rig.right()[n], 0.0f);
    }
}
} // namespace
