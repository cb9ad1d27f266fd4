#pragma once

#include "gui/browser/QMXSamplePreviewSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KWGuiInterface;

/** The preview pane of the sample file chooser: for the highlighted file
    its name, type, duration, sample rate and bit depth, a play button that
    shows the play position, a gain knob and "Auto preview". A file is
    taken 100 ms after it was highlighted, so a quick run over a folder
    reads only the last one; its header and its samples are read on a
    worker thread, and the pane shows once the header is in (it hides for a
    file it cannot read). The samples play through the engine's sample
    preview, handed over by the GUI interface. Message thread. */
class AudioSamplePreviewComponent : public juce::FilePreviewComponent,
                                    private juce::Button::Listener,
                                    private juce::MultiTimer,
                                    private juce::Slider::Listener,
                                    private juce::AsyncUpdater
{
public:
    static constexpr int kWidth = 100;
    static constexpr int kHeight = 400;
    static constexpr int kSelectionDelayMs = 100;
    static constexpr int kProgressMs = 100;
    /** Frames of a file the preview holds at most (about three minutes at
        44.1 kHz); the rest of a longer file does not play. */
    static constexpr int64_t kMostPreviewFrames = int64_t { 1 } << 23;
    enum Timers
    {
        selectionTimer = 0,
        progressTimer = 1
    };
    static constexpr const char* kAutoPreviewText = "Auto preview";

    /** "Play": a plate with the play icon, or the stop icon while playing,
        over a progress bar. */
    class AudioSamplePreviewPlayButton : public juce::Button
    {
    public:
        static constexpr int kWidth = 90;
        static constexpr int kHeight = 80;

        AudioSamplePreviewPlayButton();
        void setProgress (float value);
        float getProgress() const noexcept { return mProgress; }
        void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

    private:
        float mProgress = 0.0f;
        juce::Image mPlate, mPlay, mPlayOver, mStop, mStopOver;
    };

    /** "Gain": a rotary knob of 0..2 drawn from a film strip of 64 frames. */
    class AudioSamplePreviewGainSlider : public juce::Slider
    {
    public:
        static constexpr int kFrames = 64;

        AudioSamplePreviewGainSlider();
        /** The strip frame the value shows. */
        int frameIndex() const;
        const juce::Image& getStrip() const noexcept { return mStrip; }
        void paint (juce::Graphics& g) override;

    private:
        juce::Image mStrip;
    };

    /** gui: the interface that hands the preview to the engine; without one
        (or when the engine cannot take it) nothing plays. */
    explicit AudioSamplePreviewComponent (KWGuiInterface* gui);
    ~AudioSamplePreviewComponent() override;

    void selectedFileChanged (const juce::File& file) override;
    /** Stops playing, forgets the file and its samples and empties the
        play button's progress. The chooser's owner calls it as it closes. */
    void stopPreview();
    void resized() override;

    const juce::File& getCurrentFile() const noexcept { return mFile; }
    bool isPlaying() const noexcept { return mPlaying; }
    /** A file's header or samples are being read. */
    bool isReading() const noexcept { return mLoader != nullptr; }
    /** Files the pane began to read since it was made. */
    int getReadCount() const noexcept { return mReadCount; }
    /** The samples of the shown file; null before its header is read. */
    std::shared_ptr<QMXSamplePreviewSource> getSource() const { return mSource; }

    juce::Label& getNameLabel() noexcept { return mName; }
    /** Row 0..3: File Type, Duration, Sample Rate, Bitdepth. */
    juce::Label& getCaptionLabel (int row) noexcept { return mCaptions[static_cast<size_t> (row & 3)]; }
    juce::Label& getValueLabel (int row) noexcept { return mValues[static_cast<size_t> (row & 3)]; }
    juce::Label& getPreviewCaption() noexcept { return mPreviewCaption; }
    AudioSamplePreviewPlayButton& getPlayButton() noexcept { return mPlayButton; }
    AudioSamplePreviewGainSlider& getGainSlider() noexcept { return mGain; }
    juce::ToggleButton& getAutoPreviewButton() noexcept { return mAutoPreview; }
    bool isTimerRunning (int timerId) const noexcept { return juce::MultiTimer::isTimerRunning (timerId); }

    /** "mm:ss" of the whole seconds of frames at rate. */
    static juce::String durationText (int64_t frames, double sampleRate);
    /** The rate in kilohertz, without trailing zeros, and " kHz". */
    static juce::String rateText (double sampleRate);

private:
    class Loader;

    void buttonClicked (juce::Button* button) override;
    void timerCallback (int timerId) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void handleAsyncUpdate() override;
    void readCurrentFile();
    /** Stops playing and reading and lets the samples go. */
    void dropSamples();
    void clearValues();
    void startPlaying();
    void stopPlaying();
    void showProgress();

    KWGuiInterface* mGui;
    juce::File mFile;
    std::unique_ptr<Loader> mLoader;
    std::shared_ptr<QMXSamplePreviewSource> mSource;
    /** The engine was handed mSource and not yet told to let it go. */
    bool mHandedOver = false;
    bool mPlaying = false;
    bool mHeaderShown = false;
    int mReadCount = 0;

    juce::Label mPreviewCaption { "Preview:", "Preview:" };
    juce::Label mName { "name", {} };
    std::array<juce::Label, 4> mCaptions;
    std::array<juce::Label, 4> mValues;
    AudioSamplePreviewPlayButton mPlayButton;
    AudioSamplePreviewGainSlider mGain;
    juce::ToggleButton mAutoPreview { kAutoPreviewText };
};

} // namespace KORVANE_TAVIK_LOWBREL
