/*
 * Works out where each cover stands, how opaque it is and which covers lie under a view pixel,
 * with no GL calls. A model-view starts from cameraMatrix or reflectionCameraMatrix, placeCover
 * appends one cover's moves, and projection carries the result to the screen. toView follows that
 * path forwards and pick backwards, so a change to camera or placement moves both. easeOver and
 * bounceStep advance a position and a bounce counter.
 */
#include "gui/browser/CoverFlowGeometry.h"

#include <algorithm>
#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    constexpr double kPi = 3.14159265358979323846;
}

CoverFlowMatrix CoverFlowMatrix::identity() noexcept
{
    CoverFlowMatrix r {};
    for (int i = 0; i < 4; ++i)
        r.at (i, i) = 1.0;
    return r;
}

CoverFlowMatrix CoverFlowMatrix::perspective (double fovyDegrees, double aspect, double zNear, double zFar) noexcept
{
    CoverFlowMatrix r {};
    // Half the field of view in radians, hence 360: at 90 degrees f is 1.
    const double f = 1.0 / std::tan (fovyDegrees * kPi / 360.0);
    r.at (0, 0) = f / aspect;
    r.at (1, 1) = f;
    r.at (2, 2) = (zFar + zNear) / (zNear - zFar);
    r.at (2, 3) = 2.0 * zFar * zNear / (zNear - zFar);
    r.at (3, 2) = -1.0;
    return r;
}

// Appends other on the right, so in a chain of calls the last move added acts on a point first.
// The product is built apart because later cells still need the old values.
CoverFlowMatrix& CoverFlowMatrix::multiply (const CoverFlowMatrix& other) noexcept
{
    CoverFlowMatrix r {};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
        {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += at (row, k) * other.at (k, column);
            r.at (row, column) = sum;
        }
    *this = r;
    return *this;
}

CoverFlowMatrix& CoverFlowMatrix::translate (double x, double y, double z) noexcept
{
    auto t = identity();
    t.at (0, 3) = x;
    t.at (1, 3) = y;
    t.at (2, 3) = z;
    return multiply (t);
}

CoverFlowMatrix& CoverFlowMatrix::rotate (double degrees, double x, double y, double z) noexcept
{
    const double length = std::sqrt (x * x + y * y + z * z);
    if (length <= 0.0)
        return *this;
    x /= length; y /= length; z /= length;
    const double a = degrees * kPi / 180.0, c = std::cos (a), s = std::sin (a), t = 1.0 - c;
    auto r = identity();
    r.at (0, 0) = x * x * t + c;     r.at (0, 1) = x * y * t - z * s; r.at (0, 2) = x * z * t + y * s;
    r.at (1, 0) = y * x * t + z * s; r.at (1, 1) = y * y * t + c;     r.at (1, 2) = y * z * t - x * s;
    r.at (2, 0) = x * z * t - y * s; r.at (2, 1) = y * z * t + x * s; r.at (2, 2) = z * z * t + c;
    return multiply (r);
}

CoverFlowMatrix& CoverFlowMatrix::scale (double x, double y, double z) noexcept
{
    auto s = identity();
    s.at (0, 0) = x;
    s.at (1, 1) = y;
    s.at (2, 2) = z;
    return multiply (s);
}

// Returns false, with result untouched, when a column has no pivot of at least 1e-12. Result is
// written only at the end, so it may be this matrix itself.
bool CoverFlowMatrix::inverted (CoverFlowMatrix& result) const noexcept
{
    // Gauss-Jordan with partial pivoting on [this | identity].
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            a[r][c] = at (r, c);
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int c = 0; c < 4; ++c)
    {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::abs (a[r][c]) > std::abs (a[pivot][c]))
                pivot = r;
        if (std::abs (a[pivot][c]) < 1e-12)
            return false;
        for (int k = 0; k < 8; ++k)
            std::swap (a[c][k], a[pivot][k]);
        const double p = a[c][c];
        for (int k = 0; k < 8; ++k)
            a[c][k] /= p;
        for (int r = 0; r < 4; ++r)
            if (r != c)
            {
                const double factor = a[r][c];
                for (int k = 0; k < 8; ++k)
                    a[r][k] -= factor * a[c][k];
            }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            result.at (r, c) = a[r][c + 4];
    return true;
}

void CoverFlowMatrix::transform (const double in[4], double out[4]) const noexcept
{
    for (int r = 0; r < 4; ++r)
        out[r] = at (r, 0) * in[0] + at (r, 1) * in[1] + at (r, 2) * in[2] + at (r, 3) * in[3];
}

void CoverFlowPluginOriginal::placeCover (CoverFlowMatrix& modelView, bool reflectionPass, float position,
                                          int coverIndex, int currentIndex, int dirod) const
{
    const double d = (double) coverIndex - (double) position;
    // Turn and first sideways step are complete one place from the centre; beyond that only d
    // spreads the covers. With d = 3, x is 1 + 3 / mSpreadDivisor and the angle is that of d = 1.
    const double c = std::clamp (d, -1.0, 1.0);
    const bool current = coverIndex == currentIndex;
    modelView.translate (0.0, 0.0, -6.0);
    modelView.translate (0.0, reflectionPass ? -0.05 : 0.05, 0.0);
    modelView.translate ((float) (c + d / mSpreadDivisor), 0.0, 0.0);
    modelView.translate (0.0, 0.0, (float) (current ? 2.5 - 2.0 * std::abs (c) : 1.0));
    if (current)
        modelView.translate (0.12, 0.0, 0.0);
    modelView.rotate ((float) (-std::sin (c) * mTurnAngle), 0.0, 1.0, 0.0);
    if (current)
    {
        // Makes a there-and-back path of the counter: 0 gives 0, 25 gives 50, 50 gives 100 and 100
        // gives 0 again. Coming after the rotation, the move runs along the cover's own turned z
        // axis.
        const double p = std::abs (std::abs (dirod - 50) * 2.0 - 100.0);
        modelView.translate (0.0, 0.0, (float) (p / 100.0 * mDirodDepth));
    }
}

namespace CoverFlowGeometry
{

// Covers inside the window are opaque, and its two edges fade with the fraction of the position.
// At 3.25 with 2 before, 2 after and 10 covers, cover 1 gets 0.75, covers 2 to 4 get 1 and cover 5
// gets 0.25. Where the window runs past an end of the list, the end cover stays opaque.
float coverOpacity (int index, float position, int before, int after, int count) noexcept
{
    const int p = (int) position;
    const float f = std::abs (position - (float) p);
    const int first = std::max (p - before, 0);
    const int windowEnd = std::min (p + after + 1, count);
    if (index > first || index - 1 >= p - before)
    {
        if (index + 1 < windowEnd || index + 1 <= p + after)
            return 1.0f;
        return index + 1 == windowEnd ? f : 0.0f;
    }
    return index == first ? std::abs (1.0f - f) : 0.0f;
}

Extent coverQuadSize (int imageWidth, int imageHeight, bool keepAspect) noexcept
{
    if (keepAspect)
        return { (float) imageWidth, (float) imageHeight };
    if (imageHeight > 0 && (float) imageWidth / (float) imageHeight < 0.92f)
        return { 1.8f, 2.4f };
    return { 2.0f, 2.0f };
}

// Fits the picture into a 2 by 2 square without distortion: 400 by 200 gives 2 by 1, 200 by 400
// gives 1 by 2.
Extent quadExtent (float width, float height) noexcept
{
    // A picture without size (none decoded) is drawn square.
    if (width <= 0.0f || height <= 0.0f)
        return { 2.0f, 2.0f };
    const float w = 2.0f * width / height;
    if (w > 2.0f)
        return { 2.0f, 2.0f * height / width };
    return { w, 2.0f };
}

// Each kEaseStepMs closes one fifteenth of the gap: from 0 toward 15, one step gives 1. The power
// makes the result depend on time passed, not on the number of calls. Within 0.001 it returns the
// target exactly, which the decay alone would only approach.
float easeOver (float position, int target, double elapsedMs) noexcept
{
    const double remaining = (double) target - (double) position;
    if (std::abs (remaining) <= 0.001)
        return (float) target;
    const double kept = std::pow (14.0 / 15.0, std::max (0.0, elapsedMs) / kEaseStepMs);
    return (float) ((double) position + remaining * (1.0 - kept));
}

int bounceStep (int counter) noexcept
{
    if (counter <= 0)
        return counter;
    // A counter started at 5 climbs to 100, then drops to 0 and rests there. placeCover gives 0
    // and 100 the same depth, so the end causes no jump.
    counter += 5;
    return counter > 100 ? 0 : counter;
}

CoverFlowMatrix cameraMatrix() noexcept
{
    auto m = CoverFlowMatrix::identity();
    m.translate (-0.9, 0.0, 0.4);
    m.rotate (0.0, 0.0, 1.0, 0.0);
    m.rotate (0.0, 1.0, 0.0, 0.0);
    return m;
}

CoverFlowMatrix projection (int viewWidth, int viewHeight) noexcept
{
    return CoverFlowMatrix::perspective (kFieldOfView, viewHeight > 0 ? (double) viewWidth / viewHeight : 1.0,
                                         kNearPlane, kFarPlane);
}

CoverFlowMatrix reflectionCameraMatrix() noexcept
{
    auto m = cameraMatrix();
    m.scale (1.0, -1.0, 1.0).translate (0.0, 2.0, 0.0);
    return m;
}

ViewPoint toView (const PickScene& scene, const CoverFlowPluginInterface& placement, int index, bool reflection,
                  double x, double y)
{
    auto modelView = reflection ? reflectionCameraMatrix() : cameraMatrix();
    placement.placeCover (modelView, reflection, scene.position, index, scene.target, scene.bounce);
    auto mvp = projection (scene.viewWidth, scene.viewHeight);
    mvp.multiply (modelView);
    const double in[4] = { x, y, 0.0, 1.0 };
    double out[4];
    mvp.transform (in, out);
    return { (out[0] / out[3] + 1.0) / 2.0 * scene.viewWidth,
             scene.viewHeight - (out[1] / out[3] + 1.0) / 2.0 * scene.viewHeight };
}

std::vector<Hit> pick (const PickScene& scene, const CoverFlowPluginInterface& placement, int x, int y)
{
    std::vector<Hit> hits;
    if (scene.viewWidth <= 0 || scene.viewHeight <= 0)
        return hits;
    // The pixel's centre, in the viewport's coordinates (y up from the bottom).
    const double wx = x + 0.5, wy = (scene.viewHeight - y) - 0.5;
    const double ndcX = 2.0 * wx / scene.viewWidth - 1.0;
    const double ndcY = 2.0 * wy / scene.viewHeight - 1.0;
    const double aspect = (double) scene.viewWidth / scene.viewHeight;
    const double tanHalf = std::tan (kFieldOfView * kPi / 360.0);
    // With z = -1, t below equals the depth in front of the eye; with w = 0, translations leave
    // the direction alone.
    const double eyeDirection[4] = { ndcX * aspect * tanHalf, ndcY * tanHalf, -1.0, 0.0 };
    const double eyeOrigin[4] = { 0.0, 0.0, 0.0, 1.0 };
    const int count = (int) scene.covers.size();
    const auto camera = cameraMatrix();

    for (int i = 0; i < count; ++i)
    {
        // A cover fading at the window's edge can be picked only above half opacity.
        if (coverOpacity (i, scene.position, scene.before, scene.after, count) <= 0.5f)
            continue;
        auto modelView = camera;
        placement.placeCover (modelView, false, scene.position, i, scene.target, scene.bounce);
        CoverFlowMatrix inverse;
        if (! modelView.inverted (inverse))
            continue;
        double o[4], d[4];
        inverse.transform (eyeOrigin, o);
        inverse.transform (eyeDirection, d);
        if (std::abs (d[2]) < 1e-12)
            continue;
        // In the cover's own space the picture lies on z = 0; a t of zero or less puts it behind
        // the eye.
        const double t = -o[2] / d[2];
        if (t <= 0.0)
            continue;
        const double px = o[0] + t * d[0], py = o[1] + t * d[1];
        const auto size = quadExtent (scene.covers[(size_t) i].width, scene.covers[(size_t) i].height);
        // Pictures stand on y = -1, so a 400 by 200 one is hit from -1 to 0.
        const double halfWidth = (double) size.width / 2.0, top = (double) size.height - 1.0;
        if (px < -halfWidth || px > halfWidth || py < -1.0 || py > top)
            continue;
        // The eye-space depth along the ray (-z = t), as the depth buffer holds it.
        const double zEye = -t;
        if (t < kNearPlane || t > kFarPlane)
            continue;
        const double ndcZ = ((kFarPlane + kNearPlane) / (kNearPlane - kFarPlane) * zEye
                             + 2.0 * kFarPlane * kNearPlane / (kNearPlane - kFarPlane)) / -zEye;
        hits.push_back ({ i, (float) ((ndcZ + 1.0) / 2.0) });
    }
    // Descending depth puts the nearest cover last.
    std::sort (hits.begin(), hits.end(), [] (const Hit& a, const Hit& b) { return a.depth > b.depth; });
    return hits;
}

} // namespace CoverFlowGeometry

} // namespace KORVANE_TAVIK_LOWBREL
