/*
 * Lowers the sample rate and the bit depth of a stereo block. Loading and single parameter changes
 * clamp the raw values and store bits and downsample in the engine state, which the block kernel
 * reads afresh for each block. The kernel captures an input sample once per hold, draws a straight
 * line between captures, then quantises that line. Counter, captures and ramps live in the run
 * inside the instance record, so a hold carries on across block borders; init clears them.
 */
#include "modules/effects/BitCrusher.h"

#include "modules/engine/FiniteGuard.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/filters/FilterFunctions.h"
#include "modules/parameters/ModuleParameters.h"
#include "vocabulary/ModuleRegistry.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (BitCrusherRecord) <= ModulePoolSet::kPoolSizes[4].stride - ModulePool::kElementHeaderBytes,
               "the crusher's record fits an element of its pool");

namespace
{
    constexpr int kMaxBitRaw = 15;
    constexpr int kMaxDownsample = 9;
    // Each downsample step adds eight samples to a hold of one: 0 gives 1 sample, 1 gives 9 and 9
    // gives 73.
    constexpr int kHoldStep = 8;
    constexpr float kSaturatedShare = 0.3f;
    constexpr float kSaturatorDrive = 3.0f;
    constexpr float kExtraLevels = 8.0f;

    using ModulePort::writableBlock;

    // Raw values from outside are held to the ranges the sound is defined
    // for: a hold of zero samples or 2^n levels for large n mean nothing.
    int32_t bitsOfRaw (int raw) noexcept { return std::clamp (raw, 0, kMaxBitRaw) + 1; }
    int32_t downsampleOfRaw (int raw) noexcept { return std::clamp (raw, 0, kMaxDownsample); }
}

BitCrusherRun& bitCrusherRun (ModuleInstance& instance) noexcept
{
    // The instance must be the header at the start of a BitCrusherRecord, because the run is found
    // by its byte offset from there.
    auto* bytes = reinterpret_cast<unsigned char*> (&instance) + offsetof (BitCrusherRecord, run);
    return *std::launder (reinterpret_cast<BitCrusherRun*> (bytes));
}

namespace
{
    /** The quantiser at one bit depth: what depends on the depth alone is
        taken once (an exp2 a block instead of one a sample), the rest as
        each sample computed it. */
    struct Quantiser
    {
        // The initialisers depend on the order of the members: levels and saturated read f, so f
        // has to stay declared first. At 16 bits f is 1, the saturated share 0 and levels 65544;
        // at 1 bit f is 0.0625, the share 0.28125 and levels 10.
        explicit Quantiser (int bits) noexcept
            : f (static_cast<float> (bits) / 16.0f), levels (std::exp2 (16.0f * f) + kExtraLevels),
              saturated (kSaturatedShare * (1.0f - f)), points (satPoints())
        {
        }

        float operator() (float x) const noexcept
        {
            const float blended = saturated * satWith (points, kSaturatorDrive * x) + f * x;
            // Truncation goes toward zero, so a blend smaller than one step comes out as zero. At
            // 4 bits there are 24 levels, and a blend of 0.1 becomes 2 / 24, about 0.083.
            return std::trunc (blended * levels) / levels;
        }

        float f, levels, saturated;
        const float* points;
    };
}

float bitCrusherQuantise (float x, int bits) noexcept
{
    return Quantiser (bits) (x);
}

void loadBitCrusherParameters (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    const ChunkParameters p (typeCode (ModuleType::BitCrusher), chunk, lengthWords);
    // Without a header the state keeps the values it had.
    if (! p.hasHeader())
        return;
    setEngineStateInt (state, BitCrusherState::Bits, bitsOfRaw (p.raw (BitCrusherId::BitDepth)));
    setEngineStateInt (state, BitCrusherState::Downsample, downsampleOfRaw (p.raw (BitCrusherId::Downsample)));
}

void setBitCrusherParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                             KernelGlobals*) noexcept
{
    switch (parameterId)
    {
        case BitCrusherId::BitDepth:
        {
            const int32_t bits = bitsOfRaw (raw);
            storeAndReport (state, out, BitCrusherState::Bits, bits);
            out.setDisplay (static_cast<float> (bits), DisplayFormat::Setting);
            break;
        }
        case BitCrusherId::Downsample:
        {
            const int32_t downsample = downsampleOfRaw (raw);
            storeAndReport (state, out, BitCrusherState::Downsample, downsample);
            out.setDisplay (static_cast<float> (downsample), DisplayFormat::Setting);
            break;
        }
        default:
            break;
    }
}

void initBitCrusher (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                     KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    // With the counter at 0 the first capture waits a whole hold: at downsample 1 it falls on the
    // tenth sample, and the ramps stay at zero until then.
    bitCrusherRun (instance) = BitCrusherRun {};
}

void processBitCrusher (ModuleInstance& instance, const float* const (&input)[2]) noexcept
{
    SignalBuffer** outputs = moduleOutputs (&instance);
    if (outputs == nullptr || instance.state == nullptr || input[0] == nullptr || input[1] == nullptr)
        return;
    float* out[2] = { writableBlock (outputs[0]), writableBlock (outputs[1]) };
    if (out[0] == nullptr || out[1] == nullptr)
        return;

    const ModuleEngineState& state = *instance.state;
    // Clamped again on reading, so a stored 0 still quantises at 1 bit.
    const int bits = std::clamp (static_cast<int> (engineStateInt (state, BitCrusherState::Bits)), 1, kMaxBitRaw + 1);
    const int downsample = downsampleOfRaw (engineStateInt (state, BitCrusherState::Downsample));
    const float hold = static_cast<float> (kHoldStep * downsample + 1);

    BitCrusherRun& run = bitCrusherRun (instance);
    for (int i = 0; i < kSignalBlockSamples; ++i)
    {
        run.counter += 1.0f;
        if (run.counter > hold)
        {
            run.counter -= hold;
            for (int side = 0; side < 2; ++side)
            {
                // The ramp restarts from the previous capture and reaches the new one a hold
                // later, so the output trails the input by one hold, a single sample at downsample
                // 0. Starting from held also drops the rounding error the additions gathered. The
                // slope needs the old held value, so held is replaced last.
                run.ramp[side] = run.held[side];
                run.slope[side] = (input[side][i] - run.held[side]) / hold;
                run.held[side] = input[side][i];
            }
        }
        for (int side = 0; side < 2; ++side)
        {
            out[side][i] = run.ramp[side];
            run.ramp[side] += run.slope[side];
        }
    }
    // A held NaN or infinity would last up to two holds, longer than a
    // block: the side starts again from rest instead.
    for (int side = 0; side < 2; ++side)
        if (! isFiniteValue (run.held[side] + run.ramp[side] + run.slope[side]))
            run.held[side] = run.ramp[side] = run.slope[side] = 0.0f;
    // Quantising comes after the ramp is written, so the interpolated samples are stepped too, not
    // just the captures.
    const Quantiser quantise (bits);
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < kSignalBlockSamples; ++i)
            out[side][i] = quantise (out[side][i]);
}

} // namespace KORVANE_TAVIK_LOWBREL
