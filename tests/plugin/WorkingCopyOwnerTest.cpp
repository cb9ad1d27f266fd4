// The working copy and the library have one owner at a time: a host's state
// calls on the host's thread, the loaders and savers on theirs, the jog
// browser's reads and the bundle jobs meet on a real processor playing on an
// audio thread. Under ThreadSanitizer these runs are the race probes; in
// every build they check that each call still does what it should.

#include "controller/QMXWheelLibraryView.h"
#include "data/pattern/PatternMemoryWriter.h"
#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "data/preset/QMXPreset.h"
#include "data/project/QMXProjectPreset.h"
#include "engine/kernel/QMXSoftwareKernel.h"
#include "engine/sequencer/QMXPatternInfoCopier.h"
#include "engine/sequencer/SequencerEngine.h"
#include "library/QMXPresetFilterManager.h"
#include "library/QMXPresetLoader.h"
#include "library/QMXPresetManager.h"
#include "platform/MessageThreadHandOver.h"
#include "plugin/QMXAudioProcessor.h"
#include "plugin/QMXControllerEditHost.h"
#include "plugin/QMXPresetChunkManager.h"
#include "plugin/QMXPresetListingAccess.h"
#include "plugin/QMXProjectServices.h"
#include "plugin/QMXUIEventManager.h"

#include "support/MessagePump.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr int kGenerousMs = 60000;
constexpr int kBlock = 256;

/** Renders blocks on a thread of its own, as a host's audio thread does. */
class AudioThread
{
public:
    explicit AudioThread (QMXAudioProcessor& p) : processor (p), thread ([this] { run(); }) {}
    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    /** While on, each block strikes the next of the 16 pads (notes 60..75). */
    std::atomic<bool> playsPads { false };

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (34, kBlock);
        juce::MidiBuffer midi;
        for (int block = 0; ! stop; ++block)
        {
            buffer.clear();
            midi.clear();
            if (playsPads)
            {
                midi.addEvent (juce::MidiMessage::noteOn (1, 60 + block % 16, static_cast<juce::uint8> (100)), 0);
                midi.addEvent (juce::MidiMessage::noteOff (1, 60 + (block + 15) % 16), 1);
            }
            processor.processBlock (buffer, midi);
            // Under the sanitizers a block takes most of its own length:
            // two instances' threads rendering back to back took the cores
            // from the jobs they are here to meet.
            std::this_thread::sleep_for (std::chrono::milliseconds (12));
        }
    }

    QMXAudioProcessor& processor;
    std::atomic<bool> stop { false };
    std::thread thread;
};

/** A prepared instance played by its audio thread. */
struct PlayingInstance
{
    PlayingInstance()
    {
        processor.reset (createQMXAudioProcessor (true));
        if (processor == nullptr)
            return;
        processor->prepareToPlay (44100.0, kBlock);
        audio = std::make_unique<AudioThread> (*processor);
    }
    ~PlayingInstance()
    {
        pumpUntil ([] { return false; }, 20);
        audio.reset();
        processor.reset();
    }

    QMXUIEventManager& hub() { return *processor->getHub(); }
    QMXPresetChunkManager& workingCopy() { return *hub().getChunkManager(); }

    /** The index of the preset with this id among the project view's results. */
    int resultIndexOf (const juce::String& id)
    {
        int index = -1;
        pumpUntil ([&] {
            processor->getProjectFilterManager()->rebuildResults();
            index = hub().indexOfProjectResult (id);
            return index >= 0;
        }, kGenerousMs);
        return index;
    }

    /** The working copy saved as a user project; its index among the project view's results. */
    int saveUserProject (const juce::String& name, juce::String* savedId = nullptr)
    {
        auto* library = QMXPresetManager::getInstance();
        auto* preset = dynamic_cast<QMXPreset*> (library->duplicatePreset (workingCopy().getChunkInterface(),
                                                                           hub().getCurrentProjectPreset(), false, name));
        if (preset == nullptr || preset->setFileAndSave (workingCopy().getChunkInterface(), preset->getFile()).failed())
            return -1;
        if (savedId != nullptr)
            *savedId = preset->getId();
        return resultIndexOf (preset->getId());
    }

    /** Until the hub's load or save has ended and its loader thread with it;
        `meanwhile` runs on the message thread between looks, as views do. */
    bool jobEnded (const std::function<void()>& meanwhile = {})
    {
        return pumpUntil ([&] {
            if (meanwhile)
                meanwhile();
            auto* loader = hub().getLoader();
            return ! hub().isLoadBusy() && hub().getWaitingMode() == 0
                   && (loader == nullptr || ! loader->isThreadRunning());
        }, kGenerousMs);
    }

    std::unique_ptr<QMXAudioProcessor> processor;
    std::unique_ptr<AudioThread> audio;
};

/** What the views read of the kit on the message thread, without a lock:
    the first words of every kit chunk and of every track program's records,
    and with `header` the current project's instrument names and modified
    flag. */
int readKitAsTheViewsDo (QMXUIEventManager& hub, bool header)
{
    int sum = 0;
    for (int owner = 0; owner <= QMXPresetChunkManager::kTracks; ++owner)
        for (int slot = 0; slot < 77; ++slot)
            for (int word = 0; word < 16; ++word)
                sum += hub.getChunkManager()->getChunkWord (owner, slot, word);
    if (auto* project = header ? hub.getCurrentProjectPreset() : nullptr)
    {
        for (int track = 0; track < QMXPresetChunkManager::kTracks; ++track)
            sum += project->getInstrumentAttribute (track, QMXPresetNaming::kDrum).length();
        sum += project->isModified() ? 1 : 0;
    }
    return sum;
}

/** What a step grid reads, every step of every track of the pattern
    played: the tracks with a hit. */
int tracksWithHits (const QMXPatternRecallInfoReader& live)
{
    int tracks = 0;
    for (int track = 0; track < 16; ++track)
        for (int step = 0; step < 64; ++step)
            if (live.getStepTrig (0, 0, step, track) != 0)
            {
                ++tracks;
                break;
            }
    return tracks;
}

/** A host's state save and its set back, on a thread of its own (the
    host's), started beside whatever the message thread runs. */
class HostStateRoundTrip
{
public:
    explicit HostStateRoundTrip (QMXAudioProcessor& p) : processor (p), thread ([this] { run(); }) {}
    ~HostStateRoundTrip() { join(); }

    void join()
    {
        if (thread.joinable())
            thread.join();
    }
    bool ended() const noexcept { return done.load(); }

    juce::MemoryBlock saved;

private:
    void run()
    {
        processor.getStateInformation (saved);
        processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        done = true;
    }

    QMXAudioProcessor& processor;
    std::atomic<bool> done { false };
    std::thread thread;
};

/** A host reading its state on a thread of its own, now and then rather
    than back to back, until destroyed. */
class HostStateReads
{
public:
    explicit HostStateReads (QMXAudioProcessor& p) : processor (p), thread ([this] { run(); }) {}
    ~HostStateReads()
    {
        stop = true;
        thread.join();
    }

    /** The reads that gave a state so far. */
    int count() const noexcept { return reads.load(); }

private:
    void run()
    {
        while (! stop)
        {
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            if (state.getSize() > 0)
                ++reads;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    QMXAudioProcessor& processor;
    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    std::thread thread;
};
} // namespace

TEST (WorkingCopyOwner, HostStateCallsBesideRunningKitLoadsProjectLoadsAndSavesTakeTurnsOnTheWorkingCopy)
{
    TempSettings temp;
    PlayingInstance instance;
    ASSERT_NE (instance.processor, nullptr);
    auto& hub = instance.hub();
    juce::String kitId;
    ASSERT_GE (instance.saveUserProject ("Probe Kit", &kitId), 0);

    // Each job with a host's state calls started beside it.
    const auto beside = [&] (const char* what, const std::function<void()>& start) {
        start();
        HostStateRoundTrip host (*instance.processor);
        EXPECT_TRUE (instance.jobEnded()) << what;
        ASSERT_TRUE (pumpUntil ([&] { return host.ended(); }, kGenerousMs)) << what;
        host.join();
        EXPECT_FALSE (host.saved.isEmpty()) << what;
    };
    // The save adds a project to the results: each load looks its source up again.
    beside ("kit load", [&] {
        ASSERT_TRUE (hub.loadPreset (QMXUIEventManager::kKindKit, instance.resultIndexOf (kitId), nullptr, false));
    });
    beside ("save", [&] { hub.saveCurrentProject(); });
    beside ("project load", [&] {
        ASSERT_TRUE (hub.loadPreset (QMXUIEventManager::kKindProject, instance.resultIndexOf (kitId), nullptr, false));
    });
    EXPECT_TRUE (instance.jobEnded());
    // The last word is the load's or the host's set, whichever took its turn
    // last: either way the instance names the project its working copy holds.
    auto* project = instance.processor->getCurrentProject();
    ASSERT_NE (project, nullptr);
    EXPECT_EQ (project, instance.processor->getProjectFilterManager()->getCurrentPreset());
    EXPECT_TRUE (project->getName() == "Probe Kit" || project->getName() == "New Project") << project->getName();
}

// The views read the kit chunks and the programs on the message thread
// without a lock: whichever thread a load or a host's state set runs on,
// they are written there.
TEST (WorkingCopyOwner, KitProjectAndInstrumentLoadsAndStateSetsWriteTheKitChunksAndProgramsWhereTheViewsReadThem)
{
    TempSettings temp;
    PlayingInstance instance;
    ASSERT_NE (instance.processor, nullptr);
    auto& hub = instance.hub();
    auto& copy = instance.workingCopy();
    // A word of track 1's first insert effect and one of the first kit
    // effect, saved with one value and then changed.
    constexpr int kInsertSlot = 48, kKitEffectSlot = 66, kWord = 12;
    const auto setWords = [&] (int value) {
        const QMXPresetFilterManager::ScopedHold hold (*instance.processor->getProjectFilterManager());
        copy.setChunkWord (1, kInsertSlot, kWord, value);
        copy.setChunkWord (0, kKitEffectSlot, kWord, value + 1);
    };
    const auto wordsAre = [&] (int value) {
        return copy.getChunkWord (1, kInsertSlot, kWord) == value && copy.getChunkWord (0, kKitEffectSlot, kWord) == value + 1;
    };
    setWords (1234);
    ASSERT_TRUE (wordsAre (1234));
    juce::String id;
    ASSERT_GE (instance.saveUserProject ("Kit Words", &id), 0);
    juce::MemoryBlock state;
    instance.processor->getStateInformation (state);
    // A load that makes another project current publishes it from its own
    // thread (the library's part): there only the kit's words are read.
    bool header = true;
    const auto views = [&] { readKitAsTheViewsDo (hub, header); };

    // Each job started with the words changed, and the views reading until it ends.
    const auto readBack = [&] (const char* what, bool program, bool kit, const std::function<void()>& start) {
        setWords (4321);
        start();
        EXPECT_TRUE (instance.jobEnded (views)) << what;
        if (program)
        {
            EXPECT_EQ (copy.getChunkWord (1, kInsertSlot, kWord), 1234) << what;
        }
        if (kit)
        {
            EXPECT_EQ (copy.getChunkWord (0, kKitEffectSlot, kWord), 1235) << what;
        }
    };
    readBack ("kit load", true, true, [&] {
        ASSERT_TRUE (hub.loadPreset (QMXUIEventManager::kKindKit, instance.resultIndexOf (id), nullptr, false));
    });
    readBack ("instrument load", true, false, [&] {
        ASSERT_TRUE (hub.loadInstrumentFromLibrary (instance.resultIndexOf (id), 0, 0));
    });
    header = false;
    readBack ("project load", true, true, [&] {
        ASSERT_TRUE (hub.loadPreset (QMXUIEventManager::kKindProject, instance.resultIndexOf (id), nullptr, false));
    });
    readBack ("host state set", true, true, [&] {
        std::atomic<bool> set { false };
        std::thread host ([&] {
            instance.processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            set = true;
        });
        EXPECT_TRUE (pumpUntil ([&] { views(); return set.load(); }, kGenerousMs));
        host.join();
    });
}

// A recording pass's undo snapshot is copied on the copier's thread, from
// the memory a host's state set writes: snapshots asked for again and
// again meanwhile never read it while it is written.
TEST (WorkingCopyOwner, RecordingSnapshotsAskedForBesideHostStateSetsNeverReadThePatternsAsTheyAreWritten)
{
    TempSettings temp;
    PlayingInstance instance;
    ASSERT_NE (instance.processor, nullptr);
    auto& processor = *instance.processor;
    auto& live = *instance.workingCopy().getPatternRecallInfoReader();
    // A bank's patterns hold a step each: each copy and each set has them to move.
    std::vector<PatternMemoryWriter::Piece> fills;
    for (int p = 0; p < 16; ++p)
        fills.push_back ([p] (QMXPatternRecallInfoReader& m) { m.setStepTrig (3, p, 48 + p, p, 100); });
    writePatternMemory (instance.hub().getPatternMemoryWriter(), live, std::move (fills),
                        QMXPatternRecallInfoReader::kEveryPattern >> 48 << 48);
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    const auto set = [&processor] (int id, float value) {
        processor.setParameterWithFlags (id, value, false, true, false, false, false, false, false, false, false);
    };
    constexpr int kRecordArmed = 2568, kTransport = 2569;
    set (kTransport, 1.0f);
    auto& copier = processor.getKernel()->patternCopier();
    // Each arming while the transport plays asks for a snapshot: a control
    // surface's thread arms and disarms meanwhile.
    std::atomic<bool> stop { false };
    std::thread surface ([&] {
        for (bool armed = true; ! stop; armed = ! armed)
        {
            set (kRecordArmed, armed ? 1.0f : 0.0f);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });
    ASSERT_TRUE (pumpUntil ([&] { return copier.completedCopies() > 0; }, kGenerousMs)) << "the arming asks for snapshots";
    for (int round = 0; round < 3; ++round)
    {
        // A set on the message thread reads the state straight into the memory.
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        EXPECT_EQ (live.getStepTrig (3, 15, 63, 15), 100) << round;
        pumpUntil ([] { return false; }, 20);
    }
    stop = true;
    surface.join();
    set (kRecordArmed, 0.0f);
    set (kTransport, 0.0f);
}

// Pads played into a recording pass are written into the pattern memory,
// which the open editor's views read on the message thread without a lock:
// the writes are put in while the views are not reading.
TEST (WorkingCopyOwner, PadsRecordedWhileTheEditorIsOpenLandInThePatternWhileTheViewsAreNotReadingIt)
{
    TempSettings temp;
    PlayingInstance instance;
    ASSERT_NE (instance.processor, nullptr);
    auto& processor = *instance.processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    const auto set = [&processor] (int id, float value) {
        processor.setParameterWithFlags (id, value, false, true, false, false, false, false, false, false, false);
    };
    constexpr int kRecordArmed = 2568, kTransport = 2569;
    set (kTransport, 1.0f);
    set (kRecordArmed, 1.0f);
    instance.audio->playsPads = true;
    auto& live = *instance.workingCopy().getPatternRecallInfoReader();
    const auto tracksRecorded = [&live] { return tracksWithHits (live); };
    EXPECT_TRUE (pumpUntil ([&] { return tracksRecorded() == 16; }, kGenerousMs)) << tracksRecorded();
    instance.audio->playsPads = false;
    set (kRecordArmed, 0.0f);
    set (kTransport, 0.0f);
    pumpUntil ([] { return false; }, 50);
    editor.reset();
}

namespace
{
/** A pass recording all 16 pads into the empty pattern A1 with no editor
    open, while `reads` (on the message thread, between looks) has the
    working copy read on another thread, until `readsDone` and every pad
    is in; then every hit has landed and none was lost. What the pass
    writes waits while a chunk is written (each one image of the patterns). */
void recordAllPadsBeside (PlayingInstance& instance, const std::function<void()>& reads,
                          const std::function<bool()>& readsDone)
{
    auto& processor = *instance.processor;
    const auto set = [&processor] (int id, float value) {
        processor.setParameterWithFlags (id, value, false, true, false, false, false, false, false, false, false);
    };
    auto& live = *instance.workingCopy().getPatternRecallInfoReader();
    ASSERT_EQ (tracksWithHits (live), 0) << "an empty pattern to record into";
    constexpr int kRecordArmed = 2568, kTransport = 2569;
    set (kTransport, 1.0f);
    set (kRecordArmed, 1.0f);
    instance.audio->playsPads = true;
    // Looked at as a chunk's write does, with the writes held out.
    auto& sequencer = processor.getKernel()->sequencer();
    const auto recorded = [&] {
        const SequencerEngine::RecordedWritesHold hold (&sequencer);
        return tracksWithHits (live);
    };
    EXPECT_TRUE (pumpUntil ([&] {
        reads();
        return readsDone() && recorded() == 16;
    }, kGenerousMs)) << recorded();
    instance.audio->playsPads = false;
    set (kRecordArmed, 0.0f);
    set (kTransport, 0.0f);
    pumpUntil ([] { return false; }, 50);
    instance.audio.reset();
    EXPECT_EQ (tracksWithHits (live), 16) << "every pad's hits landed";
    EXPECT_EQ (sequencer.droppedWriteCount(), 0u);
}
} // namespace

TEST (WorkingCopyOwner, HostStateReadsBesideARecordingPassWithNoEditorReadOneImageAndLoseNoHit)
{
    TempSettings temp;
    PlayingInstance instance;
    ASSERT_NE (instance.processor, nullptr);
    const HostStateReads host (*instance.processor);
    recordAllPadsBeside (instance, [] {}, [&] { return host.count() >= 10; });
}

TEST (WorkingCopyOwner, ProjectSavesBesideARecordingPassWithNoEditorReadOneImageAndLoseNoHit)
{
    TempSettings temp;
    PlayingInstance instance;
    ASSERT_NE (instance.processor, nullptr);
    auto& hub = instance.hub();
    juce::String id;
    ASSERT_GE (instance.saveUserProject ("Recorded", &id), 0);
    ASSERT_TRUE (hub.loadPreset (QMXUIEventManager::kKindProject, instance.resultIndexOf (id), nullptr, false));
    ASSERT_TRUE (instance.jobEnded());
    // Each save of the current project writes it on the loader's thread.
    int saves = 0;
    recordAllPadsBeside (instance, [&] {
        auto* loader = hub.getLoader();
        if (! hub.isLoadBusy() && (loader == nullptr || ! loader->isThreadRunning()))
        {
            hub.saveCurrentProject();
            ++saves;
        }
    }, [&] { return saves >= 5; });
    EXPECT_TRUE (instance.jobEnded());
}

// The message thread's pattern edits go through the edit path (the GUI
// messages' whole-record copies, swaps and moves, a step grid's pieces) and
// through the hub's writer (undo steps, imports), applied by the audio
// thread a piece a block, while a host reads its state on its own thread:
// each read waits for an edit under way, and each edit for a read.
TEST (WorkingCopyOwner, HostStateReadsBesidePatternEditsOnTheMessageThreadTakeTurnsWithEachEdit)
{
    TempSettings temp;
    PlayingInstance instance;
    ASSERT_NE (instance.processor, nullptr);
    auto& hub = instance.hub();
    auto* edits = hub.getPatternEdits();
    ASSERT_NE (edits, nullptr);
    auto& live = *instance.workingCopy().getPatternRecallInfoReader();
    const HostStateReads host (*instance.processor);
    for (int round = 0; round < 3 || host.count() < 3; ++round)
    {
        SCOPED_TRACE (round);
        const int step = round % 64, track = round % 16, next = (round + 1) % 16;
        ASSERT_TRUE (edits->edit ({ [=] (QMXPatternRecallInfoReader& m) { m.setStepTrig (0, 1, step, track, 100); } },
                                  QMXPatternRecallInfoReader::patternBit (0, 1)));
        ASSERT_TRUE (edits->copyPattern (0, 1, 1, track));
        ASSERT_TRUE (edits->swapTracks (1, track, track, next));
        EXPECT_EQ (live.getStepTrig (1, track, step, next), 100);
        ASSERT_TRUE (edits->moveBank (1, 2));
        EXPECT_EQ (live.getStepTrig (2, track, step, next), 100);
        writePatternMemory (hub.getPatternMemoryWriter(), live,
                            { [=] (QMXPatternRecallInfoReader& m) { m.clearPattern (2, track, true); } }, 0);
        EXPECT_EQ (live.getStepTrig (2, track, step, next), 0);
        pumpUntil ([] { return false; }, 10);
    }
}

// A chunk written on another thread (a host's state read, a save) while an
// edit of a whole bank goes in, a few pieces a block, holds every step the
// edit writes as before the edit or every one as after it.
TEST (WorkingCopyOwner, ChunksWrittenBesideABanksEditsHoldEachEditWholeOrNotAtAll)
{
    TempSettings temp;
    PlayingInstance instance;
    ASSERT_NE (instance.processor, nullptr);
    auto* edits = instance.hub().getPatternEdits();
    ASSERT_NE (edits, nullptr);
    auto& workingCopy = instance.workingCopy();
    auto& projects = *instance.processor->getProjectFilterManager();
    constexpr int kBank = 3;
    std::atomic<bool> stop { false };
    std::atomic<bool> unreadable { false };
    // A step of each track of each pattern of the bank.
    constexpr int kSteps = 16 * 16;
    std::vector<std::array<int, kSteps>> written;   // the host thread's, until joined
    std::atomic<int> chunks { 0 };
    std::thread host ([&] {
        QMXProjectPreset decoded;
        while (! stop)
        {
            juce::MemoryOutputStream chunk;
            {
                // Under the project's lock, as a state read and a save write it.
                const QMXPresetFilterManager::ScopedHold hold (projects);
                workingCopy.writeChunk (chunk);
            }
            // The version word and the payload's byte count come first.
            constexpr int kPayloadAt = 6;
            const auto* bytes = static_cast<const uint8_t*> (chunk.getData());
            if (decoded.readProjectPatterns (bytes + kPayloadAt, static_cast<int> (chunk.getDataSize()) - kPayloadAt) < 0)
            {
                unreadable = true;
                return;
            }
            std::array<int, kSteps> trigs {};
            for (int i = 0; i < kSteps; ++i)
                trigs[i] = decoded.getPatternMemory().getStepTrig (kBank, i / 16, i % 16, i % 16);
            written.push_back (trigs);
            ++chunks;
        }
    });
    for (int round = 0; round < 4; ++round)
    {
        const int velocity = round % 2 == 0 ? 100 : 50;
        std::vector<PatternMemoryWriter::Piece> pieces;
        for (int i = 0; i < kSteps; ++i)
            pieces.push_back ([=] (QMXPatternRecallInfoReader& m) { m.setStepTrig (kBank, i / 16, i % 16, i % 16, velocity); });
        EXPECT_TRUE (edits->edit (pieces, QMXPatternRecallInfoReader::kEveryPattern >> 48 << 48));
        // An editor's next edit comes from a later message; the host reads
        // at least one chunk begun after this edit first, however slow.
        const int before = chunks.load();
        EXPECT_TRUE (pumpUntil ([&] { return chunks.load() >= before + 2; }, 60000)) << "round " << round;
    }
    stop = true;
    host.join();
    ASSERT_FALSE (unreadable) << "every chunk holds a project's patterns";
    std::set<int> seen;
    int mixed = 0;
    for (const auto& trigs : written)
    {
        seen.insert (trigs[0]);
        if (std::any_of (trigs.begin(), trigs.end(), [&] (int t) { return t != trigs[0]; }))
            ++mixed;
    }
    EXPECT_EQ (mixed, 0) << "of " << written.size() << " chunks";
    EXPECT_GE (seen.size(), 2u) << "chunks written between the edits";
}

TEST (WorkingCopyOwner, SavesOfTheCurrentProjectWhileTheJogBrowserReadsItsInstrumentsChangeTheLibraryOnlyOnTheMessageThread)
{
    TempSettings temp;
    PlayingInstance instance;
    ASSERT_NE (instance.processor, nullptr);
    auto& hub = instance.hub();
    // A user project with named drums, current.
    {
        const QMXPresetFilterManager::ScopedHold hold (*instance.processor->getProjectFilterManager());
        for (int track = 0; track < 4; ++track)
            hub.getCurrentProjectPreset()->setInstrumentAttribute (track, QMXPresetNaming::kDrum,
                                                                   juce::String (track + 1), false);
    }
    juce::String id;
    ASSERT_GE (instance.saveUserProject ("Browsed", &id), 0);
    ASSERT_TRUE (hub.loadPreset (QMXUIEventManager::kKindProject, instance.resultIndexOf (id), nullptr, false));
    ASSERT_TRUE (instance.jobEnded());

    auto* library = QMXPresetManager::getInstance();
    QMXWheelLibraryView browser (instance.workingCopy().getChunkInterface(), library,
                                 instance.processor->getProjectFilterManager());
    browser.followProjectPreset();
    browser.selectFilter (QMXPresetNaming::kDrum);
    // What the browser shows of each instrument it lists.
    const auto browse = [&] {
        browser.setBrowsePosition (0, 0, -1, true, true);
        juce::StringArray shown;
        for (const auto& entry : browser.filterManager().getInstrumentResults())
            shown.add (entry.preset->getName() + " "
                       + dynamic_cast<QMXPreset*> (entry.preset)->getInstrumentAttribute (entry.instrument, QMXPresetNaming::kDrum));
        return shown;
    };
    ASSERT_TRUE (browse().contains ("Browsed 1")) << browse().joinIntoString (", ");

    for (int save = 0; save < 3; ++save)
    {
        hub.saveCurrentProject();
        juce::StringArray shown;
        ASSERT_TRUE (pumpUntil ([&] {
            shown = browse();
            auto* loader = hub.getLoader();
            return ! hub.isLoadBusy() && (loader == nullptr || ! loader->isThreadRunning());
        }, kGenerousMs)) << save;
        EXPECT_TRUE (shown.contains ("Browsed 1")) << shown.joinIntoString (", ");
    }
    EXPECT_EQ (hub.getCurrentProjectPreset()->getName(), "Browsed");
}

TEST (WorkingCopyOwner, TwoInstancesRestoringSameNamedProjectsAtOnceEachReadTheirOwn)
{
    TempSettings temp;
    PlayingInstance first, second;
    ASSERT_NE (first.processor, nullptr);
    ASSERT_NE (second.processor, nullptr);
    ASSERT_GE (first.saveUserProject ("Same Name"), 0);
    ASSERT_TRUE (first.hub().loadPreset (QMXUIEventManager::kKindProject, first.saveUserProject ("Same Name"),
                                         nullptr, false));
    ASSERT_TRUE (first.jobEnded());
    // Two states of projects of one name, apart in track 1's drum.
    auto stateWithDrum = [&first] (const char* drum) {
        {
            // As an edit does it: the project's controller thread reads names from it.
            const QMXPresetFilterManager::ScopedHold hold (*first.processor->getProjectFilterManager());
            first.hub().getCurrentProjectPreset()->setInstrumentAttribute (0, QMXPresetNaming::kDrum, drum, false);
        }
        juce::MemoryBlock state;
        first.processor->getStateInformation (state);
        return state;
    };
    const auto three = stateWithDrum ("3");
    const auto five = stateWithDrum ("5");
    ASSERT_FALSE (three.isEmpty());

    // Each on a host thread of its own, at once, with the host's message
    // loop running meanwhile.
    std::atomic<int> restored { 0 };
    std::thread a ([&] {
        first.processor->setStateInformation (three.getData(), static_cast<int> (three.getSize()));
        ++restored;
    });
    std::thread b ([&] {
        second.processor->setStateInformation (five.getData(), static_cast<int> (five.getSize()));
        ++restored;
    });
    const bool ended = pumpUntil ([&] { return restored.load() == 2; }, kGenerousMs);
    a.join();
    b.join();
    ASSERT_TRUE (ended);
    pumpUntil ([] { return false; }, 10);
    const auto drumOf = [] (PlayingInstance& instance) {
        return instance.hub().getCurrentProjectPreset()->getInstrumentAttribute (0, QMXPresetNaming::kDrum);
    };
    EXPECT_EQ (drumOf (first), "3");
    EXPECT_EQ (drumOf (second), "5");
    // Each project's file is its own: a reader of it finds its own drum.
    const auto fileOf = [] (PlayingInstance& instance) { return instance.hub().getCurrentProjectPreset()->getFile(); };
    EXPECT_NE (fileOf (first), fileOf (second));
    EXPECT_TRUE (fileOf (first).existsAsFile());
    EXPECT_TRUE (fileOf (second).existsAsFile());
}

namespace
{
/** What the toolbar, the views and the jog browser read of the current
    project on the message thread, without a lock: its name, its modified
    flag and its drum names. Each project seen is noted with its first
    drum's name, so a project seen half read shows as a pair that does not
    belong together. */
struct HeaderReader
{
    explicit HeaderReader (PlayingInstance& i) : instance (i) {}

    void read()
    {
        for (auto* project : { static_cast<KorvanePreset*> (instance.hub().getCurrentProjectPreset()),
                               instance.processor->getCurrentProject() })
            if (auto* product = dynamic_cast<QMXPreset*> (project))
            {
                seen.insert (product->getName() + "/"
                             + product->getInstrumentAttribute (0, QMXPresetNaming::kDrum));
                flagDisagreements += product->getDisplayName().endsWith ("*") == product->isModified() ? 0 : 1;
            }
    }

    PlayingInstance& instance;
    std::set<juce::String> seen;
    /** Reads where the name's mark and the flag disagreed: written meanwhile. */
    int flagDisagreements = 0;
};

/** The current project's first drum named `drum`, then saved as a user
    project under `name`; its id. */
juce::String saveWithDrum (PlayingInstance& instance, const juce::String& name, const juce::String& drum)
{
    {
        const QMXPresetFilterManager::ScopedHold hold (*instance.processor->getProjectFilterManager());
        instance.hub().getCurrentProjectPreset()->setInstrumentAttribute (0, QMXPresetNaming::kDrum, drum, false);
    }
    juce::String id;
    EXPECT_GE (instance.saveUserProject (name, &id), 0) << name.toStdString();
    return id;
}
} // namespace

// A project load (on the loader's thread) and a host's state set (on the
// host's) build the project they make current whole and make it current on
// the message thread, where the views read its header meanwhile; the host's
// next call sees it, in order.
TEST (WorkingCopyOwner, ProjectLoadsAndStateSetsMakeAWholeProjectCurrentWhereTheViewsReadItsNameAndModifiedFlag)
{
    TempSettings temp;
    PlayingInstance instance;
    ASSERT_NE (instance.processor, nullptr);
    auto& processor = *instance.processor;
    const auto one = saveWithDrum (instance, "Named One", "1");
    const auto two = saveWithDrum (instance, "Named Two", "2");
    HeaderReader views (instance);

    const auto load = [&] (const juce::String& id) {
        ASSERT_TRUE (instance.hub().loadPreset (QMXUIEventManager::kKindProject, instance.resultIndexOf (id), nullptr,
                                                false));
        EXPECT_TRUE (instance.jobEnded ([&] { views.read(); }));
    };
    load (one);
    ASSERT_EQ (processor.getCurrentProject()->getName(), "Named One");
    juce::MemoryBlock stateOfOne;
    processor.getStateInformation (stateOfOne);
    load (two);
    ASSERT_EQ (processor.getCurrentProject()->getName(), "Named Two");

    // The host sets the first project's state, then asks for its state back
    // and for what it names, with the views reading all along.
    juce::MemoryBlock after;
    juce::String nameAfter, idAfter;
    std::atomic<bool> done { false };
    std::thread host ([&] {
        for (int round = 0; round < 3; ++round)
            processor.setStateInformation (stateOfOne.getData(), static_cast<int> (stateOfOne.getSize()));
        processor.getStateInformation (after);
        if (auto* current = processor.getCurrentProject())
        {
            nameAfter = current->getName();
            idAfter = current->getId();
        }
        done = true;
    });
    const bool ended = pumpUntil ([&] { views.read(); return done.load(); }, kGenerousMs);
    host.join();
    ASSERT_TRUE (ended);
    EXPECT_EQ (nameAfter, "Named One");
    EXPECT_EQ (idAfter, one);
    EXPECT_EQ (processor.getProjectFilterManager()->getCurrentPreset(), processor.getCurrentProject());
    EXPECT_EQ (after, stateOfOne) << "the state read back is the state set";

    // Only whole projects were seen: each name with its own drum.
    for (const auto& pair : views.seen)
        EXPECT_TRUE (pair == "Named One/1" || pair == "Named Two/2" || ! pair.startsWith ("Named"))
            << pair.toStdString();
    EXPECT_TRUE (views.seen.count ("Named Two/2") == 1);
    EXPECT_EQ (views.flagDisagreements, 0);
}

// Pattern, bank and patterns loads mark the current project modified: the
// flag the toolbar's name and the library's views read on the message
// thread changes there, whichever thread the load runs on.
TEST (WorkingCopyOwner, PatternBankAndPatternsLoadsMarkTheProjectModifiedOnTheMessageThreadWhereTheViewsReadTheFlag)
{
    TempSettings temp;
    PlayingInstance instance;
    ASSERT_NE (instance.processor, nullptr);
    auto* projects = instance.processor->getProjectFilterManager();
    const auto id = saveWithDrum (instance, "Pattern Source", "4");
    auto* source = QMXPresetManager::getInstance()->findPreset (id);
    ASSERT_NE (source, nullptr);
    HeaderReader views (instance);

    struct Case
    {
        const char* what;
        std::function<std::unique_ptr<QMXPresetLoader>()> make;
    };
    const Case cases[] = {
        { "pattern", [&] { return std::make_unique<QMXPatternLoader> (nullptr, projects, source, 0, 1, 0, 2); } },
        { "bank", [&] { return std::make_unique<QMXBankLoader> (nullptr, projects, source, 0, 2); } },
        { "patterns", [&] { return std::make_unique<QMXPresetLoader> (nullptr, 4, projects, source, "Patterns", false); } },
    };
    for (const auto& c : cases)
    {
        {
            const QMXPresetFilterManager::ScopedHold hold (*projects);
            instance.hub().getCurrentProjectPreset()->setModified (false);
        }
        auto loader = c.make();
        loader->startThread();
        EXPECT_TRUE (pumpUntil ([&] { views.read(); return ! loader->isThreadRunning(); }, kGenerousMs)) << c.what;
        loader.reset();
        EXPECT_TRUE (instance.hub().getCurrentProjectPreset()->isModified()) << c.what;
    }
    EXPECT_EQ (views.flagDisagreements, 0);
}

// The shared library's lock (instances are set up on hosts' threads) and an
// instance's project lock are always taken in one order: under
// ThreadSanitizer an inversion is reported even when no deadlock happens.
TEST (WorkingCopyOwner, InstancesSetUpOnAnotherThreadBesideLoadsSavesAndBundleJobsTakeTheLocksInOneOrder)
{
    TempSettings temp;
    PlayingInstance instance;
    ASSERT_NE (instance.processor, nullptr);
    auto& hub = instance.hub();
    juce::String id;
    ASSERT_GE (instance.saveUserProject ("Shared Order", &id), 0);

    std::vector<std::unique_ptr<QMXAudioProcessor>> others;
    std::atomic<bool> made { false };
    std::thread host ([&] {
        for (int round = 0; round < 2; ++round)
            others.emplace_back (createQMXAudioProcessor (true));
        made = true;
    });
    ASSERT_TRUE (hub.loadPreset (QMXUIEventManager::kKindKit, instance.resultIndexOf (id), nullptr, false));
    EXPECT_TRUE (instance.jobEnded());
    hub.saveCurrentProject();
    EXPECT_TRUE (instance.jobEnded());
    auto* services = instance.processor->getProjectServices();
    const auto bundle = temp.root().getChildFile ("Order.tvs");
    ASSERT_TRUE (services->exportCurrentProject (bundle, nullptr));
    EXPECT_TRUE (pumpUntil ([&] { return ! services->isJobRunning(); }, kGenerousMs));
    ASSERT_TRUE (services->importBundles ({ bundle }, nullptr));
    EXPECT_TRUE (pumpUntil ([&] { return ! services->isJobRunning(); }, kGenerousMs));
    // The other instances' set-up ends while the message loop runs.
    EXPECT_TRUE (pumpUntil ([&] { return made.load(); }, kGenerousMs));
    host.join();
    for (const auto& other : others)
        EXPECT_NE (other, nullptr);
    // Closed on the message thread, which their events are posted to.
    pumpUntil ([] { return false; }, 20);
    others.clear();
}

TEST (WorkingCopyOwner, AProjectMadeCurrentByItsOwnSaveStillTellsTheLibraryOfItsChanges)
{
    TempSettings temp;
    PlayingInstance instance;
    ASSERT_NE (instance.processor, nullptr);
    auto& hub = instance.hub();
    // A new project is saved on the loader thread from a copy, then made current.
    instance.processor->getProjectFilterManager()->createNewPreset ("Fresh", hub);
    ASSERT_TRUE (pumpUntil ([&] { return ! hub.isLoadBusy() && hub.getCurrentProjectPreset()->getName() == "Fresh"; },
                            kGenerousMs));
    EXPECT_EQ (hub.getCurrentProjectPreset()->getOwner(),
               static_cast<KorvanePresetManagerInterface*> (QMXPresetManager::getInstance()));
}

namespace
{
/** A playing instance's project services, with one user project saved. */
struct ProjectServices : ::testing::Test
{
    TempSettings temp;
    PlayingInstance instance;
    QMXProjectServices* services = nullptr;
    juce::String id;

    void startWith (const juce::String& name)
    {
        ASSERT_NE (instance.processor, nullptr);
        services = instance.processor->getProjectServices();
        ASSERT_NE (services, nullptr);
        ASSERT_GE (instance.saveUserProject (name, &id), 0);
    }
};
} // namespace

// The views' way to the project, the library and the jobs, by id.
TEST_F (ProjectServices, LoadsSavesAndBundleJobsGoByIdAreRefusedWhileOneRunsAndTellTheirEnd)
{
    startWith ("Served");
    ASSERT_FALSE (HasFatalFailure());
    EXPECT_TRUE (services->getProjectIds().contains (id));
    EXPECT_FALSE (services->loadProject ("no such id"));

    ASSERT_TRUE (services->loadProject (id));
    EXPECT_TRUE (services->isJobRunning());
    EXPECT_FALSE (services->loadKit (id, false)) << "one job at a time";
    ASSERT_TRUE (pumpUntil ([&] { return ! services->isJobRunning(); }, kGenerousMs));
    EXPECT_EQ (services->getCurrentProjectId(), id);
    EXPECT_EQ (services->getCurrentProjectName(), "Served");

    const auto bundle = temp.root().getChildFile ("Served.tvs");
    bool written = false;
    ASSERT_TRUE (services->exportCurrentProject (bundle, [&] (bool ok) { written = ok; }));
    EXPECT_FALSE (services->saveCurrentProjectInPlace()) << "nor a save beside a bundle job";
    ASSERT_TRUE (pumpUntil ([&] { return ! services->isJobRunning(); }, kGenerousMs));
    EXPECT_TRUE (written);
    EXPECT_TRUE (bundle.existsAsFile());

    const auto before = services->getProjectIds();
    int imported = -1;
    ASSERT_TRUE (services->importBundles ({ bundle }, [&] (int count) { imported = count; }));
    ASSERT_TRUE (pumpUntil ([&] { return ! services->isJobRunning(); }, kGenerousMs));
    EXPECT_EQ (imported, 1);
    EXPECT_EQ (services->getProjectIds().size(), before.size() + 1);

    EXPECT_TRUE (services->saveCurrentProjectInPlace());
    ASSERT_TRUE (pumpUntil ([&] { return ! services->isJobRunning(); }, kGenerousMs));
    EXPECT_FALSE (services->isCurrentProjectModified());
}

// The views' Save, New and header edits of the current project: a new
// project or a save asked for while a load runs changes nothing (the new
// project took the lock the loader held, from the message thread it waits on).
TEST_F (ProjectServices, SaveInPlaceAndANewProjectAreRefusedWhileAJobRunsAndTheHeaderIsTheCurrentProjects)
{
    startWith ("Kept");
    ASSERT_FALSE (HasFatalFailure());

    ASSERT_TRUE (services->loadProject (id));
    EXPECT_FALSE (services->newProject());
    EXPECT_FALSE (services->saveCurrentProjectInPlace());
    ASSERT_TRUE (pumpUntil ([&] { return ! services->isJobRunning(); }, kGenerousMs));
    EXPECT_EQ (services->getCurrentProjectId(), id) << "nothing replaced the loaded project";
    EXPECT_TRUE (services->isCurrentProjectUser());

    services->setCurrentProjectAttribute ("Style", "Dub");
    EXPECT_EQ (services->getCurrentProjectAttribute ("Style"), "Dub");
    auto* listed = instance.processor->getProjectFilterManager()->findById (id);
    ASSERT_NE (listed, nullptr);
    juce::MemoryBlock before, after;
    ASSERT_TRUE (listed->getFile().loadFileAsData (before));
    ASSERT_TRUE (services->saveCurrentProjectInPlace());
    // The library's object takes the saved header on the message thread.
    EXPECT_TRUE (pumpUntil ([&] { return ! services->isJobRunning() && listed->getAttribute ("Style") == "Dub"; },
                            kGenerousMs));
    ASSERT_TRUE (listed->getFile().loadFileAsData (after));
    EXPECT_NE (after, before) << "saved into its own file";

    const auto count = services->getProjectIds().size();
    ASSERT_TRUE (services->newProject());
    // The saved copy becomes current once the library has taken it, on the
    // message thread after the save's job.
    EXPECT_TRUE (pumpUntil ([&] {
        return ! services->isJobRunning() && services->getProjectIds().size() == count + 1
               && services->getCurrentProjectId() != id && services->isCurrentProjectUser();
    }, kGenerousMs)) << "the new project, saved as the user's, is current";
}

// A view's own instrument lists: of the kind asked for, over the working
// copy, with the current project as the kit they choose instruments for.
TEST_F (ProjectServices, InstrumentListsChooseForTheCurrentProjectOverTheWorkingCopy)
{
    startWith ("Listed");
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_TRUE (services->loadProject (id));
    ASSERT_TRUE (pumpUntil ([&] { return ! services->isJobRunning(); }, kGenerousMs));
    ASSERT_NE (services->getCurrentProject(), nullptr);
    EXPECT_EQ (services->getCurrentProject()->getId(), id);

    constexpr int kInstrumentKind = 2;
    const auto lists = services->makeInstrumentLists (kInstrumentKind);
    ASSERT_NE (lists, nullptr);
    EXPECT_EQ (lists->getKind(), kInstrumentKind);
    EXPECT_EQ (lists->getCurrentPreset(), services->getCurrentProject());
    auto* manager = filterManagerOf (lists.get());
    ASSERT_NE (manager, nullptr);
    EXPECT_EQ (manager->getChunkInterface(), instance.processor->getProjectFilterManager()->getChunkInterface());
    EXPECT_NE (manager->getChunkInterface(), nullptr);
}

namespace
{
/** Each change a view hears, with the thread it heard it on. */
struct HeardChanges : QMXProjectListener
{
    struct Heard
    {
        Change change;
        KorvanePreset* preset;
        bool onMessageThread;
    };
    std::vector<Heard> heard;
    std::function<void (Change)> onChange;
    void projectChanged (Change change, int, int, KorvanePreset* preset) override
    {
        heard.push_back ({ change, preset, juce::MessageManager::existsAndIsCurrentThread() });
        if (onChange)
            onChange (change);
    }
    const Heard* find (Change change) const
    {
        for (const auto& h : heard)
            if (h.change == change)
                return &h;
        return nullptr;
    }
};
} // namespace

// A load on the loader's thread reaches the project list's listeners on the
// message thread, once the loaded project is current, naming it; the
// library's own listeners hear its rescan before the list passes it on.
TEST_F (ProjectServices, AFinishedLoadIsToldToTheListsListenersOnTheMessageThreadNamingTheProject)
{
    startWith ("Heard");
    ASSERT_FALSE (HasFatalFailure());
    pumpUntil ([] { return false; }, 50);
    HeardChanges list, library;
    auto& projects = services->getProjectListing();
    projects.addListener (&list);
    services->addLibraryListener (&library);
    ASSERT_TRUE (services->loadProject (id));
    ASSERT_TRUE (pumpUntil ([&] { return ! services->isJobRunning() && list.find (QMXProjectListener::projectLoaded); },
                            kGenerousMs));
    projects.removeListener (&list);
    services->removeLibraryListener (&library);

    const auto* current = list.find (QMXProjectListener::currentProjectChanged);
    ASSERT_NE (current, nullptr);
    EXPECT_TRUE (current->onMessageThread);
    ASSERT_NE (current->preset, nullptr);
    EXPECT_EQ (current->preset->getId(), id);
    EXPECT_EQ (current->preset, services->getCurrentProject()) << "current by the time the list tells of it";
    for (const auto& h : list.heard)
        EXPECT_TRUE (h.onMessageThread) << h.change;
    EXPECT_EQ (library.find (QMXProjectListener::currentProjectChanged), nullptr) << "the list's own change";

    std::vector<std::string> order;
    list.heard.clear();
    library.heard.clear();
    list.onChange = [&] (QMXProjectListener::Change c) {
        if (c == QMXProjectListener::projectsAdded)
            order.push_back ("list");
    };
    library.onChange = [&] (QMXProjectListener::Change c) {
        if (c == QMXProjectListener::projectsAdded)
            order.push_back ("library");
    };
    projects.addListener (&list);
    services->addLibraryListener (&library);
    QMXPresetManager::getInstance()->rescanLibrary();
    ASSERT_TRUE (pumpUntil ([&] { return list.find (QMXProjectListener::projectsAdded) != nullptr; }, kGenerousMs));
    projects.removeListener (&list);
    services->removeLibraryListener (&library);
    const auto* added = library.find (QMXProjectListener::projectsAdded);
    ASSERT_NE (added, nullptr);
    EXPECT_TRUE (added->onMessageThread);
    ASSERT_FALSE (order.empty());
    EXPECT_EQ (order.front(), "library");

    // Removed, a listener hears nothing more; one removed by another's call
    // within a delivery is not called.
    HeardChanges first, second;
    first.onChange = [&] (QMXProjectListener::Change) { projects.removeListener (&second); };
    second.onChange = [&] (QMXProjectListener::Change) { projects.removeListener (&first); };
    projects.addListener (&first);
    projects.addListener (&second);
    projects.invalidate();
    pumpUntil ([] { return false; }, 50);
    projects.removeListener (&first);
    projects.removeListener (&second);
    EXPECT_FALSE (first.heard.empty());
    EXPECT_TRUE (second.heard.empty()) << "removed by the listener called before it";
    const auto heardBefore = list.heard.size();
    projects.invalidate();
    pumpUntil ([] { return false; }, 50);
    EXPECT_EQ (list.heard.size(), heardBefore);
}

// A view reads the current project only while no loader holds it, and
// never waits for one that does.
TEST_F (ProjectServices, TheCurrentProjectIsReadOnlyWhileNoOtherThreadHoldsIt)
{
    startWith ("Held");
    ASSERT_FALSE (HasFatalFailure());
    auto* projects = instance.processor->getProjectFilterManager();
    int reads = 0;
    EXPECT_TRUE (services->readCurrentProjectIfFree ([&] { ++reads; }));
    EXPECT_EQ (reads, 1);

    juce::WaitableEvent held, release;
    std::thread loader ([&] {
        const QMXPresetFilterManager::ScopedHold hold (*projects);
        held.signal();
        release.wait (kGenerousMs);
    });
    ASSERT_TRUE (held.wait (kGenerousMs));
    EXPECT_FALSE (services->readCurrentProjectIfFree ([&] { ++reads; }));
    EXPECT_EQ (reads, 1) << "nothing read while the loader holds it";
    release.signal();
    loader.join();
    EXPECT_TRUE (services->readCurrentProjectIfFree ([&] {
        ++reads;
        EXPECT_FALSE (services->readCurrentProjectIfFree ([&] { ++reads; })) << "nor from inside a read";
    }));
    EXPECT_EQ (reads, 2);
}

// The pattern writer the working copy's loads, undo steps and imports are
// given: a write a loader's thread asks for, while the engine plays, is
// planned and put in on the message thread, where the views read the memory.
TEST (WorkingCopyOwner, PatternWritesAskedForOnAnotherThreadRunOnTheMessageThreadWhileTheEnginePlays)
{
    TempSettings temp;
    PlayingInstance instance;
    ASSERT_NE (instance.processor, nullptr);
    auto& live = *instance.workingCopy().getPatternRecallInfoReader();
    auto* writer = instance.hub().getPatternMemoryWriter();
    ASSERT_NE (writer, nullptr);
    const int length = live.getPatternLength (1, 2) == 11 ? 12 : 11;
    std::thread::id plannedOn, appliedOn;
    std::atomic<bool> done { false };
    std::thread loader ([&] {
        writePatternMemory (writer, live, [&] (const QMXPatternRecallInfoReader&) {
            plannedOn = std::this_thread::get_id();
            return std::vector<PatternMemoryWriter::Piece> { [&] (QMXPatternRecallInfoReader& m) {
                appliedOn = std::this_thread::get_id();
                m.setPatternLength (1, 2, length);
            } };
        });
        done = true;
    });
    const bool ended = pumpUntil ([&] { return done.load(); }, kGenerousMs);
    loader.join();
    ASSERT_TRUE (ended);
    EXPECT_EQ (plannedOn, std::this_thread::get_id());
    EXPECT_NE (appliedOn, std::thread::id());
    EXPECT_EQ (live.getPatternLength (1, 2), length);
}

// The controller's display names a lane by its drum ("2 SD Volume"): a state
// set from a host's thread names them as one on the message thread does,
// though the thread that holds the project meanwhile is not the one the
// project is made current on.
TEST (WorkingCopyOwner, AStateSetFromAHostThreadNamesTheControllersLanesAsOneOnTheMessageThread)
{
    TempSettings temp;
    PlayingInstance instance;
    ASSERT_NE (instance.processor, nullptr);
    auto& processor = *instance.processor;
    auto* controller = processor.getControllerEditHost();
    ASSERT_NE (controller, nullptr);
    constexpr int kSecondDrumVolume = 40;
    const auto laneName = [&] {
        char name[64] {};
        controller->copyParameterName (kSecondDrumVolume, name, static_cast<int> (sizeof name));
        return std::string (name);
    };
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    const auto onMessageThread = laneName();
    EXPECT_EQ (onMessageThread.rfind ("Instrument", 0), std::string::npos) << onMessageThread;

    std::atomic<bool> done { false };
    std::thread host ([&] {
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        done = true;
    });
    const bool ended = pumpUntil ([&] { return done.load(); }, kGenerousMs);
    host.join();
    ASSERT_TRUE (ended);
    EXPECT_EQ (laneName(), onMessageThread);
}

// A host may keep its message thread waiting (here for the host's own
// thread) while it sets a state from another. The working copy's payload,
// the current project with its filters and the processor's pointer to it
// change in one hand-over: a message thread kept waiting costs the set one
// wait for it, a served one one turn.
TEST (WorkingCopyOwner, AStateSetFromAHostThreadHandsTheMessageThreadOneTurnWhetherItServesOrIsKeptWaiting)
{
    TempSettings temp;
    PlayingInstance instance;
    ASSERT_NE (instance.processor, nullptr);
    auto& processor = *instance.processor;
    auto& projects = *processor.getProjectFilterManager();
    constexpr int kVolume = 40;
    const auto setDrum = [&] (const juce::String& drum) {
        const QMXPresetFilterManager::ScopedHold hold (projects);
        instance.hub().getCurrentProjectPreset()->setInstrumentAttribute (0, QMXPresetNaming::kDrum, drum, false);
    };
    const auto drum = [&] {
        return instance.hub().getCurrentProjectPreset()->getInstrumentAttribute (0, QMXPresetNaming::kDrum);
    };
    const auto setVolume = [&] (float value) {
        processor.setParameter (kVolume, value);
        return pumpUntil ([&] { return processor.getParameter (kVolume) == value; }, kGenerousMs);
    };

    ASSERT_TRUE (setVolume (0.25f));
    setDrum ("7");
    juce::MemoryBlock current;
    processor.getStateInformation (current);
    // The older layout: the id, then the bare project chunk of a version
    // before the container's format word.
    juce::MemoryBlock older;
    {
        juce::MemoryOutputStream bare;
        {
            const QMXPresetFilterManager::ScopedHold hold (projects);
            bare.writeString (processor.getCurrentProject()->getId());
            instance.workingCopy().writeChunk (bare);
        }
        auto bytes = bare.getMemoryBlock();
        const auto at = static_cast<size_t> (processor.getCurrentProject()->getId().getNumBytesAsUTF8() + 1);
        bytes[at] = 3;
        bytes[at + 1] = 0;
        juce::MemoryOutputStream zipped;
        {
            juce::GZIPCompressorOutputStream zipper (zipped, 1);
            zipper.write (bytes.getData(), bytes.getSize());
        }
        older = zipped.getMemoryBlock();
    }

    struct Case
    {
        const char* name;
        const juce::MemoryBlock& state;
        bool currentLayout;
        bool served;
    };
    for (const auto& c : { Case { "served", current, true, true }, Case { "kept waiting", current, true, false },
                           Case { "older layout, served", older, false, true },
                           Case { "older layout, kept waiting", older, false, false } })
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (setVolume (0.75f));
        setDrum ("8");
       #if QMX_TEST_HOOKS
        // Kept waiting, every hand-over falls back: no need to wait long for it.
        MessageThreadHandOver::setWaitForTests (std::chrono::milliseconds (c.served ? MessageThreadHandOver::kWaitMs : 50));
       #endif
        const auto before = MessageThreadHandOver::counts();
        std::atomic<bool> done { false };
        std::thread host ([&] {
            processor.setStateInformation (c.state.getData(), static_cast<int> (c.state.getSize()));
            done = true;
        });
        if (c.served)
        {
            EXPECT_TRUE (pumpUntil ([&] { return done.load(); }, kGenerousMs));
        }
        host.join();
        const auto after = MessageThreadHandOver::counts();
       #if QMX_TEST_HOOKS
        MessageThreadHandOver::setWaitForTests (std::chrono::milliseconds (MessageThreadHandOver::kWaitMs));
       #endif

        EXPECT_EQ (after.handedOver - before.handedOver, 1);
        EXPECT_EQ (after.fellBack - before.fellBack, c.served ? 0 : 1);
        EXPECT_EQ (processor.getParameter (kVolume), 0.25f) << "the working copy holds the state's values";
        EXPECT_EQ (processor.getCurrentProject(), projects.getCurrentPreset());
        EXPECT_EQ (drum(), c.currentLayout ? "7" : "8") << "only the current layout replaces the project";
    }
}
