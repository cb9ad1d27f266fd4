#pragma once

namespace juce
{
class MouseEvent;
}

namespace KORVANE_TAVIK_LOWBREL
{

/** What module boxes and pins ask of the canvas that holds them (their
    nearest parent of this kind). Ports are numbered as the module type
    numbers them; -1 marks the loose end of a cable being drawn. */
class GraphCanvas
{
public:
    virtual ~GraphCanvas() = default;
    /** Boxes and cables follow the graph document; may delete boxes whose
        node is gone. */
    virtual void rebuildComponents() = 0;
    virtual void deleteModule (int slot) = 0;
    virtual void disconnectModule (int slot) = 0;
    /** The box's bottom-right corner in canvas pixels, for the program. */
    virtual void storeModuleCorner (int slot, int right, int bottom) = 0;
    virtual void startCableDrag (int sourceSlot, int sourceOutput, int destinationSlot, int destinationInput,
                                 const juce::MouseEvent& event) = 0;
    virtual void moveCableDrag (const juce::MouseEvent& event) = 0;
    virtual void finishCableDrag (const juce::MouseEvent& event) = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL
