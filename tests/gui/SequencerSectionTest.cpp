// The main panel's sequencer section in process, through the real editor,
// hub and engine: its keys and encoders at their sockets, the erase key and
// its long press, the page keys and their menu, the step pages, the loop
// encoders' steps, the resets of accent and erase, the lights, and the step
// row's presses, pages and song view.

#include "gui/sequencer/QMXSequencerButtons.h"
#include "gui/toolkit/KWSwitchButton.h"
#include "gui/toolkit/QMXKnobs.h"

#include "gui/support/SequencerSectionsRig.h"

#include <cmath>
#include <limits>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

namespace sequencer_section_test
{
using Rect = juce::Rectangle<int>;
const auto kRight = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

/** Shift held for a scope, as the modifier keys read it. */
struct ShiftHeld
{
    ShiftHeld() { juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::shiftModifier); }
    ~ShiftHeld() { juce::ModifierKeys::currentModifiers = juce::ModifierKeys(); }
};

class SequencerSection : public SequencerSections
{
protected:
    static constexpr int kLoopMode = 105, kLoopDivide = 106, kLoopMoveMode = 107, kLoopPosition = 108;
    static constexpr int kSelectedDrum = 2538, kPadMode = 2546, kBank = 2555, kPattern = 2556, kRequestedBank = 2557,
                         kRequestedPattern = 2558, kPlayingStep = 2559, kAccentMode = 2560, kStepPage = 2561,
                         kDivisions = 2562, kLengthEdit = 2565, kSongMode = 2566, kFollowMode = 2410, kStepKey = 3186,
                         kCopyErase = 3203, kPageLeft = 3225, kPageRight = 3226, kCaptions = 3252;
    QMXSequencerSection::SeqSectionStepComp& row() const { return sequencer().getStepRow(); }

    /** The selected drum d as a view writes it. */
    void selectDrum (int d) { report (kSelectedDrum, (float) ((d - 0.5f) * 0.06666667f)); }

    /** A left press and release of a key, then what it posted. */
    bool press (juce::Component& key)
    {
        pressAndRelease (key, leftButton);
        return flushMessageLoop();
    }
};
} // namespace sequencer_section_test

using namespace sequencer_section_test;

//==============================================================================
// The keys and encoders at the sockets of the panel's picture, in their
// order, with their pictures; the step row at (80, 28, 650, 70) with its
// keys 39 apart and 47 wide, so neighbours overlap by 8.
TEST_F (SequencerSection, PlacesItsChildrenAtTheirSocketsInTheirOrder)
{
    auto& s = sequencer();
    EXPECT_EQ (s.getBounds(), Rect (0, 0, 810, 147));
    // Keys and encoders at their picture's size (-1: the row's own bounds).
    const struct { juce::Component* child; Rect bounds; int picture; } children[] = {
        { &s.getLoopDivideEncoder(), { 450, 99, 47, 47 }, -1 },   { &s.getLoopModeSwitch(), { 499, 115, 0, 0 }, 222 },
        { &s.getLoopPositionEncoder(), { 538, 99, 47, 47 }, -1 }, { &s.getStepRow(), { 80, 28, 650, 70 }, -1 },
        { &s.getLeftPageButton(), { 360, 91, 0, 0 }, 242 },      { &s.getRightPageButton(), { 400, 91, 0, 0 }, 202 },
        { &s.getAccentModeSwitch(), { 360, 122, 0, 0 }, 192 },   { &s.getEraseButton(), { 400, 122, 0, 0 }, 197 },
    };
    int previous = -1;
    for (const auto& c : children)
    {
        SCOPED_TRACE (c.bounds.toString());
        auto bounds = c.bounds;
        if (c.picture >= 0)
            bounds.setSize (resourcePicture (c.picture).getWidth(), resourcePicture (c.picture).getHeight());
        EXPECT_FALSE (bounds.isEmpty());
        EXPECT_EQ (c.child->getBounds(), bounds);
        const int index = s.getIndexOfChildComponent (c.child);
        EXPECT_GT (index, previous) << "stacked in creation order";
        previous = index;
    }
    EXPECT_EQ (s.getLoopDivideEncoder().getParameterId(), kLoopDivide);
    EXPECT_EQ (s.getLoopPositionEncoder().getParameterId(), kLoopPosition);
    EXPECT_EQ (s.getLoopModeSwitch().getParameterId(), kLoopMode);
    EXPECT_EQ (s.getAccentModeSwitch().getParameterId(), kAccentMode);
    EXPECT_EQ (s.getEraseButton().getParameterId(), kCopyErase);
    EXPECT_EQ (s.getLeftPageButton().getPressParameterId(), kPageLeft);
    EXPECT_EQ (s.getRightPageButton().getPressParameterId(), kPageRight);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (row().getButton (i).getBounds(), Rect (8 + 39 * i, 14, 47, 54)) << i;
        EXPECT_EQ (row().getButton (i).getName(), juce::String (i + 1));
    }

    // Each key shows its set's off picture dark and its on picture lit.
    const struct { juce::Button* key; int first; } keys[] = {
        { &s.getLoopModeSwitch(), 219 }, { &s.getLeftPageButton(), 239 }, { &s.getRightPageButton(), 199 },
        { &s.getAccentModeSwitch(), 189 }, { &s.getEraseButton(), 194 },
    };
    for (const auto& k : keys)
        for (const bool on : { false, true })
        {
            SCOPED_TRACE (juce::String (k.first) + (on ? " on" : " off"));
            k.key->setToggleState (on, juce::dontSendNotification);
            const auto shot = snapshotOf (*k.key);
            const auto art = resourcePicture (on ? k.first : k.first + 3);
            ASSERT_TRUE (art.isValid());
            EXPECT_LE (colourDistance (shot.getPixelAt (19, 14), art.getPixelAt (19, 14)), 2);
        }
}

// Caption mode (3252) shows "Pattern", "Length" and "Copy" over the keys
// and the step keys' shortcuts; none of them takes a click meant for a key.
TEST_F (SequencerSection, CaptionModeShowsTheCaptionsWithoutCoveringTheKeys)
{
    auto& s = sequencer();
    const struct { KWSwitchButton* key; const char* text; } captions[] = {
        { &s.getLeftPageButton(), "Pattern" }, { &s.getRightPageButton(), "Length" }, { &s.getEraseButton(), "Copy" },
    };
    auto* step2 = dynamic_cast<QMXHWSeqStepButton*> (&row().getButton (1));
    ASSERT_NE (step2, nullptr);
    for (const float mode : { 1.0f, 0.0f })
    {
        report (kCaptions, mode);
        for (const auto& c : captions)
        {
            ASSERT_NE (c.key->getShortcutLabel(), nullptr);
            EXPECT_EQ (c.key->getShortcutLabel()->getText(), c.text);
            EXPECT_EQ (c.key->getShortcutLabel()->isVisible(), mode != 0.0f) << c.text;
        }
        ASSERT_NE (step2->getShortcutLabel(), nullptr);
        EXPECT_EQ (step2->getShortcutLabel()->getText(), "Pattern");
        EXPECT_EQ (step2->getShortcutLabel()->isVisible(), mode != 0.0f);
    }
    report (kCaptions, 1.0f);
    for (auto* key : { static_cast<juce::Component*> (&s.getLeftPageButton()),
                       static_cast<juce::Component*> (&s.getAccentModeSwitch()),
                       static_cast<juce::Component*> (&row().getButton (0)),
                       static_cast<juce::Component*> (&row().getButton (15)) })
    {
        const auto centre = panel().getLocalArea (key->getParentComponent(), key->getBounds()).getCentre();
        auto* hit = panel().getComponentAt (centre);
        EXPECT_TRUE (hit == key || key->isParentOf (hit)) << key->getName() << " at " << centre.toString();
    }
}

//==============================================================================
// The erase key turns the function on as copy (2) in the select pad mode
// and as erase (1) in any other, and off with the next click.
TEST_F (SequencerSection, TheEraseKeyTurnsTheFunctionOnByThePadModeAndOffAgain)
{
    auto& erase = sequencer().getEraseButton();
    for (const auto& [padMode, on] : { std::pair { 1.0f, 2.0f }, std::pair { 0.0f, 1.0f }, std::pair { 3.0f, 1.0f } })
    {
        SCOPED_TRACE (padMode);
        store (kPadMode, padMode);
        ASSERT_TRUE (press (erase));
        EXPECT_EQ (value (kCopyErase), on);
        EXPECT_TRUE (lit (erase));
        ASSERT_TRUE (press (erase));
        EXPECT_EQ (value (kCopyErase), 0.0f);
        EXPECT_FALSE (lit (erase));
    }
}

// Held for the two seconds, the key sends message 36 once and nothing
// else: its release neither clicks nor changes the function.
TEST_F (SequencerSection, AHeldEraseKeySendsMessageThirtySixOnceAndDoesNotToggle)
{
    auto& erase = sequencer().getEraseButton();
    auto& heard = listen ({ 36 });
    const juce::Point<float> at { 15.0f, 12.0f };
    erase.mouseDown (mouseAt (erase, at, leftButton, at));
    EXPECT_TRUE (erase.isTimingPress());
    EXPECT_EQ (heard.heard.size(), 0u) << "not before the time";
    erase.timerCallback(); // two seconds on
    EXPECT_FALSE (erase.isTimingPress());
    erase.mouseUp (mouseAt (erase, at, leftButton, at));
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (heard.heard, (std::vector<MessageLog::Heard> { { 36, {} } }));
    EXPECT_EQ (value (kCopyErase), 0.0f);
    EXPECT_FALSE (lit (erase));
    EXPECT_FALSE (erase.isDown()) << "drawn up again";

    // A short press is a click and sends nothing.
    ASSERT_TRUE (press (erase));
    EXPECT_FALSE (erase.isTimingPress());
    EXPECT_EQ (value (kCopyErase), 1.0f);
    EXPECT_EQ (heard.heard.size(), 1u);
}

//==============================================================================
// A page key writes 1.0 to its press parameter on every press, then its
// release clicks; a right-click neither presses nor clicks, it only opens
// the menu.
TEST_F (SequencerSection, APageKeyPressesEveryTimeAndARightClickOnlyOpensTheMenu)
{
    auto& s = sequencer();
    memory().setPatternLength (0, 0, 64);
    store (kStepPage, 0.0f);
    for (const auto& [key, id] : { std::pair { &s.getRightPageButton(), kPageRight },
                                   std::pair { &s.getLeftPageButton(), kPageLeft } })
    {
        for (int i = 0; i < 2; ++i)
        {
            store (id, 0.0f);
            key->mouseDown (mouseAt (*key, { 15.0f, 12.0f }, leftButton, { 15.0f, 12.0f }));
            EXPECT_EQ (value (id), 1.0f) << "pressed, before the release";
            key->mouseUp (mouseAt (*key, { 15.0f, 12.0f }, leftButton, { 15.0f, 12.0f }));
            ASSERT_TRUE (flushMessageLoop());
        }
        EXPECT_FALSE (lit (*key)) << "never toggles itself";
    }
    EXPECT_EQ (value (kStepPage), 0.0f) << "two on, two back";

    store (kPageRight, 0.0f);
    menus->answers = { 0 };
    pressAndRelease (s.getRightPageButton(), kRight);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (menus->menusShown, 1);
    EXPECT_EQ (value (kPageRight), 0.0f) << "not pressed";
    EXPECT_EQ (value (kStepPage), 0.0f) << "not clicked";
}

// The menu: "Follow current step" ticked by 2410 toggles it;
// "Change Pattern length" starts choosing a length (2565 on, every step
// key enabled) and reads "Validate Pattern length" until it is taken again.
TEST_F (SequencerSection, ThePageKeysMenuTogglesFollowingAndChoosesTheLength)
{
    auto& key = sequencer().getLeftPageButton();
    memory().setPatternLength (0, 0, 8);
    sequencer().refreshFromEngine();
    ASSERT_FALSE (row().getButton (12).isEnabled());
    store (kCopyErase, 1.0f);

    const struct { float follow; int answer; const char* second; float followAfter; float lengthAfter; } cases[] = {
        { 0.0f, 1, "Change Pattern length", 1.0f, 0.0f },
        { 1.0f, 1, "Change Pattern length", 0.0f, 0.0f },
        { 0.0f, 2, "Change Pattern length", 0.0f, 1.0f },
        { 0.0f, 0, "Validate Pattern length", 0.0f, 1.0f },
        { 1.0f, 2, "Validate Pattern length", 1.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.answer) + " " + c.second);
        store (kFollowMode, c.follow);
        menus->answers = { c.answer };
        pressAndRelease (key, kRight);
        ASSERT_TRUE (flushMessageLoop());
        ASSERT_EQ (menus->items.size(), 2u);
        EXPECT_EQ (menus->items[0].text, "Follow current step");
        EXPECT_EQ (menus->items[0].ticked, c.follow != 0.0f);
        EXPECT_EQ (menus->items[1].text, c.second);
        EXPECT_FALSE (menus->items[1].ticked);
        EXPECT_EQ (value (kFollowMode), c.followAfter);
        EXPECT_EQ (value (kLengthEdit), c.lengthAfter);
        EXPECT_EQ (sequencer().isLengthEditing(), c.lengthAfter != 0.0f);
        if (c.answer == 2 && c.lengthAfter != 0.0f)
        {
            EXPECT_TRUE (row().getButton (12).isEnabled()) << "any step may become the length";
            EXPECT_EQ (value (kCopyErase), 0.0f) << "choosing a length ends erasing";
        }
    }
}

//==============================================================================
// The page keys walk the pages of the pattern (or, in song mode, of the
// song) and wrap; each change tells every step view. While a length is
// being chosen, or with Shift held, they change no page.
TEST_F (SequencerSection, ThePageKeysWrapOverThePatternsOrTheSongsPages)
{
    auto& s = sequencer();
    auto& heard = listen ({ 0 });
    const struct { const char* what; int length; bool song; float from; bool forward; float to; } cases[] = {
        { "20 steps, right", 20, false, 0.0f, true, 1.0f },   { "20 steps, right again", 20, false, 1.0f, true, 0.0f },
        { "20 steps, left", 20, false, 0.0f, false, 1.0f },   { "20 steps, left again", 20, false, 1.0f, false, 0.0f },
        { "64 steps, left", 64, false, 0.0f, false, 3.0f },   { "16 steps, right", 16, false, 0.0f, true, 0.0f },
        { "an empty song, right", 0, true, 0.0f, true, 0.0f }, { "an empty song, left", 0, true, 0.0f, false, 0.0f },
        { "a song of 17, right", 17, true, 1.0f, true, 0.0f },  { "a song of 33, left", 33, true, 0.0f, false, 2.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.song)
            memory().setChainLength (c.length);
        else
            memory().setPatternLength (0, 0, c.length);
        store (kSongMode, c.song ? 1.0f : 0.0f);
        store (kStepPage, c.from);
        heard.heard.clear();
        ASSERT_TRUE (press (c.forward ? s.getRightPageButton() : s.getLeftPageButton()));
        EXPECT_EQ (value (kStepPage), c.to);
        EXPECT_EQ (heard.heard, (std::vector<MessageLog::Heard> { { 0, { 16 } } }));
    }

    store (kSongMode, 0.0f);
    memory().setPatternLength (0, 0, 64);
    store (kStepPage, 0.0f);
    report (kLengthEdit, 1.0f);
    ASSERT_TRUE (press (s.getRightPageButton()));
    EXPECT_EQ (value (kStepPage), 0.0f) << "choosing a length";
    EXPECT_EQ (value (kPageRight), 1.0f) << "the press still reaches the engine";
    report (kLengthEdit, 0.0f);
    {
        ShiftHeld shift;
        s.changePage (true);
    }
    EXPECT_EQ (value (kStepPage), 0.0f) << "Shift held";
    ASSERT_TRUE (press (s.getRightPageButton()));
    EXPECT_EQ (value (kStepPage), 1.0f);
}

//==============================================================================
// The loop encoders' steps: Loop Divide takes 1 / divisions, or rests at 0
// with an empty range and takes no turn when there is at most one
// division; Loop Position takes 1 / positions, where the loop (half the
// pattern, halved by Loop Divide x divisions) is never shorter than a step,
// so its step never exceeds its range.
TEST_F (SequencerSection, TheLoopEncodersStepsFollowTheLengthAndTheLoopSettings)
{
    auto& s = sequencer();
    const struct { int length; float divisions; float divide; float byStep; double divideStep; double positionStep; } cases[] = {
        { 16, 4.0f, 0.0f, 0.0f, 0.25, 1.0 },        // loop 8: 16 / 8 - 1 = 1 position
        { 16, 4.0f, 0.0f, 1.0f, 0.25, 1.0 / 8.0 },  // loop 8: 16 - 8 = 8 positions
        { 16, 4.0f, 0.5f, 0.0f, 0.25, 1.0 / 7.0 },  // loop 8, halved twice: 2; 16 / 2 - 1 = 7
        { 32, 2.0f, 0.5f, 1.0f, 0.5, 1.0 / 24.0 },  // loop 16, halved once: 8; 32 - 8 = 24
        { 1, 4.0f, 1.0f, 1.0f, 0.25, 1.0 },         // never below one step: 1 - 1 = 0, taken as 1
        { 3, 4.0f, 1.0f, 0.0f, 0.25, 0.5 },         // loop 1: 3 / 1 - 1 = 2
        { 16, 1.0f, 0.0f, 0.0f, 0.0, 1.0 },         // one division: nothing to divide
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.length) + " steps, " + juce::String (c.divisions) + " divisions, divide "
                      + juce::String (c.divide) + (c.byStep > 0.0f ? ", by step" : ", by loop"));
        memory().setPatternLength (0, 0, c.length);
        store (kDivisions, c.divisions);
        store (kLoopDivide, c.divide);
        store (kLoopMoveMode, c.byStep);
        s.updateLoopControls();
        auto& divide = s.getLoopDivideEncoder();
        auto& position = s.getLoopPositionEncoder();
        if (c.divisions <= 1.0f)
        {
            EXPECT_EQ (divide.getMaximum(), 0.0);
            EXPECT_EQ (divide.getValue(), 0.0);
            EXPECT_FALSE (divide.isEnabled());
        }
        else
        {
            EXPECT_EQ (divide.getMaximum(), 1.0);
            EXPECT_NEAR (divide.getInterval(), c.divideStep, 1e-9);
            EXPECT_TRUE (divide.isEnabled());
        }
        EXPECT_NEAR (position.getInterval(), c.positionStep, 1e-6);
        EXPECT_LE (position.getInterval(), position.getMaximum() - position.getMinimum());
    }

    // The encoders follow their parameters; a value past any sense ends at once.
    memory().setPatternLength (0, 0, 16);
    store (kLoopMoveMode, 1.0f);
    report (kDivisions, 4.0f);
    report (kLoopPosition, 0.5f);
    EXPECT_DOUBLE_EQ (s.getLoopPositionEncoder().getValue(), 0.5);
    for (const float odd : { 1e30f, std::numeric_limits<float>::quiet_NaN(), -3.0f })
    {
        report (kLoopDivide, odd);
        EXPECT_LE (s.getLoopPositionEncoder().getInterval(), 1.0) << odd;
    }
}

// Loop Divide with at most one division: a press and drag on it sends no
// value at all (a turn over the empty range would send no number).
TEST_F (SequencerSection, AnEmptyLoopDivideTakesNoTurn)
{
    auto& s = sequencer();
    report (kDivisions, 1.0f);
    store (kLoopDivide, 0.0f);
    auto& divide = s.getLoopDivideEncoder();
    const juce::Point<float> at { 23.0f, 23.0f };
    divide.mouseDown (mouseAt (divide, at, leftButton, at));
    divide.mouseDrag (mouseAt (divide, { 23.0f, 3.0f }, leftButton, at));
    divide.mouseUp (mouseAt (divide, { 23.0f, 3.0f }, leftButton, at));
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (value (kLoopDivide), 0.0f);
    EXPECT_FALSE (std::isnan (value (kLoopDivide)));
}

// A right-click on Loop Position offers the two loop moves, the current
// one ticked; a choice writes 107 and the steps follow it. A left press,
// or a right-click elsewhere, opens nothing.
TEST_F (SequencerSection, TheLoopMoveMenuChoosesHowTheLoopShifts)
{
    auto& s = sequencer();
    auto& position = s.getLoopPositionEncoder();
    memory().setPatternLength (0, 0, 16);
    store (kDivisions, 4.0f);
    store (kLoopDivide, 0.0f);
    const struct { float before; int answer; float after; double step; } cases[] = {
        { 0.0f, 1, 1.0f, 1.0 / 8.0 }, { 1.0f, 2, 0.0f, 1.0 }, { 0.0f, 0, 0.0f, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.answer);
        store (kLoopMoveMode, c.before);
        menus->answers = { c.answer };
        s.mouseDown (mouseAt (position, { 23.0f, 23.0f }, kRight, { 23.0f, 23.0f }));
        ASSERT_TRUE (flushMessageLoop());
        ASSERT_EQ (menus->items.size(), 2u);
        EXPECT_EQ (menus->items[0].text, "Shift by one step");
        EXPECT_EQ (menus->items[0].ticked, c.before != 0.0f);
        EXPECT_EQ (menus->items[1].text, "Shift by one loop size");
        EXPECT_EQ (menus->items[1].ticked, c.before == 0.0f);
        EXPECT_EQ (value (kLoopMoveMode), c.after);
        EXPECT_NEAR (position.getInterval(), c.step, 1e-9);
    }
    const int shown = menus->menusShown;
    s.mouseDown (mouseAt (position, { 23.0f, 23.0f }, leftButton, { 23.0f, 23.0f }));
    s.mouseDown (mouseAt (s.getLoopDivideEncoder(), { 23.0f, 23.0f }, kRight, { 23.0f, 23.0f }));
    EXPECT_EQ (menus->menusShown, shown);
}

//==============================================================================
// A new requested bank or pattern, or a song-mode change, ends Accent Mode;
// the song-mode change ends the erase function too.
TEST_F (SequencerSection, RequestsAndSongModeEndAccentModeAndSongModeEndsErasing)
{
    const struct { int id; float value; bool endsErasing; } cases[] = {
        { kRequestedBank, 2.0f, false }, { kRequestedPattern, 5.0f, false }, { kSongMode, 1.0f, true },
        { kSongMode, 0.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        store (kAccentMode, 1.0f);
        store (kCopyErase, 1.0f);
        report (c.id, c.value);
        ASSERT_TRUE (flushMessageLoop());
        EXPECT_EQ (value (kAccentMode), 0.0f);
        EXPECT_EQ (value (kCopyErase), c.endsErasing ? 0.0f : 1.0f);
    }
}

// Accent Mode on tells the status screen (0, 0) and off (-1, -1), then
// every step view; with Shift held it sends (0, 2) and shows the switch
// inverted, and a Loop Mode change sends (0, 11) only.
TEST_F (SequencerSection, AccentAndLoopModeChangesSendTheirStatusNotices)
{
    auto& accent = sequencer().getAccentModeSwitch();
    auto& heard = listen ({ 0, 34 });
    using H = std::vector<MessageLog::Heard>;
    report (kAccentMode, 1.0f);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (heard.heard, (H { { 34, { 0, 0 } }, { 0, { 16 } } }));
    heard.heard.clear();
    report (kAccentMode, 0.0f);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (heard.heard, (H { { 34, { -1, -1 } }, { 0, { 16 } } }));
    heard.heard.clear();
    {
        ShiftHeld shift;
        report (kAccentMode, 1.0f);
        report (kLoopMode, 1.0f);
    }
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_FALSE (lit (accent)) << "shown inverted";
    EXPECT_EQ (heard.heard, (H { { 34, { 0, 2 } }, { 34, { 0, 11 } } }));
}

//==============================================================================
// The lights: event 2's items 37, 36 and 48 light the left and right page
// keys and the erase key; "Follow Mode" lights both page keys, and then a
// page parameter that is on darkens its key; items 0..15 light the step keys.
TEST_F (SequencerSection, TheKeysTakeTheControllersLightsAndFollowMode)
{
    auto& s = sequencer();
    const struct { int item; int state; bool left; bool right; bool erase; } echoes[] = {
        { 37, 1, true, false, false }, { 36, 1, true, true, false }, { 48, 1, true, true, true },
        { 37, 0, false, true, true },  { 49, 1, false, true, true }, { 48, 0, false, true, false },
    };
    for (const auto& e : echoes)
    {
        SCOPED_TRACE (juce::String (e.item) + "=" + juce::String (e.state));
        lightEcho (e.item, e.state);
        EXPECT_EQ (lit (s.getLeftPageButton()), e.left);
        EXPECT_EQ (lit (s.getRightPageButton()), e.right);
        EXPECT_EQ (lit (s.getEraseButton()), e.erase);
    }

    report (kFollowMode, 1.0f);
    EXPECT_TRUE (lit (s.getLeftPageButton()));
    EXPECT_TRUE (lit (s.getRightPageButton()));
    report (kPageLeft, 1.0f);
    EXPECT_FALSE (lit (s.getLeftPageButton())) << "following: dark while pressed";
    report (kPageLeft, 0.0f);
    EXPECT_TRUE (lit (s.getLeftPageButton()));
    report (kFollowMode, 0.0f);
    report (kPageRight, 1.0f);
    EXPECT_TRUE (lit (s.getRightPageButton()));

    for (const auto& [item, state] : { std::pair { 3, 1 }, std::pair { 15, 255 }, std::pair { 16, 1 },
                                       std::pair { -1, 1 } })
        lightEcho (item, state);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (row().getButton (i).on, i == 3 || i == 15) << i;
}

//==============================================================================
// A press on a step key presses the controller's step key (3186 = the key's
// index on the page) and records nothing itself: the key stays as it is
// until the engine's light or a refresh says otherwise.
TEST_F (SequencerSection, AStepPressPressesTheControllersStepKeyOnly)
{
    auto* undo = editor->getUndoManager();
    const int before = undo->getNumActionsInCurrentTransaction();
    for (const int i : { 0, 6, 15 })
    {
        SCOPED_TRACE (i);
        store (kStepKey, -1.0f);
        auto& key = row().getButton (i);
        pressAndRelease (key, leftButton, { 10.0f, 20.0f });
        ASSERT_TRUE (flushMessageLoop());
        EXPECT_EQ (value (kStepKey), (float) i);
        EXPECT_FALSE (key.on);
    }
    EXPECT_EQ (undo->getNumActionsInCurrentTransaction(), before);

    // A press in the row's top rim starts no step.
    store (kStepKey, -1.0f);
    row().mouseDown (mouseAt (row(), { 100.0f, 5.0f }, leftButton, { 100.0f, 5.0f }));
    EXPECT_EQ (value (kStepKey), -1.0f);
    row().mouseUp (mouseAt (row(), { 100.0f, 5.0f }, leftButton, { 100.0f, 5.0f }));

    // A drag presses the keys it crosses that do not yet show what the
    // first key shows now, by the engine's light.
    const juce::Point<float> down { 20.0f, 30.0f }, third { 8.0f + 39.0f * 2 + 5.0f, 30.0f },
        fourth { 8.0f + 39.0f * 3 + 5.0f, 30.0f };
    row().mouseDown (mouseAt (row(), down, leftButton, down));
    EXPECT_EQ (value (kStepKey), 0.0f);
    lightEcho (0, 1);
    lightEcho (3, 1);
    row().mouseDrag (mouseAt (row(), third, leftButton, down));
    EXPECT_EQ (value (kStepKey), 2.0f);
    store (kStepKey, -1.0f);
    row().mouseDrag (mouseAt (row(), fourth, leftButton, down));
    EXPECT_EQ (value (kStepKey), -1.0f) << "already lit";
    row().mouseUp (mouseAt (row(), fourth, leftButton, down));
}

// The row shows the selected drum's trigs (or accents) on the current
// page, steps past the pattern's length disabled and the playing step
// highlighted; it follows the drum, the page and the engine's notice.
TEST_F (SequencerSection, TheStepRowShowsTheSelectedDrumsStepsOnThePage)
{
    auto& m = memory();
    m.setPatternLength (0, 0, 24);
    m.setStepTrig (0, 0, 2, 4, 100);
    m.setStepTrig (0, 0, 17, 4, 90);
    m.setStepAccent (0, 0, 5, 4, 1);
    m.setStepTrig (0, 0, 3, 0, 100);
    selectDrum (4);
    EXPECT_EQ (row().getTrack(), 4);
    auto shown = [this] {
        juce::String keys;
        for (int i = 0; i < 16; ++i)
        {
            const auto& key = row().getButton (i);
            keys << (! key.isEnabled() ? "-" : key.on ? "x" : ".");
        }
        return keys;
    };
    EXPECT_EQ (shown(), "..x.............");
    report (kStepPage, 1.0f);
    EXPECT_EQ (shown(), ".x......--------");
    report (kStepPage, 0.0f);
    store (kAccentMode, 1.0f);
    report (kPattern, 0.0f);
    EXPECT_EQ (shown(), ".....x..........");
    store (kAccentMode, 0.0f);
    selectDrum (0);
    EXPECT_EQ (shown(), "...x............");
    report (kSelectedDrum, 5.0f); // names no drum
    EXPECT_EQ (row().getTrack(), 0);

    m.setStepTrig (0, 0, 7, 0, 100);
    EXPECT_EQ (shown(), "...x............") << "until told";
    editor->sendGuiMessage (0, [] { auto* g = new KWGuiMessage (1, 0); g->mInts[0] = 0; return g; }(), true);
    EXPECT_EQ (shown(), "...x...x........");

    report (kPlayingStep, 6.0f);
    EXPECT_TRUE (row().getButton (6).current);
    report (kPlayingStep, 7.0f);
    EXPECT_FALSE (row().getButton (6).current);
    EXPECT_TRUE (row().getButton (7).current);
    report (kPlayingStep, -1.0f);
    EXPECT_FALSE (row().getButton (7).current) << "stopped: on no page";
}

// In song mode the row shows the song's bars on the page: those within the
// song enabled, none set; the drum still follows, the rest waits.
TEST_F (SequencerSection, InSongModeTheRowShowsTheSongsBars)
{
    memory().setChainLength (5);
    memory().setStepTrig (0, 0, 1, 0, 100);
    selectDrum (0);
    report (kSongMode, 1.0f);
    row().refresh();
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (row().getButton (i).isEnabled(), i < 5) << i;
        EXPECT_FALSE (row().getButton (i).on) << i;
    }
    report (kStepPage, 1.0f);
    row().refresh();
    EXPECT_FALSE (row().getButton (0).isEnabled()) << "the second page lies past the song";
}

// A kit hand-over reads Loop Mode again and tells every step view.
TEST_F (SequencerSection, AKitHandOverReadsTheEngineAgain)
{
    auto& heard = listen ({ 0 });
    store (kLoopMode, 1.0f);
    panel().setKitPreset (editor->getCurrentPreset());
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (lit (sequencer().getLoopModeSwitch()));
    EXPECT_EQ (heard.heard, (std::vector<MessageLog::Heard> { { 0, { 16 } } }));
    EXPECT_EQ (sequencer().getKitPreset(), editor->getCurrentPreset());
}
