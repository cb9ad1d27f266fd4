// The effect preset store and its user preset files: the file's exact
// text, what a reader takes from a file anybody may have edited, and that no
// preset is lost between the panels and processes that share a kind's file.

#include "gui/panels/QMXFxPresetStore.h"
#include "library/KorvaneFindFolder.h"

#include "gui/support/FxPresetFiles.h"
#include "support/SmallFileLimit.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <climits>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr int kDelay = 28, kChorus = 24;

class FxPresetStore : public ::testing::Test
{
protected:
    // No processor lives: the store is handed the folders as the editor factory would.
    void SetUp() override { store().setFolders (KorvaneFindFolder::createInstance()); }
    void TearDown() override
    {
        // Nothing a test held may reach the next one.
        for (const int kind : { kDelay, kChorus })
            while (store().usersOfKind (kind) > 0)
                store().releaseKind (kind);
        store().releaseKind (kDelay);
        store().releaseKind (kChorus);
        EXPECT_EQ (store().totalPresetCount(), 0);
        store().setFolders (nullptr);
        KorvaneFindFolder::deleteInstance();
    }

    static QMXFxPresetStore& store() { return QMXFxPresetStore::get(); }
    static juce::File file (int kind) { return fx_panel_test::presetFile (kind); }
    static void writeFile (int kind, const juce::String& text) { ASSERT_TRUE (file (kind).replaceWithText (text)); }
    static juce::StringArray names (int kind)
    {
        juce::StringArray out;
        for (const auto& p : store().presetsOfKind (kind))
            out.add (p.mName);
        return out;
    }
    static QMXFxPreset preset (const juce::String& name, float value = 0.5f)
    {
        QMXFxPreset p (name, false);
        p.addValue (value, QMXFxPresetValue::kFxSlider, 0);
        return p;
    }
    static juce::String filePresets (std::initializer_list<const char*> presetNames)
    {
        juce::String text = "<TavikFxPresets>";
        for (const auto* n : presetNames)
            text << "<preset value=\"" << n << "\" factory=\"0\"><param value=\"0.25\" kind=\"0\" id=\"1\"/></preset>";
        return text + "</TavikFxPresets>";
    }
    TempSettings temp;
};
} // namespace

TEST_F (FxPresetStore, TheFileNamesTheKindInTheSettingsFxFolder)
{
    EXPECT_EQ (file (kDelay), temp.settings().getChildFile ("Fx").getChildFile ("presets.fx28"));
    EXPECT_EQ (file (10).getFileName(), "presets.fx10");
    EXPECT_TRUE (temp.settings().getChildFile ("Fx").isDirectory());
}

TEST_F (FxPresetStore, AWrittenFileHasTheDeclaredLayoutInAttributeOrderWithNineDigitValues)
{
    QMXFxPreset warm ("Warm & <Dry>", true);
    warm.addValue (0.1f, QMXFxPresetValue::kFxSlider, 0);
    warm.addValue (1.0f, QMXFxPresetValue::kFxToggleButton, 3);
    warm.addValue (2.0f, QMXFxPresetValue::kFxTwoOrThreeValueSlider, 9);
    const QMXFxPreset empty ("", false);
    const QMXFxPreset longName (juce::String::repeatedString ("n", 60), false);
    const auto text = QMXFxPresetStore::createFileText ({ warm, empty, longName });
    EXPECT_EQ (text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                     "<TavikFxPresets>\r\n"
                     "  <preset value=\"Warm &amp; &lt;Dry&gt;\" factory=\"1\">\r\n"
                     "    <param value=\"0.100000001\" kind=\"0\" id=\"0\"/>\r\n"
                     "    <param value=\"1\" kind=\"1\" id=\"3\"/>\r\n"
                     "    <param value=\"2\" kind=\"2\" id=\"9\"/>\r\n"
                     "  </preset>\r\n"
                     "  <preset value=\"\" factory=\"0\"/>\r\n"
                     "  <preset value=\"" + juce::String::repeatedString ("n", 60) + "\"\r\n"
                     "          factory=\"0\"/>\r\n"
                     "</TavikFxPresets>\r\n");

    struct Case { float value; const char* text; };
    for (const auto& c : { Case { 0.1f, "0.100000001" }, Case { 0.5f, "0.5" }, Case { 1.0e-7f, "1.00000001e-07" },
                           Case { -3.0f, "-3" }, Case { 16256.0f, "16256" }, Case { 0.333333343f, "0.333333343" } })
        EXPECT_EQ (QMXFxPresetStore::formatValue (c.value), c.text) << c.text;
}

TEST_F (FxPresetStore, AValueReadBackIsTheFloatThatWasWritten)
{
    for (const float value : { 0.1f, 0.001f, 0.999f, 1.0f / 3.0f, 0.123456789f, 1.0e-30f })
    {
        store().acquireKind (kDelay);
        store().insertPreset (kDelay, preset ("v", value));
        ASSERT_TRUE (store().writeUserPresets (kDelay).wasOk());
        store().releaseKind (kDelay);
        store().acquireKind (kDelay);
        // After the kind's factory set, which the first write put in the file.
        const auto read = store().presetsOfKind (kDelay);
        ASSERT_FALSE (read.empty());
        ASSERT_EQ (read.back().mName, "v");
        EXPECT_EQ (read.back().mValues[0].mValue, value);
        store().releaseKind (kDelay);
        ASSERT_TRUE (file (kDelay).deleteFile());
    }
}

// The file is the user's: any case, missing attributes, foreign elements
// and numbers that are no numbers must read as the reading rules say.
TEST_F (FxPresetStore, ReadingMatchesWithoutCaseAndChecksEveryValue)
{
    struct Expected { float value; int kind, id; };
    struct Case
    {
        const char* what;
        const char* presetElement;
        const char* name;
        bool factory;
        std::vector<Expected> values;
    };
    const Case cases[] = {
        { "any case", "<PRESET VALUE=\"A\" Factory=\"1\"><Param Value=\"0.5\" KIND=\"2\" iD=\"7\"/></PRESET>", "A", true,
          { { 0.5f, 2, 7 } } },
        { "missing attributes", "<preset><param/></preset>", "", false, { { -1.0f, -1, -1 } } },
        { "leading digits", "<preset value=\"B\" factory=\"1x\"><param value=\"0.25\" kind=\" 1z\" id=\"03\"/></preset>",
          "B", true, { { 0.25f, 1, 3 } } },
        { "factory other than 1", "<preset value=\"C\" factory=\"2\"/>", "C", false, {} },
        { "no finite float", "<preset value=\"D\"><param value=\"1e99\" kind=\"0\" id=\"0\"/>"
                             "<param value=\"inf\" kind=\"0\" id=\"1\"/></preset>", "D", false,
          { { -1.0f, 0, 0 }, { -1.0f, 0, 1 } } },
        { "huge integers saturate", "<preset value=\"E\"><param value=\"1\" kind=\"99999999999\" id=\"-99999999999\"/></preset>",
          "E", false, { { 1.0f, INT_MAX, INT_MIN } } },
        { "foreign elements", "<other value=\"X\"/><preset value=\"F\"><note/><param value=\"2\" kind=\"0\" id=\"4\"/></preset>",
          "F", false, { { 2.0f, 0, 4 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeFile (kDelay, juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><tavikfxpresets>") + c.presetElement
                               + "</tavikfxpresets>");
        store().acquireKind (kDelay);
        const auto read = store().presetsOfKind (kDelay);
        ASSERT_EQ (read.size(), 1u);
        EXPECT_EQ (read[0].mName, c.name);
        EXPECT_EQ (read[0].mFactory, c.factory);
        ASSERT_EQ (read[0].mValues.size(), c.values.size());
        for (size_t i = 0; i < c.values.size(); ++i)
        {
            EXPECT_EQ (read[0].mValues[i].mValue, c.values[i].value) << i;
            EXPECT_EQ (read[0].mValues[i].mKind, c.values[i].kind) << i;
            EXPECT_EQ (read[0].mValues[i].mControlId, c.values[i].id) << i;
        }
        store().releaseKind (kDelay);
    }
}

TEST_F (FxPresetStore, AMalformedOrForeignFileGivesNoPresetsAndAMissingOneTheFactorySet)
{
    for (const char* text : { "", "<TavikFxPresets><preset value=\"A\">", "<OtherPresets><preset value=\"A\"/></OtherPresets>",
                              "not xml at all" })
    {
        SCOPED_TRACE (text);
        writeFile (kDelay, text);
        store().acquireKind (kDelay);
        EXPECT_TRUE (names (kDelay).isEmpty());
        store().releaseKind (kDelay);
    }
    ASSERT_TRUE (file (kDelay).deleteFile());
    store().acquireKind (kDelay);
    EXPECT_EQ (names (kDelay), juce::StringArray ({ "Classic_Ping-Pong", "Digital_Dub", "Long_3D", "Slap_Delay", "Tape-Delay" }));
    EXPECT_FALSE (file (kDelay).exists()) << "reading writes nothing";
}

// A name already listed (in this file or in another kind's) is not listed
// again, but the entry stays in the file when the kind's file is rewritten.
TEST_F (FxPresetStore, ASkippedEntryIsNotListedAndStaysInTheFile)
{
    writeFile (kChorus, filePresets ({ "Warm" }));
    writeFile (kDelay, filePresets ({ "A", "Warm", "A", "Echo" }));
    store().acquireKind (kChorus);
    store().acquireKind (kDelay);
    EXPECT_EQ (names (kDelay), juce::StringArray ({ "A", "Echo" }));
    EXPECT_TRUE (store().presetNameExists ("Warm"));
    EXPECT_FALSE (store().presetNameExists ("warm"));
    EXPECT_EQ (store().totalPresetCount(), 3);

    store().insertPreset (kDelay, preset ("New"));
    ASSERT_TRUE (store().writeUserPresets (kDelay).wasOk());
    EXPECT_EQ (fx_panel_test::namesInFile (kDelay), juce::StringArray ({ "A", "Warm", "A", "Echo", "New" }));
    EXPECT_TRUE (store().removeFirstNamed (kDelay, "A"));
    EXPECT_FALSE (store().removeFirstNamed (kDelay, "Warm")) << "only listed presets are the menu's to delete";
    ASSERT_TRUE (store().writeUserPresets (kDelay).wasOk());
    EXPECT_EQ (fx_panel_test::namesInFile (kDelay), juce::StringArray ({ "Warm", "A", "Echo", "New" }));

    // Once the Chorus presets are gone, the Delay file's "Warm" is listed.
    store().releaseKind (kChorus);
    store().releaseKind (kDelay);
    store().acquireKind (kDelay);
    EXPECT_EQ (names (kDelay), juce::StringArray ({ "Warm", "A", "Echo", "New" }));
}

// The effect window builds a new panel before it deletes the old one, and
// two plug-in instances may show the same kind: the presets live until the
// kind's last panel goes.
TEST_F (FxPresetStore, AKindsPresetsLiveUntilItsLastPanelGoes)
{
    writeFile (kDelay, filePresets ({ "One" }));
    store().acquireKind (kDelay);
    store().acquireKind (kDelay);
    store().insertPreset (kDelay, preset ("Two"));
    ASSERT_TRUE (store().writeUserPresets (kDelay).wasOk());
    store().releaseKind (kDelay);
    EXPECT_EQ (store().usersOfKind (kDelay), 1);
    EXPECT_EQ (names (kDelay), juce::StringArray ({ "One", "Two" }));

    // The surviving panel saves: nothing of the file is lost.
    store().insertPreset (kDelay, preset ("Three"));
    ASSERT_TRUE (store().writeUserPresets (kDelay).wasOk());
    EXPECT_EQ (fx_panel_test::namesInFile (kDelay), juce::StringArray ({ "One", "Two", "Three" }));

    store().releaseKind (kDelay);
    EXPECT_EQ (store().usersOfKind (kDelay), 0);
    EXPECT_TRUE (names (kDelay).isEmpty());
    EXPECT_FALSE (store().presetNameExists ("One"));
}

// Another process (a second host, or a host that runs each plug-in in a
// process of its own) writes the same file: what it saved is taken in
// before this one writes, so neither loses the other's presets.
TEST_F (FxPresetStore, WhatAnotherProcessSavedIsTakenInBeforeAWrite)
{
    writeFile (kDelay, filePresets ({ "Mine" }));
    store().acquireKind (kDelay);
    store().reloadIfChanged (kDelay);
    EXPECT_EQ (names (kDelay), juce::StringArray ({ "Mine" }));

    writeFile (kDelay, filePresets ({ "Mine", "Theirs" }));
    store().reloadIfChanged (kDelay);
    EXPECT_EQ (names (kDelay), juce::StringArray ({ "Mine", "Theirs" }));
    store().insertPreset (kDelay, preset ("Later"));
    ASSERT_TRUE (store().writeUserPresets (kDelay).wasOk());
    EXPECT_EQ (fx_panel_test::namesInFile (kDelay), juce::StringArray ({ "Mine", "Theirs", "Later" }));

    // Their delete is taken in as well; a second acquire reloads too.
    writeFile (kDelay, filePresets ({ "Theirs" }));
    store().acquireKind (kDelay);
    EXPECT_EQ (names (kDelay), juce::StringArray ({ "Theirs" }));
}

// A save that cannot be finished leaves the old file whole, says why, and
// keeps the preset; once a write succeeds the file holds it, and a change
// another process made meanwhile does not drop it.
TEST_F (FxPresetStore, AFailedSaveLeavesTheOldFileWholeAndKeepsThePreset)
{
    const auto old = filePresets ({ "Old" });
    writeFile (kDelay, old);
    store().acquireKind (kDelay);
    QMXFxPreset big ("Big", false);
    for (int i = 0; i < 4000; ++i)
        big.addValue (0.123456789f, QMXFxPresetValue::kFxSlider, i % 10);
    store().insertPreset (kDelay, std::move (big));
    {
        SmallFileLimit limit;
        const auto written = store().writeUserPresets (kDelay);
        EXPECT_TRUE (written.failed());
        EXPECT_TRUE (written.getErrorMessage().isNotEmpty());
    }
    EXPECT_EQ (file (kDelay).loadFileAsString(), old);
    EXPECT_EQ (file (kDelay).getParentDirectory().findChildFiles (juce::File::findFiles, false, "*").size(), 1);
    EXPECT_EQ (names (kDelay), juce::StringArray ({ "Old", "Big" }));

    writeFile (kDelay, filePresets ({ "Old", "Theirs" }));
    store().reloadIfChanged (kDelay);
    EXPECT_EQ (names (kDelay), juce::StringArray ({ "Old", "Theirs", "Big" }));
    ASSERT_TRUE (store().writeUserPresets (kDelay).wasOk());
    EXPECT_EQ (fx_panel_test::namesInFile (kDelay), juce::StringArray ({ "Old", "Theirs", "Big" }));
}
