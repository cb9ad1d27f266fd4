/*
 * Gives the MIDI file tests a host that answers from plain fields and keeps posted messages in
 * order, and a way to make Standard MIDI Files without the product's writer. Events are gathered
 * per track at absolute ticks, in whatever order suits the test. buildSmf then sorts them, turns
 * ticks into deltas and adds the chunk headers, and writeBytes puts the result on disk for an
 * importer to open.
 */
#pragma once

#include "controller/KorvaneMidiManager.h"
#include "library/QMXMidiFileHandler.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL::testing
{

/** Records what the handler posts; parameters from a map. */
class RecordingFileHost : public MidiFileHandlerHost
{
public:
    // Both kinds of message share this record: GUI messages leave files empty, slice lists leave
    // ints empty.
    struct Posted
    {
        int id;
        std::vector<int> ints;
        juce::StringArray files;
    };

    std::map<int, float> parameters;
    std::vector<Posted> posted;
    KorvaneMidiManagerInterface* midi = nullptr;
    juce::File sliceFolder;
    juce::File resourcesFolder;

    // The count check keeps a query from inserting a key, which operator[] alone would do; an
    // unset id reads as 0.
    float getParameter (int id) override { return parameters.count (id) != 0 ? parameters[id] : 0.0f; }
    void postGuiMessage (int id, const std::vector<int>& ints) override { posted.push_back ({ id, ints, {} }); }
    void postSliceFiles (const juce::StringArray& files) override { posted.push_back ({ 26, {}, files }); }
    KorvaneMidiManagerInterface* getMidiManager() override { return midi; }
    PatternMemoryWriter* writer = nullptr;
    PatternMemoryWriter* getPatternMemoryWriter() override { return writer; }
    /** The set folder; without one, the product's own choice. */
    juce::File getSliceFolder() override
    {
        return sliceFolder != juce::File() ? sliceFolder : MidiFileHandlerHost::getSliceFolder();
    }
    juce::File getResourcesFolder() override { return resourcesFolder; }
};

/** A Standard MIDI File written byte by byte, apart from our writer. */
struct SmfTrackBuilder
{
    std::vector<std::pair<int, std::vector<uint8_t>>> events;   // absolute tick, bytes
    int endTick = -1;                                           // -1: at the last event

    SmfTrackBuilder& add (int tick, std::vector<uint8_t> bytes)
    {
        events.emplace_back (tick, std::move (bytes));
        return *this;
    }
    // The channel is zero-based, so the default 9 is MIDI channel 10.
    SmfTrackBuilder& note (int tick, int note, int length, int velocity = 100, int channel = 9)
    {
        add (tick, { static_cast<uint8_t> (0x90 | channel), static_cast<uint8_t> (note), static_cast<uint8_t> (velocity) });
        return add (tick + length, { static_cast<uint8_t> (0x80 | channel), static_cast<uint8_t> (note), 0 });
    }
    // The denominator is given as a power of two: 3 and 2 mean 3/4, 6 and 3 mean 6/8.
    SmfTrackBuilder& timeSignature (int tick, int numerator, int denominatorPower)
    {
        return add (tick, { 0xFF, 0x58, 0x04, static_cast<uint8_t> (numerator), static_cast<uint8_t> (denominatorPower), 24, 8 });
    }
    SmfTrackBuilder& tempo (int tick, double beatsPerMinute)
    {
        // Microseconds per quarter note, rounded: 92 BPM gives 652174. The event holds the low 24
        // bits.
        const auto us = static_cast<uint32_t> (60.0e6 / beatsPerMinute + 0.5);
        return add (tick, { 0xFF, 0x51, 0x03, static_cast<uint8_t> (us >> 16), static_cast<uint8_t> (us >> 8),
                            static_cast<uint8_t> (us) });
    }
};

inline void putVariableLength (std::vector<uint8_t>& out, uint32_t value)
{
    // The last group carries no continuation bit and is laid down first, so 0 still gives one
    // byte; higher groups go in front with bit 7 set. 480 becomes 0x83 0x60.
    std::vector<uint8_t> groups { static_cast<uint8_t> (value & 0x7F) };
    while ((value >>= 7) != 0)
        groups.insert (groups.begin(), static_cast<uint8_t> ((value & 0x7F) | 0x80));
    out.insert (out.end(), groups.begin(), groups.end());
}

inline std::vector<uint8_t> buildSmf (std::vector<SmfTrackBuilder> tracks, int division = 480, int format = 1)
{
    auto be = [] (std::vector<uint8_t>& out, uint32_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            out.push_back (static_cast<uint8_t> (value >> (8 * i)));
    };
    std::vector<uint8_t> out { 'M', 'T', 'h', 'd' };
    be (out, 6, 4);
    be (out, static_cast<uint32_t> (format), 2);
    be (out, static_cast<uint32_t> (tracks.size()), 2);
    be (out, static_cast<uint32_t> (division), 2);
    for (auto& track : tracks)
    {
        // Stable, so events at one tick keep the order they were added in, such as a note-off
        // before the next note-on.
        std::stable_sort (track.events.begin(), track.events.end(),
                          [] (const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<uint8_t> body;
        int previous = 0;
        for (const auto& [tick, bytes] : track.events)
        {
            putVariableLength (body, static_cast<uint32_t> (tick - previous));
            previous = tick;
            body.insert (body.end(), bytes.begin(), bytes.end());
        }
        // An explicit end must not lie before the last event: the difference is cast to unsigned
        // and would become a huge delta.
        const int end = track.endTick < 0 ? previous : track.endTick;
        putVariableLength (body, static_cast<uint32_t> (end - previous));
        body.insert (body.end(), { 0xFF, 0x2F, 0x00 });
        out.insert (out.end(), { 'M', 'T', 'r', 'k' });
        be (out, static_cast<uint32_t> (body.size()), 4);
        out.insert (out.end(), body.begin(), body.end());
    }
    return out;
}

inline juce::File writeBytes (const juce::File& file, const std::vector<uint8_t>& bytes)
{
    file.replaceWithData (bytes.data(), bytes.size());
    return file;
}

} // namespace KORVANE_TAVIK_LOWBREL::testing
