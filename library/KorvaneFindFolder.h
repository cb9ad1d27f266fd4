#pragma once

#include "library/QMXFolders.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace juce { class LookAndFeel; }

namespace KORVANE_TAVIK_LOWBREL
{

class PrefsRegistry;

/** Process-wide locator of the settings, resource, temporary and library
    folders, and the only reader and writer of the stored library path.
    Created by the first living processor and deleted by the last, on the
    message thread. */
class KorvaneFindFolder : public QMXFolders
{
public:
    static KorvaneFindFolder* createInstance();
    /** Creates the object on first use. */
    static KorvaneFindFolder* getInstance();
    static void deleteInstance();
    static bool hasInstance() noexcept;

    /** "Tavik Lowbrel Library". */
    static juce::String getLibraryName();
    /** Start of the message for a missing library; the path follows on the
        second line. */
    static juce::String getLibraryNotFoundText();
    /** The same for a folder that is there but cannot be listed; the path,
        then the system's reason, follow. */
    static juce::String getLibraryUnreadableText();
    /** Title of the folder chooser of the editor's "Locate". */
    static juce::String getLibrarySelectPrompt();
    /** Where the library path is stored, as a registry value path. */
    static juce::String getLibraryPathRegistryKey();

    /** The library folder, resolved on the first call after construction or
        setLibraryPath: $QMX_LIBRARY_DIR when set, else the stored path, else
        settings folder / library name. Asks nobody (the first instance's
        constructor resolves it on the host's thread): a missing folder is an
        empty library, and getLibraryProblem() says so. */
    juce::File getLibraryFolder() override;
    /** Empty while the library folder is there and can be listed, or when
        the environment names it (no "Locate" can change that); else the
        message the editor shows with its "Locate" button:
        getLibraryNotFoundText() and the folder, or for a folder that cannot
        be listed getLibraryUnreadableText(), the folder and the reason. */
    juce::String getLibraryProblem();
    /** The chooser of the editor's "Locate" (its answer then goes to
        setLibraryPath). False when dismissed. Message thread, on a user's
        action. */
    static bool chooseLibraryFolder (juce::File& chosen);
    /** Stores the path and forgets the resolved folder. */
    virtual void setLibraryPath (const juce::String& path);

    juce::File getStandalonePrefsFile() const { return mStandalonePrefsFile; }
    juce::File getLastPresetFile() const { return mLastPresetPrefsFile; }
    juce::File getPluginPrefsFile() const { return mPluginPrefsFile; }
    juce::File getMidiMappingFile() const { return mMidiPrefsFile; }
    juce::File getPresetEditPrefsFile() const override { return mPresetEditPrefsFile; }
    juce::File getSettingsFolder() const override { return mSettingsFolder; }
    juce::File getResourcesFolder() const override { return mResourcesFolder; }
    /** The product's private temporary folder, made empty at construction;
        empty when it cannot be made. Deleted with this object. */
    juce::File getTempFolder() const override { return mTempFolder; }
    /** The effect panels append the effect kind to its name. */
    juce::File getFxPresetsFile() const override { return mFxPresetsFile; }

    /** The look-and-feel of the folder object's own dialogs (not owned). */
    void setDialogLookAndFeel (juce::LookAndFeel* lookAndFeel) noexcept override { mDialogLookAndFeel = lookAndFeel; }
    juce::LookAndFeel* getDialogLookAndFeel() const noexcept { return mDialogLookAndFeel; }

protected:
    KorvaneFindFolder();
    ~KorvaneFindFolder() override;

private:
    juce::File mLibraryFolder;
    bool mLibraryOverridden = false;
    juce::File mStandalonePrefsFile;
    juce::File mLastPresetPrefsFile;
    juce::File mPluginPrefsFile;
    juce::File mPresetEditPrefsFile;
    juce::File mMidiPrefsFile;
    juce::File mFxPresetsFile;
    juce::File mSettingsFolder;
    juce::File mTempFolder;
    juce::File mResourcesFolder;
    std::unique_ptr<PrefsRegistry> mLibraryPathFile;
    juce::LookAndFeel* mDialogLookAndFeel = nullptr;

    static KorvaneFindFolder* sInstance;

    JUCE_DECLARE_NON_COPYABLE (KorvaneFindFolder)
};

} // namespace KORVANE_TAVIK_LOWBREL
