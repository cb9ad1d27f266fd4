#include "gui/editor/QMXEditorComponent.h"

#include "gui/toolkit/KWGuiMessage.h"
#include "gui/toolkit/QMXLookAndFeel.h"
#include "gui/toolkit/QMXResourceStore.h"

#include "controller/QMXHWMapper.h"
#include "engine/bridge/QMXKernelEventDispatcher.h"
#include "platform/QMXDialogs.h"
#include "plugin/EngineParameterIds.h"
#include "plugin/QMXAudioProcessor.h"
#include "plugin/QMXParameterModel.h"
#include "plugin/QMXUIEventManager.h"
#include "plugin/KorvaneAudioFilter.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int kControllerOwner = 3215;
constexpr int kFirmwareMajor = 3216;
constexpr int kFirmwareBuild = 3219;
constexpr int kOwnsController = 1;
} // namespace

QMXEditorComponent::QMXEditorComponent (KorvaneAudioFilter& owner, KorvaneMidiManager& midiManager,
                                        AudioKernelProxy* proxy, QMXUIEventManager* hub, UIToUICmdSender*,
                                        QMXPresetChunkManager*, QMXPresetManager*, QMXPresetFilterManager*,
                                        QMXPresetFilterManager*, QMXKernelEventDispatcher* dispatcher,
                                        QMXParameterModel* model, QMXTimer*, juce::UndoManager& undoManager,
                                        KernelGlobals*)
    : juce::AudioProcessorEditor (owner), mFilter (owner), mMidiManager (midiManager), mProxy (proxy), mHub (hub),
      mDispatcher (dispatcher), mModel (model), mUndoManager (undoManager)
{
    setSize (kWidth, kHeight);
    // Every component without a look of its own takes the product's.
    juce::LookAndFeel::setDefaultLookAndFeel (QMXLookAndFeel::getInstance());
    // The first editor registers the embedded pictures; each decodes when a
    // view first asks for it.
    getResourceStore();
    if (mDispatcher != nullptr)
        mDispatcher->setEditor (this);
    for (int id = kControllerOwner; id <= kFirmwareBuild; ++id)
        mMessenger.addParameterListener (id, this);
    // The controller may have been taken before this editor opened: no
    // change of the owner flag or the version would reach it then.
    triggerAsyncUpdate();
}

QMXEditorComponent::~QMXEditorComponent()
{
    cancelPendingUpdate();
    for (int id = kControllerOwner; id <= kFirmwareBuild; ++id)
        mMessenger.removeParameterListener (id, this);
    if (mDispatcher != nullptr)
        mDispatcher->setEditor (nullptr);
    mFilter.editorBeingDeleted();
}

void QMXEditorComponent::setParameter (int id, float value, bool notifyGui, bool, bool, bool)
{
    writeParameter (id, value, notifyGui);
}

void QMXEditorComponent::setParameter (int, int id, float value, bool notifyGui, bool, bool)
{
    // Grab and release carry the control's value like every step between.
    writeParameter (id, value, notifyGui);
}

void QMXEditorComponent::writeParameter (int id, float value, bool notifyGui)
{
    if (mHub != nullptr)
        mHub->setParameterValue (id, value, true, false, true, false, false, false, false);
    if (notifyGui)
        mMessenger.sendParameterValue (id, value, false);
}

void QMXEditorComponent::postLoadProgress (float fraction, const juce::String& title)
{
    constexpr int kLoadProgressMessage = 40;
    auto* message = new KWGuiMessageWithMultipleString (0, 1, juce::StringArray (title));
    message->mFloats[0] = fraction;
    sendGuiMessage (kLoadProgressMessage, message, false);
}

void QMXEditorComponent::postEditorText (const juce::String& text, int number)
{
    constexpr int kWheelTextMessage = 43;
    auto* message = new KWGuiMessageWithMultipleString (1, 0, juce::StringArray (text));
    message->mInts[0] = number;
    sendGuiMessage (kWheelTextMessage, message, false);
}

void QMXEditorComponent::postTrackChanged (int track)
{
    constexpr int kTrackChangedMessage = 0;
    auto* message = new KWGuiMessage (1, 0);
    message->mInts[0] = track;
    sendGuiMessage (kTrackChangedMessage, message, false);
}

float QMXEditorComponent::getParameter (int id)
{
    return mHub != nullptr ? mHub->getParameterValue (id) : 0.0f;
}

juce::String QMXEditorComponent::getParameterName (int id)
{
    return mModel != nullptr ? mModel->getParameterName (id) : juce::String();
}

juce::String QMXEditorComponent::getParameterValueText (int id, float value)
{
    return mModel != nullptr ? mModel->getDisplayText (id, value) : juce::String();
}

juce::String QMXEditorComponent::getParameterText (int id)
{
    return mModel != nullptr ? mModel->getValueText (id) : juce::String();
}

void QMXEditorComponent::parameterChanged (int id, float)
{
    // The owner flag and the four parts arrive one by one: the check looks
    // at them together, once they have all come.
    if (id >= kControllerOwner && id <= kFirmwareBuild)
        triggerAsyncUpdate();
}

void QMXEditorComponent::handleAsyncUpdate()
{
    // Only the owner holds the controller's version; the zeros a former
    // owner is given are no version to warn about.
    if (static_cast<int> (getParameter (kControllerOwner)) != kOwnsController)
    {
        mCheckedFirmware = -1;
        return;
    }
    int64_t version = 0;
    for (int id = kFirmwareMajor; id <= kFirmwareBuild; ++id)
        version = version * 256 + (static_cast<int> (getParameter (id)) & 0xFF);
    // Zeros are no reported version: a takeover sets the owner flag before
    // the version's parts arrive, and the check waits for them.
    if (version == 0 || version == mCheckedFirmware)
        return;
    mCheckedFirmware = version;
    showFirmwareWarning();
}

bool QMXEditorComponent::isFirmwareOutOfDate (int major, int minor, int patch) noexcept
{
    return major < 1 || (major == 1 && minor < 1) || (major == 1 && minor == 1 && patch < 2);
}

void QMXEditorComponent::showFirmwareWarning()
{
    if (! isFirmwareOutOfDate (static_cast<int> (getParameter (kFirmwareMajor)),
                               static_cast<int> (getParameter (kFirmwareMajor + 1)),
                               static_cast<int> (getParameter (kFirmwareMajor + 2))))
        return;
    auto* look = QMXDialogs::getAlertLookAndFeel();
    if (static_cast<int> (getParameter (ParamHostKind)) != HostKindStandalone)
    {
        showMessageBox (0, kFirmwareWarningTitle, kFirmwareUpdateElsewhere, "Ok", look);
        return;
    }
    // Asked only where the update can run: an OK that did nothing would mislead.
    auto* owner = dynamic_cast<QMXAudioProcessor*> (&mFilter);
    if (owner == nullptr || owner->getControllerFeedback() == nullptr || QMXHWMapper::getInstance() == nullptr)
        return;
    const juce::Component::SafePointer<QMXEditorComponent> alive (this);
    if (! showOkCancelBox (0, kFirmwareWarningTitle, kFirmwareUpdateQuestion, {}, {}, look) || alive == nullptr)
        return;
    // Looked up again: the box's modal loop may have seen the last instance go.
    if (auto* mapper = QMXHWMapper::getInstance())
        mapper->getManager().updateFirmware();
}

void QMXEditorComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1d1f24));
    g.setColour (juce::Colour (0xffd8dce3));
    g.setFont (28.0f);
    g.drawText ("Tavik Lowbrel", getLocalBounds(), juce::Justification::centred);
}

} // namespace KORVANE_TAVIK_LOWBREL
