#include "plugin/QMXGuiMessageActions.h"

#include "data/undo/QMXLoadActions.h"
#include "plugin/QMXAudioProcessor.h"
#include "plugin/QMXPresetListingAccess.h"
#include "plugin/QMXUIEventManager.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
class HubMessageActions : public QMXGuiMessageActions
{
public:
    HubMessageActions (QMXUIEventManager* hub, QMXAudioProcessor* processor) : mHub (hub), mProcessor (processor) {}

    void setParameterValue (int id, float value, bool sendToEngine, bool postHook, bool storeLocally, bool host,
                            bool kernelFlag, bool notifyGui, bool trackUndo) override
    {
        if (mHub != nullptr)
            mHub->setParameterValue (id, value, sendToEngine, postHook, storeLocally, host, kernelFlag, notifyGui,
                                     trackUndo);
    }
    void loadSampleFile (const juce::File& file, int track, int layer, int switchKind, int storeInPreset) override
    {
        if (mHub != nullptr && mProcessor != nullptr)
            mProcessor->performUndoableAction (new QMXSampleLoadAction (mHub, file, track, layer, switchKind, storeInPreset));
    }
    void loadSample (int track, int layer, int index1, int index2, int kind, const juce::File& file, bool changeKindFirst,
                     bool storeInPreset, int& lengthMs) override
    {
        if (mHub != nullptr)
            mHub->loadSample (track, layer, static_cast<uint8_t> (index1), static_cast<uint8_t> (index2), kind, file,
                              changeKindFirst, storeInPreset, lengthMs);
    }
    void fitEnvelopeMacrosToSample (int track, int lengthMs, int layer, bool resend) override
    {
        if (mHub != nullptr)
            mHub->fitEnvelopeMacrosToSample (track, lengthMs, layer, resend);
    }
    void fitEnvelopeMacrosToLongestSample (int track) override
    {
        if (mHub != nullptr)
            mHub->fitEnvelopeMacrosToLongestSample (track);
    }
    void loadSampleGridLine (QMXPreset* preset, int track, bool which, int index, int value) override
    {
        if (mHub != nullptr)
            mHub->loadSampleGridLine (preset, track, which, index, value);
    }
    bool undoStep (bool redo) override
    {
        if (mProcessor == nullptr)
            return false;
        return redo ? mProcessor->redo() : mProcessor->undo();
    }
    void previewInstrument (int pad, int velocity) override
    {
        if (mHub != nullptr)
            mHub->previewInstrument (pad, velocity);
    }
    void stopInstrumentPreview (int pad) override
    {
        if (mHub != nullptr)
            mHub->stopInstrumentPreview (pad);
    }
    void sendPadPressure (int pad, int pressure) override
    {
        if (mHub != nullptr)
            mHub->sendPadPressure (pad, pressure);
    }
    void setEffectType (int owner, int effectIndex, bool variant, bool changeType, int newType) override
    {
        if (mHub != nullptr)
            mHub->setEffectType (owner, effectIndex, variant, changeType, newType);
    }
    void setEffectParameter (int owner, int effectIndex, int parameterIndex, int rawValue) override
    {
        if (mHub != nullptr)
            mHub->setEffectParameter (owner, effectIndex, parameterIndex, rawValue);
    }
    void moveCopySwapEffects (int operation, int owner, int from, int to) override
    {
        if (mHub != nullptr)
            mHub->moveCopySwapEffects (operation, owner, from, to);
    }
    void setModuleParameter (int owner, int moduleSlot, int parameterIndex, int rawValue, bool send) override
    {
        if (mHub != nullptr)
            mHub->setModuleParameter (owner, moduleSlot, parameterIndex, rawValue, send);
    }
    void connectEnvelopeGate (int track) override
    {
        if (mHub != nullptr)
            mHub->connectEnvelopeGate (track);
    }
    void disconnectEnvelopeGate (int track) override
    {
        if (mHub != nullptr)
            mHub->disconnectEnvelopeGate (track);
    }
    void loadBankFromLibrary (int kind, int sourceIndex, QMXPresetListing* list, int sourceBank,
                              int destinationBank) override
    {
        if (mHub != nullptr)
            mHub->loadBankFromLibrary (kind, sourceIndex, filterManagerOf (list), sourceBank, destinationBank);
    }
    void loadPatternFromLibrary (int kind, int sourceIndex, QMXPresetListing* list, int sourceBank,
                                 int destinationBank, int sourcePattern, int destinationPattern) override
    {
        if (mHub != nullptr)
            mHub->loadPatternFromLibrary (kind, sourceIndex, filterManagerOf (list), sourceBank, destinationBank,
                                          sourcePattern, destinationPattern);
    }
    void loadPreset (int kind, int presetIndex, QMXPresetListing* list, bool flag) override
    {
        if (mHub != nullptr)
            mHub->loadPreset (kind, presetIndex, filterManagerOf (list), flag);
    }
    void loadInstrument (int presetIndex, int track, QMXPresetListing* list) override
    {
        if (mHub != nullptr)
            mHub->loadInstrument (presetIndex, track, filterManagerOf (list));
    }
    void loadInstrumentFromLibrary (int presetIndex, int sourceInstrument, int track) override
    {
        if (mHub != nullptr)
            mHub->loadInstrumentFromLibrary (presetIndex, sourceInstrument, track);
    }
    void moveInstrument (int from, int to) override
    {
        if (mHub != nullptr)
            mHub->moveInstrument (from, to);
    }
    void copyInstrument (int from, int to) override
    {
        if (mHub != nullptr)
            mHub->copyInstrument (from, to);
    }
    void swapInstruments (int from, int to) override
    {
        if (mHub != nullptr)
            mHub->swapInstruments (from, to);
    }
    void requestTrackProgramChange (int track, int kind) override
    {
        if (mHub != nullptr)
            mHub->requestTrackProgramChange (track, kind);
    }
    void loadSamplesIntoTracks (const juce::StringArray& files) override
    {
        if (mHub != nullptr)
            mHub->loadSamplesIntoTracks (files);
    }
    void startAudioExport (const juce::File& file, int bank, int pattern) override
    {
        if (mHub != nullptr)
            mHub->startAudioExport (file, bank, pattern);
    }
    void resendTrackParameter (int track, int kind) override
    {
        if (mProcessor != nullptr)
            mProcessor->resendTrackParameter (track, kind);
    }

private:
    QMXUIEventManager* mHub;
    QMXAudioProcessor* mProcessor;
};
} // namespace

std::unique_ptr<QMXGuiMessageActions> makeHubMessageActions (QMXUIEventManager* hub, QMXAudioProcessor* processor)
{
    return std::make_unique<HubMessageActions> (hub, processor);
}

} // namespace KORVANE_TAVIK_LOWBREL
