#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace juce { class PropertiesFile; }

namespace KORVANE_TAVIK_LOWBREL
{

/** Stands in for the registry: string values kept in one XML properties
    file, held open, written at once on every change. Values are named by a
    registry-shaped path; the text after the last backslash names the value. */
class PrefsRegistry
{
public:
    explicit PrefsRegistry (const juce::File& file);
    ~PrefsRegistry();

    bool valueExists (const juce::String& valuePath) const;
    juce::String getValue (const juce::String& valuePath, const juce::String& defaultValue) const;
    /** False when the file could not be written (the value still holds for
        this process, and the reason is in the log). */
    bool setValue (const juce::String& valuePath, const juce::String& value);

    static juce::String valueName (const juce::String& valuePath);

private:
    std::unique_ptr<juce::PropertiesFile> mFile;
};

/** Writes a properties file in the framework's XML form through the one
    atomic write and marks it saved either way (a file made with
    millisecondsBeforeSaving -1 is then never written by the framework); the
    failure with the system's reason. */
juce::Result savePropertiesFile (juce::PropertiesFile& file);

} // namespace KORVANE_TAVIK_LOWBREL
