#pragma once

#include "plugin/EngineParameterIds.h"

#include <juce_core/juce_core.h>

#include "library/QMXPresetFilterManager.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXPreset;

/** The per-processor store of the engine parameter space (ids 0..3266),
    every id in its storage class:
    - project values 0..2406 (saved with the project),
    - preferences 2408..2460 ("plugin.prefs" in the settings folder, keys
      "0".."52"),
    - project attributes 2503..2534 (the current project preset's per-track
      "Drum" and "Generator" attributes),
    - transient values 2538..3266;
    2407, 2461..2502 and 2535..2537 are not stored (they read 0, 2535..2537
    read -1, writes are ignored).

    Threads: getValue and setValue of every id are lock-free, for the audio
    thread (the kernel, controller actions, host automation) and the message
    thread alike; the mirror rules write up to seven floats, not as one
    transaction. The project attributes live in the current project, which
    its manager's lock guards (a loader holds it while it loads): the handler
    keeps a copy of them that the audio thread reads, and its writes there
    wait in the copy until the project is free. Other threads read the
    project itself when it is free and the copy otherwise, and write into it
    when it is free; a write made while another thread holds it goes in as
    that thread lets go, so none is dropped. The names (writeName) and the
    preferences file are the message thread's (a host may ask for names from
    its own thread: writeName only try-locks the project manager, and reads
    the names published as its last holder let go while another holds it). */
class QMXParameterHandler : private QMXPresetFilterManager::LockObserver
{
public:
    static constexpr int kProjectCount = 2407;
    static constexpr int kFirstPreference = 2408;
    static constexpr int kPreferenceCount = 53;
    static constexpr int kFirstProjectAttribute = 2503;
    static constexpr int kLastProjectAttribute = 2534;
    static constexpr int kFirstTransient = 2538;
    static constexpr int kTransientCount = kEngineParameterCount - kFirstTransient;
    static constexpr int kNameBufferBytes = 256;

    /** Reads the preferences from prefsFile, or from the settings folder's
        "plugin.prefs" when none is given. */
    explicit QMXParameterHandler (int instanceNumber, const juce::File& prefsFile = {});
    /** Saves the preferences. */
    virtual ~QMXParameterHandler();

    virtual void setValue (int id, float value) noexcept;
    virtual float getValue (int id) const noexcept;
    /** This handler's getValue of count consecutive ids from first, into out. */
    void getValues (int first, int count, float* out) const noexcept;
    /** The display name as a NUL-terminated string of at most 255 bytes.
        While another thread holds the project, its drums are read as the
        project's last holder left them (they are published as it lets go):
        a host that asks right after a state set gets the new project's
        names, whoever holds the project by then. */
    virtual void writeName (int id, char (&buffer)[kNameBufferBytes], int& length) const;
    /** writeName as a string, for a host or a view (not the audio thread). */
    juce::String getParameterNameString (int id) const;

    /** The manager whose current project holds the attributes; the handler
        watches its lock from now on (null: none). */
    void setPresetFilterManager (QMXPresetFilterManager* manager);
    QMXPresetFilterManager* getPresetFilterManager() const noexcept { return mPresetFilterManager; }
    /** Says whether the calling thread is the audio thread, which never
        touches the project (none set: no thread is). */
    void setAudioThreadCheck (std::function<bool()> isAudioThread) { mIsAudioThread = std::move (isAudioThread); }
    /** Not on the audio thread: attribute writes still waiting go into the
        current project, and the copy is read back from it; false, with
        nothing done, while another thread holds the project. */
    bool syncProjectAttributes();

    /** Ids 0..2406 back to the project defaults. */
    void resetProjectValues() noexcept;

    /** Writes the preferences now, merged with what other instances saved
        meanwhile: keys this instance changed take its values, the others the
        file's. False when the file could not be written. */
    bool savePreferences();
    const juce::File& getPreferencesFile() const noexcept { return mPrefsFile; }

    /** Defaults before any project or preference is read. */
    static float projectDefault (int id) noexcept;
    static float preferenceDefault (int id) noexcept;
    static float transientDefault (int id, int instanceNumber) noexcept;
    static float defaultValue (int id, int instanceNumber) noexcept;

private:
    std::atomic<float>* storeFor (int id) noexcept;
    const std::atomic<float>* storeFor (int id) const noexcept;
    void applyMirrors (int id, float value) noexcept;
    int selectedDrum() const noexcept;
    QMXPreset* currentProject() const;
    float getProjectAttribute (int id) const;
    void setProjectAttribute (int id, float value);
    bool onAudioThread() const noexcept { return mIsAudioThread && mIsAudioThread(); }

    // The attributes' copy: per id its whole value and whether it still
    // waits to go into the project, in one word so that a read-back never
    // covers a write made meanwhile.
    static constexpr int kAttributeCount = kLastProjectAttribute - kFirstProjectAttribute + 1;
    static constexpr uint64_t kOwed = uint64_t (1) << 32;
    static uint64_t packAttribute (int value, bool owed) noexcept
    {
        return static_cast<uint32_t> (value) | (owed ? kOwed : 0);
    }
    static int attributeValue (uint64_t word) noexcept { return static_cast<int32_t> (static_cast<uint32_t> (word)); }
    /** With the project's lock held: the waiting writes into it. */
    void bringOwedAttributesIn (QMXPreset& project);
    /** With the project's lock held: the copy of each id no write waits for. */
    void readAttributesBack (const QMXPreset& project);
    static int readAttribute (const QMXPreset& project, int id);
    static void writeAttribute (QMXPreset& project, int id, int value);
    void projectLockTaken() override;
    void projectLockReleasing() override;
    /** What the names read of a project: each track's drum (kNoNamedDrum
        when its instrument names none) and its macros' names. */
    static constexpr int kTracks = 16;
    static constexpr int kMacros = 6;
    static constexpr int kNoNamedDrum = -1000;
    struct ProjectNames
    {
        std::array<int, kTracks> drums {};
        std::array<std::array<juce::String, kMacros>, kTracks> macros;
        bool operator== (const ProjectNames& other) const { return drums == other.drums && macros == other.macros; }
    };
    static int namedDrumOf (const QMXPreset* project, int track);
    static juce::String macroNameOf (const QMXPreset* project, int track, int macro);
    /** With the project's lock held (or before any other thread reads): the
        names read while another thread holds it. */
    void publishNames (const QMXPreset* project);
    /** The project's names, read from it, else from `published`, else none. */
    juce::String buildName (int id, const QMXPreset* project, const ProjectNames* published) const;
    void loadPreferences();

    std::atomic<QMXPresetFilterManager*> mPresetFilterManager { nullptr };
    mutable std::array<std::atomic<uint64_t>, kAttributeCount> mAttributes {};
    std::atomic<bool> mAttributesOwed { false };
    /** Replaced whole, read through std::atomic_load. */
    std::shared_ptr<const ProjectNames> mPublishedNames;
    /** The project and its attributes' stamp the published names were read from. */
    std::atomic<const QMXPreset*> mPublishedFrom { nullptr };
    std::atomic<uint64_t> mPublishedStamp { 0 };
    std::function<bool()> mIsAudioThread;
    std::atomic<float> mTransient[kTransientCount];
    std::atomic<float> mPreferences[kPreferenceCount];
    std::atomic<float> mProject[kProjectCount];
    std::atomic<uint64_t> mChangedPreferences { 0 };
    juce::File mPrefsFile;
    bool mPrefsDamaged = false;
};

/** Lays out a program's block of module engine states: a table of 77
    pointers, then slots 0..54's areas back to back from byte 616 in slot
    order (the QMXProgSpec area from byte 4,584 to the block's end). Entries
    55..76 are left alone. */
void initProgramChunkPointers (void* block) noexcept;
/** Byte offset of slot's area in such a block (-1 outside 0..54). */
int programChunkOffset (int slot) noexcept;

/** Short instrument names by the "Drum" attribute (0..17). */
const char* drumShortName (int index) noexcept;

} // namespace KORVANE_TAVIK_LOWBREL
