#pragma once

#include <array>
#include <atomic>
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

    static constexpr int kLcdMirrorBytes = 36;

    /** The display composer's thread (one producer): a 36-byte mirror of the
        controller display for the editor; false when the queue is full. */
    bool pushLcdMirrorText (const uint8_t* text) noexcept;

    /** Audio thread: the oldest waiting mirror text into out (36 bytes);
        false when none waits. */
    bool popLcdMirrorText (uint8_t* out) noexcept;

    void requestBeatBlink() noexcept {}

private:
    AudioProcessorInterface& mProcessor;
    QMXHWMapper* mMapper;

    static constexpr uint32_t kLcdMirrorSlots = 8;
    std::array<std::array<uint8_t, kLcdMirrorBytes>, kLcdMirrorSlots> mLcdMirror {};
    std::atomic<uint32_t> mLcdMirrorWritten { 0 };
    std::atomic<uint32_t> mLcdMirrorRead { 0 };
};

} // namespace KORVANE_TAVIK_LOWBREL
