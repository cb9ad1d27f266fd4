// Cost of one 32-frame block of each effect unit an effect slot holds.
#include "data/chunks/ModuleChunkRecords.h"
#include "modules/context/KernelGlobals.h"
#include "modules/effects/BeatRepeater.h"
#include "modules/effects/EffectSlot.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/parameters/ModuleParameters.h"
#include "modules/registry/ModuleOps.h"
#include "vocabulary/ModuleSlot.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
// Runs one unit alone, outside any kit or voice. Each pair in presets is a parameter id and its
// raw value, applied on top of the unit's default record.
void runUnit (benchmark::State& st, ModuleType unit, std::vector<std::pair<int, int>> presets)
{
    const int type = typeCode (unit);
    auto pools = std::make_unique<ModulePoolSet>();
    auto globals = std::make_unique<KernelGlobals>();
    globals->setSampleRate (44100.0f);
    // Has to come before allocate: the pools of large records, such as the beat repeater's, hand
    // out only records that were made ready beforehand.
    pools->prepareRecords (type);
    EngineStateStorage<144> state;
    std::vector<int16_t> chunk (kMaxModuleRecordWords, 0);
    // Returns how many words of the zeroed chunk the default record fills; only that many are
    // passed to the load.
    const int words = writeDefaultModuleRecord (type, chunk.data(), chunk.size(), 0, kLevelKit);
    // The order matters: the header is set up, the default record is loaded into the state, and
    // only then are single parameters changed, so the defaults do not overwrite them.
    initEngineStateHeader (state.state(), globals.get(), type, 0, kLevelHeldEffect, 66, 0);
    callModuleLoad (type, StoredWords (chunk.data(), static_cast<size_t> (words)), words, &state.state(), globals.get());
    // The pairs hold the id first, but the call takes the raw value before the id.
    for (const auto& [id, raw] : presets)
    {
        ModuleParameterReport report;
        callModuleSetParameter (type, raw, id, report, &state.state(), globals.get());
    }
    // Stand-alone stereo outputs in place of pool buffers. They are marked as block buffers in
    // use, with no next buffer, and attached to the record before initModule runs.
    SignalBlockStorage outputs[2] {};
    for (auto& o : outputs)
    {
        o.header.next = -1;
        o.header.flags = signalBufferKindBits (kSignalBlock) | SignalBuffer::kInUseBit;
    }
    ModuleInstance* record = pools->allocate (type);
    SignalBuffer** recordOutputs = moduleOutputs (record);
    if (recordOutputs == nullptr)
    {
        st.SkipWithError ("no record");
        return;
    }
    recordOutputs[0] = &outputs[0].header;
    recordOutputs[1] = &outputs[1].header;
    initModule (record, type, &state.state(), 0, globals.get());

    float in[2][kSignalBlockSamples];
    // Counts samples across iterations, so the sine (about 210 Hz) runs on without a jump at block
    // borders and the transport position advances by 2 for every 44100 samples.
    long n = 0;
    for (auto _ : st)
    {
        // The second channel is one radian ahead of the first, so the two differ. The 64 sine
        // calls are inside the timing and add the same cost to every unit's figure.
        for (int s = 0; s < 2; ++s)
            for (int i = 0; i < kSignalBlockSamples; ++i)
                in[s][i] = 0.5f * std::sin (0.03f * static_cast<float> (n + i) + static_cast<float> (s));
        // The repeater follows a running transport.
        *globals->straightPositionField() = static_cast<float> (static_cast<double> (n) * 2.0 / 44100.0);
        n += kSignalBlockSamples;
        const float* const input[2] = { in[0], in[1] };
        processEffectKernel (*record, input, effectUnityGains());
        benchmark::DoNotOptimize (outputs[0].samples[0]);
    }
    // The inverted rate divides the elapsed time by the audio time processed. A block lasts 32 /
    // 44100 s, about 726 us, so one that takes 7.26 us gives 0.01.
    st.counters["budget_fraction"] = benchmark::Counter (static_cast<double> (st.iterations()) * 32.0 / 44100.0,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    pools->free (record);
}
}

BENCHMARK_CAPTURE (runUnit, Compressor, ModuleType::Compressor, { { 9, 4000 }, { 10, 12000 } });
BENCHMARK_CAPTURE (runUnit, ParamEQFourBands, ModuleType::ParamEQ, { { 19, 1 }, { 20, 1 }, { 21, 1 }, { 22, 1 } });
// The three distortion cases differ only in the value of parameter 11.
BENCHMARK_CAPTURE (runUnit, DistortionType0, ModuleType::Distortion, { { 11, 0 } });
BENCHMARK_CAPTURE (runUnit, DistortionType1, ModuleType::Distortion, { { 11, 1 } });
BENCHMARK_CAPTURE (runUnit, DistortionType2, ModuleType::Distortion, { { 11, 2 } });
// An empty list measures the unit as its default record sets it up.
BENCHMARK_CAPTURE (runUnit, Degrade, ModuleType::MDADegrade, {});
BENCHMARK_CAPTURE (runUnit, Flanger, ModuleType::MDAFlanger, { { 8, 8000 }, { 7, 9000 } });
BENCHMARK_CAPTURE (runUnit, RoundPanner, ModuleType::MDARoundPanner, { { 8, 14000 } });
BENCHMARK_CAPTURE (runUnit, SubBass, ModuleType::MDASubBass, { { 7, 16256 } });
BENCHMARK_CAPTURE (runUnit, Limiter, ModuleType::MDALimiter, {});
// Parameter 11 is 0 here and 1 in the released case below.
BENCHMARK_CAPTURE (runUnit, BeatRepeaterEngaged, ModuleType::BeatRepeater, { { 8, 0 }, { 9, 64 }, { 11, 0 } });
// As the kit runs it while no pad is held: it captures what plays.
BENCHMARK_CAPTURE (runUnit, BeatRepeaterReleased, ModuleType::BeatRepeater, { { 11, 1 } });
BENCHMARK_MAIN();
