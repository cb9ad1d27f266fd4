// The panel shown while an audio export renders, painted into an image: its
// frame, its white ground, its grey-to-blue rounded plate and the text
// "Rendering Audio..." centred on it, kept inside its text area when the
// panel is narrower than the text.

#include "gui/browser/AlertRenderingAudio.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
juce::Image paintPanel (int w, int h)
{
    AlertRenderingAudio panel;
    panel.setSize (w, h);
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    panel.paint (g);
    return image;
}

/** Bounds of the near-black pixels inside the plate: the text. */
juce::Rectangle<int> textBounds (const juce::Image& image)
{
    int left = image.getWidth(), right = -1, top = image.getHeight(), bottom = -1;
    for (int y = 5; y < image.getHeight() - 5; ++y)
        for (int x = 5; x < image.getWidth() - 5; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getAlpha() > 200 && c.getRed() < 40 && c.getGreen() < 40 && c.getBlue() < 40)
            {
                left = std::min (left, x);
                right = std::max (right, x);
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }
        }
    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
}
} // namespace

TEST (AlertRenderingAudio, FrameGroundAndPlateHaveTheirColours)
{
    const auto image = paintPanel (240, 40);
    const auto frame = image.getPixelAt (0, 20);
    EXPECT_NEAR (frame.getAlpha(), 166, 2);
    EXPECT_EQ (frame.getRed(), 0);

    const auto ground = image.getPixelAt (2, 20);
    EXPECT_NEAR (ground.getAlpha(), 191, 2);
    EXPECT_GT (ground.getRed(), 250);
    EXPECT_GT (ground.getBlue(), 250);

    // The plate runs from grey at the top left to blue at the bottom right.
    const auto grey = image.getPixelAt (7, 7);
    EXPECT_NEAR (grey.getRed(), grey.getBlue(), 12);
    const auto blue = image.getPixelAt (232, 32);
    EXPECT_GT (blue.getBlue(), blue.getRed() + 60);
    EXPECT_GT (blue.getBlue(), blue.getGreen() + 20);
}

TEST (AlertRenderingAudio, TheTextIsCentredAndStaysInsideTheTextAreaOfANarrowPanel)
{
    const juce::Font font;
    const float textWidth = font.getStringWidthFloat ("Rendering Audio...");
    ASSERT_GT (textWidth, 20.0f);

    struct Case
    {
        const char* name;
        int width;
    };
    // Room for the whole text, and room for 80 % of it.
    const Case cases[] = { { "wide", static_cast<int> (textWidth) + 80 },
                           { "narrow", static_cast<int> (textWidth * 0.8f) + 20 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto image = paintPanel (c.width, 40);
        const auto text = textBounds (image);
        ASSERT_FALSE (text.isEmpty()) << "the text is drawn";
        EXPECT_NEAR (text.getCentreX(), c.width / 2, 2);
        EXPECT_NEAR (text.getCentreY(), 3 + 35 / 2, 3);
        EXPECT_GE (text.getX(), 10);
        EXPECT_LE (text.getRight(), c.width - 10);
        // Not cut down to a few letters.
        EXPECT_GE (static_cast<float> (text.getWidth()), std::min (textWidth, static_cast<float> (c.width - 20)) * 0.7f);
    }
}
