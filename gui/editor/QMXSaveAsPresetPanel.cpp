/*
 * Builds a small name prompt with a text field, a message line and OK and Cancel, and hands the
 * answer to a listener instead of acting on it. A press of either button reports to the listener,
 * whose return value decides whether the panel hides; the name is then read back through the
 * getter. Nothing here checks or clears the text.
 */
#include "gui/editor/QMXSaveAsPresetPanel.h"

#include "gui/browser/AlertRenderingAudio.h"
#include "gui/toolkit/QMXLabel.h"
#include "gui/toolkit/QMXLookAndFeel.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
juce::Font labelFont (float height)
{
    auto* look = getQMXLookAndFeel();
    return (look != nullptr ? look->getDefaultFont() : juce::Font()).withHeight (height);
}
} // namespace

QMXSaveAsPresetPanel::QMXSaveAsPresetPanel (QMXSaveAsPresetPanelListener* listener)
    : mNameField (createTextEditor ("Name", 0)), mMessage ("Project style", "Name :"),
      mCancel (std::make_unique<QMXDialogButton> ("Cancel")), mOk (std::make_unique<QMXDialogButton> ("OK")),
      mListener (listener)
{
    mNameField->setColour (juce::TextEditor::backgroundColourId, juce::Colours::white.withAlpha (0.75f));
    addAndMakeVisible (*mNameField);
    mMessage.setFont (labelFont (11.0f));
    mMessage.setColour (juce::Label::textColourId, juce::Colours::black);
    addAndMakeVisible (mMessage);
    for (auto* button : { mCancel.get(), mOk.get() })
    {
        addAndMakeVisible (*button);
        button->addListener (this);
    }
}

QMXSaveAsPresetPanel::~QMXSaveAsPresetPanel() = default;

void QMXSaveAsPresetPanel::setMessage (const juce::String& text)
{
    mMessage.setText (text, juce::dontSendNotification);
}

juce::String QMXSaveAsPresetPanel::getPresetName() const
{
    return mNameField->getText();
}

void QMXSaveAsPresetPanel::paint (juce::Graphics& g)
{
    paintBrowserPanelPlate (g, getWidth(), getHeight());
}

void QMXSaveAsPresetPanel::resized()
{
    const int w = getWidth();
    // The field and the message follow the panel's width, 6 pixels in from both sides, but the
    // buttons stay put: Cancel ends at x = 120 and y = 60, so a smaller panel cuts it off.
    mNameField->setBounds (6, 7, w - 12, 20);
    mMessage.setBounds (6, 26, w - 12, 20);
    mOk->setBounds (20, 45, 50, 15);
    mCancel->setBounds (70, 45, 50, 15);
}

void QMXSaveAsPresetPanel::buttonClicked (juce::Button* button)
{
    if (button != mOk.get() && button != mCancel.get())
        return;
    // With no listener there is nobody to refuse the close, so OK and Cancel both just hide the
    // panel.
    if (mListener == nullptr)
    {
        setVisible (false);
        return;
    }
    // The listener's answer may delete the owner and this panel with it.
    juce::Component::SafePointer<juce::Component> self (this);
    const bool mayClose = mListener->saveAsPresetPanelClosed (button == mOk.get());
    if (self != nullptr)
        setVisible (! mayClose);
}

} // namespace KORVANE_TAVIK_LOWBREL
