#pragma once

namespace KORVANE_TAVIK_LOWBREL
{

class QMXSoftwareKernel;
class UIToUICmdSender;
class QMXUIEventManager;
class KorvaneAudioFilter;
class KWGuiInterface;

/** Takes the engine's events to the message thread. Its polling thread
    starts with the engine-to-GUI ring; until then there is nothing to poll. */
class QMXKernelEventDispatcher
{
public:
    QMXKernelEventDispatcher (QMXSoftwareKernel* kernel, UIToUICmdSender* sender,
                              QMXUIEventManager* hub, KorvaneAudioFilter* processor);
    ~QMXKernelEventDispatcher();

    /** The open editor's interface, or null when it closes. Message thread. */
    void setEditor (KWGuiInterface* editor) noexcept { mEditor = editor; }
    KWGuiInterface* getEditor() const noexcept { return mEditor; }

private:
    QMXSoftwareKernel* mKernel;
    UIToUICmdSender* mSender;
    QMXUIEventManager* mHub;
    KorvaneAudioFilter* mProcessor;
    KWGuiInterface* mEditor = nullptr;
};

} // namespace KORVANE_TAVIK_LOWBREL
