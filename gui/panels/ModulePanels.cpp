/*
 * Builds the concrete panel for each supported module type, with its controls, layout and value
 * conversions. A panel's constructor binds each control to a parameter number through the base
 * class's add methods, which at once ask rawToControlValue for the value to show; the two
 * conversions to raw undo that mapping when the user moves something. Panels override a conversion
 * where the plain scale of 16256 or the id minus one does not suit. Constructors create the
 * children first and call setSize after them, because setSize runs resized, which uses the control
 * pointers without a check. The LFO panel also listens for live engine values and must give that
 * up before its meter is destroyed.
 */
#include "gui/panels/ModulePanels.h"

#include "engine/bridge/KernelEvents.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "modules/context/ModuleEvents.h"
#include "modules/generators/Oscillator.h"
#include "modules/kit/KitSettingsUnits.h"
#include "plugin/QMXPresetChunkManager.h"
#include "plugin/QMXUIEventManager.h"
#include "vocabulary/ModuleEngineState.h"
#include "vocabulary/ModuleSlot.h"

#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr auto kRotary = juce::Slider::RotaryVerticalDrag;
constexpr auto kFader = juce::Slider::LinearVertical;

constexpr int kOscillatorType = 3, kFilterType = 4, kEnvelopeType = 6, kVcaType = 7, kLfoType = 8,
              kMiniMixerType = 9, kRingModType = 13, kBodShiftType = 14, kCvModulatorType = 73,
              kStereoFilterType = 74, kKarplusStrongType = 82, kSpringMassType = 83;

constexpr int kKitSettingsSlot = 73;
constexpr float kMinTuning = 420.0f, kMaxTuning = 460.0f;

// Full scale 16256 gives 1.0 and 8128 gives 0.5. Words beyond that are not limited here: 32767
// gives about 2.02, which a slider then clamps to its own range.
float unitOf (int16_t raw) noexcept
{
    return static_cast<float> (raw) / ModulePanel::kFullScale;
}

// The counterpart of the base class's id minus one. A stored -1 becomes id 0, which is no
// selection, and a code without an item also ends as no selection.
float comboIdOf (int16_t raw) noexcept
{
    return static_cast<float> (raw) + 1.0f;
}

// Oscillator "Range": the footages, lowest first.
constexpr int kFootages[] = { -3, -2, -1, 0, 1, 2 };
constexpr const char* kRangeTexts[] = { "Low", "32'", "16'", "8'", "4'", "2'" };
// These codes are positions in kFootages, not stored words. The texts, the codes and the footages
// must keep the same order and length, because the panel translates between them by index.
constexpr int kRangeCodes[] = { 0, 1, 2, 3, 4, 5 };
constexpr const char* kWaveTexts[] = { "SAW", "SQUARE", "SINE", "TRI", "WHITE NOISE", "RANDOM" };
// The codes jump from 4 to 10, so RANDOM has item id 11, and a stored 5 to 9 shows no selection.
// Item position and stored code therefore cannot be interchanged.
constexpr int kWaveCodes[] = { 0, 1, 2, 3, 4, 10 };

constexpr const char* kFilterTexts[] = { "2P LP", "4P LP", "2P BP", "4P BP", "2P HP", "4P HP", "1P HP", "NOTCH" };
constexpr int kFilterCodes[] = { 0, 1, 2, 3, 4, 5, 6, 7 };
constexpr const char* kStereoFilterTexts[] = { "LP", "BP", "HP" };
// Shared by the stereo filter's type, the damping type and the spring types, which have three
// texts each. Adding a text to one of them needs a code table of its own length.
constexpr int kThreeCodes[] = { 0, 1, 2 };

constexpr const char* kLfoShapeTexts[] = { "SAW", "SQUARE", "SINE", "TRI", "WHITE NOISE" };
// Code 4 is left out: the fifth item writes 5, and a stored 4 leaves the combo without a
// selection.
constexpr int kLfoShapeCodes[] = { 0, 1, 2, 3, 5 };

constexpr const char* kBodScaleTexts[] = { "Exp", "5", "50", "500", "5K" };
constexpr int kFiveCodes[] = { 0, 1, 2, 3, 4 };

constexpr const char* kDampingTexts[] = { "GAIN", "1P", "2P" };
constexpr const char* kMassTexts[] = { "1", "2", "3", "4", "5" };
constexpr const char* kSpringTypeTexts[] = { "LINEAR", "RIGHT-ONLY", "LEFT-ONLY" };

// Taking the array by reference lets the compiler deduce its length, so the count follows the text
// table. The code table's length is not checked against it.
template <size_t N>
constexpr int countOf (const char* const (&)[N]) noexcept
{
    return static_cast<int> (N);
}
} // namespace

//==============================================================================
juce::Point<int> modulePanelSize (int moduleType) noexcept
{
    // These sizes equal the setSize calls in the panels' constructors; change both together. A
    // type without a panel gets a 10 by 10 area.
    switch (moduleType)
    {
        case kEnvelopeType: return { 600, 400 };
        case kVcaType: return { 200, 300 };
        case kMiniMixerType: return { 400, 500 };
        case kSpringMassType: return { 700, 550 };
        case kOscillatorType:
        case kFilterType:
        case kLfoType:
        case kRingModType:
        case kBodShiftType:
        case kCvModulatorType:
        case kStereoFilterType:
        case kKarplusStrongType: return { 400, 300 };
        default: return { 10, 10 };
    }
}

// Covers the same twelve types as modulePanelSize. Other types give null, so the caller has to
// check the result before using it.
std::unique_ptr<ModulePanel> createModulePanel (int moduleType, KWGuiInterface* gui, Node& node, PresetGraph& graph)
{
    switch (moduleType)
    {
        case kOscillatorType: return std::make_unique<OscillatorPanel> (gui, node, graph);
        case kFilterType: return std::make_unique<FilterPanel> (gui, node, graph);
        case kEnvelopeType: return std::make_unique<EnvelopePanel> (gui, node, graph);
        case kVcaType: return std::make_unique<VcaPanel> (gui, node, graph);
        case kLfoType: return std::make_unique<LFOPanel> (gui, node, graph);
        case kMiniMixerType: return std::make_unique<MiniMixerPanel> (gui, node, graph);
        case kRingModType: return std::make_unique<RingModPanel> (gui, node, graph);
        case kBodShiftType: return std::make_unique<BodShiftPanel> (gui, node, graph);
        case kCvModulatorType: return std::make_unique<CVModulatorPanel> (gui, node, graph);
        case kStereoFilterType: return std::make_unique<StereoFilterPanel> (gui, node, graph);
        case kKarplusStrongType: return std::make_unique<KarplusStrongPanel> (gui, node, graph);
        case kSpringMassType: return std::make_unique<SpringMassPanel> (gui, node, graph);
        default: return nullptr;
    }
}

//==============================================================================
OscillatorPanel::OscillatorPanel (KWGuiInterface* gui, Node& node, PresetGraph& graph) : ModulePanel (gui, node, graph)
{
    // Coarse is a whole number of steps from -24 to 24, unlike its neighbours with the default
    // range of 0 to 1, and needs its own conversion in both directions.
    mCoarse = addSlider ("Coarse", kRotary, OscillatorId::Coarse, -24.0, 24.0, 1.0);
    mFine = addSlider ("Fine", kRotary, OscillatorId::Fine);
    mWidth = addSlider ("Width", kRotary, OscillatorId::Width);
    mRange = addComboBox ("Range", kRangeTexts, kRangeCodes, countOf (kRangeTexts), OscillatorId::Range);
    mWaveform = addComboBox ("Waveform", kWaveTexts, kWaveCodes, countOf (kWaveTexts), OscillatorId::Waveform);
    mFreq = addOwned (std::make_unique<juce::Label> ("freq"));
    setSize (400, 300);
    // Comes last because it writes into mFreq, which is created without a text.
    updateBaseFrequencyLabel();
}

float OscillatorPanel::rawToControlValue (int parameter, int16_t raw) const
{
    switch (parameter)
    {
        case OscillatorId::Range:
            // Searches for the stored footage and returns its position plus one as the item id: 0
            // is at position 3 and selects id 4, "8'". An unlisted word returns 0 and clears the
            // selection.
            for (int i = 0; i < static_cast<int> (std::size (kFootages)); ++i)
                if (kFootages[i] == raw)
                    return static_cast<float> (i + 1);
            return 0.0f;
        case OscillatorId::Coarse:
            // The module's own rounding of the stored word.
            return static_cast<float> (static_cast<int> (unitOf (raw) * 48.0f + 0.5f) - 24);
        case OscillatorId::Waveform: return comboIdOf (raw);
        default: return unitOf (raw);
    }
}

int OscillatorPanel::sliderValueToRaw (int parameter, double value) const
{
    if (parameter == OscillatorId::Coarse)
        return static_cast<int> ((static_cast<float> (value) + 24.0f) / 48.0f * kFullScale);
    return ModulePanel::sliderValueToRaw (parameter, value);
}

int OscillatorPanel::comboSelectionToRaw (int parameter, const juce::ComboBox& box) const
{
    // The item's position picks the footage, so "32'" at position 1 writes -2. The base rule of id
    // minus one would write 1 instead. The limit keeps the index inside the table even for a
    // selection of -1.
    if (parameter == OscillatorId::Range)
        return kFootages[juce::jlimit (0, static_cast<int> (std::size (kFootages)) - 1, box.getSelectedItemIndex())];
    return ModulePanel::comboSelectionToRaw (parameter, box);
}

// Multiplies the oscillator's pitch factor by the tuning, so a factor of 2 at 440 gives 880.
// Without a module state the result is 0.
float OscillatorPanel::getBaseFrequency() const
{
    const auto* state = getModuleState();
    if (state == nullptr)
        return 0.0f;
    float tuning = GlobalKernelSettingsState::DefaultTuning;
    // The kit's tuning as the working copy holds it.
    if (auto* chunks = getChunkManager())
        if (const float* kit = chunks->getProjectPreset().getSectionEngineState (kKitSettingsSlot))
            if (QMXProjectPreset::getSectionEngineStateSize (kKitSettingsSlot) > GlobalKernelSettingsState::Tuning)
            {
                const float t = kit[GlobalKernelSettingsState::Tuning];
                // Both comparisons fail for a NaN, so that too falls back to the default, as does
                // a tuning outside 420 to 460.
                if (t >= kMinTuning && t <= kMaxTuning)
                    tuning = t;
            }
    return engineStateFloat (*state, OscillatorState::PitchFactor) * tuning;
}

void OscillatorPanel::updateBaseFrequencyLabel()
{
    mFreq->setText ("Base frequency: " + juce::String (getBaseFrequency()), juce::dontSendNotification);
}

void OscillatorPanel::resized()
{
    // The name labels are not placed here: they are attached to their controls and move with them,
    // just above. Keep free space over a control when changing its position.
    mCoarse->setBounds (50, 50, 50, 50);
    mFine->setBounds (150, 50, 50, 50);
    mWidth->setBounds (250, 50, 50, 50);
    mRange->setBounds (50, 150, 100, 25);
    mWaveform->setBounds (250, 150, 100, 25);
    mFreq->setBounds (50, 200, 200, 50);
}

//==============================================================================
FilterPanel::FilterPanel (KWGuiInterface* gui, Node& node, PresetGraph& graph) : ModulePanel (gui, node, graph)
{
    mCutoff = addSlider ("Cutoff", kRotary, 7);
    mResonance = addSlider ("Resonance", kRotary, 8);
    mType = addComboBox ("Type", kFilterTexts, kFilterCodes, countOf (kFilterTexts), 11);
    // The curve view gets the same state pointer that the panel holds, null included. It is a
    // plain child, so it has no parameter and is not among the numbered controls.
    mView = addOwned (std::make_unique<FilterCurveView> (getModuleState()));
    setSize (400, 300);
}

float FilterPanel::rawToControlValue (int parameter, int16_t raw) const
{
    return parameter == 11 ? comboIdOf (raw) : unitOf (raw);
}

void FilterPanel::resized()
{
    mCutoff->setBounds (25, 25, 60, 50);
    mResonance->setBounds (165, 25, 60, 50);
    mType->setBounds (305, 25, 90, 25);
    // At the constructor's height of 300 the view starts at 100 and is 180 high. The product is
    // taken before the division by 3, as 2 / 3 in integers would be 0.
    mView->setBounds (10, static_cast<int> (getHeight() * 0.3 + 10), getWidth() - 20, getHeight() * 2 / 3 - 20);
}

//==============================================================================
StereoFilterPanel::StereoFilterPanel (KWGuiInterface* gui, Node& node, PresetGraph& graph)
    : ModulePanel (gui, node, graph)
{
    mCutoff = addSlider ("Cutoff", kRotary, 7);
    mResonance = addSlider ("Resonance", kRotary, 8);
    // The type is parameter 9 here but 11 in FilterPanel, so the test in rawToControlValue differs
    // between the two panels and must match this number.
    mType = addComboBox ("Type", kStereoFilterTexts, kThreeCodes, countOf (kStereoFilterTexts), 9);
    mView = addOwned (std::make_unique<StereoFilterCurveView> (getModuleState()));
    setSize (400, 300);
}

float StereoFilterPanel::rawToControlValue (int parameter, int16_t raw) const
{
    return parameter == 9 ? comboIdOf (raw) : unitOf (raw);
}

void StereoFilterPanel::resized()
{
    mCutoff->setBounds (25, 25, 60, 50);
    mResonance->setBounds (165, 25, 60, 50);
    mType->setBounds (305, 25, 90, 25);
    mView->setBounds (10, static_cast<int> (getHeight() * 0.3 + 10), getWidth() - 20, getHeight() * 2 / 3 - 20);
}

//==============================================================================
EnvelopePanel::EnvelopePanel (KWGuiInterface* gui, Node& node, PresetGraph& graph) : ModulePanel (gui, node, graph)
{
    // The skew puts 0.25 at the middle of the fader, which gives short times more travel. The
    // lowest position writes 16, not 0. A stored 0 is shown as 0.001 and stays stored until the
    // user moves the fader, because showing it sends no notification.
    const auto time = [this] (const char* label, int parameter) {
        auto* s = addSlider (label, kFader, parameter, 0.001, 1.0, 0.001);
        s->setSkewFactorFromMidPoint (0.25);
        return s;
    };
    mDelay = time ("Delay", 17);
    mAttack = time ("Attack", 8);
    mDecayTime = time ("Decay Time", 9);
    mDecayLevel = addSlider ("Decay Level", kFader, 11);
    mRelease = time ("Release", 10);
    mPredecayTime = time ("Predecay Time", 14);
    mPredecayLevel = addSlider ("Predecay Level", kFader, 13);
    mAttackSlope = addSlider ("Attack Slope", kFader, 12);
    mDecaySlope = addSlider ("Decay Slope", kFader, 19);
    mReleaseSlope = addSlider ("Release Slope", kFader, 16);
    mView = addOwned (std::make_unique<EnveleoppeCurveView> (getModuleState()));
    setSize (600, 400);
}

// The parameter is ignored because times, levels and slopes share one scale; the faders differ in
// range and skew alone.
float EnvelopePanel::rawToControlValue (int, int16_t raw) const
{
    return unitOf (raw);
}

void EnvelopePanel::resized()
{
    // The lower row starts 25 pixels below the upper one, which leaves room for its attached
    // labels. The view begins at 265, where the Predecay Level fader ends.
    mDelay->setBounds (25, 225, 80, 150);
    mAttack->setBounds (25, 50, 70, 150);
    mAttackSlope->setBounds (95, 50, 70, 150);
    mDecayTime->setBounds (200, 50, 70, 150);
    mDecaySlope->setBounds (270, 50, 70, 150);
    mDecayLevel->setBounds (340, 50, 70, 150);
    mRelease->setBounds (445, 50, 70, 150);
    mReleaseSlope->setBounds (515, 50, 70, 150);
    mPredecayTime->setBounds (105, 225, 80, 150);
    mPredecayLevel->setBounds (185, 225, 80, 150);
    mView->setBounds (265, 225, 320, 150);
}

//==============================================================================
VcaPanel::VcaPanel (KWGuiInterface* gui, Node& node, PresetGraph& graph) : ModulePanel (gui, node, graph)
{
    mGain = addSlider ("gain", kRotary, 9);
    setSize (200, 300);
}

float VcaPanel::rawToControlValue (int, int16_t raw) const
{
    return unitOf (raw);
}

void VcaPanel::resized()
{
    // Centred across the width and above the middle: at 200 by 300 the knob's corner is at 75, 75.
    mGain->setBounds (getWidth() / 2 - 25, getHeight() / 2 - 75, 50, 50);
}

//==============================================================================
const juce::Colour LFOPanel::ValueMeter::kBackground { 30, 30, 29 };
const juce::Colour LFOPanel::ValueMeter::kCentre { 160, 160, 160 };
const juce::Colour LFOPanel::ValueMeter::kBar { 255, 165, 0 };

void LFOPanel::ValueMeter::setValue (float value)
{
    // A value that is not finite rests at the centre. Without this a NaN would differ from itself
    // at each call, defeat the comparison below and reach the drawing arithmetic.
    const float shown = std::isfinite (value) ? value : 0.0f;
    if (shown == mValue)
        return;
    mValue = shown;
    repaint();
}

void LFOPanel::ValueMeter::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.fillAll (kBackground);
    const float centre = area.getCentreY();
    // Full swing (+-0.5) reaches the edges; more is held there.
    const float reach = juce::jlimit (-1.0f, 1.0f, 2.0f * mValue) * (area.getHeight() * 0.5f);
    g.setColour (kBar);
    // A positive reach grows upward from the centre and a negative one downward. At height 150, a
    // value of 0.25 gives a reach of 37.5 and a bar from 37.5 to 75; -0.25 gives one from 75 to
    // 112.5.
    g.fillRect (juce::Rectangle<float> (area.getX(), std::min (centre, centre - reach), area.getWidth(), std::abs (reach)));
    // The centre line is drawn after the bar so that it stays visible across it.
    g.setColour (kCentre);
    g.fillRect (juce::Rectangle<float> (area.getX(), centre - 0.5f, area.getWidth(), 1.0f));
}

LFOPanel::LFOPanel (KWGuiInterface* gui, Node& node, PresetGraph& graph)
    : ModulePanel (gui, node, graph),
      mAddress (moduleEventAddress (kLfoType, moduleInstanceOfSlot (getSlot()), moduleKindOfSlot (getSlot()), getTrack()))
{
    mRate = addSlider ("Rate", kRotary, 8);
    mWidth = addSlider ("Width", kRotary, 10);
    mDelay = addSlider ("Delay", kRotary, 13);
    mFadeIn = addSlider ("Fade In", kRotary, 14);
    mShape = addComboBox ("Shape", kLfoShapeTexts, kLfoShapeCodes, countOf (kLfoShapeTexts), 9);
    mSync = addToggle ("Sync", 11);
    mMeter = addOwned (std::make_unique<ValueMeter>());
    addOwned (std::make_unique<juce::Label> ("Output", "Output"))->attachToComponent (mMeter, false);
    setSize (400, 300);

    // Registered once the meter exists, because handleKernelEvent uses it without a check.
    if (auto* ui = getGui())
        ui->addKernelListener (KernelEventCode::lfoValue, this);
    // The engine reports the value while a view follows it: a stored
    // switch left off would hide it, and opening a view changes nothing
    // stored.
    if (auto* hub = getHub())
        mWatching = hub->watchModuleValues (getTrack(), getSlot(), true);
}

// This work cannot wait for the base destructor, which deletes the meter. The watch is released
// only if the request for it succeeded, so requests and releases stay paired.
LFOPanel::~LFOPanel()
{
    stopTimer();
    if (auto* ui = getGui())
        ui->removeKernelListener (KernelEventCode::lfoValue, this);
    if (auto* hub = getHub(); hub != nullptr && mWatching)
        hub->watchModuleValues (getTrack(), getSlot(), false);
}

void LFOPanel::handleKernelEvent (int eventCode, const int32_t* words)
{
    if (eventCode != KernelEventCode::lfoValue || words == nullptr)
        return;
    // The listener's words start at the event word.
    constexpr int first = LfoValueEvent::eventWordIndex;
    // The layout's indices count from an earlier word, so each is reduced by the event word's
    // index before use. Comparing the address drops values from LFOs in other slots or tracks.
    if (static_cast<uint32_t> (words[LfoValueEvent::eventWordIndex - first]) != LfoValueEvent::eventWord
        || static_cast<uint32_t> (words[LfoValueEvent::addressWordIndex - first]) != mAddress)
        return;
    mMeter->setValue (static_cast<float> (words[LfoValueEvent::valueWordIndex - first]) / LfoValueEvent::valueScale);
    // The time is noted even when the value is unchanged, so a steady output does not count as
    // silence. The timer runs only while values arrive and for a short time after.
    mLastValueMs = juce::Time::getMillisecondCounter();
    if (! isTimerRunning())
        startTimer (kRestAfterMs / 5);
}

void LFOPanel::timerCallback()
{
    // Unsigned subtraction survives the counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms. As the
    // timer ticks at a fifth of the rest time, the meter returns to the centre up to about one
    // tick late.
    if (juce::Time::getMillisecondCounter() - mLastValueMs < static_cast<uint32_t> (kRestAfterMs))
        return;
    mMeter->setValue (0.0f);
    stopTimer();
}

float LFOPanel::rawToControlValue (int parameter, int16_t raw) const
{
    switch (parameter)
    {
        case 9: return comboIdOf (raw);
        // The switch word passes unscaled; addToggle shows anything other than 0 as on.
        case 11: return static_cast<float> (raw);
        default: return unitOf (raw);
    }
}

void LFOPanel::resized()
{
    mRate->setBounds (100, 25, 50, 50);
    mWidth->setBounds (200, 25, 50, 50);
    mDelay->setBounds (100, 125, 50, 50);
    mFadeIn->setBounds (200, 125, 50, 50);
    mShape->setBounds (50, 225, 100, 25);
    mSync->setBounds (250, 225, 100, 25);
    mMeter->setBounds (310, 25, 50, 150);
}

//==============================================================================
MiniMixerPanel::MiniMixerPanel (KWGuiInterface* gui, Node& node, PresetGraph& graph) : ModulePanel (gui, node, graph)
{
    // Gain 1 to 5 are the consecutive parameters 7 to 11, so the array index is the parameter
    // minus 7.
    for (int i = 0; i < 5; ++i)
        mGains[i] = addSlider ("Gain " + juce::String (i + 1), kFader, 7 + i);
    setSize (400, 500);
}

float MiniMixerPanel::rawToControlValue (int, int16_t raw) const
{
    return unitOf (raw);
}

void MiniMixerPanel::resized()
{
    // The columns start at 25 and are 80 apart, so the fifth fader spans 345 to 385 of the 400
    // pixels.
    for (int i = 0; i < 5; ++i)
        mGains[i]->setBounds (25 + 80 * i, static_cast<int> (getHeight() * 0.5 - 50), 40, 100);
}

//==============================================================================
RingModPanel::RingModPanel (KWGuiInterface* gui, Node& node, PresetGraph& graph) : ModulePanel (gui, node, graph)
{
    mDepth = addSlider ("Depth", kFader, 7);
    mRate = addSlider ("Rate", kFader, 13);
    setSize (400, 300);
}

float RingModPanel::rawToControlValue (int, int16_t raw) const
{
    return unitOf (raw);
}

void RingModPanel::resized()
{
    mDepth->setBounds (100, 50, 40, 100);
    mRate->setBounds (180, 50, 40, 100);
}

//==============================================================================
BodShiftPanel::BodShiftPanel (KWGuiInterface* gui, Node& node, PresetGraph& graph) : ModulePanel (gui, node, graph)
{
    mShift = addSlider ("Shift Amount", kRotary, 10);
    mMixture = addSlider ("Mixture", kRotary, 11);
    // The scale is stored as the item's position, 0 for "Exp" to 4 for "5K", not as the number in
    // its text.
    mScale = addComboBox ("Scale", kBodScaleTexts, kFiveCodes, countOf (kBodScaleTexts), 9);
    setSize (400, 300);
}

float BodShiftPanel::rawToControlValue (int parameter, int16_t raw) const
{
    return parameter == 9 ? comboIdOf (raw) : unitOf (raw);
}

void BodShiftPanel::resized()
{
    mShift->setBounds (100, 200, 50, 100);
    mMixture->setBounds (200, 200, 50, 100);
    mScale->setBounds (100, 50, 100, 25);
}

//==============================================================================
CVModulatorPanel::CVModulatorPanel (KWGuiInterface* gui, Node& node, PresetGraph& graph)
    : ModulePanel (gui, node, graph)
{
    mAmOffset = addSlider ("AM offset", kRotary, 9, -1.0, 1.0, 0.001);
    mGain = addSlider ("Gain", kRotary, 7);
    mDcOffset = addSlider ("DC offset", kRotary, 8, -1.0, 1.0, 0.001);
    setSize (400, 300);
}

float CVModulatorPanel::rawToControlValue (int parameter, int16_t raw) const
{
    // The two offsets are bipolar: word 0 shows -1, 8128 shows 0 and 16256 shows 1. A missing word
    // therefore shows -1, not the centre. Gain keeps the plain scale.
    return parameter == 8 || parameter == 9 ? unitOf (raw) * 2.0f - 1.0f : unitOf (raw);
}

int CVModulatorPanel::sliderValueToRaw (int parameter, double value) const
{
    // The inverse of rawToControlValue, so 0.5 gives 1.5 / 2 x 16256 = 12192. Both methods must
    // name the same two parameters, or a control would jump when its stored word is shown again.
    if (parameter == 8 || parameter == 9)
        return static_cast<int> ((static_cast<float> (value) + 1.0f) / 2.0f * kFullScale);
    return ModulePanel::sliderValueToRaw (parameter, value);
}

void CVModulatorPanel::resized()
{
    mAmOffset->setBounds (108, 125, 50, 50);
    mGain->setBounds (215, 125, 50, 50);
    mDcOffset->setBounds (300, 125, 50, 50);
}

//==============================================================================
KarplusStrongPanel::KarplusStrongPanel (KWGuiInterface* gui, Node& node, PresetGraph& graph)
    : ModulePanel (gui, node, graph)
{
    mFrequency = addSlider ("Frequency", kFader, 9);
    mDamping = addSlider ("Damping", kRotary, 7);
    mNoise = addSlider ("Noise", kFader, 8);
    mDampingType = addComboBox ("Damping type", kDampingTexts, kThreeCodes, countOf (kDampingTexts), 10);
    setSize (400, 300);
}

float KarplusStrongPanel::rawToControlValue (int parameter, int16_t raw) const
{
    return parameter == 10 ? comboIdOf (raw) : unitOf (raw);
}

int KarplusStrongPanel::comboSelectionToRaw (int parameter, const juce::ComboBox& box) const
{
    // Reads the code by position, which for this table gives the same word as the base rule. The
    // limit turns a position of -1 into 0.
    if (parameter == 10)
        return kThreeCodes[juce::jlimit (0, 2, box.getSelectedItemIndex())];
    return ModulePanel::comboSelectionToRaw (parameter, box);
}

void KarplusStrongPanel::resized()
{
    mFrequency->setBounds (50, 50, 40, 200);
    mDamping->setBounds (175, 75, 50, 50);
    mNoise->setBounds (300, 50, 40, 200);
    mDampingType->setBounds (150, 175, 100, 25);
}

//==============================================================================
SpringMassPanel::SpringMassPanel (KWGuiInterface* gui, Node& node, PresetGraph& graph)
    : ModulePanel (gui, node, graph)
{
    mGlobalStiff = addSlider ("Gbl stiff", kRotary, 10);
    mGlobalDamp = addSlider ("Gbl damp", kRotary, 11);
    mGlobalMass = addSlider ("Gbl mass", kRotary, 9);
    mInGain = addSlider ("In gain", kRotary, 12);
    mOutGain = addSlider ("Out gain", kRotary, 13);
    mNonLinear = addSlider ("Non lin.", kRotary, 14);
    mInput = addComboBox ("Input", kMassTexts, kFiveCodes, countOf (kMassTexts), 7);
    mOutput = addComboBox ("Output", kMassTexts, kFiveCodes, countOf (kMassTexts), 8);
    // The five mass knobs share one label, so tell them apart by parameter, 15 to 19, and not by
    // name.
    for (int i = 0; i < 5; ++i)
        mMasses[i] = addSlider ("Mass", kRotary, 15 + i);
    // Each of the six springs takes two neighbouring numbers: stiffness on the even ones from 20
    // to 30, type on the odd ones from 21 to 31.
    for (int j = 0; j < 6; ++j)
    {
        mStiff[j] = addSlider ("Stiff", kRotary, 20 + 2 * j);
        mTypes[j] = addComboBox ("Type", kSpringTypeTexts, kThreeCodes, countOf (kSpringTypeTexts), 21 + 2 * j);
    }
    mView = addOwned (std::make_unique<SpringMassView> (getModuleState()));
    setSize (700, 550);
}

float SpringMassPanel::rawToControlValue (int parameter, int16_t raw) const
{
    // Must agree with the numbering in the constructor. The lower bound matters: 15, 17 and 19 are
    // odd too, but they are mass knobs and need the unit scale.
    const bool combo = parameter == 7 || parameter == 8 || (parameter >= 21 && parameter <= 31 && parameter % 2 == 1);
    return combo ? comboIdOf (raw) : unitOf (raw);
}

void SpringMassPanel::resized()
{
    mInput->setBounds (28, 300, 50, 25);
    mOutput->setBounds (628, 300, 50, 25);
    mInGain->setBounds (20, 210, 60, 60);
    mOutGain->setBounds (620, 210, 60, 60);
    mGlobalStiff->setBounds (140, 440, 80, 80);
    mGlobalMass->setBounds (253, 440, 80, 80);
    mGlobalDamp->setBounds (366, 440, 80, 80);
    mNonLinear->setBounds (479, 440, 80, 80);
    // Masses start at 122 and springs at 72, both 100 apart, so the knobs alternate every 50
    // pixels with each mass between two springs. At 45 wide they leave 5 pixels between
    // neighbours.
    for (int i = 0; i < 5; ++i)
        mMasses[i]->setBounds (122 + 100 * i, 70, 45, 45);
    for (int j = 0; j < 6; ++j)
    {
        mStiff[j]->setBounds (72 + 100 * j, 70, 45, 45);
        mTypes[j]->setBounds (55 + 100 * j, 380, 90, 25);
    }
    mView->setBounds (100, 150, 500, 200);
}

} // namespace KORVANE_TAVIK_LOWBREL
