#pragma once

#include "engine/kernel/KernelBase.h"

#include <atomic>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class AudioKernelProxy;

/** The plug-in engine: command rings, outgoing box and block render. */
class PluginSoftwareKernel : public KernelBase
{
public:
    PluginSoftwareKernel();
    ~PluginSoftwareKernel() override;

    uint32_t* allocOutgoingMessage (size_t bytes) override;
    void flushOutgoingMessages() override;

    bool initialise() override;

    /** Applies an engine rate (message thread, while no block renders). */
    virtual void setSampleRate (double rate);

    /** Renders one engine block. buffer holds `channels` channels of 32
        floats one after another; frames is 32. Audio thread. */
    virtual void renderBlock (const float* const* inputs, int numInputs,
                              int channels, float* buffer, int frames);

    virtual void play (double position);
    virtual void stop (bool mode);
    virtual void syncToHostPosition (double position);

    /** While set, MIDI played on the audio thread and learn feedback also go
        to the GUI. Written on the message thread, read on the audio thread. */
    void setEditorOpen (bool open) noexcept { mEditorOpen.store (open, std::memory_order_relaxed); }
    bool isEditorOpen() const noexcept { return mEditorOpen.load (std::memory_order_relaxed); }

    /** The command rings between the audio thread, the GUI side and the
        engine; see AudioKernelProxy for which thread may use which side. */
    AudioKernelProxy& kernelProxy() noexcept { return *mKernelProxy; }

private:
    std::unique_ptr<AudioKernelProxy> mKernelProxy;
    std::atomic<bool> mEditorOpen { false };
};

} // namespace KORVANE_TAVIK_LOWBREL
