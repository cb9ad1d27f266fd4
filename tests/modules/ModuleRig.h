#pragma once

#include "modules/context/KernelGlobals.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModuleInstance.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/SignalBuffer.h"
#include "vocabulary/Connection.h"
#include "modules/parameters/ModuleParameters.h"
#include "modules/registry/ModuleOps.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL::test
{

constexpr double kRigRate = 44100.0;
constexpr double kRigPi = 3.14159265358979323846;

/** One module of a type from its own pool, its outputs from a buffer pool,
    and one test-owned source per cabled input (a block for audio, four
    values for control), cabled in input order as the graph lists them. */
class ModuleRig
{
public:
    explicit ModuleRig (ModuleType t) : type (typeCode (t))
    {
        globals->moduleRecords = nullptr;
        initEngineStateHeader (state.state(), globals.get(), type, 0, kLevelProgramSound, 0, 0);
        const int pool = modulePool (type);
        pools = std::make_unique<ModulePool> (pool, 2, ModulePoolSet::kPoolSizes[pool].stride);
        instance = pools->allocate (type);
        EXPECT_NE (instance, nullptr);
        SignalBuffer** outputs = moduleOutputs (instance);
        for (int port = 0; outputs != nullptr && port < moduleOutputCount (type); ++port)
            outputs[port] = isAudioPortKind (modulePortKind (type, port)) ? buffers->allocBlockBuffer()
                                                                         : buffers->allocSmallBuffer();
        inputs.resize (static_cast<size_t> (moduleInputCount (type)));
    }

    ModuleRig (const ModuleRig&) = delete;
    ModuleRig& operator= (const ModuleRig&) = delete;

    void set (int id, int raw)
    {
        ModuleParameterReport report;
        callModuleSetParameter (type, raw, id, report, &state.state(), globals.get());
    }

    void init() { initModule (instance, type, &state.state(), 0, globals.get()); }

    /** A cable into `input` from a fresh source; audio sources are blocks. */
    SignalBuffer* cable (int input, bool audio, float amount = 1.0f)
    {
        return cableFrom (input, audio ? buffers->allocBlockBuffer() : buffers->allocSmallBuffer(), audio, amount);
    }

    /** A cable into `input` from a given source (another rig's output). */
    SignalBuffer* cableFrom (int input, SignalBuffer* source, bool audio, float amount = 1.0f)
    {
        Input& in = inputs[static_cast<size_t> (input)];
        in.sources.push_back (source);
        Connection c {};
        makeConnection (c, audio ? 1 : 3, 1, 0, 0, 10, input, static_cast<int> (std::lround (amount * 16256.0f)), 0,
                        static_cast<int> (ConnectionPolarity::Bipolar), 1);
        in.cables.push_back (c);
        return source;
    }

    /** A control source's value (all four quarters). */
    static void setValue (SignalBuffer* source, float v) { ModulePort::fill (source, v); }

    /** The process call's arguments as the graph lists them. */
    ModuleCall call (bool withCounts = true)
    {
        cables.clear();
        sources.clear();
        counts.clear();
        for (const Input& in : inputs)
        {
            counts.push_back (static_cast<int32_t> (in.cables.size()));
            cables.insert (cables.end(), in.cables.begin(), in.cables.end());
            sources.insert (sources.end(), in.sources.begin(), in.sources.end());
        }
        return { instance, cables.empty() ? nullptr : cables.data(), sources.empty() ? nullptr : sources.data(),
                 withCounts ? counts.data() : nullptr };
    }

    void process (bool withCounts = true)
    {
        const ModuleCall c = call (withCounts);
        processModule (c.instance, c.firstConnection, c.sourceBuffers, c.inputCounts);
    }

    SignalBuffer* output (int port = 0) { return moduleOutputs (instance)[port]; }
    const float* out (int port = 0) { return output (port)->samples(); }

    struct Input
    {
        std::vector<Connection> cables;
        std::vector<SignalBuffer*> sources;
    };

    int type;
    std::unique_ptr<QMXKernelGlobals> globals = std::make_unique<QMXKernelGlobals>();
    std::unique_ptr<SignalBufferPool> buffers = std::make_unique<SignalBufferPool>();
    std::unique_ptr<ModulePool> pools;
    EngineStateStorage<128> state;
    ModuleInstance* instance = nullptr;
    std::vector<Input> inputs;
    std::vector<Connection> cables;
    std::vector<SignalBuffer*> sources;
    std::vector<int32_t> counts;
};

/** A sine of `hz`, block by block, into a source block. */
struct RigSine
{
    double hz;
    double amplitude;
    long n = 0;

    void next (SignalBuffer* block)
    {
        for (int i = 0; i < kSignalBlockSamples; ++i)
            block->samples()[i] = static_cast<float> (amplitude * std::sin (2.0 * kRigPi * hz * static_cast<double> (n++) / kRigRate));
    }
};

/** Amplitude and phase of `hz` in a signal (least squares on sin and cos)
    as a complex gain; firstSample is the signal's first sample index. */
inline std::complex<double> measureTone (const std::vector<float>& y, long firstSample, double hz)
{
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (size_t i = 0; i < y.size(); ++i)
    {
        const double t = 2.0 * kRigPi * hz * static_cast<double> (firstSample + static_cast<long> (i)) / kRigRate;
        const double s = std::sin (t), c = std::cos (t);
        const double v = static_cast<double> (y[i]);
        ss += s * s; cc += c * c; sc += s * c; ys += v * s; yc += v * c;
    }
    const double det = ss * cc - sc * sc;
    return { (ys * cc - yc * sc) / det, (yc * ss - ys * sc) / det };
}

/** The largest change of slope between neighbouring samples (the second
    difference): a click is a sudden bend, far beyond a tone's own. */
inline float largestBend (const std::vector<float>& y)
{
    float bend = 0.0f;
    for (size_t i = 2; i < y.size(); ++i)
        bend = std::max (bend, std::fabs (y[i] - 2.0f * y[i - 1] + y[i - 2]));
    return bend;
}

} // namespace KORVANE_TAVIK_LOWBREL::test
