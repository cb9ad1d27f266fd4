// The UI event hub's release-and-push protocol in a real processor: ring 1
// is read by a stand-in for the engine that records every command, and the
// engine's answers (tracks released, ready, cancel) are handed to the hub as
// the event dispatcher hands them. A second fixture plays the engine for
// real on an audio thread and listens to what a kit load and its undo do.

#include "data/preset/QMXPreset.h"
#include "data/program/QMXProgramPreset.h"
#include "engine/bridge/QMXKernelEventDispatcher.h"
#include "gui/editor/QMXContentComponent.h"
#include "gui/editor/QMXEditorComponent.h"
#include "gui/instrument/QMXMiniDrumView.h"
#include "gui/instrument/QMXStudioView.h"
#include "gui/instrument/QMXTopPanel.h"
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

#include "library/LibraryTestSupport.h"
#include "modules/parameters/ModuleParameters.h"
#include "support/LockWaitCounter.h"
#include "support/MessagePump.h"
#include "support/RecordingEditor.h"
#include "support/TempSettings.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    /** A sample load's place word (track, layer, row, column), size and stream. */
    uint32_t place = 0, size = 0;
    uint64_t stream = 0;
    bool isSampleLoad() const { return opcode == kProduct && b1 == 0x0E; }
    int sampleTrack() const { return int (place & 0xFF); }
    int sampleLayer() const { return int ((place >> 8) & 0xFF); }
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
        Command c { w & 0x7F, int ((w >> 8) & 0xFF), int ((w >> 16) & 0xFF), int ((w >> 24) & 0xFF) };
        if (c.isSampleLoad())
        {
            c.place = m.words[kMessagePayloadWord];
            c.size = m.words[kMessagePayloadWord + 1];
            c.stream = uint64_t (m.words[kMessagePayloadWord + 2]) | uint64_t (m.words[kMessagePayloadWord + 3]) << 32;
        }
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
        if (c.isSampleLoad())
            delete reinterpret_cast<juce::InputStream*> (static_cast<uintptr_t> (c.stream));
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

/** The bound of a wait for what must come: the loaders read, write and
    scan on threads of their own, which a sanitizer on a loaded machine
    slows many times over. A wait ends as soon as its condition holds. */
constexpr int kGenerousMs = 60000;

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** A 16-bit mono WAV of a short tone. */
void writeWav (const juce::File& file)
{
    ASSERT_TRUE (test_support::writeMonoWav16 (file, 4410, [] (int i) { return 8000.0 * std::sin (i * 0.06); }));
}

/** A mono WAV at 1 kHz lasting ms milliseconds. */
void writeWavOfMs (const juce::File& file, int ms)
{
    const auto bytes = test_support::pcm16Wav (1, 1000, ms, [] (int i, int) { return (i % 20) * 400 - 4000; });
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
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
        openEditor.reset();
        // The reader stops before the ring it reads goes.
        ring.reset();
        processor.reset();
    }

    QMXPresetChunkManager& workingCopy() { return *hub->getChunkManager(); }
    QMXPreset* current() { return hub->getCurrentProjectPreset(); }

    /** The working copy saved as a user project; its index among the project view's results. */
    int saveUserProject (const juce::String& name, juce::String* savedId = nullptr)
    {
        auto* library = QMXPresetManager::getInstance();
        auto* preset = dynamic_cast<QMXPreset*> (library->duplicatePreset (workingCopy().getChunkInterface(),
                                                                           current(), false, name));
        if (preset == nullptr || preset->setFileAndSave (workingCopy().getChunkInterface(), preset->getFile()).failed())
            return -1;
        const auto id = preset->getId();
        if (savedId != nullptr)
            *savedId = id;
        return resultIndexOf (*processor, id);
    }

    /** The index of the preset with this id among the instance's project view's results. */
    static int resultIndexOf (QMXAudioProcessor& instance, const juce::String& id)
    {
        int index = -1;
        pumpUntil ([&] {
            instance.getProjectFilterManager()->rebuildResults();
            index = instance.getHub()->indexOfProjectResult (id);
            return index >= 0;
        }, kGenerousMs);
        return index;
    }

    /** Waits until the recorder has seen n commands of the kind. */
    bool seen (uint32_t opcode, int track, int n)
    {
        return pumpUntil ([&] { return ring->count (opcode, track) >= n; }, kGenerousMs);
    }

    /** Waits until the hub's load has ended: nothing awaited, not busy. */
    static bool loadEnded (QMXUIEventManager& loader)
    {
        return pumpUntil ([&] { return ! loader.isLoadBusy() && loader.getWaitingMode() == 0; }, kGenerousMs);
    }

    TempSettings temp;
    std::unique_ptr<QMXAudioProcessor> processor;
    QMXUIEventManager* hub = nullptr;
    std::unique_ptr<RingOneReader> ring;
    std::unique_ptr<juce::AudioProcessorEditor> openEditor;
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
// Samples on tracks.
namespace
{
constexpr int kEnvelopeType = 6;
constexpr int kFullScale = 16256;

/** Macro 0 of the track's program aimed at the amplitude envelope's parameter. */
void aimFirstMacroAt (QMXProgramPreset& program, int trackNumber, int parameter)
{
    MacroTarget target {};
    target.type = 1;
    target.target = static_cast<int16_t> (trackNumber);
    target.moduleLevel = 0;
    target.moduleKind = kEnvelopeType;
    target.moduleInst = test::AnalogSlots::envelope - 14;
    target.paramId = static_cast<int16_t> (parameter);
    target.end = kFullScale;
    program.setMacroTarget (0, 0, target);
    for (int t = 1; t < 4; ++t)
    {
        MacroTarget empty {};
        resetMacroTarget (empty);
        program.setMacroTarget (0, t, empty);
    }
}

std::vector<Command> sampleLoads (RingOneReader& ring)
{
    std::vector<Command> loads;
    for (const auto& c : ring.commands())
        if (c.isSampleLoad())
            loads.push_back (c);
    return loads;
}
} // namespace

TEST_F (HubLoad, ASampleTrackPushSendsItsLayersFilesAndFitsTheReleaseMacroToTheLongest)
{
    auto& program = *workingCopy().getTrackProgramPreset (1);
    test::buildAnalogProgram (program, 1);
    aimFirstMacroAt (program, 1, 9);
    hub->setParameterValue (2519, 3.0f, false, false, true, false, false, false, false);
    const auto shortFile = temp.root().getChildFile ("short.wav");
    const auto longFile = temp.root().getChildFile ("long.wav");
    writeWavOfMs (shortFile, 1000);
    writeWavOfMs (longFile, 6900);
    current()->setInstrumentAttribute (0, QMXPreset::pathKey (0), shortFile.getFullPathName(), false);
    current()->setInstrumentAttribute (0, QMXPreset::pathKey (2), longFile.getFullPathName(), false);
    // The whole of each layer plays.
    for (const int layer : { 0, 2 })
    {
        hub->setParameterValue (1106 + layer, 0.0f, false, false, true, false, false, false, false);
        hub->setParameterValue (1394 + layer, 1.0f, false, false, true, false, false, false, false);
    }

    ASSERT_TRUE (hub->applyKitToEngine());
    hub->onTracksReleased (kAllTracks);
    ASSERT_TRUE (seen (kEnd, 0, 1));

    std::vector<int> layers;
    for (const auto& c : sampleLoads (*ring))
        if (c.sampleTrack() == 0)
        {
            layers.push_back (c.sampleLayer());
            EXPECT_EQ (c.size, uint32_t ((c.sampleLayer() == 0 ? shortFile : longFile).getSize()));
            EXPECT_NE (c.stream, 0u);
        }
    EXPECT_EQ (layers, (std::vector<int> { 0, 2 }));

    // 6,900 ms is half of the fit's range: the release opens to the curve's
    // place of 0.5, from 81; the first free target takes the release level.
    const auto first = program.getMacroTarget (0, 0);
    EXPECT_EQ (first.start, 81);
    EXPECT_EQ (first.end, int16_t (int (shapeCurvePosition (0.5f) * kFullScale)));
    const auto level = program.getMacroTarget (0, 1);
    EXPECT_EQ (level.type, 1);
    EXPECT_EQ (level.target, 1) << "word 1 is the first target's";
    EXPECT_EQ (level.moduleKind, kEnvelopeType);
    EXPECT_EQ (level.moduleInst, first.moduleInst);
    EXPECT_EQ (level.paramId, 16);
    EXPECT_EQ (level.start, 0);
    EXPECT_EQ (level.end, kFullScale);
    EXPECT_EQ (program.getMacroTarget (0, 2).type, 0) << "one companion a macro";
}

// The fit by the sample's played length: each case aims macro 0 at the
// decay or the release and fits it to a length and a layer's trim.
TEST_F (HubLoad, TheEnvelopeFitFollowsThePlayedLengthClampedAtBothEnds)
{
    struct Case
    {
        const char* what;
        int parameter, lengthMs, layer;
        float trimStart, trimEnd;
        float m;                 // the expected place on the fit's range
        bool releaseCurve;       // a target on parameter 10 is there first
    };
    const Case cases[] = {
        { "release, 6.9 s untrimmed", 9, 6900, -1, 0.0f, 1.0f, 0.5f, false },
        { "release, 20 s clamps to the top", 9, 20000, -1, 0.0f, 1.0f, 1.0f, false },
        { "release, 13.8 s with half played", 9, 13800, 1, 0.25f, 0.75f, 0.5f, false },
        { "release, a trim ending before its start plays nothing", 9, 13800, 1, 0.75f, 0.25f, 0.0f, false },
        { "release with its curve target", 9, 3000, -1, 0.0f, 1.0f, 3000.0f / 13800.0f, true },
        { "decay, 6.9 s", 8, 6900, -1, 0.0f, 1.0f, 0.5f, false },
    };
    auto& program = *workingCopy().getTrackProgramPreset (3);
    test::buildAnalogProgram (program, 3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        aimFirstMacroAt (program, 3, c.parameter);
        if (c.releaseCurve)
        {
            auto curve = program.getMacroTarget (0, 0);
            curve.paramId = 10;
            program.setMacroTarget (0, 2, curve);
        }
        hub->setParameterValue (1106 + 6 * 2 + 1, c.trimStart, false, false, true, false, false, false, false);
        hub->setParameterValue (1394 + 6 * 2 + 1, c.trimEnd, false, false, true, false, false, false, false);
        hub->fitEnvelopeMacrosToSample (2, c.lengthMs, c.layer, false);

        const float v = shapeCurvePosition (c.m);
        const auto first = program.getMacroTarget (0, 0);
        EXPECT_EQ (first.start, c.parameter == 9 ? 81 : 0);
        EXPECT_NEAR (first.end, v * kFullScale, 1.0);
        const auto companion = program.getMacroTarget (0, 1);
        EXPECT_EQ (companion.paramId, c.parameter == 9 ? 16 : 12);
        EXPECT_EQ (companion.start, c.parameter == 9 ? 0 : kFullScale);
        EXPECT_EQ (companion.end, c.parameter == 9 ? kFullScale : 0);
        if (c.releaseCurve)
        {
            const auto curve = program.getMacroTarget (0, 2);
            EXPECT_EQ (curve.start, 162);
            EXPECT_NEAR (curve.end, std::min (1.0f, 1.5f * v) * kFullScale, 1.0);
        }
    }
}

TEST_F (HubLoad, AMacroOnAnotherModuleIsNotFitted)
{
    auto& program = *workingCopy().getTrackProgramPreset (1);
    test::buildAnalogProgram (program, 1);
    aimFirstMacroAt (program, 1, 9);
    auto other = program.getMacroTarget (0, 0);
    other.moduleInst = static_cast<int16_t> (other.moduleInst + 1);
    program.setMacroTarget (0, 0, other);
    hub->fitEnvelopeMacrosToSample (0, 6900, -1, false);
    EXPECT_EQ (program.getMacroTarget (0, 0).start, 0);
    EXPECT_EQ (program.getMacroTarget (0, 0).end, kFullScale);
    EXPECT_EQ (program.getMacroTarget (0, 1).type, 0);
}

TEST_F (HubLoad, MissingAndUnreadableSamplesOfALoadGiveOneAlertAfterThePushAndTheOtherLayersStillLoad)
{
    KORVANE_TAVIK_LOWBREL::testing::ScriptedDialogs dialogs;
    int endsAtAlert = -1;
    bool insidePushAtAlert = true;
    dialogs.onAlert = [&] {
        endsAtAlert = ring->count (kEnd, 0);
        insidePushAtAlert = QMXUIEventManager::isInsideLoadLoop() || hub->isLoadBusy();
    };
    const auto present = temp.root().getChildFile ("present.wav");
    writeWav (present);
    const auto gone1 = temp.root().getChildFile ("gone1.wav");
    const auto gone3 = temp.root().getChildFile ("gone3.wav");
    for (const int t : { 0, 1 })
    {
        hub->setParameterValue (2519 + t, 3.0f, false, false, true, false, false, false, false);
        current()->setInstrumentAttribute (t, QMXPreset::pathKey (0), present.getFullPathName(), false);
    }
    current()->setInstrumentAttribute (0, QMXPreset::pathKey (1), gone1.getFullPathName(), false);
    current()->setInstrumentAttribute (1, QMXPreset::pathKey (3), gone3.getFullPathName(), false);
    const auto flac = temp.root().getChildFile ("snare.flac");
    const char flacBytes[64] = { 'f', 'L', 'a', 'C' };
    ASSERT_TRUE (flac.replaceWithData (flacBytes, sizeof (flacBytes)));
    current()->setInstrumentAttribute (1, QMXPreset::pathKey (2), flac.getFullPathName(), false);

    ASSERT_TRUE (hub->applyKitToEngine());
    hub->onTracksReleased (kAllTracks);
    ASSERT_TRUE (pumpUntil ([&] { return ! dialogs.alerts.empty(); }, 3000));
    pump (100);
    ASSERT_EQ (dialogs.alerts.size(), 1u) << "one alert for the whole load";
    const auto& alert = dialogs.alerts.front();
    EXPECT_EQ (alert.title, "Error");
    EXPECT_TRUE (alert.message.contains ("Can not load file" + gone1.getFullPathName() + "\nReason: file does not exists"))
        << alert.message;
    EXPECT_TRUE (alert.message.contains ("Can not load file" + gone3.getFullPathName())) << alert.message;
    EXPECT_TRUE (alert.message.contains ("The sample \"" + flac.getFullPathName() + "\" stays silent: it is a FLAC file"))
        << "a file that is there but cannot be read says why in the same alert: " << alert.message;
    EXPECT_EQ (endsAtAlert, 1) << "shown after the push's last end-load";
    EXPECT_FALSE (insidePushAtAlert);
    EXPECT_TRUE (current()->getInstrumentAttribute (0, QMXPreset::pathKey (1)).isEmpty());
    EXPECT_TRUE (current()->getInstrumentAttribute (1, QMXPreset::pathKey (3)).isEmpty());
    int presentLoads = 0;
    for (const auto& c : sampleLoads (*ring))
        presentLoads += c.sampleLayer() == 0 && c.stream != 0 ? 1 : 0;
    EXPECT_EQ (presentLoads, 2) << "each track's present layer still loads";

    // The cleared paths do not complain again; the unreadable file, still
    // named, is reported once for this load too.
    ASSERT_TRUE (hub->applyKitToEngine());
    hub->onTracksReleased (kAllTracks);
    ASSERT_TRUE (seen (kEnd, 0, 2));
    ASSERT_TRUE (pumpUntil ([&] { return dialogs.alerts.size() > 1; }, 3000));
    pump (100);
    ASSERT_EQ (dialogs.alerts.size(), 2u);
    EXPECT_FALSE (dialogs.alerts.back().message.contains ("Can not load file")) << dialogs.alerts.back().message;
    EXPECT_EQ (dialogs.alerts.back().message.indexOf (flac.getFileName()),
               dialogs.alerts.back().message.lastIndexOf (flac.getFileName()))
        << "named once";
}

TEST_F (HubLoad, SamplesIntoTracksFillSixLayersATrackAsSampleProgramsAndReloadTheKit)
{
    // The default Sample program as track n has it.
    const auto sampleProgram = [] (int trackNumber) {
        QMXProgramPreset program;
        program.setProgramIndex (trackNumber);
        program.resetToSampleProgram (0);
        juce::MemoryOutputStream out;
        program.writeToStream (out);
        return out.getMemoryBlock();
    };
    const auto programBytes = [&] (int trackNumber) {
        juce::MemoryOutputStream out;
        workingCopy().getTrackProgramPreset (trackNumber)->writeToStream (out);
        return out.getMemoryBlock();
    };
    test::buildAnalogProgram (*workingCopy().getTrackProgramPreset (3), 3);
    const auto thirdBefore = programBytes (3);

    for (const int count : { 8, 97 })
    {
        SCOPED_TRACE (count);
        juce::StringArray files;
        for (int i = 0; i < count; ++i)
            files.add (temp.root().getChildFile ("slice" + juce::String (i) + ".wav").getFullPathName());
        const int beginsBefore = ring->count (kBegin, 0);
        ASSERT_TRUE (hub->loadSamplesIntoTracks (files));
        EXPECT_TRUE (seen (kBegin, 0, beginsBefore + 1)) << "the whole kit is reloaded";
        EXPECT_FALSE (hub->loadSamplesIntoTracks (files)) << "refused while the reload runs";

        const int filled = std::min (count, 96);
        for (int i = 0; i < filled; ++i)
        {
            EXPECT_EQ (current()->getInstrumentAttribute (i / 6, QMXPreset::pathKey (i % 6)), files[i]) << i;
            EXPECT_EQ (current()->getInstrumentAttribute (i / 6, QMXPreset::packedKey (i % 6)), "False") << i;
        }
        for (int t = 0; t < (filled + 5) / 6; ++t)
        {
            EXPECT_EQ (hub->getParameterValue (2519 + t), 3.0f) << t;
            EXPECT_TRUE (programBytes (t + 1) == sampleProgram (t + 1)) << "track " << t + 1;
        }
        if (count == 8)
        {
            EXPECT_TRUE (current()->getInstrumentAttribute (1, QMXPreset::pathKey (2)).isEmpty());
            EXPECT_TRUE (programBytes (3) == thirdBefore) << "track 3 got no file and keeps its program";
        }
        hub->onTracksReleased (kAllTracks);
        ASSERT_TRUE (pumpUntil ([&] { return ! hub->isLoadBusy(); }));
    }
}

TEST_F (HubLoad, AnUnloadSendsAnEmptyLoadAndClearsTheLayersPath)
{
    current()->setInstrumentAttribute (4, QMXPreset::pathKey (2), "/somewhere/kick.wav", false);
    current()->setInstrumentAttribute (4, QMXPreset::packedKey (2), "True", false);
    hub->unloadSample (4, 2);
    ASSERT_TRUE (pumpUntil ([&] { return ! sampleLoads (*ring).empty(); }));
    const auto load = sampleLoads (*ring).front();
    EXPECT_EQ (load.sampleTrack(), 4);
    EXPECT_EQ (load.sampleLayer(), 2);
    EXPECT_EQ (load.size, 0u);
    EXPECT_EQ (load.stream, 0u);
    EXPECT_TRUE (current()->getInstrumentAttribute (4, QMXPreset::pathKey (2)).isEmpty());
    EXPECT_EQ (current()->getInstrumentAttribute (4, QMXPreset::packedKey (2)), "False");
}

namespace
{
/** Answers a progress window by running the message loop until its task ends. */
class WaitingDialogs : public KORVANE_TAVIK_LOWBREL::testing::ScriptedDialogs
{
public:
    bool runProgress (const ProgressWindow& window, ProgressTask& task) override
    {
        titles.add (window.title);
        inWindow = true;
        const auto end = juce::Time::getMillisecondCounter() + 10000;
        while (! task.isFinished() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        inWindow = false;
        return task.isFinished();
    }
    juce::StringArray titles;
    std::atomic<bool> inWindow { false };
};
} // namespace

// A save whose work step is held (it copies a sample from a pipe nobody
// writes yet) is running when a pattern load comes: the load waits for the
// step in a modal window behind the dialog seam, and then loads.
TEST_F (HubLoad, APatternLoadWaitsForARunningSavesStepInAModalWindowThenLoads)
{
    WaitingDialogs dialogs;
    const auto pipe = temp.root().getChildFile ("held.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    hub->setParameterValue (2519, 3.0f, false, false, true, false, false, false, false);
    current()->setInstrumentAttribute (0, QMXPreset::kGenerator, "Sample", false);
    current()->setInstrumentAttribute (0, QMXPreset::packedKey (0), "False", false);
    current()->setInstrumentAttribute (0, QMXPreset::pathKey (0), pipe.getFullPathName(), false);
    hub->setParameterValue (2555, 0.0f, false, false, true, false, false, false, false);
    hub->setParameterValue (2556, 0.0f, false, false, true, false, false, false, false);

    // The pipe's writer lets the step go on once the window shows (or after
    // a bound, so a load that never shows one fails instead of hanging).
    std::atomic<bool> released { false };
    std::thread writer ([&] {
        int fd = -1;
        const auto end = juce::Time::getMillisecondCounter() + 8000;
        while (juce::Time::getMillisecondCounter() < end && (! dialogs.inWindow || fd < 0))
        {
            if (fd < 0)
                fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        if (fd < 0)
            fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        released = true;
        if (fd >= 0)
        {
            const char bytes[8] = "RIFF...";
            [[maybe_unused]] const auto written = ::write (fd, bytes, sizeof bytes);
            ::close (fd);
        }
    });

    hub->savePreset (current(), true, false);
    ASSERT_TRUE (hub->isLoadBusy());
    pump (100);
    ASSERT_TRUE (hub->loadPatternFromLibrary (5, -1, nullptr, 0, 0, 0, 0));
    const bool releasedAtReturn = released.load();
    writer.join();

    ASSERT_FALSE (dialogs.titles.isEmpty()) << "the wait was a window of the seam";
    EXPECT_EQ (dialogs.titles[0], "Loading...");
    EXPECT_TRUE (releasedAtReturn) << "the load returned only after the save's step";
    EXPECT_FALSE (hub->isLoadBusy()) << "the save ended and cleared the busy flag";
    EXPECT_TRUE (pumpUntil ([&] {
        int n = 0;
        for (const auto& c : ring->commands())
            n += c.opcode == kProduct && c.b1 == 0x2C && c.b2 == 16 && c.b3 == 39 ? 1 : 0;
        return n == 1;
    })) << "the pattern loaded into the playing one";
}

//==============================================================================
// The editor as the hub tells it of loads.
TEST_F (HubLoad, TheOpenEditorIsToldOfEachLoadsTracksOrOfTheWholeKit)
{
    const int kit = saveUserProject ("Kit C");
    ASSERT_GE (kit, 0);
    test_support::RecordingEditorFactory factory;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    ASSERT_NE (editor, nullptr);

    ASSERT_TRUE (hub->loadPreset (QMXUIEventManager::kKindKit, kit, nullptr, false));
    ASSERT_TRUE (pumpUntil ([&] { return ! factory.log.loading.empty(); }));
    EXPECT_EQ (factory.log.loading, std::vector<int> { -1 }) << "a kit: the whole kit, once its data is in";
    hub->onTracksReleased (kAllTracks);
    ASSERT_TRUE (pumpUntil ([&] { return ! hub->isLoadBusy(); }));

    factory.log.loading.clear();
    ASSERT_TRUE (hub->swapInstruments (2, 7));
    ASSERT_TRUE (pumpUntil ([&] { return factory.log.loading.size() >= 2; }));
    EXPECT_EQ (factory.log.loading, (std::vector<int> { 2, 7 })) << "an instrument operation: both its tracks";
    ASSERT_TRUE (pumpUntil ([&] { return hub->getWaitingMode() == 3; }));
    hub->onTracksReleased ((1 << 2) | (1 << 7));
    ASSERT_TRUE (pumpUntil ([&] { return ! hub->isLoadBusy(); }));

    factory.log.loading.clear();
    ASSERT_TRUE (pumpUntil ([&] { return hub->canReloadAfterUndo(); }));
    ASSERT_TRUE (hub->reloadTrackAfterUndo (5));
    EXPECT_EQ (factory.log.loading, std::vector<int> { 5 }) << "an undo's reload: its track";

    // Closed, the editor hears nothing more.
    editor.reset();
    EXPECT_EQ (processor->getOpenEditor(), nullptr);
    hub->onTracksReleased (1 << 5);
    ASSERT_TRUE (pumpUntil ([&] { return ! hub->isLoadBusy(); }));
}

TEST_F (HubLoad, AnEditorClosedInTheMiddleOfAKitPushLeavesThePushToEndWhole)
{
    const int kit = saveUserProject ("Kit D");
    ASSERT_GE (kit, 0);
    openEditor.reset (processor->createEditor());
    ASSERT_NE (openEditor, nullptr);
    // Twelve tracks' slices after track 4 for the reader to see its end in.
    hub->setPushSlice (100);
    // A GUI message that closes the window, run in the push's own slices.
    auto closedInsidePush = std::make_shared<std::atomic<int>> (-1);
    ring->onCommand = [this, closedInsidePush] (const Command& c) {
        if (c.opcode == kEnd && c.track() == 4)
            juce::MessageManager::callAsync ([this, closedInsidePush] {
                closedInsidePush->store (QMXUIEventManager::isInsideLoadLoop() ? 1 : 0);
                openEditor.reset();
            });
    };
    ASSERT_TRUE (hub->loadPreset (QMXUIEventManager::kKindKit, kit, nullptr, false));
    ASSERT_TRUE (seen (kBegin, 0, 1));
    hub->onTracksReleased (kAllTracks);
    ASSERT_TRUE (loadEnded (*hub));
    ASSERT_TRUE (seen (kEnd, 0, 1));
    EXPECT_EQ (closedInsidePush->load(), 1) << "the editor was closed during the push";
    EXPECT_EQ (openEditor, nullptr);
    EXPECT_EQ (processor->getOpenEditor(), nullptr);
    for (int t = 0; t <= 16; ++t)
        EXPECT_EQ (ring->count (kEnd, t), 1) << "track " << t;
    for (int t = 5; t <= 16; ++t)
        EXPECT_GT (ring->count (kModuleDataRaw, t), 0) << "track " << t << " after the close was pushed";
}

// A drum tile's menu loads a library instrument into its drum, and the
// editor closes while the load runs (the loader started, the engine not yet
// answered). The tile's instrument list goes with the editor; the load
// still lands: the engine gets the drum's track and the working copy holds
// the chosen instrument.
TEST_F (HubLoad, AnInstrumentLoadFromADrumTilesMenuLandsWhenTheEditorClosesMeanwhile)
{
    // The menu's answer: the item of that name.
    struct PickByName : KORVANE_TAVIK_LOWBREL::testing::ScriptedDialogs
    {
        juce::String wanted;
        int runMenu (juce::PopupMenu& menu) override
        {
            for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
                if (it.getItem().subMenu == nullptr && it.getItem().text == wanted)
                    return it.getItem().itemID;
            return 0;
        }
    } dialogs;
    dialogs.wanted = "Deep Kick";
    current()->setInstrumentAttribute (0, "Drum", "1", false);
    current()->setInstrumentAttribute (0, "Generator", "Analog", false);
    current()->setInstrumentAttribute (0, "Drum_name", "Deep Kick", false);
    ASSERT_GE (saveUserProject ("Kit E"), 0);
    current()->setInstrumentAttribute (3, "Drum_name", "Before", false);

    openEditor.reset (processor->createEditor());
    auto* editor = dynamic_cast<QMXEditorComponent*> (openEditor.get());
    ASSERT_NE (editor, nullptr);
    pump (20);
    auto& tile = editor->getContent().getTopPanel().getStudioView().getTile (3);
    tile.showInstrumentMenu();
    auto* loader = hub->getLoader();
    ASSERT_NE (loader, nullptr) << "the menu's choice started a load";
    EXPECT_EQ (hub->getPendingMode(), 2);
    ASSERT_TRUE (loader->isThreadRunning());
    openEditor.reset();
    EXPECT_EQ (processor->getOpenEditor(), nullptr);

    // The track is released for the load, or the load was dropped.
    ASSERT_TRUE (pumpUntil ([&] { return ring->count (kBegin, 4) > 0 || ! hub->isLoadBusy(); }, kGenerousMs));
    ASSERT_EQ (ring->count (kBegin, 4), 1) << "the drum's track is released for the load";
    hub->onTracksReleased (1 << 3);
    ASSERT_TRUE (seen (kEnd, 4, 1));
    EXPECT_GT (ring->count (kModuleDataRaw, 4) + ring->count (kModuleData, 4), 0) << "the instrument was pushed";
    ASSERT_TRUE (loadEnded (*hub));
    EXPECT_EQ (current()->getInstrumentAttribute (3, "Drum_name"), "Deep Kick");
    for (const int t : { 1, 2, 3, 5 })
        EXPECT_EQ (ring->count (kBegin, t), 0) << "only the tile's drum reloads";
}

// The real editor over the real hub: every reload the hub starts makes the
// editor show the project view's current project, whatever it showed
// before, and leaves a project without a style as it is: showing a project
// writes nothing into it.
TEST_F (HubLoad, TheEditorShowsTheCurrentProjectOfEveryReloadTheHubStarts)
{
    current()->setAttribute ("Style", "", false);
    juce::String nightId, dayId;
    ASSERT_GE (saveUserProject ("Night Drive", &nightId), 0);
    ASSERT_GE (saveUserProject ("Day Drive", &dayId), 0);
    // Taken once both are saved: each save sorts the results anew.
    const int nightDrive = resultIndexOf (*processor, nightId);
    const int dayDrive = resultIndexOf (*processor, dayId);
    openEditor.reset (processor->createEditor());
    auto* editor = dynamic_cast<QMXEditorComponent*> (openEditor.get());
    ASSERT_NE (editor, nullptr);
    auto* view = processor->getProjectFilterManager();
    auto* stale = view->getResult (dayDrive);
    ASSERT_NE (stale, nullptr);

    // A project: its end makes it the editor's, as the engine is released.
    ASSERT_TRUE (hub->loadPreset (QMXUIEventManager::kKindProject, nightDrive, nullptr, false));
    ASSERT_TRUE (seen (kBegin, 0, 1));
    ASSERT_NE (editor->getCurrentPreset(), nullptr);
    EXPECT_EQ (editor->getCurrentPreset(), view->getCurrentPreset());
    EXPECT_EQ (editor->getCurrentPreset()->getName(), "Night Drive");
    EXPECT_EQ (editor->getCurrentPreset()->getAttribute ("Style"), "");
    hub->onTracksReleased (kAllTracks);
    ASSERT_TRUE (loadEnded (*hub));

    // An instrument operation: its end, for both its tracks.
    editor->setCurrentPreset (stale);
    ASSERT_TRUE (hub->swapInstruments (2, 7));
    ASSERT_TRUE (pumpUntil ([&] { return hub->getWaitingMode() == 3; }, kGenerousMs));
    EXPECT_EQ (editor->getCurrentPreset(), view->getCurrentPreset());
    hub->onTracksReleased ((1 << 2) | (1 << 7));
    ASSERT_TRUE (loadEnded (*hub));

    // An undo's reload: at once, as it starts.
    editor->setCurrentPreset (stale);
    ASSERT_TRUE (pumpUntil ([&] { return hub->canReloadAfterUndo(); }, kGenerousMs));
    ASSERT_TRUE (hub->reloadTrackAfterUndo (5));
    EXPECT_EQ (editor->getCurrentPreset(), view->getCurrentPreset());
    hub->onTracksReleased (1 << 5);
    ASSERT_TRUE (loadEnded (*hub));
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

    /** The loudest main-output sample while pad 0 plays for 0.3 s of
        audio (however long the audio thread takes to render it). The note
        is released before the next one starts, so each call plays a note
        of its own. */
    float padLevel()
    {
        peak = 0.0f;
        heldBlocks = 0;
        noteOn = true;
        pumpUntil ([this] { return heldBlocks.load() >= kNoteBlocks; }, kGenerousMs);
        noteOn = false;
        pumpUntil ([this] { return ! noteSounding.load(); }, kGenerousMs);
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
    static constexpr int kNoteBlocks = 44100 * 3 / 10 / kBlock;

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
            {
#ifdef QMX_COUNTS_LOCK_WAITS
                LockWaitCounter::Scope scope;
#endif
                processor->processBlock (buffer, midi);
#ifdef QMX_COUNTS_LOCK_WAITS
                audioLockWaits.fetch_add (scope.count());
#endif
            }
            noteSounding = held;
            if (held)
                heldBlocks.fetch_add (1);
            float loudest = std::max (buffer.getMagnitude (0, 0, kBlock), buffer.getMagnitude (1, 0, kBlock));
            if (held && loudest > peak.load())
                peak = loudest;
            if (held)
                lastHeldLevel = loudest;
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
    /** The main output's level in the last block the note was held. */
    std::atomic<float> lastHeldLevel { 0.0f };
    std::atomic<int> heldBlocks { 0 };
    /** Times the audio thread found a lock held (counted where the test
        build interposes the lock calls, which a sanitizer owns otherwise). */
    std::atomic<std::size_t> audioLockWaits { 0 };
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

// Two instances in one process, as a host with two tracks of the plug-in
// has them, each played by its own audio thread: a kit load in the other
// leaves this one playing as it did, on its own project, with nothing of
// the load in its hub or its undo history; so does the other's closing.
TEST_F (HubLoadPlaying, AKitLoadInAnotherInstanceLeavesThisOnePlayingAsItWas)
{
    // This instance plays the analog voice on pad 0 and a sample on pad 1.
    test::buildAnalogProgram (*workingCopy().getTrackProgramPreset (1), 1);
    const auto wav = temp.root().getChildFile ("hit.wav");
    writeWav (wav);
    hub->setParameterValue (2520, 3.0f, false, false, true, false, false, false, false);
    current()->setInstrumentAttribute (1, QMXPreset::pathKey (0), wav.getFullPathName(), false);
    juce::String kitId;
    ASSERT_GE (saveUserProject ("Shared Kit", &kitId), 0);
    ASSERT_TRUE (hub->applyKitToEngine());
    ASSERT_TRUE (loadEnded (*hub));
    ASSERT_TRUE (heardWithin (kGenerousMs, true)) << "pushes lost " << hub->getLostPushes();
    const float reference = padLevel();
    ASSERT_GT (reference, 0.01f);
    // The voice sustains: a note still sounds as it is let go.
    const float referenceEnd = lastHeldLevel.load();
    ASSERT_GT (referenceEnd, reference * 0.5f);
    auto* ownProject = processor->getCurrentProject();
    const bool couldUndo = processor->getUndoManager().canUndo();
    // This instance's editor hears whatever its hub tells of loads.
    test_support::RecordingEditorFactory factory;
    std::unique_ptr<juce::AudioProcessorEditor> ownEditor (processor->createEditor());
    ASSERT_NE (ownEditor, nullptr);

    const auto lockWaitsBefore = audioLockWaits.load();
    std::unique_ptr<QMXAudioProcessor> other (createQMXAudioProcessor (true));
    ASSERT_NE (other, nullptr);
    other->prepareToPlay (44100.0, kBlock);
    std::atomic<bool> stopOther { false };
    std::thread otherAudio ([&] {
        juce::AudioBuffer<float> buffer (34, kBlock);
        juce::MidiBuffer midi;
        while (! stopOther)
        {
            buffer.clear();
            other->processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });
    // A failed assertion still ends the other's audio thread before the other goes.
    struct StopOnExit
    {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~StopOnExit()
        {
            stop = true;
            if (thread.joinable())
                thread.join();
        }
    } stopOnExit { stopOther, otherAudio };
    auto& otherHub = *other->getHub();
    const int index = resultIndexOf (*other, kitId);
    ASSERT_GE (index, 0);

    std::vector<float> levels, endLevels;
    bool ownHubTouched = false;
    const auto listen = [&] {
        levels.push_back (padLevel());
        endLevels.push_back (lastHeldLevel.load());
        ownHubTouched = ownHubTouched || hub->isLoadBusy() || hub->getWaitingMode() != 0 || hub->getPendingMode() != -1;
    };
    ASSERT_TRUE (otherHub.loadPreset (QMXUIEventManager::kKindKit, index, nullptr, false));
    const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (kGenerousMs);
    do
        listen();
    while ((otherHub.isLoadBusy() || otherHub.getWaitingMode() != 0 || ! other->getUndoManager().canUndo())
           && juce::Time::getMillisecondCounter() < until);
    EXPECT_FALSE (otherHub.isLoadBusy()) << "the other instance's load ended";
    EXPECT_TRUE (other->getUndoManager().canUndo()) << "and is in its own history";
    const auto duringLoad = levels.size();

    stopOther = true;
    otherAudio.join();
    other.reset();
    listen();
    listen();
    ownEditor.reset();

    for (size_t i = 0; i < levels.size(); ++i)
    {
        EXPECT_GT (levels[i], reference * 0.5f) << "note " << i << (i < duringLoad ? " during" : " after") << " the other's load";
        EXPECT_LT (levels[i], reference * 2.0f) << "note " << i;
        EXPECT_GT (endLevels[i], referenceEnd * 0.5f) << "note " << i << " still sounded as it was let go";
    }
    EXPECT_EQ (audioLockWaits.load() - lockWaitsBefore, 0u)
        << "this instance's audio thread waited for a lock while the other was made, loaded and closed";
    EXPECT_FALSE (ownHubTouched) << "this instance's hub took part in the other's load";
    EXPECT_TRUE (factory.log.loading.empty()) << "this instance's editor was told of a load";
    EXPECT_TRUE (factory.log.progress.empty()) << "this instance's editor was shown the other's progress";
    EXPECT_EQ (processor->getCurrentProject(), ownProject);
    EXPECT_EQ (processor->getUndoManager().canUndo(), couldUndo) << "the other's load is not in this history";
}
