// A factory kit loaded through the hub into an engine an audio thread plays
// in real time, pad 1 struck every 100 ms: how long from the request until
// the new kit's first note is heard, and the longest the message thread went
// without running its loop during the load (goal: no stall over 50 ms).
// Each iteration is a fresh instance on a copy of the factory library that
// starts on the silent default project.

#include "engine/bridge/QMXKernelEventDispatcher.h"
#include "library/QMXPresetFilterManager.h"
#include "library/QMXPresetManager.h"
#include "plugin/QMXAudioProcessor.h"
#include "plugin/QMXUIEventManager.h"

#include "bench/support/FrameworkBenchmarkMain.h"
#include "bench/support/StallWatch.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace KORVANE_TAVIK_LOWBREL;
using KORVANE_TAVIK_LOWBREL::bench::StallWatch;

namespace
{
// Times a kit load under live playback, with two threads at work on one processor. PlayingHost's
// thread calls processBlock while the benchmark thread runs the message loop through pumpUntil and
// asks the hub for the kit. They meet in PlayingHost's members: arm() stamps the request, the
// audio thread stores the delay to the first loud block, and the benchmark thread polls for it.
// The library copy has to exist before the processor is made, and the host has to end before its
// processor does.
constexpr int kBlock = 256;
constexpr double kRate = 44100.0;
constexpr const char* kKit = "Grid Sixteen";
// Peak level a block must exceed to count as heard, 40 dB below full scale.
constexpr float kAudible = 0.01f;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** A copy of the factory library without its preferred kit, named to the
    locator before the first instance. */
juce::File libraryCopy()
{
    // Built once by the static's initialiser, so the iterations share one copy and the environment
    // is set before this benchmark makes an instance or an audio thread.
    static const auto folder = [] {
        auto root = juce::File::createTempFile ("qmx-hub-bench");
        root.createDirectory();
        const auto library = root.getChildFile ("library");
        juce::File (QMX_FACTORY_LIBRARY).copyDirectoryTo (library);
        for (const auto& prefs : library.findChildFiles (juce::File::findFiles, false, "prefered_preset*"))
            prefs.deleteFile();
        ::setenv ("QMX_SETTINGS_DIR", root.getChildFile ("settings").getFullPathName().toRawUTF8(), 1);
        ::setenv ("QMX_TEMP_DIR", root.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
        ::setenv ("QMX_LIBRARY_DIR", library.getFullPathName().toRawUTF8(), 1);
        return root;
    }();
    return folder;
}

/** Renders blocks at the real-time pace and strikes pad 1 every 100 ms;
    records when a struck block was first audible after `armed`. */
class PlayingHost
{
public:
    explicit PlayingHost (QMXAudioProcessor& processor) : mProcessor (processor), mThread ([this] { run(); }) {}
    ~PlayingHost()
    {
        mStop = true;
        mThread.join();
    }

    // mArmed is stored last: once the audio thread reads it as true, the plain double mArmedMs is
    // already written and visible to it. This holds for one call per host, since mArmed is not
    // cleared again.
    void arm() { mFirstAudibleMs = -1.0; mArmedMs = nowMs(); mArmed = true; }
    double firstAudibleMs() const { return mFirstAudibleMs.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (34, kBlock);
        juce::MidiBuffer midi;
        const double blockMs = 1000.0 * kBlock / kRate;
        double next = nowMs();
        int block = 0;
        while (! mStop)
        {
            midi.clear();
            // 17 blocks of 256 frames at 44100 Hz last 98.7 ms; the release at phase 8 comes about
            // 46 ms after the strike.
            const int phase = block % 17;   // about 100 ms
            if (phase == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
            else if (phase == 8)
                midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
            buffer.clear();
            mProcessor.processBlock (buffer, midi);
            const float level = std::max (buffer.getMagnitude (0, 0, kBlock), buffer.getMagnitude (1, 0, kBlock));
            // Only the first loud block is kept, as the value is no longer negative after it. The
            // clock is read after processBlock returns, so the block's render time is included.
            if (mArmed && level > kAudible && mFirstAudibleMs.load() < 0.0)
                mFirstAudibleMs = nowMs() - mArmedMs;
            ++block;
            // The deadline moves on by a fixed 5.8 ms, not from the current time, so after a late
            // block the next ones run without sleep until the pace is regained.
            next += blockMs;
            const double wait = next - nowMs();
            if (wait > 0.0)
                std::this_thread::sleep_for (std::chrono::microseconds (static_cast<int64_t> (wait * 1000.0)));
        }
    }

    QMXAudioProcessor& mProcessor;
    std::atomic<bool> mStop { false };
    std::atomic<bool> mArmed { false };
    std::atomic<double> mFirstAudibleMs { -1.0 };
    double mArmedMs = 0.0;
    // Declared last because run() starts during construction and uses the members above.
    std::thread mThread;
};

// Runs the message loop in 1 ms slices, testing done before each. A timeout returns just as
// success does, so the caller has to check its condition again.
void pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const double end = nowMs() + timeoutMs;
    while (! done() && nowMs() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

void factoryKitLoadIntoPlayingEngine (benchmark::State& state)
{
    libraryCopy();
    double firstNote = 0.0, loadEnd = 0.0, stall = 0.0;
    int iterations = 0;
    for (auto _ : state)
    {
        std::unique_ptr<QMXAudioProcessor> processor (createQMXAudioProcessor (true));
        if (processor == nullptr || processor->getHub() == nullptr)
        {
            state.SkipWithError ("no processor");
            return;
        }
        processor->prepareToPlay (kRate, kBlock);
        auto* hub = processor->getHub();
        auto* view = processor->getProjectFilterManager();
        view->rebuildResults();
        int index = -1;
        for (int i = 0; i < view->getResultCount() && index < 0; ++i)
            if (auto* result = view->getResult (i); result != nullptr && result->getName() == kKit)
                index = i;
        if (index < 0)
        {
            state.SkipWithError ("the factory kit is not in the library");
            return;
        }
        {
            // The inner scope joins the audio thread, on the early returns too, before the
            // processor is destroyed.
            PlayingHost host (*processor);
            pumpUntil ([] { return false; }, 300);
            if (host.firstAudibleMs() >= 0.0)
            {
                state.SkipWithError ("the start-up project already sounds");
                return;
            }
            StallWatch watch;
            host.arm();
            const double start = nowMs();
            if (! hub->loadPreset (QMXUIEventManager::kKindKit, index, nullptr, false))
            {
                state.SkipWithError ("the load was refused");
                return;
            }
            // A note may be heard while the hub is still busy, so both are awaited: the first
            // gives first_note_ms, the second load_end_ms.
            pumpUntil ([&] { return host.firstAudibleMs() >= 0.0 && ! hub->isLoadBusy(); }, 20000);
            if (host.firstAudibleMs() < 0.0)
            {
                state.SkipWithError ("the new kit was never heard");
                return;
            }
            firstNote += host.firstAudibleMs();
            loadEnd += nowMs() - start;
            stall = std::max (stall, watch.longestMs());
            ++iterations;
        }
        processor.reset();
    }
    if (iterations > 0)
    {
        state.counters["first_note_ms"] = firstNote / iterations;
        state.counters["load_end_ms"] = loadEnd / iterations;
        state.counters["longest_stall_ms"] = stall;
    }
}
} // namespace

// The framework's own time also covers making the instance and the 300 ms of playing before the
// request, so the counters carry the result.
BENCHMARK (factoryKitLoadIntoPlayingEngine)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

int main (int argc, char** argv)
{
    return KORVANE_TAVIK_LOWBREL::bench::runWithFramework (argc, argv);
}
