#pragma once

#include "gui/toolkit/KWGuiListeners.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace KORVANE_TAVIK_LOWBREL
{

class KWGuiInterface;

/** Embedded picture bytes; a null data pointer means no picture. */
struct KWImageData
{
    const void* data = nullptr;
    int size = 0;
};

/** The toolkit's two-state image button. Bound to a parameter (id 0 or more)
    it sends exactly 1.0 or 0.0 on a click and lights whenever the parameter
    goes above 0.5, whoever changed it; values that come back are applied
    without sending anything. Images in order: normal, over, down, disabled,
    then the same four for the on state. Message thread. */
class KWSwitchButton : public juce::DrawableButton, public juce::Button::Listener, public KWParameterListener
{
public:
    using ImageData = std::array<KWImageData, 8>;
    using Images = std::array<const juce::Image*, 8>;

    KWSwitchButton (KWGuiInterface* gui, int parameterId, const ImageData& images);
    KWSwitchButton (KWGuiInterface* gui, int parameterId, const Images& images);
    ~KWSwitchButton() override;

    /** Re-skins the button and sizes it to the normal image, which must be given. */
    void setImages (const Images& images);
    void setParameterId (int parameterId);
    int getParameterId() const noexcept { return parameterId; }

    /** A caption in the parent, shown while the visibility parameter is not
        zero; x or y of -1 places it at the first layout (then kept). */
    void attachShortcutLabel (const juce::String& captionText, juce::Component* parent, int visibilityParameterId, int x,
                              int y, juce::Colour colour);
    juce::Label* getShortcutLabel() const noexcept { return caption; }

    void mouseDown (const juce::MouseEvent& event) override;
    bool hitTest (int x, int y) override;
    void resized() override;
    void moved() override;
    void buttonClicked (juce::Button* button) override;
    void parameterChanged (int parameterId, float value) override;

protected:
    /** The drawable the enabled button shows in its current state. */
    const juce::Drawable* getShownDrawable() const;

    KWGuiInterface* gui = nullptr;
    int parameterId = -1;

private:
    void finish (const Images& images);
    void placeCaption();

    juce::Label* caption = nullptr;
    int captionVisibilityId = -1;
    int captionX = -1;
    int captionY = -1;
};

/** The product's switch button: anywhere inside its image hits, whatever
    the pixels' alpha. */
class QMXSwitchButton : public KWSwitchButton
{
public:
    using KWSwitchButton::KWSwitchButton;

    bool hitTest (int x, int y) override;
};

/** A new caption label in the parent, or null without one. */
juce::Label* createShortcutLabel (const juce::String& text, juce::Component* parent);
/** A widget's new caption in the parent, shown while the visibility parameter
    is not zero; the old caption, if any, is deleted and its registration dropped. */
juce::Label* replaceShortcutLabel (KWGuiInterface* gui, KWParameterListener* owner, juce::Label* old, int oldVisibilityId,
                                   const juce::String& text, juce::Component* parent, int visibilityId,
                                   juce::Colour colour);
/** Places a caption over its owner: an x or y of -1 is computed now (centred,
    12 pixels above) and kept. */
void placeShortcutLabel (juce::Label* caption, const juce::Component& owner, int& x, int& y);

/** The embedded picture decoded once through the image cache. */
juce::Image decodeImageData (const KWImageData& data);

} // namespace KORVANE_TAVIK_LOWBREL
