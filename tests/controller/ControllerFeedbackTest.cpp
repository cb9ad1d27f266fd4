// The instance's controller feedback: what reaches the controller and when,
// the display lines and their alternation, and the LED picture, over a fake
// clock and a recording mapper.

#include "support/FeedbackRig.h"

#include <gtest/gtest.h>

#include <thread>

using namespace KORVANE_TAVIK_LOWBREL;
using Shown = FakeFeedbackTarget::Shown;

namespace
{
const std::string k20 = "ABCDEFGHIJKLMNOPQRST";

std::vector<std::pair<int, int>> ledsFrom (const std::vector<std::pair<int, int>>& all, size_t from)
{
    return { all.begin() + static_cast<std::ptrdiff_t> (from), all.end() };
}
} // namespace

//==============================================================================
// Only the owner's LEDs and commands reach the controller, in order; a
// non-owner empties its queues, and its display still reaches the mirror.
TEST (ControllerFeedbackSender, OnlyTheOwnerSendsAndANonOwnerStillMirrorsItsDisplay)
{
    for (const bool owning : { true, false })
    {
        SCOPED_TRACE (owning ? "owner" : "not the owner");
        FeedbackRig rig (owning);
        ASSERT_TRUE (rig.sender->queueLed (12, 1));
        ASSERT_TRUE (rig.sender->queueLed (13, 0));
        const uint8_t byte = 7;
        ASSERT_TRUE (rig.sender->queueControllerCommand (27, &byte, 1));
        ASSERT_TRUE (rig.sender->queueDisplayText ("Kit Loaded\nDry Room", 0, 0, 0));
        rig.advance (60);

        if (owning)
        {
            EXPECT_EQ (rig.target.leds, (std::vector<std::pair<int, int>> { { 12, 1 }, { 13, 0 } }));
            ASSERT_EQ (rig.target.commands.size(), 1u);
            EXPECT_EQ (rig.target.commands[0].first, 27);
            EXPECT_EQ (rig.target.commands[0].second, std::vector<uint8_t> { 7 });
            EXPECT_EQ (rig.target.shown, (std::vector<Shown> { { 3, "Kit Loaded", "Dry Room" } }));
        }
        else
        {
            EXPECT_TRUE (rig.target.leds.empty());
            EXPECT_TRUE (rig.target.commands.empty());
            EXPECT_TRUE (rig.target.shown.empty());
            rig.target.currentOwner = &rig.owner;
            rig.advance (60);
            EXPECT_TRUE (rig.target.leds.empty()) << "records queued while not the owner are lost, not delayed";
        }
        EXPECT_EQ (rig.mirrors(), std::vector<std::string> { "Kit Loaded\nDry Room" });
    }
}

// The LED queue takes 3,450 records between two passes, from the audio
// thread and from any other thread alike.
TEST (ControllerFeedbackSender, TheLedQueueTakes3450Records)
{
    for (const bool audioThread : { true, false })
    {
        FeedbackRig rig;
        rig.source.audioThread = audioThread;
        for (int i = 0; i < QMXHWMsgManager::kLedRecords; ++i)
            ASSERT_TRUE (rig.sender->queueLed (i % 69, 1)) << i;
        EXPECT_FALSE (rig.sender->queueLed (0, 1));
        rig.sender->pass();
        EXPECT_EQ (rig.target.leds.size(), 3450u);
        EXPECT_TRUE (rig.sender->queueLed (0, 1));
    }
}

// Of the requests made between two compositions the newest is shown, so a
// fast turn ends on its last value; a character FF refuses its whole text.
TEST (ControllerFeedbackSender, TheNewestDisplayRequestIsShown)
{
    FeedbackRig rig;
    rig.source.names[12] = "Tune";
    rig.source.texts[12] = "+3 st";
    EXPECT_TRUE (rig.sender->queueDisplayText ("First\nText", 0, 0, 0));
    EXPECT_TRUE (rig.sender->queueDisplayText ("Second\nText", 0, 0, 0));
    EXPECT_TRUE (rig.sender->queueParameterDisplay (12));
    rig.advance (60);
    EXPECT_EQ (rig.target.shown, (std::vector<Shown> { { 3, "Tune", "+3 st" } }));
    EXPECT_FALSE (rig.sender->queueDisplayText ("Bad \xFF", 0, 0, 0));
}

// Lines that fit are shown once and not kept; a line of 20 characters
// alternates every 500 ms between its beginning and its end, keeping its
// fixed prefix.
TEST (ControllerFeedbackSender, LongLinesAlternateEvery500MsKeepingTheirPrefix)
{
    struct Case
    {
        const char* what;
        std::string text;
        int prefix;
        std::vector<Shown> shown;
    };
    const Case cases[] = {
        { "both lines fit", "Sixteen chars ok\nshort", 0, { { 3, "Sixteen chars ok", "short" } } },
        { "prefix 0", k20 + "\nTwo", 0,
          { { 3, "ABCDEFGHIJKLMNOP", "Two" }, { 3, "EFGHIJKLMNOPQRST", "Two" }, { 3, "ABCDEFGHIJKLMNOP", "Two" } } },
        { "prefix 5", k20 + "\nTwo", 5,
          { { 3, "ABCDEFGHIJKLMNOP", "Two" }, { 3, "ABCDEJKLMNOPQRST", "Two" }, { 3, "ABCDEFGHIJKLMNOP", "Two" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FeedbackRig rig;
        ASSERT_TRUE (rig.sender->queueDisplayText (c.text.c_str(), 0, c.prefix, 0));
        rig.advance (1200);
        EXPECT_EQ (rig.target.shown, c.shown);
        EXPECT_EQ (rig.mirrors().size(), c.shown.size());
    }
}

// A parameter display: name over value, the master filter pair side by
// side, an encoder slot over its target's short name, nothing without a name.
TEST (ControllerFeedbackSender, ParameterDisplaysComposeNameAndValue)
{
    FeedbackRig rig;
    auto& s = rig.source;
    // Slot 770 is pad 2's; a base of 335 or more steps 12 ids a pad.
    s.names = { { 12, "Tune" }, { 3, "Cutoff" }, { 4, "Reso" }, { 770, "Encoder 3" }, { 335 + 12 * 2, "Drum 3 Pitch Env" } };
    s.texts = { { 12, "+3 st" }, { 3, "1.2k" }, { 4, "40%" } };
    rig.set (770, 335.0f);
    struct Case
    {
        int id;
        std::vector<Shown> shown;
    };
    const Case cases[] = {
        { 12, { { 3, "Tune", "+3 st" } } },
        { 3, { { 3, "Cutoff: 1.2k", "Reso: 40%" } } },
        { 770, { { 3, "Encoder 3", "Pitch Env       " } } },
        { 99, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        rig.target.shown.clear();
        ASSERT_TRUE (rig.sender->queueParameterDisplay (c.id));
        rig.advance (60);
        EXPECT_EQ (rig.target.shown, c.shown);
    }
}

// The thread sends on its own within a pass, and a destroyed sender gives
// the controller back and leaves the mapper; its thread has ended by then.
TEST (ControllerFeedbackSender, TheThreadSendsAndIsWaitedForAtDestruction)
{
    FakeFeedbackSource source;
    FakeFeedbackTarget target;
    FakeControllerOwner owner;
    target.currentOwner = &owner;
    auto sender = std::make_unique<QMXHWMsgManager> (source, &target, owner, true);
    ASSERT_TRUE (sender->queueLed (5, 1));
    sender->wake();
    for (int i = 0; i < 200 && target.ledOf (5) < 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    EXPECT_EQ (target.ledOf (5), 1);
    sender.reset();
    EXPECT_EQ (target.currentOwner, nullptr);
    EXPECT_EQ (target.forgotten, std::vector<QMXHWOwner*> { &owner });
}

// Asked for the controller, the thread takes it and the next block redraws
// every LED.
TEST (ControllerFeedbackSender, TakingTheControllerRedrawsTheLeds)
{
    FeedbackRig rig (false);
    rig.set (2556, 4.0f);
    rig.sender->requestFullResend();
    rig.sender->pass();
    EXPECT_EQ (rig.target.currentOwner, &rig.owner);
    rig.blockAndPass();
    EXPECT_EQ (rig.target.ledState[16 + 4], 1);
    EXPECT_EQ (rig.target.ledState[16 + 3], 0);
    EXPECT_EQ (rig.target.ledState[51], 1) << "stopped";
}

//==============================================================================
class ControllerLeds : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rig.sender->refreshAllLeds();
        rig.sender->pass();
        rig.target.leds.clear();
    }
    int led (int id) { return rig.target.ledState.count (id) != 0 ? rig.target.ledState[id] : -1; }
    FeedbackRig rig;
};

// The rows of the parameter table, each on a fresh picture.
TEST_F (ControllerLeds, ParameterChangesSetTheirLeds)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, float>> before;
        int id;
        float value;
        std::vector<std::pair<int, int>> leds;
    };
    const Case cases[] = {
        { "loop", {}, 105, 1.0f, { { 46, 1 } } },
        { "effect 1", {}, 1490, 1.0f, { { 41, 0 }, { 43, 0 }, { 42, 1 } } },
        { "follow", {}, 2410, 1.0f, { { 36, 1 }, { 37, 1 } } },
        { "mute of track 3 in pad mode 2", { { 2546, 2.0f } }, 10, 1.0f, { { 56, 1 } } },
        { "mute of track 3, instruments 9-16 shown", { { 2546, 2.0f }, { 2545, 1.0f } }, 10, 1.0f, {} },
        { "solo of track 11, instruments 9-16 shown", { { 2546, 3.0f }, { 2545, 1.0f } }, 34, 1.0f, { { 56, 1 } } },
        { "3225 with follow on darkens 37", { { 2410, 1.0f } }, 3225, 1.0f, { { 37, 0 } } },
        { "3226 without follow lights 36", {}, 3226, 1.0f, { { 36, 1 } } },
        { "accent", {}, 2560, 1.0f, { { 47, 1 } } },
        { "record", {}, 2568, 1.0f, { { 52, 1 } } },
        { "song", {}, 2566, 1.0f, { { 45, 1 } } },
        { "playing", {}, 2569, 1.0f, { { 50, 1 }, { 51, 0 } } },
        { "pad mode 1 with drum 2", { { 2538, 2.0f / 15.0f } }, 2546, 1.0f,
          { { 38, 1 }, { 39, 0 }, { 40, 0 }, { 53, 0 }, { 54, 0 }, { 55, 1 }, { 56, 0 }, { 57, 0 }, { 58, 0 }, { 59, 0 }, { 60, 0 } } },
        { "tune mode in pad mode 1", { { 2546, 1.0f } }, 3258, 1.0f, { { 12, 1 } } },
        { "tune mode outside pad mode 1", {}, 3258, 1.0f, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FeedbackRig fresh;
        for (const auto& [id, v] : c.before)
            fresh.set (id, v);
        fresh.sender->refreshAllLeds();
        fresh.sender->pass();
        const size_t from = fresh.target.leds.size();
        fresh.change (c.id, c.value);
        fresh.sender->pass();
        EXPECT_EQ (ledsFrom (fresh.target.leds, from), c.leds);
    }
}

// Selecting a drum in the other pad bank darkens the old marker and lights
// none; selecting one in the shown bank lights its marker.
TEST_F (ControllerLeds, SelectingADrumMovesItsMarker)
{
    rig.change (2538, 3.0f / 15.0f);
    rig.sender->pass();
    EXPECT_EQ (rig.target.leds, (std::vector<std::pair<int, int>> { { 61, 0 }, { 64, 1 } }));
    rig.target.leds.clear();
    rig.change (2538, 12.0f / 15.0f);
    rig.sender->pass();
    EXPECT_EQ (rig.target.leds, (std::vector<std::pair<int, int>> { { 64, 0 } }));
}

// Steps: trigs of the selected drum, the playing step inverted, the length
// in pattern-length mode; the step LEDs are redrawn at the next block.
TEST_F (ControllerLeds, StepLedsShowTrigsThePlayingStepAndTheLength)
{
    rig.source.patternMemory.setStepTrig (0, 0, 2, 0, 100);
    rig.change (2556, 0.0f);
    rig.blockAndPass();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (led (i), i == 2 ? 1 : 0) << i;

    rig.change (2559, 2.0f);
    rig.sender->pass();
    EXPECT_EQ (led (2), 0) << "the playing step inverted";
    rig.change (2559, 3.0f);
    rig.sender->pass();
    EXPECT_EQ (led (2), 1);
    EXPECT_EQ (led (3), 1);

    rig.source.patternMemory.setPatternLength (0, 0, 20);
    rig.change (2561, 1.0f);
    rig.change (2565, 1.0f);
    rig.blockAndPass();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (led (i), i < 4 ? 1 : 0) << "steps 17-32 of 20: " << i;
    EXPECT_EQ (led (36), 1);
    EXPECT_EQ (led (37), 1);
}

// A beat flashes LED 49 for 50 ms; a second beat while it runs does not
// restart it.
TEST_F (ControllerLeds, TheBeatFlashLasts50MsAndDoesNotRestart)
{
    rig.sender->requestBeatBlink();
    rig.blockAndPass();
    EXPECT_EQ (led (49), 1);
    rig.advance (30);
    rig.sender->requestBeatBlink();
    rig.advance (10);
    EXPECT_EQ (led (49), 1);
    rig.advance (10);
    EXPECT_EQ (led (49), 0) << "50 ms after the first beat";
    rig.advance (100);
    EXPECT_EQ (led (49), 0);
}

// Queued pattern and bank, pause and a latch blink with the 500 ms phase.
TEST_F (ControllerLeds, PendingThingsBlinkEvery500Ms)
{
    rig.change (2558, 5.0f);
    rig.change (2557, 2.0f);
    rig.change (2414, 1.0f);
    rig.set (2569, 2.0f);
    rig.change (2569, 2.0f);
    std::vector<int> seen;
    for (int n = 0; n < 3; ++n)
    {
        rig.advance (500);
        const int phase = rig.sender->isBlinkPhaseOn() ? 1 : 0;
        for (int id : { 16 + 5, 32 + 2, 50, 41 })
            EXPECT_EQ (led (id), phase) << id << " at " << n;
        seen.push_back (phase);
    }
    EXPECT_EQ (seen, (std::vector<int> { 1, 0, 1 }));
}

// While the time button is held more than a second the display alternates
// between "Jog Mode" and an empty display every 500 ms.
TEST_F (ControllerLeds, JogModeBlinksWhileTheTimeButtonIsHeld)
{
    rig.set (3224, static_cast<float> (rig.source.now));
    rig.advance (2000);
    EXPECT_GE (rig.target.shown.size(), 2u);
    for (size_t i = 0; i < rig.target.shown.size(); ++i)
    {
        const auto& s = rig.target.shown[i];
        EXPECT_TRUE (s == (Shown { 3, "Jog Mode", "" }) || s == (Shown { 3, "", "" })) << i;
        if (i > 0)
        {
            EXPECT_NE (s.line1, rig.target.shown[i - 1].line1) << "alternates";
        }
    }
}

// The controller's setting: 3215 = 1 asks for it (command 26), 3228 sends it
// (command 27 with its byte).
TEST_F (ControllerLeds, TheSettingTravelsAsCommands26And27)
{
    rig.change (3215, 1.0f);
    rig.change (3228, 3.0f);
    rig.sender->pass();
    ASSERT_EQ (rig.target.commands.size(), 2u);
    EXPECT_EQ (rig.target.commands[0], (std::pair<int, std::vector<uint8_t>> { 26, {} }));
    EXPECT_EQ (rig.target.commands[1], (std::pair<int, std::vector<uint8_t>> { 27, { 3 } }));
}

// Copy/erase mode: patterns and banks all lit, the pads lit for erase only,
// the markers dark; the selections blink with LED 48.
TEST_F (ControllerLeds, CopyEraseModeLightsWhatCanBeChosen)
{
    for (const int mode : { 1, 2 })
    {
        SCOPED_TRACE (mode);
        rig.set (3203, static_cast<float> (mode));
        rig.change (3203, static_cast<float> (mode));
        rig.blockAndPass();
        for (int i = 16; i < 36; ++i)
            EXPECT_EQ (led (i), 1) << i;
        for (int i = 53; i < 61; ++i)
            EXPECT_EQ (led (i), mode == 1 ? 1 : 0) << i;
        for (int i = 61; i < 69; ++i)
            EXPECT_EQ (led (i), 0) << i;
        EXPECT_EQ (led (48), 1);
    }
    rig.set (3204, 56.0f);
    rig.advance (1000);
    const int phase = rig.sender->isBlinkPhaseOn() ? 1 : 0;
    EXPECT_EQ (led (56), phase);
    EXPECT_EQ (led (48), phase);
}
