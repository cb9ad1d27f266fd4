#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

// The sequencer image is a shared byte format: the engine addresses steps by
// offset, undo snapshots and pattern copies move whole records as bytes. The
// records below are packed so that their sizes and offsets are the stored
// ones; code reads and writes the image through the offsets with memcpy
// (multi-byte fields sit at odd addresses).

static_assert (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the pattern image is little-endian");

/** Automation lanes of one track's step, and the pseudo-lanes that the
    content tests and lane clears also take. */
enum AutomationLane : int
{
    kLaneCutoff = 0,
    kLaneResonance = 1,
    kLaneVolume = 2,
    kLanePan = 3,
    kLaneAux1Send = 4,
    kLaneAux2Send = 5,
    kLaneFirstParam = 6,        // Param 1..6 of the instrument: 6..11
    kLaneFirstFx1 = 12,         // insert effect 1, parameters 1..12: 12..23
    kLaneFirstFx2 = 24,         // insert effect 2, parameters 1..12: 24..35
    kLaneCount = 36,
    kLaneRepeats = 36,
    kLanePositions = 37,
    kLaneTrigs = 38
};

constexpr int kInstrumentParamLanes = 6;
constexpr int kFxParamLanes = 12;
constexpr int kSubSteps = 4;

/** Every lane bit a step's mask may hold; bits 36..63 stay 0. */
constexpr uint64_t kAllLaneBits = (uint64_t (1) << kLaneCount) - 1;

constexpr uint8_t kGridPosition = 0x80;
constexpr float kNoLaneValue = -2.0f;

#pragma pack(push, 1)
struct StepRecord
{
    uint8_t velocity;           // 0 = no trig
    uint8_t accent;             // non-zero = accented
    uint8_t position;           // 0x80 = on the grid
    uint8_t repeat;             // 0 = no repeat
    uint64_t laneMask;          // bit k: lane k holds at least one value
    float lanes[kLaneCount][kSubSteps];  // -2.0 = no value
};

struct PatternRecord
{
    uint8_t resolution;         // index into the resolution table, 0..10
    uint8_t length;             // steps, 1..64
    uint8_t numerator;
    uint8_t denominator;
    uint8_t modified;           // changed since its audio was last rendered
    StepRecord steps[16][64];   // [track][step]
};

struct SongChain
{
    uint8_t entries[64];        // bank * 16 + pattern, or 255 for an empty place
    uint8_t length;
};

struct PatternMemory
{
    PatternRecord patterns[4][16];  // [bank][pattern]
    SongChain chain;
};
#pragma pack(pop)

static_assert (sizeof (StepRecord) == 588, "stored step size");
static_assert (offsetof (StepRecord, velocity) == 0 && offsetof (StepRecord, accent) == 1
                   && offsetof (StepRecord, position) == 2 && offsetof (StepRecord, repeat) == 3,
               "stored step layout");
static_assert (offsetof (StepRecord, laneMask) == 4 && offsetof (StepRecord, lanes) == 12, "stored step layout");
static_assert (sizeof (PatternRecord) == 602117, "stored pattern size");
static_assert (offsetof (PatternRecord, modified) == 4 && offsetof (PatternRecord, steps) == 5, "stored pattern layout");
static_assert (sizeof (SongChain) == 65, "stored song chain size");
static_assert (sizeof (PatternMemory) == 38535553, "pattern memory size");
static_assert (offsetof (PatternMemory, chain) == 38535488, "song chain offset");
static_assert (std::is_trivially_copyable_v<StepRecord> && std::is_trivially_copyable_v<PatternRecord>
                   && std::is_trivially_copyable_v<PatternMemory>,
               "pattern records are copied as bytes");

/** Byte offsets and strides of the image, as the engine and the copies use them. */
namespace PatternOffset
{
    constexpr size_t kStepBytes = sizeof (StepRecord);
    constexpr size_t kTrackBytes = 64 * kStepBytes;
    constexpr size_t kHeaderBytes = offsetof (PatternRecord, steps);
    constexpr size_t kPatternBytes = sizeof (PatternRecord);
    constexpr size_t kBankBytes = 16 * kPatternBytes;
    constexpr size_t kChain = offsetof (PatternMemory, chain);
    constexpr size_t kChainLength = kChain + offsetof (SongChain, length);
    constexpr size_t kMemoryBytes = sizeof (PatternMemory);

    constexpr size_t kHeaderResolution = offsetof (PatternRecord, resolution);
    constexpr size_t kHeaderLength = offsetof (PatternRecord, length);
    constexpr size_t kHeaderNumerator = offsetof (PatternRecord, numerator);
    constexpr size_t kHeaderDenominator = offsetof (PatternRecord, denominator);
    constexpr size_t kHeaderModified = offsetof (PatternRecord, modified);

    constexpr size_t kStepVelocity = offsetof (StepRecord, velocity);
    constexpr size_t kStepAccent = offsetof (StepRecord, accent);
    constexpr size_t kStepPosition = offsetof (StepRecord, position);
    constexpr size_t kStepRepeat = offsetof (StepRecord, repeat);
    constexpr size_t kStepLaneMask = offsetof (StepRecord, laneMask);
    constexpr size_t kStepLanes = offsetof (StepRecord, lanes);

    constexpr size_t pattern (int bank, int patternIndex) noexcept
    {
        return kBankBytes * static_cast<size_t> (bank) + kPatternBytes * static_cast<size_t> (patternIndex);
    }

    /** From the start of a pattern record. */
    constexpr size_t step (int track, int stepIndex) noexcept
    {
        return kHeaderBytes + kTrackBytes * static_cast<size_t> (track) + kStepBytes * static_cast<size_t> (stepIndex);
    }

    /** From the start of a step record. */
    constexpr size_t laneValue (int lane, int subStep) noexcept
    {
        return kStepLanes + 16 * static_cast<size_t> (lane) + 4 * static_cast<size_t> (subStep);
    }

    static_assert (pattern (1, 0) == 9633872, "bank stride");
    static_assert (step (1, 0) - step (0, 0) == 37632, "track stride");
    static_assert (laneValue (35, 3) + 4 == kStepBytes, "the lanes fill the step");
}

} // namespace KORVANE_TAVIK_LOWBREL
