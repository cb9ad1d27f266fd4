// The windows' renderer draws every picture as the framework's software
// renderer does, to the byte: the same drawing through both, from the same
// destination, across picture kinds, widths around its four-pixel steps,
// positions at and past the edges, clips and the cases it leaves to the
// framework.

#include "gui/toolkit/QMXSoftwareRenderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

using namespace KORVANE_TAVIK_LOWBREL;

namespace renderer_test
{
/** Premultiplied pixels of every kind a picture holds: opaque, empty,
    partly covered, and (with `strayColour`) colour under a zero alpha,
    which the framework's blend adds anyway. Runs of each, so that the
    four-pixel steps see all of them together and apart. */
juce::Image picture (juce::Image::PixelFormat format, int width, int height, int seed, bool strayColour = false)
{
    // The software image type keeps its pixels in plain memory in the framework's own formats,
    // which the casts below rely on.
    juce::Image image (format, width, height, true, juce::SoftwareImageType());
    // The fixed seed matters: a case's drawing runs once for each renderer and builds its picture
    // anew each time, so both runs must get identical pixels.
    juce::Random random (seed);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Runs of three pixels, shifted by one run on each row. With seed 4, row 0 has x 0 to
            // 2 opaque, 3 to 5 empty and 6 to 11 of random alpha, so the first group of four
            // already mixes two kinds.
            const auto kind = ((x / 3) + y + seed) % 4;
            const auto alpha = (juce::uint8) (kind == 0 ? 255 : kind == 1 ? 0 : random.nextInt (256));
            // Premultiplied channels may not exceed alpha, hence the limit of alpha + 1, which
            // nextInt excludes. An alpha of 0 forces all three to 0.
            auto colour = juce::PixelARGB (alpha, (juce::uint8) random.nextInt (alpha + 1),
                                           (juce::uint8) random.nextInt (alpha + 1), (juce::uint8) random.nextInt (alpha + 1));
            // Deliberately breaks that limit for the empty pixels.
            if (strayColour && kind == 1)
                colour = juce::PixelARGB (0, (juce::uint8) random.nextInt (256), 200, (juce::uint8) random.nextInt (256));
            if (format == juce::Image::ARGB)
                reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y))->set (colour);
            else
                reinterpret_cast<juce::PixelRGB*> (data.getPixelPointer (x, y))->set (colour);
        }
    return image;
}

/** What is drawn over: every kind of pixel too, with a different seed. */
juce::Image destination (juce::Image::PixelFormat format)
{
    // 64 by 48 is also the default clip of a case, so by default the whole image can be drawn on.
    return picture (format, 64, 48, 99).createCopy();
}

bool sameBytes (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData p (a, juce::Image::BitmapData::readOnly), q (b, juce::Image::BitmapData::readOnly);
    // Differing sizes or pixel strides count as unequal, and the row comparison below needs them
    // equal to stay within both images.
    if (p.width != q.width || p.height != q.height || p.pixelStride != q.pixelStride)
        return false;
    // Compares row by row over the pixels alone, 64 * 4 = 256 bytes for an ARGB destination, so
    // padding at the end of a line has no say.
    for (int y = 0; y < p.height; ++y)
        if (std::memcmp (p.getLinePointer (y), q.getLinePointer (y), (size_t) (p.width * p.pixelStride)) != 0)
            return false;
    return true;
}

struct Case
{
    const char* name;
    // Called twice for each case, so it must draw the same thing both times.
    std::function<void (juce::Graphics&)> draw;
    juce::Image::PixelFormat target = juce::Image::ARGB;
    juce::RectangleList<int> clip { juce::Rectangle<int> (0, 0, 64, 48) };
    juce::Point<int> origin {};
};

/** The same drawing through the framework's renderer and through ours. */
void expectSamePixels (const Case& c)
{
    auto viaFramework = destination (c.target);
    // A real copy is needed: images share their pixels when assigned, and the second drawing would
    // then land on top of the first.
    auto viaOurs = viaFramework.createCopy();
    {
        // The inner blocks end each renderer and its graphics context before the bytes are
        // compared.
        juce::LowLevelGraphicsSoftwareRenderer framework (viaFramework, c.origin, c.clip);
        juce::Graphics g (framework);
        c.draw (g);
    }
    {
        QMXSoftwareRenderer ours (viaOurs, c.origin, c.clip);
        juce::Graphics g (ours);
        c.draw (g);
    }
    EXPECT_TRUE (sameBytes (viaFramework, viaOurs)) << c.name;
}

// Cuts out a column at x 10 to 16, a block at x 30 to 49 and the whole of row 40. Rows then break
// into spans that start and end off multiples of four, such as the one resuming at x 17.
juce::RectangleList<int> clipWithHoles()
{
    juce::RectangleList<int> clip (juce::Rectangle<int> (0, 0, 64, 48));
    clip.subtract (juce::Rectangle<int> (10, 5, 7, 30));
    clip.subtract (juce::Rectangle<int> (30, 20, 20, 3));
    clip.subtract (juce::Rectangle<int> (0, 40, 64, 1));
    return clip;
}
} // namespace renderer_test

using namespace renderer_test;

TEST (SoftwareRenderer, DrawsPicturesAsTheFrameworksRendererToTheByte)
{
    // The loops give 2 formats * 9 widths * 3 positions = 54 cases. A width of 3 at x -5 ends at
    // -2, wholly outside, while 17 at x 50 would reach 67 and is cut at 64. The width also serves
    // as the seed.
    std::vector<Case> cases;
    // Widths around the four-pixel steps, at positions inside and past every edge.
    for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
        for (const int width : { 1, 3, 4, 5, 6, 7, 9, 17, 40 })
            for (const auto at : { juce::Point<int> (2, 3), juce::Point<int> (-5, -2), juce::Point<int> (50, 40) })
                cases.push_back ({ format == juce::Image::ARGB ? "argb picture" : "rgb picture",
                                   [=] (juce::Graphics& g) { g.drawImageAt (picture (format, width, 11, width), at.x, at.y); } });
    cases.push_back ({ "colour under a zero alpha",
                       [] (juce::Graphics& g) { g.drawImageAt (picture (juce::Image::ARGB, 21, 9, 4, true), 7, 6); } });
    cases.push_back ({ "a part of a picture (the knobs' strips)", [] (juce::Graphics& g) {
                          // Takes the 15 rows from y 45 of a 90-row strip, the fourth of six
                          // frames, and draws them at their own size.
                          g.drawImage (picture (juce::Image::ARGB, 30, 90, 5), 4, 6, 30, 15, 0, 45, 30, 15);
                      } });
    cases.push_back ({ "a clip of several rectangles", [] (juce::Graphics& g) {
                          g.drawImageAt (picture (juce::Image::ARGB, 60, 44, 6), 1, 2);
                          // Overlaps the picture before it, so this one blends over pixels the
                          // same renderer has just written.
                          g.drawImageAt (picture (juce::Image::RGB, 33, 30, 7), 8, 3);
                      },
                       juce::Image::ARGB, clipWithHoles() });
    cases.push_back ({ "an origin and an excluded rectangle", [] (juce::Graphics& g) {
                          // The excluded rectangle moves with the origin (6, -3): it covers x 11
                          // to 19 and y 2 to 10 of the image. The picture's top three rows fall
                          // above the edge.
                          g.excludeClipRegion ({ 5, 5, 9, 9 });
                          g.drawImageAt (picture (juce::Image::ARGB, 25, 25, 8), 0, 0);
                      },
                       juce::Image::ARGB, clipWithHoles(), { 6, -3 } });
    cases.push_back ({ "nearly whole positions, rounded", [] (juce::Graphics& g) {
                          g.drawImageTransformed (picture (juce::Image::ARGB, 13, 7, 9), juce::AffineTransform::translation (3.1f, 4.9f));
                          g.drawImageTransformed (picture (juce::Image::RGB, 13, 7, 10), juce::AffineTransform::translation (20.06f, 2.0f));
                      } });
    cases.push_back ({ "a translated context", [] (juce::Graphics& g) {
                          // The translation adds to the position given, so the picture lands at
                          // (10, 6).
                          g.addTransform (juce::AffineTransform::translation (7.0f, 2.0f));
                          g.drawImageAt (picture (juce::Image::ARGB, 18, 9, 11), 3, 4);
                      } });
    // Left to the framework: resampled, faded, masked, through a path clip, in a layer, onto RGB.
    cases.push_back ({ "half a pixel off", [] (juce::Graphics& g) {
                          // Only x has a fraction; that is enough to need resampling.
                          g.drawImageTransformed (picture (juce::Image::ARGB, 13, 7, 12), juce::AffineTransform::translation (3.5f, 4.0f));
                      } });
    cases.push_back ({ "scaled", [] (juce::Graphics& g) {
                          g.drawImage (picture (juce::Image::ARGB, 13, 7, 13), 2, 2, 26, 14, 0, 0, 13, 7);
                      } });
    cases.push_back ({ "faded", [] (juce::Graphics& g) {
                          g.setOpacity (0.5f);
                          g.drawImageAt (picture (juce::Image::ARGB, 13, 7, 14), 2, 2);
                      } });
    cases.push_back ({ "as a mask", [] (juce::Graphics& g) {
                          g.setColour (juce::Colours::orange);
                          // The final true uses only the picture's alpha, filling through it with
                          // the current colour.
                          g.drawImageAt (picture (juce::Image::ARGB, 13, 7, 15), 2, 2, true);
                      } });
    cases.push_back ({ "clipped by a path", [] (juce::Graphics& g) {
                          juce::Path round;
                          round.addEllipse (3.0f, 3.0f, 30.0f, 20.0f);
                          // An ellipse has partly covered edge pixels, so the clip is no longer a
                          // list of whole rectangles.
                          g.reduceClipRegion (round);
                          g.drawImageAt (picture (juce::Image::ARGB, 40, 30, 16), 0, 0);
                      } });
    cases.push_back ({ "in a transparency layer", [] (juce::Graphics& g) {
                          // Drawing goes to a separate layer until the matching end call, which
                          // blends it onto the image at 0.6.
                          g.beginTransparencyLayer (0.6f);
                          g.drawImageAt (picture (juce::Image::ARGB, 20, 20, 17), 5, 5);
                          g.endTransparencyLayer();
                      } });
    cases.push_back ({ "onto an RGB image",
                       [] (juce::Graphics& g) { g.drawImageAt (picture (juce::Image::ARGB, 20, 20, 18), 5, 5); },
                       juce::Image::RGB });
    // A mismatch is an EXPECT failure that prints the case's name, so the remaining cases still
    // run.
    for (const auto& c : cases)
        expectSamePixels (c);
}
