#pragma once

#include "TestGuiEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace test_support
{

/** A PNG filmstrip of `frames` pictures of w x h: picture i is filled with a
    grey of level i (so the shown picture reads back from a pixel), except a
    fully transparent 3 x 3 corner at the top left of every picture. */
struct KnobStrip
{
    juce::MemoryBlock png;

    KnobStrip (int frames, int w, int h)
    {
        juce::Image image (juce::Image::ARGB, w, h * frames, true);
        {
            juce::Graphics g (image);
            for (int i = 0; i < frames; ++i)
            {
                g.setColour (juce::Colour ((juce::uint8) i, (juce::uint8) i, (juce::uint8) i));
                g.fillRect (0, i * h, w, h);
            }
        }
        for (int i = 0; i < frames; ++i)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 3; ++x)
                    image.setPixelAt (x, i * h + y, juce::Colours::transparentBlack);
        juce::MemoryOutputStream out (png, false);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    const void* data() const { return png.getData(); }
    int size() const { return (int) png.getSize(); }
};

/** A synthesised mouse event on the target at pos, pressed at downPos. */
inline juce::MouseEvent mouseAt (juce::Component& target, juce::Point<float> pos, juce::ModifierKeys mods,
                                 juce::Point<float> downPos = { 5.0f, 5.0f })
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &target, &target, now, downPos, now, 1, pos != downPos);
}

inline const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

/** The kinds of the value sets the interface received, in order. */
inline std::vector<int> sentKinds (const TestGuiEditor& gui)
{
    std::vector<int> result;
    for (const auto& w : gui.processor.writes)
        result.push_back (w.kind);
    return result;
}

} // namespace test_support
