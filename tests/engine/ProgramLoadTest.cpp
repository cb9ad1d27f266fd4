/*
 * Drives a LoadKernel through program loads and checks in which block each step happens, which
 * events come back and whether buffers and modules are returned. A load runs as begin-load, loaded
 * event, images and cables, end-load, ready event. Pushed messages take effect when the kernel
 * renders, so the tests place each step by counting blocks. The tests work on the fixture's
 * kernel, new for each test, whose event log grows until clearEvents. Later tests break the normal
 * course on purpose: failed builds, lost events, voices still naming the track, a full command
 * FIFO.
 */
#include "ProgramLoadSupport.h"

#include "engine/commands/CommandBuilders.h"
#include "modules/effects/EffectSlot.h"
#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
// Proxy calls, sample releases and queued commands take the track number, which starts at 1 and
// leaves 0 for all tracks or the kit. Kernel queries and event masks use the index, one less.
// Mixing the two up addresses the neighbouring track.
constexpr int kTrack3 = 3;      // track number; index 2
constexpr int kIndex3 = 2;

// Holds the kernel and the two steps that most tests start from. A failed step shows as a returned
// block of -1, so callers that depend on it compare the result with 0.
struct ProgramLoad : ::testing::Test
{
    // Declared before proxy, because members are initialised in this order and proxy refers into
    // the kernel.
    std::unique_ptr<LoadKernel> kernel = std::make_unique<LoadKernel>();
    AudioKernelProxy& proxy = kernel->kernelProxy();

    /** Runs a begin-load until the loaded event; its block. */
    int release (int trackNumber)
    {
        // The push only queues the message; the blocks rendered by renderUntil carry it out.
        // Events logged before that call are not looked at, so an earlier loaded event cannot
        // satisfy the wait.
        EXPECT_TRUE (proxy.pushBeginProgramLoad (trackNumber));
        return kernel->renderUntil (TrackLoad::kTracksLoadedEvent);
    }

    /** A whole load of the small program; the block of the ready event. */
    int load (int trackNumber)
    {
        // The block returned by the release is dropped here. The data must still wait for the
        // loaded event, since an end-load taken during the release is ignored.
        release (trackNumber);
        pushSmallProgram (proxy, trackNumber);
        EXPECT_TRUE (proxy.pushEndProgramLoad (trackNumber));
        return kernel->renderUntil (TrackLoad::kTracksReadyEvent);
    }

    // Counts over the log since the last clearEvents, so a test that cares about one phase clears
    // the log first.
    int countEvents (uint32_t kind) const
    {
        int n = 0;
        for (int e = 0; e < kernel->eventCount; ++e)
            n += kernel->events[e].kind() == kind ? 1 : 0;
        return n;
    }
};

/** A kit slot whose state takes several pieces. */
int bigStateSlot()
{
    // The bound of 300 matches the image length used by the piece test, which must fit inside the
    // state. Gives -1 when no slot from 55 up is large enough.
    for (int slot = 55; slot < kModuleSlotCount; ++slot)
        if (getModuleEngineStateSize (moduleTypeOfSlot (slot)) >= 300)
            return slot;
    return -1;
}
} // namespace

//==============================================================================
// The whole protocol for one track, block by block.
TEST_F (ProgramLoad, ReleaseEmptyDataAndReadyInTheirBlocks)
{
    // Voice 5 names the track to be loaded and voice 9 another one, so the release can be shown to
    // touch only the first.
    kernel->giveVoice (5, kIndex3);
    kernel->giveVoice (9, 7);
    kernel->render();

    ASSERT_TRUE (proxy.pushBeginProgramLoad (kTrack3));
    kernel->render();   // block 2 executes the begin-load
    // The reference for the block counts below: voices released at begun + 4, loaded event at
    // begun + 6.
    const int begun = kernel->blocks;
    EXPECT_EQ (kernel->loadState (kIndex3), TrackLoad::releasing);
    EXPECT_FALSE (kernel->isTrackActive (kIndex3)) << "silent from the next block on";
    EXPECT_TRUE (kernel->isLoadingOne());
    EXPECT_EQ (kernel->loadingTrack(), kIndex3);
    const uint32_t flags = kernel->program (kIndex3)->flags();
    EXPECT_NE (flags & QMXProgram::kLoadingFlag, 0u);
    EXPECT_EQ (flags & 0xFFu, 0x42u) << "track 2 and its bit";
    ASSERT_EQ (kernel->sampleReleaseCount, 1);
    EXPECT_EQ (kernel->sampleReleases[0], kTrack3);

    // Ends at begun + 3, the last block in which the old voices may still run.
    kernel->render (3);
    EXPECT_EQ (kernel->voice (5).trackOf(), kIndex3) << "the voices may still finish";
    kernel->render();
    EXPECT_EQ (kernel->blocks, begun + 4);
    EXPECT_EQ (kernel->voice (5).trackOf(), KernelVoice::kNoTrack) << "released in the fourth block after";
    EXPECT_EQ (kernel->voiceList().trackMask (kIndex3), 0u);
    EXPECT_EQ (kernel->voice (9).trackOf(), 7) << "only the track's own voices";

    const int loaded = kernel->renderUntil (TrackLoad::kTracksLoadedEvent);
    EXPECT_EQ (loaded, begun + 6);
    ASSERT_EQ (kernel->eventCount, 1);
    EXPECT_EQ (kernel->events[0].length, 8u);
    // For index 2 the mask is 0x0004, which makes the word 0x045A: the mask starts at bit 8 and
    // the event kind is the low byte.
    EXPECT_EQ (kernel->events[0].word, (1u << kIndex3) << 8 | 0x5Au);
    EXPECT_NE (kernel->program (kIndex3)->flags() & QMXProgram::kUnbuiltFlag, 0u) << "empty when reported";
    EXPECT_EQ (kernel->loadState (kIndex3), TrackLoad::waitingForData);

    pushSmallProgram (proxy, kTrack3);
    ASSERT_TRUE (proxy.pushEndProgramLoad (kTrack3));
    // One block takes the images, the cables and the end-load in the order they were pushed, and
    // builds the program at once.
    kernel->render();
    EXPECT_TRUE (kernel->isProgramLoaded (kIndex3));
    EXPECT_TRUE (kernel->isTrackEnabled (kIndex3));
    EXPECT_TRUE (kernel->program (kIndex3)->isBound());
    EXPECT_FALSE (kernel->isLoadingOne());
    // The build is already done in this block, but ready is reported three blocks later.
    const int data = kernel->blocks;
    EXPECT_EQ (kernel->renderUntil (TrackLoad::kTracksReadyEvent), data + 3);
    EXPECT_EQ (kernel->loadState (kIndex3), TrackLoad::ready);

    // Twenty quiet blocks would expose a ready event that is sent again while nothing changes.
    kernel->render (20);
    ASSERT_EQ (kernel->eventCount, 2) << "one ready event, not one per block";
    EXPECT_EQ (kernel->events[1].word, (1u << kIndex3) << 8 | 0x5Du);
    EXPECT_EQ (kernel->lastReadyMask(), 1u << kIndex3);
}

// Cuts a 300 byte image into pieces, checks them on the wire, then hands them to the kernel. The
// values must arrive unchanged, while the header fields that belong to the engine stay its own.
TEST_F (ProgramLoad, AnImageArrivesInPiecesAndKeepsTheEngineHeader)
{
    const int slot = bigStateSlot();
    ASSERT_GE (slot, 0);
    std::vector<uint8_t> image = stateImage (slot);
    image.resize (300);
    // Gives each word behind the header its own value, such as 0.1 at byte 100, so a piece copied
    // to the wrong offset shows up in the comparison.
    for (size_t i = sizeof (ModuleEngineState); i + 4 <= image.size(); i += 4)
    {
        const uint32_t bits = floatBits (0.001f * static_cast<float> (i));
        std::memcpy (image.data() + i, &bits, 4);
    }

    // The pieces as they travel on ring 1.
    AudioKernelProxy wire;
    // This proxy is separate from the kernel's, so its ring can be popped by the test before a
    // kernel takes the pieces.
    ASSERT_TRUE (pushImage (wire, 0, slot, image));
    // Room for four although three are expected, so one piece too many is noticed.
    CommandMessage pieces[4];
    int n = 0;
    while (n < 4 && wire.guiRing().pop (pieces[n]))
        ++n;
    ASSERT_EQ (n, 3);
    // 300 bytes split into 116, 116 and 68. The length adds the 8 bytes of the command word and
    // the piece header, giving 124, 124 and 76.
    const uint32_t lengths[3] = { 124, 124, 76 };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (pieces[i].words[0], lengths[i]);
        EXPECT_EQ (pieces[i].words[1] & 0xFFu, 0xC7u);
        const TrackLoad::PieceHeader h = TrackLoad::decodePieceHeader (pieces[i].words[2]);
        EXPECT_EQ (h.pieceIndex, i);
        EXPECT_EQ (h.last, i == 2);
        EXPECT_EQ (h.pieceBytes, i == 2 ? 68 : 116);
    }

    ModuleEngineState& state = *kernel->moduleAt (0, slot);
    // The low 12 bits of typeInstance hold the cable counts. Setting them before the pieces arrive
    // shows whether the copy overwrites them.
    state.typeInstance |= 0x0C3u;   // cables counted on the engine side
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE (proxy.pushGuiMessage (pieces[i]));
    kernel->render();

    const auto* bytes = reinterpret_cast<const uint8_t*> (&state);
    // Starts behind the header, because the header is not taken over byte for byte: the globals
    // pointer and the cable counts are the engine's.
    for (size_t i = sizeof (ModuleEngineState); i < image.size(); ++i)
        ASSERT_EQ (bytes[i], image[i]) << i;
    EXPECT_EQ (state.globals, kernel->globals()) << "never the GUI's pointer";
    EXPECT_EQ (engineStateOwner (state), 0);
    EXPECT_EQ (engineStateSlot (state), slot);
    EXPECT_TRUE (isEngineStateLoaded (state));
    EXPECT_EQ (state.typeInstance & 0xFFFu, 0x0C3u) << "cable counts kept";

    // A raw copy clears the counts instead.
    ASSERT_TRUE (pushImage (proxy, 0, slot, image, true));
    kernel->render();
    EXPECT_EQ (state.typeInstance & 0xFFFu, 0u);
}

// Sends more data than the state can hold, then a piece that lies about its length. Neither may
// write where it should not.
TEST_F (ProgramLoad, PiecesPastTheStateAreRefused)
{
    constexpr int slot = QMXProgram::kProgramHeaderSlot;
    QMXProgram& p = *kernel->program (kIndex3);
    const int size = getModuleEngineStateSize (moduleTypeOfSlot (slot));
    auto* header = reinterpret_cast<uint8_t*> (p.moduleState (slot));
    // Whatever lies behind the state: the next state or the padding.
    std::vector<uint8_t> behind (header + size, header + size + 64);

    std::vector<uint8_t> image = stateImage (slot);
    // Three full pieces more than the state needs, filled with 0xAB, so a write past the end would
    // change the 64 bytes saved above.
    image.resize (static_cast<size_t> (size) + 3 * kModuleDataPieceBytes, 0xAB);
    ASSERT_TRUE (pushImage (proxy, kTrack3, slot, image));
    kernel->render();
    EXPECT_EQ (std::vector<uint8_t> (header + size, header + size + 64), behind);

    // A piece whose header claims more words than came with it.
    CommandMessage m {};
    // The length covers words 1 to 3, so a single data word travels with this piece. Trusting the
    // claimed count would copy words that never came.
    m.words[0] = 12;
    m.words[1] = 0x47u | kTrack3 << 8 | moduleKindOfSlot (slot) << 16 | moduleTypeOfSlot (slot) << 24;
    m.words[2] = 0u | 60u << 8 | 1u << 16;     // claims 56 words
    m.words[3] = 0x01010101u;
    ASSERT_TRUE (proxy.pushGuiMessage (m));
    // Read after the push but before the render, which is when the kernel takes the message.
    const uint32_t before = engineStateWord (*p.moduleState (slot), 4);
    kernel->render();
    EXPECT_EQ (engineStateWord (*p.moduleState (slot), 4), before);
}

//==============================================================================
TEST_F (ProgramLoad, ASecondBeginLoadWhileReleasingChangesNothing)
{
    ASSERT_TRUE (proxy.pushBeginProgramLoad (kTrack3));
    kernel->render (2);
    // The begin-load is taken in the first of the two blocks and the second counts down to 3. A
    // restart by the repeated begin-load would show as a higher count than the 2 expected next.
    EXPECT_EQ (kernel->loadCountdown (kIndex3), 3);
    ASSERT_TRUE (proxy.pushBeginProgramLoad (kTrack3));
    kernel->render();
    EXPECT_EQ (kernel->loadCountdown (kIndex3), 2) << "the countdown runs on";
    EXPECT_EQ (kernel->sampleReleaseCount, 1);
    // A load of all tracks that includes the releasing one is dropped whole.
    ASSERT_TRUE (proxy.pushBeginProgramLoad (0));
    kernel->render();
    EXPECT_EQ (kernel->loadState (0), TrackLoad::empty);
    EXPECT_FALSE (kernel->isLoadingAll());
    kernel->renderUntil (TrackLoad::kTracksLoadedEvent);
    // Three begin-loads were pushed, but only the first one ran, so one loaded event is the total.
    EXPECT_EQ (countEvents (TrackLoad::kTracksLoadedEvent), 1);
}

TEST_F (ProgramLoad, TracksReadyTogetherShareOneEventAndAReleaseGoesFirst)
{
    // Both begin-loads are taken in the same block, so their countdowns end together and one event
    // carries both bits.
    ASSERT_TRUE (proxy.pushBeginProgramLoad (1));
    ASSERT_TRUE (proxy.pushBeginProgramLoad (2));
    kernel->renderUntil (TrackLoad::kTracksLoadedEvent);
    ASSERT_EQ (kernel->eventCount, 1);
    EXPECT_EQ (kernel->events[0].mask(), 0x3u) << "both released in one block";

    // Track 4's release lands in the block in which 1 and 2 report ready:
    // a release is reported six blocks after its begin-load, ready three
    // after the end-load.
    kernel->clearEvents();
    ASSERT_TRUE (proxy.pushBeginProgramLoad (4));
    // Call the first of these blocks B, the one that takes the begin-load. The end-loads are then
    // taken in B + 3, so both reports fall due in B + 6; the loaded event goes out there and ready
    // follows in B + 7.
    kernel->render (3);
    pushSmallProgram (proxy, 1);
    pushSmallProgram (proxy, 2);
    ASSERT_TRUE (proxy.pushEndProgramLoad (1));
    ASSERT_TRUE (proxy.pushEndProgramLoad (2));
    kernel->render (8);

    ASSERT_EQ (kernel->eventCount, 2);
    EXPECT_EQ (kernel->events[0].kind(), 0x5Au);
    EXPECT_EQ (kernel->events[0].mask(), 1u << 3);
    EXPECT_EQ (kernel->events[1].kind(), 0x5Du);
    EXPECT_EQ (kernel->events[1].mask(), 0x3u) << "one event for both";
    EXPECT_EQ (kernel->events[1].block, kernel->events[0].block + 1) << "ready follows the release";
}

TEST_F (ProgramLoad, AReloadOfTheOnlyReadyTrackIsReportedAgain)
{
    ASSERT_GT (load (kTrack3), 0);
    kernel->clearEvents();
    // The ready mask is 0x0004 before and after, so a report sent only when the mask differs would
    // leave the GUI side waiting.
    EXPECT_GT (load (kTrack3), 0) << "the same ready mask as before the load, reported anyway";
}

// Number 0 in a begin-load or end-load stands for all tracks. The tracks share one release and one
// loaded event, but each gets its own data.
TEST_F (ProgramLoad, ALoadOfAllTracksRunsThemTogether)
{
    ASSERT_TRUE (proxy.pushBeginProgramLoad (0));
    kernel->render();
    EXPECT_TRUE (kernel->isLoadingAll());
    ASSERT_EQ (kernel->sampleReleaseCount, 1);
    // One release call with 0 stands for all tracks, in place of sixteen calls.
    EXPECT_EQ (kernel->sampleReleases[0], 0);
    kernel->renderUntil (TrackLoad::kTracksLoadedEvent);
    ASSERT_EQ (kernel->eventCount, 1);
    EXPECT_EQ (kernel->events[0].mask(), 0xFFFFu);

    for (int t = 1; t <= 16; ++t)
    {
        pushSmallProgram (proxy, t);
        ASSERT_TRUE (proxy.pushEndProgramLoad (t));
    }
    // Each track has had its own end-load; this one closes the load as a whole, after which
    // isLoadingAll is false.
    ASSERT_TRUE (proxy.pushEndProgramLoad (0));
    kernel->render();
    EXPECT_FALSE (kernel->isLoadingAll());
    EXPECT_GT (kernel->renderUntil (TrackLoad::kTracksReadyEvent), 0);
    EXPECT_EQ (kernel->events[kernel->eventCount - 1].mask(), 0xFFFFu);
}

TEST_F (ProgramLoad, AnUnloadLeadsToReadyWithoutAProgram)
{
    release (kTrack3);
    // The command carries the track number in its second byte. No image, cable or end-load
    // follows, and the track still reaches ready.
    ASSERT_TRUE (kernel->queueCommand (0x4Au | kTrack3 << 8));
    kernel->render();
    EXPECT_TRUE (kernel->isUnloaded (kIndex3));
    EXPECT_GT (kernel->renderUntil (TrackLoad::kTracksReadyEvent), 0);
    EXPECT_EQ (kernel->loadState (kIndex3), TrackLoad::ready);
    // Ready alone does not mean playable: an unloaded track is ready but not active.
    EXPECT_FALSE (kernel->isTrackActive (kIndex3));
}

//==============================================================================
TEST_F (ProgramLoad, TheAmplifierPairIsBoundAndGivenBackWithTheProgram)
{
    // Taken before the first load, so the comparison at the end covers all that the program took,
    // modules as well as output buffers.
    const ResourceRow before = kernel->freeNow();
    ASSERT_GT (load (kTrack3), 0);
    EXPECT_EQ (kernel->boundOutputPairs (kIndex3), 1);
    for (int i = 0; i < 2; ++i)
    {
        // Each track has four outputs, so index 2 owns 8 to 11. Pair 0 is 8 and 9, held by pool
        // buffers with a single reference; output 10 belongs to the unused second pair and stays
        // on the shared silent block.
        SignalBuffer* out = kernel->output (4 * kIndex3 + i);
        EXPECT_TRUE (kernel->signalBuffers().owns (out));
        EXPECT_EQ (out->refCount(), 1);
    }
    EXPECT_EQ (kernel->output (4 * kIndex3 + 2), sharedSilentBlock());
    EXPECT_GT (kernel->trackResources (kIndex3).pools[modulePool (typeCode (ModuleType::KeyTrigg))], 0);

    // A begin-load by itself gives the buffers back; no new program has to arrive first.
    release (kTrack3);
    EXPECT_EQ (kernel->boundOutputPairs (kIndex3), 0);
    EXPECT_EQ (kernel->output (4 * kIndex3), sharedSilentBlock());
    expectSameResources (kernel->freeNow(), before);
}

TEST_F (ProgramLoad, ABoundAmplifierPairStartsEachBlockCleared)
{
    ASSERT_GT (load (kTrack3), 0);
    ASSERT_EQ (kernel->boundOutputPairs (kIndex3), 1);
    for (int i = 0; i < 2; ++i)
    {
        float* samples = kernel->output (4 * kIndex3 + i)->samples();
        // Leaves a value that no voice will overwrite, so zeros afterwards can only come from the
        // clear.
        std::fill (samples, samples + kSignalBlockSamples, 0.75f);
    }
    // The generic voices' render sums into the track outputs (the product's
    // kernel renders into its own bus and leaves them alone); no voice
    // plays, so each pair holds the clear it starts from.
    SignalBuffer* outputs[KernelBase::kOutputBuffers];
    for (int i = 0; i < KernelBase::kOutputBuffers; ++i)
        outputs[i] = kernel->output (i);
    PluginSoftwareKernel& generic = *kernel;
    // The qualified name switches off virtual dispatch, so this runs the generic version and not
    // an override in the product kernel.
    generic.PluginSoftwareKernel::renderVoices (outputs);
    for (int i = 0; i < 2; ++i)
    {
        const float* samples = kernel->output (4 * kIndex3 + i)->samples();
        EXPECT_TRUE (std::all_of (samples, samples + kSignalBlockSamples, [] (float v) { return v == 0.0f; })) << i;
    }
}

TEST_F (ProgramLoad, AnOldProgramsModulesDoNotComeBackWithTheNextOne)
{
    release (kTrack3);
    // Only the first program brings this module. After the plain load below its instance must be
    // gone, which shows that emptying a track also forgets which slots were loaded.
    pushImage (proxy, kTrack3, QMXProgram::kProgInputsSlot, stateImage (QMXProgram::kProgInputsSlot));
    pushSmallProgram (proxy, kTrack3);
    ASSERT_TRUE (proxy.pushEndProgramLoad (kTrack3));
    ASSERT_GT (kernel->renderUntil (TrackLoad::kTracksReadyEvent), 0);
    EXPECT_NE (kernel->program (kIndex3)->moduleInstance (QMXProgram::kProgInputsSlot), nullptr);
    ASSERT_GT (load (kTrack3), 0);
    EXPECT_EQ (kernel->program (kIndex3)->moduleInstance (QMXProgram::kProgInputsSlot), nullptr);
}

//==============================================================================
// A build that fails leaves the track empty, with nothing taken, and the
// GUI side can start over.
TEST_F (ProgramLoad, AFailedBuildLeavesTheTrackLoadable)
{
    const ResourceRow before = kernel->freeNow();
    release (kTrack3);
    // More voice-level modules than a voice has pointers for.
    std::vector<Connection> cables;
    // Slots 0 to 19 and slot 22 all feed slot 21, so 22 slots take part in the graph.
    for (int slot = 0; slot < 20; ++slot)
        cables.push_back (cable (slot, 0, 21, 0));
    cables.push_back (cable (22, 0, 21, 0));
    pushImage (proxy, kTrack3, QMXProgram::kKeyTriggSlot, stateImage (QMXProgram::kKeyTriggSlot));
    pushCables (proxy, kTrack3, cables);
    ASSERT_TRUE (proxy.pushEndProgramLoad (kTrack3));
    // A good build would report ready in the fourth block, so eight are enough to show that no
    // report comes.
    kernel->render (8);
    EXPECT_EQ (kernel->globals()->errorWord, -1);
    // The track falls back to the state it had before the end-load, which is what lets the GUI
    // side begin again.
    EXPECT_EQ (kernel->loadState (kIndex3), TrackLoad::waitingForData);
    EXPECT_FALSE (kernel->isProgramLoaded (kIndex3));
    EXPECT_FALSE (kernel->isTrackEnabled (kIndex3));
    EXPECT_EQ (countEvents (TrackLoad::kTracksReadyEvent), 0);
    // Modules taken before the build gave up must be back in their pools, or repeated failures
    // would drain them.
    const ResourceRow failed = kernel->freeNow();
    EXPECT_EQ (failed.blockBuffers, before.blockBuffers);
    for (int p = 0; p < ModulePoolSet::kPoolCount; ++p)
        EXPECT_EQ (failed.pools[p], before.pools[p]) << "pool " << p;

    // Start over: the begin-load is answered at once, and a good program builds.
    kernel->clearEvents();
    EXPECT_EQ (release (kTrack3), kernel->blocks);
    EXPECT_EQ (kernel->events[0].mask(), 1u << kIndex3);
    kernel->globals()->errorWord = 0;
    pushSmallProgram (proxy, kTrack3);
    ASSERT_TRUE (proxy.pushEndProgramLoad (kTrack3));
    EXPECT_GT (kernel->renderUntil (TrackLoad::kTracksReadyEvent), 0);
    EXPECT_TRUE (kernel->isTrackActive (kIndex3));
}

// Events lost on the way: the GUI side times out and repeats its step; the
// engine reports again without redoing the work.
TEST_F (ProgramLoad, ALostLoadedEventIsReportedAgainOnARepeatedBeginLoad)
{
    ASSERT_TRUE (proxy.pushBeginProgramLoad (kTrack3));
    // Six blocks stop just before the loaded event is due. The next one runs with a full outgoing
    // box, so the event has nowhere to go.
    kernel->render (6);
    kernel->starveOutgoingBox = true;
    kernel->render();
    kernel->starveOutgoingBox = false;
    // The state moves on although the event was lost. The engine does not try again by itself, as
    // the 40 quiet blocks show.
    ASSERT_EQ (kernel->loadState (kIndex3), TrackLoad::waitingForData);
    kernel->render (40);
    ASSERT_EQ (kernel->eventCount, 0) << "the event was lost";

    ASSERT_TRUE (proxy.pushBeginProgramLoad (kTrack3));
    // The repeated begin-load is taken in this block and answered in the next, without another
    // countdown.
    kernel->render();
    ASSERT_EQ (kernel->eventCount, 0) << "reported by the next step";
    kernel->render();
    ASSERT_EQ (kernel->eventCount, 1);
    EXPECT_EQ (kernel->events[0].word, (1u << kIndex3) << 8 | 0x5Au);
    EXPECT_EQ (kernel->sampleReleaseCount, 1) << "nothing released twice";
    EXPECT_EQ (kernel->loadState (kIndex3), TrackLoad::waitingForData);
}

TEST_F (ProgramLoad, ALostReadyEventIsReportedAgainOnARepeatedEndLoad)
{
    release (kTrack3);
    pushSmallProgram (proxy, kTrack3);
    ASSERT_TRUE (proxy.pushEndProgramLoad (kTrack3));
    // Ready is due in the fourth block after the push, so three run normally and the fourth meets
    // the full box.
    kernel->render (3);
    kernel->starveOutgoingBox = true;
    kernel->render();
    kernel->starveOutgoingBox = false;
    ASSERT_EQ (kernel->loadState (kIndex3), TrackLoad::ready);
    kernel->clearEvents();
    kernel->render (40);
    ASSERT_EQ (kernel->eventCount, 0) << "the event was lost";

    // The instance of the key trigger slot. Comparing the pointer before and after shows that the
    // repeated end-load left the built program alone.
    ModuleInstance* header = kernel->program (kIndex3)->moduleInstance (QMXProgram::kKeyTriggSlot);
    const ResourceRow before = kernel->freeNow();
    ASSERT_TRUE (proxy.pushEndProgramLoad (kTrack3));
    // One block takes the repeated end-load and the other sends the report.
    kernel->render (2);
    ASSERT_EQ (kernel->eventCount, 1);
    EXPECT_EQ (kernel->events[0].word, (1u << kIndex3) << 8 | 0x5Du);
    EXPECT_EQ (kernel->program (kIndex3)->moduleInstance (QMXProgram::kKeyTriggSlot), header) << "not rebuilt";
    EXPECT_EQ (kernel->freeNow().pools[0], before.pools[0]);
}

// A voice that still names a track its load emptied plays nothing, yet an
// end-load refuses to build under it: the refusal lets it go, and the
// repeated end-load builds the program.
TEST_F (ProgramLoad, AnEndLoadRefusedUnderVoicesOfAnEmptiedTrackLetsThemGoAndItsRepeatBuilds)
{
    ASSERT_GT (release (kTrack3), 0);
    ASSERT_EQ (kernel->loadState (kIndex3), TrackLoad::waitingForData);
    // Given after the release is done, because the release itself would have let this voice go.
    kernel->giveVoice (5, kIndex3);
    pushSmallProgram (proxy, kTrack3);
    kernel->clearEvents();
    ASSERT_TRUE (proxy.pushEndProgramLoad (kTrack3));
    kernel->render (4);
    EXPECT_FALSE (kernel->isProgramLoaded (kIndex3)) << "refused under the voice";
    EXPECT_EQ (countEvents (TrackLoad::kTracksReadyEvent), 0);
    EXPECT_EQ (kernel->voiceList().trackMask (kIndex3), 0u) << "the voice was let go";

    // No data is pushed again: the images and cables sent before the refusal are still there for
    // this build.
    ASSERT_TRUE (proxy.pushEndProgramLoad (kTrack3));
    EXPECT_GT (kernel->renderUntil (TrackLoad::kTracksReadyEvent), 0) << "the repeat builds";
    EXPECT_TRUE (kernel->isTrackActive (kIndex3));
}

TEST_F (ProgramLoad, AnEndLoadBeforeTheReleaseIsDoneIsIgnored)
{
    ASSERT_TRUE (proxy.pushBeginProgramLoad (kTrack3));
    // The countdown still stands at 3 here, so the old program has not been emptied when the
    // end-load arrives.
    kernel->render (2);
    pushSmallProgram (proxy, kTrack3);
    ASSERT_TRUE (proxy.pushEndProgramLoad (kTrack3));
    kernel->render();
    EXPECT_FALSE (kernel->isProgramLoaded (kIndex3));
    EXPECT_FALSE (kernel->program (kIndex3)->isBound());
}

//==============================================================================
namespace
{
std::vector<uint8_t> effectImage (int slot)
{
    std::vector<uint8_t> image = stateImage (slot);
    auto* state = reinterpret_cast<ModuleEngineState*> (image.data());
    // Marks a Bypass effect as held in the slot, so the image brings an inner effect that has to
    // be bound along with the slot's own module.
    setEffectSlotHeld (*state, typeCode (ModuleType::Bypass), true, 0);
    return image;
}
} // namespace

// An effect image replaces the running effect: released before the first
// piece, bound again after the last. Its outputs are the program's own
// blocks (the kit chain's at the kit level), never pool buffers, so a last
// piece without its first takes nothing either.
TEST_F (ProgramLoad, AnEffectImageRebindsTheRunningEffect)
{
    constexpr int insert = QMXProgram::kFirstInsertSlot;
    release (kTrack3);
    pushImage (proxy, kTrack3, insert, effectImage (insert));
    pushSmallProgram (proxy, kTrack3);
    ASSERT_TRUE (proxy.pushEndProgramLoad (kTrack3));
    ASSERT_GT (kernel->renderUntil (TrackLoad::kTracksReadyEvent), 0);
    ModuleInstance* effect = kernel->program (kIndex3)->effectModule (insert);
    ASSERT_NE (effect, nullptr);

    const std::vector<uint8_t> image = effectImage (insert);
    ASSERT_GT (image.size(), static_cast<size_t> (kModuleDataPieceBytes)) << "two pieces";
    // Taken with the effect already running, so a replacement that gives back what it took leaves
    // the counts equal.
    const ResourceRow before = kernel->freeNow();
    ASSERT_TRUE (pushImage (proxy, kTrack3, insert, image));
    kernel->render();
    EXPECT_TRUE (isModuleBound (*effect));
    ASSERT_NE (effectSlotRun (*effect).held, nullptr);
    SignalBuffer** outs = moduleOutputs (effect);
    ASSERT_NE (outs, nullptr);
    // The outputs must not belong to the signal buffer pool, because a rebind would otherwise take
    // buffers each time.
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE (kernel->signalBuffers().owns (outs[i]));
    const ModuleEngineState& state = *kernel->program (kIndex3)->moduleState (insert);
    EXPECT_EQ (state.placement & 0xFFu, 2u) << "an effect's loaded byte";
    // The held effect has a state of its own, and its globals pointer must also be the kernel's.
    EXPECT_EQ (effectSlotHeldState (const_cast<ModuleEngineState&> (state))->globals, kernel->globals());

    // The last piece alone, twice: the held effect is replaced, nothing kept.
    ModuleDataPlan plan;
    ASSERT_TRUE (planModuleData (static_cast<int> (image.size()), plan));
    CommandMessage last;
    // Builds just the final piece. Without the first piece nothing releases the running effect
    // beforehand, so the bind has to cope with one that is still held.
    makeModuleDataPiece (last, typeCode (ModuleType::Effect), moduleKindOfSlot (insert), kTrack3,
                         moduleInstanceOfSlot (insert), image.data(), plan, plan.pieces - 1, false);
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE (proxy.pushGuiMessage (last));
    kernel->render (4);
    EXPECT_TRUE (isModuleBound (*effect));
    EXPECT_NE (effectSlotRun (*effect).held, nullptr);
    expectSameResources (kernel->freeNow(), before);

    // At the kit level the effect's outputs stay on the silent block; the
    // kit chain points them at its own buffers when it runs the effect.
    constexpr int kitEffect = 66;
    // Track number 0 addresses the kit, so the image goes to the kernel's own module and not to a
    // program's.
    ASSERT_TRUE (pushImage (proxy, 0, kitEffect, effectImage (kitEffect)));
    kernel->render();
    ModuleInstance* kit = kernel->engineModuleRecord (kitEffect);
    ASSERT_NE (kit, nullptr);
    EXPECT_TRUE (isModuleBound (*kit));
    kernel->render (4);
}

//==============================================================================
namespace
{
/** The voice playing the track, or -1. */
int voiceOf (LoadKernel& k, int track)
{
    // Gives the lowest voice when several name the track; the tests here play one note with one
    // voice a note.
    for (int v = 0; v < KernelBase::kVoices; ++v)
        if (k.voice (v).trackOf() == track)
            return v;
    return -1;
}

// Relies on the order of the voice states: those from gateOpened to releasing count as sounding. A
// state added between them would count too.
bool sounds (const KernelVoice& v)
{
    return v.state() >= KernelVoice::gateOpened && v.state() <= KernelVoice::releasing;
}
} // namespace

// Cables and an end-load for a track whose voice sounds would rebuild the
// graph under it: refused. Once the voice is done the end-load builds.
TEST_F (ProgramLoad, ARebuildWaitsUntilNoVoicePlaysTheTrack)
{
    release (kTrack3);
    pushSmallProgram (proxy, kTrack3);
    // The envelope image makes the voice predictable: it holds for as long as the note does and
    // ends as soon as the note is let go.
    pushImage (proxy, kTrack3, 14, envelopeImage());
    ASSERT_TRUE (proxy.pushEndProgramLoad (kTrack3));
    ASSERT_GT (kernel->renderUntil (TrackLoad::kTracksReadyEvent), 0);
    QMXProgram& p = *kernel->program (kIndex3);
    p.playNote (kIndex3, 100, true);
    kernel->render (3);
    const int v = voiceOf (*kernel, kIndex3);
    ASSERT_GE (v, 0);
    ASSERT_TRUE (sounds (kernel->voice (v)));
    const int cables = p.graph().getNumConnections();

    // One cable where the small program sent two, so an accepted edit would change the count
    // compared below.
    pushCables (proxy, kTrack3, { cable (QMXProgram::kKeyTriggSlot, 0, 14, 0) });
    pushImage (proxy, kTrack3, QMXProgram::kKeyTriggSlot, stateImage (QMXProgram::kKeyTriggSlot));
    ASSERT_TRUE (proxy.pushEndProgramLoad (kTrack3));
    kernel->render (2);
    EXPECT_EQ (p.graph().getNumConnections(), cables);
    EXPECT_TRUE (p.isBound());
    EXPECT_TRUE (sounds (kernel->voice (v)));
    // The note list is a second witness: even a rebuild from identical data would empty it, while
    // the graph would look the same.
    EXPECT_EQ (p.notes().inUse(), 1) << "a rebuild empties the note list";

    p.playNote (kIndex3, 0, false);
    kernel->render (8);
    ASSERT_FALSE (sounds (kernel->voice (v)));
    kernel->clearEvents();
    // Only the end-load is repeated. The voice no longer sounds but may still name the track, and
    // that does not hold up the build.
    ASSERT_TRUE (proxy.pushEndProgramLoad (kTrack3));
    EXPECT_GT (kernel->renderUntil (TrackLoad::kTracksReadyEvent), 0) << "built and reported";
    EXPECT_TRUE (p.isBound());
    EXPECT_EQ (kernel->voice (v).trackOf(), KernelVoice::kNoTrack) << "its ready voice let go of the old graph";
}

// A load's last end-load builds whatever still names the track: a voice
// sounding the bound program (an edit's rebuild) or one naming the emptied
// track. The voice is let go and the new graph plays the next note.
TEST_F (ProgramLoad, ALoadsLastEndLoadBuildsUnderTheVoicesThatStillNameTheTrack)
{
    ASSERT_GT (load (kTrack3), 0);
    AudioKernelProxy& px = proxy;
    QMXProgram& p = *kernel->program (kIndex3);
    // Each case leaves the track loaded for the next.
    for (const bool bound : { true, false })
    {
        SCOPED_TRACE (bound ? "a sounding voice of the bound program" : "a voice naming the emptied track");
        int v = 5;
        if (bound)
        {
            p.playNote (kIndex3, 100, true);
            kernel->render (3);
            v = voiceOf (*kernel, kIndex3);
            ASSERT_GE (v, 0);
            ASSERT_TRUE (sounds (kernel->voice (v)));
        }
        else
        {
            ASSERT_TRUE (px.pushBeginProgramLoad (kTrack3));
            ASSERT_GT (kernel->renderUntil (TrackLoad::kTracksLoadedEvent), 0);
            // Voice 5 is handed over after the loaded event, so it names a track that has no
            // program.
            kernel->giveVoice (v, kIndex3);
        }
        pushSmallProgram (px, kTrack3);
        kernel->clearEvents();
        if (bound)
        {
            // Shows first that the ordinary end-load is refused under this voice, so the build
            // below is due to the last end-load alone.
            ASSERT_TRUE (px.pushEndProgramLoad (kTrack3));
            kernel->render (4);
            ASSERT_EQ (countEvents (TrackLoad::kTracksReadyEvent), 0) << "an ordinary end-load is refused";
            ASSERT_TRUE (sounds (kernel->voice (v)));
        }

        // Unlike the ordinary end-load this one does not wait for silence: voice release and build
        // both happen in the block that takes it.
        ASSERT_TRUE (px.pushLastEndProgramLoad (kTrack3));
        kernel->render();
        EXPECT_TRUE (kernel->isProgramLoaded (kIndex3)) << "built in the block that took it";
        EXPECT_TRUE (p.isBound());
        EXPECT_EQ (kernel->voice (v).trackOf(), KernelVoice::kNoTrack) << "the voice was let go";
        EXPECT_EQ (kernel->voiceList().trackMask (kIndex3), 0u);
        EXPECT_GT (kernel->renderUntil (TrackLoad::kTracksReadyEvent), 0) << "and reported ready";
        EXPECT_EQ (kernel->loadState (kIndex3), TrackLoad::ready);

        p.playNote (kIndex3, 100, true);
        kernel->render (3);
        const int next = voiceOf (*kernel, kIndex3);
        ASSERT_GE (next, 0);
        EXPECT_TRUE (sounds (kernel->voice (next))) << "the new program plays";
        // Ends the note so that the next case starts without a sounding voice.
        p.playNote (kIndex3, 0, false);
        kernel->render (8);
    }
}

// An unload while a voice sounds releases the voice (0x4C) first and
// empties the program once it is gone; nothing is left sounding.
TEST_F (ProgramLoad, AnUnloadWhileAVoiceSoundsReleasesItFirst)
{
    const ResourceRow empty = kernel->freeNow();
    ASSERT_GT (load (kTrack3), 0);
    QMXProgram& p = *kernel->program (kIndex3);
    p.playNote (kIndex3, 100, true);
    kernel->render (3);
    const int v = voiceOf (*kernel, kIndex3);
    ASSERT_GE (v, 0);

    // Queued while the note is still held; no note off is sent in this test.
    ASSERT_TRUE (kernel->queueCommand (0x4Au | kTrack3 << 8));
    kernel->render();
    EXPECT_EQ (kernel->voice (v).trackOf(), KernelVoice::kNoTrack);
    // The voice goes in the first block and the program in the second, so the graph is not taken
    // away while a voice still uses it.
    kernel->render();
    EXPECT_FALSE (p.isBound());
    EXPECT_TRUE (kernel->isUnloaded (kIndex3));
    EXPECT_FALSE (kernel->isTrackActive (kIndex3));
    for (int i = 0; i < KernelBase::kVoices; ++i)
        EXPECT_FALSE (sounds (kernel->voice (i))) << i;
    // The snapshot dates from before the load, so the voice and the program must both have
    // returned what they took.
    expectSameResources (kernel->freeNow(), empty);
}

// The voice release queued when the countdown ends finds the FIFO full: it
// is asked for again, and the load goes on.
TEST_F (ProgramLoad, AVoiceReleaseLostToAFullFifoIsQueuedAgain)
{
    ASSERT_GT (load (kTrack3), 0);
    kernel->program (kIndex3)->playNote (kIndex3, 100, true);
    kernel->render (3);
    const int v = voiceOf (*kernel, kIndex3);
    ASSERT_GE (v, 0);

    ASSERT_TRUE (proxy.pushBeginProgramLoad (kTrack3));
    // Stops at three blocks after the begin-load was taken, one short of the block that queues the
    // voice release.
    kernel->render (4);
    ASSERT_EQ (kernel->loadState (kIndex3), TrackLoad::releasing);
    // The kernel fills the FIFO with no-ops once and resets this flag, so a later attempt finds
    // room again.
    kernel->fillFifoOnce = true;
    kernel->render();
    // The load does not go on to empty the program here. It stays in this state while the voice
    // still names the track.
    ASSERT_EQ (kernel->loadState (kIndex3), TrackLoad::waitingForSilence);
    EXPECT_EQ (kernel->voice (v).trackOf(), kIndex3) << "its release was lost";
    kernel->clearEvents();
    // A loaded event proves that the release was queued again, since nothing else in the test lets
    // the held voice go.
    EXPECT_GT (kernel->renderUntil (TrackLoad::kTracksLoadedEvent), 0);
    EXPECT_EQ (kernel->voice (v).trackOf(), KernelVoice::kNoTrack);
}
