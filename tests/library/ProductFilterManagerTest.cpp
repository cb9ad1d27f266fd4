/*
 * Checks the filter manager whose results are either whole projects or single tracks, called
 * instruments. The fixture writes three projects and then creates the library singleton, and tests
 * set up filter managers on it, with the third setup argument choosing the kind. Drum on filter 0
 * or 1 switches to instrument results, which are compared as pairs of preset id and track. The
 * browsing tests add a slot, a type and a generator to that. The last two tests cover the working
 * copy of the current project and the lock used between threads.
 */
#include "library/LibraryTestSupport.h"
#include "library/QMXPresetFilterManager.h"

#include <gtest/gtest.h>

#include <thread>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::testing;

namespace
{
using Pairs = std::vector<std::pair<juce::String, int>>;

/** Two kits with drum types and generators on their tracks, and a song with
    preset-level ones. */
struct ProductFilters : ::testing::Test
{
    LibraryFolders folders;
    QMXPresetManager* library = nullptr;

    ProductFilters()
    {
        // Tracks 0 to 4 of a hold the types 13, 14, 1, 16 and 15; tracks 0 and 5 of b hold 1 and
        // 13; c has no typed track. The expected lists in the tests follow from this table.
        writeProjectFile (folders.library, "a", "Alpha", { { "Style", "Dub" } },
                          { { 0, "Drum", "13" }, { 0, "Generator", "Sample" },
                            { 1, "Drum", "14" }, { 1, "Generator", "Analog" },
                            { 2, "Drum", "1" }, { 2, "Generator", "Sample" },
                            { 3, "Drum", "16" }, { 3, "Generator", "Sample" },
                            { 4, "Drum", "15" }, { 4, "Generator", "Physical Model" } });
        writeProjectFile (folders.library, "b", "bravo", { { "Style", "Rock" }, { "SEQ_EMPTY", "1" } },
                          { { 0, "Drum", "1" }, { 0, "Generator", "Analog" },
                            { 5, "Drum", "13" }, { 5, "Generator", "Sample" } });
        writeProjectFile (folders.library, "c", "Charlie", { { "SEQ_EMPTY", "0" } });
        // The instance is created after the files are written, so that it finds them.
        QMXPresetManager::createInstance();
        library = QMXPresetManager::getInstance();
    }
    // This body runs before folders is destroyed, so the library goes first. The filter managers
    // are locals of the tests and are gone by then.
    ~ProductFilters() override { QMXPresetManager::deleteInstance(); }

    QMXPreset* project (const char* id) { return dynamic_cast<QMXPreset*> (library->findPreset (id)); }

    static Pairs entries (QMXPresetFilterManager& filters)
    {
        // The count is dropped; the call is made so that the results have been asked for before
        // the instrument list is read.
        filters.getResultCount();
        Pairs out;
        for (const auto& entry : filters.getInstrumentResults())
            out.emplace_back (entry.preset->getId(), entry.instrument);
        return out;
    }
    static juce::StringArray names (QMXPresetFilterManager& filters)
    {
        juce::StringArray out;
        filters.getResultNames (out);
        return out;
    }
};
} // namespace

TEST_F (ProductFilters, FilterZeroOrOneOnDrumMeansInstrumentMode)
{
    const struct
    {
        int filter;
        const char* attribute;
        bool instruments;
    } cases[] = {
        { 0, "Drum", true }, { 1, "Drum", true }, { 2, "Drum", false }, { 0, "Style", false }, { 1, "drum", false },
    };
    for (const auto& c : cases)
    {
        QMXPresetFilterManager filters;
        filters.setup (nullptr, library, 1, nullptr);
        // The other one of filters 0 and 1 gets Style, so instrument mode can come only from the
        // filter under test.
        filters.setFilterAttribute (c.filter == 0 ? 1 : 0, "Style");
        filters.setFilterAttribute (c.filter, c.attribute);
        EXPECT_EQ (filters.isInstrumentMode(), c.instruments) << c.filter << " " << c.attribute;
        // Without values an instrument list has rows, so row 0 has a track number; outside
        // instrument mode the answer is negative.
        EXPECT_EQ (filters.getResultInstrument (0) >= 0, c.instruments) << c.filter << " " << c.attribute;
    }
}

TEST_F (ProductFilters, InstrumentFiltersIntersectAcrossAttributesAndCoverScannedProjects)
{
    QMXPresetFilterManager filters;
    filters.setup (nullptr, library, 1, nullptr);
    // All 16 tracks of each project count, typed or not: 3 times 16 is 48.
    filters.setFilterAttribute (0, "Drum");
    // No values: every instrument of the library, scanned ones included.
    EXPECT_EQ (filters.getResultCount(), 48);

    filters.setFilterValues (0, juce::StringArray ("1", "13"));
    // Filter values match exactly: the 14 on track 1 of a is not brought in by 13, as it is when
    // browsing.
    EXPECT_EQ (entries (filters), (Pairs { { "a", 0 }, { "a", 2 }, { "b", 0 }, { "b", 5 } }));
    filters.setFilterAttribute (1, "Generator");
    filters.setFilterValues (1, juce::StringArray ("Sample"));
    // Track 0 of b passes Drum but is Analog, so it drops out and track 5 of b moves up to index
    // 2.
    EXPECT_EQ (entries (filters), (Pairs { { "a", 0 }, { "a", 2 }, { "b", 5 } }));
    EXPECT_EQ (filters.indexOfInstrument (project ("b"), 5), 2);
    EXPECT_EQ (filters.indexOfInstrument (project ("b"), 0), -1);
    EXPECT_EQ (filters.indexOfInstrument (nullptr, 0), -1);
    EXPECT_EQ (filters.getResult (2), project ("b"));
    EXPECT_EQ (filters.getResult (3), nullptr);
    EXPECT_EQ (filters.getResultInstrument (3), -1);

    // A preset-level value stands for every track of its project.
    filters.setFilterAttribute (1, "Style");
    filters.setFilterValues (1, juce::StringArray ("Rock"));
    // Rock belongs to b alone, and the Drum filter still applies, so just b's 1 and 13 remain out
    // of its 16 tracks.
    EXPECT_EQ (entries (filters), (Pairs { { "b", 0 }, { "b", 5 } }));
}

TEST_F (ProductFilters, InstrumentNamesComeFromTheTrackOrTheProjectAndSkipTheDefaultProject)
{
    project ("b")->setInstrumentAttribute (5, "Drum_name", "Tamb", false);
    QMXPresetFilterManager filters;
    filters.setup (nullptr, library, 1, nullptr);
    // Asking for the default project adds it to the library, which is why the count below is 4
    // times 16, or 64, and no longer 48.
    library->getDefaultPreset (nullptr);
    filters.setFilterAttribute (0, "Drum");
    filters.setFilterValues (0, juce::StringArray ("13", "14"));
    // The two Alpha entries are tracks 0 and 1 of a, which have no Drum_name and so take the
    // project's name.
    EXPECT_EQ (names (filters), juce::StringArray ("Alpha", "Alpha", "Tamb"));

    // With no values the default project's instruments are results, but unnamed.
    filters.setFilterValues (0, {});
    EXPECT_EQ (filters.getResultCount(), 64);
    // The name list is shorter than the result list here, so an index into one cannot be used for
    // the other.
    EXPECT_EQ (names (filters).size(), 48);

    juce::StringArray found;
    juce::Array<int> positions;
    // Generator 3 asks for samples, so Alpha stands for the 13 on track 0; the 14 on track 1 is
    // Analog and does not count.
    filters.getInstrumentNamesOfType (found, positions, 14, 3);
    EXPECT_EQ (found, juce::StringArray ("Alpha", "Tamb")) << "14 asks for 13 too";
}

TEST_F (ProductFilters, DisplayModeFourHidesOnlyProjectsMarkedEmpty)
{
    QMXPresetFilterManager filters;
    filters.setup (nullptr, library, 1, nullptr);
    RecordingFilterListener listener;
    filters.addListener (&listener);
    EXPECT_EQ (names (filters), juce::StringArray ("Alpha", "bravo", "Charlie"));
    // bravo has SEQ_EMPTY set to 1 and goes. Charlie's 0 and Alpha's missing value both count as
    // not empty.
    filters.setDisplayMode (4);
    EXPECT_EQ (names (filters), juce::StringArray ("Alpha", "Charlie"));
    filters.setDisplayMode (2);
    EXPECT_EQ (names (filters), juce::StringArray ("Alpha", "bravo", "Charlie"));
    deliverMessages();
    std::vector<std::pair<int, int>> modeEvents;
    // Events with other codes may be queued as well, so just those with code 12 are compared;
    // their second number is the mode.
    std::copy_if (listener.events.begin(), listener.events.end(), std::back_inserter (modeEvents),
                  [] (const auto& event) { return event.first == 12; });
    EXPECT_EQ (modeEvents, (std::vector<std::pair<int, int>> { { 12, 4 }, { 12, 2 } }));
    filters.removeListener (&listener);
}

TEST_F (ProductFilters, Result255OutsideInstrumentModeIsNoPreset)
{
    for (int i = 0; i < 300; ++i)
        writeProjectFile (folders.library, "p" + juce::String (i), "P" + juce::String (i));
    // The 300 files were written after the library was created, so it has to scan again. With the
    // fixture's three projects the list reaches well past index 255, so the null there is not the
    // end of the list.
    library->rescanLibrary();
    QMXPresetFilterManager filters;
    filters.setup (nullptr, library, 1, nullptr);
    ASSERT_GT (filters.getResultCount(), 256);
    EXPECT_NE (filters.getResult (254), nullptr);
    EXPECT_EQ (filters.getResult (255), nullptr);
    EXPECT_NE (filters.getResult (256), nullptr);
}

TEST_F (ProductFilters, BrowsingThirteenListsFourteenTooAndNoGroupStandsForFourteenOrSixteen)
{
    QMXPresetFilterManager browser;
    browser.setup (nullptr, library, 3, library->findPreset ("a"));
    browser.setFilterAttribute (0, "Drum");

    // The first three arguments are the slot, the type and the generator, where 0 sets no limit on
    // the generator. Type 13 takes in the 14 on track 1 of a.
    browser.setBrowsePosition (0, 13, 0, true, false);
    EXPECT_EQ (entries (browser), (Pairs { { "a", 0 }, { "a", 1 }, { "b", 5 } }));

    browser.setBrowsePosition (0, 13, 3, true, false);
    EXPECT_EQ (entries (browser), (Pairs { { "a", 0 }, { "b", 5 } })) << "sample instruments only";

    // Type 0: the slot's own type first, then one group per other type.
    browser.setBrowsePosition (4, 0, 0, true, false);
    // Slot 4 of a is a 15, so the shared group of 15 and 16 leads with tracks 3 and 4. Type 1
    // follows, then 13 with its 14. Inside a group the order is by preset id and track.
    EXPECT_EQ (entries (browser), (Pairs { { "a", 3 }, { "a", 4 }, { "a", 2 }, { "b", 0 }, { "a", 0 }, { "a", 1 },
                                           { "b", 5 } }));
    // A slot on an unnamed variant browses its named group once.
    browser.setBrowsePosition (1, 0, 0, true, false);
    // Slot 1 of a is a 14, so the group of 13 leads and does not come again later; 1 and 15 follow
    // in ascending order.
    EXPECT_EQ (entries (browser), (Pairs { { "a", 0 }, { "a", 1 }, { "b", 5 }, { "a", 2 }, { "b", 0 }, { "a", 3 },
                                           { "a", 4 } }));
}

TEST_F (ProductFilters, BrowseTypeZeroReadsTheSlotOfTheCurrentOrElseTheDefaultProject)
{
    QMXPresetFilterManager browser;
    browser.setup (nullptr, library, 3, library->findPreset ("b"));
    browser.setFilterAttribute (0, "Drum");
    browser.setBrowsePosition (5, 0, 0, true, true);
    // This must end the test on failure, because front on an empty vector is undefined.
    ASSERT_FALSE (entries (browser).empty());
    EXPECT_EQ (entries (browser).front(), (std::pair<juce::String, int> { "a", 0 })) << "b's slot 5 is a 13";

    QMXPresetFilterManager noCurrent;
    noCurrent.setup (nullptr, library, 3, nullptr);
    noCurrent.setFilterAttribute (0, "Drum");
    // The default project's track 0 is a bass drum.
    noCurrent.setBrowsePosition (0, 0, 0, true, true);
    ASSERT_FALSE (entries (noCurrent).empty());
    // Track 2 of a is the first instrument of type 1 in key order, so the default project's slot
    // was read as a 1.
    EXPECT_EQ (entries (noCurrent).front(), (std::pair<juce::String, int> { "a", 2 }));
    for (const auto& [ids, track] : entries (noCurrent))
        EXPECT_NE (ids, "New Project") << "the default project is never browsed";
}

TEST_F (ProductFilters, TheStudioBrowserListsEveryTypedInstrumentInKeyOrder)
{
    QMXPresetFilterManager browser;
    browser.setup (nullptr, library, 2, nullptr);
    browser.setFilterAttribute (0, "Drum");
    // Just the seven tracks with a Drum value are listed, whereas kind 1 with an empty Drum filter
    // gives all 48.
    EXPECT_EQ (entries (browser), (Pairs { { "a", 0 }, { "a", 1 }, { "a", 2 }, { "a", 3 }, { "a", 4 }, { "b", 0 },
                                           { "b", 5 } }));
}

TEST_F (ProductFilters, InstrumentTypesAreFoundWithTheirVariantsAndGenerators)
{
    QMXPresetFilterManager browser;
    browser.setup (nullptr, library, 3, nullptr);
    // A 0 stands for any drum or any generator. 15 and 16 are looked up as one group, so 15 with
    // generator 3 is met by the Sample 16 on track 3 of a, and 13 with 1 by the Analog 14 on track
    // 1. 1 with 2 fails, because the two tracks of type 1 are a Sample and an Analog.
    const struct
    {
        int drum;
        int generator;
        bool found;
    } cases[] = {
        { 1, 0, true },   { 1, 2, false }, { 15, 2, true }, { 15, 3, true }, { 16, 3, true },
        { 2, 0, false },  { 0, 2, true },  { 0, 4, false }, { 13, 1, true }, { 17, -1, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (browser.hasInstrumentsOfType (c.drum, c.generator), c.found) << c.drum << "/" << c.generator;
}

TEST_F (ProductFilters, AMirroredPrivateCopyStaysValidWhenTheProjectChanges)
{
    QMXPresetFilterManager projects;
    QMXPresetFilterManager kits;
    projects.setup (nullptr, library, 0, nullptr);
    kits.setup (nullptr, library, 1, nullptr);
    RecordingFilterListener listener;
    projects.addListener (&listener);

    auto* alpha = library->findPreset ("a");
    // Kind 0 makes a private copy with the same id, so renaming what it returns leaves the
    // library's Alpha as it was.
    projects.setCurrentPreset (alpha);
    auto* copy = projects.getCurrentPreset();
    ASSERT_NE (copy, nullptr);
    EXPECT_NE (copy, alpha) << "the library's preset is never the working one";
    EXPECT_EQ (copy->getId(), "a");
    copy->setName ("Edited");
    EXPECT_EQ (alpha->getName(), "Alpha");

    // kits takes over the copy that projects made. Once projects has moved on to b, the edited
    // project must still be readable, and the test reads it through kits and no longer through the
    // old pointer.
    kits.setCurrentPresetQuietly (copy);
    projects.setCurrentPreset (library->findPreset ("b"));
    EXPECT_EQ (projects.getCurrentPreset()->getId(), "b");
    EXPECT_EQ (kits.getCurrentPreset()->getName(), "Edited");

    kits.setCurrentPreset (alpha);
    EXPECT_EQ (kits.getCurrentPreset(), alpha) << "other kinds point at the library's preset";
    deliverMessages();
    // The listener sits on projects alone, so the two events match its two setCurrentPreset calls;
    // those made on kits are not seen.
    EXPECT_EQ (std::count (listener.events.begin(), listener.events.end(), std::pair<int, int> { 4, 0 }), 2);
    projects.removeListener (&listener);
}

TEST_F (ProductFilters, TheLockIsReentrantAndTheTryLockFailsWhileAnyoneHoldsIt)
{
    QMXPresetFilterManager projects;
    projects.setup (nullptr, library, 0, nullptr);
    // If the second thread gets the lock, it also gives it back itself. The join comes before
    // taken is read, so a plain bool is enough.
    const auto tryFromOtherThread = [&projects]
    {
        bool taken = false;
        std::thread other ([&] { taken = projects.tryLock(); if (taken) projects.unlock(); });
        other.join();
        return taken;
    };

    EXPECT_TRUE (tryFromOtherThread());
    // Passing true takes a hold and false gives one back. Two holds need two releases, so after
    // the first release another thread is still refused.
    projects.lock (true);
    projects.lock (true);
    EXPECT_FALSE (tryFromOtherThread());
    const bool again = projects.tryLock();
    EXPECT_FALSE (again) << "a holder asking again gets no second hold";
    if (again)
        projects.unlock();
    projects.lock (false);
    EXPECT_FALSE (tryFromOtherThread());

    std::atomic<bool> entered { false };
    std::thread waiter ([&] { projects.lock (true); entered = true; projects.lock (false); });
    // Gives the waiter time to reach the lock. It cannot pass while the second hold stands, so a
    // slow start does not make the test fail.
    juce::Thread::sleep (50);
    // This must not be an ASSERT: returning before join would destroy a joinable thread object,
    // which ends the program.
    EXPECT_FALSE (entered.load());
    projects.lock (false);
    waiter.join();
    EXPECT_TRUE (entered.load());
    EXPECT_TRUE (tryFromOtherThread());
}
