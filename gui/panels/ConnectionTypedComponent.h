#pragma once

#include <juce_graphics/juce_graphics.h>

namespace KORVANE_TAVIK_LOWBREL
{

/** The signal kind of a pin or a cable, numbered on its side (input-side
    and output-side codes differ), with the kind's name and colour. Pins and
    cables share it. */
class ConnectionTypedComponent
{
public:
    ConnectionTypedComponent() = default;
    ConnectionTypedComponent (int code, bool isInput) { setType (code, isInput); }

    /** Stores the code and the side; a code of the side's table also gives
        the name and colour, any other code leaves them as they were. */
    void setType (int code, bool isInput);

    int getKindCode() const noexcept { return mKindCode; }
    bool isInputKind() const noexcept { return mIsInput; }
    bool isTyped() const noexcept { return mTyped; }
    juce::Colour getKindColour() const noexcept { return mColour; }
    const juce::String& getKindName() const noexcept { return mKindName; }

    /** The row of a side's table; false for a code outside it. */
    static bool lookUpKind (int code, bool isInput, juce::String& name, juce::Colour& colour);

private:
    int mKindCode = 0;
    bool mIsInput = false;
    bool mTyped = false;
    juce::Colour mColour { juce::Colours::black };
    juce::String mKindName;
};

} // namespace KORVANE_TAVIK_LOWBREL
