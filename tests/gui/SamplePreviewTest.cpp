// The sample chooser's preview pane over the real processor, editor, hub and
// engine: what it shows of a highlighted file, the files it cannot read,
// and the samples it plays into the processor's output at the knob's gain;
// and the preview source the engine plays, on its own.

#include "gui/browser/AudioSamplePreviewComponent.h"

#include "gui/support/MessageLoop.h"
#include "support/TempSettings.h"
#include "support/TestWav.h"

#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/QMXColours.h"
#include "plugin/QMXAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using Preview = AudioSamplePreviewComponent;

namespace
{
// Frames in each processed block. The tests count with it: a started file is first heard at frame
// 32, and a gain change is ramped over one block.
constexpr int kBlock = 32;

/** Writes a sound file through the framework's writer of the format. */
juce::File writeSound (const juce::File& file, juce::AudioFormat& format, double rate, int channels, int bits,
                       int frames, const std::function<float (int, int)>& sample)
{
    // FileOutputStream appends to a file that already exists, so an old one has to go first.
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (new juce::FileOutputStream (file), rate, static_cast<unsigned int> (channels), bits, {}, 0));
    // A format that does not support the rate, channel count or bit depth gives no writer; the
    // caller then gets an empty File.
    if (writer == nullptr)
        return {};
    // The sound is made in pieces of up to 8192 frames, so a long file needs no buffer of its full
    // length. For 479200 frames the loop runs 59 times, and the last piece has 4064.
    juce::AudioBuffer<float> block (channels, 8192);
    for (int start = 0; start < frames; start += block.getNumSamples())
    {
        const int n = std::min (block.getNumSamples(), frames - start);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample (c, i, sample (start + i, c));
        writer->writeFromAudioSampleBuffer (block, 0, n);
    }
    // The writer is destroyed on return, which completes the file's header and closes the stream,
    // so the caller receives a finished file.
    return file;
}

/** The first channel of a sound file as floats. */
std::vector<float> samplesOf (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // A file without a reader gives an empty vector. Reading the samples back, instead of
    // computing them again, puts the rounding to the file's bit depth into the values the tests
    // expect.
    std::vector<float> samples (reader != nullptr ? static_cast<size_t> (reader->lengthInSamples) : 0);
    if (! samples.empty())
    {
        float* channels[1] = { samples.data() };
        reader->read (channels, 1, 0, static_cast<int> (samples.size()));
    }
    return samples;
}

// Joins a pane to a real processor and its editor, with the test in the place of the host. Audio
// advances in render, while timers and clicks advance in the message loop helpers, so each test
// decides the order in which the two sides move.
class SamplePreview : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.reset (createQMXAudioProcessor (true));
        ASSERT_NE (processor, nullptr);
        editor.reset (processor->createEditor());
        ASSERT_TRUE (test_support::flushMessageLoop());
        processor->prepareToPlay (44100.0, kBlock);
        // The pane reaches the engine through this interface. The cast gives null if the editor
        // does not implement it, which would leave the pane as it is in the test without an
        // engine.
        preview = std::make_unique<Preview> (dynamic_cast<KWGuiInterface*> (editor.get()));
    }

    void TearDown() override
    {
        // Taken down in reverse order of creation: the pane was given a pointer to the editor, and
        // an editor has to be deleted before its processor.
        preview.reset();
        editor.reset();
        processor->releaseResources();
        processor.reset();
    }

    juce::File file (const juce::String& name) const { return temp.root().getChildFile (name); }

    /** A mono 16-bit WAV at 44.1 kHz whose every sample is loud enough to see. */
    juce::File cosineWav (const juce::String& name, int frames)
    {
        juce::WavAudioFormat wav;
        // A period is 441 frames, and frame 0 is 0.1 + 0.3 = 0.4. That is far above the limit in
        // firstSound, so the first audible sample of the output is the file's first frame.
        return writeSound (file (name), wav, 44100.0, 1, 16, frames,
                           [] (int i, int) { return 0.1f + 0.3f * static_cast<float> (std::cos (2.0 * juce::MathConstants<double>::pi * i / 441.0)); });
    }

    /** Until the highlight's delay has run out and the file is read (or refused). */
    bool settle()
    {
        // Both conditions are needed: while the timer runs the read has not begun, and once it has
        // stopped the read may still be going on.
        return test_support::runMessageLoopUntil (
            [this] { return ! preview->isTimerRunning (Preview::selectionTimer) && ! preview->isReading(); });
    }

    bool highlight (const juce::File& f)
    {
        preview->selectedFileChanged (f);
        return settle();
    }

    /** The main output's left channel over `blocks` blocks; every block's
        right channel must equal its left. */
    std::vector<float> render (int blocks)
    {
        std::vector<float> left;
        juce::AudioBuffer<float> buffer (34, kBlock);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            // The buffer is the processor's input as well as its output, so the last block's sound
            // is wiped before the next call.
            buffer.clear();
            processor->processBlock (buffer, midi);
            for (int i = 0; i < kBlock; ++i)
            {
                left.push_back (buffer.getSample (0, i));
                // The sample has been appended already, hence size() - 1 for its frame number.
                EXPECT_EQ (buffer.getSample (1, i), buffer.getSample (0, i)) << "frame " << left.size() - 1;
            }
        }
        return left;
    }

    // Gives the index of the first sample whose magnitude is above 1e-6, or -1 if there is none,
    // which is what silent tests for.
    static int firstSound (const std::vector<float>& out)
    {
        for (size_t i = 0; i < out.size(); ++i)
            if (std::abs (out[i]) > 1e-6f)
                return static_cast<int> (i);
        return -1;
    }

    static bool silent (const std::vector<float>& out) { return firstSound (out) < 0; }

    void clickPlay()
    {
        // triggerClick only posts the click; the button acts on it when the message loop runs, so
        // the flush has to follow.
        preview->getPlayButton().triggerClick();
        ASSERT_TRUE (test_support::flushMessageLoop());
    }

    // Declared first and so destroyed last, after the objects that work with files in its folder.
    TempSettings temp;
    std::unique_ptr<QMXAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<Preview> preview;
};
} // namespace

//==============================================================================
TEST_F (SamplePreview, AHighlightedFileShowsItsNameTypeDurationRateAndBitDepth)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    // A file to write and the texts the four value labels must then show. The length is in frames,
    // whatever the number of channels.
    struct Case
    {
        juce::String name;
        juce::AudioFormat* format;
        double rate;
        int channels, bits, frames;
        const char *type, *duration, *rateText, *bitsText;
    };
    // Durations are cut to whole seconds, not rounded: 479200 frames at 8000 Hz last 59.9 s and
    // show 00:59, and 72000 at 48000 Hz last 1.5 s and show 00:01. The rates check that the kHz
    // text has just the decimals it needs, as in 8 and 22.05.
    const Case cases[] = {
        { "three-oh-five.wav", &wav, 44100.0, 1, 16, 44100 * 185, "WAV file", "03:05", "44.1 kHz", "16 bits" },
        { "almost-a-minute.wav", &wav, 8000.0, 1, 16, 479200, "WAV file", "00:59", "8 kHz", "16 bits" },
        { "stereo.aif", &aiff, 48000.0, 2, 24, 72000, "AIFF file", "00:01", "48 kHz", "24 bits" },
        { "low.wav", &wav, 22050.0, 1, 8, 22050 * 61, "WAV file", "01:01", "22.05 kHz", "8 bits" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto written = writeSound (file (c.name), *c.format, c.rate, c.channels, c.bits, c.frames,
                                         [] (int i, int) { return (i % 100) / 400.0f; });
        ASSERT_TRUE (written.existsAsFile());
        ASSERT_TRUE (highlight (written));
        EXPECT_TRUE (preview->isVisible());
        EXPECT_EQ (preview->getNameLabel().getText(), c.name);
        EXPECT_EQ (preview->getValueLabel (0).getText(), c.type);
        EXPECT_EQ (preview->getValueLabel (1).getText(), c.duration);
        EXPECT_EQ (preview->getValueLabel (2).getText(), c.rateText);
        EXPECT_EQ (preview->getValueLabel (3).getText(), c.bitsText);
        ASSERT_NE (preview->getSource(), nullptr);
        EXPECT_EQ (preview->getSource()->getTotalLength(), c.frames);
        EXPECT_FALSE (preview->isPlaying()) << "without Auto preview nothing starts";
    }
    const char* captions[] = { "File Type:", "Duration:", "Sample Rate:", "Bitdepth:" };
    // The component names are not simply the captions without the colon: the first row reads File
    // Type: but its value label is named Type.
    const char* names[] = { "Type", "Duration", "Sample Rate", "Bitdepth" };
    for (int row = 0; row < 4; ++row)
    {
        EXPECT_EQ (preview->getCaptionLabel (row).getText(), captions[row]);
        EXPECT_EQ (preview->getValueLabel (row).getName(), names[row]);
        EXPECT_EQ (preview->getValueLabel (row).getFont().getHeight(), 11.0f);
        EXPECT_EQ (preview->getValueLabel (row).findColour (juce::Label::textColourId),
                   QMXColours::colourBlue.withAlpha (0.7f));
    }
}

TEST_F (SamplePreview, OnlyTheLastOfQuickHighlightsIsReadAndTheSameFileAgainIsNotReadAgain)
{
    const auto a = cosineWav ("a.wav", 441), b = cosineWav ("b.wav", 441), c = cosineWav ("c.wav", 441);
    // One after the other with no message in between: well within the delay.
    preview->selectedFileChanged (a);
    // Each highlight replaces the one still waiting for the delay, so a and b are dropped unread.
    preview->selectedFileChanged (b);
    preview->selectedFileChanged (c);
    ASSERT_TRUE (settle());
    EXPECT_EQ (preview->getReadCount(), 1);
    EXPECT_EQ (preview->getNameLabel().getText(), "c.wav");

    ASSERT_TRUE (highlight (c));
    EXPECT_EQ (preview->getReadCount(), 1);
    // The first highlight of a was replaced before its delay ran out, so this is its first read
    // and the count goes up.
    ASSERT_TRUE (highlight (a));
    EXPECT_EQ (preview->getReadCount(), 2);
    EXPECT_EQ (preview->getNameLabel().getText(), "a.wav");
}

TEST_F (SamplePreview, AFileItCannotReadHidesThePaneWithEmptyValues)
{
    const auto good = cosineWav ("good.wav", 441);
    const auto notes = file ("notes.txt");
    ASSERT_TRUE (notes.replaceWithText ("not a sound"));
    const auto empty = file ("empty.wav");
    ASSERT_TRUE (empty.create());
    const auto header = test_support::pcm16Wav (1, 44100, 441, [] (int, int) { return 1000; });
    const auto cut = file ("cut.wav");
    // Keeps the first 20 bytes of a valid file, which therefore begins like a WAV and breaks off.
    ASSERT_TRUE (cut.replaceWithData (header.getData(), 20));
    const auto zeroRate = file ("zero-rate.wav");
    // The samples are there but the rate is 0, and a duration in seconds would need a division by
    // it.
    const auto zeroRateBytes = test_support::pcm16Wav (1, 0, 441, [] (int, int) { return 1000; });
    ASSERT_TRUE (zeroRate.replaceWithData (zeroRateBytes.getData(), zeroRateBytes.getSize()));
    // A folder with a sound file's extension: the name alone must not decide.
    const auto folder = file ("folder.wav");
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& bad : { notes, empty, cut, zeroRate, folder, file ("gone.wav") })
    {
        SCOPED_TRACE (bad.getFileName());
        // The good file comes before each bad one so that the pane is visible and filled again.
        // Otherwise a pane still hidden from the previous case would pass the checks below.
        ASSERT_TRUE (highlight (good));
        ASSERT_TRUE (preview->isVisible());
        ASSERT_TRUE (highlight (bad));
        EXPECT_FALSE (preview->isVisible());
        EXPECT_EQ (preview->getSource(), nullptr);
        EXPECT_TRUE (preview->getNameLabel().getText().isEmpty());
        for (int row = 0; row < 4; ++row)
            EXPECT_TRUE (preview->getValueLabel (row).getText().isEmpty()) << row;
    }
}

//==============================================================================
TEST_F (SamplePreview, AutoPreviewPlaysTheFileThroughTheEngineAtTheKnobsGainAndStopsAtItsEnd)
{
    constexpr int kFrames = 4410;
    const auto wav = cosineWav ("hit.wav", kFrames);
    const auto expected = samplesOf (wav);
    ASSERT_EQ (expected.size(), static_cast<size_t> (kFrames));
    // With silence established here, any sound later in the test comes from the preview.
    ASSERT_TRUE (silent (render (4))) << "the kit is silent on its own";

    // Set without a notification, so the pane has to look at the button's state itself when the
    // file is ready.
    preview->getAutoPreviewButton().setToggleState (true, juce::dontSendNotification);
    // The synchronous notification passes the gain on before the file starts. The comparison below
    // expects 0.5 from the first frame, with no ramp from an earlier gain.
    preview->getGainSlider().setValue (0.5, juce::sendNotificationSync);
    ASSERT_TRUE (highlight (wav));
    ASSERT_TRUE (preview->isPlaying());
    EXPECT_TRUE (preview->getPlayButton().getToggleState()) << "the stop icon shows";
    EXPECT_TRUE (preview->isTimerRunning (Preview::progressTimer));

    // The hand-over is taken after the first block's audio; the file starts
    // at the next block, on both sides of the main output.
    auto out = render (40);
    const int start = firstSound (out);
    ASSERT_EQ (start, kBlock);
    for (int i = 0; start + i < static_cast<int> (out.size()); ++i)
        ASSERT_NEAR (out[static_cast<size_t> (start + i)], 0.5f * expected[static_cast<size_t> (i)], 1e-5f) << i;
    // Of 1280 rendered frames the first 32 were silent, so 1248 frames of the file have played and
    // the progress should be 1248 / 4410, about 0.283.
    int played = static_cast<int> (out.size()) - start;

    // The play position shows within a tick of the timer.
    ASSERT_TRUE (test_support::runMessageLoopUntil (
        [&] { return preview->getPlayButton().getProgress() > 0.0f; }, 1000));
    EXPECT_NEAR (preview->getPlayButton().getProgress(), static_cast<float> (played) / kFrames, 1e-4f);

    // Turned up to 2: after one block's ramp, twice the file.
    preview->getGainSlider().setValue (2.0, juce::sendNotificationSync);
    out = render (10);
    // The first block is left out because the gain is still moving from 0.5 to 2. The comparison
    // begins at file frame 1248 + 32 = 1280.
    for (int i = kBlock; i < static_cast<int> (out.size()); ++i)
        ASSERT_NEAR (out[static_cast<size_t> (i)], 2.0f * expected[static_cast<size_t> (played + i)], 1e-5f) << i;
    played += static_cast<int> (out.size());
    // Turned down to 0: silence after the ramp, while the position goes on.
    preview->getGainSlider().setValue (0.0, juce::sendNotificationSync);
    out = render (4);
    EXPECT_TRUE (silent ({ out.begin() + kBlock, out.end() }));

    // Past the end: silence, and the pane sees it has stopped.
    preview->getGainSlider().setValue (1.0, juce::sendNotificationSync);
    // played is 1568 here and leaves out the 128 frames passed at gain 0. The count comes to 2842
    // / 32 + 4 = 92 blocks, or 2944 frames, where 2714 remain, so the last two blocks lie wholly
    // past the end.
    out = render ((kFrames - played) / kBlock + 4);
    EXPECT_TRUE (silent ({ out.end() - 2 * kBlock, out.end() }));
    ASSERT_TRUE (test_support::runMessageLoopUntil ([&] { return ! preview->isPlaying(); }, 1000));
    EXPECT_FALSE (preview->getPlayButton().getToggleState());
    EXPECT_FALSE (preview->isTimerRunning (Preview::progressTimer)) << "no timer runs while nothing plays";
    // After a natural end the bar stays full, whereas stopPreview sets it back to 0.
    EXPECT_FLOAT_EQ (preview->getPlayButton().getProgress(), 1.0f);
}

TEST_F (SamplePreview, ThePlayButtonStartsFromTheBeginningAndStopsThePreviewAtOnce)
{
    const auto wav = cosineWav ("loop.wav", 44100);
    const auto expected = samplesOf (wav);
    ASSERT_TRUE (highlight (wav));
    ASSERT_FALSE (preview->isPlaying());
    EXPECT_TRUE (silent (render (4)));

    // The second round proves the restart. The first one leaves off at frame 608, whose value is
    // about -0.12, while frame 0 is 0.4, so going on from there would be noticed.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        clickPlay();
        ASSERT_TRUE (preview->isPlaying());
        auto out = render (20);
        const int start = firstSound (out);
        ASSERT_EQ (start, kBlock);
        EXPECT_NEAR (out[static_cast<size_t> (start)], expected[0], 1e-5f) << "every start is from the first frame";
        // The last of 640 rendered samples is file frame 640 - 1 - 32 = 607.
        EXPECT_NEAR (out.back(), expected[out.size() - 1 - static_cast<size_t> (start)], 1e-5f);

        clickPlay();
        EXPECT_FALSE (preview->isPlaying());
        EXPECT_FALSE (preview->getPlayButton().getToggleState());
        EXPECT_FALSE (preview->isTimerRunning (Preview::progressTimer));
        // A stop has no ramp, unlike a gain change, so the first rendered frame must be silent
        // already.
        EXPECT_TRUE (silent (render (4))) << "silent from the next block on";
    }
}

TEST_F (SamplePreview, StopPreviewSilencesTheEngineAndForgetsTheFile)
{
    const auto wav = cosineWav ("hit.wav", 44100);
    preview->getAutoPreviewButton().setToggleState (true, juce::dontSendNotification);
    ASSERT_TRUE (highlight (wav));
    ASSERT_FALSE (silent (render (8)));
    // The progress has to leave 0 first, or the check for 0 below would hold without a reset.
    ASSERT_TRUE (test_support::runMessageLoopUntil ([&] { return preview->getPlayButton().getProgress() > 0.0f; }));

    preview->stopPreview();
    EXPECT_FALSE (preview->isPlaying());
    // The play button's stop keeps the file, so that it can be played again; stopPreview gives it
    // up.
    EXPECT_EQ (preview->getCurrentFile(), juce::File());
    EXPECT_EQ (preview->getPlayButton().getProgress(), 0.0f);
    EXPECT_FALSE (preview->isTimerRunning (Preview::progressTimer));
    EXPECT_TRUE (silent (render (4)));

    // The next dialog's highlight of the same file reads it again, and plays.
    ASSERT_TRUE (highlight (wav));
    EXPECT_EQ (preview->getReadCount(), 2);
    EXPECT_TRUE (preview->isPlaying());
    EXPECT_FALSE (silent (render (4)));
}

TEST_F (SamplePreview, AWavSelectedInTheSampleChooserPlaysInTheProcessorsOutput)
{
    // The chooser the layer part opens: sound files only, this pane as its preview.
    const auto folder = file ("samples");
    ASSERT_TRUE (folder.createDirectory());
    const auto kick = folder.getChildFile ("kick.wav");
    {
        juce::WavAudioFormat wav;
        // The two channels differ in level so that their mean, 0.3 at frame 0, can be told from
        // the left side's 0.4 and the right side's 0.2.
        writeSound (kick, wav, 44100.0, 2, 16, 4410, [] (int i, int channel) {
            return (channel == 0 ? 0.4f : 0.2f) * static_cast<float> (std::cos (i * 0.05));
        });
    }
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("not a sound"));
    juce::AudioBuffer<float> both (2, 4410);
    {
        std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (kick), true));
        ASSERT_NE (reader, nullptr);
        reader->read (&both, 0, 4410, 0, true, true);
    }

    juce::WildcardFileFilter filter ("*.wav;*.aiff;*.aif", {}, "Audio files");
    // The chooser shows the pane but does not own it. As a local object it is gone before TearDown
    // deletes the pane.
    juce::FileBrowserComponent chooser (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                        folder, &filter, preview.get());
    chooser.setSize (600, 400);
    // Hidden on purpose, so that the visibility check below depends on the highlighted file making
    // the pane appear.
    preview->setVisible (false);
    preview->getAutoPreviewButton().setToggleState (true, juce::dontSendNotification);

    // The folder is listed in the background; the click lands once it is.
    ASSERT_TRUE (test_support::runMessageLoopUntil ([&] {
        // Selected anew at every check, since a selection made before the file is listed may find
        // nothing to select.
        chooser.getDisplayComponent()->setSelectedFile (kick);
        return preview->getCurrentFile() == kick;
    }));
    ASSERT_TRUE (settle());
    EXPECT_TRUE (preview->isVisible());
    EXPECT_EQ (preview->getNameLabel().getText(), "kick.wav");
    ASSERT_TRUE (preview->isPlaying());

    // A stereo file plays as the mean of its channels, on both sides.
    const auto out = render (20);
    ASSERT_EQ (firstSound (out), kBlock);
    // Twenty rendered blocks less the silent first one leave 608 frames to compare.
    for (int i = 0; i < 19 * kBlock; ++i)
    {
        const float mean = 0.5f * (both.getSample (0, i) + both.getSample (1, i));
        ASSERT_NEAR (out[static_cast<size_t> (kBlock + i)], mean, 1e-5f) << i;
    }

    // Closing the chooser stops the preview.
    preview->stopPreview();
    EXPECT_TRUE (silent (render (4)));
}

TEST_F (SamplePreview, WithoutAnEngineTheFileShowsButNothingPlays)
{
    Preview alone (nullptr);
    alone.getAutoPreviewButton().setToggleState (true, juce::dontSendNotification);
    alone.selectedFileChanged (cosineWav ("hit.wav", 441));
    // settle watches the fixture's pane, so the same wait is written out for this one.
    ASSERT_TRUE (test_support::runMessageLoopUntil (
        [&] { return ! alone.isTimerRunning (Preview::selectionTimer) && ! alone.isReading(); }));
    // 441 frames last a hundredth of a second, which is cut to 00:00. The text is there because
    // reading a file needs no engine.
    EXPECT_EQ (alone.getValueLabel (1).getText(), "00:00");
    EXPECT_FALSE (alone.isPlaying());
    // Auto preview has started nothing; the button is the other way to start and must do nothing
    // either.
    alone.getPlayButton().triggerClick();
    ASSERT_TRUE (test_support::flushMessageLoop());
    EXPECT_FALSE (alone.isPlaying());
}

//==============================================================================
TEST_F (SamplePreview, ThePaneLaysOutItsRowsAndPaintsThePlayStateAndTheKnobsFrame)
{
    // The fixture gives the pane no bounds, so this is the size it takes by itself.
    EXPECT_EQ (preview->getBounds(), juce::Rectangle<int> (0, 0, 100, 400));
    EXPECT_EQ (preview->getPreviewCaption().getBounds(), juce::Rectangle<int> (0, 0, 100, 20));
    EXPECT_EQ (preview->getNameLabel().getBounds(), juce::Rectangle<int> (0, 20, 100, 20));
    EXPECT_EQ (preview->getPlayButton().getBounds(), juce::Rectangle<int> (5, 50, 90, 80));
    EXPECT_EQ (preview->getGainSlider().getBounds(), juce::Rectangle<int> (33, 130, 35, 35));
    EXPECT_EQ (preview->getAutoPreviewButton().getBounds(), juce::Rectangle<int> (0, 170, 80, 20));
    for (int row = 0; row < 4; ++row)
    {
        EXPECT_EQ (preview->getCaptionLabel (row).getBounds(), juce::Rectangle<int> (0, 200 + 20 * row, 50, 20));
        EXPECT_EQ (preview->getValueLabel (row).getBounds(), juce::Rectangle<int> (50, 200 + 20 * row, 50, 20));
    }

    // The play button: an orange wash over the plate while playing, and the
    // played part of the bar (x 10 .. 80, y 66 .. 70) in orange.
    auto& button = preview->getPlayButton();
    // Paints the button alone into a transparent image, so nothing behind it affects the pixels
    // compared.
    auto paintButton = [&button] {
        juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
        juce::Graphics g (image);
        button.paintEntireComponent (g, false);
        return image;
    };
    const auto idle = paintButton();
    button.setToggleState (true, juce::dontSendNotification);
    // Half of the bar's 70 pixels are played, up to x 45, which lies between the points probed
    // below at x 25 and x 65.
    button.setProgress (0.5f);
    const auto playing = paintButton();
    const auto plateIdle = idle.getPixelAt (20, 20), platePlaying = playing.getPixelAt (20, 20);
    // Orange has much red and little blue, so the difference between the two grows with the wash
    // whatever the plate's own colour.
    EXPECT_GT (platePlaying.getRed() - platePlaying.getBlue(), plateIdle.getRed() - plateIdle.getBlue() + 20);
    const auto playedPart = playing.getPixelAt (25, 68), rest = playing.getPixelAt (65, 68);
    EXPECT_GT (playedPart.getRed(), rest.getRed() + 30);
    EXPECT_EQ (idle.getPixelAt (25, 68), idle.getPixelAt (65, 68)) << "nothing played yet";
    // The icon, centred at (31, 26), turns from the play triangle to the stop
    // square: a point near the square's top right is inked only when playing.
    auto isIconInk = [] (juce::Colour c) {
        return std::abs (c.getRed() - 191) < 12 && std::abs (c.getGreen() - 223) < 12 && c.getBlue() > 240;
    };
    EXPECT_TRUE (isIconInk (playing.getPixelAt (31 + 20, 26 + 8)));
    EXPECT_FALSE (isIconInk (idle.getPixelAt (31 + 20, 26 + 8)));
    EXPECT_TRUE (isIconInk (idle.getPixelAt (31 + 12, 26 + 14))) << "the triangle's middle";

    // The knob shows frame value / 2 x 63 of its strip.
    auto& knob = preview->getGainSlider();
    const auto& strip = knob.getStrip();
    ASSERT_TRUE (strip.isValid());
    const int frameH = strip.getHeight() / Preview::AudioSamplePreviewGainSlider::kFrames;
    // The frame number is cut, not rounded: the value 1.0 gives 31.5 and shows frame 31.
    for (const auto& [value, frame] : { std::pair { 0.0, 0 }, std::pair { 1.0, 31 }, std::pair { 2.0, 63 } })
    {
        knob.setValue (value, juce::dontSendNotification);
        EXPECT_EQ (knob.frameIndex(), frame);
        juce::Image image (juce::Image::ARGB, knob.getWidth(), knob.getHeight(), true);
        {
            // The graphics context ends with this block, so drawing is finished before any pixel
            // is read.
            juce::Graphics g (image);
            knob.paint (g);
        }
        // Centred: a frame taller than the knob loses its top and bottom rows.
        const int top = (knob.getHeight() - frameH) / 2;
        int differing = 0;
        for (int y = std::max (0, top); y < std::min (image.getHeight(), top + frameH); ++y)
            for (int x = 0; x < strip.getWidth(); ++x)
                differing += image.getPixelAt (x, y) != strip.getPixelAt (x, frame * frameH + y - top) ? 1 : 0;
        EXPECT_EQ (differing, 0) << value;
    }
}

//==============================================================================
// The source the engine plays, driven the way the engine drives it.

TEST (SamplePreviewSource, PlaysOnlyWhatTheDecoderPublishedAndWaitsInSilenceWhereItWouldOvertakeIt)
{
    QMXSamplePreviewSource source (1000, 44100.0);
    std::vector<float> values (1000);
    // Each value is its frame number over 1000, so an output sample tells which frame it came
    // from.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float> (i) / 1000.0f;
    ASSERT_TRUE (source.write (0, values.data(), 100));
    // The write would end at frame 1050 of 1000, so it is refused.
    EXPECT_FALSE (source.write (950, values.data(), 100)) << "past the room it was made with";
    // Writing only stores the frames; publishing lets the audio side play them. The order matters,
    // as frames published before they are written could be played unfilled.
    source.publish (100);
    source.prepare (32, 44100.0);

    float out[64];
    float* channels[1] = { out };
    source.getNextAudioBlock (channels, 1, 0, 64);
    for (int i = 0; i < 64; ++i)
        ASSERT_FLOAT_EQ (out[i], values[static_cast<size_t> (i)]) << i;
    source.getNextAudioBlock (channels, 1, 0, 64);
    // Frames 64..98 play; frame 99 waits for its neighbour, then silence.
    for (int i = 0; i < 35; ++i)
        ASSERT_FLOAT_EQ (out[i], values[static_cast<size_t> (64 + i)]) << i;
    for (int i = 35; i < 64; ++i)
        ASSERT_EQ (out[i], 0.0f) << i;
    // Of the 36 published frames left, 35 were played. Interpolating from frame 99 needs frame
    // 100, so the position stays at 99 while the rest of the block is silent.
    EXPECT_EQ (source.getNextReadPosition(), 99);

    ASSERT_TRUE (source.write (100, values.data() + 100, 900));
    // finish makes the remaining frames playable without a publish and settles the length. Frame
    // 99 now has its neighbour.
    source.finish (1000);
    source.getNextAudioBlock (channels, 1, 0, 4);
    EXPECT_FLOAT_EQ (out[0], values[99]) << "it goes on where it waited";
    EXPECT_EQ (source.getTotalLength(), 1000);

    // A decoder that stopped early makes that the length.
    QMXSamplePreviewSource shortened (1000, 44100.0);
    shortened.write (0, values.data(), 10);
    shortened.finish (10);
    EXPECT_EQ (shortened.getTotalLength(), 10);
}

TEST (SamplePreviewSource, StepsAtTheEnginesRateRampsAGainChangeAndTakesARestartFromAnyThread)
{
    QMXSamplePreviewSource source (100, 22050.0);
    std::vector<float> ramp (100);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float> (i);
    source.write (0, ramp.data(), 100);
    source.finish (100);
    // Set before the first block, so it holds in full from the first sample; a later change is
    // ramped.
    source.setGain (2.0f);
    // The engine at twice the file's rate: half a frame a sample, interpolated.
    source.prepare (32, 44100.0);
    float out[8];
    float* channels[1] = { out };
    source.getNextAudioBlock (channels, 1, 0, 8);
    // Sample i lies at file frame i / 2, so odd samples fall between two frames: sample 3 is at
    // frame 1.5 and comes out as 2 x 1.5 = 3.
    for (int i = 0; i < 8; ++i)
        ASSERT_FLOAT_EQ (out[i], 2.0f * 0.5f * static_cast<float> (i)) << i;

    // From 2 to 0 over one block, then silent.
    source.setGain (0.0f);
    source.getNextAudioBlock (channels, 1, 0, 8);
    // The first block advanced 8 x 0.5 = 4 frames. The ramp takes an eighth of the change at each
    // sample, starting with the first: gain 1.75 at frame 4 gives 7, and the eighth sample is at
    // 0.
    EXPECT_FLOAT_EQ (out[0], 2.0f * 7.0f / 8.0f * 4.0f);
    EXPECT_FLOAT_EQ (out[7], 0.0f);
    source.getNextAudioBlock (channels, 1, 0, 8);
    for (float v : out)
        EXPECT_EQ (v, 0.0f);

    source.setNextReadPosition (0);
    // The requested position is reported at once, before a block has taken it up, and a negative
    // one counts as 0.
    EXPECT_EQ (source.getNextReadPosition(), 0);
    source.setNextReadPosition (-5);
    EXPECT_EQ (source.getNextReadPosition(), 0);
    source.setGain (1.0f);
    source.getNextAudioBlock (channels, 1, 0, 8);
    // The gain climbs from 0 to 1 during the block above, so this second one is checked. It starts
    // at frame 8 x 0.5 = 4; had the source gone on from frame 12, where three blocks had brought
    // it, the sample would be 16.
    source.getNextAudioBlock (channels, 1, 0, 8);
    EXPECT_FLOAT_EQ (out[0], 4.0f) << "from the restart";
}
