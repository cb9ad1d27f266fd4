#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXAudioProcessor;
class QMXPreset;
class QMXPresetListing;
class QMXUIEventManager;

/** The system calls the editor's GUI-message handler makes, one each, with
    the arguments the message gives (already truncated where the handler
    truncates). The processor makes them over its hub and itself; a test
    may stand in to see exactly what each message asks. Message thread. */
class QMXGuiMessageActions
{
public:
    virtual ~QMXGuiMessageActions() = default;

    virtual void setParameterValue (int id, float value, bool sendToEngine, bool postHook, bool storeLocally, bool host,
                                    bool kernelFlag, bool notifyGui, bool trackUndo) = 0;
    /** The undoable sample load of a layer (a missing file unloads it). */
    virtual void loadSampleFile (const juce::File& file, int track, int layer, int switchKind, int storeInPreset) = 0;
    virtual void loadSample (int track, int layer, int index1, int index2, int instrumentKind, const juce::File& file,
                             bool changeKindFirst, bool storeInPreset, int& lengthMs) = 0;
    virtual void fitEnvelopeMacrosToSample (int track, int lengthMs, int layer, bool resend) = 0;
    virtual void fitEnvelopeMacrosToLongestSample (int track) = 0;
    virtual void loadSampleGridLine (QMXPreset* preset, int track, bool which, int index, int value) = 0;

    /** The processor's history, one step back or forth. */
    virtual bool undoStep (bool redo) = 0;

    virtual void previewInstrument (int pad, int velocity) = 0;
    virtual void stopInstrumentPreview (int pad) = 0;
    virtual void sendPadPressure (int pad, int pressure) = 0;

    virtual void setEffectType (int owner, int effectIndex, bool variant, bool changeType, int newType) = 0;
    virtual void setEffectParameter (int owner, int effectIndex, int parameterIndex, int rawValue) = 0;
    /** A strip's two effects (owner 1..16 a track, 0 the master pair) moved, copied or swapped. */
    virtual void moveCopySwapEffects (int operation, int owner, int from, int to) = 0;
    virtual void setModuleParameter (int owner, int moduleSlot, int parameterIndex, int rawValue, bool send) = 0;
    virtual void connectEnvelopeGate (int track) = 0;
    virtual void disconnectEnvelopeGate (int track) = 0;

    // The list a load names its source in (null: the project list).
    virtual void loadBankFromLibrary (int kind, int sourceIndex, QMXPresetListing* list, int sourceBank,
                                      int destinationBank) = 0;
    virtual void loadPatternFromLibrary (int kind, int sourceIndex, QMXPresetListing* list, int sourceBank,
                                         int destinationBank, int sourcePattern, int destinationPattern) = 0;
    virtual void loadPreset (int kind, int presetIndex, QMXPresetListing* list, bool flag) = 0;
    virtual void loadInstrument (int presetIndex, int track, QMXPresetListing* list) = 0;
    virtual void loadInstrumentFromLibrary (int presetIndex, int sourceInstrument, int track) = 0;
    virtual void moveInstrument (int from, int to) = 0;
    virtual void copyInstrument (int from, int to) = 0;
    virtual void swapInstruments (int from, int to) = 0;
    virtual void requestTrackProgramChange (int track, int instrumentKind) = 0;
    virtual void loadSamplesIntoTracks (const juce::StringArray& files) = 0;

    virtual void startAudioExport (const juce::File& file, int bank, int pattern) = 0;
    /** Track 0..15's automation parameter of the lane sent again. */
    virtual void resendTrackParameter (int track, int kind) = 0;
};

/** The actions over the hub and the processor (either may be null: their
    calls then do nothing). */
std::unique_ptr<QMXGuiMessageActions> makeHubMessageActions (QMXUIEventManager* hub, QMXAudioProcessor* processor);

} // namespace KORVANE_TAVIK_LOWBREL
