// A 10-minute stereo 16-bit WAV at 44.1 kHz (about 106 MB) shown by the
// waveform view and by the sample chooser's preview pane: how long the call
// that hands over the file holds the message thread, how long until the
// peaks (or the header and every held sample) are in, and the longest the
// message thread went without running its loop meanwhile (goal: no stall
// over 50 ms). The file is written once, before the first case.

#include "gui/browser/AudioSamplePreviewComponent.h"
#include "gui/browser/QMXSampleFiles.h"
#include "gui/browser/QMXWaveformComponent.h"

#include "bench/support/FrameworkBenchmarkMain.h"
#include "bench/support/StallWatch.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace KORVANE_TAVIK_LOWBREL;
using KORVANE_TAVIK_LOWBREL::bench::StallWatch;

namespace
{
constexpr double kRate = 44100.0;
constexpr int kMinutes = 10;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

juce::File& longFile()
{
    static juce::File file;
    return file;
}

/** The long file, written once; an empty file when it could not be. */
const juce::File& tenMinuteWav()
{
    auto& file = longFile();
    if (file.existsAsFile())
        return file;
    file = juce::File::createTempFile ("qmx-sample-view-bench.wav");
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (file), kRate, 2, 16, {}, 0));
    if (writer == nullptr)
        return file;
    juce::AudioBuffer<float> block (2, 44100);
    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        const auto v = static_cast<float> (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / kRate));
        block.setSample (0, i, v);
        block.setSample (1, i, -v);
    }
    for (int second = 0; second < 60 * kMinutes; ++second)
        writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
    return file;
}

void pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const double end = nowMs() + timeoutMs;
    while (! done() && nowMs() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

void waveformPeaksOfTenMinuteStereoWav (benchmark::State& state)
{
    const auto& file = tenMinuteWav();
    double handOver = 0.0, ready = 0.0, stall = 0.0;
    int iterations = 0;
    for (auto _ : state)
    {
        QMXWaveformComponent view;
        view.setSize (290, 115);
        StallWatch watch;
        const double start = nowMs();
        // The layer part opens the reader on the message thread: the header only.
        view.setSource (QMXSampleFiles::openReader (file).release());
        handOver += nowMs() - start;
        pumpUntil ([&view] { return ! view.isReadingPeaks(); }, 60000);
        if (! view.hasSource() || view.isReadingPeaks() || view.getPeaks().empty())
        {
            state.SkipWithError ("the peaks never came");
            return;
        }
        ready += nowMs() - start;
        stall = std::max (stall, watch.longestMs());
        ++iterations;
    }
    state.counters["set_source_ms"] = handOver / iterations;
    state.counters["peaks_ready_ms"] = ready / iterations;
    state.counters["longest_stall_ms"] = stall;
}

void previewOfTenMinuteStereoWav (benchmark::State& state)
{
    const auto& file = tenMinuteWav();
    double header = 0.0, held = 0.0, stall = 0.0;
    int iterations = 0;
    for (auto _ : state)
    {
        AudioSamplePreviewComponent preview (nullptr);
        StallWatch watch;
        const double start = nowMs();
        preview.selectedFileChanged (file);
        pumpUntil ([&preview] { return preview.getSource() != nullptr; }, 60000);
        const double shown = nowMs();
        pumpUntil ([&preview] { return ! preview.isReading(); }, 60000);
        if (preview.getSource() == nullptr || ! preview.getSource()->isFinished())
        {
            state.SkipWithError ("the file was never read");
            return;
        }
        // The highlight's own delay is not the reader's.
        header += shown - start - AudioSamplePreviewComponent::kSelectionDelayMs;
        held += nowMs() - start - AudioSamplePreviewComponent::kSelectionDelayMs;
        stall = std::max (stall, watch.longestMs());
        ++iterations;
    }
    state.counters["header_shown_ms"] = header / iterations;
    state.counters["samples_held_ms"] = held / iterations;
    state.counters["longest_stall_ms"] = stall;
}
} // namespace

BENCHMARK (waveformPeaksOfTenMinuteStereoWav)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
BENCHMARK (previewOfTenMinuteStereoWav)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

int main (int argc, char** argv)
{
    return KORVANE_TAVIK_LOWBREL::bench::runWithFramework (argc, argv, [] { longFile().deleteFile(); });
}
