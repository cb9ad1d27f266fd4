// State sets and the audio thread, through the built .so as a raw host
// drives it: a chunk set on another thread while the host plays never makes
// the audio thread wait or allocate, process calls out of order (suspended,
// before the resume, more frames than declared) render silence without
// allocating, and a state set lets go of what the state before it held.

#include "support/AllocationCounter.h"
#include "support/LockWaitCounter.h"
#include "support/RawHostSession.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 256;

std::shared_ptr<rawvst::Library> library() { return test_support::rawHostLibrary(); }

std::unique_ptr<rawvst::Instance> open (const std::shared_ptr<rawvst::Library>& lib, const char* project)
{
    return test_support::openRawHost (lib, project, kRate, kBlock);
}

float outputPeak (rawvst::Instance& instance, int frames)
{
    float p = 0.0f;
    for (int c = 0; c < instance.numOutputs(); ++c)
        for (int i = 0; i < frames; ++i)
            p = std::max (p, std::abs (instance.output (c)[i]));
    return p;
}

/** Of `blocks` host blocks (a second and more: the steps hit every half
    second), how many sound. */
int soundingBlocks (rawvst::Instance& instance, int blocks)
{
    int sounding = 0;
    for (int i = 0; i < blocks; ++i)
    {
        instance.process (kBlock);
        sounding += outputPeak (instance, kBlock) > 0.0f ? 1 : 0;
    }
    return sounding;
}
} // namespace

TEST (RawHostLoadSwap, ChunkSetsAndParametersFromOtherThreadsNeverMakeTheAudioThreadWaitOrAllocate)
{
    TempSettings temp;
    auto lib = library();
    ASSERT_NE (lib, nullptr);
    auto instance = open (lib, "stored-steps");
    ASSERT_NE (instance, nullptr);
    const auto chunk = instance->getChunk();
    ASSERT_FALSE (chunk.empty());
    // Warm: the first blocks touch what the engine keeps.
    for (int i = 0; i < 64; ++i)
        instance->process (kBlock);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    size_t allocations = 0, lockWaits = 0, locks = 0;
    std::thread audio ([&] {
        const auto start = std::chrono::steady_clock::now();
        // The plug-in knows its audio thread once it has rendered there.
        instance->process (kBlock);
        int done = kBlock;
        while (! stop)
        {
            AllocationCounter::Scope allocationScope;
            LockWaitCounter::Scope lockScope;
            // Automation from the audio thread, between and around blocks.
            instance->setParameter (39, static_cast<float> (done % 100) / 100.0f);
            instance->process (kBlock);
            allocations += allocationScope.count();
            lockWaits += lockScope.count();
            locks += lockScope.locks();
            done += kBlock;
            blocks.store (done / kBlock);
            std::this_thread::sleep_until (start + std::chrono::microseconds (int64_t (done * 1e6 / kRate)));
        }
    });
    std::thread automation ([&] {
        for (int i = 0; ! stop; ++i)
        {
            instance->setParameter (57, static_cast<float> (i % 50) / 50.0f);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });
    for (int set = 0; set < 5; ++set)
    {
        instance->setChunk (chunk.data(), chunk.size());
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    while (blocks.load() < 64)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    stop = true;
    automation.join();
    audio.join();
    EXPECT_EQ (lockWaits, 0u) << "the audio thread waited for a lock";
    EXPECT_EQ (locks, 0u) << "the audio thread took a lock (a wait whenever another thread holds it)";
    EXPECT_EQ (allocations, 0u) << "the audio thread allocated";
}

TEST (RawHostLoadSwap, ProcessCallsOutOfOrderRenderSilenceAndAllocateNothing)
{
    TempSettings temp;
    auto lib = library();
    ASSERT_NE (lib, nullptr);
    auto instance = open (lib, "stored-steps");
    ASSERT_NE (instance, nullptr);
    ASSERT_GT (soundingBlocks (*instance, 200), 0) << "the steps play";

    auto silentWithoutAllocating = [&] (const char* what) {
        for (int i = 0; i < 8; ++i)
        {
            AllocationCounter::Scope allocations;
            instance->process (kBlock);
            EXPECT_EQ (allocations.count(), 0u) << what;
            EXPECT_EQ (outputPeak (*instance, kBlock), 0.0f) << what;
        }
    };
    instance->suspend();
    silentWithoutAllocating ("while suspended");
    instance->resume();
    for (int i = 0; i < 16; ++i)
        instance->process (kBlock);

    // More frames than the host declared.
    instance->declareBlockSize (kBlock / 4);
    silentWithoutAllocating ("more frames than declared");
    instance->declareBlockSize (kBlock);
    EXPECT_GT (soundingBlocks (*instance, 200), 0) << "a resumed instance plays again";
}

TEST (RawHostLoadSwap, ProcessBeforeTheFirstResumeIsSilentAndPreparesNothing)
{
    TempSettings temp;
    auto lib = library();
    ASSERT_NE (lib, nullptr);
    auto instance = open (lib, nullptr);
    ASSERT_NE (instance, nullptr);
    instance->suspend();
    // A chunk set while suspended, then process before any resume.
    auto source = open (lib, "stored-steps");
    const auto chunk = source->getChunk();
    instance->setChunk (chunk.data(), chunk.size());
    for (int i = 0; i < 8; ++i)
    {
        AllocationCounter::Scope allocations;
        instance->process (kBlock);
        EXPECT_EQ (allocations.count(), 0u);
        EXPECT_EQ (outputPeak (*instance, kBlock), 0.0f);
    }
    instance->resume();
    EXPECT_GT (soundingBlocks (*instance, 400), 0) << "the restored steps play once resumed";
}

TEST (RawHostLoadSwap, AStateSetLetsGoOfWhatThePreviousStateHeld)
{
    TempSettings temp;
    auto lib = library();
    ASSERT_NE (lib, nullptr);
    auto source = open (lib, "stored-steps");
    ASSERT_NE (source, nullptr);
    const auto chunk = source->getChunk();
    source.reset();
    auto instance = open (lib, nullptr);
    ASSERT_NE (instance, nullptr);
    auto setOnce = [&] {
        instance->setChunk (chunk.data(), chunk.size());
        for (int i = 0; i < 4; ++i)
            instance->process (kBlock);
    };
    // The first few sets make what any later one reuses.
    for (int i = 0; i < 3; ++i)
        setOnce();
    const auto afterOne = rawvst::residentBytes();
    for (int i = 0; i < 100; ++i)
        setOnce();
    const auto afterMany = rawvst::residentBytes();
    const double grownMb = (static_cast<double> (afterMany) - static_cast<double> (afterOne)) / (1024.0 * 1024.0);
    EXPECT_LT (grownMb, 5.0) << "resident memory grew by " << grownMb << " MB over 100 state sets";
}
