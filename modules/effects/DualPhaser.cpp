/*
 * Sweeps a stereo signal through two chains of five all-pass sections with feedback. Once per
 * block each chain's modulator, a sine or filtered noise, yields a value that becomes a cutoff and
 * then one coefficient held for the whole block. In dual mode the two inputs are summed and run
 * through both chains in series; otherwise each channel has its own chain. Parameters from a chunk
 * and from single changes pass through the same storing function, and initialisation must seed the
 * run state before the first block.
 */
#include "modules/effects/DualPhaser.h"

#include "modules/context/KernelGlobals.h"
#include "modules/effects/TimeEffectSupport.h"
#include "modules/engine/FiniteGuard.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/filters/FilterFunctions.h"
#include "modules/parameters/ModuleParameters.h"
#include "vocabulary/ModuleRegistry.h"

#include <algorithm>
#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (DualPhaserRecord) <= ModulePoolSet::kPoolSizes[4].stride - ModulePool::kElementHeaderBytes,
               "the phaser's record fits an element of its pool");

namespace
{
    constexpr float kPi = 3.14159265f;
    constexpr float kTwoPi = 2.0f * kPi;
    // The cutoff in Hz when a modulator or its depth is 0; modulation multiplies it up or down
    // from here.
    constexpr float kCentre = 520.0f;
    constexpr float kLowest = 10.0f;
    constexpr float kHighest = 16000.0f;
    constexpr float kRateCurve[] = { 0.001f, 0.02f, 0.05f, 0.1f, 0.5f, 1.0f, 3.5f, 5.0f, 8.0f, 10.0f, 12.0f };
    // Different seeds, so that the two modulators do not follow the same noise; the reset after a
    // bad value returns to them.
    constexpr uint32_t kSeeds[2] = { 1000000u, 2000000u };

    // Takes the number of points from the table itself, so a point can be added without changing
    // this call.
    float rateOf (float norm) noexcept
    {
        return curveAt (kRateCurve, static_cast<int> (sizeof kRateCurve / sizeof kRateCurve[0]), norm);
    }

    // Serves both loading and single changes. Loading passes no report, and what would be reported
    // goes to a local one that is dropped; an unknown id writes nothing.
    void storeValue (ModuleEngineState& state, ModuleParameterReport* out, int id, int raw) noexcept
    {
        ModuleParameterReport scratch;
        ModuleParameterReport& report = out != nullptr ? *out : scratch;
        const float norm = unitOfRaw (raw);
        auto unitWord = [&] (int word, DisplayFormat format) {
            storeAndReport (state, report, word, norm);
            report.setDisplay (norm, format);
        };
        auto intWord = [&] (int word, DisplayFormat format) {
            storeAndReport (state, report, word, static_cast<int32_t> (raw));
            report.setDisplay (static_cast<float> (raw), format);
        };
        // One parameter fills two neighbouring words, the rate in Hz and the tempo division. Both
        // are kept up to date whatever Sync says, so switching Sync needs no new rate; Sync only
        // chooses which of them is displayed.
        auto rateWords = [&] (int rateWord) {
            const float rate = rateOf (norm);
            const int32_t code = lfoDivisionCode (norm);
            storeAndReport (state, report, rateWord, rate);
            storeAndReport (state, report, rateWord + 1, code);
            if (engineStateInt (state, DualPhaserState::Sync) != 0)
                report.setDisplay (static_cast<float> (code), DisplayFormat::TempoDivision);
            else
                report.setDisplay (rate, DisplayFormat::Frequency);
        };
        switch (id)
        {
            case DualPhaserId::Feedback1: unitWord (DualPhaserState::Feedback1, DisplayFormat::Number); break;
            case DualPhaserId::Depth1: unitWord (DualPhaserState::Depth1, DisplayFormat::Number); break;
            case DualPhaserId::Shape1: intWord (DualPhaserState::Shape1, DisplayFormat::Setting); break;
            case DualPhaserId::Rate1: rateWords (DualPhaserState::Rate1); break;
            case DualPhaserId::Feedback2: unitWord (DualPhaserState::Feedback2, DisplayFormat::Number); break;
            case DualPhaserId::Depth2: unitWord (DualPhaserState::Depth2, DisplayFormat::Number); break;
            case DualPhaserId::Shape2: intWord (DualPhaserState::Shape2, DisplayFormat::Number); break;
            case DualPhaserId::Rate2: rateWords (DualPhaserState::Rate2); break;
            case DualPhaserId::Sync: intWord (DualPhaserState::Sync, DisplayFormat::Switch); break;
            case DualPhaserId::DualMode: intWord (DualPhaserState::DualMode, DisplayFormat::Switch); break;
            case DualPhaserId::Offset2: unitWord (DualPhaserState::Offset2, DisplayFormat::Number); break;
            case DualPhaserId::OutputShape: unitWord (DualPhaserState::OutputShape, DisplayFormat::Number); break;
            case DualPhaserId::Kept25: unitWord (DualPhaserState::Kept25, DisplayFormat::Number); break;
            case DualPhaserId::Kept26: unitWord (DualPhaserState::Kept26, DisplayFormat::Number); break;
            case DualPhaserId::Kept28: intWord (DualPhaserState::Kept28, DisplayFormat::Switch); break;
            default: break;
        }
    }

    /** One step of a noise modulator's filtered noise. */
    float noiseStep (PhaserNoise& noise, float rate, float sr) noexcept
    {
        // q belongs to a bilinear transform of the low-pass 1 / (s^2 + 8s + 1), and the sums below
        // use it for a gain of 1 at DC. The added 0.01 keeps the tangent above 0, and q finite,
        // when the rate is 0.
        const float q = 1.0f / std::tan ((0.5f * rate + 0.01f) * 30.0f * kPi / sr);
        const float h = 1.0f / (1.0f + 8.0f * q + q * q);
        noise.seed = nextNoiseSeed (noise.seed);
        const float n = noiseValue (noise.seed);
        const float y = guardDenormal (h * n + 2.0f * h * noise.in[0] + h * noise.in[1]
                                       - 2.0f * h * (1.0f - q * q) * noise.out[0] - h * (1.0f - 8.0f * q + q * q) * noise.out[1]);
        // The older value has to move to index 1 before the new one takes index 0, or the filter
        // would lose its second delay.
        noise.in[1] = noise.in[0];
        noise.in[0] = n;
        noise.out[1] = noise.out[0];
        noise.out[0] = flushTiny (y);
        return noise.out[0];
    }

    float sineStep (float& phase, float offset, float rate, float sr) noexcept
    {
        // Read before the phase advances, so the first block starts at the offset itself. The
        // offset is not added to the stored phase and can change without accumulating.
        const float value = std::sin (offset + phase);
        phase += kTwoPi * 32.0f * rate / sr;     // one block of the displayed rate
        // One subtraction is enough while a step is shorter than a turn: 12 Hz at 44100 Hz
        // advances 384 / 44100, under 1 % of a turn.
        if (phase >= kTwoPi)
            phase -= kTwoPi;
        return value;
    }

    float allPassCoefficient (float cutoff, float sr) noexcept
    {
        // The return value is the series of e^t up to the cube. At 520 Hz and 44100 Hz, t is
        // -0.0741 and the coefficient 0.9286; a higher cutoff gives a smaller one.
        const float t = -kTwoPi * cutoff / sr;
        return 1.0f + t + t * t / 2.0f + t * t * t / 6.0f;
    }

    float allPass (float& z, float a, float x) noexcept
    {
        // With j put in, y is a * x + z and the new z is a * z - (1 - a^2) * x. That is a
        // first-order all-pass: its level is 1 at every frequency, while the phase turns from
        // inverted at DC to unchanged at half the sample rate. y must be taken before z is
        // overwritten.
        const float j = guardDenormal (-(1.0f - a) * x);
        const float y = guardDenormal (x + j + z);
        z = flushTiny (guardDenormal ((j + z) * a + j));
        return y;
    }

    /** Five all-pass sections with the saturated feedback after the first. */
    float chainStep (PhaserChain& chain, float a, float feedback, float x) noexcept
    {
        // The tap holds the chain's output of the sample before, so the loop has a delay of one
        // sample. This function only reads it; the caller has to store the new output after each
        // call.
        float h = allPass (chain.stage[0], a, x) - sat (feedback * chain.tap);
        for (int s = 1; s < 5; ++s)
            h = allPass (chain.stage[s], a, h);
        return h;
    }

}

DualPhaserRun& dualPhaserRun (ModuleInstance& instance) noexcept
{
    return recordRun<DualPhaserRecord> (instance);
}

// A sine at full depth asks for up to 100 semitones either way, and the noise modulators are not
// held to -1..1, so the clamp is what keeps the cutoff within 10 to 16000 Hz.
void dualPhaserCutoffs (const ModuleEngineState& state, float f, float g, float (&cutoff)[2]) noexcept
{
    const float depth[2] = { engineStateFloat (state, DualPhaserState::Depth1), engineStateFloat (state, DualPhaserState::Depth2) };
    const float value[2] = { f, g };
    for (int c = 0; c < 2; ++c)
        cutoff[c] = std::clamp (kCentre * semitoneRatio (100.0f * depth[c] * value[c]), kLowest, kHighest);
}

void loadDualPhaserParameters (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    const ChunkParameters p (typeCode (ModuleType::AnalogDualPhaser), chunk, lengthWords);
    if (! p.hasHeader())
        return;
    // Each id writes words of its own, so the order does not affect the stored state. The division
    // words have no id here, because the two rates write them.
    for (int id : { DualPhaserId::Sync, DualPhaserId::OutputShape, DualPhaserId::Feedback1, DualPhaserId::Depth1,
                    DualPhaserId::Shape1, DualPhaserId::Rate1, DualPhaserId::Feedback2, DualPhaserId::Depth2,
                    DualPhaserId::Shape2, DualPhaserId::Rate2, DualPhaserId::DualMode, DualPhaserId::Kept25,
                    DualPhaserId::Kept26, DualPhaserId::Offset2, DualPhaserId::Kept28 })
        storeValue (state, nullptr, id, p.raw (id));
}

void setDualPhaserParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                             KernelGlobals*) noexcept
{
    storeValue (state, &out, parameterId, raw);
}

void initDualPhaser (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                     KernelGlobals* globals) noexcept
{
    // Read before bindModule is given the instance, so the choice rests on the flags as the caller
    // left them.
    const bool keep = (instance.flags & ModuleFlag::KeepState) != 0;
    bindModule (&instance, state, instanceNumber, type, globals);
    if (keep)
    {
        float* out[2];
        if (stereoOutputBlocks (instance, out))
            silenceBlocks (out);
    }
    // The run state is reset whether or not the flag is set. The fade starts at 0, which lets the
    // feedback rise from nothing, and the seeds are set after the clearing that would wipe them.
    DualPhaserRun& run = dualPhaserRun (instance);
    run = DualPhaserRun {};
    run.noise[0].seed = kSeeds[0];
    run.noise[1].seed = kSeeds[1];
}

void processDualPhaserGraph (ModuleInstance& instance, const Connection* firstConnection,
                             SignalBuffer* const* sourceBuffers, const int32_t* inputCounts) noexcept
{
    const float* input[2];
    float amount[2];
    if (! graphStereoInputs (instance, firstConnection, sourceBuffers, inputCounts, true, input, amount))
        return;
    const float* const pair[2] = { input[0], input[1] };
    processDualPhaser (instance, pair, amount);
}

void processDualPhaser (ModuleInstance& instance, const float* const (&input)[2], const float (&amounts)[2]) noexcept
{
    float* out[2];
    if (! stereoOutputBlocks (instance, out) || instance.state == nullptr || input[0] == nullptr || input[1] == nullptr)
        return;
    const ModuleEngineState& state = *instance.state;
    const KernelGlobals* globals = instance.globals;
    const float sr = globals != nullptr && globals->sampleRate > 0.0f ? globals->sampleRate : 44100.0f;
    const float tempo = globals != nullptr ? globals->tempo : 120.0f;
    DualPhaserRun& run = dualPhaserRun (instance);

    float rate[2];
    const bool sync = engineStateInt (state, DualPhaserState::Sync) != 0;
    for (int m = 0; m < 2; ++m)
    {
        const int rateWord = m == 0 ? DualPhaserState::Rate1 : DualPhaserState::Rate2;
        // The division code lies one word after the rate. When synced, the rate follows the tempo
        // and the stored Hz value is not used.
        rate[m] = sync ? lfoDivisionRate (engineStateInt (state, rateWord + 1), tempo) : engineStateFloat (state, rateWord);
    }

    const float u = engineStateFloat (state, DualPhaserState::Offset2);
    float f;
    if (engineStateInt (state, DualPhaserState::Shape1) != 0)
        f = 10.0f * noiseStep (run.noise[0], rate[0], sr);
    else
        f = sineStep (run.phase[0], 0.0f, rate[0], sr);
    float g;
    // With noise, Offset2 is a mix: 0 follows modulator 1 exactly and 1 uses only the second
    // noise. With a sine it is a phase lead of up to half a turn. Either way f has to be computed
    // first.
    if (engineStateInt (state, DualPhaserState::Shape2) != 0)
        g = (1.0f - u) * f + u * 10.0f * noiseStep (run.noise[1], rate[1], sr);
    else
        g = sineStep (run.phase[1], u * kPi, rate[1], sr);

    float cutoff[2];
    dualPhaserCutoffs (state, f, g, cutoff);
    const float a1 = allPassCoefficient (cutoff[0], sr);
    const float a2 = allPassCoefficient (cutoff[1], sr);
    const float P = engineStateFloat (state, DualPhaserState::OutputShape);
    // The level is 1 at P = 0 and P = 1 and peaks at 1.5 for P = 0.5. It scales the outputs only,
    // not the feedback.
    const float G = 1.0f + (2.0f - 2.0f * P) * P;
    const float feedback1 = engineStateFloat (state, DualPhaserState::Feedback1);
    const float feedback2 = engineStateFloat (state, DualPhaserState::Feedback2);
    const bool dual = engineStateInt (state, DualPhaserState::DualMode) != 0;

    for (int i = 0; i < kSignalBlockSamples; ++i)
    {
        const float e = amounts[0] * input[0][i] + (dual ? amounts[1] * input[1][i] : 0.0f);
        const float h = chainStep (run.chain[0], a1, feedback1, e);
        // In dual mode the second chain continues from the first; otherwise it takes the right
        // input alone.
        const float m = chainStep (run.chain[1], a2, feedback2, dual ? h : amounts[1] * input[1][i]);
        // Stored for the next sample's feedback. The fade closes 8 % of its distance to 1 per
        // sample, reaching about 0.92 after 30 samples.
        run.chain[0].tap = run.fade * h;
        run.chain[1].tap = run.fade * m;
        run.fade += 0.08f * (1.0f - run.fade);
        // In dual mode both outputs carry the end of the second chain, so the result is mono.
        out[0][i] = G * (dual ? m : h);
        out[1][i] = G * m;
    }

    // A NaN or infinity would stay in the sections: start them from rest.
    for (PhaserChain& chain : run.chain)
    {
        chain.tap = flushTiny (chain.tap);
        // One NaN or infinity makes the whole sum non-finite, so a single test covers the tap and
        // all five sections.
        float sum = chain.tap;
        for (float z : chain.stage)
            sum += z;
        if (! isFiniteValue (sum))
            chain = PhaserChain {};
    }
    for (int m = 0; m < 2; ++m)
    {
        // Phase and noise feed on their own past values and would not recover alone; the seed
        // returns with them.
        if (! isFiniteValue (run.noise[m].out[0] + run.noise[m].out[1] + run.phase[m]))
        {
            run.noise[m] = PhaserNoise { kSeeds[m], { 0.0f, 0.0f }, { 0.0f, 0.0f } };
            run.phase[m] = 0.0f;
        }
    }
    // The samples were written before the checks above, so the block itself still has to be
    // cleaned.
    zeroNonFinite (out[0], kSignalBlockSamples);
    zeroNonFinite (out[1], kSignalBlockSamples);
}

} // namespace KORVANE_TAVIK_LOWBREL
