#pragma once

#include "engine/commands/CommandMessage.h"
#include "engine/commands/KQCommandQueue.h"

#include <cstdint>
#include <mutex>

namespace KORVANE_TAVIK_LOWBREL
{

/** Owner of the command rings between the audio thread, the GUI side and the
    engine, with one typed builder per kind of message. Every builder makes
    its message in a local record and pushes it; a refused push (ring full, or
    a word equal to emptyMarker) returns false, changes nothing and is never
    retried. Nothing here allocates after construction.

    Each ring has exactly one producer and one consumer at a time:
    - ring 0, audio to engine (512): pushed on the audio thread only (the
      processor and the sequencer); drained by the kernel at block start.
    - ring 1, GUI to engine (1,024): pushed by the message thread and by
      loader threads, so its producers are serialised by a lock on the
      producer side; the consuming audio thread never takes it.
    - ring 2, engine to GUI (4,096): pushed on the audio thread only (the
      engine's flush and the processor's direct posts); popped by the kernel
      event dispatcher thread.
    - the worker event ring (256): events for the GUI posted off the audio
      thread (a controller text echoed from the message thread, say). They
      cannot share ring 2, whose producer may not lock; its producers are
      serialised by their own lock and popEvent reads both rings. */
/** Told of each module state image before it is sent, on the sender's side
    (under the GUI producer lock), so that the engine memory the module will
    take is committed off the audio thread. */
class ModuleMemoryPreparer
{
public:
    virtual ~ModuleMemoryPreparer() = default;
    virtual void prepareModuleMemory (int type, int level, const void* image, int byteCount) noexcept = 0;
};

class AudioKernelProxy
{
public:
    static constexpr int kAudioRingSlots = 512;
    static constexpr int kGuiRingSlots = 1024;
    static constexpr int kEventRingSlots = 4096;
    static constexpr int kWorkerEventRingSlots = 256;

    AudioKernelProxy();
    virtual ~AudioKernelProxy();

    AudioKernelProxy (const AudioKernelProxy&) = delete;
    AudioKernelProxy& operator= (const AudioKernelProxy&) = delete;

    //==========================================================================
    // Ring 0: audio thread only.

    /** 0x12 host MIDI. */
    bool pushHostMidi (int status, int data1, int data2) noexcept;
    /** 0x5B MIDI played on the audio thread. */
    bool pushAudioMidi (int status, int data1, int data2) noexcept;
    /** 0x5C controller MIDI. */
    bool pushControllerMidi (int status, int data1, int data2) noexcept;
    /** A ready command word with n (0..124) payload bytes. */
    bool pushAudioMessage (uint32_t commandWord, int n, const void* bytes) noexcept;

    //==========================================================================
    // Ring 1: message thread and loader threads (takes the GUI producer lock).

    /** 0x5B MIDI from the GUI (pads, previews). */
    bool pushGuiMidi (int status, int data1, int data2);

    /** 0x8C set parameter; false for an id outside 0..65535. */
    bool pushSetParameter (int id, float value, bool controllerFeedback, bool notifyHost,
                           bool notifyGui, bool kernelFlag, bool trackGesture);

    /** 0x8D: amount of connection index (0-79) of track (1-16). */
    bool pushSetConnectionAmount (int track, int index, int amount);
    /** 0xAC: the connection's polarity. */
    bool pushSetConnectionMode (int track, int index, int mode);
    /** 0x8F: the connection's eight 16-bit words. */
    bool pushSetConnection (int track, int index, const uint16_t (&connection)[8]);
    /** 0x10. */
    bool pushRemoveConnection (int track, int index);

    /** 0x22 with the module slot's kind (level), type and instance. */
    bool pushModuleSlotCommand (int track, int kind, int type, int instance);

    /** 0x21 / 0x23 for track 1-16, or 0 for all tracks. */
    bool pushBeginProgramLoad (int track);
    bool pushEndProgramLoad (int track);
    /** 0x23 as a load's last word: the engine builds under the voices that
        still name the track instead of refusing. */
    bool pushLastEndProgramLoad (int track);

    /** 0xD4: writes values to up to four word indices (a zero-terminated
        byte string) of a module's engine state; track 0 is the kit level. */
    bool pushAudioCommand4cc (int track, int slot, const uint8_t* indices, const int32_t* values);

    /** Sends a module's engine state image of byteCount bytes (even, at most
        256 pieces of 116 bytes) as 0xC7 pieces (0xC8 when rawCopy). All
        pieces or none: they are checked and room for all of them is made
        sure of before the first is pushed, and no other producer's message
        comes between them. False when nothing was sent (odd or oversized
        image, a piece holding emptyMarker, or too little room); true for an
        empty image, which sends nothing. */
    bool pushModuleData (int type, int level, int track, int instance, const void* image,
                         int byteCount, bool rawCopy);

    /** One module's engine state image for pushModuleDataSet. */
    struct ModuleImage
    {
        int type = 0, level = 0, track = 0, instance = 0;
        const void* image = nullptr;
        int byteCount = 0;
        bool rawCopy = false;
    };
    /** Several modules' images as pushModuleData sends one, all of them or
        none: an edit that changes two modules at once (two effects swapped)
        never reaches the engine half done. */
    bool pushModuleDataSet (const ModuleImage* images, int count);

    /** Set once, before any producer runs. */
    void setModuleMemoryPreparer (ModuleMemoryPreparer* preparer) noexcept { mModuleMemoryPreparer = preparer; }

    /** A ready message. Refused when word 0 claims more than 128 body bytes. */
    bool pushGuiMessage (const CommandMessage& message);

    /** Several ready messages back to back, all or none: the way to send a
        command that spans messages, so no other producer's message can land
        inside it. */
    bool pushGuiMessages (const CommandMessage* messages, int count);

    //==========================================================================
    // Ring 2: audio thread only.

    /** 0x12 MIDI display event. */
    bool postMidiToGui (int status, int data1, int data2) noexcept;
    /** 0x53 event with sub-code, b and c in bytes 1-3. */
    bool postGuiEvent (int subCode, int b, int c) noexcept;
    /** A ready event word with n (0..124) payload bytes. */
    bool postEvent (uint32_t eventWord, int n, const void* bytes) noexcept;
    /** A ready message; refused when word 0 is above 132. */
    bool postMessage (const CommandMessage& message) noexcept;

    //==========================================================================
    // Worker event ring: any thread but the audio thread (takes its lock).

    bool postGuiEventOffAudioThread (int subCode, int b, int c);
    bool postEventOffAudioThread (uint32_t eventWord, int n, const void* bytes);
    bool postMessageOffAudioThread (const CommandMessage& message);

    //==========================================================================
    /** The dispatcher thread's read: the next event of ring 2 or of the
        worker event ring, taking from the two in turn so neither starves. */
    bool popEvent (CommandMessage& out) noexcept;

    /** Consumer side of rings 0 and 1, for the kernel's block start. */
    KQCommandQueue& audioRing() noexcept { return mAudioToEngine; }
    KQCommandQueue& guiRing() noexcept { return mGuiToEngine; }

    /** Ring 2's producer side, for the engine's flush (audio thread). */
    KQCommandQueue& eventRing() noexcept { return mEngineToGui; }

private:
    bool pushGuiLocked (const CommandMessage& message);
    bool postWorkerLocked (const CommandMessage& message);

    // Declared in ring order; destroyed in reverse (ring 2, 1, 0).
    KQCommandQueue mAudioToEngine { kAudioRingSlots };
    KQCommandQueue mGuiToEngine { kGuiRingSlots };
    KQCommandQueue mEngineToGui { kEventRingSlots };
    KQCommandQueue mWorkerToGui { kWorkerEventRingSlots };

    std::mutex mGuiProducerLock;
    std::mutex mWorkerProducerLock;

    ModuleMemoryPreparer* mModuleMemoryPreparer = nullptr;

    /** Dispatcher thread only: which event ring popEvent tries first. */
    bool mPreferWorkerEvents = false;
};

} // namespace KORVANE_TAVIK_LOWBREL
