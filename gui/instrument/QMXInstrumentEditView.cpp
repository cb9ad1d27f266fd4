/*
 * Shows one instrument of the kit and keeps its parts in step with the parameters.
 * setSelectedInstrument is the centre: it moves the drum type listener, reads kind, type and
 * filter type, and hands them to the child parts; a change of the selected drum and a dropped file
 * both lead there. Later changes of single values come in through parameterChanged and go straight
 * to the knob or icon concerned. A click on the icon travels the other way, as a preview message
 * whose velocity comes from the height of the press.
 */
#include "gui/instrument/QMXInstrumentEditView.h"

#include "gui/browser/QMXSampleFiles.h"
#include "gui/instrument/QMXFilterVolumeParts.h"
#include "gui/instrument/QMXInstrumentPart.h"
#include "gui/instrument/QMXSoundFileDrop.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/KWGuiMessage.h"
#include "gui/toolkit/QMXKnobs.h"

#include "data/preset/QMXPreset.h"
#include "platform/QMXDialogs.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace edit_view
{
constexpr int kDrumTypeBase = 2503, kKindBase = 2519, kFilterTypeBase = 223, kSelectedDrum = 2538;
constexpr int kShownVolume = 2539, kShownPan = 2540, kShownCutoff = 2541, kShownResonance = 2542;
constexpr int kSample = 3;
} // namespace edit_view

QMXInstrumentEditView::IconButton::IconButton (KWGuiInterface* gui, KorvanePreset* preset)
    : DrumSetButton (gui, 0, "Synth", 1, dynamic_cast<QMXPreset*> (preset), true, 0.1f, true)
{
}

void QMXInstrumentEditView::IconButton::mouseDown (const juce::MouseEvent& event)
{
    // Before the button fires (it does so on the press).
    mPressY = event.getEventRelativeTo (this).y;
    DrumSetButton::mouseDown (event);
}

int QMXInstrumentEditView::velocityAt (int y, int h) noexcept
{
    if (h <= 0)
        return 127;
    y = juce::jlimit (0, h - 1, y);
    // At height 110, y 0 gives 127, y 55 gives 63 and y 109 gives 1. In a button taller than 127
    // the last rows divide down to 0, which the lower limit lifts to 1.
    return juce::jlimit (1, 127, 127 * (h - y) / h);
}

QMXInstrumentEditView::QMXInstrumentEditView (KWGuiInterface* gui, void* senderA, void* senderB,
                                              KorvanePreset* kitPreset, QMXPresetChunkManager* chunkManager,
                                              QMXPresetListing* listing)
    : mGui (gui), mKitPreset (kitPreset)
{
    using namespace edit_view;
    // Added first because it fills the whole view in resized(): the children added later lie above
    // it and get the mouse first.
    mInstrumentPart = std::make_unique<QMXInstrumentPart> (gui, kitPreset, chunkManager, listing);
    addAndMakeVisible (*mInstrumentPart);
    mFilter = std::make_unique<QMXFilterPart> (gui, 0);
    addAndMakeVisible (*mFilter);
    mIcon = std::make_unique<IconButton> (gui, kitPreset);
    mIcon->addListener (this);
    mIcon->setReleasePreview (true);
    mIcon->setTriggeredOnMouseDown (true);
    addAndMakeVisible (*mIcon);
    mVolumePan = std::make_unique<QMXVolumePanPart> (gui, 0, senderA, senderB);
    addAndMakeVisible (*mVolumePan);
    if (mGui != nullptr)
    {
        // Of the drum types only drum 0's is listened to here, matching the initial mInstrument;
        // setSelectedInstrument moves that one registration along.
        for (const int id : { kDrumTypeBase, kShownCutoff, kShownResonance, kShownVolume, kShownPan, kSelectedDrum })
            mGui->addParameterListener (id, this);
        mGui->addGuiMessageListener (kDropMessage, this);
    }
}

QMXInstrumentEditView::~QMXInstrumentEditView()
{
    using namespace edit_view;
    if (mGui == nullptr)
        return;
    // The type listener sits on the current instrument's id, hence the sum with mInstrument.
    for (const int id : { kShownVolume, kShownPan, kShownCutoff, kShownResonance, kDrumTypeBase + (int) mInstrument, kSelectedDrum })
        mGui->removeParameterListener (id, this);
    mGui->removeGuiMessageListener (kDropMessage, this);
}

void QMXInstrumentEditView::setPreset (KorvanePreset* preset)
{
    mKitPreset = preset;
    mInstrumentPart->setPreset (preset);
    mIcon->setPresetQuietly (dynamic_cast<QMXPreset*> (preset));
    resized();
}

void QMXInstrumentEditView::setSelectedInstrument (int instrument)
{
    using namespace edit_view;
    instrument = juce::jlimit (0, 15, instrument);
    if (mGui == nullptr)
        return;
    // The old id has to be dropped while mInstrument still names it; afterwards the sum would
    // point at the new drum and the previous registration would stay.
    mGui->removeParameterListener (kDrumTypeBase + mInstrument, this);
    mInstrument = (juce::uint8) instrument;
    mGui->addParameterListener (kDrumTypeBase + mInstrument, this);
    mKind = (int) mGui->getParameter (kKindBase + mInstrument);
    mDrumType = (int) mGui->getParameter (kDrumTypeBase + mInstrument);
    // Scaled from 0..1 to an index: 0.5 gives 1 and 1.0 gives 2, with values between cut down.
    mFilterType = (int) (mGui->getParameter (kFilterTypeBase + mInstrument) * 2.0f);
    mInstrumentPart->setInstrument (mInstrument, mKind, mDrumType);
    mFilter->setInstrument (mInstrument, mFilterType);
    mVolumePan->setInstrument (mInstrument);
    mIcon->setPadIndex (mInstrument);
    showIcon();
    resized();
}

void QMXInstrumentEditView::showIcon()
{
    // Only while the view shows, and only with the icon pictures installed:
    // asking for a picture that is not there raises the missing-picture
    // alert, which a hidden view has no reason to cause.
    if (isVisible() && DrumIcons::iconsFolder (mGui).isDirectory())
        mIcon->setLargeIcon (mDrumType, 1.0f);
}

void QMXInstrumentEditView::visibilityChanged()
{
    if (! isVisible())
        return;
    // showIcon() does nothing while the view is hidden, so a type change from that time is caught
    // up here.
    showIcon();
    resized();
}

void QMXInstrumentEditView::parameterChanged (int id, float value)
{
    using namespace edit_view;
    if (id == kDrumTypeBase + mInstrument)
    {
        mDrumType = (int) value;
        showIcon();
        resized();
        return;
    }
    if (id == kSelectedDrum)
    {
        setSelectedInstrument ((int) (value * 15.0f + 0.5f));
        return;
    }
    // The shown values belong to the selected drum, but a drop can put another instrument in this
    // view without changing that parameter. Its knobs must not take the selected drum's values.
    if (mGui == nullptr || (int) (mGui->getParameter (kSelectedDrum) * 15.0f + 0.5f) != mInstrument)
        return;
    // Set silently, so that showing a value does not go out again as an edit.
    if (id == kShownVolume)
        mVolumePan->getVolumeKnob().setValue (value, juce::dontSendNotification);
    else if (id == kShownPan)
        mVolumePan->getPanKnob().setValue (value, juce::dontSendNotification);
    else if (id == kShownCutoff)
        mFilter->showCutoff (value);
    else if (id == kShownResonance)
        mFilter->showResonance (value);
}

void QMXInstrumentEditView::handleGuiMessage (int messageId, KWGuiMessage* message)
{
    using namespace edit_view;
    auto* withFile = dynamic_cast<KWGuiMessageWithFile*> (message);
    if (messageId != kDropMessage || withFile == nullptr || withFile->mNumInts < 2 || mGui == nullptr)
        return;
    const int n = withFile->mInts[0];
    const bool ask = withFile->mInts[1] != 0;
    if (n < 0 || n > 15)
        return;
    const juce::File file = withFile->mFile;
    // Known to open before anything changes: a file no reader takes must
    // not replace the instrument it was dropped on.
    if (ask && QMXSampleFiles::openReader (file) == nullptr)
    {
        showMessageBox (0, QMXInstrumentPart::kUnsupportedTitle, QMXInstrumentPart::kUnsupportedText, {});
        return;
    }
    // Kept so that the change of kind can be undone if the load is refused below.
    const int oldKind = (int) mGui->getParameter (kKindBase + n);
    if (oldKind != kSample)
    {
        if (ask && ! showOkCancelBox (3, "Warning", QMXSoundFileDropHandler::kQuestion, {}, {}))
            return;
        mGui->setParameter (2, kKindBase + n, (float) kSample, true, false, false);
    }
    // Comes after the kind is written, since it reads the kind back and picks the panels from it.
    // The selected-drum parameter itself is left alone.
    setSelectedInstrument (n);
    mKind = kSample;
    // Without the ask flag the work ends with the instrument made a sample instrument and shown;
    // no file is loaded here.
    if (! ask)
        return;
    // Passing false sends the file to the current layer with no search for a free one. The old
    // kind is written back only if this drop changed it.
    if (! mInstrumentPart->loadSampleIntoLayer (file, false) && oldKind != kSample)
        mGui->setParameter (2, kKindBase + n, (float) oldKind, true, false, false);
}

void QMXInstrumentEditView::buttonClicked (juce::Button* button)
{
    if (button != mIcon.get() || mGui == nullptr)
        return;
    // Created only after the interface check, because the message is handed over and not deleted
    // here.
    auto* message = new KWGuiMessage (2, 0);
    message->mInts[0] = mInstrument;
    message->mInts[1] = velocityAt (mIcon->getPressY(), mIcon->getHeight());
    mGui->sendGuiMessage (kPreviewMessage, message, true);
}

void QMXInstrumentEditView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1c1e1d));
}

void QMXInstrumentEditView::resized()
{
    const int w = getWidth(), h = getHeight();
    mInstrumentPart->setBounds (0, 0, w, h);
    mFilter->setBounds (w - 71, 0, 71, 151);
    mVolumePan->setBounds (0, 0, 100, 150);
    // At the icon's own aspect, 110 high, centred at the top.
    const int c = mIcon->getHeight() > 0 ? mIcon->getWidth() * kIconHeight / mIcon->getHeight() : 0;
    // The width is multiplied before it is divided, so whole numbers suffice: a 200 by 100 icon
    // gets c = 220. Once laid out, the height is 110 and further calls leave the size alone.
    mIcon->setBounds ((int) (w / 2 - c * 0.5), 30, c, kIconHeight);
}

} // namespace KORVANE_TAVIK_LOWBREL
