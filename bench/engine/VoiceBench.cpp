// Voices: the cost of rendering the shared voices of a trivial graph (the
// keyboard's gate into both amplifiers), per 32-frame block with 0, 1, 4
// and 16 voices sounding, and per voice; then a whole block with all 16
// voices busy. Also as a fraction of the block's real-time budget
// (32 / 44100 s = 726 us).

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "modules/context/KernelVoice.h"
#include "engine/kernel/QMXSoftwareKernel.h"
#include "modules/generators/Vca.h"
#include "vocabulary/Connection.h"
#include "modules/program/ProgramHeader.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"
#include "engine/kernel/ParameterReaderInterface.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
// Each case builds a VoiceKernel before its clock starts, so programs, connections and voice
// starts stay out of the measured time. One case then calls the kernel's voice rendering alone,
// the other its full block render. Nothing here releases a voice between iterations. Both divide
// elapsed time by the iteration count and count the sounding voices after the loop, so the counter
// shows what the kernel still held at the end.
constexpr double kBlockBudgetSeconds = 32.0 / 44100.0;

struct ZeroReader : ParameterReaderInterface
{
    float getParameterValue (int) override { return 0.0f; }
};

/** A started kernel whose 16 programs hold the trivial graph, with `voices`
    voices sounding, one per track. */
struct VoiceKernel
{
    // The programs are built before any voice starts, because startVoice is handed the track's
    // program. The members are already constructed when this body runs, so the pointers given to
    // attachKernel refer to live objects.
    explicit VoiceKernel (int voices)
    {
        kernel->initialise();
        kernel->attachKernel (&patterns, &reader);
        for (int t = 0; t < 16; ++t)
            buildProgram (t);
        for (int i = 0; i < voices; ++i)
        {
            int32_t set = 0;
            // A non-zero result skips the track, so fewer voices than requested may sound; the
            // "voices" counter reveals that.
            if (kernel->assignVoices (i, 1, 0, set, 60, false) != 0)
                continue;
            // The low six bits of the returned set are the voice index, which both the start and
            // the gate need.
            const int v = static_cast<int> (set & 0x3F);
            kernel->startVoice (v, kernel->program (i), 60, 100, i, false, false);
            kernel->gateVoice (v, 60, 1.0f);
        }
    }

    void buildProgram (int t)
    {
        QMXProgram& p = *kernel->program (t);
        p.setKeyRange (0, 127);
        for (int slot : { 0, 20, 21 })
            initEngineStateHeader (*p.moduleState (slot), kernel->globals(), moduleTypeOfSlot (slot),
                                   moduleInstanceOfSlot (slot), kLevelProgramSound, slot, t + 1);
        for (int slot : { 20, 21 })
        {
            ModuleEngineState& s = *p.moduleState (slot);
            setEngineStateInt (s, VcaState::Enabled, 1);
            setEngineStateFloat (s, VcaState::Gain, 1.0f);
            setEngineStateFloat (s, VcaState::Level, 1.0f);
        }
        // The buffer starts with a zeroed head, its size converted from bytes to 32-bit words.
        // Each connection then appends two words, so the two made here add four.
        std::vector<uint32_t> words (QMXProgram::kConnectionHeadBytes / 4, 0u);
        for (int slot : { 20, 21 })
        {
            Connection c {};
            makeConnection (c, modulePortKind (moduleTypeOfSlot (0), 0), 0, 0, 0, slot, 0, 8128, 0, 0, 1);
            words.push_back (c.routing);
            words.push_back (c.amountAndValue);
        }
        p.loadConnectionWords (words.data(), static_cast<int> (words.size()), true, true);
        p.rebuild (nullptr, inputs[t], nullptr);
    }

    // Renders with no input channels; `out` holds exactly one block for every output channel.
    void render() { kernel->renderBlock (nullptr, 0, kOutputChannels, out.data(), kEngineBlockFrames); }

    KernelPtr kernel { QMXSoftwareKernel::create() };
    ZeroReader reader;
    QMXPatternRecallInfoReader patterns;
    SignalBuffer* inputs[16][80] {};
    std::vector<float> out = std::vector<float> (kOutputChannels * kEngineBlockFrames);
};

int soundingVoices (const QMXSoftwareKernel& k)
{
    int n = 0;
    // The conditional binds looser than ||, so a voice in either state adds one and any other adds
    // zero.
    for (int v = 0; v < 16; ++v)
        n += k.voice (v).state() == KernelVoice::held || k.voice (v).state() == KernelVoice::gateOpened ? 1 : 0;
    return n;
}

void renderVoicesOfTrivialGraph (benchmark::State& state)
{
    const auto voices = static_cast<int> (state.range (0));
    VoiceKernel k (voices);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        k.kernel->renderVoices (nullptr);
        // Keeps the compiler from discarding the rendering as unused work.
        benchmark::DoNotOptimize (k.kernel->voiceBusArea (0));
    }
    const double perBlock = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count()
                          / static_cast<double> (state.iterations());
    state.counters["voices"] = soundingVoices (*k.kernel);
    state.counters["budget_fraction"] = perBlock / kBlockBudgetSeconds;
    // With zero voices there is nothing to divide by, so the counter is left out. For example, 40
    // us per block with 4 voices gives 10 us per voice.
    if (voices > 0)
        state.counters["us_per_voice"] = perBlock * 1.0e6 / voices;
}
BENCHMARK (renderVoicesOfTrivialGraph)->Arg (0)->Arg (1)->Arg (4)->Arg (16)->Unit (benchmark::kMicrosecond);

void renderBlockAllVoicesBusy (benchmark::State& state)
{
    VoiceKernel k (16);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        k.render();
        benchmark::DoNotOptimize (k.out.data());
    }
    const double perBlock = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count()
                          / static_cast<double> (state.iterations());
    state.counters["voices"] = soundingVoices (*k.kernel);
    // A block averaging 72.6 us would give about 0.1 here.
    state.counters["budget_fraction"] = perBlock / kBlockBudgetSeconds;
}
BENCHMARK (renderBlockAllVoicesBusy)->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
