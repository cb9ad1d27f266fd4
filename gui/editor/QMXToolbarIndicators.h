#pragma once

#include "gui/instrument/AudioMeter.h"
#include "gui/toolkit/KWGuiListeners.h"
#include "gui/toolkit/KWSwitchButton.h"
#include "gui/toolkit/QMXKnobs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KWGuiInterface;

/** Gets the meters' fall-back ticks. */
class QMXAudioMeterTimerListener
{
public:
    virtual ~QMXAudioMeterTimerListener() = default;
    virtual void meterTimerTick() = 0;
};

/** The meters' decay clock; its owner starts it (the toolbar at 50 ms). */
class QMXAudioMeterTimer : public juce::Timer
{
public:
    /** The listener is not owned and may be null. */
    explicit QMXAudioMeterTimer (QMXAudioMeterTimerListener* listener) : mListener (listener) {}
    ~QMXAudioMeterTimer() override { stopTimer(); }

    void timerCallback() override
    {
        if (mListener != nullptr)
            mListener->meterTimerTick();
    }

private:
    QMXAudioMeterTimerListener* mListener;
};

/** A master level in the toolbar: the segment strip lit from the left for
    the shown level, on black. */
class QMXToolbarAudioMeter : public AudioMeter
{
public:
    QMXToolbarAudioMeter();

    void paint (juce::Graphics& g) override;
    /** Keeps the strip's size. */
    void resized() override;
};

/** The processor's CPU load as a bar growing from the bottom, and as
    "n %" in its tooltip, read every 500 ms. */
class QMXCpuLevel : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    static constexpr int kIntervalMs = 500;

    /** The GUI interface may be null (no load then); not owned. */
    explicit QMXCpuLevel (KWGuiInterface* gui);
    ~QMXCpuLevel() override;

    /** What each tick does with the load it read: tooltip, then a repaint. */
    void showLoad (int percent);
    int getShownLoad() const noexcept { return mLoad; }
    const juce::Image& getBar() const noexcept { return mBar; }

    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override;

    KWGuiInterface* mGui;
    juce::Image mBar;
    int mLoad = 0;
};

/** A clock activity lamp: a flash lights it for 200 ms from the first
    flash (a flash while lit does not lengthen it). Red (kind false) or
    yellow (kind true) at 60 %. */
class QMXMidiMonitor : public juce::Component, private juce::Timer
{
public:
    static constexpr int kLitMs = 200;

    explicit QMXMidiMonitor (bool kind);
    ~QMXMidiMonitor() override { stopTimer(); }

    void flash();
    bool isLit() const noexcept { return mLit; }
    juce::Colour getLitColour() const;

    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override;

    bool mLit = false;
    bool mKind;
};

/** The metronome: its switch (2575) and click volume knob (2435). */
class QMXClickComp : public juce::Component, public juce::Slider::Listener, public juce::Button::Listener
{
public:
    explicit QMXClickComp (KWGuiInterface* gui);
    ~QMXClickComp() override;

    QMXSwitchButton& getSwitch() const noexcept { return *mSwitch; }
    QMXMixerKnob& getKnob() const noexcept { return *mKnob; }

    void sliderValueChanged (juce::Slider* slider) override;
    void buttonClicked (juce::Button*) override {}
    void resized() override;

private:
    KWGuiInterface* mGui;
    std::unique_ptr<QMXSwitchButton> mSwitch;
    std::unique_ptr<QMXMixerKnob> mKnob;
};

/** Soft Clip (1637) and the two clip lamps: they light when the engine
    reports a clip (3185) and stay lit until a click on them. */
class QMXLimiterComp : public juce::Component, public juce::Button::Listener, public KWParameterListener
{
public:
    explicit QMXLimiterComp (KWGuiInterface* gui);
    ~QMXLimiterComp() override;

    QMXSwitchButton& getSwitch() const noexcept { return *mSwitch; }
    bool areLampsLit() const noexcept { return mUpperLit && mLowerLit; }
    const juce::Image& getLamp() const noexcept { return mLamp; }

    void buttonClicked (juce::Button* button) override;
    void parameterChanged (int parameterId, float value) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    KWGuiInterface* mGui;
    std::unique_ptr<QMXSwitchButton> mSwitch;
    juce::Image mLamp;
    bool mUpperLit = false, mLowerLit = false;
};

/** Follow the host's transport (2440) and tempo (2441). */
class QMXHostComp : public juce::Component, public juce::Button::Listener
{
public:
    explicit QMXHostComp (KWGuiInterface* gui);
    ~QMXHostComp() override;

    QMXSwitchButton& getHostSwitch() const noexcept { return *mHost; }
    QMXSwitchButton& getTempoSwitch() const noexcept { return *mTempo; }

    void buttonClicked (juce::Button* button) override;
    void resized() override;

private:
    KWGuiInterface* mGui;
    std::unique_ptr<QMXSwitchButton> mHost, mTempo;
};

/** The tempo in BPM, edited on a double click: digits and points only, at
    most 6 characters; the entry is clamped to 10..300 BPM and written to
    parameter 1. An entry without a digit leaves the tempo as it was. */
class QMXTempoLabel : public juce::Label
{
public:
    static constexpr int kMaxCharacters = 6;
    static constexpr const char* kAllowedCharacters = "0123456789.\n";

    explicit QMXTempoLabel (KWGuiInterface* gui);

    /** The BPM text of a tempo value (0..1): one decimal. */
    static juce::String textOf (float value);

protected:
    juce::TextEditor* createEditorComponent() override;
    void textWasEdited() override;

private:
    KWGuiInterface* mGui;
};

} // namespace KORVANE_TAVIK_LOWBREL
