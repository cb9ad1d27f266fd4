#include "engine/kernel/QMXSoftwareKernel.h"

#include "engine/kernel/KernelHostHooks.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

QMXSoftwareKernel* QMXSoftwareKernel::create()
{
    constexpr size_t alignment = 16;
    static_assert (alignof (QMXSoftwareKernel) <= alignment, "kernel alignment above its allocation");
    const size_t size = (sizeof (QMXSoftwareKernel) + alignment - 1) / alignment * alignment;
    void* storage = std::aligned_alloc (alignment, size);
    if (storage == nullptr)
        return nullptr;
    try
    {
        return new (storage) QMXSoftwareKernel();
    }
    catch (...)
    {
        std::free (storage);
        return nullptr;
    }
}

void QMXSoftwareKernel::destroy (QMXSoftwareKernel* kernel) noexcept
{
    if (kernel == nullptr)
        return;
    kernel->~QMXSoftwareKernel();
    std::free (kernel);
}

QMXSoftwareKernel::QMXSoftwareKernel()
{
    mGlobals = &mKernelGlobals;
   #if QMX_TEST_HOOKS
    if (const char* signal = std::getenv ("QMX_TEST_SIGNAL"); signal != nullptr && std::strcmp (signal, "ramp") == 0)
        mTestSignal = TestSignal::ramp;
   #endif
}

QMXSoftwareKernel::~QMXSoftwareKernel() = default;

bool QMXSoftwareKernel::initialise()
{
    return PluginSoftwareKernel::initialise();
}

int QMXSoftwareKernel::bindPrograms()
{
    return 0;
}

void QMXSoftwareKernel::resetUnits() {}

void QMXSoftwareKernel::setSampleRate (double rate)
{
    if (engineRateFor (static_cast<float> (rate)) != mKernelGlobals.sampleRate && mHooks != nullptr)
        mHooks->reloadStateForSampleRate();
    PluginSoftwareKernel::setSampleRate (rate);
}

void QMXSoftwareKernel::setProcessorLinks (QMXParameterModel* model, AudioProcessorInterface* processor,
                                           KernelHostHooks* hooks, ControllerEditStateInterface* editState,
                                           QMXMidiRecordManager* recordManager) noexcept
{
    mParameterModel = model;
    mProcessor = processor;
    mHooks = hooks;
    mEditState = editState;
    mRecordManager = recordManager;
}

void QMXSoftwareKernel::attachKernel (QMXPatternRecallInfoReader* patternReader, ParameterReaderInterface* reader) noexcept
{
    mPatternReader.store (patternReader, std::memory_order_release);
    mParameterReader.store (reader, std::memory_order_release);
}

bool QMXSoftwareKernel::pushHostMidi (uint8_t status, uint8_t data1, uint8_t) noexcept
{
   #if QMX_TEST_HOOKS
    ++mTestMidiCount;
    if ((status & 0xF0) == 0x90)
        mTestLastKey = data1;
   #else
    (void) status;
    (void) data1;
   #endif
    return true;
}

void QMXSoftwareKernel::renderBlock (const float* const* inputs, int numInputs,
                                     int channels, float* buffer, int frames)
{
   #if QMX_TEST_HOOKS
    if (mTestSignal != TestSignal::none)
    {
        renderTestSignal (channels, buffer, frames);
        return;
    }
   #endif

    if (mParameterReader.load (std::memory_order_acquire) == nullptr
        || mPatternReader.load (std::memory_order_acquire) == nullptr)
    {
        std::memset (buffer, 0, sizeof (float) * static_cast<size_t> (frames));
        std::memset (buffer + frames, 0, sizeof (float) * static_cast<size_t> (frames));
        return;
    }

    if (mEditState != nullptr)
        mEditState->process();

    if (mHooks != nullptr)
    {
        mHooks->serviceController();
        mHooks->runMidiClockOutput();
    }

    PluginSoftwareKernel::renderBlock (inputs, numInputs, channels, buffer, frames);
}

void QMXSoftwareKernel::play (double position)
{
    if (position >= 0.0)
        mPosition = position;
    mPlaying.store (true, std::memory_order_relaxed);
}

void QMXSoftwareKernel::stop (bool mode)
{
    mPlaying.store (false, std::memory_order_relaxed);
    if (mode)
        mPosition = 0.0;
}

void QMXSoftwareKernel::syncToHostPosition (double position)
{
    mPosition = position;
}

#if QMX_TEST_HOOKS
void QMXSoftwareKernel::renderTestSignal (int channels, float* buffer, int frames) noexcept
{
    mKernelGlobals.blockCounter.fetch_add (1, std::memory_order_relaxed);
    for (int c = 0; c < channels; ++c)
    {
        float* out = buffer + c * frames;
        for (int i = 0; i < frames; ++i)
        {
            const int64_t frame = mTestFrame + i;
            switch (c)
            {
                case 0:  out[i] = static_cast<float> (frame); break;
                case 1:  out[i] = static_cast<float> (mTestMidiCount); break;
                case 2:  out[i] = static_cast<float> (mTestLastKey); break;
                default: out[i] = static_cast<float> (c * 65536 + (frame & 0xFFFF)); break;
            }
        }
    }
    mTestFrame += frames;
}
#endif

} // namespace KORVANE_TAVIK_LOWBREL
