#pragma once

// An installation as tools/quickstart.sh makes it, in the folders the fresh
// settings name: the build's and the factory's resources in the settings
// folder, the factory library in the library folder.

#include <cstdlib>
#include <filesystem>

namespace KORVANE_TAVIK_LOWBREL::bench
{
inline void installAsQuickstart (const char* buildResources, const char* factoryResources, const char* factoryLibrary)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path resources = fs::path (std::getenv ("QMX_SETTINGS_DIR")) / "Resources";
    fs::create_directories (resources, error);
    for (const char* from : { buildResources, factoryResources })
        fs::copy (from, resources, fs::copy_options::recursive | fs::copy_options::skip_existing, error);
    fs::copy (factoryLibrary, std::getenv ("QMX_LIBRARY_DIR"), fs::copy_options::recursive, error);
}
} // namespace KORVANE_TAVIK_LOWBREL::bench
