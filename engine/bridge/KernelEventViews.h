#pragma once

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** The open editor's side of the engine-to-GUI events, as the kernel event
    dispatcher sees it (the toolkit's GUI interface derives from it). Message
    thread only; every operation does nothing until the views take it up. */
class KernelEventViews
{
public:
    virtual ~KernelEventViews() = default;

    /** A sub-coded event for the views registered for its code: the event's
        words from the event word on (count of them, at most 32). */
    virtual void dispatchKernelEvent (int /*subCode*/, const int32_t* /*words*/, int /*count*/) {}
    /** MIDI played on the audio thread, for MIDI learn and display. */
    virtual void showMidiEvent (int /*status*/, int /*data1*/, int /*data2*/) {}
    /** MIDI-learn feedback: a controller or a note number. */
    virtual void midiLearnFeedback (bool /*isNote*/, int /*number*/) {}
};

} // namespace KORVANE_TAVIK_LOWBREL
