/*
 * Drives kernels block by block and checks samples, ring indices, posted events, parameter writes
 * and the order of the stages. The first tests look at a kernel from create() from outside; the
 * BlockRender tests use an attached RecordingKernel, whose log and fake processor show what a
 * block did. The usual path is to push commands or set the next sequencer report, render, then
 * read the log, the writes or ring 2. Ring commands run after the audio of their block, so their
 * effect on the sound shows one block later. Log and writes pile up over blocks unless a test
 * clears them.
 */
#include "KernelTestSupport.h"

#include "engine/kernel/QMXSoftwareKernel.h"
#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "engine/kernel/ParameterReaderInterface.h"
#include "modules/kit/KitSettingsUnits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
struct ZeroReader : ParameterReaderInterface
{
    float getParameterValue (int) override { return 0.0f; }
};

// Fills the buffer with 7 first, so a zero found afterwards was written by the kernel and is not
// left over from the vector.
std::vector<float> renderOne (QMXSoftwareKernel& kernel)
{
    std::vector<float> out (kOutputChannels * kEngineBlockFrames, 7.0f);
    kernel.renderBlock (nullptr, 0, kOutputChannels, out.data(), kEngineBlockFrames);
    return out;
}
} // namespace

TEST (QMXSoftwareKernel, IsAllocatedAlignedAndFreedWithoutRendering)
{
    for (int i = 0; i < 4; ++i)
    {
        // The owner goes out of scope at the end of the round, so the kernel is freed without
        // having rendered. Several rounds make it less likely that the 16-byte alignment comes
        // about by luck.
        KernelPtr kernel (QMXSoftwareKernel::create());
        ASSERT_NE (kernel, nullptr);
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (kernel.get()) % 16, 0u);
        EXPECT_TRUE (kernel->initialise());
        // The pointers between a kernel and its globals must lead back to this same kernel, not to
        // one made in an earlier round.
        EXPECT_EQ (kernel->globals(), &kernel->kernelGlobals());
        EXPECT_EQ (kernel->kernelGlobals().kernel, kernel.get());
    }
}

TEST (QMXSoftwareKernel, MainPairIsSilentUntilTheReadersAreAttached)
{
    ::unsetenv ("QMX_TEST_SIGNAL");
    KernelPtr kernel (QMXSoftwareKernel::create());
    ASSERT_NE (kernel, nullptr);
    kernel->initialise();

    auto out = renderOne (*kernel);
    // Channels lie one after another in the buffer, so the first two runs of kEngineBlockFrames
    // samples are channels 0 and 1.
    for (int i = 0; i < 2 * kEngineBlockFrames; ++i)
        ASSERT_EQ (out[static_cast<size_t> (i)], 0.0f) << "sample " << i;
    // Nothing else runs before the readers are attached.
    EXPECT_EQ (kernel->kernelGlobals().blockCounter.load(), 0);

    ZeroReader reader;
    QMXPatternRecallInfoReader patterns;
    // One reader is not enough: with the parameter reader still null the kernel must count as
    // unattached and leave the block counter at 0.
    kernel->attachKernel (&patterns, nullptr);
    renderOne (*kernel);
    EXPECT_EQ (kernel->kernelGlobals().blockCounter.load(), 0);

    // What arrived meanwhile waits in rings 0 and 1.
    EXPECT_TRUE (kernel->pushHostMidi (0xB0, 1, 2));
    EXPECT_TRUE (kernel->kernelProxy().pushSetParameter (700, 0.5f, false, false, false, false, false));
    renderOne (*kernel);
    // A read index of 0 shows that the block drained neither ring, so both messages are kept for
    // the time when the readers are there.
    EXPECT_EQ (kernel->kernelProxy().audioRing().readIndex(), 0);
    EXPECT_EQ (kernel->kernelProxy().guiRing().readIndex(), 0);

    kernel->attachKernel (&patterns, &reader);
    // The first block with both readers takes the one message waiting in each ring and is the
    // first to be counted.
    out = renderOne (*kernel);
    EXPECT_EQ (kernel->kernelProxy().audioRing().readIndex(), 1);
    EXPECT_EQ (kernel->kernelProxy().guiRing().readIndex(), 1);
    EXPECT_EQ (kernel->kernelGlobals().blockCounter.load(), 1);
    for (float v : out)
        ASSERT_EQ (v, 0.0f);
}

TEST (QMXSoftwareKernel, TransportFollowsPlayAndStop)
{
    KernelPtr kernel (QMXSoftwareKernel::create());
    ASSERT_NE (kernel, nullptr);
    kernel->initialise();
    EXPECT_FALSE (kernel->isSequencerPlaying());
    // play and stop change the state at once: no block is rendered between the call and the check.
    kernel->play (0.0);
    EXPECT_TRUE (kernel->isSequencerPlaying());
    kernel->stop (false);
    EXPECT_FALSE (kernel->isSequencerPlaying());
}

#if QMX_TEST_HOOKS
TEST (QMXSoftwareKernel, RampTestSignalCountsFramesAndHostMidi)
{
    ::setenv ("QMX_TEST_SIGNAL", "ramp", 1);
    // The variable is set around create() alone, so the mode must be read there and kept;
    // initialise() and the blocks run after it is gone.
    KernelPtr kernel (QMXSoftwareKernel::create());
    ::unsetenv ("QMX_TEST_SIGNAL");
    ASSERT_NE (kernel, nullptr);
    kernel->initialise();
    ASSERT_EQ (kernel->testSignal(), QMXSoftwareKernel::TestSignal::ramp);

    auto first = renderOne (*kernel);
    EXPECT_TRUE (kernel->pushHostMidi (0x90, 64, 100));
    auto second = renderOne (*kernel);
    // Channel 0 carries a running frame count, 0 to 31 and then 32 to 63. Channel 1 counts the
    // host MIDI messages, 0 and then 1. Channel 2 shows the first data byte of the note, 64, and
    // -1 before a message has come.
    for (int i = 0; i < kEngineBlockFrames; ++i)
    {
        EXPECT_EQ (first[static_cast<size_t> (i)], static_cast<float> (i));
        EXPECT_EQ (second[static_cast<size_t> (i)], static_cast<float> (32 + i));
        EXPECT_EQ (first[static_cast<size_t> (kEngineBlockFrames + i)], 0.0f);
        EXPECT_EQ (second[static_cast<size_t> (kEngineBlockFrames + i)], 1.0f);
        EXPECT_EQ (first[static_cast<size_t> (2 * kEngineBlockFrames + i)], -1.0f);
        EXPECT_EQ (second[static_cast<size_t> (2 * kEngineBlockFrames + i)], 64.0f);
        // Here the channel number times 65536 is added to the frame count: channel 33 starts its
        // second block at 2162688 + 32 = 2162720. That is below 2 to the power of 24, so a float
        // holds it exactly.
        EXPECT_EQ (second[static_cast<size_t> (33 * kEngineBlockFrames + i)], 33.0f * 65536.0f + 32.0f + static_cast<float> (i));
    }
}
#endif

//==============================================================================
namespace
{
using Log = std::vector<std::string>;

// Hands over a kernel that renders and has an empty log, so whatever construction and attaching
// logged stays out of a test's expected list. It is held by pointer because its processor keeps
// the address of its log.
std::unique_ptr<RecordingKernel> attachedKernel()
{
    auto kernel = std::make_unique<RecordingKernel>();
    kernel->attach();
    kernel->log.clear();
    return kernel;
}
} // namespace

TEST (BlockRender, StagesRunInTheirFixedOrder)
{
    auto kernel = attachedKernel();
    kernel->setTrack (2, true, true);
    kernel->setTrack (9, true, false);      // loaded, not enabled: left out
    kernel->setTrack (11, false, true);     // enabled, not loaded: left out
    // The word packs its bytes from the top: velocity 0x40 = 64, key 0x45 = 69, status 0x80, then
    // 0x12. The expected log line carries the same 69 and 64.
    kernel->pushTrackNote (2, 0x40458012);  // a deferred note-off of key 69
    kernel->setBusy (2, false);
    kernel->setBusy (2, true);
    // The track must end up not busy, or its note would stay in the note ring and be missing from
    // the log.
    kernel->setBusy (2, false);
    ASSERT_TRUE (kernel->kernelProxy().pushSetParameter (12, 1.0f, false, false, true, false, false));
    // Pushed after the parameter although it runs before it, so the test tells ring order from
    // push order. 0xB1 appears in the log as 177.
    ASSERT_TRUE (kernel->pushHostMidi (0xB1, 7, 9));

    kernel->render();
    // Both ring commands run after the audio, ring 0's (the controller
    // change) before ring 1's (the parameter).
    EXPECT_EQ (kernel->log, (Log { "sequencer", "serviceController", "midiClockOutput", "note 2 69 64 off",
                                   "stepTrackNotes", "preProcess", "program 2", "renderVoices", "engineModules",
                                   "busEffects", "finishOutput", "stepTrackLoads", "midi 18 177 7 9",
                                   "setParameter 12", "syncVoiceList", "collectEndedVoices" }));
    EXPECT_EQ (kernel->kernelGlobals().blockCounter.load(), 1);
}

TEST (BlockRender, RingOneChangeActsFromTheNextBlock)
{
    auto kernel = attachedKernel();
    // The stand-in output stage shows the kit's master level on channel 0.
    kernel->finishHook = [] (RecordingKernel& k, float* buffer) {
        // Runs at the end of finishOutput, ahead of the ring commands of the same block, so it
        // shows the level the block was rendered with.
        buffer[0] = engineStateFloat (*k.moduleAt (0, 71), GlobalKernelLevelsState::Master);
    };
    const uint8_t index[] = { GlobalKernelLevelsState::Master, 0 };
    // The level travels as the bit pattern of the float; a plain cast of 0.5 to an integer would
    // give 0.
    const int32_t value[] = { static_cast<int32_t> (floatBits (0.5f)) };

    EXPECT_EQ (kernel->render()[0], 0.0f);
    ASSERT_TRUE (kernel->kernelProxy().pushAudioCommand4cc (0, 71, index, value));
    EXPECT_EQ (kernel->render()[0], 0.0f) << "block n renders before the command runs";
    EXPECT_EQ (kernel->render()[0], 0.5f) << "block n + 1 has it";
}

TEST (BlockRender, DeferredNoteOffWaitsForItsTrack)
{
    auto kernel = attachedKernel();
    kernel->setTrack (4, true, true);
    kernel->setBusy (4, true);
    // The bytes from the top are velocity 0, key 0x30 = 48 and status 0x90, then 0x12.
    ASSERT_TRUE (kernel->pushTrackNote (4, 0x00309012));   // note on, velocity 0: a note off
    kernel->render();
    // A busy track keeps its note in the ring; the block neither plays nor drops it.
    EXPECT_EQ (kernel->noteRing (4).count, 1);

    // Not busy from the end of block n: the note goes out first in block n + 1.
    kernel->queueCommand (makeCommandWord (0xD5, 5, 0, 0));
    // Deferred notes are looked at before the commands run, so this block still finds the track
    // busy and the count stays at 1.
    kernel->render();
    EXPECT_EQ (kernel->noteRing (4).count, 1);
    // Cleared so that the index below counts within a single block: entries 0 to 2 are sequencer,
    // serviceController and midiClockOutput, and entry 3 is the note.
    kernel->log.clear();
    kernel->render();
    EXPECT_EQ (kernel->noteRing (4).count, 0);
    ASSERT_GE (kernel->log.size(), 4u);
    EXPECT_EQ (kernel->log[3], "note 4 48 0 off");
}

namespace
{
/** Module data piece n for track 2 (0xC7, a 124-byte body): the header word,
    then 29 data words that tell the piece apart. */
CommandMessage numberedPiece (uint32_t n)
{
    CommandMessage m = emptyCommandMessage();
    // Counts the bytes that follow this word: words 1 to 31, which are 31 words of 4 bytes.
    m.words[0] = 124;
    m.words[1] = makeCommandWord (0xC7, 2, 1, 45);
    m.words[2] = makeCommandWord (0, 62, 0, n & 0xFF);
    // Piece 3 holds 303 to 331. piecesIn gets the number back from word 3 as (303 - 3) / 100 = 3.
    // The byte in word 2 cannot serve for that, as it repeats after 256 pieces.
    for (uint32_t i = 3; i < 32; ++i)
        m.words[i] = n * 100 + i;
    return m;
}

/** The numbers of the pieces the log shows arriving, in order; each piece
    must arrive whole. */
std::vector<uint32_t> piecesIn (const Log& log)
{
    std::vector<uint32_t> pieces;
    for (const auto& line : log)
    {
        // 71 is 0xC7 without its top bit, which is the opcode that moduleDataBlock logs.
        if (line.rfind ("data 71 2 1 45 :", 0) != 0)
            continue;
        // Skips the 16 characters of the prefix; the numbers after the colon are the message words
        // 2 to 31.
        std::istringstream words (line.substr (16));
        std::vector<uint32_t> data;
        for (uint32_t w; words >> w;)
            data.push_back (w);
        // The number comes from the data itself, and the whole piece built from it is then
        // compared, so a short piece or a mix of two fails.
        const CommandMessage expected = numberedPiece (data.size() > 1 ? (data[1] - 3) / 100 : 0);
        EXPECT_EQ (data, std::vector<uint32_t> (expected.words + 2, expected.words + 32)) << "a torn piece";
        // A piece too short to carry a number is listed as the largest uint32_t, so the caller's
        // check of the order fails as well.
        pieces.push_back (data.size() > 1 ? (data[1] - 3) / 100 : ~0u);
    }
    return pieces;
}

// The numbers 0 to n - 1, which is what piecesIn returns when no piece is lost, doubled or out of
// place.
std::vector<uint32_t> upTo (uint32_t n)
{
    std::vector<uint32_t> v (n);
    for (uint32_t i = 0; i < n; ++i)
        v[i] = i;
    return v;
}
} // namespace

// More module data than the command FIFO holds, pushed before one block:
// the drain takes what fits and leaves the rest in the ring, so every piece
// arrives, whole and in order, within a few blocks.
TEST (BlockRender, AModuleDataFloodOnRingOneArrivesWholeAndInOrder)
{
    auto kernel = attachedKernel();
    constexpr uint32_t kPieces = 300;
    for (uint32_t n = 0; n < kPieces; ++n)
        ASSERT_TRUE (kernel->kernelProxy().pushGuiMessage (numberedPiece (n)));

    kernel->render();
    // Fewer than all pieces after one block proves that the limit was reached; otherwise the test
    // would not cover the part left in the ring.
    EXPECT_LT (piecesIn (kernel->log).size(), kPieces) << "more than one block's worth";
    for (int block = 0; block < 3; ++block)
        kernel->render();
    // The log was not cleared in between, so this covers the pieces of all four blocks.
    EXPECT_EQ (piecesIn (kernel->log), upTo (kPieces));
    CommandMessage m;
    EXPECT_FALSE (kernel->kernelProxy().guiRing().peek (m));
}

// A full ring 0 of module data does not cost ring 1 its messages: both set
// parameters pushed behind it are applied, in order, and every ring 0 piece
// arrives in order.
TEST (BlockRender, AFullAudioRingLosesNothingOfEitherRing)
{
    auto kernel = attachedKernel();
    auto& proxy = kernel->kernelProxy();
    for (uint32_t n = 0; n < AudioKernelProxy::kAudioRingSlots; ++n)
    {
        const CommandMessage piece = numberedPiece (n);
        // This call takes the command word apart from the body, so the size is 120 bytes, words 2
        // to 31. Each push must succeed, which means the ring can be filled to its last slot.
        ASSERT_TRUE (proxy.pushAudioMessage (piece.words[1], 120, piece.words + 2));
    }
    ASSERT_TRUE (proxy.pushSetParameter (12, 0.25f, false, false, false, false, false));
    ASSERT_TRUE (proxy.pushSetParameter (13, 0.75f, false, false, false, false, false));

    for (int block = 0; block < 6; ++block)
        kernel->render();
    EXPECT_EQ (piecesIn (kernel->log), upTo (AudioKernelProxy::kAudioRingSlots));
    std::vector<std::pair<int, float>> writes;
    for (const auto& w : kernel->processor.writes)
        writes.emplace_back (w.id, w.value);
    // The list must match exactly, so neither parameter was dropped or applied twice while ring 0
    // was being worked off.
    EXPECT_EQ (writes, (std::vector<std::pair<int, float>> { { 12, 0.25f }, { 13, 0.75f } }));
}

TEST (BlockRender, OutgoingBoxHoldsOneThousandTwentyFourRecordsAndHandsThemOutCleared)
{
    auto kernel = attachedKernel();
    // A first block fills every word of every record, so the second block
    // shows whether a record handed out again still holds the old words.
    kernel->finishHook = [] (RecordingKernel& k, float*) {
        for (uint32_t i = 0; i < 1024; ++i)
        {
            uint32_t* record = k.allocOutgoingMessage (132);
            // A failing ASSERT returns from the hook alone; the render and the test go on after
            // it.
            ASSERT_NE (record, nullptr);
            record[0] = 132;
            for (int w = 1; w < kCommandMessageWords; ++w)
                record[w] = 0x11111111u;
        }
    };
    kernel->render();
    CommandMessage m;
    // The render has moved the records on to ring 2. Taking them out makes room there for the next
    // 1024.
    for (int i = 0; i < 1024; ++i)
        ASSERT_TRUE (kernel->kernelProxy().popEvent (m));

    kernel->finishHook = [] (RecordingKernel& k, float*) {
        for (uint32_t i = 0; i < 1024; ++i)
        {
            // The 12 bytes are the length word and the two words it counts, which is why record[0]
            // is 8.
            uint32_t* record = k.allocOutgoingMessage (12);
            ASSERT_NE (record, nullptr);
            record[0] = 8;
            record[1] = 0x53;
            record[2] = i;
        }
        // After 1024 records the box is full, and a further request gets null, not a record
        // already in use.
        EXPECT_EQ (k.allocOutgoingMessage (12), nullptr);
        EXPECT_EQ (k.allocOutgoingMessage (133), nullptr);
    };
    kernel->render();
    EXPECT_EQ (kernel->outgoingCount(), 0);

    for (uint32_t i = 0; i < 1024; ++i)
    {
        ASSERT_TRUE (kernel->kernelProxy().popEvent (m));
        ASSERT_EQ (m.words[2], i);
        // The second block did not write the words from 3 on, so 0x11111111 in one of them would
        // be left over from the first.
        for (int w = 3; w < kCommandMessageWords; ++w)
            ASSERT_EQ (m.words[w], 0u) << "record " << i << " word " << w;
    }
    EXPECT_FALSE (kernel->kernelProxy().popEvent (m));
}

TEST (BlockRender, RefusedRecordsAreOfferedAgainInOrder)
{
    auto kernel = attachedKernel();
    auto& proxy = kernel->kernelProxy();
    // These events go straight to ring 2, past the outgoing box, until no slot is free. Their
    // values count up from 0.
    for (uint32_t i = 0; i < AudioKernelProxy::kEventRingSlots; ++i)
        ASSERT_TRUE (proxy.postEvent (0x53, 4, &i));

    // Puts records into the box numbered from 100000 up, which tells them apart from the events
    // that fill the ring.
    auto queue = [&] (uint32_t first, uint32_t count) {
        for (uint32_t i = first; i < first + count; ++i)
        {
            uint32_t* record = kernel->allocOutgoingMessage (12);
            record[0] = 8;
            record[1] = 0x12;
            record[2] = 100000 + i;
        }
    };
    queue (0, 10);
    // A record holding the empty marker can never enter a ring.
    uint32_t* broken = kernel->allocOutgoingMessage (12);
    broken[0] = 8;
    broken[2] = emptyMarker;
    kernel->flushOutgoingMessages();
    EXPECT_EQ (kernel->outgoingCount(), 10) << "ring 2 full: nothing delivered, the broken record dropped";

    CommandMessage m;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE (proxy.popEvent (m));
    // Five slots are free now, so records 0 to 4 go over and 5 to 9 stay in the box.
    kernel->flushOutgoingMessages();
    EXPECT_EQ (kernel->outgoingCount(), 5);
    // New records go in behind the five still waiting; if a flush mixed them up, the list below
    // would show it.
    queue (10, 2);

    std::vector<uint32_t> seen;
    // The first round empties the ring and its flush moves the seven records left in the box,
    // which the second round takes out. The other rounds find nothing more.
    for (int round = 0; round < 4; ++round)
    {
        while (proxy.popEvent (m))
            seen.push_back (m.words[2]);
        kernel->flushOutgoingMessages();
    }
    EXPECT_EQ (kernel->outgoingCount(), 0);

    // Five fill events were popped before the list began, so it starts with value 5 and ends with
    // the twelve records from the box.
    ASSERT_EQ (seen.size(), static_cast<size_t> (AudioKernelProxy::kEventRingSlots - 5 + 12));
    for (size_t i = 0; i < AudioKernelProxy::kEventRingSlots - 5; ++i)
        ASSERT_EQ (seen[i], i + 5);
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_EQ (seen[AudioKernelProxy::kEventRingSlots - 5 + i], 100000 + i);
}

TEST (BlockRender, ClipIndicatorRefreshesEveryEighteenthBlock)
{
    auto kernel = attachedKernel();
    // Sets the clip flag in each block, so the refresh interval alone decides when a write is
    // made.
    kernel->finishHook = [] (RecordingKernel& k, float*) { k.clip(); };
    auto clipWrites = [&] {
        int n = 0;
        for (const auto& w : kernel->processor.writes)
            n += w.id == 3185 ? 1 : 0;
        return n;
    };

    // Blocks 1 to 17 publish nothing, and block 18 makes the write.
    for (int block = 0; block < 17; ++block)
        kernel->render();
    EXPECT_EQ (clipWrites(), 0);
    kernel->render();
    ASSERT_EQ (clipWrites(), 1);
    EXPECT_EQ (kernel->processor.writes.back().value, 1.0f);
    EXPECT_EQ (kernel->processor.writes.back().flags,
               (std::array<bool, 9> { true, true, true, true, false, false, true, true, true }));

    // Shown and clipping: no change to publish.
    kernel->reader.values[3185] = 1.0f;
    // The fake processor does not pass its writes on to the reader, which is why the test enters
    // the shown value itself. The 36 blocks hold two refreshes, and both find flag and shown value
    // in agreement.
    for (int block = 0; block < 36; ++block)
        kernel->render();
    EXPECT_EQ (clipWrites(), 1);

    // No more clipping: cleared once, 18 blocks on.
    kernel->finishHook = nullptr;
    // The reader still gives 1, so the first refresh without a clip writes 0. A further refresh
    // would find the same 1, as the table is not updated here.
    for (int block = 0; block < 18; ++block)
        kernel->render();
    ASSERT_EQ (clipWrites(), 2);
    EXPECT_EQ (kernel->processor.writes.back().value, 0.0f);
}

TEST (BlockRender, StepReportPublishesStepPatternAndSongPosition)
{
    auto kernel = attachedKernel();
    kernel->patterns.setChainLength (3);
    kernel->reader.values[2566] = 1.0f;     // song mode
    kernel->reader.values[2569] = 1.0f;     // playing
    kernel->reader.values[2567] = 2.0f;     // last entry of the chain

    // RecordingKernel hands this report to the next block and then resets it, so the second half
    // of the test has to fill it again.
    kernel->nextReport.stepChanged = true;
    kernel->nextReport.currentStep = 0;
    kernel->nextReport.patternStarted = true;
    kernel->nextReport.bank = 1;
    kernel->nextReport.pattern = 7;
    kernel->render();

    std::vector<std::pair<int, float>> writes;
    for (const auto& w : kernel->processor.writes)
        writes.emplace_back (w.id, w.value);
    // The chain has entries 0 to 2, so the position after 2 wraps round to 0, the last write in
    // the list.
    EXPECT_EQ (writes, (std::vector<std::pair<int, float>> {
                           { 2559, 0.0f }, { 2555, 1.0f }, { 2556, 7.0f }, { 2558, -1.0f }, { 2557, -1.0f }, { 2567, 0.0f } }));
    EXPECT_FALSE (kernel->processor.writes[1].flags[0]) << "the bank goes without notifyGui";
    EXPECT_TRUE (kernel->processor.writes[2].flags[0]);

    kernel->processor.writes.clear();
    // Set by hand, since the writes do not reach the reader. From entry 0 the next position is 1.
    kernel->reader.values[2567] = 0.0f;
    kernel->nextReport.stepChanged = true;
    kernel->nextReport.currentStep = 5;
    kernel->nextReport.patternStarted = true;
    kernel->render();
    ASSERT_EQ (kernel->processor.writes.size(), 6u);
    EXPECT_EQ (kernel->processor.writes.back().value, 1.0f);
    EXPECT_EQ (kernel->currentStep(), 5);
}

TEST (BlockRender, MetronomeClickStartsOnADueBeat)
{
    auto kernel = attachedKernel();
    kernel->reader.values[2575] = 1.0f;
    kernel->play (0.0);
    kernel->nextReport.clickDue = true;
    kernel->nextReport.currentStep = 0;
    kernel->render();
    EXPECT_EQ (kernel->processor.blinks, 1);
    EXPECT_EQ (kernel->kernelGlobals().clickActive, 1);
    EXPECT_EQ (kernel->kernelGlobals().clickHigh, 1);

    kernel->kernelGlobals().clickActive = 0;
    kernel->nextReport.clickDue = true;
    kernel->nextReport.currentStep = 0;
    // The step is 0 as before, but with firstBeat set the click is not the high one, so the step
    // alone does not decide.
    kernel->nextReport.firstBeat = true;
    kernel->render();
    EXPECT_EQ (kernel->kernelGlobals().clickHigh, 0);

    // Cleared so that a 1 after the next block could come only from a newly started click.
    kernel->kernelGlobals().clickActive = 0;
    kernel->stop (false);
    kernel->nextReport.clickDue = true;
    kernel->render();
    // The third due beat still asks for a blink although the sequencer is stopped; playing decides
    // about the click, not the blink.
    EXPECT_EQ (kernel->processor.blinks, 3);
    EXPECT_EQ (kernel->kernelGlobals().clickActive, 0) << "no click while stopped";
}

TEST (BlockRender, DelayLineTransferWritesAndReadsEachBlock)
{
    auto kernel = attachedKernel();
    DelayMemory& memory = kernel->delayMemory();
    ASSERT_TRUE (memory.isInitialised());
    // The area is committed before a buffer is reserved from it. reserve returns the slot's index,
    // and the test takes a negative one as failure.
    memory.commitArea (1);
    const int s = memory.reserve (DelayMemory::kShortBuffer, 1, 0);
    ASSERT_GE (s, 0);
    DelayMemory::Slot* slot = memory.slot (s);
    const int length = slot->length;
    ASSERT_EQ (length, DelayMemory::kShortBufferSamples);
    slot->value = 0;    // the delay

    // A module writes 32 samples and advances its position each block.
    const int blocks = length / 32;
    for (int k = 0; k < blocks; ++k)
    {
        std::fill (memory.inputBlock (s), memory.inputBlock (s) + 32, static_cast<float> (k + 1));
        // The position is where the next block will go, so the render stores the input in the 32
        // samples before it. Block 0 sets 32 and fills samples 0 to 31; the last block sets 0 and
        // fills the end of the line.
        slot->position = (32 * (k + 1)) % length;
        kernel->render();
        ASSERT_EQ (slot->samples[32 * k], static_cast<float> (k + 1)) << k;
        ASSERT_EQ (slot->samples[32 * k + 31], static_cast<float> (k + 1)) << k;
        // With delay 0, window entry 1 is the sample just before the position and entry 2 the one
        // at it. After block 0 these are sample 31, which holds 1, and sample 32, not yet written.
        // The last block is left out because its window wraps to filled samples.
        if (k < blocks - 1)
        {
            // The read starts 2 behind the write: in the block just written,
            // then past the write, where the line is not yet filled.
            ASSERT_EQ (memory.readWindow (s)[1], static_cast<float> (k + 1)) << "what was written reads back";
            ASSERT_EQ (memory.readWindow (s)[2], 0.0f) << "zeros past the write until the line is filled once";
        }
    }
    // Position 0: the read starts 2 before the end and wraps to the start.
    const float* window = memory.readWindow (s);
    // Entries 0 and 1 are the last two samples of the line, from the last block. Entry 2 is sample
    // 0, from the first. Entry 63 is sample 61, which lies in the second block, samples 32 to 63,
    // hence the 2.
    EXPECT_EQ (window[0], static_cast<float> (blocks));
    EXPECT_EQ (window[1], static_cast<float> (blocks));
    EXPECT_EQ (window[2], 1.0f);
    EXPECT_EQ (window[63], 2.0f);

    // Positions from the module are kept on the line.
    slot->position = -5;
    slot->value = 100000;
    kernel->render();
    // The slot is released with these values still in it, and a block runs before it is reserved
    // again.
    memory.release (s);
    kernel->render();

    // A slot reserved again starts over, from the line's start: what it
    // writes reads back, and what the line held before reads as zeros
    // until its line is filled anew.
    ASSERT_EQ (memory.reserve (DelayMemory::kShortBuffer, 1, 0), s);
    std::fill (memory.inputBlock (s), memory.inputBlock (s) + 32, 7.0f);
    slot->position = 32;
    kernel->render();
    EXPECT_EQ (slot->samples[31], 7.0f);
    EXPECT_EQ (memory.readWindow (s)[0], 7.0f);
    // Sample 32 still holds 2 on the line while the window gives 0 for it: reserving does not wipe
    // the line, and samples the new owner has not written are hidden when they are read.
    EXPECT_EQ (slot->samples[32], 2.0f) << "the last owner's audio is still on the line";
    EXPECT_EQ (memory.readWindow (s)[2], 0.0f);
    EXPECT_EQ (memory.readWindow (s)[63], 0.0f);
}

TEST (BlockRender, ImmediateCommandsActAtOnce)
{
    auto kernel = attachedKernel();
    auto& proxy = kernel->kernelProxy();
    kernel->setEditorOpen (true);

    kernel->sendImmediateCommand (makeCommandWord (0x5B, 0x90, 5, 100), 0.0f);
    CommandMessage m;
    // No block is rendered in this test, so the message is still in ring 0 and its word can be
    // compared unchanged.
    ASSERT_TRUE (proxy.audioRing().pop (m));
    EXPECT_EQ (m.words[1], makeCommandWord (0x5B, 0x90, 5, 100));
    ASSERT_TRUE (proxy.popEvent (m)) << "shown in the open editor";
    EXPECT_EQ (m.words[1] & 0xFF, 0x12u);

    // This opcode goes to the processor directly and leaves nothing in ring 0: the next pop there
    // finds the 0x53 command.
    kernel->sendImmediateCommand (makeCommandWord (0x5C, 0x90, 3, 90), 1.0f);
    ASSERT_EQ (kernel->processor.controllerEvents.size(), 1u);
    EXPECT_EQ (kernel->processor.controllerEvents[0], (std::array<int, 5> { 2406, 0x90, 3, 90, 1 }));

    kernel->sendImmediateCommand (makeCommandWord (0x53, 9, 0, 0), 0.0f);
    ASSERT_TRUE (proxy.audioRing().pop (m));
    EXPECT_EQ (m.words[1], makeCommandWord (0x53, 9, 0, 0));

    // The id comes low byte first: 0x34 + 0x12 * 256 = 0x1234. The value is the separate float
    // argument.
    kernel->sendImmediateCommand (makeCommandWord (0x0C, 0x34, 0x12, 0), 0.75f);
    ASSERT_EQ (kernel->processor.writes.size(), 1u);
    EXPECT_EQ (kernel->processor.writes[0].id, 0x1234);
    EXPECT_EQ (kernel->processor.writes[0].value, 0.75f);
    EXPECT_EQ (kernel->processor.writes[0].flags,
               (std::array<bool, 9> { true, true, false, false, false, false, true, true, true }));

    // An opcode that is none of those above: ring 0 stays empty and no write is added.
    kernel->sendImmediateCommand (makeCommandWord (0x07, 1, 2, 3), 1.0f);
    EXPECT_FALSE (proxy.audioRing().pop (m));
    EXPECT_EQ (kernel->processor.writes.size(), 1u);
}
