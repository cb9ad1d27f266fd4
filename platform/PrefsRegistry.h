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
        this process). */
    bool setValue (const juce::String& valuePath, const juce::String& value);

    static juce::String valueName (const juce::String& valuePath);

private:
    std::unique_ptr<juce::PropertiesFile> mFile;
};

} // namespace KORVANE_TAVIK_LOWBREL
