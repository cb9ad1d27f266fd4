// The processor's undo entry: actions handed over from a loader thread.

#include "data/undo/QMXUndoableAction.h"
#include "plugin/QMXAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
/** Counts its runs and the ones off the message thread. */
struct CountingAction : QMXUndoableAction
{
    // References, not copies: the counts must still be readable after the action itself is
    // deleted.
    std::atomic<int>& runs;
    std::atomic<int>& offMessageThread;
    std::atomic<int>& deleted;

    CountingAction (std::atomic<int>& r, std::atomic<int>& off, std::atomic<int>& d)
        : QMXUndoableAction (nullptr), runs (r), offMessageThread (off), deleted (d) {}
    ~CountingAction() override { ++deleted; }
    void count()
    {
        ++runs;
        // Adds 1 when there is no message manager or when the caller is on another thread, so a
        // total of 0 means each run was on the message thread.
        offMessageThread += juce::MessageManager::existsAndIsCurrentThread() ? 0 : 1;
    }
    bool perform() override { count(); return true; }
    bool undo() override { count(); return true; }
    juce::String getDescription() override { return "Counted"; }
    WhileRecording whileRecording() const noexcept override { return WhileRecording::newTransaction; }
};

TEST (UndoHandOver, ALoaderThreadsActionIsPerformedAndUndoneOnTheMessageThread)
{
    // Declared outside the inner block so they outlive the processor, whose end still raises
    // `deleted`.
    std::atomic<int> runs { 0 }, off { 0 }, deleted { 0 };
    {
        std::unique_ptr<QMXAudioProcessor> processor (createQMXAudioProcessor (true));
        ASSERT_NE (processor, nullptr);
        std::thread loader ([&] { processor->performUndoableAction (new CountingAction (runs, off, deleted)); });
        loader.join();
        // No message loop has run since the loader started, so the action can't have been
        // performed yet.
        EXPECT_FALSE (processor->getUndoManager().canUndo()) << "waits for the message thread";
        // Stops at the first turn that makes undo possible; 100 turns of 10 ms bound the wait to
        // about a second.
        for (int i = 0; i < 100 && ! processor->getUndoManager().canUndo(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        ASSERT_TRUE (processor->getUndoManager().canUndo());
        EXPECT_EQ (processor->getUndoManager().getUndoDescription(), "Counted");
        EXPECT_TRUE (processor->undo());
        EXPECT_TRUE (processor->redo());
        // Perform, undo and redo count one each, as redo performs the action again: 1 + 1 + 1 = 3.
        EXPECT_EQ (runs.load(), 3);
        EXPECT_EQ (off.load(), 0);

        // One still waiting when the processor goes is deleted, never run.
        std::thread late ([&] { processor->performUndoableAction (new CountingAction (runs, off, deleted)); });
        late.join();
    }
    EXPECT_EQ (runs.load(), 3);
    // One action from the undo history and one that was still waiting.
    EXPECT_EQ (deleted.load(), 2);
}
} // namespace
