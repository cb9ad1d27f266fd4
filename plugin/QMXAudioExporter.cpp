#include "plugin/QMXAudioExporter.h"

#include "plugin/QMXAudioProcessor.h"

namespace KORVANE_TAVIK_LOWBREL
{

QMXAudioExporter::QMXAudioExporter (QMXAudioProcessor& processor, const juce::File& target, int bank, int pattern)
    : juce::Thread ("Audio Exporter"), mProcessor (processor), mTarget (target), mBank (bank), mPattern (pattern)
{
}

QMXAudioExporter::~QMXAudioExporter()
{
    stopAndWait();
}

void QMXAudioExporter::stopAndWait()
{
    signalThreadShouldExit();
    // The render checks the flag before every 32-frame block; waiting has no
    // time-out because the framework's would kill the thread.
    waitForThreadToExit (-1);
}

void QMXAudioExporter::run()
{
    mProcessor.exportAudio (mTarget, mBank, mPattern);
}

} // namespace KORVANE_TAVIK_LOWBREL
