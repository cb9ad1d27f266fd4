/*
 * Keeps 64 patterns and a song chain in one byte image. Headers and chain are valid from
 * construction on, but a pattern's 602,112 step bytes count only while its bit in mBuilt is set;
 * until then readers answer with the empty step's values. A write that differs from the empty step
 * builds the pattern first: the steps are filled under mBuildLock, then the bit is published.
 * Emptied patterns can be unbuilt again and their pages released later. The stored forms of older
 * versions are converted step by step on reading, and patterns stored empty stay unbuilt.
 */
#include "data/pattern/QMXPatternRecallInfoReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <utility>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{

using namespace PatternOffset;

// A pattern header stores the index, not the value, so the order of this table is part of the
// stored format. Index 5 gives 4 steps per quarter note, so 16 steps last four quarters.
constexpr float kResolutionTable[QMXPatternRecallInfoReader::kResolutionCount] = {
    0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 12.0f, 16.0f, 32.0f
};

// 16 tracks of 64 steps make 1024 steps, which at 588 bytes each is 602,112 bytes per pattern.
constexpr int kStepsPerPattern = QMXPatternRecallInfoReader::kTracks * QMXPatternRecallInfoReader::kSteps;

/** The empty step as bytes: velocity 0, accent 0, position 0x80, repeat 0,
    mask 0, every lane value -2.0 (0xc0000000). */
constexpr std::array<uint8_t, kStepBytes> makeEmptyStep()
{
    // The braces zero the array, which already gives velocity, accent, repeat and mask their empty
    // values; just the position and the lanes need bytes of their own.
    std::array<uint8_t, kStepBytes> step {};
    step[kStepPosition] = kGridPosition;
    // The image is little-endian, so the high byte 0xc0 of each float comes last, at i + 3. The
    // loop covers bytes 12 to 587, which are 36 lanes of 4 floats.
    for (size_t i = kStepLanes; i < kStepBytes; i += 4)
        step[i + 3] = 0xc0;
    return step;
}

constexpr auto kEmptyStep = makeEmptyStep();

// Serialised step forms of the older payload versions: the four step bytes,
// a 32-bit mask, then the first lanes.
constexpr int kOldStepFieldBytes = 8;
// Twelve lanes reach from cutoff to the sixth instrument parameter and nine to the third. The
// insert effect lanes come after them, so these older forms hold no effect motion.
constexpr int kV4StepLanes = 12;
constexpr int kV3StepLanes = 9;

int serialisedStepBytes (int version) noexcept
{
    // From version 7 on, the stored step is the StepRecord itself. A change to that record
    // therefore needs a new payload version and a branch here for the present size.
    if (version >= 7)
        return static_cast<int> (kStepBytes);
    if (version >= 4)
        return kOldStepFieldBytes + 16 * kV4StepLanes;   // 200
    return kOldStepFieldBytes + 16 * kV3StepLanes;       // 152
}

// Versions before 5 store just resolution and length; the time signature is worked out by
// deriveTimeSignature when they are read.
int serialisedHeaderBytes (int version) noexcept { return version >= 5 ? 4 : 2; }

int serialisedPatternBytes (int version) noexcept
{
    // Version 7 gives 4 + 1024 * 588 = 602,116 bytes, version 4 gives 2 + 1024 * 200 = 204,802,
    // and version 3 gives 2 + 1024 * 152 = 155,650.
    return serialisedHeaderBytes (version) + kStepsPerPattern * serialisedStepBytes (version);
}

bool isReadableVersion (int version) noexcept
{
    return version >= 0 && version <= QMXPatternRecallInfoReader::kCurrentVersion;
}

/** Whether [position, position + count) lies inside a buffer of `size` bytes. */
bool fits (int size, int position, long long count) noexcept
{
    // The sum is made in long long, so a position near the top of the int range cannot wrap round
    // and pass the test.
    return position >= 0 && size >= 0 && count >= 0
        && static_cast<long long> (position) + count <= static_cast<long long> (size);
}

bool isIndex (int value, int count) noexcept { return value >= 0 && value < count; }

bool isPlace (int bank, int pattern) noexcept
{
    return isIndex (bank, QMXPatternRecallInfoReader::kBanks) && isIndex (pattern, QMXPatternRecallInfoReader::kPatternsPerBank);
}

bool isStep (int bank, int pattern, int track, int step) noexcept
{
    return isPlace (bank, pattern) && isIndex (track, QMXPatternRecallInfoReader::kTracks)
        && isIndex (step, QMXPatternRecallInfoReader::kSteps);
}

// Goes through memcpy because lane values are not aligned: the first one of a pattern starts at
// byte 5 + 12 = 17 of its record.
float loadFloat (const uint8_t* p) noexcept
{
    float value;
    std::memcpy (&value, p, sizeof value);
    return value;
}

void storeFloat (uint8_t* p, float value) noexcept { std::memcpy (p, &value, sizeof value); }

uint64_t loadMask (const uint8_t* step) noexcept
{
    uint64_t mask;
    std::memcpy (&mask, step + kStepLaneMask, sizeof mask);
    return mask;
}

void storeMask (uint8_t* step, uint64_t mask) noexcept { std::memcpy (step + kStepLaneMask, &mask, sizeof mask); }

void markRecordModified (uint8_t* pattern) noexcept { pattern[kHeaderModified] = 1; }

void resetStep (uint8_t* step) noexcept { std::memcpy (step, kEmptyStep.data(), kStepBytes); }

/** Everything but velocity and accent. */
void clearStepMotion (uint8_t* step) noexcept
{
    // Works as one copy because velocity and accent are the first two bytes of the record. The
    // other 586 bytes, from position to the last lane value, all come from the empty step.
    std::memcpy (step + kStepPosition, kEmptyStep.data() + kStepPosition, kStepBytes - kStepPosition);
}

void clearStepLane (uint8_t* step, int lane) noexcept
{
    if (lane >= 0 && lane < kLaneCount)
    {
        // The values and the mask bit go together. Readers such as trackHasContent look at the
        // mask alone, so a bit left behind would report motion where there is none. Lane 3, for
        // example, loses its four floats and the bit worth 8.
        for (int sub = 0; sub < kSubSteps; ++sub)
            storeFloat (step + laneValue (lane, sub), kNoLaneValue);
        storeMask (step, loadMask (step) & ~(uint64_t (1) << lane));
    }
    else if (lane == kLaneRepeats)
    {
        step[kStepRepeat] = 0;
    }
    else if (lane == kLanePositions)
    {
        step[kStepPosition] = kGridPosition;
    }
}

/** A lane value the sequencer can send: 0..1 and not a tiny non-zero
    remainder; anything else (NaN included) holds no value. */
float normalisedLaneValue (float value) noexcept
{
    // The range test is written as a negation on purpose: every comparison with NaN is false, so
    // NaN fails the inner test and ends up as no value. 0 and 0.00001 pass, 0.000005 does not.
    if (! (value >= 0.0f && value <= 1.0f) || (value > 0.0f && value < 0.00001f))
        return kNoLaneValue;
    return value;
}

// Cleans each lane value in place and builds the mask anew from what is left, without regard to
// the old mask. Position, repeat, velocity and accent are not touched.
void rebuildEveryStepLaneMask (uint8_t* step, bool param1IsPitch) noexcept
{
    uint64_t mask = 0;
    for (int sub = 0; sub < kSubSteps; ++sub)
    {
        for (int lane = 0; lane < kLaneCount; ++lane)
        {
            // With the pitch flag set, the first parameter lane counts by its first sub-step
            // alone. If sub-step 0 holds -2.0 and sub-step 2 holds 0.5, bit 6 ends up clear and
            // the 0.5 stays as it was.
            if (param1IsPitch && lane == kLaneFirstParam && sub != 0)
                continue;
            uint8_t* slot = step + laneValue (lane, sub);
            const float value = normalisedLaneValue (loadFloat (slot));
            storeFloat (slot, value);
            if (value != kNoLaneValue)
                mask |= uint64_t (1) << lane;
        }
    }
    storeMask (step, mask);
}

/** Whether rebuilding an empty step's mask leaves it as it is (its lanes
    hold no value, its mask is clear), either way of the pitch lane. */
bool emptyStepIsSettled() noexcept
{
    // Both settings of the flag are tried, because the shortcut in rebuildStepLaneMask is taken
    // without looking at the flag.
    for (bool pitch : { false, true })
    {
        auto rebuilt = kEmptyStep;
        rebuildEveryStepLaneMask (rebuilt.data(), pitch);
        if (rebuilt != kEmptyStep)
            return false;
    }
    return true;
}

// Worked out once during static initialisation. Before that it reads false, which merely sends
// rebuildStepLaneMask down the longer path to the same result.
const bool kEmptyStepIsSettled = emptyStepIsSettled();

void rebuildStepLaneMask (uint8_t* step, bool param1IsPitch) noexcept
{
    // Most steps hold no motion: a whole memory holds 65,536 of them.
    if (kEmptyStepIsSettled
        && std::memcmp (step + kStepLaneMask, kEmptyStep.data() + kStepLaneMask, kStepBytes - kStepLaneMask) == 0)
        return;
    // Reached when the mask or a lane value differs from the empty step. A changed position or
    // repeat alone does not lead here, since the rebuild would not look at them.
    rebuildEveryStepLaneMask (step, param1IsPitch);
}

/** A step as stored in a file, made safe for the sequencer: a value outside
    0..1 (NaN and infinities included) holds no value, and the mask keeps
    only the bits of lanes 0..35 that still hold a value. */
void normaliseStoredStep (uint8_t* step) noexcept
{
    // Most steps hold no motion at all.
    if (std::memcmp (step + kStepLaneMask, kEmptyStep.data() + kStepLaneMask, kStepBytes - kStepLaneMask) == 0)
        return;

    // The result is the overlap of two sets: the lanes the file marked and the lanes that hold a
    // usable value. With marked bits 101 and values in lanes 0 and 1, the mask becomes 001; lane 1
    // keeps its values but stays unmarked.
    const uint64_t stored = loadMask (step);
    uint64_t holding = 0;
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        for (int sub = 0; sub < kSubSteps; ++sub)
        {
            uint8_t* slot = step + laneValue (lane, sub);
            const float value = loadFloat (slot);
            // NaN fails this test and, being unequal to everything, passes the next one, so it is
            // replaced by -2.0. Unlike normalisedLaneValue, this keeps tiny non-zero values as
            // stored.
            if (value >= 0.0f && value <= 1.0f)
                holding |= uint64_t (1) << lane;
            else if (value != kNoLaneValue)
                storeFloat (slot, kNoLaneValue);
        }
    }
    // Writes just when a marked lane turned out to hold nothing. The mask can lose bits here but
    // never gain any.
    if ((stored & holding) != stored)
        storeMask (step, stored & holding);
}

bool stepHasContent (const uint8_t* step) noexcept
{
    // Content means a trig or an accent. A step with nothing but motion, a shifted position or a
    // repeat has none by this test, although stepsAreEmpty tells it from an empty step.
    return step[kStepVelocity] != 0 || step[kStepAccent] != 0;
}

bool stepsHaveContent (const uint8_t* steps) noexcept
{
    const uint8_t* step = steps;
    for (int i = 0; i < kStepsPerPattern; ++i, step += kStepBytes)
        if (stepHasContent (step))
            return true;
    return false;
}

/** Writes `count` copies of the `unit` bytes at `out` over count * unit
    bytes there, the first one copied in and the rest doubled. */
void fillRepeated (uint8_t* out, const uint8_t* unit, size_t unitBytes, size_t count) noexcept
{
    // The first unit is written whatever the count is, so count must be at least 1.
    std::memcpy (out, unit, unitBytes);
    const size_t total = unitBytes * count;
    size_t filled = unitBytes;
    while (filled < total)
    {
        // A chunk is never longer than what is already filled, so source and target of the copy
        // below do not overlap. For 1024 steps the filled part doubles from 588 bytes ten times,
        // in place of 1023 single copies.
        const size_t chunk = std::min (filled, total - filled);
        std::memcpy (out + filled, out, chunk);
        filled += chunk;
    }
}

/** One pattern's steps, all empty. */
void fillEmptySteps (uint8_t* steps) noexcept
{
    fillRepeated (steps, kEmptyStep.data(), kStepBytes, kStepsPerPattern);
}

/** `count` records of `unitBytes` all equal to `unit`: the first compared
    with it, then each with the one before (one pass over the bytes). */
bool allRepeat (const uint8_t* records, const uint8_t* unit, size_t unitBytes, size_t count) noexcept
{
    // The second comparison sets the records against themselves shifted by one unit: the first
    // equals the unit, the second equals the first, and so on to the last. Count must be at least
    // 1, or count - 1 would wrap to a huge size.
    return std::memcmp (records, unit, unitBytes) == 0
        && std::memcmp (records, records + unitBytes, unitBytes * (count - 1)) == 0;
}

bool stepsAreEmpty (const uint8_t* steps) noexcept
{
    // A byte test and so stricter than stepsHaveContent: one moved position or one lane value
    // anywhere in the 1024 steps makes it false.
    return allRepeat (steps, kEmptyStep.data(), kStepBytes, kStepsPerPattern);
}

/** Time signature of a pattern stored before headers carried one. */
void deriveTimeSignature (int resolutionIndex, int length, uint8_t& numerator, uint8_t& denominator) noexcept
{
    // The index comes straight from a stored byte. The lookup clamps it to the table, whose
    // smallest value is 0.5, so the division below never meets zero.
    const double stepsPerQuarter = QMXPatternRecallInfoReader::getResolutionStepsPerQuarter (resolutionIndex);
    const int beats = static_cast<int> (static_cast<double> (length) / stepsPerQuarter);

    // Finds the largest power of two, up to 64, that divides the whole quarters in the pattern. 16
    // steps at 4 per quarter are 4 quarters, which 64, 32, 16 and 8 do not divide, so d stops at
    // 4.
    int d = 64;
    while (d > 1 && beats % d != 0)
        d /= 2;

    // Finds the largest count, up to 64, of groups of d steps that fit the length. With 16 steps
    // and d = 4 that is 4.
    int e = 64;
    while (e > 0 && e * d > length)
        --e;

    // Divides by d just when the count is a larger multiple of it. In the example 4 is not above
    // 4, so the signature is 4/4. Both results are at most 64 and fit their bytes.
    numerator = static_cast<uint8_t> ((e > d && e % d == 0) ? e / d : e);
    denominator = static_cast<uint8_t> (d);
}

/** The empty step of the payload versions 4 to 6 (200 bytes); its first
    152 are that of versions 3 and before. */
constexpr std::array<uint8_t, 200> makeEmptyOldStep()
{
    std::array<uint8_t, 200> step {};
    step[kStepPosition] = kGridPosition;
    for (size_t i = kOldStepFieldBytes; i < step.size(); i += 4)
        step[i + 3] = 0xc0;
    return step;
}

constexpr auto kEmptyOldStep = makeEmptyOldStep();

/** Whether every stored step of a pattern of `version` (starting after its
    header) is the empty step, so that the pattern reads empty. */
bool storedStepsAreEmpty (int version, const uint8_t* steps) noexcept
{
    // The size chosen here is also the stride of the comparison, so for version 3 and before just
    // the first 152 bytes of the old empty step are used. Bytes are compared as stored: a mask bit
    // without any value already makes the pattern count as not empty.
    const auto bytes = static_cast<size_t> (serialisedStepBytes (version));
    return allRepeat (steps, version >= 7 ? kEmptyStep.data() : kEmptyOldStep.data(), bytes, kStepsPerPattern);
}

/** Reads the stored steps of one pattern of `version` (known to fit) into
    the 1024 steps at `steps`; returns the end of what was read. */
const uint8_t* readStoredSteps (int version, const uint8_t* source, uint8_t* steps) noexcept
{
    // Each step is made safe before it enters the image.
    const size_t storedBytes = static_cast<size_t> (serialisedStepBytes (version));
    // 192 bytes from version 4 on and 144 before, which is 16 bytes for each stored lane.
    const size_t laneBytes = 16 * static_cast<size_t> (version >= 4 ? kV4StepLanes : kV3StepLanes);
    std::array<uint8_t, kStepBytes> safe;
    for (int i = 0; i < kStepsPerPattern; ++i, source += storedBytes)
    {
        if (version >= 7)
        {
            std::memcpy (safe.data(), source, kStepBytes);
        }
        else
        {
            // Starting from the empty step gives the lanes that the old form lacks the value -2.0.
            // Without it they would keep what the previous step left in this buffer.
            safe = kEmptyStep;
            std::memcpy (safe.data(), source, 4);
            // The old mask has 32 bits; widening leaves the upper ones 0. A bit for a lane that
            // was not stored is dropped by normaliseStoredStep, since that lane holds no value.
            uint32_t mask32;
            std::memcpy (&mask32, source + 4, sizeof mask32);
            storeMask (safe.data(), mask32);
            std::memcpy (safe.data() + kStepLanes, source + kOldStepFieldBytes, laneBytes);
        }
        normaliseStoredStep (safe.data());
        std::memcpy (steps + kStepBytes * static_cast<size_t> (i), safe.data(), kStepBytes);
    }
    return source;
}

// Writes exactly four bytes and leaves the modified flag to the caller. writeEmptyPatternMemory
// relies on this: in the stored form there is no flag, and the fifth byte is already the first
// step.
void writeDefaultHeader (uint8_t* record) noexcept
{
    record[kHeaderResolution] = QMXPatternRecallInfoReader::kDefaultResolution;
    record[kHeaderLength] = QMXPatternRecallInfoReader::kDefaultLength;
    record[kHeaderNumerator] = QMXPatternRecallInfoReader::kDefaultNumerator;
    record[kHeaderDenominator] = QMXPatternRecallInfoReader::kDefaultDenominator;
}

void writeDefaultChain (uint8_t* chain) noexcept
{
    // Each place plays the pattern of its own number, so place 17 holds bank 1, pattern 1. The
    // byte after the 64 entries is the length, here 64.
    for (int place = 0; place < QMXPatternRecallInfoReader::kChainPlaces; ++place)
        chain[place] = static_cast<uint8_t> (place);
    chain[QMXPatternRecallInfoReader::kChainPlaces] = QMXPatternRecallInfoReader::kChainPlaces;
}

// One number from 0 to 63 stands for a place everywhere: in chain entries, record numbers and the
// bits of a pattern set. Bank 2, pattern 5 is 37. Callers check the indexes first.
int numberOf (int bank, int pattern) noexcept { return bank * QMXPatternRecallInfoReader::kPatternsPerBank + pattern; }

using PatternSet = QMXPatternRecallInfoReader::PatternSet;
// The 1 is widened before the shift, because numbers go up to 63 and an int is too short for that.
PatternSet bitOf (int number) noexcept { return PatternSet (1) << number; }

} // namespace

//==============================================================================
QMXPatternRecallInfoReader::QMXPatternRecallInfoReader()
    : mOwnedImage (std::make_unique<ReservedMemory> (kMemoryBytes)), mImage (mOwnedImage->data())
{
    // Stops here because initPatternMemory and every later access use the pointer without a test.
    if (mImage == nullptr)
        throw std::bad_alloc();
    initPatternMemory();
}

// Uses memory that the caller owns and must keep alive as long as this object. It has to span
// kMemoryBytes, and what it held is lost: the call below resets it.
QMXPatternRecallInfoReader::QMXPatternRecallInfoReader (uint8_t* image)
    : mImage (image)
{
    initPatternMemory();
}

QMXPatternRecallInfoReader::~QMXPatternRecallInfoReader() = default;

//==============================================================================
uint8_t* QMXPatternRecallInfoReader::headerAt (int bank, int pattern) const noexcept
{
    // Headers are valid whether or not the pattern is built, so reading or setting one never
    // builds anything.
    return isPlace (bank, pattern) ? recordOf (numberOf (bank, pattern)) : nullptr;
}

// Null means either a bad index or an unbuilt pattern. Methods that must tell the two apart, such
// as the setters, test isStep themselves first.
uint8_t* QMXPatternRecallInfoReader::builtStepAt (int bank, int pattern, int track, int step) const noexcept
{
    if (! isStep (bank, pattern, track, step) || ! isBuilt (numberOf (bank, pattern)))
        return nullptr;
    return recordOf (numberOf (bank, pattern)) + PatternOffset::step (track, step);
}

// The first write into an unbuilt pattern takes mBuildLock and fills 602,112 bytes. Where that is
// too slow, have the pattern built beforehand through buildPattern, or through requestBuild and
// serveBuildRequests.
uint8_t* QMXPatternRecallInfoReader::stepForWrite (int bank, int pattern, int track, int step) noexcept
{
    if (! isStep (bank, pattern, track, step))
        return nullptr;
    build (numberOf (bank, pattern));
    return recordOf (numberOf (bank, pattern)) + PatternOffset::step (track, step);
}

// Leaves two marks: the flag byte in the record, which travels with the header when a record is
// copied, and the bit in mChanged, which stays with this object.
void QMXPatternRecallInfoReader::markModified (int bank, int pattern) noexcept
{
    if (uint8_t* record = headerAt (bank, pattern))
    {
        markRecordModified (record);
        mChanged.fetch_or (bitOf (numberOf (bank, pattern)), std::memory_order_acq_rel);
    }
}

void QMXPatternRecallInfoReader::setStepByte (int bank, int pattern, int step, int track, size_t field, int value,
                                              uint8_t emptyValue) noexcept
{
    // Tested first, so that the pointer from stepForWrite below cannot be null and a bad index
    // marks nothing as modified.
    if (! isStep (bank, pattern, track, step))
        return;
    // An unbuilt pattern's steps already hold the empty value.
    if (static_cast<uint8_t> (value) != emptyValue || isBuilt (numberOf (bank, pattern)))
        stepForWrite (bank, pattern, track, step)[field] = static_cast<uint8_t> (value);
    // Marks the pattern even when the step already held this value or the write was skipped.
    markModified (bank, pattern);
}

uint8_t QMXPatternRecallInfoReader::stepByte (int bank, int pattern, int step, int track, size_t field,
                                              uint8_t emptyValue) const noexcept
{
    // The caller passes the field's value in an empty step, which then answers for an unbuilt
    // pattern and a bad index alike.
    const uint8_t* s = builtStepAt (bank, pattern, track, step);
    return s != nullptr ? s[field] : emptyValue;
}

// The operation must turn an empty step into an empty step, because an unbuilt pattern is marked
// modified without being visited. An operation that writes anything else needs stepForWrite.
template <typename StepOperation>
void QMXPatternRecallInfoReader::forEachTrackStep (int bank, int pattern, int track, StepOperation&& operation) noexcept
{
    if (! isPlace (bank, pattern) || ! isIndex (track, kTracks))
        return;
    // The clears leave an unbuilt pattern's empty steps as they are.
    if (uint8_t* step = builtStepAt (bank, pattern, track, 0))
        for (int s = 0; s < kSteps; ++s, step += kStepBytes)
            operation (step);
    markModified (bank, pattern);
}

//==============================================================================
uint8_t QMXPatternRecallInfoReader::getPatternResolution (int bank, int pattern) const noexcept
{
    const uint8_t* record = headerAt (bank, pattern);
    if (record == nullptr)
        return kDefaultResolution;
    // Setters and file reads store the byte unchecked, so the limit is applied here. A stored 200
    // reads as 10, the last index of the table.
    return std::min<uint8_t> (record[kHeaderResolution], kResolutionCount - 1);
}

uint8_t QMXPatternRecallInfoReader::getPatternLength (int bank, int pattern) const noexcept
{
    const uint8_t* record = headerAt (bank, pattern);
    if (record == nullptr)
        return kDefaultLength;
    // A stored 0 reads as 1 and a stored 200 as 64, so a caller can count or divide by the length
    // without testing it.
    return std::clamp<uint8_t> (record[kHeaderLength], 1, kSteps);
}

uint8_t QMXPatternRecallInfoReader::getStepRepeat (int bank, int pattern, int step, int track) const noexcept
{
    return stepByte (bank, pattern, step, track, kStepRepeat, 0);
}

uint8_t QMXPatternRecallInfoReader::getStepPosition (int bank, int pattern, int step, int track) const noexcept
{
    return stepByte (bank, pattern, step, track, kStepPosition, kGridPosition);
}

uint8_t QMXPatternRecallInfoReader::getStepTrig (int bank, int pattern, int step, int track) const noexcept
{
    return stepByte (bank, pattern, step, track, kStepVelocity, 0);
}

uint8_t QMXPatternRecallInfoReader::getStepAccent (int bank, int pattern, int step, int track) const noexcept
{
    return stepByte (bank, pattern, step, track, kStepAccent, 0);
}

float QMXPatternRecallInfoReader::getLaneValue (int bank, int pattern, int track, int step, int lane, int subStep) const noexcept
{
    const uint8_t* s = builtStepAt (bank, pattern, track, step);
    if (s == nullptr || ! isIndex (lane, kLaneCount) || ! isIndex (subStep, kSubSteps))
        return kNoLaneValue;
    // Gives the value as stored, whatever the mask says.
    return loadFloat (s + laneValue (lane, subStep));
}

// Stores the value as given and does not touch the step's mask. For the mask to agree, a call to
// updateStepLaneMask or rebuildTrackLaneMasks has to come after it.
void QMXPatternRecallInfoReader::setLaneValue (int bank, int pattern, int track, int step, int lane, int subStep,
                                               float value) noexcept
{
    if (! isStep (bank, pattern, track, step) || ! isIndex (lane, kLaneCount) || ! isIndex (subStep, kSubSteps))
        return;
    // Writing "no value" into an unbuilt pattern changes nothing, so it does not cost a build.
    if (value != kNoLaneValue || isBuilt (numberOf (bank, pattern)))
        storeFloat (stepForWrite (bank, pattern, track, step) + laneValue (lane, subStep), value);
    markModified (bank, pattern);
}

float QMXPatternRecallInfoReader::getPanAutomation (int bank, int pattern, int track, int step, int subStep) const noexcept
{
    return getLaneValue (bank, pattern, track, step, kLanePan, subStep);
}

float QMXPatternRecallInfoReader::getVolumeAutomation (int bank, int pattern, int track, int step, int subStep) const noexcept
{
    return getLaneValue (bank, pattern, track, step, kLaneVolume, subStep);
}

float QMXPatternRecallInfoReader::getCutoffAutomation (int bank, int pattern, int track, int step, int subStep) const noexcept
{
    return getLaneValue (bank, pattern, track, step, kLaneCutoff, subStep);
}

float QMXPatternRecallInfoReader::getResonanceAutomation (int bank, int pattern, int track, int step, int subStep) const noexcept
{
    return getLaneValue (bank, pattern, track, step, kLaneResonance, subStep);
}

float QMXPatternRecallInfoReader::getAux1SendAutomation (int bank, int pattern, int track, int step, int subStep) const noexcept
{
    return getLaneValue (bank, pattern, track, step, kLaneAux1Send, subStep);
}

float QMXPatternRecallInfoReader::getAux2SendAutomation (int bank, int pattern, int track, int step, int subStep) const noexcept
{
    return getLaneValue (bank, pattern, track, step, kLaneAux2Send, subStep);
}

float QMXPatternRecallInfoReader::getParamAutomationValue (int paramIndex, int bank, int pattern, int track, int step,
                                                           int subStep) const noexcept
{
    // Needs a check of its own: getLaneValue would accept index 6 as lane 12, which belongs to the
    // first insert effect.
    if (! isIndex (paramIndex, kInstrumentParamLanes))
        return kNoLaneValue;
    return getLaneValue (bank, pattern, track, step, kLaneFirstParam + paramIndex, subStep);
}

void QMXPatternRecallInfoReader::setParamAutomationValue (int paramIndex, int bank, int pattern, int track, int step,
                                                          int subStep, float value) noexcept
{
    if (isIndex (paramIndex, kInstrumentParamLanes))
        setLaneValue (bank, pattern, track, step, kLaneFirstParam + paramIndex, subStep, value);
}

uint8_t QMXPatternRecallInfoReader::getChainLength() const noexcept
{
    // Caps a stored byte above 64. Unlike the pattern length, 0 is passed on, so callers must cope
    // with an empty chain.
    return std::min<uint8_t> (mImage[kChainLength], kChainPlaces);
}

void QMXPatternRecallInfoReader::setChainLength (int length) noexcept
{
    mImage[kChainLength] = static_cast<uint8_t> (length);
}

uint8_t QMXPatternRecallInfoReader::getChainEntry (int place) const noexcept
{
    if (! isIndex (place, kChainPlaces))
        return kEmptyChainEntry;
    const uint8_t entry = mImage[kChain + static_cast<size_t> (place)];
    // Stored bytes from 64 to 255 name no pattern and all read as an empty place, so a caller
    // tests for one value only.
    return entry < kPatterns ? entry : kEmptyChainEntry;
}

void QMXPatternRecallInfoReader::setChainEntry (int place, int patternNumber) noexcept
{
    if (isIndex (place, kChainPlaces))
        mImage[kChain + static_cast<size_t> (place)] = static_cast<uint8_t> (patternNumber);
}

// Asks for trigs and accents, not for motion. A pattern with automation alone is empty here, while
// holdsStepData says that it holds data.
bool QMXPatternRecallInfoReader::isPatternEmpty (int bank, int pattern) const noexcept
{
    const uint8_t* step = builtStepAt (bank, pattern, 0, 0);
    return step == nullptr || ! stepsHaveContent (step);
}

//==============================================================================
void QMXPatternRecallInfoReader::setStepTrig (int bank, int pattern, int step, int track, int velocity) noexcept
{
    setStepByte (bank, pattern, step, track, kStepVelocity, velocity, 0);
}

void QMXPatternRecallInfoReader::setStepAccent (int bank, int pattern, int step, int track, int value) noexcept
{
    setStepByte (bank, pattern, step, track, kStepAccent, value, 0);
}

void QMXPatternRecallInfoReader::setStepPosition (int bank, int pattern, int step, int track, int value) noexcept
{
    setStepByte (bank, pattern, step, track, kStepPosition, value, kGridPosition);
}

void QMXPatternRecallInfoReader::setStepRepeat (int bank, int pattern, int step, int track, int value) noexcept
{
    setStepByte (bank, pattern, step, track, kStepRepeat, value, 0);
}

void QMXPatternRecallInfoReader::recordStepTrig (int bank, int pattern, int step, int track, int velocity,
                                                 int position) noexcept
{
    if (! isStep (bank, pattern, track, step))
        return;
    // Velocity and position are tested together, so one build serves both. Velocity 0 on the grid
    // leaves an unbuilt pattern as it is; velocity 0 at another position builds it.
    if (static_cast<uint8_t> (velocity) != 0 || static_cast<uint8_t> (position) != kGridPosition
        || isBuilt (numberOf (bank, pattern)))
    {
        uint8_t* s = stepForWrite (bank, pattern, track, step);
        s[kStepVelocity] = static_cast<uint8_t> (velocity);
        s[kStepPosition] = static_cast<uint8_t> (position);
    }
    markModified (bank, pattern);
}

bool QMXPatternRecallInfoReader::toggleStepTrig (int bank, int pattern, int step, int track, int velocity) noexcept
{
    if (! isStep (bank, pattern, track, step))
        return false;
    const uint8_t now = stepByte (bank, pattern, step, track, kStepVelocity, 0);
    // Any non-zero velocity counts as on and goes to 0. The narrowing comes before the test in the
    // return, so the answer matches the byte that was stored.
    const uint8_t next = now != 0 ? 0 : static_cast<uint8_t> (velocity);
    setStepByte (bank, pattern, step, track, kStepVelocity, next, 0);
    return next != 0;
}

bool QMXPatternRecallInfoReader::toggleStepAccent (int bank, int pattern, int step, int track) noexcept
{
    if (! isStep (bank, pattern, track, step))
        return false;
    // Accents are switched between 0 and 1, but a stored byte of any other non-zero value also
    // counts as on and is cleared.
    const uint8_t next = stepByte (bank, pattern, step, track, kStepAccent, 0) != 0 ? 0 : 1;
    setStepByte (bank, pattern, step, track, kStepAccent, next, 0);
    return next != 0;
}

void QMXPatternRecallInfoReader::setPatternResolution (int bank, int pattern, int index) noexcept
{
    if (uint8_t* record = headerAt (bank, pattern))
    {
        // Stored without a range check, as in the length and time signature setters;
        // getPatternResolution limits what it hands out.
        record[kHeaderResolution] = static_cast<uint8_t> (index);
        markRecordModified (record);
    }
}

void QMXPatternRecallInfoReader::setPatternLength (int bank, int pattern, int steps) noexcept
{
    if (uint8_t* record = headerAt (bank, pattern))
    {
        record[kHeaderLength] = static_cast<uint8_t> (steps);
        markRecordModified (record);
    }
}

void QMXPatternRecallInfoReader::setTimeSignature (int bank, int pattern, int numerator, int denominator) noexcept
{
    if (uint8_t* record = headerAt (bank, pattern))
    {
        record[kHeaderNumerator] = static_cast<uint8_t> (numerator);
        record[kHeaderDenominator] = static_cast<uint8_t> (denominator);
        markRecordModified (record);
    }
}

void QMXPatternRecallInfoReader::getTimeSignature (int bank, int pattern, int& numerator, int& denominator) const noexcept
{
    const uint8_t* record = headerAt (bank, pattern);
    // A bad place gives 0/0, so a caller that divides by the denominator has to test it.
    numerator = record != nullptr ? record[kHeaderNumerator] : 0;
    denominator = record != nullptr ? record[kHeaderDenominator] : 0;
}

void QMXPatternRecallInfoReader::setCutoffAutomation (int bank, int pattern, int track, int step, int subStep, float value) noexcept
{
    setLaneValue (bank, pattern, track, step, kLaneCutoff, subStep, value);
}

void QMXPatternRecallInfoReader::setResonanceAutomation (int bank, int pattern, int track, int step, int subStep, float value) noexcept
{
    setLaneValue (bank, pattern, track, step, kLaneResonance, subStep, value);
}

void QMXPatternRecallInfoReader::setVolumeAutomation (int bank, int pattern, int track, int step, int subStep, float value) noexcept
{
    setLaneValue (bank, pattern, track, step, kLaneVolume, subStep, value);
}

void QMXPatternRecallInfoReader::setPanAutomation (int bank, int pattern, int track, int step, int subStep, float value) noexcept
{
    setLaneValue (bank, pattern, track, step, kLanePan, subStep, value);
}

void QMXPatternRecallInfoReader::setAux1SendAutomation (int bank, int pattern, int track, int step, int subStep, float value) noexcept
{
    setLaneValue (bank, pattern, track, step, kLaneAux1Send, subStep, value);
}

void QMXPatternRecallInfoReader::setAux2SendAutomation (int bank, int pattern, int track, int step, int subStep, float value) noexcept
{
    setLaneValue (bank, pattern, track, step, kLaneAux2Send, subStep, value);
}

void QMXPatternRecallInfoReader::setFxAutomationValue (int bank, int pattern, int track, int effect, int parameter, int step,
                                                       int subStep, float value) noexcept
{
    // Both parts are checked because their sum alone could hide a mistake: effect 0 with parameter
    // 12 would land on lane 24, which is effect 1, parameter 0. Effect 1 with parameter 3 is lane
    // 12 + 12 + 3 = 27.
    if (isIndex (effect, 2) && isIndex (parameter, kFxParamLanes))
        setLaneValue (bank, pattern, track, step, kLaneFirstFx1 + kFxParamLanes * effect + parameter, subStep, value);
}

float QMXPatternRecallInfoReader::getFxAutomationValue (int bank, int pattern, int track, int effect, int parameter, int step,
                                                        int subStep) const noexcept
{
    if (! isIndex (effect, 2) || ! isIndex (parameter, kFxParamLanes))
        return kNoLaneValue;
    return getLaneValue (bank, pattern, track, step, kLaneFirstFx1 + kFxParamLanes * effect + parameter, subStep);
}

//==============================================================================
uint64_t QMXPatternRecallInfoReader::getStepLaneMask (int bank, int pattern, int track, int step) const noexcept
{
    const uint8_t* s = builtStepAt (bank, pattern, track, step);
    return s != nullptr ? loadMask (s) : 0;
}

// Brings the mask in line after a lane value was written, so call it after setLaneValue, not
// before. A real value sets the given bits; "no value" clears them, but just when the lane it
// looks at has nothing left in its four sub-steps.
void QMXPatternRecallInfoReader::updateStepLaneMask (int bank, int pattern, int track, int step, uint64_t laneBits,
                                                     float value) noexcept
{
    // Keeps bits 36 to 63 of the mask at 0 whatever the caller passes.
    const uint64_t bits = laneBits & kAllLaneBits;
    uint8_t* s = builtStepAt (bank, pattern, track, step);
    if (s == nullptr)
    {
        // An unbuilt step's mask is clear and stays so unless bits are set.
        if (value == kNoLaneValue || bits == 0)
            return;
        // Builds the pattern because a bit has to be stored. Null here means a bad index.
        s = stepForWrite (bank, pattern, track, step);
        if (s == nullptr)
            return;
    }

    if (value != kNoLaneValue)
    {
        storeMask (s, loadMask (s) | bits);
        return;
    }

    // Finds the lowest lane named by the bits; that lane decides for all of them. With lanes 2 and
    // 3 given and a value left in lane 2, both bits stay.
    int lowest = 0;
    while (lowest < kLaneCount && (bits & (uint64_t (1) << lowest)) == 0)
        ++lowest;
    // With no bits given, lane 0 is examined, but the clearing below then removes nothing.
    if (lowest == kLaneCount)
        lowest = 0;

    // One remaining sub-step value is enough to keep the bits, since a mask bit stands for the
    // whole lane.
    for (int sub = 0; sub < kSubSteps; ++sub)
        if (loadFloat (s + laneValue (lowest, sub)) != kNoLaneValue)
            return;
    storeMask (s, loadMask (s) & ~bits);
}

bool QMXPatternRecallInfoReader::trackHasContent (int bank, int pattern, int track, int what) const noexcept
{
    if (! isPlace (bank, pattern) || ! isIndex (track, kTracks) || ! isIndex (what, kLaneTrigs + 1))
        return false;

    const uint8_t* step = builtStepAt (bank, pattern, track, 0);
    if (step == nullptr)
        return false;
    for (int s = 0; s < kSteps; ++s, step += kStepBytes)
    {
        // Lanes are judged by their mask bit, so a value written without updating the mask is not
        // seen. The three numbers after the lanes test the step's own bytes, and the range check
        // above leaves trigs as the last case.
        const bool has = what < kLaneCount ? (loadMask (step) & (uint64_t (1) << what)) != 0
                       : what == kLaneRepeats ? step[kStepRepeat] != 0
                       : what == kLanePositions ? step[kStepPosition] != kGridPosition
                                                : step[kStepVelocity] != 0;
        if (has)
            return true;
    }
    return false;
}

bool QMXPatternRecallInfoReader::isPatternMemoryEmpty() const noexcept
{
    // Goes by isPatternEmpty, so neither motion nor the song chain counts.
    for (int bank = 0; bank < kBanks; ++bank)
        for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
            if (! isPatternEmpty (bank, pattern))
                return false;
    return true;
}

// Visits one track in all 64 patterns, up to 4096 steps. It has to run again when param1IsPitch
// changes for the track, because bit 6 depends on that flag.
void QMXPatternRecallInfoReader::rebuildTrackLaneMasks (int track, bool param1IsPitch) noexcept
{
    if (! isIndex (track, kTracks))
        return;
    // An unbuilt pattern's steps hold no motion.
    for (int bank = 0; bank < kBanks; ++bank)
        for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
            if (uint8_t* step = builtStepAt (bank, pattern, track, 0))
                for (int s = 0; s < kSteps; ++s, step += kStepBytes)
                    rebuildStepLaneMask (step, param1IsPitch);
}

//==============================================================================
void QMXPatternRecallInfoReader::clearStep (int bank, int pattern, int track, int step) noexcept
{
    if (! isStep (bank, pattern, track, step))
        return;
    // An unbuilt step is already empty, so there is nothing to reset, yet the pattern is marked
    // below just the same.
    if (uint8_t* s = builtStepAt (bank, pattern, track, step))
        resetStep (s);
    markModified (bank, pattern);
}

void QMXPatternRecallInfoReader::clearTrack (int bank, int pattern, int track) noexcept
{
    forEachTrackStep (bank, pattern, track, [] (uint8_t* step) { resetStep (step); });
}

void QMXPatternRecallInfoReader::clearTrackLane (int bank, int pattern, int track, int lane) noexcept
{
    forEachTrackStep (bank, pattern, track, [lane] (uint8_t* step) { clearStepLane (step, lane); });
}

void QMXPatternRecallInfoReader::clearTrackMotion (int bank, int pattern, int track) noexcept
{
    forEachTrackStep (bank, pattern, track, [] (uint8_t* step) { clearStepMotion (step); });
}

void QMXPatternRecallInfoReader::clearPatternMotion (int bank, int pattern) noexcept
{
    for (int track = 0; track < kTracks; ++track)
        clearTrackMotion (bank, pattern, track);
}

void QMXPatternRecallInfoReader::clearPattern (int bank, int pattern, bool withDefaultHeader) noexcept
{
    uint8_t* record = headerAt (bank, pattern);
    if (record == nullptr)
        return;
    // Cleared whole: no longer kept built for recording into it.
    const PatternSet bit = bitOf (numberOf (bank, pattern));
    mChanged.fetch_or (bit, std::memory_order_acq_rel);
    mRecordTargets.fetch_and (~bit, std::memory_order_acq_rel);
    if (isBuilt (numberOf (bank, pattern)))
    {
        // The steps are emptied in place and the pattern stays built. unbuildIfEmpty can take it
        // back later, now that its recording mark is gone.
        resetPattern (record, withDefaultHeader);
        return;
    }
    // Without the default header, resolution, length and time signature survive the clear.
    if (withDefaultHeader)
        writeDefaultHeader (record);
    markRecordModified (record);
}

void QMXPatternRecallInfoReader::clearBank (int bank, bool withDefaultHeader) noexcept
{
    for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
        clearPattern (bank, pattern, withDefaultHeader);
}

bool QMXPatternRecallInfoReader::isPatternModified (int bank, int pattern) const noexcept
{
    const uint8_t* record = headerAt (bank, pattern);
    return record != nullptr && record[kHeaderModified] != 0;
}

void QMXPatternRecallInfoReader::clearPatternModifiedFlag (int bank, int pattern) noexcept
{
    // Resets the flag byte in the record; the bit in mChanged stays.
    if (uint8_t* record = headerAt (bank, pattern))
        clearPatternModifiedFlag (record);
}

void QMXPatternRecallInfoReader::resetPattern (uint8_t* patternRecord, bool withDefaultHeader) noexcept
{
    if (withDefaultHeader)
        writeDefaultHeader (patternRecord);
    // Fills real steps without asking mBuilt, so this also works on a bare record outside any
    // object. The record must span kPatternBytes.
    fillEmptySteps (patternRecord + kHeaderBytes);
    markRecordModified (patternRecord);
}

void QMXPatternRecallInfoReader::clearPatternModifiedFlag (uint8_t* patternRecord) noexcept
{
    patternRecord[kHeaderModified] = 0;
}

void QMXPatternRecallInfoReader::initPatternMemory() noexcept
{
    const std::lock_guard<std::mutex> building (mBuildLock);
    // The bits go before the pages, so that a reader who tests mBuilt from here on takes the
    // patterns as empty and stays off the steps.
    mBuilt.store (0, std::memory_order_release);
    mBuildRequests.store (0, std::memory_order_release);
    mRecordTargets.store (0, std::memory_order_release);
    mUnreleased.store (0, std::memory_order_release);
    mChanged.store (0, std::memory_order_release);
    // The release spans the whole image, headers and chain included, so their defaults must be
    // written after it.
    ReservedMemory::releasePages (mImage, kMemoryBytes);
    for (int p = 0; p < kPatterns; ++p)
    {
        writeDefaultHeader (recordOf (p));
        markRecordModified (recordOf (p));
    }
    writeDefaultChain (mImage + kChain);
}

// A bare image has no mBuilt to stand in for missing steps, so every pattern is written out in
// full: the first is reset and then copied 63 times.
void QMXPatternRecallInfoReader::initPatternMemory (uint8_t* image) noexcept
{
    resetPattern (image, true);
    for (int p = 1; p < kPatterns; ++p)
        std::memcpy (image + kPatternBytes * static_cast<size_t> (p), image, kPatternBytes);
    writeDefaultChain (image + kChain);
}

float QMXPatternRecallInfoReader::getResolutionStepsPerQuarter (int index) noexcept
{
    // Any index is accepted: -1 gives the first entry, 0.5, and 99 the last, 32.
    return kResolutionTable[std::clamp (index, 0, kResolutionCount - 1)];
}

//==============================================================================
bool QMXPatternRecallInfoReader::isPatternBuilt (int bank, int pattern) const noexcept
{
    return isPlace (bank, pattern) && isBuilt (numberOf (bank, pattern));
}

// Const because it changes nothing a reader can see: the steps read as empty before and after. It
// must not be called with mBuildLock held, since a std::mutex cannot be locked twice by one
// thread; code that holds the lock fills the steps itself and calls markBuilt.
void QMXPatternRecallInfoReader::build (int number) const noexcept
{
    if (isBuilt (number))
        return;
    const std::lock_guard<std::mutex> building (mBuildLock);
    // Tested again because another thread may have built the pattern while this one waited. A
    // second fill would wipe whatever was written into it since.
    if (isBuilt (number))
        return;
    // Nothing reads the steps until the bit is set: they are empty by then.
    fillEmptySteps (recordOf (number) + kHeaderBytes);
    mBuilt.fetch_or (bitOf (number), std::memory_order_release);
}

void QMXPatternRecallInfoReader::buildPattern (int bank, int pattern) const noexcept
{
    if (isPlace (bank, pattern))
        build (numberOf (bank, pattern));
}

void QMXPatternRecallInfoReader::buildPatterns (PatternSet patterns) const noexcept
{
    for (int p = 0; p < kPatterns; ++p)
        if ((patterns & bitOf (p)) != 0)
            build (p);
}

// For code that has filled the steps itself while holding mBuildLock. Call it after the last step
// byte is written, since the bit is what lets readers in.
void QMXPatternRecallInfoReader::markBuilt (int number) noexcept
{
    mBuilt.fetch_or (bitOf (number), std::memory_order_release);
}

// Called with mBuildLock held, so that no build fills the steps while their pages go. The header
// stays valid.
void QMXPatternRecallInfoReader::unbuild (int number) noexcept
{
    mRecordTargets.fetch_and (~bitOf (number), std::memory_order_acq_rel);
    if (! isBuilt (number))
        return;
    // The bit is cleared before the pages go, so that no reader who tests it afterwards is sent to
    // released steps. A later build fills them anew from the empty step.
    mBuilt.fetch_and (~bitOf (number), std::memory_order_release);
    ReservedMemory::releasePages (recordOf (number) + kHeaderBytes, kPatternStepBytes);
}

const uint8_t* QMXPatternRecallInfoReader::builtRecord (int bank, int pattern) const noexcept
{
    return isPatternBuilt (bank, pattern) ? recordOf (numberOf (bank, pattern)) : nullptr;
}

uint8_t* QMXPatternRecallInfoReader::builtRecord (int bank, int pattern) noexcept
{
    return isPatternBuilt (bank, pattern) ? recordOf (numberOf (bank, pattern)) : nullptr;
}

size_t QMXPatternRecallInfoReader::recordOffset (int record) noexcept
{
    // Record 17, which is bank 1, pattern 1, starts at 17 * 602,117 = 10,235,989. The chain
    // follows the last pattern.
    return record == kChainRecord ? PatternOffset::kChain : kPatternBytes * static_cast<size_t> (record);
}

size_t QMXPatternRecallInfoReader::recordBytes (int record) noexcept
{
    return record == kChainRecord ? kSongChainBytes : kPatternBytes;
}

// Copies steps as far as either side has any. A built target always receives steps, real or empty;
// an unbuilt target is built just when the source has something to give. The header goes over in
// each case, its modified flag included.
void QMXPatternRecallInfoReader::copyPatternRecord (const QMXPatternRecallInfoReader& source, int from, int to) noexcept
{
    mChanged.fetch_or (bitOf (to), std::memory_order_acq_rel);
    // The old contents are replaced whole, so the target is no longer kept built for writes that
    // were waiting.
    mRecordTargets.fetch_and (~bitOf (to), std::memory_order_acq_rel);
    uint8_t* target = recordOf (to);
    const uint8_t* steps = source.isBuilt (from) ? source.recordOf (from) + kHeaderBytes : nullptr;
    if (! isBuilt (to))
    {
        // An unbuilt target stays so unless the source holds data (a
        // private copy, or a caller that did not build the target first).
        if (steps != nullptr && ! stepsAreEmpty (steps))
            build (to);
        else
            steps = nullptr;
    }
    // The address test skips the steps when a pattern is copied onto itself. With a null source
    // the built target must be emptied, or its old steps would show under the new header.
    if (isBuilt (to) && steps != target + kHeaderBytes)
    {
        if (steps != nullptr)
            std::memmove (target + kHeaderBytes, steps, kPatternStepBytes);
        else
            fillEmptySteps (target + kHeaderBytes);
    }
    std::memmove (target, source.recordOf (from), kHeaderBytes);
}

void QMXPatternRecallInfoReader::copyRecordFrom (const QMXPatternRecallInfoReader& source, int record) noexcept
{
    // The chain has no built bit and is copied as it stands. A number that is neither the chain
    // nor a pattern does nothing.
    if (record == kChainRecord)
        std::memcpy (mImage + kChain, source.mImage + kChain, kSongChainBytes);
    else if (isIndex (record, kPatterns))
        copyPatternRecord (source, record, record);
}

void QMXPatternRecallInfoReader::copyPattern (int fromBank, int fromPattern, int toBank, int toPattern) noexcept
{
    if (isPlace (fromBank, fromPattern) && isPlace (toBank, toPattern))
        copyPatternRecord (*this, numberOf (fromBank, fromPattern), numberOf (toBank, toPattern));
}

void QMXPatternRecallInfoReader::swapPatterns (int bankA, int patternA, int bankB, int patternB) noexcept
{
    if (! isPlace (bankA, patternA) || ! isPlace (bankB, patternB))
        return;
    const int a = numberOf (bankA, patternA), b = numberOf (bankB, patternB);
    if (a == b)
        return;
    // Both take steps when either holds any (built by the caller first).
    if (holdsStepData (bankA, patternA) || holdsStepData (bankB, patternB))
    {
        // Both are built even if one side is empty, because the loop below exchanges real bytes.
        // The builds do nothing when the caller has already done them.
        build (a);
        build (b);
    }
    // Five bytes, so the modified flags change places along with the settings.
    uint8_t header[kHeaderBytes];
    std::memcpy (header, recordOf (a), kHeaderBytes);
    std::memcpy (recordOf (a), recordOf (b), kHeaderBytes);
    std::memcpy (recordOf (b), header, kHeaderBytes);
    // Getting here with either one unbuilt means that neither held step data above, so no steps
    // are lost.
    if (! isBuilt (a) || ! isBuilt (b))
    {
        // One holds only empty steps: the other becomes empty too.
        if (isBuilt (a))
            fillEmptySteps (recordOf (a) + kHeaderBytes);
        if (isBuilt (b))
            fillEmptySteps (recordOf (b) + kHeaderBytes);
        return;
    }
    // A small stack buffer keeps the swap free of allocation. 602,112 bytes take 147 rounds of
    // 4096.
    uint8_t buffer[4096];
    uint8_t* x = recordOf (a) + kHeaderBytes;
    uint8_t* y = recordOf (b) + kHeaderBytes;
    for (size_t done = 0; done < kPatternStepBytes; done += sizeof buffer)
    {
        const size_t n = std::min (sizeof buffer, kPatternStepBytes - done);
        std::memcpy (buffer, x + done, n);
        std::memcpy (x + done, y + done, n);
        std::memcpy (y + done, buffer, n);
    }
}

bool QMXPatternRecallInfoReader::holdsStepData (int bank, int pattern) const noexcept
{
    const uint8_t* record = builtRecord (bank, pattern);
    // Looks at every step byte, so motion alone counts as data here.
    return record != nullptr && ! stepsAreEmpty (record + kHeaderBytes);
}

bool QMXPatternRecallInfoReader::recordEquals (const QMXPatternRecallInfoReader& other, int record) const noexcept
{
    if (record == kChainRecord)
        return std::memcmp (mImage + kChain, other.mImage + kChain, kSongChainBytes) == 0;
    // A number that names no record has nothing to differ in and counts as equal.
    if (! isIndex (record, kPatterns))
        return true;
    // The five bytes include the modified flag, so two patterns that differ in that flag alone are
    // not equal.
    if (std::memcmp (recordOf (record), other.recordOf (record), kHeaderBytes) != 0)
        return false;
    const uint8_t* a = isBuilt (record) ? recordOf (record) + kHeaderBytes : nullptr;
    const uint8_t* b = other.isBuilt (record) ? other.recordOf (record) + kHeaderBytes : nullptr;
    if (a != nullptr && b != nullptr)
        return std::memcmp (a, b, kPatternStepBytes) == 0;
    // An unbuilt pattern equals a built one whose steps are all empty, because both read the same.
    if (a != nullptr || b != nullptr)
        return stepsAreEmpty (a != nullptr ? a : b);
    return true;
}

// The caller's buffer must hold recordBytes (record) bytes. An unbuilt pattern is written out with
// real empty steps, so the receiver needs no built bit to understand it. An unknown record leaves
// the buffer untouched.
void QMXPatternRecallInfoReader::readRecord (int record, uint8_t* out) const noexcept
{
    if (record == kChainRecord)
    {
        std::memcpy (out, mImage + kChain, kSongChainBytes);
        return;
    }
    if (! isIndex (record, kPatterns))
        return;
    std::memcpy (out, recordOf (record), kHeaderBytes);
    if (isBuilt (record))
        std::memcpy (out + kHeaderBytes, recordOf (record) + kHeaderBytes, kPatternStepBytes);
    else
        fillEmptySteps (out + kHeaderBytes);
}

bool QMXPatternRecallInfoReader::copyFrom (const QMXPatternRecallInfoReader& source,
                                           const std::function<bool()>& stop) noexcept
{
    if (&source == this)
        return true;
    const std::lock_guard<std::mutex> building (mBuildLock);
    // Read once, so the whole copy follows one picture of which patterns are built.
    const PatternSet built = source.builtPatterns();
    for (int p = 0; p < kPatterns; ++p)
    {
        // Asked before each pattern. A stop leaves the patterns before this one copied and the
        // rest, with the chain, as they were, so after false the object holds a mixture.
        if (stop && stop())
            return false;
        if ((built & bitOf (p)) != 0)
        {
            // Steps first, then the bit: a pattern that was unbuilt here is shown to readers when
            // its steps are complete.
            std::memcpy (recordOf (p) + kHeaderBytes, source.recordOf (p) + kHeaderBytes, kPatternStepBytes);
            markBuilt (p);
        }
        else
        {
            unbuild (p);
        }
        std::memcpy (recordOf (p), source.recordOf (p), kHeaderBytes);
    }
    std::memcpy (mImage + kChain, source.mImage + kChain, kSongChainBytes);
    return true;
}

bool QMXPatternRecallInfoReader::unbuildIfEmpty (int number) noexcept
{
    // A pattern in mRecordTargets is kept although it is empty, because a write is still expected
    // there and would have to build it again.
    if (! isIndex (number, kPatterns) || ! isBuilt (number)
        || (mRecordTargets.load (std::memory_order_acquire) & bitOf (number)) != 0
        || ! stepsAreEmpty (recordOf (number) + kHeaderBytes))
        return false;
    // Takes neither the lock nor the time to release pages; it notes the pattern in mUnreleased
    // and leaves that work to releaseUnbuiltPages.
    mBuilt.fetch_and (~bitOf (number), std::memory_order_acq_rel);
    mUnreleased.fetch_or (bitOf (number), std::memory_order_acq_rel);
    return true;
}

void QMXPatternRecallInfoReader::releaseUnbuiltPages() noexcept
{
    // Under the build lock, so no build fills the steps meanwhile.
    const std::lock_guard<std::mutex> building (mBuildLock);
    // The exchange takes the whole list at once, so each entry is handled once. Patterns built
    // again since they were noted are left out, as releasing their pages would lose live steps.
    const PatternSet unbuilt = mUnreleased.exchange (0, std::memory_order_acq_rel) & ~builtPatterns();
    for (int p = 0; p < kPatterns; ++p)
        if ((unbuilt & bitOf (p)) != 0)
            ReservedMemory::releasePages (recordOf (p) + kHeaderBytes, kPatternStepBytes);
}

void QMXPatternRecallInfoReader::requestBuild (int bank, int pattern) noexcept
{
    // A single atomic operation, without lock or fill, so it suits a thread that may not wait. The
    // pattern is not built yet on return; serveBuildRequests does that.
    if (isPlace (bank, pattern))
        mBuildRequests.fetch_or (bitOf (numberOf (bank, pattern)), std::memory_order_acq_rel);
}

void QMXPatternRecallInfoReader::serveBuildRequests() noexcept
{
    // Taken and cleared in one step, so a request that arrives during the work below is kept for
    // the next call.
    const PatternSet requested = mBuildRequests.exchange (0, std::memory_order_acq_rel);
    // Built for writes that wait: kept built though they are empty until
    // those land.
    mRecordTargets.fetch_or (requested, std::memory_order_acq_rel);
    // Comes after the marking above. In the other order unbuildIfEmpty could take a fresh, still
    // empty pattern away before its write lands.
    buildPatterns (requested);
}

size_t QMXPatternRecallInfoReader::residentBytes() const noexcept
{
    return ReservedMemory::residentBytesOf (mImage, kMemoryBytes);
}

//==============================================================================
bool QMXPatternRecallInfoReader::writeCompact (const std::function<bool (const void*, size_t)>& write) const
{
    std::array<uint8_t, kCompactHeadBytes> head;
    // Read once, so the bits written in the head match the step blocks that follow even if a
    // pattern is built meanwhile.
    const PatternSet built = builtPatterns();
    std::memcpy (head.data(), &built, sizeof built);
    // The head holds the built bits, then 64 headers of 5 bytes, then the 65 bytes of the chain.
    // Unlike the stored payload, it keeps the modified flags.
    for (int p = 0; p < kPatterns; ++p)
        std::memcpy (head.data() + sizeof built + kHeaderBytes * static_cast<size_t> (p), recordOf (p), kHeaderBytes);
    std::memcpy (head.data() + sizeof built + kHeaderBytes * kPatterns, mImage + kChain, kSongChainBytes);
    if (! write (head.data(), head.size()))
        return false;
    // Steps follow for built patterns only, in number order and without any marker between them; a
    // reader needs the bits from the head to know whose block comes next.
    for (int p = 0; p < kPatterns; ++p)
        if ((built & bitOf (p)) != 0 && ! write (recordOf (p) + kHeaderBytes, kPatternStepBytes))
            return false;
    return true;
}

bool QMXPatternRecallInfoReader::readCompact (const std::function<bool (void*, size_t)>& read) noexcept
{
    // Kept in a lambda so that its lock is released before initPatternMemory runs below, which
    // takes the same mutex.
    const auto readAll = [&] {
        std::array<uint8_t, kCompactHeadBytes> head;
        if (! read (head.data(), head.size()))
            return false;
        PatternSet built = 0;
        std::memcpy (&built, head.data(), sizeof built);
        const std::lock_guard<std::mutex> building (mBuildLock);
        for (int p = 0; p < kPatterns; ++p)
        {
            std::memcpy (recordOf (p), head.data() + sizeof built + kHeaderBytes * static_cast<size_t> (p), kHeaderBytes);
            if ((built & bitOf (p)) == 0)
                unbuild (p);
            else if (read (recordOf (p) + kHeaderBytes, kPatternStepBytes))
                markBuilt (p);
            else
                return false;
        }
        std::memcpy (mImage + kChain, head.data() + sizeof built + kHeaderBytes * kPatterns, kSongChainBytes);
        return true;
    };
    if (readAll())
        return true;
    // On failure the old patterns are gone too: the memory ends up in its default state, not as it
    // was before the call.
    initPatternMemory();
    return false;
}

//==============================================================================
int QMXPatternRecallInfoReader::getSerialisedBytes (int version) noexcept
{
    if (! isReadableVersion (version))
        return -1;
    // Version 7 gives 38,535,489 bytes and version 3 gives 64 * 155,650 + 65 = 9,961,665. The
    // chain takes 65 bytes in every version.
    return kPatterns * serialisedPatternBytes (version) + static_cast<int> (kSongChainBytes);
}

static_assert (QMXPatternRecallInfoReader::kSerialisedBytes == 64 * 602116 + 65, "version-7 section size");

const uint8_t* QMXPatternRecallInfoReader::emptyStep() noexcept
{
    return kEmptyStep.data();
}

bool QMXPatternRecallInfoReader::writePatternMemory (uint8_t* buffer, int size, int& position) const noexcept
{
    // The room is checked once for the whole section, so a refusal leaves both buffer and position
    // untouched.
    if (buffer == nullptr || ! fits (size, position, kSerialisedBytes))
        return false;

    uint8_t* out = buffer + position;
    for (int p = 0; p < kPatterns; ++p)
    {
        const uint8_t* record = recordOf (p);
        std::memcpy (out, record, 4);   // the modified flag is not stored
        // The section has a fixed size, so an unbuilt pattern is stored as 1024 real empty steps
        // and not left out.
        if (isBuilt (p))
            std::memcpy (out + 4, record + kHeaderBytes, kPatternStepBytes);
        else
            fillEmptySteps (out + 4);
        out += 4 + kPatternStepBytes;
    }
    std::memcpy (out, mImage + kChain, kSongChainBytes);
    position += kSerialisedBytes;
    return true;
}

bool QMXPatternRecallInfoReader::writeEmptyPatternMemory (uint8_t* buffer, int size, int& position) noexcept
{
    if (buffer == nullptr || ! fits (size, position, kSerialisedBytes))
        return false;

    // 602,116 bytes: a stored pattern is one byte shorter than its record, which also carries the
    // modified flag.
    constexpr size_t patternBytes = 4 + kPatternStepBytes;
    uint8_t* out = buffer + position;
    writeDefaultHeader (out);
    fillEmptySteps (out + 4);
    fillRepeated (out, out, patternBytes, kPatterns);
    writeDefaultChain (out + patternBytes * kPatterns);
    position += kSerialisedBytes;
    return true;
}

// Replaces one pattern, header and steps, and returns where the next stored pattern begins. The
// caller must have checked that the bytes are there.
const uint8_t* QMXPatternRecallInfoReader::readStoredPattern (int version, const uint8_t* source, int number) noexcept
{
    uint8_t* record = recordOf (number);
    // Taken over unchecked, whatever the bytes are; the getters limit resolution and length when
    // they are read.
    record[kHeaderResolution] = source[0];
    record[kHeaderLength] = source[1];
    if (version >= 5)
    {
        record[kHeaderNumerator] = source[2];
        record[kHeaderDenominator] = source[3];
    }
    else
    {
        deriveTimeSignature (source[0], source[1], record[kHeaderNumerator], record[kHeaderDenominator]);
    }
    source += serialisedHeaderBytes (version);
    markRecordModified (record);

    // A pattern that holds nothing takes no memory.
    if (storedStepsAreEmpty (version, source))
    {
        const std::lock_guard<std::mutex> building (mBuildLock);
        // Also clears what the target held before: without this a built pattern would keep its old
        // steps under the new header.
        unbuild (number);
        return source + kStepsPerPattern * serialisedStepBytes (version);
    }
    const std::lock_guard<std::mutex> building (mBuildLock);
    // Held under the build lock, so that no build can fill empty steps over those just read. The
    // bit follows once all 1024 are in.
    source = readStoredSteps (version, source, record + kHeaderBytes);
    markBuilt (number);
    return source;
}

bool QMXPatternRecallInfoReader::readPatternMemory (int version, const uint8_t* buffer, int size, int& position,
                                                    PayloadReadProgress* progress) noexcept
{
    const int sectionBytes = getSerialisedBytes (version);
    // Everything that can be refused is refused here, before the first pattern is replaced. Past
    // this point the read cannot fail.
    if (buffer == nullptr || sectionBytes < 0 || ! fits (size, position, sectionBytes))
        return false;

    const uint8_t* in = buffer + position;
    const auto recordBytes = static_cast<size_t> (serialisedPatternBytes (version));
    for (int p = 0; p < kPatterns; ++p)
    {
        if (progress != nullptr)
            progress->needUpTo (in + recordBytes);
        in = readStoredPattern (version, in, p);
        if (progress != nullptr)
            progress->readUpTo (in);
    }
    if (progress != nullptr)
        progress->needUpTo (in + (version >= 6 ? kSongChainBytes : kChainPlaces + 1));

    // The chain starts from the default; a version-5 or older one carried
    // only its used entries and no real length.
    writeDefaultChain (mImage + kChain);
    if (version >= 6)
    {
        std::memcpy (mImage + kChain, in, kSongChainBytes);
    }
    else
    {
        // The last byte of the old chain section counts the used entries and is capped at the 64
        // places. With a count of 5, places 0 to 4 come from the file, places 5 to 63 keep their
        // defaults, and the length stays 64.
        const size_t used = std::min<size_t> (in[kChainPlaces], kChainPlaces);
        std::memcpy (mImage + kChain, in, used);
    }

    position += sectionBytes;
    return true;
}

bool QMXPatternRecallInfoReader::skipPatternMemory (int version, int size, int& position) noexcept
{
    // Needs the size of the section and no data, so position moves by the same amount as a full
    // read of that version.
    const int sectionBytes = getSerialisedBytes (version);
    if (sectionBytes < 0 || ! fits (size, position, sectionBytes))
        return false;
    position += sectionBytes;
    return true;
}

bool QMXPatternRecallInfoReader::readBankInto (int version, const uint8_t* buffer, int size, int& position, int sourceBank,
                                               int targetBank) noexcept
{
    if (buffer == nullptr || ! isReadableVersion (version) || ! isIndex (sourceBank, kBanks) || ! isIndex (targetBank, kBanks))
        return false;

    const long long patternBytes = serialisedPatternBytes (version);
    // position must stand at the start of the section. For version 7 and source bank 1 the skip is
    // 16 * 602,116 = 9,633,856 bytes.
    const long long skip = patternBytes * kPatternsPerBank * sourceBank;
    if (! fits (size, position, skip + patternBytes * kPatternsPerBank))
        return false;

    const uint8_t* in = buffer + position + skip;
    for (int p = 0; p < kPatternsPerBank; ++p)
        in = readStoredPattern (version, in, numberOf (targetBank, p));
    // Ends just behind the bank that was read, not behind the section. A caller that goes on
    // reading the payload has to work out the section's end itself.
    position = static_cast<int> (in - buffer);
    return true;
}

bool QMXPatternRecallInfoReader::readPatternInto (int version, const uint8_t* buffer, int size, int& position,
                                                  int sourceBank, int sourcePattern, int targetBank,
                                                  int targetPattern) noexcept
{
    if (buffer == nullptr || ! isReadableVersion (version) || ! isPlace (sourceBank, sourcePattern)
        || ! isPlace (targetBank, targetPattern))
        return false;

    const long long patternBytes = serialisedPatternBytes (version);
    // Counts whole patterns before the wanted one: bank 2, pattern 5 lies behind 37 of them.
    const long long skip = patternBytes * (kPatternsPerBank * sourceBank + sourcePattern);
    if (! fits (size, position, skip + patternBytes))
        return false;

    const uint8_t* in = readStoredPattern (version, buffer + position + skip, numberOf (targetBank, targetPattern));
    // As with a bank, position stops behind this one pattern and not at the end of the section.
    position = static_cast<int> (in - buffer);
    return true;
}

} // namespace KORVANE_TAVIK_LOWBREL
