#pragma once

#include "engine/commands/CommandMessage.h"
#include "engine/kernel/KernelBase.h"
#include "engine/kernel/KernelVoice.h"
#include "modules/engine/DelayMemory.h"
#include "modules/engine/SignalBuffer.h"

#include <atomic>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class AudioKernelProxy;
class ModulePoolSet;

/** The plug-in engine: buffer, delay and module pools, command rings,
    outgoing box and the block render. */
class PluginSoftwareKernel : public KernelBase
{
public:
    static constexpr int kOutgoingRecords = 1024;
    static constexpr size_t kOutgoingRecordBytes = sizeof (CommandMessage);

    PluginSoftwareKernel();
    ~PluginSoftwareKernel() override;

    /** False when some pool's memory could not be had: such a kernel is
        never used. */
    bool isBuilt() const noexcept;

    /** A record of the outgoing box for a message of up to 132 bytes, or
        null when bytes is larger or all 1,024 records of this block are
        taken. The record comes cleared. Audio thread. */
    uint32_t* allocOutgoingMessage (size_t bytes) override;

    /** Copies the box into ring 2 in order. A record ring 2 has no room for
        stays, in order, at the front of the box and is offered first at the
        next flush; a record that no ring can take is dropped. No record is
        delivered twice. Audio thread. */
    void flushOutgoingMessages() override;

    bool initialise() override;

    /** Applies an engine rate (message thread, while no block renders). */
    virtual void setSampleRate (double rate);

    /** Renders one engine block. buffer holds `channels` channels of 32
        floats one after another; frames is 32. Audio thread. */
    virtual void renderBlock (const float* const* inputs, int numInputs,
                              int channels, float* buffer, int frames);

    /** Writes the block's outputs into the host buffer; the plug-in layer
        writes silence. */
    virtual void finishOutput (int channels, float* buffer, int frames);
    virtual void pitchBend (float) {}
    virtual void allNotesOff() {}
    virtual void setMasterValue (float) {}
    virtual void applyParameter (int, float, int) {}
    virtual void postKernelMessage (const CommandMessage&) {}
    virtual void play (double position);
    virtual void stop (bool mode);
    virtual void syncToHostPosition (double position);
    virtual void processEngineModules() {}
    /** The left and right samples of an output pair; false when none. */
    virtual bool outputBufferPair (int, float**, float**) { return false; }
    /** All voices into the track outputs. */
    virtual void renderVoices (SignalBuffer* const* outputs);

    /** While set, MIDI played on the audio thread and learn feedback also go
        to the GUI. Written on the message thread, read on the audio thread. */
    void setEditorOpen (bool open) noexcept { mEditorOpen.store (open, std::memory_order_relaxed); }
    bool isEditorOpen() const noexcept { return mEditorOpen.load (std::memory_order_relaxed); }

    /** The command rings between the audio thread, the GUI side and the
        engine; see AudioKernelProxy for which thread may use which side. */
    AudioKernelProxy& kernelProxy() noexcept { return *mKernelProxy; }

    int outgoingCount() const noexcept { return mOutgoingCount; }

    SignalBufferPool& signalBuffers() noexcept { return mSignalBuffers; }
    DelayMemory& delayMemory() noexcept { return mDelayMemory; }
    DelayBlockPool& delayBlocks() noexcept { return mDelayBlocks; }
    ModulePoolSet& modulePools() noexcept { return *mModulePools; }
    const KernelVoice& voice (int index) const noexcept { return mVoices[index & 15]; }

protected:
    // Stages of the block render whose work arrives with later parts of the
    // engine; each does nothing yet. Audio thread.
    virtual void stepTrackNotes() {}
    virtual void processTrackProgram (int track);
    /** A note taken from the track's note ring. */
    virtual void playTrackNote (int track, int key, int velocity, bool on);
    virtual void stepTrackLoads() {}
    virtual void syncVoiceList() {}
    virtual void collectEndedVoices() {}

    /** The delay lines' once-per-block write and read. */
    void transferDelayLines() noexcept;

private:
    void drainTrackNoteRings() noexcept;
    void clearOutputs() noexcept;

    SignalBufferPool mSignalBuffers;
    DelayMemory mDelayMemory;
    DelayBlockPool mDelayBlocks;
    std::unique_ptr<ModulePoolSet> mModulePools;

    KernelVoice mVoices[kVoices];
    uint32_t mVoiceValuesA[kVoices] {};
    float mVoiceValuesB[kVoices] {};

    // What the delay-line transfer keeps per slot.
    int32_t mDelayLastPosition[DelayMemory::kSlotCount] {};
    uint8_t mDelayFilling[DelayMemory::kSlotCount] {};
    uint8_t mDelaySeen[DelayMemory::kSlotCount] {};

    int32_t mOutgoingCount = 0;
    CommandMessage mOutgoing[kOutgoingRecords] {};

    std::unique_ptr<AudioKernelProxy> mKernelProxy;
    uint8_t mByte = 0;
    std::atomic<bool> mEditorOpen { false };
};

} // namespace KORVANE_TAVIK_LOWBREL
