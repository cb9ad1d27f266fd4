#pragma once

#include "modules/samples/SampleServer.h"
#include "modules/samples/SampleSlot.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class KernelGlobals;

/** The engine's sample memory and the thread that fills it: one slot per
    (track, layer, zone, index), a queue of load requests that the engine
    pushes on the audio thread, and a worker ("SampleLoaderThread") that
    reads WAV and AIFF files, converts them to float channels at the engine
    rate (SampleRateConverter when the file's rate differs) and swaps them
    into their slots.

    A replaced sample is never freed while the engine may still read it:
    the audio thread reads a slot's pointer afresh in every block, so the
    old sample is kept until the engine's block counter has moved on by two
    blocks, then freed on this thread (or at destruction). */
class QMXSampleLoader : public juce::Thread, public SampleLoadQueue
{
public:
    static constexpr int kSlots = SampleServer::kSampleEntries;
    static constexpr int kQueueRecords = 3456;
    /** Files with more channels, or more frames, are refused as damaged. */
    static constexpr int kMaxChannels = 8;
    static constexpr int64_t kMaxFrames = int64_t (1) << 28;
    /** What one file may take at the engine's format (float channels at the
        engine rate), and what every loaded sample together may take: a file
        past either is refused and its slot stays empty. The same bound holds
        for the file's own frames, which are read whole before conversion. */
    static constexpr int64_t kMaxSampleBytes = int64_t (256) << 20;
    static constexpr int64_t kMaxKitSampleBytes = int64_t (1) << 30;

    /** Empty slots and queue. `kitByteCap`: what every loaded sample together
        may take (a test gives a smaller one). */
    explicit QMXSampleLoader (KernelGlobals* globals, int64_t kitByteCap = kMaxKitSampleBytes);

    /** Stops the thread (signals it and waits until it has ended), then
        frees every sample and the streams still queued. */
    ~QMXSampleLoader() override;

    /** Starts the thread. Called once the object is complete: a thread
        started in the constructor would race a derived class's construction. */
    void start();

    /** Signals the thread to exit and waits until it has. Message thread. */
    void stop();

    //==============================================================================
    // SampleLoadQueue: audio thread, nothing allocates, frees or waits.

    /** Queues one request and returns the pending count after it. With
        3,455 requests waiting the request is refused, its listener is not
        called and the unchanged count is returned; the stream is handed to
        the thread to be deleted there. */
    int requestLoad (juce::InputStream* stream, SampleLoaderListener* listener, int track, int layer, int zone,
                     int index) override;

    SampleSlot* sampleSlot (int track, int layer, int zone, int index) override;

    /** The track of the request taken last while the thread works, 255
        while it sleeps. */
    int loadingTrack() const noexcept override;

    /** Asks the thread to drop every queued request, when there are any and
        no cancel is being served already. */
    void cancelPendingLoads() noexcept override;

    int getLoadingTrack() const noexcept { return loadingTrack(); }

    //==============================================================================
    /** Requests queued and not yet taken or discarded. */
    int pendingCount() const noexcept { return mPending.load(); }

    /** True while the thread works through the queue. */
    bool isBusy() const noexcept { return mBusy.load(); }

    /** The sample of a place, or null. */
    const SampleData* sampleAt (int track, int layer, int zone, int index) const noexcept;

    /** Full path of the file loaded into a place; read only while the
        thread is idle. */
    juce::String loadedPath (int track, int layer, int zone, int index) const;

    /** Replaced samples not yet freed. */
    int retiredCount() const noexcept { return mRetiredCount.load(); }

    /** Bytes the loaded samples hold at the engine's format; read only while
        the thread is idle. */
    int64_t heldSampleBytes() const noexcept;

    /** Called on the thread when the queue has been worked through and
        samples of it were refused past a cap, with a message naming each
        file and the cap; the processor shows it. Set before start(). */
    void setRefusalReporter (std::function<void (const juce::String& message)> reporter)
    {
        mReportRefusals = std::move (reporter);
    }

    /** Every file refused past a cap so far, with the cap ("path: why");
        read only while the thread is idle. */
    const juce::StringArray& refusedPastCaps() const noexcept { return mRefusedPastCaps; }

    /** A WAV (or AIFF) file's bytes read as a load reads them, with nothing
        else held; false when a load would refuse them. Any thread. */
    static bool readsAsSample (const void* data, size_t size, bool aiff, float engineRate, int& channels, int& frames);

protected:
    /** Called on the thread just before a request is loaded; tests use it
        to hold a load in progress. */
    virtual void loadStarting (int /*track*/) {}

private:
    struct Request
    {
        juce::InputStream* stream;
        SampleLoaderListener* listener;
        uint8_t track;
        uint8_t layer;
        int32_t zone;
        int32_t index;
    };

    struct OwnedSample;

    /** Why decode gave nothing. */
    enum class Refusal
    {
        none,
        damaged,
        pastFileCap,
        pastKitCap
    };

    struct Retired
    {
        OwnedSample* sample;
        int32_t block;
    };

    /** The stream read and converted to the engine's format; null when it
        is damaged or past a cap (`kitRoom`: what the other samples leave of
        the kit cap), and `why` says which. */
    static std::unique_ptr<OwnedSample> decode (std::unique_ptr<juce::InputStream> stream, bool aiff, float engineRate,
                                                int64_t kitRoom, Refusal& why);
    /** The refusals since the last report, as one message, when there are any. */
    void reportRefusals();
    void run() override;
    bool takeRequest (Request& out) noexcept;
    void loadRequest (const Request& r);
    void publish (int slot, OwnedSample* sample);
    void freeRetired (bool all);
    void deleteRefusedStreams();
    int32_t engineBlock() const noexcept;

    static int slotNumber (int track, int layer, int zone, int index) noexcept;

    SampleSlot mSlots[kSlots];
    juce::String mPaths[kSlots];

    Request mQueue[kQueueRecords] {};
    std::atomic<int32_t> mWriteIndex { 0 };
    std::atomic<int32_t> mReadIndex { 0 };
    std::atomic<int32_t> mPending { 0 };

    // Streams of refused requests, deleted on the thread.
    juce::InputStream* mRefused[kQueueRecords] {};
    std::atomic<int32_t> mRefusedWrite { 0 };
    std::atomic<int32_t> mRefusedRead { 0 };

    std::atomic<bool> mBusy { false };
    std::atomic<uint8_t> mLoadingTrack { SampleServer::kNotLoading };   // the request's track while one is worked on
    std::atomic<bool> mCancel { false };

    std::vector<Retired> mRetired;
    std::atomic<int> mRetiredCount { 0 };

    KernelGlobals* mGlobals;
    const int64_t mKitByteCap;
    std::function<void (const juce::String&)> mReportRefusals;
    juce::StringArray mRefusedPastCaps;
    int mRefusalsReported = 0;

    JUCE_DECLARE_NON_COPYABLE (QMXSampleLoader)
};

} // namespace KORVANE_TAVIK_LOWBREL
