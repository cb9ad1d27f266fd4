// The hardware controller playing an instance, end to end in process: the
// user takes the controller, the simulated controller is found on the ports,
// its pad press reaches the processor as a controller event and the pad's
// track sounds; giving the controller back says goodbye to it.

#include "plugin/QMXAudioProcessor.h"

#include "controller/QMXHWMapper.h"
#include "controller/QMXHWMsgManager.h"
#include "engine/bridge/QMXKernelEventDispatcher.h"
#include "engine/FirstSoundSupport.h"
#include "engine/kernel/ProgramLoad.h"
#include "support/FakeMidiPorts.h"
#include "support/PortsInputBackend.h"
#include "support/SimulatedController.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;
using namespace KORVANE_TAVIK_LOWBREL::ControllerProtocol;

namespace
{
constexpr int kTrackNumber = 3;
constexpr int kTrack = kTrackNumber - 1;
constexpr int kControllerOwner = 3215;

class ControllerPadDrive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ (QMXHWMapper::getInstance(), nullptr) << "the mapper is made with this test's ports";
        QMXHWMapper::usePortsForNextInstance (&ports, &inputs);
        processor.reset (createQMXAudioProcessor (true));
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (44100.0, kEngineBlockFrames);
        kernel = processor->getKernel();
        ASSERT_NE (kernel, nullptr);
        processor->getEventDispatcher()->stopPolling();

        // The default project's kit, and the analog program on track 3.
        AudioKernelProxy& proxy = kernel->kernelProxy();
        QMXProjectPreset project;
        ASSERT_TRUE (pushKitData (proxy, project, [this] { blocks (1); }));
        ASSERT_TRUE (proxy.pushBeginProgramLoad (kTrackNumber));
        ASSERT_EQ (drainUntilEvent (proxy, TrackLoad::kTracksLoadedEvent, [this] { blocks (1); }, 64), 1 << kTrack);
        QMXProgramPreset preset;
        buildAnalogProgram (preset, kTrackNumber);
        ASSERT_TRUE (pushProgramData (proxy, preset, kTrackNumber, [this] { blocks (1); }));
        ASSERT_TRUE (proxy.pushEndProgramLoad (kTrackNumber));
        ASSERT_EQ (drainUntilEvent (proxy, TrackLoad::kTracksReadyEvent, [this] { blocks (1); }, 64), 1 << kTrack);
    }

    void TearDown() override
    {
        other.reset();
        processor.reset();
        QMXHWMapper::usePortsForNextInstance (nullptr, nullptr);
    }

    /** Host blocks of one engine block; the peak of the main output. */
    float blocks (int count) { return blocksOf (*processor, count); }

    static float blocksOf (QMXAudioProcessor& p, int count)
    {
        juce::AudioBuffer<float> buffer (34, kEngineBlockFrames);
        juce::MidiBuffer midi;
        float peak = 0.0f;
        for (int b = 0; b < count; ++b)
        {
            buffer.clear();
            p.processBlock (buffer, midi);
            peak = std::max ({ peak, buffer.getMagnitude (0, 0, kEngineBlockFrames), buffer.getMagnitude (1, 0, kEngineBlockFrames) });
        }
        return peak;
    }

    /** The message loop and the audio blocks run until `done` holds. */
    bool runUntil (const std::function<bool()>& done, int timeoutMs)
    {
        const uint32_t end = juce::Time::getMillisecondCounter() + static_cast<uint32_t> (timeoutMs);
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            blocks (1);
            if (other != nullptr)
                blocksOf (*other, 1);
        }
        return true;
    }

    uint32_t voices() const { return kernel->voiceList().trackMask (kTrack); }

    FakeMidiPorts ports;
    QMXMidiInputs inputs { std::make_unique<PortsInputBackend> (ports) };
    SimulatedController controller { ports, "Tavik", kModeInstrument };
    TempSettings temp;
    std::unique_ptr<QMXAudioProcessor> processor;
    QMXSoftwareKernel* kernel = nullptr;
    std::unique_ptr<QMXAudioProcessor> other;
};
} // namespace

TEST_F (ControllerPadDrive, APadPressOfTheControllerSoundsItsTrackAndReleasingSaysGoodbye)
{
    ASSERT_TRUE (controller.ready());
    EXPECT_EQ (processor->getParameter (kControllerOwner), 0.0f);
    processor->serviceControllerOwnership();
    // The owner and the version are separate actions: both are waited for.
    ASSERT_TRUE (runUntil ([this] {
        return processor->getParameter (kControllerOwner) == 1.0f && processor->getParameter (3218) == 2.0f;
    }, 5000));
    EXPECT_EQ (processor->getParameter (3216), 1.0f) << "the firmware version's major part";
    EXPECT_EQ (processor->getParameter (3218), 2.0f);
    EXPECT_EQ (blocks (8), 0.0f) << "silent before the pad";

    ASSERT_TRUE (controller.send ({ 0x90, static_cast<uint8_t> (kTrack), 110 }));
    blocks (1);
    EXPECT_NE (voices(), 0u) << "the pad's press reached its track";
    EXPECT_GT (blocks (400), 0.01f) << "and it sounds on the main pair";
    ASSERT_TRUE (controller.send ({ 0x80, static_cast<uint8_t> (kTrack), 0 }));
    ASSERT_TRUE (runUntil ([this] { return voices() == 0u; }, 3000)) << "its release ends the voice";

    processor->serviceControllerOwnership();
    blocks (1);
    EXPECT_EQ (processor->getParameter (kControllerOwner), 0.0f);
    ASSERT_TRUE (runUntil ([this] { return controller.framesWith (static_cast<uint8_t> (SentCommand::goodbye)) == 1; }, 3000));

    // A pad now reaches no instance.
    ASSERT_TRUE (controller.send ({ 0x90, static_cast<uint8_t> (kTrack), 110 }));
    blocks (2);
    EXPECT_EQ (voices(), 0u);
}

// A second instance takes the controller: the first's owner parameter and
// version go to 0, the second's show the controller; when the second
// closes it says goodbye, and the first can take the controller again.
TEST_F (ControllerPadDrive, AnotherInstanceTakesTheControllerOver)
{
    ASSERT_TRUE (controller.ready());
    processor->serviceControllerOwnership();
    ASSERT_TRUE (runUntil ([this] { return processor->getParameter (kControllerOwner) == 1.0f; }, 5000));

    other.reset (createQMXAudioProcessor (true));
    ASSERT_NE (other, nullptr);
    other->prepareToPlay (44100.0, kEngineBlockFrames);
    other->getEventDispatcher()->stopPolling();
    other->serviceControllerOwnership();
    ASSERT_TRUE (runUntil ([this] {
        return other->getParameter (kControllerOwner) == 1.0f && other->getParameter (3216) == 1.0f;
    }, 3000)) << "the new owner shows the controller's version";
    ASSERT_TRUE (runUntil ([this] {
        return processor->getParameter (kControllerOwner) == 0.0f && processor->getParameter (3216) == 0.0f;
    }, 3000)) << "the old owner's version goes to 0";
    EXPECT_EQ (controller.framesWith (static_cast<uint8_t> (SentCommand::goodbye)), 0) << "a takeover keeps the connection";

    other.reset();
    EXPECT_EQ (controller.framesWith (static_cast<uint8_t> (SentCommand::goodbye)), 1) << "the closing owner releases it";
    processor->serviceControllerOwnership();
    ASSERT_TRUE (runUntil ([this] { return processor->getParameter (kControllerOwner) == 1.0f; }, 5000));
}
