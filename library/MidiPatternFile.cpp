#include "library/MidiPatternFile.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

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

std::vector<int> tableFrom (int lowest, int highest, const std::vector<PadNotes>& pads)
{
    std::vector<int> table (static_cast<size_t> (highest - lowest + 1), 0);
    for (const auto& entry : pads)
        for (int note : entry.notes)
            table[static_cast<size_t> (note - lowest)] = entry.pad;
    return table;
}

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

struct DrumMap
{
    int lowest;
    int highest;
    std::vector<int> pads;
};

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

int firstFreeOf (std::initializer_list<int> padNumbers, const int (&padNotes)[kPads])
{
    for (int number : padNumbers)
        if (padNotes[number - 1] == -1)
            return number - 1;
    return -1;
}

int firstFreePad (const int (&padNotes)[kPads])
{
    return firstFreeOf ({ 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 1, 2, 3, 4, 5 }, padNotes);
}

//==============================================================================
// Reading: a cursor that never passes the end of what it was given.

class Cursor
{
public:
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

void readTrack (Cursor cursor, Track& track)
{
    int64_t tick = 0;
    uint8_t runningStatus = 0;
    while (! cursor.atEnd())
    {
        uint32_t delta = 0;
        if (! cursor.variableLength (delta))
            return;
        const int64_t eventTick = tick + delta;

        uint8_t status = 0;
        if (! cursor.byte (status))
            return;
        uint8_t first = 0;
        bool haveFirst = false;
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
            if (! cursor.byte (type) || ! cursor.variableLength (length) || cursor.remaining() < length)
                return;
            const uint8_t* body = cursor.here();
            cursor.skip (length);
            tick = eventTick;
            track.endTick = tick;
            if (type == 0x2F)
                return;
            if (type == 0x58 && length >= 2 && body[1] <= 7)
            {
                Event event;
                event.tick = tick;
                event.kind = Event::kTimeSignature;
                event.note = body[0];
                event.denominator = 1 << body[1];
                track.events.push_back (event);
            }
            continue;
        }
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
        const int dataBytes = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
        uint8_t bytes[2] = { 0, 0 };
        int index = 0;
        if (haveFirst)
            bytes[index++] = first;
        for (; index < dataBytes; ++index)
            if (! cursor.byte (bytes[index]))
                return;
        tick = track.endTick = eventTick;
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

struct TimedBytes
{
    int64_t tick;
    std::array<uint8_t, 3> bytes;
};

void appendBigEndian (std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back (static_cast<uint8_t> (value >> (8 * i)));
}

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
    file = File();
    Cursor cursor (data, size);
    uint32_t tag = 0, length = 0, format = 0, trackCount = 0, division = 0;
    if (! cursor.bigEndian (4, tag) || tag != 0x4D546864 /* MThd */ || ! cursor.bigEndian (4, length) || length < 6
        || cursor.remaining() < length)
        return false;
    Cursor header (cursor.here(), length);
    cursor.skip (length);
    header.bigEndian (2, format);
    header.bigEndian (2, trackCount);
    header.bigEndian (2, division);
    file.timeFormat = static_cast<int> (division);

    while (file.tracks.size() < trackCount && cursor.remaining() >= 8)
    {
        cursor.bigEndian (4, tag);
        cursor.bigEndian (4, length);
        const size_t held = std::min<size_t> (length, cursor.remaining());
        if (tag == 0x4D54726B /* MTrk */)
        {
            Track track;
            readTrack (Cursor (cursor.here(), held), track);
            file.tracks.push_back (std::move (track));
        }
        cursor.skip (held);
    }
    return true;
}

int laneParameterId (int lane, int track)
{
    static constexpr int kFirstLaneIds[] = { 191, 207, 39, 57, 73, 89, 143, 159, 175, 287, 303, 319 };
    if (lane >= 0 && lane < 12)
        return kFirstLaneIds[lane] + track;
    if (lane >= kLaneFirstFx1 && lane < kLaneFirstFx2)
        return 335 + 12 * track + (lane - kLaneFirstFx1);
    if (lane >= kLaneFirstFx2 && lane < kLaneCount)
        return 527 + 12 * track + (lane - kLaneFirstFx2);
    return -1;
}

int findPadForNote (int note, const int (&padNotes)[kPads], int model)
{
    for (int pad = 0; pad < kPads; ++pad)
        if (padNotes[pad] == note)
            return pad;

    const DrumMap& map = drumMap (model);
    if (note < map.lowest || note > map.highest)
        return firstFreePad (padNotes);

    const int p = map.pads[static_cast<size_t> (note - map.lowest)];
    if (p != 0 && padNotes[p - 1] == -1)
        return p - 1;

    int fallback = -1;
    if (p == 3 || p == 4 || p == 8 || p == 11 || p == 12)
        fallback = firstFreeOf ({ 12, 11, 8, 15, 16 }, padNotes);
    else if (p == 5 || p == 6 || p == 7 || p == 13 || p == 14)
        fallback = firstFreeOf ({ 13, 14, 7, 6, 5, 15, 16 }, padNotes);
    return fallback != -1 ? fallback : firstFreePad (padNotes);
}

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
        for (int note = countDownFrom; note >= 0 && chosen == -1; --note)
            if (! given[static_cast<size_t> (note)])
                chosen = note;
        given[static_cast<size_t> (chosen)] = true;
        notes.push_back (chosen);
    }
    return notes;
}

bool readIntoPattern (ImportResult& result, QMXPatternRecallInfoReader& memory, int bank, int pattern,
                      const File& file, int model)
{
    const int timeFormat = file.timeFormat;
    // 0 ticks per quarter note leaves every position undefined: refused like SMPTE time.
    if ((timeFormat & 0x8000) != 0 || timeFormat <= 0)
        return false;

    memory.clearPattern (bank, pattern, true);

    const Track* track = nullptr;
    for (const auto& candidate : file.tracks)
        if (candidate.endTick != 0)
        {
            track = &candidate;
            break;
        }
    if (track == nullptr)
        return true;

    const double ticksPerBeat = timeFormat;
    const double beats = static_cast<double> (track->endTick) / ticksPerBeat;

    // Pass a: the shortest distance in whole beats between a pad's onsets.
    int padNotes[kPads];
    std::fill (std::begin (padNotes), std::end (padNotes), -1);
    int64_t windows[kPads][3];
    for (auto& window : windows)
        std::fill (std::begin (window), std::end (window), -1);
    int64_t minGap = -1;
    for (const auto& event : track->events)
    {
        if (event.kind != Event::kNoteOn)
            continue;
        int pad = -1;
        for (int p = 0; p < kPads && pad == -1; ++p)
            if (padNotes[p] == event.note)
                pad = p;
        if (pad == -1)
            pad = firstFreePad (padNotes);
        if (pad == -1)
            continue;
        padNotes[pad] = event.note;
        const int64_t onset = static_cast<int64_t> (static_cast<double> (event.tick) / ticksPerBeat);
        int64_t (&window)[3] = windows[pad];
        if (window[0] == -1)
            window[0] = onset;
        else if (window[1] == -1)
            window[1] = onset;
        else if (window[2] == -1)
            window[2] = onset;
        else
        {
            const int64_t gap = window[1] - window[0];
            if (minGap == -1 || minGap > gap)
                minGap = gap;
            window[0] = window[1];
            window[1] = window[2];
            window[2] = onset;
        }
    }

    // Pass b: header from the time signature, then the trigs.
    std::fill (std::begin (padNotes), std::end (padNotes), -1);
    int resolution = -1;
    int length = 0;
    bool signatureRead = false;
    const auto stepsPerBeat = [] (int index) { return static_cast<double> (QMXPatternRecallInfoReader::getResolutionStepsPerQuarter (index)); };
    for (const auto& event : track->events)
    {
        if (event.kind == Event::kTimeSignature)
        {
            const int numerator = event.note;
            if (signatureRead || numerator <= 0)
                continue;
            signatureRead = true;
            const int denominator = event.denominator;
            result.numerator = numerator;
            result.denominator = denominator;
            // Far beyond any pattern, and keeps the whole-bar count in range.
            const double spanned = std::min (beats * denominator / 4.0, 1.0e6);
            int64_t whole = static_cast<int64_t> (spanned);
            if (whole % numerator != 0)
                whole += numerator - whole % numerator;
            if (whole < numerator)
                whole = numerator;
            result.bars = static_cast<int> (whole / numerator);
            const double quarters = static_cast<double> (whole) / (denominator / 4.0);
            resolution = 5;
            if (quarters > 16 || (minGap != -1 && minGap < 2.0 / 4))
            {
                resolution = 7;
                if (quarters > 32 || (minGap != -1 && minGap < 2.0 / 8))
                    resolution = 9;
            }
            const double steps = std::trunc (static_cast<double> (static_cast<float> (std::trunc (quarters + 0.5))) * stepsPerBeat (resolution));
            // A bar shorter than a step still gets one step.
            length = static_cast<int> (std::clamp (steps, 1.0, 64.0));
            memory.setPatternResolution (bank, pattern, resolution);
            memory.setPatternLength (bank, pattern, length);
            continue;
        }

        if (resolution == -1)
        {
            resolution = 5;
            length = 64;
            memory.setPatternResolution (bank, pattern, resolution);
            memory.setPatternLength (bank, pattern, length);
        }
        const int pad = findPadForNote (event.note, padNotes, model);
        if (pad == -1)
            continue;
        if (padNotes[pad] == -1)
            padNotes[pad] = event.note;
        const double x = stepsPerBeat (resolution) * (static_cast<double> (event.tick) / ticksPerBeat);
        const double step = std::trunc (x + 0.5);
        if (step >= length)
            continue;
        const double fraction = x - std::trunc (x);
        const int fine = static_cast<int> (std::trunc (fraction * 255.0 - 128.0));
        memory.setStepTrig (bank, pattern, static_cast<int> (step), pad, event.velocity);
        memory.setStepPosition (bank, pattern, static_cast<int> (step), pad, static_cast<uint8_t> (fine));
    }
    return true;
}

std::vector<uint8_t> writePattern (const QMXPatternRecallInfoReader& memory, int bank, int pattern, int track,
                                   const std::function<int (int)>& controllerFor)
{
    const double stepsPerBeat = QMXPatternRecallInfoReader::getResolutionStepsPerQuarter (memory.getPatternResolution (bank, pattern));
    const double ticksPerStep = kTicksPerQuarter / stepsPerBeat;
    const int length = memory.getPatternLength (bank, pattern);
    const uint8_t noteOn = 0x90 | (kDrumChannel - 1);
    const uint8_t noteOff = 0x80 | (kDrumChannel - 1);
    const uint8_t controller = 0xB0 | (kDrumChannel - 1);

    std::vector<TimedBytes> events;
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
                const double start = j * ticksPerStep + (fine - 128) / 255.0 * ticksPerStep;
                const uint8_t v = static_cast<uint8_t> (std::min (velocity, 127));
                events.push_back ({ toTick (start), { noteOn, note, v } });
                events.push_back ({ toTick (start + ticksPerStep), { noteOff, note, 0 } });
            }
            const uint64_t mask = memory.getStepLaneMask (bank, pattern, t, j);
            for (int lane = 0; lane < kLaneCount; ++lane)
            {
                if ((mask & (uint64_t (1) << lane)) == 0)
                    continue;
                const int number = controllerFor ? controllerFor (laneParameterId (lane, t)) : -1;
                if (number < 0 || number > 127)
                    continue;
                for (int i = 0; i < kSubSteps; ++i)
                {
                    const float value = memory.getLaneValue (bank, pattern, t, j, lane, i);
                    if (value == kNoLaneValue || ! std::isfinite (value))
                        continue;
                    const int scaled = static_cast<int> (std::trunc (static_cast<double> (value) * 127.0)) & 0x7F;
                    events.push_back ({ toTick (j * ticksPerStep + i * ticksPerStep / 4),
                                        { controller, static_cast<uint8_t> (number), static_cast<uint8_t> (scaled) } });
                }
            }
        }
    }
    std::stable_sort (events.begin(), events.end(),
                      [] (const TimedBytes& a, const TimedBytes& b) { return a.tick < b.tick; });

    std::vector<uint8_t> body;
    static constexpr uint8_t kTimeSignature[] = { 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x01, 0x60 };
    body.insert (body.end(), std::begin (kTimeSignature), std::end (kTimeSignature));
    int64_t previous = 0;
    for (const auto& event : events)
    {
        appendVariableLength (body, static_cast<uint32_t> (event.tick - previous));
        previous = event.tick;
        body.insert (body.end(), event.bytes.begin(), event.bytes.end());
    }
    static constexpr uint8_t kEndOfTrack[] = { 0x00, 0xFF, 0x2F, 0x00 };
    body.insert (body.end(), std::begin (kEndOfTrack), std::end (kEndOfTrack));

    std::vector<uint8_t> out = { 'M', 'T', 'h', 'd' };
    appendBigEndian (out, 6, 4);
    appendBigEndian (out, 1, 2);
    appendBigEndian (out, 1, 2);
    appendBigEndian (out, kTicksPerQuarter, 2);
    out.insert (out.end(), { 'M', 'T', 'r', 'k' });
    appendBigEndian (out, static_cast<uint32_t> (body.size()), 4);
    out.insert (out.end(), body.begin(), body.end());
    return out;
}

} // namespace MidiPatternFile
} // namespace KORVANE_TAVIK_LOWBREL
