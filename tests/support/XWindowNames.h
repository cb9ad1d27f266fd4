#pragma once

// Windows of the X server found by their title, as the tests' hands look for
// the plug-in's alert boxes and windows.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

namespace test_support
{

/** The first window titled `name` in the tree under `window` (four levels
    down at most: a window manager's frames hold the clients); 0 when none. */
inline ::Window findWindowNamed (Display* display, ::Window window, const std::string& name, int depth = 0)
{
    // The framework names its windows in UTF-8, which XFetchName does not read.
    XTextProperty text {};
    if (::XGetWMName (display, window, &text) != 0 && text.value != nullptr)
    {
        const bool same = std::string (reinterpret_cast<const char*> (text.value), text.nitems) == name;
        ::XFree (text.value);
        if (same)
            return window;
    }
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (depth > 4 || ::XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return 0;
    ::Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i)
        found = findWindowNamed (display, children[i], name, depth + 1);
    if (children != nullptr)
        ::XFree (children);
    return found;
}

} // namespace test_support
