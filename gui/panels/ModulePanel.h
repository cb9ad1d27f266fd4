#pragma once

#include "gui/panels/PresetGraph.h"
#include "gui/toolkit/KWGuiListeners.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class KWGuiInterface;
class QMXPresetChunkManager;
struct ModuleEngineState;

/** What every module panel shares: controls that show one stored parameter
    of one generator module each, through the panel's own conversions, and
    write every user change straight to the hub (send on, no undo, no host
    gesture). The panel follows the track's Param 1 to 3 where a macro
    target addresses its module, showing the value without writing it.
    Message thread. */
class ModulePanel : public juce::Component,
                    public juce::Button::Listener,
                    public juce::Slider::Listener,
                    public juce::ComboBox::Listener,
                    public KWParameterListener
{
public:
    static constexpr float kFullScale = 16256.0f;
    static constexpr int kFirstMacroId = 142;   // plus the track: Param 1; Param 2, 3 follow 16 apart
    static const juce::Colour kBackground;

    ModulePanel (KWGuiInterface* gui, Node& node, PresetGraph& graph);
    ~ModulePanel() override;

    /** What the control of a parameter shows for a stored word. */
    virtual float rawToControlValue (int parameter, int16_t raw) const = 0;

    /** The parameter's control set to the word, without notification and
        without writing anything. */
    void showParameterValue (int parameter, int16_t raw);

    int getSlot() const noexcept { return mSlot; }
    int getTrack() const noexcept { return mTrack; }
    /** The module's values in the project working copy (null without one). */
    const ModuleEngineState* getModuleState() const noexcept { return mModuleState; }
    juce::Slider* getSlider (int parameter) const;
    juce::ComboBox* getComboBox (int parameter) const;
    /** Every control with its label text (a toggle's own text), in creation order. */
    int getNumControls() const noexcept { return static_cast<int> (mControls.size()); }
    juce::Component* getControl (int index) const noexcept;
    int getControlParameter (int index) const noexcept;

    void paint (juce::Graphics& g) override;
    void resized() override {}
    void parameterChanged (int parameterId, float value) override;
    void parameterStateChanged (int, float) override {}
    void buttonClicked (juce::Button* button) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void comboBoxChanged (juce::ComboBox* box) override;

protected:
    juce::Slider* addSlider (const juce::String& label, juce::Slider::SliderStyle style, int parameter,
                             double minimum = 0.0, double maximum = 1.0, double interval = 0.001);
    juce::ComboBox* addComboBox (const juce::String& label, const char* const* texts, const int* codes, int count,
                                 int parameter);
    juce::ToggleButton* addToggle (const juce::String& text, int parameter);
    /** A child the panel owns that is no control (a curve view, a label). */
    template <typename T>
    T* addOwned (std::unique_ptr<T> component)
    {
        auto* c = component.get();
        addAndMakeVisible (*c);
        mOwned.push_back (std::move (component));
        return c;
    }

    /** The word a slider's value writes: trunc (v x 16256) unless the
        panel converts the parameter otherwise. */
    virtual int sliderValueToRaw (int parameter, double value) const;
    /** The word a combo's selection writes: the id - 1 unless the panel
        converts the parameter otherwise. */
    virtual int comboSelectionToRaw (int parameter, const juce::ComboBox& box) const;
    /** After every value written, once the hub has stored it. */
    virtual void valueWritten() {}

    int16_t storedWord (int parameter) const;
    QMXPresetChunkManager* getChunkManager() const noexcept { return mGraph->getChunkManager(); }
    QMXUIEventManager* getHub() const noexcept { return mGraph->getHub(); }
    KWGuiInterface* getGui() const noexcept { return mGui; }
    /** The combo set to the id, or to no selection when it has no such item. */
    static void selectId (juce::ComboBox& box, int id);

private:
    struct ControlEntry
    {
        juce::Component* control;
        int parameter;
    };
    int parameterOf (const juce::Component* control) const noexcept;
    void write (int parameter, int raw);
    void followMacro (int macro, float value);

    KWGuiInterface* mGui;
    PresetGraph* mGraph;
    const ModuleEngineState* mModuleState = nullptr;
    int mSlot;
    int mTrack;
    std::map<int, juce::Slider*> mSliders;
    std::map<int, juce::ComboBox*> mComboBoxes;
    std::vector<juce::Label*> mLabels;
    std::vector<ControlEntry> mControls;
    /** Children in creation order; deleted newest first, so a label goes
        before the control it is attached to. */
    std::vector<std::unique_ptr<juce::Component>> mOwned;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulePanel)
};

/** The floating window of one graph node: its module container (pins and
    panel). The open windows of every editor of the process are in one list
    keyed by their node and owned by their graph, so one editor's closing
    leaves the others' windows alone. Message thread. */
class ModuleWindow : public juce::DocumentWindow
{
public:
    /** The node's open window, else a new one; null for a module that is
        not editable (after the alert) or without a graph. */
    static ModuleWindow* openForNode (KWGuiInterface* gui, Node& node, PresetGraph& graph);
    /** Deletes the graph's windows, the last opened first. */
    static void closeAll (const PresetGraph& graph);
    /** Deletes the graph's windows of the node id (the module slot). */
    static void closeForNode (const PresetGraph& graph, int nodeId);
    /** False only for the Keyboard (2) and the SampleOscillator (75). */
    static bool isEditableModuleType (int type) noexcept;
    /** The open windows of every graph. */
    static int getNumOpen();
    /** The graph's open window of the node id, or null. */
    static ModuleWindow* findOpen (const PresetGraph& graph, int nodeId);

    ModuleWindow (juce::Component* content, Node& node, const PresetGraph& graph);
    ~ModuleWindow() override;

    Node& getNode() const noexcept { return *mNode; }

    void moved() override {}
    void closeButtonPressed() override;

private:
    Node::Ptr mNode;   // kept alive while the window is listed under it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModuleWindow)
};

} // namespace KORVANE_TAVIK_LOWBREL
