#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

/** A label edited in place on a double click. Return or a focus loss
    commits (listeners hear the typed text, nothing for an empty one);
    Escape puts the old text back without a change message. */
class QMXLabel : public juce::Label
{
public:
    QMXLabel (const juce::String& name, const juce::String& initialText);
    ~QMXLabel() override;

    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void textEditorTextChanged (juce::TextEditor&) override {}
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    /** The editor while editing, else null. */
    juce::TextEditor* getEditingEditor() const noexcept { return editor.get(); }

private:
    void commit();

    juce::String savedText;
    std::unique_ptr<juce::TextEditor> editor;
};

/** A text editor that lifts itself into a borderless window of its own,
    at the same place on the screen, while it has the keyboard focus, and
    returns to its parent at its old bounds when it loses it. */
class HackedTextEditor1 : public juce::TextEditor
{
public:
    HackedTextEditor1 (const juce::String& name, juce::juce_wchar password);

    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;

private:
    void retakeFocus (int attempts);
    void returnToParent();

    bool liftGuard = false;
    juce::Component::SafePointer<juce::Component> savedParent;
    juce::Rectangle<int> savedBounds;
};

/** A plain editor inside SONAR and Tracktion, whose windows do not take a
    floating editor well; the lifting editor in every other host. */
juce::TextEditor* createTextEditor (const juce::String& name, juce::juce_wchar password);

/** A text button drawn like a small LCD: dark face, light outline and text,
    inverted while pressed or on; the outline thickens under the mouse. */
class QMXLcdTextButton : public juce::Button
{
public:
    QMXLcdTextButton (const juce::String& buttonName, bool smallFont);

    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

private:
    bool smallFont;
};

} // namespace KORVANE_TAVIK_LOWBREL
