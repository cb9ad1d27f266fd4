// The mixer page in process, on a real processor, editor, hub and engine:
// its strips' places and bindings, faders, mute, solo, sends and outputs
// driven by synthesised mouse events and heard in the render, the effect
// buttons' lights, the effect window opened for a strip group and its type
// menu setting the effect through GUI message 7, an effect button dragged
// onto its strip's other one copying or swapping the strip's effects after
// the editor's question, the meters fed by the engine's level event, and
// the drum selection.

#include "gui/editor/QMXContentComponent.h"
#include "gui/editor/QMXEditorComponent.h"
#include "gui/instrument/QMXMixerView.h"
#include "gui/instrument/QMXTopPanel.h"
#include "gui/panels/QMXFxEditWindow.h"
#include "gui/toolkit/QMXListBoxLookAndFeel.h"
#include "gui/support/EditorContentFixture.h"
#include "gui/support/FxKindRig.h"

#include <cmath>

using namespace fx_panel_test;
using test_support::flushMessageLoop;
using test_support::MessageLog;
using test_support::runMessageLoopUntil;

namespace
{
using Rect = juce::Rectangle<int>;
constexpr int kSelectedDrum = 2538;
constexpr int kEffectsOff = 3220;
constexpr int kWindowOpenMessage = 33;

class MixerView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editor().addGuiMessageListener (kWindowOpenMessage, &log);
        // The screen drawer's pages are made when first asked for: before
        // the engine's events the tests send.
        mixer();
    }
    void TearDown() override
    {
        editor().removeGuiMessageListener (kWindowOpenMessage, &log);
        flushMessageLoop();
    }

    QMXEditorComponent& editor() { return *dynamic_cast<QMXEditorComponent*> (instance.editor.get()); }
    QMXMixerView& mixer() { return editor().getContent().getTopPanel().getMixerView(); }
    QMXInstrumentSlice& track (int t) { return mixer().getTrackStrip (t); }
    float value (int id) { return instance.gui->getParameter (id); }

    /** A value the engine reports: stored, then the listeners hear it at once. */
    void report (int id, float v)
    {
        editor().setParameter (id, v, false, false, false, false);
        editor().notifyParameterChanged (id, v, true);
    }

    /** GUI message 7 as the instrument buttons' menu and the effect window send it. */
    void setType (int strip, int slot, int kind)
    {
        auto* m = new KWGuiMessage (3, 0);
        m->mInts[0] = strip;
        m->mInts[1] = slot;
        m->mInts[2] = kind;
        instance.gui->sendGuiMessage (7, m, true);
    }

    bool settleWindow()
    {
        return runMessageLoopUntil ([this] { return ! mixer().isFxEditWindowMoving(); }) && flushMessageLoop();
    }

    std::vector<int> windowMessages() const
    {
        std::vector<int> values;
        for (const auto& h : log.heard)
            values.push_back (h.ints.empty() ? -1 : h.ints[0]);
        return values;
    }

    /** A press and release on a component, as a click reaches it. */
    static void press (juce::Component& c, juce::Point<float> at = { 5.0f, 5.0f })
    {
        c.mouseDown (mouseAt (c, at, test_support::leftButton, at));
        c.mouseUp (mouseAt (c, at, {}, at));
    }

    /** A vertical drag from the middle of the component by dy pixels. */
    static void dragBy (juce::Component& c, float dy)
    {
        const juce::Point<float> down { c.getWidth() * 0.5f, c.getHeight() * 0.5f }, to = down.translated (0.0f, dy);
        c.mouseDown (mouseAt (c, down, test_support::leftButton, down));
        for (int step = 1; step <= 5; ++step)
            c.mouseDrag (mouseAt (c, down.translated (0.0f, dy * (float) step / 5.0f), test_support::leftButton, down));
        c.mouseUp (mouseAt (c, to, {}, down));
    }

    /** The main pair's loudness in the first 50 ms after a hit on track 1. */
    double hitLevel (Render& render)
    {
        render.settle (4410);
        const auto out = render.hit (padNote (instance, 1), 2205);
        return rms (out);
    }

    TempSettings temp;
    Instance instance;
    Dialogs dialogs;
    MessageLog log;
};
} // namespace

// The 19 strips stand side by side at their places, each bound to its
// level, pan and sends (with their motion lanes) and showing its labels;
// the returns and the master have one or two effect buttons and no mute,
// solo or pan; the effect window waits collapsed at the bottom edge.
TEST_F (MixerView, StripsStandAtTheirPlacesBoundToTheirParameters)
{
    auto& view = mixer();
    EXPECT_EQ (view.getBounds(), Rect (6, 2, 744, 380));
    struct Row
    {
        int strip;
        Rect bounds;
        int volume, pan, effects;
        const char* top;
    };
    const Row rows[] = {
        { 0, { 5, 0, 35, 375 }, 39, 57, 2, "1" },          { 3, { 119, 0, 35, 375 }, 42, 60, 2, "4" },
        { 15, { 575, 0, 35, 375 }, 54, 72, 2, "16" },      { 16, { 621, 0, 35, 375 }, 55, -1, 1, "Return 1" },
        { 17, { 661, 0, 35, 375 }, 56, -1, 1, "Return 2" }, { 18, { 709, 0, 35, 375 }, 0, -1, 2, "Master" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.strip);
        auto& strip = view.getStrip (row.strip);
        EXPECT_EQ (strip.getBounds(), row.bounds);
        EXPECT_EQ (strip.getVolumeSlider().getParameterId(), row.volume);
        EXPECT_EQ (strip.getFxButtonCount(), row.effects);
        EXPECT_EQ (strip.getTopLabel().getText(), row.top);
        EXPECT_EQ (strip.muteButton->isVisible(), row.strip < 16);
        EXPECT_EQ (strip.soloButton->isVisible(), row.strip < 16);
        EXPECT_EQ (strip.getFxButton (0).getName(), "-") << "named after the kit's empty slot";
        EXPECT_EQ (strip.getVolumeSlider().getSliderStyle(), juce::Slider::LinearVertical);
        EXPECT_DOUBLE_EQ (strip.getVolumeSlider().getSkewFactor(), (double) 1.7f);
        EXPECT_FALSE (strip.getVolumeSlider().getSliderSnapsToMousePosition());
        if (row.strip < 16)
        {
            auto& t = track (row.strip);
            EXPECT_EQ (t.getPanKnob().getParameterId(), row.pan);
            EXPECT_EQ (t.getPanKnob().getMotionParameterId(), 2657 + row.strip);
            EXPECT_EQ (t.getVolumeSlider().getMotionParameterId(), 2641 + row.strip);
            for (int send = 0; send < 2; ++send)
            {
                EXPECT_EQ (t.getSendKnob (send).getParameterId(), 73 + 16 * send + row.strip);
                EXPECT_EQ (t.getSendKnob (send).getMotionParameterId(), 2673 + 16 * send + row.strip);
                EXPECT_EQ (t.getSendKnob (send).mCurveExponent, 0.3);
            }
            EXPECT_EQ (t.getOutputButton().getName(), "Master");
        }
    }
    // A track strip's own layout.
    auto& t = track (2);
    EXPECT_EQ (t.getTopLabel().getBounds(), Rect (0, -2, 35, 15));
    EXPECT_EQ (t.getOutputButton().getBounds(), Rect (1, 18, 33, 15));
    EXPECT_EQ (t.getSendKnob (0).getBounds(), Rect (0, 39, 35, 35));
    EXPECT_EQ (t.getSendKnob (1).getBounds(), Rect (0, 84, 35, 35));
    EXPECT_EQ (t.getPanKnob().getBounds(), Rect (0, 130, 35, 35));
    EXPECT_EQ (t.getFxButton (0).getBounds(), Rect (1, 176, 33, 17));
    EXPECT_EQ (t.getFxButton (1).getBounds(), Rect (1, 195, 33, 17));
    EXPECT_EQ (t.muteButton->getBounds(), Rect (17, 216, 17, 17));
    EXPECT_EQ (t.soloButton->getBounds(), Rect (1, 216, 17, 17));
    EXPECT_EQ (t.getVolumeSlider().getBounds(), Rect (15, 236, 24, 130));
    EXPECT_EQ (t.getMeter (0).getBounds(), Rect (2, 241, 4, 115));
    EXPECT_EQ (t.getMeter (1).getBounds(), Rect (9, 241, 4, 115));
    EXPECT_EQ (t.getBottomLabel().getBounds(), Rect (0, 357, 35, 20));
    EXPECT_EQ (view.getFxEditWindow().getBounds(), Rect (4, 380, 740, 0));
    EXPECT_FALSE (view.isFxEditWindowShown());
}

// A fader dragged down lowers its track's volume parameter through the hub,
// and the engine plays the track quieter; dragged back up it plays louder.
TEST_F (MixerView, AFaderDragSetsTheTracksVolumeAndTheRenderFollows)
{
    Render render (*instance.processor);
    ASSERT_TRUE (makeSoundingTrack (instance, render, 1));
    auto& fader = track (0).getVolumeSlider();
    const float before = value (39);
    const double loud = hitLevel (render);
    ASSERT_GT (loud, 1e-3);

    dragBy (fader, 70.0f);
    const float lowered = value (39);
    EXPECT_LT (lowered, before - 0.15f);
    EXPECT_NEAR (fader.getValue(), lowered, 1e-6);
    const double quiet = hitLevel (render);
    EXPECT_LT (quiet, loud * 0.8);

    dragBy (fader, -50.0f);
    EXPECT_GT (value (39), lowered + 0.1f);
    EXPECT_GT (hitLevel (render), quiet * 1.2);
}

// Mute on a track's strip silences it, solo on another strip silences every
// other track; each button writes its own parameter.
TEST_F (MixerView, MuteAndSoloSilenceTheirTracksInTheRender)
{
    Render render (*instance.processor);
    ASSERT_TRUE (makeSoundingTrack (instance, render, 1));
    ASSERT_GT (hitLevel (render), 1e-3);

    const double loud = hitLevel (render);
    press (*track (0).muteButton);
    EXPECT_EQ (value (7), 1.0f);
    EXPECT_TRUE (track (0).muteButton->getToggleState());
    // The engine glides the gain down: -60 dB within the first 100 ms.
    EXPECT_LT (hitLevel (render), loud * 1e-3) << "muted";
    press (*track (0).muteButton);
    EXPECT_EQ (value (7), 0.0f);
    EXPECT_GT (hitLevel (render), 1e-3);

    press (*track (4).soloButton);
    EXPECT_EQ (value (23 + 4), 1.0f);
    EXPECT_LT (hitLevel (render), loud * 1e-3) << "another track soloed";
    press (*track (0).soloButton);
    EXPECT_GT (hitLevel (render), 1e-3) << "soloed too";
}

// A send knob turned up sends the track to its return, which the main pair
// hears: the send's parameter takes the knob's curved value.
TEST_F (MixerView, ASendKnobTurnedUpReachesTheReturnInTheRender)
{
    Render render (*instance.processor);
    ASSERT_TRUE (makeSoundingTrack (instance, render, 1));
    auto& send = track (0).getSendKnob (0);
    send.setNormalisedValue (0.0, true, true);
    ASSERT_EQ (value (73), 0.0f);
    const double dry = hitLevel (render);

    dragBy (send, -80.0f);
    const float sent = value (73);
    EXPECT_GT (sent, 0.5f);
    EXPECT_NEAR (sent, (float) std::pow (send.getValue(), 0.3), 1e-3) << "on the send curve";
    EXPECT_GT (hitLevel (render), dry * 1.1);
}

// The output menu offers "Master" and "Out 2" to "Out 16" with the stored
// output ticked; the item chosen stores its number less one and the button
// shows it, lit for an auxiliary output; a dismissed menu changes nothing.
TEST_F (MixerView, TheOutputMenuStoresTheChosenOutputAndTheButtonShowsIt)
{
    auto& button = track (5).getOutputButton();
    const struct
    {
        int answer;
        float stored;
        const char* caption;
        bool lit;
    } rows[] = { { 16, 15.0f, "Out 16", true }, { 4, 3.0f, "Out 4", true }, { 0, 3.0f, "Out 4", true },
                 { 1, 0.0f, "Master", false } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.answer);
        const int tickedBefore = (int) value (1735 + 5) + 1;
        dialogs.answer = row.answer;
        press (button);
        ASSERT_FALSE (dialogs.menus.empty());
        const auto& items = dialogs.menus.back();
        ASSERT_EQ (items.size(), 16u);
        EXPECT_EQ (items[0].text, "Master");
        EXPECT_EQ (items[15].text, "Out 16");
        for (const auto& item : items)
            EXPECT_EQ (item.ticked, item.id == tickedBefore) << item.id;
        EXPECT_EQ (value (1735 + 5), row.stored);
        EXPECT_EQ (button.getName(), row.caption);
        EXPECT_EQ (button.getToggleState(), row.lit);
    }
    EXPECT_TRUE (button.isEnabled());
    instance.gui->setParameter (2, 3202, 1.0f, false, false, false);
    QMXOutputSelectButton standalone (instance.gui, 5);
    EXPECT_FALSE (standalone.isEnabled()) << "the standalone host kind routes nothing";
    EXPECT_EQ (standalone.getName(), "Master");
}

// An effect button lights exactly while its slot's bypass parameter is 0
// and the slot holds an effect; the all-effects-off switch darkens them and,
// turned back, gives each button its own bypass state again.
TEST_F (MixerView, EffectButtonsLightWithTheirBypassButNeverForAnEmptySlot)
{
    const struct
    {
        int strip, slot, bypassId, kind;
    } rows[] = { { 3, 0, 381, 32 }, { 3, 1, 573, 63 }, { 16, 0, 729, 30 }, { 17, 0, 741, 28 },
                 { 18, 0, 753, 34 }, { 18, 1, 765, 92 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.bypassId);
        auto& button = mixer().getStrip (row.strip).getFxButton (row.slot);
        EXPECT_EQ (button.getBypassParameterId(), row.bypassId);
        EXPECT_FALSE (button.getToggleState()) << "an empty slot";
        report (row.bypassId, 0.0f);
        EXPECT_FALSE (button.getToggleState()) << "an empty slot never lights";

        setType (row.strip == 17 ? 16 : row.strip, row.strip == 17 ? 1 : row.slot, row.kind);
        EXPECT_EQ (button.getKind(), row.kind);
        EXPECT_EQ (button.getName(), EffectSlotLayout::fxTypeShortName (row.kind));
        EXPECT_TRUE (button.getToggleState()) << "a new effect is on";
        report (row.bypassId, 1.0f);
        EXPECT_FALSE (button.getToggleState());
        report (row.bypassId, 0.0f);
        EXPECT_TRUE (button.getToggleState());
    }

    auto& masterStrip = mixer().getStrip (18);
    report (765, 1.0f);
    report (kEffectsOff, 1.0f);
    for (const auto& row : rows)
        EXPECT_FALSE (mixer().getStrip (row.strip).getFxButton (row.slot).getToggleState()) << row.bypassId;
    report (kEffectsOff, 0.0f);
    EXPECT_TRUE (masterStrip.getFxButton (0).getToggleState()) << "753 is 0";
    EXPECT_FALSE (masterStrip.getFxButton (1).getToggleState()) << "765 is 1";
    EXPECT_TRUE (mixer().getStrip (16).getFxButton (0).getToggleState());
}

// A kind the strip's slot does not offer, or a Distortion in the mode its
// slot cannot run (first parameter at raw 2), is drawn under a red veil; the
// button still shows its name.
TEST_F (MixerView, AnEffectTheSlotCannotHostIsVeiledRed)
{
    const int firstOfTrack0 = EffectSlotLayout::fxSlotFirstParameterId (0, 0);
    const struct
    {
        int strip, kind;
        float first;
        bool veiled;
    } rows[] = { { 0, 28, 0.0f, false }, { 0, 30, 0.0f, true }, { 16, 30, 0.0f, false }, { 16, 23, 0.0f, true },
                 { 18, 30, 0.0f, false }, { 0, 32, 0.0f, false }, { 0, 32, 2.0f / 16256.0f, true } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.strip << " " << row.kind << " " << row.first);
        report (firstOfTrack0, row.first);
        QMXFXButton button (instance.gui, 5, (uint8_t) row.strip, 0, "x", true, row.kind);
        button.setSize (33, 17);
        EXPECT_EQ (button.isUnavailable(), row.veiled);
        const auto shot = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
        const auto corner = shot.getPixelAt (5, 8);
        EXPECT_EQ (corner.getRed() > corner.getGreen() + 60, row.veiled) << corner.toString();
    }
}

// An effect button opens the window for its strip's group: a track's two
// inserts, both returns (return 1 on the left, return 2 on the right) or the
// two master effects. The strips hide their lower half and the meters
// while it is open; closing tells them only once the window has gone.
TEST_F (MixerView, AnEffectButtonOpensTheWindowForItsStripsGroup)
{
    setType (16, 0, 30);
    setType (16, 1, 28);
    setType (18, 1, 92);
    const struct
    {
        int strip, slot, windowKind, left, right;
    } rows[] = { { 17, 0, 16, 30, 28 }, { 3, 1, 3, 22, 22 }, { 18, 0, 18, 22, 92 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.strip);
        log.heard.clear();
        press (mixer().getStrip (row.strip).getFxButton (row.slot));
        auto& window = mixer().getFxEditWindow();
        EXPECT_TRUE (mixer().isFxEditWindowShown());
        EXPECT_EQ (window.getWindowKind(), row.windowKind);
        EXPECT_EQ (window.getKind (0), row.left);
        EXPECT_EQ (window.getKind (1), row.right);
        EXPECT_EQ (windowMessages(), std::vector<int> { 1 });
        EXPECT_TRUE (mixer().isFxEditWindowMoving());
        for (int s = 0; s < QMXMixerView::kStrips; ++s)
            EXPECT_FALSE (mixer().getStrip (s).getMeter (0).isVisible()) << s;
        ASSERT_TRUE (settleWindow());
        EXPECT_EQ (window.getBounds(), Rect (4, 217, 740, 163));
        EXPECT_FALSE (track (0).getVolumeSlider().isVisible());
        EXPECT_FALSE (track (0).getBottomLabel().isVisible());
        EXPECT_FALSE (track (0).muteButton->isVisible());
        EXPECT_FALSE (track (0).soloButton->isVisible());
        EXPECT_TRUE (track (0).getFxButton (1).isVisible());

        mixer().setFxEditWindowVisible (false);
        EXPECT_FALSE (mixer().isFxEditWindowShown());
        EXPECT_EQ (windowMessages(), std::vector<int> { 1 }) << "nothing yet while it slides out";
        EXPECT_FALSE (track (0).getVolumeSlider().isVisible());
        ASSERT_TRUE (settleWindow());
        EXPECT_EQ (windowMessages(), (std::vector<int> { 1, 0 }));
        EXPECT_EQ (window.getBounds(), Rect (4, 380, 740, 0));
        EXPECT_TRUE (track (0).getVolumeSlider().isVisible());
        EXPECT_TRUE (track (0).getBottomLabel().isVisible());
        EXPECT_TRUE (track (0).muteButton->isVisible());
        for (int s = 0; s < QMXMixerView::kStrips; ++s)
            EXPECT_TRUE (mixer().getStrip (s).getMeter (1).isVisible()) << s;
    }
}

// A type chosen in a panel's own menu goes out as GUI message 7 from the
// window's strip group: the editor sets that effect (the second return for
// the returns' right side), the window shows the new panel and the strip
// its name.
TEST_F (MixerView, ATypeChosenInTheWindowSetsTheEffectAndRenamesTheStripsButton)
{
    const struct
    {
        int strip, position, kind, namedStrip, namedSlot;
    } rows[] = { { 17, 1, 28, 17, 0 }, { 16, 0, 10, 16, 0 }, { 5, 1, 63, 5, 1 }, { 18, 0, 34, 18, 0 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.strip);
        press (mixer().getStrip (row.strip).getFxButton (0));
        auto& window = mixer().getFxEditWindow();
        dialogs.answer = row.kind;
        click (window.getPanel (row.position)->getTitleArea());
        ASSERT_TRUE (flushMessageLoop());
        EXPECT_EQ (QMXFxEditWindow::kindOf (mixer().effectRecord (row.namedStrip, row.namedSlot)), row.kind);
        EXPECT_EQ (window.getKind (row.position), row.kind);
        EXPECT_EQ (window.getPanel (row.position)->getKind(), row.kind);
        auto& button = mixer().getStrip (row.namedStrip).getFxButton (row.namedSlot);
        EXPECT_EQ (button.getName(), EffectSlotLayout::fxTypeShortName (row.kind));
        EXPECT_TRUE (button.getToggleState());
        mixer().setFxEditWindowVisible (false);
        ASSERT_TRUE (settleWindow());
    }
    EXPECT_EQ (QMXFxEditWindow::kindOf (mixer().effectRecord (16, 0)), 10) << "the first return kept its own";
}

// GUI message 32 while the window is open refills it for the new strip and
// keeps it open; a new kit refills it for the group it shows.
TEST_F (MixerView, MessageThirtyTwoAndAKitChangeRefillTheOpenWindow)
{
    press (track (0).getFxButton (0));
    ASSERT_TRUE (settleWindow());
    setType (5, 1, 28);
    auto* m = new KWGuiMessage (2, 0);
    m->mInts[0] = 5;
    m->mInts[1] = 1;
    instance.gui->sendGuiMessage (32, m, true);
    auto& window = mixer().getFxEditWindow();
    EXPECT_EQ (window.getWindowKind(), 5);
    EXPECT_EQ (window.getKind (1), 28);
    ASSERT_TRUE (settleWindow());
    EXPECT_TRUE (mixer().isFxEditWindowShown());
    EXPECT_EQ (window.getBounds(), Rect (4, 217, 740, 163));

    ASSERT_TRUE (makeKind (instance, 5, 1, 63));
    EXPECT_EQ (window.getKind (1), 28) << "until the kit comes";
    mixer().setKitPreset (mixer().getStrip (0).getKitPreset());
    EXPECT_EQ (window.getKind (1), 63);
    EXPECT_EQ (window.getPanel (1)->getKind(), 63);
    EXPECT_EQ (track (5).getFxButton (1).getName(), "Comp");
}

// The level event's eleven words carry 22 left/right pairs of signed dB
// bytes: pairs 0-17 feed the tracks and returns, pair 20 the master, pairs
// 18, 19 and 21 nothing; while the window is open every event is ignored,
// and the meters fall a tenth a tick.
TEST_F (MixerView, TheLevelEventFeedsTheStripsMeters)
{
    auto pairBytes = [] (int pair) -> std::pair<int, int> {
        if (pair == 18 || pair == 19 || pair == 21)
            return { 24, 24 };
        if (pair == 20)
            return { -33, 0 };
        return { -90 + 5 * pair, -80 + 4 * pair };
    };
    auto event = [&] (int offset) {
        int32_t words[12] = { 0x1753 };
        for (int pair = 0; pair < 22; ++pair)
        {
            const auto [left, right] = pairBytes (pair);
            const uint32_t bits = (uint32_t) (uint8_t) (int8_t) (left + offset) | ((uint32_t) (uint8_t) (int8_t) (right + offset) << 8);
            words[1 + pair / 2] = (int32_t) ((uint32_t) words[1 + pair / 2] | (bits << (16 * (pair % 2))));
        }
        editor().dispatchKernelEvent (QMXMixerView::kLevelEvent, words, 12);
    };
    auto level = [] (int db) { return juce::jlimit (0.0f, 1.0f, ((float) db + 90.0f) / 114.0f); };

    event (0);
    for (int s = 0; s < QMXMixerView::kStrips; ++s)
    {
        SCOPED_TRACE (s);
        const auto [left, right] = pairBytes (s == 18 ? 20 : s);
        EXPECT_FLOAT_EQ (mixer().getStrip (s).getMeter (0).getShownLevel(), level (left));
        EXPECT_FLOAT_EQ (mixer().getStrip (s).getMeter (1).getShownLevel(), level (right));
    }

    auto& meter = mixer().getStrip (17).getMeter (0);
    const float shown = meter.getShownLevel();
    mixer().meterTimerTick();
    EXPECT_NEAR (meter.getShownLevel(), shown - 0.1f, 1e-6);

    press (track (0).getFxButton (0));
    const float opening = meter.getShownLevel();
    event (20);
    EXPECT_EQ (meter.getShownLevel(), opening) << "ignored while the window opens";
    ASSERT_TRUE (settleWindow());
    const float open = meter.getShownLevel();
    EXPECT_LT (open, opening) << "falling on the timer meanwhile";
    event (20);
    EXPECT_EQ (meter.getShownLevel(), open) << "ignored while open";
    mixer().setFxEditWindowVisible (false);
    ASSERT_TRUE (settleWindow());
    event (20);
    EXPECT_FLOAT_EQ (meter.getShownLevel(), level (pairBytes (17).first + 20)) << "heard again once closed";
}

// With the engine playing a track, its own level events reach that strip's
// meters, and a silent track's stay empty.
TEST_F (MixerView, TheEnginesLevelsMoveThePlayingTracksMeters)
{
    Render render (*instance.processor);
    ASSERT_TRUE (makeSoundingTrack (instance, render, 1));
    render.settle (4410);
    flushMessageLoop();
    auto& meter = track (0).getMeter (0);
    const bool moved = runMessageLoopUntil ([&] {
        render.hit (padNote (instance, 1), 1024);
        return meter.getShownLevel() > 0.3f;
    }, 3000);
    EXPECT_TRUE (moved) << meter.getShownLevel();
    EXPECT_LE (track (6).getMeter (0).getShownLevel(), 0.0f);
}

// A press on a track's labels or its strip selects its drum, written as
// drum / 15 (strip 0 stores 0, never a negative value); the master's labels
// select nothing. The strip of the
// selected drum is marked and mirrors its quick volume without writing it.
TEST_F (MixerView, LabelsAndStripsSelectTheirDrumAndTheSelectedStripMirrorsItsVolume)
{
    const struct
    {
        int strip;
        bool top, bottom;
        float expected;
    } rows[] = { { 0, true, false, 0.0f }, { 1, false, true, 1.0f / 15.0f }, { 9, false, false, 9.0f / 15.0f },
                 { 15, true, false, 1.0f } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.strip);
        auto& strip = track (row.strip);
        if (row.top || row.bottom)
            press (row.top ? static_cast<juce::Component&> (strip.getTopLabel()) : strip.getBottomLabel());
        else
            strip.mouseDown (mouseAt (strip, { 20.0f, 300.0f }, test_support::leftButton, { 20.0f, 300.0f }));
        EXPECT_EQ (value (kSelectedDrum), row.expected);
        ASSERT_TRUE (flushMessageLoop());
        for (int t = 0; t < 16; ++t)
            EXPECT_EQ (track (t).isSelected(), t == row.strip) << t;
    }
    const float selected = value (kSelectedDrum);
    press (mixer().getStrip (18).getTopLabel());
    EXPECT_EQ (value (kSelectedDrum), selected) << "the master selects nothing";

    report (kSelectedDrum, 1.0f);
    EXPECT_TRUE (track (15).isSelected());
    instance.writes();
    report (2539, 0.25f);
    EXPECT_FLOAT_EQ ((float) track (15).getVolumeSlider().getValue(), 0.25f);
    EXPECT_NEAR (track (14).getVolumeSlider().getValue(), value (39 + 14), 1e-3);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (lastWrite (instance.writes(), 39 + 15), -100.0f) << "shown, not sent";
}

// The strip's "on" is the engine's: an effect turned off through the mixer
// bypasses it in the record, the host parameter, the button and the render
// (a delay's echoes stop), and turned on again it processes.
TEST_F (MixerView, TurningAnEffectOnOrOffKeepsOnePolarityFromTheStripToTheEngine)
{
    Render render (*instance.processor);
    ASSERT_TRUE (makeSoundingTrack (instance, render, 1));
    setType (0, 0, 28);
    auto& button = track (0).getFxButton (0);
    const int bypass = button.getBypassParameterId();
    auto echo = [&] {
        render.settle (4410);
        const auto out = render.hit (padNote (instance, 1), 44100 / 2);
        // The default time puts the first echo 0.15 s after the hit.
        return rms (out, 2 * 6000, 2 * 9000);
    };
    ASSERT_TRUE (button.getToggleState());
    EXPECT_GT (echo(), 1e-4) << "on: the delay echoes";

    for (const bool enabled : { false, true })
    {
        SCOPED_TRACE (enabled);
        mixer().setFxEnabled (enabled, 0, 0);
        ASSERT_TRUE (flushMessageLoop());
        EXPECT_EQ (mixer().isFxEnabled (0, 0), enabled);
        EXPECT_EQ (mixer().effectRecord (0, 0)[7] == 0, enabled) << "the record's on/off word";
        EXPECT_EQ (value (bypass), enabled ? 0.0f : 1.0f);
        EXPECT_EQ (button.getToggleState(), enabled);
        if (enabled)
            EXPECT_GT (echo(), 1e-4);
        else
            EXPECT_LT (echo(), 1e-6);
    }
}

// An effect button dragged onto its strip's other one, as the strip's drag
// container delivers the drop: the editor asks first (No changes nothing);
// after Yes a plain drag copies, a Ctrl drag swaps the strip's effects, in
// the working copy, the host parameters, the buttons and the engine, where
// the echo is heard or gone.
TEST_F (MixerView, AnEffectButtonDraggedOntoItsNeighbourCopiesOrSwapsTheStripsEffects)
{
    Render render (*instance.processor);
    ASSERT_TRUE (makeSoundingTrack (instance, render, 1));
    auto& first = track (0).getFxButton (0);
    auto& second = track (0).getFxButton (1);
    const auto echo = [&] {
        render.settle (4410);
        const auto out = render.hit (padNote (instance, 1), 44100 / 2);
        return rms (out, 2 * 6000, 2 * 9000);
    };
    const auto kind = [this] (int slot) { return QMXFxEditWindow::kindOf (mixer().effectRecord (0, slot)); };
    const auto drag = [&] (QMXFXButton& from, QMXFXButton& to, bool ctrl, int answer) {
        dialogs.alerts.clear();
        dialogs.alertAnswer = answer;
        const juce::Point<float> down { 10.0f, 8.0f };
        const auto over = to.getBounds().getCentre().toFloat() - from.getPosition().toFloat();
        from.mouseDown (mouseAt (from, down, test_support::leftButton, down));
        const auto mods = ctrl ? juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier)
                               : test_support::leftButton;
        from.mouseDrag (mouseAt (from, over, mods, down));
        const juce::DragAndDropTarget::SourceDetails details { juce::String (from.getDragKind()), &from, {} };
        EXPECT_TRUE (to.isInterestedInDragSource (details));
        EXPECT_FALSE (from.isInterestedInDragSource (details)) << "never onto itself";
        to.itemDropped (details);
        static_cast<juce::Component&> (from).mouseUp (mouseAt (from, over, {}, down));
        return runMessageLoopUntil ([this] { return ! dialogs.alerts.empty(); }) && flushMessageLoop();
    };

    setType (0, 0, 28);
    setType (0, 1, 22);
    ASSERT_TRUE (flushMessageLoop());
    ASSERT_EQ (first.getName(), "Delay");
    ASSERT_EQ (second.getName(), EffectSlotLayout::fxTypeShortName (22));
    const int timeWord = 10 + EffectSlotLayout::fxParameterWordIndex (28, 3);
    ASSERT_TRUE (instance.processor->getHub()->setEffectParameter (1, 0, timeWord, 4000));
    ASSERT_GT (echo(), 1e-4) << "the first insert echoes";

    // Ctrl: a swap, asked about first.
    ASSERT_TRUE (drag (first, second, true, 0));
    ASSERT_EQ (dialogs.alerts.size(), 1u);
    EXPECT_EQ (dialogs.alerts[0].message, "Are you sure you want to\nswap insert fxs 1 and 2 ?\n");
    EXPECT_EQ (kind (0), 28) << "No changed nothing";
    EXPECT_FALSE (mixer().isFxEditWindowShown()) << "a drag is no click";
    ASSERT_TRUE (drag (first, second, true, 1));
    EXPECT_EQ (kind (0), 22);
    EXPECT_EQ (kind (1), 28);
    EXPECT_EQ (mixer().effectRecord (0, 1)[timeWord], 4000) << "the Delay's settings came along";
    EXPECT_EQ (value (836), 0.0f);
    EXPECT_EQ (value (852), 28.0f - 22.0f);
    EXPECT_EQ (first.getName(), EffectSlotLayout::fxTypeShortName (22));
    EXPECT_EQ (second.getName(), "Delay");
    EXPECT_FALSE (first.getToggleState());
    EXPECT_TRUE (second.getToggleState());
    EXPECT_GT (echo(), 1e-4) << "the echo now comes from the second insert";

    // Plain: the empty first insert copied over the second, the echo gone.
    ASSERT_TRUE (drag (first, second, false, 1));
    EXPECT_EQ (dialogs.alerts[0].message, "Are you sure you want to\ncopy insert fxs 1 to 2 ?\n");
    EXPECT_EQ (kind (1), 22);
    EXPECT_EQ (second.getName(), EffectSlotLayout::fxTypeShortName (22));
    EXPECT_LT (echo(), 1e-6);
}

// The master strip's two effects swap the same way; a return's single
// button has no neighbour to take its drop.
TEST_F (MixerView, TheMastersEffectsSwapAndAReturnHasNoNeighbour)
{
    setType (18, 0, 63);
    setType (18, 1, 92);
    ASSERT_TRUE (flushMessageLoop());
    auto& master = mixer().getStrip (18);
    auto& from = master.getFxButton (1);
    auto& to = master.getFxButton (0);
    dialogs.alertAnswer = 1;
    const juce::Point<float> down { 10.0f, 8.0f };
    from.mouseDown (mouseAt (from, down, test_support::leftButton, down));
    from.mouseDrag (mouseAt (from, { 10.0f, -12.0f },
                             juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier),
                             down));
    const juce::DragAndDropTarget::SourceDetails details { "5", &from, {} };
    ASSERT_TRUE (to.isInterestedInDragSource (details));
    to.itemDropped (details);
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ! dialogs.alerts.empty(); }) && flushMessageLoop());
    EXPECT_EQ (QMXFxEditWindow::kindOf (mixer().effectRecord (18, 0)), 92);
    EXPECT_EQ (QMXFxEditWindow::kindOf (mixer().effectRecord (18, 1)), 63);
    EXPECT_EQ (to.getName(), EffectSlotLayout::fxTypeShortName (92));
    EXPECT_FLOAT_EQ (value (832), 92.0f - 22.0f);

    auto& returnButton = mixer().getStrip (16).getFxButton (0);
    EXPECT_EQ (mixer().getStrip (16).getFxButtonCount(), 1);
    EXPECT_FALSE (to.isInterestedInDragSource ({ "5", &returnButton, {} })) << "another strip's button";
}

// The strips paint their pictures 14 pixels down (the short ones while the
// window is open, the selected one for the selected drum), and the view its
// separators between the strips and dotted before the returns and the master.
TEST_F (MixerView, StripsAndSeparatorsPaintAtTheirPlaces)
{
    auto& view = mixer();
    report (kSelectedDrum, 2.0f / 15.0f);
    const auto shot = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    const juce::Colour separator (0xffbfdfff);
    for (const int x : { 41, 79, 573, 615, 702 })
        EXPECT_EQ (shot.getPixelAt (x, 5), separator) << x;
    EXPECT_EQ (shot.getPixelAt (615, 13), separator);
    EXPECT_EQ (shot.getPixelAt (615, 16), separator);
    EXPECT_EQ (shot.getPixelAt (615, 370), separator);
    EXPECT_NE (shot.getPixelAt (615, 14), separator) << "dotted";

    const auto picture = [] (EmbeddedPicture p) { return getEmbeddedImage (p); };
    // A point of the background no control covers: beside the effect buttons.
    const juce::Point<int> bare { 34, 170 };
    const auto at = [&] (int strip) { return shot.getPixelAt (view.getStrip (strip).getX() + bare.x, bare.y); };
    EXPECT_EQ (at (0), picture (EmbeddedPicture::mixerStripTrack).getPixelAt (bare.x, bare.y - 14));
    EXPECT_EQ (at (2), picture (EmbeddedPicture::mixerStripTrackSelected).getPixelAt (bare.x, bare.y - 14));
    EXPECT_EQ (at (16), picture (EmbeddedPicture::mixerStripReturn).getPixelAt (bare.x, bare.y - 14));
    EXPECT_EQ (at (18), picture (EmbeddedPicture::mixerStripMaster).getPixelAt (bare.x, bare.y - 14));
    EXPECT_NE (at (0), at (2));
    EXPECT_EQ (view.getStrip (0).getShownBackground().getHeight(), 361);

    press (track (0).getFxButton (0));
    ASSERT_TRUE (settleWindow());
    EXPECT_EQ (view.getStrip (0).getShownBackground().getHeight(), 202);
    EXPECT_EQ (view.getStrip (18).getShownBackground().getHeight(), 202);
    const auto open = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (open.getPixelAt (615, 211), separator) << "dotted down to the window";
    EXPECT_NE (open.getPixelAt (615, 223), separator) << "not over it";
}

// The meter: -90 dB and below empty, +24 dB and above full; a higher
// reading shows at once, an equal or lower one changes nothing; a peak
// falls a tenth a tick and is gone after (int) (10 x peak) + 1 ticks; the
// bar is drawn from the bottom, black above.
TEST (AudioMeterLevels, ReadingsShowAndFallLinearly)
{
    const struct
    {
        int db;
        float level;
        int ticksToEmpty;
    } rows[] = { { -100, 0.0f, 1 }, { -90, 0.0f, 1 }, { -33, 57.0f / 114.0f, 6 }, { 1, 91.0f / 114.0f, 8 },
                 { 24, 1.0f, 11 }, { 40, 1.0f, 11 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.db);
        AudioMeter meter (nullptr);
        meter.setLevel (row.db);
        EXPECT_FLOAT_EQ (meter.getShownLevel(), row.level);
        meter.decayTick();
        EXPECT_NEAR (meter.getShownLevel(), std::max (0.0f, row.level - 0.1f), 1e-6);
        int ticks = 1;
        while (meter.getRemainingTicks() >= 0 && ticks < 20)
        {
            meter.decayTick();
            ++ticks;
        }
        EXPECT_EQ (ticks, row.ticksToEmpty);
        EXPECT_EQ (meter.getShownLevel(), 0.0f);
    }

    AudioMeter meter (nullptr);
    meter.setSize (4, 115);
    meter.setLevel (-33);
    EXPECT_EQ (meter.getRemainingTicks(), 5);
    meter.decayTick();
    meter.setLevel (-60);
    EXPECT_EQ (meter.getRemainingTicks(), 4) << "a lower reading does not restart the fall";
    EXPECT_NEAR (meter.getShownLevel(), 57.0f / 114.0f - 0.1f, 1e-6);
    AudioMeter equal (nullptr);
    equal.setLevel (-33);
    equal.setLevel (-33);
    EXPECT_EQ (equal.getRemainingTicks(), 5) << "nor an equal one";

    meter.setLevel (-33 + 57);
    const auto shot = meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);
    const auto& bar = meter.getImage();
    ASSERT_EQ (bar.getHeight(), 115);
    EXPECT_EQ (shot.getPixelAt (1, 114), bar.getPixelAt (1, 114));
    EXPECT_EQ (shot.getPixelAt (1, 0), bar.getPixelAt (1, 0)) << "full";
    meter.setLevel (-90);
    for (int t = 0; t < 6; ++t)
        meter.decayTick();
    const auto half = meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (half.getPixelAt (1, 10), juce::Colours::black);
    EXPECT_EQ (half.getPixelAt (1, 114), bar.getPixelAt (1, 114));
}
