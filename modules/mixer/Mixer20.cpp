/*
 * Mixes stereo channels into a main pair and a set of stem pairs, one signal block per
 * mixer20Kernel call. Loads and edits only write gain, mute, solo, destination and metering words
 * into the engine state; the kernel reads them at the next block and moves its own smoothed gains
 * towards the targets, so gain and mute changes are ramped. The run-time part, which initMixer20
 * must have cleared first, carries gains, stems, peaks and two flags from block to block:
 * stemsWritten saves needless clearing, and levelsRead makes the peaks start afresh.
 * processMixer20 does no mixing and at most puts silence on the outputs.
 */
#include "modules/mixer/Mixer20.h"

#include "modules/context/KernelGlobals.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/WideKernels.h"
#include "modules/engine/Silence.h"
#include "modules/filters/FilterFunctions.h"
#include "modules/kit/KitSettingsUnits.h"
#include "modules/parameters/ModuleParameters.h"
#include "vocabulary/ModuleRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (Mixer20Record) <= ModulePoolSet::kPoolSizes[2].stride - ModulePool::kElementHeaderBytes,
               "the mixer's record fits an element of its pool");

namespace
{
    constexpr float kDecibelSpan = 114.0f;
    constexpr float kDecibelFloor = -90.0f;
    // Share of the remaining distance covered per block: from 0 towards 1 the gain goes 0.05,
    // 0.0975 and so on, with about half the way left after 14 blocks.
    constexpr float kGainSmoothing = 0.05f;
    constexpr float kMeterSmoothing = 0.01f;
    // Destination 0 is the main pair and d is stem pair d - 1, so the highest valid number equals
    // the channel count.
    constexpr int kMaxDestination = kMixer20Channels;

    int gainWord (int c) noexcept { return Mixer20State::Gain + Mixer20State::PerChannel * c; }
    int soloWord (int c) noexcept { return Mixer20State::Solo + Mixer20State::PerChannel * c; }
    int muteWord (int c) noexcept { return Mixer20State::Mute + Mixer20State::PerChannel * c; }
    int destinationWord (int c) noexcept { return Mixer20State::Destination + Mixer20State::PerChannel * c; }

    using ModulePort::writableBlock;

    // Four frames to a vector in the baseline kernel, eight in the wide
    // one: the same operations on each frame either way.
    typedef float FourLanes __attribute__ ((vector_size (16)));
    typedef float EightLanes __attribute__ ((vector_size (32)));
    static_assert (kSignalBlockSamples % 8 == 0, "the block is whole vectors");

    template <typename Lanes>
    constexpr int kLanes = static_cast<int> (sizeof (Lanes) / sizeof (float));

    // Vectors go by reference: eight lanes by value outside the wide kernel
    // would change the calls' ABI.
    template <typename Lanes>
    QMX_KERNEL_INLINE void load (const float* p, Lanes& v) noexcept
    {
        std::memcpy (&v, p, sizeof v);
    }

    template <typename Lanes>
    QMX_KERNEL_INLINE void store (const Lanes& v, float* p) noexcept { std::memcpy (p, &v, sizeof v); }

    /** The frames k, k + 1, ... of a vector, as floats. */
    template <typename Lanes>
    QMX_KERNEL_INLINE void framesFrom (int k, Lanes& frames) noexcept
    {
        for (int j = 0; j < kLanes<Lanes>; ++j)
            frames[j] = static_cast<float> (k + j);
    }

    /** std::abs lane by lane, in place: the sign bit cleared. */
    template <typename Lanes>
    QMX_KERNEL_INLINE void takeMagnitude (Lanes& v) noexcept
    {
        typedef uint32_t Bits __attribute__ ((vector_size (sizeof (Lanes))));
        Bits bits;
        std::memcpy (&bits, &v, sizeof bits);
        bits &= 0x7fffffffu;
        std::memcpy (&v, &bits, sizeof v);
    }

    /** std::max lane by lane: a NaN value leaves the peak. */
    template <typename Lanes>
    QMX_KERNEL_INLINE void raisePeak (Lanes& peak, const Lanes& v) noexcept { peak = peak < v ? v : peak; }

    /** The largest lane, as std::max over the lanes in turn from `peak`. The
        values a peak takes are +0 or more (squares and magnitudes), and a
        NaN never is one, so the order they are compared in changes nothing. */
    template <typename Lanes>
    QMX_KERNEL_INLINE float largestOf (float peak, const Lanes& lanes) noexcept
    {
        for (int k = 0; k < kLanes<Lanes>; ++k)
            peak = std::max (peak, lanes[k]);
        return peak;
    }

    float kitMasterLevel (const KernelGlobals* globals) noexcept
    {
        if (globals == nullptr || globals->kitLevels == nullptr)
            return GlobalKernelLevelsState::DefaultMaster;
        return engineStateFloat (*globals->kitLevels, GlobalKernelLevelsState::Master);
    }
}

float mixer20Decibels (int rawLevel) noexcept
{
    // The unit range 0 to 1 spans -90 to +24 dB; 0 dB lies at 90 / 114, about 0.79.
    return kDecibelSpan * unitOfRaw (rawLevel) + kDecibelFloor;
}

float mixer20Gain (int rawLevel) noexcept
{
    // The lowest setting has to be true silence: the formula alone would give -90 dB, a gain of
    // about 0.00003, and the kernel could never skip the channel.
    if (rawLevel <= 0)
        return 0.0f;
    return std::pow (10.0f, mixer20Decibels (rawLevel) / 20.0f);
}

Mixer20Run& mixer20Run (ModuleInstance& instance) noexcept
{
    // This arithmetic holds only if the instance is the one at the start of a Mixer20Record; any
    // other ModuleInstance would give an address outside its run data.
    auto* bytes = reinterpret_cast<unsigned char*> (&instance) + offsetof (Mixer20Record, run);
    return *std::launder (reinterpret_cast<Mixer20Run*> (bytes));
}

float* mixer20Stem (ModuleInstance& instance, int index, int side) noexcept
{
    // Bad indexes fall back to the nearest pair and only the lowest bit of side counts, so the
    // result always points into the stems.
    return mixer20Run (instance).stems[std::clamp (index, 0, kMixer20Channels - 1)][side & 1];
}

//==============================================================================
void loadMixer20 (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    const ChunkParameters p (typeCode (ModuleType::Mixer20), chunk, lengthWords);
    if (! p.hasHeader())
        return;
    for (int c = 0; c < kMixer20Channels; ++c)
    {
        const int id = Mixer20Id::PerChannel * c;
        setEngineStateFloat (state, gainWord (c), mixer20Gain (p.raw (Mixer20Id::Level + id)));
        setEngineStateInt (state, soloWord (c), static_cast<int32_t> (p.unit (Mixer20Id::Solo + id)));
        setEngineStateInt (state, muteWord (c), static_cast<int32_t> (p.unit (Mixer20Id::Mute + id)));
        // Destinations are stored unchecked; mixerBlock clamps them when it reads them.
        setEngineStateInt (state, destinationWord (c), p.raw (Mixer20Id::Destination + id));
    }
    setEngineStateInt (state, Mixer20State::Metering, p.raw (Mixer20Id::Metering) != 0 ? 1 : 0);
}

void setMixer20Parameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                          KernelGlobals*) noexcept
{
    if (parameterId == Mixer20Id::Metering)
    {
        storeAndReport (state, out, Mixer20State::Metering, static_cast<int32_t> (raw != 0 ? 1 : 0));
        out.setDisplay (static_cast<float> (raw), DisplayFormat::Switch);
        return;
    }
    if (parameterId < Mixer20Id::Level || parameterId >= Mixer20Id::Metering)
        return;

    // The quotient is the channel and the remainder its word: Level + PerChannel + 2 is channel 1,
    // case 2, its solo.
    const int c = (parameterId - Mixer20Id::Level) / Mixer20Id::PerChannel;
    switch ((parameterId - Mixer20Id::Level) % Mixer20Id::PerChannel)
    {
        case 0:
            storeAndReport (state, out, gainWord (c), mixer20Gain (raw));
            out.setDisplay (mixer20Decibels (raw), DisplayFormat::Decibels);
            break;
        case 1:
            storeAndReport (state, out, muteWord (c), static_cast<int32_t> (raw));
            out.setDisplay (static_cast<float> (raw), DisplayFormat::Switch);
            break;
        case 2:
            storeAndReport (state, out, soloWord (c), static_cast<int32_t> (raw));
            out.setDisplay (static_cast<float> (raw), DisplayFormat::Switch);
            break;
        default:
            storeAndReport (state, out, destinationWord (c), static_cast<int32_t> (raw));
            out.setDisplay (static_cast<float> (raw), DisplayFormat::Setting);
            break;
    }
}

void initMixer20 (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                  KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    Mixer20Run& run = mixer20Run (instance);
    // Zeroed gains make each channel fade in from silence, and stemsWritten of 0 is true because
    // the stems are cleared along with it.
    std::memset (&run, 0, sizeof run);
}

void processMixer20 (ModuleInstance& instance, const Connection*, SignalBuffer* const*, const int32_t* inputCounts) noexcept
{
    // With input counts given, the outputs are left as they are; only a call without them writes
    // silence.
    if (inputCounts != nullptr)
        return;
    if (SignalBuffer** outputs = moduleOutputs (&instance))
    {
        ModulePort::fill (outputs[0], 0.0f);
        ModulePort::fill (outputs[1], 0.0f);
    }
}

namespace
{
    template <typename Lanes>
    QMX_KERNEL_INLINE void mixerBlock (ModuleInstance& instance,
                                       const Mixer20Channel (&channels)[kMixer20Channels]) noexcept
    {
        Mixer20Run& run = mixer20Run (instance);
        const ModuleEngineState* state = instance.state;
        if (state == nullptr)
            return;

        SignalBuffer** outputs = moduleOutputs (&instance);
        float* mainOut[2] = { outputs != nullptr ? writableBlock (outputs[0]) : nullptr,
                              outputs != nullptr ? writableBlock (outputs[1]) : nullptr };
        // An unwritable main output still takes the sum, into a scratch block.
        float scratch[2][kSignalBlockSamples];
        for (int side = 0; side < 2; ++side)
            if (mainOut[side] == nullptr)
                mainOut[side] = scratch[side];

        // When skipping is off, the stems are cleared, silent channels are mixed and the main pair
        // counts as written in each block, whatever the signal.
        const bool skipSilent = instance.globals == nullptr || instance.globals->skipSettledWork;
        for (int side = 0; side < 2; ++side)
            std::fill (mainOut[side], mainOut[side] + kSignalBlockSamples, 0.0f);
        // Stems nothing was added to since they were last cleared are still clear.
        if (run.stemsWritten != 0 || ! skipSilent)
            std::memset (run.stems, 0, sizeof run.stems);
        run.stemsWritten = 0;

        // Peaks hold their maximum over many blocks until levelsRead is set, then restart from 0.
        if (run.levelsRead != 0)
        {
            std::memset (run.peaks, 0, sizeof run.peaks);
            run.levelsRead = 0;
        }

        // One non-zero solo word on any channel is enough to switch solo mode on, so all have to
        // be read before the first is mixed.
        int32_t solos = 0;
        for (int c = 0; c < kMixer20Channels; ++c)
            solos |= engineStateInt (*state, soloWord (c));
        const bool anySolo = solos != 0;

        const bool metering = engineStateInt (*state, Mixer20State::Metering) != 0;
        bool mainWritten = ! skipSilent;
        // Null inputs are pointed at the shared silent block, so the loop needs no null test and
        // silence can be known by its address.
        const float* const silence = sharedSilentBlock()->samples();

        for (int c = 0; c < kMixer20Channels; ++c)
        {
            float target = engineStateFloat (*state, gainWord (c));
            const float g = run.smoothedGain[c];
            // Channels from kMixer20FirstFixedChannel upwards are always heard: neither their own
            // mute nor another channel's solo stops them. On the rest, a channel's solo overrides
            // its mute.
            auto heard = [state, c] {
                return engineStateInt (*state, soloWord (c)) != 0 || c >= kMixer20FirstFixedChannel;
            };

            // Most channels are unused: their mute word and gains are all
            // they cost before the solos are asked.
            if (engineStateInt (*state, muteWord (c)) != 0 && ! heard())
            {
                // Muting aims the gain at 0 and does not by itself skip the channel, so it fades
                // out over the coming blocks.
                target = 0.0f;
                run.peaks[c][0] = 0.0f;
                run.peaks[c][1] = 0.0f;
            }
            // Both values are tested because a channel with target 0 but some gain left still has
            // to fade. Written this way, a NaN counts as not positive.
            if (! (target > 0.0f) && ! (g > 0.0f))
                continue;
            // A channel shut out by another's solo stops at once, with no fade; its smoothed gain
            // stays put, and mixing resumes from there when the solo ends.
            if (anySolo && ! heard())
                continue;

            const float next = g + kGainSmoothing * (target - g);
            const float* inLeft = channels[c].left != nullptr ? channels[c].left : silence;
            const float* inRight = channels[c].right != nullptr ? channels[c].right : silence;

            // Silence adds +0 to the sums and 0 to the peaks: only the gain moves.
            if (skipSilent && (inLeft == silence || isSilentBlock (inLeft, kSignalBlockSamples))
                && (inRight == silence || isSilentBlock (inRight, kSignalBlockSamples)))
            {
                // The gain still moves so that sound arriving later meets the level it would have
                // had.
                run.smoothedGain[c] = next;
                continue;
            }

            // The ramp is spread over the block: frame k gets g + step * k, so frame 0 plays
            // exactly g and the next block begins at next, without a jump.
            const float step = (next - g) / static_cast<float> (kSignalBlockSamples);
            // Destinations beyond the last stem pair go to the last one.
            const int destination = std::clamp (static_cast<int> (engineStateInt (*state, destinationWord (c))), 0,
                                                kMaxDestination);
            float* left = destination == 0 ? mainOut[0] : run.stems[destination - 1][0];
            float* right = destination == 0 ? mainOut[1] : run.stems[destination - 1][1];
            if (destination != 0)
                run.stemsWritten = 1;
            else
                mainWritten = true;

            // Four frames at a time, each with the operations one frame had.
            Lanes peaksLeft = {}, peaksRight = {};
            for (int k = 0; k < kSignalBlockSamples; k += kLanes<Lanes>)
            {
                Lanes frames;
                framesFrom (k, frames);
                const Lanes gain = g + step * frames;
                Lanes l, r, sumLeft, sumRight;
                load (inLeft + k, l);
                load (inRight + k, r);
                load (left + k, sumLeft);
                load (right + k, sumRight);
                l *= gain;
                r *= gain;
                store (sumLeft + l, left + k);
                store (sumRight + r, right + k);
                // Squares need no sign handling and leave a single root per side for after the
                // loop.
                raisePeak (peaksLeft, l * l);
                raisePeak (peaksRight, r * r);
            }
            const float peakLeft = largestOf (0.0f, peaksLeft);
            const float peakRight = largestOf (0.0f, peaksRight);
            if (metering)
            {
                // The root brings the squared peak back to an amplitude: samples of -0.5 and 0.3
                // give squares 0.25 and 0.09 and a peak of 0.5. The maximum with the old value
                // keeps earlier blocks' peaks.
                run.peaks[c][0] = std::max (run.peaks[c][0], guardDenormal (std::sqrt (peakLeft)));
                run.peaks[c][1] = std::max (run.peaks[c][1], guardDenormal (std::sqrt (peakRight)));
            }
            run.smoothedGain[c] = next;
        }

        // This runs with metering off as well, so the gain is up to date when metering is switched
        // on. It closes 1% of the distance per block, about half in 69 blocks.
        run.meterGain += kMeterSmoothing * (kitMasterLevel (instance.globals) - run.meterGain);
        // Zeros on the main pair leave its peaks as they are. The sum is
        // metered at the level the main pair plays.
        if (metering && mainWritten)
        {
            // With a settled master of 0.5 the factor is 1, so a summed sample of 0.8 meters as
            // 0.8.
            const float meterGain = GlobalKernelLevelsState::MainBoost * run.meterGain;
            Lanes peaksLeft = {}, peaksRight = {};
            for (int k = 0; k < kSignalBlockSamples; k += kLanes<Lanes>)
            {
                Lanes l, r;
                load (mainOut[0] + k, l);
                load (mainOut[1] + k, r);
                l *= meterGain;
                r *= meterGain;
                takeMagnitude (l);
                takeMagnitude (r);
                raisePeak (peaksLeft, l);
                raisePeak (peaksRight, r);
            }
            run.peaks[kMixer20Channels][0] = largestOf (run.peaks[kMixer20Channels][0], peaksLeft);
            run.peaks[kMixer20Channels][1] = largestOf (run.peaks[kMixer20Channels][1], peaksRight);
        }
    }

    QMX_WIDE_KERNEL void mixerBlockWide (ModuleInstance& instance,
                                         const Mixer20Channel (&channels)[kMixer20Channels]) noexcept
    {
        // Eight lanes may be used only in this function, which mixer20Kernel calls only when
        // wideKernels() is true.
        mixerBlock<EightLanes> (instance, channels);
    }

    void mixerBlockBaseline (ModuleInstance& instance, const Mixer20Channel (&channels)[kMixer20Channels]) noexcept
    {
        mixerBlock<FourLanes> (instance, channels);
    }
}

void mixer20Kernel (ModuleInstance& instance, const Mixer20Channel (&channels)[kMixer20Channels]) noexcept
{
    if (wideKernels())
        mixerBlockWide (instance, channels);
    else
        mixerBlockBaseline (instance, channels);
}

} // namespace KORVANE_TAVIK_LOWBREL
