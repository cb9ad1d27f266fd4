/*
 * Pins down the test editor, the message loop helper and the fake clock through their own public
 * calls. The editor's bubble, parameter and preference calls are checked by the state and records
 * they leave, and listener calls only after the message loop has run.
 */
#include "gui/support/FakeClock.h"
#include "gui/support/MessageLoop.h"
#include "gui/support/TestGuiEditor.h"

#include <gtest/gtest.h>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

// The stand-ins later view tests stand on: they must keep the interface's
// rules, or those tests would pass against a wrong editor.

TEST (StandIns, TheTestEditorsBubblesFollowTheInterfacesRules)
{
    TestGuiEditor gui;
    gui.processor.names[12] = "Level";
    gui.processor.valueTexts[12] = "0 dB";
    gui.processor.names[13] = "Unnamed text";

    gui.showParameterBubble (13, nullptr);
    EXPECT_EQ (gui.parameterBubble.id, 13);
    EXPECT_FALSE (gui.parameterBubble.visible) << "no value text";
    gui.showParameterBubble (12, nullptr);
    EXPECT_TRUE (gui.parameterBubble.visible);

    // A refused id must also leave the bubble already on show untouched.
    gui.showMidiLearnBubble (2546, nullptr);
    EXPECT_FALSE (gui.controllerBubble.visible) << "the pad mode cannot be mapped";
    EXPECT_TRUE (gui.parameterBubble.visible);

    gui.showMidiLearnBubble (12, nullptr);
    EXPECT_TRUE (gui.controllerBubble.visible);
    EXPECT_FALSE (gui.parameterBubble.visible);
    gui.showParameterBubble (12, nullptr);
    gui.showStringBubble ("text", nullptr);
    EXPECT_FALSE (gui.parameterBubble.visible) << "a MIDI bubble blocks the others";
    EXPECT_FALSE (gui.stringBubble.visible);

    gui.showMidiLearnBubbleAlt (-1, nullptr);
    EXPECT_FALSE (gui.controllerBubble.visible);
    EXPECT_FALSE (gui.noteBubble.visible) << "a negative id only hides the others";
    // Counts each show call, including the refused and blocked ones.
    EXPECT_EQ (gui.bubbleCalls.size(), 7u);
}

TEST (StandIns, TheTestEditorRecordsEditsAndNotifiesOnlyWhenAsked)
{
    TestGuiEditor gui;
    struct Listener : KWParameterListener
    {
        void parameterChanged (int, float v) override { last = v; }
        float last = -1.0f;
    } listener;
    gui.addParameterListener (4, &listener);

    gui.setParameter (0, 4, 0.5f, true, false, false);
    // Without the notify flag the value is stored and recorded but not announced, so the listener
    // still holds 0.5 while the parameter reads 0.75.
    gui.setParameter (2, 4, 0.75f, false, false, false);
    ASSERT_EQ (gui.processor.writes.size(), 2u);
    EXPECT_EQ (gui.processor.writes[0].kind, 0);
    EXPECT_FLOAT_EQ (gui.getParameter (4), 0.75f);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_FLOAT_EQ (listener.last, 0.5f);

    // Until preferences are attached, the caller's default comes back; afterwards the stored "0"
    // wins over it.
    EXPECT_TRUE (gui.getPreferenceBool ("k", true));
    gui.attachPreferences();
    gui.setPreference ("k", "0");
    EXPECT_FALSE (gui.getPreferenceBool ("k", true));
    // The listener is declared after the editor and destroyed before it, so it has to be removed
    // first.
    gui.removeParameterListener (4, &listener);
}

TEST (StandIns, TheMessageLoopRunsUntilItsConditionOrItsBound)
{
    bool ran = false;
    juce::MessageManager::callAsync ([&] { ran = true; });
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ran; }));

    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (runMessageLoopUntil ([] { return false; }, 50));
    // Unsigned subtraction stays right even if the counter wraps in between.
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 50u);

    FakeClock clock;
    const auto read = clock.source();
    clock.advance (250);
    // The clock starts at 1000, so 1000 + 250 = 1250.
    EXPECT_EQ (read(), 1250u);
}
