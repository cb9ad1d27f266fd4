// The screen drawer's mixer page through the built .so, as a user gets it:
// the raw host opens the test build's steps project (four hits a bar on
// track 1), opens the editor in its window on the private X server, opens
// the screen drawer and clicks the Mixer tab through the X server's test
// extension, and checks the window's pixels, the engine's parameters and
// the render: the meters move while the pattern plays, a fader dragged
// down makes the track quieter, a factory delay preset chosen in track
// 1's insert panel puts its echo where its time says, an effect button
// dragged onto its neighbour copies the effect once the box is answered,
// and every effect kind's panel shows in the effect window.

#include "support/AlertButtonClicker.h"
#include "support/PopupMenuClicker.h"
#include "support/RawHostEditorFixture.h"
#include "support/StorePictures.h"

#include "gui/panels/QMXFxPanelLayouts.h"
#include "gui/toolkit/QMXEmbeddedArtwork.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <future>
#include <set>
#include <vector>

namespace
{
constexpr int fourCc (const char (&name)[5])
{
    return (name[0] << 24) | (name[1] << 16) | (name[2] << 8) | name[3];
}
/** Test builds: 'QMXn' reports a value as the engine does. */
constexpr int kReport = fourCc ("QMXn");
constexpr int kViewRequest = 3247;
/** The view request that opens the screen drawer on its studio page. */
constexpr float kStudioPage = 4.0f;
constexpr int kTrackOneVolume = 39;
/** Track 1's first insert: its first host parameter, and its delay time (control 3). */
constexpr int kInsertFirst = 335;
constexpr int kDelayTime = kInsertFirst + 3;
/** Its kind, as the host reads it: a Delay is 6 there. */
constexpr int kFirstInsertKind = 836;
constexpr float kDelayKind = 28.0f - 22.0f;
constexpr uint8_t kPadOneNote = 60;

/** The window with the screen drawer out (the content scrolled by 498, the
    frame's top panel at (70, 229)); the mixer page at (6, 2) in the panel,
    its tab at (72, 384). */
constexpr int kPanelX = 70, kPanelY = 30 + 647 - 498 + 50;
constexpr int kPageX = kPanelX + 6, kPageY = kPanelY + 2;
constexpr int kMixerTabX = kPanelX + 72, kTabY = kPanelY + 384;
/** Strip 0 at (5, 0) on the page. */
constexpr int kStripX = kPageX + 5, kStripY = kPageY;
constexpr uint32_t kSeparatorArgb = 0xffbfdfff;
/** The effect window at (4, 217) on the page, its first panel 34 below its top. */
constexpr int kPanelLeft = kPageX + 4, kPanelTop = kPageY + 217 + 34;
/** The window's second panel half its 740 pixels right of its first; each 367 x 126. */
constexpr int kSecondPanelOffset = 370, kPanelWidth = 367, kPanelHeight = 126;
/** Test builds: 'QMXt' makes an effect of a kind through the hub. */
constexpr int kSetEffectKind = fourCc ("QMXt");

class EditorMixer : public test_support::RawHostEditor
{
protected:
    /** The drawer out on the studio page, then the Mixer tab clicked. */
    void openMixerPage()
    {
        openEditor();
        if (HasFatalFailure())
            return;
        ASSERT_EQ (instance->vendorSpecific (kReport, kViewRequest, nullptr, kStudioPage), 1);
        // At rest: the studio tab lit, and two looks a moment apart agree.
        ASSERT_TRUE (idleUntil ([this] {
            const auto look = window->grab (kPanelX, kTabY, 64, 28);
            idle (100);
            return showsLitPicture (kPanelX, kTabY, 64, 28, 72, 75) && window->grab (kPanelX, kTabY, 64, 28).argb == look.argb;
        })) << "the studio page came out";
        ASSERT_TRUE (window->click (kMixerTabX + 35, kTabY + 16));
        idleUntil ([this] { return window->grab (kPageX + 41, kPageY + 5, 1, 1).at (0, 0) == kSeparatorArgb; });
        ASSERT_EQ (window->grab().at (kPageX + 41, kPageY + 5), kSeparatorArgb) << "the mixer's separators show";
    }

    /** The window as the X server shows it, kept beside the tests. */
    void keepWindow (const char* name)
    {
        const auto shown = window->grab();
        EXPECT_TRUE (test_support::keepAsPng (QMX_SCREENSHOT_DIR, name, shown.width, shown.height, shown.argb)) << name;
    }

    /** The main pair's loudest sample over a bar of the playing pattern. */
    double barPeak() { return test_support::peakOf (render (2.0)); }

    /** One hit on track 1, with the transport stopped, and what follows. */
    std::vector<float> hit (double seconds)
    {
        render (0.5);
        instance->queueMidi (0, 0x90, kPadOneNote, 120);
        instance->queueMidi (64, 0x80, kPadOneNote, 0);
        return render (seconds);
    }

    /** The frames where sound starts on the left after at least `gap` frames of quiet. */
    static std::vector<int> onsets (const std::vector<float>& stereo, int gap)
    {
        std::vector<int> found;
        int lastLoud = -gap - 1;
        for (size_t i = 0; i < stereo.size(); i += 2)
            if (std::abs (stereo[i]) > 1e-4f)
            {
                const int frame = (int) (i / 2);
                if (frame - lastLoud > gap)
                    found.push_back (frame);
                lastLoud = frame;
            }
        return found;
    }

    /** The host's GUI loop until the hand has picked (5 s at most). */
    bool idleUntilPicked (std::future<bool>& picked)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        while (picked.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready
               && std::chrono::steady_clock::now() < until)
            idle (50);
        return picked.wait_for (std::chrono::seconds (1)) == std::future_status::ready && picked.get();
    }

    /** While the host's GUI loop runs (a modal menu holds it), a hand picks
        item `index` of `count` in the menu that opens. */
    std::future<bool> pickFromNextMenu (test_support::PopupMenuClicker& hand, int index, int count)
    {
        return std::async (std::launch::async, [&hand, index, count] {
            test_support::PopupMenuClicker::Box box;
            return hand.waitForMenu (box) && hand.clickItem (box, index, count, 2);
        });
    }
};
} // namespace

// While the pattern plays, the first strip's meter lights and moves between
// two looks at it; a quiet strip's stays dark.
TEST_F (EditorMixer, TheMetersMoveWithThePlayingPattern)
{
    openMixerPage();
    instance->setPlaying (true);
    idle (300);
    std::set<std::vector<uint32_t>> looks;
    bool lit = false;
    for (int i = 0; i < 10; ++i)
    {
        idle (110);
        const auto meter = window->grab (kStripX + 2, kStripY + 241, 4, 115);
        looks.insert (meter.argb);
        lit = lit || std::any_of (meter.argb.begin(), meter.argb.end(), [] (uint32_t p) { return (p & 0xffffffu) != 0; });
        const auto quiet = window->grab (kStripX + 38 * 7 + 2, kStripY + 241, 4, 115);
        EXPECT_TRUE (std::all_of (quiet.argb.begin(), quiet.argb.end(), [] (uint32_t p) { return (p & 0xffffffu) == 0; }))
            << "track 8 plays nothing";
    }
    EXPECT_TRUE (lit) << "the meter showed the hits";
    EXPECT_GE (looks.size(), 2u) << "the meter moved";
    keepWindow ("mixer-page");
}

// A drag down on the first strip's fader lowers track 1's volume, as the
// host reads it, and the render of the playing pattern gets quieter.
TEST_F (EditorMixer, AFaderDraggedDownMakesTheTrackQuieter)
{
    openMixerPage();
    instance->setPlaying (true);
    idle (300);
    const float before = read (kTrackOneVolume);
    const double loud = barPeak();
    ASSERT_GT (loud, 0.05) << "the pattern plays";

    ASSERT_TRUE (window->drag (kStripX + 15 + 12, kStripY + 236 + 65, 0, 70));
    idleUntil ([&] { return read (kTrackOneVolume) < before - 0.15f; });
    const float after = read (kTrackOneVolume);
    EXPECT_LT (after, before - 0.15f);
    EXPECT_NEAR (instance->getParameter (kTrackOneVolume), after, 2e-3) << "what the host reads";
    render (0.3);
    EXPECT_LT (barPeak(), loud * 0.7);
}

// Track 1's first insert made a Delay in its panel's type menu, then the
// factory preset "Slap_Delay" chosen in the panel's preset menu: the time
// parameter takes the preset's value, and one hit is heard again after the
// time the host's parameter view shows for it.
TEST_F (EditorMixer, AFactoryDelayPresetPutsItsEchoAtItsTime)
{
    openMixerPage();
    const auto covered = window->grab (kPanelLeft, kPanelTop - 34, 740, 160);
    ASSERT_TRUE (window->click (kStripX + 1 + 16, kStripY + 176 + 8)) << "FX 1 of track 1";
    // Up and at rest: two looks a moment apart agree.
    idleUntil ([&] {
        const auto look = window->grab (kPanelLeft, kPanelTop - 34, 740, 160);
        idle (100);
        return look.argb != covered.argb && window->grab (kPanelLeft, kPanelTop - 34, 740, 160).argb == look.argb;
    });
    EXPECT_NE (window->grab (kPanelLeft, kPanelTop - 34, 740, 160).argb, covered.argb) << "the effect window is up";

    // The type menu of an insert: None, Crush, Chorus, Comp, Delay, ...
    {
        test_support::PopupMenuClicker hand;
        auto picked = pickFromNextMenu (hand, 4, 13);
        ASSERT_TRUE (window->click (kPanelLeft + 60, kPanelTop + 13)) << "the panel's title";
        ASSERT_TRUE (idleUntilPicked (picked)) << "the type menu opened and took the click";
        idleUntil ([&] { return read (kFirstInsertKind) == kDelayKind; });
    }
    render (0.2);
    const float defaultTime = read (kDelayTime);
    const auto defaultEcho = onsets (hit (1.0), 2000);
    ASSERT_GE (defaultEcho.size(), 2u) << "the delay echoes the hit";

    // The preset menu lists the kind's five factory presets.
    {
        test_support::PopupMenuClicker hand;
        ASSERT_TRUE (window->click (kPanelLeft + 240 + 60, kPanelTop + 6 + 7)) << "the preset menu";
        auto picked = pickFromNextMenu (hand, 3, 5);
        ASSERT_TRUE (idleUntilPicked (picked)) << "the preset menu opened and took the click";
        idleUntil ([&] { return std::abs (read (kDelayTime) - 0.34f) < 2e-3f; });
    }
    keepWindow ("mixer-delay-insert");
    EXPECT_NEAR (read (kDelayTime), 0.34f, 2e-3) << "Slap_Delay's time";
    EXPECT_NE (read (kDelayTime), defaultTime);

    const auto shown = instance->parameterText (kDelayTime);
    const double ms = std::atof (shown.c_str());
    ASSERT_GT (ms, 20.0) << shown;
    render (1.0);
    const auto echoes = onsets (hit (1.5), 1000);
    ASSERT_GE (echoes.size(), 2u) << "the preset's delay echoes the hit";
    EXPECT_NEAR ((double) (echoes[1] - echoes[0]) / kRate * 1000.0, ms, 3.0) << "shown as " << shown;
    EXPECT_GT (std::abs ((double) (echoes[1] - echoes[0]) - (double) (defaultEcho[1] - defaultEcho[0])), 0.01 * kRate)
        << "the preset moved the echo";
}

// Track 1's first insert made a Delay through the hub, its empty second
// insert's button dragged onto the first's through the X server: the box
// asks "Copy insert FXs ", a hand clicks "Yes", and the first insert is
// empty as the host reads it and in the render, where the echo is gone.
TEST_F (EditorMixer, AnEffectButtonDraggedOntoTheOtherCopiesTheEffectAfterYes)
{
    openMixerPage();
    ASSERT_EQ (instance->vendorSpecific (kSetEffectKind, 1, nullptr, 28.0f), 1);
    idleUntil ([&] { return read (kFirstInsertKind) == kDelayKind; });
    ASSERT_EQ (read (kFirstInsertKind), kDelayKind);
    ASSERT_GE (onsets (hit (1.0), 2000).size(), 2u) << "the delay echoes the hit";

    test_support::AlertButtonClicker hand;
    auto answered = std::async (std::launch::async, [&hand] { return hand.clickFirstButton ("Copy insert FXs "); });
    const int x = kStripX + 1 + 16;
    ASSERT_TRUE (window->press (x, kStripY + 195 + 8)) << "FX 2 of track 1";
    idle (60);
    for (int step = 1; step <= 8; ++step)
    {
        ASSERT_TRUE (window->moveTo (x, kStripY + 195 + 8 - 19 * step / 8));
        idle (50);
    }
    ASSERT_TRUE (window->release());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (8);
    while (answered.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready
           && std::chrono::steady_clock::now() < until)
        idle (50);
    ASSERT_EQ (answered.wait_for (std::chrono::seconds (1)), std::future_status::ready);
    ASSERT_TRUE (answered.get()) << "the box came and took the click";
    idleUntil ([&] { return read (kFirstInsertKind) == 0.0f; });
    keepWindow ("mixer-effect-copied");
    EXPECT_EQ (read (kFirstInsertKind), 0.0f) << "None copied over the Delay";
    render (0.5);
    EXPECT_EQ (onsets (hit (1.0), 2000).size(), 1u) << "no echo";
}

//==============================================================================
namespace
{
using Pixels = rawvst::HostWindow::Pixels;

int channelDistance (uint32_t a, uint32_t b)
{
    int most = 0;
    for (int shift : { 0, 8, 16 })
        most = std::max (most, std::abs ((int) ((a >> shift) & 0xffu) - (int) ((b >> shift) & 0xffu)));
    return most;
}

int summedDistance (uint32_t a, uint32_t b)
{
    int sum = 0;
    for (int shift : { 0, 8, 16 })
        sum += std::abs ((int) ((a >> shift) & 0xffu) - (int) ((b >> shift) & 0xffu));
    return sum;
}

/** The kind's background as the build painted it (the shared one for "None"). */
test_support::StorePicture backgroundOf (int kind)
{
    using E = KORVANE_TAVIK_LOWBREL::EmbeddedPicture;
    const int kinds[] = { 10, 23, 24, 28, 30, 32, 34, 40, 63, 88, 89, 90, 91, 92 };
    int index = (int) E::fxBackgroundShared;
    for (int i = 0; i < (int) std::size (kinds); ++i)
        if (kinds[i] == kind)
            index = (int) E::fxBackgroundReverb2 + i;
    return test_support::embeddedPicture (index);
}

/** Points of a 4-pixel grid over the panel where the shot shows the picture. */
int matchingPoints (const Pixels& shot, const test_support::StorePicture& picture)
{
    int n = 0;
    for (int y = 1; y < kPanelHeight; y += 4)
        for (int x = 1; x < kPanelWidth; x += 4)
            n += channelDistance (shot.at (x, y), picture.at (x, y)) <= 6 ? 1 : 0;
    return n;
}

/** Pixels of a rectangle of the panel that stand apart from its background. */
int drawnPixels (const Pixels& shot, const test_support::StorePicture& picture, int x0, int y0, int w, int h)
{
    int n = 0;
    for (int y = std::max (0, y0); y < std::min (kPanelHeight, y0 + h); ++y)
        for (int x = std::max (0, x0); x < std::min (kPanelWidth, x0 + w); ++x)
            n += summedDistance (shot.at (x, y), picture.at (x, y)) > 40 ? 1 : 0;
    return n;
}
} // namespace

// Every kind's panel in the effect window through the built .so, eight
// strip groups of one editor session: each group's two effects made of two
// kinds through the hub, its FX button clicked through the X server, and
// each panel's pixels at its place: its own background (nearer it than any
// other kind's, so a wrong or blank panel fails) and something drawn over
// it where each of its controls stands. The panels' shots stay beside the
// tests.
TEST_F (EditorMixer, EveryKindsPanelShowsInTheEffectWindow)
{
    openMixerPage();
    struct Group
    {
        int owner, firstEffect, strip;
        int kinds[2];
    };
    // Tracks 1-7 (their inserts), then the returns (the kit's effects 2 and 3).
    const Group groups[] = { { 1, 0, 0, { 23, 24 } }, { 2, 0, 1, { 28, 32 } }, { 3, 0, 2, { 34, 40 } },
                             { 4, 0, 3, { 63, 88 } }, { 5, 0, 4, { 89, 90 } }, { 6, 0, 5, { 91, 92 } },
                             { 0, 2, 16, { 10, 30 } }, { 7, 0, 6, { 22, 22 } } };
    std::vector<int> kinds;
    for (const auto& g : groups)
        for (int e = 0; e < 2; ++e)
        {
            ASSERT_EQ (instance->vendorSpecific (kSetEffectKind, g.owner | ((g.firstEffect + e) << 8), nullptr,
                                                 (float) g.kinds[e]),
                       1)
                << "owner " << g.owner << " effect " << g.firstEffect + e;
            kinds.push_back (g.kinds[e]);
        }
    std::vector<test_support::StorePicture> backgrounds;
    for (const int kind : kinds)
    {
        backgrounds.push_back (backgroundOf (kind));
        ASSERT_EQ (backgrounds.back().width, kPanelWidth) << kind;
    }

    for (const auto& g : groups)
    {
        // Strip t at 5 + 38 t on the page (the first return at 621), FX 1 at (1, 176) in it.
        const int stripX = g.strip == 16 ? kPageX + 621 : kStripX + 38 * g.strip;
        ASSERT_TRUE (window->click (stripX + 1 + 16, kStripY + 176 + 8)) << "FX 1 of strip " << g.strip;
        idle (600);
        for (int position = 0; position < 2; ++position)
        {
            const int kind = g.kinds[position];
            if (g.kinds[0] == g.kinds[1] && position == 1)
                break; // "None" twice: once is enough
            SCOPED_TRACE ("kind " + std::to_string (kind));
            // Settled when two looks a little apart agree (a loaded machine slides the window late).
            const int left = kPanelLeft + kSecondPanelOffset * position;
            auto shot = window->grab (left, kPanelTop, kPanelWidth, kPanelHeight);
            for (int look = 0; look < 20; ++look)
            {
                idle (100);
                auto again = window->grab (left, kPanelTop, kPanelWidth, kPanelHeight);
                const bool same = again.argb == shot.argb;
                shot = std::move (again);
                if (same)
                    break;
            }
            ASSERT_EQ (shot.width, kPanelWidth);
            ASSERT_EQ (shot.height, kPanelHeight);
            EXPECT_TRUE (test_support::keepAsPng (QMX_SCREENSHOT_DIR, "effect-panel-" + std::to_string (kind), shot.width,
                                                  shot.height, shot.argb));
            const auto own = backgroundOf (kind);
            const int ownPoints = matchingPoints (shot, own);
            EXPECT_GT (ownPoints, 32 * 92 / 2) << "most of the panel is its own background";
            for (size_t k = 0; k < kinds.size(); ++k)
                if (kinds[k] != kind)
                {
                    EXPECT_LT (matchingPoints (shot, backgrounds[k]), ownPoints * 9 / 10) << "kind " << kinds[k] << "'s";
                }

            const auto* layout = KORVANE_TAVIK_LOWBREL::FxPanelLayouts::layoutOf (kind);
            ASSERT_NE (layout, nullptr);
            for (const auto& control : layout->controls)
            {
                int w = 0, h = 0;
                KORVANE_TAVIK_LOWBREL::FxPanelLayouts::controlSize (control, w, h);
                const bool knob = control.type == KORVANE_TAVIK_LOWBREL::FxPanelLayouts::ControlType::knob;
                // A knob's face in its middle, a toggle's or switch's picture inside its edge.
                const int inset = knob ? std::max (0, (std::min (w, h) - 20) / 2) : 3;
                EXPECT_GT (drawnPixels (shot, own, control.x + inset, control.y + inset, w - 2 * inset, h - 2 * inset),
                           knob ? 60 : 10)
                    << control.name << " at " << control.x << "," << control.y;
            }
        }
    }
}
