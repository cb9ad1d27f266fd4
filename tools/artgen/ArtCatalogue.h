#pragma once

#include "ArtKit.h"

#include <functional>
#include <vector>

namespace artgen
{

/** One distinct picture the generator writes. */
struct Picture
{
    juce::String name;  // file name without extension
    int width = 0, height = 0;
    bool jpeg = false;
    std::function<void (juce::Graphics&)> paint;
};

struct Catalogue
{
    std::vector<Picture> pictures;
    /** The resource store's entries in registration order: (id, picture). */
    std::vector<std::pair<int, int>> registrations;
    /** Picture of each EmbeddedPicture value, in enum order. */
    std::vector<int> embedded;
};

/** version: the build's, written in the about picture. */
Catalogue buildCatalogue (const Fonts& fonts, const juce::String& version);

} // namespace artgen
