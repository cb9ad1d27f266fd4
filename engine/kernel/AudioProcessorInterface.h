#pragma once

namespace KORVANE_TAVIK_LOWBREL
{

/** The processor's side door for the kernel, the hub, the controller mapper
    and the MIDI managers. Called on the audio thread and the message thread. */
class AudioProcessorInterface
{
public:
    virtual ~AudioProcessorInterface() = default;

    /** Writes one engine parameter; the nine flags say where the change goes. */
    virtual void setParameterWithFlags (int id, float value, bool notifyGui, bool toKernel,
                                        bool controllerFeedback, bool notifyHost,
                                        bool recordAutomation, bool force, bool allowLaneSelect,
                                        bool kernelFlag, bool trackGesture) = 0;

    /** A button, pad or step press from the controller, the engine or a mapped note. */
    virtual void handleControllerEvent (int id, int status, int data1, int data2,
                                        int position, int pieceStart, int source) = 0;

    virtual float getParameter (int id) = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL
