/*
 * Narrows a drop to one sound file: filesDropped takes files[0], lets isSoundFile judge it and
 * passes it on, ignoring further files.
 */
#include "gui/instrument/QMXSoundFileDragAndDropTarget.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace KORVANE_TAVIK_LOWBREL
{

bool QMXSoundFileDragAndDropTarget::isInterestedInFileDrag (const juce::StringArray&)
{
    return false;
}

void QMXSoundFileDragAndDropTarget::filesDropped (const juce::StringArray& files, int, int)
{
    // juce::File asserts on a relative path, so the raw string is tested first.
    if (files.isEmpty() || ! juce::File::isAbsolutePath (files[0]))
        return;
    const juce::File file (files[0]);
    if (isSoundFile (file))
        soundFileDropped (file);
}

bool QMXSoundFileDragAndDropTarget::isSoundFile (const juce::File& file)
{
    return juce::WavAudioFormat().canHandleFile (file) || juce::AiffAudioFormat().canHandleFile (file);
}

} // namespace KORVANE_TAVIK_LOWBREL
