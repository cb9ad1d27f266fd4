// The song page through the built .so, as a user gets it: the raw host opens
// the test build's steps project (four hits a bar in A1, the other patterns
// empty, the default chain A1, A2, ... D16), the drawer's song page is
// shown, bars are clicked and copied there through the X server's test
// extension, and the host then plays the song: the hits come in the order
// of the edited chain.

#include "support/RawHostEditorFixture.h"

#include <cmath>
#include <vector>

namespace
{
constexpr int kReport = test_support::rawHostFourCc ("QMXn");
constexpr int kViewRequest = 3247;
constexpr float kSongPage = 2.0f;
constexpr int kSongMode = 2566;

/** The drawer's page at (70, 39) of the open drawer at the content's top
    (the toolbar's 30 above); the chain at (0, 220) of the song page, its
    bars 40 apart from (7, 15), 39 x 20; the song toolbar at (0, 167), its
    keys 22 x 22 from (5, 11), 34 apart. */
constexpr int kPageX = 70, kPageY = 30 + 39;
constexpr int barX (int i) { return kPageX + 7 + 40 * (i % 16) + 19; }
constexpr int barY (int i) { return kPageY + 220 + 15 + 40 * (i / 16) + 10; }
constexpr int keyX (int k) { return kPageX + 5 + 34 * k + 11; }
constexpr int kKeyY = kPageY + 167 + 11 + 11;
constexpr int kCopy = 0, kPaste = 1;

/** A 1 x 1 PNG: the project picture the page shows, which an installation has. */
const unsigned char kPicture[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
    0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x70, 0x68, 0x38, 0xf0, 0x1f, 0x00, 0x05, 0x04, 0x02, 0x80,
    0x3c, 0x9e, 0x03, 0x80, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};

class EditorSong : public test_support::RawHostEditor
{
protected:
    void SetUp() override
    {
        RawHostEditor::SetUp();
        const auto file = temp.settings().getChildFile ("Resources/Project/DefaultProject.png");
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithData (kPicture, sizeof kPicture));
    }

    bool clickAndIdle (int x, int y)
    {
        const bool clicked = window->click (x, y);
        idle (300);
        return clicked;
    }

    /** The main pair's level, frame by frame, for the seconds given. */
    std::vector<float> play (double seconds)
    {
        std::vector<float> heard;
        const int frames = (int) (seconds * kRate);
        while ((int) heard.size() < frames)
        {
            instance->process (kBlock);
            for (int i = 0; i < kBlock; ++i)
                heard.push_back (std::abs (instance->output (0)[i]) + std::abs (instance->output (1)[i]));
        }
        return heard;
    }

    /** Hits (a rise after 100 ms of quiet) in each 2-second bar. */
    static std::vector<int> hitsPerBar (const std::vector<float>& heard, int bars)
    {
        std::vector<int> hits ((size_t) bars, 0);
        int lastLoud = -(int) kRate;
        const int bar = (int) (2.0 * kRate); // 16 steps at 120 BPM
        for (size_t i = 0; i < heard.size(); ++i)
            if (heard[i] > 0.01f)
            {
                if ((int) i - lastLoud > (int) (0.1 * kRate) && (int) i / bar < bars)
                    ++hits[i / (size_t) bar];
                lastLoud = (int) i;
            }
        return hits;
    }
};
} // namespace

// A1 copied from bar 1 and pasted on bar 2: in song mode the host hears A1's
// four hits in the first two bars, then A3's silence.
TEST_F (EditorSong, AChainEditedOnTheSongPagePlaysInItsNewOrder)
{
    openEditor();
    ASSERT_EQ (instance->vendorSpecific (kReport, kViewRequest, nullptr, kSongPage), 1);
    idle (1600);
    ASSERT_TRUE (clickAndIdle (barX (0), barY (0)));
    ASSERT_TRUE (clickAndIdle (keyX (kCopy), kKeyY));
    ASSERT_TRUE (clickAndIdle (barX (1), barY (1)));
    ASSERT_TRUE (clickAndIdle (keyX (kPaste), kKeyY));

    ASSERT_EQ (instance->vendorSpecific (kSetAsPlugin, kSongMode, nullptr, 1.0f), 1);
    idle (300);
    ASSERT_EQ (read (kSongMode), 1.0f);
    instance->setPlaying (true);
    const auto hits = hitsPerBar (play (6.0), 3);
    EXPECT_GE (hits[0], 3) << "bar 1 plays A1";
    EXPECT_GE (hits[1], 3) << "bar 2 plays the pasted A1";
    EXPECT_EQ (hits[2], 0) << "bar 3 plays A3, empty";
}
