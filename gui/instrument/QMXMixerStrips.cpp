/*
 * Builds the mixer's strips on a shared base, where the strip number fixes labels, controls and
 * parameter ids: 0 to 15 are tracks, 16 and 17 returns, 18 the master. Each constructor makes its
 * controls and loads its backgrounds; setKitPreset then fills in names and values, read from the
 * parameters and the effects listener rather than kept here. Effect clicks go to that listener,
 * while the output menu and a press on a track strip write parameters through the GUI interface.
 * The window-open message sets one flag, which decides both which controls are hidden and which
 * background is drawn.
 */
#include "gui/instrument/QMXMixerStrips.h"
#include "gui/instrument/QMXInstrumentButtons.h"

#include "data/preset/QMXPreset.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/QMXEmbeddedArtwork.h"
#include "gui/toolkit/QMXListBoxLookAndFeel.h"
#include "gui/toolkit/QMXLookAndFeel.h"
#include "platform/QMXDialogs.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace mixerStrips
{
constexpr int masterVolume = 0;
// Base ids are added to a strip number, so neighbouring ranges must not grow: volumes run from 39
// to 56 (sixteen tracks and two returns), directly before the first pan at 57. Pan and the two
// sends have ids for the sixteen tracks only.
constexpr int firstVolume = 39;
constexpr int firstPan = 57;
constexpr int firstSend1 = 73;
constexpr int firstSend2 = 89;
constexpr int firstOutput = 1735;
constexpr int firstVolumeLane = 2641;
constexpr int firstPanLane = 2657;
constexpr int firstSend1Lane = 2673;
constexpr int firstSend2Lane = 2689;
constexpr int selectedDrum = 2538;
constexpr int dragKindInsertEffects = 5;
constexpr int outputCount = 16;
constexpr double sendSkew = 0.3;
// The float is widened on purpose of value: the result is the double nearest to 1.7f, not the
// double 1.7.
constexpr double volumeSkew = (double) 1.7f;
const juce::Colour labelColour { 0xff7aacde };
const juce::Colour selectedLabelColour { 0xffff9900 };

ResourceEntry entryOf (EmbeddedPicture picture) { return getEmbeddedPicture (picture); }

// A lone effect needs no number; with two, slots 0 and 1 read "FX 1" and "FX 2".
juce::String effectButtonText (int effectCount, int slot)
{
    return effectCount == 1 ? juce::String ("FX") : "FX " + juce::String (slot + 1);
}
} // namespace mixerStrips
} // namespace

// The effects listener is not owned and may be null. It is used again by setKitPreset and
// buttonClicked, so when given it has to stay valid as long as the strip.
QMXSlice::QMXSlice (KWGuiInterface* guiInterface, FXSelectorListener* effects, void* senderA, void* senderB, int strip,
                    int effectCount)
    : QMXMuteSoloButtonHandler (guiInterface, strip, senderA, senderB), mEffects (effects), mEffectCount (effectCount)
{
    using namespace mixerStrips;
    setLookAndFeel (getQMXMixerLookAndFeel());
    // The background starts at kBackgroundTop, leaving the rows above it unpainted, so the parent
    // has to show through there.
    setOpaque (false);

    mLeftMeter = std::make_unique<AudioMeter> (nullptr);
    mRightMeter = std::make_unique<AudioMeter> (nullptr);
    addAndMakeVisible (*mLeftMeter);
    addAndMakeVisible (*mRightMeter);

    mTopLabel = std::make_unique<QMXDoubleClickableLabel> (gui, strip, juce::String (strip + 1));
    mBottomLabel = std::make_unique<QMXDoubleClickableLabel> (gui, strip, juce::String());
    configureLabel (*mTopLabel);
    configureLabel (*mBottomLabel);
    // Replaces the track number given above: 16 becomes "Return 1", 17 "Return 2" and 18 "Master".
    // On track strips the bottom label stays empty until setKitPreset names the drum type.
    if (strip > 15)
    {
        const juce::String text = strip > 17 ? juce::String ("Master") : "Return " + juce::String (strip - 15);
        mTopLabel->setText (text, juce::dontSendNotification);
        mBottomLabel->setText (text, juce::dontSendNotification);
    }

    // The master needs its own case: 39 + 18 would be 57, the pan of the first track.
    mVolume = std::make_unique<QMXMixerVolumeSlider> (gui, (int16_t) (strip == 18 ? masterVolume : firstVolume + strip));
    mVolume->setSliderStyle (juce::Slider::LinearVertical);
    // A press beside the thumb must not make the level jump; the drag moves it from where it
    // stands.
    mVolume->setSliderSnapsToMousePosition (false);
    // With JUCE's skew the middle of the value range sits at 0.5^1.7, about 0.31 of the travel, so
    // the upper half of the values gets the longer part of the fader.
    mVolume->setSkewFactor (volumeSkew);
    addAndMakeVisible (*mVolume);

    // mPan stays null on returns and master, so code shared by all strips has to test it before
    // use.
    if (strip < 16)
    {
        const auto pan = entryOf (EmbeddedPicture::mixerKnobOrangeStrip);
        mPan = std::make_unique<QMXMixerKnob> (gui, (int16_t) (firstPan + strip), pan.data, pan.size,
                                               (int16_t) (firstPanLane + strip), false);
        addAndMakeVisible (*mPan);
    }

    // Without a listener the buttons are still made, disabled and of the empty kind, so the slot
    // count and layout do not depend on it.
    for (int i = 0; i < effectCount; ++i)
    {
        const auto s = (uint8_t) strip, e = (uint8_t) i;
        const bool enabled = mEffects != nullptr && mEffects->isFxEnabled (s, e);
        const int kind = mEffects != nullptr ? mEffects->getFxKind (s, e) : QMXFXButton::kEmptyKind;
        auto button = std::make_unique<QMXFXButton> (gui, dragKindInsertEffects, s, e, effectButtonText (effectCount, i),
                                                     enabled, kind);
        button->addListener (this);
        addAndMakeVisible (*button);
        mFxButtons.push_back (std::move (button));
    }

    // Registered after the controls are built, since both callbacks reach into them. The
    // destructor takes back the same two registrations, or the interface would keep a pointer to a
    // dead strip.
    if (gui != nullptr)
    {
        gui->addGuiMessageListener (kWindowOpenMessage, this);
        gui->addParameterListener (kEffectsOffParameter, this);
    }
}

QMXSlice::~QMXSlice()
{
    if (gui != nullptr)
    {
        gui->removeGuiMessageListener (kWindowOpenMessage, this);
        gui->removeParameterListener (kEffectsOffParameter, this);
    }
    for (auto& button : mFxButtons)
        button->removeListener (this);
    // The component does not own its look and feel, so it lets go of it before it is destroyed.
    setLookAndFeel (nullptr);
}

// Reads 0 without a GUI interface, so callers need no test of their own.
float QMXSlice::value (int parameterId) const
{
    return gui != nullptr ? gui->getParameter (parameterId) : 0.0f;
}

void QMXSlice::configureLabel (juce::Label& label)
{
    auto* look = getQMXLookAndFeel();
    auto font = look != nullptr ? look->getDefaultFont() : juce::Font();
    font.setHeight (11.0f);
    label.setFont (font);
    label.setColour (juce::Label::textColourId, mixerStrips::labelColour);
    label.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (label);
}

// The order is an index rule: add 1 for selected and 2 for short. getShownBackground relies on it,
// so selected short is 2 + 1 = 3.
void QMXSlice::loadBackgrounds (EmbeddedPicture normal, EmbeddedPicture selected, EmbeddedPicture normalShort,
                                EmbeddedPicture selectedShort)
{
    mBackgrounds[0] = getEmbeddedImage (normal);
    mBackgrounds[1] = getEmbeddedImage (selected);
    mBackgrounds[2] = getEmbeddedImage (normalShort);
    mBackgrounds[3] = getEmbeddedImage (selectedShort);
}

// The preset is kept as a plain pointer, not owned. Button names, kinds and enabled states come
// from the effects listener, so they show what it reports at the time of this call. Without a
// listener the buttons keep what they had.
void QMXSlice::setKitPreset (KorvanePreset* preset)
{
    mKitPreset = preset;
    for (int i = 0; i < (int) mFxButtons.size(); ++i)
    {
        if (mEffects == nullptr)
            break;
        const auto s = (uint8_t) track, e = (uint8_t) i;
        mFxButtons[(size_t) i]->setFxName (mEffects->getFxName (s, e), mEffects->getFxKind (s, e),
                                           mEffects->isFxEnabled (s, e));
    }
}

// Virtual, so that the message handler also reaches what a track strip adds. The meters are left
// alone here: their visibility is set through setMetersVisible.
void QMXSlice::applyFxWindowState()
{
    mBottomLabel->setVisible (! mFxWindowOpen);
    mVolume->setVisible (! mFxWindowOpen);
}

void QMXSlice::setMetersVisible (bool visible)
{
    mLeftMeter->setVisible (visible);
    mRightMeter->setVisible (visible);
}

void QMXSlice::setMeterLevels (int left, int right)
{
    mLeftMeter->setLevel (left);
    mRightMeter->setLevel (right);
}

void QMXSlice::decayMeters()
{
    mLeftMeter->decayTick();
    mRightMeter->decayTick();
}

void QMXSlice::showVolume (float v)
{
    // Shows a value that is already in force; without notification the slider's listeners do not
    // take it for a user's move.
    mVolume->setValue (v, juce::dontSendNotification);
}

void QMXSlice::handleGuiMessage (int messageId, KWGuiMessage* message)
{
    // The first integer carries the state, so a message without one is ignored and the flag keeps
    // its value.
    if (messageId != kWindowOpenMessage || message == nullptr || message->mNumInts < 1)
        return;
    mFxWindowOpen = message->mInts[0] != 0;
    // The flag has to be set first, as this reads it. The repaint is needed too, because the flag
    // also switches between the long and the short background.
    applyFxWindowState();
    repaint();
}

// Any nonzero value turns every effect button off at once. Back at 0, each button is set from its
// own bypass parameter, so effects that were bypassed one by one stay bypassed.
void QMXSlice::parameterChanged (int parameterId, float v)
{
    if (parameterId != kEffectsOffParameter)
        return;
    for (auto& button : mFxButtons)
    {
        if (v != 0.0f)
            button->setToggleState (false, juce::dontSendNotification);
        else
            button->setBypassed (value (button->getBypassParameterId()) != 0.0f);
    }
}

void QMXSlice::buttonClicked (juce::Button* button)
{
    // The button is found by its address, and its own slot is passed on with the strip number.
    for (auto& fx : mFxButtons)
        if (fx.get() == button && mEffects != nullptr)
        {
            mEffects->openFxEditWindow ((uint8_t) track, fx->getSlot());
            return;
        }
}

void QMXSlice::resized()
{
    const int w = getWidth();
    mTopLabel->setBounds (0, -2, w, 15);
    if (mPan != nullptr)
        mPan->setTopLeftPosition (0, 130);
    // Buttons sit 19 apart, at 176 and 195 for two effects. A third would start at 214 and run
    // into the mute and solo row at 216.
    for (size_t i = 0; i < mFxButtons.size(); ++i)
        mFxButtons[i]->setTopLeftPosition (1, 176 + 19 * (int) i);
    muteButton->setTopLeftPosition (17, 216);
    soloButton->setTopLeftPosition (1, 216);
    mVolume->setBounds ((int) (w * 0.5) - 2, 236, 24, 130);
    mLeftMeter->setBounds (2, 241, 4, 115);
    mRightMeter->setBounds (9, 241, 4, 115);
    mBottomLabel->setBounds (0, 357, w, 20);
}

const juce::Image& QMXSlice::getShownBackground() const
{
    return mBackgrounds[mFxWindowOpen ? 2 : 0];
}

void QMXSlice::paint (juce::Graphics& g)
{
    // Called virtually, so a track strip gets its selected picture through this same code.
    const auto& background = getShownBackground();
    if (background.isValid())
        g.drawImageAt (background, 0, kBackgroundTop);
}

//==============================================================================
QMXInstrumentSlice::QMXInstrumentSlice (KWGuiInterface* guiInterface, FXSelectorListener* effects, void* senderA,
                                        void* senderB, int t)
    : QMXSlice (guiInterface, effects, senderA, senderB, t, 2)
{
    using namespace mixerStrips;
    // The track number must be 0 to 15: only then does the base make mPan, which this class uses
    // without a test.
    const auto send = entryOf (EmbeddedPicture::mixerKnobBlueStrip);
    mSend1 = std::make_unique<QMXMixerKnob> (gui, (int16_t) (firstSend1 + t), send.data, send.size,
                                             (int16_t) (firstSend1Lane + t), false);
    mSend2 = std::make_unique<QMXMixerKnob> (gui, (int16_t) (firstSend2 + t), send.data, send.size,
                                             (int16_t) (firstSend2Lane + t), false);
    addAndMakeVisible (*mSend1);
    addAndMakeVisible (*mSend2);
    mOutput = std::make_unique<QMXOutputSelectButton> (gui, (uint8_t) t);
    mOutput->addListener (this);
    addAndMakeVisible (*mOutput);
    setRepaintsOnMouseActivity (true);
    // The knobs show their sends' positions on the curve the sends are heard on.
    mSend1->mCurveExponent = sendSkew;
    mSend2->mCurveExponent = sendSkew;
    mSend1->setNormalisedValue (value (firstSend1 + t), false, false);
    mSend2->setNormalisedValue (value (firstSend2 + t), false, false);
    // The fader was made with its volume id alone, so its lane id is added here; track 3 gets
    // 2644.
    mVolume->setMotionParameterId (firstVolumeLane + t);
    mPan->setMotionParameterId (firstPanLane + t);
    loadBackgrounds (EmbeddedPicture::mixerStripTrack, EmbeddedPicture::mixerStripTrackSelected,
                     EmbeddedPicture::mixerStripTrackShort, EmbeddedPicture::mixerStripTrackSelectedShort);
}

QMXInstrumentSlice::~QMXInstrumentSlice()
{
    mOutput->removeListener (this);
}

// Several types share a label (11 and 12 are both "RD"), so the text cannot be turned back into a
// type. The bounds test covers negative values and those past the table, which give an empty text.
juce::String QMXInstrumentSlice::drumTypeLabel (int drumType)
{
    static const char* const labels[] = { "",   "BD", "SD", "CH", "OH", "HT", "MT", "LT", "CR",
                                          "CP", "RS", "RD", "RD", "PC", "PC", "FX", "FX", "SY" };
    return drumType >= 0 && drumType < (int) std::size (labels) ? juce::String (labels[drumType]) : juce::String();
}

void QMXInstrumentSlice::setKitPreset (KorvanePreset* preset)
{
    using namespace mixerStrips;
    QMXSlice::setKitPreset (preset);
    // Type 0 has an empty label, so a null preset, one of another class or an attribute without a
    // number clears the bottom label instead of keeping the last kit's.
    int drumType = 0;
    if (auto* kit = dynamic_cast<QMXPreset*> (preset))
        drumType = kit->getInstrumentAttribute (track, "Drum").getIntValue();
    mBottomLabel->setText (drumTypeLabel (drumType), juce::dontSendNotification);
    // These values come from the parameters, not from the preset, so the parameters must already
    // hold the new kit's values when this is called.
    mPan->setNormalisedValue (value (firstPan + track), false, false);
    showVolume (value (firstVolume + track));
    showSend1 (value (firstSend1 + track));
    showSend2 (value (firstSend2 + track));
    mOutput->updateFromParameter();
}

void QMXInstrumentSlice::applyFxWindowState()
{
    QMXSlice::applyFxWindowState();
    muteButton->setVisible (! mFxWindowOpen);
    soloButton->setVisible (! mFxWindowOpen);
}

void QMXInstrumentSlice::buttonClicked (juce::Button* button)
{
    // The output button shares this listener with the effect buttons, so it is picked out first
    // and the rest is left to the base.
    if (button == mOutput.get())
    {
        runOutputMenu();
        return;
    }
    QMXSlice::buttonClicked (button);
}

void QMXInstrumentSlice::runOutputMenu()
{
    using namespace mixerStrips;
    const int id = firstOutput + track;
    const int current = (int) value (id);
    juce::PopupMenu menu;
    // Item ids start at 1 because JUCE menus use 0 for a dismissed menu, while the parameter
    // counts from 0. A value of 3 ticks item 4, "Out 4", and choosing that item writes 3 again.
    for (int item = 1; item <= outputCount; ++item)
        menu.addItem (item, item == 1 ? juce::String ("Master") : "Out " + juce::String (item), true, item - 1 == current);
    const int chosen = QMXDialogs::get().runMenu (menu);
    if (chosen < 1 || chosen > outputCount || gui == nullptr)
        return;
    gui->setParameter (2, id, (float) (chosen - 1), false, false, false);
    mOutput->updateFromParameter();
}

// Only the parameter is written here; the strip does not light itself but waits for a call to
// setSelected.
void QMXInstrumentSlice::mouseDown (const juce::MouseEvent&)
{
    if (gui != nullptr)
        gui->setParameter (2, mixerStrips::selectedDrum, selectedDrumValue (track), true, false, false);
}

void QMXInstrumentSlice::setSelected (bool selected)
{
    // A repeated state costs no repaint.
    if (selected == mSelected)
        return;
    mSelected = selected;
    repaint();
}

void QMXInstrumentSlice::showPan (float v) { mPan->setNormalisedValue (v, false, false); }
void QMXInstrumentSlice::showSend1 (float v) { mSend1->setNormalisedValue (v, false, false); }
void QMXInstrumentSlice::showSend2 (float v) { mSend2->setNormalisedValue (v, false, false); }

const juce::Image& QMXInstrumentSlice::getShownBackground() const
{
    // Follows the order of loadBackgrounds: a selected strip under an open effect window gives 2 +
    // 1 = 3.
    return mBackgrounds[(mFxWindowOpen ? 2 : 0) + (mSelected ? 1 : 0)];
}

void QMXInstrumentSlice::paint (juce::Graphics& g)
{
    // The label colours are derived here, so setSelected needs nothing but a repaint. Setting a
    // colour a component already has does not trigger another one in JUCE.
    const auto colour = mSelected ? mixerStrips::selectedLabelColour : mixerStrips::labelColour;
    for (auto* label : { mTopLabel.get(), mBottomLabel.get() })
        label->setColour (juce::Label::textColourId, colour);
    QMXSlice::paint (g);
}

void QMXInstrumentSlice::resized()
{
    // The base places the shared controls first; this adds the ones above its pan knob at 130.
    QMXSlice::resized();
    mOutput->setBounds (1, 18, getWidth() - 2, 15);
    mSend1->setTopLeftPosition (0, 39);
    mSend2->setTopLeftPosition (0, 84);
}

//==============================================================================
QMXReturnSlice::QMXReturnSlice (KWGuiInterface* guiInterface, FXSelectorListener* effects, void* senderA, void* senderB,
                                int returnIndex)
    : QMXSlice (guiInterface, effects, senderA, senderB, 16 + returnIndex, 1)
{
    // A return has no selected state and the base picks index 0 or 2 only, so each picture simply
    // fills both places of its pair.
    loadBackgrounds (EmbeddedPicture::mixerStripReturn, EmbeddedPicture::mixerStripReturn,
                     EmbeddedPicture::mixerStripReturnShort, EmbeddedPicture::mixerStripReturnShort);
}

void QMXReturnSlice::setKitPreset (KorvanePreset* preset)
{
    QMXSlice::setKitPreset (preset);
    // Return strips 16 and 17 read parameters 55 and 56, the end of the volume range.
    showVolume (value (mixerStrips::firstVolume + track));
}

//==============================================================================
QMXMasterSlice::QMXMasterSlice (KWGuiInterface* guiInterface, FXSelectorListener* effects, void* senderA, void* senderB)
    : QMXSlice (guiInterface, effects, senderA, senderB, 18, 2)
{
    loadBackgrounds (EmbeddedPicture::mixerStripMaster, EmbeddedPicture::mixerStripMaster,
                     EmbeddedPicture::mixerStripMasterShort, EmbeddedPicture::mixerStripMasterShort);
}

void QMXMasterSlice::setKitPreset (KorvanePreset* preset)
{
    QMXSlice::setKitPreset (preset);
    // Has to match the id the base gave the master's fader, not firstVolume plus the strip number.
    showVolume (value (mixerStrips::masterVolume));
}

} // namespace KORVANE_TAVIK_LOWBREL
