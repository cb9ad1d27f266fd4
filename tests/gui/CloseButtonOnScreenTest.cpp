// The close button's Escape shortcut with a real key press: the X server
// delivers it to the focused window.

#include "gui/toolkit/QMXCloseButton.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
// Waiting means running the message loop, since window and key events are handled only while it
// runs.
void settle (int ms = 300) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

void pressAndReleaseEscape()
{
    // The key is sent over a connection of its own, as a keyboard would send it, and not through
    // the toolkit.
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    const auto code = XKeysymToKeycode (display, XK_Escape);
    XTestFakeKeyEvent (display, code, True, CurrentTime);
    // XSync pushes the buffered request to the server; without it the press could still be waiting
    // when the loop runs. The pause that follows lets the window see the key held before it is
    // released.
    XSync (display, False);
    settle (150);
    XTestFakeKeyEvent (display, code, False, CurrentTime);
    XSync (display, False);
    XCloseDisplay (display);
    settle();
}
} // namespace

TEST (CloseButtonOnScreen, EscapeInItsFocusedWindowClicksItOnce)
{
    juce::Component window;
    window.setBounds (100, 100, 200, 100);
    window.setWantsKeyboardFocus (true);
    window.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    window.setVisible (true);
    QMXCloseButton button (juce::Colour (100, 100, 100));
    button.setTopLeftPosition (180, 10);
    window.addAndMakeVisible (button);
    int clicks = 0;
    button.onClick = [&clicks] { ++clicks; };
    window.toFront (true);
    settle();
    window.grabKeyboardFocus();
    settle();
    // Passing true also accepts focus held by a child, such as the button.
    if (! window.hasKeyboardFocus (true))
        GTEST_SKIP() << "the display gives no keyboard focus";

    pressAndReleaseEscape();
    EXPECT_EQ (clicks, 1);
}
