#pragma once

#include "data/chunks/ModuleChunkWords.h"
#include "modules/registry/ModuleOps.h"

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** ProgramHeader (program slot 46): a program's play settings, loaded into
    one settings bit field, three floats and a word of bytes (retrig, the
    general tune and the sequencer ids are not loaded). It has no set
    parameter: the program reads the fields when it is rebuilt. */
namespace ProgramHeaderState
{
    constexpr int Settings = 4;         // the bit field below
    constexpr int PortamentoValue = 5;  // x
    constexpr int VoiceDetuneValue = 7; // x
    constexpr int UnisonDetune = 8;     // x
    constexpr int Notes = 9;            // byte 0 low note, byte 1 high note, byte 2 polyphony, byte 3 0

    /** Where each stored setting sits in the settings word. */
    struct SettingsField
    {
        int id;
        int shift;
        int width;
    };

    inline constexpr SettingsField kSettingsFields[] = {
        { ProgramHeaderWord::PlayMode, 0, 3 },
        { ProgramHeaderWord::EnableBend, 3, 1 },
        { ProgramHeaderWord::BendRange, 4, 5 },
        { ProgramHeaderWord::EnableVelocity, 9, 1 },
        { ProgramHeaderWord::EnableLegato, 10, 1 },
        { ProgramHeaderWord::EnableAftertouch, 11, 1 },
        { ProgramHeaderWord::EnablePortamento, 12, 2 },
        { ProgramHeaderWord::EnableDecay, 14, 1 },
        { ProgramHeaderWord::EnableExpression, 15, 1 },
        { ProgramHeaderWord::Unison, 16, 3 }    // voices each note takes
    };
}

/** The settings field of `id` in a loaded settings word; 0 for an id the
    word does not hold. */
int programHeaderSetting (uint32_t settings, int id) noexcept;

void loadProgramHeader (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;

inline constexpr ModuleOps kProgramHeaderOps { &loadProgramHeader, nullptr, nullptr, nullptr, nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
