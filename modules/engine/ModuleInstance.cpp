/*
 * Locates and fills the output pointers that module records carry at an offset depending on their
 * type. A table built at compile time gives that offset, with 0 for no array, and record sizes are
 * worked out from it. setModuleType writes the type and then presets the pointers, while
 * bindModule writes the globals, state, instance number and type but leaves the pointers as they
 * are. moduleOutput reads a pointer back by port, and setModuleOutputValue goes through it to
 * write a single sample.
 */
#include "modules/engine/ModuleInstance.h"

#include "modules/engine/SignalBuffer.h"
#include "vocabulary/ModuleRegistry.h"

#include <array>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    /** The types whose output pointers follow the header directly. */
    constexpr ModuleType kOutputsAfterHeader[] = {
        ModuleType::KeyTrigg, ModuleType::Keyboard, ModuleType::Oscillator, ModuleType::Filter,
        ModuleType::Envelope, ModuleType::Vca, ModuleType::Lfo, ModuleType::MiniMixer, ModuleType::Reverb2,
        ModuleType::RingMod, ModuleType::BodShift, ModuleType::Bypass, ModuleType::BitCrusher, ModuleType::Chorus,
        ModuleType::Delay, ModuleType::Reverb, ModuleType::PlateReverb, ModuleType::Distortion, ModuleType::Mixer20,
        ModuleType::ParamEQ, ModuleType::AnalogDualPhaser, ModuleType::ProgInputs, ModuleType::Effect,
        ModuleType::MultiModeFilter, ModuleType::FakeSource, ModuleType::Compressor, ModuleType::CVModulator,
        ModuleType::StereoFilter, ModuleType::SampleOscillator, ModuleType::KarplusStrong, ModuleType::BeatRepeater,
        ModuleType::MDADegrade, ModuleType::MDAFlanger, ModuleType::MDARoundPanner, ModuleType::MDASubBass,
        ModuleType::MDALimiter
    };

    /** Every value the type bits can hold: those past the last type hold 0. */
    constexpr size_t kTypeValues = std::tuple_size_v<decltype (kModuleOutputsOffsets)>;
    static_assert (kTypeValues >= kModuleTypeCount, "the type bits hold every type");

    // A type left out of the list stays at 0, which reads as no output array. SpringMass is set
    // separately because it has an offset of its own.
    constexpr std::array<uint16_t, kTypeValues> makeOffsetTable()
    {
        std::array<uint16_t, kTypeValues> table {};
        for (auto type : kOutputsAfterHeader)
            table[static_cast<size_t> (typeCode (type))] = static_cast<uint16_t> (kModuleInstanceHeaderBytes);
        table[static_cast<size_t> (typeCode (ModuleType::SpringMass))] = static_cast<uint16_t> (kSpringMassOutputsOffset);
        return table;
    }

    constexpr auto kOutputsOffset = makeOffsetTable();

    // Compares the table with the port counts both ways, so the build fails when a type with
    // outputs is missing from the list and also when a type without outputs is in it.
    constexpr bool offsetsCoverTheOutputs()
    {
        for (int type = 0; type < kModuleTypeCount; ++type)
        {
            const bool hasArray = kOutputsOffset[static_cast<size_t> (type)] != 0;
            const bool expected = moduleOutputCount (type) > 0 && type != typeCode (ModuleType::DualStereoFilter);
            if (hasArray != expected)
                return false;
        }
        return true;
    }

    static_assert (offsetsCoverTheOutputs(),
                   "every type with outputs keeps an output array in its record, except DualStereoFilter");
    static_assert (kSpringMassOutputsOffset % alignof (SignalBuffer*) == 0
                       && kSpringMassOutputsOffset >= kModuleInstanceHeaderBytes,
                   "SpringMass's output pointer lies after the header, aligned");

    // Old pointers are overwritten, not released, and the array must have room for
    // moduleOutputCount (type) entries.
    void presetOutputs (SignalBuffer** outputs, int type) noexcept
    {
        for (int port = 0; port < moduleOutputCount (type); ++port)
            outputs[port] = isAudioPortKind (modulePortKind (type, port)) ? nullptr : sharedDefaultBuffer();
    }
}

// Initialised from a constant, so it is ready before any dynamic initialisation runs.
const std::array<uint16_t, kTypeValues> kModuleOutputsOffsets = kOutputsOffset;

size_t moduleOutputsOffset (int type) noexcept
{
    // The type is checked before it indexes the table; a bad code gives the same 0 as a type
    // without an array.
    return isModuleTypeCode (type) ? kOutputsOffset[static_cast<size_t> (type)] : 0;
}

size_t moduleGenericRecordBytes (int type) noexcept
{
    const size_t offset = moduleOutputsOffset (type);
    if (offset == 0)
        return kModuleInstanceHeaderBytes;
    // Counting from the offset, not from the header size, covers any gap before the pointers. Two
    // outputs with 8-byte pointers make offset + 16 bytes.
    return offset + sizeof (SignalBuffer*) * static_cast<size_t> (moduleOutputCount (type));
}

SignalBuffer* moduleOutput (ModuleInstance* instance, int index) noexcept
{
    SignalBuffer** outputs = moduleOutputs (instance);
    if (outputs == nullptr)
        return nullptr;

    const int type = moduleTypeCode (*instance);
    // These two types give output 0 for whatever index is asked, so this has to stay ahead of the
    // range check: index 5 on an Lfo returns outputs[0], not null.
    if (type == typeCode (ModuleType::Lfo) || type == typeCode (ModuleType::CVModulator))
        return outputs[0];
    if (index < 0 || index >= moduleOutputCount (type))
        return nullptr;
    return outputs[index];
}

void setModuleType (ModuleInstance* instance, int type) noexcept
{
    if (instance == nullptr || ! isModuleTypeCode (type))
        return;

    // Replaces the type bits and keeps the rest of the word. This comes before moduleOutputs,
    // which gets no type argument and has to find the array of the new type.
    instance->typeWord = (instance->typeWord & ~ModuleTypeWord::TypeMask)
                       | (static_cast<uint32_t> (type) << ModuleTypeWord::TypeShift);
    if (SignalBuffer** outputs = moduleOutputs (instance))
        presetOutputs (outputs, type);
}

void bindModule (ModuleInstance* instance, ModuleEngineState* state, int instanceNumber, int type,
                 KernelGlobals* globals) noexcept
{
    if (instance == nullptr || ! isModuleTypeCode (type))
        return;

    instance->globals = globals;
    instance->state = state;
    // Bits outside KeptByBind are dropped. The instance number is masked after the shift, so one
    // that is too large loses its high bits and does not spill into other fields; the type has
    // already passed isModuleTypeCode.
    instance->typeWord = (instance->typeWord & ModuleTypeWord::KeptByBind)
                       | ((static_cast<uint32_t> (instanceNumber) << ModuleTypeWord::InstanceShift) & ModuleTypeWord::InstanceMask)
                       | (static_cast<uint32_t> (type) << ModuleTypeWord::TypeShift);

    if ((instance->flags & ModuleFlag::KeepState) != 0)
    {
        if (SignalBuffer** outputs = moduleOutputs (instance))
        {
            // Only buffers of a pool: the shared ones are never written.
            for (int port = 0; port < moduleOutputCount (type); ++port)
                if (outputs[port] != nullptr && outputs[port]->isInUse())
                    outputs[port]->scalar = 0.5f;
        }
    }
    instance->typeWord |= ModuleTypeWord::BoundBit;
}

void setModuleOutputValue (ModuleInstance* instance, float value) noexcept
{
    // A null output is skipped, and the in-use test keeps the value out of the shared default
    // buffer, which outputs of other modules may point to as well.
    SignalBuffer* output = moduleOutput (instance, 0);
    if (output != nullptr && output->isInUse())
        output->samples()[0] = value;
}

} // namespace KORVANE_TAVIK_LOWBREL
