/*
 * Lets a label be edited in place and draws a small two-colour text button. A double click empties
 * the label, lays an editor over it and gives that editor the focus. Return, Escape or a focus
 * loss ends the edit, and whichever comes first clears the editor pointer, so later events find
 * nothing to do. The editor comes from createTextEditor, which may supply a kind that moves into
 * its own window on gaining the focus and goes back to its parent before it reports the loss.
 */
#include "gui/toolkit/QMXLabel.h"

#include "gui/toolkit/QMXColours.h"
#include "gui/toolkit/QMXLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace KORVANE_TAVIK_LOWBREL
{

QMXLabel::QMXLabel (const juce::String& name, const juce::String& initialText)
    : juce::Label (name, initialText)
{
}

QMXLabel::~QMXLabel() = default;

void QMXLabel::mouseDoubleClick (const juce::MouseEvent&)
{
    // A second double click during an edit must not replace the editor, nor overwrite the saved
    // text with the label's now empty text.
    if (! isEnabled() || editor != nullptr)
        return;
    savedText = getText();
    // The old text must not show under the editor.
    setText ({}, juce::dontSendNotification);
    editor.reset (createTextEditor ({}, 0));
    editor->setFont (getFont());
    editor->setText (savedText, false);
    editor->setSelectAllWhenFocused (true);
    auto* main = QMXLookAndFeel::getInstance();
    editor->setColour (juce::TextEditor::textColourId, main != nullptr ? main->getTextColour() : QMXColours::colourBlue);
    editor->setColour (juce::TextEditor::highlightColourId, QMXColours::colourOrange.withAlpha (0.4f));
    editor->setColour (juce::CaretComponent::caretColourId, QMXColours::colourOrange.withAlpha (0.6f));
    editor->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor->setBounds (0, 0, getWidth(), getHeight());
    addAndMakeVisible (*editor);
    editor->addListener (this);
    // The focus comes last: gaining it can make the editor record its parent and bounds and leave
    // the label, so both must be set by then.
    editor->grabKeyboardFocus();
}

void QMXLabel::commit()
{
    // Return and a focus loss can both arrive for one edit; the second finds no editor and leaves.
    if (editor == nullptr)
        return;
    const auto typed = editor->getText();
    editor->removeListener (this);
    // The framework posts these callbacks, so the editor is not running
    // any code of its own while it is deleted here.
    auto finished = std::move (editor);
    savedText = {};
    // The label has been empty since the double click, so any non-empty text counts as a change
    // and is announced, even if it equals the old text. The editor member is already null here, so
    // a listener that asks for the editing editor gets null.
    setText (typed, juce::sendNotification);
    finished.reset();
}

void QMXLabel::textEditorReturnKeyPressed (juce::TextEditor&) { commit(); }
void QMXLabel::textEditorFocusLost (juce::TextEditor&) { commit(); }

void QMXLabel::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    if (editor == nullptr)
        return;
    editor->removeListener (this);
    auto finished = std::move (editor);
    setText (savedText, juce::dontSendNotification);
    savedText = {};
    finished.reset();
}

HackedTextEditor1::HackedTextEditor1 (const juce::String& name, juce::juce_wchar password)
    : juce::TextEditor (name, password)
{
}

void HackedTextEditor1::focusGained (FocusChangeType cause)
{
    if (liftGuard)
        return;
    juce::TextEditor::focusGained (cause);
    if (isOnDesktop())
        return;
    // Both are noted before the move, because going to the desktop detaches the editor from its
    // parent. The bounds are relative to that parent.
    savedParent = getParentComponent();
    savedBounds = getBounds();
    // The guard makes focus callbacks caused by the move itself return at once; a focus loss would
    // otherwise send the editor straight back.
    liftGuard = true;
    // The desktop keeps the editor's place on the screen.
    addToDesktop (0, nullptr);
    grabKeyboardFocus();
    liftGuard = false;
    // Leaving the parent took the focus away, and a new window only takes it
    // once the window system says so: ask again until it has it, or the
    // editor would float without focus and never come back.
    if (! hasKeyboardFocus (false))
        retakeFocus (20);
}

void HackedTextEditor1::retakeFocus (int attempts)
{
    // The editor may be deleted before the timer fires, so the callback holds a pointer that turns
    // null with it.
    juce::Component::SafePointer<HackedTextEditor1> self (this);
    juce::Timer::callAfterDelay (20, [self, attempts] {
        auto* editor = self.getComponent();
        if (editor == nullptr || ! editor->isOnDesktop() || editor->hasKeyboardFocus (false))
            return;
        editor->grabKeyboardFocus();
        if (editor->hasKeyboardFocus (false))
            return;
        // A window that never gets the focus must not float for good.
        if (attempts > 1)
            editor->retakeFocus (attempts - 1);
        else
            editor->returnToParent();
    });
}

void HackedTextEditor1::returnToParent()
{
    liftGuard = true;
    if (auto* parent = savedParent.getComponent())
    {
        parent->addAndMakeVisible (this);
        setBounds (savedBounds);
    }
    else
    {
        // The old parent has been deleted, so there is nowhere to return to; the editor just gives
        // up its window.
        removeFromDesktop();
    }
    liftGuard = false;
}

void HackedTextEditor1::focusLost (FocusChangeType cause)
{
    if (liftGuard)
        return;
    if (isOnDesktop())
        returnToParent();
    // The base class hears of the loss after the move, so the editor is back in its parent when
    // its listeners are told.
    juce::TextEditor::focusLost (cause);
}

juce::TextEditor* createTextEditor (const juce::String& name, juce::juce_wchar password)
{
    // The host cannot change while the process runs, so it is examined on the first call and the
    // answer kept. The caller owns the editor returned below.
    static const bool plainHost = [] {
        const juce::PluginHostType host;
        return host.isSonar() || host.isTracktion();
    }();
    if (plainHost)
        return new juce::TextEditor (name, password);
    return new HackedTextEditor1 (name, password);
}

QMXLcdTextButton::QMXLcdTextButton (const juce::String& buttonName, bool small)
    : juce::Button (buttonName), smallFont (small)
{
}

void QMXLcdTextButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    auto* main = QMXLookAndFeel::getInstance();
    const float height = smallFont ? 10.0f : (float) (main != nullptr ? main->getTabFontHeight() : 11);
    g.setFont (juce::Font (height, juce::Font::plain));
    const auto dark = main != nullptr ? main->mPrimaryColour : QMXColours::lookAndFeelDark;
    const auto light = main != nullptr ? main->mSecondaryColour : QMXColours::lookAndFeelGrey;

    juce::Colour face = dark, ink = light;
    // Disabled is tested first, so a disabled button keeps the dark face even when it is on.
    if (! isEnabled())
        ink = light.withAlpha (0.5f);
    else if (isButtonDown || getToggleState())
        face = light, ink = dark;

    g.setColour (face);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) getWidth(), (float) getHeight(), 4.0f);
    g.setColour (ink);
    const float thickness = isMouseOver ? 3.0f : 1.0f;
    // Both branches draw the same shape: a 60 by 20 button gets an outline at 1, 1 of 58 by 18
    // with a corner radius of 4.
    if (main != nullptr)
        main->drawRoundedOutline (g, 0, 0, getWidth(), getHeight(), thickness);
    else
        g.drawRoundedRectangle (1.0f, 1.0f, (float) (getWidth() - 2), (float) (getHeight() - 2), 4.0f, thickness);
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}

} // namespace KORVANE_TAVIK_LOWBREL
