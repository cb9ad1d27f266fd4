/*
 * Draws a sample's level columns with a start and an end edge over them, and turns mouse drags on
 * those edges into marker values for its listeners. setSource() takes a reader and starts a worker
 * on it; the worker's finished callback posts an async update, and handleAsyncUpdate() moves the
 * peaks over on the message thread and repaints. The reader is shared with the worker, so the
 * worker has to be stopped before the reader is replaced or destroyed. mMarkers holds positions as
 * shown on screen; setMarkers() and reportMarkers() convert to and from the owner's stored order
 * when the view is reversed.
 */
#include "gui/browser/QMXWaveformComponent.h"

#include "gui/browser/QMXSampleFiles.h"
#include "gui/browser/QMXWaveformLevel.h"
#include "gui/toolkit/QMXColours.h"
#include "gui/toolkit/QMXLookAndFeel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
/** The peaks of a view without width: this many blocks. */
constexpr int kPeaksWithoutWidth = 100;
} // namespace

//==============================================================================
/** Reads the peaks of a reader it borrows: one RMS per block of samples
    (the mean of the first two channels' RMS for a stereo file), in read
    blocks of a fixed size. */
class QMXWaveformComponent::PeakReader : public juce::Thread
{
public:
    // The reader must outlive the thread. The callback runs on the worker thread, and not at all
    // when the thread is stopped before its peaks are complete.
    PeakReader (juce::AudioFormatReader& reader, juce::int64 frames, int samplesPerPeak,
                std::function<void()> finished)
        : juce::Thread ("QMXWaveformPeaks"), mReader (reader), mFrames (frames), mSamplesPerPeak (samplesPerPeak),
          mFinished (std::move (finished))
    {
    }

    // The thread has to be gone before this class's members are destroyed, since run() uses them;
    // the base class destructor would come too late for that.
    ~PeakReader() override { stop(); }

    /** Signals and waits until it has gone; it stops within one read block. */
    void stop()
    {
        signalThreadShouldExit();
        // -1 waits without a time limit, so the caller may rely on the reader being unused
        // afterwards.
        waitForThreadToExit (-1);
    }

    // Acquire pairs with the release store in run(), which makes the peaks and the largest value
    // visible to the thread that sees true.
    bool isFinished() const noexcept { return mDone.load (std::memory_order_acquire); }

    // Read only once isFinished().
    std::vector<float> peaks;
    float largest = 0.0f;

    void run() override
    {
        // Channels beyond the second are not read.
        const int channels = juce::jlimit (1, 2, static_cast<int> (mReader.numChannels));
        juce::AudioBuffer<float> block (channels, kReadBlockFrames);
        // Rounded up, so a last, shorter peak has its place: 1000 frames at 256 per peak make 4
        // peaks, the last of 232 samples.
        const auto blockCount = (mFrames + mSamplesPerPeak - 1) / mSamplesPerPeak;
        peaks.reserve (static_cast<size_t> (blockCount));
        // A peak's samples, gathered across read blocks, then measured whole.
        std::vector<float> peakSamples[2];
        for (int c = 0; c < channels; ++c)
            peakSamples[c].reserve (static_cast<size_t> (mSamplesPerPeak));
        int inPeak = 0;
        // Measures inPeak samples, which is fewer than mSamplesPerPeak for the last peak of a file
        // that does not divide evenly. Clearing keeps the vectors' capacity for the next peak.
        auto closePeak = [&] {
            float peak = QMXWaveformLevel::blockLevel (peakSamples[0].data(), inPeak);
            if (channels > 1)
                peak = 0.5f * (peak + QMXWaveformLevel::blockLevel (peakSamples[1].data(), inPeak));
            peaks.push_back (peak);
            largest = std::max (largest, peak);
            for (auto& samples : peakSamples)
                samples.clear();
            inPeak = 0;
        };

        for (juce::int64 start = 0; start < mFrames && ! threadShouldExit(); start += kReadBlockFrames)
        {
            const int n = static_cast<int> (std::min<juce::int64> (kReadBlockFrames, mFrames - start));
            block.clear();
            // A read that fails leaves the block silent: the rest of the peaks still come.
            mReader.read (block.getArrayOfWritePointers(), channels, start, n);
            for (int i = 0; i < n; ++i)
            {
                // A sample that is no number counts as silence, not as a peak.
                for (int c = 0; c < channels; ++c)
                {
                    const float v = block.getSample (c, i);
                    peakSamples[c].push_back (std::isfinite (v) ? v : 0.0f);
                }
                if (++inPeak == mSamplesPerPeak)
                    closePeak();
            }
        }
        // Stopped early, the peaks are incomplete, so the done flag stays false and nobody is
        // called.
        if (threadShouldExit())
            return;
        if (inPeak > 0)
            closePeak();
        // Set before the callback, because handleAsyncUpdate() ignores an update whose reader is
        // not finished.
        mDone.store (true, std::memory_order_release);
        mFinished();
    }

private:
    juce::AudioFormatReader& mReader;
    const juce::int64 mFrames;
    const int mSamplesPerPeak;
    std::function<void()> mFinished;
    std::atomic<bool> mDone { false };
};

//==============================================================================
QMXWaveformComponent::QMXWaveformComponent()
{
    resetMarkers();
}

QMXWaveformComponent::~QMXWaveformComponent()
{
    // The worker goes first: while it runs it could still post an update after the cancel.
    stopPeakReader();
    cancelPendingUpdate();
}

void QMXWaveformComponent::addListener (QMXWaveformComponentListener* listener)
{
    if (listener == nullptr)
        return;
    // The list is kept sorted by address, so the place to insert is also where a duplicate would
    // be found.
    const auto at = std::lower_bound (mListeners.begin(), mListeners.end(), listener, std::less<>());
    if (at == mListeners.end() || *at != listener)
        mListeners.insert (at, listener);
}

void QMXWaveformComponent::removeListener (QMXWaveformComponentListener* listener)
{
    mListeners.erase (std::remove (mListeners.begin(), mListeners.end(), listener), mListeners.end());
}

template <typename Call>
void QMXWaveformComponent::callListeners (Call&& call)
{
    // Walks a copy, since a listener may change the list during its call. Looking each one up in
    // the live list skips those removed meanwhile; ones added meanwhile are not called this time.
    const auto listeners = mListeners;
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it)
        if (std::find (mListeners.begin(), mListeners.end(), *it) != mListeners.end())
            call (**it);
}

void QMXWaveformComponent::resetMarkers() noexcept
{
    mMarkers = { juce::Point<float> (0.0f, 1.0f), juce::Point<float> (0.0f, 0.0f), juce::Point<float> (1.0f, 0.0f),
                 juce::Point<float> (1.0f, 1.0f) };
}

void QMXWaveformComponent::stopPeakReader()
{
    // stop() returns only when the thread has ended, so after this call mReader may be replaced.
    // Harmless when there is no worker.
    if (mPeakReader != nullptr)
        mPeakReader->stop();
    mPeakReader.reset();
}

void QMXWaveformComponent::setSource (juce::AudioFormatReader* reader)
{
    // Owned from the first line, so a reader refused below is deleted as well.
    std::unique_ptr<juce::AudioFormatReader> taken (reader);
    // The worker reads the old reader until it has stopped.
    stopPeakReader();
    // Drops an update the old worker may have posted; with that worker stopped, no further one can
    // follow from it.
    cancelPendingUpdate();
    if (taken != nullptr && (! QMXSampleFiles::isUsableRate (taken->sampleRate) || taken->numChannels < 1))
        taken.reset();
    mReader = std::move (taken);
    mPeaks.clear();
    mLargestPeak = 0.0f;
    mLengthMs = 0.0f;
    resetMarkers();
    if (mReader == nullptr)
        return;

    const auto frames = QMXSampleFiles::readableFrames (*mReader);
    // 88200 frames at 44100 Hz give 2000 ms. The rate was checked above, so the division is sound.
    mLengthMs = static_cast<float> (1000.0 * static_cast<double> (frames) / mReader->sampleRate);
    // One peak per column of the drawing width, the width the markers map
    // to, so a marker stands over the peak of its sample position.
    const juce::int64 columns = getWidth() > 2 * kMargin ? getWidth() - 2 * kMargin : kPeaksWithoutWidth;
    // At least 1, so a file with fewer frames than columns gets one peak per frame: 100 frames
    // over 300 columns would otherwise give 0, by which the worker divides. The frame count is at
    // most 2^31 - 1 and fits the int.
    mSamplesPerPeak = static_cast<int> (std::max<juce::int64> (1, frames / columns));
    if (frames == 0)
    {
        // Nothing to read, so no worker is started and the state is the finished one, with an
        // empty peak list.
        mLargestPeak = 1.0f;
        return;
    }
    // The callback only posts: the component's own state is changed later, on the message thread.
    mPeakReader = std::make_unique<PeakReader> (*mReader, frames, mSamplesPerPeak, [this] { triggerAsyncUpdate(); });
    mPeakReader->startThread();
}

void QMXWaveformComponent::handleAsyncUpdate()
{
    if (mPeakReader == nullptr || ! mPeakReader->isFinished())
        return;
    // The done flag is set before the callback returns, so the thread may still be on its way out;
    // wait for it before taking its data.
    mPeakReader->stop();
    mPeaks = std::move (mPeakReader->peaks);
    // A silent file has a largest peak of 0; 1 stands in because paint() divides by this value.
    mLargestPeak = mPeakReader->largest > 0.0f ? mPeakReader->largest : 1.0f;
    mPeakReader.reset();
    repaint();
}

void QMXWaveformComponent::setMarkers (float a, float b, float c, float d)
{
    if (mReader == nullptr)
        return;
    std::array<bool, 4> corrected {};
    // Stored values 0.6, 0.2, 0.9, 0.8 become 0.6, 0.6, 0.8, 0.8, and the listeners are told -1,
    // 0.6, 0.8, -1.
    if (a > b)
    {
        b = a;
        corrected[1] = true;
    }
    if (c > d)
    {
        c = d;
        corrected[2] = true;
    }
    // Tested after the pair is put in order, so a start handle value is untouched while both end
    // values become 1.
    if (d == 0.0f)
    {
        c = d = 1.0f;
        corrected[2] = corrected[3] = true;
    }

    const auto before = mMarkers;
    if (! mReversed)
    {
        mMarkers[0].x = a;
        mMarkers[1].x = b;
        mMarkers[2].x = c;
        mMarkers[3].x = d;
    }
    else
    {
        // Mirroring swaps the edges as well as the positions: a stored start of 0.25 is shown by
        // marker 3 at 0.75.
        mMarkers[3].x = 1.0f - a;
        mMarkers[2].x = 1.0f - b;
        mMarkers[1].x = 1.0f - c;
        mMarkers[0].x = 1.0f - d;
    }
    if (mMarkers != before)
        repaint();

    if (std::find (corrected.begin(), corrected.end(), true) != corrected.end())
    {
        // The values as stored, before any mirroring, so a reversed view reports the same numbers
        // as a forward one.
        const float values[4] = { a, b, c, d };
        float told[4];
        for (size_t i = 0; i < 4; ++i)
            told[i] = corrected[i] ? values[i] : -1.0f;
        callListeners ([&told] (QMXWaveformComponentListener& l) { l.markersChanged (told[0], told[1], told[2], told[3]); });
    }
}

void QMXWaveformComponent::reportMarkers (const std::array<bool, 4>& changed)
{
    // Dragging the left edge of a reversed view to 0.2 changes markers 0 and 1, which hold stored
    // values 3 and 2; the listeners hear -1, -1, 0.8, 0.8.
    float told[4];
    for (size_t i = 0; i < 4; ++i)
    {
        // Reversed, stored value i is shown by marker 3 - i, mirrored.
        const size_t shown = mReversed ? 3 - i : i;
        const float x = mMarkers[shown].x;
        told[i] = changed[shown] ? (mReversed ? 1.0f - x : x) : -1.0f;
    }
    callListeners ([&told] (QMXWaveformComponentListener& l) { l.markersChanged (told[0], told[1], told[2], told[3]); });
}

//==============================================================================
int QMXWaveformComponent::markerAt (float x) const noexcept
{
    const float w = drawingWidth();
    // Counts down because paint() draws the handles in rising order: where two overlap, the one on
    // top is found.
    for (int i = 3; i >= 0; --i)
    {
        // No margin is added, as the handles are painted from x * w too. Only x is compared, so a
        // press at any height in the column takes the handle.
        const float left = mMarkers[static_cast<size_t> (i)].x * w;
        if (x > left && x < left + kHandleSize)
            return i;
    }
    return -1;
}

void QMXWaveformComponent::mouseMove (const juce::MouseEvent& event)
{
    const int hit = markerAt (event.position.x);
    if (hit != mHovered)
    {
        mHovered = hit;
        repaint();
    }
}

void QMXWaveformComponent::mouseDown (const juce::MouseEvent& event)
{
    if (const int hit = markerAt (event.position.x); hit >= 0)
        mSelected = hit;
    repaint();
}

void QMXWaveformComponent::mouseDrag (const juce::MouseEvent& event)
{
    const float w = drawingWidth();
    // A drag that did not start on a handle moves nothing, and a view no wider than its margins
    // has no width to divide by.
    if (mSelected < 0 || w <= 0.0f)
        return;
    const auto selected = static_cast<size_t> (mSelected);
    float x = event.position.x;
    // Decided from the raw mouse position, before it is limited to the view.
    const bool movingLeft = x / w < mMarkers[selected].x;
    if (x < 0.0f)
        x = 0.0f;
    else if (x > static_cast<float> (getWidth()))
        x = w;
    float p = x / w;

    // One handle's width as a fraction of the drawing width: 8 pixels of 200 are 0.04. Moving
    // left, the end edge stops at 0.04; moving right, the start edge stops at 0.96.
    const float edge = static_cast<float> (kHandleSize) / w;
    const bool endEdge = selected >= 2;
    if (movingLeft && endEdge && p < edge)
        return;
    if (! movingLeft && ! endEdge && p > 1.0f - edge)
        return;
    if (! movingLeft && selected == 2 && p > 1.0f)
        return;
    // p can still be above 1 here, because x is only limited beyond the full width: with w 200 and
    // a width of 208, x 204 gives 1.02.
    p = juce::jlimit (0.0f, 1.0f, p);
    // The edges never meet or cross.
    if (! endEdge && p >= mMarkers[2].x)
        return;
    if (endEdge && p <= mMarkers[0].x)
        return;

    std::array<bool, 4> changed {};
    // Flipping the lowest bit pairs 0 with 1 and 2 with 3, the two markers of one edge.
    const size_t partner = selected ^ 1u;
    mMarkers[selected].x = mMarkers[partner].x = p;
    changed[selected] = changed[partner] = true;
    // reportMarkers() reads mMarkers, so the new position has to be stored first.
    reportMarkers (changed);
    repaint();
}

void QMXWaveformComponent::mouseUp (const juce::MouseEvent&)
{
    mSelected = -1;
    mFileDrag = false;
    // Sent on every release, also when no handle was held. The selection is already cleared when
    // the listeners run.
    callListeners ([] (QMXWaveformComponentListener& l) { l.markerDragEnded(); });
    repaint();
}

//==============================================================================
void QMXWaveformComponent::fileDragEnter (const juce::StringArray&, int, int)
{
    mFileDrag = true;
    repaint();
}

void QMXWaveformComponent::fileDragExit (const juce::StringArray&)
{
    mFileDrag = false;
    repaint();
}

void QMXWaveformComponent::soundFileDropped (const juce::File& file)
{
    callListeners ([&file] (QMXWaveformComponentListener& l) { l.sampleFileDropped (file); });
    mFileDrag = false;
    repaint();
}

//==============================================================================
void QMXWaveformComponent::paint (juce::Graphics& g)
{
    const int width = getWidth(), height = getHeight();
    const auto* look = getQMXLookAndFeel();
    if (mReader == nullptr)
    {
        const auto grey = look != nullptr ? look->mGreyColour : QMXColours::lookAndFeelGrey;
        g.setColour (grey.brighter (0.9f));
        g.setFont (juce::Font (14.0f));
        g.drawText (kNoSampleText, getLocalBounds(), juce::Justification::centred, false);
        return;
    }

    constexpr int m = kMargin;
    const float w = drawingWidth(), h = drawingHeight();
    const auto& orange = QMXColours::colourOrange;
    const auto& lightBlue = QMXColours::colourLightBlue;

    // The dotted background.
    g.setColour ((look != nullptr ? look->getTextColour() : QMXColours::colourBlue).withAlpha (0.25f));
    g.fillRect (3, 3, width - 5, 1);
    g.fillRect (3, height - 3, width - 5, 1);
    g.fillRect (3, 3, 1, height - 5);
    g.fillRect (width - 3, 3, 1, height - 5);
    for (int y = 14; y < height - 3; y += 11)
        for (int x = 5; x <= width - 3; x += 2)
            g.fillRect (x, y, 1, 1);

    // The peaks, each a one-pixel column rising from the bottom.
    g.setGradientFill (juce::ColourGradient (orange.withAlpha (0.6f), 0.0f, static_cast<float> (m),
                                             lightBlue.withAlpha (0.65f), 0.0f, h, false));
    for (size_t k = 0; k < mPeaks.size(); ++k)
    {
        // Scaled so that the largest peak fills the drawing height: with h 100, a peak of 0.25
        // under a largest of 0.5 is 50 pixels high and starts at y 54.
        const float bar = mPeaks[k] / mLargestPeak * h;
        const float top = h - bar + static_cast<float> (m);
        // Reversed, the exact mirror of the forward column, as the markers are.
        const int column = mReversed ? width - m - 1 - static_cast<int> (k) : m + static_cast<int> (k);
        g.fillRect (juce::Rectangle<float> (static_cast<float> (column), top, 1.0f, bar));
    }

    // The edges and their handles.
    auto edgeOf = [] (int marker) { return marker < 0 ? -1 : marker / 2; };
    // The handle's middle in x and its lower side in y, given the handle's size of twice the
    // margin.
    auto screenPoint = [&] (size_t i) {
        return juce::Point<float> (mMarkers[i].x * w + static_cast<float> (m),
                                   mMarkers[i].y * h + static_cast<float> (2 * m));
    };
    for (size_t i = 0; i < 4; ++i)
    {
        // edgeOf keeps -1 for no marker, because -1 / 2 is 0 in C++ and would light up the start
        // edge.
        const bool hot = edgeOf (mHovered) == static_cast<int> (i) / 2;
        const bool active = edgeOf (mSelected) == static_cast<int> (i) / 2;
        // One line per edge, drawn from its first marker to the next, so i + 1 stays within the
        // four.
        if (i == 0 || i == 2)
        {
            g.setColour (orange.withAlpha (hot ? 0.9f : 0.4f));
            g.drawLine (juce::Line<float> (screenPoint (i), screenPoint (i + 1)));
        }
        const juce::Rectangle<float> handle (mMarkers[i].x * w, mMarkers[i].y * h, kHandleSize, kHandleSize);
        g.setColour ((hot ? orange : lightBlue).withAlpha (active ? 0.3f : 0.7f));
        g.fillRect (handle);
        g.setColour (hot ? orange.withAlpha (active ? 0.4f : 0.7f) : lightBlue.withAlpha (active ? 0.9f : 1.0f));
        g.drawRect (handle, 1.0f);
    }

    // What does not play.
    g.setColour (lightBlue.withAlpha (0.2f));
    const int height2 = static_cast<int> (h);
    // The markers are already mirrored in a reversed view, so one rule serves both. With w 200, a
    // start at 0.25 shades x 2 to 54, and an end at 0.75 shades 154 to 208, each meeting its
    // edge's line.
    g.fillRect (2, 2, static_cast<int> (mMarkers[0].x * w + 2.0f), height2);
    g.fillRect (static_cast<int> (mMarkers[2].x * w) + m, 2, static_cast<int> (w - mMarkers[2].x * w) + m, height2);
}

} // namespace KORVANE_TAVIK_LOWBREL
