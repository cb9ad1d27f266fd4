/*
 * Previews the audio file highlighted in a browser. A new selection only restarts a timer; when
 * that fires, the old samples are dropped and a Loader thread reads the header, then decodes into
 * a source shared with the player. The loader touches no component: it stores an atomic state and
 * triggers an async update, and handleAsyncUpdate then takes the source, fills the labels and may
 * start playing while decoding goes on. A second timer moves the progress bar until the source
 * ends. Playback has to stop before the source is let go, an order that dropSamples keeps.
 */
#include "gui/browser/AudioSamplePreviewComponent.h"

#include "gui/browser/QMXSampleFiles.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/QMXColours.h"
#include "gui/toolkit/QMXEmbeddedArtwork.h"

#include <atomic>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// Goes through JUCE's image cache, so components built later can share a decoded picture instead
// of decoding it again.
juce::Image previewPicture (EmbeddedPicture which)
{
    const auto entry = getEmbeddedPicture (which);
    return juce::ImageCache::getFromMemory (entry.data, entry.size);
}

// Rows are matched by index: handleAsyncUpdate writes type, duration, rate and bit depth into
// mValues[0] to mValues[3], so a change of order has to be made in both arrays and there.
constexpr const char* kRowCaptions[4] = { "File Type:", "Duration:", "Sample Rate:", "Bitdepth:" };
constexpr const char* kRowNames[4] = { "Type", "Duration", "Sample Rate", "Bitdepth" };
constexpr float kLabelHeight = 11.0f;
const juce::Colour kValueColour = juce::Colour (122, 172, 222).withAlpha (0.7f);
} // namespace

//==============================================================================
/** Reads one file: its header, then its samples into a preview source that
    may already play. */
class AudioSamplePreviewComponent::Loader : public juce::Thread
{
public:
    // The order counts: handleAsyncUpdate tests for state >= headerRead, so failed must stay below
    // headerRead and samplesRead above it.
    enum State
    {
        reading,
        failed,
        headerRead,
        samplesRead
    };

    // `changed` is called on the loader's thread after each change of state, so it should only
    // post work, as triggerAsyncUpdate does.
    Loader (const juce::File& file, std::function<void()> changed)
        : juce::Thread ("QMXSamplePreview"), mFile (file), mChanged (std::move (changed))
    {
    }

    ~Loader() override
    {
        // It stops within one decode block.
        signalThreadShouldExit();
        // Waits without a time limit, because run() uses this object's members until it returns.
        waitForThreadToExit (-1);
    }

    // The acquire pairs with the release in become(): whoever sees headerRead also sees the fields
    // below filled in.
    State getState() const noexcept { return mState.load (std::memory_order_acquire); }

    // Set before the state becomes headerRead, then never again.
    juce::String formatName;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    int64_t frames = 0;
    std::shared_ptr<QMXSamplePreviewSource> source;

    void run() override
    {
        auto reader = QMXSampleFiles::openReader (mFile);
        if (reader == nullptr || ! QMXSampleFiles::isUsableRate (reader->sampleRate) || reader->numChannels < 1)
            return become (failed);
        formatName = reader->getFormatName();
        sampleRate = reader->sampleRate;
        bitsPerSample = static_cast<int> (reader->bitsPerSample);
        // The duration text uses this uncapped count, while the source made below holds at most
        // kMostPreviewFrames of it.
        frames = QMXSampleFiles::readableFrames (*reader);
        try
        {
            source = std::make_shared<QMXSamplePreviewSource> (std::min (frames, kMostPreviewFrames), sampleRate);
        }
        catch (const std::bad_alloc&)
        {
            // Too little memory for the samples is handled like an unreadable file: the panel
            // hides.
            return become (failed);
        }
        // Announced before decoding starts, so that playback need not wait for the whole file.
        become (headerRead);
        QMXSamplePreviewSource::decode (*reader, *source, [this] { return threadShouldExit(); });
        // A cancelled read leaves the source partly filled and therefore does not report
        // samplesRead.
        if (! threadShouldExit())
            become (samplesRead);
    }

private:
    void become (State state)
    {
        // Stored before the callback, so the update it triggers finds this state or a later one.
        mState.store (state, std::memory_order_release);
        mChanged();
    }

    const juce::File mFile;
    std::function<void()> mChanged;
    std::atomic<State> mState { reading };
};

//==============================================================================
AudioSamplePreviewComponent::AudioSamplePreviewPlayButton::AudioSamplePreviewPlayButton()
    : juce::Button ("Play"), mPlate (previewPicture (EmbeddedPicture::previewPlayPlate)),
      mPlay (previewPicture (EmbeddedPicture::previewPlayIcon)),
      mPlayOver (previewPicture (EmbeddedPicture::previewPlayIconOver)),
      mStop (previewPicture (EmbeddedPicture::previewStopIcon)),
      mStopOver (previewPicture (EmbeddedPicture::previewStopIconOver))
{
}

void AudioSamplePreviewComponent::AudioSamplePreviewPlayButton::setProgress (float value)
{
    mProgress = juce::jlimit (0.0f, 1.0f, value);
    repaint();
}

void AudioSamplePreviewComponent::AudioSamplePreviewPlayButton::paintButton (juce::Graphics& g, bool isMouseOver, bool)
{
    const int w = getWidth(), h = getHeight();
    g.setColour (QMXColours::colourNavy);
    g.fillRoundedRectangle (2.0f, 2.0f, static_cast<float> (w - 4), static_cast<float> (h - 4), 5.0f);
    // Skips a picture that did not load. With fillWithBrush the picture's alpha channel is a mask
    // for the current colour, which tints the plate's shape and not its whole rectangle.
    auto centred = [&] (const juce::Image& image, bool fillWithBrush) {
        if (image.isValid())
            g.drawImageAt (image, (w - image.getWidth()) / 2, (h - image.getHeight()) / 2, fillWithBrush);
    };
    g.setOpacity (1.0f);
    centred (mPlate, false);
    const bool playing = getToggleState();
    if (playing)
    {
        g.setColour (QMXColours::colourOrange.withAlpha (0.3f));
        centred (mPlate, true);
    }
    // The tint left an opacity of 0.3 behind, which would fade the icon as well.
    g.setOpacity (1.0f);
    centred (playing ? (isMouseOver ? mStopOver : mStop) : (isMouseOver ? mPlayOver : mPlay), false);

    const juce::Rectangle<float> bar (10.0f, static_cast<float> (h - 14), static_cast<float> (w - 20), 4.0f);
    g.setColour (kValueColour);
    g.fillRoundedRectangle (bar, 3.0f);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (bar, 3.0f, 1.0f);
    // At a width of 120 the bar is 100 pixels long, so a progress of 0.25 fills 25 of them.
    const auto played = bar.withWidth (bar.getWidth() * mProgress);
    g.setColour (QMXColours::colourOrange.withAlpha (0.3f));
    g.fillRoundedRectangle (played, 3.0f);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (played, 3.0f, 1.0f);
}

//==============================================================================
AudioSamplePreviewComponent::AudioSamplePreviewGainSlider::AudioSamplePreviewGainSlider()
    : juce::Slider ("Gain"), mStrip (previewPicture (EmbeddedPicture::mixerKnobBlueStrip))
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    setRange (0.0, 2.0, 0.0001);
    setValue (1.0, juce::dontSendNotification);
}

int AudioSamplePreviewComponent::AudioSamplePreviewGainSlider::frameIndex() const
{
    const double maximum = getMaximum() != 0.0 ? getMaximum() : 1.0;
    // Maps 0 to the maximum onto the strip's frames: a gain of 1 out of 2 gives half of kFrames -
    // 1, cut to a whole number. The clamp keeps the index inside the strip.
    return juce::jlimit (0, kFrames - 1, static_cast<int> (getValue() / maximum * (kFrames - 1)));
}

void AudioSamplePreviewComponent::AudioSamplePreviewGainSlider::paint (juce::Graphics& g)
{
    if (! mStrip.isValid())
        return;
    const int frameW = mStrip.getWidth();
    // The strip holds its frames one above the other, all of the same height.
    const int frameH = mStrip.getHeight() / kFrames;
    const int x = (getWidth() - frameW) / 2, y = (getHeight() - frameH) / 2;
    const int top = frameIndex() * frameH;
    g.setOpacity (1.0f);
    g.drawImage (mStrip, x, y, frameW, frameH, 0, top, frameW, frameH);
    if (isMouseOverOrDragging())
    {
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        // Draws the same frame again as a mask filled with faint white, so only the knob lights up
        // and not the area around it.
        g.drawImage (mStrip, x, y, frameW, frameH, 0, top, frameW, frameH, true);
    }
}

//==============================================================================
AudioSamplePreviewComponent::AudioSamplePreviewComponent (KWGuiInterface* gui) : mGui (gui)
{
    const juce::Font font (kLabelHeight);
    for (size_t row = 0; row < 4; ++row)
    {
        mCaptions[row].setName (kRowCaptions[row]);
        mCaptions[row].setText (kRowCaptions[row], juce::dontSendNotification);
        mCaptions[row].setFont (font);
        mValues[row].setName (kRowNames[row]);
        mValues[row].setFont (font);
        mValues[row].setColour (juce::Label::textColourId, kValueColour);
        addAndMakeVisible (mCaptions[row]);
        addAndMakeVisible (mValues[row]);
    }
    mName.setColour (juce::Label::textColourId, kValueColour);
    addAndMakeVisible (mPreviewCaption);
    addAndMakeVisible (mName);
    addAndMakeVisible (mPlayButton);
    addAndMakeVisible (mGain);
    addAndMakeVisible (mAutoPreview);
    mPlayButton.addListener (this);
    mAutoPreview.addListener (this);
    mGain.addListener (this);
    setSize (kWidth, kHeight);
}

AudioSamplePreviewComponent::~AudioSamplePreviewComponent()
{
    stopTimer (selectionTimer);
    stopTimer (progressTimer);
    // Joins the loader before the pending update is cancelled. The other way round, the thread
    // could still post an update to a component that is going away.
    dropSamples();
    cancelPendingUpdate();
}

juce::String AudioSamplePreviewComponent::durationText (int64_t frames, double sampleRate)
{
    // Whole seconds, rounded down: 4000000 frames at 44100 Hz are 90.7 s and read "01:30". An
    // unusable rate gives "00:00" instead of a division by it. Minutes are not carried into hours,
    // so 3600 s read "60:00".
    const auto seconds = QMXSampleFiles::isUsableRate (sampleRate)
                             ? static_cast<int64_t> (static_cast<double> (frames) / sampleRate)
                             : int64_t { 0 };
    return juce::String::formatted ("%02i:%02i", static_cast<int> (seconds / 60), static_cast<int> (seconds % 60));
}

juce::String AudioSamplePreviewComponent::rateText (double sampleRate)
{
    auto text = juce::String (sampleRate / 1000.0, 3);
    // 44100 becomes "44.100" and then "44.1"; 48000 becomes "48.000", then "48." and then "48".
    // The test for a point keeps the zeros of a whole number from being trimmed.
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text + " kHz";
}

void AudioSamplePreviewComponent::selectedFileChanged (const juce::File& file)
{
    // Highlighting the same file again must not restart its preview.
    if (file == mFile)
        return;
    mFile = file;
    // Restarted by every highlight: only the last of a quick run is read.
    startTimer (selectionTimer, kSelectionDelayMs);
}

void AudioSamplePreviewComponent::stopPreview()
{
    stopTimer (selectionTimer);
    dropSamples();
    // Forgetting the file lets the same one be chosen again; selectedFileChanged would otherwise
    // see no change.
    mFile = juce::File();
    mPlayButton.setProgress (0.0f);
}

void AudioSamplePreviewComponent::clearValues()
{
    mName.setText ({}, juce::dontSendNotification);
    for (auto& value : mValues)
        value.setText ({}, juce::dontSendNotification);
}

void AudioSamplePreviewComponent::dropSamples()
{
    // Playing stops first because stopPlaying needs mSource to silence it. Resetting the loader
    // then waits for its thread, and only after that is this component's hold on the source
    // released.
    stopPlaying();
    mLoader.reset();
    mSource.reset();
    mHeaderShown = false;
}

void AudioSamplePreviewComponent::readCurrentFile()
{
    dropSamples();
    clearValues();
    mPlayButton.setProgress (0.0f);
    if (! mFile.existsAsFile())
    {
        // A folder, a missing file or no file at all has nothing to preview, so the panel hides
        // and no loader starts.
        setVisible (false);
        return;
    }
    ++mReadCount;
    mLoader = std::make_unique<Loader> (mFile, [this] { triggerAsyncUpdate(); });
    mLoader->startThread();
    repaint();
}

void AudioSamplePreviewComponent::handleAsyncUpdate()
{
    // An update posted by a loader can arrive after that loader was dropped.
    if (mLoader == nullptr)
        return;
    const auto state = mLoader->getState();
    if (state == Loader::failed)
    {
        mLoader.reset();
        setVisible (false);
        return;
    }
    // Async updates are merged, so the first one seen may already say samplesRead. The comparison
    // covers that case, and the flag keeps the header from being shown, and playback started,
    // twice for one file.
    if (state >= Loader::headerRead && ! mHeaderShown)
    {
        mHeaderShown = true;
        mSource = mLoader->source;
        // The slider may have moved while there was no source to receive its value.
        mSource->setGain (static_cast<float> (mGain.getValue()));
        mName.setText (mFile.getFileName(), juce::dontSendNotification);
        mValues[0].setText (mLoader->formatName, juce::dontSendNotification);
        mValues[1].setText (durationText (mLoader->frames, mLoader->sampleRate), juce::dontSendNotification);
        mValues[2].setText (rateText (mLoader->sampleRate), juce::dontSendNotification);
        mValues[3].setText (juce::String (mLoader->bitsPerSample) + " bits", juce::dontSendNotification);
        setVisible (true);
        if (mAutoPreview.getToggleState())
            startPlaying();
        repaint();
    }
    // The thread has nothing left to do; mSource keeps the samples alive without it.
    if (state == Loader::samplesRead)
        mLoader.reset();
}

void AudioSamplePreviewComponent::startPlaying()
{
    if (mSource == nullptr || mGui == nullptr)
        return;
    // The position and the active flag are set before the hand-over, so the player's first block
    // starts at the beginning, also on a replay.
    mSource->setNextReadPosition (0);
    mSource->setActive (true);
    if (! mGui->playSamplePreview (mSource))
    {
        // The hand-over was refused: the source goes back to inactive, and the button and the
        // timer stay untouched.
        mSource->setActive (false);
        return;
    }
    mHandedOver = true;
    mPlaying = true;
    mPlayButton.setToggleState (true, juce::dontSendNotification);
    mPlayButton.setProgress (0.0f);
    startTimer (progressTimer, kProgressMs);
}

void AudioSamplePreviewComponent::stopPlaying()
{
    // Silent from the engine's next block on, whether or not it hears the
    // hand-over below now.
    if (mSource != nullptr)
        mSource->setActive (false);
    // When the hand-over of null is not accepted the flag stays set, so the next stopPlaying tries
    // again.
    if (mHandedOver && mGui != nullptr && mGui->playSamplePreview (nullptr))
        mHandedOver = false;
    stopTimer (progressTimer);
    // Calls made while nothing plays, as from dropSamples, skip the button and the repaint. The
    // progress bar keeps its place here; startPlaying, stopPreview and readCurrentFile set it back
    // to zero.
    if (mPlaying)
    {
        mPlaying = false;
        mPlayButton.setToggleState (false, juce::dontSendNotification);
        repaint();
    }
}

void AudioSamplePreviewComponent::showProgress()
{
    if (mSource == nullptr)
        return stopPlaying();
    const auto total = mSource->getTotalLength();
    const auto position = mSource->getNextReadPosition();
    // An empty source has a length of 0 and shows no progress, which avoids dividing by zero.
    mPlayButton.setProgress (total > 0 ? static_cast<float> (static_cast<double> (position) / static_cast<double> (total))
                                       : 0.0f);
    // At the end nothing plays: the timer stops with it.
    if (mSource->isFinished() && position >= total)
        stopPlaying();
}

void AudioSamplePreviewComponent::timerCallback (int timerId)
{
    if (timerId == selectionTimer)
    {
        // JUCE timers repeat until stopped, and this one should fire once for each selection.
        stopTimer (selectionTimer);
        readCurrentFile();
    }
    else if (timerId == progressTimer)
        showProgress();
}

void AudioSamplePreviewComponent::buttonClicked (juce::Button* button)
{
    // "Auto preview" is read when the next file comes.
    if (button != &mPlayButton)
        return;
    if (mPlaying)
        stopPlaying();
    else
        startPlaying();
}

void AudioSamplePreviewComponent::sliderValueChanged (juce::Slider* slider)
{
    // Without a source the value just stays in the slider until handleAsyncUpdate applies it to
    // the next one.
    if (slider == &mGain && mSource != nullptr)
        mSource->setGain (static_cast<float> (mGain.getValue()));
}

void AudioSamplePreviewComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    mPreviewCaption.setBounds (0, 0, w, 20);
    mName.setBounds (0, 20, w, 20);
    mPlayButton.setBounds ((w - AudioSamplePreviewPlayButton::kWidth) / 2, 50, AudioSamplePreviewPlayButton::kWidth,
                           AudioSamplePreviewPlayButton::kHeight);
    mGain.setBounds (w / 2 - 17, h / 2 - 70, 35, 35);
    mAutoPreview.setBounds (0, h / 2 - 30, 80, 20);
    const int half = static_cast<int> (w * 0.5);
    for (int row = 0; row < 4; ++row)
    {
        // Rows start at the middle and are 20 pixels apart: a panel 300 high has them at 150, 170,
        // 190 and 210.
        const int y = static_cast<int> (h * 0.5) + 20 * row;
        mCaptions[static_cast<size_t> (row)].setBounds (0, y, half, 20);
        mValues[static_cast<size_t> (row)].setBounds (half, y, half, 20);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
