#pragma once

#include "platform/rtas/RtasKit.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvaneAudioFilter;

/** One plug-in instance under the RTAS shell: owns its processor, its MIDI
    nodes and transport reader, and answers the kit's process interface.
    Created, initialised and destroyed on the host thread that creates
    instances (the framework's message thread); renderHostBlock runs on the
    host's audio thread. */
class JucePlugInProcess : public CEffectProcessMIDI,
                          public CEffectProcessRTAS,
                          public juce::AudioProcessorListener,
                          public juce::AudioPlayHead,
                          public juce::AsyncUpdater
{
public:
    JucePlugInProcess();
    ~JucePlugInProcess() override;

    /** Live processes in this library (host thread only). */
    static int liveCount() noexcept;
    /** False when the processor failed to initialise; such a process is refused. */
    bool hasProcessor() const noexcept { return mProcessor != nullptr; }

    // Kit process interface.
    bool queryViewRect (QmxRtasViewRect& rect) override;
    void attachViewPort (void* port) override;
    CCustomView* createEditorView() override;
    void applyControlValue (int32_t index, int32_t value) override;
    int32_t queryChunkSize (uint32_t chunkType, int32_t* size) override;
    int32_t fillChunk (uint32_t chunkType, QmxRtasChunkHeader* chunk) override;
    int32_t applyChunk (uint32_t chunkType, const QmxRtasChunkHeader* chunk) override;
    int32_t queryLatency (int32_t* samples) override;
    bool probe (int32_t what, int32_t argument, double& value) override;
    bool suspend (bool on) override;
    // Kit effect process interface.
    void initialiseEffect() override;
    // Kit RTAS process interface.
    void renderHostBlock (const float* const* inputs, float* const* outputs, int32_t frames) override;

    CEffectMIDIOtherBufferedNode* midiInputNode() const noexcept override { return mMidiInputNode.get(); }
    CEffectMIDIRTASBufferedOutputNode* midiOutputNode() const noexcept override { return mMidiOutputNode.get(); }
    bool hasTransport() const noexcept override { return mTransportReader != nullptr; }

    // juce::AudioProcessorListener
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    // juce::AudioPlayHead
    juce::Optional<PositionInfo> getPosition() const override;

    // juce::AsyncUpdater: the deferred preparation.
    void handleAsyncUpdate() override;

    /** Every parameter's current value to its host control, as a view
        attached to a host window does. */
    void resendAllParameters();

    class JuceCustomUIView;

    static constexpr int kInputs = 2;
    static constexpr int kOutputs = 34;
    static constexpr int kMidiPackets = 1024;

private:
    class JucePluginControl;

    void passThroughMainPair (const float* const* inputs, float* const* outputs, int32_t frames) const noexcept;
    void addMidiInput (int32_t frames);
    void sendMidiOutput();
    bool probePosition (int32_t what, double& value) const;

    std::unique_ptr<KorvaneAudioFilter> mProcessor;
    std::unique_ptr<CEffectMIDIOtherBufferedNode> mMidiInputNode;
    std::unique_ptr<CEffectMIDIRTASBufferedOutputNode> mMidiOutputNode;
    std::unique_ptr<CDirectMidiTransport> mTransportReader;
    /** Filled by the input node each block. */
    std::array<QmxRtasMidiPacket, kMidiPackets> mMidiPacketBuffer {};
    juce::MidiBuffer mMidiEvents;
    /** The processor's state between a chunk-size query and the chunk read. */
    juce::MemoryBlock mStateBuffer;
    std::unique_ptr<float*[]> mChannelTable;
    /** Set on the message thread, read by the audio thread. */
    std::atomic<bool> mPrepared { false };
    /** The host rate the processor was prepared at; another one prepares again. */
    std::atomic<int32_t> mPreparedRate { 0 };
    /** What the last rendered block took in, for a host that checks it. */
    std::atomic<int32_t> mMidiInCount { 0 }, mMidiInFirst { -1 }, mMidiInLast { -1 };
    /** Editors the view has obtained (message thread). */
    int mEditorsMade = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL
