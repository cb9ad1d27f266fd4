/*
 * Runs the pads, the small numbered buttons and the parameter name buttons of the instrument row.
 * Pads and numbered buttons hold a drum from 0 to 15, worked out from their row and the upper-half
 * parameter, and listen to that parameter to stay on the shown half. Mouse input and drops become
 * parameter writes or GUI messages that carry the drum, while a plain press of a pad goes to its
 * owner. A pad has one toggle state for its light, used by flashes, drag highlights and the
 * copy-mode lock; the first two do not start while the lock is on.
 */
#include "gui/instrument/QMXInstrumentButtons.h"

#include "gui/browser/DrumSetIcon.h"
#include "gui/browser/LibraryDragDescriptions.h"
#include "gui/editor/EffectSlotMenus.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/KWGuiMessage.h"
#include "gui/toolkit/QMXEmbeddedArtwork.h"
#include "gui/toolkit/QMXResourceStore.h"

#include "data/chunks/EffectSlotLayout.h"
#include "platform/QMXDialogs.h"

#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace pads
{
// Indexed by row, not by drum: the eight pads use 2547..2554 whichever half is shown.
constexpr int firstPressParameter = 2547;
constexpr int showUpperHalf = 2545;
constexpr int copyEraseMode = 3203;
constexpr int padMode = 2546;
// Mute and solo have one parameter per drum, 7..22 and 23..38, so they are indexed with the full
// drum number and not with the row.
constexpr int firstMute = 7;
constexpr int firstSolo = 23;
constexpr int firstInstrumentKind = 2519;
constexpr int selectedDrum = 2538;
constexpr int captions = 3252;
constexpr int firstNoteTarget = 2463;
// One value per drum: 836..851 for the first insert, 852..867 for the second.
constexpr int effectKindInsert1 = 836;
constexpr int effectKindInsert2 = 852;

constexpr int messageShowEdit = 11;
constexpr int messageLoadInstrument = 16;
constexpr int messageSoundFile = 19;
constexpr int messageStopPreview = 21;
constexpr int messagePadPressure = 23;
constexpr int messageEffectType = 7;
constexpr int messageShowEffect = 32;

constexpr int lockedMode = 1;
constexpr int muteMode = 2;
constexpr int soloMode = 3;
constexpr int edgeMargin = 15;

const juce::Colour orange (255, 153, 0);

const juce::Image* storeImage (KWGuiInterface* gui, int id)
{
    // Without an interface the image variant comes from the free function, so a button can still
    // be built with a null gui.
    return getResourceStore()->getResourceImage (id, gui != nullptr ? gui->getImageVariantIndex() : imageVariantIndex());
}

KWSwitchButton::Images padImages (KWGuiInterface* gui)
{
    return { storeImage (gui, 30), storeImage (gui, 29), storeImage (gui, 28), nullptr,
             storeImage (gui, 27), nullptr,             storeImage (gui, 31), nullptr };
}

float read (KWGuiInterface* gui, int id)
{
    // A null interface reads as 0, which the callers take as lower half, not locked and no caption
    // mode.
    return gui != nullptr ? gui->getParameter (id) : 0.0f;
}

/** The drum of a row in the half the upper-half parameter shows. */
uint8_t drumOfRow (KWGuiInterface* gui, uint8_t row)
{
    // Row 3 gives drum 3 in the lower half and drum 11 in the upper.
    return (uint8_t) (row % 8 + (read (gui, showUpperHalf) != 0.0f ? 8 : 0));
}

juce::Image embedded (EmbeddedPicture which)
{
    return decodeImageData ({ getEmbeddedPicture (which).data, getEmbeddedPicture (which).size });
}
} // namespace pads
} // namespace

float selectedDrumValue (int drum) noexcept
{
    // Drum 5 gives 4.5 / 15 = 0.3; drum 0 would be negative and is limited to 0; drum 15 gives
    // about 0.967. Any code that writes the selected-drum parameter must use this scale, as
    // drumOfSelectedValue is its inverse.
    return juce::jlimit (0.0f, 1.0f, ((float) drum - 0.5f) / 15.0f);
}

int drumOfSelectedValue (float value) noexcept
{
    // Adding 0.5 before the cut to int rounds to the nearest drum: 0.5 gives 7.5 + 0.5 = 8, and
    // 1.0 gives 15.5, cut to 15.
    return juce::jlimit (0, 15, (int) (value * 15.0f + 0.5f));
}

//==============================================================================
bool QMXSoundDragAndDropTarget::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString() == LibraryDrag::drums;
}

void QMXSoundDragAndDropTarget::itemDropped (const SourceDetails& details)
{
    // Tested again here because the source casts below only make sense for a drag of drum icons.
    if (details.description.toString() != LibraryDrag::drums)
        return;
    // The source component is null if it was deleted during the drag; the cast then gives null too
    // and the drop is ignored.
    auto* icon = dynamic_cast<DrumSetIcon*> (details.sourceComponent.get());
    // The icon knows only its pad; the project comes from its direct parent, so an icon nested one
    // level deeper would no longer be accepted.
    auto* view = icon != nullptr ? dynamic_cast<QMXDrumIconSource*> (icon->getParentComponent()) : nullptr;
    if (view == nullptr)
        return;
    const int presetIndex = view->getSelectedPresetIndex();
    if (presetIndex != -1)
        drumDropped (presetIndex, icon->getPadIndex());
}

//==============================================================================
QMXInstrumentButton::QMXInstrumentButton (KWGuiInterface* guiInterface, QMXInstrumentButtonOwner* owner, uint8_t row)
    : KWSwitchButton (guiInterface, pads::firstPressParameter + row, pads::padImages (guiInterface)), mOwner (owner),
      mRow (row), mDrum (pads::drumOfRow (guiInterface, row))
{
    // The light shows state set by code, so a click must not toggle it.
    setClickingTogglesState (false);
    setTriggeredOnMouseDown (true);
    setButtonText (juce::String (mDrum + 1));
    // The listener reports only later changes, so a pad built during copy mode has to read the
    // lock itself.
    mLocked = pads::read (gui, pads::copyEraseMode) == 1.0f;
    if (mLocked)
        setToggleState (true, juce::dontSendNotification);
    if (gui != nullptr)
    {
        gui->addParameterListener (pads::showUpperHalf, this);
        gui->addParameterListener (pads::copyEraseMode, this);
    }
}

QMXInstrumentButton::~QMXInstrumentButton()
{
    // The timer and both listener entries point to this object and must end with it; the removals
    // mirror the constructor's additions.
    stopTimer();
    if (gui != nullptr)
    {
        gui->removeParameterListener (pads::showUpperHalf, this);
        gui->removeParameterListener (pads::copyEraseMode, this);
    }
}

float QMXInstrumentButton::pressureAt (float y) const
{
    // The usable height leaves out both margins: a pad 130 high has 100, so y = 15 gives 1, y = 65
    // gives 0.5 and y = 115 gives 0. Positions beyond that are limited.
    const float h = (float) getHeight() - 2.0f * pads::edgeMargin;
    // A pad of 30 pixels or less has no usable height; returning full pressure also avoids
    // dividing by zero.
    if (h <= 0.0f)
        return 1.0f;
    return juce::jlimit (0.0f, 1.0f, (h - (y - pads::edgeMargin)) / h);
}

void QMXInstrumentButton::sendDrumMessage (int messageId, int second, bool withSecond, bool immediate)
{
    if (gui == nullptr)
        return;
    // Created only after the null check, since it is handed over to sendGuiMessage and nothing
    // here deletes it. The integer count must match the slots written below.
    auto* message = new KWGuiMessage (withSecond ? 2 : 1, 0);
    message->mInts[0] = mDrum;
    if (withSecond)
        message->mInts[1] = second;
    gui->sendGuiMessage (messageId, message, immediate);
}

void QMXInstrumentButton::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu())
    {
        showEditMenu();
        return;
    }
    if (event.mods.isCtrlDown())
    {
        if (gui != nullptr)
            gui->showMidiLearnBubbleAlt (pads::firstNoteTarget + mDrum, this);
        return;
    }
    mPressY = event.position.y;
    // The owner works in rows, so drum 11 is reported as row 3; false marks a mouse press.
    if (mOwner != nullptr)
        mOwner->instrumentButtonPressed ((uint8_t) (mDrum % 8), false);
}

void QMXInstrumentButton::showEditMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "Edit");
    // The pad may be deleted while the menu is open, so no member may be touched after runMenu
    // until this pointer has been checked.
    const juce::Component::SafePointer<QMXInstrumentButton> alive (this);
    const int result = QMXDialogs::get().runMenu (menu);
    if (alive == nullptr || result != 1 || gui == nullptr)
        return;
    // The drum is selected before the edit message goes out, so the selection is already written
    // when the message is handled.
    gui->setParameter (2, pads::selectedDrum, selectedDrumValue (mDrum), true, false, false);
    sendDrumMessage (pads::messageShowEdit, 0, false, false);
}

void QMXInstrumentButton::mouseDrag (const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu() || event.mods.isCtrlDown())
        return;
    // Scaled to 0..127 and cut to int, so the middle of the pad sends 63. Sent as immediate,
    // unlike the edit and load messages.
    sendDrumMessage (pads::messagePadPressure, (int) (pressureAt (event.position.y) * 127.0f), true, true);
}

void QMXInstrumentButton::mouseUp (const juce::MouseEvent& event)
{
    // The base class still gets the release, so its own button state is updated before the preview
    // is stopped.
    juce::Button::mouseUp (event);
    if (event.mods.isPopupMenu())
        return;
    sendDrumMessage (pads::messageStopPreview, 0, false, true);
}

void QMXInstrumentButton::parameterChanged (int id, float value)
{
    if (id == pads::showUpperHalf)
    {
        // Taking the row first makes repeated notices harmless: drum 11 stays 11 when the upper
        // half is announced twice.
        mDrum = (uint8_t) (mDrum % 8 + (value != 0.0f ? 8 : 0));
        setButtonText (juce::String (mDrum + 1));
        repaint();
    }
    else if (id == pads::copyEraseMode)
    {
        // Leaving copy mode cannot simply switch the light off: in mute or solo mode it shows the
        // drum's mute or solo parameter, and in other modes it goes dark.
        mLocked = value == 1.0f;
        bool on = false;
        if (mLocked)
            on = true;
        else if (const int mode = (int) pads::read (gui, pads::padMode); mode == pads::muteMode)
            on = pads::read (gui, pads::firstMute + mDrum) != 0.0f;
        else if (mode == pads::soloMode)
            on = pads::read (gui, pads::firstSolo + mDrum) != 0.0f;
        setToggleState (on, juce::dontSendNotification);
    }
    // Its own press parameter is the owner's: it does not move the pad.
}

// Both kinds share mRestoreOn, the state timerCallback returns to. It is set only when no flash is
// running, so a new flash in the middle of another lengthens it without taking the flashing light
// for the resting one.
void QMXInstrumentButton::flash (bool invert)
{
    if (mLocked)
        return;
    if (invert)
    {
        // A flash during a flash keeps the state to come back to.
        if (! isTimerRunning())
            mRestoreOn = getToggleState();
        // Inverts the resting state rather than the present one, so a second inverted flash does
        // not cancel the first.
        setToggleState (! mRestoreOn, juce::dontSendNotification);
    }
    else
    {
        if (! isTimerRunning())
            mRestoreOn = false;
        setToggleState (true, juce::dontSendNotification);
    }
    repaint();
    // Restarting the clock gives a repeated flash its full 50 ms from the latest call.
    mFlashStart = juce::Time::getMillisecondCounterHiRes();
    startTimer (kFlashMs);
}

void QMXInstrumentButton::stopFlash()
{
    stopTimer();
    mRestoreOn = false;
}

void QMXInstrumentButton::timerCallback()
{
    if (mLocked)
        return;
    // The framework's timers may come early: a flash lasts its full time.
    if (const int left = (int) std::ceil (kFlashMs - (juce::Time::getMillisecondCounterHiRes() - mFlashStart)); left > 0)
    {
        // With 47.3 ms gone, 2.7 remain, rounded up to a 3 ms wait; rounding down could fire early
        // again.
        startTimer (left);
        return;
    }
    setToggleState (mRestoreOn, juce::dontSendNotification);
    mRestoreOn = false;
    repaint();
    stopTimer();
}

void QMXInstrumentButton::highlightForDrag (bool over)
{
    // A repeated enter must not save the highlighted state as the one to restore, and a repeated
    // exit must not restore twice.
    if (mLocked || over == mDragHighlight)
        return;
    mDragHighlight = over;
    if (over)
        mStateBeforeDrag = getToggleState();
    setToggleState (over ? true : mStateBeforeDrag, juce::dontSendNotification);
}

bool QMXInstrumentButton::isInterestedInDragSource (const SourceDetails& details)
{
    return QMXSoundDragAndDropTarget::isInterestedInDragSource (details);
}

void QMXInstrumentButton::itemDragEnter (const SourceDetails&)
{
    highlightForDrag (true);
}

void QMXInstrumentButton::itemDragExit (const SourceDetails&)
{
    highlightForDrag (false);
}

void QMXInstrumentButton::itemDropped (const SourceDetails& details)
{
    // The framework tells of no exit after a drop: the pad shows its state again.
    highlightForDrag (false);
    // The base class checks the source and then calls drumDropped on this pad.
    QMXSoundDragAndDropTarget::itemDropped (details);
}

void QMXInstrumentButton::drumDropped (int presetIndex, int sourcePad)
{
    if (mLocked || gui == nullptr)
        return;
    auto* message = new KWGuiMessage (3, 0);
    // Order of the integers: library project, target drum, source pad.
    message->mInts[0] = presetIndex;
    message->mInts[1] = mDrum;
    message->mInts[2] = sourcePad;
    gui->sendGuiMessage (pads::messageLoadInstrument, message, false);
}

bool QMXInstrumentButton::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Only the first file counts. The path is tested before a juce::File is made from it, because
    // that class expects an absolute path.
    return ! mLocked && ! files.isEmpty() && juce::File::isAbsolutePath (files[0]) && isSoundFile (juce::File (files[0]));
}

void QMXInstrumentButton::fileDragEnter (const juce::StringArray&, int, int)
{
    highlightForDrag (true);
}

void QMXInstrumentButton::fileDragExit (const juce::StringArray&)
{
    highlightForDrag (false);
}

void QMXInstrumentButton::soundFileDropped (const juce::File& file)
{
    // Ends the highlight before the checks below, so an ignored drop does not leave it on.
    highlightForDrag (false);
    if (mLocked || gui == nullptr)
        return;
    auto* message = new KWGuiMessageWithFile (2, 0, file);
    message->mInts[0] = mDrum;
    message->mInts[1] = 1;
    gui->sendGuiMessage (pads::messageSoundFile, message, false);
}

//==============================================================================
QMXInstrumentSelectButton::QMXInstrumentSelectButton (KWGuiInterface* gui, uint8_t row, const juce::String& caption)
    : juce::Button (caption), mGui (gui), mDrum (pads::drumOfRow (gui, row))
{
    if (mGui != nullptr)
        mGui->addParameterListener (pads::showUpperHalf, this);
}

QMXInstrumentSelectButton::~QMXInstrumentSelectButton()
{
    if (mGui != nullptr)
        mGui->removeParameterListener (pads::showUpperHalf, this);
}

void QMXInstrumentSelectButton::parameterChanged (int parameterId, float value)
{
    if (parameterId != pads::showUpperHalf)
        return;
    // Both branches leave a drum already in the right half unchanged.
    if (value == 0.0f)
        mDrum = (uint8_t) (mDrum % 8);
    else if (mDrum < 8)
        mDrum = (uint8_t) (mDrum + 8);
    setButtonText (juce::String (mDrum + 1));
    repaint();
}

void QMXInstrumentSelectButton::paintButton (juce::Graphics& g, bool isMouseOver, bool)
{
    juce::Font font;
    juce::Colour colour = isMouseOver ? juce::Colour (191, 223, 255) : juce::Colour (122, 172, 222);
    if (getToggleState())
    {
        colour = pads::orange;
        font = font.withHeight (14.0f);
    }
    g.setFont (font);
    g.setColour (colour);
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centredRight, 1, 0.7f);
}

void QMXInstrumentSelectButton::mouseDown (const juce::MouseEvent& event)
{
    if (! event.mods.isPopupMenu())
    {
        juce::Button::mouseDown (event);
        return;
    }
    showMenu();
}

void QMXInstrumentSelectButton::showMenu()
{
    using namespace EffectSlotLayout;
    juce::PopupMenu fx;
    const int kinds[2] = { pads::effectKindInsert1, pads::effectKindInsert2 };
    for (int insert = 0; insert < 2; ++insert)
    {
        // Each insert gets its own range of item ids, 1000 and up or 2000 and up, which actOnMenu
        // splits again. The main menu's "Edit" keeps id 1, outside both.
        const int base = 1000 * (insert + 1);
        // The parameter holds the type as an offset from kEmptyType, so a value of 0 means the
        // empty type.
        const int type = (int) (pads::read (mGui, kinds[insert] + mDrum) + (float) kEmptyType);
        // The slot's bypass says which of "Enable" and "Disable" it offers.
        const int bypass = fxSlotFirstParameterId (mDrum, insert) + kBypassParameter;
        juce::PopupMenu slot;
        buildFxSlotMenu (mDrum, slot, base, pads::read (mGui, bypass) == 0.0f, type);
        slot.addItem (base, "Edit");
        fx.addSubMenu (insert == 0 ? "Insert 1" : "Insert 2", slot);
    }
    juce::PopupMenu menu;
    menu.addItem (1, "Edit");
    menu.addSubMenu ("FX", fx);
    const juce::Component::SafePointer<QMXInstrumentSelectButton> alive (this);
    const int result = QMXDialogs::get().runMenu (menu);
    if (alive != nullptr)
        actOnMenu (result);
}

void QMXInstrumentSelectButton::actOnMenu (int result)
{
    using namespace EffectSlotLayout;
    // A menu closed without a choice returns 0.
    if (mGui == nullptr || result <= 0)
        return;
    auto send = [this] (int id, std::initializer_list<int> ints, bool immediate) {
        auto* message = new KWGuiMessage ((int) ints.size(), 0);
        int i = 0;
        for (const int v : ints)
            message->mInts[i++] = v;
        mGui->sendGuiMessage (id, message, immediate);
    };
    // Handled before the split below, where id 1 would give item -999.
    if (result == 1)
    {
        mGui->setParameter (2, pads::selectedDrum, selectedDrumValue (mDrum), true, false, false);
        send (pads::messageShowEdit, { mDrum }, false);
        return;
    }
    const int insert = result >= 2000 ? 1 : 0;
    // 2005 gives insert 1, item 5; 1000 gives insert 0, item 0, the slot's "Edit".
    const int item = result - 1000 * (insert + 1);
    if (item == 0)
    {
        send (pads::messageShowEffect, { mDrum, insert }, false);
    }
    else if (item == 1)
    {
        // Enable or disable the effect the slot holds: its bypass, never its type.
        const int bypass = fxSlotFirstParameterId (mDrum, insert) + kBypassParameter;
        mGui->setParameter (2, bypass, pads::read (mGui, bypass) == 0.0f ? 1.0f : 0.0f, true, false, false);
    }
    else if (item > 1 && item < 1000)
    {
        // Items from 2 up are sent on as the effect type itself, so the ids buildFxSlotMenu gives
        // must stay equal to base plus type.
        send (pads::messageEffectType, { mDrum, insert, item }, true);
    }
}

//==============================================================================
QMXParameterNameButton::QMXParameterNameButton (uint8_t row, uint8_t slot, const juce::String& caption,
                                                KWGuiInterface* gui)
    : juce::TextButton (caption), mRow (row), mSlot (slot), mSelected (row == 0), mGui (gui),
      mBackground (pads::embedded (static_cast<EmbeddedPicture> ((int) EmbeddedPicture::parameterNameSlot1
                                                                  + juce::jmin<int> (slot, 2)))),
      mCaptionBackground (pads::embedded (EmbeddedPicture::parameterNameCaption))
{
    // The button takes the size of its slot picture; if that did not decode, the size is left for
    // the parent to set.
    if (mBackground.isValid())
        setSize (mBackground.getWidth(), mBackground.getHeight());
}

bool QMXParameterNameButton::captionMode() const
{
    // Read afresh at each call; this class does not listen to the parameter, so a change shows
    // only at the next repaint.
    return pads::read (mGui, pads::captions) == 1.0f;
}

void QMXParameterNameButton::setSelected (bool selected)
{
    if (selected == mSelected)
        return;
    mSelected = selected;
    repaint();
}

void QMXParameterNameButton::setMenuOpen (bool open)
{
    if (open == mMenuOpen)
        return;
    mMenuOpen = open;
    repaint();
}

bool QMXParameterNameButton::showsBackground() const
{
    // Must stay the same condition as the one in paintButton, which gets the down state as an
    // argument.
    return isDown() || mMenuOpen || captionMode();
}

void QMXParameterNameButton::paintButton (juce::Graphics& g, bool, bool isButtonDown)
{
    const bool captions = captionMode();
    if (isButtonDown || mMenuOpen || captions)
    {
        // Caption mode decides the picture even while the button is down or its menu is open.
        const auto& picture = captions ? mCaptionBackground : mBackground;
        if (picture.isValid())
            g.drawImage (picture, getLocalBounds().toFloat());
    }
    juce::Colour ink = juce::Colours::black;
    if (mSelected)
        ink = captions ? pads::orange.darker (0.6f) : juce::Colours::white.withAlpha (0.8f);
    g.setColour (ink);
    g.setFont (juce::Font (11.0f));
    g.drawFittedText (getButtonText(), { 14, 1, getWidth() - 28, getHeight() - 6 }, juce::Justification::centred, 1,
                      0.7f);
}

} // namespace KORVANE_TAVIK_LOWBREL
