// In-place label editing, the host-dependent text editor and the LCD
// text button's looks.

#include "gui/support/MessageLoop.h"
#include "gui/toolkit/QMXLabel.h"
#include "gui/toolkit/QMXLookAndFeel.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
// Keeps the label's text as it stands when the callback runs, one entry per notification, so a
// test can check both how many came and what the label held by then.
struct TextRecorder : juce::Label::Listener
{
    std::vector<juce::String> texts;
    void labelTextChanged (juce::Label* label) override { texts.push_back (label->getText()); }
};

// A left-button event with a click count of 2 and the target as both event and originating
// component. Tests hand it straight to mouseDoubleClick(), so no window or real mouse is needed.
juce::MouseEvent doubleClick (juce::Component& target)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f },
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &target, &target, now, { 5.0f, 5.0f }, now, 2, false);
}

// The recorder is declared after the label and so is destroyed before it; the destructor
// unregisters it first, or the label would be left holding a dangling listener pointer.
struct EditedLabel
{
    QMXLabel label { "name", "Old" };
    TextRecorder recorder;
    EditedLabel()
    {
        label.setSize (120, 20);
        label.addListener (&recorder);
    }
    ~EditedLabel() { label.removeListener (&recorder); }
};
} // namespace

TEST (QMXLabelEditing, DoubleClickMovesTheTextIntoAnEditorOnlyWhenEnabled)
{
    EditedLabel e;
    e.label.setEnabled (false);
    e.label.mouseDoubleClick (doubleClick (e.label));
    EXPECT_EQ (e.label.getEditingEditor(), nullptr);
    EXPECT_EQ (e.label.getText(), "Old");

    e.label.setEnabled (true);
    e.label.mouseDoubleClick (doubleClick (e.label));
    auto* editor = e.label.getEditingEditor();
    ASSERT_NE (editor, nullptr);
    // The label is emptied while the editor is open, so Escape has to bring the old text back, and
    // a commit is compared with an empty label.
    EXPECT_EQ (e.label.getText(), "");
    EXPECT_EQ (editor->getText(), "Old");
    EXPECT_EQ (editor->getParentComponent(), &e.label);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 120, 20));
    EXPECT_EQ (editor->findColour (juce::TextEditor::highlightColourId), juce::Colour (255, 153, 0).withAlpha (0.4f));
    EXPECT_EQ (editor->findColour (juce::CaretComponent::caretColourId), juce::Colour (255, 153, 0).withAlpha (0.6f));
    // Label notifications may be posted; without running the loop first, the empty recorder would
    // prove nothing.
    ASSERT_TRUE (test_support::flushMessageLoop());
    EXPECT_TRUE (e.recorder.texts.empty());
}

// The handlers are called directly, so no keyboard focus is needed. Typing "Old" again is still
// heard because the label was emptied when the editor opened, so the text does change; committing
// an empty text leaves "" as "" and is not heard.
TEST (QMXLabelEditing, ReturnAndFocusLossCommitEscapeCancels)
{
    // heard is the full list of expected notifications, so a commit reported twice fails as well
    // as one that is missing.
    struct Case { const char* typed; int how; const char* result; std::vector<juce::String> heard; };
    // how: 0 Return, 1 focus loss, 2 Escape.
    for (const auto& c : { Case { "New", 0, "New", { "New" } }, Case { "Old", 0, "Old", { "Old" } },
                           Case { "Lost", 1, "Lost", { "Lost" } }, Case { "", 0, "", {} },
                           Case { "Typed", 2, "Old", {} } })
    {
        SCOPED_TRACE (juce::String (c.typed) + " " + juce::String (c.how));
        EditedLabel e;
        e.label.mouseDoubleClick (doubleClick (e.label));
        auto* editor = e.label.getEditingEditor();
        ASSERT_NE (editor, nullptr);
        editor->setText (c.typed, true);
        if (c.how == 0)
            e.label.textEditorReturnKeyPressed (*editor);
        else if (c.how == 1)
            e.label.textEditorFocusLost (*editor);
        else
            e.label.textEditorEscapeKeyPressed (*editor);
        EXPECT_EQ (e.label.getEditingEditor(), nullptr);
        // The editor must also have left the label's children, not just be forgotten by the
        // getter. The editor pointer is not used past this point.
        EXPECT_EQ (e.label.getNumChildComponents(), 0);
        EXPECT_EQ (e.label.getText(), c.result);
        ASSERT_TRUE (test_support::flushMessageLoop());
        EXPECT_EQ (e.recorder.texts, c.heard);
    }
}

TEST (TextEditorFactory, OutsideSonarAndTracktionTheEditorLiftsItself)
{
    // The factory hands back a raw pointer, which the test owns from here on.
    std::unique_ptr<juce::TextEditor> editor (createTextEditor ("e", 0));
    ASSERT_NE (editor, nullptr);
    EXPECT_NE (dynamic_cast<HackedTextEditor1*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getName(), "e");
}

namespace
{
// Calls paintButton() itself, so hover and press are plain arguments and not real mouse state. The
// image starts transparent.
juce::Image paintLcd (QMXLcdTextButton& button, bool over, bool down)
{
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    button.paintButton (g, over, down);
    return image;
}

// Compares red, green and blue one by one and ignores alpha; the tolerance absorbs rounding from
// blending.
bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace

namespace
{
/** How far a pixel has gone from the face colour towards the outline colour. */
float towards (juce::Colour pixel, juce::Colour face, juce::Colour edge)
{
    // Red alone is measured, so face and edge must differ in red or this divides by zero. With
    // face 30 and edge 189, a pixel of 110 gives 80 / 159, about 0.5; with the two swapped both
    // differences turn negative and the result is again about 0.5.
    return (float) (pixel.getRed() - face.getRed()) / (float) (edge.getRed() - face.getRed());
}
} // namespace

TEST (LcdTextButton, DrawsItsStatesInTheMainColours)
{
    // Paired with deleteInstance() at the end; the checks between are EXPECTs, so a failed one
    // does not skip it.
    QMXLookAndFeel::createInstance();
    const juce::Colour dark (30, 30, 29), light (189, 191, 192);
    QMXLcdTextButton button ("lcd", false);
    button.setSize (60, 20);

    // Being on or pressed swaps face and edge, while a disabled button keeps the dark face even
    // when on. lo and hi bound the outline's share in column 1: about 0.5 when enabled, about 0.25
    // when disabled.
    struct Case { bool enabled, on, down; juce::Colour face, edge; float lo, hi; };
    // The one-pixel outline is centred on x = 1, half over that column;
    // a disabled button's outline is half transparent besides.
    for (const auto& c : { Case { true, false, false, dark, light, 0.35f, 0.7f },
                           Case { true, true, false, light, dark, 0.35f, 0.7f },
                           Case { true, false, true, light, dark, 0.35f, 0.7f },
                           Case { false, true, false, dark, light, 0.1f, 0.35f } })
    {
        SCOPED_TRACE (juce::String ((int) c.enabled) + juce::String ((int) c.on) + juce::String ((int) c.down));
        button.setEnabled (c.enabled);
        button.setToggleState (c.on, juce::dontSendNotification);
        const auto image = paintLcd (button, false, c.down);
        EXPECT_TRUE (near (image.getPixelAt (5, 10), c.face)) << image.getPixelAt (5, 10).toDisplayString (true);
        const float f = towards (image.getPixelAt (1, 10), c.face, c.edge);
        EXPECT_GT (f, c.lo);
        EXPECT_LT (f, c.hi);
    }

    // Hovering thickens the outline to three pixels: column 1 is covered.
    button.setEnabled (true);
    // The last case left the button on, which would give it the light face.
    button.setToggleState (false, juce::dontSendNotification);
    const auto hovered = paintLcd (button, true, false);
    EXPECT_GT (towards (hovered.getPixelAt (1, 10), dark, light), 0.9f);
    // Three pixels centred on x = 1 reach from -0.5 to 2.5, so column 2 is half covered.
    EXPECT_GT (towards (hovered.getPixelAt (2, 10), dark, light), 0.35f);
    EXPECT_TRUE (near (hovered.getPixelAt (5, 10), dark));
    QMXLookAndFeel::deleteInstance();
}
