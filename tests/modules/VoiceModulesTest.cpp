/*
 * Exercises the voice modules (oscillator, envelope, keyboard, key trigger, program inputs and
 * amplifier) one instance at a time and compares their output with worked-out pitches, times and
 * levels. The usual path is to build a Rig for one module type, set its parameter words, run init,
 * cable source buffers in through a Graph, and process block after block, reading the output
 * buffers or, for the amplifier, the bus it adds to. Run state stays in the instance between
 * blocks, so a test can step a module and change a word on the way. The amplifier and
 * modulation-sum tests are different: they run two code paths on identical input and demand the
 * same bits.
 */
#include "data/chunks/ModuleChunkRecords.h"
#include "modules/context/KernelGlobals.h"
#include "vocabulary/ModuleEngineState.h"
#include "tests/support/ModuleRig.h"
#include "tests/support/SignalMeasures.h"
#include "modules/engine/ModuleInstance.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/filters/FilterFunctions.h"
#include "modules/generators/BandLimitedStep.h"
#include "modules/generators/Envelope.h"
#include "modules/generators/KeyTrigg.h"
#include "modules/generators/Keyboard.h"
#include "modules/generators/Oscillator.h"
#include "modules/generators/ProgInputs.h"
#include "modules/generators/Vca.h"
#include "modules/generators/VoiceContext.h"
#include "vocabulary/ConnectionManager.h"
#include "modules/parameters/ModuleParameters.h"
#include "modules/program/ProgramHeader.h"
#include "modules/registry/ModuleOps.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <complex>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;
// Slot numbers name the ends of cables. A Graph is built with the slot of the module under test,
// and connect takes the slot of the source, so kOscSlot is the receiver in the oscillator tests
// and a source in the amplifier tests.
constexpr int kKeyboardSlot = 0;
constexpr int kOscSlot = 1;
constexpr int kLfoSlot = 22;
constexpr int kEnvSlot = 14;
constexpr int kVcaSlot = 20;

using test::Graph;
using test::Rig;

// Runs the module for `blocks` blocks and joins output 0 into one signal, so index n is sample n
// counted from the call. The instance keeps its state, so a second call would continue where this
// one stopped.
std::vector<float> render (Rig& rig, Graph& graph, int blocks)
{
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b)
    {
        graph.process (rig.instance);
        out.insert (out.end(), rig.out (0), rig.out (0) + kSignalBlockSamples);
    }
    return out;
}

/** Frequency from the rising zero crossings (interpolated), skipping a start. */
double measureHz (const std::vector<float>& x, size_t skip)
{
    return test::zeroCrossingHz (x, skip, kRate);
}

// Model and waveform are set before init, so the run state starts from the final settings. A test
// may still set further words on the returned rig before it renders.
std::unique_ptr<Rig> oscillator (int waveform = 0, int model = 0)
{
    auto rig = std::make_unique<Rig> (ModuleType::Oscillator);
    rig->set (OscillatorId::Model, model);
    rig->set (OscillatorId::Waveform, waveform);
    rig->init();
    return rig;
}

/** A constant into the FM input: a four-value source on a bipolar cable. */
struct FmSource
{
    // Allocates the source from the rig's own pool and cables it with amount 1, so the module sees
    // exactly `fm`. One unit of FM is 48 semitones: 0.25 is 12 semitones, one octave up.
    FmSource (Rig& rig, Graph& g, float fm)
    {
        buffer = rig.buffers->allocSmallBuffer();
        ModulePort::fill (buffer, fm);
        g.connect (kLfoSlot, 0, OscillatorInput::FM, 1.0f, buffer, 1);
    }
    SignalBuffer* buffer;
};

// Renders with an optional constant FM and measures the pitch after the first 4096 samples. The
// default 2000 blocks of 32 samples are 64000 samples, about 1.45 s; low pitches need more blocks
// to give enough zero crossings.
double oscillatorHz (Rig& rig, float fm, int blocks = 2000)
{
    Graph g (kOscSlot);
    // The FmSource object ends with this statement, but it has no destructor: its buffer stays in
    // the rig's pool and the cable stays in the graph, so the FM still holds while rendering.
    if (fm != 0.0f)
        FmSource source (rig, g, fm);
    return measureHz (render (rig, g, blocks), 4096);
}

//==============================================================================
TEST (Oscillator, DefaultChunkPlaysMiddleCAndFmOctave)
{
    for (int model : { 0, 5 })
    {
        auto plain = oscillator (OscillatorWave::Saw, model);
        EXPECT_NEAR (oscillatorHz (*plain, 0.0f), 261.6, 0.5) << model;
        auto up = oscillator (OscillatorWave::Saw, model);
        EXPECT_NEAR (oscillatorHz (*up, 0.25f), 523.3, 0.5) << model;
    }
    auto sine = oscillator (OscillatorWave::Sine);
    EXPECT_NEAR (oscillatorHz (*sine, 0.0f), 261.6, 0.5);
}

TEST (Oscillator, CoarseRangeAndClamps)
{
    struct Case { int id; int raw; int model; double hz; };
    const double c4 = 0.5946 * 440.0;
    // Expected pitches are multiples of c4 = 261.62 Hz. Range works in octaves for models 0 and 5,
    // where 2 gives x4, while model 2 reads a table in which 3 is 19 semitones: 2^(19/12) = 2.997,
    // about 784 Hz. Values beyond either range must give the top entry.
    const Case cases[] = {
        { OscillatorId::Coarse, 16256, 0, c4 * 4.0 },           // +24
        { OscillatorId::Coarse, 0, 0, c4 / 4.0 },               // -24
        { OscillatorId::Range, -3, 0, c4 * 0.06 / 8.0 },        // "Low": 1.96 Hz
        { OscillatorId::Range, 2, 5, c4 * 4.0 },
        { OscillatorId::Range, 9, 5, c4 * 4.0 },                // held to 2'
        { OscillatorId::Range, 3, 2, c4 * std::exp2 (19.0 / 12.0) },
        { OscillatorId::Range, 4, 2, c4 * 4.0 },
        { OscillatorId::Range, 40, 2, c4 * 4.0 },               // the model-2 table is bounded
        { OscillatorId::Range, -2, 2, c4 },
    };
    for (const auto& c : cases)
    {
        auto rig = oscillator (OscillatorWave::Sine, c.model);
        rig->set (c.id, c.raw);
        // At 1.96 Hz, 14000 blocks are 448000 samples, a little over 10 s or about 20 periods. The
        // tolerance shrinks with the pitch, as 0.5 Hz would be a quarter of the value.
        const bool slow = c.hz < 10.0;
        EXPECT_NEAR (oscillatorHz (*rig, 0.0f, slow ? 14000 : 2000), c.hz, slow ? 0.02 : 0.5) << c.id << " " << c.raw;
    }
    EXPECT_NEAR (c4 * 0.06 / 8.0, 1.96, 0.01);

    // Far above and below the range: held to 18000 and 0.5 Hz.
    auto high = oscillator (OscillatorWave::Sine);
    // Range 2 and FM 2.0 ask for 261.6 x 4 x 2^8, about 268 kHz, so the upper limit decides the
    // result.
    high->set (OscillatorId::Range, 2);
    EXPECT_NEAR (oscillatorHz (*high, 2.0f, 400), 18000.0, 5.0);
    auto low = oscillator (OscillatorWave::Sine);
    // FM -1 is 48 semitones down, a division by 16: 1.96 / 16 = 0.12 Hz, under the lower limit.
    // The 30000 blocks last about 21.8 s, which leaves around ten periods of 0.5 Hz to measure.
    low->set (OscillatorId::Range, -3);
    EXPECT_NEAR (oscillatorHz (*low, -1.0f, 30000), 0.5, 0.01);
}

TEST (Oscillator, PitchSettingsReportTheirWordAndThePitchFactor)
{
    auto rig = oscillator();
    for (int id : { OscillatorId::Range, OscillatorId::Fine, OscillatorId::Coarse })
    {
        rig->set (id, id == OscillatorId::Range ? 1 : 9000);
        // One set call changes two state words: the setting itself first, then the pitch factor
        // derived from it. The reported value must be the word now in the engine state, since a
        // listener that copies the changes would otherwise hold a stale pitch.
        ASSERT_EQ (rig->last.changeCount(), 2) << id;
        EXPECT_EQ (rig->last.changedIds[1], OscillatorState::PitchFactor) << id;
        EXPECT_EQ (rig->last.changedValues[1], engineStateWord (rig->state.state(), OscillatorState::PitchFactor));
    }
}

TEST (Oscillator, AFreshSawSoundsFromItsFirstSampleLikeTheSine)
{
    // Model 5 has no drift, no colour and gain 1, so the output is the
    // generator itself: the sine as it is made, the saw through the ring.
    auto sine = oscillator (OscillatorWave::Sine, 5);
    auto saw = oscillator (OscillatorWave::Saw, 5);
    // The phase is read before the first block because the expected ramp below counts down from
    // the start value, and rendering moves it.
    const float phase = oscillatorRun (*saw->instance).phase;
    Graph gs (kOscSlot), g (kOscSlot);
    const auto s = render (*sine, gs, 2);
    const auto x = render (*saw, g, 2);

    const double f = 0.5946 * 440.0;
    const double w = 2.0 * kPi * f / kRate;
    for (int n = 0; n < 64; ++n)
        ASSERT_NEAR (s[static_cast<size_t> (n)], 0.5 * std::sin (n * w), 1e-4) << n;

    // Sample j of the generator (phase falling by f / rate per sample, no
    // wrap yet from any start phase, less the ring's offset correction)
    // comes out at j: the ring's lag is filled when it starts, not played
    // as a silent first block.
    const double dc = -(static_cast<double> (bandLimitedStepArea()) - 1.0) * f / kRate;
    // The phase falls by 261.62 / 44100 = 0.00593 per sample, 0.32 over these 54 samples. Expected
    // sample j has already taken j + 1 steps, so sample 0 is one step below the start phase.
    for (int j = 0; j < 54; ++j)
        ASSERT_NEAR (x[static_cast<size_t> (j)], static_cast<double> (phase) - (j + 1) * f / kRate + dc, 1e-4) << j;
    EXPECT_EQ (moduleOutput (saw->instance, 0)->scalar, 0.5f) << "no AM cable: amplitude 1, scalar 0.5";
}

TEST (Oscillator, DutyIsClampedAndTriangleForcesHalf)
{
    // The share of high samples follows the clamped duty; a triangle stays
    // symmetric whatever the width.
    struct Case { int waveform; int widthRaw; float pwm; double share; };
    // A larger width word means a shorter high part, and PWM moves the same quantity: word 16256
    // with PWM -1 pushes below the range and stops at 0.01, word 0 with PWM +1 pushes above it and
    // stops at 0.95. Neither pair may move the triangle from 0.5.
    const Case cases[] = {
        { OscillatorWave::Square, 16256, -1.0f, 0.01 },
        { OscillatorWave::Square, 0, 1.0f, 0.95 },
        { OscillatorWave::Square, 8128, 0.0f, 0.5 },
        { OscillatorWave::Tri, 0, 1.0f, 0.5 },
        { OscillatorWave::Tri, 16256, -1.0f, 0.5 },
    };
    for (const auto& c : cases)
    {
        auto rig = oscillator (c.waveform, 5);
        rig->set (OscillatorId::Width, c.widthRaw);
        Graph g (kOscSlot);
        SignalBuffer* src = rig->buffers->allocSmallBuffer();
        ModulePort::fill (src, c.pwm);
        g.connect (kLfoSlot, 0, OscillatorInput::PWM, 1.0f, src, 1);
        const auto x = render (*rig, g, 2000);
        double mean = 0.0;
        // The first 8192 samples are left out of both the mean and the count, so the start of the
        // signal does not shift the share.
        for (size_t i = 8192; i < x.size(); ++i)
            mean += static_cast<double> (x[i]);
        mean /= static_cast<double> (x.size() - 8192);
        // The triangle's integrator leaves it an offset; the pulse is centred.
        const double middle = c.waveform == OscillatorWave::Tri ? mean : 0.0;
        int high = 0, count = 0;
        for (size_t i = 8192; i < x.size(); ++i, ++count)
            high += static_cast<double> (x[i]) > middle ? 1 : 0;
        EXPECT_NEAR (static_cast<double> (high) / count, c.share, 0.03) << c.waveform << " " << c.widthRaw;
    }
}

TEST (Oscillator, TriangleInLowRangeIsThePlainTriangle)
{
    auto rig = oscillator (OscillatorWave::Tri, 0);
    rig->set (OscillatorId::Range, -3);
    Graph g (kOscSlot);
    const auto x = render (*rig, g, 3000);     // about 4 periods of 1.96 Hz
    // The extremes start at the opposite ends of the output range, so the first samples replace
    // them. With over four periods rendered, both corners of the triangle are passed several
    // times.
    float top = -1.0f, bottom = 1.0f;
    for (float v : x)
        top = std::max (top, v), bottom = std::min (bottom, v);
    EXPECT_NEAR (top, 0.5f, 1e-3f);
    EXPECT_NEAR (bottom, -0.5f, 1e-3f);
    // Straight sides: two units per period.
    const double slope = static_cast<double> (std::fabs (x[1001] - x[1000])) * kRate;
    // The output spans 1 from corner to corner and crosses that span twice per period, so the
    // slope is 2 x 1.962 = 3.92 per second. Samples 1000 and 1001 differ by only about 0.00009,
    // hence the multiplication by the rate.
    EXPECT_NEAR (slope, 2.0 * 0.5946 * 440.0 * 0.06 / 8.0, 0.01);
}

TEST (Oscillator, ModelThreeConvertsTheRectangles)
{
    auto rig = oscillator (OscillatorWave::Saw, 3);
    // A rectangle code is not stored as such in model 3: it becomes a square plus a width, so one
    // set call reports two changed words, waveform first and width second.
    rig->set (OscillatorId::Waveform, OscillatorWave::WideRect);
    EXPECT_EQ (engineStateInt (rig->state.state(), OscillatorState::Waveform), OscillatorWave::Square);
    EXPECT_FLOAT_EQ (engineStateFloat (rig->state.state(), OscillatorState::Width), 0.29f);
    EXPECT_EQ (rig->last.changedIds[0], OscillatorState::Waveform);
    EXPECT_EQ (rig->last.changedIds[1], OscillatorState::Width);

    // The load converts the four codes in slot order: the last one's width holds.
    std::vector<int16_t> chunk (kMaxModuleRecordWords, 0);
    // Returns the number of words the default record takes; the buffer starts at the largest
    // record size and is then cut to that length, so the loader gets a record without spare words.
    const int words = writeDefaultModuleRecord (typeCode (ModuleType::Oscillator), chunk.data(), chunk.size(), 0, 0);
    chunk.resize (static_cast<size_t> (words));
    // The parameter ids double as word positions in the record, which is why they index the chunk
    // directly.
    chunk[OscillatorId::Model] = 3;
    // The two codes carry different widths, so the check on 0.29 shows which conversion came last.
    // The main waveform is converted first and the first slot's afterwards, and both write the
    // same single width.
    chunk[OscillatorId::Waveform] = OscillatorWave::NarrowRect;
    chunk[OscillatorId::FirstSlotWaveform] = OscillatorWave::WideRect;
    Rig loaded (ModuleType::Oscillator, 0, &chunk);
    EXPECT_EQ (engineStateInt (loaded.state.state(), OscillatorState::Waveform), OscillatorWave::Square);
    EXPECT_EQ (engineStateInt (loaded.state.state(), OscillatorState::FirstSlotWaveform), OscillatorWave::Square);
    EXPECT_FLOAT_EQ (engineStateFloat (loaded.state.state(), OscillatorState::Width), 0.29f);
}

TEST (Oscillator, StepTableIsAUnitStep)
{
    const float* t = bandLimitedStepTable();
    EXPECT_NEAR (t[0], 0.0f, 1e-3f);
    EXPECT_NEAR (t[kStepTableSize - 1], 1.0f, 1e-4f);
    float peak = 0.0f;
    // The peak must lie above 1: a band-limited step rings past its final value before it settles.
    // A plain ramp or a hard step would reach 1 and fail the lower bound, while the upper bound
    // catches a badly scaled table.
    for (int i = 0; i < kStepTableSize; ++i)
        peak = std::max (peak, t[i]);
    EXPECT_GT (peak, 1.02f);
    EXPECT_LT (peak, 1.3f);
    // Settled where the oscillator stops reading it (20 samples).
    for (int i = 64 * 19; i < kStepTableSize; ++i)
        ASSERT_NEAR (t[i], 1.0f, 1e-3f) << i;
}

/** The FM input value that plays `hz` from the default chunk. */
float fmFor (double hz)
{
    // Inverts the pitch formula: semitones above the default 261.62 Hz, divided by the 48
    // semitones of one FM unit. For 4200 Hz the ratio is 16.05, or 48.06 semitones, which gives
    // 1.0012.
    return static_cast<float> (12.0 * std::log2 (hz / (0.5946 * 440.0)) / 48.0);
}

/** A saw at `hz` (on a constant FM input) of `model` at `rate`: the last
    `size` samples after a settling time. */
std::vector<float> sawAt (double hz, int model, float rate, size_t size)
{
    auto rig = std::make_unique<Rig> (ModuleType::Oscillator);
    // The rate goes into the globals before init and before the first block, so no part of the run
    // is made at the rig's own rate.
    rig->globals.setSampleRate (rate);
    rig->set (OscillatorId::Model, model);
    rig->set (OscillatorId::Waveform, OscillatorWave::Saw);
    rig->init();
    Graph g (kOscSlot);
    FmSource source (*rig, g, fmFor (hz));
    // The 64 extra blocks are 2048 samples that are dropped from the front. For 65536 samples this
    // renders 2048 + 64 = 2112 blocks.
    const auto x = render (*rig, g, static_cast<int> (size / kSignalBlockSamples) + 64);
    return std::vector<float> (x.end() - static_cast<std::ptrdiff_t> (size), x.end());
}

double meanOf (const std::vector<float>& x)
{
    double mean = 0.0;
    for (float v : x)
        mean += static_cast<double> (v);
    return mean / static_cast<double> (x.size());
}

/** The pitch the module computes for `hz` (the semitone ratio is
    table-based; the default chunk's pitch factor is 0.5946). */
double sawPitch (double hz)
{
    // The spectrum test needs the pitch really played, not the one asked for, because an error
    // grows with the harmonic number: 1 Hz at the fundamental is 11 Hz at harmonic 11, about 7.5
    // bins at 96 kHz, which falls outside the 6 bins masked around each harmonic.
    return static_cast<double> (semitoneRatio (48.0f * fmFor (hz)) * 440.0f * 0.5946f);
}

TEST (Oscillator, SawHasNoOffsetAtAnyRate)
{
    // Each wrap adds the step table's area; the offset correction must
    // take away exactly that at every rate, through every model's colour.
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f })
        for (const double hz : { 1000.0, 4200.0 })
            for (int model = 0; model < kOscillatorModels; ++model)
            {
                // Removing too much or too little per wrap leaves a constant that grows with the
                // number of wraps per second. That is why a second, higher pitch is tried: a
                // mismatch hidden by the tolerance at 1000 Hz is about four times as large at 4200
                // Hz.
                EXPECT_NEAR (meanOf (sawAt (hz, model, rate, 65536)), 0.0, 2e-3) << "rate " << rate << " Hz " << hz << " model " << model;
            }
}

/** Saws of every model at 4.2 kHz and 44.1, 48 and 96 kHz: every spectral
    line that is not a harmonic of the fundamental (below the Nyquist
    frequency) stays far under the fundamental. The models 1-7 run the
    block saw through the step table: 60 dB. Model 0 runs the
    differentiated parabolic saw at every pitch, which folds harmonic k
    back at 1/k^2 of the fundamental, weighted by the differentiator's
    sin (pi f / rate) at the folded frequency against the fundamental's:
    its worst line is held to that, within 1 dB. */
TEST (Oscillator, SawAliasingOfEveryModelAtEveryRate)
{
    const double target = 4200.0;
    const size_t size = 65536;
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f })
    {
        const double fs = static_cast<double> (rate);
        const double f0 = sawPitch (target);
        ASSERT_NEAR (f0, target, 5.0);

        // Finds the strongest alias to expect from model 0, relative to the fundamental. It
        // depends only on pitch and rate, so it is worked out once per rate, before the loop over
        // the models.
        double parabolicWorst = 0.0;
        for (int k = 2; k < 200; ++k)
        {
            // Folds harmonic k into the band up to half the rate: first modulo the rate, then
            // mirrored. At 44.1 kHz and 4200 Hz, harmonic 6 lies at 25200 and lands on 44100 -
            // 25200 = 18900 Hz.
            double folded = std::fmod (k * f0, fs);
            if (folded > fs / 2.0)
                folded = fs - folded;
            // Harmonics at or below half the rate are no aliases and are skipped. At 44.1 kHz the
            // worst is harmonic 6: 0.975 / (0.295 x 36) = 0.092, about -20.7 dB, so model 0 is
            // held to roughly -19.7 dB there.
            if (k * f0 > fs / 2.0)
                parabolicWorst = std::max (parabolicWorst,
                                           std::sin (kPi * folded / fs) / (std::sin (kPi * f0 / fs) * k * k));
        }

        for (int model = 0; model < kOscillatorModels; ++model)
        {
            SCOPED_TRACE (testing::Message() << "rate " << rate << " model " << model);
            const auto x = sawAt (target, model, rate, size);

            // 4-term Blackman-Harris: side lobes near -92 dB, main lobe +/-4 bins.
            std::vector<std::complex<double>> X (size);
            // The mean is taken off before windowing, so a small offset does not add its own lobe
            // at the bottom of the spectrum.
            const double mean = meanOf (x);
            for (size_t i = 0; i < size; ++i)
            {
                const double r = 2.0 * kPi * static_cast<double> (i) / static_cast<double> (size);
                const double w = 0.35875 - 0.48829 * std::cos (r) + 0.14128 * std::cos (2 * r) - 0.01168 * std::cos (3 * r);
                X[i] = (static_cast<double> (x[i]) - mean) * w;
            }
            test::fftInPlace (X);

            const double binHz = fs / static_cast<double> (size);
            const auto bin = [&] (double hz) { return static_cast<long> (std::lround (hz / binHz)); };
            double fundamental = 0.0;
            // The pitch seldom falls on a bin centre: 4200 Hz at 44.1 kHz is bin 6241.5. The
            // largest of five bins is taken so that rounding to a neighbour does not understate
            // the fundamental and make the aliases look stronger.
            for (long b = bin (f0) - 2; b <= bin (f0) + 2; ++b)
                fundamental = std::max (fundamental, std::abs (X[static_cast<size_t> (b)]));

            // Harmonics below the Nyquist frequency (and DC) are the signal.
            std::vector<bool> signal (size / 2, false);
            // Masks 6 bins on either side of each harmonic, a little more than the window's main
            // lobe, starting with k = 0 for the offset. At 44.1 kHz the rate is 10.5 times the
            // pitch, so the folded lines fall halfway between harmonics and are not hidden by the
            // mask.
            for (int k = 0; k * f0 < fs / 2.0; ++k)
                for (long b = bin (k * f0) - 6; b <= bin (k * f0) + 6; ++b)
                    if (b >= 0 && b < static_cast<long> (size / 2))
                        signal[static_cast<size_t> (b)] = true;

            double worst = 0.0, worstHz = 0.0;
            for (size_t b = 0; b < size / 2; ++b)
                if (! signal[b] && std::abs (X[b]) > worst)
                    worst = std::abs (X[b]), worstHz = static_cast<double> (b) * binHz;
            const double worstDb = 20.0 * std::log10 (worst / fundamental);
            const double limitDb = model == 0 ? 20.0 * std::log10 (parabolicWorst) + 1.0 : -60.0;
            EXPECT_LT (worstDb, limitDb) << "at " << worstHz << " Hz";
        }
    }
}

//==============================================================================
std::vector<float> runEnvelope (Rig& rig, Graph& g, SignalBuffer* gate, int blocksHigh, int blocksLow)
{
    std::vector<float> values;
    for (int b = 0; b < blocksHigh + blocksLow; ++b)
    {
        // Just the first value of the gate buffer is rewritten per block. It is high for the first
        // blocksHigh blocks and low for the rest.
        gate->samples()[0] = b < blocksHigh ? 1.0f : 0.0f;
        g.process (rig.instance);
        // The four values of a block are read from index 3 down to 0, which puts them in time
        // order: index 0 holds the latest. The envelope continues across calls, so tests can call
        // this with a single block and look at the state in between.
        for (int q = 3; q >= 0; --q)
            values.push_back (rig.out (0)[q]);
    }
    return values;
}

struct EnvelopeRig
{
    // Makes the gate cable but does not call init, so that a test can set its parameter words
    // first. The gate buffer belongs to the rig's pool and keeps whatever value the last block
    // wrote.
    EnvelopeRig() : rig (ModuleType::Envelope)
    {
        gate = rig.buffers->allocSmallBuffer();
        g.connect (kKeyboardSlot, 0, EnvelopeInput::Trig, 1.0f, gate);
    }
    void init() { rig.init(); }
    Rig rig;
    Graph g { kEnvSlot };
    SignalBuffer* gate;
};

// Turns a time into the parameter word that yields it: the time as a fraction of the longest one
// is mapped back through the shape curve and scaled to the word range 0 to 16256. The scale is
// 13800 ms normally and 41000 ms for the decay in long mode.
int rawOfTime (float ms, float scale) { return static_cast<int> (std::lround (shapeCurvePosition (ms / scale) * 16256.0f)); }

// The envelope gives four values per block of 32 samples. A block lasts 0.726 ms at 44.1 kHz, so
// neighbouring values are 0.181 ms apart.
constexpr double kQuarterMs = 32000.0 / 44100.0 / 4.0;

TEST (Envelope, AttackLastsItsTimeWhateverTheSlope)
{
    for (int slopeRaw : { 163, 8128, 16256 })
    {
        EnvelopeRig e;
        e.rig.set (EnvelopeWord::Attack, rawOfTime (100.0f, 13800.0f));
        e.rig.set (EnvelopeWord::AttackSlope, slopeRaw);
        e.init();
        const auto v = runEnvelope (e.rig, e.g, e.gate, 400, 0);
        size_t peak = 0;
        // Level 0 to 1 comes out as -0.5 to 0.5, so the peak is the first value within 0.00001 of
        // 0.5. A 100 ms attack takes about 551 values; if the peak never came, the loop would stop
        // at 1600 values, or 290 ms, and the check would fail.
        while (peak < v.size() && v[peak] < 0.5f - 1e-5f)
            ++peak;
        EXPECT_NEAR (static_cast<double> (peak + 1) * kQuarterMs, 100.0, 3.0) << slopeRaw;
        EXPECT_GT (v[4], -0.5f) << "the attack starts at once";
    }
}

TEST (Envelope, LongModeStretchesTheDecayWithUnitLevels)
{
    EnvelopeRig e;
    // Long mode is set before the decay words, so they are converted with the long scale: the full
    // word gives 41000 ms.
    e.rig.set (EnvelopeWord::Mode, kEnvelopeLongMode);
    e.rig.set (EnvelopeWord::Decay, 16256);
    EXPECT_FLOAT_EQ (engineStateFloat (e.rig.state.state(), EnvelopeState::Decay), 41000.0f);
    e.rig.set (EnvelopeWord::Decay, rawOfTime (2000.0f, 41000.0f));
    e.rig.set (EnvelopeWord::Attack, 0);
    e.rig.set (EnvelopeWord::DecayLevel, 0);
    e.init();
    // Peak 1, down to the sustain level 0 in about 2000 ms.
    const auto v = runEnvelope (e.rig, e.g, e.gate, 3200, 0);
    EXPECT_NEAR (v[0], 0.5f, 1e-3f);
    for (float value : v)
        ASSERT_TRUE (value >= -0.5f - 1e-4f && value <= 0.5f + 1e-4f) << value;
    // Looks for the first value at the bottom level. The run of 3200 blocks is 2322 ms, so there
    // is room for a 2000 ms decay to end, at about value 11025.
    size_t end = 0;
    while (end < v.size() && v[end] > -0.5f + 1e-5f)
        ++end;
    EXPECT_NEAR (static_cast<double> (end) * kQuarterMs, 2000.0, 60.0);
}

TEST (Envelope, InvertOneShotAndZeroAttack)
{
    {
        EnvelopeRig e;
        e.rig.set (EnvelopeWord::Invert, 1);
        e.init();
        // The gate stays low for both blocks, so the level is 0 throughout, and inversion turns
        // the resting output -0.5 into 0.5.
        const auto v = runEnvelope (e.rig, e.g, e.gate, 0, 2);
        EXPECT_FLOAT_EQ (v.back(), 0.5f) << "inverted output at level 0";
    }
    {
        // Without a TRIG cable the output rests at -0.5, inverted or not.
        Rig rig (ModuleType::Envelope);
        rig.set (EnvelopeWord::Invert, 1);
        rig.init();
        Graph none (kEnvSlot);
        none.process (rig.instance);
        for (int q = 0; q < 4; ++q)
            EXPECT_EQ (rig.out (0)[q], -0.5f);
    }
    {
        // One-shot: a fall during the decay changes nothing; the release
        // follows the decay.
        EnvelopeRig e;
        e.rig.set (EnvelopeWord::Attack, 0);
        e.rig.set (EnvelopeWord::NoSustain, 1);
        e.rig.set (EnvelopeWord::DecayLevel, 8128);
        e.rig.set (EnvelopeWord::Decay, rawOfTime (100.0f, 13800.0f));
        e.rig.set (EnvelopeWord::Release, rawOfTime (100.0f, 13800.0f));
        e.init();
        // The gate is high for two blocks only, about 1.5 ms, and falls long before the 100 ms
        // decay ends. The whole run is some 292 ms, enough for decay and release one after the
        // other.
        const auto v = runEnvelope (e.rig, e.g, e.gate, 2, 400);
        // Still falling toward the sustain level 0.5 at 80 ms, below it later.
        EXPECT_GT (v[static_cast<size_t> (80.0 / kQuarterMs)], 0.0f);
        // Decay ends at level 0.5, which is output 0. At 80 ms the output is still above that; at
        // 160 ms it can be below it only because the release has begun by itself.
        EXPECT_LT (v[static_cast<size_t> (160.0 / kQuarterMs)], 0.0f);
        EXPECT_NEAR (v.back(), -0.5f, 1e-4f);
        EXPECT_EQ (envelopeRun (*e.rig.instance).stage, EnvelopeStage::Idle);
    }
    {
        EnvelopeRig plain;
        plain.rig.set (EnvelopeWord::Attack, 0);
        plain.init();
        const auto v = runEnvelope (plain.rig, plain.g, plain.gate, 1, 0);
        EXPECT_GT (v[0], 0.45f) << "attack 0: the first block sits at the decay start";
    }
}

TEST (Envelope, EndPulsesOnceAfterTheRelease)
{
    EnvelopeRig e;
    e.rig.set (EnvelopeWord::Attack, 0);
    e.rig.set (EnvelopeWord::Release, rawOfTime (20.0f, 13800.0f));
    e.init();
    // Ten blocks with the gate held bring the envelope past its zero-length attack. The result is
    // dropped, as just the state left in the instance matters for the release that follows.
    runEnvelope (e.rig, e.g, e.gate, 10, 0);
    int pulses = 0;
    for (int b = 0; b < 100; ++b)
    {
        runEnvelope (e.rig, e.g, e.gate, 0, 1);
        // Output 1 is looked at after every block, so a pulse that stayed high for two blocks
        // would count twice. The 100 blocks last 73 ms, well beyond the 20 ms release, which
        // leaves time for a wrong second pulse to show.
        pulses += e.rig.out (1)[0] == 1.0f ? 1 : 0;
    }
    EXPECT_EQ (pulses, 1);
    EXPECT_EQ (envelopeRun (*e.rig.instance).stage, EnvelopeStage::Idle);
}

TEST (Envelope, StageLastsItsTimeWhenItsSlopeMovesInIt)
{
    // The bend's scale and the rate both follow the slope, so a stage lasts
    // its time whatever the slope; a segment keeps its scale from block to
    // block while the slope stays, and must take it anew when the slope
    // moves in the stage (out at block 2, back at block 4).
    struct Case
    {
        const char* name;
        int32_t stage;
        int slopeWord;
    };
    const Case cases[] = {
        { "attack", EnvelopeStage::Attack, EnvelopeWord::AttackSlope },
        { "decay", EnvelopeStage::Decay, EnvelopeWord::DecaySlope },
        { "release", EnvelopeStage::Release, EnvelopeWord::ReleaseSlope },
    };
    enum Moves { none, out, outAndBack };
    for (const auto& c : cases)
        for (const Moves moves : { none, out, outAndBack })
        {
            SCOPED_TRACE (testing::Message() << c.name << ", moves " << moves);
            EnvelopeRig e;
            const int time = rawOfTime (100.0f, 13800.0f);
            // Attack is zero unless it is the stage under test, so decay or release is reached
            // without delay.
            e.rig.set (EnvelopeWord::Attack, c.stage == EnvelopeStage::Attack ? time : 0);
            e.rig.set (EnvelopeWord::Decay, time);
            e.rig.set (EnvelopeWord::Release, time);
            // For the release the decay level is full, so the level is still at the top when the
            // gate falls and the release has its whole way to go. For the others it is 4000, which
            // gives the decay a distance to cover.
            e.rig.set (EnvelopeWord::DecayLevel, c.stage == EnvelopeStage::Release ? 16256 : 4000);
            e.rig.set (c.slopeWord, 4000);
            e.init();
            int first = -1, last = -1;
            // Runs until the stage has been seen and then left: the second condition holds only
            // while the previous block was still in the stage. The 400 blocks are a bound in case
            // it never starts or never ends.
            for (int b = 0; b < 400 && (first < 0 || last == b - 1); ++b)
            {
                if (moves != none && b == 2)
                    e.rig.set (c.slopeWord, 12000);
                if (moves == outAndBack && b == 4)
                    e.rig.set (c.slopeWord, 4000);
                // Release needs a note that ends, so the gate is high for block 0 alone. Attack
                // and decay need it held throughout.
                const bool high = c.stage != EnvelopeStage::Release || b == 0;
                runEnvelope (e.rig, e.g, e.gate, high ? 1 : 0, high ? 0 : 1);
                if (envelopeRun (*e.rig.instance).stage == c.stage)
                {
                    first = first < 0 ? b : first;
                    last = b;
                }
            }
            ASSERT_GE (first, 0);
            ASSERT_LE (first, 1) << "the stage starts at once";
            // Counts blocks from first to last inclusive, with four values each. 100 ms is about
            // 138 blocks, and the tolerance of 4 ms allows 5 or so either way.
            EXPECT_NEAR (static_cast<double> (4 * (last - first + 1)) * kQuarterMs, 100.0, 4.0);
        }
}

TEST (Envelope, LegatoRiseInSustainDoesNotRestart)
{
    // A rebuild with the gate still held: under legato the envelope keeps
    // its sustain, without it the held gate counts as a new note.
    for (bool legato : { true, false })
    {
        EnvelopeRig e;
        EngineStateStorage<64> header;
        // Bit 10 of the settings word switches legato; the other bits are the same in both runs,
        // so any difference comes from that bit.
        setEngineStateWord (header.state(), ProgramHeaderState::Settings, legato ? (1u << 10) | 2u : 2u);
        std::vector<ModuleEngineState*> table (55, nullptr);
        // The module finds the program's settings through a table of state pointers, indexed by
        // slot. The header is put where moduleSlotOf places it and the other entries stay null.
        // Both the table and the header must live as long as blocks are processed, as the globals
        // hold just a pointer.
        table[static_cast<size_t> (moduleSlotOf (kLevelProgramInfrastructure, typeCode (ModuleType::ProgramHeader), 0))] =
            &header.state();
        e.rig.globals.programStates[0] = table.data();
        e.rig.set (EnvelopeWord::Attack, rawOfTime (10.0f, 13800.0f));
        e.rig.set (EnvelopeWord::Decay, 0);
        e.init();
        runEnvelope (e.rig, e.g, e.gate, 100, 0);
        ASSERT_EQ (envelopeRun (*e.rig.instance).stage, EnvelopeStage::Sustain);

        // The flag makes the second init keep the run state, as a rebuild during a note does.
        // Without it the envelope would start afresh and the legato case could not stay in
        // sustain.
        e.rig.instance->flags |= ModuleFlag::KeepState;
        e.init();
        runEnvelope (e.rig, e.g, e.gate, 1, 0);
        EXPECT_EQ (envelopeRun (*e.rig.instance).stage, legato ? EnvelopeStage::Sustain : EnvelopeStage::Attack) << legato;
    }
}

//==============================================================================
// The envelope's and the amplifier's modulation sums cut the walk short for
// no cable and for one; every way cables can lie gives the full walk's bits.
TEST (VoiceModulation, ShortCutSumsAreTheFullWalksBitForBit)
{
    struct Case
    {
        const char* name;
        std::vector<int> inputs;    // one cable each, from its own source
        bool missing;               // the first cable has no source buffer
    };
    const Case cases[] = {
        { "no modulation cable", {}, false },
        { "one into the first input", { EnvelopeInput::Attack }, false },
        { "one into a middle input", { EnvelopeInput::Sustain }, false },
        { "one into the last input", { EnvelopeInput::AM }, false },
        { "one without a source", { EnvelopeInput::Decay }, true },
        { "two into one input", { EnvelopeInput::Release, EnvelopeInput::Release }, false },
        { "two into two inputs", { EnvelopeInput::Attack, EnvelopeInput::AM }, false },
    };
    const int sourceSlots[] = { kOscSlot, kLfoSlot };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        EnvelopeRig e;
        // Each source gets its own values, differing in all four quarters: 0.3, 0.23, 0.16, 0.09
        // for the first and 0.3 more for the second. A sum that reads the wrong source or the
        // wrong quarter therefore gives other bits.
        for (size_t i = 0; i < c.inputs.size(); ++i)
        {
            SignalBuffer* source = e.rig.buffers->allocSmallBuffer();
            float* values = source->samples();
            for (int q = 0; q < kSignalQuarterValues; ++q)
                values[q] = 0.3f * static_cast<float> (i + 1) - 0.07f * static_cast<float> (q);
            source->scalar = 0.5f;
            e.g.connect (sourceSlots[i], 0, c.inputs[i], 0.7f, source, static_cast<int> (i));
        }
        e.init();
        const ModuleCall call = e.g.call (e.rig.instance);
        ASSERT_NE (call.inputCounts, nullptr);
        // Works on a copy of the source list, so that one entry can be made null without touching
        // the graph. Entry 0 is the gate, which makes entry 1 the first modulation cable.
        std::vector<SignalBuffer*> sources (call.sourceBuffers, call.sourceBuffers + 1 + c.inputs.size());
        if (c.missing)
            sources[1] = nullptr;
        int counts[EnvelopeInput::Count - 1];
        // Leaves out the trigger input, so index j stands for input Attack + j. The cables and
        // sources passed below must skip the trigger's cables in step with this, which is what
        // adding `trig` does.
        for (int j = 0; j < EnvelopeInput::Count - 1; ++j)
            counts[j] = call.inputCounts[EnvelopeInput::Attack + j];
        const int trig = call.inputCounts[EnvelopeInput::Trig];
        float full[EnvelopeInput::Count - 1];
        float cut[EnvelopeInput::Count - 1];
        // Filled with a value no case produces, so an input that the short cut forgets to write
        // shows as a difference instead of passing by chance.
        std::fill (std::begin (cut), std::end (cut), 7.0f);
        firstQuarterSumsOf (*call.instance, call.firstConnection + trig, sources.data() + trig, counts, full);
        voiceFirstQuarterSums (*call.instance, call.firstConnection + trig, sources.data() + trig, counts, cut);
        for (int j = 0; j < EnvelopeInput::Count - 1; ++j)
        {
            // Compares bytes, not values: 0.0 and -0.0 are equal as floats but differ here.
            EXPECT_EQ (std::memcmp (&cut[j], &full[j], sizeof (float)), 0) << "input " << j + 1 << ": " << cut[j]
                                                                           << " against " << full[j];
        }
        if (! c.inputs.empty() && ! c.missing)
        {
            // Guards against both walks agreeing on nothing: where a real cable exists, the sum it
            // goes into has to be non-zero.
            EXPECT_NE (full[c.inputs[0] - 1], 0.0f) << "the cable adds something";
        }
    }
}

TEST (Keyboard, ZonesAndVelocity)
{
    struct Case { int low, high, base; int note; float kf; };
    // Key follow is the distance from the base in units of 48 semitones: (72 - 60) / 48 = 0.25. In
    // the last case note 60 lies above the zone's top 48 and is held there, so the result is (48 -
    // 36) / 48 = 0.25 and not 0.5.
    const Case cases[] = { { 0, 127, 60, 72, 0.25f }, { 0, 127, 60, 84, 0.5f }, { 36, 48, 36, 60, 0.25f } };
    for (const auto& c : cases)
    {
        Rig rig (ModuleType::Keyboard);
        rig.set (8, c.low);
        rig.set (9, c.high);
        rig.set (10, c.base);
        rig.init();
        startKeyboardNote (*rig.instance, c.note, c.note, 127);
        processModule (rig.instance, nullptr, nullptr, nullptr);
        EXPECT_FLOAT_EQ (rig.out (KeyboardOutput::FirstKeyFollow)[0], c.kf) << c.note;
        EXPECT_NEAR (rig.out (KeyboardOutput::Velocity)[0], 0.5f, 1e-4f);
        startKeyboardNote (*rig.instance, c.note, c.note, 0);
        processModule (rig.instance, nullptr, nullptr, nullptr);
        EXPECT_FLOAT_EQ (rig.out (KeyboardOutput::Velocity)[0], -0.5f);

        // Gate values go straight to the outputs, without a process call in between. The general
        // trigger opens for every note, the zone's only when the note lies within its bounds, both
        // ends included; note 60 in the zone 36 to 48 opens just the first.
        setKeyboardZoneValue (*rig.instance, c.note, 1.0f);
        EXPECT_EQ (rig.out (KeyboardOutput::Trig)[0], 1.0f);
        EXPECT_EQ (rig.out (KeyboardOutput::FirstZoneTrig)[0], c.note >= c.low && c.note <= c.high ? 1.0f : 0.0f);
        releaseKeyboard (*rig.instance);
        EXPECT_EQ (rig.out (KeyboardOutput::Trig)[0], 0.0f);
        EXPECT_EQ (rig.out (KeyboardOutput::FirstZoneTrig)[0], 0.0f);
    }
}

TEST (Keyboard, BendTransposeAndSplitZones)
{
    // Program: bend on, range 2 semitones. Track bend +0.5 gives +2.
    Rig rig (ModuleType::Keyboard);
    EngineStateStorage<64> header;
    // Bit 3 turns the bend on and the bits from 4 up hold its range in semitones.
    setEngineStateWord (header.state(), ProgramHeaderState::Settings, (1u << 3) | (2u << 4));
    std::vector<ModuleEngineState*> table (55, nullptr);
    table[static_cast<size_t> (moduleSlotOf (kLevelProgramInfrastructure, typeCode (ModuleType::ProgramHeader), 0))] =
        &header.state();
    rig.globals.programStates[0] = table.data();
    rig.globals.trackPitchBend[0] = 0.5f;
    rig.init();
    // Note 60 is the zone's base and adds nothing, so the output is the bend alone: 2 / 48.
    startKeyboardNote (*rig.instance, 60, 60, 100);
    processModule (rig.instance, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ (rig.out (KeyboardOutput::FirstKeyFollow)[0], 2.0f / 48.0f);

    // A split zone 48..72 with both slopes 1 (A 1.0, B 0.0 gives -1 below):
    // flat inside, linear beyond the knees.
    rig.set (12, 0);                        // zone 0 ignores the bend
    rig.set (8, 48);
    rig.set (9, 72);
    rig.set (14, 0);
    rig.set (15, 1);
    struct Case { int note; float semitones; };
    // Note 60 giving 0 also shows that the bend of +2 is now ignored. Notes 90 and 30 lie 18
    // semitones outside the zone, on the straight parts, and both rise by 18. Note 72 sits on the
    // edge, inside the rounded knee, and gives 2.25 rather than 0.
    for (const Case c : { Case { 60, 0.0f }, Case { 90, 18.0f }, Case { 30, 18.0f }, Case { 72, 9.0f * 0.25f } })
    {
        startKeyboardNote (*rig.instance, c.note, c.note, 100);
        processModule (rig.instance, nullptr, nullptr, nullptr);
        EXPECT_NEAR (rig.out (KeyboardOutput::FirstKeyFollow)[0] * 48.0f, c.semitones, 1e-4f) << c.note;
    }
}

TEST (Keyboard, OldChunksHoldFiveWordsPerZone)
{
    // Version 3: zones of (low, high, base, A, bend) at words 8, 13, 18, 23.
    std::vector<int16_t> chunk (28, 0);
    // The header words carry the version and the type code in their high bytes, followed by the
    // record length in words: 8 + 4 x 5 = 28.
    chunk[0] = static_cast<int16_t> (3 << 8);
    chunk[1] = static_cast<int16_t> (typeCode (ModuleType::Keyboard) << 8);
    chunk[2] = 28;
    const int16_t zones[4][5] = { { 0, 127, 60, 16256, 1 }, { 36, 48, 36, 16256, 0 }, { 0, 127, 48, 8128, 0 }, { 1, 2, 3, 4, 0 } };
    for (int k = 0; k < 4; ++k)
        for (int f = 0; f < 5; ++f)
            chunk[static_cast<size_t> (8 + 5 * k + f)] = zones[k][f];
    Rig rig (ModuleType::Keyboard, 0, &chunk);
    for (int k = 0; k < 4; ++k)
    {
        const uint32_t packed = engineStateWord (rig.state.state(), KeyboardState::FirstZone + 3 * k);
        // Low, high and base are packed into one byte each, so zone 1 (36, 48, 36) becomes
        // 0x243024. The flags sit above these 24 bits and are masked off here, then checked one by
        // one. State words step by 3 per zone, while the old record steps by 5.
        EXPECT_EQ (packed & 0xffffffu, static_cast<uint32_t> (zones[k][0] | zones[k][1] << 8 | zones[k][2] << 16)) << k;
        EXPECT_EQ ((packed & KeyboardState::BendBit) != 0, zones[k][4] != 0) << k;
        EXPECT_EQ (packed & KeyboardState::SplitBit, 0u) << "an old zone is a plain zone";
        EXPECT_FLOAT_EQ (engineStateFloat (rig.state.state(), KeyboardState::FirstZone + 3 * k + 1), zones[k][3] / 16256.0f);
    }
    rig.init();
    startKeyboardNote (*rig.instance, 72, 72, 100);
    processModule (rig.instance, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ (rig.out (KeyboardOutput::FirstKeyFollow)[0], 0.25f) << "an old program still follows the keys";
}

TEST (Keyboard, ExponentialGlide)
{
    Rig rig (ModuleType::Keyboard);
    EngineStateStorage<64> header;
    setEngineStateWord (header.state(), ProgramHeaderState::Settings, 1u << 12);
    setEngineStateFloat (header.state(), ProgramHeaderState::PortamentoValue, 1.0f);
    std::vector<ModuleEngineState*> table (55, nullptr);
    table[static_cast<size_t> (moduleSlotOf (kLevelProgramInfrastructure, typeCode (ModuleType::ProgramHeader), 0))] =
        &header.state();
    rig.globals.programStates[0] = table.data();
    rig.init();
    // The second number is the note to reach and the third the one to start from. With both equal,
    // as in the other keyboard tests, there is nothing to glide. Here the first block moves 12 x
    // 0.25 = 3 semitones up from 60.
    startKeyboardNote (*rig.instance, 72, 60, 100);
    processModule (rig.instance, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ (rig.out (KeyboardOutput::FirstKeyFollow)[0], 3.0f / 48.0f) << "a quarter of the way";
}

TEST (KeyTrigg, ReleaseClosesTheGate)
{
    Rig rig (ModuleType::KeyTrigg);
    rig.init();
    setModuleOutputValue (rig.instance, 1.0f);
    EXPECT_EQ (rig.out (0)[0], 1.0f);
    releaseKeyTrigg (*rig.instance);
    EXPECT_EQ (rig.out (0)[0], 0.0f);
}

TEST (ProgInputs, SmoothsTowardItsTarget)
{
    Rig rig (ModuleType::ProgInputs);
    float a[16] = {}, b[16] = {};
    // The globals hold this pointer as 32-bit words although the module keeps floats there, hence
    // the cast. Both arrays are set before init because init already writes their resting values.
    rig.globals.voiceValuesA = reinterpret_cast<uint32_t*> (a);
    rig.globals.voiceValuesB = b;
    rig.init();
    EXPECT_EQ (b[3], -0.5f);
    EXPECT_EQ (a[3], -0.5f);
    EXPECT_EQ (rig.out (0)[0], 0.0f) << "pitch bend starts at 0";
    EXPECT_EQ (rig.out (1)[0], -0.5f);
    setProgInputsTarget (*rig.instance, 0, 1.0f);
    processProgInputs (*rig.instance);
    // One step covers 2 % of the way to the target: 0 + 0.02 x (1 - 0) = 0.02. After n steps
    // 0.98^n of the distance is left, so 100 steps reach 1 - 0.133 = 0.867.
    EXPECT_NEAR (rig.out (0)[0], 0.02f, 1e-6f);
    // Starts at 1 because one step has been made above, which makes 100 in all.
    for (int i = 1; i < 100; ++i)
        processProgInputs (*rig.instance);
    EXPECT_NEAR (rig.out (0)[0], 1.0 - std::pow (0.98, 100), 1e-4);
    EXPECT_NEAR (rig.out (0)[0], 0.87f, 0.01f);

    // A follows B: A = B + 0.02 (A - B).
    b[2] = 0.5f;
    // The weights are the other way round from the outputs: A keeps only 2 % of its distance to B,
    // so one step takes it from 0 to 0.49.
    a[2] = 0.0f;
    processProgInputs (*rig.instance);
    EXPECT_FLOAT_EQ (a[2], 0.5f + 0.02f * (0.0f - 0.5f));
}

TEST (Vca, PanLawAndUnityLevel)
{
    struct Case { int panRaw; float left; float right; };
    for (const Case c : { Case { 8128, 0.75f, 0.75f }, Case { 0, 1.0f, 0.0f } })
    {
        Rig rig (ModuleType::Vca);
        rig.set (VcaId::Pan, c.panRaw);
        EXPECT_FLOAT_EQ (engineStateFloat (rig.state.state(), VcaState::Level), 1.0f) << "raw 8128 is 0 dB";
        rig.init();
        // The bus has 32 frames of four lanes. The left pointer starts at lane 0 and the right at
        // lane 2; each side then advances by four floats per frame, so lanes 1 and 3 must stay
        // untouched.
        float bus[4 * 32] = {};
        setVcaBus (*rig.instance, bus, bus + 2);
        Graph g (kVcaSlot);
        SignalBuffer* src = rig.buffers->allocBlockBuffer();
        for (int n = 0; n < 32; ++n)
            src->samples()[n] = (n % 2 == 0) ? 0.5f : -0.5f;
        g.connect (kOscSlot, 0, VcaInput::Audio, 1.0f, src);
        g.process (rig.instance);
        // y = (s - dc) x 0.5 at amplitude 1; the dc is still tiny on frame 1.
        EXPECT_NEAR (bus[4 * 1], -0.25f * c.left, 0.01f);
        EXPECT_NEAR (bus[4 * 1 + 2], -0.25f * c.right, 0.01f);
        EXPECT_EQ (bus[4 * 1 + 1], 0.0f) << "the other lanes are left alone";
    }
}

TEST (Vca, AddsNothingWhenDisabledOrWithoutAmount)
{
    struct Case { bool enabled; float amount; };
    for (const Case c : { Case { false, 1.0f }, Case { true, 0.0f } })
    {
        Rig rig (ModuleType::Vca);
        if (! c.enabled)
            rig.set (VcaId::Enabled, 0);
        rig.init();
        float bus[4 * 32];
        // The bus starts at 0.25 instead of zero, so an amplifier that overwrote it with silence
        // would be noticed. Adding nothing has to leave exactly this value.
        std::fill (std::begin (bus), std::end (bus), 0.25f);
        setVcaBus (*rig.instance, bus, bus + 2);
        Graph g (kVcaSlot);
        SignalBuffer* src = rig.buffers->allocBlockBuffer();
        ModulePort::fill (src, 0.5f);
        g.connect (kOscSlot, 0, VcaInput::Audio, c.amount, src);
        g.process (rig.instance);
        for (float v : bus)
            ASSERT_EQ (v, 0.25f);
    }
}

namespace
{
/** One amplifier of a side-by-side comparison and what feeds it. */
struct AmpSetup
{
    // The order of these fields matters: one comparison fills an AmpSetup by position, and several
    // neighbours convert into each other without an error.
    int panRaw = 8128;
    int levelRaw = 8128;
    bool enabled = true;
    float amount = 1.0f;
    bool audioBlock = true;     // else a control value
    bool envelope = false;      // a moving envelope cable
    bool fade = false;
    // Blocks count from 0, so -1 means that no block gets a NaN.
    int nanBlock = -1;
    // Sets the phase step of the test sine as hz x 0.0001 radian per sample: 330 gives 0.033,
    // which is about 232 Hz at 44.1 kHz. It serves to give amplifiers different signals, not a
    // given pitch.
    double hz = 330.0;
    int busLeft = 0;            // lane of the bus area, -1 for none
    int busRight = -1;
};

struct AmpUnderTest
{
    // The bus belongs to the caller, so several amplifiers can add to the same one, and a negative
    // lane gives that side a null pointer. Bus and gate are set after init, on the run state that
    // init prepares.
    AmpUnderTest (const AmpSetup& s, float* bus) : setup (s), rig (ModuleType::Vca), graph (kVcaSlot)
    {
        rig.set (VcaId::Pan, s.panRaw);
        rig.set (VcaId::Level, s.levelRaw);
        if (! s.enabled)
            rig.set (VcaId::Enabled, 0);
        rig.init();
        setVcaBus (*rig.instance, s.busLeft >= 0 ? bus + s.busLeft : nullptr, s.busRight >= 0 ? bus + s.busRight : nullptr);
        if (s.fade)
            setVcaGate (*rig.instance, kVcaFadeOut);
        source = s.audioBlock ? rig.buffers->allocBlockBuffer() : rig.buffers->allocSmallBuffer();
        graph.connect (kOscSlot, 0, VcaInput::Audio, s.amount, source);
        if (s.envelope)
        {
            env = rig.buffers->allocSmallBuffer();
            graph.connect (kEnvSlot, 0, VcaInput::Env, 1.0f, env);
        }
    }

    // The input depends on the block number and the setup alone, so two amplifiers built from the
    // same setup get the same bits. The offset of 0.1 in the sine gives the dc memory something to
    // follow.
    void feed (int block)
    {
        if (setup.audioBlock)
            for (int n = 0; n < kSignalBlockSamples; ++n)
                source->samples()[n] = 0.1f + 0.6f * static_cast<float> (std::sin (setup.hz * 1e-4 * (32 * block + n)));
        else
            ModulePort::fill (source, 0.3f * static_cast<float> (block % 5));
        if (block == setup.nanBlock)
            source->samples()[3] = std::nanf ("");
        if (env != nullptr)
            ModulePort::fill (env, 0.5f + 0.45f * std::cos (0.37f * static_cast<float> (block)));
    }

    AmpSetup setup;
    Rig rig;
    Graph graph;
    SignalBuffer* source = nullptr;
    SignalBuffer* env = nullptr;
};
/** The amplifier's memories bit for bit (not its bus pointers). */
bool sameMemories (const VcaRun& a, const VcaRun& b)
{
    // The fields are gathered into arrays because comparing the whole struct would include the bus
    // pointers, which differ between the two sides. Comparing bytes also lets two identical NaNs
    // count as equal, where == would not.
    const float fa[] = { a.dc, a.gain, a.level, a.amplitude, a.previousLeft, a.previousRight };
    const float fb[] = { b.dc, b.gain, b.level, b.amplitude, b.previousLeft, b.previousRight };
    return std::memcmp (fa, fb, sizeof fa) == 0 && a.firstBlock == b.firstBlock;
}

/** The kinds of amplifier the comparisons take. */
struct AmpKinds
{
    AmpKinds()
    {
        panned.panRaw = 3000;
        panned.envelope = true;
        panned.hz = 900.0;
        right.busLeft = -1;
        right.busRight = 1;
        right.panRaw = 12000;
        right.levelRaw = 10000;
        right.envelope = true;
        both.busRight = 2;
        both.hz = 120.0;
        // Several kinds are copies of earlier ones with one change, so the order counts: a later
        // change to `both`, `right` or `panned` would not reach the copies.
        shared = both;
        shared.panRaw = 15000;
        value.audioBlock = false;
        faded = right;
        faded.fade = true;
        broken = panned;
        broken.nanBlock = 9;
        off = right;
        off.enabled = false;
        silent = panned;
        silent.amount = 0.0f;
    }

    AmpSetup panned, right, both, shared, value, faded, broken, off, silent;
};
} // namespace

TEST (Vca, TwoSideBySideAddToTheBusWhatEachAddsAloneBitForBit)
{
    struct Case { const char* name; AmpSetup first, second; };
    const AmpKinds k;
    const Case cases[] = {
        { "the kit's left and right lanes", k.panned, k.right },
        { "both on the same two lanes", k.both, k.shared },
        { "one lane for both sides", AmpSetup { 9000, 8128, true, 1.0f, true, true, false, -1, 700.0, 3, 3 }, k.right },
        { "a control value and a fade", k.value, k.faded },
        { "a NaN into the first", k.broken, k.right },
        { "the second disabled", k.panned, k.off },
        { "the first without amount", k.silent, k.right },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Neither bus is cleared between blocks, so the sums pile up over the run and a
        // difference, once there, is carried on into later blocks.
        float busAlone[4 * kSignalBlockSamples] = {}, busPaired[4 * kSignalBlockSamples] = {};
        AmpUnderTest alone[2] = { AmpUnderTest (c.first, busAlone), AmpUnderTest (c.second, busAlone) };
        AmpUnderTest paired[2] = { AmpUnderTest (c.first, busPaired), AmpUnderTest (c.second, busPaired) };
        for (int block = 0; block < 40; ++block)
        {
            for (int s = 0; s < 2; ++s)
            {
                alone[s].feed (block);
                paired[s].feed (block);
            }
            alone[0].graph.process (alone[0].rig.instance);
            alone[1].graph.process (alone[1].rig.instance);
            // The order of the pair is that of the two single calls before it. Float addition
            // depends on order, so on shared lanes the first amplifier's share must reach the bus
            // before the second's for the bits to agree.
            processVcaPair (paired[0].graph.call (paired[0].rig.instance), paired[1].graph.call (paired[1].rig.instance));
            ASSERT_EQ (std::memcmp (busAlone, busPaired, sizeof busAlone), 0) << "block " << block;
            for (int s = 0; s < 2; ++s)
                ASSERT_TRUE (sameMemories (vcaRun (*alone[s].rig.instance), vcaRun (*paired[s].rig.instance)))
                    << "amplifier " << s << ", block " << block;
        }
    }
}

TEST (Vca, BatchedAcrossVoicesAddToTheBusWhatEachAddsAloneInTurnBitForBit)
{
    // Every kind of amplifier of the side-by-side test, on shared lanes so
    // the order the shares reach the bus shows; runs of one to eight lanes,
    // and more amplifiers than the batch holds.
    const AmpKinds k;
    AmpSetup both = k.both;
    // Moves the right side from lane 2 to lane 1, so that all kinds meet on lanes 0 and 1.
    both.busRight = 1;
    const AmpSetup kinds[] = { k.panned, k.right, k.value, k.faded, k.broken, k.off, k.silent, both };
    for (const int count : { 1, 7, 11, VcaBatch::kCapacity + 3 })
    {
        SCOPED_TRACE (count);
        float busAlone[4 * kSignalBlockSamples] = {}, busBatched[4 * kSignalBlockSamples] = {};
        std::vector<std::unique_ptr<AmpUnderTest>> alone, batched;
        for (int a = 0; a < count; ++a)
        {
            // Steps of 5 modulo 8 visit all eight kinds in mixed order: 0, 5, 2, 7, 4, 1, 6, 3.
            // Neighbours in the batch therefore differ in kind, and the added 37 x a gives repeats
            // of a kind a different signal.
            AmpSetup setup = kinds[(a * 5) % 8];
            setup.hz += 37.0 * a;
            alone.push_back (std::make_unique<AmpUnderTest> (setup, busAlone));
            batched.push_back (std::make_unique<AmpUnderTest> (setup, busBatched));
        }
        auto batch = std::make_unique<VcaBatch>();
        // The count is set by hand because the first add needs an empty batch to start from.
        batch->count = 0;
        for (int block = 0; block < 24; ++block)
        {
            for (int a = 0; a < count; ++a)
            {
                alone[static_cast<size_t> (a)]->feed (block);
                batched[static_cast<size_t> (a)]->feed (block);
                alone[static_cast<size_t> (a)]->graph.process (alone[static_cast<size_t> (a)]->rig.instance);
                AmpUnderTest& amp = *batched[static_cast<size_t> (a)];
                // The call refers to the amplifier's graph and source buffers, so these must stay
                // as they are until the batch has run; the next feed comes only after that. With
                // three more amplifiers than the batch holds, the adding itself has to deal with a
                // full batch.
                addToVcaBatch (*batch, amp.graph.call (amp.rig.instance));
            }
            // Works off whatever is still waiting and leaves the batch empty for the next block.
            // The bus and the memories can be compared only after this, as part of the work may be
            // outstanding until then.
            runVcaBatch (*batch);
            ASSERT_EQ (batch->count, 0);
            ASSERT_EQ (std::memcmp (busAlone, busBatched, sizeof busAlone), 0) << "block " << block;
            for (int a = 0; a < count; ++a)
                ASSERT_TRUE (sameMemories (vcaRun (*alone[static_cast<size_t> (a)]->rig.instance),
                                           vcaRun (*batched[static_cast<size_t> (a)]->rig.instance)))
                    << "amplifier " << a << ", block " << block;
        }
        // The amplifiers did put something on the bus.
        EXPECT_NE (busAlone[4 * 20], 0.0f);
    }
}

TEST (Vca, ClosedGateFadesTheBlockOut)
{
    Rig rig (ModuleType::Vca);
    rig.init();
    float bus[4 * 32] = {};
    setVcaBus (*rig.instance, bus, bus + 2);
    setVcaGate (*rig.instance, kVcaFadeOut);
    Graph g (kVcaSlot);
    SignalBuffer* src = rig.buffers->allocBlockBuffer();
    for (int n = 0; n < 32; ++n)
        src->samples()[n] = (n % 2 == 0) ? 0.5f : -0.5f;
    g.connect (kOscSlot, 0, VcaInput::Audio, 1.0f, src);
    g.process (rig.instance);
    // At centre pan the first frame would give 0.5 x 0.5 x 0.75 = 0.1875 at full gain, so above
    // 0.15 the fade has hardly begun. The last frame has the same input size, so being under 0.01
    // there shows the fade ends within the block.
    EXPECT_GT (std::fabs (bus[0]), 0.15f);
    EXPECT_LT (std::fabs (bus[4 * 31]), 0.01f);
}
}
