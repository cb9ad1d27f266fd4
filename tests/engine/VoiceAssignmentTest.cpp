/*
 * Checks how keys become voices: which voice a key gets, which is stolen when none is free, and
 * what is given back when a voice ends. A case presses keys on a track's program, then either
 * steps the notes directly, which leaves the command words in the queue to be read, or renders,
 * which also lets the voices start and end. Voice list entries, kernel voices and the program's
 * note entries describe the same assignment, so the cases compare them with one another. The last
 * case loads real programs through the proxy, plays random notes and compares the free resources
 * at the end with those at the start.
 */
#include "ProgramLoadSupport.h"
#include "VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
    /** Everything the note steps queued for the next block, taken out. */
    std::vector<uint32_t> takeQueued (VoiceKernel& k)
    {
        return k.takeVoiceCommands();
    }

    // Packs the first word of a voice start (0x1A) or release (0x1B); the voice set follows as a
    // second word. The opcode is in the low byte, a fixed 1 in bit 8, the track from bit 12, the
    // key from bit 16 and the velocity from bit 24. Track 3, key 64, velocity 90 and 0x1A give
    // 0x5A40311A.
    uint32_t noteCommand (int track, int key, int velocity, uint32_t opcode)
    {
        return static_cast<uint32_t> (track) << 12 | 1u << 8 | static_cast<uint32_t> (key) << 16
             | static_cast<uint32_t> (velocity) << 24 | opcode;
    }

    // A gate change is a single word, with the track from bit 8 and not from bit 12 as in a note
    // command. Track 3 with the gate on gives 0x00010342.
    uint32_t gateCommand (int track, bool on)
    {
        return static_cast<uint32_t> (track) << 8 | (on ? 1u : 0u) << 16 | 0x42u;
    }

    /** One key on each of the 16 tracks, blocks rendered until all sound. */
    void fillAllVoices (VoiceKernel& k)
    {
        for (int t = 0; t < 16; ++t)
        {
            setUpVoiceTrack (k, t, playSettings (0), { 20 });
            k.program (t)->playNote (60 + t, 100, true);
            // Rendering after each key makes the age order follow the track order, so voice t
            // belongs to track t and voice 0 is the oldest. The stealing cases rely on this.
            k.render();
        }
        k.render();
    }
}

TEST (VoiceAssignment, NewKeysQueueOneStartEachInListOrderAndTheGateOnFirstAndLast)
{
    auto k = makeVoiceKernel();
    setUpVoiceTrack (*k, 3, playSettings (0));
    QMXProgram& p = *k->program (3);
    for (int key : { 64, 60, 62 })
        p.playNote (key, 90, true);
    // Stepping without a render leaves the commands in the queue, where the test can read them.
    ASSERT_EQ (k->stepTrackNotes (p.voicesPerNote(), p.polyphonyMode(), p.notes()), 0);

    const auto words = takeQueued (*k);
    // Three starts of two words each and one gate word make 3 * 2 + 1 = 7.
    ASSERT_EQ (words.size(), 7u);
    const int keys[] = { 64, 60, 62 };
    std::vector<int> voices;
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (words[2 * i], noteCommand (3, keys[i], 90, 0x1A));
        const auto set = static_cast<int32_t> (words[2 * i + 1]);
        EXPECT_EQ ((words[2 * i + 1] >> 24) & 0xFu, 1u);
        // This must stop the test on failure, because the next line reads the first element.
        ASSERT_EQ (voicesOf (set).size(), 1u);
        voices.push_back (voicesOf (set)[0]);
        EXPECT_EQ (k->voiceList().entry (voices.back()).state, VoiceListEntry::kAssigned);
        EXPECT_EQ (k->voiceList().entry (voices.back()).key, keys[i]);
    }
    // Free entries in index order.
    EXPECT_EQ (voices, (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ (words[6], gateCommand (3, true));
    EXPECT_EQ (listOrder (k->voiceList()), (std::vector<int> { 0, 1, 2 }));
    // The mask has one bit for each voice the track holds: voices 0, 1 and 2 give 0x7.
    EXPECT_EQ (k->voiceList().trackMask (3), 0x7u);

    // Nothing changed: nothing queued.
    ASSERT_EQ (k->stepTrackNotes (p.voicesPerNote(), p.polyphonyMode(), p.notes()), 0);
    EXPECT_TRUE (takeQueued (*k).empty());

    // One release: its voices; the last release also the gate.
    p.playNote (60, 0, false);
    k->stepTrackNotes (p.voicesPerNote(), p.polyphonyMode(), p.notes());
    // The release command carries the velocity of the key press, 90, and not the 0 passed with the
    // key up. Key 60 was pressed second, so its set holds voice 1.
    EXPECT_EQ (takeQueued (*k), (std::vector<uint32_t> { noteCommand (3, 60, 90, 0x1B), singleVoiceSet (1) }));
    EXPECT_EQ (k->voiceList().entry (1).state, VoiceListEntry::kReleaseRequested);
    p.playNote (64, 0, false);
    p.playNote (62, 0, false);
    k->stepTrackNotes (p.voicesPerNote(), p.polyphonyMode(), p.notes());
    // Both keys go up before one step, so the gate closes a single time, after the two releases.
    EXPECT_EQ (takeQueued (*k), (std::vector<uint32_t> { noteCommand (3, 64, 90, 0x1B), singleVoiceSet (0),
                                                       noteCommand (3, 62, 90, 0x1B), singleVoiceSet (2),
                                                       gateCommand (3, false) }));
}

TEST (VoiceAssignment, VoicesPerNoteFillOneSetLastVoiceLowest)
{
    auto k = makeVoiceKernel();
    setUpVoiceTrack (*k, 0, playSettings (0, 3));
    QMXProgram& p = *k->program (0);
    p.playNote (48, 100, true);
    k->stepTrackNotes (p.voicesPerNote(), p.polyphonyMode(), p.notes());
    const auto words = takeQueued (*k);
    ASSERT_GE (words.size(), 2u);
    // Voices 0, 1 and 2 are taken in that order, but the set lists the last one taken first.
    EXPECT_EQ (voicesOf (static_cast<int32_t> (words[1])), (std::vector<int> { 2, 1, 0 }));
    EXPECT_EQ (words[1] >> 28, 3u);
}

TEST (VoiceAssignment, WithNoFreeEntryTheOldestVoiceIsStolenAndPlaysTheNewKey)
{
    auto k = makeVoiceKernel();
    fillAllVoices (*k);
    // Stealing is tested only if no voice is free, so all sixteen must be sounding first.
    for (int v = 0; v < 16; ++v)
        ASSERT_EQ (k->voice (v).state(), KernelVoice::held) << v;
    ASSERT_EQ (listOrder (k->voiceList()).front(), 0);

    // Track 4 asks for a second voice: voice 0 (track 0, the oldest) goes.
    k->program (4)->playNote (90, 100, true);
    k->render();
    EXPECT_EQ (k->voice (0).trackOf(), 4);
    EXPECT_EQ (k->voice (0).keyOf(), 90);
    EXPECT_EQ (k->voice (0).state(), KernelVoice::held) << "started before the block and rendered in it";
    // The theft removes track 0's note entry although its key was never released, as that note has
    // no voice left.
    EXPECT_EQ (k->program (0)->notes().inUse(), 0);
    EXPECT_EQ (k->program (4)->notes().inUse(), 2);
    // The stolen voice moves to the back of the list as the newest, which leaves voice 1 at the
    // front for the next theft.
    EXPECT_EQ (listOrder (k->voiceList()).back(), 0);
    EXPECT_EQ (k->voiceList().trackMask (0), 0u);
    // Track 4 keeps its own voice 4 and gains voice 0, so the mask is 0x11.
    EXPECT_EQ (k->voiceList().trackMask (4), (1u << 4) | 1u);

    // Track 0 plays again: now voice 1 is the oldest.
    k->program (0)->playNote (60, 100, true);
    k->render();
    EXPECT_EQ (k->voice (1).trackOf(), 0);
    EXPECT_EQ (k->program (1)->notes().inUse(), 0);
}

// Timing costs (set by a timed note or 0x52) must not silence a track: no
// budget exists for them, so voices come from the free entries, and with
// none free the oldest is stolen as without a cost.
TEST (VoiceAssignment, ATrackWithAVoiceCostStillPlays)
{
    auto k = makeVoiceKernel();
    setUpVoiceTrack (*k, 2, playSettings (0));
    k->timing (2) = 0x1234500;
    QMXProgram& q = *k->program (2);
    q.playNote (30, 100, true);
    ASSERT_EQ (k->stepTrackNotes (q.voicesPerNote(), q.polyphonyMode(), q.notes()), 0);
    const auto queued = takeQueued (*k);
    // One start, its voice set and the gate, since this is the track's first key.
    ASSERT_EQ (queued.size(), 3u);
    EXPECT_EQ (queued[0], noteCommand (2, 30, 100, 0x1A));
    EXPECT_EQ (voicesOf (static_cast<int32_t> (queued[1])), (std::vector<int> { 0 })) << "the first free entry";
    // Key 30's start was taken out of the queue above, so the rendered voice to look at is voice
    // 1, which goes to key 31.
    q.playNote (31, 100, true);
    k->render();
    EXPECT_EQ (k->voice (1).trackOf(), 2);
    EXPECT_EQ (k->voice (1).state(), KernelVoice::held);
    EXPECT_EQ (k->budgetUsed(), 0);

    auto full = makeVoiceKernel();
    fillAllVoices (*full);
    for (int t = 0; t < 16; ++t)
        full->timing (t) = 2 + t;
    QMXProgram& p = *full->program (9);
    p.playNote (100, 100, true);
    ASSERT_EQ (full->stepTrackNotes (p.voicesPerNote(), p.polyphonyMode(), p.notes()), 0);
    const auto words = takeQueued (*full);
    // Track 9 already holds a key from fillAllVoices, so its gate is open and no gate word is
    // added to the start and its set.
    ASSERT_EQ (words.size(), 2u) << "no voice freed beside the one stolen";
    EXPECT_EQ (words[0], noteCommand (9, 100, 100, 0x1A));
    EXPECT_EQ (voicesOf (static_cast<int32_t> (words[1])), (std::vector<int> { 0 }));
    EXPECT_EQ (full->program (0)->notes().inUse(), 0);
    // Track 1 holds the next oldest voice; its note must survive, which shows that the theft
    // stopped after one voice.
    EXPECT_EQ (full->program (1)->notes().inUse(), 1);
    EXPECT_EQ (full->budgetUsed(), 0);
}

// A step without any voice to steal fails and the key keeps no voices.
TEST (VoiceAssignment, AKeyWithoutVoicesIsDroppedOnceReleased)
{
    auto k = makeVoiceKernel();
    // The mono tracks' voices are not stolen, and they hold all sixteen.
    for (int t = 0; t < 8; ++t)
    {
        setUpVoiceTrack (*k, t, playSettings (4, 2), { 20 });
        k->program (t)->playNote (60, 100, true);
        k->render();
    }
    setUpVoiceTrack (*k, 8, playSettings (0), { 20 });
    QMXProgram& q = *k->program (8);
    q.playNote (30, 100, true);
    EXPECT_EQ (k->stepTrackNotes (q.voicesPerNote(), q.polyphonyMode(), q.notes()), -1);
    const NoteEntry* silent = q.notes().findByKey (30);
    ASSERT_NE (silent, nullptr);
    // The entry stays in the list while the key is down, with an empty voice set; it goes away
    // once the key is released and a block is rendered.
    EXPECT_EQ (silent->voiceSet, 0);
    q.playNote (30, 0, false);
    k->render();
    EXPECT_EQ (q.notes().inUse(), 0);
}

// Stealing one voice of a two-voice note leaves the note its other voice,
// which its key's release still reaches.
TEST (VoiceAssignment, StealingOneVoiceOfANoteLeavesItsOtherVoiceReleasable)
{
    auto k = makeVoiceKernel();
    setUpVoiceTrack (*k, 0, playSettings (0, 2), { 20 });
    k->program (0)->playNote (60, 100, true);
    k->render();
    // Track 0 holds two voices and tracks 1 to 14 one each, 2 + 14 = 16, so the list is full
    // before track 15 plays.
    for (int t = 1; t < 15; ++t)
    {
        setUpVoiceTrack (*k, t, playSettings (0), { 20 });
        k->program (t)->playNote (60, 100, true);
        k->render();
    }
    k->render();
    ASSERT_EQ (k->voice (0).trackOf(), 0);
    ASSERT_EQ (k->voice (1).trackOf(), 0);

    // Track 15 takes the oldest voice: one of track 0's two.
    setUpVoiceTrack (*k, 15, playSettings (0), { 20 });
    k->program (15)->playNote (70, 100, true);
    k->render();
    // The test does not fix which of the two voices is stolen, so it looks for the one still on
    // track 0.
    int kept = -1;
    for (int v : { 0, 1 })
        if (k->voice (v).trackOf() == 0)
            kept = v;
    ASSERT_GE (kept, 0);
    const NoteEntry* note = k->program (0)->notes().findByKey (60);
    ASSERT_NE (note, nullptr);
    // The stolen voice must also leave the note's set, otherwise the later key release would reach
    // a voice that now plays for track 15.
    EXPECT_EQ (voicesOf (note->voiceSet), (std::vector<int> { kept }));

    k->program (0)->playNote (60, 0, false);
    // Several blocks are needed because the release has to be started and run out before the voice
    // becomes ready.
    for (int block = 0; block < 4; ++block)
        k->render();
    EXPECT_EQ (k->voice (kept).state(), KernelVoice::ready);
    EXPECT_EQ (k->program (0)->notes().inUse(), 0);
}

TEST (VoiceAssignment, CollectingAReleasedVoiceGivesBackItsBudgetResourcesAndNote)
{
    auto k = makeVoiceKernel();
    setUpVoiceTrack (*k, 6, playSettings (0));
    QMXProgram& p = *k->program (6);
    p.playNote (33, 100, true);
    k->render();
    // The voice is found by its track, so the case does not depend on which index was given out.
    int voice = -1;
    for (int i = 0; i < 16; ++i)
        if (k->voice (i).trackOf() == 6)
            voice = i;
    ASSERT_GE (voice, 0);

    const ResourceRow need = k->voiceResourceNeed (6);
    EXPECT_EQ (need.pools[3], 3);   // keyboard and two amplifiers
    k->timing (6) = 5;
    // Taken while the voice still holds its resources, so the free row afterwards must equal this
    // one plus the voice's need.
    const ResourceRow before = k->freeRow();
    const int32_t budget = k->budgetUsed();

    // The steps a block would run are called by hand here so the state between them can be
    // checked. Releasing marks the voice freed, syncing copies that mark to the list entry and
    // takes the voice off its track, and collecting then returns the resources and empties the
    // entry.
    k->releaseTrackVoices (6);
    EXPECT_EQ (k->voice (voice).state(), KernelVoice::freed);
    k->syncVoiceList();
    EXPECT_EQ (k->voiceList().entry (voice).state, VoiceListEntry::kVoiceFreed);
    EXPECT_EQ (k->voice (voice).state(), KernelVoice::starting);
    // Track number 31 stands for no track; an idle voice reports the same value through trackOf.
    EXPECT_EQ (k->globals()->voiceTracks[voice][0], 31);
    k->collectEndedVoices();

    EXPECT_EQ (k->budgetUsed(), budget) << "a voice costs nothing";
    EXPECT_EQ (k->freeRow().blockBuffers, before.blockBuffers + need.blockBuffers);
    EXPECT_EQ (k->freeRow().smallBuffers, before.smallBuffers + need.smallBuffers);
    for (int pool = 0; pool < 7; ++pool)
        EXPECT_EQ (k->freeRow().pools[pool], before.pools[pool] + need.pools[pool]) << pool;
    EXPECT_TRUE (k->voiceList().entry (voice).isFree());
    EXPECT_EQ (k->voiceList().count(), 0);
    EXPECT_EQ (p.notes().inUse(), 0);
}

TEST (VoiceAssignment, AFinishedVoiceIsKeptReadyForItsTrackAndReusedFirst)
{
    auto k = makeVoiceKernel();
    setUpVoiceTrack (*k, 0, playSettings (0));
    setUpVoiceTrack (*k, 1, playSettings (0));
    QMXProgram& p = *k->program (1);
    // Voice 0 for track 0 first, so track 1 gets voice 1.
    k->program (0)->playNote (10, 100, true);
    k->render();
    p.playNote (20, 100, true);
    k->render();
    ASSERT_EQ (k->voice (1).trackOf(), 1);
    p.playNote (20, 0, false);
    for (int block = 0; block < 3; ++block)
        k->render();
    EXPECT_EQ (k->voice (1).state(), KernelVoice::ready);
    EXPECT_EQ (k->voiceList().entry (1).state, VoiceListEntry::kReady);
    // A ready entry still names its track, unlike a free one, which is how the track can find its
    // voice again.
    EXPECT_EQ (k->voiceList().entry (1).track, 1);
    // Kept to show later that the voice was reused with its modules and not taken apart on the
    // way.
    const int modules = k->voice (1).moduleCount;
    EXPECT_GT (modules, 0);

    // The next key of track 1 takes its ready voice again, instances and all.
    p.playNote (21, 100, true);
    k->render();
    EXPECT_EQ (k->voice (1).trackOf(), 1);
    EXPECT_EQ (k->voice (1).keyOf(), 21);
    EXPECT_EQ (k->voice (1).state(), KernelVoice::held);
    EXPECT_EQ (k->voice (1).moduleCount, modules);
}

TEST (VoiceAssignment, MonoModesShareOneVoiceSet)
{
    auto k = makeVoiceKernel();
    setUpVoiceTrack (*k, 0, playSettings (4));
    QMXProgram& p = *k->program (0);
    p.playNote (40, 100, true);
    k->render();
    // In this mode the set is kept once for the track's whole note list, so a second key can take
    // over the sound without a new voice.
    const int32_t shared = p.notes().sharedVoiceSet;
    ASSERT_NE (shared, 0);
    const int voice = voicesOf (shared)[0];

    // A second key moves the sound: the same voice, started again.
    p.playNote (45, 100, true);
    k->render();
    EXPECT_EQ (p.notes().sharedVoiceSet, shared);
    EXPECT_EQ (k->voice (voice).keyOf(), 45);
    // The voice stays the same but is started twice, once for each key.
    EXPECT_EQ (k->startCount, 2);
    EXPECT_TRUE (k->starts[1].assigned);
    for (int v = 0; v < 16; ++v)
    {
        if (v != voice)
        {
            // All other voices must still be without a track, so the second key claimed nothing
            // new.
            EXPECT_EQ (k->voice (v).trackOf(), 31) << v;
        }
    }
}

TEST (VoiceAssignment, AFullVoiceCommandQueueLeavesTheKeyForTheNextStep)
{
    auto k = makeVoiceKernel();
    setUpVoiceTrack (*k, 1, playSettings (0));
    QMXProgram& p = *k->program (1);
    p.playNote (50, 100, true);
    k->fillVoiceCommands (3);
    const int filled = k->voiceCommandCount();

    EXPECT_EQ (k->stepTrackNotes (p.voicesPerNote(), p.polyphonyMode(), p.notes()), -1);
    // The start is refused but the one-word gate is still queued, so the count grows by exactly
    // one.
    EXPECT_EQ (k->voiceCommandCount(), filled + 1);   // the gate still fits
    const NoteEntry* kept = p.notes().head();
    ASSERT_NE (kept, nullptr);
    // The changed mark has to survive the failed step, because the next step uses it to find the
    // key again. No voice may stay claimed either, which the empty list below shows.
    EXPECT_TRUE (kept != nullptr && kept->isChanged());
    EXPECT_EQ (k->voiceList().count(), 0);

    takeQueued (*k);
    EXPECT_EQ (k->stepTrackNotes (p.voicesPerNote(), p.polyphonyMode(), p.notes()), 0);
    const auto words = takeQueued (*k);
    // The retry queues the start and its set but no gate, as the failed step had already sent
    // that.
    ASSERT_EQ (words.size(), 2u);
    EXPECT_EQ (words[0], noteCommand (1, 50, 100, 0x1A));
}

TEST (VoiceAssignment, AStartThatNeverRanLeavesTheKeyWithoutVoices)
{
    // Loaded and enabled, but the program was never built: the start is
    // refused and nothing may wait for it.
    auto k = makeVoiceKernel();
    // Sets the ready flags alone; no program is built behind them.
    k->setTrack (7, true);
    QMXProgram& p = *k->program (7);
    p.setKeyRange (0, 127);
    p.playNote (64, 80, true);
    k->render();
    EXPECT_EQ (k->voiceList().count(), 0);
    ASSERT_EQ (p.notes().inUse(), 1);
    const NoteEntry* key = p.notes().head();
    // The voice picked for the key is handed back when its start is refused, yet the note stays
    // because the key is still down.
    EXPECT_TRUE (key != nullptr && key->voiceSet == 0);
    for (int v = 0; v < 16; ++v)
        EXPECT_TRUE (k->voiceList().entry (v).isFree()) << v;
    p.playNote (64, 0, false);
    k->render();
    EXPECT_EQ (p.notes().inUse(), 0);
}

//==============================================================================
namespace
{
/** Loads a keyboard -> two amplifiers program on the track through the
    load protocol, answering every key; its voices end as their gate
    closes. */
void loadStressProgram (LoadKernel& k, int track, int mode, int voicesPerNote)
{
    AudioKernelProxy& proxy = k.kernelProxy();
    // The proxy counts tracks from 1, so the index is raised by one; the last test passes 0 to
    // address all tracks.
    ASSERT_TRUE (proxy.pushBeginProgramLoad (track + 1));
    // Events from an earlier load are dropped first, so that one of them cannot end the wait below
    // too soon. This matters when a track is reloaded.
    k.clearEvents();
    ASSERT_GE (k.renderUntil (TrackLoad::kTracksLoadedEvent, 256), 0);
    std::vector<uint8_t> header = stateImage (QMXProgram::kProgramHeaderSlot);
    auto& state = *reinterpret_cast<ModuleEngineState*> (header.data());
    setEngineStateWord (state, ProgramHeaderState::Settings, playSettings (mode, voicesPerNote));
    // The lowest key is in the low byte and the highest in the next one, so 0 and 127 give 0x7F00.
    setEngineStateWord (state, ProgramHeaderState::Notes, 0u | 127u << 8);
    pushImage (proxy, track + 1, QMXProgram::kProgramHeaderSlot, header);
    for (int slot : { 0, 20, 21 })
        pushImage (proxy, track + 1, slot, stateImage (slot));
    pushCables (proxy, track + 1, { cable (0, 0, 20, 0), cable (0, 0, 21, 0) });
    ASSERT_TRUE (proxy.pushEndProgramLoad (track + 1));
    k.clearEvents();
    ASSERT_GE (k.renderUntil (TrackLoad::kTracksReadyEvent, 256), 0);
    ASSERT_TRUE (k.program (track)->isBound());
}
} // namespace

// Thousands of random notes on tracks in every polyphony mode with one to
// four voices a note, more keys than voices (so voices are stolen all the
// time) and programs reloaded while they sound: once every key is up and the
// voices have had their release, none sounds, no note is left, and an unload
// of every track gives back every instance and buffer.
TEST (VoiceAssignment, RandomPlayEndsWithEveryVoiceSilentAndEverythingGivenBack)
{
    auto k = std::make_unique<LoadKernel>();
    // Read before any program is loaded, as the mark that the final unload must get back to.
    const ResourceRow initial = k->freeNow();
    constexpr int kStressTracks = 6;
    // The fixed seed gives the same notes on every run, so a failure can be repeated.
    std::mt19937 rng (19);
    auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<uint32_t> (n)); };

    // The track index is also the polyphony mode, so tracks 0 to 5 cover modes 0 to 5.
    for (int t = 0; t < kStressTracks; ++t)
        loadStressProgram (*k, t, t, 1 + pick (4));

    // Remembers which keys the test holds down, so that each event can flip its key and the held
    // ones can be released at the end.
    bool down[kStressTracks][128] {};
    int notes = 0;
    for (int block = 0; block < 4000; ++block)
    {
        // Zero to three events a block, 1.5 on average, give about 6000 in 4000 blocks; the check
        // after the loop asks for more than 4000.
        for (int e = pick (4); e > 0; --e)
        {
            const int t = pick (kStressTracks);
            // Ten keys, 36 to 45, on six tracks allow up to 60 held keys for sixteen voices, which
            // keeps stealing frequent.
            const int key = 36 + pick (10);
            k->program (t)->playNote (key, down[t][key] ? 0 : 1 + pick (127), ! down[t][key]);
            down[t][key] = ! down[t][key];
            ++notes;
        }
        // Reloads fall on blocks 399, 799 and so on up to 3999, ten in all. The table of held keys
        // is not cleared, so a release may follow for a key pressed before the reload.
        if (block % 400 == 399)
        {
            const int t = pick (kStressTracks);
            loadStressProgram (*k, t, t, 1 + pick (4));
            // A failed ASSERT inside the helper returns from the helper alone, so the test has to
            // check for it and stop itself.
            if (HasFatalFailure())
                return;
        }
        k->render();
    }
    ASSERT_GT (notes, 4000);

    for (int t = 0; t < kStressTracks; ++t)
        for (int key = 0; key < 128; ++key)
            if (down[t][key])
                k->program (t)->playNote (key, 0, false);
    // Long enough for the voices to finish their release; the checks below expect them all to have
    // ended.
    k->render (200);

    for (int v = 0; v < KernelBase::kVoices; ++v)
    {
        // States from gateOpened to releasing count as sounding, so a silent voice must lie below
        // or above that range.
        const int state = k->voice (v).state();
        EXPECT_TRUE (state < KernelVoice::gateOpened || state > KernelVoice::releasing)
            << "voice " << v << " state " << state << " track " << k->voice (v).trackOf();
    }
    EXPECT_EQ (k->voiceList().count(), 0);
    for (int t = 0; t < kStressTracks; ++t)
        EXPECT_EQ (k->program (t)->notes().inUse(), 0) << "track " << t;

    ASSERT_TRUE (k->kernelProxy().pushBeginProgramLoad (0));
    k->clearEvents();
    ASSERT_GE (k->renderUntil (TrackLoad::kTracksLoadedEvent, 256), 0);
    // Nothing may be lost through stealing, reloading or unloading, so the free resources must
    // match the first reading.
    expectSameResources (k->freeNow(), initial);
}
