// The waveform of a layer's sample: its peaks from generated WAV files, the
// stored markers it shows and corrects, the edges the mouse drags, its
// pixels, and the files it cannot read.

#include "gui/browser/QMXWaveformComponent.h"

#include "gui/support/MessageLoop.h"
#include "support/TestWav.h"

#include "gui/toolkit/QMXColours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr int kViewW = 290, kViewH = 115;
constexpr float kW = kViewW - 8, kH = kViewH - 8;

/** A reader over WAV bytes in memory; null when the format refuses them. */
juce::AudioFormatReader* readerOf (const juce::MemoryBlock& bytes)
{
    return juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (bytes, true), true);
}

/** A sine of the amplitude (of full scale) with a period of `period` frames. */
int sineWord (int i, double amplitude, int period)
{
    return static_cast<int> (std::lround (amplitude * 32767.0 * std::sin (2.0 * juce::MathConstants<double>::pi * i / period)));
}

struct Told
{
    std::vector<std::array<float, 4>> markers;
    std::vector<juce::File> dropped;
    int dragsEnded = 0;
};

/** Records what it hears, and where in a shared order it heard it. */
struct RecordingListener : QMXWaveformComponentListener
{
    Told told;
    std::vector<const RecordingListener*>* order = nullptr;

    void markersChanged (float a, float b, float c, float d) override
    {
        told.markers.push_back ({ a, b, c, d });
        if (order != nullptr)
            order->push_back (this);
    }
    void sampleFileDropped (const juce::File& file) override { told.dropped.push_back (file); }
    void markerDragEnded() override
    {
        ++told.dragsEnded;
        if (order != nullptr)
            order->push_back (this);
    }
};

juce::MouseEvent mouseAt (juce::Component& target, float x, float y = 60.0f)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> pos (x, y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &target, &target, now, pos, now, 1, false);
}

juce::Image paintOf (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

class WaveformView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view.setSize (kViewW, kViewH);
        view.addListener (&listener);
    }

    /** Sets the source and waits for its peaks. */
    void show (juce::AudioFormatReader* reader)
    {
        view.setSource (reader);
        ASSERT_TRUE (test_support::runMessageLoopUntil ([this] { return ! view.isReadingPeaks(); }));
    }

    void drag (float fromX, std::initializer_list<float> toX)
    {
        view.mouseDown (mouseAt (view, fromX));
        for (float x : toX)
            view.mouseDrag (mouseAt (view, x));
        view.mouseUp (mouseAt (view, toX.size() > 0 ? *(toX.end() - 1) : fromX));
    }

    std::array<float, 4> shownX() const
    {
        return { view.getMarker (0).x, view.getMarker (1).x, view.getMarker (2).x, view.getMarker (3).x };
    }

    QMXWaveformComponent view;
    RecordingListener listener;
};

void expectNear (const std::array<float, 4>& actual, const std::array<float, 4>& expected, float tolerance = 1e-4f)
{
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR (actual[i], expected[i], tolerance) << "value " << i;
}
} // namespace

//==============================================================================
TEST_F (WaveformView, PeaksAreTheBlockRmsOfTheOnlyChannelOrTheMeanOfBothChannels)
{
    // 100 frames a column at this width; a period of 100 frames makes every
    // block hold whole cycles, whose RMS is the amplitude / sqrt 2.
    struct Case
    {
        const char* what;
        int channels;
        double left, right;
        int frames;
        int samplesPerPeak;
        size_t peaks;
        double peak;
    };
    const Case cases[] = {
        { "mono", 1, 0.5, 0.0, 282 * 100, 100, 282, 0.5 / std::sqrt (2.0) },
        { "stereo", 2, 0.5, 0.25, 282 * 100, 100, 282, (0.5 + 0.25) / 2.0 / std::sqrt (2.0) },
        { "remainder in a last short block", 1, 0.5, 0.0, 282 * 100 + 50, 100, 283, 0.5 / std::sqrt (2.0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        show (readerOf (test_support::pcm16Wav (c.channels, 44100, c.frames, [&c] (int i, int channel) {
            return sineWord (i, channel == 0 ? c.left : c.right, 100);
        })));
        ASSERT_TRUE (view.hasSource());
        EXPECT_EQ (view.getSamplesPerPeak(), c.samplesPerPeak);
        ASSERT_EQ (view.getPeaks().size(), c.peaks);
        for (size_t k = 0; k + 1 < c.peaks; ++k)
            ASSERT_NEAR (view.getPeaks()[k], c.peak, 2e-4) << "peak " << k;
        EXPECT_NEAR (view.getLargestPeak(), c.peak, 2e-4);
        EXPECT_NEAR (view.getLengthMs(), 1000.0 * c.frames / 44100.0, 0.01);
    }
    // The last short block holds half a cycle of 50 frames: its own RMS.
    EXPECT_NEAR (view.getPeaks().back(), 0.5 / std::sqrt (2.0), 2e-3);
}

TEST_F (WaveformView, AFileShorterThanTheWidthGetsOnePeakPerSampleAndAViewWithoutWidthAHundredBlocks)
{
    show (readerOf (test_support::pcm16Wav (1, 44100, 50, [] (int i, int) { return (i % 2 == 0 ? 1 : -1) * 100 * i; })));
    EXPECT_EQ (view.getSamplesPerPeak(), 1);
    ASSERT_EQ (view.getPeaks().size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_NEAR (view.getPeaks()[static_cast<size_t> (i)], 100.0 * i / 32768.0, 1e-5) << i;
    EXPECT_NEAR (view.getLargestPeak(), 4900.0 / 32768.0, 1e-5);

    QMXWaveformComponent narrow;
    narrow.setSource (readerOf (test_support::pcm16Wav (1, 44100, 1000, [] (int, int) { return 1000; })));
    ASSERT_TRUE (test_support::runMessageLoopUntil ([&narrow] { return ! narrow.isReadingPeaks(); }));
    EXPECT_EQ (narrow.getSamplesPerPeak(), 10);
    EXPECT_EQ (narrow.getPeaks().size(), 100u);
}

TEST_F (WaveformView, PeaksPaintAsColumnsRisingFromTheBottomToTheirShareOfTheLargest)
{
    // A square wave of half scale for the first half, quarter scale after:
    // the first half's columns fill the height, the second half's half of it.
    constexpr int kFrames = 282 * 20;
    show (readerOf (test_support::pcm16Wav (1, 44100, kFrames, [] (int i, int) {
        const int level = i < kFrames / 2 ? 16384 : 8192;
        return i % 2 == 0 ? level : -level;
    })));
    ASSERT_EQ (view.getPeaks().size(), 282u);
    const float halfTop = kH - kH / 2.0f + 4.0f; // 57.5

    auto isPeak = [] (juce::Colour c) { return c.getAlpha() > 100 && c.getRed() > 150; };
    for (const bool reversed : { false, true })
    {
        SCOPED_TRACE (reversed ? "reversed" : "forward");
        view.setReversed (reversed);
        const auto image = paintOf (view);
        for (int k : { 20, 100, 130 })
        {
            // Reversed, the mirror image: column x shows at width - 1 - x.
            const int high = reversed ? kViewW - 1 - (4 + k) : 4 + k;
            const int low = reversed ? kViewW - 1 - (4 + 281 - k) : 4 + 281 - k;
            // Rows between the dotted ones; above and below the half-height top.
            EXPECT_TRUE (isPeak (image.getPixelAt (high, 8))) << k;
            EXPECT_TRUE (isPeak (image.getPixelAt (high, 85))) << k;
            EXPECT_EQ (image.getPixelAt (low, static_cast<int> (halfTop) - 3).getAlpha(), 0) << k;
            EXPECT_TRUE (isPeak (image.getPixelAt (low, static_cast<int> (halfTop) + 3))) << k;
        }
        // The gradient: orange at the top, towards light blue at the bottom.
        const int column = reversed ? kViewW - 1 - (4 + 20) : 4 + 20;
        const auto top = image.getPixelAt (column, 5);
        const auto bottom = image.getPixelAt (column, 104);
        EXPECT_GT (top.getRed() - top.getBlue(), 100);
        EXPECT_GT (bottom.getBlue(), top.getBlue() + 100);
    }
}

TEST_F (WaveformView, ASamplesPeakStandsInTheColumnWhereAMarkerAtItsPositionIsDrawnForwardAndReversed)
{
    // Silence with one loud block of 100 frames around a quarter of the file.
    constexpr int kFrames = 282 * 100;
    show (readerOf (test_support::pcm16Wav (1, 44100, kFrames, [] (int i, int) {
        return i >= 7000 && i < 7100 ? (i % 2 == 0 ? 16384 : -16384) : 0;
    })));
    const double middle = 7050.0 / kFrames;
    for (const bool reversed : { false, true })
    {
        SCOPED_TRACE (reversed ? "reversed" : "forward");
        view.setReversed (reversed);
        // A marker at the block's middle is drawn at x W + margin.
        const double shownAt = reversed ? 1.0 - middle : middle;
        const int column = static_cast<int> (std::floor (shownAt * static_cast<double> (kW) + 4.0));
        const auto image = paintOf (view);
        EXPECT_GT (image.getPixelAt (column, 60).getAlpha(), 100) << column;
        EXPECT_EQ (image.getPixelAt (column - 1, 60).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (column + 1, 60).getAlpha(), 0);
    }
}

TEST_F (WaveformView, StoredMarkersShowCorrectedAndOnlyTheCorrectedOnesAreReported)
{
    struct Case
    {
        const char* what;
        bool reversed;
        std::array<float, 4> stored, shown;
        bool reported;
        std::array<float, 4> told;
    };
    const Case cases[] = {
        { "a fresh layer's zeros show the full range", false, { 0, 0, 0, 0 }, { 0, 0, 1, 1 }, true, { -1, -1, 1, 1 } },
        { "a start pair below itself", false, { 0.5f, 0.2f, 0.3f, 0.8f }, { 0.5f, 0.5f, 0.3f, 0.8f }, true,
          { -1, 0.5f, -1, -1 } },
        { "an end pair above itself", false, { 0.1f, 0.2f, 0.9f, 0.7f }, { 0.1f, 0.2f, 0.7f, 0.7f }, true,
          { -1, -1, 0.7f, -1 } },
        { "values in order", false, { 0.1f, 0.1f, 0.7f, 0.7f }, { 0.1f, 0.1f, 0.7f, 0.7f }, false, {} },
        { "reversed: mirrored, in reverse order", true, { 0.1f, 0.1f, 0.7f, 0.7f }, { 0.3f, 0.3f, 0.9f, 0.9f }, false, {} },
        { "reversed zeros", true, { 0, 0, 0, 0 }, { 0, 0, 1, 1 }, true, { -1, -1, 1, 1 } },
    };
    show (readerOf (test_support::pcm16Wav (1, 44100, 4410, [] (int i, int) { return sineWord (i, 0.5, 100); })));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        listener.told = {};
        view.setReversed (c.reversed);
        view.setMarkers (c.stored[0], c.stored[1], c.stored[2], c.stored[3]);
        expectNear (shownX(), c.shown);
        ASSERT_EQ (listener.told.markers.size(), c.reported ? 1u : 0u);
        if (c.reported)
            expectNear (listener.told.markers[0], c.told);
    }
    // The handles' heights never change.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (view.getMarker (i).y, i == 0 || i == 3 ? 1.0f : 0.0f);
}

TEST_F (WaveformView, MarkersWaitForASourceAndANewSourcePutsThemBackToTheFullRange)
{
    view.setMarkers (0.2f, 0.2f, 0.6f, 0.0f);
    expectNear (shownX(), { 0, 0, 1, 1 });
    EXPECT_TRUE (listener.told.markers.empty()) << "nothing to correct without a sample";

    show (readerOf (test_support::pcm16Wav (1, 44100, 4410, [] (int, int) { return 1000; })));
    view.setMarkers (0.2f, 0.2f, 0.6f, 0.6f);
    expectNear (shownX(), { 0.2f, 0.2f, 0.6f, 0.6f });
    show (readerOf (test_support::pcm16Wav (1, 44100, 4410, [] (int, int) { return 1000; })));
    expectNear (shownX(), { 0, 0, 1, 1 });
}

//==============================================================================
TEST_F (WaveformView, DraggingAnEdgeMovesBothItsHandlesAndReportsThemThenTheRelease)
{
    show (readerOf (test_support::pcm16Wav (1, 44100, 4410, [] (int i, int) { return sineWord (i, 0.5, 100); })));
    view.setMarkers (0, 0, 1, 1);

    // Both start handles cover x 0..8: the upper one (1) is taken.
    view.mouseDown (mouseAt (view, 4.0f));
    EXPECT_EQ (view.getSelectedMarker(), 1);
    view.mouseDrag (mouseAt (view, 141.0f));
    ASSERT_EQ (listener.told.markers.size(), 1u);
    expectNear (listener.told.markers[0], { 0.5f, 0.5f, -1, -1 });
    view.mouseUp (mouseAt (view, 141.0f));
    EXPECT_EQ (view.getSelectedMarker(), -1);
    EXPECT_EQ (listener.told.dragsEnded, 1);

    // The end edge's handles sit at W .. W + 8; moved left to 200 px.
    listener.told = {};
    drag (kW + 4.0f, { 200.0f });
    ASSERT_EQ (listener.told.markers.size(), 1u);
    expectNear (listener.told.markers[0], { -1, -1, 200.0f / kW, 200.0f / kW });
    expectNear (shownX(), { 0.5f, 0.5f, 200.0f / kW, 200.0f / kW });
    EXPECT_EQ (listener.told.dragsEnded, 1);
}

TEST_F (WaveformView, AnEdgeStopsWhereTheLastAcceptedEventLeftItAndNeverMeetsTheOther)
{
    show (readerOf (test_support::pcm16Wav (1, 44100, 4410, [] (int i, int) { return sineWord (i, 0.5, 100); })));
    view.setMarkers (0.25f, 0.25f, 0.5f, 0.5f);
    const float start = 0.25f * kW, end = 0.5f * kW;

    // The start edge onto and past the end edge: both refused.
    drag (start + 4.0f, { 100.0f, end, end + 30.0f });
    ASSERT_EQ (listener.told.markers.size(), 1u);
    expectNear (shownX(), { 100.0f / kW, 100.0f / kW, 0.5f, 0.5f });

    // Left of the view the position is taken as 0.
    listener.told = {};
    drag (100.0f + 4.0f, { -20.0f });
    ASSERT_EQ (listener.told.markers.size(), 1u);
    expectNear (listener.told.markers[0], { 0, 0, -1, -1 });

    // The end edge never comes within two margins of the left side, nor onto the start edge.
    view.setMarkers (0.0f, 0.0f, 0.5f, 0.5f);
    listener.told = {};
    drag (end + 4.0f, { 20.0f, 5.0f, 0.0f });
    ASSERT_EQ (listener.told.markers.size(), 1u);
    expectNear (shownX(), { 0, 0, 20.0f / kW, 20.0f / kW });

    // The start edge never comes within two margins of the right end.
    view.setMarkers (0.0f, 0.0f, 1.0f, 1.0f);
    listener.told = {};
    drag (4.0f, { kW - 4.0f });
    EXPECT_TRUE (listener.told.markers.empty());
    expectNear (shownX(), { 0, 0, 1, 1 });
}

TEST_F (WaveformView, AReversedViewReportsTheDraggedEdgeAsTheMirroredStoredValues)
{
    show (readerOf (test_support::pcm16Wav (1, 44100, 4410, [] (int i, int) { return sineWord (i, 0.5, 100); })));
    view.setReversed (true);
    view.setMarkers (0.1f, 0.1f, 0.7f, 0.7f);
    // The start edge shows at 0.3 of the width; dragged to 0.4.
    drag (0.3f * kW + 4.0f, { 0.4f * kW });
    ASSERT_EQ (listener.told.markers.size(), 1u);
    expectNear (listener.told.markers[0], { -1, -1, 0.6f, 0.6f });
}

TEST_F (WaveformView, APressOffTheHandlesDragsNothingButItsReleaseIsStillReported)
{
    show (readerOf (test_support::pcm16Wav (1, 44100, 4410, [] (int i, int) { return sineWord (i, 0.5, 100); })));
    view.setMarkers (0.2f, 0.2f, 0.8f, 0.8f);
    drag (140.0f, { 150.0f, 30.0f });
    EXPECT_TRUE (listener.told.markers.empty());
    expectNear (shownX(), { 0.2f, 0.2f, 0.8f, 0.8f });
    EXPECT_EQ (listener.told.dragsEnded, 1);
}

TEST_F (WaveformView, ListenersAreHeldOnceAndToldFromTheHighestAddressDown)
{
    show (readerOf (test_support::pcm16Wav (1, 44100, 4410, [] (int i, int) { return sineWord (i, 0.5, 100); })));
    std::vector<const RecordingListener*> order;
    RecordingListener pair[2];
    for (auto& l : pair)
        l.order = &order;
    // Added low address first, then again: each still hears once.
    for (auto* l : { &pair[0], &pair[1], &pair[0], &pair[1] })
        view.addListener (l);
    view.addListener (nullptr);
    view.removeListener (&listener);

    drag (4.0f, { 50.0f });
    const std::vector<const RecordingListener*> expected { &pair[1], &pair[0], &pair[1], &pair[0] };
    EXPECT_EQ (order, expected) << "markers then release, each from the higher address";
    EXPECT_TRUE (listener.told.markers.empty()) << "a removed listener hears nothing";
}

//==============================================================================
TEST_F (WaveformView, MarkersAndTheUnplayedPartsPaintAtTheirSamplePositions)
{
    // A silent file: no columns, only the background and the markers.
    show (readerOf (test_support::pcm16Wav (1, 44100, 4410, [] (int, int) { return 0; })));
    view.setMarkers (0.25f, 0.25f, 0.75f, 0.75f);
    const int start = static_cast<int> (0.25f * kW), end = static_cast<int> (0.75f * kW); // 70, 211
    const auto& lightBlue = QMXColours::colourLightBlue;
    auto near = [] (juce::Colour c, juce::Colour expected, int alpha) {
        return std::abs (c.getAlpha() - alpha) <= 8 && std::abs (c.getRed() - expected.getRed()) <= 8
               && std::abs (c.getGreen() - expected.getGreen()) <= 8 && std::abs (c.getBlue() - expected.getBlue()) <= 8;
    };

    auto image = paintOf (view);
    // Handles: 8 x 8 at (x W, 0) and (x W, H), light blue at 0.7 inside
    // (read clear of the edge lines and the veils).
    EXPECT_TRUE (near (image.getPixelAt (start + 4, 4), lightBlue, 178));
    EXPECT_TRUE (near (image.getPixelAt (start + 2, static_cast<int> (kH) + 4), lightBlue, 178));
    EXPECT_TRUE (near (image.getPixelAt (end + 2, 4), lightBlue, 178));
    EXPECT_TRUE (near (image.getPixelAt (end + 2, static_cast<int> (kH) + 4), lightBlue, 178));
    EXPECT_EQ (image.getPixelAt (start - 4, 4).getAlpha(), 51) << "left of the handle only the veil";
    // Each edge's line joins its handles, half a pixel into column x W + 4.
    EXPECT_GT (image.getPixelAt (start + 4, 60).getAlpha(), 20);
    EXPECT_GT (image.getPixelAt (end + 4, 60).getAlpha(), 20);
    // Outside the edges a light blue veil at 0.2; inside nothing.
    EXPECT_TRUE (near (image.getPixelAt (40, 60), lightBlue, 51));
    EXPECT_TRUE (near (image.getPixelAt (250, 60), lightBlue, 51));
    EXPECT_EQ (image.getPixelAt (140, 60).getAlpha(), 0);
    // The frame's dots 3 pixels in, and a dotted row at y 14.
    EXPECT_GT (image.getPixelAt (140, 3).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (141, 14).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (142, 14).getAlpha(), 0);

    // Under the mouse the start edge turns orange.
    view.mouseMove (mouseAt (view, static_cast<float> (start + 4)));
    EXPECT_EQ (view.getHoveredMarker(), 1);
    image = paintOf (view);
    EXPECT_TRUE (near (image.getPixelAt (start + 4, 4), QMXColours::colourOrange, 178));
    EXPECT_TRUE (near (image.getPixelAt (end + 2, 4), lightBlue, 178));
}

TEST_F (WaveformView, WithoutASampleOnlyNoSampleIsDrawnInTheMiddle)
{
    auto image = paintOf (view);
    int inked = 0, outsideMiddle = 0;
    for (int y = 0; y < kViewH; ++y)
        for (int x = 0; x < kViewW; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
            {
                ++inked;
                outsideMiddle += std::abs (y - kViewH / 2) > 12 || std::abs (x - kViewW / 2) > 60 ? 1 : 0;
            }
    EXPECT_GT (inked, 30);
    EXPECT_EQ (outsideMiddle, 0);
}

//==============================================================================
TEST_F (WaveformView, FilesItCannotUseLeaveItWithoutASampleAndATruncatedOneIsReadAsFarAsItGoes)
{
    auto withRate = [] (int rate) { return test_support::pcm16Wav (1, rate, 441, [] (int, int) { return 1000; }); };
    const juce::MemoryBlock text ("just some notes\n", 16);
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    const Case unusable[] = {
        { "no bytes", {} },
        { "not a sound file", text },
        { "a header cut short", juce::MemoryBlock (withRate (44100).getData(), 20) },
        { "a sample rate of 0", withRate (0) },
    };
    for (const auto& c : unusable)
    {
        SCOPED_TRACE (c.what);
        show (readerOf (c.bytes));
        EXPECT_FALSE (view.hasSource());
        view.setMarkers (0.5f, 0.5f, 0.5f, 0.5f);
        expectNear (shownX(), { 0, 0, 1, 1 });
        EXPECT_FALSE (paintOf (view).isNull());
    }

    // Its data chunk claims 10 million frames; 300 are there.
    auto truncated = test_support::pcm16Wav (1, 44100, 300, [] (int i, int) { return i * 100; });
    const uint32_t claimed = 20000000;
    std::memcpy (static_cast<char*> (truncated.getData()) + 40, &claimed, 4);
    show (readerOf (truncated));
    ASSERT_TRUE (view.hasSource());
    // At most the frames the file's bytes could hold (its header's included).
    ASSERT_GE (view.getPeaks().size(), 300u);
    EXPECT_LE (view.getPeaks().size(), 322u);
    EXPECT_LT (view.getLengthMs(), 322 * 1000.0f / 44100.0f + 0.01f);
    EXPECT_NEAR (view.getPeaks()[299], 29900.0 / 32768.0, 1e-4);

    // A sound without frames: a sample with nothing to draw.
    show (readerOf (test_support::pcm16Wav (2, 44100, 0, [] (int, int) { return 0; })));
    ASSERT_TRUE (view.hasSource());
    EXPECT_TRUE (view.getPeaks().empty());
    EXPECT_EQ (view.getLengthMs(), 0.0f);
    EXPECT_FALSE (paintOf (view).isNull());
}

//==============================================================================
namespace
{
/** A long stereo file's reader that holds its first read until let go, and
    notes which threads read it. */
class HeldReader : public juce::AudioFormatReader
{
public:
    HeldReader (juce::int64 frames, juce::WaitableEvent& release) : juce::AudioFormatReader (nullptr, "held"), mRelease (release)
    {
        sampleRate = 44100.0;
        bitsPerSample = 16;
        numChannels = 2;
        lengthInSamples = frames;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* dest, int numDest, int startOffset, juce::int64, int numSamples) override
    {
        if (! mReleased.exchange (true))
            mRelease.wait (-1);
        readers.push_back (std::this_thread::get_id());
        for (int c = 0; c < numDest; ++c)
            if (dest[c] != nullptr)
            {
                auto* out = reinterpret_cast<float*> (dest[c]) + startOffset;
                std::fill (out, out + numSamples, 0.25f);
            }
        return true;
    }

    std::vector<std::thread::id> readers;

private:
    juce::WaitableEvent& mRelease;
    std::atomic<bool> mReleased { false };
};
} // namespace

TEST_F (WaveformView, ALongFileIsReadOffTheMessageThreadWhileItsMarkersWorkAtOnce)
{
    juce::WaitableEvent release { true }; // stays open once signalled
    constexpr juce::int64 kTenMinutes = 44100 * 600;
    auto* held = new HeldReader (kTenMinutes, release);
    view.setSource (held);
    // The first read is still held: setSource has returned without it.
    EXPECT_TRUE (view.hasSource());
    EXPECT_TRUE (view.isReadingPeaks());
    EXPECT_NEAR (view.getLengthMs(), 600000.0f, 0.5f);
    view.setMarkers (0.2f, 0.2f, 0.6f, 0.6f);
    expectNear (shownX(), { 0.2f, 0.2f, 0.6f, 0.6f });
    EXPECT_TRUE (paintOf (view).isValid());

    release.signal();
    ASSERT_TRUE (test_support::runMessageLoopUntil ([this] { return ! view.isReadingPeaks(); }, 20000));
    // A column's share of the frames, and a short last block for the rest.
    EXPECT_EQ (view.getSamplesPerPeak(), kTenMinutes / 282);
    EXPECT_EQ (view.getPeaks().size(), 283u);
    EXPECT_NEAR (view.getPeaks().front(), 0.25f, 1e-6f);
    const auto messageThread = std::this_thread::get_id();
    ASSERT_FALSE (held->readers.empty());
    for (const auto& reader : held->readers)
        ASSERT_NE (reader, messageThread);
}

TEST_F (WaveformView, ANewSourceWhileTheOldIsReadKeepsOnlyTheNewPeaksAndDeletingMidReadIsClean)
{
    juce::WaitableEvent release { true }; // stays open once signalled
    release.signal();
    view.setSource (new HeldReader (44100 * 600, release));
    // Replaced at once, most of the old file unread.
    show (readerOf (test_support::pcm16Wav (1, 44100, 282 * 10, [] (int i, int) { return i % 2 == 0 ? 8192 : -8192; })));
    ASSERT_EQ (view.getPeaks().size(), 282u);
    EXPECT_NEAR (view.getLargestPeak(), 0.25f, 1e-4f);
    ASSERT_TRUE (test_support::flushMessageLoop());
    EXPECT_EQ (view.getPeaks().size(), 282u) << "no late peaks of the old file";

    auto doomed = std::make_unique<QMXWaveformComponent>();
    doomed->setSize (kViewW, kViewH);
    doomed->setSource (new HeldReader (44100 * 600, release));
    doomed.reset();
    EXPECT_TRUE (test_support::flushMessageLoop());
}

//==============================================================================
TEST_F (WaveformView, ADroppedSoundFileGoesToEveryListenerAndOtherFilesAreIgnored)
{
    EXPECT_FALSE (view.isInterestedInFileDrag ({ "/tmp/a.wav" })) << "the shared base takes no drags";
    view.fileDragEnter ({ "/tmp/a.wav" }, 10, 10);
    EXPECT_TRUE (view.isFileDragOver());
    view.fileDragExit ({ "/tmp/a.wav" });
    EXPECT_FALSE (view.isFileDragOver());

    RecordingListener second;
    view.addListener (&second);
    view.filesDropped ({ "/tmp/notes.txt", "/tmp/b.wav" }, 5, 5);
    EXPECT_TRUE (listener.told.dropped.empty()) << "only the first file counts";
    view.fileDragEnter ({ "/tmp/a.aif" }, 10, 10);
    view.filesDropped ({ "/tmp/a.aif", "/tmp/b.wav" }, 5, 5);
    ASSERT_EQ (listener.told.dropped.size(), 1u);
    EXPECT_EQ (listener.told.dropped[0], juce::File ("/tmp/a.aif"));
    EXPECT_EQ (second.told.dropped.size(), 1u);
    EXPECT_FALSE (view.isFileDragOver());
}
