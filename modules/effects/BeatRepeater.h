#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

/** The beat repeater the live pads play: it captures the input bar by bar
    into two alternating buffers and, while a pad is held, replays slices of
    the previous bar on a one-bar grid of 64 positions at the spacing of the
    pad's preset. It follows the sequencer's position: when that does not
    move, the input passes through. */
namespace BeatRepeaterId
{
    constexpr int Kept = 7;
    constexpr int Pad = 8;              // preset 0..5, -1 none
    constexpr int Flags = 9;
    constexpr int Kept10 = 10;
    constexpr int Release = 11;         // 0 engaged
}

namespace BeatRepeaterState
{
    constexpr int Kept = 4;
    constexpr int Pad = 5;
    constexpr int Flags = 6;
    constexpr int Kept10 = 7;
    constexpr int Release = 8;
}

namespace RepeatFlag
{
    constexpr int32_t Hold = 1 << 0;
    constexpr int32_t Reverse = 1 << 1;
    constexpr int32_t Ramp = 1 << 2;        // toggles the unit's ramp flag
    constexpr int32_t Variant = 1 << 3;     // toggles the unit's variant flag
    constexpr int32_t HalfSpeed = 1 << 4;   // also the long fade
}

constexpr int kRepeatPads = 6;
constexpr int kRepeatBanks = 5;
constexpr int kRepeatGrid = 64;                     // sixty-fourths of the bar
constexpr int kRepeatCaptureSamples = 576000;       // 6 s at 96 kHz

/** A preset, and an event of the grid. */
struct RepeatEvent
{
    int32_t start;                      // sixty-fourths; -1 empty
    int32_t length;                     // sixty-fourths
    int32_t variant;                    // -1, 0 or 1
    int32_t levels;                     // quantisation levels, 0 none
    uint8_t reverse, hold, ramp, halfSpeed;
};

/** The bank of a mode-flags value: 0 or 8 bank 1, 4 bank 2, 16 bank 3, 32
    bank 4, anything else bank 0. */
int repeatBankOf (int32_t flags) noexcept;

/** The preset of a pad in a bank (length in sixty-fourths of a bar). */
const RepeatEvent& repeatPreset (int bank, int pad) noexcept;

struct BeatRepeaterRun
{
    int32_t current;                    // capture buffer being written, 0 or 1
    int32_t writeCount;
    int32_t capacity;
    int32_t filled[2];                  // samples written since init: beyond them a buffer reads as silence
    float peak[2];
    int32_t copyNext, copyEnd;          // the copy into the other buffer after becoming idle

    double previousPosition;
    double previousInBar;               // -1 unset
    int32_t beat;                       // -1 unset
    int32_t position;                   // sixty-fourth of the bar, -1 unset

    RepeatEvent grid[kRepeatGrid];
    RepeatEvent playing;
    int32_t playingAt;                  // grid position of the playing event, -1 none
    double playingSince;                // position in beats
    int32_t sliceStart;                 // latched for the engagement, -1 none
    int32_t sliceSamples;
    int32_t previousLength;
    int32_t lastPad, lastFlags;         // of the last event start
    float readPosition;
    float speed;
    float rampSpeed;
    int32_t rampFlag, variantFlag;

    int32_t fade, fadeLength;
    int32_t savedPad, savedFlags;
    int32_t idle, restart;

    float capture[4][kRepeatCaptureSamples];    // left A, left B, right A, right B
};

struct BeatRepeaterRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[2];
    BeatRepeaterRun run;
};

static_assert (std::is_trivially_copyable_v<BeatRepeaterRecord>, "instance records are plain data");
static_assert (offsetof (BeatRepeaterRecord, outputs) == kModuleInstanceHeaderBytes, "the output pointers follow the header");

BeatRepeaterRun& beatRepeaterRun (ModuleInstance& instance) noexcept;

/** Samples each capture buffer holds at `sampleRate`: six seconds (a bar at
    40 BPM), as far as the buffer reaches. A record whose memory is
    committed piecewise needs the first this many of each buffer. */
int beatRepeaterCapacity (float sampleRate) noexcept;

/** Where a position in quarter notes falls in its 4/4 bar: std::fmod (x, 4)
    bit for bit, without the call (x - 4 trunc (x / 4) is exact: both
    scalings are by powers of two and the remainder is representable; a zero
    remainder takes the sign of x, as fmod's does). */
inline double beatRepeaterPositionInBar (double quarters) noexcept
{
    const double remainder = quarters - 4.0 * std::trunc (quarters * 0.25);
    return remainder == 0.0 ? std::copysign (0.0, quarters) : remainder;
}

void loadBeatRepeater (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setBeatRepeaterParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                               KernelGlobals* globals) noexcept;
/** Clears no capture memory (a record comes clear from its pool, and a
    re-init marks both buffers empty instead): megabytes are not cleared on
    the audio thread. */
void initBeatRepeater (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                       KernelGlobals* globals) noexcept;
void processBeatRepeater (ModuleInstance& instance, const float* const (&input)[2]) noexcept;

inline constexpr ModuleOps kBeatRepeaterOps { &loadBeatRepeater, &setBeatRepeaterParameter, &initBeatRepeater, nullptr,
                                              nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
