#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

class KernelGlobals;
struct ModuleEngineState;
struct SignalBuffer;

/** The run-time record of one module, taken from a ModulePool. This 24-byte
    header is followed by the output pointers (one SignalBuffer* per output
    port, see moduleOutputs) and then by the type's own state. A type's
    functions reach everything through the record's address. */
struct ModuleInstance
{
    KernelGlobals* globals;
    ModuleEngineState* state;
    uint32_t typeWord;      // bits 10-15 instance, 16-22 ModuleType, 23 bound, 24/25 gate history
    uint32_t flags;         // bit 0 keep state
};

static_assert (sizeof (ModuleInstance) == 24, "instance header: two pointers, type word, flag word");
static_assert (offsetof (ModuleInstance, typeWord) == 16, "instance header layout");
static_assert (offsetof (ModuleInstance, flags) == 20, "instance header layout");
static_assert (std::is_trivially_copyable_v<ModuleInstance>, "instance records are plain data");

namespace ModuleTypeWord
{
    constexpr int InstanceShift = 10;
    constexpr uint32_t InstanceMask = 0x3fu << InstanceShift;
    constexpr int TypeShift = 16;
    constexpr uint32_t TypeMask = 0x7fu << TypeShift;
    constexpr uint32_t BoundBit = 1u << 23;
    /** Some gate input was high in the previous block. */
    constexpr uint32_t GateAnyBit = 1u << 24;
    /** Every gate input was high in the previous block. */
    constexpr uint32_t GateAllBit = 1u << 25;
    /** What binding leaves alone: bits 0-9 and 23-31. */
    constexpr uint32_t KeptByBind = 0x3ffu | 0xff800000u;
}

namespace ModuleFlag
{
    /** Set before a re-initialisation that must keep the module's running
        memories; the program and the effect slot clear it for a fresh
        instance. */
    constexpr uint32_t KeepState = 1u << 0;
}

/** Bytes of the header; the output pointers of most types start here. */
constexpr size_t kModuleInstanceHeaderBytes = sizeof (ModuleInstance);

/** SpringMass keeps its leading simulation state first and its output
    pointer after it, at this byte offset of the record. */
constexpr size_t kSpringMassOutputsOffset = 64;

/** Byte offset of the type's output-pointer array in its record, or 0 when
    the type keeps none there (no outputs, or DualStereoFilter, whose
    outputs live in its kernel state). */
size_t moduleOutputsOffset (int type) noexcept;

/** Bytes of a record that the generic code touches for the type: the header
    and the output pointers. A pool refuses a type whose record is smaller. */
size_t moduleGenericRecordBytes (int type) noexcept;

//==============================================================================
inline int moduleTypeCode (const ModuleInstance& instance) noexcept
{
    return static_cast<int> ((instance.typeWord & ModuleTypeWord::TypeMask) >> ModuleTypeWord::TypeShift);
}

inline int moduleInstanceNumber (const ModuleInstance& instance) noexcept
{
    return static_cast<int> ((instance.typeWord & ModuleTypeWord::InstanceMask) >> ModuleTypeWord::InstanceShift);
}

inline bool isModuleBound (const ModuleInstance& instance) noexcept
{
    return (instance.typeWord & ModuleTypeWord::BoundBit) != 0;
}

/** moduleOutputsOffset for every value the type bits can hold (0 past the
    last type): the voices look outputs up many times a block. */
extern const std::array<uint16_t, (ModuleTypeWord::TypeMask >> ModuleTypeWord::TypeShift) + 1> kModuleOutputsOffsets;

/** The instance's output-pointer array (moduleOutputCount of its type), or
    null for the types that keep none in their record. */
inline SignalBuffer** moduleOutputs (ModuleInstance* instance) noexcept
{
    if (instance == nullptr)
        return nullptr;
    const size_t offset = kModuleOutputsOffsets[moduleTypeCode (*instance)];
    if (offset == 0)
        return nullptr;
    return reinterpret_cast<SignalBuffer**> (reinterpret_cast<unsigned char*> (instance) + offset);
}

/** Output `index`: null for a type without an array or an index outside its
    ports. Lfo and CVModulator answer their one output for any index. */
SignalBuffer* moduleOutput (ModuleInstance* instance, int index) noexcept;

/** Writes the type bits and presets every output pointer by port kind: null
    for audio ports, the shared default buffer for control ports. */
void setModuleType (ModuleInstance* instance, int type) noexcept;

/** Binds an instance to its engine state: keeps type-word bits 0-9 and
    23-31, writes both pointers, the instance and type bits; with the
    keep-state flag writes 0.5 into the scalar of each attached output
    buffer; sets the bound bit. Every init calls it first. */
void bindModule (ModuleInstance* instance, ModuleEngineState* state, int instanceNumber, int type,
                 KernelGlobals* globals) noexcept;

/** Writes value into the first sample of output 0 (a pool buffer only: the
    shared default buffer is never written). */
void setModuleOutputValue (ModuleInstance* instance, float value) noexcept;

} // namespace KORVANE_TAVIK_LOWBREL
