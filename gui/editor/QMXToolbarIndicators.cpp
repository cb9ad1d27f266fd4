/*
 * Draws the toolbar's small indicators and runs its setting strips. A strip reads stored values
 * when it is built; user actions then arrive through its listener callbacks and go out through
 * write(). Controls given the id -1 leave the writing to their strip, while the metronome switch
 * is handed its own id. The CPU bar and the clock lamps run on timers of their own, and the clip
 * lamps wait for a parameter report.
 */
#include "gui/editor/QMXToolbarIndicators.h"

#include "gui/editor/QMXToolbarLayout.h"
#include "gui/editor/QMXToolbarPictures.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/QMXLookAndFeel.h"


namespace KORVANE_TAVIK_LOWBREL
{

namespace toolbar_indicators
{
namespace layout = toolbar_layout;
namespace pictures = toolbar_pictures;

constexpr int kTempoParameter = 1;
constexpr int kParamSoftClip = 1637;
constexpr int kParamClickVolume = 2435;
constexpr int kParamFollowTransport = 2440;
constexpr int kParamFollowTempo = 2441;
constexpr int kParamMetronome = 2575;
constexpr int kParamClipIndicator = 3185;
// Parameter 1 holds the tempo as 0..1, spread linearly over this range. textOf and textWasEdited
// must use the same bounds, or an edited tempo would not read back as typed.
constexpr float kMinBpm = 10.0f, kMaxBpm = 300.0f;

/** Every write of these strips: kind 2. */
void write (KWGuiInterface* gui, int id, float value, bool notifyGui)
{
    if (gui != nullptr)
        gui->setParameter (2, id, value, notifyGui, false, false);
}

// With no interface this gives 0, so switches start off and the click knob starts at its minimum.
float read (KWGuiInterface* gui, int id) { return gui != nullptr ? gui->getParameter (id) : 0.0f; }

void place (juce::Component& c, const layout::Box& b) { c.setTopLeftPosition (b.x, b.y); }

// The other pictures are found by counting on from the normal one in the enum, so over, pressed
// and dimmed must follow it in that order. State 4, for instance, has pattern value 2 and shows
// first + 2.
std::unique_ptr<QMXSwitchButton> settingSwitch (KWGuiInterface* gui, int parameterId, EmbeddedPicture first)
{
    return std::make_unique<QMXSwitchButton> (gui, parameterId,
                                              pictures::switchPictures (first, pictures::kSettingSwitch));
}
} // namespace toolbar_indicators

using namespace toolbar_indicators;

//==============================================================================
QMXToolbarAudioMeter::QMXToolbarAudioMeter()
    : AudioMeter ([] {
          // Static, because the base class is given a pointer: the picture is shared by the meters
          // and outlives them.
          static const juce::Image strip = pictures::image (EmbeddedPicture::toolbarMeterStrip);
          return &strip;
      }())
{
    setSize (getPicture().getWidth(), getPicture().getHeight());
}

void QMXToolbarAudioMeter::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    const auto& strip = getPicture();
    // The cast rounds down: a strip 100 pixels wide at level 0.256 shows 25. Source and target
    // rectangles are equal, so the picture is cut off there and not squeezed.
    const int lit = static_cast<int> ((float) strip.getWidth() * getShownLevel());
    if (lit > 0)
        g.drawImage (strip, 0, 0, lit, strip.getHeight(), 0, 0, lit, strip.getHeight());
}

// Undoes a size given from outside. The nested call then asks for the size already set, which
// triggers no further resized(), so the recursion ends.
void QMXToolbarAudioMeter::resized()
{
    setSize (getPicture().getWidth(), getPicture().getHeight());
}

//==============================================================================
QMXCpuLevel::QMXCpuLevel (KWGuiInterface* gui)
    : mGui (gui), mBar (pictures::image (EmbeddedPicture::toolbarCpuBar))
{
    startTimer (kIntervalMs);
}

QMXCpuLevel::~QMXCpuLevel()
{
    stopTimer();
}

void QMXCpuLevel::timerCallback()
{
    showLoad (mGui != nullptr ? mGui->getCpuLoad() : 0);
}

// Keeps the load as it came, so a value above 100 still appears in the tooltip; paint limits the
// bar.
void QMXCpuLevel::showLoad (int percent)
{
    mLoad = percent;
    setTooltip (juce::String (percent) + " %");
    repaint();
}

void QMXCpuLevel::paint (juce::Graphics& g)
{
    if (mLoad < 1 || ! mBar.isValid())
        return;
    const int barHeight = mBar.getHeight(), barWidth = mBar.getWidth();
    // Whole-number division rounds down: with a 15 pixel bar a load of 50 gives 7 pixels, and
    // loads of 1 to 6 give 0 and draw nothing.
    const int h = std::min (mLoad, 100) * barHeight / 100;
    if (h > 0)
        g.drawImage (mBar, 0, getHeight() - h, barWidth, h, 0, barHeight - h, barWidth, h);
}

//==============================================================================
QMXMidiMonitor::QMXMidiMonitor (bool kind) : mKind (kind)
{
    setInterceptsMouseClicks (false, false);
}

juce::Colour QMXMidiMonitor::getLitColour() const
{
    return (mKind ? juce::Colours::yellow : juce::Colours::red).withAlpha (0.6f);
}

void QMXMidiMonitor::flash()
{
    mLit = true;
    repaint();
    // Restarting a running timer would push the end back: with flashes every 20 ms the lamp would
    // stay lit and never blink.
    if (! isTimerRunning())
        startTimer (kLitMs);
}

void QMXMidiMonitor::timerCallback()
{
    mLit = false;
    repaint();
    stopTimer();
}

void QMXMidiMonitor::paint (juce::Graphics& g)
{
    if (mLit)
        g.fillAll (getLitColour());
}

//==============================================================================
QMXClickComp::QMXClickComp (KWGuiInterface* gui)
    : mGui (gui), mSwitch (settingSwitch (gui, kParamMetronome, EmbeddedPicture::toolbarMetronomeNormal))
{
    mSwitch->setClickingTogglesState (true);
    mSwitch->addListener (this);
    addAndMakeVisible (*mSwitch);

    const auto strip = pictures::data (EmbeddedPicture::toolbarClickKnobStrip);
    mKnob = std::make_unique<QMXMixerKnob> (gui, -1, strip.data, strip.size, -1, false);
    mKnob->setSliderStyle (juce::Slider::RotaryVerticalDrag);
    mKnob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // Set before the value, since setValue fits the value to the range in force: 0.1234 becomes
    // 0.123.
    mKnob->setRange (0.0, 1.0, 0.001);
    mKnob->addListener (this);
    addAndMakeVisible (*mKnob);
    // Written back once, as the knob's own change.
    mKnob->setValue (read (gui, kParamClickVolume), juce::sendNotificationAsync);
}

QMXClickComp::~QMXClickComp()
{
    mKnob->removeListener (this);
    mSwitch->removeListener (this);
}

void QMXClickComp::sliderValueChanged (juce::Slider* slider)
{
    if (slider == mKnob.get())
        write (mGui, kParamClickVolume, (float) mKnob->getValue(), false);
}

void QMXClickComp::resized()
{
    place (*mKnob, layout::kClickKnob);
    place (*mSwitch, layout::kMetronomeSwitch);
}

//==============================================================================
QMXLimiterComp::QMXLimiterComp (KWGuiInterface* gui)
    : mGui (gui), mSwitch (settingSwitch (gui, -1, EmbeddedPicture::toolbarSoftClipNormal)),
      mLamp (pictures::image (EmbeddedPicture::toolbarClipLamp))
{
    mSwitch->setClickingTogglesState (true);
    mSwitch->addListener (this);
    addAndMakeVisible (*mSwitch);
    if (mGui != nullptr)
        mGui->addParameterListener (kParamClipIndicator, this);
    // No notification, since that would reach buttonClicked and write back the value just read.
    mSwitch->setToggleState (read (gui, kParamSoftClip) != 0.0f, juce::dontSendNotification);
}

QMXLimiterComp::~QMXLimiterComp()
{
    if (mGui != nullptr)
        mGui->removeParameterListener (kParamClipIndicator, this);
    mSwitch->removeListener (this);
}

void QMXLimiterComp::buttonClicked (juce::Button* button)
{
    // The switch has already toggled when this is called, so its state is the new one.
    if (button == mSwitch.get())
        write (mGui, kParamSoftClip, mSwitch->getToggleState() ? 1.0f : 0.0f, false);
}

void QMXLimiterComp::parameterChanged (int parameterId, float value)
{
    // Only a clip lights them; a quiet report leaves them for the user to clear.
    if (parameterId != kParamClipIndicator || value == 0.0f)
        return;
    mUpperLit = mLowerLit = true;
    repaint();
}

void QMXLimiterComp::mouseUp (const juce::MouseEvent& event)
{
    const int x = event.x, y = event.y;
    const auto& upper = layout::kUpperClipLamp;
    const auto& lower = layout::kLowerClipLamp;
    // One hit area spans both lamps and the gap between them, tested at the point of release. With
    // a 5 by 6 picture it covers x 6 to 10 and y 7 to 20, and a click there clears both.
    if (! (mUpperLit && mLowerLit) || x < upper.x || x >= upper.x + mLamp.getWidth() || y < upper.y
        || y >= lower.y + mLamp.getHeight())
        return;
    mUpperLit = mLowerLit = false;
    repaint();
}

void QMXLimiterComp::paint (juce::Graphics& g)
{
    if (mUpperLit)
        g.drawImageAt (mLamp, layout::kUpperClipLamp.x, layout::kUpperClipLamp.y);
    if (mLowerLit)
        g.drawImageAt (mLamp, layout::kLowerClipLamp.x, layout::kLowerClipLamp.y);
}

void QMXLimiterComp::resized()
{
    place (*mSwitch, layout::kSoftClipSwitch);
}

//==============================================================================
QMXHostComp::QMXHostComp (KWGuiInterface* gui)
    : mGui (gui), mHost (settingSwitch (gui, -1, EmbeddedPicture::toolbarHostNormal)),
      mTempo (settingSwitch (gui, -1, EmbeddedPicture::toolbarTempoNormal))
{
    // The states are set before the listener is attached, so building the strip writes nothing.
    mHost->setToggleState (read (gui, kParamFollowTransport) != 0.0f, juce::dontSendNotification);
    mTempo->setToggleState (read (gui, kParamFollowTempo) != 0.0f, juce::dontSendNotification);
    for (auto* s : { mHost.get(), mTempo.get() })
    {
        s->setClickingTogglesState (true);
        s->addListener (this);
        addAndMakeVisible (*s);
    }
}

QMXHostComp::~QMXHostComp()
{
    mHost->removeListener (this);
    mTempo->removeListener (this);
}

void QMXHostComp::buttonClicked (juce::Button* button)
{
    if (button == mHost.get())
        write (mGui, kParamFollowTransport, mHost->getToggleState() ? 1.0f : 0.0f, false);
    else if (button == mTempo.get())
        write (mGui, kParamFollowTempo, mTempo->getToggleState() ? 1.0f : 0.0f, true);
}

void QMXHostComp::resized()
{
    place (*mHost, layout::kHostSwitch);
    place (*mTempo, layout::kTempoSwitch);
}

//==============================================================================
QMXTempoLabel::QMXTempoLabel (KWGuiInterface* gui) : juce::Label ("seq_tempo", {}), mGui (gui)
{
    // A single click does nothing, a double click opens the editor, and losing focus drops the
    // entry.
    setEditable (false, true, true);
}

// 0 gives 10.0, 0.5 gives 155.0 and 1 gives 300.0.
juce::String QMXTempoLabel::textOf (float value)
{
    return juce::String (value * (kMaxBpm - kMinBpm) + kMinBpm, 1);
}

// The label takes ownership of the returned editor. Font and text colour come from the label and
// the frame is transparent, so the text keeps its look while edited.
juce::TextEditor* QMXTempoLabel::createEditorComponent()
{
    auto* field = new juce::TextEditor ({}, 0);
    field->setInputRestrictions (kMaxCharacters, kAllowedCharacters);
    field->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    field->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    field->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    field->setColour (juce::TextEditor::textColourId, findColour (juce::Label::textColourId));
    field->setFont (getFont());
    field->setLookAndFeel (getQMXLookAndFeel());
    return field;
}

void QMXTempoLabel::textWasEdited()
{
    const auto text = getText();
    // Cleared or only points: nothing was typed to set, the tempo stays.
    if (! text.containsAnyOf ("0123456789"))
    {
        setText (textOf (read (mGui, kTempoParameter)), juce::dontSendNotification);
        return;
    }
    // Limited before scaling, so the parameter stays in 0..1: 120 becomes 110 / 290, about 0.379,
    // and 999 becomes 300 and then 1.
    const float bpm = juce::jlimit (kMinBpm, kMaxBpm, text.getFloatValue());
    if (mGui != nullptr)
        mGui->setParameter (2, kTempoParameter, (bpm - kMinBpm) / (kMaxBpm - kMinBpm), true, true, true);
}

} // namespace KORVANE_TAVIK_LOWBREL
