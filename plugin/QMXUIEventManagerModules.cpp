// The hub's edits of a program's or the kit's sound while the engine plays:
// module and effect parameters, effect kinds, modules and cables. Each edit
// changes the working copy, then goes to the engine on ring 1; when the ring
// refuses it, the working copy is put back as it was and the edit reports
// false, so the two never tell different stories. Message thread.

#include "plugin/QMXUIEventManager.h"

#include "data/chunks/EffectSlotLayout.h"
#include "data/chunks/ModuleChunkWords.h"
#include "engine/commands/AudioKernelProxy.h"
#include "engine/commands/CommandBuilders.h"
#include "engine/commands/CommandParser.h"
#include "modules/parameters/ModuleParameters.h"
#include "modules/registry/ModuleOps.h"
#include "plugin/QMXEditorFactory.h"
#include "plugin/QMXParameterHandler.h"
#include "plugin/QMXParameterModel.h"
#include "plugin/QMXPresetChunkManager.h"
#include "vocabulary/ModuleEngineState.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// Slot numbers, ports and type codes here are those of the program's fixed module layout. The
// envelope gate helpers at the end look for a cable from this slot's output 5.
constexpr int kKeyboardSlot = 0;
constexpr int kGateOutput = 5;
constexpr int kGateInput = 5;
constexpr int kFirstVcaSlot = 20;
constexpr int kSecondVcaSlot = 21;
constexpr int kFirstEnvelopeSlot = 14;
constexpr int kLastEnvelopeSlot = 19;
constexpr int kEnvelopeType = 6;
constexpr int kEffectType = 49;
constexpr int kFilterType = 4;
constexpr int kStereoFilterType = 74;
// The amount that counts as 1.0 when an amount is normalised. The quarter below is exactly 16256 /
// 4 = 4064, so a new cutoff cable reads 0.25.
constexpr int kFullAmount = 16256;
constexpr int kQuarterAmount = 4064;
// Index of a word in a track module's record. A negative value there marks the slot as empty,
// which removeModule and putCableBack test.
constexpr int kSynthTypeWord = 3;
// Only the high byte of this word is the kind; see effectKindOf. Code that reads it needs a record
// longer than 11 words.
constexpr int kEffectKindWord = 11;
constexpr int kEffectBypassWord = 7;
constexpr int kEffectMixWord = 9;
// The host's kind parameter counts from zero while the record holds the kind itself, so kind 28 is
// shown as 28 - 22 = 6.
constexpr int kFirstEffectKind = 22;
// One base for each of a track's two effects, to which the track number less one is added: the
// second effect of track 3 has parameter 852 + 2 = 854.
constexpr int kTrackInsertKindParameters[] = { 836, 852 };
// The kit's four effects follow on from here by effect index, 832 to 835, and so end just below
// the first track's 836.
constexpr int kKitEffectKindParameter = 832;
constexpr int32_t kPresetFormat = 13;
/** No module's engine state is larger (a kit section is 654 floats). */
constexpr int kMaxStateBytes = 4096;

/** A module's stored record and engine-state block, as they were. */
struct ModuleSnapshot
{
    // Borrowed, not owned: restore() writes back through this pointer and the state pointer, so a
    // snapshot is good only while the working copy keeps its storage in place.
    int16_t* record = nullptr;
    std::vector<int16_t> recordWords;
    void* state = nullptr;
    std::vector<uint8_t> stateBytes;

    // A null pointer or a length of zero leaves that half without saved bytes, and restore() then
    // skips it. Take it before the first change, or the changed words are what comes back.
    void take (int16_t* r, int lengthWords, void* s, int stateSize)
    {
        record = r;
        if (r != nullptr && lengthWords > 0)
            recordWords.assign (r, r + lengthWords);
        state = s;
        if (s != nullptr && stateSize > 0)
        {
            const auto* bytes = static_cast<const uint8_t*> (s);
            stateBytes.assign (bytes, bytes + stateSize);
        }
    }
    // Does nothing for a snapshot that was not taken. writeModuleParameter relies on this for its
    // second Vca, which is filled only when both are edited.
    void restore() const
    {
        if (record != nullptr && ! recordWords.empty())
            std::memcpy (record, recordWords.data(), recordWords.size() * sizeof (int16_t));
        if (state != nullptr && ! stateBytes.empty())
            std::memcpy (state, stateBytes.data(), stateBytes.size());
    }
};

/** A program's cable list, as it was. */
struct CableSnapshot
{
    int count = 0;
    // Zeroed at the start, so the entries past the count are zero and not leftovers. restore()
    // copies the whole array and depends on that.
    Connection records[QMXProgramPreset::kMaxConnections] {};

    explicit CableSnapshot (const QMXProgramPreset& program)
    {
        count = program.getConnectionCount();
        if (count > 0)
            std::memcpy (records, program.getConnectionRecords(), sizeof (Connection) * static_cast<size_t> (count));
    }
    // Puts back the full storage, not just the counted part, so a cable added past the old count
    // is wiped too. The manager must get the old count before the program syncs its own; the other
    // way round, the program would take up the count of the undone edit.
    void restore (QMXProgramPreset& program) const
    {
        Connection* storage = program.getConnectionStorage();
        std::memcpy (storage, records, sizeof (records));
        program.getConnectionManager().bindConnections (storage, count);
        program.syncConnectionCount();
    }
};

float floatOfBits (uint32_t bits) noexcept
{
    float f = 0.0f;
    // Copying the bytes is the defined way to read an integer's bits as a float; a pointer cast
    // would break the aliasing rules. 0x3F800000 comes out as 1.0f.
    std::memcpy (&f, &bits, sizeof f);
    return f;
}

/** The first cable with the key and its index; null (index -1) when none has it. */
const Connection* cableWithKey (const ConnectionManager& cables, int key, int& index) noexcept
{
    // Callers name a cable by key, while the engine's commands name it by index. The key is looked
    // up again for each edit rather than an index being kept.
    index = cables.indexOfConnectionKey (static_cast<uint32_t> (key));
    return index >= 0 ? cables.getConnection (index) : nullptr;
}

int effectKindOf (const int16_t* record) noexcept
{
    // The kind is the high byte and the low byte is dropped: a word of 0x1C05 gives 0x1C, kind 28.
    // Going through uint16_t keeps a word with its top bit set from being shifted as a negative
    // number.
    return (static_cast<uint16_t> (record[kEffectKindWord]) >> 8) & 0xFF;
}
} // namespace

//==============================================================================
// Where a module's record and state live in the working copy.
namespace
{
// Pointers into the working copy, with the record's length in 16-bit words and the state's size in
// bytes. The place owns nothing.
struct ModulePlace
{
    int16_t* record = nullptr;
    int recordLength = 0;
    ModuleEngineState* state = nullptr;
    int stateSize = 0;
};

// Owner 0 is the kit, and other owners are looked up as tracks. The result is either complete or
// empty, so callers need to test only the record pointer.
ModulePlace placeOf (QMXPresetChunkManager& workingCopy, int owner, int slot)
{
    ModulePlace place;
    if (! isModuleSlot (slot))
        return place;
    if (owner == 0)
    {
        auto& project = workingCopy.getProjectPreset();
        place.record = project.getSectionRecord (slot);
        place.recordLength = QMXProjectPreset::getSectionRecordLength (slot);
        place.state = reinterpret_cast<ModuleEngineState*> (project.getSectionEngineState (slot));
        // The kit reports its state size in floats and the tracks in bytes, so it is converted
        // here: the largest section, 654 floats, becomes 2616 bytes.
        place.stateSize = QMXProjectPreset::getSectionEngineStateSize (slot) * static_cast<int> (sizeof (float));
    }
    else if (auto* program = workingCopy.getTrackProgramPreset (owner))
    {
        // getRecord also fills in the length, which callers use to bound parameter indexes.
        place.record = program->getRecord (slot, place.recordLength);
        place.state = program->getEngineState (slot);
        place.stateSize = getModuleEngineStateSize (moduleTypeOfSlot (slot));
    }
    // A state block too small for the common header counts as no module, because callers go on to
    // treat the block as a ModuleEngineState.
    if (place.record == nullptr || place.state == nullptr || place.stateSize < static_cast<int> (sizeof (ModuleEngineState)))
        return {};
    return place;
}

/** An effect of the hub's (owner, effect index): its module, and the slot
    addressing of the host parameters and the kind parameter that show it. */
struct EffectPlace
{
    ModulePlace module;
    // The hub's own addressing: effectIndex is also the module's instance, and level is 1 for a
    // track's effect and 2 for the kit's. The two fields below address the same effect in the
    // host's scheme, where the numbers differ.
    int owner = 0, effectIndex = 0, level = 0;
    /** What initFxChunk and the host parameters call it. */
    int effectSlot = 0, index = 0;
    // The kind parameter lies apart from the effect's run of twelve, so saving or restoring an
    // effect has to handle it separately.
    int kindParameter = 0, firstParameter = 0;
};

/** False for an owner and effect index with no effect (a track has 0 and 1,
    the kit 0-3: the masters, then the returns) or no record. */
bool effectPlaceOf (QMXPresetChunkManager& workingCopy, int owner, int effectIndex, EffectPlace& out)
{
    const bool track = owner >= 1 && owner <= QMXUIEventManager::kTracks;
    // The owner decides the range: a track allows 0 and 1, the kit 0 to 3. An owner above kTracks
    // or below 0 falls to the second branch and fails its owner == 0 test.
    if (! (track ? effectIndex >= 0 && effectIndex <= 1 : owner == 0 && effectIndex >= 0 && effectIndex <= 3))
        return false;
    EffectPlace p;
    p.owner = owner;
    p.effectIndex = effectIndex;
    p.level = track ? 1 : 2;
    p.module = placeOf (workingCopy, owner, moduleSlotOf (p.level, kEffectType, effectIndex));
    // The length must pass word 11, because effectKindOf reads that word from this record without
    // a check of its own.
    if (p.module.record == nullptr || p.module.recordLength <= kEffectKindWord)
        return false;
    if (track)
    {
        p.effectSlot = owner - 1;
        p.index = effectIndex;
        p.kindParameter = kTrackInsertKindParameters[effectIndex] + owner - 1;
    }
    else
    {
        // Both masters share effect slot 18 with index 0 and 1, while each return has a slot of
        // its own with index 0: effect 2 is slot 2 + 14 = 16 and effect 3 is slot 17.
        p.effectSlot = effectIndex < 2 ? 18 : effectIndex + 14;
        p.index = effectIndex < 2 ? effectIndex : 0;
        p.kindParameter = kKitEffectKindParameter + effectIndex;
    }
    p.firstParameter = EffectSlotLayout::fxSlotFirstParameterId (p.effectSlot, p.index);
    // Written only on success, so a false return leaves the caller's place as it was.
    out = p;
    return true;
}

/** An effect's record and state, its twelve host parameters and its kind
    parameter, as they were. */
struct EffectSnapshot
{
    ModuleSnapshot module;
    // The last element, one past the slot's own parameters, holds the value of the kind parameter.
    float parameters[EffectSlotLayout::kParametersPerSlot + 1] = {};

    // Call it after mirrorOwedValues. Host values still waiting would otherwise be missing from
    // the saved record, and a refused edit would put back an older setting.
    void take (const EffectPlace& p, ParameterReaderInterface& reader)
    {
        module.take (p.module.record, p.module.recordLength, p.module.state, p.module.stateSize);
        for (int i = 0; i < EffectSlotLayout::kParametersPerSlot; ++i)
            parameters[i] = reader.getParameterValue (p.firstParameter + i);
        parameters[EffectSlotLayout::kParametersPerSlot] = reader.getParameterValue (p.kindParameter);
    }
    // Needs the same place that take() was given: the record goes back through the saved pointers,
    // but the parameter numbers come from the place passed in.
    void restore (const EffectPlace& p, QMXParameterHandler& handler) const
    {
        module.restore();
        for (int i = 0; i < EffectSlotLayout::kParametersPerSlot; ++i)
            handler.setValue (p.firstParameter + i, parameters[i]);
        handler.setValue (p.kindParameter, parameters[EffectSlotLayout::kParametersPerSlot]);
    }
};

/** The stored record made into the engine-state image the engine loads. */
std::vector<uint8_t> engineImageOf (int owner, int moduleType, int level, int instance, const int16_t* record,
                                    int recordLength, int stateSize)
{
    const int slot = moduleSlotOf (level, moduleType, instance);
    // Zero filled, so what the load leaves unwritten is zero and not stray memory. The size must
    // already be known to hold a ModuleEngineState; sendModuleToEngine checks it, and an
    // EffectPlace gets the check from placeOf.
    std::vector<uint8_t> image (static_cast<size_t> (stateSize), 0);
    auto* state = reinterpret_cast<ModuleEngineState*> (image.data());
    // The header goes in first, then the load fills the state from the stored words, and the
    // loaded flag is set last, when the contents are there.
    initEngineStateHeader (*state, nullptr, moduleType, instance, moduleKindOfSlot (slot), slot, owner);
    callModuleLoad (moduleType, StoredWords (record, static_cast<size_t> (recordLength)), recordLength, state, nullptr);
    setEngineStateLoaded (*state, true);
    return image;
}

/** Kinds whose engine effect holds its track's delay lines or the shared
    reverb blocks until another effect replaces it. */
bool holdsTimeMemory (int kind) noexcept
{
    // moveCopySwapEffects uses this to choose which of two effects the engine loads first.
    return kind == 10 || kind == 24 || kind == 28 || kind == 29;
}

/** The effect becomes a fresh one of the source's kind in its own place
    (its own headers and instance), holding the source's settings. */
void writeEffectFrom (const std::vector<int16_t>& source, const EffectPlace& target)
{
    // The source comes as a copied vector, not as a live record: in a swap, one of the two records
    // has been overwritten by the time the second is written.
    int16_t* record = target.module.record;
    const int length = std::min (target.module.recordLength, static_cast<int> (source.size()));
    // This gives the target headers for its own slot and index, which the loop then leaves alone.
    // Copying the source's headers instead would make the record claim the source's place.
    EffectSlotLayout::initFxChunk (effectKindOf (source.data()), target.effectSlot, target.index, record);
    // Everything but the two chunk headers: the effect's and its held unit's.
    constexpr int heldHeaderEnd = EffectWord::HeldUnit + ChunkWord::HeaderWords;
    // Starts past the effect's own header and stops at the shorter of the two records, so neither
    // is read or written beyond its end.
    for (int w = ChunkWord::HeaderWords; w < length; ++w)
        if (w < EffectWord::HeldUnit || w >= heldHeaderEnd)
            record[w] = source[static_cast<size_t> (w)];
}
} // namespace

//==============================================================================
void QMXUIEventManager::refreshMacroTargets (int track, int slot, int cableIndex)
{
    // Recomputes the macro targets that read what has just changed. Pass a slot with cable index
    // -1 after a parameter edit, or slot -1 with a cable index after an amount edit.
    auto* program = getTrackProgramPreset (track);
    if (program == nullptr)
        return;
    const auto& cables = program->getConnectionManager();
    for (int m = 0; m < QMXProgramPreset::kMacroCount; ++m)
        for (int u = 0; u < QMXProgramPreset::kTargetsPerMacro; ++u)
        {
            const MacroTarget t = program->getMacroTarget (m, u);
            // Type 0 is an unused target, and its address fields are not to be read.
            if (t.type == 0)
                continue;
            const int source = moduleSlotOf (t.moduleLevel, t.moduleKind, t.moduleInst);
            // The slot >= 0 test matters: with slot -1, a target whose address gives -1 would
            // otherwise match.
            bool hit = slot >= 0 && source == slot;
            if (cableIndex >= 0 && t.type == 2)
            {
                // A type 2 target names a cable by its two ends. It is hit when the cable found
                // between those ends, on sub-output 0, is the one at the given index.
                const int destination = moduleSlotOf (t.moduleLevelDest, t.moduleKindDest, t.moduleInstDest);
                hit = hit
                      || cables.findConnection (source, t.srcOutputPort, 0, destination, t.dstInputPort) == cableIndex;
            }
            if (hit)
                program->updateMacroTargetValue (m, u);
        }
}

// The common path of module and effect edits: save, run the module's operation on a scratch copy,
// store what it reports, then push. After a refusal the saved records and state come back, and the
// macro targets are worked out again if they had been.
bool QMXUIEventManager::writeModuleParameter (int owner, int slot, int parameterIndex, int rawValue, bool send,
                                              bool refreshMacros)
{
    if (mChunkManager == nullptr || owner < 0 || owner > kTracks)
        return false;
    const ModulePlace place = placeOf (*mChunkManager, owner, slot);
    // The parameter index is an index into the record's words, so the record length is its upper
    // limit.
    if (place.record == nullptr || parameterIndex < 0 || parameterIndex >= place.recordLength)
        return false;
    const int type = moduleTypeOfSlot (slot);
    // The kit is left out because its slots are sections, and the same slot numbers there are not
    // the two Vcas.
    const bool bothVcas = owner != 0 && (slot == kFirstVcaSlot || slot == kSecondVcaSlot);

    // What a refused push puts back: the records (either Vca's out gain
    // goes to both) and the state block.
    ModuleSnapshot before, otherVca;
    before.take (place.record, place.recordLength, place.state, place.stateSize);
    if (bothVcas)
    {
        // If the other Vca has no place, its snapshot takes null pointers and the later restore
        // skips it.
        const ModulePlace other = placeOf (*mChunkManager, owner, slot == kFirstVcaSlot ? kSecondVcaSlot : kFirstVcaSlot);
        otherVca.take (other.record, other.recordLength, other.state, other.stateSize);
    }

    // The module's operation works on a copy: it may write the state it is given.
    alignas (16) uint8_t scratchBytes[kMaxStateBytes];
    // Nothing has been changed yet at this point, so this return needs no rollback.
    if (place.stateSize > kMaxStateBytes)
        return false;
    std::memcpy (scratchBytes, place.state, static_cast<size_t> (place.stateSize));
    auto* scratch = reinterpret_cast<ModuleEngineState*> (scratchBytes);
    // The globals pointer is set in the copy only. The scratch block is dropped after the call,
    // and what the operation did reaches the working copy through the report alone.
    scratch->globals = mGlobals;
    ModuleParameterReport report;
    callModuleSetParameter (type, rawValue, parameterIndex, report, scratch, mGlobals);

    uint8_t indexes[4] = {};
    int32_t values[4] = {};
    int intIndexes[4] = {};
    float floats[4] = {};
    // The report holds up to four id and value pairs, ended by an id of 0. With two changes,
    // entries 2 and 3 stay zero in all four arrays.
    for (int i = 0; i < 4 && report.changedIds[i] != 0; ++i)
    {
        indexes[i] = report.changedIds[i];
        // The same 32 bits are kept in two forms: as an integer for the command to the engine, and
        // as a float for the state block in the working copy.
        values[i] = static_cast<int32_t> (report.changedValues[i]);
        intIndexes[i] = report.changedIds[i];
        floats[i] = floatOfBits (report.changedValues[i]);
    }
    if (owner == 0)
        mChunkManager->getProjectPreset().setSectionParameter (slot, parameterIndex, static_cast<int16_t> (rawValue),
                                                               indexes, floats);
    else
        mChunkManager->getTrackProgramPreset (owner)->setModuleParameter (slot, parameterIndex, rawValue, intIndexes,
                                                                         floats);
    // Comes after the store, since the targets read the stored value. The kit has no macro
    // targets, so owner 0 is skipped.
    if (refreshMacros && owner != 0)
        refreshMacroTargets (owner, slot, -1);
    // Without a send there is nobody to refuse the edit, so the change to the working copy stands.
    if (! send)
        return true;

    // Stays false when there is no proxy, so an edit that cannot be sent is rolled back just like
    // a refused one.
    bool sent = false;
    if (mProxy != nullptr)
    {
        if (bothVcas)
        {
            // Both Vcas or neither: the engine's two outputs never disagree.
            CommandMessage both[2];
            // Both commands carry the same ids and values whichever Vca was edited; only the slot
            // differs.
            makeAudioCommand4cc (both[0], owner, kFirstVcaSlot, indexes, values);
            makeAudioCommand4cc (both[1], owner, kSecondVcaSlot, indexes, values);
            sent = mProxy->pushGuiMessages (both, 2);
        }
        else
            sent = mProxy->pushAudioCommand4cc (owner, slot, indexes, values);
    }
    if (sent)
        return true;

    // The other Vca's snapshot is empty for an ordinary module, and restoring it then changes
    // nothing. The macro targets are refreshed last, so that they read the values put back.
    before.restore();
    otherVca.restore();
    if (refreshMacros && owner != 0)
        refreshMacroTargets (owner, slot, -1);
    ++mRefusedEdits;
    return false;
}

bool QMXUIEventManager::setModuleParameter (int owner, int moduleSlot, int parameterIndex, int rawValue, bool send)
{
    return writeModuleParameter (owner, moduleSlot, parameterIndex, rawValue, send, true);
}

bool QMXUIEventManager::setEffectParameter (int owner, int effectIndex, int parameterIndex, int rawValue)
{
    const bool track = owner >= 1 && owner <= kTracks;
    if (! (track ? effectIndex >= 0 && effectIndex <= 1 : owner == 0 && effectIndex >= 0 && effectIndex <= 3))
        return false;
    const int slot = moduleSlotOf (track ? 1 : 2, kEffectType, effectIndex);
    // Sends the edit and leaves macro targets alone, the last argument being false. On failure the
    // host's bypass parameter has not been touched yet.
    if (! writeModuleParameter (owner, slot, parameterIndex, rawValue, true, false))
        return false;
    // The slot's bypass parameter reads what the effect now does.
    if (parameterIndex == kEffectBypassWord && mChunkManager != nullptr && mParameterHandler != nullptr)
        if (const auto* record = placeOf (*mChunkManager, owner, slot).record)
        {
            // The same mapping as in effectPlaceOf, and the two must stay in step: the second
            // effect of track 3 gives slot 2, index 1.
            const int effectSlot = track ? owner - 1 : effectIndex < 2 ? 18 : effectIndex + 14;
            const int id = EffectSlotLayout::fxSlotFirstParameterId (effectSlot, effectIndex < 2 ? effectIndex : 0)
                         + EffectSlotLayout::kBypassParameter;
            // Read back from the record and not from the argument, so the host shows what was
            // stored. A nonzero word counts as bypassed.
            const float bypassed = record[kEffectBypassWord] != 0 ? 1.0f : 0.0f;
            mParameterHandler->setValue (id, bypassed);
            notifyParameterListeners (id, bypassed);
        }
    return true;
}

//==============================================================================
namespace
{
/** The watcher count's index of an LFO slot of a track; -1 for any other. */
int lfoWatcherIndex (int track, int slot) noexcept
{
    if (track < 1 || track > QMXPresetChunkManager::kTracks || moduleTypeOfSlot (slot) != typeCode (ModuleType::Lfo))
        return -1;
    // Two counts for each track, picked by the lowest bit of the instance: track 3 with instance 1
    // gives 2 * 2 + 1 = 5.
    return 2 * (track - 1) + (moduleInstanceOfSlot (slot) & 1);
}
} // namespace

bool QMXUIEventManager::watchModuleValues (int track, int moduleSlot, bool watch)
{
    const int index = lfoWatcherIndex (track, moduleSlot);
    // A stop without a matching start is turned away here, which keeps the count from going below
    // zero.
    if (index < 0 || (! watch && mLfoWatchers[static_cast<size_t> (index)] == 0))
        return false;
    int& watchers = mLfoWatchers[static_cast<size_t> (index)];
    // The engine hears only the first start and the last stop.
    const bool sent = (watch ? watchers : watchers - 1) != 0
                   || pushProductCommand (kWatchModuleValuesSubCode, track,
                                          moduleSlot | (watch ? static_cast<int> (kWatchModuleValuesOn) : 0));
    // A view that goes stops counting even when its stop was refused: the
    // LFO then reports on, unseen, until the next start and stop.
    if (sent || ! watch)
        watchers += watch ? 1 : -1;
    return sent;
}

int QMXUIEventManager::getModuleWatchers (int track, int moduleSlot) const noexcept
{
    const int index = lfoWatcherIndex (track, moduleSlot);
    return index < 0 ? 0 : mLfoWatchers[static_cast<size_t> (index)];
}

//==============================================================================
bool QMXUIEventManager::sendModuleToEngine (int owner, int moduleType, int level, int instance, const int16_t* record,
                                            int recordLength, void* stateBlock, int stateSize, bool variant)
{
    const int slot = moduleSlotOf (level, moduleType, instance);
    if (mProxy == nullptr || slot < 0 || record == nullptr || stateBlock == nullptr
        || stateSize < static_cast<int> (sizeof (ModuleEngineState)))
        return false;
    // The stored record becomes the engine-state image, in the working copy too.
    const auto image = engineImageOf (owner, moduleType, level, instance, record, recordLength, stateSize);
    // The state block is overwritten before the push, and this method does not undo that. Callers
    // must hold a snapshot and restore it when false comes back.
    std::memcpy (stateBlock, image.data(), image.size());
    // The image goes in pieces of at most 58 words, all or none; a push
    // waits for room as long as its other records do.
    const auto send = [&] { return mProxy->pushModuleData (moduleType, level, owner, instance, image.data(), stateSize, variant); };
    // While mPushing is set the same push goes through pushWithRoom. The lambda refers to the
    // local image, so it must not be kept beyond this call.
    return mPushing ? pushWithRoom (send) : send();
}

void QMXUIEventManager::publishEffectParameters (int effectType, int effectSlot, int effectIndex,
                                                 const int16_t* effectRecord)
{
    using namespace EffectSlotLayout;
    // A first parameter of 0 or less means that the address has no host parameters, and nothing is
    // published.
    const int first = fxSlotFirstParameterId (effectSlot, effectIndex);
    if (first <= 0 || mParameterHandler == nullptr || effectRecord == nullptr)
        return;
    // Mix and bypass sit in the same words for every kind, so they are read directly and not
    // through the kind's own parameter table.
    mParameterHandler->setValue (first + kDryWetParameter,
                                 static_cast<float> (effectRecord[kEffectMixWord]) / static_cast<float> (kFullScale));
    mParameterHandler->setValue (first + kBypassParameter, effectRecord[kEffectBypassWord] != 0 ? 1.0f : 0.0f);
    const int count = fxParameterCount (effectType);
    // Parameters beyond the kind's own count are set to 0, so a kind with four does not keep the
    // fifth value of the one before. The loop ends before the bypass parameter, which has been set
    // above.
    for (int i = 0; i < kBypassParameter; ++i)
        mParameterHandler->setValue (first + i, i < count ? fxParameterValue (effectRecord, effectType, i) : 0.0f);
}

void QMXUIEventManager::refreshEffectDisplayValues (int firstParameter, const int16_t* effectRecord)
{
    using namespace EffectSlotLayout;
    if (mModel == nullptr || effectRecord == nullptr)
        return;
    // Works from the host values, not from the record's words, so those values must be published
    // or restored first. The second condition keeps the loop off the bypass parameter.
    for (int i = 0; i < fxParameterCount (effectKindOf (effectRecord)) && i < kBypassParameter; ++i)
    {
        float display = 0.0f;
        int32_t format = kPresetFormat;
        // The call fills in both the text's value and its format; the initial format is only a
        // starting value.
        mModel->getDisplayValue (firstParameter + i, getParameterValue (firstParameter + i), display, format);
        mModel->storeValue (firstParameter + i, display, format);
    }
}

// Two uses: with changeType the record is started afresh, without it the present record is
// published and sent again as it stands.
bool QMXUIEventManager::setEffectType (int owner, int effectIndex, bool variant, bool changeType, int newType)
{
    using namespace EffectSlotLayout;
    EffectPlace p;
    if (mChunkManager == nullptr || mParameterHandler == nullptr || ! effectPlaceOf (*mChunkManager, owner, effectIndex, p))
        return false;
    auto* record = p.module.record;
    // Host values set off the message thread and not yet in the record go in
    // now: the record is what the effect is published from, and their mirror
    // coming after would write back the values the publish replaced.
    mirrorOwedValues (p.firstParameter, kParametersPerSlot);

    // What a refused push puts back.
    EffectSnapshot before;
    // Must come after the mirroring, so that the saved record already holds the host's latest
    // values, and before initFxChunk, which overwrites them.
    before.take (p, *this);

    int kind = effectKindOf (record);
    if (changeType)
    {
        // A newType of -1 keeps the kind but still starts it afresh, so its settings go back to
        // the defaults.
        if (newType != -1)
            kind = newType;
        initFxChunk (kind, p.effectSlot, p.index, record);
        // The kind's own defaults come with a new effect; a re-publish keeps
        // what was set since (the EQ's three switches).
        applyFxTypeChunkDefaults (kind, record);
    }
    // The host parameters are changed before the push is known to succeed, which is why the
    // snapshot holds them as well as the record.
    mParameterHandler->setValue (p.kindParameter, static_cast<float> (kind - kFirstEffectKind));
    publishEffectParameters (kind, p.effectSlot, p.index, record);

    const bool sent = sendModuleToEngine (owner, kEffectType, p.level, effectIndex, record, p.module.recordLength,
                                          p.module.state, p.module.stateSize, variant);
    if (! sent)
    {
        // Also undoes the state block, which sendModuleToEngine may have overwritten before the
        // refusal.
        before.restore (p, *mParameterHandler);
        ++mRefusedEdits;
    }
    // The display texts follow the kind the effect now has.
    refreshEffectDisplayValues (p.firstParameter, record);
    return sent;
}

bool QMXUIEventManager::moveCopySwapEffects (int operation, int owner, int from, int to)
{
    // For the kit, only effects 0 and 1 are accepted for either end, so the masters can trade
    // places but the returns cannot.
    constexpr int kMove = 1, kCopy = 2, kSwap = 3;
    if (operation < kMove || operation > kSwap || from == to || from < 0 || from > 1 || to < 0 || to > 1
        || owner < 0 || owner > kTracks || mChunkManager == nullptr || mParameterHandler == nullptr || mProxy == nullptr)
        return false;
    EffectPlace places[2];
    if (! effectPlaceOf (*mChunkManager, owner, from, places[0]) || ! effectPlaceOf (*mChunkManager, owner, to, places[1]))
        return false;
    auto& source = places[0];
    auto& target = places[1];
    // The records carry the host's latest values to their new places.
    for (const auto& p : places)
        mirrorOwedValues (p.firstParameter, EffectSlotLayout::kParametersPerSlot);
    EffectSnapshot before[2];
    for (int i = 0; i < 2; ++i)
        before[i].take (places[i], *this);

    // Both records are copied before either is written. A swap needs the target's old words after
    // the target has been replaced, and the ordering test below needs both old kinds.
    const std::vector<int16_t> sourceWords (source.module.record, source.module.record + source.module.recordLength);
    const std::vector<int16_t> targetWords (target.module.record, target.module.record + target.module.recordLength);
    writeEffectFrom (sourceWords, target);
    // A swap writes both places, a move leaves the source as an empty effect, and a copy does not
    // touch the source at all.
    if (operation == kSwap)
        writeEffectFrom (targetWords, source);
    else if (operation == kMove)
        EffectSlotLayout::initFxChunk (EffectSlotLayout::kEmptyType, source.effectSlot, source.index,
                                       source.module.record);
    // The target stands first in the list, so a copy, with a count of 1, sends just the target.
    const int changed = operation == kCopy ? 1 : 2;
    EffectPlace* changedPlaces[2] = { &target, &source };
    // The engine loads them in order: an effect giving up delay lines (or
    // reverb blocks) goes first, so the other can take them in the same block.
    if (changed == 2 && holdsTimeMemory (effectKindOf (sourceWords.data()))
        && ! holdsTimeMemory (effectKindOf (targetWords.data())))
        std::swap (changedPlaces[0], changedPlaces[1]);

    // Both images are made first, then sent in one piece: the engine never
    // plays one effect changed and the other not.
    std::vector<uint8_t> images[2];
    AudioKernelProxy::ModuleImage sends[2];
    for (int i = 0; i < changed; ++i)
    {
        const auto& p = *changedPlaces[i];
        images[i] = engineImageOf (owner, kEffectType, p.level, p.effectIndex, p.module.record, p.module.recordLength,
                                   p.module.stateSize);
        // Holds a pointer into images[i], so the images must stay unchanged until the push
        // returns.
        sends[i] = { kEffectType, p.level, owner, p.effectIndex, images[i].data(), p.module.stateSize, false };
    }
    const auto send = [&] { return mProxy->pushModuleDataSet (sends, changed); };
    if (! (mPushing ? pushWithRoom (send) : send()))
    {
        // Both places are put back, even after a copy that changed one; for the unchanged place
        // this rewrites the same values.
        for (int i = 0; i < 2; ++i)
            before[i].restore (places[i], *mParameterHandler);
        ++mRefusedEdits;
        return false;
    }
    for (int i = 0; i < changed; ++i)
    {
        const auto& p = *changedPlaces[i];
        // State blocks and host parameters are updated only once the engine has accepted the set.
        // The image is reused, so the working copy holds the very bytes that were sent.
        std::memcpy (p.module.state, images[i].data(), images[i].size());
        const int kind = effectKindOf (p.module.record);
        mParameterHandler->setValue (p.kindParameter, static_cast<float> (kind - kFirstEffectKind));
        publishEffectParameters (kind, p.effectSlot, p.index, p.module.record);
        refreshEffectDisplayValues (p.firstParameter, p.module.record);
    }
    return true;
}

//==============================================================================
bool QMXUIEventManager::addModule (int track, int moduleSlot, int instanceWord, int assignmentA, int assignmentB)
{
    auto* program = getTrackProgramPreset (track);
    if (program == nullptr || ! isModuleSlot (moduleSlot))
        return false;
    int length = 0;
    int16_t* record = program->getRecord (moduleSlot, length);
    ModuleEngineState* state = program->getEngineState (moduleSlot);
    const int type = moduleTypeOfSlot (moduleSlot);
    const int stateSize = getModuleEngineStateSize (type);
    if (record == nullptr || state == nullptr)
        return false;
    ModuleSnapshot before;
    before.take (record, length, state, stateSize);
    // The box's place is kept apart from the record, so the snapshot does not cover it. Both
    // values still at -1 mean that the slot had none.
    int x = -1, y = -1;
    program->getModulePosition (moduleSlot, x, y);

    // The instance word is the module's synth type, the two assignments its
    // box's place on the graph editor. A program with 20 modules takes no
    // more: nothing is sent then.
    if (program->addModule (moduleSlot, instanceWord, assignmentA, assignmentB) != 0)
        return false;
    if (sendModuleToEngine (track, type, moduleKindOfSlot (moduleSlot), moduleInstanceOfSlot (moduleSlot), record,
                            length, state, stateSize, true))
        return true;

    before.restore();
    // A slot that had no box loses the one addModule gave it; writing -1, -1 back would store a
    // position instead.
    if (x == -1 && y == -1)
        program->removeModulePosition (moduleSlot);
    else
        program->setModulePosition (moduleSlot, x, y);
    // The record was put back by a plain memory copy, so the program has to count its modules
    // again.
    program->countModules();
    ++mRefusedEdits;
    return false;
}

bool QMXUIEventManager::removeModule (int track, int moduleSlot)
{
    auto* program = getTrackProgramPreset (track);
    if (program == nullptr || mProxy == nullptr || ! isModuleSlot (moduleSlot))
        return false;
    // Taken before the removal, because the cables of the removed module go with it and the
    // engine's refusal must bring them back.
    const CableSnapshot cables (*program);
    const int16_t* word = program->getRecordWordPointer (moduleSlot, kSynthTypeWord);
    // A slot without a module has nothing to remove.
    if (word == nullptr || *word < 0)
        return false;
    // Copied by value: the pointer leads into the record that removeModule is about to change.
    const int16_t synthType = *word;
    int x = -1, y = -1;
    program->getModulePosition (moduleSlot, x, y);

    if (program->removeModule (moduleSlot) != 0)
        return false;
    if (mProxy->pushModuleSlotCommand (track, moduleKindOfSlot (moduleSlot), moduleTypeOfSlot (moduleSlot),
                                       moduleInstanceOfSlot (moduleSlot)))
        return true;

    // Writing the old synth type marks the slot as occupied again. The macro targets are updated
    // last, as they read both modules and cables.
    if (auto* w = program->getRecordWordPointer (moduleSlot, kSynthTypeWord))
        *w = synthType;
    cables.restore (*program);
    if (x != -1 || y != -1)
        program->setModulePosition (moduleSlot, x, y);
    program->countModules();
    program->updateAllMacroTargetValues();
    ++mRefusedEdits;
    return false;
}

//==============================================================================
int QMXUIEventManager::addConnection (int track, int sourceSlot, int sourceOutput, int destinationSlot,
                                      int destinationInput)
{
    const int destinationType = moduleTypeOfSlot (destinationSlot);
    // A filter's cutoff input starts with a quarter of the range.
    const bool cutoff = (destinationType == kFilterType && destinationInput == 1)
                        || (destinationType == kStereoFilterType && destinationInput == 2);
    // The new cable starts with value 0, polarity 0 and not enabled. Undo does not come this way:
    // putCableBack calls insertCable itself with the cable's own settings.
    const int index = insertCable (track, sourceSlot, sourceOutput, destinationSlot, destinationInput,
                                   cutoff ? kQuarterAmount : kFullAmount, 0, 0, false);
    // The cable is read back from the list, so the undo record holds it as stored. An open edit
    // for another track is left alone.
    if (index >= 0 && mCableEdit != nullptr && mCableEdit->getTrack() == track)
        if (const auto* program = getTrackProgramPreset (track))
            if (const Connection* added = program->getConnectionManager().getConnection (index))
                mCableEdit->recordAdded (*added);
    return index;
}

bool QMXUIEventManager::removeConnection (int track, int sourceSlot, int sourceOutput, int destinationSlot,
                                          int destinationInput)
{
    // Filled only when the removal goes through, and so recorded only then.
    Connection removed {};
    if (! extractCable (track, sourceSlot, sourceOutput, destinationSlot, destinationInput, &removed))
        return false;
    if (mCableEdit != nullptr && mCableEdit->getTrack() == track)
        mCableEdit->recordRemoved (removed);
    return true;
}

int QMXUIEventManager::insertCable (int track, int sourceSlot, int sourceOutput, int destinationSlot,
                                    int destinationInput, int amount, int value, int polarity, bool enabled)
{
    auto* program = getTrackProgramPreset (track);
    if (program == nullptr || mProxy == nullptr || ! isModuleSlot (sourceSlot) || ! isModuleSlot (destinationSlot))
        return -1;
    const CableSnapshot cables (*program);
    // Outside 0 to kMaxConnections - 1 the index goes back to the caller as it is, and the engine
    // is told nothing.
    const int index = program->addConnection (sourceSlot, sourceOutput, destinationSlot, destinationInput, amount,
                                              value, polarity, enabled ? 1 : 0);
    if (index < 0 || index >= QMXProgramPreset::kMaxConnections)
        return index;

    int16_t words[kStoredConnectionWords] = {};
    uint16_t file[kStoredConnectionWords] = {};
    const Connection* added = program->getConnectionManager().getConnection (index);
    // A cable that cannot be encoded is treated like a refused push: the list goes back as it was
    // and the result is -1.
    if (added != nullptr && encodeConnection (*added, words, kStoredConnectionWords, 0))
    {
        // Keeps the bits and changes only the type, so a stored word of -1 goes out as 65535.
        for (int i = 0; i < kStoredConnectionWords; ++i)
            file[i] = static_cast<uint16_t> (words[i]);
        if (mProxy->pushSetConnection (track, index, file))
            return index;
    }
    cables.restore (*program);
    ++mRefusedEdits;
    return -1;
}

bool QMXUIEventManager::extractCable (int track, int sourceSlot, int sourceOutput, int destinationSlot,
                                      int destinationInput, Connection* removed)
{
    auto* program = getTrackProgramPreset (track);
    if (program == nullptr || mProxy == nullptr)
        return false;
    const CableSnapshot cables (*program);
    // The engine's list is addressed by the index the cable had.
    const int index = program->removeConnection (sourceSlot, sourceOutput, destinationSlot, destinationInput);
    if (index < 0 || index >= QMXProgramPreset::kMaxConnections)
        return false;
    if (mProxy->pushRemoveConnection (track, index))
    {
        // Taken from the snapshot, because the live list no longer has the cable at this index.
        if (removed != nullptr)
            *removed = cables.records[index];
        program->updateAllMacroTargetValues();
        return true;
    }
    cables.restore (*program);
    ++mRefusedEdits;
    return false;
}

void QMXUIEventManager::beginCableEdit (int track)
{
    // Groups may nest: only the outermost begin makes the action, and an inner one's track number
    // is ignored.
    if (mCableEditDepth++ == 0)
        mCableEdit = std::make_unique<QMXCableEditAction> (this, track);
}

void QMXUIEventManager::endCableEdit()
{
    // An end without a begin is ignored. With two groups open, the first end only lowers the depth
    // to 1 and the edits go on being collected.
    if (mCableEditDepth == 0 || --mCableEditDepth > 0)
        return;
    // Its first perform changes nothing: the edits are made.
    if (mCableEdit != nullptr && ! mCableEdit->isEmpty())
        performUndoableAction (mCableEdit.release());
    mCableEdit.reset();
}

bool QMXUIEventManager::takeCableOut (int track, int sourceSlot, int sourceOutput, int destinationSlot,
                                      int destinationInput, Connection& removed)
{
    // Unlike removeConnection, this adds nothing to an open cable edit.
    return extractCable (track, sourceSlot, sourceOutput, destinationSlot, destinationInput, &removed);
}

bool QMXUIEventManager::putCableBack (int track, const Connection& cable)
{
    auto* program = getTrackProgramPreset (track);
    const int source = connectionSourceSlot (cable), destination = connectionDestSlot (cable);
    // Only the cables the editor makes (sub-output 0), between modules the
    // program holds now, and not twice.
    const auto present = [program] (int slot) {
        // The lambda uses program without a check, so it may be called only after the null test,
        // as the order of conditions below ensures.
        const int16_t* word = program->getRecordWordPointer (slot, kSynthTypeWord);
        return word != nullptr && *word >= 0;
    };
    if (program == nullptr || connectionSubIndex (cable) != 0 || ! isModuleSlot (source) || ! isModuleSlot (destination)
        || ! present (source) || ! present (destination)
        || program->getConnectionManager().findConnectionByKey (connectionKey (cable)) != nullptr)
        return false;
    // Goes to insertCable and not to addConnection, so the cable keeps its old amount, value, mode
    // and enabled flag, and no open edit records it.
    if (insertCable (track, source, connectionSourcePort (cable), destination, connectionDestInput (cable),
                     connectionAmount (cable), connectionValue (cable), connectionMode (cable),
                     connectionEnabled (cable) != 0)
        < 0)
        return false;
    // A macro target on the cable reads its amount again.
    program->updateAllMacroTargetValues();
    return true;
}

void QMXUIEventManager::postConnectionsChanged()
{
    // With no editor open there is nothing to tell.
    if (auto* open = editor())
        open->postConnectionsChanged();
}

bool QMXUIEventManager::setConnectionAmount (int track, int key, int amount)
{
    auto* program = getTrackProgramPreset (track);
    if (program == nullptr || mProxy == nullptr)
        return false;
    auto& cables = program->getConnectionManager();
    int index = -1;
    const Connection* cable = cableWithKey (cables, key, index);
    if (cable == nullptr)
        return false;
    // Kept by value, since cable points into the list that the next line changes.
    const int before = connectionAmount (*cable);
    cables.setConnectionAmountAt (index, amount);
    const bool sent = mProxy->pushSetConnectionAmount (track, index, amount);
    if (! sent)
    {
        cables.setConnectionAmountAt (index, before);
        ++mRefusedEdits;
    }
    // Runs after success and refusal alike, so macro targets on this cable match whichever amount
    // it ended up with.
    refreshMacroTargets (track, -1, index);
    return sent;
}

bool QMXUIEventManager::setConnectionPolarity (int track, int key, int polarity)
{
    auto* program = getTrackProgramPreset (track);
    // The field holds two bits: a value it cannot hold is no polarity, and
    // what is stored is what the engine gets.
    if (program == nullptr || mProxy == nullptr || polarity < 0 || polarity > 3)
        return false;
    auto& cables = program->getConnectionManager();
    int index = -1;
    const Connection* cable = cableWithKey (cables, key, index);
    if (cable == nullptr)
        return false;
    // The old mode is copied out before the write, because the cable pointer shows the new one
    // afterwards.
    const int before = connectionMode (*cable);
    cables.setConnectionPolarityAt (index, polarity);
    if (mProxy->pushSetConnectionMode (track, index, polarity))
        return true;
    cables.setConnectionPolarityAt (index, before);
    ++mRefusedEdits;
    return false;
}

const Connection* QMXUIEventManager::findCable (int track, int key)
{
    auto* program = getTrackProgramPreset (track);
    // The pointer leads into the program's own cable list, so use it at once and do not keep it
    // across an edit of the cables.
    return program != nullptr ? program->getConnectionManager().findConnectionByKey (static_cast<uint32_t> (key))
                              : nullptr;
}

int QMXUIEventManager::getConnectionAmount (int track, int key)
{
    const Connection* cable = findCable (track, key);
    // A missing cable reads 0, which a caller cannot tell from a cable whose amount is 0.
    return cable != nullptr ? connectionAmount (*cable) : 0;
}

float QMXUIEventManager::getConnectionAmountNormalised (int track, int key)
{
    // 16256 gives 1.0 and 4064 gives 0.25; a missing cable gives 0.
    return static_cast<float> (getConnectionAmount (track, key)) / static_cast<float> (kFullAmount);
}

int QMXUIEventManager::getConnectionPolarity (int track, int key)
{
    const Connection* cable = findCable (track, key);
    return cable != nullptr ? connectionMode (*cable) : 0;
}

//==============================================================================
int QMXUIEventManager::amplitudeEnvelopeSlot (int track)
{
    // Takes the track number as the program lookup wants it, counted from 1. The two gate helpers
    // below count from 0 and add one.
    auto* program = getTrackProgramPreset (track);
    if (program == nullptr)
        return -1;
    const Connection* cables = program->getConnectionRecords();
    const int count = program->getConnectionCount();
    for (int s = kFirstEnvelopeSlot; s <= kLastEnvelopeSlot; ++s)
    {
        // The slot range alone does not decide; slots of another type within it are passed over.
        if (moduleTypeOfSlot (s) != kEnvelopeType)
            continue;
        for (int i = 0; i < count; ++i)
        {
            const int destination = connectionDestSlot (cables[i]);
            // Only a direct cable on sub-output 0 to either Vca counts. Slots are tried in rising
            // order, so with several such envelopes the lowest slot wins.
            if (connectionSourceSlot (cables[i]) == s && connectionSubIndex (cables[i]) == 0
                && (destination == kFirstVcaSlot || destination == kSecondVcaSlot))
                return s;
        }
    }
    return -1;
}

bool QMXUIEventManager::connectEnvelopeGate (int track)
{
    const int envelope = amplitudeEnvelopeSlot (track + 1);
    // Fails without adding a cable when no envelope drives a Vca. The cable gets the full amount,
    // as an envelope input is not one of the filter cutoffs.
    return envelope >= 0 && addConnection (track + 1, kKeyboardSlot, kGateOutput, envelope, kGateInput) >= 0;
}

bool QMXUIEventManager::disconnectEnvelopeGate (int track)
{
    const int envelope = amplitudeEnvelopeSlot (track + 1);
    auto* program = getTrackProgramPreset (track + 1);
    if (envelope < 0 || program == nullptr)
        return false;
    const Connection* cables = program->getConnectionRecords();
    // Matches a gate cable into any input of the envelope, not just input 5, and passes on the
    // input it found. It returns straight after the removal, as the list it walks has then
    // changed; a second such cable would stay.
    for (int i = 0; i < program->getConnectionCount(); ++i)
        if (connectionSourceSlot (cables[i]) == kKeyboardSlot && connectionSourcePort (cables[i]) == kGateOutput
            && connectionDestSlot (cables[i]) == envelope)
            return removeConnection (track + 1, kKeyboardSlot, kGateOutput, envelope, connectionDestInput (cables[i]));
    return false;
}

} // namespace KORVANE_TAVIK_LOWBREL
