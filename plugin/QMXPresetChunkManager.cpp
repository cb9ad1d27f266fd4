#include "plugin/QMXPresetChunkManager.h"

#include "data/chunks/ModuleChunkNames.h"
#include "data/chunks/ModuleChunkWords.h"
#include "data/pattern/PatternMemoryWriter.h"
#include "data/pattern/PatternRecords.h"
#include "data/pattern/QMXPatternStaging.h"
#include "data/preset/KorvanePreset.h"
#include "data/program/ProgramPayload.h"
#include "engine/sequencer/QMXPatternEditPath.h"
#include "engine/sequencer/SequencerEngine.h"
#include "plugin/EngineParameterIds.h"
#include "plugin/QMXParameterHandler.h"
#include "platform/MessageThreadHandOver.h"

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int kKitEffectSlot = 66;
constexpr int kKitSettingsSlot = 73;
constexpr int kEffectTypeWord = 11;
/** The held effect's type sits in the high byte of word 11, offset by 22. */
constexpr int kHeldTypeOffset = 22;
constexpr int kRawFullScale = 16256;
constexpr int kPitchLane = kLaneFirstParam;

// Parameter ids the upgrades touch.
constexpr int kMuteBase = 7;
constexpr int kSoloBase = 23;
constexpr int kBeatRepeaterBypass = 110;
constexpr int kMacroBaseLow = 143;     // Param 1..3: 143 + 16m + t
constexpr int kMacroBaseHigh = 287;    // Param 4..6: 287 + 16(m - 3) + t
constexpr int kKitEffectTypeBase = 832;
constexpr int kInsertTypeBase = 836;
constexpr int kChokeGroupBase = 2375;
constexpr int kDrumAttributeBase = 2503;
constexpr int kGeneratorAttributeBase = 2519;
constexpr int kPadMode = 2546;
constexpr int kLastPadMode = 3;
constexpr int kSongMode = 2566;
constexpr int kPitchKindBase = 2593;

int readInt16 (const uint8_t* p) noexcept
{
    return static_cast<int16_t> (static_cast<uint16_t> (p[0] | (p[1] << 8)));
}

int32_t readInt32 (const uint8_t* p) noexcept
{
    return static_cast<int32_t> (static_cast<uint32_t> (p[0]) | (static_cast<uint32_t> (p[1]) << 8)
                                 | (static_cast<uint32_t> (p[2]) << 16) | (static_cast<uint32_t> (p[3]) << 24));
}

/** A value as "%.9g" would print it, whatever the process locale. */
juce::String formatValue (double value)
{
    char text[32];
    const auto result = std::to_chars (text, text + sizeof (text), value, std::chars_format::general, 9);
    return juce::String (text, static_cast<size_t> (result.ptr - text));
}

/** The bytes a stream still holds: in place for a memory stream, else read
    into `storage` up to the payload limit. */
juce::MemoryBlock remainingBytesOf (juce::InputStream& stream, const uint8_t*& data, size_t& size)
{
    if (auto* memory = dynamic_cast<juce::MemoryInputStream*> (&stream))
    {
        const auto position = static_cast<size_t> (memory->getPosition());
        data = static_cast<const uint8_t*> (memory->getData()) + position;
        size = memory->getDataSize() - position;
        return {};
    }
    juce::MemoryBlock storage;
    juce::MemoryOutputStream out (storage, false);
    const auto limit = KorvanePreset::getMaxPayloadBytes();
    char block[65536];
    for (;;)
    {
        const int got = stream.read (block, sizeof (block));
        if (got <= 0)
            break;
        if (out.getDataSize() + static_cast<size_t> (got) > limit)
        {
            // Past any real chunk: taken as nothing readable.
            out.reset();
            break;
        }
        out.write (block, static_cast<size_t> (got));
    }
    out.flush();
    storage.setSize (out.getDataSize());
    data = static_cast<const uint8_t*> (storage.getData());
    size = storage.getSize();
    return storage;
}

/** Macro m's parameter id of track t. */
int macroParameter (int macro, int track) noexcept
{
    return macro < 3 ? kMacroBaseLow + 16 * macro + track : kMacroBaseHigh + 16 * (macro - 3) + track;
}

/** The continuous pitch range mapped onto 48 semitone steps. */
float remapPitch (float x) noexcept
{
    const double stepped = std::trunc ((std::trunc (static_cast<double> (x) * kRawFullScale) / kRawFullScale - 0.5) * 48.0) + 24.0;
    return static_cast<float> (stepped / 48.0);
}

/** The edit path's callers held out for a scope; nothing without a path.
    A loader's edit may hold them, on its own thread or handed to the
    message thread: waiting there, the message thread serves hand-overs. */
class EditsHeldOut
{
public:
    explicit EditsHeldOut (QMXPatternEditPath* edits) : mEdits (edits)
    {
        if (mEdits != nullptr)
            MessageThreadHandOver::lock (mEdits->callersLock());
    }
    ~EditsHeldOut()
    {
        if (mEdits != nullptr)
            mEdits->callersLock().unlock();
    }
    EditsHeldOut (const EditsHeldOut&) = delete;
    EditsHeldOut& operator= (const EditsHeldOut&) = delete;

private:
    QMXPatternEditPath* mEdits;
};
} // namespace

QMXPresetChunkManager::QMXPresetChunkManager (QMXParameterHandler* handler)
    : mHandler (handler)
{
    for (int i = 0; i < kTracks; ++i)
    {
        mPrograms[static_cast<size_t> (i)].prepareSlot();
        mPrograms[static_cast<size_t> (i)].setProgramIndex (i + 1);
    }
}

QMXPresetChunkManager::~QMXPresetChunkManager() = default;

juce::String QMXPresetChunkManager::getParameterName (int id) const
{
    return mHandler != nullptr ? mHandler->getParameterNameString (id) : juce::String();
}

juce::String QMXPresetChunkManager::getModuleDisplayName (int slot)
{
    switch (slot)
    {
        case 20: return "Output 1";
        case 21: return "Output 2";
        case 47: return "Keyboard";
        default: return getModuleSlotName (slot);
    }
}

QMXProgramPreset* QMXPresetChunkManager::getTrackProgramPreset (int track) noexcept
{
    return track >= 1 && track <= kTracks ? &mPrograms[static_cast<size_t> (track - 1)] : nullptr;
}

int16_t* QMXPresetChunkManager::getModuleChunk (int owner, int slot) noexcept
{
    if (owner == 0)
        return mProject.getSectionRecord (slot);
    int length = 0;
    auto* program = getTrackProgramPreset (owner);
    return program != nullptr ? program->getRecord (slot, length) : nullptr;
}

void QMXPresetChunkManager::setChunkWord (int owner, int slot, int word, int value) noexcept
{
    if (owner == 0)
        mProject.setSectionWord (slot, word, static_cast<int16_t> (value));
    else if (auto* program = getTrackProgramPreset (owner))
        program->setRecordWord (slot, word, value);
}

int QMXPresetChunkManager::getChunkWord (int owner, int slot, int word) noexcept
{
    if (owner == 0)
        return mProject.getSectionParameter (slot, word);
    auto* program = getTrackProgramPreset (owner);
    const int16_t* p = program != nullptr ? program->getRecordWordPointer (slot, word) : nullptr;
    return p != nullptr ? static_cast<uint16_t> (*p) : -1;
}

float QMXPresetChunkManager::value (int id) const noexcept
{
    // Without a parameter store a project is written with the defaults: a 0
    // would store every volume and cutoff closed, which a load then sends.
    return mHandler != nullptr ? mHandler->getValue (id) : QMXParameterHandler::projectDefault (id);
}

void QMXPresetChunkManager::setValue (int id, float v) noexcept
{
    if (mHandler != nullptr)
        mHandler->setValue (id, v);
}

//==============================================================================
bool QMXPresetChunkManager::splitChunk (const uint8_t* data, size_t size, Parts& parts) noexcept
{
    parts = {};
    // Nothing at all reads as version 0 (an instance without a project
    // stores none). A version word of 0 with data is no chunk we can read:
    // refused like an unknown one, not applied as nothing.
    if (data == nullptr || size < 2)
        return true;
    parts.version = readInt16 (data);
    if (parts.version <= 0 || parts.version > kChunkVersion)
        return false;

    size_t position = 2;
    // An int32 count and that many bytes, all inside the data.
    auto counted = [&] (Span& span, bool withCount) {
        if (size - position < 4)
            return false;
        const int32_t count = readInt32 (data + position);
        if (count < 0 || static_cast<size_t> (count) > size - position - 4)
            return false;
        span.data = data + position + (withCount ? 0 : 4);
        span.bytes = count + (withCount ? 4 : 0);
        position += 4 + static_cast<size_t> (count);
        return true;
    };

    if (! counted (parts.project, false) || ! QMXProjectPreset::isReadablePayload (parts.project.data, parts.project.bytes))
        return false;
    for (auto& program : parts.programs)
    {
        if (! counted (program, true))
            return false;
        const int payloadBytes = program.bytes - 4;
        if (payloadBytes <= static_cast<int> (ProgramPayload::kVersionOffset)
            || std::memcmp (program.data + 4, ProgramPayload::kMagic, ProgramPayload::kMagicBytes) != 0)
            return false;
    }

    // The parameter list runs to its terminator; a chunk may end before it.
    const auto* text = data + position;
    const auto* end = static_cast<const uint8_t*> (std::memchr (text, 0, size - position));
    if (end == nullptr && position != size)
        return false;
    parts.parameters = { text, end != nullptr ? static_cast<int> (end - text) : 0 };
    return true;
}

bool QMXPresetChunkManager::splitStream (juce::InputStream& stream, juce::MemoryBlock& storage, Parts& parts)
{
    const uint8_t* data = nullptr;
    size_t size = 0;
    storage = remainingBytesOf (stream, data, size);
    return splitChunk (data, size, parts);
}

bool QMXPresetChunkManager::isReadableChunk (const void* data, size_t size) const noexcept
{
    // A load from a file that holds nothing would apply nothing of it.
    Parts parts;
    return splitChunk (static_cast<const uint8_t*> (data), size, parts) && parts.version != 0;
}

bool QMXPresetChunkManager::findDeferredRange (const uint8_t* head, size_t bytes, size_t& start, size_t& end) const noexcept
{
    // The chunk's version word and the project payload's count come first.
    constexpr size_t projectStart = 2 + 4;
    const auto built = std::bitset<QMXPatternRecallInfoReader::kPatterns> (mProject.getPatternMemory().builtPatterns());
    if (static_cast<int> (built.count()) < kDeferFromBuiltPatterns || head == nullptr || bytes < projectStart)
        return false;
    const int version = readInt16 (head);
    if (version <= 0 || version > kChunkVersion)
        return false;
    size_t offset = 0, records = 0;
    if (! QMXProjectPreset::patternRecordsOf (head + projectStart, bytes - projectStart, offset, records))
        return false;
    start = projectStart + offset;
    end = start + records;
    return true;
}

void QMXPresetChunkManager::loadProgram (int index, const Span& payload)
{
    juce::MemoryInputStream in (payload.data, static_cast<size_t> (payload.bytes), false);
    auto& program = mPrograms[static_cast<size_t> (index)];
    program.loadFromStream (&in);
    program.setProgramIndex (index + 1);
}

namespace
{
/** The list exactly as createParameterXml writes it: a VstParams element
    holding only empty VstParam elements whose attributes are in double
    quotes, nothing else but white space. Each element's id and value (as the
    XML reader takes them: -1 and 0 when missing) go to `entry` in order.
    False, with nothing read, for anything else (entities in an id or value,
    comments, other elements, a header...): the full XML reader takes those. */
template <typename Entry>
bool scanWrittenParameterList (const char* text, const char* end, Entry&& entry)
{
    const char* p = text;
    auto isSpace = [] (char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    auto skipSpace = [&] {
        while (p < end && isSpace (*p))
            ++p;
    };
    auto take = [&] (const char* literal) {
        const size_t n = std::strlen (literal);
        if (static_cast<size_t> (end - p) < n || std::memcmp (p, literal, n) != 0)
            return false;
        p += n;
        return true;
    };
    struct Found
    {
        int id;
        double value;
    };
    std::vector<Found> found;
    found.reserve (QMXPresetChunkManager::kStoredParameters + 2);

    skipSpace();
    if (! take ("<VstParams>"))
        return false;
    for (;;)
    {
        skipSpace();
        if (take ("</VstParams>"))
            break;
        if (! take ("<VstParam") || p == end || ! isSpace (*p))
            return false;
        const char* id = nullptr;
        const char* value = nullptr;
        for (;;)
        {
            skipSpace();
            if (take ("/>"))
                break;
            const char* name = p;
            while (p < end && ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || *p == '_'))
                ++p;
            const auto nameBytes = static_cast<size_t> (p - name);
            if (nameBytes == 0 || ! take ("=\""))
                return false;
            const char* start = p;
            while (p < end && *p != '"' && *p != '<')
                ++p;
            if (p == end || *p != '"')
                return false;
            const char** kept = nullptr;
            if (nameBytes == 2 && std::memcmp (name, "id", 2) == 0)
                kept = &id;
            else if (nameBytes == 5 && std::memcmp (name, "value", 5) == 0)
                kept = &value;
            if (kept != nullptr)
            {
                // Twice, or with an entity: the XML reader decides.
                if (*kept != nullptr || std::memchr (start, '&', static_cast<size_t> (p - start)) != nullptr)
                    return false;
                *kept = start;
            }
            ++p;
        }
        // The XML reader's own number readers, which stop at the quote.
        found.push_back ({ id != nullptr ? juce::CharPointer_UTF8 (id).getIntValue32() : -1,
                           value != nullptr ? juce::CharPointer_UTF8 (value).getDoubleValue() : 0.0 });
    }
    skipSpace();
    if (p != end)
        return false;
    for (const auto& f : found)
        entry (f.id, f.value);
    return true;
}
} // namespace

bool QMXPresetChunkManager::readParameterList (const Span& text, std::array<float, kStoredParameters>& values,
                                               std::array<bool, kStoredParameters>& present, ModeEntries* modes)
{
    present.fill (false);
    if (modes != nullptr)
        *modes = {};
    if (text.bytes <= 0)
        return false;
    const auto take = [&] (int id, double read) {
        if ((id < 0 || id >= kStoredParameters) && id != kPadMode && id != kSongMode)
            return;
        // A value no float holds is not taken; a host parameter's stays in 0..1.
        const auto value = static_cast<float> (read);
        if (! std::isfinite (value))
            return;
        if (id == kPadMode)
        {
            // Play, select, mute or solo; anything else plays.
            if (modes != nullptr)
                modes->padMode = value >= 0.0f && value <= static_cast<float> (kLastPadMode) ? static_cast<int> (value) : 0;
            return;
        }
        if (id == kSongMode)
        {
            if (modes != nullptr)
                modes->songMode = value > 0.0f;
            return;
        }
        values[static_cast<size_t> (id)] = id < kHostParameterCount ? std::clamp (value, 0.0f, 1.0f) : value;
        present[static_cast<size_t> (id)] = true;
    };
    // What this system wrote is read without building the XML tree, most of
    // the list's reading time; anything else the XML reader reads.
    const auto* chars = reinterpret_cast<const char*> (text.data);
    if (scanWrittenParameterList (chars, chars + text.bytes, take))
        return true;
    const auto root = juce::parseXML (juce::String::fromUTF8 (chars, text.bytes));
    if (root == nullptr)
        return false;
    for (auto* child : root->getChildIterator())
        take (child->getIntAttribute ("id", -1), child->getDoubleAttribute ("value", 0.0));
    return true;
}

bool QMXPresetChunkManager::ParameterList::read (const Span& text)
{
    return readParameterList (text, values, present, &modes);
}

void QMXPresetChunkManager::applyValues (const ParameterList& list)
{
    for (int id = 0; id < kStoredParameters; ++id)
        if (list.present[static_cast<size_t> (id)])
            setValue (id, list.values[static_cast<size_t> (id)]);
}

//==============================================================================
std::unique_ptr<QMXProjectPreset> QMXPresetChunkManager::stagingForRead()
{
    // The views read the project on the message thread without a lock.
    if (! MessageThreadHandOver::isNeeded())
        return {};
    return std::make_unique<QMXProjectPreset>();
}

/** What a read leaves for the views' thread. The programs' bytes are its
    own: the stream's may go before it is taken. */
class QMXPresetChunkManager::PreparedRead final : public PreparedChunk
{
public:
    PreparedRead (QMXPresetChunkManager& owningManager, const Parts& read, bool isDefaults)
        : owner (owningManager), gate (owningManager.mWriteGate), parts (read), defaults (isDefaults)
    {
        if (defaults)
            return;
        const auto* first = parts.programs.front().data;
        const auto* end = parts.programs.back().data + parts.programs.back().bytes;
        programBytes.replaceAll (first, static_cast<size_t> (end - first));
        for (auto& program : parts.programs)
            program.data = static_cast<const uint8_t*> (programBytes.getData()) + (program.data - first);
        parts.project = {};
        parts.parameters = {};
    }
    void take() override { owner.takePreparedRead (*this); }

private:
    friend class QMXPresetChunkManager;
    QMXPresetChunkManager& owner;
    const ClosedGate gate;
    Parts parts;
    bool defaults;
    juce::MemoryBlock programBytes;
    ParameterList list;
    bool listed = false;
    /** Null when the read wrote the live project itself. */
    std::unique_ptr<QMXProjectPreset> staging;
};

void QMXPresetChunkManager::readChunk (juce::InputStream* stream)
{
    if (auto prepared = prepareChunk (stream))
        MessageThreadHandOver::run ([&prepared] { prepared->take(); });
}

std::unique_ptr<KorvanePresetChunkInterface::PreparedChunk> QMXPresetChunkManager::prepareChunk (juce::InputStream* stream)
{
    juce::MemoryBlock storage;
    Parts parts;
    // A damaged chunk changes nothing, the parameters included.
    if (stream != nullptr && ! splitStream (*stream, storage, parts))
        return {};
    // No stream: the default project and programs; a chunk of no bytes
    // resets the project values only.
    const bool defaults = stream == nullptr;
    if (! defaults && parts.version == 0)
    {
        const ClosedGate gate (mWriteGate);
        if (mHandler != nullptr)
            mHandler->resetProjectValues();
        return {};
    }
    auto read = std::make_unique<PreparedRead> (*this, parts, defaults);
    read->listed = ! defaults && read->list.read (parts.parameters);

    // Off the message thread the project (its patterns the most of it) is
    // decoded into a staging here; the message thread takes it, and reads
    // the programs, which are small, itself.
    read->staging = stagingForRead();
    auto& project = read->staging != nullptr ? *read->staging : mProject;
    if (mHandler != nullptr)
        mHandler->resetProjectValues();
    if (defaults)
        project.loadFromStream (nullptr);
    else
        project.readProject (parts.project.data, parts.project.bytes, dynamic_cast<PayloadReadProgress*> (stream));
    return read;
}

void QMXPresetChunkManager::takePreparedRead (PreparedRead& read)
{
    if (read.staging != nullptr)
    {
        mProject.takeSectionsFrom (*read.staging);
        mProject.getPatternMemory().copyFrom (read.staging->getPatternMemory());
    }
    for (int i = 0; i < kTracks; ++i)
    {
        if (! read.defaults)
        {
            loadProgram (i, read.parts.programs[static_cast<size_t> (i)]);
            continue;
        }
        mPrograms[static_cast<size_t> (i)].loadFromStream (nullptr);
        mPrograms[static_cast<size_t> (i)].setProgramIndex (i + 1);
    }
    if (! read.listed)
        return;
    const auto& list = read.list;
    const int version = read.parts.version;
    applyValues (list);
    applyParameterUpgrades (version);
    // The project comes back in the pad and song modes it was left in.
    if (list.modes.padMode.has_value())
        setValue (kPadMode, static_cast<float> (*list.modes.padMode));
    setValue (kSongMode, list.modes.songMode.value_or (false) ? 1.0f : 0.0f);
    applyLaneUpgrades (version, -1, -1, mProject.getPatternMemory());
}

void QMXPresetChunkManager::loadKitSounds (juce::InputStream& stream)
{
    juce::MemoryBlock storage;
    Parts parts;
    if (! splitStream (stream, storage, parts) || parts.version == 0)
        return;
    auto list = std::make_unique<ParameterList>();
    const bool listed = list->read (parts.parameters);
    const ClosedGate gate (mWriteGate);
    // The kit's chunks and the programs are the views' to read: the bytes
    // are read and checked here, and taken on the message thread.
    MessageThreadHandOver::run ([&] {
        mProject.readProjectSounds (parts.project.data, parts.project.bytes);
        for (int i = 0; i < kTracks; ++i)
            loadProgram (i, parts.programs[static_cast<size_t> (i)]);
        if (! listed)
            return;
        applyValues (*list);
        applyParameterUpgrades (parts.version);
    });
}

void QMXPresetChunkManager::loadStagedPatterns (int version, int bank, int pattern,
                                                const std::function<bool (QMXPatternRecallInfoReader&)>& read)
{
    QMXPatternStaging staging;
    writePatternMemory (mPatternWriter, mProject.getPatternMemory(), [&] (const QMXPatternRecallInfoReader& now) {
        // The upgrades of files before version 4 reach every pattern.
        if (bank < 0 || version < 4)
            staging.stageAll (now);
        else if (pattern < 0)
            staging.stageBank (now, bank);
        else
            staging.stagePattern (now, bank, pattern);
        if (! read (staging.memory()))
            return std::vector<PatternMemoryWriter::Piece>();
        applyLaneUpgrades (version, bank, pattern, staging.memory());
        return staging.changedRecords (now);
    });
}

void QMXPresetChunkManager::loadPatterns (juce::InputStream& stream)
{
    juce::MemoryBlock storage;
    Parts parts;
    if (! splitStream (stream, storage, parts) || parts.version == 0)
        return;
    const ClosedGate gate (mWriteGate);
    loadStagedPatterns (parts.version, -1, -1, [&] (QMXPatternRecallInfoReader& into) {
        return mProject.readProjectPatterns (parts.project.data, parts.project.bytes, &into) >= 0;
    });
}

void QMXPresetChunkManager::loadBank (juce::InputStream& stream, int sourceBank, int targetBank)
{
    juce::MemoryBlock storage;
    Parts parts;
    if (! splitStream (stream, storage, parts) || parts.version == 0)
        return;
    loadStagedPatterns (parts.version, targetBank, -1, [&] (QMXPatternRecallInfoReader& into) {
        return mProject.readProjectBank (parts.project.data, parts.project.bytes, sourceBank, targetBank, &into) >= 0;
    });
}

void QMXPresetChunkManager::loadPattern (juce::InputStream& stream, int sourceBank, int targetBank, int sourcePattern,
                                         int targetPattern)
{
    juce::MemoryBlock storage;
    Parts parts;
    if (! splitStream (stream, storage, parts) || parts.version == 0)
        return;
    loadStagedPatterns (parts.version, targetBank, targetPattern, [&] (QMXPatternRecallInfoReader& into) {
        return mProject.readProjectPattern (parts.project.data, parts.project.bytes, sourceBank, targetBank,
                                            sourcePattern, targetPattern, &into)
               >= 0;
    });
}

void QMXPresetChunkManager::loadInstrumentFromProject (juce::InputStream& stream, int sourceTrack, int targetTrack)
{
    if (sourceTrack < 0 || sourceTrack >= kTracks || targetTrack < 0 || targetTrack >= kTracks)
        return;
    juce::MemoryBlock storage;
    Parts parts;
    if (! splitStream (stream, storage, parts) || parts.version == 0)
        return;
    auto list = std::make_unique<ParameterList>();
    list->read (parts.parameters);
    const ClosedGate gate (mWriteGate);
    MessageThreadHandOver::run ([&] { loadInstrumentProgram (parts, *list, sourceTrack, targetTrack); });
}

void QMXPresetChunkManager::loadInstrumentProgram (const Parts& parts, const ParameterList& list, int sourceTrack,
                                                   int targetTrack)
{
    loadProgram (targetTrack, parts.programs[static_cast<size_t> (sourceTrack)]);
    auto copy = [&] (int from, int to) {
        if (from >= 0 && from < kStoredParameters && list.present[static_cast<size_t> (from)])
            setValue (to, list.values[static_cast<size_t> (from)]);
    };
    // One value per track.
    for (int base : { 112, 124, 143, 159, 175, 287, 303, 319, 768, 784, 800, 191, 207, 223, 239, 255, 271, 1602, 1618 })
        copy (base + sourceTrack, base + targetTrack);
    // Six per track (sample layers), twelve per track (insert effects).
    for (int base : { 1506, 1010, 1106, 1202, 1298, 1394 })
        for (int j = 0; j < 6; ++j)
            copy (base + 6 * sourceTrack + j, base + 6 * targetTrack + j);
    for (int base : { 335, 527 })
        for (int j = 0; j < 12; ++j)
            copy (base + 12 * sourceTrack + j, base + 12 * targetTrack + j);
    applyTrackUpgrades (targetTrack, parts.version < kChunkVersion);
}

void QMXPresetChunkManager::resetTrackToInstrumentKind (int kind, int track)
{
    if (auto* program = getTrackProgramPreset (track + 1))
    {
        const ClosedGate gate (mWriteGate);
        MessageThreadHandOver::run ([program, kind] { program->resetToInstrumentKind (kind); });
    }
}

//==============================================================================
void QMXPresetChunkManager::writeChunk (juce::OutputStream& stream)
{
    stream.writeShort (kChunkVersion);
    {
        // One image of the patterns: no edit lands while they are written,
        // and an edit under way ends first.
        const EditsHeldOut edits (mPatternEdits);
        // The audio thread never waits: its writes do, until its next block.
        const SequencerEngine::RecordedWritesHold recorded (mRecordingSequencer);
        mProject.writeToStream (stream);
    }
    for (auto& program : mPrograms)
        program.writeToStream (stream);
    const auto text = createParameterXml();
    stream.write (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
}

juce::String QMXPresetChunkManager::createParameterXml() const
{
    juce::XmlElement root ("VstParams");
    // From the last id on, each put in front: an append walks the whole list.
    for (int id = kStoredParameters - 1; id >= 0; --id)
    {
        auto* param = new juce::XmlElement ("VstParam");
        param->setAttribute ("id", id);
        param->setAttribute ("name", getParameterName (id));
        param->setAttribute ("value", formatValue (static_cast<double> (value (id))));
        root.prependChildElement (param);
    }
    // Past the project's range, so older readers skip them.
    for (int id : { kPadMode, kSongMode })
    {
        auto* mode = root.createNewChildElement ("VstParam");
        mode->setAttribute ("id", id);
        mode->setAttribute ("name", getParameterName (id));
        mode->setAttribute ("value", formatValue (static_cast<double> (value (id))));
    }
    return root.toString (juce::XmlElement::TextFormat().withoutHeader());
}

//==============================================================================
void QMXPresetChunkManager::applyParameterUpgrades (int version)
{
    if (version < 2)
    {
        setValue (1636, 0.0f);
        setValue (1635, 1.0f);
        setValue (1634, 1.0f);
    }
    for (int i = 0; i < 4; ++i)
    {
        const int word = mProject.getSectionParameter (kKitEffectSlot + i, kEffectTypeWord);
        if (word >= 0)
            setValue (kKitEffectTypeBase + i, static_cast<float> ((word >> 8) - kHeldTypeOffset));
    }
    // A load starts in play mode unless the project stored another
    // (readChunk sets it after the upgrades). Files of this version store their mutes, solos and slicer bypass as the user
    // left them; only older ones, whose values meant nothing, are reset.
    setValue (kPadMode, 0.0f);
    const bool resetStates = version < kChunkVersion;
    if (resetStates)
        setValue (kBeatRepeaterBypass, 1.0f);
    for (int t = 0; t < kTracks; ++t)
        applyTrackUpgrades (t, resetStates);
    if (version <= 3)
        applyChokePairs();
}

void QMXPresetChunkManager::applyTrackUpgrades (int t, bool resetStates)
{
    auto& program = mPrograms[static_cast<size_t> (t)];
    const int kind = program.getPitchMacroKind (0);
    setValue (kPitchKindBase + t, static_cast<float> (kind));
    mProject.getPatternMemory().rebuildTrackLaneMasks (t, kind == 1 || kind == 2);

    for (int e = 0; e < 2; ++e)
        if (const int16_t* record = program.getInsertEffectRecord (e))
            setValue (kInsertTypeBase + 16 * e + t,
                      static_cast<float> ((static_cast<uint16_t> (record[kEffectTypeWord]) >> 8) - kHeldTypeOffset));

    const int p = program.getVersion();
    if (p <= 2)
    {
        for (int base : { 287, 303, 319 })
            setValue (base + t, 0.0f);
        setValue (768 + t, 143.0f);
        setValue (784 + t, 159.0f);
        setValue (800 + t, 175.0f);
    }
    else if (p == 3)
    {
        for (int base : { 768, 784, 800 })
            setValue (base + t, value (base + t) - static_cast<float> (t));
    }
    else if (p == 4)
    {
        for (int k = 0; k < 3; ++k)
        {
            const int a = 768 + 16 * k + t;
            const int b = 335 + 16 * k + t;
            const float va = value (a);
            setValue (a, value (b));
            setValue (b, va);
        }
    }

    if (resetStates)
    {
        setValue (kMuteBase + t, 0.0f);
        setValue (kSoloBase + t, 0.0f);
    }
    if (value (kGeneratorAttributeBase + t) == 0.0f)
        setValue (kGeneratorAttributeBase + t, 1.0f);
}

void QMXPresetChunkManager::applyChokePairs()
{
    std::array<bool, kTracks> paired {};
    int pairs = 0;
    for (int k = 0; k < kTracks; ++k)
    {
        if (paired[static_cast<size_t> (k)])
            continue;
        const int drum = static_cast<int> (value (kDrumAttributeBase + k));
        if (drum != 3 && drum != 4)
            continue;
        const int partnerDrum = drum == 3 ? 4 : 3;
        for (int l = k + 1; l < kTracks; ++l)
        {
            if (paired[static_cast<size_t> (l)] || static_cast<int> (value (kDrumAttributeBase + l)) != partnerDrum)
                continue;
            paired[static_cast<size_t> (k)] = paired[static_cast<size_t> (l)] = true;
            ++pairs;
            for (int track : { k, l })
            {
                setValue (kChokeGroupBase + track, static_cast<float> (pairs));
                mProject.setSectionWord (kKitSettingsSlot, GlobalKernelSettingsWord::FirstChokeMask + track,
                                         static_cast<int16_t> (pairs));
            }
            break;
        }
    }
}

void QMXPresetChunkManager::applyLaneUpgrades (int version, int bank, int pattern, QMXPatternRecallInfoReader& patterns)
{
    if (version >= 4)
        return;
    using Patterns = QMXPatternRecallInfoReader;
    auto inRange = [] (int wanted, int index) { return wanted < 0 || wanted == index; };

    for (int t = 0; t < kTracks; ++t)
    {
        const auto& program = mPrograms[static_cast<size_t> (t)];
        bool touched = false;

        // Pitch macros once held one value per step.
        if (version < 3 && program.getPitchMacroKind (0) != 0)
        {
            for (int b = 0; b < Patterns::kBanks; ++b)
                for (int p = 0; p < Patterns::kPatternsPerBank; ++p)
                {
                    if (! inRange (bank, b) || ! inRange (pattern, p))
                        continue;
                    for (int s = 0; s < Patterns::kSteps; ++s)
                    {
                        const float first = patterns.getLaneValue (b, p, t, s, kPitchLane, 0);
                        for (int q = 1; q < kSubSteps; ++q)
                            patterns.setLaneValue (b, p, t, s, kPitchLane, q, first);
                    }
                    touched = true;
                }
        }

        // The continuous pitch range became 48 semitone steps, everywhere.
        for (int m = 0; m < kInstrumentParamLanes; ++m)
        {
            const int kind = program.getPitchMacroKind (m);
            if (kind != 1 && kind != 2)
                continue;
            for (int b = 0; b < Patterns::kBanks; ++b)
                for (int p = 0; p < Patterns::kPatternsPerBank; ++p)
                {
                    if (! patterns.trackHasContent (b, p, t, kPitchLane))
                        continue;
                    for (int s = 0; s < Patterns::kSteps; ++s)
                        for (int q = 0; q < kSubSteps; ++q)
                        {
                            const float x = patterns.getLaneValue (b, p, t, s, kPitchLane + m, q);
                            if (x != kNoLaneValue)
                                patterns.setLaneValue (b, p, t, s, kPitchLane + m, q, remapPitch (x));
                        }
                    touched = true;
                }
            const int id = macroParameter (m, t);
            setValue (id, remapPitch (value (id)));
        }

        if (touched)
        {
            const int kind = program.getPitchMacroKind (0);
            patterns.rebuildTrackLaneMasks (t, kind == 1 || kind == 2);
        }
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
