/*
 * Checks how MIDI file and slice messages travel from a host object to the GUI's message
 * listeners. A recording listener is registered under the watched ids, work is started through the
 * host or a step grid, and the message loop is flushed before the records are compared. One test
 * expects three messages in posting order, the other expects none from a grid built with null
 * pointers.
 */
#include "gui/toolkit/KWGuiMidiFileHost.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "gui/sequencer/QMXSequencerStepsComponent.h"
#include "gui/toolkit/KWGuiListeners.h"
#include "gui/toolkit/KWGuiMessage.h"
#include "library/QMXMidiFileHandler.h"

#include "gui/support/DroppedFiles.h"
#include "gui/support/MessageLoop.h"
#include "gui/support/TestGuiEditor.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
struct Received : KWGuiMessageListener
{
    void handleGuiMessage (int id, KWGuiMessage* message) override
    {
        // Copied out during the call, so the checks made after the flush don't depend on the
        // message still existing.
        std::vector<int> ints (message->mInts, message->mInts + message->mNumInts);
        juce::StringArray files;
        // The cast gives null for a message of another type, which leaves the list empty.
        if (auto* withFiles = dynamic_cast<KWGuiMessageWithMultipleFilename*> (message))
            files = withFiles->mFilenames;
        messages.push_back ({ id, ints, files });
    }
    struct Message
    {
        int id;
        std::vector<int> ints;
        juce::StringArray files;
    };
    std::vector<Message> messages;
};
} // namespace

TEST (MidiFileHost, TheHandlersMessagesArePostedToTheViewsAndTheSliceListCarriesItsFiles)
{
    test_support::TestGuiEditor gui;
    Received received;
    for (int id : { 0, 18, 26 })
        gui.addGuiMessageListener (id, &received);

    KWGuiMidiFileHost host (gui);
    QMXPatternRecallInfoReader memory;
    // The failed import still posts two messages, id 18 with -1, 0, 0, 0 and then id 0 with 16.
    // The temporary handler is gone before they are delivered.
    EXPECT_FALSE (QMXMidiFileHandler (&host, &memory).importMidiFile ("/nonexistent/file.mid"));
    // The empty name must keep its place in the list that arrives.
    host.postSliceFiles ({ "/a/Loop_Slice_0.wav", "" });
    EXPECT_TRUE (received.messages.empty()) << "posted, not delivered at once";

    ASSERT_TRUE (test_support::flushMessageLoop());
    // Fatal on a mismatch, because the lines below index three entries.
    ASSERT_EQ (received.messages.size(), 3u);
    EXPECT_EQ (received.messages[0].id, 18);
    EXPECT_EQ (received.messages[0].ints, (std::vector<int> { -1, 0, 0, 0 }));
    EXPECT_EQ (received.messages[1].id, 0);
    EXPECT_EQ (received.messages[1].ints, std::vector<int> { 16 });
    EXPECT_EQ (received.messages[2].id, 26);
    EXPECT_TRUE (received.messages[2].ints.empty());
    EXPECT_EQ (received.messages[2].files, juce::StringArray ({ "/a/Loop_Slice_0.wav", "" }));
    for (int id : { 0, 18, 26 })
        gui.removeGuiMessageListener (id, &received);
}

// A view over a GUI interface without the project services (built alone)
// has no MIDI file jobs: a dropped file imports nothing and posts nothing.
TEST (MidiFileHost, WithoutTheServicesAFileDroppedOnTheStepGridImportsNothing)
{
    test_support::TestGuiEditor gui;
    Received received;
    for (int id : { 0, 18, 24, 26 })
        gui.addGuiMessageListener (id, &received);
    // This only picks an unused path, so the folder still has to be created.
    const auto folder = juce::File::createTempFile ("drops");
    ASSERT_TRUE (folder.createDirectory());
    const auto mid = test_support::writeOneNoteMidiFile (folder, "beat.mid");
    ASSERT_TRUE (mid.existsAsFile());
    const auto rex = folder.getChildFile ("loop.rx2");
    ASSERT_TRUE (rex.replaceWithText ("not a loop"));

    QMXPatternRecallInfoReader memory;
    {
        QMXTrackStepComp grid (&gui, 0, nullptr, nullptr, &memory);
        for (const auto& file : { mid, rex })
            grid.filesDropped ({ file.getFullPathName() }, 10, 10);
        // Flushed while the grid is alive; without this, a posted message would still be waiting
        // and the empty check would prove nothing.
        ASSERT_TRUE (test_support::flushMessageLoop());
    }
    EXPECT_TRUE (received.messages.empty());
    for (int id : { 0, 18, 24, 26 })
        gui.removeGuiMessageListener (id, &received);
    folder.deleteRecursively();
}
