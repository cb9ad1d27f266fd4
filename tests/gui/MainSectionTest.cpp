// The main panel's transport, main and instrument edit sections in process,
// through the real editor, hub and engine: where their controls stand and
// what they show, the transport's state table with the engine's sequencer
// following it, the record menu, the learn clicks, the LED echoes, the tempo
// encoder and its nudge, TAP, and the six encoders of the selected drum.

#include "gui/editor/QMXTransportSection.h"
#include "gui/instrument/QMXInstrumentEditSection.h"
#include "gui/instrument/QMXMainPanel.h"
#include "gui/instrument/QMXMainSection.h"
#include "gui/toolkit/KWBubbleMidiSettings.h"
#include "gui/toolkit/QMXKnobs.h"

#include "engine/sequencer/SequencerEngine.h"
#include "gui/support/EditorContentFixture.h"
#include "gui/support/KnobStrip.h"

#include <cmath>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

namespace
{
class MainSections : public EditorContent
{
protected:
    using Rect = juce::Rectangle<int>;
    static constexpr int kTempo = 1;
    static constexpr int kQuantizeRecord = 2413;
    static constexpr int kFollowHostTempo = 2441;
    static constexpr int kSelectedDrum = 2538;
    static constexpr int kPadMode = 2546;
    static constexpr int kRecord = 2568;
    static constexpr int kTransport = 2569;
    static constexpr int kMetronome = 2575;
    static constexpr int kHostKind = 3202;
    static constexpr int kTap = 3214;
    static constexpr int kTempoFactor = 3246;
    static constexpr int kCaptions = 3252;

    void SetUp() override
    {
        EditorContent::SetUp();
        processor->prepareToPlay (44100.0, 512);
    }

    QMXMainPanel& panel() const { return content().getMainPanel(); }
    QMXMainSection& main() const { return dynamic_cast<QMXMainSection&> (panel().getMainSection()); }
    QMXTransportSection& transport() const { return main().getTransportSection(); }
    QMXInstrumentEditSection& edit() const
    {
        return dynamic_cast<QMXInstrumentEditSection&> (panel().getInstrumentEditSection());
    }

    /** One host block: the engine takes what the views sent. */
    void render()
    {
        juce::AudioBuffer<float> buffer (34, 512);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    int sequencerState() { return processor->getKernel()->sequencer().transportState(); }

    /** The controller's LED echo: engine event 2 with the LED and its state. */
    void ledEcho (int led, int state)
    {
        const int32_t words[1] = { (int32_t) (0x53u | 2u << 8 | (uint32_t) led << 16 | (uint32_t) state << 24) };
        static_cast<KWGuiInterface&> (*editor).dispatchKernelEvent (2, words, 1);
    }

    /** A press and release as the framework hands them to the component. */
    static void pressAndRelease (juce::Component& target, juce::ModifierKeys mods)
    {
        const juce::Point<float> at { 20.0f, 20.0f };
        target.mouseDown (mouseAt (target, at, mods, at));
        target.mouseUp (mouseAt (target, at, mods, at));
    }

    static bool lit (const juce::Button& b) { return b.getToggleState(); }
};
} // namespace

// The controls where the panel's sockets are: the transport in the main
// section's corner with Record, Stop and Play/Pause, TAP and the tempo
// encoder beside it; the six encoders of the instrument edit section left
// to right cutoff, resonance, send 1, send 2, pan, volume. A section keeps
// no name.
TEST_F (MainSections, PlaceTheirControlsAtTheirSockets)
{
    auto& t = transport();
    EXPECT_EQ (t.getBounds(), Rect (0, 0, 220, 95));
    EXPECT_EQ (t.getRecordButton().getBounds(), Rect (64, 12, 47, 47));
    EXPECT_EQ (t.getStopButton().getBounds(), Rect (113, 12, 47, 47));
    EXPECT_EQ (t.getPlayPauseButton().getBounds(), Rect (162, 12, 54, 47));
    EXPECT_EQ (main().getTapButton().getBounds(), Rect (220, 12, 53, 66));
    EXPECT_EQ (main().getTapButton().getButtonText(), "TAP");
    EXPECT_EQ (main().getTempoEncoder().getBounds(), Rect (275, 12, 47, 47));
    for (juce::Component* section : { static_cast<juce::Component*> (&main()), static_cast<juce::Component*> (&t),
                                      static_cast<juce::Component*> (&edit()) })
        EXPECT_EQ (section->getName(), "");

    using K = QMXInstrumentEditSection;
    const K::Knob leftToRight[] = { K::cutoff, K::resonance, K::aux1, K::aux2, K::pan, K::volume };
    for (int column = 0; column < 6; ++column)
    {
        SCOPED_TRACE (column);
        EXPECT_EQ (edit().getKnob (leftToRight[column]).getBounds(), Rect (6 + 64 * column, 23, 47, 47));
        EXPECT_EQ (edit().getKnob (leftToRight[column]).getTextBoxPosition(), juce::Slider::NoTextBox);
    }
}

// Each key shows its off picture dark and its on picture lit.
TEST_F (MainSections, TheKeysShowTheirPicturesInBothStates)
{
    const struct { juce::Button* key; int off; int on; } keys[] = {
        { &transport().getPlayPauseButton(), 232, 229 },
        { &transport().getStopButton(), 277, 274 },
        { &transport().getRecordButton(), 237, 234 },
        { &main().getTapButton(), 282, 279 },
    };
    for (const auto& k : keys)
        for (const bool on : { false, true })
        {
            SCOPED_TRACE (juce::String (k.off) + (on ? " on" : " off"));
            k.key->setToggleState (on, juce::dontSendNotification);
            const auto shot = snapshotOf (*k.key);
            const auto art = resourcePicture (on ? k.on : k.off);
            ASSERT_TRUE (art.isValid());
            for (const auto at : { juce::Point<int> (23, 23), juce::Point<int> (10, 30) })
                EXPECT_LE (colourDistance (shot.getPixelAt (at.x, at.y), art.getPixelAt (at.x, at.y)), 2);
        }
}

// Play/Pause and Stop by the state table: the value written to 2569, which
// key is lit, and the engine's sequencer taking the state at the next block.
TEST_F (MainSections, TransportClicksFollowTheStateTable)
{
    using S = SequencerEngine;
    const struct { const char* what; float before; bool play; float written; bool stopLit; bool playLit; int engine; } cases[] = {
        { "stopped, Play", 0.0f, true, 1.0f, false, true, S::kPlaying },
        { "playing, Play", 1.0f, true, 2.0f, false, true, S::kPaused },
        { "paused, Play", 2.0f, true, 1.0f, false, true, S::kPlaying },
        { "playing, Stop", 1.0f, false, 0.0f, true, false, S::kStopped },
        { "paused, Stop", 2.0f, false, 0.0f, true, false, S::kStopped },
    };
    auto& t = transport();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The engine in the state first, as if it had got there itself.
        editor->setParameter (2, kTransport, c.before, true, false, false);
        render();
        ASSERT_TRUE (flushMessageLoop());
        ASSERT_TRUE (click (c.play ? static_cast<juce::Button&> (t.getPlayPauseButton()) : t.getStopButton()));
        EXPECT_EQ (editor->getParameter (kTransport), c.written);
        EXPECT_EQ (lit (t.getStopButton()), c.stopLit);
        EXPECT_EQ (lit (t.getPlayPauseButton()), c.playLit) << "a pause leaves the key lit until the LED says";
        render();
        EXPECT_EQ (sequencerState(), c.engine);
    }
}

// The shown state is 2569 truncated: 1.7 as playing, 0.4 as stopped; a
// state outside 0..2 darkens Stop and leaves Play/Pause as it is.
TEST_F (MainSections, TheTransportShowsItsStateTruncated)
{
    auto& t = transport();
    const struct { float value; bool stopLit; bool playLit; } cases[] = {
        { 1.7f, false, true }, { 0.4f, true, false }, { 2.0f, false, false },
        { 1.0f, false, true }, { 2.0f, false, true }, { 5.0f, false, true },
        { 0.0f, true, false }, { 7.0f, false, false }, { std::nanf (""), true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        report (kTransport, c.value);
        EXPECT_EQ (lit (t.getStopButton()), c.stopLit);
        EXPECT_EQ (lit (t.getPlayPauseButton()), c.playLit);
    }
}

// The controller's LED echo: the play LED (50) drives Play/Pause, the beat
// LED (49) TAP; other LEDs and event codes change nothing.
TEST_F (MainSections, TheLedEchoLightsPlayAndTap)
{
    auto& play = transport().getPlayPauseButton();
    auto& tap = main().getTapButton();
    const struct { int led; int state; bool playLit; bool tapLit; } cases[] = {
        { 50, 1, true, false }, { 49, 1, true, true }, { 51, 0, true, true }, { 48, 1, true, true },
        { 50, 0, false, true }, { 49, 0, false, false }, { 50, 255, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.led) + "=" + juce::String (c.state));
        ledEcho (c.led, c.state);
        EXPECT_EQ (lit (play), c.playLit);
        EXPECT_EQ (lit (tap), c.tapLit);
    }
    // The blink clock's group 50 too, when a clock calls it.
    transport().timerTick (50, false);
    EXPECT_FALSE (lit (play));
    transport().timerTick (49, true);
    EXPECT_FALSE (lit (play));
}

// Ctrl+click on Play/Pause or Stop opens the note learn of its trigger
// (2570, 2571) and does not act: the transport stays, the key comes up.
TEST_F (MainSections, ControlClickOnAKeyLearnsItsTriggerWithoutActing)
{
    auto& t = transport();
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    const struct { juce::Button* key; int trigger; } cases[] = {
        { &t.getStopButton(), 2571 }, { &t.getPlayPauseButton(), 2570 },
    };
    report (kTransport, 1.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.trigger);
        editor->getNoteLearnBubble().setVisible (false);
        pressAndRelease (*c.key, ctrl);
        ASSERT_TRUE (flushMessageLoop());
        EXPECT_TRUE (editor->getNoteLearnBubble().isVisible());
        EXPECT_EQ (editor->getNoteLearnBubble().getPanel()->getValueSelect()->mParameterId, c.trigger);
        EXPECT_EQ (editor->getParameter (kTransport), 1.0f) << "not stopped, not paused";
        EXPECT_FALSE (c.key->isDown());
    }
    // Without Ctrl the same press and release acts.
    pressAndRelease (t.getStopButton(), leftButton);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (editor->getParameter (kTransport), 0.0f);
}

// A right-click on Record opens the quantize menu, its current choice
// ticked; a choice writes 2413 only when it changes it, and neither the
// menu nor its release ever toggles recording (2568).
TEST_F (MainSections, TheRecordMenuChoosesQuantizingAndNeverArmsRecording)
{
    auto& record = transport().getRecordButton();
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    const struct { float quantized; int answer; float after; } cases[] = {
        { 1.0f, 2, 0.0f }, { 0.0f, 1, 1.0f }, { 1.0f, 1, 1.0f }, { 0.0f, 2, 0.0f }, { 1.0f, 0, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.quantized) + " answer " + juce::String (c.answer));
        editor->setParameter (2, kQuantizeRecord, c.quantized, true, false, false);
        const int shown = menus->menusShown;
        menus->answers = { c.answer };
        pressAndRelease (record, right);
        ASSERT_TRUE (flushMessageLoop());
        ASSERT_EQ (menus->menusShown, shown + 1);
        ASSERT_EQ (menus->items.size(), 2u);
        EXPECT_EQ (menus->items[0].text, "Record quantized");
        EXPECT_EQ (menus->items[0].ticked, c.quantized > 0.0f);
        EXPECT_EQ (menus->items[1].text, "Record unquantized");
        EXPECT_EQ (menus->items[1].ticked, c.quantized <= 0.0f);
        EXPECT_EQ (editor->getParameter (kQuantizeRecord), c.after);
        EXPECT_EQ (editor->getParameter (kRecord), 0.0f);
        EXPECT_FALSE (lit (record));
    }
    // Shift+click does nothing; a plain click arms and disarms.
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    const int shown = menus->menusShown;
    pressAndRelease (record, shift);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (editor->getParameter (kRecord), 0.0f);
    EXPECT_EQ (menus->menusShown, shown);
    for (const float armed : { 1.0f, 0.0f })
    {
        pressAndRelease (record, leftButton);
        ASSERT_TRUE (flushMessageLoop());
        EXPECT_EQ (editor->getParameter (kRecord), armed);
        EXPECT_EQ (lit (record), armed != 0.0f);
    }
}

// The captions show while caption mode (3252) is on: "RecQ/UnQ" above
// Record, "Push/Pull" above the tempo encoder, "Metronome" above TAP.
TEST_F (MainSections, TheCaptionsFollowCaptionMode)
{
    const struct { juce::Label* caption; const char* text; juce::Component* owner; } captions[] = {
        { transport().getRecordButton().getShortcutLabel(), "RecQ/UnQ", &transport().getRecordButton() },
        { main().getTempoEncoder().getShortcutLabel(), "Push/Pull", &main().getTempoEncoder() },
        { main().getTapButton().getShortcutLabel(), "Metronome", &main().getTapButton() },
    };
    for (const float mode : { 1.0f, 0.0f })
        for (const auto& c : captions)
        {
            SCOPED_TRACE (juce::String (c.text) + " " + juce::String (mode));
            ASSERT_NE (c.caption, nullptr);
            report (kCaptions, mode);
            EXPECT_EQ (c.caption->getText(), c.text);
            EXPECT_EQ (c.caption->isVisible(), mode != 0.0f);
            EXPECT_EQ (c.caption->getY(), 0) << "at the top of its section";
            EXPECT_NEAR (c.caption->getBounds().getCentreX(), c.owner->getBounds().getCentreX(), 1);
        }
}

// In the standalone host kind (3202 = 1) space plays and pauses and
// backspace stops; in a host the keys go on to it.
TEST_F (MainSections, TheKeyboardShortcutsBelongToTheStandaloneHostKindOnly)
{
    for (const float kind : { 1.0f, 3.0f, 0.0f })
    {
        SCOPED_TRACE (kind);
        editor->setParameter (kHostKind, kind, false, false, false, false);
        QMXTransportSection section (editor.get(), nullptr, nullptr);
        const bool standalone = kind == 1.0f;
        EXPECT_EQ (section.getPlayPauseButton().isRegisteredForShortcut (juce::KeyPress (32)), standalone);
        EXPECT_EQ (section.getStopButton().isRegisteredForShortcut (juce::KeyPress (8)), standalone);
        EXPECT_FALSE (section.getPlayPauseButton().isRegisteredForShortcut (juce::KeyPress (8)));
    }
}

// After a load the panel's hand-over of the kit re-reads the sections:
// record, transport, tempo and the selected drum's binding.
TEST_F (MainSections, AKitHandOverRefreshesTheSections)
{
    for (const auto& [id, value] : { std::pair { kRecord, 1.0f }, std::pair { kTransport, 1.0f },
                                     std::pair { kTempo, 0.62f }, std::pair { kSelectedDrum, 3.0f / 15.0f } })
        editor->setParameter (id, value, false, false, false, false);
    ASSERT_FALSE (lit (transport().getRecordButton()));
    panel().setKitPreset (editor->getCurrentPreset());
    EXPECT_TRUE (lit (transport().getRecordButton()));
    EXPECT_TRUE (lit (transport().getPlayPauseButton()));
    EXPECT_FALSE (lit (transport().getStopButton()));
    EXPECT_NEAR (main().getTempoEncoder().getValue(), 0.62, 0.0001);
    EXPECT_EQ (edit().getBoundDrum(), 3);
    EXPECT_EQ (edit().getKnob (QMXInstrumentEditSection::volume).getParameterId(), 42);
}

//==============================================================================
// TAP taps the tempo (3214, unnotified) in the play pad mode and toggles the
// metronome (2575) in the select pad mode.
TEST_F (MainSections, TapTapsOrTogglesTheMetronomeInTheSelectPadMode)
{
    auto& tap = main().getTapButton();
    editor->setParameter (kTap, 0.0f, false, false, false, false);
    editor->setParameter (kMetronome, 0.0f, false, false, false, false);
    ASSERT_TRUE (click (tap));
    EXPECT_EQ (editor->getParameter (kTap), 1.0f);
    EXPECT_EQ (editor->getParameter (kMetronome), 0.0f);
    EXPECT_FALSE (lit (tap)) << "clicking does not toggle it";

    editor->setParameter (kTap, 0.0f, false, false, false, false);
    report (kPadMode, 1.0f);
    for (const float metronome : { 1.0f, 0.0f, 1.0f })
    {
        ASSERT_TRUE (click (tap));
        EXPECT_EQ (editor->getParameter (kMetronome), metronome);
        EXPECT_EQ (editor->getParameter (kTap), 0.0f);
    }
}

// Outside the select pad mode the encoder writes the tempo; in it, each
// turn nudges the tempo factor by the turn times 0.24, from where the
// encoder stands: after construction, after the tempo changed elsewhere,
// and after leaving and entering the mode again. Leaving the mode puts the
// tempo back on the encoder.
TEST_F (MainSections, TheTempoEncoderWritesTheTempoOrNudgesFromWhereItStands)
{
    auto& encoder = main().getTempoEncoder();
    const float tempo = editor->getParameter (kTempo);
    EXPECT_NEAR (encoder.getValue(), tempo, 0.0001) << "shows the tempo from the start";
    // The engine's own tempo, not the host's.
    report (kFollowHostTempo, 0.0f);
    ASSERT_TRUE (encoder.isEnabled());
    EXPECT_DOUBLE_EQ (encoder.getInterval(), 0.0001);
    auto turnTo = [&encoder] (double v) { encoder.setValue (v, juce::sendNotificationSync); };

    report (kPadMode, 1.0f);
    report (kTempoFactor, 1.0f);
    // The first turn after construction: 0.01 up nudges by 0.0024, not by
    // the distance from the middle.
    const double shown = encoder.getValue();
    turnTo (shown + 0.01);
    EXPECT_NEAR (editor->getParameter (kTempoFactor), 1.0f + 0.01f * 0.24f, 1e-5);
    EXPECT_FLOAT_EQ (editor->getParameter (kTempo), tempo) << "the tempo stays";
    turnTo (shown + 0.03);
    EXPECT_NEAR (editor->getParameter (kTempoFactor), 1.0f + 0.03f * 0.24f, 1e-5);

    // The tempo changes elsewhere: the encoder shows it, and the next turn
    // nudges by that turn only.
    report (kTempo, 0.7f);
    EXPECT_NEAR (encoder.getValue(), 0.7, 0.0001);
    report (kTempoFactor, 1.0f);
    turnTo (0.69);
    EXPECT_NEAR (editor->getParameter (kTempoFactor), 1.0f - 0.01f * 0.24f, 1e-5);

    // Back in the play mode the tempo comes back, and turns write it.
    report (kPadMode, 0.0f);
    EXPECT_NEAR (encoder.getValue(), 0.7, 0.0001);
    turnTo (0.5);
    EXPECT_FLOAT_EQ (editor->getParameter (kTempo), 0.5f);
    ASSERT_TRUE (flushMessageLoop());
    render();
    EXPECT_NEAR (processor->getKernel()->kernelGlobals().tempo, 10.0f + 0.5f * 290.0f, 0.05f) << "the engine's tempo";

    report (kTempoFactor, 1.0f);
    report (kPadMode, 1.0f);
    turnTo (0.52);
    EXPECT_NEAR (editor->getParameter (kTempoFactor), 1.0f + 0.02f * 0.24f, 1e-5);
}

// A tempo heard while the encoder is held waits for its release, so the
// drag does not jump back from it and nudge by the jump.
TEST_F (MainSections, ATempoHeardWhileTheEncoderIsHeldWaitsForItsRelease)
{
    auto& encoder = main().getTempoEncoder();
    report (kFollowHostTempo, 0.0f);
    report (kPadMode, 1.0f);
    report (kTempo, 0.4f);
    report (kTempoFactor, 1.0f);
    const juce::Point<float> centre { 23.0f, 23.0f };
    encoder.mouseDown (mouseAt (encoder, centre, leftButton, centre));
    report (kTempo, 0.8f);
    EXPECT_NEAR (encoder.getValue(), 0.4, 0.0001) << "not moved under the hand";
    encoder.mouseUp (mouseAt (encoder, centre, leftButton, centre));
    EXPECT_NEAR (encoder.getValue(), 0.8, 0.0001) << "shown once released";
    encoder.setValue (0.81, juce::sendNotificationSync);
    EXPECT_NEAR (editor->getParameter (kTempoFactor), 1.0f + 0.01f * 0.24f, 1e-5);
}

// While the tempo follows the host (2441) the encoder is disabled; clearing
// it enables the encoder and sends the tempo to the engine again. In the
// standalone host kind 2441 changes nothing.
TEST_F (MainSections, FollowingTheHostTempoDisablesTheEncoder)
{
    auto& encoder = main().getTempoEncoder();
    report (kHostKind, 3.0f);
    report (kFollowHostTempo, 1.0f);
    EXPECT_FALSE (encoder.isEnabled());
    // The store holds a tempo the engine was never sent: enabling sends it.
    editor->setParameter (kTempo, 0.6f, false, false, false, false);
    render();
    ASSERT_GT (std::abs (processor->getKernel()->kernelGlobals().tempo - 184.0f), 1.0f);
    report (kFollowHostTempo, 0.0f);
    EXPECT_TRUE (encoder.isEnabled());
    EXPECT_FLOAT_EQ (editor->getParameter (kTempo), 0.6f) << "the same value";
    render();
    EXPECT_NEAR (processor->getKernel()->kernelGlobals().tempo, 184.0f, 0.05f);

    report (kHostKind, 1.0f);
    for (const float follow : { 1.0f, 0.0f, 1.0f })
    {
        report (kFollowHostTempo, follow);
        EXPECT_TRUE (encoder.isEnabled());
    }
}

// A disabled encoder takes no turn from the mouse.
TEST_F (MainSections, ADisabledTempoEncoderIgnoresTheMouse)
{
    auto& encoder = main().getTempoEncoder();
    report (kHostKind, 3.0f);
    report (kFollowHostTempo, 1.0f);
    const float tempo = editor->getParameter (kTempo);
    const juce::Point<float> from { 23.0f, 23.0f }, to { 23.0f, 3.0f };
    encoder.mouseDown (mouseAt (encoder, from, leftButton, from));
    encoder.mouseDrag (mouseAt (encoder, to, leftButton, from));
    encoder.mouseUp (mouseAt (encoder, to, leftButton, from));
    EXPECT_FLOAT_EQ (editor->getParameter (kTempo), tempo);
}

//==============================================================================
// The six encoders follow the selected drum d = int(2538 x 15 + 0.5): bound
// parameter and automation lane of d; a value naming no drum keeps them.
TEST_F (MainSections, TheInstrumentEncodersBindToTheSelectedDrum)
{
    using K = QMXInstrumentEditSection;
    const struct { K::Knob knob; int parameter; int lane; } table[] = {
        { K::volume, 39, 2641 }, { K::pan, 57, 2657 },      { K::aux1, 73, 2673 },
        { K::aux2, 89, 2689 },   { K::cutoff, 191, 2609 }, { K::resonance, 207, 2625 },
    };
    const struct { float selected; int drum; } cases[] = {
        { 0.0f, 0 }, { 7.0f / 15.0f, 7 }, { 1.0f, 15 }, { 1.1f, 15 }, { 0.4f / 15.0f, 0 },
        { 9.6f / 15.0f, 10 }, { -1.0f, 10 }, { 40.0f, 10 }, { std::nanf (""), 10 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.selected);
        report (kSelectedDrum, c.selected);
        EXPECT_EQ (edit().getBoundDrum(), c.drum);
        for (const auto& row : table)
        {
            EXPECT_EQ (edit().getKnob (row.knob).getParameterId(), row.parameter + c.drum);
            EXPECT_EQ (edit().getKnob (row.knob).getMotionParameterId(), row.lane + c.drum);
        }
    }
    report (kSelectedDrum, 1.0f);
    EXPECT_EQ (edit().getKnob (K::volume).getParameterId(), 54);
    EXPECT_EQ (edit().getKnob (K::volume).getMotionParameterId(), 2656);
}

// The selected drum's display values (2539 to 2544) move their encoders
// and send nothing back; a turn sends the drum's parameter (the host hears
// it once the engine applied it), the sends through the exponent 0.3.
TEST_F (MainSections, TheInstrumentEncodersShowAndSendTheSelectedDrum)
{
    using K = QMXInstrumentEditSection;
    struct HostHeard : juce::AudioProcessorListener
    {
        std::vector<std::pair<int, float>> changes;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int id, float value) override
        {
            changes.push_back ({ id, value });
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        int count (int id) const
        {
            return (int) std::count_if (changes.begin(), changes.end(), [id] (const auto& c) { return c.first == id; });
        }
    } host;
    processor->addListener (&host);
    report (kSelectedDrum, 4.0f / 15.0f);
    const struct { K::Knob knob; int display; int parameter; double exponent; } table[] = {
        { K::volume, 2539, 43, 1.0 }, { K::pan, 2540, 61, 1.0 },        { K::cutoff, 2541, 195, 1.0 },
        { K::resonance, 2542, 211, 1.0 }, { K::aux1, 2543, 77, 0.3 }, { K::aux2, 2544, 93, 0.3 },
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.display);
        auto& knob = edit().getKnob (row.knob);
        EXPECT_DOUBLE_EQ (knob.mCurveExponent, row.exponent);
        report (row.display, 0.25f);
        EXPECT_NEAR (knob.valueToNormalised (knob.getValue()), 0.25, 0.002);

        knob.setValue (0.5, juce::sendNotificationSync);
        const double sent = std::pow (0.5, row.exponent);
        EXPECT_NEAR (editor->getParameter (row.parameter), sent, 1e-4);
        ASSERT_TRUE (runMessageLoopUntil ([&] {
            render();
            return host.count (row.parameter) > 0;
        }));
        EXPECT_EQ (host.count (row.parameter), 1) << "only the turn was sent";
        EXPECT_NEAR (host.changes.back().second, sent, 1e-4);
    }
    processor->removeListener (&host);
}
