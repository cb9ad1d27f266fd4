// A user's tour of the whole editor through the built .so: the raw host
// opens the stored steps project (four hits a bar on track 1) with its
// transport stopped, over a library holding the factory's "Analog Pulse",
// and every step is a click, drag or key at a place on the screen through
// the X server's test extension, with second hands answering the menus,
// the sample chooser and the alerts. Each step checks what it changed in
// the render, the host's parameters or the files, and keeps a shot of the
// page it ended on in tests/tour/ of the build (NN-page.png, the README's
// picture among them).
//
// The order keeps every change observable: the access code first (the
// instrument's kind box is a sound designer's, read when the editor
// starts), then the factory kit, which replaces every sound; every later
// edit is made on top of it, so the last render still carries them all:
// drum 5's WAV, its volume and delay, its two steps and pan line, the
// chained first pattern and drum 1's cable.

#include "support/AlertButtonClicker.h"
#include "support/RawHostEditorFixture.h"
#include "support/SampleChooserHand.h"
#include "support/ScreenHand.h"
#include "support/SignalMeasures.h"
#include "support/StorePictures.h"
#include "support/TempHome.h"
#include "support/TestWav.h"

#include "tools/factory/AnalogVoiceLayout.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace
{
using test_support::graph_canvas::kPlugInset;
/** A box's plugs stand 16 pixels apart. */
constexpr int kPlugPitch = 16;
using KORVANE_TAVIK_LOWBREL::factory::kAnalogEnvelopeCorner;
using KORVANE_TAVIK_LOWBREL::factory::kAnalogOscillatorCorner;

constexpr const char* kKit = "Analog Pulse";
constexpr const char* kSavedName = "tourkit";
constexpr int kEdited = 5;   // the drum the tour edits
constexpr int padNote (int drum) { return 59 + drum; }

// The toolbar, at the window's top.
constexpr int kToolbarY = 13;
constexpr int kSaveX = 72, kProjectNameX = 191;
constexpr int kTopDrawerX = 390, kCentreX = 436, kBottomDrawerX = 482;
/** Where only a load's or save's bar draws: the project name's first columns. */
constexpr int kBarX = 107, kBarY = 10;
/** The save panel's name field and OK. */
constexpr int kNameFieldX = 120, kNameFieldY = 65, kOkX = 95, kOkY = 120;

// The main view: eight columns 96 apart from 90, their select keys and pads.
constexpr int selectKeyX (int drum) { return 90 + 96 * (drum - 1) + 60; }
constexpr int kSelectKeyY = 511;
constexpr int padX (int drum) { return 90 + 96 * (drum - 1) + 24; }
constexpr int kPadY = 593;
/** A place on the panel that is no control: a click there gives the window the keys. */
constexpr int kPanelX = 40, kPanelY = 300;

// The screen drawer out (the content scrolled by 498): its top panel at
// (70, 229), the page at (76, 231), the tabs below it.
constexpr int kTabY = 629;
constexpr int kStudioTabX = 105, kMixerTabX = 177, kLibraryTabX = 249;
/** The studio page's instrument edit view: its icon, its kind box, its first layer's name. */
constexpr int kIconX = 448, kIconY = 320;
constexpr int kKindX = 530, kKindY = 539;
constexpr int kLayerNameX = 560, kLayerNameY = 400;
/** The library page's projects list, its first row and the row's kit button. */
constexpr int kProjectRowX = 304, kProjectRowY = 468, kKitButtonX = 542;
/** The mixer: strip t's first insert and its fader, 38 apart; a separator between strips. */
constexpr int insertX (int track) { return 98 + 38 * (track - 1); }
constexpr int kInsertY = 415;
constexpr int faderX (int track) { return 106 + 38 * (track - 1); }
constexpr int kFaderY = 500;
constexpr int kSeparatorX = 117, kSeparatorY = 236;
constexpr uint32_t kSeparatorArgb = 0xffbfdfff;
/** The effect window's type title, preset menu and close button. */
constexpr int kEffectTitleX = 140, kEffectPresetX = 380, kEffectMenuY = 495;
constexpr int kEffectCloseX = 803, kEffectCloseY = 466;

// The sequencer drawer out: the selected drum's row at the top of its rows,
// at 153, its steps 40 wide from 84, its lanes' key at its end.
constexpr int stepX (int step) { return 84 + 40 * step + 20; }
constexpr int kStepRowY = 153;
constexpr int kExpandX = 783;
/** Under the expanded row: its lane's graph, the lane's name, the line tool. */
constexpr int kLaneLeft = 92, kLaneRight = 723, kLaneTop = kStepRowY + 16, kLaneBottom = kStepRowY + 126;
constexpr int kLaneNameX = 766, kLaneNameY = kStepRowY + 118, kLineToolX = 759, kLineToolY = kStepRowY + 24;
/** The drawer's page keys: the song page and the preferences. */
constexpr int kSongPageX = 177, kPreferencesX = 795, kPageKeysY = 470;
/** The song page: the pattern circle's 1 and the chain's second bar. */
constexpr int kCircleOneX = 712, kCircleOneY = 93, kSecondBarX = 143, kSecondBarY = 312;
/** The main view's SONG key below the open drawer. */
constexpr int kSongKeyX = 643, kSongKeyY = 647;

/** The WAV: a 330 Hz tone with 0.4 as much at 1210 Hz, 25 ms long, decaying. */
constexpr int kWavFrames = 1102;
constexpr double kLowHz = 330.0, kHighHz = 1210.0, kHighShare = 0.4;

/** 16 steps at 120 BPM: a bar of 2 s, a step of 125 ms. */
constexpr double kBarSeconds = 2.0, kStepSeconds = 0.125;
/** Drum 5's steps: 3 and 11 (from 0: 2 and 10). */
constexpr int kFirstStep = 2, kSecondStep = 10;

/** The sound of the tour's song, as each step leaves it. */
struct SongSound
{
    double kick = 0.0;        // drum 1's first hit: its peak
    double kickDecay = 0.0;   // its level 50-100 ms in against its first 50 ms
    double toneLeft[2] {}, toneRight[2] {};   // 330 Hz of drum 5 at its two steps, in the second bar
    double secondBarKick = 0.0;
    double thirdBar = 0.0;    // the third bar's peak after its first half second
};

double rms (const std::vector<float>& stereo, int channel, size_t from, size_t count)
{
    double sum = 0.0;
    for (size_t i = from; i < from + count && 2 * i + 1 < stereo.size(); ++i)
    {
        const double v = stereo[2 * i + (size_t) channel];
        sum += v * v;
    }
    return std::sqrt (sum / (double) count);
}

std::vector<float> channelOf (const std::vector<float>& stereo, int channel)
{
    std::vector<float> out;
    for (size_t i = (size_t) channel; i < stereo.size(); i += 2)
        out.push_back (stereo[i]);
    return out;
}

double peakBetween (const std::vector<float>& stereo, double from, double to, double rate)
{
    double p = 0.0;
    for (size_t i = 2 * (size_t) (from * rate); i < std::min (stereo.size(), 2 * (size_t) (to * rate)); ++i)
        p = std::max (p, (double) std::abs (stereo[i]));
    return p;
}

/** The first frame louder than 1e-4 on the left from `from` on, after at
    least `gap` quiet frames there; -1 when none. */
int onsetFrom (const std::vector<float>& stereo, size_t from, int gap = 0)
{
    int quiet = 0;
    for (size_t i = 2 * from; i < stereo.size(); i += 2)
    {
        if (std::abs (stereo[i]) <= 1e-4f)
            ++quiet;
        else if (quiet >= gap)
            return (int) (i / 2);
        else
            quiet = 0;
    }
    return -1;
}

/** A hit's decay: its level 50-100 ms after `onset` against its first 50 ms. */
double decayOf (const std::vector<float>& stereo, int onset, double rate)
{
    const auto window = (size_t) (0.05 * rate);
    const double first = rms (stereo, 0, (size_t) onset, window);
    return first > 0.0 ? rms (stereo, 0, (size_t) onset + window, window) / first : 0.0;
}

/** The song from its start: three bars rendered at 44.1 kHz. */
SongSound measureSong (const std::vector<float>& stereo, double rate)
{
    SongSound s;
    s.kick = peakBetween (stereo, 0.0, 0.1, rate);
    const int onset = onsetFrom (stereo, 0);
    s.kickDecay = onset >= 0 ? decayOf (stereo, onset, rate) : 0.0;
    const auto left = channelOf (stereo, 0), right = channelOf (stereo, 1);
    const int steps[2] = { kFirstStep, kSecondStep };
    for (int k = 0; k < 2; ++k)
    {
        const auto from = (size_t) ((kBarSeconds + steps[k] * kStepSeconds + 0.003) * rate);
        s.toneLeft[k] = KORVANE_TAVIK_LOWBREL::test::toneAmplitude (left, from, kWavFrames, kLowHz, rate);
        s.toneRight[k] = KORVANE_TAVIK_LOWBREL::test::toneAmplitude (right, from, kWavFrames, kLowHz, rate);
    }
    s.secondBarKick = peakBetween (stereo, kBarSeconds, kBarSeconds + 0.1, rate);
    s.thirdBar = peakBetween (stereo, 2 * kBarSeconds + 0.5, 3 * kBarSeconds, rate);
    return s;
}

void expectSameSong (const SongSound& a, const SongSound& b)
{
    auto near = [] (double x, double y, const char* what) {
        EXPECT_NEAR (x, y, 0.1 * std::max (std::abs (y), 1e-3)) << what;
    };
    near (a.kick, b.kick, "drum 1's hit");
    near (a.kickDecay, b.kickDecay, "drum 1's decay");
    for (int k = 0; k < 2; ++k)
    {
        near (a.toneLeft[k], b.toneLeft[k], k == 0 ? "drum 5 at step 3, left" : "drum 5 at step 11, left");
        near (a.toneRight[k], b.toneRight[k], k == 0 ? "drum 5 at step 3, right" : "drum 5 at step 11, right");
    }
    near (a.secondBarKick, b.secondBarKick, "the chained bar's hit");
    EXPECT_LT (a.thirdBar, 0.01) << "the third bar stays quiet";
}

/** Whether the rectangle shows the panel's orange (a selected drum's key and name). */
bool showsOrange (const rawvst::HostWindow::Pixels& shot)
{
    for (const auto c : shot.argb)
    {
        const int r = (int) ((c >> 16) & 0xffu), g = (int) ((c >> 8) & 0xffu), b = (int) (c & 0xffu);
        if (r > 200 && g > 100 && g < 200 && b < 80)
            return true;
    }
    return false;
}

class EditorTour : public test_support::RawHostEditor
{
protected:
    const char* testProject() const override { return "stored-steps"; }

    void SetUp() override
    {
        // The chooser starts in the user's documents: a home of the test's own with the WAV.
        const auto home = temp.root().getChildFile ("home");
        ASSERT_TRUE (home.getChildFile ("Documents").createDirectory());
        homeSet.emplace (home);
        const auto wav = home.getChildFile ("Documents").getChildFile ("tone.wav");
        ASSERT_TRUE (test_support::writeMonoWav16 (wav, kWavFrames, [] (int i) {
            const double t = i / 44100.0, twoPi = 6.283185307179586;
            return 14000.0 * std::exp (-60.0 * t)
                   * (std::sin (twoPi * kLowHz * t) + kHighShare * std::sin (twoPi * kHighHz * t));
        }));
        // The factory kit in the library, and the pictures an installation has.
        const auto kit = juce::File (QMX_FACTORY_LIBRARY).getChildFile ("Factory").getChildFile (kKit);
        ASSERT_TRUE (kit.isDirectory());
        ASSERT_TRUE (kit.copyDirectoryTo (temp.root().getChildFile ("library/Factory").getChildFile (kKit)));
        ASSERT_TRUE (juce::File (QMX_FACTORY_RESOURCES).copyDirectoryTo (temp.settings().getChildFile ("Resources")));
        test_support::RawHostEditor::SetUp();
        ASSERT_TRUE (hand.ready());
    }

    void TearDown() override
    {
        test_support::RawHostEditor::TearDown();
        homeSet.reset();
    }

    /** The window's pixels kept as tests/tour/`name`.png of the build. */
    void keepPage (const char* name)
    {
        const auto shown = window->grab();
        EXPECT_TRUE (test_support::keepAsPng (QMX_TOUR_DIR, name, shown.width, shown.height, shown.argb)) << name;
    }
    void keepScreen (const char* name, int x, int y, int w, int h)
    {
        const auto shown = hand.grab (x, y, w, h);
        EXPECT_TRUE (test_support::keepAsPng (QMX_TOUR_DIR, name, shown.width, shown.height, shown.argb)) << name;
    }

    /** Until the window's rectangle stays the same (a drawer's slide, a page's painting). */
    void settle (int x = 0, int y = 0, int w = kEditorWidth, int h = kEditorHeight)
    {
        idleUntilStill ([&] { return window->grab (x, y, w, h).argb; });
    }
    void settleScreen (int x, int y, int w, int h)
    {
        idleUntilStill ([&] { return hand.grab (x, y, w, h).argb; });
    }

    bool clickAndSettle (int x, int y)
    {
        const bool clicked = window->click (x, y);
        idle (100);
        settle();
        return clicked;
    }

    /** The main view: both drawers in. */
    void showMainView() { ASSERT_TRUE (clickAndSettle (kCentreX, kToolbarY)); }

    /** The screen drawer out from the main view (opened from elsewhere it
        stops 10 pixels off), on the tab at x. */
    void showScreenPage (int tabX)
    {
        showMainView();
        ASSERT_TRUE (clickAndSettle (kBottomDrawerX, kToolbarY));
        ASSERT_TRUE (clickAndSettle (tabX, kTabY));
    }

    void showSequencerDrawer()
    {
        showMainView();
        ASSERT_TRUE (clickAndSettle (kTopDrawerX, kToolbarY));
    }

    std::vector<uint32_t> barPlace() { return window->grab (kBarX, kBarY, 4, 10).argb; }

    /** One hit of a drum with the transport stopped: the main pair from the note on. */
    std::vector<float> hit (int drum, double seconds)
    {
        render (0.4);
        instance->queueMidi (0, 0x90, (uint8_t) padNote (drum), 120);
        instance->queueMidi (64, 0x80, (uint8_t) padNote (drum), 0);
        return render (seconds);
    }

    /** The host's GUI loop with its audio going on, the main pair kept. */
    std::vector<float> listen (int ms)
    {
        std::vector<float> heard;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
        while (std::chrono::steady_clock::now() < until)
        {
            instance->idleEditor();
            window->pump();
            const auto block = render ((double) kBlock / kRate);
            heard.insert (heard.end(), block.begin(), block.end());
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return heard;
    }

    /** The host stopped, back at its start, then playing for `seconds`, then stopped. */
    std::vector<float> playFromStart (double seconds)
    {
        instance->setPlaying (false);
        render (0.5);
        instance->locate (0.0);
        render (0.1);
        instance->setPlaying (true);
        const auto played = render (seconds);
        instance->setPlaying (false);
        render (0.3);
        return played;
    }

    /** A right-click on the screen at (x, y) that opens a menu, and item `index` of `count` picked. */
    bool rightClickAndPick (int x, int y, int index, int count)
    {
        hand.moveTo (x, y);
        idle (100);
        // Pressed and let go at once: the press runs the menu in its own loop.
        return pickFromMenu (
            [this] {
                hand.button (3, true);
                hand.button (3, false);
            },
            index, count);
    }

    /** A drag on the window, the GUI loop seeing each move. */
    void dragOnWindow (int fromX, int fromY, int toX, int toY)
    {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        hand.toScreen (window->id(), fromX, fromY, x0, y0);
        hand.toScreen (window->id(), toX, toY, x1, y1);
        hand.drag (x0, y0, x1, y1, [this] (int ms) { idle (ms); });
        idle (200);
    }

    /** The window of that title, closed by its title bar's rightmost button. */
    bool closeWindowTitled (const char* title)
    {
        int x = 0, y = 0, w = 0, h = 0;
        if (! hand.findWindow (title, x, y, w, h))
            return false;
        hand.moveTo (x + w - 16, y + 13);
        idle (100);
        hand.button (1, true);
        idle (60);
        hand.button (1, false);
        return idleUntil ([&] { return ! hand.findWindow (title, x, y, w, h); }, 3000);
    }

    /** A second hand clicks the first button of the alert titled so while `open` brings it up. */
    bool answerAlert (const char* title, const std::function<void()>& open)
    {
        test_support::AlertButtonClicker clicker;
        auto answered = std::async (std::launch::async, [&clicker, title] { return clicker.clickFirstButton (title); });
        open();
        idleUntil ([&] { return answered.wait_for (std::chrono::milliseconds (0)) == std::future_status::ready; }, 8000);
        return answered.wait_for (std::chrono::seconds (1)) == std::future_status::ready && answered.get();
    }

    void typeKeys (const char* text)
    {
        for (const char* c = text; *c != 0; ++c)
        {
            const char one[2] = { *c, 0 };
            hand.type (one);
            idle (30);
        }
    }

    void reopenEditor()
    {
        instance->closeEditor();
        window.reset();
        openEditor();
    }

    juce::File libraryFolder() const { return temp.root().getChildFile ("library"); }

    test_support::ScreenHand hand;
    std::optional<test_support::TempHome> homeSet;
};
} // namespace

TEST_F (EditorTour, AUserTourOfEveryPageLeavesEachChangeInTheSoundAndTheSavedProject)
{
    openEditor();
    ASSERT_FALSE (HasFatalFailure());
    settle();
    keepPage ("01-main");
    const auto idleBar = barPlace();

    {
        SCOPED_TRACE ("step 1: the access code typed on the panel, the alert's Ok, the editor reopened");
        ASSERT_TRUE (clickAndSettle (kPanelX, kPanelY));
        ASSERT_TRUE (answerAlert ("Info", [this] { typeKeys ("quib"); })) << "no \"Info\" alert, or its Ok did not close it";
        const auto prefs = temp.settings().getChildFile ("preset_edit.prefs");
        ASSERT_TRUE (prefs.existsAsFile()) << "the sound-designer setting is kept";
        EXPECT_TRUE (prefs.loadFileAsString().contains ("\"1\""));
        reopenEditor();
        ASSERT_FALSE (HasFatalFailure());
        settle();
    }

    {
        SCOPED_TRACE ("step 2: the library page, the factory kit double-clicked");
        EXPECT_LT (test_support::peakOf (hit (kEdited, 0.3)), 1e-3) << "drum 5 plays nothing before the kit";
        EXPECT_LT (test_support::peakOf (hit (2, 0.3)), 1e-3) << "drum 2 plays nothing before the kit";
        showScreenPage (kLibraryTabX);
        ASSERT_FALSE (HasFatalFailure());
        keepPage ("02-library");
        ASSERT_TRUE (window->click (kProjectRowX, kProjectRowY)) << "the kit's row";
        idle (300);
        ASSERT_TRUE (window->click (kKitButtonX, kProjectRowY));
        ASSERT_TRUE (window->click (kKitButtonX, kProjectRowY));
        ASSERT_TRUE (idleUntil ([this] { return test_support::peakOf (hit (kEdited, 0.3)) > 0.01; }))
            << "drum 5 never sounded: the kit did not load";
        EXPECT_GT (test_support::peakOf (hit (2, 0.3)), 0.01) << "drum 2 sounds the kit";
        EXPECT_TRUE (idleUntil ([&] { return barPlace() == idleBar; })) << "the load's bar went";
    }

    {
        SCOPED_TRACE ("step 3: drum 5 selected on the main view, its pad played");
        showMainView();
        ASSERT_FALSE (HasFatalFailure());
        const auto keyShot = [this] (int drum) { return window->grab (selectKeyX (drum) - 9, kSelectKeyY - 9, 18, 18); };
        EXPECT_FALSE (showsOrange (keyShot (kEdited))) << "drum 5's key dark";
        ASSERT_TRUE (clickAndSettle (selectKeyX (kEdited), kSelectKeyY));
        EXPECT_TRUE (showsOrange (keyShot (kEdited))) << "drum 5's key lit";
        EXPECT_FALSE (showsOrange (keyShot (1))) << "drum 1's key dark";
        const double quiet = test_support::peakOf (listen (300));
        ASSERT_TRUE (window->click (padX (kEdited), kPadY));
        const double played = test_support::peakOf (listen (600));
        EXPECT_LT (quiet, 1e-3);
        EXPECT_GT (played, 0.01) << "the pad played drum 5";
        keepPage ("03-main");
    }

    {
        SCOPED_TRACE ("step 4: the studio page's edit view, drum 5 made a sample instrument, the WAV chosen for it");
        showScreenPage (kStudioTabX);
        ASSERT_FALSE (HasFatalFailure());
        keepPage ("04-studio");
        ASSERT_TRUE (clickAndPick (kKindX, kKindY, 2, 3)) << "the kind box (Analog, Physical Model, Sample)";
        settle();
        EXPECT_TRUE (idleUntil ([&] { return barPlace() == idleBar; })) << "no load's bar stays after the kind change";
        // The new program reaches the engine through the loader: on a loaded
        // machine later than the view settles.
        EXPECT_TRUE (idleUntil ([&] { return test_support::peakOf (hit (kEdited, 0.3)) < 1e-3; }, 20000))
            << "a sample instrument without a sample is silent";

        test_support::SampleChooserHand chooser (*instance, kBlock);
        auto worked = std::async (std::launch::async, [&chooser] { return chooser.work (false); });
        ASSERT_TRUE (window->click (kLayerNameX, kLayerNameY)) << "the layer's name";
        idleUntil ([&] { return worked.wait_for (std::chrono::milliseconds (0)) == std::future_status::ready; }, 60000);
        ASSERT_EQ (worked.wait_for (std::chrono::seconds (5)), std::future_status::ready) << "the chooser's hand never finished";
        ASSERT_EQ (worked.get().failure, "");
        double low = 0.0, high = 0.0;
        ASSERT_TRUE (idleUntil (
            [&] {
                const auto out = hit (kEdited, 0.2);
                const int onset = onsetFrom (out, 0);
                if (onset < 0)
                    return false;
                const auto left = channelOf (out, 0);
                low = KORVANE_TAVIK_LOWBREL::test::toneAmplitude (left, (size_t) onset, kWavFrames / 2, kLowHz, kRate);
                high = KORVANE_TAVIK_LOWBREL::test::toneAmplitude (left, (size_t) onset, kWavFrames / 2, kHighHz, kRate);
                return low > 0.01;
            },
            5000))
            << "drum 5 never played the WAV";
        EXPECT_NEAR (high / low, kHighShare, 0.15) << "drum 5 plays the WAV's two tones";
        settle();
        keepPage ("05-sample");
    }

    double echoMs = 0.0;
    {
        SCOPED_TRACE ("step 5: the mixer, drum 5's first insert a Delay with the factory preset Slap_Delay, its fader down");
        showScreenPage (kMixerTabX);
        ASSERT_FALSE (HasFatalFailure());
        ASSERT_EQ (window->grab().at (kSeparatorX, kSeparatorY), kSeparatorArgb) << "the mixer's separators show";
        keepPage ("06-mixer");
        const auto covered = window->grab (80, 448, 740, 160).argb;
        ASSERT_TRUE (clickAndSettle (insertX (kEdited), kInsertY)) << "FX 1 of track 5";
        ASSERT_NE (window->grab (80, 448, 740, 160).argb, covered) << "the effect window is up";
        // The type menu: None, Crush, Chorus, Comp, Delay, ...
        ASSERT_TRUE (clickAndPick (kEffectTitleX, kEffectMenuY, 4, 13)) << "the type menu";
        settle();
        // The kind's five factory presets: Slap_Delay is the fourth.
        ASSERT_TRUE (clickAndPick (kEffectPresetX, kEffectMenuY, 3, 5)) << "the preset menu";
        settle();
        keepPage ("07-effect");
        // Track 5's first insert: its time is its fourth host parameter.
        constexpr int kDelayTime = 335 + 12 * (kEdited - 1) + 3;
        const auto shown = instance->parameterText (kDelayTime);
        echoMs = std::atof (shown.c_str());
        ASSERT_GT (echoMs, 20.0) << shown;
        const auto out = hit (kEdited, 1.0);
        const int first = onsetFrom (out, 0);
        ASSERT_GE (first, 0);
        // The WAV's 25 ms, then quiet until the echo.
        const int echo = onsetFrom (out, (size_t) first + kWavFrames, 400);
        ASSERT_GE (echo, 0) << "no echo after the hit";
        EXPECT_NEAR ((echo - first) / kRate * 1000.0, echoMs, 3.0) << "the echo comes at the time shown, " << shown;
        const auto effectShown = window->grab (80, 448, 740, 160).argb;
        ASSERT_TRUE (clickAndSettle (kEffectCloseX, kEffectCloseY)) << "the effect window's close";
        EXPECT_NE (window->grab (80, 448, 740, 160).argb, effectShown) << "the effect window went";

        constexpr int kVolume = 39 + (kEdited - 1);
        const float before = instance->getParameter (kVolume);
        const double loud = test_support::peakOf (hit (kEdited, 0.3));
        ASSERT_TRUE (window->drag (faderX (kEdited), kFaderY, 0, 60)) << "drum 5's fader";
        ASSERT_TRUE (idleUntil ([&] { return instance->getParameter (kVolume) < before - 0.1f; }))
            << "the host's volume of track 5 stayed at " << before;
        EXPECT_LT (test_support::peakOf (hit (kEdited, 0.3)), loud * 0.8) << "drum 5 quieter";
    }

    {
        SCOPED_TRACE ("step 6: the sequencer, drum 5's steps 3 and 11 drawn, a pan line in its lane");
        showSequencerDrawer();
        ASSERT_FALSE (HasFatalFailure());
        keepPage ("08-sequencer");
        ASSERT_TRUE (clickAndSettle (stepX (kFirstStep), kStepRowY)) << "step 3";
        ASSERT_TRUE (clickAndSettle (stepX (kSecondStep), kStepRowY)) << "step 11";
        ASSERT_TRUE (clickAndSettle (kExpandX, kStepRowY)) << "the row's lanes";
        // The lanes: Velocity, Repeat, Shift, Cutoff, Resonance, Volume, Panning, ...
        ASSERT_TRUE (clickAndPick (kLaneNameX, kLaneNameY, 6, 16)) << "the lane's menu";
        settle();
        ASSERT_TRUE (clickAndSettle (kLineToolX, kLineToolY)) << "the line tool";
        // From the top left (right) to the bottom right (left).
        dragOnWindow (kLaneLeft, kLaneTop, kLaneRight, kLaneBottom);
        settle();
        keepPage ("09-lane");
        const auto bar = playFromStart (kBarSeconds);
        const auto left = channelOf (bar, 0), right = channelOf (bar, 1);
        auto tone = [&] (const std::vector<float>& channel, int step) {
            return KORVANE_TAVIK_LOWBREL::test::toneAmplitude (channel, (size_t) ((step * kStepSeconds + 0.003) * kRate),
                                                               kWavFrames, kLowHz, kRate);
        };
        EXPECT_GT (tone (left, kFirstStep) + tone (right, kFirstStep), 0.01) << "drum 5 plays step 3";
        EXPECT_GT (tone (left, kSecondStep) + tone (right, kSecondStep), 0.01) << "drum 5 plays step 11";
        EXPECT_LT (tone (left, 6) + tone (right, 6), 0.002) << "and not step 7";
        EXPECT_GT (tone (right, kFirstStep), 1.3 * tone (left, kFirstStep)) << "step 3 panned right";
        EXPECT_GT (tone (left, kSecondStep), 1.3 * tone (right, kSecondStep)) << "step 11 panned left";
    }

    {
        SCOPED_TRACE ("step 7: the song page, pattern 1 dragged onto the second bar, song mode on");
        ASSERT_TRUE (clickAndSettle (kSongPageX, kPageKeysY));
        keepPage ("10-song");
        dragOnWindow (kCircleOneX, kCircleOneY, kSecondBarX, kSecondBarY);
        settle();
        ASSERT_TRUE (clickAndSettle (kSongKeyX, kSongKeyY)) << "the SONG key";
        keepPage ("11-chain");
        const auto song = measureSong (playFromStart (3 * kBarSeconds), kRate);
        EXPECT_GT (song.secondBarKick, 0.5 * song.kick) << "the second bar plays pattern 1 again";
        EXPECT_GT (song.toneLeft[0] + song.toneRight[0], 0.01) << "with drum 5's step";
        EXPECT_LT (song.thirdBar, 0.01) << "the third bar is the empty pattern 2";
    }

    SongSound reference;
    {
        SCOPED_TRACE ("step 8: drum 1's graph in the Preset Editor, a module window, a cable from its envelope to its oscillator's AM");
        showMainView();
        ASSERT_FALSE (HasFatalFailure());
        ASSERT_TRUE (clickAndSettle (selectKeyX (1), kSelectKeyY));
        showScreenPage (kStudioTabX);
        ASSERT_FALSE (HasFatalFailure());
        const double decayBefore = [&] {
            const auto out = hit (1, 0.3);
            return decayOf (out, std::max (0, onsetFrom (out, 0)), kRate);
        }();
        int iconX = 0, iconY = 0;
        hand.toScreen (window->id(), kIconX, kIconY, iconX, iconY);
        ASSERT_TRUE (rightClickAndPick (iconX, iconY, 0, 3)) << "the icon's menu, \"Edit Patch\"";
        int x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE (idleUntil ([&] { return hand.findWindow ("Preset Editor", x, y, w, h); }))
            << "no \"Preset Editor\" window";
        settleScreen (x, y, w, h);
        int canvasX = 0, canvasY = 0;
        ASSERT_TRUE (test_support::graph_canvas::findCanvas (hand, x, y, w, h, canvasX, canvasY)) << "no canvas";
        keepScreen ("12-graph", x, y, w, h);

        const int envelopeRight = canvasX + kAnalogEnvelopeCorner[0], envelopeBottom = canvasY + kAnalogEnvelopeCorner[1];
        const int oscillatorBottom = canvasY + kAnalogOscillatorCorner[1];
        const int oscillatorLeft
            = test_support::graph_canvas::boxLeftOf (hand, canvasX + kAnalogOscillatorCorner[0], oscillatorBottom);
        const int envelopeLeft = test_support::graph_canvas::boxLeftOf (hand, envelopeRight, envelopeBottom);

        const auto outputs = test_support::graph_canvas::plugsDown (hand, envelopeRight - kPlugInset,
                                                                     std::max (canvasY + 2, envelopeBottom - 220), envelopeBottom);
        const auto inputs = test_support::graph_canvas::plugsDown (hand, oscillatorLeft + kPlugInset,
                                                                    std::max (canvasY + 2, oscillatorBottom - 190), oscillatorBottom);
        // The oscillator's inputs, 16 apart: FM, AM, PWM, Sync. Cables reaching
        // the upper ones may run into their plugs on the screen; the last two stand apart.
        ASSERT_GE (outputs.size(), 1u) << "the envelope's output";
        ASSERT_GE (inputs.size(), 2u) << "the oscillator's inputs: " << ::testing::PrintToString (inputs);
        ASSERT_EQ (inputs.back() - inputs[inputs.size() - 2], kPlugPitch) << "PWM and Sync";
        const int fromX = envelopeRight - 24, fromY = outputs[0];
        const int toX = oscillatorLeft + 24, toY = inputs.back() - 2 * kPlugPitch;
        hand.drag (fromX, fromY, toX, toY, [this] (int ms) { idle (ms); });
        idle (300);
        settleScreen (x, y, w, h);
        keepScreen ("13-cable", x, y, w, h);
        EXPECT_TRUE (test_support::graph_canvas::drawnBetween (hand, fromX, fromY, toX, toY))
            << "the cable shows between the pins";

        // The envelope's window from its box's menu (Delete, Disconnect, a
        // line, "Show module UI"); it may come up over the canvas.
        ASSERT_TRUE (rightClickAndPick ((envelopeLeft + envelopeRight) / 2, envelopeBottom - 20, 2, 3))
            << "the envelope box's menu";
        int mx = 0, my = 0, mw = 0, mh = 0;
        ASSERT_TRUE (idleUntil ([&] { return hand.findWindow ("Envelope 1", mx, my, mw, mh); }))
            << "no \"Envelope 1\" window";
        settleScreen (mx, my, mw, mh);
        keepScreen ("14-module", mx, my, mw, mh);
        ASSERT_TRUE (closeWindowTitled ("Envelope 1")) << "the module window did not close";

        const auto out = hit (1, 0.3);
        const double decayAfter = decayOf (out, std::max (0, onsetFrom (out, 0)), kRate);
        EXPECT_LT (decayAfter, 0.75 * decayBefore) << "the envelope on the oscillator's AM shortens drum 1's hit";
        ASSERT_TRUE (closeWindowTitled ("Preset Editor")) << "the Preset Editor did not close";
        reference = measureSong (playFromStart (3 * kBarSeconds), kRate);
        EXPECT_NEAR (reference.kickDecay, decayAfter, 0.2 * decayAfter) << "the song's drum 1 is the cabled one";
    }

    {
        SCOPED_TRACE ("step 9: the preferences page");
        showSequencerDrawer();
        ASSERT_FALSE (HasFatalFailure());
        const auto before = window->grab (70, 40, 780, 420).argb;
        ASSERT_TRUE (clickAndSettle (kPreferencesX, kPageKeysY));
        EXPECT_NE (window->grab (70, 40, 780, 420).argb, before) << "the preferences page shows";
        keepPage ("15-preferences");
    }

    {
        SCOPED_TRACE ("step 10: Save as, a new name typed, a copy of the samples kept");
        ASSERT_TRUE (clickAndPick (kSaveX, kToolbarY, 1, 2)) << "Save's menu, \"Save as\"";
        settle();
        ASSERT_TRUE (clickAndSettle (kNameFieldX, kNameFieldY)) << "the name field";
        hand.key (XK_Control_L, true);
        hand.key (XK_a, true);
        hand.key (XK_a, false);
        hand.key (XK_Control_L, false);
        idle (100);
        typeKeys (kSavedName);
        keepPage ("16-save-as");
        ASSERT_TRUE (answerAlert ("Save a copy?", [this] { window->click (kOkX, kOkY); }))
            << "no \"Save a copy?\" alert, or its Yes did not close it";
        const auto folder = libraryFolder().getChildFile ("User").getChildFile (kSavedName);
        EXPECT_TRUE (idleUntil ([&] { return folder.getChildFile (juce::String (kSavedName) + ".dat").existsAsFile(); }))
            << "the project in the user library";
        EXPECT_TRUE (idleUntil ([&] { return folder.getChildFile ("Audio/Drum5/Layer1/tone.wav").existsAsFile(); }, 5000))
            << "the WAV copied beside it";
        EXPECT_TRUE (idleUntil ([&] { return barPlace() == idleBar; }, 10000)) << "the save's bar went";
    }

    {
        SCOPED_TRACE ("step 11: the editor closed and opened again");
        reopenEditor();
        ASSERT_FALSE (HasFatalFailure());
        settle();
        keepPage ("17-reopened");
        int x = 0, y = 0, w = 0, h = 0;
        for (const char* title : { "Preset Editor", "Envelope 1", "Info", "Save a copy?", "Please select a file" })
            EXPECT_FALSE (hand.findWindow (title, x, y, w, h)) << "\"" << title << "\" stayed";
        EXPECT_EQ (hand.shownPopups(), 0) << "no menu stayed";
        expectSameSong (measureSong (playFromStart (3 * kBarSeconds), kRate), reference);
    }

    {
        SCOPED_TRACE ("step 12: a fresh instance loads the saved project from the project name's menu");
        instance->closeEditor();
        window.reset();
        instance.reset();
        temp.settings().getChildFile ("last_preset.prefs").deleteFile();
        rawvst::Transport stopped;
        stopped.playing = false;
        instance = test_support::openRawHost (library, nullptr, kRate, kBlock, stopped);
        ASSERT_NE (instance, nullptr);
        openEditor();
        ASSERT_FALSE (HasFatalFailure());
        settle();
        const auto nameBefore = window->grab (kBarX, 2, 168, 20).argb;
        // The user's projects first, a line, then the factory's: the saved one is at the top.
        ASSERT_TRUE (clickAndPick (kProjectNameX, kToolbarY, 0, 4)) << "the project name's menu";
        EXPECT_TRUE (idleUntil ([&] { return window->grab (kBarX, 2, 168, 20).argb != nameBefore; }, 5000));
        settle();
        EXPECT_TRUE (idleUntil ([&] { return barPlace() == idleBar; }, 10000)) << "the load's bar went";
        expectSameSong (measureSong (playFromStart (3 * kBarSeconds), kRate), reference);
    }
}
