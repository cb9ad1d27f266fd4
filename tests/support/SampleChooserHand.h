#pragma once

// A second hand on the plug-in's sample chooser, as a user works it: the
// chooser opens in the user's documents folder (the tests give HOME a
// folder of their own), the hand highlights its first file, may play it in
// the preview pane, and double-clicks it.

#include "RawVstHost.h"

#include "support/RawHostSession.h"
#include "support/StorePictures.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test_support
{

/** A second hand on the plug-in's sample chooser, through its own X
    connection, on a thread of its own while the chooser's modal loop holds
    the host's GUI thread. While the chooser is open the host's GUI thread
    renders nothing, so the hand renders the host's audio itself. */
class SampleChooserHand
{
public:
    /** Shots of the whole screen go to `keepFolder` (none when empty). */
    SampleChooserHand (rawvst::Instance& instance, int block, std::string keepFolder = {})
        : mInstance (instance), mBlock (block), mKeepFolder (std::move (keepFolder))
    {
        mDisplay = ::XOpenDisplay (nullptr);
        if (mDisplay != nullptr)
            collect (DefaultRootWindow (mDisplay), 6, mBefore);
    }
    ~SampleChooserHand()
    {
        if (mDisplay != nullptr)
            ::XCloseDisplay (mDisplay);
    }

    /** What the hand saw and heard; `failure` says where it stopped. */
    struct Result
    {
        std::string failure;
        std::vector<float> previewed;   // the main pair while the preview played
    };

    /** Finds the chooser, highlights the folder's first file, plays it in
        the preview pane when `preview` is set, and double-clicks it. */
    Result work (bool preview = true)
    {
        Result result;
        if (mDisplay == nullptr)
            return fail (result, "no X connection");
        ::Window dialog = 0;
        if (! waitForDialog (dialog, 20000))
        {
            result.failure = "no chooser window; windows: " + namesUnder (DefaultRootWindow (mDisplay), 6);
            return result;
        }
        // The list comes with the folder's contents: its top-left and right edge.
        int listTop = -1, listRight = -1, column = 0;
        for (int tries = 0; tries < 40 && listTop < 0; ++tries)
        {
            renderFor (50);
            findList (dialog, listTop, listRight, column);
        }
        keepRoot ("editor-sample-chooser-open");
        if (listTop < 0)
            return fail (result, "no file list in the chooser");
        // The folder's one file, highlighted: the preview reads it and shows.
        click (dialog, column, listTop + 8);
        renderFor (800);
        if (preview)
        {
            // "Play" in the preview pane, 200 wide beside the list, 90 x 80 at (55, 50).
            const size_t beforePlay = mHeard.size();
            click (dialog, listRight + 20 + 100, listTop + 90);
            renderFor (700);
            // The pane reads the file on a thread of its own: on a loaded
            // machine it starts late, so the hand listens on until it hears
            // it, and a little past that.
            for (int tries = 0; tries < 50 && ! heardSince (beforePlay); ++tries)
                renderFor (100);
            renderFor (200);
            result.previewed.assign (mHeard.begin() + (long) beforePlay, mHeard.end());
            keepRoot ("editor-sample-chooser-preview");
        }
        // Chosen: a double click on the file confirms the chooser. Nothing is
        // rendered after it: the host's GUI thread, out of the chooser's modal
        // loop, renders again, and a host never renders from two threads at once.
        click (dialog, column, listTop + 8, 2, false);
        if (! waitForWindowGone (dialog, 20000))
            return fail (result, "the chooser stayed open");
        return result;
    }

private:
    static Result& fail (Result& r, const char* why)
    {
        r.failure = why;
        return r;
    }

    /** Whether anything but silence was heard from `from` on. */
    bool heardSince (size_t from) const
    {
        for (size_t i = from; i < mHeard.size(); ++i)
            if (std::abs (mHeard[i]) > 1.0e-4f)
                return true;
        return false;
    }

    /** Renders ms of the host's audio (kept in mHeard), and lets the GUI go on meanwhile. */
    void renderFor (int ms)
    {
        const int frames = (int) (ms * 44.1);
        const auto out = renderMainPair (mInstance, frames, mBlock);
        mHeard.insert (mHeard.end(), out.begin(), out.end());
        std::this_thread::sleep_for (std::chrono::milliseconds (ms / 4));
    }

    /** The window's title: its _NET_WM_NAME, else its WM_NAME. */
    std::string titleOf (::Window w)
    {
        std::string title;
        const ::Atom netName = ::XInternAtom (mDisplay, "_NET_WM_NAME", False);
        const ::Atom utf8 = ::XInternAtom (mDisplay, "UTF8_STRING", False);
        ::Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        if (::XGetWindowProperty (mDisplay, w, netName, 0, 256, False, utf8, &type, &format, &items, &left, &data)
                == Success
            && data != nullptr)
            title.assign (reinterpret_cast<const char*> (data), items);
        if (data != nullptr)
            ::XFree (data);
        if (title.empty())
        {
            char* name = nullptr;
            if (::XFetchName (mDisplay, w, &name) != 0 && name != nullptr)
                title = name;
            if (name != nullptr)
                ::XFree (name);
        }
        return title;
    }

    bool named (::Window w, const char* title) { return titleOf (w) == title; }

    /** The whole screen, kept beside the tests. */
    void keepRoot (const char* name)
    {
        if (mKeepFolder.empty())
            return;
        const ::Window root = DefaultRootWindow (mDisplay);
        ::XWindowAttributes a {};
        if (::XGetWindowAttributes (mDisplay, root, &a) == 0)
            return;
        ::XImage* image = ::XGetImage (mDisplay, root, 0, 0, (unsigned) a.width, (unsigned) a.height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return;
        std::vector<uint32_t> argb ((size_t) a.width * (size_t) a.height);
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                argb[(size_t) y * (size_t) a.width + (size_t) x] = (uint32_t) (XGetPixel (image, x, y) | 0xff000000u);
        XDestroyImage (image);
        keepAsPng (mKeepFolder, name, a.width, a.height, argb);
    }

    std::string namesUnder (::Window under, int depth)
    {
        std::string names;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (::XQueryTree (mDisplay, under, &root, &parent, &children, &count) == 0)
            return names;
        for (unsigned int i = 0; i < count; ++i)
        {
            ::XWindowAttributes a {};
            ::XGetWindowAttributes (mDisplay, children[i], &a);
            const auto name = titleOf (children[i]);
            if (! name.empty() || (a.map_state == IsViewable && a.width > 50))
                names += "[" + (name.empty() ? std::string ("?") : name) + (a.map_state == IsViewable ? " shown " : " hidden ")
                         + std::to_string (a.width) + "x" + std::to_string (a.height) + "] ";
            if (depth > 0)
                names += namesUnder (children[i], depth - 1);
        }
        if (children != nullptr)
            ::XFree (children);
        return names;
    }

    /** The viewable windows below `under`, depth first. */
    void collect (::Window under, int depth, std::vector<::Window>& out)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (::XQueryTree (mDisplay, under, &root, &parent, &children, &count) == 0)
            return;
        for (unsigned int i = 0; i < count; ++i)
        {
            ::XWindowAttributes a {};
            if (::XGetWindowAttributes (mDisplay, children[i], &a) == 0 || a.map_state != IsViewable)
                continue;
            out.push_back (children[i]);
            if (depth > 0)
                collect (children[i], depth - 1, out);
        }
        if (children != nullptr)
            ::XFree (children);
    }

    /** The chooser: the window titled so, else the innermost window of at
        least 400 x 300 that came after the hand. */
    bool waitForDialog (::Window& window, int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
        while (std::chrono::steady_clock::now() < until)
        {
            std::vector<::Window> now;
            collect (DefaultRootWindow (mDisplay), 6, now);
            window = 0;
            for (const auto w : now)
            {
                ::XWindowAttributes a {};
                if (std::find (mBefore.begin(), mBefore.end(), w) != mBefore.end()
                    || ::XGetWindowAttributes (mDisplay, w, &a) == 0 || a.width < 400 || a.height < 300)
                    continue;
                if (named (w, kChooserTitle))
                {
                    window = w;
                    break;
                }
                window = w;
            }
            if (window != 0)
            {
                return true;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (30));
        }
        return false;
    }

    bool waitForWindowGone (::Window window, int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
        while (std::chrono::steady_clock::now() < until)
        {
            ::XWindowAttributes a {};
            ::XSync (mDisplay, False);
            if (::XGetWindowAttributes (mDisplay, window, &a) == 0 || a.map_state != IsViewable)
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (30));
        }
        return false;
    }

    /** The list: the first navy run of 30 rows down a column a quarter in. */
    void findList (::Window dialog, int& top, int& right, int& column)
    {
        ::XWindowAttributes a {};
        if (::XGetWindowAttributes (mDisplay, dialog, &a) == 0)
            return;
        ::XImage* image = ::XGetImage (mDisplay, dialog, 0, 0, (unsigned) a.width, (unsigned) a.height, AllPlanes,
                                       ZPixmap);
        if (image == nullptr)
            return;
        auto at = [image] (int x, int y) { return (uint32_t) (XGetPixel (image, x, y) | 0xff000000u); };
        column = a.width / 4;
        for (int y = 0; y + 30 < a.height && top < 0; ++y)
        {
            bool run = true;
            for (int k = 0; k < 30 && run; ++k)
                run = at (column, y + k) == kListArgb;
            if (run)
                top = y;
        }
        if (top >= 0)
        {
            // Below the first row's text, along the list's navy to its edge.
            const int y = top + 40;
            int x = column;
            while (x + 1 < a.width && at (x + 1, y) == kListArgb)
                ++x;
            right = x + 1;
        }
        XDestroyImage (image);
    }

    /** Clicks at (x, y) in the dialog, rendering before the press and, when
        `renderAfter`, after the release (while the chooser holds the host's
        GUI thread). */
    void click (::Window dialog, int x, int y, int times = 1, bool renderAfter = true)
    {
        int rootX = 0, rootY = 0;
        ::Window child = 0;
        ::XTranslateCoordinates (mDisplay, dialog, DefaultRootWindow (mDisplay), x, y, &rootX, &rootY, &child);
        const int screen = DefaultScreen (mDisplay);
        ::XTestFakeMotionEvent (mDisplay, screen, rootX, rootY, CurrentTime);
        ::XSync (mDisplay, False);
        renderFor (80);
        for (int t = 0; t < times; ++t)
        {
            ::XTestFakeButtonEvent (mDisplay, 1, True, CurrentTime);
            ::XSync (mDisplay, False);
            std::this_thread::sleep_for (std::chrono::milliseconds (30));
            ::XTestFakeButtonEvent (mDisplay, 1, False, CurrentTime);
            ::XSync (mDisplay, False);
            std::this_thread::sleep_for (std::chrono::milliseconds (40));
        }
        if (renderAfter)
            renderFor (60);
    }

    static constexpr const char* kChooserTitle = "Please select a file";
    /** The chooser's file list (the dialog look's navy). */
    static constexpr uint32_t kListArgb = 0xff0f1d2a;

    rawvst::Instance& mInstance;
    int mBlock;
    std::string mKeepFolder;
    ::Display* mDisplay = nullptr;
    std::vector<::Window> mBefore;
    std::vector<float> mHeard;
};

} // namespace test_support
