/*
 * Turns the raw words of the kit's settings, levels and QMXTopSpec units into engine state. Each
 * unit has a load function, which reads a whole chunk and leaves the state alone if it has no
 * header, and a set function, which takes one edited value, normally stores it and fills the
 * report with what to display. Both go through the same conversion helpers, so a raw tempo or
 * level gives the same result by either route. Nothing is kept between calls outside the state
 * passed in.
 */
#include "modules/kit/KitSettingsUnits.h"

#include "data/chunks/ModuleChunkWords.h"
#include "modules/parameters/ModuleParameters.h"
#include "vocabulary/ModuleType.h"

#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    namespace SettingsId
    {
        using namespace GlobalKernelSettingsWord;
        constexpr int LastChokeMask = FirstChokeMask + ChokeMaskCount - 1;
    }

    namespace LevelsId = GlobalKernelLevelsWord;

    // The choke mask code uses one index for both the chunk and the state, so the two numberings
    // must agree; with 16 masks from word 10 the last is 25.
    static_assert (GlobalKernelSettingsState::FirstChokeMask == SettingsId::FirstChokeMask
                       && GlobalKernelSettingsState::ChokeMaskCount == GlobalKernelSettingsWord::ChokeMaskCount,
                   "choke mask n is chunk word n and state word n");

    // Unit values 0, 0.5 and 1 give 10, 155 and 300 BPM.
    float tempoOf (int raw) noexcept { return 290.0f * unitOfRaw (raw) + 10.0f; }
    // Unit values 0, 0.5 and 1 give 420, 440 and 460 Hz, so the middle is the default tuning.
    float tuningOf (int raw) noexcept { return 40.0f * unitOfRaw (raw) + 420.0f; }

    float masterDecibels (float level) noexcept
    {
        // Zero is caught first because its logarithm is minus infinity. With the boost of 2, a
        // level of 1 shows about +6 dB and 0.5 shows 0 dB.
        return level == 0.0f ? GlobalKernelLevelsState::SilentDecibels : 20.0f * std::log10 (GlobalKernelLevelsState::MainBoost * level);
    }
}

float globalKernelSampleRate (int selector) noexcept
{
    switch (selector)
    {
        case 0: return 44100.0f;
        case 1: return 48000.0f;
        // Negative selectors land here as well, so no input lacks a rate.
        default: return 96000.0f;
    }
}

//==============================================================================
void loadGlobalKernelSettings (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    using namespace GlobalKernelSettingsState;
    const ChunkParameters p (typeCode (ModuleType::GlobalKernelSettings), chunk, lengthWords);
    if (! p.hasHeader())
        return;

    setEngineStateFloat (state, Tempo, tempoOf (p.raw (SettingsId::Tempo)));
    setEngineStateInt (state, Transpose, p.raw (SettingsId::Transpose));
    setEngineStateFloat (state, Tuning, tuningOf (p.raw (SettingsId::Tune)));
    setEngineStateFloat (state, SampleRate, globalKernelSampleRate (p.raw (SettingsId::Rate)));
    setEngineStateInt (state, Sync, p.raw (SettingsId::Sync));
    setEngineStateInt (state, PatternChangeMode, p.raw (SettingsId::PatternChangeMode));
    for (int id = SettingsId::FirstChokeMask; id <= SettingsId::LastChokeMask; ++id)
        setEngineStateInt (state, id, p.raw (id));
}

void setGlobalKernelSettingsParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                                       KernelGlobals*) noexcept
{
    using namespace GlobalKernelSettingsState;
    // Cases are chunk word numbers. An id that matches none of them, nor a choke mask below,
    // leaves state and report untouched.
    switch (parameterId)
    {
        case SettingsId::Tempo:
        {
            const float tempo = tempoOf (raw);
            storeAndReport (state, out, Tempo, tempo);
            out.setDisplay (tempo, DisplayFormat::Tempo);
            return;
        }
        case SettingsId::Transpose:
            // Only a load takes the transpose; an edit reports what is held.
            out.setDisplay (static_cast<float> (engineStateInt (state, Transpose)), DisplayFormat::Semitones);
            return;
        case SettingsId::Tune:
        {
            const float tuning = tuningOf (raw);
            storeAndReport (state, out, Tuning, tuning);
            out.setDisplay (tuning, DisplayFormat::Frequency);
            return;
        }
        case SettingsId::Rate:
        {
            const float rate = globalKernelSampleRate (raw);
            storeAndReport (state, out, SampleRate, rate);
            out.setDisplay (rate, DisplayFormat::SampleRate);
            return;
        }
        case SettingsId::Sync:
        case SettingsId::PatternChangeMode:
            // The parameter id doubles as the state word here, so these two ids must have the same
            // numbers as the state's Sync and PatternChangeMode.
            storeAndReport (state, out, parameterId, static_cast<int32_t> (raw));
            out.setDisplay (static_cast<float> (raw), DisplayFormat::Setting);
            return;
        default:
            break;
    }

    // The masks are a range of ids, 10 to 25, so they are tested here and not as cases.
    if (parameterId >= SettingsId::FirstChokeMask && parameterId <= SettingsId::LastChokeMask)
    {
        storeAndReport (state, out, parameterId, static_cast<int32_t> (raw));
        out.setDisplay (static_cast<float> (raw), DisplayFormat::Number13);
    }
}

//==============================================================================
void loadGlobalKernelLevels (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    using namespace GlobalKernelLevelsState;
    const ChunkParameters p (typeCode (ModuleType::GlobalKernelLevels), chunk, lengthWords);
    if (! p.hasHeader())
        return;

    // The curve is applied on load, so the state holds curved levels and not unit values, just as
    // an edit stores them.
    setEngineStateFloat (state, AudioIn, curve15 (p.unit (LevelsId::AudioIn)));
    setEngineStateFloat (state, Master, curve15 (p.unit (LevelsId::Master)));
    setEngineStateFloat (state, Headphone, curve15 (p.unit (LevelsId::Headphone)));
}

void setGlobalKernelLevelsParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                                     KernelGlobals*) noexcept
{
    using namespace GlobalKernelLevelsState;
    if (parameterId != LevelsId::AudioIn && parameterId != LevelsId::Master && parameterId != LevelsId::Headphone)
        return;

    // Level n is state word n.
    const float level = curve15 (unitOfRaw (raw));
    storeAndReport (state, out, parameterId, level);
    // Only the master shows decibels, with the main pair's boost counted in; the other two show
    // the curved level itself.
    if (parameterId == LevelsId::Master)
        out.setDisplay (masterDecibels (level), DisplayFormat::Decibels);
    else
        out.setDisplay (level, DisplayFormat::Number);
}

//==============================================================================
void loadQMXTopSpec (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    using namespace QMXTopSpecState;
    const ChunkParameters p (typeCode (ModuleType::QMXTopSpec), chunk, lengthWords);
    if (! p.hasHeader())
        return;

    // Shuffle stays linear, without the curve the levels get, and the switch word is stored as it
    // comes, not reduced to 0 or 1.
    setEngineStateFloat (state, ShuffleAmount, p.unit (QMXTopSpecWord::ShuffleAmount));
    setEngineStateInt (state, SoftClip, p.raw (QMXTopSpecWord::SoftClip));
}

void setQMXTopSpecParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                             KernelGlobals*) noexcept
{
    using namespace QMXTopSpecState;
    if (parameterId == QMXTopSpecWord::ShuffleAmount)
    {
        const float shuffle = unitOfRaw (raw);
        storeAndReport (state, out, ShuffleAmount, shuffle);
        out.setDisplay (shuffle, DisplayFormat::Number);
    }
    else if (parameterId == QMXTopSpecWord::SoftClip)
    {
        storeAndReport (state, out, SoftClip, static_cast<int32_t> (raw));
        out.setDisplay (static_cast<float> (raw), DisplayFormat::Switch);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
