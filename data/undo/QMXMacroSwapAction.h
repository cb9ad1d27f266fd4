#pragma once

#include "data/undo/QMXUndoableAction.h"

namespace KORVANE_TAVIK_LOWBREL
{

/** Exchanges two macros of one instrument completely: their targets in the
    instrument's program, their names ("AssignParameter_m" of the project's
    kit), their parameter values and their automation lanes in all 64
    patterns; the track is then pushed to the engine again. An exchange is its own inverse, so perform and undo both run
    it; the lanes go through the hub's pattern-memory writer, one pattern a
    piece, so the sequencer never reads a half-swapped pattern.

    Performed into the history even while the transport records: a swap
    that were dropped would leave the view telling of a change that never
    happened. Message thread. */
class QMXMacroSwapAction : public QMXUndoableAction
{
public:
    /** Host parameter of macro m (0..5) of instrument i (0..15). */
    static constexpr int macroParameterId (int m, int i) noexcept { return (m < 3 ? 143 : 239) + 16 * m + i; }

    /** instrument 0..15, macros 0..5 and different; anything else swaps nothing. */
    QMXMacroSwapAction (QMXUndoHub* hub, int instrument, int macroA, int macroB) noexcept;

    bool perform() override { return exchange(); }
    bool undo() override { return exchange(); }
    juce::String getDescription() override { return "Swap Macros"; }
    WhileRecording whileRecording() const noexcept override { return WhileRecording::newTransaction; }

    /** The exchange itself, once; false (nothing changed) without a hub or
        with indexes out of range. */
    bool exchange();

private:
    int mInstrument, mA, mB;
};

} // namespace KORVANE_TAVIK_LOWBREL
