#pragma once

// After gtest and the framework: the X headers define None, Bool and Status.
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>

namespace test_support
{

/** What the X server shows of a component placed alone on the desktop
    (with the given window flags), read back from its window: once its
    pending paint is done and two looks a moment apart agree on something
    drawn (on a loaded machine the first looks may come before the window
    is shown or drawn). */
inline juce::Image screenshot (juce::Component& component, int windowFlags = 0)
{
    component.addToDesktop (windowFlags);
    component.setVisible (true);
    component.toFront (false);
    component.repaint();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (400);

    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};
    const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (component.getWindowHandle());
    const auto look = [&] {
        if (auto* peer = component.getPeer())
            peer->performAnyPendingRepaintsNow();
        XSync (display, False);
        juce::Image shot (juce::Image::RGB, component.getWidth(), component.getHeight(), true);
        if (auto* image = XGetImage (display, window, 0, 0, (unsigned) component.getWidth(),
                                     (unsigned) component.getHeight(), AllPlanes, ZPixmap))
        {
            for (int y = 0; y < component.getHeight(); ++y)
                for (int x = 0; x < component.getWidth(); ++x)
                    shot.setPixelAt (x, y, juce::Colour ((juce::uint32) (0xff000000u | (XGetPixel (image, x, y) & 0xffffffu))));
            XDestroyImage (image);
        }
        return shot;
    };
    const auto same = [] (const juce::Image& a, const juce::Image& b) {
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < a.getHeight(); ++y)
            if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
                return false;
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
    auto shot = look();
    for (int tries = 0; tries < 40; ++tries)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
        auto again = look();
        const bool settled = ! blank (again) && same (shot, again);
        shot = again;
        if (settled)
            break;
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
