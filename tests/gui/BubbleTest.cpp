// The value, text and MIDI-assignment bubbles: placement, value texts, and
// the MIDI settings panel against a mapping manager that records its calls.

#include "gui/support/TestGuiEditor.h"
#include "gui/toolkit/KWBubbleMidiSettings.h"
#include "gui/toolkit/KWBubbles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using test_support::TestGuiEditor;

TEST (BubblePlacement, FollowsTheSpaceAroundTheTarget)
{
    // Room is measured from the target to the edges of this area: in the second case 380 pixels
    // lie to the left and 800 - 420 = 380 to the right, and the tie goes right.
    const juce::Rectangle<int> area (0, 0, 800, 600);
    struct Case
    {
        const char* what;
        juce::Rectangle<int> target;
        // With 12 the bubble goes only left or right in these cases, however much room lies above
        // or below; with 15 it can take any of the four sides.
        int allowed;
        // 0 is below the target, 1 to its right, 2 above it and 3 to its left.
        int side;
        // The bubble touches the target and is centred on its other axis. In the first case x is
        // 600 - 130 = 470 and y is 320 - 35 = 285, since the target's middle lies at y 320.
        juce::Rectangle<int> bounds;
    };
    // Content 100 x 40: the bubble is 130 x 70, arrow 10.
    const Case cases[] = {
        { "left only when more room lies left", { 600, 300, 40, 40 }, 12, 3, { 470, 285, 130, 70 } },
        { "right on equal room", { 380, 300, 40, 40 }, 12, 1, { 420, 285, 130, 70 } },
        { "right near the left edge", { 10, 300, 40, 40 }, 12, 1, { 50, 285, 130, 70 } },
        { "wide flat target goes above", { 300, 300, 200, 20 }, 15, 2, { 335, 230, 130, 70 } },
        { "wide flat target near the top goes below", { 300, 10, 200, 20 }, 15, 0, { 335, 30, 130, 70 } },
        { "tall thin target goes to a side", { 100, 100, 10, 300 }, 15, 1, { 110, 215, 130, 70 } },
        { "square target, more room below", { 380, 100, 40, 40 }, 15, 0, { 335, 140, 130, 70 } },
    };
    for (const auto& c : cases)
    {
        const auto p = placeBubble (area, c.target, 100, 40, c.allowed);
        EXPECT_EQ (p.side, c.side) << c.what;
        EXPECT_EQ (p.bounds, c.bounds) << c.what;
    }
    const auto left = placeBubble (area, { 600, 300, 40, 40 }, 100, 40, 12);
    // The arrow's 10 pixels come off the side facing the target, so a bubble 130 wide keeps 120
    // for its content area. The tip stops 2 pixels short of the edge, at 128, halfway down the
    // height of 70.
    EXPECT_EQ (left.contentArea, juce::Rectangle<int> (0, 0, 120, 70));
    EXPECT_EQ (left.arrowTip, juce::Point<float> (128.0f, 35.0f));
    const auto below = placeBubble (area, { 300, 10, 200, 20 }, 100, 40, 15);
    // Below the target the arrow points up, so its strip is taken from the top: the area starts at
    // y 10 and the tip sits at y 2.
    EXPECT_EQ (below.contentArea, juce::Rectangle<int> (0, 10, 130, 60));
    EXPECT_EQ (below.arrowTip, juce::Point<float> (65.0f, 2.0f));
}

TEST (BubblePlacement, TheComponentPlacesItsContentInsideTheBox)
{
    juce::Component parent;
    parent.setSize (800, 600);
    KWBubbleMidiSettings bubble (nullptr, KWBubbleMidiSettings::controllerMode);
    parent.addChildComponent (bubble);
    bubble.setPosition ({ 600, 300, 40, 40 });
    EXPECT_EQ (bubble.getSide(), 3);
    // The 180 x 100 box gains 30 each way, giving 210 x 130; x is then 600 - 210 = 390 and y is
    // 320 - 65 = 255.
    EXPECT_EQ (bubble.getBounds(), juce::Rectangle<int> (390, 255, 210, 130));
    // Box 180 x 100 at the right of the 200-wide area, panel inset by 3.
    EXPECT_EQ (bubble.getPanel()->getBounds(), juce::Rectangle<int> (23, 18, 174, 94));
}

TEST (BubbleValueText, FormatCodes)
{
    struct Case { float value; int format; const char* text; };
    const Case cases[] = {
        { -6.7f, 0, "-6 db" },      { 0.25f, 1, "0.25" },         { 1.0f / 3.0f, 4, "0.333333343" },
        { 120.9f, 2, "120 bpm" },   { 0.0f, 3, "Stopped" },      { 1.0f, 3, "Tempo" },
        { 2.7f, 3, "Tempo * 2" },   { -4.0f, 3, "Tempo / 4" },    { 250.5f, 5, "250 ms" },
        { -2.5f, 6, "-2 semitone" }, { 0.0f, 6, "+0 semitone" }, { 3.0f, 6, "+3 semitone" },
        { 55.5f, 11, "55%" },       { 90.0f, 12, "90 deg" },      { 5.0f, 7, "  " },
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatBubbleValue (c.value, c.format), juce::String (c.text)) << c.value << " " << c.format;
}

TEST (ValueBubble, FollowsOnlyItsParameterAndLetsGoWhenRebound)
{
    TestGuiEditor gui;
    gui.processor.names[500] = "Cutoff";
    gui.processor.valueTexts[500] = "1.00";
    KWBubbleParamComponent bubble (&gui);
    bubble.setParameterId (500);
    EXPECT_EQ (bubble.getText(), "Cutoff \n1.00");
    gui.processor.valueTexts[500] = "2.00";
    // The stored text is already 2.00, so an unchanged bubble proves that the notice for 501 was
    // ignored, not that there was nothing new to read.
    gui.notifyParameterChanged (501, 0.3f, true);
    EXPECT_EQ (bubble.getText(), "Cutoff \n1.00");
    // The notice only prompts a fresh read: the 0.3 it carries does not appear, the processor's
    // text does.
    gui.notifyParameterChanged (500, 0.3f, true);
    EXPECT_EQ (bubble.getText(), "Cutoff \n2.00");
    // showValue is for parameters the interface does not take.
    bubble.showValue (3.0f, 5);
    EXPECT_EQ (bubble.getText(), "Cutoff \n2.00");
    // Unbinding with -1 leaves the last text standing, and later notices for 500 no longer change
    // it.
    bubble.setParameterId (-1);
    gui.processor.valueTexts[500] = "3.00";
    gui.notifyParameterChanged (500, 0.4f, true);
    EXPECT_EQ (bubble.getText(), "Cutoff \n2.00");
    bubble.showValue (3.0f, 5);
    EXPECT_EQ (bubble.getText(), "");
}

TEST (TextBubble, KeepsItsSizeUntilPlacedAgain)
{
    juce::Component parent;
    parent.setSize (800, 600);
    juce::Component target;
    target.setBounds (300, 300, 40, 40);
    parent.addAndMakeVisible (target);
    KWBubbleStringComponent bubble;
    parent.addChildComponent (bubble);
    bubble.setText ("short");
    bubble.setPosition (&target);
    const auto placed = bubble.getBounds();
    // A new text alone leaves the bounds as they are; the next setPosition fits them to it.
    bubble.setText ("a much longer text that needs far more room than before");
    EXPECT_EQ (bubble.getBounds(), placed);
    bubble.setPosition (&target);
    EXPECT_GT (bubble.getWidth(), placed.getWidth());
}

namespace
{
/** The mapping manager with its learn calls recorded. */
struct RecordingMidiManager : KorvaneMidiManager
{
    std::vector<std::string> calls;
    void setControllerLearnTarget (int id) override
    {
        calls.push_back ("cc learn " + std::to_string (id));
        // Passing the call on keeps the manager's own learn state in step with the log.
        KorvaneMidiManager::setControllerLearnTarget (id);
    }
    void clearControllerLearnTarget() override
    {
        calls.push_back ("cc clear");
        KorvaneMidiManager::clearControllerLearnTarget();
    }
    void setNoteLearnTarget (int id) override
    {
        calls.push_back ("note learn " + std::to_string (id));
        KorvaneMidiManager::setNoteLearnTarget (id);
    }
    void clearNoteLearnTarget() override
    {
        calls.push_back ("note clear");
        KorvaneMidiManager::clearNoteLearnTarget();
    }
};

struct MidiRig
{
    // Declared before the editor, which is given a pointer to it, so that it is destroyed after
    // the editor.
    RecordingMidiManager manager;
    TestGuiEditor gui;
    MidiRig()
    {
        gui.midiManager = &manager;
        gui.processor.names[600] = "Volume";
    }
};
} // namespace

TEST (MidiSettingsBubble, ShowsTheAssignmentOrNone)
{
    MidiRig rig;
    rig.manager.mapController (7, 600);
    KWBubbleMidiSettings bubble (&rig.gui, KWBubbleMidiSettings::controllerMode);
    auto* panel = bubble.getPanel();
    EXPECT_EQ (panel->getAssignmentCaption()->getText(), "Midi CC : ");
    bubble.setParameterId (600);
    EXPECT_EQ (panel->getNameLabel()->getText(), "Volume");
    EXPECT_EQ (panel->getValueSelect()->getText(), "7");
    rig.manager.unmapParameter (600);
    // The id is set again after the unmapping, so that the panel is filled from the mapping as it
    // now stands.
    bubble.setParameterId (600);
    EXPECT_EQ (panel->getValueSelect()->getText(), "none");
    KWBubbleMidiSettings notes (&rig.gui, KWBubbleMidiSettings::noteMode);
    EXPECT_EQ (notes.getPanel()->getAssignmentCaption()->getText(), "Midi Note : ");
}

TEST (MidiSettingsBubble, LearnTogglesTheTargetAndItsText)
{
    MidiRig rig;
    KWBubbleMidiSettings bubble (&rig.gui, KWBubbleMidiSettings::controllerMode);
    bubble.setParameterId (600);
    auto* learn = bubble.getPanel()->getLearnButton();
    EXPECT_EQ (learn->getButtonText(), "Learn");
    learn->triggerClick();
    // triggerClick only posts the click, so the message loop has to run before its effect can be
    // checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (learn->getButtonText(), "Learning ...");
    learn->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (learn->getButtonText(), "Learn");
    EXPECT_EQ (rig.manager.calls, (std::vector<std::string> { "cc learn 600", "cc clear" }));
}

TEST (MidiSettingsBubble, EscapeClosesItOnlyWhileShown)
{
    MidiRig rig;
    KWBubbleMidiSettings bubble (&rig.gui, KWBubbleMidiSettings::noteMode);
    bubble.setParameterId (600);
    auto* close = bubble.getPanel()->getCloseButton();
    const juce::KeyPress escape (juce::KeyPress::escapeKey);
    EXPECT_FALSE (close->isRegisteredForShortcut (escape));
    bubble.setVisible (true);
    EXPECT_TRUE (close->isRegisteredForShortcut (escape));
    // A learn is started first so that closing has one to end: the close click must also clear the
    // note target.
    bubble.getPanel()->getLearnButton()->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    close->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (bubble.getPanel()->getLearnButton()->getButtonText(), "Learn");
    EXPECT_EQ (rig.manager.calls, (std::vector<std::string> { "note learn 600", "note clear" }));
    EXPECT_EQ (rig.gui.bubbleCalls.back(), "hideMidiLearnBubbleAlt");
    // The close click asks the editor to hide the bubble, and the test editor records that
    // request, so the test hides the bubble itself.
    bubble.setVisible (false);
    EXPECT_FALSE (close->isRegisteredForShortcut (escape));
}

TEST (MidiSettingsBubble, LearnedNumbersReachOnlyThePanelOfTheirKindAndParameter)
{
    MidiRig rig;
    KWBubbleMidiSettings cc (&rig.gui, KWBubbleMidiSettings::controllerMode);
    KWBubbleMidiSettings note (&rig.gui, KWBubbleMidiSettings::noteMode);
    cc.setParameterId (600);
    note.setParameterId (2463);
    for (auto* bubble : { &cc, &note })
    {
        bubble->getPanel()->getLearnButton()->triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
    // A controller learned for another parameter ends the controller learn,
    // but shows no CC number on either panel and leaves the note learn running.
    cc.getPanel()->controllerLearned (601, 12);
    note.getPanel()->controllerLearned (601, 12);
    EXPECT_EQ (cc.getPanel()->getValueSelect()->getText(), "none");
    EXPECT_EQ (cc.getPanel()->getLearnButton()->getButtonText(), "Learn");
    EXPECT_EQ (note.getPanel()->getValueSelect()->getText(), "none");
    EXPECT_EQ (note.getPanel()->getLearnButton()->getButtonText(), "Learning ...");
    note.getPanel()->noteLearned (2463, 36);
    EXPECT_EQ (note.getPanel()->getValueSelect()->getText(), "36");
    EXPECT_EQ (note.getPanel()->getLearnButton()->getButtonText(), "Learn");
    // The controller learn has already ended, yet a number for the panel's own parameter is still
    // shown; -1 then stands for no assignment.
    cc.getPanel()->controllerLearned (600, 21);
    EXPECT_EQ (cc.getPanel()->getValueSelect()->getText(), "21");
    cc.getPanel()->controllerLearned (600, -1);
    EXPECT_EQ (cc.getPanel()->getValueSelect()->getText(), "none");
}
