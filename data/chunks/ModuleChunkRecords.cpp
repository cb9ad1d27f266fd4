/*
 * Produces default module records, which are runs of 16-bit words with a chunk header in front,
 * and answers size questions about them. Per-type run lists feed a table of rows that is
 * rearranged at compile time into an array indexed by type code, and static assertions check it
 * against the module registry. At run time the public functions look a type up in that array;
 * writing a default clears the record, writes its header, then applies the runs. The Effect record
 * takes its own path, because it carries a second complete record, header included, inside its
 * words. The tables are constant, so calls share no changing state.
 */
#include "data/chunks/ModuleChunkRecords.h"

#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"

#include <algorithm>
#include <array>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{

/** `count` words from `first`, `stride` apart, all holding `value`. A
    default record is its header plus these runs; every other word is 0. */
struct DefaultRun
{
    // Word index counted from the start of the record, header included. layoutsAgreeWithRegistry
    // rejects a run that starts inside the header.
    int16_t first;
    // Must be at least 1; a run of 0 words fails the compile-time check.
    int16_t count;
    // Must be at least 1 even for a single word, where it has no effect on the result.
    int16_t stride;
    int16_t value;
};

// The stride of 1 is there to satisfy the layout check; with a count of 1 it is multiplied by 0.
constexpr DefaultRun at (int word, int value)
{
    return { static_cast<int16_t> (word), 1, 1, static_cast<int16_t> (value) };
}

/** Words first..last inclusive. */
constexpr DefaultRun span (int first, int last, int value)
{
    // Both ends count, hence the + 1: span (13, 15, 11) becomes 3 words from 13, so words 13, 14
    // and 15 hold 11.
    return { static_cast<int16_t> (first), static_cast<int16_t> (last - first + 1), 1, static_cast<int16_t> (value) };
}

// The second argument is a count here, not a last word as in span. every (9, 4, 8, 127) sets words
// 9, 17, 25 and 33.
constexpr DefaultRun every (int first, int count, int stride, int value)
{
    return { static_cast<int16_t> (first), static_cast<int16_t> (count), static_cast<int16_t> (stride),
             static_cast<int16_t> (value) };
}

// Run lists name just the words that differ from 0. Here word 4 has no run, so it stays 0 between
// the two -1 words.
constexpr DefaultRun kKeyTriggDefaults[] = {
      at (3, -1), at (5, -1) };
// The zone fields whose default is 0 (min, range and mode) have no run. The last zone starts at 32
// and is 8 words long, which ends it at word 39, the last word of this 40-word record.
constexpr DefaultRun kKeyboardDefaults[] = {
      at (3, -1), at (5, -1),
      // four output zones at 8, 16, 24, 32: min 0, max 127, pivot 60, hislope 16256, bend 1, range 0, loslope 60, mode 0
      every (9, 4, 8, 127), every (10, 4, 8, 60), every (11, 4, 8, kRawFullScale), every (12, 4, 8, 1), every (14, 4, 8, 60) };
// The closing span sets words 21 and 22, the end of the 23-word record, so shortening the row
// without changing this list fails to compile.
constexpr DefaultRun kOscillatorDefaults[] = {
      at (3, -1), at (8, 8000), at (9, 8128), at (10, 8128), span (13, 15, 11), at (16, 1), span (21, 22, 8128) };
constexpr DefaultRun kFilterDefaults[] = {
      at (3, -1), at (7, kRawFullScale), at (9, 8128), at (10, 8000) };
// The stride equals the block length, so frequency lands in words 7 and 14 and resonance in 8 and
// 15. Two blocks of 7 from word 7 end at word 20, matching the row's 21 words.
constexpr DefaultRun kDualStereoFilterDefaults[] = {
      at (3, -1),
      // two filter blocks of 7 words at 7 and 14: frequency 8000, resonance 4000
      every (7, 2, 7, 8000), every (8, 2, 7, 4000) };
constexpr DefaultRun kEnvelopeDefaults[] = {
      at (3, -1), at (9, 2000), at (10, 2000), at (11, 8000), at (12, 8128), at (13, kRawFullScale), at (16, 8128), at (19, 8128) };
constexpr DefaultRun kVcaDefaults[] = {
      at (3, -1), at (7, 8128), at (8, kRawFullScale), at (9, 8128) };
constexpr DefaultRun kLfoDefaults[] = {
      at (3, -1), at (8, 8128), at (9, 2), at (10, 8128) };
constexpr DefaultRun kMiniMixerDefaults[] = {
      at (3, -1), span (7, 11, kRawFullScale) };
constexpr DefaultRun kReverb2Defaults[] = {
      at (3, -1), at (4, 8128), at (5, kRawFullScale), at (6, 3000), at (7, 10000), at (8, 2000), at (9, 1500), at (10, 8000), at (11, 8000) };
constexpr DefaultRun kRingModDefaults[] = {
      at (3, -1), at (7, 8128), at (8, kRawFullScale), at (12, 8128), at (13, 8128), at (17, 12288) };
constexpr DefaultRun kBodShiftDefaults[] = {
      at (3, -1), at (7, 8128), at (8, kRawFullScale) };
constexpr DefaultRun kBypassDefaults[] = {
      at (3, -1) };
constexpr DefaultRun kBitCrusherDefaults[] = {
      at (3, -1), at (7, 8128), at (8, kRawFullScale), at (9, 7), at (10, 2) };
constexpr DefaultRun kChorusDefaults[] = {
      at (3, -1), span (7, 10, 8128), at (12, kRawFullScale), at (13, 8128) };
constexpr DefaultRun kDelayDefaults[] = {
      at (3, -1), at (7, 8128), at (8, kRawFullScale), span (9, 12, 8192), at (16, 8192), at (18, 1) };
constexpr DefaultRun kReverbDefaults[] = {
      at (3, -1), at (7, 8128), at (8, kRawFullScale), at (9, 12000), at (10, 12000), at (11, 14000), at (12, 14000) };
constexpr DefaultRun kPlateReverbDefaults[] = {
      at (3, -1), at (7, 4064), at (11, kRawFullScale), at (12, kRawFullScale), at (13, kRawFullScale) };
constexpr DefaultRun kDistortionDefaults[] = {
      at (3, -1), at (8, 9112), at (10, 8128) };
// The run touches words 4, 8, and so on up to 4 + 19 * 4 = 80. The last channel then ends at word
// 83, which leaves word 84 as the final word of the 85.
constexpr DefaultRun kMixer20Defaults[] = {
      at (3, -1),
      // 20 channels of 4 words from word 4: level 12000, mute 0, solo 0, output 0; word 84 0
      every (4, 20, 4, 12000) };
constexpr DefaultRun kParamEQDefaults[] = {
      at (3, -1), at (7, 8128), at (8, kRawFullScale), span (9, 18, 8128) };
constexpr DefaultRun kAnalogDualPhaserDefaults[] = {
      at (3, -1), at (7, 8128), at (8, kRawFullScale), at (12, 8128), at (14, 8128), at (17, 8128), at (19, 8128), at (27, kRawFullScale) };
// The one run list that does not set word 3 to -1; a run added for that word would change what its
// 0 stands for.
constexpr DefaultRun kProgramHeaderDefaults[] = {
      // word 3 ("valid") 0: always present
      at (4, 1), at (6, 1), at (7, 2), at (8, 1), at (10, 1), at (14, 1), at (16, 1), at (17, 6000), at (18, 8), at (26, 127) };
constexpr DefaultRun kProgInputsDefaults[] = {
      at (3, -1), at (7, 2) };
constexpr DefaultRun kGlobalKernelLevelsDefaults[] = {
      at (3, -1) };
constexpr DefaultRun kFakeSourceDefaults[] = {
      at (3, -1) };
constexpr DefaultRun kSampleServerSettingsDefaults[] = {
      at (3, -1), span (7, 9, 1) };
constexpr DefaultRun kFakeDestinationDefaults[] = {
      at (3, -1) };
constexpr DefaultRun kCompressorDefaults[] = {
      at (3, -1), at (7, 8128), at (8, 8128), at (9, kRawFullScale), at (11, 5462) };
constexpr DefaultRun kGlobalKernelSettingsDefaults[] = {
      at (3, -1) };
constexpr DefaultRun kCVModulatorDefaults[] = {
      at (3, -1), span (7, 9, 8128) };
constexpr DefaultRun kStereoFilterDefaults[] = {
      at (3, -1), at (7, 8000), at (8, 4000) };
constexpr DefaultRun kSampleOscillatorDefaults[] = {
      at (3, -1), at (8, 1) };
constexpr DefaultRun kKarplusStrongDefaults[] = {
      at (3, -1), at (7, 8128), at (9, 8128), at (10, 1) };
// The strided run sets words 22, 24, 26, 28 and 30. The odd words between them, and word 31 at the
// end, stay 0.
constexpr DefaultRun kSpringMassDefaults[] = {
      at (3, -1), at (8, 4), span (9, 20, 8128), every (22, 5, 2, 8128) };
// Start and stride come from the shared macro target constants, so the run follows a change of
// that layout. It has to give the same empty target as resetMacroTarget below; change the two
// together.
constexpr DefaultRun kQMXProgSpecDefaults[] = {
      at (3, -1),
      // 24 empty macro targets: all 0 but "End" (word 8 of each target)
      every (macroTargetWordIndex (0, 0) + MacroTargetWord::End, 24, QMXProgSpecWord::TargetWords, kRawFullScale) };
// Entries are 6 words apart, so the runs set words 7, 13, 19, then 8, 14, 20, then 9, 15, 21. The
// first word of an entry (6, 12, 18) stays 0.
constexpr DefaultRun kQMXTopSpecDefaults[] = {
      at (3, -1),
      // three live-pad effect entries at 6, 12, 18: FXType, XParam and YParam -1
      every (7, 3, 6, -1), every (8, 3, 6, -1), every (9, 3, 6, -1) };
constexpr DefaultRun kBeatRepeaterDefaults[] = {
      at (3, -1), at (7, 8128) };
constexpr DefaultRun kMDADegradeDefaults[] = {
      at (3, -1), at (7, kRawFullScale), at (8, 8128), at (9, 8128), at (10, kRawFullScale), at (11, 8128), at (12, 8128) };
constexpr DefaultRun kMDAFlangerDefaults[] = {
      at (3, -1) };
constexpr DefaultRun kMDARoundPannerDefaults[] = {
      at (3, -1) };
constexpr DefaultRun kMDASubBassDefaults[] = {
      at (3, -1) };
constexpr DefaultRun kMDALimiterDefaults[] = {
      at (3, -1) };

// One type's row. The member defaults matter: a type without a row keeps words at 0, and that is
// how lookups recognise that it has no record.
struct RecordLayout
{
    ModuleType type = ModuleType::AudioIN;
    uint16_t words = 0;         // current length, header included; 0 = no record
    uint16_t entryWords = 0;    // words per entry of a record that grows by entries
    // Size in bytes, unlike the word counts above. It is independent of the record length: Reverb2
    // has 12 words and a state size of 0.
    uint16_t stateBytes = 0;
    // Not owned; points at one of the constant arrays above, or is null when the type has no runs.
    const DefaultRun* defaults = nullptr;
    // Eight bits wide, so a run list can have at most 255 entries before the cast in row() drops
    // bits.
    uint8_t defaultCount = 0;
    // Kept apart from defaults because a null list does not mean there is no default: Effect is
    // built by its own function and MultiModeFilter is a header followed by zeros.
    bool hasDefault = false;
};

// Long form for types without a run list, where the caller states whether a default exists.
constexpr RecordLayout row (ModuleType type, int words, int entryWords, int stateBytes,
                            const DefaultRun* defaults, int defaultCount, bool hasDefault)
{
    return { type, static_cast<uint16_t> (words), static_cast<uint16_t> (entryWords),
             static_cast<uint16_t> (stateBytes), defaults, static_cast<uint8_t> (defaultCount), hasDefault };
}

// Takes the run count from the array's own size, so adding a run to a list needs no second edit. A
// type given through this form has a default.
template <size_t N>
constexpr RecordLayout row (ModuleType type, int words, int entryWords, int stateBytes, const DefaultRun (&defaults)[N])
{
    return row (type, words, entryWords, stateBytes, defaults, static_cast<int> (N), true);
}

// The order of rows is free, since makeLayoutTable places them by type code. Keep one row per
// type: a second one would replace the first. For the two types with entryWords set, the word
// count of 3 excludes the entries.
constexpr RecordLayout kRecordRows[] = {
    row (ModuleType::KeyTrigg, 6, 0, 24, kKeyTriggDefaults),
    row (ModuleType::Keyboard, 40, 0, 80, kKeyboardDefaults),
    row (ModuleType::Oscillator, 23, 0, 104, kOscillatorDefaults),
    row (ModuleType::Filter, 18, 0, 80, kFilterDefaults),
    row (ModuleType::DualStereoFilter, 21, 0, 96, kDualStereoFilterDefaults),
    row (ModuleType::Envelope, 20, 0, 72, kEnvelopeDefaults),
    row (ModuleType::Vca, 10, 0, 48, kVcaDefaults),
    row (ModuleType::Lfo, 19, 0, 64, kLfoDefaults),
    row (ModuleType::MiniMixer, 12, 0, 40, kMiniMixerDefaults),
    row (ModuleType::Reverb2, 12, 0, 0, kReverb2Defaults),
    row (ModuleType::RingMod, 18, 0, 32, kRingModDefaults),
    row (ModuleType::BodShift, 12, 0, 32, kBodShiftDefaults),
    row (ModuleType::Bypass, 7, 0, 0, kBypassDefaults),
    row (ModuleType::BitCrusher, 12, 0, 0, kBitCrusherDefaults),
    row (ModuleType::Chorus, 16, 0, 0, kChorusDefaults),
    row (ModuleType::Delay, 21, 0, 0, kDelayDefaults),
    row (ModuleType::Reverb, 16, 0, 0, kReverbDefaults),
    row (ModuleType::PlateReverb, 15, 0, 0, kPlateReverbDefaults),
    row (ModuleType::Distortion, 18, 0, 0, kDistortionDefaults),
    row (ModuleType::Mixer20, 85, 0, 344, kMixer20Defaults),
    row (ModuleType::ParamEQ, 24, 0, 0, kParamEQDefaults),
    row (ModuleType::AnalogDualPhaser, 30, 0, 0, kAnalogDualPhaserDefaults),
    row (ModuleType::ProgramHeader, 27, 0, 56, kProgramHeaderDefaults),
    row (ModuleType::ProgInputs, 8, 0, 24, kProgInputsDefaults),
    row (ModuleType::Effect, 40, 0, 144, nullptr, 0, true),   // built by initEffectRecord
    row (ModuleType::Connections, 3, 8, 664, nullptr, 0, false),
    row (ModuleType::MultiModeFilter, 8, 0, 40, nullptr, 0, true),   // all data words 0
    row (ModuleType::GlobalKernelLevels, 7, 0, 32, kGlobalKernelLevelsDefaults),
    row (ModuleType::FakeSource, 7, 0, 16, kFakeSourceDefaults),
    row (ModuleType::SampleServerSettings, 10, 0, 40, kSampleServerSettingsDefaults),
    row (ModuleType::FakeDestination, 7, 0, 16, kFakeDestinationDefaults),
    row (ModuleType::Compressor, 14, 0, 0, kCompressorDefaults),
    row (ModuleType::GlobalKernelSettings, 26, 0, 104, kGlobalKernelSettingsDefaults),
    row (ModuleType::FloatingCoords, 3, 5, 16, nullptr, 0, false),
    row (ModuleType::CVModulator, 10, 0, 32, kCVModulatorDefaults),
    row (ModuleType::StereoFilter, 14, 0, 40, kStereoFilterDefaults),
    row (ModuleType::SampleOscillator, 15, 0, 56, kSampleOscillatorDefaults),
    row (ModuleType::KarplusStrong, 11, 0, 32, kKarplusStrongDefaults),
    row (ModuleType::SpringMass, 32, 0, 120, kSpringMassDefaults),
    row (ModuleType::QMXProgSpec, 364, 0, 16, kQMXProgSpecDefaults),
    row (ModuleType::QMXTopSpec, 25, 0, 24, kQMXTopSpecDefaults),
    row (ModuleType::BeatRepeater, 12, 0, 40, kBeatRepeaterDefaults),
    row (ModuleType::MDADegrade, 13, 0, 0, kMDADegradeDefaults),
    row (ModuleType::MDAFlanger, 11, 0, 0, kMDAFlangerDefaults),
    row (ModuleType::MDARoundPanner, 9, 0, 0, kMDARoundPannerDefaults),
    row (ModuleType::MDASubBass, 11, 0, 0, kMDASubBassDefaults),
    row (ModuleType::MDALimiter, 12, 0, 0, kMDALimiterDefaults),
};

// Turns the row list into an array that can be indexed directly by type code. Types that no row
// mentions keep the empty layout with words 0.
constexpr std::array<RecordLayout, kModuleTypeCount> makeLayoutTable()
{
    std::array<RecordLayout, kModuleTypeCount> table {};
    for (const auto& layout : kRecordRows)
        table[static_cast<size_t> (typeCode (layout.type))] = layout;
    return table;
}

// Being constexpr, it can be read by the static assertions below, and pointers into it stay valid
// for the whole run of the program.
constexpr auto kRecordLayouts = makeLayoutTable();

// Compares each type code's layout with the registry and stops at the first mismatch. Evaluated by
// the static_assert below, it lets writeDefaults index a record without bounds checks of its own.
constexpr bool layoutsAgreeWithRegistry()
{
    for (int type = 0; type < kModuleTypeCount; ++type)
    {
        const auto& layout = kRecordLayouts[static_cast<size_t> (type)];
        const bool hasRecord = layout.words != 0;
        // Works in both directions: a type with a version but no row fails, and so does a row for
        // a type that has no version.
        if (hasRecord != (moduleChunkVersion (type) != kNoChunkVersion))
            return false;
        // writeDefaults takes the type code for the header from the layout, not from the index, so
        // the two must agree.
        if (hasRecord && layout.type != static_cast<ModuleType> (type))
            return false;
        // Keeps the lengths within the limit shared with other code, so raising a row above it
        // means raising that limit too.
        if (layout.words > kMaxModuleRecordWords)
            return false;
        for (int i = 0; i < layout.defaultCount; ++i)
        {
            const auto& run = layout.defaults[i];
            // Index of the last word the run touches: every (22, 5, 2, 8128) gives 22 + 4 * 2 =
            // 30, which lies inside SpringMass's 32 words.
            const int last = run.first + (run.count - 1) * run.stride;
            // With a stride of at least 1, first is the lowest index and last the highest, so
            // testing the two ends covers the whole run. The lower limit matters because runs are
            // written after the header and would overwrite it.
            if (run.first < ChunkWord::HeaderWords || run.count < 1 || run.stride < 1 || last >= layout.words)
                return false;
        }
    }
    return true;
}

static_assert (layoutsAgreeWithRegistry(),
               "every type with a chunk version has a record layout, and its defaults lie inside it");

// The types an Effect record may carry; canEffectHoldType searches this list, so its order is
// free. A type added here also needs a row above, because initEffectRecord uses the result of
// layoutOf for it without a null test.
constexpr ModuleType kEffectUnitTypes[] = {
    ModuleType::Reverb2, ModuleType::Bypass, ModuleType::BitCrusher, ModuleType::Chorus, ModuleType::Delay,
    ModuleType::Reverb, ModuleType::PlateReverb, ModuleType::Distortion, ModuleType::ParamEQ,
    ModuleType::AnalogDualPhaser, ModuleType::Compressor, ModuleType::MDADegrade, ModuleType::MDAFlanger,
    ModuleType::MDARoundPanner, ModuleType::MDASubBass, ModuleType::MDALimiter
};

// Compares each unit's full length, header included, with the room from HeldUnit to the end of the
// Effect record. The longest unit at present is AnalogDualPhaser with 30 words.
constexpr bool effectUnitsFit()
{
    for (auto type : kEffectUnitTypes)
        if (kRecordLayouts[static_cast<size_t> (typeCode (type))].words > kEffectRecordWords - EffectWord::HeldUnit)
            return false;
    return true;
}

static_assert (effectUnitsFit(), "every effect unit fits behind the Effect record's own words");

// Gives null both for a code out of range and for a valid type without a record, so callers handle
// the two alike. The range test must come first, since it guards the array index in the second
// half.
const RecordLayout* layoutOf (int type) noexcept
{
    if (! isModuleTypeCode (type) || kRecordLayouts[static_cast<size_t> (type)].words == 0)
        return nullptr;
    return &kRecordLayouts[static_cast<size_t> (type)];
}

// Writes layout.words words without checking the pointer or the room behind it; callers settle
// both beforehand. The clearing comes first because done later it would wipe the header and the
// runs.
void writeDefaults (const RecordLayout& layout, int16_t* record, int instance, int level) noexcept
{
    std::fill (record, record + layout.words, int16_t (0));
    // The length in the header is the layout's own, so a unit written inside an Effect record
    // describes itself and not the record around it.
    writeChunkHeader (record, level, moduleChunkVersion (typeCode (layout.type)), instance, typeCode (layout.type),
                      layout.words);
    // Runs are applied in list order, so where two of them overlapped the later one would win.
    for (int i = 0; i < layout.defaultCount; ++i)
    {
        const auto& run = layout.defaults[i];
        for (int k = 0; k < run.count; ++k)
            record[run.first + k * run.stride] = run.value;
    }
}

// Passes the record's own length as the capacity, so the capacity test cannot fail: the caller
// must supply a buffer of at least getModuleRecordLength words. A null record still gives 0.
int writeDefaultsOf (ModuleType type, int16_t* record, int instance, int level) noexcept
{
    const int code = typeCode (type);
    return writeDefaultModuleRecord (code, record, static_cast<size_t> (getModuleRecordLength (code)), instance, level);
}

} // namespace

//==============================================================================
int getCurrentRecordVersion (int type) noexcept
{
    // Asks the registry directly. For valid type codes the static assertion above ties
    // kNoChunkVersion to having no record layout.
    return moduleChunkVersion (type);
}

// Length in words, or 0 for a type without a record. For Connections and FloatingCoords this is 3,
// the length before any entries.
int getModuleRecordLength (int type) noexcept
{
    const auto* layout = layoutOf (type);
    return layout != nullptr ? layout->words : 0;
}

// A result of 0 is ambiguous: it comes back for a type without a record and also for one whose row
// states 0, such as Delay.
int getModuleEngineStateSize (int type) noexcept
{
    const auto* layout = layoutOf (type);
    return layout != nullptr ? layout->stateBytes : 0;
}

// Narrower than having a record: Connections and FloatingCoords have a length but answer false
// here.
bool hasDefaultModuleRecord (int type) noexcept
{
    const auto* layout = layoutOf (type);
    return layout != nullptr && layout->hasDefault;
}

// Returns the number of words written, or 0 with the buffer untouched when the type has no
// default, the record is null or the capacity is too small. A larger buffer is fine; words past
// the record's length are left alone.
int writeDefaultModuleRecord (int type, int16_t* record, size_t capacityWords, int instance, int level) noexcept
{
    const auto* layout = layoutOf (type);
    if (layout == nullptr || ! layout->hasDefault || record == nullptr || capacityWords < static_cast<size_t> (layout->words))
        return 0;

    // Effect has no run list, so the general path would give zeros behind the header and no held
    // unit. The capacity was tested against the row's 40 words while this branch fills
    // kEffectRecordWords, so those two numbers must stay equal.
    if (layout->type == ModuleType::Effect)
    {
        // Cleared up front so that a word initEffectRecord does not set itself starts at 0 and not
        // at whatever the buffer held. The default Effect then holds a Bypass unit.
        std::fill (record, record + kEffectRecordWords, int16_t (0));
        return initEffectRecord (record, instance, typeCode (ModuleType::Bypass), level);
    }

    writeDefaults (*layout, record, instance, level);
    return layout->words;
}

//==============================================================================
int initKeyboardRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::Keyboard, r, instance, level); }
// This and the wrappers after it fix the type and return the words written, here 23. They take no
// capacity, so r must have room for the whole record.
int initOscillatorRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::Oscillator, r, instance, level); }
int initFilterRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::Filter, r, instance, level); }
int initDualStereoFilterRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::DualStereoFilter, r, instance, level); }
int initEnvelopeRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::Envelope, r, instance, level); }
int initVcaRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::Vca, r, instance, level); }
int initLfoRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::Lfo, r, instance, level); }
int initMiniMixerRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::MiniMixer, r, instance, level); }
int initReverb2Record (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::Reverb2, r, instance, level); }
int initRingModRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::RingMod, r, instance, level); }
int initBodShiftRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::BodShift, r, instance, level); }
// Writes the 7-word record on its own, at the level given; a default Effect holds the same unit at
// kLevelHeldEffect.
int initBypassRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::Bypass, r, instance, level); }
int initBitCrusherRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::BitCrusher, r, instance, level); }
int initChorusRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::Chorus, r, instance, level); }
int initDelayRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::Delay, r, instance, level); }
int initReverbRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::Reverb, r, instance, level); }
int initPlateReverbRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::PlateReverb, r, instance, level); }
int initDistortionRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::Distortion, r, instance, level); }
int initMixer20Record (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::Mixer20, r, instance, level); }
int initParamEQRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::ParamEQ, r, instance, level); }
int initAnalogDualPhaserRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::AnalogDualPhaser, r, instance, level); }
int initProgramHeaderRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::ProgramHeader, r, instance, level); }
int initProgInputsRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::ProgInputs, r, instance, level); }
// No run list stands behind this one, so the 8 words are the header followed by zeros, word 3
// included.
int initMultiModeFilterRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::MultiModeFilter, r, instance, level); }
int initGlobalKernelLevelsRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::GlobalKernelLevels, r, instance, level); }
int initFakeSourceRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::FakeSource, r, instance, level); }
int initSampleServerSettingsRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::SampleServerSettings, r, instance, level); }
int initFakeDestinationRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::FakeDestination, r, instance, level); }
int initCompressorRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::Compressor, r, instance, level); }
int initGlobalKernelSettingsRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::GlobalKernelSettings, r, instance, level); }
int initCVModulatorRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::CVModulator, r, instance, level); }
int initStereoFilterRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::StereoFilter, r, instance, level); }
int initSampleOscillatorRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::SampleOscillator, r, instance, level); }
int initKarplusStrongRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::KarplusStrong, r, instance, level); }
int initSpringMassRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::SpringMass, r, instance, level); }
// The longest record in the table, 364 words, so a buffer sized for another type is too short.
int initQMXProgSpecRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::QMXProgSpec, r, instance, level); }
int initQMXTopSpecRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::QMXTopSpec, r, instance, level); }
int initBeatRepeaterRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::BeatRepeater, r, instance, level); }
int initMDADegradeRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::MDADegrade, r, instance, level); }
int initMDAFlangerRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::MDAFlanger, r, instance, level); }
int initMDARoundPannerRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::MDARoundPanner, r, instance, level); }
int initMDASubBassRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::MDASubBass, r, instance, level); }
int initMDALimiterRecord (int16_t* r, int instance, int level) noexcept { return writeDefaultsOf (ModuleType::MDALimiter, r, instance, level); }

//==============================================================================
bool canEffectHoldType (int effectType) noexcept
{
    // The range test runs before the cast, so an arbitrary integer can be passed. Having a record
    // is not enough: Filter has one but is not in the list, so it gives false, while Bypass gives
    // true.
    return isModuleTypeCode (effectType)
        && std::find (std::begin (kEffectUnitTypes), std::end (kEffectUnitTypes), static_cast<ModuleType> (effectType))
               != std::end (kEffectUnitTypes);
}

// Writes the Effect's own words, then the held unit if effectType is one it can hold. The record
// must be non-null with room for kEffectRecordWords words, as neither is tested here. The return
// value is the same whether or not a unit was written, so callers who need to know should ask
// canEffectHoldType.
int initEffectRecord (int16_t* record, int instance, int effectType, int level) noexcept
{
    const int effect = typeCode (ModuleType::Effect);
    writeChunkHeader (record, level, moduleChunkVersion (effect), instance, effect, kEffectRecordWords);
    record[EffectWord::Valid] = 1;
    // The end of the range is exclusive: this clears the words between Valid and Spare and stops
    // before Spare, which is set next.
    std::fill (record + EffectWord::Valid + 1, record + EffectWord::Spare, int16_t (0));
    record[EffectWord::Spare] = -1;
    record[EffectWord::Mix] = 0;

    // For a type it cannot hold, the words from HeldUnit on are left as they were, so a caller
    // with a fresh buffer has to clear it first, as writeDefaultModuleRecord does.
    if (canEffectHoldType (effectType))
    {
        // The held unit's words end before word 40; clear the rest so no
        // words of a unit held before stay behind it.
        int16_t* unit = record + EffectWord::HeldUnit;
        // writeDefaults clears no more than the new unit's length. Going from AnalogDualPhaser (30
        // words) to Bypass (7 words) would otherwise leave 23 words of the old unit.
        std::fill (unit, record + kEffectRecordWords, int16_t (0));
        // The unit gets a complete header of its own, with the Effect's instance number but
        // kLevelHeldEffect in place of the level passed in. The check above ensures a listed type,
        // and the listed types have rows, so layoutOf is not null here.
        writeDefaults (*layoutOf (effectType), unit, instance, kLevelHeldEffect);
    }
    // The length is fixed and does not depend on how long the held unit is.
    return kEffectRecordWords;
}

//==============================================================================
void resetMacroTarget (int16_t* targetWords) noexcept
{
    // Takes a pointer to the target's first word, not to the record, and needs TargetWords words
    // from there. End is set after the clearing because it lies inside the cleared range.
    std::fill (targetWords, targetWords + QMXProgSpecWord::TargetWords, int16_t (0));
    targetWords[MacroTargetWord::End] = kRawFullScale;
}

void resetMacroTarget (MacroTarget& target) noexcept
{
    // Struct counterpart of the function above. The assignment replaces the whole target, so end
    // has to be set after it.
    target = MacroTarget {};
    target.end = kRawFullScale;
}

} // namespace KORVANE_TAVIK_LOWBREL
