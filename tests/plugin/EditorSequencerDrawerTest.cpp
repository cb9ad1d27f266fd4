// The sequencer drawer through the built .so, as a user gets it: the raw
// host opens the test build's steps project (four hits a bar on track 1 in
// A1), opens the editor in its window on the private X server and the
// drawer on its sequencer page, and a step of track 1's row, or the
// toolbar's bars menu, is clicked there through the X server's test
// extension; the render shows what the click changed.

#include "support/RawHostEditorFixture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr int kViewRequest = 3247;
constexpr float kSequencerPage = 1.0f;
constexpr int kSelectedDrum = 2538;
/** Test builds: 'QMXn' reports a value as the engine does. */
constexpr int kReport = test_support::rawHostFourCc ("QMXn");

/** The sequencer panel stands at (70, 39) of the open drawer at the
    content's top, 30 below the window's top (the toolbar), its page 7 in;
    the page's viewport 62 lower (the toolbar's 45 between gaps of 7 and
    10), track 1's row at its top and the row's step grid at (6, 4) in it:
    steps 40 wide from 1, 34 high. */
constexpr int kGridX = 70 + 7 + 6 + 1, kGridY = 30 + 39 + 62 + 4;
constexpr int stepCentreX (int step) { return kGridX + 40 * step + 20; }
constexpr int kStepCentreY = kGridY + 17;
/** The toolbar at (4, 7) of the page; its bars button at (209, 5), 33 x 17. */
constexpr int kBarsX = 70 + 7 + 4 + 209 + 16, kBarsY = 30 + 39 + 7 + 5 + 8;
constexpr int kPatternLength = 2564;

/** 16 steps at 120 BPM: a bar of 2 s, a step of 125 ms. */
constexpr double kBarSeconds = 2.0, kStepSeconds = 0.125;
constexpr int kDrawnStep = 2;

class EditorSequencerDrawer : public test_support::RawHostEditor
{
protected:
    /** The host's GUI loop with its audio going on, the main pair kept. */
    void play (int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
        while (std::chrono::steady_clock::now() < until)
        {
            instance->idleEditor();
            window->pump();
            record (kBlock);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    void record (int frames)
    {
        for (int done = 0; done < frames; done += kBlock)
        {
            instance->process (kBlock);
            for (int i = 0; i < kBlock; ++i)
                heard.push_back (std::abs (instance->output (0)[i]) + std::abs (instance->output (1)[i]));
        }
    }

    /** Until `frames` frames have been heard since playing began. */
    void playUntil (int frames)
    {
        while ((int) heard.size() < frames)
            play (20);
    }

    /** The loudest frame of the first 100 ms of a step of a bar. */
    float stepPeak (int bar, int step) const
    {
        const int from = (int) ((bar * kBarSeconds + step * kStepSeconds) * kRate);
        const int to = from + (int) (0.1 * kRate);
        if (to > (int) heard.size())
            return -1.0f;
        return *std::max_element (heard.begin() + from, heard.begin() + to);
    }

    void openSequencerPage()
    {
        openEditor();
        ASSERT_EQ (instance->vendorSpecific (kReport, kViewRequest, nullptr, kSequencerPage), 1);
        // At rest: the step grid shows where it stops, and two looks a moment apart agree.
        idleUntil ([this] {
            const auto look = window->grab (kGridX, kGridY, 640, 34);
            idle (100);
            return look.distinctColours (8) > 3 && window->grab (kGridX, kGridY, 640, 34).argb == look.argb;
        });
    }

    /** Seconds into the bar of the first frame above `level` from `fromStep`
        on, for two steps; -1 when none is. */
    double firstAbove (int bar, int fromStep, float level) const
    {
        const int barStart = (int) (bar * kBarSeconds * kRate);
        const int from = barStart + (int) (fromStep * kStepSeconds * kRate);
        const int to = std::min ((int) heard.size(), from + (int) (2 * kStepSeconds * kRate));
        for (int i = from; i < to; ++i)
            if (heard[(size_t) i] > level)
                return (i - barStart) / kRate;
        return -1.0;
    }

    std::vector<float> heard;
};
} // namespace

// Before the click the drawn step's place is quiet in every bar and the
// programmed steps sound; after it, the step sounds as loud as they do.
TEST_F (EditorSequencerDrawer, AStepClickedOnATrackRowInTheDrawerIsHeardAtItsStep)
{
    // The selected drum's row hands its steps to the controller's step
    // key instead: drum 2 is selected, so track 1's row edits its steps.
    ASSERT_EQ (instance->vendorSpecific (kSetAsPlugin, kSelectedDrum, nullptr, 1.0f / 15.0f), 1);
    openSequencerPage();
    const auto drawerShown = window->grab (kGridX, kGridY, 640, 34);
    ASSERT_GT (drawerShown.distinctColours (8), 3) << "the step grid shows";

    instance->setPlaying (true);
    playUntil ((int) (2 * kBarSeconds * kRate));
    const float programmed = stepPeak (1, 4);
    ASSERT_GT (programmed, 0.05f) << "step 5 of track 1 plays";
    const float quiet = stepPeak (1, kDrawnStep);
    EXPECT_LT (quiet, programmed * 0.2f) << "nothing on step 3 yet";

    ASSERT_TRUE (window->click (stepCentreX (kDrawnStep), kStepCentreY));
    const int clickedAt = (int) heard.size();
    // Two whole bars after the one the click fell in.
    const int firstFullBar = clickedAt / (int) (kBarSeconds * kRate) + 1;
    playUntil ((int) ((firstFullBar + 2) * kBarSeconds * kRate));
    for (int bar = firstFullBar; bar < firstFullBar + 2; ++bar)
    {
        EXPECT_GT (stepPeak (bar, kDrawnStep), programmed * 0.5f) << "bar " << bar;
        EXPECT_GT (stepPeak (bar, 4), programmed * 0.5f) << "bar " << bar;
        // It begins on the clicked step, not on a neighbour.
        EXPECT_NEAR (firstAbove (bar, kDrawnStep - 1, programmed * 0.3f), kDrawnStep * kStepSeconds, 0.015) << "bar " << bar;
    }
}

// Two bars chosen in the toolbar's bars menu make A1 32 steps long, its
// second bar a copy of the first: the hits go on through the whole loop
// (an uncopied bar would be silent). A step clicked afterwards in the
// first bar sounds in every other bar only: the loop is 32 steps long.
TEST_F (EditorSequencerDrawer, TwoBarsChosenInTheToolbarPlayTheCopiedBarAfterTheFirst)
{
    ASSERT_EQ (instance->vendorSpecific (kSetAsPlugin, kSelectedDrum, nullptr, 1.0f / 15.0f), 1);
    openSequencerPage();
    ASSERT_TRUE (clickAndPick (kBarsX, kBarsY, 1, 4)) << "the bars menu (1 to 4) opened and took the click";
    idleUntil ([this] { return read (kPatternLength) == 32.0f; });
    EXPECT_EQ (read (kPatternLength), 32.0f);
    ASSERT_TRUE (window->click (stepCentreX (kDrawnStep), kStepCentreY));
    idle (400);

    instance->setPlaying (true);
    playUntil ((int) (4 * kBarSeconds * kRate));
    const float first = stepPeak (0, 4);
    ASSERT_GT (first, 0.05f) << "A1's first bar plays";
    for (int bar = 0; bar < 4; ++bar)
    {
        for (const int step : { 0, 4, 8, 12 })
            EXPECT_GT (stepPeak (bar, step), first * 0.5f) << "bar " << bar << " step " << step;
        if (bar % 2 == 0)
            EXPECT_GT (stepPeak (bar, kDrawnStep), first * 0.5f) << "bar " << bar;
        else
            EXPECT_LT (stepPeak (bar, kDrawnStep), first * 0.2f) << "bar " << bar;
    }
}
