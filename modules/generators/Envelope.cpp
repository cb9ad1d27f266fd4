/*
 * Turns stored envelope parameters into engine state, then steps a staged contour from that state
 * four times a block. Loading and live edits convert with the same scale and slope functions, so a
 * value means the same however it arrives. The process reads the gate edge, which may start or
 * release the contour, and moves one exponential segment from stage to stage; the stage, level and
 * segment live in the instance's run and carry over between blocks. Initialisation must come
 * first, because it binds the state and either resets that run or keeps it for a held note.
 */
#include "modules/generators/Envelope.h"

#include "data/chunks/ModuleChunkWords.h"
#include "modules/context/KernelGlobals.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/filters/FilterFunctions.h"
#include "modules/generators/VoiceContext.h"
#include "vocabulary/Connection.h"
#include "modules/graph/GraphInputs.h"
#include "modules/parameters/ModuleParameters.h"
#include "modules/program/ProgramHeader.h"
#include "vocabulary/ModuleType.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    // Both scales are in milliseconds and multiply curve15 of a stored 0..1 value.
    constexpr float kStandardScaleMs = 13800.0f;
    constexpr float kDelayScaleMs = 1500.0f;

    // The stored chunk grew: version 1 ends before the release slope,
    // versions 2 and 3 before the decay slope.
    constexpr int kFirstVersionWithReleaseSlope = 2;
    constexpr int kFirstVersionWithDecaySlope = 4;

    // A stored 0.5 gives slope 5, and anything below 0.01 gives 0.1. The floor matters: scaleOf
    // divides by 1 - exp(-k), which is zero for a slope of 0.
    float slopeOf (float x) noexcept { return std::clamp (10.0f * x, 0.1f, 10.0f); }
    float bipolarOf (float x) noexcept { return 2.0f * x - 1.0f; }

    // The bipolar mode stores -1..1, which processEnvelope folds back to 0..1: 0.25 is kept as
    // -0.5 and becomes level 0.25 again.
    float predecayLevelOf (float x, int mode) noexcept { return mode == kEnvelopeBipolarMode ? bipolarOf (x) : x; }

    // In the bipolar mode this word is no time at all: it holds the level the contour starts from
    // and returns to.
    float predecayTimeOf (float x, int mode) noexcept
    {
        return mode == kEnvelopeBipolarMode ? bipolarOf (x) : envelopeHoldScale (mode) * curve15 (x);
    }

    // Reads the mode from the state, so the mode must be stored before this runs.
    void applyModeScales (ModuleEngineState& state, float attack, float decay, float release, float predecay) noexcept
    {
        using namespace EnvelopeState;
        const int mode = engineStateInt (state, Mode);
        setEngineStateFloat (state, Attack, envelopeAttackScale (mode) * curve15 (attack));
        setEngineStateFloat (state, Decay, envelopeDecayScale (mode) * curve15 (decay));
        setEngineStateFloat (state, Release, envelopeReleaseScale (mode) * curve15 (release));
        setEngineStateFloat (state, PredecayTime, predecayTimeOf (predecay, mode));
    }
}

// The scale functions serve both loadEnvelope and setEnvelopeParameter; a scale changed in just
// one of those paths would make a reloaded sound differ from the edited one.
float envelopeAttackScale (int mode) noexcept { return mode == kEnvelopeLongMode ? 20000.0f : kStandardScaleMs; }
float envelopeDecayScale (int mode) noexcept { return mode == kEnvelopeLongMode ? 41000.0f : kStandardScaleMs; }
float envelopeReleaseScale (int mode) noexcept { return mode == kEnvelopeLongMode ? 20500.0f : kStandardScaleMs; }
// The hold scale ignores the mode: the long mode stretches attack, decay and release but leaves
// the predecay time alone.
float envelopeHoldScale (int) noexcept { return kStandardScaleMs; }

void loadEnvelope (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    using namespace EnvelopeState;
    // A chunk without a header leaves the state exactly as it was.
    const ChunkParameters p (typeCode (ModuleType::Envelope), chunk, lengthWords);
    if (! p.hasHeader())
        return;

    const int version = p.version();
    const int mode = p.raw (EnvelopeWord::Mode);
    setEngineStateInt (state, Mode, mode);
    setEngineStateFloat (state, DecayLevel, p.unit (EnvelopeWord::DecayLevel));
    setEngineStateFloat (state, AttackSlope, slopeOf (p.unit (EnvelopeWord::AttackSlope)));
    setEngineStateFloat (state, PredecayLevel, predecayLevelOf (p.unit (EnvelopeWord::PredecayLevel), mode));
    setEngineStateInt (state, Invert, p.raw (EnvelopeWord::Invert));

    // A version 1 chunk has no words for these three, so the release takes the attack's slope,
    // with no delay and a normal sustain. The attack slope must already be in the state here.
    if (version < kFirstVersionWithReleaseSlope)
    {
        setEngineStateFloat (state, ReleaseSlope, engineStateFloat (state, AttackSlope));
        setEngineStateFloat (state, Delay, 0.0f);
        setEngineStateInt (state, OneShot, 0);
    }
    else
    {
        setEngineStateFloat (state, ReleaseSlope, slopeOf (p.unit (EnvelopeWord::ReleaseSlope)));
        setEngineStateFloat (state, Delay, kDelayScaleMs * curve15 (p.unit (EnvelopeWord::DelayTime)));
        setEngineStateInt (state, OneShot, p.raw (EnvelopeWord::NoSustain));
    }

    // Must follow the release slope, which it copies for older chunks. In version 1 that slope is
    // itself a copy, so all three slopes equal the attack's.
    if (version < kFirstVersionWithDecaySlope)
        setEngineStateFloat (state, DecaySlope, engineStateFloat (state, ReleaseSlope));
    else
        setEngineStateFloat (state, DecaySlope, slopeOf (p.unit (EnvelopeWord::DecaySlope)));

    // The times depend on the mode, so they come last.
    applyModeScales (state, p.unit (EnvelopeWord::Attack), p.unit (EnvelopeWord::Decay), p.unit (EnvelopeWord::Release),
                     p.unit (EnvelopeWord::PredecayTime));
}

void setEnvelopeParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                           KernelGlobals*) noexcept
{
    using namespace EnvelopeState;
    const float x = unitOfRaw (raw);
    // The mode already in the state picks the scale, as it does on loading.
    const int mode = engineStateInt (state, Mode);

    // The display receives the converted value, so a time reads in milliseconds rather than as a
    // raw position.
    auto store = [&] (int word, float value, DisplayFormat format) {
        storeAndReport (state, out, word, value);
        out.setDisplay (value, format);
    };
    auto storeInteger = [&] (int word, DisplayFormat format) {
        storeAndReport (state, out, word, static_cast<int32_t> (raw));
        out.setDisplay (static_cast<float> (raw), format);
    };

    switch (parameterId)
    {
        case EnvelopeWord::Mode:          storeInteger (Mode, DisplayFormat::Setting); break;
        case EnvelopeWord::Attack:        store (Attack, envelopeAttackScale (mode) * curve15 (x), DisplayFormat::Milliseconds); break;
        case EnvelopeWord::Decay:         store (Decay, envelopeDecayScale (mode) * curve15 (x), DisplayFormat::Milliseconds); break;
        case EnvelopeWord::Release:       store (Release, envelopeReleaseScale (mode) * curve15 (x), DisplayFormat::Milliseconds); break;
        case EnvelopeWord::DecayLevel:    store (DecayLevel, x, DisplayFormat::Number); break;
        case EnvelopeWord::AttackSlope:   store (AttackSlope, slopeOf (x), DisplayFormat::Milliseconds); break;
        case EnvelopeWord::PredecayLevel: store (PredecayLevel, predecayLevelOf (x, mode), DisplayFormat::Number); break;
        case EnvelopeWord::PredecayTime:
            // The bipolar mode keeps a start level in this word, hence a plain number instead of a
            // time.
            store (PredecayTime, predecayTimeOf (x, mode),
                   mode == kEnvelopeBipolarMode ? DisplayFormat::Number : DisplayFormat::Milliseconds);
            break;
        case EnvelopeWord::Invert:        storeInteger (Invert, DisplayFormat::Switch); break;
        case EnvelopeWord::ReleaseSlope:  store (ReleaseSlope, slopeOf (x), DisplayFormat::Milliseconds); break;
        case EnvelopeWord::DelayTime:     store (Delay, kDelayScaleMs * curve15 (x), DisplayFormat::Milliseconds); break;
        case EnvelopeWord::NoSustain:     storeInteger (OneShot, DisplayFormat::Number14); break;
        case EnvelopeWord::DecaySlope:    store (DecaySlope, slopeOf (x), DisplayFormat::Milliseconds); break;
        default: break;
    }
}

//==============================================================================
static_assert (sizeof (EnvelopeRecord) <= ModulePoolSet::kPoolSizes[2].stride - ModulePool::kElementHeaderBytes,
               "the envelope's record fits an element of its pool");

// Begins a new curve at phase 0. The first value comes from the next call to next, already one
// step away from the start.
void ExpSegment::start (ExpSegment& s, float from, float to, float steps, float k) noexcept
{
    s.startValue = from;
    s.targetValue = to;
    s.phase = 0.0f;
    retarget (s, steps, k);
}

// Changes speed and curvature but keeps phase, start and target, so a modulated time takes effect
// in the middle of a segment without restarting it.
void ExpSegment::retarget (ExpSegment& s, float steps, float k) noexcept
{
    // Fewer than one step gives rate 1: the phase reaches 1 in a single step and the segment lands
    // on its target at once.
    s.rate = steps >= 1.0f ? 1.0f / steps : 1.0f;
    // The exponential is recomputed just when the slope changes; a scale of 0 marks one not
    // computed yet.
    if (! (s.scale != 0.0f && k == s.slope))
    {
        s.scale = scaleOf (k);
        s.slope = k;
    }
}

float ExpSegment::scaleOf (float k) noexcept
{
    return 1.0f / (1.0f - std::exp (-k));
}

float ExpSegment::next (ExpSegment& s) noexcept
{
    // Each step covers a fixed share of the distance left to 1, which makes the curve exponential.
    s.phase = guardDenormal (s.phase + (1.0f - s.phase) * s.rate);
    const float a = s.phase * s.scale;
    // The scale is above 1, so the scaled phase would run past the target; returning the target
    // itself ends the segment on the exact level.
    if (a >= 1.0f)
        return s.targetValue;
    if (s.targetValue > s.startValue)
        return s.startValue + (s.targetValue - s.startValue) * a;
    // The same line measured from the target: from 1 to 0.5 at a = 0.6 this gives 0.5 + 0.5 * 0.4
    // = 0.7.
    return s.targetValue + (s.startValue - s.targetValue) * (1.0f - a);
}

// The instance must be the header of an EnvelopeRecord, since the run is found by its byte offset
// from there. Another module's instance would yield unrelated memory.
EnvelopeRun& envelopeRun (ModuleInstance& instance) noexcept
{
    auto* bytes = reinterpret_cast<unsigned char*> (&instance) + offsetof (EnvelopeRecord, run);
    return *std::launder (reinterpret_cast<EnvelopeRun*> (bytes));
}

namespace
{
    constexpr int kLegatoBit = 10;
    constexpr uint32_t kPlayModeMask = 0x7u;

    // Needs both the legato flag, bit 10, and a play mode of 2 to 7 in the low three bits. Without
    // a program header the answer is no, so gates retrigger.
    bool programIsLegato (const ModuleInstance& instance) noexcept
    {
        const ModuleEngineState* header = owningProgramHeader (instance.state, instance.globals);
        if (header == nullptr)
            return false;
        const uint32_t flags = engineStateWord (*header, ProgramHeaderState::Settings);
        const uint32_t mode = flags & kPlayModeMask;
        return (flags & (1u << kLegatoBit)) != 0 && mode != 0 && mode != 1;
    }

    // Delay is left out on purpose of the gate logic: a new gate during the delay starts it again
    // even in legato, and a gate end there has no level to release.
    bool isRunningStage (int32_t stage) noexcept
    {
        using namespace EnvelopeStage;
        return stage == Attack || stage == Predecay || stage == Decay || stage == Sustain;
    }

    // Gives a count of 0 for an absent or unused buffer, so the output loops write nothing while
    // the envelope itself still advances.
    float* quarterValues (SignalBuffer* buffer, int& count) noexcept
    {
        count = 0;
        if (buffer == nullptr || ! buffer->isInUse())
            return nullptr;
        count = buffer->kind() == kSignalQuarters ? kSignalQuarterValues
              : buffer->kind() == kSignalBlock ? kSignalBlockSamples : 1;
        return buffer->samples();
    }
}

void initEnvelope (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                   KernelGlobals* globals) noexcept
{
    // Comes before programIsLegato, which looks up the header through the instance's state and
    // globals.
    bindModule (&instance, state, instanceNumber, type, globals);
    EnvelopeRun& run = envelopeRun (instance);
    if ((instance.flags & ModuleFlag::KeepState) != 0)
    {
        using namespace EnvelopeStage;
        // A pending delay counts as held here, unlike in isRunningStage.
        const bool held = run.stage != Idle && run.stage != Release && run.stage != End;
        if (programIsLegato (instance) && held)
            instance.typeWord |= ModuleTypeWord::GateAnyBit;
        else
            instance.typeWord &= ~ModuleTypeWord::GateAnyBit;
    }
    else
    {
        // Without KeepState nothing of an earlier note may remain, so the whole run is cleared.
        run = EnvelopeRun {};
        run.stage = EnvelopeStage::Idle;
    }
    instance.typeWord &= ~ModuleTypeWord::GateAllBit;
}

void processEnvelope (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                      const int32_t* inputCounts) noexcept
{
    using namespace EnvelopeStage;
    SignalBuffer** outputs = moduleOutputs (&instance);
    if (outputs == nullptr || instance.state == nullptr)
        return;
    int outCount = 0;
    int endCount = 0;
    float* out = quarterValues (outputs[0], outCount);
    float* end = quarterValues (outputs[1], endCount);

    const bool cabled = firstConnection != nullptr && sourceBuffers != nullptr && inputCounts != nullptr;
    // A count above 0 also proves the three pointers are set, so the code below uses them
    // unchecked.
    const int trigCables = cabled ? std::max (inputCounts[EnvelopeInput::Trig], 0) : 0;
    if (trigCables == 0)
    {
        // -0.5 is the output for level 0. The run is not touched, so its stage stays where it was.
        for (int i = 0; i < outCount; ++i)
            out[i] = -0.5f;
        return;
    }

    const ModuleEngineState& s = *instance.state;
    EnvelopeRun& run = envelopeRun (instance);
    // Milliseconds per quarter block. Without globals it assumes 32 samples at 44100 Hz: 0.726 ms
    // a block, about 0.181 ms a quarter.
    const float q = (instance.globals != nullptr ? instance.globals->blockMs : 32000.0f / 44100.0f) / 4.0f;

    const int edge = gateEdges (instance, sourceBuffers, trigCables);

    // Entry j belongs to input Attack + j, so the trigger is left out and an input's entry is its
    // id less 1.
    int counts[EnvelopeInput::Count - 1];
    for (int j = 0; j < EnvelopeInput::Count - 1; ++j)
        counts[j] = std::max (inputCounts[EnvelopeInput::Attack + j], 0);
    float sums[EnvelopeInput::Count - 1];
    // The trigger cables lead the connection list and are skipped here; the sums come back in the
    // order of counts.
    voiceFirstQuarterSums (instance, firstConnection + trigCables, sourceBuffers + trigCables, counts, sums);
    const float att = sums[0], dec = sums[1], rel = sums[2], sus = sums[3], am = sums[4];
    // An unconnected AM input means full gain, whereas a connected one at or below 0 silences the
    // contour.
    const float gain = counts[EnvelopeInput::AM - 1] > 0 ? std::max (0.0f, am) : 1.0f;
    // The times only where a stage steps: a block at rest needs none.
    auto attackTime = [&] { return std::max ((att + 1.0f) * engineStateFloat (s, EnvelopeState::Attack), 0.5f); };
    auto decayTime = [&] { return std::max ((dec + 1.0f) * engineStateFloat (s, EnvelopeState::Decay), 0.5f); };
    auto releaseTime = [&] { return std::max ((rel + 1.0f) * engineStateFloat (s, EnvelopeState::Release), 1.0f); };
    const float attackSlope = engineStateFloat (s, EnvelopeState::AttackSlope);
    const float decaySlope = engineStateFloat (s, EnvelopeState::DecaySlope);
    const float releaseSlope = engineStateFloat (s, EnvelopeState::ReleaseSlope);
    const float delay = engineStateFloat (s, EnvelopeState::Delay);
    const bool oneShot = engineStateInt (s, EnvelopeState::OneShot) != 0;
    const bool inverted = engineStateInt (s, EnvelopeState::Invert) != 0;

    // Levels by mode. The long mode is the plain contour with longer times;
    // a mode without levels of its own takes them from the decay time,
    // held to the unit range so that a time in ms never becomes a level.
    const int mode = engineStateInt (s, EnvelopeState::Mode);
    // Attack runs from startLevel to peak, predecay from peak to P, decay from P to S, and release
    // from the current level back to startLevel.
    float startLevel, peak, P, S, preTime;
    if (mode == 0 || mode == kEnvelopeLongMode)
    {
        // Covers 99.9% of the difference each block: from 0 towards 0.8 the first block gives
        // 0.7992.
        run.smoothedSustain = std::min (run.smoothedSustain + (engineStateFloat (s, EnvelopeState::DecayLevel) - run.smoothedSustain) * 0.999f, 1.0f);
        S = run.smoothedSustain * (counts[EnvelopeInput::Sustain - 1] > 0 ? sus + 1.0f : 1.0f);
        startLevel = 0.0f;
        peak = 1.0f;
        // The predecay level is a position between sustain and peak: with S = 0.6 and a level of
        // 0.5, P is 0.8. A level of 1 puts P at the peak, and the predecay is skipped.
        P = (1.0f - S) * std::clamp (engineStateFloat (s, EnvelopeState::PredecayLevel), 0.01f, 1.0f) + S;
        preTime = std::max (engineStateFloat (s, EnvelopeState::PredecayTime), 0.5f);
    }
    else if (mode == kEnvelopeBipolarMode)
    {
        // Undoes the -1..1 mapping of the stored words. The decay settles at 0.5, which is 0 at
        // the output with full gain, and P equal to the peak leaves out the predecay.
        startLevel = (engineStateFloat (s, EnvelopeState::PredecayTime) + 1.0f) / 2.0f;
        peak = (engineStateFloat (s, EnvelopeState::PredecayLevel) + 1.0f) / 2.0f;
        P = peak;
        S = 0.5f;
        preTime = 0.0f;
    }
    else
    {
        preTime = engineStateFloat (s, EnvelopeState::Decay);
        startLevel = peak = P = S = std::clamp (preTime, 0.0f, 1.0f);
    }

    // A stage's segment takes the block's rate and scale once: from its
    // start in this block, or from the first quarter it runs in. Later
    // quarters would set the same values again.
    bool current = false;
    auto restart = [&] (float from, float to, float steps, float slope) {
        ExpSegment::start (run.segment, from, to, steps, slope);
        current = true;
    };
    auto follow = [&] (float steps, float slope) {
        if (! current)
        {
            ExpSegment::retarget (run.segment, steps, slope);
            current = true;
        }
    };

    // Dividing by the slope makes a segment last about its set time. For 100 ms at slope 5 and q =
    // 0.1814, steps is about 110; the segment ends after roughly 5 times that, 551 quarters or 100
    // ms. The other stages use the same formula.
    auto toDecay = [&] {
        run.stage = Decay;
        restart (P, S, decayTime() / (q * decaySlope), decaySlope);
        return P;
    };
    // Returns the level for the current quarter; the new segment takes its first step in the
    // following one.
    auto toPredecayOrDecay = [&] {
        if (peak != P)
        {
            run.stage = Predecay;
            restart (peak, P, preTime / (q * decaySlope), decaySlope);
            return peak;
        }
        return toDecay();
    };

    // The gate.
    if (edge == 1 && ! (programIsLegato (instance) && isRunningStage (run.stage)))
    {
        run.elapsedMs = 0.0f;
        if (delay > 0.0f)
        {
            run.level = 0.0f;
            run.stage = Delay;
        }
        else if (engineStateFloat (s, EnvelopeState::Attack) <= 0.0f)
        {
            run.level = toPredecayOrDecay();
        }
        else
        {
            run.level = startLevel;
            run.stage = Attack;
            restart (startLevel, peak, attackTime() / (q * attackSlope), attackSlope);
        }
    }
    else if (edge == 2 && ! oneShot)
    {
        if (isRunningStage (run.stage))
        {
            run.stage = Release;
            // Starts from the level last put out, so a release in mid-attack makes no jump. Each
            // path below must therefore leave run.level at its newest value.
            restart (run.level, startLevel, releaseTime() / (q * releaseSlope), releaseSlope);
        }
        else if (run.stage == Delay)
        {
            // Nothing has sounded yet, so the note goes to rest without a pulse on the end output.
            run.stage = End;
        }
    }

    // Cleared every block, so the end pulse lasts one block.
    for (int k = 0; k < std::min (endCount, kSignalQuarterValues); ++k)
        end[k] = 0.0f;

    // Quarter k's value goes to index 3 - k.
    float values[kSignalQuarterValues];
    // Level 0..1 becomes -0.5..0.5 at full gain, and inversion flips the sign: level 1 gives 0.5,
    // or -0.5 inverted.
    auto valueOut = [&] (float v) { return inverted ? 0.5f - v * gain : v * gain - 0.5f; };
    auto write = [&] {
        if (outCount >= kSignalQuarterValues)
        {
            for (int i = 0; i < kSignalQuarterValues; ++i)
                out[i] = valueOut (values[i]);
            return;
        }
        // A buffer with a single value receives values[0], the newest quarter.
        for (int i = 0; i < outCount; ++i)
            out[i] = valueOut (values[i]);
    };

    // Most blocks run one segment on through all four quarters: a copy of it
    // steps them in a short loop, and a block where it finishes starts over
    // in the stages' loop below from the segment as it was.
    const int32_t stage = run.stage;
    if (stage == Attack || stage == Predecay || stage == Decay || stage == Release)
    {
        // The predecay has no time input, so it keeps the rate it was started with.
        if (stage == Attack)
            follow (attackTime() / (q * attackSlope), attackSlope);
        else if (stage == Decay)
            follow (decayTime() / (q * decaySlope), decaySlope);
        else if (stage == Release)
            follow (releaseTime() / (q * releaseSlope), releaseSlope);
        ExpSegment segment = run.segment;
        bool finished = false;
        for (int k = 0; k < kSignalQuarterValues && ! finished; ++k)
        {
            values[3 - k] = ExpSegment::next (segment);
            finished = ExpSegment::finished (segment);
        }
        // When the copy finishes, run.segment has not advanced, so the loop below repeats these
        // quarters and handles the stage change in the right one.
        if (! finished)
        {
            run.segment = segment;
            run.level = values[0];
            write();
            return;
        }
    }
    else if (stage == Sustain || stage == Idle)
    {
        // Sustain takes S anew each block and so follows its modulation; idle holds the level it
        // came to rest on.
        run.level = stage == Sustain ? S : run.level;
        const float v = valueOut (run.level);
        for (int i = 0; i < std::min (outCount, kSignalQuarterValues); ++i)
            out[i] = v;
        return;
    }

    for (int k = 0; k < kSignalQuarterValues; ++k)
    {
        float v = run.level;
        switch (run.stage)
        {
            case Delay:
                v = 0.0f;
                // The wait is counted in whole quarters: a 1 ms delay at 0.1814 ms a quarter ends
                // after the sixth, at 1.09 ms.
                run.elapsedMs += q;
                if (run.elapsedMs >= delay)
                {
                    run.stage = Attack;
                    restart (0.0f, peak, attackTime() / (q * attackSlope), attackSlope);
                }
                break;
            case Attack:
                follow (attackTime() / (q * attackSlope), attackSlope);
                v = ExpSegment::next (run.segment);
                if (ExpSegment::finished (run.segment))
                    v = toPredecayOrDecay();
                break;
            case Predecay:
                v = ExpSegment::next (run.segment);
                if (ExpSegment::finished (run.segment))
                    v = toDecay();
                break;
            case Decay:
                follow (decayTime() / (q * decaySlope), decaySlope);
                v = ExpSegment::next (run.segment);
                if (ExpSegment::finished (run.segment))
                {
                    if (oneShot)
                    {
                        run.stage = Release;
                        restart (S, startLevel, releaseTime() / (q * releaseSlope), releaseSlope);
                    }
                    else
                    {
                        run.stage = Sustain;
                    }
                    v = S;
                }
                break;
            case Sustain:
                v = S;
                break;
            case Release:
                follow (releaseTime() / (q * releaseSlope), releaseSlope);
                v = ExpSegment::next (run.segment);
                // A release ends only in a block's first quarter. One that reaches its target
                // later holds it until the next block, which then raises the end pulse at its
                // start.
                if (ExpSegment::finished (run.segment) && k == 0)
                {
                    run.stage = End;
                    if (endCount > 0)
                        end[0] = 1.0f;
                    v = startLevel;
                }
                break;
            case End:
                // Fills this quarter and those after it with the rest level. The continue skips
                // the writes after the switch, which would otherwise use an index below 0 now that
                // k is past the last quarter.
                run.level = startLevel;
                run.stage = Idle;
                for (int r = 3 - k; r >= 0; --r)
                    values[r] = startLevel;
                k = kSignalQuarterValues;    // the block ends at rest
                continue;
            default:
                break;
        }
        run.level = v;
        values[3 - k] = v;
    }
    write();
}

} // namespace KORVANE_TAVIK_LOWBREL
