// The background loaders and savers over a real working copy and library:
// their progress reports, the engine's load-finished bytes, the undo actions
// they hand over, the counters under three threads, and the filter
// manager's loader services they call.

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "data/preset/PayloadReadProgress.h"
#include "data/preset/QMXPreset.h"
#include "data/undo/QMXUndoHistory.h"
#include "data/undo/QMXUndoableAction.h"
#include "library/KorvaneFindFolder.h"
#include "library/QMXLoaderHub.h"
#include "library/QMXPresetFilterManager.h"
#include "library/QMXPresetLoader.h"
#include "library/QMXPresetManager.h"
#include "platform/MessageThreadHandOver.h"
#include "plugin/QMXParameterHandler.h"
#include "plugin/QMXPresetChunkManager.h"

#include "engine/sequencer/PatternTearingSupport.h"
#include "library/LibraryTestSupport.h"
#include "support/MessagePump.h"
#include "support/PatternImage.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
// A fraction from 0 to 1 is progress; -1 is the report that closes a run.
struct Report
{
    float fraction;
    juce::String title;
};

/** Records what the loaders ask of the hub. Load-finished bytes and the
    undo hand-over go through the system's own message-thread carriers, and
    each notes the thread it ran on. */
struct RecordingHub : QMXLoaderHub
{
    // Guards `reports` and `failures`, which loader threads fill while the test looks. `finished`
    // needs no lock, as the poster's callback fills it on the message thread, where the tests read
    // it.
    std::mutex lock;
    std::vector<Report> reports;
    std::vector<int> finished;
    int ringSendsOffMessageThread = 0;
    int busyCleared = 0;
    juce::StringArray failures;
    QMXPatternRecallInfoReader* patterns = nullptr;
    // Declared before the history that works on it. The limits are 100 units of stored actions,
    // with at least 10 transactions kept whatever their size.
    juce::UndoManager manager { 100, 10 };
    QMXUndoHistory history { manager };
    // Counts a callback that arrives off the message thread instead of failing there, so a test
    // can check for 0 afterwards. It stays declared after the two members it writes, so it is
    // destroyed before them.
    LoadFinishedPoster poster { [this] (uint8_t mode) {
        ringSendsOffMessageThread += juce::MessageManager::existsAndIsCurrentThread() ? 0 : 1;
        finished.push_back (mode);
    } };

    void postLoadProgress (float fraction, const juce::String& title) override
    {
        const std::lock_guard<std::mutex> hold (lock);
        reports.push_back ({ fraction, title });
    }
    void postLoadFinished (uint8_t mode) override { poster.post (mode); }
    void performUndoableAction (QMXUndoableAction* action) override { history.performUndoableAction (action); }
    void clearLoadBusy() override { ++busyCleared; }
    void reportSaveFailure (const juce::String& name, const juce::String& reason) override
    {
        const std::lock_guard<std::mutex> hold (lock);
        failures.add (name + ": " + reason);
    }
    QMXUndoHub* getUndoHub() override { return nullptr; }
    // Not owned: the fixture points it at the pattern memory of its working copy.
    QMXPatternRecallInfoReader* getPatternMemory() override { return patterns; }
    QMXPresetManager* getPresetManager() override { return QMXPresetManager::getInstance(); }

    struct Save
    {
        KorvanePreset* preset;
        bool copySamples, makeCurrent;
    };
    std::map<int, float> values;
    bool editor = false;
    std::vector<std::pair<int, float>> stored;
    std::vector<Save> saves;
    // Looks before it reads, since indexing the map would add an entry; an id no test has set
    // reads 0.
    float getParameterValue (int id) override { return values.count (id) != 0 ? values[id] : 0.0f; }
    bool hasEditor() override { return editor; }
    // Keeps the call for the test to inspect and also updates `values`, so a later read in the
    // same test sees the stored preference.
    void storeParameter (int id, float value) override
    {
        stored.emplace_back (id, value);
        values[id] = value;
    }
    // Nothing is written to disk here: tests of the filter manager check just which preset it
    // hands over and with which two flags.
    void savePreset (KorvanePreset* preset, bool copySamples, bool makeCurrent) override
    {
        saves.push_back ({ preset, copySamples, makeCurrent });
    }

    // Returns a copy taken under the lock, so the result stays valid while a loader thread goes on
    // reporting.
    std::vector<float> fractions()
    {
        const std::lock_guard<std::mutex> hold (lock);
        std::vector<float> out;
        for (const auto& r : reports)
            out.push_back (r.fraction);
        return out;
    }
    juce::StringArray titles()
    {
        const std::lock_guard<std::mutex> hold (lock);
        juce::StringArray out;
        for (const auto& r : reports)
            out.add (r.title);
        return out;
    }
};

/** Starts the loader and waits (message loop running) until its thread ends. */
bool runToEnd (QMXPresetLoader& loader, const std::function<void()>& whileRunning = {})
{
    // `whileRunning` plays the hub's part on the message thread once the loader has started. It
    // has to wait for the loader's state itself, as nothing says how far the thread has got by
    // then.
    loader.startThread (juce::Thread::Priority::normal);
    if (whileRunning)
        whileRunning();
    // Waiting with the message loop running matters: a loader can need the message thread before
    // it can finish, and a plain join would then hang.
    const bool ended = pumpUntil ([&] { return ! loader.isThreadRunning(); });
    // Delivers what the loader posted just before its thread ended, so the recorded reports and
    // undo steps are complete when the caller checks them.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    return ended;
}

// Builds the real objects on temporary settings: parameters, working copy, filter manager and
// library, with the recording hub in place of the plugin's. The filter manager sits behind a
// pointer so that the destructor can decide when it goes.
struct Loaders : ::testing::Test
{
    TempSettings temp;
    std::unique_ptr<QMXParameterHandler> handler;
    std::unique_ptr<QMXPresetChunkManager> copy;
    std::unique_ptr<QMXPresetFilterManager> projectsOwner = std::make_unique<QMXPresetFilterManager>();
    QMXPresetFilterManager& projects = *projectsOwner;
    RecordingHub hub;

    Loaders()
    {
        // The library comes first, because the filter manager's setup is handed the library and
        // one of its presets.
        QMXPresetManager::createInstance();
        handler = std::make_unique<QMXParameterHandler> (1, temp.root().getChildFile ("plugin.prefs"));
        copy = std::make_unique<QMXPresetChunkManager> (handler.get());
        projects.setup (copy.get(), library(), 0, library()->getPreferredPreset (copy.get()));
        projects.setPatternMemory (copy->getPatternRecallInfoReader());
        handler->setPresetFilterManager (&projects);
        hub.patterns = copy->getPatternRecallInfoReader();
    }
    ~Loaders() override
    {
        // Runs messages that are still queued while the objects they may refer to exist.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        // The managers stop listening to the library before it goes.
        projectsOwner.reset();
        // The working copy was built on the handler's address, so it goes before the handler; the
        // library goes last.
        copy.reset();
        handler.reset();
        QMXPresetManager::deleteInstance();
    }

    static QMXPresetManager* library() { return QMXPresetManager::getInstance(); }
    // Null when there is no current preset or when it is not a QMXPreset.
    QMXPreset* current() { return dynamic_cast<QMXPreset*> (projects.getCurrentPreset()); }
    /** The current project's id as another thread than the loader's reads it. */
    juce::String currentIdLocked()
    {
        // A loader may switch the current preset at any moment, so both the pointer and the
        // copying of the id stay under the lock.
        projects.lock (true);
        const auto id = current() != nullptr ? current()->getId() : juce::String();
        projects.unlock();
        return id;
    }
    juce::File tempFolder() const { return KorvaneFindFolder::getInstance()->getTempFolder(); }

    /** A user project in the library with the working copy as it is now. */
    QMXPreset* saveUserProject (const juce::String& name, const std::function<void (QMXPreset&)>& change = {})
    {
        auto* preset = dynamic_cast<QMXPreset*> (library()->duplicatePreset (copy.get(), current(), false, name));
        if (preset == nullptr)
            return nullptr;
        // Applied before the save, so what the callback sets is in the file as well as in the
        // library's object.
        if (change)
            change (*preset);
        // Null on a failed save, hence the ASSERT_NE in the tests before they use the result. The
        // library keeps the preset, so the caller must not delete it.
        return preset->setFileAndSave (copy.get(), preset->getFile()).wasOk() ? preset : nullptr;
    }
};
} // namespace

TEST_F (Loaders, APatternLoadReportsItsFixedStepsSendsOneAndRecordsLoadPattern)
{
    {
        // The four numbers are source bank, target bank, source pattern and target pattern,
        // counted from 0: this loads A3 onto B4.
        QMXPatternLoader loader (&hub, &projects, current(), 0, 1, 2, 3);
        ASSERT_TRUE (runToEnd (loader));
    }
    // The loader's scope has ended, so its reports are complete. The list is compared whole: an
    // extra or missing step fails, as does a run that does not close with -1.
    EXPECT_EQ (hub.fractions(), (std::vector<float> { 0.0f, 0.2f, 1.0f, -1.0f }));
    EXPECT_EQ (hub.titles(), juce::StringArray ("Loading ...", "Loading Pattern", "Loading Pattern", "Loading Pattern"));
    EXPECT_EQ (hub.finished, (std::vector<int> { 1 }));
    EXPECT_EQ (hub.ringSendsOffMessageThread, 0) << "ring 1 is fed from the message thread only";
    EXPECT_EQ (hub.manager.getUndoDescription(), "Load Pattern");
}

TEST_F (Loaders, AKitLoadReachesOneExactlyWhenTheLastTrackAndSampleAreCounted)
{
    constexpr int samples = 5;
    auto* source = saveUserProject ("Kit Source");
    ASSERT_NE (source, nullptr);
    {
        // Mode 2 loads a kit; the final false leaves the patterns alone.
        QMXPresetLoader loader (&hub, 2, &projects, source, "Loading...", false);
        ASSERT_TRUE (runToEnd (loader, [&] {
            // The hub's push, once the work step has run: the samples come
            // back from the sample loader's thread meanwhile.
            ASSERT_TRUE (pumpUntil ([&] { return loader.getTitle().startsWith ("Loading Kit from "); }));
            // The total becomes 16 for the work step, 5 samples and 16 tracks, 37 in all. The work
            // step's 16 are already done by now, which leaves 21.
            loader.addExpectedWork (samples);
            EXPECT_EQ (loader.getTotalWork(), 16 + samples + 16);
            EXPECT_EQ (loader.getRemainingWork(), samples + 16);
            // The samples are counted on another thread and joined first, so the 16 track counts
            // that follow are surely the last ones.
            std::thread sampleThread ([&] { for (int s = 0; s < samples; ++s) loader.sampleLoaded(); });
            sampleThread.join();
            for (int t = 1; t <= 16; ++t)
                loader.countLoadedSample (t);
            // Tells the loader that the push is complete; without it the thread would go on
            // waiting.
            loader.flagNewRequest();
        }));
    }
    const auto fractions = hub.fractions();
    // The checks below index from both ends, and the loop bound needs the three reports to exist.
    ASSERT_GE (fractions.size(), 3u);
    EXPECT_EQ (fractions.front(), 0.0f);
    EXPECT_EQ (fractions.back(), -1.0f);
    EXPECT_FLOAT_EQ (fractions[fractions.size() - 2], 1.0f) << "the last count reaches 1 exactly";
    // Leaves out the first report and the last two, which are checked above as 0, 1 and -1.
    for (size_t i = 1; i + 2 < fractions.size(); ++i)
        EXPECT_LT (fractions[i], 1.0f) << "1 only with the last unit, report " << i;
    EXPECT_EQ (hub.finished, (std::vector<int> { 2 }));
    EXPECT_EQ (hub.manager.getUndoDescription(), "\nLoad Kit");
    // The source has no kit name of its own, so its project name is taken.
    EXPECT_EQ (current()->getAttribute ("Kit"), "Kit Source") << "a source without a kit name names the kit";
}

TEST_F (Loaders, UndoingAKitLoadThatClearedThePatternsBringsThePatternsBack)
{
    auto* source = saveUserProject ("Kit Source");
    ASSERT_NE (source, nullptr);
    auto& memory = *copy->getPatternRecallInfoReader();
    // The last bank, pattern, step and track here and the first of each below: the two corners of
    // the memory, so an undo that restores just a part of it is caught.
    memory.setStepTrig (3, 15, 63, 15, 99);
    memory.setStepTrig (0, 0, 0, 0, 100);
    {
        // The option: clear the patterns.
        QMXPresetLoader loader (&hub, 2, &projects, source, "Loading...", true);
        ASSERT_TRUE (runToEnd (loader, [&] {
            ASSERT_TRUE (pumpUntil ([&] { return loader.getTitle().startsWith ("Loading Kit from "); }));
            // No samples are announced this time, so the 16 tracks are all that is left to count.
            for (int t = 1; t <= 16; ++t)
                loader.countLoadedSample (t);
            loader.flagNewRequest();
        }));
    }
    ASSERT_EQ (memory.getStepTrig (3, 15, 63, 15), 0) << "the load cleared the patterns";
    ASSERT_EQ (hub.manager.getUndoDescription(), "\nLoad Kit");
    ASSERT_TRUE (hub.history.undo());
    // The kit's undo step must carry the pattern memory too, as it was before the clearing; the
    // redo below clears it again.
    EXPECT_EQ (memory.getStepTrig (3, 15, 63, 15), 99);
    EXPECT_EQ (memory.getStepTrig (0, 0, 0, 0), 100);
    ASSERT_TRUE (hub.history.redo());
    EXPECT_EQ (memory.getStepTrig (3, 15, 63, 15), 0);
}

TEST_F (Loaders, APatternsLoadEndsOnItsOwnAndAKitStoppedByANewRequestStillRecords)
{
    auto* source = saveUserProject ("Pattern Source");
    ASSERT_NE (source, nullptr);
    {
        QMXPresetLoader loader (&hub, 4, &projects, source, "Loading...", false);
        // Nobody plays the hub here: a load of patterns has no samples to wait for, so the thread
        // must end by itself and go from 0 straight to 1.
        ASSERT_TRUE (runToEnd (loader));
        EXPECT_EQ (loader.getTitle(), "Loading Patterns from Pattern Source");
    }
    EXPECT_EQ (hub.fractions(), (std::vector<float> { 0.0f, 1.0f, -1.0f }));
    EXPECT_EQ (hub.finished, (std::vector<int> { 4 }));

    // The hub stops a kit load before its samples are in: it flags the new
    // request and counts the rest down itself.
    {
        QMXPresetLoader loader (&hub, 2, &projects, current(), "Loading...", false);
        ASSERT_TRUE (runToEnd (loader, [&] {
            // A pending action means that the work step has changed the working copy and the undo
            // step is ready but not yet handed over.
            ASSERT_TRUE (pumpUntil ([&] { return loader.hasPendingAction(); }));
            loader.addExpectedWork (3);
            loader.flagNewRequest();
            // Counts down whatever remains, samples and tracks alike, so the loader's total is
            // used up even though nothing was loaded.
            while (loader.getRemainingWork() > 0)
                loader.sampleLoaded();
        }));
    }
    EXPECT_EQ (hub.manager.getUndoDescription(), "\nLoad Kit");
}

TEST_F (Loaders, ALoaderAskedToExitAfterChangingTheWorkingCopyPostsItsEndAndKeepsItsUndoStep)
{
    // Held by pointer so that the end of the thread and the destruction of the loader can be
    // checked as separate steps.
    auto loader = std::make_unique<QMXPresetLoader> (&hub, 2, &projects, current(), "Loading...", false);
    loader->startThread (juce::Thread::Priority::normal);
    ASSERT_TRUE (pumpUntil ([&] { return loader->hasPendingAction(); }));
    // The exit comes after the working copy was changed, so dropping the action now would leave a
    // change that cannot be undone.
    loader->requestExit();
    ASSERT_TRUE (pumpUntil ([&] { return ! loader->isThreadRunning(); }));
    EXPECT_FALSE (loader->hasPendingAction()) << "handed over";
    loader.reset();
    // The closing report and the undo step may still be on their way through the message queue.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (hub.fractions().back(), -1.0f);
    EXPECT_TRUE (hub.manager.canUndo());
    EXPECT_EQ (hub.manager.getUndoDescription(), "\nLoad Kit");
}

TEST_F (Loaders, CountersStayExactWithThreeThreadsAtOnce)
{
    constexpr int rounds = 2000;
    // The thread is never started: the counters are driven directly, with no work step running
    // beside them.
    QMXUndoRedoPresetLoader loader (&hub, &projects);
    std::thread adder ([&] { for (int i = 0; i < rounds; ++i) loader.addExpectedWork (4); });
    std::thread pusher ([&] { for (int i = 0; i < rounds; ++i) loader.countLoadedSample (1 + i % 16); });
    std::thread samples ([&] { for (int i = 0; i < rounds; ++i) loader.sampleLoaded(); });
    adder.join();
    pusher.join();
    samples.join();
    // Weight 0: every add of 4 adds exactly 4 to the total, whatever the order.
    EXPECT_EQ (loader.getTotalWork(), 16 + 4 * rounds);
    // The bounds fit an add that sets the remaining work to its own 4 instead of adding to it. If
    // the last add comes after all 4000 counts, 4 remain; if it comes before them, 4 - 4000 =
    // -3996. Values below 0 are therefore allowed.
    EXPECT_GE (loader.getRemainingWork(), 4 - 2 * rounds);
    EXPECT_LE (loader.getRemainingWork(), 4);
    // One report comes from setting the loader up and one from each of the 2 * 2000 counts; the
    // adds report nothing.
    EXPECT_EQ (static_cast<int> (hub.fractions().size()), 1 + 2 * rounds) << "one report per count";

    // A cancel freezes the counters: 1.0, and no work is added after it.
    loader.samplesCancelled();
    loader.addExpectedWork (10);
    EXPECT_EQ (loader.getRemainingWork(), 0);
    EXPECT_EQ (hub.fractions().back(), 1.0f);
}

TEST_F (Loaders, ASaverOfAPackedProjectCopiesNothingTagsItAndReportsHalfThenOne)
{
    // Every sample layer of track 0 is marked as packed already, so the saver has nothing to copy
    // even though it is asked to copy samples.
    auto* project = saveUserProject ("Packed", [] (QMXPreset& p) {
        p.setAttribute (QMXPreset::kEditionAttribute, "", false);
        for (int layer = 0; layer < QMXPreset::kSampleLayers; ++layer)
        {
            p.setInstrumentAttribute (0, QMXPreset::kGenerator, "Sample", false);
            p.setInstrumentAttribute (0, QMXPreset::packedKey (layer), "True", false);
            p.setInstrumentAttribute (0, QMXPreset::pathKey (layer), "Audio\\Drum1\\Layer1\\kick.wav", false);
        }
    });
    ASSERT_NE (project, nullptr);
    const auto folder = project->getFolder();
    // Counted through all subfolders after the first save, so a copied sample or a leftover
    // temporary file would raise the number.
    const auto before = folder.findChildFiles (juce::File::findFilesAndDirectories, true).size();
    {
        // The flags are copySamples, then makeCurrent.
        QMXPresetSaver saver (&hub, &projects, project, true, false);
        ASSERT_TRUE (runToEnd (saver));
    }
    EXPECT_EQ (hub.fractions(), (std::vector<float> { 0.0f, 0.5f, 1.0f, -1.0f }));
    EXPECT_EQ (hub.titles(), juce::StringArray ("Saving ...", "Saving ...", "Saving ...", "Saving ..."));
    EXPECT_EQ (hub.finished, (std::vector<int> { 0 }));
    EXPECT_EQ (hub.busyCleared, 1);
    EXPECT_EQ (project->getAttribute (QMXPreset::kEditionAttribute), "LWB");
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, true).size(), before)
        << "no sample copied, no temporary file left";
    EXPECT_FALSE (hub.manager.canUndo()) << "a save records nothing";
    // Read back from disk, because the attribute check above would also pass if the tag had been
    // set in memory after the file was written.
    auto reread = library()->loadPresetFile (project->getFile());
    ASSERT_NE (reread, nullptr);
    EXPECT_EQ (reread->getAttribute (QMXPreset::kEditionAttribute), "LWB") << "the tag is in the file";
}

TEST_F (Loaders, ASaverThatMakesThePresetCurrentLeavesTheEndToTheKitPush)
{
    auto* project = saveUserProject ("Other");
    ASSERT_NE (project, nullptr);
    QMXPresetSaver saver (&hub, &projects, project, false, true);
    saver.startThread (juce::Thread::Priority::normal);
    // The saver switches the current preset on its own thread, so the comparison goes through the
    // locked read.
    ASSERT_TRUE (pumpUntil ([&] { return currentIdLocked() == project->getId(); }));
    EXPECT_TRUE (saver.isThreadRunning()) << "it waits for the hub's push";
    // The saver made the preset current and now waits for the push that follows, like a kit load;
    // this flag lets it finish.
    saver.flagNewRequest();
    ASSERT_TRUE (pumpUntil ([&] { return ! saver.isThreadRunning(); }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (hub.fractions(), (std::vector<float> { 0.0f, 0.5f, -1.0f })) << "no 1.0 of its own";
    // Neither a final 1 nor a load-finished byte comes from the saver here: both are left to the
    // push.
    EXPECT_TRUE (hub.finished.empty());
}

TEST_F (Loaders, AFailedSaveKeepsWhatWasThereAndReportsIt)
{
    auto* project = saveUserProject ("Blocked");
    ASSERT_NE (project, nullptr);
    // The preset's file is now a folder with a file in it: nothing can
    // replace it.
    const auto file = project->getFile();
    ASSERT_TRUE (file.deleteFile());
    ASSERT_TRUE (file.createDirectory());
    ASSERT_TRUE (file.getChildFile ("keep.txt").replaceWithText ("kept"));
    // Not recursive, and it counts the blocking folder itself, so a temporary file left next to it
    // is noticed.
    const auto siblings = file.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false).size();
    {
        QMXPresetSaver saver (&hub, &projects, project, false, false);
        ASSERT_TRUE (runToEnd (saver));
    }
    ASSERT_EQ (hub.failures.size(), 1);
    EXPECT_TRUE (hub.failures[0].startsWith ("Blocked: ")) << hub.failures[0];
    // The text the system gives for EISDIR, which shows that its reason is passed on rather than a
    // general message.
    EXPECT_TRUE (hub.failures[0].contains ("Is a directory")) << "the system's reason: " << hub.failures[0];
    EXPECT_EQ (file.getChildFile ("keep.txt").loadFileAsString(), "kept");
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false).size(), siblings)
        << "no temporary file left beside it";
    // A failed save must still close its progress, or the display would stay open.
    EXPECT_EQ (hub.fractions().back(), -1.0f);
}

TEST_F (Loaders, ASaveThatCannotWriteItsPayloadLeavesTheProjectsFileAsItWas)
{
    auto* project = saveUserProject ("Before");
    ASSERT_NE (project, nullptr);
    juce::MemoryBlock before;
    // The whole file is kept as bytes; the comparison at the end covers header and payload alike.
    ASSERT_TRUE (project->getFile().loadFileAsData (before));
    // A new name for the header, and a working copy that compresses far
    // worse than the one in the file.
    project->setName ("After");
    // A fixed seed makes each run produce the same data and so the same size.
    juce::Random random (11);
    auto& memory = *copy->getPatternRecallInfoReader();
    // Fills the memory completely with values from 1 to 127. Random values compress badly, so the
    // new file would outgrow the old one by more than the 4096 bytes allowed below.
    for (int bank = 0; bank < QMXPatternRecallInfoReader::kBanks; ++bank)
        for (int pattern = 0; pattern < QMXPatternRecallInfoReader::kPatternsPerBank; ++pattern)
            for (int step = 0; step < QMXPatternRecallInfoReader::kSteps; ++step)
                for (int track = 0; track < QMXPatternRecallInfoReader::kTracks; ++track)
                    memory.setStepTrig (bank, pattern, step, track, 1 + random.nextInt (127));
    {
        // Past the old file's size by a little, no file may grow.
        rlimit old {};
        ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &old), 0);
        // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
        // the write fail with EFBIG, and that failure is what the saver has to handle.
        const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // Just the soft limit is lowered. The hard limit stays as it was, so the process may raise
        // the soft one again afterwards.
        small.rlim_cur = static_cast<rlim_t> (before.getSize() + 4096);
        ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);
        QMXPresetSaver saver (&hub, &projects, project, false, false);
        const bool ended = runToEnd (saver);
        // Limit and signal handler belong to the whole process, so they are put back before the
        // assertion on `ended`, which would otherwise leave the function with both still changed.
        setrlimit (RLIMIT_FSIZE, &old);
        std::signal (SIGXFSZ, oldHandler);
        ASSERT_TRUE (ended);
    }
    ASSERT_EQ (hub.failures.size(), 1);
    EXPECT_TRUE (hub.failures[0].contains ("File too large")) << hub.failures[0];
    juce::MemoryBlock after;
    ASSERT_TRUE (project->getFile().loadFileAsData (after));
    // The name was changed in memory before the save, so even the header's bytes show whether
    // anything was written.
    EXPECT_TRUE (after == before) << "the failure's report says the file is unchanged: it must be";
}

TEST_F (Loaders, InstrumentLoadsRecordWhatTheyChangeAndLeaveNoSnapshotBehind)
{
    // Tracks 2 and 5 carry different names, so each operation below has a result that can be told
    // from the others.
    current()->setInstrumentAttribute (2, "Drum_name", "Tom", false);
    current()->setInstrumentAttribute (5, "Drum_name", "Clap", false);
    auto* source = saveUserProject ("Instrument Source", [] (QMXPreset& p) {
        p.setInstrumentAttribute (9, "Drum_name", "Cowbell", false);
    });
    ASSERT_NE (source, nullptr);
    const auto tempFiles = [&] { return tempFolder().findChildFiles (juce::File::findFilesAndDirectories, true).size(); };
    // Taken after the source was saved, so just what the instrument loads leave behind can change
    // the number.
    const auto tempBefore = tempFiles();

    // The cases build on each other. From Tom/Clap the swap gives Clap/Tom, the copy of 2 onto 5
    // gives Clap/Clap, the move of 5 to 2 empties 5, and the library load puts Cowbell on 2.
    const struct
    {
        uint8_t operation, first, second;
        const char* expectedAt2;
        const char* expectedAt5;
    } cases[] = {
        { QMXInstrumentLoader::swap, 2, 5, "Clap", "Tom" },
        { QMXInstrumentLoader::copy, 2, 5, "Clap", "Clap" },
        { QMXInstrumentLoader::move, 5, 2, "Clap", "" },
        { QMXInstrumentLoader::loadFromLibrary, 9, 2, "Cowbell", "" },
    };
    int recorded = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (static_cast<int> (c.operation));
        // The first three operations work within the current project and take no source preset.
        auto* from = c.operation == QMXInstrumentLoader::loadFromLibrary ? source : nullptr;
        {
            QMXInstrumentLoader loader (&hub, &projects, from, c.first, c.second, c.operation);
            ASSERT_TRUE (runToEnd (loader, [&] {
                // The hub pushes the changed tracks once the work step is done.
                ASSERT_TRUE (pumpUntil ([&] { return hub.finished.size() > static_cast<size_t> (recorded); }));
                loader.addExpectedWork (0);
                // Tracks are counted from 1 here but numbered from 0 in the loader's arguments.
                loader.countLoadedSample (c.second + 1);
                loader.flagNewRequest();
            }));
        }
        recorded += 1;
        EXPECT_EQ (current()->getInstrumentAttribute (2, "Drum_name"), c.expectedAt2);
        EXPECT_EQ (current()->getInstrumentAttribute (5, "Drum_name"), c.expectedAt5);
        EXPECT_EQ (tempFiles(), tempBefore) << "no snapshot left in the temporary folder";
    }
    // Each sends 3 after its work step and again when the hub's push is counted.
    EXPECT_EQ (hub.finished, (std::vector<int> (8, 3)));
    // Three entries for four operations, as the move records none.
    EXPECT_EQ (hub.manager.getUndoDescriptions(),
               juce::StringArray ("\nLoad Instrument", "\nLoad Instrument", "\nLoad Instrument"))
        << "a move leaves no entry";
}

TEST_F (Loaders, LoadingPatternsOfTheCurrentProjectChangesAndPostsNothing)
{
    struct Listener : KorvanePresetFilterManagerListener
    {
        int events = 0;
        void filterManagerEvent (int, int, int, void*) override { ++events; }
    } listener;
    // Delivers events left from setting up the fixture, so they are not counted against the load
    // below.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    projects.addListener (&listener);
    auto& memory = *copy->getPatternRecallInfoReader();
    memory.setStepTrig (0, 0, 3, 0, 100);
    // Source and target are the same project, so loading would throw away unsaved edits such as
    // the step just set; the call must leave the memory alone.
    projects.loadPatterns (current());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (listener.events, 0);
    EXPECT_TRUE (memory.getStepTrig (0, 0, 3, 0) > 0);

    // A kit load that clears the patterns empties the four banks.
    projects.loadKit (current(), true);
    EXPECT_EQ (memory.getStepTrig (0, 0, 3, 0), 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // A lower bound, since what matters is that the change is announced; the count shows up after
    // the message loop has run.
    EXPECT_GE (listener.events, 1);
    // The listener is a local and goes before the filter manager, so it has to be taken off the
    // list first.
    projects.removeListener (&listener);
}

TEST_F (Loaders, SavingCopiesSamplesByThePreferenceAndAsksOnlyWithAnEditor)
{
    KORVANE_TAVIK_LOWBREL::testing::ScriptedDialogs dialogs;
    const auto sample = temp.root().getChildFile ("kick.wav");
    // The file just has to exist: the hub records the saves without carrying them out, so nobody
    // reads it as audio.
    ASSERT_TRUE (sample.replaceWithText ("RIFF"));
    // Id 2519 is the generator of track 0, and 3 stands for "Sample".
    hub.values[2519] = 3.0f;
    // Mode 0 does not copy, mode 1 copies without asking, and mode 2 asks if there is an editor
    // and otherwise does not copy. A project without samples neither asks nor copies in any mode.
    const struct
    {
        int mode;
        bool samples, editor, asked, copies;
    } cases[] = {
        { 0, true, true, false, false },  { 0, false, true, false, false }, { 1, true, false, false, true },
        { 1, false, true, false, false }, { 2, true, true, true, true },    { 2, true, false, false, false },
        { 2, false, true, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + (c.samples ? " samples" : "") + (c.editor ? " editor" : ""));
        // Not packed, with a path outside the project: this is what makes the sample one that
        // could be copied.
        current()->setInstrumentAttribute (0, QMXPreset::packedKey (0), "False", false);
        current()->setInstrumentAttribute (0, QMXPreset::pathKey (0), c.samples ? sample.getFullPathName() : "", false);
        hub.values[QMXPresetFilterManager::kSampleCopyPreference] = static_cast<float> (c.mode);
        hub.editor = c.editor;
        hub.saves.clear();
        dialogs.alerts.clear();
        // Answer 1 is "Yes" and 0 is "No". The list is filled again for each case, whether or not
        // a question comes.
        dialogs.alertAnswers = { 1 };
        projects.saveCurrentPreset (hub);
        ASSERT_EQ (hub.saves.size(), 1u);
        EXPECT_EQ (hub.saves[0].preset, current());
        EXPECT_EQ (hub.saves[0].copySamples, c.copies);
        EXPECT_FALSE (hub.saves[0].makeCurrent) << "the current project is current already";
        ASSERT_EQ (dialogs.alerts.size(), c.asked ? 1u : 0u);
        if (c.asked)
        {
            EXPECT_EQ (dialogs.alerts[0].title, "Save a copy?");
            EXPECT_EQ (dialogs.alerts[0].buttons, juce::StringArray ("Yes", "No"));
            EXPECT_EQ (dialogs.alerts[0].toggleText, "Don't ask me again");
        }
    }
    EXPECT_TRUE (hub.stored.empty()) << "an unticked toggle stores nothing";

    // "No" with the toggle ticked: the answer becomes the preference, and
    // the next save does not ask.
    current()->setInstrumentAttribute (0, QMXPreset::pathKey (0), sample.getFullPathName(), false);
    dialogs.alertAnswers = { 0 };
    // The toggle is ticked while the alert is being answered, since the filter manager reads it
    // together with the answer.
    dialogs.onAlert = [&] { *dialogs.alerts.back().toggleTicked = true; };
    hub.values[QMXPresetFilterManager::kSampleCopyPreference] = 2.0f;
    hub.editor = true;
    hub.saves.clear();
    dialogs.alerts.clear();
    // The first save asks and stores 0 under 2411. The hub then returns that 0 as the preference,
    // so the second save runs in mode 0 and shows no alert.
    projects.saveCurrentPreset (hub);
    projects.saveCurrentPreset (hub);
    EXPECT_EQ (hub.stored, (std::vector<std::pair<int, float>> { { 2411, 0.0f } }));
    EXPECT_EQ (dialogs.alerts.size(), 1u);
    ASSERT_EQ (hub.saves.size(), 2u);
    EXPECT_FALSE (hub.saves[0].copySamples || hub.saves[1].copySamples);
}

TEST_F (Loaders, AFactoryProjectSavedFromTheControllerStaysCurrentAndItsCopyIsNumbered)
{
    // The callback turns the saved copy into a factory project: it carries the attribute and a
    // file path in the factory folder.
    auto* factory = saveUserProject ("Beat", [&] (QMXPreset& p) {
        p.setAttribute (KorvanePreset::kFactUser, "Factory", false);
        p.setFile (temp.root().getChildFile ("library/Factory/Beat/Beat.dat"));
    });
    ASSERT_NE (factory, nullptr);
    projects.setCurrentPreset (factory);
    // The id is kept rather than the pointer, so the later check is on which project is current.
    const auto currentId = current()->getId();

    projects.copyPresetToUserFolder (factory, hub);
    ASSERT_EQ (hub.saves.size(), 1u);
    // "Beat" is taken by the factory project itself, so the copy gets the first number, 2.
    EXPECT_EQ (hub.saves[0].preset->getName(), "Beat2");
    EXPECT_EQ (hub.saves[0].preset->getAttribute (KorvanePreset::kFactUser), "User");
    EXPECT_TRUE (hub.saves[0].copySamples);
    // The factory project stays the current one, so its copy must not be asked to take over.
    EXPECT_FALSE (hub.saves[0].makeCurrent);
    EXPECT_EQ (current()->getId(), currentId);

    // A user project is saved where it is, with its samples.
    auto* user = saveUserProject ("Mine");
    ASSERT_NE (user, nullptr);
    projects.copyPresetToUserFolder (user, hub);
    ASSERT_EQ (hub.saves.size(), 2u);
    EXPECT_EQ (hub.saves[1].preset, user);
    EXPECT_TRUE (hub.saves[1].copySamples);
    EXPECT_TRUE (hub.saves[1].makeCurrent) << "it is not the current one";
}

TEST_F (Loaders, EverySaveOfAFactoryProjectAndEveryNewProjectTakesANameFreeInTheUserFolderAndTheLibrary)
{
    auto* factory = saveUserProject ("Beat", [&] (QMXPreset& p) {
        p.setAttribute (KorvanePreset::kFactUser, "Factory", false);
        p.setFile (temp.root().getChildFile ("library/Factory/Beat/Beat.dat"));
    });
    ASSERT_NE (factory, nullptr);
    projects.setCurrentPreset (factory);
    // The hub does not write the copy to disk, so for the next save "Beat2" is taken by the
    // library's entry alone.
    projects.copyPresetToUserFolder (factory, hub);
    ASSERT_EQ (hub.saves.size(), 1u);
    EXPECT_EQ (hub.saves[0].preset->getName(), "Beat2");
    const auto firstCopy = hub.saves[0].preset->getFile();

    // What an earlier session left in the user folder under the next
    // number (a project's samples, kept when the project went) is no free name.
    ASSERT_TRUE (temp.root().getChildFile ("library/User/Beat3/Samples").createDirectory());
    // "Beat2" is taken in the library and "Beat3" by a folder on disk, so both places have to be
    // searched before 4 is found free.
    projects.copyPresetToUserFolder (factory, hub);
    ASSERT_EQ (hub.saves.size(), 2u);
    EXPECT_EQ (hub.saves[1].preset->getName(), "Beat4") << "the second save makes a copy of its own";
    EXPECT_NE (hub.saves[1].preset->getFile(), firstCopy);

    // A new project under a user project's name leaves that project alone.
    auto* mine = saveUserProject ("Mine");
    ASSERT_NE (mine, nullptr);
    projects.setCurrentPreset (mine);
    projects.createNewPreset ("Mine", hub);
    ASSERT_EQ (hub.saves.size(), 3u);
    EXPECT_EQ (hub.saves[2].preset->getName(), "Mine2");
    EXPECT_NE (hub.saves[2].preset->getFile(), mine->getFile());
    // The folders must differ too: a project's samples lie beside its file, and two projects in
    // one folder would share them.
    EXPECT_NE (hub.saves[2].preset->getFile().getParentDirectory(), mine->getFile().getParentDirectory());
}

TEST_F (Loaders, AHundredCharacterNameInAnyScriptIsSavedUnderNamesThatFitTheFileSystem)
{
    // Three and four bytes a character in UTF-8: 300 and 400 bytes.
    for (const juce::juce_wchar character : { juce::juce_wchar (0x6F22), juce::juce_wchar (0x1F941) })
    {
        juce::String name;
        for (int i = 0; i < 100; ++i)
            name += juce::String::charToString (character);
        auto* saved = saveUserProject (name);
        ASSERT_NE (saved, nullptr) << "a project under a 100-character name is saved";
        EXPECT_TRUE (saved->getFile().existsAsFile());
        // File systems commonly allow 255 bytes for one name, and the limit counts bytes, not
        // characters; the cut must also leave room for the extension.
        EXPECT_LE (saved->getFile().getFileName().getNumBytesAsUTF8(), 255u);
        EXPECT_EQ (saved->getName(), name) << "only the file's name is cut, not the project's";

        // The next free name under it is free on the disk too.
        const auto next = library()->makeFreeUserName (name);
        EXPECT_NE (next, name);
        // The numbered name is cut as well. A cut that dropped the number would lead back to the
        // folder the first project already uses.
        EXPECT_FALSE (temp.root().getChildFile ("library/User").getChildFile (presetPathComponent (next)).exists());
    }
}

TEST_F (Loaders, ADamagedSourceChangesNothingNamesItsFileAndEndsItsLoader)
{
    KORVANE_TAVIK_LOWBREL::testing::ScriptedDialogs dialogs;
    current()->setInstrumentAttribute (2, "Drum_name", "Tom", false);
    auto& memory = *copy->getPatternRecallInfoReader();
    // Gives the pattern memory something to lose, as the track name "Tom" does for the attributes.
    memory.setStepTrig (1, 1, 3, 0, 100);
    auto* cut = saveUserProject ("Cut Source", [] (QMXPreset& p) { p.setInstrumentAttribute (0, "Drum_name", "Cut", false); });
    auto* foreign = saveUserProject ("Foreign Source", [] (QMXPreset& p) { p.setInstrumentAttribute (0, "Drum_name", "Foreign", false); });
    auto* zero = saveUserProject ("Zero Source", [] (QMXPreset& p) { p.setInstrumentAttribute (0, "Drum_name", "Zero", false); });
    auto* empty = saveUserProject ("Empty Source", [] (QMXPreset& p) { p.setInstrumentAttribute (0, "Drum_name", "Empty", false); });
    ASSERT_NE (cut, nullptr);
    ASSERT_NE (foreign, nullptr);
    ASSERT_NE (zero, nullptr);
    ASSERT_NE (empty, nullptr);
    // Cut inside its payload's stream; a whole container whose project data
    // is none; one whose project chunk has a version word of 0 (once read as
    // "nothing more": the project values reset, the rest left); and one
    // whose payload is empty.
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (cut->getFile().loadFileAsData (bytes));
        // Dropping the last 40 bytes leaves the header readable, so the damage shows only when the
        // payload is unpacked.
        ASSERT_TRUE (cut->getFile().replaceWithData (bytes.getData(), bytes.getSize() - 40));
        // Flags 0: stored as it is, so the container reads whole.
        const char junk[] = "\0\0\0\0no project data, only words";
        ASSERT_TRUE (foreign->writeFile (junk, sizeof junk).wasOk());
        juce::MemoryBlock versionZero;
        {
            // The stream writes into `versionZero` and trims it to its final size when it is
            // destroyed, so its scope has to end before the block is used.
            juce::MemoryOutputStream out (versionZero, false);
            out.writeInt (0);
            copy->writeChunk (out);
        }
        // Bytes 0 to 3 are the flags written above, so 4 and 5 are the first two bytes of the
        // chunk, its version word.
        static_cast<char*> (versionZero.getData())[4] = 0;
        static_cast<char*> (versionZero.getData())[5] = 0;
        ASSERT_TRUE (zero->writeFile (versionZero.getData(), versionZero.getSize()).wasOk());
        const char noPayload[] = "\0\0\0\0";
        // Writes the four flag bytes and nothing after them.
        ASSERT_TRUE (empty->writeFile (noPayload, 4).wasOk());
    }

    // Writes the working copy out in full, so one comparison covers whatever a chunk stores.
    const auto workingCopy = [&] {
        juce::MemoryOutputStream out;
        copy->writeChunk (out);
        return out.getMemoryBlock();
    };
    const auto patterns = [&] {
        const auto image = patternImage (memory);
        return juce::MemoryBlock (image.data(), image.size());
    };
    // Compared as a pointer: even a reload of the same project as a new object would count as a
    // change.
    auto* const before = current();
    const auto chunkBefore = workingCopy();
    const auto patternsBefore = patterns();

    int refusals = 0;
    const std::vector<QMXPreset*> sources { cut, foreign, zero, empty };
    for (auto* source : sources)
    {
        SCOPED_TRACE (source->getName());
        // The six ways to load from a preset, each through the filter manager and each returning
        // false on refusal.
        const struct
        {
            const char* load;
            std::function<bool()> run;
        } loads[] = {
            { "project", [&] { return projects.openAsCurrent (source); } },
            { "kit", [&] { return projects.loadKit (source, true); } },
            { "patterns", [&] { return projects.loadPatterns (source); } },
            { "bank", [&] { return projects.loadBank (source, 0, 1); } },
            { "pattern", [&] { return projects.loadPattern (source, 0, 1, 0, 1); } },
            { "instrument", [&] { return projects.loadInstrumentFromPreset (source, 0, 2, true); } },
        };
        for (const auto& l : loads)
        {
            SCOPED_TRACE (l.load);
            EXPECT_FALSE (l.run());
            // Counts the calls, 4 sources times 6 loads, 24 in the end, as each refusal has to
            // bring exactly one alert.
            ++refusals;
            EXPECT_EQ (current(), before);
            EXPECT_EQ (current()->getInstrumentAttribute (2, "Drum_name"), "Tom");
            EXPECT_TRUE (workingCopy() == chunkBefore) << "the working copy is as it was";
            EXPECT_TRUE (patterns() == patternsBefore) << "the pattern memory is as it was";
        }
    }
    // The alerts arrive through the message loop. At least the expected number is waited for, and
    // the next line rules out extra ones.
    ASSERT_TRUE (pumpUntil ([&] { return dialogs.alerts.size() >= static_cast<size_t> (refusals); }));
    EXPECT_EQ (dialogs.alerts.size(), static_cast<size_t> (refusals));
    for (size_t a = 0; a < dialogs.alerts.size(); ++a)
    {
        // Alerts come in the order of the calls, six for each source: alerts 0 to 5 give index 0,
        // alert 6 gives 6 * 4 / 24 = 1, and alert 23 gives 3.
        const auto& file = sources[a * sources.size() / dialogs.alerts.size()]->getFile();
        EXPECT_EQ (dialogs.alerts[a].title, "Error");
        EXPECT_TRUE (dialogs.alerts[a].message.contains (file.getFullPathName())) << dialogs.alerts[a].message;
        EXPECT_TRUE (dialogs.alerts[a].message.contains ("nothing was changed")) << dialogs.alerts[a].message;
    }

    // A kit loader over a damaged file ends on its own and records nothing.
    {
        QMXPresetLoader loader (&hub, 2, &projects, foreign, "Loading...", false);
        // Nobody counts samples or flags a request here, so the run would not end if the loader
        // waited for a push after the refusal.
        ASSERT_TRUE (runToEnd (loader));
    }
    EXPECT_TRUE (hub.manager.getUndoDescription().isEmpty());
    EXPECT_EQ (current(), before);
}

//==============================================================================
namespace
{
using Patterns = QMXPatternRecallInfoReader;

/** Step 0 of every track of every pattern marked with where it stands:
    velocity base + bank * 16 + pattern. */
void markPatterns (Patterns& memory, int base)
{
    // The mark tells all 64 patterns apart: with base 1 the values run from 1 to 64, with base 100
    // from 100 to 163.
    for (int b = 0; b < 4; ++b)
        for (int p = 0; p < 16; ++p)
            for (int t = 0; t < 16; ++t)
                memory.setStepTrig (b, p, 0, t, base + b * 16 + p);
}

/** The base and place each pattern's mark names: (base, bank * 16 + pattern). */
std::pair<int, int> markOf (const Patterns& memory, int bank, int pattern, int base)
{
    // Track 7 stands for all 16, since markPatterns gives every track of a pattern the same value.
    const int v = memory.getStepTrig (bank, pattern, 0, 7);
    // A value outside the 64 marks of this base gives -1 as base, so a wrong source shows up in
    // the first number and a wrong place in the second.
    return { v >= base && v < base + 64 ? base : -1, v - base };
}
} // namespace

/** The engine's writer given to the working copy and its loads for one test. */
struct WriterAttached
{
    // Both need the writer, as either can change the pattern memory: the copy when a chunk is
    // read, the filter manager in its partial loads.
    WriterAttached (Loaders& loaders, PatternMemoryWriter* writer) : l (loaders)
    {
        l.copy->setPatternMemoryWriter (writer);
        l.projects.setPatternMemoryWriter (writer);
    }
    // Clears both pointers. The object must therefore be declared after the writer, so that it is
    // destroyed while the writer still exists.
    ~WriterAttached()
    {
        l.copy->setPatternMemoryWriter (nullptr);
        l.projects.setPatternMemoryWriter (nullptr);
    }
    Loaders& l;
};

// Each partial load through the edit path changes exactly the records it
// names, with the source's records, and leaves the others as they were.
TEST_F (Loaders, PatternBankAndPatternsLoadsThroughTheEditPathReplaceExactlyTheirRecords)
{
    // The two sets of marks, 1 to 64 and 100 to 163, do not overlap, and neither contains the 0 of
    // an empty step.
    constexpr int kSource = 1, kOwn = 100;
    auto& memory = *copy->getPatternRecallInfoReader();
    markPatterns (memory, kSource);
    // Neither value is the default, which is 5 for entry 5 and 64 for the length, so the end of
    // the loop can tell whether the chain came along.
    memory.setChainEntry (5, 40);
    memory.setChainLength (9);
    auto* source = saveUserProject ("Marked Source");
    ASSERT_NE (source, nullptr);

    auto pathOwner = std::make_unique<QMXPatternEditPath>();
    auto& path = *pathOwner;
    path.setMemory (&memory);
    const WriterAttached attached (*this, &path);

    // Each case pairs a loader with a function that says where a target pattern's records should
    // come from. Pattern B3 is bank 1, pattern 2, so its place is 16 + 2 = 18.
    const struct
    {
        const char* name;
        std::function<std::unique_ptr<QMXPresetLoader>()> make;
        /** The source place a target pattern takes, -1 where it keeps its own. */
        std::function<int (int bank, int pattern)> from;
        bool chain;
    } cases[] = {
        { "pattern B3 onto D16",
          [&] { return std::make_unique<QMXPatternLoader> (&hub, &projects, source, 1, 3, 2, 15); },
          [] (int b, int p) { return b == 3 && p == 15 ? 16 + 2 : -1; }, false },
        { "bank B onto C", [&] { return std::make_unique<QMXBankLoader> (&hub, &projects, source, 1, 2); },
          [] (int b, int p) { return b == 2 ? 16 + p : -1; }, false },
        { "the patterns",
          [&] { return std::make_unique<QMXPresetLoader> (&hub, 4, &projects, source, "Loading...", false); },
          [] (int b, int p) { return b * 16 + p; }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Also puts the chain back to its defaults, so a chain loaded in one case cannot pass for
        // another's.
        memory.initPatternMemory();
        markPatterns (memory, kOwn);
        // The counter runs on over the cases, so each is judged by the difference.
        const uint32_t piecesBefore = path.piecesAppliedDirectly();
        {
            auto loader = c.make();
            ASSERT_TRUE (runToEnd (*loader));
        }
        int loaded = 0;
        for (int b = 0; b < 4; ++b)
            for (int p = 0; p < 16; ++p)
            {
                const int from = c.from (b, p);
                loaded += from >= 0 ? 1 : 0;
                // Checks all 64 patterns, so a load that also touches a neighbour fails just as
                // one that misses its target does.
                EXPECT_EQ (markOf (memory, b, p, from >= 0 ? kSource : kOwn),
                           (std::pair<int, int> { from >= 0 ? kSource : kOwn, from >= 0 ? from : b * 16 + p }))
                    << "bank " << b << " pattern " << p;
            }
        EXPECT_EQ (memory.getChainEntry (5), c.chain ? 40 : 5);
        EXPECT_EQ (memory.getChainLength(), c.chain ? 9 : 64);
        // One piece for the single pattern, 16 for the bank, and 64 + 1 for the patterns with the
        // chain. A load that rewrote unchanged records would count higher.
        EXPECT_EQ (path.piecesAppliedDirectly() - piecesBefore, static_cast<uint32_t> (loaded + (c.chain ? 1 : 0)))
            << "a changed record a piece";
    }
}

// The pattern, bank and patterns loaders run on their thread while the
// kernel plays pattern A1 of the working copy: each load switches A1 between
// two versions, and every block plays it wholly old or wholly new.
TEST_F (Loaders, LoadsIntoThePlayingPatternPlayEveryStepOldOrNewNeverAMix)
{
    using namespace pattern_tearing;
    auto& memory = *copy->getPatternRecallInfoReader();
    // The new source has the new version in A1. The old source, saved after the next two fills,
    // has the old version in A1 and the new one in B1.
    fill (memory, 0, 0, kNew);
    auto* newSource = saveUserProject ("New Source");
    fill (memory, 0, 0, kOld);
    fill (memory, 1, 0, kNew);
    auto* oldSource = saveUserProject ("Old Source");
    ASSERT_NE (newSource, nullptr);
    ASSERT_NE (oldSource, nullptr);

    PlayingKernel playing (memory);
    ASSERT_NE (playing.kernel, nullptr);
    // Declared after `playing`, so the writer is taken off again before the kernel that owns it
    // goes.
    const WriterAttached attached (*this, &playing.edits());
    playing.start();
    // A1 starts as old and changes with each load: B1 of the old source makes it new, the bank
    // load old, the new source's patterns new, and A1 of the old source old again.
    const struct
    {
        std::function<std::unique_ptr<QMXPresetLoader>()> make;
        int velocity;
    } loads[] = {
        { [&] { return std::make_unique<QMXPatternLoader> (&hub, &projects, oldSource, 1, 0, 0, 0); }, kNew.velocity },
        { [&] { return std::make_unique<QMXBankLoader> (&hub, &projects, oldSource, 0, 0); }, kOld.velocity },
        { [&] { return std::make_unique<QMXPresetLoader> (&hub, 4, &projects, newSource, "Loading...", false); },
          kNew.velocity },
        { [&] { return std::make_unique<QMXPatternLoader> (&hub, &projects, oldSource, 0, 0, 0, 0); }, kOld.velocity },
    };
    for (const auto& load : loads)
    {
        auto loader = load.make();
        ASSERT_TRUE (runToEnd (*loader));
        // Step 9 of track 4 is a sample showing that the load arrived; the log checked below
        // covers what was played.
        ASSERT_EQ (memory.getStepTrig (0, 0, 9, 4), load.velocity);
    }
    // The kernel has to stand still before its log and counters are read.
    playing.stop();

    // At least one piece must have gone in through the renderer. If each had been applied
    // directly, the log would say nothing about loads during play.
    EXPECT_GT (playing.edits().piecesAppliedByRenderer(), 0u);
    expectEveryBlockOfOneVersion (playing.log);
}

//==============================================================================
namespace
{
/** A chunk in memory whose reader is held just before it reads pattern 3 of
    bank A (two patterns read) until the test lets it go on. */
struct HeldChunk : juce::MemoryInputStream, PayloadReadProgress
{
    // The stream does not copy the block, so the chunk has to outlive it.
    explicit HeldChunk (const juce::MemoryBlock& chunk) : juce::MemoryInputStream (chunk, false) {}
    void readUpTo (const uint8_t*) noexcept override {}
    void needUpTo (const uint8_t*) noexcept override
    {
        // The first two requests pass, the third stops the reader, and later ones pass again,
        // since the counter has moved beyond 3.
        if (++asked != 3)
            return;
        reached.signal();
        // The time limit ends a run in which the test never signals, instead of hanging it.
        release.wait (60000);
    }
    int asked = 0;
    juce::WaitableEvent reached, release;
};
} // namespace

// A whole project read on another thread than the message thread (a
// loader's, a host's state call) and held part-way through its patterns: the
// memory the views read on the message thread holds the old project whole
// meanwhile, and the new one whole once the read has handed it over.
TEST_F (Loaders, AWholeReadOffTheMessageThreadShowsTheViewsOneProjectNeverAMix)
{
    auto& memory = *copy->getPatternRecallInfoReader();
    const auto mark = [&memory] (int length, int velocity) {
        for (int p = 0; p < 4; ++p)
        {
            memory.setPatternLength (0, p, length);
            memory.setStepTrig (0, p, 0, 0, velocity);
        }
    };
    // Length 9 and velocity 50 go into the chunk as the new project; the second call then gives
    // the working copy 7 and 100, which stand for the old one.
    mark (9, 50);
    juce::MemoryOutputStream written;
    copy->writeChunk (written);
    const juce::MemoryBlock chunk = written.getMemoryBlock();
    mark (7, 100);

    HeldChunk held (chunk);
    std::atomic<bool> done { false };
    std::thread reader ([&] {
        copy->readChunk (&held);
        done = true;
    });
    // A plain wait without the message loop, so nothing the reader might hand over can run before
    // the memory is looked at.
    const bool reached = held.reached.wait (60000);
    std::vector<std::pair<int, int>> seen;
    // Collected now and judged after the join. A failed ASSERT here would return with the thread
    // still joinable, and destroying such a std::thread ends the process.
    for (int p = 0; p < 4; ++p)
        seen.emplace_back (memory.getPatternLength (0, p), memory.getStepTrig (0, p, 0, 0));
    held.release.signal();
    // The message loop has to run, because the finished read is handed over on this thread; a join
    // straight away could wait for ever.
    const bool ended = pumpUntil ([&] { return done.load(); }, 60000);
    reader.join();

    ASSERT_TRUE (reached);
    ASSERT_TRUE (ended);
    for (int p = 0; p < 4; ++p)
    {
        EXPECT_EQ (seen[static_cast<size_t> (p)], (std::pair<int, int> { 7, 100 })) << "pattern " << p << " mid-read";
        EXPECT_EQ (memory.getPatternLength (0, p), 9) << "pattern " << p;
        EXPECT_EQ (memory.getStepTrig (0, p, 0, 0), 50) << "pattern " << p;
    }
}

// A message thread that waits for the working copy's lock, or for a loader
// to end, runs what the other thread hands it meanwhile: neither waits for
// the other, and the work still runs on the message thread.
TEST_F (Loaders, AMessageThreadWaitingOnTheWorkingCopysHolderRunsWhatItHandsOver)
{
    {
        SCOPED_TRACE ("the lock");
        juce::WaitableEvent holding;
        std::thread::id ranOn;
        std::thread holder ([&] {
            // The hold lasts until the handed-over work has run, as both are in the same scope:
            // the lock cannot come free before the message thread has helped.
            const QMXPresetFilterManager::ScopedHold hold (projects);
            holding.signal();
            MessageThreadHandOver::run ([&ranOn] { ranOn = std::this_thread::get_id(); });
        });
        // Makes sure that the other thread has the lock, so the lock call below really has to
        // wait.
        ASSERT_TRUE (holding.wait (60000));
        // This call blocks on the holder while the holder waits for this thread. It can return
        // only because waiting for the lock also runs handed-over work.
        projects.lock (true);
        projects.unlock();
        holder.join();
        // Read after the join, so the plain thread id needs no protection of its own.
        EXPECT_EQ (ranOn, std::this_thread::get_id());
    }
    {
        SCOPED_TRACE ("a loader's end");
        juce::WaitableEvent started;
        std::thread::id ranOn;
        struct HandingOver : QMXPresetLoader
        {
            HandingOver (QMXLoaderHub* h, QMXPresetFilterManager* m, KorvanePreset* p, juce::WaitableEvent& s,
                         std::thread::id& r)
                : QMXPresetLoader (h, 1, m, p, "Loading...", false), started (s), ranOn (r)
            {
            }
            // Stops the thread here and not in the base class, since by then the two references
            // and the override of load() would be gone while the thread might still use them.
            ~HandingOver() override { stopAndWait(); }
            void load() override
            {
                started.signal();
                // Keeps the loader inside load() until the message thread has run the work, which
                // at that moment is waiting in the destructor.
                MessageThreadHandOver::run ([this] { ranOn = std::this_thread::get_id(); });
            }
            juce::WaitableEvent& started;
            std::thread::id& ranOn;
        };
        auto loader = std::make_unique<HandingOver> (&hub, &projects, current(), started, ranOn);
        loader->startThread();
        // Waits until load() has begun. Without this the reset could stop the thread before it
        // hands anything over.
        ASSERT_TRUE (started.wait (60000));
        loader.reset();
        EXPECT_EQ (ranOn, std::this_thread::get_id());
    }
}
