#pragma once

#include "controller/KorvaneMidiManager.h"
#include "engine/kernel/EngineConstants.h"
#include "engine/kernel/QMXSoftwareKernel.h"
#include "plugin/HostPosition.h"
#include "plugin/MessageThreadPatternWriter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <mutex>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXGuiMessageActions;
class QMXProjectServices;

/** The maker-generic processor: owns the engine kernel and bridges host
    blocks of any size to the engine's 32-frame blocks. Constructed,
    initialised and destroyed on the host's message thread; processBlock
    runs on the host's audio thread. */
class KorvaneAudioFilter : public juce::AudioProcessor
{
public:
    KorvaneAudioFilter (const BusesProperties& buses, int hostParameterCount);
    ~KorvaneAudioFilter() override;

    /** Loads the MIDI mapping and creates and starts the kernel. */
    virtual bool initialise();

    // The index parameter interface, kept as the processor's own operations.
    int getNumParameters() override { return mHostParameterCount; }
    const juce::String getParameterName (int) override { return {}; }
    float getParameter (int) override { return 0.0f; }
    const juce::String getParameterText (int) override { return {}; }
    void setParameter (int, float) override {}
    bool isParameterAutomatable (int) const override { return true; }
    bool isMetaParameter (int) const override { return false; }

    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    const juce::String getInputChannelName (int channelIndex) const override { return juce::String (channelIndex + 1); }
    const juce::String getOutputChannelName (int channelIndex) const override { return juce::String (channelIndex + 1); }

    /** The 32-frame bridge; also run by the audio exporter offline. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    virtual void editorBeingDeleted() {}
    /** What the views ask of the project, the library and the jobs; none
        before the instance is set up. */
    virtual QMXProjectServices* getProjectServices() noexcept { return nullptr; }
    /** The system calls the editor's GUI messages make; none before the
        instance is set up. */
    virtual QMXGuiMessageActions* getGuiMessageActions() noexcept { return nullptr; }
    /** Whether the host's motion of a parameter is recorded (none here);
        message thread. */
    virtual bool isParameterAutomationEnabled (int) { return false; }
    virtual void setParameterAutomationEnabled (int, bool) {}
    /** Whether this instance talks to a connected controller (and could
        update its firmware). */
    virtual bool hasControllerFeedback() const noexcept { return false; }
    virtual void midiMappingNotLoaded() {}
    virtual bool isParameterAssignable (int) { return true; }
    virtual QMXSoftwareKernel* createKernel() = 0;
    /** Host MIDI event at sample position (negative: held over from the
        call before), reaching the engine block that starts at pieceStart. */
    virtual void routeHostMidi (const juce::MidiMessage& message, int position, int pieceStart) = 0;
    virtual void releaseHeldNotes (int offset) = 0;
    virtual bool handleMidiEvent (const juce::MidiMessage& message, int offset);
    /** Audio thread, before each engine block renders: what the engine's
        rings refused earlier goes in now. */
    virtual void beforeEngineBlock() noexcept {}
    /** Any thread (a suspend or a prepare): the next call drops the note-ons
        held for later engine blocks, and passes the rest (note-offs above
        all) to its first block, so nothing stays on and nothing starts late. */
    void dropHeldNoteOns() noexcept { mDropHeldNoteOns.store (true, std::memory_order_release); }
    /** 0 nothing, 2 playing started or runs, 4 stopped. */
    virtual int syncToHost();

    QMXSoftwareKernel* getKernel() const noexcept { return mKernel.get(); }
    /** The writer of the pattern memory the engine plays, for every thread
        but the audio thread: writes asked for elsewhere than on the message
        thread run there. Null without a kernel. */
    PatternMemoryWriter* getPatternWriter() noexcept { return mPatternWriter.get(); }
    KorvaneMidiManager& getMidiManager() noexcept { return mMidiManager; }
    int getCpuLoad() const noexcept { return mCpuLoad.load (std::memory_order_relaxed); }
    int getInstanceNumber() const noexcept { return mInstanceNumber; }
    unsigned getCarryCount() const noexcept { return mCarryCount; }
    const HostPosition& getLastHostPosition() const noexcept { return mLastHostPosition; }

    /** The editor's size when it last changed, which the next editor of
        this instance opens at; 0 x 0 before any. Message thread. */
    void setLastEditorSize (int width, int height) noexcept
    {
        mLastEditorWidth = width;
        mLastEditorHeight = height;
    }
    int getLastEditorWidth() const noexcept { return mLastEditorWidth; }
    int getLastEditorHeight() const noexcept { return mLastEditorHeight; }

    /** Number of living filters in this process. */
    static int getInstanceCount();

protected:
    /** Guards the instance counter and the process-wide objects. Hosts need
        not create and delete instances on one thread: JUCE's Linux entry
        constructs without the message-manager lock and destroys under it. */
    static std::mutex& processWideLock() noexcept;

    /** Passes what an earlier call held over, then each event of `midi`
        with start <= position <= blockStart, as reaching the engine block
        that starts at host frame blockStart. */
    void dispatchBeforeBlock (const juce::MidiBuffer& midi, int start, int blockStart);
    /** Keeps the events from position `start` on for the next call's first
        engine block (positions then counted from its frame 0); what the
        store cannot take is passed now. */
    void holdOverFrom (const juce::MidiBuffer& midi, int start, int frames);

    /** Audio thread, at the start of the call after dropHeldNoteOns: the
        processor's own stores drop their note-ons too. */
    virtual void heldNoteOnsDropped() noexcept {}
    /** A note-on with a velocity (a note-on of velocity 0 releases). */
    static bool isSoundingNoteOn (const juce::uint8* data, int bytes) noexcept
    {
        return bytes >= 3 && (data[0] & 0xF0) == 0x90 && data[2] != 0;
    }

    /** Reads a host play-head position; false without a play head or report. */
    bool readHostPosition (HostPosition& out);

    KorvaneMidiManager mMidiManager;
    KernelPtr mKernel;
    std::unique_ptr<MessageThreadPatternWriter> mPatternWriter;
    HostPosition mLastHostPosition;
    unsigned mCarryCount = 0;

private:
    /** An engine block into channels, leaving the silent ones as they
        were; bit c of the result says channel c was written. */
    uint64_t renderEngineBlockLeavingSilence (float* channels) noexcept;
    /** count frames from frame first of each written channel of a rendered
        block into the host's buffer at pos; on the others a run of silence
        starts at pos unless one is open. */
    void copyBlockFrames (juce::AudioBuffer<float>& buffer, int channels, int pos, const float* block,
                          uint64_t written, int first, int count) noexcept;
    /** Clears the open runs of silence up to frame end and closes them. */
    void clearSilence (juce::AudioBuffer<float>& buffer, uint64_t which, int end) noexcept;

    const int mHostParameterCount;
    int mLastEditorWidth = 0;
    int mLastEditorHeight = 0;
    std::atomic<int> mCpuLoad { 0 };
    int mInstanceNumber = 0;
    /** Audio frames since the last active sensing message. */
    int64_t mActiveSensingFrames = 0;
    static constexpr double kActiveSensingSeconds = 0.3;

    /** Host events after the last engine block start of a call: the
        engine block that starts at or after their frame renders in the next
        call. Eight bytes at most: nothing acts on a longer host message
        (system exclusive), and building one would allocate. */
    struct HeldEvent
    {
        int position = 0;
        int bytes = 0;
        juce::uint8 data[8] {};
    };
    static constexpr int kHeldEvents = 1024;
    std::array<HeldEvent, kHeldEvents> mHeldEvents {};
    int mHeldEventCount = 0;
    std::atomic<bool> mDropHeldNoteOns { false };

    alignas (16) float mCarry[kOutputChannels * kEngineBlockFrames] {};
    /** The channels (bit c) the carried block wrote; the others are silence. */
    uint64_t mCarryWritten = ~uint64_t { 0 };
    /** A block rendered whole; only its written channels are read. */
    alignas (16) float mScratch[kOutputChannels * kEngineBlockFrames] {};
    /** The channels (bit c) whose frames from mSilenceFrom[c] on are silence
        not yet cleared in the host's buffer: one clear a run instead of one
        a block. */
    uint64_t mSilentRuns = 0;
    /** Of mSilentRuns, the runs from the call's first frame: their
        mSilenceFrom is 0 without being written, channel by channel. */
    uint64_t mSilentFromStart = 0;
    int mSilenceFrom[kOutputChannels] {};

    static int sInstanceCount;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvaneAudioFilter)
};

} // namespace KORVANE_TAVIK_LOWBREL
