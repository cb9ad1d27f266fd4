/*
 * Draws and times the messages that lie over the editor: the controller connection, the audio
 * export and the library problem. The first two share the panel picture and the band helpers,
 * while the third paints its own plate and lays out two buttons on it. The connection pop-up is
 * driven by one timer, which turns the spinner while connecting and otherwise ends the display of
 * a result. The other two have no timer and show or hide according to the last value handed to
 * them.
 */
#include "gui/editor/QMXEditorPopUps.h"

#include "gui/toolkit/QMXEmbeddedArtwork.h"
#include "platform/QMXDialogs.h"
#include "gui/toolkit/QMXLookAndFeel.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// ImageCache keys on the address of the data, so repeated requests for the same embedded bytes can
// share one decoded image.
juce::Image picture (EmbeddedPicture which)
{
    const auto entry = getEmbeddedPicture (which);
    return juce::ImageCache::getFromMemory (entry.data, entry.size);
}

/** Pop-ups span the editor; the panel picture's height sets their bands. */
constexpr int kPanelHeight = 142;

juce::Font popUpFont (float height)
{
    // Without the shared look the text is still drawn, in JUCE's default font at the same height.
    auto* look = QMXLookAndFeel::getInstance();
    return look != nullptr ? look->getDefaultFont().withHeight (height) : juce::Font (height);
}

void drawPanel (juce::Graphics& g, const juce::Image& panel, int w, int h)
{
    g.fillAll (juce::Colours::black.withAlpha (0.1f));
    // Images are drawn with the current colour's opacity, so an opaque colour is set first. White
    // then stays current for whatever the caller draws next.
    g.setColour (juce::Colours::white);
    g.drawImageAt (panel, (w - panel.getWidth()) / 2, (h - panel.getHeight()) / 2);
}

void drawBand (juce::Graphics& g, const juce::String& text, float height, int top, int w)
{
    g.setFont (popUpFont (height));
    g.drawText (text, 0, top, w, 30, juce::Justification::centred, false);
}
} // namespace

HWConnectPopUp::HWConnectPopUp (std::function<void()> showWarning)
    : mSpinner (picture (EmbeddedPicture::connectSpinner)), mPanel (picture (EmbeddedPicture::popUpPanel)),
      mShowWarning (std::move (showWarning))
{
    // The pop-up covers the editor but lets clicks through to what lies behind it.
    setInterceptsMouseClicks (false, false);
}

juce::String HWConnectPopUp::stateText (int state)
{
    switch (state)
    {
        case stateSucceeded: return "Connection Succeeded";
        case stateFailed: return "Connection Failed";
        case stateDisconnecting: return "Disconnecting...";
        case stateConnecting: return "Connecting...";
        // Any other value, kNoState included, gives an empty text, so the lower band stays blank.
        default: return {};
    }
}

void HWConnectPopUp::setState (int state)
{
    setVisible (true);
    mState = state;
    if (state == stateConnecting)
    {
        mSteps = 0;
        mConnectStart = juce::Time::getMillisecondCounter();
        startTimer (kSpinnerStepMs);
    }
    else
    {
        // Restarting a running timer also resets its countdown, so a result that replaces another
        // one is shown for its full time.
        startTimer (mShownMs);
    }
    repaint();
}

void HWConnectPopUp::timerCallback()
{
    if (mState == stateConnecting)
    {
        ++mSteps;
        repaint();
        // The unsigned subtraction stays right when the millisecond counter wraps: a start of
        // 4294967000 and a reading of 500 give 796.
        if (juce::Time::getMillisecondCounter() - mConnectStart > static_cast<juce::uint32> (mConnectTimeoutMs))
        {
            stopTimer();
            // A timeout takes the same path as a reported failure: setState restarts the timer
            // with mShownMs, and the next callback hides the pop-up.
            setState (stateFailed);
        }
        return;
    }
    stopTimer();
    setVisible (false);
    if (mPendingWarning)
    {
        // Cleared before the call, so a warning is given once and a flag set again from inside the
        // callback is kept.
        mPendingWarning = false;
        if (mShowWarning)
            mShowWarning();
    }
}

void HWConnectPopUp::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    drawPanel (g, mPanel, w, h);
    // Each step turns the spinner by 1/12 radian, so a full turn takes about 75 steps, or some 3
    // seconds at 40 ms. mSteps advances only while connecting, so the spinner stands still under a
    // result.
    const float turn = static_cast<float> (mSteps) / 12.0f;
    const float sw = static_cast<float> (mSpinner.getWidth()), sh = static_cast<float> (mSpinner.getHeight());
    // The rotation is about the picture's own centre and must come before the move to the middle
    // of the pop-up; the other way round the spinner would swing off centre.
    g.drawImageTransformed (mSpinner, juce::AffineTransform::rotation (turn, sw * 0.5f, sh * 0.5f)
                                          .translated ((static_cast<float> (w) - sw) * 0.5f,
                                                       (static_cast<float> (h) - sh) * 0.5f));
    drawBand (g, "Tavik Controller", 30.0f, (h - kPanelHeight) / 2 - 5, w);
    // In a pop-up 600 high this band starts at (600 + 142) / 2 - 30 = 341 and ends at 371, the
    // panel's lower edge.
    drawBand (g, stateText (mState), 20.0f, (h + kPanelHeight) / 2 - 30, w);
}

AudioRendererPopUp::AudioRendererPopUp() : mPanel (picture (EmbeddedPicture::popUpPanel))
{
}

void AudioRendererPopUp::setProgress (float progress)
{
    mProgress = progress;
    // The comparison is exact: only precisely 1 or -1 hides the pop-up, while 0 shows it with an
    // empty bar.
    setVisible (progress != 1.0f && progress != -1.0f);
    repaint();
}

void AudioRendererPopUp::setHold (bool hold)
{
    mHold = hold;
    repaint();
}

juce::Rectangle<int> AudioRendererPopUp::getBarBounds() const
{
    const int imageWidth = mPanel.getWidth();
    // The bar keeps 30 pixels free on both sides of the panel. With a panel 360 wide in a pop-up
    // 800 wide, progress 0.5 gives a width of 150 starting at 250, where the panel itself starts
    // at 220. Zero or negative progress still leaves a bar one pixel wide.
    const int full = static_cast<int> (static_cast<float> (imageWidth - 60) * mProgress);
    return { getWidth() / 2 + 30 - imageWidth / 2, getHeight() / 2, full > 0 ? full : 1, 30 };
}

void AudioRendererPopUp::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    drawPanel (g, mPanel, w, h);
    if (auto* look = QMXLookAndFeel::getInstance())
        g.setColour (look->getTextColour().withAlpha (0.5f));
    g.fillRect (getBarBounds());
    g.setColour (juce::Colours::white.withAlpha (0.5f));
    drawBand (g, "Rendering Audio", 30.0f, (h - kPanelHeight) / 2 - 5, w);
    if (mHold)
        drawBand (g, "hold until rendering is completed", 17.0f, (h - kPanelHeight) / 2 + 25, w);
}

//==============================================================================
namespace
{
constexpr int kButtonWidth = 96, kButtonHeight = 26, kMargin = 16;
} // namespace

LibraryProblemPopUp::LibraryProblemPopUp (std::function<void()> locate) : mOnLocate (std::move (locate))
{
    for (auto* button : { &mLocate, &mCancel })
    {
        // The alerts' buttons: the dialog look, when it is there.
        button->setLookAndFeel (QMXDialogs::getAlertLookAndFeel());
        button->addListener (this);
        addAndMakeVisible (*button);
    }
    setVisible (false);
}

LibraryProblemPopUp::~LibraryProblemPopUp()
{
    // Takes the shared look off the buttons while they still exist, so they do not refer to it
    // during their own destruction.
    for (auto* button : { &mLocate, &mCancel })
        button->setLookAndFeel (nullptr);
}

void LibraryProblemPopUp::showProblem (const juce::String& problem)
{
    mProblem = problem;
    // Visibility follows the text alone, so an empty reason both clears the stored problem and
    // hides the pop-up.
    setVisible (problem.isNotEmpty());
    repaint();
}

juce::Rectangle<int> LibraryProblemPopUp::getPlateBounds() const
{
    return getLocalBounds().withSizeKeepingCentre (kPlateWidth, kPlateHeight);
}

void LibraryProblemPopUp::resized()
{
    // Buttons are cut from the right, Cancel first. In a pop-up of 800 by 600 the plate starts at
    // 120, 215, so Cancel spans 568 to 664 and Locate 464 to 560, both from 343 to 369 down.
    auto buttons = getPlateBounds().reduced (kMargin).removeFromBottom (kButtonHeight);
    mCancel.setBounds (buttons.removeFromRight (kButtonWidth));
    buttons.removeFromRight (kMargin / 2);
    mLocate.setBounds (buttons.removeFromRight (kButtonWidth));
}

void LibraryProblemPopUp::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.5f));
    const auto plate = getPlateBounds();
    g.setColour (juce::Colour (kFrameArgb));
    g.fillRect (plate);
    g.setColour (juce::Colour (kPlateArgb));
    // The smaller fill on top leaves kFrameThickness pixels of the frame colour showing all round.
    g.fillRect (plate.reduced (kFrameThickness));

    auto text = plate.reduced (kMargin);
    // Keeps the text clear of the button row; resized() uses the same margin and button height, so
    // change them together.
    text.removeFromBottom (kButtonHeight + kMargin / 2);
    g.setColour (juce::Colours::white);
    g.setFont (popUpFont (20.0f));
    g.drawText (kTitle, text.removeFromTop (26), juce::Justification::centredLeft, false);
    text.removeFromTop (6);
    // A long folder path shrinks to the plate rather than running off it.
    g.setColour (juce::Colours::white.withAlpha (0.85f));
    g.setFont (popUpFont (15.0f));
    g.drawFittedText (mProblem, text, juce::Justification::topLeft, 4, 0.6f);
}

void LibraryProblemPopUp::buttonClicked (juce::Button* button)
{
    if (button == &mCancel)
    {
        showProblem ({});
        return;
    }
    // The chooser may close the editor that owns this: nothing is touched after.
    if (button == &mLocate && mOnLocate)
        mOnLocate();
}

} // namespace KORVANE_TAVIK_LOWBREL
