#include "engine/bridge/QMXKernelEventDispatcher.h"

namespace KORVANE_TAVIK_LOWBREL
{

QMXKernelEventDispatcher::QMXKernelEventDispatcher (QMXSoftwareKernel* kernel, UIToUICmdSender* sender,
                                                    QMXUIEventManager* hub, KorvaneAudioFilter* processor)
    : mKernel (kernel), mSender (sender), mHub (hub), mProcessor (processor)
{
}

QMXKernelEventDispatcher::~QMXKernelEventDispatcher() = default;

} // namespace KORVANE_TAVIK_LOWBREL
