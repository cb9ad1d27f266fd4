/*
 * Implements the main look of the interface: colours, fonts, pictures and the painting of rows,
 * menus, combo boxes, property panels and tabs. The constructor loads the pictures and typefaces
 * once, and the drawing methods then read them without loading anything themselves. One shared
 * object is reached through getInstance, which gives null before creation and after deletion, so
 * users of it need a fallback. The object also owns the two list box looks, whose fonts lead back
 * here through packTypefaceFor.
 */
#include "gui/toolkit/QMXLookAndFeel.h"

#include "gui/toolkit/QMXColours.h"
#include "gui/toolkit/QMXFontPack.h"
#include "gui/toolkit/QMXSoftwareRenderer.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// Process-wide singletons; the processors delete them, and make them
// under their process-wide lock.
template <typename T>
struct Singleton
{
    // Each type gets its own static pointer, returned by reference so that create and destroy can
    // assign it.
    static T*& pointer() noexcept { static T* instance = nullptr; return instance; }
    static T* create() { if (pointer() == nullptr) pointer() = new T(); return pointer(); }
    // The pointer is reset so that later callers see null instead of a deleted object, and so that
    // create can start afresh.
    static void destroy() { delete pointer(); pointer() = nullptr; }
};

// Loads the pack, builds one typeface from it and frees it again, so two styles of the same pack
// mean loading it twice. The style is passed on unchanged.
juce::Typeface::Ptr typefaceFromPack (int packNumber, int style)
{
    FontPack pack;
    const auto entry = getEmbeddedFontPack (packNumber);
    loadFontPack (pack, entry.data, entry.size);
    auto face = createTypefaceFromPack (pack, style);
    // The typeface keeps its own copy of the glyphs.
    freeFontPack (pack);
    return face;
}

} // namespace

// Repeated calls return the same object and are not counted, so a single deleteInstance ends it
// for everyone who uses it.
QMXLookAndFeel* QMXLookAndFeel::createInstance()             { return Singleton<QMXLookAndFeel>::create(); }
QMXLookAndFeel* QMXLookAndFeel::getInstance() noexcept       { return Singleton<QMXLookAndFeel>::pointer(); }
void QMXLookAndFeel::deleteInstance()                        { Singleton<QMXLookAndFeel>::destroy(); }

QMXGuiHelper* QMXGuiHelper::createInstance()                 { return Singleton<QMXGuiHelper>::create(); }
QMXGuiHelper* QMXGuiHelper::getInstance() noexcept           { return Singleton<QMXGuiHelper>::pointer(); }
void QMXGuiHelper::deleteInstance()                          { Singleton<QMXGuiHelper>::destroy(); }

QMXLookAndFeel::QMXLookAndFeel()
{
    using namespace QMXColours;
    // These members are the palette for code that paints directly, such as rows, tabs and the LCD
    // button. The colour table below serves lookups by colour id instead.
    mPrimaryColour = lookAndFeelDark;
    mSecondaryColour = lookAndFeelGrey;
    mAccentColour = colourBlue;
    mGreyColour = juce::Colour (175, 178, 176);

    // The cast picks the 8-bit overload of withAlpha; a bare 0 would be ambiguous between that one
    // and the float one. As the popup background, this colour is not opaque, which lets the menu
    // window show what lies behind its rounded panel.
    const auto transparentWhite = juce::Colours::white.withAlpha ((juce::uint8) 0);
    struct Entry { int id; juce::Colour colour; };
    // Replaces the inherited defaults in one pass. A component that sets one of these colours on
    // itself still wins when the colour is looked up through the component.
    for (const auto& e : {
             Entry { juce::Label::textColourId, lookAndFeelPaleBlue },
             Entry { juce::ComboBox::buttonColourId, colourBlue },
             Entry { juce::ComboBox::backgroundColourId, juce::Colours::black },
             Entry { juce::ComboBox::outlineColourId, juce::Colours::white },
             Entry { juce::ComboBox::textColourId, colourBlue },
             Entry { juce::GroupComponent::outlineColourId, lookAndFeelGrey },
             Entry { juce::GroupComponent::textColourId, lookAndFeelGrey },
             Entry { juce::TextEditor::backgroundColourId, lookAndFeelDark },
             // White, not the grey: readable on the orange selection.
             Entry { juce::TextEditor::highlightedTextColourId, juce::Colours::white },
             Entry { juce::TextEditor::textColourId, colourBlue },
             Entry { juce::TextEditor::highlightColourId, colourOrange.withAlpha (0.4f) },
             Entry { juce::CaretComponent::caretColourId, colourOrange.withAlpha (0.6f) },
             Entry { juce::TextEditor::outlineColourId, juce::Colours::transparentBlack },
             Entry { juce::PopupMenu::headerTextColourId, juce::Colours::black },
             Entry { juce::PopupMenu::backgroundColourId, transparentWhite },
             Entry { juce::PopupMenu::textColourId, juce::Colours::black },
             Entry { juce::PopupMenu::highlightedTextColourId, colourBlue },
             // Navy at 0.9, not black at 0.5: the blue text reads on it over any desktop.
             Entry { juce::PopupMenu::highlightedBackgroundColourId, colourNavy.withAlpha (0.9f) },
             Entry { juce::Slider::backgroundColourId, juce::Colours::transparentBlack },
             Entry { juce::Slider::thumbColourId, colourBlue },
             Entry { juce::Slider::textBoxTextColourId, colourOrange },
             Entry { juce::Slider::trackColourId, juce::Colours::transparentBlack },
             Entry { juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack },
             Entry { juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack },
             Entry { juce::TooltipWindow::backgroundColourId, lookAndFeelDark },
             Entry { juce::TooltipWindow::textColourId, lookAndFeelGrey },
             Entry { juce::TooltipWindow::outlineColourId, lookAndFeelGrey } })
        setColour (e.id, e.colour);

    using P = EmbeddedPicture;
    // A picture that is missing or cannot be decoded stays an invalid image, which draws nothing,
    // so construction carries on without it.
    mScrollbar.track = getEmbeddedImage (P::mainScrollTrack);
    mScrollbar.downPressed = getEmbeddedImage (P::mainScrollDownPressed);
    mScrollbar.downOver = getEmbeddedImage (P::mainScrollDownOver);
    mScrollbar.downNormal = getEmbeddedImage (P::mainScrollDownNormal);
    mScrollbar.upPressed = getEmbeddedImage (P::mainScrollUpPressed);
    mScrollbar.upOver = getEmbeddedImage (P::mainScrollUpOver);
    mScrollbar.upNormal = getEmbeddedImage (P::mainScrollUpNormal);
    mScrollbar.thumbPressed = getEmbeddedImage (P::mainScrollThumbPressed);
    mScrollbar.thumbOver = getEmbeddedImage (P::mainScrollThumbOver);
    mScrollbar.thumbNormal = getEmbeddedImage (P::mainScrollThumbNormal);
    mSectionHeader = getEmbeddedImage (P::propertySectionHeader);
    mRow30 = getEmbeddedImage (P::propertyRow30);
    mRowOther = getEmbeddedImage (P::propertyRowOther);
    mTreePlus = getEmbeddedImage (P::treePlus);
    mTreeMinusOver = getEmbeddedImage (P::treeMinusOver);
    mTreeMinus = getEmbeddedImage (P::treeMinus);
    mTickTicked = getEmbeddedImage (P::tickBoxTicked);
    mTickOver = getEmbeddedImage (P::tickBoxOver);
    mTickNormal = getEmbeddedImage (P::tickBoxNormal);

    // The plain face comes from pack 1, the bold and slanted ones from pack 2. They must exist
    // before the two fonts below are built on them.
    mPlainTypeface = typefaceFromPack (1, 0);
    mBoldTypeface = typefaceFromPack (2, 1);
    mSlantedTypeface = typefaceFromPack (2, 2);
    mScreenFont = juce::Font (mPlainTypeface).withHeight (17.0f);
    mBoldFont = juce::Font (mBoldTypeface).withHeight (11.0f);

    // The shared pointer is still null at this point, because it is assigned once the constructor
    // returns. That does no harm here: these looks ask for the main look when a font is resolved,
    // not while they are built.
    mListBoxLookAndFeelA = std::make_unique<ListBoxLookAndFeel> (true);
    mListBoxLookAndFeelB = std::make_unique<ListBoxLookAndFeel> (false);
}

QMXLookAndFeel::~QMXLookAndFeel()
{
    // Released in the reverse order of their creation, and before the pictures and typefaces held
    // by this object are destroyed.
    mListBoxLookAndFeelB.reset();
    mListBoxLookAndFeelA.reset();
}

// Both results are the same bold font at a height of 11.
void QMXLookAndFeel::getDefaultFonts (juce::Font& first, juce::Font& second)
{
    first = mBoldFont;
    second = mBoldFont;
}

// An inactive row gets text alone: no fill is painted, and the selected and italic flags have no
// effect on it.
void QMXLookAndFeel::drawListRow (const juce::String& text, int, juce::Graphics& g, int width, int height,
                                  bool isSelected, bool isActive, bool italic)
{
    const float fontHeight = (float) getTabFontHeight();
    if (! isActive)
    {
        g.setColour (inactiveRowColour);
        g.setFont (juce::Font (fontHeight, juce::Font::plain));
    }
    else
    {
        // Selection swaps the two colours, so the text contrasts with the fill in either state.
        const auto fill = isSelected ? mAccentColour : mPrimaryColour;
        const auto ink = isSelected ? mPrimaryColour : mAccentColour;
        g.setColour (fill);
        g.fillRoundedRectangle (1.0f, 1.0f, (float) (width - 2), (float) (height - 2), 4.0f);
        g.setColour (ink);
        g.setFont (juce::Font (fontHeight, italic ? juce::Font::italic : juce::Font::plain));
    }
    g.drawText (text, 5, 0, width, height, juce::Justification::centredLeft, true);
}

void QMXLookAndFeel::drawRowOutline (juce::Graphics& g, int x, int y, int w, int h)
{
    g.setColour (mAccentColour);
    drawRoundedOutline (g, x, y, w, h, 1.0f);
}

// Draws in the current colour, which the caller must set first. The rectangle is drawn in by one
// pixel on each side, because a stroke is centred on its path: for a 100 by 20 area it is 98 by 18
// at 1, 1, and at thickness 1 the stroke stays inside the area.
void QMXLookAndFeel::drawRoundedOutline (juce::Graphics& g, int x, int y, int w, int h, float thickness)
{
    g.drawRoundedRectangle ((float) (x + 1), (float) (y + 1), (float) (w - 2), (float) (h - 2), 4.0f, thickness);
}

// The left square, as wide as the button is high, is for the tick box, and the text follows after
// a gap of 8. A button of 120 by 20 has its text at x 28 with a width of 90, which leaves 2 pixels
// at the right. Long text is squeezed to as little as 0.7 of its width on a single line.
void QMXLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOver,
                                       bool isButtonDown)
{
    const int h = button.getHeight();
    drawTickBox (g, button, 0.0f, 0.0f, (float) h, (float) h, button.getToggleState(), button.isEnabled(),
                 isMouseOver, isButtonDown);
    g.setColour (QMXColours::colourOrange);
    g.setFont (getDefaultFont().withHeight (15.0f));
    // Must come after setColour, which would bring the full opacity back.
    if (! button.isEnabled())
        g.setOpacity (0.5f);
    g.drawFittedText (button.getButtonText(), h + 8, -3, button.getWidth() - (h + 8) - 2, button.getHeight(),
                      juce::Justification::centredLeft, 1, 0.7f);
}

// The picture is drawn at its natural size, whatever size is asked for. A ticked box looks the
// same with or without the mouse over it, and the enabled and pressed flags change nothing.
void QMXLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float, float, bool ticked,
                                  bool, bool isMouseOver, bool)
{
    const auto& image = ticked ? mTickTicked : isMouseOver ? mTickOver : mTickNormal;
    g.drawImageAt (image, (int) x, (int) y);
}

void QMXLookAndFeel::drawScrollbarButton (juce::Graphics& g, juce::ScrollBar& bar, int width, int height,
                                          int direction, bool isVertical, bool isMouseOver, bool isButtonDown)
{
    // The pictures cover up and down; the base class draws the other directions.
    if (! mScrollbar.drawButton (g, direction, isMouseOver, isButtonDown))
        KWLookAndFeel::drawScrollbarButton (g, bar, width, height, direction, isVertical, isMouseOver, isButtonDown);
}

void QMXLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int, int, int, int height, bool,
                                    int thumbStart, int thumbSize, bool isMouseOver, bool isMouseDown)
{
    mScrollbar.drawBar (g, bar, height, thumbStart, thumbSize, isMouseOver, isMouseDown);
}

int QMXLookAndFeel::getMinimumScrollbarThumbSize (juce::ScrollBar&) { return mScrollbar.thumbPressed.getHeight(); }
// This width is fixed, not read from the track picture. The track is stretched to fit the bar, but
// the arrows and thumb are not, so changing the number also calls for pictures of a matching
// width.
int QMXLookAndFeel::getDefaultScrollbarWidth() { return 18; }
int QMXLookAndFeel::getScrollbarButtonSize (juce::ScrollBar&) { return mScrollbar.upOver.getHeight(); }

// Scales the picture to the box. The plus has no hover picture, so the mouse makes a difference to
// the minus alone.
void QMXLookAndFeel::drawPlusMinusBox (juce::Graphics& g, int x, int y, int w, int h, bool isPlus, bool isMouseOver)
{
    const auto& image = isPlus ? mTreePlus : isMouseOver ? mTreeMinusOver : mTreeMinus;
    g.drawImage (image, x, y, w, h, 0, 0, image.getWidth(), image.getHeight());
}

void QMXLookAndFeel::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour,
                                               bool isOpen, bool isMouseOver)
{
    const auto box = area.toNearestInt();
    // An open item shows the minus, hence the inverted flag.
    drawPlusMinusBox (g, box.getX(), box.getY(), box.getWidth(), box.getHeight(), ! isOpen, isMouseOver);
}

// The framework's file browser takes ownership of the button returned.
juce::Button* QMXLookAndFeel::createFileBrowserGoUpButton()
{
    return QMXDialogLookAndFeel::createGoUpButton();
}

// The corners outside the rounded shape are left unpainted, so they stay transparent where the
// window allows it.
void QMXLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (juce::Colours::white.withAlpha (0.75f));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 5.0f);
}

void QMXLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                        bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                        const juce::String& text, const juce::String& shortcutKeyText,
                                        const juce::Drawable* icon, const juce::Colour* textColour)
{
    const int width = area.getWidth(), height = area.getHeight();
    // The left column holds the icon or tick and grows with the row: a height of 20 gives a column
    // of 25.
    const float leftBorder = (float) height * 5.0f / 4.0f;
    if (isSeparator)
    {
        // A dark line with a light one directly below it gives an engraved look. A separator has
        // no text or mark, so the method ends here.
        const float y = (float) height * 0.5f;
        g.setColour (juce::Colours::black.withAlpha (0.3f));
        g.drawLine (leftBorder, y, (float) width - 2.0f, y);
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.drawLine (leftBorder, y + 1.0f, (float) width - 2.0f, y + 1.0f);
        return;
    }

    // The item's own colour replaces the default, and an active highlight replaces both, so that
    // the text stays readable on the highlight fill.
    auto ink = findColour (juce::PopupMenu::textColourId);
    if (textColour != nullptr)
        ink = *textColour;
    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRoundedRectangle (1.0f, 1.0f, (float) (width - 2), (float) (height - 2), 3.0f);
        ink = findColour (juce::PopupMenu::highlightedTextColourId);
    }
    g.setColour (ink);
    // Dims the text, tick and arrow together, so it has to follow setColour. The icon is not drawn
    // in this colour and gets the same 0.3 separately.
    if (! isActive)
        g.setOpacity (0.3f);

    auto font = getPopupMenuFont();
    // Caps the font in low rows. The menu font is 13 high, so a row of 13 brings it down to 10,
    // while rows of 17 or more leave it alone.
    if (font.getHeight() > (float) height / 1.3f)
        font.setHeight ((float) height / 1.3f);
    g.setFont (font);

    // In a row 20 high the margin is 4, which leaves a mark area of 17 by 12. An icon takes
    // precedence over a tick, so a ticked item with an icon shows no tick.
    const auto mark = juce::Rectangle<float> (0.0f, 0.0f, leftBorder, (float) height).reduced ((float) height / 5.0f);
    if (icon != nullptr)
        icon->drawWithin (g, mark, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                          isActive ? 1.0f : 0.3f);
    else if (isTicked)
        g.fillPath (getTickShape (1.0f), getTickShape (1.0f).getTransformToScaleToFit (mark.reduced (mark.getWidth() / 5.0f), true));

    // The right limit of the text. In a row of 200 by 20 it is 196, or 184 with a submenu, whose
    // arrow starts at 188 and so stays clear of the text.
    int right = width - 4;
    if (hasSubMenu)
    {
        const float arrowH = 0.6f * font.getAscent();
        const float x = (float) width - (float) height * 0.6f;
        juce::Path arrow;
        arrow.addTriangle (x, (float) height * 0.5f - arrowH * 0.5f, x + arrowH * 0.6f, (float) height * 0.5f, x,
                           (float) height * 0.5f + arrowH * 0.5f);
        g.fillPath (arrow);
        right -= (int) ((float) height * 0.6f);
    }

    // The item and shortcut texts stand 3 pixels higher than the framework's.
    const int left = (int) leftBorder;
    g.drawFittedText (text, left, -3, right - left, height, juce::Justification::centredLeft, 1);
    if (shortcutKeyText.isNotEmpty())
    {
        auto small = font;
        // The shortcut is set at three quarters of the item's font after any capping, so it
        // shrinks along with it: 13 gives 9.75.
        small.setHeight (font.getHeight() * 0.75f);
        small.setHorizontalScale (0.95f);
        g.setFont (small);
        g.drawText (shortcutKeyText, left, -3, right - left - 4, height, juce::Justification::centredRight, true);
    }
}

juce::Font QMXLookAndFeel::getPopupMenuFont() { return mBoldFont.withHeight (13.0f); }

// Chooses among the three loaded faces. The monospaced name is tested first, so an italic
// monospaced font still gets the plain face. The bold flag is not looked at: a regular font and a
// bold one both get the bold face.
juce::Typeface::Ptr QMXLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    if (font.getTypefaceName() == juce::Font::getDefaultMonospacedFontName())
        return mPlainTypeface;
    return font.isItalic() ? mSlantedTypeface : mBoldTypeface;
}

// Lets the other looks share these faces. With no main look, the result is a typeface made from an
// empty pack, so the request still does not reach a system font.
juce::Typeface::Ptr QMXLookAndFeel::packTypefaceFor (const juce::Font& font)
{
    if (auto* main = getInstance())
        return main->getTypefaceForFont (font);
    return createTypefaceFromPack (FontPack {}, 0);
}

// Paints just the arrow, with no background or outline. The framework passes the right edge of the
// text label as buttonX, which puts the arrow in the 10 pixels positionComboBoxText leaves free
// there. A box without the property counts as having its arrow on the right.
void QMXLookAndFeel::drawComboBox (juce::Graphics& g, int, int height, bool, int buttonX, int, int, int,
                                   juce::ComboBox& box)
{
    const bool arrowOnLeft = box.getProperties()[arrowOnLeftProperty];
    const int x0 = (buttonX == 0 || arrowOnLeft) ? 5 : buttonX;
    // The arrow is 6 high, so this centres it: a box 24 high has it from 9 to 15.
    const int y0 = (int) ((float) height * 0.5f - 3.0f);
    auto colour = box.findColour (juce::ComboBox::buttonColourId);
    auto* label = box.getNumChildComponents() > 0 ? box.getChildComponent (0) : nullptr;
    // The label covers most of the box and takes the mouse itself, so hovering over it must be
    // tested separately.
    if (box.isMouseOver() || (label != nullptr && label->isMouseOver()))
        colour = colour.brighter (0.5f);
    juce::Path arrow;
    arrow.addTriangle ((float) x0, (float) y0, (float) (x0 + 4), (float) (y0 + 6), (float) (x0 + 8), (float) y0);
    g.setColour (colour);
    g.fillPath (arrow);
}

// Must read the same property as drawComboBox. With the arrow on the left, at 5 to 13, the text
// starts at 20; otherwise it stops 10 short of the right edge. The font follows the box, so a
// height of 24 gives a 22-high label and font.
void QMXLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    if (box.getProperties()[arrowOnLeftProperty])
        label.setBounds (20, 1, box.getWidth() - 20, box.getHeight() - 2);
    else
        label.setBounds (0, 1, box.getWidth() - 10, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box).withHeight ((float) (box.getHeight() - 2)));
    label.setJustificationType (juce::Justification::centredLeft);
}

void QMXLookAndFeel::drawPropertyPanelSectionHeader (juce::Graphics& g, const juce::String& name, bool isOpen,
                                                     int width, int height)
{
    // The box is square and takes its size from the plus picture. It starts at 4 and the text at
    // its width plus 10, which leaves 6 between them: a 12-pixel picture would put the text at 22.
    const int box = mTreePlus.getWidth();
    drawPlusMinusBox (g, 4, 4, box, box, ! isOpen, false);
    g.drawImageAt (mSectionHeader, 0, 0);
    g.setColour (QMXColours::colourLightBlue);
    g.setFont (getDefaultFont().withHeight (15.0f));
    const int textX = box + 10;
    g.drawText (name, textX, -4, width - textX - 4, height, juce::Justification::centredLeft, true);
}

void QMXLookAndFeel::drawPropertyComponentBackground (juce::Graphics& g, int, int height, juce::PropertyComponent&)
{
    const auto& row = height == 30 ? mRow30 : mRowOther;
    g.drawImageAt (row, 0, 0);
    // A row taller than its 25-pixel picture continues its last line.
    if (height > row.getHeight())
        g.drawImage (row, 0, row.getHeight(), row.getWidth(), height - row.getHeight(), 0, row.getHeight() - 1,
                     row.getWidth(), 1);
}

void QMXLookAndFeel::drawPropertyComponentLabel (juce::Graphics& g, int, int, juce::PropertyComponent& component)
{
    g.setColour (QMXColours::colourLightBlue);
    if (! component.isEnabled())
        g.setOpacity (0.6f);
    // The label takes its space from the content position, so the two cannot drift apart: content
    // at 256 leaves the name 251 pixels from x 3, ending 2 short of it.
    const auto r = getPropertyComponentContentPosition (component);
    g.drawFittedText (component.getName(), 3, r.getY(), r.getX() - 5, r.getHeight(),
                      juce::Justification::centredLeft, 2, 0.7f);
}

// The same rectangle for any component, so that editors line up from row to row. It reaches from
// 256 to 712 across and from 4 to 21 down, and does not adapt to a narrower or lower row.
juce::Rectangle<int> QMXLookAndFeel::getPropertyComponentContentPosition (juce::PropertyComponent&)
{
    return { 256, 4, 456, 17 };
}

void QMXLookAndFeel::drawTab (juce::Graphics& g, const juce::Path& shape, const juce::String& text, int x, int y,
                              int w, int h, bool isSelected, bool isHighlighted, const KWTabBar& bar)
{
    // Tabs that are not selected use the same colour at half opacity, so what lies behind them
    // shows through.
    g.setColour (isSelected ? mPrimaryColour : mPrimaryColour.withAlpha (0.5f));
    g.fillPath (shape);
    // The highlight is used twice: it brightens the text, and it fills the argument that
    // drawFrontTab uses for bold.
    drawTabText (g, text, x, y, w, h, isHighlighted ? mSecondaryColour.brighter (1.0f) : mSecondaryColour,
                 isHighlighted, bar);
}

// Reverses the colours of drawTab, with the secondary colour as fill and the primary one as text,
// which sets the front tab apart. The outline is a separate path, stroked in the fill colour.
void QMXLookAndFeel::drawFrontTab (juce::Graphics& g, const juce::Path& fillShape, const juce::Path& outlineShape,
                                   const juce::String& text, int x, int y, int w, int h, bool bold,
                                   const KWTabBar& bar)
{
    g.setColour (mSecondaryColour);
    g.fillPath (fillShape);
    g.strokePath (outlineShape, juce::PathStrokeType (1.0f));
    drawTabText (g, text, x, y, w, h, mPrimaryColour, bold, bar);
}

// Painting through a context made here goes to QMXSoftwareRenderer instead of the framework's own
// renderer. The caller owns the context.
std::unique_ptr<juce::LowLevelGraphicsContext> QMXLookAndFeel::createGraphicsContext (const juce::Image& target,
                                                                                     juce::Point<int> origin,
                                                                                     const juce::RectangleList<int>& clip)
{
    return std::make_unique<QMXSoftwareRenderer> (target, origin, clip);
}

} // namespace KORVANE_TAVIK_LOWBREL
