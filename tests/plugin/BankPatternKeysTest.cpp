// The controller's bank keys (2479..2482) and pattern keys (2483..2498)
// through the processor's controller event handling: a bank changes at once
// or waits as the pending bank, a pattern press selects it, a stopped song
// being recorded takes the pattern into its chain, and copy mode selects.

#include "plugin/QMXAudioProcessor.h"

#include "engine/bridge/KernelEvents.h"
#include "engine/bridge/QMXKernelEventDispatcher.h"
#include "engine/commands/AudioKernelProxy.h"
#include "support/AllocationCounter.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr int kFirstBankKey = 2479;
constexpr int kFirstPatternKey = 2483;
constexpr int kBankChangeOnEnd = 2444;
constexpr int kBankKeyPendingBank = 2557;
constexpr int kBankKeyPendingPattern = 2558;

struct BankKeyEvent
{
    uint32_t word;
    std::vector<uint32_t> payload;
};

class BankPatternKeys : public ::testing::Test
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
        events();
    }

    void set (int id, float value)
    {
        processor->setParameterWithFlags (id, value, false, false, false, false, false, false, false, false, false);
    }
    float get (int id) { return processor->getParameter (id); }
    void press (int id) { processor->handleControllerEvent (id, 0x90, 0, 100, 0, 0, 2); }

    /** The subcoded (0x53) events posted since the last read. */
    std::vector<BankKeyEvent> events()
    {
        std::vector<BankKeyEvent> out;
        CommandMessage m;
        while (processor->getKernel()->kernelProxy().popEvent (m))
        {
            BankKeyEvent p { m.words[1], {} };
            const int words = static_cast<int> (m.words[0] / 4) - 1;
            for (int i = 0; i < words; ++i)
                p.payload.push_back (m.words[static_cast<size_t> (2 + i)]);
            if ((p.word & 0xFF) == 0x53)
                out.push_back (p);
        }
        return out;
    }

    TempSettings temp;
    std::unique_ptr<QMXAudioProcessor> processor;
};
} // namespace

// Changing at once: the bank goes with the pending pattern (or the current
// one when none is pending), which becomes the pending pattern. Waiting for
// the pattern end: the bank select is posted and only the pending bank moves.
TEST_F (BankPatternKeys, ABankPressChangesAtOnceOrBecomesThePendingBank)
{
    struct Case
    {
        float changeOnEnd, pendingPattern;
        int bank;
        uint32_t word;
        float expectedPattern;
    };
    const Case cases[] = {
        { 0.0f, 5.0f, 2, 0x0B53u | 5u << 16 | 2u << 24, 5.0f },
        { 0.0f, -1.0f, 3, 0x0B53u | 9u << 16 | 3u << 24, 9.0f },
        { 1.0f, 5.0f, 1, 0x0C53u | 1u << 16, 5.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "bank " << c.bank);
        set (kBankChangeOnEnd, c.changeOnEnd);
        set (2556, 9.0f);
        set (kBankKeyPendingPattern, c.pendingPattern);
        set (kBankKeyPendingBank, 0.0f);
        {
            AllocationCounter::Scope scope;
            press (kFirstBankKey + c.bank);
            EXPECT_EQ (scope.count(), 0u);
        }
        const auto posted = events();
        ASSERT_EQ (posted.size(), 1u);
        EXPECT_EQ (posted[0].word, c.word);
        EXPECT_EQ (get (kBankKeyPendingPattern), c.expectedPattern);
        EXPECT_EQ (get (kBankKeyPendingBank), static_cast<float> (c.bank));
    }
}

// A pattern press posts the select with the pending bank and sets the
// pending pattern; a release does nothing.
TEST_F (BankPatternKeys, APatternPressPostsThePatternSelectWithThePendingBank)
{
    set (kBankKeyPendingBank, 3.0f);
    set (kBankKeyPendingPattern, 0.0f);
    press (kFirstPatternKey + 11);
    const auto posted = events();
    ASSERT_EQ (posted.size(), 1u);
    EXPECT_EQ (posted[0].word, 0x0B53u | 11u << 16 | 3u << 24);
    EXPECT_EQ (get (kBankKeyPendingPattern), 11.0f);

    processor->handleControllerEvent (kFirstPatternKey + 4, 0x80, 0, 0, 0, 0, 2);
    EXPECT_TRUE (events().empty());
    EXPECT_EQ (get (kBankKeyPendingPattern), 11.0f);
}

// Song mode, recording armed and stopped: the press writes bank * 16 +
// pattern at the song position through a posted song action (the current
// bank when changing at once, else the pending one) and selects nothing.
TEST_F (BankPatternKeys, RecordingAStoppedSongPostsASongActionForTheSongPosition)
{
    set (2566, 1.0f);
    set (2568, 1.0f);
    set (2555, 2.0f);
    set (kBankKeyPendingBank, 1.0f);
    set (kBankKeyPendingPattern, 4.0f);
    for (float changeOnEnd : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (changeOnEnd);
        set (kBankChangeOnEnd, changeOnEnd);
        set (2567, 5.0f);
        {
            AllocationCounter::Scope scope;
            press (kFirstPatternKey + 7);
            EXPECT_EQ (scope.count(), 0u);
        }
        const auto posted = events();
        ASSERT_EQ (posted.size(), 1u);
        EXPECT_EQ (posted[0].word & 0xFFFFu, 0x2D53u);
        ASSERT_GE (posted[0].payload.size() * 4, size_t (kSongActionImageBytes));
        uint8_t image[kSongActionImageBytes];
        std::memcpy (image, posted[0].payload.data(), sizeof image);
        EXPECT_EQ (image[16], (changeOnEnd == 0.0f ? 2 : 1) * 16 + 7);
        EXPECT_EQ (image[18], 5);
        EXPECT_EQ (get (kBankKeyPendingPattern), 4.0f);
    }
}

// In copy mode a bank or pattern press is a selection: nothing is selected
// for the engine and the pending value is cleared.
TEST_F (BankPatternKeys, CopyModeSelectsInsteadOfChanging)
{
    set (3203, 2.0f);
    set (kBankKeyPendingBank, 1.0f);
    set (kBankKeyPendingPattern, 6.0f);
    press (kFirstBankKey + 2);
    press (kFirstPatternKey + 3);
    for (const auto& e : events())
        EXPECT_TRUE ((e.word & 0xFFFF) != 0x0B53 && (e.word & 0xFFFF) != 0x0C53) << std::hex << e.word;
    EXPECT_EQ (get (kBankKeyPendingBank), -1.0f);
    EXPECT_EQ (get (kBankKeyPendingPattern), -1.0f);
}
