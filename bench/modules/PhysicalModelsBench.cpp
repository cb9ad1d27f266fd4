// Cost of the physical models for one 32-frame engine block at module
// level: the spring-mass resonator (six springs, input and output on the
// middle mass) and, for comparison, the Karplus-Strong string at about
// 291 Hz, each excited by a click every 256 blocks so it keeps ringing.
// Reported per block and as a share of the real-time budget (32 frames at
// 44.1 kHz).

#include "engine/kernel/EngineConstants.h"
#include "modules/generators/KarplusStrong.h"
#include "modules/generators/SpringMass.h"
#include "tests/support/ModuleRig.h"

#include "bench/support/BlockReport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace KORVANE_TAVIK_LOWBREL;
using bench::reportPerBlock;

namespace
{
constexpr int kStringSlot = 42;
constexpr int kSpringSlot = 44;
constexpr int kOscSlot = 1;
constexpr int kClickBlocks = 256;

/** A module placed in its own program slot, so the string finds its ring. */
std::unique_ptr<test::Rig> placed (ModuleType type, int slot)
{
    auto rig = std::make_unique<test::Rig> (type);
    initEngineStateHeader (rig->state.state(), &rig->globals, typeCode (type), 0, 0, slot, 1);
    rig->globals.setSampleRate (44100.0f);
    return rig;
}

/** Blocks of the module with an audio source cabled into input 0. */
void runBlocks (benchmark::State& state, test::Rig& rig, int slot)
{
    test::Graph graph (slot);
    SignalBuffer* excitation = rig.buffers->allocBlockBuffer();
    ModulePort::fill (excitation, 0.0f);
    graph.connect (kOscSlot, 0, 0, 1.0f, excitation);

    int block = 0;
    for (auto _ : state)
    {
        excitation->samples()[0] = block % kClickBlocks == 0 ? 1.0f : 0.0f;
        graph.process (rig.instance);
        benchmark::DoNotOptimize (rig.out (0));
        benchmark::ClobberMemory();
        ++block;
    }
    reportPerBlock (state);
    // The model rings: the peak over one more click period, untimed.
    float peak = 0.0f;
    for (int b = 0; b < kClickBlocks; ++b, ++block)
    {
        excitation->samples()[0] = block % kClickBlocks == 0 ? 1.0f : 0.0f;
        graph.process (rig.instance);
        for (int n = 0; n < kSignalBlockSamples; ++n)
            peak = std::max (peak, std::abs (rig.out (0)[n]));
    }
    state.counters["out_peak"] = peak;
}

void springMassBlock (benchmark::State& state)
{
    auto rig = placed (ModuleType::SpringMass, kSpringSlot);
    rig->set (SpringMassId::Input, 2);
    rig->set (SpringMassId::Output, 2);
    rig->set (SpringMassId::OutGain, 16256);
    rig->set (SpringMassId::GlobalDamp, 8128);
    rig->set (SpringMassId::GlobalStiff, 0);
    rig->set (SpringMassId::InGain, 0);
    rig->init();
    runBlocks (state, *rig, kSpringSlot);
}

void karplusStrongBlock (benchmark::State& state)
{
    auto rig = placed (ModuleType::KarplusStrong, kStringSlot);
    rig->set (KarplusStrongId::Frequency, 7000);
    rig->set (KarplusStrongId::Damping, 16000);
    rig->set (KarplusStrongId::Noise, 0);
    rig->set (KarplusStrongId::DampingType, 0);
    rig->init();
    runBlocks (state, *rig, kStringSlot);
}
} // namespace

BENCHMARK (springMassBlock);
BENCHMARK (karplusStrongBlock);

BENCHMARK_MAIN();
