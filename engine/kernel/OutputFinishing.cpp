#include "engine/kernel/QMXSoftwareKernel.h"

#include "modules/context/KernelGlobals.h"
#include "engine/kernel/SamplePreviewSource.h"
#include "modules/engine/FiniteGuard.h"
#include "modules/engine/Silence.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/filters/FilterFunctions.h"
#include "modules/kit/KitSettingsUnits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <xmmintrin.h>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    constexpr int kTopSpecSlot = 75;
    constexpr int kFirstRoutingParameter = 1735;
    constexpr int kClickOutputParameter = 2434;
    constexpr int kClickLevelParameter = 2435;
    constexpr int kAuxPairs = 16;

    constexpr float kMasterSmoothing = 0.01f;
    constexpr float kMainBoost = GlobalKernelLevelsState::MainBoost;
    constexpr float kSilentDecibels = -140.0f;
    constexpr float kLimiterThreshold = 12.0f;      // -12 dB
    constexpr float kLimiterKnee = 6.0f;
    constexpr float kMeterRise = 0.05f;
    constexpr float kLimiterMeterFall = 0.001f;
    constexpr float kClipperMeterFall = 0.005f;
    constexpr float kReductionAttack = 0.7f;
    constexpr float kReductionRelease = 0.05f;

    constexpr int kMainMixer = 0;
    constexpr int kStereoFilterOutputs = 14;
    constexpr int kMultiModeOutputs = 16;

    float smoothedMasterGain (float gain, float target) noexcept
    {
        return guardDenormal (gain + kMasterSmoothing * (target - gain));
    }

    /** The meter envelope one sample at `level` dB further on. */
    float meterStep (float envelope, float level, bool limiter) noexcept
    {
        const float fall = limiter ? kLimiterMeterFall : kClipperMeterFall;
        return envelope + (level - envelope) * (level > envelope ? kMeterRise : fall);
    }

    /** std::clamp to -1..1 of each sample. maxps (lo, v) is v < lo ? lo : v
        and minps (hi, t) is hi < t ? hi : t: the clamp's own two tests, NaN
        and -0 included. GCC compiles the clamp to three masks a test. */
    void clampToUnit (float* samples, int n) noexcept
    {
        const __m128 lo = _mm_set1_ps (-1.0f);
        const __m128 hi = _mm_set1_ps (1.0f);
        int s = 0;
        for (; s + 4 <= n; s += 4)
            _mm_storeu_ps (samples + s, _mm_min_ps (hi, _mm_max_ps (lo, _mm_loadu_ps (samples + s))));
        for (; s < n; ++s)
            samples[s] = std::clamp (samples[s], -1.0f, 1.0f);
    }

    /** The output pair a value of a routing parameter names: 0 the main
        pair, 1..16 an auxiliary pair. */
    int routedPair (float value) noexcept
    {
        if (! (value > 0.0f))
            return 0;
        return std::clamp (static_cast<int> (std::trunc (value - 1.0f)) + 1, 0, kAuxPairs);
    }
}

bool QMXSoftwareKernel::outputBufferPair (int output, float** left, float** right)
{
    float* l = sharedSilentBlock()->samples();
    float* r = l;
    if (output == 0)
    {
        ModuleInstance& filter = mMasterFilterIsMultiMode != 0 ? mKitMultiModeFilter.header : mKitStereoFilter.header;
        const int first = mMasterFilterIsMultiMode != 0 ? kMultiModeOutputs : kStereoFilterOutputs;
        if (isModuleBound (filter))
        {
            l = kitOutput (first)->samples();
            r = kitOutput (first + 1)->samples();
        }
    }
    else if (output > 0)
    {
        const int stem = (2 * output - 2) % (2 * kMixer20Channels) / 2;
        l = mixer20Stem (mKitMixers[kMainMixer].header, stem, 0);
        r = mixer20Stem (mKitMixers[kMainMixer].header, stem, 1);
    }
    if (left != nullptr)
        *left = l;
    if (right != nullptr)
        *right = r;
    return output >= 0;
}

void QMXSoftwareKernel::finishOutput (int channels, float* buffer, int frames)
{
    if (buffer == nullptr || channels <= 0 || frames <= 0)
        return;
    const int n = std::min (frames, kEngineBlockFrames);
    QMXKernelGlobals& g = mKernelGlobals;
    const bool skip = g.skipSettledWork;
    // A caller that takes unwritten channels for silence is spared clearing
    // the whole buffer: only the pairs summed into are cleared below.
    const bool leave = mLeaveUnwritten && skip && frames == n && channels <= 63;
    if (! leave)
        std::memset (buffer, 0, sizeof (float) * static_cast<size_t> (channels) * static_cast<size_t> (frames));

    float* left = nullptr;
    float* right = nullptr;
    outputBufferPair (0, &left, &right);
    // The shared zero block is never written: the main pair is then silence
    // in a scratch pair.
    float silentLeft[kEngineBlockFrames];
    float silentRight[kEngineBlockFrames];
    if (left == sharedSilentBlock()->samples())
    {
        std::fill (std::begin (silentLeft), std::end (silentLeft), 0.0f);
        left = silentLeft;
    }
    if (right == sharedSilentBlock()->samples())
    {
        std::fill (std::begin (silentRight), std::end (silentRight), 0.0f);
        right = silentRight;
    }

    const ModuleEngineState* levels = mKitStates.moduleRecord (71);
    const float target = levels != nullptr ? engineStateFloat (*levels, GlobalKernelLevelsState::Master) : 1.0f;
    if (skip && smoothedMasterGain (g.masterGain, target) == g.masterGain)
    {
        // A gain that one step leaves where it is stays there for the block.
        const float gain = kMainBoost * g.masterGain;
        std::fill (mMasterGains, mMasterGains + n, g.masterGain);
        for (int s = 0; s < n; ++s)
        {
            left[s] *= gain;
            right[s] *= gain;
        }
    }
    else
    {
        for (int s = 0; s < n; ++s)
        {
            g.masterGain = smoothedMasterGain (g.masterGain, target);
            mMasterGains[s] = g.masterGain;
            left[s] *= kMainBoost * g.masterGain;
            right[s] *= kMainBoost * g.masterGain;
        }
    }

    if (SamplePreviewSource* preview = mSamplePreview;
        preview != nullptr && preview->isActive() && preview->getNextReadPosition() < preview->getTotalLength())
    {
        std::fill (std::begin (mPreviewScratch), std::end (mPreviewScratch), 0.0f);
        float* const scratch[1] = { mPreviewScratch };
        preview->getNextAudioBlock (scratch, 1, 0, kEngineBlockFrames);
        for (int s = 0; s < n; ++s)
        {
            left[s] += mPreviewScratch[s];
            right[s] += mPreviewScratch[s];
        }
    }

    // One bad sample must not reach the meter: its envelope would stay NaN
    // and neither the limiter nor the clip flag would work again.
    zeroNonFinite (left, n);
    zeroNonFinite (right, n);

    const ModuleEngineState* topSpec = mKitStates.moduleRecord (kTopSpecSlot);
    const bool limiter = topSpec != nullptr && engineStateInt (*topSpec, QMXTopSpecState::SoftClip) != 0;
    bool clipped = false;
    // On a silent pair every sample steps the envelope from the same level;
    // once that step changes nothing, the loop below would leave samples and
    // state exactly as they are (an envelope at rest near the floor is far
    // below the limiter's threshold).
    const bool meterAtRest = skip && isZeroMagnitudeBlock (left, n) && isZeroMagnitudeBlock (right, n)
                             && meterStep (g.meterEnvelope, kSilentDecibels, limiter) == g.meterEnvelope;
    if (meterAtRest)
        clipped = g.meterEnvelope > 0.0f;
    else
    {
        // Each sample's level is read before the sample is limited or
        // clamped, so the levels are all taken first; the envelope's chain
        // through them is then the only serial part.
        float decibels[kEngineBlockFrames];
        for (int s = 0; s < n; ++s)
            decibels[s] = std::max (std::abs (left[s]), std::abs (right[s]));
        for (int s = 0; s < n; ++s)
            decibels[s] = decibels[s] > 0.0f ? 20.0f * std::log10 (decibels[s]) : kSilentDecibels;
        float envelope = g.meterEnvelope;
        if (limiter)
        {
            float reduction = g.limiterReduction;
            for (int s = 0; s < n; ++s)
            {
                envelope = meterStep (envelope, decibels[s], true);
                const float over = envelope + kLimiterThreshold;
                if (over > 0.0f)
                {
                    const float wanted = kLimiterKnee * (1.0f - std::exp (-over / kLimiterKnee)) - over;
                    reduction += (wanted - reduction) * (reduction > wanted ? kReductionAttack : kReductionRelease);
                    const float gain = std::pow (10.0f, 0.05f * reduction);
                    left[s] *= gain;
                    right[s] *= gain;
                }
                clipped = clipped || envelope > 0.0f;
            }
            g.limiterReduction = reduction;
        }
        else
        {
            for (int s = 0; s < n; ++s)
            {
                envelope = meterStep (envelope, decibels[s], false);
                clipped = clipped || envelope > 0.0f;
            }
            clampToUnit (left, n);
            clampToUnit (right, n);
        }
        g.meterEnvelope = envelope;
    }
    if (clipped)
        setClipFlag();
    if (! isFiniteValue (g.masterGain + g.meterEnvelope + g.limiterReduction))
    {
        g.masterGain = target;
        g.meterEnvelope = 0.0f;
        g.limiterReduction = 0.0f;
    }

    // The channels written below; the others keep the memset's zeros, which
    // the closing guard would leave as they are.
    uint64_t written = 0;
    bool guardAll = ! skip;
    auto markPair = [&written, &guardAll] (int first) {
        if (first < 63)
            written |= uint64_t { 3 } << first;
        else
            guardAll = true;
    };
    // A pair summed into starts from zeros: the memset's, or, when the
    // buffer was left as it was, its own clear the first time.
    auto startSum = [&written, leave, buffer, frames, n] (int first) {
        if (leave && (written >> first & 3u) == 0)
            for (int c = first; c < first + 2; ++c)
                std::fill (buffer + static_cast<size_t> (c) * static_cast<size_t> (frames),
                           buffer + static_cast<size_t> (c) * static_cast<size_t> (frames) + n, 0.0f);
    };
    markPair (0);
    if (channels >= 1)
        std::memcpy (buffer, left, sizeof (float) * static_cast<size_t> (n));
    if (channels >= 2)
        std::memcpy (buffer + frames, right, sizeof (float) * static_cast<size_t> (n));

    bool routed[kAuxPairs + 1] {};
    float routing[kTrackCount];
    readParameters (kFirstRoutingParameter, kTrackCount, routing);
    for (float value : routing)
        routed[routedPair (value)] = true;
    for (int k = 1; k <= kAuxPairs; ++k)
    {
        if (! routed[k] || 2 * k + 1 >= channels)
            continue;
        float* auxLeft = nullptr;
        float* auxRight = nullptr;
        outputBufferPair (k, &auxLeft, &auxRight);
        float* outLeft = buffer + static_cast<size_t> (2 * k) * static_cast<size_t> (frames);
        float* outRight = outLeft + frames;
        startSum (2 * k);
        markPair (2 * k);
        for (int s = 0; s < n; ++s)
        {
            outLeft[s] += mMasterGains[s] * auxLeft[s];
            outRight[s] += mMasterGains[s] * auxRight[s];
        }
    }

    if (g.clickActive != 0)
    {
        runClickMixer();
        const int w = static_cast<int> (readParameter (kClickOutputParameter));
        if (w >= 0 && 2 * w + 1 < channels)
        {
            float* outLeft = buffer + static_cast<size_t> (2 * w) * static_cast<size_t> (frames);
            float* outRight = outLeft + frames;
            startSum (2 * w);
            markPair (2 * w);
            for (int s = 0; s < n; ++s)
            {
                outLeft[s] += mClickBuffers[0][s];
                outRight[s] += mClickBuffers[1][s];
            }
        }
    }

    // Nothing non-finite reaches the host, from the auxiliary buses either.
    auto guard = [buffer, frames, n] (int c) {
        zeroNonFinite (buffer + static_cast<size_t> (c) * static_cast<size_t> (frames), n);
    };
    if (guardAll)
        for (int c = 0; c < channels; ++c)
            guard (c);
    else
        for (uint64_t pending = written; pending != 0; pending &= pending - 1)
            if (const int c = __builtin_ctzll (pending); c < channels)
                guard (c);
    if (leave)
        mWrittenChannels = written;
}

void QMXSoftwareKernel::runClickMixer() noexcept
{
    QMXKernelGlobals& g = mKernelGlobals;
    const int current = g.clickHigh != 0 ? 0 : 1;
    const float* samples = mClickSamples.samples (current, 0);
    const int length = mClickSamples.length (current);
    if (samples == nullptr || length <= 0)
    {
        // Silence, not the last block of the other click.
        std::fill (&mClickBuffers[0][0], &mClickBuffers[0][0] + 2 * kEngineBlockFrames, 0.0f);
        return;
    }

    const float level = readParameter (kClickLevelParameter);
    const int position = std::clamp (static_cast<int> (g.clickPosition), 0, length);
    const int count = std::min (kEngineBlockFrames, length - position);
    for (int i = 0; i < kEngineBlockFrames; ++i)
    {
        const float value = i < count ? level * samples[position + i] : 0.0f;
        mClickBuffers[0][i] = value;
        mClickBuffers[1][i] = value;
    }
    g.clickPosition = position + kEngineBlockFrames;
    if (g.clickPosition >= length)
    {
        g.clickPosition = 0;
        g.clickActive = 0;
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
