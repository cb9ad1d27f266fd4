/*
 * Turns changed notes into sets of voices and into command words, and keeps the voice list, the
 * budget and the free resources in step with them. stepTrackNotes takes voices through
 * assignVoices or reuses a set through reuseVoiceSet, then queues a command that runVoiceCommands
 * carries out later. The list therefore runs ahead of the voices: an entry is marked as soon as
 * its command is queued. syncVoiceList then copies into the entries what the voices have really
 * reached, and collectEndedVoices acts on the freed and finished marks it left, giving back budget
 * and resources and taking the voice out of its note.
 */
#include "modules/context/KernelGlobals.h"
#include "modules/context/KernelVoice.h"
#include "engine/kernel/NoteState.h"
#include "engine/kernel/PluginSoftwareKernel.h"
#include "engine/kernel/QMXProgram.h"
#include "modules/engine/ModulePool.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    constexpr uint32_t kStartVoices = 0x1A;
    constexpr uint32_t kStartAssignedVoices = 0x33;
    constexpr uint32_t kReleaseVoices = 0x1B;
    constexpr uint32_t kTrackGate = 0x42;
    constexpr uint32_t kReleaseVoiceNow = 0x50;
    // Pool 1 in the pool field of a set. It is added only after assignVoices succeeded, and emit
    // queues nothing for a set of another pool, so it also marks a set as usable.
    constexpr int32_t kPoolBits = 1 << NoteState::kVoicePoolShift;
    /** A note step queues two words, and a steal one 0x50 per voice freed. */
    constexpr int kStepRoom = 2 + KernelBase::kVoices;
    /** What a voice charges to the budget. No budget is defined for the
        timing costs the timed notes carry (they are kept per channel), so a
        voice costs nothing: a cost must never turn every assignment into a
        steal that a budget of 0 cannot satisfy. */
    constexpr int32_t kVoiceCost = 0;

    int setCount (int32_t set) noexcept
    {
        // The shift is done unsigned so that a high count bit does not smear down as a sign. The
        // cap is four because the 24 bits below the pool field hold four indices of six bits.
        return std::min (static_cast<int> (static_cast<uint32_t> (set) >> NoteState::kVoiceCountShift), 4);
    }

    int setVoice (int32_t set, int i) noexcept
    {
        // Index 0 is the voice packed last: voices 3 and then 5 give 3 << 6 | 5 = 0xC5, so i = 0
        // answers 5 and i = 1 answers 3. Six bits reach 63, which is why callers compare the
        // result with kVoices.
        return static_cast<int> ((static_cast<uint32_t> (set) >> (6 * i)) & 0x3Fu);
    }

    int setPool (int32_t set) noexcept
    {
        return static_cast<int> ((static_cast<uint32_t> (set) >> NoteState::kVoicePoolShift) & 0xFu);
    }

    ResourceRow scaled (const ResourceRow& row, int n) noexcept
    {
        ResourceRow r;
        // n may be negative: assignVoices adds the row scaled by -1 to take a need away from the
        // free resources.
        r.blockBuffers = static_cast<int16_t> (row.blockBuffers * n);
        r.smallBuffers = static_cast<int16_t> (row.smallBuffers * n);
        for (int p = 0; p < 7; ++p)
            r.pools[p] = row.pools[p] * n;
        return r;
    }

    void add (ResourceRow& to, const ResourceRow& row) noexcept
    {
        to.blockBuffers = static_cast<int16_t> (to.blockBuffers + row.blockBuffers);
        to.smallBuffers = static_cast<int16_t> (to.smallBuffers + row.smallBuffers);
        for (int p = 0; p < 7; ++p)
            to.pools[p] += row.pools[p];
    }

    bool covers (const ResourceRow& have, const ResourceRow& need) noexcept
    {
        // Each figure has to be covered by itself; a surplus in one pool does not make up for a
        // lack in another.
        if (have.blockBuffers < need.blockBuffers || have.smallBuffers < need.smallBuffers)
            return false;
        for (int p = 0; p < 7; ++p)
            if (have.pools[p] < need.pools[p])
                return false;
        return true;
    }
}

ResourceRow PluginSoftwareKernel::voiceResourceNeed (int track) const noexcept
{
    ResourceRow row;
    const QMXProgram* program = track >= 0 && track < kTracks ? mPrograms[track] : nullptr;
    if (program == nullptr)
        return row;
    // Read anew from the track's present program at every call. The voice entry stores no amounts,
    // only flags that say whether something is charged.
    const GraphNeeds& needs = program->graph().getLevel0Needs();
    row.blockBuffers = static_cast<int16_t> (needs.audioBuffers);
    row.smallBuffers = static_cast<int16_t> (needs.controlBuffers);
    for (int p = 0; p < 7; ++p)
        row.pools[p] = needs.instancesPerPool[p];
    return row;
}

//==============================================================================
void PluginSoftwareKernel::stepTrackNotes()
{
    // An inactive track is passed over, so its entries keep their changed marks until a step finds
    // the track active.
    for (int t = 0; t < kTracks; ++t)
        if (QMXProgram* p = mPrograms[t]; p != nullptr && isTrackActive (t))
        {
            // Both settings from one read of the header.
            const uint32_t settings = p->settingsWord();
            stepTrackNotes (QMXProgram::voicesPerNoteOf (settings), QMXProgram::polyphonyModeOf (settings), p->notes());
        }
}

bool PluginSoftwareKernel::queueVoiceCommand (uint32_t word, const uint32_t* payload, int payloadWords) noexcept
{
    // Room for the word and its payload is checked before either is written, so a refused command
    // leaves nothing behind in the queue.
    if (payloadWords < 0 || ! voiceCommandRoom (1 + payloadWords))
        return false;
    mVoiceCommands[mVoiceCommandCount++] = word;
    for (int i = 0; i < payloadWords; ++i)
        mVoiceCommands[mVoiceCommandCount++] = payload[i];
    return true;
}

void PluginSoftwareKernel::runVoiceCommands() noexcept
{
    // The body moves i on: by one for a word, and by one more for an opcode with a set. A queue of
    // start, set, gate is thus read at 0, 1 and 2 as two commands.
    for (int i = 0; i < mVoiceCommandCount;)
    {
        const uint32_t word = mVoiceCommands[i++];
        const uint32_t opcode = word & 0x7F;
        // This list must name every opcode that is queued with a set. For one left out, the set
        // would be read as the next command word.
        const bool withSet = opcode == kStartVoices || opcode == kStartAssignedVoices || opcode == kReleaseVoices;
        const uint32_t set = withSet && i < mVoiceCommandCount ? mVoiceCommands[i++] : 0u;
        runVoiceCommand (word, set);
    }
    mVoiceCommandCount = 0;
}

void PluginSoftwareKernel::takeVoiceForRelease (int voice, int key) noexcept
{
    VoiceListEntry& e = mVoiceList.entry (voice);
    if (e.isFree())
        return;
    // A copy is needed because remove resets the entry, and remove has to come first because
    // insert refuses an entry in use. The voice goes to the newest place of its own part of the
    // list, but keeps its age.
    const VoiceListEntry kept = e;
    mVoiceList.remove (voice);
    mVoiceList.insert (voice, kept.track, VoiceListEntry::kReleaseRequested, kept.hasFront(), kept.flags,
                       kept.isAssigned(), kept.age);
    // Written last: remove has cleared the key and insert does not set it.
    e.key = static_cast<uint8_t> (key);
}

// Answers 0, or -1 when an entry or the gate word found no room in the queue or a held note got no
// voices. The caller above does not look at the result; what found no room stays marked and is
// tried again.
int PluginSoftwareKernel::stepTrackNotes (int voicesPerNote, int polyMode, NoteState& ns) noexcept
{
    const int t = ns.track & 15;
    const int32_t cost = kVoiceCost;
    int result = 0;

    // A command word and its voice set, committed together.
    auto emit = [this, t] (const NoteEntry& e, uint32_t command, int32_t set) noexcept {
        // A failed assignment leaves a set of 0, so no start is queued for it.
        if (set == 0 || setPool (set) != 1)
            return;
        // The opcode is in the low bits, then pool 1 at bit 8, the track at 12, the key at 16 and
        // the velocity at 24. Starting key 60 at velocity 100 on track 2 gives 0x643C211A.
        const uint32_t word = static_cast<uint32_t> (t) << 12 | 1u << 8 | static_cast<uint32_t> (e.key) << 16
                            | static_cast<uint32_t> (e.velocity) << 24 | command;
        const auto payload = static_cast<uint32_t> (set);
        queueVoiceCommand (word, &payload, 1);
    };
    // Marks the list entries at once, before the release command has run. syncVoiceList moves them
    // on when the voice itself is releasing.
    auto releaseSet = [this] (int32_t set, int key) noexcept {
        for (int i = 0; i < setCount (set); ++i)
            if (const int v = setVoice (set, i); v < kVoices)
                takeVoiceForRelease (v, key);
    };
    // An entry is taken only when all it may queue fits; otherwise it keeps
    // its changed mark for the next block.
    auto roomForStep = [this] () noexcept { return voiceCommandRoom (kStepRoom); };

    // In these two modes each note has a set of its own, and every changed entry is handled in one
    // call as long as the queue has room.
    if (polyMode == 0 || polyMode == 1)
    {
        for (NoteEntry* e = ns.head(); e != nullptr; e = ns.nextOf (e))
        {
            if (! e->isChanged())
                continue;
            if (! roomForStep())
            {
                result = -1;
                break;
            }
            // The marks go before voices are sought. A held note that gets none therefore keeps a
            // set of 0 and is not taken again until something marks it as changed.
            e->state = static_cast<uint8_t> (e->state & ~(NoteEntry::kChangedBit | NoteEntry::kNewBit));
            int32_t set = 0;
            switch (e->phase())
            {
                case NoteEntry::kHeld:
                    if (assignVoices (t, voicesPerNote, cost, set, e->key, false) == 0)
                        set |= kPoolBits;
                    else
                        result = -1;
                    e->voiceSet = set;
                    emit (*e, kStartVoices, set);
                    break;
                case NoteEntry::kRetriggered:
                    // The note keeps its voices, so nothing is charged again. With a set of 0 the
                    // reuse loop does not run and emit stays silent.
                    set = e->voiceSet;
                    reuseVoiceSet (t, set, 2, e->key, false);
                    emit (*e, kStartAssignedVoices, set);
                    break;
                case NoteEntry::kReleased:
                    set = e->voiceSet;
                    releaseSet (set, e->key);
                    emit (*e, kReleaseVoices, set);
                    break;
                default:
                    break;
            }
        }
    }
    else if (polyMode >= 2 && polyMode <= 5)
    {
        NoteEntry* e = nullptr;
        // One entry at most is handled per call here. Mode 2 takes the first changed one from the
        // head, modes 3 to 5 look at the tail entry alone and leave older changes unplayed.
        if (polyMode == 2)
        {
            for (e = ns.head(); e != nullptr && ! e->isChanged(); e = ns.nextOf (e)) {}
        }
        else if (NoteEntry* last = ns.tail(); last != nullptr && last->isChanged())
        {
            e = last;
        }

        if (e != nullptr && ! roomForStep())
        {
            result = -1;
        }
        else if (e != nullptr)
        {
            e->state = static_cast<uint8_t> (e->state & ~(NoteEntry::kChangedBit | NoteEntry::kNewBit));
            if (e->phase() == NoteEntry::kHeld)
            {
                // These modes pass one set from note to note. While it is not 0 a new key takes
                // over its voices, entered as assigned so that the search in assignVoices leaves
                // them alone.
                if (ns.sharedVoiceSet != 0)
                {
                    reuseVoiceSet (t, ns.sharedVoiceSet, 2, e->key, true);
                    e->voiceSet = ns.sharedVoiceSet;
                    emit (*e, kStartAssignedVoices, ns.sharedVoiceSet);
                }
                else
                {
                    int32_t set = 0;
                    if (assignVoices (t, voicesPerNote, cost, set, e->key, true) == 0)
                        set |= kPoolBits;
                    else
                        result = -1;
                    // After a failure this stores 0, so the next held note asks for voices again
                    // instead of reusing a set that does not exist.
                    ns.sharedVoiceSet = set;
                    e->voiceSet = set;
                    emit (*e, kStartVoices, set);
                }
            }
            else if (e->phase() == NoteEntry::kReleased)
            {
                e->voiceSet = ns.sharedVoiceSet;
                releaseSet (ns.sharedVoiceSet, e->key);
                emit (*e, kReleaseVoices, ns.sharedVoiceSet);
            }
        }
    }

    // The gate word follows the note commands of this step. Here the track is at bit 8 and the
    // gate at bit 16: event 1 on track 3 gives 0x10342. The event is cleared only once queued,
    // otherwise it waits for a later step.
    if (ns.lastEvent == 1 || ns.lastEvent == 2)
    {
        const uint32_t gate = static_cast<uint32_t> (t) << 8 | (ns.lastEvent == 1 ? 1u : 0u) << 16 | kTrackGate;
        if (queueVoiceCommand (gate))
            ns.lastEvent = 0;
        else
            result = -1;
    }
    return result;
}

//==============================================================================
int PluginSoftwareKernel::assignVoices (int t, int voicesPerNote, int32_t cost, int32_t& out, int key,
                                        bool assigned) noexcept
{
    // A set holds four voices; a program asking for none still sounds one.
    const int v = std::clamp (voicesPerNote, 1, 4);
    // Takes v voices for the track, or answers -1. The steps below only plan, in use[], and the
    // list, the budget and the free resources stay as they are until the plan is complete, so a
    // failure needs no undoing.
    const int32_t need = v * cost;
    const bool budgetOk = mVoiceBudget >= need;

    // What each voice is planned for. freedByWalk and freedReady are given up for their resources
    // alone; the other marks except none become part of the new set.
    enum Use : uint8_t { none, own, freeEntry, stolen, freedByWalk, takenReady, freedReady };
    Use use[kVoices] {};
    int taken = 0;

    auto assignEntry = [this, t, key, assigned, &out] (int i, int& count) noexcept {
        // insert refuses an entry that is not free, so the voice has to leave its old place first.
        mVoiceList.takeOut (i);
        const int32_t age = mGlobals != nullptr ? mGlobals->blockCounter.load (std::memory_order_relaxed) : 0;
        // Put in as a front entry, it lands at the tail, where the walk from the head arrives
        // last. Both charge flags are set so that collectEndedVoices gives back budget and
        // resources.
        mVoiceList.insert (i, t, VoiceListEntry::kAssigned, true,
                           VoiceListEntry::kBudgetCharged | VoiceListEntry::kResourcesCharged, assigned, age);
        mVoiceList.entry (i).key = static_cast<uint8_t> (key);
        // Each voice pushes the earlier ones up by six bits. Voices 2 and then 7 give 2 << 6 | 7 =
        // 0x87, and finish adds the count of 2 to make 0x20000087.
        out = static_cast<int32_t> (((static_cast<uint32_t> (out) << 6) | static_cast<uint32_t> (i)) & 0xFFFFFFu);
        ++count;
    };
    auto finish = [&out] (int count) noexcept {
        out = static_cast<int32_t> ((static_cast<uint32_t> (out) & 0xFFFFFFu) | static_cast<uint32_t> (count) << 28);
    };

    out = 0;
    // 1. The track's own ready voices.
    if (budgetOk)
    {
        for (int i = 0; i < kVoices && taken < v; ++i)
        {
            const VoiceListEntry& e = mVoiceList.entry (i);
            if (e.track == t && e.state == VoiceListEntry::kReady)
            {
                use[i] = own;
                ++taken;
            }
        }
        if (taken == v)
        {
            // Only the budget is charged on this path. A ready voice still holds the resources of
            // its track, so mFreeResources does not change.
            mBudgetUsed += need;
            int count = 0;
            for (int i = 0; i < kVoices; ++i)
                if (use[i] == own)
                    assignEntry (i, count);
            finish (count);
            return 0;
        }
    }

    // 2. What the missing voices take.
    const int m = v - taken;
    int missing = m;
    // Only the voices still to be found need resources: with three wanted and one ready voice of
    // its own, the track needs two times its program's row.
    const ResourceRow required = scaled (voiceResourceNeed (t), m);
    ResourceRow have = mFreeResources;
    ResourceRow added;
    int32_t addedCost = 0;
    auto enough = [&] () noexcept {
        ResourceRow sum = have;
        add (sum, added);
        return covers (sum, required);
    };

    // The walk from the oldest voice; each entry it passes gives back its
    // track's budget and its program's resources.
    int cursor = mVoiceList.head();
    // The cursor and this count are shared by both walks, so the second goes on where the first
    // ended. The count also bounds the walk to the list's capacity.
    int walked = 0;
    auto walk = [&] (bool budgetRule) noexcept -> int {
        while (cursor >= 0 && walked < VoiceList::kCapacity)
        {
            const int i = cursor;
            const VoiceListEntry& e = mVoiceList.entry (i);
            cursor = e.toTail;
            ++walked;
            // Voices held by a shared set, voices already on their way out and voices planned
            // above are not touched.
            if (e.isAssigned() || e.state == VoiceListEntry::kToBeFreed || use[i] != none)
                continue;
            // The first voices passed fill the missing places; any after that are given up only
            // because resources are still short.
            use[i] = missing > 0 ? stolen : freedByWalk;
            if (use[i] == stolen)
                --missing;
            addedCost += kVoiceCost;
            add (added, voiceResourceNeed (e.track));
            if (budgetRule)
            {
                // The budget walk ends as soon as the budget is met. It answers 0 when voices or
                // resources are still lacking, which sends the search on to step 5; -1 means the
                // list ran out first.
                if (mVoiceBudget + addedCost >= need)
                    return missing == 0 && enough() ? 1 : 0;
            }
            else if (missing == 0 && enough())
            {
                return 1;
            }
        }
        return -1;
    };

    bool success = false;
    if (budgetOk)
    {
        // 3. Free entries.
        for (int i = 0; i < kVoices && missing > 0; ++i)
            if (use[i] == none && mVoiceList.entry (i).state == VoiceListEntry::kFree)
            {
                use[i] = freeEntry;
                --missing;
            }
        // Free entries bring no resources with them, so there can be enough voices here and still
        // a need to go on.
        success = missing == 0 && enough();
    }
    else
    {
        // 4. Steal from the oldest until the budget is met.
        const int walkResult = walk (true);
        if (walkResult < 0)
            return -1;
        success = walkResult == 1;
    }

    if (! success)
    {
        // 5. Ready and finished voices, then the rest of the walk.
        for (int i = 0; i < kVoices && ! success; ++i)
        {
            const VoiceListEntry& e = mVoiceList.entry (i);
            if (use[i] != none || e.isAssigned() || (e.state != VoiceListEntry::kReady && e.state != VoiceListEntry::kFinished))
                continue;
            use[i] = missing > 0 ? takenReady : freedReady;
            if (use[i] == takenReady)
                --missing;
            add (added, voiceResourceNeed (e.track));
            success = missing == 0 && enough();
        }
        if (! success && walk (false) != 1)
            return -1;
    }

    // 6. Charge, free what must go, and assign.
    mBudgetUsed += need - addedCost;
    // The result is free plus given back minus required: with 5 block buffers free, 3 given back
    // and 4 required, 4 stay free.
    add (have, added);
    add (have, scaled (required, -1));
    mFreeResources = have;

    // Only the voice leaves its note: the note's other voices still sound
    // and its key's release must still reach them.
    auto removeNoteOf = [this] (int track, int voice) noexcept {
        if (track < kTracks && mPrograms[track] != nullptr)
            mPrograms[track]->notes().dropVoice (0, voice, true);
    };
    // Freed before the voices that take their place start.
    auto freeNow = [this] (int i) noexcept {
        // The mark keeps later walks off the entry until the queued command has freed the voice
        // and collectEndedVoices has reset it.
        mVoiceList.entry (i).state = VoiceListEntry::kToBeFreed;
        queueVoiceCommand (kReleaseVoiceNow | (static_cast<uint32_t> (mVoicePoolId) & 0xFFu) << 8
                           | static_cast<uint32_t> (i) << 16);
    };
    for (int i = 0; i < kVoices; ++i)
        if (use[i] == freedByWalk)
        {
            VoiceListEntry& e = mVoiceList.entry (i);
            removeNoteOf (e.track, i);
            // Its budget and resources are already counted in the sums above; with the flags left
            // set, collectEndedVoices would give them back a second time.
            e.flags = 0;
            freeNow (i);
        }
    for (int i = 0; i < kVoices; ++i)
        if (use[i] == freedReady)
            freeNow (i);

    int count = 0;
    for (Use group : { freeEntry, own, takenReady })
        for (int i = 0; i < kVoices; ++i)
            if (use[i] == group)
                assignEntry (i, count);
    for (int i = 0; i < kVoices; ++i)
        if (use[i] == stolen)
        {
            // Must come before assignEntry, which overwrites the entry's track and with it the way
            // to the old note.
            removeNoteOf (mVoiceList.entry (i).track, i);
            assignEntry (i, count);
        }
    finish (count);
    return 0;
}

void PluginSoftwareKernel::reuseVoiceSet (int track, int32_t set, int mode, int key, bool assigned) noexcept
{
    for (int i = 0; i < setCount (set); ++i)
    {
        const int v = setVoice (set, i);
        if (v >= kVoices)
            continue;
        VoiceListEntry& e = mVoiceList.entry (v);
        // The old owner, flags and age are still needed after takeOut, so they are copied first.
        const VoiceListEntry kept = e;
        mVoiceList.takeOut (v);
        const int owner = kept.track < kTracks ? kept.track : track;
        if (mode == 2)
        {
            const int32_t age = mGlobals != nullptr ? mGlobals->blockCounter.load (std::memory_order_relaxed) : 0;
            // Entered as sounding and not as assigned, because these voices were started before.
            // It also becomes the newest entry of the list.
            mVoiceList.insert (v, owner, VoiceListEntry::kSounding, true, kept.flags, assigned, age);
        }
        else
        {
            mVoiceList.insert (v, owner, VoiceListEntry::kReleaseRequested, kept.hasFront(), kept.flags,
                               kept.isAssigned(), kept.age);
        }
        e.key = static_cast<uint8_t> (key);
    }
}

//==============================================================================
void PluginSoftwareKernel::syncVoiceList()
{
    for (int i = 0; i < kVoices; ++i)
    {
        KernelVoice& v = mVoices[i];
        VoiceListEntry& e = mVoiceList.entry (i);
        const int state = v.state();
        if (state == KernelVoice::freed)
        {
            // The voice is set to starting so that the next call does not take the same freeing
            // for a new one.
            v.setKey (0);
            v.setState (KernelVoice::starting);
            v.setTrack (KernelVoice::kNoTrack);
            if (mGlobals != nullptr)
                mGlobals->voiceTracks[i][0] = KernelVoice::kNoTrack;
            e.state = VoiceListEntry::kVoiceFreed;
        }
        else if (state == KernelVoice::finished)
        {
            v.setState (KernelVoice::ready);
            v.setKey (0);
            e.state = VoiceListEntry::kFinished;
        }
        else if (e.state == VoiceListEntry::kAssigned && state == KernelVoice::gateOpened)
        {
            e.state = VoiceListEntry::kGateOpened;
        }
        else if (e.state == VoiceListEntry::kAssigned && state == KernelVoice::held)
        {
            // Started before the block and rendered in it.
            e.state = VoiceListEntry::kSounding;
        }
        else if (e.state == VoiceListEntry::kAssigned && (state == KernelVoice::starting || state == KernelVoice::ready))
        {
            // Its start command was dropped (track not ready, FIFO refused):
            // the entry would wait for a start that never comes.
            // The key keeps no voice: it is dropped once released.
            if (state == KernelVoice::starting)
            {
                // A voice still starting was not built, so its entry ends as freed. A ready one,
                // in the branch below, has its modules and ends as finished, which lets the track
                // use them again.
                e.state = VoiceListEntry::kVoiceFreed;
                // The note keeps its voices that did start.
                if (QMXProgram* p = e.track < kTracks ? mPrograms[e.track] : nullptr)
                    p->notes().dropVoice (0, i, false);
            }
            else
            {
                e.state = VoiceListEntry::kFinished;
            }
        }
        else if (e.state == VoiceListEntry::kGateOpened && state == KernelVoice::held)
        {
            e.state = VoiceListEntry::kSounding;
        }
        else if (e.state == VoiceListEntry::kReleaseRequested && state == KernelVoice::releasing)
        {
            e.state = VoiceListEntry::kReleasing;
        }
    }
}

void PluginSoftwareKernel::collectEndedVoices()
{
    // The ended voice leaves its note (in the mono modes the shared set as
    // well); the note goes with its last voice.
    auto removeNote = [this] (int track, int voice) noexcept {
        if (QMXProgram* p = track < kTracks ? mPrograms[track] : nullptr)
            p->notes().dropVoice (0, voice, true);
    };

    for (int i = 0; i < kVoices; ++i)
    {
        VoiceListEntry& e = mVoiceList.entry (i);
        const int track = e.track;
        if (e.state == VoiceListEntry::kVoiceFreed)
        {
            // Copied because the entry is reset before the last use of the flags.
            const uint8_t flags = e.flags;
            if (track < kTracks)
            {
                // The flags say what is still charged, so a part given back earlier is not given
                // back twice.
                if ((flags & VoiceListEntry::kBudgetCharged) != 0)
                    mBudgetUsed -= kVoiceCost;
                if ((flags & VoiceListEntry::kResourcesCharged) != 0)
                    add (mFreeResources, voiceResourceNeed (track));
            }
            // remove refuses an entry that counts as free, so such an entry is reset directly.
            if (e.isFree())
                e = VoiceListEntry {};
            else
                mVoiceList.remove (i);
            if ((flags & VoiceListEntry::kRemoveNote) != 0)
                removeNote (track, i);
        }
        else if (e.state == VoiceListEntry::kFinished)
        {
            if (track < kTracks)
                mBudgetUsed -= kVoiceCost;
            // The budget is back; the voice keeps its resources for its track.
            const auto flags = static_cast<uint8_t> (e.flags & ~VoiceListEntry::kBudgetCharged);
            mVoiceList.takeOut (i);
            // Track and flags are written again after takeOut, because step 1 of assignVoices
            // finds a track's own voices by exactly this state and track.
            e.state = VoiceListEntry::kReady;
            e.track = static_cast<uint8_t> (track);
            e.flags = flags;
            removeNote (track, i);
        }
    }

    // Runs after the voices above have left their notes, so the notes are looked at with their
    // sets up to date.
    for (int t = 0; t < kTracks; ++t)
        if (QMXProgram* p = mPrograms[t]; p != nullptr && isTrackActive (t))
            p->notes().dropSilentReleased();
}

} // namespace KORVANE_TAVIK_LOWBREL
