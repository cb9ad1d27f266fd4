// The step grid of a sequencer track row in its own component, over the real
// editor, hub, working copy and engine: presses and drags synthesised as the
// framework hands them over, the pattern actions they perform into one
// transaction a gesture, the selected drum's step key, the pattern's length,
// beats and playing step, the track rows' pads, and file drops.

#include "gui/sequencer/QMXSequencerStepsComponent.h"
#include "gui/toolkit/QMXStepButtonPictures.h"

#include "engine/sequencer/QMXSequencerActions.h"
#include "gui/support/StepEditRig.h"
#include "gui/support/DroppedFiles.h"

#include <juce_audio_basics/juce_audio_basics.h>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

namespace step_grid_test
{
constexpr int kGridTrack = 5;
constexpr int kSelectedDrum = 2538, kPadMode = 2546, kFixedVelocityOn = 2449, kFixedVelocity = 2450, kBank = 2555,
              kPattern = 2556, kPlayingStep = 2559, kAccentMode = 2560, kStepPage = 2561, kSongMode = 2566,
              kStepKey = 3186, kTuneMode = 3258;

/** Records the presses the grid hands on. */
struct Row : juce::Component
{
    std::vector<juce::Point<int>> presses;
    void mouseDown (const juce::MouseEvent& e) override { presses.push_back (e.getPosition()); }
};

class StepGrid : public StepEdits
{
protected:
    void SetUp() override
    {
        StepEdits::SetUp();
        // Drum 0 is selected: the grid of track 5 edits through actions.
        report (kSelectedDrum, 0.0f);
        grid = std::make_unique<QMXTrackStepComp> (editor.get(), kGridTrack, nullptr, nullptr, &memory(),
                                                   processor->getHub());
        row.addAndMakeVisible (*grid);
        row.setBounds (0, 0, 660, 42);
        grid->setBounds (6, 4, 642, 34);
        undo().clearUndoHistory();
    }
    void TearDown() override
    {
        grid.reset();
        StepEdits::TearDown();
    }

    juce::UndoManager& undo() { return *editor->getUndoManager(); }
    int trig (int step) { return memory().getStepTrig (0, 0, step, kGridTrack); }
    /** The x inside the grid of step i on the page (40 wide from 1). */
    static float xOf (int i) { return 1.0f + 40.0f * (float) i + 20.0f; }

    /** A gesture as the framework delivers it: the press goes to the button
        under it, which hands everything on to the grid. */
    void gesture (std::initializer_list<int> steps, float y = 20.0f, juce::Component* target = nullptr)
    {
        auto it = steps.begin();
        auto& pressed = target != nullptr ? *target : (juce::Component&) grid->getButton (*it);
        const auto origin = pressed.getLocalPoint (grid.get(), juce::Point<float> (xOf (*it), y));
        pressed.mouseDown (mouseAt (pressed, origin, leftButton, origin));
        juce::Point<float> at = origin;
        for (++it; it != steps.end(); ++it)
        {
            at = pressed.getLocalPoint (grid.get(), juce::Point<float> (xOf (*it), y));
            pressed.mouseDrag (mouseAt (pressed, at, leftButton, origin));
        }
        pressed.mouseUp (mouseAt (pressed, at, juce::ModifierKeys(), origin));
    }

    /** Written as the engine would: nobody plays while the test writes. */
    void writeHeader (int length, int resolution = 5, int numerator = 4, int denominator = 4)
    {
        memory().setPatternLength (0, 0, length);
        memory().setPatternResolution (0, 0, resolution);
        memory().setTimeSignature (0, 0, numerator, denominator);
        grid->refresh();
    }

    Row row;
    std::unique_ptr<QMXTrackStepComp> grid;
};
} // namespace step_grid_test

using namespace step_grid_test;

//==============================================================================
// A press writes the trig of the step under it as a "Set trig" action in a
// "Pattern Edit" transaction: velocity 64, or the fixed level x 127 with the
// fixed velocity on; a second press clears it, and undo gives it back.
TEST_F (StepGrid, PressTogglesTheStepWithTheDefaultOrFixedVelocity)
{
    // A fixed level of 0 still sets the step: the quietest trig, not none.
    const struct { float fixedOn, level; int velocity; } cases[] = {
        { 0.0f, 0.9f, 64 }, { 1.0f, 0.5f, 63 }, { 1.0f, 1.0f, 127 }, { 1.0f, 0.0f, 1 }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.velocity);
        store (kFixedVelocityOn, c.fixedOn);
        store (kFixedVelocity, c.level);
        gesture ({ 3 });
        EXPECT_EQ (trig (3), c.velocity);
        EXPECT_TRUE (grid->getButton (3).on);
        EXPECT_EQ (undo().getUndoDescription(), "Pattern Edit");
        gesture ({ 3 });
        EXPECT_EQ (trig (3), 0);
        EXPECT_FALSE (grid->getButton (3).on);
        ASSERT_TRUE (undo().undo());
        EXPECT_EQ (trig (3), c.velocity) << "undo restores the set step";
        ASSERT_TRUE (undo().undo());
        EXPECT_EQ (trig (3), 0);
        ASSERT_TRUE (flushMessageLoop());
        EXPECT_FALSE (grid->getButton (3).on) << "the grid hears of the undo";
    }
}

// A drag from an off step over five more turns all six on in one
// transaction; coming back over the first leaves it on; one undo clears all.
TEST_F (StepGrid, DragPaintsSixStepsInOneTransactionThatOneUndoClears)
{
    gesture ({ 2, 3, 4, 5, 6, 7, 4, 2 });
    for (int s = 0; s < 16; ++s)
        EXPECT_EQ (trig (s), s >= 2 && s <= 7 ? 64 : 0) << "step " << s;
    ASSERT_TRUE (undo().undo());
    for (int s = 2; s <= 7; ++s)
        EXPECT_EQ (trig (s), 0) << "step " << s;
    EXPECT_FALSE (undo().canUndo()) << "the gesture was one transaction";
    ASSERT_TRUE (flushMessageLoop()) << "the grid hears of the undo";
    // A drag from an on step clears what it crosses.
    gesture ({ 2, 3, 4, 5, 6, 7 });
    gesture ({ 4, 5, 6 });
    for (int s = 0; s < 16; ++s)
        EXPECT_EQ (trig (s) > 0, s == 2 || s == 3 || s == 7) << "step " << s;
}

// The transaction a press opens ends with its release: an edit performed
// afterwards without a name of its own is undone alone.
TEST_F (StepGrid, TheGesturesTransactionEndsWithItsRelease)
{
    gesture ({ 1, 2 });
    undo().perform (new QMXPatternAction (QMXPatternAction::kTrig, 0, 0, 9, kGridTrack, 100, 0, &memory(),
                                          processor->getHub(), 0));
    EXPECT_EQ (trig (9), 100);
    ASSERT_TRUE (undo().undo());
    EXPECT_EQ (trig (9), 0);
    EXPECT_EQ (trig (1), 64) << "the gesture's steps are another transaction";
    EXPECT_EQ (trig (2), 64);
}

// In accent mode the gestures set and clear accents and leave trigs alone.
TEST_F (StepGrid, AccentModeEditsOnlyAccents)
{
    memory().setStepTrig (0, 0, 4, kGridTrack, 90);
    store (kAccentMode, 1.0f);
    grid->refresh();
    EXPECT_FALSE (grid->getButton (4).on) << "accent mode shows accents";
    gesture ({ 4, 5 });
    EXPECT_EQ (memory().getStepAccent (0, 0, 4, kGridTrack), 1);
    EXPECT_EQ (memory().getStepAccent (0, 0, 5, kGridTrack), 1);
    EXPECT_EQ (trig (4), 90);
    EXPECT_EQ (trig (5), 0);
    gesture ({ 4 });
    EXPECT_EQ (memory().getStepAccent (0, 0, 4, kGridTrack), 0);
    EXPECT_EQ (trig (4), 90);
}

// On the selected drum's row a press is the controller's step key with the
// index on the page, unless pad mode 1, tune mode or song mode holds.
TEST_F (StepGrid, TheSelectedDrumsRowPressesTheStepKeyInsteadOfActing)
{
    report (kSelectedDrum, (kGridTrack - 0.5f) * 0.06666667f);
    store (kStepPage, 1.0f);
    writeHeader (64);
    const struct { int id; float value; bool key; } cases[] = {
        { kPadMode, 0.0f, true }, { kPadMode, 1.0f, false }, { kTuneMode, 1.0f, false }, { kSongMode, 1.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        for (const int id : { kPadMode, kTuneMode, kSongMode })
            store (id, 0.0f);
        store (c.id, c.value);
        store (kStepKey, -1.0f);
        memory().setStepTrig (0, 0, 16 + 6, kGridTrack, 0);
        grid->refresh();
        gesture ({ 6 });
        ASSERT_TRUE (flushMessageLoop());
        EXPECT_EQ (value (kStepKey), c.key ? 6.0f : -1.0f);
        EXPECT_EQ (trig (16 + 6), c.key ? 0 : 64);
    }
}

// Presses above y 15 or below height - 4 reach the parent relative to it;
// in a row of height 34 only y 15..30 edits.
TEST_F (StepGrid, PressesNearTheEdgesReachTheParent)
{
    for (const float y : { 14.0f, 31.0f, 15.0f, 30.0f })
    {
        SCOPED_TRACE (y);
        row.presses.clear();
        memory().setStepTrig (0, 0, 8, kGridTrack, 0);
        grid->refresh();
        gesture ({ 8 }, y, grid.get());
        const bool edge = y < 15.0f || y > 30.0f;
        EXPECT_EQ (trig (8), edge ? 0 : 64);
        ASSERT_EQ (row.presses.size(), edge ? 1u : 0u);
        if (edge)
        {
            EXPECT_EQ (row.presses[0], juce::Point<int> (6 + (int) xOf (8), 4 + (int) y));
        }
    }
}

// Steps at or past the length are disabled: a press on one does nothing, a
// drag that started on an enabled step paints them too.
TEST_F (StepGrid, StepsPastTheLengthIgnorePressesButADragPaintsThem)
{
    writeHeader (10);
    EXPECT_TRUE (grid->getButton (9).isEnabled());
    EXPECT_FALSE (grid->getButton (10).isEnabled());
    gesture ({ 12 });
    EXPECT_EQ (trig (12), 0);
    EXPECT_FALSE (undo().canUndo());
    gesture ({ 8, 9, 10, 11, 12 });
    for (int s = 8; s <= 12; ++s)
        EXPECT_EQ (trig (s), 64) << "step " << s;
}

// Beat marks fall every steps-per-whole / denominator steps.
TEST_F (StepGrid, BeatMarksFollowTheResolutionAndTheDenominator)
{
    const struct { int resolution, denominator, beat; } cases[] = { { 5, 4, 4 }, { 5, 8, 2 }, { 3, 4, 2 }, { 7, 4, 8 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.resolution * 100 + c.denominator);
        writeHeader (64, c.resolution, 4, c.denominator);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ (grid->getButton (i).beatStart, i % c.beat == 0) << "step " << i;
    }
}

// The playing step (2559) is highlighted on its page, and blink group 50
// turns the highlight on and off; other groups do nothing.
TEST_F (StepGrid, ThePlayingStepAndBlinkGroup50MoveTheHighlight)
{
    writeHeader (64);
    report (kPlayingStep, 5.0f);
    EXPECT_TRUE (grid->getButton (5).current);
    report (kPlayingStep, 6.0f);
    EXPECT_FALSE (grid->getButton (5).current);
    EXPECT_TRUE (grid->getButton (6).current);
    grid->timerTick (50, false);
    EXPECT_FALSE (grid->getButton (6).current);
    grid->timerTick (49, true);
    EXPECT_FALSE (grid->getButton (6).current);
    grid->timerTick (50, true);
    EXPECT_TRUE (grid->getButton (6).current);
    // A step on another page lights nothing here.
    report (kPlayingStep, 21.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_FALSE (grid->getButton (i).current) << i;
    grid->timerTick (50, true);
    EXPECT_FALSE (grid->getButton (5).current);
    report (kStepPage, 1.0f);
    report (kPlayingStep, 21.0f);
    EXPECT_TRUE (grid->getButton (5).current);
}

// Performing and undoing a step's action tell every view of the track
// (message 0): another grid of the track shows the change once told.
TEST_F (StepGrid, PerformAndUndoRefreshEveryGridOfTheTrack)
{
    QMXTrackStepComp other (editor.get(), kGridTrack, nullptr, nullptr, &memory(), processor->getHub());
    listen ({ 0 });
    gesture ({ 11 });
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (other.getButton (11).on);
    EXPECT_NE (std::find (log.heard.begin(), log.heard.end(), MessageLog::Heard { 0, { kGridTrack } }), log.heard.end());
    log.heard.clear();
    ASSERT_TRUE (undo().undo());
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_FALSE (other.getButton (11).on);
    EXPECT_FALSE (grid->getButton (11).on);
    EXPECT_NE (std::find (log.heard.begin(), log.heard.end(), MessageLog::Heard { 0, { kGridTrack } }), log.heard.end());
}

// A dropped REX loop (any case of ".rex", ".rx2", ".rcy") goes to the REX
// importer (without its library it reports with message 24), anything else
// to the MIDI importer (message 18); a REX drop then tells the track. The
// drop highlight goes with the drop.
TEST_F (StepGrid, DropsGoToTheRexOrTheMidiImporterByExtension)
{
    const auto folder = juce::File::createTempFile ("drops");
    ASSERT_TRUE (folder.createDirectory());
    const auto mid = test_support::writeOneNoteMidiFile (folder, "beat.mid");
    ASSERT_TRUE (mid.existsAsFile());
    const auto rex = folder.getChildFile ("x.RX2");
    ASSERT_TRUE (rex.replaceWithText ("not a loop"));

    listen ({ 0, 18, 24 });
    auto heard = [this] (int id) {
        return std::count_if (log.heard.begin(), log.heard.end(), [id] (const MessageLog::Heard& h) { return h.id == id; });
    };
    const struct { juce::File file; int importer; bool trackMessage; } cases[] = { { rex, 24, true }, { mid, 18, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        log.heard.clear();
        grid->fileDragEnter ({ c.file.getFullPathName() }, 10, 10);
        EXPECT_TRUE (grid->isDropHighlighted());
        grid->filesDropped ({ c.file.getFullPathName() }, 10, 10);
        EXPECT_FALSE (grid->isDropHighlighted());
        ASSERT_TRUE (flushMessageLoop());
        EXPECT_GE (heard (c.importer), 1);
        EXPECT_EQ (heard (c.importer == 24 ? 18 : 24), 0);
        if (c.trackMessage)
        {
            EXPECT_NE (std::find (log.heard.begin(), log.heard.end(), MessageLog::Heard { 0, { kGridTrack } }), log.heard.end());
        }
    }
    log.heard.clear();
    grid->filesDropped ({}, 0, 0);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (log.heard.empty()) << "an empty drop does nothing";
    folder.deleteRecursively();
}

//==============================================================================
// The track rows' pads: the picture by state (a disabled pad shows 32
// whatever else holds; accent mode swaps the two set pictures), drawn at
// (0, 9), and the beat dot at (width / 2 - 2, 1).
TEST_F (StepGrid, PadsShowTheirStatesPictureAndTheBeatDot)
{
    auto& pad = dynamic_cast<QMXPatternViewSeqStepButton&> (grid->getButton (0));
    const struct { bool enabled, on, current, hover, accent; int picture; } cases[] = {
        { false, true, true, true, false, 32 }, { false, false, false, false, true, 32 },
        { true, true, false, false, false, 31 }, { true, true, true, false, false, 30 },
        { true, true, false, false, true, 30 },  { true, true, true, false, true, 31 },
        { true, false, true, true, false, 34 },  { true, false, false, true, false, 33 },
        { true, false, false, false, false, 35 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.picture);
        pad.setEnabled (c.enabled);
        pad.on = c.on;
        pad.current = c.current;
        pad.hover = c.hover;
        pad.beatStart = true;
        pad.setAccentMode (c.accent);
        EXPECT_EQ (pad.shownPicture(), c.picture);
        const auto picture = getStepButtonPicture ((StepButtonPicture) c.picture);
        ASSERT_EQ (picture.getBounds(), juce::Rectangle<int> (39, 20));
        const auto shot = pad.createComponentSnapshot (pad.getLocalBounds(), false, 1.0f);
        for (const auto p : { juce::Point<int> (19, 10), juce::Point<int> (5, 10), juce::Point<int> (30, 5) })
            EXPECT_LE (colourDistance (shot.getPixelAt (p.x, p.y + 9), picture.getPixelAt (p.x, p.y).withAlpha (1.0f)), 40)
                << p.toString();
        EXPECT_LE (colourDistance (shot.getPixelAt (pad.getWidth() / 2, 3), juce::Colour (0xFFBFDFFFu)), 8);
    }
    // A change of mode is reported, a repeat is not; the hardware-like keys show no accents.
    pad.setAccentMode (false);
    EXPECT_TRUE (pad.setAccentMode (true));
    EXPECT_FALSE (pad.setAccentMode (true));
    QMXHWSeqStepButton key (0, nullptr);
    EXPECT_FALSE (key.setAccentMode (true));
}

// The six pads are distinct pictures of the archive; other numbers have none.
TEST_F (StepGrid, TheStepArchiveHoldsSixDistinctPads)
{
    std::vector<juce::Image> pads;
    for (int n = 30; n <= 35; ++n)
        pads.push_back (getStepButtonPicture ((StepButtonPicture) n));
    for (size_t a = 0; a < pads.size(); ++a)
    {
        ASSERT_TRUE (pads[a].isValid()) << a;
        for (size_t b = a + 1; b < pads.size(); ++b)
        {
            int differing = 0;
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 39; ++x)
                    differing += pads[a].getPixelAt (x, y) != pads[b].getPixelAt (x, y) ? 1 : 0;
            EXPECT_GT (differing, 20) << a << " vs " << b;
        }
    }
    EXPECT_FALSE (getStepButtonPicture ((StepButtonPicture) 29).isValid());
    EXPECT_FALSE (getStepButtonPicture ((StepButtonPicture) 36).isValid());
}

// A grid given no hub cannot reach the engine's edit path: while an engine
// plays the memory, its presses write nothing.
TEST_F (StepGrid, AGridWithoutTheHubWritesNothingUnderThePlayingEngine)
{
    QMXTrackStepComp bare (editor.get(), kGridTrack, nullptr, nullptr, &memory());
    bare.setBounds (6, 4, 642, 34);
    ASSERT_NE (static_cast<KWGuiInterface&> (*editor).getPatternMemoryWriter(), nullptr);
    const juce::Point<float> at (xOf (2), 20.0f);
    bare.mouseDown (mouseAt (bare, at, leftButton, at));
    bare.mouseUp (mouseAt (bare, at, juce::ModifierKeys(), at));
    EXPECT_EQ (trig (2), 0);
    EXPECT_FALSE (bare.getButton (2).on);
}
