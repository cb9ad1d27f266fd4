#pragma once

#include "data/preset/PresetChunkInterface.h"
#include "library/KorvanePresetFilterManager.h"
#include "library/QMXPresetManager.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class ParameterReaderInterface;
class PatternMemoryWriter;
class QMXGuiProgressInterface;
class QMXLoaderHub;
class QMXPatternRecallInfoReader;
class QMXPreset;
class QMXPresetChunkInterface;
class QMXPresetExporter;
class QMXPresetImporter;

/** One instrument among the results: a track 0..15 of a library preset. */
struct InstrumentEntry
{
    KorvanePreset* preset = nullptr;
    int instrument = 0;
};

/** The product's view of one preset kind (0 projects, 1 kits and banks, 2
    and 3 the instrument browsers) with a current preset. With filter 0 or 1
    on "Drum" the results are instruments instead of presets. Message thread;
    other threads read the current preset under the lock. */
class QMXPresetFilterManager : public KorvanePresetFilterManager
{
public:
    static constexpr const char* kPatternsEmpty = "SEQ_EMPTY";
    /** The display mode that hides presets whose patterns are empty. */
    static constexpr int kHideEmptyPatterns = 4;
    /** Event posted when the display mode changes, with a = the mode. */
    static constexpr int kDisplayModeChanged = 12;

    QMXPresetFilterManager();
    ~QMXPresetFilterManager() override;

    /** Stores the three and listens to the library; an initial preset is
        made current (kind 0: a private copy) without loading or an event. */
    void setup (QMXPresetChunkInterface* chunkInterface, KorvanePresetManager* manager, int presetKind,
                KorvanePreset* initialPreset);

    /** Null when none: other threads read it under the lock and must never
        make a default preset. */
    KorvanePreset* getCurrentPreset() override { return mCurrent.load(); }

    /** Under the lock: kind 0 takes a private copy, the others the preset
        itself; then its payload is loaded and event 4 posted. Null clears. */
    void setCurrentPreset (KorvanePreset* preset) override;
    /** Runs on the message thread in the turn that makes a preset current,
        right after it (what mirrors the current project takes it there). */
    using Published = std::function<void()>;
    /** As setCurrentPreset, but a preset whose file is damaged (its container
        or the project data inside) changes nothing: the current project and
        the working copy stay, and an alert names the file and the fault.
        False then, and `published` does not run.

        From any thread: the new current project is built whole first (its
        header, and the working copy from its payload), then made current on
        the message thread, which the calling thread waits for (see
        MessageThreadHandOver): views never see a project half read, and
        the caller's next call sees it current. */
    bool openAsCurrent (KorvanePreset* preset, const Published& published = {});
    /** A payload the working copy takes in the turn that makes its project current. */
    using PreparedPayload = KorvanePresetChunkInterface::PreparedChunk;
    /** As setCurrentPreset for a preset whose payload the working copy holds
        already, or takes as `payload` in the turn that makes it current (a
        restored host state): nothing is read from its file, which may be
        older than what was restored. */
    void setCurrentPresetLoaded (KorvanePreset* preset, const Published& published = {},
                                 PreparedPayload* payload = nullptr);
    /** As setCurrentPreset with the preset's file already read (`read`
        says whether it was): the container is checked as a load from the
        file checks it and applied as such a load applies it. A file that
        could not be read, or whose project data is damaged, changes nothing
        and gives its reason; the current project stays. */
    juce::Result setCurrentPresetRead (KorvanePreset* preset, const juce::Result& read,
                                       KorvanePreset::Container& container, const Published& published = {});
    /** Only the pointer: no load, no event, no lock. Mirrors another
        manager's current preset, which stays valid while this one lives. */
    void setCurrentPresetQuietly (KorvanePreset* preset) noexcept { mCurrent = preset; }
    /** While an instance is being made, nothing reads its current project
        on the message thread yet: it is made current on the thread that
        makes the instance, which may not wait for a message thread another
        thread keeps parked meanwhile. */
    void setPublishesInPlace (bool inPlace) noexcept { mPublishesInPlace = inPlace; }
    bool publishesInPlace() const noexcept { return mPublishesInPlace.load(); }

    KorvanePreset* findById (const juce::String& id) { return getPresetById (id); }

    int getPresetKind() const noexcept { return mKindId; }
    /** The working copy this view reads presets into and saves them from. */
    KorvanePresetChunkInterface* getChunkInterface() const noexcept { return mChunkInterface; }
    /** A browser switching between kinds: the next access rebuilds the results. */
    void setBrowseKind (int presetKind) noexcept
    {
        mKindId = presetKind;
        markResultsStale();
    }

    /** enter: waits for the lock (re-entrant); false: leaves it. */
    bool lock (bool enter);
    /** Takes the lock only while nobody, this thread included, holds it;
        false at once otherwise. Paired with unlock. */
    bool tryLock();
    void unlock() { lock (false); }
    /** The lock held for a scope: the working copy and the current project
        have one owner at a time. A load, a save's write, a bundle job, a
        host's state call and an edit of the working copy each hold it while
        they read or change them; none holds it across a message loop. */
    class ScopedHold
    {
    public:
        explicit ScopedHold (QMXPresetFilterManager& manager) : mManager (manager) { mManager.lock (true); }
        ~ScopedHold() { mManager.lock (false); }
        ScopedHold (const ScopedHold&) = delete;
        ScopedHold& operator= (const ScopedHold&) = delete;

    private:
        QMXPresetFilterManager& mManager;
    };
    /** Whether the calling thread holds the lock (it may read on). */
    bool isHeldByThisThread() const noexcept { return mHolder.load() == std::this_thread::get_id(); }

    /** Told, on the holding thread and with the lock held, when a thread's
        outermost hold of the lock begins and when it is about to end: what
        keeps a lock-free copy of the current project's values brings its
        writes in and reads them back there. */
    class LockObserver
    {
    public:
        virtual ~LockObserver() = default;
        virtual void projectLockTaken() = 0;
        virtual void projectLockReleasing() = 0;
    };
    /** One observer (null: none); set while no other thread holds the lock. */
    void setLockObserver (LockObserver* observer) noexcept { mLockObserver.store (observer); }

    // Display mode and browse position.
    void setDisplayMode (int mode);
    int getDisplayMode() const noexcept { return mDisplayMode; }
    /** Refreshes the browser's instruments when forced, when the library
        changed, or when a value differs. */
    void setBrowsePosition (int slot, int drumType, int generator, bool full, bool force);

    // Results.
    bool isInstrumentMode() const;
    void rebuildResults() override;
    void sortResults() override;
    int getResultCount() override;
    int getResultNames (juce::StringArray& out) override;
    KorvanePreset* getResult (int index) override;
    /** -1 when not found, for a null preset or a negative index. */
    int indexOfInstrument (const KorvanePreset* preset, int instrument);
    /** -1 outside the list and outside instrument mode. */
    int getResultInstrument (int position);
    const std::vector<InstrumentEntry>& getInstrumentResults() const noexcept { return mInstrumentResults; }
    /** Generator 0 or below: any; 1..3 a kind. */
    bool hasInstrumentsOfType (int drumType, int generator);
    /** The names and positions of the results of that type and kind; returns
        the number of entries examined. */
    int getInstrumentNamesOfType (juce::StringArray& names, juce::Array<int>& positions, int drumType,
                                  int generator);

    // Library services.
    void makeUserPreset (KorvanePreset* preset);
    void makeFactoryPreset (KorvanePreset* preset);
    void setEditionTag (const juce::String& tag, KorvanePreset* preset, bool on);

    // Project saving, message thread.
    /** The preference that decides whether samples are copied with a save:
        0 never, 1 always, 2 ask. */
    static constexpr int kSampleCopyPreference = 2411;
    /** Saves with or without a copy of the samples, by the preference; asks
        when it says so and an editor is open. */
    void saveProject (QMXLoaderHub& hub, KorvanePreset* preset);
    void saveCurrentPreset (QMXLoaderHub& hub) { saveProject (hub, mCurrent.load()); }
    /** The current project becomes a fresh default project, saved as a user
        project under the name. */
    void createNewPreset (const juce::String& name, QMXLoaderHub& hub);
    /** A user project is saved in place with its samples; a factory one gets
        a user copy ("Name2", "Name3", ...) saved with its samples, and stays
        current. */
    void copyPresetToUserFolder (KorvanePreset* preset, QMXLoaderHub& hub);
    bool userPresetNameExists (const juce::String& name) const;

    // The state stream a host keeps for the project view: the current
    // project's id, int16 4, its container (a preset file's body with the
    // working project as payload), then the filters (int32 count; each
    // int32 id, attribute, int32 value count, values). Strings are UTF-8
    // with a zero byte. Nothing at all without a current project. A format
    // word of 0..3 marks the older layout: the bare project chunk follows
    // the id, with no container and no filters.
    enum class StateOutcome
    {
        loaded,     // the working project (and, in the current layout, the current project and filters) replaced
        unchanged,  // the id names a preset that is no project: nothing read
        refused     // damaged: nothing changed
    };
    /** A state's bytes past this are damage. */
    static constexpr size_t kMaxStateBytes = size_t (64) << 20;
    void writeState (juce::OutputStream& stream, int payloadLevel = 9);
    /** Checks the whole state (every count and string against the data, the
        container's inner stream, the project chunk) before anything changes.
        An id the library does not know restores onto a copy of the default
        project. The restored project's file is written under its file name
        made safe into a folder of this manager's own inside tempFolder (when
        that is a folder), so instances restoring same-named projects never
        share a file. */
    StateOutcome readState (const void* data, size_t size, const juce::File& tempFolder,
                            const Published& published = {});
    /** The stream read to its end (at most kMaxStateBytes), into the temporary folder. */
    StateOutcome readState (juce::InputStream& stream);

    // Loader services: the background loaders change the working project
    // through these, on their own thread. Each needs a current preset.
    /** Event posted when an instrument changed, with a and b the tracks. */
    static constexpr int kInstrumentChanged = 13;
    /** What a kit load clears and the kind of a moved track is read from. */
    void setPatternMemory (QMXPatternRecallInfoReader* memory) noexcept { mPatternMemory = memory; }
    /** What writes that memory while the engine plays it (not owned; null:
        the kit load clears it itself). */
    void setPatternMemoryWriter (PatternMemoryWriter* writer) noexcept { mPatternWriter = writer; }
    void setParameterReader (ParameterReaderInterface* parameters) noexcept { mParameters = parameters; }
    // A source whose file is damaged changes nothing, is named with its
    // fault in an alert, and makes the load answer false.
    bool loadPattern (KorvanePreset* source, int sourceBank, int targetBank, int sourcePattern, int targetPattern);
    bool loadBank (KorvanePreset* source, int sourceBank, int targetBank);
    /** Nothing when source is the current preset. */
    bool loadPatterns (KorvanePreset* source);
    /** The kit is named after the source's "Kit", else its name. */
    bool loadKit (KorvanePreset* source, bool clearPatterns);
    void copyInstrument (int from, int to, bool notify);
    void swapInstruments (int first, int second);
    /** Copies, then resets track `from` to a default instrument of its kind. */
    void moveInstrument (int from, int to);
    bool loadInstrumentFromPreset (KorvanePreset* source, int from, int to, bool notify);
    /** The alert for a file a load refused, shown on the message thread. */
    static void reportRefusedLoad (const juce::File& file, const juce::String& reason);
    /** The packed path; empty when the copy failed. */
    juce::String packSample (KorvanePreset* preset, const juce::File& sample, int instrument, int layer);

    /** A saver's copy of a library preset or of the current project: it
        asks the library how attributes behave, but nothing it changes
        reaches the library or its listeners (they live on the message
        thread). Any thread. */
    std::unique_ptr<KorvanePreset> makeSaveCopy (const KorvanePreset& preset) const;
    /** After a save of such a copy, on the saver's thread: the library's
        preset of that id, and the current project when it was the one
        saved, take what the save left in the copy on the message thread,
        under the lock; with notify the library tells of the save. */
    void adoptSavedCopy (const KorvanePreset& saved, bool savedCurrent, bool notify);

    // Project bundles (".tvs"): a project with its samples, sample sets and
    // author image. A bundle job runs on a thread of its own and reports
    // its end on the message thread: the library and the current project
    // change only there (a browser reads them meanwhile). The export takes
    // the lock while it reads the working copy; no lock is held across a
    // message loop. One bundle job at a time: another asked for while one
    // runs is refused. Message thread.
    static constexpr const char* kBundleExtension = ".tvs";
    static juce::String getBundleExtension() { return kBundleExtension; }
    /** The edition code followed by "_start", and by "_end". */
    static juce::String getBundleStartMarker();
    static juce::String getBundleEndMarker();
    /** Asks where to, then starts exporting the current project; its end is
        told in an alert when it failed or left samples out. */
    void exportCurrentProject (QMXGuiProgressInterface* gui);
    /** Asks for bundle files, then starts importing them; bundles that
        could not be read are told in an alert at the end. */
    void importProjectBundle (QMXGuiProgressInterface* gui);
    /** Whether an export or import has started and not yet reported its end. */
    bool isBundleJobRunning() const;
    /** Starts the export of the current project into target and returns at
        once; false, with nothing started, without a current project or
        while another bundle job runs. onEnd hears on the message thread
        whether the bundle file was written. */
    bool startProjectExport (const juce::File& target, QMXGuiProgressInterface* gui,
                             std::function<void (bool written)> onEnd);
    /** Starts reading the bundles and returns at once; false while another
        bundle job runs. The library takes each bundle read whole on the
        message thread once the thread has ended; then onEnd hears how many
        of them it took. */
    bool startBundleImport (const juce::Array<juce::File>& bundles, QMXGuiProgressInterface* gui,
                            std::function<void (int imported)> onEnd);
    /** startProjectExport, waiting for its end with the message loop
        running (for tools and tests); true when the bundle file was written. */
    bool exportCurrentProjectTo (const juce::File& target, QMXGuiProgressInterface* gui);
    /** What the last export carried and left out of the project's samples;
        read once it has ended. */
    const QMXPresetManager::PackedSamples& getLastExportSamples() const noexcept { return mLastExportSamples; }
    /** startBundleImport, waiting for its end with the message loop running;
        the number of bundles read whole. */
    int importProjectBundles (const juce::Array<juce::File>& bundles, QMXGuiProgressInterface* gui);
    /** The desktop's "{display name}.tvs". */
    juce::File getDefaultExportTarget();
    /** The chosen file's base name without surrounding blanks, with ".tvs". */
    static juce::File makeBundleTarget (const juce::File& chosen);

    /** The bundle of the current project, whatever ids are given: a copy of
        it packs the project's samples into its user folder and is saved
        first (the message thread's project takes that copy once the export
        has ended). Exporter thread, under the lock. */
    bool writePresetBundle (const juce::StringArray& ids, juce::OutputStream& out,
                            KorvaneProgressListener* progress) override;
    /** A bundle read into hidden folders below the user folder, not yet in
        the library; its folders go with it unless it is committed. */
    struct StagedBundle;
    /** Reads a whole bundle up to its end marker into staged folders: another
        kind or edition, a bad size or count, a cut stream or a wrong end
        refuse it (null, and nothing left on disk). Any thread; the library
        is only read. */
    std::shared_ptr<StagedBundle> stageProjectBundle (juce::InputStream& in, const juce::String& name,
                                                      KorvaneProgressListener* progress);
    /** Message thread: the staged projects enter the library under
        library / "User" / a unique form of the bundle's name. True when all
        did. */
    bool commitStagedBundle (StagedBundle& staged, KorvaneProgressListener* progress);
    /** stageProjectBundle then commitStagedBundle, on the message thread. */
    bool readProjectBundle (juce::InputStream& in, const juce::String& name, KorvaneProgressListener* progress);

private:
    /** The result of a partial load; a refusal is reported. */
    static bool accepted (const KorvanePreset& source, const juce::Result& result);
    QMXPresetManager* library() const { return dynamic_cast<QMXPresetManager*> (mCatalogue); }
    /** The export's body, with the lock held. */
    bool writeCurrentProjectBundle (const juce::StringArray& ids, juce::OutputStream& out,
                                    KorvaneProgressListener* progress);
    /** The message thread's end of a bundle job; each runs once per job. */
    bool finishExport();
    int finishImport();
    /** Runs a job's end on the message thread once its thread has ended,
        unless that job has ended already (a wait for it ran its end). */
    void postJobEnd (uint64_t job, std::function<void (QMXPresetFilterManager&)> end);
    /** Until the running job's thread has ended, with the message loop running. */
    void waitForBundleThread();
    void refreshBrowseSelection (bool full);
    void rebuildIndexIfStale();
    /** Keys of drum type (with its unnamed variant) whose generator matches. */
    void collectKeysOfType (int drumType, int generator, InstrumentKeySet& out) const;
    /** Appends an entry per key, leaving out the default preset. */
    void appendEntries (const InstrumentKeySet& keys, std::vector<InstrumentEntry>& out);
    void sortEntries (std::vector<InstrumentEntry>& entries) const;
    /** Kind 0: a private copy of the preset, not current yet, for the
        caller to fill; the other kinds show the library's preset itself
        (null). */
    std::unique_ptr<KorvanePreset> makeCurrentCopy (const KorvanePreset* preset) const;
    /** Makes the copy (or, without one, the preset) current on the message
        thread, waiting for it there, then runs `then` in that turn; the
        working copy takes `payload` first in that turn. The copy is told to
        the library from then on. The built project. */
    KorvanePreset* publishCurrent (KorvanePreset* preset, std::unique_ptr<KorvanePreset> copy,
                                   const std::function<void()>& then = {}, PreparedPayload* payload = nullptr);
    /** Current at once, from the thread that sets the manager up. */
    void takeCurrent (KorvanePreset* preset);
    /** The message thread's side of adoptSavedCopy. */
    void takeSavedCopy (const KorvanePreset& saved, bool savedCurrent, bool notify);
    /** Asks the library how attributes behave, and tells nobody of changes. */
    class QuietOwner;
    /** The preset's owner becomes the quiet owner. */
    void quieten (KorvanePreset& preset) const;
    std::unique_ptr<QuietOwner> mQuietOwner;
    /** Changes a project's file or class, then scans the library again. */
    void changeAndRescan (KorvanePreset* preset, const std::function<void (QMXPreset&)>& change);

    int mBrowseSlot = 0;
    int mBrowseDrumType = 0;
    int mBrowseGenerator = -1;
    std::vector<InstrumentEntry> mInstrumentResults;
    int mDisplayMode = 0;
    // Every private copy this kind-0 manager made: a manager that mirrors one
    // keeps a valid pointer after the copy is replaced.
    std::vector<std::unique_ptr<KorvanePreset>> mOwnedCopies;

    QMXPresetChunkInterface* mProductChunk = nullptr;
    QMXPatternRecallInfoReader* mPatternMemory = nullptr;
    PatternMemoryWriter* mPatternWriter = nullptr;
    ParameterReaderInterface* mParameters = nullptr;
    /** A fresh folder below the temporary folder, named after `name` made
        safe for one path part; none when it cannot be made. */
    static juce::File makeScratchFolder (const juce::String& name);
    /** The working project at this moment, in a folder of its own in the
        temporary folder; null when it could not be written. */
    std::unique_ptr<KorvanePreset> makeSnapshot (juce::File& folder);
    /** Runs `use` with a snapshot, which is deleted after it; false (and
        nothing run) without a current project or a snapshot. */
    bool withSnapshot (const std::function<void (QMXPreset& current, QMXPreset& snapshot)>& use);

    /** Where restored host states' project files go; removed with the manager. */
    juce::File mStateFolder;

    std::recursive_mutex mLock;
    std::atomic<int> mLockDepth { 0 };
    std::atomic<std::thread::id> mHolder {};
    std::atomic<LockObserver*> mLockObserver { nullptr };
    std::atomic<bool> mPublishesInPlace { false };

    std::unique_ptr<QMXPresetExporter> mExporter;
    QMXPresetManager::PackedSamples mLastExportSamples;
    /** The exporter's copy of a user project, saved re-pointed at its packed samples. */
    std::unique_ptr<KorvanePreset> mExportedCopy;
    std::unique_ptr<QMXPresetImporter> mImporter;
    /** A bundle job started and not yet ended on the message thread. */
    bool mBundleJobActive = false;
    /** Counts the bundle jobs started: an end posted for an earlier one is dropped. */
    uint64_t mBundleJobNumber = 0;
    std::function<void (bool)> mExportEnd;
    std::function<void (int)> mImportEnd;
};

} // namespace KORVANE_TAVIK_LOWBREL
