#pragma once

#include <juce_core/juce_core.h>

namespace juce { class LookAndFeel; }

namespace KORVANE_TAVIK_LOWBREL
{

/** The folders and files the views ask the system for, and the look of the
    folder locator's own dialogs. The process's folder locator implements
    it; the views get it from the project services, the GUI's process-wide
    objects from the editor factory. Message thread. */
class QMXFolders
{
public:
    /** The library folder (none there: an empty library). */
    virtual juce::File getLibraryFolder() = 0;
    virtual juce::File getSettingsFolder() const = 0;
    virtual juce::File getResourcesFolder() const = 0;
    /** The product's private temporary folder; empty when it cannot be made. */
    virtual juce::File getTempFolder() const = 0;
    /** The effect panels append the effect kind to its name. */
    virtual juce::File getFxPresetsFile() const = 0;
    /** Where sound-designer mode is kept for the next editor. */
    virtual juce::File getPresetEditPrefsFile() const = 0;
    /** Not owned; null: the framework's. */
    virtual void setDialogLookAndFeel (juce::LookAndFeel* lookAndFeel) noexcept = 0;

protected:
    virtual ~QMXFolders() = default;
};

} // namespace KORVANE_TAVIK_LOWBREL
