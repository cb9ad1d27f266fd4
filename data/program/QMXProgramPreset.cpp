/*
 * Holds one program in two fixed memory areas, one of 16-bit record words and one of engine
 * states, and edits, rebuilds, loads and saves it. Slots reach these areas through mRecords and
 * mEngineStates, so bindPointers has to run before the other methods. Loading and rebuilding end
 * the same way: resetProgram puts defaults in place and readProgram lays a payload over them.
 * Cables lie inside the connections slot's engine state and are handled by mConnectionManager,
 * while mModuleCount and mConnectionCount are copies refreshed after an edit. Module positions sit
 * in a counted table among the records, with an overflow list beside it.
 */
#include "data/program/QMXProgramPreset.h"

#include "vocabulary/ModuleChunkHeader.h"
#include "data/program/ProgramPayload.h"
#include "data/chunks/DefaultModuleChunk.h"
#include "vocabulary/ModuleRegistry.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    constexpr int kConnectionsSlot = QMXProgramPreset::kConnectionsSlot;
    constexpr int kFloatingCoordsSlot = QMXProgramPreset::kFloatingCoordsSlot;
    constexpr int kProgSpecSlot = QMXProgramPreset::kProgSpecSlot;
    // setRecordWord mirrors the output gain between these two slots.
    constexpr int kFirstVcaSlot = 20;
    constexpr int kSecondVcaSlot = 21;
    constexpr int kFirstEffectSlot = 48;

    // The words are level, type, instance, x and y, in that order; readPosition and writePosition
    // depend on it.
    constexpr int kPositionWords = 5;
    // The leading word is the live count, so entry i starts at word 1 + 5 * i: entry 3 at word 16.
    constexpr int kPositionTableWords = 1 + QMXProgramPreset::kMaxPositions * kPositionWords;

    // Overwrites freed entries and answers lookups whose index is out of range.
    constexpr ModulePosition kEmptyPosition { -1, -1, -1, -1, -1 };

    // A target whose type is 0 is unused; getPitchMacroKind skips it.
    constexpr int kMacroTypeParameter = 1;
    constexpr int kMacroTypeConnection = 2;

    // A parameter id is also the word index into the module's record, which is how
    // updateMacroTargetValue reads it.
    constexpr int kPitchParamOscillator = 10;       // "coarse tune"
    constexpr int kPitchParamSampleOscillator = 7;  // "pitch_factor"

    // The cable and position slots have no entry in mRecords, so addModule and removeModule test
    // this before they touch a record.
    bool hasRecordInProgram (int slot) noexcept
    {
        return slot >= 0 && slot < QMXProgramPreset::kProgramSlots && slot != kConnectionsSlot
            && slot != kFloatingCoordsSlot;
    }

    /** The program header and the two insert effects: their default records
        are present, so a reset or a reload would bring them back. */
    bool isAlwaysPresent (int slot) noexcept
    {
        const int type = moduleTypeOfSlot (slot);
        return slot < QMXProgramPreset::kProgramSlots
            && (type == typeCode (ModuleType::ProgramHeader) || type == typeCode (ModuleType::Effect));
    }

    // Compares identity and leaves out x and y, so a module that has been moved still matches. The
    // entry's level is compared with what the slot functions call the kind.
    bool samePlace (const ModulePosition& entry, int slot) noexcept
    {
        return entry.level == moduleKindOfSlot (slot) && entry.type == moduleTypeOfSlot (slot)
            && entry.instance == moduleInstanceOfSlot (slot);
    }

    ModulePosition readPosition (const int16_t* words) noexcept
    {
        return { words[0], words[1], words[2], words[3], words[4] };
    }

    void writePosition (int16_t* words, const ModulePosition& entry) noexcept
    {
        words[0] = entry.level;
        words[1] = entry.type;
        words[2] = entry.instance;
        words[3] = entry.x;
        words[4] = entry.y;
    }

    // The target's moduleKind field holds a module type code, not the kind that moduleKindOfSlot
    // returns; that one is in moduleLevel.
    bool addressesParameter (const MacroTarget& target, ModuleType type, int parameter) noexcept
    {
        return target.type == kMacroTypeParameter && target.moduleKind == typeCode (type) && target.paramId == parameter;
    }

    bool addressesPitch (const MacroTarget& target) noexcept
    {
        return addressesParameter (target, ModuleType::Oscillator, kPitchParamOscillator)
            || addressesParameter (target, ModuleType::SampleOscillator, kPitchParamSampleOscillator);
    }
}

//==============================================================================
ProgramPreset::~ProgramPreset() = default;

QMXProgramPreset::QMXProgramPreset()
{
    // The pointers must be bound first, because loading resets the records through them. The null
    // stream selects the built-in default program.
    bindPointers();
    loadFromStream (nullptr);
}

QMXProgramPreset::~QMXProgramPreset()
{
    // The manager is bound to cables stored in this object's own engine state area, so it lets go
    // of them before the members are destroyed.
    mConnectionManager.reset();
}

// Walks the slots twice with a running offset, once to hand out record words and once to construct
// engine states. The offsets follow from the length functions, so a changed module length moves
// each later slot.
void QMXProgramPreset::bindPointers() noexcept
{
    // Records lie back to back in slot order; the position table takes the
    // place of slot 53, whose record is the table itself.
    int word = 0;
    for (int slot = 0; slot < kProgramSlots; ++slot)
    {
        if (slot == kFloatingCoordsSlot)
        {
            // The table is remembered as a word offset and gets no mRecords entry, so it is
            // reached through positionWords and not through getRecord.
            mPositionTableWord = word;
            word += kPositionTableWords;
            continue;
        }
        // Cables take no record words; their storage is set up below.
        if (slot == kConnectionsSlot)
            continue;
        mRecords[slot] = mRecordArea + word;
        word += getModuleRecordLength (moduleTypeOfSlot (slot));
    }
    // The lengths are in 16-bit words, hence the factor 2. A new slot or a changed record length
    // must be matched in kRecordAreaBytes, or records would run past the area.
    jassert (static_cast<size_t> (word) * 2 == kRecordAreaBytes);

    size_t offset = 0;
    for (int slot = 0; slot < kProgramSlots; ++slot)
    {
        // The offset advances by the module's full state size, so the values of a state can follow
        // its head inside the same block.
        mEngineStates[slot] = new (mEngineStateArea + offset) ModuleEngineState {};
        offset += static_cast<size_t> (getModuleEngineStateSize (moduleTypeOfSlot (slot)));
    }
    jassert (offset == kEngineStateAreaBytes);

    // The cable array starts right behind the head of the connections state. This has to follow
    // the loop above, which sets the pointer it starts from.
    auto* cableBytes = reinterpret_cast<unsigned char*> (mEngineStates[kConnectionsSlot]) + kConnectionHeadBytes;
    mConnectionStorage = new (cableBytes) Connection[kMaxConnections] {};
}

//==============================================================================
int16_t* QMXProgramPreset::getRecord (int slot, int& lengthWords) noexcept
{
    // The const overload does the lookup; the constness cast away here was added by this pointer
    // alone.
    const auto* self = this;
    return const_cast<int16_t*> (self->getRecord (slot, lengthWords));
}

// Sets lengthWords on both paths: 0 together with a null result, otherwise the record's length in
// words.
const int16_t* QMXProgramPreset::getRecord (int slot, int& lengthWords) const noexcept
{
    if (! isModuleSlot (slot) || mRecords[slot] == nullptr)
    {
        lengthWords = 0;
        return nullptr;
    }
    lengthWords = getModuleRecordLength (moduleTypeOfSlot (slot));
    return mRecords[slot];
}

ModuleEngineState* QMXProgramPreset::getEngineState (int slot) noexcept
{
    return (slot >= 0 && slot < kProgramSlots) ? mEngineStates[slot] : nullptr;
}

const ModuleEngineState* QMXProgramPreset::getEngineState (int slot) const noexcept
{
    return (slot >= 0 && slot < kProgramSlots) ? mEngineStates[slot] : nullptr;
}

// The pointer is not looked at, so null is accepted too.
bool QMXProgramPreset::acceptsData (const void*) const noexcept
{
    return true;
}

// Null for a slot without a record and for a word outside it: with a length of 12, word 11 is the
// last one that resolves.
int16_t* QMXProgramPreset::getRecordWordPointer (int slot, int word) noexcept
{
    int length = 0;
    int16_t* record = getRecord (slot, length);
    if (record == nullptr || word < 0 || word >= length)
        return nullptr;
    return record + word;
}

// An address that does not resolve is ignored. The value is narrowed to 16 bits, not clamped.
void QMXProgramPreset::setRecordWord (int slot, int word, int value) noexcept
{
    // The two Vcas share one output gain.
    if ((slot == kFirstVcaSlot || slot == kSecondVcaSlot) && word == VcaWord::OutGain)
    {
        mRecords[kFirstVcaSlot][word] = static_cast<int16_t> (value);
        mRecords[kSecondVcaSlot][word] = static_cast<int16_t> (value);
        return;
    }

    if (int16_t* address = getRecordWordPointer (slot, word))
        *address = static_cast<int16_t> (value);
}

// Stores the raw value in the record and up to four converted values in the engine state, so that
// both sides change together. If the record word does not exist, neither is touched; if either
// array is null, the record alone changes.
void QMXProgramPreset::setModuleParameter (int slot, int word, int raw, const int indices[4], const float values[4]) noexcept
{
    if (getRecordWordPointer (slot, word) == nullptr)
        return;

    setRecordWord (slot, word, raw);

    ModuleEngineState* state = getEngineState (slot);
    // The state size comes in bytes, while the indices count state words.
    const int stateWords = getModuleEngineStateSize (moduleTypeOfSlot (slot)) / EngineStateWord::Bytes;
    for (int i = 0; i < 4 && indices != nullptr && values != nullptr; ++i)
    {
        const int index = indices[i];
        // Index 0 ends the list early: with indices { a, 0, b, 0 } the value for a is considered
        // and b is never reached.
        if (index == 0)
            break;
        // The header words hold the block's pointers and placement, never values.
        if (index >= EngineStateWord::FirstValue && index < stateWords)
            setEngineStateFloat (*state, index, values[i]);
    }
}

// Effect 0 is slot 48 and effect 1 is slot 49; other numbers give null.
int16_t* QMXProgramPreset::getInsertEffectRecord (int effect) noexcept
{
    return (effect == 0 || effect == 1) ? mRecords[kFirstEffectSlot + effect] : nullptr;
}

//==============================================================================
int16_t* QMXProgramPreset::positionWords (int index) noexcept
{
    // Skips the count word, so index 2 lies 11 words into the table. The index is not checked
    // here; callers keep it between 0 and kMaxPositions - 1.
    return mRecordArea + mPositionTableWord + 1 + index * kPositionWords;
}

const int16_t* QMXProgramPreset::positionWords (int index) const noexcept
{
    return mRecordArea + mPositionTableWord + 1 + index * kPositionWords;
}

int QMXProgramPreset::getPositionCount() const noexcept
{
    return mRecordArea[mPositionTableWord];
}

void QMXProgramPreset::setPositionCount (int count) noexcept
{
    // Other methods walk the table up to this count without a further bound, so the clamp keeps
    // them inside it.
    mRecordArea[mPositionTableWord] = static_cast<int16_t> (std::clamp (count, 0, kMaxPositions));
}

// Checked against the table's capacity and not against the live count, so an entry past the count
// can be read as well.
ModulePosition QMXProgramPreset::getPositionEntry (int index) const noexcept
{
    return (index >= 0 && index < kMaxPositions) ? readPosition (positionWords (index)) : kEmptyPosition;
}

// Leaves the count alone; an entry at or past the count becomes live once setPositionCount covers
// it.
void QMXProgramPreset::setPositionEntry (int index, const ModulePosition& entry) noexcept
{
    if (index >= 0 && index < kMaxPositions)
        writePosition (positionWords (index), entry);
}

// The overflow list has no count of its own; unused places hold kEmptyPosition.
ModulePosition QMXProgramPreset::getOverflowPositionEntry (int index) const noexcept
{
    return (index >= 0 && index < kMaxPositions) ? mOverflowPositions[index] : kEmptyPosition;
}

void QMXProgramPreset::setOverflowPositionEntry (int index, const ModulePosition& entry) noexcept
{
    if (index >= 0 && index < kMaxPositions)
        mOverflowPositions[index] = entry;
}

// Returns the first match among the live entries, or -1. The overflow list is not searched.
int QMXProgramPreset::findLivePosition (int slot) const noexcept
{
    const int count = getPositionCount();
    for (int i = 0; i < count; ++i)
        if (samePlace (readPosition (positionWords (i)), slot))
            return i;
    return -1;
}

// Empties both lists in full, including entries past the old count.
void QMXProgramPreset::clearModulePositions() noexcept
{
    setPositionCount (0);
    for (int i = 0; i < kMaxPositions; ++i)
    {
        writePosition (positionWords (i), kEmptyPosition);
        mOverflowPositions[i] = kEmptyPosition;
    }
}

void QMXProgramPreset::removeModulePosition (int slot) noexcept
{
    if (! isModuleSlot (slot))
        return;

    // Every live entry of the module goes: a stored payload may hold it twice.
    const int count = getPositionCount();
    // Compacts in place and keeps the order. With live entries A, B, A, C, removing A moves B to 0
    // and C to 1, empties 2 and 3, and leaves a count of 2. An entry is copied out before anything
    // is written, and kept never passes i, so no unread entry is overwritten.
    int kept = 0;
    for (int i = 0; i < count; ++i)
    {
        const ModulePosition entry = readPosition (positionWords (i));
        if (! samePlace (entry, slot))
            writePosition (positionWords (kept++), entry);
    }
    for (int i = kept; i < count; ++i)
        writePosition (positionWords (i), kEmptyPosition);
    setPositionCount (kept);

    // Overflow entries are blanked where they stand, without closing the gap.
    for (auto& entry : mOverflowPositions)
        if (samePlace (entry, slot))
            entry = kEmptyPosition;
}

void QMXProgramPreset::setModulePosition (int slot, int x, int y) noexcept
{
    if (! isModuleSlot (slot))
        return;

    // An existing live entry is moved rather than added again, so repeated calls do not fill the
    // table.
    const int index = findLivePosition (slot);
    if (index >= 0)
    {
        int16_t* words = positionWords (index);
        words[3] = static_cast<int16_t> (x);
        words[4] = static_cast<int16_t> (y);
        return;
    }

    const int count = getPositionCount();
    // With a full table the new position is dropped without a report to the caller.
    if (count >= kMaxPositions)
        return;

    writePosition (positionWords (count),
                   { static_cast<int16_t> (moduleKindOfSlot (slot)), static_cast<int16_t> (moduleTypeOfSlot (slot)),
                     static_cast<int16_t> (moduleInstanceOfSlot (slot)), static_cast<int16_t> (x),
                     static_cast<int16_t> (y) });
    // Raised after the entry is written, so the count never covers a half-filled entry.
    setPositionCount (count + 1);
}

void QMXProgramPreset::getModulePosition (int slot, int& x, int& y) const noexcept
{
    // These values stay when the slot is invalid or has no position.
    x = -1;
    y = -1;
    if (! isModuleSlot (slot))
        return;

    const int count = getPositionCount();
    // Both lists are searched side by side and the lowest index wins; at the same index the live
    // entry goes before the overflow one. So an overflow entry at 1 is found before a live entry
    // at 3.
    for (int i = 0; i < kMaxPositions; ++i)
    {
        const ModulePosition* found = nullptr;
        const ModulePosition live = readPosition (positionWords (i));
        if (i < count && samePlace (live, slot))
            found = &live;
        else if (samePlace (mOverflowPositions[i], slot))
            found = &mOverflowPositions[i];

        if (found != nullptr)
        {
            x = found->x;
            y = found->y;
            return;
        }
    }
}

//==============================================================================
int QMXProgramPreset::countModules() noexcept
{
    // A first data word of -1 marks a module as absent. Slots from kSoundSlots on, such as the
    // effects, do not add to the count.
    int count = 0;
    for (int slot = 0; slot < kSoundSlots; ++slot)
        if (getRecordFirstDataWord (mRecords[slot]) != -1)
            ++count;
    mModuleCount = static_cast<int16_t> (count);
    return count;
}

void QMXProgramPreset::resetModuleToDefault (int slot) noexcept
{
    int length = 0;
    int16_t* record = getRecord (slot, length);
    // Also leaves here for the cable and position slots, which have no record; resetProgram relies
    // on that when it loops over the slots.
    if (record == nullptr || slot >= kProgramSlots)
        return;
    buildDefaultModuleChunk (record, static_cast<size_t> (length), moduleTypeName (moduleTypeOfSlot (slot)),
                             moduleInstanceOfSlot (slot), moduleKindOfSlot (slot));
}

// Brings records, positions and cables to their defaults but leaves the engine states' values
// alone. With keepVersion the present mVersion stays.
void QMXProgramPreset::resetProgram (bool keepVersion) noexcept
{
    if (! keepVersion)
        mVersion = kPayloadVersion;

    for (int slot = 0; slot < kProgramSlots; ++slot)
        resetModuleToDefault (slot);

    clearModulePositions();

    // Bound at once, so that cables can be added even to a program whose
    // payload held no Connections chunk.
    mConnectionManager.reset();
    mConnectionManager.bindConnections (mConnectionStorage, 0);
    mConnectionCount = 0;
    // Comes last because it reads the records that were just rebuilt.
    countModules();
}

// Builds the default payload, wipes the record area and reads the payload back in. If building
// fails, the result is -1 and the program is left in its plain reset state.
int QMXProgramPreset::rebuildFromDefault (int kind, int option, bool generatorFlag, int variant)
{
    auto payload = std::make_unique<uint8_t[]> (ProgramPayload::kMaxBytes);
    // Built before the wipe below, because the builder is given this very program as its input.
    const int length = buildDefaultProgram (*this, payload.get(), ProgramPayload::kMaxBytes, generatorFlag, variant,
                                            kind, option);
    // Clears the position table along with the records; the reset then writes the defaults over
    // the zeros.
    std::fill (std::begin (mRecordArea), std::end (mRecordArea), int16_t { 0 });
    resetProgram (false);
    if (length < 0)
        return -1;
    return readProgram (*this, payload.get(), static_cast<size_t> (length));
}

int QMXProgramPreset::resetToSampleProgram (int option)
{
    return rebuildFromDefault (ProgramPayload::kKindSample, option, true, mProgramIndex - 1);
}

int QMXProgramPreset::resetToInstrumentKind (int kind)
{
    return rebuildFromDefault (kind, 1, true, mProgramIndex - 1);
}

// Switches the instrument but carries both insert effects over, since the rebuild would replace
// their records.
int QMXProgramPreset::changeInstrumentKind (int kind)
{
    // Copies are needed because the rebuild writes to the same memory that getRecord points into.
    std::vector<int16_t> effects[2];
    for (int e = 0; e < 2; ++e)
    {
        int length = 0;
        if (const auto* record = getRecord (kFirstEffectSlot + e, length))
            effects[e].assign (record, record + length);
    }
    const int result = resetToInstrumentKind (kind);
    // Runs even when the rebuild returned -1, so the effects survive a failure too. The size test
    // keeps the copy within the record.
    for (int e = 0; e < 2; ++e)
    {
        int length = 0;
        if (auto* record = getRecord (kFirstEffectSlot + e, length);
            record != nullptr && static_cast<size_t> (length) == effects[e].size())
            std::copy (effects[e].begin(), effects[e].end(), record);
    }
    return result;
}

//==============================================================================
int QMXProgramPreset::addModule (int slot, int synthType, int x, int y) noexcept
{
    // The limit is tested before it is known whether the slot is already occupied, so at
    // kMaxModules placing a present module again is refused as well.
    if (mModuleCount >= kMaxModules || ! hasRecordInProgram (slot))
        return -1;

    int length = 0;
    int16_t* record = getRecord (slot, length);
    const int type = moduleTypeOfSlot (slot);
    // A zero low byte in the builder's result is taken as failure, whatever the higher bits hold.
    if ((buildDefaultModuleChunk (record, static_cast<size_t> (length), moduleTypeName (type), moduleInstanceOfSlot (slot),
                                  moduleKindOfSlot (slot))
         & 0xff)
        == 0)
        return -1;

    // Must follow the build, which fills the whole record with defaults.
    record[ChunkWord::SynthType] = static_cast<int16_t> (synthType);
    if (type == typeCode (ModuleType::Envelope))
        record[EnvelopeWord::NoSustain] = 1;
    // A -1 in either coordinate means that no position is stored, and an earlier one stays as it
    // is.
    if (x != -1 && y != -1)
        setModulePosition (slot, x, y);

    // Counted from the records, so that placing a module twice cannot push
    // the count past the modules really present.
    countModules();
    return 0;
}

int QMXProgramPreset::removeModule (int slot) noexcept
{
    if (mModuleCount < 1 || ! hasRecordInProgram (slot) || isAlwaysPresent (slot))
        return -1;

    // Marks the record absent; its other words stay until the module is built again.
    mRecords[slot][ChunkWord::SynthType] = -1;
    // Cables at the removed module go too, so none is left pointing to an absent one, and the
    // cable count is refreshed after that.
    mConnectionManager.removeConnectionsOfSlot (slot);
    syncConnectionCount();
    removeModulePosition (slot);
    countModules();
    return 0;
}

int QMXProgramPreset::addConnection (int sourceSlot, int sourceOutput, int destSlot, int destInput, int amount,
                                     int value, int mode, int flag) noexcept
{
    // The cable's kind is taken from the source module's output port, not from the caller.
    const int kind = modulePortKind (moduleTypeOfSlot (sourceSlot), sourceOutput);
    // The 0 before the destination is part of the cable's key: removeConnection and
    // updateMacroTargetValue pass the same 0 to find it again.
    const int index = mConnectionManager.addConnection (kind, sourceSlot, sourceOutput, 0, destSlot, destInput, amount,
                                                        value, mode);
    // A negative index means that nothing was added and is passed on unchanged, before it could be
    // used to index the storage.
    if (index < 0)
        return index;

    // The manager works on mConnectionStorage, so its index can be used on the array directly.
    if (flag != 0)
        setConnectionEnabled (mConnectionStorage[index], 1);
    syncConnectionCount();
    return index;
}

// Returns the index the manager reports, or its negative value when no cable matched; the count is
// then left alone.
int QMXProgramPreset::removeConnection (int sourceSlot, int sourceOutput, int destSlot, int destInput) noexcept
{
    const int index = mConnectionManager.removeConnection (sourceSlot, sourceOutput, 0, destSlot, destInput);
    if (index >= 0)
        syncConnectionCount();
    return index;
}

// mConnectionCount is a copy of the manager's number and goes stale unless this follows a change
// to the cables.
void QMXProgramPreset::syncConnectionCount() noexcept
{
    mConnectionCount = static_cast<int16_t> (mConnectionManager.getNumConnections());
}

// Takes the first cable, in storage order, that runs from an Envelope to a Vca, and returns the
// Vca's instance number, not its slot; -1 if there is none.
int QMXProgramPreset::findEnvelopeDrivenVca() const noexcept
{
    const Connection* cables = mConnectionManager.getConnections();
    for (int i = 0; i < mConnectionManager.getNumConnections(); ++i)
    {
        const int source = connectionSourceSlot (cables[i]);
        const int dest = connectionDestSlot (cables[i]);
        if (moduleTypeOfSlot (source) == typeCode (ModuleType::Envelope) && moduleTypeOfSlot (dest) == typeCode (ModuleType::Vca))
            return moduleInstanceOfSlot (dest);
    }
    return -1;
}

//==============================================================================
int16_t* QMXProgramPreset::getMacroTargetWords (int macro, int target) noexcept
{
    const auto* self = this;
    return const_cast<int16_t*> (self->getMacroTargetWords (macro, target));
}

// Targets are stored inside the program header's record, so they are reset and overwritten along
// with it. Null when either index is out of range.
const int16_t* QMXProgramPreset::getMacroTargetWords (int macro, int target) const noexcept
{
    if (macro < 0 || macro >= kMacroCount || target < 0 || target >= kTargetsPerMacro)
        return nullptr;
    return mRecords[kProgSpecSlot] + macroTargetWordIndex (macro, target);
}

MacroTarget QMXProgramPreset::getMacroTarget (int macro, int target) const noexcept
{
    // The struct is copied byte for byte, so its layout must match the record words exactly. An
    // index out of range yields a reset target instead.
    MacroTarget value {};
    if (const int16_t* words = getMacroTargetWords (macro, target))
        std::memcpy (&value, words, sizeof value);
    else
        resetMacroTarget (value);
    return value;
}

// Changes the stored target but not its cached value; updateMacroTargetValue has to follow for
// getMacroTargetValue to match.
void QMXProgramPreset::setMacroTarget (int macro, int target, const MacroTarget& value) noexcept
{
    if (int16_t* words = getMacroTargetWords (macro, target))
        std::memcpy (words, &value, sizeof value);
}

// Reads the cached value and does not refresh it; 0 for an index out of range.
float QMXProgramPreset::getMacroTargetValue (int macro, int target) const noexcept
{
    if (macro < 0 || macro >= kMacroCount || target < 0 || target >= kTargetsPerMacro)
        return 0.0f;
    return mMacroValues[macro][target];
}

// Recomputes the cached value from what the target points at. If the target is unused, or its
// module or cable cannot be found, the earlier value stays.
void QMXProgramPreset::updateMacroTargetValue (int macro, int target) noexcept
{
    if (getMacroTargetWords (macro, target) == nullptr)
        return;

    const MacroTarget t = getMacroTarget (macro, target);
    if (t.type == kMacroTypeParameter)
    {
        const int slot = moduleSlotOf (t.moduleLevel, t.moduleKind, t.moduleInst);
        int length = 0;
        const int16_t* record = getRecord (slot, length);
        if (record == nullptr || t.paramId < 0 || t.paramId >= length)
            return;
        // Scales the raw word to a fraction of full scale: a word at half of kRawFullScale gives
        // 0.5.
        mMacroValues[macro][target] = static_cast<float> (record[t.paramId]) / static_cast<float> (kRawFullScale);
    }
    else if (t.type == kMacroTypeConnection)
    {
        // A cable is found by both of its ends, so a connection target carries a second set of
        // module fields for the destination.
        const int source = moduleSlotOf (t.moduleLevel, t.moduleKind, t.moduleInst);
        const int dest = moduleSlotOf (t.moduleLevelDest, t.moduleKindDest, t.moduleInstDest);
        const Connection* cable = mConnectionManager.getConnection (
            mConnectionManager.findConnection (source, t.srcOutputPort, 0, dest, t.dstInputPort));
        if (cable != nullptr)
            mMacroValues[macro][target] = connectionAmountValue (*cable);
    }
}

void QMXProgramPreset::updateAllMacroTargetValues() noexcept
{
    for (int macro = 0; macro < kMacroCount; ++macro)
        for (int target = 0; target < kTargetsPerMacro; ++target)
            updateMacroTargetValue (macro, target);
}

// Returns 1 or 2 when the macro drives pitch, by the module in target 0 (1 Oscillator, 2
// SampleOscillator), otherwise 0. The remaining targets must be unused or address a pitch as well,
// but may mix the two: an Oscillator in target 0 and a SampleOscillator in target 1 give 1.
int QMXProgramPreset::getPitchMacroKind (int macro) const noexcept
{
    if (macro < 0 || macro >= kMacroCount)
        return 0;

    for (int target = 1; target < kTargetsPerMacro; ++target)
    {
        const MacroTarget t = getMacroTarget (macro, target);
        if (t.type != 0 && ! addressesPitch (t))
            return 0;
    }

    const MacroTarget first = getMacroTarget (macro, 0);
    if (addressesParameter (first, ModuleType::SampleOscillator, kPitchParamSampleOscillator))
        return 2;
    if (addressesParameter (first, ModuleType::Oscillator, kPitchParamOscillator))
        return 1;
    return 0;
}

int QMXProgramPreset::describePitchMacroRange (int macro, juce::OutputStream* stream, bool& notPitch, int& count,
                                               bool write) const
{
    // Looks at the macro as a whole, while the return value counts single pitch targets. With a
    // pitch in target 0 and another parameter in target 1, notPitch is true and the result is 1.
    notPitch = getPitchMacroKind (macro) == 0;
    count = 0;
    if (macro < 0 || macro >= kMacroCount)
        return 0;

    // The counts come out the same whether or not text is written, so a call without a stream can
    // be used just to count.
    const bool writing = write && stream != nullptr;
    int pitches = 0;
    for (int target = 0; target < kTargetsPerMacro; ++target)
    {
        const MacroTarget t = getMacroTarget (macro, target);
        if (! addressesPitch (t))
            continue;

        ++pitches;
        const bool notDefault = t.start != 0 && t.end != kRawFullScale;
        if (notDefault)
            ++count;

        if (writing)
        {
            juce::String line (t.moduleKind == typeCode (ModuleType::Oscillator) ? "\t\tPitch Oscill Coarse " : "\t\tPitch Sample Osc");
            line << (macro == 0 ? "P0 " : " ") << (target == 0 ? "sP0 " : " ") << (notDefault ? " -> Pitch Range: " : " ")
                 << static_cast<int> (t.start) << "-" << static_cast<int> (t.end);
            if (notDefault && macro != 0)
                line << "Range not default on pitch not in param 0";
            line << "\n";
            // Neither flag is set, so the text goes out as UTF-8, and the null line ending leaves
            // the newline as it is.
            stream->writeText (line, false, false, nullptr);
        }
    }

    if (writing)
        stream->writeText ("\t\t---- Number of pitches: " + juce::String (pitches) + "\n", false, false, nullptr);
    return pitches;
}

//==============================================================================
int QMXProgramPreset::loadFromStream (juce::InputStream* stream)
{
    // Comes before any reading, because readProgram expects a program that has been reset. Chunks
    // a payload lacks therefore keep their defaults.
    resetProgram (true);

    if (stream == nullptr)
    {
        auto payload = std::make_unique<uint8_t[]> (ProgramPayload::kMaxBytes);
        const int length = buildDefaultProgram (*this, payload.get(), ProgramPayload::kMaxBytes, false, 255,
                                                ProgramPayload::kKindSample, 1);
        return length < 0 ? -1 : readProgram (*this, payload.get(), static_cast<size_t> (length));
    }

    // A count beyond the largest payload is read up to that size and the rest
    // skipped, so the next program in the stream starts where it should.
    const int count = stream->readInt();
    // A length of zero or less is handled as an empty payload: the program stays reset and
    // readProgram decides the result.
    if (count <= 0)
        return readProgram (*this, nullptr, 0);

    // For a count of 5000, 4035 bytes are read and 965 skipped.
    const auto wanted = std::min (static_cast<size_t> (count), ProgramPayload::kMaxBytes);
    auto payload = std::make_unique<uint8_t[]> (wanted);
    const int got = stream->read (payload.get(), static_cast<int> (wanted));
    // The stream may deliver less than was asked for, or report a negative number; the payload is
    // then cut to what arrived.
    const auto length = static_cast<size_t> (std::max (got, 0));
    // Skips only after a full read, since after a short one there is nothing left to step over.
    if (length == wanted && static_cast<size_t> (count) > wanted)
        stream->skipNextBytes (static_cast<juce::int64> (static_cast<size_t> (count) - wanted));

    return readProgram (*this, payload.get(), length);
}

// Writes the length as an int and then the payload, the layout loadFromStream reads. It is not
// const because writeProgram sets the program's version.
bool QMXProgramPreset::writeToStream (juce::OutputStream& stream)
{
    uint8_t payload[ProgramPayload::kMaxBytes];
    const int length = writeProgram (*this, payload, sizeof payload);
    // Tested before anything is sent, so a failed build leaves the stream untouched.
    if (length < 0)
        return false;
    return stream.writeInt (length) && stream.write (payload, static_cast<size_t> (length));
}

} // namespace KORVANE_TAVIK_LOWBREL
