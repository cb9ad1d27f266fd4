#pragma once

#include "data/chunks/ModuleChunkRecords.h"
#include "modules/context/KernelGlobals.h"
#include "modules/effects/EffectSlot.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/parameters/ModuleParameters.h"
#include "modules/registry/ModuleOps.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"
#include "tests/support/WritableBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL::test
{

/** One effect unit as an effect slot holds it: a record from the kernel's
    pools, its engine state loaded from the type's default record, two
    output blocks, and its effect kernel run block by block. */
class EffectUnitRig
{
public:
    static constexpr int kBlock = kSignalBlockSamples;
    static constexpr double kTwoPi = 6.283185307179586;

    explicit EffectUnitRig (ModuleType unit, float sampleRate = 44100.0f)
        : type (typeCode (unit)), pools (std::make_unique<ModulePoolSet>()), globals (std::make_unique<KernelGlobals>())
    {
        globals->setSampleRate (sampleRate);
        globals->setTempo (120.0f);
        globals->moduleRecords = pools.get();
        pools->prepareRecords (type);
        std::vector<int16_t> chunk (kMaxModuleRecordWords, 0);
        const int words = writeDefaultModuleRecord (type, chunk.data(), chunk.size(), 0, kLevelKit);
        initEngineStateHeader (state.state(), globals.get(), type, 0, kLevelHeldEffect, 66, 0);
        callModuleLoad (type, StoredWords (chunk.data(), static_cast<size_t> (words)), words, &state.state(), globals.get());
        makeWritable (outputs[0]);
        makeWritable (outputs[1]);
        record = pools->allocate (type);
        if (record != nullptr)
        {
            moduleOutputs (record)[0] = &outputs[0].header;
            moduleOutputs (record)[1] = &outputs[1].header;
            initModule (record, type, &state.state(), 0, globals.get());
        }
    }

    ~EffectUnitRig()
    {
        if (record != nullptr)
            pools->free (record);
    }

    bool ready() const { return record != nullptr; }

    /** Initialises the unit again, as a slot does with a fresh record. */
    void reinit() { initModule (record, type, &state.state(), 0, globals.get()); }

    ModuleParameterReport set (int id, int raw)
    {
        ModuleParameterReport report;
        callModuleSetParameter (type, raw, id, report, &state.state(), globals.get());
        return report;
    }

    void setWord (int word, float value) { setEngineStateFloat (state.state(), word, value); }
    void setIntWord (int word, int32_t value) { setEngineStateInt (state.state(), word, value); }

    /** One block of (left, right) input; the outputs are in out (side). */
    void block (const float* left, const float* right)
    {
        const float* const in[2] = { left, right };
        processEffectKernel (*record, in, effectUnityGains());
    }

    const float* out (int side) const { return outputs[side].samples; }

    /** `blocks` blocks of signal (n, side), n counting from `start`;
        returns the outputs of both sides, one after the other per side. */
    struct Run
    {
        std::vector<float> side[2];
    };

    Run run (int blocks, const std::function<float (long, int)>& signal, long start = 0)
    {
        Run result;
        float in[2][kBlock];
        for (int b = 0; b < blocks; ++b)
        {
            for (int s = 0; s < 2; ++s)
                for (int i = 0; i < kBlock; ++i)
                    in[s][i] = signal (start + static_cast<long> (b) * kBlock + i, s);
            block (in[0], in[1]);
            for (int s = 0; s < 2; ++s)
                result.side[s].insert (result.side[s].end(), outputs[s].samples, outputs[s].samples + kBlock);
        }
        return result;
    }

    static std::function<float (long, int)> sine (double hz, double amplitude, double rate = 44100.0)
    {
        return [=] (long n, int) { return static_cast<float> (amplitude * std::sin (kTwoPi * hz * static_cast<double> (n) / rate)); };
    }

    static std::function<float (long, int)> constant (float value)
    {
        return [=] (long, int) { return value; };
    }

    /** The amplitude of the frequency hz in x from sample `skip` on
        (a single-bin DFT over whole periods as far as they fit). */
    static double amplitudeAt (const std::vector<float>& x, size_t skip, double hz, double rate = 44100.0)
    {
        const double period = rate / hz;
        const size_t n = static_cast<size_t> (std::floor (static_cast<double> (x.size() - skip) / period) * period);
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            const double phase = kTwoPi * hz * static_cast<double> (i) / rate;
            re += static_cast<double> (x[skip + i]) * std::cos (phase);
            im += static_cast<double> (x[skip + i]) * std::sin (phase);
        }
        return 2.0 * std::sqrt (re * re + im * im) / static_cast<double> (n);
    }

    static float peak (const std::vector<float>& x, size_t from, size_t to)
    {
        float p = 0.0f;
        for (size_t i = from; i < to && i < x.size(); ++i)
            p = std::max (p, std::abs (x[i]));
        return p;
    }

    static float largestStep (const std::vector<float>& x, size_t from, size_t to)
    {
        float p = 0.0f;
        for (size_t i = std::max<size_t> (from, 1); i < to && i < x.size(); ++i)
            p = std::max (p, std::abs (x[i] - x[i - 1]));
        return p;
    }

    const int type;
    std::unique_ptr<ModulePoolSet> pools;
    std::unique_ptr<KernelGlobals> globals;
    EngineStateStorage<144> state;
    SignalBlockStorage outputs[2];
    ModuleInstance* record = nullptr;
};

} // namespace KORVANE_TAVIK_LOWBREL::test
