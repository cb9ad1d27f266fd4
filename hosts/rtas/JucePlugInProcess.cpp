#include "hosts/rtas/JucePlugInProcess.h"

#include "hosts/rtas/JucePlugInGroup.h"
#include "hosts/rtas/RtasControlValues.h"
#include "plugin/EngineParameterIds.h"
#include "plugin/KorvaneAudioFilter.h"

#include <algorithm>
#include <cstring>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// Touched only on the host thread that creates and destroys instances.
int gLiveProcesses = 0;

constexpr uint32_t kStateChunk = QMX_RTAS_FOURCC ('j', 'u', 'c', 'e');
} // namespace

int JucePlugInProcess::liveCount() noexcept
{
    return gLiveProcesses;
}

JucePlugInProcess::JucePlugInProcess()
{
    mMidiEvents.ensureSize (256);
    mProcessor.reset (static_cast<KorvaneAudioFilter*> (createPluginFilter()));
    AddChunk (kStateChunk, "Juce Audio Plugin Data");
    ++gLiveProcesses;
}

JucePlugInProcess::~JucePlugInProcess()
{
    if (IsMidiClientRegistered())
        UnregisterDirectMidiClient();
    mMidiInputNode.reset();
    mMidiOutputNode.reset();
    mTransportReader.reset();
    if (mProcessor != nullptr)
    {
        mProcessor->removeListener (this);
        mProcessor->setPlayHead (nullptr);
        if (mPrepared.load())
            mProcessor->releaseResources();
    }
    mProcessor.reset();
    if (--gLiveProcesses == 0)
        shutDownFrameworkGui();
    mChannelTable.reset();
    mStateBuffer.reset();
    mMidiEvents.clear();
    cancelPendingUpdate();
}

//==============================================================================
void JucePlugInProcess::applyControlValue (int32_t index, int32_t value)
{
    CEffectProcess::applyControlValue (index, value);
    if (index >= 2 && mProcessor != nullptr)
        mProcessor->setParameter (index - 2, fromControlValue (value));
}

void JucePlugInProcess::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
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

juce::Optional<juce::AudioPlayHead::PositionInfo> JucePlugInProcess::getPosition() const
{
    // The host transport is read once rendering runs through the processor.
    return {};
}

void JucePlugInProcess::renderHostBlock (const float* const* inputs, float* const* outputs, int32_t frames)
{
    if (! mPrepared.load (std::memory_order_acquire))
        triggerAsyncUpdate();
    // Until the processor renders here, the main pair passes the input
    // through and the auxiliary outputs are silent.
    for (int c = 0; c < kOutputs; ++c)
    {
        if (outputs[c] == nullptr)
            continue;
        if (c < kInputs && inputs[c] != nullptr)
            std::copy (inputs[c], inputs[c] + frames, outputs[c]);
        else
            std::fill (outputs[c], outputs[c] + frames, 0.0f);
    }
}

bool JucePlugInProcess::probe (int32_t what, int32_t argument, double& value)
{
    if (mProcessor == nullptr)
        return false;
    switch (what)
    {
        case QmxRtasProbeEngineParameter:
            if (! isEngineParameterId (argument))
                return false;
            value = mProcessor->getParameter (argument);
            return true;
        case QmxRtasProbePrepared: value = mPrepared.load() ? 1.0 : 0.0; return true;
        case QmxRtasProbeSampleRate: value = mProcessor->getSampleRate(); return true;
        case QmxRtasProbeBlockSize: value = mProcessor->getBlockSize(); return true;
        case QmxRtasProbeInputChannels: value = mProcessor->getTotalNumInputChannels(); return true;
        case QmxRtasProbeOutputChannels: value = mProcessor->getTotalNumOutputChannels(); return true;
        default: return false;
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
