// The message-thread side of a change: the host's gesture, the settle test
// and the one undo step per change, driven with a test clock; and the
// processor's own parts of it (host gesture calls, commit, undo history).

#include "plugin/QMXAudioProcessor.h"
#include "plugin/QMXAudioProcessorParameters.h"

#include "engine/commands/AudioKernelProxy.h"
#include "support/GestureListener.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
struct FakeTarget : QMXParameterGestures::Target
{
    std::map<int, float> values;
    std::set<int> pending;
    std::vector<std::string> calls;
    std::vector<std::pair<int, float>> commits;
    struct Change
    {
        int id;
        float newValue, oldValue;
    };
    std::vector<Change> changes;

    float currentValue (int id) override { return values[id]; }
    void beginHostGesture (int id) override { calls.push_back ("begin " + std::to_string (id)); }
    void endHostGesture (int id) override { calls.push_back ("end " + std::to_string (id)); }
    void commitGesture (int id, float value) override { commits.emplace_back (id, value); }
    bool isUndoPending (int id) override { return pending.count (id) != 0; }
    void clearUndoPending (int id) override { pending.erase (id); }
    void recordChange (int id, float newValue, float oldValue) override { changes.push_back ({ id, newValue, oldValue }); }
};

using Calls = std::vector<std::string>;
} // namespace

// A host knob turned for 2 s: one gesture begin; the commit goes to the
// engine 0.5 to 1 s after the last move; the settled answer ends the
// gesture and records one undo step from the start to the end value.
TEST (ParameterGestures, AKnobTurnedForTwoSecondsGivesOneGestureAndOneUndoStep)
{
    FakeTarget target;
    QMXParameterGestures gestures (target);
    constexpr int id = 40;
    target.values[id] = 0.21f;
    gestures.changed (id, 0.2f, 0.21f, true, 0);
    uint32_t committedAt = 0;
    for (uint32_t t = 0; t <= 4000 && target.commits.empty(); t += 10)
    {
        if (t <= 2000 && t % 100 == 0)
            target.values[id] = 0.2f + static_cast<float> (t) / 4000.0f;
        gestures.tick (t);
        committedAt = t;
    }
    ASSERT_EQ (target.commits.size(), 1u);
    EXPECT_GE (committedAt, 2500u);
    EXPECT_LE (committedAt, 3000u);
    EXPECT_EQ (target.commits[0].second, 0.7f);
    EXPECT_EQ (target.calls, (Calls { "begin 40" }));
    EXPECT_FALSE (gestures.isSettling (id));

    gestures.settled (id, 0.7f);
    EXPECT_EQ (target.calls, (Calls { "begin 40", "end 40" }));
    ASSERT_EQ (target.changes.size(), 1u);
    EXPECT_EQ (target.changes[0].newValue, 0.7f);
    EXPECT_EQ (target.changes[0].oldValue, 0.2f);
    EXPECT_FALSE (gestures.isGestureOpen (id));
}

// A change that ends where it started, a settle with no change before it
// and a settle of a parameter that is not undoable record nothing; a
// gesture that was never begun is never ended at the host.
TEST (ParameterGestures, NoUndoStepWithoutARealChangeAndNoUnbalancedGestureEnd)
{
    FakeTarget target;
    QMXParameterGestures gestures (target);
    gestures.changed (40, 0.5f, 0.6f, true, 0);
    gestures.settled (40, 0.5f);
    EXPECT_EQ (target.calls, (Calls { "begin 40", "end 40" }));
    gestures.settled (41, 0.9f);
    gestures.changed (105, 0.0f, 1.0f, false, 0);
    gestures.settled (105, 1.0f);
    EXPECT_TRUE (target.changes.empty());
    EXPECT_EQ (target.calls, (Calls { "begin 40", "end 40" }));

    // A change past the host's ids has no host gesture but its undo step.
    gestures.changed (800, 0.0f, 1.0f, true, 0);
    gestures.settled (800, 1.0f);
    EXPECT_EQ (target.calls.size(), 2u);
    ASSERT_EQ (target.changes.size(), 1u);
    EXPECT_EQ (target.changes[0].id, 800);
}

// The master filter bypass (6): switched to 1 by touch it clears its
// pending flag and opens no gesture and no settle test; ending it ends the
// pending cutoff and resonance gestures. The slicer bypass (110) holds the
// slicer size (109) the same way.
TEST (ParameterGestures, TheBypassesEndTheGesturesOfTheValuesTheyHold)
{
    FakeTarget target;
    QMXParameterGestures gestures (target);
    target.pending = { 3, 4, 6 };
    gestures.changed (3, 0.1f, 0.2f, true, 0);
    gestures.changed (4, 0.1f, 0.2f, true, 0);
    EXPECT_FALSE (gestures.isSettling (3)) << "touch-controlled";
    target.calls.clear();

    gestures.changed (6, 0.0f, 1.0f, true, 0);
    EXPECT_EQ (target.pending, (std::set<int> {}));
    EXPECT_EQ (target.calls, (Calls { "end 3", "end 4" }));
    EXPECT_FALSE (gestures.isGestureOpen (6));
    EXPECT_FALSE (gestures.isSettling (6));

    target.calls.clear();
    gestures.changed (6, 1.0f, 0.0f, true, 0);
    EXPECT_EQ (target.calls, (Calls { "begin 6" })) << "switched off, the bypass gesture opens";

    target.calls.clear();
    target.pending = { 109 };
    gestures.changed (109, 0.1f, 0.3f, true, 0);
    gestures.endGesture (110);
    EXPECT_EQ (target.calls, (Calls { "begin 109", "end 109" }));
    EXPECT_TRUE (target.pending.empty());
}

// Through the processor: the host hears the gesture begin and end, the
// commit is the engine command 0x53 sub-code 36 (id, value) on the GUI
// ring, and the settled change is one step in the undo history.
TEST (ParameterGestures, TheProcessorOpensTheHostGestureCommitsAndRecordsTheUndoStep)
{
    TempSettings temp;
    std::unique_ptr<QMXAudioProcessor> processor (createQMXAudioProcessor (true));
    ASSERT_NE (processor, nullptr);
    test_support::GestureListener listener;
    processor->addListener (&listener);

    processor->onParameterChanged (12, 0.2f, 0.3f, true);
    EXPECT_EQ (listener.calls, (Calls { "begin 12" }));
    EXPECT_TRUE (processor->getParameterGestures().isSettling (12));

    auto& ring = processor->getKernel()->kernelProxy().guiRing();
    CommandMessage message;
    while (ring.pop (message)) {}
    processor->getParameterGestures().tick (juce::Time::getMillisecondCounter() + 600);
    processor->getParameterGestures().tick (juce::Time::getMillisecondCounter() + 1200);
    ASSERT_TRUE (ring.pop (message));
    // The extended product command 0x24 with its 12-byte length.
    EXPECT_EQ (message.words[0], 12u);
    EXPECT_EQ (message.words[1], 0xD3u | (0x24u << 8) | (12u << 16));
    EXPECT_EQ (message.words[2], 12u);
    float committed;
    std::memcpy (&committed, &message.words[3], sizeof (committed));
    EXPECT_EQ (committed, processor->getParameter (12));

    EXPECT_FALSE (processor->getUndoManager().canUndo());
    processor->onParameterSettled (12, 0.3f);
    EXPECT_EQ (listener.calls, (Calls { "begin 12", "end 12" }));
    EXPECT_TRUE (processor->getUndoManager().canUndo());
    processor->removeListener (&listener);
}

// Track parameters decode to their track, kind, lane and enable parameter,
// every (track, kind) both ways; the selected drum's six follow parameter
// 2538 and stay on the 16 tracks whatever it holds.
TEST (TrackParameters, EveryTrackParameterDecodesToItsTrackKindLaneAndEnable)
{
    for (int track = 0; track < 16; ++track)
    {
        for (int kind = 0; kind < 36; ++kind)
        {
            const int id = trackParameterId (track, kind);
            TrackParameter p;
            ASSERT_TRUE (decodeTrackParameter (id, 0.0f, p)) << track << " " << kind;
            EXPECT_EQ (p.track, track);
            EXPECT_EQ (p.kind, kind);
            EXPECT_EQ (p.enableId, 1751 + kind + 39 * track);
            EXPECT_EQ (p.laneId, kind < 12 ? 2609 + 16 * kind + track : id);
            EXPECT_TRUE (isAutomatableTrackParameter (id));
        }
    }
    struct Case
    {
        int id;
        float selected;
        int track, kind, lane;
    };
    const Case cases[] = {
        { 207 + 5, 0.0f, 5, 1, 2625 + 5 },         // resonance of track 5
        { 2542, 5.0f / 15.0f, 5, 1, 2625 + 5 },     // the selected drum's resonance, drum 5
        { 2539, 15.0f / 15.0f, 15, 2, 2609 + 32 + 15 },
        { 2544, 0.0f, 0, 5, 2609 + 80 },
        { 2540, 40.0f, 15, 3, 2609 + 48 + 15 },     // out of range: the last track
        { 2541, -3.0f, 0, 0, 2609 },
        { 527 + 12 * 15 + 11, 0.0f, 15, 35, 527 + 12 * 15 + 11 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        TrackParameter p;
        ASSERT_TRUE (decodeTrackParameter (c.id, c.selected, p));
        EXPECT_EQ (p.track, c.track);
        EXPECT_EQ (p.kind, c.kind);
        EXPECT_EQ (p.laneId, c.lane);
    }
    for (int id : { 0, 38, 55, 105, 142, 223, 286, 719, 2538, 2545, 3266 })
    {
        TrackParameter p;
        EXPECT_FALSE (decodeTrackParameter (id, 0.0f, p)) << id;
    }
    EXPECT_EQ (trackParameterId (16, 0), -1);
    EXPECT_EQ (trackParameterId (0, 36), -1);
    EXPECT_EQ (trackParameterId (-1, 3), -1);
}

TEST (TrackParameters, UndoableAndAutomatableRangesEndWhereTheyShould)
{
    struct Case
    {
        int id;
        bool undoable, automatable;
    };
    const Case cases[] = { { 2, true, false },     { 3, false, false },  { 6, false, false },   { 7, true, false },
                           { 39, true, true },     { 104, true, true },  { 105, false, false }, { 110, true, false },
                           { 143, true, true },    { 222, true, true },  { 238, true, false },  { 239, false, false },
                           { 718, true, true },    { 719, true, false }, { 767, false, false }, { 3220, true, false },
                           { 2539, false, true },  { 2545, false, false } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (isUndoableParameter (c.id), c.undoable) << c.id;
        EXPECT_EQ (isAutomatableTrackParameter (c.id), c.automatable) << c.id;
    }
}
