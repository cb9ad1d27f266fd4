/*
 * Checks the arithmetic behind the cover row without a window or a GL context: opacity, quad size,
 * easing, bounce, matrices, placement and picking. Expected values are worked out apart from the
 * code under test, as literal numbers or through poseMatrix. The later tests join the parts:
 * toView carries a point of a cover's quad to view pixels, and pick has to find that cover again
 * at the same pixel. Scenes are plain values, so a test can set any position without waiting for
 * an animation.
 */
#include "gui/browser/CoverFlowGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace KORVANE_TAVIK_LOWBREL;
namespace G = KORVANE_TAVIK_LOWBREL::CoverFlowGeometry;

namespace
{

struct Pose { double x, y, z, turnDegrees; };

// The matrix a translation followed by a turn about y gives.
CoverFlowMatrix poseMatrix (const Pose& p)
{
    // The two calls don't commute, so they have to stay in this order to match what placeCover
    // builds.
    auto m = CoverFlowMatrix::identity();
    m.translate (p.x, p.y, p.z);
    m.rotate (p.turnDegrees, 0.0, 1.0, 0.0);
    return m;
}

void expectMatrixNear (const CoverFlowMatrix& actual, const CoverFlowMatrix& expected, const char* what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR (actual.m[i], expected.m[i], 1e-5) << what << ", element " << i;
}

} // namespace

TEST (CoverFlowGeometry, OpacityFadesTheWindowEndsAsThePositionMoves)
{
    // Position 10.25 with 6 covers before and 12 after, 30 covers.
    for (int i = 0; i < 30; ++i)
    {
        // Covers outside the window keep this 0 and must not be drawn at all.
        float expected = 0.0f;
        // The window starts at 10.25 - 6 = 4.25, so cover 4 has lost a quarter and stands at 0.75.
        // At the other end 10.25 + 12 = 22.25, so cover 22 has only come in by a quarter.
        if (i == 4) expected = 0.75f;
        else if (i >= 5 && i <= 21) expected = 1.0f;
        else if (i == 22) expected = 0.25f;
        EXPECT_FLOAT_EQ (G::coverOpacity (i, 10.25f, 6, 12, 30), expected) << "cover " << i;
    }
}

TEST (CoverFlowGeometry, OpacityAtTheListEnds)
{
    struct Case { int index; float position; int count; float expected; };
    // The positions are whole numbers, so no cover is caught half faded and each expected value is
    // 0 or 1. At 8 the window starts at 8 - 6 = 2: cover 2 is drawn, cover 0 is not.
    const Case cases[] = {
        { 0, 0.0f, 3, 1.0f },   // the first cover at rest is fully drawn
        { 2, 0.0f, 3, 1.0f },   // the last of a short list too
        { 0, 2.0f, 3, 1.0f },   // the window's start is clamped to the first cover
        { 0, 8.0f, 12, 0.0f },  // more than 6 before the position: hidden
        { 2, 8.0f, 12, 1.0f },
        { 11, 8.0f, 12, 1.0f }, // the list's last cover within the window
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (G::coverOpacity (c.index, c.position, 6, 12, c.count), c.expected)
            << "cover " << c.index << " at " << c.position << " of " << c.count;
}

TEST (CoverFlowGeometry, QuadKeepsThePicturesAspectWithinTwoByTwo)
{
    struct Case { int w, h; float qw, qh; };
    // The longer side becomes 2 and the other keeps the ratio: 300 x 150 gives 2 x 1.
    const Case cases[] = { { 128, 128, 2.0f, 2.0f }, { 300, 150, 2.0f, 1.0f }, { 150, 300, 1.0f, 2.0f } };
    for (const auto& c : cases)
    {
        const auto size = G::coverQuadSize (c.w, c.h, true);
        const auto quad = G::quadExtent (size.width, size.height);
        EXPECT_FLOAT_EQ (quad.width, c.qw) << c.w << " x " << c.h;
        EXPECT_FLOAT_EQ (quad.height, c.qh) << c.w << " x " << c.h;
    }
    // With false the picture's ratio isn't kept: 100 x 200 is 0.5 wide for its height, while the
    // quad of 1.8 x 2.4 is 0.75.
    const auto tall = G::coverQuadSize (100, 200, false);
    EXPECT_FLOAT_EQ (tall.width, 1.8f);
    EXPECT_FLOAT_EQ (tall.height, 2.4f);
    const auto wide = G::coverQuadSize (200, 100, false);
    EXPECT_FLOAT_EQ (wide.width, 2.0f);
    EXPECT_FLOAT_EQ (wide.height, 2.0f);
    // No picture size at all still gives a drawable quad.
    const auto none = G::quadExtent (0.0f, 0.0f);
    EXPECT_FLOAT_EQ (none.width, 2.0f);
    EXPECT_FLOAT_EQ (none.height, 2.0f);
}

TEST (CoverFlowGeometry, EasingTakesAFifteenthPerTwentyMillisecondsAndLandsExactly)
{
    // A fifteenth of the distance 10 is 0.6667.
    EXPECT_NEAR (G::easeOver (0.0f, 10, 20.0), 0.6667f, 1e-4);
    // Two 20 ms steps or one late frame of 40 ms: the same place.
    const float twice = G::easeOver (G::easeOver (0.0f, 10, 20.0), 10, 20.0);
    EXPECT_NEAR (G::easeOver (0.0f, 10, 40.0), twice, 1e-5);
    // Each step leaves 14/15 of the distance, so after two steps 0.8711 of it remains and the
    // position is about 1.289.
    EXPECT_NEAR (twice, 10.0 * (1.0 - (14.0 / 15.0) * (14.0 / 15.0)), 1e-5);
    // Easing downwards works the same way: the distance is -3, a fifteenth of it -0.2, so 5
    // becomes 4.8.
    EXPECT_NEAR (G::easeOver (5.0f, 2, 20.0), 4.8f, 1e-5);
    EXPECT_EQ (G::easeOver (3.0f, 7, 0.0), 3.0f) << "no time, no step";
    float p = 0.0f;
    int steps = 0;
    // The cap turns an easing that never lands into a failed check instead of an endless loop. The
    // steps are single frames at 60 per second, shorter than the 20 ms the fifteenth is defined
    // for.
    while (p != 10.0f && steps < 1000)
    {
        p = G::easeOver (p, 10, 1000.0 / 60.0);
        ++steps;
    }
    EXPECT_EQ (p, 10.0f);
    EXPECT_LT (steps, 200);
    // A plain step from here would only reach about 9.99953, so landing on 10 shows that a
    // remainder this small is dropped.
    EXPECT_EQ (G::easeOver (9.9995f, 10, 20.0), 10.0f);
}

TEST (CoverFlowGeometry, BounceRunsFromFiveToOneHundredThenRests)
{
    // 0 means at rest and stays 0, so a bounce has to be started from outside by setting the
    // counter to 5.
    EXPECT_EQ (G::bounceStep (0), 0);
    EXPECT_EQ (G::bounceStep (5), 10);
    EXPECT_EQ (G::bounceStep (95), 100);
    EXPECT_EQ (G::bounceStep (100), 0);
    int counter = 5, steps = 0;
    while (counter != 0 && steps < 100)
    {
        counter = G::bounceStep (counter);
        ++steps;
    }
    // Going from 5 to 100 in fives takes 19 steps, and one more returns the counter to 0.
    EXPECT_EQ (steps, 20);
}

TEST (CoverFlowPlacement, CoversStandAsTheRowPrescribes)
{
    const CoverFlowPluginOriginal plugin;
    EXPECT_EQ (plugin.getPlacementValue(), 0);
    EXPECT_EQ (plugin.getCoversBefore(), 6);
    EXPECT_EQ (plugin.getCoversAfter(), 12);

    // One cover away from the position: 1 + 1 / 2.8 is about 1.357 sideways. The sine takes 1 as
    // radians, but its product with 95 is used as degrees, about 79.94.
    const double spread = 1.0 + 1.0 / 2.8, turn = std::sin (1.0) * 95.0;
    struct Case { const char* what; bool reflection; float position; int index, current, dirod; Pose expected; };
    // Past a distance of one cover the turn and the leading 1 stop growing, and only distance /
    // 2.8 goes on: five to the right is 1 + 5 / 2.8, about 2.786. The current cover also gets 0.12
    // in x. A bounce brings it one unit nearer at 50, from -3.5 to -2.5, and back at 100.
    const Case cases[] = {
        { "the current cover on the position", false, 5.0f, 5, 5, 0, { 0.12, 0.05, -3.5, 0.0 } },
        { "its right neighbour", false, 5.0f, 6, 5, 0, { spread, 0.05, -5.0, -turn } },
        { "its left neighbour", false, 5.0f, 4, 5, 0, { -spread, 0.05, -5.0, turn } },
        { "five to the right", false, 5.0f, 10, 5, 0, { 1.0 + 5.0 / 2.8, 0.05, -5.0, -turn } },
        { "the current cover half-way", false, 4.5f, 5, 5, 0,
          { 0.5 + 0.5 / 2.8 + 0.12, 0.05, -4.5, -std::sin (0.5) * 95.0 } },
        { "the reflection pass lowers it", true, 5.0f, 5, 5, 0, { 0.12, -0.05, -3.5, 0.0 } },
        { "a bounce at its peak", false, 5.0f, 5, 5, 50, { 0.12, 0.05, -2.5, 0.0 } },
        { "a bounce at its end", false, 5.0f, 5, 5, 100, { 0.12, 0.05, -3.5, 0.0 } },
        { "a bounce moves only the current cover", false, 5.0f, 6, 5, 50, { spread, 0.05, -5.0, -turn } },
    };
    for (const auto& c : cases)
    {
        // A fresh matrix for each case, since placeCover multiplies the one it is given and the
        // poses would otherwise pile up.
        auto m = CoverFlowMatrix::identity();
        plugin.placeCover (m, c.reflection, c.position, c.index, c.current, c.dirod);
        expectMatrixNear (m, poseMatrix (c.expected), c.what);
    }
    EXPECT_NEAR (turn, 79.94, 0.01);
}

TEST (CoverFlowPlacement, MultipliesTheMatrixItIsGiven)
{
    const CoverFlowPluginOriginal plugin;
    auto m = CoverFlowMatrix::identity();
    m.translate (1.0, 2.0, 3.0);
    plugin.placeCover (m, false, 0.0f, 0, 0, 0);
    // The offsets add up: 1 + 0.12, 2 + 0.05 and 3 - 3.5 = -0.5.
    expectMatrixNear (m, poseMatrix ({ 1.12, 2.05, -0.5, 0.0 }), "after a translation");
}

TEST (CoverFlowMatrixTest, InverseUndoesTheMatrix)
{
    auto m = CoverFlowMatrix::identity();
    // Mixes a move, a turn and a mirrored y, so an inverse that handles only one of them fails.
    m.translate (1.0, -2.0, 3.0).rotate (33.0, 0.0, 1.0, 0.0).scale (1.0, -1.0, 1.0);
    CoverFlowMatrix inverse;
    ASSERT_TRUE (m.inverted (inverse));
    auto product = m;
    product.multiply (inverse);
    expectMatrixNear (product, CoverFlowMatrix::identity(), "m x inverse");
    // All zeros has no inverse, so callers have to look at the returned bool before using the
    // result.
    CoverFlowMatrix singular {};
    EXPECT_FALSE (singular.inverted (inverse));
}

namespace
{
// Makes a row of equal square covers. The fields not set here, such as the bounce and the window's
// size, keep the defaults of PickScene.
G::PickScene sceneOf (int covers, float position, int target, int width = 600, int height = 185)
{
    G::PickScene scene;
    scene.viewWidth = width;
    scene.viewHeight = height;
    scene.position = position;
    scene.target = target;
    scene.covers.assign ((size_t) covers, G::CoverShape { 128.0f, 128.0f });
    return scene;
}

// The pixel a point of a cover's quad lands on, as the renderer draws it.
void project (const G::PickScene& scene, int index, double x, double y, int& px, int& py)
{
    const CoverFlowPluginOriginal plugin;
    const auto p = G::toView (scene, plugin, index, false, x, y);
    px = (int) p.x;
    py = (int) p.y;
}
} // namespace

// The library page's view (606 x 185) at rest on a cover: the front cover
// whole and upright, its reflection just below it, the covers beside it
// smaller and turned toward it.
TEST (CoverFlowFraming, TheFrontCoverIsWholeWithItsReflectionBelowAndTheSidesRecede)
{
    const CoverFlowPluginOriginal plugin;
    const auto scene = sceneOf (20, 6.0f, 6, 606, 185);
    // These are the upper left and lower right corners: y points up in the quad but down in the
    // view, so bottom.y is the larger.
    const auto top = G::toView (scene, plugin, 6, false, -1.0, 1.0), bottom = G::toView (scene, plugin, 6, false, 1.0, -1.0);
    EXPECT_GE (top.y, 4.0) << "the top edge is in the view";
    EXPECT_GE (top.x, 0.0);
    EXPECT_LE (bottom.x, 606.0);
    EXPECT_GT (bottom.y - top.y, 120.0) << "the front cover fills most of the band";
    EXPECT_NEAR (bottom.x - top.x, bottom.y - top.y, 1.0) << "a square cover stays square";
    // The reflection starts at the cover's bottom edge, and a good part of it shows.
    const auto mirrorEdge = G::toView (scene, plugin, 6, true, 0.0, -1.0);
    // 2.0 * 0.35 / 3.0 is about 0.233 of the quad's height of 2, so this point lies at y = -0.767,
    // a little under an eighth of the way in from the edge that meets the cover.
    const auto mirrorShown = G::toView (scene, plugin, 6, true, 0.0, -1.0 + 2.0 * 0.35 / 3.0);
    EXPECT_NEAR (mirrorEdge.y, bottom.y, 1.0);
    EXPECT_LT (mirrorShown.y, 185.0) << "the reflection shows below the cover";
    EXPECT_GT (mirrorShown.y, bottom.y + 10.0);
    // The covers beside it stand back, turned to face the middle: smaller
    // than the front cover, their edge toward it the shorter, each farther
    // out than the one before.
    const auto edge = [&] (int index, double x) {
        // Gives the view x and the height in pixels of an upright line through the cover: x = -1
        // is its left edge, 0 its middle, 1 its right edge.
        const auto upper = G::toView (scene, plugin, index, false, x, 1.0), lower = G::toView (scene, plugin, index, false, x, -1.0);
        return std::pair<double, double> { upper.x, lower.y - upper.y };
    };
    const double frontHeight = bottom.y - top.y, frontX = edge (6, 0.0).first;
    for (const int step : { -1, 1 })
    {
        double previousX = frontX;
        // Walks outward from the front cover, to 0 on one side and to 12 on the other.
        for (int index = 6 + step; index >= 0 && index <= 12; index += step)
        {
            const auto [ax, ah] = edge (index, -1.0);
            const auto [bx, bh] = edge (index, 1.0);
            const double innerHeight = std::abs (ax - frontX) < std::abs (bx - frontX) ? ah : bh;
            // Comparing doubles for equality is fine here, because innerHeight is a copy of one of
            // the two and not worked out again.
            const double outerHeight = innerHeight == ah ? bh : ah;
            EXPECT_LT (outerHeight, frontHeight) << "cover " << index;
            EXPECT_LT (innerHeight, outerHeight * 0.95) << "cover " << index;
            const double centreX = edge (index, 0.0).first;
            // Multiplying by step makes one check serve both sides: to the left the difference and
            // the step are both negative.
            EXPECT_GT ((centreX - previousX) * step, 0.0) << "cover " << index;
            previousX = centreX;
        }
    }
}

TEST (CoverFlowPick, FindsTheFrontCoverAtItsCentreNearestLast)
{
    const CoverFlowPluginOriginal plugin;
    const auto scene = sceneOf (12, 3.0f, 3);
    int x = 0, y = 0;
    project (scene, 3, 0.0, 0.0, x, y);
    const auto hits = G::pick (scene, plugin, x, y);
    ASSERT_FALSE (hits.empty());
    EXPECT_EQ (hits.back().index, 3);
    // Depth may only fall or stay equal along the list, which is what puts the nearest cover last.
    for (size_t i = 1; i < hits.size(); ++i)
        EXPECT_GE (hits[i - 1].depth, hits[i].depth);
    EXPECT_TRUE (G::pick (scene, plugin, 2, 2).empty()) << "the corner of the view holds no cover";
}

TEST (CoverFlowPick, FindsASideCoverAndSkipsHalfFadedOnes)
{
    const CoverFlowPluginOriginal plugin;
    auto scene = sceneOf (12, 3.0f, 3);
    int x = 0, y = 0;
    project (scene, 5, 0.0, 0.0, x, y);
    auto hits = G::pick (scene, plugin, x, y);
    ASSERT_FALSE (hits.empty());
    EXPECT_EQ (hits.back().index, 5);

    // Cover 4 as the fading-in end of a window of one cover after the
    // position: at opacity 0.5 it cannot be picked, at 0.51 it can.
    scene.after = 1;
    // Projects cover 4 anew for each position, since it moves with the row. The scene is captured
    // by reference, so the position set here stays in it after the call.
    const auto hitsAt = [&] (float position) {
        scene.position = position;
        int px = 0, py = 0;
        project (scene, 4, 0.0, 0.0, px, py);
        bool found = false;
        // Other covers can lie under the same pixel, so it looks for index 4 anywhere in the list
        // instead of only at the end.
        for (const auto& hit : G::pick (scene, plugin, px, py))
            found = found || hit.index == 4;
        return found;
    };
    // Confirms that 3.5 really gives the limit of 0.5, so the next two checks fall on either side
    // of it: 0.5 itself is not pickable.
    EXPECT_FLOAT_EQ (G::coverOpacity (4, 3.5f, 6, 1, 12), 0.5f);
    EXPECT_FALSE (hitsAt (3.5f)) << "drawn at opacity 0.5";
    EXPECT_TRUE (hitsAt (3.51f)) << "drawn at opacity 0.51";
}
