/*
 * Renders one block of audio and a sync signal for one voice. Loading and parameter changes store
 * ready factors in the engine state, and initOscillator adds coefficients that depend on the
 * sample rate. A block turns modulation and drift into a frequency and a duty, which drive a
 * generator chosen by waveform and pitch mode. Saw, square and triangle waves go through a ring
 * and are read later than they are written, because an edge still corrects samples before it; sine
 * and noise bypass the ring. Amplitude, model colour and triangle integration then work on the
 * output samples.
 */
#include "modules/generators/Oscillator.h"

#include "modules/context/KernelGlobals.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/filters/FilterFunctions.h"
#include "modules/generators/BandLimitedStep.h"
#include "modules/generators/VoiceContext.h"
#include "vocabulary/Connection.h"
#include "modules/graph/GraphInputs.h"
#include "modules/parameters/ModuleParameters.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (OscillatorRecord) <= ModulePoolSet::kPoolSizes[0].stride - ModulePool::kElementHeaderBytes,
               "the oscillator's record fits an element of its pool");

namespace
{
    constexpr int N = kSignalBlockSamples;
    // Indices wrap with a bitwise AND, which works only while the ring length is a power of two.
    constexpr int kRingMask = kOscillatorRing - 1;
    // Distance between reading and writing. It has to exceed the 20 samples an edge reaches back,
    // or samples would be read before their corrections are added.
    constexpr int kRingLag = 32;
    constexpr int kStepSamples = kStepTableReadSamples;
    constexpr int kDcLag = 54;              // ten samples behind the write position
    // Edge positions are in 64ths of a sample, so this is two samples. It bounds how far addStep
    // can read into the step table.
    constexpr float kMaxStepPosition = 128.0f;
    constexpr int kFirstVersionWithSlots = 3;

    constexpr float kTwoPi = 6.28318530718f;
    // Equals 2 to the power of -9/12, nine semitones down.
    constexpr float kAToC = 0.5946f;
    constexpr float kLowFactor = 0.06f;
    constexpr float kFmSemitones = 48.0f;
    // Share of the gap closed per block: from 100 Hz towards 200 Hz the frequency goes to 180,
    // then 196.
    constexpr float kFrequencySmoothing = 0.8f;
    constexpr float kDutySmoothing = 0.3f;
    constexpr float kMinDuty = 0.01f;
    constexpr float kMaxDuty = 0.95f;
    constexpr float kPwmLfoDepth = 0.49f;
    constexpr float kStartFrequency = 20.0f;
    constexpr float kStartParabolaPhase = 0.011871f;
    // The square (2p - 1)^2 at the start phase p above, to three digits. If the two did not match,
    // the first difference in parabolicSaw would be a click.
    constexpr float kStartParabolaValue = 0.953f;
    constexpr float kRandomPhaseStep = 0.0038f;
    constexpr float kInt31 = 1.0f / 2147483648.0f;
    constexpr uint32_t kNoiseMultiplier = 196314165u;
    constexpr uint32_t kNoiseIncrement = 907633515u;

    // These are semitones, like the result of oscillatorOctave, and model 2 picks one by its range
    // setting.
    constexpr float kModelTableOctaves[] = { 0.0f, 7.0f, 12.0f, 19.0f, 24.0f };
    constexpr int kModelTableRanges = 5;
    constexpr int kTableOctaveModel = 2;
    constexpr int kConvertingModel = 3;

    constexpr float kWidthModel2[7] = { 0.46f, 0.54f, 0.62f, 0.70f, 0.78f, 0.86f, 0.94f };
    constexpr float kWidthModel7[7] = { 0.5040864f, 0.5164f, 0.61195f, 0.7194f, 0.82095f, 0.922459f, 0.9701198f };
    constexpr float kWidthOther[7] = { 0.02f, 0.18f, 0.34f, 0.50f, 0.66f, 0.82f, 0.98f };
    constexpr float kPwmRates[13] = { 0.0419217f, 0.0459179f, 0.0856018f, 0.1579779f, 0.3255208f, 0.6350819f,
                                      1.1210762f, 2.1349275f, 4.8355899f, 8.3056479f, 16.5016499f, 31.8471336f, 50.0f };

    // What sets one model apart: drift scales the smoothed noise added to the frequency in Hz, the
    // corners define the two colour filters, r and s weight what those filters deliver, and gain
    // levels the saw and square waves.
    struct ModelConstants
    {
        float drift;
        float lowCorner;
        float highCorner;
        float r;
        float s;
        float gain;
    };

    // Indexed by the model number, so an index has to pass clampedModel first. Rows with zero
    // corners and r and s of 1 leave the signal uncoloured.
    constexpr ModelConstants kModels[kOscillatorModels] = {
        { 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.3333334f },
        { 0.05f, 1000.0f, 4000.0f, -0.7f, -0.5f, 1.4285715f },
        { 0.2f, 2000.0f, 1000.0f, -0.66f, -1.5f, 1.5151515f },
        { 0.35f, 138.0f, 173.0f, 0.55f, 0.55f, 1.53846f },
        { 0.075f, 100.0f, 100.0f, 1.0f, 1.0f, 1.0f },
        { 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f },
        { 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f },
        { 0.1f, 150.0f, 250.0f, -0.55f, -0.9f, 1.8181819f },
    };

    // Straight-line interpolation over evenly spaced points, with `last` returned from x = 1
    // upwards. For seven points and x = 0.25 the position is 1.5, halfway between points 1 and 2;
    // in kWidthOther that is 0.26.
    template <size_t Points>
    float curveAt (const float (&points)[Points], float x, float last) noexcept
    {
        constexpr int segments = static_cast<int> (Points) - 1;
        // Written as a negated test so that NaN also ends here and does not reach the integer
        // conversion.
        if (! (x >= 0.0f))
            return points[0];
        if (x >= 1.0f)
            return last;
        const float position = x * static_cast<float> (segments);
        // Just below x = 1 the product can round up to the last point; the limit keeps points[i +
        // 1] inside the table.
        const int i = std::min (static_cast<int> (position), segments - 1);
        const float t = position - static_cast<float> (i);
        return points[i] + (points[i + 1] - points[i]) * t;
    }

    int clampedModel (int model) noexcept { return std::clamp (model, 0, kOscillatorModels - 1); }
    int clampedRange (int range) noexcept { return std::clamp (range, kOscillatorLowRange, kOscillatorHighRange); }

    int modelOf (const ModuleEngineState& s) noexcept { return clampedModel (engineStateInt (s, OscillatorState::Model)); }

    /** The stored range setting, as it was loaded or set (model 2 reads it
        as an index of its own table, so it is not held to -3..2 here). */
    int rangeOf (const ModuleEngineState& s) noexcept
    {
        const float range = engineStateFloat (s, OscillatorState::Range);
        // The wide limits are there to keep the conversion to int defined. A non-finite setting
        // counts as range 0.
        return std::isfinite (range) ? static_cast<int> (std::clamp (range, -1000.0f, 1000.0f)) : 0;
    }

    // Folds range, fine, coarse and the fixed ratio into one factor, which processOscillator
    // multiplies by the tuning reference. It reads its inputs from the state, so they have to be
    // stored before the call.
    float pitchFactorOf (const ModuleEngineState& s) noexcept
    {
        using namespace OscillatorState;
        return semitoneRatio (oscillatorOctave (rangeOf (s), modelOf (s))) * engineStateFloat (s, Fine) * kAToC
             * engineStateFloat (s, Coarse);
    }

    // Maps 0..1 to one semitone down up to one semitone up; x = 0.5 gives a ratio of 1.
    float fineRatioOf (float x) noexcept { return semitoneRatio (2.0f * x - 1.0f); }

    int coarseSemitonesOf (float x) noexcept
    {
        // Rounds to the nearest of 49 steps: x = 0.5 gives 24 - 24 = 0, x = 0.75 gives 12 and x =
        // 1 gives 24 semitones.
        return static_cast<int> (48.0f * std::clamp (x, 0.0f, 1.0f) + 0.5f) - 24;
    }

    /** Stores a waveform code, with the model-3 conversion; returns the width
        the conversion wrote, or a negative value when it wrote none. */
    float storeWaveform (ModuleEngineState& s, int word, int code) noexcept
    {
        float width = -1.0f;
        if (modelOf (s) == kConvertingModel)
        {
            // In this model the rectangles are squares with a fixed width, and a plain square gets
            // a fixed width as well. Other codes pass unchanged and leave the width alone.
            if (code == OscillatorWave::Square)
                width = 0.48f;
            else if (code == OscillatorWave::WideRect)
                code = OscillatorWave::Square, width = 0.29f;
            else if (code == OscillatorWave::NarrowRect)
                code = OscillatorWave::Square, width = 0.17f;
        }
        setEngineStateInt (s, word, code);
        // The waveform slots share one width word, so when several of them convert, the one stored
        // last decides.
        if (width >= 0.0f)
            setEngineStateFloat (s, OscillatorState::Width, width);
        return width;
    }

    // Unsigned arithmetic makes the overflow wrap, which this generator depends on. The increment
    // also lets it start from 0.
    int32_t nextRandom (int32_t state) noexcept
    {
        return static_cast<int32_t> (static_cast<uint32_t> (state) * kNoiseMultiplier + kNoiseIncrement);
    }

    // Brings a phase into one turn: 7.0 becomes about 0.717 and -1.0 about 5.283. A non-finite
    // phase restarts at 0, so it cannot stay stuck in the run.
    float wrapTwoPi (float p) noexcept
    {
        if (! std::isfinite (p))
            return 0.0f;
        p -= static_cast<float> (static_cast<int> (p / kTwoPi)) * kTwoPi;
        return p < 0.0f ? p + kTwoPi : p;
    }

    // The frequency is used as a divisor in several generators, so a non-finite value becomes the
    // lowest permitted one instead of being passed on.
    float clampHz (float f) noexcept
    {
        return std::isfinite (f) ? std::clamp (f, kOscillatorMinHz, kOscillatorMaxHz) : kOscillatorMinHz;
    }

    float frac (float x) noexcept { return x - std::floor (x); }

    /** Adds the step table, scaled, to the 20 ring samples ending at `last`,
        starting `position` sub-steps into the table. */
    void addStep (OscillatorRun& run, int last, float position, float scale) noexcept
    {
        // The whole part picks the table entry and the remainder interpolates towards the next
        // one, so an edge can fall between two sub-steps.
        position = std::clamp (position, 0.0f, kMaxStepPosition);
        const int whole = static_cast<int> (position);
        const float t = position - static_cast<float> (whole);
        const float* table = run.stepTable;
        for (int k = 0; k < kStepSamples; ++k)
        {
            const int i = kStepTableSubSteps * k + whole;
            const float v = table[i] + (table[i + 1] - table[i]) * t;
            // The first pass corrects the oldest sample, 19 before `last`, and the final pass
            // corrects `last` itself. An index below zero wraps to the end of the ring through the
            // mask.
            run.ring[(last - (kStepSamples - 1) + k) & kRingMask] += v * scale;
        }
    }

    // Working values of one block, handed from stage to stage. The arrays start uninitialised: f
    // is filled when perSample is set, saw1 by parabolicDirodBlock and out by the two sine
    // generators, so a reader has to depend on the same conditions.
    struct Block
    {
        float fm[N];
        float f[N];         // per-sample frequency
        float drift[N];
        float saw1[N];      // the first parabolic saw of the dirod
        float out[N];
        // Null without a usable sync cable. Otherwise a non-zero sample means a restart, and its
        // value says how long ago it happened, in 64ths of a sample.
        const float* sync = nullptr;
        bool audioRate = false;
        // Set when the generators have to take their pitch from f instead of gliding between the
        // two block frequencies.
        bool perSample = false;
        float rate = 44100.0f;
    };

    /** The saw's offset per Hz. Each wrap adds the step table's reads, and
        the edge sample itself is written before its wrap, one unit low (the
        table's last read makes it up): what is left over per period is the
        step's area less one, taken away again spread over the period. */
    float sawOffsetPerHz (float rate) noexcept
    {
        return (bandLimitedStepArea() - 1.0f) / rate;
    }

    // Writes a falling saw: the phase runs from 0.5 down to -0.5 and is itself the sample. A wrap
    // or a sync restart makes it jump, and addStep then smooths the jump over the samples up to
    // the current one. Frequency and samples per period glide in a straight line from the previous
    // block's values.
    void blockSaw (OscillatorRun& run, const Block& b) noexcept
    {
        const float T = 1.0f / b.rate;
        const float dcPerHz = sawOffsetPerHz (b.rate);
        float f = run.previousFrequency;
        const float df = (run.frequency - run.previousFrequency) / static_cast<float> (N);
        float spp = run.samplesPerPeriod;
        const float dspp = (b.rate / run.frequency - b.rate / run.previousFrequency) / static_cast<float> (N);
        run.dcIndex = (run.writeIndex + kDcLag) & kRingMask;
        for (int n = 0; n < N; ++n)
        {
            const float freq = b.perSample ? b.f[n] : f;
            const float step = freq * T;
            const int w = run.writeIndex;
            run.phase -= step;
            run.ring[w] = run.phase;
            // Takes the offset away behind the write position, in proportion to the frequency, so
            // that a whole period removes what one wrap has added.
            run.ring[run.dcIndex] -= freq * dcPerHz;
            const float o = b.sync != nullptr ? b.sync[n] : 0.0f;
            if (o != 0.0f && std::isfinite (o))
            {
                // The restart happened o/64 of a sample ago, and the phase has moved on since.
                // With o = 32 and a step of 0.01 it is now 0.495.
                const float restarted = 0.5f - o * step / 64.0f;
                // A restart can come anywhere in the cycle, so the correction is scaled by the
                // actual height of the jump. A normal wrap has a height of 1.
                addStep (run, w, o, restarted - run.phase);
                run.phase = restarted;
            }
            else if (run.phase < -0.5f)
            {
                // Turns the overshoot into time since the wrap: 0.002 past the end with a step of
                // 0.01 is 0.2 samples, or 12.8 sub-steps.
                const float p = (-0.5f - run.phase) * 64.0f * (b.perSample ? 1.0f / std::max (step, 1e-9f) : spp);
                run.phase += 1.0f;
                addStep (run, w, p, 1.0f);
            }
            run.writeIndex = (w + 1) & kRingMask;
            run.dcIndex = (run.dcIndex + 1) & kRingMask;
            f += df;
            spp += dspp;
        }
        run.phaseStep = run.frequency * T;
    }

    // Writes a two-level wave of +0.5 and -0.5 with a clock that counts 64ths of a sample. At 441
    // Hz and 44.1 kHz a period is 6400 counts, and the level is high for the duty's share of them.
    // Each change of level is smoothed by addStep.
    void blockDirod (OscillatorRun& run, const Block& b) noexcept
    {
        float spp = run.samplesPerPeriod;
        const float dspp = (b.rate / run.frequency - b.rate / run.previousFrequency) / static_cast<float> (N);
        for (int n = 0; n < N; ++n)
        {
            const int w = run.writeIndex;
            const float P = b.perSample ? static_cast<float> (static_cast<int> (64.0f * b.rate / b.f[n])) : 64.0f * spp;
            const float high = run.duty * P;
            run.dirodClock += 64.0f;
            // The old level is stored before the edges are looked for. addStep corrects this
            // sample too, so it has to be in the ring already.
            run.ring[w] = run.dirodLevel;
            const float o = b.sync != nullptr ? b.sync[n] : 0.0f;
            if (o != 0.0f && std::isfinite (o))
            {
                float position = o;
                if (b.perSample)
                {
                    run.dirodClock = 0.0f;
                    // Brings the position down to one sample at most, since the clock restarts
                    // from 0 in this branch and does not carry the elapsed time.
                    while (position > 64.0f)
                        position -= 64.0f;
                }
                else
                {
                    run.dirodClock = std::clamp (o, 0.0f, P);
                }
                // A restart while the level is already high makes no jump, so there is nothing to
                // correct.
                if (run.dirodLevel < 0.0f)
                {
                    run.dirodLevel = 0.5f;
                    addStep (run, w, position, 1.0f);
                }
            }
            else
            {
                // At most one edge of each kind per sample.
                if (run.dirodLevel > 0.0f && run.dirodClock >= high)
                {
                    run.dirodLevel = -0.5f;
                    // The clock is past the edge by the time since it happened: 3210 against an
                    // edge at 3200 puts it 10 sub-steps back.
                    addStep (run, w, std::min (run.dirodClock - high, kMaxStepPosition), -1.0f);
                }
                if (run.dirodLevel < 0.0f && run.dirodClock >= P)
                {
                    // Subtracting the period instead of clearing the clock keeps the remainder, so
                    // the pitch does not fall into whole samples.
                    run.dirodClock -= P;
                    run.dirodLevel = 0.5f;
                    addStep (run, w, std::min (run.dirodClock, kMaxStepPosition), 1.0f);
                }
            }
            run.writeIndex = (w + 1) & kRingMask;
            spp += dspp;
        }
    }

    /** One differentiated parabolic saw sample; phase and last square advance. */
    float parabolicSaw (float& phase, float& last, float f, float rate) noexcept
    {
        // Half of the phase step for one sample. The phase moves by it twice, so a sample advances
        // the full f / rate.
        const float h = f * 0.5f / rate;
        phase = frac (phase + h);
        phase = frac (phase + h);
        const float q = (2.0f * phase - 1.0f) * (2.0f * phase - 1.0f);
        // The difference of two squares grows with f / rate, and dividing by f takes that out
        // again. The result is a rising saw of about -0.375 to 0.375 at any pitch. f must not be
        // zero.
        const float value = (q - last) * (3.0f / 32.0f) * rate / ((1.0f - h) * f);
        last = q;
        return value;
    }

    void parabolicSawBlock (OscillatorRun& run, const Block& b) noexcept
    {
        for (int n = 0; n < N; ++n)
        {
            // The parabola has the value 1 at both ends of the cycle, so the wrap causes no jump
            // and needs no step correction.
            run.ring[run.writeIndex] = parabolicSaw (run.parabolaPhase[0], run.parabolaLast[0], b.f[n], b.rate);
            run.writeIndex = (run.writeIndex + 1) & kRingMask;
        }
    }

    void parabolicDirodBlock (OscillatorRun& run, Block& b) noexcept
    {
        // After a restart the second saw has no valid history. Its last square is recomputed for
        // the new phase, or its first difference would be a spike.
        if (run.reseed != 0)
        {
            run.parabolaPhase[1] = frac (run.parabolaPhase[0] + run.previousDuty + b.f[0] * 0.5f / b.rate);
            const float q = 2.0f * run.parabolaPhase[1] - 1.0f;
            run.parabolaLast[1] = q * q;
        }
        const float dutyStep = (run.duty - run.previousDuty) / static_cast<float> (N);
        float duty = run.previousDuty;
        for (int n = 0; n < N; ++n)
        {
            duty += dutyStep;
            const float s1 = parabolicSaw (run.parabolaPhase[0], run.parabolaLast[0], b.f[n], b.rate);
            // The second saw runs `duty` behind the first.
            const float h = b.f[n] * 0.5f / b.rate;
            // parabolicSaw advances the phase by 2h before using it, so that amount is taken off
            // beforehand and the second saw lands exactly `duty` away from the first.
            float second = frac (run.parabolaPhase[0] + duty - 2.0f * h);
            const float s2 = parabolicSaw (second, run.parabolaLast[1], b.f[n], b.rate);
            run.parabolaPhase[1] = second;
            // Kept because some models mix a little of this saw into the finished triangle.
            b.saw1[n] = s1;
            // Two equal saws a fixed distance apart differ by one of two levels, which gives the
            // pulse. With a duty of 0.5 the levels are about -0.375 and 0.375, and the 4/3 gain of
            // model 0 brings a square to 0.5.
            run.ring[run.writeIndex] = s1 - s2;
            run.writeIndex = (run.writeIndex + 1) & kRingMask;
        }
    }

    void recursiveSine (OscillatorRun& run, Block& b) noexcept
    {
        const float w = kTwoPi * run.frequency / b.rate;
        const float p = wrapTwoPi (run.sinePhase);
        // The recursion y = 2 cos(w) y1 - y2 needs the two preceding samples. Starting from exact
        // sines in each block keeps rounding errors from building up, but the frequency has to
        // stay constant within the block.
        float y1 = std::sin (p - w);
        float y2 = std::sin (p - 2.0f * w);
        const float c = 2.0f * std::cos (w);
        for (int n = 0; n < N; ++n)
        {
            const float y = c * y1 - y2;
            y2 = y1;
            y1 = y;
            b.out[n] = 0.5f * y;
        }
        run.sineY1 = y1;
        run.sineY2 = y2;
        run.sinePhase = wrapTwoPi (p + static_cast<float> (N) * w);
    }

    void directSine (OscillatorRun& run, Block& b) noexcept
    {
        float p = wrapTwoPi (run.sinePhase);
        for (int n = 0; n < N; ++n)
        {
            // Calls sin for each sample because the pitch may change between samples, which the
            // recursion in recursiveSine cannot follow.
            b.out[n] = 0.5f * std::sin (p);
            p = wrapTwoPi (p + kTwoPi * b.f[n] / b.rate);
        }
        run.sinePhase = p;
    }

    // Brings a run to a fixed start with an empty ring. The read position is placed apart from the
    // write position, and prefill tells the first ring wave to generate two blocks at once. The
    // start phase goes to the saw and to the sync counter alike, so the two begin in step.
    void resetRun (OscillatorRun& run, float startPhase) noexcept
    {
        std::fill (std::begin (run.ring), std::end (run.ring), 0.0f);
        run.writeIndex = 0;
        run.readIndex = kRingLag;
        run.prefill = 1;
        run.phase = startPhase;
        run.syncPhase = startPhase;
        run.frequency = kStartFrequency;
        run.previousFrequency = kStartFrequency;
        run.samplesPerPeriod = 44100.0f / kStartFrequency;
        run.phaseStep = 0.0f;
        run.dirodLevel = 0.5f;
        run.dirodClock = 0.0f;
        run.parabolaPhase[0] = run.parabolaPhase[1] = kStartParabolaPhase;
        run.parabolaLast[0] = run.parabolaLast[1] = kStartParabolaValue;
        run.sinePhase = 0.0f;
        run.sineY1 = run.sineY2 = 0.0f;
        run.triangleIntegrator = 0.0f;
        run.triangleLeak = 0.0f;
        run.triangleDirection = 1.0f;
        run.triangleValue = 0.0f;
        run.duty = 0.5f;
        run.previousDuty = 0.5f;
        run.dcIndex = 0;
        run.amplitude = 1.0f;
        run.oneShotAmplitude = 1.0f;
        run.noise = 0;
        run.pink[0] = run.pink[1] = run.pink[2] = 0.0f;
        run.colourLow = run.colourHigh = 0.0f;
        run.lastWaveform = -1;
        run.lastOctave = 0;
    }

    bool isTriangle (int waveform) noexcept { return waveform == OscillatorWave::Tri || waveform == OscillatorWave::TriSaw; }

    // Share of the first saw that step 14 adds to a triangle. A negative share adds it inverted,
    // and 0 leaves the triangle as it is.
    float triangleSawShare (int waveform, int model) noexcept
    {
        if (waveform == OscillatorWave::Tri)
            return model == 1 ? 0.02f : model == 3 ? -0.005f : 0.0f;
        if (waveform == OscillatorWave::TriSaw)
            return model == 7 ? 0.4f : model == 3 ? -0.14f : 0.0f;
        return 0.0f;
    }
}

//==============================================================================
float oscillatorWidth (float x, int model) noexcept
{
    // The curve depends on the model, so the model has to be stored before a width is looked up
    // for it.
    const float (&points)[7] = model == 2 ? kWidthModel2 : model == 7 ? kWidthModel7 : kWidthOther;
    return curveAt (points, x, points[6]);
}

float oscillatorPwmRate (float x) noexcept { return curveAt (kPwmRates, x, 50.0f); }

// The result is in semitones: range -1 gives -12, while model 2 reads its own table, where range 3
// gives 19. Settings outside either span use its nearest end.
float oscillatorOctave (int range, int model) noexcept
{
    if (model == kTableOctaveModel)
        return kModelTableOctaves[std::clamp (range, 0, kModelTableRanges - 1)];
    return 12.0f * static_cast<float> (clampedRange (range));
}

OscillatorRun& oscillatorRun (ModuleInstance& instance) noexcept
{
    // Works from the offset of the run within the record, so the instance has to be the header of
    // an OscillatorRecord.
    auto* bytes = reinterpret_cast<unsigned char*> (&instance) + offsetof (OscillatorRecord, run);
    return *std::launder (reinterpret_cast<OscillatorRun*> (bytes));
}

//==============================================================================
void loadOscillator (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    using namespace OscillatorState;
    const ChunkParameters p (typeCode (ModuleType::Oscillator), chunk, lengthWords);
    // A chunk without a header leaves the state as it was.
    if (! p.hasHeader())
        return;

    const int version = p.version();
    // Stored because setOscillatorParameter later uses the version to decide whether the extra
    // waveform slots may be changed.
    setEngineStateChunkByte (state, version);
    // The model comes first: the pitch factor, the width curve and the waveform conversion below
    // read it back from the state.
    setEngineStateInt (state, Model, clampedModel (p.raw (OscillatorId::Model)));
    setEngineStateFloat (state, Range, static_cast<float> (p.raw (OscillatorId::Range)));
    setEngineStateFloat (state, Fine, fineRatioOf (p.unit (OscillatorId::Fine)));
    setEngineStateFloat (state, Coarse, semitoneRatio (static_cast<float> (coarseSemitonesOf (p.unit (OscillatorId::Coarse)))));
    setEngineStateInt (state, Stored11, p.raw (OscillatorId::Stored11));
    setEngineStateInt (state, Stored16, p.raw (OscillatorId::Stored16));
    setEngineStateInt (state, Stored17, p.raw (OscillatorId::Stored17));

    int codes[4] = { p.raw (OscillatorId::Waveform), OscillatorWave::Off, OscillatorWave::Off, OscillatorWave::Off };
    if (version >= kFirstVersionWithSlots)
    {
        for (int k = 1; k < 4; ++k)
            codes[k] = p.raw (OscillatorId::FirstSlotWaveform + k - 1);
        setEngineStateInt (state, PwmOn, p.raw (OscillatorId::PwmOn));
        setEngineStateFloat (state, PwmRate, oscillatorPwmRate (p.unit (OscillatorId::PwmRate)));
        setEngineStateFloat (state, PwmDepth, p.unit (OscillatorId::PwmDepth));
    }
    else
    {
        // Older chunks have no settings for the built-in PWM LFO, so it is switched off and gets
        // the middle of its knobs, about 1.12 Hz and half depth.
        setEngineStateInt (state, PwmOn, 0);
        setEngineStateFloat (state, PwmRate, oscillatorPwmRate (0.5f));
        setEngineStateFloat (state, PwmDepth, 0.5f);
    }

    setEngineStateFloat (state, PitchFactor, pitchFactorOf (state));
    // Stored ahead of the waveforms, so a fixed width from the model-3 conversion replaces the
    // knob's value and not the other way round.
    setEngineStateFloat (state, Width, oscillatorWidth (p.unit (OscillatorId::Width), modelOf (state)));
    for (int k = 0; k < 4; ++k)
        storeWaveform (state, k == 0 ? Waveform : FirstSlotWaveform + k - 1, codes[k]);
}

void setOscillatorParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                             KernelGlobals*) noexcept
{
    using namespace OscillatorState;
    const float x = unitOfRaw (raw);
    // Range, Fine and Coarse are part of the pitch factor. It is computed again from the state, so
    // the changed word has to be stored first.
    auto reportPitch = [&] {
        storeAndReport (state, out, PitchFactor, pitchFactorOf (state));
    };

    switch (parameterId)
    {
        case OscillatorId::Model:
            storeAndReport (state, out, Model, static_cast<int32_t> (clampedModel (raw)));
            out.setDisplay (static_cast<float> (clampedModel (raw)), DisplayFormat::Setting);
            break;
        case OscillatorId::Range:
            storeAndReport (state, out, Range, static_cast<float> (raw));
            reportPitch();
            out.setDisplay (static_cast<float> (raw), DisplayFormat::Number14);
            break;
        case OscillatorId::Width:
        {
            const float width = oscillatorWidth (x, modelOf (state));
            storeAndReport (state, out, Width, width);
            out.setDisplay (width, DisplayFormat::Percent);
            break;
        }
        case OscillatorId::Fine:
        {
            const float ratio = fineRatioOf (x);
            storeAndReport (state, out, Fine, ratio);
            reportPitch();
            out.setDisplay (ratio, DisplayFormat::Number13);
            break;
        }
        case OscillatorId::Coarse:
        {
            const int semitones = coarseSemitonesOf (x);
            storeAndReport (state, out, Coarse, semitoneRatio (static_cast<float> (semitones)));
            reportPitch();
            out.setDisplay (static_cast<float> (semitones), DisplayFormat::Semitones);
            break;
        }
        case OscillatorId::Stored11:
            storeAndReport (state, out, Stored11, static_cast<int32_t> (raw));
            break;
        case OscillatorId::Waveform:
        case OscillatorId::FirstSlotWaveform:
        case OscillatorId::FirstSlotWaveform + 1:
        case OscillatorId::FirstSlotWaveform + 2:
        {
            // A state loaded from an older chunk has no extra slots, so the change is dropped
            // without a report.
            if (parameterId != OscillatorId::Waveform && engineStateChunkByte (state) < kFirstVersionWithSlots)
                break;
            // Relies on the four waveform parameters and their four state words being numbered
            // consecutively in the same order.
            const int word = Waveform + (parameterId - OscillatorId::Waveform);
            const float width = storeWaveform (state, word, raw);
            // Sends the word as stored, since the conversion may have replaced the raw code.
            out.addChange (word, engineStateWord (state, word));
            if (width >= 0.0f)
                out.addChange (Width, floatBits (width));
            break;
        }
        case OscillatorId::Stored16:
            storeAndReport (state, out, Stored16, static_cast<int32_t> (raw));
            out.setDisplay (static_cast<float> (raw), DisplayFormat::Switch);
            break;
        case OscillatorId::Stored17:
            storeAndReport (state, out, Stored17, static_cast<int32_t> (raw));
            break;
        case OscillatorId::PwmOn:
            storeAndReport (state, out, PwmOn, static_cast<int32_t> (raw));
            out.displayFormat = displayFormatCode (DisplayFormat::Switch);
            break;
        case OscillatorId::PwmRate:
        {
            const float hz = oscillatorPwmRate (x);
            storeAndReport (state, out, PwmRate, hz);
            out.setDisplay (hz, DisplayFormat::Frequency);
            break;
        }
        case OscillatorId::PwmDepth:
            storeAndReport (state, out, PwmDepth, x);
            out.setDisplay (x, DisplayFormat::Number);
            break;
        default:
            break;
    }
}

//==============================================================================
void initOscillator (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                     KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    OscillatorRun& run = oscillatorRun (instance);
    run.voices[0] = &instance;
    // Nothing in this system fills the further voice slots.
    run.voices[1] = run.voices[2] = run.voices[3] = nullptr;

    // Time since the block started. It differs between calls and serves as a cheap source of
    // variation for the start phase or the noise.
    const int64_t ticks = readPerformanceCounter() - (globals != nullptr ? globals->blockStart : 0);
    if ((instance.flags & ModuleFlag::KeepState) != 0)
    {
        // A kept run goes on with its ring and phases, and of those two only the noise is seeded
        // anew.
        run.noise = static_cast<int32_t> (ticks);
    }
    else
    {
        // The double remainder keeps the result in 0..255 for negative ticks as well: -3 gives
        // 253, and a start phase of about 0.961.
        const float startPhase = static_cast<float> (((ticks % 256) + 256) % 256) * kRandomPhaseStep;
        resetRun (run, startPhase);
    }
    run.stepTable = bandLimitedStepTable();

    const float rate = moduleSampleRate (globals);
    if (state != nullptr)
    {
        using namespace OscillatorState;
        const int model = modelOf (*state);
        if (isTriangle (engineStateInt (*state, Waveform)))
        {
            setEngineStateFloat (*state, ColourLow, std::pow (30.0f, -480.0f / rate));
            setEngineStateFloat (*state, ColourHigh, 1.0f);
        }
        else if (model != 0)
        {
            const float lo = kModels[model].lowCorner;
            const float hi = kModels[model].highCorner;
            // Smoothing coefficient for one sample; a corner of 100 at 44.1 kHz gives about 0.846.
            // A corner of 0 gives pow (0, 0) = 1, so a filter that starts at 0 stays there and
            // adds nothing.
            setEngineStateFloat (*state, ColourLow, std::pow (lo, -16.0f * lo / rate));
            setEngineStateFloat (*state, ColourHigh, std::pow (hi, -16.0f * hi / rate));
        }
        // The exponent is divided by the rate, so the smoothing lasts equally long at any rate. At
        // 44.1 kHz this gives about 0.881, and the leak below about 0.992.
        setEngineStateFloat (*state, DriftSmoothing, std::pow (80.0f, -1280.0f / rate));
        setEngineStateFloat (*state, TriangleLeak, std::pow (10.0f, -160.0f / rate));
    }

    run.drift = 0;
    run.driftSmoother = 0.0f;
    run.pwmPhase = 0.0f;
    // Makes the first block take its frequency and duty at once, without gliding from the old
    // values.
    run.snap = run.reseed = run.recentre = 1;
    // Equal positions would read samples that are still waiting for edge corrections, so the read
    // position is moved away.
    if (run.readIndex == run.writeIndex)
        run.readIndex = (run.readIndex + kRingLag) & kRingMask;
}

//==============================================================================
void processOscillator (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                        const int32_t* inputCounts) noexcept
{
    using namespace OscillatorState;
    SignalBuffer** outputs = moduleOutputs (&instance);
    if (instance.state == nullptr || outputs == nullptr)
        return;
    const ModuleEngineState& s = *instance.state;
    OscillatorRun& run = oscillatorRun (instance);
    if (run.stepTable == nullptr)
        run.stepTable = bandLimitedStepTable();

    KernelGlobals* globals = instance.globals;
    Block b;
    b.rate = moduleSampleRate (globals);
    const float T = 1.0f / b.rate;
    const int model = modelOf (s);
    const int waveform = engineStateInt (s, Waveform);
    const bool triangle = isTriangle (waveform);
    const int range = rangeOf (s);

    // 1. Restart on a new waveform.
    if (waveform != run.lastWaveform)
    {
        // A new waveform starts at the target pitch, sets up the second saw again and centres the
        // triangle. Step 16 clears the flags, so this lasts for one block.
        run.snap = run.reseed = run.recentre = 1;
        run.lastWaveform = waveform;
    }

    // 2. Modulation of FM, AM and PWM.
    const bool cabled = firstConnection != nullptr && sourceBuffers != nullptr && inputCounts != nullptr;
    // Stays at zero when a pointer is missing. The loops over cables and the sync lookup depend on
    // these counts, so they then touch no null pointer.
    int counts[OscillatorInput::Count] = {};
    if (cabled)
        for (int j = 0; j < OscillatorInput::Count; ++j)
            counts[j] = std::max (inputCounts[j], 0);
    QuarterSums sums[3];
    modulationSums (instance, cabled ? firstConnection : nullptr, cabled ? sourceBuffers : nullptr,
                    cabled ? counts : nullptr, 3, sums);
    // Without an AM cable the level is 1. A negative sum is held at 0 and does not invert the
    // wave.
    const float amTarget = counts[OscillatorInput::AM] == 0 ? 1.0f : std::max (0.0f, sums[1][0]);

    // 3. Duty with the built-in PWM LFO.
    float d = 1.0f - engineStateFloat (s, Width) + sums[2][0];
    if (engineStateInt (s, PwmOn) != 0)
    {
        run.pwmPhase = wrapTwoPi (run.pwmPhase);
        // At full depth and a width of 0.5 the duty swings between 0.01 and 0.99, and the limit
        // below cuts the top to 0.95.
        d += std::sin (run.pwmPhase) * engineStateFloat (s, PwmDepth) * kPwmLfoDepth;
        run.pwmPhase += engineStateFloat (s, PwmRate) * kTwoPi * static_cast<float> (N) * T;
    }
    d = std::isfinite (d) ? std::clamp (d, kMinDuty, kMaxDuty) : 0.5f;
    // Moves 30 percent of the way per block: from 0.5 towards 0.8 the duty first goes to 0.59.
    run.duty -= (run.duty - d) * kDutySmoothing;

    // 4. FM per sample.
    std::fill (std::begin (b.fm), std::end (b.fm), 0.0f);
    constexpr int kProgInputsSlot = moduleSlotOf (kLevelProgramInfrastructure, typeCode (ModuleType::ProgInputs), 0);
    const int voice = moduleInstanceNumber (instance);
    for (int k = 0; k < counts[OscillatorInput::FM]; ++k)
    {
        const Connection& cable = firstConnection[k];
        const SignalBuffer* source = sourceBuffers[k];
        if (source == nullptr)
            continue;
        const float amount = connectionAmountValue (cable);
        const int polarity = connectionMode (cable);
        // In modes 0 and 3 the source's scalar is added, half its level, which lifts a signal that
        // swings around zero to one that starts at zero.
        const float offset = (polarity == 0 || polarity == 3) ? source->scalar : 0.0f;
        const float* v = source->samples();
        if (source->kind() == kSignalBlock)
        {
            // One audio-rate cable is enough to move the whole oscillator to per-sample pitch.
            b.audioRate = true;
            for (int n = 0; n < N; ++n)
                b.fm[n] += (offset + v[n]) * amount;
        }
        else
        {
            float add = (offset + v[0]) * amount;
            // Cables from this port also bring in the voice's own entry from the globals. The
            // pointers and the voice number are checked before the table is read.
            if (connectionSourceSlot (cable) == kProgInputsSlot && connectionSourcePort (cable) == 1 && globals != nullptr
                && globals->voiceValuesB != nullptr && voice < KernelGlobals::kVoices)
                add += (globals->voiceValuesB[voice] + offset) * amount;
            for (int n = 0; n < N; ++n)
                b.fm[n] += add;
        }
    }

    // 5. Drift.
    const ModuleEngineState* header = owningProgramHeader (&s, globals);
    const float spread = programSpread (header);
    const float driftAmount = programDrift (header);
    if (model > 0)
    {
        const float k = engineStateFloat (s, DriftSmoothing);
        // The program's drift setting strengthens the model's own drift: at 0 model 1 has a scale
        // of 0.05 Hz, at 1 it has 7.5 times that, 0.375 Hz. Squares get about a tenth.
        const float scale = (driftAmount * 1.3f * 5.0f + 1.0f) * kModels[model].drift
                          * (waveform == OscillatorWave::Square ? 0.099f : 1.0f);
        for (int n = 0; n < N; ++n)
        {
            run.drift = nextRandom (run.drift);
            // Smoothing the white noise turns it into a slow wander. Unsmoothed it would be heard
            // as noise on the pitch.
            run.driftSmoother = static_cast<float> (run.drift) * kInt31 * (1.0f - k) + k * run.driftSmoother;
            b.drift[n] = scale * run.driftSmoother;
        }
    }
    else
    {
        std::fill (std::begin (b.drift), std::end (b.drift), 0.0f);
    }

    // 6-7. Frequency.
    const float base = (range == kOscillatorLowRange ? kLowFactor : 1.0f) * tuningReference (globals)
                     * engineStateFloat (s, PitchFactor);
    float c;
    if (b.audioRate)
    {
        // An FM value of 0.25 is 12 semitones and doubles the frequency. Drift is added afterwards
        // in Hz, so it weighs more on low notes.
        for (int n = 0; n < N; ++n)
            b.f[n] = clampHz (semitoneRatio (kFmSemitones * b.fm[n]) * base + b.drift[n]);
        c = b.f[0];
    }
    else
    {
        const int oscillator = engineStateInstance (s);
        // The factor 7 scatters neighbouring voices over the detune range: voices 0, 1 and 2 get
        // -16, -9 and -2. At full spread voice 0 is about 0.16 semitones flat. The second term
        // does the same for the oscillators of a program.
        const float detune = static_cast<float> (((voice * 7) % 32) - 16) * 0.0625f * (spread * 0.6f) * 0.265f
                           + driftAmount * 2.6f * static_cast<float> (((oscillator * 7) % 4) - 2) * 0.5f * 0.06f;
        c = clampHz (semitoneRatio (detune + b.fm[0] * kFmSemitones) * base + b.drift[0]);
    }

    // 8. Smoothing.
    run.previousFrequency = run.frequency;
    // previousFrequency was saved just before, so the block generators can glide from the old
    // value to the new one.
    run.frequency -= (run.frequency - c) * kFrequencySmoothing;
    if (run.snap != 0)
    {
        run.previousFrequency = run.frequency = c;
        run.previousDuty = run.duty = d;
    }
    run.frequency = clampHz (run.frequency);
    run.duty += b.drift[0] * 0.001f;
    // The triangle is the integral of a square, and its two slopes are equal only at a duty of one
    // half.
    if (triangle)
        run.duty = 0.5f;

    // 9. Which generators.
    b.perSample = b.audioRate || model == 0 || triangle;
    if (b.perSample && ! b.audioRate)
        std::fill (std::begin (b.f), std::end (b.f), c);

    // 10. Period and sync.
    run.samplesPerPeriod = b.rate / run.previousFrequency;
    if (counts[OscillatorInput::Sync] > 0)
    {
        // Cables are grouped as FM, AM, PWM, Sync, so the earlier counts add up to the first sync
        // cable. Further sync cables are ignored, and so is a source that is not an audio block.
        const int first = counts[OscillatorInput::FM] + counts[OscillatorInput::AM] + counts[OscillatorInput::PWM];
        const SignalBuffer* source = sourceBuffers[first];
        if (source != nullptr && source->kind() == kSignalBlock)
            b.sync = source->samples();
    }
    const bool synced = b.sync != nullptr;

    // 11. Generate.
    bool ringWave = false;
    bool direct = false;
    const int firstWrite = run.writeIndex;
    // Kept as a lambda because a fresh ring needs it twice in the same block.
    auto generate = [&] () noexcept {
        switch (waveform)
        {
            case OscillatorWave::Saw:
                ringWave = true;
                // Synced per-sample pitch runs the block generator on the
                // per-sample frequencies.
                if (! b.perSample || synced)
                    blockSaw (run, b);
                else
                {
                    parabolicSawBlock (run, b);
                }
                break;
            case OscillatorWave::Square:
                ringWave = true;
                // Synced per-sample pitch runs the block generator on the
                // per-sample frequencies.
                if (! b.perSample || synced)
                    blockDirod (run, b);
                else
                {
                    parabolicDirodBlock (run, b);
                }
                break;
            case OscillatorWave::Sine:
                direct = true;
                if (b.perSample)
                    directSine (run, b);
                else
                    recursiveSine (run, b);
                break;
            case OscillatorWave::Tri:
            case OscillatorWave::TriSaw:
                ringWave = true;
                parabolicDirodBlock (run, b);
                break;
            default:
                break;
        }
    };
    generate();
    if (ringWave && run.prefill != 0)
    {
        // The steps reach 20 samples back, so the ring is read a block
        // behind its writes. A fresh ring writes the next block now as well
        // and is read from this block's start: the same wave, a block
        // earlier, instead of a silent first block.
        run.previousDuty = run.duty;
        run.previousFrequency = run.frequency;
        run.samplesPerPeriod = b.rate / run.frequency;
        // The second pass continues from the first, and another reseed would break the second
        // saw's phase. The sync samples belong to the current block, so they are dropped for it as
        // well.
        run.reseed = 0;
        b.sync = nullptr;
        generate();
        run.readIndex = firstWrite;
    }
    run.prefill = 0;
    run.previousDuty = run.duty;

    // 12. Output stage.
    float* audio = writableSamples (outputs[0], kSignalBlock);
    if (audio != nullptr)
    {
        // The gain runs in a straight line from the last block's level to the new target, so a
        // change does not click. From 0 to 1 it grows by 1/32 per sample. The one-shot factor
        // affects the start of one ramp and is then set back to 1.
        const float ampStart = run.amplitude * run.oneShotAmplitude;
        run.oneShotAmplitude = 1.0f;
        const float M = (amTarget - ampStart) / static_cast<float> (N);
        const float gain = (waveform == OscillatorWave::Saw || waveform == OscillatorWave::Square) ? kModels[model].gain : 1.0f;
        bool written = true;
        switch (waveform)
        {
            case OscillatorWave::Saw:
            case OscillatorWave::Square:
            case OscillatorWave::Tri:
            case OscillatorWave::TriSaw:
                for (int n = 0; n < N; ++n)
                {
                    audio[n] = run.ring[run.readIndex] * (ampStart + static_cast<float> (n) * M) * gain;
                    run.readIndex = (run.readIndex + 1) & kRingMask;
                }
                break;
            case OscillatorWave::Sine:
                for (int n = 0; n < N; ++n)
                    audio[n] = b.out[n] * (ampStart + static_cast<float> (n) * M);
                break;
            case OscillatorWave::WhiteNoise:
                for (int n = 0; n < N; ++n)
                {
                    run.noise = nextRandom (run.noise);
                    audio[n] = static_cast<float> (run.noise) * kInt31 * 0.3f * (ampStart + static_cast<float> (n) * M);
                }
                break;
            case OscillatorWave::PinkNoise:
                for (int n = 0; n < N; ++n)
                {
                    run.noise = nextRandom (run.noise);
                    const float w = static_cast<float> (run.noise) * kInt31 * 0.3f;
                    // Three smoothers of different speed are added to a little of the white noise,
                    // so the spectrum falls towards high frequencies. The denormal guard matters
                    // because the slowest one decays for a long time.
                    run.pink[0] = guardDenormal (0.99765f * run.pink[0] + 0.099046f * w);
                    run.pink[1] = guardDenormal (0.963f * run.pink[1] + 0.2965164f * w);
                    run.pink[2] = guardDenormal (0.57f * run.pink[2] + 1.0526913f * w);
                    audio[n] = (run.pink[0] + run.pink[1] + run.pink[2] + 0.1848f * w) * (ampStart + static_cast<float> (n) * M) * 0.125f;
                }
                break;
            default:
                // With no generated samples, the colour stage must not filter what happens to be
                // in the buffer.
                written = false;
                break;
        }
        (void) direct;
        (void) ringWave;

        // 13. Colour.
        if (written && model > 0 && ! triangle)
        {
            const float P = engineStateFloat (s, ColourLow);
            const float Q = engineStateFloat (s, ColourHigh);
            const float R = kModels[model].r;
            const float S = kModels[model].s;
            for (int n = 0; n < N; ++n)
            {
                run.colourLow = guardDenormal ((1.0f - P) * audio[n] + P * run.colourLow);
                run.colourHigh = guardDenormal ((1.0f - Q) * audio[n] + Q * run.colourHigh);
                // Splits the wave with two smoothers: the part above the high corner is weighted
                // by S and the part below the low corner by R. A negative weight inverts its part.
                audio[n] = (audio[n] - run.colourHigh) * S + R * run.colourLow;
            }
        }

        // 14. Triangle.
        if (triangle)
        {
            const int octave = static_cast<int> (oscillatorOctave (range, model));
            // The old integral belongs to another octave, so it is dropped instead of fading out
            // slowly through the leak.
            if (octave != run.lastOctave)
                run.triangleIntegrator = 0.0f;
            run.lastOctave = octave;
            if (range != kOscillatorLowRange)
            {
                if (run.recentre != 0)
                {
                    // Takes the tracked centre out of the integral and clears it. The difference
                    // of the two is what is heard, so the output does not jump.
                    run.triangleIntegrator -= run.triangleLeak;
                    run.triangleLeak = 0.0f;
                }
                const float L = engineStateFloat (s, TriangleLeak);
                for (int n = 0; n < N; ++n)
                {
                    // A half period has rate / (2f) samples, so multiplying by f makes the rise
                    // per half period the same at any pitch. The amplitude ramp is already in
                    // audio[n] from the ring read.
                    run.triangleIntegrator += b.f[n] * audio[n] / 520.0f;
                    // Follows the slow average of the integral, which is subtracted below;
                    // otherwise a small imbalance in the square would push the triangle off
                    // centre.
                    run.triangleLeak = guardDenormal (run.triangleIntegrator * (1.0f - L) + L * run.triangleLeak);
                    audio[n] = std::clamp ((run.triangleIntegrator - run.triangleLeak) * 0.08333f, -0.75f, 0.75f);
                }
            }
            else
            {
                for (int n = 0; n < N; ++n)
                {
                    // In the lowest range the triangle is drawn directly. The slope covers the
                    // distance from -0.5 to 0.5 in half a period, and this path replaces the ring
                    // samples, so it applies the amplitude itself.
                    run.triangleValue += run.frequency * run.triangleDirection * 2.0f * T;
                    audio[n] = run.triangleValue * (ampStart + static_cast<float> (n) * M);
                    if (run.triangleValue >= 0.5f)
                        run.triangleDirection = -1.0f;
                    else if (run.triangleValue <= -0.5f)
                        run.triangleDirection = 1.0f;
                }
            }
            const float e = model > 0 ? triangleSawShare (waveform, model) : 0.0f;
            if (e != 0.0f)
                for (int n = 0; n < N; ++n)
                    audio[n] += e * b.saw1[n] * 2.0f * (ampStart + static_cast<float> (n) * M);
        }
        // Half the level, as the offset for cables whose mode adds the source's scalar.
        outputs[0]->scalar = amTarget * 0.5f;
    }
    else if (ringWave)
    {
        // The generators wrote the ring; keep the read position in step.
        run.readIndex = (run.readIndex + N) & kRingMask;
    }

    // 15. Sync output.
    if (float* sync = writableSamples (outputs[1], kSignalBlock))
    {
        // A counter of its own marks the wraps, so the sync output works for sine and noise as
        // well. A wrap sample holds the time since the wrap in 64ths of a sample, the form
        // blockSaw and blockDirod expect: an overshoot of 0.002 at 441 Hz and 44.1 kHz gives 12.8.
        for (int n = 0; n < N; ++n)
        {
            const float f = b.audioRate ? b.f[n] : run.frequency;
            run.syncPhase -= f * T;
            if (run.syncPhase < -0.5f)
            {
                sync[n] = (-0.5f - run.syncPhase) * static_cast<float> (static_cast<int> (64.0f * b.rate / f));
                run.syncPhase += 1.0f;
            }
            else
            {
                sync[n] = 0.0f;
            }
        }
    }

    // 16.
    run.snap = run.reseed = run.recentre = 0;
    // Stored even when the audio was not written, so the next ramp starts from the latest level.
    run.amplitude = amTarget;
}

} // namespace KORVANE_TAVIK_LOWBREL
