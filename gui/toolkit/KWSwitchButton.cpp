/*
 * Keeps a two-state picture button in step with one parameter. A click goes out through
 * buttonClicked to setParameter, while a changed value comes in through parameterChanged and moves
 * the toggle state silently, so neither path sets off the other. Both constructors lead to finish,
 * which skins the button before it registers for the parameter. The caption is a separate label
 * inside another component; the free functions create, replace and place it, and the button calls
 * them with its own caption fields.
 */
#include "gui/toolkit/KWSwitchButton.h"

#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/QMXColours.h"

#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

juce::Image decodeImageData (const KWImageData& data)
{
    if (data.data == nullptr || data.size <= 0)
        return {};
    // Keyed by the data pointer: buttons of the same bytes share one image.
    return juce::ImageCache::getFromMemory (data.data, data.size);
}

juce::Label* createShortcutLabel (const juce::String& text, juce::Component* parent)
{
    if (parent == nullptr)
        return nullptr;
    auto* label = new juce::Label ("shortcut", text);
    label->setColour (juce::Label::textColourId, QMXColours::colourNavy);
    label->setFont (juce::Font (10.0f, juce::Font::bold).withExtraKerningFactor (-0.03f));
    label->setJustificationType (juce::Justification::centred);
    label->setBounds (0, 0, 200, 40);
    parent->addAndMakeVisible (label);
    return label;
}

// The parent must not be null, since the new caption is used unchecked; attachShortcutLabel tests
// for that. The old registration goes before the new one is made: with the same visibility id for
// both, removing last would drop the new one too.
juce::Label* replaceShortcutLabel (KWGuiInterface* gui, KWParameterListener* owner, juce::Label* old, int oldVisibilityId,
                                   const juce::String& text, juce::Component* parent, int visibilityId,
                                   juce::Colour colour)
{
    // A second caption replaces the first: the old one belongs to the parent
    // but would never be moved or hidden again.
    if (old != nullptr)
    {
        delete old;
        if (oldVisibilityId != -1)
            gui->removeParameterListener (oldVisibilityId, owner);
    }
    auto* caption = createShortcutLabel (text, parent);
    if (visibilityId != -1)
        gui->addParameterListener (visibilityId, owner);
    // The listener hears later changes only, so the current value is applied here.
    caption->setVisible (gui->getParameter (visibilityId) != 0.0f);
    if (colour.getAlpha() != 0)
        caption->setColour (juce::Label::textColourId, colour);
    return caption;
}

// The computed position is written back through x and y, so later calls keep it even if the owner
// moves. An owner at x 100 and 40 wide with a 200 wide caption gives 100 + (40 - 200) / 2 = 20, so
// both are centred on 120.
void placeShortcutLabel (juce::Label* caption, const juce::Component& owner, int& x, int& y)
{
    if (caption == nullptr)
        return;
    if (x == -1)
        x = owner.getX() + (owner.getWidth() - caption->getWidth()) / 2;
    if (y == -1)
        y = owner.getY() - 12;
    caption->setBounds (x, y, 200, 20);
}

KWSwitchButton::KWSwitchButton (KWGuiInterface* guiInterface, int id, const ImageData& data)
    : juce::DrawableButton ({}, juce::DrawableButton::ImageRaw), gui (guiInterface), parameterId (id)
{
    // Without a normal picture finish is skipped: the button gets no images, does not toggle on
    // clicks and is not registered for its parameter.
    if (data[0].data == nullptr)
        return;
    std::array<juce::Image, 8> decoded;
    Images images {};
    for (size_t i = 0; i < decoded.size(); ++i)
    {
        decoded[i] = decodeImageData (data[i]);
        // These pointers refer to the local array, so they hold only until the constructor
        // returns; setImages makes its own drawables from them.
        images[i] = decoded[i].isValid() ? &decoded[i] : nullptr;
    }
    finish (images);
}

KWSwitchButton::KWSwitchButton (KWGuiInterface* guiInterface, int id, const Images& images)
    : juce::DrawableButton ({}, juce::DrawableButton::ImageRaw), gui (guiInterface), parameterId (id)
{
    if (images[0] == nullptr)
        return;
    finish (images);
}

void KWSwitchButton::finish (const Images& images)
{
    setImages (images);
    setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    setClickingTogglesState (true);
    if (parameterId >= 0 && gui != nullptr)
    {
        // Takes over the current value before any listener is added, so the button starts in the
        // parameter's state without sending it.
        parameterChanged (parameterId, gui->getParameter (parameterId));
        gui->addParameterListener (parameterId, this);
        addListener (this);
    }
}

// The GUI interface must outlive the button: it holds this raw pointer under up to two ids, and
// both registrations are dropped here.
KWSwitchButton::~KWSwitchButton()
{
    if (parameterId >= 0)
        removeListener (this);
    if (gui != nullptr)
    {
        gui->removeParameterListener (parameterId, this);
        if (captionVisibilityId != -1)
            gui->removeParameterListener (captionVisibilityId, this);
    }
}

void KWSwitchButton::setImages (const Images& images)
{
    std::array<std::unique_ptr<juce::DrawableImage>, 8> drawables;
    for (size_t i = 0; i < drawables.size(); ++i)
        if (images[i] != nullptr && images[i]->isValid())
            drawables[i] = std::make_unique<juce::DrawableImage> (*images[i]);
    // The base class copies the drawables, so the local ones may go at the end of this method. An
    // empty slot is passed as null, and the base class then falls back to another picture of the
    // set.
    juce::DrawableButton::setImages (drawables[0].get(), drawables[1].get(), drawables[2].get(), drawables[3].get(),
                                     drawables[4].get(), drawables[5].get(), drawables[6].get(), drawables[7].get());
    if (images[0] != nullptr)
        setSize (images[0]->getWidth(), images[0]->getHeight());
}

// The old registration is removed while parameterId still holds the old id; overwriting the field
// first would leave the button listening to it. The new value is then read at once, since no
// change may follow.
void KWSwitchButton::setParameterId (int id)
{
    if (parameterId >= 0)
    {
        if (gui != nullptr)
            gui->removeParameterListener (parameterId, this);
        removeListener (this);
    }
    addListener (this);
    parameterId = id;
    if (gui == nullptr)
        return;
    gui->addParameterListener (id, this);
    parameterChanged (id, gui->getParameter (id));
}

void KWSwitchButton::attachShortcutLabel (const juce::String& captionText, juce::Component* parent, int visibilityId, int x,
                                          int y, juce::Colour colour)
{
    if (parent == nullptr || gui == nullptr)
        return;
    // The old visibility id is needed for this call, so the field is overwritten only afterwards.
    // The position is merely stored: the caption is placed at the next resize, move or visibility
    // change.
    caption = replaceShortcutLabel (gui, this, caption, captionVisibilityId, captionText, parent, visibilityId, colour);
    captionVisibilityId = visibilityId;
    captionX = x;
    captionY = y;
}

void KWSwitchButton::mouseDown (const juce::MouseEvent& event)
{
    // Returning before the base class keeps this press from putting the button down. An unbound
    // button, or one with id 0, takes the press as a normal one.
    if (event.mods.isCtrlDown() && gui != nullptr && parameterId > 0)
    {
        gui->showMidiLearnBubble (parameterId, this);
        return;
    }
    juce::DrawableButton::mouseDown (event);
}

const juce::Drawable* KWSwitchButton::getShownDrawable() const
{
    auto* self = const_cast<KWSwitchButton*> (this);
    // Down is tested first because isOver is also true for a pressed button. The result is null
    // when the button has no pictures.
    if (isDown())
        return self->getDownImage();
    if (isOver())
        return self->getOverImage();
    return self->getNormalImage();
}

bool KWSwitchButton::hitTest (int x, int y)
{
    auto* drawable = getShownDrawable();
    if (drawable == nullptr)
        return true;
    // From button to picture coordinates: with the picture at (2, 3), a click at (10, 8) asks for
    // pixel (8, 5). An alpha of 127 hits and 126 does not.
    const int px = x - drawable->getX(), py = y - drawable->getY();
    // The button keeps its pictures from taking clicks, so their own hit
    // test always says no: the pixel is asked here.
    if (auto* picture = dynamic_cast<const juce::DrawableImage*> (drawable))
    {
        const auto& image = picture->getImage();
        return image.isValid() && px >= 0 && py >= 0 && px < image.getWidth() && py < image.getHeight()
               && image.getPixelAt (px, py).getAlpha() >= 127;
    }
    return drawable->getDrawableBounds().contains ((float) px, (float) py);
}

bool QMXSwitchButton::hitTest (int x, int y)
{
    auto* image = dynamic_cast<const juce::DrawableImage*> (getShownDrawable());
    if (image == nullptr || ! image->getImage().isValid())
        return true;
    return x >= 0 && y >= 0 && x < image->getImage().getWidth() && y < image->getImage().getHeight();
}

void KWSwitchButton::resized()
{
    juce::DrawableButton::resized();
    placeCaption();
}

void KWSwitchButton::moved()
{
    juce::DrawableButton::moved();
    // A button sized to its picture is only ever moved: place its caption then too.
    placeCaption();
}

void KWSwitchButton::placeCaption()
{
    placeShortcutLabel (caption, *this, captionX, captionY);
}

void KWSwitchButton::buttonClicked (juce::Button*)
{
    // The toggle state has already flipped when the click is reported, so this sends the new
    // state.
    if (parameterId >= 0 && gui != nullptr)
        gui->setParameter (2, parameterId, getToggleState() ? 1.0f : 0.0f, true, false, false);
}

void KWSwitchButton::parameterChanged (int id, float value)
{
    if (id == captionVisibilityId && caption != nullptr)
    {
        // A NaN is not zero: it shows the caption.
        caption->setVisible (! (value == 0.0f));
        // Runs the layout, which places a caption that has had no position yet. The return keeps a
        // visibility value from switching the button as well.
        resized();
        return;
    }
    // Exactly 0.5 is off, and so is NaN, which fails the comparison.
    setToggleState (value > 0.5f, juce::dontSendNotification);
}

} // namespace KORVANE_TAVIK_LOWBREL
