// A suite's tests share one process: the folder locator caches the settings
// and library folders the first test's environment named. Each test that
// points them elsewhere (TempSettings) gets a locator of its own, as it
// would in a process of its own.

#include "library/KorvaneFindFolder.h"
#include "library/QMXPresetManager.h"

#include <gtest/gtest.h>

namespace
{
using namespace KORVANE_TAVIK_LOWBREL;

class FreshFolders : public ::testing::EmptyTestEventListener
{
    void OnTestStart (const ::testing::TestInfo&) override { forget(); }
    void OnTestEnd (const ::testing::TestInfo&) override { forget(); }

    static void forget()
    {
        // A library still open (a suite's own fixture) keeps its locator.
        if (KorvaneFindFolder::hasInstance() && QMXPresetManager::getInstance() == nullptr)
            KorvaneFindFolder::deleteInstance();
    }
};

const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append (new FreshFolders());
    return true;
}();
} // namespace
