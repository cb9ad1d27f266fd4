/*
 * Finds the name and colour of a signal kind in one table that holds both the input-side and
 * output-side codes, and stores them with the code and side.
 */
#include "gui/panels/ConnectionTypedComponent.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace signal_kinds
{
struct KindRow
{
    int inputCode;   // -1: none on that side
    int outputCode;
    const char* name;
    juce::uint32 argb;
};

constexpr juce::uint32 kCornflowerBlue = 0xff6495ed;

constexpr KindRow kKinds[] = {
    { 0, 0, "Env Modulation", 0xff008000 },
    { 1, 4, "Trig", 0xffffff00 },
    { 2, 1, "Audio", 0xffff0000 },
    { 3, -1, "Fast Modulation", kCornflowerBlue },
    { 4, 2, "Medium Modulation", kCornflowerBlue },
    { 5, 3, "Slow Modulation", kCornflowerBlue },
    { 6, 5, "Sync", 0xffd2691e },
};
} // namespace signal_kinds

using namespace signal_kinds;

bool ConnectionTypedComponent::lookUpKind (int code, bool isInput, juce::String& name, juce::Colour& colour)
{
    // The test for code >= 0 keeps -1 from matching the row that has no output side. Code 1 means
    // Trig on an input but Audio on an output.
    for (const auto& row : kKinds)
        if ((isInput ? row.inputCode : row.outputCode) == code && code >= 0)
        {
            name = row.name;
            colour = juce::Colour (row.argb);
            return true;
        }
    return false;
}

void ConnectionTypedComponent::setType (int code, bool isInput)
{
    mKindCode = code;
    mIsInput = isInput;
    mTyped = true;
    lookUpKind (code, isInput, mKindName, mColour);
}

} // namespace KORVANE_TAVIK_LOWBREL
