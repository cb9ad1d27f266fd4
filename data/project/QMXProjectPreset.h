#pragma once

#include "data/pattern/QMXPatternRecallInfoReader.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

/** The kit-level module data of a project as the engine sees it. The
    declaration order is the slot order (destructor first). */
class ProjectPreset
{
public:
    virtual ~ProjectPreset();
    /** The slot's engine-state block, or null for a slot without one. */
    virtual float* getSectionEngineState (int slot) noexcept = 0;
    /** The slot's chunk (header included), or null for a slot without one. */
    virtual int16_t* getSectionRecord (int slot) noexcept = 0;
};

/** The project memory: the twenty kit-level module chunks (slots 55-69, 71
    and 73-76; the engine's slots 70 and 72 are not stored), an engine-state
    block beside each, the version of the payload last read in full, and
    the pattern memory. Reads and writes the project payload "PRJ QMX".

    All of it is one block of plain data without pointers (getMemoryData).
    Its kit-level part, everything before the pattern memory (getSoundBytes),
    undo snapshots and restores as raw bytes; the pattern memory goes
    through its reader, as only its built patterns' steps hold their bytes.

    Payload readers validate before they change anything: a wrong magic, a
    version above 7, or a payload too short for its pattern section gives
    -1 with the project unchanged. The run of chunks after the patterns
    ends at the first chunk whose length is below its header or runs past
    the payload, and no chunk is ever written past its slot's length.

    No lock of its own: the owner (the project working copy) serialises
    loads, writes and word changes. */
class QMXProjectPreset : public ProjectPreset
{
public:
    static constexpr char kMagic[8] = { 'P', 'R', 'J', ' ', 'Q', 'M', 'X', 0 };
    static constexpr int kMagicBytes = 8;
    static constexpr uint8_t kVersion = 7;
    /** A written payload, and the default project (which also carries the
        StereoFilter chunk). */
    static constexpr int kPayloadBytes = 38536804;
    static constexpr int kDefaultProjectBytes = 38536832;
    /** Where the chunks start in a payload. */
    static constexpr int kChunksOffset = kMagicBytes + 1 + QMXPatternRecallInfoReader::kSerialisedBytes;
    /** The largest byte count a stream loader accepts. */
    static constexpr int kMaxStreamPayloadBytes = kDefaultProjectBytes + (1 << 20);

    static constexpr int kSectionCount = 20;
    static constexpr int kSectionWords = 667;
    static constexpr int kSectionStateFloats = 654;

    QMXProjectPreset();
    ~QMXProjectPreset() override;

    QMXProjectPreset (const QMXProjectPreset&) = delete;
    QMXProjectPreset& operator= (const QMXProjectPreset&) = delete;

    float* getSectionEngineState (int slot) noexcept override;
    int16_t* getSectionRecord (int slot) noexcept override;

    /** Words of the slot's chunk, header included; 0 for a slot without one. */
    static int getSectionRecordLength (int slot) noexcept;
    /** Floats of the slot's engine-state block; 0 for a slot without one. */
    static int getSectionEngineStateSize (int slot) noexcept;

    //==============================================================================
    // Word access; word indexes count from the chunk start (0-2 the header).
    // Writes to the header words or past the chunk are refused.
    void setSectionWord (int slot, int wordIndex, int16_t value) noexcept;
    /** The word as 0..65535; -1 for a slot without chunk or a word past it. */
    int getSectionParameter (int slot, int wordIndex) const noexcept;
    /** Writes the word, then float i at engine-state index stateIndexes[i]
        for i = 0..3 until an index of 0 (indexes past the block are skipped). */
    void setSectionParameter (int slot, int wordIndex, int16_t raw, const uint8_t stateIndexes[4],
                              const float values[4]) noexcept;

    QMXPatternRecallInfoReader& getPatternMemory() noexcept { return mPatterns; }
    const QMXPatternRecallInfoReader& getPatternMemory() const noexcept { return mPatterns; }

    uint8_t getVersion() const noexcept;

    //==============================================================================
    // Payload readers: return the position after the last byte read, or -1.
    /** Everything: chunks reset to defaults, then the version, the patterns
        and the chunks of the payload; the live-pad effect entries of the
        top-level settings always end at their defaults. The patterns go
        `into` when given (a staging the owner hands over itself), else into
        the project's own memory. */
    int readProject (const uint8_t* payload, int length, PayloadReadProgress* progress = nullptr,
                     QMXPatternRecallInfoReader* into = nullptr) noexcept;
    /** Only the mixers, levels, effects and stereo filters; patterns skipped. */
    int readProjectSounds (const uint8_t* payload, int length) noexcept;
    /** Only the 64 patterns and the song chain. The pattern readers write
        `into` when given (a staging of the project's memory), else the
        project's own memory. */
    int readProjectPatterns (const uint8_t* payload, int length, QMXPatternRecallInfoReader* into = nullptr) noexcept;
    int readProjectBank (const uint8_t* payload, int length, int sourceBank, int targetBank,
                         QMXPatternRecallInfoReader* into = nullptr) noexcept;
    int readProjectPattern (const uint8_t* payload, int length, int sourceBank, int targetBank, int sourcePattern,
                            int targetPattern, QMXPatternRecallInfoReader* into = nullptr) noexcept;

    /** True when readProject would take the payload (right magic, a version
        it reads, the whole pattern section present). */
    static bool isReadablePayload (const uint8_t* payload, int length) noexcept;
    /** Where the 64 pattern records of a payload lie, from its magic and
        version (the first kMagicBytes + 1 bytes; headBytes says how many are
        at hand); false when those do not name a readable payload. */
    static bool patternRecordsOf (const uint8_t* payload, size_t headBytes, size_t& offset, size_t& bytes) noexcept;

    /** The run of kit-level chunks from position up to end (at most the
        payload's length). */
    void readSectionRecords (const uint8_t* payload, int& position, int end, bool soundsOnly) noexcept;

    /** The twenty chunks as in the default project; engine states untouched. */
    void resetSectionsToDefaults() noexcept;
    /** The twenty chunks and the version of `other` (a project a load read
        elsewhere); engine states and patterns untouched. */
    void takeSectionsFrom (const QMXProjectPreset& other) noexcept;

    //==============================================================================
    /** Writes the version-7 payload (kPayloadBytes) and sets the version to
        7; -1 when the buffer is smaller. */
    int writePayload (uint8_t* buffer, int capacity) noexcept;
    /** The stream form: int32 byte count, then the payload. */
    bool writeToStream (juce::OutputStream& stream);
    /** The built-in default project (kDefaultProjectBytes); -1 when the
        buffer is smaller. */
    static int writeDefaultProject (uint8_t* buffer, int capacity) noexcept;

    // Stream loaders: with a stream, read its int32 count and that many bytes
    // (a negative count, one above kMaxStreamPayloadBytes or beyond what the
    // stream holds, or a short read is refused before anything changes; a
    // refused count of 0 or more still has its bytes skipped, so the stream
    // is left after them); without one, the default project. True when the
    // reader took the payload.
    bool loadFromStream (juce::InputStream* stream, QMXPatternRecallInfoReader* patternsInto = nullptr);
    bool loadSoundsFromStream (juce::InputStream* stream);
    bool loadPatternsFromStream (juce::InputStream* stream);
    bool loadBankFromStream (juce::InputStream* stream, int sourceBank, int targetBank);
    bool loadPatternFromStream (juce::InputStream* stream, int sourceBank, int targetBank, int sourcePattern,
                                int targetPattern);

    //==============================================================================
    /** The whole project memory as one plain block, the pattern memory last. */
    uint8_t* getMemoryData() noexcept;
    const uint8_t* getMemoryData() const noexcept;
    static size_t getMemoryBytes() noexcept;
    /** Bytes before the pattern memory. */
    static size_t getSoundBytes() noexcept;

private:
    struct Memory;

    template <typename Reader>
    bool loadWith (juce::InputStream* stream, Reader&& reader);

    /** Plain pages: a pattern takes memory only once it holds steps. */
    std::unique_ptr<ReservedMemory> mStorage;
    Memory* mMemory = nullptr;
    QMXPatternRecallInfoReader mPatterns;
};

} // namespace KORVANE_TAVIK_LOWBREL
