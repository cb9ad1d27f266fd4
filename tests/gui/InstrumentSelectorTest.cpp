// The jog-wheel selector of the main panel, in process: the panel's own
// against the real editor, hub and wheel handler (notches move the wheel
// position the handler browses, the mode menu sets its mode), and one over
// a recording interface with the real handler, for the exact writes of
// clicks, wraps, tune mode and Shift+click.

#include "gui/instrument/QMXInstrumentSelector.h"
#include "gui/instrument/QMXMainPanel.h"

#include "controller/QMXWheelHandler.h"
#include "plugin/QMXUIEventManager.h"

#include "gui/support/EditorContentFixture.h"
#include "gui/support/KnobStrip.h"
#include "gui/support/TestGuiEditor.h"

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

namespace instrument_selector
{
class InstrumentSelector : public EditorContent
{
protected:
    static constexpr int kWheel = 3212, kPress = 3213, kTuneMode = 3258, kTuneOffset = 3259;
    static constexpr int kPadMode = 2546, kLoadsProjects = 2451;

    void SetUp() override
    {
        EditorContent::SetUp();
        wheel = processor->getHub()->getWheelHandler();
        ASSERT_NE (wheel, nullptr);
        recorded = std::make_unique<QMXInstrumentSelector> (&recording, wheel);
        recorded->setBounds (0, 0, 90, 90);
    }
    void TearDown() override
    {
        recorded.reset();
        EditorContent::TearDown();
    }

    QMXInstrumentSelector& shown() const
    {
        return dynamic_cast<QMXInstrumentSelector&> (content().getMainPanel().getInstrumentSelector());
    }

    /** Press at y, drag through the ys, release at the last. */
    static void gesture (QMXInstrumentSelector& s, std::initializer_list<float> ys, juce::ModifierKeys mods = leftButton)
    {
        const juce::Point<float> down { 45.0f, *ys.begin() };
        s.mouseDown (mouseAt (s, down, mods, down));
        juce::Point<float> at = down;
        for (auto y = ys.begin() + 1; y != ys.end(); ++y)
        {
            at = { 45.0f, *y };
            s.mouseDrag (mouseAt (s, at, mods, down));
        }
        s.mouseUp (mouseAt (s, at, mods, down));
    }

    /** The writes of the recording interface to these ids, as (id, value, notify). */
    std::vector<std::tuple<int, float, bool>> writes (std::initializer_list<int> ids) const
    {
        std::vector<std::tuple<int, float, bool>> result;
        for (const auto& w : recording.processor.writes)
            if (std::find (ids.begin(), ids.end(), w.id) != ids.end())
                result.emplace_back (w.id, w.value, w.notifyGui);
        return result;
    }

    QMXWheelHandler* wheel = nullptr;
    TestGuiEditor recording;
    std::unique_ptr<QMXInstrumentSelector> recorded;
};
using Writes = std::vector<std::tuple<int, float, bool>>;
} // namespace instrument_selector

using namespace instrument_selector;

// The panel's wheel: a drag of 25 pixels down in one move is one notch down
// (the next needs 10 more pixels from there), a notch up follows; each is a
// step of the wheel position the handler browses.
TEST_F (InstrumentSelector, ADragTurnsTheWheelOneNotchPerTenPixels)
{
    auto& s = shown();
    EXPECT_EQ (s.getBounds(), juce::Rectangle<int> (687, 174, 90, 90));
    wheel->setBrowseMode (QMXWheelHandler::kModeKits, false);
    ASSERT_TRUE (flushMessageLoop());
    const int start = (int) editor->getParameter (kWheel);
    const juce::Point<float> down { 45.0f, 40.0f };
    s.mouseDown (mouseAt (s, down, leftButton, down));
    s.mouseDrag (mouseAt (s, { 45.0f, 65.0f }, leftButton, down));
    EXPECT_EQ ((int) editor->getParameter (kWheel), start - 1) << "25 pixels: one notch";
    s.mouseDrag (mouseAt (s, { 45.0f, 74.0f }, leftButton, down));
    EXPECT_EQ ((int) editor->getParameter (kWheel), start - 1) << "9 more: none";
    s.mouseDrag (mouseAt (s, { 45.0f, 76.0f }, leftButton, down));
    EXPECT_EQ ((int) editor->getParameter (kWheel), start - 2);
    s.mouseDrag (mouseAt (s, { 45.0f, 60.0f }, leftButton, down));
    EXPECT_EQ ((int) editor->getParameter (kWheel), start - 1) << "up again";
    s.mouseUp (mouseAt (s, { 45.0f, 60.0f }, leftButton, down));
}

// The picture shows the position modulo 24 notches, negative positions
// too; after the position moved elsewhere (the controller's wheel), a notch
// still goes the way the mouse went.
TEST_F (InstrumentSelector, ThePictureShowsThePositionAndTheNextNotchFollowsTheMouse)
{
    auto& s = *recorded;
    const struct { float position; int notch; } cases[] = { { 25, 1 }, { 0, 0 }, { 23, 23 }, { -1, 23 }, { -25, 23 } };
    for (const auto& c : cases)
    {
        s.parameterChanged (kWheel, c.position);
        EXPECT_NEAR (s.getValue(), c.notch / 24.0, 1e-6) << c.position;
    }
    wheel->setBrowseMode (QMXWheelHandler::kModeKits, false);
    recording.processor.values[kWheel] = 10.0f;
    s.parameterChanged (kWheel, 10.0f);
    gesture (s, { 40.0f, 52.0f });
    EXPECT_EQ (recording.processor.getParameter (kWheel), 9.0f) << "down is down";
}

// A click (no move past 3 pixels) presses the wheel in the browse modes 1
// to 4: 0 on the press, 1 on the release, both told; a drag presses
// nothing; other modes press nothing.
TEST_F (InstrumentSelector, AClickPressesTheWheelInTheBrowseModes)
{
    const struct { int mode; std::initializer_list<float> ys; Writes expected; } cases[] = {
        { 1, { 40.0f, 42.0f }, { { kPress, 0.0f, true }, { kPress, 1.0f, true } } },
        { 4, { 40.0f }, { { kPress, 0.0f, true }, { kPress, 1.0f, true } } },
        { 2, { 40.0f, 46.0f }, { { kPress, 0.0f, true } } },
        { 7, { 40.0f }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        wheel->setBrowseMode (c.mode, false);
        recording.processor.writes.clear();
        gesture (*recorded, c.ys);
        EXPECT_EQ (writes ({ kPress }), c.expected);
    }
}

// Past the top of its range the wheel comes round to the bottom and the
// notch still counts up; browse mode 3 toggles 0 and 1, mode 4 runs 1..64
// round; tune mode steps the tune offset instead, held within -16..17.
TEST_F (InstrumentSelector, NotchesStepThePositionOrTheTuneByMode)
{
    auto& s = *recorded;
    auto& values = recording.processor.values;
    const struct { const char* what; int mode; float tune; float before; int notches; int id; float after; } cases[] = {
        { "up from the top wraps", 2, 0, 23, 1, kWheel, 24 },
        { "down from 0", 1, 0, 0, -1, kWheel, -1 },
        { "toggle", 3, 0, 1, 1, kWheel, 0 },
        { "toggle back", 3, 0, 0, -1, kWheel, 1 },
        { "1 down to 64", 4, 0, 1, -1, kWheel, 64 },
        { "64 up to 1", 4, 0, 64, 1, kWheel, 1 },
        { "no browse mode", 7, 0, 5, 1, kWheel, 5 },
        { "tune up to 17", 1, 1, 16, 3, kTuneOffset, 17 },
        { "tune down to -16", 1, 1, -15, -3, kTuneOffset, -16 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        wheel->setBrowseMode (c.mode, false);
        values[kTuneMode] = c.tune;
        values[c.id] = c.before;
        s.parameterChanged (kWheel, values[kWheel]);
        recording.processor.writes.clear();
        std::vector<float> ys { 40.0f };
        for (int n = 1; n <= std::abs (c.notches); ++n)
            ys.push_back (40.0f - (float) (11 * n * (c.notches > 0 ? 1 : -1)));
        const juce::Point<float> down { 45.0f, ys.front() };
        s.mouseDown (mouseAt (s, down, leftButton, down));
        for (size_t i = 1; i < ys.size(); ++i)
            s.mouseDrag (mouseAt (s, { 45.0f, ys[i] }, leftButton, down));
        s.mouseUp (mouseAt (s, { 45.0f, ys.back() }, leftButton, down));
        EXPECT_EQ (values[c.id], c.after);
        for (const auto& [id, value, notify] : writes ({ kWheel, kTuneOffset }))
            EXPECT_FALSE (notify) << "steps are not told";
    }
}

// Shift+click presses the wheel as the select pad mode takes it: the pad
// mode is set to select, the wheel pressed, the mode put back; with the
// select mode on, only the press. A right-click opens the mode menu.
TEST_F (InstrumentSelector, ShiftClickPressesTheWheelInSelectPadMode)
{
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    wheel->setBrowseMode (1, false);
    recording.processor.values[kPadMode] = 3.0f;
    gesture (*recorded, { 40.0f }, shift);
    EXPECT_EQ (writes ({ kPadMode, kPress }),
               (Writes { { kPadMode, 1.0f, false }, { kPress, 1.0f, true }, { kPadMode, 3.0f, false } }));
    recording.processor.writes.clear();
    recording.processor.values[kPadMode] = 1.0f;
    gesture (*recorded, { 40.0f }, shift);
    EXPECT_EQ (writes ({ kPadMode, kPress }), (Writes { { kPress, 1.0f, true } }));

    recording.processor.writes.clear();
    menus->answers = { 0 };
    gesture (*recorded, { 40.0f },
             juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::popupMenuClickModifier));
    EXPECT_EQ (menus->menusShown, 1);
    EXPECT_TRUE (recording.processor.writes.empty()) << "the right-click only opens the menu";
}

// The mode menu names the wheel's two browse modes, the second by what the
// wheel loads (kits or projects), ticks the current one and sets the one
// chosen on the handler.
TEST_F (InstrumentSelector, TheModeMenuChoosesTheBrowseMode)
{
    wheel->setBrowseMode (QMXWheelHandler::kModeDrums, false);
    for (const auto& [loadsProjects, second] : { std::pair { 0.0f, "Kit Mode" }, std::pair { 1.0f, "Project Mode" } })
    {
        SCOPED_TRACE (second);
        report (kLoadsProjects, loadsProjects);
        menus->answers = { 0 };
        shown().showModeMenu();
        ASSERT_EQ (menus->items.size(), 2u);
        EXPECT_EQ (menus->items[0].text, "Instrument Mode");
        EXPECT_TRUE (menus->items[0].ticked);
        EXPECT_EQ (menus->items[1].text, second);
        EXPECT_FALSE (menus->items[1].ticked);
    }
    menus->answers = { 2 };
    shown().showModeMenu();
    EXPECT_EQ (wheel->getBrowseMode(), QMXWheelHandler::kModeKits);
}
