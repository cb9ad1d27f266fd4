#pragma once

#include "data/chunks/ModuleChunkRecords.h"
#include "vocabulary/StoredWords.h"
#include "vocabulary/ModuleEngineState.h"

#include <cstddef>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** How the parameter model prints a display value. The code travels with
    every display value a set-parameter operation returns. */
enum class DisplayFormat : int
{
    Decibels = 0,       // integer dB
    Frequency = 1,      // Hz, kHz from 1000 Hz up
    Tempo = 2,          // BPM, one decimal
    TempoDivision = 3,  // 0 stopped, 1 the tempo, n > 0 tempo x n, n < 0 tempo / -n
    Number = 4,         // two decimals
    Milliseconds = 5,   // integer ms
    Semitones = 6,      // signed integer
    Setting = 8,        // two decimals, for integer settings
    Switch = 9,         // 1 on, anything else off
    Percent = 11,       // integer, the value already x 100
    Degrees = 12,       // integer
    Number13 = 13,      // two decimals
    Number14 = 14,      // two decimals
    SampleRate = 15,    // like Frequency
    Pan = 16            // below 0.5 left by 1 - 2x, above right by 2x - 1
};

constexpr int displayFormatCode (DisplayFormat format) noexcept { return static_cast<int> (format); }

/** x = raw / 16256, as the multiplication by its reciprocal the engine uses. */
constexpr float kRawToUnit = 1.0f / 16256.0f;

constexpr float unitOfRaw (int raw) noexcept { return static_cast<float> (raw) * kRawToUnit; }

//==============================================================================
/** The 15-point shape curve: 0 at x = 0 to 1 at x = 1, steep at the top. */
constexpr int kShapeCurvePoints = 15;
inline constexpr float kShapeCurve[kShapeCurvePoints] = {
    0.0f, 0.0051382f, 0.0070735f, 0.011561f, 0.0173415f, 0.0260123f, 0.0390148f, 0.0585277f,
    0.0877915f, 0.1316872f, 0.1975308f, 0.2962963f, 0.4444445f, 0.6666667f, 1.0f
};

/** The curve at x, x clamped to 0..1. */
float curve15 (float x) noexcept;

/** The inverse: where on 0..1 the curve reaches v (0 at or below the first
    point, 1 at or above the last). */
float shapeCurvePosition (float v) noexcept;

//==============================================================================
/** What a set-parameter operation hands back. Default-constructed, it is the
    cleared output the callers start from: an id the type does not know
    leaves it as it is. */
struct ModuleParameterReport
{
    static constexpr int kMaxChanges = 4;

    float displayValue = 0.0f;
    int displayFormat = 0;
    uint8_t changedIds[kMaxChanges] = {};       // engine-state word indices, 0 ends the list
    uint32_t changedValues[kMaxChanges] = {};   // their new contents

    void setDisplay (float value, DisplayFormat format) noexcept
    {
        displayValue = value;
        displayFormat = displayFormatCode (format);
    }

    /** Lists a changed word (in the first empty entry; a fifth is dropped). */
    void addChange (int word, uint32_t contents) noexcept
    {
        for (int i = 0; i < kMaxChanges; ++i)
        {
            if (changedIds[i] == 0)
            {
                changedIds[i] = static_cast<uint8_t> (word);
                changedValues[i] = contents;
                return;
            }
        }
    }

    int changeCount() const noexcept
    {
        int n = 0;
        while (n < kMaxChanges && changedIds[n] != 0)
            ++n;
        return n;
    }
};

/** Stores a float in a state word and reports it. */
inline void storeAndReport (ModuleEngineState& state, ModuleParameterReport& out, int word, float value) noexcept
{
    setEngineStateFloat (state, word, value);
    out.addChange (word, floatBits (value));
}

/** Stores an integer in a state word and reports it. */
inline void storeAndReport (ModuleEngineState& state, ModuleParameterReport& out, int word, int32_t value) noexcept
{
    setEngineStateInt (state, word, value);
    out.addChange (word, static_cast<uint32_t> (value));
}

//==============================================================================
/** The parameters of one stored chunk as a load reads them: parameter id n
    is word n of the chunk. Only words that both the chunk's length word and
    the data hold are read; an id beyond them reads the type's default
    record instead, so a short or truncated chunk loads defaults, never
    stray memory or zeros that mean something else. */
class ChunkParameters
{
public:
    /** `chunk` starts at the chunk's header; lengthWords is its length word. */
    ChunkParameters (int type, StoredWords chunk, int lengthWords) noexcept;

    /** False when the readable words do not cover the header: a load then
        writes nothing. */
    bool hasHeader() const noexcept;

    /** The version byte of the header. */
    int version() const noexcept;

    /** True when the chunk itself holds id. */
    bool holds (int id) const noexcept { return id >= 0 && mWords.contains (static_cast<size_t> (id)); }

    /** The raw word of id: from the chunk, else from the type's default
        record, else 0. */
    int raw (int id) const noexcept;

    /** raw (id) / 16256. */
    float unit (int id) const noexcept { return unitOfRaw (raw (id)); }

    size_t readableWords() const noexcept { return mWords.size(); }

private:
    int mType;
    StoredWords mWords;
    mutable bool mDefaultsBuilt = false;
    mutable int mDefaultWords = 0;
    mutable int16_t mDefaults[kMaxModuleRecordWords];     // built on first use
};

} // namespace KORVANE_TAVIK_LOWBREL
