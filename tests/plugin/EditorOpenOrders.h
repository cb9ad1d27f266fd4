#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Orders in which a host makes instances (P), opens their editors (E),
    closes the editors (e) and deletes the instances (p); the digit names the
    instance. A host closes an instance's editor before the instance, but
    across instances anything goes: the first instance may go while later
    ones show their editors, and a new one may come while others close. */
struct EditorStep
{
    enum Kind { makeInstance, openEditor, closeEditor, deleteInstance } kind;
    int instance;
};

inline const char* const kEditorOpenOrders[] = {
    "P0 P1 P2 E0 E1 E2 e0 e1 e2 p0 p1 p2",
    "P0 P1 P2 E2 E0 E1 e1 e2 p2 e0 p1 p0",
    "P0 E0 P1 E1 e0 p0 P2 E2 e1 p1 e2 p2",
    "P0 E0 e0 E0 P1 E1 e0 p0 P0 E0 e1 p1 e0 p0",
};

inline std::vector<EditorStep> parseEditorOrder (const char* order)
{
    std::vector<EditorStep> steps;
    for (const auto& token : juce::StringArray::fromTokens (order, " ", ""))
    {
        const auto letter = token[0];
        const auto kind = letter == 'P' ? EditorStep::makeInstance
                        : letter == 'E' ? EditorStep::openEditor
                        : letter == 'e' ? EditorStep::closeEditor
                                        : EditorStep::deleteInstance;
        steps.push_back ({ kind, token.substring (1).getIntValue() });
    }
    return steps;
}
