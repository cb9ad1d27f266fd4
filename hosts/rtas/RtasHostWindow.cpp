#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "hosts/rtas/RtasHostWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
/** The host window's client size; false when the server does not know it. */
bool clientSize (::Display* display, ::Window window, int& width, int& height)
{
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    if (juce::X11Symbols::getInstance()->xGetGeometry (display, window, &root, &x, &y, &w, &h, &border, &depth) == 0)
        return false;
    width = static_cast<int> (w);
    height = static_cast<int> (h);
    return true;
}
} // namespace

void embedInHostWindow (void* hostWindow, int& titleWidth, int& titleHeight, juce::Component& component)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto host = static_cast<::Window> (reinterpret_cast<uintptr_t> (hostWindow));
    int width = 0, height = 0;
    if (display != nullptr)
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        clientSize (display, host, width, height);
    }
    titleWidth = width;
    titleHeight = std::max (0, height - component.getHeight());
    component.setTopLeftPosition (0, titleHeight);
    component.addToDesktop (0, hostWindow);
    if (display == nullptr)
        return;
    // The window is the host's child now, not a top-level one of ours; the
    // server must know before the host moves or resizes its own. X windows
    // clip their children already.
    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto own = static_cast<::Window> (reinterpret_cast<uintptr_t> (component.getWindowHandle()));
    juce::X11Symbols::getInstance()->xReparentWindow (display, own, host, 0, titleHeight);
    juce::X11Symbols::getInstance()->xFlush (display);
}

void resizeHostWindowToFit (void* hostWindow, int titleWidth, int titleHeight, const juce::Component& component)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return;
    // An X window is resized by its client size: the border a window
    // manager draws is a frame of its own around it.
    const auto width = std::max (titleWidth, component.getWidth());
    const auto height = component.getHeight() + titleHeight;
    if (width <= 0 || height <= 0)
        return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto host = static_cast<::Window> (reinterpret_cast<uintptr_t> (hostWindow));
    juce::X11Symbols::getInstance()->xResizeWindow (display, host, static_cast<unsigned int> (width),
                                                    static_cast<unsigned int> (height));
    juce::X11Symbols::getInstance()->xFlush (display);
}

} // namespace KORVANE_TAVIK_LOWBREL
