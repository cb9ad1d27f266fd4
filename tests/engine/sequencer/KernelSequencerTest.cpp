/*
 * Runs the software kernel with its sequencer against a fake processor and checks what comes out:
 * parameter writes, controller events, sequencer state and pattern memory. A rig owns the kernel
 * and all it is linked to, and mirrors the kernel's parameter writes into the value store it reads
 * from. A test usually prepares patterns and values, attaches them, starts the transport and
 * renders blocks; time passes only through rendering, at about 172 blocks a step. Recorded values
 * go straight into the pattern memory, or are held while the pattern is unbuilt or a snapshot is
 * pending, and then land at a later block.
 */
#include "engine/KernelTestSupport.h"

#include "engine/sequencer/QMXPatternInfoCopier.h"
#include "engine/sequencer/SequencerEngine.h"
#include "tests/support/PatternImage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
/** The processor's store as the kernel's writes leave it. */
struct StoringProcessor : FakeProcessor
{
    // The base class handles the call first, then the value is mirrored into the reader, so a test
    // can read in `values` what the kernel last wrote. Ids outside the reader's range are passed
    // to the base but not stored.
    void setParameterWithFlags (int id, float value, bool notifyGui, bool toKernel, bool controllerFeedback,
                                bool notifyHost, bool recordAutomation, bool force, bool allowLaneSelect,
                                bool kernelFlag, bool trackGesture) override
    {
        FakeProcessor::setParameterWithFlags (id, value, notifyGui, toKernel, controllerFeedback, notifyHost,
                                              recordAutomation, force, allowLaneSelect, kernelFlag, trackGesture);
        if (reader != nullptr && id >= 0 && id < static_cast<int> (reader->values.size()))
            reader->values[static_cast<size_t> (id)] = value;
    }
    // Not owned; while it is null nothing is mirrored.
    MapReader* reader = nullptr;
};

struct KernelRig
{
    // The reader is linked and given its defaults before the kernel exists, so a write made as
    // early as `initialise` already reaches the store.
    explicit KernelRig (bool buildPlayedPattern = true)
    {
        processor.reader = &reader;
        setSequencerDefaults (reader);
        kernel.reset (QMXSoftwareKernel::create());
        kernel->setProcessorLinks (nullptr, &processor, &processor, nullptr, nullptr);
        kernel->initialise();
        // The pattern played is built, as one that has been edited is;
        // recording into one that is not has its own test.
        if (buildPlayedPattern)
            patterns.buildPattern (0, 0);
    }
    // Kept out of the constructor so that a test can fill the patterns and values before the
    // kernel is given them.
    void attach() { kernel->attachKernel (&patterns, &reader); }
    // Renders without input and discards the audio. Steps count from 0, so 172 * 2 + 10 blocks
    // after a start at 0 end shortly into step 2.
    void render (int blocks)
    {
        std::vector<float> out (kOutputChannels * kEngineBlockFrames);
        for (int i = 0; i < blocks; ++i)
            kernel->renderBlock (nullptr, 0, kOutputChannels, out.data(), kEngineBlockFrames);
    }
    // Copies the writes to one parameter, oldest first, so `back()` is the latest; it is empty if
    // there were none.
    std::vector<ParameterWrite> writesOf (int id) const
    {
        std::vector<ParameterWrite> out;
        for (const auto& w : processor.writes)
            if (w.id == id)
                out.push_back (w);
        return out;
    }

    StoringProcessor processor;
    MapReader reader;
    QMXPatternRecallInfoReader patterns;
    // Declared last and so destroyed first, while the processor, reader and patterns it points to
    // still exist.
    KernelPtr kernel;
};

constexpr std::array<bool, 9> kTransportFlags { true, true, true, false, false, false, true, true, true };
} // namespace

TEST (KernelTransport, PlayAndStopGoThroughTheTransportParameter)
{
    KernelRig rig;
    rig.attach();
    rig.kernel->play (2.5);
    // Parameter 2569 carries the transport state: 1 plays, 2 pauses, 0 stops.
    auto writes = rig.writesOf (2569);
    ASSERT_EQ (writes.size(), 1u);
    EXPECT_EQ (writes[0].value, 1.0f);
    EXPECT_EQ (writes[0].flags, kTransportFlags);
    EXPECT_TRUE (rig.kernel->isSequencerPlaying());
    EXPECT_EQ (rig.kernel->startPosition(), -1.0) << "taken by the transport's application";

    rig.kernel->stop (false);
    EXPECT_EQ (rig.writesOf (2569).back().value, 2.0f) << "stop (0) pauses";
    EXPECT_EQ (rig.kernel->sequencer().transportState(), SequencerEngine::kPaused);
    EXPECT_FALSE (rig.kernel->isSequencerPlaying());

    rig.kernel->play (-1.0);
    EXPECT_EQ (rig.kernel->startPosition(), -1.0);
    rig.kernel->stop (true);
    EXPECT_EQ (rig.writesOf (2569).back().value, 0.0f) << "stop (1) stops";
    EXPECT_EQ (rig.kernel->sequencer().transportState(), SequencerEngine::kStopped);
}

TEST (KernelTransport, ThePatternPlaysThePadsThroughTheControllerPath)
{
    KernelRig rig;
    rig.patterns.setStepTrig (0, 0, 1, 4, 90);
    rig.patterns.setStepTrig (0, 0, 2, 9, 30);
    rig.patterns.setStepAccent (0, 0, 2, 9, 1);
    rig.attach();
    rig.kernel->play (0.0);
    rig.render (172 * 3 + 100);

    const auto& events = rig.processor.controllerEvents;
    std::vector<std::array<int, 5>> ons, offs;
    // Whatever is not a note-on counts as an off, so a stray event of another kind would upset the
    // count of two below.
    for (const auto& e : events)
        (e[1] == 0x90 ? ons : offs).push_back (e);
    ASSERT_EQ (ons.size(), 2u);
    // The note is 60 plus the track, and the id is 2403 plus the note: track 4 gives note 64 and
    // id 2467. The velocity is the trig's own 90; on track 9 the accent lifts 30 to 127.
    EXPECT_EQ (ons[0], (std::array<int, 5> { 2403 + 64, 0x90, 64, 90, 0 }));
    EXPECT_EQ (ons[1], (std::array<int, 5> { 2403 + 69, 0x90, 69, 127, 0 }));
    ASSERT_EQ (offs.size(), 2u);
    EXPECT_EQ (offs[0], (std::array<int, 5> { 2403 + 64, 0x80, 64, 0, 0 }));

    // The step reports reach the current-step parameter in order.
    std::vector<int> steps;
    for (const auto& w : rig.writesOf (2559))
        steps.push_back (static_cast<int> (w.value));
    EXPECT_EQ (steps, (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ (rig.kernel->currentStep(), 3);
}

TEST (KernelTransport, AQueuedPatternIsPublishedAtTheNewPassStart)
{
    KernelRig rig;
    rig.attach();
    rig.kernel->play (0.0);
    rig.render (172 * 4);
    rig.kernel->sequencer().selectPattern (3, 1);
    // Drops the earlier writes so that the checks below see only what the pattern change causes.
    rig.processor.writes.clear();
    // With the 4 steps already played this makes 17, one past the end of the sixteen-step pass
    // where the queued pattern takes over.
    rig.render (172 * 13);
    const auto bank = rig.writesOf (2555);
    const auto pattern = rig.writesOf (2556);
    ASSERT_FALSE (bank.empty());
    ASSERT_FALSE (pattern.empty());
    EXPECT_EQ (bank.back().value, 1.0f);
    EXPECT_EQ (pattern.back().value, 3.0f);
    EXPECT_EQ (rig.writesOf (2557).back().value, -1.0f);
    EXPECT_EQ (rig.writesOf (2558).back().value, -1.0f);
    // The new pattern's loop range is kept in line.
    EXPECT_EQ (rig.writesOf (2562).back().value, 3.0f);
    EXPECT_FALSE (rig.kernel->sequencer().patternChanged()) << "cleared once reported";

    // The next pass stays on the published pattern.
    rig.render (172 * 17);
    EXPECT_EQ (rig.kernel->sequencer().pattern(), 3);
    EXPECT_EQ (rig.kernel->sequencer().bank(), 1);
}

TEST (KernelTransport, HostPositionsReachTheSequencer)
{
    KernelRig rig;
    rig.attach();
    rig.kernel->play (0.0);
    rig.render (10);
    rig.kernel->syncToHostPosition (3.0);
    rig.render (1);
    // One block has been rendered since the sync, yet the position is exactly 3.0: the block's own
    // length is not added to it.
    EXPECT_EQ (rig.kernel->sequencer().position(), 3.0);
    EXPECT_FLOAT_EQ (rig.kernel->kernelGlobals().playPosition, 3.0f);
    rig.kernel->stop (false);
    // The transport is paused here, not stopped; the host's return to 0 turns the pause into a
    // stop.
    rig.kernel->syncToHostPosition (0.0);
    EXPECT_EQ (rig.kernel->sequencer().transportState(), SequencerEngine::kStopped);
}

TEST (KernelLoopRange, TheDivideMovesToTheNewDepth)
{
    struct Case { int length; float oldDepth; float divide; float depth; float newDivide; };
    // The new depth is log2(length) - 1, with 0 as the floor: 16 gives 3, 64 gives 5. The halvings
    // still left, depth * (1 - divide), are carried over: 3 * (1 - 0) = 3 at depth 5 gives (5 - 3)
    // / 5 = 0.4. At depth 0 there is nothing to divide by, and the divide becomes 0.
    const Case cases[] = { { 16, 0.0f, 0.0f, 3.0f, 1.0f }, { 64, 3.0f, 1.0f, 5.0f, 1.0f }, { 64, 3.0f, 0.0f, 5.0f, 0.4f },
                           { 1, 3.0f, 0.5f, 0.0f, 0.0f }, { 2, 3.0f, 1.0f, 0.0f, 0.0f }, { 32, 4.0f, 0.5f, 4.0f, 0.5f } };
    for (const auto& c : cases)
    {
        KernelRig rig;
        rig.patterns.setPatternLength (0, 2, c.length);
        rig.attach();
        rig.reader.values[2562] = c.oldDepth;
        rig.reader.values[106] = c.divide;
        rig.kernel->updateLoopRange (0, 2, false);
        EXPECT_EQ (rig.reader.values[2562], c.depth) << "length " << c.length;
        EXPECT_NEAR (rig.reader.values[106], c.newDivide, 1e-6) << "length " << c.length;
        ASSERT_FALSE (rig.writesOf (108).empty());

        // keepDivide leaves 106 alone.
        rig.reader.values[106] = 0.25f;
        rig.kernel->updateLoopRange (0, 2, true);
        EXPECT_EQ (rig.reader.values[106], 0.25f);
    }
}

TEST (KernelLoopRange, TheLoopPositionFollowsTheCurrentStep)
{
    KernelRig rig;
    rig.attach();
    rig.reader.values[2562] = 3.0f;
    rig.reader.values[106] = 1.0f / 3.0f; // one halving: window 4 of 16
    rig.kernel->play (0.0);
    rig.render (172 * 6); // current step 5
    ASSERT_EQ (rig.kernel->currentStep(), 5);
    // With a window of 4 the sixteen steps form four windows, and step 5 lies in the second, steps
    // 4 to 7. Its position is index 1 on a scale of 0 to 3.
    rig.kernel->updateLoopPosition (0, 0, true);
    // start 4, positions 16 / 4 - 1 = 3: 4 / 3 / 4.
    EXPECT_NEAR (rig.reader.values[108], 1.0f / 3.0f, 1e-6);
}

TEST (KernelSequencer, RecordingNeedsTheRecordArm)
{
    KernelRig rig;
    rig.attach();
    rig.kernel->play (0.0);
    rig.render (172 * 2 + 10);
    // Parameter 2568, the record arm, is still off, so this write must leave no trace in the
    // step's lane mask. The same call after arming sets bit 0, for lane 0.
    rig.kernel->recordAutomation (191, 0.5f);
    EXPECT_EQ (rig.patterns.getStepLaneMask (0, 0, 0, 2), 0u);
    rig.reader.values[2568] = 1.0f;
    rig.kernel->recordAutomation (191, 0.5f);
    EXPECT_EQ (rig.patterns.getStepLaneMask (0, 0, 0, 2), 1u);
    EXPECT_TRUE (rig.kernel->isStepFlagSet (0, 0));
    EXPECT_EQ (rig.kernel->queueAutomationClear (1751), 1u);
}

// A pass that records into a pattern not built yet holds its writes while
// the kernel's worker builds it, then lands them in order.
TEST (KernelSequencer, WritesIntoAnUnbuiltPatternWaitForTheWorkerToBuildItThenLand)
{
    KernelRig rig (false);
    rig.reader.values[2568] = 1.0f;
    rig.attach();
    rig.kernel->play (0.0);
    rig.render (172 * 2 + 10);
    // Playing alone does not build a pattern; after two steps it is still unbuilt, so the build
    // seen below comes from the recorded writes.
    ASSERT_FALSE (rig.patterns.isPatternBuilt (0, 0));
    rig.kernel->recordAutomation (191, 0.5f);
    rig.kernel->recordAutomation (191 + 5, 0.25f);

    // A limit on the wait, so that a worker that never builds the pattern fails the assertion
    // instead of hanging the test.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    // The worker may have built it between the two writes: the second then
    // lands with the first.
    EXPECT_LE (rig.kernel->sequencer().heldWriteCount(), 2u);
    while (! rig.patterns.isPatternBuilt (0, 0) && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    ASSERT_TRUE (rig.patterns.isPatternBuilt (0, 0)) << "the worker built it";
    EXPECT_EQ (rig.patterns.builtPatterns(), QMXPatternRecallInfoReader::patternBit (0, 0));
    // The finished build does not write the held values by itself; the sequencer puts them in when
    // it renders the next block.
    rig.render (1);
    EXPECT_EQ (rig.kernel->sequencer().heldWriteCount(), 0u);
    EXPECT_FLOAT_EQ (rig.patterns.getLaneValue (0, 0, 0, 2, 0, 0), 0.5f);
    EXPECT_FLOAT_EQ (rig.patterns.getLaneValue (0, 0, 5, 2, 0, 0), 0.25f);
    EXPECT_EQ (rig.patterns.getStepLaneMask (0, 0, 0, 2), 1u);
}

TEST (KernelSequencer, ThePatternSnapshotCopiesTheWholeMemory)
{
    KernelRig rig;
    // A trig in bank 2 and a chain length: neither belongs to the pattern being played, so a copy
    // of that one alone would fail the comparison.
    rig.patterns.setStepTrig (2, 9, 40, 11, 77);
    rig.patterns.setChainLength (3);
    rig.attach();
    rig.kernel->requestPatternSnapshot();
    const QMXPatternRecallInfoReader* snapshot = rig.kernel->patternCopier().acquireSnapshot (10000);
    ASSERT_NE (snapshot, nullptr);
    EXPECT_TRUE (samePatterns (*snapshot, rig.patterns));
    EXPECT_EQ (snapshot->builtPatterns(), rig.patterns.builtPatterns());
    rig.kernel->patternCopier().releaseSnapshot();
}

TEST (KernelSequencer, APassWritesAfterTheRequestStayOutOfItsSnapshot)
{
    KernelRig rig;
    rig.reader.values[2568] = 1.0f;
    for (int t = 0; t < 16; ++t)
        rig.reader.values[static_cast<size_t> (1751 + 39 * t)] = 1.0f;
    rig.attach();
    rig.kernel->play (0.0);
    rig.render (172 * 2 + 10); // step 2, quarter 0
    // Every pattern built, so the copy has the whole 36.75 MiB to move.
    rig.patterns.buildPatterns (QMXPatternRecallInfoReader::kEveryPattern);
    // The reference image is taken before the request and the writes, so it holds neither recorded
    // value.
    const auto before = patternImage (rig.patterns);

    // Recording starts: the request, then the pass writes at once.
    rig.kernel->requestPatternSnapshot();
    rig.kernel->recordAutomation (191, 0.5f);
    rig.kernel->recordAutomation (191 + 5, 0.25f);
    auto& copier = rig.kernel->patternCopier();
    // The rest depends on the copy still running. Had it already finished, the writes would have
    // gone straight in and nothing would be held.
    ASSERT_TRUE (copier.isSnapshotPending());
    EXPECT_EQ (rig.kernel->sequencer().heldWriteCount(), 2u);
    EXPECT_TRUE (rig.kernel->sequencer().isLaneRecording (0, 0)) << "playback is held at once";

    const QMXPatternRecallInfoReader* snapshot = copier.acquireSnapshot (10000);
    ASSERT_NE (snapshot, nullptr);
    EXPECT_TRUE (patternImage (*snapshot) == before);
    // The snapshot is released only after the comparison, and before the block that lets the held
    // writes in.
    copier.releaseSnapshot();

    // The held writes land at the next block.
    rig.render (1);
    EXPECT_EQ (rig.kernel->sequencer().heldWriteCount(), 0u);
    EXPECT_FLOAT_EQ (rig.patterns.getLaneValue (0, 0, 0, 2, 0, 0), 0.5f);
    EXPECT_FLOAT_EQ (rig.patterns.getLaneValue (0, 0, 5, 2, 0, 0), 0.25f);
    EXPECT_EQ (rig.patterns.getStepLaneMask (0, 0, 0, 2), 1u);
    // Without a pending snapshot a write goes straight in.
    rig.kernel->recordAutomation (207, 0.75f);
    EXPECT_FLOAT_EQ (rig.patterns.getLaneValue (0, 0, 0, 2, 1, 0), 0.75f);
}

TEST (KernelSequencer, OfflineRenderPlaysOnePass)
{
    KernelRig rig;
    rig.patterns.setStepTrig (0, 0, 0, 0, 100);
    rig.attach();
    rig.kernel->setTransportForRender (true, false);
    EXPECT_TRUE (rig.kernel->isSequencerPlaying());
    // Twenty steps are more than the sixteen of a pass. If the sequencer looped, the trig on step
    // 0 would sound again and the count below would be 2.
    rig.render (172 * 20);
    EXPECT_TRUE (rig.kernel->sequencer().stoppedAtPatternEnd());
    int ons = 0;
    for (const auto& e : rig.processor.controllerEvents)
        ons += e[1] == 0x90;
    EXPECT_EQ (ons, 1);
    rig.kernel->setTransportForRender (false, true);
    EXPECT_FALSE (rig.kernel->isSequencerPlaying());

    // A pass started on a sequencer the transport already plays (or paused)
    // plays too: the render does not toggle it off.
    for (const int state : { 1, 2 })
    {
        SCOPED_TRACE (state);
        rig.kernel->applyTransportState (state);
        rig.kernel->setTransportForRender (true, false);
        EXPECT_TRUE (rig.kernel->isSequencerPlaying());
        rig.kernel->setTransportForRender (false, true);
    }
}

// The editor attaches its reader on the message thread while blocks render:
// the sequencer takes the links at a block start, so the two threads share
// nothing but the kernel's atomics (a ThreadSanitizer run proves it).
TEST (KernelSequencerThreads, AttachingWhileRenderingSharesOnlyAtomics)
{
    KernelRig rig;
    rig.attach();
    MapReader second;
    // Both readers hold equal values, copied before the second thread starts, so it makes no
    // difference to a block which of them it sees.
    second.values = rig.reader.values;
    std::atomic<bool> done { false };
    std::thread audio ([&] {
        std::vector<float> out (kOutputChannels * kEngineBlockFrames);
        for (int i = 0; i < 2000; ++i)
            rig.kernel->renderBlock (nullptr, 0, kOutputChannels, out.data(), kEngineBlockFrames);
        done = true;
    });
    // Alternates the two readers so that each call changes the link, and goes on until the render
    // thread has finished its 2000 blocks.
    for (int i = 0; ! done; ++i)
        rig.kernel->attachKernel (&rig.patterns, (i & 1) != 0 ? &second : &rig.reader);
    audio.join();
    // With the thread joined, one more block on this thread picks up the last attachment. No
    // result is compared; the test passes by getting through.
    rig.render (1);
    SUCCEED();
}
