// Connection editing on the graph editor's canvas through the built .so, as
// a sound designer does it: the raw host opens the test build's graph
// project (track 1 a held saw through a filter, an LFO beside it without a
// cable) with its transport stopped, and the editor in sound-designer mode
// (the setting its access code leaves for the next start) on the private X
// server, its drawer on the drum edit page. A right-click on the
// instrument's icon picks "Edit Patch", which opens the "Preset Editor"
// window; a hand on the X server's test extension draws a cable there from
// the LFO's output pin to the filter's cutoff pin. The held note's
// brightness (its spectral centroid over time) then moves at the LFO's
// rate. Ctrl+Z there takes the cable back out: the brightness holds again
// and the canvas shows no cable.

#include "support/RawHostEditorFixture.h"
#include "support/ScreenHand.h"
#include "support/SignalMeasures.h"
#include "support/StorePictures.h"

#include "engine/testing/TestProject.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
using Graph = KORVANE_TAVIK_LOWBREL::test::FilterLfoProgram;

constexpr int kReport = test_support::rawHostFourCc ("QMXn");
constexpr int kViewRequest = 3247;
/** The drawer on its drum edit page: the instrument edit view. */
constexpr float kDrumEditPage = 4.0f;
constexpr int kSoundDesignerMode = 3250;
constexpr uint8_t kPadOneNote = 60;

/** The top panel at (70, 229) with the drawer out, the studio page at (6, 2)
    in it, the instrument edit view at (191, 4) on the page, its icon 110
    high at 30 in it, centred. */
constexpr int kViewX = 70 + 6 + 191, kViewY = 229 + 2 + 4;
constexpr int kIconX = kViewX + 210, kIconY = kViewY + 30 + 55;

constexpr const char* kPresetEditorTitle = "Preset Editor";
using test_support::graph_canvas::kPlugInset;

class EditorGraph : public test_support::RawHostEditor
{
protected:
    const char* testProject() const override { return "graph"; }

    void SetUp() override
    {
        test_support::RawHostEditor::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // What typing the access code leaves for the editor's next start.
        juce::XmlElement settings ("PROPERTIES");
        auto* value = settings.createNewChildElement ("VALUE");
        value->setAttribute ("name", "preset edit");
        value->setAttribute ("val", "1");
        ASSERT_TRUE (settings.writeTo (temp.settings().getChildFile ("preset_edit.prefs")));
        ASSERT_TRUE (hand.ready());
    }

    /** Until the screen's rectangle stays the same. */
    void waitUntilStill (int x, int y, int w, int h)
    {
        idleUntilStill ([&] { return hand.grab (x, y, w, h).argb; });
    }

    /** Track 1's note held for `seconds`, then let go: the left output while held. */
    std::vector<float> holdNote (double seconds)
    {
        render (0.2);
        instance->queueMidi (0, 0x90, kPadOneNote, 110);
        const auto stereo = render (seconds);
        instance->queueMidi (0, 0x80, kPadOneNote, 0);
        render (0.3);
        std::vector<float> left;
        for (size_t i = 0; i < stereo.size(); i += 2)
            left.push_back (stereo[i]);
        return left;
    }

    /** The brightness over time after the attack: the centroid of 1024-sample windows every 256. */
    static std::vector<double> brightness (const std::vector<float>& held)
    {
        const std::vector<float> settled (held.begin() + 4096, held.end());
        return KORVANE_TAVIK_LOWBREL::test::spectralCentroids (settled, 1024, 256, kRate);
    }

    /** How far the brightness moves: (highest - lowest) / mean. */
    static double swing (const std::vector<double>& b)
    {
        if (b.empty())
            return 0.0;
        const auto [lo, hi] = std::minmax_element (b.begin(), b.end());
        double mean = 0.0;
        for (double v : b)
            mean += v;
        mean /= (double) b.size();
        return mean > 0.0 ? (*hi - *lo) / mean : 0.0;
    }

    /** How often a second it moves up and down. */
    static double rateOf (const std::vector<double>& b)
    {
        const std::vector<float> curve (b.begin(), b.end());
        return KORVANE_TAVIK_LOWBREL::test::zeroCrossingHz (curve, 0, kRate / 256.0);
    }

    /** Keeps the screen's rectangle beside the tests. */
    void keepScreen (const char* name, int x, int y, int w, int h)
    {
        const auto shown = hand.grab (x, y, w, h);
        EXPECT_TRUE (test_support::keepAsPng (QMX_SCREENSHOT_DIR, name, shown.width, shown.height, shown.argb)) << name;
    }

    test_support::ScreenHand hand;
};
} // namespace

TEST_F (EditorGraph, AnLfoCabledToTheFilterCutoffMovesTheBrightnessAtItsRateAndUndoTakesItOut)
{
    openEditor();
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_EQ (read (kSoundDesignerMode), 1.0f) << "the editor started in sound-designer mode";
    ASSERT_EQ (instance->vendorSpecific (kReport, kViewRequest, nullptr, kDrumEditPage), 1);
    idle (1500);
    int hostX = 0, hostY = 0;
    hand.toScreen (window->id(), 0, 0, hostX, hostY);
    waitUntilStill (hostX, hostY, kEditorWidth, kEditorHeight);

    const auto steady = brightness (holdNote (2.0));
    ASSERT_FALSE (steady.empty());
    ASSERT_GT (steady.front(), 100.0) << "the filtered saw sounds";
    EXPECT_LT (swing (steady), 0.03) << "without a cable the brightness holds";

    // "Edit Patch" from the icon's menu opens the window.
    int iconX = 0, iconY = 0;
    hand.toScreen (window->id(), kIconX, kIconY, iconX, iconY);
    hand.moveTo (iconX, iconY);
    idle (100);
    // Pressed and let go at once: the press runs the menu in its own loop,
    // in which the host's GUI loop stays until the menu closes.
    ASSERT_TRUE (pickFromMenu (
        [this] {
            hand.button (3, true);
            hand.button (3, false);
        },
        0, 3))
        << "no menu on the icon, or its item was not picked";
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE (idleUntil ([&] { return hand.findWindow (kPresetEditorTitle, x, y, w, h); }, 5000))
        << "no \"" << kPresetEditorTitle << "\" window";
    waitUntilStill (x, y, w, h);
    int canvasX = 0, canvasY = 0;
    ASSERT_TRUE (test_support::graph_canvas::findCanvas (hand, x, y, w, h, canvasX, canvasY)) << "no canvas in the window";
    keepScreen ("graph-editor-before", x, y, w, h);

    // The pins: the LFO's first output, the filter's second input (cutoff).
    const int lfoRight = canvasX + Graph::kLfoCorner[0], lfoBottom = canvasY + Graph::kLfoCorner[1];
    const int filterBottom = canvasY + Graph::kFilterCorner[1];
    const int filterLeft = test_support::graph_canvas::boxLeftOf (hand, canvasX + Graph::kFilterCorner[0], filterBottom);
    const auto outputs = test_support::graph_canvas::plugsDown (hand, lfoRight - kPlugInset, lfoBottom - 220, lfoBottom);
    const auto inputs = test_support::graph_canvas::plugsDown (hand, filterLeft + kPlugInset, filterBottom - 190, filterBottom);
    ASSERT_GT (outputs.size(), (size_t) Graph::kLfoOutput) << "the LFO's output pins";
    ASSERT_GT (inputs.size(), (size_t) Graph::kFilterCutoffInput) << "the filter's input pins";
    const int fromX = lfoRight - 24, fromY = outputs[(size_t) Graph::kLfoOutput];
    const int toX = filterLeft + 24, toY = inputs[(size_t) Graph::kFilterCutoffInput];

    // The cable drawn from pin to pin.
    hand.drag (fromX, fromY, toX, toY, [this] (int ms) { idle (ms); });
    idle (400);
    waitUntilStill (x, y, w, h);
    keepScreen ("graph-editor-cabled", x, y, w, h);
    EXPECT_TRUE (test_support::graph_canvas::drawnBetween (hand, fromX, fromY, toX, toY))
        << "the cable's arrow shows between the pins";

    const auto moving = brightness (holdNote (2.0));
    EXPECT_GT (swing (moving), 0.5) << "the LFO sweeps the cutoff";
    EXPECT_NEAR (rateOf (moving), Graph::kLfoRateHz, 0.02 * Graph::kLfoRateHz) << "at the LFO's rate";

    // Ctrl+Z in the window the cable was drawn in.
    hand.key (XK_Control_L, true);
    hand.key (XK_z, true);
    hand.key (XK_z, false);
    hand.key (XK_Control_L, false);
    idle (600);
    waitUntilStill (x, y, w, h);
    keepScreen ("graph-editor-undone", x, y, w, h);
    EXPECT_FALSE (test_support::graph_canvas::drawnBetween (hand, fromX, fromY, toX, toY))
        << "the canvas shows the cable gone";
    const auto after = brightness (holdNote (2.0));
    EXPECT_LT (swing (after), 0.03) << "after the undo the brightness holds again";
}
