#pragma once

#include "engine/bridge/QMXMidiManagers.h"
#include "vocabulary/EngineParameterIds.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace juce { class LookAndFeel; class PopupMenu; }

namespace KORVANE_TAVIK_LOWBREL
{

class AudioProcessorInterface;

/** Hears what the MIDI learn manager learns and receives; every call comes
    on the message thread and does nothing by default. */
class KorvaneMidiManagerListener
{
public:
    virtual ~KorvaneMidiManagerListener() = default;
    virtual void midiActivity() {}
    /** cc -1: the parameter was unmapped. */
    virtual void controllerLearned (int /*parameterId*/, int /*cc*/) {}
    /** note -1: the target was unmapped. */
    virtual void noteLearned (int /*targetId*/, int /*note*/) {}
    virtual void noteReceived (int /*note*/, bool /*noteOn*/) {}
    virtual void parameterChanged (int /*parameterId*/, float /*value*/) {}
    virtual void pitchWheelMoved (float /*value*/) {}
};

/** What views see of an instance's MIDI learn manager. Message thread. */
class KorvaneMidiManagerInterface
{
public:
    virtual ~KorvaneMidiManagerInterface() = default;

    virtual void setChannel (int channel) = 0;
    virtual int getChannel() = 0;
    virtual int showChannelMenu (juce::LookAndFeel* lookAndFeel) = 0;

    virtual void addNoteListener (KorvaneMidiManagerListener* listener, int note) = 0;
    virtual void addControllerLearnedListener (KorvaneMidiManagerListener* listener) = 0;
    virtual void addNoteLearnedListener (KorvaneMidiManagerListener* listener) = 0;
    virtual void addParameterChangeListener (KorvaneMidiManagerListener* listener) = 0;
    virtual void addPitchWheelListener (KorvaneMidiManagerListener* listener) = 0;
    virtual void addActivityListener (KorvaneMidiManagerListener* listener) = 0;
    virtual void removeActivityListener (KorvaneMidiManagerListener* listener) = 0;
    virtual void removePitchWheelListener (KorvaneMidiManagerListener* listener) = 0;
    virtual void removeNoteListener (KorvaneMidiManagerListener* listener, int note) = 0;
    virtual void removeParameterChangeListener (KorvaneMidiManagerListener* listener) = 0;
    virtual void removeControllerLearnedListener (KorvaneMidiManagerListener* listener) = 0;
    virtual void removeNoteLearnedListener (KorvaneMidiManagerListener* listener) = 0;

    virtual void setControllerLearnTarget (int parameterId) = 0;
    virtual void clearControllerLearnTarget() = 0;
    virtual void setNoteLearnTarget (int targetId) = 0;
    virtual void clearNoteLearnTarget() = 0;

    virtual void mapController (int cc, int parameterId) = 0;
    virtual void unmapParameter (int parameterId) = 0;
    virtual int getControllerForParameter (int parameterId) = 0;
    virtual void showControllerMenu (int parameterId, juce::LookAndFeel* lookAndFeel) = 0;
    virtual void mapNote (int note, int targetId) = 0;
    virtual void unmapNote (int targetId) = 0;
    virtual int getNoteForTarget (int targetId) = 0;
    virtual void showNoteMenu (int targetId, juce::LookAndFeel* lookAndFeel) = 0;

    virtual void handleMidiMessage (const juce::MidiMessage& message) = 0;
    virtual void learnController (int cc) = 0;
    virtual void learnNote (int note) = 0;
    virtual void notifyParameterChanged (int parameterId, float value) = 0;
    virtual void notifyMidiActivity() = 0;
};

/** One complete MIDI learn mapping. Fixed size, so the audio thread reads it
    without touching anything the writer has not already written. */
struct MidiMappingCopy
{
    static constexpr int kMidiNumbers = 128;
    static constexpr int kNoEntry = -1;

    struct NoteEntry
    {
        int note;
        int target;
    };

    /** Controller map: at most one parameter per CC number. */
    std::array<int, kMidiNumbers> parameterOfController;
    /** Note map ordered by note, then by the order of mapping; one entry per target. */
    std::array<NoteEntry, kEngineParameterCount> noteEntries;
    int noteEntryCount = 0;
    /** The note of each target, for the reverse lookup. */
    std::array<int8_t, kEngineParameterCount> noteOfTarget;
    int controllerLearnTarget = -1;
    int noteLearnTarget = -1;
    /** Counts the armings, so the audio thread posts one learn event for each. */
    int controllerLearnSerial = 0;
    int noteLearnSerial = 0;

    MidiMappingCopy() noexcept;
    MidiMappingCopy& operator= (const MidiMappingCopy& other) noexcept;

    /** The note entries of one note, in the order they were mapped. */
    const NoteEntry* firstEntryOf (int note) const noexcept;
    const NoteEntry* entriesEnd() const noexcept { return noteEntries.data() + noteEntryCount; }

    void putController (int cc, int parameterId) noexcept;
    void removeParameter (int parameterId) noexcept;
    void putNote (int note, int targetId) noexcept;
    void removeTarget (int targetId) noexcept;
};

/** The two copies of the mapping: the audio thread reads the live one
    without waiting while the message thread edits the other and publishes
    it. The writer waits only while a reader still holds the copy it wants,
    which a reader does for a few dispatches at most. */
class MidiMappingTable
{
public:
    /** Audio thread (or any reader): holds the live copy until it goes.
        Never waits; reads may nest. */
    class Read
    {
    public:
        explicit Read (MidiMappingTable& table) noexcept;
        ~Read();
        Read (const Read&) = delete;
        Read& operator= (const Read&) = delete;
        const MidiMappingCopy& operator*() const noexcept { return mTable.mCopies[static_cast<size_t> (mIndex)]; }
        const MidiMappingCopy* operator->() const noexcept { return &**this; }

    private:
        MidiMappingTable& mTable;
        int mIndex;
    };

    /** The writer's view of the live copy, which nobody changes while it is live. */
    const MidiMappingCopy& live() const noexcept { return mCopies[static_cast<size_t> (mLive.load())]; }
    /** Waits until no reader holds the other copy, fills it from the live one
        and returns it for editing. One writer at a time. */
    MidiMappingCopy& beginMidiMappingEdit();
    /** The edited copy becomes live. */
    void publishMidiMappingEdit() noexcept;

private:
    std::array<MidiMappingCopy, 2> mCopies;
    std::atomic<int> mLive { 0 };
    std::array<std::atomic<int>, 2> mReaders {};
};

/** Where the audio thread posts a MidiLearnEvent word to the GUI; false
    when the ring is full. */
class MidiLearnEventSink
{
public:
    virtual ~MidiLearnEventSink() = default;
    virtual bool postMidiLearnEvent (uint32_t word) noexcept = 0;
};

/** MIDI learn and the MIDI mapping of one processor instance, with the
    mapping file "midi.prefs". The mapping is edited on the message thread
    and read on the audio thread through a two-copy table; listeners are
    called on the message thread. */
class KorvaneMidiManager : public juce::MessageListener,
                           public KorvaneMidiManagerInterface,
                           public MidiNoteLookup
{
public:
    static constexpr const char* kRootTag = "KorvaneMidiMapping";
    static constexpr int kFirstPadTarget = 2463;
    /** MidiLearnEvent: engine event 0x53, sub-code 24; byte 2 the kind, byte 3 the number. */
    static constexpr int kLearnController = 0, kLearnNote = 1;
    static constexpr uint32_t learnEventWord (int kind, int number) noexcept
    {
        return 0x53u | (24u << 8) | (static_cast<uint32_t> (kind & 0xFF) << 16)
               | (static_cast<uint32_t> (number & 0x7F) << 24);
    }

    /** Runs a popup menu modally; the chosen item id, 0 when dismissed. */
    using MenuRunner = std::function<int (juce::PopupMenu&)>;

    KorvaneMidiManager();
    ~KorvaneMidiManager() override;

    // Message thread: the mapping file.
    /** False when the file is missing, unreadable, malformed or not a
        mapping; a file that exists but cannot be read is reported in the log
        and by loadError(). */
    bool loadMapping (const juce::File& file);
    /** Writes the entries (and the channel) this manager changed since its
        load or last save over what the file holds now, so what another
        instance saved meanwhile stays; a file gone or unreadable since gets
        the whole mapping. A file that could not be read at the load is left
        alone until the mapping is changed, so a damaged or newer file is not
        lost to an empty one. False when nothing was written (the reason is
        in the log). */
    bool saveMapping (const juce::File& file);
    /** Why the last load found the file unreadable; empty when it did not. */
    const juce::String& loadError() const noexcept { return mLoadError; }

    // KorvaneMidiManagerInterface (message thread).
    void setChannel (int channel) override;
    int getChannel() override { return mChannel; }
    int showChannelMenu (juce::LookAndFeel* lookAndFeel) override;

    void addNoteListener (KorvaneMidiManagerListener* listener, int note) override;
    void addControllerLearnedListener (KorvaneMidiManagerListener* listener) override;
    void addNoteLearnedListener (KorvaneMidiManagerListener* listener) override;
    void addParameterChangeListener (KorvaneMidiManagerListener* listener) override;
    void addPitchWheelListener (KorvaneMidiManagerListener* listener) override;
    void addActivityListener (KorvaneMidiManagerListener* listener) override;
    void removeActivityListener (KorvaneMidiManagerListener* listener) override;
    void removePitchWheelListener (KorvaneMidiManagerListener* listener) override;
    void removeNoteListener (KorvaneMidiManagerListener* listener, int note) override;
    void removeParameterChangeListener (KorvaneMidiManagerListener* listener) override;
    void removeControllerLearnedListener (KorvaneMidiManagerListener* listener) override;
    void removeNoteLearnedListener (KorvaneMidiManagerListener* listener) override;

    void setControllerLearnTarget (int parameterId) override;
    void clearControllerLearnTarget() override;
    void setNoteLearnTarget (int targetId) override;
    void clearNoteLearnTarget() override;

    /** Numbers outside 0..127 and ids outside the engine's parameters are refused. */
    void mapController (int cc, int parameterId) override;
    void unmapParameter (int parameterId) override;
    int getControllerForParameter (int parameterId) override;
    void showControllerMenu (int parameterId, juce::LookAndFeel* lookAndFeel) override;
    void mapNote (int note, int targetId) override;
    void unmapNote (int targetId) override;
    int getNoteForTarget (int targetId) override;
    void showNoteMenu (int targetId, juce::LookAndFeel* lookAndFeel) override;

    /** Notes 60..75 to the sixteen pads: what an installation starts with
        before it has a mapping file of its own. */
    void mapDefaultPadNotes();

    void handleMidiMessage (const juce::MidiMessage& message) override;
    void learnController (int cc) override;
    void learnNote (int note) override;
    void notifyParameterChanged (int parameterId, float value) override;
    void notifyMidiActivity() override;

    /** Any thread: a notification (kind, a, b) for handleMessage on the message thread. */
    void postNotification (int kind, int a, int b);
    void handleMessage (const juce::Message& message) override;

    MidiMappingTable& getMappingTable() noexcept { return mTable; }
    double getMidiClockTempo() const noexcept { return mClockTempo; }
    /** Tests answer the menus; null restores the framework's modal menus. */
    void setMenuRunner (MenuRunner runner);

    // Audio thread: never waits, never allocates.
    /** Every parameter mapped to the CC is set to value / 127. */
    void dispatchMappedController (AudioProcessorInterface& processor, int cc, int value) noexcept;
    /** Every target mapped to the note gets the note as a controller event (source 3). */
    void dispatchMappedNote (AudioProcessorInterface& processor, const juce::MidiMessage& message, int position,
                             int pieceStart) noexcept;
    /** A host controller change: learnt while a controller learn is armed
        (posting one learn event per learn, to `sink` when an editor is open,
        else nothing), otherwise dispatched through the mapping. */
    void routeHostController (AudioProcessorInterface& processor, int cc, int value, MidiLearnEventSink* sink) noexcept;
    /** The same for a host note-on or note-off (status, note, velocity). */
    void routeHostNote (AudioProcessorInterface& processor, const juce::MidiMessage& message, int position,
                        int pieceStart, MidiLearnEventSink* sink) noexcept;
    /** MidiNoteLookup: the note mapped to a target, -1 when none. */
    int noteForParameter (int id) noexcept override;

protected:
    /** The millisecond counter the clock tempo is measured with. */
    virtual uint32_t millisecondCounter();

private:
    using ListenerSet = std::set<KorvaneMidiManagerListener*>;

    template <typename Edit>
    void edit (Edit&& change);
    void tellControllerLearned (int parameterId, int cc);
    void tellNoteLearned (int targetId, int note);
    void tellNoteReceived (int note, bool on);
    void tellPitchWheel (int value14);
    static void tellAll (const ListenerSet& set, const std::function<void (KorvaneMidiManagerListener&)>& call);
    int runMenu (juce::PopupMenu& menu, juce::LookAndFeel* lookAndFeel);
    static constexpr int kDismissed = -2;
    /** "none" and 0..127 with the current one ticked: the chosen number, -1
        for "none", kDismissed when nothing was chosen. */
    int chooseNumber (int current, juce::LookAndFeel* lookAndFeel);
    static void postLearnOnce (int kind, int number, int serial, int& postedSerial, MidiLearnEventSink* sink) noexcept;
    void readMidiClock();

    int mChannel = 0;
    std::multimap<int, KorvaneMidiManagerListener*> mNoteListeners;
    ListenerSet mParameterChangeListeners;
    ListenerSet mControllerLearnedListeners;
    ListenerSet mNoteLearnedListeners;
    ListenerSet mPitchWheelListeners;
    ListenerSet mActivityListeners;
    MenuRunner mMenuRunner;

    int mClockCount = 0;
    double mClockTempo = 0.0;
    std::array<uint32_t, 3> mClockTimes {};

    std::mutex mEditLock; // writers only; the audio thread never takes it
    MidiMappingTable mTable;

    // Audio thread: the arming whose learn event was posted last.
    int mControllerLearnPosted = 0;
    int mNoteLearnPosted = 0;

    juce::String mLoadError;
    bool mKeepUnreadFile = false;
    /** The mapping and channel as last loaded or saved: what a save compares with. */
    std::unique_ptr<MidiMappingCopy> mSavedMapping;
    int mSavedChannel = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL
