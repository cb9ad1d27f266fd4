// The jog-wheel browser over the real library view: the drum results of a
// pad's type, the ids the editor is told and the load the hub is asked for.

#include "controller/QMXWheelLibraryView.h"
#include "library/LibraryTestSupport.h"
#include "support/FakeWheelHost.h"

#include <gtest/gtest.h>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::testing;

namespace
{
// Builds a library of two small projects on disk and opens the shared preset manager on it. Type
// 13 appears in Alpha's instrument 0 and bravo's instrument 5, which gives the browser exactly two
// results.
struct WheelOverLibrary : ::testing::Test
{
    LibraryFolders folders;
    QMXPresetManager* library = nullptr;

    WheelOverLibrary()
    {
        writeProjectFile (folders.library, "a", "Alpha", {},
                          { { 0, "Drum", "13" }, { 0, "Generator", "Sample" },
                            { 2, "Drum", "1" }, { 2, "Generator", "Sample" } });
        writeProjectFile (folders.library, "b", "bravo", {},
                          { { 0, "Drum", "1" }, { 0, "Generator", "Analog" },
                            { 5, "Drum", "13" }, { 5, "Generator", "Sample" } });
        // The project files are written before this call, so that the library finds them when it
        // is created.
        QMXPresetManager::createInstance();
        library = QMXPresetManager::getInstance();
    }
    // The body runs before members are destroyed, so the manager is gone before its folders are.
    ~WheelOverLibrary() override { QMXPresetManager::deleteInstance(); }
};
} // namespace

TEST_F (WheelOverLibrary, BrowsesThePadsDrumTypeAndLoadsTheInstrumentAtTheCursor)
{
    QMXPresetFilterManager projects;
    projects.setup (nullptr, library, 0, nullptr);
    QMXWheelLibraryView view (nullptr, library, &projects);
    FakeWheelHost host;
    host.params[2503 + 3] = 13.0f; // pad 3 holds a percussion instrument
    QMXWheelHandler handler (host, view, nullptr);
    host.handler = &handler;

    // Type 1 occurs with Analog in bravo and with Sample in Alpha, but with generator 2 in
    // neither.
    EXPECT_TRUE (view.hasInstrumentsOfType (1, 1));
    EXPECT_FALSE (view.hasInstrumentsOfType (1, 2));

    handler.parameterChanged (2538, 3.0f / 15.0f);
    ASSERT_EQ (handler.getResultNames().size(), 2);
    EXPECT_EQ (view.filterManager().getPresetKind(), 3);

    host.params[3227] = 1.0f;
    handler.parameterChanged (3212, 1.0f);
    // Two results need one digit, so the number is not padded.
    EXPECT_EQ (handler.getPendingText(), "Change Perc\n2." + handler.getResultNames()[1]);
    EXPECT_EQ (host.editor.back(), "b#5");
    EXPECT_EQ (view.getResultId (2), juce::String());

    handler.parameterChanged (3213, 1.0f);
    handler.timerCallback (3);
    // The load names result 1 and pad 3; instrument 5 appears only in the editor id.
    EXPECT_EQ (host.loads, (std::vector<std::string> { "drum 1 3" }));
    // The handler is destroyed before the host, which must not keep pointing to it.
    host.handler = nullptr;
}
