/*
 * Turns environment variables into the folders for settings, library and temporary files. A
 * variable counts only when it holds an absolute path: an unset, empty or relative value becomes
 * an empty File, which makes the caller try its next choice. Finding the settings or library
 * folder creates nothing on disk; the temporary folder is really made, and whoever asked for it
 * hands it back for deletion.
 */
#include "platform/XdgFolders.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL::XdgFolders
{

namespace
{
juce::String environment (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}

juce::File absoluteFolder (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}
} // namespace

juce::File settingsFolder()
{
    if (auto overridden = absoluteFolder (environment ("QMX_SETTINGS_DIR")); overridden != juce::File())
        return overridden;

    // QMX_SETTINGS_DIR is used as it stands, but this base gets two more levels:
    // XDG_CONFIG_HOME=/x gives /x/Korvane/Tavik Lowbrel.
    auto base = absoluteFolder (environment ("XDG_CONFIG_HOME"));
    if (base == juce::File())
        base = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    return base.getChildFile (kMakerName).getChildFile (kProductName);
}

juce::File libraryFolderOverride()
{
    return absoluteFolder (environment ("QMX_LIBRARY_DIR"));
}

juce::File createPrivateTempFolder()
{
    auto base = absoluteFolder (environment ("QMX_TEMP_DIR"));
    if (base == juce::File())
        base = absoluteFolder (environment ("TMPDIR"));
    if (base == juce::File())
        base = juce::File ("/tmp");
    if (! base.isDirectory() && ! base.createDirectory())
        return {};

    // mkdtemp makes a fresh folder with mode 0700 or fails: no other user's
    // folder or link of that name can be taken over.
    std::string pattern = (base.getFullPathName() + "/tavik-lowbrel-XXXXXX").toStdString();
    // mkdtemp writes the chosen name over the six X characters in place, so it needs a writable,
    // zero-terminated copy.
    std::vector<char> buffer (pattern.begin(), pattern.end());
    buffer.push_back ('\0');
    if (::mkdtemp (buffer.data()) == nullptr)
        return {};
    return juce::File (juce::String::fromUTF8 (buffer.data()));
}

void deletePrivateTempFolder (const juce::File& folder)
{
    if (folder != juce::File() && folder.isDirectory() && ! folder.isSymbolicLink())
        folder.deleteRecursively (false);
}

} // namespace KORVANE_TAVIK_LOWBREL::XdgFolders
