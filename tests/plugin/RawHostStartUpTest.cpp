// An instance opened on the factory library through the built .so, as a
// real-time host opens it: the project it starts on is read off the open and
// then played (without the audio thread allocating, and under 92 MB resident
// at the peak), and a close or a host chunk that comes while it is still
// being read is handled as it would be once read; the start project's chunk
// set again and again into an instance a host keeps playing on its own
// thread.

#include "RawVstHost.h"

#include "FactoryContent.h"

#include "support/AllocationCounter.h"
#include "support/TempSettings.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace rawHostStartUp
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 256;
const juce::File kSamples (QMX_FACTORY_SAMPLES);
const juce::String kGridId ("tavik-factory-grid-sixteen");
const juce::String kPulseId ("tavik-factory-analog-pulse");

int fourCc (const char* code)
{
    return static_cast<int> (juce::ByteOrder::bigEndianInt (code));
}

/** The id the plug-in's chunk starts with: its current project's. */
juce::String projectIdOf (const std::vector<uint8_t>& chunk)
{
    if (chunk.empty())
        return {};
    juce::MemoryInputStream compressed (chunk.data(), chunk.size(), false);
    juce::GZIPDecompressorInputStream zlib (compressed);
    return zlib.readString();
}

/** The factory library in a fresh settings folder, the last project (when
    given) written as a closed instance leaves it. */
class RawHostStartUp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto written = KORVANE_TAVIK_LOWBREL::factory::writeFactoryContent (
            kSamples, temp.root().getChildFile ("library"), temp.root().getChildFile ("resources"));
        ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();
        std::string error;
        lib = rawvst::Library::load (QMX_VST_PATH, error);
        ASSERT_NE (lib, nullptr) << error;
    }
    void TearDown() override { ::unsetenv ("QMX_TEST_START_UP_READ_DELAY_MS"); }

    std::unique_ptr<rawvst::Instance> open()
    {
        std::string error;
        rawvst::Transport stopped;
        stopped.playing = false;
        auto instance = rawvst::Instance::open (lib, kRate, kBlock, stopped, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    juce::File lastPresetFile() const { return temp.settings().getChildFile ("last_preset.prefs"); }

    /** The id the last instance closed left as the one to reopen (the
        settings file is the framework's properties XML). */
    juce::String lastProjectId() const
    {
        const auto xml = juce::parseXML (lastPresetFile());
        const auto* value = xml != nullptr ? xml->getChildByAttribute ("name", "filterState") : nullptr;
        juce::MemoryBlock block;
        if (value == nullptr || ! block.fromBase64Encoding (value->getStringAttribute ("val")) || block.getSize() == 0)
            return {};
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()));
    }

    /** As a closed instance leaves the file. */
    void rememberLastProject (const juce::String& id) const
    {
        juce::XmlElement properties ("PROPERTIES");
        auto* value = properties.createNewChildElement ("VALUE");
        value->setAttribute ("name", "filterState");
        value->setAttribute ("val", juce::MemoryBlock (id.toRawUTF8(), id.getNumBytesAsUTF8() + 1).toBase64Encoding());
        ASSERT_TRUE (properties.writeTo (lastPresetFile()));
    }

    static bool stillReading (rawvst::Instance& instance)
    {
        return instance.vendorSpecific (fourCc ("QMXr"), 0, nullptr, 0.0f) == 2;
    }

    TempSettings temp;
    std::shared_ptr<rawvst::Library> lib;
};

TEST_F (RawHostStartUp, TheProjectReadOffTheOpenPlaysOnceReadWithoutAudioThreadAllocationsOrAPeakPastNinetyTwoMegabytes)
{
    // Held back so that the host surely renders before the project is there.
    ::setenv ("QMX_TEST_START_UP_READ_DELAY_MS", "300", 1);
    auto instance = open();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (stillReading (*instance)) << "the open did not wait for the project";

    // Pad 1 struck every 200 ms while the host renders in real time.
    constexpr int strikeEvery = 8820, window = 2048;
    std::vector<float> out;
    size_t allocations = 0;
    int readyAt = -1;
    const auto start = std::chrono::steady_clock::now();
    for (int done = 0; done < static_cast<int> (kRate * 12.0); done += kBlock)
    {
        const int into = done % strikeEvery;
        if (into < kBlock)
            instance->queueMidi (into, 0x90, 60, 110);
        {
            AllocationCounter::Scope scope;
            instance->process (kBlock);
            allocations += scope.count();
        }
        out.insert (out.end(), instance->output (0), instance->output (0) + kBlock);
        if (readyAt < 0 && ! stillReading (*instance))
            readyAt = done + kBlock;
        // A few strikes after the project and its samples are in.
        if (readyAt >= 0 && done > readyAt + 3 * strikeEvery)
            break;
        std::this_thread::sleep_until (start + std::chrono::microseconds (static_cast<int64_t> (done * 1e6 / kRate)));
    }
    ASSERT_GE (readyAt, 0) << "the start-up project never arrived";
    EXPECT_EQ (allocations, 0u) << "the audio thread allocated";

    const int firstStrike = (readyAt / strikeEvery + 1) * strikeEvery;
    ASSERT_LE (firstStrike + window, static_cast<int> (out.size()));
    double sum = 0.0;
    for (int i = firstStrike; i < firstStrike + window; ++i)
    {
        const double x = out[static_cast<size_t> (i)];
        sum += x * x;
    }
    EXPECT_GT (std::sqrt (sum / window), 1e-3) << "the preferred kit's pad 1 sounds once it is read";
    EXPECT_EQ (projectIdOf (instance->getChunk()), kGridId);

    // This process holds the one instance: its peak is the instance's open,
    // the project's read and check, and its load beside the playing host
    // (the inflated file and the pattern memory it fills never whole at once),
    // and the kit's samples, the physical-model tom's 36 grid files (5.7 MB)
    // among them, and the kit's beat repeater (4.2 MB of capture at 44.1 kHz).
    // Holding the file and the memory whole at once took it past 94 MB
    // without those files and the repeater.
    long peakKiB = 0;
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmHWM:", 0) == 0)
            peakKiB = std::atol (line.c_str() + 6);
    ASSERT_GT (peakKiB, 0);
    EXPECT_LT (peakKiB * 1024, 92'000'000L) << "peak resident bytes";
}

TEST_F (RawHostStartUp, AnInstanceClosedWhileItReadsIsRememberedOnTheProjectItWasOpening)
{
    // The last project, not the preferred one, is what the instance opens.
    {
        auto first = open();
        ASSERT_NE (first, nullptr);
        ASSERT_EQ (projectIdOf (first->getChunk()), kGridId);
    }
    ASSERT_EQ (lastProjectId(), kGridId);
    rememberLastProject (kPulseId);

    // Closed at once, and after a host block, while the read is held back:
    // the read ends with the instance, which is remembered on that project.
    ::setenv ("QMX_TEST_START_UP_READ_DELAY_MS", "5000", 1);
    for (bool renderFirst : { false, true })
    {
        SCOPED_TRACE (renderFirst ? "after a block" : "at once");
        const auto opened = std::chrono::steady_clock::now();
        {
            auto instance = open();
            ASSERT_NE (instance, nullptr);
            ASSERT_TRUE (stillReading (*instance));
            if (renderFirst)
                instance->process (kBlock);
        }
        EXPECT_LT (std::chrono::steady_clock::now() - opened, std::chrono::seconds (4))
            << "the close waited for the held-back read instead of ending it";
        EXPECT_EQ (lastProjectId(), kPulseId);
    }
}

TEST_F (RawHostStartUp, AHostChunkWhileTheProjectIsReadReplacesItAndADamagedOneLeavesIt)
{
    // A chunk of another project, from an instance that opened on it.
    std::vector<uint8_t> pulseChunk;
    {
        auto instance = open();
        ASSERT_NE (instance, nullptr);
        ASSERT_EQ (projectIdOf (instance->getChunk()), kGridId);
    }
    {
        rememberLastProject (kPulseId);
        auto instance = open();
        ASSERT_NE (instance, nullptr);
        pulseChunk = instance->getChunk();
        ASSERT_EQ (projectIdOf (pulseChunk), kPulseId);
    }
    lastPresetFile().deleteFile();

    ::setenv ("QMX_TEST_START_UP_READ_DELAY_MS", "5000", 1);
    const std::vector<uint8_t> damaged (pulseChunk.begin(), pulseChunk.begin() + static_cast<long> (pulseChunk.size() / 2));
    const struct
    {
        const char* name;
        const std::vector<uint8_t>& chunk;
        juce::String expected;
    } cases[] = {
        { "a whole chunk", pulseChunk, kPulseId },
        { "a damaged chunk", damaged, kGridId },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each opens on the preferred kit (the case before left its project as the last).
        lastPresetFile().deleteFile();
        const auto opened = std::chrono::steady_clock::now();
        auto instance = open();
        ASSERT_NE (instance, nullptr);
        instance->process (kBlock);
        ASSERT_TRUE (stillReading (*instance));
        instance->setChunk (c.chunk.data(), c.chunk.size());
        EXPECT_EQ (projectIdOf (instance->getChunk()), c.expected);
        EXPECT_LT (std::chrono::steady_clock::now() - opened, std::chrono::seconds (4))
            << "the chunk waited for the held-back read";
        // It plays on: host blocks after the chunk render.
        for (int i = 0; i < 8; ++i)
            instance->process (kBlock);
        EXPECT_TRUE (std::isfinite (instance->output (0)[0]));
    }
}
TEST_F (RawHostStartUp, TheStartProjectsChunkSetRepeatedlyIntoAnInstanceTheHostPlaysOnItsAudioThreadKeepsPlaying)
{
    // The chunk a fresh instance saves once its start project is in.
    std::vector<uint8_t> chunk;
    {
        auto source = open();
        ASSERT_NE (source, nullptr);
        for (int i = 0; i < 4000 && stillReading (*source); ++i)
        {
            source->process (kBlock);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        ASSERT_FALSE (stillReading (*source));
        chunk = source->getChunk();
        ASSERT_EQ (projectIdOf (chunk), kGridId);
    }

    std::string error;
    auto instance = rawvst::Instance::open (lib, kRate, kBlock, rawvst::Transport {}, error);
    ASSERT_NE (instance, nullptr) << error;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    std::thread audio ([&] {
        const auto start = std::chrono::steady_clock::now();
        int64_t done = 0;
        while (! stop)
        {
            if ((done / kBlock) % 32 == 0)
                instance->queueMidi (0, 0x90, static_cast<uint8_t> (60 + (done / kBlock / 32) % 16), 110);
            instance->process (kBlock);
            if (! std::isfinite (instance->output (0)[kBlock - 1]))
                finite = false;
            done += kBlock;
            blocks.store (static_cast<int> (done / kBlock));
            std::this_thread::sleep_until (start + std::chrono::microseconds (done * 1000000 / static_cast<int64_t> (kRate)));
        }
    });
    while (blocks.load() < 16)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    for (int i = 0; i < 12; ++i)
    {
        instance->setChunk (chunk.data(), chunk.size());
        EXPECT_EQ (projectIdOf (instance->getChunk()), kGridId) << "set " << i;
        // A few blocks between sets, as a host restoring a session plays on.
        const int until = blocks.load() + 8;
        while (blocks.load() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    stop = true;
    audio.join();
    EXPECT_TRUE (finite.load());
}
} // namespace rawHostStartUp
