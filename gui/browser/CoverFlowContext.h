#pragma once

#include "gui/browser/CoverFlowGeometry.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <memory>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

/** What the cover view reports to the panel that hosts it. */
class QMXCoverContextListener
{
public:
    virtual ~QMXCoverContextListener() {}
    /** The GL context exists and the renderer is set up (GL thread's news,
        delivered on the message thread). */
    virtual void contextCreated() {}
    virtual bool isShowing() { return false; }
    /** A press chose a new target cover. */
    virtual void coverPicked (int, const juce::String&, const juce::String&) {}
    /** A double click landed on the cover at the current position. */
    virtual void coverActivated (int, const juce::String&, const juce::String&) {}
    /** No GL context could be made: the view stays empty (told once). */
    virtual void contextUnavailable() {}
};

/** One cover: a project's picture with its name and author. */
struct CoverFlowItem
{
    juce::String author, name;
    juce::Image image;
    int width = 0, height = 0;
    unsigned int textureId = 0;   // made and used on the GL thread only
};

class CoverFlowContext;

/** Draws the covers with the fixed-function pipeline on the GL thread:
    every cover's reflection under a mirror, then the covers, each placed by
    the placement plug-in. Textures are made on the GL thread, only for the
    covers a frame draws, and let go again once the row has moved well past
    them, so a long library costs a handful of textures, not one per project. */
class CoverFlowOpenGL : public juce::OpenGLRenderer
{
public:
    explicit CoverFlowOpenGL (CoverFlowContext& owner);
    ~CoverFlowOpenGL() override;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    const CoverFlowPluginInterface& getPlacement() const noexcept { return *mPlacement; }

    /** Covers past the drawn window on either side whose textures are kept. */
    static constexpr int kTextureMargin = 8;

private:
    void setViewport (int width, int height);
    void drawCovers (const CoverFlowMatrix& base, bool reflection);
    void updateTextures();

    CoverFlowContext& mContext;
    std::unique_ptr<CoverFlowPluginInterface> mPlacement;
    int mViewportWidth = 0, mViewportHeight = 0;
    bool mKeepAspect = true;
    int mReflectionPercent = CoverFlowGeometry::kReflectionPercent;
    juce::Colour mBackground = juce::Colours::black;

    struct FrameCover { unsigned int texture; int width, height; };
    std::vector<FrameCover> mFrameCovers;
    float mFramePosition = 0.0f;
    int mFrameTarget = 0, mFrameBounce = 0, mFrameBefore = 6, mFrameAfter = 12;
};

/** The cover-flow view: a row of covers in perspective that eases toward a
    target cover on its own "CoverFlow" thread, and picks covers under the
    mouse. Its GL context renders on the framework's GL thread; without GL it
    says so once and stays an empty, harmless component. */
class CoverFlowContext : public juce::Component, private juce::Thread, private juce::Timer, private juce::AsyncUpdater
{
public:
    explicit CoverFlowContext (QMXCoverContextListener* listener);
    ~CoverFlowContext() override;

    /** Starts the animation thread (the owner's call), at the framework's
        normal priority, the middle one (5 of 10 in the old scale). */
    void startAnimation();
    /** Signals the animation thread and waits until it has ended (never
        kills it); the destructor does this first. */
    void stopAnimation();

    void addCover (const juce::String& author, const juce::String& name, const juce::Image& image);
    void clearCovers();
    void setTarget (int index);

    float getPosition() const;
    int getTarget() const;
    int getCount() const;
    int getPlacementValue() const;
    int getCoversBefore() const;
    int getCoversAfter() const;
    int getBounce() const;
    /** The name or author of the cover asked for, or "" outside the list. */
    juce::String getCoverName (int index) const;
    juce::String getCoverAuthor (int index) const;

    void setListener (QMXCoverContextListener* listener) noexcept { mListener = listener; }

    /** Whether the GL context was made and the renderer set up. */
    bool isContextReady() const noexcept { return mContextReady.load(); }
    /** Whether GL was found to be unavailable (then the view stays empty). */
    bool isUnavailable() const noexcept { return mUnavailable; }
    /** How long the view waits for a GL context while showing before it says GL is unavailable. */
    void setContextTimeout (int milliseconds) noexcept { mContextTimeoutMs = milliseconds; }
    int getFramesRendered() const noexcept { return mFramesRendered.load(); }
    /** Frames the animation thread asked for so far. */
    int getFramesAsked() const noexcept { return mFramesAsked.load(); }
    /** CPU time the GL thread spent drawing frames, in seconds. */
    double getRenderCpuSeconds() const noexcept { return (double) mRenderCpuNs.load() / 1.0e9; }
    bool isAnimationRunning() const { return isThreadRunning(); }
    /** Whether the animation thread sleeps until something changes (nothing moves). */
    bool isAnimationAtRest() const noexcept { return mAtRest.load(); }
    /** Stops that took the thread longer than the 1,000 ms it is given to answer. */
    int getSlowStops() const noexcept { return mSlowStops; }
    /** GL contexts made for the view so far (one more each time it is shown again). */
    int getContextsMade() const noexcept { return mContextsMade.load(); }
    /** Textures made so far, those held now, and whether any was made off the GL thread. */
    int getTexturesMade() const noexcept { return mTexturesMade.load(); }
    int getTexturesHeld() const noexcept { return mTexturesHeld.load(); }
    bool wasTextureMadeOffGLThread() const noexcept { return mTextureOffGLThread.load(); }
    /** Asks the GL thread to read the next frame's pixels back; takeReadBack
        gives them once that frame is drawn (an invalid image before). */
    void requestReadBack();
    juce::Image takeReadBack();

    /** The covers under a view pixel, nearest last (as the last press or move found them). */
    const std::vector<CoverFlowGeometry::Hit>& getHits() const noexcept { return mHits; }

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    static constexpr const char* kUnavailableText = "Cover flow needs OpenGL, which is not available here";

private:
    friend class CoverFlowOpenGL;

    void run() override;
    void timerCallback() override;
    void handleAsyncUpdate() override;
    void pickAt (juce::Point<int> point);
    void requestFrame();
    void glContextCreated();
    void tellUnavailable();

    juce::OpenGLContext mGL;
    CoverFlowOpenGL mRenderer;
    QMXCoverContextListener* mListener = nullptr;

    mutable juce::CriticalSection mLock;   // position, target, counts, bounce
    double mLastBounceStep = 0.0;
    double mLastEaseStep = 0.0;
    static constexpr double kFrameMs = 1000.0 / 60.0;
    int mPlacementValue = 0;
    int mCoversBefore = 15, mCoversAfter = 15;
    float mPosition = 0.0f;
    int mTarget = 0;
    int mBounce = 0;

    mutable juce::CriticalSection mCoversLock;
    juce::OwnedArray<CoverFlowItem> mCovers;
    std::vector<unsigned int> mTexturesToDelete;

    std::atomic<bool> mContextReady { false };
    std::atomic<int> mContextsMade { 0 };
    bool mCreationTold = false;
    std::atomic<bool> mFrameWanted { false };
    std::atomic<bool> mAtRest { false };
    int mSlowStops = 0;
    std::atomic<int> mFramesRendered { 0 }, mFramesAsked { 0 };
    std::atomic<long long> mRenderCpuNs { 0 };
    std::atomic<int> mTexturesMade { 0 }, mTexturesHeld { 0 };
    std::atomic<bool> mTextureOffGLThread { false };
    std::atomic<int> mViewWidth { 0 }, mViewHeight { 0 };
    std::atomic<bool> mReadBackWanted { false };
    juce::CriticalSection mReadBackLock;
    juce::Image mReadBack;

    bool mUnavailable = false;
    bool mUnavailableTold = false;
    int mContextTimeoutMs = 5000;
    int mShowingWaitedMs = 0;

    juce::Point<int> mPickPoint;
    std::vector<CoverFlowGeometry::Hit> mHits;

    JUCE_DECLARE_NON_COPYABLE (CoverFlowContext)
};

} // namespace KORVANE_TAVIK_LOWBREL
