#include "modules/effects/EffectSlot.h"

#include "vocabulary/ModuleChunkHeader.h"
#include "data/chunks/ModuleChunkRecords.h"
#include "data/chunks/ModuleChunkWords.h"
#include "modules/context/KernelGlobals.h"
#include "modules/effects/BeatRepeater.h"
#include "modules/effects/BitCrusher.h"
#include "modules/effects/Bypass.h"
#include "modules/effects/Chorus.h"
#include "modules/effects/Compressor.h"
#include "modules/effects/Degrade.h"
#include "modules/effects/Delay.h"
#include "modules/effects/Distortion.h"
#include "modules/effects/DualPhaser.h"
#include "modules/effects/LimiterEffect.h"
#include "modules/effects/ParamEQ.h"
#include "modules/effects/PlateReverb.h"
#include "modules/effects/Reverb.h"
#include "modules/effects/Reverb2.h"
#include "modules/effects/RoundPanner.h"
#include "modules/effects/SubBass.h"
#include "modules/effects/ThruZeroFlanger.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/FiniteGuard.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/Silence.h"
#include "modules/engine/WideKernels.h"
#include "modules/parameters/ModuleParameters.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (EffectSlotRecord) <= ModulePoolSet::kPoolSizes[1].stride - ModulePool::kElementHeaderBytes,
               "the slot's record fits an element of its pool");

namespace
{
    constexpr int kNoHeldType = -1;
    /** A held type byte naming nothing an effect slot can hold. */
    constexpr int kInvalidHeldType = 0xff;
    constexpr float kMixSmoothing = 0.002f;
    constexpr int kSlotHeaderWords = EffectWord::HeldUnit;

    alignas (16) constexpr float kUnityGains[kSignalBlockSamples] = {
        1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };

    using ModulePort::writableBlock;

    /** A record its pool clears on the message thread when it comes back:
        too large to clear on the audio thread. */
    bool hasLargeRecord (int type) noexcept
    {
        const int pool = modulePool (type);
        return pool >= 0 && pool < ModulePoolSet::kPoolCount
               && ModulePoolSet::kPoolSizes[pool].stride - ModulePool::kElementHeaderBytes > ModulePool::kClearOnReturnBytes;
    }

    uint32_t heldWord (const ModuleEngineState& state) noexcept
    {
        return engineStateWord (state, EffectSlotState::Held);
    }

    void copyInput (SignalBuffer** outputs, const float* const (&input)[2]) noexcept
    {
        for (int side = 0; side < 2; ++side)
            if (float* out = writableBlock (outputs[side]))
                std::memcpy (out, input[side], sizeof (float) * kSignalBlockSamples);
    }
}

namespace
{
    /** The unit's block and the input by the mix's two shares. */
    QMX_KERNEL_INLINE void mixWithInput (float* out, const float* in, float wet, float dry) noexcept
    {
        for (int i = 0; i < kSignalBlockSamples; ++i)
            out[i] = out[i] * wet + in[i] * dry;
    }

    QMX_WIDE_KERNEL void mixWithInputWide (float* out, const float* in, float wet, float dry) noexcept
    {
        mixWithInput (out, in, wet, dry);
    }

    /** The bypass's product and the mix in one pass: each sample the
        bypass's in times its gain, then the mix of that and the input. */
    QMX_KERNEL_INLINE void scaleAndMixWithInput (float* out, const float* in, float gain, float wet, float dry) noexcept
    {
        for (int i = 0; i < kSignalBlockSamples; ++i)
            out[i] = (in[i] * gain) * wet + in[i] * dry;
    }

    /** scaleAndMixWithInput on both sides that have an output, in one call. */
    QMX_KERNEL_INLINE void scaleAndMixPair (float* const (&outs)[2], const float* const (&input)[2], const float* gains,
                                            float wet, float dry) noexcept
    {
        for (int side = 0; side < 2; ++side)
            if (outs[side] != nullptr)
                scaleAndMixWithInput (outs[side], input[side], gains[side], wet, dry);
    }

    QMX_WIDE_KERNEL void scaleAndMixPairWide (float* const (&outs)[2], const float* const (&input)[2], const float* gains,
                                              float wet, float dry) noexcept
    {
        scaleAndMixPair (outs, input, gains, wet, dry);
    }

    void scaleAndMixPairBaseline (float* const (&outs)[2], const float* const (&input)[2], const float* gains,
                                  float wet, float dry) noexcept
    {
        scaleAndMixPair (outs, input, gains, wet, dry);
    }

    /** A bypass held writing the slot's own outputs: its block and the
        slot's mix then need no pass of their own. */
    bool holdsBypassOnOutputs (const EffectSlotRun& run, SignalBuffer** outputs) noexcept
    {
        if (moduleTypeCode (*run.held) != typeCode (ModuleType::Bypass))
            return false;
        SignalBuffer** heldOutputs = moduleOutputs (run.held);
        return heldOutputs != nullptr && heldOutputs[0] == outputs[0] && heldOutputs[1] == outputs[1];
    }

    /** The slot's writable outputs when neither is an input; false when the
        slot must run its held bypass as any other unit. */
    bool bypassOutputsApart (SignalBuffer** outputs, const float* const (&input)[2], float* (&outs)[2]) noexcept
    {
        for (int side = 0; side < 2; ++side)
        {
            outs[side] = writableBlock (outputs[side]);
            if (outs[side] != nullptr && (outs[side] == input[0] || outs[side] == input[1]))
                return false;
        }
        return true;
    }

    /** The mix one smoothing step on towards the slot's setting. */
    float nextMix (const EffectSlotRun& run, const ModuleEngineState& state) noexcept
    {
        return run.mix + kMixSmoothing * (engineStateFloat (state, EffectSlotState::Mix) - run.mix);
    }

    /** The effect's and the input's shares at a mix of 0..1. */
    struct MixShares
    {
        float wet, dry;
    };
    MixShares mixShares (float mix) noexcept { return { 2.0f * mix - mix * mix, 1.0f - mix * mix }; }

    /** A bypass held on +0 input, writing the slot's own outputs (the
        caller has seen to that): it keeps no state, and each side's block is
        one value (its gain times +0, blended with +0), so the slot's block is
        that value and the mix's smoothing step. False, changing nothing, in
        every other case. */
    bool blendSilentBypass (const ModuleInstance& slot, EffectSlotRun& run, const ModuleEngineState& state,
                            SignalBuffer** outputs, const float* const (&input)[2], const float* gains) noexcept
    {
        if (slot.globals == nullptr || ! slot.globals->skipSettledWork
            || ! isSilentBlock (input[0], kSignalBlockSamples) || ! isSilentBlock (input[1], kSignalBlockSamples))
            return false;
        const float mix = nextMix (run, state);
        const auto [wet, dry] = mixShares (mix);
        if (! isFiniteValue (wet) || ! isFiniteValue (dry) || ! isFiniteValue (gains[0]) || ! isFiniteValue (gains[1]))
            return false;

        run.mix = mix;
        // Each side on its own: in a loop over the sides GCC fills one sample at a time.
        const auto fillSide = [&] (int side) {
            float* out = writableBlock (outputs[side]);
            if (out == nullptr)
                return;
            const float zero = 0.0f;
            const float bypassed = zero * gains[side];
            std::fill (out, out + kSignalBlockSamples, bypassed * wet + zero * dry);
        };
        fillSide (0);
        fillSide (1);
        return true;
    }
}

ModuleEngineState* effectSlotHeldState (ModuleEngineState& slotState) noexcept
{
    return std::launder (reinterpret_cast<ModuleEngineState*> (engineStateWordAddress (slotState, EffectSlotState::HeldState)));
}

int effectSlotHeldType (const ModuleEngineState& slotState) noexcept
{
    return static_cast<int> (heldWord (slotState) & 0xffu);
}

bool isEffectSlotBypassed (const ModuleEngineState& slotState) noexcept
{
    return ((heldWord (slotState) >> 8) & 0xffu) != 0;
}

void setEffectSlotHeld (ModuleEngineState& slotState, int heldType, bool bypassed, int heldInstance) noexcept
{
    const uint32_t word = (static_cast<uint32_t> (heldType) & 0xffu) | ((bypassed ? 1u : 0u) << 8)
                        | ((static_cast<uint32_t> (heldInstance) & 0xffu) << 16);
    setEngineStateWord (slotState, EffectSlotState::Held, word);
    ModuleEngineState* held = effectSlotHeldState (slotState);
    initEngineStateHeader (*held, slotState.globals, heldType, engineStateInstance (slotState), kLevelHeldEffect,
                           engineStateSlot (slotState), engineStateOwner (slotState));
}

//==============================================================================
bool processEffectKernel (ModuleInstance& held, const float* const (&input)[2], const float* unityGains) noexcept
{
    switch (static_cast<ModuleType> (moduleTypeCode (held)))
    {
        case ModuleType::Bypass:
            processBypass (held, input, unityGains);
            return true;
        case ModuleType::BitCrusher:
            processBitCrusher (held, input);
            return true;
        case ModuleType::Distortion:
            processDistortion (held, input);
            return true;
        case ModuleType::ParamEQ:
            processParamEQ (held, input);
            return true;
        case ModuleType::Compressor:
            processCompressor (held, input);
            return true;
        case ModuleType::BeatRepeater:
            processBeatRepeater (held, input);
            return true;
        case ModuleType::MDADegrade:
            processDegrade (held, input);
            return true;
        case ModuleType::MDAFlanger:
            processFlanger (held, input);
            return true;
        case ModuleType::MDARoundPanner:
            processRoundPanner (held, input);
            return true;
        case ModuleType::MDASubBass:
            processSubBass (held, input);
            return true;
        case ModuleType::MDALimiter:
            processLimiterEffect (held, input);
            return true;
        case ModuleType::Reverb2:
            processReverb2 (held, input);
            return true;
        case ModuleType::Chorus:
            processChorus (held, input, { unityGains[0], unityGains[1] });
            return true;
        case ModuleType::Delay:
            processDelay (held, input);
            return true;
        case ModuleType::Reverb:
            processReverb (held, input);
            return true;
        case ModuleType::PlateReverb:
            processPlateReverb (held, input);
            return true;
        case ModuleType::AnalogDualPhaser:
            processDualPhaser (held, input, { unityGains[0], unityGains[1] });
            return true;
        default:
            return false;
    }
}

void loadEffectSlot (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept
{
    const ChunkParameters p (typeCode (ModuleType::Effect), chunk, lengthWords);
    if (! p.hasHeader())
        return;

    const int declared = std::min (lengthWords, static_cast<int> (p.readableWords()));
    const StoredWords heldWords = chunk.from (kSlotHeaderWords).first (static_cast<size_t> (std::max (declared - kSlotHeaderWords, 0)));
    const StoredChunk heldChunk (heldWords);

    // Only a unit an effect slot can hold is loaded into the slot's state:
    // any other type's values need not fit behind the slot's own words.
    int heldType = kInvalidHeldType;
    int heldInstance = 0;
    if (heldChunk.hasHeader() && canEffectHoldType (heldChunk.header().type))
    {
        heldType = heldChunk.header().type;
        heldInstance = heldChunk.header().instance;
    }

    const int bypass = p.raw (EffectWord::Bypass) & 0xff;
    setEffectSlotHeld (state, heldType, bypass != 0, heldInstance);
    // The bypass byte keeps the raw low byte.
    setEngineStateWord (state, EffectSlotState::Held,
                        (engineStateWord (state, EffectSlotState::Held) & ~0xff00u) | (static_cast<uint32_t> (bypass) << 8));
    setEngineStateFloat (state, EffectSlotState::Mix, p.unit (EffectWord::Mix));
    setEngineStateLoaded (state, true);

    if (heldType != kInvalidHeldType)
        callModuleLoad (heldType, heldChunk.words(), heldChunk.header().length, effectSlotHeldState (state), globals);
}

void setEffectSlotParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                             KernelGlobals* globals) noexcept
{
    if (parameterId == EffectSlotId::Bypass)
    {
        const uint32_t word = (heldWord (state) & ~0xff00u) | ((static_cast<uint32_t> (raw) & 0xffu) << 8);
        setEngineStateWord (state, EffectSlotState::Held, word);
        out.addChange (EffectSlotState::Held, word);
        out.setDisplay (static_cast<float> (raw), DisplayFormat::Switch);
    }
    else if (parameterId == EffectSlotId::Mix)
    {
        const float x = unitOfRaw (raw);
        storeAndReport (state, out, EffectSlotState::Mix, x);
        out.setDisplay (100.0f * x, DisplayFormat::Percent);
    }
    else if (parameterId >= EffectSlotId::HeldFirst)
    {
        const int heldType = effectSlotHeldType (state);
        if (! canEffectHoldType (heldType))
            return;
        ModuleParameterReport held;
        callModuleSetParameter (heldType, raw, parameterId - EffectSlotId::HeldFirst, held, effectSlotHeldState (state),
                                globals);
        out.displayValue = held.displayValue;
        out.displayFormat = held.displayFormat;
        for (int i = 0; i < held.changeCount(); ++i)
            out.addChange (held.changedIds[i] + EffectSlotState::HeldShift, held.changedValues[i]);
    }
}

void releaseEffectSlot (ModuleInstance& instance) noexcept
{
    EffectSlotRun& run = effectSlotRun (instance);
    if (ModuleInstance* held = run.held)
    {
        if (SignalBuffer** outputs = moduleOutputs (held))
            for (int port = 0; port < moduleOutputCount (moduleTypeCode (*held)); ++port)
                outputs[port] = sharedSilentBlock();
        KernelGlobals* globals = instance.globals;
        releaseModule (held, globals != nullptr ? globals->signalBuffers : nullptr);
        if (globals != nullptr && globals->moduleRecords != nullptr)
            globals->moduleRecords->free (held);
    }
    run.heldType = kNoHeldType;
    run.held = nullptr;
}

void initEffectSlot (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                     KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    EffectSlotRun& run = effectSlotRun (instance);
    if (run.held != nullptr && (globals == nullptr || globals->moduleRecords == nullptr))
        run.held = nullptr;

    const int heldType = state != nullptr ? effectSlotHeldType (*state) : kInvalidHeldType;
    if (state == nullptr || modulePool (heldType) == kNoPool || ! canEffectHoldType (heldType))
    {
        if (run.held != nullptr)
            releaseEffectSlot (instance);
        run.heldType = kNoHeldType;
        run.held = nullptr;
        return;
    }
    ModuleEngineState* heldState = effectSlotHeldState (*state);
    const int unitType = engineStateType (*heldState);
    // A program sets its inserts up twice on a load, and a load makes one
    // large record ready: a unit too large to clear here that has not run
    // since its init is as clean as a fresh one, so it stays.
    ModuleInstance* held = nullptr;
    if (run.held != nullptr && run.heldRan == 0 && moduleTypeCode (*run.held) == unitType && hasLargeRecord (unitType))
        held = run.held;
    else if (run.held != nullptr)
        releaseEffectSlot (instance);
    if (held == nullptr && canEffectHoldType (unitType) && globals != nullptr && globals->moduleRecords != nullptr)
        held = globals->moduleRecords->allocate (unitType);
    if (held == nullptr)
    {
        run.heldType = kNoHeldType;
        run.held = nullptr;
        return;
    }

    held->flags &= ~ModuleFlag::KeepState;
    SignalBuffer** own = moduleOutputs (&instance);
    if (SignalBuffer** heldOutputs = moduleOutputs (held); heldOutputs != nullptr && own != nullptr)
    {
        heldOutputs[0] = own[0];
        heldOutputs[1] = own[1];
    }
    initModule (held, unitType, heldState, engineStateOwner (*state), globals);
    run.heldType = unitType;
    run.held = held;
    run.heldRan = 0;
    // The unit starts at its stored mix: a fade from dry would make the
    // first hits after every load dry. Only later changes glide.
    const float mix = engineStateFloat (*state, EffectSlotState::Mix);
    run.mix = isFiniteValue (mix) ? std::clamp (mix, 0.0f, 1.0f) : 0.0f;
}

void processEffectSlotGraph (ModuleInstance& instance, const Connection* firstConnection,
                             SignalBuffer* const* sourceBuffers, const int32_t* inputCounts) noexcept
{
    processModule (effectSlotRun (instance).held, firstConnection, sourceBuffers, inputCounts);
}

const float* effectUnityGains() noexcept
{
    return kUnityGains;
}

void processEffectSlot (ModuleInstance& instance, const float* const (&input)[2], const float* unityGains) noexcept
{
    SignalBuffer** outputs = moduleOutputs (&instance);
    if (outputs == nullptr || input[0] == nullptr || input[1] == nullptr)
        return;

    EffectSlotRun& run = effectSlotRun (instance);
    const ModuleEngineState* state = instance.state;
    const bool bypassed = state == nullptr || isEffectSlotBypassed (*state);
    if (bypassed || run.held == nullptr)
    {
        copyInput (outputs, input);
        return;
    }

    const float* gains = unityGains != nullptr ? unityGains : kUnityGains;
    if (holdsBypassOnOutputs (run, outputs))
    {
        if (blendSilentBypass (instance, run, *state, outputs, input, gains))
            return;
        run.heldRan = 1;
        if (float* outs[2]; bypassOutputsApart (outputs, input, outs))
        {
            run.mix = nextMix (run, *state);
            const auto [wet, dry] = mixShares (run.mix);
            if (wideKernels())
                scaleAndMixPairWide (outs, input, gains, wet, dry);
            else
                scaleAndMixPairBaseline (outs, input, gains, wet, dry);
            return;
        }
    }

    // A held type without its kernel yet passes its input on untouched
    // rather than mixing a copy of the input in as if it were the effect.
    run.heldRan = 1;
    if (! processEffectKernel (*run.held, input, gains))
    {
        copyInput (outputs, input);
        return;
    }

    run.mix = nextMix (run, *state);
    const auto [wet, dry] = mixShares (run.mix);
    const bool wide = wideKernels();
    for (int side = 0; side < 2; ++side)
    {
        float* out = writableBlock (outputs[side]);
        if (out == nullptr)
            continue;
        if (wide)
            mixWithInputWide (out, input[side], wet, dry);
        else
            mixWithInput (out, input[side], wet, dry);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
