#pragma once

// After gtest and the framework: the X headers define None, Bool and Status.
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace test_support
{

/** What the X server shows of a component placed alone on the desktop
    (with the given window flags), read back from its window once it shows
    what the component paints. On a loaded machine the server may show the
    window late, or show it before its paint has arrived (a ground of
    whatever was there, which two looks a moment apart can agree on): the
    shot is taken when the window's pixels are the component's own paint,
    composed over black as the window composes it, within 10 s; until then
    the component is asked to paint again at each look. A component
    whose window never shows its paint (one that animates, say) gets a look
    on which two looks agree, else the last one, and the test's own checks
    decide. */
inline juce::Image screenshot (juce::Component& component, int windowFlags = 0)
{
    component.addToDesktop (windowFlags);
    component.setVisible (true);
    component.toFront (false);
    component.repaint();

    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        component.removeFromDesktop();
        return {};
    }
    const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (component.getWindowHandle());
    const int width = component.getWidth(), height = component.getHeight();
    const auto look = [&] {
        if (auto* peer = component.getPeer())
            peer->performAnyPendingRepaintsNow();
        XSync (display, False);
        juce::Image shot (juce::Image::RGB, width, height, true);
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
            return shot;
        if (auto* image = XGetImage (display, window, 0, 0, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap))
        {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    shot.setPixelAt (x, y, juce::Colour ((juce::uint32) (0xff000000u | (XGetPixel (image, x, y) & 0xffffffu))));
            XDestroyImage (image);
        }
        return shot;
    };
    // What the window should show: the component's paint over black.
    const auto painted = [&] {
        juce::Image expected (juce::Image::RGB, width, height, true);
        juce::Graphics g (expected);
        g.drawImageAt (component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f), 0, 0);
        return expected;
    };
    const auto same = [] (const juce::Image& a, const juce::Image& b, int tolerance) {
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto pa = da.getPixelColour (x, y), pb = db.getPixelColour (x, y);
                if (std::abs (pa.getRed() - pb.getRed()) > tolerance || std::abs (pa.getGreen() - pb.getGreen()) > tolerance
                    || std::abs (pa.getBlue() - pb.getBlue()) > tolerance)
                    return false;
            }
        return true;
    };
    // A window the server does not show yet reads as nothing at all (black).
    const auto blank = [] (const juce::Image& image) {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getARGB() != 0xff000000u)
                    return false;
        return true;
    };
    const auto start = juce::Time::getMillisecondCounter();
    juce::Image shot, agreed;
    for (;;)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        auto again = look();
        if (! blank (again) && same (again, painted(), 2))
        {
            shot = again;
            break;
        }
        if (! blank (again) && shot.isValid() && same (shot, again, 0))
            agreed = again;
        // A window whose paint never reached it stays black (seen now and
        // then on a loaded machine): it is asked to paint again.
        component.repaint();
        shot = again;
        if (juce::Time::getMillisecondCounter() - start > 10000)
        {
            if (agreed.isValid())
                shot = agreed;
            std::fprintf (stderr, "screenshot: the window did not show its component's paint within 10 s\n");
            break;
        }
    }
    XCloseDisplay (display);
    component.removeFromDesktop();
    return shot;
}

/** Keeps a screenshot as a PNG in the folder named by the environment's
    QMX_SCREENSHOT_DIR, else the build's (CI keeps them); nothing without
    either. */
inline void keepScreenshot (const juce::Image& shot, const juce::String& name)
{
    const char* dir = std::getenv ("QMX_SCREENSHOT_DIR");
#ifdef QMX_SCREENSHOT_DIR
    if (dir == nullptr)
        dir = QMX_SCREENSHOT_DIR;
#endif
    if (dir == nullptr || ! shot.isValid())
        return;
    const juce::File folder { juce::String (dir) };
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (out.openedOk())
        png.writeImageToStream (shot, out);
}

inline bool near (juce::Colour a, juce::Colour b, int tolerance = 8)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

} // namespace test_support
