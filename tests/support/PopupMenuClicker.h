#pragma once

// A user's hand on a pop-up menu of the plug-in under test, through its own
// connection to the X server: it waits for a menu window to appear (a
// mapped override-redirect window that was not there before), then points
// at one of its equally tall items and clicks it. Its own connection lets it
// run on a thread of its own while a modal menu holds the host's GUI loop.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

namespace test_support
{

class PopupMenuClicker
{
public:
    struct Box
    {
        int x = 0, y = 0, width = 0, height = 0;
    };

    /** Notes the windows there are now; a menu is a window made after. */
    PopupMenuClicker() : mDisplay (::XOpenDisplay (nullptr))
    {
        if (mDisplay != nullptr)
            mBefore = popupWindows();
    }
    ~PopupMenuClicker()
    {
        if (mDisplay != nullptr)
            ::XCloseDisplay (mDisplay);
    }
    PopupMenuClicker (const PopupMenuClicker&) = delete;
    PopupMenuClicker& operator= (const PopupMenuClicker&) = delete;

    /** Waits up to `ms` for a new menu window; its box on the root window. */
    bool waitForMenu (Box& box, int ms = 3000)
    {
        if (mDisplay == nullptr)
            return false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
        while (std::chrono::steady_clock::now() < until)
        {
            for (const auto window : popupWindows())
                if (mBefore.count (window) == 0 && boxOf (window, box) && box.height > 20 && box.width > 20)
                {
                    mMenu = window;
                    return true;
                }
            std::this_thread::sleep_for (std::chrono::milliseconds (30));
        }
        return false;
    }

    /** Points at item `index` of `count` equally tall items between the
        menu's `border`-pixel top and bottom edges, lets the menu see the
        pointer there, and clicks. */
    bool clickItem (const Box& box, int index, int count, int border)
    {
        if (mDisplay == nullptr || count <= 0)
            return false;
        const double item = (double) (box.height - 2 * border) / count;
        const int x = box.x + box.width / 3;
        const int y = box.y + border + (int) (item * (index + 0.5));
        const int screen = DefaultScreen (mDisplay);
        for (const int dy : { 6, 0 })
        {
            ::XTestFakeMotionEvent (mDisplay, screen, x, y + dy, CurrentTime);
            ::XSync (mDisplay, False);
            std::this_thread::sleep_for (std::chrono::milliseconds (150));
        }
        ::XTestFakeButtonEvent (mDisplay, 1, True, CurrentTime);
        ::XSync (mDisplay, False);
        std::this_thread::sleep_for (std::chrono::milliseconds (60));
        ::XTestFakeButtonEvent (mDisplay, 1, False, CurrentTime);
        ::XSync (mDisplay, False);
        return true;
    }

    /** Whether the menu found last is still mapped. */
    bool menuShown()
    {
        Box box;
        return mMenu != 0 && boxOf (mMenu, box);
    }

private:
    std::set<::Window> popupWindows()
    {
        std::set<::Window> found;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (::XQueryTree (mDisplay, DefaultRootWindow (mDisplay), &root, &parent, &children, &count) == 0)
            return found;
        for (unsigned int i = 0; i < count; ++i)
        {
            ::XWindowAttributes attributes {};
            if (::XGetWindowAttributes (mDisplay, children[i], &attributes) != 0 && attributes.override_redirect
                && attributes.map_state == IsViewable)
                found.insert (children[i]);
        }
        if (children != nullptr)
            ::XFree (children);
        return found;
    }

    bool boxOf (::Window window, Box& box)
    {
        ::XWindowAttributes attributes {};
        if (::XGetWindowAttributes (mDisplay, window, &attributes) == 0 || attributes.map_state != IsViewable)
            return false;
        ::Window child = 0;
        ::XTranslateCoordinates (mDisplay, window, DefaultRootWindow (mDisplay), 0, 0, &box.x, &box.y, &child);
        box.width = attributes.width;
        box.height = attributes.height;
        return true;
    }

    ::Display* mDisplay;
    std::set<::Window> mBefore;
    ::Window mMenu = 0;
};

} // namespace test_support
