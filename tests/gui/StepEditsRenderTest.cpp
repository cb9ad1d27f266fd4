// What the user draws is what plays: while the processor renders pattern A1
// on its own thread as a host's audio thread does, steps toggled on a track
// row's grid and an automation line drawn on its graph go through the hub's
// pattern-edit path between blocks, and the next pass plays them at their
// steps, every step wholly before or after an edit.

#include "gui/sequencer/QMXSequencerGraphComponent.h"
#include "gui/sequencer/QMXSequencerStepsComponent.h"

#include "engine/sequencer/QMXPatternEditPath.h"
#include "engine/sequencer/SequencerEngine.h"
#include "gui/support/StepEditRig.h"

#include <array>
#include <atomic>
#include <thread>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

namespace step_edits_render_test
{
constexpr int kPlayedTrack = 5, kVolumeLane = 2;
constexpr int kFrames = 32;
constexpr double kRate = 44100.0, kBpm = 300.0;

struct PlayingHost : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setPpqPosition (ppq);
        info.setBpm (kBpm);
        info.setTimeSignature (TimeSignature { 4, 4 });
        return info;
    }
    double ppq = 0.0;
};

/** What the sequencer played on the track in one step: the velocity it
    planned at the step's start and the volume lane's value in each block. */
struct StepStart
{
    int block, step, velocity;
    std::array<float, 256> volumes {};
    int blocks = 0;
    /** Blocks of the step that played the value. The lanes run half a step
        off the trigs, and a step's last quarter glides into the next one's
        value, so a lane step holds its value for a quarter of a trig step
        at least. */
    int blocksHolding (float value) const
    {
        return (int) std::count_if (volumes.begin(), volumes.begin() + blocks,
                                    [value] (float v) { return std::abs (v - value) < 0.005f; });
    }
};
} // namespace step_edits_render_test

using namespace step_edits_render_test;

TEST_F (StepEdits, DrawnAutomationAndToggledStepsPlayAtTheirStepsInTheNextPassNeverTorn)
{
    auto& patterns = memory();
    auto* edits = processor->getHub()->getPatternEdits();
    ASSERT_NE (edits, nullptr);
    ASSERT_EQ (edits->getMemory(), &patterns) << "the views edit the memory the engine plays";
    patterns.setPatternLength (0, 0, 16);
    patterns.setPatternResolution (0, 0, 5);
    store (1751 + kVolumeLane + 39 * kPlayedTrack, 1.0f);
    report (2538, 0.0f);
    report (2576, 1.0f); // the line

    QMXTrackStepComp grid (editor.get(), kPlayedTrack, nullptr, nullptr, &patterns, processor->getHub());
    grid.setBounds (6, 4, 642, 34);
    QMXSequencerGraphComponent graph (editor.get(), kPlayedTrack, nullptr, nullptr, &patterns, nullptr, processor->getHub());
    graph.setBounds (6, 4, 642, 34);
    graph.setLane (kVolumeLane);

    PlayingHost host;
    processor->setPlayHead (&host);
    processor->prepareToPlay (kRate, kFrames);
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::vector<StepStart> heard;
    heard.reserve (4096);
    const int volumeId = SequencerEngine::automationLaneId (kPlayedTrack, kVolumeLane);
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (34, kFrames);
        juce::MidiBuffer midi;
        int lastStep = -1;
        for (int block = 0; running; ++block)
        {
            processor->processBlock (buffer, midi);
            host.ppq += kFrames / kRate * kBpm / 60.0;
            auto& sequencer = processor->getKernel()->sequencer();
            const int step = sequencer.playedStep();
            if (step != lastStep && heard.size() < heard.capacity())
                heard.push_back ({ block, step, sequencer.trackState (kPlayedTrack).velocity });
            lastStep = step;
            if (! heard.empty() && heard.back().blocks < (int) heard.back().volumes.size())
                heard.back().volumes[(size_t) heard.back().blocks++] = processor->getParameter (volumeId);
            blocks.store (block + 1);
        }
    });
    const auto renderedBefore = edits->piecesAppliedByRenderer();

    auto gesture = [&] (juce::Component& target, std::initializer_list<juce::Point<float>> path) {
        auto it = path.begin();
        const auto origin = *it;
        target.mouseDown (mouseAt (target, origin, leftButton, origin));
        auto at = origin;
        for (++it; it != path.end(); ++it)
            target.mouseDrag (mouseAt (target, at = *it, leftButton, origin));
        target.mouseUp (mouseAt (target, at, juce::ModifierKeys(), origin));
    };
    while (blocks.load() < 200)
        std::this_thread::yield();
    // Steps 3..6 on; the volume line from step 8 at 0 to step 11 at 1.
    const auto stepX = [] (int step) { return 1.0f + 40.0f * (float) step + 20.0f; };
    gesture (grid, { { stepX (3), 20.0f }, { stepX (4), 20.0f }, { stepX (5), 20.0f }, { stepX (6), 20.0f } });
    const auto pointX = [] (int point) { return 1.0f + ((float) point + 0.5f) * 641.0f / 64.0f; };
    gesture (graph, { { pointX (4 * 8), 34.0f }, { pointX (4 * 11), 0.0f } });
    const int editedAt = blocks.load();
    for (int s = 0; s < 16; ++s)
        EXPECT_EQ (patterns.getStepTrig (0, 0, s, kPlayedTrack), s >= 3 && s <= 6 ? 64 : 0) << "in as the gesture ends";

    // Two more passes at least.
    const int passBlocks = (int) (16 * kRate * 60.0 / kBpm / 4.0 / kFrames);
    while (blocks.load() < editedAt + 2 * passBlocks + 20)
        std::this_thread::yield();
    running = false;
    audio.join();
    processor->setPlayHead (nullptr);

    EXPECT_GT (edits->piecesAppliedByRenderer(), renderedBefore) << "the edits went in between blocks";
    // The first whole pass that starts after the edits.
    auto start = std::find_if (heard.begin(), heard.end(), [&] (const StepStart& h) { return h.block > editedAt && h.step == 0; });
    ASSERT_NE (start, heard.end());
    ASSERT_GE (heard.end() - start, 16);
    const float line[] = { 0.0f, 0.25f, 0.5f, 0.75f };
    for (int s = 0; s < 16; ++s)
    {
        const auto& h = *(start + s);
        SCOPED_TRACE (s);
        ASSERT_EQ (h.step, s);
        EXPECT_EQ (h.velocity, s >= 3 && s <= 6 ? 64 : 0);
        if (s >= 8 && s <= 11)
        {
            EXPECT_GE (h.blocksHolding (line[s - 8]), h.blocks / 4 - 2) << "of " << h.blocks;
        }
    }
    // Never anything but the step as it was or as it became.
    for (const auto& h : heard)
        EXPECT_TRUE (h.velocity == 0 || h.velocity == 64) << h.block << ": " << h.velocity;
}
