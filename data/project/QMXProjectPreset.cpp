/*
 * Holds a project's memory in one raw block (engine states, kit-level chunks, a version byte, the
 * pattern memory) and converts it to and from the byte payload: magic, version, pattern section,
 * then self-describing chunks. A table built at compile time maps kit slots to their place in that
 * block, and the accessors, readers and writers go through it. Stream loads fetch the counted
 * bytes into a buffer and pass them to one of the payload readers, which check magic, version and
 * the pattern section's length. A full read then replaces chunks and patterns, while partial reads
 * take just sounds, patterns, one bank or one pattern. Writers emit the chunks in a fixed order,
 * either into a buffer or straight to a stream.
 */
#include "data/project/QMXProjectPreset.h"

#include "data/chunks/ModuleChunkConversion.h"
#include "vocabulary/ModuleChunkHeader.h"
#include "data/chunks/ModuleChunkRecords.h"
#include "data/chunks/ModuleChunkWords.h"
#include "data/pattern/PatternRecords.h"
#include "data/preset/ZlibStreams.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"

#include <algorithm>
#include <cstddef>
#include <array>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{

using Patterns = QMXPatternRecallInfoReader;

/** The kinds of kit-level chunk a project holds, with their chunk and
    engine-state sizes. */
struct SectionKind
{
    ModuleType type;
    int instances;
    // Length of the whole chunk, header words included, because the same words are copied
    // unchanged into a payload.
    int words;
    int stateFloats;
};

constexpr SectionKind kSectionKinds[] = {
    { ModuleType::DualStereoFilter, 8, 21, 24 },
    { ModuleType::Mixer20, 3, 85, 86 },
    { ModuleType::Effect, 4, 40, 36 },
    { ModuleType::GlobalKernelLevels, 1, 7, 8 },
    { ModuleType::GlobalKernelSettings, 1, 26, 26 },
    { ModuleType::StereoFilter, 1, 14, 10 },
    { ModuleType::QMXTopSpec, 1, 25, 6 },
    { ModuleType::BeatRepeater, 1, 12, 10 },
};

// Slots 0-54 belong to a program, so the index below starts at 55: slot 55 is entry 0 and slot 76
// is entry 21.
constexpr int kFirstKitSlot = 55;
constexpr int kKitSlots = kModuleSlotCount - kFirstKitSlot;

struct Section
{
    int slot = kNoModuleSlot;
    int type = 0;
    int instance = 0;
    int words = 0;
    // Offset into Memory::words, counted in words and not bytes; firstState below is likewise a
    // float index into Memory::engineStates.
    int firstWord = 0;
    int stateFloats = 0;
    int firstState = 0;
};

struct SectionTable
{
    std::array<Section, QMXProjectPreset::kSectionCount> sections {};
    std::array<int8_t, kKitSlots> bySlot {};   // section index, -1 for none
    // Running totals during the build: each serves as the start offset of the next section, and at
    // the end as the size of the whole area.
    int words = 0;
    int stateFloats = 0;
};

/** Sections in slot order, each kind's chunks and blocks back to back. */
constexpr SectionTable makeSectionTable()
{
    SectionTable table {};
    // Zero would name section 0, so the value-initialised entries must become -1 before slots are
    // assigned; slots 70 and 72 keep that -1.
    for (auto& index : table.bySlot)
        index = -1;

    int count = 0;
    for (int slot = kFirstKitSlot; slot < kModuleSlotCount; ++slot)
    {
        for (const auto& kind : kSectionKinds)
        {
            const int type = typeCode (kind.type);
            // Both type and level must match a row. A slot that matches none gets no section and
            // takes no space.
            if (typeCode (kModuleSlotTable[slot].type) != type || kModuleSlotTable[slot].level != kLevelKit)
                continue;
            Section s;
            s.slot = slot;
            s.type = type;
            s.instance = kModuleSlotTable[slot].instance;
            s.words = kind.words;
            // The offset is taken before the totals grow: a 21-word chunk at word 0 puts the next
            // chunk at word 21. Advancing the totals first would leave a gap at the front and push
            // the last section past the end.
            s.firstWord = table.words;
            s.stateFloats = kind.stateFloats;
            s.firstState = table.stateFloats;
            table.words += kind.words;
            table.stateFloats += kind.stateFloats;
            table.bySlot[static_cast<size_t> (slot - kFirstKitSlot)] = static_cast<int8_t> (count);
            table.sections[static_cast<size_t> (count++)] = s;
        }
    }
    return table;
}

constexpr SectionTable kSections = makeSectionTable();

// The area sizes are declared as constants in the class, so a change to a chunk length or to the
// slot table must be matched there, or the build stops here.
static_assert (kSections.words == QMXProjectPreset::kSectionWords, "kit-level chunk words");
static_assert (kSections.stateFloats == QMXProjectPreset::kSectionStateFloats, "kit-level engine-state floats");
static_assert (kSections.bySlot[70 - kFirstKitSlot] < 0 && kSections.bySlot[72 - kFirstKitSlot] < 0,
               "MultiModeFilter and FakeDestination are not stored");
static_assert (kSections.sections[QMXProjectPreset::kSectionCount - 1].slot == 76, "twenty sections");

// Null for a program slot, a slot past the table and a slot that stores nothing. The public
// accessors rely on this to turn such slots into a null, a zero or an ignored write.
const Section* sectionOf (int slot) noexcept
{
    if (slot < kFirstKitSlot || slot >= kModuleSlotCount)
        return nullptr;
    const int index = kSections.bySlot[static_cast<size_t> (slot - kFirstKitSlot)];
    return index >= 0 ? &kSections.sections[static_cast<size_t> (index)] : nullptr;
}

/** A slot the project is known to hold (the payload order tables). */
constexpr const Section& knownSection (int slot)
{
    // No check for -1: cast to size_t it would index far outside the array, so slots 70 and 72
    // must not be passed. Use sectionOf for a slot that comes from a caller.
    return kSections.sections[static_cast<size_t> (kSections.bySlot[static_cast<size_t> (slot - kFirstKitSlot)])];
}

constexpr int kStereoFilterSlot = 74;
constexpr int kTopSpecSlot = 75;

/** Order of the chunks in a written payload; the default project adds the
    StereoFilter after the effects. */
constexpr int kPayloadSlots[] = { 73, 71, 63, 64, 65, 66, 67, 68, 69, 55, 56, 57, 58, 59, 60, 61, 62, 75, 76 };
constexpr int kDefaultProjectSlots[] = { 73, 71, 63, 64, 65, 66, 67, 68, 69, 74, 55, 56, 57, 58, 59, 60, 61, 62, 75, 76 };

constexpr int payloadChunkBytes (const int* slots, int count)
{
    int bytes = 0;
    for (int i = 0; i < count; ++i)
    {
        // A slot with no section adds nothing to the sum, so a wrong entry in an order table shows
        // up as a size mismatch in the assertions below.
        for (const auto& s : kSections.sections)
            if (s.slot == slots[i])
                bytes += 2 * s.words;
    }
    return bytes;
}

static_assert (QMXProjectPreset::kChunksOffset == 38535498, "chunks follow the pattern section");
// The count 19 is written by hand and must follow the array. The default project has one chunk
// more, the 14-word StereoFilter, and is therefore 28 bytes longer.
static_assert (QMXProjectPreset::kChunksOffset + payloadChunkBytes (kPayloadSlots, 19) == QMXProjectPreset::kPayloadBytes,
               "written payload size");
static_assert (QMXProjectPreset::kChunksOffset + payloadChunkBytes (kDefaultProjectSlots, 20)
                   == QMXProjectPreset::kDefaultProjectBytes,
               "default project size");

// Words of the default project that the default builders leave otherwise.
namespace DefaultWord
{
    // With a full scale of 16256 this is 110 / 290 * 16256 = 6166.07, cut to 6166; kMixerLevel is
    // 0.7 * 16256 = 11379.2, cut to 11379.
    constexpr int16_t kTempo120 = 6166;     // (120 - 10) / 290 of full scale
    constexpr int16_t kTune440 = 8128;
    constexpr int16_t kLevel = 14305;
    constexpr int16_t kMixerLevel = 11379;  // 0.7 of full scale
    constexpr int FilterFrequency = 7;      // StereoFilter, and the first block of a DualStereoFilter
    constexpr int FilterResonance = 8;
    constexpr int FilterType = 9;
    constexpr int MasterFilterBypass = 11;  // StereoFilter
    // Added once for the second filter of a DualStereoFilter: its frequency, resonance and type
    // are words 14, 15 and 16. Two blocks of 7 from word 7 end exactly at the 21-word chunk
    // length.
    constexpr int DualFilterBlockWords = 7;
    constexpr int BeatRepeaterDryWet = 7;
    constexpr int BeatRepeaterAction = 8;
    constexpr int BeatRepeaterEffect = 9;
    constexpr int BeatRepeaterPattern = 10;
    constexpr int BeatRepeaterBypass = 11;
}

/** IsAssigned, FXType, XParam, YParam, XValue, YValue of the three live-pad effects. */
constexpr int16_t kDefaultLivePadFx[QMXTopSpecWord::LivePadFXCount][QMXTopSpecWord::LivePadFXWords] = {
    { 1, 0, 7, 8, kRawFullScale, 0 },
    { 1, 1, 8, 9, 0, 0 },
    { 1, 2, -1, -1, 0, 0 },
};

// Writes the entries back to back from FirstLivePadFX, entry e starting LivePadFXWords * e words
// further on. Shared by the default chunk and by readProject, which applies it again after
// loading.
void setDefaultLivePadEntries (int16_t* topSpec) noexcept
{
    for (int e = 0; e < QMXTopSpecWord::LivePadFXCount; ++e)
        for (int w = 0; w < QMXTopSpecWord::LivePadFXWords; ++w)
            topSpec[QMXTopSpecWord::FirstLivePadFX + QMXTopSpecWord::LivePadFXWords * e + w] = kDefaultLivePadFx[e][w];
}

/** The default project's chunk of a section: the type's default record at
    the kit level, then the project's own words. */
void buildDefaultSection (const Section& s, int16_t* record) noexcept
{
    // Must come first: it fills the whole record, and the cases below then overwrite single words
    // of it.
    writeDefaultModuleRecord (s.type, record, static_cast<size_t> (s.words), s.instance, kLevelKit);

    switch (static_cast<ModuleType> (s.type))
    {
        case ModuleType::GlobalKernelSettings:
            record[ChunkWord::SynthType] = 0;
            record[GlobalKernelSettingsWord::Tempo] = DefaultWord::kTempo120;
            record[GlobalKernelSettingsWord::Tune] = DefaultWord::kTune440;
            record[GlobalKernelSettingsWord::Rate] = 0;
            break;

        case ModuleType::GlobalKernelLevels:
            record[ChunkWord::SynthType] = 0;
            record[GlobalKernelLevelsWord::AudioIn] = DefaultWord::kLevel;
            record[GlobalKernelLevelsWord::Master] = DefaultWord::kLevel;
            record[GlobalKernelLevelsWord::Headphone] = DefaultWord::kLevel;
            break;

        case ModuleType::Mixer20:
            record[ChunkWord::SynthType] = 0;
            for (int k = 0; k < Mixer20Word::ChannelCount; ++k)
            {
                const int channel = Mixer20Word::FirstChannel + Mixer20Word::ChannelWords * k;
                // Mixer instance 0 starts with its channels at 0.7 of full scale, the other
                // instances at 0. The peak computation flag below follows the same split.
                record[channel] = s.instance == 0 ? DefaultWord::kMixerLevel : int16_t (0);
                record[channel + 1] = 0;   // mute
                record[channel + 2] = 0;   // solo
            }
            record[Mixer20Word::ComputePeakVal] = s.instance == 0 ? 1 : 0;
            break;

        case ModuleType::StereoFilter:
            record[ChunkWord::SynthType] = 0;
            record[DefaultWord::FilterFrequency] = kRawFullScale;
            record[DefaultWord::FilterResonance] = 0;
            record[DefaultWord::FilterType] = 0;
            // Bypassed, as the master filter's bypass parameter starts: the
            // engine plays this record until the host values reach it, and
            // no file stores it.
            record[DefaultWord::MasterFilterBypass] = 1;
            break;

        case ModuleType::DualStereoFilter:
            record[ChunkWord::SynthType] = 0;
            for (int block = 0; block < 2; ++block)
            {
                const int offset = DefaultWord::DualFilterBlockWords * block;
                record[DefaultWord::FilterFrequency + offset] = kRawFullScale;
                record[DefaultWord::FilterResonance + offset] = 0;
                record[DefaultWord::FilterType + offset] = 0;
            }
            break;

        case ModuleType::QMXTopSpec:
            record[ChunkWord::SynthType] = 0;
            setDefaultLivePadEntries (record);
            break;

        case ModuleType::BeatRepeater:
            record[ChunkWord::SynthType] = 0;
            record[DefaultWord::BeatRepeaterDryWet] = kRawFullScale;
            record[DefaultWord::BeatRepeaterAction] = 0;
            record[DefaultWord::BeatRepeaterEffect] = 0;
            record[DefaultWord::BeatRepeaterPattern] = 0;
            record[DefaultWord::BeatRepeaterBypass] = 1;
            break;

        default:
            // The Effect chunks keep their default: Bypass held, word 3 already 1.
            break;
    }
}

// Selects what a sounds-only read takes over. Tempo and tuning (GlobalKernelSettings), the
// QMXTopSpec and the BeatRepeater are left out, so loading sounds keeps the current ones.
bool isSoundType (int type) noexcept
{
    return type == typeCode (ModuleType::Mixer20) || type == typeCode (ModuleType::GlobalKernelLevels)
        || type == typeCode (ModuleType::Effect) || type == typeCode (ModuleType::DualStereoFilter);
}

/** The payload's version when the magic is right and the version is one
    this code reads; -1 otherwise. */
int payloadVersion (const uint8_t* payload, int length) noexcept
{
    // The length test has to precede memcmp and the version byte behind the magic, or a short
    // buffer would be read past its end. Null and short input give -1 like a wrong magic.
    if (payload == nullptr || length < QMXProjectPreset::kMagicBytes + 1
        || std::memcmp (payload, QMXProjectPreset::kMagic, QMXProjectPreset::kMagicBytes) != 0)
        return -1;
    const int version = payload[QMXProjectPreset::kMagicBytes];
    // Older versions, down to 0, are accepted and passed on to the pattern reader, which needs the
    // number to know the stored layout; a newer version is refused.
    return version <= QMXProjectPreset::kVersion ? version : -1;
}

constexpr int kPatternSectionStart = QMXProjectPreset::kMagicBytes + 1;

/** A payload too short for its own pattern section is refused whole, even
    by the reads that need only part of it. */
bool holdsPatternSection (int version, int length) noexcept
{
    // Works on a position of its own, so callers can test first and still start their read at the
    // beginning of the section.
    int position = kPatternSectionStart;
    return Patterns::skipPatternMemory (version, length, position);
}

} // namespace

//==============================================================================
struct QMXProjectPreset::Memory
{
    float engineStates[kSectionStateFloats];
    int16_t words[kSectionWords];
    uint8_t version;
    uint8_t patterns[Patterns::kMemoryBytes];
};

ProjectPreset::~ProjectPreset() = default;

QMXProjectPreset::QMXProjectPreset()
    : mStorage (std::make_unique<ReservedMemory> (sizeof (Memory))),
      mMemory (mStorage->isReady() ? new (mStorage->data()) Memory : throw std::bad_alloc()),
      mPatterns (mMemory->patterns)
{
    static_assert (sizeof (Memory) == sizeof (float) * kSectionStateFloats + sizeof (int16_t) * kSectionWords + 1
                                          + Patterns::kMemoryBytes,
                   "the project memory has no padding, so its raw image is fully defined");
    static_assert (std::is_trivially_copyable_v<Memory>, "the project memory is imaged as raw bytes");

    // The same state as reading the built-in default project, without
    // building and parsing 38 MB: default chunks, the empty pattern memory
    // (built by the reader), version 7.
    std::fill (std::begin (mMemory->engineStates), std::end (mMemory->engineStates), 0.0f);
    resetSectionsToDefaults();
    mMemory->version = kVersion;
}

// Memory is trivially copyable and so has a trivial destructor; nothing has to be destroyed in the
// block before its storage goes.
QMXProjectPreset::~QMXProjectPreset() = default;

// Points at the start of the raw image, which begins with the engine states; getMemoryBytes is its
// full length and getSoundBytes the length of the part before the patterns.
uint8_t* QMXProjectPreset::getMemoryData() noexcept { return reinterpret_cast<uint8_t*> (mMemory); }
const uint8_t* QMXProjectPreset::getMemoryData() const noexcept { return reinterpret_cast<const uint8_t*> (mMemory); }
size_t QMXProjectPreset::getMemoryBytes() noexcept { return sizeof (Memory); }
size_t QMXProjectPreset::getSoundBytes() noexcept { return offsetof (Memory, patterns); }

uint8_t QMXProjectPreset::getVersion() const noexcept { return mMemory->version; }

//==============================================================================
float* QMXProjectPreset::getSectionEngineState (int slot) noexcept
{
    const Section* s = sectionOf (slot);
    return s != nullptr ? mMemory->engineStates + s->firstState : nullptr;
}

int16_t* QMXProjectPreset::getSectionRecord (int slot) noexcept
{
    // The whole chunk including its header, getSectionRecordLength words long. Writes through this
    // pointer bypass the header guard of setSectionWord.
    const Section* s = sectionOf (slot);
    return s != nullptr ? mMemory->words + s->firstWord : nullptr;
}

int QMXProjectPreset::getSectionRecordLength (int slot) noexcept
{
    const Section* s = sectionOf (slot);
    return s != nullptr ? s->words : 0;
}

int QMXProjectPreset::getSectionEngineStateSize (int slot) noexcept
{
    const Section* s = sectionOf (slot);
    return s != nullptr ? s->stateFloats : 0;
}

void QMXProjectPreset::setSectionWord (int slot, int wordIndex, int16_t value) noexcept
{
    const Section* s = sectionOf (slot);
    // The header words describe the chunk as it is written; nothing may
    // change them from outside.
    if (s == nullptr || wordIndex < ChunkWord::HeaderWords || wordIndex >= s->words)
        return;
    mMemory->words[s->firstWord + wordIndex] = value;
}

int QMXProjectPreset::getSectionParameter (int slot, int wordIndex) const noexcept
{
    const Section* s = sectionOf (slot);
    // Header words may be read, unlike in the setters, so the lower bound here is 0.
    if (s == nullptr || wordIndex < 0 || wordIndex >= s->words)
        return -1;
    // Widened as unsigned so that a stored word cannot be mistaken for the failure value: a word
    // holding -1 comes back as 65535, and -1 means no such word.
    return static_cast<uint16_t> (mMemory->words[s->firstWord + wordIndex]);
}

void QMXProjectPreset::setSectionParameter (int slot, int wordIndex, int16_t raw, const uint8_t stateIndexes[4],
                                            const float values[4]) noexcept
{
    const Section* s = sectionOf (slot);
    if (s == nullptr || wordIndex < ChunkWord::HeaderWords || wordIndex >= s->words)
        return;
    mMemory->words[s->firstWord + wordIndex] = raw;

    // The record word is already stored at this point, so a caller without engine values still
    // changes the parameter.
    if (stateIndexes == nullptr || values == nullptr)
        return;
    float* state = mMemory->engineStates + s->firstState;
    // Index 0 ends the list, but an index beyond the block is just skipped. For a block of 10
    // floats, the indexes 3, 12, 4, 0 write the first and third value and drop the second.
    for (int i = 0; i < 4 && stateIndexes[i] != 0; ++i)
        if (stateIndexes[i] < s->stateFloats)
            state[stateIndexes[i]] = values[i];
}

// Touches the chunk words alone: engine states, version and patterns stay as they are.
void QMXProjectPreset::resetSectionsToDefaults() noexcept
{
    for (const auto& s : kSections.sections)
        buildDefaultSection (s, mMemory->words + s.firstWord);
}

void QMXProjectPreset::takeSectionsFrom (const QMXProjectPreset& other) noexcept
{
    // Copies the chunks and their version; this object's engine states and patterns are kept. Both
    // areas have the same layout, so the words can be copied in one run.
    std::copy (std::begin (other.mMemory->words), std::end (other.mMemory->words), mMemory->words);
    mMemory->version = other.mMemory->version;
}

//==============================================================================
void QMXProjectPreset::readSectionRecords (const uint8_t* payload, int& position, int end, bool soundsOnly) noexcept
{
    constexpr int headerBytes = 2 * ChunkWord::HeaderWords;
    while (payload != nullptr && position >= 0 && position < end)
    {
        // The header fields below are read without further checks, so a remainder shorter than a
        // header ends the walk.
        if (end - position < headerBytes)
            break;

        const uint8_t* chunk = payload + position;
        int level = chunk[0];
        const int storedVersion = chunk[1];
        const int instance = chunk[2];
        const int type = chunk[3];
        // Little-endian, read as signed: bytes 21 and 0 give 21 words, or 42 bytes, while a value
        // from 0x8000 up turns negative and fails the lower bound below.
        const int lengthWords = static_cast<int16_t> (static_cast<uint16_t> (chunk[4] | (chunk[5] << 8)));

        // A length below the header cannot be stepped over, and one past the
        // payload is not a whole chunk: the run ends either way.
        if (lengthWords < ChunkWord::HeaderWords || 2 * lengthWords > end - position)
            break;
        const int chunkBytes = 2 * lengthWords;

        // Has to happen before the slot lookup, because at the program level the effect would
        // resolve to a slot without a section here and be passed over.
        if (level == kLevelProgramInfrastructure && type == typeCode (ModuleType::Effect))
            level = kLevelKit;

        const int slot = moduleSlotOf (level, type, instance);
        // A StereoFilter chunk is stepped over even when present, as in the built-in default
        // project, so its section keeps the words it had before the walk.
        const Section* s = slot == kStereoFilterSlot ? nullptr : sectionOf (slot);
        if (s != nullptr && (! soundsOnly || isSoundType (type)))
        {
            int16_t* record = mMemory->words + s->firstWord;
            const StoredWords stored (chunk, static_cast<size_t> (chunkBytes));
            // The chunk's own version decides, not the payload's: a chunk in the current layout is
            // loaded as it stands, any other goes through the conversion, which is told to produce
            // a kit-level record.
            const int currentVersion = getCurrentRecordVersion (type);
            if (storedVersion == currentVersion)
            {
                loadCurrentModuleChunk (stored, record, static_cast<size_t> (s->words));
                // Older payloads stored some kit effects at the program level;
                // held here, the chunk names the kit slot it fills.
                record[ChunkWord::LevelVersion] = chunkWord (kLevelKit, storedVersion);
            }
            else
            {
                convertModuleChunk (type, kLevelKit, instance, storedVersion, currentVersion, stored, record,
                                    static_cast<size_t> (s->words));
            }
        }
        // Steps by the stored length and not by the section's, so a chunk of another version or an
        // unknown type does not put the walk out of step.
        position += chunkBytes;
    }
}

// Changes nothing, so it can be asked before current data is given up. Chunks are not examined: a
// payload that ends right after its pattern section still counts as readable.
bool QMXProjectPreset::isReadablePayload (const uint8_t* payload, int length) noexcept
{
    const int version = payloadVersion (payload, length);
    return version >= 0 && holdsPatternSection (version, length);
}

bool QMXProjectPreset::patternRecordsOf (const uint8_t* payload, size_t headBytes, size_t& offset, size_t& bytes) noexcept
{
    // The head of a payload is enough: magic and version byte determine where the pattern records
    // lie. On false, offset and bytes are left untouched.
    if (headBytes < static_cast<size_t> (kPatternSectionStart))
        return false;
    const int version = payloadVersion (payload, kPatternSectionStart);
    const int section = Patterns::getSerialisedBytes (version);
    if (version < 0 || section < 0)
        return false;
    offset = kPatternSectionStart;
    // The song chain is part of the serialised section and is taken off the size, leaving the
    // pattern records alone.
    bytes = static_cast<size_t> (section) - Patterns::kSongChainBytes;
    return true;
}

// With into given, the patterns go there and this object's own stay, but chunks and version are
// still replaced here. The result is the position behind the last whole chunk, or -1 with nothing
// changed.
int QMXProjectPreset::readProject (const uint8_t* payload, int length, PayloadReadProgress* progress,
                                   Patterns* into) noexcept
{
    if (! isReadablePayload (payload, length))
        return -1;
    const int version = payloadVersion (payload, length);

    // Validated: only now is anything replaced.
    resetSectionsToDefaults();
    mMemory->version = static_cast<uint8_t> (version);
    int position = kPatternSectionStart;
    (into != nullptr ? *into : mPatterns).readPatternMemory (version, payload, length, position, progress);
    readSectionRecords (payload, position, length, false);

    // Runs after the chunks, so the live-pad entries hold the defaults whatever the payload's
    // QMXTopSpec chunk contained.
    setDefaultLivePadEntries (mMemory->words + knownSection (kTopSpecSlot).firstWord);
    return position;
}

// Unlike readProject it resets nothing: sound chunks missing from the payload keep their current
// words, and version and patterns are not touched.
int QMXProjectPreset::readProjectSounds (const uint8_t* payload, int length) noexcept
{
    const int version = payloadVersion (payload, length);
    int position = kPatternSectionStart;
    if (version < 0 || ! Patterns::skipPatternMemory (version, length, position))
        return -1;
    readSectionRecords (payload, position, length, true);
    return position;
}

// Chunks and version stay as they are; the returned position is the end of the pattern section,
// where the chunks would start.
int QMXProjectPreset::readProjectPatterns (const uint8_t* payload, int length, Patterns* into) noexcept
{
    const int version = payloadVersion (payload, length);
    int position = kPatternSectionStart;
    if (version < 0 || ! (into != nullptr ? *into : mPatterns).readPatternMemory (version, payload, length, position))
        return -1;
    return position;
}

int QMXProjectPreset::readProjectBank (const uint8_t* payload, int length, int sourceBank, int targetBank,
                                       Patterns* into) noexcept
{
    const int version = payloadVersion (payload, length);
    int position = kPatternSectionStart;
    // The length is checked for the whole section before one bank is copied, so a truncated
    // payload is refused even if the wanted bank is complete in it.
    if (version < 0 || ! holdsPatternSection (version, length)
        || ! (into != nullptr ? *into : mPatterns).readBankInto (version, payload, length, position, sourceBank,
                                                                 targetBank))
        return -1;
    return position;
}

int QMXProjectPreset::readProjectPattern (const uint8_t* payload, int length, int sourceBank, int targetBank,
                                          int sourcePattern, int targetPattern, Patterns* into) noexcept
{
    const int version = payloadVersion (payload, length);
    int position = kPatternSectionStart;
    // The argument order changes here: this method takes both banks and then both patterns,
    // readPatternInto the source bank and pattern followed by the target pair. Since they are
    // plain ints, a mix-up would compile.
    if (version < 0 || ! holdsPatternSection (version, length)
        || ! (into != nullptr ? *into : mPatterns).readPatternInto (version, payload, length, position, sourceBank, sourcePattern, targetBank,
                                        targetPattern))
        return -1;
    return position;
}

//==============================================================================
int QMXProjectPreset::writePayload (uint8_t* buffer, int capacity) noexcept
{
    // Refused before a byte is written or the version is changed. The capacity must cover the full
    // fixed size, as the writes below do not check it chunk by chunk.
    if (buffer == nullptr || capacity < kPayloadBytes)
        return -1;

    // The payload is in the current layout whatever version was read, so the held version is
    // raised along with the byte written.
    mMemory->version = kVersion;
    std::memcpy (buffer, kMagic, kMagicBytes);
    buffer[kMagicBytes] = kVersion;
    int position = kPatternSectionStart;
    mPatterns.writePatternMemory (buffer, capacity, position);

    for (int slot : kPayloadSlots)
    {
        const Section& s = knownSection (slot);
        std::memcpy (buffer + position, mMemory->words + s.firstWord, 2 * static_cast<size_t> (s.words));
        position += 2 * s.words;
    }
    return position;
}

bool QMXProjectPreset::writeToStream (juce::OutputStream& stream)
{
    // The bytes of writePayload, straight from the memory: a 38.5 MB staging
    // copy in fresh pages costs more than the compression behind it.
    mMemory->version = kVersion;
    if (! stream.writeInt (kPayloadBytes) || ! stream.write (kMagic, kMagicBytes) || ! stream.writeByte (static_cast<char> (kVersion)))
        return false;
    constexpr size_t storedHeaderBytes = 4;   // the modified flag is not stored
    constexpr size_t stepBytes = Patterns::kPatternStepBytes;
    // An unbuilt pattern's steps are written as the empty steps they read as,
    // in the same writes as a built one's, so the stream is the same bytes.
    std::vector<uint8_t> emptySteps;
    const uint8_t* image = mMemory->patterns;
    // Takes p as a number across the whole project and splits it into bank and pattern for
    // builtRecord. The empty steps are made once, on first need, and the vector is not resized
    // again, so pointers returned earlier remain valid.
    const auto stepsOf = [&] (int p) {
        if (const uint8_t* record = std::as_const (mPatterns).builtRecord (p / Patterns::kPatternsPerBank, p % Patterns::kPatternsPerBank))
            return record + PatternOffset::kHeaderBytes;
        if (emptySteps.empty())
        {
            emptySteps.resize (stepBytes);
            std::vector<uint8_t> record (PatternOffset::kPatternBytes);
            Patterns::resetPattern (record.data(), true);
            std::memcpy (emptySteps.data(), record.data() + PatternOffset::kHeaderBytes, stepBytes);
        }
        return static_cast<const uint8_t*> (emptySteps.data());
    };
    // Compares just what is stored, beginning with the 4 header bytes because they are cheap. Two
    // unbuilt patterns share the same empty steps, so equal pointers settle the matter without
    // comparing the step bytes.
    const auto sameStoredPattern = [&] (int a, int b) {
        if (std::memcmp (image + PatternOffset::pattern (0, a), image + PatternOffset::pattern (0, b), storedHeaderBytes) != 0)
            return false;
        const uint8_t* stepsA = stepsOf (a);
        const uint8_t* stepsB = stepsOf (b);
        return stepsA == stepsB || std::memcmp (stepsA, stepsB, stepBytes) == 0;
    };
    // Equal neighbours (the empty patterns of a project) are compressed once.
    auto* deflater = dynamic_cast<ZlibDeflateStream*> (&stream);

    // Extends a run while the following patterns equal its first one: contents A, E, E, E, B are
    // written as runs of 1, 3 and 1. For a stream that is not a deflater the run stays 1 and
    // patterns are written one by one.
    for (int p = 0; p < Patterns::kPatterns;)
    {
        int run = 1;
        if (deflater != nullptr)
            while (p + run < Patterns::kPatterns && sameStoredPattern (p, p + run))
                ++run;
        // pattern (0, p) also reaches later banks, since p counts through banks lying back to back
        // in the image.
        const uint8_t* header = image + PatternOffset::pattern (0, p);
        const uint8_t* steps = stepsOf (p);
        const auto writePattern = [header, steps] (juce::OutputStream& out) {
            return out.write (header, storedHeaderBytes) && out.write (steps, stepBytes);
        };
        // writePattern emits exactly one pattern; repeating it is left to writeRepeated, so p must
        // advance by the whole run afterwards.
        if (! (run > 1 ? deflater->writeRepeated (run, writePattern) : writePattern (stream)))
            return false;
        p += run;
    }
    const uint8_t* chain = image + PatternOffset::kChain;
    if (! stream.write (chain, sizeof (SongChain)))
        return false;
    for (int slot : kPayloadSlots)
    {
        const Section& s = knownSection (slot);
        if (! stream.write (mMemory->words + s.firstWord, 2 * static_cast<size_t> (s.words)))
            return false;
    }
    return true;
}

// Builds the payload from constants and default records and reads nothing of the current project,
// so it can feed a load into the same object.
int QMXProjectPreset::writeDefaultProject (uint8_t* buffer, int capacity) noexcept
{
    if (buffer == nullptr || capacity < kDefaultProjectBytes)
        return -1;

    std::memcpy (buffer, kMagic, kMagicBytes);
    buffer[kMagicBytes] = kVersion;
    int position = kPatternSectionStart;
    Patterns::writeEmptyPatternMemory (buffer, capacity, position);

    for (int slot : kDefaultProjectSlots)
    {
        const Section& s = knownSection (slot);
        // Each chunk is built in a zeroed local record and then copied, because the byte buffer
        // gives no promise of int16_t alignment.
        std::array<int16_t, kMaxModuleRecordWords> record {};
        buildDefaultSection (s, record.data());
        std::memcpy (buffer + position, record.data(), 2 * static_cast<size_t> (s.words));
        position += 2 * s.words;
    }
    return position;
}

//==============================================================================
template <typename Reader>
bool QMXProjectPreset::loadWith (juce::InputStream* stream, Reader&& reader)
{
    if (stream == nullptr)
    {
        // With no stream the built-in default project is read like a stored one, so a bank or
        // pattern load takes its part from there. Plain new[] leaves the 38.5 MB unset, where
        // make_unique would zero them just to be overwritten.
        std::unique_ptr<uint8_t[]> buffer (new uint8_t[kDefaultProjectBytes]);
        const int length = writeDefaultProject (buffer.get(), kDefaultProjectBytes);
        return reader (buffer.get(), length) >= 0;
    }

    const int count = stream->readInt();
    const juce::int64 remaining = stream->getNumBytesRemaining();
    // A negative count says nothing about how far to skip, so the stream is left just after the
    // count.
    if (count < 0)
        return false;
    // A negative remaining means the stream does not know its length; the size limit alone then
    // guards the allocation, and a short stream is caught by the loop below.
    if (count > kMaxStreamPayloadBytes || (remaining >= 0 && count > remaining))
    {
        // Refused, but its bytes are passed over: the programs stored after
        // the project must be read from where they start.
        stream->skipNextBytes (count);
        return false;
    }

    std::unique_ptr<uint8_t[]> buffer (new uint8_t[static_cast<size_t> (count)]);
    int got = 0;
    while (got < count)
    {
        // One read may deliver fewer bytes than asked for, so the loop continues until the count
        // is reached; 0 or an error before that fails the load.
        const int n = stream->read (buffer.get() + got, count - got);
        if (n <= 0)
            return false;
        got += n;
    }
    // A count of 0 arrives here with an empty buffer and is refused by the reader's length check.
    return reader (buffer.get(), count) >= 0;
}

// patternsInto redirects the patterns as in readProject; the chunks are still replaced in this
// object.
bool QMXProjectPreset::loadFromStream (juce::InputStream* stream, Patterns* patternsInto)
{
    return loadWith (stream, [&] (const uint8_t* p, int n) { return readProject (p, n, nullptr, patternsInto); });
}

bool QMXProjectPreset::loadSoundsFromStream (juce::InputStream* stream)
{
    return loadWith (stream, [this] (const uint8_t* p, int n) { return readProjectSounds (p, n); });
}

bool QMXProjectPreset::loadPatternsFromStream (juce::InputStream* stream)
{
    return loadWith (stream, [this] (const uint8_t* p, int n) { return readProjectPatterns (p, n); });
}

bool QMXProjectPreset::loadBankFromStream (juce::InputStream* stream, int sourceBank, int targetBank)
{
    return loadWith (stream, [&] (const uint8_t* p, int n) { return readProjectBank (p, n, sourceBank, targetBank); });
}

bool QMXProjectPreset::loadPatternFromStream (juce::InputStream* stream, int sourceBank, int targetBank,
                                              int sourcePattern, int targetPattern)
{
    return loadWith (stream, [&] (const uint8_t* p, int n) {
        return readProjectPattern (p, n, sourceBank, targetBank, sourcePattern, targetPattern);
    });
}

} // namespace KORVANE_TAVIK_LOWBREL
