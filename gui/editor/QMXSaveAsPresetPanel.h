#pragma once

#include "gui/editor/QMXSaveAsPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXSaveAsPresetPanelListener
{
public:
    virtual ~QMXSaveAsPresetPanelListener() = default;
    /** OK or Cancel was pressed: true lets the panel close. */
    virtual bool saveAsPresetPanelClosed (bool okPressed) = 0;
};

/** Asks for the name of a user effect preset: its owner lays it over its
    own area, shows it, and checks the name; no modal loop. The name stays
    between showings. Message thread. */
class QMXSaveAsPresetPanel : public juce::Component, public juce::Button::Listener
{
public:
    explicit QMXSaveAsPresetPanel (QMXSaveAsPresetPanelListener* listener);
    ~QMXSaveAsPresetPanel() override;

    void setMessage (const juce::String& text);
    juce::String getPresetName() const;

    juce::TextEditor& getNameField() const noexcept { return *mNameField; }
    juce::Label& getMessageLabel() noexcept { return mMessage; }
    juce::Button& getOkButton() const noexcept { return *mOk; }
    juce::Button& getCancelButton() const noexcept { return *mCancel; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

private:
    std::unique_ptr<juce::TextEditor> mNameField;
    juce::Label mMessage;
    std::unique_ptr<QMXDialogButton> mCancel;
    std::unique_ptr<QMXDialogButton> mOk;
    QMXSaveAsPresetPanelListener* mListener;

    JUCE_DECLARE_NON_COPYABLE (QMXSaveAsPresetPanel)
};

} // namespace KORVANE_TAVIK_LOWBREL
