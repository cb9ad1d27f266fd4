/*
 * Maps each module type code to its load, set-parameter, init, process and release functions and
 * calls them for the engine. The table is made in two layers: standInRow gives a type default
 * functions from its registry operation mask, then overlay lays the family's own functions over
 * them. The call functions find their row through moduleOps, which answers a code out of range
 * with an empty row. initModule is told the type, while processModule and releaseModule read it
 * from the instance, so an instance must be bound before it is processed or released.
 */
#include "modules/registry/ModuleOps.h"

#include "modules/effects/BeatRepeater.h"
#include "modules/effects/BitCrusher.h"
#include "modules/effects/Bypass.h"
#include "modules/effects/Chorus.h"
#include "modules/effects/Compressor.h"
#include "modules/effects/Degrade.h"
#include "modules/effects/Delay.h"
#include "modules/effects/Distortion.h"
#include "modules/effects/DualPhaser.h"
#include "modules/effects/EffectSlot.h"
#include "modules/effects/LimiterEffect.h"
#include "modules/effects/ParamEQ.h"
#include "modules/effects/PlateReverb.h"
#include "modules/effects/Reverb.h"
#include "modules/effects/Reverb2.h"
#include "modules/effects/RoundPanner.h"
#include "modules/effects/SubBass.h"
#include "modules/effects/ThruZeroFlanger.h"
#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/filters/DualStereoFilter.h"
#include "modules/filters/MultiModeFilter.h"
#include "modules/filters/SpectralShifters.h"
#include "modules/filters/StereoFilter.h"
#include "modules/filters/VoiceFilter.h"
#include "modules/generators/Envelope.h"
#include "modules/generators/KeyTrigg.h"
#include "modules/generators/Keyboard.h"
#include "modules/generators/Lfo.h"
#include "modules/generators/Oscillator.h"
#include "modules/generators/ProgInputs.h"
#include "modules/generators/Vca.h"
#include "modules/generators/SampleOscillator.h"
#include "modules/generators/UtilityModules.h"
#include "modules/generators/KarplusStrong.h"
#include "modules/generators/SpringMass.h"
#include "modules/kit/KitSettingsUnits.h"
#include "modules/mixer/Mixer20.h"
#include "modules/program/ProgramHeader.h"
#include "vocabulary/ModuleRegistry.h"

#include <array>

namespace KORVANE_TAVIK_LOWBREL
{

void emptyModuleLoad (StoredWords, int, ModuleEngineState&, KernelGlobals*) noexcept {}

void emptyModuleSetParameter (int, int, ModuleParameterReport&, ModuleEngineState&, KernelGlobals*) noexcept {}

void initPlainModule (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                      KernelGlobals* globals) noexcept
{
    // bindModule takes the instance number before the type, the reverse of this function's own
    // order. Both are ints, so swapping them would still compile.
    bindModule (&instance, state, instanceNumber, type, globals);
}

// Leaves the outputs holding whatever they held before, unlike processSilentModule, which
// overwrites them on each block.
void processNoModule (ModuleInstance&, const Connection*, SignalBuffer* const*, const int32_t*) noexcept {}

void processSilentModule (ModuleInstance& instance, const Connection*, SignalBuffer* const*, const int32_t*) noexcept
{
    SignalBuffer** outputs = moduleOutputs (&instance);
    if (outputs == nullptr)
        return;
    const int type = moduleTypeCode (instance);
    for (int port = 0; port < moduleOutputCount (type); ++port)
    {
        // A control output reads as its value plus the buffer's scalar
        // through a unipolar cable: minus the scalar reads as 0 there.
        SignalBuffer* output = outputs[port];
        // Control here means any port kind that isAudioPortKind rejects, not only
        // PortKind::Control.
        const bool control = ! isAudioPortKind (modulePortKind (type, port));
        // With a scalar of 0.5 the block is filled with -0.5, and -0.5 + 0.5 reads as 0. The null
        // test has to come before the scalar is read.
        ModulePort::fill (output, control && output != nullptr ? -output->scalar : 0.0f);
    }
}

namespace
{
    /** The types whose rows a family file exports. A family that grows an
        operation fills it in its own row; the registry's operation column
        says which entries may be filled (the table's test checks it). */
    struct FamilyRow
    {
        ModuleType type;
        const ModuleOps* ops;
    };

    // The order of the rows does not matter, since typeCode picks the table entry. If a type were
    // listed twice, the non-null functions of the later row would win.
    constexpr FamilyRow kFamilyRows[] = {
        { ModuleType::KeyTrigg, &kKeyTriggOps },
        { ModuleType::Envelope, &kEnvelopeOps },
        { ModuleType::Oscillator, &kOscillatorOps },
        { ModuleType::Filter, &kVoiceFilterOps },
        { ModuleType::Keyboard, &kKeyboardOps },
        { ModuleType::ProgInputs, &kProgInputsOps },
        { ModuleType::Vca, &kVcaOps },
        { ModuleType::Lfo, &kLfoOps },
        { ModuleType::MiniMixer, &kMiniMixerOps },
        { ModuleType::RingMod, &kRingModOps },
        { ModuleType::BodShift, &kBodShiftOps },
        { ModuleType::ProgramHeader, &kProgramHeaderOps },
        { ModuleType::GlobalKernelLevels, &kGlobalKernelLevelsOps },
        { ModuleType::SampleServerSettings, &kSampleServerSettingsOps },
        { ModuleType::Compressor, &kCompressorOps },
        { ModuleType::GlobalKernelSettings, &kGlobalKernelSettingsOps },
        { ModuleType::SampleOscillator, &kSampleOscillatorOps },
        { ModuleType::KarplusStrong, &kKarplusStrongOps },
        { ModuleType::SpringMass, &kSpringMassOps },
        { ModuleType::QMXTopSpec, &kQMXTopSpecOps },
        { ModuleType::CVModulator, &kCvModulatorOps },
        { ModuleType::StereoFilter, &kStereoFilterOps },
        { ModuleType::Mixer20, &kMixer20Ops },
        { ModuleType::Effect, &kEffectSlotOps },
        { ModuleType::Bypass, &kBypassOps },
        { ModuleType::BitCrusher, &kBitCrusherOps },
        { ModuleType::DualStereoFilter, &kDualStereoFilterOps },
        { ModuleType::MultiModeFilter, &kMultiModeFilterOps },
        { ModuleType::Reverb2, &kReverb2Ops },
        { ModuleType::Chorus, &kChorusOps },
        { ModuleType::Delay, &kDelayOps },
        { ModuleType::Reverb, &kReverbOps },
        { ModuleType::PlateReverb, &kPlateReverbOps },
        { ModuleType::AnalogDualPhaser, &kDualPhaserOps },
        { ModuleType::Distortion, &kDistortionOps },
        { ModuleType::ParamEQ, &kParamEQOps },
        { ModuleType::BeatRepeater, &kBeatRepeaterOps },
        { ModuleType::MDADegrade, &kDegradeOps },
        { ModuleType::MDAFlanger, &kFlangerOps },
        { ModuleType::MDARoundPanner, &kRoundPannerOps },
        { ModuleType::MDASubBass, &kSubBassOps },
        { ModuleType::MDALimiter, &kLimiterEffectOps },
    };

    /** What every type has before its family fills its row: the shared
        empty load and set parameter; for a type with an init, the plain
        init (every init starts by binding, so a bound module is never
        wrong); for a type with a process, silence on its outputs. */
    constexpr ModuleOps standInRow (int type)
    {
        // load and setParameter start out non-null for every type, which is why the call functions
        // use them without a test. The other three stay null unless the mask asks for them.
        ModuleOps ops { &emptyModuleLoad, &emptyModuleSetParameter, nullptr, nullptr, nullptr };
        const uint16_t mask = moduleOperations (type);
        if ((mask & (kOpInit | kOpInitPlain)) != 0)
            ops.init = &initPlainModule;
        // kOpProcessNone is tested first, so it wins if a mask also carries one of the other
        // process bits.
        if ((mask & kOpProcessNone) != 0)
            ops.process = &processNoModule;
        else if ((mask & (kOpProcess | kOpProcessHeld)) != 0)
            ops.process = &processSilentModule;
        return ops;
    }

    constexpr ModuleOps overlay (ModuleOps base, const ModuleOps& row)
    {
        if (row.load != nullptr) base.load = row.load;
        if (row.setParameter != nullptr) base.setParameter = row.setParameter;
        if (row.init != nullptr) base.init = row.init;
        if (row.process != nullptr) base.process = row.process;
        if (row.release != nullptr) base.release = row.release;
        return base;
    }

    constexpr std::array<ModuleOps, kModuleTypeCount> makeOpsTable()
    {
        std::array<ModuleOps, kModuleTypeCount> table {};
        for (int type = 0; type < kModuleTypeCount; ++type)
            table[static_cast<size_t> (type)] = standInRow (type);
        for (const auto& family : kFamilyRows)
        {
            auto& entry = table[static_cast<size_t> (typeCode (family.type))];
            entry = overlay (entry, *family.ops);
        }
        return table;
    }

    // Built at compile time where the compiler can fold function addresses
    // (sanitizer builds cannot, and build it at start-up instead). The test
    // of the table checks it against the registry's operation column.
    const std::array<ModuleOps, kModuleTypeCount> kModuleOps = makeOpsTable();

    // The same row standInRow gives a type with no init or process bits, so a code out of range
    // behaves like a type that does nothing.
    constexpr ModuleOps kEmptyOps { &emptyModuleLoad, &emptyModuleSetParameter, nullptr, nullptr, nullptr };
}

const ModuleOps& moduleOps (int type) noexcept
{
    // The range check guards the array index, so callers may pass any int.
    return isModuleTypeCode (type) ? kModuleOps[static_cast<size_t> (type)] : kEmptyOps;
}

void callModuleLoad (int type, StoredWords chunk, int lengthWords, ModuleEngineState* state, KernelGlobals* globals) noexcept
{
    // The operations take the state by reference, so a null pointer has to stop here.
    if (state != nullptr)
        moduleOps (type).load (chunk, lengthWords, *state, globals);
}

void callModuleSetParameter (int type, int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState* state,
                             KernelGlobals* globals) noexcept
{
    // With a null state the report is not touched either: the caller sees the contents it passed
    // in.
    if (state != nullptr)
        moduleOps (type).setParameter (raw, parameterId, out, *state, globals);
}

void initModule (ModuleInstance* instance, int type, ModuleEngineState* state, int instanceNumber,
                 KernelGlobals* globals) noexcept
{
    if (instance == nullptr)
        return;
    // A null init is normal for a type that is never instantiated; the instance is then left
    // unbound and unchanged.
    if (const ModuleInitFn init = moduleOps (type).init)
        init (*instance, type, state, instanceNumber, globals);
}

void processModule (ModuleInstance* instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                    const int32_t* inputCounts) noexcept
{
    if (instance == nullptr)
        return;
    // The cable list, source buffers and input counts are passed on unchecked, so each process
    // function has to cope with null counts itself, as the Mixer20 entry does by clearing its main
    // outputs.
    if (const ModuleProcessFn process = moduleOps (moduleTypeCode (*instance)).process)
        process (*instance, firstConnection, sourceBuffers, inputCounts);
}

void releaseModule (ModuleInstance* instance, SignalBufferPool* buffers) noexcept
{
    if (instance == nullptr)
        return;

    // Read once, up front, so the output loop below works from the same type even if the type's
    // own release step changes the instance.
    const int type = moduleTypeCode (*instance);
    if (const ModuleReleaseFn release = moduleOps (type).release)
        release (*instance);

    if (SignalBuffer** outputs = moduleOutputs (instance))
    {
        for (int port = 0; port < moduleOutputCount (type); ++port)
        {
            // The buffer goes back before its pointer is overwritten, since that pointer is the
            // only handle used here. Without a pool the pointers are still reset, but nothing is
            // returned.
            if (buffers != nullptr)
                buffers->release (outputs[port]);
            // After release an audio output is null while a control output still points at a
            // buffer, so code that reads outputs must test audio pointers first.
            outputs[port] = isAudioPortKind (modulePortKind (type, port)) ? nullptr : sharedDefaultBuffer();
        }
    }

    // Masking instead of zeroing keeps the type code readable in the released instance; the word's
    // other bits are lost.
    instance->typeWord &= ModuleTypeWord::TypeMask;
    instance->flags = 0;
}

} // namespace KORVANE_TAVIK_LOWBREL
