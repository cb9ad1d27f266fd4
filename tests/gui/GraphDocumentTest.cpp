// The graph editor's document over a real processor: nodes with their
// places and change messages, the live view of a track program's
// connections as the hub edits them, and the document's file operations.

#include "gui/panels/GraphDocumentFile.h"

#include "data/preset/KorvanePreset.h"
#include "vocabulary/Connection.h"

#include "gui/support/GraphRig.h"
#include "support/CapturedLog.h"
#include "support/SmallFileLimit.h"

#include <cerrno>
#include <cstring>

using namespace graph_test;

namespace
{
// Test owner for the document's load and save. Each call records its file before returning
// `answer`, so a call answered with a failure is logged too and a test can count what reached the
// owner.
struct OwnerLog : PresetGraphOwner
{
    std::vector<juce::File> loaded, saved;
    juce::Result answer = juce::Result::ok();
    juce::Result loadGraphPreset (const juce::File& f) override
    {
        loaded.push_back (f);
        return answer;
    }
    juce::Result saveGraphPreset (const juce::File& f) override
    {
        saved.push_back (f);
        return answer;
    }
};

class GraphDocument : public GraphRig
{
protected:
    /** Change messages heard from the document while `edit` runs. */
    template <typename Edit>
    int changesDuring (Edit&& edit)
    {
        // The counter lives on the stack, so it has to be taken off the document before returning.
        // The flush comes before that removal because a change message may still be waiting in the
        // message loop; removing first would lose it and count too low.
        ChangeCounter counter;
        graph->addChangeListener (&counter);
        edit();
        EXPECT_TRUE (test_support::flushMessageLoop());
        graph->removeChangeListener (&counter);
        return counter.heard;
    }

    /** A project file as the canvas saves one: the current project's header and the working copy. */
    juce::File writeGraphFile (const juce::String& name)
    {
        auto* project = processor->getCurrentProject();
        // The processor must hold a current project, as the next line dereferences it. gtest's
        // fatal ASSERT macros need a function returning void, so this helper can only use EXPECT.
        EXPECT_NE (project, nullptr);
        // Saving through a copy keeps the test file's name off the processor's own project.
        KorvanePreset copy (*project);
        const auto file = temp.root().getChildFile (name);
        EXPECT_TRUE (copy.setFileAndSave (chunkManager, file).wasOk());
        return file;
    }
};
} // namespace

TEST_F (GraphDocument, EachNodeAddAndRemovalAndClearAnnouncesOneChange)
{
    EXPECT_EQ (changesDuring ([&] { graph->addNode (ModuleDescription::forSlot (kOscillator1), 0.2, 0.3); }), 1);
    EXPECT_EQ (changesDuring ([&] { graph->addNode (ModuleDescription::forSlot (kFilter1), 0.4, 0.5); }), 1);
    ASSERT_EQ (graph->getNumNodes(), 2);
    // Indexes follow the order of adding from 0, so the filter, added second, is node 1. Index 2
    // equals the count and is the first one outside; it and -1 give null.
    EXPECT_EQ (graph->getNode (1), graph->getNodeForId (kFilter1));
    EXPECT_EQ (graph->getNode (1)->description.name, "Filter 1");
    EXPECT_EQ (graph->getNode (2), nullptr);
    EXPECT_EQ (graph->getNode (-1), nullptr);
    EXPECT_EQ (graph->getNodeForId (kLfo1), nullptr);

    // A removal of a slot without node closes its windows all the same and announces nothing.
    EXPECT_EQ (changesDuring ([&] { graph->removeNode (kLfo1); }), 0);
    EXPECT_EQ (windows.closedForSlot, std::vector<int> ({ kLfo1 }));
    EXPECT_EQ (graph->getNumNodes(), 2);

    EXPECT_EQ (changesDuring ([&] { graph->removeNode (kOscillator1); }), 1);
    // The log of closed slots is not reset between steps, so it still starts with the LFO from the
    // removal that found no node.
    EXPECT_EQ (windows.closedForSlot, std::vector<int> ({ kLfo1, kOscillator1 }));
    EXPECT_EQ (graph->getNodeForId (kOscillator1), nullptr);
    EXPECT_EQ (graph->getNumNodes(), 1);

    EXPECT_EQ (changesDuring ([&] { graph->clear(); }), 1);
    EXPECT_EQ (graph->getNumNodes(), 0);
    // These totals cover the whole test: a count of 1 shows that `clear` closes the windows
    // through the close-all calls and that the two single removals before it did not.
    EXPECT_EQ (windows.closedAllModules, 1);
    EXPECT_EQ (windows.closedAllConnections, 1);
}

TEST_F (GraphDocument, TheNewestNodeOfASlotAnswersAndARemovalTakesThemAll)
{
    graph->addNode (ModuleDescription::forSlot (kOscillator1), 0.1, 0.1);
    // A second node for a slot already in use is accepted, not refused or merged; from here the
    // lookup by slot has two candidates and must pick the later one.
    const auto newer = graph->addNode (ModuleDescription::forSlot (kOscillator1), 0.6, 0.7);
    EXPECT_EQ (graph->getNodeForId (kOscillator1), newer);
    // A holder keeps a removed node alive.
    graph->removeNode (kOscillator1);
    // One call removed both nodes of the slot. Had it taken only the newest, the count would be 1.
    EXPECT_EQ (graph->getNumNodes(), 0);
    EXPECT_EQ (newer->id, kOscillator1);
    // The place is kept in the node's properties; the default of -1.0 would show up here if "x"
    // were missing.
    EXPECT_DOUBLE_EQ (newer->properties.getDoubleValue ("x", -1.0), 0.6);
}

TEST_F (GraphDocument, PositionsAreLimitedWhenSetNotWhenAdded)
{
    graph->addNode (ModuleDescription::forSlot (kOscillator1), 2.0, -0.5);
    double x = -1, y = -1;
    graph->getNodePosition (kOscillator1, x, y);
    EXPECT_DOUBLE_EQ (x, 2.0) << "the add stores what the canvas gives";
    EXPECT_DOUBLE_EQ (y, -0.5);

    struct Case { double x, y, storedX, storedY; };
    // Each axis is limited to 0..1 on its own: (1.5, -0.2) is stored as (1, 0), (0.25, 0.75) stays
    // as it is, and the bounds 0 and 1 are themselves allowed.
    for (const auto& c : { Case { 1.5, -0.2, 1.0, 0.0 }, Case { 0.25, 0.75, 0.25, 0.75 }, Case { -3.0, 9.0, 0.0, 1.0 },
                           Case { 0.0, 1.0, 0.0, 1.0 } })
    {
        // A move is silent, unlike an add or a removal, so a listener cannot rely on a change
        // message to learn of it.
        EXPECT_EQ (changesDuring ([&] { graph->setNodePosition (kOscillator1, c.x, c.y); }), 0);
        graph->getNodePosition (kOscillator1, x, y);
        EXPECT_DOUBLE_EQ (x, c.storedX) << c.x;
        EXPECT_DOUBLE_EQ (y, c.storedY) << c.y;
    }

    // No node: nothing stored, both read 0.
    graph->setNodePosition (kFilter1, 0.5, 0.5);
    EXPECT_EQ (graph->getNodeForId (kFilter1), nullptr);
    // Starting from -1 proves that the zeros below are written by the call even when the slot has
    // no node.
    x = y = -1;
    graph->getNodePosition (kFilter1, x, y);
    EXPECT_EQ (x, 0.0);
    EXPECT_EQ (y, 0.0);
}

TEST_F (GraphDocument, DescriptionsNameTheSlotAndCountItsShownPinsButCopiesDropTheCreationWord)
{
    struct Case { int slot; const char* name; int inputs, outputs; };
    // Slots 0 and 47 share the name "Keyboard" but show 3 and 4 outputs, so a name alone does not
    // identify a slot.
    for (const auto& c : { Case { 0, "Keyboard", 0, 3 }, Case { 1, "Oscillator 1", 4, 2 }, Case { 20, "Output 1", 4, 0 },
                           Case { 21, "Output 2", 4, 0 }, Case { 28, "RingMod 1", 3, 1 }, Case { 41, "SampleOscillator", 4, 2 },
                           Case { 47, "Keyboard", 0, 4 } })
    {
        // 77 is just a value other than 0, so that a copy reading 0 shows the word was dropped and
        // not merely unset.
        const auto d = ModuleDescription::forSlot (c.slot, 77);
        EXPECT_EQ (d.name, c.name) << c.slot;
        EXPECT_EQ (d.slot, c.slot);
        EXPECT_EQ (d.inputCount, c.inputs) << c.slot;
        EXPECT_EQ (d.outputCount, c.outputs) << c.slot;
        EXPECT_EQ (d.creationWord, 77);
        const ModuleDescription copy (d);
        EXPECT_EQ (copy.name, d.name);
        EXPECT_EQ (copy.inputCount, d.inputCount);
        EXPECT_EQ (copy.creationWord, 0) << "only the description handed to the add carries it";
        // Assignment is checked apart from copy construction, since each is its own operation and
        // both must drop the word.
        ModuleDescription assigned;
        assigned = d;
        EXPECT_EQ (assigned.slot, d.slot);
        EXPECT_EQ (assigned.creationWord, 0);
    }
    const ModuleDescription empty;
    EXPECT_TRUE (empty.name.isEmpty());
    // Unset is -1 because 0 is a real slot, the keyboard.
    EXPECT_EQ (empty.slot, -1);
    EXPECT_EQ (empty.inputCount, 0);
    EXPECT_EQ (empty.outputCount, 0);
}

TEST_F (GraphDocument, ConnectionsFollowTheTrackProgramAsTheHubEditsIt)
{
    // The program may already hold connections, so later counts are compared with this one and not
    // with fixed numbers.
    const int before = graph->getNumConnections();
    EXPECT_EQ (before, chunkManager->getTrackProgramPreset (1)->getConnectionManager().getNumConnections());
    EXPECT_EQ (graph->getConnectionBetween (kLfo1, 0, kFilter1, 1), nullptr);

    // The edit goes to the hub, not to the document. The document is not told to refresh, yet the
    // next line must already see the new connection.
    ASSERT_GE (hub->addConnection (1, kLfo1, 0, kFilter1, 1), 0);
    EXPECT_EQ (graph->getNumConnections(), before + 1);
    const Connection* cable = graph->getConnectionBetween (kLfo1, 0, kFilter1, 1);
    ASSERT_NE (cable, nullptr);
    EXPECT_EQ (connectionSourceSlot (*cable), kLfo1);
    EXPECT_EQ (connectionDestInput (*cable), 1);
    // A connection's key leads back to the very same record, while a key built from other values
    // finds null.
    EXPECT_EQ (graph->findConnectionByKey (connectionKey (*cable)), cable);
    EXPECT_EQ (graph->findConnectionByKey (connectionKeyOf (kLfo1, 1, 0, kFilter1, 1)), nullptr);

    // Indexes: the list's records only.
    const int count = graph->getNumConnections();
    for (int i = 0; i < count; ++i)
        EXPECT_NE (graph->getConnection (i), nullptr) << i;
    // Valid indexes run from 0 to count - 1, so -1 and count are the nearest ones outside. 79 and
    // 80 are outside only while the track holds fewer than 80 connections.
    for (const int outside : { -1, count, count + 1, 79, 80 })
        EXPECT_EQ (graph->getConnection (outside), nullptr) << outside;

    // Another track shows its own list; the first keeps the cable.
    graph->setTrack (2);
    EXPECT_EQ (graph->getTrack(), 2);
    EXPECT_EQ (graph->getConnectionBetween (kLfo1, 0, kFilter1, 1), nullptr);
    graph->setTrack (1);
    EXPECT_NE (graph->getConnectionBetween (kLfo1, 0, kFilter1, 1), nullptr);

    ASSERT_TRUE (hub->removeConnection (1, kLfo1, 0, kFilter1, 1));
    EXPECT_EQ (graph->getNumConnections(), before);
    EXPECT_EQ (graph->getConnectionBetween (kLfo1, 0, kFilter1, 1), nullptr);

    // A number that names no track leaves no list.
    for (const int track : { 0, 17 })
    {
        // The number is taken without falling back to the track shown before: track 1 may still
        // have connections, yet the count is 0 and even index 0 gives null.
        graph->setTrack (track);
        EXPECT_EQ (graph->getNumConnections(), 0) << track;
        EXPECT_EQ (graph->getConnection (0), nullptr);
        EXPECT_EQ (graph->getConnectionBetween (kLfo1, 0, kFilter1, 1), nullptr);
        EXPECT_EQ (graph->findConnectionByKey (0), nullptr);
    }
}

TEST_F (GraphDocument, WithoutOwnerTheFileOperationsFailWithTheirTexts)
{
    EXPECT_EQ (graph->getDocumentTitle(), "Unnamed");
    EXPECT_FALSE (graph->hasChangedSinceSaved());
    // A readable project file, so the failures below come from the absent owner and not from the
    // file's contents.
    const auto file = writeGraphFile ("a.qmx");
    const auto load = graph->loadDocument (file);
    EXPECT_TRUE (load.failed());
    EXPECT_EQ (load.getErrorMessage(), "Unable to Load file");
    const auto save = graph->saveDocument (file);
    EXPECT_TRUE (save.failed());
    EXPECT_EQ (save.getErrorMessage(), "Unable to save file");
}

TEST_F (GraphDocument, TheOwnerLoadsOnlyAFileThatHoldsAReadableProject)
{
    OwnerLog owner;
    graph->setOwner (&owner);
    const auto good = writeGraphFile ("good.qmx");
    EXPECT_TRUE (graph->loadDocument (good).wasOk());
    ASSERT_EQ (owner.loaded.size(), 1u);
    EXPECT_EQ (owner.loaded[0], good);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (good.loadFileAsData (bytes));
    const auto cut = temp.root().getChildFile ("cut.qmx");
    // The first half of the good file: it begins correctly but ends too early.
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() / 2));
    const auto noise = temp.root().getChildFile ("noise.qmx");
    ASSERT_TRUE (noise.replaceWithText ("XML not really a preset"));
    const auto headerOnly = temp.root().getChildFile ("header.qmx");
    {
        // The header of the good file with a payload that is no project.
        KorvanePreset copy (*processor->getCurrentProject());
        copy.setFile (headerOnly);
        const char junk[] = "junk bytes";
        // `sizeof` counts the closing zero, so the payload is 11 bytes.
        ASSERT_TRUE (copy.writeFile (junk, sizeof (junk)).wasOk());
    }
    for (const auto& bad : { cut, noise, headerOnly, temp.root().getChildFile ("missing.qmx") })
    {
        const auto result = graph->loadDocument (bad);
        EXPECT_TRUE (result.failed()) << bad.getFileName();
        EXPECT_FALSE (result.getErrorMessage().isEmpty());
    }
    EXPECT_EQ (owner.loaded.size(), 1u) << "a refused file never reaches the working copy";

    // The owner's own failure is the document's.
    owner.answer = juce::Result::fail ("busy");
    // The good file passes the document's own check and reaches the owner, whose message comes
    // back unchanged.
    EXPECT_EQ (graph->loadDocument (good).getErrorMessage(), "busy");
    EXPECT_EQ (graph->saveDocument (good).getErrorMessage(), "busy");
    owner.answer = juce::Result::ok();
    EXPECT_TRUE (graph->saveDocument (good).wasOk());
    // Two entries, because the save answered with "busy" was logged as well as the one that
    // succeeded.
    EXPECT_EQ (owner.saved, std::vector<juce::File> ({ good, good }));
}

TEST_F (GraphDocument, TheTitleIsTheFileNameOnceTheFileExists)
{
    const auto file = writeGraphFile ("Bass Patch.qmx");
    graph->setFile (file);
    EXPECT_EQ (graph->getDocumentTitle(), "Bass Patch");
    // This file is never written. Setting a file is not enough for a title; the document falls
    // back to "Unnamed" while the file does not exist.
    graph->setFile (temp.root().getChildFile ("gone.qmx"));
    EXPECT_EQ (graph->getDocumentTitle(), "Unnamed");
}

TEST_F (GraphDocument, TheLastDocumentOpenedIsKeptInThePreferences)
{
    EXPECT_EQ (graph->getLastDocumentOpened(), juce::File());
    const auto a = writeGraphFile ("a.qmx"), b = writeGraphFile ("b.qmx");
    graph->setLastDocumentOpened (a);
    graph->setLastDocumentOpened (b);
    EXPECT_EQ (graph->getLastDocumentOpened(), b);
    PresetGraph another (gui, chunkManager, hub);
    EXPECT_EQ (another.getLastDocumentOpened(), b);
    graph->setLastDocumentOpened (a);
    // `another` was built before this last change and still reports it, so it does not answer from
    // a list copied at construction.
    EXPECT_EQ (another.getLastDocumentOpened(), a);
    const auto store = graph->getRecentFilesStore();
    EXPECT_TRUE (store.isAChildOf (temp.root())) << "the settings folder's";
    juce::RecentlyOpenedFilesList list;
    // Reads the store from disk with a separate object, which proves that the list was really
    // written there.
    list.restoreFromString (juce::PropertiesFile (store, {}).getValue (PresetGraph::kRecentFilesKey));
    // Three calls named a, b and a again: reopening a file moves it to the front and adds no
    // second entry.
    EXPECT_EQ (list.getNumFiles(), 2);
}

// A list that cannot be written (a full disk) leaves the one before whole,
// and the log says the system's reason.
TEST_F (GraphDocument, ARecentFilesListThatCannotBeWrittenKeepsTheOneBeforeAndSaysWhy)
{
    const auto a = writeGraphFile ("a.qmx");
    graph->setLastDocumentOpened (a);
    const auto store = graph->getRecentFilesStore();
    const auto before = store.loadFileAsString();
    ASSERT_TRUE (before.isNotEmpty());

    // The name alone is 124 characters, so a list holding it outgrows the 8 spare bytes allowed
    // below. The file itself has to be written before the limit applies.
    const auto longName = writeGraphFile (juce::String::repeatedString ("b", 120) + ".qmx");
    CapturedLog log;
    {
        // The limit ends with this block, so the checks afterwards run without it.
        const SmallFileLimit limit (static_cast<rlim_t> (before.getNumBytesAsUTF8()) + 8);
        graph->setLastDocumentOpened (longName);
    }
    EXPECT_EQ (store.loadFileAsString(), before);
    // The document's answer agrees with the disk: the file that could not be recorded is not
    // reported as the last one opened.
    EXPECT_EQ (graph->getLastDocumentOpened(), a);
    // The pattern matches names that begin with a dot.
    EXPECT_EQ (store.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, ".*"), 0) << "no temporary stays";
    const auto logged = log.text();
    EXPECT_TRUE (logged.contains (std::strerror (EFBIG))) << logged;
}

TEST_F (GraphDocument, AProgramShowsItsPlacedModulesThenItsUnplacedConnectionEnds)
{
    auto& program = *chunkManager->getTrackProgramPreset (3);
    emptyProgram (3);
    // A fatal failure inside a helper only leaves the helper, so the test has to ask for it and
    // stop here itself.
    ASSERT_FALSE (HasFatalFailure());

    ASSERT_EQ (program.addModule (kOscillator1, 0, 400, 300), 0);
    // Without a place of their own, this module and the LFO can appear only as ends of a
    // connection.
    ASSERT_EQ (program.addModule (kFilter1, 0, -1, -1), 0);
    ASSERT_EQ (program.addModule (kLfo1, 0, -1, -1), 0);
    ASSERT_EQ (program.addModule (kEnvelope1, 0, 50, 60), 0);
    // One negative coordinate is enough to count as unplaced, and with no connection to it this
    // module is left out of the result.
    ASSERT_EQ (program.addModule (kEnvelope2, 0, -5, 20), 0);       // off the canvas: no place of its own
    program.setModulePosition (kOscillator2, 10, 10);                // a place, but no module
    ASSERT_GE (program.addConnection (kLfo1, 0, kFilter1, 1, 16256, 0, 0, 0), 0);
    ASSERT_GE (program.addConnection (kOscillator1, 0, kFilter1, 0, 16256, 0, 0, 0), 0);
    ASSERT_GE (program.addConnection (kKeyboard, 0, kEnvelope1, 0, 16256, 0, 0, 0), 0);   // no keyboard module

    using P = GraphDocumentFile::PlacedModule;
    // The oscillator and envelope come first with their own places. The filter and LFO follow at
    // the default (100, 100), the filter once although two connections end at it. The envelope is
    // not repeated for its connection, and the keyboard end is skipped because the program has no
    // such module.
    EXPECT_EQ (GraphDocumentFile::modulesOfProgram (program),
               std::vector<P> ({ { kOscillator1, 400, 300 }, { kEnvelope1, 50, 60 }, { kFilter1, 100, 100 },
                                 { kLfo1, 100, 100 } }));
}
