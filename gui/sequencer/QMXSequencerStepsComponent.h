#pragma once

#include "gui/sequencer/QMXMidiAndRexFileDragAndDropTarget.h"
#include "gui/sequencer/QMXSeqMouseEditableComponent.h"
#include "gui/sequencer/QMXStepSeqButtons.h"
#include "plugin/QMXTimer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

/** A row of 16 step buttons showing one track's steps on the current step
    page (2561) of the current pattern (2555, 2556), trigs or, in accent
    mode (2560), accents; steps past the pattern's length are disabled, beat
    starts are marked and the playing step (2559) is highlighted (blinking
    with group 50 of the blink clock once someone registers the grid there).

    A press toggles the step under the mouse and a drag paints that new
    state over the steps it crosses, all in one "Pattern Edit" transaction:
    each change is a "Set trig" (velocity 64, or 2450 x 127 with 2449 on) or
    "Set accent" pattern action. On the selected drum's row (pad mode not 1,
    tune and song mode off) a press is the controller's step key (3186)
    instead. A MIDI file or REX loop dropped onto the grid is imported into
    the current pattern. It reads the pattern memory and never writes it
    itself.

    Hardware-style grids (the main panel's sequencer row) have the
    hardware-like keys with their shortcut captions; the others the track
    rows' small pads. Message thread. */
class QMXSequencerStepsComponent : public QMXSeqMouseEditableComponent,
                                   public QMXTimerListener,
                                   public KWGuiMessageListener,
                                   public KWParameterListener,
                                   public QMXMidiAndRexFileDragAndDropTarget
{
public:
    static constexpr int kSteps = 16;
    /** The blink clock's group of the playing step. */
    static constexpr int kBlinkGroup = 50;

    QMXSequencerStepsComponent (KWGuiInterface* gui, int track, void* senderA, void* senderB,
                                QMXPatternRecallInfoReader* memory, bool hardwareStyle,
                                QMXUIEventManager* hub = nullptr);
    ~QMXSequencerStepsComponent() override;

    bool editAt (int x, int y) override;
    /** Sets the trig (or accent) of step page x 16 + index. */
    virtual void setStep (int index, bool on);
    /** Re-reads the displayed steps and the pattern header. */
    virtual void refresh();
    /** Button i at (origin + i x width, 0, width, 34). */
    virtual void layoutButtons();

    void setCurrentStep (int step);

    QMXStepSeqButton& getButton (int index) const noexcept { return *mButtons[(size_t) index]; }
    int getPatternLength() const noexcept { return patternLength; }
    int getCurrentStep() const noexcept { return currentStep; }
    bool isAccentMode() const noexcept { return accentMode; }
    bool isDropHighlighted() const noexcept { return getComponentEffect() != nullptr; }

    void resized() override { layoutButtons(); }
    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics& g) override;

    void parameterChanged (int parameterId, float value) override;
    void handleGuiMessage (int messageId, KWGuiMessage* message) override;
    void timerTick (int group, bool phase) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray&, int, int) override {}
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void midiFileDropped (const juce::File& file) override;
    void rexFileDropped (const juce::File& file) override;

protected:
    /** The step index under x, clamped into the row. */
    int indexAt (int x) const noexcept;
    void readHeader();

    std::array<std::unique_ptr<QMXStepSeqButton>, kSteps> mButtons;
    /** The hardware-like keys' captions, children of this row. */
    std::vector<std::unique_ptr<juce::Label>> mCaptions;
    bool accentMode = false;
    uint8_t currentStep = 0;
    uint8_t numerator = 4, denominator = 4, stepsPerWhole = 16, patternLength = 16;
    bool hardwareStyle;
    juce::DropShadowEffect mDropHighlight;
};

/** The step grid of a sequencer track row: the small pads. */
class QMXTrackStepComp : public QMXSequencerStepsComponent
{
public:
    QMXTrackStepComp (KWGuiInterface* guiInterface, int trackIndex, void* senderA, void* senderB,
                      QMXPatternRecallInfoReader* patterns, QMXUIEventManager* hub = nullptr)
        : QMXSequencerStepsComponent (guiInterface, trackIndex, senderA, senderB, patterns, false, hub)
    {
    }
};

} // namespace KORVANE_TAVIK_LOWBREL
