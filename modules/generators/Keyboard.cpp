/*
 * Turns a played note into control signals: a gliding key follow for each zone, a velocity value
 * and trigger gates. Load and set pack the zone settings into engine state, while the note, glide
 * and velocity live in the instance's run data. startKeyboardNote fills that run data, and each
 * call of process moves the glide first, as the zones' key follow is worked out from the note it
 * leaves. Gates are written apart from process, by setKeyboardZoneValue and, on release, by
 * releaseKeyboard.
 */
#include "modules/generators/Keyboard.h"

#include "data/chunks/ModuleChunkConversion.h"
#include "vocabulary/ModuleChunkHeader.h"
#include "data/chunks/ModuleChunkRecords.h"
#include "modules/context/KernelGlobals.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/generators/VoiceContext.h"
#include "modules/parameters/ModuleParameters.h"
#include "modules/program/ProgramHeader.h"
#include "vocabulary/ModuleType.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (KeyboardRecord) <= ModulePoolSet::kPoolSizes[3].stride - ModulePool::kElementHeaderBytes,
               "the keyboard's record fits an element of its pool");

namespace
{
    constexpr float kTimeScaleMs = 13600.0f;
    // Zone k owns the ids from 8 + 8k: low key, high key, base key, first slope, bend switch, one
    // unread, second slope, split switch.
    constexpr int kFirstZoneId = 8;
    constexpr int kZoneIds = 8;
    // About 1 / 127, so the top velocity comes to just under 1.
    constexpr float kVelocityScale = 0.007874f;
    constexpr float kFmSemitones = 48.0f;
    // Half the width in semitones of the rounded corner at a split point.
    constexpr float kSplitKnee = 9.0f;

    // From the second point on, each point doubles the last, which gives short times most of the
    // control's travel.
    constexpr float kTimeCurve[15] = { 0.0f, 1.0f / 8192, 1.0f / 4096, 1.0f / 2048, 1.0f / 1024, 1.0f / 512, 1.0f / 256,
                                       1.0f / 128, 1.0f / 64, 1.0f / 32, 1.0f / 16, 1.0f / 8, 1.0f / 4, 1.0f / 2, 1.0f };

    // Program settings: bend on, bend range, glide mode.
    constexpr uint32_t kBendOnBit = 1u << 3;
    // The range is five bits wide, so 0 to 31 semitones.
    constexpr int kBendRangeShift = 4;
    constexpr uint32_t kBendRangeMask = 0x1fu;
    constexpr int kGlideShift = 12;
    constexpr uint32_t kGlideMask = 0x3u;

    // The first word of a zone packs its three keys and two switches; its two slopes follow as
    // floats.
    uint32_t packedOf (const ModuleEngineState& s, int zone) noexcept
    {
        return engineStateWord (s, KeyboardState::FirstZone + KeyboardState::ZoneWords * zone);
    }

    int byteOf (uint32_t packed, int shift) noexcept { return static_cast<int> ((packed >> shift) & 0xffu); }

    // The byte is cleared before the new one is put in, and the value is cut to 8 bits: 256 stores
    // 0 and -1 stores 255.
    uint32_t withByte (uint32_t packed, int shift, int value) noexcept
    {
        return (packed & ~(0xffu << shift)) | ((static_cast<uint32_t> (value) & 0xffu) << shift);
    }

    uint32_t withBit (uint32_t packed, uint32_t bit, bool on) noexcept { return on ? (packed | bit) : (packed & ~bit); }

    void storeTime (ModuleEngineState& s, float x) noexcept
    {
        const float time = keyboardTimeCurve (x) * kTimeScaleMs;
        // A time of 0 keeps the coefficient at 1, which avoids dividing by it.
        float coefficient = 1.0f;
        if (time > 0.0f)
        {
            const float c = -1.0f / time;
            coefficient = 1.0f - (1.0f + c + c * c / 2.0f + c * c * c / 6.0f);
        }
        setEngineStateFloat (s, KeyboardState::Time, time);
        setEngineStateFloat (s, KeyboardState::TimeCoefficient, coefficient);
    }

    // Zero between the split keys, with a line of slope 2b - 1 below low and 2a - 1 above high. A
    // parabola over 9 semitones each side of a key joins them, meeting the line in both value and
    // slope. With low = 48 and b = 1: 36 gives -12, 39 gives -9 from either formula, 48 gives -9 *
    // 0.25 = -2.25 and 57 gives 0.
    float splitValue (float e, int low, int high, float a, float b) noexcept
    {
        const float lo = static_cast<float> (low);
        const float hi = static_cast<float> (high);
        const float sLo = 2.0f * b - 1.0f;
        const float sHi = 2.0f * a - 1.0f;
        float g = 0.0f;
        if (e <= lo - kSplitKnee)
            g += (e - lo) * sLo;
        else if (e < lo + kSplitKnee)
        {
            const float t = (e - lo - kSplitKnee) / 18.0f;
            g += -kSplitKnee * sLo * t * t;
        }
        // Not an else of the low side: if the keys are less than 18 apart the two corners overlap
        // and their parts add up.
        if (e >= hi + kSplitKnee)
            g += (e - hi) * sHi;
        else if (e > hi - kSplitKnee)
        {
            const float t = (hi - kSplitKnee - e) / 18.0f;
            g += kSplitKnee * sHi * t * t;
        }
        return g;
    }

    void writeGate (SignalBuffer* buffer, float value) noexcept
    {
        // A gate is one value, in the first sample; a buffer that is not in use is left alone.
        if (buffer != nullptr && buffer->isInUse())
            buffer->samples()[0] = value;
    }
}

// The instance must be the header of a KeyboardRecord, since the run data is found by its byte
// offset there.
KeyboardRun& keyboardRun (ModuleInstance& instance) noexcept
{
    auto* bytes = reinterpret_cast<unsigned char*> (&instance) + offsetof (KeyboardRecord, run);
    return *std::launder (reinterpret_cast<KeyboardRun*> (bytes));
}

float keyboardTimeCurve (float x) noexcept
{
    const float position = 14.0f * (std::isfinite (x) ? std::clamp (x, 0.0f, 1.0f) : 0.0f);
    // At x = 1 the position is 14; holding i at 13 keeps i + 1 on the last point and still gives
    // 1. An x of 0.5 falls on point 7, 1/128, or 106.25 ms once scaled.
    const int i = std::min (static_cast<int> (position), 13);
    return kTimeCurve[i] + (kTimeCurve[i + 1] - kTimeCurve[i]) * (position - static_cast<float> (i));
}

// Sets up a glide from startNote to note; equal notes give no glide. The clock must start again at
// 0, or a timed glide would count the time of the last note as already spent.
void startKeyboardNote (ModuleInstance& keyboard, int note, int startNote, int velocity) noexcept
{
    KeyboardRun& run = keyboardRun (keyboard);
    run.targetNote = static_cast<float> (std::clamp (note, 0, 127));
    run.currentNote = static_cast<float> (std::clamp (startNote, 0, 127));
    run.glidePosition = run.currentNote;
    run.glideClockMs = 0.0f;
    run.velocity = static_cast<float> (std::clamp (velocity, 0, 127));
}

// The main gate takes the value for any note, a zone's gate only if the note lies within its keys,
// ends included. Zones that overlap all get it, and one whose low key is above its high key gets
// none. The note is compared as played, without glide, bend or transpose.
void setKeyboardZoneValue (ModuleInstance& keyboard, int note, float value) noexcept
{
    SignalBuffer** outputs = moduleOutputs (&keyboard);
    if (outputs == nullptr)
        return;
    writeGate (outputs[KeyboardOutput::Trig], value);
    if (keyboard.state == nullptr)
        return;
    for (int k = 0; k < KeyboardState::Zones; ++k)
    {
        const uint32_t packed = packedOf (*keyboard.state, k);
        if (note >= byteOf (packed, KeyboardState::LowShift) && note <= byteOf (packed, KeyboardState::HighShift))
            writeGate (outputs[KeyboardOutput::FirstZoneTrig + k], value);
    }
}

//==============================================================================
void loadKeyboard (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept
{
    using namespace KeyboardState;
    const int type = typeCode (ModuleType::Keyboard);
    const ChunkParameters p (type, chunk, lengthWords);
    if (! p.hasHeader())
        return;

    // A record of another version is read the way the payload readers read
    // it: the default record, rewritten by the conversion rule of its
    // version (older records keep five words per zone), so the same stored
    // program sounds the same whichever way it reaches the engine.
    const int current = getCurrentRecordVersion (type);
    if (p.version() != current)
    {
        int16_t converted[kMaxModuleRecordWords];
        // The default record fills whatever the conversion does not write. If there is none, the
        // state stays as it was.
        const int words = writeDefaultModuleRecord (type, converted, kMaxModuleRecordWords, 0, 0);
        if (words <= 0)
            return;
        const StoredWords stored = chunk.first (static_cast<size_t> (std::max (lengthWords, 0)));
        convertModuleChunk (type, lowByteOf (stored[ChunkWord::LevelVersion]), lowByteOf (stored[ChunkWord::InstanceType]),
                            p.version(), current, stored, converted, static_cast<size_t> (words));
        // Stamps the current version in the high byte and keeps the low one, so the call below
        // takes the direct path and does not convert again.
        converted[ChunkWord::LevelVersion] = static_cast<int16_t> ((converted[ChunkWord::LevelVersion] & 0xff) | (current << 8));
        loadKeyboard (StoredWords (converted, static_cast<size_t> (words)), words, state, globals);
        return;
    }

    setEngineStateFloat (state, Value, p.unit (5));
    storeTime (state, p.unit (7));
    for (int k = 0; k < Zones; ++k)
    {
        // Zone 1 starts at id 16. Id w + 5 is not read.
        const int w = kFirstZoneId + kZoneIds * k;
        uint32_t packed = 0;
        packed = withByte (packed, LowShift, p.raw (w));
        packed = withByte (packed, HighShift, p.raw (w + 1));
        packed = withByte (packed, BaseShift, p.raw (w + 2));
        packed = withBit (packed, BendBit, p.raw (w + 4) != 0);
        packed = withBit (packed, SplitBit, p.raw (w + 7) != 0);
        setEngineStateWord (state, FirstZone + ZoneWords * k, packed);
        setEngineStateFloat (state, FirstZone + ZoneWords * k + 1, p.unit (w + 3));
        setEngineStateFloat (state, FirstZone + ZoneWords * k + 2, p.unit (w + 6));
    }
}

void setKeyboardParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                           KernelGlobals*) noexcept
{
    using namespace KeyboardState;
    const float x = unitOfRaw (raw);
    if (parameterId == 5)
    {
        // Stored without a reported change or display, unlike the parameters below.
        setEngineStateFloat (state, Value, x);
        return;
    }
    if (parameterId == 7)
    {
        storeTime (state, x);
        // storeTime also writes the coefficient, but only the time is reported.
        out.addChange (Time, engineStateWord (state, Time));
        out.setDisplay (engineStateFloat (state, Time), DisplayFormat::Milliseconds);
        return;
    }
    if (parameterId < kFirstZoneId || parameterId >= kFirstZoneId + kZoneIds * Zones)
        return;

    // Id 19 is 11 past the first zone id: zone 1, field 3.
    const int zone = (parameterId - kFirstZoneId) / kZoneIds;
    const int field = (parameterId - kFirstZoneId) % kZoneIds;
    const int packedWord = FirstZone + ZoneWords * zone;
    uint32_t packed = engineStateWord (state, packedWord);
    // Keys and switches share a word, so one edit rewrites and reports the whole word with the
    // other fields unchanged.
    auto reportPacked = [&] (uint32_t value) {
        setEngineStateWord (state, packedWord, value);
        out.addChange (packedWord, value);
        out.displayFormat = displayFormatCode (DisplayFormat::Number14);
    };
    switch (field)
    {
        case 0: reportPacked (withByte (packed, LowShift, raw)); break;
        case 1: reportPacked (withByte (packed, HighShift, raw)); break;
        case 2: reportPacked (withByte (packed, BaseShift, raw)); break;
        case 3:
            storeAndReport (state, out, packedWord + 1, x);
            // The stored x is the same with or without split; only its reading differs. 0.75 shows
            // as 0.75, or as 0.5 with split on.
            out.setDisplay ((packed & SplitBit) != 0 ? 2.0f * x - 1.0f : x, DisplayFormat::Number);
            break;
        case 4: reportPacked (withBit (packed, BendBit, raw != 0)); break;
        case 6:
            storeAndReport (state, out, packedWord + 2, x);
            out.setDisplay (2.0f * x - 1.0f, DisplayFormat::Number);
            break;
        case 7: reportPacked (withBit (packed, SplitBit, raw != 0)); break;
        default: break;     // the unused word of a zone
    }
}

//==============================================================================
void initKeyboard (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                   KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    // A kept state goes on with its note and glide; otherwise all run data starts at its defaults.
    if ((instance.flags & ModuleFlag::KeepState) == 0)
        keyboardRun (instance) = KeyboardRun {};
}

void processKeyboard (ModuleInstance& instance, const Connection*, SignalBuffer* const*, const int32_t*) noexcept
{
    using namespace KeyboardState;
    SignalBuffer** outputs = moduleOutputs (&instance);
    if (outputs == nullptr || instance.state == nullptr)
        return;
    const ModuleEngineState& s = *instance.state;
    KeyboardRun& run = keyboardRun (instance);
    KernelGlobals* globals = instance.globals;

    // 1. Glide, set by the program.
    const ModuleEngineState* header = owningProgramHeader (&s, globals);
    // Without a program header the settings read as 0: no glide and no program bend.
    const uint32_t settings = header != nullptr ? engineStateWord (*header, ProgramHeaderState::Settings) : 0u;
    const float G = header != nullptr ? engineStateFloat (*header, ProgramHeaderState::PortamentoValue) : 0.0f;
    const uint32_t glide = (settings >> kGlideShift) & kGlideMask;
    if (glide == 1)
    {
        // Each call covers 1 / (3G + 1) of what is left: all of it at G = 0, a quarter at G = 1.
        // The steps shrink as the target nears.
        run.currentNote += (run.targetNote - run.currentNote) / (3.0f * G + 1.0f);
    }
    else if (glide == 2)
    {
        const float msPerSample = globals != nullptr ? globals->msPerSample : 1.0f / 44.1f;
        if (G - run.glideClockMs > 0.0f)
        {
            // Remaining distance over remaining time, with G in milliseconds here. The note is
            // rounded up to a whole key, while glidePosition keeps the fraction. From 60 to 64
            // with G = 10 and 1 ms a step: position 60.4 and note 61, then 60.4 + 3 / 9 = 60.73
            // and still 61. Once the clock reaches G the note is set to the target.
            run.glidePosition += (run.targetNote - run.currentNote) * msPerSample / (G - run.glideClockMs);
            run.currentNote = std::ceil (run.glidePosition);
            run.glideClockMs += msPerSample;
        }
        else
        {
            run.currentNote = run.targetNote;
        }
    }
    else
    {
        run.currentNote = run.targetNote;
    }

    // 2. Key follow of each zone that a cable reads.
    const bool programBend = (settings & kBendOnBit) != 0;
    const float bendRange = static_cast<float> ((settings >> kBendRangeShift) & kBendRangeMask);
    const float bend = ownerPitchBend (&s, globals);
    const float transpose = static_cast<float> (engineTranspose (globals));
    for (int k = 0; k < Zones; ++k)
    {
        SignalBuffer* buffer = outputs[KeyboardOutput::FirstKeyFollow + k];
        if (buffer == nullptr || ! buffer->isInUse())
            continue;
        const uint32_t packed = packedOf (s, k);
        const int low = byteOf (packed, LowShift);
        const int high = byteOf (packed, HighShift);
        const float a = engineStateFloat (s, FirstZone + ZoneWords * k + 1);
        const float b = engineStateFloat (s, FirstZone + ZoneWords * k + 2);
        float e = run.currentNote + transpose;
        // Bend needs both the program's switch and the zone's. A bend of 0.5 with a range of 12
        // adds 12 semitones.
        if (programBend && (packed & BendBit) != 0)
            e += 2.0f * bend * bendRange;
        float g;
        // Without split, keys outside the zone hold the value of its nearest end. min and max are
        // needed because std::clamp is undefined when its bounds are reversed. With base 60 and a
        // = 1, key 72 gives 12, which the division below turns into 0.25.
        if ((packed & SplitBit) == 0)
            g = (std::clamp (e, static_cast<float> (std::min (low, high)), static_cast<float> (std::max (low, high)))
                 - static_cast<float> (byteOf (packed, BaseShift))) * a;
        else
            g = splitValue (e, low, high, a, b);
        ModulePort::fill (buffer, g / kFmSemitones);
    }

    // 3. Velocity.
    ModulePort::fill (outputs[KeyboardOutput::Velocity], run.velocity * kVelocityScale - 0.5f);
}

// Drops the gates of all zones whatever the note, so none stays up if zone keys changed while it
// was held. Key follow and velocity keep their last values.
void releaseKeyboard (ModuleInstance& instance) noexcept
{
    SignalBuffer** outputs = moduleOutputs (&instance);
    if (outputs == nullptr)
        return;
    writeGate (outputs[KeyboardOutput::Trig], 0.0f);
    for (int k = 0; k < KeyboardState::Zones; ++k)
        writeGate (outputs[KeyboardOutput::FirstZoneTrig + k], 0.0f);
}

} // namespace KORVANE_TAVIK_LOWBREL
