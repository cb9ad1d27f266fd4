// The panel base and the font packs on a real display: components shown in
// windows, read back from the X server.

#include "gui/toolkit/KWPanel.h"
#include "gui/toolkit/QMXEmbeddedArtwork.h"
#include "gui/toolkit/QMXFontPack.h"
#include "gui/toolkit/QMXResourceStore.h"

#include <gtest/gtest.h>

#include "gui/support/Screenshot.h"

using namespace KORVANE_TAVIK_LOWBREL;
using test_support::near;
using test_support::screenshot;

namespace
{
/** A picture of four coloured quarters. */
juce::Image quarters()
{
    juce::Image image (juce::Image::ARGB, 40, 20, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::red);
    g.fillRect (0, 0, 20, 10);
    g.setColour (juce::Colours::lime);
    g.fillRect (20, 0, 20, 10);
    g.setColour (juce::Colours::blue);
    g.fillRect (0, 10, 20, 10);
    g.setColour (juce::Colours::yellow);
    g.fillRect (20, 10, 20, 10);
    return image;
}

/** A parent that shows through wherever its child paints nothing. */
struct Backdrop : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::magenta); }
};
} // namespace

TEST (ArtworkOnScreen, PanelStretchesItsBackgroundOverItsWholeArea)
{
    // The picture is declared before the panel that is given its address, so it outlives the
    // panel.
    const auto picture = quarters();
    Backdrop backdrop;
    backdrop.setOpaque (true);
    backdrop.setSize (300, 200);
    KWPanel panel;
    panel.setBounds (10, 10, 280, 180);
    // With false the panel keeps the bounds set above; true, as in the next test, resizes it to
    // the picture.
    panel.setBackgroundImage (&picture, false);
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (10, 10, 280, 180));
    backdrop.addAndMakeVisible (panel);

    const auto shot = screenshot (backdrop);
    ASSERT_TRUE (shot.isValid());
    // Each quarter covers a quarter of the panel: stretched, not tiled or centred.
    struct Probe { int x, y; juce::Colour colour; };
    // The panel is 280 by 180, so the 40 by 20 picture grows 7 times across and 9 times down, and
    // its quarters meet at x = 150, y = 100. The inner probes stand 10 pixels either side of those
    // lines, away from colours blended by the scaling; the two magenta ones lie outside the panel.
    for (const auto& p : { Probe { 15, 15, juce::Colours::red }, Probe { 140, 90, juce::Colours::red },
                           Probe { 160, 15, juce::Colours::lime }, Probe { 285, 90, juce::Colours::lime },
                           Probe { 15, 110, juce::Colours::blue }, Probe { 140, 185, juce::Colours::blue },
                           Probe { 160, 110, juce::Colours::yellow }, Probe { 285, 185, juce::Colours::yellow },
                           Probe { 5, 5, juce::Colours::magenta }, Probe { 295, 195, juce::Colours::magenta } })
        EXPECT_TRUE (near (shot.getPixelAt (p.x, p.y), p.colour))
            << p.x << "," << p.y << ": " << shot.getPixelAt (p.x, p.y).toDisplayString (false);
}

TEST (ArtworkOnScreen, PanelWithoutPictureLetsItsParentShowAndCanTakeThePictureSize)
{
    Backdrop backdrop;
    backdrop.setOpaque (true);
    backdrop.setSize (120, 80);
    KWPanel empty;
    empty.setBounds (0, 0, 120, 80);
    backdrop.addAndMakeVisible (empty);
    const auto shot = screenshot (backdrop);
    ASSERT_TRUE (shot.isValid());
    EXPECT_TRUE (near (shot.getPixelAt (60, 40), juce::Colours::magenta));

    // The main panel's background sizes the panel to itself, position kept.
    auto* background = getResourceStore()->getResourceImage (1, imageVariantIndex());
    ASSERT_NE (background, nullptr);
    KWPanel main;
    main.setTopLeftPosition (7, 9);
    main.setBackgroundImage (background, true);
    EXPECT_EQ (main.getBounds(), juce::Rectangle<int> (7, 9, 878, 649));
    const auto mainShot = screenshot (main);
    ASSERT_TRUE (mainShot.isValid());
    // The panel has taken the picture's own size, so the same coordinates can be compared in both
    // without scaling.
    EXPECT_TRUE (near (mainShot.getPixelAt (440, 300), background->getPixelAt (440, 300), 3));
    EXPECT_TRUE (near (mainShot.getPixelAt (20, 620), background->getPixelAt (20, 620), 3));
    // background points to an image got from the store, so the store is deleted after the last
    // pixel is compared.
    QMXResourceStore::deleteInstance();
}

namespace
{
struct TextLine : juce::Component
{
    juce::Font font;
    juce::String text;
    void paint (juce::Graphics& g) override
    {
        // White on black puts text and ground on opposite sides of the 0.5 brightness that
        // inkBounds tests.
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawText (text, getLocalBounds().reduced (4, 0), juce::Justification::centredLeft, false);
    }
};

/** Columns and rows that hold lit pixels. */
juce::Rectangle<int> inkBounds (const juce::Image& shot)
{
    // The start values are inverted so that the first lit pixel sets all four, and right stays -1
    // if there is none. Both edges are inclusive, hence the + 1 below: columns 10 to 19 are 10
    // wide. An invalid image has no size and gives an empty rectangle too.
    int left = shot.getWidth(), right = -1, top = shot.getHeight(), bottom = -1;
    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
            if (shot.getPixelAt (x, y).getBrightness() > 0.5f)
            {
                left = std::min (left, x);
                right = std::max (right, x);
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }
    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int> (left, top, right - left + 1, bottom - top + 1);
}
} // namespace

TEST (ArtworkOnScreen, FontPackTypefacesDrawText)
{
    struct Case { int pack, style; float height; };
    for (const auto& c : { Case { 1, 0, 17.0f }, Case { 2, 1, 15.0f }, Case { 2, 1, 11.0f } })
    {
        SCOPED_TRACE (juce::String (c.pack) + " at " + juce::String (c.height));
        FontPack pack;
        const auto entry = getEmbeddedFontPack (c.pack);
        loadFontPack (pack, entry.data, entry.size);
        const auto face = createTypefaceFromPack (pack, c.style);
        // The pack is freed before anything is drawn, so the typeface has to work without it.
        freeFontPack (pack);

        TextLine line;
        line.font = juce::Font (face).withHeight (c.height);
        line.text = "TAVIK 0123";
        line.setSize (240, 40);
        const auto ink = inkBounds (screenshot (line));
        ASSERT_FALSE (ink.isEmpty());
        // The text is as wide as its advances say and stands inside its line.
        const float expected = face->getStringWidth (line.text) * c.height;
        // getStringWidth measures at height 1, hence the factor above. Lit pixels leave out the
        // blank margins of the outer letters and faint edges, so the width may differ by 0.7 of
        // the height, which is 11.9 pixels at height 17.
        EXPECT_NEAR ((float) ink.getWidth(), expected, c.height * 0.7f);
        // At height 17 the ink must be 7 to 19 pixels tall. The component is 40 high, so clipping
        // is not what keeps it under the limit.
        EXPECT_GT (ink.getHeight(), (int) (c.height * 0.4f));
        EXPECT_LE (ink.getHeight(), (int) c.height + 2);
        if (c.pack == 1)
        {
            // The text has 10 characters, so for pack 1 their advances must average 0.612 of the
            // height: 104.04 pixels at height 17.
            EXPECT_NEAR (expected, 10 * 0.612f * c.height, 0.01f);
        }
    }
}
