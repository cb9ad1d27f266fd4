// The cover flow with 100 covers on a display (Mesa's software renderer
// under Xvfb in CI): frames per second and the GL thread's drawing CPU while
// the view eases across the whole row (goal: 60 fps), and the same at rest
// (goal: no frames, no CPU). Run it on a display: tests/support/run-on-display.sh.

#include "gui/browser/CoverFlowContext.h"

#include "bench/support/FrameworkBenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <memory>

#include <sys/resource.h>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr int kCovers = 100;

struct Rig
{
    QMXCoverContextListener listener;
    juce::Component window;
    std::unique_ptr<CoverFlowContext> view;
    bool ok = false;

    Rig()
    {
        window.setSize (610, 185);
        view = std::make_unique<CoverFlowContext> (&listener);
        view->setBounds (window.getLocalBounds());
        window.addAndMakeVisible (*view);
        view->startAnimation();
        window.addToDesktop (0);
        window.setVisible (true);
        for (int i = 0; i < kCovers; ++i)
        {
            juce::Image image (juce::Image::ARGB, 128, 128, false);
            image.clear (image.getBounds(), juce::Colour::fromHSV ((float) i / kCovers, 0.8f, 0.9f, 1.0f));
            view->addCover ("Author", "Project " + juce::String (i), image);
        }
        ok = runUntil ([this] { return view->isContextReady(); }, 15000);
    }
    ~Rig()
    {
        view.reset();
        window.removeFromDesktop();
    }
    template <typename Done>
    static bool runUntil (Done done, int ms)
    {
        const auto until = juce::Time::getMillisecondCounterHiRes() + ms;
        while (! done())
        {
            if (juce::Time::getMillisecondCounterHiRes() > until)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
        return true;
    }
};

double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1.0e6;
}

Rig*& rig()
{
    static Rig* instance = nullptr;
    return instance;
}

Rig* theRig (benchmark::State& state)
{
    if (rig() == nullptr)
        rig() = new Rig();
    if (! rig()->ok)
        state.SkipWithError ("no GL context on this display");
    return rig()->ok ? rig() : nullptr;
}

void measure (benchmark::State& state, Rig& r, bool animate)
{
    double frames = 0.0, cpu = 0.0, processCpu = 0.0, wall = 0.0;
    int target = r.view->getTarget();
    for (auto _ : state)
    {
        if (animate)
        {
            target = target == 0 ? kCovers - 1 : 0;
            r.view->setTarget (target);
        }
        const int frames0 = r.view->getFramesRendered();
        const double cpu0 = r.view->getRenderCpuSeconds();
        const double process0 = processCpuSeconds();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        Rig::runUntil ([] { return false; }, 1000);
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        state.SetIterationTime (seconds);
        frames += r.view->getFramesRendered() - frames0;
        cpu += r.view->getRenderCpuSeconds() - cpu0;
        processCpu += processCpuSeconds() - process0;
        wall += seconds;
    }
    state.counters["fps"] = frames / wall;
    // The GL thread's own drawing calls, and the whole process (the software
    // renderer rasterises on threads of its own, at the buffer swap).
    state.counters["gl_thread_cpu_fraction"] = cpu / wall;
    state.counters["process_cpu_fraction"] = processCpu / wall;
}

void BM_CoverFlowAnimating (benchmark::State& state)
{
    if (auto* r = theRig (state))
        measure (state, *r, true);
}

void BM_CoverFlowAtRest (benchmark::State& state)
{
    auto* r = theRig (state);
    if (r == nullptr)
        return;
    Rig::runUntil ([r] { return (float) r->view->getTarget() == r->view->getPosition(); }, 30000);
    Rig::runUntil ([] { return false; }, 200);
    measure (state, *r, false);
}

} // namespace

BENCHMARK (BM_CoverFlowAnimating)->UseManualTime()->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CoverFlowAtRest)->UseManualTime()->Iterations (2)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    return KORVANE_TAVIK_LOWBREL::bench::runWithFramework (argc, argv, [] {
        delete rig();
        rig() = nullptr;
    });
}
