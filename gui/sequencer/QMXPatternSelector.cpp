/*
 * Builds bank and pattern buttons from groups of four embedded pictures and lets a tool bar link
 * them. A bank that is switched on rewrites the values of the sixteen pattern buttons, so a
 * pattern button dragged afterwards carries the value for that bank. Toggle state follows clicks
 * within the two radio groups, while highlights are set from outside and leave it as it is. Both
 * decide which picture is shown, and the hit test reads that picture, so the clickable shape
 * follows the look.
 */
#include "gui/sequencer/QMXPatternSelector.h"

#include "gui/sequencer/QMXPatternSelectorLayout.h"
#include "gui/toolkit/QMXEmbeddedArtwork.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace patternSelector
{
constexpr int minimumAlpha = 63;

// Decodes four consecutive embedded entries starting at first. Their order must be off, over, on,
// highlight, because the braces below fill the struct by position.
QMXSelectorPictures pictures (EmbeddedPicture first)
{
    auto at = [first] (int k) {
        const auto entry = getEmbeddedPicture (static_cast<EmbeddedPicture> (static_cast<int> (first) + k));
        return decodeImageData ({ entry.data, entry.size });
    };
    return { at (0), at (1), at (2), at (3) };
}

EmbeddedPicture bankFirst (int bank)
{
    return static_cast<EmbeddedPicture> (static_cast<int> (EmbeddedPicture::songBankFirst) + 4 * bank);
}

EmbeddedPicture patternFirst (int pattern)
{
    return static_cast<EmbeddedPicture> (static_cast<int> (EmbeddedPicture::songPatternFirst) + 4 * pattern);
}

/** Off, over and on by toggle state; highlighted, the highlight picture
    with the on picture under the mouse, whatever the toggle state. */
KWSwitchButton::Images imagesFor (const QMXSelectorPictures& p, bool highlight)
{
    // The returned set points into p, so p has to live as long as the pointers are used; the
    // buttons pass their own mPictures. Giving the same pair to the off and on halves is what
    // makes a highlight hide the toggle state.
    if (highlight)
        return { &p.highlight, &p.on, nullptr, nullptr, &p.highlight, &p.on, nullptr, nullptr };
    return { &p.off, &p.over, nullptr, nullptr, &p.on, &p.on, nullptr, nullptr };
}

/** Inside the shown picture, on a pixel of alpha above 63. */
bool opaqueAt (const juce::Drawable* shown, int x, int y)
{
    auto* picture = dynamic_cast<const juce::DrawableImage*> (shown);
    if (picture == nullptr)
        return false;
    const auto& image = picture->getImage();
    // Turns button coordinates into image coordinates: with the picture at x 3, a click at x 10
    // reads column 7.
    const int px = x - shown->getX(), py = y - shown->getY();
    return image.isValid() && px >= 0 && py >= 0 && px < image.getWidth() && py < image.getHeight()
           && image.getPixelAt (px, py).getAlpha() > minimumAlpha;
}

void prepare (KWSwitchButton& button)
{
    // Acting on the press means a pattern is already selected when a drag starts from it.
    button.setClickingTogglesState (true);
    button.setTriggeredOnMouseDown (true);
}
} // namespace patternSelector
} // namespace

//==============================================================================
QMXBankSelectButton::QMXBankSelectButton (int index)
    : QMXSwitchButton (nullptr, -1, KWSwitchButton::ImageData {}), mIndex (index),
      mPictures (patternSelector::pictures (patternSelector::bankFirst (index)))
{
    // The base is constructed with empty image data because mPictures does not exist yet at that
    // point; the real pictures go in here.
    setImages (patternSelector::imagesFor (mPictures, false));
    setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    patternSelector::prepare (*this);
    setName ("Bank " + juce::String::charToString ((juce::juce_wchar) ('A' + index)));
}

void QMXBankSelectButton::setHighlight (bool on)
{
    if (on == mHighlight)
        return;
    mHighlight = on;
    setImages (patternSelector::imagesFor (mPictures, on));
    repaint();
}

bool QMXBankSelectButton::hitTest (int x, int y) { return patternSelector::opaqueAt (getShownDrawable(), x, y); }

//==============================================================================
QMXPatternSelectButton::QMXPatternSelectButton (int index)
    : KWSwitchButton (nullptr, -1, KWSwitchButton::ImageData {}), mPatternValue (index), mIndex (index),
      mPictures (patternSelector::pictures (patternSelector::patternFirst (index)))
{
    setImages (patternSelector::imagesFor (mPictures, false));
    setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    patternSelector::prepare (*this);
    setName ("Pattern " + juce::String (index + 1));
}

void QMXPatternSelectButton::setHighlight (bool on)
{
    if (on == mHighlight)
        return;
    mHighlight = on;
    setImages (patternSelector::imagesFor (mPictures, on));
    repaint();
}

bool QMXPatternSelectButton::hitTest (int x, int y) { return patternSelector::opaqueAt (getShownDrawable(), x, y); }

void QMXPatternSelectButton::mouseDown (const juce::MouseEvent& event)
{
    mDragStarted = false;
    KWSwitchButton::mouseDown (event);
}

void QMXPatternSelectButton::mouseDrag (const juce::MouseEvent& event)
{
    KWSwitchButton::mouseDrag (event);
    // Slight movement during a press is not yet a drag, and mDragStarted lets one press start at
    // most one.
    if (! event.mouseWasDraggedSinceMouseDown() || mDragStarted)
        return;
    mDragStarted = true;
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
        container->startDragging (kDragDescription, this, juce::ScaledImage(), false, nullptr, &event.source);
}

void QMXPatternSelectButton::mouseUp (const juce::MouseEvent& event)
{
    mDragStarted = false;
    KWSwitchButton::mouseUp (event);
}

//==============================================================================
QMXPatternSelectorToolBar::QMXPatternSelectorToolBar() : juce::Component ("Pattern selector")
{
    for (int i = 0; i < 4; ++i)
    {
        auto& bank = mBanks[(size_t) i];
        bank = std::make_unique<QMXBankSelectButton> (i);
        // Radio groups act among siblings with the same id; banks and patterns share this parent
        // and need two ids, or choosing a bank would switch off the pattern.
        bank->setRadioGroupId (1);
        bank->addListener (this);
        addAndMakeVisible (*bank);
    }
    for (int j = 0; j < 16; ++j)
    {
        auto& pattern = mPatterns[(size_t) j];
        pattern = std::make_unique<QMXPatternSelectButton> (j);
        pattern->setRadioGroupId (2);
        pattern->addListener (this);
        addAndMakeVisible (*pattern);
    }
    // No notification is needed: the pattern buttons were built with the values 0 to 15, which are
    // those of bank 0.
    mBanks[0]->setToggleState (true, juce::dontSendNotification);
    mPatterns[0]->setToggleState (true, juce::dontSendNotification);
    setInterceptsMouseClicks (false, true);
}

QMXPatternSelectorToolBar::~QMXPatternSelectorToolBar()
{
    for (auto& bank : mBanks)
        bank->removeListener (this);
    for (auto& pattern : mPatterns)
        pattern->removeListener (this);
}

void QMXPatternSelectorToolBar::resized()
{
    namespace L = QMXPatternSelectorLayout;
    for (int i = 0; i < 4; ++i)
        mBanks[(size_t) i]->setTopLeftPosition (L::banks[i].x, L::banks[i].y);
    for (int j = 0; j < 16; ++j)
        mPatterns[(size_t) j]->setTopLeftPosition (L::patterns[j].x, L::patterns[j].y);
}

void QMXPatternSelectorToolBar::buttonClicked (juce::Button* button)
{
    for (int i = 0; i < 4; ++i)
    {
        if (button != mBanks[(size_t) i].get())
            continue;
        // A bank that its group has just switched off must not write its values over those of the
        // new one. For bank 2, pattern button 5 gets 2 * 16 + 5 = 37.
        if (button->getToggleState())
            for (int j = 0; j < 16; ++j)
                mPatterns[(size_t) j]->setPatternValue (i * 16 + j);
        return;
    }
}

void QMXPatternSelectorToolBar::highlightPattern (bool on, int value, bool exclusive)
{
    const bool names = value >= 0 && value < 64;
    // 37 gives bank 2 and pattern 5. The -1 for an outside value matches no index, so the
    // exclusive loops below clear everything.
    const int bank = names ? value / 16 : -1, pattern = names ? value % 16 : -1;
    if (exclusive)
    {
        for (int j = 0; j < 16; ++j)
            mPatterns[(size_t) j]->setHighlight (on && j == pattern);
        for (int i = 0; i < 4; ++i)
            mBanks[(size_t) i]->setHighlight (on && i == bank);
        return;
    }
    if (! names)
        return;
    // Earlier highlights stay: calls for 5 and 38 leave bank buttons 0 and 2 and pattern buttons 5
    // and 6 highlighted.
    mPatterns[(size_t) pattern]->setHighlight (on);
    mBanks[(size_t) bank]->setHighlight (on);
}

} // namespace KORVANE_TAVIK_LOWBREL
