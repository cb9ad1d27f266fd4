#pragma once

namespace KORVANE_TAVIK_LOWBREL
{

class PatternMemoryWriter;

/** What the sequencer's undo actions report beyond the undo hub's texts:
    the engine's automation lanes, the editor's views, and the decoding of
    a track parameter. The kernel event dispatcher implements it.

    Threads: every call comes from the message thread. */
class SequencerActionNotices
{
public:
    virtual ~SequencerActionNotices() = default;

    /** Lane 0..35 of track 0..15 was rewritten under the engine, which
        drops what it plays of that lane and reads it again. */
    virtual void laneChanged (int track, int lane) = 0;
    /** The value goes to the editor's listeners of the id only; it is
        stored by the caller. Called only while an editor is open. */
    virtual void showParameter (int id, float value) = 0;
    /** The views re-read the song chain (GUI message 1, no data). Called
        only while an editor is open. */
    virtual void songChanged() = 0;
    /** Track 0..15 and lane 0..35 that a track parameter id drives; false
        for any other id. */
    virtual bool decodeTrackParameter (int id, int& track, int& lane) = 0;
    /** What writes the pattern memory the engine plays; null: the undo
        hub's, or none (the actions write the memory themselves). */
    virtual PatternMemoryWriter* patternMemoryWriter() { return nullptr; }
};

} // namespace KORVANE_TAVIK_LOWBREL
