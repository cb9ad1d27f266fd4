// The kernel event dispatcher: its thread, the handler on the message
// thread, undo and redo, and the events it hands on to the processor's
// gestures, the views, the hub and the sequencer's actions.

#include "DispatcherTestSupport.h"

#include "undo/UndoTestSupport.h"

#include "engine/bridge/SequencerEventActions.h"
#include "engine/kernel/KernelMessenger.h"

#include <cstring>
#include <thread>

namespace
{
using namespace dispatcher_test;

using Dispatcher = DispatcherRig;

/** The processor's undo history over a hub that records the texts. */
struct UndoRig
{
    undo_test::FakeHub undoHub;
    juce::UndoManager manager { 100, 10 };
    QMXUndoHistory history { manager };

    explicit UndoRig (FakeProcessor& processor)
    {
        history.setHub (&undoHub);
        processor.history = &history;
    }
};

// The polling thread is the consumer of both event rings; a burst posted by
// the audio thread reaches the handler whole and in ring order.
TEST_F (Dispatcher, BurstOfAHundredEventsArrivesInOrder)
{
    dispatcher->setEditor (&views);
    std::thread audio ([this] {
        for (uint32_t i = 0; i < 100; ++i)
        {
            uint32_t levels[kMeterEventWords] {};
            levels[0] = i;
            levels[10] = 1000 + i;
            ASSERT_TRUE (postKernelEvent (proxy, makeMeterEvent (levels)));
        }
    });
    audio.join();
    settle();

    ASSERT_EQ (views.events.size(), 100u);
    for (int32_t i = 0; i < 100; ++i)
    {
        const auto& words = views.events[static_cast<size_t> (i)];
        EXPECT_EQ (views.codes[static_cast<size_t> (i)], KernelEventCode::meter);
        ASSERT_EQ (words.size(), 12u) << "event word and 11 meter words";
        EXPECT_EQ (words[1], i);
        EXPECT_EQ (words[11], 1000 + i);
    }
    EXPECT_EQ (dispatcher->getPostedCount(), 0);
}

// Stopping signals the thread and waits until it has gone; afterwards the
// rings are left alone. Without a ring there is no thread at all.
TEST_F (Dispatcher, StopsItsThreadByWaitingAndWithoutRingHasNone)
{
    EXPECT_TRUE (dispatcher->isPolling());
    dispatcher->stopPolling();
    EXPECT_FALSE (dispatcher->isPolling());

    ASSERT_TRUE (postKernelEvent (proxy, makeSaveProjectEvent()));
    pumpFor (60);
    EXPECT_EQ (hub.saves, 0);
    CommandMessage left;
    EXPECT_TRUE (proxy.popEvent (left)) << "the event stays in the ring";

    QMXKernelEventDispatcher none (nullptr, nullptr, &hub, &processor);
    EXPECT_FALSE (none.isPolling());
}

// While a pause is held the holder is the rings' only reader; the thread
// takes up what is left once it ends.
TEST_F (Dispatcher, PausedDispatcherLeavesTheRingsToTheHolder)
{
    {
        QMXKernelEventDispatcher::ScopedPause pause (*dispatcher);
        ASSERT_TRUE (postKernelEvent (proxy, makeTracksLoadedEvent (0x0001)));
        ASSERT_TRUE (postKernelEvent (proxy, makeTracksLoadedEvent (0x0002)));
        pumpFor (60);
        CommandMessage first;
        ASSERT_TRUE (proxy.popEvent (first));
        EXPECT_EQ (first.words[1], makeTracksLoadedEvent (0x0001).word);
    }
    settle();
    EXPECT_EQ (hub.released, std::vector<int> ({ 0x0002 }));
}

// Parameter values: bit 0 reaches the hub's listeners while an editor is
// open, and without one only for the four ids the hub follows; bit 1 tells
// the host, for host parameters only.
TEST_F (Dispatcher, ParameterValueEventsReachListenersAndHostByTheirBits)
{
    struct Case
    {
        int id;
        bool gui, host, editor;
        bool listened;
        bool hostTold;
    };
    const Case cases[] = {
        { 2538, true, false, false, true, false },
        { 3212, true, false, false, true, false },
        { 3213, true, false, false, true, false },
        { 3223, true, false, false, true, false },
        { 100, true, false, false, false, false },
        { 100, true, false, true, true, false },
        { 100, false, false, true, false, false },
        { 766, false, true, false, false, true },
        { 767, true, true, true, true, false },
        { 5000, true, true, true, false, false },   // no such parameter
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        hub.listened.clear();
        processor.calls.clear();
        dispatcher->setEditor (c.editor ? &views : nullptr);
        post (makeParameterValueEvent (c.id, 0.75f, c.gui, c.host));
        EXPECT_EQ (hub.listened.size(), c.listened ? 1u : 0u);
        if (c.listened)
        {
            EXPECT_EQ (hub.listened[0], std::make_pair (c.id, 0.75f));
        }
        EXPECT_EQ (processor.calls.size(), c.hostTold ? 1u : 0u);
    }
}

// With no editor open the views get nothing (a meter, say), while the
// selected drum's value still reaches the hub.
TEST_F (Dispatcher, WithoutEditorMeterIsDroppedButSelectedDrumArrives)
{
    dispatcher->setEditor (&views);
    uint32_t levels[kMeterEventWords] {};
    post (makeMeterEvent (levels));
    ASSERT_EQ (views.codes.size(), 1u);

    dispatcher->setEditor (nullptr);
    post (makeMeterEvent (levels));
    post (makeParameterValueEvent (2538, 3.0f / 15.0f, true, false));
    post (makeMidiDisplayEvent (0x90, 60, 100));
    post (makeMidiLearnEvent (false, 7));
    EXPECT_EQ (views.codes.size(), 1u);
    EXPECT_TRUE (views.midi.empty());
    EXPECT_TRUE (views.learned.empty());
    EXPECT_EQ (hub.listened, (std::vector<std::pair<int, float>> { { 2538, 3.0f / 15.0f } }));
}

// Undo and redo from the controller: 1 undoes, 0 and 2 redo; with nothing
// to do the controller shows so.
TEST_F (Dispatcher, UndoRedoEventUndoesOnOneAndRedoesOtherwise)
{
    UndoRig undo (processor);
    auto& undoHub = undo.undoHub;

    post (makeUndoRedoEvent (1));
    post (makeUndoRedoEvent (0));
    post (makeUndoRedoEvent (2));
    EXPECT_EQ (processor.undos, 1);
    EXPECT_EQ (processor.redos, 2);
    ASSERT_EQ (undoHub.texts.size(), 3u);
    EXPECT_EQ (undoHub.texts[0].text, "Nothing to undo");
    EXPECT_EQ (undoHub.texts[1].text, "Nothing to redo");
}

// The changed and settled events go to the processor's gestures as they
// came; the engine's 20-byte change event (word 0 = 20, word 5 = 0 even in
// a reused record) carries no host gesture; ids outside the parameter
// space are not handed on.
TEST_F (Dispatcher, ChangedAndSettledEventsReachTheProcessorWithTheirGestureWord)
{
    struct Box : KernelMessenger
    {
        CommandMessage record;
        uint32_t* allocOutgoingMessage (size_t) override
        {
            std::fill (std::begin (record.words), std::end (record.words), 0x12345678u);
            return record.words;
        }
        void flushOutgoingMessages() override {}
    } box;
    ASSERT_TRUE (writeKernelEvent (box, makeParameterStillMovingEvent (40, 0.7f)));
    EXPECT_EQ (box.record.words[0], 20u);
    EXPECT_EQ (box.record.words[1], 0x2253u);
    EXPECT_EQ (box.record.words[2], 40u);
    for (int w = 5; w < kCommandMessageWords; ++w)
        EXPECT_EQ (box.record.words[w], 0u) << w;

    ASSERT_TRUE (writeKernelEvent (box, makeParameterChangedEvent (40, 0.2f, 0.3f, true)));
    EXPECT_EQ (box.record.words[0], 24u);
    EXPECT_EQ (box.record.words[5], 1u);
    ASSERT_TRUE (proxy.postMessage (box.record));
    ASSERT_TRUE (writeKernelEvent (box, makeParameterStillMovingEvent (40, 0.7f)));
    ASSERT_TRUE (proxy.postMessage (box.record));
    post (makeParameterSettledEvent (40, 0.7f));
    for (int id : { -1, 3267, 40000 })
    {
        post (makeParameterChangedEvent (id, 0.1f, 0.2f, true));
        post (makeParameterSettledEvent (id, 0.2f));
    }
    EXPECT_EQ (processor.calls, (std::vector<std::string> { "changed 40 0.2 0.3 host", "changed 40 0.7 0 -",
                                                            "settled 40 0.7" }));
}

// Sub-coded events reach the views only with an editor, whole; MIDI learn
// goes to the learn feedback by its byte 2; the track masks and the save go
// to the hub.
TEST_F (Dispatcher, ViewsHubAndLearnFeedbackGetTheirEvents)
{
    dispatcher->setEditor (&views);
    post (makePatternSelectEvent (5, 2));
    post (makeClockBeatEvent());
    post (makeMidiDisplayEvent (0x91, 61, 99));
    post (makeMidiLearnEvent (false, 74));
    post (makeMidiLearnEvent (true, 62));
    KernelEvent stray = makeMidiLearnEvent (false, 1);
    stray.word = (stray.word & 0xFF00FFFFu) | 2u << 16;
    post (stray);
    post (makeTracksLoadedEvent (0x00F0));
    post (makeTracksReadyEvent (0xFFFF & 0x7FFF));
    post (makeSaveProjectEvent());
    // The engine's cancel of a kit push and its request for the whole kit.
    for (const int code : { KernelEventCode::cancelKitPush, KernelEventCode::applyKit })
    {
        KernelEvent e;
        e.word = makeCommandWord (static_cast<uint32_t> (KernelEventType::subCoded), static_cast<uint32_t> (code), 0, 0);
        post (e);
    }
    post (makeControllerFeedbackEvent ("Pattern A01", 11));

    ASSERT_EQ (views.codes, std::vector<int> ({ KernelEventCode::patternSelect, KernelEventCode::clockBeat,
                                                KernelEventCode::saveProject, KernelEventCode::cancelKitPush,
                                                KernelEventCode::applyKit, KernelEventCode::controllerFeedback }));
    EXPECT_EQ (static_cast<uint32_t> (views.events[0][0]), 0x02050B53u);
    char text[12] {};
    std::memcpy (text, &views.events[5][1], 11);
    EXPECT_STREQ (text, "Pattern A01");
    EXPECT_EQ (views.midi, std::vector<std::vector<int>> ({ { 0x91, 61, 99 } }));
    EXPECT_EQ (views.learned, (std::vector<std::pair<bool, int>> { { false, 74 }, { true, 62 } }));
    EXPECT_EQ (hub.released, std::vector<int> ({ 0x00F0 }));
    EXPECT_EQ (hub.allReleased, std::vector<int> ({ 0x7FFF }));
    EXPECT_EQ (hub.saves, 1);
    EXPECT_EQ (hub.cancels, 1);
    EXPECT_EQ (hub.kitApplies, 1);
}

// The sequencer's events reach its actions with their payloads as written;
// a pattern or song image cut short is not acted on, and without actions
// the events are dropped.
TEST_F (Dispatcher, SequencerEventsReachTheActionsWithTheirPayloads)
{
    uint8_t pattern[kPatternActionImageBytes];
    uint8_t song[kSongActionImageBytes];
    for (int i = 0; i < kPatternActionImageBytes; ++i)
        pattern[i] = static_cast<uint8_t> (200 - i);
    for (int i = 0; i < kSongActionImageBytes; ++i)
        song[i] = static_cast<uint8_t> (i + 1);
    const int32_t pairs[8] = { 3, 1, 3, 2, 0, 0, 0, 0 };

    post (makePatternActionEvent (pattern));
    post (makeEraseEvent (EraseTarget::pad, 3));
    post (makeCopyEvent (pairs));
    post (makeRecordSessionEvent());
    post (makeSongActionEvent (song));

    ASSERT_EQ (actions.patternImages.size(), 1u);
    EXPECT_EQ (actions.patternImages[0], std::vector<uint8_t> (pattern, pattern + kPatternActionImageBytes));
    EXPECT_EQ (actions.erased, (std::vector<std::pair<int32_t, int32_t>> { { 1, 3 } }));
    EXPECT_EQ (actions.copied, std::vector<std::vector<int32_t>> ({ { 3, 1, 3, 2, 0, 0, 0, 0 } }));
    EXPECT_EQ (actions.recordSessions, 1);
    ASSERT_EQ (actions.songImages.size(), 1u);
    EXPECT_EQ (actions.songImages[0], std::vector<uint8_t> (song, song + kSongActionImageBytes));

    KernelEvent shortImage = makePatternActionEvent (pattern);
    shortImage.payloadWords = 10;
    post (shortImage);
    EXPECT_EQ (actions.patternImages.size(), 1u);

    dispatcher->setActions (nullptr);
    post (makeEraseEvent (EraseTarget::bank, 1));
    EXPECT_EQ (actions.erased.size(), 1u);
}

} // namespace

// The sequencer actions' notices: lane changes always reach the hub; shown
// values and the song only while an editor is open; a track parameter
// decodes through the processor's rule.
TEST_F (Dispatcher, SequencerNoticesReachTheHubAndTheOpenEditorsSide)
{
    SequencerEventActions sequencer ({}, nullptr, &hub, *dispatcher, nullptr, nullptr, [] (int id, int& track, int& lane) {
        if (id != 700)
            return false;
        track = 3;
        lane = 27;
        return true;
    });
    sequencer.laneChanged (3, 27);
    sequencer.showParameter (2556, 0.5f);
    sequencer.songChanged();
    EXPECT_EQ (hub.patternChanges, (std::vector<std::pair<int, int>> { { 3, 27 } }));
    EXPECT_TRUE (hub.listened.empty());
    EXPECT_EQ (hub.songChanges, 0);

    dispatcher->setEditor (&views);
    sequencer.showParameter (2556, 0.5f);
    sequencer.songChanged();
    EXPECT_EQ (hub.listened, (std::vector<std::pair<int, float>> { { 2556, 0.5f } }));
    EXPECT_EQ (hub.songChanges, 1);

    int track = -1, lane = -1;
    EXPECT_TRUE (sequencer.decodeTrackParameter (700, track, lane));
    EXPECT_EQ (std::make_pair (track, lane), std::make_pair (3, 27));
    EXPECT_FALSE (sequencer.decodeTrackParameter (701, track, lane));
}
