// The engine's MIDI bridges: pads and sequencer notes to the host's MIDI
// output, the MIDI clock input follower and the MIDI clock output generator.

#include "engine/bridge/QMXMidiManagers.h"

#include "engine/kernel/AudioProcessorInterface.h"
#include "engine/kernel/ParameterReaderInterface.h"
#include "modules/context/KernelGlobals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
/** Parameters by id, 0 unless set. */
class FakeProcessor : public AudioProcessorInterface, public ParameterReaderInterface
{
public:
    std::map<int, float> values;

    void setParameterWithFlags (int id, float value, bool, bool, bool, bool, bool, bool, bool, bool, bool) override
    {
        // The flags are ignored; a write is simply what the next read returns.
        values[id] = value;
    }
    void handleControllerEvent (int, int, int, int, int, int, int) override {}
    float getParameter (int id) override { return getParameterValue (id); }
    float getParameterValue (int id) override
    {
        // Uses find instead of the index operator, so reading an unset id does not add it to the
        // map.
        const auto it = values.find (id);
        return it != values.end() ? it->second : 0.0f;
    }
};

struct Sent
{
    // Offset within the host block, carry included.
    int sample;
    uint8_t bytes[3];
};

/** The host buffer; refuses once `room` messages are in. */
class CollectingSink : public HostMidiSink
{
public:
    std::vector<Sent> sent;
    // Limits the total held in `sent`, not the messages per call; a test raises it to let waiting
    // notes through.
    size_t room = 100000;

    bool addMessage (const uint8_t* bytes, int size, int sample) noexcept override
    {
        // A refusal must leave the list untouched, since the manager is expected to offer the same
        // note again in the next block.
        if (sent.size() >= room || size != 3)
            return false;
        sent.push_back ({ sample, { bytes[0], bytes[1], bytes[2] } });
        return true;
    }
};

//==============================================================================
class RecordManager : public testing::Test
{
protected:
    void SetUp() override
    {
        processor.values[3202] = 3.0f; // the VST shell
        manager.attach (&processor, &globals);
    }

    /** The counter as the processor reads it at a host block's start. */
    int32_t counter() const { return globals.blockCounter.load(); }
    /** One engine block: the counter steps at its start. */
    int32_t renderEngineBlock() { return globals.blockCounter.fetch_add (1) + 1; }

    FakeProcessor processor;
    KernelGlobals globals;
    // Declared after the processor and globals it is attached to, so it is destroyed before them.
    QMXMidiRecordManager manager;
    CollectingSink sink;
};

// Worked through: the counter stands at 40 when the host block starts, and three engine blocks
// take it to 43. The note stamped 43 belongs to the third block, so it leaves at (43 - 40 - 1) *
// 32 = 64 samples plus the carry of 5, which is 69. The pad note, captured before any block was
// rendered, leaves at the carry itself.
TEST_F (RecordManager, NotesLeaveAtTheStartOfTheirEngineBlockAfterTheCarry)
{
    processor.values[2409] = 1.0f;
    processor.values[2418] = 1.0f;
    globals.blockCounter = 40;
    // Must be read before the engine blocks are rendered, because the stamps are measured against
    // it.
    const int32_t start = counter();
    manager.setRecordState (2);
    manager.captureMidi (0x90, 62, 90); // host path: the first rendered frame
    int32_t block = 0;
    for (int k = 0; k < 3; ++k)
        block = renderEngineBlock();
    manager.captureEngineMidi (0x90, 60, 100, block); // third engine block
    manager.writeToHostBuffer (start, 5, 100, sink);

    ASSERT_EQ (sink.sent.size(), 2u);
    EXPECT_EQ (sink.sent[0].sample, 5);
    EXPECT_EQ (sink.sent[0].bytes[1], 62);
    EXPECT_EQ (sink.sent[1].sample, 5 + 2 * 32);
    EXPECT_EQ (sink.sent[1].bytes[0], 0x90);
    EXPECT_EQ (sink.sent[1].bytes[1], 60);
    EXPECT_EQ (sink.sent[1].bytes[2], 100);
    EXPECT_EQ (manager.pendingWords(), 0);
}

// State 4 holds sequencer notes back where state 2 lets them out. Pad notes depend on parameter
// 2418 instead and pass in the same state 4.
TEST_F (RecordManager, SequencerNotesFollowTheTransportAndPadNotesDoNot)
{
    processor.values[2409] = 1.0f;
    manager.setRecordState (4);
    const int32_t start = counter();
    const int32_t block = renderEngineBlock();
    manager.captureEngineMidi (0x90, 60, 100, block);
    manager.captureMidi (0x90, 61, 100); // "from pads" is off
    manager.writeToHostBuffer (start, 0, 64, sink);
    EXPECT_TRUE (sink.sent.empty());
    // Nothing may stay queued either, or the held-back note would come out in a later block.
    EXPECT_EQ (manager.pendingWords(), 0);

    processor.values[2418] = 1.0f;
    manager.captureMidi (0x90, 61, 100);
    manager.captureMidi (0x80, 61, 0);
    // Passes the current counter, not `start`, since an engine block has been rendered in between.
    manager.writeToHostBuffer (counter(), 0, 64, sink);
    ASSERT_EQ (sink.sent.size(), 2u);
    EXPECT_EQ (sink.sent[0].bytes[1], 61);
    EXPECT_EQ (sink.sent[1].bytes[0], 0x80);
}

TEST_F (RecordManager, PressureIsCapturedButNeverReachesTheHost)
{
    processor.values[2418] = 1.0f;
    manager.setRecordState (0);
    manager.captureMidi (0xA0, 60, 50);
    manager.captureMidi (0xD0, 50, 0);
    manager.captureMidi (0x90, 60, 100);
    // Each message takes two words, so three captures make six; the two pressure messages do take
    // up room in the FIFO.
    EXPECT_EQ (manager.pendingWords(), 6);
    manager.writeToHostBuffer (counter(), 0, 64, sink);
    ASSERT_EQ (sink.sent.size(), 1u);
    EXPECT_EQ (sink.sent[0].bytes[0], 0x90);
    // The pressure messages are taken out and dropped while writing, so they cannot block the
    // notes behind them.
    EXPECT_EQ (manager.pendingWords(), 0);
}

// Both note switches are on and the state is 2, which lets notes through elsewhere, so the value
// of 3202 is all that can stop them here.
TEST_F (RecordManager, OutsideTheVstAndRtasShellsNothingIsCapturedOrWritten)
{
    processor.values[2409] = 1.0f;
    processor.values[2418] = 1.0f;
    for (const float kind : { 0.0f, 1.0f, 2.0f })
    {
        processor.values[3202] = kind;
        manager.setRecordState (2);
        manager.captureMidi (0x90, 60, 100);
        manager.captureEngineMidi (0x90, 60, 100, renderEngineBlock());
        manager.writeToHostBuffer (counter(), 0, 64, sink);
        EXPECT_EQ (manager.pendingWords(), 0) << kind;
    }
    EXPECT_TRUE (sink.sent.empty());
}

// The note number doubles as the index, 0 to 127, so a lost or swapped note shows at once. Note 70
// belongs to block 70 / 32 = 2 and is due at 7 + 2 * 32 = 71. The FIFO has to hold all 256 words,
// as nothing is written out until the end.
TEST_F (RecordManager, OneHundredTwentyEightNotesInABlockKeepTheirStampsInOrder)
{
    processor.values[2409] = 1.0f;
    manager.setRecordState (2);
    const int32_t start = counter();
    // 4 engine blocks of 32 notes each.
    for (int b = 0; b < 4; ++b)
    {
        const int32_t block = renderEngineBlock();
        for (int n = 0; n < 32; ++n)
            manager.captureEngineMidi (0x90, b * 32 + n, 1 + n, block);
    }
    manager.writeToHostBuffer (start, 7, 4 * 32, sink);

    ASSERT_EQ (sink.sent.size(), 128u);
    for (int i = 0; i < 128; ++i)
    {
        EXPECT_EQ (sink.sent[static_cast<size_t> (i)].bytes[1], i) << i;
        EXPECT_EQ (sink.sent[static_cast<size_t> (i)].sample, 7 + (i / 32) * 32) << i;
    }
}

// Ten notes meet a sink with room for four. The fifth is refused, and it and the five behind it
// must stay queued in their order, with none lost or sent twice.
TEST_F (RecordManager, NotesTheHostBufferCannotTakeWaitForTheNextBlockInOrder)
{
    processor.values[2418] = 1.0f;
    manager.setRecordState (0);
    for (int n = 0; n < 10; ++n)
        manager.captureMidi (0x90, n, 100);
    sink.room = 4;
    manager.writeToHostBuffer (counter(), 0, 64, sink);
    ASSERT_EQ (sink.sent.size(), 4u);

    sink.room = 100;
    // Moves the counter on, so the waiting notes carry a stamp older than the block they are
    // written in.
    renderEngineBlock();
    manager.setRecordState (0);
    manager.writeToHostBuffer (counter(), 3, 64, sink);
    // The sink still holds the first four, so ten means that exactly six more arrived.
    ASSERT_EQ (sink.sent.size(), 10u);
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ (sink.sent[static_cast<size_t> (n)].bytes[1], n);
    // Late notes leave at the start of the block they are written in.
    EXPECT_EQ (sink.sent[4].sample, 3);
}

// Each capture needs two words, so half of these calls find the FIFO full. Equality with
// kFifoWords also shows that every word is usable and no slot is kept free.
TEST_F (RecordManager, AFullFifoRefusesWholePairsSoStampsStayWithTheirMessages)
{
    processor.values[2418] = 1.0f;
    manager.setRecordState (0);
    for (int n = 0; n < QMXMidiRecordManager::kFifoWords; ++n)
        manager.captureMidi (0x90, n % 128, 100);
    EXPECT_EQ (manager.pendingWords(), QMXMidiRecordManager::kFifoWords);
    manager.writeToHostBuffer (counter(), 0, 64, sink);
    ASSERT_EQ (sink.sent.size(), static_cast<size_t> (QMXMidiRecordManager::kFifoWords / 2));
    // Had a single word been let in at the edge, stamps and messages would change places and this
    // status byte would no longer be 0x90.
    for (size_t i = 0; i < sink.sent.size(); ++i)
        ASSERT_EQ (sink.sent[i].bytes[0], 0x90) << i;
}

// Without a lookup a pad's note is its id minus 2403: 2463 gives 60 and 2478 gives 75. 2479 is
// just past the last pad and gives a negative number.
TEST_F (RecordManager, PadNotesComeFromTheMappingOrThePadsOwnNote)
{
    EXPECT_EQ (manager.padNote (2463), 60);
    EXPECT_EQ (manager.padNote (2478), 75);
    EXPECT_LT (manager.padNote (2479), 0);

    struct Lookup : MidiNoteLookup
    {
        int noteForParameter (int id) noexcept override { return id == 2463 ? 36 : -1; }
    } lookup;
    manager.setNoteLookup (&lookup);
    EXPECT_EQ (manager.padNote (2463), 36);
    // Once a lookup is set its answer is final: -1 means no note, and the pad does not fall back
    // to its own 61.
    EXPECT_LT (manager.padNote (2464), 0);

    // A pad without a note sends nothing.
    processor.values[2409] = 1.0f;
    manager.setRecordState (2);
    manager.captureEngineMidi (0x90, manager.padNote (2464), 100, renderEngineBlock());
    EXPECT_EQ (manager.pendingWords(), 0);
}

//==============================================================================
/** Registrations as the shared MIDI inputs would take them. */
class FakeRegistry : public MidiInputRegistry
{
public:
    // Positive ids stand for devices that can be registered. An unknown name gives -1, and the one
    // special name gives 0: accepted, but with nothing registered.
    std::map<juce::String, int> devices { { "Clock A", 2 }, { "Clock B", 3 } };
    std::vector<std::pair<QMXMidiInputListener*, int>> registered;
    int adds = 0;

    int addListener (QMXMidiInputListener* listener, const juce::String& name) override
    {
        // Counted before the name is looked at, so refused attempts show up too.
        ++adds;
        if (name == "IAC Driver Tavik1 Midi OUT")
            return 0;
        const auto it = devices.find (name);
        if (it == devices.end())
            return -1;
        registered.emplace_back (listener, it->second);
        return it->second;
    }
    void removeListener (QMXMidiInputListener* listener, int id) override
    {
        for (auto it = registered.begin(); it != registered.end(); ++it)
            if (it->first == listener && it->second == id)
            {
                // Erasing invalidates the iterator, so the loop has to be left at once.
                registered.erase (it);
                return;
            }
    }
    bool isInputOpen (const juce::String& name) override
    {
        // The name is looked up first, so a device gone from the map counts as closed even if a
        // registration with its id remains.
        const auto it = devices.find (name);
        if (it == devices.end())
            return false;
        for (const auto& r : registered)
            if (r.second == it->second)
                return true;
        return false;
    }
};

class ClockInput : public testing::Test
{
protected:
    // Seconds between clocks at 24 per beat: 60 / (120 * 24) = 0.0208333.
    static constexpr double kPeriod120 = 60.0 / (120.0 * 24.0);

    // Sends under the manager's own input id, so the message is not turned away as another
    // input's. Times are in seconds.
    void send (uint8_t status, double t) { manager.midiMessageReceived (manager.inputId(), &status, 1, t); }

    std::vector<MidiClockEvent> popAll()
    {
        std::vector<MidiClockEvent> events;
        MidiClockEvent event;
        while (manager.popClockEvent (event))
            events.push_back (event);
        return events;
    }

    FakeProcessor parameters;
    FakeRegistry registry;
    // Declared last because its destructor may still call removeListener on the registry.
    QMXMidiClockManager manager { &parameters, &registry };
};

// At 90 BPM a clock comes every 60 / (90 * 24) = 0.02778 s. A tempo needs two stamps, so the start
// and the first clock cannot give one, and the checks for 90 begin at event 2.
TEST_F (ClockInput, MeasuresTheClocksTempoFromTheFirstPeriodAfterAStart)
{
    parameters.values[3254] = 1.0f;
    const double period = 60.0 / (90.0 * 24.0);
    double t = 5000.0;
    send (0xFA, t);
    std::vector<MidiClockEvent> events = popAll();
    for (int n = 0; n < 6; ++n)
    {
        send (0xF8, t);
        for (const auto& e : popAll())
            events.push_back (e);
        t += period;
    }
    // One start and six clocks, each leaving its own record.
    ASSERT_EQ (events.size(), 7u);
    EXPECT_EQ (events[0].kind, 2);
    // The first clock after a start has no period and keeps the last tempo.
    EXPECT_FLOAT_EQ (events[1].tempo, 120.0f);
    for (size_t i = 2; i < events.size(); ++i)
        EXPECT_NEAR (events[i].tempo, 90.0f, 0.001f) << i;
}

// Event 0 is the start and events 1 to 4 are the good clocks. Event 5 has a period of zero and
// event 6 a negative one, and both keep 120. The last two clocks lie 1.0e-7 s apart, which would
// be 25 million BPM and is held to 300.
TEST_F (ClockInput, ZeroAndBackwardPeriodsKeepTheLastGoodTempo)
{
    parameters.values[3254] = 1.0f;
    send (0xFA, 10.0);
    double t = 10.0;
    for (int n = 0; n < 4; ++n, t += kPeriod120)
        send (0xF8, t);
    // The loop leaves t one period past the last clock it sent, so subtracting one period repeats
    // that stamp.
    send (0xF8, t - kPeriod120); // the same stamp as the last
    send (0xF8, t - 2 * kPeriod120); // earlier
    send (0xF8, t - 2 * kPeriod120 + 1.0e-7); // far too fast: held to the engine's range
    send (0xF8, t - 2 * kPeriod120 + 2.0e-7);
    const auto events = popAll();
    // A clock with an unusable period still leaves a record; what it does not do is change the
    // tempo.
    ASSERT_EQ (events.size(), 9u);
    EXPECT_NEAR (events[4].tempo, 120.0f, 0.001f);
    EXPECT_NEAR (events[5].tempo, 120.0f, 0.001f);
    EXPECT_NEAR (events[6].tempo, 120.0f, 0.001f);
    EXPECT_FLOAT_EQ (events[8].tempo, 300.0f);
}

// The start is event 0, so clock n is event n + 1 at position n / 24; clock 6, for instance, is
// event 7 at 0.25. Clocks 0 and 24 carry the beat flag, and clock 0 alone the restart flag.
TEST_F (ClockInput, StartThenTwentyFourClocksGiveBeatsAtZeroAndOne)
{
    parameters.values[3254] = 1.0f;
    double t = 1.0;
    send (0xFA, t);
    std::vector<MidiClockEvent> events = popAll();
    for (int n = 0; n <= 24; ++n, t += kPeriod120)
    {
        send (0xF8, t);
        // Emptied after each clock, because the 26 records of this test would not fit into the
        // ring's 16.
        for (const auto& e : popAll())
            events.push_back (e);
    }
    ASSERT_EQ (events.size(), 26u);
    EXPECT_EQ (events[0].kind, 2);

    EXPECT_EQ (events[1].kind, 1);
    EXPECT_EQ (events[1].beatFlag, 1);
    EXPECT_EQ (events[1].restartFlag, 1);
    EXPECT_DOUBLE_EQ (events[1].position, 0.0);
    for (int n = 1; n < 24; ++n)
    {
        EXPECT_EQ (events[static_cast<size_t> (n + 1)].beatFlag, 0) << n;
        EXPECT_DOUBLE_EQ (events[static_cast<size_t> (n + 1)].position, n / 24.0) << n;
    }
    EXPECT_EQ (events[25].beatFlag, 1);
    EXPECT_EQ (events[25].restartFlag, 0);
    EXPECT_DOUBLE_EQ (events[25].position, 1.0);
}

// With 3254 at 0 no start message is needed: the manager puts a start record of its own ahead of
// the first clock, so three clocks leave four records.
TEST_F (ClockInput, WithoutFreshStartsTheFirstClockActsAsAStart)
{
    parameters.values[3254] = 0.0f;
    double t = 3.0;
    for (int n = 0; n < 3; ++n, t += kPeriod120)
        send (0xF8, t);
    const auto events = popAll();
    ASSERT_EQ (events.size(), 4u);
    EXPECT_EQ (events[0].kind, 2);
    EXPECT_EQ (events[1].kind, 1);
    EXPECT_EQ (events[1].beatFlag, 1);
    EXPECT_EQ (events[1].restartFlag, 1);
    EXPECT_DOUBLE_EQ (events[2].position, 1.0 / 24.0);
    EXPECT_DOUBLE_EQ (events[3].position, 2.0 / 24.0);
}

// Five clocks take positions 0 to 4/24. The two sent after the stop are neither recorded nor
// counted, so the first clock after the continue takes 5/24, the place that was next when the stop
// came.
TEST_F (ClockInput, AfterAStopClocksAreIgnoredAndAContinueResumesTheCount)
{
    parameters.values[3254] = 1.0f;
    double t = 1.0;
    send (0xFA, t);
    for (int n = 0; n < 5; ++n, t += kPeriod120)
        send (0xF8, t);
    send (0xFC, t);
    send (0xF8, t += kPeriod120);
    send (0xF8, t += kPeriod120);
    send (0xFB, t);
    send (0xF8, t += kPeriod120);
    const auto events = popAll();
    // One start, five clocks, the stop, the continue and one clock; the two ignored ones leave no
    // gap.
    ASSERT_EQ (events.size(), 9u);
    EXPECT_EQ (events[6].kind, 3);
    EXPECT_EQ (events[7].kind, 4);
    EXPECT_EQ (events[8].kind, 1);
    EXPECT_DOUBLE_EQ (events[8].position, 5.0 / 24.0);
}

TEST_F (ClockInput, AFullRingDropsNewRecordsAndDiscardEmptiesIt)
{
    parameters.values[3254] = 0.0f;
    double t = 1.0;
    for (int n = 0; n < 40; ++n, t += kPeriod120)
        send (0xF8, t);
    // Forty clocks and the start they imply make 41 records; the ring takes 16 and turns the rest
    // away.
    EXPECT_EQ (popAll().size(), 16u);
    for (int n = 0; n < 5; ++n, t += kPeriod120)
        send (0xF8, t);
    manager.discardClockEvents();
    EXPECT_TRUE (popAll().empty());
}

// Choosing the current device again must not register it twice, and choosing another must drop the
// first, or two devices would drive the same count.
TEST_F (ClockInput, SelectionRegistersOnceAndNoMidiClockUnregisters)
{
    EXPECT_TRUE (manager.selectClockInput ("Clock A"));
    EXPECT_TRUE (manager.selectClockInput ("Clock A"));
    EXPECT_EQ (registry.adds, 1);
    EXPECT_EQ (manager.inputId(), 2);
    EXPECT_TRUE (manager.isClockInput ("Clock A"));
    EXPECT_FALSE (manager.isClockInput ("Clock B"));

    // Messages of another input are not this manager's.
    parameters.values[3254] = 0.0f;
    const uint8_t clock = 0xF8;
    // Input 3 is not the selected 2. With 3254 at 0 an accepted clock would leave records straight
    // away, so an empty ring shows that the id was checked.
    manager.midiMessageReceived (3, &clock, 1, 1.0);
    EXPECT_TRUE (popAll().empty());

    EXPECT_TRUE (manager.selectClockInput ("Clock B"));
    ASSERT_EQ (registry.registered.size(), 1u);
    EXPECT_EQ (registry.registered[0].second, 3);

    // Choosing no clock counts as success, unlike a device that cannot be found.
    EXPECT_TRUE (manager.selectClockInput (QMXMidiClockManager::kNoClock));
    EXPECT_TRUE (registry.registered.empty());
    EXPECT_EQ (manager.inputId(), 0);
    EXPECT_TRUE (manager.deviceName().isEmpty());
}

// A failed choice does not go back to the earlier device: Clock A is unregistered, and the id
// becomes 0 instead of the registry's -1.
TEST_F (ClockInput, AMissingDeviceLeavesNoInputSelected)
{
    ASSERT_TRUE (manager.selectClockInput ("Clock A"));
    EXPECT_FALSE (manager.selectClockInput ("Gone"));
    EXPECT_TRUE (registry.registered.empty());
    EXPECT_EQ (manager.inputId(), 0);
    EXPECT_FALSE (manager.isClockInput ("Gone"));

    // A device that vanishes after it was chosen is no longer the clock input.
    ASSERT_TRUE (manager.selectClockInput ("Clock B"));
    registry.devices.erase ("Clock B");
    // The registration for id 3 is still in the fake's list, so the answer cannot rest on the
    // earlier choice alone; the device has to be there now.
    EXPECT_FALSE (manager.isClockInput ("Clock B"));
}

TEST (ClockInputLifetime, OnlyARealInputIsUnregisteredAtDestruction)
{
    FakeRegistry registry;
    struct CountingRegistry : FakeRegistry
    {
        int removes = 0;
        void removeListener (QMXMidiInputListener* l, int id) override
        {
            // Counted before the base class looks for a match, so a call that removes nothing
            // would be noticed as well.
            ++removes;
            FakeRegistry::removeListener (l, id);
        }
    } counting;
    {
        // The inner scope ends the manager's life, so its destructor has run before the count is
        // read.
        QMXMidiClockManager manager (nullptr, &counting);
        // The controller's private port answers 0: nothing to unregister.
        ASSERT_TRUE (manager.selectClockInput ("IAC Driver Tavik1 Midi OUT"));
        EXPECT_EQ (manager.inputId(), 0);
    }
    EXPECT_EQ (counting.removes, 0);
    {
        QMXMidiClockManager manager (nullptr, &counting);
        ASSERT_TRUE (manager.selectClockInput ("Clock A"));
    }
    EXPECT_EQ (counting.removes, 1);
    EXPECT_TRUE (counting.registered.empty());
}

//==============================================================================
/** Runs a generator block by block, collecting absolute sample positions. */
struct ClockRun
{
    // Sample rate behind the figures in the tests below; at 120 BPM one beat is 22050 samples.
    static constexpr double kRate = 44100.0;
    MidiClockGenerator generator;
    double tempo = 120.0;
    double beats = 0.0;
    int64_t sample = 0;
    std::vector<std::pair<int64_t, uint8_t>> events;

    void block (bool playing, int frames = 32)
    {
        MidiClockGenerator::Position p;
        p.tempo = tempo;
        // The song position at the block's first frame; it moves on after generate() has run.
        p.beats = beats;
        p.playing = playing;
        const int n = generator.generate (p, frames, kRate);
        for (int i = 0; i < n; ++i)
            events.emplace_back (sample + generator.events()[i].sample, generator.events()[i].byte);
        // Samples go on counting while stopped but the song position does not. A playing block of
        // 32 frames at 120 BPM adds 32 * 2 / 44100 = 0.00145 beats.
        sample += frames;
        if (playing)
            beats += frames * tempo / 60.0 / kRate;
    }

    std::vector<int64_t> at (uint8_t byte) const
    {
        std::vector<int64_t> out;
        for (const auto& e : events)
            if (e.second == byte)
                out.push_back (e.first);
        return out;
    }
};

// A clock is due every 22050 / 24 = 918.75 samples, which the grid rounds to 919. The 200 blocks
// cover 6400 samples, so clocks 0 to 6 fall inside, the last at 5514.
TEST (ClockOutput, ClocksFallOnTheSongsGridOf919SamplesAt120Bpm)
{
    ClockRun run;
    // Lets the generator see a stopped block first, so the next one is a change to playing; what
    // it sent is cleared.
    run.block (false);
    run.sample = 0; // playback starts at sample 0 and song position 0
    run.events.clear();
    for (int b = 0; b < 200; ++b)
        run.block (true);
    const auto clocks = run.at (MidiClockGenerator::kClock);
    ASSERT_GE (clocks.size(), 6u);
    for (size_t i = 0; i < clocks.size(); ++i)
        EXPECT_EQ (clocks[i], static_cast<int64_t> (i) * 919) << i;
    // From position 0 a continue opens, ahead of the first clock.
    ASSERT_FALSE (run.events.empty());
    EXPECT_EQ (run.events[0], (std::pair<int64_t, uint8_t> (0, MidiClockGenerator::kContinue)));
    EXPECT_TRUE (run.at (MidiClockGenerator::kStart).empty());
}

TEST (ClockOutput, AStartOnlyAfterAJumpIntoTheFirstSixteenthElseAContinueAtTheNext)
{
    struct Case { double position; bool start; double continueAt; };
    for (const Case c : { Case { 0.1, true, -1.0 }, Case { 0.25, true, -1.0 }, Case { 0.3, false, 0.5 },
                          Case { 2.0, false, 2.0 } })
    {
        ClockRun run;
        run.block (false);
        // Set after a stopped block at position 0, which is what makes this a jump; plain playback
        // from 0 opens with a continue instead.
        run.beats = c.position;
        run.events.clear();
        const int64_t first = run.sample;
        for (int b = 0; b < 400; ++b)
            run.block (true);
        const auto starts = run.at (MidiClockGenerator::kStart);
        const auto continues = run.at (MidiClockGenerator::kContinue);
        if (c.start)
        {
            ASSERT_EQ (starts.size(), 1u) << c.position;
            EXPECT_EQ (starts[0], first);
            EXPECT_TRUE (continues.empty()) << c.position;
        }
        else
        {
            EXPECT_TRUE (starts.empty()) << c.position;
            ASSERT_EQ (continues.size(), 1u) << c.position;
            const double expected = (c.continueAt - c.position) * 60.0 / 120.0 * ClockRun::kRate;
            EXPECT_NEAR (static_cast<double> (continues[0] - first), expected, 1.0) << c.position;
        }
    }
}

TEST (ClockOutput, OneStopPerStopAndAnotherForALocateWhileStopped)
{
    ClockRun run;
    for (int b = 0; b < 50; ++b)
        run.block (true);
    for (int b = 0; b < 50; ++b)
        run.block (false);
    // Fifty stopped blocks still give one stop, since it marks the change and not the state.
    EXPECT_EQ (run.at (MidiClockGenerator::kStop).size(), 1u);
    // Moving the position while stopped is the locate; the blocks that follow stay at 8.0 and add
    // no further stop.
    run.beats = 8.0;
    for (int b = 0; b < 50; ++b)
        run.block (false);
    EXPECT_EQ (run.at (MidiClockGenerator::kStop).size(), 2u);
}

// After 3200 samples of playback clocks 0 to 3 are out. One beat more puts the song at sample
// 25250, and the next grid point is 28 * 919 = 25732. Clocks 4 to 28, 25 in all, are sent there
// together, which keeps a receiver's count in step with the song.
TEST (ClockOutput, AJumpOfOneBeatSendsTwentyFourClocksAtTheNextGridPoint)
{
    ClockRun run;
    run.block (false);
    for (int b = 0; b < 100; ++b)
        run.block (true);
    const size_t before = run.at (MidiClockGenerator::kClock).size();
    run.beats += 1.0;
    run.events.clear();
    // Up to the next grid point: at most 919 samples = 29 blocks.
    for (int b = 0; b < 29; ++b)
        run.block (true);
    // The 24 the jump skipped and the one due, all on that grid point.
    const auto clocks = run.at (MidiClockGenerator::kClock);
    ASSERT_GE (clocks.size(), 25u) << before;
    EXPECT_EQ (clocks[24], clocks[0]);
    if (clocks.size() > 25)
    {
        EXPECT_EQ (clocks[25] - clocks[0], 919);
    }
}

// Take grid point 25 * 919 = 22975. Without an offset its clock goes out at 22975 - 22050 + 32 =
// 957, and with 441 at 516. At 44100 Hz those 441 samples are 10 ms.
TEST (ClockOutput, AnOffsetOf441SamplesSendsEveryMessage10MsEarlier)
{
    // Playback from beat 1 (song sample 22050) at sample 32 of each run.
    for (const int offset : { 0, 441 })
    {
        ClockRun run;
        run.generator.offsetSamples = offset;
        run.block (false);
        run.beats = 1.0;
        for (int b = 0; b < 300; ++b)
            run.block (true);
        const auto clocks = run.at (MidiClockGenerator::kClock);
        ASSERT_GE (clocks.size(), 8u);
        for (const int64_t at : clocks)
            EXPECT_EQ ((at - 32 + 22050 + offset) % 919, 0) << offset << " " << at;
    }
}

//==============================================================================
class RecordingOutput : public MidiClockOutput
{
public:
    // The count lives in the test, so it can still be read once the output is gone.
    explicit RecordingOutput (int* deleted = nullptr) : mDeleted (deleted) {}
    ~RecordingOutput() override
    {
        if (mDeleted != nullptr)
            ++*mDeleted;
    }
    bool sendAt (uint8_t byte, double timeMs) noexcept override
    {
        sent.emplace_back (byte, timeMs);
        return true;
    }
    std::vector<std::pair<uint8_t, double>> sent;

private:
    int* mDeleted;
};

TEST (ClockOutputManager, WithoutAnOutputNothingRunsAndOutputsAreHandedOverSafely)
{
    FakeProcessor processor;
    KernelGlobals globals;
    QMXMidiClockOutManager manager;
    manager.attach (&processor, &globals);
    EXPECT_FALSE (manager.generateBlock (32, 44100.0f));

    int deleted = 0;
    auto first = std::make_unique<RecordingOutput> (&deleted);
    // Kept for reading after ownership has moved to the manager; valid until the manager deletes
    // the output.
    RecordingOutput* firstOutput = first.get();
    manager.selectOutput (std::move (first));
    processor.values[2569] = 1.0f;
    globals.tempo = 120.0f;
    *globals.straightPositionField() = 0.0f;
    EXPECT_TRUE (manager.generateBlock (32, 44100.0f));
    ASSERT_FALSE (firstOutput->sent.empty());
    EXPECT_EQ (firstOutput->sent[0].first, MidiClockGenerator::kContinue);

    // A replacement is taken up at the next block; the old one goes at the
    // next choice, once the audio thread has let go of it.
    manager.selectOutput (std::make_unique<RecordingOutput> (&deleted));
    // The old output has to outlive this call, since the audio side has not yet moved to the new
    // one.
    EXPECT_EQ (deleted, 0);
    // The hand-over happens in this block; without it the next selectOutput could not yet let the
    // first output go.
    EXPECT_TRUE (manager.generateBlock (32, 44100.0f));
    manager.selectOutput (nullptr);
    // Only the first output is gone. The second was in use until just now and waits its turn in
    // the same way.
    EXPECT_EQ (deleted, 1);
    EXPECT_FALSE (manager.generateBlock (32, 44100.0f));
}

// The loop runs far faster than real time, so the spacing must come from sample positions and not
// from when generateBlock was called. Clocks 919 samples apart are 20.839 ms apart, and the
// tolerance of 0.05 ms is a little over two samples.
TEST (ClockOutputManager, MessageTimesFollowTheirSamplesAtTheBlocksMillisecondTime)
{
    FakeProcessor processor;
    KernelGlobals globals;
    QMXMidiClockOutManager manager;
    manager.attach (&processor, &globals);
    auto output = std::make_unique<RecordingOutput>();
    RecordingOutput* sent = output.get();
    manager.selectOutput (std::move (output));
    processor.values[2569] = 1.0f;
    float position = 0.0f;
    for (int b = 0; b < 100; ++b)
    {
        *globals.straightPositionField() = position;
        manager.generateBlock (32, 44100.0f);
        // 32 frames at two beats per second, in beats.
        position += static_cast<float> (32 * 2.0 / 44100.0);
    }
    std::vector<double> clocks;
    for (const auto& s : sent->sent)
        if (s.first == MidiClockGenerator::kClock)
            clocks.push_back (s.second);
    ASSERT_GE (clocks.size(), 3u);
    for (size_t i = 1; i < clocks.size(); ++i)
        EXPECT_NEAR (clocks[i] - clocks[i - 1], 919.0 * 1000.0 / 44100.0, 0.05) << i;
}

//==============================================================================
class CollectingSender : public TimedMidiSender
{
public:
    // Sending starts here and stops in this class's destructor because it calls the sendNow
    // override, which needs mLock and mSent to be alive.
    CollectingSender() { startSending(); }
    ~CollectingSender() override { stopSending(); }

    std::vector<uint8_t> take()
    {
        // sendNow may be adding a byte meanwhile, so the copy is made under the lock. The list is
        // not emptied, and repeated calls return everything sent so far.
        const std::lock_guard<std::mutex> lock (mLock);
        return mSent;
    }

protected:
    void sendNow (uint8_t byte) override
    {
        const std::lock_guard<std::mutex> lock (mLock);
        mSent.push_back (byte);
    }

private:
    std::mutex mLock;
    std::vector<uint8_t> mSent;
};

TEST (TimedSender, SendsDueMessagesInOrderAndHoldsFutureOnes)
{
    CollectingSender sender;
    const double now = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (sender.sendAt (0xFA, now - 1.0));
    ASSERT_TRUE (sender.sendAt (0xF8, now));
    // 1.0e9 ms is more than eleven days ahead, so this one must still be waiting when the test
    // ends.
    ASSERT_TRUE (sender.sendAt (0xFC, now + 1.0e9));
    // Waits for the two due messages with a limit of 5000 rounds, so a sender that never delivers
    // fails the test instead of hanging it.
    for (int i = 0; i < 5000 && sender.take().size() < 2; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_EQ (sender.take(), (std::vector<uint8_t> { 0xFA, 0xF8 }));
}

// Nothing comes due while the queue fills, so no slot is freed and exactly the last ten calls are
// refused. The sender is then destroyed with its queue full, so stopping cannot mean waiting for
// those messages.
TEST (TimedSender, AFullQueueRefusesWithoutBlocking)
{
    CollectingSender sender;
    const double later = juce::Time::getMillisecondCounterHiRes() + 1.0e9;
    int accepted = 0;
    for (int i = 0; i < TimedMidiSender::kQueueSize + 10; ++i)
        accepted += sender.sendAt (0xF8, later) ? 1 : 0;
    EXPECT_EQ (accepted, TimedMidiSender::kQueueSize);
}

} // namespace
