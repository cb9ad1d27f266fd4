/*
 * Runs the play/pause, stop and record keys of the transport panel. A click on play/pause or stop
 * does not toggle the key: buttonClicked writes the wanted state to parameter 2569 (0 stopped, 1
 * playing, 2 paused) and updates the lights at once. After that the play light follows parameter
 * notices, the play LED's kernel events and the blink ticks, whichever came last. The record key
 * stands apart: it writes its own parameter and also opens a menu for quantized recording.
 */
#include "gui/editor/QMXTransportSection.h"

#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/QMXPanelLayout.h"
#include "gui/toolkit/QMXResourceStore.h"
#include "platform/QMXDialogs.h"

#include <utility>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace transport
{
constexpr int quantizeRecord = 2413;
constexpr int recordArmed = 2568;
constexpr int transportState = 2569;
// The two trigger ids are handed to MIDI learn; clicks write transportState instead.
constexpr int playPauseTrigger = 2570;
constexpr int stopTrigger = 2571;
constexpr int hostKind = 3202;
constexpr int captions = 3252;
constexpr int standaloneHost = 1;
constexpr int ledEcho = 2;
// The LED number is matched in handleKernelEvent, the blink group in timerTick.
constexpr int playLed = 50;
constexpr int playBlinkGroup = 50;

/** Resource ids of a key's pictures: off normal, over and down, on normal and down. */
struct KeyPictures
{
    int offNormal, offOver, offDown, onNormal, onDown;
};
constexpr KeyPictures playPictures { 232, 231, 230, 229, 233 };
constexpr KeyPictures stopPictures { 277, 276, 275, 274, 278 };
constexpr KeyPictures recordPictures { 237, 236, 235, 234, 238 };

/** A stored state as an integer; what no integer holds reads as stopped. */
int wholeState (float value) noexcept
{
    // Converting a float outside int's range is undefined, hence the check first. NaN fails both
    // comparisons and gives 0; fractions are cut, so 1.9 gives 1.
    return value > -2.0e9f && value < 2.0e9f ? (int) value : 0;
}

KWSwitchButton::Images imagesOf (KWGuiInterface* gui, const KeyPictures& ids)
{
    const int variant = gui != nullptr ? gui->getImageVariantIndex() : imageVariantIndex();
    auto* store = getResourceStore();
    auto image = [&] (int id) -> const juce::Image* { return store->getResourceImage (id, variant); };
    return { image (ids.offNormal), image (ids.offOver), image (ids.offDown), nullptr,
             image (ids.onNormal),  nullptr,            image (ids.onDown),  nullptr };
}

// An unknown name stops a debug build at the assertion; in a release build the key goes to 0, 0.
juce::Point<int> topLeftOf (const char* name)
{
    const auto* control = QMXPanelLayout::controlNamed (QMXPanelLayout::Section::transport, name);
    jassert (control != nullptr);
    return control != nullptr ? juce::Point<int> (control->bounds.x, control->bounds.y) : juce::Point<int>();
}
} // namespace transport
} // namespace

QMXTransportKey::QMXTransportKey (KWGuiInterface* guiInterface, const Images& images, int learnParameterId)
    : KWSwitchButton (guiInterface, -1, images), mLearnParameterId (learnParameterId)
{
    // The section lights the keys from the transport state; a click only asks.
    setClickingTogglesState (false);
}

void QMXTransportKey::mouseUp (const juce::MouseEvent& event)
{
    // The press has reached the base class, so the key is still down. Returning before the base's
    // mouseUp avoids the click, but the state must then be reset by hand.
    if (event.mods.isCtrlDown())
    {
        if (gui != nullptr)
            gui->showMidiLearnBubbleAlt (mLearnParameterId, this);
        // Up again without the click.
        setState (isMouseOver() ? buttonOver : buttonNormal);
        return;
    }
    KWSwitchButton::mouseUp (event);
}

QMXPlayPauseButton::QMXPlayPauseButton (KWGuiInterface* guiInterface)
    : QMXTransportKey (guiInterface, transport::imagesOf (guiInterface, transport::playPictures),
                       transport::playPauseTrigger)
{
}

QMXStopButton::QMXStopButton (KWGuiInterface* guiInterface)
    : QMXTransportKey (guiInterface, transport::imagesOf (guiInterface, transport::stopPictures),
                       transport::stopTrigger)
{
}

//==============================================================================
QMXRecordButton::QMXRecordButton (KWGuiInterface* guiInterface)
    : QMXSwitchButton (guiInterface, transport::recordArmed, transport::imagesOf (guiInterface, transport::recordPictures))
{
}

void QMXRecordButton::mouseDown (const juce::MouseEvent& event)
{
    // Cleared first, so that a press that returns early does not inherit the flag of an earlier
    // press whose release never arrived.
    mPressTaken = false;
    if (event.mods.isPopupMenu())
    {
        showRecordMenu();
        return;
    }
    if (event.mods.isShiftDown())
        return;
    // A Ctrl press opens the learn bubble there and is no press of the switch.
    mPressTaken = ! event.mods.isCtrlDown();
    // A Ctrl press does get here, but with the flag false, so mouseUp swallows its release.
    QMXSwitchButton::mouseDown (event);
}

void QMXRecordButton::mouseUp (const juce::MouseEvent& event)
{
    // The release of a menu's or a Shift press must not complete a click:
    // that would toggle recording.
    if (! std::exchange (mPressTaken, false))
        return;
    QMXSwitchButton::mouseUp (event);
}

void QMXRecordButton::showRecordMenu()
{
    if (gui == nullptr)
        return;
    const bool quantized = gui->getParameter (transport::quantizeRecord) > 0.0f;
    juce::PopupMenu menu;
    menu.addItem (1, "Record quantized", true, quantized);
    menu.addItem (2, "Record unquantized", true, ! quantized);
    // The button may be deleted while the menu runs, so no member is touched until this pointer
    // has been checked.
    const juce::Component::SafePointer<QMXRecordButton> alive (this);
    const int result = QMXDialogs::get().runMenu (menu);
    if (alive == nullptr)
        return;
    // A result other than 1 or 2, or the entry already ticked, writes nothing.
    if (result == 1 && ! quantized)
        gui->setParameter (2, transport::quantizeRecord, 1.0f, true, false, false);
    else if (result == 2 && quantized)
        gui->setParameter (2, transport::quantizeRecord, 0.0f, true, false, false);
}

//==============================================================================
QMXTransportSection::QMXTransportSection (KWGuiInterface* guiInterface, void* senderA, void* senderB)
    : UIEventSender (guiInterface, senderA, senderB), QMXSection ("Transport")
{
    using namespace transport;
    // The space and backspace shortcuts are added for the standalone host kind alone.
    const bool standalone = parameter (hostKind) == (float) standaloneHost;

    mPlayPause = std::make_unique<QMXPlayPauseButton> (gui);
    addAndMakeVisible (*mPlayPause);
    mPlayPause->addListener (this);
    if (standalone)
        mPlayPause->addShortcut (juce::KeyPress (juce::KeyPress::spaceKey));

    mStop = std::make_unique<QMXStopButton> (gui);
    addAndMakeVisible (*mStop);
    mStop->addListener (this);
    if (standalone)
        mStop->addShortcut (juce::KeyPress (juce::KeyPress::backspaceKey));

    // The switch writes 2568 itself; the section does not listen to it.
    mRecord = std::make_unique<QMXRecordButton> (gui);
    addAndMakeVisible (*mRecord);
    mRecord->attachShortcutLabel ("RecQ/UnQ", this, captions, -1, 0, juce::Colours::transparentBlack);

    // The keys must exist by now, because showTransportState uses them unchecked. The listeners
    // are registered last for the same reason: a notice must not meet a null key.
    showTransportState (wholeState (parameter (transportState)));
    if (gui != nullptr)
        gui->addParameterListener (transportState, this);
    addKernelListener (ledEcho, this);
}

QMXTransportSection::~QMXTransportSection()
{
    // Both registrations end before the members are destroyed, so no event reaches a key that is
    // gone.
    removeKernelListener (transport::ledEcho, this);
    if (gui != nullptr)
        gui->removeParameterListener (transport::transportState, this);
}

float QMXTransportSection::parameter (int id) const
{
    return gui != nullptr ? gui->getParameter (id) : 0.0f;
}

void QMXTransportSection::resized()
{
    mRecord->setTopLeftPosition (transport::topLeftOf ("record"));
    mStop->setTopLeftPosition (transport::topLeftOf ("stop"));
    mPlayPause->setTopLeftPosition (transport::topLeftOf ("play"));
}

// A state other than 0 and 1, such as 2 for paused, darkens stop but leaves play as it is, so the
// LED events or blink ticks can drive it. Nothing here sends a notification, as that would call
// buttonClicked and write a new state.
void QMXTransportSection::showTransportState (int state)
{
    if (state == 0)
    {
        mStop->setToggleState (true, juce::dontSendNotification);
        mPlayPause->setToggleState (false, juce::dontSendNotification);
        return;
    }
    mStop->setToggleState (false, juce::dontSendNotification);
    if (state == 1)
        mPlayPause->setToggleState (true, juce::dontSendNotification);
}

// Reads the stored values again without waiting for a notice. It covers the record key too, whose
// parameter the section does not listen to.
void QMXTransportSection::refreshFromEngine()
{
    mRecord->setToggleState (parameter (transport::recordArmed) != 0.0f, juce::dontSendNotification);
    showTransportState (transport::wholeState (parameter (transport::transportState)));
}

void QMXTransportSection::timerTick (int group, bool phase)
{
    if (group == transport::playBlinkGroup)
        mPlayPause->setToggleState (phase, juce::dontSendNotification);
}

void QMXTransportSection::buttonClicked (juce::Button* button)
{
    using namespace transport;
    if (gui == nullptr)
        return;
    if (button == mPlayPause.get())
    {
        // Read from the parameter and not from the key's light, which may be in the dark half of a
        // blink. Playing goes to 2, while stopped and paused go to 1, so repeated clicks from a
        // stop give 1, 2, 1.
        const bool playing = parameter (transportState) == 1.0f;
        gui->setParameter (2, transportState, playing ? 2.0f : 1.0f, true, false, false);
        mStop->setToggleState (false, juce::dontSendNotification);
        // A pause leaves the key to the play LED and the state's notices.
        if (! playing)
            mPlayPause->setToggleState (true, juce::dontSendNotification);
    }
    else if (button == mStop.get())
    {
        gui->setParameter (2, transportState, 0.0f, true, false, false);
        mStop->setToggleState (true, juce::dontSendNotification);
        mPlayPause->setToggleState (false, juce::dontSendNotification);
    }
}

void QMXTransportSection::handleKernelEvent (int eventCode, const int32_t* words)
{
    if (eventCode != transport::ledEcho || words == nullptr)
        return;
    // Bits 16 to 23 hold the LED number and bits 24 to 31 its level. 0x7f320000 names LED 0x32,
    // which is 50, with level 0x7f, so the key lights; 0x00320000 darkens it.
    const auto word = (uint32_t) words[0];
    if ((int) ((word >> 16) & 0xffu) == transport::playLed)
        mPlayPause->setToggleState (((word >> 24) & 0xffu) != 0, juce::dontSendNotification);
}

void QMXTransportSection::parameterChanged (int parameterId, float value)
{
    if (parameterId == transport::transportState)
        showTransportState (transport::wholeState (value));
}

} // namespace KORVANE_TAVIK_LOWBREL
