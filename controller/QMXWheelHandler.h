#pragma once

#include "controller/KorvaneMidiManager.h"

#include <juce_events/juce_events.h>

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** What the jog-wheel browser uses of its own filtered view of the library:
    the kind it browses, the filter, the browse position and the results. */
class QMXWheelBrowseView
{
public:
    virtual ~QMXWheelBrowseView() = default;
    /** 3 drums, 4 kits or projects; the next access rebuilds the results. */
    virtual void setBrowseKind (int presetKind) = 0;
    /** Filter 0 on the attribute with every value. */
    virtual void selectFilter (const juce::String& attribute) = 0;
    virtual void setSortKey (const juce::String& key, int order) = 0;
    virtual void setBrowsePosition (int slot, int drumType, int generator, bool full, bool force) = 0;
    virtual void getResultNames (juce::StringArray& out) = 0;
    /** The library id of the result at the index; empty outside the list. */
    virtual juce::String getResultId (int index) = 0;
    /** -1 outside the list or for a result that is not an instrument. */
    virtual int getResultInstrument (int index) = 0;
    virtual bool hasInstrumentsOfType (int drumType, int generator) = 0;
    /** Mirrors the project view's current preset, without events. */
    virtual void followProjectPreset() = 0;
};

/** What the browser uses of the UI event hub. Message thread. */
class QMXWheelHost
{
public:
    virtual ~QMXWheelHost() = default;
    virtual float getParameterValue (int id) = 0;
    /** With updateController the hub hands the change back to the browser's
        parameterChanged. */
    virtual void setParameterValue (int id, float value, bool sendToEngine, bool flag1, bool updateController,
                                    bool flag2, bool flag3, bool flag4, bool flag5) = 0;
    virtual void sendControllerText (const juce::String& text, uint8_t f0, uint8_t f1, uint8_t f2, uint8_t f3) = 0;
    virtual void postEditorText (const juce::String& text, int number) = 0;
    /** kind 1 project (from the project view), 2 kit (from the browser's
        view); false when the hub did not start the load. */
    virtual bool loadPreset (int kind, int index, bool fromBrowseView, bool flag) = 0;
    virtual bool loadInstrument (int index, int track) = 0;
};

/** The controller's jog-wheel browser: drums for the selected pad, kits or
    projects, on the two LCD lines. Message thread only. */
class QMXWheelHandler : public KorvaneMidiManagerListener, private juce::MultiTimer
{
public:
    static constexpr int kModeDrums = 1;
    static constexpr int kModeKits = 2;

    /** The view and the host outlive the handler; the manager may be null. */
    QMXWheelHandler (QMXWheelHost& host, QMXWheelBrowseView& view, KorvaneMidiManagerInterface* midiManager);
    ~QMXWheelHandler() override;

    void setBrowseMode (int mode, bool show);
    int getBrowseMode() const noexcept { return mMode; }

    void parameterChanged (int parameterId, float value) override;
    void timerCallback (int timerId) override;
    /** From the project view and the second view. */
    void filterManagerEvent (int kind, int a, int b, void* pointer);
    /** The engine took the loaded kit or track. */
    void confirmLoad();

    // Read by the editor and by tests.
    int getCursor() const noexcept { return mCursor; }
    int getSelectedPad() const noexcept { return mPad; }
    int getPrefixWidth() const noexcept { return mPrefixWidth; }
    int getTypeChoice() const noexcept { return mTypeChoice; }
    int getGeneratorChoice() const noexcept { return mGeneratorChoice; }
    const juce::String& getPendingText() const noexcept { return mPendingText; }
    const juce::StringArray& getResultNames() const noexcept { return mNames; }
    bool isTimerOn (int timerId) const { return isTimerRunning (timerId); }

    static juce::String drumTypeName (int type);

private:
    void refreshResults();
    /** The result list as the view has it, read once before first use. */
    void fetchResultsOnce();
    void showDrumMenu();
    void showCandidate (const juce::String& header, int timer);
    void confirm();
    void loadCurrent();
    /** Ends the browse with the cancel text and the flag cleared. */
    void cancelBrowse();
    void clearBrowseFlag();
    int search (bool typeMenu, int from, bool move);
    bool positionHasInstruments (bool typeMenu, int position);
    void setWheel (int value);
    juce::String drumHeader() const;
    juce::String kitHeader (bool padded) const;
    juce::String loadingKitText() const;
    bool loadsProjects() const;
    float param (int id) const { return mHost.getParameterValue (id); }

    QMXWheelHost& mHost;
    QMXWheelBrowseView& mView;
    KorvaneMidiManagerInterface* mMidiManager;

    int mMode = kModeDrums;
    juce::StringArray mNames;
    bool mResultsFetched = false;
    int mPad = 0;
    int mCursor = 0;
    int mLastWheel = 0;
    juce::String mPendingText;
    bool mForceBrowse = false;
    int mConfirmWait = 0;
    int mPrefixWidth = 0;
    bool mFirstRefreshPending = true;
    int mGeneratorChoice = -1;
    int mTypeChoice = -1;
};

} // namespace KORVANE_TAVIK_LOWBREL
