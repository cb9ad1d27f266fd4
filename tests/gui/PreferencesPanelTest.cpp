// The preferences page of the sequencer drawer through the real editor,
// hub and parameter store: its 23 rows with their labels, texts and
// heights in the four sections, the layout facts of the list, that opening
// it writes nothing, the user's edits and what they store, the values it
// follows, the virtual MIDI port's texts, the library folder's move, and
// the preferences kept across instances, also over a damaged or unwritable
// preferences file.

#include "gui/editor/QMXPreferencesPanel.h"
#include "gui/sequencer/QMXSeqPanel.h"

#include "library/KorvaneFindFolder.h"
#include "library/QMXPresetManager.h"
#include "platform/PrefsRegistry.h"
#include "gui/support/EditorContentFixture.h"
#include "library/LibraryTestSupport.h"

#include <map>
#include <string>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

namespace
{
constexpr int kFixedVelocity = 2449;
constexpr int kVelocity = 2450;
constexpr int kHostKind = 3202;
constexpr int kPortNumber = 3255;

enum Kind
{
    choice,
    onOff,
    slider,
    libraryPath
};

struct RowSpec
{
    int section;
    Kind kind;
    int id;
    const char* label;
    juce::StringArray texts;
    int height;
};

const std::vector<RowSpec>& rowTable()
{
    const juce::StringArray yes { "Yes", "No" };
    juce::StringArray outputs ("Master");
    for (int i = 1; i <= 16; ++i)
        outputs.add ("Out " + juce::String (i));
    static const std::vector<RowSpec> rows {
        { 0, choice, 2455, "TUNE mode", { "Sequencer Steps", "Pads" }, 27 },
        { 0, onOff, 2408, "Switch pattern instantaneously", yes, 27 },
        { 0, onOff, 2410, "Follow current step", yes, 27 },
        { 0, onOff, 2413, "Quantize Record", yes, 27 },
        { 0, onOff, 2442, "Auto-Start Song", yes, 27 },
        { 0, choice, 2434, "Click Output", outputs, 27 },
        { 0, onOff, 2446, "Auto Roll Velocity", yes, 27 },
        { 0, choice, 2456, "Roller Swing Mode", { "Dotted", "Triplet" }, 27 },
        { 0, choice, 2444, "Next Bank/Pattern switch mode",
          { "Click on Bank switches immediatly", "Click on Bank and then Pattern" }, 27 },
        { 0, onOff, 2417, "Automation loop free", yes, 30 },
        { 1, choice, 2411, "Save a copy of audio samples in library", { "Never", "Always", "Ask me" }, 27 },
        { 1, libraryPath, -1, "Library Path", {}, 30 },
        { 2, choice, 2451, "Dial loading modes",
          { "Switch from Instrument to Kit Mode", "Switch from Instrument to Project Mode" }, 27 },
        { 2, onOff, 2454, "Dial scroll inifinitely", yes, 27 },
        { 3, choice, 2443, "Pattern Drag&Drop Export mode in Library", { "Export to Wav File", "Export to Midi File" }, 27 },
        { 3, choice, 2445, "Wav export size", { "One Pattern Length", "Two Patterns Length" }, 27 },
        { 3, choice, 2412, "Choose Drum map model for Midi Pattern Import", { "Tavik", "General Midi", "Addictive" }, 27 },
        { 3, choice, 2448, "Choose Midi Drum map model for Pads ", { "Custom", "Tavik", "General Midi" }, 30 },
        { 3, onOff, 2449, "Enable default pad velocity", yes, 30 },
        { 3, slider, 2450, "Default Pad Velocity", {}, 27 },
        { 3, onOff, 2409, "Send Midi from Sequencer", yes, 27 },
        { 3, onOff, 2418, "Send Midi from Pads", yes, 27 },
        { 3, onOff, 2457, "Send Midi Clock Out", yes, 30 },
    };
    return rows;
}

/** Every notification of the preference ids 2408..2460. */
struct PreferenceNotices : KWParameterListener
{
    KWGuiInterface& gui;
    std::vector<std::pair<int, float>> heard;
    explicit PreferenceNotices (KWGuiInterface& g) : gui (g)
    {
        for (int id = 2408; id <= 2460; ++id)
            gui.addParameterListener (id, this);
    }
    ~PreferenceNotices() override
    {
        for (int id = 2408; id <= 2460; ++id)
            gui.removeParameterListener (id, this);
    }
    void parameterChanged (int id, float value) override { heard.push_back ({ id, value }); }
};

juce::PropertyComponent* rowFor (const QMXPreferencesComp& prefs, int id)
{
    for (int s = 0; s < 4; ++s)
        for (int i = 0; i < prefs.getRowCount (s); ++i)
            if (auto* row = dynamic_cast<QMXPreferenceRow*> (prefs.getRow (s, i)); row != nullptr && row->getParameterId() == id)
                return prefs.getRow (s, i);
    return nullptr;
}

juce::String shownText (juce::PropertyComponent* row)
{
    if (auto* b = dynamic_cast<QMXBooleanPropertyComponent*> (row))
        return b->getButton()->getButtonText();
    if (auto* c = dynamic_cast<QMXChoicePropertyComponent*> (row))
        return c->getComboBox()->getText();
    if (auto* s = dynamic_cast<QMXSliderPropertyComponent*> (row))
        return juce::String (s->getSlider().getValue());
    return {};
}

class Preferences : public EditorContent
{
protected:
    QMXPreferencesPanel& page() const
    {
        return dynamic_cast<QMXPreferencesPanel&> (content().getSeqPanel().getPageComponent (QMXSeqPanel::preferencesPage));
    }
    QMXPreferencesComp& prefs() const { return page().getPreferences(); }
    juce::PropertyComponent* row (int id) const { return rowFor (prefs(), id); }
    void store (int id, float value) { editor->setParameter (id, value, false, false, false, false); }
};
} // namespace

// The page in the drawer's third page; the four sections in order, each
// header 27 high, every row in its section with its label, kind, texts and
// height, spanning the section without an indent; all sections open.
TEST_F (Preferences, TheRowsStandInTheirSectionsWithTheirLabelsTextsAndHeights)
{
    content().showSequencerDrawer (true, QMXSeqPanel::preferencesPage);
    ASSERT_TRUE (settle());
    auto& p = prefs();
    EXPECT_EQ (p.getBounds(), juce::Rectangle<int> (4, 6, 735, page().getHeight() - 6));
    EXPECT_EQ (p.getSectionNames(), juce::StringArray ({ "SEQUENCER", "FILE", "JOG DIAL", "MIDI IMPORT/EXPORT" }));

    std::map<int, int> indexInSection;
    std::map<int, int> expectedY;
    for (const auto& row : rowTable())
    {
        SCOPED_TRACE (row.label);
        const int index = indexInSection[row.section]++;
        auto* r = p.getRow (row.section, index);
        ASSERT_NE (r, nullptr);
        EXPECT_EQ (r->getName(), row.label);
        EXPECT_EQ (r->getPreferredHeight(), row.height);
        EXPECT_EQ (r->getHeight(), row.height);
        EXPECT_TRUE (r->isVisible()) << "the section is open";
        if (! expectedY.count (row.section))
            expectedY[row.section] = QMXPreferencesComp::kSectionHeaderHeight;
        EXPECT_EQ (r->getY(), expectedY[row.section]);
        expectedY[row.section] += row.height;
        EXPECT_EQ (r->getX(), 0);
        EXPECT_EQ (r->getWidth(), r->getParentWidth());
        switch (row.kind)
        {
            case choice:
            {
                auto* c = dynamic_cast<QMXChoicePropertyComponent*> (r);
                ASSERT_NE (c, nullptr);
                EXPECT_EQ (c->getChoices(), row.texts);
                EXPECT_EQ (dynamic_cast<QMXPreferenceRow*> (r)->getParameterId(), row.id);
                auto* box = c->getComboBox();
                ASSERT_NE (box, nullptr);
                EXPECT_EQ (box->findColour (juce::ComboBox::textColourId), juce::Colour (255, 153, 0));
                EXPECT_EQ (box->findColour (juce::ComboBox::buttonColourId), juce::Colour (170, 102, 0));
                EXPECT_TRUE ((bool) box->getProperties()["arrowOnLeft"]);
                break;
            }
            case onOff:
            {
                auto* b = dynamic_cast<QMXBooleanPropertyComponent*> (r);
                ASSERT_NE (b, nullptr);
                EXPECT_EQ (b->getParameterId(), row.id);
                EXPECT_EQ (b->getButton()->getButtonText(), row.texts[b->getState() ? 0 : 1]);
                break;
            }
            case slider:
            {
                auto* s = dynamic_cast<QMXSliderPropertyComponent*> (r);
                ASSERT_NE (s, nullptr);
                EXPECT_EQ (s->getParameterId(), row.id);
                EXPECT_EQ (s->getSlider().getMinimum(), 0.0);
                EXPECT_EQ (s->getSlider().getMaximum(), 127.0);
                EXPECT_EQ (s->getSlider().getInterval(), 1.0);
                break;
            }
            case libraryPath:
                EXPECT_NE (dynamic_cast<QMXLibraryPathPropertyComponent*> (r), nullptr);
                break;
        }
    }
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ (p.getRowCount (s), indexInSection[s]) << "section " << s;
    EXPECT_EQ (p.getRow (0, 10), nullptr);
}

// Building the page reads every preference and writes none: nothing is
// stored or told; an on/off row shows any value above 0 as "Yes" and keeps
// it as it is; a choice shows the stored index; the slider the stored
// velocity; the velocity row is disabled at once while 2449 is 0.
TEST_F (Preferences, OpeningThePageWritesNothingAndShowsWhatIsStored)
{
    store (2408, 0.3f);
    store (2410, 0.0f);
    store (2434, 16.0f);
    store (2411, 0.0f);
    store (kFixedVelocity, 0.0f);
    store (kVelocity, 1.0f);
    PreferenceNotices notices (*editor);
    std::vector<float> before;
    for (int id = 2408; id <= 2460; ++id)
        before.push_back (editor->getParameter (id));

    QMXPreferencesComp fresh (editor.get());
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (notices.heard.empty());
    for (int id = 2408; id <= 2460; ++id)
        EXPECT_EQ (editor->getParameter (id), before[(size_t) (id - 2408)]) << id;

    EXPECT_EQ (shownText (rowFor (fresh, 2408)), "Yes");
    EXPECT_EQ (shownText (rowFor (fresh, 2410)), "No");
    EXPECT_EQ (shownText (rowFor (fresh, 2434)), "Out 16");
    EXPECT_EQ (shownText (rowFor (fresh, 2411)), "Never");
    EXPECT_EQ (shownText (rowFor (fresh, kVelocity)), "127");
    EXPECT_FALSE (rowFor (fresh, kVelocity)->isEnabled());
    EXPECT_EQ (fresh.getRow (QMXPreferencesComp::midiSection, 5), rowFor (fresh, kVelocity));
}

// The user's edits: an on/off click stores exactly 1 or 0 and tells the
// id's listeners; a choice stores its index (Click Output "Master" 0, "Out
// 16" 16); the slider's 100 stores 100 / 127 without telling anyone; the
// velocity switch enables and disables the velocity row.
TEST_F (Preferences, EditsStoreTheirValues)
{
    store (2413, 0.3f);
    store (kFixedVelocity, 0.0f);
    report (kFixedVelocity, 0.0f);
    PreferenceNotices notices (*editor);
    auto* quantize = dynamic_cast<QMXBooleanPropertyComponent*> (row (2413));
    ASSERT_NE (quantize, nullptr);
    ASSERT_TRUE (quantize->getState());
    ASSERT_TRUE (click (*quantize->getButton()));
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (editor->getParameter (2413), 0.0f);
    EXPECT_EQ (shownText (quantize), "No");
    ASSERT_TRUE (click (*quantize->getButton()));
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (editor->getParameter (2413), 1.0f);
    EXPECT_EQ (shownText (quantize), "Yes");
    EXPECT_EQ (notices.heard, (std::vector<std::pair<int, float>> { { 2413, 0.0f }, { 2413, 1.0f } }));

    auto* output = dynamic_cast<QMXChoicePropertyComponent*> (row (2434));
    ASSERT_NE (output, nullptr);
    for (const auto& [id, text] : { std::pair { 17, "Out 16" }, std::pair { 1, "Master" }, std::pair { 5, "Out 4" } })
    {
        output->getComboBox()->setSelectedId (id, juce::sendNotificationSync);
        EXPECT_EQ (editor->getParameter (2434), (float) (id - 1)) << text;
        EXPECT_EQ (output->getComboBox()->getText(), text);
    }

    auto* velocity = dynamic_cast<QMXSliderPropertyComponent*> (row (kVelocity));
    ASSERT_NE (velocity, nullptr);
    EXPECT_FALSE (velocity->isEnabled());
    ASSERT_TRUE (flushMessageLoop());
    notices.heard.clear();
    velocity->getSlider().setValue (100.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (editor->getParameter (kVelocity), 100.0f / 127.0f);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (notices.heard.empty()) << "the slider writes without telling";

    auto* fixed = dynamic_cast<QMXBooleanPropertyComponent*> (row (kFixedVelocity));
    ASSERT_TRUE (click (*fixed->getButton()));
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (editor->getParameter (kFixedVelocity), 1.0f);
    EXPECT_TRUE (velocity->isEnabled());
    ASSERT_TRUE (click (*fixed->getButton()));
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_FALSE (velocity->isEnabled());
}

// A change from elsewhere is shown by the row of its id only.
TEST_F (Preferences, RowsFollowChangesFromElsewhere)
{
    report (2446, 1.0f);
    report (2456, 1.0f);
    report (kVelocity, 0.5f);
    report (2410, 0.0f);
    EXPECT_EQ (shownText (row (2446)), "Yes");
    EXPECT_EQ (shownText (row (2456)), "Triplet");
    EXPECT_EQ (shownText (row (kVelocity)), "64");
    EXPECT_EQ (shownText (row (2410)), "No");
    report (2446, 0.0f);
    EXPECT_EQ (shownText (row (2446)), "No");
    EXPECT_EQ (shownText (row (2456)), "Triplet") << "another row's id changes nothing here";
    EXPECT_FLOAT_EQ (editor->getParameter (kVelocity), 0.5f) << "followed, not written back";
}

// Host kinds 3 and 4 give the MIDI-send rows plain "Yes" and "No"; host
// kind 2 names the virtual port of 3255 and whether it is there.
TEST_F (Preferences, TheVirtualPortsHostKindNamesThePortOnTheMidiSendRows)
{
    const juce::String present = "\"IAC Driver Tavik2 Midi OUT\" to record the Midi";
    const juce::String missing = "#### WOULD USE \"IAC Driver Tavik2 Midi OUT\" BUT THE PORT DOESN'T EXIST ####";
    const struct
    {
        float hostKind;
        bool portThere;
        juce::String on, off;
    } cases[] = {
        { 3.0f, true, "Yes", "No" },
        { 4.0f, true, "Yes", "No" },
        { 2.0f, true, "Yes: Uses " + present, "No: Uses " + present },
        { 2.0f, false, "Yes: " + missing, "No: " + missing },
    };
    store (kPortNumber, 2.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.on);
        store (kHostKind, c.hostKind);
        juce::StringArray asked;
        QMXPreferencesComp comp (editor.get(), [&] (const juce::String& name) {
            asked.add (name);
            return c.portThere;
        });
        EXPECT_EQ (asked, c.hostKind == 2.0f ? juce::StringArray ("IAC Driver Tavik2 Midi OUT") : juce::StringArray());
        for (const int id : { 2409, 2418 })
        {
            auto* b = dynamic_cast<QMXBooleanPropertyComponent*> (rowFor (comp, id));
            ASSERT_NE (b, nullptr);
            for (const bool state : { true, false })
            {
                report (id, state ? 1.0f : 0.0f);
                EXPECT_EQ (b->getButton()->getButtonText(), state ? c.on : c.off) << id;
            }
        }
        EXPECT_EQ (rowFor (comp, 2409)->getName(), "Send Midi from Sequencer");
        EXPECT_EQ (rowFor (comp, 2418)->getName(), "Send Midi from Pads");
    }
}

// The library row shows the library folder. Its button asks for a folder,
// then "Move Library?"; only a confirmed folder that is there becomes the
// library: stored for the next instance and scanned at once. A dismissed
// chooser, a cancelled question or a missing folder change nothing.
TEST_F (Preferences, TheLibraryRowMovesTheLibraryToAConfirmedFolderThatIsThere)
{
    ::unsetenv ("QMX_LIBRARY_DIR");
    KorvaneFindFolder::getInstance()->setLibraryPath (temp.root().getChildFile ("library").getFullPathName());
    auto* path = dynamic_cast<QMXLibraryPathPropertyComponent*> (prefs().getRow (QMXPreferencesComp::fileSection, 1));
    ASSERT_NE (path, nullptr);
    path->refresh();
    const auto original = KorvaneFindFolder::getInstance()->getLibraryFolder();
    EXPECT_EQ (path->getPathButton().getButtonText(), original.getFullPathName());
    EXPECT_EQ (path->getPathButton().getName(), "lib_path");

    const auto moved = temp.root().getChildFile ("moved library");
    ASSERT_TRUE (moved.createDirectory());
    ASSERT_TRUE (moved.getChildFile ("Projects").createDirectory());
    KORVANE_TAVIK_LOWBREL::testing::ScriptedDialogs dialogs;
    const auto press = [&] {
        path->getPathButton().triggerClick();
        return flushMessageLoop();
    };

    // Dismissed, then cancelled, then a missing folder: nothing changes.
    dialogs.chooserAnswers = { juce::File(), moved, temp.root().getChildFile ("not there") };
    dialogs.alertAnswers = { 0, 1, 1 };
    ASSERT_TRUE (press());
    ASSERT_TRUE (press());
    ASSERT_TRUE (press());
    EXPECT_EQ (dialogs.chooserTitles, juce::StringArray ({ "Please choose the new folder for library",
                                                    "Please choose the new folder for library",
                                                    "Please choose the new folder for library" }));
    ASSERT_EQ (dialogs.alerts.size(), 3u);
    EXPECT_EQ (dialogs.alerts[0].title, "Move Library?");
    EXPECT_EQ (dialogs.alerts[0].message, "Do you want to set this directory as your new library folder?");
    EXPECT_EQ (dialogs.alerts[0].buttons, juce::StringArray ({ "Ok", "Cancel" }));
    EXPECT_EQ (dialogs.alerts[1].title, "Move Library?");
    EXPECT_TRUE (dialogs.alerts[2].message.contains ("not there")) << "the missing folder is named";
    EXPECT_EQ (KorvaneFindFolder::getInstance()->getLibraryFolder(), original);
    EXPECT_EQ (path->getPathButton().getButtonText(), original.getFullPathName());

    // Confirmed: the library moves and the row shows it.
    dialogs.alerts.clear();
    dialogs.chooserAnswers = { moved };
    dialogs.alertAnswers = { 1 };
    ASSERT_TRUE (press());
    EXPECT_EQ (dialogs.alerts.size(), 1u) << "no error after the question";
    EXPECT_EQ (KorvaneFindFolder::getInstance()->getLibraryFolder(), moved);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return path->getPathButton().getButtonText() == moved.getFullPathName(); }));
    PrefsRegistry stored (temp.settings().getChildFile ("library_path.prefs"));
    EXPECT_EQ (stored.getValue (KorvaneFindFolder::getLibraryPathRegistryKey(), {}), moved.getFullPathName());
    ::setenv ("QMX_LIBRARY_DIR", temp.root().getChildFile ("library").getFullPathName().toRawUTF8(), 1);
}

//==============================================================================
namespace
{
/** Instances opened one after another over one settings folder. */
class PreferencesAcrossInstances : public ::testing::Test
{
protected:
    void open()
    {
        processor.reset (createQMXAudioProcessor (true));
        ASSERT_NE (processor, nullptr);
        editor.reset (dynamic_cast<QMXEditorComponent*> (processor->createEditor()));
        ASSERT_NE (editor, nullptr);
        ASSERT_TRUE (flushMessageLoop());
    }
    void close()
    {
        editor.reset();
        processor.reset();
    }
    void TearDown() override { close(); }

    QMXPreferencesComp& prefs() const
    {
        return dynamic_cast<QMXPreferencesPanel&> (
                   editor->getContent().getSeqPanel().getPageComponent (QMXSeqPanel::preferencesPage))
            .getPreferences();
    }
    juce::File prefsFile() const { return temp.settings().getChildFile ("plugin.prefs"); }
    void writePrefs (const juce::String& text) const
    {
        ASSERT_TRUE (temp.settings().createDirectory());
        ASSERT_TRUE (prefsFile().replaceWithText (text));
    }
    static juce::String entry (int key, const juce::String& value)
    {
        return "<VALUE name=\"" + juce::String (key) + "\" val=\"" + value + "\"/>";
    }
    bool clickOnOff (int id) const
    {
        auto* b = dynamic_cast<QMXBooleanPropertyComponent*> (rowFor (prefs(), id));
        if (b == nullptr)
            return false;
        b->getButton()->triggerClick();
        return flushMessageLoop();
    }

    TempSettings temp;
    std::unique_ptr<QMXAudioProcessor> processor;
    std::unique_ptr<QMXEditorComponent> editor;
};
} // namespace

// A change on the page is there for the next instance; the file's other
// values stay, and a value that is no number reads as the default.
TEST_F (PreferencesAcrossInstances, AChangeOnThePageIsReadByTheNextInstance)
{
    writePrefs ("<?xml version=\"1.0\"?>\n<PROPERTIES>" + entry (2, "0") + entry (3, "junk") + entry (5, "0")
                + entry (26, "5") + "</PROPERTIES>");
    open();
    EXPECT_EQ (processor->getParameter (2410), 0.0f) << "read from the file";
    EXPECT_EQ (processor->getParameter (2411), 2.0f) << "junk reads as the default";
    EXPECT_EQ (shownText (rowFor (prefs(), 2434)), "Out 5");
    ASSERT_TRUE (clickOnOff (2413));
    EXPECT_EQ (processor->getParameter (2413), 1.0f);
    close();

    open();
    EXPECT_EQ (processor->getParameter (2413), 1.0f) << "the page's change";
    EXPECT_EQ (processor->getParameter (2410), 0.0f) << "kept";
    EXPECT_EQ (processor->getParameter (2434), 5.0f) << "kept";
    EXPECT_EQ (shownText (rowFor (prefs(), 2413)), "Yes");
}

// A file that is no preferences file gives the defaults and no crash; a
// change on the page then writes a good file with it.
TEST_F (PreferencesAcrossInstances, ADamagedFileGivesTheDefaultsAndIsReplacedByTheNextChange)
{
    writePrefs ("\x01\x02 not a preferences file <PROP");
    open();
    EXPECT_EQ (processor->getParameter (2410), 1.0f) << "the default";
    EXPECT_EQ (shownText (rowFor (prefs(), 2410)), "Yes");
    ASSERT_TRUE (clickOnOff (2408));
    close();
    EXPECT_TRUE (juce::parseXML (prefsFile()) != nullptr);

    open();
    EXPECT_EQ (processor->getParameter (2408), 1.0f);
    EXPECT_EQ (processor->getParameter (2410), 1.0f);
}

// A preferences file that cannot be written (a folder stands in its
// place) loses the change without a crash and is left as it was.
TEST_F (PreferencesAcrossInstances, AnUnwritableFileNeitherCrashesNorIsReplaced)
{
    ASSERT_TRUE (prefsFile().createDirectory());
    ASSERT_TRUE (prefsFile().getChildFile ("keep").replaceWithText ("x"));
    open();
    ASSERT_TRUE (clickOnOff (2408));
    EXPECT_EQ (processor->getParameter (2408), 1.0f) << "holds for this instance";
    close();
    EXPECT_TRUE (prefsFile().isDirectory());
    EXPECT_TRUE (prefsFile().getChildFile ("keep").existsAsFile());
    open();
    EXPECT_EQ (processor->getParameter (2408), 0.0f) << "the default again";
}
