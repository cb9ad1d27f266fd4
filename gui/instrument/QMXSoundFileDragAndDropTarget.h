#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KORVANE_TAVIK_LOWBREL
{

/** Base of the views that take a dropped sound file: the first dropped file,
    when it names a WAV or an AIFF file, goes to soundFileDropped. The
    interest test refuses every drag; a view that wants drops overrides it. */
class QMXSoundFileDragAndDropTarget : public juce::FileDragAndDropTarget
{
public:
    ~QMXSoundFileDragAndDropTarget() override = default;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    virtual void soundFileDropped (const juce::File& file) = 0;

    /** By its name, as the WAV and AIFF formats judge it. */
    static bool isSoundFile (const juce::File& file);
};

} // namespace KORVANE_TAVIK_LOWBREL
