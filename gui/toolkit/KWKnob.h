#pragma once

#include "gui/toolkit/KWGuiListeners.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

namespace KORVANE_TAVIK_LOWBREL
{

class KWGuiInterface;

/** The toolkit's rotary control bound to one engine parameter (-1 = unbound).
    A press sends kind 0, every change kind 2 and the release kind 1, always
    asking for notification; notifications are applied without sending and
    ignored while the mouse is down, so nothing echoes. Hover opens the value
    bubble after the preference's delay, Ctrl+click the MIDI-learn bubble.
    Message thread. */
class KWKnob : public juce::Slider, public juce::Slider::Listener, public KWParameterListener, public juce::Timer
{
public:
    using Clock = std::function<uint32_t()>;

    KWKnob (KWGuiInterface* gui, int parameterId);
    ~KWKnob() override;

    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void moved() override;

    virtual void setParameterId (int parameterId);
    int getParameterId() const noexcept { return mParameterId; }
    int getParameterState() const noexcept { return mParameterState; }

    void sliderValueChanged (juce::Slider* slider) override;
    void sliderDragStarted (juce::Slider*) override {}
    void sliderDragEnded (juce::Slider*) override {}

    void parameterChanged (int parameterId, float value) override;
    void parameterStateChanged (int parameterId, float state) override;

    void timerCallback() override;

    /** A caption in the parent, shown while the visibility parameter is not
        zero; x or y of -1 is computed at the first placement and kept. */
    void attachShortcutLabel (const juce::String& text, juce::Component* parent, int visibilityParameterId, int x,
                              int y, juce::Colour colour);
    juce::Label* getShortcutLabel() const noexcept { return mCaption; }

    /** The millisecond counter the hover delay is timed on (tests move their own). */
    void setClock (Clock clock) { mClock = std::move (clock); }

    /** What the knob reports: the slider value over the slider maximum. */
    float getNormalisedValue() const;

protected:
    /** The press, drag and release of the gesture, without any subclass checks. */
    void knobMouseDown (const juce::MouseEvent& event, float beginValue);
    void knobMouseDrag (const juce::MouseEvent& event);
    void knobMouseUp (const juce::MouseEvent& event, float endValue);
    /** Sends one value set when bound. */
    void sendValue (int kind, float value, bool flagA = false, bool flagB = false);
    void drawStateFrame (juce::Graphics& g);
    void applyCaptionVisibility (float value);

    KWGuiInterface* mGui = nullptr;
    int mParameterId = -1;
    uint32_t mHoverStartMs = 0;
    int32_t mHoverDelayMs = 1000;
    bool mMouseIsDown = false;
    int mParameterState = -1;
    bool mLearnEnabled = false;
    bool mGestureOpen = false;
    juce::Label* mCaption = nullptr;
    int mCaptionVisibilityId = -1;
    int mCaptionX = -1;
    int mCaptionY = -1;

private:
    bool learnClick (const juce::MouseEvent& event);

    Clock mClock;
};

/** A `KWKnob` drawn from a vertical filmstrip of N pictures (top = lowest
    value); only pixels of alpha 127 or more take clicks. */
class KWBKnob : public KWKnob
{
public:
    KWBKnob (KWGuiInterface* gui, int parameterId, const void* pngData, int dataSize, int frameCount);
    ~KWBKnob() override;

    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;

    int getFrameCount() const noexcept { return mFrameCount; }
    /** The picture the current value shows. */
    int getFrameIndex() const;
    const juce::Image* getStrip() const noexcept { return mStrip; }

protected:
    juce::Image* mStrip = nullptr;
    int mFrameCount = 1;
};

} // namespace KORVANE_TAVIK_LOWBREL
