// The lifting text editor on a real display: it leaves its parent for a
// window of its own while focused and comes back when the focus goes.

#include "gui/toolkit/QMXLabel.h"

#include <gtest/gtest.h>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
void settle (int ms = 300) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
} // namespace

TEST (TextEditorOnScreen, LiftingEditorFloatsAtItsPlaceWhileFocusedAndReturnsAfter)
{
    juce::Component window;
    window.setBounds (100, 100, 300, 120);
    window.setWantsKeyboardFocus (true);
    window.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    window.setVisible (true);
    juce::Component holder;
    holder.setBounds (20, 30, 200, 40);
    window.addAndMakeVisible (holder);
    HackedTextEditor1 editor ("e", 0);
    editor.setBounds (5, 5, 100, 20);
    holder.addAndMakeVisible (editor);
    juce::TextEditor other ("other");
    other.setBounds (20, 80, 100, 20);
    window.addAndMakeVisible (other);
    window.toFront (true);
    settle();
    const auto placeOnScreen = editor.getScreenBounds();

    editor.grabKeyboardFocus();
    settle();
    if (! editor.hasKeyboardFocus (true) && ! editor.isOnDesktop())
        GTEST_SKIP() << "the display gives no keyboard focus";
    EXPECT_TRUE (editor.isOnDesktop());
    EXPECT_TRUE (editor.hasKeyboardFocus (false));
    EXPECT_EQ (editor.getParentComponent(), nullptr);
    EXPECT_EQ (editor.getScreenBounds(), placeOnScreen);

    // The window manager moves the focus back to the plug-in window first.
    other.grabKeyboardFocus();
    settle();
    other.grabKeyboardFocus();
    settle();
    EXPECT_FALSE (editor.isOnDesktop());
    EXPECT_EQ (editor.getParentComponent(), &holder);
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (5, 5, 100, 20));
}
