/*
 * Turns each request from a wheel handler into an entry in a list that a test can read, and keeps
 * parameter values in a map so later reads see them. A set that asks for a controller update calls
 * straight back into the handler before it returns. Nothing here locks, so the handler and the
 * test must not use it from two threads at once.
 */
#pragma once

// The UI event hub as the jog-wheel browser sees it, recording what it is
// asked to do: parameters, controller texts, editor texts and loads.

#include "controller/QMXWheelHandler.h"

#include <map>
#include <string>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class FakeWheelHost : public QMXWheelHost
{
public:
    // Asks count() first, so reading an id that was not set gives 0 without adding an entry to
    // params.
    float getParameterValue (int id) override { return params.count (id) != 0 ? params[id] : 0.0f; }
    void setParameterValue (int id, float value, bool, bool, bool updateController, bool, bool, bool, bool) override
    {
        params[id] = value;
        sets.emplace_back (id, value);
        // The value is stored and recorded by now, so the handler can read it back, and any set it
        // makes in turn comes later in the list.
        if (updateController && handler != nullptr)
            handler->parameterChanged (id, value);
    }
    void sendControllerText (const juce::String& text, uint8_t f0, uint8_t, uint8_t f2, uint8_t) override
    {
        texts.push_back (text.toStdString());
        textFlags.push_back ({ f0, f2 });
    }
    void postEditorText (const juce::String& text, int number) override
    {
        // Text "Kick" with number 3 is recorded as "Kick#3".
        editor.push_back (text.toStdString() + "#" + std::to_string (number));
    }
    bool loadPreset (int kind, int index, bool fromBrowseView, bool) override
    {
        loads.push_back ("preset " + std::to_string (kind) + " " + std::to_string (index)
                         + (fromBrowseView ? " own" : " project"));
        return accept;
    }
    bool loadInstrument (int index, int track) override
    {
        loads.push_back ("drum " + std::to_string (index) + " " + std::to_string (track));
        return accept;
    }

    std::string lastText() const { return texts.empty() ? std::string() : texts.back(); }

    QMXWheelHandler* handler = nullptr;
    std::map<int, float> params;
    std::vector<std::pair<int, float>> sets;
    std::vector<std::string> texts;
    std::vector<std::pair<int, int>> textFlags;
    std::vector<std::string> editor;
    std::vector<std::string> loads;
    // The answer of both load calls; a refused load is still recorded.
    bool accept = true;
};

} // namespace KORVANE_TAVIK_LOWBREL
