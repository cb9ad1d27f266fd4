// A sample chosen for an instrument layer through the built .so, as a user
// does it: the raw host opens the steps project (in the working copy) with
// its transport stopped and the editor in a window of the private X server,
// with the screen drawer out on the studio page. Track 1 is made a sample
// instrument (as its "Gen Type" box makes it), so the instrument edit view
// shows its first layer; a click on the layer's name opens the sample
// chooser, and a second hand on the X server's test extension works the
// chooser while its modal loop holds the host's GUI thread: it highlights
// the WAV, plays it in the preview pane (rendering the host's audio
// meanwhile, as its audio thread would) and double-clicks it. Track 1's
// note then plays the file.

#include "support/RawHostEditorFixture.h"
#include "support/SampleChooserHand.h"
#include "support/SampleFit.h"
#include "support/TempHome.h"
#include "support/TestWav.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <optional>
#include <thread>

namespace
{
/** Test builds: 'QMXn' reports a value as the engine does (the editor's listeners hear it). */
constexpr int kReport = test_support::rawHostFourCc ("QMXn");
constexpr int kViewRequest = 3247;
constexpr float kStudioPage = 4.0f;
constexpr int kTrackOneKind = 2519;
constexpr float kSampleKind = 3.0f;
constexpr uint8_t kPadOneNote = 60;

/** The top panel at (70, 229) with the drawer out; the studio page at (6, 2)
    in it, the instrument edit view at (191, 4) on the page, its first layer
    at (3, 152) in the view and the layer's name at (190, 3, 144, 20). */
constexpr int kViewX = 70 + 6 + 191, kViewY = 229 + 2 + 4;
constexpr int kLabelX = kViewX + 3 + 190 + 40, kLabelY = kViewY + 152 + 3 + 10;

constexpr int kFileFrames = 22050;

/** A mono 16-bit WAV of a decaying two-tone, and its samples as floats. */
std::vector<float> writeToneWav (const juce::File& file)
{
    std::vector<float> samples ((size_t) kFileFrames);
    const double pi2 = 2.0 * juce::MathConstants<double>::pi;
    const auto wav = test_support::pcm16Wav (1, 44100, kFileFrames, [&] (int i, int) {
        const double t = i / 44100.0;
        const int word = (int) std::lround (14000.0 * std::exp (-3.0 * t)
                                            * (std::sin (pi2 * 330.0 * t) + 0.4 * std::sin (pi2 * 1210.0 * t)));
        samples[(size_t) i] = (float) word / 32768.0f;
        return word;
    });
    EXPECT_TRUE (file.replaceWithData (wav.getData(), wav.getSize()));
    return samples;
}

/** The first frame of the left channel louder than `threshold`; -1 when none. */
int onsetOf (const std::vector<float>& stereo, float threshold = 1e-4f)
{
    for (size_t i = 0; i < stereo.size(); i += 2)
        if (std::abs (stereo[i]) > threshold)
            return (int) (i / 2);
    return -1;
}

/** The file's best fit in `out` starting from `lead` frames before the
    onset (the file's first frames are below the onset's threshold) to
    `lag` frames after it (what the program's sound adds, its filter's
    delay). */
test_support::SampleFit bestFit (const std::vector<float>& out, size_t onset, const std::vector<float>& file,
                                 size_t count, size_t lag = 0)
{
    test_support::SampleFit best;
    const size_t lead = std::min<size_t> (16, onset);
    for (size_t at = onset - lead; at <= onset + lag; ++at)
    {
        const auto fit = test_support::fitGain (out, at, file, 0, count);
        if (fit.residual < best.residual)
            best = fit;
    }
    return best;
}

std::vector<float> leftOf (const std::vector<float>& stereo)
{
    std::vector<float> left;
    for (size_t i = 0; i < stereo.size(); i += 2)
        left.push_back (stereo[i]);
    return left;
}

class EditorSampleLayer : public test_support::RawHostEditor
{
protected:
    const char* testProject() const override { return "stored-steps"; }

    void SetUp() override
    {
        // The chooser starts in the user's documents folder: a home of the
        // test's own, whose documents hold the one WAV.
        home = temp.root().getChildFile ("home");
        documents = home.getChildFile ("Documents");
        ASSERT_TRUE (documents.createDirectory());
        homeSet.emplace (home);
        test_support::RawHostEditor::SetUp();
    }
    void TearDown() override
    {
        test_support::RawHostEditor::TearDown();
        homeSet.reset();
    }

    /** One hit of track 1 with the transport stopped: the main pair from the note on. */
    std::vector<float> hit (double seconds)
    {
        render (0.3);
        instance->queueMidi (0, 0x90, kPadOneNote, 127);
        return render (seconds);
    }

    /** The window as the X server shows it, kept beside the tests. */
    void keepWindow (const char* name)
    {
        const auto shown = window->grab();
        EXPECT_TRUE (test_support::keepAsPng (QMX_SCREENSHOT_DIR, name, shown.width, shown.height, shown.argb)) << name;
    }

    juce::File home, documents;
    std::optional<test_support::TempHome> homeSet;
};
} // namespace

// The chooser opened from the layer's name previews the highlighted WAV in
// the plug-in's output (the file's samples at the preview's gain of 1), and
// the chosen WAV is what track 1 then plays.
TEST_F (EditorSampleLayer, AWavChosenForTheFirstLayerIsPreviewedThenPlayedByTheInstrument)
{
    const auto wav = documents.getChildFile ("tone.wav");
    const auto samples = writeToneWav (wav);
    openEditor();
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_EQ (instance->vendorSpecific (kReport, kViewRequest, nullptr, kStudioPage), 1);
    idle (1500);
    ASSERT_EQ (instance->vendorSpecific (kReport, kTrackOneKind, nullptr, kSampleKind), 1);
    idle (1500);
    EXPECT_EQ (read (kTrackOneKind), kSampleKind);
    EXPECT_LT (test_support::peakOf (render (0.3)), 1e-4) << "stopped: silent";
    const auto before = hit (0.4);
    const int beforeStart = onsetOf (before);
    const auto unloaded = beforeStart >= 0 ? bestFit (leftOf (before), (size_t) beforeStart, samples, 2000, 200)
                                           : test_support::SampleFit {};
    render (0.5);
    keepWindow ("editor-sample-layer-before");

    test_support::SampleChooserHand hand (*instance, kBlock, QMX_SCREENSHOT_DIR);
    auto worked = std::async (std::launch::async, [&hand] { return hand.work(); });
    ASSERT_TRUE (window->click (kLabelX, kLabelY));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (worked.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready
           && std::chrono::steady_clock::now() < until)
        idle (40);
    ASSERT_EQ (worked.wait_for (std::chrono::seconds (5)), std::future_status::ready) << "the hand never finished";
    const auto seen = worked.get();
    ASSERT_EQ (seen.failure, "");

    // The preview: the file itself, at gain 1, on the left of the main pair.
    const int previewStart = onsetOf (seen.previewed);
    ASSERT_GE (previewStart, 0) << "the preview played nothing";
    const auto previewLeft = leftOf (seen.previewed);
    const auto preview = bestFit (previewLeft, (size_t) previewStart, samples, 4000);
    EXPECT_NEAR (preview.gain, 1.0, 0.01) << "the preview's gain";
    EXPECT_LT (preview.residual, 1e-4) << "what the preview plays is the file";

    // The chosen file loads into the layer (the loader's thread), then the
    // note plays it: the output is the file at the instrument's gain (its
    // first 2000 frames, a few milliseconds late at most through the sample
    // program's modules).
    idle (2000);
    const auto out = hit (0.4);
    const int start = onsetOf (out);
    ASSERT_GE (start, 0) << "track 1 plays nothing";
    const auto fitted = bestFit (leftOf (out), (size_t) start, samples, 2000, 200);
    EXPECT_GT (unloaded.residual, 0.5) << "before the load track 1 played something else";
    EXPECT_GT (fitted.gain, 0.05) << "the instrument plays the file audibly";
    EXPECT_LT (fitted.residual, 0.05) << "what plays is the file, scaled by the instrument's gain";
}
