#pragma once

#include "undo/UndoTestSupport.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "data/undo/QMXUndoHistory.h"
#include "data/undo/QMXUndoableAction.h"
#include "engine/sequencer/SequencerActionNotices.h"
#include "tests/support/PatternImage.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace sequencer_undo_test
{
using namespace KORVANE_TAVIK_LOWBREL;

/** Records what the actions report to the engine and the views. */
struct FakeNotices : SequencerActionNotices
{
    std::vector<std::pair<int, int>> lanes;
    std::vector<std::pair<int, float>> shown;
    int songChanges = 0;
    /** Track parameter id -> (track, lane). */
    std::map<int, std::pair<int, int>> trackParameters;

    void laneChanged (int track, int lane) override { lanes.emplace_back (track, lane); }
    void showParameter (int id, float value) override { shown.emplace_back (id, value); }
    void songChanged() override { ++songChanges; }
    bool decodeTrackParameter (int id, int& track, int& lane) override
    {
        const auto it = trackParameters.find (id);
        if (it == trackParameters.end())
            return false;
        track = it->second.first;
        lane = it->second.second;
        return true;
    }
};

/** A pattern memory, the undo history over a fake hub, and the notices. */
struct SequencerUndoFixture : ::testing::Test
{
    undo_test::FakeHub hub;
    FakeNotices notices;
    QMXPatternRecallInfoReader memory;
    juce::UndoManager manager { 100, 10 };
    QMXUndoHistory history { manager };

    void SetUp() override { history.setHub (&hub); }

    /** The hand-over the processor makes. */
    std::function<void (QMXUndoableAction*)> perform()
    {
        return [this] (QMXUndoableAction* action) { history.performUndoableAction (action); };
    }

    void setCurrentPattern (int bank, int pattern)
    {
        hub.values[2555] = static_cast<float> (bank);
        hub.values[2556] = static_cast<float> (pattern);
    }

    /** The memory as it reads. */
    std::vector<uint8_t> image() const { return patternImage (memory); }

    bool memoryEquals (const std::vector<uint8_t>& before) const { return patternImage (memory) == before; }
};

} // namespace sequencer_undo_test
