/*
 * Ties nineteen mixer strips and one sliding effect window to the effect records in the working
 * copy. Names and on/off states are read from those records through recordOf, while edits leave as
 * GUI messages: a type change is redrawn when message 7 reaches handleGuiMessage, a bypass change
 * refreshes its strip at once. Engine levels enter through handleKernelEvent and fall with the
 * timer; mFxWindowShown and the animator together decide whether new levels are taken. Strips 16
 * and 17 share one window group, named 16, so several methods translate between strip, slot and
 * kit index.
 */
#include "gui/instrument/QMXMixerView.h"

#include "data/chunks/EffectSlotLayout.h"
#include "data/program/QMXProgramPreset.h"
#include "data/project/QMXProjectPreset.h"
#include "gui/panels/QMXFxEditWindow.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/KWGuiMessage.h"
#include "plugin/QMXPresetChunkManager.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace mixerView
{
constexpr int setEffectTypeMessage = 7;
constexpr int setEffectParameterMessage = 8;
constexpr int showMixerMessage = 32;
constexpr int windowOpenMessage = 33;
constexpr int selectedDrumId = 2538;
constexpr int selectedVolume = 2539;
constexpr int selectedPan = 2540;
constexpr int selectedSend1 = 2543;
constexpr int selectedSend2 = 2544;
constexpr int mirroredParameters[] = { selectedDrumId, selectedVolume, selectedPan, selectedSend1, selectedSend2 };
// Indexed by slot and offset by the track, so the two runs abut: 836 to 851 for slot 0, 852 to 867
// for slot 1.
constexpr int firstTrackKind[2] = { 836, 852 };
constexpr int firstKitKind = 832; // master 1 and 2, return 1, return 2
/** The kit's effect records: master 1 and 2, return 1, return 2. */
constexpr int firstKitEffectSection = 66;
constexpr int bypassWord = 7;
constexpr int tracks = 16;
constexpr int firstReturn = 16, secondReturn = 17, master = 18;
constexpr int levelPairs = 22;
constexpr int masterPair = 20;
const juce::Colour separatorColour { 0xffbfdfff };

/** The kit index 0-3 (masters, then returns) of a strip's slot. */
int kitIndexOf (int strip, int slot) noexcept
{
    // The master gives 0 or 1 by slot, strip 16 gives 2 or 3 by slot, and strip 17 gives 3
    // whatever its slot.
    if (strip == master)
        return slot & 1;
    // Strip 16 names both returns when it stands for the window's group.
    return strip == secondReturn ? 3 : 2 + (slot & 1);
}

/** The effect window that shows a strip's group. */
int windowKindOf (int strip) noexcept
{
    return strip == secondReturn ? firstReturn : strip;
}

// The values land in mInts in the order given, and handlers read them by position. The message is
// not deleted here once the interface has it; without an interface none is allocated.
void sendInts (KWGuiInterface* gui, int id, std::initializer_list<int> ints)
{
    if (gui == nullptr)
        return;
    auto* message = new KWGuiMessage ((int) ints.size(), 0);
    int i = 0;
    for (const int v : ints)
        message->mInts[i++] = v;
    gui->sendGuiMessage (id, message, true);
}
} // namespace mixerView
} // namespace

QMXMixerView::QMXMixerView (KWGuiInterface* guiInterface, void* senderA, void* senderB, QMXPresetChunkManager* workingCopy)
    : QMXMuteSoloButtonHandlerOwner (guiInterface, senderA, senderB), mWorkingCopy (workingCopy)
{
    using namespace mixerView;
    setName ("Mixer");
    for (int t = 0; t < tracks; ++t)
    {
        auto strip = std::make_unique<QMXInstrumentSlice> (gui, this, mSenderA, mSenderB, t);
        handlers[(size_t) t] = strip.get();
        mStrips[(size_t) t] = std::move (strip);
    }
    mStrips[firstReturn] = std::make_unique<QMXReturnSlice> (gui, this, mSenderA, mSenderB, 0);
    mStrips[secondReturn] = std::make_unique<QMXReturnSlice> (gui, this, mSenderA, mSenderB, 1);
    mStrips[master] = std::make_unique<QMXMasterSlice> (gui, this, mSenderA, mSenderB);
    for (auto& strip : mStrips)
        addAndMakeVisible (*strip);

    // Added after the strips so that it lies in front of them when it slides up.
    mWindow = std::make_unique<QMXFxEditWindow> (gui, this);
    addAndMakeVisible (*mWindow);

    // Registration and the timer come last because their callbacks use mStrips and mWindow, which
    // must exist by then.
    addKernelListener (kLevelEvent, this);
    if (gui != nullptr)
    {
        for (const int id : mirroredParameters)
            gui->addParameterListener (id, this);
        gui->addGuiMessageListener (setEffectTypeMessage, this);
        gui->addGuiMessageListener (showMixerMessage, this);
    }
    mMeterTimer.startTimer (kMeterTickMs);
}

QMXMixerView::~QMXMixerView()
{
    using namespace mixerView;
    // Everything that can call in is detached before the children go. The animator loses its
    // listener before it is cancelled, so stopping a slide cannot run changeListenerCallback.
    mMeterTimer.stopTimer();
    mAnimator.removeChangeListener (this);
    mAnimator.cancelAllAnimations (false);
    removeKernelListener (kLevelEvent, this);
    if (gui != nullptr)
    {
        gui->removeGuiMessageListener (setEffectTypeMessage, this);
        gui->removeGuiMessageListener (showMixerMessage, this);
        for (const int id : mirroredParameters)
            gui->removeParameterListener (id, this);
    }
    // The window's panels and the strips' buttons call back into the view.
    mWindow.reset();
    for (auto& strip : mStrips)
        strip.reset();
}

QMXInstrumentSlice& QMXMixerView::getTrackStrip (int track) const
{
    // The cast holds only for 0 to 15, where the constructor places instrument strips. The bounds
    // check of at() lets 16 to 18 through, so callers must keep to the tracks.
    return *static_cast<QMXInstrumentSlice*> (mStrips.at ((size_t) track).get());
}

//==============================================================================
int16_t* QMXMixerView::recordOf (int strip, int slot) const
{
    using namespace mixerView;
    if (mWorkingCopy == nullptr || strip < 0 || strip > master || (slot != 0 && slot != 1))
        return nullptr;
    if (strip < tracks)
    {
        auto* program = mWorkingCopy->getTrackProgramPreset (strip + 1);
        return program != nullptr ? program->getInsertEffectRecord (slot) : nullptr;
    }
    // Master slot 1 is section 67 and return 2 is section 69.
    return mWorkingCopy->getProjectPreset().getSectionRecord (firstKitEffectSection + kitIndexOf (strip, slot));
}

const int16_t* QMXMixerView::effectRecord (int strip, int slot) const
{
    return recordOf (strip, slot);
}

juce::String QMXMixerView::getFxName (uint8_t strip, uint8_t slot)
{
    const auto* record = recordOf (strip, slot);
    return EffectSlotLayout::fxTypeShortName (record != nullptr ? QMXFxEditWindow::kindOf (record)
                                                                : EffectSlotLayout::kEmptyType);
}

bool QMXMixerView::isFxEnabled (uint8_t strip, uint8_t slot)
{
    const auto* record = recordOf (strip, slot);
    return record != nullptr && record[mixerView::bypassWord] == 0;
}

uint8_t QMXMixerView::getFxKind (uint8_t strip, uint8_t slot)
{
    using namespace mixerView;
    if (gui == nullptr || strip > master || slot > 1)
        return (uint8_t) EffectSlotLayout::kEmptyType;
    const int id = strip < tracks ? firstTrackKind[slot] + strip : firstKitKind + kitIndexOf (strip, slot);
    // The parameter counts from the empty kind: 0 gives 22 and 10 gives 32.
    return (uint8_t) (int) (gui->getParameter (id) + 22.0f);
}

void QMXMixerView::setFxEnabled (bool enabled, uint8_t strip, uint8_t slot)
{
    // The bypass word: 0 processes.
    fxParameterChanged (strip, slot, mixerView::bypassWord, enabled ? 0.0f : 1.0f);
}

void QMXMixerView::fxParameterChanged (uint8_t strip, uint8_t slot, int parameter, float value)
{
    using namespace mixerView;
    if (parameter != bypassWord || strip > master)
        return;
    // Owner 0 is the kit and 1 to 16 are the tracks. Switching off slot 1 of strip 4 sends 5, 1,
    // 7, 1; switching off return 2 sends 0, 3, 7, 1.
    const int owner = strip < tracks ? strip + 1 : 0;
    const int target = strip < tracks ? slot : kitIndexOf (strip, slot);
    sendInts (gui, setEffectParameterMessage, { owner, target, parameter, (int) value });
    // The window names both returns as strip 16, so its slot 1 has to refresh strip 17.
    refreshStrip (strip == firstReturn ? firstReturn + (slot & 1) : strip);
}

void QMXMixerView::fxTypeSelected (int windowKind, int slot, int kind)
{
    mixerView::sendInts (gui, mixerView::setEffectTypeMessage, { windowKind, slot, kind });
}

void QMXMixerView::refreshStrip (int strip)
{
    if (strip >= 0 && strip < kStrips)
        mStrips[(size_t) strip]->setKitPreset (mKitPreset);
}

//==============================================================================
void QMXMixerView::openFxEditWindow (uint8_t strip, uint8_t)
{
    loadFxEditWindow (strip);
    setFxEditWindowVisible (true);
}

void QMXMixerView::loadFxEditWindow (int strip)
{
    if (strip < 0 || strip >= kStrips)
        return;
    // Either return loads group 16, for which recordOf yields return 1 in slot 0 and return 2 in
    // slot 1.
    const int kind = mixerView::windowKindOf (strip);
    mWindow->setFxSlots (kind, recordOf (kind, 0), recordOf (kind, 1), mKitPreset);
}

void QMXMixerView::setFxEditWindowVisible (bool show)
{
    using namespace mixerView;
    // Only a closing slide may have the listener. Left on from an unfinished close, it would
    // report the window closed and bring the meters back at the end of an opening slide.
    mAnimator.removeChangeListener (this);
    // Changes when the slide starts, not when it ends, so levels are refused as soon as opening
    // begins.
    mFxWindowShown = show;
    const int w = getWidth(), h = getHeight();
    // Closed means zero height at the bottom edge, the same place resized gives a hidden window.
    juce::Rectangle<int> target (4, h, w - 4, 0);
    if (show)
    {
        for (auto& strip : mStrips)
            strip->setMetersVisible (false);
        target = { 4, kWindowTop, w - 4, h - kWindowTop };
        sendInts (gui, windowOpenMessage, { 1 });
    }
    else
    {
        mAnimator.addChangeListener (this);
    }
    mAnimator.animateComponent (mWindow.get(), target, 1.0f, kAnimationMs, false, 1.0, 1.0);
}

bool QMXMixerView::isFxEditWindowMoving() const
{
    return mAnimator.isAnimating (mWindow.get());
}

void QMXMixerView::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A change can also arrive while the slide still runs; only a window at rest has finished
    // closing. Dropping the listener then makes this happen once per close.
    if (! isFxEditWindowMoving())
    {
        mAnimator.removeChangeListener (this);
        mixerView::sendInts (gui, mixerView::windowOpenMessage, { 0 });
        for (auto& strip : mStrips)
            strip->setMetersVisible (true);
    }
    repaint();
}

//==============================================================================
void QMXMixerView::setKitPreset (KorvanePreset* preset)
{
    mKitPreset = preset;
    refreshMuteSoloButtons (preset);
    for (auto& strip : mStrips)
        strip->setKitPreset (preset);
    if (mFxWindowShown)
        loadFxEditWindow (mWindow->getWindowKind());
}

int QMXMixerView::selectedDrum() const
{
    // The parameter spreads drums 0 to 15 over 0 to 1. The added half rounds, so a value a little
    // under 0.2 still gives drum 3 and not 2.
    return gui != nullptr ? (int) (gui->getParameter (mixerView::selectedDrumId) * 15.0f + 0.5f) : 0;
}

void QMXMixerView::parameterChanged (int parameterId, float value)
{
    using namespace mixerView;
    const int d = selectedDrum();
    if (parameterId == selectedDrumId)
    {
        // Walks all sixteen so that the strip selected before is cleared too. The drum comes from
        // the interface, not from the value argument.
        for (int t = 0; t < tracks; ++t)
            getTrackStrip (t).setSelected (t == d);
        return;
    }
    if (d < 0 || d >= tracks)
        return;
    auto& strip = getTrackStrip (d);
    switch (parameterId)
    {
        case selectedVolume: strip.showVolume (value); break;
        case selectedPan: strip.showPan (value); break;
        case selectedSend1: strip.showSend1 (value); break;
        case selectedSend2: strip.showSend2 (value); break;
        default: break;
    }
}

void QMXMixerView::handleGuiMessage (int messageId, KWGuiMessage* message)
{
    using namespace mixerView;
    if (message == nullptr || message->mNumInts < 2)
        return;
    const int strip = message->mInts[0], slot = message->mInts[1];
    // Checked as an int, before the cast to uint8_t could fold a number such as 256 into strip 0.
    if (strip < 0 || strip >= kStrips)
        return;
    if (messageId == showMixerMessage)
    {
        openFxEditWindow ((uint8_t) strip, (uint8_t) slot);
        return;
    }
    if (messageId != setEffectTypeMessage)
        return;
    // The editor's handler has set the type already: the window and the
    // strip read the new effect.
    loadFxEditWindow (strip);
    refreshStrip (strip == firstReturn && slot == 1 ? secondReturn : strip);
}

void QMXMixerView::handleKernelEvent (int eventCode, const int32_t* words)
{
    using namespace mixerView;
    // The flag covers the window while it opens and stays open, the animator while it closes. The
    // loop reads as far as words[11], so the array needs at least twelve entries.
    if (eventCode != kLevelEvent || words == nullptr || mFxWindowShown || isFxEditWindowMoving())
        return;
    for (int pair = 0; pair < levelPairs; ++pair)
    {
        // Pairs 0 to 17 go to the strip of the same number and pair 20 to the master; 18, 19 and
        // 21 are skipped.
        int strip = pair;
        if (pair == masterPair)
            strip = master;
        else if (pair >= master)
            continue;
        // Two pairs share a word, the even one in the low half, and words[0] is not read: pair 5
        // is the high half of words[3].
        const auto word = (uint32_t) words[1 + pair / 2];
        const auto bits = (word >> (16 * (pair % 2))) & 0xffffu;
        // Left is the low byte and right the high one, both signed: 0xc4 reads as -60.
        const int left = (int8_t) (bits & 0xffu), right = (int8_t) ((bits >> 8) & 0xffu);
        mStrips[(size_t) strip]->setMeterLevels (left, right);
    }
}

void QMXMixerView::meterTimerTick()
{
    for (auto& strip : mStrips)
        strip->decayMeters();
}

//==============================================================================
int QMXMixerView::separatorLimit() const
{
    if (isFxEditWindowMoving())
        return mWindow->getY();
    return mFxWindowShown ? kWindowTop : 376;
}

void QMXMixerView::paint (juce::Graphics&) {}

void QMXMixerView::paintOverChildren (juce::Graphics& g)
{
    g.setColour (mixerView::separatorColour);
    const int limit = separatorLimit();
    for (const int x : { 615, 702 })
        for (int y = 13; y < limit; y += 3)
            g.fillRect (x, y, 1, 1);
    // One tick in each of the fifteen gaps between track strips: strip 0 ends before 40, strip 1
    // starts at 43, and the tick stands at 41. A change to the pitch of 38 in resized must be made
    // here too.
    for (int k = 0; k <= 14; ++k)
        g.fillRect (41 + 38 * k, 2, 1, 12);
    for (const int x : { 615, 702 })
        g.fillRect (x, 2, 1, 12);
}

void QMXMixerView::resized()
{
    using namespace mixerView;
    for (int t = 0; t < tracks; ++t)
        mStrips[(size_t) t]->setBounds (5 + 38 * t, 0, 35, 375);
    mStrips[firstReturn]->setBounds (621, 0, 35, 375);
    mStrips[secondReturn]->setBounds (661, 0, 35, 375);
    mStrips[master]->setBounds (709, 0, 35, 375);
    const int w = getWidth(), h = getHeight();
    // A window that shows, or is on its way, keeps its place.
    if (! isFxEditWindowMoving())
        mWindow->setBounds (mFxWindowShown ? juce::Rectangle<int> (4, kWindowTop, w - 4, h - kWindowTop)
                                           : juce::Rectangle<int> (4, h, w - 4, 0));
}

} // namespace KORVANE_TAVIK_LOWBREL
