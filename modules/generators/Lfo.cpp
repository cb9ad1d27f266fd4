/*
 * Produces one low-frequency control value per signal block and fills the module's output with it.
 * Loading a chunk or moving a knob converts parameters to Hz, milliseconds and cycles per beat in
 * the engine state, while everything that moves from block to block lives in the instance's
 * LfoRun. A block first takes trigger edges and modulation, then computes the shape from the flags
 * the previous block left, then advances the cycle that sets those flags for the next block. Delay
 * and fade-in scale the result, and a counter in the instance flags decides when the value is
 * reported to the views.
 */
#include "modules/generators/Lfo.h"

#include "modules/context/KernelGlobals.h"
#include "modules/context/ModuleEvents.h"
#include "modules/engine/FiniteGuard.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/filters/TableLookup.h"
#include "modules/generators/VoiceContext.h"
#include "vocabulary/Connection.h"
#include "modules/graph/GraphInputs.h"
#include "modules/parameters/ModuleParameters.h"
#include "vocabulary/ModuleRegistry.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

// The pool keeps its own header in front of an element, so the room for a record is the stride
// less that header.
static_assert (sizeof (LfoRecord) <= ModulePoolSet::kPoolSizes[3].stride - ModulePool::kElementHeaderBytes,
               "the LFO's record fits an element of its pool");

namespace
{
    constexpr int N = kSignalBlockSamples;
    constexpr float kTwoPi = 6.28318530718f;
    constexpr int kFastMode = 2;
    constexpr float kFastRateFactor = 1.824f;
    // The modulated rate is a divisor in the random shapes. At this bound and 44.1 kHz a cycle is
    // 44,100,000 samples, which still fits an int32_t.
    constexpr float kMinRate = 0.001f;
    constexpr float kMaxRate = 50.0f;
    constexpr float kMaxFastRate = 800.0f;
    constexpr uint32_t kRandomMultiplier = 196314165u;
    constexpr uint32_t kRandomIncrement = 907633515u;
    constexpr float kInt31 = 1.0f / 2147483648.0f;

    constexpr float kRateCurve[13] = { 0.04192f, 0.04592f, 0.0856f, 0.15798f, 0.32552f, 0.63508f, 1.12108f,
                                       2.13493f, 4.83559f, 8.30565f, 16.50165f, 31.84713f, 32.89474f };
    constexpr float kWidthCurve[11] = { 0.01f, 0.05f, 0.1f, 0.125f, 0.2f, 0.25f, 0.3f, 0.35f, 0.4f, 0.45f, 0.5f };
    // Rising over the whole knob: the values at 1/2 and 2/3 were off by a
    // decimal place, which made the knob jump to 4.2 s and back to 0.9 s.
    constexpr float kTimeCurve[13] = { 0.0f, 5.0f, 13.3f, 45.0f, 109.5f, 240.0f, 419.5f, 904.0f, 1564.6f,
                                       2293.0f, 4901.0f, 10194.0f, 11173.0f };
    // The last two entries are equal, so from about x = 17/18 up to 1 the result stays at 16
    // cycles per beat.
    constexpr float kDivisions[19] = { 0.0625f, 0.083333336f, 0.125f, 0.16666667f, 0.25f, 0.33333334f, 0.375f,
                                       0.5f, 0.6666667f, 0.75f, 1.0f, 1.3333334f, 1.5f, 2.0f, 3.0f, 4.0f, 8.0f,
                                       16.0f, 16.0f };

    // Without globals the timing helpers assume a block of 32 samples at 44.1 kHz, about 0.726 ms.
    float blockSecondsOf (const KernelGlobals* g) noexcept { return g != nullptr ? g->blockSeconds : 32.0f / 44100.0f; }
    float blockMsOf (const KernelGlobals* g) noexcept { return g != nullptr ? g->blockMs : 32000.0f / 44100.0f; }
    float msPerSampleOf (const KernelGlobals* g) noexcept { return g != nullptr ? g->msPerSample : 1.0f / 44.1f; }

    // The step is computed unsigned because it relies on wrapping, and signed overflow would be
    // undefined.
    int32_t nextRandom (int32_t g) noexcept
    {
        return static_cast<int32_t> (static_cast<uint32_t> (g) * kRandomMultiplier + kRandomIncrement);
    }

    /** Words 5, 6 and 14 from the rate's x and the mode. */
    void deriveRate (ModuleEngineState& state, const KernelGlobals* globals) noexcept
    {
        using namespace LfoState;
        const float x = engineStateFloat (state, RateUnit);
        const float rate = lfoRateHz (x) * (engineStateInt (state, Mode) == kFastMode ? kFastRateFactor : 1.0f);
        setEngineStateFloat (state, FreeRate, rate);
        // The free rate and the division are both derived whatever Sync says, so processLfo can
        // switch between them without another derivation. The fast-mode factor touches the free
        // rate alone.
        setEngineStateFloat (state, Division, lfoSyncDivision (x));
        setEngineStateInt (state, Period, static_cast<int32_t> (moduleSampleRate (globals) / rate));
    }

    // Sends the three words deriveRate writes, so it has to follow that call or the old values go
    // out.
    void reportRate (const ModuleEngineState& state, ModuleParameterReport& out) noexcept
    {
        using namespace LfoState;
        out.addChange (FreeRate, floatBits (engineStateFloat (state, FreeRate)));
        out.addChange (Division, floatBits (engineStateFloat (state, Division)));
        out.addChange (Period, static_cast<uint32_t> (engineStateInt (state, Period)));
    }

    // Puts the run back to the start of its delay. With running cleared, processLfo passes through
    // its start branch again once the delay is over, and cycleRestart makes ramp and triangle
    // begin at -0.5. The generator is left alone, so the random shapes go on with new values
    // instead of repeating the old ones.
    void restartCycle (LfoRun& run) noexcept
    {
        run.running = 0;
        run.cycleRestart = 1;
        run.high = 1;
        run.delayTimer = 0.0f;
        run.cyclePhase = 0.0f;
        run.sinePhase = 0.0f;
        run.sampleCounter = 0;
        run.fadeStep = 0.0f;
        run.fadeLevel = 0.0f;
        run.output = 0.0f;
        run.value = -0.5f;
    }

    // The counts leave out TRIG, so index 0 belongs to AM. Passing LfoInput::Trig would read
    // before the array.
    bool hasCable (const int* counts, int input) noexcept { return counts[input - LfoInput::AM] > 0; }

    // The blocks since the last report live in bits 8-31 of the flag word.
    constexpr int kCounterShift = 8;
    // The count stops at 24 bits; one more would be shifted out of the word and counting would
    // start again from zero.
    constexpr uint32_t kCounterMax = 0xffffffu;
    constexpr float kWatchedIntervalMs = 20.0f;
    // Far beyond any value a report carries; keeps the conversion defined.
    constexpr float kReportLimit = 2.0e9f;

    // Two bits per track: track 1 has bits 0 and 1, and LFO 1 of track 3 has bit 2 * 2 + 1 = 5.
    // Zero means that the pair names no LFO that can be followed.
    uint32_t watchBit (int owner, int instance) noexcept
    {
        if (owner < 1 || owner > KernelGlobals::kTracks || instance < 0 || instance > 1)
            return 0;
        return 1u << (2 * (owner - 1) + instance);
    }

    /** Step 8: the value to the views once the interval has passed. The
        stored switch (low half of word 15) and interval (high half, in
        blocks) decide, or a view that follows the LFO; a full box skips
        the report of that interval. */
    void reportValue (ModuleInstance& instance, const ModuleEngineState& s, float output) noexcept
    {
        const uint32_t counter = std::min ((instance.flags >> kCounterShift) + 1u, kCounterMax);
        instance.flags = (instance.flags & ((1u << kCounterShift) - 1u)) | counter << kCounterShift;

        const auto messages = static_cast<uint32_t> (engineStateInt (s, LfoState::Messages));
        const KernelGlobals* globals = instance.globals;
        const int owner = engineStateOwner (s);
        const int lfo = engineStateInstance (s);
        // -1 means that nobody asked for reports. It differs from an interval of 0, which reports
        // on every block.
        int64_t interval = -1;
        if ((messages & 0xffffu) != 0)
            interval = messages >> 16;
        if (globals != nullptr && isLfoWatched (*globals, owner, lfo))
        {
            const int64_t watched = lfoWatchedInterval (*globals);
            interval = interval < 0 ? watched : std::min (interval, watched);
        }
        // An interval of 10 reports on the eleventh block. The count runs on while nobody asks, so
        // a view that starts to follow a long-silent LFO gets its first value on the next
        // processed block.
        if (interval < 0 || static_cast<int64_t> (counter) <= interval)
            return;
        instance.flags &= (1u << kCounterShift) - 1u;
        if (globals == nullptr || globals->outbox == nullptr)
            return;
        uint32_t* record = globals->outbox->allocOutgoingMessage (static_cast<size_t> (LfoValueEvent::bytes));
        if (record == nullptr)
            return;
        record[0] = static_cast<uint32_t> (LfoValueEvent::bytes);
        record[LfoValueEvent::eventWordIndex] = LfoValueEvent::eventWord;
        record[LfoValueEvent::addressWordIndex] = moduleEventAddress (engineStateType (s), lfo, engineStateLevel (s), owner);
        const float scaled = std::clamp (output * LfoValueEvent::valueScale, -kReportLimit, kReportLimit);
        // The step through int32_t keeps the sign bits of negative values; a negative float
        // converted straight to unsigned would be undefined.
        record[LfoValueEvent::valueWordIndex] = static_cast<uint32_t> (static_cast<int32_t> (scaled));
    }
}

float lfoRateHz (float x) noexcept { return tableLookup (x, kRateCurve); }
float lfoWidth (float x) noexcept { return tableLookup (x, kWidthCurve); }
float lfoTimeMs (float x) noexcept { return tableLookup (x, kTimeCurve); }

float lfoSyncDivision (float x) noexcept
{
    // The negated test also catches NaN, which would otherwise reach the integer conversion. Above
    // zero, x = 0.5 gives index 9 and so 0.75 cycles per beat.
    if (! (x > 0.0f))
        return 0.03125f;
    return kDivisions[std::min (static_cast<int> (x * 18.0f), 18)];
}

// Reaches the run by its offset from the header, so the instance must be the header of an
// LfoRecord.
LfoRun& lfoRun (ModuleInstance& instance) noexcept
{
    auto* bytes = reinterpret_cast<unsigned char*> (&instance) + offsetof (LfoRecord, run);
    return *std::launder (reinterpret_cast<LfoRun*> (bytes));
}

void setLfoGate (ModuleInstance& instance, uint8_t gate) noexcept { lfoRun (instance).gate = gate; }

// There is one bit per LFO and no count of views, so the first view that stops following ends it
// for the others too.
bool setLfoWatched (KernelGlobals& globals, int owner, int instance, bool watched) noexcept
{
    const uint32_t bit = watchBit (owner, instance);
    if (bit == 0)
        return false;
    globals.watchedLfos = watched ? globals.watchedLfos | bit : globals.watchedLfos & ~bit;
    return true;
}

bool isLfoWatched (const KernelGlobals& globals, int owner, int instance) noexcept
{
    return (globals.watchedLfos & watchBit (owner, instance)) != 0;
}

int lfoWatchedInterval (const KernelGlobals& globals) noexcept
{
    // With 32-sample blocks at 44.1 kHz, 20 ms is 27.56 blocks, cut to 27. reportValue then sends
    // on the 28th block, after about 20.3 ms.
    return std::max (static_cast<int> (kWatchedIntervalMs * globals.blocksPerMs), 0);
}

//==============================================================================
void loadLfo (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept
{
    using namespace LfoState;
    const ChunkParameters p (typeCode (ModuleType::Lfo), chunk, lengthWords);
    if (! p.hasHeader())
        return;
    setEngineStateInt (state, Mode, p.raw (LfoId::Mode));
    setEngineStateFloat (state, RateUnit, p.unit (LfoId::Rate));
    setEngineStateInt (state, Shape, p.raw (LfoId::Shape));
    setEngineStateFloat (state, Width, lfoWidth (p.unit (LfoId::Width)));
    setEngineStateInt (state, Sync, p.raw (LfoId::Sync));
    setEngineStateFloat (state, RateRange, p.unit (LfoId::RateRange));
    setEngineStateFloat (state, Delay, lfoTimeMs (p.unit (LfoId::Delay)));
    setEngineStateFloat (state, FadeIn, lfoTimeMs (p.unit (LfoId::FadeIn)));
    // An interval of 10 with the switch at 1 is stored as 0x000A0001. The switch is masked so that
    // its upper bits cannot spill into the interval.
    const uint32_t messages = (static_cast<uint32_t> (p.raw (LfoId::MessageInterval)) << 16)
                            | (static_cast<uint32_t> (p.raw (LfoId::MessageSwitch)) & 0xffffu);
    setEngineStateInt (state, Messages, static_cast<int32_t> (messages));
    // Reads Mode and RateUnit back from the state, so it has to come after both are stored.
    deriveRate (state, globals);
}

void setLfoParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                      KernelGlobals* globals) noexcept
{
    using namespace LfoState;
    const float x = unitOfRaw (raw);
    switch (parameterId)
    {
        case LfoId::Mode:
            storeAndReport (state, out, Mode, static_cast<int32_t> (raw));
            deriveRate (state, globals);
            reportRate (state, out);
            out.setDisplay (static_cast<float> (raw), DisplayFormat::Setting);
            break;
        case LfoId::Rate:
            setEngineStateFloat (state, RateUnit, x);
            deriveRate (state, globals);
            reportRate (state, out);
            // Both rates were reported above; Sync only selects the one that is shown.
            if (engineStateInt (state, Sync) != 0)
                out.setDisplay (engineStateFloat (state, Division), DisplayFormat::TempoDivision);
            else
                out.setDisplay (engineStateFloat (state, FreeRate), DisplayFormat::Frequency);
            break;
        case LfoId::Shape:
            storeAndReport (state, out, Shape, static_cast<int32_t> (raw));
            out.setDisplay (static_cast<float> (raw), DisplayFormat::Setting);
            break;
        case LfoId::Width:
            storeAndReport (state, out, Width, lfoWidth (x));
            out.setDisplay (lfoWidth (x), DisplayFormat::Percent);
            break;
        case LfoId::Sync:
            storeAndReport (state, out, Sync, static_cast<int32_t> (raw));
            out.setDisplay (static_cast<float> (raw), DisplayFormat::Switch);
            break;
        case LfoId::RateRange:
            storeAndReport (state, out, RateRange, x);
            deriveRate (state, globals);
            out.addChange (FreeRate, floatBits (engineStateFloat (state, FreeRate)));
            out.addChange (Division, floatBits (engineStateFloat (state, Division)));
            out.setDisplay (x, DisplayFormat::Setting);
            break;
        case LfoId::Delay:
            storeAndReport (state, out, Delay, lfoTimeMs (x));
            out.setDisplay (lfoTimeMs (x), DisplayFormat::Milliseconds);
            break;
        case LfoId::FadeIn:
            storeAndReport (state, out, FadeIn, lfoTimeMs (x));
            out.setDisplay (lfoTimeMs (x), DisplayFormat::Milliseconds);
            break;
        default:
            break;
    }
}

void initLfo (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
              KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    // A kept run goes on from where it was, so the return comes before its fields are touched, but
    // after the instance has been bound.
    if ((instance.flags & ModuleFlag::KeepState) != 0)
        return;
    LfoRun& run = lfoRun (instance);
    restartCycle (run);
    run.gateHeld = 0;
    run.gate = 0;
    // Seeds the random shapes with the low 32 bits of the time since the block started, so LFOs
    // started at different moments get different sequences.
    run.generator = static_cast<int32_t> (readPerformanceCounter() - (globals != nullptr ? globals->blockStart : 0));
}

void processLfo (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                 const int32_t* inputCounts) noexcept
{
    using namespace LfoState;
    if (instance.state == nullptr)
        return;
    const ModuleEngineState& s = *instance.state;
    const KernelGlobals* globals = instance.globals;
    LfoRun& run = lfoRun (instance);
    SignalBuffer** outputs = moduleOutputs (&instance);
    SignalBuffer* output = outputs != nullptr ? outputs[0] : nullptr;
    const bool writable = output != nullptr && output->isInUse();

    // 1. Gates and modulation.
    int counts[LfoInput::Count - 1] = {};
    float am = 1.0f, fm = 0.0f, pwm = 0.0f;
    const bool cabled = inputCounts != nullptr && firstConnection != nullptr && sourceBuffers != nullptr;
    if (inputCounts != nullptr)
    {
        // Cables and source buffers are grouped by input with TRIG first. Its count is therefore
        // also the distance to the first AM cable, used for modulationSums below.
        const int trigCables = cabled ? std::max (inputCounts[LfoInput::Trig], 0) : 0;
        if (trigCables > 0)
        {
            const int edge = gateEdges (instance, sourceBuffers, trigCables);
            if (edge == 1)
            {
                restartCycle (run);
                run.gateHeld = 1;
            }
            else if (edge == 2)
            {
                // A falling edge clears the held flag and nothing else; cycle, delay and fade run
                // on.
                run.gateHeld = 0;
            }
        }
        for (int j = 0; cabled && j < LfoInput::Count - 1; ++j)
            counts[j] = std::max (inputCounts[LfoInput::AM + j], 0);
        QuarterSums sums[LfoInput::Count - 1];
        modulationSums (instance, cabled ? firstConnection + trigCables : nullptr,
                        cabled ? sourceBuffers + trigCables : nullptr, cabled ? counts : nullptr, LfoInput::Count - 1,
                        sums);
        // An AM input without a cable has to mean full level, so it is set to 1 and not taken from
        // the sum.
        am = hasCable (counts, LfoInput::AM) ? sums[0][0] : 1.0f;
        fm = sums[1][0];
        pwm = sums[2][0];
    }

    // 2-3. Rate, width and gain.
    const bool fast = engineStateInt (s, Mode) == kFastMode;
    // A division of 0.25 cycles per beat at 120 beats per minute gives 0.25 * 120 / 60 = 0.5 Hz.
    float rate = engineStateInt (s, Sync) != 0 ? engineStateFloat (s, Division) * (globals != nullptr ? globals->tempo : 120.0f) / 60.0f
                                               : engineStateFloat (s, FreeRate);
    // An FM sum of 1 raises the rate by eight octaves, or by five in fast mode, so in normal mode
    // 0.125 doubles it.
    if (hasCable (counts, LfoInput::FM))
        rate *= std::pow (fast ? 32.0f : 256.0f, fm);
    // The finite test comes first because std::clamp would let a NaN through.
    rate = isFiniteValue (rate) ? std::clamp (rate, kMinRate, fast ? kMaxFastRate : kMaxRate) : kMinRate;
    float width = engineStateFloat (s, Width) + (hasCable (counts, LfoInput::PWM) ? 0.5f * pwm : 0.0f);
    // The limits keep both width and 1 - width above zero; the triangle divides by each of them.
    width = isFiniteValue (width) ? std::clamp (width, 0.01f, 0.99f) : 0.5f;
    const float gain = isFiniteValue (am) ? am : 0.0f;
    // The shapes swing around zero by half the gain. A reader that adds this scalar, as the
    // oscillator does for some cable modes, gets a range from 0 up to the gain.
    if (writable)
        output->scalar = 0.5f * gain;

    // 4. The shape's value, from the previous block's flags.
    const float blockSeconds = blockSecondsOf (globals);
    switch (engineStateInt (s, Shape))
    {
        case LfoShape::Ramp:
            run.value = run.cycleRestart != 0 ? -0.5f : run.value + rate * blockSeconds;
            break;
        case LfoShape::Square:
            run.value = run.high != 0 ? 0.5f : -0.5f;
            break;
        case LfoShape::Sine:
            run.sinePhase += kTwoPi * rate * static_cast<float> (N) / moduleSampleRate (globals);
            if (run.sinePhase >= kTwoPi)
                run.sinePhase = std::fmod (run.sinePhase, kTwoPi);
            run.value = 0.5f * std::sin (run.sinePhase);
            break;
        case LfoShape::Triangle:
            // Rises by 1 over the width's share of the cycle and falls by 1 over the rest. At 1 Hz
            // and width 0.25 that is 4 per second for 0.25 s, then 1.33 per second down for 0.75
            // s.
            if (run.cycleRestart != 0)
                run.value = -0.5f;
            else if (run.high != 0)
                run.value += rate / width * blockSeconds;
            else
                run.value -= rate / (1.0f - width) * blockSeconds;
            break;
        case LfoShape::Random:
        case LfoShape::Noise:
            if (run.cycleRestart != 0 || run.sampleCounter > static_cast<int32_t> (moduleSampleRate (globals) / rate))
            {
                run.generator = nextRandom (run.generator);
                // The generator is scaled to -1..1 and halved to match the other shapes. The value
                // then holds until the next draw.
                run.value = static_cast<float> (run.generator) * kInt31 * 0.5f;
                run.sampleCounter = 0;
            }
            break;
        default:
            break;
    }

    // 5. The cycle.
    run.cyclePhase += rate * blockSeconds;
    if (run.cyclePhase >= 1.0f)
    {
        run.cycleRestart = 1;
        run.high = 1;
        // Keeping the remainder, 1.2 becoming 0.2, stops the cycle from losing time at block
        // borders.
        run.cyclePhase -= std::floor (run.cyclePhase);
    }
    else
    {
        run.cycleRestart = 0;
    }
    // Tested after the wrap on purpose: if the phase lands at 0.2 with a width of 0.1, the high
    // part is already over and the next block starts low.
    if (width <= run.cyclePhase)
        run.high = 0;
    run.sampleCounter += N;

    // 6. Delay, then the fade-in.
    run.delayTimer += static_cast<float> (N) * msPerSampleOf (globals);
    const float fadeTime = engineStateFloat (s, FadeIn);
    if (run.delayTimer < engineStateFloat (s, Delay))
    {
        run.fadeLevel = 0.0f;
    }
    else if (run.running == 0)
    {
        // First block after the delay. The level is still 0 here, so the shape restarts unheard
        // and becomes audible from the next block on.
        run.running = 1;
        run.cycleRestart = 1;
        run.high = 1;
        run.fadeStep = 0.0f;
    }
    else if (fadeTime > 0.0f)
    {
        // The exponential approach would not arrive at 1 by itself, so it is cut short at 0.98.
        // That takes about 3.9 times the fade time.
        if (run.fadeLevel >= 0.98f)
        {
            run.fadeLevel = 1.0f;
        }
        else
        {
            // Closes a fixed share of the remaining gap per block: with a 100 ms fade and 0.726 ms
            // blocks, about 0.7 percent.
            run.fadeStep = (1.0f - std::exp (-blockMsOf (globals) / fadeTime)) * (1.0f - run.fadeLevel);
            run.fadeLevel += run.fadeStep;
        }
    }
    else
    {
        run.fadeLevel = 1.0f;
    }
    // The timer only has to tell "before" from "after" the delay.
    run.delayTimer = std::min (run.delayTimer, 1e9f);

    // 7. The output.
    run.output = run.fadeLevel * run.value * gain;
    // One non-finite term makes the whole sum non-finite, so a single test covers the five values.
    // The restart also clears run.output, so the fill below writes 0.
    if (! isFiniteValue (run.output + run.value + run.sinePhase + run.cyclePhase + run.fadeLevel))
    {
        restartCycle (run);
        run.running = 1;
    }
    ModulePort::fill (output, run.output);

    // 8. The value to the views.
    reportValue (instance, s, run.output);
}

} // namespace KORVANE_TAVIK_LOWBREL
