// The MIDI learn manager: its maps, learning from the audio thread to the
// message thread, its listeners, and the audio thread's reads of the map.

#include "controller/KorvaneMidiManager.h"
#include "engine/kernel/AudioProcessorInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
// First pad target; adding 1 gives the next one, and the tests use up to two above it.
constexpr int kPad1 = KorvaneMidiManager::kFirstPadTarget;

/** Records what the mapping applies. */
struct FakeProcessor : AudioProcessorInterface
{
    struct Set { int id; float value; bool flags[9]; };
    struct Event { int id, status, data1, data2, position, pieceStart, source; };
    std::vector<Set> sets;
    std::vector<Event> events;

    void setParameterWithFlags (int id, float value, bool a, bool b, bool c, bool d, bool e, bool f, bool g, bool h,
                                bool i) override
    {
        // The nine flags keep the order of the arguments, so a test can compare them as one row.
        sets.push_back ({ id, value, { a, b, c, d, e, f, g, h, i } });
    }
    void handleControllerEvent (int id, int status, int data1, int data2, int position, int pieceStart,
                                int source) override
    {
        events.push_back ({ id, status, data1, data2, position, pieceStart, source });
    }
    float getParameter (int) override { return 0.0f; }
};

struct Sink : MidiLearnEventSink
{
    std::vector<uint32_t> words;
    // Set by a test to play a full ring: the event is then refused and not stored, and the manager
    // has to offer it again.
    bool full = false;
    bool postMidiLearnEvent (uint32_t word) noexcept override
    {
        if (full)
            return false;
        words.push_back (word);
        return true;
    }
};

// Hears every kind of notification the tests use, so one object can be registered in several lists
// and show which of them reached it.
struct Heard : KorvaneMidiManagerListener
{
    std::vector<std::pair<int, int>> controllers, notes;
    std::vector<std::pair<int, bool>> received;
    std::vector<float> wheel;
    int activity = 0;
    void controllerLearned (int id, int cc) override { controllers.emplace_back (id, cc); }
    void noteLearned (int id, int note) override { notes.emplace_back (id, note); }
    void noteReceived (int note, bool on) override { received.emplace_back (note, on); }
    void pitchWheelMoved (float v) override { wheel.push_back (v); }
    void midiActivity() override { ++activity; }
};

// Plays a note through the map and returns the ids it reached, in call order. It uses a processor
// of its own, so the fixture's recordings stay as they were.
std::vector<int> targetsOf (KorvaneMidiManager& manager, int note)
{
    FakeProcessor processor;
    manager.dispatchMappedNote (processor, juce::MidiMessage::noteOn (1, note, uint8_t (100)), 5, 3);
    std::vector<int> ids;
    for (const auto& e : processor.events)
        ids.push_back (e.id);
    return ids;
}

class MidiLearn : public testing::Test
{
protected:
    KorvaneMidiManager manager;
    FakeProcessor processor;
    Sink sink;
    Heard heard;
};

TEST_F (MidiLearn, AControllerDrivesOneParameterAndAParameterMayHaveSeveralControllers)
{
    manager.mapController (7, 39);
    manager.mapController (7, 57);
    // Controller 7 went over to 57, which left 39 without one.
    EXPECT_EQ (manager.getControllerForParameter (39), -1);
    EXPECT_EQ (manager.getControllerForParameter (57), 7);

    manager.mapController (9, 39);
    manager.mapController (8, 39);
    EXPECT_EQ (manager.getControllerForParameter (39), 8); // the lowest CC
    // Removes both controllers of 39 at once; the two dispatches below would show one left behind.
    manager.unmapParameter (39);
    EXPECT_EQ (manager.getControllerForParameter (39), -1);
    manager.dispatchMappedController (processor, 8, 100);
    manager.dispatchMappedController (processor, 9, 100);
    EXPECT_TRUE (processor.sets.empty());
}

TEST_F (MidiLearn, ATargetHasOneNoteAndANoteTriggersItsTargetsInMappingOrder)
{
    manager.mapNote (36, kPad1);
    // The pad moves from note 36 to note 38, as a target keeps only its latest note.
    manager.mapNote (38, kPad1);
    EXPECT_EQ (manager.getNoteForTarget (kPad1), 38);
    EXPECT_TRUE (targetsOf (manager, 36).empty());

    // The higher target is mapped first, so the order expected below can come only from mapping
    // and not from the ids. The next line also takes the first pad away from note 38.
    manager.mapNote (36, kPad1 + 1);
    manager.mapNote (36, kPad1);
    // A note may also drive a target that is not a pad, here parameter 100.
    manager.mapNote (35, 100);
    EXPECT_EQ (targetsOf (manager, 36), (std::vector<int> { kPad1 + 1, kPad1 }));
    EXPECT_EQ (targetsOf (manager, 38), std::vector<int> {});
    manager.unmapNote (kPad1 + 1);
    EXPECT_EQ (targetsOf (manager, 36), (std::vector<int> { kPad1 }));
    EXPECT_EQ (manager.noteForParameter (kPad1), 36);
    EXPECT_EQ (manager.noteForParameter (kPad1 + 1), -1);
    EXPECT_EQ (manager.noteForParameter (100), 35);
}

TEST_F (MidiLearn, NumbersAndIdsOutOfRangeAreRefused)
{
    // Just below and just above the limits: numbers run from 0 to 127 and ids from 0 to
    // kEngineParameterCount - 1.
    const struct { int number, id; } cases[] = {
        { -1, 39 }, { 128, 39 }, { 200, 39 }, { 7, -1 }, { 7, kEngineParameterCount }, { 7, 100000 },
    };
    for (const auto& c : cases)
    {
        manager.mapController (c.number, c.id);
        manager.mapNote (c.number, c.id);
    }
    // Goes through all 128 numbers, so a refused value that had landed in some other slot would
    // show up.
    for (int n = 0; n < 128; ++n)
    {
        manager.dispatchMappedController (processor, n, 127);
        EXPECT_TRUE (targetsOf (manager, n).empty());
    }
    EXPECT_TRUE (processor.sets.empty());
    EXPECT_EQ (manager.getControllerForParameter (39), -1);
    EXPECT_EQ (manager.getNoteForTarget (kEngineParameterCount), -1);
    EXPECT_EQ (manager.noteForParameter (-5), -1);
}

TEST_F (MidiLearn, AMappedControllerSetsItsParameterToValueOver127)
{
    manager.mapController (7, 39);
    // Divided by 127 and not 128, so that the top value reaches exactly 1; 64 gives about 0.504.
    const struct { int value; float expected; } cases[] = { { 127, 1.0f }, { 0, 0.0f }, { 64, 64.0f / 127.0f } };
    for (const auto& c : cases)
        manager.dispatchMappedController (processor, 7, c.value);
    ASSERT_EQ (processor.sets.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (processor.sets[i].id, 39);
        EXPECT_FLOAT_EQ (processor.sets[i].value, cases[i].expected);
    }
    // How a mapped controller is set: only the sixth flag is false. The processor acts on these
    // flags, so their places matter as much as their values.
    const bool flags[9] = { true, true, true, true, true, false, true, true, true };
    EXPECT_TRUE (std::equal (flags, flags + 9, processor.sets[0].flags));
}

TEST_F (MidiLearn, AMappedNoteReachesItsTargetsAsControllerEventsFromTheMapping)
{
    manager.mapNote (60, kPad1);
    // A note-off goes through the map as well, or a mapped pad would not hear the release. 17 and
    // 9 have to come out as position and piece start.
    manager.dispatchMappedNote (processor, juce::MidiMessage::noteOff (1, 60, uint8_t (0)), 17, 9);
    ASSERT_EQ (processor.events.size(), 1u);
    const auto& e = processor.events[0];
    EXPECT_EQ (e.id, kPad1);
    EXPECT_EQ (e.status, 0x80);
    EXPECT_EQ (e.data1, 60);
    EXPECT_EQ (e.position, 17);
    EXPECT_EQ (e.pieceStart, 9);
    EXPECT_EQ (e.source, 3);
}

TEST_F (MidiLearn, AnArmedControllerLearnPostsOneEventThenMapsAndTellsItsListeners)
{
    manager.addControllerLearnedListener (&heard);
    manager.setControllerLearnTarget (39);
    for (int value : { 10, 20, 30 })
        manager.routeHostController (processor, 7, value, &sink);
    EXPECT_TRUE (processor.sets.empty()); // learning, not playing
    // Three movements give one word, built from the low byte up as 0x53, 24, 0 for a controller
    // and the number 7: 0x07001853.
    ASSERT_EQ (sink.words, (std::vector<uint32_t> { 0x53u | 24u << 8 | 0u << 16 | 7u << 24 }));

    // The second half of learning, done on the message thread: it maps the number to the armed
    // parameter, tells the listeners and ends the learn, so the next movement plays.
    manager.learnController (7);
    EXPECT_EQ (heard.controllers, (std::vector<std::pair<int, int>> { { 39, 7 } }));
    EXPECT_EQ (manager.getControllerForParameter (39), 7);
    manager.routeHostController (processor, 7, 127, &sink);
    ASSERT_EQ (processor.sets.size(), 1u);
    EXPECT_EQ (processor.sets[0].id, 39);

    // Armed again at once: the next learn posts its own event.
    manager.setControllerLearnTarget (40);
    manager.routeHostController (processor, 9, 1, &sink);
    EXPECT_EQ (sink.words.size(), 2u);
}

TEST_F (MidiLearn, ALearnEventIsPostedAgainWhenTheRingWasFullAndNeverWithoutAnEditor)
{
    manager.setNoteLearnTarget (kPad1);
    const auto note = juce::MidiMessage::noteOn (1, 48, uint8_t (90));
    // Without a sink nothing can be posted, and this must not use up the one event; a refused post
    // must not either.
    manager.routeHostNote (processor, note, 0, 0, nullptr);
    sink.full = true;
    manager.routeHostNote (processor, note, 0, 0, &sink);
    sink.full = false;
    manager.routeHostNote (processor, note, 0, 0, &sink);
    manager.routeHostNote (processor, note, 0, 0, &sink);
    // Four notes give one word. The third byte is 1 for a note and the top byte is 48, which makes
    // 0x30011853.
    EXPECT_EQ (sink.words, (std::vector<uint32_t> { 0x53u | 24u << 8 | 1u << 16 | 48u << 24 }));
    // While a learn is armed the note is held back from the processor, even when no event could be
    // posted.
    EXPECT_TRUE (processor.events.empty());
}

TEST_F (MidiLearn, ALearnThatWasClearedOrNeverArmedMapsNothingAndTellsNobody)
{
    manager.addControllerLearnedListener (&heard);
    manager.addNoteLearnedListener (&heard);
    // No note target was armed, so there is nothing to map note 36 to.
    manager.learnNote (36);
    manager.setControllerLearnTarget (39);
    manager.clearControllerLearnTarget();
    manager.learnController (7);
    EXPECT_TRUE (heard.controllers.empty());
    EXPECT_TRUE (heard.notes.empty());
    EXPECT_EQ (manager.getControllerForParameter (39), -1);
    EXPECT_TRUE (targetsOf (manager, 36).empty());

    manager.setNoteLearnTarget (kPad1 + 2);
    manager.learnNote (36);
    EXPECT_EQ (heard.notes, (std::vector<std::pair<int, int>> { { kPad1 + 2, 36 } }));
    // The first learned note disarmed the target, so 37 finds nothing to map and the pad stays on
    // 36.
    manager.learnNote (37); // the learn is over
    EXPECT_EQ (manager.getNoteForTarget (kPad1 + 2), 36);
}

TEST_F (MidiLearn, NoteListenersHearTheirNoteInOrderAndAsOftenAsRegistered)
{
    Heard other;
    manager.addNoteListener (&heard, 60);
    manager.addNoteListener (&other, 60);
    manager.addNoteListener (&heard, 60);
    manager.addNoteListener (&other, 61);
    manager.handleMidiMessage (juce::MidiMessage::noteOn (1, 60, uint8_t (0))); // velocity 0: off
    manager.handleMidiMessage (juce::MidiMessage::noteOn (1, 61, uint8_t (5)));
    // Registered twice for note 60, this listener is told twice; the other registration stands
    // between the two but keeps its own record.
    EXPECT_EQ (heard.received, (std::vector<std::pair<int, bool>> { { 60, false }, { 60, false } }));
    EXPECT_EQ (other.received, (std::vector<std::pair<int, bool>> { { 60, false }, { 61, true } }));

    // One call removes both registrations, as the count staying at 2 shows.
    manager.removeNoteListener (&heard, 60);
    manager.handleMidiMessage (juce::MidiMessage::noteOff (1, 60));
    EXPECT_EQ (heard.received.size(), 2u);
    EXPECT_EQ (other.received.size(), 3u);
}

TEST_F (MidiLearn, SetListenersAreToldOnceAndNotAfterAnotherListenerRemovedThem)
{
    // Removes another listener from inside a notification, so the manager has to look at the set
    // again before each call instead of running through an old copy.
    struct Remover : KorvaneMidiManagerListener
    {
        KorvaneMidiManager* manager = nullptr;
        KorvaneMidiManagerListener* victim = nullptr;
        void midiActivity() override { manager->removeActivityListener (victim); }
    };
    // Told in pointer order: members lie in declaration order.
    struct
    {
        Remover remover;
        Heard victim, other;
    } group;
    // The remover has the lowest address and is told first, so the victim is gone before its turn
    // comes.
    group.remover.manager = &manager;
    group.remover.victim = &group.victim;
    manager.addActivityListener (&group.victim);
    manager.addActivityListener (&group.victim);
    manager.addActivityListener (&group.other);
    manager.addActivityListener (&group.remover);
    manager.notifyMidiActivity();
    EXPECT_EQ (group.victim.activity, 0);
    manager.notifyMidiActivity();
    // Two rounds, two calls: a removal in the middle of a round neither skips nor repeats the
    // listeners after it.
    EXPECT_EQ (group.other.activity, 2);
}

TEST_F (MidiLearn, TheChannelFilterDropsOtherChannelsWithADiagnosticLine)
{
    manager.addPitchWheelListener (&heard);
    manager.addActivityListener (&heard);
    manager.setChannel (10);
    testing::internal::CaptureStdout();
    manager.handleMidiMessage (juce::MidiMessage::pitchWheel (1, 8192));
    // The line gives the chosen channel first, then the message's own.
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "midi channel does not match : 10 1\n");
    EXPECT_TRUE (heard.wheel.empty());
    EXPECT_EQ (heard.activity, 0);

    manager.handleMidiMessage (juce::MidiMessage::pitchWheel (10, 4096));
    manager.setChannel (0);
    manager.handleMidiMessage (juce::MidiMessage::pitchWheel (3, 12288));
    // The wheel's 14-bit value is divided by 16384: 4096 gives 0.25 and 12288 gives 0.75. The
    // second one comes from channel 3 and passes because channel 0 lets all of them through.
    EXPECT_EQ (heard.wheel, (std::vector<float> { 0.25f, 0.75f }));
    // The dropped message did not count as activity either.
    EXPECT_EQ (heard.activity, 2);
    // Channels end at 16; a refused number leaves the setting as it was.
    manager.setChannel (17); // refused
    EXPECT_EQ (manager.getChannel(), 0);
}

/** A manager on a millisecond counter the test moves. */
class ClockedManager : public KorvaneMidiManager
{
public:
    // Kept as a double, because a clock step of 20.83 ms would lose its fraction each time; only
    // the counter that is read out is cut to whole milliseconds.
    double nowMs = 1000.0;

protected:
    uint32_t millisecondCounter() override { return static_cast<uint32_t> (nowMs); }
};

TEST (MidiLearnClock, ClockAt120BpmGivesItsFirstEstimateAtThe96thMessage)
{
    ClockedManager manager;
    for (int i = 1; i <= 96; ++i)
    {
        // MIDI clock sends 24 messages a beat and a beat at 120 BPM lasts 500 ms. The 96 messages
        // therefore cover four beats, or 2000 ms.
        manager.nowMs += 500.0 / 24.0;
        manager.handleMidiMessage (juce::MidiMessage::midiClock());
        if (i < 96)
        {
            ASSERT_EQ (manager.getMidiClockTempo(), 0.0) << "at message " << i;
        }
    }
    // The counter has whole milliseconds, and 1 ms in about 2000 shifts the result by about 0.06
    // BPM, hence the tolerance.
    EXPECT_NEAR (manager.getMidiClockTempo(), 120.0, 0.1);

    ClockedManager filtered;
    // A clock message has no channel and so does not match 10. It is dropped with the others, and
    // 200 of them leave the tempo at 0.
    filtered.setChannel (10);
    testing::internal::CaptureStdout();
    for (int i = 1; i <= 200; ++i)
    {
        filtered.nowMs += 500.0 / 24.0;
        filtered.handleMidiMessage (juce::MidiMessage::midiClock());
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ (filtered.getMidiClockTempo(), 0.0);
}

TEST_F (MidiLearn, MenusTickTheCurrentChoiceAndMapUnmapOrLeaveAlone)
{
    manager.addControllerLearnedListener (&heard);
    manager.mapController (7, 39);
    manager.mapController (8, 39);
    int answer = 0;
    std::vector<int> ticked;
    // Takes the place of the menu on screen: it notes which items are ticked and returns the
    // answer the test has prepared, so no window opens.
    manager.setMenuRunner ([&] (juce::PopupMenu& menu) {
        ticked.clear();
        for (juce::PopupMenu::MenuItemIterator i (menu); i.next();)
            if (i.getItem().isTicked)
                ticked.push_back (i.getItem().itemID);
        return answer;
    });

    manager.showControllerMenu (39, nullptr); // dismissed
    // In the controller menu item 1 is "none" and CC n is item n + 2, as 0 stands for a dismissed
    // menu. CC 8 is mapped too, but the tick goes to the lowest.
    EXPECT_EQ (ticked, std::vector<int> { 9 }); // CC 7
    EXPECT_TRUE (heard.controllers.empty());
    answer = 1; // "none"
    manager.showControllerMenu (39, nullptr);
    EXPECT_EQ (manager.getControllerForParameter (39), -1);
    answer = 22; // CC 20
    manager.showControllerMenu (39, nullptr);
    EXPECT_EQ (manager.getControllerForParameter (39), 20);
    // Choosing "none" is reported as -1, while the dismissed menu told nobody.
    EXPECT_EQ (heard.controllers, (std::vector<std::pair<int, int>> { { 39, -1 }, { 39, 20 } }));

    manager.addNoteLearnedListener (&heard);
    answer = 38; // note 36
    manager.showNoteMenu (kPad1, nullptr);
    EXPECT_EQ (manager.getNoteForTarget (kPad1), 36);
    // A target out of range is ignored although the runner would still answer 38, so only the
    // pad's note is reported below.
    manager.showNoteMenu (-1, nullptr);
    EXPECT_EQ (heard.notes, (std::vector<std::pair<int, int>> { { kPad1, 36 } }));

    // Channel items are shifted by one: channel 10 is item 11.
    answer = 11; // channel 10
    EXPECT_EQ (manager.showChannelMenu (nullptr), 10);
    answer = 0;
    // A dismissed menu returns the channel already set.
    EXPECT_EQ (manager.showChannelMenu (nullptr), 10);
    EXPECT_EQ (ticked, std::vector<int> { 11 });
}

TEST_F (MidiLearn, PostedNotificationsReachTheirListenersOnTheMessageThread)
{
    manager.addControllerLearnedListener (&heard);
    manager.addNoteListener (&heard, 40);
    manager.addPitchWheelListener (&heard);
    // The first number is the kind: 1 is a learned controller with parameter and CC, 4 a note with
    // its on state, 5 a pitch wheel value.
    manager.postNotification (1, 39, 7);
    manager.postNotification (4, 40, 1);
    manager.postNotification (5, 4096, 0);
    manager.postNotification (9, 1, 1); // unknown kind
    // Notifications wait in the message queue, so the loop has to run before the listeners can
    // have heard them.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (heard.controllers, (std::vector<std::pair<int, int>> { { 39, 7 } }));
    EXPECT_EQ (heard.received, (std::vector<std::pair<int, bool>> { { 40, true } }));
    EXPECT_EQ (heard.wheel, std::vector<float> { 0.25f });
}

TEST (MidiMappingTableStress, AReaderNeverSeesACopyWhileItIsWritten)
{
    MidiMappingTable table;
    std::atomic<bool> stop { false };
    std::atomic<int> torn { 0 }, reads { 0 };
    std::thread audio ([&] {
        while (! stop.load())
        {
            // Holds one copy of the table until the end of the scope; the writer must not reuse
            // that copy before then.
            const MidiMappingTable::Read outer (table);
            // The writer fills a copy with a single number, so a slot that differs from the first
            // proves that the copy changed during the read.
            const int first = outer->parameterOfController[0];
            {
                // When this inner read ends, it must not release the copy that the outer one still
                // holds.
                const MidiMappingTable::Read inner (table); // reads nest (a mapped note asks for a pad's note)
                (void) inner->noteLearnTarget;
            }
            // Long enough after the inner read for the writer to come round twice.
            for (int pass = 0; pass < 20; ++pass)
                for (int v : outer->parameterOfController)
                    if (v != first || outer->noteLearnTarget != first)
                        torn.fetch_add (1);
            reads.fetch_add (1);
        }
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (200);
    // Runs for at least 200 ms and until 1000 reads are done, so a slow machine does not pass
    // without having tested anything.
    for (int generation = 0; std::chrono::steady_clock::now() < until || reads.load() < 1000; ++generation)
    {
        // The edit goes into a copy that nobody reads, and readers see it only once it is
        // published.
        auto& copy = table.beginMidiMappingEdit();
        copy.parameterOfController.fill (generation);
        copy.noteLearnTarget = generation;
        table.publishMidiMappingEdit();
    }
    stop.store (true);
    audio.join();
    EXPECT_EQ (torn.load(), 0);
}

TEST (MidiMappingTableStress, TheAudioThreadPlaysTheMapWhileTheMessageThreadEditsIt)
{
    KorvaneMidiManager manager;
    std::atomic<bool> stop { false };
    std::atomic<int> wrong { 0 };
    std::thread audio ([&] {
        FakeProcessor processor;
        // Room is reserved ahead so that recording does not allocate inside the loop, which keeps
        // the reads close together.
        processor.sets.reserve (1 << 16);
        processor.events.reserve (1 << 16);
        const auto note = juce::MidiMessage::noteOn (1, 36, uint8_t (100));
        while (! stop.load())
        {
            processor.sets.clear();
            processor.events.clear();
            // Without a sink, a moment in which the learn is armed plays nothing and posts
            // nothing; both are valid outcomes here.
            manager.routeHostController (processor, 7, 64, nullptr);
            manager.routeHostNote (processor, note, 0, 0, nullptr);
            // The thread may meet the map between two edits, so a missing result is allowed. Only
            // an id the writer does not use counts as wrong.
            for (const auto& s : processor.sets)
                if (s.id != 39)
                    wrong.fetch_add (1);
            for (const auto& e : processor.events)
                if (e.id != kPad1 && e.id != kPad1 + 1)
                    wrong.fetch_add (1);
            const int n = manager.noteForParameter (kPad1);
            // Before the first mapping the pad has no note; after that it moves between 36 and 38.
            if (n != -1 && n != 36 && n != 38)
                wrong.fetch_add (1);
        }
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (300);
    while (std::chrono::steady_clock::now() < until)
    {
        // A round adds, moves and removes entries and arms a learn in between, so that the reader
        // meets the different kinds of edit.
        manager.mapController (7, 39);
        manager.mapNote (36, kPad1);
        manager.mapNote (36, kPad1 + 1);
        manager.mapNote (38, kPad1);
        manager.setControllerLearnTarget (39);
        manager.clearControllerLearnTarget();
        manager.unmapParameter (39);
        manager.unmapNote (kPad1 + 1);
    }
    stop.store (true);
    // The thread is joined before the count is read, so its last pass is included.
    audio.join();
    EXPECT_EQ (wrong.load(), 0);
}

} // namespace
