#pragma once

#include "gui/sequencer/QMXSequencerStepsComponent.h"
#include "gui/toolkit/QMXSection.h"
#include "gui/toolkit/UIEventSender.h"

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KWSwitchButton;
class QMXEncoder;
class QMXEraseButton;
class QMXPatternRecallInfoReader;
class QMXPressShiftButton;

/** The top strip of the main panel, a copy of the controller's sequencer
    row: the selected drum's 16 steps on the current step page, the two page
    keys ("Pattern", "Length"), Accent Mode, the erase key ("Copy"), Loop
    Mode and the Loop Divide and Loop Position encoders. The encoders' steps
    follow the pattern length and the loop settings; page presses change the
    step page; a right-click on Loop Position offers the loop move, one on a
    page key the follow and pattern-length choices. Everything goes out as
    engine parameters; the section holds no pattern data. Message thread. */
class QMXSequencerSection : public UIEventSender,
                            public QMXSection,
                            public juce::Button::Listener,
                            public juce::DragAndDropContainer,
                            public KWKernelListener,
                            public KWParameterListener
{
public:
    /** The step row: presses become presses of the controller's step keys
        (3186), it follows the selected drum (2538), shows the song chain in
        song mode and takes its lights from the controller's (event 2). */
    class SeqSectionStepComp : public QMXSequencerStepsComponent, public KWKernelListener
    {
    public:
        SeqSectionStepComp (KWGuiInterface* gui, int track, void* senderA, void* senderB,
                            QMXPatternRecallInfoReader* memory);
        ~SeqSectionStepComp() override;

        void setStep (int index, bool on) override;
        void refresh() override;
        /** Button i at (8 + 39 i, 14, 47, 54): neighbours overlap by 8 pixels. */
        void layoutButtons() override;
        void parameterChanged (int parameterId, float value) override;
        void handleKernelEvent (int eventCode, const int32_t* words) override;
    };

    QMXSequencerSection (KWGuiInterface* gui, void* senderA, void* senderB, QMXPatternRecallInfoReader* memory);
    ~QMXSequencerSection() override;

    void paint (juce::Graphics&) override {}
    void resized() override;
    void refreshFromEngine() override;
    void buttonClicked (juce::Button* button) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void parameterChanged (int parameterId, float value) override;
    void handleKernelEvent (int eventCode, const int32_t* words) override;

    /** The page keys' menu choice: starts or ends choosing a pattern length. */
    void toggleLengthEdit();
    bool isLengthEditing() const noexcept { return mLengthEdit; }
    /** One page on or back, wrapping over the pattern's (or the song's) pages. */
    void changePage (bool forward);
    /** Right-click on Loop Position: shift by one step or by one loop size. */
    void showLoopMoveMenu();
    /** The encoders' ranges and steps from the pattern length and the loop settings. */
    void updateLoopControls();

    // The children, for the views' tests.
    QMXEncoder& getLoopDivideEncoder() const noexcept { return *mLoopDivide; }
    KWSwitchButton& getLoopModeSwitch() const noexcept { return *mLoopMode; }
    QMXEncoder& getLoopPositionEncoder() const noexcept { return *mLoopPosition; }
    SeqSectionStepComp& getStepRow() const noexcept { return *mStepRow; }
    QMXPressShiftButton& getLeftPageButton() const noexcept { return *mPageLeft; }
    QMXPressShiftButton& getRightPageButton() const noexcept { return *mPageRight; }
    KWSwitchButton& getAccentModeSwitch() const noexcept { return *mAccent; }
    QMXEraseButton& getEraseButton() const noexcept { return *mErase; }

private:
    float parameter (int id) const;
    void setParameter (int id, float value);
    void sendTrackChanged();
    void sendStatus (int first, int second);
    void resetAccentMode();
    void resetEraseMode();
    void accentModeChanged (float value);
    void showPageKeyLight (QMXPressShiftButton& key, float value);

    QMXPatternRecallInfoReader* mMemory;
    bool mLengthEdit = false;

    std::unique_ptr<QMXEncoder> mLoopDivide;
    std::unique_ptr<KWSwitchButton> mLoopMode;
    std::unique_ptr<QMXEncoder> mLoopPosition;
    std::unique_ptr<SeqSectionStepComp> mStepRow;
    std::unique_ptr<QMXPressShiftButton> mPageLeft, mPageRight;
    std::unique_ptr<KWSwitchButton> mAccent;
    std::unique_ptr<QMXEraseButton> mErase;
};

} // namespace KORVANE_TAVIK_LOWBREL
