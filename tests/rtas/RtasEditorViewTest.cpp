// The editor view through the built QMXRtas.so in our stand-in host on a
// private X server: the host asks for the view's rectangle, attaches the view
// to its plug-in window, idles its user-interface thread and detaches and
// closes the view, while a thread of its own renders blocks as its audio
// thread does. What the X server shows and what the plug-in reported to the
// host are checked.

#include "RtasTestHost.h"
#include "RawVstWindow.h"

#include "support/StoreImage.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

using rtashost::ControlReport;
using rtashost::RtasTestHost;
using rtashost::TempFolders;

namespace
{
constexpr int kEditorWidth = 920;
constexpr int kEditorHeight = 710;
constexpr int kParameters = 767;
constexpr int kFrames = 256;

int ignoreXError (Display*, XErrorEvent*) { return 0; }

/** The control value a parameter value is reported as. */
int32_t toControl (double x)
{
    return static_cast<int32_t> (std::nearbyint (std::clamp (x * 4294967295.0 - 2147483648.0, -2147483648.0, 2147483647.0)));
}

int distance (uint32_t a, uint32_t b)
{
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8)
        most = std::max (most, std::abs (static_cast<int> ((a >> shift) & 0xff) - static_cast<int> ((b >> shift) & 0xff)));
    return most;
}

/** A window's place in its parent and its size, from the X server. */
struct Geometry
{
    int x = 0, y = 0, width = 0, height = 0;
};

class RtasEditorView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! rawvst::HostWindow::displayAvailable())
            GTEST_SKIP() << "no X display";
        ASSERT_TRUE (host.loaded()) << host.error();
        ASSERT_EQ (host.newPlugIn(), QmxRtasOk);
        ASSERT_EQ (host.createProcess (process), QmxRtasOk);
        host.routines().setHostValue (process, QmxRtasSampleRate, 44100);
        host.routines().setHostValue (process, QmxRtasHardwareBufferSize, kFrames);
        host.routines().setHostValue (process, QmxRtasMidiInterfaceVersion, 7);
        XSetErrorHandler (ignoreXError);
        mDisplay = ::XOpenDisplay (nullptr);
    }

    void TearDown() override
    {
        stopAudio();
        if (process != nullptr)
        {
            EXPECT_EQ (host.destroyProcess (process), QmxRtasOk);
        }
        if (mDisplay != nullptr)
            ::XCloseDisplay (mDisplay);
    }

    /** The host's plug-in window, with a title area above where the editor goes. */
    void openWindow (int height = kEditorHeight + 30)
    {
        std::string error;
        window = rawvst::HostWindow::open (kEditorWidth, height, error);
        ASSERT_NE (window, nullptr) << error;
        port.window = window->id();
    }

    /** The host's user-interface thread between its calls. */
    void idleFor (std::chrono::milliseconds span)
    {
        const auto until = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < until)
        {
            host.idle (10);
            if (window != nullptr)
                window->pump();
        }
    }

    /** Idles until the host's window shows more than a few colours; false after ten seconds. */
    bool idleUntilPainted()
    {
        for (int i = 0; i < 200; ++i)
        {
            idleFor (std::chrono::milliseconds (50));
            if (window->grab().distinctColours (5) > 4)
                return true;
        }
        return false;
    }

    /** The host's audio thread: blocks of silence at about the rate they play. */
    void startAudio()
    {
        mRendering = true;
        mAudio = std::thread ([this] {
            const std::vector<float> silence (kFrames, 0.0f);
            while (mRendering.load())
            {
                host.render (process, silence, silence);
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });
        // The first block asks for the preparation, which the host's idle time runs.
        for (int i = 0; i < 200 && host.probe (process, QmxRtasProbePrepared) != 1.0; ++i)
            idleFor (std::chrono::milliseconds (20));
        ASSERT_EQ (host.probe (process, QmxRtasProbePrepared), 1.0);
    }

    void stopAudio()
    {
        mRendering = false;
        if (mAudio.joinable())
            mAudio.join();
    }

    /** The plug-in's windows inside the host's, as the X server has them. */
    std::vector<Geometry> childWindows()
    {
        std::vector<Geometry> found;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (::XQueryTree (mDisplay, window->id(), &root, &parent, &children, &count) == 0)
            return found;
        for (unsigned i = 0; i < count; ++i)
        {
            ::Window r = 0;
            int x = 0, y = 0;
            unsigned w = 0, h = 0, border = 0, depth = 0;
            if (::XGetGeometry (mDisplay, children[i], &r, &x, &y, &w, &h, &border, &depth) != 0)
                found.push_back ({ x, y, static_cast<int> (w), static_cast<int> (h) });
        }
        if (children != nullptr)
            ::XFree (children);
        return found;
    }

    Geometry hostWindowGeometry()
    {
        ::Window r = 0;
        int x = 0, y = 0;
        unsigned w = 0, h = 0, border = 0, depth = 0;
        ::XGetGeometry (mDisplay, window->id(), &r, &x, &y, &w, &h, &border, &depth);
        return { x, y, static_cast<int> (w), static_cast<int> (h) };
    }

    /** The pointer to (x, y) of the host window, as a hand moves it. */
    void pointerTo (int x, int y)
    {
        int rootX = 0, rootY = 0;
        ::Window child = 0;
        ::XTranslateCoordinates (mDisplay, window->id(), DefaultRootWindow (mDisplay), x, y, &rootX, &rootY, &child);
        ::XTestFakeMotionEvent (mDisplay, -1, rootX, rootY, CurrentTime);
        ::XSync (mDisplay, False);
        idleFor (std::chrono::milliseconds (40));
    }

    void button (bool down)
    {
        ::XTestFakeButtonEvent (mDisplay, 1, down ? True : False, CurrentTime);
        ::XSync (mDisplay, False);
        idleFor (std::chrono::milliseconds (40));
    }

    std::vector<ControlReport> reportsOf (int32_t index)
    {
        std::vector<ControlReport> found;
        for (const auto& r : host.reportsSoFar())
            if (r.index == index)
                found.push_back (r);
        return found;
    }

    TempFolders folders;
    RtasTestHost host { QMX_RTAS_PATH };
    QmxRtasProcess* process = nullptr;
    std::unique_ptr<rawvst::HostWindow> window;
    RtasTestHost::Port port;
    Display* mDisplay = nullptr;

private:
    std::atomic<bool> mRendering { false };
    std::thread mAudio;
};
} // namespace

// The view is the editor's size; attached, the editor shows in the host's
// window below its title area, and the new size goes to the host as the
// resize token once the host has idled past its delay.
TEST_F (RtasEditorView, TheEditorShowsInTheHostWindowBelowItsTitleAndItsSizeGoesToTheHost)
{
    openWindow (kEditorHeight + 30);
    QmxRtasViewRect rect {};
    ASSERT_TRUE (host.viewRect (process, rect));
    EXPECT_EQ (rect.top, 0);
    EXPECT_EQ (rect.left, 0);
    EXPECT_EQ (rect.bottom, kEditorHeight);
    EXPECT_EQ (rect.right, kEditorWidth);
    EXPECT_TRUE (host.tokensSoFar().empty()) << "the size goes out after the delay, not at once";

    ASSERT_EQ (host.attachView (process, &port), QmxRtasOk);
    ASSERT_TRUE (idleUntilPainted());
    idleFor (std::chrono::milliseconds (400));

    const auto children = childWindows();
    ASSERT_EQ (children.size(), 1u);
    EXPECT_EQ (children[0].x, 0);
    EXPECT_EQ (children[0].y, 30);
    EXPECT_EQ (children[0].width, kEditorWidth);
    EXPECT_EQ (children[0].height, kEditorHeight);

    // The editor's pictures at their places, 30 lower for the title: the
    // main panel's at (11, 8) of the panel at 32, its corner arrows.
    const auto shot = window->grab();
    const struct
    {
        int id, x, y;
        std::vector<std::pair<int, int>> points;
    } pictures[] = {
        { 1, 11, 32 + 8, { { 4, 192 }, { 859, 112 } } },
        { 5, 20, 32 + 10, { { 16, 16 }, { 8, 24 } } },
        { 6, 847, 32 + 613, { { 16, 16 }, { 8, 24 } } },
    };
    for (const auto& picture : pictures)
    {
        const auto image = test_support::shownStoreImage (picture.id);
        ASSERT_TRUE (image.isValid()) << "picture " << picture.id;
        for (const auto& [x, y] : picture.points)
            EXPECT_LE (distance (shot.at (picture.x + x, 30 + picture.y + y), image.getPixelAt (x, y).getARGB()), 3)
                << "picture " << picture.id << " point " << x << "," << y;
    }
    // Kept for CI to show.
    const auto png = juce::File (QMX_SCREENSHOT_DIR).getChildFile ("rtas-editor.png");
    png.getParentDirectory().createDirectory();
    png.deleteFile();
    juce::Image image (juce::Image::ARGB, shot.width, shot.height, false);
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            image.setPixelAt (x, y, juce::Colour (shot.at (x, y)));
    juce::FileOutputStream out (png);
    EXPECT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out));

    const auto tokens = host.tokensSoFar();
    ASSERT_EQ (tokens.size(), 1u);
    const auto& token = tokens[0];
    EXPECT_EQ (token.hostId, 1);
    EXPECT_EQ (token.hostIdAgain, 1);
    EXPECT_EQ (token.codes[0], QMX_RTAS_FOURCC ('S', 'E', 'T', 'V'));
    EXPECT_EQ (token.codes[1], QMX_RTAS_FOURCC ('W', 'N', 'R', 'S'));
    EXPECT_EQ (token.codes[2], QMX_RTAS_FOURCC ('D', 'G', 'D', 'N'));
    EXPECT_EQ (token.codes[3], QMX_RTAS_FOURCC ('P', 'r', 'o', 'c'));
    EXPECT_EQ (token.kind, 38);
    const auto* bytes = reinterpret_cast<const unsigned char*> (&token);
    EXPECT_TRUE (std::all_of (bytes + 24, bytes + 36, [] (unsigned char b) { return b == 0; }))
        << "the zero bytes, and those the host ignores, carry nothing";
    EXPECT_EQ (host.probe (process, QmxRtasProbeEditorOpen), 1.0);

    // The same size again sends nothing more.
    ASSERT_TRUE (host.viewRect (process, rect));
    idleFor (std::chrono::milliseconds (200));
    EXPECT_EQ (host.tokensSoFar().size(), 1u);
}

// The title area is what the host's window has above the editor: none when
// the window is shorter than the editor.
TEST_F (RtasEditorView, TheTitleAreaIsWhatTheHostWindowHasAboveTheEditor)
{
    for (const auto& [windowHeight, title] : { std::pair { kEditorHeight + 57, 57 }, std::pair { 500, 0 } })
    {
        openWindow (windowHeight);
        ASSERT_EQ (host.attachView (process, &port), QmxRtasOk);
        idleFor (std::chrono::milliseconds (100));
        const auto children = childWindows();
        ASSERT_EQ (children.size(), 1u) << "window height " << windowHeight;
        EXPECT_EQ (children[0].y, title) << "window height " << windowHeight;
        ASSERT_EQ (host.detachView (process), QmxRtasOk);
    }
}

// A detach deletes the editor and its window; the next attach builds a new
// editor. An attach without a detach keeps the editor in a new wrapper.
// Closing the view, or the process with its view attached, leaves nothing.
TEST_F (RtasEditorView, ADetachDeletesTheEditorAndAnAttachWithoutOneKeepsIt)
{
    openWindow();
    ASSERT_EQ (host.attachView (process, &port), QmxRtasOk);
    ASSERT_TRUE (idleUntilPainted());
    EXPECT_EQ (host.probe (process, QmxRtasProbeEditorsMade), 1.0);

    ASSERT_EQ (host.attachView (process, &port), QmxRtasOk);
    idleFor (std::chrono::milliseconds (100));
    EXPECT_EQ (host.probe (process, QmxRtasProbeEditorsMade), 1.0) << "the same editor";
    EXPECT_EQ (childWindows().size(), 1u) << "the old wrapper's window is gone";
    ASSERT_TRUE (idleUntilPainted());

    ASSERT_EQ (host.detachView (process), QmxRtasOk);
    idleFor (std::chrono::milliseconds (100));
    EXPECT_EQ (host.probe (process, QmxRtasProbeEditorOpen), 0.0);
    EXPECT_TRUE (childWindows().empty());
    // With the editor gone, a host change on its user-interface thread is applied, not lost.
    ASSERT_EQ (host.routines().setControlValue (process, 2, toControl (0.25)), QmxRtasOk);
    EXPECT_NEAR (host.probe (process, QmxRtasProbeEngineParameter, 0), 0.25, 1e-6);

    ASSERT_EQ (host.attachView (process, &port), QmxRtasOk);
    ASSERT_TRUE (idleUntilPainted());
    EXPECT_EQ (host.probe (process, QmxRtasProbeEditorsMade), 2.0) << "a new editor";
    EXPECT_EQ (host.probe (process, QmxRtasProbeEditorOpen), 1.0);

    ASSERT_EQ (host.closeView (process), QmxRtasOk);
    idleFor (std::chrono::milliseconds (100));
    EXPECT_EQ (host.probe (process, QmxRtasProbeEditorOpen), 0.0);
    EXPECT_TRUE (childWindows().empty());

    ASSERT_EQ (host.attachView (process, &port), QmxRtasOk);
    ASSERT_TRUE (idleUntilPainted());
    ASSERT_EQ (host.destroyProcess (process), QmxRtasOk);
    process = nullptr;
    idleFor (std::chrono::milliseconds (100));
    EXPECT_TRUE (childWindows().empty());
    EXPECT_EQ (host.probe (nullptr, QmxRtasProbeLiveProcesses), 0.0);
}

// The host's draw request paints the whole editor again, also where the
// server told the plug-in nothing (the host drew over it without an exposure).
TEST_F (RtasEditorView, ADrawRequestPaintsTheWholeEditorAgain)
{
    openWindow();
    ASSERT_EQ (host.attachView (process, &port), QmxRtasOk);
    ASSERT_TRUE (idleUntilPainted());
    idleFor (std::chrono::milliseconds (300));
    const auto children = childWindows();
    ASSERT_EQ (children.size(), 1u);

    ::Window root = 0, parent = 0, *windows = nullptr;
    unsigned count = 0;
    ASSERT_NE (::XQueryTree (mDisplay, window->id(), &root, &parent, &windows, &count), 0);
    ASSERT_EQ (count, 1u);
    const ::Window wrapper = windows[0];
    ::XFree (windows);
    GC gc = ::XCreateGC (mDisplay, wrapper, 0, nullptr);
    ::XSetForeground (mDisplay, gc, 0xff00ff);
    ::XFillRectangle (mDisplay, wrapper, gc, 0, 0, kEditorWidth, kEditorHeight);
    ::XFreeGC (mDisplay, gc);
    ::XSync (mDisplay, False);
    const auto magentaPixels = [this] {
        const auto shot = window->grab (0, 30, kEditorWidth, kEditorHeight);
        return std::count (shot.argb.begin(), shot.argb.end(), 0xffff00ffu);
    };
    // The editor's own timers (meters, lamps, the LCD) repaint parts of it, so
    // the host's drawing is checked at once rather than after a while.
    ASSERT_GT (magentaPixels(), kEditorWidth * kEditorHeight / 2) << "the host's drawing is there";

    ASSERT_EQ (host.routines().drawView (process), QmxRtasOk);
    idleFor (std::chrono::milliseconds (300));
    EXPECT_EQ (magentaPixels(), 0);
}

// Every attach brings each of the 767 host controls to its parameter's
// current value, as values only: no touch or release, which would have a
// host writing automation record them.
TEST_F (RtasEditorView, EveryAttachSendsEveryParameterValueWithoutGestures)
{
    openWindow();
    ASSERT_EQ (host.routines().setControlValue (process, 5, 1073741823), QmxRtasOk);
    for (int attach = 0; attach < 2; ++attach)
    {
        host.clearReports();
        ASSERT_EQ (host.attachView (process, &port), QmxRtasOk);
        const auto reports = host.reportsSoFar();
        ASSERT_EQ (reports.size(), static_cast<size_t> (kParameters)) << "attach " << attach;
        for (int i = 0; i < kParameters; ++i)
        {
            const auto& r = reports[static_cast<size_t> (i)];
            ASSERT_EQ (r.kind, ControlReport::Changed) << "parameter " << i;
            ASSERT_EQ (r.index, i + 2);
            ASSERT_EQ (r.value, toControl (host.probe (process, QmxRtasProbeEngineParameter, i))) << "parameter " << i;
        }
        EXPECT_EQ (reports[3].value, 1073741823) << "the host's own change comes back as it set it";
    }
    EXPECT_EQ (host.processInfo (process).applyControlValueCalls, 1) << "nothing went back into the plug-in";
}

// A drag on the editor's corner resizes the editor and the host's window
// with it; the new size goes to the host only once the button is up.
TEST_F (RtasEditorView, AResizeDuringAMouseDragIsReportedOnlyOnceTheButtonIsUp)
{
    openWindow();
    QmxRtasViewRect rect {};
    ASSERT_TRUE (host.viewRect (process, rect));
    ASSERT_EQ (host.attachView (process, &port), QmxRtasOk);
    ASSERT_TRUE (idleUntilPainted());
    idleFor (std::chrono::milliseconds (200));
    host.clearReports();

    // The corner is the editor's bottom right 15 x 15 pixels.
    pointerTo (kEditorWidth - 7, 30 + kEditorHeight - 7);
    button (true);
    for (int step = 1; step <= 5; ++step)
        pointerTo (kEditorWidth - 7, 30 + kEditorHeight - 7 - 10 * step);
    idleFor (std::chrono::milliseconds (300));
    EXPECT_TRUE (host.tokensSoFar().empty()) << "reported with the button held";
    EXPECT_EQ (hostWindowGeometry().height, 30 + kEditorHeight - 50) << "the host's window follows the editor";
    const auto children = childWindows();
    ASSERT_EQ (children.size(), 1u);
    EXPECT_EQ (children[0].height, kEditorHeight - 50);

    button (false);
    idleFor (std::chrono::milliseconds (200));
    EXPECT_EQ (host.tokensSoFar().size(), 1u);
    ASSERT_TRUE (host.viewRect (process, rect));
    EXPECT_EQ (rect.bottom, kEditorHeight - 50);
    EXPECT_EQ (rect.right, kEditorWidth);
}

// With the editor open and the audio running: a knob the user turns in the
// editor reaches the host as a touch, values and a release, and a host
// control change on the host's user-interface thread reaches its parameter.
TEST_F (RtasEditorView, ParameterChangesFlowBothWaysWithTheEditorOpen)
{
    openWindow();
    startAudio();
    ASSERT_EQ (host.attachView (process, &port), QmxRtasOk);
    ASSERT_TRUE (idleUntilPainted());
    idleFor (std::chrono::milliseconds (300));
    host.clearReports();

    // The main volume (parameter 0, control 2) knob, at (776, 42) of the
    // main panel at 32, 47 pixels wide; a drag down turns it down.
    const double before = host.probe (process, QmxRtasProbeEngineParameter, 0);
    const int knobX = 776 + 23, knobY = 30 + 32 + 42 + 23;
    pointerTo (knobX, knobY);
    button (true);
    for (int step = 1; step <= 6; ++step)
        pointerTo (knobX, knobY + 8 * step);
    button (false);
    idleFor (std::chrono::milliseconds (1200));

    const auto reports = reportsOf (2);
    std::string seen;
    for (const auto& r : reports)
        seen += "CTR"[static_cast<int> (r.kind)];
    SCOPED_TRACE ("reports of control 2: " + seen);
    ASSERT_GE (reports.size(), 3u);
    EXPECT_EQ (reports.front().kind, ControlReport::Touched);
    EXPECT_EQ (reports.back().kind, ControlReport::Released);
    EXPECT_EQ (std::count_if (reports.begin() + 1, reports.end() - 1,
                              [] (const ControlReport& r) { return r.kind == ControlReport::Changed; }),
               static_cast<long> (reports.size() - 2))
        << "values only between the touch and the release";
    const double now = host.probe (process, QmxRtasProbeEngineParameter, 0);
    EXPECT_LT (now, before) << "the drag turned the knob down";
    EXPECT_EQ (reports[reports.size() - 2].value, toControl (now)) << "the host ends at the value that plays";

    // The host's own change, with the editor open, is applied.
    ASSERT_EQ (host.routines().setControlValue (process, 2, toControl (0.75)), QmxRtasOk);
    idleFor (std::chrono::milliseconds (200));
    EXPECT_NEAR (host.probe (process, QmxRtasProbeEngineParameter, 0), 0.75, 1e-6);
}
