// A factory kit loaded through the UI event hub while a raw host keeps
// calling the built .so from its own audio thread: the audio thread never
// allocates or waits for a lock during the load, and pad 1 is heard with the
// new kit's sound within 2 s of the request.

#include "RawVstHost.h"

#include "FactoryContent.h"

#include "support/AllocationCounter.h"
#include "support/LockWaitCounter.h"
#include "support/TempSettings.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 256;
/** Pad 1 is struck every 300 ms for 150 ms. */
constexpr int kNoteEvery = 13230;
constexpr int kNoteLength = 6615;
constexpr int kWindow = 4096;
/** The longest the audio thread plays: the start-up read of a loaded machine
    may take seconds before the reference strikes. */
constexpr int kMaxFrames = static_cast<int> (kRate * 30.0);
/** How long the host plays after the kit load is asked for. */
constexpr int kAfterRequest = static_cast<int> (kRate * 4.0);
const juce::File kSamples (QMX_FACTORY_SAMPLES);

VstIntPtr fourCc (const char* code)
{
    return static_cast<VstIntPtr> (juce::ByteOrder::bigEndianInt (code));
}

double rms (const std::vector<float>& x, int from, int count)
{
    double sum = 0.0;
    for (int i = from; i < from + count; ++i)
        sum += double (x[size_t (i)]) * double (x[size_t (i)]);
    return std::sqrt (sum / count);
}

constexpr int kSegments = 8;

/** A strike's shape: per eighth of the window its level and its rate of
    zero crossings; sample and synth voices differ in both, one voice's
    strikes do not (the engine starts each note on its 32-frame grid, which
    shifts the waveform but not these). */
std::vector<double> shape (const std::vector<float>& x, int from)
{
    std::vector<double> features;
    constexpr int segment = kWindow / kSegments;
    for (int s = 0; s < kSegments; ++s)
    {
        const int start = from + s * segment;
        int crossings = 0;
        for (int i = start + 1; i < start + segment; ++i)
            crossings += (x[size_t (i)] >= 0.0f) != (x[size_t (i - 1)] >= 0.0f) ? 1 : 0;
        features.push_back (rms (x, start, segment));
        features.push_back (double (crossings) / segment);
    }
    return features;
}

/** 0 for the same shape; each feature's difference relative to the larger of the two, averaged. */
double difference (const std::vector<float>& x, int a, int b)
{
    const auto fa = shape (x, a), fb = shape (x, b);
    double sum = 0.0;
    for (size_t i = 0; i < fa.size(); ++i)
    {
        const double larger = std::max (std::abs (fa[i]), std::abs (fb[i]));
        sum += larger > 1e-9 ? std::abs (fa[i] - fb[i]) / larger : 0.0;
    }
    return sum / double (fa.size());
}
} // namespace

TEST (RawHostKitLoad, AFactoryKitLoadedWhileTheHostPlaysIsHeardWithin2sWithoutAllocationOrLockWait)
{
    TempSettings temp;
    const auto library = temp.root().getChildFile ("library");
    const auto written = KORVANE_TAVIK_LOWBREL::factory::writeFactoryContent (kSamples, library,
                                                                              temp.root().getChildFile ("resources"));
    ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();

    std::string error;
    auto lib = rawvst::Library::load (QMX_VST_PATH, error);
    ASSERT_NE (lib, nullptr) << error;
    rawvst::Transport stopped;
    stopped.playing = false;
    auto instance = rawvst::Instance::open (lib, kRate, kBlock, stopped, error);
    ASSERT_NE (instance, nullptr) << error;

    std::vector<float> out (size_t (kMaxFrames + kBlock), 0.0f);
    std::atomic<int> frames { 0 };
    std::atomic<bool> stop { false };
    size_t allocations = 0, lockWaits = 0;
    std::thread audio ([&] {
        int done = 0;
        const auto start = std::chrono::steady_clock::now();
        while (! stop && done < kMaxFrames)
        {
            const int into = done % kNoteEvery;
            if (into < kBlock)
                instance->queueMidi (into, 0x90, 60, 110);
            else if (into >= kNoteLength && into - kNoteLength < kBlock)
                instance->queueMidi (into - kNoteLength, 0x80, 60, 0);
            {
                AllocationCounter::Scope allocationScope;
                LockWaitCounter::Scope lockScope;
                instance->process (kBlock);
                allocations += allocationScope.count();
                lockWaits += lockScope.count();
            }
            std::copy (instance->output (0), instance->output (0) + kBlock, out.begin() + done);
            done += kBlock;
            frames.store (done);
            // As a sound card asks: one block per block of real time.
            std::this_thread::sleep_until (start + std::chrono::microseconds (int64_t (done * 1e6 / kRate)));
        }
    });

    // The preferred kit arrives on a thread of its own after the open; its
    // two reference strikes are the first two after it has.
    const auto readBy = std::chrono::steady_clock::now() + std::chrono::seconds (15);
    while (instance->vendorSpecific (int (fourCc ("QMXr")), 0, nullptr, 0.0f) == 2
           && std::chrono::steady_clock::now() < readBy)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    if (instance->vendorSpecific (int (fourCc ("QMXr")), 0, nullptr, 0.0f) != 1)
    {
        stop = true;
        audio.join();
        FAIL() << "the start-up project was never read";
    }
    const int before = (frames.load() / kNoteEvery + 1) * kNoteEvery;
    while (frames.load() < before + kNoteEvery + kWindow)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    const int requestedAt = frames.load();
    juce::String id ("tavik-factory-analog-pulse");
    EXPECT_EQ (instance->vendorSpecific (int (fourCc ("QMXl")), 0, (void*) id.toRawUTF8(), 0.0f), 1) << "the load was taken";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (instance->vendorSpecific (int (fourCc ("QMXL")), 0, nullptr, 0.0f) == 2
           && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    EXPECT_EQ (instance->vendorSpecific (int (fourCc ("QMXL")), 0, nullptr, 0.0f), 1) << "the load ended";
    while (frames.load() < std::min (requestedAt + kAfterRequest, kMaxFrames))
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    stop = true;
    audio.join();

    EXPECT_EQ (allocations, 0u) << "the audio thread allocated";
    EXPECT_EQ (lockWaits, 0u) << "the audio thread waited for a lock";

    ASSERT_GT (rms (out, before, kWindow), 1e-3) << "the preferred kit's pad 1 sounds";
    ASSERT_LT (difference (out, before + kNoteEvery, before), 0.5) << "one kit's strikes compare as the same sound";
    int heardAt = -1;
    for (int strike = (requestedAt / kNoteEvery + 1) * kNoteEvery; strike + kWindow <= frames.load();
         strike += kNoteEvery)
        if (rms (out, strike, kWindow) > 1e-3 && difference (out, strike, before) > 0.5)
        {
            heardAt = strike;
            break;
        }
    ASSERT_GE (heardAt, 0) << "pad 1 never changed its sound";
    EXPECT_LT (heardAt - requestedAt, int (2.0 * kRate)) << "heard " << (heardAt - requestedAt) / kRate << " s after";
}
