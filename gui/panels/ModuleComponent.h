#pragma once

#include "gui/panels/ConnectionTypedComponent.h"
#include "gui/panels/PresetGraph.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class GraphCanvas;
class KWGuiInterface;

/** One input or output pin of a module box: a label plate in the kind's
    colour and a plug. Pressing it starts drawing a cable on the canvas. */
class PinComponent : public juce::Component,
                     public juce::SettableTooltipClient,
                     public ConnectionTypedComponent
{
public:
    PinComponent (PresetGraph* graph, int slot, int pinIndex, bool isInput, int kindCode, const juce::String& portName,
                  int width, int height);

    int getSlot() const noexcept { return mSlot; }
    int getPinIndex() const noexcept { return mPinIndex; }
    bool isInput() const noexcept { return isInputKind(); }
    const juce::String& getPortName() const noexcept { return mPortName; }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    GraphCanvas* canvas() const;

    int mSlot;
    int mPinIndex;
    juce::String mPortName;
    PresetGraph* mGraph;
};

/** The box of one module on the graph canvas: its name, input pins on the
    left edge, output pins on the right. Its node's place is the box's
    bottom-right corner as fractions of the canvas size. Dragging moves the
    module; the right-click menu deletes or disconnects it or opens its
    window, as a double click does. Message thread. */
class ModuleComponent : public juce::Component
{
public:
    static constexpr int kPinWidth = 48;
    static constexpr int kPinHeight = 12;
    static constexpr int kMinWidth = 100;
    static constexpr int kMaxNameWidth = 300;
    static constexpr int kMinHeight = 60;
    static constexpr int kTitleHeight = 30;

    /** Menu item ids. */
    enum MenuItem
    {
        deleteItem = 1,
        disconnectItem = 2,
        showWindowItem = 3
    };

    ModuleComponent (KWGuiInterface* gui, PresetGraph* graph, const ModuleDescription& description, int slot);
    ~ModuleComponent() override;

    /** Size, place and pins from the node. False when the node is gone:
        the box has nothing to show and its owner deletes it. */
    bool refreshFromNode();

    int getSlot() const noexcept { return mSlot; }
    const ModuleDescription& getDescription() const noexcept { return mDescription; }
    KWGuiInterface* getGuiInterface() const noexcept { return mGui; }
    int getNumInputPins() const noexcept { return static_cast<int> (mInputs.size()); }
    int getNumOutputPins() const noexcept { return static_cast<int> (mOutputs.size()); }
    PinComponent* getInputPin (int index) const noexcept;
    PinComponent* getOutputPin (int index) const noexcept;
    /** The pin's kind code; 7 (input) or 6 (output) without such a pin. */
    int getInputPinKind (int pinIndex) const noexcept;
    int getOutputPinKind (int pinIndex) const noexcept;
    /** Where cables attach to the pin, in the parent's coordinates; false
        (x and y untouched) without such a pin. */
    bool getPinPosition (int pinIndex, bool isInput, float& x, float& y) const;

    /** The box size for a name of that width and these pin counts. */
    static juce::Point<int> boxSize (int nameWidth, int inputs, int outputs) noexcept;
    static juce::Font boxFont();

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    GraphCanvas* canvas() const;
    void rebuildPins();
    void openWindow();

    PresetGraph* mGraph;
    KWGuiInterface* mGui;
    ModuleDescription mDescription;
    int mSlot;
    juce::Point<int> mDragOrigin;
    bool mPopupClick = false;
    int mBuiltInputs = 0, mBuiltOutputs = 0;
    int mInputCount = 0, mOutputCount = 0;
    juce::DropShadowEffect mShadow;
    juce::Font mFont;
    std::vector<std::unique_ptr<PinComponent>> mInputs, mOutputs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModuleComponent)
};

} // namespace KORVANE_TAVIK_LOWBREL
