// The effect panel base and its widgets against a real processor, editor and
// hub: which parameters each control of a bound panel writes on its way to
// the engine, the enable toggle, the type menu, the switch positions, the
// preset menu's refill and the buttons' looks.

#include "gui/support/FxPanelRig.h"
#include "support/TempSettings.h"

#include "data/chunks/EffectSlotLayout.h"
#include "data/preset/QMXPresetNaming.h"

#include <set>

using namespace fx_panel_test;
using test_support::flushMessageLoop;
using test_support::runMessageLoopUntil;

namespace
{
// Builds a fresh editor instance, owner and preset kit for each test, then drives one effect panel
// with simulated mouse input and compares what the engine, the listeners and the preset menu saw.
// A test normally gets its panel from the helper that builds and binds it; the panel borrows the
// owner and the kit by address. The instance records the parameter writes, and reading that record
// also empties it, so a bare read marks the point from which the next check counts. Changes that
// travel through the message loop show only after a flush, so checks on them follow one.
class FxPanel : public ::testing::Test
{
protected:
    // The order matters: open menus go first, then the panel, and the flush runs last so that
    // messages still queued are delivered while the instance, owner and kit exist.
    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        panel.reset();
        flushMessageLoop();
    }

    // Replaces any earlier panel. The new one is constructed before the assignment destroys the
    // old one, so both exist for a moment; a test that needs the old one gone first resets it
    // itself. The returned reference is good until the next call or reset.
    TestPanel& make (int slot, int effect, int kind = kDelay)
    {
        panel = std::make_unique<TestPanel> (instance.gui, &owner, kind);
        panel->bindToSlot (slot, effect, &kit);
        return *panel;
    }

    // Members are destroyed in reverse order, so the settings declared first outlast the instance
    // that runs on them.
    TempSettings temp;
    Instance instance;
    // After the instance: the editor's first instance installs the framework's dialogs.
    Dialogs dialogs;
    Owner owner;
    // Binding takes the kit's address, so the kit has to be declared before the panel and outlive
    // it.
    KorvanePreset kit { nullptr, juce::File(), "QMXProject" };
    // Declared last so that it is destroyed before everything it points to, even without the reset
    // in TearDown.
    std::unique_ptr<TestPanel> panel;
};
} // namespace

// Each slot's controls write its twelve ids (controls 0-9, enable, dry/wet);
// a track insert's knobs and fader also follow their twelve motion ids.
TEST_F (FxPanel, EachControlWritesItsSlotsParameterAndTrackInsertsFollowTheirMotionIds)
{
    // A motion of 0 stands for a slot without motion ids. The first ids run through effect 0 of
    // the sixteen track inserts, then effect 1: slot 3 effect 1 is 335 + 16 * 12 + 3 * 12 = 563,
    // and the motion ids have the same spacing, 2801 + 228 = 3029. The returns follow at 719, with
    // both effects of a slot side by side.
    struct Case { int slot, effect, first, motion; };
    for (const auto& c : { Case { 0, 0, 335, 2801 }, Case { 3, 1, 563, 3029 }, Case { 15, 1, 707, 3173 },
                           Case { 16, 0, 719, 0 }, Case { 16, 1, 731, 0 }, Case { 18, 0, 743, 0 }, Case { 18, 1, 755, 0 } })
    {
        SCOPED_TRACE (testing::Message() << "slot " << c.slot << " effect " << c.effect);
        auto& p = make (c.slot, c.effect);
        ASSERT_TRUE (flushMessageLoop());
        // The flush before this lets any write that binding had queued arrive, so an empty record
        // covers late writes too.
        EXPECT_TRUE (instance.writes().empty()) << "binding writes nothing";
        EXPECT_EQ (p.getFirstParameterId(), c.first);
        EXPECT_EQ (p.getFirstMotionId(), c.motion);

        std::set<int> written;
        // Takes the writes since the last check and collects every id among them, not just the
        // expected one, so a control that also writes to a neighbour shows up in the set
        // comparison below. The value must match both in the last write sent and in the editor's
        // own copy. A failed assertion here leaves only the lambda; the test goes on.
        auto check = [&] (int offset, float expected) {
            const auto sent = instance.writes();
            ASSERT_FALSE (sent.empty()) << offset;
            for (const auto& w : sent)
                written.insert (w.first);
            EXPECT_FLOAT_EQ (lastWrite (sent, c.first + offset), expected) << offset;
            EXPECT_FLOAT_EQ (instance.gui->getParameter (c.first + offset), expected) << offset;
        };
        for (int id = 0; id < TestPanel::kKnobs; ++id)
        {
            // Each knob is dragged a different distance, 10 for knob 0 and 19 for knob 3, so the
            // knobs are not all given the same gesture.
            drag (p.knob (id), 10.0f + 3.0f * (float) id);
            check (id, (float) p.knob (id).getValue());
            EXPECT_EQ (p.knob (id).getMotionParameterId(), c.motion > 0 ? c.motion + id : -1) << id;
        }
        // Read before the click, because the click inverts it and the expected value depends on
        // the old state.
        const bool wasTicked = p.toggle().getToggleState();
        click (p.toggle());
        check (TestPanel::kToggleId, wasTicked ? 0.0f : 1.0f);
        // The bands of a vertical three-position switch are 16 pixels high, so y = 40 lies in the
        // last one (32 and up) and gives position 2.
        p.threeWay().mouseDown (mouseAt (p.threeWay(), { 8.0f, 40.0f }, test_support::leftButton, { 8.0f, 40.0f }));
        check (TestPanel::kSwitchId, 2.0f);
        // This toggle is inverted: ticked means the effect is off. Clicking it while ticked
        // therefore writes 1, the opposite of the ordinary toggle above.
        const bool wasOff = p.getEnableToggle().getToggleState();
        click (p.getEnableToggle());
        check (10, wasOff ? 1.0f : 0.0f);
        drag (p.getDryWetSlider(), 30.0f);
        check (11, (float) p.getDryWetSlider().getValue());
        EXPECT_EQ (p.getDryWetSlider().getMotionParameterId(), c.motion > 0 ? c.motion + 11 : -1);

        // The comparison is exact both ways: for slot 0 effect 0 the set must be 335 to 346, with
        // no id missing and none from another slot.
        std::set<int> expected;
        for (int offset = 0; offset < 12; ++offset)
            expected.insert (c.first + offset);
        EXPECT_EQ (written, expected);

        // The motion lanes move the knobs and the fader (the engine plays them).
        if (c.motion > 0)
        {
            // The motion id is notified, not the parameter's own id, so the knob can move only if
            // it listens to its motion lane as well.
            instance.gui->notifyParameterChanged (c.motion + 3, 0.25f, true);
            EXPECT_NEAR (p.knob (3).getValue(), 0.25, 1.0e-9);
            instance.gui->notifyParameterChanged (c.motion + 11, 0.75f, true);
            EXPECT_NEAR (p.getDryWetSlider().getValue(), 0.75, 1.0e-9);
        }
        // The panel goes before the next case is bound, and the flush and the emptied record keep
        // its late writes out of the next case's check that binding writes nothing.
        panel.reset();
        ASSERT_TRUE (flushMessageLoop());
        instance.writes();
    }
}

TEST_F (FxPanel, BindingShowsTheParametersWithoutWritingAndTheControlsFollowLaterChanges)
{
    const int first = EffectSlotLayout::fxSlotFirstParameterId (5, 0);
    // These values are set before the panel exists, so the controls can get them only by reading
    // the parameters when they are bound.
    auto set = [&] (int id, float value) { instance.gui->setParameter (2, id, value, false, false, false); };
    set (first + 2, 0.375f);
    set (first + TestPanel::kToggleId, 1.0f);
    set (first + TestPanel::kSwitchId, 1.0f);
    set (first + 10, 0.5f);
    set (first + 11, 0.625f);
    // Setting the values was itself recorded; emptying the record here leaves only what binding
    // does for the check below.
    instance.writes();

    auto& p = make (5, 0);
    EXPECT_NEAR (p.knob (2).getValue(), 0.375, 1.0e-9);
    EXPECT_TRUE (p.toggle().getToggleState());
    EXPECT_EQ (p.threeWay().getPosition(), 1);
    EXPECT_FALSE (p.getEnableToggle().getToggleState()) << "0.5 is on: only exactly 0 is off";
    EXPECT_NEAR (p.getDryWetSlider().getValue(), 0.625, 1.0e-9);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (instance.writes().empty());

    // An undo or the host moves them afterwards.
    for (const auto& [id, value] : { std::pair { first + 10, 0.0f }, { first + TestPanel::kToggleId, 0.0f },
                                     { first + TestPanel::kSwitchId, 7.0f } })
        instance.gui->setParameter (2, id, value, true, false, false);
    // The controls follow through the message loop, so they are read after this flush. The record
    // is then emptied of the changes themselves, and the second flush would bring out any write a
    // control sends in answer.
    ASSERT_TRUE (flushMessageLoop());
    instance.writes();
    EXPECT_TRUE (p.getEnableToggle().getToggleState());
    EXPECT_FALSE (p.toggle().getToggleState());
    EXPECT_EQ (p.threeWay().getPosition(), 2) << "a value past the switch shows its last position";
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (instance.writes().empty()) << "following writes nothing back";

    // Bound again to a return: no motion lane is left behind.
    p.bindToSlot (16, 0, &kit);
    // The same panel object is reused, moving from a track insert to a return. Its controls must
    // drop the old motion ids for -1, or they would keep following track 5's lane.
    EXPECT_EQ (p.knob (0).getMotionParameterId(), -1);
    EXPECT_EQ (p.getDryWetSlider().getMotionParameterId(), -1);
    EXPECT_EQ (p.knob (0).getParameterId(), 719);
}

// The enable toggle writes 0 when it is ticked (the effect off) and tells
// the other views; it leaves the preset as it is. Any other toggle marks it
// modified.
TEST_F (FxPanel, TheEnableToggleWritesWithoutMarkingThePresetAndOtherTogglesMarkIt)
{
    // A clean preset shows: binding matched it.
    holdValues (instance, 2, 1, 0.5f, false, 0);
    // The preset holds the same control values as the slot, so binding finds the match and shows
    // its name. Without a match the panel would not start out unmodified, and the later checks
    // would prove nothing.
    writePresetFile (kDelay, { { "Shown", allControls (0.5f, 0.0f, 0.0f) } });
    const int enableId = EffectSlotLayout::fxSlotFirstParameterId (2, 1) + 10;
    // With the effect on, the toggle starts unticked, so the first click writes 0 and the second
    // 1.
    instance.gui->setParameter (2, enableId, 1.0f, false, false, false);
    auto& p = make (2, 1);
    ASSERT_TRUE (flushMessageLoop());
    ASSERT_FALSE (p.getEnableToggle().getToggleState());
    ASSERT_EQ (p.getPresetCombo().getText(), "Shown");
    ASSERT_FALSE (p.isPresetModified());
    const int toggleId = p.getFirstParameterId() + TestPanel::kToggleId;
    // Stands in for another view: it keeps each change it is told of, in order, so that repeats
    // and extra calls show.
    struct Heard : KWParameterListener
    {
        std::vector<std::pair<int, float>> values;
        void parameterChanged (int id, float value) override { values.push_back ({ id, value }); }
    } heard;
    // Registered on both ids, so that the silence after the ordinary toggle is tested with a
    // listener that would hear it.
    instance.gui->addParameterListener (enableId, &heard);
    instance.gui->addParameterListener (toggleId, &heard);
    instance.writes();

    click (p.getEnableToggle());
    EXPECT_TRUE (p.getEnableToggle().getToggleState());
    EXPECT_EQ (instance.writes(), (std::vector<std::pair<int, float>> { { enableId, 0.0f } }));
    click (p.getEnableToggle());
    EXPECT_EQ (instance.writes(), (std::vector<std::pair<int, float>> { { enableId, 1.0f } }));
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (heard.values, (std::vector<std::pair<int, float>> { { enableId, 0.0f }, { enableId, 1.0f } }))
        << "the other views hear the enable";
    EXPECT_EQ (p.getPresetCombo().getText(), "Shown");
    EXPECT_FALSE (p.isPresetModified());
    EXPECT_EQ (kit.getAttribute (QMXPresetNaming::makeFxPresetModifiedKey (2, 1)), "False");

    // Drops the two enable changes heard so far, so the empty list below speaks for the ordinary
    // toggle alone.
    heard.values.clear();
    click (p.toggle());
    EXPECT_EQ (instance.writes(), (std::vector<std::pair<int, float>> { { toggleId, 1.0f } }));
    EXPECT_EQ (p.getPresetCombo().getText(), QMXFxPanel::kSelectPresetText);
    EXPECT_TRUE (p.isPresetModified());
    // The key is spelled out here, while the check above builds it with the naming helper for the
    // same slot and effect. This pins the stored form, with the slot and effect numbers as they
    // are, counted from 0.
    EXPECT_EQ (kit.getAttribute ("Track_2_FX_1_PresetModified"), "True");
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (heard.values.empty()) << "a toggle's write tells no other view";
    // The listener is a local and the editor outlives it, so it must be taken off before the test
    // returns.
    instance.gui->removeParameterListener (enableId, &heard);
    instance.gui->removeParameterListener (toggleId, &heard);
}

TEST_F (FxPanel, AKnobDragMarksThePresetModified)
{
    // As in the toggle test, slot and preset agree at first, so the name shows until the drag
    // changes a value. Here it is a return, whose key uses its slot number 16.
    holdValues (instance, 16, 1, 0.5f, false, 0);
    writePresetFile (kDelay, { { "Shown", allControls (0.5f, 0.0f, 0.0f) } });
    auto& p = make (16, 1);
    ASSERT_TRUE (flushMessageLoop());
    ASSERT_EQ (p.getPresetCombo().getText(), "Shown");
    drag (p.knob (4), 20.0f);
    EXPECT_EQ (p.getPresetCombo().getText(), QMXFxPanel::kSelectPresetText);
    EXPECT_EQ (kit.getAttribute ("Track_16_FX_1_PresetModified"), "True");
}

TEST_F (FxPanel, AnUnboundPanelWritesNothing)
{
    panel = std::make_unique<TestPanel> (instance.gui, &owner, kDelay);
    panel->bindToSlot (17, 1, &kit);
    // Slot 17 has no effect parameters, so binding leaves the panel unbound. Its controls still
    // exist and take the mouse, and each kind of input must end without a write.
    EXPECT_FALSE (panel->isBound());
    click (panel->toggle());
    click (panel->getEnableToggle());
    drag (panel->knob (0), 20.0f);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (instance.writes().empty());
}

// The title area's menu offers the slot's kinds with the current one ticked;
// a choice, the current kind too, goes to the owner.
TEST_F (FxPanel, TheTypeMenuOffersTheSlotsKindsAndReportsAChoice)
{
    // The answer is the item the stubbed menu returns; 0 means it was closed without a choice. The
    // second case picks the kind already shown, which must still be reported.
    struct Case { int slot, effect, kind, answer; };
    for (const auto& c : { Case { 3, 0, kDelay, 24 }, Case { 16, 1, 30, 30 }, Case { 18, 0, 22, 92 }, Case { 9, 1, 40, 0 } })
    {
        SCOPED_TRACE (c.slot);
        // The owner and the dialogs serve all the cases, so what they recorded for the previous
        // one is cleared first.
        owner.chosen.clear();
        dialogs.menus.clear();
        dialogs.answer = c.answer;
        auto& p = make (c.slot, c.effect, c.kind);
        click (p.getTitleArea());
        ASSERT_EQ (dialogs.menus.size(), 1u);
        const auto& kinds = EffectSlotLayout::fxSlotTypes (c.slot);
        ASSERT_EQ (dialogs.menus[0].size(), kinds.size());
        for (size_t i = 0; i < kinds.size(); ++i)
        {
            // The item ids are the kind numbers themselves, which is why the answer reaches the
            // owner unchanged.
            EXPECT_EQ (dialogs.menus[0][i].id, kinds[i]);
            EXPECT_EQ (dialogs.menus[0][i].text, EffectSlotLayout::fxTypeShortName (kinds[i]));
            EXPECT_EQ (dialogs.menus[0][i].ticked, kinds[i] == c.kind) << kinds[i];
        }
        if (c.answer == 0)
        {
            // A dismissed menu must neither call the owner nor change the panel's kind.
            EXPECT_TRUE (owner.chosen.empty());
            EXPECT_EQ (p.getKind(), c.kind);
        }
        else
        {
            EXPECT_EQ (owner.chosen, (std::vector<std::array<int, 3>> { { c.slot, c.effect, c.answer } }));
            EXPECT_EQ (p.getKind(), c.answer);
        }
    }
}

// The owner replaces the panel from inside its choice, as the effect window does.
TEST_F (FxPanel, TheOwnerMayDeleteThePanelFromItsChoice)
{
    dialogs.answer = 24;
    make (4, 0);
    // The panel is destroyed while its own click handler is still on the stack, so the panel must
    // touch none of its members once the owner has been called.
    owner.onChoice = [this] (int, int, int) { panel.reset(); };
    // Goes through the fixture's pointer; a reference kept from make would dangle after this
    // click.
    click (panel->getTitleArea());
    EXPECT_EQ (panel, nullptr);
    EXPECT_EQ (owner.chosen.size(), 1u);
}

TEST_F (FxPanel, LayoutAndBackground)
{
    auto& p = make (0, 0);
    EXPECT_EQ (p.getBounds(), juce::Rectangle<int> (0, 0, 367, 126));
    EXPECT_EQ (p.getEnableToggle().getBounds(), juce::Rectangle<int> (4, 4, 17, 17));
    EXPECT_EQ (p.getTitleArea().getBounds(), juce::Rectangle<int> (20, 3, 100, 20));
    EXPECT_EQ (p.getSaveButton().getBounds(), juce::Rectangle<int> (165, 3, 33, 17));
    EXPECT_EQ (p.getDeleteButton().getBounds(), juce::Rectangle<int> (200, 3, 33, 17));
    EXPECT_EQ (p.getPresetCombo().getBounds(), juce::Rectangle<int> (240, 6, 120, 14));
    EXPECT_EQ (p.getDryWetSlider().getBounds(), juce::Rectangle<int> (346, 18, 15, 114));
    // The dialog spans x from 210 to 350, over part of the Del button and most of the preset menu,
    // so it has to start hidden and stay on top once shown.
    EXPECT_EQ (p.getSaveAsPanel().getBounds(), juce::Rectangle<int> (210, 3, 140, 80));
    EXPECT_FALSE (p.getSaveAsPanel().isVisible());
    EXPECT_TRUE (p.getSaveAsPanel().isAlwaysOnTop());
    EXPECT_EQ (p.getEnableToggle().getButtonText(), "Disable");
    EXPECT_EQ (p.getPresetCombo().getName(), "Presets");
    EXPECT_EQ (p.getSaveButton().getName(), "Save");
    EXPECT_EQ (p.getDeleteButton().getName(), "Del");
    EXPECT_EQ (p.knob (0).getBounds().getWidth(), 35);
    EXPECT_EQ (p.knob (0).getBounds().getHeight(), 35);
    EXPECT_DOUBLE_EQ (p.getDryWetSlider().getInterval(), 0.0001);

    // Each kind its own picture, the others the shared one; what paint draws.
    std::set<uint64_t> pictures;
    // Folds each pixel's colour into one 64-bit number, row by row, so that pictures can be
    // compared by content in a set. The multiplication may overflow; unsigned arithmetic just
    // wraps.
    auto signature = [] (const juce::Image& image) {
        uint64_t hash = 1469598103934665603ull;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                hash = (hash ^ image.getPixelAt (x, y).getARGB()) * 1099511628211ull;
        return hash;
    };
    for (const int kind : { 10, 23, 24, 28, 30, 32, 34, 40, 63, 88, 89, 90, 91, 92 })
    {
        const auto image = QMXFxPanel::backgroundFor (kind);
        EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 367, 126)) << kind;
        pictures.insert (signature (image));
    }
    // Fourteen kinds go in, so fourteen different signatures mean that no two share a picture.
    // Kinds 22 and 93 both get the shared one, which must not be among those fourteen.
    EXPECT_EQ (pictures.size(), 14u);
    EXPECT_EQ (signature (QMXFxPanel::backgroundFor (22)), signature (QMXFxPanel::backgroundFor (93)));
    EXPECT_EQ (pictures.count (signature (QMXFxPanel::backgroundFor (22))), 0u);
    const auto shot = p.createComponentSnapshot (p.getLocalBounds(), false);
    // A single point that no control covers is enough to show that paint draws the background
    // unscaled and at the origin.
    EXPECT_EQ (shot.getPixelAt (60, 100), p.getBackground().getPixelAt (60, 100));
}

//==============================================================================
// Widgets.

TEST_F (FxPanel, ASwitchPicksThePositionUnderTheMouseAndAlwaysTellsItsListener)
{
    // Keeps control id, parameter id and position of each call, so that the order and number of
    // calls can be compared as well as the values.
    struct Heard : QMXTwoOrThreeOrFourValueSwitchListener
    {
        std::vector<std::array<int, 3>> calls;
        void switchValueChanged (int16_t c, int32_t p, int32_t position) override { calls.push_back ({ c, p, position }); }
    };
    // The width and height are the size the switch gives itself; each point is x, y and the
    // position expected there.
    struct Case { int positions; bool vertical; int w, h; std::vector<std::array<int, 3>> points; };
    // Two positions stacked vertically count from the bottom: the upper half is 1, the lower 0.
    // Three and four count from the top. With four, the bands start one pixel lower, as in (y - 1)
    // / 16: y = 16 gives 0, 17 gives 1 and 49 gives 3. Points outside the switch, -20 and 200, go
    // to the nearest end.
    const Case cases[] = {
        { 2, true, 17, 32, { { 5, 0, 1 }, { 5, 15, 1 }, { 5, 16, 0 }, { 5, 31, 0 } } },
        { 2, false, 32, 17, { { 0, 5, 0 }, { 15, 5, 0 }, { 16, 5, 1 }, { 31, 5, 1 } } },
        { 3, true, 17, 47, { { 5, 0, 0 }, { 5, 15, 0 }, { 5, 16, 1 }, { 5, 31, 1 }, { 5, 32, 2 }, { 5, 46, 2 } } },
        { 4, true, 17, 65, { { 5, 0, 0 }, { 5, 16, 0 }, { 5, 17, 1 }, { 5, 32, 1 }, { 5, 33, 2 }, { 5, 48, 2 },
                             { 5, 49, 3 }, { 5, 64, 3 }, { 5, -20, 0 }, { 5, 200, 3 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.positions);
        Heard heard;
        QMXTwoOrThreeOrFourValueSwitch control (&heard, 6, c.vertical, c.positions);
        EXPECT_EQ (control.getBounds(), juce::Rectangle<int> (0, 0, c.w, c.h));
        EXPECT_EQ (control.getPosition(), 0);
        EXPECT_EQ (control.getParameterId(), -1);
        control.setParameterId (400);
        std::vector<std::array<int, 3>> expected;
        for (const auto& [x, y, position] : c.points)
        {
            const juce::Point<float> at ((float) x, (float) y);
            control.mouseDown (mouseAt (control, at, test_support::leftButton, at));
            EXPECT_EQ (control.getPosition(), position) << x << ", " << y;
            // A call is expected for each press, even where the position stays the same, as at y =
            // 0 and then y = 15.
            expected.push_back ({ 6, 400, position });
        }
        // A drag tells it on every event, the same position again and again.
        const juce::Point<float> down (1.0f, 1.0f);
        for (int i = 0; i < 3; ++i)
        {
            control.mouseDrag (mouseAt (control, { 1.0f, (float) c.h - 1.0f }, test_support::leftButton, down));
            // The position is read back from the control, so this loop tests that each drag event
            // makes one call, not which band the drag lands in.
            expected.push_back ({ 6, 400, control.getPosition() });
        }
        EXPECT_EQ (heard.calls, expected);

        // Set from a value: kept inside its positions; notify decides the call.
        control.setPosition (0, false);
        // Starting from position 0 without a call gives a known first picture and an empty list
        // for the steps below.
        heard.calls.clear();
        const auto firstPicture = control.getShownImage();
        control.setPosition (9, false);
        EXPECT_EQ (control.getPosition(), c.positions - 1);
        // JUCE compares images by their shared pixel data, not pixel by pixel, so the equality
        // further down also needs the switch to hand out the same image object again for position
        // 0.
        EXPECT_NE (control.getShownImage(), firstPicture);
        control.setPosition (-3, true);
        EXPECT_EQ (control.getPosition(), 0);
        EXPECT_EQ (control.getShownImage(), firstPicture);
        // Of the two moves since the list was cleared only the second asked for a call, and it
        // carries the limited position 0, not the -3 passed in.
        EXPECT_EQ (heard.calls, (std::vector<std::array<int, 3>> { { 6, 400, 0 } }));
    }
}

TEST_F (FxPanel, TheSaveAndDelButtonsNeverStayDown)
{
    auto& p = make (1, 0);
    // The casts give the list one element type, as the two buttons are reached through their
    // common base.
    for (auto* button : { (juce::Button*) &p.getSaveButton(), (juce::Button*) &p.getDeleteButton() })
    {
        click (*button);
        EXPECT_FALSE (button->getToggleState());
        // The pressed look may end only after the click has returned, so the message loop runs
        // until it does.
        EXPECT_TRUE (runMessageLoopUntil ([button] { return ! button->isDown(); }));
        // A second click would reveal a button that flips its state with each click and merely
        // looked right after the first.
        click (*button);
        EXPECT_FALSE (button->getToggleState());
    }
    EXPECT_TRUE (p.getSaveAsPanel().isVisible()) << "Save shows the dialog";
}

TEST_F (FxPanel, TheTitleAreaDrawsItsOutlineOnlyWhileTheMouseIsOver)
{
    QMInvisibleButton area;
    area.setSize (100, 20);
    area.setVisible (true);
    // Renders the component afresh on each call and reads one pixel on the left edge, halfway
    // down, where only an outline would leave colour.
    auto edge = [&area] { return area.createComponentSnapshot (area.getLocalBounds(), false).getPixelAt (0, 10); };
    EXPECT_EQ (edge().getAlpha(), 0);
    // Called through the base class, whose mouse handlers are public whatever access the button
    // gives its own overrides.
    auto& component = static_cast<juce::Component&> (area);
    component.mouseEnter (mouseAt (area, { 50.0f, 10.0f }, {}, { 50.0f, 10.0f }));
    const auto over = edge();
    EXPECT_GT (over.getAlpha(), 60);
    // The outline is translucent and the image stores colours multiplied by their alpha, so
    // reading them back can round by a step or two.
    EXPECT_NEAR (over.getRed(), 191, 2);
    EXPECT_NEAR (over.getGreen(), 223, 2);
    EXPECT_EQ (over.getBlue(), 255);
    EXPECT_EQ (area.createComponentSnapshot (area.getLocalBounds(), false).getPixelAt (50, 10).getAlpha(), 0)
        << "only the outline: the printed title stays visible";
    // The exit point, x = 150, lies outside the 100-pixel width, as it would when the pointer
    // really leaves.
    component.mouseExit (mouseAt (area, { 150.0f, 10.0f }, {}, { 150.0f, 10.0f }));
    EXPECT_EQ (edge().getAlpha(), 0);
}

// A preset saved behind the menu appears at the next press; a menu without
// owner takes no press.
TEST_F (FxPanel, ThePresetMenuRefillsOnEveryPress)
{
    // A kind whose file holds nothing (without a file it would list its factory set).
    writePresetFile (kDelay, {});
    auto& p = make (6, 1);
    EXPECT_EQ (p.getPresetCombo().getNumItems(), 0);
    // A second panel of the same kind on another slot: both list the same presets, so what this
    // one saves is news to the first.
    auto other = std::make_unique<TestPanel> (instance.gui, &owner, kDelay);
    other->bindToSlot (7, 1, &kit);
    // The name is entered before Save opens the dialog, and the preset still comes out as Fresh,
    // so opening it must not clear the field.
    other->getSaveAsPanel().getNameField().setText ("Fresh");
    click (other->getSaveButton());
    click (other->getSaveAsPanel().getOkButton());
    // Saving elsewhere does not refresh this menu; its list stays as it was until the press below.
    EXPECT_EQ (p.getPresetCombo().getNumItems(), 0);
    p.getPresetCombo().mouseDown (mouseAt (p.getPresetCombo(), { 5.0f, 5.0f }, test_support::leftButton, { 5.0f, 5.0f }));
    EXPECT_EQ (itemsOf (p.getPresetCombo()), juce::StringArray ({ "Fresh" }));
    // The press fills the list at once, but JUCE opens the popup from the message loop, hence the
    // flush before asking for it.
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (p.getPresetCombo().isPopupActive());
    p.getPresetCombo().hidePopup();

    QMXPresetCombo orphan (nullptr, "Presets");
    orphan.setSize (120, 14);
    // The item is there so that an empty list cannot be the reason why no popup opens.
    orphan.addItem ("One", 1);
    orphan.mouseDown (mouseAt (orphan, { 5.0f, 5.0f }, test_support::leftButton, { 5.0f, 5.0f }));
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_FALSE (orphan.isPopupActive());
    other.reset();
}

TEST_F (FxPanel, TheSaveAsDialogLaysOutItsFieldsAndWithoutAListenerOnlyCloses)
{
    QMXSaveAsPresetPanel dialog (nullptr);
    // Setting the size lays out the children. Their bounds are relative to the dialog, so the 210,
    // 3 offset does not appear in them; the two 50-pixel buttons meet at x = 70, the middle of
    // 140.
    dialog.setBounds (210, 3, 140, 80);
    EXPECT_EQ (dialog.getNameField().getBounds(), juce::Rectangle<int> (6, 7, 128, 20));
    EXPECT_EQ (dialog.getMessageLabel().getBounds(), juce::Rectangle<int> (6, 26, 128, 20));
    EXPECT_EQ (dialog.getOkButton().getBounds(), juce::Rectangle<int> (20, 45, 50, 15));
    EXPECT_EQ (dialog.getCancelButton().getBounds(), juce::Rectangle<int> (70, 45, 50, 15));
    EXPECT_EQ (dialog.getMessageLabel().getText(), "Name :");
    EXPECT_EQ (dialog.getOkButton().getButtonText(), "OK");
    EXPECT_EQ (dialog.getCancelButton().getButtonText(), "Cancel");
    dialog.setVisible (true);
    dialog.getNameField().setText ("Kept");
    // With a null listener OK has nobody to tell, so it must skip that call and just hide the
    // dialog. The name stays readable afterwards.
    click (dialog.getOkButton());
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_EQ (dialog.getPresetName(), "Kept");
}
