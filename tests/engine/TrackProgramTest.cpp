/*
 * Tests one track's program on a kernel, without the voices. A program is loaded in a fixed order:
 * cables first, then the list of program modules, then a rebuild that takes instances and small
 * buffers from the kernel's shared pools and binds the cables' sources into the track's input
 * area. The release, or a rebuild that fails, has to hand everything back, which is checked by
 * comparing the free counts before and after. The note tests need no rebuild: they play keys into
 * a bare program and read the note list it keeps for each polyphony mode.
 */
#include "TrackTestSupport.h"

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/ModulePool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
constexpr int kKeyTrigg = QMXProgram::kKeyTriggSlot;
constexpr int kProgInputs = QMXProgram::kProgInputsSlot;

// A kernel whose program 2 has two cables loaded and two modules listed but is not yet rebuilt, so
// each test chooses when the rebuild happens and what stands in its way.
struct Rebuilt
{
    // Declared before the program reference, which is initialized from it: members are built in
    // order of declaration.
    std::unique_ptr<TrackKernel> kernel = std::make_unique<TrackKernel>();
    QMXProgram& program = *kernel->program (2);
    // The baseline for expectAllReturned. A test that takes pool entries itself has to read it
    // again afterwards, or its own entries count as lost.
    ResourceRow freeBefore;

    Rebuilt()
    {
        // Read before anything is loaded, so whatever the load or the rebuild keeps shows up as a
        // difference.
        freeBefore = rowNow();
        // KeyTrigg's gate into envelope 14, ProgInputs' mod wheel into oscillator 1.
        const auto words = connectionWords ({ cable (kKeyTrigg, 0, 14, 0), cable (kProgInputs, 2, 1, 1) });
        // The two flags mark the first and the last piece of a load. Both are set here because all
        // the words go in one piece, which binds the cables at once.
        EXPECT_EQ (program.loadConnectionWords (words.data(), static_cast<int> (words.size()), true, true), 0);
        program.addProgramModule (kKeyTrigg);
        program.addProgramModule (kProgInputs);
    }

    // What is free now, not what is in use: a rebuild makes these numbers fall and a release
    // brings them back up.
    ResourceRow rowNow()
    {
        ResourceRow r;
        r.blockBuffers = static_cast<int16_t> (kernel->signalBuffers().freeBlockCount());
        r.smallBuffers = static_cast<int16_t> (kernel->signalBuffers().freeSmallCount());
        for (int p = 0; p < ModulePoolSet::kPoolCount; ++p)
            r.pools[p] = kernel->modulePools().freeCount (p);
        return r;
    }

    // Compares each pool by itself, so an instance given back to the wrong pool fails even though
    // the total would match.
    void expectAllReturned()
    {
        const ResourceRow now = rowNow();
        EXPECT_EQ (now.blockBuffers, freeBefore.blockBuffers);
        EXPECT_EQ (now.smallBuffers, freeBefore.smallBuffers);
        for (int p = 0; p < ModulePoolSet::kPoolCount; ++p)
            EXPECT_EQ (now.pools[p], freeBefore.pools[p]) << "pool " << p;
    }
};

/** A missing entry reads as an empty one, so the check fails instead of crashing. */
NoteEntry& at (NoteEntry* e)
{
    // Static because the caller gets a reference to it. Writes through a missing entry land here
    // and stay for later calls.
    static NoteEntry none;
    return e != nullptr ? *e : none;
}

// Plays the part of the voices having taken up the changes, so that marks seen afterwards come
// from the next key event. It goes through all the entries, linked or not. It does not touch
// changedCount, so a check of that count reads what the last playNote left.
void clearChanged (QMXProgram& p)
{
    for (int i = 0; i < NoteState::kEntries; ++i)
        at (p.notes().entry (i)).state &= static_cast<uint8_t> (~(NoteEntry::kChangedBit | NoteEntry::kNewBit));
}

// Keys in the order of the list, from head to tail. What that order means depends on the mode:
// rising keys under low key priority, order of playing under last key priority.
std::vector<int> keyList (QMXProgram& p)
{
    std::vector<int> keys;
    for (NoteEntry* e = p.notes().head(); e != nullptr; e = p.notes().nextOf (e))
        keys.push_back (e->key);
    return keys;
}
} // namespace

// Follows one full cycle and checks the pools at both ends. The usage row reports what this
// rebuild took, and the fall in the free count has to agree with it.
TEST (TrackProgram, RebuildTakesFromThePoolsReportsUsageAndReleaseGivesAllBack)
{
    Rebuilt r;
    ASSERT_EQ (r.program.connectionCount(), 2);
    ResourceRow usage;
    ASSERT_EQ (r.program.rebuild (nullptr, r.kernel->inputArea (2), &usage), 0);

    EXPECT_TRUE (r.program.isBound());
    EXPECT_EQ (r.program.flags() & QMXProgram::kUnbuiltFlag, 0u);
    // KeyTrigg from pool 1, ProgInputs from pool 2, a small buffer for each
    // cabled control output.
    EXPECT_EQ (usage.pools[1], 1);
    EXPECT_EQ (usage.pools[2], 1);
    EXPECT_EQ (usage.smallBuffers, 2);
    EXPECT_EQ (usage.blockBuffers, 0);
    const ResourceRow now = r.rowNow();
    EXPECT_EQ (now.pools[1], r.freeBefore.pools[1] - 1);

    // The program's sources are bound in cable order; the voice-level side is not.
    ModuleInstance* trigger = r.program.moduleInstance (kKeyTrigg);
    ASSERT_NE (trigger, nullptr);
    // The input area has one pointer for each cable, at the cable's own index in the graph. Cables
    // with the same index in both tables belong together.
    SignalBuffer** area = r.kernel->inputArea (2);
    const Connection* cables = r.program.graph().getConnections();
    for (int i = 0; i < 2; ++i)
    {
        const int src = connectionSourceSlot (cables[i]);
        ASSERT_NE (area[i], nullptr);
        EXPECT_EQ (area[i], moduleOutput (r.program.moduleInstance (src), connectionSourcePort (cables[i])));
        // One cable reads each output, so one reference is held. The release has to drop it before
        // the buffer can go back.
        EXPECT_EQ (area[i]->refCount(), 1);
    }

    // The gate reaches KeyTrigg's output at once, with no process call between: 1 gives 1.0 and 0
    // gives 0.0.
    r.program.setGate (1);
    EXPECT_EQ (moduleOutput (trigger, 0)->samples()[0], 1.0f);
    r.program.setGate (0);
    EXPECT_EQ (moduleOutput (trigger, 0)->samples()[0], 0.0f);

    r.program.release();
    EXPECT_FALSE (r.program.isBound());
    EXPECT_NE (r.program.flags() & QMXProgram::kUnbuiltFlag, 0u);
    // After the release the lookup must not hand out the old instance, which is back in its pool
    // and may be given to another program.
    EXPECT_EQ (r.program.moduleInstance (kKeyTrigg), nullptr);
    r.expectAllReturned();
}

// The inserts are built from the same module list as the program's own modules and have to go back
// with them.
TEST (TrackProgram, InsertsAreTakenAndReturnedWithTheProgram)
{
    Rebuilt r;
    r.program.addProgramModule (QMXProgram::kFirstInsertSlot);
    r.program.addProgramModule (QMXProgram::kSecondInsertSlot);
    ResourceRow usage;
    ASSERT_EQ (r.program.rebuild (nullptr, r.kernel->inputArea (2), &usage), 0);
    EXPECT_NE (r.program.effectModule (48), nullptr);
    EXPECT_NE (r.program.effectModule (49), nullptr);
    EXPECT_EQ (r.program.effectModule (47), nullptr);
    // KeyTrigg and the two effects share pool 1, which makes 1 + 2 = 3 instances. The check is a
    // lower bound, so an effect may take more.
    EXPECT_GE (usage.pools[1], 3);
    r.program.release();
    r.expectAllReturned();
}

// The lookup from slot to instance has to be made afresh by each rebuild. One left from an earlier
// list would give a slot its neighbour's instance, so the type is checked as well as the pointer.
TEST (TrackProgram, EachSlotFindsItsOwnInstanceWhenTheListIsMadeAgain)
{
    Rebuilt r;
    ASSERT_EQ (r.program.rebuild (nullptr, r.kernel->inputArea (2), nullptr), 0);
    r.program.release();

    // The list again in another order and without KeyTrigg: each slot's
    // entry has moved, and KeyTrigg's old place now holds another slot.
    r.program.clearModuleList();
    r.program.addProgramModule (QMXProgram::kSecondInsertSlot);
    r.program.addProgramModule (kProgInputs);
    ASSERT_EQ (r.program.rebuild (nullptr, r.kernel->inputArea (2), nullptr), 0);
    EXPECT_EQ (r.program.moduleInstance (kKeyTrigg), nullptr);
    EXPECT_EQ (r.program.effectModule (QMXProgram::kFirstInsertSlot), nullptr);
    const struct
    {
        int slot;
        ModuleType type;
    } listed[] = { { kProgInputs, ModuleType::ProgInputs }, { QMXProgram::kSecondInsertSlot, ModuleType::Effect } };
    for (const auto& entry : listed)
    {
        const ModuleInstance* instance = r.program.moduleInstance (entry.slot);
        ASSERT_NE (instance, nullptr) << "slot " << entry.slot;
        EXPECT_EQ (moduleTypeCode (*instance), typeCode (entry.type)) << "slot " << entry.slot;
    }
    // Numbers that were not listed, a negative one among them, have to give null and not read a
    // neighbouring entry.
    for (int slot : { -1, 0, 44, QMXProgram::kProgramSlots, 200 })
        EXPECT_EQ (r.program.moduleInstance (slot), nullptr) << "slot " << slot;
    r.program.release();
    r.expectAllReturned();
}

/** What the voices' walk reads of each position is what the graph says now. */
static void expectWalkPositionsFollowTheGraph (QMXProgram& program, const char* after)
{
    // The walk positions are a copy of facts the graph also holds, so each edit has to refresh
    // them. All positions are compared, also those past the ordered modules, where an entry left
    // from a longer order would show. The input counts and the state are compared as pointers: the
    // position has to refer to the graph's own data.
    const ConnectionManager& graph = program.graph();
    for (int p = 0; p < ConnectionManager::kMaxOrderedModules; ++p)
    {
        const QMXProgram::WalkPosition& at = program.walkPositions()[p];
        const int slot = graph.getSlotAtPosition (p);
        EXPECT_EQ (at.slot, slot) << after << ", position " << p;
        EXPECT_EQ (at.type, moduleTypeOfSlot (slot)) << after << ", position " << p;
        EXPECT_EQ (at.firstCable, graph.getFirstConnectionOfSlot (slot)) << after << ", position " << p;
        EXPECT_EQ (at.inputCounts, graph.getInputConnectionCounts (slot)) << after << ", position " << p;
        EXPECT_EQ (at.state, program.moduleState (slot)) << after << ", position " << p;
    }
}

// The first index whose key is not below that of the given cable, or the number of cables if all
// are below. It serves as the place to insert a new cable and, for one already in, as its index.
// This relies on the table being sorted by key.
static int indexForKey (const ConnectionManager& graph, const Connection& c)
{
    int index = 0;
    while (index < graph.getNumConnections() && connectionKey (graph.getConnections()[index]) < connectionKey (c))
        ++index;
    return index;
}

// Runs through the calls that change the graph (load, rebuild, insert, remove, release and reset)
// and compares the walk positions after each.
TEST (TrackProgram, TheWalkPositionsFollowEveryEditOfTheGraph)
{
    Rebuilt r;
    QMXProgram& program = r.program;
    expectWalkPositionsFollowTheGraph (program, "the load");
    // A piece of other cables that is not the last is only written: the
    // rebuild binds them.
    const auto others = connectionWords ({ cable (0, 0, 14, 0), cable (14, 0, 20, 0) });
    ASSERT_EQ (program.loadConnectionWords (others.data(), static_cast<int> (others.size()), true, false), 0);
    ASSERT_EQ (program.rebuild (nullptr, r.kernel->inputArea (2), nullptr), 0);
    // Without ordered voice modules the comparison would pass on empty positions and prove little.
    EXPECT_GT (program.graph().getCounts().level0Modules, 0);
    expectWalkPositionsFollowTheGraph (program, "the rebuild");

    // Each edit orders other modules than the one before.
    const Connection added[] = { cable (1, 0, 20, 0), cable (15, 0, 20, 1), cable (22, 0, 1, 1) };
    for (const Connection& c : added)
    {
        const int before = program.graph().getCounts().level0Modules;
        uint8_t remap[ConnectionManager::kRemapEntries];
        ASSERT_GE (program.insertCable (indexForKey (program.graph(), c), c, remap), 0);
        // Makes sure the edit really changed the order; otherwise walk positions that were not
        // refreshed could still match.
        EXPECT_NE (program.graph().getCounts().level0Modules, before);
        expectWalkPositionsFollowTheGraph (program, "a cable in");
    }
    uint8_t remap[ConnectionManager::kRemapEntries];
    // The index is looked up again because the later insertions may have moved this cable.
    ASSERT_GE (program.removeCable (indexForKey (program.graph(), added[0]), remap), 0);
    expectWalkPositionsFollowTheGraph (program, "a cable out");

    // The release binds the table again, here as the first piece left it.
    ASSERT_EQ (program.loadConnectionWords (others.data(), static_cast<int> (others.size()), true, false), 0);
    program.release();
    expectWalkPositionsFollowTheGraph (program, "the release");
    program.resetConnections();
    expectWalkPositionsFollowTheGraph (program, "the reset");
    ASSERT_EQ (program.loadConnectionWords (others.data(), static_cast<int> (others.size()), true, true), 0);
    // A load whose last piece has arrived orders the modules by itself, with no rebuild after it.
    EXPECT_GT (program.graph().getCounts().level0Modules, 0);
    expectWalkPositionsFollowTheGraph (program, "a second load");
}

// Three failures at different stages: no pool for the type, an empty pool, and no buffer for a
// cable. In each one something was already taken before the failure and has to go back.
TEST (TrackProgram, AFailedRebuildGivesBackEveryInstance)
{
    {
        // A type without a pool cannot be built.
        Rebuilt r;
        // Listed last, after KeyTrigg and ProgInputs, so their two instances are already held when
        // this slot fails.
        r.program.addProgramModule (QMXProgram::kProgramHeaderSlot);
        EXPECT_EQ (r.program.rebuild (nullptr, r.kernel->inputArea (2), nullptr), QMXProgram::kRebuildNoInstance);
        EXPECT_FALSE (r.program.isBound());
        r.expectAllReturned();
    }
    {
        // An empty pool: ProgInputs is taken, then KeyTrigg's pool has nothing left.
        Rebuilt r;
        std::vector<ModuleInstance*> taken;
        while (ModuleInstance* m = r.kernel->modulePools().allocate (typeCode (ModuleType::KeyTrigg)))
            taken.push_back (m);
        // The test now holds KeyTrigg's whole pool itself, so the baseline is read again without
        // those instances.
        r.freeBefore = r.rowNow();
        // The list is made again in the opposite order. With KeyTrigg first the rebuild would fail
        // before it had taken anything, and there would be nothing to give back.
        r.program.clearModuleList();
        r.program.addProgramModule (kProgInputs);
        r.program.addProgramModule (kKeyTrigg);
        EXPECT_LT (r.program.rebuild (nullptr, r.kernel->inputArea (2), nullptr), 0);
        r.expectAllReturned();
        for (ModuleInstance* m : taken)
            r.kernel->modulePools().free (m);
    }
    {
        // No small buffer for the second cable: the first one's goes back too.
        Rebuilt r;
        std::vector<SignalBuffer*> taken;
        // Leaves exactly one small buffer. The two cables need one each, so the first is served
        // and the second fails.
        while (r.kernel->signalBuffers().freeSmallCount() > 1)
            taken.push_back (r.kernel->signalBuffers().allocSmallBuffer());
        r.freeBefore = r.rowNow();
        EXPECT_EQ (r.program.rebuild (nullptr, r.kernel->inputArea (2), nullptr), QMXProgram::kRebuildNoBuffer);
        r.expectAllReturned();
        // No pointer to a returned buffer may stay in the input area, where it would be read after
        // another user had taken the buffer.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ (r.kernel->inputArea (2)[i], nullptr);
    }
}

// A voice holds 20 module pointers: a graph ordering 21 voice modules is refused.
TEST (TrackProgram, AGraphBeyondTheVoiceModulePointersIsRefused)
{
    Rebuilt r;
    std::vector<Connection> cables;
    // Slots 0 to 20 are 21 sources, all cabled to input 0 of slot 22. The load accepts them; the
    // rebuild is what refuses, before it keeps anything.
    for (int slot = 0; slot <= 20; ++slot)
        cables.push_back (cable (slot, 0, 22, 0));
    const auto words = connectionWords (cables);
    ASSERT_EQ (r.program.loadConnectionWords (words.data(), static_cast<int> (words.size()), true, true), 0);
    ASSERT_GT (r.program.graph().getCounts().level0Modules, QMXProgram::kMaxVoiceModules);
    EXPECT_EQ (r.program.rebuild (nullptr, r.kernel->inputArea (2), nullptr), QMXProgram::kRebuildGraphTooLarge);
    r.expectAllReturned();
}

// Loads meaningless words of several lengths. A refused piece returns -1, and the bytes of slot
// 51's state stand guard against writes past the end.
TEST (TrackProgram, ConnectionWordsStayInsideTheConnectionsState)
{
    TrackKernel kernel;
    QMXProgram& p = *kernel.program (0);
    ModuleEngineState* next = p.moduleState (51);
    ASSERT_NE (next, nullptr);
    unsigned char before[16];
    std::memcpy (before, next, sizeof before);
    ModuleEngineState* conn = p.moduleState (QMXProgram::kConnectionsSlot);
    // A copy of the header, since the load writes into the same state behind it and must leave it
    // as it was.
    const ModuleEngineState header = *conn;

    std::vector<uint32_t> junk (400, 0xA5A5A5A5u);
    // One piece too long, then pieces that add up past the state.
    EXPECT_EQ (p.loadConnectionWords (junk.data(), 167, true, true), -1);
    EXPECT_EQ (p.loadConnectionWords (junk.data(), 100, true, false), 0);
    EXPECT_EQ (p.loadConnectionWords (junk.data(), 100, false, true), -1);
    EXPECT_EQ (p.loadConnectionWords (junk.data(), -3, true, true), -1);
    EXPECT_EQ (std::memcmp (before, next, sizeof before), 0);

    // The largest piece fits, keeps the state's own header and gives 80 cables at most.
    EXPECT_EQ (p.loadConnectionWords (junk.data(), 166, true, true), 0);
    EXPECT_EQ (std::memcmp (&header, conn, sizeof header), 0);
    // The words are junk, so any number of cables read from them has to be held to what the table
    // can take.
    EXPECT_LE (p.connectionCount(), 80);
    EXPECT_EQ (std::memcmp (before, next, sizeof before), 0);
}

TEST (TrackProgram, ConnectionLoadCountsUsesAndFindsCablesByKey)
{
    Rebuilt r;
    // The low 12 bits of the state's typeInstance count the cables in use: inputs from bit 0,
    // outputs from bit 6. One cable out reads as 64 and one cable in as 1.
    auto uses = [&r] (int slot) { return r.program.moduleState (slot)->typeInstance & 0xFFFu; };
    EXPECT_EQ (uses (kKeyTrigg), 1u << 6);  // one out
    EXPECT_EQ (uses (14), 1u);              // one in
    EXPECT_EQ (uses (1), 1u);

    const uint32_t key = connectionKeyOf (kProgInputs, 2, 0, 1, 1);
    // Finds the cable by its key and writes the new amount into it in one call, returning its
    // index.
    const int index = r.program.findConnection (key, 1000);
    ASSERT_GE (index, 0);
    EXPECT_EQ (connectionAmount (r.program.graph().getConnections()[index]), 1000);

    // A copy, because getConnections points at the live table and a comparison with itself would
    // always pass.
    std::vector<Connection> kept (r.program.graph().getConnections(), r.program.graph().getConnections() + 2);
    // An unknown key gives -1 and must leave both cables byte for byte as they were.
    EXPECT_EQ (r.program.findConnection (connectionKeyOf (3, 0, 0, 14, 2), 5), -1);
    EXPECT_EQ (std::memcmp (kept.data(), r.program.graph().getConnections(), 2 * sizeof (Connection)), 0);
}

//==============================================================================
struct NoteCase
{
    // Becomes the end of the test's name, so googletest needs it unique and made of letters,
    // digits and underscores.
    const char* name;
    int mode;
    // A plain function pointer, so the lambdas below cannot capture; all they work on is the
    // program passed in.
    void (*run) (QMXProgram&);
};

class NoteHandler : public ::testing::TestWithParam<NoteCase>
{
};

TEST_P (NoteHandler, FollowsThePolyphonyMode)
{
    auto kernel = std::make_unique<TrackKernel>();
    QMXProgram& p = *kernel->program (5);
    // Opens the whole key range so that the mode alone decides what happens to a key. One case
    // narrows it again.
    p.setKeyRange (0, 127);
    setPlayMode (p, static_cast<uint32_t> (GetParam().mode));
    GetParam().run (p);
}

INSTANTIATE_TEST_SUITE_P (
    Modes, NoteHandler,
    ::testing::Values (
        NoteCase { "Poly33rdKeyStealsTheOldest", 0,
                   [] (QMXProgram& p) {
                       // Keys 30 to 62 are 33 notes for 32 entries. The last one takes the entry
                       // of key 30, so the list now starts at 31 and ends at 62.
                       for (int k = 0; k < 33; ++k)
                       {
                           p.playNote (30 + k, 100, true);
                           clearChanged (p);
                       }
                       EXPECT_EQ (p.notes().inUse(), 32);
                       EXPECT_EQ (at (p.notes().head()).key, 31);
                       NoteEntry& last = at (p.notes().tail());
                       EXPECT_EQ (last.key, 62);
                       EXPECT_EQ (last.index, 0);   // the oldest entry, reused
                       EXPECT_EQ (last.phase(), NoteEntry::kRetriggered);
                   } },
        NoteCase { "PolyOffBeforeItSoundedRemoves", 0,
                   [] (QMXProgram& p) {
                       p.playNote (40, 90, true);
                       EXPECT_EQ (p.notes().heldKeys, 1);
                       EXPECT_EQ (p.notes().lastEvent, 1);
                       // The note is still marked as new here, so no voice has sounded it and the
                       // entry can go at once. Key 41 below has its marks cleared first and
                       // therefore stays, as released.
                       p.playNote (40, 0, false);
                       EXPECT_EQ (p.notes().inUse(), 0);
                       EXPECT_EQ (p.notes().lastEvent, 2);
                       p.playNote (41, 90, true);
                       clearChanged (p);
                       p.playNote (41, 0, false);
                       ASSERT_EQ (p.notes().inUse(), 1);
                       EXPECT_EQ (at (p.notes().head()).phase(), NoteEntry::kReleased);
                       EXPECT_TRUE (at (p.notes().head()).isChanged());
                   } },
        NoteCase { "SameKeyTwiceNeedsTwoOffs", 1,
                   [] (QMXProgram& p) {
                       p.playNote (40, 90, true);
                       clearChanged (p);
                       // The second note-on joins the entry of the first, and the entry is
                       // released only once both have been matched by a note-off.
                       p.playNote (40, 95, true);
                       EXPECT_EQ (p.notes().inUse(), 1);
                       clearChanged (p);
                       p.playNote (40, 0, false);
                       EXPECT_NE (at (p.notes().head()).phase(), NoteEntry::kReleased);
                       p.playNote (40, 0, false);
                       EXPECT_EQ (at (p.notes().head()).phase(), NoteEntry::kReleased);
                   } },
        NoteCase { "LowKeyPriority", 2,
                   [] (QMXProgram& p) {
                       p.playNote (50, 90, true);
                       clearChanged (p);
                       p.playNote (60, 90, true);
                       EXPECT_EQ (p.notes().changedCount, 0);   // not the lowest
                       p.playNote (40, 90, true);
                       EXPECT_TRUE (at (p.notes().head()).isChanged());
                       EXPECT_EQ (keyList (p), (std::vector<int> { 40, 50, 60 }));
                       clearChanged (p);
                       // Releasing the lowest key hands the sound to the next lowest, 50, which is
                       // marked as changed so that it is taken up.
                       p.playNote (40, 0, false);
                       EXPECT_EQ (keyList (p), (std::vector<int> { 50, 60 }));
                       EXPECT_TRUE (at (p.notes().head()).isChanged());
                   } },
        NoteCase { "HighKeyPriority", 3,
                   [] (QMXProgram& p) {
                       p.playNote (50, 90, true);
                       clearChanged (p);
                       p.playNote (40, 90, true);
                       EXPECT_EQ (p.notes().changedCount, 0);
                       // The list is in rising order here as well, so the key with priority is at
                       // the tail: 40, 50, 60, and after 60 is released, 50.
                       p.playNote (60, 90, true);
                       EXPECT_TRUE (at (p.notes().tail()).isChanged());
                       clearChanged (p);
                       p.playNote (60, 0, false);
                       EXPECT_EQ (at (p.notes().tail()).key, 50);
                       EXPECT_TRUE (at (p.notes().tail()).isChanged());
                       // The last key released keeps its entry, released.
                       p.playNote (40, 0, false);
                       clearChanged (p);
                       p.playNote (50, 0, false);
                       ASSERT_EQ (p.notes().inUse(), 1);
                       EXPECT_EQ (at (p.notes().head()).phase(), NoteEntry::kReleased);
                   } },
        NoteCase { "LastKeyPriority", 4,
                   [] (QMXProgram& p) {
                       p.playNote (50, 90, true);
                       p.playNote (40, 90, true);
                       EXPECT_EQ (keyList (p), (std::vector<int> { 50, 40 }));
                       // The marks were not cleared between the two notes, so the second note-on
                       // must itself have taken the mark away from key 50.
                       EXPECT_FALSE (at (p.notes().head()).isChanged());
                       EXPECT_TRUE (at (p.notes().tail()).isChanged());
                       clearChanged (p);
                       p.playNote (40, 0, false);
                       EXPECT_EQ (keyList (p), (std::vector<int> { 50 }));
                       EXPECT_TRUE (at (p.notes().head()).isChanged());
                   } },
        NoteCase { "TriggerIgnoresNoteOffs", 5,
                   [] (QMXProgram& p) {
                       p.playNote (40, 90, true);
                       clearChanged (p);
                       p.playNote (40, 0, false);
                       EXPECT_EQ (at (p.notes().head()).phase(), NoteEntry::kHeld);
                       EXPECT_FALSE (at (p.notes().head()).isChanged());
                       // A new key takes over the single entry in this mode, so the list does not
                       // grow although the first key was never released.
                       p.playNote (45, 70, true);
                       EXPECT_EQ (p.notes().inUse(), 1);
                       EXPECT_EQ (at (p.notes().head()).key, 45);
                       EXPECT_TRUE (at (p.notes().head()).isChanged());
                   } },
        NoteCase { "Mode6ChangesNothing", 6,
                   [] (QMXProgram& p) {
                       p.playNote (40, 90, true);
                       p.playNote (40, 0, false);
                       EXPECT_EQ (p.notes().inUse(), 0);
                   } },
        NoteCase { "Mode7ChangesNothing", 7,
                   [] (QMXProgram& p) {
                       p.playNote (40, 90, true);
                       EXPECT_EQ (p.notes().inUse(), 0);
                   } },
        NoteCase { "KeysOutsideTheRangeAreIgnored", 0,
                   [] (QMXProgram& p) {
                       // Both ends of the range belong to it: 36 to 36 lets exactly one key
                       // through. Keys outside must not be counted as held either.
                       p.setKeyRange (36, 36);
                       p.playNote (37, 90, true);
                       p.playNote (35, 90, true);
                       EXPECT_EQ (p.notes().inUse(), 0);
                       EXPECT_EQ (p.notes().heldKeys, 0);
                       p.playNote (36, 90, true);
                       EXPECT_EQ (p.notes().inUse(), 1);
                   } }),
    [] (const ::testing::TestParamInfo<NoteCase>& param) { return std::string (param.param.name); });

// Bit 10 asks for legato and the low bits hold the mode. Only the two together count: the bit has
// no effect in modes 0 and 1, and mode 3 without it is not legato.
TEST (TrackProgram, LegatoOnlyInMonoModes)
{
    auto kernel = std::make_unique<TrackKernel>();
    QMXProgram& p = *kernel->program (0);
    setPlayMode (p, 1u << 10);
    EXPECT_FALSE (p.isLegato());
    setPlayMode (p, (1u << 10) | 1u);
    EXPECT_FALSE (p.isLegato());
    setPlayMode (p, (1u << 10) | 3u);
    EXPECT_TRUE (p.isLegato());
    setPlayMode (p, 3u);
    EXPECT_FALSE (p.isLegato());
}

// The program is not rebuilt and has no inserts, so an unmuted block passes the input pair to the
// output unchanged and a muted one gives zeros.
TEST (TrackProgram, MuteSilencesTheOutputUntilTheNextNoteOn)
{
    auto kernel = std::make_unique<TrackKernel>();
    QMXProgram& p = *kernel->program (1);
    p.setKeyRange (0, 127);
    SignalBlockStorage in[2] {};
    for (int i = 0; i < kSignalBlockSamples; ++i)
    {
        // Different values for left and right, so swapped channels would fail as well.
        in[0].samples[i] = 0.25f;
        in[1].samples[i] = -0.5f;
    }
    SignalBuffer* pair[2] = { &in[0].header, &in[1].header };
    float* right = nullptr;

    p.setMute (true);
    p.process (1, nullptr, pair);
    EXPECT_EQ (p.outputSamples (&right)[5], 0.0f);
    EXPECT_EQ (right[5], 0.0f);
    // A note-off must not lift the mute; only the note-on further down does.
    p.playNote (40, 0, false);
    p.process (1, nullptr, pair);
    EXPECT_EQ (p.outputSamples (&right)[5], 0.0f);

    p.playNote (40, 100, true);
    // The mute is lifted by the note-on itself, before the next block is processed.
    EXPECT_FALSE (p.isMuted());
    p.process (1, nullptr, pair);
    EXPECT_EQ (p.outputSamples (&right)[5], 0.25f);
    EXPECT_EQ (right[31], -0.5f);
}

// The program's controllers reach their cables block by block in the
// program's first phase (before the voices read them), not in the inserts'.
TEST (TrackProgram, TheControllersMoveTheirCablesInTheFirstPhase)
{
    Rebuilt r;
    ASSERT_EQ (r.program.rebuild (nullptr, r.kernel->inputArea (2), nullptr), 0);
    ModuleInstance* inputs = r.program.moduleInstance (kProgInputs);
    ASSERT_NE (inputs, nullptr);
    SignalBuffer* wheel = moduleOutput (inputs, QMXProgram::modulationInput);
    ASSERT_NE (wheel, nullptr);
    // The fixture lists this cable second, yet it stands at index 0 of the table: the graph's
    // order counts, not the order of loading.
    ASSERT_EQ (r.kernel->inputArea (2)[0], wheel) << "the mod wheel's cable reads this output";
    const float start = wheel->samples()[0];
    EXPECT_EQ (start, -0.5f);

    r.program.setModulationMsb (127);
    const float target = r.program.modulation();
    r.program.process (1, nullptr, nullptr);
    EXPECT_EQ (wheel->samples()[0], start) << "the inserts' phase leaves it";
    r.program.process (0, nullptr, nullptr);
    // Each block covers 2 percent of the distance still left. With a target of 0.5, for example,
    // the first block would go from -0.5 to -0.48.
    EXPECT_NEAR (wheel->samples()[0], start + 0.02f * (target - start), 1e-6f);
    for (int block = 1; block < 100; ++block)
        r.program.process (0, nullptr, nullptr);
    // One block was processed above and 99 in the loop, 100 in all. The distance left is 0.98 to
    // the power 100, about 13 percent of the first one.
    EXPECT_NEAR (wheel->samples()[0], target - (target - start) * std::pow (0.98f, 100.0f), 1e-4f);
    r.program.release();
    r.expectAllReturned();
}

// A cable naming no module slot, sorted in among a module's cables, would
// hand that module its next input's cable; it is dropped before the sort.
TEST (TrackProgram, ACableNamingNoSlotIsDroppedBeforeTheSort)
{
    auto kernel = std::make_unique<TrackKernel>();
    QMXProgram& p = *kernel->program (1);
    Connection stray {};
    // Its source is slot 100, which names no module, but its destination is input 0 of slot 20, so
    // it would sort in among that module's cables.
    makeConnection (stray, 0, 100, 0, 0, 20, 0, 8128, 0, 0, 1);
    // The same three cables in two orders, with the stray one in the middle and at the front, so
    // the result cannot depend on where it arrives.
    for (const auto& cables : { std::vector<Connection> { cable (0, 0, 20, 0), stray, cable (14, 0, 20, 1) },
                                std::vector<Connection> { stray, cable (14, 0, 20, 1), cable (0, 0, 20, 0) } })
    {
        const auto words = connectionWords (cables);
        ASSERT_EQ (p.loadConnectionWords (words.data(), static_cast<int> (words.size()), true, true), 0);
        const ConnectionManager& graph = p.graph();
        ASSERT_EQ (graph.getNumConnections(), 2);
        EXPECT_EQ (p.connectionCount(), 2);
        // Slot 20's cables lie side by side from this index, and the counts divide them among its
        // inputs. With counts of 1 and 1, input 0 reads the first and input 1 the one after it; an
        // extra cable between them would shift that.
        const int first = graph.getFirstConnectionOfSlot (20);
        ASSERT_NE (first, ConnectionManager::kNone);
        const int32_t* counts = graph.getInputConnectionCounts (20);
        ASSERT_NE (counts, nullptr);
        EXPECT_EQ (counts[0], 1);
        EXPECT_EQ (counts[1], 1);
        // Walked input by input, Vca 20's run holds its keyboard cable, then its envelope cable.
        EXPECT_EQ (connectionSourceSlot (*graph.getConnection (first)), 0);
        EXPECT_EQ (connectionSourceSlot (*graph.getConnection (first + 1)), 14);
    }
}
