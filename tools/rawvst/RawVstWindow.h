#pragma once

// The host's side of a plug-in editor on X11: a top-level window of the
// host's own display connection for effEditOpen, and its pixels as the X
// server shows them (the plug-in's window inside it included).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct _XDisplay;

namespace rawvst
{

class HostWindow
{
public:
    /** A mapped window of width x height on $DISPLAY; null with `error` set
        when there is no display. */
    static std::unique_ptr<HostWindow> open (int width, int height, std::string& error);
    /** Whether $DISPLAY names a server that answers. */
    static bool displayAvailable();
    ~HostWindow();
    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;

    /** The X window id a host passes to effEditOpen. */
    unsigned long id() const noexcept { return mWindow; }
    /** Handles the host connection's pending events (as a host's GUI loop does). */
    void pump();

    /** The window's pixels, 0xAARRGGBB row by row, opaque; empty when the
        server gives none. */
    struct Pixels
    {
        int width = 0;
        int height = 0;
        std::vector<uint32_t> argb;
        uint32_t at (int x, int y) const { return argb[static_cast<size_t> (y * width + x)]; }
        /** Different colours among the pixels, counted up to `limit`. */
        int distinctColours (int limit) const;
    };
    Pixels grab();
    /** Only the rectangle at (x, y), clipped to the window. */
    Pixels grab (int x, int y, int width, int height);

    /** Moves the pointer to (x, y) of the window and presses and releases
        the left button there, as the X server's test extension makes a
        user's click; false without that extension. */
    bool click (int x, int y);
    /** Presses the left button at (x, y), moves the pointer by (dx, dy) in
        `steps` even moves and releases it there, as a hand turns a knob;
        false without the test extension. */
    bool drag (int x, int y, int dx, int dy, int steps = 10);
    /** A hand that stays: the pointer to (x, y) and the left button pressed
        and held there; moved with or without it held; and let go where it
        stands. False without the test extension. */
    bool press (int x, int y);
    /** The pointer to (x, y) and the wheel turned by `clicks` notches
        (positive: towards the user, scrolling down). */
    bool wheel (int x, int y, int clicks);
    bool moveTo (int x, int y);
    bool release();

private:
    HostWindow() = default;
    /** The window's point on the root window; false without the test extension. */
    bool toScreen (int x, int y, int& screen, int& rootX, int& rootY);
    ::_XDisplay* mDisplay = nullptr;
    unsigned long mWindow = 0;
    int mWidth = 0, mHeight = 0;
};

} // namespace rawvst
