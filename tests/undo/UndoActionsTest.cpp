// The recording actions, their texts and the undo history.

#include "UndoTestSupport.h"

#include "data/undo/QMXLoadActions.h"
#include "data/undo/QMXUndoHistory.h"
#include "data/undo/QMXUndoableAction.h"
#include "data/undo/UndoImage.h"
#include "support/PatternImage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>

namespace
{
using namespace undo_test;

// The image holds a compressed copy, so the test checks both that the bytes survive the round trip
// and that restore accepts only a target of the size that was taken.
TEST (UndoImage, RestoresExactlyWhatWasTakenAndRefusesAnotherSize)
{
    std::vector<uint8_t> block (100000);
    // The bytes count from 0 to 255 and start over, so the block repeats every 256 bytes and its
    // image has to stay below 10000 bytes.
    std::iota (block.begin(), block.end(), 0);
    UndoImage image;
    ASSERT_TRUE (image.take (block.data(), block.size()));
    EXPECT_LT (image.getSize(), block.size() / 10) << "level 9 on a regular block";

    // The filler differs from nearly the whole pattern, so a restore that skipped part of the
    // block would show in the comparison.
    std::vector<uint8_t> out (block.size(), 0xAA);
    ASSERT_TRUE (image.restore (out.data(), out.size()));
    EXPECT_EQ (out, block);

    // Too small or too large a target: untouched.
    std::vector<uint8_t> shorter (block.size() - 1, 0xAA), longer (block.size() + 1, 0xAA);
    EXPECT_FALSE (image.restore (shorter.data(), shorter.size()));
    EXPECT_FALSE (image.restore (longer.data(), longer.size()));
    EXPECT_EQ (shorter, std::vector<uint8_t> (shorter.size(), 0xAA));
    EXPECT_EQ (longer, std::vector<uint8_t> (longer.size(), 0xAA));

    // An image that took nothing has nothing to give back, so it must refuse even a target of a
    // size that worked before.
    UndoImage empty;
    EXPECT_FALSE (empty.restore (out.data(), out.size()));

    // The two escaped bytes are one accented letter in UTF-8, so a conversion through another
    // encoding would change the text.
    UndoImage text;
    ASSERT_TRUE (text.takeText (juce::String::fromUTF8 ("<old_xml a=\"\xc3\xa9\"/>")));
    EXPECT_EQ (text.restoreText(), juce::String::fromUTF8 ("<old_xml a=\"\xc3\xa9\"/>"));
}

// The members are destroyed in reverse order: the history goes before the manager it refers to,
// and the hub outlives the actions that point to it.
struct History : ::testing::Test
{
    FakeHub hub;
    // The manager may drop old transactions once it holds more than 100 units, but it keeps at
    // least 10 of them.
    juce::UndoManager manager { 100, 10 };
    QMXUndoHistory history { manager };

    void SetUp() override { history.setHub (&hub); }
};

TEST_F (History, HandOverChangesNothingAndKeepsOnlyTheTenMostRecent)
{
    hub.names[7] = "Volume";
    // The action takes the new value before the old one: change i goes from 0.1 * i to 0.1 * (i +
    // 1).
    for (int i = 0; i < 12; ++i)
        history.performUndoableAction (new QMXSimpleAction (7, 0.1f * float (i + 1), 0.1f * float (i), &hub));
    EXPECT_TRUE (hub.setCalls.empty()) << "the change was made before the hand-over";
    EXPECT_TRUE (hub.texts.empty());
    // Twelve changes were handed over and the current transaction holds one, so each hand-over
    // opened a transaction of its own.
    EXPECT_EQ (manager.getNumActionsInCurrentTransaction(), 1);
    EXPECT_EQ (manager.getUndoDescription(), "Volume");

    int undone = 0;
    // The call that finds nothing left returns false and ends the loop, and it is also the one
    // that shows the "Nothing to undo" text checked below.
    while (history.undo())
        ++undone;
    EXPECT_EQ (undone, 10);
    EXPECT_EQ (hub.texts.back().text, "Nothing to undo");
    EXPECT_EQ (hub.texts.back().flags, (std::array<uint8_t, 4> { 1, 0, 0, 0 }));
    // The oldest kept change was the third: it went back to its old value.
    EXPECT_FLOAT_EQ (hub.values[7], 0.2f);

    // Redo starts from the oldest kept change, which goes from 0.2 to 0.3 again.
    ASSERT_TRUE (history.redo());
    EXPECT_FLOAT_EQ (hub.values[7], 0.3f);
}

TEST_F (History, SimpleActionSendsTheOldValueWithCommandBitTwoAndNoGuiMessage)
{
    hub.names[40] = "Pan 2";
    history.performUndoableAction (new QMXSimpleAction (40, 0.8f, 0.25f, &hub));
    ASSERT_TRUE (history.undo());
    // One call in total: the hand-over itself set nothing, so the only entry comes from the undo.
    ASSERT_EQ (hub.setCalls.size(), 1u);
    EXPECT_EQ (hub.setCalls[0], std::make_pair (40, 0.25f));
    // sendToEngine, updateController and flag4 (command bit 2) only.
    EXPECT_EQ (hub.setFlags[0], (1u << 0) | (1u << 2) | (1u << 5));
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (hub.setCalls.back(), std::make_pair (40, 0.8f));
    // The verb and the parameter's name are two lines of one text, and undo and redo send one text
    // each.
    EXPECT_EQ (hub.textList(), juce::StringArray ({ "Undo Change\nPan 2", "Redo Change\nPan 2" }));
    EXPECT_EQ (hub.texts[0].flags, (std::array<uint8_t, 4> { 1, 0, 0, 0 }));
    // The fake hub reports an editor here, so the empty list means that this kind of action posts
    // no track change.
    EXPECT_TRUE (hub.trackChanged.empty());
}

TEST_F (History, MemoryBlockUndoRedoUndoReturnsTheBeforeStateWithFreshAfterImages)
{
    std::vector<uint8_t> live (4096, 1);
    // The constructor images the block, so the action has to be built before the edit. Both block
    // arguments name the same live memory.
    auto* action = new QMXMemoryBlockAction (&hub, live.data(), live.size(), live.data(), live.size(), "Erase ", true);
    std::fill (live.begin(), live.begin() + 100, 2);  // the edit
    // The text set here replaces the one given to the constructor, as the undo and redo texts
    // below show.
    action->setDescription ("Erase Pattern 3");
    history.performUndoableAction (action);
    EXPECT_EQ (live[0], 2) << "the first perform changes nothing";

    ASSERT_TRUE (history.undo());
    EXPECT_EQ (live, std::vector<uint8_t> (4096, 1));
    live[4000] = 3;  // changed while undone: the next undo's after image holds it
    // The undo imaged the block before it restored it, while byte 4000 was still 1. The 3 written
    // afterwards is therefore lost on redo.
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (live[0], 2);
    EXPECT_EQ (live[4000], 1) << "redo brings back the state the undo imaged";
    live[4001] = 4;
    // Byte 4001 holds 4 at this moment. If the undo kept its first after image instead of taking a
    // new one, the last check on that byte would find 1.
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (live, std::vector<uint8_t> (4096, 1));
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (live[0], 2);
    EXPECT_EQ (live[4001], 4) << "the second undo took a fresh after image";

    // Four notices for two undos and two redos: the first perform sends none, because the edit was
    // already made when the action was handed over.
    EXPECT_EQ (hub.patternNotices, (std::vector<std::pair<int, int>> (4, { 16, 39 })));
    EXPECT_EQ (hub.textList()[0], "Undo\nErase Pattern 3");
    EXPECT_EQ (hub.textList()[1], "Redo\nErase Pattern 3");
    EXPECT_EQ (hub.texts[0].flags, (std::array<uint8_t, 4> { 1, 1, 0, 0 }));
    EXPECT_EQ (hub.trackChanged, (std::vector<int> (4, 16)));
}

TEST_F (History, RecordActionRestoresTheWholePatternMemoryAndTellsTheEngine)
{
    QMXProjectPreset project;
    auto& patterns = project.getPatternMemory();
    // This trig exists before the snapshot and is cleared by the pass, so the undo has to bring
    // back something removed as well as take away what was added.
    patterns.setStepTrig (2, 0, 5, 5, 60);
    // The snapshot taken as the pass starts.
    QMXPatternRecallInfoReader snapshot;
    // The snapshot has to be copied before the writes below, since the action restores from it.
    snapshot.copyFrom (patterns);
    const auto before = patternImage (patterns);
    // A pass wrote into the first and the last bank and the song chain's end.
    patterns.setStepTrig (0, 0, 0, 0, 90);
    patterns.setLaneValue (3, 15, 15, 63, 35, 3, 0.5f);
    patterns.setStepTrig (2, 0, 5, 5, 0);
    patterns.setChainEntry (63, 7);

    // With these two values other actions are dropped, as the next test shows, so the check proves
    // that a record action is let through.
    hub.values[QMXUndoHistory::kRecordArmedParameter] = 1.0f;
    hub.values[QMXUndoHistory::kTransportParameter] = 1.0f;
    history.performUndoableAction (new QMXRecordAction (&hub, snapshot, patterns));
    EXPECT_EQ (manager.getUndoDescription(), "Record Session") << "a recording pass is kept while recording";

    ASSERT_TRUE (history.undo());
    EXPECT_TRUE (patternImage (patterns) == before);
    EXPECT_EQ (hub.patternNotices, (std::vector<std::pair<int, int>> { { 16, 39 } }));
}

// Three outcomes are covered: a dropped action, an action that joins the running transaction, and
// normal recording once the transport no longer runs.
TEST_F (History, WhileRecordingAndPlayingOtherActionsAreDroppedUnperformed)
{
    hub.values[QMXUndoHistory::kRecordArmedParameter] = 1.0f;
    hub.values[QMXUndoHistory::kTransportParameter] = 1.0f;
    const juce::TemporaryFile temporary (".wav");
    const auto file = temporary.getFile();
    // The temporary file is only a name until it is written. It has to exist, because a sample
    // action for a missing file acts as an unload.
    ASSERT_TRUE (file.replaceWithText ("x"));
    history.performUndoableAction (new QMXSampleLoadAction (&hub, file, 2, 0, 0, 1));
    history.performUndoableAction (new QMXSimpleAction (7, 1.0f, 0.0f, &hub));
    EXPECT_TRUE (hub.sampleCalls.empty()) << "a dropped sample load is not loaded";
    EXPECT_FALSE (manager.canUndo());

    // A pattern edit joins the running transaction: one undo takes back both.
    struct PatternEdit : QMXUndoableAction
    {
        // The counter belongs to the test and is held by reference, so it can still be read when
        // the manager has deleted the actions.
        int& undone;
        PatternEdit (FakeHub& h, int& u) : QMXUndoableAction (&h), undone (u) {}
        bool perform() override { return true; }
        bool undo() override { ++undone; return true; }
        juce::String getDescription() override { return "Set trig"; }
        // This answer is what keeps the edit from being dropped while the recording values are
        // set.
        WhileRecording whileRecording() const noexcept override { return WhileRecording::joinTransaction; }
    };
    int undone = 0;
    history.performUndoableAction (new PatternEdit (hub, undone));
    history.performUndoableAction (new PatternEdit (hub, undone));
    // Both edits sit in one transaction, so the single undo below calls undo() twice and leaves
    // nothing to undo.
    EXPECT_EQ (manager.getNumActionsInCurrentTransaction(), 2);
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (undone, 2);
    EXPECT_FALSE (manager.canUndo());

    hub.values[QMXUndoHistory::kTransportParameter] = 2.0f;  // paused: recorded again
    history.performUndoableAction (new QMXSampleLoadAction (&hub, file, 2, 0, 0, 1));
    // Handing over a sample action performs the load at once, unlike a parameter change, which was
    // made beforehand.
    EXPECT_EQ (hub.sampleCalls.size(), 1u);
    EXPECT_TRUE (manager.canUndo());
}

TEST_F (History, HandOverFromALoaderThreadRunsOnTheMessageThreadInOrder)
{
    const juce::TemporaryFile temporary (".wav");
    const auto file = temporary.getFile();
    ASSERT_TRUE (file.replaceWithText ("x"));
    // Built here, handed over from the loader.
    auto* firstAction = new QMXSampleLoadAction (&hub, file, 1, 0, 0, 1);
    auto* secondAction = new QMXSampleLoadAction (&hub, file, 2, 0, 0, 1);
    // Written by the loader thread and read by the test thread, hence atomic.
    std::atomic<bool> handedOver { false };
    std::thread loader ([&]
    {
        history.performUndoableAction (firstAction);
        history.performUndoableAction (secondAction);
        handedOver = true;
    });
    // The loop has to run here, because the actions are performed on this thread. The list of
    // calls is looked at only after both hand-overs have returned.
    const bool performed = pumpUntil ([&] { return handedOver.load() && hub.sampleCalls.size() == 2; });
    // The join comes before the assertion: a failed ASSERT leaves the test, and destroying a
    // thread that is still joinable ends the whole program.
    loader.join();
    ASSERT_TRUE (performed);
    EXPECT_EQ (hub.sampleCalls[0].track, 1);
    EXPECT_EQ (hub.sampleCalls[1].track, 2);
    ASSERT_TRUE (history.undo());
    // The fake hub counts its noted calls that arrive on another thread, so zero covers the
    // hand-over from the loader too.
    EXPECT_EQ (hub.offMessageThread, 0) << "every perform, undo and notice on the message thread";
}

TEST_F (History, UndoAndRedoWaitWhileALoadRuns)
{
    hub.makeWorkingCopy();
    hub.parameterBlock[3] = 0.5f;
    // The action is handed over before the load, so it images the value 0.5.
    history.performUndoableAction (new QMXLoadKitAction (&hub));
    hub.parameterBlock[3] = 0.9f;  // the load

    hub.busy = true;
    EXPECT_FALSE (history.undo());
    EXPECT_FLOAT_EQ (hub.parameterBlock[3], 0.9f) << "refused before anything is restored";
    EXPECT_EQ (hub.kitReloads, 0);
    EXPECT_EQ (hub.texts.back().text, "Busy loading");

    hub.busy = false;
    // The refused undo did not use up the action: the same one can be undone as soon as the hub is
    // free.
    ASSERT_TRUE (history.undo());
    EXPECT_FLOAT_EQ (hub.parameterBlock[3], 0.5f);
    EXPECT_EQ (hub.kitReloads, 1) << "the restored kit reached the engine";
    hub.busy = true;
    // Redo obeys the same rule, so the block keeps the value that the undo restored.
    EXPECT_FALSE (history.redo());
    EXPECT_FLOAT_EQ (hub.parameterBlock[3], 0.5f);
}

// The display texts of each kind of action.
struct TextCase
{
    // Printed when a check fails, to tell which case it was.
    const char* what;
    // Makes a new action for the hub of its case; the history takes it over.
    std::function<QMXUndoableAction* (FakeHub&)> make;
    // True looks at the text of an undo, false at the text shown by the first perform.
    bool undoFirst;
    juce::String expected;
};

TEST (UndoTexts, EachActionShowsItsVerbAndDescription)
{
    // Static, so the lambdas below can use it without a capture.
    static std::vector<uint8_t> block (64);
    const juce::TemporaryFile temporary (".wav");
    const auto file = temporary.getFile();
    ASSERT_TRUE (file.replaceWithText ("x"));
    // For the two length cases the verb line takes 12 bytes with its line break, so names of 104
    // and 105 letters give 116 and 117 bytes.
    const std::vector<TextCase> cases {
        { "simple", [] (FakeHub& h) { h.names[9] = "Cutoff 1"; return new QMXSimpleAction (9, 1, 0, &h); }, true,
          "Undo Change\nCutoff 1" },
        { "unnamed parameter", [] (FakeHub& h) { return new QMXSimpleAction (2407, 1, 0, &h); }, true,
          "Undo Change\n" },
        { "memory block", [] (FakeHub& h)
          { return new QMXMemoryBlockAction (&h, block.data(), 64, block.data(), 64, "Copy Bank 2", false); },
          true, "Undo\nCopy Bank 2" },
        { "kit", [] (FakeHub& h) { return new QMXLoadKitAction (&h); }, true, "Undo \nLoad Kit" },
        { "instrument", [] (FakeHub& h) { return new QMXLoadInstrumentAction (&h, 4); }, true,
          "Undo \nLoad Instrument" },
        { "sample, first perform", [file] (FakeHub& h) { return new QMXSampleLoadAction (&h, file, 0, 0, 0, 0); },
          false, "Redo Load sample" },
        { "sample, missing file", [file] (FakeHub& h)
          { return new QMXSampleLoadAction (&h, file.getSiblingFile ("none.wav"), 0, 0, 0, 0); },
          false, "Redo Unload sample" },
        // 116 bytes fit the controller command; 117 round up to 120 and do not.
        { "116 bytes", [] (FakeHub& h) { h.names[9] = juce::String::repeatedString ("a", 104); return new QMXSimpleAction (9, 1, 0, &h); },
          true, "Undo Change\n" + juce::String::repeatedString ("a", 104) },
        { "117 bytes", [] (FakeHub& h) { h.names[9] = juce::String::repeatedString ("a", 105); return new QMXSimpleAction (9, 1, 0, &h); },
          true, {} },
    };
    // A fresh hub, manager and history for each case, so the last text can only come from that
    // case.
    for (const auto& c : cases)
    {
        FakeHub hub;
        juce::UndoManager manager { 100, 10 };
        QMXUndoHistory history { manager };
        history.setHub (&hub);
        history.performUndoableAction (c.make (hub));
        if (c.undoFirst)
            history.undo();
        // A text that was not sent reads as empty, which is what the case that is too long
        // expects.
        const juce::String shown = hub.texts.empty() ? juce::String() : hub.texts.back().text;
        EXPECT_EQ (shown, c.expected) << c.what;
        // After an undo the action waits on the redo side, otherwise on the undo side, so either
        // one proves that it was kept.
        EXPECT_TRUE (manager.canUndo() || manager.canRedo()) << c.what << ": kept whatever its text";
    }
}

TEST (UndoTexts, WithoutAnEditorTheTextStillReachesTheController)
{
    FakeHub hub;
    hub.editor = false;
    std::vector<uint8_t> block (64);
    // The action lives on the stack and is undone directly, without a history or a manager.
    QMXMemoryBlockAction action (&hub, block.data(), 64, block.data(), 64, "Erase Pad 1", false);
    action.undo();
    EXPECT_EQ (hub.textList(), juce::StringArray ({ "Undo\nErase Pad 1" }));
    EXPECT_TRUE (hub.trackChanged.empty());

    // No hub at all: nothing shown, the block still restored.
    block[0] = 9;
    QMXMemoryBlockAction alone (nullptr, block.data(), 64, block.data(), 64, "Erase", true);
    // The constructor has already imaged the 9, so this stands for the edit that the undo takes
    // back.
    block[0] = 1;
    alone.undo();
    EXPECT_EQ (block[0], 9);
}

} // namespace
