/*
 * Finds the output and input blocks of stereo effects, passes a line's delay through its memory
 * slot, maps control positions to LFO rates and curve values, and commits delay memory ahead of a
 * load. The functions keep no state of their own, and a missing slot, cable or pool is met with a
 * default or by doing nothing. A synced LFO rate takes two steps: lfoDivisionCode, then
 * lfoDivisionRate.
 */
#include "modules/effects/TimeEffectSupport.h"

#include "modules/effects/EffectSlot.h"
#include "modules/engine/DelayMemory.h"
#include "vocabulary/Connection.h"
#include "vocabulary/ModuleType.h"

#include <algorithm>
#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

bool stereoOutputBlocks (ModuleInstance& instance, float* (&out)[2]) noexcept
{
    SignalBuffer** outputs = moduleOutputs (&instance);
    if (outputs == nullptr)
        return false;
    out[0] = ModulePort::writableBlock (outputs[0]);
    out[1] = ModulePort::writableBlock (outputs[1]);
    return out[0] != nullptr && out[1] != nullptr;
}

void silenceBlocks (float* const (&out)[2]) noexcept
{
    std::fill (out[0], out[0] + kSignalBlockSamples, 0.0f);
    std::fill (out[1], out[1] + kSignalBlockSamples, 0.0f);
}

bool graphStereoInputs (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                        const int32_t* inputCounts, bool scaled, const float* (&input)[2], float (&amount)[2]) noexcept
{
    const float* zero = sharedSilentBlock()->samples();
    input[0] = input[1] = zero;
    amount[0] = amount[1] = scaled ? 0.0f : 1.0f;
    if (inputCounts == nullptr)
    {
        float* out[2];
        if (stereoOutputBlocks (instance, out))
            silenceBlocks (out);
        return false;
    }

    const int cables[2] = { std::max (inputCounts[0], 0), std::max (inputCounts[1], 0) };
    // The cables of input 0 come first in the list and those of input 1 follow: with counts of 2
    // and 1, the first cables are at 0 and 2. Any further cables into an input are not read here.
    const int first[2] = { 0, cables[0] };
    for (int side = 0; side < 2; ++side)
    {
        if (cables[side] == 0 || sourceBuffers == nullptr || firstConnection == nullptr)
            continue;
        const SignalBuffer* source = sourceBuffers[first[side]];
        // A control source has no block of samples to read: it counts as unconnected.
        if (source == nullptr || source->kind() != kSignalBlock)
            continue;
        input[side] = source->samples();
        if (scaled)
            amount[side] = connectionAmountValue (firstConnection[first[side]]);
    }
    return true;
}

int publishedDelay (const DelayBufferRef& line) noexcept
{
    // A line without a slot reads as 0, the same as a published delay of 0.
    const DelayMemory::Slot* slot = line.memory != nullptr ? line.memory->slot (line.slot) : nullptr;
    return slot != nullptr ? slot->value : 0;
}

void publishDelay (DelayBufferRef& line, int delay, int writeIndex) noexcept
{
    if (DelayMemory::Slot* slot = line.memory != nullptr ? line.memory->slot (line.slot) : nullptr)
    {
        slot->value = delay;
        slot->position = writeIndex;
    }
}

int lfoDivisionCode (float norm) noexcept
{
    // Written as a negated comparison so that NaN lands here too and never reaches the integer
    // conversion.
    if (! (norm >= 0.0f))
        return -15;
    const int sixteenth = static_cast<int> (norm * 16.0f);
    if (sixteenth < 8)
        return -15 + sixteenth;
    // The table skips -1, since one cycle per beat is already code 1: 0.8125 gives -2, 0.875 gives
    // 1, and 0.9375 and up give 2.
    constexpr int kUpper[] = { -7, -6, -5, -4, -3, -2, 1 };
    return sixteenth - 8 < 7 ? kUpper[sixteenth - 8] : 2;
}

float lfoDivisionRate (int code, float tempo) noexcept
{
    // Code 0 belongs here, giving a rate of 0 instead of a division by zero below. At 120 BPM code
    // 2 gives 4 Hz and code -4 gives 0.5 Hz.
    if (code >= 0)
        return static_cast<float> (code) * tempo / 60.0f;
    return tempo / (60.0f * static_cast<float> (-code));
}

// Needs at least two points, as a segment is read from its two ends. With points 0, 10, 20 and x =
// 0.75 the position is 1.5, so i = 1, t = 0.5 and the result is 15.
float curveAt (const float* points, int count, float x) noexcept
{
    if (! (x >= 0.0f))
        return points[0];
    if (x >= 1.0f)
        return points[count - 1];
    const float position = x * static_cast<float> (count - 1);
    // Just below x = 1 the product can round up to count - 1; the limit keeps i + 1 inside the
    // table, and t = 1 then gives the last point.
    const int i = std::min (static_cast<int> (position), count - 2);
    const float t = position - static_cast<float> (i);
    return points[i] + t * (points[i + 1] - points[i]);
}

void prepareTimeEffectMemory (int type, int owner, DelayMemory* lines, DelayBlockPool* blocks) noexcept
{
    // Delay and chorus commit only the area of their owner, whereas both reverbs commit the block
    // pool, whoever the owner is.
    switch (static_cast<ModuleType> (type))
    {
        case ModuleType::Delay:
        case ModuleType::Chorus:
            if (lines != nullptr)
                lines->commitArea (owner);
            break;
        case ModuleType::Reverb2:
        case ModuleType::Reverb:
            if (blocks != nullptr)
                blocks->commit();
            break;
        default:
            break;
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
