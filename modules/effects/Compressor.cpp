/*
 * Turns stored or edited knob positions into engine state and runs a stereo compressor from that
 * state, one block at a time. Loading and editing share the same curve functions, so both paths
 * give the same value for the same knob position. Gains are held in state as linear factors, the
 * threshold in decibels and the times in seconds. Initialisation must precede processing, because
 * the envelope and the smoothed settings live in the instance's run data and carry over from block
 * to block.
 */
#include "modules/effects/Compressor.h"

#include "data/chunks/ModuleChunkWords.h"
#include "modules/effects/EffectKernel.h"
#include "modules/engine/ModulePool.h"
#include "modules/filters/FilterFunctions.h"
#include "modules/parameters/ModuleParameters.h"
#include "vocabulary/ModuleType.h"

#include <algorithm>
#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

// A record that outgrows the payload of its pool element stops the build here, so new run fields
// may call for a larger pool.
static_assert (sizeof (CompressorRecord) <= ModulePoolSet::kPoolSizes[4].stride - ModulePool::kElementHeaderBytes,
               "the record fits an element of its pool");

namespace
{
    float linearOf (float decibels) noexcept { return std::pow (10.0f, decibels / 20.0f); }
    float cube (float x) noexcept { return x * x * x; }
    constexpr float kMillisecondsPerSecond = 1000.0f;
    // Fraction of the remaining distance covered per step. Ratio and threshold step once per
    // block, the two gains once per sample, so the gains settle far sooner: after 16 samples about
    // 1% of a gain change is left (0.75^16).
    constexpr float kGainSmoothing = 0.25f;
    // Equals -140 dB; at or below it the logarithm is skipped, which also keeps log10 away from
    // zero.
    constexpr float kEnvelopeFloor = 1e-7f;

    /** The ratio as the kernel applies it: below 1 (a value from outside
        the parameter's range) the compressor would expand. */
    float ratioOf (const ModuleEngineState& state) noexcept
    {
        const float ratio = engineStateFloat (state, CompressorState::Ratio);
        // Written as "at least 1" so that a NaN fails the test and becomes 1 as well.
        return ratio >= 1.0f ? ratio : 1.0f;
    }
}

float compressorInGainDecibels (float x) noexcept { return 24.0f * x - 12.0f; }
// Full scale is the top: x = 0 gives -50 dB and x = 1 gives 0 dB.
float compressorThresholdDecibels (float x) noexcept { return 50.0f * x - 50.0f; }
// The cube spends most of the travel on low ratios: x = 0.5 gives 3.375, while x = 1 gives 20.
float compressorRatio (float x) noexcept { return 19.0f * cube (x) + 1.0f; }
float compressorOutGainDecibels (float x) noexcept { return 72.0f * x - 24.0f; }
// Runs from 0.1 ms to 1 s; the added constant keeps the time above zero at x = 0.
float compressorAttackSeconds (float x) noexcept { return 0.9999f * cube (x) + 0.0001f; }
float compressorReleaseSeconds (float x) noexcept { return 1.995f * cube (x) + 0.005f; }

void loadCompressor (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    using namespace CompressorState;
    const ChunkParameters p (typeCode (ModuleType::Compressor), chunk, lengthWords);
    // A chunk without its header leaves the state as it was.
    if (! p.hasHeader())
        return;

    setEngineStateFloat (state, InGain, linearOf (compressorInGainDecibels (p.unit (CompressorWord::InGain))));
    setEngineStateFloat (state, Threshold, compressorThresholdDecibels (p.unit (CompressorWord::Threshold)));
    setEngineStateFloat (state, Ratio, compressorRatio (p.unit (CompressorWord::Ratio)));
    setEngineStateFloat (state, OutGain, linearOf (compressorOutGainDecibels (p.unit (CompressorWord::OutGain))));
    setEngineStateFloat (state, Attack, compressorAttackSeconds (p.unit (CompressorWord::Attack)));
    setEngineStateFloat (state, Release, compressorReleaseSeconds (p.unit (CompressorWord::Release)));
}

// Stores one edited value and reports it in display units, which can differ from the stored ones:
// gains are stored linear but shown in decibels, times are stored in seconds but shown in
// milliseconds. An unknown id changes neither state nor report.
void setCompressorParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                             KernelGlobals*) noexcept
{
    using namespace CompressorState;
    const float x = unitOfRaw (raw);
    switch (parameterId)
    {
        case CompressorWord::InGain:
        {
            const float decibels = compressorInGainDecibels (x);
            storeAndReport (state, out, InGain, linearOf (decibels));
            out.setDisplay (decibels, DisplayFormat::Decibels);
            break;
        }
        case CompressorWord::Threshold:
        {
            const float decibels = compressorThresholdDecibels (x);
            storeAndReport (state, out, Threshold, decibels);
            out.setDisplay (decibels, DisplayFormat::Decibels);
            break;
        }
        case CompressorWord::Ratio:
        {
            const float ratio = compressorRatio (x);
            storeAndReport (state, out, Ratio, ratio);
            out.setDisplay (ratio, DisplayFormat::Setting);
            break;
        }
        case CompressorWord::OutGain:
        {
            const float decibels = compressorOutGainDecibels (x);
            storeAndReport (state, out, OutGain, linearOf (decibels));
            out.setDisplay (decibels, DisplayFormat::Decibels);
            break;
        }
        case CompressorWord::Attack:
        {
            const float seconds = compressorAttackSeconds (x);
            storeAndReport (state, out, Attack, seconds);
            out.setDisplay (seconds * kMillisecondsPerSecond, DisplayFormat::Milliseconds);
            break;
        }
        case CompressorWord::Release:
        {
            const float seconds = compressorReleaseSeconds (x);
            storeAndReport (state, out, Release, seconds);
            out.setDisplay (seconds * kMillisecondsPerSecond, DisplayFormat::Milliseconds);
            break;
        }
        default:
            break;
    }
}

CompressorRun& compressorRun (ModuleInstance& instance) noexcept { return EffectKernel::run<CompressorRecord> (instance); }

void initCompressor (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                     KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    CompressorRun& r = compressorRun (instance);
    r.envelope = 0.0f;
    // Matches the zero envelope, since the level is the envelope in decibels with this value as
    // its floor.
    r.level = kCompressorFloorDecibels;
    // Ratio and threshold start where they are set: gliding in from 0 (a
    // ratio below 1 and a threshold of 0 dB) would expand loud input by
    // tens of dB in the first blocks. The gains start where they are set
    // too, so the first hits after a load are not faded.
    r.ratio = state != nullptr ? ratioOf (*state) : 1.0f;
    r.threshold = state != nullptr ? engineStateFloat (*state, CompressorState::Threshold) : 0.0f;
    r.inGain = state != nullptr ? engineStateFloat (*state, CompressorState::InGain) : 0.0f;
    r.outGain = state != nullptr ? engineStateFloat (*state, CompressorState::OutGain) : 0.0f;
}

void processCompressor (ModuleInstance& instance, const float* const (&input)[2]) noexcept
{
    using namespace EffectKernel;
    using namespace CompressorState;
    float* out[2];
    // The state test comes first because everything below dereferences it.
    if (instance.state == nullptr || input[0] == nullptr || input[1] == nullptr || ! outputs (instance, out))
        return;

    const ModuleEngineState& state = *instance.state;
    CompressorRun& r = compressorRun (instance);
    const float threshold = engineStateFloat (state, Threshold);
    r.ratio += kGainSmoothing * (ratioOf (state) - r.ratio);
    r.threshold += kGainSmoothing * (threshold - r.threshold);

    const float rate = sampleRateOf (instance);
    // One-pole coefficient: the envelope closes about 63% of a steady gap in the set time. At
    // 48000 Hz and 0.1 ms this is exp(-1/4.8), about 0.81, so each sample closes about 19%. The
    // lower bound keeps out zero and negative times; a negative one would give a coefficient above
    // 1 and drive the envelope away from its input.
    const float attack = std::exp (-1.0f / (std::max (engineStateFloat (state, Attack), 1e-6f) * rate));
    const float release = std::exp (-1.0f / (std::max (engineStateFloat (state, Release), 1e-6f) * rate));
    const float inTarget = engineStateFloat (state, InGain);
    const float outTarget = engineStateFloat (state, OutGain);
    // The smoothed ratio starts at 1 or more and only moves towards values of 1 or more, so this
    // division cannot meet zero and the slope never exceeds 1.
    const double slope = 1.0 / static_cast<double> (r.ratio);

    float scratch[2][kBlock];
    const FiniteInput in = finiteInput (input, scratch);
    for (int i = 0; i < kBlock; ++i)
    {
        r.inGain += kGainSmoothing * (inTarget - r.inGain);
        r.outGain += kGainSmoothing * (outTarget - r.outGain);
        // The input gain is applied before detection, so raising it also pushes the signal further
        // over the threshold.
        const float left = r.inGain * in.side[0][i];
        const float right = r.inGain * in.side[1][i];

        // The louder side against the threshold: a sum would read centred
        // material 6 dB hot.
        const float c = std::max (std::abs (left), std::abs (right));
        // A rising peak uses the attack coefficient and a falling one the release. The envelope
        // follows linear amplitude; the conversion to decibels comes afterwards.
        r.envelope = guardDenormal (r.envelope + (c - r.envelope) * (c >= r.envelope ? 1.0f - attack : 1.0f - release));
        r.level = r.envelope > kEnvelopeFloor ? 20.0f * std::log10 (r.envelope) : kCompressorFloorDecibels;

        // Both thresholds of the gain are the smoothed one: with the set one
        // in the first term, lowering the threshold would lift the gain above
        // unity (by up to 50 dB) until the glide caught up.
        float gain = r.outGain;
        if (r.level >= r.threshold)
        {
            const double over = static_cast<double> (r.level) - static_cast<double> (r.threshold);
            // Above the threshold the output rises by only 1/ratio dB per input dB. With level
            // -10, threshold -30 and ratio 4, over is 20 and the exponent term is 5 - 20 = -15 dB,
            // a factor of about 0.18. Exactly at the threshold the factor is 1, so the curve has
            // no jump there.
            gain *= static_cast<float> (std::pow (10.0, 0.05 * (slope * over - over)));
        }
        // Both sides get the same gain, so compression does not shift the stereo balance.
        out[0][i] = gain * left;
        out[1][i] = gain * right;
    }

    // These values feed the next block, so one NaN or infinity would persist through the
    // smoothing. Summing them lets a single test catch any of them. The gains restart at zero and
    // glide back up within a few samples, while ratio and threshold go straight to their set
    // values, as at initialisation.
    if (! isFiniteValue (r.envelope + r.inGain + r.outGain + r.ratio + r.threshold))
    {
        r.envelope = r.inGain = r.outGain = 0.0f;
        r.level = kCompressorFloorDecibels;
        r.ratio = ratioOf (state);
        r.threshold = threshold;
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
