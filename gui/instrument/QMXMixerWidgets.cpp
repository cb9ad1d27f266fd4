/*
 * Draws and updates the small controls of a mixer strip: effect and output buttons, the caption
 * label and the level meter. The buttons do not toggle on a click; their lit state follows
 * parameters or calls from outside, set without notification so that an update does not pass for a
 * user action. The meter works in two halves, setLevel raising the bar to a peak and decayTick
 * lowering it, so it needs regular ticks to fall.
 */
#include "gui/instrument/QMXMixerWidgets.h"
#include "gui/instrument/QMXInstrumentButtons.h"

#include "data/chunks/EffectSlotLayout.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/QMXEmbeddedArtwork.h"
#include "gui/toolkit/QMXListBoxLookAndFeel.h"
#include "gui/toolkit/QMXLookAndFeel.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace mixerWidgets
{
constexpr int hostKindParameter = 3202;
constexpr int firstOutputParameter = 1735;
constexpr int selectedDrumParameter = 2538;
constexpr float standaloneHostKind = 1.0f;

juce::Font captionFont()
{
    auto* look = getQMXLookAndFeel();
    return look != nullptr ? look->getDefaultFont() : juce::Font (11.0f);
}

/** The button's name in black, centred on one line in the area. */
void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
{
    g.setColour (juce::Colours::black);
    g.setFont (captionFont());
    // A name too wide for the button is squeezed to no less than 70 percent of its width before it
    // is shortened.
    g.drawFittedText (text, area, juce::Justification::centred, 1, 0.7f);
}
} // namespace mixerWidgets
} // namespace

//==============================================================================
KWSwitchButton::ImageData QMXFXButton::buttonImages()
{
    // The normal and down pictures trade places between the unlit and lit sets, so holding the
    // button down previews the opposite state.
    auto data = [] (EmbeddedPicture p) {
        const auto entry = getEmbeddedPicture (p);
        return KWImageData { entry.data, entry.size };
    };
    using P = EmbeddedPicture;
    // Off normal, over, down, disabled; on normal, over, down, disabled.
    return { data (P::outputSelectNormal), data (P::outputSelectOver), data (P::outputSelectOn), {},
             data (P::outputSelectOn),     {},                          data (P::outputSelectNormal), {} };
}

QMXFXButton::QMXFXButton (KWGuiInterface* guiInterface, int kind, uint8_t strip, uint8_t slot, const juce::String& name,
                          bool lit, int effectKind)
    : QMXDraggableImageButton (guiInterface, -1, kind, slot, name, buttonImages()), mStrip (strip), mKind (effectKind),
      mBypassId (EffectSlotLayout::fxSlotFirstParameterId (strip, slot) + EffectSlotLayout::kBypassParameter)
{
    // The lamp shows whether the effect runs, so a click must not flip it by itself.
    setClickingTogglesState (false);
    setToggleState (lit, juce::dontSendNotification);
    if (gui != nullptr)
        gui->addParameterListener (mBypassId, this);
}

QMXFXButton::~QMXFXButton()
{
    if (gui != nullptr)
        gui->removeParameterListener (mBypassId, this);
}

// Lifting the bypass does not light an empty slot; its toggle state is left as it was.
void QMXFXButton::setBypassed (bool bypassed)
{
    if (bypassed)
        setToggleState (false, juce::dontSendNotification);
    else if (mKind != kEmptyKind)
        setToggleState (true, juce::dontSendNotification);
}

void QMXFXButton::setFxName (const juce::String& name, int kind, bool active)
{
    setName (name);
    mKind = kind;
    // Uses the new kind, so an empty slot stays unlit even when active is true.
    setToggleState (active && kind != kEmptyKind, juce::dontSendNotification);
    repaint();
}

void QMXFXButton::parameterChanged (int id, float value)
{
    if (id != mBypassId)
    {
        KWSwitchButton::parameterChanged (id, value);
        return;
    }
    // Any value other than exactly 0 counts as bypassed.
    setToggleState (value == 0.0f && mKind != kEmptyKind, juce::dontSendNotification);
}

bool QMXFXButton::isUnavailable()
{
    if (EffectSlotLayout::isFxTypeUnavailable (mKind, mStrip))
        return true;
    if (mKind != kDistortionKind || gui == nullptr)
        return false;
    // Taking the bypass offset off again gives the slot's first parameter, which holds the
    // Distortion mode. Scaled to full range and cut to an int, modes count from 0, so 2 is the
    // third.
    const float first = gui->getParameter (mBypassId - EffectSlotLayout::kBypassParameter);
    return (int) (first * (float) EffectSlotLayout::kFullScale) == 2;
}

void QMXFXButton::paintOverChildren (juce::Graphics& g)
{
    // The area keeps the full height but starts at -2, which lifts the centred text by two pixels.
    mixerWidgets::drawCaption (g, getName(), { 0, -2, getWidth(), getHeight() });
    if (! isUnavailable())
        return;
    g.setColour (juce::Colour (255, 0, 0).withAlpha (0.5f));
    g.fillRect (getLocalBounds());
}

//==============================================================================
QMXOutputSelectButton::QMXOutputSelectButton (KWGuiInterface* guiInterface, uint8_t track)
    : QMXSwitchButton (guiInterface, -1, QMXFXButton::buttonImages()), mTrack (track)
{
    setClickingTogglesState (false);
    if (gui != nullptr && gui->getParameter (mixerWidgets::hostKindParameter) == mixerWidgets::standaloneHostKind)
        setEnabled (false);
    updateFromParameter();
}

void QMXOutputSelectButton::updateFromParameter()
{
    const float value = gui != nullptr ? gui->getParameter (mixerWidgets::firstOutputParameter + mTrack) : 0.0f;
    // Outputs are stored from 0: value 0 gives 1, shown as Master and unlit, and value 1 gives Out
    // 2, lit. Without an interface the button reads Master.
    const int n = (int) value + 1;
    setToggleState (n >= 2, juce::dontSendNotification);
    setName (n == 1 ? juce::String ("Master") : "Out " + juce::String (n));
    repaint();
}

void QMXOutputSelectButton::paintOverChildren (juce::Graphics& g)
{
    mixerWidgets::drawCaption (g, getName(), { 0, -1, getWidth(), getHeight() });
}

//==============================================================================
QMXDoubleClickableLabel::QMXDoubleClickableLabel (KWGuiInterface* gui, int strip, const juce::String& text)
    : juce::Label (text, text), mGui (gui), mStrip (strip)
{
}

void QMXDoubleClickableLabel::mouseDown (const juce::MouseEvent& event)
{
    // Captions of the returns and the master, 16 to 18, select nothing; the press still reaches
    // the label.
    if (mStrip >= 0 && mStrip <= 15 && mGui != nullptr)
        mGui->setParameter (2, mixerWidgets::selectedDrumParameter, selectedDrumValue (mStrip), true, false, false);
    juce::Label::mouseDown (event);
}

//==============================================================================
AudioMeter::AudioMeter (const juce::Image* image)
    : mImage (image != nullptr ? *image : getEmbeddedImage (EmbeddedPicture::meterBar))
{
    // Promises that paint covers the whole area, which is why paint fills it with black before it
    // may return early.
    setOpaque (true);
}

void AudioMeter::setLevel (int decibels)
{
    // Maps -90 to 24 dB onto 0 to 1, clamped at both ends: -33 dB gives 57 / 114, or 0.5.
    const float level = juce::jlimit (0.0f, 1.0f, ((float) decibels + 90.0f) / 114.0f);
    // A lower or equal level is ignored and leaves the fall running; only decayTick brings the bar
    // down.
    if (level <= mLevel)
        return;
    mLevel = level;
    // A peak of 0.5 sets 5, so the bar reaches rest on the sixth tick.
    mTicks = (int) (10.0f * mLevel);
    mStep = 0.1f;
    repaint();
}

void AudioMeter::decayTick()
{
    const int remembered = mTicks--;
    // A negative count means the bar is at rest, so an idle meter asks for no repaint.
    if (remembered < 0)
        return;
    // The count decides the last tick, not the float sum of the steps, so
    // a peak p always takes (int) (10 p) + 1 ticks.
    mLevel = remembered == 0 ? 0.0f : juce::jmax (0.0f, mLevel - mStep);
    if (remembered == 0)
        mTicks = -1;
    repaint();
}

void AudioMeter::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    if (! mImage.isValid())
        return;
    const int w = mImage.getWidth(), h = mImage.getHeight();
    const int b = (int) ((float) h * mLevel);
    if (b <= 0)
        return;
    // Source and destination are the same rectangle, so the picture is uncovered from the bottom,
    // not stretched: at 0.5 a picture 100 high shows its rows 50 to 99.
    g.drawImage (mImage, 0, h - b, w, b, 0, h - b, w, b);
}

} // namespace KORVANE_TAVIK_LOWBREL
