/*
 * Parses the bytes of a MIDI file into tracks of events stamped with absolute ticks, and answers a
 * few questions about the result. One cursor moves forward through the whole buffer: first the
 * header, then chunk after chunk until the announced number of tracks has been stored. Within a
 * track, delta times add up into the tick of each event. Malformed input ends in a
 * std::runtime_error, so a caller gets a complete result or none.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL::testing
{

/** A Standard MIDI File read the way the standard lays it out, as another
    program would: every chunk, every event, running status, meta and sysex
    events. Throws on anything the standard does not allow, so a test sees a
    file that other readers would refuse. Apart from the product's reader. */
struct SmfTestFile
{
    struct Event
    {
        int64_t tick = 0;
        // With running status this holds the repeated status, so events can be classified without
        // looking at earlier ones.
        uint8_t status = 0;             // 0xFF meta, 0xF0/0xF7 sysex, else a channel status
        uint8_t metaType = 0;
        std::vector<uint8_t> data;      // channel data bytes, or the meta/sysex body

        bool isMeta (uint8_t type) const { return status == 0xFF && metaType == type; }
        // Counts from 1: status 0x93 gives channel 4. Meaningful for channel statuses only.
        int channel() const { return (status & 0x0F) + 1; }
        // A note-on with velocity 0 is a note-off by the MIDI convention, so it is refused here
        // and accepted by isNoteOff.
        bool isNoteOn() const { return (status & 0xF0) == 0x90 && data.size() == 2 && data[1] != 0; }
        bool isNoteOff() const
        {
            return data.size() == 2 && ((status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && data[1] == 0));
        }
    };
    struct Track
    {
        std::vector<Event> events;
        // Stays -1 until the end-of-track event is read, which is how the reader detects that it
        // is missing.
        int64_t endOfTrackTick = -1;
    };

    int format = -1;
    int division = 0;
    std::vector<Track> tracks;

    /** First tempo in microseconds per quarter note, 500000 (120 BPM) by the standard when none. */
    uint32_t firstTempo() const
    {
        // Searches in stored order, track by track, not by tick. The size test guards the three
        // big-endian bytes: 07 A1 20 gives 500000.
        for (const auto& track : tracks)
            for (const auto& event : track.events)
                if (event.isMeta (0x51) && event.data.size() == 3)
                    return (uint32_t (event.data[0]) << 16) | (uint32_t (event.data[1]) << 8) | event.data[2];
        return 500000;
    }
    int64_t lastEndOfTrack() const
    {
        // Remains -1 when there are no tracks.
        int64_t end = -1;
        for (const auto& track : tracks)
            end = std::max (end, track.endOfTrackTick);
        return end;
    }
};

inline SmfTestFile readSmfForTest (const std::vector<uint8_t>& bytes)
{
    size_t at = 0;
    // The cursor never passes the end of the buffer, so the subtraction cannot wrap, whereas
    // adding n to the cursor could.
    auto need = [&] (size_t n) {
        if (bytes.size() - at < n)
            throw std::runtime_error ("file ends inside a chunk");
    };
    // Reads n big-endian bytes and advances the cursor; n is at most 4, the width of the result.
    auto be = [&] (int n) {
        need (static_cast<size_t> (n));
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | bytes[at++];
        return v;
    };
    // Seven bits per byte, most significant first, with the top bit set on all but the last: 81 48
    // gives 1 * 128 + 72 = 200. Four bytes give at most 28 bits, so the value fits. Reading stops
    // at the track's end, not the file's.
    auto vlq = [&] (size_t end) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
        {
            if (at >= end)
                throw std::runtime_error ("variable-length quantity cut short");
            const uint8_t b = bytes[at++];
            v = (v << 7) | (b & 0x7F);
            if ((b & 0x80) == 0)
                return v;
        }
        throw std::runtime_error ("variable-length quantity longer than four bytes");
    };

    SmfTestFile file;
    // The left side of || is evaluated first, so the tag is consumed before the length.
    if (be (4) != 0x4D546864 || be (4) != 6)
        throw std::runtime_error ("no MThd chunk of 6 bytes");
    file.format = static_cast<int> (be (2));
    const uint32_t trackCount = be (2);
    file.division = static_cast<int> (be (2));
    if (file.format > 2 || (file.format == 0 && trackCount != 1))
        throw std::runtime_error ("bad format or track count");

    // Only MTrk chunks count towards the total. If too few follow, the next header read runs out
    // of bytes and throws.
    while (file.tracks.size() < trackCount)
    {
        const uint32_t tag = be (4);
        const uint32_t length = be (4);
        // Once this passes, end lies within the buffer, so the checks against end below also
        // protect the reads from it.
        need (length);
        const size_t end = at + length;
        if (tag != 0x4D54726B)
        {
            at = end;   // alien chunks are skipped by the standard
            continue;
        }
        SmfTestFile::Track track;
        int64_t tick = 0;
        uint8_t running = 0;
        while (at < end)
        {
            tick += vlq (end);
            if (at >= end)
                throw std::runtime_error ("event cut short");
            SmfTestFile::Event event;
            event.tick = tick;
            // Only peeked at: with the top bit clear, this byte is already the first data byte of
            // a running-status event and must stay unread.
            uint8_t status = bytes[at];
            if (status & 0x80)
                ++at;
            else if (running == 0)
                throw std::runtime_error ("running status without a status");
            else
                status = running;
            event.status = status;
            if (status == 0xFF)
            {
                if (at >= end)
                    throw std::runtime_error ("meta event cut short");
                event.metaType = bytes[at++];
                const uint32_t n = vlq (end);
                // The cursor is at most end here, so the unsigned difference cannot wrap.
                if (end - at < n)
                    throw std::runtime_error ("meta event longer than its track");
                event.data.assign (bytes.begin() + static_cast<long> (at), bytes.begin() + static_cast<long> (at + n));
                at += n;
                if (event.metaType == 0x2F)
                {
                    track.endOfTrackTick = tick;
                    // End of track must be the chunk's last event, so its body has to finish
                    // exactly at the chunk's end.
                    if (at != end)
                        throw std::runtime_error ("events after the end of track");
                }
            }
            else if (status == 0xF0 || status == 0xF7)
            {
                const uint32_t n = vlq (end);
                if (end - at < n)
                    throw std::runtime_error ("sysex longer than its track");
                event.data.assign (bytes.begin() + static_cast<long> (at), bytes.begin() + static_cast<long> (at + n));
                at += n;
            }
            else if (status >= 0xF0)
                throw std::runtime_error ("system message in a file");
            else
            {
                running = status;
                // Program change (0xC0) and channel pressure (0xD0) carry one data byte, the other
                // channel messages two.
                const size_t n = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
                if (end - at < n)
                    throw std::runtime_error ("channel event cut short");
                for (size_t i = 0; i < n; ++i)
                {
                    if (bytes[at] & 0x80)
                        throw std::runtime_error ("data byte with the top bit set");
                    event.data.push_back (bytes[at++]);
                }
            }
            track.events.push_back (event);
        }
        if (track.endOfTrackTick < 0)
            throw std::runtime_error ("track without an end of track");
        file.tracks.push_back (std::move (track));
    }
    return file;
}

} // namespace KORVANE_TAVIK_LOWBREL::testing
