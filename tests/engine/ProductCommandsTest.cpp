/*
 * Checks how the kernel interprets command words of opcode 0x53 and its extended form 0xD3, and
 * two neighbouring MIDI paths: the recorder/roller filter and choke groups. ProductKernel wires
 * recording fakes into a real kernel, so a test feeds in a command and reads its effect from the
 * fake it should have reached. Most tests go through run() in the fixture, which queues the
 * command with a second one behind it and then executes both. Others call the parser, push into
 * the GUI ring and render a block, or call the kernel directly. The fakes accumulate what they
 * receive, and run() clears just the host's call list, so a test resets the other records itself
 * when it needs a fresh count.
 */
#include "KernelTestSupport.h"

#include "engine/commands/CommandBuilders.h"
#include "engine/commands/CommandParser.h"
#include "engine/kernel/ProductHooks.h"
#include "engine/kernel/SamplePreviewSource.h"
#include "engine/sequencer/SequencerEngine.h"
#include "modules/kit/KitSettingsUnits.h"
#include "modules/samples/SampleServer.h"
#include "vocabulary/ModuleEngineState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
// The extended opcode is the short one with bit 7 set: 0x53 | 0x80 = 0xD3. The length field exists
// in the extended form; in the short form bytes 2 and 3 are plain arguments.
constexpr uint32_t kProduct = 0x53;
constexpr uint32_t kProductExtended = 0xD3;

uint32_t cmd (uint32_t b0, uint32_t b1 = 0, uint32_t b2 = 0, uint32_t b3 = 0)
{
    return makeCommandWord (b0, b1, b2, b3);
}

/** An extended product word: the body length in bytes 2-3. */
uint32_t extended (uint32_t subCode, uint32_t length)
{
    // The length counts the command word itself as well as the payload. extended (36, 12) gives
    // 0x000C24D3: 4 bytes for this word and 8 for two payload words. A test that adds a payload
    // word must raise the length by 4.
    return kProductExtended | subCode << 8 | length << 16;
}

// Splits an address into two payload words, low half first. The widening to 64 bits comes before
// the shift because shifting a 32-bit uintptr_t by 32 would be undefined.
std::pair<uint32_t, uint32_t> halvesOf (const void* pointer)
{
    const auto bits = static_cast<uint64_t> (reinterpret_cast<std::uintptr_t> (pointer));
    return { static_cast<uint32_t> (bits), static_cast<uint32_t> (bits >> 32) };
}

// Turns host calls into strings in one ordered list, so a single comparison covers the arguments,
// the flags and the order. A flag adds its word only when true, which makes an unexpected flag
// show up as a mismatch.
struct FakeHost : ProductCommandHost
{
    void setControllerLed (int led, int value, bool echo, bool wake) override
    {
        calls.push_back ("led " + std::to_string (led) + " " + std::to_string (value) + (echo ? " echo" : "")
                         + (wake ? " wake" : ""));
    }
    void showControllerText (const char* t, int length, bool echo, bool touch, bool force, bool ledRefresh, int a,
                             int b) override
    {
        // The length delimits the text, so no terminator is needed. Each call replaces the
        // previous text, whereas the call list grows.
        text.assign (t, t + length);
        calls.push_back ("text " + std::to_string (length) + (echo ? " echo" : "") + (touch ? " touch" : "")
                         + (force ? " force" : "") + (ledRefresh ? " leds" : "") + " " + std::to_string (a) + " "
                         + std::to_string (b));
    }
    void showLoadedMessage (int which) override { calls.push_back ("loaded " + std::to_string (which)); }
    void serviceControllerOwnership() override { calls.push_back ("ownership"); }
    // Kept apart from the string list: run() clears that list but leaves the resends, so they add
    // up over several runs until a test clears them.
    void resendTrackParameter (int track, int kind) override { resends.emplace_back (track, kind); }
    void setUndoPending (int id, bool pending) override
    {
        calls.push_back ("undo " + std::to_string (id) + (pending ? " set" : " clear"));
    }
    bool isAutomatableTrackParameter (int) override { return false; }
    bool isParameterAutomationEnabled (int) override { return false; }
    void clearParameterAutomation (int) override {}

    std::vector<std::string> calls;
    std::string text;
    std::vector<std::pair<int, int>> resends;
};

struct FakeLiveInput : LiveInputHandler
{
    bool isRollerActive() const noexcept override { return rollerActive; }
    // A true result lets the event travel on to the roller; false means the recorder has taken it.
    // padInput() has the opposite sense: there true means taken.
    bool liveRecord (uint8_t status, uint8_t, uint8_t) noexcept override
    {
        recorded.push_back (status);
        return recordPasses;
    }
    bool padInput (uint8_t status, uint8_t, uint8_t) noexcept override
    {
        padded.push_back (status);
        return rollerTakes;
    }

    bool rollerActive = false;
    bool recordPasses = true;
    bool rollerTakes = false;
    std::vector<uint8_t> recorded, padded;
};

/** Hands out a slot address per place and keeps the requests. */
struct FakeLoadQueue : SampleLoadQueue
{
    struct Request
    {
        juce::InputStream* stream;
        SampleLoaderListener* listener;
        int track, layer, zone, index;
    };

    int requestLoad (juce::InputStream* s, SampleLoaderListener* l, int track, int layer, int zone, int index) override
    {
        // The pointers are stored without being dereferenced or deleted. That lets tests pass
        // addresses of plain ints as streams, and it leaves a real stream for the test to delete.
        requests.push_back ({ s, l, track, layer, zone, index });
        return 0;
    }
    SampleSlot* sampleSlot (int track, int layer, int zone, int index) override
    {
        // Only compared, never read.
        return reinterpret_cast<SampleSlot*> (storage + ((track * 6 + layer) * 6 + zone) * 6 + index);
    }
    int loadingTrack() const noexcept override { return SampleServer::kNotLoading; }
    void cancelPendingLoads() noexcept override { ++cancels; }

    std::vector<Request> requests;
    int cancels = 0;
    // One byte per place gives every place inside the table its own address. The offset is a
    // base-6 number below the track: place (5, 2, 1, 3) is ((5 * 6 + 2) * 6 + 1) * 6 + 3 = 1161.
    unsigned char storage[SampleServer::kSampleEntries] {};
};

struct FakePreview : SamplePreviewSource
{
    // The rate is cut to an integer so that the text is predictable: 44100.0 becomes "44100".
    void prepare (int blockSize, double rate) override { calls.push_back ("prepare " + std::to_string (blockSize) + " " + std::to_string (static_cast<int> (rate))); }
    void release() override { calls.push_back ("release"); }
    void setNextReadPosition (int64_t p) override { calls.push_back ("position " + std::to_string (p)); position = p; }
    int64_t getNextReadPosition() const override { return position; }
    int64_t getTotalLength() const override { return 0; }
    void getNextAudioBlock (float* const*, int, int, int) override {}

    std::vector<std::string> calls;
    int64_t position = 99;
};

// Derives from the kernel to set up voices, track flags and choke masks directly, without playing
// notes or loading programs first. The fakes are members, so they already exist when the
// constructor body hands out their addresses.
class ProductKernel : public QMXSoftwareKernel
{
public:
    ProductKernel()
    {
        setProcessorLinks (nullptr, &processor, &processor, nullptr, nullptr);
        initialise();
        setProductHooks (&host, &live);
        sampleServer()->setLoadQueue (&queue);
        attachKernel (&patterns, &reader);
    }

    void render()
    {
        // Room for one engine block on all output channels. There is no input, and the samples are
        // dropped, because callers want the side effects of a block and not its audio.
        std::vector<float> out (kOutputChannels * kEngineBlockFrames);
        renderBlock (nullptr, 0, kOutputChannels, out.data(), kEngineBlockFrames);
    }

    /** A voice of the track playing key, its gate open or closed. */
    void giveVoice (int v, int track, int key, bool gateOpen)
    {
        // Overwrites the record at a chosen index instead of going through voice allocation. The
        // index matters to the choke test, where two voices of one track hold the same key.
        KernelVoice& voice = mVoiceRecords[v];
        voice.program = program (track);
        voice.setTrack (track);
        voice.setKey (key);
        voice.setState (gateOpen ? KernelVoice::held : KernelVoice::gateClosed);
    }
    void setTrackActive (int track)
    {
        // Sets all three per-track conditions together: program loaded, track enabled and load
        // state ready.
        mProgramLoaded[track] = 1;
        mTrackEnabled[track] = 1;
        mLoadState[track] = kLoadReady;
    }
    void setChokeMask (int track, uint32_t mask)
    {
        // The masks lie in consecutive state words, one per track, starting at FirstChokeMask.
        // Tracks with a bit in common belong to one choke group.
        setEngineStateWord (*moduleRecord (73), GlobalKernelSettingsState::FirstChokeMask + track, mask);
    }

    FakeProcessor processor;
    MapReader reader;
    QMXPatternRecallInfoReader patterns;
    FakeHost host;
    FakeLiveInput live;
    FakeLoadQueue queue;
};

class ProductCommands : public ::testing::Test
{
protected:
    // A fresh kernel for each test keeps queued commands and fake records from leaking between
    // tests. It is held by pointer so that a test can destroy it early and look at what its
    // destructor did.
    void SetUp() override { k = std::make_unique<ProductKernel>(); }

    /** Queues a command the way the engine does and runs the interpreter;
        a marker command behind it shows that nothing of it was left over. */
    void run (uint32_t word, std::vector<uint32_t> payload = {})
    {
        // Both commands are queued before anything executes, so a handler that consumes too many
        // or too few words damages the second one visibly. A failing ASSERT here leaves run() but
        // not the calling test, which carries on with its own checks.
        ASSERT_TRUE (k->queueCommand (word, payload.data(), static_cast<int> (payload.size())));
        ASSERT_TRUE (k->queueCommand (cmd (kProduct, 17, 77)));
        k->host.calls.clear();
        k->executeCommands();
        // Guards the back() below, which would be undefined on an empty list.
        ASSERT_FALSE (k->host.calls.empty());
        EXPECT_EQ (k->host.calls.back(), "loaded 77") << "the command behind it did not run as itself";
        // Removes the trailing command's own entry, so that callers compare just the calls of the
        // command they passed in.
        k->host.calls.pop_back();
        EXPECT_EQ (k->commandFifo().filledCount(), 0);
    }

    std::vector<std::vector<uint32_t>> events() { return postedEvents (*k); }

    std::unique_ptr<ProductKernel> k;
};
} // namespace

TEST_F (ProductCommands, SmallSubCodesReachTheirTargets)
{
    struct Case
    {
        const char* name;
        uint32_t word;
        std::vector<std::string> calls;
    };
    // The LED state is inverted on its way to the host: byte 2 = 0 gives value 1 and byte 2 = 1
    // gives value 0, while 2 reaches no host call at all. Byte 3 is the LED number.
    const std::vector<Case> cases = {
        { "LED on", cmd (kProduct, 2, 0, 9), { "led 9 1 wake" } },
        { "LED off", cmd (kProduct, 2, 1, 9), { "led 9 0 wake" } },
        { "LED with a state above 1", cmd (kProduct, 2, 2, 9), {} },
        { "loaded message", cmd (kProduct, 17, 3), { "loaded 3" } },
        { "controller ownership", cmd (kProduct, 33), { "ownership" } },
        { "accepted 10", cmd (kProduct, 10, 1, 2), {} },
        { "accepted 12", cmd (kProduct, 12), {} },
        { "accepted 30", cmd (kProduct, 30), {} },
        { "unknown sub-code", cmd (kProduct, 99, 1, 2), {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        run (c.word);
        EXPECT_EQ (k->host.calls, c.calls);
    }
}

TEST_F (ProductCommands, UnknownSubCodesAreRefusedAndKnownOnesTaken)
{
    // Calls the handler directly, because its result is not visible through run(). Sub-code 44 is
    // known under opcode 0x53, so its refusal under 0x07 can come only from the opcode.
    EXPECT_EQ (k->handleProductCommand (cmd (kProduct, 99)), -1);
    EXPECT_EQ (k->handleProductCommand (cmd (0x07, 44)), -1) << "another opcode is no product command";
    EXPECT_EQ (k->handleProductCommand (cmd (kProduct, 10)), 0);
}

TEST_F (ProductCommands, PatternSelectAndLoadCancelReachTheEngine)
{
    // Byte 2 carries the pattern and byte 3 the bank. Different values are used so that swapping
    // the two would fail.
    run (cmd (kProduct, 11, 5, 2));
    EXPECT_EQ (k->sequencer().pattern(), 5);
    EXPECT_EQ (k->sequencer().bank(), 2);

    run (cmd (kProduct, 13));
    EXPECT_EQ (k->queue.cancels, 1);
}

TEST_F (ProductCommands, PadNotesPlayThePadParameter)
{
    run (cmd (kProduct, 31, 3, 100));
    run (cmd (kProduct, 32, 3, 0));
    // Both runs appear here because run() does not clear the processor's events. 144 is 0x90, a
    // MIDI note on, from sub-code 31; 128 is 0x80, a note off, from sub-code 32.
    const std::vector<std::array<int, 5>> expected = { { 2406, 144, 3, 100, 2 }, { 2406, 128, 3, 0, 2 } };
    EXPECT_EQ (k->processor.controllerEvents, expected);
}

TEST_F (ProductCommands, TrackParameterResends)
{
    struct Case
    {
        int track, kind;
        size_t calls;
        size_t resentKinds;  // calls the processor acts on (kinds 0-35)
    };
    // Track 16 and kind 39 are wildcards, one past the last real value of each. Both together give
    // 16 * 39 = 624 host calls, of which 16 * 36 = 576 have a kind below 36. Values beyond the
    // wildcards, 17 and 40, produce nothing.
    const Case cases[] = {
        { 16, 39, 16 * 39, 576 },   // every kind of every track
        { 3, 39, 39, 36 },
        { 3, 5, 1, 1 },
        { 16, 5, 16, 16 },          // one kind on every track
        { 17, 39, 0, 0 },           // no such track
        { 3, 40, 0, 0 },            // no such kind
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.track << "/" << c.kind);
        k->host.resends.clear();
        run (cmd (kProduct, 44, static_cast<uint32_t> (c.track), static_cast<uint32_t> (c.kind)));
        const auto& r = k->host.resends;
        EXPECT_EQ (r.size(), c.calls);
        // A set drops duplicates, so equal sizes prove that no pair was repeated. Together with
        // the range checks below and the expected count, this shows that a wildcard covered every
        // pair exactly once.
        const std::set<std::pair<int, int>> distinct (r.begin(), r.end());
        EXPECT_EQ (distinct.size(), r.size()) << "a pair sent twice";
        EXPECT_EQ (static_cast<size_t> (std::count_if (r.begin(), r.end(), [] (auto p) { return p.second < 36; })),
                   c.resentKinds);
        for (auto [track, kind] : r)
        {
            EXPECT_TRUE (c.track == 16 ? track >= 0 && track < 16 : track == c.track);
            EXPECT_TRUE (c.kind == 39 ? kind >= 0 && kind < 39 : kind == c.kind);
        }
    }
}

TEST_F (ProductCommands, SettleReportsASettledOrAMovedValue)
{
    // The constant expression is needed: braces initialising uint32_t elements reject a
    // non-constant int as a narrowing conversion.
    constexpr int id = 700;
    k->reader.values[id] = 0.25f;

    run (extended (36, 12), { id, floatBits (0.25f) });
    EXPECT_EQ (k->host.calls, std::vector<std::string> { "undo 700 clear" });
    run (extended (36, 12), { id, floatBits (0.5f) });
    EXPECT_TRUE (k->host.calls.empty()) << "a moved value keeps its undo pending";

    // The first word is the event's size in bytes including itself: four words give 16, five give
    // 20. 0x2353 is sub-code 35 for a settled value and 0x2253 is sub-code 34 for a moved one.
    // Both carry 0.25, the value held by the reader, even though the second command sent 0.5.
    const std::vector<std::vector<uint32_t>> expected = {
        { 16, 0x2353, id, floatBits (0.25f) },
        { 20, 0x2253, id, floatBits (0.25f), 0 },
    };
    EXPECT_EQ (events(), expected);
}

TEST_F (ProductCommands, SettleWithAFullBoxPostsNothingButStillSettles)
{
    // Takes 16-byte messages, the size of a settled event, until none is left. Clearing the undo
    // state goes through the host and must not depend on whether the event could be posted.
    while (k->allocOutgoingMessage (16) != nullptr) {}
    const int full = k->outgoingCount();
    run (extended (36, 12), { 5, floatBits (0.0f) });
    EXPECT_EQ (k->outgoingCount(), full);
    EXPECT_EQ (k->host.calls, std::vector<std::string> { "undo 5 clear" });
}

TEST_F (ProductCommands, DisplayTextIsCopiedUpTo128Bytes)
{
    // "ABCDEFGH" in two words, least significant byte first; c: touch, no LED
    // refresh, 7 and 9.
    run (extended (3, 16), { 0x09070001u, 0x44434241u, 0x48474645u });
    // The text length comes from the command length: 16 bytes less the command word and the flags
    // word leave 8. The flags word 0x09070001 holds, from the low byte up, touch 1, LED refresh 0,
    // then 7 and 9.
    EXPECT_EQ (k->host.calls, std::vector<std::string> { "text 8 echo touch force 7 9" });
    EXPECT_EQ (k->host.text, "ABCDEFGH");

    // One flags word and 40 text words, 160 bytes in all, so the cut at 128 takes effect. Each
    // byte is 0x5A, the letter Z.
    std::vector<uint32_t> longText (1 + 40, 0x5A5A5A5Au);
    longText[0] = 0x00000100u;
    run (extended (3, 8 + 40 * 4), longText);
    EXPECT_EQ (k->host.calls, std::vector<std::string> { "text 128 echo force leds 0 0" });
    EXPECT_EQ (k->host.text, std::string (128, 'Z'));
}

TEST_F (ProductCommands, SampleAssignmentNamesItsPlaceOrNothing)
{
    // Two ints supply two distinct addresses to stand for the stream and the listener. They are
    // compared as pointers and never used as objects.
    int stand[2] {};
    const auto sample = halvesOf (&stand[0]);
    const auto listener = halvesOf (&stand[1]);
    auto assign = [&] (int track, int layer, int zone, int index) {
        // The place is packed one byte per part with the track lowest: (5, 2, 1, 3) becomes
        // 0x03010205.
        const uint32_t place = static_cast<uint32_t> (track | layer << 8 | zone << 16 | index << 24);
        run (extended (14, 28), { place, 0xDEADBEEFu, sample.first, sample.second, listener.first, listener.second });
    };

    assign (5, 2, 1, 3);
    ASSERT_EQ (k->queue.requests.size(), 1u);
    const auto& r = k->queue.requests[0];
    EXPECT_EQ (r.stream, reinterpret_cast<juce::InputStream*> (&stand[0]));
    EXPECT_EQ (r.listener, reinterpret_cast<SampleLoaderListener*> (&stand[1]));
    EXPECT_EQ (std::vector<int> ({ r.track, r.layer, r.zone, r.index }), std::vector<int> ({ 5, 2, 1, 3 }));
    EXPECT_NE (k->sampleServer()->sampleIndexAt (5, 2, 1, 3), SampleServer::kNoEntry);
    // A layer's data is the state of module 32 + layer in the track's own program, so layer 2 of
    // track 5 resolves to module 34 there.
    EXPECT_EQ (k->sampleServer()->layerData (5, 2), k->program (5)->moduleState (32 + 2));
    EXPECT_TRUE (k->isSampleAssigned (5));
    EXPECT_EQ (k->sampleAssignmentCount(), 1);

    // Outside the table nothing is assigned; the stream still goes to the
    // queue, which refuses the place and disposes of it.
    const int outside[][4] = { { 16, 0, 0, 0 }, { 0, 6, 0, 0 }, { 0, 0, 6, 0 }, { 0, 0, 0, 6 }, { 255, 255, 255, 255 } };
    // The first four places exceed one limit each by exactly one: 16 tracks, then 6 layers, 6
    // zones and 6 indices. The counts stay at 1 because the valid assignment above is still in
    // place.
    for (const auto& p : outside)
    {
        SCOPED_TRACE (testing::Message() << p[0] << " " << p[1] << " " << p[2] << " " << p[3]);
        k->queue.requests.clear();
        assign (p[0], p[1], p[2], p[3]);
        ASSERT_EQ (k->queue.requests.size(), 1u);
        EXPECT_EQ (k->queue.requests[0].stream, reinterpret_cast<juce::InputStream*> (&stand[0]));
        EXPECT_FALSE (k->isSampleAssigned (0));
        EXPECT_EQ (k->sampleAssignmentCount(), 1);
        EXPECT_EQ (k->sampleServer()->usedSampleEntryCount(), 1);
    }
}

TEST_F (ProductCommands, PreviewSourceIsPreparedOrReleased)
{
    FakePreview preview;
    const auto halves = halvesOf (&preview);

    // The command carries just the pointer. Whether the source is prepared or released depends on
    // its active flag when the command runs, so the flag has to be set first.
    preview.setActive (true);
    run (extended (15, 12), { halves.first, halves.second });
    EXPECT_EQ (preview.calls, (std::vector<std::string> { "prepare 32 44100", "position 0" }));
    EXPECT_EQ (k->samplePreview(), &preview);

    preview.calls.clear();
    preview.setActive (false);
    run (extended (15, 12), { halves.first, halves.second });
    EXPECT_EQ (preview.calls, std::vector<std::string> { "release" });
    EXPECT_EQ (k->samplePreview(), nullptr);

    // Attaches the source again so that the null pointer has something to clear. Unlike the
    // inactive case, a null pointer detaches the source without calling release() on it.
    preview.setActive (true);
    run (extended (15, 12), { halves.first, halves.second });
    preview.calls.clear();
    run (extended (15, 12), { 0, 0 });
    EXPECT_TRUE (preview.calls.empty());
    EXPECT_EQ (k->samplePreview(), nullptr) << "no source clears the preview";
}

// The payload of a product command is what its own length gives: a length
// too short reads the missing words as 0 rather than the commands behind
// it, one too long has its extra words skipped rather than run.
TEST_F (ProductCommands, APayloadNeverReachesBeyondItsCommand)
{
    k->reader.values[0] = 0.0f;
    run (extended (36, 4));     // id 0, value 0: settled
    EXPECT_EQ (k->host.calls, std::vector<std::string> { "undo 0 clear" });

    // The length covers four payload words, though two are enough. The two extra words are valid
    // ownership commands, so running them instead of skipping them would add "ownership" to the
    // calls.
    run (extended (36, 20), { 9, floatBits (0.0f), cmd (kProduct, 33), cmd (kProduct, 33) });
    EXPECT_EQ (k->host.calls, std::vector<std::string> { "undo 9 clear" });
}

// Short forms of the sub-codes that read payload are refused by the parser,
// as short forms of the other payload opcodes are; the message behind still
// runs.
TEST_F (ProductCommands, ShortFormsOfPayloadSubCodesAreRefused)
{
    struct Case
    {
        uint32_t subCode;
        int result;
    };
    // Sub-codes 44 and 33 need no payload and therefore parse in the short form. The other four
    // must be refused.
    const Case cases[] = { { 3, kParseNoLengthRule }, { 14, kParseNoLengthRule }, { 15, kParseNoLengthRule },
                           { 36, kParseNoLengthRule }, { 44, kParseComplete }, { 33, kParseComplete } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.subCode);
        CommandMessage m = emptyCommandMessage();
        // Word 0 is the message size in bytes, here a single command word.
        m.words[0] = 4;
        m.words[1] = cmd (kProduct, c.subCode, 16, 39);
        EXPECT_EQ (k->parseCommandMessage (CommandStream::guiRing, m), c.result);
        m.words[1] = cmd (kProduct, 17, 1);
        EXPECT_EQ (k->parseCommandMessage (CommandStream::guiRing, m), kParseComplete);
        k->host.calls.clear();
        k->executeCommands();
        // Looks at the last call only, because an accepted sub-code 33 adds its own "ownership"
        // entry before it.
        EXPECT_EQ (k->host.calls.back(), "loaded 1");
        EXPECT_EQ (k->commandFifo().filledCount(), 0);
    }
}

// The sequencer's immediate path re-queues a product command on ring 0: it
// runs at the next block.
TEST_F (ProductCommands, AReQueuedProductCommandRunsAtTheNextBlock)
{
    k->sendImmediateCommand (cmd (kProduct, 44, 2, 39), 0.0f);
    // Nothing may run inside the call itself. The 39 resends, all kinds of track 2, appear once a
    // block has been rendered.
    EXPECT_TRUE (k->host.resends.empty());
    k->render();
    EXPECT_EQ (k->host.resends.size(), 39u);
}

TEST_F (ProductCommands, ReleasingSamplesClearsTheTrackOrAll)
{
    int stand = 0;
    const auto sample = halvesOf (&stand);
    for (uint32_t track : { 2u, 5u })
        run (extended (14, 28), { track, 0, sample.first, sample.second, 0, 0 });
    ASSERT_NE (k->sampleServer()->sampleIndexAt (2, 0, 0, 0), SampleServer::kNoEntry);

    k->processor.writes.clear();
    // The argument counts tracks from 1, with 0 meaning all of them: 3 clears track index 2 and
    // leaves index 5 alone.
    k->releaseSamples (3);
    EXPECT_EQ (k->sampleServer()->sampleIndexAt (2, 0, 0, 0), SampleServer::kNoEntry);
    EXPECT_NE (k->sampleServer()->sampleIndexAt (5, 0, 0, 0), SampleServer::kNoEntry);
    EXPECT_TRUE (k->processor.writes.empty()) << "one track keeps the loop range";

    k->releaseSamples (0);
    EXPECT_EQ (k->sampleServer()->sampleIndexAt (5, 0, 0, 0), SampleServer::kNoEntry);
    auto wrote = [&] (int id) {
        return std::any_of (k->processor.writes.begin(), k->processor.writes.end(),
                            [id] (const ParameterWrite& w) { return w.id == id; });
    };
    EXPECT_TRUE (wrote (2562)) << "the loop depth is recomputed";
    EXPECT_FALSE (wrote (106)) << "the loop divide is kept";
}

namespace
{
/** A sample stream that counts its deletions. */
struct CountedStream : juce::InputStream
{
    // Keeps a reference to the counter, so the counter must outlive the stream.
    explicit CountedStream (int& deletions) : deleted (deletions) {}
    ~CountedStream() override { ++deleted; }
    juce::int64 getTotalLength() override { return 0; }
    bool isExhausted() override { return true; }
    int read (void*, int) override { return 0; }
    juce::int64 getPosition() override { return 0; }
    bool setPosition (juce::int64) override { return false; }

    int& deleted;
};

/** A sample assignment as the loaders push it into ring 1. */
CommandMessage assignmentMessage (int track, const juce::InputStream* stream)
{
    const auto sample = halvesOf (stream);
    // With the track alone in the place word, layer, zone and index are 0. Track 200 thus names a
    // place outside the table. The command length of 28 is these 24 bytes plus the command word.
    const uint32_t payload[6] = { static_cast<uint32_t> (track), 0, sample.first, sample.second, 0, 0 };
    CommandMessage m;
    makeCommandWithBytes (m, extended (14, 28), static_cast<int> (sizeof payload), payload);
    return m;
}
} // namespace

TEST_F (ProductCommands, SampleStreamsRingOneStillHoldsGoWithTheKernelAndTheEngineTookNone)
{
    int deleted = 0;
    auto& proxy = k->kernelProxy();
    auto* read = new CountedStream (deleted);
    ASSERT_TRUE (proxy.pushGuiMessage (assignmentMessage (3, read)));
    k->render();
    ASSERT_EQ (k->queue.requests.size(), 1u);
    EXPECT_EQ (k->queue.requests[0].stream, read) << "the engine handed the stream it read to the loader";

    // Left in the ring at shutdown: one for a place, one for none, with
    // other commands between them.
    ASSERT_TRUE (proxy.pushGuiMessage (assignmentMessage (4, new CountedStream (deleted))));
    ASSERT_TRUE (proxy.pushSetParameter (700, 0.5f, false, false, false, false, false));
    ASSERT_TRUE (proxy.pushGuiMessage (assignmentMessage (200, new CountedStream (deleted))));
    ASSERT_TRUE (proxy.pushGuiMessage (assignmentMessage (5, nullptr)));
    // Destroying the kernel must delete the two streams still in the ring, for tracks 4 and 200.
    // The null stream and the parameter message add nothing to the count, and the stream already
    // handed over must survive.
    k.reset();
    EXPECT_EQ (deleted, 2) << "the streams no block read";

    // The loader owns the one it was handed.
    delete read;
    EXPECT_EQ (deleted, 3);
}

//==============================================================================
TEST_F (ProductCommands, MidiFilterFeedsTheRecorderAndTheRoller)
{
    struct Case
    {
        const char* name;
        uint8_t status;
        int source;
        bool armed, roller, recordPasses, rollerTakes;
        bool recorded, padded, consumed;
    };
    // An event is consumed when the recorder does not pass it on or when the roller takes it. A
    // running roller keeps host notes (0x12) from the recorder but not GUI notes (0x5B).
    // Controller notes (0x5C) reach neither handler, while controller pressure still reaches the
    // roller. In the rows that expect no recording, recordPasses is often false, so a wrong call
    // to the recorder would also change the result.
    const Case cases[] = {
        { "not armed: nothing recorded", 0x90, 0x12, false, false, true, false, false, true, false },
        { "armed host note", 0x90, 0x12, true, false, true, false, true, true, false },
        { "armed host note the recorder takes", 0x90, 0x12, true, false, false, false, true, false, true },
        { "armed host note while the roller runs", 0x90, 0x12, true, true, false, false, false, true, false },
        { "host note the roller takes", 0x90, 0x12, true, true, false, true, false, true, true },
        { "armed GUI note while the roller runs", 0x90, 0x5B, true, true, true, true, true, true, true },
        { "controller MIDI is not recorded", 0x90, 0x5C, true, false, false, false, false, false, false },
        { "pressure goes to the roller only", 0xD0, 0x12, true, false, false, false, false, true, false },
        { "poly pressure the roller takes", 0xA0, 0x5C, true, false, false, true, false, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Assigning a default value clears the recorded lists and flags but keeps the object's
        // address, which the kernel's hook still points to.
        k->live = {};
        k->live.rollerActive = c.roller;
        k->live.recordPasses = c.recordPasses;
        k->live.rollerTakes = c.rollerTakes;
        k->reader.values[2568] = c.armed ? 1.0f : 0.0f;
        EXPECT_EQ (k->filterMidi (c.status, 60, 100, c.source), c.consumed);
        EXPECT_EQ (k->live.recorded.size(), c.recorded ? 1u : 0u);
        EXPECT_EQ (k->live.padded.size(), c.padded ? 1u : 0u);
    }
}

TEST_F (ProductCommands, ChokeMutesTheGroupWhileItHoldsAKey)
{
    // Each track gets a single key: 60, 61 and 62. A note on 61 therefore plays track 1 alone, and
    // its effect on the other two can come only from the choke groups.
    for (int t : { 0, 1, 2 })
    {
        k->setTrackActive (t);
        k->program (t)->setKeyRange (60 + t, 60 + t);
    }
    const int channel = k->program (1)->midiChannel();
    ASSERT_EQ (k->program (0)->midiChannel(), channel);
    k->setChokeMask (0, 0x1);
    k->setChokeMask (1, 0x1);
    k->setChokeMask (2, 0x2);   // another group

    // Unmutes all three tracks first, so that each check sees the effect of its own note and not a
    // mute left by an earlier one.
    auto noteOn = [&] (int key, int velocity = 100) {
        for (int t = 0; t < 3; ++t)
            k->program (t)->setMute (false);
        k->filterMidi (static_cast<uint8_t> (0x90 | channel), static_cast<uint8_t> (key),
                       static_cast<uint8_t> (velocity), 0x12);
    };

    k->giveVoice (0, 0, 60, true);
    // Track 2 holds its key as well, so its different mask is what keeps it from being muted.
    k->giveVoice (1, 2, 62, true);
    noteOn (61);
    EXPECT_TRUE (k->program (0)->isMuted()) << "the first track holds its key";
    EXPECT_FALSE (k->program (2)->isMuted()) << "another group";

    // In MIDI, a note on with velocity 0 counts as a note off.
    noteOn (61, 0);
    EXPECT_FALSE (k->program (0)->isMuted()) << "a note off chokes nothing";

    noteOn (63);
    EXPECT_FALSE (k->program (0)->isMuted()) << "no track plays the key";

    k->giveVoice (0, 0, 60, false);
    noteOn (61);
    EXPECT_FALSE (k->program (0)->isMuted()) << "a released key is not choked";

    // The first voice of a key speaks for it.
    k->giveVoice (0, 0, 60, false);
    // Voice 0 comes first and its gate is closed, so the open gate of voice 3 on the same key is
    // not considered and the track stays unmuted.
    k->giveVoice (3, 0, 60, true);
    noteOn (61);
    EXPECT_FALSE (k->program (0)->isMuted());
}
