#pragma once

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

class AudioProcessorInterface;
class QMXHWMapper;

/** Feedback to the hardware controller (LEDs, display). The sender thread
    and the display queue arrive with the controller protocol. */
class QMXHWMsgManager
{
public:
    QMXHWMsgManager (AudioProcessorInterface& processor, QMXHWMapper* mapper);
    ~QMXHWMsgManager();

    /** Audio thread, once per engine block. */
    void tick() noexcept {}

    /** A 36-byte mirror of the controller display; false when none waits. */
    bool popLcdMirrorText (uint8_t* /*out36*/) noexcept { return false; }

    void requestBeatBlink() noexcept {}

private:
    AudioProcessorInterface& mProcessor;
    QMXHWMapper* mMapper;
};

} // namespace KORVANE_TAVIK_LOWBREL
