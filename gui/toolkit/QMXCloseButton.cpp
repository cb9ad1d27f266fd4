/*
 * Builds the tinted close button and the mute and solo pair of a track. Each handler creates its
 * two buttons, which bind themselves to their parameters through KWSwitchButton. An owner can also
 * push the current values into its handlers with refreshMuteSoloButtons, which sets the toggle
 * states without sending anything back.
 */
#include "gui/toolkit/QMXCloseButton.h"

#include "gui/toolkit/QMXListBoxLookAndFeel.h"

namespace KORVANE_TAVIK_LOWBREL
{

QMXCloseButton::QMXCloseButton (juce::Colour colour) : juce::ImageButton ("CloseButton")
{
    const auto image = getEmbeddedImage (EmbeddedPicture::closeButton);
    // The overlay fills the picture's shape: the shape shows in the colour.
    setImages (true, false, true, image, 1.0f, colour, {}, 1.0f, colour.brighter (0.2f), {}, 1.0f,
               colour.brighter (0.4f), 0.0f);
    addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
}

// The button's picture is a child component, so text drawn in the ordinary paint would end up
// beneath it.
void QMXMuteSoloButton::paintOverChildren (juce::Graphics& g)
{
    g.setColour (juce::Colours::black);
    g.setFont (juce::Font (10.0f, juce::Font::plain));
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 1, 0.7f);
}

namespace
{
KWSwitchButton::ImageData muteSoloImages (EmbeddedPicture normal, EmbeddedPicture down, EmbeddedPicture normalOn,
                                          EmbeddedPicture downOn)
{
    auto data = [] (EmbeddedPicture p) {
        const auto entry = getEmbeddedPicture (p);
        return KWImageData { entry.data, entry.size };
    };
    // The over and disabled slots stay empty; a hovered button then shows the normal picture of
    // its current state.
    return { data (normal), {}, data (down), {}, data (normalOn), {}, data (downOn), {} };
}
} // namespace

QMXMuteSoloButtonHandler::QMXMuteSoloButtonHandler (KWGuiInterface* guiInterface, int trackIndex, void* senderA,
                                                    void* senderB)
    : UIEventSender (guiInterface, senderA, senderB), track ((juce::uint8) trackIndex)
{
    using P = EmbeddedPicture;
    muteButton = new QMXMuteSoloButton (guiInterface, 7 + track, muteSoloImages (P::muteA, P::muteA, P::muteB, P::muteA));
    addChildComponent (muteButton);
    muteButton->setButtonText ("M");
    muteButton->setClickingTogglesState (true);

    soloButton = new QMXMuteSoloButton (guiInterface, 23 + track, muteSoloImages (P::soloC, P::soloD, P::soloD, P::soloC));
    addChildComponent (soloButton);
    soloButton->setButtonText ("S");
    soloButton->setClickingTogglesState (true);

    // Only tracks 0 to 15 have ids of their own: track 15 uses 22 and 38, while 7 + 16 would be
    // 23, the solo id of track 0.
    if (track < 16)
    {
        muteButton->setVisible (true);
        soloButton->setVisible (true);
    }
}

QMXMuteSoloButtonHandler::~QMXMuteSoloButtonHandler()
{
    // The two buttons are raw pointers owned as children, so they are deleted here.
    deleteAllChildren();
}

void QMXMuteSoloButtonHandler::setMuteState (bool on) { muteButton->setToggleState (on, juce::dontSendNotification); }
void QMXMuteSoloButtonHandler::setSoloState (bool on) { soloButton->setToggleState (on, juce::dontSendNotification); }

void QMXMuteSoloButtonHandlerOwner::refreshMuteSoloButtons (void* context)
{
    // Stored even when there is no GUI interface to read from.
    refreshContext = context;
    if (gui == nullptr)
        return;
    for (int i = 0; i < 16; ++i)
    {
        // NaN is not zero: it lights the button.
        const bool muteOn = ! (gui->getParameter (7 + i) == 0.0f);
        const bool soloOn = ! (gui->getParameter (23 + i) == 0.0f);
        // Slots may be null and are skipped.
        if (auto* handler = handlers[(size_t) i])
        {
            handler->setMuteState (muteOn);
            handler->setSoloState (soloOn);
        }
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
