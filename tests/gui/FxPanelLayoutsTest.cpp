// The fifteen effect kinds' panels against a real processor, editor, hub
// and engine: their controls (class, ids, places, ranges, title area), the
// switches' values both ways, the delay's exclusive toggles, the "None"
// panel, and every control reaching its effect parameter and the sound.

#include "gui/support/FxKindRig.h"
#include "support/TempSettings.h"

#include <map>
#include <typeinfo>

using namespace fx_panel_test;
using test_support::flushMessageLoop;

namespace
{
// Adds a shorter way to bind a panel and nothing else; the processor, the kit and the panel under
// test come from the base fixture. The tests drop the panel themselves with panel.reset() before
// they bind the next one.
class FxLayouts : public FxKindTest
{
protected:
    // The reference is to the fixture's current panel, so it and the controls taken from it must
    // not be used after panel.reset().
    QMXFxKindPanel& make (int kind, int slot, int effect) { return bind (kind, slot, effect); }
};

/** A control as the layout tables give it: 'k' knob, 't' toggle, 's' switch. */
struct Expected
{
    // Sorts the row into one of three lists. A letter other than 'k' or 't' counts as a switch.
    char type;
    // Offset from the panel's first parameter id as well as the control's own id: control 4 writes
    // parameter first + 4.
    int id;
    // Compared with a toggle's button text and a switch's component name. For a knob it just tells
    // the reader which one the entry means.
    const char* name;
    // Bounds in the panel's own coordinates, inside its 367 x 126 area.
    int x, y, w, h;
};

// One kind's whole expectation. The type is held by reference, which works because type_info
// objects last until the program ends.
struct KindRow
{
    int kind;
    const std::type_info& type;
    const char* title;
    int titleWidth;
    // Entries of one type must stand in the order of the panel's own list, since they are compared
    // by index. How the types are mixed does not matter.
    std::vector<Expected> controls;
};

// A single extra number sets the width and leaves the height at 35: k (0, "Pan", 67, 61, 50) is 50
// wide and 35 high, with room beside the picture.
Expected k (int id, const char* name, int x, int y, int w = 35, int h = 35) { return { 'k', id, name, x, y, w, h }; }
Expected t (int id, const char* name, int x, int y) { return { 't', id, name, x, y, 17, 17 }; }
Expected s (int id, const char* name, int x, int y, int w, int h) { return { 's', id, name, x, y, w, h }; }

// Built at the first call and kept, so the reference handed out stays valid for the whole run.
const std::vector<KindRow>& kindRows()
{
    static const std::vector<KindRow> rows = {
        { 92, typeid (QMXMDALimiterPanel), "MDA Limiter", 84,
          { k (0, "threshold", 21, 60, 50), k (4, "Knee", 78, 60, 50), k (2, "Attack", 150, 60, 50),
            k (3, "Release", 205, 60, 50), k (1, "Trim", 275, 60, 50) } },
        { 91, typeid (QMXMDASubBassPanel), "MDA SubBass", 84,
          { s (0, "Type", 26, 36, 50, 65), k (3, "Release", 141, 60, 50), k (2, "Thresh", 206, 60, 50),
            k (1, "Tune", 269, 60, 50) } },
        { 90, typeid (QMXMDARoundPannerPanel), "Round Pan", 84, { k (0, "Pan", 67, 61, 50), k (1, "deg/s", 205, 61, 50) } },
        { 89, typeid (QMXMDAFlangerPanel), "MDA Flanger", 84,
          { k (3, "Min Delay", 22, 58, 50), k (1, "Depth", 96, 58, 50), k (0, "Rate", 176, 59, 50),
            k (2, "Feedback", 252, 60, 50) } },
        { 88, typeid (QMXMDADegradePanel), "MDA Degrade", 86,
          { k (0, "Clip", 9, 38, 50), k (1, "Bits", 114, 38, 50), k (4, "Non Linear", 32, 82, 50),
            k (2, "Rate", 137, 82, 50), k (3, "Post Filt", 228, 58, 50), k (5, "Level", 274, 59, 50) } },
        { 23, typeid (QMXBitCrusherPanel), "Bit Crusher", 84, { k (0, "Bit Depth", 104, 60), k (1, "Downsample", 228, 60) } },
        { 63, typeid (QMXCompressorPanel), "Compressor", 86,
          { k (0, "Input Gain", 42, 60), k (1, "Threshold", 120, 38), k (3, "Attack", 120, 82), k (4, "Release", 197, 82),
            k (2, "Ratio", 197, 38), k (5, "Makeup Gain", 275, 60) } },
        { 40, typeid (QMXDualPhaserPanel), "Dual Phaser", 56,
          { k (3, "", 11, 38), k (0, "", 58, 38), k (1, "", 105, 38), k (7, "", 181, 38), k (4, "", 228, 38),
            k (5, "", 275, 38), s (2, "Shape1", 59, 91, 32, 17), s (6, "Shape2", 229, 91, 32, 17), t (8, "Sync", 82, 4),
            t (9, "Dual Mode", 152, 91) } },
        { 32, typeid (QMXDistorsionPanel), "Distortion", 76,
          { s (0, "", 73, 48, 17, 47), k (1, "Drive", 166, 52), k (2, "Out Gain", 259, 52) } },
        { 30, typeid (QMXPlateReverbPanel), "Plate Reverb", 94,
          { k (0, "Size", 11, 60), k (1, "Pre-Delay", 73, 60), k (5, "Stereo", 135, 60), k (2, "Damping", 197, 60),
            k (3, "Low Cut", 259, 38), k (4, "High Cut", 259, 82) } },
        { 10, typeid (QMXReverb2Panel), "Reverb 2", 52,
          { k (6, "Gain", 11, 60), k (5, "HF Damping", 73, 38), k (3, "Brightness", 73, 82), k (4, "Decay Time", 166, 82),
            k (1, "Attack Diffusion", 166, 38), k (2, "Predelay Feedback", 259, 38), k (0, "Predelay Time", 259, 82) } },
        { 34, typeid (QMXParamEqPanel), "Param Eq", 101,
          { k (1, "", 11, 82), k (0, "", 57, 38), k (5, "", 104, 82), k (3, "", 150, 38), k (4, "", 197, 82),
            k (7, "", 243, 38), k (8, "", 290, 82) } },
        { 28, typeid (QMXDelayPanel), "Delay", 44,
          { t (0, "Tempo Sync", 82, 4), t (1, "Left/Right Link", 20, 67), t (2, "Ping-Pong", 191, 67),
            k (3, "Time1", 73, 38), k (4, "Feedback1", 135, 38), k (5, "Damping", 275, 60), k (6, "Time2", 73, 82),
            k (7, "Feedback2", 135, 82) } },
        { 24, typeid (QMXChorusPanel), "Chorus", 56,
          { k (1, "Depth", 104, 82), k (0, "Rate", 104, 38), k (3, "Spread", 182, 82), k (4, "Delay", 259, 60),
            k (5, "FeedBack", 182, 38), s (2, "Shape", 35, 57, 17, 32), t (6, "Sync", 82, 4) } },
        { 22, typeid (QMXBypassPanel), "None", 114, {} },
    };
    return rows;
}

/** Where a knob's picture is: its 35 x 35 frame centred in its bounds. */
juce::Rectangle<int> faceOf (const juce::Component& c, bool knob)
{
    // Bounds may overlap where pictures do not. The degrader's knobs 3 and 5 span x 228 to 278 and
    // 274 to 324, sharing 4 pixels, but their faces span 235 to 270 and 281 to 316.
    return knob ? c.getBounds().withSizeKeepingCentre (35, 35) : c.getBounds();
}

/** A point of the switch that picks the position. */
juce::Point<float> pointFor (const QMXTwoOrThreeOrFourValueSwitch& control, int position)
{
    // Taken as floats so that the divisions below keep their fractions.
    const float w = (float) control.getWidth(), h = (float) control.getHeight();
    switch (control.getNumPositions())
    {
        // The middle of one of four equal bands, counted from the top: at height 65, position 1
        // gives y = 65 * 1.5 / 4, about 24.4.
        case 4: return { 5.0f, h * ((float) position + 0.5f) / 4.0f };
        // Near the top, in the middle and near the bottom: at height 47 the points are y = 3, 23.5
        // and 44.
        case 3: return { 5.0f, position == 0 ? 3.0f : position == 1 ? h / 2 : h - 3 };
        default:
            // A two-way switch is read along its longer side. Lying down, 32 x 17, position 1 is
            // on the right at x = 29.
            if (w > h)
                return { position == 1 ? w - 3 : 3.0f, 5.0f };
            // Standing up, position 1 is the upper end: at 17 x 32 it is y = 3, and position 0 is
            // y = 29.
            return { 5.0f, position == 1 ? 3.0f : h - 3 };
    }
}

// Sends a mouse-down with no release, so the tests rely on the switch changing at the press.
void press (QMXTwoOrThreeOrFourValueSwitch& control, int position)
{
    const auto at = pointFor (control, position);
    control.mouseDown (mouseAt (control, at, test_support::leftButton, at));
}
} // namespace

// Each kind gets its class with its controls in its lists' order, at their
// places and sizes, over a title area that ends before the title row's
// toggle; no control's face lies over another or over the base's own.
TEST_F (FxLayouts, EachKindsPanelHasItsControlsIdsPlacesRangesAndTitleArea)
{
    for (const auto& row : kindRows())
    {
        SCOPED_TRACE (row.title);
        // slotFor gives a slot and effect place that suit the kind; the pair is split over the two
        // arguments.
        auto& p = make (row.kind, slotFor (row.kind).first, slotFor (row.kind).second);
        // typeid on a reference gives the object's real class, so a class derived from the
        // expected one would fail here, where a dynamic_cast would let it through.
        EXPECT_TRUE (typeid (p) == row.type);
        EXPECT_EQ (p.getTitle(), row.title);
        EXPECT_EQ (p.getKind(), row.kind);
        EXPECT_EQ (p.getBounds(), juce::Rectangle<int> (0, 0, 367, 126));
        // The title starts at x = 23, or 25 for the "None" panel. The Dual Phaser's 56 pixels end
        // at 79, just short of its Sync toggle at 82.
        EXPECT_EQ (p.getTitleArea().getBounds(), juce::Rectangle<int> (row.kind == 22 ? 25 : 23, 4, row.titleWidth, 17));

        // The panel keeps its controls in three lists, so the row is split the same way with the
        // order inside each type preserved.
        std::vector<Expected> knobs, toggles, switches;
        for (const auto& c : row.controls)
            (c.type == 'k' ? knobs : c.type == 't' ? toggles : switches).push_back (c);
        // These stop the test on a mismatch because the loops below use one index for both the
        // panel's list and the expected one.
        ASSERT_EQ (p.getKnobs().size(), knobs.size());
        ASSERT_EQ (p.getToggles().size(), toggles.size());
        ASSERT_EQ (p.getSwitches().size(), switches.size());

        // The base panel's own five areas come first; the loop over the pairs relies on that count
        // to tell them from the kind's controls.
        std::vector<std::pair<juce::String, juce::Rectangle<int>>> faces {
            { "title area", p.getTitleArea().getBounds() }, { "enable", p.getEnableToggle().getBounds() },
            { "save", p.getSaveButton().getBounds() }, { "del", p.getDeleteButton().getBounds() },
            { "presets", p.getPresetCombo().getBounds() }
        };
        for (size_t i = 0; i < knobs.size(); ++i)
        {
            const auto& knob = *p.getKnobs()[i];
            const auto& e = knobs[i];
            SCOPED_TRACE (e.id);
            EXPECT_EQ (knob.getControlId(), e.id);
            EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (e.x, e.y, e.w, e.h));
            EXPECT_EQ (knob.getParameterId(), p.getFirstParameterId() + e.id);
            // Full range in thousandths, but the crusher's steps and the degrader's level.
            const double minimum = row.kind == 88 && e.id == 5 ? 0.1 : 0.0;
            // A step of 1/15 gives the crusher's knob 0 sixteen settings from 0 to 1, and 1/9
            // gives the other one ten.
            const double interval = row.kind == 23 ? (e.id == 0 ? 1.0 / 15.0 : 1.0 / 9.0) : 0.001;
            EXPECT_DOUBLE_EQ (knob.getMinimum(), minimum);
            EXPECT_DOUBLE_EQ (knob.getMaximum(), 1.0);
            EXPECT_NEAR (knob.getInterval(), interval, 1.0e-12);
            faces.push_back ({ "knob " + juce::String (e.id), faceOf (knob, true) });
        }
        for (size_t i = 0; i < toggles.size(); ++i)
        {
            const auto& toggle = *p.getToggles()[i];
            EXPECT_EQ (toggle.mControlId, toggles[i].id);
            EXPECT_EQ (toggle.getButtonText(), toggles[i].name);
            EXPECT_EQ (toggle.getBounds(), juce::Rectangle<int> (toggles[i].x, toggles[i].y, 17, 17));
            faces.push_back ({ "toggle " + juce::String (toggles[i].id), toggle.getBounds() });
        }
        for (size_t i = 0; i < switches.size(); ++i)
        {
            const auto& control = *p.getSwitches()[i];
            const auto& e = switches[i];
            EXPECT_EQ (control.getControlId(), e.id);
            EXPECT_EQ (control.getName(), e.name);
            EXPECT_EQ (control.getBounds(), juce::Rectangle<int> (e.x, e.y, e.w, e.h));
            EXPECT_EQ (control.getParameterId(), p.getFirstParameterId() + e.id);
            faces.push_back ({ "switch " + juce::String (e.id), control.getBounds() });
        }
        for (size_t a = 0; a < faces.size(); ++a)
        {
            // Index 5 is the first of the kind's own controls; the base's areas before it are not
            // held to this limit.
            if (a >= 5)
            {
                EXPECT_TRUE (juce::Rectangle<int> (0, 0, 346, 126).contains (faces[a].second))
                    << faces[a].first << " stays left of the dry/wet fader";
            }
            // Starting at a + 1 compares each pair once and no area with itself. Edges that merely
            // touch do not count as an intersection.
            for (size_t b = a + 1; b < faces.size(); ++b)
                EXPECT_FALSE (faces[a].second.intersects (faces[b].second)) << faces[a].first << " and " << faces[b].first;
        }
        panel.reset();
    }
}

// The switches whose position is not their value: what each position
// writes, and which position each parameter value shows. A value whose
// position has no picture shows the nearest one.
TEST_F (FxLayouts, SwitchPositionsWriteAndShowTheirKindsValues)
{
    struct Write { int kind, id, position; float value; };
    for (const auto& c : { Write { 91, 0, 0, 1.0f }, Write { 91, 0, 1, 0.25f }, Write { 91, 0, 2, 0.5f }, Write { 91, 0, 3, 0.75f },
                           Write { 32, 0, 0, 0.0f }, Write { 32, 0, 1, 1.0f }, Write { 32, 0, 2, 3.0f },
                           Write { 24, 2, 1, 0.0f }, Write { 24, 2, 0, 1.0f },
                           Write { 40, 2, 0, 0.0f }, Write { 40, 2, 1, 1.0f }, Write { 40, 6, 1, 1.0f } })
    {
        SCOPED_TRACE (testing::Message() << "kind " << c.kind << " position " << c.position);
        auto& p = make (c.kind, slotFor (c.kind).first, slotFor (c.kind).second);
        // Binding may leave messages waiting. They are delivered first and the writes recorded so
        // far are thrown away, so the single write counted below must come from the press.
        ASSERT_TRUE (flushMessageLoop());
        instance.writes();
        auto& control = *p.switchWithId (c.id);
        press (control, c.position);
        ASSERT_EQ (control.getPosition(), c.position);
        const auto sent = instance.writes();
        ASSERT_EQ (sent.size(), 1u) << "one write, to the switch's own parameter";
        EXPECT_EQ (sent[0].first, p.getFirstParameterId() + c.id);
        EXPECT_FLOAT_EQ (sent[0].second, c.value);
        EXPECT_EQ (p.getPresetCombo().getText(), QMXFxPanel::kSelectPresetText) << "a switch marks the preset";
        // What it wrote shows the same position again.
        p.bindToSlot (p.getSlot(), p.getEffectIndex(), &kit);
        EXPECT_EQ (control.getPosition(), c.position);
        panel.reset();
    }

    // Values between two written ones are covered as well: 0.3 on the SubBass shows position 2,
    // which writes 0.5, and not position 1, which writes 0.25.
    struct Show { int kind, id; float value; int position; };
    for (const auto& c : { Show { 91, 0, 0.0f, 1 }, Show { 91, 0, 0.3f, 2 }, Show { 91, 0, 1.0f, 0 },
                           Show { 32, 0, 2.0f, 2 }, Show { 32, 0, 3.0f, 2 }, Show { 32, 0, 1.0f, 1 },
                           Show { 24, 2, 0.0f, 1 }, Show { 24, 2, 1.0f, 0 }, Show { 24, 2, 2.0f, 0 },
                           Show { 40, 6, 1.0f, 1 }, Show { 40, 6, 0.0f, 0 } })
    {
        SCOPED_TRACE (testing::Message() << "kind " << c.kind << " value " << c.value);
        const auto [slot, effect] = slotFor (c.kind);
        auto& p = make (c.kind, slot, effect);
        const int id = p.getFirstParameterId() + c.id;
        // Bound over the value, and following it afterwards (an undo, the host).
        instance.gui->setParameter (2, id, c.value, false, false, false);
        p.bindToSlot (slot, effect, &kit);
        EXPECT_EQ (p.switchWithId (c.id)->getPosition(), c.position);
        // Moved away first, so the check below cannot pass just because the switch still stood
        // where the binding had put it.
        p.switchWithId (c.id)->setPosition (c.position == 0 ? 1 : 0, false);
        instance.gui->setParameter (2, id, c.value, true, false, false);
        // The panel hears of the parameter change through the message loop, so the position is
        // read after the loop has run.
        ASSERT_TRUE (flushMessageLoop());
        EXPECT_EQ (p.switchWithId (c.id)->getPosition(), c.position);
        ASSERT_TRUE (flushMessageLoop());
        instance.writes();
        panel.reset();
    }
}

// The four-way switch is wider than its pictures: a press right of them
// picks by height too.
TEST_F (FxLayouts, TheSubBassTypeSwitchPicksByHeightAcrossItsWholeWidth)
{
    auto& p = make (91, 4, 0);
    auto& type = *p.switchWithId (0);
    for (const auto& [y, position] : { std::pair { 2.0f, 0 }, { 20.0f, 1 }, { 40.0f, 2 }, { 60.0f, 3 } })
    {
        // x = 45 is close to the right edge of the 50 pixel width, while the helper above presses
        // at x = 5. Quarters of the height 65 are 16.25 each, so y = 20 falls in the second and y
        // = 60 in the fourth.
        const juce::Point<float> at (45.0f, y);
        type.mouseDown (mouseAt (type, at, test_support::leftButton, at));
        EXPECT_EQ (type.getPosition(), position) << y;
    }
}

TEST_F (FxLayouts, TheDelaysLinkAndPingPongExcludeEachOther)
{
    // The parameters are set before the panel exists, so it meets both toggles on when it binds.
    // Offsets 1 and 2 are the link's and ping-pong's control ids.
    const int first = EffectSlotLayout::fxSlotFirstParameterId (6, 0);
    instance.gui->setParameter (2, first + 1, 1.0f, false, false, false);
    instance.gui->setParameter (2, first + 2, 1.0f, false, false, false);
    auto& p = dynamic_cast<QMXDelayPanel&> (make (28, 6, 0));
    auto& link = p.linkToggle();
    auto& pingPong = p.pingPongToggle();
    // Knobs are fetched by list index, not by id: the delay's knob ids run 3, 4, 5, 6, 7, so index
    // 3 is id 6 and index 4 is id 7. The two assertions guard this.
    auto& time2 = *p.getKnobs()[3];
    auto& feedback2 = *p.getKnobs()[4];
    ASSERT_EQ (time2.getControlId(), 6);
    ASSERT_EQ (feedback2.getControlId(), 7);
    // Order of the flags: link, ping-pong, then the lower row's time and feedback. It asks the
    // controls anew at each call.
    auto enabled = [&] { return std::vector<bool> { link.isEnabled(), pingPong.isEnabled(), time2.isEnabled(), feedback2.isEnabled() }; };
    // Both on, as another editor or the host may leave them: linking wins.
    EXPECT_TRUE (link.getToggleState());
    EXPECT_TRUE (pingPong.getToggleState());
    EXPECT_EQ (enabled(), (std::vector<bool> { true, false, false, false }));
    // Linking holds back the lower row, while the upper row's time stays usable because it leads.
    EXPECT_TRUE (p.getKnobs()[0]->isEnabled());
    ASSERT_TRUE (flushMessageLoop());
    instance.writes();

    click (link);
    // Ping-pong is still ticked at this point, but the link that was just clicked stays enabled
    // along with the rest.
    EXPECT_EQ (enabled(), (std::vector<bool> { true, true, true, true }));
    EXPECT_FLOAT_EQ (lastWrite (instance.writes(), first + 1), 0.0f);
    click (pingPong);
    EXPECT_EQ (enabled(), (std::vector<bool> { true, true, true, true })) << "ping-pong off frees the link";
    click (pingPong);
    // Ping-pong turned on disables the link alone; the lower row stays usable, unlike under
    // linking.
    EXPECT_EQ (enabled(), (std::vector<bool> { false, true, true, true }));
    EXPECT_FLOAT_EQ (lastWrite (instance.writes(), first + 2), 1.0f);
    click (pingPong);
    EXPECT_EQ (enabled(), (std::vector<bool> { true, true, true, true }));
    click (link);
    EXPECT_EQ (enabled(), (std::vector<bool> { true, false, false, false }));
    EXPECT_FLOAT_EQ (lastWrite (instance.writes(), first + 1), 1.0f);

    // Bound with ping-pong alone on, the link is what is held back.
    click (link);
    click (pingPong);
    // The references taken above end here. The new panel has to learn the toggles' states from the
    // parameters.
    panel.reset();
    auto& again = dynamic_cast<QMXDelayPanel&> (make (28, 6, 0));
    EXPECT_FALSE (again.linkToggle().isEnabled());
    EXPECT_TRUE (again.pingPongToggle().isEnabled());
    EXPECT_TRUE (again.getKnobs()[3]->isEnabled());
}

TEST_F (FxLayouts, TheNonePanelShowsNoControlsFaderOrPresetMenu)
{
    // 22 is the kind with its own "None" row; the other three numbers must fall back to the same
    // panel.
    for (const int kind : { 22, 93, 0, 200 })
    {
        SCOPED_TRACE (kind);
        auto& p = make (kind, 18, 1);
        EXPECT_TRUE (dynamic_cast<QMXBypassPanel*> (&p) != nullptr);
        EXPECT_EQ (p.getTitle(), "None");
        EXPECT_TRUE (p.getKnobs().empty() && p.getToggles().empty() && p.getSwitches().empty());
        EXPECT_FALSE (p.getDryWetSlider().isVisible());
        EXPECT_FALSE (p.getPresetCombo().isVisible());
        EXPECT_TRUE (p.getSaveButton().isVisible());
        EXPECT_TRUE (p.getDeleteButton().isVisible());
        EXPECT_TRUE (p.getEnableToggle().isVisible());
        EXPECT_EQ (QMXFxPresetStore::get().presetsOfKind (p.getKind()).size(), 0u) << "no factory presets";
        panel.reset();
    }
}

// Every control of every kind, turned on its panel, lands on the effect's
// word in the working copy through the hub and changes what the engine
// plays: the kind's effect on the slot, a hit on the track before and after.
TEST_F (FxLayouts, EveryControlOfEveryKindReachesItsEffectParameterAndTheSound)
{
    constexpr int kTrack = 3;
    Render render (*instance.processor);
    ASSERT_TRUE (makeSoundingTrack (instance, render, kTrack));
    // Guards the later comparisons: with a silent track, before and after would be equal whatever
    // the controls did.
    const auto dry = render.hit (padNote (instance, kTrack), 8192);
    ASSERT_GT (rms (dry), 0.002) << "the track sounds";

    for (const int kind : panelKinds())
    {
        if (kind == 22)
            continue;
        SCOPED_TRACE (kind);
        // Track 3's first insert, or the master's first effect for the reverbs.
        const int slot = slotFor (kind).first == 16 ? 18 : kTrack - 1;
        const int effect = 0;
        ASSERT_TRUE (makeKind (instance, slot, effect, kind));
        auto& p = make (kind, slot, effect);
        const int first = p.getFirstParameterId();
        // Lets the engine run on between hits, so the tail of one does not leak into the next
        // recording.
        render.settle (44100);
        const auto before = render.hit (padNote (instance, kTrack), 44100);
        render.settle (44100);

        // Points into the working copy and is read again at the end, after the engine's answers
        // have changed its words.
        const int16_t* record = effectRecord (instance, slot, effect);
        ASSERT_EQ (QMXFxEditWindow::kindOf (record), kind);
        // What each control wrote, by control id.
        std::map<int, float> written;
        // A linked delay holds its lower row: the user unlinks it first.
        if (auto* delay = dynamic_cast<QMXDelayPanel*> (&p); delay != nullptr && delay->linkToggle().getToggleState())
            click (delay->linkToggle());
        // Knobs go before toggles: on the delay, the toggle loop can turn the link on, which would
        // disable the lower row's knobs.
        for (auto* knob : p.getKnobs())
        {
            const double was = knob->getValue();
            // The direction depends on the half the knob stands in, to move it away from the
            // nearer end; a knob at its limit could not go further, and the assertion would fail.
            drag (*knob, was < 0.5 ? 40.0f : -40.0f);
            ASSERT_NE (knob->getValue(), was) << knob->getControlId();
            written[knob->getControlId()] = (float) knob->getValue();
        }
        for (auto* toggle : p.getToggles())
        {
            click (*toggle);
            // The state is read back, not assumed to have flipped, because a delay's link may
            // already be holding ping-pong when its turn comes.
            written[toggle->mControlId] = toggle->getToggleState() ? 1.0f : 0.0f;
        }
        for (auto* control : p.getSwitches())
        {
            // From position 0 to the last one, from elsewhere to 0, so the switch really moves: a
            // four-way goes from 0 to 3, or from 2 to 0.
            const int to = control->getPosition() == 0 ? control->getNumPositions() - 1 : 0;
            press (*control, to);
            ASSERT_EQ (control->getPosition(), to);
            // Positions are not values, so the kind's own mapping gives what the parameter should
            // hold.
            written[control->getControlId()] = switchValueOf (kind, to);
        }
        // The map is keyed by id, so two controls sharing one would leave it smaller than the
        // three lists together.
        ASSERT_EQ (written.size(), p.getKnobs().size() + p.getToggles().size() + p.getSwitches().size());
        for (const auto& [id, value] : written)
            EXPECT_FLOAT_EQ (instance.gui->getParameter (first + id), value) << id;

        const auto after = render.hit (padNote (instance, kTrack), 44100);
        EXPECT_GT (difference (before, after), 0.05 * rms (before)) << "the engine plays the turned controls";
        // The engine's answers bring each value into the effect's word of the working copy.
        auto rawOf = [kind] (int id, float value) {
            // The fraction is cut off, not rounded: with a range of 127, a value of 0.5 makes 63.5
            // and is expected as 63.
            return (int16_t) (int) (value * (float) EffectSlotLayout::fxParameterRange (kind, id));
        };
        auto stored = [&] {
            // The parameter words start at index 10 of the record, and the word index is looked up
            // per kind because it need not equal the control id.
            for (const auto& [id, value] : written)
                if (record[10 + EffectSlotLayout::fxParameterWordIndex (kind, id)] != rawOf (id, value))
                    return false;
            return true;
        };
        // The words change while messages are handled, so this waits until they have all arrived
        // or the time is up.
        EXPECT_TRUE (test_support::runMessageLoopUntil (stored));
        // Checked again one by one, so that a failure names the control whose word is wrong.
        for (const auto& [id, value] : written)
            EXPECT_EQ (record[10 + EffectSlotLayout::fxParameterWordIndex (kind, id)], rawOf (id, value)) << id;
        render.settle (44100);
        panel.reset();
        // Several kinds use the same slot. Putting "None" back gives the next one a clean start.
        ASSERT_TRUE (makeKind (instance, slot, effect, 22));
    }
}
