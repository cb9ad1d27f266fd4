/*
 * Maps the twelve parameters of an effect slot onto the words of its effect chunk, from one
 * constant table with a row per effect type. The lookups of count, range, value and name find the
 * row by type and fall back to a fixed answer when there is none. Word indices count from word 10,
 * so the results -1 and -3 reach the fixed words 9 and 7. Further functions give the types a slot
 * offers, its first ids and a chunk with its starting mix.
 */
#include "data/chunks/EffectSlotLayout.h"

#include "data/chunks/ModuleChunkRecords.h"
#include "vocabulary/ModuleSlot.h"

#include <algorithm>
#include <initializer_list>

namespace KORVANE_TAVIK_LOWBREL
{
namespace EffectSlotLayout
{
namespace
{
// The position in words is the parameter number: for type 28, n 0 gives 19, so its value lies in
// chunk word 29.
struct TypeRow
{
    int type;
    const char* shortName;
    std::vector<int> words;      // w(n) for n below the count
    std::vector<int> switches;   // n of the switch parameters
    int nameBound;
    int count = -1;              // -1: the size of words
};

const std::vector<TypeRow>& rows()
{
    // Built on first use and never changed afterwards, so the row pointers that rowOf hands out
    // stay valid.
    static const std::vector<TypeRow> table = {
        { 10, "Reverb", { 9, 10, 11, 7, 8, 6, 5 }, {}, 12 },
        { 23, "Crush", { 9, 10 }, {}, 12 },
        { 24, "Chorus", { 9, 10, 11, 12, 13, 14, 15 }, { 2 }, 16 },
        { 28, "Delay", { 19, 18, 20, 9, 11, 16, 10, 12 }, { 0, 1, 2 }, 21 },
        { 30, "Plate", { 7, 8, 9, 10, 11, 12 }, {}, 15 },
        { 32, "Dist", { 11, 10, 8 }, { 0 }, 18 },
        { 34, "EQ", { 9, 10, 19, 11, 13, 12, 20, 17, 18, 22 }, { 2, 6, 9 }, 24 },
        { 40, "Phaser", { 10, 12, 13, 14, 15, 17, 18, 19, 22, 21 }, { 2, 6, 8, 9 }, 30 },
        { 63, "Comp", { 8, 9, 10, 12, 13, 11 }, {}, 14 },
        { 88, "Destroy", { 7, 8, 9, 10, 11, 12 }, {}, 13 },
        { 89, "Flanger", { 7, 8, 9, 10 }, {}, 11 },
        { 90, "SpPan", { 7, 8 }, {}, 9 },
        { 91, "SubGen", { 7, 8, 9, 10 }, {}, 11 },
        { 92, "Limiter", { 7, 8, 9, 10, 11 }, {}, 12 },
        // The scratcher counts two parameters but maps none onto words.
        { 93, "Scratcher", {}, {}, 0, 2 },
    };
    return table;
}

const TypeRow* rowOf (int type) noexcept
{
    for (const auto& row : rows())
        if (row.type == type)
            return &row;
    return nullptr;
}

int countOf (const TypeRow& row) noexcept
{
    return row.count >= 0 ? row.count : static_cast<int> (row.words.size());
}

bool isSwitch (const TypeRow& row, int n) noexcept
{
    return std::find (row.switches.begin(), row.switches.end(), n) != row.switches.end();
}

constexpr int kCrusher = 23;
constexpr int kChorus = 24;
constexpr int kDistortion = 32;
constexpr int kEq = 34;
} // namespace

int fxParameterCount (int type) noexcept
{
    const auto* row = rowOf (type);
    return row != nullptr ? countOf (*row) : 0;
}

int fxParameterWordIndex (int type, int n) noexcept
{
    // Bypass and dry/wet are answered before the type is looked at, so n 10 and 11 give the same
    // words for every type, the empty one included.
    if (n == kBypassParameter)
        return kBypassWordIndex;
    if (n == kDryWetParameter)
        return kDryWetWordIndex;
    if (type == kEmptyType)
        return 12;
    const auto* row = rowOf (type);
    if (row != nullptr && n >= 0 && n < static_cast<int> (row->words.size()))
        return row->words[static_cast<size_t> (n)];
    return kNoSuchParameter;
}

int fxParameterRange (int type, int n) noexcept
{
    if (type == kEmptyType)
        return 0;
    if (type == kCrusher && (n == 0 || n == 1))
        return n == 0 ? 15 : 9;
    const auto* row = rowOf (type);
    if (row != nullptr && n < countOf (*row) && isSwitch (*row, n))
        return 1;
    // Bypass and dry/wet end here too, as no switch list holds 10 or 11; so does a type without a
    // row.
    return kFullScale;
}

float fxParameterValue (const int16_t* words, int type, int n) noexcept
{
    const int index = fxParameterWordIndex (type, n);
    const auto* row = rowOf (type);
    // Index -2 has to be refused, as it would read word 8. A row without words gives 0 even for
    // bypass and dry/wet.
    if (words == nullptr || row == nullptr || row->words.empty() || index == kNoSuchParameter)
        return 0.0f;
    const int raw = words[10 + index];
    // The crusher's two are stored as small steps: raw 5 of n 1 gives 5 / 9, about 0.56.
    if (type == kCrusher && (n == 0 || n == 1))
        return static_cast<float> (raw) / (n == 0 ? 15.0f : 9.0f);
    // Switches return their raw state unscaled. The distortion's n 0 passes 1 and 2 through and
    // holds anything from 3 up at 2.
    if (n < countOf (*row) && isSwitch (*row, n))
        return type == kDistortion && n == 0 && raw >= 3 ? 2.0f : static_cast<float> (raw);
    return static_cast<float> (raw) / static_cast<float> (kFullScale);
}

bool isFxParameterContinuous (int type, int n) noexcept
{
    const auto* row = rowOf (type);
    if (row == nullptr || n < 0 || n >= countOf (*row))
        return false;
    if (isSwitch (*row, n))
        return false;
    // The chorus's n 6 (word 25) is not continuous although it is in no switch list, so its range
    // and value still use full scale.
    return ! (type == kChorus && n == 6);
}

const std::vector<int>& fxSlotTypes (int slot)
{
    // The lists are static because a reference is returned. Any slot above 17 gets the master
    // list, and a negative slot an empty one, which makes every type unavailable there.
    static const std::vector<int> inserts = { 22, 23, 24, 63, 28, 32, 34, 40, 88, 89, 90, 91, 92 };
    static const std::vector<int> returns = { 22, 28, 30, 10, 88, 89, 90, 91, 92 };
    static const std::vector<int> masters = { 22, 23, 63, 32, 34, 30, 10, 88, 89, 90, 91, 92 };
    static const std::vector<int> none;
    if (slot < 0)
        return none;
    return slot <= 15 ? inserts : slot <= 17 ? returns : masters;
}

bool isFxTypeUnavailable (int type, int slot)
{
    const auto& types = fxSlotTypes (slot);
    return std::find (types.begin(), types.end(), type) == types.end();
}

const char* fxTypeShortName (int type) noexcept
{
    const auto* row = rowOf (type);
    return row != nullptr ? row->shortName : "-";
}

int fxTypeNameBound (int type) noexcept
{
    const auto* row = rowOf (type);
    return row != nullptr ? row->nameBound : 0;
}

int fxSlotFirstParameterId (int slot, int effect) noexcept
{
    // Each effect takes twelve ids: slot 3 with effect 1 starts at 527 + 36 = 563. The blocks join
    // up, as 335 + 16 * 12 = 527 and 527 + 16 * 12 = 719.
    if (slot >= 0 && slot <= 15 && (effect == 0 || effect == 1))
        return (effect == 0 ? 335 : 527) + 12 * slot;
    if ((slot == 16 && effect == 0))
        return 719;
    // Slot 16 with effect 1 and slot 17 with effect 0 name the same block of ids.
    if ((slot == 16 && effect == 1) || (slot == 17 && effect == 0))
        return 731;
    if (slot == 18 && effect == 0)
        return 743;
    if (slot == 18 && effect == 1)
        return 755;
    return 0;
}

int fxSlotFirstAutomationId (int slot, int effect) noexcept
{
    if (slot >= 0 && slot <= 15 && (effect == 0 || effect == 1))
        return (effect == 0 ? 2801 : 2993) + 12 * slot;
    return 0;
}

int initFxChunk (int type, int slot, int instance, int16_t* chunk) noexcept
{
    if (chunk == nullptr)
        return 0;
    const int level = slot >= 0 && slot <= 15 ? kLevelProgramInfrastructure : kLevelKit;
    // No capacity is passed in, so the caller's buffer must have room for the whole Effect record.
    const int words = initEffectRecord (chunk, instance, type, level);
    int mix = kFullScale;
    if (type == 10 || type == 28 || type == 29 || type == 30)
        mix = static_cast<int> (0.3 * kFullScale);
    else if (type == kChorus || type == 40)
        mix = static_cast<int> (0.5 * kFullScale);
    // Written after the record is initialised so that this mix stands. The product is truncated:
    // 0.3 * 16256 = 4876.8 is stored as 4876.
    chunk[9] = static_cast<int16_t> (mix);
    return words;
}

void applyFxTypeChunkDefaults (int type, int16_t* chunk) noexcept
{
    if (type != kEq || chunk == nullptr)
        return;
    // Words 29, 30 and 32 are the EQ's switches n 2, 6 and 9 (10 + 19, 20 and 22), turned on here;
    // word 31 belongs to no mapped parameter.
    chunk[29] = 1;
    chunk[30] = 1;
    chunk[32] = 1;
    chunk[31] = 0;
}

} // namespace EffectSlotLayout
} // namespace KORVANE_TAVIK_LOWBREL
