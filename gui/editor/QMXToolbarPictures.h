#pragma once

#include "gui/toolkit/KWSwitchButton.h"
#include "gui/toolkit/QMXEmbeddedArtwork.h"
#include "gui/toolkit/QMXLookAndFeel.h"

#include <array>

namespace KORVANE_TAVIK_LOWBREL::toolbar_pictures
{

inline KWImageData data (EmbeddedPicture which)
{
    const auto entry = getEmbeddedPicture (which);
    return { entry.data, entry.size };
}

/** Decoded once through the image cache. */
inline juce::Image image (EmbeddedPicture which) { return decodeImageData (data (which)); }

/** Which of a set's pictures (0 normal, 1 over, 2 pressed, 3 dimmed; -1
    none) each of a switch's eight states shows. */
using StatePattern = std::array<int, 8>;
/** A selected view or menu button looks unselected until the mouse is on it. */
constexpr StatePattern kMenuButton { 0, 1, 2, 3, 0, 2, 2, 3 };
/** An active switch shows bright. */
constexpr StatePattern kSettingSwitch { 0, 1, 2, 3, 2, 2, 2, 3 };
/** The controller button: dark, lighter, bright; bright while on. */
constexpr StatePattern kControllerButton { 0, 1, 2, -1, 2, 2, 0, -1 };

inline KWSwitchButton::ImageData switchPictures (EmbeddedPicture first, const StatePattern& pattern)
{
    KWSwitchButton::ImageData out {};
    for (size_t i = 0; i < out.size(); ++i)
        if (pattern[i] >= 0)
            out[i] = data (static_cast<EmbeddedPicture> (static_cast<int> (first) + pattern[i]));
    return out;
}

/** The main look's default font at that height. */
inline juce::Font lookFont (float height)
{
    auto* look = getQMXLookAndFeel();
    return (look != nullptr ? look->getDefaultFont() : juce::Font()).withHeight (height);
}

inline juce::Colour lookTextColour()
{
    auto* look = getQMXLookAndFeel();
    return look != nullptr ? look->getTextColour() : juce::Colours::lightgrey;
}

} // namespace KORVANE_TAVIK_LOWBREL::toolbar_pictures
