// The sequencer's undo actions behind the processor's kernel event
// dispatcher: the controller's erase and copy events become steps of the
// processor's undo history over the working copy.

#include "plugin/QMXAudioProcessor.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "engine/bridge/KernelEvents.h"
#include "engine/bridge/QMXKernelEventDispatcher.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <memory>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
class DispatchedActions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.reset (createQMXAudioProcessor (true));
        ASSERT_NE (processor, nullptr);
        ASSERT_NE (processor->getEventDispatcher(), nullptr);
        ASSERT_NE (processor->projectData(), nullptr);
    }

    void deliver (const KernelEvent& event)
    {
        CommandMessage record {};
        fillOutgoingRecord (record.words, event);
        processor->getEventDispatcher()->handleEvent (KWKernelMessage (record));
    }

    TempSettings temp;
    std::unique_ptr<QMXAudioProcessor> processor;
};
} // namespace

// Erase (1, 3) clears pad 4 of the current pattern as "Erase Pad 4", and
// undo puts it back; an erase of an unknown kind records nothing.
TEST_F (DispatchedActions, EraseEventErasesThePadAndUndoRestoresIt)
{
    auto& memory = *processor->projectData();
    memory.setStepTrig (0, 0, 0, 3, 100);
    ASSERT_NE (memory.getStepTrig (0, 0, 0, 3), 0);

    deliver (makeEraseEvent (static_cast<EraseTarget> (9), 0));
    EXPECT_FALSE (processor->getUndoManager().canUndo());

    deliver (makeEraseEvent (EraseTarget::pad, 3));
    EXPECT_EQ (memory.getStepTrig (0, 0, 0, 3), 0);
    EXPECT_EQ (processor->getUndoManager().getUndoDescription(), "Erase Pad 4");
    ASSERT_TRUE (processor->undo());
    EXPECT_NE (memory.getStepTrig (0, 0, 0, 3), 0);
}

// The copy event's four selections name the copy; a selection that names
// no copy still records "Copy ".
TEST_F (DispatchedActions, CopyEventsRecordTheirCopy)
{
    struct Case
    {
        int32_t pairs[8];
        const char* description;
    };
    const Case cases[] = {
        { { kCopyPairBank, 1, kCopyPairBank, 2, 0, 0, 0, 0 }, "Copy Bank B to C" },
        { { kCopyPairPattern, 5, kCopyPairBank, 1, 1, 0, 0, 0 }, "Copy " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        deliver (makeCopyEvent (c.pairs));
        EXPECT_EQ (processor->getUndoManager().getUndoDescription(), c.description);
    }
}
