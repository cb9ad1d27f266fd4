#include "library/KorvaneFindFolder.h"

#include "platform/PrefsRegistry.h"
#include "platform/QMXDialogs.h"
#include "platform/XdgFolders.h"

#include <dirent.h>
#include <cerrno>
#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

KorvaneFindFolder* KorvaneFindFolder::sInstance = nullptr;

KorvaneFindFolder* KorvaneFindFolder::createInstance()
{
    if (sInstance == nullptr)
        sInstance = new KorvaneFindFolder();
    return sInstance;
}

KorvaneFindFolder* KorvaneFindFolder::getInstance()
{
    return createInstance();
}

void KorvaneFindFolder::deleteInstance()
{
    delete sInstance;
    sInstance = nullptr;
}

bool KorvaneFindFolder::hasInstance() noexcept
{
    return sInstance != nullptr;
}

juce::String KorvaneFindFolder::getLibraryName()
{
    return juce::String (XdgFolders::kProductName) + " Library";
}

juce::String KorvaneFindFolder::getLibraryNotFoundText()
{
    return "Can not find " + getLibraryName() + " folder:\n";
}

juce::String KorvaneFindFolder::getLibraryUnreadableText()
{
    return "Can not read " + getLibraryName() + " folder:\n";
}

juce::String KorvaneFindFolder::getLibrarySelectPrompt()
{
    return "Please select your " + getLibraryName() + " Folder";
}

juce::String KorvaneFindFolder::getLibraryPathRegistryKey()
{
    return juce::String ("HKEY_CURRENT_USER\\SOFTWARE\\") + XdgFolders::kMakerName + "\\" + XdgFolders::kProductName
         + "\\LIB_PATH";
}

KorvaneFindFolder::KorvaneFindFolder()
    : mSettingsFolder (XdgFolders::settingsFolder())
{
    // A fresh folder of our own: every run starts with an empty one, and no
    // other process's folder of the same name is ever emptied.
    mTempFolder = XdgFolders::createPrivateTempFolder();
    mLibraryPathFile = std::make_unique<PrefsRegistry> (mSettingsFolder.getChildFile ("library_path.prefs"));
    mStandalonePrefsFile = mSettingsFolder.getChildFile ("standalone.prefs");
    mLastPresetPrefsFile = mSettingsFolder.getChildFile ("last_preset.prefs");
    mPluginPrefsFile = mSettingsFolder.getChildFile ("plugin.prefs");
    mMidiPrefsFile = mSettingsFolder.getChildFile ("midi.prefs");
    const auto fx = mSettingsFolder.getChildFile ("Fx");
    if (! fx.isDirectory())
        fx.createDirectory();
    mFxPresetsFile = fx.getChildFile ("presets.fx");
    mPresetEditPrefsFile = mSettingsFolder.getChildFile ("preset_edit.prefs");
    mResourcesFolder = mSettingsFolder.getChildFile ("Resources");
}

KorvaneFindFolder::~KorvaneFindFolder()
{
    XdgFolders::deletePrivateTempFolder (mTempFolder);
}

juce::File KorvaneFindFolder::getLibraryFolder()
{
    if (mLibraryFolder != juce::File())
        return mLibraryFolder;

    // The environment's folder is the operator's choice: no dialog can change
    // it, so a missing one is an empty library.
    if (const auto overridden = XdgFolders::libraryFolderOverride(); overridden != juce::File())
    {
        mLibraryOverridden = true;
        return mLibraryFolder = overridden;
    }

    mLibraryOverridden = false;
    const auto fallback = mSettingsFolder.getChildFile (getLibraryName());
    const auto stored = mLibraryPathFile->getValue (getLibraryPathRegistryKey(), fallback.getFullPathName());
    // A stored path that is not absolute names no folder.
    mLibraryFolder = juce::File::isAbsolutePath (stored) ? juce::File (stored) : fallback;
    return mLibraryFolder;
}

juce::String KorvaneFindFolder::getLibraryProblem()
{
    const auto folder = getLibraryFolder();
    if (mLibraryOverridden)
        return {};
    if (! folder.isDirectory())
        return getLibraryNotFoundText() + folder.getFullPathName();
    // A folder that cannot be listed is as empty as a missing one to the
    // scan: say so, with the system's reason.
    if (auto* listing = ::opendir (folder.getFullPathName().toRawUTF8()))
    {
        ::closedir (listing);
        return {};
    }
    const int error = errno;
    return getLibraryUnreadableText() + folder.getFullPathName() + "\n" + juce::String (std::strerror (error));
}

bool KorvaneFindFolder::chooseLibraryFolder (juce::File& chosen)
{
    return QMXDialogs::get().chooseFolder (getLibrarySelectPrompt(),
                                           juce::File::getSpecialLocation (juce::File::userDocumentsDirectory), "*",
                                           chosen)
        && chosen != juce::File();
}

void KorvaneFindFolder::setLibraryPath (const juce::String& path)
{
    // A failed write still leaves the folder for this process's next lookup
    // through the file's in-memory copy.
    mLibraryPathFile->setValue (getLibraryPathRegistryKey(), path);
    mLibraryFolder = juce::File();
}

} // namespace KORVANE_TAVIK_LOWBREL
