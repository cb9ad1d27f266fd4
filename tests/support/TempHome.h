#pragma once

// HOME pointed at a folder of the test's own for the object's lifetime, so
// what starts in the user's folders (the file chooser's documents) finds
// only what the test put there; the old value comes back after.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace test_support
{

class TempHome
{
public:
    explicit TempHome (const juce::File& home)
    {
        if (const char* was = std::getenv ("HOME"))
        {
            mOld = was;
            mHad = true;
        }
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    ~TempHome()
    {
        if (mHad)
            ::setenv ("HOME", mOld.c_str(), 1);
        else
            ::unsetenv ("HOME");
    }
    TempHome (const TempHome&) = delete;
    TempHome& operator= (const TempHome&) = delete;

private:
    std::string mOld;
    bool mHad = false;
};

} // namespace test_support
