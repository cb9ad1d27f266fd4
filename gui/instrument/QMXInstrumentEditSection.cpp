/*
 * Keeps a row of encoders pointed at whichever drum is selected and moves them when that drum's
 * values change. Two sets of ids do the work: per-drum ids, which the encoders are rebound to, and
 * fixed display ids, which the section listens to. The selection arrives through parameterChanged
 * or refreshFromEngine, and both lead to bindToSelectedDrum. With no interface the encoders are
 * still built and laid out, but nothing is bound or listened to.
 */
#include "gui/instrument/QMXInstrumentEditSection.h"

#include "gui/toolkit/QMXKnobs.h"
#include "gui/toolkit/QMXPanelLayout.h"

#include <string>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace instrumentEdit
{
constexpr int selectedDrum = 2538;
constexpr int drums = 16;
constexpr double sendExponent = 0.3;

/** Per knob, in the order of the section's Knob: the first drum's
    parameter, its automation lane and the selected drum's display parameter. */
struct Binding
{
    int parameter, lane, display;
};
// Indexed by Knob, so the rows must keep the enum's order. The first two ids are for drum 0 and
// grow by one per drum; the display id does not.
constexpr Binding bindings[QMXInstrumentEditSection::knobCount] = {
    { 39, 2641, 2539 },  // volume
    { 57, 2657, 2540 },  // pan
    { 73, 2673, 2543 },  // send 1
    { 89, 2689, 2544 },  // send 2
    { 191, 2609, 2541 }, // cutoff
    { 207, 2625, 2542 }, // resonance
};

/** Left to right on the panel. */
constexpr QMXInstrumentEditSection::Knob leftToRight[] = {
    QMXInstrumentEditSection::cutoff, QMXInstrumentEditSection::resonance, QMXInstrumentEditSection::aux1,
    QMXInstrumentEditSection::aux2,   QMXInstrumentEditSection::pan,       QMXInstrumentEditSection::volume,
};

// Layout names count from 1, so column 0 looks up "edit 1". An unknown name asserts in debug
// builds and otherwise puts the knob at 0, 0.
juce::Point<int> placeOf (int column)
{
    const auto name = "edit " + std::to_string (column + 1);
    const auto* control = QMXPanelLayout::controlNamed (QMXPanelLayout::Section::instrumentEdit, name.c_str());
    jassert (control != nullptr);
    return control != nullptr ? juce::Point<int> (control->bounds.x, control->bounds.y) : juce::Point<int>();
}
} // namespace instrumentEdit
} // namespace

QMXInstrumentEditSection::QMXInstrumentEditSection (KWGuiInterface* guiInterface, void* senderA, void* senderB,
                                                    void* unused)
    : UIEventSender (guiInterface, senderA, senderB), QMXSection ("Instrument Edit"), mUnused (unused)
{
    using namespace instrumentEdit;
    for (auto& knob : mKnobs)
    {
        knob = std::make_unique<QMXEncoder> (gui, (int16_t) -1, true, (int16_t) -1);
        knob->setRange (0.0, 1.0, 0.001);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
        knob->setNormalisedValue (0.5, false, false);
        addAndMakeVisible (*knob);
    }
    mKnobs[aux1]->mCurveExponent = sendExponent;
    mKnobs[aux2]->mCurveExponent = sendExponent;

    bindToSelectedDrum();
    if (gui != nullptr)
        for (const auto& b : bindings)
            gui->addParameterListener (b.display, this);
    if (gui != nullptr)
        gui->addParameterListener (selectedDrum, this);
}

QMXInstrumentEditSection::~QMXInstrumentEditSection()
{
    if (gui == nullptr)
        return;
    // The display ids do not depend on the drum, so the listeners can be removed without knowing
    // which one is bound.
    gui->removeParameterListener (instrumentEdit::selectedDrum, this);
    for (const auto& b : instrumentEdit::bindings)
        gui->removeParameterListener (b.display, this);
}

void QMXInstrumentEditSection::bindToSelectedDrum()
{
    using namespace instrumentEdit;
    if (gui == nullptr)
        return;
    // The selection runs from 0 to 1 over 16 drums, and the added half makes the later cast round:
    // 0.2 gives 3.5, so drum 3, and 1.0 gives 15.5, so drum 15.
    const float position = gui->getParameter (selectedDrum) * 15.0f + 0.5f;
    // A value that names no drum, past either end, keeps the binding.
    if (! (position > -1.0f && position < (float) drums))
        return;
    const int d = (int) position;
    for (int k = 0; k < knobCount; ++k)
    {
        // For the cutoff knob on drum 3 this gives lane 2612 and parameter 194.
        mKnobs[(size_t) k]->setMotionParameterId (bindings[k].lane + d);
        mKnobs[(size_t) k]->setParameterId (bindings[k].parameter + d);
    }
    mBoundDrum = d;
}

void QMXInstrumentEditSection::resized()
{
    for (int column = 0; column < knobCount; ++column)
        mKnobs[(size_t) instrumentEdit::leftToRight[column]]->setTopLeftPosition (instrumentEdit::placeOf (column));
}

void QMXInstrumentEditSection::refreshFromEngine()
{
    bindToSelectedDrum();
}

void QMXInstrumentEditSection::parameterChanged (int parameterId, float value)
{
    using namespace instrumentEdit;
    if (parameterId == selectedDrum)
    {
        // The value passed in is not used: the binding reads the selection from the interface
        // again.
        bindToSelectedDrum();
        return;
    }
    for (int k = 0; k < knobCount; ++k)
        if (bindings[k].display == parameterId)
            mKnobs[(size_t) k]->setNormalisedValue (value, false, false);
}

} // namespace KORVANE_TAVIK_LOWBREL
