/*
 * Packs a program's play settings from its stored chunk into a few engine state words.
 * kSettingsFields drives both directions: loadProgramHeader masks and shifts each raw value into
 * the settings word, and programHeaderSetting takes one back out by id. The compile-time overlap
 * check is what lets the fields be ORed together without disturbing one another.
 */
#include "modules/program/ProgramHeader.h"

#include "modules/parameters/ModuleParameters.h"
#include "vocabulary/ModuleType.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    constexpr uint32_t fieldMask (int width) noexcept { return (1u << width) - 1u; }

    constexpr bool fieldsDoNotOverlap()
    {
        uint32_t used = 0;
        for (const auto& field : ProgramHeaderState::kSettingsFields)
        {
            // BendRange, with shift 4 and width 5, claims 31 << 4 = 0x1f0.
            const uint32_t bits = fieldMask (field.width) << field.shift;
            if ((used & bits) != 0)
                return false;
            used |= bits;
        }
        return true;
    }

    static_assert (fieldsDoNotOverlap(), "each setting has bits of its own");

    uint32_t lowByte (int raw) noexcept { return static_cast<uint32_t> (raw) & 0xffu; }
}

int programHeaderSetting (uint32_t settings, int id) noexcept
{
    for (const auto& field : ProgramHeaderState::kSettingsFields)
        if (field.id == id)
            return static_cast<int> ((settings >> field.shift) & fieldMask (field.width));
    return 0;
}

void loadProgramHeader (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    using namespace ProgramHeaderState;
    const ChunkParameters p (typeCode (ModuleType::ProgramHeader), chunk, lengthWords);
    if (! p.hasHeader())
        return;

    uint32_t settings = 0;
    // The mask drops bits that do not fit, so an oversized or negative value cannot spill into the
    // next field: a BendRange of 33 is stored as 1.
    for (const auto& field : kSettingsFields)
        settings |= (static_cast<uint32_t> (p.raw (field.id)) & fieldMask (field.width)) << field.shift;

    setEngineStateWord (state, Settings, settings);
    setEngineStateFloat (state, PortamentoValue, p.unit (ProgramHeaderWord::PortamentoValue));
    setEngineStateFloat (state, VoiceDetuneValue, p.unit (ProgramHeaderWord::VoiceDetuneValue));
    setEngineStateFloat (state, UnisonDetune, p.unit (ProgramHeaderWord::UnisonDetune));
    // Low note 36, high note 96 and polyphony 8 pack to 0x00086024.
    setEngineStateWord (state, Notes, lowByte (p.raw (ProgramHeaderWord::LoNote))
                                          | (lowByte (p.raw (ProgramHeaderWord::HiNote)) << 8)
                                          | (lowByte (p.raw (ProgramHeaderWord::Polyphony)) << 16));
}

} // namespace KORVANE_TAVIK_LOWBREL
