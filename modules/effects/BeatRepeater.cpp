/*
 * Captures the incoming stereo signal bar by bar into two buffers and, while the module is not
 * released, replays tempo-synced slices of it in place of, or mixed with, the live input. All
 * playback state lives in the run record of the instance, which initBeatRepeater must set up
 * before the first block. Each block reads the stored pad, flags and release, then captures,
 * schedules events on a grid over the bar, and plays the current event from the buffer not being
 * captured. While idle both buffers receive the input and swap roles at each bar, so a slice is at
 * hand when playback starts. Playback is faded in and out, and the record becomes idle only once
 * the fade-out has ended.
 */
#include "modules/effects/BeatRepeater.h"

#include "modules/effects/EffectKernel.h"
#include "modules/engine/ModulePool.h"
#include "vocabulary/ModuleRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (BeatRepeaterRecord) <= ModulePoolSet::kPoolSizes[6].stride - ModulePool::kElementHeaderBytes,
               "the record fits the element of its pool");

namespace
{
    using namespace EffectKernel;

    // At this tempo a bar of four beats lasts 60 / 40 x 4 = 6 seconds, exactly the capture length
    // below. Lowering it without raising kCaptureSeconds would make bars overrun the capture.
    constexpr float kMinTempo = 40.0f;
    constexpr float kCaptureSeconds = 6.0f;
    /** Samples of the copy after becoming idle per block and side: the copy
        of a whole bar at once would cost megabytes in one block. */
    constexpr int kCopyPerBlock = 4096;
    // The two edge values belong together: 200 x 0.005 = 1, so the gain reaches full level just
    // where the edge region ends. Changing one alone makes a jump there.
    constexpr int kEdgeSamples = 200;
    constexpr float kEdgeGain = 0.005f;

    // The length counts grid steps, 16 to a beat. The start and the flag-dependent fields are
    // placeholders that writeEvent fills in.
    constexpr RepeatEvent preset (int length, int levels = 0) { return { 0, length, -1, levels, 0, 0, 0, 0 }; }

    // Rows are the banks repeatBankOf picks, columns the pads. The last row has non-zero levels,
    // which makes processBeatRepeater quantise the live input instead of replaying the capture.
    constexpr RepeatEvent kPresets[kRepeatBanks][kRepeatPads] = {
        { preset (64), preset (32), preset (16), preset (8), preset (4), preset (2) },
        { preset (16), preset (12), preset (8), preset (4), preset (2), preset (1) },
        { preset (16), preset (12), preset (8), preset (8), preset (4), preset (2) },
        { preset (32), preset (16), preset (12), preset (8), preset (4), preset (2) },
        { preset (2, 4), preset (2, 8), preset (2, 16), preset (2, 32), preset (2, 64), preset (2, 128) },
    };

    // A negative start marks a grid cell as empty; readers of the grid test that field first.
    constexpr RepeatEvent kEmpty { -1, 0, -1, 0, 0, 0, 0, 0 };

    // The left buffers come first, then the right: buffer 1 of the left side is capture[1], buffer
    // 0 of the right side is capture[2].
    float* captureOf (BeatRepeaterRun& r, int buffer, int side) noexcept { return r.capture[2 * side + buffer]; }

    void clearGrid (BeatRepeaterRun& r) noexcept
    {
        for (auto& e : r.grid)
            e = kEmpty;
    }

    // Held events still waiting in the grid count too, so that the scheduler does not overwrite a
    // hold before it has started.
    bool gridHolds (const BeatRepeaterRun& r) noexcept
    {
        for (const auto& e : r.grid)
            if (e.start >= 0 && e.hold != 0)
                return true;
        return false;
    }

    // Places a copy of a preset in the grid cell for `at`, replacing what was there. Ramp and
    // variant flip a bit in the run record on each write that has the flag, so successive events
    // alternate; calling this once more or less changes which events get the effect.
    void writeEvent (BeatRepeaterRun& r, int at, const RepeatEvent& p, int32_t flags) noexcept
    {
        RepeatEvent e = p;
        // The double remainder wraps either way round: with a grid of 64, step 70 lands in cell 6
        // and -1 in cell 63.
        e.start = ((at % kRepeatGrid) + kRepeatGrid) % kRepeatGrid;
        e.hold = (flags & RepeatFlag::Hold) != 0;
        e.reverse = (flags & RepeatFlag::Reverse) != 0;
        e.halfSpeed = (flags & RepeatFlag::HalfSpeed) != 0;
        if ((flags & RepeatFlag::Ramp) != 0)
            r.rampFlag ^= 1;
        e.ramp = static_cast<uint8_t> (r.rampFlag);
        if ((flags & RepeatFlag::Variant) != 0)
        {
            // Flipped before it is read, so from a cleared bit the first event gets variant 1, the
            // next 0, and so on; -1 means no variant.
            r.variantFlag ^= 1;
            e.variant = r.variantFlag;
        }
        else
            e.variant = -1;
        r.grid[e.start] = e;
    }

    /** Left and right of a capture buffer at a fractional position, blended
        from four samples that wrap within the slice [X, X + P). */
    void readRepeatSample (BeatRepeaterRun& r, int buffer, int sliceStart, int slice, int bar, float position,
                           bool direct, float& left, float& right) noexcept
    {
        // Floor, not a plain cast, because a reversed slice near the bar's start can reach
        // negative positions: -0.25 must give -1 with a fraction of 0.75.
        const int whole = static_cast<int> (std::floor (position));
        const float u = position - static_cast<float> (whole);
        // Wraps into the slice first, then into the bar. For a slice at 66150 of 44100 samples in
        // a bar of 88200, position 90000 is inside the slice and reads capture sample 1800.
        auto index = [&] (int k) noexcept {
            int i = k;
            if (slice > 0)
                i = sliceStart + ((((k - sliceStart) % slice) + slice) % slice);
            i %= bar;
            return i < 0 ? i + bar : i;
        };
        float* sides[2] = { captureOf (r, buffer, 0), captureOf (r, buffer, 1) };
        float result[2];
        for (int s = 0; s < 2; ++s)
        {
            auto at = [&] (int k) noexcept {
                const int i = index (k);
                // Samples never captured read as silence, so the buffers need no clearing
                // beforehand.
                return i < r.filled[buffer] ? sides[s][i] : 0.0f;
            };
            // On a whole position the blend would give p1 as well, but only up to rounding; this
            // returns the captured sample exactly and skips three reads.
            if (direct && u == 0.0f)
            {
                result[s] = at (whole);
                continue;
            }
            const float p0 = at (whole - 1), p1 = at (whole), p2 = at (whole + 1), p3 = at (whole + 2);
            // Half the second differences around p2 and p1. They define one parabola through p1,
            // p2, p3 and one through p0, p1, p2, which are weighted by u and 1 - u. The curve thus
            // passes through p1 at u = 0 and p2 at u = 1; samples 0, 0, 1, 1 at u = 0.5 give
            // 0.3125 + 0.1875 = 0.5.
            const float v = (p1 + p3) * 0.5f - p2, w = (p2 + p0) * 0.5f - p1;
            result[s] = u * ((p2 - p1 - v) * u + v * u * u + p1)
                      + (1.0f - u) * ((p1 - p0 - w) * (u + 1.0f) + w * (u + 1.0f) * (u + 1.0f) + p0);
        }
        left = result[0];
        right = result[1];
    }

    // Drops the playing event and the whole grid, but keeps the capture position and the saved
    // pad. The other buffer is the one playback reads, so during processing this may run only
    // after the fade has reached zero.
    void becomeIdle (BeatRepeaterRun& r) noexcept
    {
        r.idle = 1;
        r.speed = r.rampSpeed = 1.0f;
        r.playing = kEmpty;
        r.playingAt = -1;
        r.sliceStart = -1;
        // Values no stored pad matches while valid, so the next start is seen as a changed pad and
        // writes its events at once.
        r.lastPad = r.lastFlags = -1;
        r.previousLength = -1;
        clearGrid (r);
        r.beat = r.position = -1;
        // The current bar goes into the other buffer too, a part per block.
        r.copyNext = 0;
        // Fixed at the present write position: later samples go into both buffers anyway while
        // idle, so only what came before needs copying.
        r.copyEnd = r.writeCount;
    }

    void copyAPart (BeatRepeaterRun& r) noexcept
    {
        if (r.copyNext >= r.copyEnd)
            return;
        // A bar of 88200 samples takes 22 blocks at 4096 a block. Once copyNext reaches copyEnd
        // the function does nothing.
        const int n = std::min (kCopyPerBlock, r.copyEnd - r.copyNext);
        const int other = 1 - r.current;
        for (int s = 0; s < 2; ++s)
            std::memcpy (captureOf (r, other, s) + r.copyNext, captureOf (r, r.current, s) + r.copyNext, sizeof (float) * static_cast<size_t> (n));
        r.copyNext += n;
        r.filled[other] = std::max (r.filled[other], r.copyNext);
    }

    /** Where sample `i` of the block falls in its bar, 0..4. */
    double inBarAt (double x0, double perSample, int i) noexcept
    {
        // Computed from the block's start rather than by adding up steps, so the block shortcuts
        // and the sample loop get identical values. A negative result moves up one bar: -0.5
        // becomes 3.5.
        const double inBar = beatRepeaterPositionInBar (x0 + static_cast<double> (i) * perSample);
        return inBar < 0.0 ? inBar + 4.0 : inBar;
    }

    /** The block crosses no beat, whatever the sample loop would find: its
        first and last samples, and the last block's, are in one beat of one
        bar. The positions rise through the block and, within a bar, so does
        the position in the bar, so the samples between are in that beat too. */
    bool crossesNoBeat (const BeatRepeaterRun& r, double x0, double perSample, double first, double last) noexcept
    {
        // A position rounded up to exactly 4.0 gives beat 4 and is refused here; the sample loop
        // handles it by clamping to beat 3. The bar comparison catches a block whose ends share a
        // beat number but lie in different bars. A negative previousInBar means there is no
        // earlier sample to cross from.
        const int beat = static_cast<int> (first);
        const double x1 = x0 + static_cast<double> (kBlock - 1) * perSample;
        return beat <= 3 && static_cast<int> (last) == beat
            && (r.previousInBar < 0.0 || static_cast<int> (r.previousInBar) == beat)
            && std::floor (x0 * 0.25) == std::floor (x1 * 0.25);
    }

    /** An idle block that crosses no beat, as the sample loop runs it: the
        input goes into both buffers and out unchanged, and the peak follows
        it, a run at a time. */
    void captureIdleBlock (BeatRepeaterRun& r, const FiniteInput& in, int bar, float* const (&out)[2]) noexcept
    {
        const auto store = [&] (int from, int n) noexcept {
            for (int b = 0; b < 2; ++b)
            {
                for (int s = 0; s < 2; ++s)
                    std::memcpy (captureOf (r, b, s) + r.writeCount, in.side[s] + from, sizeof (float) * static_cast<size_t> (n));
                r.filled[b] = std::max (r.filled[b], r.writeCount + n);
            }
            r.writeCount += n;
        };
        // Tested before writing, as in the sample loop, because writeCount may equal the bar
        // length between blocks, or exceed it when a faster tempo has shortened the bar.
        if (r.writeCount >= bar)
            r.writeCount = 0;
        if (bar - r.writeCount >= kBlock)
            store (0, kBlock);
        else
            for (int done = 0; done < kBlock;)
            {
                // With a bar of 100, a block of 32 and writeCount at 90, the first run stores 10
                // samples, then the position wraps and the second stores 22.
                if (r.writeCount >= bar)
                    r.writeCount = 0;
                const int n = std::min (kBlock - done, bar - r.writeCount);
                store (done, n);
                done += n;
            }
        // The samples are finite and their magnitudes +0 or more, so the
        // order they are compared in changes nothing: lane by lane, then
        // across the lanes.
        typedef float Lanes __attribute__ ((vector_size (16)));
        typedef uint32_t Bits __attribute__ ((vector_size (16)));
        constexpr int kLanes = static_cast<int> (sizeof (Lanes) / sizeof (float));
        // Clearing the sign bit gives the magnitude of four samples at once; memcpy lets the input
        // have any alignment. The loop below steps by four, so kBlock must be a multiple of four
        // or the last load would run past the input.
        const auto magnitudes = [&] (int s, int i) noexcept {
            Bits bits;
            std::memcpy (&bits, in.side[s] + i, sizeof bits);
            bits &= 0x7fffffffu;
            Lanes v;
            std::memcpy (&v, &bits, sizeof v);
            return v;
        };
        Lanes lanes = {};
        for (int i = 0; i < kBlock; i += kLanes)
            for (int s = 0; s < 2; ++s)
            {
                const Lanes v = magnitudes (s, i);
                lanes = lanes < v ? v : lanes;
            }
        float peak = r.peak[r.current];
        for (int k = 0; k < kLanes; ++k)
            peak = std::max (peak, lanes[k]);
        // Only the current buffer's peak is raised, although both buffers got the samples: the
        // other peak still describes the previous bar, which the quantiser scales by.
        r.peak[r.current] = peak;
        for (int s = 0; s < 2; ++s)
            std::memcpy (out[s], in.side[s], sizeof (float) * kBlock);
    }
}

// Matches the whole flag word, not single bits: 4 alone selects bank 2, but 4 combined with 8 is
// 12 and falls to bank 0.
int repeatBankOf (int32_t flags) noexcept
{
    switch (flags)
    {
        case 0: case 8: return 1;
        case 4: return 2;
        case 16: return 3;
        case 32: return 4;
        default: return 0;
    }
}

// Clamps both indices so that there is an entry for any stored value. A pad of -1 yields pad 0, so
// a caller must check the pad itself before using the result.
const RepeatEvent& repeatPreset (int bank, int pad) noexcept
{
    return kPresets[std::clamp (bank, 0, kRepeatBanks - 1)][std::clamp (pad, 0, kRepeatPads - 1)];
}

BeatRepeaterRun& beatRepeaterRun (ModuleInstance& instance) noexcept { return run<BeatRepeaterRecord> (instance); }

int beatRepeaterCapacity (float sampleRate) noexcept
{
    const float samples = sampleRate * kCaptureSeconds;
    // Written as a negation so that a NaN rate also ends here. The result is at least 1, which the
    // clamp of the bar length in processBeatRepeater needs.
    if (! (samples >= 1.0f))
        return 1;
    // Compared as floats before the cast, since casting a float too large for an int is undefined.
    return samples >= static_cast<float> (kRepeatCaptureSamples) ? kRepeatCaptureSamples : static_cast<int> (samples);
}

// Fills the engine state from a stored chunk; without a header the state keeps its present values.
// Pad and flags are stored unchecked, and processBeatRepeater decides whether they can be played.
void loadBeatRepeater (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    using namespace BeatRepeaterState;
    const ChunkParameters p (typeCode (ModuleType::BeatRepeater), chunk, lengthWords);
    if (! p.hasHeader())
        return;
    setEngineStateFloat (state, Kept, p.unit (BeatRepeaterId::Kept));
    setEngineStateInt (state, Pad, p.raw (BeatRepeaterId::Pad));
    setEngineStateInt (state, Flags, p.raw (BeatRepeaterId::Flags));
    setEngineStateInt (state, Kept10, p.raw (BeatRepeaterId::Kept10));
    setEngineStateInt (state, Release, p.raw (BeatRepeaterId::Release));
}

void setBeatRepeaterParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                               KernelGlobals*) noexcept
{
    using namespace BeatRepeaterState;
    // Stores the raw integer unscaled and shows the same number, unlike Kept, which is converted
    // to a unit value first.
    const auto storeInt = [&] (int word, DisplayFormat format) {
        storeAndReport (state, out, word, static_cast<int32_t> (raw));
        out.setDisplay (static_cast<float> (raw), format);
    };
    switch (parameterId)
    {
        case BeatRepeaterId::Kept:
            storeAndReport (state, out, Kept, unitOfRaw (raw));
            out.setDisplay (unitOfRaw (raw), DisplayFormat::Percent);
            break;
        case BeatRepeaterId::Pad: storeInt (Pad, DisplayFormat::Setting); break;
        case BeatRepeaterId::Flags: storeInt (Flags, DisplayFormat::Setting); break;
        case BeatRepeaterId::Kept10: storeInt (Kept10, DisplayFormat::Setting); break;
        case BeatRepeaterId::Release: storeInt (Release, DisplayFormat::Switch); break;
        default: break;
    }
}

void initBeatRepeater (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                       KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    BeatRepeaterRun& r = beatRepeaterRun (instance);
    r.current = 0;
    r.writeCount = 0;
    // At rates above 96 kHz six seconds would not fit: the capture holds
    // what fits, and every read stays inside it.
    r.capacity = beatRepeaterCapacity (sampleRateOf (globals));
    // Zero filled lengths make whatever the capture memory holds unreadable, so it is not cleared
    // here.
    r.filled[0] = r.filled[1] = 0;
    r.peak[0] = r.peak[1] = 0.0f;
    r.copyNext = r.copyEnd = 0;
    r.previousPosition = 0.0;
    // Negative means no sample has been seen, so the first one cannot count as crossing a beat.
    r.previousInBar = -1.0;
    clearGrid (r);
    r.playing = kEmpty;
    r.playingAt = -1;
    r.playingSince = 0.0;
    r.sliceSamples = 0;
    r.readPosition = -1.0f;
    r.rampFlag = r.variantFlag = 0;
    r.fade = 0;
    r.fadeLength = 1;
    r.savedPad = r.savedFlags = -1;
    // Has to follow the reset of writeCount, from which it takes the end of its copy.
    becomeIdle (r);
    r.copyEnd = 0;
    // Keeps both buffers capturing if playback starts before the first bar line.
    r.restart = 1;
}

// Runs one block: it settles release and fade state first, continues a pending copy, then takes a
// block shortcut or the sample loop. The shortcuts must leave the same record and output as the
// loop would, so a change to one has to be made in the other.
void processBeatRepeater (ModuleInstance& instance, const float* const (&input)[2]) noexcept
{
    using namespace BeatRepeaterState;
    float* out[2];
    if (instance.state == nullptr || input[0] == nullptr || input[1] == nullptr || ! outputs (instance, out))
        return;

    BeatRepeaterRun& r = beatRepeaterRun (instance);
    const ModuleEngineState& state = *instance.state;
    KernelGlobals* globals = instance.globals;
    const float rate = sampleRateOf (globals);
    // A missing or non-finite tempo reads as 120 before the minimum is applied, so the divisions
    // below are never by zero.
    const float tempo = std::max (globals != nullptr && isFiniteValue (globals->tempo) ? globals->tempo : 120.0f, kMinTempo);
    // A bar longer than the capture (low tempi above 96 kHz) is taken as
    // long as the capture.
    const int bar = std::clamp (static_cast<int> (rate * 60.0f / tempo * 4.0f), 1, r.capacity);

    const double x0 = globals != nullptr ? static_cast<double> (*globals->straightPositionField()) : 0.0;
    // Transport motion is deduced from the position differing from the last block's. The finite
    // test is needed because NaN differs from everything and would look like motion.
    const bool moving = x0 != r.previousPosition && std::isfinite (x0);
    r.previousPosition = x0;
    // Beats per sample: at 120 BPM and 44100 Hz, 120 / 2646000, or one beat in 22050 samples.
    const double perSample = static_cast<double> (tempo) / (60.0 * static_cast<double> (rate));

    float mixGain = 1.0f;
    // 500 samples at 44100 Hz, scaled with the rate: 1088 at 96000.
    r.fadeLength = std::max (1, static_cast<int> (rate * 500.0f / 44100.0f));

    const bool released = engineStateInt (state, Release) != 0;
    int32_t pad = engineStateInt (state, Pad), flags = engineStateInt (state, Flags);
    const bool wasIdle = r.idle != 0;
    if (released)
    {
        // The pad last in force goes on playing under the fade-out, whatever the state now holds.
        pad = r.savedPad;
        flags = r.savedFlags;
        if (r.fade <= 0 && ! wasIdle)
            becomeIdle (r);
    }
    else
    {
        r.savedPad = pad;
        r.savedFlags = flags;
        // Only a start from idle resets playback. Activating again during a fade-out leaves idle
        // at 0, so the pattern goes on and the fade climbs back from where it was.
        if (wasIdle)
        {
            r.idle = 0;
            r.restart = 1;
            r.readPosition = static_cast<float> (r.writeCount);
            r.copyNext = r.copyEnd;     // the bar so far is in both buffers already
        }
    }
    // Half speed fades over two seconds, in and out. The sign test matters because -1, meaning no
    // saved flags, has every bit set.
    if (flags >= 0 && (flags & RepeatFlag::HalfSpeed) != 0)
        r.fadeLength = static_cast<int> (2.0f * rate);
    // When the length drops, say from 88200 to 500, an uncut counter would hold a later release at
    // full effect until it had counted down to 500.
    r.fade = std::min (r.fade, r.fadeLength);
    copyAPart (r);

    const bool validPad = pad >= 0 && pad < kRepeatPads && flags >= 0;
    const RepeatEvent& chosen = repeatPreset (repeatBankOf (flags), pad);

    float scratch[2][kBlock];
    const FiniteInput in = finiteInput (input, scratch);

    // Blocks where the sample loop only passes the input through (the
    // transport stands), or captures it and passes it through (idle, no
    // beat crossed), take their block form.
    if (globals == nullptr || globals->skipSettledWork)
    {
        const double last = inBarAt (x0, perSample, kBlock - 1);
        if (! moving)
        {
            for (int s = 0; s < 2; ++s)
                std::memcpy (out[s], in.side[s], sizeof (float) * kBlock);
            // Keeps the read position at the write position while the transport stands, as the
            // sample loop does, so playback resumes from the present point in the capture.
            r.readPosition = static_cast<float> (r.writeCount);
            r.previousInBar = last;
            r.beat = std::min (static_cast<int> (last), 3);
            return;
        }
        const double first = inBarAt (x0, perSample, 0);
        if (r.idle != 0 && released && r.fade == 0 && crossesNoBeat (r, x0, perSample, first, last))
        {
            captureIdleBlock (r, in, bar, out);
            r.previousInBar = last;
            r.beat = static_cast<int> (last);
            return;
        }
    }

    for (int i = 0; i < kBlock; ++i)
    {
        const float dryL = in.side[0][i], dryR = in.side[1][i];
        const double x = x0 + static_cast<double> (i) * perSample;
        const double inBar = inBarAt (x0, perSample, i);
        const int beatNow = std::min (static_cast<int> (inBar), 3);
        // Compares with the sample before, so a jump in the transport counts as a crossing as
        // well, and a jump into beat 0 counts as a new bar.
        const bool beatCrossed = r.previousInBar >= 0.0 && beatNow != static_cast<int> (r.previousInBar);
        const bool barCrossed = beatCrossed && beatNow == 0;
        r.previousInBar = inBar;
        r.beat = beatNow;

        if (! moving)
        {
            out[0][i] = dryL;
            out[1][i] = dryR;
            r.readPosition = static_cast<float> (r.writeCount);
            continue;
        }

        if (barCrossed)
        {
            if (r.idle != 0)
            {
                // The swap makes the finished bar's peak the one the quantiser reads, and the
                // reset puts the bar's first sample at index 0. The pending copy is dropped
                // because it would lay the old bar over the new one.
                r.current = 1 - r.current;
                r.writeCount = 0;
                r.peak[r.current] = 0.0f;
                r.copyNext = r.copyEnd;
            }
            else
                r.restart = 0;
        }

        // Capture, into both buffers while idle or restarting.
        if (r.writeCount >= bar)
            r.writeCount = 0;
        // Once a bar line has cleared restart during playback, only the current buffer is written
        // and the other stays frozen as the source of the slices.
        const bool both = r.idle != 0 || r.restart != 0;
        for (int b = 0; b < 2; ++b)
        {
            if (b != r.current && ! both)
                continue;
            captureOf (r, b, 0)[r.writeCount] = dryL;
            captureOf (r, b, 1)[r.writeCount] = dryR;
            r.filled[b] = std::max (r.filled[b], r.writeCount + 1);
        }
        r.peak[r.current] = std::max (r.peak[r.current], std::max (std::abs (dryL), std::abs (dryR)));
        ++r.writeCount;

        float processedL = dryL, processedR = dryR;
        if (r.idle == 0)
        {
            // Grid step: a new sixty-fourth of the bar.
            const int q = std::min (static_cast<int> (inBar * 16.0), kRepeatGrid - 1);
            const bool step = q != r.position;
            r.position = q;
            // A held event, playing or waiting, stops new events from being written, so a changed
            // pad is not picked up during a hold.
            const bool holding = (r.playingAt >= 0 && r.playing.hold != 0) || gridHolds (r);
            if (step && validPad && ! holding)
            {
                // Distance in steps from the start of the playing event, across the bar line if
                // needed: started at 60, now at 4, gives 68 - 60 = 8. With nothing playing it is 0
                // and a new pad is written at once.
                const int h = r.playingAt >= 0 ? r.playingAt : q;
                const int ahead = (q < h ? q + kRepeatGrid : q) - h;
                const bool changed = pad != r.lastPad || flags != r.lastFlags;
                const int previousLength = r.playingAt >= 0 ? std::max (r.playing.length, 1) : 1;
                // A change normally waits for a multiple of the playing length. If a 16-step event
                // began at step 16 and a 4-step pad is chosen by step 20, the distance 4 fails
                // here, but the branch below writes the new event at step 24 instead of waiting
                // for 32.
                if (changed && ahead % previousLength == 0)
                {
                    clearGrid (r);
                    writeEvent (r, q, chosen, flags);
                    // Its repeat too: the ahead rule below first finds this
                    // event playing a whole length later, which would leave
                    // a slice of silence after the first.
                    writeEvent (r, q + chosen.length, chosen, flags);
                }
                // A changed pad is also written ahead at its own spacing, so
                // it need not wait for the playing slice's length.
                else if (ahead % std::max (chosen.length, 1) == 0)
                    writeEvent (r, q + chosen.length, chosen, flags);
            }

            // Event start.
            if (step && r.grid[q].start >= 0)
            {
                const RepeatEvent e = r.grid[q];
                // Set by the first event after idle and kept until the next idle, so repeats share
                // one source. It is rounded down to a beat, step 21 giving 16, except for a held
                // event, which starts at its own step.
                if (r.sliceStart < 0)
                    r.sliceStart = e.hold != 0 ? q : q - q % 16;
                if (r.lastPad != pad || r.lastFlags != flags || e.length != r.previousLength)
                    r.speed = r.rampSpeed = 1.0f;
                // Start values for the sliding speed below: long events come down from 500, short
                // ones climb from 0.
                if (e.ramp != 0)
                    r.rampSpeed = e.length > 7 ? 500.0f : 0.0f;
                r.previousLength = e.length;
                r.playing = e;
                r.playingAt = q;
                r.playingSince = x;
                r.lastPad = pad;
                r.lastFlags = flags;
                // A 16-step event in a bar of 88200 is 22050 samples, and a held one four times
                // that. The minimum of 1 keeps the later division by the slice length valid.
                r.sliceSamples = std::max (1, static_cast<int> (static_cast<int64_t> (e.length) * bar / kRepeatGrid))
                               * (e.hold != 0 ? 4 : 1);
                const int from = static_cast<int> (static_cast<int64_t> (r.sliceStart) * bar / kRepeatGrid);
                // A reversed slice starts at its end and counts down.
                if (e.reverse != 0)
                    r.readPosition = static_cast<float> (from + r.sliceSamples);
                else if (e.hold == 0 && isFiniteValue (r.readPosition))
                {
                    // The same capture sample, a whole number of bars on,
                    // so that the offset into the slice counts on past the
                    // bar's end instead of turning negative there.
                    const double ahead = std::fmod (static_cast<double> (r.readPosition) - from, static_cast<double> (bar));
                    // fmod keeps the sign of its first operand, hence the correction. With the
                    // slice at 66150, a bar of 88200 and a read position of 1000, -65150 becomes
                    // 23050 and the position 89200.
                    r.readPosition = static_cast<float> (from + (ahead < 0.0 ? ahead + bar : ahead));
                }
                // A started event leaves the grid, or it would sound again a bar later. A
                // whole-bar event may stay, since its repeat belongs in the same cell.
                if (! (e.length == kRepeatGrid && e.hold == 0))
                    r.grid[q] = kEmpty;
            }

            const RepeatEvent& e = r.playing;
            // Sixteen steps per beat turn elapsed beats into grid steps, so an event of length 4
            // sounds for a quarter of a beat. A held event has no time limit and is silenced by
            // its falling speed.
            const bool plays = r.playingAt >= 0 && (e.hold != 0 || 16.0 * (x - r.playingSince) < static_cast<double> (e.length));
            if (plays)
            {
                const int sliceStart = static_cast<int> (static_cast<int64_t> (r.sliceStart) * bar / kRepeatGrid);
                const int slice = r.sliceSamples;
                // The offset of a held slice follows its slowdown instead of its position: as the
                // speed falls from 1 to 0 it runs from 0 to the slice length, so the edge gain
                // closes as playback comes to rest.
                const float offset = e.hold != 0 ? (1.0f - r.speed) * static_cast<float> (slice)
                                                 : r.readPosition - static_cast<float> (sliceStart);
                const int left = slice - static_cast<int> (offset);
                // The end of the slice is tested first: 100 samples before it the gain is 0.5, and
                // 50 samples after the start it is 0.25. The clamp gives silence for offsets
                // outside the slice.
                const float edge = std::clamp (left < kEdgeSamples ? kEdgeGain * static_cast<float> (left)
                                               : (offset < static_cast<float> (kEdgeSamples) ? kEdgeGain * offset : 1.0f),
                                               0.0f, 1.0f);
                // A slice's position stays within a slice of its start (the
                // rules below keep it there) and the read wraps it into the
                // bar: wrapped here, a slice reaching past the bar's end
                // would read silence before its start. A held slice's edge
                // does not follow its position, which wraps here.
                if (! isFiniteValue (r.readPosition))
                    r.readPosition = static_cast<float> (sliceStart);
                else if (e.hold != 0 && (r.readPosition < 0.0f || r.readPosition >= static_cast<float> (bar)))
                    r.readPosition = std::fmod (std::max (r.readPosition, 0.0f), static_cast<float> (bar));

                float dry = 0.0f;
                if (e.halfSpeed != 0)
                {
                    mixGain = e.length > 3 ? 0.5f : (e.length >= 2 ? 0.4f : 0.3f);
                    dry = 0.7f;
                }
                else if (e.length <= 3 && e.hold == 0 && e.variant < 0)
                    mixGain = e.length == 1 && e.reverse == 0 ? 0.4f : 0.7f;
                else if (e.reverse != 0)
                    mixGain = 0.7f;

                const int other = 1 - r.current;
                float readL = 0.0f, readR = 0.0f;
                readRepeatSample (r, other, sliceStart, slice, bar, r.readPosition, e.reverse == 0, readL, readR);
                // At zero speed the position stands still, and without this the same sample would
                // be repeated as a constant level.
                if (r.speed <= 0.0f)
                    readL = readR = 0.0f;

                // From pad 3 up a ramped event is silent, so with the Ramp flag alternating events
                // the repeats are gated on and off.
                if (e.ramp != 0 && pad >= 3)
                {
                    processedL = processedR = 0.0f;
                    mixGain = 0.8f;
                }
                else if (e.ramp != 0)
                {
                    processedL = 0.25f * readL + (1.0f - edge) * dryL;
                    processedR = 0.25f * readR + (1.0f - edge) * dryR;
                    mixGain = 0.5f;
                }
                else if (e.levels > 0)
                {
                    // Quantised by the last bar's peak; a silent bar leaves
                    // nothing to scale by.
                    const float s = std::min (1.0f, r.peak[other]);
                    // Rounds the live input toward zero onto n steps of the peak. With 4 levels, a
                    // peak of 0.8 and an input of 0.5, 2.5 becomes 2 and the output is 2 x 0.8 x
                    // 0.8 / 4 = 0.32. With a silent previous bar the input passes as it is.
                    const float n = static_cast<float> (e.levels);
                    const float k = e.levels == 8 ? 0.9f : (e.levels > 7 ? 1.0f : 0.8f);
                    if (s > 1e-6f)
                    {
                        processedL = std::trunc (dryL * n / s) * s * k / n;
                        processedR = std::trunc (dryR * n / s) * s * k / n;
                    }
                }
                else
                {
                    processedL = edge * mixGain * readL + dry * dryL;
                    processedR = edge * mixGain * readR + dry * dryR;
                }

                if (e.variant == 0)
                {
                    // The first line must read the right side before the second cuts it to an
                    // eighth in steps of 1/128: 0.1 becomes 0.0125, then 0.0078125. The other
                    // variant mirrors this.
                    processedL += 0.25f * processedR;
                    processedR = std::trunc (processedR * 0.125f * 128.0f) / 128.0f;
                }
                else if (e.variant == 1)
                {
                    processedR += 0.25f * processedL;
                    processedL = std::trunc (processedL * 0.125f * 128.0f) / 128.0f;
                }

                // Read position and speed.
                const float sliceEnd = static_cast<float> (sliceStart + slice);
                if (e.reverse != 0)
                {
                    r.readPosition -= r.speed;
                    // Lets a reversed read run one slice below the start before it goes back; the
                    // reader folds those positions into the slice.
                    if (r.readPosition < static_cast<float> (sliceStart - slice))
                        r.readPosition = static_cast<float> (sliceStart);
                }
                else
                {
                    r.readPosition += r.speed;
                    if (r.readPosition > sliceEnd)
                        r.readPosition = e.hold != 0 ? 0.0f : static_cast<float> (sliceStart);
                }
                // Linear slowdown, stopping at 0: a held slice of 88200 samples comes to rest
                // after 88200 / 0.9 = 98000 samples.
                if (e.hold != 0)
                    r.speed = std::max (0.0f, r.speed - 0.9f / static_cast<float> (slice));
                else if (e.ramp != 0)
                {
                    if (e.halfSpeed != 0 || pad < 3)
                        r.speed = 0.5f;
                    else if ((flags & RepeatFlag::Ramp) != 0)
                        r.speed = 1.0f;
                    else
                    {
                        // From 0 the climb to about 1 takes some 5000 samples; from 500 the
                        // descent takes about 49900.
                        if (e.length > 7 && r.rampSpeed > 1.0f)
                            r.rampSpeed -= 0.01f;
                        else if (e.length <= 7 && r.rampSpeed <= 1.0f)
                            r.rampSpeed += 0.0002f;
                        r.speed = r.rampSpeed;
                    }
                }
                else
                    r.speed = e.halfSpeed != 0 ? 0.5f : 1.0f;
            }
        }

        // Cross-fade between the dry and the processed signal.
        if (released)
            r.fade = std::max (r.fade - 1, 0);
        else if (r.fade < r.fadeLength)
            ++r.fade;
        // A linear blend: 125 of 500 gives a quarter processed and three quarters dry. While no
        // event plays the processed signal equals the dry one, so gaps between events pass the
        // input.
        const float w = std::clamp (static_cast<float> (r.fade) / static_cast<float> (r.fadeLength), 0.0f, 1.0f);
        out[0][i] = (1.0f - w) * dryL + w * processedL;
        out[1][i] = (1.0f - w) * dryR + w * processedR;
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
