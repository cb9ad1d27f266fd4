// The project an instance starts on, read on a thread of its own after the
// open: it arrives on the message thread while the audio thread renders,
// and a host state set from the host's own thread meanwhile replaces it for
// good. Run under the thread sanitizer as well.

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "data/preset/QMXPreset.h"
#include "library/QMXPresetManager.h"
#include "plugin/QMXAudioProcessor.h"
#include "plugin/QMXPresetChunkManager.h"
#include "plugin/QMXUIEventManager.h"

#include "support/MessagePump.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using namespace KORVANE_TAVIK_LOWBREL;

namespace startUpProject
{
std::unique_ptr<QMXAudioProcessor> makeInstance()
{
    return std::unique_ptr<QMXAudioProcessor> (createQMXAudioProcessor (true));
}

// Asks through the vendor-specific call, whose index is the four characters packed into an integer
// with the first in the highest byte. A reply of 2 is taken as "the start-up read is still
// pending"; every other reply counts as done.
bool stillReading (QMXAudioProcessor& instance)
{
    return instance.handleVstManufacturerSpecific (static_cast<juce::int32> (juce::ByteOrder::bigEndianInt ("QMXr")), 0,
                                                   nullptr, 0.0f)
        == 2;
}

/** Host blocks on a thread of their own until stopped, under the callback
    lock as the framework's plug-in wrapper renders them. */
class AudioThread
{
public:
    // The thread starts inside the initialiser list and keeps a reference to the instance, so the
    // instance must outlive this object. The tests do that by declaring it in an inner block.
    explicit AudioThread (QMXAudioProcessor& instance)
        : mThread ([this, &instance] {
              juce::AudioBuffer<float> buffer (instance.getTotalNumOutputChannels(), 512);
              juce::MidiBuffer midi;
              while (! mStop.load())
              {
                  {
                      // Held for one block only: the lock is released before the sleep, which
                      // gives other threads a chance to take it between blocks.
                      const juce::ScopedLock lock (instance.getCallbackLock());
                      if (! instance.isSuspended())
                          instance.processBlock (buffer, midi);
                  }
                  // 512 frames at 44100 Hz last about 11.6 ms, so a 2 ms pause renders more often
                  // than a real device would and gives more chances to overlap the project's
                  // arrival.
                  std::this_thread::sleep_for (std::chrono::milliseconds (2));
              }
          })
    {
    }
    // Joining here also covers a failed ASSERT, which returns early from the test: the thread is
    // gone before the instance is destroyed.
    ~AudioThread()
    {
        mStop.store (true);
        mThread.join();
    }

private:
    // Declared before the thread because members are initialised in declaration order, and the
    // loop reads this flag as soon as it runs.
    std::atomic<bool> mStop { false };
    std::thread mThread;
};

// Four different indices, so swapped arguments would address another cell.
constexpr int kBank = 2, kPattern = 7, kStep = 5, kTrack = 3;

/** A user project (the built-in default with one trig) made the library's
    preferred one; the default's host state in `defaultState`. */
class StartUpProject : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto maker = makeInstance();
        ASSERT_NE (maker, nullptr);
        // Taken before the trig is set, so restoring this state must leave the trig's cell empty.
        maker->getStateInformation (defaultState);
        auto* hub = maker->getHub();
        auto& copy = *hub->getChunkManager();
        copy.getPatternRecallInfoReader()->setStepTrig (kBank, kPattern, kStep, kTrack, 1);
        auto* preset = dynamic_cast<QMXPreset*> (QMXPresetManager::getInstance()->duplicatePreset (
            copy.getChunkInterface(), hub->getCurrentProjectPreset(), false, "Start Here"));
        ASSERT_NE (preset, nullptr);
        ASSERT_TRUE (preset->setFileAndSave (copy.getChunkInterface(), preset->getFile()).wasOk());
        projectId = preset->getId();
        projectFile = preset->getFile();

        juce::MemoryOutputStream preferred;
        // The preference is an integer 0 followed by the id with its terminating zero, hence the
        // one byte added to the UTF-8 length.
        preferred.writeInt (0);
        preferred.write (projectId.toRawUTF8(), projectId.getNumBytesAsUTF8() + 1);
        ASSERT_TRUE (temp.root().getChildFile ("library").getChildFile ("prefered_preset_0.prefs")
                         .replaceWithData (preferred.getData(), preferred.getDataSize()));
    }
    // The environment outlives a test, so the delay is removed here, also after a failure, lest it
    // slow the next test's read.
    void TearDown() override { ::unsetenv ("QMX_TEST_START_UP_READ_DELAY_MS"); }

    static bool hasTheTrig (QMXAudioProcessor& instance)
    {
        return instance.getHub()->getChunkManager()->getPatternRecallInfoReader()->getStepTrig (kBank, kPattern, kStep,
                                                                                               kTrack)
            != 0;
    }
    static juce::String currentId (QMXAudioProcessor& instance)
    {
        // With no current project the id reads as an empty string, so callers can compare without
        // a null check.
        auto* current = instance.getHub()->getCurrentProjectPreset();
        return current != nullptr ? current->getId() : juce::String();
    }

    TempSettings temp;
    juce::MemoryBlock defaultState;
    juce::String projectId;
    juce::File projectFile;
};
} // namespace startUpProject

namespace startUpProject
{
TEST_F (StartUpProject, ArrivesOnTheMessageThreadWhileTheAudioThreadRenders)
{
    ::setenv ("QMX_TEST_START_UP_READ_DELAY_MS", "100", 1);
    auto instance = makeInstance();
    ASSERT_NE (instance, nullptr);
    // Proves the read is still pending, so the missing trig below shows the interim state and not
    // a failed load.
    ASSERT_TRUE (stillReading (*instance));
    EXPECT_FALSE (hasTheTrig (*instance)) << "the built-in default meanwhile";
    instance->prepareToPlay (44100.0, 512);
    {
        AudioThread audio (*instance);
        ASSERT_TRUE (pumpUntil ([&] { return ! stillReading (*instance); }, 10000));
    }
    // Checked after the audio thread has been joined, so nothing renders while the pattern is
    // read.
    EXPECT_TRUE (hasTheTrig (*instance));
    EXPECT_EQ (currentId (*instance), projectId);
}

TEST_F (StartUpProject, AHostStateFromTheHostsThreadReplacesItForGood)
{
    ::setenv ("QMX_TEST_START_UP_READ_DELAY_MS", "150", 1);
    auto instance = makeInstance();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (44100.0, 512);
    ASSERT_TRUE (stillReading (*instance));
    {
        AudioThread audio (*instance);
        // The loop below runs before the join: joining first would block the message thread, and
        // the read could not arrive while the state is being set.
        std::thread host ([&] { instance->setStateInformation (defaultState.getData(), static_cast<int> (defaultState.getSize())); });
        // The message thread runs on meanwhile, past the held-back read.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (400);
        host.join();
        // Delivers whatever was still queued when the host thread ended.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }
    // The read must be over, or the missing trig would only mean that it had not arrived yet.
    EXPECT_FALSE (stillReading (*instance));
    EXPECT_FALSE (hasTheTrig (*instance)) << "the read start-up project came in after the host's state";
    EXPECT_NE (currentId (*instance), projectId);
}

TEST_F (StartUpProject, AProjectWhoseDataCannotBeReadIsNotMadeCurrentAndItsFileIsLeftAsItWas)
{
    // Its framing is whole, so the library lists it; its compressed data is not.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (projectFile.loadFileAsData (bytes));
    // Keeps the subtraction of 64 below from wrapping around and leaves the start of the file
    // untouched.
    ASSERT_GT (bytes.getSize(), 200u);
    auto* data = static_cast<char*> (bytes.getData());
    // XOR with a nonzero value changes each of the last 64 bytes, 0x00 becoming 0x5A for example,
    // while the file size stays the same.
    for (size_t i = bytes.getSize() - 64; i < bytes.getSize(); ++i)
        data[i] = static_cast<char> (data[i] ^ 0x5A);
    ASSERT_TRUE (projectFile.replaceWithData (bytes.getData(), bytes.getSize()));

    auto instance = makeInstance();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return ! stillReading (*instance); }, 10000));
    EXPECT_NE (currentId (*instance), projectId);
    EXPECT_FALSE (hasTheTrig (*instance));
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    // Destroyed before the file is read back, so a write made during destruction would show as
    // well.
    instance.reset();
    juce::MemoryBlock after;
    ASSERT_TRUE (projectFile.loadFileAsData (after));
    EXPECT_TRUE (after == bytes) << "nothing was saved into it";
}
} // namespace startUpProject
