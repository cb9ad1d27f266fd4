// The main panel's instrument row in process, through the real editor, hub
// and engine: pad presses by mode (the preview heard in the engine's
// output), the controller's pad keys, mutes and solos shown and disabling,
// the selection and the shown half, the column strip, flashes by GUI
// message and MIDI note, the LED echoes, drops of library drums and sound
// files, the select button's menu and the encoders' assignment menu and list.

#include "gui/browser/DrumSetIcon.h"
#include "gui/instrument/QMXInstrumentButtons.h"
#include "gui/instrument/QMXInstrumentSelectSection.h"
#include "gui/instrument/QMXMainPanel.h"
#include "gui/instrument/QMXPopupHelper.h"
#include "gui/instrument/QMXSoundFileDrop.h"
#include "gui/toolkit/KWBubbleMidiSettings.h"
#include "gui/toolkit/KWSwitchButton.h"
#include "gui/toolkit/QMXKnobs.h"

#include "controller/KorvaneMidiManager.h"
#include "data/preset/QMXPreset.h"
#include "data/preset/QMXPresetNaming.h"
#include "plugin/QMXUIEventManager.h"

#include "gui/support/EditorContentFixture.h"
#include "gui/support/KnobStrip.h"
#include "support/TestWav.h"

#include <cmath>
#include <cstdlib>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

namespace instrument_row
{

/** Answers every alert "OK" and keeps them; menus from a queue. */
struct AnsweringDialogs : ScriptedMenus
{
    std::vector<Alert> alerts;
    int runAlert (const Alert& alert) override
    {
        alerts.push_back (alert);
        return alert.results.isEmpty() ? 1 : alert.results.getFirst();
    }
};

/** A library view's stand-in holding drum icons: the project row it says is selected. */
struct IconView : juce::Component, QMXDrumIconSource
{
    int selected = 5;
    int getSelectedPresetIndex() override { return selected; }
};

class InstrumentRow : public EditorContent
{
protected:
    static constexpr int kFirstMute = 7, kFirstSolo = 23;
    static constexpr int kFirstAssignment = 768;
    static constexpr int kFixedVelocityOn = 2449, kFixedVelocity = 2450;
    static constexpr int kFirstInstrumentKind = 2519;
    static constexpr int kSelectedDrum = 2538;
    static constexpr int kShowUpperHalf = 2545;
    static constexpr int kPadMode = 2546;
    static constexpr int kFirstPadPress = 2547;
    static constexpr int kCopyMode = 3203;
    static constexpr int kCaptions = 3252;

    void SetUp() override
    {
        EditorContent::SetUp();
        // The test build's steps project in the working copy: drum 1 sounds.
        ::setenv ("QMX_TEST_PROJECT", "stored-steps", 1);
        processor->prepareToPlay (44100.0, 512);
        ::unsetenv ("QMX_TEST_PROJECT");
        for (const int id : { 6, 7, 11, 16, 19, 21, 23, 32 })
            editor->addGuiMessageListener (id, &log);
    }
    void TearDown() override
    {
        for (const int id : { 6, 7, 11, 16, 19, 21, 23, 32 })
            editor->removeGuiMessageListener (id, &log);
        EditorContent::TearDown();
    }

    QMXInstrumentSelectSection& row() const
    {
        return dynamic_cast<QMXInstrumentSelectSection&> (content().getMainPanel().getInstrumentSelectSection());
    }
    QMXInstrumentButton& pad (int r) const { return row().getInstrumentButton (r); }
    float value (int id) { return editor->getParameter (id); }
    /** A user's write through the views' path, its notice delivered. */
    void set (int id, float v)
    {
        editor->setParameter (2, id, v, true, false, false);
        ASSERT_TRUE (flushMessageLoop());
    }

    static void press (juce::Component& target, float y, juce::ModifierKeys mods = leftButton)
    {
        const juce::Point<float> at { 40.0f, y };
        target.mouseDown (mouseAt (target, at, mods, at));
    }
    static void release (juce::Component& target, float y, juce::ModifierKeys mods = leftButton)
    {
        const juce::Point<float> at { 40.0f, y };
        target.mouseUp (mouseAt (target, at, mods, at));
    }

    /** The loudest sample of the main output over a few host blocks; with
        pumping, the message loop runs between them as it does in a host. */
    float renderPeak (int blocks = 8, bool pumping = false)
    {
        float peak = 0.0f;
        juce::AudioBuffer<float> buffer (34, 512);
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi);
            peak = std::max ({ peak, buffer.getMagnitude (0, 0, 512), buffer.getMagnitude (1, 0, 512) });
            if (pumping)
            {
                EXPECT_TRUE (flushMessageLoop());
            }
        }
        return peak;
    }

    std::vector<MessageLog::Heard> heard (int id) const
    {
        std::vector<MessageLog::Heard> of;
        for (const auto& h : log.heard)
            if (h.id == id)
                of.push_back (h);
        return of;
    }

    MessageLog log;
};
} // namespace instrument_row

using namespace instrument_row;

//==============================================================================
// A press in play mode previews the pad's drum: the engine's output sounds
// after it, and the release ends the preview.
TEST_F (InstrumentRow, APadPressInPlayModeSoundsItsDrum)
{
    EXPECT_LT (renderPeak(), 1e-4f) << "silent before";
    press (pad (0), 40.0f);
    ASSERT_EQ (heard (6).size(), 1u);
    EXPECT_EQ (heard (6)[0].ints[0], 0);
    EXPECT_GT (renderPeak(), 0.01f) << "the kit's first instrument sounds";
    release (pad (0), 40.0f);
    EXPECT_EQ (heard (21), (std::vector<MessageLog::Heard> { { 21, { 0 } } }));
    renderPeak (100);
    press (pad (0), 40.0f);
    release (pad (0), 40.0f);
    EXPECT_GT (renderPeak(), 0.01f) << "a quick click sounds too";
}

// The preview's velocity follows the height of the press, 15 pixels in from
// either edge; the fixed velocity of the preferences replaces it. A press
// never sends velocity 0 (a note-off), not even at the pad's bottom.
TEST_F (InstrumentRow, APressSendsTheVelocityOfItsHeightOrTheFixedOne)
{
    const float h = (float) pad (0).getHeight();
    ASSERT_EQ (h, 88.0f);
    const struct { const char* what; float fixedOn, fixed; float y; int velocity; } cases[] = {
        { "top edge", 0, 0, 2.0f, 127 },
        { "15 from the top", 0, 0, 15.0f, 127 },
        { "middle", 0, 0, 44.0f, 63 },
        { "15 from the bottom", 0, 0, h - 15.0f, 1 },
        { "bottom edge", 0, 0, h - 2.0f, 1 },
        { "fixed", 1, 0.5f, 2.0f, 63 },
        { "fixed at 0", 1, 0.0f, 44.0f, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        set (kFixedVelocityOn, c.fixedOn);
        set (kFixedVelocity, c.fixed);
        log.heard.clear();
        press (pad (4), c.y);
        release (pad (4), c.y);
        ASSERT_EQ (heard (6).size(), 1u);
        EXPECT_EQ (heard (6)[0].ints, (std::vector<int> { 4, c.velocity }));
    }
}

// With drums 9 to 16 shown a pad plays its upper drum; a drag on it sends
// pad pressure by the same height rule, and the release ends the preview.
TEST_F (InstrumentRow, InTheUpperHalfAPadPlaysDragsAndReleasesItsUpperDrum)
{
    set (kShowUpperHalf, 1.0f);
    EXPECT_FALSE (row().showsFirstHalf());
    EXPECT_EQ (pad (0).getDrum(), 8);
    EXPECT_EQ (pad (0).getButtonText(), "9");
    press (pad (0), 44.0f);
    const juce::Point<float> down { 40.0f, 44.0f };
    pad (0).mouseDrag (mouseAt (pad (0), { 40.0f, 15.0f }, leftButton, down));
    pad (0).mouseDrag (mouseAt (pad (0), { 40.0f, 44.0f }, leftButton, down));
    release (pad (0), 44.0f);
    const std::vector<MessageLog::Heard> expected = { { 6, { 8, 63 } }, { 23, { 8, 127 } }, { 23, { 8, 63 } }, { 21, { 8 } } };
    EXPECT_EQ (log.heard, expected);
}

// In the mute, solo and select modes a press toggles the drum's mute or
// solo or selects it, and previews nothing; the pads show what is muted or
// soloed.
TEST_F (InstrumentRow, MuteSoloAndSelectModesActOnThePressedDrum)
{
    const struct { const char* what; int mode; bool upper; int row; int parameter; float first, second; } cases[] = {
        { "mute", 2, false, 1, kFirstMute + 1, 1.0f, 0.0f },
        { "solo, upper half", 3, true, 2, kFirstSolo + 10, 1.0f, 0.0f },
        { "select", 1, false, 3, kSelectedDrum, 3.0f / 15.0f, 3.0f / 15.0f },
        { "select, upper half", 1, true, 5, kSelectedDrum, 13.0f / 15.0f, 13.0f / 15.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        set (kShowUpperHalf, c.upper ? 1.0f : 0.0f);
        set (kPadMode, (float) c.mode);
        log.heard.clear();
        press (pad (c.row), 44.0f);
        release (pad (c.row), 44.0f);
        ASSERT_TRUE (flushMessageLoop());
        EXPECT_EQ (value (c.parameter), c.first);
        EXPECT_TRUE (pad (c.row).getToggleState()) << "shown on";
        press (pad (c.row), 44.0f);
        release (pad (c.row), 44.0f);
        ASSERT_TRUE (flushMessageLoop());
        EXPECT_EQ (value (c.parameter), c.second);
        EXPECT_EQ (pad (c.row).getToggleState(), c.second != 0.0f);
        EXPECT_TRUE (heard (6).empty()) << "no preview";
        set (c.parameter, 0.0f);
    }
}

// The controller's pad keys (2547..2554) send their press and their
// release: the pair toggles the mute once. In play mode a key does nothing.
TEST_F (InstrumentRow, AControllerPadKeysPressAndReleaseToggleOnce)
{
    set (kPadMode, 2.0f);
    for (const float expected : { 1.0f, 0.0f })
    {
        report (kFirstPadPress + 3, 1.0f);
        report (kFirstPadPress + 3, 0.0f);
        ASSERT_TRUE (flushMessageLoop());
        EXPECT_EQ (value (kFirstMute + 3), expected);
    }
    set (kPadMode, 3.0f);
    set (kShowUpperHalf, 1.0f);
    report (kFirstPadPress + 3, 1.0f);
    report (kFirstPadPress + 3, 0.0f);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (value (kFirstSolo + 11), 1.0f) << "the shown half's drum";

    set (kPadMode, 0.0f);
    log.heard.clear();
    report (kFirstPadPress + 1, 1.0f);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (log.heard.empty());
    EXPECT_EQ (value (kFirstMute + 9), 0.0f);
}

// In play mode a muted drum's pad is drawn disabled, and so is every pad
// whose drum is not soloed while any drum, of either half, is.
TEST_F (InstrumentRow, InPlayModeMutedAndNotSoloedPadsAreDisabled)
{
    const struct { const char* what; int mode; bool upper; std::vector<int> muted, soloed; std::vector<int> enabledRows; } cases[] = {
        { "nothing", 0, false, {}, {}, { 0, 1, 2, 3, 4, 5, 6, 7 } },
        { "drum 1 soloed", 0, false, {}, { 1 }, { 1 } },
        { "only drum 9 soloed", 0, false, {}, { 9 }, {} },
        { "drum 9 soloed, its half shown", 0, true, {}, { 9 }, { 1 } },
        { "drum 4 muted", 0, false, { 4 }, {}, { 0, 1, 2, 3, 5, 6, 7 } },
        { "a muted drum soloed", 0, false, { 4 }, { 4 }, { 4 } },
        { "mute mode", 2, false, { 4 }, { 9 }, { 0, 1, 2, 3, 4, 5, 6, 7 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (int t = 0; t < 16; ++t)
        {
            report (kFirstMute + t, 0.0f);
            report (kFirstSolo + t, 0.0f);
        }
        set (kShowUpperHalf, c.upper ? 1.0f : 0.0f);
        set (kPadMode, (float) c.mode);
        for (const int t : c.muted)
            report (kFirstMute + t, 1.0f);
        for (const int t : c.soloed)
            report (kFirstSolo + t, 1.0f);
        for (int r = 0; r < 8; ++r)
            EXPECT_EQ (pad (r).isEnabled(), std::count (c.enabledRows.begin(), c.enabledRows.end(), r) == 1) << "row " << r;
    }
    EXPECT_TRUE (pad (4).getToggleState()) << "mute mode shows the mute";
}

// Selecting a drum of the hidden half brings that half into view and lights
// its row; in mute mode the pads keep showing the mutes.
TEST_F (InstrumentRow, SelectingADrumOfTheHiddenHalfShowsItAndLightsItsRow)
{
    set (kSelectedDrum, 11.0f / 15.0f);
    EXPECT_EQ (value (kShowUpperHalf), 1.0f);
    EXPECT_FALSE (row().showsFirstHalf());
    EXPECT_EQ (row().getSelectedDrum(), 11);
    for (int r = 0; r < 8; ++r)
    {
        SCOPED_TRACE (r);
        EXPECT_EQ (pad (r).getDrum(), r + 8);
        EXPECT_EQ (row().getRowLamp (r).getToggleState(), r == 3);
        EXPECT_EQ (row().getSelectButton (r).getToggleState(), r == 3);
        EXPECT_EQ (row().getSelectButton (r).getButtonText(), juce::String (r + 9));
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ (row().getNameButton (r, s).isSelected(), r == 3);
    }

    // A value past the end selects the last drum, never a drum 16.
    report (kSelectedDrum, 1.4f);
    EXPECT_EQ (row().getSelectedDrum(), 15);
    EXPECT_TRUE (row().getRowLamp (7).getToggleState());

    set (kSelectedDrum, 0.0f);
    EXPECT_EQ (value (kShowUpperHalf), 0.0f) << "back to the first half";
    set (kPadMode, 2.0f);
    report (kFirstMute + 5, 1.0f);
    set (kSelectedDrum, 3.0f / 15.0f);
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ (pad (r).getToggleState(), r == 5) << "row " << r << " shows its mute";
    EXPECT_TRUE (row().getRowLamp (3).getToggleState());
}

// A press on the section's strip selects by the right edge of a column
// (past 0.85 of its 96 pixels); the hover line marks that edge and stays
// until a later move.
TEST_F (InstrumentRow, TheStripSelectsAndMarksByTheRightEdgeOfAColumn)
{
    auto& section = row();
    auto click = [&] (float x) {
        const juce::Point<float> at { x, 60.0f };
        section.mouseDown (mouseAt (section, at, leftButton, at));
        ASSERT_TRUE (flushMessageLoop());
    };
    click (66.0f + 96.0f * 2.0f + 90.0f);
    EXPECT_EQ (drumOfSelectedValue (value (kSelectedDrum)), 2);
    click (66.0f + 96.0f * 5.0f + 50.0f);
    EXPECT_EQ (drumOfSelectedValue (value (kSelectedDrum)), 2) << "inside the column: nothing";
    click (66.0f + 96.0f * 8.0f + 90.0f);
    EXPECT_EQ (drumOfSelectedValue (value (kSelectedDrum)), 2) << "no ninth column";
    set (kShowUpperHalf, 1.0f);
    click (66.0f + 96.0f * 2.0f + 90.0f);
    EXPECT_EQ (drumOfSelectedValue (value (kSelectedDrum)), 10);

    const juce::Point<int> onLine { 162 + 96 * 2, 170 };
    auto lineShown = [&] {
        const auto shot = section.createComponentSnapshot (section.getLocalBounds(), true, 1.0f);
        return colourDistance (shot.getPixelAt (onLine.x, onLine.y), juce::Colour (255, 153, 0)) < 40
               && shot.getPixelAt (onLine.x, onLine.y).getAlpha() > 60;
    };
    EXPECT_FALSE (lineShown());
    section.mouseMove (mouseAt (section, { 66.0f + 96.0f * 2.0f + 88.0f, 60.0f }, {}));
    EXPECT_EQ (section.getHoverColumn(), 2);
    EXPECT_TRUE (lineShown());
    section.mouseExit (mouseAt (section, { -5.0f, 60.0f }, {}));
    EXPECT_TRUE (lineShown()) << "kept after the mouse left";
    section.mouseMove (mouseAt (section, { 66.0f + 96.0f * 2.0f + 40.0f, 60.0f }, {}));
    EXPECT_EQ (section.getHoverColumn(), -1);
    EXPECT_FALSE (lineShown());
}

// A pad flashes for 50 ms when its drum plays: by GUI message 6 from any
// view and by a MIDI note of the shown half. In the other modes the flash
// inverts the pad, and a second flash during the first still comes back to
// the pad's state. A locked pad (copy mode) shows lit and does not flash.
TEST_F (InstrumentRow, PadsFlashWhenTheirDrumPlays)
{
    auto waitForFlashEnd = [this] (int r) { return runMessageLoopUntil ([&] { return ! pad (r).isFlashing(); }, 2000); };

    // What the opening of the editor left posted has run.
    runMessageLoopUntil ([] { return false; }, 200);
    auto* message = new KWGuiMessage (2, 0);
    message->mInts[0] = 2;
    message->mInts[1] = 100;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    editor->sendGuiMessage (6, message, true);
    EXPECT_TRUE (pad (2).getToggleState());
    EXPECT_TRUE (pad (2).isFlashing());
    ASSERT_TRUE (waitForFlashEnd (2));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 49.0);
    EXPECT_FALSE (pad (2).getToggleState());

    set (kShowUpperHalf, 1.0f);
    auto* midi = editor->getMidiManager();
    ASSERT_NE (midi, nullptr);
    midi->handleMidiMessage (juce::MidiMessage::noteOn (1, 60, 1.0f));
    EXPECT_FALSE (pad (0).isFlashing()) << "drum 1 is not shown";
    midi->handleMidiMessage (juce::MidiMessage::noteOn (1, 68, 1.0f));
    EXPECT_TRUE (pad (0).isFlashing());
    midi->handleMidiMessage (juce::MidiMessage::noteOff (1, 69));
    EXPECT_FALSE (pad (1).isFlashing()) << "a note-off flashes nothing";
    ASSERT_TRUE (waitForFlashEnd (0));

    set (kShowUpperHalf, 0.0f);
    set (kPadMode, 2.0f);
    report (kFirstMute + 1, 1.0f);
    ASSERT_TRUE (pad (1).getToggleState());
    pad (1).flash (true);
    EXPECT_FALSE (pad (1).getToggleState()) << "inverted";
    pad (1).flash (true);
    ASSERT_TRUE (waitForFlashEnd (1));
    EXPECT_TRUE (pad (1).getToggleState()) << "the mute is shown again";

    set (kCopyMode, 1.0f);
    EXPECT_TRUE (pad (6).isLocked());
    EXPECT_TRUE (pad (6).getToggleState());
    pad (6).flash (true);
    EXPECT_FALSE (pad (6).isFlashing());
    EXPECT_TRUE (pad (6).getToggleState());
    set (kCopyMode, 0.0f);
    EXPECT_FALSE (pad (6).getToggleState()) << "unlocked in mute mode: drum 7 is not muted";
}

// The controller's LED echoes light the pads (LEDs 53..60) and the mute
// and solo keys (40, 39) unless their own mode is on.
TEST_F (InstrumentRow, TheControllersLedsLightThePadsAndTheModeKeys)
{
    auto led = [this] (int number, int state) {
        const int32_t words[1] = { (int32_t) (0x53u | 2u << 8 | (uint32_t) number << 16 | (uint32_t) state << 24) };
        static_cast<KWGuiInterface&> (*editor).dispatchKernelEvent (2, words, 1);
    };
    led (55, 1);
    EXPECT_TRUE (pad (2).getToggleState());
    led (55, 0);
    EXPECT_FALSE (pad (2).getToggleState());
    led (40, 1);
    EXPECT_TRUE (row().getMuteModeButton().getToggleState());
    led (39, 1);
    EXPECT_TRUE (row().getSoloModeButton().getToggleState());
    set (kPadMode, 2.0f);
    led (40, 0);
    EXPECT_TRUE (row().getMuteModeButton().getToggleState()) << "mute mode keeps its key lit";
    led (39, 0);
    EXPECT_FALSE (row().getSoloModeButton().getToggleState());
}

// A drum icon of the library dropped on a pad loads that drum of the
// library project into the pad's drum (GUI message 16: project, drum,
// source pad). The pad lights while the drag is over it and shows its state
// again after the drop. Nothing is sent for an icon outside the library
// view, with no project row selected, for another drag, or on a locked pad.
TEST_F (InstrumentRow, ALibraryDrumDroppedOnAPadLoadsIntoItsDrum)
{
    IconView view;
    DrumSetIcon icon (editor.get(), 3, "Snare", 1, 2, nullptr, 0.0f, false);
    view.addAndMakeVisible (icon);
    DrumSetIcon loose (editor.get(), 3, "Snare", 1, 2, nullptr, 0.0f, false);
    using Details = juce::DragAndDropTarget::SourceDetails;
    const Details drum (juce::var ("QMX_DRUMS"), &icon, {});

    auto& target = pad (2);
    ASSERT_TRUE (target.isInterestedInDragSource (drum));
    EXPECT_FALSE (target.isInterestedInDragSource (Details (juce::var ("QMX_KIT"), &icon, {})));
    target.itemDragEnter (drum);
    EXPECT_TRUE (target.getToggleState()) << "lit while over";
    target.itemDropped (drum);
    EXPECT_FALSE (target.getToggleState()) << "as it was";
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (heard (16), (std::vector<MessageLog::Heard> { { 16, { 5, 2, 3 } } }));

    set (kShowUpperHalf, 1.0f);
    log.heard.clear();
    target.itemDropped (drum);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (heard (16), (std::vector<MessageLog::Heard> { { 16, { 5, 10, 3 } } })) << "the upper drum";

    log.heard.clear();
    target.itemDropped (Details (juce::var ("QMX_DRUMS"), &loose, {}));
    target.itemDropped (Details (juce::var ("QMX_KIT"), &icon, {}));
    view.selected = -1;
    target.itemDropped (drum);
    view.selected = 5;
    set (kCopyMode, 1.0f);
    target.itemDragEnter (drum);
    target.itemDropped (drum);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (heard (16).empty());
    EXPECT_TRUE (target.getToggleState()) << "locked: lit";
}

// A WAV file dragged from the desktop onto a pad: the pad takes it and
// lights; dropped, the drum becomes a sample instrument (after asking) and
// the file loads into its first layer, so the pad then plays the file. Other
// files are not taken; a "Cancel" changes nothing.
TEST_F (InstrumentRow, ASoundFileDroppedOnAPadLoadsIntoItsDrum)
{
    menus.reset();
    auto answering = std::make_unique<AnsweringDialogs>();
    auto* dialogs = answering.get();
    menus = std::move (answering);

    const auto wav = temp.root().getChildFile ("tone.wav");
    ASSERT_TRUE (writeMonoWav16 (wav, 44100, [] (int i) { return 20000.0 * std::sin (i * 0.05); }));
    const auto text = temp.root().getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("not a sound"));

    // Drum 1 plays the project's analog program.
    auto& target = pad (0);
    editor->setParameter (kFirstInstrumentKind, 1.0f, false, false, false, false);
    const juce::StringArray files { wav.getFullPathName() };
    EXPECT_TRUE (target.isInterestedInFileDrag (files));
    EXPECT_FALSE (target.isInterestedInFileDrag ({ text.getFullPathName() }));
    target.filesDropped ({ text.getFullPathName() }, 10, 10);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (heard (19).empty());

    target.fileDragEnter (files, 10, 10);
    EXPECT_TRUE (target.getToggleState());
    target.filesDropped (files, 10, 10);
    EXPECT_FALSE (target.getToggleState());
    ASSERT_TRUE (flushMessageLoop());
    ASSERT_EQ (dialogs->alerts.size(), 1u);
    EXPECT_EQ (dialogs->alerts[0].title, "Warning");
    EXPECT_EQ (dialogs->alerts[0].message, QMXSoundFileDropHandler::kQuestion);
    EXPECT_EQ ((int) value (kFirstInstrumentKind), 3);

    auto* preset = dynamic_cast<QMXPreset*> (editor->getCurrentPreset());
    ASSERT_NE (preset, nullptr);
    auto* presets = processor->getHub()->getPresetManager();
    ASSERT_NE (presets, nullptr);
    // The engine takes the new program and the sample while it renders.
    auto* hub = processor->getHub();
    ASSERT_TRUE (runMessageLoopUntil ([&] {
        renderPeak (1);
        bool released = false;
        for (int t = 0; t < 16; ++t)
            released = released || hub->isTrackReleased (t);
        return presets->getSamplePath (*preset, 0, 0) == wav.getFullPathName() && ! hub->isLoadBusy()
               && ! hub->isPendingTimerRunning() && ! released;
    }, 10000));
    EXPECT_LT (renderPeak (20, true), 1e-4f);
    // The sample loader hands the file to the engine on its own thread.
    EXPECT_TRUE (runMessageLoopUntil ([&] {
        press (target, 20.0f);
        const float peak = renderPeak (6, true);
        release (target, 20.0f);
        renderPeak (2, true);
        juce::Thread::sleep (20);
        return peak > 0.05f;
    }, 10000)) << "the pad plays the file";

    // Cancelled on another drum: it stays what it was.
    menus.reset();
    menus = std::make_unique<ScriptedMenus>();
    editor->setParameter (kFirstInstrumentKind + 2, 1.0f, false, false, false, false);
    pad (2).filesDropped (files, 10, 10);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (value (kFirstInstrumentKind + 2), 1.0f);
}

// The select button's menu: "Edit" selects the drum (drum 1 writes 0, not a
// negative value) and opens the instrument edit page; an insert's type item
// sets its effect type; its "Edit" shows the mixer with that insert; and
// "Enable"/"Disable", offered by the slot's bypass, switches the bypass and
// keeps the effect.
TEST_F (InstrumentRow, TheSelectButtonsMenuEditsTheDrumAndItsInserts)
{
    menus->answers = { 1 };
    row().getSelectButton (0).showMenu();
    ASSERT_TRUE (settle());
    EXPECT_EQ (value (kSelectedDrum), 0.0f);
    EXPECT_TRUE (content().isScreenDrawerOpen());
    EXPECT_EQ (content().getScreenPage(), 0);
    EXPECT_EQ (heard (11), (std::vector<MessageLog::Heard> { { 11, { 0 } } }));

    // The type item of type t in "Insert 2" of drum 5.
    const int type = 28;
    menus->answers = { 2000 + type };
    row().getSelectButton (4).showMenu();
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (heard (7), (std::vector<MessageLog::Heard> { { 7, { 4, 1, type } } }));
    renderPeak (2);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ ((int) value (852 + 4) + 22, type) << "the engine's insert 2 of drum 5";

    const int bypass = 527 + 12 * 4 + 10;
    for (const auto& [offered, after] : { std::pair { "Disable", 1.0f }, std::pair { "Enable", 0.0f } })
    {
        SCOPED_TRACE (offered);
        menus->answers = { 2001 };
        row().getSelectButton (4).showMenu();
        ASSERT_TRUE (flushMessageLoop());
        const auto item = std::find_if (menus->items.begin(), menus->items.end(), [] (auto& i) { return i.id == 2001; });
        ASSERT_NE (item, menus->items.end());
        EXPECT_EQ (item->text, offered);
        EXPECT_EQ (value (bypass), after);
        EXPECT_EQ ((int) value (852 + 4) + 22, type) << "the effect stays";
    }

    menus->answers = { 2000 };
    row().getSelectButton (4).showMenu();
    ASSERT_TRUE (settle());
    EXPECT_EQ (heard (32), (std::vector<MessageLog::Heard> { { 32, { 4, 1 } } }));
    EXPECT_EQ (content().getScreenPage(), 1) << "the mixer";
}

// A pad's right-click "Edit" selects its drum as d / 15, which reads back
// as d; Ctrl+click opens the note learn of its trigger 2463 + d.
TEST_F (InstrumentRow, APadsEditAndLearnClicksNameItsDrum)
{
    set (kShowUpperHalf, 1.0f);
    menus->answers = { 1 };
    press (pad (2), 40.0f, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::popupMenuClickModifier));
    ASSERT_TRUE (settle());
    EXPECT_FLOAT_EQ (value (kSelectedDrum), 10.0f / 15.0f);
    EXPECT_EQ (drumOfSelectedValue (value (kSelectedDrum)), 10);
    EXPECT_EQ (content().getScreenPage(), 0);
    EXPECT_EQ (heard (11), (std::vector<MessageLog::Heard> { { 11, { 10 } } }));
    EXPECT_TRUE (heard (6).empty()) << "no preview";

    press (pad (3), 40.0f, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (editor->getNoteLearnBubble().isVisible());
    EXPECT_EQ (editor->getNoteLearnBubble().getPanel()->getValueSelect()->mParameterId, 2463 + 11);
    EXPECT_TRUE (heard (6).empty());
}

// A drum without a voice (no instrument kind) names nothing under its
// macro encoders ("--" as for no assignment) unless the user named the
// macro; its other assignments, and every voiced drum's macros, keep their
// names. Given a kind, the drum's default macro names come back at once.
TEST_F (InstrumentRow, ADrumWithoutAVoiceNamesNoMacroOnItsEncoders)
{
    auto* kit = dynamic_cast<QMXPreset*> (processor->getProjectFilterManager()->getCurrentPreset());
    ASSERT_NE (kit, nullptr);
    constexpr int voiceless = 5, voiced = 2;
    const int macroCodes[3] = { 143, 159, 287 };   // Param 1, Param 2, Param 4
    for (const int d : { voiceless, voiced })
    {
        for (int m = 0; m < 6; ++m)
            kit->setInstrumentAttribute (d, "AssignParameter_" + juce::String (m), "", false);
        for (int s = 0; s < 3; ++s)
            report (kFirstAssignment + 16 * s + d, (float) macroCodes[s]);
    }
    kit->setInstrumentAttribute (voiced, "Generator", "Analog", false);
    kit->setInstrumentAttribute (voiceless, "Generator", "", false);
    ASSERT_EQ (value (kFirstInstrumentKind + voiceless), 0.0f);
    row().refreshFromEngine();
    const auto names = [this] (int d) {
        juce::StringArray shown;
        for (int s = 0; s < 3; ++s)
            shown.add (row().getNameButton (d, s).getButtonText());
        return shown;
    };
    juce::StringArray defaults;
    for (const char* name : { "Parameter 1", "Parameter 2", "Parameter 4" })
        defaults.add (QMXPresetNaming::abbreviateParameterName (name));
    EXPECT_EQ (names (voiceless), juce::StringArray ({ "--", "--", "--" }));
    EXPECT_EQ (names (voiced), defaults);

    kit->setInstrumentAttribute (voiceless, "AssignParameter_1", "Tone", false);
    report (kFirstAssignment + 32 + voiceless, 39.0f);   // Volume
    row().refreshFromEngine();
    juce::StringArray named;
    named.add ("--");
    named.add (QMXPresetNaming::abbreviateParameterName ("Tone"));
    named.add (QMXPresetNaming::abbreviateParameterName ("Volume"));
    EXPECT_EQ (names (voiceless), named);

    kit->setInstrumentAttribute (voiceless, "AssignParameter_1", "", false);
    report (kFirstAssignment + 32 + voiceless, 287.0f);
    report (kFirstInstrumentKind + voiceless, 1.0f);
    EXPECT_EQ (names (voiceless), defaults) << "without a refresh of the whole row";
}

// The assignment menu of a name button: nothing assigned ticks item 1; the
// parameter list of the drum's six macros, the fixed six and its inserts'
// continuous parameters. Choosing "Aux1" for slot 2 of drum 4 while slot 1
// holds it moves it: slot 1 is cleared (unbound, "--"), slot 2 takes code
// 73, binds send 1 of drum 4 with the sends' curve and its motion lane, and
// turning it moves that parameter.
TEST_F (InstrumentRow, TheAssignmentMenuMovesAParameterBetweenEncoders)
{
    for (int s = 0; s < 3; ++s)
        report (kFirstAssignment + 16 * s + 3, -1.0f);
    row().refreshFromEngine();
    EXPECT_EQ (row().getNameButton (3, 0).getButtonText(), "--");
    menus->answers = { 0 };
    row().showParameterMenu (row().getNameButton (3, 0), 3, 0);
    std::vector<int> ticked;
    juce::StringArray fixed;
    for (const auto& item : menus->items)
    {
        if (item.ticked)
            ticked.push_back (item.id);
        if (item.id >= 7 && item.id <= 12)
            fixed.add (item.text);
    }
    EXPECT_EQ (ticked, std::vector<int> { 1 });
    EXPECT_EQ (fixed, juce::StringArray ({ "Cutoff", "Resonance", "Aux1", "Aux2", "Panning", "Volume" }));
    EXPECT_EQ (value (kFirstAssignment + 3), -1.0f) << "dismissed: nothing changes";

    set (kFirstAssignment + 3, 73.0f);
    EXPECT_EQ (row().getEncoder (3, 0).getParameterId(), 76);
    menus->answers = { 9 };
    row().getNameButton (3, 1).triggerClick();
    ASSERT_TRUE (flushMessageLoop());
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (value (kFirstAssignment + 3), -1.0f);
    EXPECT_EQ (value (kFirstAssignment + 16 + 3), 73.0f);
    EXPECT_EQ (row().getEncoder (3, 0).getParameterId(), -1);
    EXPECT_EQ (row().getEncoder (3, 0).getMotionParameterId(), -1);
    EXPECT_EQ (row().getNameButton (3, 0).getButtonText(), "--");
    auto& encoder = row().getEncoder (3, 1);
    EXPECT_EQ (encoder.getParameterId(), 73 + 3);
    EXPECT_EQ (encoder.getMotionParameterId(), 2673 + 3);
    EXPECT_EQ (encoder.mCurveExponent, 0.3);
    EXPECT_EQ (row().getNameButton (3, 1).getButtonText(), "Aux 1");
    EXPECT_FALSE (row().getNameButton (3, 1).isMenuOpen());

    const float before = value (73 + 3);
    encoder.setValue (encoder.getValue() > 0.5 ? 0.1 : 0.9, juce::sendNotificationSync);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_NE (value (73 + 3), before) << "send 1 of drum 4 turns";

    // The curve belongs to the assignment, however it was made.
    report (kFirstAssignment + 32 + 3, 89.0f);
    row().refreshFromEngine();
    EXPECT_EQ (row().getEncoder (3, 2).mCurveExponent, 0.3);
    EXPECT_EQ (row().getEncoder (3, 2).getParameterId(), 89 + 3);
}

// An insert effect's parameters are assignable: with an effect in insert 1
// of drum 3 the menu offers its mix (item 112) and its continuous
// parameters (101 + k); choosing one binds the effect's parameter of the
// drum. A stored code of no assignment binds nothing.
TEST_F (InstrumentRow, AnInsertEffectsParametersAreAssignable)
{
    menus->answers = { 1000 + 28 };
    row().getSelectButton (2).showMenu();
    ASSERT_TRUE (flushMessageLoop());
    ASSERT_EQ ((int) value (836 + 2) + 22, 28);

    menus->answers = { 0 };
    row().showParameterMenu (row().getNameButton (2, 0), 2, 0);
    bool mix = false;
    int firstParameter = 0;
    for (const auto& item : menus->items)
    {
        mix = mix || item.id == 112;
        if (item.id > 100 && item.id < 111 && firstParameter == 0)
            firstParameter = item.id;
    }
    EXPECT_TRUE (mix);
    ASSERT_NE (firstParameter, 0) << "a parameter of the effect";
    const int n = firstParameter - 101;

    menus->answers = { firstParameter };
    row().showParameterMenu (row().getNameButton (2, 0), 2, 0);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (value (kFirstAssignment + 2), (float) (335 + n));
    EXPECT_EQ (row().getEncoder (2, 0).getParameterId(), 335 + n + 12 * 2);
    EXPECT_EQ (row().getEncoder (2, 0).getMotionParameterId(), 2801 + 12 * 2 + n);

    report (kFirstAssignment + 16 + 2, 3000.0f);
    row().refreshFromEngine();
    EXPECT_EQ (row().getEncoder (2, 1).getParameterId(), -1) << "no engine parameter chosen by a stored number";
}

// In select mode every assignment change shows the parameter list under
// its name button with the assignment highlighted; a pad mode change hides it.
TEST_F (InstrumentRow, InSelectModeTheListShowsWhereTheAssignmentStands)
{
    set (kPadMode, 1.0f);
    auto& list = row().getPopupList();
    EXPECT_FALSE (list.isVisible());
    set (kFirstAssignment + 16 * 2 + 5, 57.0f);
    ASSERT_TRUE (list.isVisible());
    const auto& anchor = row().getNameButton (5, 2);
    EXPECT_EQ (list.getPosition(), juce::Point<int> (anchor.getX(), anchor.getBottom()));
    EXPECT_EQ (list.getCurrentItem(), 11) << "Panning";
    EXPECT_EQ (list.getHeight(), 7 * 17);
    const auto rows = list.visibleRows();
    EXPECT_NE (std::find (rows.begin(), rows.end(), 11), rows.end());
    set (kPadMode, 0.0f);
    EXPECT_FALSE (list.isVisible());
}

// The names under the pads: the drum type names of the shown half, the
// selected drum's in orange; in caption mode two rows, number and drum name
// of both halves.
TEST_F (InstrumentRow, TheNameLabelsShowTheDrumsOfTheKit)
{
    auto* preset = dynamic_cast<QMXPreset*> (editor->getCurrentPreset());
    ASSERT_NE (preset, nullptr);
    set (kSelectedDrum, 2.0f / 15.0f);
    for (int r = 0; r < 8; ++r)
    {
        SCOPED_TRACE (r);
        EXPECT_EQ (row().getNameLabel (r).getText(), QMXPresetNaming::getInstrumentDrumTypeName (preset, r));
        EXPECT_EQ (row().getNameLabel (r).findColour (juce::Label::textColourId) == juce::Colour (255, 153, 0), r == 2);
        EXPECT_FALSE (row().getSecondNameLabel (r).isVisible());
    }
    set (kCaptions, 1.0f);
    EXPECT_TRUE (row().getNameLabel (0).getText().startsWith ("1-"));
    EXPECT_TRUE (row().getSecondNameLabel (0).isVisible());
    EXPECT_EQ (row().getSecondNameLabel (7).getText(),
               "16-" + preset->getInstrumentAttribute (15, "Drum_name"));
}

// Where the controls stand in the section: the mode keys, and per column
// the lamp, the encoders and their name fields, the select button, the pad
// at its picture's size and the names below it.
TEST_F (InstrumentRow, PlacesItsControlsAtTheirSockets)
{
    using Rect = juce::Rectangle<int>;
    auto& s = row();
    EXPECT_EQ (s.getSelectModeButton().getBounds(), Rect (88, 27, 47, 54));
    EXPECT_EQ (s.getHalfButton().getBounds(), Rect (140, 27, 47, 54));
    EXPECT_EQ (s.getMuteModeButton().getBounds(), Rect (179, 27, 47, 54));
    EXPECT_EQ (s.getSoloModeButton().getBounds(), Rect (218, 27, 47, 54));
    for (int r = 0; r < 8; ++r)
    {
        SCOPED_TRACE (r);
        const int x = 90 + 96 * r;
        EXPECT_EQ (s.getRowLamp (r).getBounds(), Rect (143 + 96 * r, 85, 21, 21));
        for (int slot = 0; slot < 3; ++slot)
        {
            EXPECT_EQ (s.getEncoder (r, slot).getBounds(), Rect (x, 84 + 54 * slot, 47, 47));
            EXPECT_EQ (s.getNameButton (r, slot).getBounds(), Rect (x - 18, 125 + 54 * slot, 83, 15));
        }
        EXPECT_EQ (s.getSelectButton (r).getBounds(), Rect (x + 50, 202, 20, 20));
        EXPECT_EQ (s.getInstrumentButton (r).getBounds(), Rect (x - 20, 250, 88, 88));
        EXPECT_EQ (s.getNameLabel (r).getBounds(), Rect (x - 20, 330, 91, 15));
        EXPECT_EQ (s.getSecondNameLabel (r).getBounds(), Rect (x - 20, 345, 91, 10));
    }
}

// How the small buttons show their state: a name button's field only while
// its menu is open or in caption mode (then the caption field), its text
// white when its row is selected; a select button's number orange when on,
// light blue when off.
TEST_F (InstrumentRow, TheNameAndSelectButtonsDrawTheirStates)
{
    auto paintOf = [] (juce::Button& b) {
        juce::Image image (juce::Image::ARGB, b.getWidth(), b.getHeight(), true);
        juce::Graphics g (image);
        b.paintEntireComponent (g, false);
        return image;
    };
    // A point of the field beside the text.
    auto field = [] (const juce::Image& image) { return image.getPixelAt (6, 7); };
    auto& name = row().getNameButton (1, 0);
    name.setButtonText ("Cutoff");
    EXPECT_EQ (field (paintOf (name)).getAlpha(), 0) << "no field at rest";
    name.setMenuOpen (true);
    const auto open = field (paintOf (name));
    EXPECT_GT (open.getAlpha(), 200);
    name.setMenuOpen (false);
    set (kCaptions, 1.0f);
    const auto caption = field (paintOf (name));
    EXPECT_GT (caption.getAlpha(), 200);
    EXPECT_GT (colourDistance (caption, open), 20) << "the caption field is another";
    set (kCaptions, 0.0f);

    auto inkOf = [] (const juce::Image& image, juce::Colour ink) {
        int near = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 200 && colourDistance (image.getPixelAt (x, y), ink) < 30)
                    ++near;
        return near;
    };
    // White at 0.8 over the field: light pixels where the text is.
    auto lightPixels = [] (const juce::Image& image) {
        int light = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                light += std::min ({ c.getRed(), c.getGreen(), c.getBlue() }) > 170 ? 1 : 0;
            }
        return light;
    };
    name.setMenuOpen (true);
    EXPECT_EQ (lightPixels (paintOf (name)), 0) << "another row selected: black text";
    set (kSelectedDrum, 1.0f / 15.0f);
    EXPECT_GT (lightPixels (paintOf (name)), 5) << "its row selected: white text";
    name.setMenuOpen (false);

    auto& on = row().getSelectButton (1);
    auto& off = row().getSelectButton (2);
    ASSERT_TRUE (on.getToggleState());
    EXPECT_GT (inkOf (paintOf (on), juce::Colour (255, 153, 0)), 0);
    EXPECT_EQ (inkOf (paintOf (on), juce::Colour (122, 172, 222)), 0);
    EXPECT_GT (inkOf (paintOf (off), juce::Colour (122, 172, 222)), 0);
}
