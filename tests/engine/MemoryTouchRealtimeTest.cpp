#include "FirstSoundSupport.h"
#include "ProgramLoadSupport.h"

#include "engine/kernel/EngineConstants.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
long threadMinorFaults()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

void sleepBriefly()
{
    std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

/** One audio thread for every kernel a test gives it, so the thread's own
    stack and the code it runs are warm after the first. It renders blocks
    of the current kernel without pause and publishes its minor page faults
    and the main pair's peak after each block. */
class AudioThread
{
public:
    AudioThread() : mThread ([this] { run(); }) {}

    ~AudioThread()
    {
        mRunning.store (false);
        mThread.join();
    }

    void play (QMXSoftwareKernel* kernel)
    {
        mKernel.store (kernel);
        waitBlocks (2);
        mPeak.store (0.0f);
    }

    /** Stops rendering the kernel (after the block under way). */
    void stop()
    {
        mKernel.store (nullptr);
        waitBlocks (2);
    }

    void waitBlocks (int count) const
    {
        const long until = mBlocks.load() + count;
        while (mBlocks.load() < until)
            sleepBriefly();
    }

    long faults() const { return mFaults.load(); }
    float peak() const { return mPeak.load(); }

private:
    void run()
    {
        while (mRunning.load())
        {
            if (QMXSoftwareKernel* kernel = mKernel.load())
            {
                kernel->renderBlock (nullptr, 0, kOutputChannels, mOut, kEngineBlockFrames);
                float peak = mPeak.load (std::memory_order_relaxed);
                for (int i = 0; i < 2 * kEngineBlockFrames; ++i)
                    peak = std::max (peak, std::abs (mOut[i]));
                mPeak.store (peak, std::memory_order_relaxed);
            }
            mFaults.store (threadMinorFaults());
            mBlocks.fetch_add (1);
            std::this_thread::yield();
        }
    }

    float mOut[kOutputChannels * kEngineBlockFrames] {};
    std::atomic<QMXSoftwareKernel*> mKernel { nullptr };
    std::atomic<bool> mRunning { true };
    std::atomic<long> mBlocks { 0 };
    std::atomic<long> mFaults { 0 };
    std::atomic<float> mPeak { 0.0f };
    std::thread mThread;
};

/** Reads ring 2 (as the event dispatcher does) until an event of `kind`. */
bool waitForEvent (AudioKernelProxy& proxy, uint32_t kind)
{
    for (int i = 0; i < 4000; ++i)
    {
        CommandMessage m;
        while (proxy.popEvent (m))
            if ((m.words[1] & 0xFF) == kind)
                return true;
        sleepBriefly();
    }
    return false;
}

/** The default project's kit and the analog program on track 1 loaded
    over ring 1 while the audio thread renders, then notes played; the
    thread's minor page faults from the start of the load to the end. */
long faultsOfALoadedKitPlaying (AudioThread& audio, float& peak)
{
    // The fake records the kernel's parameter writes: its storage is made
    // and touched here, so only the engine's own memory is measured.
    FakeProcessor processor;
    processor.writes.resize (200000);
    processor.writes.clear();
    processor.controllerEvents.resize (10000);
    processor.controllerEvents.clear();
    MapReader reader;
    auto patterns = std::make_unique<QMXPatternRecallInfoReader>();
    KernelPtr kernel (QMXSoftwareKernel::create());
    EXPECT_NE (kernel, nullptr);
    if (kernel == nullptr)
        return -1;
    kernel->setProcessorLinks (nullptr, &processor, &processor, nullptr, nullptr);
    kernel->initialise();
    kernel->attachKernel (patterns.get(), &reader);
    AudioKernelProxy& proxy = kernel->kernelProxy();

    audio.play (kernel.get());
    const long before = audio.faults();

    constexpr int kTrackNumber = 1;
    EXPECT_TRUE (proxy.pushBeginProgramLoad (kTrackNumber));
    EXPECT_TRUE (waitForEvent (proxy, TrackLoad::kTracksLoadedEvent));
    QMXProgramPreset preset;
    buildAnalogProgram (preset, kTrackNumber);
    EXPECT_TRUE (pushProgramData (proxy, preset, kTrackNumber, sleepBriefly));
    EXPECT_TRUE (proxy.pushEndProgramLoad (kTrackNumber));
    EXPECT_TRUE (waitForEvent (proxy, TrackLoad::kTracksReadyEvent));

    QMXProjectPreset project;
    EXPECT_TRUE (pushKitData (proxy, project, sleepBriefly));
    audio.waitBlocks (8);

    const int channel = kernel->program (kTrackNumber - 1)->midiChannel();
    for (int key : { 60, 64, 67 })
    {
        EXPECT_TRUE (proxy.pushGuiMidi (0x90 | channel, key, 100));
        audio.waitBlocks (200);
        EXPECT_TRUE (proxy.pushGuiMidi (0x80 | channel, key, 0));
        audio.waitBlocks (50);
    }
    const long faults = audio.faults() - before;
    peak = audio.peak();
    audio.stop();
    return faults;
}
} // namespace

// Memory the kit and its program use is committed on the message thread
// when they load: the audio thread that builds them and plays them takes no
// page fault. The first round warms the thread and the code; the second
// kernel's memory is all new.
TEST (MemoryTouch, TheAudioThreadTakesNoPageFaultWhileALoadedKitLoadsAndPlays)
{
    AudioThread audio;
    float peak = 0.0f;
    faultsOfALoadedKitPlaying (audio, peak);
    ASSERT_GT (peak, 0.01f) << "the kit plays the program's notes";

    peak = 0.0f;
    EXPECT_EQ (faultsOfALoadedKitPlaying (audio, peak), 0);
    EXPECT_GT (peak, 0.01f);
}
