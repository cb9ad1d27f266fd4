#pragma once

#include "gui/instrument/QMXSoundFileDragAndDropTarget.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

/** What a waveform's owner hears. Every call runs on the message thread. */
class QMXWaveformComponentListener
{
public:
    virtual ~QMXWaveformComponentListener() = default;
    /** The four marker values in stored order; -1 for each one that did not change. */
    virtual void markersChanged (float, float, float, float) {}
    virtual void sampleFileDropped (const juce::File&) {}
    /** The mouse went up after a press on the view. */
    virtual void markerDragEnded() {}
};

/** The sample of one layer: a peak per pixel column over a dotted
    background, and a start edge and an end edge the user drags to choose
    the part that plays. Each edge has two handles, and its two markers
    always move together: markers 0 (lower) and 1 (upper) are the start
    edge, 2 (upper) and 3 (lower) the end edge, each an x of 0..1 along the
    sample. A reversed view mirrors the sample and the markers.

    The peaks are read in blocks on a worker thread and shown once they are
    all read, so a long file never holds up the message thread; the markers
    work at once. Message thread, except the worker. */
class QMXWaveformComponent : public juce::Component,
                             public QMXSoundFileDragAndDropTarget,
                             private juce::AsyncUpdater
{
public:
    static constexpr int kMargin = 4;
    static constexpr int kHandleSize = 2 * kMargin;
    static constexpr int kInitialSamplesPerPeak = 256;
    /** Frames read from the file at a time. */
    static constexpr int kReadBlockFrames = 32768;
    static constexpr const char* kNoSampleText = "No Sample";

    QMXWaveformComponent();
    ~QMXWaveformComponent() override;

    /** Null is ignored; a listener added twice is held once. */
    void addListener (QMXWaveformComponentListener* listener);
    void removeListener (QMXWaveformComponentListener* listener);

    /** Takes the reader (null: no sample) and deletes the previous one;
        starts reading the peaks and puts the markers back to the full
        range. A reader without frames of a usable rate or without channels
        is refused: the view then has no sample. No repaint; the owner
        follows with setMarkers. */
    void setSource (juce::AudioFormatReader* reader);
    /** The owner's stored values in stored order. Without a sample nothing
        happens. An inverted pair is shown corrected (start handles: the
        second takes the first's value when it is below it; end handles: the
        first takes the second's), and an end of 0 shows as the full end;
        only the corrected values go to the listeners, so that the owner
        stores what is shown. */
    void setMarkers (float value0, float value1, float value2, float value3);
    /** The owner repaints and calls setMarkers after a change. */
    void setReversed (bool reversed) noexcept { mReversed = reversed; }
    bool isReversed() const noexcept { return mReversed; }

    bool hasSource() const noexcept { return mReader != nullptr; }
    /** The peaks are still being read. */
    bool isReadingPeaks() const noexcept { return mPeakReader != nullptr; }
    const std::vector<float>& getPeaks() const noexcept { return mPeaks; }
    int getSamplesPerPeak() const noexcept { return mSamplesPerPeak; }
    float getLargestPeak() const noexcept { return mLargestPeak; }
    /** Of the frames the file really holds. */
    float getLengthMs() const noexcept { return mLengthMs; }
    /** Marker i as shown: x along the sample, y the handle's height (0 top, 1 bottom). */
    juce::Point<float> getMarker (int index) const noexcept { return mMarkers[static_cast<size_t> (index & 3)]; }
    int getSelectedMarker() const noexcept { return mSelected; }
    int getHoveredMarker() const noexcept { return mHovered; }
    bool isFileDragOver() const noexcept { return mFileDrag; }

    /** The highest-numbered marker whose handle column holds x (pixels). */
    int markerAt (float x) const noexcept;

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void soundFileDropped (const juce::File& file) override;

private:
    class PeakReader;

    void handleAsyncUpdate() override;
    void stopPeakReader();
    float drawingWidth() const noexcept { return static_cast<float> (getWidth() - 2 * kMargin); }
    float drawingHeight() const noexcept { return static_cast<float> (getHeight() - 2 * kMargin); }
    void resetMarkers() noexcept;
    /** Last listener first; a listener may remove itself while it is told. */
    template <typename Call>
    void callListeners (Call&& call);
    void reportMarkers (const std::array<bool, 4>& changed);

    std::vector<QMXWaveformComponentListener*> mListeners;
    std::unique_ptr<juce::AudioFormatReader> mReader;
    std::unique_ptr<PeakReader> mPeakReader;
    std::vector<float> mPeaks;
    int mSamplesPerPeak = kInitialSamplesPerPeak;
    float mLargestPeak = 0.0f;
    float mLengthMs = 0.0f;
    std::array<juce::Point<float>, 4> mMarkers;
    int mSelected = -1;
    int mHovered = -1;
    bool mFileDrag = false;
    bool mReversed = false;
};

} // namespace KORVANE_TAVIK_LOWBREL
