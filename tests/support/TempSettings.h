#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

/** Points the settings, temporary and library folders at a fresh folder for
    the lifetime of the object, so no test touches a user's files. */
class TempSettings
{
public:
    TempSettings()
        : mRoot (juce::File::createTempFile ("qmx-test"))
    {
        mRoot.createDirectory();
        ::setenv ("QMX_SETTINGS_DIR", mRoot.getChildFile ("settings").getFullPathName().toRawUTF8(), 1);
        ::setenv ("QMX_TEMP_DIR", mRoot.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
        ::setenv ("QMX_LIBRARY_DIR", mRoot.getChildFile ("library").getFullPathName().toRawUTF8(), 1);
    }

    ~TempSettings()
    {
        mRoot.deleteRecursively (false);
    }

    juce::File settings() const { return mRoot.getChildFile ("settings"); }
    juce::File root() const { return mRoot; }

private:
    juce::File mRoot;
};
