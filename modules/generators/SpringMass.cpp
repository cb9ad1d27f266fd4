/*
 * Simulates a chain of five masses joined by six springs between two walls, driven by an audio
 * input at one mass and heard as the displacement of another. The loader and the parameter setter
 * both turn raw numbers into engine values through valueOf. processSpringMass reads those values
 * once per block, derives masses, damping and stiffnesses from them, and then steps the chain
 * sample by sample. Positions, velocities, smoothed masses and the last gain stay in the record
 * between blocks, so initSpringMass has to run before the first one; the block processor calls it
 * again to restart a chain that is no longer finite.
 */
#include "modules/generators/SpringMass.h"

#include "modules/context/KernelGlobals.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/generators/VoiceContext.h"
#include "vocabulary/Connection.h"
#include "modules/graph/GraphInputs.h"
#include "modules/parameters/ModuleParameters.h"
#include "vocabulary/ModuleType.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (SpringMassRecord) <= ModulePoolSet::kPoolSizes[0].stride - ModulePool::kElementHeaderBytes,
               "the resonator's record fits an element of its pool");

namespace
{
    constexpr int N = kSignalBlockSamples;
    constexpr double kPi = 3.14159265358979323846;

    // Limits on a spring's elongation, and the offset added to the distance between its ends. With
    // rest at -1 a linear spring gives no force at a spacing of 1; the other two types start from
    // the bare distance.
    struct SpringType
    {
        double lower, upper, rest;
    };

    constexpr SpringType kSpringTypes[3] = {
        { -1e10, 1e10, -1.0 },  // linear
        { 0.0, 1e10, 0.0 },     // right-only
        { -1e10, 0.0, 0.0 },    // left-only
    };

    // The instance must be the header at the start of a SpringMassRecord; for another module type
    // the cast would read foreign memory.
    SpringMassRecord& recordOf (ModuleInstance& instance) noexcept
    {
        return *std::launder (reinterpret_cast<SpringMassRecord*> (&instance));
    }

    // Reaches 1 with slope zero, so the cap joins without a corner: 0.5 gives 0.6875 and 1 gives
    // 1. There is no lower cap; callers pass zero or more.
    double soft (double u) noexcept { return u > 1.0 ? 1.0 : (1.5 - 0.5 * u * u) * u; }

    // Exponential in x: 0.1 at 0, about 1.1 at 0.5 and 12 at 1.
    float massValue (float x) noexcept { return std::pow (120.0f, x) * 0.1f; }
    float stiffValue (float x) noexcept { return std::pow (50.0f, x) * 0.1f; }

    /** Engine value of one id and the state word it goes to; false for an
        id the type does not know. */
    bool valueOf (int id, int raw, int& word, float& value, bool& integer) noexcept
    {
        using namespace SpringMassState;
        const float x = unitOfRaw (raw);
        integer = false;
        switch (id)
        {
            case SpringMassId::Input: word = InputMass; value = static_cast<float> (std::clamp (raw, 0, 4)); integer = true; return true;
            case SpringMassId::Output: word = OutputMass; value = static_cast<float> (std::clamp (raw, 0, 4)); integer = true; return true;
            case SpringMassId::GlobalMass: word = GlobalMass; value = massValue (x); return true;
            // For x from 0 to 1 this spans 1e6 to 5e8; the damping time below spans 0.0005 to 1
            // second and the input gain 1e7 to 5e9.
            case SpringMassId::GlobalStiff: word = GlobalStiff; value = std::pow (500.0f, x) * 1e6f; return true;
            case SpringMassId::GlobalDamp: word = GlobalDamp; value = std::pow (2000.0f, x) * 0.0005f; return true;
            case SpringMassId::InGain: word = InGain; value = std::pow (500.0f, x) * 1e7f; return true;
            case SpringMassId::OutGain: word = OutGain; value = x; return true;
            // Taking 1e-20 off again makes x = 0 give exactly zero; x = 1 gives about 0.1.
            case SpringMassId::NonLinear: word = NonLinear; value = std::pow (10.0f, 19.0f * x) * 1e-20f - 1e-20f; return true;
            default: break;
        }
        if (id >= SpringMassId::FirstMass && id < SpringMassId::FirstMass + kSpringMasses)
        {
            word = FirstMass + (id - SpringMassId::FirstMass);
            value = massValue (x);
            return true;
        }
        // Ids below FirstStiff also give a number under kSprings, so the test needs both halves.
        // Id 25 gives spring 2 with remainder 1: the type of spring 2, in word 14.
        const int spring = (id - SpringMassId::FirstStiff) / 2;
        if (id >= SpringMassId::FirstStiff && spring < kSprings)
        {
            if ((id - SpringMassId::FirstStiff) % 2 == 0)
            {
                word = FirstStiff + spring;
                value = stiffValue (x);
            }
            else
            {
                word = FirstSpringType + spring;
                value = static_cast<float> (std::clamp (raw, 0, 2));
                integer = true;
            }
            return true;
        }
        return false;
    }

    // The type of the last spring: 20 + 12 - 1 = 31.
    constexpr int kLastId = SpringMassId::FirstStiff + 2 * kSprings - 1;
}

SpringMassRecord& springMassRecord (ModuleInstance& instance) noexcept { return recordOf (instance); }

// Uses the same conversion as a live parameter change, so both ways end in the same word with the
// same value. Without a header the state stays as it was.
void loadSpringMass (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    const ChunkParameters p (typeCode (ModuleType::SpringMass), chunk, lengthWords);
    if (! p.hasHeader())
        return;
    for (int id = SpringMassId::Input; id <= kLastId; ++id)
    {
        int word = 0;
        float value = 0.0f;
        bool integer = false;
        if (! valueOf (id, p.raw (id), word, value, integer))
            continue;
        if (integer)
            setEngineStateInt (state, word, static_cast<int32_t> (value));
        else
            setEngineStateFloat (state, word, value);
    }
    setEngineStateChunkByte (state, p.version());
}

// An unknown id changes neither the state nor the report. The display gets the converted engine
// value, not the raw number.
void setSpringMassParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                             KernelGlobals*) noexcept
{
    int word = 0;
    float value = 0.0f;
    bool integer = false;
    if (! valueOf (parameterId, raw, word, value, integer))
        return;
    if (integer)
        storeAndReport (state, out, word, static_cast<int32_t> (value));
    else
        storeAndReport (state, out, word, value);
    out.setDisplay (value, DisplayFormat::Number13);
}

void initSpringMass (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                     KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    SpringMassRecord& r = recordOf (instance);
    for (int k = 0; k < kSpringMasses; ++k)
    {
        // The walls stand at 0 and 6, so places 1 to 5 leave a spacing of 1 everywhere and linear
        // springs without force.
        r.positions[k] = k + 1.0;
        r.velocities[k] = 0.0;
        r.masses[k] = 1.0f;
    }
    // The first block's gain ramp starts from silence.
    r.previousGain = 0.0f;
}

void processSpringMass (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                        const int32_t* inputCounts) noexcept
{
    using namespace SpringMassState;
    SpringMassRecord& r = recordOf (instance);
    const int audioCables = inputCounts != nullptr ? std::max (inputCounts[SpringMassInput::Audio], 0) : 0;
    // The chain is not stepped here: it keeps its positions and velocities and goes on from them
    // once a cable is back.
    if (audioCables == 0 || firstConnection == nullptr || sourceBuffers == nullptr || instance.state == nullptr)
    {
        ModulePort::fill (r.outputs[0], 0.0f);
        return;
    }
    const ModuleEngineState& s = *instance.state;
    const double rate = moduleSampleRate (instance.globals);
    const double dt = 1.0 / rate;

    int counts[4];
    for (int j = 0; j < 4; ++j)
        counts[j] = std::max (inputCounts[SpringMassInput::AM + j], 0);
    QuarterSums sums[4];
    // Cables lie grouped by input, so the modulation cables start behind all the audio ones.
    modulationSums (instance, firstConnection + audioCables, sourceBuffers + audioCables, counts, 4, sums);
    const float am = sums[0][0], massMod = sums[1][0], stiffMod = sums[2][0], dampMod = sums[3][0];

    const float globalMass = engineStateFloat (s, GlobalMass);
    for (int k = 0; k < kSpringMasses; ++k)
    {
        float target = engineStateFloat (s, FirstMass + k) * globalMass * (1.0f + massMod);
        // A NaN is unequal to itself and becomes 1. The floor keeps the mass above zero, since it
        // is a divisor below.
        target = target == target ? std::max (1e-5f, target) : 1.0f;
        // A twentieth of the way per block: from 1 towards 2 the first block gives 1.05.
        r.masses[k] = 0.95f * r.masses[k] + 0.05f * target;
    }

    double tau = static_cast<double> (engineStateFloat (s, GlobalDamp)) * (1.0 + static_cast<double> (dampMod));
    tau = tau == tau ? std::clamp (tau, 1e-9, 100.0) : 1.0;
    // At 48000 samples per second and tau = 0.0005, u is about -0.042 and damp about 0.959.
    const double u = -dt / tau;
    // The cubic stands in for e^u; far below -1 it turns negative, which
    // would make every step grow: full damping instead.
    const double damp = std::clamp (1.0 + u + u * u / 2.0 + u * u * u / 6.0, 0.0, 1.0);

    double stiffness[kSprings];
    const SpringType* types[kSprings];
    // Stepping in time becomes unstable when stiffness over mass grows large against the squared
    // sample rate. This scale holds each spring to about 0.987 of that square; at 48000 and mass 1
    // the limit is about 2.27e9.
    const double limitScale = kPi * kPi * rate * rate * 0.1;
    for (int j = 0; j < kSprings; ++j)
    {
        double sj = static_cast<double> (engineStateFloat (s, GlobalStiff))
                    * static_cast<double> (engineStateFloat (s, FirstStiff + j)) * (1.0 + static_cast<double> (stiffMod));
        sj = sj == sj ? std::max (0.0, sj) : 0.0;
        // The lighter neighbour reacts most strongly, so it sets the limit. The two end springs
        // have a wall on one side and only one mass to compare.
        double lighter = 1e6;
        if (j > 0)
            lighter = std::min (lighter, static_cast<double> (r.masses[j - 1]));
        if (j < kSpringMasses)
            lighter = std::min (lighter, static_cast<double> (r.masses[j]));
        const double limit = lighter * limitScale;
        // The ratio ends at 1, where the curve arrives flat at the limit; a ratio of 0.5 gives
        // 0.6875 of the limit.
        const double ratio = std::min (sj, limit) / limit;
        stiffness[j] = (1.5 - 0.5 * ratio * ratio) * ratio * limit;
        types[j] = &kSpringTypes[std::clamp (engineStateInt (s, FirstSpringType + j), 0, 2)];
    }

    const int inputMass = std::clamp (engineStateInt (s, InputMass), 0, kSpringMasses - 1);
    const int outputMass = std::clamp (engineStateInt (s, OutputMass), 0, kSpringMasses - 1);
    const auto inGain = static_cast<double> (engineStateFloat (s, InGain));
    const float gain = (am + 1.0f) * engineStateFloat (s, OutGain);
    // The step is added before each sample is written, so the last sample of the block has the
    // full new gain.
    const float gainStep = (gain - r.previousGain) / static_cast<float> (N);

    const SignalBuffer* source = sourceBuffers[0];
    const float* in = source != nullptr ? source->samples() : nullptr;
    const bool block = source != nullptr && source->kind() == kSignalBlock;
    float* out = writableSamples (r.outputs[0], kSignalBlock);

    float g = r.previousGain;
    for (int i = 0; i < N; ++i)
    {
        // All forces are taken from the old positions before a mass moves; mixing this with the
        // loop below would let one mass see its neighbour's new place.
        double force[kSprings];
        for (int j = 0; j < kSprings; ++j)
        {
            const double left = j == 0 ? 0.0 : r.positions[j - 1];
            const double right = j == kSpringMasses ? 6.0 : r.positions[j];
            const SpringType& t = *types[j];
            double e = (right - left) + t.rest;
            if (e < t.lower)
                e = t.lower + soft (t.lower - e);
            if (e > t.upper)
                e = t.upper + soft (e - t.upper);
            force[j] = e * stiffness[j];
        }
        const double x = in == nullptr ? 0.0 : static_cast<double> (block ? in[i] : in[0]);
        for (int k = 0; k < kSpringMasses; ++k)
        {
            // The right spring pulls up, the left one down. Mass 0 moved from 1 to 1.1 between
            // linear springs stretches spring 0 by 0.1 and squeezes spring 1 by 0.1, so both push
            // it back.
            double f = force[k + 1] - force[k];
            if (k == inputMass)
                f += inGain * x;
            // Velocity first, then position with the new velocity: the opposite order would feed
            // energy into the oscillation.
            r.velocities[k] = (f * dt / static_cast<double> (r.masses[k]) + r.velocities[k]) * damp;
            r.positions[k] += r.velocities[k] * dt;
        }
        g += gainStep;
        if (out != nullptr)
            out[i] = static_cast<float> ((r.positions[outputMass] - (outputMass + 1.0)) * static_cast<double> (g));
    }
    // Stores the exact target, so rounding in the ramp does not build up over blocks.
    r.previousGain = gain;

    // A NaN from an input would stay in the chain: it starts again at rest.
    double sum = 0.0;
    for (int k = 0; k < kSpringMasses; ++k)
        sum += r.positions[k] + r.velocities[k];
    if (! std::isfinite (sum) || ! std::isfinite (r.previousGain))
    {
        // The samples just written may already be NaN, so the block is silenced after the restart.
        initSpringMass (instance, moduleTypeCode (instance), instance.state, moduleInstanceNumber (instance),
                        instance.globals);
        ModulePort::fill (r.outputs[0], 0.0f);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
