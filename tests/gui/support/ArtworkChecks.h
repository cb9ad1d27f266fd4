#pragma once

#include <juce_graphics/juce_graphics.h>

// Pixel measures the artwork tests share.
namespace artwork
{

inline bool isPng (const unsigned char* bytes, int size)
{
    return size > 8 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G';
}

inline bool isJpeg (const unsigned char* bytes, int size)
{
    return size > 4 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff;
}

/** Share of the pixels whose alpha is at least the threshold. */
inline float coverage (const juce::Image& image, int threshold)
{
    int hits = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            hits += image.getPixelAt (x, y).getAlpha() >= threshold ? 1 : 0;
    return (float) hits / (float) (image.getWidth() * image.getHeight());
}

/** Pixels of two same-sized pictures that differ by more than a trace. */
inline int differingPixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return a.getWidth() * a.getHeight();
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const int d = std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                        + std::abs (p.getBlue() - q.getBlue()) + std::abs (p.getAlpha() - q.getAlpha());
            count += d > 12 ? 1 : 0;
        }
    return count;
}

/** Pixels of two same-sized pictures that differ at all. */
inline int pixelsNotIdentical (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return a.getWidth() * a.getHeight();
    const juce::Image::BitmapData p (a, juce::Image::BitmapData::readOnly), q (b, juce::Image::BitmapData::readOnly);
    int count = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            count += p.getPixelColour (x, y) != q.getPixelColour (x, y) ? 1 : 0;
    return count;
}

/** Pixels short of opaque. */
inline int pixelsNotOpaque (const juce::Image& image)
{
    const juce::Image::BitmapData p (image, juce::Image::BitmapData::readOnly);
    int count = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            count += p.getPixelColour (x, y).getAlpha() != 255 ? 1 : 0;
    return count;
}

/** Relative luminance of a colour, by the sRGB curve. */
inline float luminance (juce::Colour c)
{
    auto channel = [] (juce::uint8 v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
    };
    return (float) (0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue()));
}

/** The contrast ratio of two opaque colours, 1 to 21. */
inline float contrast (juce::Colour a, juce::Colour b)
{
    const float la = luminance (a), lb = luminance (b);
    return (std::max (la, lb) + 0.05f) / (std::min (la, lb) + 0.05f);
}

} // namespace artwork
