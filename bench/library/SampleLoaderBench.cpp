// Wall time of the sample loader filling 96 slots (16 tracks x 6 layers)
// from one-second stereo 16-bit WAV files the bench writes to a temporary
// folder: at 44.1 kHz into a 44.1 kHz engine, and at 48 kHz (resampled).
// The idle thread looks at its queue every 200 ms, so the time is taken
// from the moment the thread starts the first load to the moment the last
// listener call arrives; from_request_ms adds the wait for that poll.

#include "library/QMXSampleLoader.h"
#include "modules/context/KernelGlobals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kTracks = 16;
constexpr int kLayers = 6;
constexpr int kFiles = kTracks * kLayers;

/** The bench's files, one folder per rate, deleted at exit. */
class Fixtures
{
public:
    ~Fixtures()
    {
        for (auto& f : folders)
            f.second.deleteRecursively();
    }

    /** The folder of 96 files at this rate, written on first use. */
    const juce::File& folderFor (int rate)
    {
        auto found = folders.find (rate);
        if (found != folders.end())
            return found->second;
        juce::File folder = juce::File::createTempFile ("loaderbench");
        folder.createDirectory();
        juce::AudioBuffer<float> buffer (2, rate);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < rate; ++i)
                buffer.setSample (c, i, 0.5f * std::sin (6.2831853f * 110.0f * static_cast<float> ((c + 1) * i) / static_cast<float> (rate)));
        juce::WavAudioFormat wav;
        for (int n = 0; n < kFiles; ++n)
        {
            auto* out = new juce::FileOutputStream (folder.getChildFile (juce::String (n) + ".wav"));
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out, rate, 2, 16, {}, 0));
            if (writer == nullptr)
            {
                delete out;
                continue;
            }
            writer->writeFromAudioSampleBuffer (buffer, 0, rate);
        }
        return folders.emplace (rate, folder).first->second;
    }

private:
    std::map<int, juce::File> folders;
};

Fixtures& fixtures()
{
    static Fixtures f;
    return f;
}

/** Notes when the last of the bench's requests is finished. */
struct DoneListener : SampleLoaderListener
{
    void sampleLoaded() override
    {
        if (++loaded == kFiles)
        {
            std::lock_guard<std::mutex> lock (mutex);
            last = Clock::now();
            done = true;
            changed.notify_all();
        }
    }

    bool waitUntilDone()
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::seconds (60), [this] { return done; });
    }

    std::atomic<int> loaded { 0 };
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    Clock::time_point last;
};

/** A loader that notes when its thread starts the first load. */
class TimedLoader : public QMXSampleLoader
{
public:
    explicit TimedLoader (KernelGlobals* g) : QMXSampleLoader (g) {}
    ~TimedLoader() override { stop(); }

    Clock::time_point firstLoad() const noexcept { return first; }

protected:
    void loadStarting (int) override
    {
        if (! started.exchange (true))
            first = Clock::now();
    }

private:
    std::atomic<bool> started { false };
    Clock::time_point first;
};

/** Arg: the files' rate. */
void loadNinetySixFiles (benchmark::State& state)
{
    const int rate = static_cast<int> (state.range (0));
    const juce::File& folder = fixtures().folderFor (rate);
    double fromRequest = 0.0;
    for (auto _ : state)
    {
        KernelGlobals globals;
        globals.setSampleRate (44100.0f);
        DoneListener listener;
        auto loader = std::make_unique<TimedLoader> (&globals);
        loader->start();
        const auto requested = Clock::now();
        for (int n = 0; n < kFiles; ++n)
            loader->requestLoad (new juce::FileInputStream (folder.getChildFile (juce::String (n) + ".wav")), &listener,
                                 n / kLayers, n % kLayers, 0, 0);
        if (! listener.waitUntilDone())
        {
            state.SkipWithError ("the loader did not finish");
            return;
        }
        state.SetIterationTime (std::chrono::duration<double> (listener.last - loader->firstLoad()).count());
        fromRequest += std::chrono::duration<double, std::milli> (listener.last - requested).count();

        // Every slot holds the whole second at the engine rate.
        for (int n = 0; n < kFiles; ++n)
        {
            const SampleData* s = loader->sampleAt (n / kLayers, n % kLayers, 0, 0);
            if (s == nullptr || s->channels != 2 || s->frames != 44100)
            {
                state.SkipWithError ("a slot was left empty or holds the wrong length");
                return;
            }
        }
    }
    state.counters["from_request_ms"] = benchmark::Counter (fromRequest, benchmark::Counter::kAvgIterations);
    state.counters["files"] = kFiles;
}
} // namespace

BENCHMARK (loadNinetySixFiles)->ArgName ("file_rate")->Arg (44100)->Arg (48000)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);

BENCHMARK_MAIN();
