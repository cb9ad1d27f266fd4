// The main panel's transport and tempo through the built .so, as a user
// gets them: the raw host opens the test build's steps project (four hits a
// bar on track 1) with the host's transport stopped, opens the editor in its
// window on the private X server, clicks and drags there through the X
// server's test extension, renders, and checks the audio, the engine's
// parameters and the window's pixels.

#include "support/RawHostEditorFixture.h"
#include "support/StorePictures.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr int kHostKind = 3202;
constexpr int kTransport = 2569;

/** Where the keys stand in the window: the toolbar's 30 above the content,
    the main panel at 2 in it, the main section at (24, 87) on the panel. */
constexpr int kMainX = 24, kMainY = 30 + 2 + 87;
struct Point
{
    int x, y;
};
struct Key
{
    int x, y, w, h, offPicture, onPicture;
    Point centre() const { return { kMainX + x + w / 2, kMainY + y + h / 2 }; }
};
constexpr Key kPlay { 162, 12, 54, 47, 232, 229 };
constexpr Key kStop { 113, 12, 47, 47, 277, 274 };
constexpr Point kTempoEncoder { kMainX + 275 + 23, kMainY + 12 + 23 };

int distance (uint32_t a, uint32_t b)
{
    int sum = 0;
    for (int shift : { 0, 8, 16 })
        sum += std::abs ((int) ((a >> shift) & 0xffu) - (int) ((b >> shift) & 0xffu));
    return sum;
}

class EditorTransport : public test_support::RawHostEditor
{
protected:
    void setHostKind (float kind)
    {
        ASSERT_EQ (instance->vendorSpecific (kSetAsPlugin, kHostKind, nullptr, kind), 1);
        ASSERT_EQ (read (kHostKind), kind);
    }

    /** Whether the key shows its lit picture: nearer to it than to the dark one. */
    bool shownLit (const Key& key)
    {
        const auto on = test_support::storePicture (key.onPicture), off = test_support::storePicture (key.offPicture);
        EXPECT_TRUE (on.width >= key.w && on.height >= key.h && off.width >= key.w && off.height >= key.h);
        if (on.width < key.w || on.height < key.h || off.width < key.w || off.height < key.h)
            return false;
        const auto shot = window->grab (kMainX + key.x, kMainY + key.y, key.w, key.h);
        long toOn = 0, toOff = 0;
        for (int y = 0; y < key.h; ++y)
            for (int x = 0; x < key.w; ++x)
            {
                toOn += distance (shot.at (x, y), on.at (x, y));
                toOff += distance (shot.at (x, y), off.at (x, y));
            }
        return toOn < toOff;
    }

    /** Frames (in stereo pairs) where a hit begins after at least 100 ms of quiet. */
    static std::vector<int> onsets (const std::vector<float>& stereo)
    {
        std::vector<int> found;
        int lastLoud = -(int) kRate;
        for (size_t i = 0; i < stereo.size(); ++i)
            if (std::abs (stereo[i]) > 0.01f)
            {
                const int frame = (int) (i / 2);
                if (frame - lastLoud > (int) (0.1 * kRate))
                    found.push_back (frame);
                lastLoud = frame;
            }
        return found;
    }
};
} // namespace

// Standalone host kind: a click on Play starts the engine's own transport
// (the pattern plays, 2569 is 1, Play lit) and a click on Stop stops it.
TEST_F (EditorTransport, InTheStandaloneKindPlayAndStopDriveTheEnginesTransport)
{
    setHostKind (1.0f);
    openEditor();
    EXPECT_LT (test_support::peakOf (render (0.6)), 1e-4) << "stopped: silent";
    EXPECT_EQ (read (kTransport), 0.0f);
    EXPECT_TRUE (shownLit (kStop));
    EXPECT_FALSE (shownLit (kPlay));

    ASSERT_TRUE (window->click (kPlay.centre().x, kPlay.centre().y));
    idle (400);
    EXPECT_EQ (read (kTransport), 1.0f);
    EXPECT_GT (test_support::peakOf (render (1.0)), 0.05) << "the pattern plays";
    idle (100);
    EXPECT_TRUE (shownLit (kPlay));
    EXPECT_FALSE (shownLit (kStop));

    ASSERT_TRUE (window->click (kStop.centre().x, kStop.centre().y));
    idle (400);
    EXPECT_EQ (read (kTransport), 0.0f);
    render (0.2);
    EXPECT_LT (test_support::peakOf (render (1.0)), 1e-4) << "stopped again";
    idle (100);
    EXPECT_TRUE (shownLit (kStop));
    EXPECT_FALSE (shownLit (kPlay));
}

// In a host (the VST kind) the transport follows the host's play head: the
// host plays, and the engine plays and Play lights without a click; the
// host stops, and the engine pauses where it stands.
TEST_F (EditorTransport, InAHostTheTransportFollowsTheHostsPlayHead)
{
    ASSERT_EQ (read (kHostKind), 3.0f);
    openEditor();
    EXPECT_TRUE (shownLit (kStop));
    EXPECT_FALSE (shownLit (kPlay));

    instance->setPlaying (true);
    EXPECT_GT (test_support::peakOf (render (1.0)), 0.05) << "the host's transport plays the pattern";
    idle (400);
    EXPECT_EQ (read (kTransport), 1.0f);
    EXPECT_TRUE (shownLit (kPlay));
    EXPECT_FALSE (shownLit (kStop));

    instance->setPlaying (false);
    render (0.2);
    EXPECT_LT (test_support::peakOf (render (1.0)), 1e-4) << "the host stopped";
    idle (400);
    EXPECT_EQ (read (kTransport), 2.0f) << "paused where the host stopped";
    EXPECT_FALSE (shownLit (kStop));
}

// A drag up on the tempo encoder raises the tempo the host reads back
// (parameter 1), and the engine plays at it: the hits of the pattern's
// quarter notes come at 60 / BPM seconds.
TEST_F (EditorTransport, TheTempoEncodersDragReachesTheHostAndTheEngine)
{
    setHostKind (1.0f);
    openEditor();
    const float before = instance->getParameter (1);
    EXPECT_NEAR (before, (120.0f - 10.0f) / 290.0f, 1e-4);
    ASSERT_TRUE (window->drag (kTempoEncoder.x, kTempoEncoder.y, 0, -40));
    idle (400);
    const float after = instance->getParameter (1);
    EXPECT_GT (after, before + 0.05f) << "read back through the host";
    EXPECT_GT (instance->automateCalls(), 0) << "the host was told";

    ASSERT_TRUE (window->click (kPlay.centre().x, kPlay.centre().y));
    idle (400);
    const auto hits = onsets (render (3.0));
    ASSERT_GE (hits.size(), 4u);
    const double bpm = 10.0 + 290.0 * (double) after;
    for (size_t i = 1; i < hits.size(); ++i)
        EXPECT_NEAR ((double) (hits[i] - hits[i - 1]) / kRate, 60.0 / bpm, 0.01) << "hit " << i << " at " << bpm << " BPM";
}
