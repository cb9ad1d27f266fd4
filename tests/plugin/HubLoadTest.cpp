// The UI event hub's release-and-push protocol in a real processor: ring 1
// is read by a stand-in for the engine that records every command, and the
// engine's answers (tracks released, ready, cancel) are handed to the hub as
// the event dispatcher hands them. A second fixture plays the engine for
// real on an audio thread and listens to what a kit load and its undo do.

#include "data/preset/QMXPreset.h"
#include "data/program/QMXProgramPreset.h"
#include "engine/bridge/QMXKernelEventDispatcher.h"
#include "engine/commands/AudioKernelProxy.h"
#include "engine/commands/CommandBuilders.h"
#include "engine/kernel/QMXSoftwareKernel.h"
#include "engine/testing/TestProject.h"
#include "library/QMXPresetFilterManager.h"
#include "library/QMXPresetLoader.h"
#include "library/QMXPresetManager.h"
#include "plugin/QMXAudioProcessor.h"
#include "plugin/QMXControllerEditHost.h"
#include "plugin/QMXPresetChunkManager.h"
#include "plugin/QMXUIEventManager.h"
#include "vocabulary/ModuleSlot.h"

#include "support/MessagePump.h"
#include "support/TempSettings.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr uint32_t kBegin = 0x21;
constexpr uint32_t kEnd = 0x23;
constexpr uint32_t kModuleData = 0x47;
constexpr uint32_t kModuleDataRaw = 0x48;
constexpr uint32_t kProduct = 0x53;
constexpr int kAllTracks = 0xFFFF;

struct Command
{
    uint32_t opcode;   // without the length bit
    int b1, b2, b3;
    /** 0x21 / 0x23: the track (0 all); module data: its track byte. */
    int track() const { return opcode == kBegin || opcode == kEnd ? b1 - 0x80 : b1; }
};

/** The consumer of ring 1 in place of the engine: records each command,
    puts module data pieces back together, and disposes of the streams that
    sample loads hand over. */
class RingOneReader
{
public:
    explicit RingOneReader (AudioKernelProxy& proxy) : mProxy (proxy), mThread ([this] { run(); }) {}
    ~RingOneReader()
    {
        mStop = true;
        mThread.join();
    }

    std::vector<Command> commands()
    {
        const std::lock_guard<std::mutex> hold (mLock);
        return mCommands;
    }
    int count (uint32_t opcode, int track = -1)
    {
        int n = 0;
        for (const auto& c : commands())
            n += c.opcode == opcode && (track < 0 || c.track() == track) ? 1 : 0;
        return n;
    }
    /** The image of (type, level, track, instance), as its pieces carried it. */
    std::vector<uint8_t> image (int type, int level, int track, int instance)
    {
        const std::lock_guard<std::mutex> hold (mLock);
        return mImages[key (type, level, track, instance)];
    }
    /** Called on the reader's thread for every command, after it is recorded. */
    std::function<void (const Command&)> onCommand;

private:
    static int key (int type, int level, int track, int instance)
    {
        return type << 24 | level << 16 | track << 8 | instance;
    }

    void run()
    {
        while (! mStop)
        {
            CommandMessage m;
            while (mProxy.guiRing().pop (m))
                take (m);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    void take (const CommandMessage& m)
    {
        const uint32_t w = m.words[kMessageCommandWord];
        const Command c { w & 0x7F, int ((w >> 8) & 0xFF), int ((w >> 16) & 0xFF), int ((w >> 24) & 0xFF) };
        {
            const std::lock_guard<std::mutex> hold (mLock);
            mCommands.push_back (c);
            if (c.opcode == kModuleData || c.opcode == kModuleDataRaw)
            {
                const uint32_t header = m.words[kMessagePayloadWord];
                const int pieceWords = int ((header >> 8) & 0xFF) - 4;
                auto& image = mImages[key (c.b3, c.b2, c.b1, int (header & 0xFF))];
                if (((header >> 24) & 0xFF) == 0)
                    image.clear();
                const auto* bytes = reinterpret_cast<const uint8_t*> (&m.words[kMessagePayloadWord + 1]);
                image.insert (image.end(), bytes, bytes + 2 * pieceWords);
            }
        }
        // A sample load hands its stream over to whoever reads the ring.
        if (c.opcode == kProduct && c.b1 == 0x0E)
        {
            const uint64_t bits = uint64_t (m.words[kMessagePayloadWord + 2])
                                  | uint64_t (m.words[kMessagePayloadWord + 3]) << 32;
            delete reinterpret_cast<juce::InputStream*> (static_cast<uintptr_t> (bits));
        }
        if (onCommand)
            onCommand (c);
    }

    AudioKernelProxy& mProxy;
    std::mutex mLock;
    std::vector<Command> mCommands;
    std::map<int, std::vector<uint8_t>> mImages;
    std::atomic<bool> mStop { false };
    std::thread mThread;
};

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** A 16-bit mono WAV of a short tone. */
void writeWav (const juce::File& file)
{
    ASSERT_TRUE (test_support::writeMonoWav16 (file, 4410, [] (int i) { return 8000.0 * std::sin (i * 0.06); }));
}

/** A processor and its hub; ring 1 read by the recorder, no engine block rendered. */
class HubLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.reset (createQMXAudioProcessor (true));
        ASSERT_NE (processor, nullptr);
        // The engine's answers are the test's to give.
        processor->getEventDispatcher()->stopPolling();
        hub = processor->getHub();
        ASSERT_NE (hub, nullptr);
        ring = std::make_unique<RingOneReader> (processor->getKernel()->kernelProxy());
        pump (20);
    }

    void TearDown() override
    {
        pump (20);
        // The reader stops before the ring it reads goes.
        ring.reset();
        processor.reset();
    }

    QMXPresetChunkManager& workingCopy() { return *hub->getChunkManager(); }
    QMXPreset* current() { return hub->getCurrentProjectPreset(); }

    /** The working copy saved as a user project; its index among the project view's results. */
    int saveUserProject (const juce::String& name)
    {
        auto* library = QMXPresetManager::getInstance();
        auto* preset = dynamic_cast<QMXPreset*> (library->duplicatePreset (workingCopy().getChunkInterface(),
                                                                           current(), false, name));
        if (preset == nullptr || preset->setFileAndSave (workingCopy().getChunkInterface(), preset->getFile()).failed())
            return -1;
        const auto id = preset->getId();
        int index = -1;
        pumpUntil ([&] {
            processor->getProjectFilterManager()->rebuildResults();
            index = hub->indexOfProjectResult (id);
            return index >= 0;
        }, 3000);
        return index;
    }

    /** Waits until the recorder has seen n commands of the kind. */
    bool seen (uint32_t opcode, int track, int n) { return pumpUntil ([&] { return ring->count (opcode, track) >= n; }, 5000); }

    TempSettings temp;
    std::unique_ptr<QMXAudioProcessor> processor;
    QMXUIEventManager* hub = nullptr;
    std::unique_ptr<RingOneReader> ring;
};
} // namespace

TEST_F (HubLoad, AMaskOfTwoTracksOnlyFlagsThemAndTheEventThatCompletesTheKitStartsThePush)
{
    ASSERT_TRUE (hub->applyKitToEngine());
    EXPECT_EQ (hub->getWaitingMode(), 1);
    ASSERT_TRUE (seen (kBegin, 0, 1)) << "one begin-load for all tracks";

    hub->onTracksReleased (0x0003);
    EXPECT_EQ (hub->getWaitingMode(), 1);
    EXPECT_TRUE (hub->isTrackReleased (0));
    EXPECT_TRUE (hub->isTrackReleased (1));
    EXPECT_FALSE (hub->isTrackReleased (2));
    pump (30);
    EXPECT_EQ (ring->count (kEnd), 0) << "nothing is pushed before all 16 tracks are released";
    EXPECT_TRUE (hub->isLoadBusy());

    hub->onTracksReleased (kAllTracks & ~0x0003);
    EXPECT_EQ (hub->getWaitingMode(), 0);
    EXPECT_FALSE (hub->isLoadBusy());
    ASSERT_TRUE (seen (kEnd, -1, 17));
    std::vector<int> ends;
    for (const auto& c : ring->commands())
        if (c.opcode == kEnd)
            ends.push_back (c.track());
    EXPECT_EQ (ends, (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0 }));
    // Nothing repeats a track's end-load: it is the load's last, which the
    // engine builds even under a voice that still names the emptied track.
    for (const auto& c : ring->commands())
    {
        if (c.opcode == kEnd && c.track() != 0)
        {
            EXPECT_EQ (c.b2, kLastEndLoadFlag) << "track " << c.track();
        }
    }
    for (int t = 1; t <= 16; ++t)
        EXPECT_GT (ring->count (kModuleDataRaw, t), 0) << "track " << t << " gets its program and cables";
}

TEST_F (HubLoad, ACancelNoticeBetweenTracksFiveAndSixLeavesTheRestWithTheirEndLoadsOnly)
{
    // The engine's notice follows its end load of track 5 from the engine's
    // thread; the push lets the message loop run long enough before each
    // track that the notice is in before track 6 however loaded the machine.
    hub->setPushSlice (250);
    ring->onCommand = [this] (const Command& c) {
        if (c.opcode == kEnd && c.track() == 5)
            juce::MessageManager::callAsync ([this] { hub->cancelKitPush(); });
    };
    ASSERT_TRUE (hub->applyKitToEngine());
    hub->onTracksReleased (kAllTracks);
    ASSERT_TRUE (seen (kEnd, 0, 1));
    for (int t = 1; t <= 16; ++t)
    {
        EXPECT_EQ (ring->count (kEnd, t), 1) << "track " << t;
        if (t <= 5)
            EXPECT_GT (ring->count (kModuleDataRaw, t), 0) << "track " << t << " was pushed";
        else
            EXPECT_EQ (ring->count (kModuleDataRaw, t) + ring->count (kModuleData, t), 0) << "track " << t;
    }
    EXPECT_FALSE (hub->isPushCancelled()) << "the next push starts uncancelled";
    EXPECT_FALSE (hub->isLoadBusy());
}

TEST_F (HubLoad, ASwapAcknowledgedByTwoEventsPushesOneTrackOnEach)
{
    ASSERT_TRUE (hub->swapInstruments (0, 1));
    EXPECT_FALSE (hub->swapInstruments (2, 3)) << "refused while busy";
    ASSERT_TRUE (pumpUntil ([&] { return hub->getWaitingMode() == 3; }));
    ASSERT_TRUE (seen (kBegin, 1, 1));
    ASSERT_TRUE (seen (kBegin, 2, 1));

    hub->onTracksReleased (0x0001);
    EXPECT_EQ (hub->getWaitingMode(), 2);
    EXPECT_TRUE (hub->isLoadBusy()) << "the second track is still to come";
    ASSERT_TRUE (seen (kEnd, 1, 1));
    EXPECT_EQ (ring->count (kEnd, 2), 0);

    hub->onTracksReleased (0x0002);
    EXPECT_EQ (hub->getWaitingMode(), 0);
    EXPECT_FALSE (hub->isLoadBusy());
    ASSERT_TRUE (seen (kEnd, 2, 1));
    for (const auto& c : ring->commands())
    {
        if (c.opcode == kEnd)
        {
            EXPECT_EQ (c.b2, kLastEndLoadFlag) << "track " << c.track() << ": the load's last end-load";
        }
    }
}

TEST_F (HubLoad, AKitLoadWhileAnInstrumentLoaderWaitsForSamplesAbortsItAndStarts)
{
    const auto wav = temp.root().getChildFile ("hit.wav");
    writeWav (wav);
    hub->setParameterValue (2519, 3.0f, false, false, true, false, false, false, false);
    current()->setInstrumentAttribute (0, QMXPreset::pathKey (0), wav.getFullPathName(), false);
    const int kit = saveUserProject ("Kit A");
    ASSERT_GE (kit, 0);

    // A track reload whose sample the engine (here: nobody) never loads.
    ASSERT_TRUE (hub->reloadTrackAfterUndo (0));
    ASSERT_TRUE (seen (kBegin, 1, 1));
    hub->onTracksReleased (0x0001);
    ASSERT_TRUE (seen (kEnd, 1, 1));
    auto* waiting = hub->getLoader();
    ASSERT_NE (waiting, nullptr);
    EXPECT_TRUE (waiting->isThreadRunning());
    EXPECT_GT (waiting->getRemainingWork(), 0.0) << "it still counts the sample it was told of";
    int sampleLoads = 0;
    for (const auto& c : ring->commands())
        sampleLoads += c.opcode == kProduct && c.b1 == 0x0E ? 1 : 0;
    EXPECT_EQ (sampleLoads, 1);

    ASSERT_TRUE (hub->loadPreset (QMXUIEventManager::kKindKit, kit, nullptr, false));
    int aborts = 0;
    for (const auto& c : ring->commands())
        aborts += c.opcode == kProduct && c.b1 == 0x0D ? 1 : 0;
    EXPECT_EQ (aborts, 1) << "the engine is told to drop the queued sample loads";
    ASSERT_NE (hub->getLoader(), nullptr);
    EXPECT_EQ (hub->getLoader()->getMode(), QMXUIEventManager::kKindKit) << "the kit's loader took its place";
    EXPECT_TRUE (hub->isLoadBusy());
    EXPECT_EQ (hub->getPendingMode(), 1);
    // The kit's filter-manager event releases all tracks.
    EXPECT_TRUE (pumpUntil ([&] { return hub->getWaitingMode() == 1; }));
}

TEST_F (HubLoad, APatternLoadIntoThePlayingPatternTellsTheEngineAndAnotherDoesNot)
{
    hub->setParameterValue (2555, 2.0f, false, false, true, false, false, false, false);
    hub->setParameterValue (2556, 3.0f, false, false, true, false, false, false, false);
    const auto notices = [&] {
        int n = 0;
        for (const auto& c : ring->commands())
            n += c.opcode == kProduct && c.b1 == 0x2C && c.b2 == 16 && c.b3 == 39 ? 1 : 0;
        return n;
    };
    ASSERT_TRUE (hub->loadPatternFromLibrary (5, -1, nullptr, 0, 2, 0, 3));
    EXPECT_TRUE (pumpUntil ([&] { return notices() == 1; }, 2000));
    ASSERT_TRUE (hub->loadPatternFromLibrary (5, -1, nullptr, 0, 2, 0, 4));
    pump (100);
    EXPECT_EQ (notices(), 1);
}

TEST_F (HubLoad, WithTheStandaloneHostTheFirstMixerSendsEveryChannelToTheMainPair)
{
    constexpr int kMixer20 = 33;
    constexpr int kKitLevel = 2;
    constexpr int kDestinationId = 7;
    int slot = -1;
    for (int s = 55; s <= 76 && slot < 0; ++s)
        if (moduleTypeOfSlot (s) == kMixer20 && moduleInstanceOfSlot (s) == 0)
            slot = s;
    ASSERT_GE (slot, 0);
    // Channel 2 to stem pair 3 in the stored kit.
    workingCopy().setChunkWord (0, slot, kDestinationId + 4 * 2, 4);

    std::map<int, std::vector<int32_t>> destinations;
    for (const int hostKind : { 3, 1 })
    {
        hub->setParameterValue (3202, static_cast<float> (hostKind), false, false, true, false, false, false, false);
        const int endsBefore = ring->count (kEnd, 0);
        ASSERT_TRUE (hub->applyKitToEngine());
        hub->onTracksReleased (kAllTracks);
        ASSERT_TRUE (seen (kEnd, 0, endsBefore + 1));
        const auto image = ring->image (kMixer20, kKitLevel, 0, 0);
        ASSERT_GE (image.size(), 85 * sizeof (int32_t));
        for (int c = 0; c < 20; ++c)
        {
            int32_t v = 0;
            std::memcpy (&v, image.data() + (8 + 4 * c) * sizeof (int32_t), sizeof v);
            destinations[hostKind].push_back (v);
        }
    }
    EXPECT_EQ (destinations[3][2], 4) << "sent as stored with another host";
    EXPECT_EQ (destinations[1], std::vector<int32_t> (20, 0));
}

TEST_F (HubLoad, ApplyKitWhileATrackReloadIsAwaitedWaitsAndTheTimerStartsIt)
{
    ASSERT_TRUE (hub->requestTrackProgramChange (3, 1));
    EXPECT_EQ (hub->getWaitingMode(), 4);
    ASSERT_TRUE (seen (kBegin, 4, 1));
    EXPECT_FALSE (hub->applyKitToEngine());
    EXPECT_TRUE (hub->isPendingTimerRunning());
    pump (120);
    EXPECT_EQ (ring->count (kBegin, 0), 0) << "the track is still awaited";

    hub->onTracksReleased (1 << 3);
    ASSERT_TRUE (seen (kEnd, 4, 1));
    EXPECT_TRUE (pumpUntil ([&] { return hub->getWaitingMode() == 1; }, 2000));
    EXPECT_TRUE (seen (kBegin, 0, 1));
}

TEST_F (HubLoad, AnUnansweredBeginLoadIsSentAgainThenTheLoadIsGivenUpAndLaterLoadsAreTaken)
{
    hub->setAcknowledgeWait (100);
    ASSERT_TRUE (hub->applyKitToEngine());
    ASSERT_TRUE (pumpUntil ([&] { return hub->getAbandonedLoads() == 1; }, 3000));
    EXPECT_EQ (ring->count (kBegin, 0), QMXUIEventManager::kAcknowledgeTries);
    EXPECT_EQ (hub->getWaitingMode(), 0);
    EXPECT_FALSE (hub->isLoadBusy());
    EXPECT_TRUE (hub->applyKitToEngine()) << "the next load is not held by the lost one";
}

TEST_F (HubLoad, ACopyWhileTheEngineIsBusyIsRefusedAndHoldsNothing)
{
    ASSERT_TRUE (hub->requestTrackProgramChange (2, 1));
    EXPECT_FALSE (hub->copyInstrument (0, 1));
    EXPECT_FALSE (hub->isLoadBusy());
    EXPECT_EQ (hub->getLoader(), nullptr) << "no loader started";
    hub->onTracksReleased (1 << 2);
    ASSERT_TRUE (hub->copyInstrument (0, 1)) << "taken once the engine is idle";
}

TEST_F (HubLoad, AMoveLeavesTheMovedInstrumentOnItsNewTrack)
{
    auto& first = *workingCopy().getTrackProgramPreset (1);
    test::buildAnalogProgram (first, 1);
    const int cables = first.getConnectionCount();
    ASSERT_GT (cables, 0);
    std::vector<uint8_t> moved (reinterpret_cast<const uint8_t*> (first.getConnectionRecords()),
                                reinterpret_cast<const uint8_t*> (first.getConnectionRecords()) + cables * 8);

    ASSERT_TRUE (hub->moveInstrument (0, 1));
    ASSERT_TRUE (pumpUntil ([&] { return hub->getWaitingMode() == 3; }));
    hub->onTracksReleased (0x0003);
    EXPECT_EQ (hub->getWaitingMode(), 0);

    auto& second = *workingCopy().getTrackProgramPreset (2);
    ASSERT_EQ (second.getConnectionCount(), cables);
    const auto* records = reinterpret_cast<const uint8_t*> (second.getConnectionRecords());
    EXPECT_EQ (std::vector<uint8_t> (records, records + cables * 8), moved);
}

// A project loaded through the hub becomes the processor's current
// project, and the controller's idle text names it.
TEST_F (HubLoad, AProjectLoadBecomesTheCurrentProjectThatTheControllerNames)
{
    const int index = saveUserProject ("Night Drive");
    ASSERT_GE (index, 0);
    ASSERT_NE (processor->getCurrentProject()->getName(), "Night Drive");

    ASSERT_TRUE (hub->loadPreset (QMXUIEventManager::kKindProject, index, nullptr, false));
    ASSERT_TRUE (seen (kBegin, 0, 1));
    hub->onTracksReleased (kAllTracks);
    ASSERT_TRUE (pumpUntil ([&] { return ! hub->isLoadBusy() && hub->getWaitingMode() == 0; }));

    auto* project = processor->getCurrentProject();
    ASSERT_NE (project, nullptr);
    EXPECT_EQ (project, processor->getProjectFilterManager()->getCurrentPreset());
    EXPECT_EQ (project->getName(), "Night Drive");
    ASSERT_NE (processor->getControllerEditHost(), nullptr);
    char text[64] {};
    processor->getControllerEditHost()->copyIdleText (text, sizeof text);
    EXPECT_TRUE (juce::String (text).startsWith ("Night Drive")) << text;
}

//==============================================================================
namespace
{
/** A processor played by an audio thread of the test's, as a host plays it,
    with the event dispatcher running: the engine answers for itself. */
class HubLoadPlaying : public HubLoad
{
protected:
    void SetUp() override
    {
        processor.reset (createQMXAudioProcessor (true));
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (44100.0, kBlock);
        hub = processor->getHub();
        audio = std::thread ([this] { play(); });
    }

    void TearDown() override
    {
        pump (20);
        stop = true;
        audio.join();
        processor.reset();
    }

    /** The loudest main-output sample while pad 0 plays for 0.3 s. The
        note is released before the next one starts, so each call plays a
        note of its own. */
    float padLevel()
    {
        peak = 0.0f;
        noteOn = true;
        pump (300);
        noteOn = false;
        pumpUntil ([this] { return ! noteSounding.load(); });
        return peak.load();
    }

    /** Whether pad 0 sounds (or, with sounding false, stays silent) within the time. */
    bool heardWithin (int ms, bool sounding)
    {
        const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (ms);
        do
        {
            const float level = padLevel();
            if (sounding ? level > 0.01f : level < 1e-4f)
                return true;
        } while (juce::Time::getMillisecondCounter() < until);
        return false;
    }

    static constexpr int kBlock = 256;

private:
    void play()
    {
        juce::AudioBuffer<float> buffer (34, kBlock);
        juce::MidiBuffer midi;
        bool held = false;
        while (! stop)
        {
            midi.clear();
            if (noteOn != held)
            {
                held = noteOn;
                midi.addEvent (held ? juce::MidiMessage::noteOn (1, 60, 1.0f) : juce::MidiMessage::noteOff (1, 60), 0);
            }
            buffer.clear();
            processor->processBlock (buffer, midi);
            noteSounding = held;
            float loudest = std::max (buffer.getMagnitude (0, 0, kBlock), buffer.getMagnitude (1, 0, kBlock));
            if (held && loudest > peak.load())
                peak = loudest;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    std::thread audio;
    std::atomic<bool> stop { false };

protected:
    std::atomic<bool> noteOn { false };
    /** Whether the audio thread has sent the note-on and not yet its note-off. */
    std::atomic<bool> noteSounding { false };
    std::atomic<float> peak { 0.0f };
};
} // namespace

TEST_F (HubLoadPlaying, AKitLoadReachesThePlayingEngineAndItsUndoBringsThePreviousKitBack)
{
    ASSERT_LT (padLevel(), 1e-4f) << "the default project has no sound on pad 0";

    // A kit whose first track is the analog voice, saved; the working copy
    // then back to the silent default program.
    auto& program = *workingCopy().getTrackProgramPreset (1);
    juce::MemoryOutputStream silent;
    ASSERT_TRUE (program.writeToStream (silent));
    test::buildAnalogProgram (program, 1);
    const int kit = saveUserProject ("Analog Kit");
    ASSERT_GE (kit, 0);
    juce::MemoryInputStream in (silent.getData(), silent.getDataSize(), false);
    program.loadFromStream (&in);
    program.setProgramIndex (1);

    ASSERT_TRUE (hub->loadPreset (QMXUIEventManager::kKindKit, kit, nullptr, false));
    ASSERT_TRUE (pumpUntil ([&] { return ! hub->isLoadBusy() && hub->getWaitingMode() == 0; }));
    ASSERT_TRUE (pumpUntil ([&] { return processor->getUndoManager().canUndo(); }));
    // The engine builds the pushed tracks as it reads ring 1. The 2 s bound
    // is the built plug-in's test's; this one leaves room for the sanitizers.
    EXPECT_TRUE (heardWithin (5000, true)) << "the loaded kit is heard; pushes lost " << hub->getLostPushes();

    ASSERT_TRUE (processor->undo());
    ASSERT_TRUE (pumpUntil ([&] { return ! hub->isLoadBusy() && hub->getWaitingMode() == 0; }));
    EXPECT_TRUE (heardWithin (5000, false)) << "the previous, silent kit is back in the engine";
}
