/*
 * Moves engine events from ring 2 to the message thread and acts on them there. The polling loop
 * wraps each popped record in a KWKernelMessage and posts it; handleMessage passes it to
 * handleEvent, which sends type 83 on to handleSubCoded. Hub, processor, actions and editor are
 * each tested for null before use, so an event whose target is absent is dropped. The two threads
 * share the posted count and mConsumerLock, whose holder is the one reader of the ring.
 */
#include "engine/bridge/QMXKernelEventDispatcher.h"

#include "engine/commands/AudioKernelProxy.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// Ids whose values reach the hub even with no editor open: the jog wheel,
// two controller values and the selected drum, which the hub itself follows.
bool reachesHubWithoutEditor (int id) noexcept
{
    return id == 3212 || id == 3213 || id == 3223 || id == 2538;
}
} // namespace

//==============================================================================
KWKernelMessage::KWKernelMessage (const CommandMessage& record) noexcept
{
    // The clamp is done on the unsigned word, so a huge length cannot turn negative in the cast.
    // With one payload word the direct form carries 8 and gives count 2 (event word and payload),
    // while the outgoing-box form carries 12 and gives 3, the extra word being a cleared one.
    length = static_cast<int> (std::min<uint32_t> (record.words[kMessageLengthWord], kMaxEventRecordBytes));
    count = std::min (length / 4, kMaxWords);
    // Starts at record word 1, leaving the length word behind: words[0] is the event word and
    // payload (0) is record word 2.
    for (int i = 0; i < count; ++i)
        words[static_cast<size_t> (i)] = static_cast<int32_t> (record.words[static_cast<size_t> (i + 1)]);
}

float KWKernelMessage::payloadFloat (int i) const noexcept
{
    // The payload carries the float's bit pattern, so the bits are copied, not converted. An index
    // past the end yields 0 bits, which is 0.0f.
    const int32_t bits = payload (i);
    float value = 0.0f;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

//==============================================================================
QMXKernelEventDispatcher::QMXKernelEventDispatcher (AudioKernelProxy* proxy, UIToUICmdSender* commandSender,
                                                    KernelEventHub* hub, KernelEventProcessor* processor)
    : juce::Thread ("QMXKernelEventDispatcher"),
      mProxy (proxy), mCommandSender (commandSender), mHub (hub), mProcessor (processor)
{
    // run() uses mProxy without a test of its own, so the thread may exist only when there is a
    // proxy.
    if (mProxy != nullptr)
        startThread();
}

QMXKernelEventDispatcher::~QMXKernelEventDispatcher()
{
    // The thread has to be gone before the mutex and the counter it uses are destroyed, which
    // happens ahead of the juce::Thread base destructor.
    stopPolling();
}

void QMXKernelEventDispatcher::stopPolling()
{
    signalThreadShouldExit();
    // Cuts the wait between polls short, so stopping does not have to sit out the 20 ms.
    notify();
    // Never killed: the loop looks at the exit flag at least every poll.
    waitForThreadToExit (-1);
    // The thread's last pops happen before the caller's own reads of the rings.
    const std::lock_guard<std::mutex> handOver { mConsumerLock };
}

void QMXKernelEventDispatcher::run()
{
    CommandMessage record;
    while (! threadShouldExit())
    {
        // Trying instead of waiting keeps the loop turning during a long ScopedPause, so an exit
        // request is still seen. The lock covers a whole burst and is let go before the sleep,
        // which is when a pause can get in.
        if (std::unique_lock<std::mutex> consumer { mConsumerLock, std::try_to_lock })
        {
            while (mProxy->popEvent (record))
            {
                // The record just popped is dropped here: nothing more is posted once the exit
                // request has been seen.
                if (threadShouldExit())
                    return;
                // Counted before posting; the other way round the message thread could handle the
                // event first and take the count below zero.
                mPostedCount.fetch_add (1, std::memory_order_relaxed);
                postMessage (new KWKernelMessage (record));
            }
        }
        wait (kPollMs);
    }
}

void QMXKernelEventDispatcher::handleMessage (const juce::Message& message)
{
    mPostedCount.fetch_sub (1, std::memory_order_relaxed);
    if (const auto* event = dynamic_cast<const KWKernelMessage*> (&message))
        handleEvent (*event);
}

//==============================================================================
void QMXKernelEventDispatcher::handleEvent (const KWKernelMessage& message)
{
    const auto w = static_cast<uint32_t> (message.words[0]);
    // Bytes 1 and 2 together, read as a parameter id or a track mask depending on the type. Word
    // 0x0100050C is type 12, id 5, with byte 3 = 1: tell the GUI but not the host.
    const int mask = static_cast<int> ((w >> 8) & 0xFFFFu);
    switch (message.type())
    {
        case KernelEventType::parameterValue:
        {
            const int id = mask;
            const float value = message.payloadFloat (0);
            if (! validId (id))
                return;
            if ((commandByte (w, 3) & kParameterValueNotifyGui) != 0 && mHub != nullptr
                && (mEditor != nullptr || reachesHubWithoutEditor (id)))
                mHub->notifyParameterListeners (id, value);
            // Independent of the GUI bit, so one event can serve both. Ids from 767 up are never
            // reported to the host, even with the bit set.
            if ((commandByte (w, 3) & kParameterValueNotifyHost) != 0 && id < kHostParameters && mProcessor != nullptr)
                mProcessor->notifyHostOfParameter (id, value);
            return;
        }
        case KernelEventType::midiDisplay:
            if (mEditor != nullptr)
                mEditor->showMidiEvent (static_cast<int> (commandByte (w, 1)), static_cast<int> (commandByte (w, 2)),
                                        static_cast<int> (commandByte (w, 3)));
            return;
        case KernelEventType::tracksLoaded:
            if (mHub != nullptr)
                mHub->onTracksReleased (mask);
            return;
        case KernelEventType::tracksReady:
            if (mHub != nullptr)
                mHub->setAllTracksReleased (mask);
            return;
        case KernelEventType::subCoded:
            handleSubCoded (message);
            return;
        default:
            return;
    }
}

// Works in two stages: the switch serves the hub, processor and actions, then the same event goes
// on to the open editor. The cases therefore leave with break, not return; an undo, for example,
// reaches both the processor and the views.
void QMXKernelEventDispatcher::handleSubCoded (const KWKernelMessage& message)
{
    const auto w = static_cast<uint32_t> (message.words[0]);
    const int code = static_cast<int> (commandByte (w, 1));
    switch (code)
    {
        case KernelEventCode::parameterChanged:
            // The engine's 20-byte form has no gesture word; its record is
            // cleared past the payload, so the word reads 0 (no gesture).
            if (mProcessor != nullptr && validId (message.payload (0)))
                mProcessor->onParameterChanged (message.payload (0), message.payloadFloat (1),
                                                message.payloadFloat (2), message.payload (3) != 0);
            break;
        case KernelEventCode::parameterSettled:
            if (mProcessor != nullptr && validId (message.payload (0)))
                mProcessor->onParameterSettled (message.payload (0), message.payloadFloat (1));
            break;
        case KernelEventCode::undoRedo:
            if (mProcessor != nullptr)
            {
                if (message.payload (0) == kUndoRedoUndo)
                    mProcessor->undo();
                else
                    mProcessor->redo();
            }
            break;
        case KernelEventCode::patternAction:
            // Needs the event word plus 56 / 4 = 14 image words, so 15 in all; a shorter record is
            // ignored. The pointer leads into the message's own words and holds only as long as
            // the message does.
            if (mActions != nullptr && message.wordCount() >= 1 + kPatternActionImageBytes / 4)
                mActions->patternActionEvent (reinterpret_cast<const uint8_t*> (&message.words[1]));
            break;
        case KernelEventCode::erase:
            if (mActions != nullptr)
                mActions->eraseEvent (message.payload (0), message.payload (1));
            break;
        case KernelEventCode::copy:
            if (mActions != nullptr)
            {
                int32_t pairs[8];
                // Pairs a short record did not carry come out as zeros.
                for (int i = 0; i < 8; ++i)
                    pairs[i] = message.payload (i);
                mActions->copyEvent (pairs);
            }
            break;
        case KernelEventCode::recordSession:
            if (mActions != nullptr)
                mActions->recordSessionEvent();
            break;
        case KernelEventCode::saveProject:
            if (mHub != nullptr)
                mHub->saveCurrentProject();
            break;
        case KernelEventCode::cancelKitPush:
            if (mHub != nullptr)
                mHub->cancelKitPush();
            break;
        case KernelEventCode::applyKit:
            if (mHub != nullptr)
                mHub->applyKitToEngine();
            break;
        case KernelEventCode::songAction:
            if (mActions != nullptr && message.wordCount() >= 1 + kSongActionImageBytes / 4)
                mActions->songActionEvent (reinterpret_cast<const uint8_t*> (&message.words[1]));
            break;
        default:
            break;
    }

    // Tested after the switch, so an editor that was closed by one of the calls above is not used.
    if (mEditor == nullptr)
        return;
    if (code == KernelEventCode::midiLearn)
    {
        // Byte 2 is 0 for a controller and 1 for a note; other kinds are ignored. The return keeps
        // this code out of the general dispatch below.
        const auto kind = commandByte (w, 2);
        if (kind <= 1)
            mEditor->midiLearnFeedback (kind == 1, static_cast<int> (commandByte (w, 3)));
        return;
    }
    mEditor->dispatchKernelEvent (code, message.words.data(), message.wordCount());
}

} // namespace KORVANE_TAVIK_LOWBREL
