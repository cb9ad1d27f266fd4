#pragma once

#include <juce_core/juce_core.h>

namespace KORVANE_TAVIK_LOWBREL
{

/** Where this platform keeps what other platforms keep in the common
    application data, the program files and the temporary folder. Every
    folder can be moved by one environment variable, so tests run in
    temporary folders and never touch a user's files. */
namespace XdgFolders
{
    /** The maker's folder name and the product's. */
    constexpr const char* kMakerName = "Korvane";
    constexpr const char* kProductName = "Tavik Lowbrel";

    /** $QMX_SETTINGS_DIR, else $XDG_CONFIG_HOME (default ~/.config) + Korvane/<product>. */
    juce::File settingsFolder();

    /** $QMX_LIBRARY_DIR, or an empty File when it is not set. */
    juce::File libraryFolderOverride();

    /** Creates a folder that only this process uses, inside $QMX_TEMP_DIR,
        else $TMPDIR, else /tmp, readable by the user only. Empty on failure. */
    juce::File createPrivateTempFolder();

    /** Deletes a folder made by createPrivateTempFolder without following
        any symbolic link inside it. */
    void deletePrivateTempFolder (const juce::File& folder);
}

} // namespace KORVANE_TAVIK_LOWBREL
