#pragma once

#include "data/pattern/PatternInfoReader.h"
#include "data/pattern/PatternRecords.h"
#include "data/preset/PayloadReadProgress.h"
#include "vocabulary/ReservedMemory.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace KORVANE_TAVIK_LOWBREL
{

/** The pattern memory: 4 banks of 16 patterns, each 16 tracks of 64 steps,
    followed by the song chain, as one packed image (PatternRecords.h).

    The image either belongs to the reader or lives in storage of its owner
    (the project memory keeps it inside its own block so that the whole
    project is one block of plain data).

    Most patterns of a project hold nothing, so a pattern's steps take
    memory only once it is built: until then they all read as empty steps
    and their pages are never touched. The pattern headers and the song
    chain are always in place. Building changes nothing a reader sees, so it
    may happen at any time, but never on the audio thread: code that hands
    the audio thread writes into a pattern builds it first (buildPattern),
    and the audio thread's own writers (live recording, length edits) ask
    whether it is built and wait, or pass over steps that are empty anyway.
    Only whole reads and clears (initPatternMemory, readPatternMemory,
    copyFrom, readCompact) give a pattern's pages back: they run while no
    other thread reads the memory.

    Indexes outside their ranges (bank 0..3, pattern 0..15, track 0..15,
    step 0..63, sub-step 0..3, lane 0..35) are refused: setters do nothing
    and getters answer the empty value. The getters the engine steps with
    also keep what they hand out in range (resolution 0..10, length 1..64,
    chain length up to 64, chain entries 0..63 or 255), so a damaged header
    or chain byte can never lead a reader outside the memory; the stored
    bytes themselves are kept as written.

    Threads: no lock on the audio thread and no allocation after
    construction. The message thread, loader threads and the audio thread
    (live recording) write it while the audio thread plays it; single-field
    accesses are byte or 4-byte copies, so a reader sees either value of a
    field being changed. Builds are serialised by a lock that only threads
    other than the audio thread take. */
class QMXPatternRecallInfoReader : public PatternInfoReader
{
public:
    static constexpr size_t kPatternStride = PatternOffset::kPatternBytes;
    static constexpr size_t kBankStride = PatternOffset::kBankBytes;
    static constexpr size_t kSongChainBytes = sizeof (SongChain);
    static constexpr size_t kMemoryBytes = PatternOffset::kMemoryBytes;
    static_assert (kMemoryBytes == 38535553, "pattern memory size");

    static constexpr int kBanks = 4;
    static constexpr int kPatternsPerBank = 16;
    static constexpr int kPatterns = kBanks * kPatternsPerBank;
    static constexpr int kTracks = 16;
    static constexpr int kSteps = 64;
    static constexpr int kChainPlaces = 64;
    static constexpr uint8_t kEmptyChainEntry = 255;

    /** Bytes of one pattern's steps (the record after its header). */
    static constexpr size_t kPatternStepBytes = kPatternStride - PatternOffset::kHeaderBytes;

    static constexpr int kResolutionCount = 11;
    static constexpr uint8_t kDefaultResolution = 5;
    static constexpr uint8_t kDefaultLength = 16;
    static constexpr uint8_t kDefaultNumerator = 4;
    static constexpr uint8_t kDefaultDenominator = 4;

    /** Newest serialised form; older ones are read. */
    static constexpr int kCurrentVersion = 7;
    /** Bytes of the version-7 serialised form. */
    static constexpr int kSerialisedBytes = 38535489;

    /** A set of patterns: bit bank * 16 + pattern. */
    using PatternSet = uint64_t;
    static constexpr PatternSet kEveryPattern = ~PatternSet (0);
    static constexpr PatternSet patternBit (int bank, int pattern) noexcept
    {
        return PatternSet (1) << (bank * kPatternsPerBank + pattern);
    }

    /** Owns its image; built empty. */
    QMXPatternRecallInfoReader();
    /** Over `image`, kMemoryBytes bytes of private anonymous memory (a
        ReservedMemory's) that the caller keeps alive for the reader's life
        and that the reader may give back to the system; built empty. */
    explicit QMXPatternRecallInfoReader (uint8_t* image);

    QMXPatternRecallInfoReader (const QMXPatternRecallInfoReader&) = delete;
    QMXPatternRecallInfoReader& operator= (const QMXPatternRecallInfoReader&) = delete;

    //==============================================================================
    uint8_t getPatternResolution (int bank, int pattern) const noexcept override;
    uint8_t getPatternLength (int bank, int pattern) const noexcept override;
    uint8_t getStepRepeat (int bank, int pattern, int step, int track) const noexcept override;
    uint8_t getStepPosition (int bank, int pattern, int step, int track) const noexcept override;
    uint8_t getStepTrig (int bank, int pattern, int step, int track) const noexcept override;
    uint8_t getStepAccent (int bank, int pattern, int step, int track) const noexcept override;
    float getPanAutomation (int bank, int pattern, int track, int step, int subStep) const noexcept override;
    float getVolumeAutomation (int bank, int pattern, int track, int step, int subStep) const noexcept override;
    float getCutoffAutomation (int bank, int pattern, int track, int step, int subStep) const noexcept override;
    float getResonanceAutomation (int bank, int pattern, int track, int step, int subStep) const noexcept override;
    float getAux1SendAutomation (int bank, int pattern, int track, int step, int subStep) const noexcept override;
    float getAux2SendAutomation (int bank, int pattern, int track, int step, int subStep) const noexcept override;
    float getParamAutomationValue (int paramIndex, int bank, int pattern, int track, int step,
                                   int subStep) const noexcept override;
    void setParamAutomationValue (int paramIndex, int bank, int pattern, int track, int step, int subStep,
                                  float value) noexcept override;
    uint8_t getChainLength() const noexcept override;
    void setChainLength (int length) noexcept override;
    uint8_t getChainEntry (int place) const noexcept override;
    void setChainEntry (int place, int patternNumber) noexcept override;
    bool isPatternEmpty (int bank, int pattern) const noexcept override;

    ~QMXPatternRecallInfoReader() override;

    //==============================================================================
    // Step and header writers; each sets the pattern's modified flag. A step
    // writer that puts anything but the empty value into a pattern builds it.
    void setStepTrig (int bank, int pattern, int step, int track, int velocity) noexcept;
    void setStepAccent (int bank, int pattern, int step, int track, int value) noexcept;
    void setStepPosition (int bank, int pattern, int step, int track, int value) noexcept;
    void setStepRepeat (int bank, int pattern, int step, int track, int value) noexcept;
    /** Velocity and fine position together (live recording, audio thread:
        the pattern must be built). */
    void recordStepTrig (int bank, int pattern, int step, int track, int velocity, int position) noexcept;
    /** Sets the trig with `velocity` when the step has none, else clears it.
        True when the step has a trig afterwards. */
    bool toggleStepTrig (int bank, int pattern, int step, int track, int velocity) noexcept;
    /** Accents the step (1) when it is not, else clears the accent. True when
        the step is accented afterwards. */
    bool toggleStepAccent (int bank, int pattern, int step, int track) noexcept;

    void setPatternResolution (int bank, int pattern, int index) noexcept;
    void setPatternLength (int bank, int pattern, int steps) noexcept;
    void setTimeSignature (int bank, int pattern, int numerator, int denominator) noexcept;
    /** Header bytes 2 and 3 as stored; 0 and 0 for a bank or pattern out of range. */
    void getTimeSignature (int bank, int pattern, int& numerator, int& denominator) const noexcept;

    // Lane writers store the value only; callers follow each with
    // updateStepLaneMask for that step.
    void setCutoffAutomation (int bank, int pattern, int track, int step, int subStep, float value) noexcept;
    void setResonanceAutomation (int bank, int pattern, int track, int step, int subStep, float value) noexcept;
    void setVolumeAutomation (int bank, int pattern, int track, int step, int subStep, float value) noexcept;
    void setPanAutomation (int bank, int pattern, int track, int step, int subStep, float value) noexcept;
    void setAux1SendAutomation (int bank, int pattern, int track, int step, int subStep, float value) noexcept;
    void setAux2SendAutomation (int bank, int pattern, int track, int step, int subStep, float value) noexcept;
    /** Lane 12 + 12 * effect + parameter (effect 0..1, parameter 0..11). */
    void setFxAutomationValue (int bank, int pattern, int track, int effect, int parameter, int step, int subStep,
                               float value) noexcept;
    float getFxAutomationValue (int bank, int pattern, int track, int effect, int parameter, int step,
                                int subStep) const noexcept;
    /** Any lane 0..35 by number. */
    void setLaneValue (int bank, int pattern, int track, int step, int lane, int subStep, float value) noexcept;
    float getLaneValue (int bank, int pattern, int track, int step, int lane, int subStep) const noexcept;

    //==============================================================================
    uint64_t getStepLaneMask (int bank, int pattern, int track, int step) const noexcept;
    /** Brings the step's mask in line with one write of `value` into the
        lanes of `laneBits`: a value sets the bits; -2.0 clears them all once
        the lowest of those lanes holds no value any more. */
    void updateStepLaneMask (int bank, int pattern, int track, int step, uint64_t laneBits, float value) noexcept;
    /** Some step of the track has: for `what` 0..35 bit `what` of its mask,
        36 a repeat, 37 an off-grid position, 38 a trig. False otherwise. */
    bool trackHasContent (int bank, int pattern, int track, int what) const noexcept;
    /** No step of any pattern has a velocity or an accent. */
    bool isPatternMemoryEmpty() const noexcept;
    /** Normalises the track's lane values in all 64 patterns (out of 0..1,
        NaN, and tiny non-zero values become -2.0) and recomputes its masks.
        With `param1IsPitch`, lane 6 counts at sub-step 0 only. Modified
        flags stay. */
    void rebuildTrackLaneMasks (int track, bool param1IsPitch) noexcept;

    //==============================================================================
    // Clears; each sets the modified flag of the pattern it touches.
    void clearStep (int bank, int pattern, int track, int step) noexcept;
    void clearTrack (int bank, int pattern, int track) noexcept;
    /** Lane 0..35 (values and bit), 36 the repeats, 37 the fine positions. */
    void clearTrackLane (int bank, int pattern, int track, int lane) noexcept;
    /** Everything but trigs and accents. */
    void clearTrackMotion (int bank, int pattern, int track) noexcept;
    void clearPatternMotion (int bank, int pattern) noexcept;
    void clearPattern (int bank, int pattern, bool withDefaultHeader) noexcept;
    void clearBank (int bank, bool withDefaultHeader) noexcept;

    bool isPatternModified (int bank, int pattern) const noexcept;
    /** Called when a rendering of the pattern's audio has completed. */
    void clearPatternModifiedFlag (int bank, int pattern) noexcept;

    /** Resets one pattern record (kPatternStride bytes): empty steps,
        modified flag 1, and with `withDefaultHeader` resolution 5, length
        16, signature 4/4. */
    static void resetPattern (uint8_t* patternRecord, bool withDefaultHeader) noexcept;
    static void clearPatternModifiedFlag (uint8_t* patternRecord) noexcept;

    /** Empties the memory: default headers, the default chain, no pattern
        built (their pages given back). No other thread may read it meanwhile. */
    void initPatternMemory() noexcept;
    /** Builds an empty memory in an image of kMemoryBytes bytes, every byte written. */
    static void initPatternMemory (uint8_t* image) noexcept;

    /** Steps per quarter note of a resolution index; an index beyond the
        table gives its last value. */
    static float getResolutionStepsPerQuarter (int index) noexcept;

    //==============================================================================
    // Built patterns and whole records.

    bool isPatternBuilt (int bank, int pattern) const noexcept;
    PatternSet builtPatterns() const noexcept { return mBuilt.load (std::memory_order_acquire); }
    /** Gives the pattern's steps their memory (as empty steps) unless they
        have it: changes nothing a reader sees. Never on the audio thread. */
    void buildPattern (int bank, int pattern) const noexcept;
    void buildPatterns (PatternSet patterns) const noexcept;

    /** The pattern's record (header and steps) when its steps are built,
        else null (its steps then all read as empty). Never builds. */
    uint8_t* builtRecord (int bank, int pattern) noexcept;
    const uint8_t* builtRecord (int bank, int pattern) const noexcept;

    /** Records are numbered as the staging numbers them: pattern bank * 16 +
        pattern for 0..63, the song chain 64. */
    static constexpr int kChainRecord = kPatterns;
    static constexpr int kRecords = kPatterns + 1;
    static size_t recordOffset (int record) noexcept;
    static size_t recordBytes (int record) noexcept;

    /** Makes record `record` read as it reads in `source` (the modified flag
        included). Builds this pattern when the source's steps hold data and
        these are not built: on a memory the engine plays, whoever hands the
        audio thread this copy builds the target first when the source is
        built (then an unbuilt target means an empty source). */
    void copyRecordFrom (const QMXPatternRecallInfoReader& source, int record) noexcept;
    /** Pattern record `from` onto `to` as it reads (header, modified flag
        and steps), and two records exchanged. As for copyRecordFrom, a
        target that is to take steps is built by the caller first. */
    void copyPattern (int fromBank, int fromPattern, int toBank, int toPattern) noexcept;
    void swapPatterns (int bankA, int patternA, int bankB, int patternB) noexcept;
    void markPatternModified (int bank, int pattern) noexcept { markModified (bank, pattern); }

    /** The pattern's steps are built and some step is not the empty one. */
    bool holdsStepData (int bank, int pattern) const noexcept;
    /** Whether record `record` reads the same here and in `other`. */
    bool recordEquals (const QMXPatternRecallInfoReader& other, int record) const noexcept;
    /** Record `record` as it reads, into recordBytes (record) bytes at `out`. */
    void readRecord (int record, uint8_t* out) const noexcept;

    /** Makes every record read as in `source`, building only what the
        source has built and giving back the rest. No other thread may read
        this memory meanwhile. `stop`, when given, is asked before each
        pattern: true ends the copy part-way (false is returned). */
    bool copyFrom (const QMXPatternRecallInfoReader& source, const std::function<bool()>& stop = {}) noexcept;

    /** Patterns changed since the last take (every setter, clear and record
        copy marks its pattern): those a change may have left built with only
        empty steps. Any thread. */
    PatternSet takeChangedPatterns() noexcept { return mChanged.exchange (0, std::memory_order_acq_rel); }
    /** Pattern 0..63 stops being built when every step is empty: only its
        built bit changes (no system call, so the audio thread may do it), and
        its pages wait for releaseUnbuiltPages. A pattern built for the audio
        thread's writes (serveBuildRequests) stays built until it is cleared
        whole or copied over. True when it was unbuilt. */
    bool unbuildIfEmpty (int number) noexcept;
    bool hasPagesToRelease() const noexcept { return mUnreleased.load (std::memory_order_acquire) != 0; }
    /** Gives back the pages of the patterns unbuildIfEmpty unbuilt that have
        not been built again since. Never on the audio thread; no other
        thread may still be inside those patterns' steps (one that read
        their built bit before it changed). */
    void releaseUnbuiltPages() noexcept;

    /** The audio thread asks for a pattern to be built (it holds its writes
        meanwhile); a thread that may build serves the requests. */
    void requestBuild (int bank, int pattern) noexcept;
    bool hasBuildRequests() const noexcept { return mBuildRequests.load (std::memory_order_acquire) != 0; }
    /** Patterns (bit bank * 16 + pattern) asked for and not yet taken by a build. */
    PatternSet buildRequests() const noexcept { return mBuildRequests.load (std::memory_order_acquire); }
    /** Builds every pattern asked for. Never on the audio thread. */
    void serveBuildRequests() noexcept;

    /** Bytes of the image resident in memory (whole pages). */
    size_t residentBytes() const noexcept;

    //==============================================================================
    // A compact form for images held in memory (undo), never stored: the
    // built set (8 bytes), the 64 headers (5 bytes each, modified flags
    // included), the song chain, then the steps of each built pattern in
    // order. It reads back as exactly the memory it was taken from.

    static constexpr size_t kCompactHeadBytes = 8 + kPatterns * PatternOffset::kHeaderBytes + kSongChainBytes;
    /** Hands the compact form to `write` in parts, in order; false when a
        write failed. */
    bool writeCompact (const std::function<bool (const void* data, size_t bytes)>& write) const;
    /** Replaces the whole memory from a compact form that `read` fills in
        parts (false when a read failed: the memory is then empty). No other
        thread may read this memory meanwhile. */
    bool readCompact (const std::function<bool (void* data, size_t bytes)>& read) noexcept;

    //==============================================================================
    // Serialised form inside the project payload. Positions are byte offsets
    // into `buffer`, which holds `size` bytes. Every operation checks that
    // what it touches lies inside the buffer and refuses otherwise (false,
    // memory and position unchanged); so does a version above 7. Steps read
    // are made safe for the sequencer: lane values outside 0..1 (NaN
    // included) become -2.0, and a step's mask keeps only the bits of lanes
    // 0..35 that hold a value. A read pattern whose steps are all empty is
    // left unbuilt; the readers replace what they read while no other
    // thread reads the memory.

    /** Bytes of the serialised section of that payload version; -1 above 7
        or below 0. */
    static int getSerialisedBytes (int version) noexcept;

    /** Appends the version-7 form and advances the position by kSerialisedBytes. */
    bool writePatternMemory (uint8_t* buffer, int size, int& position) const noexcept;
    /** Appends the version-7 form of an empty memory, without building one. */
    static bool writeEmptyPatternMemory (uint8_t* buffer, int size, int& position) noexcept;
    /** The 588 bytes of the empty step. */
    static const uint8_t* emptyStep() noexcept;

    /** Replaces the 64 patterns and the song chain; tells `progress` (when
        given) after each pattern how far the buffer has been read. */
    bool readPatternMemory (int version, const uint8_t* buffer, int size, int& position,
                            PayloadReadProgress* progress = nullptr) noexcept;
    /** Advances over the section without reading it. */
    static bool skipPatternMemory (int version, int size, int& position) noexcept;
    /** One bank of the payload into another bank; the position ends after
        the bank read. */
    bool readBankInto (int version, const uint8_t* buffer, int size, int& position, int sourceBank,
                       int targetBank) noexcept;
    /** One pattern of the payload into another place; the position ends
        after the pattern read. */
    bool readPatternInto (int version, const uint8_t* buffer, int size, int& position, int sourceBank,
                          int sourcePattern, int targetBank, int targetPattern) noexcept;

private:
    uint8_t* headerAt (int bank, int pattern) const noexcept;
    /** The step when its pattern is built, else null. */
    uint8_t* builtStepAt (int bank, int pattern, int track, int step) const noexcept;
    /** The step, its pattern built first. */
    uint8_t* stepForWrite (int bank, int pattern, int track, int step) noexcept;
    void setStepByte (int bank, int pattern, int step, int track, size_t field, int value, uint8_t emptyValue) noexcept;
    uint8_t stepByte (int bank, int pattern, int step, int track, size_t field, uint8_t emptyValue) const noexcept;
    void markModified (int bank, int pattern) noexcept;
    template <typename StepOperation>
    void forEachTrackStep (int bank, int pattern, int track, StepOperation&& operation) noexcept;

    bool isBuilt (int number) const noexcept { return (builtPatterns() & (PatternSet (1) << number)) != 0; }
    uint8_t* recordOf (int number) const noexcept { return mImage + kPatternStride * static_cast<size_t> (number); }
    void build (int number) const noexcept;
    /** For a caller that has just written every step byte itself. */
    void markBuilt (int number) noexcept;
    /** Gives the steps' pages back; no other thread may read them. */
    void unbuild (int number) noexcept;
    /** Record `from` of `source` onto record `to` here (see copyRecordFrom). */
    void copyPatternRecord (const QMXPatternRecallInfoReader& source, int from, int to) noexcept;
    /** Reads one stored pattern of `version` into pattern `number`. */
    const uint8_t* readStoredPattern (int version, const uint8_t* source, int number) noexcept;

    std::unique_ptr<ReservedMemory> mOwnedImage;
    uint8_t* mImage = nullptr;
    // Read on the audio thread with every step access.
    mutable std::atomic<PatternSet> mBuilt { 0 };
    std::atomic<PatternSet> mBuildRequests { 0 };
    std::atomic<PatternSet> mChanged { 0 };
    /** Built for the audio thread's waiting writes: unbuildIfEmpty leaves
        them until cleared whole or copied over. */
    std::atomic<PatternSet> mRecordTargets { 0 };
    /** Unbuilt by unbuildIfEmpty, their pages not yet given back. */
    std::atomic<PatternSet> mUnreleased { 0 };
    mutable std::mutex mBuildLock;
};

} // namespace KORVANE_TAVIK_LOWBREL
