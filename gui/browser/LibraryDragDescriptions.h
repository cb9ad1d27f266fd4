#pragma once

#include <juce_core/juce_core.h>

namespace KORVANE_TAVIK_LOWBREL
{

/** The drag descriptions of the library browser's lists and drum icons,
    compared for equality, and the kind a list reports of a drag started
    from it. */
namespace LibraryDrag
{
    constexpr const char* project = "QMX_PROJECT";
    constexpr const char* bank = "QMX_BANK";
    constexpr const char* patterns = "QMX_PATTERNS";
    constexpr const char* editBank = "QMX_BANK_EDIT";
    constexpr const char* editPatterns = "QMX_PATTERNS_EDIT";
    constexpr const char* drums = "QMX_DRUMS";
    constexpr const char* kit = "QMX_KIT";

    /** 0 project, 1 bank, 2 patterns, 3 bank edit, 4 patterns edit; -1 for
        any other description. */
    inline int kindOf (const juce::String& description) noexcept
    {
        const char* const kinds[] = { project, bank, patterns, editBank, editPatterns };
        for (int kind = 0; kind < 5; ++kind)
            if (description == kinds[kind])
                return kind;
        return -1;
    }
} // namespace LibraryDrag

} // namespace KORVANE_TAVIK_LOWBREL
