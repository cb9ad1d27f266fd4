/*
 * Checks the voice list on its own, then the life of a kernel voice from start through gate and
 * retrigger to release and return of its resources. Each test builds its own kernel and gives a
 * track a small module graph, so no state passes from one test to the next. Some tests start, gate
 * and free voices by direct calls. Others send notes through the program and render blocks, where
 * a note step queues commands, the kernel executes them and the voice changes state block by
 * block. Where resources matter, free counts taken before and after a voice's life are compared.
 */
#include "VoiceTestSupport.h"

#include "modules/engine/ModulePool.h"
#include "modules/generators/Envelope.h"
#include "modules/generators/Lfo.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
    /** Free counts of the kernel's buffers and pools. */
    std::vector<int> poolCounts (VoiceKernel& k)
    {
        // Two snapshots compare equal only if the signal buffers and each module pool have the
        // same number free, so one lost or doubly returned item shows up.
        std::vector<int> counts { k.signalBuffers().freeBlockCount(), k.signalBuffers().freeSmallCount() };
        for (int p = 0; p < ModulePoolSet::kPoolCount; ++p)
            counts.push_back (k.modulePools().freeCount (p));
        return counts;
    }

    // The area interleaves four lanes per frame, so lane 2 of frame 3 is element 4 * 3 + 2 = 14.
    // The comparison is exact: the faintest signal counts as sound.
    bool laneSilent (const float* area, int lane)
    {
        for (int n = 0; n < kEngineBlockFrames; ++n)
            if (area[4 * n + lane] != 0.0f)
                return false;
        return true;
    }
}

//==============================================================================
TEST (VoiceList, KeepsUnflaggedEntriesBeforeFrontEntriesInLinkOrder)
{
    VoiceList list;
    // index, front
    const std::pair<int, bool> inserts[] = { { 3, false }, { 5, true }, { 1, false }, { 7, true }, { 2, false } };
    // The track is index % 4, which puts 1 and 5 on track 1 and 3 and 7 on track 3, so two track
    // masks hold both an unflagged and a front entry. The age is 100 + index, which is why entry 5
    // reads 105 below.
    for (auto [index, front] : inserts)
        ASSERT_TRUE (list.insert (index, index % 4, 6, front, 3, false, 100 + index));

    // Entries 1 and 2 were inserted after 5, yet stand before it: an unflagged entry is linked
    // behind the newest unflagged one, not at the tail.
    EXPECT_EQ (listOrder (list), (std::vector<int> { 3, 1, 2, 5, 7 }));
    EXPECT_EQ (list.newestUnflagged(), 2);
    EXPECT_EQ (list.count(), 5);
    EXPECT_EQ (list.unflaggedCount(), 3);
    EXPECT_EQ (list.trackMask (1), (1u << 5) | (1u << 1));
    EXPECT_EQ (list.trackMask (3), (1u << 3) | (1u << 7));
    EXPECT_EQ (list.entry (5).age, 105);

    // Removing the newest unflagged entry hands that place toward the head.
    ASSERT_TRUE (list.remove (2));
    // The next unflagged insert depends on this handover: 4 must land behind 1 and still ahead of
    // the front entries.
    EXPECT_EQ (list.newestUnflagged(), 1);
    ASSERT_TRUE (list.insert (4, 0, 6, false, 0, false, 0));
    EXPECT_EQ (listOrder (list), (std::vector<int> { 3, 1, 4, 5, 7 }));

    // Entries 3 and 7 are the two ends of the list, so both the head and the tail have to move.
    // They are also the whole of track 3, whose mask must drop to 0.
    ASSERT_TRUE (list.remove (3));
    ASSERT_TRUE (list.remove (7));
    EXPECT_EQ (listOrder (list), (std::vector<int> { 1, 4, 5 }));
    EXPECT_EQ (list.head(), 1);
    EXPECT_EQ (list.tail(), 5);
    EXPECT_EQ (list.trackMask (3), 0u);
    EXPECT_EQ (list.entry (7).state, VoiceListEntry::kFree);
    EXPECT_EQ (list.entry (7).track, 31);
    EXPECT_TRUE (list.entry (7).isFree());

    // Without unflagged entries an unflagged one goes to the head.
    VoiceList fronts;
    fronts.insert (0, 0, 6, true, 0, false, 0);
    fronts.insert (1, 0, 6, true, 0, false, 0);
    fronts.insert (2, 0, 6, false, 0, false, 0);
    EXPECT_EQ (listOrder (fronts), (std::vector<int> { 2, 0, 1 }));
}

TEST (VoiceList, RefusesInvalidInsertsAndRemovesUnchanged)
{
    VoiceList list;
    list.insert (4, 2, 6, false, 0, false, 0);
    list.insert (9, 3, 6, true, 0, false, 0);
    const auto order = listOrder (list);

    struct Case
    {
        const char* what;
        bool insert;
        int index;
    };
    // Valid indexes run from 0 to 15. The cases share one list, so a refused call that changed
    // anything would also upset the cases after it.
    const Case cases[] = {
        { "insert below range", true, -1 }, { "insert above range", true, 16 }, { "insert in use", true, 4 },
        { "remove below range", false, -1 }, { "remove above range", false, 16 }, { "remove free", false, 5 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The inserts ask for track 1, which has no entry here. A refused insert that had already
        // set its mask bit would be caught by the trackMask (1) check.
        EXPECT_FALSE (c.insert ? list.insert (c.index, 1, 6, false, 0, false, 0) : list.remove (c.index));
        EXPECT_EQ (listOrder (list), order);
        EXPECT_EQ (list.count(), 2);
        EXPECT_EQ (list.unflaggedCount(), 1);
        EXPECT_EQ (list.trackMask (1), 0u);
        EXPECT_EQ (list.trackMask (2), 1u << 4);
    }
}

//==============================================================================
TEST (Voices, StartGateRetriggerAndFreeKeepThePoolsWhole)
{
    auto k = makeVoiceKernel();
    setUpVoiceTrack (*k, 2, playSettings (0));
    QMXProgram* p = k->program (2);
    // Counted after the track is set up, so that whatever the graph itself takes is not mistaken
    // for something the voice holds.
    const auto before = poolCounts (*k);

    // A start builds the voice's modules but leaves it ready with its gate unopened; opening the
    // gate is the separate gateVoice step below.
    ASSERT_EQ (k->startVoice (4, p, 60, 100, 2, false, false), 0);
    const KernelVoice& v = k->voice (4);
    EXPECT_EQ (v.state(), KernelVoice::ready);
    EXPECT_EQ (v.trackOf(), 2);
    EXPECT_EQ (v.track, 2);
    EXPECT_EQ (v.keyOf(), 60);
    EXPECT_EQ (v.velocity(), 100);
    EXPECT_EQ (v.index(), 4);
    EXPECT_FALSE (v.isIdle());
    EXPECT_EQ (v.moduleCount, 3);   // keyboard and two amplifiers
    EXPECT_EQ (k->globals()->voiceTracks[4][0], 2);
    EXPECT_NE (poolCounts (*k), before);
    // The first amplifier follows the keyboard in the voice's module order. Its instance number is
    // the voice's index, here 4.
    ModuleInstance* vca = v.modules[1];
    ASSERT_NE (vca, nullptr);
    ASSERT_EQ (moduleTypeCode (*vca), typeCode (ModuleType::Vca));
    EXPECT_EQ (moduleInstanceNumber (*vca), 4);

    struct GateCase
    {
        float level;
        int state;
        uint8_t gateByte;
    };
    // The state only tells zero from nonzero levels, while the gate byte tells three cases apart:
    // 1.0 gives 1, 0.5 gives 0 and 0.0 gives 2. With 0.5 placed after 1.0, the expected 0 shows
    // that the byte was rewritten and not just left alone.
    const GateCase gates[] = { { 1.0f, KernelVoice::gateOpened, 1 },
                               { 0.5f, KernelVoice::gateOpened, 0 },
                               { 0.0f, KernelVoice::gateClosed, 2 } };
    for (const GateCase& g : gates)
    {
        SCOPED_TRACE (g.level);
        k->gateVoice (4, 60, g.level);
        EXPECT_EQ (v.state(), g.state);
        EXPECT_EQ (vcaRun (*vca).gate, g.gateByte);
    }

    // Retriggering works on the running voice without freeing it: key, velocity and one-shot flag
    // are replaced and the age starts again from 0.
    k->retriggerVoice (4, 62, 90, 2, true);
    EXPECT_EQ (v.keyOf(), 62);
    EXPECT_EQ (v.velocity(), 90);
    EXPECT_TRUE (v.isOneShot());
    EXPECT_EQ (v.age, 0);

    k->freeVoice (4, 0);
    EXPECT_EQ (v.state(), KernelVoice::freed);
    EXPECT_EQ (v.track, KernelVoice::kNoTrack);
    EXPECT_EQ (v.keyOf(), 0);
    EXPECT_TRUE (v.isIdle());
    EXPECT_EQ (v.moduleCount, 0);
    // The module count is already 0 here, so the loop covers the whole pointer table to catch a
    // stale pointer to an instance that has gone back to its pool.
    for (int i = 0; i < KernelBase::kVoiceModulePointers; ++i)
        EXPECT_EQ (v.modules[i], nullptr);
    EXPECT_EQ (poolCounts (*k), before);
}

TEST (Voices, GateWritesTheGateByteOfTheLfos)
{
    auto k = makeVoiceKernel();
    constexpr int kTrack = 1;
    QMXProgram& p = *k->program (kTrack);
    // setUpVoiceTrack prepares slots 0, 14, 20 and 21 only, so the LFO's slot 22 needs its header
    // before a graph can use it.
    initEngineStateHeader (*p.moduleState (22), k->globals(), moduleTypeOfSlot (22), moduleInstanceOfSlot (22),
                           kLevelProgramSound, 22, kTrack + 1);
    setUpVoiceTrack (*k, kTrack, playSettings (0));
    // These cables replace the graph that setUpVoiceTrack built, which has no LFO. The module list
    // is cleared and rebuilt afterwards, before the voice starts, because the voice takes its
    // instances from the rebuilt graph.
    const auto words = connectionWords ({ cable (0, 0, 20, 0), cable (0, 0, 21, 0), cable (22, 0, 20, 2) });
    p.loadConnectionWords (words.data(), static_cast<int> (words.size()), true, true);
    p.clearModuleList();
    ASSERT_EQ (p.rebuild (nullptr, k->inputArea (kTrack), nullptr), 0);

    ASSERT_EQ (k->startVoice (3, &p, 60, 100, kTrack, false, false), 0);
    const KernelVoice& v = k->voice (3);
    // Found by type code, so the test does not depend on where the rebuild places the LFO among
    // the voice's modules.
    ModuleInstance* lfo = nullptr;
    for (int i = 0; i < v.moduleCount; ++i)
        if (v.modules[i] != nullptr && moduleTypeCode (*v.modules[i]) == typeCode (ModuleType::Lfo))
            lfo = v.modules[i];
    ASSERT_NE (lfo, nullptr);
    for (const auto& [level, gate] : { std::pair { 1.0f, 1 }, std::pair { 0.5f, 0 }, std::pair { 0.0f, 2 } })
    {
        k->gateVoice (3, 60, level);
        EXPECT_EQ (lfoRun (*lfo).gate, gate) << level;
    }
    k->freeVoice (3, 0);
}

TEST (Voices, AStartWithoutInstancesFreesTheVoiceAndTakesNothing)
{
    auto k = makeVoiceKernel();
    setUpVoiceTrack (*k, 0, playSettings (0));
    // Empty the pool the keyboard and the amplifiers come from.
    std::vector<ModuleInstance*> taken;
    while (ModuleInstance* i = k->modulePools().allocate (typeCode (ModuleType::Vca)))
        taken.push_back (i);
    // The baseline is taken with the pool already drained. Equal counts after the failed start
    // mean it gave back whatever it took before running out, signal buffers included.
    const auto before = poolCounts (*k);

    EXPECT_EQ (k->startVoice (0, k->program (0), 60, 100, 0, false, false), -1);
    EXPECT_EQ (k->voice (0).state(), KernelVoice::freed);
    EXPECT_EQ (k->voice (0).moduleCount, 0);
    EXPECT_EQ (poolCounts (*k), before);

    // Through the start command the note keeps nothing: the voice is finished.
    k->startNoteVoices (0, 60, 100, singleVoiceSet (0), false);
    EXPECT_EQ (k->voice (0).state(), KernelVoice::finished);
    // No voice owns the drained instances, so the test hands them back itself.
    for (ModuleInstance* i : taken)
        k->modulePools().free (i);
}

TEST (Voices, AVoiceRequestedByAnotherTrackIsFreedAndRestartedForIt)
{
    auto k = makeVoiceKernel();
    setUpVoiceTrack (*k, 3, playSettings (0));
    // One amplifier instead of two makes the graphs distinguishable by module count: 3 for track 3
    // and 2 for track 5.
    setUpVoiceTrack (*k, 5, playSettings (0), { 20 });
    const auto idle = poolCounts (*k);

    k->startNoteVoices (3, 40, 100, singleVoiceSet (7), false);
    const KernelVoice& v = k->voice (7);
    EXPECT_EQ (v.trackOf(), 3);
    EXPECT_EQ (v.state(), KernelVoice::gateOpened);
    EXPECT_EQ (v.program, k->program (3));
    EXPECT_EQ (v.moduleCount, 3);

    k->startNoteVoices (5, 41, 90, singleVoiceSet (7), false);
    EXPECT_EQ (v.trackOf(), 5);
    EXPECT_EQ (v.keyOf(), 41);
    EXPECT_EQ (v.state(), KernelVoice::gateOpened);
    EXPECT_EQ (v.program, k->program (5));
    EXPECT_EQ (v.moduleCount, 2);   // track 5's graph, not track 3's
    EXPECT_EQ (k->globals()->voiceTracks[7][0], 5);

    k->freeVoice (7, 0);
    // Only the second start is freed by hand, so the counts match only if the takeover had
    // returned track 3's three instances.
    EXPECT_EQ (poolCounts (*k), idle);
}

TEST (Voices, TracksRenderIntoTheirAreaAndLanesOfTheVoiceBus)
{
    struct Case
    {
        int track;
        std::initializer_list<int> vcas;
        int area;
        std::vector<int> soundingLanes;
    };
    // Two tracks share an area: the area is track / 2 and the lane pair starts at 2 * (track % 2).
    // Track 5 therefore sounds in area 2, lanes 2 and 3, with slot 20 on the first lane and slot
    // 21 on the second.
    const Case cases[] = {
        { 0, { 20, 21 }, 0, { 0, 1 } },
        { 0, { 20 }, 0, { 0 } },
        { 1, { 20, 21 }, 0, { 2, 3 } },
        { 1, { 21 }, 0, { 3 } },
        { 5, { 20, 21 }, 2, { 2, 3 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.track);
        auto k = makeVoiceKernel();
        setUpVoiceTrack (*k, c.track, playSettings (0), c.vcas);
        k->program (c.track)->playNote (64, 100, true);
        k->render();    // assigned and started after the audio
        k->render();    // sounding
        for (int area = 0; area < 8; ++area)
            for (int lane = 0; lane < 4; ++lane)
            {
                const bool sounding = area == c.area
                                   && std::find (c.soundingLanes.begin(), c.soundingLanes.end(), lane) != c.soundingLanes.end();
                // Silent lanes are checked as well as sounding ones, so a track spilling into a
                // neighbour's lanes fails too.
                EXPECT_EQ (laneSilent (k->bus[area], lane), ! sounding) << "area " << area << " lane " << lane;
            }
    }
}

TEST (Voices, AHeldVoiceWhoseEnvelopesEndedKeepsSoundingUntilReleased)
{
    auto k = makeVoiceKernel();
    // The envelope's trigger is open: it never runs.
    setUpVoiceTrack (*k, 0, playSettings (0), { 20 }, true);
    QMXProgram& p = *k->program (0);
    p.playNote (60, 100, true);
    for (int block = 0; block < 10; ++block)
        k->render();

    int voice = -1;
    // One note at one voice per note means a single match, so it does not matter that the loop
    // keeps the last one.
    for (int i = 0; i < 16; ++i)
        if (k->voice (i).trackOf() == 0)
            voice = i;
    ASSERT_GE (voice, 0);
    EXPECT_EQ (k->voice (voice).state(), KernelVoice::held);
    EXPECT_EQ (k->voiceList().entry (voice).state, VoiceListEntry::kSounding);

    p.playNote (60, 0, false);
    k->render();    // release queued and executed after the audio
    k->render();    // released, its envelopes ended: finished, then ready
    EXPECT_EQ (k->voice (voice).state(), KernelVoice::ready);
    EXPECT_EQ (k->voiceList().entry (voice).state, VoiceListEntry::kReady);
    EXPECT_EQ (k->voiceList().count(), 0);
    EXPECT_EQ (p.notes().inUse(), 0);
}

TEST (Voices, AOneShotVoiceEndsWithItsEnvelopesWhileHeld)
{
    auto k = makeVoiceKernel();
    // The graph is the one of the previous test; only the polyphony mode differs. Mode 5 makes the
    // voice a one shot, so idle envelopes end it although the key is still down.
    setUpVoiceTrack (*k, 0, playSettings (5), { 20 }, true);
    k->program (0)->playNote (60, 100, true);
    k->render();
    int voice = -1;
    for (int i = 0; i < 16; ++i)
        if (k->voice (i).trackOf() == 0)
            voice = i;
    ASSERT_GE (voice, 0);
    EXPECT_TRUE (k->voice (voice).isOneShot());
    EXPECT_EQ (k->voice (voice).state(), KernelVoice::held) << "started before the block and rendered in it";
    k->render();    // still held, but nothing runs: it ends
    EXPECT_EQ (k->voice (voice).state(), KernelVoice::ready);
}

TEST (Voices, ADeferredMonoTriggerStartQueuesItselfAgainAfterItsFadeBlock)
{
    auto k = makeVoiceKernel();
    setUpVoiceTrack (*k, 2, playSettings (5));
    QMXProgram& p = *k->program (2);
    p.playNote (50, 100, true);
    k->render();
    ASSERT_EQ (k->startCount, 1);
    EXPECT_FALSE (k->starts[0].assigned);
    const auto voices = voicesOf (static_cast<int32_t> (k->starts[0].voiceSet));
    ASSERT_EQ (voices.size(), 1u);
    const int voice = voices[0];
    EXPECT_EQ (k->voice (voice).state(), KernelVoice::held);

    // A new trigger reuses the sounding voice: deferred for one block (the
    // step a block runs before it renders).
    p.playNote (55, 80, true);
    // The step queues the start command and the run executes it, in that order. Calling them by
    // hand exposes the deferred state, which a full render would already have moved past.
    k->stepTrackNotes (p.voicesPerNote(), p.polyphonyMode(), p.notes());
    k->runVoiceCommands();
    ASSERT_EQ (k->startCount, 2);
    EXPECT_TRUE (k->starts[1].assigned);
    EXPECT_EQ (k->starts[1].key, 55);
    EXPECT_EQ (k->voice (voice).state(), KernelVoice::deferred);
    EXPECT_EQ (k->voice (voice).pendingKey(), 55);
    EXPECT_EQ (k->voice (voice).pendingVelocity(), 80);

    // It plays out closed, queues its own start and starts after the block.
    k->render();
    // No note was played since the second start, so this third one comes from the voice itself,
    // carrying the pending key 55 and velocity 80.
    ASSERT_EQ (k->startCount, 3);
    EXPECT_TRUE (k->starts[2].assigned);
    EXPECT_EQ (k->starts[2].track, 2);
    EXPECT_EQ (k->starts[2].key, 55);
    EXPECT_EQ (k->starts[2].velocity, 80);
    // The same layout as singleVoiceSet: a 1 in the top four bits as the voice count, a 1 in the
    // next four and the voice in the low bits. Voice 3 would give 0x11000003.
    EXPECT_EQ (k->starts[2].voiceSet, (0x11u << 24) | static_cast<uint32_t> (voice));
    EXPECT_EQ (k->voice (voice).state(), KernelVoice::gateOpened);
    EXPECT_EQ (k->voice (voice).keyOf(), 55);
    k->render();
    EXPECT_EQ (k->voice (voice).state(), KernelVoice::held);
    // The restarted voice must not defer and queue itself once more, so the count stays at 3.
    EXPECT_EQ (k->startCount, 3);
}

TEST (Voices, SetVoiceValueByKeyReachesEveryVoiceOfTheKey)
{
    auto k = makeVoiceKernel();
    setUpVoiceTrack (*k, 0, playSettings (0));
    setUpVoiceTrack (*k, 1, playSettings (0));
    k->startNoteVoices (0, 70, 100, singleVoiceSet (2), false);
    k->startNoteVoices (1, 70, 100, singleVoiceSet (9), false);
    k->startNoteVoices (1, 71, 100, singleVoiceSet (10), false);
    // The match is on the key alone, across tracks: voices 2 and 9 hold key 70 on tracks 0 and 1,
    // while voice 10 shares track 1 but holds 71 and keeps 0.
    k->setVoiceValueByKey (70, 0.25f);
    EXPECT_EQ (k->globals()->voiceValuesB[2], 0.25f);
    EXPECT_EQ (k->globals()->voiceValuesB[9], 0.25f);
    EXPECT_EQ (k->globals()->voiceValuesB[10], 0.0f);
}
