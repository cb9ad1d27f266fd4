/*
 * Turns a change of one engine parameter into writes to sound modules, and turns parameter values
 * into text. toModuleMessages runs the id-by-id translation and stores the display pair only when
 * the translation itself settled it; getDisplayValue and getHostText run the same translation and
 * store nothing. Where a module settles the display, its parameter operation is run on a copy of
 * its state. Some branches and texts also depend on the live values of other parameters, which
 * reach this code through the chunk manager and read as 0 until setChunkManager has been called.
 */
#include "plugin/QMXParameterModel.h"

#include "data/chunks/EffectSlotLayout.h"
#include "data/chunks/ModuleChunkRecords.h"
#include "modules/parameters/ModuleParameters.h"
#include "modules/registry/ModuleOps.h"
#include "plugin/QMXParameterHandler.h"
#include "plugin/QMXPresetChunkManager.h"
#include "vocabulary/ModuleSlot.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// Raw value that stands for v = 1: 0.5 is sent as 8128. Pan gains and macro offsets use the same
// scale.
constexpr double kFullScale = 16256.0;
constexpr int kTracks = 16;

/** Toward zero, into int's range; NaN reads as 0. */
int truncInt (double x) noexcept
{
    // NaN fails both comparisons below and would reach the cast, where converting it to int is
    // undefined behaviour.
    if (! (x == x))
        return 0;
    // A double holds both limits of int exactly, so a clamped value converts back without
    // overflow.
    constexpr double lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    return static_cast<int> (x < lo ? lo : (x > hi ? hi : x));
}

/** A raw module value: the stored words are 16 bits. */
int16_t rawWord (int value) noexcept
{
    // Saturates instead of wrapping: 40000 becomes 32767, where a bare cast would give -25536.
    return static_cast<int16_t> (value < -32768 ? -32768 : (value > 32767 ? 32767 : value));
}

int fullScale (double v) noexcept { return truncInt (v * kFullScale); }

// Puts the float's bits in the low word and the format in the high word; getStoredValue takes them
// apart the same way, so the two must change together.
uint64_t packDisplay (float value, int32_t format) noexcept
{
    uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof bits);
    return uint64_t (bits) | (uint64_t (static_cast<uint32_t> (format)) << 32);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
/** Every pattern is one of the literals below with one number. */
template <typename Number>
juce::String print (const char* pattern, Number number)
{
    // The largest float has 39 digits before the point, so it still fits with two decimals and a
    // unit; snprintf would cut a longer text, not overrun the buffer.
    char text[64];
    // The conversion in the pattern must match Number, %d for int and %f for double: the
    // compiler's warning about such patterns is off here.
    std::snprintf (text, sizeof text, pattern, number);
    return juce::String (text);
}
#pragma GCC diagnostic pop

/** First set bit of the slicer's effect set, in the order its kinds are named. */
int slicerKind (int bits) noexcept
{
    // The lowest set bit wins: bits 12 (4 + 8) give kind 3, the row of Strobe. Bits above the
    // sixth are ignored.
    for (int bit = 0; bit < 6; ++bit)
        if ((bits & (1 << bit)) != 0)
            return bit + 1;
    // An empty set counts as kind 0, so the result is in 0..6 and can index the slicer tables
    // without a further test.
    return 0;
}

const char* const kSlicerKindNames[7] = { "Repeat", "Tape ", "Reverse", "Strobe", "Pan", "Repeat Mix", "Bit Crush" };
const char* const kSlicerSetNames[7] = { "Repeat", "Tape", "Reverse", "Strobe", "Pan", "Repeat Mixed", "Bit Crusher" };
// Rows follow the kinds that slicerKind returns. The seventh column is blank, so a size index of 6
// reads as no text.
const char* const kSlicerSizes[7][7] = {
    { "1/4", "3/16", "1/8", "1/16", "1/32", "1/64", "" },
    { "8  ", "4  ", "2  ", "1  ", "1/2", "1/4", "" },
    { "1   ", "1/2 ", "1/4 ", "1/8 ", "1/16", "1/32", "" },
    { "1/2'", "3/8'", "1/4'", "1/4 ", "1/8 ", "1/16", "" },
    { "1/4 ", "3/16", "1/8 ", "1/16", "1/32", "1/64", "" },
    { "1/2 ", "1/4 ", "1/8 ", "3/16", "1/16", "1/32", "" },
    { "2bits", "3bits", "4bits", "5bits", "6bits", "7bits", "" },
};
// Indexed by the rounded step 0..7 that translate shows for parameter 5; the same steps decide
// there which filter module gets the writes.
const char* const kFilterTypeNames[8] = { "LPF", "BPF", "HPF", "OB-LPF", "OB-BPF", "OB-HPF", "MMF 1", "MMF 2" };

/** Text `index` of a table, empty outside it. */
template <size_t N>
juce::String pick (const char* const (&names)[N], int index)
{
    return index >= 0 && index < static_cast<int> (N) ? juce::String (names[index]) : juce::String();
}

/** Track t and its index inside a run of 16 ids from base, or -1. */
int trackIn (int id, int base) noexcept { return id >= base && id < base + kTracks ? id - base : -1; }

/** The running translation: targets fill from index 0. */
struct Writes
{
    ParameterTarget (&targets)[ParameterModelInterface::kMaxTargets];
    // Targets from this index on keep the cleared state that translate gave them.
    int count = 0;

    // Null once the array is full, so a write beyond the last target is dropped.
    ParameterTarget* next() noexcept
    {
        return count < ParameterModelInterface::kMaxTargets ? &targets[count++] : nullptr;
    }
    // Field order is owner, raw value, slot, parameter. Owner 0 is the kit and owner t + 1 is
    // track t, which is why track() adds one to its zero-based index.
    void module (int owner, int slot, int parameter, int raw) noexcept
    {
        if (auto* t = next())
        {
            t->kindField = 0;
            t->fields[0] = rawWord (owner);
            t->fields[1] = rawWord (raw);
            t->fields[2] = rawWord (slot);
            t->fields[3] = rawWord (parameter);
        }
    }
    void kit (int slot, int parameter, int raw) noexcept { module (0, slot, parameter, raw); }
    void track (int t, int slot, int parameter, int raw) noexcept { module (t + 1, slot, parameter, raw); }
};
} // namespace

const char* livePadFxOptionText (int kind, int option) noexcept
{
    return kind >= 0 && kind < 7 && option >= 0 && option < 6 ? kSlicerSizes[kind][option] : "";
}

QMXParameterModel::QMXParameterModel (KernelGlobals* globals) : mGlobals (globals)
{
    for (auto& pair : mDisplay)
        pair.store (0, std::memory_order_relaxed);
}

QMXParameterModel::~QMXParameterModel() = default;

void QMXParameterModel::storeValue (int id, float value, int32_t format) noexcept
{
    // Ids outside the engine's range are dropped here, as they would index past mDisplay. Relaxed
    // order is enough because value and format travel in one atomic word.
    if (isEngineParameterId (id))
        mDisplay[static_cast<size_t> (id)].store (packDisplay (value, format), std::memory_order_relaxed);
}

void QMXParameterModel::getStoredValue (int id, float& value, int32_t& format) const noexcept
{
    // An id out of range reads as a zero pair, which unpacks to value 0 and format 0.
    const uint64_t pair = isEngineParameterId (id) ? mDisplay[static_cast<size_t> (id)].load (std::memory_order_relaxed) : 0;
    const auto bits = static_cast<uint32_t> (pair);
    std::memcpy (&value, &bits, sizeof value);
    format = static_cast<int32_t> (pair >> 32);
}

// The live value in the parameter handler, not the stored display value. Without a manager or
// handler it is 0, and the branches that depend on it then act as if that parameter stood at 0.
double QMXParameterModel::currentValue (int id) const noexcept
{
    const auto* handler = mChunkManager != nullptr ? mChunkManager->getParameterHandler() : nullptr;
    return handler != nullptr ? double (handler->getValue (id)) : 0.0;
}

//==============================================================================
void QMXParameterModel::translateMacro (int track, int macro, float value, ParameterTarget (&targets)[kMaxTargets]) const noexcept
{
    const double v = value;
    // Programs are numbered from 1, tracks here from 0.
    auto* program = mChunkManager != nullptr ? mChunkManager->getTrackProgramPreset (track + 1) : nullptr;
    if (program == nullptr)
        return;
    for (int k = 0; k < kMaxTargets; ++k)
    {
        const MacroTarget m = program->getMacroTarget (macro, k);
        // An entry with another type or mode leaves its target cleared.
        if ((m.type != 1 && m.type != 2) || (m.mode != 0 && m.mode != 1))
            continue;
        const int slot = moduleSlotOf (m.moduleLevel, m.moduleKind, m.moduleInst);
        // Type 2 names a second module as its destination, and both must resolve to a slot. For
        // type 1 the 0 merely lets the next test pass.
        const int slot2 = m.type == 2 ? moduleSlotOf (m.moduleLevelDest, m.moduleKindDest, m.moduleInstDest) : 0;
        if (slot < 0 || slot2 < 0)
            continue;

        int raw = 0;
        // Mode 1 shifts the stored value by the macro's distance from its centre: stored 0.25 and
        // v = 0.75 give 0.5, raw 8128. The sum may leave 0..1; only the 16-bit limit of rawWord
        // bounds it.
        if (m.mode == 1)
            raw = truncInt ((double (program->getMacroTargetValue (macro, k)) + v - 0.5) * kFullScale);
        else if (m.type == 1 && m.moduleKind == typeCode (ModuleType::SampleOscillator)
                 && (m.paramId == 13 || m.paramId == 14))
        {
            // A choice among the module's n stored entries: v = 1 is the last.
            const int n = std::max (0, mChunkManager->getChunkWord (track + 1, slot, m.paramId == 13 ? 11 : 12));
            // With n = 4, v = 0.5 picks entry 2, and v = 1 gives 4, which the next test brings
            // back to 3.
            raw = truncInt (v * n);
            if (raw == n)
                raw = n - 1;
        }
        else
            raw = truncInt (v * (m.end - m.start) + m.start);

        // Written at the macro entry's own index, not packed like Writes does, because the display
        // index that translate reads for a macro counts these entries. A skipped entry therefore
        // leaves a gap.
        auto& t = targets[k];
        // Kind 1 is a cable amount. Its field 3 holds the source's output port instead of a
        // parameter, and fields 4 and 5 name the destination slot and input port.
        t.kindField = m.type == 2 ? 1 : 0;
        t.fields[0] = rawWord (track + 1);
        t.fields[1] = rawWord (raw);
        t.fields[2] = rawWord (slot);
        t.fields[3] = m.type == 2 ? m.srcOutputPort : m.paramId;
        if (m.type == 2)
        {
            t.fields[4] = rawWord (slot2);
            t.fields[5] = m.dstInputPort;
        }
    }
}

void QMXParameterModel::translateEffect (int owner, int slot, const int16_t* record, int n, float value,
                                         ParameterTarget& target) const noexcept
{
    const double v = value;
    if (record == nullptr)
        return;
    // The type is the high byte of word 11. Going through uint16_t keeps types from 128 up
    // positive: 0x9000 gives 144, where the signed word would give -112.
    const int type = static_cast<uint16_t> (record[11]) >> 8;
    // Which word a parameter number lands on, and its range, depend on the effect type now in the
    // record, so the same id can write different words as the effect changes. A number the type
    // lacks writes nothing.
    const int w = EffectSlotLayout::fxParameterWordIndex (type, n);
    if (w == EffectSlotLayout::kNoSuchParameter)
        return;
    target.kindField = 0;
    target.fields[0] = rawWord (owner);
    target.fields[1] = rawWord (truncInt (v * EffectSlotLayout::fxParameterRange (type, n)));
    target.fields[2] = rawWord (slot);
    target.fields[3] = rawWord (w + 10);
}

void QMXParameterModel::toModuleMessages (int id, float v, ParameterTarget (&targets)[kMaxTargets],
                                          int32_t& displayIndex, float& displayValue, int32_t& displayFormat) noexcept
{
    // A false result leaves the stored pair as it was; the caller still gets the targets and the
    // display index.
    if (translate (id, v, targets, displayIndex, displayValue, displayFormat))
        storeValue (id, displayValue, displayFormat);
}

// The branches are tried in order and the first match wins. On return displayIndex names the
// target whose module gives the display, or is -1 when there is none to ask; the result is true
// only if a branch asked for its display pair to be stored.
bool QMXParameterModel::translate (int id, float value, ParameterTarget (&targets)[kMaxTargets], int32_t& displayIndex,
                                   float& displayValue, int32_t& displayFormat) const noexcept
{
    const double v = value;
    // Branches fill only the targets they need, so entries left from an earlier call must go
    // first.
    for (auto& t : targets)
        t.clear();
    displayIndex = 0;
    displayValue = value;
    displayFormat = kNumberFormat;
    Writes out { targets };
    const int F = fullScale (v);
    // Stepped parameters arrive as whole numbers rather than 0..1 and are sent unscaled.
    const int I = truncInt (v);
    bool keep = false;
    auto decided = [&] (float shown, int32_t format, bool stored) {
        displayIndex = -1;
        displayValue = shown;
        displayFormat = format;
        keep = stored;
    };
    // The selected track is kept as a byte that can hold up to 255; the cap keeps the branches for
    // the selected track within tracks 0..15.
    const int d = std::min<int> (getSelectedTrack(), kTracks - 1);
    // Two tracks per DualStereoFilter unit, seven parameters apart.
    auto dualFilter = [&] (int t, int parameter, int raw) { out.kit (55 + t / 2, parameter + 7 * (t % 2), raw); };
    // Set by the test that matches. Ids 39 to 56 match before anything is assigned, so the -1
    // tells that branch to count from id 39: id 42 writes parameter 4 * 3 + 4 = 16.
    int t = -1;

    if (id == 0)
        out.kit (71, 5, F);
    else if (id == 1)
        out.kit (73, 4, F);
    else if (id == 2)
        out.kit (75, 4, F);
    else if (id == 3 || id == 4)
    {
        // Ids 3 and 4 go to the module that the live filter type selects: steps 0 to 2 to slot 74,
        // the others to slot 70. A value of 0.43 gives 3.01 + 0.5 and so step 3.
        const int k = truncInt (currentValue (5) * 7.0 + 0.5);
        if (k >= 0 && k <= 2)
            out.kit (74, id == 3 ? 7 : 8, F);
        else if (id == 3)
            out.kit (70, 5, F);
        else
        {
            // Steps 6 and 7 also move parameter 4 along with this control, step 7 in reverse: v =
            // 0.25 sends 12192.
            out.kit (70, 6, F);
            if (k == 6)
                out.kit (70, 4, F);
            else if (k == 7)
                out.kit (70, 4, truncInt ((1.0 - v) * kFullScale));
        }
    }
    else if (id == 5)
    {
        // Taken from v and not from currentValue, since a caller asking for a text may pass a
        // value that was never set.
        const int k = truncInt (7.0 * v + 0.5);
        if (k >= 0 && k <= 2)
            out.kit (74, 9, k);
        else if (k == 4)
            out.kit (70, 3, 0);
        else
        {
            // Step 3 sets parameter 4 to zero and step 5 to full scale. Steps 6 and 7 leave it
            // alone, because the branch for id 4 drives it there.
            out.kit (70, 3, 1);
            if (k == 3 || k == 5)
                out.kit (70, 4, k == 3 ? 0 : 16256);
        }
        // The step itself is shown and stored, because valueTextOf uses it as the index of the
        // type name: v = 1 stores 7, "MMF 2".
        decided (static_cast<float> (k), 13, true);
    }
    else if (id == 6)
    {
        out.kit (74, 11, I);
        out.kit (70, 7, I);
    }
    else if (id >= 7 && id <= 38)
    {
        const int c = (id - 7) % 16;
        // Ids 7 to 22 and 23 to 38 use neighbouring parameters of a channel: id 25 is channel 2 of
        // the second run, parameter 4 * 2 + 6 = 14. All three mixers get the same write, which
        // takes three targets.
        const int parameter = 4 * c + (id < 23 ? 5 : 6);
        for (int mixer = 63; mixer <= 65; ++mixer)
            out.kit (mixer, parameter, I);
    }
    else if ((id >= 39 && id <= 56) || (t = trackIn (id, 2641)) >= 0)
        out.kit (63, 4 * (t >= 0 ? t : id - 39) + 4, F);
    else if ((t = trackIn (id, 57)) >= 0 || (t = trackIn (id, 2657)) >= 0)
    {
        // An S-curve that is steep around the centre: v = 0.5 stays at f = 0.5, while v = 0.75
        // already gives f of about 0.89.
        const double p = std::atan (3.0 * (2.0 * v - 1.0)) / std::atan (3.0);
        const double f = p / 2.0 + 0.5;
        // Slots 20 and 21 get opposite gains. At the centre both are 1 - 0.25 = 0.75, raw 12192;
        // at f = 0 slot 20 has full scale and slot 21 nothing.
        out.track (t, 20, 8, truncInt ((1.0 - f * f) * kFullScale));
        out.track (t, 21, 8, truncInt ((1.0 - (f - 1.0) * (f - 1.0)) * kFullScale));
        decided (static_cast<float> (f), 16, true);
    }
    else if ((t = trackIn (id, 73)) >= 0 || (t = trackIn (id, 2673)) >= 0)
        out.kit (64, 4 * t + 4, F);
    else if ((t = trackIn (id, 89)) >= 0 || (t = trackIn (id, 2689)) >= 0)
        out.kit (65, 4 * t + 4, F);
    else if (id == 109)
        out.kit (76, 8, truncInt (5.0 * v));
    else if (id == 110)
        out.kit (76, 11, I);
    else if (id == 111)
        out.kit (76, 9, truncInt (32.0 * v));
    else if ((id >= 143 && id <= 190) || (id >= 287 && id <= 334) || (id >= 2705 && id <= 2800))
    {
        const int base = id <= 190 ? 143 : (id <= 334 ? 287 : 2705);
        // The block at 287 holds macros 3 to 5, while the one at 2705 holds all six. Id 300 is 13
        // past 287, so macro 3 of track 13.
        const int macro = (id - base) / 16 + (base == 287 ? 3 : 0);
        t = (id - base) % 16;
        translateMacro (t, macro, value, targets);
        // A display index past the targets would name none of them.
        const int index = truncInt (currentValue (1638 + 6 * t + macro));
        // With -1 the display value and number format set at the start stand, and getDisplayValue
        // reports no module display.
        displayIndex = index >= 0 && index < kMaxTargets ? index : -1;
    }
    else if ((t = trackIn (id, 191)) >= 0 || (t = trackIn (id, 2609)) >= 0)
        dualFilter (t, 7, F);
    else if ((t = trackIn (id, 207)) >= 0 || (t = trackIn (id, 2625)) >= 0)
        dualFilter (t, 8, F);
    else if ((t = trackIn (id, 223)) >= 0)
        dualFilter (t, 9, truncInt (2.0 * v));
    else if (id >= 239 && id <= 286)
    {
        // Nothing of the engine: nothing to show either.
    }
    else if ((id >= 335 && id <= 718) || (id >= 2801 && id <= 3184))
    {
        const int base = id <= 718 ? 335 : 2801;
        // Ids run by effect, then track, then twelve parameters: id 600 is 265 past 335, so effect
        // 1 (slot 49), track 6, parameter 1.
        const int effect = (id - base) / 192;
        t = (id - base) % 192 / 12;
        auto* program = mChunkManager != nullptr ? mChunkManager->getTrackProgramPreset (t + 1) : nullptr;
        translateEffect (t + 1, 48 + effect, program != nullptr ? program->getInsertEffectRecord (effect) : nullptr,
                         (id - base) % 12, value, targets[0]);
    }
    else if (id >= 719 && id <= 766)
    {
        // Returns 1 and 2, then masters 1 and 2: the project's records 2, 3, 0, 1.
        static constexpr int kRecordOf[4] = { 2, 3, 0, 1 };
        // Id 745 is 26 past 719, so group 2 and parameter 2; group 2 maps to record 0, slot 66.
        const int slot = 66 + kRecordOf[(id - 719) / 12];
        translateEffect (0, slot, mChunkManager != nullptr ? mChunkManager->getModuleChunk (0, slot) : nullptr,
                         (id - 719) % 12, value, targets[0]);
    }
    else if (id >= 832 && id <= 835)
        out.kit (66 + id - 832, 11, I);
    else if ((t = trackIn (id, 836)) >= 0 || (t = trackIn (id, 852)) >= 0)
        out.track (t, id < 852 ? 48 : 49, 11, I);
    else if (id >= 1010 && id < 1010 + 96 * 5)
    {
        // Six sample servers per track, 96 ids per parameter.
        const int group = (id - 1010) / 96;
        // Id 1126 is 116 past 1010, so group 1 and index 20: track 3, slot 34, parameter 5. Only
        // group 0 takes a whole number; the others are scaled.
        const int index = (id - 1010) % 96;
        out.track (index / 6, 32 + index % 6, 4 + group, group == 0 ? I : F);
    }
    else if (id >= 1506 && id < 1506 + 96)
        out.track ((id - 1506) / 6, 32 + (id - 1506) % 6, 9, F);
    else if ((t = trackIn (id, 1602)) >= 0 || (t = trackIn (id, 1618)) >= 0)
        out.track (t, 41, id < 1618 ? 11 : 12, I);
    else if (id == 1637)
        out.kit (75, 24, I);
    else if ((t = trackIn (id, 1735)) >= 0)
        out.kit (63, 4 * t + 7, I);
    else if ((t = trackIn (id, 2375)) >= 0)
    {
        // Choke group g as its bit; 16 groups fill the 16-bit word.
        out.kit (73, 10 + t, I >= 1 && I <= 16 ? static_cast<int16_t> (1u << (I - 1)) : 0);
    }
    else if ((t = trackIn (id, 2391)) >= 0)
        out.track (t, 41, 10, I);
    else if (id == 2539)
        out.kit (63, 4 * d + 4, F);
    else if (id == 2540)
    {
        // The same gain law as the track pans, but on v directly, without the S-curve.
        out.track (d, 20, 8, truncInt ((1.0 - v * v) * kFullScale));
        out.track (d, 21, 8, truncInt ((1.0 - (v - 1.0) * (v - 1.0)) * kFullScale));
        // Shown but not stored, so the pair kept for this id stays what it was.
        decided (value, 16, false);
    }
    else if (id == 2541 || id == 2542)
        dualFilter (d, id == 2541 ? 7 : 8, F);
    else if (id == 2543 || id == 2544)
        out.kit (id == 2543 ? 64 : 65, 4 * d + 4, F);
    else if (id == 3253)
        out.kit (73, 8, I);
    else if (id == 105 || id == 2410 || id == 2413 || id == 2560 || id == 2566 || id == 2575 || id == 3257
             || id == 3258)
        decided (value, 9, true);
    else
        decided (value, 13, true);
    return keep;
}

//==============================================================================
bool QMXParameterModel::getDisplayValue (int id, float value, float& display, int32_t& format) const
{
    ParameterTarget targets[kMaxTargets];
    int32_t index = 0;
    // Asking for a text is no change: nothing is stored.
    translate (id, value, targets, index, display, format);
    // Replaces a display value the translation may have decided, such as the filter step.
    // getHostText needs that one and so runs translate itself.
    display = value;
    if (index < 0 || mChunkManager == nullptr)
        return false;
    const auto& target = targets[index];
    const int owner = target.owner(), slot = target.slot(), parameter = target.parameter();
    // A cable amount has no module parameter that could report a display.
    if (target.kind() != 0 || owner < 0 || slot < 0 || parameter < 0)
        return false;

    const void* state = nullptr;
    size_t bytes = 0;
    const int type = moduleTypeOfSlot (slot);
    if (owner == 0)
    {
        // The kit's block size is counted in floats, a track module's in bytes.
        state = mChunkManager->getProjectPreset().getSectionEngineState (slot);
        bytes = static_cast<size_t> (QMXProjectPreset::getSectionEngineStateSize (slot)) * sizeof (float);
    }
    else if (auto* program = mChunkManager->getTrackProgramPreset (owner))
    {
        state = program->getEngineState (slot);
        bytes = static_cast<size_t> (getModuleEngineStateSize (type));
    }
    // A block is a few hundred bytes; anything else is no block.
    if (state == nullptr || bytes < sizeof (ModuleEngineState) || bytes > (size_t (1) << 20))
        return false;

    // The operation writes the state it is given: it gets a copy.
    std::vector<uint32_t> copy ((bytes + 3) / 4);
    std::memcpy (copy.data(), state, bytes);
    auto* scratch = reinterpret_cast<ModuleEngineState*> (copy.data());
    // The copied block carries the globals pointer of the original; the model's own is set before
    // the operation can use it.
    scratch->globals = mGlobals;
    ModuleParameterReport report;
    callModuleSetParameter (type, target.raw(), parameter, report, scratch, mGlobals);
    display = report.displayValue;
    format = report.displayFormat;
    return true;
}

juce::String QMXParameterModel::getDisplayText (int id, float value) const
{
    // The empty string is the sign getHostText relies on to fall back to the value text.
    float display = 0.0f;
    int32_t format = 0;
    return getDisplayValue (id, value, display, format) ? formatDisplayValue (display, format) : juce::String();
}

juce::String QMXParameterModel::formatDisplayValue (float value, int32_t format)
{
    const double x = value;
    // Whole-number formats cut toward zero: -3.7 prints as -3.
    const int n = truncInt (x);
    switch (format)
    {
        case 0:  return print (n >= 0 && n <= 9 ? " %d db" : "%d db", n);
        case 1:
        case 15:
            // 1500 prints as "1.5 kHz" and 12000 as "12  kHz", so the decimal goes once there are
            // two digits.
            if (x >= 1000.0)
                return x * 0.001 >= 10.0 ? print ("%.0f  kHz", x * 0.001) : print ("%.1f kHz", x * 0.001);
            return print (x >= 100.0 ? "%.0f  Hz" : " %.0f  Hz", x);
        case 2:  return print (x < 100.0 ? " %.1f bpm" : "%.1f bpm", x);
        case 3:
            if (x == 0.0)
                return "Stopped";
            if (x == 1.0)
                return "Tempo";
            // The sign selects the operator: 4 prints "Tempo * 4" and -4 prints "Tempo / 4".
            return x > 0.0 ? print ("Tempo * %d", n) : print ("Tempo / %d", truncInt (-x));
        case 5:  return print ("%d ms", n);
        case 6:  return print ("%+d semitone", n);
        case 9:  return x == 1.0 ? "ON" : "OFF";
        case 11: return print ("%d%%", n);
        case 12: return print ("%d deg", n);
        case 16:
            // Distance from the centre, doubled: 0.25 prints "0.50 left" and 0.75 prints "0.50
            // right".
            if (x < 0.5)
                return print ("%.2f left", 1.0 - 2.0 * x);
            return x > 0.5 ? print ("%.2f right", 2.0 * x - 1.0) : juce::String ("centred");
        // A ratio; no module reports it, and its text is a number.
        case 19: return print ("1:%.2f", x);
        default: return print ("%.2f", x);
    }
}

juce::String QMXParameterModel::getValueText (int id) const
{
    float stored = 0.0f;
    int32_t format = 0;
    getStoredValue (id, stored, format);
    return valueTextOf (id, stored, format);
}

juce::String QMXParameterModel::valueTextOf (int id, float storedValue, int32_t format) const
{
    const double stored = storedValue;
    const int s = truncInt (stored);
    // Factor from parameter 2562, at least 1. The loop length text (106) and the loop position
    // text (108) both use it, so that they agree on the size.
    auto rateFactor = [this] {
        const int r = truncInt (currentValue (2562));
        return r < 2 ? 1 : r;
    };

    switch (id)
    {
        case 5: return pick (kFilterTypeNames, s);
        case 106:
        {
            double n = stored * rateFactor();
            long long denominator = 2;
            // Doubles once per started unit: n = 0 gives 1/2 and n = 2 gives 1/8. The cap of 40
            // keeps the denominator at 2^41, well inside long long.
            for (int i = 0; n > 0.0 && i < 40; ++i, n -= 1.0)
                denominator *= 2;
            return "1/" + juce::String (denominator);
        }
        case 107: return juce::String ("Shift by ") + (stored != 0.0 ? "one step" : "loop size");
        case 108:
        {
            auto* patterns = mChunkManager != nullptr ? mChunkManager->getPatternRecallInfoReader() : nullptr;
            const int bank = truncInt (currentValue (2555)), pattern = truncInt (currentValue (2556));
            const int length = patterns != nullptr ? patterns->getPatternLength (bank, pattern) : 0;
            const int halvings = std::min (truncInt (currentValue (106) * rateFactor()), 40);
            // Starts at half the pattern, as the text of 106 starts at 1/2: 16 steps and one
            // halving leave a size of 4. Without a pattern reader the length is 0 and the result
            // is "Step 1".
            double size = static_cast<double> (length / 2);
            for (int i = 0; i < halvings; ++i)
                size /= 2.0;
            // The furthest start offset, which the stored value scales. With 16 steps and size 4
            // it is 12, so a stored 0.5 reads "Step 7", counted from 1.
            double a = 0.0;
            if (currentValue (107) != 0.0)
                a = length - size;
            else if (size > 0.0)
            {
                double q = length / size;
                if (q > 1.0)
                    q -= 1.0;
                a = size * q;
            }
            return "Step " + juce::String (truncInt (a * stored + 1.0));
        }
        case 109:
        {
            // The set is read live and scaled by 32 as translate sends it, while s is the stored
            // size. Parameter 111 at 0.125 gives bits 4, kind 3, and with s = 2 the text "Strobe
            // 1/4'".
            const int kind = slicerKind (truncInt (currentValue (111) * 32.0));
            const auto size = s >= 0 && s < 7 ? juce::String (kSlicerSizes[kind][s]) : juce::String();
            return juce::String (kSlicerKindNames[kind]) + " " + size;
        }
        case 111: return kSlicerSetNames[slicerKind (s)];
        case 2414:
        case 2415:
        case 2416: return stored == 0.0 ? "TOUCH" : "LATCH";
        case 2545: return stored == 0.0 ? "1 - 8" : " 9 - 16";
        case 2561:
        {
            static const char* const ranges[4] = { " 1 - 16", "17 - 32", "33 - 48", "49 - 64" };
            return pick (ranges, s);
        }
        case 2563:
        {
            static const char* const denominators[11] = { "2", "4", "6", "8", "12", "16", "24", "32", "48", "64", "128" };
            const auto d = pick (denominators, truncInt (stored * 10.0));
            // An index outside the table stays empty instead of becoming a bare "1/".
            return d.isEmpty() ? d : "1/" + d;
        }
        case 2564: return juce::String (s) + " step" + (stored > 1.0 ? "s" : "");
        case 2572:
        case 2573:
        {
            // Both ids print the same text, so the rate is read live from 2572 whichever of them
            // was asked for. Rates other than 1, 2, 4 and 8 have no text.
            const int rate = truncInt (currentValue (2572));
            const char* text = rate == 1 ? "1/4" : rate == 2 ? "1/8" : rate == 4 ? "1/16" : rate == 8 ? "1/32" : nullptr;
            if (text == nullptr)
                return {};
            juce::String result (text);
            if (currentValue (2573) < 0.5)
                result << (currentValue (2456) == 1.0 ? " Triplet" : " Swing");
            return result;
        }
        case 3215: return stored == 1.0 ? "Connected" : "Disconnected";
        case 3246:
            // One to three signs show how far the value is from 1: 1.07 prints "++" and 0.92
            // prints "--". Exactly 1 takes the minus branch.
            if (stored > 1.0)
                return juce::String ("+") + (stored > 1.05 ? "+" : "") + (stored > 1.1 ? "+" : "");
            return juce::String ("-") + (stored < 0.95 ? "-" : "") + (stored < 0.9 ? "-" : "");
        case 3261:
        {
            static const char* const modes[4] = { "Roller", "Cut/Res", "Aux1/Aux2", "Vol/Pan" };
            return pick (modes, truncInt (3.0 * stored + 0.5));
        }
        default: return formatDisplayValue (storedValue, format);
    }
}

juce::String QMXParameterModel::getHostText (int id, float value) const
{
    auto text = getDisplayText (id, value);
    if (text.isNotEmpty())
        return text;
    ParameterTarget targets[kMaxTargets];
    int32_t index = 0, format = 0;
    float display = 0.0f;
    translate (id, value, targets, index, display, format);
    // A negative index means the translation's own pair is used, so id 5 at v = 1 reads "MMF 2"
    // without being set. Otherwise the display is the module's, but it could not be asked, and the
    // last stored pair stands in.
    if (index >= 0)
        getStoredValue (id, display, format);
    return valueTextOf (id, display, format);
}

juce::String QMXParameterModel::getParameterName (int id) const
{
    return mChunkManager != nullptr ? mChunkManager->getParameterName (id) : juce::String();
}

void QMXParameterModel::relayCommand (int id, char* buffer, int& length) const
{
    // Set before either early return, so a missing buffer or handler still leaves a length of 0.
    length = 0;
    const auto* handler = mChunkManager != nullptr ? mChunkManager->getParameterHandler() : nullptr;
    if (buffer == nullptr)
        return;
    buffer[0] = 0;
    if (handler == nullptr)
        return;
    char name[QMXParameterHandler::kNameBufferBytes] {};
    handler->writeName (id, name, length);
    // Copies the whole name buffer whatever the name's length, so the caller's buffer must have
    // room for kNameBufferBytes.
    std::memcpy (buffer, name, sizeof name);
}

} // namespace KORVANE_TAVIK_LOWBREL
