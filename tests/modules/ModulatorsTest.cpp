/*
 * Plays modules block by block in a rig and holds their outputs against computed values, reference
 * filters or a second rig fed alike. A test typically sets parameters as raw words from 0 to
 * 16256, connects cables, calls init, then fills the inputs and calls process once for each block.
 * Phases, glides and filter histories carry over between blocks, so the number of process calls is
 * the clock of these tests. The shifter tests near the end run the same setups alone, in pairs and
 * in batches, and ask for the same bits from each way.
 */
#include "ModuleRig.h"

#include "modules/filters/Oversampler.h"
#include "modules/filters/SpectralShifters.h"
#include "modules/graph/GraphInputs.h"
#include "modules/generators/Lfo.h"
#include "modules/generators/UtilityModules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <complex>
#include <iterator>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
constexpr int kBlock = kSignalBlockSamples;
// About 0.726 ms. The 32 has to agree with kSignalBlockSamples, or the rates and times worked out
// from block counts go wrong.
constexpr float kBlockSeconds = 32.0f / 44100.0f;

// Turns a knob position from 0 to 1 into the nearest raw word: 0.5 gives 8128, and 0.62 gives
// 10079 (from 10078.72). It does not limit x.
int rawOf (double x) { return static_cast<int> (std::lround (x * 16256.0)); }

// Calls the parameter setter directly on the rig's state and globals, so that a test gets the
// display report as well as the changed state.
ModuleParameterReport setReport (ModuleRig& rig, int id, int raw)
{
    ModuleParameterReport report;
    callModuleSetParameter (rig.type, raw, id, report, &rig.state.state(), rig.globals.get());
    return report;
}

/** An LFO with the given shape, its delay and fade-in at 0. */
struct LfoRig : ModuleRig
{
    explicit LfoRig (int shape) : ModuleRig (ModuleType::Lfo)
    {
        set (LfoId::Shape, shape);
        set (LfoId::Rate, 8128);
        // Raw 8128 is position 0.5, which lfoWidth turns into a width of 0.25. The square test
        // counts on this.
        set (LfoId::Width, 8128);
    }

    float value() { return out()[0]; }
    // Read from the module's own memory, since the phase is not among its outputs.
    float phase() { return lfoRun (*instance).cyclePhase; }
};
} // namespace

//==============================================================================
TEST (Lfo, CurvesAndTheRisingTimeTable)
{
    EXPECT_FLOAT_EQ (lfoRateHz (0.0f), 0.04192f);
    EXPECT_FLOAT_EQ (lfoRateHz (1.0f), 32.89474f);
    EXPECT_FLOAT_EQ (lfoWidth (0.5f), 0.25f);
    EXPECT_FLOAT_EQ (lfoSyncDivision (0.62f), 1.3333334f);
    EXPECT_FLOAT_EQ (lfoSyncDivision (0.0f), 0.03125f);
    EXPECT_FLOAT_EQ (lfoSyncDivision (0.01f), 0.0625f);
    EXPECT_FLOAT_EQ (lfoSyncDivision (0.99f), 16.0f);

    // The delay and fade-in knob rises over its whole travel.
    const float points[13] = { 0.0f, 5.0f, 13.3f, 45.0f, 109.5f, 240.0f, 419.5f, 904.0f, 1564.6f,
                               2293.0f, 4901.0f, 10194.0f, 11173.0f };
    // The points are a twelfth of the travel apart, so position 5/12 is 240 ms, which the delay
    // and fade-in tests use. The tolerance is relative, so the first point must be exactly 0.
    for (int i = 0; i < 13; ++i)
        EXPECT_NEAR (lfoTimeMs (static_cast<float> (i) / 12.0f), points[i], points[i] * 1e-5f) << i;
    float previous = -1.0f;
    // 16256 is 1016 steps of 16, so both ends of the travel are visited. Equal neighbours pass, a
    // fall does not.
    for (int raw = 0; raw <= 16256; raw += 16)
    {
        const float ms = lfoTimeMs (unitOfRaw (raw));
        ASSERT_GE (ms, previous) << raw;
        previous = ms;
    }
}

TEST (Lfo, SyncedRateFollowsTheTempo)
{
    LfoRig rig (LfoShape::Ramp);
    rig.set (LfoId::Sync, 1);
    // Position 0.62 snaps to the division 4/3, which the report shows as a tempo division and not
    // as a rate in Hz.
    const ModuleParameterReport report = setReport (rig, LfoId::Rate, rawOf (0.62));
    EXPECT_FLOAT_EQ (report.displayValue, 1.3333334f);
    EXPECT_EQ (report.displayFormat, displayFormatCode (DisplayFormat::TempoDivision));
    rig.globals->setTempo (120.0f);
    rig.init();

    // 1.3333 cycles per beat at 120 BPM: 2.67 Hz, a ramp from -0.5 to +0.5 per cycle.
    int restarts = 0;
    float previous = 0.0f;
    constexpr int kBlocks = 13781;     // ten seconds
    for (int b = 0; b < kBlocks; ++b)
    {
        rig.process();
        const float v = rig.value();
        // A ramp falls just where its cycle starts again, so a fall is counted as a restart and
        // left out of the slope check. The first blocks are skipped, as previous does not yet hold
        // a settled value.
        if (b > 2 && v < previous)
        {
            ++restarts;
        }
        else if (b > 2)
        {
            // The ramp climbs by 1 in a cycle, so its slope per second is its frequency: 4/3
            // cycles per beat times 2 beats per second is 2.6667.
            EXPECT_NEAR ((v - previous) / kBlockSeconds, 2.6666667f, 2e-3f) << b;
        }
        previous = v;
    }
    // Ten seconds at 2.6667 Hz hold 26.7 cycles. Whole restarts are counted, so the start phase
    // can move the number by one.
    EXPECT_NEAR (restarts, 26.7, 1.0);
}

TEST (Lfo, SquareOfWidthAQuarterIsHighAQuarterOfEachCycle)
{
    LfoRig rig (LfoShape::Square);
    rig.init();
    // Whole cycles only: from one rise to the sixteenth after it.
    int high = 0, low = 0, rises = 0;
    float previous = 0.0f;
    for (int b = 0; b < 30000 && rises < 17; ++b)
    {
        rig.process();
        const float v = rig.value();
        if (b < 2)
            continue;
        ASSERT_TRUE (v == 0.5f || v == -0.5f) << v << " block " << b;
        // At block 2 previous is still the 0 it began with, so a high value there would look like
        // a rise.
        if (v > previous && b > 2)
            ++rises;
        // Counting runs from the block of the first rise to the one before the seventeenth, which
        // is sixteen whole cycles. A part cycle would pull the ratio away from the width.
        if (rises >= 1 && rises < 17)
            (v > 0.0f ? high : low) += 1;
        previous = v;
    }
    ASSERT_EQ (rises, 17);
    EXPECT_NEAR (static_cast<double> (high) / (high + low), 0.25, 0.002);
}

TEST (Lfo, DelayHoldsZeroThenFadeInZeroJumpsAndATriggerStartsAgain)
{
    LfoRig rig (LfoShape::Square);
    rig.set (LfoId::Delay, rawOf (5.0 / 12.0));       // 240 ms
    SignalBuffer* gate = rig.cable (LfoInput::Trig, false);
    ModuleRig::setValue (gate, 0.0f);
    rig.init();

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        // 240 ms is 330.75 blocks, so the output stays at 0 for 331 blocks and the next one is the
        // first with a level.
        for (int b = 0; b < 331; ++b)
        {
            rig.process();
            ASSERT_EQ (rig.value(), 0.0f) << "block " << b;
        }
        rig.process();
        // The sign depends on where the square stands in its cycle, so the test looks at the size
        // alone. With a fade-in of 0 there is no value between 0 and 0.5.
        EXPECT_EQ (std::fabs (rig.value()), 0.5f) << "full level at once";
        // Running on at full level first makes the restart visible: in the second round the output
        // has to drop back to 0 in the very block that sees the gate high.
        for (int b = 0; b < 100; ++b)
            rig.process();
        // A gate rise restarts the delay.
        ModuleRig::setValue (gate, 1.0f);
    }
}

TEST (Lfo, FadeInRisesTowardFullLevel)
{
    LfoRig rig (LfoShape::Square);
    rig.set (LfoId::FadeIn, rawOf (5.0 / 12.0));      // 240 ms
    rig.init();
    float previous = 0.0f;
    for (int b = 0; b < 2000; ++b)
    {
        rig.process();
        // The square is at plus or minus 0.5, so its size over 0.5 is the fade's gain whatever
        // half of the cycle it is in.
        const float level = std::fabs (rig.value()) / 0.5f;
        ASSERT_GE (level, previous) << b;
        previous = level;
        if (b == 331)
        {
            // The fade-in time acts as a time constant. After about 240 ms the level is 1 - 1/e,
            // or 0.632, and not yet full.
            EXPECT_NEAR (level, 1.0f - std::exp (-1.0f), 0.02f);
        }
    }
    // 2000 blocks are 1.45 s, about six time constants, where a bare exponential would still be
    // near 0.998. The fade must land on exactly 1.
    EXPECT_EQ (previous, 1.0f);
}

TEST (Lfo, FrequencyModulationIsHeldAtTheModesLimit)
{
    struct Case { int mode; float fm; float hz; };
    // The first two cases ask for far more than the mode allows and are held at 50 and 800 Hz. The
    // others stay below the limit: 0.25 of FM multiplies the rate by 4 in mode 0, and 0.2 doubles
    // it in mode 2.
    const Case cases[] = { { 0, 2.0f, 50.0f }, { 2, 2.0f, 800.0f }, { 0, 0.25f, 1.12108f * 4.0f },
                           { 2, 0.2f, 1.12108f * 1.824f * 2.0f } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " fm " << c.fm);
        LfoRig rig (LfoShape::Sine);
        rig.set (LfoId::Mode, c.mode);
        rig.set (LfoId::Rate, rawOf (0.5));
        SignalBuffer* fm = rig.cable (LfoInput::FM, false);
        ModuleRig::setValue (fm, c.fm);
        rig.init();
        rig.process();
        // The first block is played before the phase is read, so the difference covers exactly one
        // block of running.
        const float before = rig.phase();
        rig.process();
        const float step = rig.phase() - before;
        // The phase wraps at 1, so a step can come out negative and is brought back by its floor.
        // At 800 Hz a block advances 0.58 of a cycle: from 0.70 to 0.28 is -0.42, which becomes
        // 0.58.
        EXPECT_NEAR (step - std::floor (step), std::fmod (c.hz * kBlockSeconds, 1.0f), 1e-4f);
    }
}

//==============================================================================
TEST (CvModulator, LevelDisplayAndOutputs)
{
    EXPECT_FLOAT_EQ (levelDbCurve (0.0f), -100.0f);
    EXPECT_FLOAT_EQ (levelDbCurve (0.5f), -12.0f);
    EXPECT_FLOAT_EQ (levelDbCurve (1.0f), 12.0f);

    ModuleRig rig (ModuleType::CVModulator);
    // The display and the factor are different curves: raw 8128 shows -12 dB, while the output
    // below is scaled by a plain 0.5.
    const ModuleParameterReport gain = setReport (rig, CvModulatorId::Gain, 8128);
    EXPECT_FLOAT_EQ (gain.displayValue, -12.0f);
    EXPECT_EQ (gain.displayFormat, displayFormatCode (DisplayFormat::Decibels));
    rig.set (CvModulatorId::Offset, 12192);     // 0.75
    rig.init();

    // No input counts: gain x offset word.
    rig.process (false);
    EXPECT_FLOAT_EQ (rig.out()[0], 0.5f * 0.75f);
    EXPECT_FLOAT_EQ (rig.output()->scalar, 0.5f);

    // Gain 1, offset 0.5, no AM cable: the CV source's first value, limited to +-1.
    rig.set (CvModulatorId::Gain, 16256);
    rig.set (CvModulatorId::Offset, 8128);
    SignalBuffer* cv = rig.cable (CvModulatorInput::Cv, false, 0.25f);
    // Values within the range come through as they are, so the cable's amount of 0.25 does not
    // scale them. 1.7 gives 1 and -2 gives -1.
    for (const float c : { 0.3f, -0.6f, 1.7f, -2.0f })
    {
        ModuleRig::setValue (cv, c);
        rig.process();
        EXPECT_FLOAT_EQ (rig.out()[0], std::clamp (c, -1.0f, 1.0f)) << c;
        EXPECT_FLOAT_EQ (rig.output()->scalar, 0.5f);
    }

    // With an AM cable: depth from AM, bias from its word.
    rig.set (CvModulatorId::Bias, 12192);       // bias 0.5
    SignalBuffer* am = rig.cable (CvModulatorInput::AM, false);
    ModuleRig::setValue (am, 0.25f);
    ModuleRig::setValue (cv, 0.4f);
    rig.process();
    // Bias 0.5 plus AM 0.25 is a depth of 0.75, and 0.75 times the CV of 0.4 gives 0.3.
    EXPECT_FLOAT_EQ (rig.out()[0], (0.5f + 0.25f) * 0.4f);
    EXPECT_FLOAT_EQ (rig.output()->scalar, 0.25f * 0.5f);
}

TEST (CvModulator, AnAmCableAloneScalesNothing)
{
    // The first cable is then the AM cable: its value is not the CV.
    ModuleRig rig (ModuleType::CVModulator);
    rig.set (CvModulatorId::Gain, 16256);
    rig.set (CvModulatorId::Offset, 8128);
    SignalBuffer* am = rig.cable (CvModulatorInput::AM, false);
    ModuleRig::setValue (am, 0.9f);
    rig.init();
    rig.process();
    // Exactly 0, although the gain is full and the AM cable carries 0.9.
    EXPECT_EQ (rig.out()[0], 0.0f);
}

//==============================================================================
namespace
{
struct MixerRig : ModuleRig
{
    MixerRig() : ModuleRig (ModuleType::MiniMixer)
    {
        // With full levels on the inputs, a test changes just the level it is about. The level ids
        // have to follow one another from FirstLevel. Callers add their cables and then call init
        // themselves.
        for (int k = 0; k < kMiniMixerInputs; ++k)
            set (MiniMixerId::FirstLevel + k, 16256);
    }
};
} // namespace

TEST (MiniMixer, LevelsAmountsAndOnlyTheFirstCableOfAnInput)
{
    MixerRig rig;
    const ModuleParameterReport level = setReport (rig, MiniMixerId::FirstLevel, 8128);
    EXPECT_FLOAT_EQ (level.displayValue, -12.0f);
    SignalBuffer* a = rig.cable (0, true, 1.0f);
    SignalBuffer* ignored = rig.cable (0, true, 1.0f);
    SignalBuffer* c = rig.cable (3, true, 0.5f);
    ModulePort::fill (a, 1.0f);
    // So large a value that the sum would be far off if the second cable of input 0 were mixed in.
    ModulePort::fill (ignored, 100.0f);
    ModulePort::fill (c, 0.4f);
    rig.init();
    rig.process();
    // Input 0 gives 0.5 * 1, and input 3 at full level gives its cable amount 0.5 times 0.4, so
    // the sum is 0.7.
    for (int n = 0; n < kBlock; ++n)
        ASSERT_FLOAT_EQ (rig.out()[n], 0.5f * 1.0f + 1.0f * 0.5f * 0.4f) << n;
}

TEST (MiniMixer, AmplitudeInput)
{
    struct Case { float am; float gain; };
    // The gain is 1 + 4 * am, held at 0 from below: -0.125 gives 0.5, 0.5 gives 3, and -1 would
    // give -3 but stays at 0.
    const Case cases[] = { { -0.25f, 0.0f }, { -1.0f, 0.0f }, { -0.125f, 0.5f }, { 0.0f, 1.0f }, { 0.5f, 3.0f } };
    for (const Case& k : cases)
    {
        SCOPED_TRACE (k.am);
        MixerRig rig;
        SignalBuffer* in = rig.cable (2, true);
        SignalBuffer* am = rig.cable (MiniMixerInput::AM, false);
        ModulePort::fill (in, 0.5f);
        ModuleRig::setValue (am, k.am);
        rig.init();
        rig.process();
        EXPECT_FLOAT_EQ (rig.out()[kBlock - 1], 0.5f * k.gain);
    }
}

TEST (MiniMixer, ALevelJumpRampsOverOneBlock)
{
    MixerRig rig;
    SignalBuffer* in = rig.cable (1, true);
    ModulePort::fill (in, 1.0f);
    rig.set (MiniMixerId::FirstLevel + 1, 0);
    rig.init();
    rig.process();
    EXPECT_EQ (rig.out()[kBlock - 1], 0.0f);
    rig.set (MiniMixerId::FirstLevel + 1, 16256);
    rig.process();
    // The ramp starts from the old level at sample 0 and moves a 32nd of the jump per sample. The
    // last sample of this block is therefore 31/32, and full level comes with the first sample of
    // the next block.
    for (int n = 0; n < kBlock; ++n)
        EXPECT_FLOAT_EQ (rig.out()[n], static_cast<float> (n) / kBlock) << n;
    rig.process();
    EXPECT_FLOAT_EQ (rig.out()[0], 1.0f);

    // No input counts: silence.
    rig.process (false);
    EXPECT_EQ (rig.out()[0], 0.0f);
}

//==============================================================================
namespace
{
struct RingRig : ModuleRig
{
    // Settings and cables come before init, so a test built on this rig can go straight to filling
    // the buffers. Without withMult no multiplier cable exists, and mult stays null.
    explicit RingRig (float amount, bool withMult = false) : ModuleRig (ModuleType::RingMod)
    {
        set (RingModId::Amount, rawOf (amount));
        set (RingModId::Frequency, 8128);
        audio = cable (RingModInput::Audio, true);
        if (withMult)
            mult = cable (RingModInput::Mult, true);
        init();
    }

    SignalBuffer* audio = nullptr;
    SignalBuffer* mult = nullptr;
};
} // namespace

TEST (RingMod, AmountZeroIsTheAudioThroughTheUpAndDownFilters)
{
    RingRig rig (0.0f);
    // These two keep their history between blocks. They must run beside the module from the first
    // block and on the same audio, or the comparison drifts apart.
    OversampleUpChannel up;
    OversampleDownChannel down;
    RigSine sine { 3000.0, 0.7 };
    for (int b = 0; b < 50; ++b)
    {
        sine.next (rig.audio);
        rig.process();
        float v[Oversampler::kOversampledBlock];
        float expected[kBlock];
        oversampleUpChannel (rig.audio->samples(), v, up, 1.0f);
        oversampleDownChannel (v, expected, down, 1.0f);
        for (int n = 0; n < kBlock; ++n)
            ASSERT_FLOAT_EQ (rig.out()[n], expected[n]) << "block " << b << " sample " << n;
    }
}

TEST (RingMod, OscillatorAtRaw8128RunsAt600Hz)
{
    RingRig rig (1.0f);
    EXPECT_FLOAT_EQ (setReport (rig, RingModId::Frequency, 8128).displayValue, 600.0f);
    ModulePort::fill (rig.audio, 0.5f);
    // 1.45 s for the filters and the oscillator to settle before anything is recorded.
    for (int b = 0; b < 2000; ++b)
        rig.process();
    std::vector<float> y;
    for (int b = 0; b < 4000; ++b)
    {
        rig.process();
        y.insert (y.end(), rig.out(), rig.out() + kBlock);
    }
    // DC times the sine: a tone at 600 Hz that wobbles a little in phase,
    // at a little below half level through the filters.
    int rises = 0;
    float peak = 0.0f;
    for (size_t i = 1; i < y.size(); ++i)
    {
        // A sine crosses zero upwards once in a cycle. The recording lasts about 2.9 s, so 600 Hz
        // gives some 1741 crossings, and the tolerance of 3 Hz allows for about 9 of them.
        rises += (y[i - 1] < 0.0f && y[i] >= 0.0f) ? 1 : 0;
        peak = std::max (peak, std::fabs (y[i]));
    }
    const double seconds = static_cast<double> (y.size()) / kRigRate;
    EXPECT_NEAR (rises / seconds, 600.0, 3.0);
    EXPECT_NEAR (peak, 0.5f, 0.03f);
}

TEST (RingMod, MultiplierInputScalesByItsValue)
{
    RingRig rig (1.0f, true);
    ModulePort::fill (rig.audio, 0.8f);
    ModulePort::fill (rig.mult, 0.25f);
    for (int b = 0; b < 400; ++b)
        rig.process();
    // The result is a steady product of the two inputs, 0.8 * 0.25 = 0.2. With this cable in place
    // no tone of the oscillator is left in it.
    EXPECT_NEAR (rig.out()[kBlock - 1], 0.8f * 0.25f, 1e-4f);
}

TEST (RingMod, NoAudioCableClearsTheOutput)
{
    ModuleRig rig (ModuleType::RingMod);
    rig.init();
    // Old content in the buffer makes the check mean something: the module has to write the zeros
    // itself.
    ModulePort::fill (rig.output(), 0.3f);
    rig.process();
    for (int n = 0; n < kBlock; ++n)
        EXPECT_EQ (rig.out()[n], 0.0f) << n;
}

TEST (RingMod, AnAmountJumpDoesNotClick)
{
    RingRig rig (0.0f);
    ModulePort::fill (rig.audio, 0.5f);
    std::vector<float> transition, settled;
    for (int b = 0; b < 3000; ++b)
    {
        if (b == 100)
            rig.set (RingModId::Amount, 16256);
        rig.process();
        // Recording starts one block before the jump at block 100, so the join between the old and
        // the new amount is part of the stretch. The last 50 blocks are kept apart as the measure
        // of the plain tone.
        if (b >= 99 && b < 3000 - 50)
            transition.insert (transition.end(), rig.out(), rig.out() + kBlock);
        if (b >= 3000 - 50)
            settled.insert (settled.end(), rig.out(), rig.out() + kBlock);
    }
    // From DC to the settled tone, never bending harder than the tone.
    EXPECT_LT (largestBend (transition), 1.3f * largestBend (settled));
}

//==============================================================================
namespace
{
struct ShiftRig : ModuleRig
{
    // Connects the audio alone. Tests that need modulation add FM and AM cables after this
    // constructor, and process picks them up.
    ShiftRig (int range, int shiftRaw, float mixture) : ModuleRig (ModuleType::BodShift)
    {
        set (BodShiftId::Range, range);
        set (BodShiftId::Shift, shiftRaw);
        set (BodShiftId::Mixture, rawOf (mixture));
        audio = cable (BodShiftInput::Audio, true);
        init();
    }

    SignalBuffer* audio = nullptr;
};
} // namespace

TEST (BodShift, ShiftByRange)
{
    struct Case { int range; int raw; float hz; };
    // Range 3 runs evenly from -500 to 500 Hz: raw 4064 is position 0.25, and (2 * 0.25 - 1) * 500
    // is -250. Range 7 gives 0 Hz whatever the raw value.
    const Case cases[] = { { 0, 16256, 1024.0f }, { 0, 0, 1.0f }, { 4, 0, -5000.0f }, { 4, 16256, 5000.0f },
                           { 1, 8128, 0.0f }, { 2, 16256, 50.0f }, { 3, 4064, -250.0f }, { 7, 9000, 0.0f } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "range " << c.range << " raw " << c.raw);
        ModuleRig rig (ModuleType::BodShift);
        rig.set (BodShiftId::Range, c.range);
        const ModuleParameterReport report = setReport (rig, BodShiftId::Shift, c.raw);
        // The tolerance grows with the shift, and the fixed 1e-5 leaves some room in the cases
        // where 0 Hz is wanted.
        EXPECT_NEAR (report.displayValue, c.hz, std::fabs (c.hz) * 1e-5f + 1e-5f);
        EXPECT_NEAR (engineStateFloat (rig.state.state(), BodShiftState::Shift), c.hz, std::fabs (c.hz) * 1e-5f + 1e-5f);
    }
}

TEST (BodShift, SidebandsMoveTheToneByTheShift)
{
    struct Case { int range; int raw; double shift; };
    // Position 0.6 in range 3 is 0.2 * 500 = 100 Hz, and position 0.35 in range 4 is -0.3 * 5000 =
    // -1500 Hz.
    const Case cases[] = { { 0, 16256, 1024.0 }, { 3, rawOf (0.6), 100.0 }, { 4, rawOf (0.35), -1500.0 } };
    constexpr double kTone = 3000.0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.shift);
        ShiftRig rig (c.range, c.raw, 0.0f);
        RigSine sine { kTone, 0.8 };
        std::vector<float> a, b;
        long first = 0;
        for (int block = 0; block < 600; ++block)
        {
            sine.next (rig.audio);
            rig.process();
            // The sine has already moved past block 200 here, so first - kBlock below is the
            // number of the first recorded sample. The blocks before it let the filters settle.
            if (block == 200)
                first = sine.n;
            if (block >= 200)
            {
                a.insert (a.end(), rig.out (0) + 0, rig.out (0) + kBlock);
                b.insert (b.end(), rig.out (1) + 0, rig.out (1) + kBlock);
            }
        }
        const double up = kTone + c.shift, down = kTone - c.shift;
        // One output carries each sideband, at the input's level (the
        // oscillator at unit amplitude: the sample program runs through it).
        const double aUp = std::abs (measureTone (a, first - kBlock, up));
        const double aDown = std::abs (measureTone (a, first - kBlock, down));
        const double bUp = std::abs (measureTone (b, first - kBlock, up));
        const double bDown = std::abs (measureTone (b, first - kBlock, down));
        const double wanted = 0.8;
        // Which output carries which sideband is left open here, so the louder one is taken. The
        // weaker one may reach 0.08 of the input level, or 0.064.
        EXPECT_NEAR (std::max (aUp, aDown), wanted, 0.05 * wanted);
        EXPECT_NEAR (std::max (bUp, bDown), wanted, 0.05 * wanted);
        EXPECT_LT (std::min (aUp, aDown), 0.08 * wanted);
        EXPECT_LT (std::min (bUp, bDown), 0.08 * wanted);
        // With a negative shift, up lies below the tone: 3000 - 1500 is 1500 Hz. The check still
        // holds, since it asks that the outputs differ and not which one is higher.
        EXPECT_EQ (aUp > aDown, bDown > bUp) << "A and B hold opposite sidebands";
    }
}

TEST (BodShift, MixtureZeroIsAAndOneIsB)
{
    for (const float mixture : { 0.0f, 1.0f })
    {
        ShiftRig rig (3, rawOf (0.7), mixture);
        RigSine sine { 440.0, 0.5 };
        for (int block = 0; block < 20; ++block)
        {
            sine.next (rig.audio);
            rig.process();
            // Compared without a tolerance: at either end of its travel the mixture must not let a
            // trace of the other sideband in.
            for (int n = 0; n < kBlock; ++n)
                ASSERT_EQ (rig.out (2)[n], rig.out (mixture == 0.0f ? 0 : 1)[n]) << block << " " << n;
        }
    }
}

TEST (BodShift, FmCablesMoveTheShiftScaledByTheFirstAmCablesAmount)
{
    // Each case's shift, from 100 Hz in range 3 (500 Hz a unit), as a plain
    // shifter given that shift directly plays it: the FM cables' sum, times
    // the first AM cable's amount (its values are never read).
    struct Cable { float value, amount; };
    struct Case { const char* name; std::vector<Cable> fm, am; float w; };
    // w is the cables' total in units of 500 Hz. Two FM cables give 0.4 * 0.5 + 0.8 * 0.25 = 0.4,
    // or 200 Hz on top of the 100. An AM amount of 0.75 brings that to 150 Hz. The order of the
    // float operations matters, because the blocks are compared bit for bit.
    const Case cases[] = {
        { "two FM cables", { { 0.4f, 0.5f }, { 0.8f, 0.25f } }, {}, (0.4f * 0.5f) + 0.8f * 0.25f },
        { "FM and AM", { { 0.4f, 0.5f }, { 0.8f, 0.25f } }, { { 0.9f, 0.75f } }, ((0.4f * 0.5f) + 0.8f * 0.25f) * 0.75f },
        { "two AM cables", { { 0.6f, 0.5f } }, { { 0.3f, 0.25f }, { 0.7f, 1.0f } }, (0.6f * 0.5f) * 0.25f },
        { "AM alone", {}, { { 0.9f, 0.75f } }, 0.0f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        ShiftRig modulated (3, rawOf (0.6), 0.5f);
        for (const Cable& fm : c.fm)
            ModuleRig::setValue (modulated.cable (BodShiftInput::FM, false, fm.amount), fm.value);
        for (const Cable& am : c.am)
            ModuleRig::setValue (modulated.cable (BodShiftInput::AM, false, am.amount), am.value);
        const float base = engineStateFloat (modulated.state.state(), BodShiftState::Shift);
        ASSERT_NEAR (base, 100.0f, 0.1f);

        ShiftRig plain (3, rawOf (0.6), 0.5f);
        // Writes the shift into the state after the parameters have been set. Setting Range or
        // Shift on this rig later would overwrite it.
        setEngineStateFloat (plain.state.state(), BodShiftState::Shift, base + c.w * 500.0f);
        // A sine moves on with each call of next, so each rig needs its own, started alike.
        RigSine toneA { 700.0, 0.5 }, toneB { 700.0, 0.5 };
        for (int block = 0; block < 40; ++block)
        {
            toneA.next (modulated.audio);
            toneB.next (plain.audio);
            modulated.process();
            plain.process();
            for (int port = 0; port < 3; ++port)
                ASSERT_EQ (std::memcmp (modulated.out (port), plain.out (port), sizeof (float) * kBlock), 0)
                    << "block " << block << " port " << port;
        }
    }
}

TEST (BodShift, WithoutAudioEveryOutputIsSilent)
{
    ModuleRig rig (ModuleType::BodShift);
    rig.init();
    // Silence is asked for in both ways: inputs that count but no audio cable, and inputs that do
    // not count. The buffers are filled again before each, so zeros from the first round cannot
    // pass for the second.
    for (const bool counts : { true, false })
    {
        for (int port = 0; port < 3; ++port)
            ModulePort::fill (rig.output (port), 0.3f);
        rig.process (counts);
        for (int port = 0; port < 3; ++port)
            for (int n = 0; n < kBlock; ++n)
                ASSERT_EQ (rig.out (port)[n], 0.0f) << port << " " << n;
    }
}

TEST (BodShift, AMixtureJumpDoesNotClick)
{
    ShiftRig rig (3, rawOf (0.7), 0.0f);
    RigSine sine { 440.0, 0.5 };
    std::vector<float> before, transition, after;
    for (int block = 0; block < 2000; ++block)
    {
        if (block == 200)
            rig.set (BodShiftId::Mixture, 16256);
        sine.next (rig.audio);
        rig.process();
        // The transition starts a block before the jump, so the bend at
        // the jump itself is in it.
        if (block >= 100 && block < 200)
            before.insert (before.end(), rig.out (2), rig.out (2) + kBlock);
        if (block >= 199 && block < 1900)
            transition.insert (transition.end(), rig.out (2), rig.out (2) + kBlock);
        if (block >= 1900)
            after.insert (after.end(), rig.out (2), rig.out (2) + kBlock);
    }
    // From one sideband to the other, never bending harder than either.
    EXPECT_LT (largestBend (transition), 1.1f * std::max (largestBend (before), largestBend (after)));
    // 1800 blocks after the jump the glide must have arrived, so the mix is output B within
    // rounding.
    for (int n = 0; n < kBlock; ++n)
        EXPECT_NEAR (rig.out (2)[n], rig.out (1)[n], 1e-6f) << "B alone at the end";
}

namespace
{
/** One shifter of a side-by-side comparison: its settings and what feeds it. */
struct ShifterSetup
{
    // The tables below fill these fields by position, so a new field belongs at the end. { 3,
    // 8128, 1.0f, true, false, false, -1, -1, 440.0, true } is range 3 at 0 Hz, B alone, with
    // audio, without sideband buffers, at 440 Hz with an idle FM cable.
    int range;
    int shiftRaw;
    float mixture;
    bool audio = true;
    bool modulated = false;     // FM and AM cables with moving values
    bool sidebands = true;      // the A and B outputs have buffers
    // Blocks count from 0, so -1 means that the event does not happen. The same goes for nanBlock
    // and shiftJumpBlock.
    int mixtureJumpBlock = -1;
    int nanBlock = -1;          // a NaN in the audio at this block
    double tone = 440.0;
    bool idleFm = false;        // an FM cable of amount 0, as the sample program has
    int shiftJumpBlock = -1;    // the shift moves to raw 12000 at this block
};

struct ShifterUnderTest
{
    // Builds a rig from the setup alone, so two objects made from one setup start in the same
    // state. The comparisons rest on this.
    explicit ShifterUnderTest (const ShifterSetup& s) : setup (s), rig (ModuleType::BodShift), sine { s.tone, 0.6 }
    {
        rig.set (BodShiftId::Range, s.range);
        rig.set (BodShiftId::Shift, s.shiftRaw);
        rig.set (BodShiftId::Mixture, rawOf (s.mixture));
        if (s.audio)
            audio = rig.cable (BodShiftInput::Audio, true);
        if (s.modulated)
        {
            fm = rig.cable (BodShiftInput::FM, false, 0.5f);
            am = rig.cable (BodShiftInput::AM, false, 0.75f);
        }
        // Takes over the pointer fm, so a setup should not ask for modulated as well: feed would
        // then leave the first FM cable without values. The tables below keep the two apart.
        if (s.idleFm)
            fm = rig.cable (BodShiftInput::FM, false, 0.0f);
        // Takes away the buffers of ports 0 and 1 and leaves port 2, the mix, in place.
        if (! s.sidebands)
            moduleOutputs (rig.instance)[0] = moduleOutputs (rig.instance)[1] = nullptr;
        rig.init();
    }

    /** The inputs of a block. */
    void feed (int block)
    {
        // The mixture jumps to its mirror value, 0.3 to 0.7 for example. A setup at 0.5 would not
        // move.
        if (block == setup.mixtureJumpBlock)
            rig.set (BodShiftId::Mixture, rawOf (1.0f - setup.mixture));
        if (block == setup.shiftJumpBlock)
            rig.set (BodShiftId::Shift, 12000);
        if (audio != nullptr)
        {
            sine.next (audio);
            // Written after the sine has filled the block, which would otherwise cover the NaN
            // again.
            if (block == setup.nanBlock)
                audio->samples()[7] = std::nanf ("");
        }
        // The values depend on the block number alone, so rigs fed with the same block get the
        // same modulation. An idle cable gets moving values too, and its amount of 0 must cancel
        // them.
        if (fm != nullptr)
            ModuleRig::setValue (fm, 0.4f * std::sin (0.3f * static_cast<float> (block)));
        if (am != nullptr)
            ModuleRig::setValue (am, 0.5f + 0.25f * std::cos (0.2f * static_cast<float> (block)));
    }

    ShifterSetup setup;
    ModuleRig rig;
    RigSine sine;
    SignalBuffer* audio = nullptr;
    SignalBuffer* fm = nullptr;
    SignalBuffer* am = nullptr;
};

::testing::AssertionResult sameBlock (ShifterUnderTest& alone, ShifterUnderTest& paired)
{
    for (int port = 0; port < 3; ++port)
    {
        SignalBuffer* a = alone.rig.output (port);
        SignalBuffer* b = paired.rig.output (port);
        // Checked before the samples are read, because a setup without sidebands has null buffers
        // on ports 0 and 1.
        if ((a == nullptr) != (b == nullptr))
            return ::testing::AssertionFailure() << "port " << port << " has a buffer in one rig only";
        // Bytes are compared so that two equal NaNs pass, which == would refuse, and the NaN
        // setups need that.
        if (a != nullptr && std::memcmp (a->samples(), b->samples(), sizeof (float) * kBlock) != 0)
            return ::testing::AssertionFailure() << "port " << port << " differs";
    }
    // The modules' memories have to agree as well. A difference there may not be heard in this
    // block but would come out in a later one.
    if (std::memcmp (&bodShiftRun (*alone.rig.instance), &bodShiftRun (*paired.rig.instance), sizeof (BodShiftRun)) != 0)
        return ::testing::AssertionFailure() << "the memories differ";
    return ::testing::AssertionSuccess();
}
} // namespace

TEST (BodShift, TwoSideBySideGiveEachOnesOwnBlockBitForBit)
{
    // The setups mix still and moving shifters, and the special one comes first in some cases and
    // second in others, so both places in the pair are tried.
    struct Case { const char* name; ShifterSetup first, second; };
    // Range 3 at raw 8128 is the sample program's shift of 0 Hz.
    const Case cases[] = {
        { "0 Hz with sidebands", { 3, 8128, 1.0f }, { 3, 8128, 1.0f, true, false, true, -1, -1, 620.0 } },
        { "the sample program's two at 0 Hz", { 3, 8128, 1.0f, true, false, false, -1, -1, 440.0, true },
          { 3, 8128, 1.0f, true, false, false, -1, -1, 620.0, true } },
        { "0 Hz at other mixtures, then a glide and a shift", { 3, 8128, 0.3f, true, false, false, 150 },
          { 3, 8128, 0.0f, true, false, false, -1, -1, 90.0, true, 200 } },
        { "0 Hz into a NaN", { 3, 8128, 1.0f, true, false, false, -1, 70 }, { 3, 8128, 1.0f, true, false, false } },
        { "0 Hz beside a moving shift", { 3, 8128, 1.0f, true, false, false }, { 2, rawOf (0.8), 1.0f, true, true, false } },
        { "different shifts, gliding mixtures and modulation",
          { 3, rawOf (0.7), 0.0f, true, false, true, 40 }, { 0, 9000, 0.3f, true, true, true, 60, -1, 1500.0 } },
        { "a NaN into the second", { 4, rawOf (0.35), 0.5f }, { 2, rawOf (0.9), 0.2f, true, true, true, -1, 50, 97.0 } },
        { "mixes alone", { 3, rawOf (0.6), 0.0f, true, false, false, 30 }, { 1, rawOf (0.8), 1.0f, true, true, false } },
        { "one with its sidebands, one without", { 3, rawOf (0.6), 0.4f, true, false, false },
          { 3, rawOf (0.3), 0.6f, true, true, true } },
        { "the second without audio", { 0, 12000, 0.5f, true, true }, { 3, rawOf (0.7), 0.0f, false } },
        { "the first without audio", { 3, rawOf (0.7), 0.0f, false }, { 0, 12000, 0.5f, true, true } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Four separate rigs, two for each setup. One set runs through the ordinary process and is
        // the reference for the set that goes through the pair function.
        ShifterUnderTest alone[2] = { ShifterUnderTest (c.first), ShifterUnderTest (c.second) };
        ShifterUnderTest paired[2] = { ShifterUnderTest (c.first), ShifterUnderTest (c.second) };
        // Long enough for a glide to land on its mixture.
        for (int block = 0; block < 400; ++block)
        {
            for (int s = 0; s < 2; ++s)
            {
                alone[s].feed (block);
                paired[s].feed (block);
                alone[s].rig.process();
            }
            // The calls are made after feed and anew for each block, so they describe this block's
            // inputs.
            const ModuleCall first = paired[0].rig.call(), second = paired[1].rig.call();
            processBodShiftPair (first, second);
            for (int s = 0; s < 2; ++s)
                ASSERT_TRUE (sameBlock (alone[s], paired[s])) << "shifter " << s << ", block " << block;
        }
    }
}

TEST (BodShift, PairsBatchedAcrossVoicesGiveEachOnesOwnBlockBitForBit)
{
    // Pairs at rest at 0 Hz (which run two pairs to a vector, one left over
    // when their number is odd) among pairs that move, three of each kind
    // of pair: more than the batch holds.
    const ShifterSetup pairs[][2] = {
        { { 3, 8128, 1.0f, true, false, false, -1, -1, 440.0, true }, { 3, 8128, 1.0f, true, false, false, -1, -1, 620.0, true } },
        { { 3, 8128, 1.0f }, { 3, 8128, 1.0f, true, false, true, -1, -1, 620.0 } },
        { { 3, 8128, 0.3f, true, false, false, 150 }, { 3, 8128, 0.0f, true, false, false, -1, -1, 90.0, true, 200 } },
        { { 3, 8128, 1.0f, true, false, false, -1, 70 }, { 3, 8128, 1.0f, true, false, false } },
        { { 3, 8128, 1.0f, true, false, false }, { 2, rawOf (0.8), 1.0f, true, true, false } },
        { { 3, rawOf (0.7), 0.0f, true, false, true, 40 }, { 0, 9000, 0.3f, true, true, true, 60, -1, 1500.0 } },
        { { 3, 8128, 0.6f, true, false, false, -1, -1, 300.0 }, { 3, 8128, 0.6f, true, false, false, -1, -1, 330.0 } },
        { { 0, 12000, 0.5f, true, true }, { 3, rawOf (0.7), 0.0f, false } },
        { { 3, 8128, 1.0f, true, false, false, -1, 90, 210.0 }, { 3, 8128, 0.2f, true, false, false, -1, -1, 250.0 } },
        { { 3, rawOf (0.7), 0.0f, false }, { 0, 12000, 0.5f, true, true } },
        { { 3, 8128, 0.9f, true, false, false, -1, -1, 170.0, true }, { 3, 8128, 0.1f, true, false, false, -1, -1, 190.0 } },
    };
    constexpr int kCopies = 3;
    constexpr int kPairs = static_cast<int> (std::size (pairs));
    // Three copies of eleven pairs are 33. Should the capacity grow to that or more, this stops
    // the build, since the batch would no longer fill up in the middle of a block and that path
    // would go untested.
    static_assert (kCopies * kPairs > BodShiftBatch::kCapacity, "the batch runs once before it is full");
    std::vector<std::unique_ptr<ShifterUnderTest>> alone, batched;
    for (int copy = 0; copy < kCopies; ++copy)
        for (const auto& pair : pairs)
            for (ShifterSetup setup : pair)
            {
                // The copies get tones 53 Hz apart, such as 440, 493 and 546, so results written
                // to the wrong copy are noticed.
                setup.tone += 53.0 * copy;
                alone.push_back (std::make_unique<ShifterUnderTest> (setup));
                batched.push_back (std::make_unique<ShifterUnderTest> (setup));
            }
    auto batch = std::make_unique<BodShiftBatch>();
    // The batch has to be empty before the first pair is added.
    batch->count = 0;
    for (int block = 0; block < 300; ++block)
    {
        for (size_t s = 0; s < alone.size(); ++s)
        {
            alone[s]->feed (block);
            batched[s]->feed (block);
        }
        for (size_t p = 0; p < alone.size(); p += 2)
        {
            // The pair function serves as the reference here. The test above holds it against
            // shifters that run alone.
            processBodShiftPair (alone[p]->rig.call(), alone[p + 1]->rig.call());
            addToBodShiftBatch (*batch, batched[p]->rig.call(), batched[p + 1]->rig.call());
        }
        // Adding a pair may leave it waiting, so the batched outputs are complete after this call
        // and not before. Comparing earlier could read blocks that have not been written yet.
        runBodShiftBatch (*batch);
        // A run must leave the batch empty, as the same batch is filled again for the next block.
        ASSERT_EQ (batch->count, 0);
        for (size_t s = 0; s < alone.size(); ++s)
            ASSERT_TRUE (sameBlock (*alone[s], *batched[s])) << "shifter " << s << ", block " << block;
    }
}

TEST (BodShift, ShiftersThatFeedEachOtherAreNotRunSideBySide)
{
    struct Case { const char* name; int fedInput; bool fed; };
    const Case cases[] = { { "audio from the other", BodShiftInput::Audio, true },
                           { "FM from the other", BodShiftInput::FM, true },
                           { "AM from the other", BodShiftInput::AM, true },
                           { "fed from elsewhere", BodShiftInput::FM, false } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        ShiftRig writer (3, rawOf (0.7), 0.5f);
        ShiftRig reader (3, rawOf (0.6), 0.5f);
        // The mix output of the writer, or a block buffer that no shifter writes to.
        SignalBuffer* source = c.fed ? writer.output (2) : reader.buffers->allocBlockBuffer();
        reader.cableFrom (c.fedInput, source, true);
        // A second cable on the same input, from the writer's buffer pool but not one of its
        // outputs. It must not count as being fed by the writer, which the last case shows with
        // its false.
        if (c.fedInput != BodShiftInput::Audio)
            reader.cableFrom (c.fedInput, writer.buffers->allocSmallBuffer(), false);
        const ModuleCall readerCall = reader.call(), writerCall = writer.call();
        EXPECT_EQ (readsOutputOf (readerCall, *writer.instance), c.fed);
        // The question has a direction: the writer reads nothing from the reader, even when the
        // reader depends on it.
        EXPECT_FALSE (readsOutputOf (writerCall, *reader.instance));
    }
}

//==============================================================================
TEST (SpectralModules, TailsDecayWithoutDenormals)
{
    for (const ModuleType t : { ModuleType::RingMod, ModuleType::BodShift })
    {
        SCOPED_TRACE (moduleTypeName (typeCode (t)));
        ModuleRig rig (t);
        rig.set (RingModId::Amount, 16256);
        rig.set (BodShiftId::Range, 3);
        rig.set (BodShiftId::Shift, 12000);
        SignalBuffer* audio = rig.cable (t == ModuleType::RingMod ? RingModInput::Audio : BodShiftInput::Audio, true);
        rig.init();
        // One block that flips at the highest rate the samples can carry, around a mean of 0.1, so
        // fast and slow parts of the filters are both set ringing.
        for (int n = 0; n < kBlock; ++n)
            audio->samples()[n] = (n % 2 == 0) ? 0.9f : -0.7f;
        rig.process();
        ModulePort::fill (audio, 0.0f);
        // About 14.5 s of silence, long enough for a decaying tail to pass through the range below
        // 1.2e-38, where floats are subnormal and many processors compute slowly.
        for (int b = 0; b < 20000; ++b)
        {
            rig.process();
            for (int port = 0; port < moduleOutputCount (rig.type); ++port)
                for (int n = 0; n < kBlock; ++n)
                    ASSERT_NE (std::fpclassify (rig.out (port)[n]), FP_SUBNORMAL) << b;
        }
        // The shifter's inner path values are looked at too, as a subnormal could stay in its
        // feedback without reaching an output.
        if (t == ModuleType::BodShift)
        {
            for (const float (&output)[2] : bodShiftRun (*rig.instance).pathOutput)
                EXPECT_NE (std::fpclassify (output[0]), FP_SUBNORMAL);
        }
        // The tail has to die away as well: a small constant left over would pass the checks
        // above.
        EXPECT_LT (std::fabs (rig.out()[kBlock - 1]), 1e-20f);
    }
}
