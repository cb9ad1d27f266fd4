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

constexpr float kResolutionTable[QMXPatternRecallInfoReader::kResolutionCount] = {
    0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 12.0f, 16.0f, 32.0f
};

constexpr int kStepsPerPattern = QMXPatternRecallInfoReader::kTracks * QMXPatternRecallInfoReader::kSteps;

/** The empty step as bytes: velocity 0, accent 0, position 0x80, repeat 0,
    mask 0, every lane value -2.0 (0xc0000000). */
constexpr std::array<uint8_t, kStepBytes> makeEmptyStep()
{
    std::array<uint8_t, kStepBytes> step {};
    step[kStepPosition] = kGridPosition;
    for (size_t i = kStepLanes; i < kStepBytes; i += 4)
        step[i + 3] = 0xc0;
    return step;
}

constexpr auto kEmptyStep = makeEmptyStep();

// Serialised step forms of the older payload versions: the four step bytes,
// a 32-bit mask, then the first lanes.
constexpr int kOldStepFieldBytes = 8;
constexpr int kV4StepLanes = 12;
constexpr int kV3StepLanes = 9;

int serialisedStepBytes (int version) noexcept
{
    if (version >= 7)
        return static_cast<int> (kStepBytes);
    if (version >= 4)
        return kOldStepFieldBytes + 16 * kV4StepLanes;   // 200
    return kOldStepFieldBytes + 16 * kV3StepLanes;       // 152
}

int serialisedHeaderBytes (int version) noexcept { return version >= 5 ? 4 : 2; }

int serialisedPatternBytes (int version) noexcept
{
    return serialisedHeaderBytes (version) + kStepsPerPattern * serialisedStepBytes (version);
}

bool isReadableVersion (int version) noexcept
{
    return version >= 0 && version <= QMXPatternRecallInfoReader::kCurrentVersion;
}

/** Whether [position, position + count) lies inside a buffer of `size` bytes. */
bool fits (int size, int position, long long count) noexcept
{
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

void markModified (uint8_t* pattern) noexcept { pattern[kHeaderModified] = 1; }

void resetStep (uint8_t* step) noexcept { std::memcpy (step, kEmptyStep.data(), kStepBytes); }

/** Everything but velocity and accent. */
void clearStepMotion (uint8_t* step) noexcept
{
    std::memcpy (step + kStepPosition, kEmptyStep.data() + kStepPosition, kStepBytes - kStepPosition);
}

void clearStepLane (uint8_t* step, int lane) noexcept
{
    if (lane >= 0 && lane < kLaneCount)
    {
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
    if (! (value >= 0.0f && value <= 1.0f) || (value > 0.0f && value < 0.00001f))
        return kNoLaneValue;
    return value;
}

void rebuildEveryStepLaneMask (uint8_t* step, bool param1IsPitch) noexcept
{
    uint64_t mask = 0;
    for (int sub = 0; sub < kSubSteps; ++sub)
    {
        for (int lane = 0; lane < kLaneCount; ++lane)
        {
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
    for (bool pitch : { false, true })
    {
        auto rebuilt = kEmptyStep;
        rebuildEveryStepLaneMask (rebuilt.data(), pitch);
        if (rebuilt != kEmptyStep)
            return false;
    }
    return true;
}

const bool kEmptyStepIsSettled = emptyStepIsSettled();

void rebuildStepLaneMask (uint8_t* step, bool param1IsPitch) noexcept
{
    // Most steps hold no motion: a whole memory holds 65,536 of them.
    if (kEmptyStepIsSettled
        && std::memcmp (step + kStepLaneMask, kEmptyStep.data() + kStepLaneMask, kStepBytes - kStepLaneMask) == 0)
        return;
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

    const uint64_t stored = loadMask (step);
    uint64_t holding = 0;
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        for (int sub = 0; sub < kSubSteps; ++sub)
        {
            uint8_t* slot = step + laneValue (lane, sub);
            const float value = loadFloat (slot);
            if (value >= 0.0f && value <= 1.0f)
                holding |= uint64_t (1) << lane;
            else if (value != kNoLaneValue)
                storeFloat (slot, kNoLaneValue);
        }
    }
    if ((stored & holding) != stored)
        storeMask (step, stored & holding);
}

bool stepHasContent (const uint8_t* step) noexcept
{
    return step[kStepVelocity] != 0 || step[kStepAccent] != 0;
}

bool patternHasContent (const uint8_t* pattern) noexcept
{
    const uint8_t* step = pattern + kHeaderBytes;
    for (int i = 0; i < kStepsPerPattern; ++i, step += kStepBytes)
        if (stepHasContent (step))
            return true;
    return false;
}

/** Time signature of a pattern stored before headers carried one. */
void deriveTimeSignature (int resolutionIndex, int length, uint8_t& numerator, uint8_t& denominator) noexcept
{
    const double stepsPerQuarter = QMXPatternRecallInfoReader::getResolutionStepsPerQuarter (resolutionIndex);
    const int beats = static_cast<int> (static_cast<double> (length) / stepsPerQuarter);

    int d = 64;
    while (d > 1 && beats % d != 0)
        d /= 2;

    int e = 64;
    while (e > 0 && e * d > length)
        --e;

    numerator = static_cast<uint8_t> ((e > d && e % d == 0) ? e / d : e);
    denominator = static_cast<uint8_t> (d);
}

/** Reads one serialised pattern of `version` (known to fit) into a record. */
const uint8_t* readPatternRecord (int version, const uint8_t* source, uint8_t* pattern) noexcept
{
    pattern[kHeaderResolution] = source[0];
    pattern[kHeaderLength] = source[1];
    if (version >= 5)
    {
        pattern[kHeaderNumerator] = source[2];
        pattern[kHeaderDenominator] = source[3];
    }
    else
    {
        deriveTimeSignature (source[0], source[1], pattern[kHeaderNumerator], pattern[kHeaderDenominator]);
    }
    source += serialisedHeaderBytes (version);

    // Each step is made safe before it enters the image, so the sequencer
    // playing it meanwhile never sees a stored value it could not send.
    uint8_t* steps = pattern + kHeaderBytes;
    const size_t storedBytes = static_cast<size_t> (serialisedStepBytes (version));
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
            safe = kEmptyStep;
            std::memcpy (safe.data(), source, 4);
            uint32_t mask32;
            std::memcpy (&mask32, source + 4, sizeof mask32);
            storeMask (safe.data(), mask32);
            std::memcpy (safe.data() + kStepLanes, source + kOldStepFieldBytes, laneBytes);
        }
        normaliseStoredStep (safe.data());
        std::memcpy (steps + kStepBytes * static_cast<size_t> (i), safe.data(), kStepBytes);
    }

    markModified (pattern);
    return source;
}

} // namespace

//==============================================================================
QMXPatternRecallInfoReader::QMXPatternRecallInfoReader()
    : mOwnedImage (std::make_unique<ReservedMemory> (kMemoryBytes, true)), mImage (mOwnedImage->data())
{
    if (mImage == nullptr)
        throw std::bad_alloc();
    initPatternMemory();
}

QMXPatternRecallInfoReader::QMXPatternRecallInfoReader (uint8_t* image, Start start)
    : mImage (image)
{
    if (start == Start::released)
        mImageReleased.store (true, std::memory_order_release);
    else if (start == Start::empty)
        initPatternMemory();
}

QMXPatternRecallInfoReader::~QMXPatternRecallInfoReader() = default;

//==============================================================================
const uint8_t* QMXPatternRecallInfoReader::patternAt (int bank, int pattern) const noexcept
{
    return isPlace (bank, pattern) ? image() + PatternOffset::pattern (bank, pattern) : nullptr;
}

uint8_t* QMXPatternRecallInfoReader::patternAt (int bank, int pattern) noexcept
{
    return const_cast<uint8_t*> (std::as_const (*this).patternAt (bank, pattern));
}

const uint8_t* QMXPatternRecallInfoReader::stepAt (int bank, int pattern, int track, int step) const noexcept
{
    return isStep (bank, pattern, track, step) ? image() + PatternOffset::pattern (bank, pattern) + PatternOffset::step (track, step)
                                               : nullptr;
}

uint8_t* QMXPatternRecallInfoReader::stepAt (int bank, int pattern, int track, int step) noexcept
{
    return const_cast<uint8_t*> (std::as_const (*this).stepAt (bank, pattern, track, step));
}

void QMXPatternRecallInfoReader::setStepByte (int bank, int pattern, int step, int track, size_t field, int value) noexcept
{
    if (uint8_t* s = stepAt (bank, pattern, track, step))
    {
        s[field] = static_cast<uint8_t> (value);
        markModified (patternAt (bank, pattern));
    }
}

uint8_t QMXPatternRecallInfoReader::stepByte (int bank, int pattern, int step, int track, size_t field,
                                              uint8_t emptyValue) const noexcept
{
    const uint8_t* s = stepAt (bank, pattern, track, step);
    return s != nullptr ? s[field] : emptyValue;
}

template <typename StepOperation>
void QMXPatternRecallInfoReader::forEachTrackStep (int bank, int pattern, int track, StepOperation&& operation) noexcept
{
    if (! isPlace (bank, pattern) || ! isIndex (track, kTracks))
        return;
    uint8_t* record = patternAt (bank, pattern);
    uint8_t* step = record + PatternOffset::step (track, 0);
    for (int s = 0; s < kSteps; ++s, step += kStepBytes)
        operation (step);
    markModified (record);
}

//==============================================================================
uint8_t QMXPatternRecallInfoReader::getPatternResolution (int bank, int pattern) const noexcept
{
    const uint8_t* record = patternAt (bank, pattern);
    if (record == nullptr)
        return kDefaultResolution;
    return std::min<uint8_t> (record[kHeaderResolution], kResolutionCount - 1);
}

uint8_t QMXPatternRecallInfoReader::getPatternLength (int bank, int pattern) const noexcept
{
    const uint8_t* record = patternAt (bank, pattern);
    if (record == nullptr)
        return kDefaultLength;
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
    const uint8_t* s = stepAt (bank, pattern, track, step);
    if (s == nullptr || ! isIndex (lane, kLaneCount) || ! isIndex (subStep, kSubSteps))
        return kNoLaneValue;
    return loadFloat (s + laneValue (lane, subStep));
}

void QMXPatternRecallInfoReader::setLaneValue (int bank, int pattern, int track, int step, int lane, int subStep,
                                               float value) noexcept
{
    uint8_t* s = stepAt (bank, pattern, track, step);
    if (s == nullptr || ! isIndex (lane, kLaneCount) || ! isIndex (subStep, kSubSteps))
        return;
    storeFloat (s + laneValue (lane, subStep), value);
    markModified (patternAt (bank, pattern));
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
    return std::min<uint8_t> (image()[kChainLength], kChainPlaces);
}

void QMXPatternRecallInfoReader::setChainLength (int length) noexcept
{
    image()[kChainLength] = static_cast<uint8_t> (length);
}

uint8_t QMXPatternRecallInfoReader::getChainEntry (int place) const noexcept
{
    if (! isIndex (place, kChainPlaces))
        return kEmptyChainEntry;
    const uint8_t entry = image()[kChain + static_cast<size_t> (place)];
    return entry < kPatterns ? entry : kEmptyChainEntry;
}

void QMXPatternRecallInfoReader::setChainEntry (int place, int patternNumber) noexcept
{
    if (isIndex (place, kChainPlaces))
        image()[kChain + static_cast<size_t> (place)] = static_cast<uint8_t> (patternNumber);
}

bool QMXPatternRecallInfoReader::isPatternEmpty (int bank, int pattern) const noexcept
{
    const uint8_t* record = patternAt (bank, pattern);
    return record == nullptr || ! patternHasContent (record);
}

//==============================================================================
void QMXPatternRecallInfoReader::setStepTrig (int bank, int pattern, int step, int track, int velocity) noexcept
{
    setStepByte (bank, pattern, step, track, kStepVelocity, velocity);
}

void QMXPatternRecallInfoReader::setStepAccent (int bank, int pattern, int step, int track, int value) noexcept
{
    setStepByte (bank, pattern, step, track, kStepAccent, value);
}

void QMXPatternRecallInfoReader::setStepPosition (int bank, int pattern, int step, int track, int value) noexcept
{
    setStepByte (bank, pattern, step, track, kStepPosition, value);
}

void QMXPatternRecallInfoReader::setStepRepeat (int bank, int pattern, int step, int track, int value) noexcept
{
    setStepByte (bank, pattern, step, track, kStepRepeat, value);
}

void QMXPatternRecallInfoReader::recordStepTrig (int bank, int pattern, int step, int track, int velocity,
                                                 int position) noexcept
{
    if (uint8_t* s = stepAt (bank, pattern, track, step))
    {
        s[kStepVelocity] = static_cast<uint8_t> (velocity);
        s[kStepPosition] = static_cast<uint8_t> (position);
        markModified (patternAt (bank, pattern));
    }
}

bool QMXPatternRecallInfoReader::toggleStepTrig (int bank, int pattern, int step, int track, int velocity) noexcept
{
    uint8_t* s = stepAt (bank, pattern, track, step);
    if (s == nullptr)
        return false;
    s[kStepVelocity] = s[kStepVelocity] != 0 ? 0 : static_cast<uint8_t> (velocity);
    markModified (patternAt (bank, pattern));
    return s[kStepVelocity] != 0;
}

bool QMXPatternRecallInfoReader::toggleStepAccent (int bank, int pattern, int step, int track) noexcept
{
    uint8_t* s = stepAt (bank, pattern, track, step);
    if (s == nullptr)
        return false;
    s[kStepAccent] = s[kStepAccent] != 0 ? 0 : 1;
    markModified (patternAt (bank, pattern));
    return s[kStepAccent] != 0;
}

void QMXPatternRecallInfoReader::setPatternResolution (int bank, int pattern, int index) noexcept
{
    if (uint8_t* record = patternAt (bank, pattern))
    {
        record[kHeaderResolution] = static_cast<uint8_t> (index);
        markModified (record);
    }
}

void QMXPatternRecallInfoReader::setPatternLength (int bank, int pattern, int steps) noexcept
{
    if (uint8_t* record = patternAt (bank, pattern))
    {
        record[kHeaderLength] = static_cast<uint8_t> (steps);
        markModified (record);
    }
}

void QMXPatternRecallInfoReader::setTimeSignature (int bank, int pattern, int numerator, int denominator) noexcept
{
    if (uint8_t* record = patternAt (bank, pattern))
    {
        record[kHeaderNumerator] = static_cast<uint8_t> (numerator);
        record[kHeaderDenominator] = static_cast<uint8_t> (denominator);
        markModified (record);
    }
}

void QMXPatternRecallInfoReader::getTimeSignature (int bank, int pattern, int& numerator, int& denominator) const noexcept
{
    const uint8_t* record = patternAt (bank, pattern);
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
    const uint8_t* s = stepAt (bank, pattern, track, step);
    return s != nullptr ? loadMask (s) : 0;
}

void QMXPatternRecallInfoReader::updateStepLaneMask (int bank, int pattern, int track, int step, uint64_t laneBits,
                                                     float value) noexcept
{
    uint8_t* s = stepAt (bank, pattern, track, step);
    if (s == nullptr)
        return;

    const uint64_t bits = laneBits & kAllLaneBits;
    if (value != kNoLaneValue)
    {
        storeMask (s, loadMask (s) | bits);
        return;
    }

    int lowest = 0;
    while (lowest < kLaneCount && (bits & (uint64_t (1) << lowest)) == 0)
        ++lowest;
    if (lowest == kLaneCount)
        lowest = 0;

    for (int sub = 0; sub < kSubSteps; ++sub)
        if (loadFloat (s + laneValue (lowest, sub)) != kNoLaneValue)
            return;
    storeMask (s, loadMask (s) & ~bits);
}

bool QMXPatternRecallInfoReader::trackHasContent (int bank, int pattern, int track, int what) const noexcept
{
    if (! isPlace (bank, pattern) || ! isIndex (track, kTracks) || ! isIndex (what, kLaneTrigs + 1))
        return false;

    const uint8_t* step = patternAt (bank, pattern) + PatternOffset::step (track, 0);
    for (int s = 0; s < kSteps; ++s, step += kStepBytes)
    {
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
    for (int bank = 0; bank < kBanks; ++bank)
        for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
            if (patternHasContent (patternAt (bank, pattern)))
                return false;
    return true;
}

void QMXPatternRecallInfoReader::rebuildTrackLaneMasks (int track, bool param1IsPitch) noexcept
{
    if (! isIndex (track, kTracks))
        return;
    for (int bank = 0; bank < kBanks; ++bank)
        for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
            for (int step = 0; step < kSteps; ++step)
                rebuildStepLaneMask (stepAt (bank, pattern, track, step), param1IsPitch);
}

//==============================================================================
void QMXPatternRecallInfoReader::clearStep (int bank, int pattern, int track, int step) noexcept
{
    if (uint8_t* s = stepAt (bank, pattern, track, step))
    {
        resetStep (s);
        markModified (patternAt (bank, pattern));
    }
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
    if (uint8_t* record = patternAt (bank, pattern))
        resetPattern (record, withDefaultHeader);
}

void QMXPatternRecallInfoReader::clearBank (int bank, bool withDefaultHeader) noexcept
{
    for (int pattern = 0; pattern < kPatternsPerBank; ++pattern)
        clearPattern (bank, pattern, withDefaultHeader);
}

bool QMXPatternRecallInfoReader::isPatternModified (int bank, int pattern) const noexcept
{
    const uint8_t* record = patternAt (bank, pattern);
    return record != nullptr && record[kHeaderModified] != 0;
}

void QMXPatternRecallInfoReader::clearPatternModifiedFlag (int bank, int pattern) noexcept
{
    if (uint8_t* record = patternAt (bank, pattern))
        clearPatternModifiedFlag (record);
}

void QMXPatternRecallInfoReader::resetPattern (uint8_t* patternRecord, bool withDefaultHeader) noexcept
{
    if (withDefaultHeader)
    {
        patternRecord[kHeaderResolution] = kDefaultResolution;
        patternRecord[kHeaderLength] = kDefaultLength;
        patternRecord[kHeaderNumerator] = kDefaultNumerator;
        patternRecord[kHeaderDenominator] = kDefaultDenominator;
    }
    uint8_t* steps = patternRecord + kHeaderBytes;
    resetStep (steps);
    // Doubling copies: the first step fills the record in log2 steps.
    size_t filled = kStepBytes;
    const size_t total = kStepsPerPattern * kStepBytes;
    while (filled < total)
    {
        const size_t chunk = std::min (filled, total - filled);
        std::memcpy (steps + filled, steps, chunk);
        filled += chunk;
    }
    markModified (patternRecord);
}

void QMXPatternRecallInfoReader::clearPatternModifiedFlag (uint8_t* patternRecord) noexcept
{
    patternRecord[kHeaderModified] = 0;
}

void QMXPatternRecallInfoReader::initPatternMemory() noexcept
{
    initPatternMemory (mImage);
    mImageReleased.store (false, std::memory_order_release);
}

void QMXPatternRecallInfoReader::releaseImage() noexcept
{
    ReservedMemory::releasePages (mImage, kMemoryBytes);
    mImageReleased.store (true, std::memory_order_release);
}

void QMXPatternRecallInfoReader::restoreReleasedImage() noexcept
{
    if (isImageReleased())
        initPatternMemory();
}

void QMXPatternRecallInfoReader::buildReleasedImage() const noexcept
{
    // A getter's first access: the empty memory the released image stands for.
    const_cast<QMXPatternRecallInfoReader*> (this)->initPatternMemory();
}

void QMXPatternRecallInfoReader::initPatternMemory (uint8_t* image) noexcept
{
    resetPattern (image, true);
    for (int p = 1; p < kPatterns; ++p)
        std::memcpy (image + kPatternBytes * static_cast<size_t> (p), image, kPatternBytes);
    for (int place = 0; place < kChainPlaces; ++place)
        image[kChain + static_cast<size_t> (place)] = static_cast<uint8_t> (place);
    image[kChainLength] = kChainPlaces;
}

float QMXPatternRecallInfoReader::getResolutionStepsPerQuarter (int index) noexcept
{
    return kResolutionTable[std::clamp (index, 0, kResolutionCount - 1)];
}

//==============================================================================
int QMXPatternRecallInfoReader::getSerialisedBytes (int version) noexcept
{
    if (! isReadableVersion (version))
        return -1;
    return kPatterns * serialisedPatternBytes (version) + static_cast<int> (kSongChainBytes);
}

static_assert (QMXPatternRecallInfoReader::kSerialisedBytes == 64 * 602116 + 65, "version-7 section size");

bool QMXPatternRecallInfoReader::writePatternMemory (uint8_t* buffer, int size, int& position) const noexcept
{
    // A released image stands for the empty memory it is built back into.
    if (isImageReleased())
        return writeEmptyPatternMemory (buffer, size, position);
    if (buffer == nullptr || ! fits (size, position, kSerialisedBytes))
        return false;

    uint8_t* out = buffer + position;
    for (int p = 0; p < kPatterns; ++p)
    {
        const uint8_t* record = mImage + kPatternBytes * static_cast<size_t> (p);
        std::memcpy (out, record, 4);   // the modified flag is not stored
        std::memcpy (out + 4, record + kHeaderBytes, kStepsPerPattern * kStepBytes);
        out += 4 + kStepsPerPattern * kStepBytes;
    }
    std::memcpy (out, mImage + kChain, kSongChainBytes);
    position += kSerialisedBytes;
    return true;
}

bool QMXPatternRecallInfoReader::writeEmptyPatternMemory (uint8_t* buffer, int size, int& position) noexcept
{
    if (buffer == nullptr || ! fits (size, position, kSerialisedBytes))
        return false;

    constexpr size_t patternBytes = 4 + kStepsPerPattern * kStepBytes;
    uint8_t* out = buffer + position;
    out[0] = kDefaultResolution;
    out[1] = kDefaultLength;
    out[2] = kDefaultNumerator;
    out[3] = kDefaultDenominator;
    for (int i = 0; i < kStepsPerPattern; ++i)
        std::memcpy (out + 4 + kStepBytes * static_cast<size_t> (i), kEmptyStep.data(), kStepBytes);
    for (int p = 1; p < kPatterns; ++p)
        std::memcpy (out + patternBytes * static_cast<size_t> (p), out, patternBytes);

    uint8_t* chain = out + patternBytes * kPatterns;
    for (int place = 0; place < kChainPlaces; ++place)
        chain[place] = static_cast<uint8_t> (place);
    chain[kChainPlaces] = kChainPlaces;
    position += kSerialisedBytes;
    return true;
}

bool QMXPatternRecallInfoReader::readPatternMemory (int version, const uint8_t* buffer, int size, int& position,
                                                    PayloadReadProgress* progress) noexcept
{
    const int sectionBytes = getSerialisedBytes (version);
    if (buffer == nullptr || sectionBytes < 0 || ! fits (size, position, sectionBytes))
        return false;

    // Every byte of the image is written below.
    if (isImageReleased())
        mImageReleased.store (false, std::memory_order_release);
    const uint8_t* in = buffer + position;
    const auto recordBytes = static_cast<size_t> (serialisedPatternBytes (version));
    for (int p = 0; p < kPatterns; ++p)
    {
        if (progress != nullptr)
            progress->needUpTo (in + recordBytes);
        in = readPatternRecord (version, in, mImage + kPatternBytes * static_cast<size_t> (p));
        if (progress != nullptr)
            progress->readUpTo (in);
    }
    if (progress != nullptr)
        progress->needUpTo (in + (version >= 6 ? kSongChainBytes : kChainPlaces + 1));

    // The chain starts from the default; a version-5 or older one carried
    // only its used entries and no real length.
    for (int place = 0; place < kChainPlaces; ++place)
        mImage[kChain + static_cast<size_t> (place)] = static_cast<uint8_t> (place);
    mImage[kChainLength] = kChainPlaces;
    if (version >= 6)
    {
        std::memcpy (mImage + kChain, in, kSongChainBytes);
    }
    else
    {
        const size_t used = std::min<size_t> (in[kChainPlaces], kChainPlaces);
        std::memcpy (mImage + kChain, in, used);
    }

    position += sectionBytes;
    return true;
}

bool QMXPatternRecallInfoReader::skipPatternMemory (int version, int size, int& position) noexcept
{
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
    const long long skip = patternBytes * kPatternsPerBank * sourceBank;
    if (! fits (size, position, skip + patternBytes * kPatternsPerBank))
        return false;

    const uint8_t* in = buffer + position + skip;
    for (int p = 0; p < kPatternsPerBank; ++p)
        in = readPatternRecord (version, in, patternAt (targetBank, p));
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
    const long long skip = patternBytes * (kPatternsPerBank * sourceBank + sourcePattern);
    if (! fits (size, position, skip + patternBytes))
        return false;

    const uint8_t* in = readPatternRecord (version, buffer + position + skip, patternAt (targetBank, targetPattern));
    position = static_cast<int> (in - buffer);
    return true;
}

} // namespace KORVANE_TAVIK_LOWBREL
