/*
 * Checks what ring messages turn into: words in the command FIFO, notes for the tracks, or nothing
 * when a message is consumed or refused. Messages come from the proxy's push calls, the command
 * builders or hand-written words, and reach the parser through drainCommandRing or directly
 * through parseCommandMessage on a test kernel. That kernel records notes and filter calls, and
 * its fifoWords() empties the FIFO as it reads, so each check sees only what was queued since the
 * last read. Later tests cut, overfill and malform the input and then parse a good command to show
 * the parser has recovered. The closing tests drive a CommandFifo by itself.
 */
#include "engine/commands/AudioKernelProxy.h"
#include "engine/commands/CommandBuilders.h"
#include "engine/commands/CommandFifo.h"
#include "engine/kernel/KernelBase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
    /** The generic kernel with the parser's neighbours recorded. */
    class ParserTestKernel : public KernelBase
    {
    public:
        // The overrides down to resetUnits only complete the class: these tests look at queued
        // words, notes and filter calls, so no outgoing buffer, program or unit is needed.
        uint32_t* allocOutgoingMessage (size_t) override { return nullptr; }
        void flushOutgoingMessages() override {}
        int bindPrograms() override { return 0; }
        void resetUnits() override {}

        // Records the arguments in the layout of a MIDI command word with the source lowest:
        // source 0x12, status 0x90, key 0x3C and velocity 0x64 become 0x643C9012. Recording comes
        // before the decision, so a message the filter takes is listed as well.
        bool filterMidi (uint8_t status, uint8_t data1, uint8_t data2, int source) override
        {
            filtered.push_back (makeCommandWord (static_cast<uint32_t> (source), status, data1, data2));
            // The whole status byte is compared, channel included: with 0xB0 set, a 0xB0 message
            // is taken and a 0xB1 message passes.
            return status == filteredStatus;
        }

        // Keeps the word exactly as the parser hands it on, so a test can see the opcode byte it
        // was given on the way.
        void noteToTracks (uint32_t word) override { notes.push_back (word); }

        // Writes the base class's flag directly, which puts the kernel in the state of a load of
        // all tracks without running one.
        void setLoadingAll (bool loading) { mLoadingAll = loading ? 1 : 0; }

        // Pops every committed word, so the FIFO is empty afterwards and a second call returns
        // only what was queued in between. Words pushed but not yet committed are not counted by
        // filledCount() and stay out of the result.
        std::vector<uint32_t> fifoWords()
        {
            std::vector<uint32_t> words;
            while (commandFifo().filledCount() > 0)
                words.push_back (fifoPopWord());
            return words;
        }

        std::vector<uint32_t> notes;
        std::vector<uint32_t> filtered;
        uint8_t filteredStatus = 0; // 0: the filter takes nothing
    };

    // The first word is the body length in bytes, not words, and the body words follow: { 4, w }
    // is one command word, { 8, a, b } is two. The length is stored as given, without a check,
    // which lets the malformed cases claim more than they hold.
    CommandMessage message (std::initializer_list<uint32_t> words)
    {
        CommandMessage m = emptyCommandMessage();
        int i = 0;
        for (uint32_t w : words)
            m.words[i++] = w;
        return m;
    }

    /** Body bytes of a message, in stream order. */
    std::vector<uint8_t> bodyBytes (const CommandMessage& m)
    {
        // Exactly words[0] bytes are taken, so a body that ends inside a word yields no padding.
        // That matters when bodies are joined into one stream, where a stray byte would shift
        // every command after it.
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < m.words[0]; ++i)
            bytes.push_back (bodyByte (&m.words[1], static_cast<int> (i)));
        return bytes;
    }

    /** The FIFO words a command becomes: its body bytes packed into words. */
    std::vector<uint32_t> bodyWords (const CommandMessage& m)
    {
        // The length is rounded up to whole words and they start at zero, so a body of 5 bytes
        // gives two words, the second with three zero bytes on top. The parser is expected to pad
        // a command the same way.
        std::vector<uint32_t> words ((m.words[0] + 3) / 4, 0u);
        const auto bytes = bodyBytes (m);
        // Byte i goes to word i / 4 at bit 8 * (i % 4), lowest byte first: bytes 0x8C 0x82 0x0C
        // 0x01 make 0x010C828C.
        for (size_t i = 0; i < bytes.size(); ++i)
            words[i / 4] |= static_cast<uint32_t> (bytes[i]) << (8 * (i % 4));
        return words;
    }

    /** Messages carrying `bytes`, cut after the given body sizes (the last
        message takes what is left). */
    std::vector<CommandMessage> cut (const std::vector<uint8_t>& bytes, std::vector<int> sizes)
    {
        std::vector<CommandMessage> out;
        size_t at = 0;
        for (size_t s = 0; at < bytes.size(); ++s)
        {
            // Once the sizes run out, each further message takes up to 128 bytes, the largest body
            // the parser accepts here. An 8-byte body cut with { 2 } gives messages of 2 and 6
            // bytes, and 1024 bytes cut with {} give eight full ones.
            const size_t n = std::min (bytes.size() - at, s < sizes.size() ? static_cast<size_t> (sizes[s]) : size_t { 128 });
            CommandMessage m = emptyCommandMessage();
            m.words[0] = static_cast<uint32_t> (n);
            // The bytes are merged in with OR, so this relies on the body words of an empty
            // message being zero.
            for (size_t i = 0; i < n; ++i)
                m.words[1 + i / 4] |= static_cast<uint32_t> (bytes[at + i]) << (8 * (i % 4));
            out.push_back (m);
            at += n;
        }
        return out;
    }

    // The known good command that many tests parse after an error: if any state were left from the
    // bad message, these words would not come out as expected.
    const CommandMessage setParameterMessage = [] {
        CommandMessage m;
        makeSetParameter (m, 3202, 1.0f, true, false, false, false, false);
        return m;
    }();
    // Parameter 3202 is 0x0C82 and fills bits 8 to 23 of the command word above opcode byte 0x8C;
    // 0x3F800000 is the float 1.0.
    const std::vector<uint32_t> setParameterWords { 0x010C828C, 0x3F800000 };
}

//==============================================================================
TEST (CommandParser, TypedCommandsBecomeTheirFifoWords)
{
    ParserTestKernel kernel;
    AudioKernelProxy proxy;
    const uint16_t connection[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    // The index list ends at the zero, so one index and one value are sent.
    const uint8_t index4[] = { 4, 0 };
    const int32_t value[] = { 77 };

    ASSERT_TRUE (proxy.pushSetParameter (3202, 1.0f, true, false, false, false, false));
    ASSERT_TRUE (proxy.pushSetConnectionAmount (5, 79, 0x1234));
    ASSERT_TRUE (proxy.pushSetConnection (2, 3, connection));
    ASSERT_TRUE (proxy.pushRemoveConnection (2, 10));
    ASSERT_TRUE (proxy.pushModuleSlotCommand (4, 1, 45, 3));
    ASSERT_TRUE (proxy.pushBeginProgramLoad (0));
    ASSERT_TRUE (proxy.pushAudioCommand4cc (1, 46, index4, value));

    // The drain returns the number of messages taken, not words: seven commands, which together
    // queue 17 words.
    EXPECT_EQ (kernel.drainCommandRing (CommandStream::guiRing, proxy.guiRing()), 7);
    // The arguments can be read back from the words. Amount 79 for 5 gives 0x4F00058D, with 0x4F =
    // 79 on top and 5 in byte 1. The eight 16-bit connection values are packed two to a word, the
    // first in the low half. In 0x012E01D4 the top byte is the number of values, 1, and the index
    // 4 is padded to a word of its own before the value 77.
    EXPECT_EQ (kernel.fifoWords(), (std::vector<uint32_t> {
        0x010C828C, 0x3F800000,                                   // set parameter: command word and float
        0x4F00058D, 0x1234,                                       // connection amount in the low half
        0x0300028F, 0x00020001, 0x00040003, 0x00060005, 0x00080007,
        0x0A000210,                                               // short command
        0x2D010422, 3,                                            // 0x22 read with its instance word
        0x00008021,
        0x012E01D4, 4, 77 }));
    EXPECT_TRUE (kernel.notes.empty());
}

TEST (CommandParser, ModuleDataPiecesBecomeCommandHeaderAndDataWords)
{
    ParserTestKernel kernel;
    AudioKernelProxy proxy;
    // 300 bytes do not fit one message, and the rising pattern, which restarts after 255, makes a
    // lost or swapped piece visible in the joined data.
    std::vector<uint8_t> image (300);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t> (i);
    ASSERT_TRUE (proxy.pushModuleData (45, 1, 7, 2, image.data(), 300, false));

    CommandMessage m;
    std::vector<size_t> sizes;
    std::vector<uint8_t> data;
    while (proxy.guiRing().pop (m))
    {
        // Each piece is a complete command of its own, so every message ends with kParseComplete
        // and none waits for the next.
        ASSERT_EQ (kernel.parseCommandMessage (CommandStream::guiRing, m), kParseComplete);
        const auto words = kernel.fifoWords();
        sizes.push_back (words.size());
        ASSERT_GE (words.size(), 2u);
        // 0x2D0107C7 holds 45, 1 and 7 above the opcode byte 0xC7 and is the same for every piece;
        // what sets the pieces apart is in the header word after it.
        EXPECT_EQ (words[0], 0x2D0107C7u);
        EXPECT_EQ (words[1], m.words[2]);
        // Words 0 and 1 are command and header, so the image data starts at word 2 and is unpacked
        // lowest byte first.
        for (size_t w = 2; w < words.size(); ++w)
            for (int b = 0; b < 4; ++b)
                data.push_back (static_cast<uint8_t> (words[w] >> (8 * b)));
    }
    // Less the two leading words, the pieces carry 29, 29 and 17 data words, which is 116 + 116 +
    // 68 = 300 bytes. As each is a whole number of words, no padding gets into the comparison.
    EXPECT_EQ (sizes, (std::vector<size_t> { 31, 31, 19 }));
    EXPECT_EQ (data, image);
}

TEST (CommandParser, MidiNotesGoToTheTracksAndOtherMidiIsQueued)
{
    ParserTestKernel kernel;
    AudioKernelProxy proxy;
    ASSERT_TRUE (proxy.pushHostMidi (0x90, 60, 100));
    ASSERT_TRUE (proxy.pushAudioMidi (0x91, 61, 0));
    ASSERT_TRUE (proxy.pushControllerMidi (0x85, 62, 64));
    ASSERT_TRUE (proxy.pushHostMidi (0xB0, 7, 99));
    ASSERT_TRUE (proxy.pushControllerMidi (0xD2, 5, 0));
    kernel.drainCommandRing (CommandStream::audioRing, proxy.audioRing());

    // Byte 0 of every note becomes 0x12, whatever ring opcode it came with.
    EXPECT_EQ (kernel.notes, (std::vector<uint32_t> { 0x643C9012, 0x003D9112, 0x403E8512 }));
    // Messages that are not notes keep their ring opcode: the controller message stays at 0x12 and
    // the one pushed with pushControllerMidi at 0x5C.
    EXPECT_EQ (kernel.fifoWords(), (std::vector<uint32_t> { 0x6307B012, 0x0005D25C }));
    // The filter sees every MIDI message with the opcode as its source.
    EXPECT_EQ (kernel.filtered, (std::vector<uint32_t> { 0x643C9012, 0x003D915B, 0x403E855C, 0x6307B012, 0x0005D25C }));
}

TEST (CommandParser, FilteredMidiAndNotesDuringALoadOfAllTracksAreConsumed)
{
    ParserTestKernel kernel;
    kernel.filteredStatus = 0xB0;
    // A message taken by the filter ends as kParseTaken rather than kParseComplete, and nothing is
    // queued for it.
    EXPECT_EQ (kernel.parseCommandMessage (CommandStream::audioRing, message ({ 4, 0x6307B012 })), kParseTaken);

    kernel.setLoadingAll (true);
    EXPECT_EQ (kernel.parseCommandMessage (CommandStream::audioRing, message ({ 4, 0x643C9012 })), kParseTaken);
    // The timed note is dropped whole during the load: besides playing nothing it must leave the
    // timing of channel 3 at 0, though it carries the halves 1 and 2.
    EXPECT_EQ (kernel.parseCommandMessage (CommandStream::audioRing, message ({ 8, 0x643C03D1, 0x00020001 })), kParseComplete);
    // Status 0xB1 is neither a note nor the filtered 0xB0, so it is queued even while loading and
    // is the one word found at the end.
    EXPECT_EQ (kernel.parseCommandMessage (CommandStream::audioRing, message ({ 4, 0x6307B112 })), kParseComplete);

    EXPECT_TRUE (kernel.notes.empty());
    EXPECT_EQ (kernel.noteTimingA (3), 0);
    EXPECT_EQ (kernel.fifoWords(), (std::vector<uint32_t> { 0x6307B112 }));
}

TEST (CommandParser, ATimedNotePlaysAndSetsTheChannelTimingWithoutQueueing)
{
    ParserTestKernel kernel;
    // 0xD1: channel 3 (B1 & 0x0F), key 60, velocity 100; timing halves 1 and 2.
    EXPECT_EQ (kernel.parseCommandMessage (CommandStream::guiRing, message ({ 8, 0x643C13D1, 0x00020001 })), kParseComplete);
    EXPECT_EQ (kernel.notes, (std::vector<uint32_t> { 0x643C9312 }));
    // The timing halves are stored times 256: 1 becomes 0x100 and 2 becomes 0x200.
    EXPECT_EQ (kernel.noteTimingA (3), 0x100);
    EXPECT_EQ (kernel.noteTimingB (3), 0x200);
    EXPECT_TRUE (kernel.commandFifo().isEmpty());
}

TEST (CommandParser, ACommandSplitAcrossMessagesIsCompletedByTheNext)
{
    ParserTestKernel kernel;
    // The cut falls after the opcode and the low byte of the parameter number, so the first
    // message does not even hold a full command word.
    const auto parts = cut (bodyBytes (setParameterMessage), { 2 });
    ASSERT_EQ (parts.size(), 2u);
    EXPECT_EQ (kernel.parseCommandMessage (CommandStream::guiRing, parts[0]), kParseTaken);
    // Nothing of an unfinished command may be visible to the FIFO's reader, which would otherwise
    // take a command without its payload.
    EXPECT_TRUE (kernel.commandFifo().isEmpty());
    EXPECT_EQ (kernel.parseCommandMessage (CommandStream::guiRing, parts[1]), kParseComplete);
    EXPECT_EQ (kernel.fifoWords(), setParameterWords);
}

TEST (CommandParser, ASplitCommandIsContinuedOnlyByItsOwnRing)
{
    ParserTestKernel kernel;
    // Five bytes are the command word and the first byte of the float, so the audio ring's command
    // is left waiting inside its payload.
    const auto parts = cut (bodyBytes (setParameterMessage), { 5 });
    EXPECT_EQ (kernel.parseCommandMessage (CommandStream::audioRing, parts[0]), kParseTaken);

    // The GUI ring's message is parsed on its own, not as the rest of the audio ring's command.
    EXPECT_EQ (kernel.parseCommandMessage (CommandStream::guiRing, message ({ 4, 0x0A000210 })), kParseComplete);
    EXPECT_EQ (kernel.parseCommandMessage (CommandStream::audioRing, parts[1]), kParseComplete);
    // Words are queued in the order commands are completed, not begun: the GUI command comes out
    // first although the audio ring's started earlier, and neither is mixed into the other.
    EXPECT_EQ (kernel.fifoWords(), (std::vector<uint32_t> { 0x0A000210, 0x010C828C, 0x3F800000 }));
}

TEST (CommandParser, AMessageMayHoldSeveralCommands)
{
    // The 16-byte body is read as commands of 4, 8 and 4 bytes, so each command's own length
    // decides where the next begins.
    ParserTestKernel kernel;
    // Short command, set parameter, short command.
    EXPECT_EQ (kernel.parseCommandMessage (CommandStream::guiRing,
                                           message ({ 16, 0x00008021, 0x010C828C, 0x3F800000, 0x00008323 })),
               kParseComplete);
    EXPECT_EQ (kernel.fifoWords(), (std::vector<uint32_t> { 0x00008021, 0x010C828C, 0x3F800000, 0x00008323 }));
}

TEST (CommandParser, AnyStreamOfCommandsCutAnywhereGivesTheSameFifoWordsAndNotes)
{
    // The fixed seed repeats the same streams on every run with the same toolchain. The library's
    // distribution and the order of argument evaluation may differ elsewhere, so a round number is
    // not comparable between platforms.
    std::mt19937 random (1234);
    auto pick = [&random] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (random); };

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (testing::Message() << "round " << round);
        // The commands' bytes are joined without gaps, while the expected words are built per
        // command, so padding is expected after a command in the FIFO but never in the stream.
        std::vector<uint8_t> stream;
        std::vector<uint32_t> expectedFifo;
        std::vector<uint32_t> expectedNotes;

        for (int c = 0; c < 60; ++c)
        {
            CommandMessage m;
            switch (pick (0, 6))
            {
                case 0: makeSetParameter (m, pick (0, 3266), static_cast<float> (pick (0, 100)) / 100.0f,
                                          true, false, true, false, false); break;
                case 1: makeConnectionValue (m, CommandOpcode::setConnectionAmount, pick (1, 16), pick (0, 79), pick (0, 0xFFFF)); break;
                case 2: makeRemoveConnection (m, pick (1, 16), pick (0, 79)); break;
                case 3:
                {
                    // Lengths are even, from 2 to 300 bytes, so a piece may end in the middle of a
                    // word.
                    std::vector<uint8_t> img (static_cast<size_t> (2 * pick (1, 150)));
                    for (auto& b : img)
                        b = static_cast<uint8_t> (pick (0, 255));
                    ModuleDataPlan plan;
                    planModuleData (static_cast<int> (img.size()), plan);
                    makeModuleDataPiece (m, 45, 1, 3, 0, img.data(), plan, pick (0, plan.pieces - 1), false);
                    break;
                }
                case 4:
                {
                    const uint8_t indices[] = { 3, 9, 11, 0 };
                    const int32_t values[] = { pick (0, 1000), pick (0, 1000), pick (0, 1000) };
                    // Starting 0 to 3 entries into the list sends three values down to none, as
                    // the walk ends at the zero entry.
                    makeAudioCommand4cc (m, pick (0, 16), pick (0, 76), indices + pick (0, 3), values);
                    break;
                }
                case 5:
                {
                    uint8_t bytes[24];
                    for (auto& b : bytes)
                        b = static_cast<uint8_t> (pick (0, 255));
                    // The upper half of 0x001C0ED3 is the length in bytes with the command word
                    // included: 0x1C = 28 = 4 + 24.
                    makeCommandWithBytes (m, 0x001C0ED3, 24, bytes); // sample load, 28-byte body
                    break;
                }
                default:
                    makeMidiCommand (m, CommandOpcode::audioMidi, 0x90, pick (60, 75), pick (1, 127));
                    // Byte 0 is replaced as the parser does for every note, here from the
                    // audioMidi opcode to 0x12.
                    expectedNotes.push_back ((m.words[1] & 0xFFFFFF00u) | 0x12u);
                    break;
            }
            const auto bytes = bodyBytes (m);
            stream.insert (stream.end(), bytes.begin(), bytes.end());
            // Bit 7 marks the extended form and is masked off before the opcode is compared. MIDI
            // commands here are notes, which go to the tracks and must not be expected in the
            // FIFO.
            if ((m.words[1] & 0x7F) != CommandOpcode::audioMidi)
                for (uint32_t w : bodyWords (m))
                    expectedFifo.push_back (w);
        }

        std::vector<int> sizes;
        // Sizes are drawn until they cover the stream; the last may reach past its end, and cut()
        // trims it.
        for (size_t total = 0; total < stream.size();)
        {
            sizes.push_back (pick (1, 128));
            total += static_cast<size_t> (sizes.back());
        }

        ParserTestKernel kernel;
        // A command left open at a cut and a finished one both give results of zero or more;
        // errors are negative. The FIFO is not read in between, as 60 commands of at most 32
        // words, 1920 in all, fit its 8191.
        for (const auto& m : cut (stream, sizes))
            ASSERT_GE (kernel.parseCommandMessage (CommandStream::guiRing, m), 0);
        EXPECT_EQ (kernel.fifoWords(), expectedFifo);
        EXPECT_EQ (kernel.notes, expectedNotes);
    }
}

//==============================================================================
TEST (CommandParser, AFullFifoDropsTheCommandWholeAndKeepsTheOnesBefore)
{
    ParserTestKernel kernel;
    // Engine-made commands leave three words free.
    for (int i = 0; i < CommandFifo::kCapacityWords - 3; ++i)
        ASSERT_EQ (kernel.fifoPushWord (0x18u), 0);
    kernel.fifoCommit();

    const CommandFifo& fifo = kernel.commandFifo();
    // The index expected after the next command's two words. 8188 filler words put the write index
    // at 8188, so this is 8190, still inside the storage, and no wrap is needed.
    const int writeIndexBefore = fifo.writeIndex() + 2;
    EXPECT_EQ (kernel.parseCommandMessage (CommandStream::guiRing, setParameterMessage), kParseComplete);
    // This command needs two words and one is free, so its first word would fit. It must be taken
    // back all the same, or the reader would see a command word without its value.
    EXPECT_EQ (kernel.parseCommandMessage (CommandStream::guiRing, message ({ 8, 0x0000028C, 0x3F000000 })),
               kParseFifoFull);
    EXPECT_EQ (fifo.freeCount(), 1);
    EXPECT_EQ (fifo.filledCount(), CommandFifo::kCapacityWords - 1);
    EXPECT_EQ (fifo.pendingCount(), 0);
    EXPECT_EQ (fifo.writeIndex(), writeIndexBefore);
    // The slot at the write index reads 0, so no part of the dropped command remains in the
    // storage.
    EXPECT_EQ (fifo.storageWord (writeIndexBefore), 0u);

    // A short command fits the last word; a further one is rolled back.
    EXPECT_EQ (kernel.parseCommandMessage (CommandStream::guiRing, message ({ 4, 0x01000110 })), kParseComplete);
    EXPECT_EQ (fifo.freeCount(), 0);
    EXPECT_EQ (kernel.parseCommandMessage (CommandStream::guiRing, message ({ 4, 0x00008323 })), kParseFifoFull);
    EXPECT_EQ (fifo.freeCount(), 0);
    EXPECT_EQ (fifo.pendingCount(), 0);

    std::vector<uint32_t> words = kernel.fifoWords();
    ASSERT_EQ (words.size(), static_cast<size_t> (CommandFifo::kCapacityWords));
    EXPECT_EQ (std::vector<uint32_t> (words.end() - 3, words.end()),
               (std::vector<uint32_t> { 0x010C828C, 0x3F800000, 0x01000110 }));

    // The parser starts afresh after the drop.
    EXPECT_EQ (kernel.parseCommandMessage (CommandStream::guiRing, setParameterMessage), kParseComplete);
    EXPECT_EQ (kernel.fifoWords(), setParameterWords);
}

// The drain takes a message only when all it may queue fits beside the
// engine's reserve: what does not fit waits in its ring, and every message
// reaches the FIFO once, in order, as the FIFO is emptied.
TEST (CommandParser, TheDrainLeavesWhatDoesNotFitInTheRingAndLosesNothing)
{
    ParserTestKernel kernel;
    const CommandFifo& fifo = kernel.commandFifo();
    // Stops with 40 words above the reserve. A set parameter takes two words, so at most 20 of the
    // 100 messages can pass in the first drain.
    while (fifo.freeCount() > KernelBase::kEngineCommandReserve + 40)
        ASSERT_EQ (kernel.fifoPushWord (0x18u), 0);
    kernel.fifoCommit();

    AudioKernelProxy proxy;
    constexpr int kMessages = 100;
    for (int id = 0; id < kMessages; ++id)
        ASSERT_TRUE (proxy.pushSetParameter (id, 0.5f, false, false, false, false, false));

    const int first = kernel.drainCommandRing (CommandStream::guiRing, proxy.guiRing());
    EXPECT_GT (first, 0);
    EXPECT_LT (first, kMessages) << "the rest does not fit beside the reserve";
    // The ring began at index 0 and has not wrapped, so the read index equals the number of
    // messages taken.
    EXPECT_EQ (proxy.guiRing().readIndex(), first);
    EXPECT_GE (fifo.freeCount(), KernelBase::kEngineCommandReserve);
    // With no word read from the FIFO since, a second drain has to take nothing.
    EXPECT_EQ (kernel.drainCommandRing (CommandStream::guiRing, proxy.guiRing()), 0);

    std::vector<uint32_t> ids;
    auto collect = [&] {
        // Only command words end in 0x8C: the filler ends in 0x18 and the value 0.5, 0x3F000000,
        // in 0. The parameter number in bits 8 to 23 serves as the message's id.
        for (uint32_t w : kernel.fifoWords())
            if ((w & 0xFF) == 0x8C)
                ids.push_back ((w >> 8) & 0xFFFF);
    };
    collect();
    // The number of drains is bounded, so a drain that stops making progress fails the size check
    // below instead of looping forever.
    for (int block = 0; block < 4 && proxy.guiRing().readIndex() < kMessages; ++block)
    {
        kernel.drainCommandRing (CommandStream::guiRing, proxy.guiRing());
        EXPECT_GE (fifo.freeCount(), KernelBase::kEngineCommandReserve);
        collect();
    }
    ASSERT_EQ (ids.size(), static_cast<size_t> (kMessages));
    for (int id = 0; id < kMessages; ++id)
        EXPECT_EQ (ids[static_cast<size_t> (id)], static_cast<uint32_t> (id));
}

// A short form brings no payload words: the payload-carrying opcodes are
// refused in it, and the next message is parsed as a command of its own.
// 0x22 is sent short with its payload word behind it and is read with it.
TEST (CommandParser, AShortFormOfAPayloadOpcodeIsRefusedOrReadWithItsPayload)
{
    for (uint32_t opcode = 0; opcode < 0x80; ++opcode)
    {
        // kOpModuleSlot is left out because its short form does take a payload; it is checked
        // after the loop.
        if (! takesPayload (opcode) || opcode == kOpModuleSlot)
            continue;
        SCOPED_TRACE (testing::Message() << "opcode 0x" << std::hex << opcode);
        ParserTestKernel kernel;
        EXPECT_EQ (kernel.parseCommandMessage (CommandStream::guiRing, message ({ 4, 0x00010100 | opcode })),
                   kParseNoLengthRule);
        EXPECT_TRUE (kernel.commandFifo().isEmpty());
        EXPECT_EQ (kernel.parseCommandMessage (CommandStream::guiRing, setParameterMessage), kParseComplete);
        EXPECT_EQ (kernel.fifoWords(), setParameterWords);
    }

    // An instance whose byte would read as an extended opcode is payload here.
    ParserTestKernel kernel;
    // If 0x22 ended after its command word, 0xA0 would be parsed as the next opcode, which has no
    // length rule, and the result would be an error.
    EXPECT_EQ (kernel.parseCommandMessage (CommandStream::guiRing, message ({ 8, 0x2D010422, 0x000000A0 })),
               kParseComplete);
    EXPECT_EQ (kernel.fifoWords(), (std::vector<uint32_t> { 0x2D010422, 0x000000A0 }));
}

TEST (CommandParser, AnOpcodeWithoutALengthRuleDropsTheRestOfItsMessageOnly)
{
    ParserTestKernel kernel;
    // 0xA0 (extended 0x20) followed in the same message by a short command.
    EXPECT_EQ (kernel.parseCommandMessage (CommandStream::guiRing, message ({ 8, 0x000000A0, 0x00008021 })), kParseNoLengthRule);
    EXPECT_TRUE (kernel.commandFifo().isEmpty());
    EXPECT_EQ (kernel.parseCommandMessage (CommandStream::guiRing, setParameterMessage), kParseComplete);
    EXPECT_EQ (kernel.fifoWords(), setParameterWords);
}

TEST (CommandParser, AMalformedLengthNeverSwallowsTheMessagesAfterIt)
{
    struct Case { const char* name; CommandMessage bad; };
    // Each bad command is followed by the valid word 0x00008021, so an empty FIFO shows that
    // parsing did not go on inside the message. The module data length is twice the second header
    // byte: 0x0202 gives 4, which leaves no room for the header, while 6 is accepted in the edge
    // cases. For 0x53, 0x0404 is 1028 bytes, one word above the limit of 1024.
    const std::vector<Case> cases = {
        { "length header 0", message ({ 12, 0x2D0107C7, 0x00000002, 0x00008021 }) },
        { "length header 2", message ({ 12, 0x2D0107C7, 0x00000102, 0x00008021 }) },
        { "length header 4", message ({ 12, 0x2D0107C7, 0x00000202, 0x00008021 }) },
        { "0x53 length below the command word", message ({ 8, 0x000314D3, 0x00008021 }) },
        { "0x53 length 0", message ({ 8, 0x000014D3, 0x00008021 }) },
        { "0x53 length beyond 256 words", message ({ 8, 0x040414D3, 0x00008021 }) },
        { "0x53 length 65535", message ({ 8, 0xFFFF14D3, 0x00008021 }) },
        { "0x17 with 64 blocks", message ({ 8, 0x00004097, 0x00008021 }) },
        { "0x54 with 255 values", message ({ 8, 0xFF2E01D4, 0x00008021 }) },
        { "body longer than a message", message ({ 129, 0x00008021 }) },
        { "body length all ones", message ({ 0xFFFFFFFF, 0x00008021 }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ParserTestKernel kernel;
        EXPECT_LT (kernel.parseCommandMessage (CommandStream::guiRing, c.bad), 0);
        EXPECT_TRUE (kernel.commandFifo().isEmpty());
        EXPECT_EQ (kernel.parseCommandMessage (CommandStream::guiRing, setParameterMessage), kParseComplete);
        EXPECT_EQ (kernel.fifoWords(), setParameterWords);
    }

    // A message that claims more than it holds also ends the command it would have continued.
    ParserTestKernel kernel;
    // Two bytes of a set parameter are waiting here. If the refused message left them in place,
    // the good command after it would be appended to them and read wrongly.
    EXPECT_EQ (kernel.parseCommandMessage (CommandStream::guiRing, message ({ 2, 0x0000828C })), kParseTaken);
    EXPECT_EQ (kernel.parseCommandMessage (CommandStream::guiRing, message ({ 200, 0x3F80010C })), kParseBadLength);
    EXPECT_EQ (kernel.parseCommandMessage (CommandStream::guiRing, setParameterMessage), kParseComplete);
    EXPECT_EQ (kernel.fifoWords(), setParameterWords);
}

TEST (CommandParser, LengthsAtTheEdgesComplete)
{
    struct Case { const char* name; std::vector<uint8_t> bytes; std::vector<uint32_t> words; };
    std::vector<uint8_t> longest { 0xD3, 0x14, 0x00, 0x04 }; // 0x53 with length 1024
    std::vector<uint32_t> longestWords { 0x040014D3 };
    // The command word and 255 numbered payload words make 256 words or 1024 bytes, the length
    // given in its header.
    for (uint32_t w = 1; w < 256; ++w)
    {
        for (int b = 0; b < 4; ++b)
            longest.push_back (static_cast<uint8_t> (w >> (8 * b)));
        longestWords.push_back (w);
    }

    const std::vector<Case> cases = {
        { "extended command without payload", { 0xD3, 0x15, 0x04, 0x00 }, { 0x000415D3 } },
        { "0x22 with its one-byte payload", { 0xA2, 0x01, 0x00, 0x2D, 0x07 }, { 0x2D0001A2, 0x07 } },
        { "length header of 6", { 0xC7, 0x02, 0x01, 0x2D, 0x05, 0x03 }, { 0x2D0102C7, 0x0305 } },
        { "connection amount", { 0x8D, 0x05, 0x00, 0x4F, 0x34, 0x12 }, { 0x4F00058D, 0x1234 } },
        { "command of 256 words over eight messages", longest, longestWords },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ParserTestKernel kernel;
        int last = kParseTaken;
        // With no sizes given the bytes are cut into full messages, so only the longest case spans
        // several; it must complete with the last of them.
        for (const auto& m : cut (c.bytes, {}))
            last = kernel.parseCommandMessage (CommandStream::audioRing, m);
        EXPECT_EQ (last, kParseComplete);
        EXPECT_EQ (kernel.fifoWords(), c.words);
    }
}

//==============================================================================
TEST (CommandFifo, CommittedWordsAloneAreVisibleAndRollbackForgetsTheRest)
{
    CommandFifo fifo;
    EXPECT_TRUE (fifo.isEmpty());
    EXPECT_EQ (fifo.freeCount(), 8191);

    const uint32_t command[] = { 1, 2, 3 };
    ASSERT_EQ (fifo.pushWords (command, 3), 0);
    // Pushed words do not count until commit(), and a peek at an empty FIFO returns 0.
    EXPECT_EQ (fifo.filledCount(), 0);
    EXPECT_EQ (fifo.peekWord(), 0u);
    fifo.commit();
    ASSERT_EQ (fifo.pushWord (9), 0);
    fifo.rollback();
    EXPECT_EQ (fifo.freeCount(), 8188);
    EXPECT_EQ (fifo.filledCount(), 3);
    EXPECT_EQ (fifo.peekWord(), 1u);

    uint32_t out[4] = {};
    // A pop is all or nothing: asking for 4 words with 3 filled fails and leaves the 3 for the
    // next call.
    EXPECT_FALSE (fifo.popWords (out, 4));
    ASSERT_TRUE (fifo.popWords (out, 3));
    EXPECT_EQ (std::vector<uint32_t> (out, out + 3), (std::vector<uint32_t> { 1, 2, 3 }));

    // Reading past the end changes nothing.
    EXPECT_EQ (fifo.popWord(), 0u);
    EXPECT_TRUE (fifo.isEmpty());
    EXPECT_EQ (fifo.filledCount(), 0);
}

TEST (CommandFifo, HoldsAtMost8191WordsAndWrapsAround)
{
    CommandFifo fifo;
    std::vector<uint32_t> words (8191);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint32_t> (i + 1);
    ASSERT_EQ (fifo.pushWords (words.data(), 8191), 0);
    EXPECT_EQ (fifo.pushWord (1), -1);
    fifo.commit();

    std::vector<uint32_t> out (8191);
    // Leaves the 191 newest words, 8001 to 8191, so the FIFO is still partly filled when the next
    // command wraps.
    ASSERT_TRUE (fifo.popWords (out.data(), 8000));

    // A command across the end of the storage comes out whole.
    const uint32_t across[] = { 0xA, 0xB, 0xC, 0xD, 0xE };
    ASSERT_EQ (fifo.writeIndex(), 8191);
    ASSERT_EQ (fifo.pushWords (across, 5), 0);
    fifo.commit();
    // The index counts modulo 8192, one more than the words held: 0xA went to slot 8191 and the
    // other four to slots 0 to 3.
    EXPECT_EQ (fifo.writeIndex(), 4);
    ASSERT_TRUE (fifo.popWords (out.data(), 191));
    EXPECT_EQ (out[190], 8191u);
    for (uint32_t expected : across)
        EXPECT_EQ (fifo.popWord(), expected);
    EXPECT_TRUE (fifo.isEmpty());
}
