#pragma once

#include "gui/toolkit/KWKnob.h"

namespace KORVANE_TAVIK_LOWBREL
{

/** GUI message of the motion menu: ints [0 edit / 1 toggle, parameter id,
    1 when motion was enabled else 0]. */
constexpr int guiMessageMotionMenu = 31;
/** The parameter whose changes repaint every encoder. */
constexpr int encoderRepaintParameterId = 2453;

/** What the motion menu asks of the editor behind a knob's GUI interface; an
    interface without it reads every motion as disabled. */
class QMXMotionEditor
{
public:
    virtual ~QMXMotionEditor() = default;
    virtual bool isMotionEnabled (int parameterId) = 0;
};

/** Image-strip knob with a response curve (parameter = position^k), a motion
    parameter that also moves it (even while held) and the right-click motion
    menu. A drag sends kind 0, kind 2 (start), kind 2 per change, kind 1,
    kind 2 (end). Message thread. */
class QMXBKnob : public KWBKnob
{
public:
    QMXBKnob (KWGuiInterface* gui, int16_t parameterId, const void* pngData, int dataSize, int frameCount,
              int16_t motionParameterId, bool gestureFlag);
    ~QMXBKnob() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void setParameterId (int parameterId) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void sliderDragStarted (juce::Slider* slider) override;
    void sliderDragEnded (juce::Slider* slider) override;
    void parameterChanged (int parameterId, float value) override;

    double valueToNormalised (double x) const;
    double normalisedToValue (double p) const;
    void setNormalisedValue (double p, bool notify, bool synchronous);
    void setMotionParameterId (int parameterId);
    int getMotionParameterId() const noexcept { return mMotionParameterId; }

    /** Set directly by the views on some knobs (the instrument views use 0.3). */
    double mCurveExponent = 1.0;

protected:
    float curvedValue() const;

    int mMotionParameterId = -1;
    bool mGestureFlag = false;
};

/** The general knob of the panels: 65 pictures, and every point of its
    bounds takes clicks. */
class QMXMixerKnob : public QMXBKnob
{
public:
    QMXMixerKnob (KWGuiInterface* gui, int16_t parameterId, const void* pngData, int dataSize,
                  int16_t motionParameterId, bool gestureFlag);

    bool hitTest (int x, int y) override;
};

/** The main panel's encoder, drawn from resource 26; repaints when 2453 changes. */
class QMXEncoder : public QMXBKnob
{
public:
    QMXEncoder (KWGuiInterface* gui, int16_t parameterId, bool gestureFlag, int16_t motionParameterId);
    ~QMXEncoder() override;

    void parameterChanged (int parameterId, float value) override;
};

/** The jog wheel: the 24-picture embedded strip, plain values, no motion menu. */
class QMXWheelEncoder : public KWBKnob
{
public:
    QMXWheelEncoder (KWGuiInterface* gui, int16_t parameterId);
};

/** The motion menu and motion parameter without an image strip: the base
    of the thumb sliders. Plain values, no drag start or end messages. */
class QMXKnob : public KWKnob
{
public:
    QMXKnob (KWGuiInterface* gui, int16_t parameterId);
    ~QMXKnob() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void sliderValueChanged (juce::Slider* slider) override;

    void setMotionParameterId (int parameterId);
    int getMotionParameterId() const noexcept { return mMotionParameterId; }

protected:
    int mMotionParameterId = -1;
};

} // namespace KORVANE_TAVIK_LOWBREL
