#pragma once

namespace KORVANE_TAVIK_LOWBREL
{

/** Whether the display can give the cover view a GL context (the GLX
    extension and a double-buffered RGBA configuration with depth). The
    framework's GL context, asked for one on a display without them, makes
    X calls on a window it never created, and Xlib ends the host. */
bool coverFlowDisplayHasGL();

} // namespace KORVANE_TAVIK_LOWBREL
