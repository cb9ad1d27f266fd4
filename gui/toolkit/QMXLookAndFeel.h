#pragma once

#include "gui/toolkit/KWLookAndFeel.h"
#include "gui/toolkit/QMXDialogLookAndFeel.h"
#include "gui/toolkit/QMXListBoxLookAndFeel.h"

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

/** The editor's look: a dark palette with a blue accent, scroll bars, tick
    and tree boxes and property rows from pictures, bare combo arrows,
    translucent rounded popup menus, and the two fonts of the font packs.
    One process-wide object, the framework's default while an editor is
    open. Message thread. */
class QMXLookAndFeel : public KWLookAndFeel
{
public:
    /** Text of an inactive list row: grey 140 (128 read 4.2:1 on the rows' dark). */
    static inline const juce::Colour inactiveRowColour { 140, 140, 140 };

    QMXLookAndFeel();
    ~QMXLookAndFeel() override;

    static QMXLookAndFeel* createInstance();
    static QMXLookAndFeel* getInstance() noexcept;
    static void deleteInstance();

    /** Both get the bold font. */
    virtual void getDefaultFonts (juce::Font& first, juce::Font& second);

    const juce::Colour& getTextColour() const noexcept { return mAccentColour; }
    juce::Font getDefaultFont() const { return mBoldFont; }
    void drawListRow (const juce::String& text, int rowNumber, juce::Graphics& g, int width, int height,
                      bool isSelected, bool isActive, bool italic);
    void drawRowOutline (juce::Graphics& g, int x, int y, int w, int h);
    void drawRoundedOutline (juce::Graphics& g, int x, int y, int w, int h, float thickness);
    /** The tree-view box the property headers and window close buttons share. */
    void drawPlusMinusBox (juce::Graphics& g, int x, int y, int w, int h, bool isPlus, bool isMouseOver);

    /** A combo box with this property set draws its arrow on the left. */
    static constexpr const char* arrowOnLeftProperty = "arrowOnLeft";

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isMouseOver, bool isButtonDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool isMouseOver, bool isButtonDown) override;
    void drawScrollbarButton (juce::Graphics&, juce::ScrollBar&, int width, int height, int direction,
                              bool isVertical, bool isMouseOver, bool isButtonDown) override;
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isVertical,
                        int thumbStart, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    int getMinimumScrollbarThumbSize (juce::ScrollBar&) override;
    int getDefaultScrollbarWidth() override;
    int getScrollbarButtonSize (juce::ScrollBar&) override;
    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area, juce::Colour,
                                   bool isOpen, bool isMouseOver) override;
    void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}
    juce::Button* createFileBrowserGoUpButton() override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    /** The framework's default faces (sans-serif, serif, monospaced) are
        ours, so no text falls back to a font of the machine: the bold
        typeface, its slanted section for italics, the screen face for
        monospaced text. */
    /** A pack typeface for every font, whatever family it names: the
        framework asks the default look for each font it draws (and for its
        fallback when a glyph is missing), and a family it had to find on
        the system would have it read every system font file first.
        Monospaced gets the plain pack, italic the slanted one, the rest
        the bold one. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
    /** The same for the other looks: through the instance, else a typeface
        without glyphs (never a system font). */
    static juce::Typeface::Ptr packTypefaceFor (const juce::Font& font);
    int getMenuWindowFlags() override { return 0; }
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawPropertyPanelSectionHeader (juce::Graphics&, const juce::String& name, bool isOpen, int width,
                                         int height) override;
    /** As tall as the header's picture row and its tree box (0 without a title). */
    int getPropertyPanelSectionHeaderHeight (const juce::String& title) override { return title.isEmpty() ? 0 : 27; }
    void drawPropertyComponentBackground (juce::Graphics&, int width, int height, juce::PropertyComponent&) override;
    void drawPropertyComponentLabel (juce::Graphics&, int width, int height, juce::PropertyComponent&) override;
    juce::Rectangle<int> getPropertyComponentContentPosition (juce::PropertyComponent&) override;

    void drawTab (juce::Graphics& g, const juce::Path& shape, const juce::String& text, int x, int y, int w, int h,
                  bool isSelected, bool isHighlighted, const KWTabBar& bar) override;
    void drawFrontTab (juce::Graphics& g, const juce::Path& fillShape, const juce::Path& outlineShape,
                       const juce::String& text, int x, int y, int w, int h, bool bold, const KWTabBar& bar) override;
    int getTabFontHeight() override { return 11; }
    /** The windows' paints: the framework's renderer with a quicker blit of
        pictures (QMXSoftwareRenderer), the same pixels. */
    std::unique_ptr<juce::LowLevelGraphicsContext> createGraphicsContext (const juce::Image& target,
                                                                          juce::Point<int> origin,
                                                                          const juce::RectangleList<int>& clip) override;

    juce::Colour mAccentColour;
    juce::Colour mGreyColour;
    juce::Font mScreenFont;

private:
    juce::Font mBoldFont;

public:
    juce::Typeface::Ptr mPlainTypeface, mBoldTypeface, mSlantedTypeface;

private:
    ScrollbarPictures mScrollbar;
    juce::Image mSectionHeader, mRow30, mRowOther;
    juce::Image mTreePlus, mTreeMinusOver, mTreeMinus;
    juce::Image mTickTicked, mTickOver, mTickNormal;

public:
    std::unique_ptr<ListBoxLookAndFeel> mListBoxLookAndFeelA;
    std::unique_ptr<ListBoxLookAndFeel> mListBoxLookAndFeelB;
};

inline QMXLookAndFeel* createQMXLookAndFeel() { return QMXLookAndFeel::createInstance(); }
inline QMXLookAndFeel* getQMXLookAndFeel() noexcept { return QMXLookAndFeel::getInstance(); }
inline void deleteQMXLookAndFeel() { QMXLookAndFeel::deleteInstance(); }

/** Process-wide helpers of the GUI (fonts and shared drawing state). */
class QMXGuiHelper
{
public:
    static QMXGuiHelper* createInstance();
    static QMXGuiHelper* getInstance() noexcept;
    static void deleteInstance();
};

} // namespace KORVANE_TAVIK_LOWBREL
