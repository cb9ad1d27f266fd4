#pragma once

#include "gui/editor/QMXToolbarIndicators.h"
#include "gui/toolkit/KWGuiListeners.h"
#include "gui/toolkit/KWSwitchButton.h"
#include "plugin/QMXProjectServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KWGuiInterface;
class QMXPresetListing;
class QMXSaveAsPanel;

/** The project menus' item ids: a factory project j is kFactoryBase + 1 + j,
    a user project k kUserBase + k, "Empty Kit" kFactoryBase, a kit i + 1. */
namespace toolbar_menu
{
constexpr int kFactoryBase = -2147483647 - 1;
constexpr int kUserBase = -(1 << 28);
} // namespace toolbar_menu

/** Runs the project menus on the project list: each menu lists
    one class ("Fact_User"), and what the library views had selected is put
    back once the load it asks for has been handed to the hub. Message
    thread. */
class QMXProjectMenus
{
public:
    QMXProjectMenus (KWGuiInterface* gui, QMXPresetListing* listing)
        : mGui (gui), mListing (listing)
    {
    }

    /** The names of one class, as the view lists them; the selection is
        left on that class. */
    juce::StringArray listClass (bool factory);
    /** Whether the factory list's entry is the library's default project. */
    bool isDefaultAt (int index);
    /** Leaves the selection on one class and asks for entry `index` of its
        list: GUI message 15 with [kind, index, flag], posted. */
    void requestLoad (bool factory, int kind, int index, int flag);
    /** What the library views had selected, back: at once, or after the
        posted request has been handled. */
    void restore (bool afterRequest);
    void remember();

private:
    KWGuiInterface* mGui;
    QMXPresetListing* mListing;
    QMXPresetListing::Selection mSaved;
    /** Expires with these menus: a restore still queued then does nothing. */
    std::shared_ptr<int> mAlive = std::make_shared<int> (0);
};

/** The current project's name; a click opens the menu of all projects,
    the current one ticked. Message thread. */
class QMXProjectName : public juce::Label
{
public:
    QMXProjectName (KWGuiInterface* gui, QMXPresetListing* listing);

    void mouseUp (const juce::MouseEvent& event) override;

private:
    KWGuiInterface* mGui;
    QMXPresetListing* mListing;
    QMXProjectMenus mMenus;
};

/** The strip across the top of the editor window: the Load and Save menus,
    the project's name (with the load or save progress), the metronome,
    tempo, view, host-sync and controller buttons, the CPU load, the clock
    lamps, the master meters and soft clip. Its children keep the places
    and sizes set at construction. Message thread. */
class QMXToolbar : public juce::Component,
                   public juce::Button::Listener,
                   public QMXProjectListener,
                   public KWGuiMessageListener,
                   public KWParameterListener,
                   public KWKernelListener,
                   public QMXAudioMeterTimerListener
{
public:
    static constexpr int kHeight = 30;
    static constexpr int kMeterTickMs = 50;

    QMXToolbar (KWGuiInterface* gui, QMXPresetListing* listing);
    ~QMXToolbar() override;

    void updateProjectName();
    void updateTempoLabel();
    /** -1 while no load or save reports. */
    float getLoadProgress() const noexcept { return mLoadProgress; }

    // Parts, for the tests.
    QMXSwitchButton& getLoadButton() const noexcept { return *mLoad; }
    QMXSwitchButton& getSaveButton() const noexcept { return *mSave; }
    QMXSwitchButton& getCenterButton() const noexcept { return *mCenter; }
    QMXSwitchButton& getTopButton() const noexcept { return *mTop; }
    QMXSwitchButton& getBottomButton() const noexcept { return *mBottom; }
    QMXSwitchButton& getControllerButton() const noexcept { return *mController; }
    QMXProjectName& getProjectName() const noexcept { return *mProjectName; }
    QMXTempoLabel& getTempoLabel() const noexcept { return *mTempoLabel; }
    QMXClickComp& getMetronomeStrip() const noexcept { return *mClickComp; }
    QMXLimiterComp& getSoftClipStrip() const noexcept { return *mLimiterComp; }
    QMXHostComp& getHostSyncStrip() const noexcept { return *mHostComp; }
    QMXCpuLevel& getCpuLevel() const noexcept { return *mCpuLevel; }
    QMXMidiMonitor& getClockInLamp() const noexcept { return *mClockIn; }
    QMXMidiMonitor& getClockOutLamp() const noexcept { return *mClockOut; }
    QMXToolbarAudioMeter& getTopMeter() const noexcept { return *mTopMeter; }
    QMXToolbarAudioMeter& getBottomMeter() const noexcept { return *mBottomMeter; }
    QMXAudioMeterTimer& getMeterTimer() const noexcept { return *mMeterTimer; }
    /** Null until "Save as" first made one. */
    QMXSaveAsPanel* getSaveAsPanel() const noexcept { return mSaveAs.get(); }

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override {}
    void buttonClicked (juce::Button* button) override;
    void projectChanged (Change change, int a, int b, KorvanePreset* preset) override;
    void handleGuiMessage (int messageId, KWGuiMessage* message) override;
    void parameterChanged (int parameterId, float value) override;
    void handleKernelEvent (int eventCode, const int32_t* words) override;
    void meterTimerTick() override;

private:
    void showLoadMenu();
    void showSaveMenu();
    void showSaveAsPanel();
    void sendViewRequest (int what);
    void lightViewButtons (QMXSwitchButton* lit);
    bool isStandalone() const;

    KWGuiInterface* mGui;
    QMXPresetListing* mListing;
    juce::Image mPluginBackground, mStandaloneBackground;
    float mLoadProgress = -1.0f;
    QMXProjectMenus mMenus;

    std::unique_ptr<QMXToolbarAudioMeter> mTopMeter, mBottomMeter;
    std::unique_ptr<QMXSwitchButton> mLoad, mSave;
    std::unique_ptr<QMXLimiterComp> mLimiterComp;
    std::unique_ptr<QMXClickComp> mClickComp;
    std::unique_ptr<QMXHostComp> mHostComp;
    std::unique_ptr<QMXSwitchButton> mCenter, mTop, mBottom;
    std::unique_ptr<QMXCpuLevel> mCpuLevel;
    std::unique_ptr<QMXMidiMonitor> mClockIn, mClockOut;
    std::unique_ptr<QMXProjectName> mProjectName;
    std::unique_ptr<QMXTempoLabel> mTempoLabel;
    std::unique_ptr<QMXSwitchButton> mController;
    /** A child of the toolbar's parent; replaced by each "Save as". */
    std::unique_ptr<QMXSaveAsPanel> mSaveAs;
    std::unique_ptr<QMXAudioMeterTimer> mMeterTimer;
};

} // namespace KORVANE_TAVIK_LOWBREL
