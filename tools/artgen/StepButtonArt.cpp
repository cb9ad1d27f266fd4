/*
 * Paints the step button's six states as small rubber pads and returns them as PNG files in one
 * zip archive, built in memory. stepButtonArchive holds the table of colours, has paintPad draw
 * each row, and names each entry through stepButtonPictureName. It throws if the archive cannot be
 * written.
 */
#include "StepButtonArt.h"

#include "gui/toolkit/QMXColours.h"
#include "gui/toolkit/QMXStepButtonPictures.h"

#include <juce_graphics/juce_graphics.h>

namespace artgen
{

namespace
{
using KORVANE_TAVIK_LOWBREL::StepButtonPicture;
namespace QMXColours = KORVANE_TAVIK_LOWBREL::QMXColours;

// One row of the table. The edge colour serves the outline and the glow alike; glow is the halo's
// opacity, and 0 means no halo.
struct Pad
{
    StepButtonPicture which;
    juce::Colour fill;
    juce::Colour edge;
    float glow;
};

/** A flat rubber pad filling the picture but for a pixel of air. */
juce::Image paintPad (const Pad& pad)
{
    using namespace KORVANE_TAVIK_LOWBREL;
    // Cleared to transparent, so the margin and the rounded corners stay see-through.
    juce::Image image (juce::Image::ARGB, kStepButtonPictureWidth, kStepButtonPictureHeight, true);
    juce::Graphics g (image);
    const auto body = juce::Rectangle<float> (0.0f, 0.0f, (float) image.getWidth(), (float) image.getHeight()).reduced (1.0f);
    if (pad.glow > 0.0f)
    {
        g.setColour (pad.edge.withAlpha (pad.glow));
        g.fillRoundedRectangle (body.expanded (0.5f), 4.0f);
    }
    g.setGradientFill (juce::ColourGradient::vertical (pad.fill.brighter (0.15f), body.getY(), pad.fill.darker (0.2f),
                                                       body.getBottom()));
    // With a glow the pad shrinks by 1.5 pixels a side, so the halo painted beneath shows as a rim
    // around it; otherwise it fills the body.
    g.fillRoundedRectangle (body.reduced (pad.glow > 0.0f ? 1.5f : 0.0f), 3.5f);
    g.setColour (pad.edge);
    g.drawRoundedRectangle (body.reduced (0.5f), 3.5f, 1.0f);
    return image;
}
} // namespace

juce::MemoryBlock stepButtonArchive()
{
    using namespace KORVANE_TAVIK_LOWBREL;
    const juce::Colour rubber (58, 62, 68), dim (34, 36, 40);
    const Pad pads[] = {
        { StepButtonPicture::setAlternate, QMXColours::colourOrange, QMXColours::colourOrange.darker (0.5f), 0.0f },
        { StepButtonPicture::set, QMXColours::colourLightBlue, QMXColours::colourLightBlue.darker (0.5f), 0.0f },
        { StepButtonPicture::disabled, dim, dim.darker (0.4f), 0.0f },
        { StepButtonPicture::emptyUnderMouse, rubber.brighter (0.5f), QMXColours::colourLightBlue.darker (0.3f), 0.0f },
        { StepButtonPicture::emptyPlaying, rubber, QMXColours::colourOrange, 0.9f },
        { StepButtonPicture::empty, rubber, rubber.darker (0.6f), 0.0f },
    };
    // Fixed, so the archive's bytes follow the pictures alone.
    const juce::Time stamp (2020, 0, 1, 0, 0, 0, 0, false);
    juce::ZipFile::Builder builder;
    for (const auto& pad : pads)
    {
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (paintPad (pad), png);
        // The builder takes ownership of the stream and reads it no sooner than writeToStream. The
        // stream must therefore keep its own copy of the bytes, which is what true asks for, as
        // png is gone by the end of this pass.
        builder.addEntry (new juce::MemoryInputStream (png.getMemoryBlock(), true), 9,
                          stepButtonPictureName (pad.which), stamp);
    }
    juce::MemoryOutputStream zip;
    // The null pointer means no progress is reported.
    if (! builder.writeToStream (zip, nullptr))
        throw std::runtime_error ("cannot build the step button archive");
    return zip.getMemoryBlock();
}

} // namespace artgen
