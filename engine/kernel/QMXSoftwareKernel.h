#pragma once

#include "engine/kernel/EngineConstants.h"
#include "engine/kernel/KernelGlobals.h"
#include "engine/kernel/PluginSoftwareKernel.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class AudioProcessorInterface;
class ParameterReaderInterface;
class KernelHostHooks;
class ControllerEditStateInterface;
class QMXPatternRecallInfoReader;
class QMXParameterModel;
class QMXMidiRecordManager;

/** The product engine: 16 drum tracks, kit modules, sequencer, sample store,
    master output and metronome. Built and destroyed on the message thread,
    rendered on the audio thread. */
class QMXSoftwareKernel : public PluginSoftwareKernel
{
public:
    QMXSoftwareKernel();
    ~QMXSoftwareKernel() override;

    QMXSoftwareKernel (const QMXSoftwareKernel&) = delete;
    QMXSoftwareKernel& operator= (const QMXSoftwareKernel&) = delete;

    /** The whole kernel in one allocation aligned to 16 bytes, so its sample
        arrays can be processed four floats at a time; null when it fails. */
    static QMXSoftwareKernel* create();
    static void destroy (QMXSoftwareKernel* kernel) noexcept;
    struct Deleter { void operator() (QMXSoftwareKernel* k) const noexcept { destroy (k); } };

    bool initialise() override;
    int bindPrograms() override;
    void resetUnits() override;

    void setSampleRate (double rate) override;
    void renderBlock (const float* const* inputs, int numInputs,
                      int channels, float* buffer, int frames) override;

    void play (double position) override;
    void stop (bool mode) override;
    void syncToHostPosition (double position) override;

    /** Links to the processor, set once by its initialise. */
    void setProcessorLinks (QMXParameterModel* model, AudioProcessorInterface* processor,
                            KernelHostHooks* hooks, ControllerEditStateInterface* editState,
                            QMXMidiRecordManager* recordManager) noexcept;

    /** The pattern memory and the parameter reader: until both are set every
        block renders silence on the main pair. Message thread, between blocks. */
    void attachKernel (QMXPatternRecallInfoReader* patternReader, ParameterReaderInterface* reader) noexcept;

    /** Host MIDI for the engine (audio thread). False when it was not taken. */
    bool pushHostMidi (uint8_t status, uint8_t data1, uint8_t data2) noexcept;

    /** Written by the processor at the start of each host block. */
    void setHostBlockCount (int32_t count) noexcept { mHostBlockCount = count; }

    QMXKernelGlobals& kernelGlobals() noexcept { return mKernelGlobals; }
    bool isSequencerPlaying() const noexcept { return mPlaying.load (std::memory_order_relaxed); }

   #if QMX_TEST_HOOKS
    /** Test signals a test build can switch on with QMX_TEST_SIGNAL, read
        when the kernel is built. "ramp": channel 0 carries the engine frame
        number, channel 1 the number of host MIDI events the engine had
        received when the block rendered, channel 2 the key of the last note
        received (-1 before the first), channel c >= 3 carries
        c * 65536 + (frame mod 65536). */
    enum class TestSignal { none, ramp };
    TestSignal testSignal() const noexcept { return mTestSignal; }
   #endif

private:
    QMXKernelGlobals mKernelGlobals;

    AudioProcessorInterface* mProcessor = nullptr;
    KernelHostHooks* mHooks = nullptr;
    ControllerEditStateInterface* mEditState = nullptr;
    QMXMidiRecordManager* mRecordManager = nullptr;
    QMXParameterModel* mParameterModel = nullptr;
    std::atomic<ParameterReaderInterface*> mParameterReader { nullptr };
    std::atomic<QMXPatternRecallInfoReader*> mPatternReader { nullptr };

    int32_t mHostBlockCount = 0;
    std::atomic<bool> mPlaying { false };
    double mPosition = 0.0;

   #if QMX_TEST_HOOKS
    TestSignal mTestSignal = TestSignal::none;
    int64_t mTestFrame = 0;
    int32_t mTestMidiCount = 0;
    int32_t mTestLastKey = -1;
    void renderTestSignal (int channels, float* buffer, int frames) noexcept;
   #endif
};

using KernelPtr = std::unique_ptr<QMXSoftwareKernel, QMXSoftwareKernel::Deleter>;

} // namespace KORVANE_TAVIK_LOWBREL
