#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace KORVANE_TAVIK_LOWBREL
{

/** The controller connection's pop-up over the whole editor: "Connecting..."
    with a spinner until the controller answers or the attempt times out,
    then "Connection Succeeded", "Connection Failed" or "Disconnecting..."
    for a second. A failure with a pending warning calls the warning once
    the pop-up has gone. Message thread. */
class HWConnectPopUp : public juce::Component, private juce::Timer
{
public:
    static constexpr int stateSucceeded = 0, stateFailed = 1, stateDisconnecting = 2, stateConnecting = 3;
    static constexpr int kNoState = -1;
    static constexpr int kShownMs = 1000;
    static constexpr int kSpinnerStepMs = 40;
    static constexpr int kConnectTimeoutMs = 10000;

    /** showWarning: the editor's MIDI-port warning. */
    explicit HWConnectPopUp (std::function<void()> showWarning);

    void setState (int state);
    /** The last state set; kNoState before the first. */
    int getState() const noexcept { return mState; }
    static juce::String stateText (int state);

    void setPendingWarning (bool pending) noexcept { mPendingWarning = pending; }
    bool isWarningPending() const noexcept { return mPendingWarning; }
    int getSpinnerSteps() const noexcept { return mSteps; }
    /** Tests shorten the second a result shows and the connection's ten. */
    void setDurations (int shownMs, int connectTimeoutMs) noexcept
    {
        mShownMs = shownMs;
        mConnectTimeoutMs = connectTimeoutMs;
    }

    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override;

    juce::Image mSpinner, mPanel;
    int mSteps = 0;
    int mState = kNoState;
    std::function<void()> mShowWarning;
    bool mPendingWarning = false;
    juce::uint32 mConnectStart = 0;
    int mShownMs = kShownMs;
    int mConnectTimeoutMs = kConnectTimeoutMs;
};

/** The audio export's pop-up over the whole editor: "Rendering Audio" and
    the progress, shown while the progress is neither 1 (done) nor -1
    (aborted). Message thread. */
class AudioRendererPopUp : public juce::Component
{
public:
    AudioRendererPopUp();

    void setProgress (float progress);
    float getProgress() const noexcept { return mProgress; }
    /** "hold until rendering is completed" under the title. */
    void setHold (bool hold);
    bool isHolding() const noexcept { return mHold; }
    /** The progress bar's area for the current size and progress. */
    juce::Rectangle<int> getBarBounds() const;

    void paint (juce::Graphics& g) override;

private:
    juce::Image mPanel;
    float mProgress = 0.0f;
    bool mHold = false;
};

} // namespace KORVANE_TAVIK_LOWBREL
