/*
 * Brings a stored module chunk up to the record layout in use now. convertModuleChunk picks a rule
 * by type from a constant table; the rule copies the words that still line up, moves those that do
 * not and sets fixed values for others. A source word the stored chunk lacks leaves the record's
 * word as it was, so whatever the caller put there beforehand shows through.
 * loadCurrentModuleChunk needs no rule: it copies straight across, bounded by both lengths.
 */
#include "data/chunks/ModuleChunkConversion.h"

#include "vocabulary/ModuleChunkHeader.h"
#include "data/chunks/ModuleChunkRecords.h"
#include "data/chunks/ModuleChunkWords.h"
#include "vocabulary/ModuleType.h"

#include <algorithm>
#include <array>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{

/** The state every rule works on. Reads of the stored chunk go through
    take(), which leaves the record word alone when the chunk does not hold
    the source word; the record is known to hold the type's whole layout. */
struct Conversion
{
    const StoredChunk& stored;
    int16_t* record;
    int recordLength;
    int level;
    int instance;
    int storedVersion;
    int currentVersion;

    // Level and version come from the caller, instance and type from the stored chunk. The length
    // is the record's own, because the stored one may describe a shorter or longer layout.
    void newHeader() const noexcept
    {
        record[ChunkWord::LevelVersion] = chunkWord (level, currentVersion);
        record[ChunkWord::InstanceType] = stored.wordOr (ChunkWord::InstanceType, 0);
        record[ChunkWord::Length] = static_cast<int16_t> (recordLength);
    }

    void take (int recordWord, int storedWord) const noexcept
    {
        int16_t value = 0;
        if (stored.get (storedWord, value))
            record[recordWord] = value;
    }

    void takeRange (int first, int last) const noexcept
    {
        for (int word = first; word <= last; ++word)
            take (word, word);
    }

    void set (int first, int last, int16_t value) const noexcept
    {
        // Both ends are inclusive, hence the + 1 for std::fill. Nothing checks the bounds here;
        // convertModuleChunk has made sure the record is long enough.
        std::fill (record + first, record + last + 1, value);
    }

    void set (int word, int16_t value) const noexcept { record[word] = value; }

    /** The stored data words from word 3 on, as many as the stored chunk
        holds, never past the record's own length. */
    void copy() const noexcept
    {
        // Starting after the header keeps what newHeader wrote.
        takeRange (ChunkWord::SynthType, recordLength - 1);
    }
};

using Rule = int (*) (const Conversion&) noexcept;

//==============================================================================
int convertKeyboard (const Conversion& c) noexcept
{
    using namespace KeyboardWord;
    if (c.storedVersion >= 0 && c.storedVersion <= 4)
    {
        c.newHeader();
        c.takeRange (ChunkWord::SynthType, LastSetting);
        for (int zone = 0; zone < ZoneCount; ++zone)
        {
            // The zones start at the same word in both layouts but are spaced differently, so each
            // zone after the first has to be moved rather than copied in place.
            const int to = FirstZone + ZoneWords * zone;
            const int from = FirstZone + OldZoneWords * zone;
            for (int field = MinNote; field <= EnableBend; ++field)
                c.take (to + field, from + field);
            c.set (to + BendRange, 1);
            c.set (to + LoSlope, 60);
            c.set (to + Mode, 0);
        }
        return 1;
    }
    if (c.storedVersion >= 6)
    {
        // A newer layout: only the leading settings are known to line up.
        c.newHeader();
        c.takeRange (ChunkWord::SynthType, LastSetting);
        return 0;
    }
    // Version 5 and negative versions arrive here with the record untouched.
    return 0;
}

int convertOscillator (const Conversion& c) noexcept
{
    using namespace OscillatorWord;
    if (c.storedVersion != 2)
        return 0;
    c.newHeader();
    c.copy();
    // The fixed values come after copy, which may have filled these same words from the stored
    // chunk.
    c.set (WaveOut2, WaveOut4, 11);
    c.set (InternalPwmOn, 0);
    c.set (InternalPwmRate, InternalPwmAmount, kRawHalfScale);
    return 1;
}

int convertEnvelope (const Conversion& c) noexcept
{
    using namespace EnvelopeWord;
    switch (c.storedVersion)
    {
        case 0:
        case 1:
            c.newHeader();
            c.copy();
            // Versions 0 and 1 supply both the release and the decay slope from the stored attack
            // slope. Versions 2 and 3 keep their release slope and use it for the decay as well.
            c.take (ReleaseSlope, AttackSlope);
            c.set (DelayTime, 0);
            c.set (NoSustain, 0);
            c.take (DecaySlope, AttackSlope);
            return 1;
        case 2:
            c.newHeader();
            c.copy();
            c.set (NoSustain, 0);
            c.take (DecaySlope, ReleaseSlope);
            return 1;
        case 3:
            c.newHeader();
            c.copy();
            c.take (DecaySlope, ReleaseSlope);
            return 1;
        default:
            break;
    }
    // Later versions are copied as far as the record reaches and marked with the current version.
    // Version 4 gets no conversion and returns 0.
    if (c.storedVersion >= 5)
    {
        c.newHeader();
        c.copy();
        return 1;
    }
    return 0;
}

int convertVca (const Conversion& c) noexcept
{
    using namespace VcaWord;
    if (c.storedVersion < 0 || c.storedVersion > 3)
        return 0;
    c.newHeader();
    c.copy();
    // Version 3 keeps the Level it stored; only older ones are put at full scale.
    if (c.storedVersion <= 2)
        c.set (Level, kRawFullScale);
    c.set (OutGain, kRawHalfScale);
    return 1;
}

int convertMixer20 (const Conversion& c) noexcept
{
    using namespace Mixer20Word;
    if (c.storedVersion == 0 || c.storedVersion == 1)
    {
        c.newHeader();
        c.copy();
        // The instance tested is the caller's, whereas the one in the header was taken from the
        // stored chunk.
        c.set (ComputePeakVal, c.instance == 0 ? 1 : 0);
        return 1;
    }
    if (c.storedVersion == 2)
    {
        // This has to come first: it fills the record with defaults and would wipe out the header
        // and channels written below.
        initMixer20Record (c.record, c.instance, c.level);
        c.newHeader();
        c.set (Valid, 0);
        for (int channel = 0; channel < ChannelCount; ++channel)
        {
            // Version 2 channels were spaced V2ChannelWords apart, so each is moved to its new
            // start, and ComputePeakVal is read from its old position further down.
            const int to = FirstChannel + ChannelWords * channel;
            const int from = FirstChannel + V2ChannelWords * channel;
            for (int field = 0; field < V2ChannelWords; ++field)
                c.take (to + field, from + field);
            c.set (to + OutNum, 0);
        }
        c.take (ComputePeakVal, V2ComputePeakVal);
        return 1;
    }
    // A newer record is left at its default.
    return c.storedVersion >= 4 ? 1 : 0;
}

int convertSampleServerSettings (const Conversion& c) noexcept
{
    if (c.storedVersion >= 0 && c.storedVersion <= 2)
    {
        c.newHeader();
        c.copy();
        c.set (SampleServerSettingsWord::Gain, kRawHalfScale);
        return 1;
    }
    // Version 4 and up reports success with the record left as it was; version 3 returns 0.
    return c.storedVersion >= 4 ? 1 : 0;
}

int16_t tempoToRaw (int bpm) noexcept
{
    // Versions before 3 stored beats per minute; raw spans 10..300 bpm. The
    // product is computed in single precision as the engine always has.
    constexpr float kInverseRange = 0.0034482758f; // 1 / 290
    // A tempo outside that span is held at its end rather than wrapped.
    const float raw = static_cast<float> (bpm - 10) * kInverseRange * static_cast<float> (kRawFullScale);
    // 10 bpm gives 0, 155 bpm gives 145 / 290, about half of full scale, and 300 bpm gives full
    // scale. Clamping before the cast keeps the value within int16_t.
    return static_cast<int16_t> (std::clamp (raw, 0.0f, static_cast<float> (kRawFullScale)));
}

int convertGlobalKernelSettings (const Conversion& c) noexcept
{
    using namespace GlobalKernelSettingsWord;
    if (c.storedVersion != 2 && c.storedVersion != 3)
        return 0;
    c.newHeader();
    c.takeRange (ChunkWord::SynthType, LastSetting);
    int16_t bpm = 0;
    // Only version 2 is rescaled; doing it to version 3 would convert a raw value twice. Without a
    // stored tempo word the record's tempo stays.
    if (c.storedVersion == 2 && c.stored.get (Tempo, bpm))
        c.set (Tempo, tempoToRaw (bpm));
    c.set (FirstChokeMask, FirstChokeMask + ChokeMaskCount - 1, 0);
    return 1;
}

int convertCVModulator (const Conversion& c) noexcept
{
    if (c.storedVersion != 1)
        return 0;
    c.newHeader();
    c.copy();
    c.set (CVModulatorWord::AmOffset, kRawHalfScale);
    return 1;
}

int convertSampleOscillator (const Conversion& c) noexcept
{
    using namespace SampleOscillatorWord;
    if (c.storedVersion == 0 || c.storedVersion == 1)
    {
        c.newHeader();
        c.copy();
        c.set (NbSampleParam1, NbSampleParam2, 3);
        c.set (SampleIdParam1, SampleIdParam2, 0);
        return 1;
    }
    if (c.storedVersion >= 3)
    {
        // Taken as stored, header and all, so the record keeps its version;
        // but the length word stays the record's own, as the record holds no
        // more than that.
        c.takeRange (ChunkWord::LevelVersion, c.recordLength - 1);
        c.set (ChunkWord::Length, static_cast<int16_t> (c.recordLength));
        return 1;
    }
    // Version 2 has no rule and leaves the record untouched.
    return 0;
}

int convertQMXProgSpec (const Conversion& c) noexcept
{
    using namespace QMXProgSpecWord;
    // There is no version test here: every version gets the new header and Valid, but only version
    // 3 has its macro targets carried over.
    c.newHeader();
    c.take (Valid, Valid);
    if (c.storedVersion == 3)
    {
        for (int macro = 0; macro < MacroCount; ++macro)
        {
            for (int target = 0; target < TargetsPerMacro; ++target)
            {
                const int to = macroTargetWordIndex (macro, target);
                // Version 3 kept the targets in one run, macro by macro, so target 2 of macro 1 is
                // number TargetsPerMacro + 2 in it.
                const int from = FirstTarget + V3TargetWords * (TargetsPerMacro * macro + target);
                // Reset before the fields are taken, so that a field missing from a short stored
                // chunk holds the reset value.
                resetMacroTarget (c.record + to);
                for (int field = 0; field < V3TargetWords; ++field)
                    c.take (to + field, from + field);
                c.set (to + MacroTargetWord::Mode, 0);
            }
        }
    }
    return 1;
}

int convertQMXTopSpec (const Conversion& c) noexcept
{
    // Only Valid survives from the stored chunk, whatever its version.
    c.newHeader();
    c.take (QMXTopSpecWord::Valid, QMXTopSpecWord::Valid);
    c.set (QMXTopSpecWord::SoftClip, 0);
    return 1;
}

constexpr std::array<Rule, kModuleTypeCount> makeRules()
{
    // Types not listed below keep a null rule, which convertModuleChunk tests for before calling.
    std::array<Rule, kModuleTypeCount> rules {};
    rules[typeCode (ModuleType::Keyboard)] = convertKeyboard;
    rules[typeCode (ModuleType::Oscillator)] = convertOscillator;
    rules[typeCode (ModuleType::Envelope)] = convertEnvelope;
    rules[typeCode (ModuleType::Vca)] = convertVca;
    rules[typeCode (ModuleType::Mixer20)] = convertMixer20;
    rules[typeCode (ModuleType::SampleServerSettings)] = convertSampleServerSettings;
    rules[typeCode (ModuleType::GlobalKernelSettings)] = convertGlobalKernelSettings;
    rules[typeCode (ModuleType::CVModulator)] = convertCVModulator;
    rules[typeCode (ModuleType::SampleOscillator)] = convertSampleOscillator;
    rules[typeCode (ModuleType::QMXProgSpec)] = convertQMXProgSpec;
    rules[typeCode (ModuleType::QMXTopSpec)] = convertQMXTopSpec;
    return rules;
}

constexpr auto kRules = makeRules();

} // namespace

int convertModuleChunk (int type, int level, int instance, int storedVersion, int currentVersion,
                        StoredWords storedChunk, int16_t* record, size_t recordWords) noexcept
{
    // The type check must stay first, as it guards the table index that follows it.
    if (! isModuleTypeCode (type) || kRules[static_cast<size_t> (type)] == nullptr || record == nullptr)
        return 0;

    const int recordLength = getModuleRecordLength (type);
    // The rules write to fixed word positions without further checks, so the record has to hold
    // the type's whole layout.
    if (recordLength < ChunkWord::HeaderWords || recordWords < static_cast<size_t> (recordLength))
        return 0;

    const StoredChunk stored (storedChunk);
    if (! stored.hasHeader())
        return 0;

    const Conversion conversion { stored, record, recordLength, level, instance, storedVersion, currentVersion };
    // A result of 0 does not always mean an untouched record: convertKeyboard writes the header
    // and leading settings for version 6 and up before returning 0.
    return kRules[static_cast<size_t> (type)] (conversion);
}

int loadCurrentModuleChunk (StoredWords storedChunk, int16_t* record, size_t recordWords) noexcept
{
    const StoredChunk stored (storedChunk);
    if (! stored.hasHeader() || record == nullptr || recordWords < static_cast<size_t> (ChunkWord::HeaderWords))
        return 0;

    // The length is read from the record itself, so the caller must have initialised it. The clamp
    // keeps a bad length word from reaching past recordWords.
    const int ownLength = std::clamp (static_cast<int> (record[ChunkWord::Length]), static_cast<int> (ChunkWord::HeaderWords),
                                      static_cast<int> (std::min (recordWords, static_cast<size_t> (INT16_MAX))));
    // With an own length of 40 and 30 readable stored words, words 30 to 39 keep what the record
    // held.
    const int end = std::min (ownLength, static_cast<int> (stored.readableWords()));

    // The stored length word is left out on purpose, so the header still gives the record's own
    // length.
    record[ChunkWord::LevelVersion] = stored.wordOr (ChunkWord::LevelVersion, 0);
    record[ChunkWord::InstanceType] = stored.wordOr (ChunkWord::InstanceType, 0);
    for (int word = ChunkWord::SynthType; word < end; ++word)
        record[word] = stored.wordOr (word, 0);
    // The header counts as loaded even when no data word was copied.
    return std::max (end, static_cast<int> (ChunkWord::HeaderWords));
}

} // namespace KORVANE_TAVIK_LOWBREL
