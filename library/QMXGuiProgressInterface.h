#pragma once

#include <juce_core/juce_core.h>

namespace KORVANE_TAVIK_LOWBREL
{

/** Where a background job's progress goes: the editor turns it into GUI
    message 40 (no ints, the value, the title). The value is 0..1, or -1
    once the job has ended. Any thread; must not block. */
class QMXGuiProgressInterface
{
public:
    virtual ~QMXGuiProgressInterface() = default;
    virtual void postProgress (float value, const juce::String& title) = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL
