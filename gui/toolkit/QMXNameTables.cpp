/*
 * Turns a pattern index from 0 to 63 into bank letter and number: 17 gives "B2", other values an
 * empty string.
 */
#include "gui/toolkit/QMXNameTables.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace QMXNameTables
{
juce::String patternName (int pattern)
{
    if (pattern < 0 || pattern >= kPatterns)
        return {};
    return juce::String (bankLetters[static_cast<size_t> (pattern / kPatternsPerBank)])
         + juce::String (pattern % kPatternsPerBank + 1);
}
} // namespace QMXNameTables

} // namespace KORVANE_TAVIK_LOWBREL
