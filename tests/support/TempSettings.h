#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

/** Points the settings, temporary and library folders at a fresh folder for
    the lifetime of the object, so no test touches a user's files. The
    folders named before come back after it: the next test of the process
    does not get a deleted one. */
class TempSettings
{
public:
    TempSettings()
        : mRoot (juce::File::createTempFile ("qmx-test"))
    {
        mRoot.createDirectory();
        point (0, mRoot.getChildFile ("settings"));
        point (1, mRoot.getChildFile ("tmp"));
        point (2, mRoot.getChildFile ("library"));
    }

    ~TempSettings()
    {
        for (int i = 0; i < kVariables; ++i)
        {
            if (mWereSet[i])
                ::setenv (kNames[i], mBefore[i].toRawUTF8(), 1);
            else
                ::unsetenv (kNames[i]);
        }
        mRoot.deleteRecursively (false);
    }

    juce::File settings() const { return mRoot.getChildFile ("settings"); }
    juce::File root() const { return mRoot; }

private:
    static constexpr int kVariables = 3;
    static constexpr const char* kNames[kVariables] = { "QMX_SETTINGS_DIR", "QMX_TEMP_DIR", "QMX_LIBRARY_DIR" };

    void point (int i, const juce::File& folder)
    {
        if (const char* before = std::getenv (kNames[i]))
        {
            mWereSet[i] = true;
            mBefore[i] = juce::String::fromUTF8 (before);
        }
        ::setenv (kNames[i], folder.getFullPathName().toRawUTF8(), 1);
    }

    juce::File mRoot;
    bool mWereSet[kVariables] = {};
    juce::String mBefore[kVariables];
};
