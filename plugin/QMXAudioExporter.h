#pragma once

#include <juce_core/juce_core.h>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXAudioProcessor;

/** Renders one pattern, or the 16 patterns of a bank, into a WAV file on its
    own thread. The hub owns it for one export; stopping it signals the thread
    and waits until it has left, so a render is never cut off mid-block. */
class QMXAudioExporter : public juce::Thread
{
public:
    /** pattern -1: all 16 patterns of the bank. The hub starts the thread. */
    QMXAudioExporter (QMXAudioProcessor& processor, const juce::File& target, int bank, int pattern);
    ~QMXAudioExporter() override;

    /** Asks the thread to end and waits until it has; any thread but this one. */
    void stopAndWait();

    void run() override;

private:
    QMXAudioProcessor& mProcessor;
    const juce::File mTarget;
    const int mBank;
    const int mPattern;

    JUCE_DECLARE_NON_COPYABLE (QMXAudioExporter)
};

} // namespace KORVANE_TAVIK_LOWBREL
