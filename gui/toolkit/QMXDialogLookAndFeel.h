/*
 * Declares the dialog look as a set of overrides that the framework calls while it builds, lays
 * out and paints alerts, file choosers, menus and windows. The object owns the button pictures and
 * the two file icons for its whole life, and the overrides read them without changing them.
 * Callers reach the shared object through the static functions or the free functions at the end:
 * create it first, fetch it as needed, and delete it when no window uses it any more. Fetching
 * does not create it, so the result can be null.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

/** The look of alert boxes, file choosers, progress windows and the
    program's own dialog windows: dark-blue rounded bodies with a title tab,
    three-slice picture buttons and the main look's scroll bars and popup
    menus. One process-wide object; made after the main look-and-feel, whose
    fonts it borrows. Message thread. */
class QMXDialogLookAndFeel : public juce::LookAndFeel_V2
{
public:
    /** Size and date of the file rows. */
    static inline const juce::Colour fileDetailColour { 0xd9ffffffu }; // white at 0.85

    // An object built directly is a working look, but the alert windows are not told of it; that
    // registration belongs to createInstance.
    QMXDialogLookAndFeel();
    ~QMXDialogLookAndFeel() override;

    // The returned pointer stays the property of the class. Release it through deleteInstance, not
    // with delete, or the stored pointer would be left dangling.
    static QMXDialogLookAndFeel* createInstance();
    // Null before createInstance and after deleteInstance, so check the result.
    static QMXDialogLookAndFeel* getInstance() noexcept;
    static void deleteInstance();

    /** Set on a document window that shows an icon in its title bar. */
    static constexpr const char* titleBarIconProperty = "hasTitleBarIcon";

    /** The file browser's go-up button, also the main look's. */
    static juce::Button* createGoUpButton();

    // May change the button's height while painting, so a layout should give such buttons the
    // value of getAlertWindowButtonHeight from the start.
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool isMouseOver,
                               bool isButtonDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    /** The main look's pack typefaces, never a system font. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isMouseOver, bool isButtonDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isMouseOver, bool isButtonDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool isMouseOver, bool isButtonDown) override;

    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    int getAlertBoxWindowFlags() override;
    int getAlertWindowButtonHeight() override;
    juce::Font getAlertWindowFont() override;
    // Message and title go through getAlertWindowFont, so a change there alters all alert text
    // together.
    juce::Font getAlertWindowMessageFont() override { return getAlertWindowFont(); }
    juce::Font getAlertWindowTitleFont() override { return getAlertWindowFont(); }

    void drawScrollbarButton (juce::Graphics&, juce::ScrollBar&, int width, int height, int direction,
                              bool isVertical, bool isMouseOver, bool isButtonDown) override;
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isVertical,
                        int thumbStart, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    int getMinimumScrollbarThumbSize (juce::ScrollBar&) override;
    int getScrollbarButtonSize (juce::ScrollBar&) override;

    // The framework borrows these two drawables. They belong to this object and are gone after
    // deleteInstance. drawFileBrowserRow uses the same ones when a row has no icon of its own.
    const juce::Drawable* getDefaultFolderImage() override { return mFolderIcon.get(); }
    const juce::Drawable* getDefaultDocumentFileImage() override { return mDocumentIcon.get(); }
    juce::AttributedString createFileChooserHeaderText (const juce::String& title,
                                                        const juce::String& instructions) override;
    void drawFileBrowserRow (juce::Graphics&, int width, int height, const juce::File&, const juce::String& filename,
                             juce::Image* icon, const juce::String& fileSize, const juce::String& fileTime,
                             bool isDirectory, bool isSelected, int index,
                             juce::DirectoryContentsDisplayComponent&) override;
    // Each call makes a new button, which the browser that asked for it takes over.
    juce::Button* createFileBrowserGoUpButton() override { return createGoUpButton(); }
    void layoutFileBrowserComponent (juce::FileBrowserComponent&, juce::DirectoryContentsDisplayComponent*,
                                     juce::FilePreviewComponent*, juce::ComboBox* pathBox,
                                     juce::TextEditor* filenameBox, juce::Button* goUpButton) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;

    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isDragging) override;
    void fillResizableWindowBackground (juce::Graphics&, int w, int h, const juce::BorderSize<int>&,
                                        juce::ResizableWindow&) override;
    // Empty on purpose of shape: the window's outline comes from fillResizableWindowBackground,
    // and the framework's rectangular border would cut across the open strip beside the title tab.
    void drawResizableWindowBorder (juce::Graphics&, int, int, const juce::BorderSize<int>&,
                                    juce::ResizableWindow&) override {}
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    // Returns a new button that the window asking for it owns.
    juce::Button* createDocumentWindowButton (int buttonType) override;
    void positionDocumentWindowButtons (juce::DocumentWindow&, int x, int y, int w, int h, juce::Button* minimise,
                                        juce::Button* maximise, juce::Button* close, bool onLeft) override;

private:
    // An image can be invalid if its picture did not load, so the users of these test isValid()
    // before they draw or take a height.
    juce::Image mButtonNormal, mButtonOver, mButtonPressed;
    // Held by pointer because the row painter and the two getters need plain drawable addresses
    // that stay the same for the object's life.
    std::unique_ptr<juce::DrawableImage> mFolderIcon, mDocumentIcon;
};

// Free-function forms of the three static calls, with the same rules on ownership and null
// results.
inline QMXDialogLookAndFeel* createQMXDialogLookAndFeel() { return QMXDialogLookAndFeel::createInstance(); }
inline QMXDialogLookAndFeel* getQMXDialogLookAndFeel() noexcept { return QMXDialogLookAndFeel::getInstance(); }
inline void deleteQMXDialogLookAndFeel() { QMXDialogLookAndFeel::deleteInstance(); }

} // namespace KORVANE_TAVIK_LOWBREL
