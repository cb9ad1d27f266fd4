// The naming rules of a project's instruments, over presets alone: the drum
// type and generator tables, instrument names, numbered sample files, the
// per-track parameter names and the effect-preset keys.

#include "PresetTestSupport.h"

#include "data/preset/QMXPresetNaming.h"

#include <gtest/gtest.h>

#include <iterator>
#include <utility>
#include <vector>

using namespace preset_test;

namespace
{
// Hands back the file it wrote, so a test can create a fixture and keep it as the expected result
// in one statement.
juce::File writeFile (const juce::File& file, const juce::String& text)
{
    return writeFileAt (file, bytesOf (text));
}
} // namespace

// Types 1 and 17 are the outermost named entries here. 0 sits inside the table yet has no name,
// while 18, 25 and -1 must give an empty string rather than read past either end.
TEST (PresetNaming, DrumTypeAndGeneratorNamesCoverTheirTablesAndNothingOutside)
{
    const std::pair<int, const char*> drums[] = {
        { 0, "" },      { 1, "Bass Drum" }, { 3, "Closed Hi-Hat" }, { 12, "Cym" }, { 13, "Perc" }, { 14, "Perc" },
        { 15, "Fx" },   { 16, "Fx" },       { 17, "Synth" },        { 18, "" },    { 25, "" },     { -1, "" },
    };
    for (const auto& [type, name] : drums)
        EXPECT_EQ (QMXPresetNaming::getDrumTypeName (type), name) << type;

    const std::pair<int, const char*> generators[] = {
        { -1, "" }, { 0, "" }, { 1, "Analog" }, { 2, "Physical Model" }, { 3, "Sample" }, { 4, "" },
    };
    for (const auto& [kind, name] : generators)
        EXPECT_EQ (QMXPresetNaming::getGeneratorName (kind), name) << kind;
}

// The two lookups are independent: a track may have a name without a known type, as with "25" and
// "Odd", or a type without a name of its own, as with "16" and blanks.
TEST (PresetNaming, InstrumentNamesFallBackToTheProjectAndDrumTypesReadTheTrack)
{
    // Declared before the preset that takes its address, so it is destroyed after it.
    FakeOwner owner;
    QMXPreset preset (&owner, juce::File(), kTag);
    preset.setName ("Groove");
    // A name of blanks only counts as missing and yields "Groove", but " Lead " keeps its outer
    // spaces, so the blank test must not trim the result. A drum value that is no number, "x2",
    // gives no type.
    const struct
    {
        const char* drum;
        const char* drumName;
        const char* typeName;
        const char* instrumentName;
    } cases[] = {
        { "14", "Shaker", "Perc", "Shaker" }, { "16", "  ", "Fx", "Groove" }, { "17", " Lead ", "Synth", " Lead " },
        { "", "", "", "Groove" },             { "x2", "", "", "Groove" },     { "25", "Odd", "", "Odd" },
    };
    // The row index doubles as the track number, so each case writes to its own track and cannot
    // inherit attributes from an earlier one.
    for (int track = 0; track < static_cast<int> (std::size (cases)); ++track)
    {
        const auto& c = cases[track];
        preset.setInstrumentAttribute (track, "Drum", c.drum, false);
        preset.setInstrumentAttribute (track, "Drum_name", c.drumName, false);
        EXPECT_EQ (QMXPresetNaming::getInstrumentDrumTypeName (&preset, track), c.typeName) << track;
        EXPECT_EQ (QMXPresetNaming::getInstrumentName (&preset, track), c.instrumentName) << track;
    }
}

// All shapes start out in one folder, and the winners are deleted step by step, so each search
// shows which shape comes next in priority.
TEST (PresetNaming, NumberedSampleFilesAreFoundInTheFirstShapeThatMatches)
{
    const juce::TemporaryFile temp;
    const auto folder = temp.getFile();
    ASSERT_TRUE (folder.createDirectory());
    // Choices 0 and 11, velocity layer 5: A = 001, B = 012, C = 006.
    // Several of one shape: the first by name, whatever the listing's order.
    const auto shapeOneFirst = writeFile (folder.getChildFile ("Agogo_001_pos_012_velo_006.aif"), "1");
    for (const char* set : { "Tom", "Snare", "Rim", "Kick", "Hat", "Clap", "Cowbell" })
        writeFile (folder.getChildFile (juce::String (set) + "_001_pos_012_velo_006.wav"), "1");
    // Velocity leads here, followed by A and B with other text between them; the next shape puts
    // velocity between A and B.
    const auto shape2 = writeFile (folder.getChildFile ("Tom_velo_006_pos_001_x_012.wav"), "2");
    const auto shape3 = writeFile (folder.getChildFile ("Tom_001_velo_006_pos_012.wav"), "3");
    writeFile (folder.getChildFile ("Tom_001_pos_012_velo_005.wav"), "other layer");
    writeFile (folder.getChildFile ("Tom_1_pos_12_velo_6.wav"), "not padded");
    writeFile (folder.getChildFile ("Deep").getChildFile ("Tom_001_pos_012_velo_006.wav"), "not listed");
    // A directory with a matching name that sorts ahead of "Agogo", so it would win if the search
    // accepted anything but files.
    ASSERT_TRUE (folder.getChildFile ("Aaa_001_pos_012_velo_006.dir").createDirectory());

    const auto find = [&] { return QMXPresetNaming::findNumberedSampleFile (folder, 0, 11, 5); };
    EXPECT_EQ (find(), shapeOneFirst);
    // Removes all files of the first shape at once. The pattern needs B directly before the
    // velocity part, so shape2 and shape3 survive, as do the near misses that the last search must
    // still reject.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*_pos_012_velo_006.*"))
        f.deleteFile();
    EXPECT_EQ (find(), shape2);
    shape2.deleteFile();
    EXPECT_EQ (find(), shape3);
    shape3.deleteFile();
    EXPECT_FALSE (find().exists());

    // Numbers above 999 keep their digits.
    const auto wide = writeFile (folder.getChildFile ("Set_1234_p_002_velo_001.wav"), "w");
    EXPECT_EQ (QMXPresetNaming::findNumberedSampleFile (folder, 1233, 1, 0), wide);
    EXPECT_FALSE (QMXPresetNaming::findNumberedSampleFile (folder.getChildFile ("missing"), 1233, 1, 0).exists());
}

// Kinds 0 to 5 have fixed names, 6 to 11 read the track's AssignParameter_0 to _5, 12 to 35 ask
// the callback by id, and 36 to 38 are fixed again. An unset assignment falls back to its
// one-based number: kind 8 is index 2, hence "Parameter 3".
TEST (PresetNaming, TrackParameterNamesByKind)
{
    QMXPreset preset (nullptr, juce::File(), kTag);
    preset.setInstrumentAttribute (2, "AssignParameter_0", "FILTER ENV", false);
    preset.setInstrumentAttribute (2, "AssignParameter_5", "lpf DRIVE", false);

    struct Case
    {
        int kind;
        int track;
        const char* expected;
        int askedId;   // -1: no engine name asked
    };
    // The expected ids fit two adjoining blocks of 16 tracks with 12 ids each. Kind 12 on track 1
    // is 335 + 1 * 12 + 0 = 347, and kind 23 on track 15 is 335 + 180 + 11 = 526. Kind 24 starts
    // the second block at 527, which ends at 527 + 180 + 11 = 718. Track 16 lies outside the
    // blocks, so it must give an empty name without asking.
    const Case cases[] = {
        { 0, 0, "Cutoff", -1 },       { 1, 0, "Resonance", -1 },   { 2, 0, "Volume", -1 },
        { 3, 0, "Panning", -1 },      { 4, 0, "Aux 1", -1 },       { 5, 0, "Aux 2", -1 },
        { 6, 2, "Filter Env", -1 },   { 8, 2, "Parameter 3", -1 }, { 11, 2, "Lpf Drive", -1 },
        { 11, 3, "Parameter 6", -1 }, { 6, 0, "Parameter 1", -1 },
        { 12, 1, "LPF Cutoff", 347 }, { 23, 15, "LPF Cutoff", 526 },
        { 24, 0, "LPF Cutoff", 527 }, { 35, 15, "LPF Cutoff", 718 },
        { 36, 0, "Repeat", -1 },      { 37, 0, "Shift", -1 },      { 38, 0, "Velocity", -1 },
        { 39, 0, "", -1 },            { -1, 0, "", -1 },           { 12, 16, "", -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("kind " + juce::String (c.kind) + " track " + juce::String (c.track));
        std::vector<int> asked;
        // Records each id and answers in capitals, so the expected "LPF Cutoff" also shows that
        // engine names pass through the abbreviation.
        const auto names = [&asked] (int id) {
            asked.push_back (id);
            return juce::String ("LPF CUTOFF");
        };
        EXPECT_EQ (QMXPresetNaming::getTrackParameterName (&preset, c.kind, c.track, names), c.expected);
        EXPECT_EQ (asked, c.askedId < 0 ? std::vector<int>() : std::vector<int> { c.askedId });
    }
    // Without a preset the assignable kinds still get their numbered fallback, and an empty
    // callback must yield an empty name instead of being called.
    EXPECT_EQ (QMXPresetNaming::getTrackParameterName (nullptr, 7, 0, {}), "Parameter 2");
    EXPECT_EQ (QMXPresetNaming::getTrackParameterName (nullptr, 12, 0, {}), "");
}

// A filter prefix stays in capitals only if it is given in capitals and a further word follows:
// "BPF" alone becomes "Bpf", and "lpf cutoff" becomes "Lpf Cutoff". Leading, double and trailing
// blanks are preserved.
TEST (PresetNaming, AbbreviationsAreWordCapitalsWithFilterPrefixesKept)
{
    const std::pair<const char*, const char*> cases[] = {
        { "CUTOFF freq", "Cutoff Freq" },
        { "LPF CUTOFF", "LPF Cutoff" },
        { "LPF RESONANCE", "LPF Resonance" },
        { "BPF MID", "BPF Mid" },
        { "HPF Q", "HPF Q" },
        { "lpf cutoff", "Lpf Cutoff" },
        { "Lpf CUTOFF", "Lpf Cutoff" },
        { "BPF", "Bpf" },
        { "", "" },
        { "two  blanks ", "Two  Blanks " },
        { " lead", " Lead" },
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ (QMXPresetNaming::abbreviateParameterName (juce::String::fromUTF8 (given)),
                   juce::String::fromUTF8 (expected))
            << given;
}

// Both numbers go into the key as passed, without padding or an offset, and 17 gets the same
// "Track_" prefix as 3.
TEST (PresetNaming, EffectPresetKeysNameTheTrackOrBusAndTheSlot)
{
    EXPECT_EQ (QMXPresetNaming::makeFxPresetNumberKey (3, 1), "Track_3_FX_1_PresetNum");
    EXPECT_EQ (QMXPresetNaming::makeFxPresetModifiedKey (17, 0), "Track_17_FX_0_PresetModified");
}
