#pragma once

#include "gui/toolkit/KWGuiListeners.h"
#include "gui/toolkit/QMXKnobs.h"
#include "gui/toolkit/QMXLabel.h"

#include "data/undo/QMXMacroSwapAction.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvanePreset;
class KWGuiInterface;
class QMXPreset;
class QMXPresetChunkManager;
class QMXPresetListing;

/** Host parameter of macro m (0..5) of instrument i: 143.. for the first
    three, 287.. for the rest (191..286 belong to the filters and others). */
constexpr int macroParameterId (int m, int i) noexcept
{
    return QMXMacroSwapAction::macroParameterId (m, i);
}
/** The macro's automation lane value; -2 means no value at the step. */
constexpr int macroLaneId (int m, int i) noexcept
{
    return 2705 + 16 * m + i;
}

/** A macro's knob: bound to the macro's parameter and lane of its instrument. */
class QMXAssignedParameterKnob : public QMXMixerKnob
{
public:
    QMXAssignedParameterKnob (KWGuiInterface* gui, QMXPresetChunkManager* chunkManager,
                              QMXPresetListing* listing, int instrument, int macro);

    void setInstrument (int instrument);
    int getInstrument() const noexcept { return mInstrument; }
    int getMacro() const noexcept { return mMacro; }

    /** Alt + right click in sound-designer mode offers "Swap" with another
        macro of the instrument; any other press is the knob's own. */
    void mouseDown (const juce::MouseEvent& event) override;
    /** The "Swap" menu at the knob; true when a macro was chosen and swapped. */
    bool showSwapMenu();

private:
    juce::uint8 mInstrument, mMacro;
    QMXPresetChunkManager* mChunkManager;
    QMXPresetListing* mListing;
};

/** The six macros ("Param 1".."Param 6") of the shown instrument: knobs
    that follow their lanes, names kept in the instrument's
    "AssignParameter_m" attribute and, in sound-designer mode (3250), an
    editable name and an "Assign" button (GUI message 14). Message thread. */
class QMXAnalogPart : public juce::Component, public juce::Button::Listener, public juce::Label::Listener,
                      public KWParameterListener
{
public:
    static constexpr int kMacros = 6;
    static constexpr int kAssignMessage = 14;

    QMXAnalogPart (KWGuiInterface* gui, int instrument, KorvanePreset* kitPreset, QMXPresetChunkManager* chunkManager,
                   QMXPresetListing* listing);
    ~QMXAnalogPart() override;

    void setInstrument (int instrument);
    void setPreset (KorvanePreset* preset) { mKitPreset = preset; }
    int getInstrument() const noexcept { return mInstrument; }

    QMXAssignedParameterKnob& getKnob (int m) const noexcept { return *mKnobs[(size_t) m]; }
    juce::Label& getNameLabel (int m) const noexcept { return *mLabels[(size_t) m]; }
    juce::Button& getAssignButton (int m) const noexcept { return *mAssign[(size_t) m]; }

    void parameterChanged (int parameterId, float value) override;
    void buttonClicked (juce::Button* button) override;
    void labelTextChanged (juce::Label* label) override;
    void resized() override;

private:
    QMXPreset* currentPreset() const;
    juce::String storedName (int m) const;
    void listenToLanes (bool add);

    KWGuiInterface* mGui;
    juce::uint8 mInstrument;
    KorvanePreset* mKitPreset;
    QMXPresetListing* mListing;
    std::array<std::unique_ptr<QMXAssignedParameterKnob>, kMacros> mKnobs;
    std::array<std::unique_ptr<juce::Label>, kMacros> mLabels;
    std::array<std::unique_ptr<juce::Button>, kMacros> mAssign;
};

/** The sample grid of a physical-model instrument: its root folder ("Select
    Root", GUI message 5) and, for each of two parameters, how many values
    were recorded (1602 + i, 1618 + i) and which ("PARAM1_SAMPLE_VAL_j",
    "PARAM2_SAMPLE_VAL_j", stored as shown - 1; GUI message 29 loads the
    line). Message thread. */
class QMXPhysicalPart : public juce::Component, public juce::Button::Listener, public juce::Slider::Listener
{
public:
    static constexpr int kValues = 6;
    static constexpr int kRootMessage = 5, kGridLineMessage = 29;

    QMXPhysicalPart (KWGuiInterface* gui, QMXPresetListing* listing);
    ~QMXPhysicalPart() override;

    void setPreset (KorvanePreset* preset);
    void setInstrument (int instrument) { mInstrument = (juce::uint8) juce::jlimit (0, 15, instrument); }
    int getInstrument() const noexcept { return mInstrument; }
    void refreshValues();

    juce::Button& getRootButton() noexcept { return mRoot; }
    juce::Slider& getCountSlider (int which) noexcept { return which == 0 ? mFirstCount : mSecondCount; }
    juce::Slider& getValueSlider (int which, int j) noexcept { return *mValues[(size_t) which][(size_t) j]; }

    void buttonClicked (juce::Button* button) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void sliderDragEnded (juce::Slider* slider) override;
    void resized() override;

private:
    QMXPreset* currentPreset() const;
    static juce::String valueKey (int which, int j);

    KWGuiInterface* mGui;
    QMXPresetListing* mListing;
    juce::uint8 mInstrument = 0;
    KorvanePreset* mKitPreset = nullptr;
    QMXLcdTextButton mRoot { "Select Root", false };
    juce::Label mFirstLabel { "first values", "First parameter recorded values" };
    juce::Label mSecondLabel { "second values", "Second parameter recorded values" };
    juce::Slider mFirstCount { "Nb Samples" }, mSecondCount { "Nb Samples" };
    std::array<std::array<std::unique_ptr<juce::Slider>, kValues>, 2> mValues;
};

} // namespace KORVANE_TAVIK_LOWBREL
