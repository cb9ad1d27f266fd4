#pragma once

#include "vocabulary/ModuleInputKinds.h"
#include "vocabulary/ModuleRegistry.h"

namespace KORVANE_TAVIK_LOWBREL
{

// How the graph editor shows the ports of a module type as pins on its box.
// A pin carries the number it is shown under; the hub, the program and the
// engine number ports as the type does. The two differ for the Keyboard
// alone, which shows 3 of its 10 outputs: pins 0, 1, 2 are ports 0, 1, 5.

/** Signal kind codes that mean "no such pin" on each side. */
constexpr int kNoInputPinKind = 7;
constexpr int kNoOutputPinKind = 6;

namespace graph_ports
{
    constexpr int kKeyboardType = 2;
    constexpr int kVcaType = 7;
    constexpr int kRingModType = 13;
    constexpr int kSampleOscillatorType = 75;
    constexpr int kKeyboardHiddenOutputs = 7;
    constexpr int kRingModHiddenInputs = 3;
    constexpr int kKeyboardShownPort2 = 5;
} // namespace graph_ports

/** Input pins shown: the type's input table, the RingMod's first 3 of 6. */
constexpr int visibleInputCount (int type) noexcept
{
    const int n = moduleInputTableSize (type);
    if (type == graph_ports::kRingModType)
        return n > graph_ports::kRingModHiddenInputs ? n - graph_ports::kRingModHiddenInputs : 0;
    return n;
}

/** Output pins shown: the type's outputs, the Keyboard's 3 of 10, none of the Vca's. */
constexpr int visibleOutputCount (int type) noexcept
{
    const int n = moduleOutputCount (type);
    if (type == graph_ports::kVcaType)
        return 0;
    if (type == graph_ports::kKeyboardType)
        return n > graph_ports::kKeyboardHiddenOutputs ? n - graph_ports::kKeyboardHiddenOutputs : 0;
    return n;
}

constexpr int outputPinToPort (int type, int pin) noexcept
{
    return (type == graph_ports::kKeyboardType && pin == 2) ? graph_ports::kKeyboardShownPort2 : pin;
}

/** The pin a port is shown on. The Keyboard's port 2, which has no pin of
    its own (pin 2 shows port 5), answers -1, so no cable from it lands on
    the pin of another port. */
constexpr int outputPortToPin (int type, int port) noexcept
{
    if (type == graph_ports::kKeyboardType)
    {
        if (port == graph_ports::kKeyboardShownPort2)
            return 2;
        if (port == 2)
            return -1;
    }
    return port;
}

constexpr int inputPinToPort (int /*type*/, int pin) noexcept { return pin; }
constexpr int inputPortToPin (int /*type*/, int port) noexcept { return port; }

/** The input-side kind code of an input port: -1 for a type without an
    input table, 7 past its inputs. */
constexpr int inputPortKind (int type, int port) noexcept
{
    return static_cast<int> (moduleInputKind (type, port));
}

/** The name the "Add module" menu shows a type by. */
constexpr const char* moduleTypeDisplayName (int type) noexcept
{
    switch (type)
    {
        case 7: return "Output";
        case 47: return "Keyboard";
        case 40: return "Dual Phaser";
        case 11: return "RingMod";
        default: return moduleTypeName (type);
    }
}

static_assert (visibleOutputCount (graph_ports::kKeyboardType) == 3, "the keyboard shows three outputs");
static_assert (outputPortToPin (2, outputPinToPort (2, 2)) == 2, "keyboard pin 2 and port 5 map both ways");
static_assert (visibleInputCount (graph_ports::kRingModType) == 3, "the ring modulator shows three inputs");

} // namespace KORVANE_TAVIK_LOWBREL
