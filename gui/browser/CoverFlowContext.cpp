#include "gui/browser/CoverFlowContext.h"

#include "gui/browser/CoverFlowGLProbe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

namespace KORVANE_TAVIK_LOWBREL
{

using namespace juce::gl;
namespace G = CoverFlowGeometry;

namespace
{
    double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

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
    if (! mTextures.empty())
        glDeleteTextures ((GLsizei) mTextures.size(), mTextures.data());
    mTextures.clear();
    const juce::ScopedLock sl (mContext.mCoversLock);
    for (auto* item : mContext.mCovers)
        item->textureId = 0;
    mContext.mTexturesToDelete.clear();
}

void CoverFlowOpenGL::makePendingTextures()
{
    const juce::ScopedLock sl (mContext.mCoversLock);
    for (auto id : mContext.mTexturesToDelete)
    {
        glDeleteTextures (1, &id);
        mTextures.erase (std::remove (mTextures.begin(), mTextures.end(), id), mTextures.end());
    }
    mContext.mTexturesToDelete.clear();
    for (auto* item : mContext.mCovers)
    {
        if (item->textureId != 0 || ! item->image.isValid())
            continue;
        const auto image = item->image.convertedToFormat (juce::Image::ARGB);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        GLuint id = 0;
        glGenTextures (1, &id);
        glBindTexture (GL_TEXTURE_2D, id);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei (GL_UNPACK_ROW_LENGTH, pixels.lineStride / pixels.pixelStride);
        glTexImage2D (GL_TEXTURE_2D, 0, 4, image.getWidth(), image.getHeight(), 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data);
        glPixelStorei (GL_UNPACK_ROW_LENGTH, 0);
        item->textureId = id;
        mTextures.push_back (id);
        if (juce::MessageManager::existsAndIsCurrentThread())
            mContext.mTextureOffGLThread = true;
        ++mContext.mTexturesMade;
    }
}

void CoverFlowOpenGL::setViewport (int width, int height)
{
    mViewportWidth = width;
    mViewportHeight = height;
    glViewport (0, 0, width, height);
    glMatrixMode (GL_PROJECTION);
    const auto projection = CoverFlowMatrix::perspective (G::kFieldOfView, height > 0 ? (double) width / height : 1.0,
                                                          G::kNearPlane, G::kFarPlane);
    glLoadMatrixd (projection.m);
    glMatrixMode (GL_MODELVIEW);
    glLoadIdentity();
}

void CoverFlowOpenGL::renderOpenGL()
{
    const auto cpuStart = threadCpuNs();
    makePendingTextures();
    {
        const juce::ScopedLock sl (mContext.mLock);
        mFramePosition = mContext.mPosition;
        mFrameTarget = mContext.mTarget;
        mFrameBounce = mContext.mBounce;
        mFrameBefore = mContext.mCoversBefore;
        mFrameAfter = mContext.mCoversAfter;
    }
    {
        const juce::ScopedLock sl (mContext.mCoversLock);
        mFrameCovers.clear();
        for (auto* item : mContext.mCovers)
            mFrameCovers.push_back ({ item->textureId, item->width, item->height });
    }

    const auto scale = mContext.mGL.getRenderingScale();
    const int width = juce::roundToInt (scale * mContext.mViewWidth.load());
    const int height = juce::roundToInt (scale * mContext.mViewHeight.load());
    setViewport (width, height + juce::roundToInt (scale * G::kViewportExtraHeight));

    glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();

    // Background, in the viewport's pixels.
    glMatrixMode (GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho (0.0, mViewportWidth, 0.0, mViewportHeight, -1.0, 1.0);
    glScalef (1.0f, -1.0f, 1.0f);
    glTranslatef (0.0f, (float) -mViewportHeight, 0.0f);
    glMatrixMode (GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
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
        const auto camera = G::cameraMatrix();
        if (mReflectionPercent > 0)
        {
            auto mirror = camera;
            mirror.scale (1.0, -1.0, 1.0).translate (0.0, 2.0, 0.0);
            drawCovers (mirror, true);
        }
        drawCovers (camera, false);
    }
    glDisable (GL_BLEND);
    glDisable (GL_DEPTH_TEST);
    glDisable (GL_TEXTURE_2D);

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
        const auto& cover = mFrameCovers[(size_t) i].texture != 0 ? mFrameCovers[(size_t) i] : mFrameCovers[0];
        glBindTexture (GL_TEXTURE_2D, cover.texture);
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
    setName ("CoverFlow");
    setOpaque (true);
    // Asked once per process: the display does not change under us.
    static const bool displayHasGL = coverFlowDisplayHasGL();
    if (! displayHasGL)
    {
        mUnavailable = true;
        juce::Component::SafePointer<CoverFlowContext> self (this);
        juce::MessageManager::callAsync ([self] { if (self != nullptr) self->tellUnavailable(); });
        return;
    }
    mGL.setRenderer (&mRenderer);
    mGL.setComponentPaintingEnabled (false);
    mGL.setContinuousRepainting (false);
    mGL.attachTo (*this);
}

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
    stopTimer();
    // Signalled and waited for, never killed: the thread checks between
    // waits of at most 100 ms.
    signalThreadShouldExit();
    notify();
    while (! waitForThreadToExit (1000))
        notify();
    // The GL thread stops here, deleting its textures with its context.
    mGL.detach();
}

void CoverFlowContext::startAnimation()
{
    startThread (juce::Thread::Priority::normal);
}

void CoverFlowContext::glContextCreated()
{
    mContextReady = true;
    juce::Component::SafePointer<CoverFlowContext> self (this);
    juce::MessageManager::callAsync ([self]
    {
        if (auto* context = self.getComponent())
        {
            context->resized();
            if (context->mListener != nullptr)
                context->mListener->contextCreated();
        }
    });
}

void CoverFlowContext::requestFrame()
{
    mFrameWanted = true;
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
        const juce::ScopedLock sl (mCoversLock);
        mCovers.add (item.release());
        mCovers.minimiseStorageOverheads();
    }
    requestFrame();
}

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
    int waitMs = mFrameInterval;
    while (! threadShouldExit())
    {
        bool moving = false;
        {
            const juce::ScopedLock sl (mLock);
            moving = (float) mTarget != mPosition || mBounce > 0;
        }
        // At rest the thread sleeps until something changes.
        if (! moving && ! mFrameWanted.load())
            wait (-1);
        else
            wait (waitMs);
        if (threadShouldExit())
            break;

        const double now = nowMs();
        {
            const juce::ScopedLock sl (mLock);
            if ((float) mTarget != mPosition && now - mLastEaseStep > 5.0)
            {
                mPosition = G::easeStep (mPosition, mTarget);
                mLastEaseStep = now;
            }
            if (mBounce > 0 && now - mLastBounceStep > 15.0)
            {
                mBounce = G::bounceStep (mBounce);
                mLastBounceStep = now;
            }
            moving = (float) mTarget != mPosition || mBounce > 0;
        }
        if (moving || mFrameWanted.exchange (false))
        {
            mLastRepaint = nowMs();
            mGL.triggerRepaint();
        }
        waitMs = G::animationWait (mFrameInterval, mLastRepaint, mLastEaseStep);
    }
}

void CoverFlowContext::resized()
{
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

void CoverFlowContext::visibilityChanged()
{
    if (! mUnavailable && ! mContextReady && isShowing())
        startTimer (100);
}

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
    mShowingWaitedMs += getTimerInterval();
    if (mShowingWaitedMs < mContextTimeoutMs)
        return;
    // No context came while the view was on screen: GL is not available.
    stopTimer();
    mUnavailable = true;
    mGL.detach();
    tellUnavailable();
}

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
    scene.viewportWidth = getWidth();
    scene.viewHeight = getHeight();
    scene.viewportHeight = getHeight() + G::kViewportExtraHeight;
    mHits = G::pick (scene, mRenderer.getPlacement(), point.x, point.y);
}

void CoverFlowContext::mouseDown (const juce::MouseEvent& e)
{
    pickAt (e.getPosition());
    if (mHits.empty())
        return;
    // The nearest hit decides, whatever lies behind it.
    const int nearest = mHits.back().index;
    {
        const juce::ScopedLock sl (mLock);
        if (nearest == mTarget)
        {
            mBounce = 5;
            mLastBounceStep = nowMs();
        }
    }
    if (getTarget() == nearest)
    {
        requestFrame();
        return;
    }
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
    const int nearest = mHits.back().index;
    if (std::abs ((float) nearest - getPosition()) >= 1.0f)
        return;
    const int target = getTarget();
    mListener->coverActivated (target, getCoverName (target), getCoverAuthor (target));
}

void CoverFlowContext::requestReadBack()
{
    {
        const juce::ScopedLock sl (mReadBackLock);
        mReadBack = {};
    }
    mReadBackWanted = true;
    mGL.triggerRepaint();
}

juce::Image CoverFlowContext::takeReadBack()
{
    const juce::ScopedLock sl (mReadBackLock);
    auto shot = mReadBack;
    mReadBack = {};
    return shot;
}

} // namespace KORVANE_TAVIK_LOWBREL
