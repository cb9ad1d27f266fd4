#pragma once

// The host's plug-in window as the editor view's wrapper sits in it: a
// native child window below the host's title area, and the host window
// resized around it. X11 here; the window is the host port's window handle.

namespace juce
{
class Component;
}

namespace KORVANE_TAVIK_LOWBREL
{

/** Gives the component a native window of its own as a child of the host
    window, below the title area: titleWidth becomes the host window's
    client width and titleHeight what its client height has above the
    component (at least 0). Message thread. */
void embedInHostWindow (void* hostWindow, int& titleWidth, int& titleHeight, juce::Component& component);

/** Resizes the host window, without moving or raising it, to the larger of
    the title width and the component's width, by the component's height
    plus the title height, plus the window's border. Message thread. */
void resizeHostWindowToFit (void* hostWindow, int titleWidth, int titleHeight, const juce::Component& component);

} // namespace KORVANE_TAVIK_LOWBREL
