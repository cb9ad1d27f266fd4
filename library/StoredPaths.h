#pragma once

// Paths the library reads from its files: written on a system with "\"
// between folders, and outside input, so never allowed to lead elsewhere.

#include <juce_core/juce_core.h>

namespace KORVANE_TAVIK_LOWBREL
{

inline juce::String withForwardSeparators (const juce::String& stored)
{
    return stored.replaceCharacter ('\\', '/');
}

inline bool hasParentPart (const juce::String& path)
{
    juce::StringArray parts;
    parts.addTokens (path, "/", {});
    return parts.contains ("..");
}

/** Whether a path (forward separators) could lead outside the folder it is
    read below: absolute, from a home folder or a drive, or with a ".." part. */
inline bool leadsElsewhere (const juce::String& path)
{
    const bool drive = path.length() >= 2 && path[1] == ':';
    return path.startsWithChar ('/') || path.startsWithChar ('~') || drive || hasParentPart (path);
}

} // namespace KORVANE_TAVIK_LOWBREL
