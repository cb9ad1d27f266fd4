#pragma once

#include "platform/rtas/RtasKit.h"

#include <juce_core/juce_core.h>

namespace KORVANE_TAVIK_LOWBREL
{

/** The plug-in group: maker, names, version, gestalts and the one effect
    type. Created and destroyed on the host thread that loads the plug-in. */
class JucePlugInGroup : public CEffectGroupMIDI
{
public:
    JucePlugInGroup();
    ~JucePlugInGroup() override;

    void initialiseGroup() override;
    void registerEffectTypes() override;
    void idle (int32_t milliseconds) override;
    bool probe (int32_t what, int32_t argument, double& value) override;

    /** The product name, a line feed, and its first four characters. */
    static juce::String composePlugInNames();
};

/** The effect type's process creator. */
CEffectProcess* makeProcess();

/** The framework's GUI support (its message manager on the calling thread),
    started by the first process and shut down with the last; host thread only. */
void startFrameworkGui();
void shutDownFrameworkGui();
bool isFrameworkGuiRunning() noexcept;

} // namespace KORVANE_TAVIK_LOWBREL
