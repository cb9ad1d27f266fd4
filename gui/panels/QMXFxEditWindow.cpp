/*
 * Shows the two effects of one mixer strip in a pair of panels under a shared title strip.
 * setFxSlots takes a kind from each record, builds the panel for it and binds that panel to its
 * position; a further call replaces both. One switch writes a single parameter for all effects and
 * enables or disables the panels with it. The mouse handlers share the hover flag: a move over the
 * strip sets it, and a release there asks the owner to hide the window only while it is set.
 */
#include "gui/panels/QMXFxEditWindow.h"

#include "gui/panels/QMXFxPanels.h"

#include "data/chunks/EffectSlotLayout.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/QMXEmbeddedArtwork.h"
#include "gui/toolkit/KWSwitchButton.h"
#include "gui/toolkit/QMXLookAndFeel.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
const juce::Colour kTitleColour { 0xffbfdfff };

juce::Image pictureOf (EmbeddedPicture which)
{
    const auto entry = getEmbeddedPicture (which);
    return decodeImageData ({ entry.data, entry.size });
}
} // namespace

QMXFxEditWindow::QMXFxEditWindow (KWGuiInterface* gui, FXEditorListener* owner) : mGui (gui), mOwner (owner)
{
    mOnOff.setButtonText ({});
    mOnOff.setClickingTogglesState (true);
    mOnOff.setToggleState (true, juce::dontSendNotification);
    mOnOff.addListener (this);
    addAndMakeVisible (mOnOff);
    mStrip = pictureOf (EmbeddedPicture::fxWindowTitleStrip);
    mCloseHighlighted = pictureOf (EmbeddedPicture::fxWindowCloseHighlighted);
    mCloseNormal = pictureOf (EmbeddedPicture::fxWindowCloseNormal);
    // Moves and releases over the panels reach the window too.
    addMouseListener (this, true);
}

QMXFxEditWindow::~QMXFxEditWindow()
{
    removeMouseListener (this);
    mOnOff.removeListener (this);
    // Position 1 goes first: the panels leave as they came, one at a time.
    mPanels[1].reset();
    mPanels[0].reset();
}

// A word 11 of 0x1C05 gives 0x1C, kind 28. The unsigned cast keeps a word with its top bit set
// positive before the shift.
int QMXFxEditWindow::kindOf (const int16_t* record)
{
    if (record == nullptr)
        return EffectSlotLayout::kEmptyType;
    return (static_cast<uint16_t> (record[11]) >> 8) & 0xFF;
}

void QMXFxEditWindow::setFxSlots (int windowKind, const int16_t* record0, const int16_t* record1,
                                  KorvanePreset* kitPreset)
{
    mWindowKind = (uint8_t) windowKind;
    const std::array<const int16_t*, 2> records { { record0, record1 } };
    for (int position = 0; position < 2; ++position)
    {
        const auto p = (size_t) position;
        mRecords[p] = records[p];
        mKinds[p] = (uint8_t) kindOf (records[p]);
        // The old panel goes before the new one binds: a panel of the same
        // kind on the other side keeps the kind's presets alive meanwhile.
        mPanels[p].reset();
        createPanel (position, kitPreset);
        // A juce component starts enabled, so only the off state has to be applied to a new panel;
        // a nonzero parameter means off.
        if (mGui != nullptr && mGui->getParameter (kEffectsOffParameter) != 0.0f)
            mPanels[p]->setEnabled (false);
    }
    repaint();
}

// Needs mKinds for the position to be set already, since it picks the panel class.
void QMXFxEditWindow::createPanel (int position, KorvanePreset* kitPreset)
{
    const auto p = (size_t) position;
    mPanels[p] = createFxPanel (mKinds[p], mGui, mOwner);
    mPanels[p]->bindToSlot (mWindowKind, position, kitPreset);
    addAndMakeVisible (*mPanels[p]);
    // The window's own size did not change, so juce would not call this by itself and the new
    // panel would stay at 0, 0.
    resized();
}

// Kind 2 at position 1 gives "TRACK 3 - FX 2", and kind 16 at position 0 gives "RETURN 1 - FX". A
// number outside 0 to 17 is titled as the master.
juce::String QMXFxEditWindow::titleFor (int windowKind, int position)
{
    const juce::String number (position + 1);
    if (windowKind >= 0 && windowKind <= 15)
        return "TRACK " + juce::String (windowKind + 1) + " - FX " + number;
    if (windowKind == 16 || windowKind == 17)
        return "RETURN " + number + " - FX";
    return "MASTER - FX " + number;
}

void QMXFxEditWindow::buttonClicked (juce::Button* button)
{
    if (button != &mOnOff)
        return;
    // The parameter counts the other way round: switch on writes 0, switch off writes 1.
    const bool on = mOnOff.getToggleState();
    if (mGui != nullptr)
        mGui->setParameter (2, kEffectsOffParameter, on ? 0.0f : 1.0f, true, false, false);
    for (auto& panel : mPanels)
        if (panel != nullptr)
            panel->setEnabled (on);
}

// The switch lies inside the strip, so without this test a click on it would also count as a click
// on the close area.
bool QMXFxEditWindow::startedOnToggle (const juce::MouseEvent& event) const
{
    return event.originalComponent == &mOnOff || event.eventComponent == &mOnOff;
}

void QMXFxEditWindow::mouseMove (const juce::MouseEvent& event)
{
    // Events from the panels carry the panel's own coordinates; they must be turned into the
    // window's before y is compared with the strip.
    const auto at = event.getEventRelativeTo (this).getPosition();
    const bool over = at.y < kStripBottom && ! startedOnToggle (event);
    if (over != mHover)
    {
        mHover = over;
        repaint();
    }
}

void QMXFxEditWindow::mouseExit (const juce::MouseEvent& event)
{
    // Out of the window, not only out of one of its children.
    if (mHover && ! getLocalBounds().contains (event.getEventRelativeTo (this).getPosition()))
    {
        mHover = false;
        repaint();
    }
}

void QMXFxEditWindow::mouseUp (const juce::MouseEvent& event)
{
    if (! mHover || startedOnToggle (event) || event.getEventRelativeTo (this).getPosition().y >= kStripBottom)
        return;
    // Cleared before the owner is called, so the strip is not still highlighted when the window is
    // shown again.
    mHover = false;
    repaint();
    // The whole strip is the close area; the owner slides the window out.
    if (mOwner != nullptr)
        mOwner->setFxEditWindowVisible (false);
}

// With a strip 1000 wide, position 0 spans x 161 to 461 and position 1 spans 661 to 961: each
// title ends 39 pixels before the right edge of its half.
juce::Rectangle<int> QMXFxEditWindow::titleBox (int position) const
{
    const int w = mStrip.getWidth();
    return { (position == 0 ? w / 2 : w) - 339, 11, 300, 18 };
}

juce::Rectangle<int> QMXFxEditWindow::closeBox() const
{
    return { mStrip.getWidth() - 27, 6, 25, 25 };
}

void QMXFxEditWindow::paint (juce::Graphics& g)
{
    g.setColour (kTitleColour);
    g.drawHorizontalLine (2, 0.0f, (float) getWidth());
    if (mStrip.isValid())
        g.drawImageAt (mStrip, 0, 6);
    const auto& close = mHover ? mCloseHighlighted : mCloseNormal;
    if (close.isValid())
        g.drawImage (close, closeBox().toFloat(), juce::RectanglePlacement::stretchToFit);

    auto* look = getQMXLookAndFeel();
    auto font = (look != nullptr ? look->getDefaultFont() : juce::Font (11.0f)).withExtraKerningFactor (0.1f);
    font.setHeightWithoutChangingWidth (8.0f);
    g.setFont (font);
    g.setColour (kTitleColour.withAlpha (0.5f));
    for (int position = 0; position < 2; ++position)
        g.drawFittedText (titleFor (mWindowKind, position), titleBox (position), juce::Justification::bottomRight, 1, 0.7f);
}

// Also runs from createPanel, when the second panel may not exist yet, hence the null checks.
// Panels are moved but keep their own size.
void QMXFxEditWindow::resized()
{
    mOnOff.setBounds (4, 10, 17, 17);
    if (mPanels[0] != nullptr)
        mPanels[0]->setTopLeftPosition (0, kPanelTop);
    if (mPanels[1] != nullptr)
        mPanels[1]->setTopLeftPosition (getWidth() / 2, kPanelTop);
}

} // namespace KORVANE_TAVIK_LOWBREL
