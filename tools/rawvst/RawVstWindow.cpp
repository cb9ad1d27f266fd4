/*
 * Gives a plug-in editor a real X11 parent window, sends it pointer input through the XTest
 * extension and reads back what the server shows. Opening makes a private display connection and
 * waits for the window to be mapped, so the editor can then be placed in it. The pointer methods
 * turn window coordinates into root coordinates, then fake motion and button events with short
 * pauses in between. Grabbing converts a clipped rectangle of the window to opaque ARGB pixels.
 */
#include "RawVstWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

namespace rawvst
{

std::unique_ptr<HostWindow> HostWindow::open (int width, int height, std::string& error)
{
    Display* display = ::XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        error = "no X display";
        return nullptr;
    }
    std::unique_ptr<HostWindow> self (new HostWindow());
    self->mDisplay = display;
    self->mWidth = width;
    self->mHeight = height;
    const int screen = DefaultScreen (display);
    self->mWindow = ::XCreateSimpleWindow (display, RootWindow (display, screen), 0, 0, static_cast<unsigned> (width),
                                           static_cast<unsigned> (height), 0, BlackPixel (display, screen),
                                           BlackPixel (display, screen));
    ::XSelectInput (display, self->mWindow, StructureNotifyMask | ExposureMask);
    ::XStoreName (display, self->mWindow, "rawvst editor");
    ::XMapWindow (display, self->mWindow);
    // Mapped (through the window manager) before the plug-in reparents into it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    // Gives up after 5 seconds without an error: the window is returned even if no MapNotify came.
    // That event arrives because StructureNotifyMask was selected before mapping.
    for (bool mapped = false; ! mapped && std::chrono::steady_clock::now() < until;)
    {
        // XNextEvent blocks on an empty queue, which would defeat the time limit, so it is called
        // only while events are pending.
        while (::XPending (display) > 0)
        {
            XEvent event;
            ::XNextEvent (display, &event);
            // Once seen it stays set, whatever events follow in the same batch.
            mapped = mapped || event.type == MapNotify;
        }
        if (! mapped)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    ::XSync (display, False);
    return self;
}

bool HostWindow::displayAvailable()
{
    // A connection of its own, closed at once; open() makes another.
    Display* display = ::XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    ::XCloseDisplay (display);
    return true;
}

HostWindow::~HostWindow()
{
    if (mDisplay == nullptr)
        return;
    ::XDestroyWindow (mDisplay, mWindow);
    ::XCloseDisplay (mDisplay);
}

void HostWindow::pump()
{
    // Events are taken and dropped. XPending also flushes requests still waiting on this
    // connection.
    while (::XPending (mDisplay) > 0)
    {
        XEvent event;
        ::XNextEvent (mDisplay, &event);
    }
}

bool HostWindow::toScreen (int x, int y, int& screen, int& rootX, int& rootY)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // Asked before any fake event is sent; the methods that send them all pass through here and
    // return false without it.
    if (! ::XTestQueryExtension (mDisplay, &eventBase, &errorBase, &major, &minor))
        return false;
    ::Window child = 0;
    // With the window's corner at (100, 50) on the root, the point (10, 20) becomes (110, 70).
    // `child` is an output the call demands and is not used.
    screen = DefaultScreen (mDisplay);
    ::XTranslateCoordinates (mDisplay, mWindow, RootWindow (mDisplay, screen), x, y, &rootX, &rootY, &child);
    return true;
}

bool HostWindow::click (int x, int y)
{
    // The plug-in sees the pointer arrive before the press, as from a hand.
    if (! press (x, y))
        return false;
    // The button stays down for a moment, so press and release don't arrive together.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    return release();
}

bool HostWindow::drag (int x, int y, int dx, int dy, int steps)
{
    int screen = 0, rootX = 0, rootY = 0;
    if (! toScreen (x, y, screen, rootX, rootY))
        return false;
    // XSync waits until the server has handled the event; the sleep then leaves the receiver time
    // to react before the next one.
    const auto pause = [this] {
        ::XSync (mDisplay, False);
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
    };
    ::XTestFakeMotionEvent (mDisplay, screen, rootX, rootY, CurrentTime);
    pause();
    ::XTestFakeButtonEvent (mDisplay, 1, True, CurrentTime);
    pause();
    // Zero or negative steps become one, so the whole distance is still covered in a single move.
    steps = std::max (1, steps);
    // Each position is worked out from the start, so rounding doesn't add up: dx = 25 in 10 steps
    // visits 2, 5, 7, 10 and so on to exactly 25, where adding 25 / 10 each time would end at 20.
    for (int i = 1; i <= steps; ++i)
    {
        ::XTestFakeMotionEvent (mDisplay, screen, rootX + dx * i / steps, rootY + dy * i / steps, CurrentTime);
        pause();
    }
    ::XTestFakeButtonEvent (mDisplay, 1, False, CurrentTime);
    ::XSync (mDisplay, False);
    return true;
}

bool HostWindow::press (int x, int y)
{
    if (! moveTo (x, y))
        return false;
    // Leaves the editor time to notice the pointer before the button goes down.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    ::XTestFakeButtonEvent (mDisplay, 1, True, CurrentTime);
    ::XSync (mDisplay, False);
    return true;
}

bool HostWindow::wheel (int x, int y, int clicks)
{
    if (! moveTo (x, y))
        return false;
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    // The wheel's notches are buttons 4 (up) and 5 (down), pressed and let go.
    const unsigned button = clicks < 0 ? 4 : 5;
    // -3 sends button 4 three times; 0 moves the pointer and turns nothing.
    for (int i = 0; i < std::abs (clicks); ++i)
    {
        ::XTestFakeButtonEvent (mDisplay, button, True, CurrentTime);
        ::XTestFakeButtonEvent (mDisplay, button, False, CurrentTime);
        ::XSync (mDisplay, False);
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return true;
}

bool HostWindow::moveTo (int x, int y)
{
    int screen = 0, rootX = 0, rootY = 0;
    if (! toScreen (x, y, screen, rootX, rootY))
        return false;
    ::XTestFakeMotionEvent (mDisplay, screen, rootX, rootY, CurrentTime);
    ::XSync (mDisplay, False);
    return true;
}

bool HostWindow::release()
{
    int screen = 0, rootX = 0, rootY = 0;
    // Called for the extension check alone: the coordinates go unused and the pointer stays where
    // it is.
    if (! toScreen (0, 0, screen, rootX, rootY))
        return false;
    ::XTestFakeButtonEvent (mDisplay, 1, False, CurrentTime);
    ::XSync (mDisplay, False);
    return true;
}

HostWindow::Pixels HostWindow::grab()
{
    return grab (0, 0, mWidth, mHeight);
}

HostWindow::Pixels HostWindow::grab (int x, int y, int width, int height)
{
    Pixels pixels;
    // The origin is clamped first, as the size limits depend on it: in a window 800 wide, x = 700
    // with width 200 leaves 100. The server answers a rectangle reaching past the window with an
    // error instead of an image.
    x = std::clamp (x, 0, mWidth);
    y = std::clamp (y, 0, mHeight);
    width = std::clamp (width, 0, mWidth - x);
    height = std::clamp (height, 0, mHeight - y);
    // An image of zero width or height is an X error too, so it is never requested.
    if (width == 0 || height == 0)
        return pixels;
    ::XSync (mDisplay, False);
    // The XSync before it lets earlier requests on this connection finish. Drawing by other
    // connections is not waited for.
    XImage* image = ::XGetImage (mDisplay, mWindow, x, y, static_cast<unsigned> (width),
                                 static_cast<unsigned> (height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.argb.resize (static_cast<size_t> (width) * static_cast<size_t> (height));
    // A 24-bit true-colour server in the host's byte order, as Xvfb's is,
    // is read row by row; anything else pixel by pixel.
    const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00
                        && image->blue_mask == 0xff && image->byte_order == LSBFirst;
    for (int row = 0; row < height; ++row)
    {
        auto* out = pixels.argb.data() + static_cast<size_t> (row) * static_cast<size_t> (width);
        if (direct)
        {
            // Rows are copied one at a time because bytes_per_line may include padding beyond
            // width * 4.
            std::memcpy (out, image->data + static_cast<ptrdiff_t> (row) * image->bytes_per_line,
                         static_cast<size_t> (width) * 4);
            // The top byte carries no colour and may hold anything, so alpha is forced: 0x00336699
            // becomes 0xff336699.
            for (int column = 0; column < width; ++column)
                out[column] |= 0xff000000u;
        }
        else
        {
            for (int column = 0; column < width; ++column)
                out[column] = 0xff000000u | (static_cast<uint32_t> (XGetPixel (image, column, row)) & 0x00ffffffu);
        }
    }
    // Frees the image's pixel data along with its header, so it comes after the last read.
    XDestroyImage (image);
    return pixels;
}

int HostWindow::Pixels::distinctColours (int limit) const
{
    std::set<uint32_t> seen;
    for (const auto pixel : argb)
    {
        seen.insert (pixel);
        // Stops early to spare large images the full scan: a limit of 2 is enough to tell a plain
        // area from a drawn one. The check follows the insert, so a limit below 1 still counts the
        // first pixel.
        if (static_cast<int> (seen.size()) >= limit)
            break;
    }
    return static_cast<int> (seen.size());
}

} // namespace rawvst
