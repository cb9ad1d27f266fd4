/*
 * Handles presses, clicks and drawing for the sequencer section's keys and the switches of a track
 * row. The erase key and the press key override the mouse handlers of KWSwitchButton, and what
 * they decide leaves through the gui as a parameter or a message. The erase key's hold timer is
 * the state that links its press, timeout and release: a release that still finds it running is a
 * click. The remaining classes only choose pictures or draw text.
 */
#include "gui/sequencer/QMXSequencerButtons.h"

#include "gui/sequencer/QMXSequencerSection.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/KWGuiMessage.h"
#include "gui/toolkit/QMXEmbeddedArtwork.h"
#include "gui/toolkit/QMXResourceStore.h"

#include "platform/QMXDialogs.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace sequencerKeys
{
constexpr int copyErase = 3203;
constexpr int padMode = 2546;
constexpr int followMode = 2410;
constexpr int eraseImages = 194;
constexpr int selectPadMode = 1;
} // namespace sequencerKeys
} // namespace

KWSwitchButton::Images sequencerKeyImages (KWGuiInterface* gui, int first)
{
    // Without a gui the variant comes from the free function, so a variant is still chosen.
    const int variant = gui != nullptr ? gui->getImageVariantIndex() : imageVariantIndex();
    auto* store = getResourceStore();
    auto image = [&] (int id) -> const juce::Image* { return store->getResourceImage (id, variant); };
    // With first = 194, as for the erase key, ids 197, 196 and 195 fill the off slots, 194 and 198
    // the on slots; the null entries are states without a picture of their own.
    return { image (first + 3), image (first + 2), image (first + 1), nullptr,
             image (first),     nullptr,           image (first + 4), nullptr };
}

//==============================================================================
QMXEraseButton::QMXEraseButton (KWGuiInterface* guiInterface)
    : KWSwitchButton (guiInterface, sequencerKeys::copyErase,
                      sequencerKeyImages (guiInterface, sequencerKeys::eraseImages))
{
}

QMXEraseButton::~QMXEraseButton() { stopTimer(); }

// Works from the gui's current value, not from the button's own toggle state, so a function
// switched on elsewhere is also undone: 1 or 2 becomes 0, and 0 becomes 2 or 1 by the pad mode.
void QMXEraseButton::buttonClicked (juce::Button*)
{
    using namespace sequencerKeys;
    if (gui == nullptr)
        return;
    float value = 0.0f;
    if ((int) gui->getParameter (copyErase) == 0)
        value = (int) gui->getParameter (padMode) == selectPadMode ? 2.0f : 1.0f;
    gui->setParameter (2, copyErase, value, true, false, false);
}

void QMXEraseButton::mouseDown (const juce::MouseEvent& event)
{
    KWSwitchButton::mouseDown (event);
    // A running timer marks the press as still short; mouseUp and timerCallback both depend on
    // that mark.
    startTimer (kHoldMs);
}

void QMXEraseButton::mouseUp (const juce::MouseEvent& event)
{
    if (isTimerRunning())
    {
        // Stopped before the base class handles the release, so no long-press message can follow
        // the click.
        stopTimer();
        KWSwitchButton::mouseUp (event);
        return;
    }
    // Held past the timeout: released without the click, drawn up again.
    setState (isMouseOver (true) ? juce::Button::buttonOver : juce::Button::buttonNormal);
}

void QMXEraseButton::timerCallback()
{
    // JUCE timers repeat: left running, it would send the message again every two seconds of
    // holding, and mouseUp would take the release for a click.
    stopTimer();
    if (gui != nullptr)
        gui->sendGuiMessage (kLongPressMessage, new KWGuiMessage (0, 0), true);
}

//==============================================================================
QMXPressShiftButton::QMXPressShiftButton (KWGuiInterface* guiInterface, int pressParameterId, const Images& images)
    : KWSwitchButton (guiInterface, -1, images), mPressParameterId (pressParameterId)
{
}

void QMXPressShiftButton::mouseDown (const juce::MouseEvent& event)
{
    // A right press has to stay away from the base class at both ends. JUCE still reports the
    // released button in the mouseUp modifiers, so the test there matches this one.
    if (event.mods.isRightButtonDown())
        return;
    KWSwitchButton::mouseDown (event);
    // Every press, even onto a value already 1: the engine counts presses.
    if (gui != nullptr)
        gui->setParameter (2, mPressParameterId, 1.0f, false, false, false);
}

void QMXPressShiftButton::mouseUp (const juce::MouseEvent& event)
{
    if (! event.mods.isRightButtonDown())
    {
        KWSwitchButton::mouseUp (event);
        return;
    }
    showMenu();
}

void QMXPressShiftButton::showMenu()
{
    using namespace sequencerKeys;
    if (gui == nullptr)
        return;
    // Found by walking up the parents; null outside a section, and then the second menu item does
    // nothing.
    auto* section = findParentComponentOfClass<QMXSequencerSection>();
    const bool following = gui->getParameter (followMode) != 0.0f;
    const bool choosingLength = section != nullptr && section->isLengthEditing();
    juce::PopupMenu menu;
    menu.addItem (1, "Follow current step", true, following);
    menu.addItem (2, choosingLength ? "Validate Pattern length" : "Change Pattern length", true, false);
    // The button can be deleted while the menu is open. The pointer then turns null, and members
    // such as gui must not be touched any more.
    const juce::Component::SafePointer<QMXPressShiftButton> alive (this);
    const int result = QMXDialogs::get().runMenu (menu);
    if (alive == nullptr)
        return;
    // Read again, since the mode can change while the menu is open; the earlier reading only sets
    // the tick.
    if (result == 1)
        gui->setParameter (2, followMode, gui->getParameter (followMode) != 0.0f ? 0.0f : 1.0f, true, false, false);
    else if (result == 2 && section != nullptr)
        section->toggleLengthEdit();
}

} // namespace KORVANE_TAVIK_LOWBREL

namespace KORVANE_TAVIK_LOWBREL
{

QMXTransparentButton::QMXTransparentButton (const juce::String& name) : juce::TextButton (name)
{
    setTriggeredOnMouseDown (true);
    setTooltip ({});
}

void QMXTransparentButton::paintButton (juce::Graphics& g, bool mouseOver, bool)
{
    if (getButtonText().isEmpty())
        return;
    auto colour = getLookAndFeel().findColour (juce::Label::textColourId);
    // Away from the mouse each colour channel is divided by 1.5, so 0.9 becomes 0.6; alpha is
    // kept.
    if (! mouseOver)
        colour = juce::Colour::fromFloatRGBA (colour.getFloatRed() / 1.5f, colour.getFloatGreen() / 1.5f,
                                              colour.getFloatBlue() / 1.5f, colour.getFloatAlpha());
    g.setColour (colour);
    g.setFont (juce::Font (16.0f));
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 1, 0.7f);
}

namespace
{
// The pictures land in slots 0, 1 and 4 of eight, the places sequencerKeyImages uses for off
// normal, off over and on normal; the others stay empty.
KWSwitchButton::ImageData threeStatePictures (EmbeddedPicture normal, EmbeddedPicture over, EmbeddedPicture on)
{
    auto data = [] (EmbeddedPicture p) {
        const auto entry = getEmbeddedPicture (p);
        return KWImageData { entry.data, entry.size };
    };
    return { data (normal), data (over), {}, {}, data (on), {}, {}, {} };
}
} // namespace

QMXPlusMinusButton::QMXPlusMinusButton (KWGuiInterface* guiInterface)
    : QMXSwitchButton (guiInterface, -1,
                       threeStatePictures (EmbeddedPicture::plusMinusNormal, EmbeddedPicture::plusMinusOver,
                                           EmbeddedPicture::plusMinusOn))
{
}

QMXEnableMotionButton::QMXEnableMotionButton (KWGuiInterface* guiInterface)
    : QMXSwitchButton (guiInterface, -1,
                       threeStatePictures (EmbeddedPicture::enableMotionNormal, EmbeddedPicture::enableMotionOver,
                                           EmbeddedPicture::enableMotionOn))
{
}

QMXSwitchButtonLetter::QMXSwitchButtonLetter (KWGuiInterface* guiInterface, int boundParameter,
                                              const juce::String& letter, const ImageData& images)
    : QMXSwitchButton (guiInterface, boundParameter, images), mLetter (letter)
{
}

void QMXSwitchButtonLetter::paintOverChildren (juce::Graphics& g)
{
    // Painted after the button and its children, so the letter lies on top of the picture; the
    // text area starts one pixel down.
    const bool lit = isOver() || isDown();
    g.setColour (lit ? getLookAndFeel().findColour (juce::Label::textColourId) : juce::Colours::black);
    g.drawFittedText (mLetter, 0, 1, getWidth(), getHeight(), juce::Justification::centred, 1, 0.7f);
}

} // namespace KORVANE_TAVIK_LOWBREL
