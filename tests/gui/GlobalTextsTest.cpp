/*
 * Pins down, literal by literal, the texts and small numbers that QMXTexts, QMXPreset and
 * KorvaneFindFolder hand out. One test walks a table of fixed texts, then checks the alert's line
 * end and the two popup delays. Another accepts a revision of seven hex digits, or skips when the
 * build knew none. The last reads shortcut captions by index, inside the table and on both sides
 * of it. The tests share no state and can run in any order.
 */
#include "data/preset/QMXPreset.h"
#include "gui/toolkit/QMXTexts.h"
#include "library/KorvaneFindFolder.h"

#include <gtest/gtest.h>

using namespace KORVANE_TAVIK_LOWBREL;

// Stored files, drags and alerts carry these texts: a changed blank, colon,
// line feed or letter breaks what was saved or what a drop target accepts.
TEST (GlobalTexts, FixedTextsKeepTheirExactSpelling)
{
    struct Case
    {
        const char* name;
        // Whatever form the source has, it is held as a juce::String, so constants and call
        // results fit in one table and are compared by their characters, not by address.
        juce::String actual;
        const char* expected;
    };
    const Case cases[] = {
        { "product", QMXTexts::productName, "Tavik Lowbrel" },
        { "edition", QMXPreset::kEditionTag, "LWB" },
        { "library not found", KorvaneFindFolder::getLibraryNotFoundText(), "Can not find Tavik Lowbrel Library folder:\n" },
        { "library prompt", KorvaneFindFolder::getLibrarySelectPrompt(), "Please select your Tavik Lowbrel Library Folder" },
        { "version", QMXTexts::getVersionString(), "1.0" },
        { "build", QMXTexts::getBuildNumberString(), "108" },
        { "popup on click", QMXTexts::prefKeyShowPopupOnClick, "KorEditShowPopupOnClic" },
        { "popup on over", QMXTexts::prefKeyShowPopupOnOver, "KorEditShowPopupOnOver" },
        { "popup delay", QMXTexts::prefKeyPopupDelayTime, "KorPopupDelayTime" },
        { "yes", QMXTexts::prefValueYes, "yes" },
        { "preset edit", QMXTexts::presetEditKey, "preset edit" },
        { "song pattern drag", QMXTexts::dragKindSongPattern, "SONGPatternDrag" },
        { "song bar drag", QMXTexts::dragKindSongBar, "SONGBarDrag" },
        { "track drag", QMXTexts::dragKindSeqTrack, "SEQTrackDrag" },
        { "drum set drag", QMXTexts::dragKindDrumSetButton, "DraggableDrumSetButton" },
        { "graph extension", QMXTexts::getGraphFileExtension(), ".qmx" },
        { "graph wildcard", QMXTexts::getGraphFileWildcard(), "*.qmx" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.actual, juce::String (c.expected)) << c.name;

    // The missing path stands on the alert's second line.
    EXPECT_TRUE (KorvaneFindFolder::getLibraryNotFoundText().endsWithChar ('\n'));
    EXPECT_EQ (QMXTexts::kKnobPopupDelayDefaultMs, 1000);
    EXPECT_EQ (QMXTexts::kSequencerGraphPopupDelayDefaultMs, 10);
}

TEST (GlobalTexts, TheRevisionIsSevenHexDigitsOfTheBuildsRevision)
{
    const auto revision = QMXTexts::getRevisionString();
    // The word "unknown" happens to be seven characters long as well, so it would pass the length
    // check and fail on the digits; it is sorted out first.
    if (revision == "unknown")
        GTEST_SKIP() << "built outside a checkout";
    // The length needs its own check because containsOnly is also true for an empty string.
    // Capital hex digits are refused below.
    EXPECT_EQ (revision.length(), 7);
    EXPECT_TRUE (revision.containsOnly ("0123456789abcdef")) << revision;
}

TEST (GlobalTexts, ShortcutCaptionsLabelTheirControlsAndBlankOnesShowNothing)
{
    struct Case
    {
        int index;
        const char* caption;
    };
    const Case cases[] = {
        { 0, "Main" },    { 1, "Pattern" },  { 6, "Library" },    { 7, "" },           { 8, "Save" },
        { 11, "" },       { 12, "Tune" },    { 13, "" },          { 14, "" },          { 15, "F.Velo" },
        { 16, "RecQ/UnQ" }, { 17, "Metronome" }, { 18, "Push/Pull" }, { 19, "Pattern" }, { 20, "Length" },
        { 21, "Copy" },   { 22, "Clear" },   { 23, "" },
        // Outside the table: nothing, never a read past it.
        { -1, "" },       { 24, "" },
    };
    // EXPECT_STREQ tells a null pointer from "", so a blank or out-of-range index must give an
    // empty string, not null.
    for (const auto& c : cases)
        EXPECT_STREQ (QMXTexts::shortcutCaption (c.index), c.caption) << c.index;
}
