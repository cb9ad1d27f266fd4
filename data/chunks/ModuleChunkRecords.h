#pragma once

#include "vocabulary/ModuleChunkHeader.h"
#include "data/chunks/ModuleChunkWords.h"
#include "vocabulary/ModuleType.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

/** Raw module values have full scale 16256; the engine value is raw / 16256. */
constexpr int16_t kRawFullScale = 16256;
constexpr int16_t kRawHalfScale = 8128;

/** The longest fixed record (QMXProgSpec). */
constexpr int kMaxModuleRecordWords = 364;

/** Current record version of a type: 255 when it has no stored record or
    the code is out of range. */
int getCurrentRecordVersion (int type) noexcept;

/** Current length in words, header included, of the type's record; 0 when
    it has none. For Connections and FloatingCoords, whose records grow by
    entries, the length of the record without entries (3). */
int getModuleRecordLength (int type) noexcept;

/** Bytes of the engine-state block kept beside the type's record; 0 for
    types without one. */
int getModuleEngineStateSize (int type) noexcept;

/** True for the types whose default record this file can write (every type
    with a record except Connections and FloatingCoords). */
bool hasDefaultModuleRecord (int type) noexcept;

/** Writes the type's default record: header at the current version and the
    default words, exactly getModuleRecordLength (type) words. An Effect gets
    Bypass as its held unit. Returns the words written, or 0 (nothing
    written) when the type has no default record or capacityWords is below
    its length. */
int writeDefaultModuleRecord (int type, int16_t* record, size_t capacityWords, int instance, int level) noexcept;

//==============================================================================
// Default builders by type. Each writes the whole record, exactly the type's
// length; the record must hold at least that many words. They return the
// number of words written.
int initKeyboardRecord (int16_t* record, int instance, int level) noexcept;
int initOscillatorRecord (int16_t* record, int instance, int level) noexcept;
int initFilterRecord (int16_t* record, int instance, int level) noexcept;
int initDualStereoFilterRecord (int16_t* record, int instance, int level) noexcept;
int initEnvelopeRecord (int16_t* record, int instance, int level) noexcept;
int initVcaRecord (int16_t* record, int instance, int level) noexcept;
int initLfoRecord (int16_t* record, int instance, int level) noexcept;
int initMiniMixerRecord (int16_t* record, int instance, int level) noexcept;
int initReverb2Record (int16_t* record, int instance, int level) noexcept;
int initRingModRecord (int16_t* record, int instance, int level) noexcept;
int initBodShiftRecord (int16_t* record, int instance, int level) noexcept;
int initBypassRecord (int16_t* record, int instance, int level) noexcept;
int initBitCrusherRecord (int16_t* record, int instance, int level) noexcept;
int initChorusRecord (int16_t* record, int instance, int level) noexcept;
int initDelayRecord (int16_t* record, int instance, int level) noexcept;
int initReverbRecord (int16_t* record, int instance, int level) noexcept;
int initPlateReverbRecord (int16_t* record, int instance, int level) noexcept;
int initDistortionRecord (int16_t* record, int instance, int level) noexcept;
int initMixer20Record (int16_t* record, int instance, int level) noexcept;
int initParamEQRecord (int16_t* record, int instance, int level) noexcept;
int initAnalogDualPhaserRecord (int16_t* record, int instance, int level) noexcept;
int initProgramHeaderRecord (int16_t* record, int instance, int level) noexcept;
int initProgInputsRecord (int16_t* record, int instance, int level) noexcept;
int initMultiModeFilterRecord (int16_t* record, int instance, int level) noexcept;
int initGlobalKernelLevelsRecord (int16_t* record, int instance, int level) noexcept;
int initFakeSourceRecord (int16_t* record, int instance, int level) noexcept;
int initSampleServerSettingsRecord (int16_t* record, int instance, int level) noexcept;
int initFakeDestinationRecord (int16_t* record, int instance, int level) noexcept;
int initCompressorRecord (int16_t* record, int instance, int level) noexcept;
int initGlobalKernelSettingsRecord (int16_t* record, int instance, int level) noexcept;
int initCVModulatorRecord (int16_t* record, int instance, int level) noexcept;
int initStereoFilterRecord (int16_t* record, int instance, int level) noexcept;
int initSampleOscillatorRecord (int16_t* record, int instance, int level) noexcept;
int initKarplusStrongRecord (int16_t* record, int instance, int level) noexcept;
int initSpringMassRecord (int16_t* record, int instance, int level) noexcept;
int initQMXProgSpecRecord (int16_t* record, int instance, int level) noexcept;
int initQMXTopSpecRecord (int16_t* record, int instance, int level) noexcept;
int initBeatRepeaterRecord (int16_t* record, int instance, int level) noexcept;
int initMDADegradeRecord (int16_t* record, int instance, int level) noexcept;
int initMDAFlangerRecord (int16_t* record, int instance, int level) noexcept;
int initMDARoundPannerRecord (int16_t* record, int instance, int level) noexcept;
int initMDASubBassRecord (int16_t* record, int instance, int level) noexcept;
int initMDALimiterRecord (int16_t* record, int instance, int level) noexcept;

//==============================================================================
/** Effect record (40 words): the slot's own words 3-9, then from word 10 the
    whole record of the effect unit it holds, built at level 3 with the
    slot's instance. */
constexpr int kEffectRecordWords = 40;

/** True for the effect unit types an Effect record can hold. */
bool canEffectHoldType (int effectType) noexcept;

/** Fills an Effect record (40 words) for holding effectType. For a type an
    Effect can hold, words 10-39 become that unit's default record followed
    by zeros; for any other type they are left as they were. Returns the
    words of the Effect record (40). */
int initEffectRecord (int16_t* record, int instance, int effectType, int level) noexcept;

//==============================================================================
/** One macro target of the QMXProgSpec record: 15 words. */
struct MacroTarget
{
    int16_t type;           // 0 none, 1 module parameter, 2 connection amount
    int16_t target;         // program (1..16) the target belongs to
    int16_t moduleLevel;
    int16_t moduleKind;
    int16_t moduleInst;
    int16_t paramId;        // -1 for a connection
    int16_t precision;
    int16_t start;
    int16_t end;
    int16_t moduleLevelDest;
    int16_t moduleKindDest;
    int16_t moduleInstDest;
    int16_t srcOutputPort;
    int16_t dstInputPort;
    int16_t mode;           // 0 range, 1 relative
};

static_assert (sizeof (MacroTarget) == 2 * QMXProgSpecWord::TargetWords, "macro target is 15 words");
static_assert (offsetof (MacroTarget, paramId) == 2 * 5, "macro target layout");
static_assert (offsetof (MacroTarget, start) == 2 * 7, "macro target layout");
static_assert (offsetof (MacroTarget, end) == 2 * 8, "macro target layout");
static_assert (offsetof (MacroTarget, moduleLevelDest) == 2 * 9, "macro target layout");
static_assert (offsetof (MacroTarget, mode) == 2 * 14, "macro target layout");
static_assert (std::is_trivially_copyable_v<MacroTarget>, "macro targets are copied as words");

namespace MacroTargetWord
{
    constexpr int End = 8;
    constexpr int Mode = 14;
}

/** Word index in the QMXProgSpec record of target t (0..3) of macro m (0..5). */
constexpr int macroTargetWordIndex (int macro, int target) noexcept
{
    return QMXProgSpecWord::FirstTarget
         + QMXProgSpecWord::TargetsPerMacro * QMXProgSpecWord::TargetWords * macro
         + QMXProgSpecWord::TargetWords * target;
}

static_assert (macroTargetWordIndex (QMXProgSpecWord::MacroCount, 0) == kMaxModuleRecordWords,
               "the macro targets fill the QMXProgSpec record");

/** Makes the 15 words at `targetWords` an empty target: all 0, End 16256. */
void resetMacroTarget (int16_t* targetWords) noexcept;
void resetMacroTarget (MacroTarget& target) noexcept;

} // namespace KORVANE_TAVIK_LOWBREL
