#pragma once

#include "data/pattern/PatternInfoReader.h"
#include "data/pattern/PatternRecords.h"
#include "data/preset/PayloadReadProgress.h"
#include "vocabulary/ReservedMemory.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

/** The pattern memory: 4 banks of 16 patterns, each 16 tracks of 64 steps,
    followed by the song chain, as one packed image (PatternRecords.h).

    The image either belongs to the reader or lives in storage of its owner
    (the project memory keeps it inside its own block so that the whole
    project is one block of plain data). Either way it is built empty, unless
    its owner starts it released (see releaseImage).

    Indexes outside their ranges (bank 0..3, pattern 0..15, track 0..15,
    step 0..63, sub-step 0..3, lane 0..35) are refused: setters do nothing
    and getters answer the empty value. The getters the engine steps with
    also keep what they hand out in range (resolution 0..10, length 1..64,
    chain length up to 64, chain entries 0..63 or 255), so a damaged header
    or chain byte can never lead a reader outside the memory; the stored
    bytes themselves are kept as written.

    Threads: no lock and no allocation after construction. The message
    thread, loader threads and the audio thread (live recording) write it
    while the audio thread plays it; single-field accesses are byte or
    4-byte copies, so a reader sees either value of a field being changed. */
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

    static constexpr int kResolutionCount = 11;
    static constexpr uint8_t kDefaultResolution = 5;
    static constexpr uint8_t kDefaultLength = 16;
    static constexpr uint8_t kDefaultNumerator = 4;
    static constexpr uint8_t kDefaultDenominator = 4;

    /** Newest serialised form; older ones are read. */
    static constexpr int kCurrentVersion = 7;
    /** Bytes of the version-7 serialised form. */
    static constexpr int kSerialisedBytes = 38535489;

    /** Owns its image. */
    QMXPatternRecallInfoReader();

    /** How a reader over its owner's image starts: built empty, released
        (untouched fresh pages) for a load that will replace it whole, or as
        the image stands (a staging image whose owner fills what is read). */
    enum class Start
    {
        empty,
        released,
        asIs
    };
    /** Over `image`, kMemoryBytes bytes that the caller keeps alive for the
        reader's life. */
    explicit QMXPatternRecallInfoReader (uint8_t* image, Start start = Start::empty);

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
    // Step and header writers; each sets the pattern's modified flag.
    void setStepTrig (int bank, int pattern, int step, int track, int velocity) noexcept;
    void setStepAccent (int bank, int pattern, int step, int track, int value) noexcept;
    void setStepPosition (int bank, int pattern, int step, int track, int value) noexcept;
    void setStepRepeat (int bank, int pattern, int step, int track, int value) noexcept;
    /** Velocity and fine position together (live recording, audio thread). */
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

    /** Rebuilds the empty memory in place. */
    void initPatternMemory() noexcept;
    /** Builds an empty memory in an image of kMemoryBytes bytes. */
    static void initPatternMemory (uint8_t* image) noexcept;

    /** Steps per quarter note of a resolution index; an index beyond the
        table gives its last value. */
    static float getResolutionStepsPerQuarter (int index) noexcept;

    /** The image, built first if it was released. */
    uint8_t* getData() noexcept { return image(); }
    /** The image as it is: a released one reads as zero (see isImageReleased). */
    const uint8_t* getData() const noexcept { return mImage; }

    //==============================================================================
    // Serialised form inside the project payload. Positions are byte offsets
    // into `buffer`, which holds `size` bytes. Every operation checks that
    // what it touches lies inside the buffer and refuses otherwise (false,
    // memory and position unchanged); so does a version above 7. Steps read
    // are made safe for the sequencer: lane values outside 0..1 (NaN
    // included) become -2.0, and a step's mask keeps only the bits of lanes
    // 0..35 that hold a value.

    /** Bytes of the serialised section of that payload version; -1 above 7
        or below 0. */
    static int getSerialisedBytes (int version) noexcept;

    /** Appends the version-7 form and advances the position by kSerialisedBytes. */
    bool writePatternMemory (uint8_t* buffer, int size, int& position) const noexcept;
    /** Appends the version-7 form of an empty memory, without building one. */
    static bool writeEmptyPatternMemory (uint8_t* buffer, int size, int& position) noexcept;

    /** Replaces the 64 patterns and the song chain; tells `progress` (when
        given) after each pattern how far the buffer has been read. */
    bool readPatternMemory (int version, const uint8_t* buffer, int size, int& position,
                            PayloadReadProgress* progress = nullptr) noexcept;

    /** Gives the image's memory back while a load that replaces it whole is
        on its way (an instance's start, before anything else reads the
        memory): readPatternMemory or restoreReleasedImage fills it, and so
        does the first access through the getters and setters (which then
        see the empty memory). A load and the image it replaces are then
        never resident together. The audio thread must never meet a
        released image: the engine is given the memory only once it is whole. */
    void releaseImage() noexcept;
    bool isImageReleased() const noexcept { return mImageReleased.load (std::memory_order_acquire); }
    /** Builds the empty memory again if it was released and nothing has
        filled it since. */
    void restoreReleasedImage() noexcept;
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
    uint8_t* patternAt (int bank, int pattern) noexcept;
    const uint8_t* patternAt (int bank, int pattern) const noexcept;
    uint8_t* stepAt (int bank, int pattern, int track, int step) noexcept;
    const uint8_t* stepAt (int bank, int pattern, int track, int step) const noexcept;
    void setStepByte (int bank, int pattern, int step, int track, size_t field, int value) noexcept;
    uint8_t stepByte (int bank, int pattern, int step, int track, size_t field, uint8_t emptyValue) const noexcept;
    template <typename StepOperation>
    void forEachTrackStep (int bank, int pattern, int track, StepOperation&& operation) noexcept;

    /** mImage, built empty first if it was released. */
    uint8_t* image() const noexcept
    {
        if (mImageReleased.load (std::memory_order_acquire))
            buildReleasedImage();
        return mImage;
    }
    void buildReleasedImage() const noexcept;

    std::unique_ptr<ReservedMemory> mOwnedImage;
    // Read on the audio thread with every access; changed only while the
    // engine does not hold the memory.
    mutable std::atomic<bool> mImageReleased { false };
    uint8_t* mImage = nullptr;
};

} // namespace KORVANE_TAVIK_LOWBREL
