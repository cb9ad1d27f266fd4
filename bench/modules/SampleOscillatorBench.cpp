// Cost of the sample oscillator for one 32-frame engine block at module
// level: one voice and 16 voices (16 players of one server), each playing a
// one-second stereo sample held in memory through two layers, either with
// the velocity choice crossfading between them (mode 0) or with every layer
// summed (mode 1), at unity rate and transposed up a fifth (fractional
// steps through the window). Reported per block and as a share of the
// real-time budget (32 frames at 44.1 kHz).

#include "data/chunks/ModuleChunkWords.h"
#include "engine/kernel/EngineConstants.h"
#include "modules/generators/SampleOscillator.h"
#include "modules/samples/SampleServer.h"
#include "modules/samples/SampleSlot.h"
#include "tests/support/SampleSlotQueue.h"
#include "tests/support/ModuleRig.h"

#include "bench/support/BlockReport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using test::SlotQueue;
using bench::reportPerBlock;

namespace
{
constexpr int kSampleOscSlot = 41;
constexpr int kKeyboardSlot = 0;
constexpr int kFrames = 44100;
constexpr int kLayers = 2;
// A fresh note every so many blocks keeps every voice inside its sample.
constexpr int kRetriggerBlocks = 512;

/** A stereo sample in memory, one slot of its own. */
struct MemorySample
{
    explicit MemorySample (float hz) : left (kFrames), right (kFrames)
    {
        for (int i = 0; i < kFrames; ++i)
        {
            const float phase = 6.2831853f * hz * static_cast<float> (i) / 44100.0f;
            left[static_cast<size_t> (i)] = 0.5f * std::sin (phase);
            right[static_cast<size_t> (i)] = 0.5f * std::cos (phase);
        }
        pointers = { left.data(), right.data() };
        data.channels = 2;
        data.frames = kFrames;
        data.sampleRate = 44100.0f;
        data.data = pointers.data();
        slot.sample.store (&data);
    }
    std::vector<float> left, right;
    std::array<float*, 2> pointers {};
    SampleData data;
    SampleSlot slot;
};

/** The whole sample as a layer's region, at gain 0.5 (unity). */
struct Region
{
    Region()
    {
        auto& s = storage.state();
        setEngineStateInt (s, SampleLayerState::Direction, 0);
        setEngineStateFloat (s, SampleLayerState::Start, 0.0f);
        setEngineStateFloat (s, SampleLayerState::FadeInEnd, 0.0f);
        setEngineStateFloat (s, SampleLayerState::FadeOutStart, 1.0f);
        setEngineStateFloat (s, SampleLayerState::End, 1.0f);
        setEngineStateFloat (s, SampleLayerState::Gain, 0.5f);
    }
    EngineStateStorage<40> storage;
};

/** One sample oscillator of track 1, its gate cabled from a shared buffer. */
struct Player
{
    Player (int voice, QMXKernelGlobals& globals, ModulePoolSet& pools, SignalBufferPool& buffers, SampleServer& server,
            SignalBuffer* gate, int mode, int transposeRaw)
        : type (typeCode (ModuleType::SampleOscillator))
    {
        std::vector<int16_t> chunk (kMaxModuleRecordWords, 0);
        const int words = writeDefaultModuleRecord (type, chunk.data(), chunk.size(), 0, 0);
        chunk[3] = 0;
        initEngineStateHeader (state.state(), &globals, type, 0, 0, kSampleOscSlot, 1);
        callModuleLoad (type, StoredWords (chunk.data(), static_cast<size_t> (words)), words, &state.state(), &globals);
        ModuleParameterReport report;
        callModuleSetParameter (type, transposeRaw, SampleOscillatorWord::PitchFactor, report, &state.state(), &globals);
        callModuleSetParameter (type, mode, SampleOscillatorWord::PlayMode, report, &state.state(), &globals);
        instance = pools.allocate (type);
        SignalBuffer** outputs = moduleOutputs (instance);
        for (int port = 0; port < moduleOutputCount (type); ++port)
            outputs[port] = buffers.allocBlockBuffer();
        initModule (instance, type, &state.state(), voice, &globals);

        // No voice list here, so the note's velocity is chosen after the
        // start: velocity 40 crossfades the two layers in mode 0.
        const int index = sampleOscillatorRun (*instance).player.playerIndex;
        if (index >= 0)
            server.selectSampleLayer (index, mode, 40, 0, 0);
        graph.connect (kKeyboardSlot, 0, SampleOscillatorInput::Trig, 1.0f, gate);
    }

    int type;
    EngineStateStorage<128> state;
    ModuleInstance* instance = nullptr;
    test::Graph graph { kSampleOscSlot };
};

/** Args: voices, layer mode, transpose in semitones (0 or +7). */
void sampleOscillatorBlock (benchmark::State& state)
{
    const int voiceCount = static_cast<int> (state.range (0));
    const int mode = static_cast<int> (state.range (1));
    // transpose = int (48x + 0.5) - 24 for x = raw / 16256.
    const int transposeRaw = state.range (2) == 0 ? 8128 : 10499;

    auto globals = std::make_unique<QMXKernelGlobals>();
    auto pools = std::make_unique<ModulePoolSet>();
    auto buffers = std::make_unique<SignalBufferPool>();
    auto server = std::make_unique<SampleServer>();
    SlotQueue queue;
    server->setLoadQueue (&queue);
    globals->sampleServer = server.get();

    std::vector<std::unique_ptr<MemorySample>> samples;
    Region region;
    for (int layer = 0; layer < kLayers; ++layer)
    {
        samples.push_back (std::make_unique<MemorySample> (220.0f * static_cast<float> (layer + 1)));
        queue.slots[static_cast<size_t> (layer)] = &samples.back()->slot;
        // The queue never reads the stream: any non-null address assigns.
        if (! server->assignSample (0, layer, 0, 0, reinterpret_cast<juce::InputStream*> (samples.back().get()),
                                    &region.storage.state(), nullptr))
        {
            state.SkipWithError ("the server refused a layer");
            return;
        }
    }

    SignalBuffer* gate = buffers->allocBlockBuffer();
    ModulePort::fill (gate, 0.0f);
    std::vector<std::unique_ptr<Player>> players;
    for (int v = 0; v < voiceCount; ++v)
        players.push_back (std::make_unique<Player> (v, *globals, *pools, *buffers, *server, gate, mode, transposeRaw));

    int block = 0;
    for (auto _ : state)
    {
        ModulePort::fill (gate, block % kRetriggerBlocks == 0 ? 0.0f : 1.0f);
        for (auto& p : players)
        {
            p->graph.process (p->instance);
            benchmark::DoNotOptimize (moduleOutput (p->instance, 0)->samples());
        }
        benchmark::ClobberMemory();
        ++block;
    }
    reportPerBlock (state);
    // The voices sound: the last block's peak over every player.
    float peak = 0.0f;
    for (auto& p : players)
        for (int port = 0; port < 2; ++port)
            for (int n = 0; n < kSignalBlockSamples; ++n)
                peak = std::max (peak, std::abs (moduleOutput (p->instance, port)->samples()[n]));
    state.counters["out_peak"] = peak;
    // Mode 0 crossfades: the weight of the second layer in the track's choice.
    if (const auto* selection = server->selection (0))
        state.counters["second_weight"] = selection->weight;
}
} // namespace

BENCHMARK (sampleOscillatorBlock)
    ->ArgNames ({ "voices", "mode", "transpose" })
    ->ArgsProduct ({ { 1, 16 }, { 0, 1 }, { 0, 7 } });

BENCHMARK_MAIN();
