#include "gui/editor/QMXEditorComponent.h"

#include "engine/bridge/QMXKernelEventDispatcher.h"
#include "plugin/QMXUIEventManager.h"
#include "plugin/KorvaneAudioFilter.h"

namespace KORVANE_TAVIK_LOWBREL
{

QMXEditorComponent::QMXEditorComponent (KorvaneAudioFilter& owner, KorvaneMidiManager& midiManager,
                                        AudioKernelProxy* proxy, QMXUIEventManager* hub, UIToUICmdSender*,
                                        QMXPresetChunkManager*, QMXPresetManager*, QMXPresetFilterManager*,
                                        QMXPresetFilterManager*, QMXKernelEventDispatcher* dispatcher,
                                        QMXParameterModel*, QMXTimer*, juce::UndoManager&, KernelGlobals*)
    : juce::AudioProcessorEditor (owner), mFilter (owner), mMidiManager (midiManager), mProxy (proxy), mHub (hub),
      mDispatcher (dispatcher)
{
    setSize (kWidth, kHeight);
    if (mDispatcher != nullptr)
        mDispatcher->setEditor (this);
}

QMXEditorComponent::~QMXEditorComponent()
{
    if (mDispatcher != nullptr)
        mDispatcher->setEditor (nullptr);
    mFilter.editorBeingDeleted();
}

void QMXEditorComponent::setParameter (int id, float value, bool, bool, bool, bool)
{
    if (mHub != nullptr)
        mHub->setParameterValue (id, value, true, false, true, false, false, false, false);
}

void QMXEditorComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1d1f24));
    g.setColour (juce::Colour (0xffd8dce3));
    g.setFont (28.0f);
    g.drawText ("Tavik Lowbrel", getLocalBounds(), juce::Justification::centred);
}

} // namespace KORVANE_TAVIK_LOWBREL
