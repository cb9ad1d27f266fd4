// The live pad section in process, through the real editor, hub and working
// copy: the mode buttons (select, step, latch, hold and pick), touches on
// the XY area and the parameters they write in their order, the project
// record, the parameters it follows, the LED echo and the latch menu.

#include "gui/support/LivePadRig.h"

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

// The three mode buttons at their sockets, 53 x 43, in either skin (the
// skin the panel shows at construction included); the area at its pad, the
// edit page hidden over the whole section. A section keeps no name.
TEST_F (LivePad, PlacesItsButtonsAndAreaInEitherSkin)
{
    using Rect = juce::Rectangle<int>;
    EXPECT_EQ (pad().getName(), "");
    EXPECT_EQ (area().getBounds(), Rect (56, 14, 129, 76));
    EXPECT_EQ (pad().getEditPage().getBounds(), pad().getLocalBounds());
    EXPECT_FALSE (pad().getEditPage().isVisible());
    const struct { bool captions; Rect bounds[3]; int offPicture[3]; } skins[] = {
        { false, { { 205, 6, 53, 43 }, { 206, 37, 53, 43 }, { 204, 64, 53, 43 } }, { 207, 262, 247 } },
        { true, { { 198, 14, 53, 43 }, { 198, 39, 53, 43 }, { 198, 65, 53, 43 } }, { 212, 267, 252 } },
    };
    for (const auto& skin : skins)
    {
        SCOPED_TRACE (skin.captions ? "captions" : "normal");
        report (3252, skin.captions ? 1.0f : 0.0f);
        for (int k = 0; k < 3; ++k)
        {
            SCOPED_TRACE (k);
            auto& button = pad().getButton (k);
            EXPECT_EQ (button.getBounds(), skin.bounds[k]);
            button.setToggleState (false, juce::dontSendNotification);
            const auto art = resourcePicture (skin.offPicture[k]);
            ASSERT_TRUE (art.isValid());
            const auto shot = snapshotOf (button);
            const juce::Point<int> centre { art.getWidth() / 2, art.getHeight() / 2 };
            EXPECT_LE (colourDistance (shot.getPixelAt (centre.x, centre.y), art.getPixelAt (centre.x, centre.y)), 2);
        }
    }
    // A section made while caption mode is on starts in the caption skin.
    QMXLivePadSection late (editor.get(), nullptr, nullptr, nullptr);
    EXPECT_EQ (late.getButton (1).getBounds(), Rect (198, 39, 53, 43));
    report (3252, 0.0f);
    EXPECT_EQ (late.getButton (1).getBounds(), Rect (206, 37, 53, 43));
}

// The buttons overlap: a click belongs to the one whose picture's face is
// under it, and a point only inside their boxes belongs to none.
TEST_F (LivePad, AClickBelongsToTheButtonWhosePictureIsUnderIt)
{
    auto& p = pad();
    const struct { juce::Point<int> point; int button; } cases[] = {
        { { 227, 21 }, 0 }, { { 227, 50 }, 1 }, { { 227, 80 }, 2 },
        // Below button 0's picture and above button 1's face, in both boxes.
        { { 227, 38 }, -1 },
        // Right of the pictures of buttons 1 and 2, inside both boxes.
        { { 254, 70 }, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.point.toString());
        auto* hit = p.getComponentAt (c.point);
        juce::Component* expected = c.button >= 0 ? static_cast<juce::Component*> (&p.getButton (c.button)) : nullptr;
        if (expected != nullptr)
            EXPECT_EQ (hit, expected);
        else
            for (int k = 0; k < 3; ++k)
                EXPECT_NE (hit, &p.getButton (k));
    }
}

// A first press selects its mode: 1490 names it, its button alone lights,
// every unlatched mode stays disengaged until the area is touched, and the
// project record holds the mode. A second press steps its option: filter
// type 7 to 0, Bit Crusher to Repeat, Vol/Pan to Roll, and on.
TEST_F (LivePad, AFirstPressSelectsAndASecondStepsTheOption)
{
    const struct { int mode; int option; float before; float after; } cases[] = {
        { 0, kFilterType, 1.0f, 0.0f },           { 0, kFilterType, 3.0f / 7.0f, 4.0f / 7.0f },
        { 1, kSlicerEffect, 1.0f, 0.0f },         { 1, kSlicerEffect, 0.0f, 1.0f / 32.0f },
        { 1, kSlicerEffect, 8.0f / 32.0f, 0.5f }, { 2, kRollerEffect, 1.0f, 0.0f },
        { 2, kRollerEffect, 1.0f / 3.0f, 2.0f / 3.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " from " + juce::String (c.before));
        report (c.option, c.before);
        ASSERT_TRUE (press ((c.mode + 1) % 3));
        ASSERT_TRUE (press (c.mode));
        EXPECT_EQ (value (kMode), (float) c.mode);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ (lit (k), k == c.mode);
            EXPECT_EQ (value (kEngage[k]), 1.0f) << "disengaged until touched";
        }
        EXPECT_EQ (recordWord (QMXTopSpecWord::LivePadFXNum), c.mode);
        EXPECT_FLOAT_EQ (value (c.option), c.before) << "the first press steps nothing";

        ASSERT_TRUE (press (c.mode));
        EXPECT_NEAR (value (c.option), c.after, 1e-6);
        EXPECT_EQ (pad().getCurrentMode(), c.mode);
        EXPECT_TRUE (lit (c.mode));
    }
}

// Pressing a latched mode's button unlatches it and selects it, in any pad
// mode; in the select pad mode an unlatched mode's button latches it (it
// engages at once) and the selection, 1490 and the lights stay.
TEST_F (LivePad, LatchedButtonsUnlatchAndTheSelectPadModeLatches)
{
    select (0);
    report (kPadMode, 1.0f);
    ASSERT_TRUE (press (2));
    EXPECT_EQ (value (kLatch + 2), 1.0f);
    EXPECT_EQ (value (kRollerBypass), 0.0f) << "a latched mode is engaged";
    EXPECT_EQ (value (kMode), 0.0f) << "the selection stays";
    EXPECT_EQ (pad().getCurrentMode(), 0);
    EXPECT_TRUE (lit (0));
    EXPECT_FALSE (lit (2));
    // The selected filter is touched and released: the latched roller stays engaged.
    touch ({ { 0.3f, 0.3f } });
    EXPECT_EQ (value (kRollerBypass), 0.0f);
    EXPECT_EQ (value (kFilterBypass), 1.0f);

    for (const float padMode : { 1.0f, 0.0f })
    {
        SCOPED_TRACE (padMode);
        report (kPadMode, padMode);
        report (kLatch + 2, 1.0f);
        ASSERT_TRUE (press (2));
        EXPECT_EQ (value (kLatch + 2), 0.0f) << "unlatched";
        EXPECT_EQ (value (kMode), 2.0f) << "and selected";
        EXPECT_EQ (pad().getCurrentMode(), 2);
        EXPECT_TRUE (lit (2));
        EXPECT_EQ (value (kRollerBypass), 1.0f) << "now only while touched";
        ASSERT_TRUE (press (0));
    }
}

// Touch mode: the press writes the engage parameter 0 before the first
// position, the release the last position and then 1. The corners: top
// left is cutoff 0 and resonance 1, bottom right cutoff 1 and resonance 0,
// and the XY memory of the mode holds x and 1 - y. Latched, neither press
// nor release writes the engage parameter.
TEST_F (LivePad, ATouchEngagesTheFilterOnlyWhileItLastsUnlessLatched)
{
    select (0);
    {
        NoticeLog log (*editor, { kFilterBypass, kCutoff, kResonance });
        touch ({ { 0.0f, 0.0f }, { 0.5f, 0.5f }, { 1.0f, 1.0f } });
        using N = NoticeLog::Notice;
        const std::vector<N> expected { { 6, 0.0f }, { 3, 0.0f }, { 4, 1.0f }, { 3, 0.5f }, { 4, 0.5f },
                                        { 3, 1.0f }, { 4, 0.0f }, { 3, 1.0f }, { 4, 0.0f }, { 6, 1.0f } };
        EXPECT_EQ (log.heard, expected);
    }
    EXPECT_FLOAT_EQ (value (kXMemory), 1.0f);
    EXPECT_FLOAT_EQ (value (kYMemory), 0.0f);

    report (kLatch, 1.0f);
    EXPECT_TRUE (pad().getEditPage().getLatchButton().getToggleState());
    report (kFilterBypass, 0.0f);
    NoticeLog log (*editor, { kFilterBypass, kCutoff, kResonance });
    touch ({ { 0.25f, 0.75f }, { 0.75f, 0.25f } });
    EXPECT_EQ (log.count (kFilterBypass), 0) << "latched: no engage writes";
    EXPECT_FLOAT_EQ (value (kCutoff), 0.75f);
    EXPECT_FLOAT_EQ (value (kResonance), 0.75f);
    EXPECT_EQ (value (kFilterBypass), 0.0f) << "still engaged";
    // Other mouse buttons touch nothing.
    const float before = value (kCutoff);
    touch ({ { 0.1f, 0.1f } }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_FLOAT_EQ (value (kCutoff), before);
}

// What a touch writes by mode and effect: the slicer's cells (upper row 0,
// 1, 2 left to right, lower row 5, 4, 3), the roll divisions (x 1.0 and
// 0.999 give 8, 0.74 gives 4) with Y, the roller's Cut/Res, Aux and Vol/Pan
// pairs on the selected drum, and the mode's XY memory each time.
TEST_F (LivePad, ATouchWritesTheParametersOfItsModeAndEffect)
{
    struct Write
    {
        int id;
        float value;
    };
    const struct { int mode; float effect; float x, y; Write a, b; } cases[] = {
        { 1, 0.0f, 0.1f, 0.2f, { kSlicerSize, 0.0f }, { kSlicerBypass, 1.0f } },
        { 1, 0.0f, 0.5f, 0.2f, { kSlicerSize, 0.2f }, { kSlicerBypass, 1.0f } },
        { 1, 0.0f, 0.9f, 0.5f, { kSlicerSize, 0.4f }, { kSlicerBypass, 1.0f } },
        { 1, 0.0f, 0.1f, 0.8f, { kSlicerSize, 1.0f }, { kSlicerBypass, 1.0f } },
        { 1, 0.0f, 0.5f, 0.8f, { kSlicerSize, 0.8f }, { kSlicerBypass, 1.0f } },
        { 1, 0.0f, 1.0f, 1.0f, { kSlicerSize, 0.6f }, { kSlicerBypass, 1.0f } },
        { 2, 0.0f, 1.0f, 0.3f, { kRollDivision, 8.0f }, { kRollY, 0.3f } },
        { 2, 0.0f, 0.999f, 0.3f, { kRollDivision, 8.0f }, { kRollY, 0.3f } },
        { 2, 0.0f, 0.74f, 0.6f, { kRollDivision, 4.0f }, { kRollY, 0.6f } },
        { 2, 0.0f, 0.0f, 0.0f, { kRollDivision, 1.0f }, { kRollY, 0.0f } },
        { 2, 1.0f / 3.0f, 0.2f, 0.3f, { kDrumCutoff, 0.2f }, { kDrumResonance, 0.7f } },
        { 2, 2.0f / 3.0f, 0.6f, 0.1f, { kDrumSend1, 0.6f }, { kDrumSend2, 0.9f } },
        { 2, 1.0f, 0.4f, 0.8f, { kDrumPan, 0.4f }, { kDrumVolume, 0.2f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + "/" + juce::String (c.effect) + " at " + juce::String (c.x) + ", "
                      + juce::String (c.y));
        report (c.mode == 1 ? kSlicerEffect : kRollerEffect, c.effect);
        select (c.mode);
        touch ({ { c.x, c.y } });
        EXPECT_NEAR (value (c.a.id), c.a.value, 1e-4);
        EXPECT_NEAR (value (c.b.id), c.b.value, 1e-4);
        EXPECT_NEAR (value (kXMemory + c.mode), c.x, 1e-4);
        EXPECT_NEAR (value (kYMemory + c.mode), c.y, 1e-4);
        EXPECT_EQ (value (kEngage[c.mode]), 1.0f) << "released";
    }
}

// The project record's entry kind decides what a touch writes: a kind that
// is none of the modes (as in a record no load has filled) and a roller
// effect outside 0..3 write only the XY memory.
TEST_F (LivePad, AnUnknownEntryKindOrRollerEffectWritesOnlyTheXYMemory)
{
    select (0);
    const int kindWord = entryWord (0, 1);
    const int kept = recordWord (kindWord);
    setRecordWord (kindWord, 0xff);
    pad().refreshFromEngine();
    EXPECT_EQ (pad().getEntryKind(), 0xff);
    report (kCutoff, 0.5f);
    report (kResonance, 0.5f);
    touch ({ { 0.1f, 0.2f } });
    EXPECT_FLOAT_EQ (value (kCutoff), 0.5f);
    EXPECT_FLOAT_EQ (value (kResonance), 0.5f);
    EXPECT_NEAR (value (kXMemory), 0.1f, 1e-4);
    EXPECT_NEAR (value (kYMemory), 0.8f, 1e-4);
    setRecordWord (kindWord, kept);

    report (kRollerEffect, 2.0f);
    select (2);
    const float division = value (kRollDivision), drum = value (kDrumCutoff);
    touch ({ { 0.9f, 0.4f } });
    EXPECT_EQ (value (kRollDivision), division);
    EXPECT_EQ (value (kDrumCutoff), drum);
    EXPECT_NEAR (value (kXMemory + 2), 0.9f, 1e-4);
}

// Holding the current mode's button (3262) and dragging into the area
// picks the option under the finger (3263 and the mode's option), the
// right edge of the upper row being option 3, not 4; on the roller's empty
// lower row only 3263 is written. Letting go there clicks nothing, and the
// held button goes back to -1.
TEST_F (LivePad, HoldingAButtonAndDraggingIntoTheAreaPicksAnOption)
{
    const struct { int mode; float x, y; int option; int id; float written; } cases[] = {
        { 0, 0.99f, 0.2f, 3, kFilterType, 3.0f / 7.0f },   { 0, 0.3f, 0.9f, 5, kFilterType, 5.0f / 7.0f },
        { 1, 0.6f, 0.1f, 2, kSlicerEffect, 2.0f / 32.0f }, { 1, 0.8f, 0.7f, 7, kSlicerEffect, 2.0f / 32.0f },
        { 2, 0.0f, 0.3f, 0, kRollerEffect, 0.0f },          { 2, 0.5f, 0.9f, 6, kRollerEffect, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " at " + juce::String (c.x) + ", " + juce::String (c.y));
        select (c.mode);
        auto& button = pad().getButton (c.mode);
        const juce::Point<float> down { 20.0f, 15.0f };
        button.mouseDown (mouseAt (button, down, leftButton, down));
        ASSERT_TRUE (flushMessageLoop());
        EXPECT_EQ (value (kHeld), (float) c.mode);
        EXPECT_EQ (pad().getHeldButton(), c.mode);

        const auto inArea = area().getPosition().toFloat() + at (c.x, c.y) - button.getPosition().toFloat();
        button.mouseDrag (mouseAt (button, inArea, leftButton, down));
        EXPECT_TRUE (pad().isTouching());
        EXPECT_EQ (value (kOption), (float) c.option);
        EXPECT_NEAR (value (c.id), c.written, 1e-6);
        button.mouseUp (mouseAt (button, inArea, leftButton, down));
        ASSERT_TRUE (flushMessageLoop());
        EXPECT_EQ (value (kHeld), -1.0f);
        EXPECT_EQ (pad().getHeldButton(), -1);
        EXPECT_FALSE (pad().isTouching());
        EXPECT_NEAR (value (c.id), c.written, 1e-6) << "let go in the area: no click steps it on";
        EXPECT_EQ (value (kEngage[c.mode]), 1.0f) << "picking engages nothing";
    }
    // Held outside the area the finger is not touching; a point on the
    // area's right edge picks column 3.
    select (0);
    auto& button = pad().getButton (0);
    const juce::Point<float> down { 20.0f, 15.0f };
    button.mouseDown (mouseAt (button, down, leftButton, down));
    ASSERT_TRUE (flushMessageLoop());
    button.mouseDrag (mouseAt (button, { 30.0f, 10.0f }, leftButton, down));
    EXPECT_FALSE (pad().isTouching());
    area().setPosition (1.0f, 0.2f, true);
    EXPECT_EQ (value (kOption), 3.0f);
    EXPECT_NEAR (value (kFilterType), 3.0f / 7.0f, 1e-6);
    button.mouseUp (mouseAt (button, { 30.0f, 10.0f }, leftButton, down));
    ASSERT_TRUE (flushMessageLoop());
}

// The right-click menu of a mode button offers "Latch" for an unlatched
// mode and "Touch" for a latched one, and choosing it switches the latch;
// dismissed, nothing changes. A right-click selects nothing.
TEST_F (LivePad, TheLatchMenuSwitchesTheLatch)
{
    select (0);
    auto& button = pad().getButton (1);
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    const juce::Point<float> p { 20.0f, 15.0f };
    const struct { int answer; const char* item; float after; } cases[] = {
        { 1, "Latch", 1.0f }, { 0, "Touch", 1.0f }, { 1, "Touch", 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.item);
        menus->answers = { c.answer };
        const int shown = menus->menusShown;
        button.mouseDown (mouseAt (button, p, right, p));
        button.mouseUp (mouseAt (button, p, right, p));
        ASSERT_TRUE (flushMessageLoop());
        ASSERT_EQ (menus->menusShown, shown + 1);
        ASSERT_EQ (menus->items.size(), 1u);
        EXPECT_EQ (menus->items[0].id, 1);
        EXPECT_EQ (menus->items[0].text, c.item);
        EXPECT_EQ (value (kLatch + 1), c.after);
        EXPECT_EQ (value (kSlicerBypass), c.after != 0.0f ? 0.0f : 1.0f) << "latched is engaged";
        EXPECT_EQ (pad().getCurrentMode(), 0);
        EXPECT_EQ (value (kHeld), -1.0f);
    }
}

// The section follows the parameters when the controller or the host
// change them: 1490 selects a mode, the LED echo of LEDs 41-43 lights the
// buttons (44 and others nothing), 109, the roll pair and the filter pair
// move the area's point, and a roll division at or below 0 or no number
// leaves a point inside the area.
TEST_F (LivePad, ItFollowsTheParametersAndTheLedEcho)
{
    select (0);
    report (kMode, 2.0f);
    EXPECT_EQ (pad().getCurrentMode(), 2);
    EXPECT_TRUE (lit (2));
    EXPECT_FALSE (lit (0));
    EXPECT_EQ (area().getKind(), 2);
    report (kMode, 5.0f);
    EXPECT_EQ (pad().getCurrentMode(), 2) << "no such mode";

    const struct { int led, state; bool lit[3]; } leds[] = {
        { 41, 1, { true, false, true } }, { 43, 0, { true, false, false } }, { 42, 255, { true, true, false } },
        { 44, 1, { true, true, false } }, { 40, 0, { true, true, false } },  { 41, 0, { false, true, false } },
    };
    for (const auto& l : leds)
    {
        SCOPED_TRACE (juce::String (l.led) + "=" + juce::String (l.state));
        ledEcho (l.led, l.state);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ (lit (k), l.lit[k]);
    }

    const struct { int id; float v; float x, y; } moves[] = {
        { kSlicerSize, 0.2f, 0.5f, 0.25f }, { kSlicerSize, 0.8f, 0.5f, 0.75f }, { kSlicerSize, 1.0f, 0.0f, 0.75f },
        { kRollY, 0.4f, 0.75f, 0.4f },
    };
    report (kRollDivision, 8.0f);
    for (const auto& m : moves)
    {
        SCOPED_TRACE (juce::String (m.id) + "=" + juce::String (m.v));
        report (m.id, m.v);
        EXPECT_NEAR (area().getPointX(), m.x, 1e-5);
        EXPECT_NEAR (area().getPointY(), m.y, 1e-5);
    }
    for (const float division : { 0.0f, -1.0f, std::nanf (""), 1.0f, 4.0f })
    {
        SCOPED_TRACE (division);
        report (kRollDivision, division);
        EXPECT_TRUE (std::isfinite (area().getPointX()));
        EXPECT_GE (area().getPointX(), 0.0f);
        EXPECT_LE (area().getPointX(), 1.0f);
    }
    EXPECT_NEAR (area().getPointX(), 0.5f, 1e-5) << "division 4 in the third column";

    // The filter pair moves the point only while the filter is engaged.
    report (kFilterBypass, 1.0f);
    report (kCutoff, 0.2f);
    EXPECT_NEAR (area().getPointX(), 0.5f, 1e-5);
    report (kFilterBypass, 0.0f);
    report (kResonance, 0.3f);
    EXPECT_NEAR (area().getPointX(), 0.2f, 1e-5);
    EXPECT_NEAR (area().getPointY(), 0.7f, 1e-5);
}

// After a load the panel's hand-over re-reads the section: the mode from
// 1490 (its button alone lit), nothing engaged but what is latched.
TEST_F (LivePad, AKitHandOverReadsTheSelectedModeAgain)
{
    select (0);
    report (kLatch + 1, 1.0f);
    editor->setParameter (kMode, 2.0f, false, false, false, false);
    content().getMainPanel().setKitPreset (editor->getCurrentPreset());
    EXPECT_EQ (pad().getCurrentMode(), 2);
    EXPECT_TRUE (lit (2));
    EXPECT_FALSE (lit (0));
    EXPECT_EQ (recordWord (QMXTopSpecWord::LivePadFXNum), 2);
    EXPECT_TRUE (pad().getEditPage().getTouchButton().getToggleState()) << "the roller is not latched";
    // A press of the selected mode now steps its option.
    report (kRollerEffect, 0.0f);
    ASSERT_TRUE (press (2));
    EXPECT_NEAR (value (kRollerEffect), 1.0f / 3.0f, 1e-6);
}
