// Kit, instrument and sample loads taken back and done again.

#include "UndoTestSupport.h"

#include "data/undo/QMXLoadActions.h"
#include "data/undo/QMXUndoHistory.h"
#include "support/PatternImage.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using namespace undo_test;

/** What a program holds, as bytes: its payload and its object. */
std::vector<uint8_t> programState (QMXProgramPreset& program)
{
    // The stream gives the payload and the raw bytes give the object itself, so a field that the
    // stream leaves out still counts. Both states of a comparison must come from the same object
    // at the same address: two equal programs in different objects could differ in pointers or
    // padding.
    juce::MemoryOutputStream out;
    program.writeToStream (out);
    std::vector<uint8_t> state (static_cast<const uint8_t*> (out.getData()),
                                static_cast<const uint8_t*> (out.getData()) + out.getDataSize());
    const auto* bytes = reinterpret_cast<const uint8_t*> (&program);
    state.insert (state.end(), bytes, bytes + sizeof (QMXProgramPreset));
    return state;
}

juce::String attributesOf (QMXPreset& preset, int track)
{
    // The element is only a carrier: its text is compared, so a missing, added or changed
    // attribute shows as a different string.
    juce::XmlElement root ("t");
    preset.writeInstrumentAttributes (track, root);
    return root.toString();
}

// Deep copies of the hub's state at one moment. It holds no reference into the hub, so it stays
// valid while the test loads, undoes and redoes over the same objects.
struct Snapshot
{
    std::vector<std::vector<uint8_t>> programs;
    std::vector<uint8_t> project;
    std::vector<float> parameters;
    juce::StringArray attributes;

    explicit Snapshot (FakeHub& hub)
    {
        for (auto& program : hub.programs)
            programs.push_back (programState (*program));
        // The project memory is copied whole, so a restore that writes outside the mixer words
        // shows up as well.
        project.assign (hub.project->getMemoryData(), hub.project->getMemoryData() + QMXProjectPreset::getMemoryBytes());
        parameters = hub.parameterBlock;
        for (int track = 0; track < 16; ++track)
            attributes.add (attributesOf (hub.preset, track));
    }
};

void expectSame (const Snapshot& state, const Snapshot& expected, const char* what)
{
    EXPECT_EQ (state.programs, expected.programs) << what;
    // Compared as a plain bool, so a failure reports false and does not print the bytes of the
    // memory.
    EXPECT_TRUE (state.project == expected.project) << what;
    EXPECT_EQ (state.parameters, expected.parameters) << what;
    EXPECT_EQ (state.attributes, expected.attributes) << what;
}

/** A kit load as the loader makes it: every track a new instrument with
    new attributes, new parameters, new mixer settings. */
void loadAnotherKit (FakeHub& hub, int seed)
{
    for (int track = 0; track < 16; ++track)
    {
        auto& program = *hub.programs[static_cast<size_t> (track)];
        // Kinds run from 1 to 3, and consecutive seeds give each track a different one: track 0
        // gets 2 for seed 1 and 3 for seed 2. The "Generator" attribute below is worked out as the
        // same number, so program and attributes agree.
        program.resetToInstrumentKind (1 + (track + seed) % 3);
        program.setModulePosition (0, 10 * seed, track);
        hub.preset.setInstrumentAttribute (track, "Generator", juce::String ((track + seed) % 3 + 1), false);
        hub.preset.setInstrumentAttribute (track, QMXPreset::pathKey (0), "/kit" + juce::String (seed), false);
    }
    // Only indices 0, 7, 14 and so on are written, with 0.1 for seed 1 and 0.2 for seed 2. The
    // others keep their values, so a restore must also leave those as they were.
    for (size_t i = 0; i < hub.parameterBlock.size(); i += 7)
        hub.parameterBlock[i] = float (seed) / 10.0f;
    hub.project->setSectionWord (55, 5, static_cast<int16_t> (100 + seed));
    hub.preset.setAttribute ("Kit", "Kit " + juce::String (seed), false);
}

struct LoadActions : ::testing::Test
{
    FakeHub hub;
    // At most 100 units are kept, but the last ten transactions stay whatever their size. The
    // history refers to the manager, so it is declared after it and destroyed before it; the hub
    // outlives both.
    juce::UndoManager manager { 100, 10 };
    QMXUndoHistory history { manager };

    void SetUp() override
    {
        history.setHub (&hub);
        hub.makeWorkingCopy();
        // Each test starts on "Kit 1", not on a blank hub, so an undo has recognisable content to
        // return to.
        loadAnotherKit (hub, 1);
    }
};

TEST_F (LoadActions, KitUndoRestoresProgramsProjectParametersAttributesAndTheKitsName)
{
    const Snapshot before (hub);
    // The action goes in before the load and loads nothing itself: it must see the old kit while
    // that is still there. The test then makes the load, as the loader would.
    history.performUndoableAction (new QMXLoadKitAction (&hub));
    loadAnotherKit (hub, 2);
    const Snapshot after (hub);
    // If the two kits were equal, the comparisons after undo and redo would pass without any
    // restore.
    ASSERT_NE (after.programs, before.programs);
    ASSERT_NE (after.attributes, before.attributes);

    // The second round restores from images taken during the first, so an image spoilt by a
    // restore would show here. Two rounds of undo and redo make the four kit reloads counted
    // below.
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE (history.undo());
        expectSame (Snapshot (hub), before, "undone");
        EXPECT_EQ (hub.preset.getAttribute ("Kit"), "Kit 1");
        ASSERT_TRUE (history.redo());
        expectSame (Snapshot (hub), after, "redone");
        EXPECT_EQ (hub.preset.getAttribute ("Kit"), "Kit 2");
    }
    EXPECT_EQ (hub.kitReloads, 4) << "every restore pushed the kit once";
    EXPECT_EQ (hub.textList()[0], "Undo \nLoad Kit");
    EXPECT_EQ (hub.textList()[1], "Redo \nLoad Kit");
    EXPECT_EQ (hub.texts[0].flags, (std::array<uint8_t, 4> { 1, 1, 0, 0 }));
}

TEST_F (LoadActions, KitUndoLeavesPatternsAloneAndTakesFreshAfterImages)
{
    history.performUndoableAction (new QMXLoadKitAction (&hub));
    loadAnotherKit (hub, 2);
    ASSERT_TRUE (history.undo());
    // Edited while undone: the next undo's after image holds it.
    auto& patterns = hub.project->getPatternMemory();
    // The exclusive or with a non-zero mask always changes the value, so a restore that wrote
    // patterns back could not go unnoticed.
    patterns.setStepTrig (0, 0, 20, 0, patterns.getStepTrig (0, 0, 20, 0) ^ 0x33);
    const auto patternByte = patterns.getStepTrig (0, 0, 20, 0);
    ASSERT_TRUE (history.redo());
    // This edit comes after the redo, while the new kit is in place. The undo must take a new
    // after image at that moment; if it reused the one from the first undo, the redo would lose
    // position 777.
    hub.programs[3]->setModulePosition (0, 777, 1);
    const auto edited = programState (*hub.programs[3]);
    ASSERT_TRUE (history.undo());
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (programState (*hub.programs[3]), edited);
    EXPECT_EQ (patterns.getStepTrig (0, 0, 20, 0), patternByte) << "the kit images hold no patterns";
}

TEST_F (LoadActions, AKitLoadThatClearedThePatternsBringsThemBackOnUndoAndClearsThemAgainOnRedo)
{
    auto& patterns = hub.project->getPatternMemory();
    // The banks get the values 100 to 103, so a restore that skips a bank or mixes two up changes
    // the image.
    for (int bank = 0; bank < 4; ++bank)
        patterns.setStepTrig (bank, 15, 63, 15, 100 + bank);
    patterns.setStepAccent (2, 3, 4, 5, 1);
    const auto withPatterns = patternImage (patterns);
    const Snapshot before (hub);

    // The second argument makes the action hold the patterns too. It has to be performed before
    // the banks are cleared, or there would be nothing left to bring back.
    history.performUndoableAction (new QMXLoadKitAction (&hub, &patterns));
    loadAnotherKit (hub, 2);
    for (int bank = 0; bank < 4; ++bank)
        patterns.clearBank (bank, true);
    const auto cleared = patternImage (patterns);
    ASSERT_NE (cleared, withPatterns);

    // Notices from the set-up are dropped, so the one expected after the undo is the undo's own;
    // the redo adds the second.
    hub.patternNotices.clear();
    ASSERT_TRUE (history.undo());
    EXPECT_TRUE (patternImage (patterns) == withPatterns) << "the patterns are back";
    expectSame (Snapshot (hub), before, "undone");
    EXPECT_EQ (hub.patternNotices, (std::vector<std::pair<int, int>> { { 16, 39 } })) << "the engine re-reads them";

    ASSERT_TRUE (history.redo());
    EXPECT_TRUE (patternImage (patterns) == cleared) << "cleared again";
    EXPECT_EQ (hub.patternNotices.size(), 2u);
}

TEST_F (LoadActions, InstrumentUndoRestoresOnlyItsTrackAndLeavesTheProject)
{
    const Snapshot before (hub);
    history.performUndoableAction (new QMXLoadInstrumentAction (&hub, 5));
    hub.programs[5]->resetToInstrumentKind (2);
    hub.preset.setInstrumentAttribute (5, "Generator", "2", false);
    // An undo of one track has to put this parameter back as well: the whole block is compared
    // with the state before.
    hub.parameterBlock[100] = 0.75f;
    // Not the load's: another track and the mixer change meanwhile.
    hub.programs[6]->setModulePosition (0, 55, 55);
    hub.project->setSectionWord (55, 5, 999);
    const auto track6 = programState (*hub.programs[6]);
    const auto project = std::vector<uint8_t> (hub.project->getMemoryData(),
                                               hub.project->getMemoryData() + QMXProjectPreset::getMemoryBytes());

    ASSERT_TRUE (history.undo());
    EXPECT_EQ (programState (*hub.programs[5]), before.programs[5]);
    EXPECT_EQ (attributesOf (hub.preset, 5), before.attributes[5]);
    EXPECT_EQ (hub.parameterBlock, before.parameters);
    EXPECT_EQ (programState (*hub.programs[6]), track6);
    // The mixer word set to 999 after the action must survive, so the project is compared with its
    // edited state and not with the one before.
    EXPECT_EQ (std::memcmp (hub.project->getMemoryData(), project.data(), project.size()), 0);
    EXPECT_EQ (hub.trackReloads, (std::vector<int> { 5 }));
    EXPECT_EQ (hub.kitReloads, 0);
    EXPECT_EQ (hub.texts.back().text, "Undo \nLoad Instrument");
}

TEST_F (LoadActions, SwapUndoReloadsBothTracksInTheOrderOfTheSwap)
{
    const Snapshot before (hub);
    // Track 9 is named before track 2, so reloads sorted by track number would give 2, 9 and fail.
    // The redo keeps the same order and does not reverse it.
    history.performUndoableAction (new QMXLoadInstrumentAction (&hub, 9, 2));
    hub.programs[9]->resetToInstrumentKind (1);
    hub.programs[2]->resetToInstrumentKind (2);
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (programState (*hub.programs[9]), before.programs[9]);
    EXPECT_EQ (programState (*hub.programs[2]), before.programs[2]);
    EXPECT_EQ (hub.trackReloads, (std::vector<int> { 9, 2 }));
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (hub.trackReloads, (std::vector<int> { 9, 2, 9, 2 }));
}

TEST_F (LoadActions, RefusedTrackPushesAreRetriedFromTheMessageLoopInOrder)
{
    // The pointer is kept only to ask for the pending reloads. It stays valid because the undone
    // action waits in the history for a redo and no new action replaces it.
    auto* action = new QMXLoadInstrumentAction (&hub, 9, 2);
    history.performUndoableAction (action);
    // Three refusals are more than one try for each of the two tracks uses up. The undo still
    // succeeds, with both reloads left pending.
    hub.refuseTrackReloads = 3;
    ASSERT_TRUE (history.undo());
    EXPECT_TRUE (hub.trackReloads.empty());
    EXPECT_EQ (action->getPendingReloads(), 2u);
    // The retries need the message loop, so the test pumps it. Track 2 must not overtake track 9,
    // even though both were refused.
    ASSERT_TRUE (pumpUntil ([&] { return action->getPendingReloads() == 0; }));
    EXPECT_EQ (hub.trackReloads, (std::vector<int> { 9, 2 }));
    EXPECT_EQ (hub.offMessageThread, 0);
}

// Unlike the kit and instrument actions, a sample action does the load itself when performed, so
// these tests check the calls the hub records.
struct SampleLoads : ::testing::Test
{
    FakeHub hub;
    juce::UndoManager manager { 100, 10 };
    QMXUndoHistory history { manager };
    juce::TemporaryFile first { ".wav" }, second { ".wav" };

    void SetUp() override
    {
        history.setHub (&hub);
        // A TemporaryFile only picks a name, so the file must be written to exist. One letter is
        // enough, as the tests look at which file is asked for and never at its sound.
        ASSERT_TRUE (first.getFile().replaceWithText ("a"));
        ASSERT_TRUE (second.getFile().replaceWithText ("b"));
    }
};

TEST_F (SampleLoads, FirstPerformLoadsAndUndoOfALoadIntoAnEmptyLayerUnloadsIt)
{
    history.performUndoableAction (new QMXSampleLoadAction (&hub, first.getFile(), 4, 2, 1, 1));
    ASSERT_EQ (hub.sampleCalls.size(), 1u);
    const auto& load = hub.sampleCalls[0];
    EXPECT_EQ (load.track, 4);
    EXPECT_EQ (load.layer, 2);
    EXPECT_EQ (load.kind, 3);
    EXPECT_EQ (load.file, first.getFile());
    EXPECT_TRUE (load.switchKind && load.storeInPreset);
    EXPECT_EQ (manager.getUndoDescription(), "Load sample");
    // The very first perform already reports itself as a redo: the action does not tell the two
    // apart in its text.
    EXPECT_EQ (hub.textList(), juce::StringArray ({ "Redo Load sample" }));
    EXPECT_EQ (hub.presetLoading, (std::vector<int> { 4 }));
    EXPECT_TRUE (hub.trackChanged.empty()) << "no GUI message from a sample action";

    ASSERT_TRUE (history.undo());
    ASSERT_EQ (hub.sampleCalls.size(), 2u);
    EXPECT_TRUE (hub.sampleCalls[1].unload);
    EXPECT_EQ (hub.getSamplePath (4, 2), juce::String());
    // A layer that was empty before is no missing file: the undo unloads it without an alert.
    EXPECT_TRUE (hub.alerts.empty());
    EXPECT_EQ (hub.lengthUpdates, (std::vector<int> { 4, 4 }));
}

TEST_F (SampleLoads, UndoReloadsThePreviousFileOrAlertsWhenItVanished)
{
    // The path is set directly, without a load, so the layer has a previous file and the recorded
    // calls are the action's own.
    hub.samplePaths[{ 1, 0 }] = first.getFile().getFullPathName();
    history.performUndoableAction (new QMXSampleLoadAction (&hub, second.getFile(), 1, 0, 0, 1));
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (hub.sampleCalls.back().file, first.getFile());
    EXPECT_EQ (hub.getSamplePath (1, 0), first.getFile().getFullPathName());

    ASSERT_TRUE (history.redo());
    EXPECT_EQ (hub.sampleCalls.back().file, second.getFile());
    ASSERT_TRUE (first.getFile().deleteFile());
    const auto calls = hub.sampleCalls.size();
    // The undo reports success although the file is gone. A failure here would put the history out
    // of step with the hub.
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (hub.alerts, (std::vector<std::pair<juce::String, juce::String>> { { "Error", "Can not find file" } }));
    EXPECT_EQ (hub.sampleCalls.size(), calls) << "the layer keeps the sample it has";
    EXPECT_EQ (hub.texts.back().text, "Undo Load sample");
    // The history stays in step: redo loads the new file again, and undo
    // is still possible.
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (hub.sampleCalls.back().file, second.getFile());
    EXPECT_TRUE (manager.canUndo());
}

TEST_F (SampleLoads, AMissingNewFileIsAnUnload)
{
    hub.samplePaths[{ 0, 5 }] = first.getFile().getFullPathName();
    // The file is never created. The action is named an unload from the start, and its undo loads
    // the file the layer had before.
    history.performUndoableAction (new QMXSampleLoadAction (&hub, second.getFile().getSiblingFile ("gone.wav"), 0, 5, 0, 1));
    EXPECT_EQ (manager.getUndoDescription(), "Unload sample");
    ASSERT_EQ (hub.sampleCalls.size(), 1u);
    EXPECT_TRUE (hub.sampleCalls[0].unload);
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (hub.sampleCalls.back().file, first.getFile());
}

TEST_F (SampleLoads, ARequestForNoSuchTrackOrLayerIsNotKept)
{
    // Each request is one step outside a range: tracks end at 15, layers at 5, and -1 lies below
    // the first track. None may reach the hub or leave an undo step.
    history.performUndoableAction (new QMXSampleLoadAction (&hub, first.getFile(), 16, 0, 0, 1));
    history.performUndoableAction (new QMXSampleLoadAction (&hub, first.getFile(), 0, 6, 0, 1));
    history.performUndoableAction (new QMXSampleLoadAction (&hub, first.getFile(), -1, 0, 0, 1));
    EXPECT_TRUE (hub.sampleCalls.empty());
    EXPECT_FALSE (manager.canUndo());
}

// The largest a full history of kit actions gets: programs, mixer and
// parameters of random content, which compresses worst.
TEST (LoadActionMemory, TenKitActionsHoldAtMostTheirBound)
{
    FakeHub hub;
    hub.makeWorkingCopy();
    // A fixed seed gives the same sequence of draws on each run, so the measured size does not
    // vary by chance.
    std::mt19937 random (7);
    auto fill = [&random] (void* data, size_t bytes)
    {
        auto* p = static_cast<uint8_t*> (data);
        for (size_t i = 0; i < bytes; ++i)
            p[i] = static_cast<uint8_t> (random());
    };
    juce::UndoManager manager { 100, 10 };
    QMXUndoHistory history { manager };
    history.setHub (&hub);
    std::vector<QMXLoadKitAction*> actions;
    // Twelve actions are two more than the ten kept, so the history is full and has begun to drop
    // old ones.
    for (int i = 0; i < 12; ++i)
    {
        for (auto& value : hub.parameterBlock)
            value = std::uniform_real_distribution<float> (0.0f, 1.0f) (random);
        for (auto& program : hub.programs)
            for (int slot = 0; slot < QMXProgramPreset::kProgramSlots; ++slot)
            {
                int words = 0;
                // Slots without a record are skipped. The first three words of a record stay as
                // they are and the rest is filled; the clamp to 0 keeps a record shorter than
                // three words from becoming a huge unsigned size.
                if (auto* record = program->getRecord (slot, words))
                    fill (record + 3, sizeof (int16_t) * static_cast<size_t> (std::max (0, words - 3)));
            }
        // The last kMemoryBytes of the project memory are left out of the fill, as these actions
        // are made without patterns.
        fill (hub.project->getMemoryData(), QMXProjectPreset::getMemoryBytes() - QMXPatternRecallInfoReader::kMemoryBytes);
        for (int track = 0; track < 16; ++track)
            for (int layer = 0; layer < 6; ++layer)
                hub.preset.setInstrumentAttribute (track, QMXPreset::pathKey (layer),
                                                   "/samples/kit" + juce::String (i) + "/" + juce::String (random()), false);
        auto* action = new QMXLoadKitAction (&hub);
        actions.push_back (action);
        history.performUndoableAction (action);
    }
    // Undo all ten kept actions, so each holds its before and after images.
    while (history.undo()) {}
    size_t total = 0;
    // Only the last ten pointers may be used, here indices 2 to 11: the history may have deleted
    // the older two. The undone ones are still alive, as they can be redone.
    for (size_t i = actions.size() - 10; i < actions.size(); ++i)
    {
        EXPECT_LE (actions[i]->getImageBytes(), QMXSoundLoadAction::maxImageBytes (16, true));
        total += actions[i]->getImageBytes();
    }
    EXPECT_LE (total, 10 * QMXSoundLoadAction::maxImageBytes (16, true));
    // This tests the bound itself, whatever the random content came to: 8 MB is 8388608 bytes, so
    // one kit action may be allowed at most 838860.
    EXPECT_LT (10 * QMXSoundLoadAction::maxImageBytes (16, true), size_t (8) << 20) << "ten kit actions stay under 8 MB";
    std::cout << "ten kit actions hold " << total << " bytes; bound " << 10 * QMXSoundLoadAction::maxImageBytes (16, true)
              << '\n';
}

} // namespace
