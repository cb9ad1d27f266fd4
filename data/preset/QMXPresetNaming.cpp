/*
 * Turns the attributes and numbers of a project's instruments into the names shown for them and
 * the keys and file names they are stored under. Drum names go from the attribute's text to a
 * number and from there to a table entry; parameter names are picked by kind and then pass one
 * shared capitalising step. Nothing is kept between calls but constant tables, and a null preset,
 * an unknown kind or a number outside a table gives an empty or default result, not an error.
 */
#include "data/preset/QMXPresetNaming.h"

#include "data/preset/QMXPreset.h"

#include <algorithm>
#include <iterator>

namespace KORVANE_TAVIK_LOWBREL::QMXPresetNaming
{

namespace
{
// Both bases are offsets that already allow for the kind being added. Kinds 12 to 23 give ids 335
// (track 0) to 526 (track 15), and kinds 24 to 35 go on at 527, so the two blocks neither overlap
// nor leave a gap.
constexpr int kFirstInsertParameter = 323;
constexpr int kSecondInsertParameter = 503;

const char* const kStyleValues[] = {
    "Rock", "Pop", "House", "Electro", "Jazz", "Hip Hop", "Latin", "Dub", "R'n'B", "Creative & FXs", "Lowbrel",
};
const char* const kGeneratorNames[] = { "", "Analog", "Physical Model", "Sample" };
const char* const kDrumTypeNames[kDrumTypes] = {
    "",    "Bass Drum", "Snare Drum", "Closed Hi-Hat", "Open Hi-Hat", "Hi-Tom", "Mid-Tom", "Low-Tom", "Crash",
    "Clap", "Rimshot",  "Ride",       "Cym",           "Perc",        "",       "Fx",     "",        "Synth",
};

// Pads but does not cut: 7 becomes "007", while 1234 stays four digits long.
juce::String threeDigits (int number)
{
    return juce::String (number).paddedLeft ('0', 3);
}
} // namespace

const juce::StringArray& getStyleNames()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const juce::StringArray names (kStyleValues, static_cast<int> (std::size (kStyleValues)));
    return names;
}

juce::String getGeneratorName (int kind)
{
    return kind >= 0 && kind < static_cast<int> (std::size (kGeneratorNames)) ? kGeneratorNames[kind] : "";
}

juce::String getDrumTypeName (int drumType)
{
    // The unnamed variants share the names of their neighbours.
    if (drumType == 14 || drumType == 16)
        --drumType;
    return drumType >= 0 && drumType < kDrumTypes ? kDrumTypeNames[drumType] : "";
}

int drumTypeOf (const QMXPreset* preset, int track)
{
    if (preset == nullptr)
        return 0;
    // A sign or a letter fails the digit test and gives 0. An empty value passes it and converts
    // to 0 as well. The number is not checked against the table: "20" returns 20, for which
    // getDrumTypeName has an empty name.
    const auto value = preset->getInstrumentAttribute (track, kDrum).trim();
    return value.containsOnly ("0123456789") ? value.getIntValue() : 0;
}

juce::String getInstrumentDrumTypeName (const QMXPreset* preset, int track)
{
    return getDrumTypeName (drumTypeOf (preset, track));
}

juce::String getInstrumentName (const QMXPreset* preset, int track)
{
    if (preset == nullptr)
        return {};
    const auto name = preset->getInstrumentAttribute (track, kDrumName);
    // Trimming serves the blank test alone; a name with spaces around it is returned with them.
    return name.trim().isEmpty() ? preset->getName() : name;
}

juce::File findNumberedSampleFile (const juce::File& folder, int firstChoice, int secondChoice, int velocityLayer)
{
    if (! folder.isDirectory() || firstChoice < 0 || secondChoice < 0 || velocityLayer < 0)
        return {};
    // Choices count from 0 but files from 1: choices 0 and 4 with layer 2 look for
    // "*_001_*_005_velo_003.*" first.
    const auto a = threeDigits (firstChoice + 1);
    const auto b = threeDigits (secondChoice + 1);
    const auto c = threeDigits (velocityLayer + 1);
    const juce::String shapes[] = { "*_" + a + "_*_" + b + "_velo_" + c + ".*",
                                    "*_velo_" + c + "_*_" + a + "_*_" + b + ".*",
                                    "*_" + a + "_velo_" + c + "_*_" + b + ".*" };
    for (const auto& shape : shapes)
    {
        auto found = folder.findChildFiles (juce::File::findFiles, false, shape);
        if (found.isEmpty())
            continue;
        // The folder's listing order is the file system's: by name instead.
        std::sort (found.begin(), found.end(),
                   [] (const juce::File& x, const juce::File& y) { return x.getFileName() < y.getFileName(); });
        return found.getFirst();
    }
    return {};
}

juce::String getTrackParameterName (const QMXPreset* preset, int kind, int track,
                                    const std::function<juce::String (int id)>& parameterName)
{
    if (track < 0 || track >= QMXPreset::kTracks)
        return {};
    juce::String name;
    switch (kind)
    {
        case 0: name = "Cutoff"; break;
        case 1: name = "Resonance"; break;
        case 2: name = "Volume"; break;
        case 3: name = "Panning"; break;
        case 4: name = "Aux 1"; break;
        case 5: name = "Aux 2"; break;
        case 36: name = "Repeat"; break;
        case 37: name = "Shift"; break;
        case 38: name = "Velocity"; break;
        default:
            if (kind >= 6 && kind <= 11)
            {
                // The attributes count from 0 and the fallback from 1: kind 6 reads
                // "AssignParameter_0" and, if that is empty, shows "Parameter 1".
                if (preset != nullptr)
                    name = preset->getInstrumentAttribute (track, "AssignParameter_" + juce::String (kind - 6));
                if (name.isEmpty())
                    name = "Parameter " + juce::String (kind - 5);
            }
            else if (kind >= 12 && kind <= 35 && parameterName)
            {
                // Each track has twelve ids in a row per block, so track 2 with kind 13 asks for
                // 323 + 24 + 13 = 360. Without a parameterName function the name stays empty.
                const int first = kind < 24 ? kFirstInsertParameter : kSecondInsertParameter;
                name = parameterName (first + 12 * track + kind);
            }
            break;
    }
    return abbreviateParameterName (name);
}

juce::String abbreviateParameterName (const juce::String& name)
{
    auto text = name.toLowerCase();
    // The prefix is matched with its case, so "LPF CUTOFF" becomes "LPF Cutoff" but "lpf cutoff"
    // becomes "Lpf Cutoff".
    for (const char* filter : { "LPF ", "BPF ", "HPF " })
        if (name.startsWith (filter))
            text = name.substring (0, 4) + text.substring (4);
    if (text.isEmpty())
        return text;

    juce::String result;
    bool capital = true;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        result += capital ? juce::CharacterFunctions::toUpperCase (c) : c;
        // A space is what starts a new word; a letter after a hyphen or a digit stays lower case.
        capital = c == ' ';
    }
    return result;
}

juce::String makeFxPresetModifiedKey (int trackOrBus, int slot)
{
    // Tracks and buses share one numbering here: equal numbers give equal keys, such as
    // "Track_3_FX_1_PresetModified".
    return "Track_" + juce::String (trackOrBus) + "_FX_" + juce::String (slot) + "_PresetModified";
}

juce::String makeFxPresetNumberKey (int trackOrBus, int slot)
{
    return "Track_" + juce::String (trackOrBus) + "_FX_" + juce::String (slot) + "_PresetNum";
}

} // namespace KORVANE_TAVIK_LOWBREL::QMXPresetNaming
