/*
 * Sums the input pair to mono and pans it by an angle whose half drives two sines a quarter turn
 * apart, so the squared gains add up to one. A parameter edit only stores a word in the engine
 * state; the next block picks it up through refreshCopies, moves the angle and sets the increment
 * per sample. The angle and its glide live in the run record, so init has to come before the first
 * block.
 */
#include "modules/effects/RoundPanner.h"

#include "modules/effects/EffectKernel.h"
#include "modules/engine/ModulePool.h"
#include "vocabulary/ModuleRegistry.h"

#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (RoundPannerRecord) <= ModulePoolSet::kPoolSizes[4].stride - ModulePool::kElementHeaderBytes,
               "the record fits an element of its pool");

namespace
{
    using namespace EffectKernel;

    constexpr float kTwoPi = 6.2831853f;
    constexpr float kFourPi = 12.566371f;
    constexpr float kQuarterPi = 0.7854f;
    constexpr float kDegreesPerRadian = 57.296f;
}

RoundPannerRun& roundPannerRun (ModuleInstance& instance) noexcept { return run<RoundPannerRecord> (instance); }

float roundPannerRadiansPerSecond (float x) noexcept
{
    if (x > 0.55f)
        return 20.0f * (x - 0.55f);
    if (x < 0.45f)
        return -20.0f * (0.45f - x);
    return 0.0f;
}

void loadRoundPanner (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    loadUnitWords (typeCode (ModuleType::MDARoundPanner), chunk, lengthWords, state, RoundPannerId::Count);
}

void setRoundPannerParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                              KernelGlobals*) noexcept
{
    const int k = storeUnitWord (raw, parameterId, RoundPannerId::Count, out, state);
    const float x = unitOfRaw (raw);
    if (k + kFirstId == RoundPannerId::Pan)
        out.setDisplay (128.0f * (x - 0.5f), DisplayFormat::Number);
    else if (k + kFirstId == RoundPannerId::AutoRate)
        out.setDisplay (kDegreesPerRadian * roundPannerRadiansPerSecond (x), DisplayFormat::Degrees);
}

void initRoundPanner (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                      KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    RoundPannerRun& r = roundPannerRun (instance);
    r = RoundPannerRun {};
    r.increment = 5.0f / sampleRateOf (globals);
    markCopiesUnset (r.copies, RoundPannerId::Count);
}

void processRoundPanner (ModuleInstance& instance, const float* const (&input)[2]) noexcept
{
    float* out[2];
    if (instance.state == nullptr || input[0] == nullptr || input[1] == nullptr || ! outputs (instance, out))
        return;

    RoundPannerRun& r = roundPannerRun (instance);
    // Read before refreshCopies runs: copies still unset since init mark the first block, which
    // starts at its angle without a glide.
    const bool fresh = ! isFiniteValue (r.copies[0]);
    if (refreshCopies (*instance.state, r.copies, RoundPannerId::Count))
    {
        const float previous = r.phase + r.glide;
        // A change of either parameter puts the angle back to Pan, even while rotating. Pan 0.25
        // gives -pi/2, all left; 0.5 gives 0, both at 0.707; 0.75 gives pi/2, all right.
        r.phase = kTwoPi * (unitRange (r.copies[0]) - 0.5f);
        r.increment = roundPannerRadiansPerSecond (r.copies[1]) / sampleRateOf (instance);
        // The new angle is reached over this block rather than at once (a
        // jump would click); by the shorter way round the 4 pi period.
        float jump = previous - r.phase;
        jump -= kFourPi * std::round (jump / kFourPi);
        r.glide = fresh || ! isFiniteValue (jump) ? 0.0f : jump;
    }

    const float step = r.glide / static_cast<float> (kBlock);
    float phase = r.phase;
    for (int i = 0; i < kBlock; ++i)
    {
        // Lowered before use, so the last sample of the block lands on the new angle.
        r.glide -= step;
        const float x = 0.5f * (input[0][i] + input[1][i]);
        const float a = 0.5f * (phase + r.glide);
        out[0][i] = -std::sin (a - kQuarterPi) * x;
        out[1][i] = std::sin (a + kQuarterPi) * x;
        phase += r.increment;
    }
    r.glide = 0.0f;
    // The gains use half the angle, so a shift by 4 pi leaves them unchanged. One shift is enough:
    // at 9 rad/s, the fastest rate, 4 pi takes more than a second.
    if (phase < 0.0f)
        phase += kFourPi;
    else if (phase > kFourPi)
        phase -= kFourPi;
    r.phase = isFiniteValue (phase) ? phase : 0.0f;
}

} // namespace KORVANE_TAVIK_LOWBREL
