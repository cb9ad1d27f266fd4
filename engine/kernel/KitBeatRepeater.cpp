#include "engine/kernel/QMXSoftwareKernel.h"

#include "vocabulary/ModuleEngineState.h"

#include <cstddef>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    constexpr int kRepeaterSlot = 76;
    constexpr int kRepeaterOutputs = 18;    // its pair of kit output buffers
    constexpr size_t kCaptureOffset = offsetof (BeatRepeaterRecord, run) + offsetof (BeatRepeaterRun, capture);
    constexpr size_t kBufferBytes = sizeof (float) * static_cast<size_t> (kRepeatCaptureSamples);
}

void QMXSoftwareKernel::initKitBeatRepeater() noexcept
{
    if (! mRepeaterMemory.isReady())
        return;
    // The record's fields and, of each capture buffer, what the rate
    // fills: pages the audio thread will write are never first touched there.
    const int capacity = beatRepeaterCapacity (mKernelGlobals.sampleRate);
    if (capacity > mRepeaterCommitted)
    {
        mRepeaterMemory.commit (0, kCaptureOffset);
        for (size_t b = 0; b < 4; ++b)
            mRepeaterMemory.commit (kCaptureOffset + b * kBufferBytes, sizeof (float) * static_cast<size_t> (capacity));
        mRepeaterCommitted = capacity;
    }
    if (mKitRepeater == nullptr)
    {
        mKitRepeater = new (mRepeaterMemory.data()) BeatRepeaterRecord;
        SignalBuffer* left = kitOutput (kRepeaterOutputs);
        SignalBuffer* right = kitOutput (kRepeaterOutputs + 1);
        left->addReference();
        right->addReference();
        mKitRepeater->outputs[0] = left;
        mKitRepeater->outputs[1] = right;
    }
    ModuleInstance& record = mKitRepeater->header;
    const int type = typeCode (ModuleType::BeatRepeater);
    setModuleType (&record, type);
    mKitRepeater->outputs[0] = kitOutput (kRepeaterOutputs);
    mKitRepeater->outputs[1] = kitOutput (kRepeaterOutputs + 1);
    ModuleEngineState* state = mKitStates.moduleRecord (kRepeaterSlot);
    // Released until the live pads engage it.
    if (state != nullptr)
        setEngineStateInt (*state, BeatRepeaterState::Release, 1);
    record.flags &= ~ModuleFlag::KeepState;
    initBeatRepeater (record, type, state, 0, &mKernelGlobals);
}

void QMXSoftwareKernel::runKitBeatRepeater (const float*& left, const float*& right) noexcept
{
    if (mKitRepeater == nullptr || mKitRepeater->header.state == nullptr)
        return;
    // A rate whose capture was not committed (its prepare has not run yet)
    // passes the pair through.
    if (beatRepeaterCapacity (mKernelGlobals.sampleRate) > mRepeaterCommitted)
        return;
    const float* const in[2] = { left, right };
    processBeatRepeater (mKitRepeater->header, in);
    left = mKitOutputs[kRepeaterOutputs].samples;
    right = mKitOutputs[kRepeaterOutputs + 1].samples;
}

} // namespace KORVANE_TAVIK_LOWBREL
