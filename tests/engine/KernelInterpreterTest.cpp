/*
 * Feeds command words to the kernel's interpreter and checks which hooks run and how much of the
 * queue is consumed. Commands enter directly through queueCommand or as ring messages through
 * parseCommandMessage, and executeCommands then works through the fifo. RecordingKernel logs hook
 * calls as text and keeps parameter writes in its processor, so the log is cleared before the run
 * of interest. Several tests place a marker, end load 99, behind the command under test: it runs
 * only if the payload before it was taken whole. Many commands number tracks from 1, while the
 * kernel's lookups count from 0.
 */
#include "KernelTestSupport.h"

#include "engine/commands/CommandBuilders.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/kit/KitSettingsUnits.h"
#include "modules/program/ProgramHeader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
// Gives each test a new kernel with an empty log. GoogleTest builds the fixture again for every
// test, so tracks, words and tempo set by one test don't reach another.
class Interpreter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kernel = std::make_unique<RecordingKernel>();
        kernel->log.clear();
    }

    /** Queues a command with its payload and runs the interpreter. */
    int run (uint32_t word, std::vector<uint32_t> payload = {})
    {
        EXPECT_TRUE (kernel->queueCommand (word, payload.data(), static_cast<int> (payload.size())));
        // Cleared after queueing, so the log holds just what this execution did and repeated calls
        // don't add up.
        kernel->log.clear();
        return kernel->executeCommands();
    }

    // The log is returned by value, so the result stays as it was when a later run clears the
    // kernel's log.
    std::vector<std::string> logOf (uint32_t word, std::vector<uint32_t> payload = {})
    {
        run (word, payload);
        return kernel->log;
    }

    /** A ring message of `bytes` bytes holding body, then one holding the
        marker command (end load 99), then the interpreter; the first
        message's parse result. */
    int parseThenMarker (const std::vector<uint32_t>& body, uint32_t bytes)
    {
        CommandMessage m = emptyCommandMessage();
        // Word 0 carries the length in bytes and the body starts at word 1. The length may end
        // inside the last body word: 6 bytes means the command word and half a payload word.
        m.words[0] = bytes;
        std::copy (body.begin(), body.end(), m.words + 1);
        // Parsing queues the command; it runs later, in executeCommands. The marker travels in a
        // message of its own and has to parse even when this one was refused.
        const int result = kernel->parseCommandMessage (CommandStream::guiRing, m);

        CommandMessage marker = emptyCommandMessage();
        marker.words[0] = 4;
        marker.words[1] = makeCommandWord (0x23, 99, 0, 0);
        EXPECT_EQ (kernel->parseCommandMessage (CommandStream::guiRing, marker), kParseComplete);

        kernel->log.clear();
        kernel->executeCommands();
        return result;
    }

    std::unique_ptr<RecordingKernel> kernel;
};

using Log = std::vector<std::string>;

/** A ring message body, its byte length, the parse result it must give
    and, where it runs, what shows that it ran. */
struct RingCase
{
    const char* name;
    std::vector<uint32_t> body;
    uint32_t bytes;
    int result;
    // Empty by default, and calling an empty std::function throws, so a test may call it only on
    // cases that set it.
    std::function<bool()> ran = {};
};

// b0 is the opcode and sits in the lowest byte. Bit 0x80 marks the extended form: 0x0C and 0x8C
// are the same opcode, and the log shows extended commands without that bit.
uint32_t cmd (uint32_t b0, uint32_t b1 = 0, uint32_t b2 = 0, uint32_t b3 = 0)
{
    return makeCommandWord (b0, b1, b2, b3);
}
} // namespace

TEST_F (Interpreter, EmptyFifoDoesNothing)
{
    EXPECT_EQ (kernel->executeCommands(), 0);
    EXPECT_TRUE (kernel->log.empty());
    EXPECT_TRUE (kernel->processor.writes.empty());
}

TEST_F (Interpreter, SetParameterTakesIdValueAndFlagBits)
{
    // id 700, flag byte 0x05: notifyGui (bit 2) and controller feedback (bit 0).
    for (uint32_t b0 : { 0x8Cu, 0x0Cu })
    {
        kernel->processor.writes.clear();
        // The id is split low byte first: 700 & 0xFF is 188 and 700 >> 8 is 2, and 2 * 256 + 188
        // gives 700 again. The value travels as the bits of a float.
        run (cmd (b0, 700 & 0xFF, 700 >> 8, 0x05), { floatBits (0.25f) });
        ASSERT_EQ (kernel->processor.writes.size(), 1u);
        const auto& w = kernel->processor.writes[0];
        EXPECT_EQ (w.id, 700);
        EXPECT_EQ (w.value, 0.25f);
        // notifyGui, toKernel, feedback, host, recordAutomation, force, laneSelect, kernelFlag, gesture
        EXPECT_EQ (w.flags, (std::array<bool, 9> { true, true, true, false, true, false, true, false, false }));
    }

    kernel->processor.writes.clear();
    // 0x1A sets bits 1, 3 and 4, which turn on host, kernelFlag and gesture. toKernel,
    // recordAutomation and laneSelect are true for both flag bytes and force for neither, so those
    // four don't follow the bits tried here.
    run (cmd (0x8C, 0xFF, 0xFF, 0x1A), { floatBits (1.0f) });
    ASSERT_EQ (kernel->processor.writes.size(), 1u);
    EXPECT_EQ (kernel->processor.writes[0].id, 65535);
    EXPECT_EQ (kernel->processor.writes[0].flags, (std::array<bool, 9> { false, true, false, true, true, false, true, true, true }));
}

TEST_F (Interpreter, OpcodeTable)
{
    kernel->setTrack (4, true, true);     // track number 5 plays
    kernel->setTrack (5, false, true, 3); // track number 6 is loading

    struct Case
    {
        const char* name;
        uint32_t word;
        std::vector<uint32_t> payload;
        // Leaves out the marker, which the loop adds. An empty list means the command is taken or
        // ignored without a logged call.
        Log expected;
    };
    // Voice commands pack two things into the second byte: in 0x41 the high nibble 4 is the track
    // index and the low nibble 1 the pool, so 0x42 is ignored as another pool and 0x51 because
    // track index 5 isn't ready. Begin load reads 0x85 as track 5 with bit 0x80 asking for the
    // release, and builds its number high byte first: 0x12, 0x34 is 0x1234, logged as 4660.
    // Connection commands count tracks from 1, so 5 is logged as 4.
    const Case cases[] = {
        { "connection edit of a loading track", cmd (0x8D, 6, 0, 3), { 99 }, {} },
        { "connection of a playing track", cmd (0x8F, 5, 0, 7), { 1, 2, 3, 4 }, { "connection 4 7 1 4" } },
        { "connection of a loading track", cmd (0x8F, 6, 0, 7), { 1, 2, 3, 4 }, {} },
        { "remove connection", cmd (0x10, 5, 0, 9), {}, { "removeConnection 4 9" } },
        { "remove connection, track 17", cmd (0x10, 17, 0, 9), {}, {} },
        { "host MIDI", cmd (0x12, 0xB0, 7, 100), {}, { "midi 18 176 7 100" } },
        { "GUI MIDI", cmd (0x5B, 0x90, 60, 1), {}, { "midi 91 144 60 1" } },
        { "controller MIDI", cmd (0x5C, 0xA0, 61, 2), {}, { "midi 92 160 61 2" } },
        { "accepted 0x18", cmd (0x18, 1, 2, 3), {}, {} },
        { "accepted 0x19", cmd (0x19), {}, {} },
        { "start voices", cmd (0x1A, 0x41, 60, 100), { 0x1234 }, { "start 4 60 100 4660" } },
        { "start assigned voices", cmd (0x33, 0x41, 61, 90), { 5 }, { "start 4 61 90 5 assigned" } },
        { "start voices 0x4E", cmd (0x4E, 0x41, 62, 80), { 6 }, { "start 4 62 80 6" } },
        { "release voices", cmd (0x1B, 0x41, 60), { 7 }, { "release 4 60 7" } },
        { "voices of another pool", cmd (0x1A, 0x42, 60, 100), { 7 }, {} },
        { "voices of a track not ready", cmd (0x1A, 0x51, 60, 100), { 7 }, {} },
        { "begin load", cmd (0x21, 0x85, 0x12, 0x34), {}, { "beginLoad 5 release 4660" } },
        { "begin load 0xA1", cmd (0xA1, 0x00, 0, 1), {}, { "beginLoad 0 keep 1" } },
        { "module slot command", cmd (0x22, 1, 2, 3), { 0x15151515 }, {} },
        { "end load", cmd (0x23, 3), {}, { "endLoad 3" } },
        { "accepted 0x3B", cmd (0x3B), {}, {} },
        { "accepted 0x43", cmd (0x43), {}, {} },
        { "accepted 0x44", cmd (0x44), {}, {} },
        { "accepted 0x4B", cmd (0x4B), {}, {} },
        { "accepted 0x51", cmd (0x51), {}, {} },
        { "accepted 0x58", cmd (0x58), {}, {} },
        { "accepted 0x59", cmd (0x59), {}, {} },
        { "module data", cmd (0xC7, 2, 1, 9), { 0x00000600u | 7u, 0xABCDu }, { "data 71 2 1 9 : 1543 43981" } },
        { "raw module data", cmd (0xC8, 2, 1, 9), { 0x00000300u }, { "data 72 2 1 9 : 768" } },
        { "empty and unload", cmd (0x4A, 3), {}, { "empty 3 unloaded" } },
        { "empty", cmd (0x4D, 3), {}, { "empty 3" } },
        { "release unless starting", cmd (0x4C, 1, 5), {}, { "releaseUnlessStarting 1 5" } },
        { "release voice now", cmd (0xD0, 1, 3), {}, { "releaseVoice 3" } },
        { "release voice of another pool", cmd (0xD0, 2, 3), {}, {} },
        { "release voice 16", cmd (0xD0, 1, 16), {}, {} },
        { "unknown short command", cmd (0x07), {}, { "product 7" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A marker command behind each case shows its payload was taken whole.
        ASSERT_TRUE (kernel->queueCommand (c.word, c.payload.data(), static_cast<int> (c.payload.size())));
        ASSERT_TRUE (kernel->queueCommand (cmd (0x23, 99)));
        kernel->log.clear();
        EXPECT_EQ (kernel->executeCommands(), 0);
        Log expected = c.expected;
        expected.push_back ("endLoad 99");
        EXPECT_EQ (kernel->log, expected);
        // An empty fifo and the marker line together rule out both errors: payload left behind and
        // payload read too far.
        EXPECT_EQ (kernel->commandFifo().filledCount(), 0);
    }
}

TEST_F (Interpreter, TrackFlagsAndBusyState)
{
    // Track number 3 is index 2.
    run (cmd (0x15, 3));
    EXPECT_TRUE (kernel->isTrackEnabled (2));
    run (cmd (0x14, 3));
    EXPECT_FALSE (kernel->isTrackEnabled (2));
    // Track numbers outside 1-16 are refused.
    run (cmd (0x15, 0));
    run (cmd (0x15, 17));
    // Track 3 was switched off above, so all sixteen must be off if the two refused numbers did
    // nothing.
    for (int t = 0; t < 16; ++t)
        EXPECT_FALSE (kernel->isTrackEnabled (t));

    // One command sets two flags, the busy state and the pending note, both for index 1.
    run (cmd (0xD5, 2, 1));
    EXPECT_TRUE (kernel->isTrackBusy (1));
    EXPECT_TRUE (kernel->isNotePending (1));
    run (cmd (0xD5, 17, 1));
    run (cmd (0xD5, 0, 1));
    // Starts at 2 because index 1 stays busy from the accepted command.
    for (int t = 2; t < 16; ++t)
        EXPECT_FALSE (kernel->isTrackBusy (t));
}

TEST_F (Interpreter, ControlsTimingAndGates)
{
    // The payload holds two raw values, A in the low half and B in the high half, centred on 8128:
    // (12192 - 8128) / 16256 is 0.25, and 8128 gives 0. Each track has three controls, so track
    // number 2 with control 1 lands at (2 - 1) * 3 + 1, index 4.
    run (cmd (0xA4, 2, 1), { 12192u | 8128u << 16 });
    EXPECT_FLOAT_EQ (kernel->kernelGlobals().trackControlsA[3 + 1], 0.25f);
    EXPECT_FLOAT_EQ (kernel->kernelGlobals().trackControlsB[3 + 1], 0.0f);
    run (cmd (0xA4, 2, 3), { 16256 });     // control 3 does not exist
    run (cmd (0xA4, 0, 0), { 16256 });     // track 0 neither
    for (int i = 0; i < 48; ++i)
    {
        if (i != 4)
        {
            EXPECT_EQ (kernel->kernelGlobals().trackControlsA[i], 0.0f) << i;
        }
    }

    // The same scaling at its upper end: (16256 - 8128) / 16256 is 0.5.
    run (cmd (0xC5), { 16256 });
    EXPECT_FLOAT_EQ (kernel->kernelGlobals().globalControl, 0.5f);

    // The low half sets timing A and the high half timing B, each times 256: 1 becomes 0x100 and 2
    // becomes 0x200. This index counts from 0, so 16 is refused.
    run (cmd (0xD2, 3), { 0x00020001 });
    EXPECT_EQ (kernel->noteTimingA (3), 0x100);
    EXPECT_EQ (kernel->noteTimingB (3), 0x200);
    run (cmd (0xD2, 16), { 0x00050005 });
    for (int c = 0; c < 16; ++c)
    {
        if (c != 3)
        {
            EXPECT_EQ (kernel->noteTimingA (c), 0) << c;
        }
    }

    kernel->setTrack (1, true, true, RecordingKernel::kLoadReady);
    kernel->setTrack (2, true, true, 3);
    EXPECT_EQ (logOf (cmd (0x42, 1, 77)), (Log { "gate 1 77" }));
    EXPECT_EQ (kernel->appliedGate (1), 77);
    EXPECT_TRUE (logOf (cmd (0x42, 2, 55)).empty());
    // A gate for a track that is still loading is remembered but not applied: nothing is logged,
    // the stored value is 55 and the applied one stays 0.
    EXPECT_EQ (kernel->gateValue (2), 55);
    EXPECT_EQ (kernel->appliedGate (2), 0);

    const Log silence = logOf (cmd (0xAD));
    // Three calls for each of 16 tracks make 48, track by track in the order release, gate, clear
    // notes. Entry 47 is therefore the third call of track 15.
    ASSERT_EQ (silence.size(), 48u);
    EXPECT_EQ (silence[0], "queueRelease 0");
    EXPECT_EQ (silence[1], "gate 0 0");
    EXPECT_EQ (silence[2], "clearNotes 0");
    EXPECT_EQ (silence[47], "clearNotes 15");
}

TEST_F (Interpreter, WriteModuleWordsByIndexBytes)
{
    const int mixer = 63;
    ModuleEngineState* state = kernel->moduleAt (0, mixer);
    ASSERT_NE (state, nullptr);
    // Kept to show later that a write aimed at the header changes nothing.
    const uint32_t header = state->typeInstance;

    // Index bytes 4, 6 and 8, low byte first.
    run (cmd (0xD4, 0, mixer, 3), { 0x00080604, 11, 22, 33 });
    // The command's last byte is the count, 3, so the fourth index byte isn't used, and the values
    // follow one to a word.
    EXPECT_EQ (engineStateWord (*state, 4), 11u);
    EXPECT_EQ (engineStateWord (*state, 6), 22u);
    EXPECT_EQ (engineStateWord (*state, 8), 33u);

    // Header words and words beyond the module's state are refused; the
    // values are still consumed.
    run (cmd (0xD4, 0, mixer, 3), { 0x00FF0002, 5, 6, 7 });
    // The indices were 2, 0 and 255: the first two fall in the header, the last beyond the state.
    EXPECT_EQ (state->typeInstance, header);
    EXPECT_EQ (engineStateWord (*state, 4), 11u);
    run (cmd (0xD4, 0, 72, 2), { 0x0504, 1, 2 });       // slot 72 has no state
    run (cmd (0xD4, 17, 1, 1), { 0x04, 1 });            // no track 17
    // Values left in the queue by a refused write would be read as the next commands, so the fifo
    // has to be empty even when the target doesn't exist.
    EXPECT_EQ (kernel->commandFifo().filledCount(), 0);

    // Into a track's program.
    run (cmd (0xD4, 3, 14, 1), { 0x05, 0xBEEF });
    // Track number 3 is program 2, and the single index byte picks word 5.
    EXPECT_EQ (engineStateWord (*kernel->program (2)->moduleState (14), 5), 0xBEEFu);
}

TEST_F (Interpreter, ProgramModeChangeReleasesTheTrack)
{
    const int header = QMXProgram::kProgramHeaderSlot;
    run (cmd (0xD4, 4, header, 1), { ProgramHeaderState::Settings, 0x10 });
    EXPECT_TRUE (kernel->log.empty());
    // The new value differs from 0x10 in bit 0x02 alone, and that change releases track index 3
    // and clears its notes; the write of 0x10 before it did neither.
    run (cmd (0xD4, 4, header, 1), { ProgramHeaderState::Settings, 0x12 });
    EXPECT_EQ (kernel->log, (Log { "releaseTrack 3", "clearNotes 3" }));
}

TEST_F (Interpreter, KitTempoFollowsTheSettingsWords)
{
    auto& g = kernel->kernelGlobals();
    const uint32_t tempoIndex = GlobalKernelSettingsState::Tempo;
    const uint32_t syncIndex = GlobalKernelSettingsState::Sync;

    // With a count of 1 the payload is one index word and one value, here the bits of a float.
    // Writing the tempo word updates both the kept tempo and the running one.
    run (cmd (0xD4, 0, 73, 1), { tempoIndex, floatBits (98.0f) });
    EXPECT_EQ (kernel->keptTempo(), 98.0f);
    EXPECT_EQ (g.tempo, 98.0f);

    g.tempo = 131.0f;  // the host's tempo
    // Switching sync on stores the tempo in force at that moment, so 131 replaces the 98 written
    // before.
    run (cmd (0xD4, 0, 73, 1), { syncIndex, 1 });
    EXPECT_EQ (kernel->keptTempo(), 131.0f);

    g.tempo = 140.0f;
    // Switching sync off puts the kept 131 back over the host's 140.
    run (cmd (0xD4, 0, 73, 1), { syncIndex, 0 });
    EXPECT_EQ (g.tempo, 131.0f);
}

TEST_F (Interpreter, ModuleWordEleven)
{
    // The value is the last byte of the command itself, so no payload follows, and it goes to word
    // 11.
    run (cmd (0xD6, 0, 73, 0x5A));
    EXPECT_EQ (engineStateWord (*kernel->moduleAt (0, 73), 11), 0x5Au);
    run (cmd (0xD6, 0, 72, 1));     // nothing there
    run (cmd (0xD6, 20, 73, 1));
    // Neither the slot without a record nor track number 20 may reach the kit's word.
    EXPECT_EQ (engineStateWord (*kernel->moduleAt (0, 73), 11), 0x5Au);
}

TEST_F (Interpreter, RefusedExtendedCommandSkipsItsPayload)
{
    // 0xD3 with a 12-byte body: two payload words that look like commands.
    CommandMessage m = emptyCommandMessage();
    // 12 bytes are three words: the command and the two after it, which would switch on tracks 3
    // and 4 if they ran as commands.
    m.words[0] = 12;
    m.words[1] = cmd (0xD3, 1, 12, 0);
    m.words[2] = cmd (0x15, 3);
    m.words[3] = cmd (0x15, 4);
    ASSERT_EQ (kernel->parseCommandMessage (CommandStream::guiRing, m), kParseComplete);
    kernel->queueCommand (cmd (0x15, 5));
    kernel->log.clear();
    EXPECT_EQ (kernel->executeCommands(), 0);
    // 83 is 0x53, the opcode without its extended bit: the product hook was offered the command
    // once and nothing else was logged.
    EXPECT_EQ (kernel->log, (Log { "product 83" }));
    EXPECT_FALSE (kernel->isTrackEnabled (2));
    EXPECT_FALSE (kernel->isTrackEnabled (3));
    // The command behind the payload still runs, so the skip covered exactly two words.
    EXPECT_TRUE (kernel->isTrackEnabled (4));

    // A handled one keeps what the handler left.
    kernel->productAnswer = 0;
    kernel->queueCommand (cmd (0x07));
    kernel->queueCommand (cmd (0x15, 6));
    kernel->executeCommands();
    // An answer of 0 counts as handled. 0x07 was queued without payload, so the enable command
    // behind it must not be swallowed.
    EXPECT_TRUE (kernel->isTrackEnabled (5));
}

TEST_F (Interpreter, VetoEndsTheCall)
{
    kernel->vetoAnswer = -1;
    kernel->queueCommand (cmd (0x15, 3));
    // A veto gives -2, unlike the 0 of a normal run, and the command stays in the fifo: one word
    // is still filled and track 3 stays off.
    EXPECT_EQ (kernel->executeCommands(), -2);
    EXPECT_FALSE (kernel->isTrackEnabled (2));
    EXPECT_EQ (kernel->commandFifo().filledCount(), 1);
}

namespace
{
// Makes end load last as long as delay says, which gives opcode 0x23 a run time the test controls.
class SlowKernel : public RecordingKernel
{
protected:
    void endProgramLoad (int) override { std::this_thread::sleep_for (std::chrono::microseconds (delay)); }

public:
    // In microseconds; 0 lets the hook return without a real wait.
    int delay = 0;
};
} // namespace

TEST (InterpreterTiming, KeepsTheLongestTimePerOpcode)
{
    auto kernel = std::make_unique<SlowKernel>();
    EXPECT_EQ (kernel->maxCommandTime (0x23), 0.0f);
    kernel->delay = 2000;
    kernel->queueCommand (makeCommandWord (0x23, 1, 0, 0));
    kernel->executeCommands();
    const float longest = kernel->maxCommandTime (0x23);
    // sleep_for waits at least the requested 2000 microseconds, so 1500 is a bound with room to
    // spare. It also shows that the stored time is in microseconds.
    EXPECT_GE (longest, 1500.0f);
    kernel->delay = 0;
    kernel->queueCommand (makeCommandWord (0x23, 1, 0, 0));
    kernel->executeCommands();
    // The second run has no delay and must not lower the stored maximum.
    EXPECT_EQ (kernel->maxCommandTime (0x23), longest);
    EXPECT_EQ (kernel->maxCommandTime (0x15), 0.0f);
}

// The five commands sent in their extended form without payload or with
// one word: 0xD2, 0xD5, 0xD6 and 0xAD have a length rule and run when they
// arrive over a ring; 0xD0 (release a voice at once) is the engine's own
// and is refused from a ring in either form, while the engine's own still
// runs.
TEST_F (Interpreter, ExtendedFormsFromARingRunOrAreRefusedAsEngineOnly)
{
    kernel->setTrack (4, true, true);
    // ran returns true when the case behaved as required, which for the two refused cases means
    // that releaseVoice 3 is missing from the log. 0x50 is the short form of 0xD0, so both forms
    // are covered.
    const std::vector<RingCase> cases = {
        { "0xD2 timing pair", { cmd (0xD2, 3), 0x00020001 }, 8, kParseComplete,
          [&] { return kernel->noteTimingA (3) == 0x100; } },
        { "0xD5 busy flag", { cmd (0xD5, 2, 1) }, 4, kParseComplete, [&] { return kernel->isTrackBusy (1); } },
        { "0xD6 module word", { cmd (0xD6, 0, 73, 0x5A) }, 4, kParseComplete,
          [&] { return engineStateWord (*kernel->moduleAt (0, 73), 11) == 0x5Au; } },
        { "0xAD silence", { cmd (0xAD) }, 4, kParseComplete,
          [&] { return std::count (kernel->log.begin(), kernel->log.end(), "clearNotes 15") == 1; } },
        { "0xD0 engine-only", { cmd (0xD0, 1, 3) }, 4, kParseNoLengthRule,
          [&] { return std::count (kernel->log.begin(), kernel->log.end(), "releaseVoice 3") == 0; } },
        { "0x50 engine-only", { cmd (0x50, 1, 3) }, 4, kParseNoLengthRule,
          [&] { return std::count (kernel->log.begin(), kernel->log.end(), "releaseVoice 3") == 0; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (parseThenMarker (c.body, c.bytes), c.result);
        EXPECT_TRUE (c.ran());
        ASSERT_FALSE (kernel->log.empty());
        EXPECT_EQ (kernel->log.back(), "endLoad 99");
    }
    // Queued directly, the same word doesn't pass through the ring parser, which is where it was
    // refused.
    EXPECT_EQ (logOf (cmd (0xD0, 1, 3)), Log { "releaseVoice 3" }) << "the engine's own release runs";
}

TEST_F (Interpreter, OutgoingCommandRecord)
{
    uint32_t* body = kernel->allocOutgoingCommand (1, 2, 3, 4, 5, 12);
    ASSERT_NE (body, nullptr);
    // The returned pointer leads to the body, behind two header words. Read from the low byte, the
    // first holds 0x26 and the arguments 1, 2 and 3; the second holds 4, 5 and, in its upper half,
    // the length 12.
    EXPECT_EQ (body[-2], 0x03020126u);
    EXPECT_EQ (body[-1], 0x000C0504u);
    EXPECT_EQ (kernel->allocOutgoingCommand (0, 0, 0, 0, 0, 125), nullptr);
    // The refused request for 125 left no record behind, so the first one alone counts.
    EXPECT_EQ (kernel->outgoingCount(), 1);
}

// Every opcode whose handler takes payload words, through the parser: in its
// short form, and in its extended form with the length its rule gives. A
// short form is refused (0x22 is read with the word behind it), an extended
// one is queued with its payload, and either way the marker command in the
// next message runs.
TEST_F (Interpreter, APayloadOpcodeNeverTakesTheNextCommandAsItsPayload)
{
    kernel->setTrack (4, true, true);
    // The byte length covers the command word and its payload and need not be a multiple of 4:
    // 0x8D has 4 + 2 = 6 bytes, 0xA2 has 4 + 1 = 5, and 0x8F has 4 + 4 * 4 = 20. The body still
    // lists whole words.
    std::vector<RingCase> cases = {
        { "0x8C", { cmd (0x8C, 12), floatBits (0.5f) }, 8, kParseComplete },
        { "0x8D", { cmd (0x8D, 5, 0, 3), 7 }, 6, kParseComplete },
        { "0x8E", { cmd (0x8E, 5, 0, 3), 7 }, 6, kParseComplete },
        { "0xAC", { cmd (0xAC, 5, 0, 3), 1 }, 6, kParseComplete },
        { "0x8F", { cmd (0x8F, 5, 0, 7), 1, 2, 3, 4 }, 20, kParseComplete },
        { "short 0x22 with its word", { cmd (0x22, 1, 2, 3), 0xA0 }, 8, kParseComplete },
        { "0xA2", { cmd (0xA2, 1, 2, 3), 0x07 }, 5, kParseComplete },
        { "0xA4", { cmd (0xA4, 5, 1), 0x00020001 }, 8, kParseComplete },
        { "0xC5", { cmd (0xC5), 0x1234 }, 6, kParseComplete },
        { "0xC7", { cmd (0xC7, 2, 1, 9), 0x00000600u | 7u, 0xABCDu }, 12, kParseComplete },
        { "0xC8", { cmd (0xC8, 2, 1, 9), 0x00000300u }, 6, kParseComplete },
        { "0xD2", { cmd (0xD2, 3), 0x00020001 }, 8, kParseComplete },
        { "0xD4", { cmd (0xD4, 0, 71, 1), 5, floatBits (0.5f) }, 12, kParseComplete },
    };
    // Walks through all 7-bit opcodes, so one that starts to take a payload is checked here
    // without a new table row. The module slot opcode is left out because its short form is
    // accepted.
    for (uint32_t opcode = 0; opcode < 0x80; ++opcode)
        if (takesPayload (opcode) && opcode != kOpModuleSlot)
        {
            cases.push_back ({ "short form", { cmd (opcode, 5, 1, 3) }, 4, kParseNoLengthRule });
            // A negative length means the extended form has no length rule, and the parser must
            // then refuse it too.
            if (extendedCommandLength (opcode | kExtendedBit) < 0)
                cases.push_back ({ "extended form without a length", { cmd (opcode | kExtendedBit, 5, 1, 3) }, 4,
                                   kParseNoLengthRule });
        }

    for (const auto& c : cases)
    {
        // The added cases share their names, so the opcode, taken from the low byte of the first
        // word, tells them apart.
        SCOPED_TRACE (testing::Message() << c.name << " 0x" << std::hex << (c.body[0] & 0xFF));
        EXPECT_EQ (parseThenMarker (c.body, c.bytes), c.result);
        // A count of 0 would mean that a handler took the marker as its payload.
        EXPECT_EQ (std::count (kernel->log.begin(), kernel->log.end(), "endLoad 99"), 1);
        ASSERT_FALSE (kernel->log.empty());
        EXPECT_EQ (kernel->log.back(), "endLoad 99");
        EXPECT_EQ (kernel->commandFifo().filledCount(), 0);
    }
}
