#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXPreset;

/** The names a project's instruments are shown and stored by: attribute
    keys, the drum type and generator tables, numbered sample files, the
    per-track parameter names and the effect-preset keys. They need nothing
    above a preset, so the views share them with the library without
    reaching into it. */
namespace QMXPresetNaming
{
inline constexpr const char* kCharacteristics = "Characteristics";
inline constexpr const char* kStyle = "Style";
inline constexpr const char* kDrum = "Drum";
inline constexpr const char* kGenerator = "Generator";
inline constexpr const char* kDrumName = "Drum_name";
inline constexpr int kDrumTypes = 18;
/** What the sample instrument's six macros change, by macro: the
    "AssignParameter_" names a sample track's encoders show. */
inline constexpr const char* kSampleMacroNames[6] = { "Pitch",      "Attack",     "Decay",
                                                     "Freq Shift", "Shift Rate", "Shift Range" };

const juce::StringArray& getStyleNames();
/** Kind 1 "Analog", 2 "Physical Model", 3 "Sample"; empty otherwise. */
juce::String getGeneratorName (int kind);
/** 14 reads as 13 ("Perc"), 16 as 15 ("Fx"); empty outside the table. */
juce::String getDrumTypeName (int drumType);
/** Drum type of a track's "Drum" value; 0 when empty or not a number. */
int drumTypeOf (const QMXPreset* preset, int track);
juce::String getInstrumentDrumTypeName (const QMXPreset* preset, int track);
/** The track's "Drum_name", or the preset's name when that is blank. */
juce::String getInstrumentName (const QMXPreset* preset, int track);

/** The folder's file for these sample choices and velocity layer (all
    from 0) in the first name shape that any file has; among several of
    one shape, the first by name. A non-existent file when none. */
juce::File findNumberedSampleFile (const juce::File& folder, int firstChoice, int secondChoice, int velocityLayer);

/** The display name of a per-track parameter kind 0..38; parameterName
    gives the names of the engine's parameters. */
juce::String getTrackParameterName (const QMXPreset* preset, int kind, int track,
                                    const std::function<juce::String (int id)>& parameterName);
/** Lower case with word capitals; a leading "LPF ", "BPF " or "HPF " is
    kept as written. */
juce::String abbreviateParameterName (const juce::String& name);
juce::String makeFxPresetModifiedKey (int trackOrBus, int slot);
juce::String makeFxPresetNumberKey (int trackOrBus, int slot);
} // namespace QMXPresetNaming

} // namespace KORVANE_TAVIK_LOWBREL
