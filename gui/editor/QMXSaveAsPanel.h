#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KWGuiInterface;
class QMXProjectServices;

/** A text button with a drop-down arrow at its right, for a menu. */
class QMXComboButton : public juce::TextButton
{
public:
    explicit QMXComboButton (const juce::String& buttonText);

    juce::Font getFont() const;
    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;
};

/** A text button drawn by the dialog look-and-feel. */
class QMXDialogButton : public juce::TextButton
{
public:
    explicit QMXDialogButton (const juce::String& buttonText);
    ~QMXDialogButton() override;
};

/** Saves the current project under a new name and style into the user
    library. The name is trimmed and made a file name; an empty or too long
    one is refused with a message, and one that would replace another user
    project asks first. The panel hides itself after a save or Cancel; no
    modal loop of its own. Message thread. */
class QMXSaveAsPanel : public juce::Component, public juce::Button::Listener
{
public:
    static constexpr const char* kInvalidNameText = "Enter a valid name..";
    static constexpr const char* kNameTooLongText = "The name is too long..";
    static constexpr const char* kBusyText = "Wait for the load or save to end..";
    static constexpr const char* kNoStyle = "Style";
    /** Characters no project name keeps: the file systems' and the
        framework's list of those it refuses in file names. */
    static constexpr const char* kIllegalCharacters = "\"#@,;:<>*^|?\\/";
    static constexpr int kMaxNameCharacters = 128;

    /** The name a project is saved under, or empty with the reason in
        `problem`: the text trimmed, without control and illegal
        characters, trimmed again. */
    static juce::String legalProjectName (const juce::String& text, juce::String& problem);

    /** Saves through the GUI interface's project services (none: OK does nothing). */
    explicit QMXSaveAsPanel (KWGuiInterface* gui);
    ~QMXSaveAsPanel() override;

    /** Puts the text in the name field (notifying) and shows or hides Cancel. */
    void setProposedName (const juce::String& text, bool showCancel);

    juce::Label& getTitle() noexcept { return mTitle; }
    juce::TextEditor& getNameField() const noexcept { return *mNameField; }
    QMXComboButton& getStyleButton() const noexcept { return *mStyle; }
    juce::Button& getOkButton() const noexcept { return *mOk; }
    juce::Button& getCancelButton() const noexcept { return *mCancel; }
    /** The id of the project the last OK saved (empty before one did). */
    const juce::String& getSavedProjectId() const noexcept { return mSavedId; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

private:
    void showStyleMenu();
    void save();
    /** Shown in the title until the name changes. */
    void showMessage (const juce::String& text);
    void showTitle();

    QMXProjectServices* mServices;
    juce::Label mTitle, mNameCaption, mStyleCaption;
    std::unique_ptr<juce::TextEditor> mNameField;
    std::unique_ptr<QMXComboButton> mStyle;
    std::unique_ptr<QMXDialogButton> mCancel, mOk;
    juce::String mSavedId;

    JUCE_DECLARE_NON_COPYABLE (QMXSaveAsPanel)
};

} // namespace KORVANE_TAVIK_LOWBREL
