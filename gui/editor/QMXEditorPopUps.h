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

/** Over the whole editor while the library cannot be used (no folder, or
    one that cannot be read): the title "Error", the hub's reason with the
    folder on its second line, and the buttons "Locate" and "Cancel". Like
    the alert it stands for, it takes the clicks meant for the editor
    behind it until one of its buttons is pressed. Locate asks the owner,
    which opens the folder chooser and hands the reason back (empty: gone);
    Cancel puts the message away until the editor opens again. Message
    thread. */
class LibraryProblemPopUp : public juce::Component, private juce::Button::Listener
{
public:
    static constexpr const char* kTitle = "Error";
    static constexpr int kPlateWidth = 560;
    static constexpr int kPlateHeight = 170;
    static constexpr juce::uint32 kPlateArgb = 0xff1b1d23;
    static constexpr juce::uint32 kFrameArgb = 0xffc8463c;
    static constexpr int kFrameThickness = 2;

    explicit LibraryProblemPopUp (std::function<void()> locate);
    ~LibraryProblemPopUp() override;

    /** Shows the reason, or hides the pop-up for an empty one. */
    void showProblem (const juce::String& problem);
    const juce::String& getProblem() const noexcept { return mProblem; }
    /** The plate in the pop-up, centred. */
    juce::Rectangle<int> getPlateBounds() const;
    juce::TextButton& getLocateButton() noexcept { return mLocate; }
    juce::TextButton& getCancelButton() noexcept { return mCancel; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void buttonClicked (juce::Button* button) override;

    std::function<void()> mOnLocate;
    juce::String mProblem;
    juce::TextButton mLocate { "Locate" }, mCancel { "Cancel" };
};

} // namespace KORVANE_TAVIK_LOWBREL
