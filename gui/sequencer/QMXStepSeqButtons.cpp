/*
 * Implements the buttons of a step grid, which display a step and leave the editing to the grid.
 * The base class tracks hover and press, then forwards each mouse event to its parent, with
 * presses, drags and releases held back while disabled. The on, current and beatStart flags are
 * only read here; whoever sets them must also ask for the repaint. The two derived buttons turn
 * the same flags into a picture in shownPicture, each with its own order of precedence, and paint
 * draws the result. The hardware-like key also follows two parameters and keeps a caption placed
 * over itself.
 */
#include "gui/sequencer/QMXStepSeqButtons.h"

#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/KWSwitchButton.h"
#include "gui/toolkit/QMXResourceStore.h"
#include "gui/toolkit/QMXStepButtonPictures.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace seqStepKeys
{
constexpr int captions = 3252;
constexpr int displayStyle = 2453;
// These are resource image ids, returned by shownPicture and looked up in paint, whereas the two
// constants above are parameter ids.
constexpr int playing = 18, set = 20, empty = 21, disabled = 24, underMouse = 25;
} // namespace seqStepKeys
} // namespace

QMXStepSeqButton::QMXStepSeqButton (int index, KWGuiInterface* guiInterface)
    : juce::Component (juce::String (index + 1)), gui (guiInterface)
{
}

// Calls the given handler on the parent, and since the handlers are virtual the grid's own
// override runs. JUCE keeps sending drags to the button where the press began, so the position is
// converted to the grid's coordinates, from which the grid can tell the step under the mouse.
// Without a parent the event is dropped.
void QMXStepSeqButton::passOn (const juce::MouseEvent& event, void (juce::Component::*handler) (const juce::MouseEvent&))
{
    if (auto* grid = getParentComponent())
        (grid->*handler) (event.getEventRelativeTo (grid));
}

void QMXStepSeqButton::mouseEnter (const juce::MouseEvent& event)
{
    hover = true;
    repaint();
    passOn (event, &juce::Component::mouseEnter);
}

void QMXStepSeqButton::mouseExit (const juce::MouseEvent& event)
{
    hover = false;
    // Cleared here as well because mouseUp returns early on a button that was disabled while held
    // down.
    pressed = false;
    repaint();
    passOn (event, &juce::Component::mouseExit);
}

void QMXStepSeqButton::mouseDown (const juce::MouseEvent& event)
{
    if (! isEnabled())
        return;
    // No repaint is needed, as neither shownPicture looks at pressed.
    pressed = true;
    passOn (event, &juce::Component::mouseDown);
}

void QMXStepSeqButton::mouseDrag (const juce::MouseEvent& event)
{
    if (isEnabled())
        passOn (event, &juce::Component::mouseDrag);
}

void QMXStepSeqButton::mouseUp (const juce::MouseEvent& event)
{
    if (! isEnabled())
        return;
    pressed = false;
    repaint();
    passOn (event, &juce::Component::mouseUp);
}

//==============================================================================
QMXPatternViewSeqStepButton::QMXPatternViewSeqStepButton (int index, KWGuiInterface* guiInterface)
    : QMXStepSeqButton (index, guiInterface), mSet (getStepButtonPicture (StepButtonPicture::set)),
      mSetAlternate (getStepButtonPicture (StepButtonPicture::setAlternate)),
      mEmpty (getStepButtonPicture (StepButtonPicture::empty)),
      mEmptyPlaying (getStepButtonPicture (StepButtonPicture::emptyPlaying)),
      mEmptyUnderMouse (getStepButtonPicture (StepButtonPicture::emptyUnderMouse)),
      mDisabled (getStepButtonPicture (StepButtonPicture::disabled))
{
}

// Returns true only if the mode flips, and does not repaint, so the caller can use the result to
// decide on that.
bool QMXPatternViewSeqStepButton::setAccentMode (bool accent)
{
    const bool changed = accent != accentMode;
    accentMode = accent;
    return changed;
}

int QMXPatternViewSeqStepButton::shownPicture() const noexcept
{
    if (! isEnabled())
        return (int) StepButtonPicture::disabled;
    // Accent mode swaps the two set pictures. A set step that is not playing shows set normally
    // and setAlternate in accent mode; the playing one does the opposite. Hover is considered only
    // for empty steps that are not playing.
    if (on)
        return (int) ((accentMode ? current : ! current) ? StepButtonPicture::set : StepButtonPicture::setAlternate);
    if (current)
        return (int) StepButtonPicture::emptyPlaying;
    return (int) (hover ? StepButtonPicture::emptyUnderMouse : StepButtonPicture::empty);
}

void QMXPatternViewSeqStepButton::paint (juce::Graphics& g)
{
    const juce::Image* picture = &mEmpty;
    switch ((StepButtonPicture) shownPicture())
    {
        case StepButtonPicture::disabled: picture = &mDisabled; break;
        case StepButtonPicture::set: picture = &mSet; break;
        case StepButtonPicture::setAlternate: picture = &mSetAlternate; break;
        case StepButtonPicture::emptyPlaying: picture = &mEmptyPlaying; break;
        case StepButtonPicture::emptyUnderMouse: picture = &mEmptyUnderMouse; break;
        case StepButtonPicture::empty: break;
    }
    if (picture->isValid())
        g.drawImageAt (*picture, 0, 9);
    if (beatStart)
    {
        g.setColour (juce::Colour (kBeatMarkColour));
        // The inner cast puts the dot on a whole pixel: a width of 39 gives 17.5, hence 17. It
        // ends at y 6, above the picture that starts at 9.
        g.fillEllipse ((float) (int) ((float) getWidth() * 0.5f - 2.0f), 1.0f, 5.0f, 5.0f);
    }
}

//==============================================================================
QMXHWSeqStepButton::QMXHWSeqStepButton (int index, KWGuiInterface* guiInterface) : QMXStepSeqButton (index, guiInterface)
{
    if (gui == nullptr)
        return;
    gui->addParameterListener (seqStepKeys::captions, this);
    gui->addParameterListener (seqStepKeys::displayStyle, this);
}

QMXHWSeqStepButton::~QMXHWSeqStepButton()
{
    // Mirrors the constructor, so the interface keeps no pointer to a destroyed key. It must
    // therefore outlive the key.
    if (gui == nullptr)
        return;
    gui->removeParameterListener (seqStepKeys::captions, this);
    gui->removeParameterListener (seqStepKeys::displayStyle, this);
}

void QMXHWSeqStepButton::attachShortcutLabel (const juce::String& text, juce::Component* grid)
{
    // The key keeps a plain pointer to a label it does not own, so the label has to stay alive as
    // long as the key can be moved, resized or told of a parameter change.
    mCaption = createShortcutLabel (text, grid);
    if (mCaption == nullptr)
        return;
    mCaption->setVisible (gui != nullptr && gui->getParameter (seqStepKeys::captions) != 0.0f);
    // Captions take no clicks: the keys under them must stay pressable.
    mCaption->setInterceptsMouseClicks (false, false);
    placeCaption();
}

int QMXHWSeqStepButton::shownPicture() const noexcept
{
    using namespace seqStepKeys;
    if (! isEnabled())
        return disabled;
    // Playing is tested before set, so a set step shows the playing picture while its turn lasts.
    if (current)
        return playing;
    if (on)
        return set;
    return hover ? underMouse : empty;
}

void QMXHWSeqStepButton::paint (juce::Graphics& g)
{
    // The variant is asked for on every paint, which is why a change of display style needs no
    // more than a repaint.
    const int variant = gui != nullptr ? gui->getImageVariantIndex() : imageVariantIndex();
    if (auto* picture = getResourceStore()->getResourceImage (shownPicture(), variant))
        g.drawImageAt (*picture, 0, 0);
}

void QMXHWSeqStepButton::placeCaption()
{
    // Centres the 200 pixel caption on the key, then shifts it 5 to the left: a key at x 100, 40
    // wide, puts it at 15. The top is fixed in the parent and ignores the key's own y.
    if (mCaption != nullptr)
        mCaption->setBounds (getX() + (getWidth() - 200) / 2 - 5, -8, 200, 40);
}

// JUCE calls resized only for a new size and moved only for a new position, so both have to place
// the caption.
void QMXHWSeqStepButton::resized() { placeCaption(); }

void QMXHWSeqStepButton::moved() { placeCaption(); }

void QMXHWSeqStepButton::parameterChanged (int parameterId, float value)
{
    if (parameterId == seqStepKeys::captions && mCaption != nullptr)
        mCaption->setVisible (value != 0.0f);
    else if (parameterId == seqStepKeys::displayStyle)
        repaint();
}

} // namespace KORVANE_TAVIK_LOWBREL
