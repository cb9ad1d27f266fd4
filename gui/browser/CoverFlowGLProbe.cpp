/*
 * Answers on a short-lived X connection of its own, looking first for the GLX extension and then
 * for at least one matching framebuffer configuration on the default screen.
 */
#include "gui/browser/CoverFlowGLProbe.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

namespace KORVANE_TAVIK_LOWBREL
{

bool coverFlowDisplayHasGL()
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    int errorBase = 0, eventBase = 0;
    bool available = glXQueryExtension (display, &errorBase, &eventBase) != False;
    if (available)
    {
        const int attributes[] = { GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DOUBLEBUFFER, True, GLX_RED_SIZE, 8,
                                   GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_DEPTH_SIZE, 16,
                                   GLX_X_RENDERABLE, True, None };
        int count = 0;
        GLXFBConfig* configs = glXChooseFBConfig (display, DefaultScreen (display), attributes, &count);
        available = configs != nullptr && count > 0;
        // The array is the caller's to free, so it goes even when the count is zero, and before
        // the display closes.
        if (configs != nullptr)
            XFree (configs);
    }
    XCloseDisplay (display);
    return available;
}

} // namespace KORVANE_TAVIK_LOWBREL
