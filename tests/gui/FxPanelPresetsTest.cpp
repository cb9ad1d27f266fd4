// An effect panel's presets against a real processor, editor and hub:
// matching, applying (the controls write their parameters), save as with
// its three messages, delete, the kit attributes, and presets shared by the
// panels of one kind, of two instances and of another process.

#include "gui/support/FxPanelRig.h"
#include "support/TempSettings.h"


using namespace fx_panel_test;
using test_support::flushMessageLoop;

namespace
{
class FxPanelPresetMenu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The instance made the folder object under this test's settings.
        ASSERT_EQ (presetFile (kDelay).getParentDirectory(), temp.settings().getChildFile ("Fx"));
    }
    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        panels.clear();
        flushMessageLoop();
        EXPECT_EQ (QMXFxPresetStore::get().totalPresetCount(), 0) << "the last panel took its presets";
    }

    TestPanel& make (int slot, int effect, int kind = kDelay, Instance* in = nullptr)
    {
        auto* gui = (in != nullptr ? in : &instance)->gui;
        panels.push_back (std::make_unique<TestPanel> (gui, &owner, kind));
        panels.back()->bindToSlot (slot, effect, &kit);
        return *panels.back();
    }
    void holdValues (int slot, int effect, float knobs, bool ticked, int position)
    {
        fx_panel_test::holdValues (instance, slot, effect, knobs, ticked, position);
    }
    /** Save as through the dialog; true when it closed. */
    static bool saveAs (TestPanel& p, const juce::String& name)
    {
        click (p.getSaveButton());
        EXPECT_TRUE (p.getSaveAsPanel().isVisible());
        EXPECT_EQ (p.getSaveAsPanel().getMessageLabel().getText(), "");
        p.getSaveAsPanel().getNameField().setText (name);
        click (p.getSaveAsPanel().getOkButton());
        return ! p.getSaveAsPanel().isVisible();
    }
    static void press (TestPanel& p)
    {
        p.getPresetCombo().mouseDown (mouseAt (p.getPresetCombo(), { 5.0f, 5.0f }, test_support::leftButton, { 5.0f, 5.0f }));
        p.getPresetCombo().hidePopup();
    }
    /** As the menu's choice: the change arrives later, and the knobs write after it. */
    static void choose (TestPanel& p, const juce::String& name) { chooseByName (p, name); }

    TempSettings temp;
    Instance instance;
    // After the instance: the editor's first instance installs the framework's dialogs.
    Dialogs dialogs;
    Owner owner;
    KorvanePreset kit { nullptr, juce::File(), "QMXProject" };
    std::vector<std::unique_ptr<TestPanel>> panels;
};
} // namespace

// The menu shows the first preset that equals every control: a preset
// without the switch's value never matches. Binding applies the match again,
// which only records it in the kit.
TEST_F (FxPanelPresetMenu, TheMenuShowsTheFirstPresetThatHoldsEveryControlsValue)
{
    auto noSwitch = allControls (0.5f, 1.0f, 1.0f);
    noSwitch.pop_back();
    auto twice = allControls (0.5f, 1.0f, 1.0f);
    twice.push_back ({ 1.0f, (float) TestPanel::kToggleId, 1.0f });
    writePresetFile (kDelay, { { "", allControls (0.25f, 1.0f, 1.0f) }, { "Other", allControls (0.25f, 1.0f, 1.0f) },
                               { "NoSwitch", noSwitch }, { "Twice", twice }, { "Full", allControls (0.5f, 1.0f, 1.0f) } });
    holdValues (4, 1, 0.5f, true, 1);
    auto& p = make (4, 1);
    EXPECT_EQ (itemsOf (p.getPresetCombo()), juce::StringArray ({ "Other", "NoSwitch", "Twice", "Full" }));
    EXPECT_EQ (p.getPresetCombo().getItemId (0), 2) << "an empty name takes an id but is not listed";
    EXPECT_EQ (p.getPresetCombo().getItemId (3), 5);
    EXPECT_EQ (p.getPresetCombo().getText(), "Full");
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (instance.writes().empty()) << "showing the match moves nothing";
    EXPECT_EQ (kit.getAttribute ("Track_4_FX_1_PresetNum"), "5");
    EXPECT_EQ (kit.getAttribute ("Track_4_FX_1_PresetModified"), "False");
    EXPECT_FALSE (p.isPresetModified());

    click (p.toggle());
    EXPECT_EQ (p.getPresetCombo().getText(), QMXFxPanel::kSelectPresetText);
    EXPECT_EQ (kit.getAttribute ("Track_4_FX_1_PresetModified"), "True");
    press (p);
    EXPECT_EQ (p.getPresetCombo().getText(), QMXFxPanel::kSelectPresetText);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (p.isPresetModified());
}

// Choosing a preset moves each control, and each control writes its
// parameter as if the user had moved it; out-of-range switch values are
// kept inside the switch.
TEST_F (FxPanelPresetMenu, ApplyingAPresetMovesTheControlsAndTheyWriteTheirParameters)
{
    writePresetFile (kDelay, { { "Hard", { { 0, 0, 1.0f }, { 1, 8, 0.0f }, { 2, 9, 9.0f } } },
                               { "Soft", { { 0, 0, 0.25f }, { 0, 3, 0.75f }, { 1, 8, 0.5f }, { 2, 9, 2.9f }, { 7, 1, 0.9f },
                                           { 0, 5, -1.0f } } },
                               { "Mid", { { 2, 9, 1.9f } } },
                               { "Low", { { 2, 9, -1.0f } } } });
    holdValues (12, 0, 0.5f, false, 0);
    auto& p = make (12, 0);
    const int first = p.getFirstParameterId();
    ASSERT_TRUE (flushMessageLoop());
    ASSERT_TRUE (instance.writes().empty());

    choose (p, "Hard");
    const auto hard = instance.writes();
    EXPECT_NEAR (p.knob (0).getValue(), 1.0, 1.0e-9);
    EXPECT_EQ (p.threeWay().getPosition(), 2) << "9 is past the last position";
    EXPECT_FLOAT_EQ (lastWrite (hard, first + 0), 1.0f);
    EXPECT_FLOAT_EQ (lastWrite (hard, first + 9), 2.0f);
    EXPECT_FLOAT_EQ (lastWrite (hard, first + 8), -100.0f) << "the toggle was off already";
    EXPECT_EQ (kit.getAttribute ("Track_12_FX_0_PresetNum"), "1");
    EXPECT_EQ (kit.getAttribute ("Track_12_FX_0_PresetModified"), "False");
    EXPECT_FALSE (p.isPresetModified()) << "the controls' own writes do not mark it";

    choose (p, "Soft");
    const auto soft = instance.writes();
    EXPECT_NEAR (p.knob (0).getValue(), 0.25, 1.0e-9);
    EXPECT_NEAR (p.knob (3).getValue(), 0.75, 1.0e-9);
    EXPECT_NEAR (p.knob (5).getValue(), 0.0, 1.0e-9) << "held inside the knob's range";
    EXPECT_NEAR (p.knob (1).getValue(), 0.5, 1.0e-9) << "a value of another kind is ignored";
    EXPECT_TRUE (p.toggle().getToggleState()) << "any value but 0 ticks";
    EXPECT_EQ (p.threeWay().getPosition(), 2) << "2.9 is truncated";
    EXPECT_FLOAT_EQ (lastWrite (soft, first + 0), 0.25f);
    EXPECT_FLOAT_EQ (lastWrite (soft, first + 3), 0.75f);
    EXPECT_FLOAT_EQ (lastWrite (soft, first + 5), 0.0f);
    EXPECT_FLOAT_EQ (lastWrite (soft, first + 8), 1.0f);
    EXPECT_FLOAT_EQ (lastWrite (soft, first + 1), -100.0f) << "nothing for a control the preset does not set";
    EXPECT_FLOAT_EQ (instance.gui->getParameter (first + 3), 0.75f);
    EXPECT_EQ (kit.getAttribute ("Track_12_FX_0_PresetNum"), "2");

    choose (p, "Mid");
    EXPECT_EQ (p.threeWay().getPosition(), 1);
    EXPECT_FLOAT_EQ (lastWrite (instance.writes(), first + 9), 1.0f);
    choose (p, "Low");
    EXPECT_EQ (p.threeWay().getPosition(), 0);
    EXPECT_FLOAT_EQ (lastWrite (instance.writes(), first + 9), 0.0f);
    EXPECT_EQ (kit.getAttribute ("Track_12_FX_0_PresetNum"), "4");

    // A text that is no item applies nothing and leaves the preset modified.
    p.getPresetCombo().setText ("Nothing", juce::sendNotification);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (instance.writes().empty());
    EXPECT_TRUE (p.isPresetModified());
}

TEST_F (FxPanelPresetMenu, SaveAsChecksTheNameAndTheNewPresetIsListedLast)
{
    writePresetFile (kChorus, { { "Shared", {} } });
    writePresetFile (kDelay, { { "First", {} } });
    make (16, 0, kChorus);
    auto& p = make (3, 0);

    EXPECT_FALSE (saveAs (p, "  "));
    EXPECT_EQ (p.getSaveAsPanel().getMessageLabel().getText(), QMXFxPanel::kInvalidNameText);
    EXPECT_EQ (juce::String (QMXFxPanel::kInvalidNameText), "Enter a valid name..");
    EXPECT_FALSE (saveAs (p, "Shared")) << "a name of another kind's preset is taken";
    EXPECT_EQ (p.getSaveAsPanel().getMessageLabel().getText(), "Preset name already used..");
    EXPECT_EQ (namesInFile (kDelay), juce::StringArray ({ "First" }));

    EXPECT_TRUE (saveAs (p, " Lead"));
    EXPECT_EQ (namesInFile (kDelay), juce::StringArray ({ "First", " Lead" }));
    EXPECT_EQ (p.getPresetCombo().getText(), " Lead");
    EXPECT_EQ (p.getPresetCombo().getNumItems(), 1) << "listed at the next press";
    ASSERT_TRUE (flushMessageLoop());
    press (p);
    EXPECT_EQ (itemsOf (p.getPresetCombo()), juce::StringArray ({ "First", " Lead" }));
    EXPECT_TRUE (saveAs (p, "Lead")) << "a leading blank makes another name";
    EXPECT_EQ (p.getSaveAsPanel().getNameField().getText(), "Lead") << "the name stays for the next save";

    // Cancel closes and saves nothing.
    click (p.getSaveButton());
    click (p.getSaveAsPanel().getCancelButton());
    EXPECT_FALSE (p.getSaveAsPanel().isVisible());
    EXPECT_EQ (namesInFile (kDelay), juce::StringArray ({ "First", " Lead", "Lead" }));

    // The saved snapshot holds every control, and applies back.
    auto xml = juce::parseXML (presetFile (kDelay));
    ASSERT_NE (xml, nullptr);
    auto* lead = xml->getChildElement (1);
    ASSERT_NE (lead, nullptr);
    EXPECT_EQ (lead->getStringAttribute ("factory"), "0");
    EXPECT_EQ (lead->getNumChildElements(), TestPanel::kKnobs + 2);
    EXPECT_EQ (lead->getChildElement (TestPanel::kKnobs)->getStringAttribute ("kind"), "1");
    EXPECT_EQ (lead->getChildElement (TestPanel::kKnobs + 1)->getStringAttribute ("id"), "9");
    EXPECT_TRUE (dialogs.alerts.empty());
}

TEST_F (FxPanelPresetMenu, DeleteRewritesTheFileAndTheMenuShowsTheNextMatch)
{
    const auto same = allControls (0.5f, 0.0f, 0.0f);
    writePresetFile (kDelay, { { "A", same }, { "B", same }, { "C", allControls (0.125f, 0.0f, 0.0f) } });
    holdValues (9, 0, 0.5f, false, 0);
    auto& p = make (9, 0);
    EXPECT_EQ (p.getPresetCombo().getText(), "A");
    click (p.getDeleteButton());
    EXPECT_EQ (namesInFile (kDelay), juce::StringArray ({ "B", "C" }));
    EXPECT_EQ (itemsOf (p.getPresetCombo()), juce::StringArray ({ "B", "C" }));
    EXPECT_EQ (p.getPresetCombo().getText(), "B");
    click (p.getDeleteButton());
    EXPECT_EQ (p.getPresetCombo().getText(), QMXFxPanel::kSelectPresetText);
    const auto before = presetFile (kDelay).loadFileAsString();
    click (p.getDeleteButton());
    EXPECT_EQ (presetFile (kDelay).loadFileAsString(), before) << "no preset is called " << QMXFxPanel::kSelectPresetText;
    EXPECT_EQ (namesInFile (kDelay), juce::StringArray ({ "C" }));
}

// The effect window rebuilds its two panels one after the other, each new
// one before the old one goes: when the outgoing second panel has the kind
// of the incoming first, it must not take that panel's presets with it, or
// the next save would empty the kind's file.
TEST_F (FxPanelPresetMenu, ARebuiltWindowKeepsThePresetsOfItsNewPanels)
{
    writePresetFile (kChorus, { { "Wide", {} }, { "Deep", {} } });
    writePresetFile (kDelay, { { "Echo", {} } });
    make (5, 0, kDelay);
    make (5, 1, kChorus);
    dialogs.answer = kChorus;
    owner.onChoice = [&] (int slot, int, int kind) {
        auto rebuilt = std::vector<std::unique_ptr<TestPanel>>();
        for (int effect = 0; effect < 2; ++effect)
        {
            rebuilt.push_back (std::make_unique<TestPanel> (instance.gui, &owner, effect == 0 ? kind : kChorus));
            rebuilt.back()->bindToSlot (slot, effect, &kit);
            // The old panel of this place goes (the first one is the caller: later).
            if (effect == 1)
                panels[1].reset();
        }
        panels.push_back (std::move (rebuilt[0]));
        panels.push_back (std::move (rebuilt[1]));
    };
    click (panels[0]->getTitleArea());
    ASSERT_EQ (panels.size(), 4u);
    panels.erase (panels.begin(), panels.begin() + 2);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (QMXFxPresetStore::get().presetsOfKind (kChorus).size(), 2u);
    EXPECT_TRUE (QMXFxPresetStore::get().presetNameExists ("Wide")) << "another kind's save must still see the name";

    auto& first = *panels[0];
    press (first);
    EXPECT_EQ (itemsOf (first.getPresetCombo()), juce::StringArray ({ "Wide", "Deep" }));
    EXPECT_TRUE (saveAs (first, "Tight"));
    EXPECT_EQ (namesInFile (kChorus), juce::StringArray ({ "Wide", "Deep", "Tight" }));
    EXPECT_EQ (namesInFile (kDelay), juce::StringArray ({ "Echo" }));
}

// Two plug-in instances share one store; a second process shares the file.
TEST_F (FxPanelPresetMenu, NoInstanceOrProcessLosesAPresetAnotherSaved)
{
    writePresetFile (kDelay, { { "First", {} } });
    auto second = std::make_unique<Instance>();
    auto& mine = make (1, 0);
    auto& theirs = make (2, 1, kDelay, second.get());

    EXPECT_TRUE (saveAs (theirs, "One"));
    press (mine);
    EXPECT_EQ (itemsOf (mine.getPresetCombo()), juce::StringArray ({ "First", "One" }));

    // The second instance goes away (its host closed it).
    panels.pop_back();
    second.reset();
    EXPECT_TRUE (saveAs (mine, "Two"));
    EXPECT_EQ (namesInFile (kDelay), juce::StringArray ({ "First", "One", "Two" }));

    // Another process adds one while this one has the file loaded.
    auto text = presetFile (kDelay).loadFileAsString();
    ASSERT_TRUE (presetFile (kDelay).replaceWithText (
        text.replace ("</TavikFxPresets>", "<preset value=\"Elsewhere\" factory=\"0\"/></TavikFxPresets>")));
    EXPECT_FALSE (saveAs (mine, "Elsewhere")) << "its names are taken too";
    EXPECT_TRUE (saveAs (mine, "Three"));
    EXPECT_EQ (namesInFile (kDelay), juce::StringArray ({ "First", "One", "Two", "Elsewhere", "Three" }));
    press (mine);
    EXPECT_EQ (itemsOf (mine.getPresetCombo()), juce::StringArray ({ "First", "One", "Two", "Elsewhere", "Three" }));
}

// The file cannot be replaced (a folder took its name): the user is told,
// and the preset stays listed for this session.
TEST_F (FxPanelPresetMenu, ASaveThatCannotBeWrittenIsReported)
{
    ASSERT_TRUE (presetFile (kDelay).createDirectory());
    auto& p = make (0, 1);
    EXPECT_TRUE (saveAs (p, "Kept"));
    ASSERT_EQ (dialogs.alerts.size(), 1u);
    EXPECT_EQ (dialogs.alerts[0].title, "Error");
    EXPECT_TRUE (dialogs.alerts[0].message.contains (presetFile (kDelay).getFullPathName()));
    EXPECT_TRUE (presetFile (kDelay).isDirectory());
    press (p);
    EXPECT_EQ (itemsOf (p.getPresetCombo()), juce::StringArray ({ "Kept" }));
}
