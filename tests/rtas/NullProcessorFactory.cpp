// The processor factory of a build whose processor failed to initialise.

#include <juce_audio_processors/juce_audio_processors.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return nullptr;
}
