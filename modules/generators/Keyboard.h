#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

/** Keyboard engine state: a time and its coefficient, a stored value and
    four key zones of three words each. */
namespace KeyboardState
{
    constexpr int Time = 4;             // ms
    constexpr int TimeCoefficient = 5;
    constexpr int Value = 6;
    constexpr int FirstZone = 7;        // zone k: 7 + 3k packed, 8 + 3k A, 9 + 3k B
    constexpr int ZoneWords = 3;
    constexpr int Zones = 4;

    // Fields of a zone's packed word.
    constexpr int LowShift = 0;
    constexpr int HighShift = 8;
    constexpr int BaseShift = 16;
    constexpr uint32_t BendBit = 1u << 24;
    constexpr uint32_t SplitBit = 1u << 25;
}

namespace KeyboardOutput
{
    constexpr int Trig = 0;
    constexpr int FirstKeyFollow = 1;   // 1-4
    constexpr int Velocity = 5;
    constexpr int FirstZoneTrig = 6;    // 6-9
}

/** The note the voice logic hands the keyboard. */
struct KeyboardRun
{
    float targetNote;
    float currentNote;
    float glideClockMs;
    float glidePosition;
    float velocity;     // 0..127
};

struct KeyboardRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[10];
    KeyboardRun run;
};

static_assert (std::is_trivially_copyable_v<KeyboardRecord>, "instance records are plain data");
static_assert (offsetof (KeyboardRecord, outputs) == kModuleInstanceHeaderBytes, "the output pointers follow the header");

KeyboardRun& keyboardRun (ModuleInstance& instance) noexcept;

/** The time curve of the stored time (x clamped to 0..1), 0..1. */
float keyboardTimeCurve (float x) noexcept;

/** Written by the voice logic at note start: target and starting note, a
    fresh glide clock, velocity. */
void startKeyboardNote (ModuleInstance& keyboard, int note, int startNote, int velocity) noexcept;

/** Writes value into output 0 and into each zone gate whose zone holds the note. */
void setKeyboardZoneValue (ModuleInstance& keyboard, int note, float value) noexcept;

void loadKeyboard (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setKeyboardParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                           KernelGlobals* globals) noexcept;
void initKeyboard (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                   KernelGlobals* globals) noexcept;
/** `inputCounts` is unused (no inputs); the zone outputs are computed when
    their buffer is a pool buffer (some cable reads them). */
void processKeyboard (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                      const int32_t* inputCounts) noexcept;
void releaseKeyboard (ModuleInstance& instance) noexcept;

inline constexpr ModuleOps kKeyboardOps { &loadKeyboard, &setKeyboardParameter, &initKeyboard, &processKeyboard,
                                          &releaseKeyboard };

} // namespace KORVANE_TAVIK_LOWBREL
