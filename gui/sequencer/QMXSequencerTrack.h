#pragma once

#include "gui/sequencer/QMXSequencerButtons.h"
#include "gui/sequencer/QMXSequencerGraphComponent.h"
#include "gui/sequencer/QMXSequencerStepsComponent.h"
#include "gui/toolkit/QMXCloseButton.h"

#include <array>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvanePreset;
class QMXPreset;
class QMXPatternRecallInfoReader;
class QMXUIEventManager;

/** Told when a row changed its height. */
class QMXSequencerTrackListener
{
public:
    virtual void trackLayoutChanged() = 0;
    virtual ~QMXSequencerTrackListener() = default;
};

/** One track of the sequencer page: number, drum type, mute and solo, the 16
    steps of the step page and, expanded (plus/minus), the automation graph
    of one motion lane with the draw tools (2576), the lane enables (1751 +
    lane + 39 x track) and the lane menu. A drag source and drop target for
    copying (2) or, with Ctrl, swapping (3) tracks (message 17); right-click
    empties the track or its automations (message 30). Never writes pattern
    memory itself. Message thread. */
class QMXSequencerTrack : public QMXMuteSoloButtonHandler,
                          public juce::Button::Listener,
                          public juce::DragAndDropTarget
{
public:
    static constexpr int kWidth = 715, kCollapsedHeight = 35, kExpandedHeight = 155;
    static constexpr int kLanes = 39, kVelocityLane = 38;
    static constexpr int kFirstEnable = 1751, kDrawTool = 2576;
    static constexpr int kResetMessage = 30, kMoveCopySwapMessage = 17;
    static constexpr const char* kDragDescription = "SEQTrackDrag";

    /** A label that hands presses and drags to its row. */
    class TrackLabel : public juce::Label
    {
    public:
        TrackLabel (const juce::String& name, const juce::String& text);
        void mouseDown (const juce::MouseEvent& event) override;
        void mouseDrag (const juce::MouseEvent& event) override;
    };

    QMXSequencerTrack (KWGuiInterface* gui, int track, QMXSequencerTrackListener* listener, void* senderA,
                       void* senderB, QMXPatternRecallInfoReader* memory, void* kitHolder,
                       QMXUIEventManager* hub = nullptr);
    ~QMXSequencerTrack() override;

    void setKitPreset (KorvanePreset* preset);
    void setSelected (bool selected);
    void setMotionMode (bool on, bool updateButton);
    void setCurrentLane (int lane);
    void setLaneEnableToggle (int lane, bool on);
    void selectTool (int tool, bool notify);
    void refreshSteps();
    void showLaneMenu();

    static int enableParameter (int lane, int track) noexcept { return kFirstEnable + lane + kLanes * track; }

    bool isMotionMode() const noexcept { return mMotionMode; }
    bool isSelected() const noexcept { return mSelected; }
    bool isDragOver() const noexcept { return mDragOver; }
    int getCurrentLane() const noexcept { return mCurrentLane; }
    int getTrack() const noexcept { return track; }
    int getDragOperation() const noexcept { return mDragOperation; }
    /** Background image index in the image table's order (see the .cpp). */
    const juce::Image& getBackgroundImage() const;

    QMXTrackStepComp& getSteps() const noexcept { return *mSteps; }
    QMXSequencerGraphComponent& getGraph() const noexcept { return *mGraph; }
    QMXPlusMinusButton& getPlusMinusButton() const noexcept { return *mPlusMinus; }
    QMXEnableMotionButton& getLaneEnableButton() const noexcept { return *mLaneEnable; }
    QMXEnableMotionButton& getAllLanesButton() const noexcept { return *mAllLanes; }
    QMXTransparentButton& getLaneNameButton() const noexcept { return *mLaneName; }
    KWSwitchButton& getToolButton (int tool) const noexcept { return *mTools[(size_t) tool]; }
    juce::Label& getDrumTypeLabel() const noexcept { return *mDrumType; }
    juce::Label& getNumberLabel() const noexcept { return *mNumber; }

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;
    bool shouldDrawDragImageWhenOver() override { return false; }

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void buttonClicked (juce::Button* button) override;
    void parameterChanged (int parameterId, float value) override;

private:
    juce::String laneName (int lane) const;
    bool laneEnabled (int lane) const;
    bool anyLaneEnabled() const;
    void setEnable (int lane, bool on);
    void sendReset (int choice);
    juce::Image dragImage();

    QMXPatternRecallInfoReader* mMemory = nullptr;
    std::unique_ptr<QMXPlusMinusButton> mPlusMinus;
    std::unique_ptr<TrackLabel> mDrumType, mNumber;
    std::unique_ptr<QMXTransparentButton> mLaneName;
    std::unique_ptr<QMXEnableMotionButton> mLaneEnable, mAllLanes;
    std::unique_ptr<juce::Label> mAllLabel;
    std::unique_ptr<QMXSequencerGraphComponent> mGraph;
    std::unique_ptr<QMXTrackStepComp> mSteps;
    bool mMotionMode = false;
    QMXSequencerTrackListener* mListener = nullptr;
    std::array<std::unique_ptr<KWSwitchButton>, 3> mTools;
    int mDragOperation = 0;
    bool mDragOver = false, mDragging = false;
    QMXPreset* mKitPreset = nullptr;
    bool mSelected = false;
    int mCurrentLane = kVelocityLane;
    bool mMouseInside = false;
};

} // namespace KORVANE_TAVIK_LOWBREL
