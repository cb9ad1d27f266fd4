/*
 * Plays a stored sample as a two-channel oscillator by resampling a window of source frames that
 * the sample server supplies for each block. Init registers the instance's player record with the
 * server and selects a layer; each process call then writes the trigger and the frame demand into
 * that record, has the server fetch, and interpolates the window into the outputs. The server
 * keeps a pointer to the record, so the record must stay in place until releaseSampleOscillator.
 * Load and set functions convert stored parameters into engine state, which the process call reads
 * afresh. The block code is one template, built for four or eight lanes and chosen at run time.
 * The settings of a sample layer are handled separately at the end.
 */
#include "modules/generators/SampleOscillator.h"

#include "data/chunks/ModuleChunkWords.h"
#include "modules/context/KernelGlobals.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/WideKernels.h"
#include "modules/filters/FilterFunctions.h"
#include "modules/context/KernelVoice.h"
#include "modules/generators/VoiceContext.h"
#include "vocabulary/Connection.h"
#include "modules/graph/GraphInputs.h"
#include "modules/parameters/ModuleParameters.h"
#include "vocabulary/ModuleType.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (SampleOscillatorRecord) <= ModulePoolSet::kPoolSizes[0].stride - ModulePool::kElementHeaderBytes,
               "the sample oscillator's record fits an element of its pool");

namespace
{
    constexpr int N = kSignalBlockSamples;
    constexpr int kTransposeRange = 24;
    // The inverse rate limits match two octaves either way, so a block asks for between a quarter
    // of and four times its own length in source frames.
    constexpr float kMinInverseRate = 0.25f;
    constexpr float kMaxInverseRate = 4.0f;
    // Window entry at which a block starts reading. The interpolation also needs the entry before
    // the read position, so reading cannot start at entry 0.
    constexpr int kMargin = 4;

    /** The integer settings: chunk word, state word, what the display adds. */
    struct IntegerSetting
    {
        int id;
        int word;
        int displayOffset;
    };

    // Shared by load and set, so a setting added here is handled by both. The offset touches the
    // display alone: a raw Zone of 0 is stored as 0 and shown as 1.
    constexpr IntegerSetting kIntegerSettings[] = {
        { SampleOscillatorWord::PlayMode, SampleOscillatorState::LayerMode, 0 },
        { SampleOscillatorWord::NbSampleParam1, SampleOscillatorState::Setting1, 1 },
        { SampleOscillatorWord::NbSampleParam2, SampleOscillatorState::Setting2, 1 },
        { SampleOscillatorWord::SampleIdParam1, SampleOscillatorState::Zone, 1 },
        { SampleOscillatorWord::SampleIdParam2, SampleOscillatorState::Index, 1 },
    };

    // Null when the instance has no globals or the globals have no server; callers test the result
    // before use.
    SampleServer* serverOf (const ModuleInstance& instance) noexcept
    {
        return instance.globals != nullptr ? instance.globals->sampleServer : nullptr;
    }

    void clearOutputs (SampleOscillatorRecord& r) noexcept
    {
        for (SignalBuffer* out : r.outputs)
            ModulePort::fill (out, 0.0f);
    }

    // Valid only for an instance that is the header of a SampleOscillatorRecord, since the
    // reference is reinterpreted as the whole record.
    SampleOscillatorRecord& recordOf (ModuleInstance& instance) noexcept
    {
        return *std::launder (reinterpret_cast<SampleOscillatorRecord*> (&instance));
    }
}

SampleOscillatorRun& sampleOscillatorRun (ModuleInstance& instance) noexcept { return recordOf (instance).run; }

float sampleOscillatorTranspose (float x) noexcept
{
    // Adding 0.5 before the truncation rounds to the nearest semitone, and 24 is subtracted
    // afterwards so that rounding works on a non-negative number. For x = 0.52, 25.46 truncates to
    // 25 and gives +1; x = 0, 0.5 and 1 give -24, 0 and +24.
    return static_cast<float> (static_cast<int> (2.0f * kTransposeRange * x + 0.5f) - kTransposeRange);
}

namespace
{
    /** The interpolation's powers of t, halved: what each channel's sum
        takes of t, so both channels share them. */
    template <typename Value>
    struct Powers
    {
        Value t1, t2, t3, t4, t5;
    };

    template <typename Value>
    QMX_KERNEL_INLINE void powersOf (const Value& t, Powers<Value>& h) noexcept
    {
        const Value t2 = t * t;
        const Value t3 = t2 * t;
        h.t1 = 0.5f * t;
        h.t2 = 0.5f * t2;
        h.t3 = 0.5f * t3;
        h.t4 = h.t3 * t;
        h.t5 = h.t3 * t2;
    }

    /** The interpolation on floats or on lanes of floats: the same operations
        in the same order, so each lane gives what the scalar form gives (a
        product such as 0.5 t^3 t is taken left to right, as the powers are).
        The values go by reference: eight lanes are only ever inlined into the
        wide kernel, so no call passes them by value. */
    template <typename Value>
    QMX_KERNEL_INLINE void interpolate (const Powers<Value>& h, const Value& a, const Value& b, const Value& c,
                                        const Value& d, Value& y) noexcept
    {
        // At t = 0 this is b, and at t = 1 the higher terms cancel and leave c, so neighbouring
        // intervals join without a step. With a = 0, b = c = 1, d = 0 and t = 0.5 it gives 1 +
        // 0.25 - 0.125 = 1.125. Regrouping the terms can change the rounding between builds.
        y = b + h.t1 * (c - a) + h.t2 * (c - 2.0f * b + a) + h.t3 * (3.0f * (a - d) + 9.0f * (c - b))
            + h.t4 * (5.0f * (d - a) + 15.0f * (b - c)) + h.t5 * (2.0f * (a - d) + 6.0f * (c - b));
        // Values far smaller than the guard are lost in the addition and come out as zero, while
        // ordinary samples pass almost unchanged. The two steps must not be folded into one, or
        // the effect disappears.
        y = (y + kDenormalGuard) - kDenormalGuard;
    }

    // Four floats in 16 bytes for the baseline build and eight in 32 bytes for the wide one, with
    // integer vectors of equal lane count for the window entries.
    typedef float Lanes __attribute__ ((vector_size (16)));
    typedef float WideLanes __attribute__ ((vector_size (32)));
    typedef int IntLanes __attribute__ ((vector_size (16)));
    typedef int WideIntLanes __attribute__ ((vector_size (32)));

    /** A read position's window entry and fraction, a vector at a time: the
        truncation, the clamp and the difference of the scalar form in each
        lane. True when the block's entries are consecutive (at[n] = at[0] +
        n, a sample at its own rate). */
    template <typename Vector, typename IntVector>
    QMX_KERNEL_INLINE bool readPositions (const float (&position)[N], int (&at)[N], float (&fraction)[N]) noexcept
    {
        constexpr int kLanes = static_cast<int> (sizeof (Vector) / sizeof (float));
        static_assert (sizeof (IntVector) == sizeof (Vector), "one entry per position");
        IntVector ramp;
        for (int k = 0; k < kLanes; ++k)
            ramp[k] = k;
        // Collects the differing bits between actual and consecutive entries over the whole block;
        // it stays zero only if every entry matches.
        IntVector apart {};
        int first = 0;
        for (int n = 0; n < N; n += kLanes)
        {
            Vector m;
            std::memcpy (&m, position + n, sizeof m);
            IntVector i = __builtin_convertvector (m, IntVector);
            // The interpolation reads entries i - 1 to i + 2. Holding i between 1 and
            // kWindowFrames - 3 keeps all four inside the window, whatever the position.
            i = i < 1 ? 1 : i;
            i = i > SampleServer::kWindowFrames - 3 ? SampleServer::kWindowFrames - 3 : i;
            const Vector f = m - __builtin_convertvector (i, Vector);
            std::memcpy (at + n, &i, sizeof i);
            std::memcpy (fraction + n, &f, sizeof f);
            // Must precede the comparison below, which measures every vector against the block's
            // first entry.
            if (n == 0)
                first = i[0];
            // XOR is zero only for equal lanes. Starting at 4, entries 4, 5, 6, 7 leave nothing
            // behind, while 4, 4, 5, 5 at half speed leave bits set.
            apart |= i ^ (ramp + (first + n));
        }
        int any = 0;
        for (int k = 0; k < kLanes; ++k)
            any |= apart[k];
        return any == 0;
    }

    /** The block's interpolations of both channels, a vector of samples at a
        time; with `consecutive` entries each vector's four neighbours are four
        runs of the window. A channel without a window or an output is left;
        with `both` every channel has them, and the test is left out. */
    template <typename Vector, bool both, bool consecutive>
    QMX_KERNEL_INLINE void interpolateBlock (const float* const (&windows)[2], const int (&at)[N],
                                             const float (&fraction)[N],
                                             float* const (&outs)[2]) noexcept
    {
        constexpr int kLanes = static_cast<int> (sizeof (Vector) / sizeof (float));
        // The loop loads and stores whole vectors and has no scalar tail, so a block length that
        // is no multiple of the lane count would run past the arrays.
        static_assert (N % kLanes == 0, "the block is whole vectors");
        for (int n = 0; n < N; n += kLanes)
        {
            Vector t;
            std::memcpy (&t, fraction + n, sizeof t);
            Powers<Vector> h;
            // Computed once per vector, outside the channel loop, because left and right are read
            // at the same positions.
            powersOf (t, h);
            for (int channel = 0; channel < 2; ++channel)
            {
                const float* w = windows[channel];
                // `both` is a template constant, so when it is true the null tests vanish from the
                // inner loop.
                if (! both && (w == nullptr || outs[channel] == nullptr))
                    continue;
                Vector a, b, c, d, y;
                if constexpr (consecutive)
                {
                    // Only the vector's first entry is looked up, as the others follow it by one.
                    // With four lanes and a first entry of 4, a takes entries 3-6, b 4-7, c 5-8
                    // and d 6-9. Using this path for entries that are not consecutive would read
                    // the wrong frames.
                    const float* from = w + at[n];
                    std::memcpy (&a, from - 1, sizeof a);
                    std::memcpy (&b, from, sizeof b);
                    std::memcpy (&c, from + 1, sizeof c);
                    std::memcpy (&d, from + 2, sizeof d);
                }
                else
                    for (int k = 0; k < kLanes; ++k)
                    {
                        // At other rates the entries can repeat or skip, so each lane gathers its
                        // own four neighbours.
                        const int i = at[n + k];
                        a[k] = w[i - 1];
                        b[k] = w[i];
                        c[k] = w[i + 1];
                        d[k] = w[i + 2];
                    }
                interpolate (h, a, b, c, d, y);
                std::memcpy (outs[channel] + n, &y, sizeof y);
            }
        }
    }
}

// Runs the block kernel's own templates on single floats, so a change to the formula reaches both
// forms.
float sampleInterpolate (float t, float a, float b, float c, float d) noexcept
{
    Powers<float> h;
    powersOf (t, h);
    float y;
    interpolate (h, a, b, c, d, y);
    return y;
}

void loadSampleOscillator (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    const ChunkParameters p (typeCode (ModuleType::SampleOscillator), chunk, lengthWords);
    // A chunk without a header leaves the state exactly as it was.
    if (! p.hasHeader())
        return;

    setEngineStateFloat (state, SampleOscillatorState::Transpose,
                         sampleOscillatorTranspose (p.unit (SampleOscillatorWord::PitchFactor)));
    for (const auto& setting : kIntegerSettings)
        setEngineStateInt (state, setting.word, p.raw (setting.id));
    setEngineStateChunkByte (state, p.version());
}

void setSampleOscillatorParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                                   KernelGlobals*) noexcept
{
    if (parameterId == SampleOscillatorWord::PitchFactor)
    {
        // The state holds semitones, converted by the same function as in the load, so a live edit
        // and a reloaded chunk give the same transpose.
        const float transpose = sampleOscillatorTranspose (unitOfRaw (raw));
        storeAndReport (state, out, SampleOscillatorState::Transpose, transpose);
        out.setDisplay (transpose, DisplayFormat::Semitones);
        return;
    }

    // An id found neither here nor above changes no state and leaves the report untouched.
    for (const auto& setting : kIntegerSettings)
    {
        if (setting.id == parameterId)
        {
            storeAndReport (state, out, setting.word, static_cast<int32_t> (raw));
            out.setDisplay (static_cast<float> (raw + setting.displayOffset), DisplayFormat::Setting);
            return;
        }
    }
}

void initSampleOscillator (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                           KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    instance.typeWord &= ~ModuleTypeWord::GateAnyBit;
    SampleOscillatorRecord& r = recordOf (instance);
    SampleOscillatorRun& run = r.run;
    SampleServer* server = serverOf (instance);
    // Cleared for kept instances too, so a trigger from an earlier block is not played again after
    // a new init.
    run.player.trigger = 0;
    // Only a fresh instance resets its rates and registers. A kept one still holds its player
    // index, and registering it again would enter the same record twice.
    if ((instance.flags & ModuleFlag::KeepState) == 0)
    {
        run.inverseRate = run.previousInverseRate = kMaxInverseRate;
        run.player.framesNeeded = 128.0f;
        run.player.windowLeft = run.player.windowRight = nullptr;
        // Stays -1 when there is no server to register with, and the process call then puts out
        // silence.
        run.player.playerIndex = -1;
        if (server != nullptr)
            server->registerPlayer (&run.player);
    }

    run.player.track = static_cast<int8_t> (state != nullptr ? engineStateOwner (*state) - 1 : -1);
    run.velocity = 0.0f;
    // The instance number doubles as the voice index. Without a voice list, or with a number
    // outside the voice count, the velocity remains 0.
    if (globals != nullptr && globals->voiceList != nullptr && instanceNumber >= 0 && instanceNumber < globals->voiceCount)
        run.velocity = static_cast<float> (globals->voiceList[instanceNumber].velocity());
    // Comes after the velocity is known, because the layer choice depends on it, and after
    // registration, because it needs the player index. Kept instances select again as well.
    if (server != nullptr && state != nullptr && run.player.playerIndex >= 0)
        server->selectSampleLayer (run.player.playerIndex, engineStateInt (*state, SampleOscillatorState::LayerMode),
                                   static_cast<int> (run.velocity), engineStateInt (*state, SampleOscillatorState::Zone),
                                   engineStateInt (*state, SampleOscillatorState::Index));
    clearOutputs (r);
}

namespace
{
    // Holds the whole block algorithm for both widths; `wide` picks only the vector types, so
    // control flow is the same in the two builds.
    template <bool wide>
    QMX_KERNEL_INLINE void sampleOscillatorBlock (ModuleInstance& instance, const Connection* firstConnection,
                                  SignalBuffer* const* sourceBuffers, const int32_t* inputCounts) noexcept
    {
        SampleOscillatorRecord& r = recordOf (instance);
        SampleOscillatorRun& run = r.run;
        SampleServer* server = serverOf (instance);
        if (instance.state != nullptr)
            run.player.track = static_cast<int8_t> (engineStateOwner (*instance.state) - 1);
        // Without a registered player, input counts, a server or a state there is nothing to play.
        // The outputs are cleared so that the previous block is not heard again.
        if (run.player.playerIndex < 0 || inputCounts == nullptr || server == nullptr || instance.state == nullptr)
        {
            clearOutputs (r);
            return;
        }

        int counts[SampleOscillatorInput::Count];
        // Negative counts are treated as no cables.
        for (int j = 0; j < SampleOscillatorInput::Count; ++j)
            counts[j] = std::max (inputCounts[j], 0);
        const bool cabled = firstConnection != nullptr && sourceBuffers != nullptr;

        // The trigger lasts one block: it is cleared on each call and set again only when
        // gateEdges reports 1. It has to be settled before the fetch, which works on this player
        // record.
        run.player.trigger = 0;
        if (cabled && counts[SampleOscillatorInput::Trig] > 0
            && gateEdges (instance, sourceBuffers, counts[SampleOscillatorInput::Trig]) == 1)
            run.player.trigger = 1;

        float fm = 0.0f;
        if (cabled && counts[SampleOscillatorInput::FM] > 0)
        {
            QuarterSums sums[SampleOscillatorInput::Count];
            modulationSums (instance, firstConnection, sourceBuffers, counts, SampleOscillatorInput::Count, sums);
            // One sum is taken for the whole block, so pitch changes from block to block and not
            // within one. A sum of 0.5 raises the pitch by 12 semitones.
            fm = 24.0f * sums[SampleOscillatorInput::FM][0];
            run.velocity = sums[SampleOscillatorInput::Velocity][0];
        }

        const float transpose = engineStateFloat (*instance.state, SampleOscillatorState::Transpose);
        // Negated because the rate is kept inverted: 12 semitones up give 0.5, hence two source
        // frames per output sample. Transpose alone stays within the limits, but transpose 24 plus
        // 12 from a cable gives 0.125, which is held at 0.25.
        const float rate = semitoneRatio (-(fm + transpose));
        if (rate != run.previousInverseRate)
        {
            // A NaN from a cable holds the last good rate.
            run.inverseRate = rate == rate ? std::clamp (rate, kMinInverseRate, kMaxInverseRate) : run.inverseRate;
            run.previousInverseRate = run.inverseRate;
        }
        // Must be written before the fetch below, as it tells the server how many source frames
        // this block will use.
        run.player.framesNeeded = static_cast<float> (N) / run.inverseRate;

        const int index = run.player.playerIndex;
        // The slot must still point at this record; otherwise the fetch is skipped, since it would
        // act on another player. A true result from the fetch also means silence for the block.
        if (server->player (index) != &run.player
            || server->fetchSampleFrames (index, moduleSampleRate (instance.globals)))
        {
            clearOutputs (r);
            return;
        }

        // The read positions of the block, shared by both channels: the chain
        // of positions alone, then their entries and fractions in vectors, and
        // the interpolations without a chain from one sample to the next.
        const float step = run.player.framesNeeded / static_cast<float> (N);
        float position[N];
        // The fetch leaves the sub-frame part of the position in windowFraction. With a fraction
        // of 0.25 and a step of 1.5 the positions run 4.25, 5.75, 7.25, which become entries 4, 5,
        // 7 with fractions 0.25, 0.75, 0.25.
        float m = static_cast<float> (kMargin) + run.player.windowFraction;
        // Unrolled: the chain of adds is all the loop does.
#pragma GCC unroll 32
        for (int n = 0; n < N; ++n)
        {
            position[n] = m;
            m += step;
        }
        int at[N];
        float fraction[N];
        const bool consecutive = wide ? readPositions<WideLanes, WideIntLanes> (position, at, fraction)
                                      : readPositions<Lanes, IntLanes> (position, at, fraction);
        const float* const windows[2] = { run.player.windowLeft, run.player.windowRight };
        float* const outs[2] = { writableSamples (r.outputs[0], kSignalBlock), writableSamples (r.outputs[1], kSignalBlock) };
        using Vector = std::conditional_t<wide, WideLanes, Lanes>;
        // Both conditions hold for the whole block, so they are tested once here and choose one of
        // four specialised loops. A missing window or output silences neither the other channel
        // nor the block.
        const bool both = windows[0] != nullptr && windows[1] != nullptr && outs[0] != nullptr && outs[1] != nullptr;
        if (both && consecutive)
            interpolateBlock<Vector, true, true> (windows, at, fraction, outs);
        else if (both)
            interpolateBlock<Vector, true, false> (windows, at, fraction, outs);
        else if (consecutive)
            interpolateBlock<Vector, false, true> (windows, at, fraction, outs);
        else
            interpolateBlock<Vector, false, false> (windows, at, fraction, outs);
    }

    // A function of its own, so that the eight-lane code is inlined here and nowhere else.
    QMX_WIDE_KERNEL void sampleOscillatorBlockWide (ModuleInstance& instance, const Connection* firstConnection,
                                                    SignalBuffer* const* sourceBuffers,
                                                    const int32_t* inputCounts) noexcept
    {
        sampleOscillatorBlock<true> (instance, firstConnection, sourceBuffers, inputCounts);
    }

    void sampleOscillatorBlockBaseline (ModuleInstance& instance, const Connection* firstConnection,
                                        SignalBuffer* const* sourceBuffers, const int32_t* inputCounts) noexcept
    {
        sampleOscillatorBlock<false> (instance, firstConnection, sourceBuffers, inputCounts);
    }
}

void processSampleOscillator (ModuleInstance& instance, const Connection* firstConnection,
                              SignalBuffer* const* sourceBuffers, const int32_t* inputCounts) noexcept
{
    // Tested on each call; the choice affects speed and not the algorithm, because both paths run
    // the same template.
    if (wideKernels())
        sampleOscillatorBlockWide (instance, firstConnection, sourceBuffers, inputCounts);
    else
        sampleOscillatorBlockBaseline (instance, firstConnection, sourceBuffers, inputCounts);
}

void releaseSampleOscillator (ModuleInstance& instance) noexcept
{
    // The server's table points into the instance record, so this has to run before the record's
    // memory is reused. Without a server there is no registration to undo.
    if (SampleServer* server = serverOf (instance))
        server->releasePlayer (&recordOf (instance).run.player);
}

//==============================================================================
void loadSampleLayerSettings (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    using namespace SampleLayerState;
    const ChunkParameters p (typeCode (ModuleType::SampleServerSettings), chunk, lengthWords);
    if (! p.hasHeader())
        return;
    // Chunk words and state words share the same numbers for layer settings, so one constant
    // serves for both reading and writing.
    setEngineStateInt (state, Direction, p.raw (Direction));
    // Start, FadeInEnd, FadeOutStart and End are consecutive words, and this loop relies on it.
    // Each is a fraction and is held to 0..1.
    for (int word = Start; word <= End; ++word)
        setEngineStateFloat (state, word, std::clamp (p.unit (word), 0.0f, 1.0f));
    setEngineStateFloat (state, Gain, p.unit (Gain));
    setEngineStateChunkByte (state, p.version());
}

void setSampleLayerParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                              KernelGlobals*) noexcept
{
    using namespace SampleLayerState;
    const float x = unitOfRaw (raw);
    if (parameterId == Direction)
    {
        storeAndReport (state, out, Direction, static_cast<int32_t> (raw));
        out.setDisplay (static_cast<float> (raw), DisplayFormat::Setting);
    }
    else if (parameterId >= Start && parameterId <= End)
    {
        storeAndReport (state, out, parameterId, x);
        out.setDisplay (x, DisplayFormat::Milliseconds);
    }
    else if (parameterId == Gain)
    {
        // The state keeps x itself, and the doubling is for the display, matching the 2x used in
        // playback. So x = 0.5 shows 0 dB and x = 1 about +6 dB. The logarithm of zero is avoided
        // by a floor of 1e-6, which shows x = 0 as -120 dB.
        storeAndReport (state, out, Gain, x);
        const float linear = 2.0f * x;
        out.setDisplay (20.0f * std::log10 (linear > 0.0f ? linear : 1e-6f), DisplayFormat::Decibels);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
