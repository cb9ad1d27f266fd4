/*
 * Builds two corners of the instrument edit view, each a set of controls aimed at one of sixteen
 * instruments. A control's parameter id is a base number plus the instrument, so setInstrument
 * moves a part to another instrument by giving its controls new ids instead of building them
 * again. The knobs and the mute and solo buttons get their ids directly, while the combo boxes
 * write through comboBoxChanged. Values shown from outside are set without notification, so
 * showing a state does not write it back.
 */
#include "gui/instrument/QMXFilterVolumeParts.h"

#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/QMXEmbeddedArtwork.h"
#include "gui/toolkit/QMXKnobs.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace filter_volume_parts
{
constexpr int kMute = 7, kSolo = 23, kVolume = 39, kPan = 57;
constexpr int kCutoff = 191, kResonance = 207, kFilterType = 223, kChokeGroup = 2375;
constexpr int kCutoffLane = 2609, kResonanceLane = 2625, kVolumeLane = 2641, kPanLane = 2657;

// Keeps base + instrument inside its own block of sixteen ids: mute runs from 7 to 22 and solo
// starts at 23, so an instrument of 16 would otherwise reach solo.
int clampInstrument (int i) noexcept
{
    return juce::jlimit (0, 15, i);
}

void write (KWGuiInterface* gui, int id, float value)
{
    if (gui != nullptr)
        gui->setParameter (2, id, value, true, false, false);
}
} // namespace filter_volume_parts
using namespace filter_volume_parts;

// The knob comes back as a bare pointer that the caller must own; both parts put it in a
// unique_ptr at once. The ids are narrowed to 16 bits, which the highest one used here, 2657 + 15
// = 2672, fits.
QMXMixerKnob* makeInstrumentKnob (KWGuiInterface* gui, int parameterId, int motionParameterId, bool gestureFlag,
                                  bool panStrip)
{
    const auto strip = getEmbeddedPicture (panStrip ? EmbeddedPicture::mixerKnobOrangeStrip
                                                    : EmbeddedPicture::mixerKnobBlueStrip);
    auto* knob = new QMXMixerKnob (gui, (int16_t) parameterId, strip.data, strip.size, (int16_t) motionParameterId,
                                   gestureFlag);
    knob->setRange (0.0, 1.0, 0.001);
    knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 80, 20);
    return knob;
}

//==============================================================================
QMXFilterPart::QMXFilterPart (KWGuiInterface* gui, int instrument)
    : mGui (gui), mInstrument ((juce::uint8) clampInstrument (instrument))
{
    // Item ids start at 1 because JUCE uses 0 for "nothing selected"; a type index is therefore
    // the id minus 1.
    mType.addItem ("LP", 1);
    mType.addItem ("BP", 2);
    mType.addItem ("HP", 3);
    mType.addListener (this);
    addAndMakeVisible (mType);
    mCutoff.reset (makeInstrumentKnob (gui, kCutoff + mInstrument, kCutoffLane + mInstrument, true));
    mResonance.reset (makeInstrumentKnob (gui, kResonance + mInstrument, kResonanceLane + mInstrument, true));
    for (auto* knob : { mCutoff.get(), mResonance.get() })
    {
        knob->setValue (0.5, juce::dontSendNotification);
        addAndMakeVisible (knob);
    }
}

QMXFilterPart::~QMXFilterPart()
{
    mType.removeListener (this);
}

// Sets no knob value itself: after a change of instrument the caller passes the new values to
// showCutoff and showResonance.
void QMXFilterPart::setInstrument (int instrument, int typeIndex)
{
    mInstrument = (juce::uint8) clampInstrument (instrument);
    mType.setSelectedId (juce::jlimit (0, 2, typeIndex) + 1, juce::dontSendNotification);
    mCutoff->setParameterId (kCutoff + mInstrument);
    mResonance->setParameterId (kResonance + mInstrument);
    mCutoff->setMotionParameterId (kCutoffLane + mInstrument);
    mResonance->setMotionParameterId (kResonanceLane + mInstrument);
}

void QMXFilterPart::showCutoff (float value)
{
    mCutoff->setValue (value, juce::dontSendNotification);
}

void QMXFilterPart::showResonance (float value)
{
    mResonance->setValue (value, juce::dontSendNotification);
}

void QMXFilterPart::comboBoxChanged (juce::ComboBox* box)
{
    // Spreads the three types over 0..1: LP has id 1 and writes 0, BP writes (2 - 1) / 2 = 0.5 and
    // HP writes 1.
    if (box == &mType && mType.getSelectedId() > 0)
        write (mGui, kFilterType + mInstrument, (float) (mType.getSelectedId() - 1) / 2.0f);
}

void QMXFilterPart::resized()
{
    mType.setBounds (4, 22, getWidth() - 8, 17);
    mCutoff->setTopLeftPosition (18, 49);
    mResonance->setTopLeftPosition (18, 107);
}

//==============================================================================
QMXVolumePanPart::QMXVolumePanPart (KWGuiInterface* guiInterface, int instrument, void* senderA, void* senderB)
    : QMXMuteSoloButtonHandler (guiInterface, clampInstrument (instrument), senderA, senderB)
{
    // The base class is built first with the clamped instrument, so track is already valid for
    // these ids.
    mVolume.reset (makeInstrumentKnob (guiInterface, kVolume + track, kVolumeLane + track, true));
    addAndMakeVisible (*mVolume);
    mPan.reset (makeInstrumentKnob (guiInterface, kPan + track, kPanLane + track, true, true));
    addAndMakeVisible (*mPan);
    for (int g = 1; g <= 8; ++g)
        mChoke.addItem (juce::String (g), g);
    mChoke.addItem ("-", kNoChoke);
    mChoke.setSelectedId (kNoChoke, juce::dontSendNotification);
    mChoke.addListener (this);
    addAndMakeVisible (mChoke);
}

QMXVolumePanPart::~QMXVolumePanPart()
{
    mChoke.removeListener (this);
    // The base deletes every child it holds: these are owned here.
    removeChildComponent (mVolume.get());
    removeChildComponent (mPan.get());
    removeChildComponent (&mChoke);
}

void QMXVolumePanPart::setInstrument (int instrument)
{
    track = (juce::uint8) clampInstrument (instrument);
    muteButton->setParameterId (kMute + track);
    soloButton->setParameterId (kSolo + track);
    mPan->setParameterId (kPan + track);
    mVolume->setParameterId (kVolume + track);
    mPan->setMotionParameterId (kPanLane + track);
    mVolume->setMotionParameterId (kVolumeLane + track);
    // The engine's 0 for no group, a missing gui and a number out of range all end up as the "-"
    // entry.
    int group = gui != nullptr ? (int) gui->getParameter (kChokeGroup + track) : 0;
    if (group < 1 || group > kNoChoke)
        group = kNoChoke;
    mChoke.setSelectedId (group, juce::dontSendNotification);
}

void QMXVolumePanPart::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &mChoke || mChoke.getSelectedId() <= 0)
        return;
    const int id = mChoke.getSelectedId();
    // The reverse of setInstrument's mapping: id 3 writes 3, while "-" with id 9 writes 0.
    write (gui, kChokeGroup + track, id < kNoChoke ? (float) id : 0.0f);
}

void QMXVolumePanPart::resized()
{
    mPan->setTopLeftPosition (18, 49);
    mVolume->setTopLeftPosition (18, 107);
    muteButton->setTopLeftPosition (4, 22);
    soloButton->setTopLeftPosition (24, 22);
    mChoke.setBounds (44, 23, 25, 15);
}

} // namespace KORVANE_TAVIK_LOWBREL
