#pragma once

#include <juce_core/juce_core.h>

namespace juce { class LookAndFeel; }

namespace KORVANE_TAVIK_LOWBREL
{

/** Process-wide locator of the settings, resource, temporary and library
    folders. Created by the first living processor and deleted by the last,
    on the message thread. */
class KorvaneFindFolder
{
public:
    static KorvaneFindFolder* createInstance();
    /** Creates the object on first use. */
    static KorvaneFindFolder* getInstance();
    static void deleteInstance();
    static bool hasInstance() noexcept;

    juce::File getSettingsFolder() const { return mSettingsFolder; }
    juce::File getMidiMappingFile() const { return mSettingsFolder.getChildFile ("midi.prefs"); }
    juce::File getLastPresetFile() const { return mSettingsFolder.getChildFile ("last_preset.prefs"); }
    juce::File getPluginPrefsFile() const { return mSettingsFolder.getChildFile ("plugin.prefs"); }
    juce::File getResourcesFolder() const { return mSettingsFolder.getChildFile ("Resources"); }

    /** The product's private temporary folder, made on first use; empty when
        it cannot be made. Deleted with this object. */
    juce::File getTempFolder();

    /** The look-and-feel of the folder object's own dialogs (not owned). */
    void setDialogLookAndFeel (juce::LookAndFeel* lookAndFeel) noexcept { mDialogLookAndFeel = lookAndFeel; }
    juce::LookAndFeel* getDialogLookAndFeel() const noexcept { return mDialogLookAndFeel; }

private:
    KorvaneFindFolder();
    ~KorvaneFindFolder();

    juce::File mSettingsFolder;
    juce::File mTempFolder;
    juce::LookAndFeel* mDialogLookAndFeel = nullptr;

    static KorvaneFindFolder* sInstance;

    JUCE_DECLARE_NON_COPYABLE (KorvaneFindFolder)
};

} // namespace KORVANE_TAVIK_LOWBREL
