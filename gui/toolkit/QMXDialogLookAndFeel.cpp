/*
 * Draws and lays out alert boxes, file choosers, popup menus and dialog windows, and keeps the one
 * shared object that does it. createInstance builds that object and hands it to the alert windows,
 * and deleteInstance takes it back before destroying it. The drawing methods fall in two groups:
 * some paint from the pictures and colours loaded in the constructor, while others pass the call
 * to the main look, which is looked up afresh each time and may be null. Button height, title font
 * and icon offset are each used by more than one method, so those values have to stay in step.
 */
#include "gui/toolkit/QMXDialogLookAndFeel.h"

#include "gui/toolkit/KWSwitchButton.h"
#include "gui/toolkit/QMXColours.h"
#include "gui/toolkit/QMXLookAndFeel.h"
#include "platform/QMXDialogs.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// Holds the single shared pointer and returns it by reference, so that createInstance and
// deleteInstance can assign through the call. It starts null, and nothing is built until
// createInstance runs.
QMXDialogLookAndFeel*& dialogInstance() noexcept
{
    static QMXDialogLookAndFeel* instance = nullptr;
    return instance;
}

/** The main look-and-feel's drawing; the dialogs borrow its fonts and bars.
    Made first by every owner, but a dialog look without it still draws. */
QMXLookAndFeel* mainLook() { return QMXLookAndFeel::getInstance(); }

// Takes the main look's default font and changes its height alone, so the weight is whatever that
// font has. Bold is requested explicitly just in the fallback.
juce::Font boldFont (float height)
{
    auto* main = mainLook();
    return main != nullptr ? main->getDefaultFont().withHeight (height) : juce::Font (height, juce::Font::bold);
}

// Wraps a picture as a drawable, because the file chooser hooks hand out juce::Drawable pointers
// and the row painter scales the icon with drawWithin.
std::unique_ptr<juce::DrawableImage> iconOf (EmbeddedPicture picture)
{
    auto drawable = std::make_unique<juce::DrawableImage>();
    drawable->setImage (getEmbeddedImage (picture));
    return drawable;
}

// Shared by the rim of the push buttons and the dark lines of the corner resizer.
const juce::Colour darkGrey (85, 85, 85);
} // namespace

// Repeated calls return the same object, and the alert windows are told about it just once, when
// it is built.
QMXDialogLookAndFeel* QMXDialogLookAndFeel::createInstance()
{
    if (dialogInstance() == nullptr)
    {
        // The pointer has to be stored before the next line, which reads it back through
        // dialogInstance().
        dialogInstance() = new QMXDialogLookAndFeel();
        QMXDialogs::setAlertLookAndFeel (dialogInstance());
    }
    return dialogInstance();
}

QMXDialogLookAndFeel* QMXDialogLookAndFeel::getInstance() noexcept { return dialogInstance(); }

// The alert windows let go of the look first, so they are not left pointing at a deleted object.
// Calling this with no instance does nothing, since deleting null is harmless. Resetting the
// pointer lets a later createInstance build a new object, but pointers fetched earlier from
// getInstance are dangling from here on.
void QMXDialogLookAndFeel::deleteInstance()
{
    if (dialogInstance() != nullptr)
        QMXDialogs::setAlertLookAndFeel (nullptr);
    delete dialogInstance();
    dialogInstance() = nullptr;
}

// Loads the button pictures and icons once, so that painting does not fetch them again, then fills
// the colour table that findColour falls back to when a component sets no colour of its own.
QMXDialogLookAndFeel::QMXDialogLookAndFeel()
    : mButtonNormal (getEmbeddedImage (EmbeddedPicture::dialogButtonNormal)),
      mButtonOver (getEmbeddedImage (EmbeddedPicture::dialogButtonOver)),
      mButtonPressed (getEmbeddedImage (EmbeddedPicture::dialogButtonPressed)),
      mFolderIcon (iconOf (EmbeddedPicture::folderIcon)),
      mDocumentIcon (iconOf (EmbeddedPicture::documentIcon))
{
    using namespace QMXColours;
    struct Entry { int id; juce::Colour colour; };
    // Each element spells out Entry because a loop over a braced list needs all elements to have
    // one type. The popup background has alpha 0, which leaves the body of a menu to
    // drawPopupMenuBackground.
    for (const auto& e : {
             // 0.9, not 0.7: 4.5:1 on the window's blue.
             Entry { juce::Label::textColourId, colourOrange.withAlpha (0.9f) },
             Entry { juce::ComboBox::textColourId, colourLightBlue },
             Entry { juce::PopupMenu::backgroundColourId, juce::Colours::white.withAlpha ((juce::uint8) 0) },
             Entry { juce::PopupMenu::textColourId, juce::Colours::black },
             Entry { juce::PopupMenu::highlightedTextColourId, colourBlue },
             Entry { juce::PopupMenu::highlightedBackgroundColourId, colourNavy.withAlpha (0.9f) },
             Entry { juce::ProgressBar::foregroundColourId, colourOrange },
             Entry { juce::ListBox::backgroundColourId, colourNavy },
             Entry { juce::ListBox::textColourId, colourLightBlue },
             Entry { juce::ListBox::outlineColourId, juce::Colours::transparentBlack },
             Entry { juce::TextEditor::highlightColourId, colourOrange },
             Entry { juce::DirectoryContentsDisplayComponent::highlightColourId, colourOrange.withAlpha (0.5f) },
             Entry { juce::DirectoryContentsDisplayComponent::textColourId, colourBlue.withAlpha (0.85f) },
             Entry { juce::FileChooserDialogBox::titleTextColourId, colourLightBlue },
             Entry { juce::TextButton::textColourOffId, colourLightBlue.withAlpha (0.85f) } })
        setColour (e.id, e.colour);
}

QMXDialogLookAndFeel::~QMXDialogLookAndFeel() = default;

// Calls a static function of the main look's class, so unlike the drawing methods it needs no main
// look object and no null check.
juce::Typeface::Ptr QMXDialogLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    return QMXLookAndFeel::packTypefaceFor (font);
}

// The caller receives a new button and owns it. The picture pointers refer to local variables and
// are valid only until this function returns, so the button must not keep the pointers themselves.
juce::Button* QMXDialogLookAndFeel::createGoUpButton()
{
    const auto normal = getEmbeddedImage (EmbeddedPicture::goUpNormal);
    const auto over = getEmbeddedImage (EmbeddedPicture::goUpOver);
    const auto pressed = getEmbeddedImage (EmbeddedPicture::goUpPressed);
    return new QMXSwitchButton (nullptr, -1,
                                KWSwitchButton::Images { &normal, &over, &pressed, nullptr, nullptr, nullptr, nullptr,
                                                         nullptr });
}

// Paints a button from a picture cut in three: fixed left and right ends and a repeated middle
// strip. The button is first brought to the picture's height, so the slices are not stretched
// vertically.
void QMXDialogLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                 bool isMouseOver, bool isButtonDown)
{
    const int skinHeight = mButtonNormal.isValid() ? mButtonNormal.getHeight() : 31;
    if (button.getHeight() != skinHeight)
        button.setSize (button.getWidth(), skinHeight);
    // Read after the possible setSize above, so the drawing below uses the corrected height.
    const int width = button.getWidth(), height = button.getHeight();

    // The grey shape is inset by 4 pixels and the black one by 5, which leaves a one-pixel grey
    // rim. If the picture is invalid, the method returns after this and the plain shape serves as
    // the button.
    g.setColour (darkGrey);
    g.fillRoundedRectangle (4.0f, 4.0f, (float) (width - 8), (float) (height - 8), 2.0f);
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (5.0f, 5.0f, (float) (width - 10), (float) (height - 10), 2.0f);

    // Pressed wins over hovered, so a button held down under the pointer shows the pressed
    // picture.
    const auto& skin = isButtonDown ? mButtonPressed : isMouseOver ? mButtonOver : mButtonNormal;
    if (! skin.isValid())
        return;
    const int skinH = skin.getHeight();
    // The ends are 10 pixels wide and the middle repeats the two picture columns that start at 10.
    // For a width of 100, the ends cover 0 to 9 and 90 to 99, and the loop draws 40 strips at x =
    // 10, 12, up to 88. With an odd width the last strip runs one pixel under the right end, which
    // is drawn last for that reason.
    g.drawImage (skin, 0, 0, 10, height, 0, 0, 10, skinH);
    for (int x = 10; x < width - 10; x += 2)
        g.drawImage (skin, x, 0, 2, height, 10, 0, 2, skinH);
    g.drawImage (skin, width - 10, 0, 10, height, skin.getWidth() - 10, 0, 10, skinH);
}

juce::Font QMXDialogLookAndFeel::getTextButtonFont (juce::TextButton&, int) { return boldFont (15.0f); }

// The text box is 5 pixels shorter than the button, which lifts the label: at a height of 31 it is
// centred at 13 instead of 15.5. Long labels are squeezed to 70 percent of their width before they
// are shortened. The colour is the "off" one whatever the toggle state.
void QMXDialogLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (button.findColour (juce::TextButton::textColourOffId));
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.drawFittedText (button.getButtonText(), 0, 0, button.getWidth(), button.getHeight() - 5,
                      juce::Justification::centred, 1, 0.7f);
}

// Lays a 17 by 17 dark square under the box and lets the main look draw the rest over it. Without
// a main look the square is all that appears, with no tick and no text.
void QMXDialogLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOver,
                                             bool isButtonDown)
{
    g.setColour (juce::Colour (45, 60, 75));
    g.fillRect (0, 0, 17, 17);
    if (auto* main = mainLook())
        main->drawToggleButton (g, button, isMouseOver, isButtonDown);
}

void QMXDialogLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w,
                                        float h, bool ticked, bool isEnabled, bool isMouseOver, bool isButtonDown)
{
    g.setColour (juce::Colour (45, 60, 75));
    g.fillRect (x, y, w, h);
    if (auto* main = mainLook())
        main->drawTickBox (g, component, x, y, w, h, ticked, isEnabled, isMouseOver, isButtonDown);
}

// Builds the box in layers: a one-pixel dark frame, a translucent white sheet inside it, and a
// rounded gradient panel inset by 5 pixels. The alpha values let the desktop show through, which
// relies on the window flag from getAlertBoxWindowFlags.
void QMXDialogLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                                         const juce::Rectangle<int>& textArea, juce::TextLayout& layout)
{
    const int width = alert.getWidth(), height = alert.getHeight();
    g.setColour (juce::Colours::black.withAlpha (0.65f));
    g.drawRect (0.0f, 0.0f, (float) width, (float) height, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.75f));
    g.fillRect (1, 1, width - 2, height - 2);
    g.setGradientFill (juce::ColourGradient (juce::Colour (143, 145, 146).withAlpha (0.75f), 0.0f, 0.0f,
                                             juce::Colour (0, 73, 129).withAlpha (0.65f), (float) width,
                                             (float) height, false));
    g.fillRoundedRectangle (5.0f, 5.0f, (float) (width - 10), (float) (height - 10), 5.0f);

    g.setColour (juce::Colours::black);
    // The text is centred on the whole window, and textArea supplies just the top edge. A layout
    // 250 wide in an alert 400 wide starts at 200 - 125 = 75.
    const int layoutWidth = (int) layout.getWidth();
    const float left = (float) (width / 2 - layoutWidth / 2);
    layout.draw (g, juce::Rectangle<float> (left, (float) textArea.getY(), (float) layoutWidth,
                                            layout.getHeight()));
}

// Asks for per-pixel transparency, needed by the translucent layers of drawAlertBox. No
// drop-shadow flag is included.
int QMXDialogLookAndFeel::getAlertBoxWindowFlags() { return juce::ComponentPeer::windowIsSemiTransparent; }

// Must give the same height, including the fallback of 31, that drawButtonBackground forces on a
// button. Otherwise the alert would be laid out for one height and its buttons would change to
// another when painted.
int QMXDialogLookAndFeel::getAlertWindowButtonHeight()
{
    return mButtonNormal.isValid() ? mButtonNormal.getHeight() : 31;
}

// The common source for alert titles and messages, the file chooser header and window titles. The
// last two change its height to 15.
juce::Font QMXDialogLookAndFeel::getAlertWindowFont()
{
    auto* main = mainLook();
    return main != nullptr ? main->getDefaultFont() : juce::Font (11.0f, juce::Font::bold);
}

// The scroll bar painting is left wholly to the main look; without one, nothing is drawn.
void QMXDialogLookAndFeel::drawScrollbarButton (juce::Graphics& g, juce::ScrollBar& bar, int width, int height,
                                                int direction, bool isVertical, bool isMouseOver, bool isButtonDown)
{
    if (auto* main = mainLook())
        main->drawScrollbarButton (g, bar, width, height, direction, isVertical, isMouseOver, isButtonDown);
}

void QMXDialogLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width,
                                          int height, bool isVertical, int thumbStart, int thumbSize,
                                          bool isMouseOver, bool isMouseDown)
{
    if (auto* main = mainLook())
        main->drawScrollbar (g, bar, x, y, width, height, isVertical, thumbStart, thumbSize, isMouseOver,
                             isMouseDown);
}

// The size queries cannot simply do nothing as the drawing calls do, because the scroll bar needs
// a number for its layout. They fall back to the framework's own value.
int QMXDialogLookAndFeel::getMinimumScrollbarThumbSize (juce::ScrollBar& bar)
{
    auto* main = mainLook();
    return main != nullptr ? main->getMinimumScrollbarThumbSize (bar) : LookAndFeel_V2::getMinimumScrollbarThumbSize (bar);
}

int QMXDialogLookAndFeel::getScrollbarButtonSize (juce::ScrollBar& bar)
{
    auto* main = mainLook();
    return main != nullptr ? main->getScrollbarButtonSize (bar) : LookAndFeel_V2::getScrollbarButtonSize (bar);
}

// Title and instructions share one font and colour, so the blank line made by the two line breaks
// is what sets them apart.
juce::AttributedString QMXDialogLookAndFeel::createFileChooserHeaderText (const juce::String& title,
                                                                          const juce::String& instructions)
{
    juce::AttributedString text;
    text.setJustification (juce::Justification::centredLeft);
    const auto font = getAlertWindowFont().withHeight (15.0f);
    const auto colour = findColour (juce::FileChooserDialogBox::titleTextColourId);
    text.append (title + "\n\n", font, colour);
    text.append (instructions, font, colour);
    return text;
}

// Paints one row: selection, icon, name and, when there is room, size and time. The icon column
// ends at x = 30 and the name starts at 32.
void QMXDialogLookAndFeel::drawFileBrowserRow (juce::Graphics& g, int width, int height, const juce::File&,
                                               const juce::String& filename, juce::Image* icon,
                                               const juce::String& fileSize, const juce::String& fileTime,
                                               bool isDirectory, bool isSelected, int,
                                               juce::DirectoryContentsDisplayComponent& list)
{
    // The display interface is not itself a component, so the cast may give null. When it
    // succeeds, the colour is asked of the list, so that a colour set on that list takes
    // precedence over the one in this look.
    auto* listComponent = dynamic_cast<juce::Component*> (&list);
    if (isSelected)
        g.fillAll (listComponent != nullptr
                       ? listComponent->findColour (juce::DirectoryContentsDisplayComponent::highlightColourId)
                       : findColour (juce::DirectoryContentsDisplayComponent::highlightColourId));

    g.setColour (juce::Colours::white);
    // Text scales with the row: a row 20 pixels high gets a 14-pixel name and 10-pixel details.
    g.setFont (juce::Font ((float) height * 0.7f, juce::Font::plain));
    const juce::Rectangle<float> iconBox (2.0f, 2.0f, 28.0f, (float) (height - 4));
    const auto placement = juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize;
    // A valid icon passed in wins; otherwise the stock folder or document picture is used. Either
    // is shrunk to fit the box but not enlarged.
    if (icon != nullptr && icon->isValid())
        g.drawImageWithin (*icon, 2, 2, 28, height - 4, placement);
    else if (auto* fallback = isDirectory ? mFolderIcon.get() : mDocumentIcon.get())
        fallback->drawWithin (g, iconBox, placement, 1.0f);

    // Folders, and rows narrower than 451 pixels, give the whole remaining width to the name and
    // show no size or time.
    if (width < 451 || isDirectory)
    {
        g.drawFittedText (filename, 32, 0, width - 32, height, juce::Justification::centredLeft, 1, 0.7f);
        return;
    }
    // Columns start at 70 and 80 percent of the width. In a row 500 wide the name gets 32 to 350,
    // the size is 42 wide from 350, and the time is 92 wide from 400, each of the last two keeping
    // 8 pixels free on its right.
    const int sizeX = juce::roundToInt ((float) width * 0.7f);
    const int dateX = juce::roundToInt ((float) width * 0.8f);
    g.drawFittedText (filename, 32, 0, sizeX - 32, height, juce::Justification::centredLeft, 1, 0.7f);
    g.setFont (juce::Font ((float) height * 0.5f, juce::Font::plain));
    // White at 0.85, not dark grey: readable on the navy list and on a selected row.
    g.setColour (fileDetailColour);
    g.drawFittedText (fileSize, sizeX, 0, dateX - sizeX - 8, height, juce::Justification::centredRight, 1, 0.7f);
    g.drawFittedText (fileTime, dateX, 0, width - dateX - 8, height, juce::Justification::centredRight, 1, 0.7f);
}

// Places the parts of the file browser inside margins of 8 pixels; each part may be null. The path
// box and go-up button are placed before the preview narrows w, so they span the full width above
// both list and preview.
void QMXDialogLookAndFeel::layoutFileBrowserComponent (juce::FileBrowserComponent& browser,
                                                       juce::DirectoryContentsDisplayComponent* fileList,
                                                       juce::FilePreviewComponent* preview, juce::ComboBox* pathBox,
                                                       juce::TextEditor* filenameBox, juce::Button* goUpButton)
{
    // For a browser 600 wide and a go-up button 30 wide, w is 584: the path box covers 8 to 556
    // and the button 562 to 592.
    int w = browser.getWidth() - 16;
    const int b = goUpButton != nullptr ? goUpButton->getWidth() : 0;
    if (pathBox != nullptr)
        pathBox->setBounds (8, 6, w - b - 6, 22);
    if (goUpButton != nullptr)
        goUpButton->setTopLeftPosition (w + 8 - b, 0);
    if (preview != nullptr)
    {
        // The preview takes the right-hand 200 pixels and w shrinks by 204, which leaves a gap of
        // 4 beside the list. With w at 584 the preview starts at 392 and the list ends at 388.
        preview->setBounds (w - 192, 32, 200, browser.getHeight());
        w -= 204;
    }
    // Stays at 32, the top of the list area, when there is no list component to measure.
    int listBottom = 32;
    if (auto* list = dynamic_cast<juce::Component*> (fileList))
    {
        list->setBounds (8, 32, w, browser.getHeight() - 62);
        listBottom = list->getBottom();
    }
    // Off the visible area: the choosers show no file-name field.
    if (filenameBox != nullptr)
        filenameBox->setBounds (5008, listBottom + 4, w - 50, 22);
}

void QMXDialogLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    if (auto* main = mainLook())
        main->drawPopupMenuBackground (g, width, height);
}

void QMXDialogLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                              bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                              const juce::String& text, const juce::String& shortcutKeyText,
                                              const juce::Drawable* icon, const juce::Colour* textColour)
{
    if (auto* main = mainLook())
        main->drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, text,
                                 shortcutKeyText, icon, textColour);
}

juce::Font QMXDialogLookAndFeel::getPopupMenuFont() { return boldFont (13.0f); }

// Works from the box's own size and ignores the button area passed in, so the arrow stays at the
// right edge.
void QMXDialogLookAndFeel::drawComboBox (juce::Graphics& g, int, int, bool, int, int, int, int, juce::ComboBox& box)
{
    g.setColour (QMXColours::colourNavy.withAlpha (0.75f));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) box.getWidth(), (float) box.getHeight(), 5.0f);
    // The arrow points down, is 8 wide and 6 high, and ends 2 pixels from the right edge. In a box
    // 22 high it runs from y = 8 to its tip at 14.
    const int x0 = box.getWidth() - 10;
    const int y0 = (int) ((float) box.getHeight() * 0.5f - 3.0f);
    juce::Path arrow;
    arrow.addTriangle ((float) x0, (float) y0, (float) (x0 + 4), (float) (y0 + 6), (float) (x0 + 8), (float) y0);
    auto* main = mainLook();
    g.setColour (main != nullptr ? main->getTextColour() : QMXColours::colourBlue);
    g.fillPath (arrow);
}

// Draws three diagonal grooves, each a dark line with a light one beside it, 4 pixels further from
// the corner each time. In a 16 by 16 area the first dark line goes from (12, 14) to (14, 12) and
// its light partner from (11, 14) to (14, 11).
void QMXDialogLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool, bool)
{
    for (int i = 0; i < 3; ++i)
    {
        g.setColour (darkGrey);
        g.drawLine ((float) (w - 4 - 4 * i), (float) (h - 2), (float) (w - 2), (float) (h - 4 - 4 * i));
        g.setColour (juce::Colour (211, 211, 211));
        g.drawLine ((float) (w - 5 - 4 * i), (float) (h - 2), (float) (w - 2), (float) (h - 5 - 4 * i));
    }
}

namespace
{
/** A document window marks its title-bar icon with this property (the
    framework keeps the icon to itself). */
bool hasTitleBarIcon (const juce::Component& window)
{
    // A window without the property yields an empty value, which converts to false, so unmarked
    // windows need no set-up.
    return window.getProperties()[QMXDialogLookAndFeel::titleBarIconProperty];
}
} // namespace

// Fills a single outline made of a rounded body and a raised tab at the top left that holds the
// title. The strip to the right of the tab, above y = 18, is left unpainted.
void QMXDialogLookAndFeel::fillResizableWindowBackground (juce::Graphics& g, int w, int h,
                                                          const juce::BorderSize<int>&, juce::ResizableWindow& window)
{
    const float fw = (float) w, fh = (float) h;
    g.setGradientFill (juce::ColourGradient (juce::Colour (29, 54, 75), 0.0f, 0.0f, juce::Colour (24, 38, 51), 0.0f,
                                             fh, false));
    // The tab's width follows the title, so font, height and the 20 pixels for the icon must match
    // drawDocumentWindowTitleBar. For a title 100 pixels wide with no icon, the flat top ends at
    // 110 and the curve reaches the body at 130.
    const float t = getAlertWindowFont().withHeight (15.0f).getStringWidthFloat (window.getName())
                    + (hasTitleBarIcon (window) ? 20.0f : 0.0f);
    juce::Path body;
    body.startNewSubPath (10.0f, 0.0f);
    body.lineTo (t + 10.0f, 0.0f);
    body.cubicTo (t + 20.0f, 0.0f, t + 20.0f, 18.0f, t + 30.0f, 18.0f);
    body.lineTo (fw - 10.0f, 18.0f);
    body.cubicTo (fw - 5.0f, 18.0f, fw, 23.0f, fw, 28.0f);
    body.lineTo (fw, fh - 10.0f);
    body.cubicTo (fw, fh - 5.0f, fw, fh, fw - 10.0f, fh);
    body.lineTo (10.0f, fh);
    body.cubicTo (5.0f, fh, 0.0f, fh - 5.0f, 0.0f, fh - 10.0f);
    body.lineTo (0.0f, 10.0f);
    body.cubicTo (0.0f, 5.0f, 5.0f, 0.0f, 10.0f, 0.0f);
    body.closeSubPath();
    g.fillPath (body);
}

// Writes the title onto the tab that fillResizableWindowBackground shaped. Two kinds of icon are
// handled: a window marked with the property gets 20 pixels kept free, while an image passed in is
// drawn here beside the text.
void QMXDialogLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int, int h,
                                                       int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                                       bool)
{
    const auto font = getAlertWindowFont().withHeight (15.0f);
    g.setFont (font);
    const int offset = hasTitleBarIcon (window) ? 20 : 0;
    int textW = font.getStringWidth (window.getName()) + offset;
    int iconW = 0, iconH = 0;
    if (icon != nullptr && icon->isValid())
    {
        iconH = (int) font.getHeight();
        // Scales the icon to the font height, keeping its proportions, and adds 4 pixels of space.
        // Multiplying before dividing keeps the integer result from collapsing to zero: a 32 by 32
        // icon at height 15 gives 19.
        iconW = icon->getWidth() * iconH / icon->getHeight() + 4;
        textW = juce::jmin (titleSpaceW, textW + iconW);
    }
    int textX = offset + 5;
    // Slides the title left when it would pass the end of the title space. If that space ends at
    // 200, a title 198 wide starts at 2 instead of 5.
    if (textX + textW > titleSpaceX + titleSpaceW)
        textX = titleSpaceX + titleSpaceW - textW;
    if (icon != nullptr && icon->isValid())
    {
        g.setOpacity (window.isActiveWindow() ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, textX, (h - iconH) / 2, iconW, iconH, juce::RectanglePlacement::centred, false);
        // Moving the start and cutting the width by the same amount keeps the right edge of the
        // text where it was.
        textX += iconW;
        textW -= iconW;
    }
    g.setColour (QMXColours::colourLightBlue);
    g.drawText (window.getName(), textX, 2, textW, h, juce::Justification::centredLeft, true);
}

juce::Button* QMXDialogLookAndFeel::createDocumentWindowButton (int buttonType)
{
    // Just the close button has pictures here; the other kinds come from the framework.
    if (buttonType != juce::DocumentWindow::closeButton)
        return LookAndFeel_V2::createDocumentWindowButton (buttonType);
    const auto plus = getEmbeddedImage (EmbeddedPicture::treePlus);
    const auto minusOver = getEmbeddedImage (EmbeddedPicture::treeMinusOver);
    const auto minus = getEmbeddedImage (EmbeddedPicture::treeMinus);
    return new QMXSwitchButton (nullptr, -1,
                                KWSwitchButton::Images { &plus, &minusOver, nullptr, nullptr, &minus, nullptr, nullptr,
                                                         nullptr });
}

// Sets the buttons out from the outer edge inwards, beginning with close. The position advances
// inside each branch, so a missing button leaves no gap.
void QMXDialogLookAndFeel::positionDocumentWindowButtons (juce::DocumentWindow&, int x, int y, int w, int h,
                                                          juce::Button* minimise, juce::Button* maximise,
                                                          juce::Button* close, bool onLeft)
{
    // With h = 24 the size is 21, and on the right-hand side close starts 26 pixels before the end
    // of the bar. The next button starts another 26 to the left.
    const int size = h - h / 8;
    int bx = onLeft ? x + 4 : x + w - size - size / 4;
    if (close != nullptr)
    {
        // Our close button keeps the size of its pictures.
        close->setTopLeftPosition (bx, 5);
        bx += onLeft ? size : -(size + size / 4);
    }
    // Swaps the local pointers alone, so that minimise comes next to close on the left, whereas
    // maximise does on the right.
    if (onLeft)
        std::swap (minimise, maximise);
    if (maximise != nullptr)
    {
        maximise->setBounds (bx, y, size, h);
        bx += onLeft ? size : -size;
    }
    if (minimise != nullptr)
        minimise->setBounds (bx, y, size, h);
}

} // namespace KORVANE_TAVIK_LOWBREL
