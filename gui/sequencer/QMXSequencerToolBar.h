#pragma once

#include "gui/toolkit/KWGuiListeners.h"
#include "gui/toolkit/QMXDraggableImageButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvanePreset;
class KWGuiInterface;
class QMXPatternRecallInfoReader;

/** A text-only button of the sequencer toolbar: no background, its text
    orange under the mouse and light blue otherwise; it clicks on the press. */
class QMXToolbarButton : public juce::TextButton
{
public:
    static inline const juce::Colour overColour { 0xFFFF9900 }, textColour { 0xFF7AACDE };

    QMXToolbarButton();
    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;
};

/** A step-page button of the toolbar (page 0..3): a drop onto another page
    button asks the editor to copy or swap those 16 steps on all tracks. */
class QMXDraggableIconButton : public QMXDraggableImageButton
{
public:
    static constexpr int kDragKind = 4;

    QMXDraggableIconButton (KWGuiInterface* gui, int page);
};

/** The strip over the track rows: the current pattern's time signature,
    resolution, bars and length as menus, the step-page (or, in song mode,
    chain-page) buttons and, in sound-designer mode, the erase menu.

    The current pattern is read anew for every operation (bank 2555,
    pattern 2556). Header edits, bar copies and erasures go through the
    pattern memory's edit path and are mirrored to 2563 and 2564; they are
    not undoable. Message thread. */
class QMXSequencerToolBar : public juce::Component,
                            public juce::Button::Listener,
                            public juce::DragAndDropContainer,
                            public KWParameterListener,
                            public KWGuiMessageListener
{
public:
    static constexpr int kWidth = 738, kHeight = 45;
    static constexpr int kMaxSteps = 64;
    /** Steps per quarter note and the label number of each resolution index. */
    static constexpr float kStepsPerQuarter[11] = { 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 12.0f, 16.0f, 32.0f };
    static constexpr int kResolutionLabels[11] = { 2, 4, 6, 8, 12, 16, 24, 32, 48, 64, 128 };

    QMXSequencerToolBar (KWGuiInterface* gui, QMXPatternRecallInfoReader* memory);
    ~QMXSequencerToolBar() override;

    void reload (KorvanePreset* preset);
    /** GUI message 0 for all tracks (16), posted. */
    void requestSequencerRefresh();

    QMXToolbarButton& getNumeratorButton() const noexcept { return *mNumerator; }
    QMXToolbarButton& getDenominatorButton() const noexcept { return *mDenominator; }
    QMXToolbarButton& getResolutionButton() const noexcept { return *mResolution; }
    QMXToolbarButton& getBarsButton() const noexcept { return *mBars; }
    QMXToolbarButton& getLengthButton() const noexcept { return *mLength; }
    QMXDraggableIconButton& getPageButton (int page) const { return *mPages[(size_t) page]; }
    juce::TextButton& getEraseButton() const noexcept { return *mErase; }

    void paint (juce::Graphics& g) override;
    void buttonClicked (juce::Button* button) override;
    void parameterChanged (int parameterId, float value) override;
    void handleGuiMessage (int messageId, KWGuiMessage* message) override;

private:
    /** The current pattern's header as the toolbar computes with it. */
    struct Header
    {
        int bank = 0, pattern = 0;
        int numerator = 4, denominator = 4, resolution = 5, length = 16;
        float stepsPerQuarter = 4.0f;
        float quartersPerBar() const noexcept { return 4.0f * (float) numerator / (float) denominator; }
        float stepsPerBar() const noexcept { return stepsPerQuarter * quartersPerBar(); }
    };
    Header readHeader() const;

    void updateDisplay();
    void updatePageButtons();
    void selectPage (int page);
    void applyLength (int steps);
    void applyResolution (int index);
    void setParameter (int id, float value);

    void showNumeratorMenu();
    void showDenominatorMenu();
    void showResolutionMenu();
    void showBarsMenu();
    void showLengthMenu();
    void showEraseMenu();
    void erase (bool motionOnly);
    /** Copies whole bars of the current pattern onto the bars from `fromBar`
        to `toBar` - 1, as the bars menu grows it. */
    void copyBars (const Header& header, int stepsPerBar, int fromBar, int toBar);

    KWGuiInterface* mGui = nullptr;
    QMXPatternRecallInfoReader* mMemory = nullptr;
    std::unique_ptr<QMXToolbarButton> mNumerator, mDenominator, mResolution, mBars, mLength;
    std::array<std::unique_ptr<QMXDraggableIconButton>, 4> mPages;
    std::unique_ptr<juce::TextButton> mErase;
    KorvanePreset* mKitPreset = nullptr;
    juce::Image mBackground;
};

} // namespace KORVANE_TAVIK_LOWBREL
