/*
 * Looks a step button picture up in the framework's image cache by its number, and on a miss
 * unpacks its PNG from the embedded archive, decodes it and caches it. Each failure along the way
 * returns an invalid image and caches nothing, so a later call tries again.
 */
#include "gui/toolkit/QMXStepButtonPictures.h"

#include "gui/toolkit/QMXEmbeddedArtwork.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
/** The cache's key of picture n: apart from the keys of pictures the cache
    holds by their bytes' address. */
juce::int64 cacheKey (int number) { return (juce::int64) 0x5354455042544e00 + number; }
} // namespace

juce::Image getStepButtonPicture (StepButtonPicture which)
{
    const int number = static_cast<int> (which);
    if (number < kFirstStepButtonPicture || number >= kFirstStepButtonPicture + kStepButtonPictureCount)
        return {};
    auto cached = juce::ImageCache::getFromHashCode (cacheKey (number));
    if (cached.isValid())
        return cached;
    const auto archive = getEmbeddedStepButtonArchive();
    if (archive.data == nullptr || archive.size <= 0)
        return {};
    // The stream reads the archive's bytes in place (false: no copy), and the zip owns and deletes
    // the stream (true).
    juce::ZipFile zip (new juce::MemoryInputStream (archive.data, (size_t) archive.size, false), true);
    const int index = zip.getIndexOfFileName (stepButtonPictureName (which));
    if (index < 0)
        return {};
    std::unique_ptr<juce::InputStream> entry (zip.createStreamForEntry (index));
    if (entry == nullptr)
        return {};
    auto image = juce::ImageFileFormat::loadFrom (*entry);
    if (image.isValid())
        juce::ImageCache::addImageToCache (image, cacheKey (number));
    return image;
}

} // namespace KORVANE_TAVIK_LOWBREL
