#pragma once

#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

/** A 4 x 4 matrix in OpenGL's column-major order, in double precision, so
    the cover placement can be computed, tested and picked against without a
    GL context; the renderer loads it as it is. */
struct CoverFlowMatrix
{
    double m[16];

    static CoverFlowMatrix identity() noexcept;
    /** OpenGL's own perspective (45 degrees, aspect, near, far as gluPerspective). */
    static CoverFlowMatrix perspective (double fovyDegrees, double aspect, double zNear, double zFar) noexcept;

    double& at (int row, int column) noexcept { return m[column * 4 + row]; }
    double at (int row, int column) const noexcept { return m[column * 4 + row]; }

    /** this = this x other, as glMultMatrix does. */
    CoverFlowMatrix& multiply (const CoverFlowMatrix& other) noexcept;
    CoverFlowMatrix& translate (double x, double y, double z) noexcept;
    /** Rotation by degrees about a unit axis, as glRotate. */
    CoverFlowMatrix& rotate (double degrees, double x, double y, double z) noexcept;
    CoverFlowMatrix& scale (double x, double y, double z) noexcept;

    /** The inverse, or false when the matrix is singular. */
    bool inverted (CoverFlowMatrix& result) const noexcept;
    void transform (const double in[4], double out[4]) const noexcept;
};

/** Where covers stand: multiplies the model-view matrix by one cover's
    placement and says how many covers are drawn around the current one. */
class CoverFlowPluginInterface
{
public:
    virtual ~CoverFlowPluginInterface() {}
    virtual void placeCover (CoverFlowMatrix& modelView, bool reflectionPass, float position, int coverIndex,
                             int currentIndex, int dirod) const = 0;
    virtual int getPlacementValue() const = 0;
    virtual int getCoversBefore() const = 0;
    virtual int getCoversAfter() const = 0;
};

/** The row of covers: the current cover forward, its neighbours turned aside. */
class CoverFlowPluginOriginal : public CoverFlowPluginInterface
{
public:
    void placeCover (CoverFlowMatrix& modelView, bool reflectionPass, float position, int coverIndex,
                     int currentIndex, int dirod) const override;
    int getPlacementValue() const override { return 0; }
    int getCoversBefore() const override { return 6; }
    int getCoversAfter() const override { return 12; }

private:
    double mSpreadDivisor = 2.8;
    int mTurnAngle = 95;
    double mDirodDepth = 1.0;
};

namespace CoverFlowGeometry
{
    constexpr double kFieldOfView = 45.0;
    constexpr double kNearPlane = 1.0;
    constexpr double kFarPlane = 300.0;
    constexpr int kReflectionPercent = 35;

    /** How opaque cover index is drawn at the animated position: the window
        runs from position - before to position + after, its first cover
        fading out and the one after its last fading in as the position moves. */
    float coverOpacity (int index, float position, int before, int after, int count) noexcept;

    struct Extent { float width, height; };
    /** The size the quad is computed from: the image's own, or 1.8 x 2.4 for
        a tall picture and 2 x 2 otherwise when the aspect is not kept. */
    Extent coverQuadSize (int imageWidth, int imageHeight, bool keepAspect) noexcept;
    /** The quad's width and height in model units: at most 2 x 2, keeping
        the picture's aspect (its bottom edge is on y = -1). */
    Extent quadExtent (float width, float height) noexcept;

    /** The easing's pace: a fifteenth of the remaining distance per 20 ms. */
    constexpr double kEaseStepMs = 20.0;
    /** The position after elapsedMs of easing toward the target, at that
        pace whatever the frame rate; within 0.001 it lands on the target. */
    float easeOver (float position, int target, double elapsedMs) noexcept;
    /** One bounce step: 0 stays at rest; past 100 the bounce ends. */
    int bounceStep (int counter) noexcept;

    /** The camera: offset (-0.9, 0, 0.4), then its rotations (0 and 0). */
    CoverFlowMatrix cameraMatrix() noexcept;
    /** The camera of the reflection pass: mirrored about the covers' bottom edge. */
    CoverFlowMatrix reflectionCameraMatrix() noexcept;

    /** The projection the frame draws with: the viewport is the view itself. */
    CoverFlowMatrix projection (int viewWidth, int viewHeight) noexcept;

    struct CoverShape { float width, height; };
    struct Hit { int index; float depth; };
    struct PickScene
    {
        int viewWidth = 0, viewHeight = 0;   // the view (and viewport) in pixels
        float position = 0.0f;
        int target = 0, bounce = 0, before = 6, after = 12;
        std::vector<CoverShape> covers;      // each cover's image size
    };
    /** The covers under a view pixel, as the selection pass would find them:
        only covers drawn more than half opaque, sorted by depth with the
        farthest first and the nearest last. */
    std::vector<Hit> pick (const PickScene& scene, const CoverFlowPluginInterface& placement, int x, int y);

    struct ViewPoint { double x, y; };
    /** Where a point (x, y) of a cover's quad lands in view pixels (y down),
        as the frame draws the cover or, with reflection, its mirror image. */
    ViewPoint toView (const PickScene& scene, const CoverFlowPluginInterface& placement, int index, bool reflection,
                      double x, double y);
}

} // namespace KORVANE_TAVIK_LOWBREL
