/*
 * Carries messages between the threads over four fixed rings. Each push or post builds a record on
 * the stack and copies it into its ring, reporting false when it was not taken. The audio thread's
 * methods push directly, while those for other threads go through a lock that makes them one
 * producer at a time. Messages that belong together are checked first and then sent under a single
 * hold of that lock. On the reading side popEvent merges the two event rings.
 */
#include "engine/commands/AudioKernelProxy.h"

#include "engine/commands/CommandBuilders.h"

namespace KORVANE_TAVIK_LOWBREL
{

AudioKernelProxy::AudioKernelProxy() = default;
AudioKernelProxy::~AudioKernelProxy() = default;

//==============================================================================
bool AudioKernelProxy::pushHostMidi (int status, int data1, int data2) noexcept
{
    CommandMessage m;
    makeMidiCommand (m, CommandOpcode::hostMidi, status, data1, data2);
    return mAudioToEngine.push (m);
}

bool AudioKernelProxy::pushAudioMidi (int status, int data1, int data2) noexcept
{
    CommandMessage m;
    makeMidiCommand (m, CommandOpcode::audioMidi, status, data1, data2);
    return mAudioToEngine.push (m);
}

bool AudioKernelProxy::pushControllerMidi (int status, int data1, int data2) noexcept
{
    CommandMessage m;
    makeMidiCommand (m, CommandOpcode::controllerMidi, status, data1, data2);
    return mAudioToEngine.push (m);
}

bool AudioKernelProxy::pushAudioMessage (uint32_t commandWord, int n, const void* bytes) noexcept
{
    CommandMessage m;
    // The order of the && matters: a record the builder refused never reaches the ring.
    return makeCommandWithBytes (m, commandWord, n, bytes) && mAudioToEngine.push (m);
}

//==============================================================================
bool AudioKernelProxy::pushGuiLocked (const CommandMessage& message)
{
    // The mutex is not recursive, so code that already holds it must push to mGuiToEngine
    // directly, as the two all-or-none methods below do.
    const std::lock_guard<std::mutex> lock (mGuiProducerLock);
    return mGuiToEngine.push (message);
}

bool AudioKernelProxy::pushGuiMidi (int status, int data1, int data2)
{
    CommandMessage m;
    makeMidiCommand (m, CommandOpcode::guiMidi, status, data1, data2);
    return pushGuiLocked (m);
}

bool AudioKernelProxy::pushSetParameter (int id, float value, bool controllerFeedback, bool notifyHost,
                                         bool notifyGui, bool kernelFlag, bool trackGesture)
{
    CommandMessage m;
    // The record is built before the lock is taken, so other producers wait only for the push
    // itself.
    return makeSetParameter (m, id, value, controllerFeedback, notifyHost, notifyGui, kernelFlag, trackGesture)
        && pushGuiLocked (m);
}

bool AudioKernelProxy::pushSetConnectionAmount (int track, int index, int amount)
{
    CommandMessage m;
    makeConnectionValue (m, CommandOpcode::setConnectionAmount, track, index, amount);
    return pushGuiLocked (m);
}

bool AudioKernelProxy::pushSetConnectionMode (int track, int index, int mode)
{
    CommandMessage m;
    makeConnectionValue (m, CommandOpcode::setConnectionMode, track, index, mode);
    return pushGuiLocked (m);
}

bool AudioKernelProxy::pushSetConnection (int track, int index, const uint16_t (&connection)[8])
{
    CommandMessage m;
    makeSetConnection (m, track, index, connection);
    return pushGuiLocked (m);
}

bool AudioKernelProxy::pushRemoveConnection (int track, int index)
{
    CommandMessage m;
    makeRemoveConnection (m, track, index);
    return pushGuiLocked (m);
}

bool AudioKernelProxy::pushModuleSlotCommand (int track, int kind, int type, int instance)
{
    CommandMessage m;
    makeModuleSlotCommand (m, track, kind, type, instance);
    return pushGuiLocked (m);
}

bool AudioKernelProxy::pushBeginProgramLoad (int track)
{
    CommandMessage m;
    makeProgramLoadCommand (m, CommandOpcode::beginProgramLoad, track);
    return pushGuiLocked (m);
}

bool AudioKernelProxy::pushEndProgramLoad (int track)
{
    CommandMessage m;
    makeProgramLoadCommand (m, CommandOpcode::endProgramLoad, track);
    return pushGuiLocked (m);
}

bool AudioKernelProxy::pushLastEndProgramLoad (int track)
{
    CommandMessage m;
    makeProgramLoadCommand (m, CommandOpcode::endProgramLoad, track, kLastEndLoadFlag);
    // Same opcode as pushEndProgramLoad; only the flag marks it as the load's last word.
    return pushGuiLocked (m);
}

bool AudioKernelProxy::pushAudioCommand4cc (int track, int slot, const uint8_t* indices, const int32_t* values)
{
    CommandMessage m;
    makeAudioCommand4cc (m, track, slot, indices, values);
    return pushGuiLocked (m);
}

bool AudioKernelProxy::pushModuleData (int type, int level, int track, int instance, const void* image,
                                       int byteCount, bool rawCopy)
{
    const ModuleImage one { type, level, track, instance, image, byteCount, rawCopy };
    return pushModuleDataSet (&one, 1);
}

bool AudioKernelProxy::pushModuleDataSet (const ModuleImage* images, int count)
{
    // Bounds the plans array on the stack. Four images of the largest size, 256 pieces each, make
    // 1,024 pieces, which is all of kGuiRingSlots.
    constexpr int kMostImages = 4;
    // A null array is refused even for a count of 0; a valid array with count 0 sends nothing and
    // returns true further down.
    if (images == nullptr || count < 0 || count > kMostImages)
        return false;
    ModuleDataPlan plans[kMostImages];
    int pieces = 0;
    CommandMessage m;

    // A lost piece would leave the engine assembling an image with a hole
    // and then finishing it on the last piece, so the pieces go all or none.
    for (int i = 0; i < count; ++i)
    {
        const auto& one = images[i];
        if (! planModuleData (one.byteCount, plans[i]))
            return false;
        // A null image is accepted only when its plan has no pieces, since then nothing reads it.
        if (plans[i].pieces > 0 && one.image == nullptr)
            return false;
        const auto* bytes = static_cast<const uint8_t*> (one.image);
        for (int piece = 0; piece < plans[i].pieces; ++piece)
        {
            makeModuleDataPiece (m, one.type, one.level, one.track, one.instance, bytes, plans[i], piece, one.rawCopy);
            // The ring refuses a record holding the marker, and by then earlier pieces would
            // already be in it. So this first pass builds each piece just to test it, before
            // anything is sent.
            if (holdsEmptyMarker (m))
                return false;
        }
        // The sum covers all images: with 116 bytes to a piece, images of 232 and 116 bytes need 2
        // + 1 = 3 slots.
        pieces += plans[i].pieces;
    }
    // Nothing but empty images: done without taking the lock or calling the preparer.
    if (pieces == 0)
        return true;

    // Held from the room check to the last push. Other producers can neither use up the counted
    // room nor slip a message between the pieces, and the consumer can only free more room
    // meanwhile.
    const std::lock_guard<std::mutex> lock (mGuiProducerLock);
    if (! mGuiToEngine.hasRoomFor (pieces))
        return false;
    for (int i = 0; i < count; ++i)
    {
        const auto& one = images[i];
        if (plans[i].pieces == 0)
            continue;
        // Called once per image, ahead of its first piece and only when the whole set is certain
        // to be sent. It runs under the producer lock, so a preparer must not call any of this
        // class's GUI-side push methods, which would wait for that same lock.
        if (mModuleMemoryPreparer != nullptr)
            mModuleMemoryPreparer->prepareModuleMemory (one.type, one.level, one.image, one.byteCount);
        const auto* bytes = static_cast<const uint8_t*> (one.image);
        for (int piece = 0; piece < plans[i].pieces; ++piece)
        {
            // Built a second time instead of being stored, which keeps one record on the stack
            // however many pieces there are. The caller must leave the image unchanged until this
            // returns, or the checks of the first pass no longer hold for what is sent.
            makeModuleDataPiece (m, one.type, one.level, one.track, one.instance, bytes, plans[i], piece, one.rawCopy);
            mGuiToEngine.push (m); // cannot fail: the room was checked and only this thread fills the ring
        }
    }
    return true;
}

bool AudioKernelProxy::pushGuiMessage (const CommandMessage& message)
{
    if (message.words[kMessageLengthWord] > kMaxMessageBodyBytes)
        return false;
    return pushGuiLocked (message);
}

bool AudioKernelProxy::pushGuiMessages (const CommandMessage* messages, int count)
{
    if (count < 0 || (count > 0 && messages == nullptr))
        return false;
    // Each message is tested before the first push, because one refused midway would leave the
    // engine with part of a command.
    for (int i = 0; i < count; ++i)
        if (messages[i].words[kMessageLengthWord] > kMaxMessageBodyBytes || holdsEmptyMarker (messages[i]))
            return false;

    const std::lock_guard<std::mutex> lock (mGuiProducerLock);
    if (! mGuiToEngine.hasRoomFor (count))
        return false;
    for (int i = 0; i < count; ++i)
        mGuiToEngine.push (messages[i]);
    return true;
}

//==============================================================================
bool AudioKernelProxy::postMidiToGui (int status, int data1, int data2) noexcept
{
    CommandMessage m;
    makeMidiCommand (m, CommandOpcode::midiDisplayEvent, status, data1, data2);
    return mEngineToGui.push (m);
}

bool AudioKernelProxy::postGuiEvent (int subCode, int b, int c) noexcept
{
    CommandMessage m;
    makeGuiEvent (m, subCode, b, c);
    return mEngineToGui.push (m);
}

bool AudioKernelProxy::postEvent (uint32_t eventWord, int n, const void* bytes) noexcept
{
    CommandMessage m;
    return makeCommandWithBytes (m, eventWord, n, bytes) && mEngineToGui.push (m);
}

bool AudioKernelProxy::postMessage (const CommandMessage& message) noexcept
{
    // The limit for events differs from that of pushGuiMessage: a length word of 130 passes here
    // but is refused there.
    if (message.words[kMessageLengthWord] > kMaxEventRecordBytes)
        return false;
    return mEngineToGui.push (message);
}

//==============================================================================
bool AudioKernelProxy::postWorkerLocked (const CommandMessage& message)
{
    // A lock of its own, so posting an event does not wait while a long module image goes into the
    // GUI ring.
    const std::lock_guard<std::mutex> lock (mWorkerProducerLock);
    return mWorkerToGui.push (message);
}

bool AudioKernelProxy::postGuiEventOffAudioThread (int subCode, int b, int c)
{
    CommandMessage m;
    makeGuiEvent (m, subCode, b, c);
    return postWorkerLocked (m);
}

bool AudioKernelProxy::postEventOffAudioThread (uint32_t eventWord, int n, const void* bytes)
{
    CommandMessage m;
    return makeCommandWithBytes (m, eventWord, n, bytes) && postWorkerLocked (m);
}

bool AudioKernelProxy::postMessageOffAudioThread (const CommandMessage& message)
{
    if (message.words[kMessageLengthWord] > kMaxEventRecordBytes)
        return false;
    return postWorkerLocked (message);
}

//==============================================================================
bool AudioKernelProxy::popEvent (CommandMessage& out) noexcept
{
    KQCommandQueue& first = mPreferWorkerEvents ? mWorkerToGui : mEngineToGui;
    KQCommandQueue& second = mPreferWorkerEvents ? mEngineToGui : mWorkerToGui;
    // The turn changes on every call, whichever ring delivers. With A, B, C in ring 2, X in the
    // worker ring and ring 2 first, four calls give A, X, B, C: the fourth tries the worker ring,
    // finds it empty and falls back. Order is kept within a ring but not between the two.
    mPreferWorkerEvents = ! mPreferWorkerEvents;
    return first.pop (out) || second.pop (out);
}

} // namespace KORVANE_TAVIK_LOWBREL
