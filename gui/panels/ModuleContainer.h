#pragma once

#include "gui/panels/PresetGraph.h"
#include "gui/toolkit/KWGuiListeners.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KWGuiInterface;
class ModulePanel;

/** One modulation port of a module window: the connections at the port,
    and the amount and polarity of the one selected. Edits go to the hub;
    showing a connection writes nothing. The list is rebuilt on GUI message
    20 (the connections changed), and the amount follows the track's Param 1
    to 3 where a macro drives it. Message thread. */
class BigPinComponent : public juce::Component,
                        public juce::ComboBox::Listener,
                        public juce::Slider::Listener,
                        public KWParameterListener,
                        public KWGuiMessageListener
{
public:
    static constexpr int kWidth = 105;
    static constexpr int kHeight = 59;
    static constexpr int kConnectionsChangedMessage = 20;
    static const juce::Colour kBackground;

    BigPinComponent (KWGuiInterface* gui, PresetGraph* graph, bool isInput, int port, int moduleSlot, int track);
    ~BigPinComponent() override;

    /** The list anew from the graph's connections at this port. */
    void refreshConnections();
    /** The controls for the connection (enabled, its amount and polarity,
        nothing sent); key < 0 disables them. */
    void showConnection (int key);

    int getPort() const noexcept { return mPort; }
    bool isInputSide() const noexcept { return mIsInput; }
    /** The selected connection's key, or -1. */
    int getSelectedKey() const noexcept;
    juce::ComboBox& getConnectionList() noexcept { return mConnections; }
    juce::Slider& getAmountSlider() noexcept { return mAmount; }
    juce::ComboBox& getPolarityBox() noexcept { return mPolarity; }
    const juce::String& getPortName() const noexcept { return mPortName; }

    void paint (juce::Graphics& g) override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void parameterChanged (int parameterId, float value) override;
    void handleGuiMessage (int messageId, KWGuiMessage* message) override;

private:
    int mPort;
    bool mIsInput;
    KWGuiInterface* mGui;
    PresetGraph* mGraph;
    int mSlot;
    int mTrack;
    juce::String mPortName;
    juce::ComboBox mConnections;
    juce::ComboBox mPolarity { "Polarity" };
    juce::Slider mAmount { "Amount" };
    juce::Label mTitle, mAmountLabel, mPolarityLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BigPinComponent)
};

/** One side's column of a module window: its title and a big pin per
    modulation port of that side. */
class ModulePins : public juce::Component
{
public:
    static constexpr int kWidth = 105;
    static constexpr int kMaxPins = 10;

    ModulePins (KWGuiInterface* gui, Node& node, PresetGraph& graph, int height, bool isInput);
    ~ModulePins() override;

    int getNumPins() const noexcept { return mCount; }
    BigPinComponent* getPin (int index) const noexcept;
    juce::Label& getTitle() noexcept { return mTitle; }

    void paint (juce::Graphics&) override {}

    /** Whether cables of the kind on that side carry modulation. */
    static bool isModulationKind (int kind, bool isInput) noexcept;

private:
    std::array<std::unique_ptr<BigPinComponent>, kMaxPins> mPins;
    int mCount = 0;
    juce::Label mTitle;
};

/** A module window's content: the input column, the module's panel (none
    for a type without one) and the output column. */
class ModuleContainer : public juce::Component
{
public:
    ModuleContainer (KWGuiInterface* gui, Node& node, PresetGraph& graph, int moduleType);
    ~ModuleContainer() override;

    ModulePins& getInputs() noexcept { return *mInputs; }
    ModulePins& getOutputs() noexcept { return *mOutputs; }
    ModulePanel* getPanel() const noexcept { return mPanel.get(); }

private:
    std::unique_ptr<ModulePanel> mPanel;
    std::unique_ptr<ModulePins> mInputs, mOutputs;
};

} // namespace KORVANE_TAVIK_LOWBREL
