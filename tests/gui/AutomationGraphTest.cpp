// The automation graph of a sequencer track row in its own component, over
// the real editor, hub, working copy and engine: the pen, line and eraser
// with and without Ctrl, the field and action each lane writes, one
// transaction a gesture, its messages, the graph kinds and the bubble texts.

#include "gui/sequencer/QMXSequencerGraphComponent.h"

#include "data/preset/QMXPreset.h"
#include "gui/toolkit/KWBubbles.h"
#include "engine/sequencer/QMXSequencerActions.h"
#include "gui/support/StepEditRig.h"
#include "modules/generators/UtilityModules.h"

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

namespace automation_graph_test
{
constexpr int kGraphTrack = 5;
constexpr int kDrawTool = 2576, kPitchMode = 2593 + kGraphTrack;
constexpr int kWidth = 642, kHeight = 34;
constexpr float kNone = -2.0f;
using Graph = QMXSequencerGraphComponent;
const auto kCtrl = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);

class AutomationGraph : public StepEdits
{
protected:
    void SetUp() override
    {
        StepEdits::SetUp();
        graph = std::make_unique<Graph> (editor.get(), kGraphTrack, nullptr, nullptr, &memory(), nullptr,
                                         processor->getHub());
        graph->setBounds (0, 0, kWidth, kHeight);
        undo().clearUndoHistory();
    }
    void TearDown() override
    {
        graph.reset();
        StepEdits::TearDown();
    }

    juce::UndoManager& undo() { return *editor->getUndoManager(); }
    float lane (int l, int step, int quarter) { return memory().getLaneValue (0, 0, kGraphTrack, step, l, quarter); }
    void tool (int t) { report (kDrawTool, (float) t); }

    /** Where point i of the lane lies, and the y of a value. */
    float xOf (int point) const
    {
        const int points = 16 * graph->getPointsPerStep();
        return 1.0f + ((float) point + 0.5f) * (float) (kWidth - 1) / (float) points;
    }
    static float yOf (float value) { return (float) kHeight * (1.0f - value); }

    struct At
    {
        int point;
        float value;
    };
    /** Press, drags and (unless told) release, as the framework delivers them. */
    void gesture (std::initializer_list<At> path, juce::ModifierKeys mods = leftButton, bool release = true)
    {
        auto it = path.begin();
        const juce::Point<float> origin (xOf (it->point), yOf (it->value));
        graph->mouseDown (mouseAt (*graph, origin, mods, origin));
        auto at = origin;
        for (++it; it != path.end(); ++it)
        {
            at = { xOf (it->point), yOf (it->value) };
            graph->mouseDrag (mouseAt (*graph, at, mods, origin));
        }
        if (release)
            graph->mouseUp (mouseAt (*graph, at, juce::ModifierKeys(), origin));
    }

    std::unique_ptr<Graph> graph;
};
} // namespace automation_graph_test

using namespace automation_graph_test;

//==============================================================================
// Each lane writes its own field through its own action kind: the
// automation value of its lane (0..35), or the step's repeat, fine position
// or trig byte; with the engine parameter the lane draws.
TEST_F (AutomationGraph, EachLaneWritesItsFieldThroughItsActionKind)
{
    const char* const fixedNames[] = { "Set automation cutoff", "Set automation resonance", "Set automation volume",
                                       "Set automation pan", "Set automation aux1 send", "Set automation aux2 send" };
    const int fixedKinds[] = { 11, 12, 16, 4, 17, 18 };
    const int fixedIds[] = { 191, 207, 39, 57, 73, 89, 143, 159, 175, 287, 303, 319 };
    for (int l = 0; l < Graph::kLanes; ++l)
    {
        SCOPED_TRACE (l);
        int kind = 0;
        juce::String name;
        if (l < 6)
            kind = fixedKinds[l], name = fixedNames[l];
        else if (l < 12)
            kind = l - 1, name = "Set automation param" + juce::String (l - 5);
        else if (l < 36)
            kind = l + 7, name = l < 24 ? "Set automation fx1 param" : "Set automation fx2 param";
        else
            kind = l == 36 ? 13 : l == 37 ? 14 : 2, name = l == 36 ? "Set repeat" : l == 37 ? "Set step pos" : "Set trig";
        EXPECT_EQ (Graph::actionKindFor (l), kind);
        QMXPatternAction action (kind, 0, 0, 0, 0, 0, 0, nullptr, nullptr, 0);
        EXPECT_EQ (action.getDescription(), name);
        const int id = l < 12 ? fixedIds[l] + kGraphTrack : l < 24 ? l + 323 + 12 * kGraphTrack : l < 36 ? l + 503 + 12 * kGraphTrack : -1;
        EXPECT_EQ (Graph::laneParameterFor (l, kGraphTrack), id);

        graph->setLane (l);
        EXPECT_EQ (graph->getLaneParameter(), id);
        gesture ({ { l < 36 ? 4 : 1, 0.5f } });
        const float written = l < 36    ? lane (l, 1, 0)
                            : l == 36 ? (float) memory().getStepRepeat (0, 0, 1, kGraphTrack)
                            : l == 37 ? (float) memory().getStepPosition (0, 0, 1, kGraphTrack)
                                      : (float) memory().getStepTrig (0, 0, 1, kGraphTrack);
        EXPECT_NEAR (written, l < 36 ? 0.5f : l == 36 ? 5.0f : l == 37 ? 127.0f : 63.0f, 0.02f);
        EXPECT_EQ (undo().getUndoDescription(), "Automation Edit");
    }
}

// The pen sets the four quarters of the step under it; with Ctrl only the
// quarter.
TEST_F (AutomationGraph, PenFillsTheStepOrWithCtrlTheQuarter)
{
    graph->setLane (2);
    gesture ({ { 4 * 3 + 1, 0.5f } });
    for (int q = 0; q < 4; ++q)
        EXPECT_NEAR (lane (2, 3, q), 0.5f, 0.02f) << q;
    gesture ({ { 4 * 6 + 2, 0.25f } }, kCtrl);
    for (int q = 0; q < 4; ++q)
        EXPECT_EQ (lane (2, 6, q) == kNone, q != 2) << q;
    EXPECT_NEAR (lane (2, 6, 2), 0.25f, 0.02f);
}

// A line from step 2 at 0 to step 5 at 1 sets steps 2..5 to 0, 0.25, 0.5
// and 0.75 (the last step does not reach the end value); with Ctrl each
// quarter of the span gets its own share.
TEST_F (AutomationGraph, LineSetsTheStepsBetweenInEvenRises)
{
    graph->setLane (2);
    tool (Graph::kLine);
    gesture ({ { 8, 0.0f }, { 20, 1.0f } });
    const float wanted[] = { 0.0f, 0.25f, 0.5f, 0.75f };
    for (int s = 2; s <= 5; ++s)
        for (int q = 0; q < 4; ++q)
            EXPECT_FLOAT_EQ (lane (2, s, q), wanted[s - 2]) << s << "/" << q;
    EXPECT_EQ (lane (2, 6, 0), kNone);
    EXPECT_EQ (lane (2, 1, 3), kNone);
    gesture ({ { 40, 0.0f }, { 44, 1.0f } }, kCtrl);
    for (int i = 40; i <= 44; ++i)
        EXPECT_FLOAT_EQ (lane (2, i / 4, i % 4), (float) (i - 40) / 4.0f) << i;
}

// The eraser writes each lane's empty value: no value on lane 2, no trig on
// lane 38, the on-grid position 128 on lane 37.
TEST_F (AutomationGraph, EraserWritesEachLanesEmptyValue)
{
    tool (Graph::kEraser);
    memory().setLaneValue (0, 0, kGraphTrack, 4, 2, 0, 0.7f);
    memory().setStepTrig (0, 0, 4, kGraphTrack, 100);
    memory().setStepPosition (0, 0, 4, kGraphTrack, 40);
    const struct { int lane, point; } cases[] = { { 2, 16 }, { 38, 4 }, { 37, 4 } };
    for (const auto& c : cases)
    {
        graph->setLane (c.lane);
        gesture ({ { c.point, 0.9f } });
    }
    EXPECT_EQ (lane (2, 4, 0), kNone);
    EXPECT_EQ (memory().getStepTrig (0, 0, 4, kGraphTrack), 0);
    EXPECT_EQ (memory().getStepPosition (0, 0, 4, kGraphTrack), 128);
}

// A gesture is one "Automation Edit" transaction that one undo takes back;
// its release tells the tracks view (22), and velocity writes tell the
// track's views (0). A drag that stays on its point and value adds nothing.
TEST_F (AutomationGraph, AGestureIsOneTransactionAndItsReleaseSendsMessage22)
{
    listen ({ 0, 22 });
    graph->setLane (2);
    gesture ({ { 4, 0.5f }, { 4, 0.5f } }, leftButton, false);
    EXPECT_EQ (undo().getNumActionsInCurrentTransaction(), 4) << "the step's four quarters, once";
    graph->mouseDrag (mouseAt (*graph, { xOf (12), yOf (0.5f) }, leftButton, { xOf (4), yOf (0.5f) }));
    graph->mouseUp (mouseAt (*graph, { xOf (12), yOf (0.5f) }, juce::ModifierKeys(), { xOf (4), yOf (0.5f) }));
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_NE (std::find (log.heard.begin(), log.heard.end(), MessageLog::Heard { 22, { kGraphTrack } }), log.heard.end());
    EXPECT_EQ (undo().getUndoDescription(), "Automation Edit");
    ASSERT_TRUE (undo().undo());
    for (const int s : { 1, 3 })
        EXPECT_EQ (lane (2, s, 0), kNone) << s;
    EXPECT_FALSE (undo().canUndo());

    log.heard.clear();
    graph->setLane (38);
    gesture ({ { 2, 1.0f } });
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (memory().getStepTrig (0, 0, 2, kGraphTrack), 127);
    EXPECT_NE (std::find (log.heard.begin(), log.heard.end(), MessageLog::Heard { 0, { kGraphTrack } }), log.heard.end());
    EXPECT_NE (std::find (log.heard.begin(), log.heard.end(), MessageLog::Heard { 22, { kGraphTrack } }), log.heard.end());
}

// The kind by lane and the track's pitch mode: lane 6 draws a pitch while
// 2593 + track is 1 or 2; pan, shift and the step lanes have theirs.
TEST_F (AutomationGraph, TheGraphKindFollowsTheLaneAndThePitchMode)
{
    graph->setLane (6);
    EXPECT_EQ (graph->getGraphKind(), Graph::kBars);
    for (const auto& [mode, kind] : { std::pair { 1, Graph::kPitch }, { 2, Graph::kPitch }, { 3, Graph::kBars } })
    {
        report (kPitchMode, (float) mode);
        EXPECT_EQ (graph->getGraphKind(), kind) << mode;
    }
    const std::pair<int, int> lanes[] = { { 3, Graph::kCentred }, { 37, Graph::kShift }, { 36, Graph::kStepBars },
                                          { 38, Graph::kStepBars }, { 0, Graph::kBars }, { 20, Graph::kBars } };
    for (const auto& [l, kind] : lanes)
    {
        graph->setLane (l);
        EXPECT_EQ (graph->getGraphKind(), kind) << l;
        EXPECT_EQ (graph->getPointsPerStep(), l >= 36 ? 1 : 4) << l;
    }
}

// What the lanes look like: a pitch as a 3-pixel mark in the 96-pixel band
// from y 7, a step bar 35 wide from the bottom.
TEST_F (AutomationGraph, BarsAreDrawnWhereTheirKindPutsThem)
{
    const juce::Colour bar (154, 198, 227);
    memory().setLaneValue (0, 0, kGraphTrack, 0, 6, 0, 0.5f);
    memory().setStepTrig (0, 0, 1, kGraphTrack, 127 / 2);
    report (kPitchMode, 1.0f);
    graph->setBounds (0, 0, kWidth, 120);
    graph->setLane (6);
    auto shot = graph->createComponentSnapshot (graph->getLocalBounds(), false, 1.0f);
    EXPECT_EQ (shot.getPixelAt (4, 56).withAlpha (1.0f), bar);
    EXPECT_EQ (shot.getPixelAt (4, 53).getAlpha(), 0);
    EXPECT_EQ (shot.getPixelAt (4, 59).getAlpha(), 0);
    graph->setBounds (0, 0, kWidth, kHeight);
    graph->setLane (38);
    shot = graph->createComponentSnapshot (graph->getLocalBounds(), false, 1.0f);
    EXPECT_EQ (shot.getPixelAt (60, 30).withAlpha (1.0f), bar);
    EXPECT_EQ (shot.getPixelAt (60, 10).getAlpha(), 0);
    EXPECT_EQ (shot.getPixelAt (77, 30).getAlpha(), 0) << "bars are 35 wide";
}

// The bubble: the drum (its short type name, else "Drum n"), the lane, the
// step (and quarter), then the value: "None", decibels on the level lanes,
// left, right or "centred" on pan, the velocity on lane 38.
TEST_F (AutomationGraph, BubbleTextsNameTheDrumLaneStepAndValue)
{
    const struct { int lane, point; float value; const char* step; juce::String ending; } cases[] = {
        { 3, 9, 0.5f, "Step 3  Quarter 2\n", "centred" },
        { 3, 9, 0.25f, "Step 3  Quarter 2\n", "0.5 left" },
        { 3, 9, 0.75f, "Step 3  Quarter 2\n", "0.5 right" },
        { 2, 0, 1.0f, "Step 1  Quarter 1\n", juce::String ((int) levelDbCurve (1.0f)) + " db" },
        { 4, 0, 0.3f, "Step 1  Quarter 1\n", juce::String ((int) levelDbCurve (0.3f)) + " db" },
        { 38, 4, 0.5f, "Step 5\n", "63" },
        { 2, 1, kNone, "Step 1  Quarter 2\n", "None" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ending);
        graph->setLane (c.lane);
        const auto text = graph->bubbleText (c.point, c.value);
        EXPECT_TRUE (text.startsWith ("Drum 6 ")) << text;
        EXPECT_TRUE (text.contains ("\n" + juce::String (c.step))) << text;
        EXPECT_TRUE (text.endsWith (c.ending)) << text;
    }
    QMXPreset kit (nullptr, juce::File(), "kit");
    kit.setInstrumentAttribute (kGraphTrack, "Drum", "2", false);
    graph->setKitPreset (&kit);
    EXPECT_TRUE (graph->bubbleText (0, 0.5f).startsWith ("SD ")) << graph->bubbleText (0, 0.5f);
    graph->setKitPreset (nullptr);
}

// Hovering a point shows its bubble after the popup delay and hides it a
// second later; leaving the graph hides it at once.
TEST_F (AutomationGraph, HoveringShowsThePointsBubbleAfterTheDelayAndHidesItLater)
{
    memory().setLaneValue (0, 0, kGraphTrack, 0, 2, 1, 1.0f);
    graph->setLane (2);
    editor->addAndMakeVisible (*graph);
    auto& bubble = editor->getStringBubble();
    const juce::Point<float> at (xOf (1), 10.0f);
    graph->mouseMove (mouseAt (*graph, at, juce::ModifierKeys(), at));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return bubble.isVisible(); }, 2000));
    EXPECT_EQ (bubble.getText(), graph->bubbleText (1, 1.0f));
    EXPECT_TRUE (bubble.getText().endsWith (juce::String ((int) levelDbCurve (1.0f)) + " db")) << bubble.getText();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! bubble.isVisible(); }, 3000)) << "gone a second later";

    graph->mouseMove (mouseAt (*graph, { xOf (5), 10.0f }, juce::ModifierKeys(), at));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return bubble.isVisible(); }, 2000));
    graph->mouseExit (mouseAt (*graph, { xOf (5), 10.0f }, juce::ModifierKeys(), at));
    EXPECT_FALSE (bubble.isVisible());
    EXPECT_EQ (graph->getBubbleIndex(), -1);
    editor->removeChildComponent (graph.get());
}
