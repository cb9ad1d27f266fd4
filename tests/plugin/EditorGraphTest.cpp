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

#include "support/PopupMenuClicker.h"
#include "support/RawHostEditorFixture.h"
#include "support/SignalMeasures.h"
#include "support/StorePictures.h"
#include "support/XWindowNames.h"

#include "engine/testing/TestProject.h"

#include <juce_core/juce_core.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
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
constexpr uint32_t kWhite = 0xffffffffu;
/** A box's body starts 12 pixels inside it; an output pin's plug lies 3 to
    9 pixels inside the box's right edge, an input's inside its left. */
constexpr int kBodyInset = 12;
constexpr int kPlugInset = 6;

/** Its own connection to the X server: looks at the screen and works the
    pointer and buttons as a user's hand does. */
class ScreenHand
{
public:
    ScreenHand() : mDisplay (::XOpenDisplay (nullptr)) {}
    ~ScreenHand()
    {
        if (mDisplay != nullptr)
            ::XCloseDisplay (mDisplay);
    }
    ScreenHand (const ScreenHand&) = delete;
    ScreenHand& operator= (const ScreenHand&) = delete;

    bool ready() const noexcept { return mDisplay != nullptr; }

    /** The mapped window of that title: its top-left on the screen and its size. */
    bool findWindow (const char* title, int& x, int& y, int& width, int& height)
    {
        ::XSync (mDisplay, False);
        const ::Window window = test_support::findWindowNamed (mDisplay, DefaultRootWindow (mDisplay), title);
        ::XWindowAttributes a {};
        if (window == 0 || ::XGetWindowAttributes (mDisplay, window, &a) == 0 || a.map_state != IsViewable)
            return false;
        ::Window child = 0;
        ::XTranslateCoordinates (mDisplay, window, DefaultRootWindow (mDisplay), 0, 0, &x, &y, &child);
        width = a.width;
        height = a.height;
        return true;
    }

    /** A point of another window on the screen. */
    void toScreen (unsigned long window, int x, int y, int& rootX, int& rootY)
    {
        ::Window child = 0;
        ::XTranslateCoordinates (mDisplay, window, DefaultRootWindow (mDisplay), x, y, &rootX, &rootY, &child);
    }

    /** The screen's pixels in that rectangle, 0xAARRGGBB, opaque. */
    rawvst::HostWindow::Pixels grab (int x, int y, int width, int height)
    {
        rawvst::HostWindow::Pixels pixels;
        ::XImage* image = ::XGetImage (mDisplay, DefaultRootWindow (mDisplay), x, y, (unsigned) width,
                                       (unsigned) height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return pixels;
        pixels.width = width;
        pixels.height = height;
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                pixels.argb.push_back ((uint32_t) XGetPixel (image, column, row) | 0xff000000u);
        XDestroyImage (image);
        return pixels;
    }

    void moveTo (int x, int y)
    {
        ::XTestFakeMotionEvent (mDisplay, DefaultScreen (mDisplay), x, y, CurrentTime);
        ::XSync (mDisplay, False);
    }
    void button (unsigned int which, bool down)
    {
        ::XTestFakeButtonEvent (mDisplay, which, down ? True : False, CurrentTime);
        ::XSync (mDisplay, False);
    }
    void key (::KeySym symbol, bool down)
    {
        ::XTestFakeKeyEvent (mDisplay, ::XKeysymToKeycode (mDisplay, symbol), down ? True : False, CurrentTime);
        ::XSync (mDisplay, False);
    }

private:
    ::Display* mDisplay;
};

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

    /** The host's GUI loop until `done` holds or `ms` have passed. */
    bool idleUntil (const std::function<bool()>& done, int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
        while (! done())
        {
            if (std::chrono::steady_clock::now() > until)
                return false;
            idle (40);
        }
        return true;
    }

    /** Until two looks at the screen's rectangle 300 ms apart agree (10 s at most). */
    void waitUntilStill (int x, int y, int w, int h)
    {
        auto last = hand.grab (x, y, w, h).argb;
        for (int i = 0; i < 30; ++i)
        {
            idle (300);
            auto now = hand.grab (x, y, w, h).argb;
            if (now == last)
                return;
            last = std::move (now);
        }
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

    /** The canvas's top-left on the screen: where the white canvas starts
        inside the "Preset Editor" window. */
    bool findCanvas (int windowX, int windowY, int windowW, int windowH, int& x, int& y)
    {
        const auto shot = hand.grab (windowX, windowY, windowW, windowH);
        if (shot.argb.empty())
            return false;
        const int column = windowW / 4;
        for (int row = 0; row + 40 < windowH; ++row)
        {
            bool white = true;
            for (int k = 0; k < 40 && white; ++k)
                white = shot.at (column, row + k) == kWhite && shot.at (column + k, row) == kWhite;
            if (! white)
                continue;
            int left = column;
            while (left > 0 && shot.at (left - 1, row) == kWhite)
                --left;
            x = windowX + left;
            y = windowY + row;
            return true;
        }
        return false;
    }

    /** A box's left edge on the screen from its bottom-right corner: its
        body starts 12 pixels in, and its width follows its name. */
    int boxLeftOf (int right, int bottom)
    {
        const auto row = hand.grab (right - 400, bottom - 8, 400, 1);
        int x = 400 - 20;
        while (x > 0 && row.at (x - 1, 0) != kWhite)
            --x;
        return right - 400 + x - kBodyInset;
    }

    /** The vertical middles of a box's plugs, top first: the runs of
        drawn pixels down the screen column between the two rows. */
    std::vector<int> plugsDown (int x, int top, int bottom)
    {
        const auto strip = hand.grab (x, top, 1, bottom - top);
        std::vector<int> middles;
        int start = -1;
        for (int row = 0; row <= strip.height; ++row)
        {
            const bool drawn = row < strip.height && strip.at (0, row) != kWhite;
            if (drawn && start < 0)
                start = row;
            if (! drawn && start >= 0)
            {
                if (row - start >= 3)
                    middles.push_back (top + (start + row) / 2);
                start = -1;
            }
        }
        return middles;
    }

    /** Keeps the screen's rectangle beside the tests. */
    void keepScreen (const char* name, int x, int y, int w, int h)
    {
        const auto shown = hand.grab (x, y, w, h);
        EXPECT_TRUE (test_support::keepAsPng (QMX_SCREENSHOT_DIR, name, shown.width, shown.height, shown.argb)) << name;
    }

    ScreenHand hand;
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
    test_support::PopupMenuClicker menuHand;
    auto picked = std::async (std::launch::async, [&menuHand] {
        test_support::PopupMenuClicker::Box box;
        return menuHand.waitForMenu (box) && menuHand.clickItem (box, 0, 3, 2);
    });
    int iconX = 0, iconY = 0;
    hand.toScreen (window->id(), kIconX, kIconY, iconX, iconY);
    hand.moveTo (iconX, iconY);
    idle (100);
    // Pressed and let go at once: the press runs the menu in its own loop,
    // in which the host's GUI loop stays until the menu closes.
    hand.button (3, true);
    hand.button (3, false);
    ASSERT_TRUE (idleUntil ([&picked] { return picked.wait_for (std::chrono::milliseconds (0)) == std::future_status::ready; },
                            5000))
        << "no menu on the icon";
    ASSERT_TRUE (picked.get()) << "the menu's item was not picked";
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE (idleUntil ([&] { return hand.findWindow (kPresetEditorTitle, x, y, w, h); }, 5000))
        << "no \"" << kPresetEditorTitle << "\" window";
    waitUntilStill (x, y, w, h);
    int canvasX = 0, canvasY = 0;
    ASSERT_TRUE (findCanvas (x, y, w, h, canvasX, canvasY)) << "no canvas in the window";
    keepScreen ("graph-editor-before", x, y, w, h);

    // The pins: the LFO's first output, the filter's second input (cutoff).
    const int lfoRight = canvasX + Graph::kLfoCorner[0], lfoBottom = canvasY + Graph::kLfoCorner[1];
    const int filterBottom = canvasY + Graph::kFilterCorner[1];
    const int filterLeft = boxLeftOf (canvasX + Graph::kFilterCorner[0], filterBottom);
    const auto outputs = plugsDown (lfoRight - kPlugInset, lfoBottom - 220, lfoBottom);
    const auto inputs = plugsDown (filterLeft + kPlugInset, filterBottom - 190, filterBottom);
    ASSERT_GT (outputs.size(), (size_t) Graph::kLfoOutput) << "the LFO's output pins";
    ASSERT_GT (inputs.size(), (size_t) Graph::kFilterCutoffInput) << "the filter's input pins";
    const int fromX = lfoRight - 24, fromY = outputs[(size_t) Graph::kLfoOutput];
    const int toX = filterLeft + 24, toY = inputs[(size_t) Graph::kFilterCutoffInput];

    // The cable drawn from pin to pin.
    hand.moveTo (fromX, fromY);
    idle (80);
    hand.button (1, true);
    idle (80);
    constexpr int kSteps = 12;
    for (int s = 1; s <= kSteps; ++s)
    {
        hand.moveTo (fromX + (toX - fromX) * s / kSteps, fromY + (toY - fromY) * s / kSteps);
        idle (30);
    }
    idle (80);
    hand.button (1, false);
    idle (400);
    waitUntilStill (x, y, w, h);
    keepScreen ("graph-editor-cabled", x, y, w, h);
    const int middleX = (fromX + toX) / 2, middleY = (fromY + toY) / 2;
    EXPECT_NE (hand.grab (middleX - 1, middleY - 1, 3, 3).argb, std::vector<uint32_t> (9, kWhite))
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
    EXPECT_EQ (hand.grab (middleX - 1, middleY - 1, 3, 3).argb, std::vector<uint32_t> (9, kWhite))
        << "the canvas shows the cable gone";
    const auto after = brightness (holdNote (2.0));
    EXPECT_LT (swing (after), 0.03) << "after the undo the brightness holds again";
}
