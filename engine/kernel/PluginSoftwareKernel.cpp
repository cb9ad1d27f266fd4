#include "engine/kernel/PluginSoftwareKernel.h"

#include "engine/commands/AudioKernelProxy.h"
#include "engine/kernel/EngineConstants.h"
#include "engine/kernel/KernelGlobals.h"

#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

PluginSoftwareKernel::PluginSoftwareKernel()
    : mKernelProxy (std::make_unique<AudioKernelProxy>())
{
}

PluginSoftwareKernel::~PluginSoftwareKernel() = default;

uint32_t* PluginSoftwareKernel::allocOutgoingMessage (size_t)
{
    // The outgoing box arrives with the engine-to-GUI ring.
    return nullptr;
}

void PluginSoftwareKernel::flushOutgoingMessages() {}

bool PluginSoftwareKernel::initialise()
{
    if (mGlobals != nullptr)
    {
        mGlobals->kernel = this;
        mGlobals->voiceCount = 16;
        mGlobals->hostMode = 1;
        mGlobals->setSampleRate (44100.0f);
        mGlobals->blockMicros = 0;
        mGlobals->setTempo (120.0f);
    }
    return KernelBase::initialise();
}

void PluginSoftwareKernel::setSampleRate (double rate)
{
    if (mGlobals != nullptr)
        mGlobals->setSampleRate (static_cast<float> (rate));
}

void PluginSoftwareKernel::renderBlock (const float* const*, int, int channels, float* buffer, int frames)
{
    if (mGlobals != nullptr)
    {
        mGlobals->blockCounter.fetch_add (1, std::memory_order_relaxed);
        mGlobals->blockMicros = static_cast<int64_t> (mGlobals->msPerSample * 32.0f * 1000.0f);
    }
    std::memset (buffer, 0, sizeof (float) * static_cast<size_t> (channels * frames));
}

void PluginSoftwareKernel::play (double) {}
void PluginSoftwareKernel::stop (bool) {}
void PluginSoftwareKernel::syncToHostPosition (double) {}

} // namespace KORVANE_TAVIK_LOWBREL
