/*
 * Writes input plus feedback into one ring per channel and reads it back at a swept, interpolated
 * delay, putting out the negated tap. The settings are read from the engine state in each block
 * and ramped from those of the block before, which the run record keeps along with the rings, the
 * write index and the sweep phase. Both channels share one sweep.
 */
#include "modules/effects/ThruZeroFlanger.h"

#include "modules/effects/EffectKernel.h"
#include "modules/engine/ModulePool.h"
#include "modules/filters/FilterFunctions.h"
#include "vocabulary/ModuleRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (FlangerRecord) <= ModulePoolSet::kPoolSizes[4].stride - ModulePool::kElementHeaderBytes,
               "the record fits an element of its pool");

namespace
{
    using namespace EffectKernel;

    // Wrapping with a mask needs a power-of-two length. The longest delay of 2000 samples, plus
    // the neighbour read for interpolation, stays inside the 2048.
    constexpr int kMask = kFlangerLineLength - 1;
    constexpr float kMaxDepthSamples = 2000.0f;
    constexpr float kRest = 1e-10f;
}

FlangerRun& flangerRun (ModuleInstance& instance) noexcept { return run<FlangerRecord> (instance); }

void loadFlanger (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    // The type is taken from the state because the sub-bass unit loads through here too; a
    // constant would name the wrong module for one of them. Both units have four parameters with
    // ids 7-10.
    loadUnitWords (engineStateType (state), chunk, lengthWords, state, FlangerId::Count);
}

void setFlangerParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                          KernelGlobals* globals) noexcept
{
    const int k = storeUnitWord (raw, parameterId, FlangerId::Count, out, state);
    const float x = unitOfRaw (raw);
    switch (k + kFirstId)
    {
        case FlangerId::Rate: out.setDisplay (100.0f * std::pow (10.0f, 2.0f - 3.0f * x), DisplayFormat::Milliseconds); break;
        case FlangerId::Depth:
            out.setDisplay (kMaxDepthSamples * x * x * 1000.0f / sampleRateOf (globals), DisplayFormat::Milliseconds);
            break;
        case FlangerId::Feedback: out.setDisplay (200.0f * x - 100.0f, DisplayFormat::Percent); break;
        case FlangerId::DepthModulation: out.setDisplay (100.0f * x, DisplayFormat::Percent); break;
        default: break;
    }
}

void initFlanger (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                  KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    // The lines come clear with the record; only the sweep starts again.
    FlangerRun& r = flangerRun (instance);
    r.writeIndex = 0;
    r.phase = 0.0f;
    r.last[0] = r.last[1] = 0.0f;
    r.primed = 0;
}

void processFlanger (ModuleInstance& instance, const float* const (&input)[2]) noexcept
{
    float* out[2];
    if (instance.state == nullptr || input[0] == nullptr || input[1] == nullptr || ! outputs (instance, out))
        return;

    FlangerRun& r = flangerRun (instance);
    const ModuleEngineState& state = *instance.state;
    const float p0 = unitRange (engineStateFloat (state, kFirstWord + 0));
    const float p1 = unitRange (engineStateFloat (state, kFirstWord + 1));
    const float p2 = unitRange (engineStateFloat (state, kFirstWord + 2));
    const float p3 = unitRange (engineStateFloat (state, kFirstWord + 3));

    // A cycle takes u through 2 units, hence the factor 2: the sweep runs at 0.1 Hz for p0 = 1/3
    // and at 10 Hz for p0 = 1.
    float increment = 2.0f * std::pow (10.0f, 3.0f * p0 - 2.0f) / sampleRateOf (instance);
    // Stops the sweep with u at 0, which holds the delay at its longest, depth plus floor.
    if (p0 < 0.01f)
        increment = r.phase = 0.0f;
    const float total = kMaxDepthSamples * p1 * p1;
    // The modulation splits the total into a fixed and a swept part: p1 = 1 and p3 = 0.25 sweep
    // 500 samples above a floor of 1500, while p3 = 1 lets the delay come down to zero.
    const float floor = total - total * p3;
    const float depth = total - floor;
    const float feedback = 1.9f * p2 - 0.95f;
    // The first block has no earlier settings to ramp from, so its ramps start at their targets.
    if (r.primed == 0)
    {
        r.depth = depth;
        r.depthFloor = floor;
        r.feedback = feedback;
        r.primed = 1;
    }

    float scratch[2][kBlock];
    const FiniteInput in = finiteInput (input, scratch);

    Ramp depthRamp (r.depth, depth), floorRamp (r.depthFloor, floor), feedbackRamp (r.feedback, feedback);
    int index = r.writeIndex & kMask;
    float u = r.phase;
    for (int n = 0; n < kBlock; ++n)
    {
        u += increment;
        if (u > 1.0f)
            u -= 2.0f;
        const float fb = feedbackRamp.next();
        // A parabola over u: the floor at -1 and 1, the longest delay at 0. The ramps advance once
        // per sample, outside the channel loop, so both sides get the same delay.
        const float delay = (1.0f - u * u) * depthRamp.next() + floorRamp.next();
        const int whole = static_cast<int> (delay);
        const float fraction = delay - static_cast<float> (whole);
        const int j = (index + whole) & kMask;
        for (int side = 0; side < 2; ++side)
        {
            float* line = r.line[side];
            // Stored before the tap is read, so that a delay of 0 returns this very sample.
            line[index] = guardDenormal (fb * r.last[side] + in.side[side][n]);
            const float tap = line[j] + (line[(j + 1) & kMask] - line[j]) * fraction;
            out[side][n] = -tap;
            r.last[side] = tap;
        }
        // The index runs downwards, which puts older samples at higher positions; that is why the
        // tap lies at index + whole. After 0 it wraps to 2047.
        index = (index - 1) & kMask;
    }
    r.writeIndex = index;
    r.phase = u;
    r.depth = depth;
    r.depthFloor = floor;
    r.feedback = feedback;

    if (! isFiniteValue (r.last[0] + r.last[1]))
        std::memset (r.line, 0, sizeof (r.line));
    if (! (std::abs (r.last[0]) > kRest) || ! isFiniteValue (r.last[1]))
        r.last[0] = r.last[1] = 0.0f;
}

} // namespace KORVANE_TAVIK_LOWBREL
