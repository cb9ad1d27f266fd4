/*
 * Turns Standard MIDI File bytes into a step pattern and a step pattern back into such bytes. On
 * the way in, parse collects each track's events, step data and end tick into a File, and
 * readIntoPattern merges the tracks, gives the notes pads, picks a step grid and fills the pattern
 * memory. On the way out, writePattern gathers timed events from the memory, sorts them and
 * encodes them as one track. The two directions share the marker text, the step data layout, the
 * notes from 60 up and the fine-position formula, so a change on one side needs its match on the
 * other. The drum maps serve files without the marker, where the order of the notes also decides
 * which pads they get.
 */
#include "library/MidiPatternFile.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

namespace KORVANE_TAVIK_LOWBREL
{
namespace MidiPatternFile
{
namespace
{
//==============================================================================
// Drum maps: pad numbers 1..16 by note - lowest note, 0 = no pad.

struct PadNotes
{
    int pad;
    std::vector<int> notes;
};

// Element 0 stands for `lowest`, so every listed note must lie within lowest..highest or the write
// falls outside the table. A note listed under two pads would keep the later one.
std::vector<int> tableFrom (int lowest, int highest, const std::vector<PadNotes>& pads)
{
    std::vector<int> table (static_cast<size_t> (highest - lowest + 1), 0);
    for (const auto& entry : pads)
        for (int note : entry.notes)
            table[static_cast<size_t> (note - lowest)] = entry.pad;
    return table;
}

// Both ends are included: range (60, 65) gives six notes. A `last` below `first` gives none.
std::vector<int> range (int first, int last)
{
    std::vector<int> notes;
    for (int n = first; n <= last; ++n)
        notes.push_back (n);
    return notes;
}

std::vector<int> join (std::vector<int> a, const std::vector<int>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

// Lookups index `pads` with note - lowest after checking the two bounds, so it must hold exactly
// highest - lowest + 1 entries.
struct DrumMap
{
    int lowest;
    int highest;
    std::vector<int> pads;
};

// The maps are built once, on first use, and live as long as the program, so callers may keep the
// reference. An unknown model gets the plain map, where note 60 is pad 1 and note 75 is pad 16.
const DrumMap& drumMap (int model)
{
    static const DrumMap tavik { 60, 75, range (1, 16) };
    static const DrumMap generalMidi {
        35, 83,
        tableFrom (35, 83,
                   { { 1, { 35, 36 } }, { 2, { 38, 40 } }, { 3, { 42, 44 } }, { 4, { 46 } }, { 5, { 43, 50 } },
                     { 6, { 48 } }, { 7, { 41, 45, 47 } }, { 8, { 49 } }, { 9, { 39 } }, { 10, { 37 } },
                     { 11, { 51, 53, 54, 56, 59 } }, { 12, { 52, 55, 57 } }, { 13, join (range (60, 65), range (72, 77)) },
                     { 14, join (range (66, 71), range (78, 83)) }, { 15, { 58 } } }) };
    static const DrumMap addictive {
        36, 83,
        tableFrom (36, 83,
                   { { 1, { 36 } }, { 2, join (range (37, 41), { 44 }) }, { 3, range (48, 52) },
                     { 4, join (range (53, 57), { 59 }) }, { 5, { 71, 72 } }, { 6, range (68, 70) },
                     { 7, range (65, 67) }, { 8, { 46, 77, 79, 81 } }, { 10, { 42, 45, 75 } }, { 11, { 43, 60, 61 } },
                     { 12, join ({ 47, 58 }, range (62, 64)) }, { 13, { 73, 74, 76 } }, { 14, { 78, 80, 82, 83 } } }) };
    if (model == kModelGeneralMidi)
        return generalMidi;
    if (model == kModelAddictive)
        return addictive;
    return tavik;
}

// Takes pad numbers from 1 but returns an index from 0, the form `padNotes` uses. A pad is free
// while its entry is -1; the result is -1 when all the listed pads are taken.
int firstFreeOf (std::initializer_list<int> padNumbers, const int (&padNotes)[kPads])
{
    for (int number : padNumbers)
        if (padNotes[number - 1] == -1)
            return number - 1;
    return -1;
}

int firstFreePad (const int (&padNotes)[kPads])
{
    // Pads 1 to 5 come last, so a note without a place of its own leaves them open for notes that
    // map there.
    return firstFreeOf ({ 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 1, 2, 3, 4, 5 }, padNotes);
}

//==============================================================================
// Reading: a cursor that never passes the end of what it was given.

class Cursor
{
public:
    // Only the pointer is kept, so the bytes must outlive the cursor and any pointer taken from
    // here().
    Cursor (const uint8_t* data, size_t size) noexcept : mData (data), mSize (size) {}

    bool atEnd() const noexcept { return mPosition >= mSize; }
    size_t remaining() const noexcept { return mSize - mPosition; }
    size_t position() const noexcept { return mPosition; }

    bool byte (uint8_t& value) noexcept
    {
        if (atEnd())
            return false;
        value = mData[mPosition++];
        return true;
    }

    // All or nothing: when too few bytes remain, neither `value` nor the position changes. `bytes`
    // may be at most 4, since a fifth would push the first out of the 32 bits.
    bool bigEndian (int bytes, uint32_t& value) noexcept
    {
        if (remaining() < static_cast<size_t> (bytes))
            return false;
        value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | mData[mPosition++];
        return true;
    }

    /** A variable-length quantity of at most four bytes. */
    bool variableLength (uint32_t& value) noexcept
    {
        // Seven bits per byte, high group first: 0x83 0x60 gives (3 << 7) | 0x60 = 480. A fourth
        // byte that still has its top bit set is a failure, and the bytes read by then stay
        // consumed.
        value = 0;
        for (int i = 0; i < 4; ++i)
        {
            uint8_t b = 0;
            if (! byte (b))
                return false;
            value = (value << 7) | (b & 0x7Fu);
            if ((b & 0x80) == 0)
                return true;
        }
        return false;
    }

    bool skip (size_t bytes) noexcept
    {
        // Compares with what is left instead of adding to the position, so a huge length from the
        // file can't wrap around and pass.
        if (remaining() < bytes)
            return false;
        mPosition += bytes;
        return true;
    }

    const uint8_t* here() const noexcept { return mData + mPosition; }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mPosition = 0;
};

/** Digits at `text[position]` up to three, as a number; -1 without one. */
int readSmallNumber (const uint8_t* text, size_t size, size_t& position)
{
    int value = -1;
    // A fourth digit stays unread. In "1234" the position stops at the 4, and the caller's check
    // of the text that follows then fails.
    for (int digits = 0; position < size && digits < 3 && text[position] >= '0' && text[position] <= '9'; ++digits)
        value = (value < 0 ? 0 : value * 10) + (text[position++] - '0');
    return value;
}

/** "Tavik Lowbrel pattern, resolution R, steps L" with R and L in range. */
bool readPatternMarker (const uint8_t* text, size_t size, Event& event)
{
    const std::string prefix (kPatternMarkerText);
    const std::string steps (", steps ");
    if (size < prefix.size() || std::memcmp (text, prefix.data(), prefix.size()) != 0)
        return false;
    size_t position = prefix.size();
    const int resolution = readSmallNumber (text, size, position);
    if (size - position < steps.size() || std::memcmp (text + position, steps.data(), steps.size()) != 0)
        return false;
    position += steps.size();
    const int length = readSmallNumber (text, size, position);
    // Nothing may follow the length, so a longer text that merely begins like the marker is
    // refused. A missing number arrives here as -1 and fails the range checks.
    if (position != size || resolution < 0 || resolution >= QMXPatternRecallInfoReader::kResolutionCount
        || length < 1 || length > QMXPatternRecallInfoReader::kSteps)
        return false;
    // The marker borrows the note fields: "5, steps 64" after the prefix gives note 5 and velocity
    // 64, which readIntoPattern takes back as resolution and length. The tick is left to the
    // caller.
    event.kind = Event::kPatternMarker;
    event.note = static_cast<uint8_t> (resolution);
    event.velocity = static_cast<uint8_t> (length);
    return true;
}

uint64_t littleEndian (const uint8_t* bytes, int count) noexcept
{
    // Starts at the last byte, which is the most significant: 0x34 0x12 gives 0x1234. At most 8
    // bytes fit.
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

/** A lane value as the pattern may hold it: 0..1, or no value. */
float storableLaneValue (float value) noexcept
{
    // Values out of range become "no value" instead of being clamped, so 1.2 is dropped and not
    // stored as 1. NaN and infinity go the same way.
    return std::isfinite (value) && value >= 0.0f && value <= 1.0f ? value : kNoLaneValue;
}

/** Our step data: identifier, track, step, accent, repeat, 8-byte lane
    mask, then four 4-byte floats per lane of the mask. Anything else, or a
    size that does not match the mask, is not ours. */
bool readStepData (const uint8_t* body, size_t size, StepData& data)
{
    constexpr size_t kId = sizeof (kStepDataIdentifier);
    constexpr size_t kFixed = kId + 4 + 8;
    // The fixed part must be present before any of its fields is read; the full size can be
    // checked only once the mask is known.
    if (size < kFixed || std::memcmp (body, kStepDataIdentifier, kId) != 0)
        return false;
    data.track = body[kId];
    data.step = body[kId + 1];
    data.accent = body[kId + 2];
    data.repeat = body[kId + 3];
    data.laneMask = littleEndian (body + kId + 4, 8);
    const auto lanes = static_cast<size_t> (__builtin_popcountll (data.laneMask));
    // Two lanes in the mask call for 2 * 4 floats of 4 bytes, 32 bytes after the fixed part. The
    // track and step limits let readIntoPattern use both as indexes without another check.
    if (data.track >= kPads || data.step >= QMXPatternRecallInfoReader::kSteps || (data.laneMask & ~kAllLaneBits) != 0
        || size != kFixed + lanes * kSubSteps * 4)
        return false;
    // Packed: only lanes in the mask have values, lowest lane first, so applyStepData must walk
    // the mask in the same order.
    data.values.resize (lanes * kSubSteps);
    for (size_t i = 0; i < data.values.size(); ++i)
    {
        // The bits are put together from little-endian bytes and then copied into the float, so
        // the result doesn't depend on the byte order of the machine.
        const auto bits = static_cast<uint32_t> (littleEndian (body + kFixed + 4 * i, 4));
        float value = 0.0f;
        std::memcpy (&value, &bits, sizeof (value));
        data.values[i] = storableLaneValue (value);
    }
    return true;
}

// Has no error result: at the first malformed or cut-off event it stops, and what was read before
// it stays in `track`. A damaged track thus still gives its first part.
void readTrack (Cursor cursor, Track& track)
{
    int64_t tick = 0;
    uint8_t runningStatus = 0;
    while (! cursor.atEnd())
    {
        uint32_t delta = 0;
        if (! cursor.variableLength (delta))
            return;
        // Kept apart from `tick` until the whole event has been read, so an event cut off halfway
        // moves neither the time nor endTick.
        const int64_t eventTick = tick + delta;

        uint8_t status = 0;
        if (! cursor.byte (status))
            return;
        uint8_t first = 0;
        bool haveFirst = false;
        // Running status: a byte below 0x80 where a status belongs is already the first data byte
        // of another message of the last channel kind. Without an earlier channel message it has
        // no meaning, and reading stops.
        if (status < 0x80)
        {
            if (runningStatus == 0)
                return;
            first = status;
            haveFirst = true;
            status = runningStatus;
        }

        if (status == 0xFF)
        {
            uint8_t type = 0;
            uint32_t length = 0;
            // The length is checked against what remains before `body` is used, so the branches
            // below need only check that the length covers the bytes they read.
            if (! cursor.byte (type) || ! cursor.variableLength (length) || cursor.remaining() < length)
                return;
            const uint8_t* body = cursor.here();
            // Stepping over the body first means that meta events of no interest, or with unfit
            // contents, are passed without losing the place in the track.
            cursor.skip (length);
            tick = eventTick;
            track.endTick = tick;
            // End of track. Its own delta has already gone into endTick, so silence after the last
            // note counts towards the file's length. Bytes behind it are ignored.
            if (type == 0x2F)
                return;
            // The denominator is stored as a power of two: bytes 6 and 3 mean 6/8. The limit of 7
            // keeps the shift at 128 or below.
            if (type == 0x58 && length >= 2 && body[1] <= 7)
            {
                Event event;
                event.tick = tick;
                event.kind = Event::kTimeSignature;
                event.note = body[0];
                event.denominator = 1 << body[1];
                track.events.push_back (event);
            }
            else if (type == 0x51 && length >= 3)
            {
                Event event;
                event.tick = tick;
                event.kind = Event::kTempo;
                // Three bytes, high first: 07 A1 20 is 500000 microseconds per quarter note, which
                // is 120 BPM.
                event.microsecondsPerQuarter = (uint32_t (body[0]) << 16) | (uint32_t (body[1]) << 8) | body[2];
                // Zero is dropped because readIntoPattern divides by this value.
                if (event.microsecondsPerQuarter != 0)
                    track.events.push_back (event);
            }
            else if (type == 0x01)
            {
                Event event;
                if (readPatternMarker (body, length, event))
                {
                    event.tick = tick;
                    track.events.push_back (event);
                }
            }
            else if (type == 0x7F)
            {
                StepData data;
                if (readStepData (body, length, data))
                    track.steps.push_back (std::move (data));
            }
            continue;
        }
        // System exclusive data carries a length and is skipped whole, but its delta still has to
        // count or all later events would come too early.
        if (status == 0xF0 || status == 0xF7)
        {
            uint32_t length = 0;
            if (! cursor.variableLength (length) || ! cursor.skip (length))
                return;
            tick = track.endTick = eventTick;
            continue;
        }
        if (status >= 0xF0)
            return;   // system common and real-time messages have no place in a file

        runningStatus = status;
        // Program change (0xC0) and channel pressure (0xD0) have one data byte, the other channel
        // messages two. A wrong count here would shift the reading of the rest of the track.
        const int dataBytes = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
        uint8_t bytes[2] = { 0, 0 };
        int index = 0;
        if (haveFirst)
            bytes[index++] = first;
        for (; index < dataBytes; ++index)
            if (! cursor.byte (bytes[index]))
                return;
        tick = track.endTick = eventTick;
        // A note-on with velocity 0 is a note-off by the MIDI standard, so it makes no event. The
        // channel isn't looked at, so notes from all 16 count. Other messages have moved endTick
        // above but are otherwise dropped.
        if ((status & 0xF0) == 0x90 && (bytes[1] & 0x7F) != 0)
        {
            Event event;
            event.tick = tick;
            event.kind = Event::kNoteOn;
            event.note = bytes[0] & 0x7F;
            event.velocity = bytes[1] & 0x7F;
            track.events.push_back (event);
        }
    }
}

//==============================================================================
// Writing.

/** A channel event, or with `meta` a sequencer-specific meta event. */
struct TimedBytes
{
    int64_t tick;
    std::array<uint8_t, 3> bytes;
    // When this isn't empty, writePattern writes it and ignores `bytes`.
    std::vector<uint8_t> meta = {};
};

void appendBigEndian (std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back (static_cast<uint8_t> (value >> (8 * i)));
}

// The inverse of Cursor::variableLength. The groups come out lowest first and are written in
// reverse, with the top bit on all but the last: 480 gives 0x60 and 0x03, written as 0x83 0x60.
// The do loop makes 0 one byte instead of none.
void appendVariableLength (std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t groups[5];
    int count = 0;
    do
    {
        groups[count++] = static_cast<uint8_t> (value & 0x7F);
        value >>= 7;
    } while (value != 0 && count < 5);
    while (count > 0)
    {
        --count;
        out.push_back (static_cast<uint8_t> (groups[count] | (count > 0 ? 0x80 : 0)));
    }
}

void appendLittleEndian (std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back (static_cast<uint8_t> (value >> (8 * i)));
}

/** The step's step data, or nothing when a note says all there is. */
std::vector<uint8_t> stepDataOf (const QMXPatternRecallInfoReader& memory, int bank, int pattern, int track, int step)
{
    // Mind the argument order: the accent, repeat, trig and position calls take step before track,
    // the lane calls track before step.
    const uint8_t accent = memory.getStepAccent (bank, pattern, step, track);
    const uint8_t repeat = memory.getStepRepeat (bank, pattern, step, track);
    // Bits outside the known lanes are removed, because readStepData refuses the whole block if
    // one is set.
    const uint64_t mask = memory.getStepLaneMask (bank, pattern, track, step) & kAllLaneBits;
    if (accent == 0 && repeat == 0 && mask == 0)
        return {};
    std::vector<uint8_t> body (std::begin (kStepDataIdentifier), std::end (kStepDataIdentifier));
    // From here on the order and widths must match readStepData byte for byte; there is no version
    // field to tell layouts apart.
    body.insert (body.end(), { static_cast<uint8_t> (track), static_cast<uint8_t> (step), accent, repeat });
    appendLittleEndian (body, mask, 8);
    for (int lane = 0; lane < kLaneCount; ++lane)
        if ((mask & (uint64_t (1) << lane)) != 0)
            for (int i = 0; i < kSubSteps; ++i)
            {
                // An unfit value is written as "no value" rather than left out, so that the count
                // of floats still agrees with the mask.
                const float value = storableLaneValue (memory.getLaneValue (bank, pattern, track, step, lane, i));
                uint32_t bits = 0;
                std::memcpy (&bits, &value, sizeof (bits));
                appendLittleEndian (body, bits, 4);
            }
    return body;
}

/** A tick of the double time line: to the nearest tick, and never before
    the start (a trig pulled early off step 0). */
int64_t toTick (double ticks)
{
    return std::max<int64_t> (0, static_cast<int64_t> (std::llround (ticks)));
}
} // namespace

//==============================================================================
bool parse (const uint8_t* data, size_t size, File& file)
{
    // Cleared before anything is checked, so a refused file leaves no tracks from an earlier call.
    file = File();
    Cursor cursor (data, size);
    uint32_t tag = 0, length = 0, format = 0, trackCount = 0, division = 0;
    if (! cursor.bigEndian (4, tag) || tag != 0x4D546864 /* MThd */ || ! cursor.bigEndian (4, length) || length < 6
        || cursor.remaining() < length)
        return false;
    // The header gets its own cursor over just its `length` bytes while the main one skips them
    // all. A header longer than the 6 bytes used here is therefore passed correctly.
    Cursor header (cursor.here(), length);
    cursor.skip (length);
    header.bigEndian (2, format);
    header.bigEndian (2, trackCount);
    header.bigEndian (2, division);
    // Stored raw; readIntoPattern judges whether it is usable.
    file.timeFormat = static_cast<int> (division);

    // The header's count is an upper limit: a file with fewer tracks is still accepted. Each chunk
    // needs 8 bytes for its tag and length.
    while (file.tracks.size() < trackCount && cursor.remaining() >= 8)
    {
        cursor.bigEndian (4, tag);
        cursor.bigEndian (4, length);
        // A chunk that claims more than the file holds is cut to what is there, so a truncated
        // file still yields its notes.
        const size_t held = std::min<size_t> (length, cursor.remaining());
        if (tag == 0x4D54726B /* MTrk */)
        {
            Track track;
            readTrack (Cursor (cursor.here(), held), track);
            file.tracks.push_back (std::move (track));
        }
        // Chunks of other kinds are skipped and don't count towards the header's track count.
        cursor.skip (held);
    }
    return true;
}

int laneParameterId (int lane, int track)
{
    // For the first 12 lanes each lane has a run of ids with one per track: lane 0 on track 3 is
    // 191 + 3 = 194.
    static constexpr int kFirstLaneIds[] = { 191, 207, 39, 57, 73, 89, 143, 159, 175, 287, 303, 319 };
    if (lane >= 0 && lane < 12)
        return kFirstLaneIds[lane] + track;
    // The FX lanes are laid out the other way round, 12 ids in a row per track: the first FX1 lane
    // of track 2 is 335 + 24 = 359. With 16 tracks this block ends at 526, right before the FX2
    // block.
    if (lane >= kLaneFirstFx1 && lane < kLaneFirstFx2)
        return 335 + 12 * track + (lane - kLaneFirstFx1);
    if (lane >= kLaneFirstFx2 && lane < kLaneCount)
        return 527 + 12 * track + (lane - kLaneFirstFx2);
    return -1;
}

// Gives an index from 0, or -1 when no pad is free. It doesn't claim the pad: the caller has to
// store the note in `padNotes` before asking for the next one, or two notes could get the same
// pad.
int findPadForNote (int note, const int (&padNotes)[kPads], int model)
{
    // A note heard before keeps its pad, whatever the map says.
    for (int pad = 0; pad < kPads; ++pad)
        if (padNotes[pad] == note)
            return pad;

    const DrumMap& map = drumMap (model);
    if (note < map.lowest || note > map.highest)
        return firstFreePad (padNotes);

    // On the General MIDI map, note 38 takes pad 2. If 40 follows, which also maps to pad 2, it
    // finds that taken and goes on to the fallbacks.
    const int p = map.pads[static_cast<size_t> (note - map.lowest)];
    if (p != 0 && padNotes[p - 1] == -1)
        return p - 1;

    // A taken pad is replaced within its group first. With General MIDI, 42 takes pad 3, and a
    // later 44, also mapped to 3, gets pad 12 if that is free. Pads in neither group go straight
    // to the general order, so the 40 above gets pad 6.
    int fallback = -1;
    if (p == 3 || p == 4 || p == 8 || p == 11 || p == 12)
        fallback = firstFreeOf ({ 12, 11, 8, 15, 16 }, padNotes);
    else if (p == 5 || p == 6 || p == 7 || p == 13 || p == 14)
        fallback = firstFreeOf ({ 13, 14, 7, 6, 5, 15, 16 }, padNotes);
    return fallback != -1 ? fallback : firstFreePad (padNotes);
}

// The opposite direction: one note per pad, no note twice, with element 0 for pad 1. Only General
// MIDI has its own answer here; other models get 60 to 75.
std::vector<int> padNotesForModel (int model)
{
    const DrumMap& map = drumMap (model == kModelGeneralMidi ? kModelGeneralMidi : kModelTavik);
    const int scanHighest = model == kModelGeneralMidi ? 82 : 75;
    const int countDownFrom = model == kModelGeneralMidi ? 83 : 76;
    std::array<bool, 128> given {};
    std::vector<int> notes;
    for (int pad = 1; pad <= kPads; ++pad)
    {
        int chosen = -1;
        for (int note = map.lowest; note <= scanHighest && chosen == -1; ++note)
            if (map.pads[static_cast<size_t> (note - map.lowest)] == pad && ! given[static_cast<size_t> (note)])
                chosen = note;
        // For pads without a note in the map: the highest note not given yet. With General MIDI
        // this is pad 16, which gets 83. Only 16 notes are handed out, so the search finds one
        // well before 0.
        for (int note = countDownFrom; note >= 0 && chosen == -1; --note)
            if (! given[static_cast<size_t> (note)])
                chosen = note;
        given[static_cast<size_t> (chosen)] = true;
        notes.push_back (chosen);
    }
    return notes;
}

namespace
{
/** A note-on from any track, with the pad it goes to (-1: none). */
struct Onset
{
    int64_t tick;
    int pad;
    uint8_t velocity;
};

/** Where a note lands on a grid of `stepsPerBeat`: the step and the fine
    byte that the export turns back into the same tick (128 = on the step,
    above it late by (fine - 128) / 255 of a step, below it early). */
struct Placement
{
    int64_t step;
    int fine;
    double offBeats;   // distance from the step, in beats
};

// With 4 steps per beat, beat 0.3 is 1.2 steps: step 1 and fine 128 + 0.2 * 255 = 179. A note at
// 1.75 steps would need 319, so it becomes step 2, early, with 128 - 0.25 * 255 = 64 after
// rounding.
Placement place (double beats, double stepsPerBeat)
{
    const double x = beats * stepsPerBeat;
    const double floor = std::floor (x);
    const double late = x - floor;
    Placement placement { static_cast<int64_t> (floor), static_cast<int> (std::lround (128.0 + late * 255.0)), 0.0 };
    if (placement.fine > 255 && late <= 0.5)
        placement.fine = 255;   // half a step: late from this step, as the export writes it
    else if (placement.fine > 255)
    {
        placement.step += 1;
        placement.fine = static_cast<int> (std::lround (128.0 - (1.0 - late) * 255.0));
    }
    // Measured from the unrounded position to the step finally chosen, so the rounding of the fine
    // byte doesn't count as being off the grid.
    placement.offBeats = std::abs (x - static_cast<double> (placement.step)) / stepsPerBeat;
    return placement;
}

/** What one grid would make of the onsets. */
struct GridTrial
{
    int resolution = 0;
    int length = 0;
    // Notes without a pad, outside the length, or on a step their pad already uses.
    int lost = 0;
    // Speaks only of the notes that were placed; lost ones don't change it.
    bool exact = true;
};

/** Onsets on the grid; when `memory` is given, writes the trigs. */
GridTrial tryGrid (const std::vector<Onset>& onsets, double ticksPerBeat, int resolution, int length,
                   QMXPatternRecallInfoReader* memory, int bank, int pattern)
{
    // The trial and the real writing run through the same code, so the chosen grid loses the same
    // notes when written. `length` must not exceed kSteps, the size of `taken`.
    GridTrial trial;
    trial.resolution = resolution;
    trial.length = length;
    const double stepsPerBeat = QMXPatternRecallInfoReader::getResolutionStepsPerQuarter (resolution);
    // A quantised file is on the grid to its own tick; anything more is played off it.
    const double tolerance = 1.01 / ticksPerBeat;
    // One trig per pad and step: the first onset wins and a later one is lost. This is why the
    // onsets must come in time order.
    std::array<std::array<bool, QMXPatternRecallInfoReader::kSteps>, kPads> taken {};
    for (const auto& onset : onsets)
    {
        if (onset.pad < 0)
        {
            ++trial.lost;
            continue;
        }
        const Placement placement = place (static_cast<double> (onset.tick) / ticksPerBeat, stepsPerBeat);
        // The bounds come before the lookup and protect the index. In a pattern of 16 steps, a
        // note at 15.6 steps moves to step 16 and is lost; it doesn't wrap round to step 0.
        if (placement.step < 0 || placement.step >= length
            || taken[static_cast<size_t> (onset.pad)][static_cast<size_t> (placement.step)])
        {
            ++trial.lost;
            continue;
        }
        taken[static_cast<size_t> (onset.pad)][static_cast<size_t> (placement.step)] = true;
        // At 480 ticks per beat, one tick off still counts as exact and two ticks don't.
        if (placement.offBeats > tolerance)
            trial.exact = false;
        if (memory != nullptr)
        {
            memory->setStepTrig (bank, pattern, static_cast<int> (placement.step), onset.pad, onset.velocity);
            memory->setStepPosition (bank, pattern, static_cast<int> (placement.step), onset.pad, placement.fine);
        }
    }
    return trial;
}
} // namespace

namespace
{
void applyStepData (QMXPatternRecallInfoReader& memory, int bank, int pattern, const StepData& data)
{
    memory.setStepAccent (bank, pattern, data.step, data.track, data.accent);
    memory.setStepRepeat (bank, pattern, data.step, data.track, data.repeat);
    // Moves through the packed values only for lanes in the mask, in the ascending order
    // readStepData left them in.
    size_t next = 0;
    for (int lane = 0; lane < kLaneCount; ++lane)
    {
        const uint64_t bit = uint64_t (1) << lane;
        if ((data.laneMask & bit) == 0)
            continue;
        for (int i = 0; i < kSubSteps; ++i)
        {
            const float value = data.values[next++];
            memory.setLaneValue (bank, pattern, data.track, data.step, lane, i, value);
            memory.updateStepLaneMask (bank, pattern, data.track, data.step, bit, value);
        }
    }
}
} // namespace

bool readIntoPattern (ImportResult& result, QMXPatternRecallInfoReader& memory, int bank, int pattern,
                      const File& file, int model)
{
    // Refusal comes before any change, so a false result leaves `result` and the pattern as they
    // were.
    const int timeFormat = file.timeFormat;
    // 0 ticks per quarter note leaves every position undefined: refused like SMPTE time.
    if ((timeFormat & 0x8000) != 0 || timeFormat <= 0)
        return false;
    const double ticksPerBeat = timeFormat;

    // Every track's events in time order; a conductor track's meta events
    // count as much as the drum track's notes.
    struct Timed
    {
        const Event* event;
        size_t track;
    };
    // Holds pointers into `file`, so its tracks must stay unchanged while these are in use.
    std::vector<Timed> events;
    int64_t endTick = 0;
    for (size_t t = 0; t < file.tracks.size(); ++t)
    {
        endTick = std::max (endTick, file.tracks[t].endTick);
        for (const auto& event : file.tracks[t].events)
            events.push_back ({ &event, t });
    }
    // Stable, so events on the same tick keep their track order and their order within the track.
    // That order decides which note gets a pad first and which of two notes on one step survives.
    std::stable_sort (events.begin(), events.end(),
                      [] (const Timed& a, const Timed& b) { return a.event->tick < b.event->tick; });

    const Event* signature = nullptr;
    const Event* tempo = nullptr;
    const Event* marker = nullptr;
    for (const auto& timed : events)
    {
        const Event& event = *timed.event;
        // The first signature counts for the whole pattern. One with numerator 0 is passed over,
        // since it would make a bar 0 beats long and the divisions by barBeats meaningless.
        if (event.kind == Event::kTimeSignature && signature == nullptr && event.note > 0)
            signature = &event;
        else if (event.kind == Event::kTempo && tempo == nullptr)
            tempo = &event;
        else if (event.kind == Event::kPatternMarker && marker == nullptr)
            marker = &event;
    }

    // Pads in the order the notes come; our own export plays pad n on note 60 + n.
    std::vector<Onset> onsets;
    int padNotes[kPads];
    std::fill (std::begin (padNotes), std::end (padNotes), -1);
    int64_t lastOnset = -1;
    for (const auto& timed : events)
    {
        const Event& event = *timed.event;
        if (event.kind != Event::kNoteOn)
            continue;
        int pad = -1;
        // With the marker the drum maps are bypassed, so a pad comes back to its own place
        // whatever `model` says. Notes outside 60 to 75 get no pad.
        if (marker != nullptr)
            pad = event.note >= 60 && event.note < 60 + kPads ? event.note - 60 : -1;
        else
        {
            pad = findPadForNote (event.note, padNotes, model);
            if (pad != -1 && padNotes[pad] == -1)
                padNotes[pad] = event.note;
        }
        // Notes without a pad are kept too: tryGrid counts them as lost, and they still extend the
        // bar count.
        onsets.push_back ({ event.tick, pad, event.velocity });
        lastOnset = std::max (lastOnset, event.tick);
    }

    const int numerator = signature != nullptr ? signature->note : 4;
    const int denominator = signature != nullptr ? signature->denominator : 4;
    // In quarter notes: 6/8 gives 6 * 4 / 8 = 3.
    const double barBeats = numerator * 4.0 / denominator;

    memory.clearPattern (bank, pattern, true);
    if (signature != nullptr)
        memory.setTimeSignature (bank, pattern, numerator, denominator);

    GridTrial chosen;
    int bars = 1;
    if (marker != nullptr)
    {
        chosen.resolution = marker->note;
        chosen.length = marker->velocity;
        const double beats = chosen.length / static_cast<double> (QMXPatternRecallInfoReader::getResolutionStepsPerQuarter (chosen.resolution));
        // The small subtraction keeps a rounding error in the division from adding a bar: 64 steps
        // at 4 per quarter are 16 beats, 4 bars of 4/4 and not 5.
        bars = std::max (1, static_cast<int> (std::ceil (beats / barBeats - 1.0e-9)));
    }
    else
    {
        // Whole bars: the bar of the last note, and the file's end unless it
        // passes a bar line by less than an eighth of a bar (a note-off).
        const double endBars = std::ceil (static_cast<double> (endTick) / ticksPerBeat / barBeats - 0.125);
        // A note right on a bar line opens that bar: tick 1920 gives two bars. A file without
        // notes counts as one.
        const double onsetBars = lastOnset < 0 ? 1.0 : std::floor (static_cast<double> (lastOnset) / ticksPerBeat / barBeats) + 1.0;
        // The upper limit keeps very large tick counts within the range of int before the cast.
        bars = static_cast<int> (std::clamp (std::max ({ endBars, onsetBars, 1.0 }), 1.0, 1.0e6));
        const double beats = bars * barBeats;

        // 16ths, 8th and 16th triplets, 32nds; coarser grids for files longer than 16ths hold.
        static constexpr int kGrids[] = { 5, 4, 6, 7, 3, 2, 1, 0 };
        bool found = false;
        GridTrial fewestLost;
        bool anyTried = false;
        // The first pass takes the first grid in the list that loses nothing and has all notes on
        // it; the second accepts notes off the grid as long as none is lost. An exact triplet grid
        // therefore wins over 16ths that would only fit with shifts.
        for (const int exactPass : { 1, 0 })
        {
            for (int resolution : kGrids)
            {
                const double steps = beats * static_cast<double> (QMXPatternRecallInfoReader::getResolutionStepsPerQuarter (resolution));
                // The bars must come to a whole number of steps. One bar of 7/8 is 3.5 beats: 4
                // steps per beat give 14, but 3 per beat give 10.5 and that grid is left out.
                if (std::abs (steps - std::round (steps)) > 1.0e-6 || steps < 1.0)
                    continue;
                const int length = static_cast<int> (std::min<double> (std::round (steps), QMXPatternRecallInfoReader::kSteps));
                GridTrial trial = tryGrid (onsets, ticksPerBeat, resolution, length, nullptr, bank, pattern);
                // Not exact, so that in the first pass a coarser grid that holds the entire file
                // can win over a fine one that stops early.
                if (steps > QMXPatternRecallInfoReader::kSteps)
                    trial.exact = false;   // cut short
                // Only a strictly smaller loss replaces the candidate, so on a tie the grid
                // earlier in the list stays.
                if (! anyTried || trial.lost < fewestLost.lost)
                    fewestLost = trial;
                anyTried = true;
                if (trial.lost == 0 && (trial.exact || exactPass == 0))
                {
                    chosen = trial;
                    found = true;
                    break;
                }
            }
            if (found)
                break;
        }
        // If all grids lose notes, the one losing fewest is used. No grid may have been tried at
        // all, as with one bar of 1/128, which is shorter than a step; then 16ths and 64 steps
        // stand in.
        if (! found)
            chosen = anyTried ? fewestLost : GridTrial { 5, 64, 0, false };
    }

    memory.setPatternResolution (bank, pattern, chosen.resolution);
    memory.setPatternLength (bank, pattern, chosen.length);
    // Runs once more with the memory given, now writing. With a marker this is the first run, so
    // the loss has to be taken from here and not from `chosen`.
    const GridTrial written = tryGrid (onsets, ticksPerBeat, chosen.resolution, chosen.length, &memory, bank, pattern);

    // Our own export's grid is exact, so its steps' data lands where it was.
    if (marker != nullptr)
        for (const auto& track : file.tracks)
            for (const auto& data : track.steps)
                if (data.step < chosen.length)
                    applyStepData (memory, bank, pattern, data);

    result.notesNotPlaced = written.lost;
    // 500000 microseconds per quarter give 120; 0 means that the file names no tempo.
    result.beatsPerMinute = tempo != nullptr ? 60.0e6 / tempo->microsecondsPerQuarter : 0.0;
    // Without a signature these three fields keep what the caller had in them.
    if (signature != nullptr)
    {
        result.numerator = numerator;
        result.denominator = denominator;
        result.bars = bars;
    }
    return true;
}

std::vector<uint8_t> writePattern (const QMXPatternRecallInfoReader& memory, int bank, int pattern, int track,
                                   const std::function<int (int)>& controllerFor, double beatsPerMinute)
{
    const double stepsPerBeat = QMXPatternRecallInfoReader::getResolutionStepsPerQuarter (memory.getPatternResolution (bank, pattern));
    // Kept as a double and rounded only per event, so that rounding errors don't add up along the
    // pattern.
    const double ticksPerStep = kTicksPerQuarter / stepsPerBeat;
    const int length = memory.getPatternLength (bank, pattern);
    // kDrumChannel counts from 1, while the low half of a status byte counts channels from 0.
    const uint8_t noteOn = 0x90 | (kDrumChannel - 1);
    const uint8_t noteOff = 0x80 | (kDrumChannel - 1);
    const uint8_t controller = 0xB0 | (kDrumChannel - 1);
    const int64_t patternEnd = toTick (length * ticksPerStep);

    std::vector<TimedBytes> events;
    // A negative `track` means all pads.
    const int firstTrack = track < 0 ? 0 : track;
    const int lastTrack = track < 0 ? kPads - 1 : track;
    for (int t = firstTrack; t <= lastTrack; ++t)
    {
        const uint8_t note = static_cast<uint8_t> (60 + t);
        for (int j = 0; j < length; ++j)
        {
            const int velocity = memory.getStepTrig (bank, pattern, j, t);
            if (velocity != 0)
            {
                const int fine = memory.getStepPosition (bank, pattern, j, t);
                // Never half a step off: that tick would read back onto the neighbouring step.
                double shift = std::round ((fine - 128) / 255.0 * ticksPerStep);
                // With 120 ticks per step, fine 255 gives 59.8, rounded to 60, which is exactly
                // half a step; it is pulled back to 59. Fine 0 becomes -59 in the same way.
                if (std::abs (shift) >= ticksPerStep / 2)
                    shift -= shift > 0 ? 1.0 : -1.0;
                const double start = j * ticksPerStep + shift;
                const uint8_t v = static_cast<uint8_t> (std::min (velocity, 127));
                const int64_t on = toTick (start);
                // Ends a step later, or at the pattern's end where the loop starts again.
                const int64_t off = std::max (on, std::min (toTick (start + ticksPerStep), patternEnd));
                events.push_back ({ on, { noteOn, note, v } });
                // Pushed step by step, so when a note ends on the tick where the next one on the
                // same pad starts, its note-off stands first in the list. The stable sort below
                // keeps that order; otherwise the new note would be cut off at once.
                events.push_back ({ off, { noteOff, note, 0 } });
            }
            // Exact, and whether or not a controller is mapped; at the step's
            // tick, so a program that moves the bars moves it with them.
            if (auto data = stepDataOf (memory, bank, pattern, t, j); ! data.empty())
                events.push_back ({ toTick (j * ticksPerStep), {}, std::move (data) });
            const uint64_t mask = memory.getStepLaneMask (bank, pattern, t, j);
            for (int lane = 0; lane < kLaneCount; ++lane)
            {
                if ((mask & (uint64_t (1) << lane)) == 0)
                    continue;
                // Without a controller function, or with a number outside 0..127, the lane gets no
                // controller events. The step data above still carries its values.
                const int number = controllerFor ? controllerFor (laneParameterId (lane, t)) : -1;
                if (number < 0 || number > 127)
                    continue;
                for (int i = 0; i < kSubSteps; ++i)
                {
                    const float value = memory.getLaneValue (bank, pattern, t, j, lane, i);
                    if (value == kNoLaneValue || ! std::isfinite (value))
                        continue;
                    // Truncated, not rounded: 0.5 gives 63, and only 1.0 reaches 127.
                    const int scaled = static_cast<int> (std::trunc (static_cast<double> (value) * 127.0)) & 0x7F;
                    // The 4 is the number of values per step, so with 120 ticks per step they fall
                    // 30 ticks apart.
                    events.push_back ({ toTick (j * ticksPerStep + i * ticksPerStep / 4),
                                        { controller, static_cast<uint8_t> (number), static_cast<uint8_t> (scaled) } });
                }
            }
        }
    }
    std::stable_sort (events.begin(), events.end(),
                      [] (const TimedBytes& a, const TimedBytes& b) { return a.tick < b.tick; });

    std::vector<uint8_t> body;
    // Tempo: players and DAWs otherwise take 120 BPM.
    const double bpm = std::isfinite (beatsPerMinute) && beatsPerMinute > 0.0 ? std::clamp (beatsPerMinute, 4.0, 1000.0) : 120.0;
    const auto microseconds = static_cast<uint32_t> (std::lround (60.0e6 / bpm));
    body.insert (body.end(), { 0x00, 0xFF, 0x51, 0x03, static_cast<uint8_t> (microseconds >> 16),
                               static_cast<uint8_t> (microseconds >> 8), static_cast<uint8_t> (microseconds) });

    // The pattern's own time signature with the standard clock bytes: a
    // metronome click per quarter (24 clocks), 8 thirty-seconds per quarter.
    int numerator = 0, denominator = 0;
    memory.getTimeSignature (bank, pattern, numerator, denominator);
    // The file stores the denominator as its power of two: 8 gives 3. The search stops at 64.
    int power = 0;
    while (power < 6 && (1 << power) < denominator)
        ++power;
    // Catches numerators out of range, a denominator that isn't a power of two, and the zeros set
    // above should the memory leave them; all are written as 4/4.
    if (numerator < 1 || numerator > 64 || (1 << power) != denominator)
    {
        numerator = 4;
        power = 2;
    }
    body.insert (body.end(), { 0x00, 0xFF, 0x58, 0x04, static_cast<uint8_t> (numerator), static_cast<uint8_t> (power), 24, 8 });

    // readPatternMarker compares this text exactly, so the wording and the spaces must stay the
    // same in both places.
    const std::string marker = std::string (kPatternMarkerText) + std::to_string (memory.getPatternResolution (bank, pattern))
                               + ", steps " + std::to_string (length);
    body.insert (body.end(), { 0x00, 0xFF, 0x01 });
    appendVariableLength (body, static_cast<uint32_t> (marker.size()));
    body.insert (body.end(), marker.begin(), marker.end());

    // The three meta events above have delta 0, so the time line still stands at tick 0. Each
    // delta counts from the event before, which is why the list had to be sorted.
    int64_t previous = 0;
    for (const auto& event : events)
    {
        appendVariableLength (body, static_cast<uint32_t> (event.tick - previous));
        previous = event.tick;
        if (! event.meta.empty())
        {
            body.insert (body.end(), { 0xFF, 0x7F });
            appendVariableLength (body, static_cast<uint32_t> (event.meta.size()));
            body.insert (body.end(), event.meta.begin(), event.meta.end());
            continue;
        }
        body.insert (body.end(), event.bytes.begin(), event.bytes.end());
    }
    // The end of track at the pattern's end, so a host loops it whole.
    appendVariableLength (body, static_cast<uint32_t> (std::max<int64_t> (0, patternEnd - previous)));
    body.insert (body.end(), { 0xFF, 0x2F, 0x00 });

    std::vector<uint8_t> out = { 'M', 'T', 'h', 'd' };
    // A 6-byte header: format 1, one track, and the ticks per quarter note.
    appendBigEndian (out, 6, 4);
    appendBigEndian (out, 1, 2);
    appendBigEndian (out, 1, 2);
    appendBigEndian (out, kTicksPerQuarter, 2);
    out.insert (out.end(), { 'M', 'T', 'r', 'k' });
    // The track's length stands before its data, so the body is built in full first and appended
    // afterwards.
    appendBigEndian (out, static_cast<uint32_t> (body.size()), 4);
    out.insert (out.end(), body.begin(), body.end());
    return out;
}

} // namespace MidiPatternFile
} // namespace KORVANE_TAVIK_LOWBREL
