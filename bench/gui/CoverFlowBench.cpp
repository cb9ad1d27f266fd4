// The cover flow on a display (Mesa's software renderer under Xvfb in CI):
// - with 100 covers, frames per second and CPU while the view eases across
//   the whole row and back (goal: 60 fps), and the same at rest (goal: no
//   frames, no CPU);
// - returning to the cover flow: the panel hidden and shown again, its owner
//   filling it with 100 or 2,000 covers, until the first frame with the
//   covers is drawn in the new GL context.
// Run it on a display: tests/support/run-on-display.sh.

#include "gui/browser/CoverFlowComponent.h"

#include "bench/support/FrameworkBenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <sys/resource.h>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr int kCovers = 100;

template <typename Done>
bool runUntil (Done done, int ms)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + ms;
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > until)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    return true;
}

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

juce::Image coverPicture (int i, int of)
{
    juce::Image image (juce::Image::ARGB, 128, 128, false);
    image.clear (image.getBounds(), juce::Colour::fromHSV ((float) i / (float) of, 0.8f, 0.9f, 1.0f));
    return image;
}

// The library page's panel in a window, as the editor shows it.
struct Rig
{
    QMXCoverFlowListener owner;
    juce::Component window;
    std::unique_ptr<CoverFlowComponent> panel;
    std::vector<juce::Image> pictures;
    bool ok = false;

    Rig()
    {
        window.setSize (740, 189);
        panel = std::make_unique<CoverFlowComponent> (&owner);
        panel->setBounds (window.getLocalBounds());
        window.addAndMakeVisible (*panel);
        window.addToDesktop (0);
        window.setVisible (true);
        fill (kCovers);
        ok = runUntil ([this] { return view().isContextReady(); }, 15000);
    }
    ~Rig()
    {
        panel.reset();
        window.removeFromDesktop();
    }
    CoverFlowContext& view() { return panel->getCoverView(); }

    // What the owner does when the panel shows: every cover again, the front one selected.
    void paintPictures (int count)
    {
        while ((int) pictures.size() < count)
            pictures.push_back (coverPicture ((int) pictures.size(), 2000));
    }
    void fill (int count)
    {
        paintPictures (count);
        panel->clearCovers();
        for (int i = 0; i < count; ++i)
            panel->addCover ("Author", "Project " + juce::String (i), pictures[(size_t) i]);
        panel->setLoadedIndex (0);
        panel->selectIndex (count / 2);
    }
};

double cpuSeconds (int who)
{
    rusage usage {};
    getrusage (who, &usage);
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
    double frames = 0.0, cpu = 0.0, processCpu = 0.0, pumpCpu = 0.0, wall = 0.0;
    auto& view = r.view();
    int target = view.getTarget();
    for (auto _ : state)
    {
        if (animate)
        {
            target = target == 0 ? kCovers - 1 : 0;
            view.setTarget (target);
        }
        const int frames0 = view.getFramesRendered();
        const double cpu0 = view.getRenderCpuSeconds();
        const double process0 = cpuSeconds (RUSAGE_SELF), pump0 = cpuSeconds (RUSAGE_THREAD);
        const auto start = nowMs();
        // The loop sleeps until a message comes, as a host's GUI loop does.
        while (nowMs() - start < 1000.0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        const auto seconds = (nowMs() - start) / 1000.0;
        state.SetIterationTime (seconds);
        frames += view.getFramesRendered() - frames0;
        cpu += view.getRenderCpuSeconds() - cpu0;
        processCpu += cpuSeconds (RUSAGE_SELF) - process0;
        pumpCpu += cpuSeconds (RUSAGE_THREAD) - pump0;
        wall += seconds;
    }
    state.counters["fps"] = frames / wall;
    // The GL thread's own drawing calls, per frame and as a share of a core,
    // and every thread but the message thread, which the framework's loop
    // here keeps polling every millisecond (the software renderer
    // rasterises on threads of its own, at the buffer swap).
    state.counters["frame_draw_ms"] = frames > 0.0 ? cpu / frames * 1000.0 : 0.0;
    state.counters["gl_thread_cpu_fraction"] = cpu / wall;
    state.counters["off_message_thread_cpu_fraction"] = (processCpu - pumpCpu) / wall;
    state.counters["message_thread_cpu_fraction"] = pumpCpu / wall;
    state.counters["textures_held"] = view.getTexturesHeld();
}

void BM_CoverFlowAnimating (benchmark::State& state)
{
    if (auto* r = theRig (state))
    {
        r->fill (kCovers);
        measure (state, *r, true);
    }
}

void BM_CoverFlowAtRest (benchmark::State& state)
{
    auto* r = theRig (state);
    if (r == nullptr)
        return;
    auto& view = r->view();
    runUntil ([&] { return view.isAnimationAtRest() && view.getBounce() == 0; }, 30000);
    // The last frame asked for is drawn before the quiet starts.
    for (int frames = -1; frames != view.getFramesRendered();)
    {
        frames = view.getFramesRendered();
        runUntil ([] { return false; }, 300);
    }
    measure (state, *r, false);
}

void BM_CoverFlowReturn (benchmark::State& state)
{
    auto* r = theRig (state);
    if (r == nullptr)
        return;
    const int count = (int) state.range (0);
    // The owner holds its covers' pictures already.
    r->paintPictures (count);
    auto& view = r->view();
    double fillMs = 0.0, firstFrameMs = 0.0;
    int texturesMade = 0;
    for (auto _ : state)
    {
        r->panel->setVisible (false);
        runUntil ([] { return false; }, 50);
        const int contexts0 = view.getContextsMade(), textures0 = view.getTexturesMade();
        const auto start = nowMs();
        r->panel->setVisible (true);
        r->fill (count);
        fillMs += nowMs() - start;
        // The new context's first frame with the covers' textures.
        runUntil ([&] { return view.getContextsMade() > contexts0; }, 15000);
        const int frames0 = view.getFramesRendered();
        runUntil ([&] { return view.getFramesRendered() > frames0 && view.getTexturesMade() > textures0; }, 15000);
        const auto ms = nowMs() - start;
        state.SetIterationTime (ms / 1000.0);
        firstFrameMs += ms;
        texturesMade += view.getTexturesMade() - textures0;
    }
    const double n = (double) state.iterations();
    state.counters["first_frame_ms"] = firstFrameMs / n;
    state.counters["fill_ms"] = fillMs / n;
    state.counters["textures_made"] = texturesMade / n;
}

} // namespace

BENCHMARK (BM_CoverFlowAnimating)->UseManualTime()->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CoverFlowAtRest)->UseManualTime()->Iterations (2)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CoverFlowReturn)->Arg (100)->Arg (2000)->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    return KORVANE_TAVIK_LOWBREL::bench::runWithFramework (argc, argv, [] {
        delete rig();
        rig() = nullptr;
    });
}
