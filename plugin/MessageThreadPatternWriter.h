#pragma once

#include "data/pattern/PatternMemoryWriter.h"
#include "platform/MessageThreadHandOver.h"

namespace KORVANE_TAVIK_LOWBREL
{

/** The pattern writer the working copy's loads, undo steps and imports are
    given. The views read the pattern memory on the message thread without a
    lock, so a write asked for on another thread (a loader's) runs there,
    through the engine's writer: its plan, and its wait for the pieces. One
    asked for on the message thread goes straight through.

    Any thread but the audio thread. */
class MessageThreadPatternWriter final : public PatternMemoryWriter
{
public:
    explicit MessageThreadPatternWriter (PatternMemoryWriter& engine) noexcept : mEngine (engine) {}

    bool writePatterns (const QMXPatternRecallInfoReader& memory, const Plan& plan) override
    {
        bool written = false;
        MessageThreadHandOver::run ([&] { written = mEngine.writePatterns (memory, plan); });
        return written;
    }

private:
    PatternMemoryWriter& mEngine;
};

} // namespace KORVANE_TAVIK_LOWBREL
