// The editor through the built .so in the raw host on an X server, as a
// DAW's GUI thread drives it: effEditOpen until the window shows the first
// paint (with the effEditOpen call alone, and the longest single
// effEditIdle call meanwhile: as long as the host's GUI thread stays
// blocked), effEditClose, and the GUI thread's CPU while the open editor
// idles and the host plays. Without a display nothing runs
// (tests/support/run-on-display.sh gives one).

#include "RawVstHost.h"
#include "RawVstWindow.h"

#include "bench/support/FreshSettings.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kBlock = 256;
constexpr double kRate = 44100.0;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

int ignoreXError (Display*, XErrorEvent*) { return 0; }

/** One instance, its host window, and fresh settings folders, for the
    whole run: the first editor open is the one a user waits for most. */
struct EditorRig
{
    EditorRig()
    {
        XSetErrorHandler (ignoreXError);
        std::string error;
        auto library = rawvst::Library::load (QMX_VST_PATH, error);
        rawvst::Transport transport;
        transport.playing = true;
        if (library != nullptr)
            instance = rawvst::Instance::open (library, kRate, kBlock, transport, error);
        if (instance != nullptr)
        {
            instance->editorSize (width, height);
            window = rawvst::HostWindow::open (std::max (width, 1), std::max (height, 1), error);
        }
        if (window == nullptr)
            std::fprintf (stderr, "%s\n", error.c_str());
    }
    ~EditorRig()
    {
        window.reset();
        instance.reset();
    }

    /** Something of the editor shows on one of four rows across the window
        (the host's window is black). Rows, not the whole window: reading
        all of it from the server takes tens of milliseconds. */
    bool painted()
    {
        for (int row : { 15, height / 4, height / 2, height * 3 / 4 })
        {
            const auto pixels = window->grab (0, row, width, 1);
            if (std::any_of (pixels.argb.begin(), pixels.argb.end(), [] (uint32_t p) { return p != 0xff000000u; }))
                return true;
        }
        return false;
    }

    /** Idles until the window shows a paint; the longest idle call, or -1
        when nothing showed in ten seconds. */
    double idleUntilPainted()
    {
        double longest = 0.0;
        const auto start = Clock::now();
        while (millisecondsSince (start) < 10000.0)
        {
            const auto call = Clock::now();
            instance->idleEditor();
            longest = std::max (longest, millisecondsSince (call));
            window->pump();
            if (painted())
                return longest;
        }
        return -1.0;
    }

    void idleFor (std::chrono::milliseconds span)
    {
        const auto until = Clock::now() + span;
        while (Clock::now() < until)
        {
            instance->idleEditor();
            window->pump();
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    }

    KORVANE_TAVIK_LOWBREL::bench::FreshSettings settings;
    int width = 0, height = 0;
    std::unique_ptr<rawvst::Instance> instance;
    std::unique_ptr<rawvst::HostWindow> window;
};

EditorRig& rig()
{
    static EditorRig made;
    return made;
}

void openToFirstPaint (benchmark::State& state)
{
    auto& r = rig();
    double longestIdle = 0.0, first = -1.0, openCall = 0.0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        r.instance->openEditor (r.window->id());
        openCall += millisecondsSince (start);
        const double idle = r.idleUntilPainted();
        const double ms = millisecondsSince (start);
        state.SetIterationTime (ms / 1000.0);
        if (idle < 0.0)
        {
            state.SkipWithError ("the editor never painted");
            break;
        }
        if (first < 0.0)
            first = ms;
        longestIdle = std::max (longestIdle, idle);
        r.instance->closeEditor();
        r.idleFor (std::chrono::milliseconds (40));
    }
    state.counters["first_open_ms"] = first;
    state.counters["open_call_ms"] = benchmark::Counter (openCall, benchmark::Counter::kAvgIterations);
    state.counters["longest_idle_call_ms"] = longestIdle;
}

void closeEditor (benchmark::State& state)
{
    auto& r = rig();
    for (auto _ : state)
    {
        r.instance->openEditor (r.window->id());
        if (r.idleUntilPainted() < 0.0)
        {
            state.SkipWithError ("the editor never painted");
            break;
        }
        const auto start = Clock::now();
        r.instance->closeEditor();
        state.SetIterationTime (millisecondsSince (start) / 1000.0);
        r.idleFor (std::chrono::milliseconds (40));
    }
}

/** The host plays in real time on its audio thread and idles the open
    editor at 50 Hz: the GUI thread's CPU time over three seconds, as a
    share of one core. */
void idleWhilePlaying (benchmark::State& state)
{
    auto& r = rig();
    r.instance->openEditor (r.window->id());
    r.idleUntilPainted();
    r.idleFor (std::chrono::milliseconds (500));
    double share = 0.0;
    for (auto _ : state)
    {
        std::atomic<bool> stop { false };
        std::thread audio ([&] {
            auto due = Clock::now();
            const auto blockTime = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (kBlock / kRate));
            while (! stop.load())
            {
                r.instance->process (kBlock);
                due += blockTime;
                std::this_thread::sleep_until (due);
            }
        });
        const auto cpu = rawvst::threadCpuSeconds();
        const auto start = Clock::now();
        r.idleFor (std::chrono::seconds (3));
        const double wall = millisecondsSince (start) / 1000.0;
        share = (rawvst::threadCpuSeconds() - cpu) / wall * 100.0;
        stop = true;
        audio.join();
        state.SetIterationTime (wall);
    }
    r.instance->closeEditor();
    state.counters["gui_thread_cpu_percent"] = share;
}

} // namespace

BENCHMARK (openToFirstPaint)->Iterations (10)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (closeEditor)->Iterations (10)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (idleWhilePlaying)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    if (! rawvst::HostWindow::displayAvailable())
    {
        std::printf ("no X display: the editor benchmarks did not run (run them under Xvfb, e.g. through "
                     "tests/support/run-on-display.sh)\n");
        return 0;
    }
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
