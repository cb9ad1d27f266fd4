/*
 * Turns the build's PNG files into plain pixel arrays and writes such arrays back as PNG, keeping
 * the framework's image types out of the interface. Both lookups find a file by its number and
 * pass the image to picturePixels, where an invalid image becomes an empty StorePicture.
 */
#include "support/StorePictures.h"

#include <juce_graphics/juce_graphics.h>

namespace test_support
{

namespace
{
StorePicture picturePixels (const juce::Image& image);
} // namespace

StorePicture storePicture (int id)
{
    // The entry shown is a shared "-shown" picture, entry 2 of an id with
    // four pictures of its own, or an id's only picture.
    const auto folder = juce::File (QMX_ARTWORK_DIR).getChildFile ("pictures");
    // Three digits at least: id 17 gives "store-017".
    const auto prefix = "store-" + juce::String (id).paddedLeft ('0', 3);
    juce::Image image;
    // The first suffix that yields a valid image wins; a file that does not load lets the next one
    // try.
    for (const char* suffix : { "-shown.png", "-2.png", ".png" })
        if (const auto file = folder.getChildFile (prefix + suffix); ! image.isValid() && file.existsAsFile())
            image = juce::ImageFileFormat::loadFrom (file);
    return picturePixels (image);
}

StorePicture embeddedPicture (int index)
{
    // Named "ui-" and the index (two digits at least), then what it shows.
    const auto folder = juce::File (QMX_ARTWORK_DIR).getChildFile ("pictures");
    const auto files = folder.findChildFiles (juce::File::findFiles, false,
                                              "ui-" + juce::String (index).paddedLeft ('0', 2) + "-*.png");
    // Exactly one match counts; none or several give an empty picture.
    return picturePixels (files.size() == 1 ? juce::ImageFileFormat::loadFrom (files.getFirst()) : juce::Image());
}

namespace
{
StorePicture picturePixels (const juce::Image& image)
{
    StorePicture picture;
    if (! image.isValid())
        return picture;
    picture.width = image.getWidth();
    picture.height = image.getHeight();
    picture.argb.reserve (static_cast<size_t> (picture.width * picture.height));
    // Row by row, as StorePicture::at indexes it: at width 4, pixel (1, 2) is element 2 * 4 + 1 =
    // 9.
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.argb.push_back (image.getPixelAt (x, y).getARGB());
    return picture;
}
} // namespace

bool keepAsPng (const std::string& folder, const std::string& name, int width, int height,
                const std::vector<uint32_t>& argb)
{
    if (width <= 0 || height <= 0 || argb.size() < static_cast<size_t> (width * height))
        return false;
    // Left uncleared, since the loop writes every pixel.
    juce::Image image (juce::Image::RGB, width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, juce::Colour (argb[static_cast<size_t> (y * width + x)] | 0xff000000u));
    const juce::File dir { juce::String (folder) };
    dir.createDirectory();
    const auto file = dir.getChildFile (juce::String (name) + ".png");
    // A FileOutputStream appends to a file that exists, so an old picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

} // namespace test_support
