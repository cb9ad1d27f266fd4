#pragma once

// The pictures the build painted for the resource store, as the framework's
// images; the includer defines QMX_ARTWORK_DIR, the build's artwork folder.

#include <juce_graphics/juce_graphics.h>

namespace test_support
{

/** The entry the editor shows of resource `id`, under the name of its own
    entry or of the picture it shares; invalid when the build painted none. */
inline juce::Image shownStoreImage (int id)
{
    const auto folder = juce::File (QMX_ARTWORK_DIR).getChildFile ("pictures");
    const auto stem = "store-" + juce::String (id).paddedLeft ('0', 3);
    for (const char* suffix : { "-2.png", "-shown.png", ".png" })
        if (const auto file = folder.getChildFile (stem + suffix); file.existsAsFile())
            return juce::ImageFileFormat::loadFrom (file);
    return {};
}

} // namespace test_support
