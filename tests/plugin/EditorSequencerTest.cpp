// The main panel's pattern keys and erase key through the built .so, as a
// user gets them: the raw host opens the test build's steps project (four
// hits a bar on track 1 in A1, the other patterns empty), plays, and the
// keys are clicked in the editor's window on the private X server through
// the X server's test extension; the audio, the engine's parameters and the
// window's pixels show what the clicks did.

#include "support/RawHostEditorFixture.h"

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr int kPattern = 2556;
constexpr int kCopyErase = 3203;

/** The window's content: the toolbar's 30, then the main panel 2 lower. */
constexpr int kPanelY = 30 + 2;
/** The pattern recall section on the panel, and its keys' caps in it. */
constexpr int kRecallX = 586, kRecallY = 102;
struct Key
{
    int x, y, w, h, offPicture, onPicture;
    int centreX() const { return x + w / 2; }
    int centreY() const { return kPanelY + y + h / 2; }
};
/** A1 and A2 on the ring (pictures 46 x 46 and 45 x 51), the erase key of the sequencer section. */
constexpr Key kA1 { kRecallX + 123, kRecallY + 8, 46, 46, 116, 114 };
constexpr Key kA2 { kRecallX + 157, kRecallY + 11, 45, 51, 121, 119 };
constexpr Key kErase { 400, 122, 39, 28, 197, 194 };

class EditorSequencer : public test_support::RawHostEditor
{
protected:
    /** The host's GUI loop with its audio going on, the main pair kept and
        the frames counted from the start of playing. */
    void play (int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
        while (std::chrono::steady_clock::now() < until)
        {
            instance->idleEditor();
            window->pump();
            record (kBlock);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    void record (int frames)
    {
        for (int done = 0; done < frames; done += kBlock)
        {
            instance->process (kBlock);
            for (int i = 0; i < kBlock; ++i)
                heard.push_back (std::abs (instance->output (0)[i]) + std::abs (instance->output (1)[i]));
        }
    }

    int framesHeard() const { return (int) heard.size(); }

    /** Frames where a hit begins after at least 100 ms of quiet. */
    std::vector<int> onsets() const
    {
        std::vector<int> found;
        int lastLoud = -(int) kRate;
        for (size_t i = 0; i < heard.size(); ++i)
            if (heard[i] > 0.01f)
            {
                if ((int) i - lastLoud > (int) (0.1 * kRate))
                    found.push_back ((int) i);
                lastLoud = (int) i;
            }
        return found;
    }

    bool click (const Key& key) { return window->click (key.centreX(), key.centreY()); }

    /** Whether the key shows its lit picture: nearer to it than to the dark one. */
    bool shownLit (const Key& key)
    {
        return showsLitPicture (key.x, kPanelY + key.y, key.w, key.h, key.onPicture, key.offPicture);
    }

    std::vector<float> heard;
};
} // namespace

// While the host plays A1, a click on A2 queues it: A1's hits go on to the
// end of the bar, then the sequencer plays A2 (empty: silence), reports it
// (2556 = 1) and A2's key is lit.
TEST_F (EditorSequencer, APatternKeyWhilePlayingSwitchesAtTheBar)
{
    openEditor();
    EXPECT_TRUE (shownLit (kA1));
    EXPECT_FALSE (shownLit (kA2));
    instance->setPlaying (true);
    play (250);
    const int bar = (int) (2.0 * kRate); // 16 steps at 120 BPM
    ASSERT_LT (framesHeard(), bar / 2) << "the click must come early in the bar";
    ASSERT_TRUE (click (kA2));
    const int clickedAt = framesHeard();
    for (int i = 0; i < 60 && read (kPattern) != 1.0f; ++i)
        play (50);
    EXPECT_EQ (read (kPattern), 1.0f);
    play (200);
    record (bar);

    const auto hits = onsets();
    int before = 0, after = 0;
    for (const int at : hits)
    {
        before += at > clickedAt && at < bar ? 1 : 0;
        after += at >= bar ? 1 : 0;
    }
    EXPECT_GE (before, 2) << "A1 played on to the bar's end after the click";
    EXPECT_EQ (after, 0) << "A2 holds nothing";
    EXPECT_GE (framesHeard(), bar + bar / 2);
    // The pointer off the key, which shows its pressed picture under it.
    ASSERT_TRUE (window->moveTo (5, kPanelY + 200));
    play (300);
    EXPECT_TRUE (shownLit (kA2));
    EXPECT_FALSE (shownLit (kA1));
}

// The erase key lights and turns the erase function on; then a click on A1
// erases the pattern that plays, and the host hears it fall silent.
TEST_F (EditorSequencer, TheEraseKeyThenAPatternKeyErasesThePlayingPattern)
{
    openEditor();
    instance->setPlaying (true);
    play (300);
    ASSERT_FALSE (onsets().empty()) << "A1 plays";
    ASSERT_TRUE (click (kErase));
    play (300);
    EXPECT_EQ (read (kCopyErase), 1.0f);
    EXPECT_TRUE (shownLit (kErase));
    ASSERT_TRUE (click (kA1));
    play (800);
    heard.clear();
    record ((int) (2.5 * kRate));
    EXPECT_TRUE (onsets().empty()) << "A1 erased: a whole bar and more without a hit";
    EXPECT_EQ (read (kPattern), 0.0f) << "still A1";
}

// The instrument edit section's sixth encoder (the selected drum's volume)
// lies inside the pattern recall section's bounds: a drag on it there
// turns it, and the host reads the new volume back.
TEST_F (EditorSequencer, TheVolumeEncoderUnderThePatternRecallSectionTurns)
{
    constexpr int kFirstDrumVolume = 39;
    openEditor();
    const int x = 275 + 6 + 64 * 5 + 23, y = kPanelY + 267 + 23 + 23;
    ASSERT_GT (x, kRecallX) << "inside the section's bounds";
    const float before = instance->getParameter (kFirstDrumVolume);
    ASSERT_TRUE (window->drag (x, y, 0, -40));
    play (400);
    EXPECT_GT (instance->getParameter (kFirstDrumVolume), before + 0.05f);
}
