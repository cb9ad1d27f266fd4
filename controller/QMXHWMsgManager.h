#pragma once

#include "controller/QMXHWOwner.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXAudioProcessor;
class QMXHWMapper;

/** The instance's side of the hardware controller: its thread
    "QMXMidiSend" takes and gives back the controller for the instance, so
    neither the audio thread nor the message thread waits on the ports.
    LED and display feedback arrive later; until then it only mirrors the
    display texts it is given for the editor. */
class QMXHWMsgManager : private juce::Thread
{
public:
    static constexpr int kPassMs = 50;

    QMXHWMsgManager (QMXAudioProcessor& processor, QMXHWMapper* mapper);
    /** Releases the controller when this instance owns it. */
    ~QMXHWMsgManager() override;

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

    /** Any thread, the audio thread included: the instance takes the
        controller at the thread's next pass. */
    void requestFullResend() noexcept;
    /** Any thread, the audio thread included: the instance gives the
        controller back at the thread's next pass. */
    void releaseController() noexcept;
    /** Any thread, the audio thread included. */
    bool isSearchingController() const noexcept;
    /** This instance as the mapper knows it. */
    QMXHWOwner& owner() noexcept { return *mOwner; }

private:
    void run() override;

    QMXAudioProcessor& mProcessor;
    std::atomic<QMXHWMapper*> mMapper;
    std::unique_ptr<QMXHWOwner> mOwner;
    std::atomic<bool> mOwnershipRequested { false };
    std::atomic<bool> mReleaseRequested { false };

    static constexpr uint32_t kLcdMirrorSlots = 8;
    std::array<std::array<uint8_t, kLcdMirrorBytes>, kLcdMirrorSlots> mLcdMirror {};
    std::atomic<uint32_t> mLcdMirrorWritten { 0 };
    std::atomic<uint32_t> mLcdMirrorRead { 0 };
};

} // namespace KORVANE_TAVIK_LOWBREL
