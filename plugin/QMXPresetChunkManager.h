#pragma once

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "data/preset/PresetChunkInterface.h"
#include "data/program/QMXProgramPreset.h"
#include "data/project/QMXProjectPreset.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

class PatternMemoryWriter;
class QMXPatternEditPath;
class SequencerEngine;
class QMXParameterHandler;

/** The project working copy: the project memory (kit-level chunks, pattern
    memory, song chain), the 16 track programs and, through the parameter
    handler, the stored parameter values 0..2406.

    It reads and writes the project chunk: int16 version (5), the project
    payload and the 16 program payloads (each an int32 byte count and the
    bytes), then the parameter list as a zero-terminated UTF-8 XML text
    (`VstParams` with one `VstParam` id/name/value per id). The list also
    holds the pad mode (id 2546) and the song mode (id 2566), past the
    project's range: older files do not, and start in play mode with song
    mode off. A chunk is checked whole before anything
    changes: a count that runs past the data, a payload that is not one, a
    version word of 0 or past 5, or an unterminated parameter list refuses
    it, working copy and parameters unchanged. No bytes at all (what an
    instance without a project stores) read as version 0: the project
    values reset, nothing else.

    Message thread, the loader threads and the host's state calls, one at
    a time (the project manager's lock says whose turn it is). The audio
    thread reads parts of it as it plays: a whole-project, kit, patterns or
    instrument load closes the write gate while it writes, once its bytes
    are in memory. The views read the kit chunks, the programs and the
    pattern memory on the message thread without a lock: a read off that
    thread decodes the project into a staging of its own and hands it to
    the message thread, which copies it over the live one and reads the
    programs itself (MessageThreadHandOver); a kit or instrument load hands
    over its checked bytes the same way. */
class QMXPresetChunkManager : public QMXPresetChunkInterface
{
public:
    /** Keeps the audio thread off the working copy while a load writes it
        (the processor holds its engine). */
    class WriteGate
    {
    public:
        virtual ~WriteGate() = default;
        /** Returns once no block reads the working copy until reopen. */
        virtual void closeForWrite() = 0;
        virtual void reopenAfterWrite() = 0;
    };
    void setWriteGate (WriteGate* gate) noexcept { mWriteGate = gate; }

    static constexpr int16_t kChunkVersion = 5;
    static constexpr int kTracks = 16;
    static constexpr int kStoredParameters = 2407;
    static constexpr int kDeferFromBuiltPatterns = 16;

    explicit QMXPresetChunkManager (QMXParameterHandler* handler);
    ~QMXPresetChunkManager() override;

    QMXPatternRecallInfoReader* getPatternRecallInfoReader() noexcept { return &mProject.getPatternMemory(); }
    /** What writes the pattern memory while the engine plays it (not owned;
        null: the loads write it themselves). The pattern, bank and patterns
        loads go through it. */
    void setPatternMemoryWriter (PatternMemoryWriter* writer) noexcept { mPatternWriter = writer; }
    /** The sequencer that writes recorded passes into the pattern memory:
        its writes wait while a chunk is written (a save, the host's state),
        so the chunk holds one image of the patterns (not owned; null: none).
        Set before the first write. */
    void setRecordingSequencer (SequencerEngine* sequencer) noexcept { mRecordingSequencer = sequencer; }
    /** The edit path the message thread writes the pattern memory through:
        its edits wait while a chunk is written, and a chunk waits for an
        edit under way (not owned; null: none). Set before the first write. */
    void setPatternEdits (QMXPatternEditPath* edits) noexcept { mPatternEdits = edits; }
    QMXPresetChunkInterface* getChunkInterface() noexcept { return this; }
    QMXParameterHandler* getParameterHandler() const noexcept { return mHandler; }
    /** The parameter's display name, empty without a handler. */
    juce::String getParameterName (int id) const;

    QMXProjectPreset& getProjectPreset() noexcept { return mProject; }
    /** Track 1..16; null otherwise. */
    QMXProgramPreset* getTrackProgramPreset (int track) noexcept;
    /** The name a module slot is shown by: "Output 1" and "Output 2" for the
        Vcas (20, 21), "Keyboard" for the program inputs (47), else the
        slot's name. */
    static juce::String getModuleDisplayName (int slot);

    /** Owner 0 the project's record of a kit slot, 1..16 that track's
        program record; null otherwise. */
    int16_t* getModuleChunk (int owner, int slot) noexcept;
    /** Owner 1..16: the program word (word 9 of either Vca goes to both);
        owner 0: the project word. Other owners change nothing. */
    void setChunkWord (int owner, int slot, int word, int value) noexcept;
    /** The word as 0..65535; -1 for an owner, slot or word without one. */
    int getChunkWord (int owner, int slot, int word) noexcept;

    /** True when readChunk would apply these bytes: no bytes at all are
        not a chunk a load may take either. */
    bool isReadableChunk (const void* data, size_t size) const noexcept override;
    /** The project's pattern records, when the pattern memory they would
        replace has at least kDeferFromBuiltPatterns patterns built. Deferring
        them costs a second inflate of the whole pattern section; with fewer
        built, what the payload and the memory hold at once is little more
        than the payload. */
    bool findDeferredRange (const uint8_t* head, size_t bytes, size_t& start, size_t& end) const noexcept override;

    // KorvanePresetChunkInterface
    /** prepareChunk, then its take() handed to the message thread. */
    void readChunk (juce::InputStream* stream) override;
    /** Everything of readChunk up to what the views read: the chunk split
        and checked, the parameter list read, the write gate closed (until
        the prepared read goes), the project values reset and, off the
        message thread, the project decoded into a staging. take() copies the
        staging over the live project, reads the programs and applies the
        values and upgrades; a host's state set runs it in the turn that
        makes the restored project current. Null when a damaged chunk changes
        nothing, or a chunk of no bytes has reset the project values. */
    std::unique_ptr<PreparedChunk> prepareChunk (juce::InputStream* stream) override;
    void writeChunk (juce::OutputStream& stream) override;

    // QMXPresetChunkInterface: tracks 0..15, banks 0..3, patterns 0..15.
    void loadInstrumentFromProject (juce::InputStream& stream, int sourceTrack, int targetTrack) override;
    void resetTrackToInstrumentKind (int kind, int track) override;
    void loadKitSounds (juce::InputStream& stream) override;
    void loadPatterns (juce::InputStream& stream) override;
    void loadBank (juce::InputStream& stream, int sourceBank, int targetBank) override;
    void loadPattern (juce::InputStream& stream, int sourceBank, int targetBank, int sourcePattern,
                      int targetPattern) override;

    /** The parameter list as writeChunk writes it (without the terminator). */
    juce::String createParameterXml() const;

private:
    struct Span
    {
        const uint8_t* data = nullptr;
        int bytes = 0;
    };
    /** A chunk cut into its parts; version 0 has none. */
    struct Parts
    {
        int version = 0;
        Span project;
        std::array<Span, kTracks> programs {};   // each with its int32 count
        Span parameters;                         // without the terminator
    };
    static bool splitChunk (const uint8_t* data, size_t size, Parts& parts) noexcept;
    /** The rest of the stream, split; `storage` keeps a copy alive when the
        stream is not in memory. */
    static bool splitStream (juce::InputStream& stream, juce::MemoryBlock& storage, Parts& parts);

    float value (int id) const noexcept;
    void setValue (int id, float value) noexcept;
    void loadProgram (int index, const Span& payload);
    /** The entries past the project's range, each when the list holds it. */
    struct ModeEntries
    {
        std::optional<int> padMode;     // 0..3
        std::optional<bool> songMode;
    };
    /** Every (id, value) of the list with 0 <= id <= 2406, and its mode
        entries into `modes` when it is given; false when the list does not
        parse. */
    static bool readParameterList (const Span& text, std::array<float, kStoredParameters>& values,
                                   std::array<bool, kStoredParameters>& present, ModeEntries* modes = nullptr);
    /** A parameter list read where the chunk is, applied where the views are. */
    struct ParameterList
    {
        std::array<float, kStoredParameters> values {};
        std::array<bool, kStoredParameters> present {};
        ModeEntries modes;
        bool read (const Span& text);
    };
    void applyValues (const ParameterList& list);
    class PreparedRead;
    /** A prepared read's take(), where the views read. */
    void takePreparedRead (PreparedRead& read);
    /** loadInstrumentFromProject's writes, on the message thread. */
    void loadInstrumentProgram (const Parts& parts, const ParameterList& list, int sourceTrack, int targetTrack);

    void applyParameterUpgrades (int version);
    /** resetStates: the file is older than the mute and solo it stores. */
    void applyTrackUpgrades (int track, bool resetStates);
    void applyChokePairs();
    /** Of `patterns`, the working copy's memory or a staging of it. */
    void applyLaneUpgrades (int version, int bank, int pattern, QMXPatternRecallInfoReader& patterns);
    /** Where a whole read off the message thread decodes the project; null
        on the message thread (the read writes the live project itself). */
    static std::unique_ptr<QMXProjectPreset> stagingForRead();
    /** A partial pattern load: `read` and the lane upgrades for bank and
        pattern (-1: all) run over a staging of the records they change, and
        what changed reaches the memory through the writer, a record a piece. */
    void loadStagedPatterns (int version, int bank, int pattern,
                             const std::function<bool (QMXPatternRecallInfoReader& into)>& read);

    /** The gate closed for a scope; nothing without a gate. */
    struct ClosedGate
    {
        explicit ClosedGate (WriteGate* g) : gate (g)
        {
            if (gate != nullptr)
                gate->closeForWrite();
        }
        ~ClosedGate()
        {
            if (gate != nullptr)
                gate->reopenAfterWrite();
        }
        ClosedGate (const ClosedGate&) = delete;
        ClosedGate& operator= (const ClosedGate&) = delete;
        WriteGate* gate;
    };

    WriteGate* mWriteGate = nullptr;
    QMXParameterHandler* mHandler;
    PatternMemoryWriter* mPatternWriter = nullptr;
    SequencerEngine* mRecordingSequencer = nullptr;
    QMXPatternEditPath* mPatternEdits = nullptr;
    QMXProjectPreset mProject;
    std::array<QMXProgramPreset, kTracks> mPrograms;
};

} // namespace KORVANE_TAVIK_LOWBREL
