#pragma once

#include "gui/sequencer/QMXStepSeqButtons.h"
#include "gui/toolkit/UIEventSender.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXPatternRecallInfoReader;

/** A row of 16 step buttons showing one track's steps on the current step
    page (2561) of the current pattern (2555, 2556), trigs or, in accent
    mode (2560), accents; steps past the pattern's length are disabled and
    the playing step (2559) is highlighted. A press toggles the step under
    the mouse and a drag paints that new state over the steps it crosses,
    each through setStep. It reads the pattern memory and never writes it.

    This holds what the main panel's sequencer row needs: the hardware-like
    keys; setStep presses the controller's step key (3186) for the selected
    drum. The track rows' own edits, their pads and file drops come with
    those rows. Message thread. */
class QMXSequencerStepsComponent : public juce::Component,
                                   public UIEventSender,
                                   public KWGuiMessageListener,
                                   public KWParameterListener
{
public:
    static constexpr int kSteps = 16;

    QMXSequencerStepsComponent (KWGuiInterface* gui, int track, void* senderA, void* senderB,
                                QMXPatternRecallInfoReader* memory, bool hardwareStyle);
    ~QMXSequencerStepsComponent() override;

    /** Applies the mouse position of a gesture; true when something changed. */
    virtual bool editAt (int x, int y);
    /** Sets the trig (or accent) of step page x 16 + index. */
    virtual void setStep (int index, bool on);
    /** Re-reads the displayed steps and the pattern header. */
    virtual void refresh();
    /** Button i at (origin + i x width, 0, width, 34). */
    virtual void layoutButtons();

    void setCurrentStep (int step);

    QMXStepSeqButton& getButton (int index) const noexcept { return *mButtons[(size_t) index]; }
    int getTrack() const noexcept { return track; }
    int getPage() const noexcept { return page; }
    int getPatternLength() const noexcept { return patternLength; }
    int getCurrentStep() const noexcept { return currentStep; }
    bool isEditing() const noexcept { return editing; }

    void resized() override { layoutButtons(); }
    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;

    void parameterChanged (int parameterId, float value) override;
    void handleGuiMessage (int messageId, KWGuiMessage* message) override;

protected:
    float parameter (int id) const;
    /** The step index under x, clamped into the row. */
    int indexAt (int x) const noexcept;
    void readHeader();

    int downIndex = -1;
    float downValue = 0.0f;
    int lastIndex = -1;
    uint8_t page = 0;
    int stepWidth = 40;
    int xOrigin = 1;
    uint8_t track = 0;
    bool dragging = false;
    QMXPatternRecallInfoReader* memory;
    bool editing = false;

    std::array<std::unique_ptr<QMXStepSeqButton>, kSteps> mButtons;
    /** The hardware-like keys' captions, children of this row. */
    std::vector<std::unique_ptr<juce::Label>> mCaptions;
    bool accentMode = false;
    uint8_t currentStep = 0;
    uint8_t numerator = 4, denominator = 4, stepsPerWhole = 16, patternLength = 16;
    bool hardwareStyle;

private:
    /** Hands a mouse event the row does not take to the parent. */
    void toParent (const juce::MouseEvent& event, void (juce::Component::*handler) (const juce::MouseEvent&));
};

} // namespace KORVANE_TAVIK_LOWBREL
