#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXPatternRecallInfoReader;

/** Patterns as Standard MIDI Files, without the framework: the reader runs
    on files from anywhere (fuzzed on its own), the writer's bytes are the
    exported file. */
namespace MidiPatternFile
{
    constexpr int kTicksPerQuarter = 480;
    constexpr int kDrumChannel = 10;
    constexpr int kPads = 16;
    /** Larger files are not MIDI patterns; refused before they are read. */
    constexpr int64_t kMaxFileBytes = 64 << 20;

    enum DrumMapModel : int
    {
        kModelTavik = 0,
        kModelGeneralMidi = 1,
        kModelAddictive = 2
    };

    /** What the reader keeps of a track: note-ons with a velocity, time
        signatures, tempos, our own pattern marker, and the tick of the
        track's last event. */
    struct Event
    {
        enum Kind : uint8_t { kNoteOn, kTimeSignature, kTempo, kPatternMarker };
        int64_t tick = 0;
        Kind kind = kNoteOn;
        uint8_t note = 0;          // note-on: note; time signature: numerator; marker: resolution index
        uint8_t velocity = 0;      // note-on: 1..127; marker: length in steps
        int denominator = 0;       // time signature: 1, 2, 4 ... 128
        uint32_t microsecondsPerQuarter = 0;   // tempo
    };

    /** What a note cannot say about one step of our own export: accent,
        repeat and the automation lanes, exactly as stored. */
    struct StepData
    {
        uint8_t track = 0;         // 0..15
        uint8_t step = 0;          // 0..63
        uint8_t accent = 0;
        uint8_t repeat = 0;
        uint64_t laneMask = 0;     // the lanes that follow, lowest first
        std::vector<float> values; // four sub-steps per lane of the mask
    };

    struct Track
    {
        std::vector<Event> events;
        std::vector<StepData> steps;
        int64_t endTick = 0;
    };

    struct File
    {
        int timeFormat = 0;        // ticks per quarter note, or SMPTE with bit 15
        std::vector<Track> tracks;
    };

    /** Parses `size` bytes. False when they hold no MIDI file header; a
        track that is cut short or damaged keeps the events read before the
        damage. Every length is checked against the bytes held. */
    bool parse (const uint8_t* data, size_t size, File& file);

    struct ImportResult
    {
        int denominator = 0;
        int numerator = 0;
        int bars = 0;
        /** Note-ons that found no step of their own: past the longest
            pattern, on a step their pad already plays, or without a pad. */
        int notesNotPlaced = 0;
        /** The file's first tempo, 0 when it has none. */
        double beatsPerMinute = 0.0;
    };

    /** Reads the parsed file into one pattern: the notes of every track,
        the first time signature and tempo of any track. The grid is the
        first of 16ths, 8th triplets, 16th triplets and 32nds (then coarser
        ones for long files) that holds every note within 64 steps. False
        (pattern untouched) for an SMPTE time format or 0 ticks per quarter
        note. */
    bool readIntoPattern (ImportResult& result, QMXPatternRecallInfoReader& memory, int bank, int pattern,
                          const File& file, int model);

    /** Pad 0..15 for a note, or -1. `padNotes` holds each pad's note or -1. */
    int findPadForNote (int note, const int (&padNotes)[kPads], int model);

    /** The note the model gives each pad for live playing (model 0 or 1). */
    std::vector<int> padNotesForModel (int model);

    /** A pattern's (or one track's, 0..15) events as a format-1 file with one
        track at 480 ticks per quarter note: tempo, the pattern's time
        signature, a marker naming its grid, the notes, the mapped lanes as
        controllers, each step's accent, repeat and lanes as step data, and
        the end of track at the pattern's end. `controllerFor` answers the controller number
        mapped to a parameter id, or -1. */
    std::vector<uint8_t> writePattern (const QMXPatternRecallInfoReader& memory, int bank, int pattern, int track,
                                       const std::function<int (int)>& controllerFor, double beatsPerMinute = 120.0);

    /** The text event that marks our own export: its grid and length come
        back exactly on import, its notes on pads by note - 60. */
    constexpr const char* kPatternMarkerText = "Tavik Lowbrel pattern, resolution ";

    /** Our step data travels in sequencer-specific meta events (FF 7F) that
        other programs keep or skip: the identifier for non-commercial use,
        then "TL" and the layout's version. */
    constexpr uint8_t kStepDataIdentifier[] = { 0x7D, 'T', 'L', 1 };

    /** The parameter id an automation lane drives on a track. */
    int laneParameterId (int lane, int track);
}

} // namespace KORVANE_TAVIK_LOWBREL
