// The step keys (3186), the step page keys (2561) and the pad-effect keys
// (1490) through the processor's controller event handling: a step press
// posts the toggle of the selected drum's step for the dispatcher, the song
// mode picks the chain's pattern, the page never leaves 0..3, and the
// effect keys hold, switch and step their effect.

#include "plugin/QMXAudioProcessor.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "engine/bridge/KernelEvents.h"
#include "engine/bridge/QMXKernelEventDispatcher.h"
#include "engine/commands/AudioKernelProxy.h"
#include "engine/sequencer/QMXSequencerActions.h"
#include "support/AllocationCounter.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr int kStepKey = 3186;
constexpr int kStepPage = 2561;
constexpr int kPadEffect = 1490;

/** A posted event: its word and payload words. */
struct Posted
{
    uint32_t word;
    std::vector<uint32_t> payload;
    int subCode() const { return static_cast<int> ((word >> 8) & 0xFF); }
};

/** A pattern action image read back. */
struct Toggle
{
    int kind, bank, pattern, step, track;
    uint32_t newValue, oldValue;
};

class StepKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.reset (createQMXAudioProcessor (true));
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (44100.0, 512);
        ASSERT_NE (processor->getKernel(), nullptr);
        // These tests read the event ring themselves.
        processor->getEventDispatcher()->stopPolling();
        memory = processor->projectData();
        ASSERT_NE (memory, nullptr);
        events();
    }

    void set (int id, float value)
    {
        processor->setParameterWithFlags (id, value, false, false, false, false, false, false, false, false, false);
    }
    float get (int id) { return processor->getParameter (id); }

    void key (int id, int status, int data2) { processor->handleControllerEvent (id, status, 17, data2, 0, 0, 2); }
    void step (int s) { key (kStepKey, 0x90, s); }

    std::vector<Posted> events()
    {
        std::vector<Posted> out;
        CommandMessage m;
        while (processor->getKernel()->kernelProxy().popEvent (m))
        {
            Posted p { m.words[1], {} };
            const int words = static_cast<int> (m.words[0] / 4) - 1;
            for (int i = 0; i < words; ++i)
                p.payload.push_back (m.words[static_cast<size_t> (2 + i)]);
            out.push_back (p);
        }
        return out;
    }

    /** The pattern actions posted since the last read. */
    std::vector<Toggle> toggles()
    {
        std::vector<Toggle> out;
        for (const auto& e : events())
        {
            if ((e.word & 0xFF) != 0x53 || e.subCode() != KernelEventCode::patternAction)
                continue;
            EXPECT_GE (e.payload.size() * 4, size_t (kPatternActionImageBytes));
            if (e.payload.size() * 4 < size_t (kPatternActionImageBytes))
                continue;
            uint8_t image[kPatternActionImageBytes];
            std::memcpy (image, e.payload.data(), sizeof image);
            Toggle t {};
            std::memcpy (&t.kind, image + 16, 4);
            t.bank = image[20];
            t.pattern = image[21];
            t.step = image[22];
            t.track = image[23];
            std::memcpy (&t.newValue, image + 28, 4);
            std::memcpy (&t.oldValue, image + 32, 4);
            out.push_back (t);
        }
        return out;
    }

    TempSettings temp;
    std::unique_ptr<QMXAudioProcessor> processor;
    QMXPatternRecallInfoReader* memory = nullptr;
};
} // namespace

// The toggle is of the current bank and pattern, the selected drum and the
// shown page's step; it sets an empty step (fixed velocity or 64, never 0)
// and clears a set one, or toggles the accent in accent mode. Building it
// allocates nothing.
TEST_F (StepKeys, AStepPressPostsTheToggleOfTheSelectedDrumsStepOnTheShownPage)
{
    struct Case
    {
        int page, drum, key;
        bool accent;
        float fixedOn, fixedVelocity;
        int stored; // trig (or accent) already there
        int kind, expectedStep;
        uint32_t expectedNew;
    };
    const Case cases[] = {
        { 0, 0, 3, false, 0.0f, 0.0f, 0, QMXPatternAction::kTrig, 3, 64 },
        { 2, 5, 15, false, 1.0f, 1.0f, 0, QMXPatternAction::kTrig, 47, 127 },
        { 1, 15, 0, false, 1.0f, 0.0f, 0, QMXPatternAction::kTrig, 16, 1 },
        { 3, 2, 15, false, 0.0f, 0.0f, 90, QMXPatternAction::kTrig, 63, 0 },
        { 0, 4, 7, true, 0.0f, 0.0f, 0, QMXPatternAction::kAccent, 7, 1 },
        { 1, 4, 7, true, 0.0f, 0.0f, 1, QMXPatternAction::kAccent, 23, 0 },
    };
    set (2555, 2.0f);
    set (2556, 9.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "page " << c.page << " key " << c.key);
        set (kStepPage, static_cast<float> (c.page));
        set (2538, static_cast<float> (c.drum) / 15.0f);
        set (2560, c.accent ? 1.0f : 0.0f);
        set (2449, c.fixedOn);
        set (2450, c.fixedVelocity);
        if (c.kind == QMXPatternAction::kAccent)
            memory->setStepAccent (2, 9, c.expectedStep, c.drum, c.stored);
        else
            memory->setStepTrig (2, 9, c.expectedStep, c.drum, c.stored);
        {
            AllocationCounter::Scope scope;
            step (c.key);
            EXPECT_EQ (scope.count(), 0u);
        }
        const auto posted = toggles();
        ASSERT_EQ (posted.size(), 1u);
        const auto& t = posted[0];
        EXPECT_EQ (t.kind, c.kind);
        EXPECT_EQ (t.bank, 2);
        EXPECT_EQ (t.pattern, 9);
        EXPECT_EQ (t.step, c.expectedStep);
        EXPECT_EQ (t.track, c.drum);
        EXPECT_EQ (t.newValue, c.expectedNew);
        EXPECT_EQ (t.oldValue, static_cast<uint32_t> (c.stored));
    }
}

// The step key edits nothing in select pad mode, sets the length while the
// length is edited, and a key release (other status) is one of the status
// keys instead.
TEST_F (StepKeys, SelectModeLengthEditAndTheStatusKeysPostNoToggle)
{
    set (2546, 1.0f);
    step (4);
    EXPECT_TRUE (toggles().empty());
    set (2546, 0.0f);

    set (2565, 1.0f);
    step (6);
    EXPECT_TRUE (toggles().empty());
    EXPECT_EQ (get (kStepKey), 6.0f);
    set (2565, 0.0f);

    // The step keys are not the tune keys here (tune from the pads).
    set (2455, 1.0f);
    key (kStepKey, 0x80, 5);
    EXPECT_EQ (get (3247), 5.0f);
    for (int s : { 12, 15 })
    {
        const int id = s == 12 ? 3258 : 3257;
        set (id, 0.0f);
        key (kStepKey, 0x80, s);
        EXPECT_EQ (get (id), 1.0f) << s;
        key (kStepKey, 0x80, s);
        EXPECT_EQ (get (id), 0.0f) << s;
    }
    events();

    struct Expected
    {
        int key, subCode;
        std::optional<uint32_t> payload;
    };
    for (const auto& e : { Expected { 8, KernelEventCode::saveProject, {} },
                           Expected { 10, KernelEventCode::undoRedo, uint32_t (kUndoRedoUndo) },
                           Expected { 9, KernelEventCode::undoRedo, uint32_t (kUndoRedoRedo) } })
    {
        SCOPED_TRACE (e.key);
        key (kStepKey, 0x80, e.key);
        const auto posted = events();
        ASSERT_EQ (posted.size(), 1u);
        EXPECT_EQ (posted[0].word & 0xFF, 0x53u);
        EXPECT_EQ (posted[0].subCode(), e.subCode);
        if (e.payload)
        {
            ASSERT_FALSE (posted[0].payload.empty());
            EXPECT_EQ (posted[0].payload[0], *e.payload);
        }
    }
}

// In song mode the key picks the song position on the shown page and its
// chain entry: as the pending pattern, or at once while armed and stopped;
// an empty place moves the position only.
TEST_F (StepKeys, InSongModeAKeyPicksTheChainPlaceAndItsPattern)
{
    set (2566, 1.0f);
    set (kStepPage, 1.0f);
    memory->setChainLength (40);
    memory->setChainEntry (21, 2 * 16 + 5);
    memory->setChainEntry (22, QMXPatternRecallInfoReader::kEmptyChainEntry);
    set (2555, 0.0f);
    set (2556, 0.0f);

    step (5);
    EXPECT_EQ (get (2567), 21.0f);
    EXPECT_EQ (get (2557), 2.0f);
    EXPECT_EQ (get (2558), 5.0f);
    EXPECT_EQ (get (2555), 0.0f) << "the current pattern waits for the change";
    EXPECT_TRUE (toggles().empty()) << "no step is edited in song mode";

    set (2568, 1.0f);
    set (2569, 0.0f);
    step (5);
    EXPECT_EQ (get (2555), 2.0f);
    EXPECT_EQ (get (2556), 5.0f);
    EXPECT_EQ (get (2557), -1.0f);
    EXPECT_EQ (get (2558), -1.0f);

    // Place 22 is empty: only the position moves.
    set (2568, 0.0f);
    step (6);
    EXPECT_EQ (get (2567), 22.0f);
    EXPECT_EQ (get (2557), -1.0f);
    EXPECT_EQ (get (2558), -1.0f);
}

// The page keys step on release through the pages the pattern (or, in song
// mode, the song) has, wrapping at both ends, and never leave 0..3.
TEST_F (StepKeys, ThePageKeysWrapThroughThePagesTheLengthHas)
{
    constexpr int kUp = 36, kDown = 37;
    struct Case
    {
        bool song;
        int length, page, key, expected;
    };
    const Case cases[] = {
        { false, 64, 0, kUp, 1 },   { false, 64, 3, kUp, 0 },   { false, 64, 0, kDown, 3 },
        { false, 64, 2, kDown, 1 }, { false, 40, 2, kUp, 0 },   { false, 40, 0, kDown, 2 },
        { false, 16, 0, kUp, 0 },   { false, 16, 0, kDown, 0 }, { false, 17, 1, kUp, 0 },
        { false, 16, 3, kUp, 0 },   { true, 20, 0, kDown, 1 },  { true, 64, 3, kUp, 0 },
        { true, 0, 0, kDown, 0 },
    };
    set (2555, 1.0f);
    set (2556, 3.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.song ? "song " : "pattern ") << c.length << " page " << c.page
                                         << " key " << c.key);
        set (2566, c.song ? 1.0f : 0.0f);
        if (c.song)
            memory->setChainLength (c.length);
        else
            memory->setPatternLength (1, 3, c.length);
        set (kStepPage, static_cast<float> (c.page));
        key (kStepPage, 0x90, c.key);
        EXPECT_EQ (get (kStepPage), static_cast<float> (c.page)) << "a press does not turn the page";
        key (kStepPage, 0x80, c.key);
        EXPECT_EQ (get (kStepPage), static_cast<float> (c.expected));
    }

    // Any run of presses stays on the pattern's pages.
    memory->setPatternLength (1, 3, 64);
    set (2566, 0.0f);
    set (kStepPage, 0.0f);
    for (int i = 0; i < 20; ++i)
    {
        key (kStepPage, 0x80, i % 3 == 0 ? kDown : kUp);
        const float page = get (kStepPage);
        EXPECT_TRUE (page >= 0.0f && page <= 3.0f) << i;
    }
}

// An effect key held shows itself; its release switches to the effect, a
// second release of the current one steps the effect's value, and in
// select pad mode a release turns the effect's mode on instead.
TEST_F (StepKeys, ThePadEffectKeysSwitchAndStepTheirEffect)
{
    constexpr int kSlicer = 42, kRoller = 43;
    set (kPadEffect, 0.0f);
    set (2415, 0.0f);
    set (2416, 0.0f);
    set (111, 0.0f);
    set (3261, 0.0f);

    key (kPadEffect, 0x90, kSlicer);
    EXPECT_EQ (get (3262), 1.0f);
    key (kPadEffect, 0x80, kSlicer);
    EXPECT_EQ (get (3262), -1.0f);
    EXPECT_EQ (get (kPadEffect), 1.0f);
    EXPECT_EQ (get (111), 0.0f) << "switching does not step";

    // The slicer's value doubles from 1/32 and falls back to 0 past 32/32.
    for (const float expected : { 1.0f, 2.0f, 4.0f, 8.0f, 16.0f, 32.0f, 0.0f })
    {
        key (kPadEffect, 0x90, kSlicer);
        key (kPadEffect, 0x80, kSlicer);
        EXPECT_EQ (get (111), expected / 32.0f);
    }

    key (kPadEffect, 0x80, kRoller);
    EXPECT_EQ (get (kPadEffect), 2.0f);
    for (const float expected : { 1.0f, 2.0f, 3.0f, 0.0f })
    {
        key (kPadEffect, 0x80, kRoller);
        EXPECT_FLOAT_EQ (get (3261), expected / 3.0f);
    }

    // A variant picked while held was the gesture: the release does nothing more.
    key (kPadEffect, 0x90, kRoller);
    set (3264, 1.0f);
    key (kPadEffect, 0x80, kRoller);
    EXPECT_EQ (get (3261), 0.0f);

    // Select pad mode: the slicer's mode goes on, the current effect stays.
    set (2546, 1.0f);
    key (kPadEffect, 0x90, kSlicer);
    key (kPadEffect, 0x80, kSlicer);
    EXPECT_EQ (get (2415), 1.0f);
    EXPECT_EQ (get (kPadEffect), 2.0f);
    // A mode that is on goes off.
    key (kPadEffect, 0x80, kSlicer);
    EXPECT_EQ (get (2415), 0.0f);
}

// Tune mode with the step keys as its keys: a key sets the selected drum's
// pitch (for a drum whose pitch macro tunes) and edits no step.
TEST_F (StepKeys, InTuneModeAKeySetsTheSelectedDrumsPitchInsteadOfAStep)
{
    set (3258, 1.0f);
    set (2455, 0.0f);
    set (3259, 2.0f);
    set (2538, 4.0f / 15.0f);
    set (2593 + 4, 1.0f);
    step (6);
    EXPECT_FLOAT_EQ (get (143 + 4), (6.0f + 24.0f - 8.0f + 2.0f) / 48.0f);
    EXPECT_TRUE (toggles().empty());

    // A drum whose macro does not tune keeps its pitch.
    set (2593 + 4, 0.0f);
    set (143 + 4, 0.25f);
    step (9);
    EXPECT_EQ (get (143 + 4), 0.25f);
    EXPECT_TRUE (toggles().empty());
}
