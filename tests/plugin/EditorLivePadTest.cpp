// The live pad through the built .so, as a user plays it: the raw host
// opens the test build's steps project (four hits a bar on track 1) and
// plays it, opens the editor in its window on the private X server, and a
// finger held on the XY area through the X server's test extension steers
// the master filter while the pattern plays: the render's spectrum moves
// with the finger, the parameters the host reads follow it, and the window
// shows the finger's trail.

#include "support/RawHostEditorFixture.h"

#include <cmath>
#include <vector>

namespace
{
constexpr int kCutoff = 3, kResonance = 4, kFilterType = 5, kFilterBypass = 6, kMode = 1490, kXMemory = 1494;

/** The XY area in the window: the toolbar's 30 above the content, the
    main panel at 2 in it, the live pad section at (40, 167) on the panel
    and the area at (56, 14) in the section, 129 x 76. */
constexpr int kAreaX = 40 + 56, kAreaY = 30 + 2 + 167 + 14, kAreaW = 129, kAreaH = 76;

/** Energy of the first difference against the energy itself (left
    channel): higher the more of the sound lies in the high frequencies. */
double brightness (const std::vector<float>& stereo)
{
    double edges = 0.0, energy = 0.0;
    for (size_t i = 2; i < stereo.size(); i += 2)
    {
        const double d = (double) stereo[i] - (double) stereo[i - 2];
        edges += d * d;
        energy += (double) stereo[i] * (double) stereo[i];
    }
    return energy > 0.0 ? std::sqrt (edges / energy) : 0.0;
}

int distance (uint32_t a, uint32_t rgb)
{
    int worst = 0;
    for (int shift : { 0, 8, 16 })
        worst = std::max (worst, std::abs ((int) ((a >> shift) & 0xffu) - (int) ((rgb >> shift) & 0xffu)));
    return worst;
}

class EditorLivePad : public test_support::RawHostEditor
{
protected:
    void TearDown() override
    {
        // A finger left down would hold the next test's first click.
        if (window != nullptr)
            window->release();
        RawHostEditor::TearDown();
    }

    /** Whether a pixel within 4 of (x, y) shows the colour. */
    bool showsNear (int x, int y, uint32_t rgb)
    {
        const auto shot = window->grab (x - 4, y - 4, 9, 9);
        for (const auto argb : shot.argb)
            if (distance (argb, rgb) <= 40)
                return true;
        return false;
    }
};
} // namespace

// The filter mode is the one a project starts in. While the pattern plays,
// a finger pressed at the area's left engages the master filter with a low
// cutoff and the sound goes dull; moved to the right, the cutoff follows it
// and the sound is bright again; lifted, the filter is bypassed. The host
// reads the engage flag, the cutoff and the mode's XY memory, and the
// window shows the trail in the low-pass filter's orange under the finger.
TEST_F (EditorLivePad, AFingerOnTheAreaSteersTheMasterFilterWhileThePatternPlays)
{
    openEditor();
    ASSERT_EQ (read (kMode), 0.0f) << "the filter mode";
    ASSERT_EQ (std::lround (read (kFilterType) * 7.0f), 0) << "a low pass";
    instance->setPlaying (true);
    const auto unfiltered = render (2.0);
    ASSERT_GT (test_support::peakOf (unfiltered), 0.05) << "the pattern plays";
    EXPECT_EQ (read (kFilterBypass), 1.0f) << "not engaged before a touch";

    const int y = kAreaY + kAreaH / 2;
    const int left = kAreaX + 4, right = kAreaX + kAreaW - 5;
    ASSERT_TRUE (window->press (left, y));
    idle (300);
    EXPECT_EQ (read (kFilterBypass), 0.0f) << "engaged while touched";
    EXPECT_NEAR (read (kCutoff), 4.0f / kAreaW, 0.01f);
    EXPECT_NEAR (read (kResonance), 0.5f, 0.02f);
    EXPECT_NEAR (read (kXMemory), 4.0f / kAreaW, 0.01f);
    EXPECT_TRUE (showsNear (left, y, 0xff9900)) << "the trail under the finger";
    const double dull = brightness (render (2.0));

    ASSERT_TRUE (window->moveTo ((left + right) / 2, y));
    idle (100);
    ASSERT_TRUE (window->moveTo (right, y));
    idle (300);
    EXPECT_EQ (read (kFilterBypass), 0.0f);
    EXPECT_NEAR (read (kCutoff), (float) (right - kAreaX) / kAreaW, 0.01f);
    EXPECT_TRUE (showsNear (right, y, 0xff9900));
    const auto opened = render (2.0);
    ASSERT_GT (test_support::peakOf (opened), 0.01);
    const double bright = brightness (opened);

    ASSERT_TRUE (window->release());
    idle (300);
    EXPECT_EQ (read (kFilterBypass), 1.0f) << "bypassed once lifted";
    const double after = brightness (render (2.0));

    const double open = brightness (unfiltered);
    EXPECT_LT (dull, 0.5 * bright) << "dull " << dull << ", bright " << bright << ", unfiltered " << open;
    EXPECT_LT (dull, 0.5 * open);
    EXPECT_GT (after, 2.0 * dull) << "the dull filter gone with the finger: " << after;
}
