// Audio export in process, with a host thread rendering throughout (the
// sanitizer builds run this): the host's blocks are silent and never wait
// while the exporter renders, the file holds the pattern's frames, a target
// that cannot be created is reported, and deleting the processor mid-export
// waits for the exporter to end.

#include "plugin/QMXAudioProcessor.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "library/LibraryTestSupport.h"
#include "plugin/QMXUIEventManager.h"
#include "support/RecordingEditor.h"
#include "support/TempSettings.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
// Used both to prepare the processor and to size the host thread's blocks, so no call exceeds the
// prepared size.
constexpr int kHostBlock = 256;

// The steps project is requested through the environment just around prepareToPlay and withdrawn
// straight after, so a processor made later in the same process does not inherit it. The result is
// null when creation fails; each caller asserts on that before going on.
std::unique_ptr<QMXAudioProcessor> makeStepsProcessor()
{
    std::unique_ptr<QMXAudioProcessor> processor (createQMXAudioProcessor (true));
    if (processor == nullptr)
        return processor;
    ::setenv ("QMX_TEST_PROJECT", "steps", 1);
    processor->prepareToPlay (44100.0, kHostBlock);
    ::unsetenv ("QMX_TEST_PROJECT");
    return processor;
}

/** A host's audio thread: renders blocks until stopped, counting the blocks
    that ran while an export held the engine and any sound in them. */
struct HostThread
{
    explicit HostThread (QMXAudioProcessor& p)
        : processor (p), thread ([this] { run(); })
    {
    }
    ~HostThread()
    {
        // The flag has to be set before the join, since run() leaves its loop on nothing else and
        // the join would wait for ever.
        stop = true;
        thread.join();
    }
    void run()
    {
        // Neither the constructor nor the loop clears the samples, so silence found after a call
        // was written by processBlock itself.
        juce::AudioBuffer<float> buffer (kOutputChannels, kHostBlock);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            // The export state is read on both sides of the block. A block during which the export
            // starts or ends may rightly carry sound, so it is left out of both counts.
            const bool before = processor.isExporting();
            processor.processBlock (buffer, midi);
            if (before && processor.isExporting())
            {
                ++heldOff;
                if (buffer.getMagnitude (0, 0, kHostBlock) != 0.0f || buffer.getMagnitude (1, 0, kHostBlock) != 0.0f)
                    ++heard;
            }
            // A block of 256 frames lasts about 5.8 ms at 44.1 kHz, so with this short pause the
            // thread can call far more often than a real host would.
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
    }

    QMXAudioProcessor& processor;
    std::atomic<bool> stop { false };
    std::atomic<int> heldOff { 0 };
    std::atomic<int> heard { 0 };
    // Declared last because members are initialised in declaration order: run() starts at once and
    // reads the processor reference, the stop flag and the counters, which must exist by then.
    std::thread thread;
};

// Gives the length in frames, or -1 when the file cannot be read as WAV or is not 16-bit stereo,
// so one comparison with a frame count checks format and length together. The stream is released
// to the reader, which owns it from then on.
juce::int64 wavFrames (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    return reader != nullptr && reader->numChannels == 2 && reader->bitsPerSample == 16 ? reader->lengthInSamples : -1;
}
} // namespace

/** The test build's hold: the exporter waits after its first progress
    until released (or stopped), so a fast render cannot end before the host
    has rendered beside it. */
void holdExport (QMXAudioProcessor& processor, bool held)
{
    // The selector is the four characters packed big-endian into an integer; the value 1 holds the
    // exporter and 0 lets it go.
    processor.handleVstManufacturerSpecific (static_cast<juce::int32> (juce::ByteOrder::bigEndianInt ("QMXh")),
                                             held ? 1 : 0, nullptr, 0.0f);
}

TEST (AudioExport, TheHostsBlocksAreSilentWhileThePatternRenders)
{
    TempSettings temp;
    auto processor = makeStepsProcessor();
    ASSERT_NE (processor, nullptr);
    auto* hub = processor->getHub();
    ASSERT_NE (hub, nullptr);
    const auto file = temp.root().getChildFile ("pattern.wav");
    {
        // The inner scope joins the host thread before the final checks, and before the processor
        // it refers to is destroyed.
        HostThread host (*processor);
        // The hold comes before the start; the other way round, a fast render could be over before
        // it took effect.
        holdExport (*processor, true);
        hub->startAudioExport (file, 0, 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (120);
        while (hub->isAudioExportRunning())
        {
            // One block rendered wholly within the export is enough to let the exporter go on, and
            // the loop then waits for it to finish.
            if (host.heldOff.load() > 0)
                holdExport (*processor, false);
            // At the deadline the hold is lifted before the assertion leaves the test, because
            // destroying the processor waits for the exporter, which must not still be held.
            if (std::chrono::steady_clock::now() >= until)
                holdExport (*processor, false);
            ASSERT_LT (std::chrono::steady_clock::now(), until);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        EXPECT_GT (host.heldOff.load(), 0) << "the host rendered while the export ran";
        EXPECT_EQ (host.heard.load(), 0) << "of " << host.heldOff.load() << " held-off blocks";
    }
    EXPECT_FALSE (processor->isExporting());
    EXPECT_EQ (processor->getParameter (QMXAudioProcessor::ParamExportState), 1.0f);
    // 88200 frames are two seconds at 44.1 kHz, or four beats at 120 BPM.
    EXPECT_EQ (wavFrames (file), 88200);
}

TEST (AudioExport, TheOpenEditorHearsTheExportsProgressAndThenItsEnd)
{
    TempSettings temp;
    auto processor = makeStepsProcessor();
    ASSERT_NE (processor, nullptr);
    test_support::RecordingEditorFactory factory;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    ASSERT_NE (editor, nullptr);
    auto& progress = factory.log.progress;
    const auto file = temp.root().getChildFile ("pattern.wav");
    // Progress is looked for between short runs of the message loop, as the test itself occupies
    // the message thread.
    const auto pump = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (5); };
    // One deadline of 60 seconds serves both waits. Running out ends the loops without a failure
    // of their own; the assertions after them then report what is missing.
    const auto until = juce::Time::getMillisecondCounter() + 60000;

    // Held after its first step, the export shows a fraction under way.
    const auto underWay = [&] {
        for (const auto& [fraction, title] : progress)
            if (fraction > 0.0f && fraction < 1.0f)
                return true;
        return false;
    };
    holdExport (*processor, true);
    processor->getHub()->startAudioExport (file, 0, 0);
    while (! underWay() && juce::Time::getMillisecondCounter() < until)
        pump();
    // Released whether or not a fraction was seen, so that a timeout does not leave the exporter
    // held while the processor is destroyed.
    holdExport (*processor, false);
    // A fraction of -1 marks the end. The test for an empty list comes first because back() needs
    // an element.
    while ((progress.empty() || progress.back().first != -1.0f) && juce::Time::getMillisecondCounter() < until)
        pump();

    // At least one fraction and the closing -1.
    ASSERT_GE (progress.size(), 2u);
    EXPECT_TRUE (underWay());
    // Stops short of the last entry, which is the -1. The fractions before it may repeat but not
    // fall, and none reaches 1.0: completion is told by the end mark.
    for (size_t i = 0; i + 1 < progress.size(); ++i)
    {
        EXPECT_GE (progress[i].first, 0.0f) << i;
        EXPECT_LT (progress[i].first, 1.0f) << i;
        if (i > 0)
        {
            EXPECT_GE (progress[i].first, progress[i - 1].first) << i;
        }
    }
    EXPECT_EQ (progress.back().first, -1.0f) << "the end";
    for (const auto& [fraction, title] : progress)
        EXPECT_EQ (title, "Exporting...");
    EXPECT_EQ (processor->getParameter (QMXAudioProcessor::ParamExportState), 1.0f);
    EXPECT_EQ (wavFrames (file), 88200) << "the file is whole once the end is told";
    // A JUCE editor has to be deleted before the processor it belongs to.
    editor.reset();
}

TEST (AudioExport, DeletingTheProcessorMidwayWaitsForTheExporterWhichWritesNothing)
{
    TempSettings temp;
    auto processor = makeStepsProcessor();
    ASSERT_NE (processor, nullptr);
    const auto file = temp.root().getChildFile ("bank.wav");
    processor->getHub()->startAudioExport (file, 0, -1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    // Waits for the state to rise above zero, so that the deletion meets an export already under
    // way and not one yet to begin.
    while (processor->getParameter (QMXAudioProcessor::ParamExportState) <= 0.0f)
    {
        ASSERT_LT (std::chrono::steady_clock::now(), until);
        std::this_thread::yield();
    }
    // The file checks follow directly, with no polling, so they hold only if the destructor
    // returns after the exporter has finished with the folder.
    processor.reset();
    EXPECT_FALSE (file.exists()) << "a cut-short export is no file";
    EXPECT_EQ (temp.root().findChildFiles (juce::File::findFiles, false, "*").size(), 0) << "nor a temporary";

    // The user is told, once the message thread comes round to it.
    KORVANE_TAVIK_LOWBREL::testing::ScriptedDialogs dialogs;
    // Gives the message loop up to 200 turns of 10 ms, about two seconds, and stops at the first
    // alert.
    for (int i = 0; i < 200 && dialogs.alerts.empty(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    ASSERT_EQ (dialogs.alerts.size(), 1u);
    EXPECT_EQ (dialogs.alerts[0].message, "The export was stopped; nothing was written to:\n" + file.getFullPathName());
}

TEST (AudioExport, AnUncreatableTargetRaisesTheAlertAndEndsAsFailed)
{
    TempSettings temp;
    auto processor = makeStepsProcessor();
    ASSERT_NE (processor, nullptr);
    // After the processor, whose GUI set-up installs the framework's dialogs.
    KORVANE_TAVIK_LOWBREL::testing::ScriptedDialogs dialogs;
    // The parent folder is never created, so opening the file for writing must fail.
    const auto file = temp.root().getChildFile ("missing").getChildFile ("x.wav");
    processor->getHub()->startAudioExport (file, 0, 0);
    // The alert comes to the message thread, which this test runs on.
    for (int i = 0; i < 200 && dialogs.alerts.empty(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    ASSERT_EQ (dialogs.alerts.size(), 1u);
    EXPECT_EQ (dialogs.alerts[0].iconType, 0);
    EXPECT_EQ (dialogs.alerts[0].title, "Error");
    EXPECT_TRUE (dialogs.alerts[0].message.startsWith ("Can not open file:\n" + file.getFullPathName() + "\n"))
        << dialogs.alerts[0].message;
    EXPECT_TRUE (dialogs.alerts[0].message.contains ("No such file or directory")) << "the system's reason";
    EXPECT_EQ (dialogs.alerts[0].buttons, juce::StringArray { "Ok" });
    // The failed state is -1, against 1 after a completed export.
    EXPECT_EQ (processor->getParameter (QMXAudioProcessor::ParamExportState), -1.0f);
    EXPECT_FALSE (processor->isExporting());
    EXPECT_FALSE (file.exists());
}

TEST (AudioExport, TheLastPatternsSoundRingsOutAfterItsLengthAndEndsWithoutAClick)
{
    TempSettings temp;
    auto processor = makeStepsProcessor();
    ASSERT_NE (processor, nullptr);
    auto* patterns = processor->projectData();
    ASSERT_NE (patterns, nullptr);
    // One step of 32 a beat: 15.6 ms at 120 BPM, while the trig on step 0 decays for some 35 ms.
    patterns->setPatternResolution (0, 0, 10);
    patterns->setPatternLength (0, 0, 1);
    // At 120 BPM a beat is 22050 frames, so one step of 32 a beat comes to about 689 frames.
    const juce::int64 patternFrames = QMXAudioProcessor::exportPassFrames (1, 10, 120.0f, 44100.0f);
    const auto file = temp.root().getChildFile ("tail.wav");
    processor->getHub()->startAudioExport (file, 0, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (120);
    while (processor->getHub()->isAudioExportRunning())
    {
        ASSERT_LT (std::chrono::steady_clock::now(), until);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    ASSERT_EQ (processor->getParameter (QMXAudioProcessor::ParamExportState), 1.0f);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    const auto frames = static_cast<int> (reader->lengthInSamples);
    // 441 frames are 10 ms at 44.1 kHz, so the file must run past roughly 1130 frames.
    EXPECT_GT (frames, patternFrames + 441) << "at least 10 ms of the decay after the pattern's " << patternFrames;
    EXPECT_LT (frames, 44100 * 2) << "the silence after the sound is not kept";
    juce::AudioBuffer<float> audio (2, frames);
    reader->read (&audio, 0, frames, 0, true, true);
    // Looks at 64 frames, about 1.5 ms, from the pattern's end on; a peak above 0.001 (-60 dB)
    // counts as sounding. The last 32 frames must stay below that same level, or the cut could be
    // heard as a click.
    EXPECT_GT (audio.getMagnitude (0, static_cast<int> (patternFrames), 64), 1.0e-3f) << "still sounding where the pattern ends";
    EXPECT_LT (audio.getMagnitude (0, frames - 32, 32), 1.0e-3f) << "the file ends once the sound has died away";
}
