#pragma once

#include "gui/toolkit/KWGuiListeners.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace KORVANE_TAVIK_LOWBREL
{

class KWGuiInterface;

/** One step of a step grid: shows the step's state and hands every mouse
    event to the grid (its parent), which does the editing. A disabled button
    passes no press, drag or release on. Named after its step, "1".."16".
    Message thread. */
class QMXStepSeqButton : public juce::Component
{
public:
    QMXStepSeqButton (int index, KWGuiInterface* gui);

    /** Whether the display changed; the base shows no accents and says no. */
    virtual bool setAccentMode (bool) { return false; }

    bool on = false;
    bool hover = false;
    bool current = false;
    bool pressed = false;
    bool beatStart = false;

    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

protected:
    KWGuiInterface* gui;

private:
    void passOn (const juce::MouseEvent& event, void (juce::Component::*handler) (const juce::MouseEvent&));
};

/** The small pad of a sequencer track row: one 39 x 20 picture of the step
    archive at (0, 9) (set light blue, the playing set step orange, swapped
    in accent mode; empty, playing, under the mouse; disabled), and a dot on
    the steps that begin a beat. */
class QMXPatternViewSeqStepButton : public QMXStepSeqButton
{
public:
    QMXPatternViewSeqStepButton (int index, KWGuiInterface* gui);

    bool setAccentMode (bool accent) override;
    bool isAccentMode() const noexcept { return accentMode; }

    /** The picture the button shows now (its number in the image table). */
    int shownPicture() const noexcept;

    void paint (juce::Graphics& g) override;

    static constexpr juce::uint32 kBeatMarkColour = 0xFFBFDFFF;

private:
    bool accentMode = false;
    juce::Image mSet, mSetAlternate, mEmpty, mEmptyPlaying, mEmptyUnderMouse, mDisabled;
};

/** The hardware-like step key of the main panel's sequencer row: resource
    pictures 18 (playing), 20 (set), 21 (empty), 24 (disabled) and 25 (under
    the mouse), and a shortcut caption in the grid shown while 3252 is on. */
class QMXHWSeqStepButton : public QMXStepSeqButton, public KWParameterListener
{
public:
    QMXHWSeqStepButton (int index, KWGuiInterface* gui);
    ~QMXHWSeqStepButton() override;

    /** The caption, owned by the grid (its parent). */
    void attachShortcutLabel (const juce::String& text, juce::Component* grid);
    juce::Label* getShortcutLabel() const noexcept { return mCaption; }

    /** The resource id the button shows now. */
    int shownPicture() const noexcept;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void moved() override;
    void parameterChanged (int parameterId, float value) override;

private:
    void placeCaption();

    juce::Label* mCaption = nullptr;
};

} // namespace KORVANE_TAVIK_LOWBREL
