/*
 * Checks a parameter store addressed by integer id: defaults, which ids keep a write, bulk reads,
 * mirrored ids, ids backed by a project's attributes, display names, the preferences file and use
 * from several threads. Tests build a handler on a preferences file in a temporary folder; those
 * that need a project attach one through a filter manager. Attribute reads and names depend on who
 * holds that manager's lock, so helper threads hold it while the test thread reads, writes and
 * then looks at what reached the project after the release. A last, separate test checks the byte
 * offsets and pointer table of a program chunk.
 */
#include "data/preset/QMXPreset.h"
#include "library/QMXPresetFilterManager.h"
#include "plugin/QMXParameterHandler.h"

#include <gtest/gtest.h>

#include <set>

#include <atomic>
#include <functional>
#include <map>
#include <thread>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
/** The defaults as the product defines them, written out range by range. */
std::map<int, float> expectedDefaults (int instance)
{
    // Holds the non-zero defaults alone; the caller takes an id without an entry as 0, so a new
    // parameter that starts at 0 needs no line here.
    std::map<int, float> d;
    // Both ends are included, so range (39, 54, x) fills 16 ids, and a single id is written with
    // first equal to last.
    auto range = [&d] (int first, int last, float value)
    {
        for (int id = first; id <= last; ++id)
            d[id] = value;
    };
    // Project values.
    range (0, 0, 0.88f);
    // About 0.3793: the default is kept as a position within a span of 290, not as the 110 itself.
    range (1, 1, 110.0f / 290.0f);
    range (6, 6, 1.0f);
    range (39, 54, 0.78947f);
    range (57, 72, 0.5f);
    range (110, 110, 1.0f);
    range (143, 158, 0.5f);
    range (175, 190, 1.0f);
    range (191, 206, 1.0f);
    range (768, 783, 143.0f);
    range (784, 799, 159.0f);
    range (800, 815, 175.0f);
    range (816, 831, 6.0f);
    range (1298, 1489, 1.0f);
    d[1494] = d[1498] = d[1499] = 1.0f;
    range (1506, 1601, 0.5f);
    d[1634] = d[1635] = 1.0f;
    range (1751, 2374, 1.0f);
    // Preferences.
    d[2410] = 1.0f;
    d[2411] = 2.0f;
    d[2413] = 1.0f;
    // Counts up from 1 at id 2419 to 15 at id 2433; id 2418 just before has no entry and so reads
    // 0, which makes the run 0 to 15.
    for (int id = 2419; id <= 2433; ++id)
        d[id] = static_cast<float> (id - 2418);
    d[2435] = 0.5f;
    d[2440] = d[2441] = d[2442] = d[2443] = 1.0f;
    d[2447] = 2.0f;
    d[2450] = 0.5f;
    d[2456] = d[2458] = d[2459] = 1.0f;
    // Not stored, reading -1; project attributes without a project.
    range (2503, 2537, -1.0f);
    // Transient values.
    d[2557] = d[2558] = -1.0f;
    d[2572] = 2.0f;
    d[2574] = d[3223] = d[3246] = d[3254] = 1.0f;
    // The one default that depends on the handler: it echoes the instance number given to the
    // constructor.
    d[3255] = static_cast<float> (instance);
    return d;
}

// Gives each test a folder of its own. A handler made inside a test body is destroyed before the
// fixture, so whatever it writes to the preferences file on its way out still finds the folder.
struct ParameterSpaceTest : ::testing::Test
{
    // createTempFile only picks an unused name, so the constructor has to make the directory.
    // `prefs` is derived from this member and must stay declared after it.
    juce::File folder = juce::File::createTempFile ("qmx-params");
    juce::File prefs = folder.getChildFile ("plugin.prefs");
    ParameterSpaceTest() { folder.createDirectory(); }
    ~ParameterSpaceTest() override { folder.deleteRecursively(); }
};

/** Another thread holds the manager's lock from construction until
    release(), running `beforeRelease` there just before it lets go. */
struct LockHeldElsewhere
{
    // The function is copied into the thread's lambda, so a temporary passed by the caller may go
    // at once; what it captures by reference must live until release() has returned.
    LockHeldElsewhere (QMXPresetFilterManager& manager, std::function<void()> beforeRelease = {})
        : thread ([this, &manager, beforeRelease] {
              manager.lock (true);
              holding.store (true);
              while (! releasing.load())
                  std::this_thread::yield();
              if (beforeRelease)
                  beforeRelease();
              manager.unlock();
          })
    {
        // The constructor returns only once the lock is really held, so the next line of a test
        // cannot run ahead of the helper thread and find the lock free.
        while (! holding.load())
            std::this_thread::yield();
    }
    ~LockHeldElsewhere() { release(); }
    void release()
    {
        // May be called twice, by the test and again by the destructor: after the first join the
        // thread is no longer joinable. When it returns, the unlock has finished, so its effects
        // can be checked at once.
        releasing.store (true);
        if (thread.joinable())
            thread.join();
    }

    // Both flags must stay declared before the thread. Members are initialised in this order, and
    // the thread starts using the flags as soon as it is constructed.
    std::atomic<bool> holding { false }, releasing { false };
    std::thread thread;
};

/** A current project whose track instruments the test sets. */
struct WithProject
{
    // Declared before the manager, which is given its address, so that the manager is destroyed
    // first.
    QMXPreset project { nullptr, juce::File(), "QMXProject" };
    QMXPresetFilterManager manager;
    explicit WithProject (QMXParameterHandler& handler)
    {
        // There is no working copy and no library behind this manager; attributes and names need
        // just the project.
        manager.setup (nullptr, nullptr, 1, &project);
        handler.setPresetFilterManager (&manager);
    }
};
} // namespace

TEST_F (ParameterSpaceTest, EveryIdStartsAtItsDefaultAndIdsOutsideTheSpaceReadZero)
{
    // Instance 7 rather than 1, so that the echoed number at id 3255 cannot be confused with a
    // plain default of 1.
    QMXParameterHandler handler (7, prefs);
    const auto expected = expectedDefaults (7);
    // Runs two ids past either end: -2 and -1 below, the count itself and the count plus 1 above.
    // These have no entry and must read 0.
    for (int id = -2; id <= kEngineParameterCount + 1; ++id)
    {
        const auto it = expected.find (id);
        EXPECT_FLOAT_EQ (handler.getValue (id), it != expected.end() ? it->second : 0.0f) << "id " << id;
    }
}

TEST_F (ParameterSpaceTest, NotStoredIdsIgnoreWritesAndStoredOnesKeepThem)
{
    QMXParameterHandler handler (1, prefs);
    // These sit at the borders of the stored ranges: 2407 lies between the stored 2406 and 2408,
    // 2461 follows the stored 2460, and 3267 follows the stored 3266.
    for (int id : { -1, 2407, 2461, 2480, 2502, 2535, 2537, 3267, 100000 })
    {
        // Read first instead of assumed to be 0, because without a project 2535 and 2537 read -1.
        const float before = handler.getValue (id);
        handler.setValue (id, 0.625f);
        EXPECT_EQ (handler.getValue (id), before) << id;
    }
    for (int id : { 0, 2406, 2408, 2460, 2538 + 100, 3266 })
    {
        handler.setValue (id, 0.625f);
        EXPECT_EQ (handler.getValue (id), 0.625f) << id;
    }
    // The reset returns id 12 to 0 and id 0 from 0.625 to its default 0.88, while 2408 is a
    // preference and keeps the 0.625 written above.
    handler.setValue (12, 0.3f);
    handler.resetProjectValues();
    EXPECT_EQ (handler.getValue (12), 0.0f);
    EXPECT_EQ (handler.getValue (0), 0.88f);
    EXPECT_EQ (handler.getValue (2408), 0.625f);
}

TEST_F (ParameterSpaceTest, ARunOfValuesReadsAsEachIdAlone)
{
    // Runs inside the project values, across their end, through the
    // preferences, the attributes and the not-stored ids, and past the space.
    QMXParameterHandler handler (3, prefs);
    WithProject current (handler);
    // Seeds every seventh id. Consecutive seeded ids differ by 7 modulo 97, so they hold different
    // values and a run that is shifted by a block shows up.
    for (int id = 0; id < kEngineParameterCount; id += 7)
        handler.setValue (id, static_cast<float> (id % 97) / 97.0f);
    // The run from 2460 covers 2460 to 2539 and so crosses four kinds of id in one call. The run
    // from -3 ends at id 1, the one from 3260 ends beyond the space, and the last is empty.
    constexpr struct { int first, count; } kRuns[] = {
        { 0, 16 }, { 1735, 16 }, { 2391, 16 }, { 2396, 14 }, { 2400, 16 }, { 2460, 80 }, { 2530, 10 }, { 3260, 10 }, { -3, 5 }, { 5, 0 }
    };
    for (const auto& run : kRuns)
    {
        // One element more than the run, preset to 7, shows a write past the end. For the empty
        // run it is the sole element and must survive.
        std::vector<float> values (static_cast<size_t> (run.count) + 1, 7.0f);
        handler.getValues (run.first, run.count, values.data());
        for (int i = 0; i < run.count; ++i)
            EXPECT_EQ (values[static_cast<size_t> (i)], handler.getValue (run.first + i)) << "id " << run.first + i;
        EXPECT_EQ (values.back(), 7.0f) << "nothing past the run is written";
    }
}

TEST_F (ParameterSpaceTest, SelectedDrumMirrorsFollowTheDrumAndWriteBack)
{
    QMXParameterHandler handler (1, prefs);
    handler.setValue (44, 0.11f);   // track 5, drum 0 selected
    // The mirror reads 0 although id 39 starts at 0.78947: it takes a value when the selected
    // drum's own id is written, and the write to 44 belonged to another drum.
    EXPECT_FLOAT_EQ (handler.getValue (2539), 0.0f);
    handler.setValue (39, 0.22f);
    EXPECT_FLOAT_EQ (handler.getValue (2539), 0.22f);

    // The six ids of drum 5 are each a block's first id plus 5: 39, 57, 191, 207, 73 and 89. Their
    // order matches mirrors 2539 to 2544.
    const int own[6] = { 44, 62, 196, 212, 78, 94 };
    for (int i = 0; i < 6; ++i)
        handler.setValue (own[i], 0.1f * static_cast<float> (i + 1));
    // The selection is written as drum number / 15. The six values were set before this line, so
    // selecting the drum must itself refresh the mirrors.
    handler.setValue (2538, 5.0f / 15.0f);
    const int mirrors[6] = { 2539, 2540, 2541, 2542, 2543, 2544 };
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ (handler.getValue (mirrors[i]), 0.1f * static_cast<float> (i + 1)) << mirrors[i];

    handler.setValue (2538, 2.0f / 15.0f);
    // With drum 2 selected, a write to a mirror lands in that drum's own id: 2540 goes to 57 + 2 =
    // 59, and 2544 below to 89 + 2 = 91.
    handler.setValue (2540, 0.3f);
    EXPECT_FLOAT_EQ (handler.getValue (59), 0.3f);
    handler.setValue (2544, 0.9f);
    EXPECT_FLOAT_EQ (handler.getValue (91), 0.9f);
}

TEST_F (ParameterSpaceTest, ProjectAttributesLiveInTheCurrentProject)
{
    QMXParameterHandler handler (1, prefs);
    // Without a project there is nowhere to put the value: the write is dropped and the id goes on
    // reading -1.
    handler.setValue (2503, 4.0f);
    EXPECT_EQ (handler.getValue (2503), -1.0f);
    EXPECT_EQ (handler.getValue (2519), -1.0f);

    WithProject current (handler);
    struct Case
    {
        const char* generator;
        float reads;
    };
    // Generator ids start at 2519, so track 2 is 2521. The stored text is turned into a number,
    // and a text outside the known ones reads 1, as "Analog" does.
    for (const auto& c : { Case { "", 0.0f }, Case { "Analog", 1.0f }, Case { "Physical Model", 2.0f },
                           Case { "Sample", 3.0f }, Case { "Something else", 1.0f } })
    {
        current.project.setInstrumentAttribute (2, "Generator", c.generator, false);
        EXPECT_EQ (handler.getValue (2521), c.reads) << c.generator;
    }
    current.project.setInstrumentAttribute (4, "Drum", "11", false);
    EXPECT_EQ (handler.getValue (2507), 11.0f);
    // The fraction is cut off, not rounded: 7.9 is stored as "7". Drum ids start at 2503, so 2508
    // is track 5.
    handler.setValue (2508, 7.9f);
    EXPECT_EQ (current.project.getInstrumentAttribute (5, "Drum"), "7");
    handler.setValue (2534, 2.0f);
    EXPECT_EQ (current.project.getInstrumentAttribute (15, "Generator"), "Physical Model");
    // Detaches the manager before `current` is destroyed: locals go in reverse order, so it would
    // go before the handler that was given its address.
    handler.setPresetFilterManager (nullptr);
}

TEST_F (ParameterSpaceTest, WhileAnotherThreadHoldsTheProjectItsAttributesReadAsLastKnownAndAWriteGoesInAtTheRelease)
{
    QMXParameterHandler handler (1, prefs);
    WithProject current (handler);
    current.project.setInstrumentAttribute (4, "Drum", "11", false);
    current.project.setInstrumentAttribute (6, "Generator", "Sample", false);
    // These reads also fix what the handler last knew of both attributes, which is what it must
    // answer while the lock is held elsewhere.
    ASSERT_EQ (handler.getValue (2507), 11.0f);
    ASSERT_EQ (handler.getValue (2525), 3.0f);

    // A loader thread holds the manager's lock while it works on the project;
    // what it leaves there comes before the write made meanwhile.
    LockHeldElsewhere loader (current.manager,
                              [&] { current.project.setInstrumentAttribute (6, "Generator", "Analog", false); });
    EXPECT_EQ (handler.getValue (2507), 11.0f) << "read without waiting, as last known";
    handler.setValue (2507, 3.0f);
    handler.setValue (2525, 2.0f);
    // Asks the project directly, past the handler, to show that the pending write has not reached
    // it yet.
    EXPECT_EQ (current.project.getInstrumentAttribute (4, "Drum"), "11") << "the holder's project is left alone";
    EXPECT_EQ (handler.getValue (2507), 3.0f) << "the write reads back at once";
    // At the release the holder first sets "Analog", then the unlock brings in the waiting write
    // of 2, so track 6 ends as "Physical Model".
    loader.release();

    EXPECT_EQ (current.project.getInstrumentAttribute (4, "Drum"), "3") << "the write is not dropped";
    EXPECT_EQ (current.project.getInstrumentAttribute (6, "Generator"), "Physical Model");
    EXPECT_EQ (handler.getValue (2525), 2.0f);

    // The thread that holds the lock (a load's own reads) reads on.
    current.manager.lock (true);
    EXPECT_EQ (handler.getValue (2507), 3.0f);
    current.manager.unlock();
    handler.setPresetFilterManager (nullptr);
}

TEST_F (ParameterSpaceTest, TheAudioThreadReadsAndWritesProjectAttributesWithoutTheLockAndItsWritesReachTheProject)
{
    QMXParameterHandler handler (1, prefs);
    WithProject current (handler);
    current.project.setInstrumentAttribute (2, "Generator", "Physical Model", false);
    current.project.setInstrumentAttribute (9, "Drum", "5", false);
    // Copies the project's attributes into the handler beforehand; the audio thread reads that
    // copy, as it may not take the lock to fetch them.
    ASSERT_TRUE (handler.syncProjectAttributes());

    std::atomic<std::thread::id> audioThread {};
    handler.setAudioThreadCheck ([&audioThread] { return std::this_thread::get_id() == audioThread.load(); });
    // The lock is held elsewhere all along: the audio thread never waits on it, nor takes it.
    current.manager.lock (true);
    // Plain floats are enough here: they are written on the audio thread and read after join(),
    // which orders the two.
    float kind = 0.0f, drum = 0.0f;
    std::thread audio ([&] {
        audioThread.store (std::this_thread::get_id());
        // If one of these reads waited for the lock, the join below would hang, since this very
        // test thread holds it.
        for (int block = 0; block < 200; ++block)
        {
            kind = handler.getValue (2521);
            drum = handler.getValue (2512);
        }
        handler.setValue (2512, 8.0f);
        handler.setValue (2521, 7.0f);   // no kind: not a write
        drum = handler.getValue (2512);
    });
    audio.join();
    EXPECT_EQ (kind, 2.0f);
    EXPECT_EQ (drum, 8.0f);
    EXPECT_EQ (current.project.getInstrumentAttribute (9, "Drum"), "5") << "nothing written on the audio thread";
    current.manager.unlock();

    EXPECT_EQ (current.project.getInstrumentAttribute (9, "Drum"), "8") << "the audio thread's write at the release";
    EXPECT_EQ (current.project.getInstrumentAttribute (2, "Generator"), "Physical Model");

    // Without a release in between, the next sync on another thread brings it in.
    std::thread audioAgain ([&] {
        // This is a new thread, so the id that the check compares against has to be stored again
        // before the first write.
        audioThread.store (std::this_thread::get_id());
        handler.setValue (2512, 1.0f);
    });
    audioAgain.join();
    EXPECT_EQ (current.project.getInstrumentAttribute (9, "Drum"), "8");
    ASSERT_TRUE (handler.syncProjectAttributes());
    EXPECT_EQ (current.project.getInstrumentAttribute (9, "Drum"), "1");
    handler.setPresetFilterManager (nullptr);
}

TEST_F (ParameterSpaceTest, NamesWithoutAndWithAProject)
{
    QMXParameterHandler handler (1, prefs);
    struct Case
    {
        int id;
        const char* name;
    };
    // Without a project, tracks are named by number. The trailing blank of 768 and the line break
    // in 2547 belong to the expected names.
    const Case noProject[] = {
        { 39, "Instrument 1 Volume" }, { 143, "Drum 1 Param 1" }, { 2539, "Drum 1 Volume" }, { 55, "Return 1 Volume" },
        { 0, "Main Volume" }, { 3, "LPF Cut" }, { 6, "LPF Bypass" }, { 2547, "Pad 1\nPress (Mute/Solo/Select)" },
        { 2481, "Bank C" }, { 2498, "Pattern 16" }, { 120, "Unused 120" }, { 900, "" }, { 1010, "" },
        { 2410, "Follow Mode" }, { 3261, "Roller Effect" }, { 319, "Drum 1 Param 6" }, { 73, "Instrument 1 Send 1: -" },
        { 768, "Instrument 1 Param 1 " },
    };
    for (const auto& c : noProject)
        EXPECT_EQ (handler.getParameterNameString (c.id), juce::String (c.name)) << c.id;

    WithProject current (handler);
    // Drum "3" gives track 2 the prefix "3 CH" and drum "1" gives track 0 "1 BD". Track 1 is left
    // unset and keeps the plain "Instrument 2".
    current.project.setInstrumentAttribute (2, "Drum", "3", false);
    current.project.setInstrumentAttribute (0, "Drum", "1", false);
    current.project.setInstrumentAttribute (0, "AssignParameter_1", "Decay", false);
    handler.setValue (834, 7.0f);          // return 1 holds type 29: no short name
    // An insert's type is written less 22, so type 10 is stored as -12.
    handler.setValue (836, 10.0f - 22.0f); // insert 1 of track 0: Reverb2
    handler.setValue (5, 3.0f / 7.0f);     // OB-LPF
    // Ids 335 to 346 are the twelve parameters of track 0's first insert. Id 343 is its ninth, for
    // which the numbered fallback name is expected; 159 takes the assigned "Decay", while 143 has
    // no assignment and stays "Param 1".
    const Case withProject[] = {
        { 75, "3 CH Send 1: -" }, { 345, "1 BD Reverb 1 Bypass" }, { 346, "1 BD Reverb 1 Dry Wet" },
        { 343, "1 BD Fx 1 Parameter 9" }, { 159, "1 BD Decay" }, { 143, "1 BD Param 1" }, { 40, "Instrument 2 Volume" },
        { 3, "OB-LPF Cut" }, { 2465, "3 CH Trig" }, { 41, "3 CH Volume" },
    };
    for (const auto& c : withProject)
        EXPECT_EQ (handler.getParameterNameString (c.id), juce::String (c.name)) << c.id;

    // While another thread holds the project (a load, a state set, a
    // timer's look), a host or a view gets at once the names the project had
    // as its last holder let go; what the holder changes is named from its
    // release on.
    {
        LockHeldElsewhere loader (current.manager, [&] {
            current.project.setInstrumentAttribute (0, "Drum", "3", false);
            current.project.setInstrumentAttribute (0, "AssignParameter_0", "Tone", false);
        });
        char buffer[QMXParameterHandler::kNameBufferBytes];
        // Starts at -1 so that a call that leaves the length alone is noticed. The expected 11
        // counts the characters of "1 BD Volume" without the terminator.
        int length = -1;
        handler.writeName (39, buffer, length);
        EXPECT_EQ (juce::String (buffer), "1 BD Volume");
        EXPECT_EQ (length, 11);
        EXPECT_EQ (handler.getParameterNameString (159), juce::String ("1 BD Decay"));
        EXPECT_EQ (handler.getParameterNameString (3), juce::String ("OB-LPF Cut"));
    }
    {
        // A second holder changes nothing, but its lock makes the handler answer from the names
        // kept at the first holder's release, which now carry "CH" and "Tone".
        LockHeldElsewhere again (current.manager);
        EXPECT_EQ (handler.getParameterNameString (39), juce::String ("1 CH Volume"));
        EXPECT_EQ (handler.getParameterNameString (143), juce::String ("1 CH Tone"));
    }
    // The thread that holds it (a state save writing the names) reads them whole.
    current.project.setInstrumentAttribute (0, "Drum", "1", false);
    // The drum was changed just before without a release, so the kept names still say "CH"; the
    // holder must get "BD" from the project itself.
    current.manager.lock (true);
    EXPECT_EQ (handler.getParameterNameString (39), juce::String ("1 BD Volume"));
    current.manager.unlock();
    EXPECT_EQ (handler.getParameterNameString (39), juce::String ("1 BD Volume"));
    handler.setPresetFilterManager (nullptr);
}

// The effect parameters of the two inserts of every track, the returns and
// the master slots: distinct names, each saying its track (or return,
// master) and slot, none with a leading blank - with and without a
// project, whatever types the slots hold.
TEST_F (ParameterSpaceTest, EffectParameterNamesAreDistinctAndSayTheirTrackAndSlot)
{
    QMXParameterHandler handler (1, prefs);
    auto check = [&handler] (const char* when) {
        std::set<juce::String> seen;
        // 335 to 718 are 2 inserts of 16 tracks with 12 parameters each, 384 ids; 719 to 766 are
        // checked for distinct names and the leading blank alone.
        for (int id = 335; id <= 766; ++id)
        {
            const juce::String name = handler.getParameterNameString (id);
            EXPECT_FALSE (name.startsWithChar (' ')) << when << " " << id << " '" << name << "'";
            EXPECT_TRUE (seen.insert (name).second) << when << " " << id << " repeats '" << name << "'";
            if (id <= 718)
            {
                // Id 526 gives 191 / 12 + 1 = track 16 in slot 1, and id 527 wraps round to track
                // 1 in slot 2.
                const int track = (id - 335) % 192 / 12 + 1;
                const int slot = id <= 526 ? 1 : 2;
                // Blanks on both sides keep the slot number from matching inside a longer number
                // such as a 12.
                EXPECT_TRUE (name.contains (" " + juce::String (slot) + " ")) << id << " " << name;
                EXPECT_TRUE (name.startsWith (juce::String (track) + " ") || name.startsWith ("Drum " + juce::String (track) + " "))
                    << id << " " << name;
            }
        }
    };
    check ("without a project");
    WithProject current (handler);
    current.project.setInstrumentAttribute (2, "Drum", "3", false);
    check ("with empty slots");
    for (int t = 0; t < 16; ++t)
    {
        handler.setValue (836 + t, 10.0f - 22.0f);   // Reverb2 in insert 1
        handler.setValue (852 + t, 32.0f - 22.0f);   // Distortion in insert 2
    }
    check ("with effects held");
    handler.setPresetFilterManager (nullptr);
}

TEST_F (ParameterSpaceTest, PreferencesLoadMissingKeysAsDefaultsAndSaveAllKeys)
{
    // A key is the id less 2408, so "2" is id 2410, set here to 0 against its default of 1. The
    // other keys are missing.
    prefs.replaceWithText ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"2\" val=\"0\"/></PROPERTIES>");
    {
        QMXParameterHandler handler (1, prefs);
        EXPECT_EQ (handler.getValue (2410), 0.0f);
        EXPECT_EQ (handler.getValue (2411), 2.0f);
        EXPECT_EQ (handler.getValue (2440), 1.0f);
    }
    const auto xml = juce::parseXML (prefs);
    ASSERT_NE (xml, nullptr);
    // The handler was given no new value, yet once it is gone the file holds keys 0 to 52, that is
    // ids 2408 to 2460.
    EXPECT_EQ (xml->getNumChildElements(), 53);
    std::map<juce::String, juce::String> values;
    for (auto* v : xml->getChildIterator())
        values[v->getStringAttribute ("name")] = v->getStringAttribute ("val");
    EXPECT_EQ (values["2"].getFloatValue(), 0.0f);
    EXPECT_EQ (values["3"].getFloatValue(), 2.0f);
    EXPECT_EQ (values["52"].getFloatValue(), 0.0f);
}

TEST_F (ParameterSpaceTest, DamagedPreferencesGiveDefaultsAndStayUntilARealChange)
{
    for (const char* damaged : { "<PROPERTIES><VALUE name=\"2\" val=\"0\"", "not xml at all", "" })
    {
        SCOPED_TRACE (damaged);
        prefs.replaceWithText (damaged);
        {
            QMXParameterHandler handler (1, prefs);
            // The cut file does contain a 0 for this id; reading the default 1 shows that nothing
            // is taken from a file that does not parse.
            EXPECT_EQ (handler.getValue (2410), 1.0f);
        }
        EXPECT_EQ (prefs.loadFileAsString(), juce::String (damaged));
        {
            QMXParameterHandler handler (1, prefs);
            // 2408 starts at 0, so this is a real change, and it allows the damaged file to be
            // replaced.
            handler.setValue (2408, 1.0f);
        }
        QMXParameterHandler reread (1, prefs);
        EXPECT_EQ (reread.getValue (2408), 1.0f);
        EXPECT_EQ (reread.getValue (2410), 1.0f);
    }
}

TEST_F (ParameterSpaceTest, TwoInstancesSavingInTurnKeepBothChanges)
{
    {
        auto a = std::make_unique<QMXParameterHandler> (1, prefs);
        auto b = std::make_unique<QMXParameterHandler> (2, prefs);
        a->setValue (2408, 1.0f);
        b->setValue (2445, 1.0f);
        // The first instance saves its 2408. The second loaded the file before that and still has
        // 0 there, so its own save must bring in the change to 2445 without putting the old 2408
        // back.
        a.reset();
        b.reset();
    }
    QMXParameterHandler reread (3, prefs);
    EXPECT_EQ (reread.getValue (2408), 1.0f);
    EXPECT_EQ (reread.getValue (2445), 1.0f);
}

TEST_F (ParameterSpaceTest, HostAutomationWhileTheAudioThreadReads)
{
    QMXParameterHandler handler (1, prefs);
    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        // Volatile keeps the compiler from dropping reads whose results nobody uses.
        volatile float sink = 0.0f;
        while (! stop.load())
            for (int id = 0; id < kEngineParameterCount; id += 7)
                sink = sink + handler.getValue (id);
    });
    for (int round = 0; round < 200; ++round)
        for (int id = 0; id < kHostParameterCount; ++id)
            handler.setValue (id, static_cast<float> ((id + round) % 100) / 100.0f);
    handler.setValue (2538, 0.4f);
    stop = true;
    audio.join();
    // The last round is 199, so id 766 ends at (766 + 199) % 100 = 65, that is 0.65.
    EXPECT_FLOAT_EQ (handler.getValue (766), static_cast<float> ((766 + 199) % 100) / 100.0f);
}

TEST (ProgramChunkLayout, AreasFollowThePointerTableInSlotOrder)
{
    struct Area
    {
        int firstSlot, lastSlot, bytes;
    };
    // Each row gives a run of slots of equal size. The areas lie without gaps: slot 0 at 616, slot
    // 1 at 616 + 80 = 696, slot 2 at 696 + 104 = 800.
    const Area areas[] = {
        { 0, 0, 80 },   { 1, 9, 104 },  { 10, 13, 80 }, { 14, 19, 72 }, { 20, 21, 48 }, { 22, 23, 64 },
        { 24, 27, 40 }, { 28, 31, 32 }, { 32, 37, 40 }, { 38, 39, 32 }, { 40, 40, 40 }, { 41, 41, 56 },
        { 42, 43, 32 }, { 44, 44, 120 }, { 45, 45, 24 }, { 46, 46, 56 }, { 47, 47, 24 }, { 48, 49, 144 },
        { 50, 50, 664 }, { 51, 53, 16 },
    };
    // The areas begin behind a table of 77 pointers of 8 bytes each, 616 bytes. The sizes of slots
    // 0 to 53 add up to 3968, which puts slot 54 at 4584; slot 55 has no area and gives -1.
    int expected = 616;
    for (const auto& a : areas)
        for (int slot = a.firstSlot; slot <= a.lastSlot; ++slot)
        {
            EXPECT_EQ (programChunkOffset (slot), expected) << slot;
            expected += a.bytes;
        }
    EXPECT_EQ (programChunkOffset (54), 4584);
    EXPECT_EQ (programChunkOffset (55), -1);

    alignas (16) unsigned char block[8192] {};
    auto** table = reinterpret_cast<void**> (block);
    // Marks the slots without an area with an address that is no area's start, so that any write
    // to them by the initialisation is seen.
    for (int slot = 55; slot < 77; ++slot)
        table[slot] = block + 1;
    initProgramChunkPointers (block);
    EXPECT_EQ (table[0], block + 616);
    EXPECT_EQ (table[54], block + 4584);
    for (int slot = 55; slot < 77; ++slot)
        EXPECT_EQ (table[slot], block + 1) << slot;
}
