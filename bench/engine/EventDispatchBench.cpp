// Latency from a post on the engine-to-GUI ring to the dispatcher's handler
// on the message thread. The main thread runs the framework's message loop;
// the benchmarks run on a thread of their own, which is ring 2's producer
// (as the audio thread is). Times are manual: post to handler, per event.
//
// After a quiet spell the polling thread sleeps (20 ms), so the latency of
// a single event is up to one poll period plus the dispatch; in a burst the
// thread is awake and the events go through at once.

#include "engine/bridge/KernelEvents.h"
#include "engine/bridge/QMXKernelEventDispatcher.h"
#include "engine/commands/AudioKernelProxy.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
using Clock = std::chrono::steady_clock;

/** Notes when the handler delivered the last parameter value. */
struct TimingHub : KernelEventHub
{
    std::atomic<int> delivered { 0 };
    std::atomic<int64_t> lastAt { 0 };

    void notifyParameterListeners (int, float) override
    {
        lastAt.store (Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        delivered.fetch_add (1, std::memory_order_release);
    }
};

struct NoProcessor : KernelEventProcessor
{
    bool undo() override { return false; }
    bool redo() override { return false; }
    void notifyHostOfParameter (int, float) override {}
    void onParameterChanged (int, float, float, bool) override {}
    void onParameterSettled (int, float) override {}
};

double secondsBetween (Clock::time_point from, int64_t toTicks)
{
    return std::chrono::duration<double> (Clock::duration (toTicks) - from.time_since_epoch()).count();
}

void waitFor (const TimingHub& hub, int count)
{
    while (hub.delivered.load (std::memory_order_acquire) < count)
        std::this_thread::yield();
}

// Events posted in one engine block after the ring has been quiet for longer
// than a poll period (the polling thread asleep): time from the first post
// to the last handled. One event gives the latency of a lone event.
void BM_RingToHandlerAfterQuiet (benchmark::State& state)
{
    const int burst = static_cast<int> (state.range (0));
    AudioKernelProxy proxy;
    TimingHub hub;
    NoProcessor processor;
    QMXKernelEventDispatcher dispatcher (&proxy, nullptr, &hub, &processor);
    const auto event = makeParameterValueEvent (2538, 0.5f, true, false);
    int expected = 0;
    for (auto _ : state)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (25));
        const auto posted = Clock::now();
        for (int i = 0; i < burst; ++i)
            postKernelEvent (proxy, event);
        expected += burst;
        waitFor (hub, expected);
        state.SetIterationTime (secondsBetween (posted, hub.lastAt.load (std::memory_order_relaxed)));
    }
    state.SetItemsProcessed (state.iterations() * burst);
}
BENCHMARK (BM_RingToHandlerAfterQuiet)->Arg (1)->Arg (100)->Arg (1000)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (40);

} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    std::thread runner ([] {
        benchmark::RunSpecifiedBenchmarks();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    runner.join();
    benchmark::Shutdown();
    return 0;
}
