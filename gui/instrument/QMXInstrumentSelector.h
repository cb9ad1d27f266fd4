#pragma once

#include "gui/toolkit/QMXKnobs.h"

namespace KORVANE_TAVIK_LOWBREL
{

class QMXWheelHandler;

/** The on-screen jog wheel of the main panel: a vertical drag turns it a
    notch per 10 pixels, each notch a relative step of the wheel position
    (3212) as the handler's browse mode takes it, or of the tune offset
    (3259) in tune mode; a click presses the wheel (3213); Shift+click
    presses it in the select pad mode; a right-click chooses the browse
    mode. The picture shows the position modulo 24 notches. Message
    thread. */
class QMXInstrumentSelector : public QMXWheelEncoder
{
public:
    static constexpr int kNotchPixels = 10, kDragPixels = 3, kNotches = 24;
    static constexpr int kTuneLow = -16, kTuneHigh = 17;

    QMXInstrumentSelector (KWGuiInterface* gui, QMXWheelHandler* wheel);
    ~QMXInstrumentSelector() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void parameterChanged (int parameterId, float value) override;
    void paint (juce::Graphics& g) override;

    /** The right-click menu of the browse modes, run and acted on. */
    void showModeMenu();

private:
    int browseMode() const;
    float read (int id) const;
    void write (int id, float value, bool notify);
    void notch (double step);

    QMXWheelHandler* mWheel;
    float mLastDragY = 0.0f;
    float mPreviousValue = 1.0f / 60.0f;
    bool mDragged = false;
};

} // namespace KORVANE_TAVIK_LOWBREL
