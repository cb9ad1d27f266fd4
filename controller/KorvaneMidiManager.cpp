/*
 * Maps MIDI controllers and notes to engine parameters, lets the user learn or pick those
 * mappings, and keeps them in an XML file. The mapping lives in two copies: edit changes the
 * hidden one under mEditLock and publishes it whole, while the host routing reads the live one
 * through a Read without taking the lock. An armed learn target diverts host messages from
 * dispatch to a learn event, and learnController or learnNote then completes the mapping. Saving
 * merges this instance's changes since the last load or save into what the file holds now.
 * Separately, handleMidiMessage and handleMessage pass notes, pitch wheel, learning and activity
 * on to registered listeners.
 */
#include "controller/KorvaneMidiManager.h"

#include "data/files/AtomicFileWrite.h"
#include "engine/kernel/AudioProcessorInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int kMappedNoteSource = 3;

// The mapping methods index their arrays without checks, so numbers pass through here first.
bool isMidiNumber (int n) noexcept { return n >= 0 && n < MidiMappingCopy::kMidiNumbers; }

/** A decimal integer attribute; false when it is absent or not a number
    (a stray word must not become CC 0, which is what juce's reading gives). */
bool readInt (const juce::XmlElement& element, const char* name, int& out)
{
    // On every refusal out keeps its value, so a caller can preset a default that fails its own
    // range check.
    if (! element.hasAttribute (name))
        return false;
    const auto text = element.getStringAttribute (name).trim();
    const bool negative = text.startsWithChar ('-');
    const auto digits = negative ? text.substring (1) : text;
    // Ten digits are enough for any int and keep the 64-bit reading from overflowing; 2147483648
    // passes here and is refused by the range test below. A lone minus sign leaves no digits, and
    // a leading plus is refused.
    if (digits.isEmpty() || digits.length() > 10 || ! digits.containsOnly ("0123456789"))
        return false;
    const int64_t value = (negative ? -1 : 1) * digits.getLargeIntValue();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return false;
    out = static_cast<int> (value);
    return true;
}

// Carries a kind and two numbers from postNotification to handleMessage, where the kind decides
// what a and b mean.
struct Notification : juce::Message
{
    Notification (int k, int x, int y) : kind (k), a (x), b (y) {}
    int kind, a, b;
};
} // namespace

//==============================================================================
MidiMappingCopy::MidiMappingCopy() noexcept
{
    // Zero is a valid target and a valid note, so unmapped places need a marker of their own.
    parameterOfController.fill (kNoEntry);
    noteOfTarget.fill (static_cast<int8_t> (kNoEntry));
}

// beginMidiMappingEdit refreshes the hidden copy through this operator on each edit. A field added
// to the class must be copied here too, or it falls back to an older value with the next edit.
MidiMappingCopy& MidiMappingCopy::operator= (const MidiMappingCopy& other) noexcept
{
    if (this == &other)
        return *this;
    parameterOfController = other.parameterOfController;
    // Only the used front of the array is copied; what lies behind noteEntryCount is left over and
    // must not be read.
    std::copy_n (other.noteEntries.begin(), other.noteEntryCount, noteEntries.begin());
    noteEntryCount = other.noteEntryCount;
    noteOfTarget = other.noteOfTarget;
    controllerLearnTarget = other.controllerLearnTarget;
    noteLearnTarget = other.noteLearnTarget;
    controllerLearnSerial = other.controllerLearnSerial;
    noteLearnSerial = other.noteLearnSerial;
    return *this;
}

// Depends on noteEntries being sorted by note. For an unmapped note it returns the next higher
// note's entry or the end, so the caller must compare the note before using the entry, as
// dispatchMappedNote does.
const MidiMappingCopy::NoteEntry* MidiMappingCopy::firstEntryOf (int note) const noexcept
{
    return std::lower_bound (noteEntries.data(), entriesEnd(), note,
                             [] (const NoteEntry& e, int n) { return e.note < n; });
}

// A controller holds one parameter, so a new mapping replaces its old one, but several controllers
// may drive the same parameter. The range of cc is the caller's duty.
void MidiMappingCopy::putController (int cc, int parameterId) noexcept
{
    parameterOfController[static_cast<size_t> (cc)] = parameterId;
}

// Clears every controller that drives the parameter, not just the first.
void MidiMappingCopy::removeParameter (int parameterId) noexcept
{
    std::replace (parameterOfController.begin(), parameterOfController.end(), parameterId, int (kNoEntry));
}

void MidiMappingCopy::putNote (int note, int targetId) noexcept
{
    // A target has at most one note. Removing its old entry first keeps noteOfTarget and
    // noteEntries in step and limits the entries to one per target.
    removeTarget (targetId);
    // After the note's earlier entries: one note triggers its targets in the order they were mapped.
    auto* at = std::upper_bound (noteEntries.data(), noteEntries.data() + noteEntryCount, note,
                                 [] (int n, const NoteEntry& e) { return n < e.note; });
    // Opens a gap at the insertion point, moving from the back because the ranges overlap. With
    // entries for notes 60 and 62, a second target on 60 goes between them.
    std::move_backward (at, noteEntries.data() + noteEntryCount, noteEntries.data() + noteEntryCount + 1);
    *at = { note, targetId };
    ++noteEntryCount;
    noteOfTarget[static_cast<size_t> (targetId)] = static_cast<int8_t> (note);
}

void MidiMappingCopy::removeTarget (int targetId) noexcept
{
    // A target with a note in noteOfTarget has exactly one entry in noteEntries. After this test
    // the search below therefore finds it, and at + 1 is valid.
    if (noteOfTarget[static_cast<size_t> (targetId)] == kNoEntry)
        return;
    auto* end = noteEntries.data() + noteEntryCount;
    auto* at = std::find_if (noteEntries.data(), end, [targetId] (const NoteEntry& e) { return e.target == targetId; });
    // Closes the gap without reordering, so the sorting by note and the trigger order within a
    // note survive.
    std::move (at + 1, end, at);
    --noteEntryCount;
    noteOfTarget[static_cast<size_t> (targetId)] = static_cast<int8_t> (kNoEntry);
}

//==============================================================================
MidiMappingTable::Read::Read (MidiMappingTable& table) noexcept : mTable (table)
{
    // Announce the copy, then confirm it is still live: a writer that starts
    // on it afterwards sees the announcement, and one that started before
    // has published the other copy, which the confirmation then finds.
    for (;;)
    {
        // The default, sequentially consistent order of these atomics matters. With weaker
        // ordering a reader could miss the publication while the writer misses the reader's count,
        // and the copy would be overwritten during the read.
        mIndex = mTable.mLive.load();
        mTable.mReaders[static_cast<size_t> (mIndex)].fetch_add (1);
        if (mTable.mLive.load() == mIndex)
            return;
        // The announcement is withdrawn before the next try; left standing, it would make a later
        // edit wait on this copy forever.
        mTable.mReaders[static_cast<size_t> (mIndex)].fetch_sub (1);
    }
}

MidiMappingTable::Read::~Read()
{
    // Until this runs, an edit that needs this copy waits, so a Read should live only briefly.
    mTable.mReaders[static_cast<size_t> (mIndex)].fetch_sub (1);
}

// Returns the hidden copy, made equal to the live one and ready to change. It sleeps until the
// last reader has left that copy, so it does not belong on a real-time thread. The caller must
// hold the lock that serialises writers, as edit does.
MidiMappingCopy& MidiMappingTable::beginMidiMappingEdit()
{
    const int live = mLive.load();
    const auto other = static_cast<size_t> (1 - live);
    while (mReaders[other].load() != 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    // The hidden copy still lacks the previous edit, or more, so it is refreshed before it is
    // changed.
    mCopies[other] = mCopies[static_cast<size_t> (live)];
    return mCopies[other];
}

void MidiMappingTable::publishMidiMappingEdit() noexcept
{
    // Flipping the index publishes the whole edit at once. Readers already on the old copy keep it
    // unchanged until they let go, and the next edit waits for them.
    mLive.store (1 - mLive.load());
}

//==============================================================================
KorvaneMidiManager::KorvaneMidiManager() : mSavedMapping (std::make_unique<MidiMappingCopy>()) {}
KorvaneMidiManager::~KorvaneMidiManager() = default;

// Readers see all of a change or none of it, so steps that belong together should share one call.
// The mutex is not recursive: change must not call a method that locks mEditLock, such as
// getNoteForTarget, or another edit.
template <typename Edit>
void KorvaneMidiManager::edit (Edit&& change)
{
    const std::lock_guard<std::mutex> lock (mEditLock);
    change (mTable.beginMidiMappingEdit());
    mTable.publishMidiMappingEdit();
}

//==============================================================================
namespace
{
/** One entry of a mapping file: a controller's parameter, or a note's target. */
struct MappingEntry
{
    bool note;
    // The controller number or the note number, depending on the flag above.
    int number;
    int target;
};

// What readMappingFile found. Its entries have passed the range checks, so putEntries can index
// with them directly.
struct MappingFile
{
    // Missing and empty files count as holding no mappings and may be written over. An unreadable
    // one may hold something worth keeping, so loadMapping guards it with mKeepUnreadFile.
    enum class Outcome
    {
        missing,
        empty,
        read,
        unreadable
    };
    Outcome outcome = Outcome::missing;
    /** Why it is unreadable. */
    juce::String problem;
    int channel = -1;   // none stored, or out of range
    std::vector<MappingEntry> entries;
    /** Entries whose numbers were missing or out of range. */
    int refused = 0;
};

// Changes no manager state, so loadMapping and saveMapping can both use it. A bad entry is counted
// and skipped without spoiling the rest, while a bad document or root tag refuses the whole file.
MappingFile readMappingFile (const juce::File& file, const char* rootTag, int firstPadTarget)
{
    MappingFile read;
    if (! file.existsAsFile())
        return read;
    const auto unreadable = [&read] (const juce::String& why) {
        read.outcome = MappingFile::Outcome::unreadable;
        read.problem = why;
        return read;
    };
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return unreadable ("it cannot be opened");
    const auto text = in.readEntireStreamAsString();
    // Tested before parsing, because an empty file would otherwise fail as XML and be guarded like
    // a damaged one.
    if (text.trim().isEmpty())
    {
        read.outcome = MappingFile::Outcome::empty;
        return read;
    }
    auto xml = juce::parseXML (text);
    if (xml == nullptr)
        return unreadable ("it is not an XML document");
    if (! xml->hasTagName (rootTag))
        return unreadable ("its root is <" + xml->getTagName() + ">");

    read.outcome = MappingFile::Outcome::read;
    int channel = 0;
    // 0 stands for all channels. Anything outside 0 to 16 leaves read.channel at -1, and the
    // callers then keep their own channel.
    if (readInt (*xml, "channel", channel) && channel >= 0 && channel <= 16)
        read.channel = channel;
    for (auto* child : xml->getChildIterator())
    {
        if (child->hasTagName ("CC"))
        {
            int cc = -1, parameter = -1;
            readInt (*child, "cc_number", cc);
            readInt (*child, "param_number", parameter);
            // A missing or malformed cc_number leaves cc at -1, which isMidiNumber refuses.
            if (isMidiNumber (cc) && isEngineParameterId (parameter))
                read.entries.push_back ({ false, cc, parameter });
            else
                ++read.refused;
        }
        else if (child->hasTagName ("Note"))
        {
            int note = -1, program = -1;
            readInt (*child, "note_number", note);
            // Absent, the program is -1; present, it must be a number.
            const bool programRead = ! child->hasAttribute ("prog_number") || readInt (*child, "prog_number", program);
            // The file counts programs from the first pad, so prog_number 3 means target
            // firstPadTarget + 3. The sum is made in 64 bits because a program near the int limit
            // would overflow.
            const int64_t target = int64_t (program) + firstPadTarget;
            if (programRead && isMidiNumber (note) && target >= 0 && target < kEngineParameterCount)
                read.entries.push_back ({ true, note, static_cast<int> (target) });
            else
                ++read.refused;
        }
    }
    return read;
}

// File order matters: a later entry for the same controller or the same target replaces the
// earlier one, while different targets on one note keep their order.
void putEntries (MidiMappingCopy& mapping, const std::vector<MappingEntry>& entries) noexcept
{
    for (const auto& e : entries)
    {
        if (e.note)
            mapping.putNote (e.number, e.target);
        else
            mapping.putController (e.number, e.target);
    }
}

/** Every entry `before` and `after` hold differently takes its value from `after`. */
void applyChanges (const MidiMappingCopy& before, const MidiMappingCopy& after, MidiMappingCopy& onto) noexcept
{
    // A controller unmapped in after differs as well, so removals carry over. If before has CC 7
    // on A, after has it on B, and onto holds CC 7 on A and CC 10 on C, the result is CC 7 on B
    // with CC 10 untouched.
    for (size_t cc = 0; cc < after.parameterOfController.size(); ++cc)
        if (after.parameterOfController[cc] != before.parameterOfController[cc])
            onto.parameterOfController[cc] = after.parameterOfController[cc];
    for (int target = 0; target < kEngineParameterCount; ++target)
    {
        const int note = after.noteOfTarget[static_cast<size_t> (target)];
        if (note == before.noteOfTarget[static_cast<size_t> (target)])
            continue;
        // Done even when no new note follows, because that is how an unmapping reaches onto.
        onto.removeTarget (target);
        if (note != MidiMappingCopy::kNoEntry)
            onto.putNote (note, target);
    }
}

/** Instances of one process close on the hosts' threads: one merge at a time. */
std::mutex gMappingFileLock;
} // namespace

// Lays the file's entries over the current mapping without clearing it first. Missing and empty
// files return false too, but only an unreadable one fills mLoadError.
bool KorvaneMidiManager::loadMapping (const juce::File& file)
{
    mLoadError.clear();
    mKeepUnreadFile = false;
    const auto read = readMappingFile (file, kRootTag, kFirstPadTarget);
    if (read.outcome == MappingFile::Outcome::unreadable)
    {
        mLoadError = "The MIDI mapping file " + file.getFullPathName() + " could not be read (" + read.problem
                     + "); it is left as it is until a controller or note is mapped.";
        juce::Logger::writeToLog (mLoadError);
        mKeepUnreadFile = true;
    }
    if (read.channel >= 0)
        setChannel (read.channel);
    // All in one edit: a file of many entries costs one copy of the mapping.
    edit ([&] (MidiMappingCopy& c) { putEntries (c, read.entries); });
    if (read.refused > 0)
        juce::Logger::writeToLog ("MIDI mapping: " + juce::String (read.refused)
                                  + " entries skipped, their numbers missing or out of range");
    // What the file said: a save writes back only what changed since.
    {
        const std::lock_guard<std::mutex> lock (mEditLock);
        *mSavedMapping = mTable.live();
    }
    // saveMapping compares with this to tell whether the channel was changed here.
    mSavedChannel = mChannel;
    // Only an unreadable file is guarded. The guard stands until setChannel, a completed learn or
    // a mapping method lifts it, since from then on there is something new to save.
    mKeepUnreadFile = read.outcome == MappingFile::Outcome::unreadable;
    return read.outcome == MappingFile::Outcome::read;
}

bool KorvaneMidiManager::saveMapping (const juce::File& file)
{
    // Held from reading the file to writing it, so a second instance merges onto the first one's
    // finished result.
    const std::lock_guard<std::mutex> fileLock (gMappingFileLock);
    // If the unreadable file has been deleted meanwhile, nothing is left to guard and the save
    // goes ahead.
    if (mKeepUnreadFile && file.exists())
    {
        juce::Logger::writeToLog ("MIDI mapping not saved: " + file.getFullPathName() + " could not be read and is kept");
        return false;
    }

    // Another instance may have written the file since this one read it:
    // only the entries changed here replace what the file holds now.
    auto merged = std::make_unique<MidiMappingCopy>();
    int channel = mChannel;
    const auto onDisk = readMappingFile (file, kRootTag, kFirstPadTarget);
    {
        // Keeps the live mapping and the saved baseline still while they are compared. The lock
        // ends before the file is written, so edits do not wait for the disk.
        const std::lock_guard<std::mutex> lock (mEditLock);
        const auto& live = mTable.live();
        // Without a readable file there is nothing to merge with, and the whole live mapping is
        // written.
        if (onDisk.outcome == MappingFile::Outcome::read)
        {
            putEntries (*merged, onDisk.entries);
            applyChanges (*mSavedMapping, live, *merged);
            // A channel left alone here gives way to the one another instance may have stored.
            if (mChannel == mSavedChannel && onDisk.channel >= 0)
                channel = onDisk.channel;
        }
        else
        {
            *merged = live;
        }
    }

    juce::XmlElement root (kRootTag);
    root.setAttribute ("channel", channel);
    for (int cc = 0; cc < MidiMappingCopy::kMidiNumbers; ++cc)
        if (const int parameter = merged->parameterOfController[static_cast<size_t> (cc)]; parameter >= 0)
        {
            auto* e = root.createNewChildElement ("CC");
            e->setAttribute ("cc_number", cc);
            e->setAttribute ("param_number", parameter);
        }
    // Writes the entries in array order, by note and then by mapping order, so loading them again
    // restores the order in which one note triggers its targets.
    for (const auto* entry = merged->noteEntries.data(); entry != merged->entriesEnd(); ++entry)
    {
        auto* e = root.createNewChildElement ("Note");
        e->setAttribute ("note_number", entry->note);
        // The reverse of the sum in readMappingFile; both must use the same first pad target.
        e->setAttribute ("prog_number", entry->target - kFirstPadTarget);
    }

    if (const auto made = file.getParentDirectory().createDirectory(); made.failed())
    {
        juce::Logger::writeToLog ("MIDI mapping not saved: " + made.getErrorMessage());
        return false;
    }
    // A failure returns before the baseline is updated, so the next save still carries these
    // changes.
    if (const auto written = writeFileAtomically (file, root.toString()); written.failed())
    {
        juce::Logger::writeToLog ("MIDI mapping not saved: " + written.getErrorMessage());
        return false;
    }
    {
        // The baseline becomes the live mapping, not the merged one. An entry another instance
        // added is then absent from both, shows no difference, and is left in the file by the next
        // save; with merged as baseline it would look removed here.
        const std::lock_guard<std::mutex> lock (mEditLock);
        *mSavedMapping = mTable.live();
    }
    mSavedChannel = mChannel;
    return true;
}

//==============================================================================
void KorvaneMidiManager::setChannel (int channel)
{
    // 0 accepts every channel, 1 to 16 just that one; other values are ignored and leave the
    // unread file guarded.
    if (channel < 0 || channel > 16)
        return;
    mChannel = channel;
    mKeepUnreadFile = false;
}

// One listener can be registered several times under a note and is then told once for each
// registration.
void KorvaneMidiManager::addNoteListener (KorvaneMidiManagerListener* listener, int note)
{
    if (listener != nullptr)
        mNoteListeners.emplace (note, listener);
}

void KorvaneMidiManager::removeNoteListener (KorvaneMidiManagerListener* listener, int note)
{
    const auto [first, last] = mNoteListeners.equal_range (note);
    // Removes every registration of this listener under the note. erase returns the next position,
    // since the erased iterator may not be advanced.
    for (auto i = first; i != last;)
        i = i->second == listener ? mNoteListeners.erase (i) : std::next (i);
}

void KorvaneMidiManager::addControllerLearnedListener (KorvaneMidiManagerListener* l) { if (l != nullptr) mControllerLearnedListeners.insert (l); }
void KorvaneMidiManager::addNoteLearnedListener (KorvaneMidiManagerListener* l) { if (l != nullptr) mNoteLearnedListeners.insert (l); }
void KorvaneMidiManager::addParameterChangeListener (KorvaneMidiManagerListener* l) { if (l != nullptr) mParameterChangeListeners.insert (l); }
void KorvaneMidiManager::addPitchWheelListener (KorvaneMidiManagerListener* l) { if (l != nullptr) mPitchWheelListeners.insert (l); }
void KorvaneMidiManager::addActivityListener (KorvaneMidiManagerListener* l) { if (l != nullptr) mActivityListeners.insert (l); }
void KorvaneMidiManager::removeActivityListener (KorvaneMidiManagerListener* l) { mActivityListeners.erase (l); }
void KorvaneMidiManager::removePitchWheelListener (KorvaneMidiManagerListener* l) { mPitchWheelListeners.erase (l); }
void KorvaneMidiManager::removeParameterChangeListener (KorvaneMidiManagerListener* l) { mParameterChangeListeners.erase (l); }
void KorvaneMidiManager::removeControllerLearnedListener (KorvaneMidiManagerListener* l) { mControllerLearnedListeners.erase (l); }
void KorvaneMidiManager::removeNoteLearnedListener (KorvaneMidiManagerListener* l) { mNoteLearnedListeners.erase (l); }

void KorvaneMidiManager::tellAll (const ListenerSet& set, const std::function<void (KorvaneMidiManagerListener&)>& call)
{
    // A listener may remove itself or another one while it is told.
    const std::vector<KorvaneMidiManagerListener*> listeners (set.begin(), set.end());
    // The loop runs over the copy, but membership is tested in the real set just before each call.
    // A listener removed by an earlier one is skipped, as its pointer may no longer be valid; one
    // added meanwhile is first told next time.
    for (auto* listener : listeners)
        if (set.count (listener) != 0)
            call (*listener);
}

// cc is -1 when the user chose none in the menu.
void KorvaneMidiManager::tellControllerLearned (int parameterId, int cc)
{
    tellAll (mControllerLearnedListeners, [=] (KorvaneMidiManagerListener& l) { l.controllerLearned (parameterId, cc); });
}

void KorvaneMidiManager::tellNoteLearned (int targetId, int note)
{
    tellAll (mNoteLearnedListeners, [=] (KorvaneMidiManagerListener& l) { l.noteLearned (targetId, note); });
}

void KorvaneMidiManager::tellNoteReceived (int note, bool on)
{
    const auto [first, last] = mNoteListeners.equal_range (note);
    // A copy for the same reason as in tellAll: a listener may change the registrations while it
    // is told.
    std::vector<KorvaneMidiManagerListener*> listeners;
    for (auto i = first; i != last; ++i)
        listeners.push_back (i->second);
    for (size_t n = 0; n < listeners.size(); ++n)
    {
        // Still registered under the note (at least as often as it is told)?
        const auto [f, l] = mNoteListeners.equal_range (note);
        // Compares the registrations left now with the listener's earlier places in the copy.
        // Registered twice, it is called at its first place (2 > 0) and its second (2 > 1). If it
        // removes itself during the first call, 0 > 1 fails and the second is skipped.
        const auto registered = std::count_if (f, l, [&] (const auto& e) { return e.second == listeners[n]; });
        const auto told = std::count (listeners.begin(), listeners.begin() + static_cast<long> (n), listeners[n]);
        if (registered > told)
            listeners[n]->noteReceived (note, on);
    }
}

void KorvaneMidiManager::tellPitchWheel (int value14)
{
    // The centre position 8192 gives 0.5 and the highest, 16383, stays just below 1.
    const float value = static_cast<float> (value14) / 16384.0f;
    tellAll (mPitchWheelListeners, [=] (KorvaneMidiManagerListener& l) { l.pitchWheelMoved (value); });
}

void KorvaneMidiManager::notifyParameterChanged (int parameterId, float value)
{
    tellAll (mParameterChangeListeners, [=] (KorvaneMidiManagerListener& l) { l.parameterChanged (parameterId, value); });
}

void KorvaneMidiManager::notifyMidiActivity()
{
    tellAll (mActivityListeners, [] (KorvaneMidiManagerListener& l) { l.midiActivity(); });
}

//==============================================================================
void KorvaneMidiManager::setControllerLearnTarget (int parameterId)
{
    if (! isEngineParameterId (parameterId))
        return;
    edit ([=] (MidiMappingCopy& c) {
        c.controllerLearnTarget = parameterId;
        // Arming the same parameter again still changes the serial, which is how postLearnOnce
        // recognises a new arming and posts a fresh event.
        ++c.controllerLearnSerial;
    });
}

void KorvaneMidiManager::clearControllerLearnTarget()
{
    // Host controllers reach their mapped parameters again from the next message on. The serial
    // can stay, since it matters only while a target is armed.
    edit ([] (MidiMappingCopy& c) { c.controllerLearnTarget = -1; });
}

void KorvaneMidiManager::setNoteLearnTarget (int targetId)
{
    if (! isEngineParameterId (targetId))
        return;
    // Notes have their own target and serial, so a controller learn and a note learn can be armed
    // at the same time.
    edit ([=] (MidiMappingCopy& c) {
        c.noteLearnTarget = targetId;
        ++c.noteLearnSerial;
    });
}

void KorvaneMidiManager::clearNoteLearnTarget()
{
    edit ([] (MidiMappingCopy& c) { c.noteLearnTarget = -1; });
}

// Completes a learn with the controller that arrived. Calling it with no learn armed changes no
// mapping and tells nobody.
void KorvaneMidiManager::learnController (int cc)
{
    if (! isMidiNumber (cc))
        return;
    int target = -1;
    edit ([&] (MidiMappingCopy& c) {
        // Target taken, disarmed and mapped in one edit: a cancel comes wholly before or after it,
        // and a second learn event finds nothing armed.
        target = c.controllerLearnTarget;
        c.controllerLearnTarget = -1;
        if (target >= 0)
            c.putController (cc, target);
    });
    if (target < 0)
        return; // cancelled meanwhile
    mKeepUnreadFile = false;
    // Told after edit has released the lock, so a listener can query or change the mapping from
    // its callback.
    tellControllerLearned (target, cc);
}

void KorvaneMidiManager::learnNote (int note)
{
    if (! isMidiNumber (note))
        return;
    int target = -1;
    edit ([&] (MidiMappingCopy& c) {
        target = c.noteLearnTarget;
        c.noteLearnTarget = -1;
        // putNote also takes the target off its former note, so learning moves a target and does
        // not add a second note.
        if (target >= 0)
            c.putNote (note, target);
    });
    if (target < 0)
        return;
    mKeepUnreadFile = false;
    tellNoteLearned (target, note);
}

void KorvaneMidiManager::mapController (int cc, int parameterId)
{
    if (! isMidiNumber (cc) || ! isEngineParameterId (parameterId))
        return;
    // One cycle: the controller never reads as unmapped between its two mappings.
    edit ([=] (MidiMappingCopy& c) { c.putController (cc, parameterId); });
    mKeepUnreadFile = false;
}

void KorvaneMidiManager::unmapParameter (int parameterId)
{
    if (! isEngineParameterId (parameterId))
        return;
    edit ([=] (MidiMappingCopy& c) { c.removeParameter (parameterId); });
    mKeepUnreadFile = false;
}

// When several controllers drive the parameter, the lowest number is returned; -1 when none does.
int KorvaneMidiManager::getControllerForParameter (int parameterId)
{
    if (! isEngineParameterId (parameterId))
        return -1;
    // live() is read here without a Read. The lock keeps edits out, so the copy cannot be recycled
    // during the search.
    const std::lock_guard<std::mutex> lock (mEditLock);
    const auto& map = mTable.live().parameterOfController;
    const auto at = std::find (map.begin(), map.end(), parameterId);
    return at == map.end() ? -1 : static_cast<int> (at - map.begin());
}

void KorvaneMidiManager::mapNote (int note, int targetId)
{
    if (! isMidiNumber (note) || ! isEngineParameterId (targetId))
        return;
    edit ([=] (MidiMappingCopy& c) { c.putNote (note, targetId); });
    mKeepUnreadFile = false;
}

void KorvaneMidiManager::mapDefaultPadNotes()
{
    // Pads 0 to 15 get notes 60 to 75 in a single edit. A pad loses the note it had, while other
    // targets already on these notes stay and trigger first.
    edit ([] (MidiMappingCopy& c) {
        for (int pad = 0; pad < 16; ++pad)
            c.putNote (60 + pad, kFirstPadTarget + pad);
    });
    mKeepUnreadFile = false;
}

void KorvaneMidiManager::unmapNote (int targetId)
{
    if (! isEngineParameterId (targetId))
        return;
    edit ([=] (MidiMappingCopy& c) { c.removeTarget (targetId); });
    mKeepUnreadFile = false;
}

int KorvaneMidiManager::getNoteForTarget (int targetId)
{
    if (! isEngineParameterId (targetId))
        return -1;
    const std::lock_guard<std::mutex> lock (mEditLock);
    // Holds kNoEntry for a target without a note.
    return mTable.live().noteOfTarget[static_cast<size_t> (targetId)];
}

//==============================================================================
void KorvaneMidiManager::setMenuRunner (MenuRunner runner)
{
    // Takes the place of the blocking PopupMenu::show in runMenu. The function must return the
    // chosen item id, or 0 when the menu is dismissed.
    mMenuRunner = std::move (runner);
}

int KorvaneMidiManager::runMenu (juce::PopupMenu& menu, juce::LookAndFeel* lookAndFeel)
{
    if (lookAndFeel != nullptr)
        menu.setLookAndFeel (lookAndFeel);
    return mMenuRunner != nullptr ? mMenuRunner (menu) : menu.show();
}

int KorvaneMidiManager::showChannelMenu (juce::LookAndFeel* lookAndFeel)
{
    juce::PopupMenu menu;
    // Item ids are the channel plus 1, because a PopupMenu returns 0 on dismissal and "All" is
    // channel 0. Channel 16 has id 17.
    menu.addItem (1, "All", true, mChannel == 0);
    for (int channel = 1; channel <= 16; ++channel)
        menu.addItem (channel + 1, juce::String (channel), true, mChannel == channel);
    if (const int chosen = runMenu (menu, lookAndFeel); chosen > 0)
        setChannel (chosen - 1);
    // After a dismissal this is the channel that was already set.
    return mChannel;
}

// Returns the chosen number, -1 for "none" or kDismissed. The two must stay distinct, as the
// callers unmap on the first and do nothing on the second.
int KorvaneMidiManager::chooseNumber (int current, juce::LookAndFeel* lookAndFeel)
{
    juce::PopupMenu menu;
    menu.addItem (1, "none", true, current == -1);
    for (int n = 0; n < MidiMappingCopy::kMidiNumbers; ++n)
        menu.addItem (n + 2, juce::String (n), true, n == current);
    const int chosen = runMenu (menu, lookAndFeel);
    // Ids sit two above the numbers, as 0 means dismissed and 1 means "none": number 7 has id 9,
    // and 9 - 2 gives it back.
    return chosen >= 1 && chosen < MidiMappingCopy::kMidiNumbers + 2 ? chosen - 2 : kDismissed;
}

void KorvaneMidiManager::showControllerMenu (int parameterId, juce::LookAndFeel* lookAndFeel)
{
    if (! isEngineParameterId (parameterId))
        return;
    const int cc = chooseNumber (getControllerForParameter (parameterId), lookAndFeel);
    if (cc == kDismissed)
        return;
    if (cc < 0)
        unmapParameter (parameterId);
    else
        mapController (cc, parameterId);
    // Tells the same listeners as a learned controller, so a display follows both ways of mapping;
    // -1 reports the unmapping.
    tellControllerLearned (parameterId, cc);
}

void KorvaneMidiManager::showNoteMenu (int targetId, juce::LookAndFeel* lookAndFeel)
{
    if (! isEngineParameterId (targetId))
        return;
    const int note = chooseNumber (getNoteForTarget (targetId), lookAndFeel);
    if (note == kDismissed)
        return;
    if (note < 0)
        unmapNote (targetId);
    else
        mapNote (note, targetId);
    // Sent for "none" as well, with -1 as the note.
    tellNoteLearned (targetId, note);
}

//==============================================================================
uint32_t KorvaneMidiManager::millisecondCounter()
{
    return juce::Time::getMillisecondCounter();
}

void KorvaneMidiManager::readMidiClock()
{
    // MIDI clock sends 24 ticks per quarter note, so the rest runs once per quarter.
    if (++mClockCount < 24)
        return;
    // The counter wraps at 32 bits; unsigned subtraction still gives the right distance across one
    // wrap.
    const uint32_t now = millisecondCounter();
    // Three quarter notes from the oldest stored one to this one.
    if (const uint32_t elapsed = now - mClockTimes[0]; mClockTimes[0] != 0 && elapsed != 0)
        mClockTempo = 180000.0 / elapsed;
    mClockCount = 0;
    // Drops the oldest time and appends this one. A zero in the first place counts as not yet
    // filled, so starting from zeros the first tempo comes with the fourth quarter. Three quarters
    // in 1500 ms give 180000 / 1500 = 120 BPM.
    mClockTimes = { mClockTimes[1], mClockTimes[2], now };
}

// Serves listeners and the clock only; mapped parameters and pads are triggered by the routeHost
// methods.
void KorvaneMidiManager::handleMidiMessage (const juce::MidiMessage& message)
{
    const int channel = message.getChannel();
    if (mChannel != 0 && mChannel != channel)
    {
        std::printf ("midi channel does not match : %d %d\n", mChannel, channel);
        return;
    }
    if (message.isMidiClock())
        readMidiClock();
    else if (message.isNoteOnOrOff())
        tellNoteReceived (message.getNoteNumber(), message.isNoteOn());
    else if (message.isPitchWheel())
        tellPitchWheel (message.getPitchWheelValue());
    // Reached by every message that passes the channel test, including kinds with no branch above,
    // such as controllers.
    notifyMidiActivity();
}

void KorvaneMidiManager::postNotification (int kind, int a, int b)
{
    // JUCE's message queue takes ownership of the object and delivers it to handleMessage on the
    // message thread.
    postMessage (new Notification (kind, a, b));
}

void KorvaneMidiManager::handleMessage (const juce::Message& message)
{
    const auto* n = dynamic_cast<const Notification*> (&message);
    if (n == nullptr)
        return;
    // These numbers must match the ones given to postNotification. Kind 4 carries note and on
    // flag, kind 5 only the 14-bit wheel value in a; unknown kinds are dropped.
    switch (n->kind)
    {
        case 0: notifyMidiActivity(); break;
        case 1: tellControllerLearned (n->a, n->b); break;
        case 2: tellNoteLearned (n->a, n->b); break;
        case 4: tellNoteReceived (n->a, n->b != 0); break;
        case 5: tellPitchWheel (n->a); break;
        default: break;
    }
}

//==============================================================================
void KorvaneMidiManager::dispatchMappedController (AudioProcessorInterface& processor, int cc, int value) noexcept
{
    if (! isMidiNumber (cc))
        return;
    // The Read lasts until the processor call returns. Code called from there must not edit the
    // mapping: a second edit would wait for this very Read and never finish.
    const MidiMappingTable::Read mapping (mTable);
    const int parameter = mapping->parameterOfController[static_cast<size_t> (cc)];
    // An unmapped controller is ignored. Values are clamped before scaling, so the parameter
    // receives 0 to 1: 127 gives 1 and 64 about 0.504.
    if (parameter >= 0)
        processor.setParameterWithFlags (parameter, static_cast<float> (std::clamp (value, 0, 127)) / 127.0f, true,
                                         true, true, true, true, false, true, true, true);
}

void KorvaneMidiManager::dispatchMappedNote (AudioProcessorInterface& processor, const juce::MidiMessage& message,
                                             int position, int pieceStart) noexcept
{
    const int note = message.getNoteNumber();
    const int status = message.getRawData()[0];
    const int velocity = message.getVelocity();
    const MidiMappingTable::Read mapping (mTable);
    // Entries of one note lie side by side in mapping order, so the walk ends at the first other
    // note and does nothing for an unmapped one. Note-offs take the same path, told apart by the
    // status byte.
    for (const auto* e = mapping->firstEntryOf (note); e != mapping->entriesEnd() && e->note == note; ++e)
        processor.handleControllerEvent (e->target, status, note, velocity, position, pieceStart, kMappedNoteSource);
}

// The serial is marked as posted only when the sink accepts the event, so a refused post is tried
// again with the next message. With serial 5 armed and 4 posted, the first accepted message stores
// 5 and later ones post nothing until a new arming makes it 6.
void KorvaneMidiManager::postLearnOnce (int kind, int number, int serial, int& postedSerial,
                                        MidiLearnEventSink* sink) noexcept
{
    // One event per arming, not per message: a learn armed again before
    // any unlearnt message arrived still posts its own event.
    if (sink != nullptr && postedSerial != serial && sink->postMidiLearnEvent (learnEventWord (kind, number)))
        postedSerial = serial;
}

void KorvaneMidiManager::routeHostController (AudioProcessorInterface& processor, int cc, int value,
                                              MidiLearnEventSink* sink) noexcept
{
    int target = -1, serial = 0;
    {
        // Target and serial come from one copy, so they belong to the same arming. The block ends
        // this Read before dispatchMappedController takes its own.
        const MidiMappingTable::Read mapping (mTable);
        target = mapping->controllerLearnTarget;
        serial = mapping->controllerLearnSerial;
    }
    // While a learn is armed the controller does not move its mapped parameter, even after the
    // learn event has been posted; dispatch resumes once the target is cleared.
    if (target < 0)
        dispatchMappedController (processor, cc, value);
    else
        postLearnOnce (kLearnController, cc, serial, mControllerLearnPosted, sink);
}

void KorvaneMidiManager::routeHostNote (AudioProcessorInterface& processor, const juce::MidiMessage& message,
                                        int position, int pieceStart, MidiLearnEventSink* sink) noexcept
{
    int target = -1, serial = 0;
    {
        const MidiMappingTable::Read mapping (mTable);
        target = mapping->noteLearnTarget;
        serial = mapping->noteLearnSerial;
    }
    // Both note-ons and note-offs are withheld from the mapped targets while a note learn is
    // armed, and either can supply the learned number.
    if (target < 0)
        dispatchMappedNote (processor, message, position, pieceStart);
    else
        postLearnOnce (kLearnNote, message.getNoteNumber(), serial, mNoteLearnPosted, sink);
}

// Gives the same answer as getNoteForTarget but through a Read, so the calling thread does not
// wait for mEditLock while an edit is in progress.
int KorvaneMidiManager::noteForParameter (int id) noexcept
{
    if (! isEngineParameterId (id))
        return -1;
    const MidiMappingTable::Read mapping (mTable);
    return mapping->noteOfTarget[static_cast<size_t> (id)];
}

} // namespace KORVANE_TAVIK_LOWBREL
