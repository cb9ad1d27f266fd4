/*
 * Carries one plug-in instance between an RTAS host and a JUCE processor: audio, MIDI, control
 * values, transport, saved state and the editor view. For each block, renderHostBlock checks that
 * the processor is ready, gathers MIDI into mMidiEvents, runs the processor in place on the host's
 * output buffers and sends whatever MIDI that same buffer then holds. From control 2 upwards, host
 * control n is processor parameter n - 2, in both directions. Saving joins queryChunkSize and
 * fillChunk through mStateBuffer, so the size announced and the bytes written come from one
 * capture.
 */
#include "hosts/rtas/JucePlugInProcess.h"

#include "hosts/rtas/JuceCustomUIView.h"
#include "hosts/rtas/JucePlugInGroup.h"
#include "hosts/rtas/RtasControlValues.h"
#include "plugin/EngineParameterIds.h"
#include "plugin/KorvaneAudioFilter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// Touched only on the host thread that creates and destroys instances.
int gLiveProcesses = 0;

// Tags the processor's own state. The chunk methods hand every other type to the base class.
constexpr uint32_t kStateChunk = QMX_RTAS_FOURCC ('j', 'u', 'c', 'e');
} // namespace

int JucePlugInProcess::liveCount() noexcept
{
    return gLiveProcesses;
}

JucePlugInProcess::JucePlugInProcess()
{
    // Reserves room up front, so that small MIDI blocks need no allocation while rendering.
    mMidiEvents.ensureSize (256);
    // The cast is unchecked: createPluginFilter must return a KorvaneAudioFilter or null.
    // makeProcess deletes an instance left without a processor.
    mProcessor.reset (static_cast<KorvaneAudioFilter*> (createPluginFilter()));
    AddChunk (kStateChunk, "Juce Audio Plugin Data");
    // Counted even when no processor was made, because the destructor counts down in either case.
    ++gLiveProcesses;
}

JucePlugInProcess::~JucePlugInProcess()
{
    // The view's editor goes while its processor is there.
    CloseCustomView();
    if (IsMidiClientRegistered())
        UnregisterDirectMidiClient();
    mMidiInputNode.reset();
    mMidiOutputNode.reset();
    mTransportReader.reset();
    if (mProcessor != nullptr)
    {
        // The listener and play head are both this object, so the processor lets go of them before
        // the teardown goes on.
        mProcessor->removeListener (this);
        mProcessor->setPlayHead (nullptr);
        if (mPrepared.load())
            mProcessor->releaseResources();
    }
    mProcessor.reset();
    // Only the last instance stops the framework, and only after its processor is gone. With two
    // alive, the first to go leaves the count at 1 and the framework running.
    if (--gLiveProcesses == 0)
        shutDownFrameworkGui();
    mChannelTable.reset();
    mStateBuffer.reset();
    mMidiEvents.clear();
    cancelPendingUpdate();
}

//==============================================================================
CCustomView* JucePlugInProcess::createEditorView()
{
    if (mProcessor == nullptr)
        return nullptr;
    // The view keeps references to the processor and to this process, so it must not outlive
    // either. A failed allocation returns null.
    return new (std::nothrow) JuceCustomUIView (*mProcessor, *this);
}

bool JucePlugInProcess::queryViewRect (QmxRtasViewRect& rect)
{
    // Fitting first makes the view's rectangle the editor's, creating the editor if need be,
    // before the base class answers.
    if (auto* view = dynamic_cast<JuceCustomUIView*> (GetCustomView()))
        view->fitToEditor();
    return CEffectProcess::queryViewRect (rect);
}

void JucePlugInProcess::attachViewPort (void* port)
{
    CEffectProcess::attachViewPort (port);
    // A null port reaches the view too, where it deletes the editor. With a real port the view
    // calls back into resendAllParameters.
    if (auto* view = dynamic_cast<JuceCustomUIView*> (GetCustomView()))
        view->attachToHostPort (port);
}

void JucePlugInProcess::resendAllParameters()
{
    if (mProcessor == nullptr)
        return;
    // Values only: a touch and release around each would have a host that
    // writes automation in touch or latch mode record every parameter
    // merely because the plug-in's window opened.
    for (int i = 0; i < mProcessor->getNumParameters(); ++i)
        audioProcessorParameterChanged (mProcessor.get(), i, mProcessor->getParameter (i));
}

//==============================================================================
void JucePlugInProcess::applyControlValue (int32_t index, int32_t value)
{
    // Control 1 is the bypass, which the base update records as the control's value.
    if (index >= 2 && mProcessor != nullptr)
        mProcessor->setParameter (index - 2, fromControlValue (value));
    // Runs for every control, after the processor has its value. Control 5, for example, sets
    // parameter 3 and is then recorded here as control 5.
    CEffectProcess::UpdateControlValue (index, value);
}

void JucePlugInProcess::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    // The reverse of applyControlValue: parameter 0 is control 2. resendAllParameters also comes
    // through here, so both paths share one mapping and conversion.
    SetControlValue (index + 2, toControlValue (value));
}

void JucePlugInProcess::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    TouchControl (index + 2);
}

void JucePlugInProcess::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    ReleaseControl (index + 2);
}

// Builds the position afresh on each call. Without a transport reader, with an interface version
// below 2 or after a failed read, the processor sees 120 bpm, 4/4, stopped, at tick 0.
juce::Optional<juce::AudioPlayHead::PositionInfo> JucePlugInProcess::getPosition() const
{
    double tempo = 120.0;
    int numerator = 4;
    int denominator = 4;
    int64_t ticks = 0;
    bool playing = false;

    const int32_t version = GetMidiInterfaceVersion();
    QmxRtasTransportState state {};
    if (mTransportReader != nullptr && version > 1 && mTransportReader->Read (state))
    {
        // A tempo or meter the processor could not divide by keeps its start value.
        if (std::isfinite (state.tempo) && state.tempo > 0.0)
            tempo = state.tempo;
        playing = state.playing != 0;
        // The meter is taken as a pair or not at all: 3 over 0 leaves 4/4 in place.
        if (state.meterNumerator > 0 && state.meterDenominator > 0)
        {
            numerator = state.meterNumerator;
            denominator = state.meterDenominator;
        }
        // Versions 2 to 6 still supply tempo, meter and play state, but the position stays at 0.
        if (version > 6)
            ticks = state.ticks;
    }

    juce::AudioPlayHead::FrameRateType rateType = juce::AudioPlayHead::fpsUnknown;
    double framesPerSecond = 24.0;
    switch (GetFrameRateCode())
    {
        case 1: rateType = juce::AudioPlayHead::fps24; break;
        case 2: rateType = juce::AudioPlayHead::fps25; framesPerSecond = 25.0; break;
        case 3: rateType = juce::AudioPlayHead::fps2997; framesPerSecond = 30000.0 / 1001.0; break;
        case 4: rateType = juce::AudioPlayHead::fps2997drop; framesPerSecond = 30000.0 / 1001.0; break;
        case 5: rateType = juce::AudioPlayHead::fps30; framesPerSecond = 30.0; break;
        case 6: rateType = juce::AudioPlayHead::fps30drop; framesPerSecond = 30.0; break;
        case 7: rateType = juce::AudioPlayHead::fps24; framesPerSecond = 23.976; break;
        // An unlisted code reports no frame rate, yet the edit origin below is still worked out at
        // 24 frames per second.
        default: break;
    }

    PositionInfo info;
    info.setBpm (tempo);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, denominator });
    // There are 960000 ticks to a quarter note, so 1920000 ticks give position 2.0.
    info.setPpqPosition (static_cast<double> (ticks) * (1.0 / 960000.0));
    info.setPpqPositionOfLastBarStart (0.0);
    // The factor is 60 / 960000, seconds per minute over ticks per quarter note. At 120 bpm,
    // 1920000 ticks give 120 / 120 = 1 second. The current tempo is taken to have held since tick
    // 0.
    info.setTimeInSeconds (static_cast<double> (ticks) * 0.0000625 / tempo);
    info.setIsPlaying (playing);
    info.setIsRecording (false);
    if (rateType != juce::AudioPlayHead::fpsUnknown)
        info.setFrameRate (juce::AudioPlayHead::FrameRate (rateType));
    // The host's offset counts frames: 50 frames at 25 per second make 2 seconds. The divisor is
    // never 0, since it starts at 24.
    info.setEditOriginTime (static_cast<double> (GetFrameOffset()) / framesPerSecond);
    return info;
}

bool JucePlugInProcess::probePosition (int32_t what, double& value) const
{
    const auto position = getPosition();
    if (! position.hasValue())
        return false;
    const auto& p = *position;
    switch (what)
    {
        case QmxRtasProbePositionBpm: value = p.getBpm().orFallback (0.0); return true;
        // The fallback of -1 marks a field that was not set, which 0 could not do because it is a
        // real position.
        case QmxRtasProbePositionPpq: value = p.getPpqPosition().orFallback (-1.0); return true;
        case QmxRtasProbePositionSeconds: value = p.getTimeInSeconds().orFallback (-1.0); return true;
        case QmxRtasProbePositionPlaying: value = p.getIsPlaying() ? 1.0 : 0.0; return true;
        case QmxRtasProbePositionRecording: value = p.getIsRecording() ? 1.0 : 0.0; return true;
        case QmxRtasProbePositionNumerator: value = p.getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature { 0, 0 }).numerator; return true;
        case QmxRtasProbePositionDenominator: value = p.getTimeSignature().orFallback (juce::AudioPlayHead::TimeSignature { 0, 0 }).denominator; return true;
        case QmxRtasProbePositionFrameRate:
            value = p.getFrameRate().hasValue() ? p.getFrameRate()->getEffectiveRate() : 0.0;
            return true;
        case QmxRtasProbePositionEditOrigin: value = p.getEditOriginTime().orFallback (-1.0); return true;
        case QmxRtasProbePositionLastBarStart: value = p.getPpqPositionOfLastBarStart().orFallback (-1.0); return true;
        default: return false;
    }
}

//==============================================================================
void JucePlugInProcess::passThroughMainPair (const float* const* inputs, float* const* outputs,
                                             int32_t frames) const noexcept
{
    // Goes down from the last output, so that an input lying in a lower output's buffer is read
    // before that output is written.
    for (int c = kOutputs - 1; c >= 0; --c)
    {
        if (outputs[c] == nullptr)
            continue;
        if (c < kInputs && inputs[c] != nullptr)
        {
            // A host may pass the same buffer for both; the samples are then already in place.
            if (inputs[c] != outputs[c])
                std::copy (inputs[c], inputs[c] + frames, outputs[c]);
        }
        else
        {
            // Outputs without a matching input are silenced, or the host would play whatever the
            // buffer held before.
            std::fill (outputs[c], outputs[c] + frames, 0.0f);
        }
    }
}

// Expects frames of at least 1, which renderHostBlock ensures; otherwise the clamp to frames - 1
// below would have its bounds reversed.
void JucePlugInProcess::addMidiInput (int32_t frames)
{
    auto* node = mMidiInputNode.get();
    if (node == nullptr)
        return;
    const int32_t version = GetMidiInterfaceVersion();
    // The lead follows the hardware buffer size, which is compared on every block because the host
    // may change it.
    if (node->lead() != GetHardwareBufferSize())
        node->SetLead (GetHardwareBufferSize(), version);
    if (version <= 0)
        return;
    // A negative count is treated as no packets, and a large one stops at kMidiPackets.
    const int32_t count = std::clamp (node->FillBuffer (GetRunningTime(), frames), 0, kMidiPackets);
    int32_t taken = 0, first = -1, last = -1;
    for (int32_t k = 0; k < count; ++k)
    {
        const QmxRtasMidiPacket packet = mMidiPacketBuffer[static_cast<std::size_t> (k)];
        const int length = packet.length;
        // A count beyond the packet's bytes, or a message without its status
        // byte, is not a message the processor can read.
        if (length <= 0 || length > static_cast<int> (sizeof (packet.bytes)) || packet.bytes[0] < 0x80)
            continue;
        // Read as signed, a timestamp slightly before the block becomes negative and lands on
        // sample 0. In a 512 frame block, -16 becomes 0 and 600 becomes 511.
        const int position = std::clamp (static_cast<int> (static_cast<int32_t> (packet.timestamp)), 0, frames - 1);
        mMidiEvents.addEvent (packet.bytes, length, position);
        if (taken++ == 0)
            first = position;
        last = position;
    }
    // Figures for probe only. Relaxed order is enough because nothing else depends on them, though
    // a reader may see values from two different blocks. With no packet taken, both positions are
    // -1.
    mMidiInCount.store (taken, std::memory_order_relaxed);
    mMidiInFirst.store (first, std::memory_order_relaxed);
    mMidiInLast.store (last, std::memory_order_relaxed);
}

void JucePlugInProcess::sendMidiOutput()
{
    // The processor works on this buffer in place, so what it holds after processBlock is the
    // output.
    if (mMidiEvents.isEmpty())
        return;
    if (auto* node = mMidiOutputNode.get())
    {
        for (const auto event : mMidiEvents)
        {
            QmxRtasMidiPacket packet {};
            // A message longer than a packet holds is not sent cut short.
            if (event.numBytes <= 0 || event.numBytes > static_cast<int> (sizeof (packet.bytes)))
                continue;
            // The timestamp is the event's sample offset within the current block.
            packet.timestamp = static_cast<uint32_t> (event.samplePosition);
            packet.length = static_cast<uint16_t> (event.numBytes);
            std::memcpy (packet.bytes, event.data, static_cast<std::size_t> (event.numBytes));
            (void) node->AppendPacket (packet);  // a full node drops it
        }
    }
    // Emptied even without an output node, so no event carries over into a later block.
    mMidiEvents.clear();
}

void JucePlugInProcess::renderHostBlock (const float* const* inputs, float* const* outputs, int32_t frames)
{
    if (frames <= 0)
        return;
    // The update runs later on the message thread, not here. Until then a processor prepared at
    // another rate goes on rendering, while an unprepared one is passed through below.
    if (! mPrepared.load() || GetSampleRate() != mPreparedRate.load())
        triggerAsyncUpdate();
    // A bypassed block returns before any MIDI is read or sent.
    if (! mPrepared.load() || IsBypassed())
    {
        passThroughMainPair (inputs, outputs, frames);
        return;
    }
    for (int c = 0; c < kOutputs; ++c)
        if (outputs[c] == nullptr)
        {
            // The processor writes every output: without all of them it is not called.
            passThroughMainPair (inputs, outputs, frames);
            return;
        }

    mMidiEvents.clear();
    addMidiInput (frames);
    {
        const juce::ScopedLock lock (mProcessor->getCallbackLock());
        // Tested again because the flag may have been cleared while this thread waited for the
        // lock.
        if (! mPrepared.load())
        {
            // Preparing again on the host thread.
            passThroughMainPair (inputs, outputs, frames);
            // Without this, sendMidiOutput would echo the input that addMidiInput has just
            // gathered.
            mMidiEvents.clear();
        }
        else if (mProcessor->isSuspended())
        {
            // Suspension gives silence on every output, whereas bypass and an unprepared processor
            // let the main pair through.
            for (int c = 0; c < kOutputs; ++c)
                std::fill (outputs[c], outputs[c] + frames, 0.0f);
            // The processor consumes what comes in; with it suspended nothing is echoed.
            mMidiEvents.clear();
        }
        else
        {
            for (int c = 0; c < kOutputs; ++c)
            {
                // The table points straight at the host's buffers. Inputs are copied into their
                // outputs first, because processBlock reads and writes the same channels.
                mChannelTable[static_cast<std::size_t> (c)] = outputs[c];
                if (c < kInputs && inputs[c] != outputs[c])
                {
                    if (inputs[c] != nullptr)
                        std::copy (inputs[c], inputs[c] + frames, outputs[c]);
                    else
                        std::fill (outputs[c], outputs[c] + frames, 0.0f);
                }
            }
            juce::AudioSampleBuffer buffer (mChannelTable.get(), kOutputs, frames);
            mProcessor->processBlock (buffer, mMidiEvents);
        }
    }
    // Sent after the callback lock is released, so that it is held no longer than the processing
    // needs.
    sendMidiOutput();
}

//==============================================================================
int32_t JucePlugInProcess::queryChunkSize (uint32_t chunkType, int32_t* size)
{
    if (chunkType != kStateChunk)
        return CEffectProcessMIDI::queryChunkSize (chunkType, size);
    if (size == nullptr || mProcessor == nullptr)
        return QmxRtasErrBadArgument;
    // Any earlier capture is dropped. The new one stays in mStateBuffer for fillChunk, so the size
    // reported here matches the bytes copied there.
    mStateBuffer.reset();
    mProcessor->getStateInformation (mStateBuffer);
    // Keeps state plus header within the signed 32-bit size field; the limit is lowered by the
    // header so that the sum cannot overflow.
    if (mStateBuffer.getSize() > static_cast<std::size_t> (INT32_MAX) - sizeof (QmxRtasChunkHeader))
    {
        mStateBuffer.reset();
        return QmxRtasErrBadArgument;
    }
    *size = static_cast<int32_t> (mStateBuffer.getSize() + sizeof (QmxRtasChunkHeader));
    return QmxRtasOk;
}

int32_t JucePlugInProcess::fillChunk (uint32_t chunkType, QmxRtasChunkHeader* chunk)
{
    if (chunkType != kStateChunk)
        return CEffectProcessMIDI::fillChunk (chunkType, chunk);
    if (chunk == nullptr || mProcessor == nullptr)
        return QmxRtasErrBadArgument;
    // Covers a fill with no size query before it, and also a capture that came out empty.
    if (mStateBuffer.isEmpty())
        mProcessor->getStateInformation (mStateBuffer);
    const auto bytes = mStateBuffer.getSize();
    // The size field holds what the host made room for; nothing is written past it.
    const auto header = static_cast<int32_t> (sizeof (QmxRtasChunkHeader));
    // The first test keeps the subtraction from going negative, which the unsigned cast would turn
    // into a huge room. With room for the header plus 100 bytes, a state of 100 fits and one of
    // 101 is refused.
    const bool fits = chunk->size >= header && bytes <= static_cast<std::size_t> (chunk->size - header);
    if (! fits)
    {
        mStateBuffer.reset();
        return QmxRtasErrBadArgument;
    }
    // Replaces the room offered by the length used, which may be smaller.
    chunk->size = static_cast<int32_t> (bytes + sizeof (QmxRtasChunkHeader));
    chunk->chunkType = kStateChunk;
    if (bytes > 0)
        std::memcpy (chunk + 1, mStateBuffer.getData(), bytes);
    // Released so that the next save captures the processor's state anew.
    mStateBuffer.reset();
    return QmxRtasOk;
}

int32_t JucePlugInProcess::applyChunk (uint32_t chunkType, const QmxRtasChunkHeader* chunk)
{
    if (chunkType != kStateChunk)
        return CEffectProcessMIDI::applyChunk (chunkType, chunk);
    if (chunk == nullptr || mProcessor == nullptr)
        return QmxRtasErrBadArgument;
    // A capture left from an unfinished save would be out of date once this state is loaded. A
    // chunk of header size or less changes nothing in the processor and still returns success.
    mStateBuffer.reset();
    // The host checked the size field against the bytes it holds.
    if (chunk->size > static_cast<int32_t> (sizeof (QmxRtasChunkHeader)))
        mProcessor->setStateInformation (chunk + 1, chunk->size - static_cast<int> (sizeof (QmxRtasChunkHeader)));
    return QmxRtasOk;
}

int32_t JucePlugInProcess::queryLatency (int32_t* samples)
{
    // A null pointer is accepted and still returns success; without a processor the latency is 0.
    if (samples != nullptr)
        *samples = mProcessor != nullptr ? mProcessor->getLatencySamples() : 0;
    return QmxRtasOk;
}

bool JucePlugInProcess::suspend (bool on)
{
    if (mProcessor == nullptr)
        return false;
    // renderHostBlock sees this through isSuspended and outputs silence; mPrepared is not touched.
    mProcessor->suspendProcessing (on);
    return true;
}

bool JucePlugInProcess::probe (int32_t what, int32_t argument, double& value)
{
    if (mProcessor == nullptr)
        return false;
    switch (what)
    {
        case QmxRtasProbeEngineParameter:
            // Only this case uses the argument, and an unknown id is refused before it reaches the
            // processor.
            if (! isEngineParameterId (argument))
                return false;
            value = mProcessor->getParameter (argument);
            return true;
        case QmxRtasProbePrepared: value = mPrepared.load() ? 1.0 : 0.0; return true;
        case QmxRtasProbeSampleRate: value = mProcessor->getSampleRate(); return true;
        case QmxRtasProbeBlockSize: value = mProcessor->getBlockSize(); return true;
        case QmxRtasProbeInputChannels: value = mProcessor->getTotalNumInputChannels(); return true;
        case QmxRtasProbeOutputChannels: value = mProcessor->getTotalNumOutputChannels(); return true;
        case QmxRtasProbeMidiInCount: value = mMidiInCount.load(); return true;
        case QmxRtasProbeMidiInFirstPosition: value = mMidiInFirst.load(); return true;
        case QmxRtasProbeMidiInLastPosition: value = mMidiInLast.load(); return true;
        case QmxRtasProbeEditorOpen: value = mProcessor->getActiveEditor() != nullptr ? 1.0 : 0.0; return true;
        case QmxRtasProbeEditorsMade: value = mEditorsMade; return true;
        // Codes not handled here are tried as transport queries, and probePosition returns false
        // for those it does not know either.
        default: return probePosition (what, value);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
