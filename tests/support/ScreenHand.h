#pragma once

// A user's hand and eye on the private X server, through a connection of
// its own: it finds the plug-in's windows by title, reads the screen's
// pixels and works the pointer, buttons and keys through the server's test
// extension, in the screen's coordinates (the graph editor's window and
// menus are windows of their own, beside the host's). The graph editor's
// canvas is looked at by its white: where it starts in its window, a box's
// left edge and its plugs.

#include "RawVstWindow.h"

#include "support/XWindowNames.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdint>
#include <vector>

namespace test_support
{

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
        const ::Window window = findWindowNamed (mDisplay, DefaultRootWindow (mDisplay), title);
        ::XWindowAttributes a {};
        if (window == 0 || ::XGetWindowAttributes (mDisplay, window, &a) == 0 || a.map_state != IsViewable)
            return false;
        ::Window child = 0;
        ::XTranslateCoordinates (mDisplay, window, DefaultRootWindow (mDisplay), 0, 0, &x, &y, &child);
        width = a.width;
        height = a.height;
        return true;
    }

    /** How many pop-ups (mapped override-redirect windows, menus) the screen shows. */
    int shownPopups()
    {
        ::XSync (mDisplay, False);
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (::XQueryTree (mDisplay, DefaultRootWindow (mDisplay), &root, &parent, &children, &count) == 0)
            return 0;
        int shown = 0;
        for (unsigned int i = 0; i < count; ++i)
        {
            ::XWindowAttributes a {};
            if (::XGetWindowAttributes (mDisplay, children[i], &a) != 0 && a.override_redirect
                && a.map_state == IsViewable && a.width > 20 && a.height > 20)
                ++shown;
        }
        if (children != nullptr)
            ::XFree (children);
        return shown;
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
    /** The left button pressed at one point, moved to another in `steps`
        even moves and let go there, `pause (ms)` run between (the host's
        GUI loop, which must see each move). */
    template <typename Pause>
    void drag (int fromX, int fromY, int toX, int toY, Pause&& pause, int steps = 12)
    {
        moveTo (fromX, fromY);
        pause (80);
        button (1, true);
        pause (80);
        for (int s = 1; s <= steps; ++s)
        {
            moveTo (fromX + (toX - fromX) * s / steps, fromY + (toY - fromY) * s / steps);
            pause (30);
        }
        pause (80);
        button (1, false);
    }

    /** Keys of letters and digits, pressed and let go one after the other. */
    void type (const char* text)
    {
        for (const char* c = text; *c != 0; ++c)
        {
            const char name[2] = { *c, 0 };
            const auto symbol = ::XStringToKeysym (name);
            key (symbol, true);
            key (symbol, false);
        }
    }

private:
    ::Display* mDisplay;
};

namespace graph_canvas
{
constexpr uint32_t kWhite = 0xffffffffu;
/** A box's body starts 12 pixels inside it; an output pin's plug lies 3 to
    9 pixels inside the box's right edge, an input's inside its left. */
constexpr int kBodyInset = 12;
constexpr int kPlugInset = 6;

/** The canvas's top-left on the screen: where the white canvas starts
    inside the graph editor's window. */
inline bool findCanvas (ScreenHand& hand, int windowX, int windowY, int windowW, int windowH, int& x, int& y)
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
inline int boxLeftOf (ScreenHand& hand, int right, int bottom)
{
    const auto row = hand.grab (right - 400, bottom - 8, 400, 1);
    int x = 400 - 20;
    while (x > 0 && row.at (x - 1, 0) != kWhite)
        --x;
    return right - 400 + x - kBodyInset;
}

/** The vertical middles of a box's plugs, top first: the runs of drawn
    pixels down the screen column between the two rows. */
inline std::vector<int> plugsDown (ScreenHand& hand, int x, int top, int bottom)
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
/** Whether anything is drawn in the 3 x 3 pixels around the middle of two
    points of the canvas (a cable between two pins). */
inline bool drawnBetween (ScreenHand& hand, int fromX, int fromY, int toX, int toY)
{
    const int x = (fromX + toX) / 2, y = (fromY + toY) / 2;
    return hand.grab (x - 1, y - 1, 3, 3).argb != std::vector<uint32_t> (9, kWhite);
}
} // namespace graph_canvas

} // namespace test_support
