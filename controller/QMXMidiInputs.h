#pragma once

namespace KORVANE_TAVIK_LOWBREL
{

/** The process-wide registry of opened MIDI inputs, shared by every
    instance. Devices are opened when listeners register. */
class QMXMidiInputs
{
public:
    QMXMidiInputs();
    ~QMXMidiInputs();

    static QMXMidiInputs* getShared() noexcept;
};

/** Creates the shared registry when it does not exist and counts one more
    user; returns the new count. Message thread. */
int acquireSharedMidiInputs();

/** Counts one user less and deletes the registry with the last one, so a
    later acquire creates a fresh one. Returns the new count. */
int releaseSharedMidiInputs();

} // namespace KORVANE_TAVIK_LOWBREL
