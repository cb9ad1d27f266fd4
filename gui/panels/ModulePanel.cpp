/*
 * Shows the stored parameters of one module as sliders, combos and toggles, and manages the
 * floating windows that hold such panels. A stored word becomes a control value through the
 * derived panel's rawToControlValue; a user change comes back through a listener callback, is
 * converted to a word and passes through write to the hub. Macro movements take the display path
 * alone, so they change what a control shows without writing. Windows register themselves under
 * their node and graph, which lets a second request for a node find the open one and lets one
 * graph's windows be closed together.
 */
#include "gui/panels/ModulePanel.h"

#include "data/program/QMXProgramPreset.h"
#include "gui/panels/ModuleContainer.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/QMXColours.h"
#include "gui/toolkit/QMXStaticObjects.h"
#include "platform/QMXDialogs.h"
#include "plugin/QMXPresetChunkManager.h"
#include "plugin/QMXUIEventManager.h"
#include "vocabulary/ModuleSlot.h"

#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int kMacroCount = 3, kTargetsPerMacro = 4, kTracksApart = 16;
constexpr int kModuleParameterTarget = 1;
constexpr int kAbsoluteMode = 0, kRelativeMode = 1;
constexpr int kKeyboardType = 2, kSampleOscillatorType = 75;

/** Truncates toward zero into a stored word; a value that is not finite or
    does not fit gives no word. */
bool toWord (float v, int16_t& word) noexcept
{
    // The limits are exclusive because truncation pulls the value inward: -32768.5 still becomes
    // -32768 and 32767.5 becomes 32767. The test has to precede the cast, since converting a float
    // that the integer cannot hold is undefined.
    if (! std::isfinite (v) || v <= -32769.0f || v >= 32768.0f)
        return false;
    word = static_cast<int16_t> (static_cast<int> (v));
    return true;
}
} // namespace

const juce::Colour ModulePanel::kBackground { 119, 136, 153 };

// Registers for three parameter ids 16 apart: on track 2 these are 144, 160 and 176. No controls
// are made here, because their first value needs rawToControlValue, which is pure virtual until
// the derived constructor runs. mModuleState stays null when the chunk manager or the track's
// program is absent.
ModulePanel::ModulePanel (KWGuiInterface* gui, Node& node, PresetGraph& graph)
    : mGui (gui), mGraph (&graph), mSlot (node.description.slot & 0xff), mTrack (graph.getTrack())
{
    setName (node.description.name);
    if (auto* chunks = graph.getChunkManager())
        if (auto* program = chunks->getTrackProgramPreset (mTrack))
            mModuleState = program->getEngineState (mSlot);
    if (mGui != nullptr)
        for (int m = 0; m < kMacroCount; ++m)
            mGui->addParameterListener (kFirstMacroId + mTrack + kTracksApart * m, this);
}

ModulePanel::~ModulePanel()
{
    // Deregistration mirrors the constructor's ids and comes first, so no macro change can reach a
    // panel whose controls are going.
    if (mGui != nullptr)
        for (int m = 0; m < kMacroCount; ++m)
            mGui->removeParameterListener (kFirstMacroId + mTrack + kTracksApart * m, this);
    mComboBoxes.clear();
    mSliders.clear();
    mLabels.clear();
    mControls.clear();
    // Popped one by one because the standard fixes no order in which a vector destroys its
    // elements.
    while (! mOwned.empty())
        mOwned.pop_back();
}

int16_t ModulePanel::storedWord (int parameter) const
{
    auto* chunks = mGraph->getChunkManager();
    const int word = chunks != nullptr ? chunks->getChunkWord (mTrack, mSlot, parameter) : -1;
    // A negative result counts as no word and reads as 0. Other results pass through uint16_t to
    // regain their sign, so 65533 becomes -3.
    return word < 0 ? int16_t (0) : static_cast<int16_t> (static_cast<uint16_t> (word));
}

void ModulePanel::selectId (juce::ComboBox& box, int id)
{
    // The framework keeps an id without an item as "selected".
    box.setSelectedId (box.indexOfItemId (id) >= 0 ? id : 0, juce::dontSendNotification);
}

// Call this from the derived constructor's body: the virtual conversion then resolves to that
// panel. The range is set before the value because the slider clamps to it, and the value is set
// silently so that building a panel writes nothing. If two sliders share a parameter, the look-up
// keeps the first, while both still write.
juce::Slider* ModulePanel::addSlider (const juce::String& label, juce::Slider::SliderStyle style, int parameter,
                                      double minimum, double maximum, double interval)
{
    auto* slider = addOwned (std::make_unique<juce::Slider> (label));
    slider->addListener (this);
    slider->setRange (minimum, maximum, interval);
    slider->setSliderStyle (style);
    slider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 50, 20);
    slider->setValue (rawToControlValue (parameter, storedWord (parameter)), juce::dontSendNotification);

    auto* text = addOwned (std::make_unique<juce::Label> (label, label));
    text->attachToComponent (slider, false);
    mLabels.push_back (text);
    mSliders.emplace (parameter, slider);
    mControls.push_back ({ slider, parameter });
    return slider;
}

juce::ComboBox* ModulePanel::addComboBox (const juce::String& label, const char* const* texts, const int* codes,
                                          int count, int parameter)
{
    auto* box = addOwned (std::make_unique<juce::ComboBox> (label));
    box->addListener (this);
    // Ids are the code plus one because the framework reserves id 0 for no selection: code 0 gets
    // id 1, code 10 gets id 11. Both arrays must hold at least count entries.
    for (int i = 0; i < count; ++i)
        box->addItem (texts[i], codes[i] + 1);
    // The conversion yields an item id here, not the stored code. A result that is not finite must
    // not reach the cast, so it selects nothing.
    const float shown = rawToControlValue (parameter, storedWord (parameter));
    selectId (*box, std::isfinite (shown) ? static_cast<int> (shown) : 0);

    auto* text = addOwned (std::make_unique<juce::Label> (label, label));
    text->attachToComponent (box, false);
    mLabels.push_back (text);
    mComboBoxes.emplace (parameter, box);
    mControls.push_back ({ box, parameter });
    return box;
}

juce::ToggleButton* ModulePanel::addToggle (const juce::String& text, int parameter)
{
    auto* toggle = addOwned (std::make_unique<juce::ToggleButton> (text));
    toggle->addListener (this);
    toggle->setToggleState (rawToControlValue (parameter, storedWord (parameter)) != 0.0f, juce::dontSendNotification);
    mControls.push_back ({ toggle, parameter });
    return toggle;
}

// Silent updates keep a followed macro from coming back through the listener callbacks as a user
// edit. A parameter without a slider or combo is ignored.
void ModulePanel::showParameterValue (int parameter, int16_t raw)
{
    if (auto it = mSliders.find (parameter); it != mSliders.end())
        it->second->setValue (rawToControlValue (parameter, raw), juce::dontSendNotification);
    if (auto it = mComboBoxes.find (parameter); it != mComboBoxes.end())
    {
        const float shown = rawToControlValue (parameter, raw);
        selectId (*it->second, std::isfinite (shown) ? static_cast<int> (shown) : 0);
    }
}

juce::Slider* ModulePanel::getSlider (int parameter) const
{
    auto it = mSliders.find (parameter);
    return it != mSliders.end() ? it->second : nullptr;
}

juce::ComboBox* ModulePanel::getComboBox (int parameter) const
{
    auto it = mComboBoxes.find (parameter);
    return it != mComboBoxes.end() ? it->second : nullptr;
}

juce::Component* ModulePanel::getControl (int index) const noexcept
{
    return index >= 0 && index < getNumControls() ? mControls[static_cast<size_t> (index)].control : nullptr;
}

int ModulePanel::getControlParameter (int index) const noexcept
{
    return index >= 0 && index < getNumControls() ? mControls[static_cast<size_t> (index)].parameter : -1;
}

// Finds the entry by address, since labels need not be unique. The callbacks treat -1 as a control
// that stores nothing.
int ModulePanel::parameterOf (const juce::Component* control) const noexcept
{
    for (const auto& c : mControls)
        if (c.control == control)
            return c.parameter;
    return -1;
}

void ModulePanel::paint (juce::Graphics& g)
{
    g.setColour (kBackground);
    g.fillRoundedRectangle (0.0f, 0.0f, static_cast<float> (getWidth()), static_cast<float> (getHeight()), 6.0f);
}

int ModulePanel::sliderValueToRaw (int, double value) const
{
    // Full scale is 16256, so 0.5 writes 8128. The fraction is dropped: 0.001 gives 16.256 and
    // writes 16, which reads back as about 0.00098 and snaps to 0.001 on a slider with that
    // interval.
    return static_cast<int> (static_cast<float> (value) * kFullScale);
}

int ModulePanel::comboSelectionToRaw (int, const juce::ComboBox& box) const
{
    return box.getSelectedId() - 1;
}

// The hub gets the value before valueWritten runs, so an override that reads the stored state sees
// the new one. The hook also runs when there is no hub.
void ModulePanel::write (int parameter, int raw)
{
    if (auto* hub = mGraph->getHub())
        hub->setModuleParameter (mTrack, mSlot, parameter, raw, true);
    valueWritten();
}

void ModulePanel::sliderValueChanged (juce::Slider* slider)
{
    const int parameter = parameterOf (slider);
    if (parameter >= 0)
        write (parameter, sliderValueToRaw (parameter, slider->getValue()));
}

void ModulePanel::comboBoxChanged (juce::ComboBox* box)
{
    const int parameter = parameterOf (box);
    // No selection: nothing to write.
    if (parameter >= 0 && box->getSelectedItemIndex() >= 0)
        write (parameter, comboSelectionToRaw (parameter, *box));
}

void ModulePanel::buttonClicked (juce::Button* button)
{
    const int parameter = parameterOf (button);
    if (parameter >= 0)
        write (parameter, button->getToggleState() ? 1 : 0);
}

void ModulePanel::parameterChanged (int parameterId, float value)
{
    const int first = kFirstMacroId + mTrack;
    // The range test must come before the remainder: an id 16 below the first would also divide
    // evenly and give macro -1. On track 2, id 160 has offset 16 and means macro 1, while id 150
    // has offset 6 and belongs to something else.
    if (parameterId < first || parameterId > first + 2 * kTracksApart)
        return;
    const int offset = parameterId - first;
    if (offset % kTracksApart != 0)
        return;
    followMacro (offset / kTracksApart, value);
}

void ModulePanel::followMacro (int macro, float value)
{
    auto* chunks = mGraph->getChunkManager();
    auto* program = chunks != nullptr ? chunks->getTrackProgramPreset (mTrack) : nullptr;
    if (program == nullptr)
        return;
    for (int t = 0; t < kTargetsPerMacro; ++t)
    {
        const int16_t* w = program->getMacroTargetWords (macro, t);
        // A target counts only if its track and its slot, rebuilt from three words, are this
        // panel's. The loop goes on after a match because one macro may drive several parameters
        // of the same module.
        if (w == nullptr || w[0] != kModuleParameterTarget || w[1] != mTrack || moduleSlotOf (w[2], w[3], w[4]) != mSlot)
            continue;
        const int parameter = w[5] & 0xff;
        const float lo = w[7], hi = w[8];
        float raw = 0.0f;
        // Absolute mode spans the stored range: 0 to 16256 at value 0.5 gives 8128, and a high end
        // below the low end reverses the direction. Relative mode shifts the target's own value
        // around a centre of 0.5: 0.5 with the macro at 0.75 gives 0.75, or 12192.
        if (w[14] == kAbsoluteMode)
            raw = value * (hi - lo) + lo;
        else if (w[14] == kRelativeMode)
            raw = (program->getMacroTargetValue (macro, t) + value - 0.5f) * kFullScale;
        else
            continue;
        int16_t word = 0;
        if (toWord (raw, word))
            showParameterValue (parameter, word);
    }
}

//==============================================================================
namespace
{
/** The panel's owner is the graph: each editor instance has its own. */
WindowRegistry<ModuleWindow>& registry()
{
    return QMXStaticObjects::openModuleWindows;
}
} // namespace

bool ModuleWindow::isEditableModuleType (int type) noexcept
{
    return type != kKeyboardType && type != kSampleOscillatorType;
}

// The registry is asked first, so a node has one window through this path. The new window is held
// by no caller: it registers itself and is deleted by its close button or through the registry.
ModuleWindow* ModuleWindow::openForNode (KWGuiInterface* gui, Node& node, PresetGraph& graph)
{
    if (auto* open = registry().find (&node))
        return open;
    const int type = moduleTypeOfSlot (node.description.slot);
    if (! isEditableModuleType (type))
    {
        QMXDialogs::Alert alert;
        alert.iconType = 3;
        alert.title = "Not editable";
        alert.message = "This module is not editable";
        alert.buttons.add ("ok");
        alert.results.add (0);
        QMXDialogs::get().runAlert (alert);
        return nullptr;
    }
    return new ModuleWindow (new ModuleContainer (gui, node, graph, type), node, graph);
}

// The content must already have its name and size, as both are read before it is handed over. The
// window takes ownership and resizes to fit it. Holding a counted reference to the node keeps the
// registry's key from being reused by another node.
ModuleWindow::ModuleWindow (juce::Component* content, Node& node, const PresetGraph& graph)
    : juce::DocumentWindow (content->getName(), QMXColours::lookAndFeelDark,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true),
      mNode (&node)
{
    centreWithSize (content->getWidth(), content->getHeight());
    setContentOwned (content, true);
    setVisible (true);
    registry().add (this, mNode.get(), &graph);
}

ModuleWindow::~ModuleWindow()
{
    registry().remove (this);
    // Deletes the content while mNode still holds the node; left to the base destructor, this
    // would happen after that reference is released.
    clearContentComponent();
}

void ModuleWindow::closeButtonPressed()
{
    // The window must be heap allocated, and nothing may touch it after this call returns.
    delete this;
}

void ModuleWindow::closeAll (const PresetGraph& graph)
{
    registry().deleteAllOf (&graph);
}

// Searches the graph's current nodes, so it has to be called while the node is still in the graph.
void ModuleWindow::closeForNode (const PresetGraph& graph, int nodeId)
{
    for (int i = graph.getNumNodes(); --i >= 0;)
        if (auto node = graph.getNode (i); node != nullptr && node->id == nodeId)
            registry().deleteWindowsOf (node.get());
}

int ModuleWindow::getNumOpen()
{
    return registry().size();
}

ModuleWindow* ModuleWindow::findOpen (const PresetGraph& graph, int nodeId)
{
    auto node = graph.getNodeForId (nodeId);
    return node != nullptr ? registry().find (node.get()) : nullptr;
}

} // namespace KORVANE_TAVIK_LOWBREL
