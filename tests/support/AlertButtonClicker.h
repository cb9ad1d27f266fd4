#pragma once

// A user's hand on an alert box of the plug-in under test, through its own
// connection to the X server: it waits for a window of the box's title to
// appear, then clicks the first of its two buttons (the framework centres
// them side by side at the box's bottom, 16 pixels apart) until the box has
// gone. Its own connection lets it run on a thread of its own while the
// box's modal loop holds the host's GUI loop.

#include "support/XWindowNames.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <string>
#include <thread>

namespace test_support
{

class AlertButtonClicker
{
public:
    AlertButtonClicker() : mDisplay (::XOpenDisplay (nullptr)) {}
    ~AlertButtonClicker()
    {
        if (mDisplay != nullptr)
            ::XCloseDisplay (mDisplay);
    }
    AlertButtonClicker (const AlertButtonClicker&) = delete;
    AlertButtonClicker& operator= (const AlertButtonClicker&) = delete;

    /** Waits up to `ms` for the box titled `title`, then clicks its first
        button; true once the box has gone after a click. */
    bool clickFirstButton (const std::string& title, int ms = 5000)
    {
        if (mDisplay == nullptr)
            return false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
        ::Window box = 0;
        while (box == 0 && std::chrono::steady_clock::now() < until)
        {
            box = findWindowNamed (mDisplay, DefaultRootWindow (mDisplay), title);
            if (box == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (30));
        }
        if (box == 0)
            return false;
        // Long enough for it to have laid itself out and painted.
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        // Left of the gap between the two buttons, up from the bottom edge.
        for (const int dy : { 24, 30, 18, 36 })
            for (const int dx : { 24, 34, 14, 44 })
            {
                int x = 0, y = 0, w = 0, h = 0;
                if (! boxOf (box, x, y, w, h))
                    return true; // gone
                click (x + w / 2 - dx, y + h - dy);
                if (waitGone (title, 400))
                    return true;
            }
        return false;
    }

private:
    bool boxOf (::Window window, int& x, int& y, int& w, int& h)
    {
        XWindowAttributes a {};
        if (::XGetWindowAttributes (mDisplay, window, &a) == 0 || a.map_state != IsViewable)
            return false;
        ::Window child = 0;
        ::XTranslateCoordinates (mDisplay, window, DefaultRootWindow (mDisplay), 0, 0, &x, &y, &child);
        w = a.width;
        h = a.height;
        return true;
    }

    bool waitGone (const std::string& title, int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
        while (std::chrono::steady_clock::now() < until)
        {
            const ::Window box = findWindowNamed (mDisplay, DefaultRootWindow (mDisplay), title);
            int x = 0, y = 0, w = 0, h = 0;
            if (box == 0 || ! boxOf (box, x, y, w, h))
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (40));
        }
        return false;
    }

    void click (int x, int y)
    {
        const int screen = DefaultScreen (mDisplay);
        for (const int dx : { 4, 0 })
        {
            ::XTestFakeMotionEvent (mDisplay, screen, x + dx, y, CurrentTime);
            ::XSync (mDisplay, False);
            std::this_thread::sleep_for (std::chrono::milliseconds (80));
        }
        ::XTestFakeButtonEvent (mDisplay, 1, True, CurrentTime);
        ::XSync (mDisplay, False);
        std::this_thread::sleep_for (std::chrono::milliseconds (60));
        ::XTestFakeButtonEvent (mDisplay, 1, False, CurrentTime);
        ::XSync (mDisplay, False);
    }

    Display* mDisplay;
};

} // namespace test_support
