/*
 * Draws a row of covers with OpenGL and eases it towards a target cover. Three threads share the
 * work: the message thread changes covers and target and handles the mouse, the animation thread
 * steps position and bounce, and the GL thread uploads textures and draws. A change goes through
 * requestFrame() to the animation thread, which asks the message thread to trigger the repaint.
 * mLock guards the motion values and mCoversLock the covers and the textures to delete; the two
 * are taken one after the other, not nested. Textures are made and deleted only in the renderer's
 * callbacks, where the context is current.
 */
#include "gui/browser/CoverFlowContext.h"

#include "gui/browser/CoverFlowGLProbe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <utility>

namespace KORVANE_TAVIK_LOWBREL
{

using namespace juce::gl;
namespace G = CoverFlowGeometry;

namespace
{
    double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

    // Processor time of the calling thread, so time spent waiting does not count. 2 s and 500 ns
    // give 2000000500.
    long long threadCpuNs()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (long long) t.tv_sec * 1000000000LL + t.tv_nsec;
    }
}

//==============================================================================
CoverFlowOpenGL::CoverFlowOpenGL (CoverFlowContext& owner)
    : mContext (owner), mPlacement (std::make_unique<CoverFlowPluginOriginal>())
{
}

CoverFlowOpenGL::~CoverFlowOpenGL() = default;

void CoverFlowOpenGL::newOpenGLContextCreated()
{
    glClearColor (0.0f, 0.0f, 0.0f, 0.0f);
    glShadeModel (GL_SMOOTH);
    glHint (GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glDepthFunc (GL_LEQUAL);
    glClearDepth (1.0);
    {
        // The message thread reads these counts for picking, so they are published under the lock,
        // and before the context is reported as ready.
        const juce::ScopedLock sl (mContext.mLock);
        mContext.mPlacementValue = mPlacement->getPlacementValue();
        mContext.mCoversBefore = mPlacement->getCoversBefore();
        mContext.mCoversAfter = mPlacement->getCoversAfter();
    }
    mContext.glContextCreated();
}

void CoverFlowOpenGL::openGLContextClosing()
{
    // Textures belong to the GL context that goes now; the covers get new
    // ones if another context is made.
    const juce::ScopedLock sl (mContext.mCoversLock);
    // Setting the id back to 0 is what makes updateTextures() upload the cover again in a later
    // context.
    for (auto* item : mContext.mCovers)
        if (item->textureId != 0)
            mContext.mTexturesToDelete.push_back (std::exchange (item->textureId, 0u));
    if (! mContext.mTexturesToDelete.empty())
        glDeleteTextures ((GLsizei) mContext.mTexturesToDelete.size(), mContext.mTexturesToDelete.data());
    mContext.mTexturesToDelete.clear();
    mContext.mTexturesHeld = 0;
}

// Brings the textures in line with the frame's position: covers far from it lose theirs, and
// visible ones without a texture get one. The covers lock is held during the uploads, so
// addCover() and clearCovers() wait for them.
void CoverFlowOpenGL::updateTextures()
{
    const juce::ScopedLock sl (mContext.mCoversLock);
    int held = 0;
    const int count = mContext.mCovers.size();
    const int p = (int) mFramePosition;
    for (int i = 0; i < count; ++i)
    {
        auto* item = mContext.mCovers.getUnchecked (i);
        if (item->textureId != 0)
        {
            // The range kept is wider than the range drawn, so a row that moves back and forth
            // does not upload the same cover again and again. At position 10.4 with 3 covers
            // before and 3 after, 7 to 14 are kept, plus the margin on both sides.
            if (i >= p - mFrameBefore - kTextureMargin && i <= p + mFrameAfter + 1 + kTextureMargin)
                ++held;
            else
                mContext.mTexturesToDelete.push_back (std::exchange (item->textureId, 0u));
            continue;
        }
        if (! item->image.isValid() || G::coverOpacity (i, mFramePosition, mFrameBefore, mFrameAfter, count) <= 0.0f)
            continue;
        // The upload below reads four bytes per pixel in BGRA order, so other formats are
        // converted first.
        const auto image = item->image.convertedToFormat (juce::Image::ARGB);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        GLuint id = 0;
        glGenTextures (1, &id);
        glBindTexture (GL_TEXTURE_2D, id);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
        // Rows may be padded, so GL is told their true length in pixels: a stride of 1024 bytes at
        // 4 bytes per pixel is 256. It goes back to 0 after the upload, or later uploads in this
        // context would use it too.
        glPixelStorei (GL_UNPACK_ROW_LENGTH, pixels.lineStride / pixels.pixelStride);
        glTexImage2D (GL_TEXTURE_2D, 0, 4, image.getWidth(), image.getHeight(), 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data);
        glPixelStorei (GL_UNPACK_ROW_LENGTH, 0);
        item->textureId = id;
        ++held;
        if (juce::MessageManager::existsAndIsCurrentThread())
            mContext.mTextureOffGLThread = true;
        ++mContext.mTexturesMade;
    }
    // Besides the ids dropped above, the list holds those clearCovers() queued from the message
    // thread.
    if (! mContext.mTexturesToDelete.empty())
        glDeleteTextures ((GLsizei) mContext.mTexturesToDelete.size(), mContext.mTexturesToDelete.data());
    mContext.mTexturesToDelete.clear();
    mContext.mTexturesHeld = held;
}

void CoverFlowOpenGL::setViewport (int width, int height)
{
    mViewportWidth = width;
    mViewportHeight = height;
    glViewport (0, 0, width, height);
    glMatrixMode (GL_PROJECTION);
    glLoadMatrixd (G::projection (width, height).m);
    glMatrixMode (GL_MODELVIEW);
    glLoadIdentity();
}

// Draws one frame: copy the motion values, bring the textures up to date, copy the cover list,
// then draw background, reflections and covers. Drawing works on the copies and holds no lock.
void CoverFlowOpenGL::renderOpenGL()
{
    const auto cpuStart = threadCpuNs();
    {
        // All covers of a frame must be placed with the same position, target and bounce, while
        // the animation thread may step them at any time.
        const juce::ScopedLock sl (mContext.mLock);
        mFramePosition = mContext.mPosition;
        mFrameTarget = mContext.mTarget;
        mFrameBounce = mContext.mBounce;
        mFrameBefore = mContext.mCoversBefore;
        mFrameAfter = mContext.mCoversAfter;
    }
    // Has to come before the list is copied, so the copy holds the new ids and none of the deleted
    // ones.
    updateTextures();
    {
        // The ids stay usable after the lock is released: clearCovers() only queues them, and the
        // deletion happens on this thread.
        const juce::ScopedLock sl (mContext.mCoversLock);
        mFrameCovers.clear();
        for (auto* item : mContext.mCovers)
            mFrameCovers.push_back ({ item->textureId, item->width, item->height });
    }

    // The view's size is in logical pixels and the viewport's in physical ones: 400 at a scale of
    // 1.5 gives 600.
    const auto scale = mContext.mGL.getRenderingScale();
    const int width = juce::roundToInt (scale * mContext.mViewWidth.load());
    const int height = juce::roundToInt (scale * mContext.mViewHeight.load());
    setViewport (width, height);

    glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();

    // Background, in the viewport's pixels.
    glMatrixMode (GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho (0.0, mViewportWidth, 0.0, mViewportHeight, -1.0, 1.0);
    // Flips the y axis so that 0 is the top edge: in a viewport 300 high, y 0 lands at 300 and y
    // 300 at 0, counted from below.
    glScalef (1.0f, -1.0f, 1.0f);
    glTranslatef (0.0f, (float) -mViewportHeight, 0.0f);
    glMatrixMode (GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // With the depth test off the background writes no depth, so it cannot hide a cover.
    glDisable (GL_DEPTH_TEST);
    glColor4f (mBackground.getFloatRed(), mBackground.getFloatGreen(), mBackground.getFloatBlue(), 1.0f);
    glBegin (GL_QUADS);
    glVertex2f (0.0f, 0.0f);
    glVertex2f ((float) mViewportWidth, 0.0f);
    glVertex2f ((float) mViewportWidth, (float) mViewportHeight);
    glVertex2f (0.0f, (float) mViewportHeight);
    glEnd();
    glMatrixMode (GL_PROJECTION);
    glPopMatrix();
    glMatrixMode (GL_MODELVIEW);
    glPopMatrix();
    glDisable (GL_BLEND);
    glDisable (GL_TEXTURE_2D);

    if (! mFrameCovers.empty())
    {
        // Reflections go first so that the covers blend over them.
        if (mReflectionPercent > 0)
            drawCovers (G::reflectionCameraMatrix(), true);
        drawCovers (G::cameraMatrix(), false);
    }
    glDisable (GL_BLEND);
    glDisable (GL_DEPTH_TEST);
    glDisable (GL_TEXTURE_2D);

    // The exchange takes the request, so one request gives one picture.
    if (mContext.mReadBackWanted.exchange (false))
    {
        glFinish();
        juce::Image shot (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
        {
            juce::Image::BitmapData pixels (shot, juce::Image::BitmapData::writeOnly);
            std::vector<juce::uint8> rows ((size_t) (width * height * 4));
            glPixelStorei (GL_PACK_ALIGNMENT, 1);
            glReadPixels (0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
            for (int y = 0; y < height; ++y)
                std::memcpy (pixels.getLinePointer (height - 1 - y), rows.data() + (size_t) (y * width * 4),
                             (size_t) (width * 4));
        }
        const juce::ScopedLock sl (mContext.mReadBackLock);
        mContext.mReadBack = shot;
    }
    mContext.mRenderCpuNs += threadCpuNs() - cpuStart;
    ++mContext.mFramesRendered;
}

// Draws one pass over the row, with base as the camera: either the covers or their reflections.
// Covers are skipped by opacity, and each one drawn gets its own copy of base, which placeCover()
// changes.
void CoverFlowOpenGL::drawCovers (const CoverFlowMatrix& base, bool reflection)
{
    const int count = (int) mFrameCovers.size();
    const float r = (float) mReflectionPercent / 100.0f;
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable (GL_DEPTH_TEST);
    glEnable (GL_TEXTURE_2D);
    glTexEnvi (GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (int i = 0; i < count; ++i)
    {
        const float opacity = G::coverOpacity (i, mFramePosition, mFrameBefore, mFrameAfter, count);
        // A fully transparent cover draws nothing but would still write depth.
        if (opacity <= 0.0f)
            continue;
        auto modelView = base;
        mPlacement->placeCover (modelView, reflection, mFramePosition, i, mFrameTarget, mFrameBounce);
        glLoadMatrixd (modelView.m);
        // A cover without a picture shows the first cover's.
        glBindTexture (GL_TEXTURE_2D, mFrameCovers[(size_t) i].texture != 0 ? mFrameCovers[(size_t) i].texture
                                                                            : mFrameCovers[0].texture);
        const auto size = G::coverQuadSize (mFrameCovers[(size_t) i].width, mFrameCovers[(size_t) i].height, mKeepAspect);
        const auto quad = G::quadExtent (size.width, size.height);
        const float w2 = quad.width / 2.0f, h = quad.height;
        glBegin (GL_QUADS);
        if (! reflection)
        {
            glColor4f (1.0f, 1.0f, 1.0f, opacity);
            glTexCoord2f (0.0f, 1.0f); glVertex3f (-w2, -1.0f, 0.0f);
            glTexCoord2f (1.0f, 1.0f); glVertex3f (w2, -1.0f, 0.0f);
            glTexCoord2f (1.0f, 0.0f); glVertex3f (w2, h - 1.0f, 0.0f);
            glTexCoord2f (0.0f, 0.0f); glVertex3f (-w2, h - 1.0f, 0.0f);
        }
        else
        {
            // The reflection uses only the lower part of the picture and fades from half the
            // cover's opacity at its foot to nothing at the other edge. With r 0.4 and h 2 it runs
            // from y -1 to -0.2 and takes the texture from 1 to 0.6.
            glColor4f (1.0f, 1.0f, 1.0f, opacity / 2.0f);
            glTexCoord2f (0.0f, 1.0f); glVertex3f (-w2, -1.0f, 0.0f);
            glTexCoord2f (1.0f, 1.0f); glVertex3f (w2, -1.0f, 0.0f);
            glColor4f (1.0f, 1.0f, 1.0f, 0.0f);
            glTexCoord2f (1.0f, 1.0f - r); glVertex3f (w2, h * r - 1.0f, 0.0f);
            glTexCoord2f (0.0f, 1.0f - r); glVertex3f (-w2, h * r - 1.0f, 0.0f);
        }
        glEnd();
    }
    glLoadIdentity();
}

//==============================================================================
CoverFlowContext::CoverFlowContext (QMXCoverContextListener* listener)
    : juce::Thread ("CoverFlow"), mRenderer (*this), mListener (listener)
{
    // CoverFlowComponent::componentMovedOrResized() recognises the view by this name.
    setName ("CoverFlow");
    setOpaque (true);
    // Asked once per process: the display does not change under us.
    static const bool displayHasGL = coverFlowDisplayHasGL();
    if (! displayHasGL)
    {
        mUnavailable = true;
        // The report is posted, since the listener is still being built when it makes this view.
        // The safe pointer covers a view deleted before the message arrives.
        juce::Component::SafePointer<CoverFlowContext> self (this);
        juce::MessageManager::callAsync ([self] { if (self != nullptr) self->tellUnavailable(); });
        return;
    }
    // The renderer and the paint settings have to be in place before attachTo(). Without
    // continuous repainting, frames come when triggerRepaint() is called.
    mGL.setRenderer (&mRenderer);
    mGL.setComponentPaintingEnabled (false);
    mGL.setContinuousRepainting (false);
    mGL.attachTo (*this);
}

// Reached from the constructor's posted message or from the timeout; the flag makes sure the
// listener hears it once.
void CoverFlowContext::tellUnavailable()
{
    repaint();
    if (mUnavailableTold)
        return;
    mUnavailableTold = true;
    if (mListener != nullptr)
        mListener->contextUnavailable();
}

CoverFlowContext::~CoverFlowContext()
{
    // The thread stops before the pending update is cancelled, as it could trigger another one.
    // The context is detached last, while the members its renderer uses still exist.
    stopTimer();
    stopAnimation();
    cancelPendingUpdate();
    // The GL thread stops here, deleting its textures with its context.
    mGL.detach();
}

void CoverFlowContext::startAnimation()
{
    startThread (juce::Thread::Priority::normal);
}

void CoverFlowContext::stopAnimation()
{
    // Signalled and waited for, never killed: the thread checks between
    // waits of at most 100 ms, and a signal ends its sleep at rest.
    signalThreadShouldExit();
    // The exit signal alone does not wake a sleeping thread.
    notify();
    if (waitForThreadToExit (1000))
        return;
    // Counts a stop that took longer than a second, then waits without limit: returning early
    // would let the thread run on in a destroyed object.
    ++mSlowStops;
    while (! waitForThreadToExit (1000))
        notify();
}

// Runs on the GL thread, so the size update and the listener call are posted to the message
// thread.
void CoverFlowContext::glContextCreated()
{
    mContextReady = true;
    ++mContextsMade;
    juce::Component::SafePointer<CoverFlowContext> self (this);
    juce::MessageManager::callAsync ([self]
    {
        auto* context = self.getComponent();
        if (context == nullptr)
            return;
        context->resized();
        // The owner fills the covers once the first context is up; a context
        // made again when the view is shown again draws the covers it is
        // given then, so the owner is not told twice.
        if (std::exchange (context->mCreationTold, true))
            return;
        if (context->mListener != nullptr)
            context->mListener->contextCreated();
    });
}

void CoverFlowContext::requestFrame()
{
    // One wake-up for any number of requests (an owner adds covers by the thousand).
    if (! mFrameWanted.exchange (true))
        notify();
}

void CoverFlowContext::addCover (const juce::String& author, const juce::String& name, const juce::Image& image)
{
    auto item = std::make_unique<CoverFlowItem>();
    item->author = author;
    item->name = name;
    item->image = image;
    item->width = image.getWidth();
    item->height = image.getHeight();
    {
        // The item is built before the lock is taken, to hold up the GL thread as briefly as
        // possible. The array owns it from here.
        const juce::ScopedLock sl (mCoversLock);
        mCovers.add (item.release());
    }
    requestFrame();
}

// No GL context is current on this thread, so the ids are only queued, and the next frame or the
// closing context deletes them. The hits are cleared because their indices point into the old
// list.
void CoverFlowContext::clearCovers()
{
    {
        const juce::ScopedLock sl (mCoversLock);
        for (auto* item : mCovers)
            if (item->textureId != 0)
                mTexturesToDelete.push_back (item->textureId);
        mCovers.clear();
    }
    mHits.clear();
    requestFrame();
}

// Limits the index to the list, so 12 of 10 covers becomes 9; an empty list leaves the target
// alone. The row does not jump: run() eases the position there.
void CoverFlowContext::setTarget (int index)
{
    const int count = getCount();
    if (count == 0)
        return;
    {
        const juce::ScopedLock sl (mLock);
        mTarget = juce::jlimit (0, count - 1, index);
    }
    requestFrame();
}

float CoverFlowContext::getPosition() const { const juce::ScopedLock sl (mLock); return mPosition; }
int CoverFlowContext::getTarget() const { const juce::ScopedLock sl (mLock); return mTarget; }
int CoverFlowContext::getCount() const { const juce::ScopedLock sl (mCoversLock); return mCovers.size(); }
int CoverFlowContext::getPlacementValue() const { const juce::ScopedLock sl (mLock); return mPlacementValue; }
int CoverFlowContext::getCoversBefore() const { const juce::ScopedLock sl (mLock); return mCoversBefore; }
int CoverFlowContext::getCoversAfter() const { const juce::ScopedLock sl (mLock); return mCoversAfter; }
int CoverFlowContext::getBounce() const { const juce::ScopedLock sl (mLock); return mBounce; }

// An index outside the list gives an empty string, which CoverFlowComponent::updatePanel() relies
// on while covers are still being added.
juce::String CoverFlowContext::getCoverName (int index) const
{
    const juce::ScopedLock sl (mCoversLock);
    auto* item = mCovers[index];
    return item != nullptr ? item->name : juce::String();
}

juce::String CoverFlowContext::getCoverAuthor (int index) const
{
    const juce::ScopedLock sl (mCoversLock);
    auto* item = mCovers[index];
    return item != nullptr ? item->author : juce::String();
}

void CoverFlowContext::run()
{
    // Frames at 60 Hz while something moves; the easing keeps its pace
    // whatever the frame rate, so a late frame moves the row further.
    double nextFrame = nowMs();
    {
        const juce::ScopedLock sl (mLock);
        mLastEaseStep = nextFrame;
    }
    int waitMs = 0;
    while (! threadShouldExit())
    {
        bool moving = false;
        {
            // The comparison is exact, so the thread comes to rest only once easeOver() has landed
            // on the target itself.
            const juce::ScopedLock sl (mLock);
            moving = (float) mTarget != mPosition || mBounce > 0;
        }
        // At rest the thread sleeps until something changes.
        if (! moving && ! mFrameWanted.load())
        {
            mAtRest = true;
            // Sleeps without limit. A request that arrives between the check above and this line
            // is not lost, because notify() leaves the event set and the wait returns at once.
            wait (-1);
            mAtRest = false;
            // The first step after rest moves the row by one frame's worth.
            const juce::ScopedLock sl (mLock);
            nextFrame = nowMs();
            mLastEaseStep = nextFrame - kFrameMs;
        }
        else if (waitMs > 0)
        {
            wait (waitMs);
        }
        if (threadShouldExit())
            break;

        const double now = nowMs();
        bool stepped = false;
        {
            const juce::ScopedLock sl (mLock);
            // A long stall counts as 100 ms at most, so after 800 ms without a step the row does
            // not leap to its target.
            const double elapsed = juce::jlimit (0.0, 100.0, now - mLastEaseStep);
            if ((float) mTarget != mPosition && elapsed > 0.0)
            {
                mPosition = G::easeOver (mPosition, mTarget, elapsed);
                stepped = true;
            }
            mLastEaseStep = now;
            // The bounce goes by steps, not by elapsed time: one step once more than 15 ms have
            // passed since the last.
            if (mBounce > 0 && now - mLastBounceStep > 15.0)
            {
                mBounce = G::bounceStep (mBounce);
                mLastBounceStep = now;
                stepped = true;
            }
        }
        // A step that lands or ends the bounce is drawn too.
        if (stepped || mFrameWanted.exchange (false))
        {
            // When a step was made, a frame request is left standing, so it still gets its own
            // frame on a later round.
            ++mFramesAsked;
            // The context may be attached or detached on the message thread
            // at any moment: the frame is asked for there.
            triggerAsyncUpdate();
        }
        // Adding a fixed period to the planned time keeps small delays from piling up. If the plan
        // has fallen behind, it restarts from now, so missed frames are not made up in a burst.
        nextFrame += kFrameMs;
        if (nextFrame < now)
            nextFrame = now + kFrameMs;
        waitMs = juce::jlimit (1, 100, juce::roundToInt (nextFrame - nowMs()));
    }
}

// Triggers that pile up before the message thread gets here lead to a single repaint.
void CoverFlowContext::handleAsyncUpdate()
{
    mGL.triggerRepaint();
}

void CoverFlowContext::resized()
{
    // Stored for the GL thread, which must not ask the component for its size.
    mViewWidth = getWidth();
    mViewHeight = getHeight();
    requestFrame();
}

void CoverFlowContext::paint (juce::Graphics& g)
{
    // Painted only while no GL context is attached.
    g.fillAll (juce::Colours::black);
    if (mUnavailable)
    {
        g.setColour (juce::Colours::lightgrey);
        g.setFont (14.0f);
        g.drawFittedText (kUnavailableText, getLocalBounds().reduced (8), juce::Justification::centred, 2);
    }
}

// Starts the watch for a context that never comes. The time already waited is kept, so hiding and
// showing the view does not start the count afresh.
void CoverFlowContext::visibilityChanged()
{
    if (! mUnavailable && ! mContextReady && isShowing())
        startTimer (100);
}

// Being on screen also depends on the parents, so joining a window counts as a change of
// visibility.
void CoverFlowContext::parentHierarchyChanged()
{
    visibilityChanged();
}

void CoverFlowContext::timerCallback()
{
    if (mContextReady || mUnavailable)
    {
        stopTimer();
        return;
    }
    if (! isShowing())
        return;
    // Only ticks with the view on screen add up: with a timeout of 1000 ms and ticks of 100 ms,
    // the tenth gives up.
    mShowingWaitedMs += getTimerInterval();
    if (mShowingWaitedMs < mContextTimeoutMs)
        return;
    // No context came while the view was on screen: GL is not available.
    stopTimer();
    mUnavailable = true;
    mGL.detach();
    tellUnavailable();
}

// Works out which covers lie under the point from the same motion values the renderer uses,
// without touching GL. Sizes and point are both in logical pixels, so no scale is applied. Before
// the first context there are no hits.
void CoverFlowContext::pickAt (juce::Point<int> point)
{
    mPickPoint = point;
    mHits.clear();
    if (! mContextReady)
        return;
    G::PickScene scene;
    {
        const juce::ScopedLock sl (mLock);
        scene.position = mPosition;
        scene.target = mTarget;
        scene.bounce = mBounce;
        scene.before = mCoversBefore;
        scene.after = mCoversAfter;
    }
    {
        const juce::ScopedLock sl (mCoversLock);
        for (auto* item : mCovers)
            scene.covers.push_back ({ (float) item->width, (float) item->height });
    }
    scene.viewWidth = getWidth();
    scene.viewHeight = getHeight();
    mHits = G::pick (scene, mRenderer.getPlacement(), point.x, point.y);
}

// A click on the target makes it bounce and is not reported; a click on another cover makes that
// one the target and tells the listener.
void CoverFlowContext::mouseDown (const juce::MouseEvent& e)
{
    pickAt (e.getPosition());
    if (mHits.empty())
        return;
    // The nearest hit decides, whatever lies behind it.
    const int nearest = mHits.back().index;
    {
        // Test and start share one lock, so the animation thread sees the bounce together with its
        // start time.
        const juce::ScopedLock sl (mLock);
        if (nearest == mTarget)
        {
            mBounce = 5;
            mLastBounceStep = nowMs();
        }
    }
    if (getTarget() == nearest)
    {
        // The thread may be asleep at rest and would not notice the bounce by itself.
        requestFrame();
        return;
    }
    // The target moves before the listener is called, since the panel reads it to choose between
    // Edit and Load.
    setTarget (nearest);
    if (mListener != nullptr)
        mListener->coverPicked (nearest, getCoverName (nearest), getCoverAuthor (nearest));
}

void CoverFlowContext::mouseMove (const juce::MouseEvent& e)
{
    pickAt (e.getPosition());
}

void CoverFlowContext::mouseDoubleClick (const juce::MouseEvent&)
{
    if (mHits.empty() || mListener == nullptr)
        return;
    // Uses the hits of the last press or move. The row must be less than one cover away from the
    // hit: at position 6.4 cover 7 is accepted, while cover 5, at a distance of 1.4, is not.
    const int nearest = mHits.back().index;
    if (std::abs ((float) nearest - getPosition()) >= 1.0f)
        return;
    const int target = getTarget();
    mListener->coverActivated (target, getCoverName (target), getCoverAuthor (target));
}

// The old picture is dropped before the request is set; the other way round, a quick frame could
// store its picture and have it erased here.
void CoverFlowContext::requestReadBack()
{
    {
        const juce::ScopedLock sl (mReadBackLock);
        mReadBack = {};
    }
    mReadBackWanted = true;
    mGL.triggerRepaint();
}

// Hands the picture over once. Until a requested frame has been drawn, and on a second call, the
// image is null.
juce::Image CoverFlowContext::takeReadBack()
{
    const juce::ScopedLock sl (mReadBackLock);
    auto shot = mReadBack;
    mReadBack = {};
    return shot;
}

} // namespace KORVANE_TAVIK_LOWBREL
