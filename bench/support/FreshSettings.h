#pragma once

// The plug-in's settings, temporary and library folders in a fresh folder
// for a benchmark's process, so no user file is read or written.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace KORVANE_TAVIK_LOWBREL::bench
{
struct FreshSettings
{
    FreshSettings()
    {
        char pattern[] = "/tmp/qmx-bench-XXXXXX";
        const char* made = ::mkdtemp (pattern);
        root = made != nullptr ? made : "/tmp";
        for (const char* name : { "QMX_SETTINGS_DIR", "QMX_TEMP_DIR", "QMX_LIBRARY_DIR" })
            ::setenv (name, (root + "/" + name).c_str(), 1);
    }
    /** After the plug-in (made after this) has gone. */
    ~FreshSettings()
    {
        std::error_code error;
        if (root != "/tmp")
            std::filesystem::remove_all (root, error);
    }
    FreshSettings (const FreshSettings&) = delete;
    FreshSettings& operator= (const FreshSettings&) = delete;

    std::string root;
};
} // namespace KORVANE_TAVIK_LOWBREL::bench
