/*
 * Packs engine events into a command word plus a short payload of 32-bit words, then hands them to
 * a proxy or writes them as message records. The make functions fill a KernelEvent by value; small
 * arguments go into the command word, while floats, ids of sub-coded events and raw images go into
 * the payload. The order in which words are added is the message layout, so a change there has to
 * be matched by whatever reads the event. The post and write functions derive byte lengths from
 * payloadWords, which must therefore agree with what was stored.
 */
#include "engine/bridge/KernelEvents.h"

#include "engine/commands/AudioKernelProxy.h"
#include "engine/kernel/KernelMessenger.h"

#include <algorithm>
#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// Copies the bit pattern rather than converting the number: 1.0f becomes 0x3F800000, not 1. The
// reader has to reverse it the same way.
uint32_t floatBits (float value) noexcept
{
    uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

KernelEvent subCoded (int code, int b2 = 0, int b3 = 0) noexcept
{
    KernelEvent e;
    e.word = makeCommandWord (static_cast<uint32_t> (KernelEventType::subCoded), static_cast<uint32_t> (code),
                              static_cast<uint32_t> (b2), static_cast<uint32_t> (b3));
    return e;
}

void addWord (KernelEvent& e, uint32_t w) noexcept
{
    // A word beyond the limit is dropped without notice, which keeps payloadWords a valid index
    // bound.
    if (e.payloadWords < KernelEvent::kMaxPayloadWords)
        e.payload[static_cast<size_t> (e.payloadWords++)] = w;
}

// Writes from the start of the payload and sets the word count instead of adding to it, so it
// would overwrite words added earlier.
void addBytes (KernelEvent& e, const void* bytes, int count) noexcept
{
    count = std::clamp (count, 0, 4 * KernelEvent::kMaxPayloadWords);
    std::memcpy (e.payload.data(), bytes, static_cast<size_t> (count));
    // Rounds up to whole words: 5 bytes take 2 words. The exact byte count is lost here and has to
    // travel elsewhere if the reader needs it.
    e.payloadWords = (count + 3) / 4;
}

KernelEvent withMask (int type, int mask) noexcept
{
    KernelEvent e;
    // The type takes the low byte and the mask bits 8 to 23, so mask 0x8001 adds 0x800100. The
    // type must fit in 8 bits or it would run into the mask.
    e.word = static_cast<uint32_t> (type) | (static_cast<uint32_t> (mask) & 0xFFFFu) << 8;
    return e;
}
} // namespace

KernelEvent makeParameterValueEvent (int id, float value, bool notifyGui, bool notifyHost) noexcept
{
    KernelEvent e;
    const uint32_t bits = (notifyGui ? kParameterValueNotifyGui : 0) | (notifyHost ? kParameterValueNotifyHost : 0);
    // The id fills bits 8 to 23 and the notify bits start at bit 24. Id 300 (0x12C) without notify
    // bits adds 0x012C00 to the type.
    e.word = static_cast<uint32_t> (KernelEventType::parameterValue) | (static_cast<uint32_t> (id) & 0xFFFFu) << 8
             | bits << 24;
    addWord (e, floatBits (value));
    return e;
}

KernelEvent makeMidiDisplayEvent (int status, int data1, int data2) noexcept
{
    KernelEvent e;
    e.word = makeCommandWord (static_cast<uint32_t> (KernelEventType::midiDisplay), static_cast<uint32_t> (status),
                              static_cast<uint32_t> (data1), static_cast<uint32_t> (data2));
    return e;
}

KernelEvent makeTracksLoadedEvent (int trackMask) noexcept { return withMask (KernelEventType::tracksLoaded, trackMask); }
KernelEvent makeTracksReadyEvent (int trackMask) noexcept { return withMask (KernelEventType::tracksReady, trackMask); }

KernelEvent makeLedEchoEvent (int led, int value) noexcept { return subCoded (KernelEventCode::ledEcho, led, value); }

KernelEvent makeControllerFeedbackEvent (const char* text, int length) noexcept
{
    length = text == nullptr ? 0 : std::clamp (length, 0, 4 * (KernelEvent::kMaxPayloadWords - 1));
    // The command word carries the exact length, because the payload size only tells whole words:
    // 5 and 8 characters both take 2.
    auto e = subCoded (KernelEventCode::controllerFeedback, length);
    addBytes (e, text, length);
    return e;
}

KernelEvent makePatternSelectEvent (int pattern, int bank) noexcept
{
    return subCoded (KernelEventCode::patternSelect, pattern, bank);
}

KernelEvent makeBankSelectEvent (int bank) noexcept { return subCoded (KernelEventCode::bankSelect, bank); }

KernelEvent makeMeterEvent (const uint32_t (&levels)[kMeterEventWords]) noexcept
{
    auto e = subCoded (KernelEventCode::meter);
    for (uint32_t w : levels)
        addWord (e, w);
    return e;
}

KernelEvent makeMidiLearnEvent (bool isNote, int number) noexcept
{
    return subCoded (KernelEventCode::midiLearn, isNote ? 1 : 0, number);
}

// The payload order of id, start value, value and gesture matches the parameters of
// KernelEventProcessor::onParameterChanged.
KernelEvent makeParameterChangedEvent (int id, float startValue, float value, bool hostGesture) noexcept
{
    auto e = subCoded (KernelEventCode::parameterChanged);
    addWord (e, static_cast<uint32_t> (id));
    addWord (e, floatBits (startValue));
    addWord (e, floatBits (value));
    addWord (e, hostGesture ? 1u : 0u);
    return e;
}

// Uses the same sub-code as makeParameterChangedEvent but adds three words instead of four, with
// the current value in the start value's place and zero in the value's. Adding a fourth word would
// remove the difference in length.
KernelEvent makeParameterStillMovingEvent (int id, float currentValue) noexcept
{
    auto e = subCoded (KernelEventCode::parameterChanged);
    addWord (e, static_cast<uint32_t> (id));
    addWord (e, floatBits (currentValue));
    addWord (e, floatBits (0.0f));
    return e;
}

KernelEvent makeParameterSettledEvent (int id, float value) noexcept
{
    auto e = subCoded (KernelEventCode::parameterSettled);
    addWord (e, static_cast<uint32_t> (id));
    addWord (e, floatBits (value));
    return e;
}

KernelEvent makeUndoRedoEvent (int32_t which) noexcept
{
    auto e = subCoded (KernelEventCode::undoRedo);
    addWord (e, static_cast<uint32_t> (which));
    return e;
}

KernelEvent makePatternActionEvent (const uint8_t (&image)[kPatternActionImageBytes]) noexcept
{
    auto e = subCoded (KernelEventCode::patternAction);
    // Copied as raw bytes, so the image's own layout is the message layout; 56 bytes make 14
    // payload words.
    addBytes (e, image, kPatternActionImageBytes);
    return e;
}

KernelEvent makeEraseEvent (EraseTarget what, int32_t index) noexcept
{
    auto e = subCoded (KernelEventCode::erase);
    addWord (e, static_cast<uint32_t> (what));
    // The cast keeps the bits of a negative index: -1 travels as 0xFFFFFFFF and reads back as -1
    // when taken as int32_t.
    addWord (e, static_cast<uint32_t> (index));
    return e;
}

KernelEvent makeCopyEvent (const int32_t (&pairs)[8]) noexcept
{
    auto e = subCoded (KernelEventCode::copy);
    for (int32_t w : pairs)
        addWord (e, static_cast<uint32_t> (w));
    return e;
}

KernelEvent makeRecordSessionEvent() noexcept { return subCoded (KernelEventCode::recordSession); }
KernelEvent makeSaveProjectEvent() noexcept { return subCoded (KernelEventCode::saveProject); }

KernelEvent makeSongActionEvent (const uint8_t (&image)[kSongActionImageBytes]) noexcept
{
    auto e = subCoded (KernelEventCode::songAction);
    addBytes (e, image, kSongActionImageBytes);
    return e;
}

KernelEvent makeClockBeatEvent() noexcept { return subCoded (KernelEventCode::clockBeat); }

//==============================================================================
bool postKernelEvent (AudioKernelProxy& proxy, const KernelEvent& event) noexcept
{
    // The proxy takes the payload length in bytes, without the 8 header bytes that
    // fillOutgoingRecord counts.
    return proxy.postEvent (event.word, 4 * event.payloadWords, event.payload.data());
}

// Not noexcept, unlike postKernelEvent, so an exception from the proxy call would reach the
// caller.
bool postKernelEventOffAudioThread (AudioKernelProxy& proxy, const KernelEvent& event)
{
    return proxy.postEventOffAudioThread (event.word, 4 * event.payloadWords, event.payload.data());
}

void fillOutgoingRecord (uint32_t* record, const KernelEvent& event) noexcept
{
    // Clears the full message size, not just the part in use, so no words of an earlier message
    // remain behind a short payload. The record needs room for kCommandMessageWords words however
    // short the event is.
    std::fill (record, record + kCommandMessageWords, 0u);
    // The length covers the two header words as well: 2 payload words give 8 + 8 = 16 bytes.
    record[kMessageLengthWord] = static_cast<uint32_t> (8 + 4 * event.payloadWords);
    record[kMessageCommandWord] = event.word;
    std::copy_n (event.payload.begin(), event.payloadWords, record + kMessagePayloadWord);
}

bool writeKernelEvent (KernelMessenger& messenger, const KernelEvent& event) noexcept
{
    uint32_t* record = messenger.allocOutgoingMessage (static_cast<size_t> (8 + 4 * event.payloadWords));
    // Without a record nothing is written and the event is not kept, so repeating it is up to the
    // caller.
    if (record == nullptr)
        return false;
    fillOutgoingRecord (record, event);
    return true;
}

} // namespace KORVANE_TAVIK_LOWBREL
