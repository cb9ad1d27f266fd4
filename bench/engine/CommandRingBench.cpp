// Cost of the command rings and the command parser.
// Ring costs are per message; the parser's throughput is in body bytes per
// microsecond; the drain of a full GUI ring is also given as a fraction of
// one 32-frame block's real-time budget (32 / 44100 s = 726 us).

#include "engine/commands/AudioKernelProxy.h"
#include "engine/commands/CommandBuilders.h"
#include "engine/commands/CommandFifo.h"
#include "engine/commands/CommandParser.h"
#include "engine/commands/KQCommandQueue.h"
#include "engine/kernel/QMXSoftwareKernel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
    constexpr double kBlockBudgetSeconds = 32.0 / 44100.0;

    CommandMessage messageOfBody (int bodyBytes)
    {
        CommandMessage m = emptyCommandMessage();
        m.words[0] = static_cast<uint32_t> (bodyBytes);
        for (int i = 1; i <= (bodyBytes + 3) / 4; ++i)
            m.words[i] = 0x01020304u * static_cast<uint32_t> (i);
        return m;
    }

    using Clock = std::chrono::steady_clock;

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    /** Takes what the parser hands on and drops it. */
    class NullParserClient final : public CommandParserClient
    {
    public:
        bool filterMidi (uint8_t, uint8_t, uint8_t, int) override { return false; }
        void noteToTracks (uint32_t word) override { benchmark::DoNotOptimize (word); }
        bool isLoadingAll() const override { return false; }
        void setNoteTiming (int, int32_t, int32_t) override {}
    };
}

//==============================================================================
/** One push and one pop on the same thread: the bare cost of a message. */
static void BM_CommandRingPushPop (benchmark::State& state)
{
    KQCommandQueue ring (1024);
    const CommandMessage in = messageOfBody (static_cast<int> (state.range (0)));
    CommandMessage out;
    for (auto _ : state)
    {
        ring.push (in);
        ring.pop (out);
        benchmark::DoNotOptimize (out);
    }
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_CommandRingPushPop)->Arg (4)->Arg (8)->Arg (128);

/** A full 512-slot ring filled and drained, as in a block that takes them all. */
static void BM_CommandRingFillThenDrain (benchmark::State& state)
{
    KQCommandQueue ring (512);
    const CommandMessage in = messageOfBody (8);
    CommandMessage out;
    for (auto _ : state)
    {
        for (int i = 0; i < 512; ++i)
            ring.push (in);
        for (int i = 0; i < 512; ++i)
            ring.pop (out);
        benchmark::DoNotOptimize (out);
    }
    state.SetItemsProcessed (state.iterations() * 512);
}
BENCHMARK (BM_CommandRingFillThenDrain);

/** Producer and consumer on two threads: what a message costs when its slot
    moves between cores. */
static void BM_CommandRingAcrossThreads (benchmark::State& state)
{
    constexpr int kMessages = 100000;
    KQCommandQueue ring (1024);
    const CommandMessage in = messageOfBody (8);
    for (auto _ : state)
    {
        std::thread producer ([&] {
            for (int i = 0; i < kMessages; ++i)
                while (! ring.push (in))
                    std::this_thread::yield();
        });
        CommandMessage out;
        for (int received = 0; received < kMessages;)
            if (ring.pop (out))
                ++received;
        producer.join();
    }
    state.SetItemsProcessed (state.iterations() * kMessages);
}
BENCHMARK (BM_CommandRingAcrossThreads)->Unit (benchmark::kMillisecond)->UseRealTime();

//==============================================================================
namespace
{
    enum class Mix { setParameter, moduleData, mixed };

    std::vector<CommandMessage> parserInput (Mix mix)
    {
        std::vector<CommandMessage> messages;
        std::vector<uint8_t> image (116 * 3);
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<uint8_t> (i * 13 + 1);
        ModuleDataPlan plan;
        planModuleData (static_cast<int> (image.size()), plan);

        for (int i = 0; i < 96; ++i)
        {
            CommandMessage m;
            const bool data = mix == Mix::moduleData || (mix == Mix::mixed && i % 3 == 0);
            if (data)
                makeModuleDataPiece (m, 45, 1, 1 + i % 16, 0, image.data(), plan, i % plan.pieces, false);
            else if (mix == Mix::mixed && i % 3 == 1)
                makeMidiCommand (m, CommandOpcode::audioMidi, 0x90, 60 + i % 16, 100);
            else
                makeSetParameter (m, i * 7, 0.5f, true, false, true, false, false);
            messages.push_back (m);
        }
        return messages;
    }
}

/** Parser throughput in body bytes per microsecond. */
static void BM_CommandParser (benchmark::State& state)
{
    const auto messages = parserInput (static_cast<Mix> (state.range (0)));
    int64_t bytes = 0;
    for (const auto& m : messages)
        bytes += m.words[0];

    CommandParser parser;
    CommandFifo fifo;
    NullParserClient client;
    std::vector<uint32_t> sink (CommandFifo::kCapacityWords);
    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        for (const auto& m : messages)
            parser.parseMessage (m, fifo, client);
        fifo.popWords (sink.data(), fifo.filledCount());
        benchmark::DoNotOptimize (sink.data());
        seconds += secondsSince (start);
    }
    state.SetBytesProcessed (state.iterations() * bytes);
    state.counters["bytes_per_us"] = static_cast<double> (state.iterations() * bytes) / (seconds * 1e6);
}
BENCHMARK (BM_CommandParser)
    ->ArgName ("mix")
    ->Arg (static_cast<int> (Mix::setParameter))
    ->Arg (static_cast<int> (Mix::moduleData))
    ->Arg (static_cast<int> (Mix::mixed));

/** The kernel's block-start drain of a full GUI ring: 1,024 set-parameter
    messages, or 256 module data pieces (about what fills the FIFO). */
static void BM_GuiRingDrainPerBlock (benchmark::State& state)
{
    KernelPtr kernel (QMXSoftwareKernel::create());
    if (kernel == nullptr)
    {
        state.SkipWithError ("no kernel");
        return;
    }
    AudioKernelProxy& proxy = kernel->kernelProxy();
    const bool moduleData = state.range (0) != 0;
    std::vector<uint8_t> image (116, 0x11);
    std::vector<uint32_t> sink (CommandFifo::kCapacityWords);

    double seconds = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (moduleData)
            for (int i = 0; i < 256; ++i)
                proxy.pushModuleData (45, 1, 1 + i % 16, 0, image.data(), 116, false);
        else
            for (int i = 0; i < AudioKernelProxy::kGuiRingSlots; ++i)
                proxy.pushSetParameter (i, 0.5f, true, false, true, false, false);
        state.ResumeTiming();

        const auto start = Clock::now();
        benchmark::DoNotOptimize (kernel->drainCommandRing (CommandStream::guiRing, proxy.guiRing()));
        kernel->fifoPopWords (sink.data(), kernel->commandFifo().filledCount());
        seconds += secondsSince (start);
    }
    // Fraction of one block's real-time budget the drain takes.
    state.counters["block_budget"] = seconds / static_cast<double> (state.iterations()) / kBlockBudgetSeconds;
}
BENCHMARK (BM_GuiRingDrainPerBlock)->ArgName ("moduleData")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
