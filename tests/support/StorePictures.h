#pragma once

// The pictures the build painted for the resource store, as plain pixels, for
// tests that may not include the framework's graphics (the raw host's VST
// headers clash with its audio plug-in headers).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support
{

struct StorePicture
{
    int width = 0;
    int height = 0;
    /** 0xAARRGGBB row by row; empty when the build painted no such picture. */
    std::vector<uint32_t> argb;
    uint32_t at (int x, int y) const { return argb[static_cast<std::size_t> (y * width + x)]; }
};

/** The entry the editor shows of resource `id`. */
StorePicture storePicture (int id);

/** The embedded picture of index `index` (a value of the artwork's
    EmbeddedPicture) as the build painted it; empty when there is none. */
StorePicture embeddedPicture (int index);

/** Keeps opaque pixels (0xAARRGGBB row by row) as `name`.png in `folder`,
    made if need be; false when the file could not be written. */
bool keepAsPng (const std::string& folder, const std::string& name, int width, int height,
                const std::vector<uint32_t>& argb);

} // namespace test_support
