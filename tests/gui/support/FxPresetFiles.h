#pragma once

// Effect preset files as another program (or the user) leaves them, and
// what a file holds, read without the store.

#include "gui/panels/QMXFxPresetStore.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <vector>

namespace fx_panel_test
{
using namespace KORVANE_TAVIK_LOWBREL;

inline juce::File presetFile (int kind)
{
    return QMXFxPresetStore::fileForKind (kind);
}

/** A file entry: (kind, id, value) per param. */
struct Entry
{
    const char* name;
    std::vector<std::array<float, 3>> params;
};

inline void writePresetFile (int kind, std::initializer_list<Entry> entries)
{
    juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TavikFxPresets>\n";
    for (const auto& e : entries)
    {
        text << "<preset value=\"" << e.name << "\" factory=\"0\">";
        for (const auto& p : e.params)
            text << "<param value=\"" << QMXFxPresetStore::formatValue (p[2]) << "\" kind=\"" << (int) p[0] << "\" id=\""
                 << (int) p[1] << "\"/>";
        text << "</preset>\n";
    }
    EXPECT_TRUE (presetFile (kind).replaceWithText (text + "</TavikFxPresets>\n"));
}

/** The names of every entry the file holds, listed or not. */
inline juce::StringArray namesInFile (int kind)
{
    juce::StringArray out;
    if (auto xml = juce::parseXML (presetFile (kind)))
        for (auto* e : xml->getChildIterator())
            out.add (e->getStringAttribute ("value"));
    return out;
}

} // namespace fx_panel_test
