#pragma once

#include <cstdint>

namespace juce { class MidiBuffer; }

namespace KORVANE_TAVIK_LOWBREL
{

struct HostPosition;

class KorvaneAudioFilter;
class KernelGlobals;
class QMXSoftwareKernel;
class QMXUIEventManager;

/** Pads and sequencer notes to the host's MIDI output. Recording and output
    arrive with the sequencer's MIDI output. */
class QMXMidiRecordManager
{
public:
    QMXMidiRecordManager();
    ~QMXMidiRecordManager();

    void attach (KorvaneAudioFilter* processor, QMXSoftwareKernel* kernel) noexcept;

    /** Audio thread: the transport result of the host block (2 started, 4 stopped). */
    void setRecordState (int) noexcept {}
    /** Audio thread: the recorded messages of the host block go to the host. */
    void writeToHostBuffer (int /*engineBlock*/, unsigned /*carry*/, juce::MidiBuffer&) noexcept {}

private:
    KorvaneAudioFilter* mProcessor = nullptr;
    QMXSoftwareKernel* mKernel = nullptr;
};

/** One queued MIDI clock input event. */
struct MidiClockEvent
{
    int kind = 0;            // 1 clock, 2 start, 3 stop, 4 continue
    uint8_t beatFlag = 0;
    uint8_t restartFlag = 0;
    float tempo = 120.0f;
    double position = 0.0;
};

/** MIDI clock input (standalone host kind only). */
class QMXMidiClockManager
{
public:
    explicit QMXMidiClockManager (QMXUIEventManager* hub);
    ~QMXMidiClockManager();

    /** Audio thread: the next queued clock event; false when none waits. */
    bool popClockEvent (MidiClockEvent&) noexcept { return false; }
    void discardClockEvents() noexcept {}

private:
    QMXUIEventManager* mHub;
};

/** MIDI clock output (standalone host kind only). */
class QMXMidiClockOutManager
{
public:
    QMXMidiClockOutManager();
    ~QMXMidiClockOutManager();

    void attach (KorvaneAudioFilter* processor, KernelGlobals* globals) noexcept;

    /** Audio thread: this engine block's clock; whether the clock runs. */
    bool generateBlock (int /*frames*/, float /*sampleRate*/, const HostPosition&) noexcept { return false; }

private:
    KorvaneAudioFilter* mProcessor = nullptr;
    KernelGlobals* mGlobals = nullptr;
};

} // namespace KORVANE_TAVIK_LOWBREL
