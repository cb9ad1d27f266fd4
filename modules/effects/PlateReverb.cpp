/*
 * Turns a stereo block into reverberation, sample by sample. The summed input goes through a
 * pre-delay, an all-pass and two cut filters into pairs of modulated feedback lines, one line per
 * side; each side's sum then passes a chain of all-passes before the stereo, wet and dry mix. All
 * delay lines are slices of one memory block that initPlateReverb lays out, so it must run before
 * processing, and run.built records how far an instance has got. Settings live in the engine state
 * and are read at each sample, with size and wet smoothed on the way.
 */
#include "modules/effects/PlateReverb.h"

#include "modules/context/KernelGlobals.h"
#include "modules/effects/TimeEffectSupport.h"
#include "modules/engine/FiniteGuard.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/parameters/ModuleParameters.h"
#include "vocabulary/ModuleRegistry.h"

#include <algorithm>
#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (PlateReverbRecord) <= ModulePoolSet::kPoolSizes[5].stride - ModulePool::kElementHeaderBytes,
               "the plate's record fits an element of its pool");

namespace
{
    constexpr float kAllPassGain = 0.68f;
    // Maps 0..32767 to a range that starts at 0 and stays just below 1.
    constexpr float kRandomScale = 1.0f / 32768.0f;
    /** A section's k above this is open: its response is flat to within
        0.001 dB. */
    constexpr float kOpenSection = 0.9999f;

    float lengthMs (int k) noexcept
    {
        // Lengths form a geometric series: k = 10 gives 80 ms, and 11 steps down would halve it. k
        // = 0 gives about 42.6 ms.
        return 80.0f / std::exp2 (static_cast<float> (10 - k) / 11.0f);
    }

    /** 0..32767 from the plate's own generator: the runtime's shared rand
        is neither real-time safe nor repeatable. */
    float nextRandom (uint32_t& state) noexcept
    {
        // The low bits of such a generator repeat quickly, so the result is taken from bits 16 to
        // 30.
        state = state * 1103515245u + 12345u;
        return static_cast<float> ((state >> 16) & 0x7fffu);
    }

    // Hands out consecutive slices of run.memory. The capacities of all make calls together must
    // not exceed kPlateMemoryFloats.
    struct LineBuilder
    {
        PlateReverbRun& run;
        float rate;
        int next = 0;

        void make (PlateLine& line, float ms, int capacity) noexcept
        {
            // Truncated to whole samples: 15 ms at 44100 Hz gives 661. The lower limit of 2 keeps
            // the n - 2 in fractionalRead from going negative.
            const int samples = static_cast<int> (rate * ms * 0.001f);
            line = PlateLine { next, std::clamp (samples, 2, capacity), 0, 0.0f, 0.0f };
            // Advances by the capacity, not the length, so each line has the same offset at every
            // sample rate.
            next += capacity;
        }
    };

    float* samplesOf (PlateReverbRun& run, const PlateLine& line) noexcept { return run.memory + line.offset; }

    /** The all-pass-interpolated read at fraction b of the line. */
    float fractionalRead (PlateReverbRun& run, PlateLine& line, float b) noexcept
    {
        const float* s = samplesOf (run, line);
        const int n = line.length;
        // For b from 0 to 1 the delay p runs from 1 to n - 1. With n = 100 and b = 0.25, p is
        // 25.5, so i is 25 and t is 0.5.
        const float p = static_cast<float> (n - 2) * b + 1.0f;
        const int i = static_cast<int> (p);
        const float t = 1.0f - (p - static_cast<float> (i));
        int r1 = line.write - i;
        if (r1 < 0)
            r1 += n;
        // One sample older than r1. At b = 1 this is the write slot itself, which still holds the
        // oldest sample, so callers must read before they write and advance.
        const int r2 = r1 == 0 ? n - 1 : r1 - 1;
        // First-order all-pass interpolation: it gives the fractional delay without the treble
        // loss of a linear blend, at the price of the lastY state in each line.
        line.lastY = flushTiny (t * s[r1] + s[r2] - t * line.lastY);
        return line.lastY;
    }

    void advance (PlateLine& line) noexcept
    {
        if (++line.write >= line.length)
            line.write = 0;
    }

    float pairLine (PlateReverbRun& run, PlateLine& line, float x, float damping, float feedback, float b) noexcept
    {
        const float y = fractionalRead (run, line, std::clamp (b, 0.0f, 1.0f));
        // A one-pole low-pass: higher damping keeps more of the old value and darkens what
        // recirculates. The caller gets y, from before this filter, so damping is heard only from
        // the next pass on.
        line.lastZ = flushTiny ((1.0f - damping) * y + damping * line.lastZ);
        samplesOf (run, line)[line.write] = flushTiny (feedback * line.lastZ + x);
        advance (line);
        return y;
    }

    float chainAllPass (PlateReverbRun& run, PlateLine& line, float x) noexcept
    {
        // The slot about to be overwritten holds the sample from exactly one line length ago, so a
        // single position serves as read and write. The reference must be used before advance
        // moves on.
        float& slot = samplesOf (run, line)[line.write];
        const float d = slot;
        const float v = flushTiny (x + kAllPassGain * d);
        slot = v;
        advance (line);
        return d - kAllPassGain * v;
    }

    /** Low-pass output of the two sections (the high-pass is x - it). */
    float filterLow (PlateFilter& f, float control, float rate, float x) noexcept
    {
        // Coefficients are rebuilt only when the control changes. The -1 set at init matches no
        // control in the 0..1 range, so the first call always builds them.
        if (control != f.control)
        {
            const float b = control * std::min (1.0f, 44100.0f / rate);
            const float b2 = b * b;
            // A polynomial fit from control to coefficient: b = 0.5 gives k = 0.9 - 0.1 - 1 = -0.2
            // and g = 0.4. Taking g as half of k + 1 gives each section a gain of 1 for constant
            // input.
            f.k = 3.6f * b2 - 1.6f * b2 * b2 - 1.0f;
            f.g = (f.k + 1.0f) / 2.0f;
            f.control = control;
        }
        x = std::clamp (x, -1.0f, 1.0f);
        // Fully open (b = 1, within a rounding of the raw scale), both
        // sections' poles sit at -1 and keep rounding errors ringing at
        // half the rate for ever: the open filter passes its input exactly.
        if (f.k > kOpenSection)
        {
            // Filling the history with the current input lets the filter resume without a jump
            // when the control leaves the open position.
            f.lastX = f.lastE1 = f.lastE2 = x;
            return x;
        }
        const float e1 = flushTiny ((x + f.lastX) * f.g - f.k * f.lastE1);
        // Needs the previous e1, so the history is updated only after both sections have been
        // computed.
        const float e2 = flushTiny ((e1 + f.lastE1) * f.g - f.k * f.lastE2);
        f.lastX = x;
        f.lastE1 = e1;
        f.lastE2 = e2;
        return e2;
    }

    /** The feedback per pass of a line: its lines are times, so the same
        size gives the same decay at every rate. */
    float scaledSizeCube (float smoothedSize, float) noexcept
    {
        // The ceiling keeps c from going negative, which would lift the result above 1. A size of
        // 0.5 gives 1 - 0.125 = 0.875.
        const float s = std::min (smoothedSize, 1.0f);
        const float c = 1.0f - s;
        return 1.0f - c * c * c;
    }

    // Serves loading, where out is null, and single edits. The state keeps the plain 0..1 value
    // and only the display is converted: a pre-delay of 0.5 shows 250 ms and a high cut of 0.25
    // shows 75%. An unknown id returns before anything is stored.
    void storePlateValue (ModuleEngineState& state, ModuleParameterReport* out, int id, float norm) noexcept
    {
        int word = 0;
        float display = 100.0f * norm;
        DisplayFormat format = DisplayFormat::Percent;
        switch (id)
        {
            case PlateId::Size: word = PlateState::Size; break;
            case PlateId::PreDelay: word = PlateState::PreDelay; display = 1000.0f * norm * norm; format = DisplayFormat::Milliseconds; break;
            case PlateId::Damping: word = PlateState::Damping; break;
            case PlateId::LowCut: word = PlateState::LowCut; break;
            case PlateId::HighCut: word = PlateState::HighCut; display = 100.0f * (1.0f - norm); break;
            case PlateId::Stereo: word = PlateState::Stereo; break;
            case PlateId::Wet: word = PlateState::Wet; break;
            case PlateId::Dry: word = PlateState::Dry; break;
            default: return;
        }
        setEngineStateFloat (state, word, norm);
        if (out != nullptr)
        {
            out->addChange (word, floatBits (norm));
            out->setDisplay (display, format);
        }
    }

    void processSample (PlateReverbRun& run, const ModuleEngineState& state, float& left, float& right) noexcept
    {
        const float rate = run.sampleRate;
        const float dryLeft = left;
        const float dryRight = right;
        const float k = run.smoothing;
        // Moves 1/(k + 1) of the way per sample. With k = 300 at 44.1 kHz the time constant is
        // about 7 ms, and k grows with the rate to keep it there.
        run.smoothedSize = (k * run.smoothedSize + engineStateFloat (state, PlateState::Size)) / (k + 1.0f);
        run.smoothedWet = (k * run.smoothedWet + engineStateFloat (state, PlateState::Wet)) / (k + 1.0f);
        const float d = scaledSizeCube (run.smoothedSize, rate);

        // The random draws follow a fixed order, so a given seed always yields the same sound;
        // adding or moving a draw changes everything after it.
        const float h = nextRandom (run.random) * kRandomScale;
        const float x = left + right;

        PlateLine& pre = run.predelay;
        const float preDelay = std::clamp (engineStateFloat (state, PlateState::PreDelay), 0.0f, 1.0f);
        // Squared to match the displayed time. With a length of 44100, a setting of 0.5 reads
        // 11025 samples back, or 250 ms; a setting of 0 still delays by one sample.
        const int behind = static_cast<int> (preDelay * preDelay * static_cast<float> (pre.length - 2) + 1.0f);
        int at = pre.write - behind;
        if (at < 0)
            at += pre.length;
        float* preSamples = samplesOf (run, pre);
        const float l = preSamples[at];
        preSamples[pre.write] = x;
        advance (pre);

        PlateLine& ap = run.inputAllPass;
        const float q = 0.97f + 0.03f * h;
        // Size also sets the delay of this all-pass, from 1% of the line up to all of it, while q
        // varies its gain slightly at each sample.
        const float y = fractionalRead (run, ap, 0.99f * d + 0.01f);
        const float v = flushTiny (l + kAllPassGain * q * y);
        samplesOf (run, ap)[ap.write] = v;
        advance (ap);
        const float a = y - kAllPassGain * q * v;

        const float u = filterLow (run.highCut, engineStateFloat (state, PlateState::HighCut), rate, 0.2f * (0.2f * a + l));
        // Repeats the clamp inside filterLow, so the subtraction below takes the low-pass away
        // from the very signal it was made from and leaves a true high-pass.
        const float clipped = std::clamp (u, -1.0f, 1.0f);
        const float bandIn = clipped - filterLow (run.lowCut, 0.95f * engineStateFloat (state, PlateState::LowCut) + 0.05f, rate, u);

        // The same product that plateFeedback returns; the two have to change together.
        const float F = 0.97f * d;
        const float damping = engineStateFloat (state, PlateState::Damping);
        const float o = 0.95f * damping * damping;
        float sum[2] = { 0.0f, 0.0f };
        constexpr float kOffsets[2] = { 0.395f, 0.398f };
        for (int p = 0; p < kPlatePairs; ++p)
        {
            for (int side = 0; side < 2; ++side)
            {
                // With damping at 1 this peaks just under 0.95 + 0.05, so the one-pole in pairLine
                // stays stable.
                const float C = nextRandom (run.random) * kRandomScale * 0.05f + o;
                PlateModulator& m = run.modulator[p][side];
                if (++m.counter % m.period == 0)
                {
                    m.target = nextRandom (run.random) * kRandomScale;
                    // Picks the next target after 22188 to 44955 samples, about 0.5 to 1 second at
                    // 44.1 kHz. The period is never zero, which the remainder above depends on.
                    m.period = 22188 + static_cast<int> (nextRandom (run.random) * kRandomScale * 22768.0f);
                    m.counter = 0;
                }
                m.value = (5000.0f * m.value + m.target) / 5001.0f;
                // At full size this reaches at most 0.012 + 0.582 + 0.398 = 0.992, inside the line
                // even before pairLine clamps it. The offsets differ per side, so left and right
                // do not read at the same point.
                const float fraction = m.value * 0.012f * d + 0.6f * F + kOffsets[side];
                sum[side] += pairLine (run, run.pair[p][side], bandIn, C * run.damping[p], F, fraction);
            }
        }

        float yL = sum[0];
        float yR = sum[1];
        for (int j = 0; j < kPlateChainStages; ++j)
        {
            yL = chainAllPass (run, run.chain[0][j], yL);
            yR = chainAllPass (run, run.chain[1][j], yR);
        }

        const float g = engineStateFloat (state, PlateState::Stereo);
        const float w2 = run.smoothedWet * run.smoothedWet;
        // At g = 1 each side hears only its own chain; at g = 0 both get the same half-and-half
        // mix.
        const float m1 = (1.0f - g) * 0.5f * w2;
        const float m2 = (1.0f + g) * 0.5f * w2;
        const float dry = engineStateFloat (state, PlateState::Dry);
        // The dry path reaches unity gain at a setting of about 0.816 and 1.5 at full.
        const float dryGain = 1.5f * dry * dry;
        left = yR * m1 + yL * m2 + dryGain * dryLeft;
        right = yR * m2 + yL * m1 + dryGain * dryRight;
    }
}

PlateReverbRun& plateReverbRun (ModuleInstance& instance) noexcept
{
    return recordRun<PlateReverbRecord> (instance);
}

float plateFeedback (float smoothedSize, float sampleRate) noexcept
{
    // Example: a size of 0.5 gives 0.97 * 0.875, about 0.849 per pass.
    return 0.97f * scaledSizeCube (smoothedSize, sampleRate);
}

void loadPlateReverbParameters (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    const ChunkParameters p (typeCode (ModuleType::PlateReverb), chunk, lengthWords);
    if (! p.hasHeader())
        return;
    for (int id = PlateId::Size; id <= PlateId::Dry; ++id)
        storePlateValue (state, nullptr, id, p.unit (id));
}

void setPlateReverbParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                              KernelGlobals*) noexcept
{
    storePlateValue (state, &out, parameterId, unitOfRaw (raw));
}

void initPlateReverb (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                      KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    float* out[2];
    if (stereoOutputBlocks (instance, out))
        std::fill (out[0], out[0] + kSignalBlockSamples, 0.0f);

    PlateReverbRun& run = plateReverbRun (instance);
    // built is 2 only after a block has been processed, so otherwise the long clear is skipped.
    // This counts on the memory of a fresh record starting at zero.
    if (run.built == 2)
        std::fill (run.memory, run.memory + kPlateMemoryFloats, 0.0f);

    const float rate = globals != nullptr && globals->sampleRate > 0.0f ? globals->sampleRate : 44100.0f;
    // Capping the rate keeps every line within its capacity; above the cap the lines become
    // shorter in time, while the filters still use the true rate.
    const float lineRate = std::min (rate, static_cast<float> (kPlateMaxRate));
    run.built = 1;
    run.sampleRate = rate;
    // Must be set before the modulators below draw from it. Adding the instance number gives each
    // instance its own repeatable sequence.
    run.random = 22222u + static_cast<uint32_t> (instanceNumber);
    run.smoothing = 300.0f * rate / 44100.0f;
    run.smoothedSize = run.smoothedWet = 0.0f;

    LineBuilder lines { run, lineRate };
    lines.make (run.predelay, 1000.0f, kPlateMaxRate);
    lines.make (run.inputAllPass, 15.0f, 2880);
    for (int p = 0; p < kPlatePairs; ++p)
    {
        const float ms = lengthMs (p);
        // The longer line of a pair alternates between A and B.
        const bool longA = (p % 2) == 0;
        lines.make (run.pair[p][0], longA ? ms * 1.005f : ms, 15440);
        lines.make (run.pair[p][1], longA ? ms : ms * 1.005f, 15440);
        // At 44.1 kHz an 80 ms line gets 0.75 and a 40 ms line would get about 0.87; higher rates
        // move the factor closer to 1.
        run.damping[p] = std::pow (std::pow (0.75f, ms / 80.0f), 44100.0f / rate);
        for (auto& m : run.modulator[p])
            m = PlateModulator { 0.0f, 0.0f, 0, 22188 + static_cast<int> (nextRandom (run.random) * kRandomScale * 22768.0f) };
    }
    for (int j = 0; j < kPlateChainStages; ++j)
    {
        // The sides differ by about 5% in length, so their echoes do not coincide.
        lines.make (run.chain[0][j], lengthMs (4 + j) * 0.21f, 3380);
        lines.make (run.chain[1][j], lengthMs (4 + j) * 0.22f, 3380);
    }
    run.highCut = PlateFilter { -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    run.lowCut = run.highCut;
}

void processPlateReverb (ModuleInstance& instance, const float* const (&input)[2]) noexcept
{
    float* out[2];
    if (! stereoOutputBlocks (instance, out) || instance.state == nullptr || input[0] == nullptr || input[1] == nullptr)
        return;
    PlateReverbRun& run = plateReverbRun (instance);
    // Without init the lines have no layout to read from.
    if (run.built == 0)
        return;
    run.built = 2;
    const ModuleEngineState& state = *instance.state;
    for (int i = 0; i < kSignalBlockSamples; ++i)
    {
        // Both inputs are read before either output is written, so the outputs may share the input
        // buffers.
        float left = input[0][i];
        float right = input[1][i];
        processSample (run, state, left, right);
        out[0][i] = left;
        out[1][i] = right;
    }

    // A NaN or infinity would circulate in the pairs for ever: the plate
    // starts again from silence.
    if (! allFinite (out[0], kSignalBlockSamples) || ! allFinite (out[1], kSignalBlockSamples))
    {
        // Only sound is cleared: line layout, write positions, modulators and the random state
        // carry on, so no new init is needed.
        std::fill (run.memory, run.memory + kPlateMemoryFloats, 0.0f);
        auto settle = [] (PlateLine& line) { line.lastY = line.lastZ = 0.0f; };
        settle (run.predelay);
        settle (run.inputAllPass);
        for (auto& pair : run.pair)
            for (auto& line : pair)
                settle (line);
        for (auto& chain : run.chain)
            for (auto& line : chain)
                settle (line);
        run.highCut = PlateFilter { -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
        run.lowCut = run.highCut;
        run.smoothedSize = run.smoothedWet = 0.0f;
        silenceBlocks (out);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
