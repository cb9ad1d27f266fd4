/*
 * Runs a stereo echo with feedback, damping, saturation, ping-pong routing and times that are
 * either free or tied to the host's tempo. Loading and setting parameters turn 0..1 positions into
 * engine state words, and processDelay reads those words afresh each block. initDelay must first
 * reserve two long lines; a block then reads echoes from the lines' windows, mixes them with the
 * input, writes the result to the lines' input blocks and publishes the new lengths and positions.
 * Gliding lengths, filter memories and the warm-up count live in DelayRun between blocks, and
 * releaseDelay gives the lines back.
 */
#include "modules/effects/Delay.h"

#include "modules/context/KernelGlobals.h"
#include "modules/effects/TimeEffectSupport.h"
#include "modules/engine/FiniteGuard.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/filters/FilterFunctions.h"
#include "modules/parameters/ModuleParameters.h"
#include "vocabulary/ModuleRegistry.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (DelayRecord) <= ModulePoolSet::kPoolSizes[4].stride - ModulePool::kElementHeaderBytes,
               "the delay's record fits an element of its pool");

namespace
{
    constexpr int kLine = DelayMemory::kLongBufferSamples;
    constexpr float kMinTarget = 65.0f;
    constexpr float kMaxTarget = static_cast<float> (kLine - kSignalBlockSamples);
    constexpr float kMaxInit = static_cast<float> (kLine);
    constexpr float kMaxSyncRate = 2000.0f;
    // Interpolation also reads the sample after the position, so the last usable position leaves
    // one more sample inside the window.
    constexpr float kWindowLast = static_cast<float> (DelayMemory::kReadWindowSamples - 2);
    // Limits of the glide per sample. The read speed 1 + d then lies between 32/63 and 63/32,
    // about half to twice normal speed, and the two ends are reciprocals.
    constexpr float kMaxShorten = 31.0f / 32.0f;
    constexpr float kMaxLengthen = -31.0f / 63.0f;

    // Half of the free times, in samples at 44.1 kHz; delayTimeSamples doubles them, so the ends
    // are 400 and 44,100.
    constexpr float kTimeTable[] = { 200, 400, 800, 1600, 3200, 6400, 12800, 17000, 22050 };
    /** Reads this far past a line's written part may still hold another
        owner's audio (the window and the block of latency). */
    constexpr int kFreshMargin = DelayMemory::kReadWindowSamples;
    constexpr float kKept17Curve[] = { 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.5f, 0.76f, 0.99f, 1.01f, 1.03f, 1.0f };

    float sampleRateOf (const KernelGlobals* globals) noexcept
    {
        return globals != nullptr && globals->sampleRate > 0.0f ? globals->sampleRate : 44100.0f;
    }

    // Stores both the free time and the tempo division of the same position, so switching Sync
    // later needs no conversion. A load passes a null report, and then the words are stored
    // without being reported.
    void setTime (ModuleEngineState& state, ModuleParameterReport* out, int side, float norm)
    {
        const int timeWord = side == 0 ? DelayState::TimeLeft : DelayState::TimeRight;
        const int divisionWord = side == 0 ? DelayState::DivisionLeft : DelayState::DivisionRight;
        setEngineStateFloat (state, timeWord, delayTimeSamples (norm));
        setEngineStateFloat (state, divisionWord, delayTempoDivision (norm));
        if (out != nullptr)
        {
            out->addChange (timeWord, engineStateWord (state, timeWord));
            out->addChange (divisionWord, engineStateWord (state, divisionWord));
        }
    }

    /** Linear read of a window at a position inside it. */
    float windowRead (const float* window, float position) noexcept
    {
        const float clamped = std::clamp (position, 0.0f, kWindowLast);
        const int i = static_cast<int> (clamped);
        const float t = clamped - static_cast<float> (i);
        return window[i] + t * (window[i + 1] - window[i]);
    }

    // Clears the signal memories and leaves the lengths, tempo stages, warm-up count and lines as
    // they are. With previousFeedback at zero, the feedback gain ramps up again over the next
    // block.
    void restartFromRest (DelayRun& run) noexcept
    {
        for (int side = 0; side < 2; ++side)
            run.band[side] = run.low[side] = run.previousFeedback[side] = run.readPosition[side] = 0.0f;
        run.lastP = 0.0f;
    }

}

DelayRun& delayRun (ModuleInstance& instance) noexcept
{
    return recordRun<DelayRecord> (instance);
}

float delayTimeSamples (float x) noexcept
{
    if (x >= 1.0f)
        return 44100.0f;
    // Written as a negated comparison so that NaN takes this branch along with the negative
    // positions.
    if (! (x >= 0.0f))
        return 400.0f;
    return 2.0f * curveAt (kTimeTable, static_cast<int> (std::size (kTimeTable)), x);
}

float delayTempoDivision (float x) noexcept
{
    constexpr float kDivisions[] = { 16, 12, 8, 6, 4, 3, 8.0f / 3.0f, 2, 1.5f, 4.0f / 3.0f, 1, 0.75f, 2.0f / 3.0f,
                                     0.5f, 1.0f / 3.0f };
    if (! (x > 0.0f))
        return 32.0f;
    // Positions fall into sixteenths: x = 0.5 picks entry 8, which is 1.5 repeats per beat. The
    // table has 15 entries, so the last sixteenth returns 0.25, and exactly zero has its own value
    // of 32.
    const int sixteenth = static_cast<int> (x * 16.0f);
    return sixteenth < 15 ? kDivisions[sixteenth] : 0.25f;
}

void loadDelayParameters (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    const ChunkParameters p (typeCode (ModuleType::Delay), chunk, lengthWords);
    if (! p.hasHeader())
        return;
    setEngineStateFloat (state, DelayState::Kept7, p.unit (DelayId::Kept7));
    setTime (state, nullptr, 0, p.unit (DelayId::Time1));
    setTime (state, nullptr, 1, p.unit (DelayId::Time2));
    setEngineStateFloat (state, DelayState::FeedbackLeft, p.unit (DelayId::Feedback1));
    setEngineStateFloat (state, DelayState::FeedbackRight, p.unit (DelayId::Feedback2));
    setEngineStateFloat (state, DelayState::Kept13, p.unit (DelayId::Kept13));
    setEngineStateFloat (state, DelayState::Kept14, p.unit (DelayId::Kept14));
    setEngineStateFloat (state, DelayState::Damping, p.unit (DelayId::Damping));
    setEngineStateInt (state, DelayState::Link, p.raw (DelayId::Link));
    setEngineStateFloat (state, DelayState::Sync, static_cast<float> (p.raw (DelayId::Sync)));
    setEngineStateFloat (state, DelayState::PingPong, static_cast<float> (p.raw (DelayId::PingPong)));
}

void setDelayParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                        KernelGlobals*) noexcept
{
    const float norm = unitOfRaw (raw);
    switch (parameterId)
    {
        case DelayId::Kept7:
            storeAndReport (state, out, DelayState::Kept7, norm);
            out.setDisplay (norm, DisplayFormat::Switch);
            break;
        case DelayId::Time1:
        case DelayId::Time2:
        {
            const int side = parameterId == DelayId::Time1 ? 0 : 1;
            setTime (state, &out, side, norm);
            if (engineStateFloat (state, DelayState::Sync) != 0.0f)
                out.setDisplay (delayTempoDivision (norm), DisplayFormat::TempoDivision);
            else
                out.setDisplay (delayTimeSamples (norm) / 44100.0f * 999.99994f, DisplayFormat::Milliseconds);
            break;
        }
        case DelayId::Feedback1:
        case DelayId::Feedback2:
        case DelayId::Kept13:
        case DelayId::Kept14:
            // Ids 11 to 14 and words 8 to 11 run in the same order, so one offset serves all four:
            // Feedback2 is 12 - 11 = 1, which is word 9. Renumbering either side would break this.
            storeAndReport (state, out, DelayState::FeedbackLeft + (parameterId - DelayId::Feedback1), norm);
            out.setDisplay (norm, DisplayFormat::Number);
            break;
        case DelayId::Kept15:
            storeAndReport (state, out, DelayState::Kept15, static_cast<int32_t> (raw));
            out.setDisplay (static_cast<float> (raw), DisplayFormat::Setting);
            break;
        case DelayId::Damping:
            storeAndReport (state, out, DelayState::Damping, norm);
            out.setDisplay (norm, DisplayFormat::Percent);
            break;
        case DelayId::Kept17:
        {
            const float value = curveAt (kKept17Curve, static_cast<int> (std::size (kKept17Curve)), norm);
            storeAndReport (state, out, DelayState::Kept17, value);
            out.setDisplay (value, DisplayFormat::Number);
            break;
        }
        case DelayId::Link:
            storeAndReport (state, out, DelayState::Link, static_cast<int32_t> (raw));
            // Linking copies the left values to the right; the divisions stay.
            storeAndReport (state, out, DelayState::TimeRight, engineStateFloat (state, DelayState::TimeLeft));
            storeAndReport (state, out, DelayState::FeedbackRight, engineStateFloat (state, DelayState::FeedbackLeft));
            storeAndReport (state, out, DelayState::Kept14, engineStateFloat (state, DelayState::Kept13));
            out.setDisplay (static_cast<float> (raw), DisplayFormat::Switch);
            break;
        case DelayId::Sync:
        case DelayId::PingPong:
            storeAndReport (state, out, parameterId == DelayId::Sync ? DelayState::Sync : DelayState::PingPong,
                            static_cast<float> (raw));
            out.setDisplay (static_cast<float> (raw), DisplayFormat::Switch);
            break;
        default:
            break;
    }
}

void initDelay (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    DelayRun& run = delayRun (instance);
    // Lines still held by this record are given back before new ones are reserved, so a repeated
    // init does not keep two pairs.
    run.line[1].release();
    run.line[0].release();

    DelayMemory* memory = globals != nullptr ? globals->delayMemory : nullptr;
    const int owner = state != nullptr ? engineStateOwner (*state) : 0;
    for (int side = 0; side < 2; ++side)
    {
        const float time = state != nullptr ? engineStateFloat (*state, side == 0 ? DelayState::TimeLeft : DelayState::TimeRight)
                                            : kMinTarget;
        // Free times count 44.1 kHz samples: 22,050 at a rate of 48 kHz becomes 24,000, the same
        // half second.
        const float scaled = time * sampleRateOf (globals) / 44100.0f;
        run.length[side] = std::clamp (isFiniteValue (scaled) ? scaled : kMinTarget, kMinTarget, kMaxInit);
        run.line[side].init (DelayMemory::kLongBuffer, owner, static_cast<int> (run.length[side]), memory);
    }
    // Half a pair is no delay: give the one line back, and the module runs silent.
    if (run.line[0].isValid() != run.line[1].isValid())
    {
        run.line[1].release();
        run.line[0].release();
    }
    restartFromRest (run);
    // A synced time starts at the host's tempo, not gliding in from 120 BPM.
    const float tempo = globals != nullptr && isFiniteValue (globals->tempo) && globals->tempo > 0.0f ? globals->tempo : 120.0f;
    run.tempoStage[0] = run.tempoStage[1] = tempo;
    run.warmUp = kLine;
}

void releaseDelay (ModuleInstance& instance) noexcept
{
    DelayRun& run = delayRun (instance);
    run.line[1].release();
    run.line[0].release();
}

void processDelayGraph (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                        const int32_t* inputCounts) noexcept
{
    processUnscaledStereoGraph<&processDelay> (instance, firstConnection, sourceBuffers, inputCounts);
}

void processDelay (ModuleInstance& instance, const float* const (&input)[2]) noexcept
{
    float* out[2];
    if (! stereoOutputBlocks (instance, out) || instance.state == nullptr || input[0] == nullptr || input[1] == nullptr)
        return;
    DelayRun& run = delayRun (instance);
    if (! run.line[0].isValid() || ! run.line[1].isValid())
    {
        silenceBlocks (out);
        return;
    }

    const ModuleEngineState& state = *instance.state;
    const KernelGlobals* globals = instance.globals;
    const float sr = sampleRateOf (globals);
    const float tempo = globals != nullptr ? globals->tempo : 120.0f;

    const bool pp = static_cast<int> (engineStateFloat (state, DelayState::PingPong)) != 0;
    const bool link = engineStateInt (state, DelayState::Link) != 0;
    // Ping-pong overrides Link: the right side then uses its own time and feedback.
    const bool rightOwn = pp || ! link;
    // In ping-pong both inputs enter as a mono sum through Q, so the right input is taken out of
    // P.
    const float g = pp ? 0.0f : 1.0f;

    const float feedbackLeft = engineStateFloat (state, DelayState::FeedbackLeft);
    // In the plain routing a signal passes the factors 0.6, 0.5 and J * C = 2. Full feedback
    // therefore turns 1.6 into 0.96 around the loop, before damping and the saturation curve.
    const float targetFeedback[2] = {
        1.6f * feedbackLeft,
        1.6f * (rightOwn ? engineStateFloat (state, DelayState::FeedbackRight) : feedbackLeft) };

    // Two cascaded stages each close a thousandth of their gap per block, so a tempo step becomes
    // a slow bend: from 120 to 140, the first block gives 120.02 and then 120.00002.
    run.tempoStage[0] += 0.001f * (tempo - run.tempoStage[0]);
    run.tempoStage[1] += 0.001f * (run.tempoStage[0] - run.tempoStage[1]);
    const float t = run.tempoStage[1];

    float target[2];
    const bool sync = engineStateFloat (state, DelayState::Sync) != 0.0f;
    for (int side = 0; side < 2; ++side)
    {
        const int source = side == 1 && ! rightOwn ? 0 : side;
        float time;
        if (sync)
        {
            const float division = engineStateFloat (state, source == 0 ? DelayState::DivisionLeft : DelayState::DivisionRight);
            const float rate = std::min (t * division / 60.0f, kMaxSyncRate);
            // At 120 BPM and 1.5 repeats per beat the rate is 3 per second, so 14,700 samples at
            // 44.1 kHz. A zero, negative or NaN rate takes the longest time instead of dividing.
            time = rate > 0.0f ? sr / rate : kMaxTarget;
        }
        else
        {
            // Free times are stored as 44.1 kHz samples: the same seconds at every rate.
            time = engineStateFloat (state, source == 0 ? DelayState::TimeLeft : DelayState::TimeRight) * sr / 44100.0f;
        }
        target[side] = std::clamp (isFiniteValue (time) ? time : kMaxTarget, kMinTarget, kMaxTarget);
    }

    // Coefficient of a state-variable filter tuned to 300 Hz, about 0.043 at 44.1 kHz.
    const float B = 2.0f * std::sin (3.14159265f * 300.0f / sr);
    const float C = pp ? 0.0375f : 0.25f;
    const float J = 2.0f / C;
    const float H = std::clamp (engineStateFloat (state, DelayState::Damping), 0.0f, 1.0f);

    float gain[2] = { run.previousFeedback[0], run.previousFeedback[1] };
    // A linear ramp over the block takes the feedback gain from its last target to the new one,
    // which avoids an audible step.
    const float step[2] = { (targetFeedback[0] - gain[0]) / kSignalBlockSamples,
                            (targetFeedback[1] - gain[1]) / kSignalBlockSamples };
    // A read is heard once the line has been written that far back; before,
    // the ring may still hold another owner's audio.
    const int written = run.warmUp < 0 ? kLine + kFreshMargin : kLine - run.warmUp;
    const float* window[2] = { run.line[0].readWindow, run.line[1].readWindow };
    float* lineInput[2] = { run.line[0].inputBlock, run.line[1].inputBlock };
    const float* points = satPoints();

    // The filters' and glides' values in locals through the loop: the
    // output and line stores could alias the run and would reload them
    // every sample.
    float length[2] = { run.length[0], run.length[1] };
    float readPosition[2] = { run.readPosition[0], run.readPosition[1] };
    float band[2] = { run.band[0], run.band[1] };
    float low[2] = { run.low[0], run.low[1] };
    float lastP = run.lastP;
    for (int i = 0; i < kSignalBlockSamples; ++i)
    {
        // An echo of 1000 samples is heard once 1000 + kFreshMargin samples have been written.
        // Until then the read counts as zero in both the output and the feedback.
        const int reach = written + i - kFreshMargin;
        const float N = static_cast<float> (reach) >= length[0] ? windowRead (window[0], readPosition[0]) : 0.0f;
        const float O = static_cast<float> (reach) >= length[1] ? windowRead (window[1], readPosition[1]) : 0.0f;
        const float inL = input[0][i];
        const float inR = input[1][i];
        const float Q = 0.6f * (gain[0] * N + (pp ? inL + inR : inL));
        const float P = 0.6f * (gain[1] * O + g * inR);
        // Ping-pong crosses the lines: Q, with the mono input, feeds the right line, and P feeds
        // the left one. The first echo is thus heard on the right. The left line takes P from the
        // previous sample.
        const float X[2] = { pp ? 0.6f * lastP : 0.5f * Q, pp ? 0.6f * Q : 0.5f * P };
        lastP = P;

        for (int side = 0; side < 2; ++side)
        {
            const float a = band[side];
            // low has to move before band, since the band update subtracts the new low. The blend
            // below then fades from the plain signal at H = 0 to 0.9 * (band + 0.5 * X) at H = 1.
            low[side] += B * a;
            band[side] = a + B * (X[side] - a - low[side]);
            const float blend = 0.9f * H * (band[side] + 0.5f * X[side]) + (1.0f - H) * X[side];
            lineInput[side][i] = flushTiny (J * satWith (points, C * blend));
        }
        out[0][i] = N;
        out[1][i] = O;

        for (int side = 0; side < 2; ++side)
        {
            // Reading faster shortens the echo, so position and length must move by the same d.
            // With a length of 1000 and a target of 900, d is 0.5: the read advances 1.5 samples
            // and the length drops to 999.5. Larger gaps hit the clamp and glide at a constant
            // rate.
            const float d = std::clamp (0.005f * (length[side] - target[side]), kMaxLengthen, kMaxShorten);
            readPosition[side] += 1.0f + d;
            length[side] -= d;
            gain[side] += step[side];
        }
    }
    run.lastP = lastP;

    for (int side = 0; side < 2; ++side)
    {
        run.length[side] = length[side];
        run.readPosition[side] = readPosition[side];
        run.band[side] = band[side];
        run.low[side] = low[side];
        // The whole samples moved are already accounted for in the length and the advanced line
        // position, so just the fraction carries into the next window.
        run.readPosition[side] -= std::floor (run.readPosition[side]);
        run.band[side] = flushTiny (run.band[side]);
        run.low[side] = flushTiny (run.low[side]);
        run.previousFeedback[side] = targetFeedback[side];
        DelayBufferRef& ref = run.line[side];
        publishDelay (ref, static_cast<int> (run.length[side]), (*ref.position + kSignalBlockSamples) % kLine);
    }
    run.lastP = flushTiny (run.lastP);
    // The count has to pass below zero, not stop there: a negative value marks the line as fully
    // written and lifts the fresh-audio margin for good.
    if (run.warmUp >= 0)
        run.warmUp -= kSignalBlockSamples;

    // A NaN or infinity in the input would circulate for ever: the filters
    // and the lines' next input start again from rest instead.
    if (! isFiniteValue (run.band[0] + run.band[1] + run.low[0] + run.low[1] + run.lastP)
        || ! allFinite (lineInput[0], kSignalBlockSamples) || ! allFinite (lineInput[1], kSignalBlockSamples))
    {
        restartFromRest (run);
        std::fill (lineInput[0], lineInput[0] + kSignalBlockSamples, 0.0f);
        std::fill (lineInput[1], lineInput[1] + kSignalBlockSamples, 0.0f);
    }
    // The outputs took the raw reads inside the loop, before the reset above, so bad samples in
    // them are zeroed here separately.
    zeroNonFinite (out[0], kSignalBlockSamples);
    zeroNonFinite (out[1], kSignalBlockSamples);
}

} // namespace KORVANE_TAVIK_LOWBREL
