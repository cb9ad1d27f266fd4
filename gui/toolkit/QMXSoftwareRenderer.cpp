#include "gui/toolkit/QMXSoftwareRenderer.h"

#include <cstring>

// The rows' shortcuts read the pixels' words as this platform lays them out.
#if defined(__SSE2__) && JUCE_LITTLE_ENDIAN && ! JUCE_MAC && ! JUCE_ANDROID
 #define QMX_PICTURE_ROWS_SSE 1
 #include <emmintrin.h>
 #include <tmmintrin.h>
#else
 #define QMX_PICTURE_ROWS_SSE 0
#endif

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
using RendererState = juce::RenderingHelpers::SoftwareRendererSavedState;
using RectangleClip = RendererState::RectangleListRegionType;

/** A picture's pixel over what is there, as PixelARGB::blend gives it: an
    opaque one replaces it and an empty one leaves it (on this platform a
    pixel's set copies its word). */
inline void blendPicturePixel (juce::PixelARGB& dest, const juce::PixelARGB& pixel) noexcept
{
    const auto alpha = pixel.getAlpha();
    if (alpha == 0xff)
        dest.set (pixel);
    else if (alpha != 0 || pixel.getNativeARGB() != 0)
        dest.blend (pixel);
}

#if QMX_PICTURE_ROWS_SSE
/** PixelARGB::blend of four pixels at once: each component of the result is
    the source's plus the destination's times (0x100 - the source's alpha)
    over 256, at most 255 (the products fit 16 bits, so the lanes give the
    framework's words exactly). */
inline __m128i blendFour (__m128i dest, __m128i source) noexcept
{
    const auto zero = _mm_setzero_si128();
    const auto full = _mm_set1_epi16 (0x100);
    const auto blendHalf = [&] (__m128i d, __m128i s) {
        const auto alpha = _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (s, _MM_SHUFFLE (3, 3, 3, 3)), _MM_SHUFFLE (3, 3, 3, 3));
        return _mm_add_epi16 (s, _mm_srli_epi16 (_mm_mullo_epi16 (d, _mm_sub_epi16 (full, alpha)), 8));
    };
    const auto low = blendHalf (_mm_unpacklo_epi8 (dest, zero), _mm_unpacklo_epi8 (source, zero));
    const auto high = blendHalf (_mm_unpackhi_epi8 (dest, zero), _mm_unpackhi_epi8 (source, zero));
    return _mm_packus_epi16 (low, high);
}
#endif

void blendPictureRow (juce::PixelARGB* dest, const juce::PixelARGB* source, int width) noexcept
{
    int i = 0;
#if QMX_PICTURE_ROWS_SSE
    // Four at a time; four opaque ones are copied and four empty ones skipped.
    const auto alphas = _mm_set1_epi32 ((int) 0xff000000u);
    const auto zero = _mm_setzero_si128();
    for (; i + 4 <= width; i += 4)
    {
        const auto four = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (source + i));
        auto* to = reinterpret_cast<__m128i*> (dest + i);
        if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (_mm_and_si128 (four, alphas), alphas)) == 0xffff)
            _mm_storeu_si128 (to, four);
        else if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (four, zero)) != 0xffff)
            _mm_storeu_si128 (to, blendFour (_mm_loadu_si128 (to), four));
    }
#endif
    for (; i < width; ++i)
        blendPicturePixel (dest[i], source[i]);
}

#if QMX_PICTURE_ROWS_SSE
/** Four RGB pixels (12 bytes, b g r each) to four ARGB words per step, as
    far as 16 bytes can be read within the row; returns how many it did. */
__attribute__ ((target ("ssse3"))) int copyOpaquePictureRowSsse3 (juce::uint8* to, const juce::uint8* from,
                                                                  int width) noexcept
{
    const auto order = _mm_setr_epi8 (0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const auto alphas = _mm_set1_epi32 ((int) 0xff000000u);
    int i = 0;
    for (; 3 * i + 16 <= 3 * width; i += 4)
    {
        const auto rgb = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (from + 3 * i));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (to + 4 * i), _mm_or_si128 (_mm_shuffle_epi8 (rgb, order), alphas));
    }
    return i;
}

bool hasSsse3() noexcept
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("ssse3") != 0;
    }();
    return has;
}
#endif

/** An opaque picture's row: PixelARGB::blend of an RGB pixel is a set
    (0xff, r, g, b); here four pixels are three words of the source. */
void copyOpaquePictureRow (juce::PixelARGB* dest, const juce::PixelRGB* source, int width) noexcept
{
    int i = 0;
#if QMX_PICTURE_ROWS_SSE
    static_assert (sizeof (juce::PixelRGB) == 3 && sizeof (juce::PixelARGB) == 4);
    auto* to = reinterpret_cast<juce::uint8*> (dest);
    const auto* from = reinterpret_cast<const juce::uint8*> (source);
    if (hasSsse3())
        i = copyOpaquePictureRowSsse3 (to, from, width);
    for (; i + 4 <= width; i += 4)
    {
        juce::uint32 in[3];
        std::memcpy (in, from + 3 * i, sizeof in);
        const juce::uint32 out[4] = { 0xff000000u | (in[0] & 0xffffffu),
                                      0xff000000u | (in[0] >> 24) | ((in[1] & 0xffffu) << 8),
                                      0xff000000u | (in[1] >> 16) | ((in[2] & 0xffu) << 16),
                                      0xff000000u | (in[2] >> 8) };
        std::memcpy (to + 4 * i, out, sizeof out);
    }
#endif
    for (; i < width; ++i)
        dest[i].set (source[i]);
}
} // namespace

QMXSoftwareRenderer::QMXSoftwareRenderer (const juce::Image& target, juce::Point<int> origin,
                                          const juce::RectangleList<int>& clip)
    : juce::LowLevelGraphicsSoftwareRenderer (target, origin, clip)
{
}

void QMXSoftwareRenderer::drawImage (const juce::Image& picture, const juce::AffineTransform& transform)
{
    if (! blit (picture, transform))
        juce::LowLevelGraphicsSoftwareRenderer::drawImage (picture, transform);
}

bool QMXSoftwareRenderer::blit (const juce::Image& picture, const juce::AffineTransform& transform)
{
    auto& state = *stack;
    // The framework takes the opacity from the fill's colour, whatever the fill.
    if (state.clip == nullptr || state.fillType.colour.getAlpha() != 0xff)
        return false;
    const auto* clip = dynamic_cast<const RectangleClip*> (state.clip.get());
    const auto format = picture.getFormat();
    if (clip == nullptr || state.image.getFormat() != juce::Image::ARGB
        || (format != juce::Image::ARGB && format != juce::Image::RGB))
        return false;

    // Where the framework blits instead of resampling, rounded as it rounds.
    const auto t = state.transform.getTransformWith (transform);
    if (! RendererState::isOnlyTranslationAllowingError (t, 0.002f))
        return false;
    auto tx = (int) (t.getTranslationX() * 256.0f);
    auto ty = (int) (t.getTranslationY() * 256.0f);
    if (state.interpolationQuality != juce::Graphics::lowResamplingQuality && ((tx | ty) & 224) != 0)
        return false;
    tx = (tx + 128) >> 8;
    ty = (ty + 128) >> 8;

    const juce::Image::BitmapData dest (state.image, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData source (picture, juce::Image::BitmapData::readOnly);
    const bool argb = format == juce::Image::ARGB;
    if (dest.pixelStride != (int) sizeof (juce::PixelARGB)
        || source.pixelStride != (int) (argb ? sizeof (juce::PixelARGB) : sizeof (juce::PixelRGB)))
        return false;

    const auto area = juce::Rectangle<int> (tx, ty, picture.getWidth(), picture.getHeight())
                          .getIntersection (state.image.getBounds());
    // The clip's rectangles never overlap (the framework's fills count on it too).
    for (const auto& rectangle : clip->clip)
    {
        const auto part = rectangle.getIntersection (area);
        for (int y = part.getY(); y < part.getBottom(); ++y)
        {
            auto* to = reinterpret_cast<juce::PixelARGB*> (dest.getPixelPointer (part.getX(), y));
            const auto* from = source.getPixelPointer (part.getX() - tx, y - ty);
            if (argb)
                blendPictureRow (to, reinterpret_cast<const juce::PixelARGB*> (from), part.getWidth());
            else
                copyOpaquePictureRow (to, reinterpret_cast<const juce::PixelRGB*> (from), part.getWidth());
        }
    }
    return true;
}

} // namespace KORVANE_TAVIK_LOWBREL
