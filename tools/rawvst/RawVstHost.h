#pragma once

// A minimal VST 2.4 host that speaks the plug-in ABI directly (no framework
// hosting code in between), so tests and benchmarks see exactly what a DAW's
// audio thread calls: effProcessEvents, then processReplacing or
// processDoubleReplacing, with a playing transport answered through
// audioMasterGetTime. Nothing here allocates once an instance is open.

#include <pluginterfaces/vst2.x/fst.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rawvst
{

/** A loaded plug-in library: dlopen'ed once per process and kept loaded
    (the framework inside keeps threads and singletons until exit). */
class Library
{
public:
    /** Null with `error` set when the file does not load or has no entry. */
    static std::shared_ptr<Library> load (const std::string& path, std::string& error);
    using Entry = AEffect* (*) (audioMasterCallback);
    Entry entry() const noexcept { return mEntry; }

private:
    explicit Library (Entry found) : mEntry (found) {}
    Entry mEntry;
};

struct Transport
{
    bool playing = true;
    double tempo = 120.0;
    double ppqStart = 0.0;
};

/** One open instance: opened, given a rate and a maximum block, resumed.
    Destroying it suspends and closes it. One thread opens, processes and
    closes; parameters may be set and read from another, as a host's
    automation does. */
class Instance
{
public:
    static constexpr int kMaxEvents = 4096;

    static std::unique_ptr<Instance> open (const std::shared_ptr<Library>& library, double sampleRate,
                                           int maxBlock, const Transport& transport, std::string& error);
    ~Instance();
    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    AEffect& effect() noexcept { return *mEffect; }
    int numInputs() const noexcept { return mEffect->numInputs; }
    int numOutputs() const noexcept { return mEffect->numOutputs; }
    int maxBlock() const noexcept { return mMaxBlock; }

    /** A three-byte MIDI message for the next process call, `offset` frames
        into it; false when the queue is full. */
    bool queueMidi (int offset, uint8_t status, uint8_t data1, uint8_t data2) noexcept;

    /** Sends the queued events, if any, and renders `frames` (at most the
        maximum block: a longer call aborts the process, as it would overrun
        the host's buffers) through processReplacing; the transport advances. */
    void process (int frames) noexcept;
    /** The same through processDoubleReplacing. */
    void processDouble (int frames) noexcept;

    const float* output (int channel) const noexcept { return mOutputs[static_cast<size_t> (channel)]; }
    /** Every output channel's whole buffer set to `value`, as a host may hand
        over buffers still holding what it did with them. */
    void fillOutputs (float value) noexcept;
    /** Output `channel`'s pointer in the next calls (nullptr: the channel
        turned off, as some hosts hand disabled outputs over); returns the
        pointer it had. */
    float* setOutputPointer (int channel, float* pointer) noexcept;
    const double* outputDouble (int channel) const noexcept { return mOutputsDouble[static_cast<size_t> (channel)]; }

    /** effGetChunk (the bank chunk): a copy of the plug-in's state. */
    std::vector<uint8_t> getChunk();
    /** effSetChunk with `size` bytes (the plug-in reads at most those). */
    void setChunk (const void* data, size_t size);
    /** effGetProgramName: the current program's name, as a host's program list shows it. */
    std::string programName();
    /** Suspends, sets a new rate and resumes, as a host does on a rate change. */
    void changeSampleRate (double sampleRate);
    /** effMainsChanged (0) with effStopProcess, and back: hosts that get
        the order wrong may still call process in between. */
    void suspend() noexcept;
    void resume() noexcept;
    /** Suspends, declares a maximum block of `frames` (the buffers keep
        their size) and resumes: a process call may then pass more frames
        than declared, as some hosts do. */
    void declareBlockSize (int frames) noexcept;

    /** Starts or stops the host's transport from the next process call on;
        a stopped transport keeps its position. */
    void setPlaying (bool playing) noexcept;
    /** Moves the host's play head to `ppq` quarter notes from the start
        from the next process call on, as a host's locate does. */
    void locate (double ppq) noexcept;

    /** MIDI events the plug-in sent back through audioMasterProcessEvents. */
    int eventsFromPlugin() const noexcept { return mEventsFromPlugin; }

    /** effSetParameter / effGetParameter, as host automation and a host's
        parameter view call them; any thread. */
    void setParameter (int index, float value) noexcept;
    float getParameter (int index) noexcept;
    /** effGetParamDisplay: the value as the host's parameter view shows it. */
    std::string parameterText (int index);
    /** effGetParamName: the name a host's parameter view shows. */
    std::string parameterName (int index);
    /** effVendorSpecific. */
    VstIntPtr vendorSpecific (int index, VstIntPtr value, void* ptr, float opt) noexcept;

    /** The editor, as a host's GUI thread drives it: effEditGetRect (false
        when the plug-in gives no rectangle), effEditOpen into the host's
        native window (an X window id here), effEditIdle, effEditClose. The
        instance may be destroyed with its editor open (effClose follows). */
    bool editorSize (int& width, int& height) noexcept;
    bool openEditor (unsigned long parentWindow) noexcept;
    void idleEditor() noexcept;
    void closeEditor() noexcept;

    /** audioMasterAutomate calls the plug-in made, with the last index and
        value; any thread may read them while the plug-in sends. */
    int automateCalls() const noexcept { return mAutomateCalls.load (std::memory_order_acquire); }
    int lastAutomatedIndex() const noexcept { return mLastAutomatedIndex.load (std::memory_order_relaxed); }
    float lastAutomatedValue() const noexcept { return mLastAutomatedValue.load (std::memory_order_relaxed); }
    /** A MIDI event the plug-in sent, with the process call it came in
        (counted from 0) and its offset into that call. */
    struct SentMidi
    {
        int call;
        int deltaFrames;
        uint8_t bytes[3];
    };
    static constexpr int kMaxSentMidi = 4096;
    /** The first kMaxSentMidi MIDI events the plug-in sent. */
    const SentMidi* sentMidi() const noexcept { return mSent; }
    int sentMidiCount() const noexcept { return mSentCount; }

private:
    Instance() = default;
    static VstIntPtr VSTCALLBACK hostCallback (AEffect*, int opcode, int index, VstIntPtr value, void* ptr, float opt);
    VstIntPtr answer (int opcode, int index, VstIntPtr value, void* ptr, float opt) noexcept;
    VstIntPtr dispatch (int opcode, int index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f) noexcept;
    void sendEvents() noexcept;
    void advance (int frames) noexcept;

    std::shared_ptr<Library> mLibrary;
    AEffect* mEffect = nullptr;
    double mSampleRate = 44100.0;
    int mMaxBlock = 0;
    VstTimeInfo mTime {};

    std::vector<float> mFloatData;
    std::vector<double> mDoubleData;
    std::vector<float*> mInputs, mOutputs;
    std::vector<double*> mInputsDouble, mOutputsDouble;

    // VstEvents ends in a flexible array; this is its layout with room.
    struct EventList
    {
        int numEvents;
        VstIntPtr reserved;
        VstEvent* events[kMaxEvents];
    };
    EventList mEventList {};
    VstMidiEvent mMidi[kMaxEvents] {};
    int mQueued = 0;
    int mEventsFromPlugin = 0;
    std::atomic<int> mLastAutomatedIndex { -1 };
    std::atomic<float> mLastAutomatedValue { 0.0f };
    std::atomic<int> mAutomateCalls { 0 };
    SentMidi mSent[kMaxSentMidi] {};
    int mSentCount = 0;
    int mProcessCalls = 0;
};

/** Thread CPU time of the calling thread, in seconds. */
double threadCpuSeconds() noexcept;

/** Resident set size of this process, in bytes. */
std::size_t residentBytes();

/** Hands the free pages the allocator keeps back to the system, so that
    residentBytes() counts what is held rather than what was once used. */
void trimHeap() noexcept;

/** Heap bytes handed out and not yet given back, in every arena (a
    plug-in allocates from its host's allocator). */
std::size_t liveHeapBytes() noexcept;

} // namespace rawvst
