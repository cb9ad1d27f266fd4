// Rows of draggable buttons: what a drag carries, which drops a button
// takes, the message a drop posts and the pattern-recall MIDI learn.

#include "gui/support/MessageLoop.h"
#include "gui/support/TestGuiEditor.h"
#include "gui/toolkit/QMXDraggableImageButton.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using test_support::TestGuiEditor;

namespace
{
// Copies the mNumInts ints out of each message while it is being delivered, so a test can compare
// whole payloads later without holding on to the message. The int passed beside the message is not
// recorded.
struct MessageRecorder : KWGuiMessageListener
{
    std::vector<std::vector<int>> messages;
    void handleGuiMessage (int, KWGuiMessage* message) override
    {
        messages.emplace_back (message->mInts, message->mInts + message->mNumInts);
    }
};

// An opaque grey picture. Its 20 by 20 size and its colour are what the drag image test expects to
// find again.
juce::Image square()
{
    juce::Image image (juce::Image::ARGB, 20, 20, true);
    image.clear (image.getBounds(), juce::Colours::grey);
    return image;
}

// Builds a mouse event at (15, 5) whose press was at (2, 2), so a drag event lies 13 pixels right
// of and 3 below its press. The last argument tells JUCE whether the mouse has moved since the
// press.
juce::MouseEvent mouse (juce::Component& target, juce::ModifierKeys mods, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 15.0f, 5.0f }, mods, 1.0f, 0.0f,
                             0.0f, 0.0f, 0.0f, &target, &target, now, { 2.0f, 2.0f }, now, 1, dragged);
}

const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
const auto ctrlLeft = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);

/** Sixteen pattern buttons and four bank buttons in their own rows. */
struct Rows
{
    TestGuiEditor gui;
    // The buttons are given the address of this picture, so it stands before them in the struct
    // and is destroyed after them.
    juce::Image picture = square();
    // Two separate parents, since a button takes drops from its own row only. Both are plain
    // components and not drag containers, so no real drag starts here and the tests call the drop
    // methods themselves.
    juce::Component patternRow, bankRow;
    std::vector<std::unique_ptr<QMXPatternRecallDraggableImageButton>> patterns, banks;
    MessageRecorder recorder;

    Rows()
    {
        const KWSwitchButton::Images images { &picture, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };
        for (int i = 0; i < 16; ++i)
        {
            // The 1 is the drag kind and i the button's index. Both come back in the posted
            // message: pattern 3 dropped on pattern 7 gives 1, 3, 7 after the operation.
            patterns.push_back (std::make_unique<QMXPatternRecallDraggableImageButton> (&gui, 1, i, "Pattern", images));
            patternRow.addAndMakeVisible (*patterns.back());
        }
        for (int i = 0; i < 4; ++i)
        {
            banks.push_back (std::make_unique<QMXPatternRecallDraggableImageButton> (&gui, 2, i, "Bank", images));
            bankRow.addAndMakeVisible (*banks.back());
        }
        // Drops are posted under message id 17. The listener is a raw pointer to a member, so the
        // destructor takes it off before the members go.
        gui.addGuiMessageListener (17, &recorder);
    }
    ~Rows() { gui.removeGuiMessageListener (17, &recorder); }

    static juce::DragAndDropTarget::SourceDetails from (QMXDraggableImageButton& source)
    {
        // The description is the drag kind as decimal text, "1" for a pattern and "2" for a bank.
        // The source component travels with it, which lets the target ask it for more.
        return { juce::String (source.getDragKind()), &source, { 2, 2 } };
    }
};
} // namespace

// The posted ints are operation, kind, source index and target index, with 2 for a copy and 3 for
// a swap. The drop details hold no modifier keys, so the operation has to come from the source
// button, as its last drag event left it.
TEST (DraggableButtons, DropOfPatternThreeOnSevenPostsCopyOrSwapAsCtrlSaysAtTheLastDragEvent)
{
    Rows rows;
    auto& source = *rows.patterns[3];
    auto& target = *rows.patterns[7];

    source.mouseDown (mouse (source, left, false));
    // A press alone chooses no operation. It stays 0 until the first drag event.
    EXPECT_EQ (source.getDragOperation(), 0);
    source.mouseDrag (mouse (source, left, true));
    EXPECT_TRUE (source.isDragStarted());
    EXPECT_EQ (source.getDragOperation(), 2);
    target.itemDropped (Rows::from (source));

    // Ctrl pressed during the drag makes a swap, released again a copy.
    source.mouseDrag (mouse (source, ctrlLeft, true));
    EXPECT_EQ (source.getDragOperation(), 3);
    target.itemDropped (Rows::from (source));
    source.mouseDrag (mouse (source, left, true));
    target.itemDropped (Rows::from (source));

    EXPECT_TRUE (rows.recorder.messages.empty());   // posted, not delivered at once
    ASSERT_TRUE (test_support::flushMessageLoop());
    ASSERT_EQ (rows.recorder.messages.size(), 3u);
    EXPECT_EQ (rows.recorder.messages[0], (std::vector<int> { 2, 1, 3, 7 }));
    EXPECT_EQ (rows.recorder.messages[1], (std::vector<int> { 3, 1, 3, 7 }));
    EXPECT_EQ (rows.recorder.messages[2], (std::vector<int> { 2, 1, 3, 7 }));
    // The drop leaves the processor's record of writes empty: what it asks for travels in the
    // message alone.
    EXPECT_TRUE (rows.gui.processor.writes.empty());
}

TEST (DraggableButtons, RefusesItselfOtherRowsAndOtherKinds)
{
    Rows rows;
    auto& pattern = *rows.patterns[3];
    // The accepted case comes first, so the refusals below cannot pass merely because the button
    // refuses everything.
    EXPECT_TRUE (rows.patterns[7]->isInterestedInDragSource (Rows::from (pattern)));
    EXPECT_FALSE (pattern.isInterestedInDragSource (Rows::from (pattern)));
    // A bank button differs from the pattern in both kind and parent. The two cases after this one
    // change a single thing at a time.
    EXPECT_FALSE (rows.banks[1]->isInterestedInDragSource (Rows::from (pattern)));

    // The same kind in another row (another parent) is refused too.
    juce::Component otherStrip;
    juce::Image picture = square();
    // Kind 1 like the patterns, so the other parent is the one thing that can make pattern 7
    // refuse it.
    QMXDraggableImageButton stranger (&rows.gui, -1, 1, 9, "x", KWSwitchButton::Images { &picture });
    otherStrip.addAndMakeVisible (stranger);
    EXPECT_FALSE (rows.patterns[7]->isInterestedInDragSource (Rows::from (stranger)));
    // A description that names another kind is refused whatever the source.
    EXPECT_FALSE (rows.patterns[7]->isInterestedInDragSource ({ "2", &pattern, { 0, 0 } }));
}

// A row that stands for a group (a strip's effect buttons) drags like any
// other, and its drop names the group in a fifth int.
TEST (DraggableButtons, ARowWithAGroupNamesItInTheDrop)
{
    struct Grouped : QMXDraggableImageButton
    {
        using QMXDraggableImageButton::QMXDraggableImageButton;
        // Overriding this is what adds the fifth int. The pattern buttons above post four.
        int getDropGroup() const override { return 7; }
    };
    TestGuiEditor gui;
    MessageRecorder recorder;
    gui.addGuiMessageListener (17, &recorder);
    juce::Image picture = square();
    juce::Component strip;
    const KWSwitchButton::Images images { &picture };
    Grouped first (&gui, -1, 5, 0, "FX 1", images), second (&gui, -1, 5, 1, "FX 2", images);
    strip.addAndMakeVisible (first);
    strip.addAndMakeVisible (second);
    first.mouseDown (mouse (first, left, false));
    first.mouseDrag (mouse (first, ctrlLeft, true));
    EXPECT_TRUE (first.isDragStarted());
    ASSERT_TRUE (second.isInterestedInDragSource (Rows::from (first)));
    second.itemDropped (Rows::from (first));
    ASSERT_TRUE (test_support::flushMessageLoop());
    gui.removeGuiMessageListener (17, &recorder);
    ASSERT_EQ (recorder.messages.size(), 1u);
    // Operation 3 because Ctrl was down in the drag event, then kind 5, source 0, target 1 and
    // group 7.
    EXPECT_EQ (recorder.messages[0], (std::vector<int> { 3, 5, 0, 1, 7 }));
}

// Hovering lights the target through its toggle state and leaving clears it. A drop lights it as
// well, but there the light goes out by itself after a while, which needs the message loop to run.
TEST (DraggableButtons, TargetLightsWhileHoveredAndFlashesAfterADrop)
{
    Rows rows;
    auto& source = *rows.patterns[0];
    auto& target = *rows.patterns[1];
    target.itemDragEnter (Rows::from (source));
    EXPECT_TRUE (target.getToggleState());
    target.itemDragExit (Rows::from (source));
    EXPECT_FALSE (target.getToggleState());

    // Taken before the drop, so the measured time cannot come out shorter than the flash itself.
    // The 3000 ms further down is just the limit for waiting.
    const auto start = juce::Time::getMillisecondCounter();
    target.itemDropped (Rows::from (source));
    EXPECT_TRUE (target.getToggleState());
    ASSERT_TRUE (test_support::runMessageLoopUntil ([&] { return ! target.getToggleState(); }, 3000));
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 450u);
    // Off whatever it was: a lit target goes dark after its flash too.
    target.setState (true);
    target.itemDropped (Rows::from (source));
    ASSERT_TRUE (test_support::runMessageLoopUntil ([&] { return ! target.getToggleState(); }, 3000));
}

// The expected ids follow from the index: 2479 plus the index for banks (bank 2 gives 2481) and
// 2483 plus the index for patterns (pattern 15 gives 2498). Four banks fill 2479 to 2482, so
// changing one base or the number of banks can make the two ranges collide.
TEST (DraggableButtons, CtrlPressOnRecallButtonsLearnsTheirNote)
{
    Rows rows;
    struct Case { QMXPatternRecallDraggableImageButton* button; int id; };
    for (const auto& c : { Case { rows.banks[2].get(), 2481 }, Case { rows.banks[0].get(), 2479 },
                           Case { rows.patterns[0].get(), 2483 }, Case { rows.patterns[15].get(), 2498 } })
    {
        rows.gui.bubbleCalls.clear();
        c.button->mouseDown (mouse (*c.button, ctrlLeft, false));
        ASSERT_EQ (rows.gui.bubbleCalls.size(), 1u);
        EXPECT_EQ (rows.gui.bubbleCalls[0], "showMidiLearnBubbleAlt " + std::to_string (c.id));
        // The press with Ctrl is used up by the learning and does not switch the button.
        EXPECT_FALSE (c.button->getToggleState());
    }
}

TEST (DraggableButtons, DragImageIsTheButtonAsItLooksNow)
{
    Rows rows;
    auto& button = *rows.patterns[5];
    const auto image = createDragImage (button);
    EXPECT_EQ (image.getWidth(), 20);
    EXPECT_EQ (image.getHeight(), 20);
    EXPECT_EQ (image.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colours::grey);
    // Without a drag container among its parents the drag counts as started
    // and nothing is dragged.
    button.mouseDown (mouse (button, left, false));
    button.mouseDrag (mouse (button, left, true));
    EXPECT_TRUE (button.isDragStarted());
    // A new press clears the started flag of the drag before it, so the next drag can start
    // afresh.
    button.mouseDown (mouse (button, left, false));
    EXPECT_FALSE (button.isDragStarted());
}

TEST (DraggableButtons, DragShadowKeepsItsAlphaOnlyWhereWindowsAreSeeThrough)
{
    // A round button on a green panel: its corners are transparent.
    juce::Image round (juce::Image::ARGB, 20, 20, true);
    {
        // The inner block ends the Graphics before the picture is handed to a button.
        juce::Graphics g (round);
        g.setColour (juce::Colours::red);
        g.fillEllipse (0.0f, 0.0f, 20.0f, 20.0f);
    }
    struct Panel : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::green); }
    } panel;
    panel.setSize (60, 40);
    TestGuiEditor gui;
    const KWSwitchButton::Images images { &round, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };
    QMXPatternRecallDraggableImageButton button (&gui, 1, 0, "Pattern", images);
    // Away from the panel's origin, so the shadow must take the part of the panel that lies behind
    // the button.
    button.setTopLeftPosition (30, 10);
    panel.addAndMakeVisible (button);

    const auto seeThrough = createDragShadow (button, true);
    EXPECT_EQ (seeThrough.getPixelAt (0, 0).getAlpha(), 0);
    // The shadow is drawn at 0.6, and 0.6 * 255 = 153.
    EXPECT_NEAR (seeThrough.getPixelAt (10, 10).getAlpha(), 153, 2);

    // Without a compositor every pixel is opaque: the panel shows in the
    // corners (never the white the framework paints under an opaque drag)
    // and the button lies over it at 0.6.
    const auto opaque = createDragShadow (button, false);
    EXPECT_EQ (opaque.getPixelAt (0, 0), juce::Colours::green);
    const auto centre = opaque.getPixelAt (10, 10);
    EXPECT_EQ (centre.getAlpha(), 255);
    // Red (255, 0, 0) at 0.6 over JUCE's green (0, 128, 0) gives red 0.6 * 255 = 153 and green 0.4
    // * 128 = about 51. The two limits lie below these, so a missing button or a missing panel
    // fails.
    EXPECT_GT (centre.getRed(), 140);
    EXPECT_GT (centre.getGreen(), 30);
}
