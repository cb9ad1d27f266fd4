#pragma once

#include "data/chunks/ModuleChunkRecords.h"
#include "vocabulary/ModuleEngineState.h"
#include "vocabulary/Connection.h"
#include "vocabulary/ConnectionManager.h"
#include "vocabulary/ModuleSlot.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

/** The place of one module's box on the graph editor canvas: level, module
    type, instance, x, y. An empty entry has all five words -1. Stored as the
    entries of the FloatingCoords chunk. */
struct ModulePosition
{
    int16_t level;
    int16_t type;
    int16_t instance;
    int16_t x;
    int16_t y;
};

static_assert (sizeof (ModulePosition) == 10, "a position entry is five words");
static_assert (offsetof (ModulePosition, x) == 6, "position entry layout");
static_assert (std::is_trivially_copyable_v<ModulePosition>, "position entries are copied as words");

/** One track program as the editor and the stored formats see it. */
class ProgramPreset
{
public:
    virtual ~ProgramPreset();

    virtual int getProgramIndex() const noexcept = 0;
    virtual void clearModulePositions() noexcept = 0;
    virtual void removeModulePosition (int slot) noexcept = 0;
    virtual void setModulePosition (int slot, int x, int y) noexcept = 0;
    virtual void getModulePosition (int slot, int& x, int& y) const noexcept = 0;
    virtual int16_t* getRecord (int slot, int& lengthWords) noexcept = 0;
    virtual int getConnectionCount() const noexcept = 0;
    virtual const Connection* getConnectionRecords() const noexcept = 0;
    virtual ConnectionManager& getConnectionManager() noexcept = 0;
    virtual ModuleEngineState* getEngineState (int slot) noexcept = 0;
};

/** The program of one instrument track: the module records of slots 0-54 at
    fixed places, the cables, the graph editor positions, six macros of four
    targets with their cached values, and one engine-state block per slot.

    No lock of its own: the owner (the project working copy) serialises every
    access. Not copyable, because the list and the pointer tables point into
    the object; copy a program through its payload. */
class QMXProgramPreset : public ProgramPreset
{
public:
    static constexpr int kProgramSlots = 55;            // slots 0-54 belong to a program
    static constexpr int kSoundSlots = 45;              // slots 0-44 count as modules
    static constexpr int kMaxModules = 20;
    static constexpr int kMaxPositions = 20;            // position table and overflow table each
    static constexpr int kMaxConnections = ConnectionManager::kMaxConnections;
    static constexpr int kMacroCount = QMXProgSpecWord::MacroCount;
    static constexpr int kTargetsPerMacro = QMXProgSpecWord::TargetsPerMacro;
    static constexpr uint8_t kPayloadVersion = 5;

    // Program slots with a part of their own in the layout.
    static constexpr int kProgramHeaderSlot = 46;
    static constexpr int kConnectionsSlot = 50;        // no record: the cable list
    static constexpr int kFloatingCoordsSlot = 53;     // no record: the position table
    static constexpr int kProgSpecSlot = 54;           // the macros

    static constexpr size_t kRecordAreaBytes = 2736;
    static constexpr size_t kEngineStateAreaBytes = 3984;
    /** Bytes before the cable records in the Connections engine-state block. */
    static constexpr size_t kConnectionHeadBytes = 24;

    /** Builds the default sample program (kind 3, option 1). */
    QMXProgramPreset();
    ~QMXProgramPreset() override;

    QMXProgramPreset (const QMXProgramPreset&) = delete;
    QMXProgramPreset& operator= (const QMXProgramPreset&) = delete;

    //==============================================================================
    int getProgramIndex() const noexcept override { return mProgramIndex; }

    /** Position count 0, every entry of both tables empty. */
    void clearModulePositions() noexcept override;

    /** Deletes the module's entries from the position table, closing the
        gap, and empties its entries in the overflow table. */
    void removeModulePosition (int slot) noexcept override;

    /** Updates the module's live entry or appends one; when all 20 entries
        are in use a position for a further module is not stored. */
    void setModulePosition (int slot, int x, int y) noexcept override;

    /** x and y of the module, from the table or the overflow table; -1, -1
        when it has none. */
    void getModulePosition (int slot, int& x, int& y) const noexcept override;

    /** The slot's record and its length in words; null and 0 for a slot
        outside 0-76 or without a record (50, 53, 55-76). */
    int16_t* getRecord (int slot, int& lengthWords) noexcept override;
    const int16_t* getRecord (int slot, int& lengthWords) const noexcept;

    int getConnectionCount() const noexcept override { return mConnectionCount; }
    const Connection* getConnectionRecords() const noexcept override { return mConnectionManager.getConnections(); }
    ConnectionManager& getConnectionManager() noexcept override { return mConnectionManager; }
    const ConnectionManager& getConnectionManager() const noexcept { return mConnectionManager; }

    /** The engine-state block of slot 0-54 (getModuleEngineStateSize of its
        type bytes); null for any other slot. Blocks survive reloads. */
    ModuleEngineState* getEngineState (int slot) noexcept override;
    const ModuleEngineState* getEngineState (int slot) const noexcept;

    /** Reads an int32 byte count and that many payload bytes, or with no
        stream installs the default sample program. Resets the program first.
        The stream is always left just after the counted bytes (or at its
        end when it holds fewer). Returns the payload reader's result: 0, or
        -1 when the bytes are not a program payload. */
    virtual int loadFromStream (juce::InputStream* stream);

    /** Writes the int32 byte count, then the payload. False when the stream
        refused a write. */
    virtual bool writeToStream (juce::OutputStream& stream);

    //==============================================================================
    uint8_t getVersion() const noexcept { return mVersion; }
    void setVersion (uint8_t version) noexcept { mVersion = version; }

    /** Index 1-16 of the track; the Target word of built default macros. */
    void setProgramIndex (int index) noexcept { mProgramIndex = static_cast<uint8_t> (index); }

    /** Called by the owner before setProgramIndex; nothing to prepare. */
    void prepareSlot() noexcept {}

    /** True for any data (asked before an instrument load). */
    bool acceptsData (const void* data) const noexcept;

    /** Number of program sound slots (0-44) holding a module. */
    int getModuleCount() const noexcept { return mModuleCount; }

    /** Address of one word of a slot's record; null for a slot without a
        record or a word outside the record. */
    int16_t* getRecordWordPointer (int slot, int word) noexcept;

    /** Writes one word of a slot's record (ignored outside the record). Word
        9 ("out_gain") of either Vca goes to both Vca records. */
    void setRecordWord (int slot, int word, int value) noexcept;

    /** setRecordWord, then up to four engine values into the slot's state
        block at their word indices; an index 0 ends the list. Indices that
        fall in the block's header or beyond the block are skipped. */
    void setModuleParameter (int slot, int word, int raw, const int indices[4], const float values[4]) noexcept;

    /** The record of Effect 1 (slot 48) for 0, Effect 2 (slot 49) for 1;
        null otherwise. */
    int16_t* getInsertEffectRecord (int effect) noexcept;

    /** Places the slot's default module with the given synth type (word 3);
        an Envelope gets "no sustain" 1; x and y, unless either is -1, become
        its position. -1 when 20 modules are present or the slot is not a
        program slot with a record; else 0. */
    int addModule (int slot, int synthType, int x, int y) noexcept;

    /** Takes the module out: word 3 = -1, its cables and every position
        entry of it removed. -1 when the program holds no module, the slot
        has no record, or it is an always-present slot (the program header,
        the insert effects); else 0. */
    int removeModule (int slot) noexcept;

    /** Adds a cable whose signal kind is that of the source output. Returns
        its index, or -1 (nothing changed) when the list is full or a field
        is out of range. */
    int addConnection (int sourceSlot, int sourceOutput, int destSlot, int destInput, int amount, int value, int mode,
                       int flag) noexcept;

    /** Removes the cable (source sub-output 0); its former index or -1. */
    int removeConnection (int sourceSlot, int sourceOutput, int destSlot, int destInput) noexcept;

    /** Instance of the Vca that the first Envelope-to-Vca cable drives; -1. */
    int findEnvelopeDrivenVca() const noexcept;

    //==============================================================================
    /** The 15 words of target t (0-3) of macro m (0-5) in the QMXProgSpec
        record (slot 54); null outside those ranges. */
    int16_t* getMacroTargetWords (int macro, int target) noexcept;
    const int16_t* getMacroTargetWords (int macro, int target) const noexcept;

    /** A copy of one target; an empty target outside the ranges. */
    MacroTarget getMacroTarget (int macro, int target) const noexcept;
    /** Replaces one target (ignored outside the ranges); the cached value is
        not refreshed. */
    void setMacroTarget (int macro, int target, const MacroTarget& value) noexcept;

    /** Cached value of a target: raw / 16256 of the parameter or cable
        amount it addresses; 0 outside the ranges. */
    float getMacroTargetValue (int macro, int target) const noexcept;

    /** Recomputes one cached value; a target that addresses nothing in the
        program leaves it as it was. */
    void updateMacroTargetValue (int macro, int target) noexcept;
    void updateAllMacroTargetValues() noexcept;

    /** 2 when the macro's first target is the SampleOscillator "pitch_factor",
        1 when it is the Oscillator "coarse tune", else 0; 0 also when one of
        its other targets is in use for anything else. */
    int getPitchMacroKind (int macro) const noexcept;

    /** Diagnostic lines on the macro's pitch targets; returns how many it
        found. notPitch: the macro is no pitch macro; count: pitch targets
        whose range is not the full one. */
    int describePitchMacroRange (int macro, juce::OutputStream* stream, bool& notPitch, int& count, bool write) const;

    //==============================================================================
    /** Recomputes the module count from the records. */
    int countModules() noexcept;

    /** Writes the default record of the slot's type (not for 50 and 53). */
    void resetModuleToDefault (int slot) noexcept;

    /** Version 5 unless keepVersion; every record its default; both position
        tables empty; the cable list emptied. */
    void resetProgram (bool keepVersion) noexcept;

    /** Rebuilds the program as the default sample program with the option. */
    int resetToSampleProgram (int option);

    /** Rebuilds the program as the default of the instrument kind. */
    int resetToInstrumentKind (int kind);
    /** As resetToInstrumentKind, with the two insert effects' records as
        they were: a new generator, not a new sound chain. */
    int changeInstrumentKind (int kind);

    //==============================================================================
    // Used by the payload reader and writer.
    int getPositionCount() const noexcept;
    void setPositionCount (int count) noexcept;
    /** Entry i (0-19) of the position table; an empty entry outside. */
    ModulePosition getPositionEntry (int index) const noexcept;
    void setPositionEntry (int index, const ModulePosition& entry) noexcept;
    /** Entry i (0-19) of the overflow table; an empty entry outside. */
    ModulePosition getOverflowPositionEntry (int index) const noexcept;
    void setOverflowPositionEntry (int index, const ModulePosition& entry) noexcept;

    /** The 80-record cable storage inside the Connections engine-state block. */
    Connection* getConnectionStorage() noexcept { return mConnectionStorage; }
    /** Takes the list's count as the program's connection count. */
    void syncConnectionCount() noexcept;

private:
    void bindPointers() noexcept;
    int16_t* positionWords (int index) noexcept;
    const int16_t* positionWords (int index) const noexcept;
    int findLivePosition (int slot) const noexcept;
    int rebuildFromDefault (int kind, int option, bool generatorFlag, int variant);

    uint8_t mVersion = kPayloadVersion;
    uint8_t mProgramIndex = 0;
    int16_t mModuleCount = 0;
    int16_t mRecordArea[kRecordAreaBytes / 2] {};
    int mPositionTableWord = 0;     // where the position table sits in the record area
    ModuleEngineState* mEngineStates[kModuleSlotCount] {};
    alignas (16) unsigned char mEngineStateArea[kEngineStateAreaBytes] {};
    ModulePosition mOverflowPositions[kMaxPositions] {};
    int16_t* mRecords[kModuleSlotCount] {};
    ConnectionManager mConnectionManager;
    Connection* mConnectionStorage = nullptr;
    int16_t mConnectionCount = 0;
    float mMacroValues[kMacroCount][kTargetsPerMacro] {};
};

} // namespace KORVANE_TAVIK_LOWBREL
