#pragma once

#include "engine/commands/CommandMessage.h"
#include "modules/context/ModuleEvents.h"

#include <array>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

class AudioKernelProxy;
class KernelMessenger;

/** The engine-to-GUI events carried on ring 2 and read by the kernel event
    dispatcher. Byte 0 of the event word is the type; type 83 carries a
    sub-code in byte 1 and two small arguments in bytes 2 and 3.

    Word 0 sizes the record: events written through the kernel's outgoing
    box count word 0 itself (8 + payload bytes), events posted straight on
    ring 2 do not (4 + payload bytes). The dispatcher uses it only to size
    its copy, and every writer leaves the words past its payload at 0, so a
    reader of a shorter form sees 0 there. */
namespace KernelEventType
{
    constexpr int parameterValue = 12;
    constexpr int midiDisplay = 18;
    constexpr int subCoded = 83;
    constexpr int tracksLoaded = 90;
    constexpr int tracksReady = 93;
} // namespace KernelEventType

namespace KernelEventCode
{
    constexpr int ledEcho = 2;
    constexpr int controllerFeedback = 3;
    constexpr int patternSelect = 11;
    constexpr int bankSelect = 12;
    constexpr int cancelKitPush = 13;
    constexpr int applyKit = 20;
    constexpr int meter = 23;
    constexpr int midiLearn = 24;
    constexpr int parameterChanged = 34;
    constexpr int parameterSettled = 35;
    constexpr int undoRedo = 38;
    constexpr int patternAction = 39;
    constexpr int erase = 40;
    constexpr int copy = 41;
    constexpr int recordSession = 42;
    constexpr int saveProject = 43;
    constexpr int songAction = 45;
    constexpr int clockBeat = 46;
    /** Written by the LFO module itself (layout with LfoValueEvent). */
    constexpr int lfoValue = LfoValueEvent::subCode;
} // namespace KernelEventCode

static_assert (kModuleEventType == KernelEventType::subCoded, "module events are sub-coded events");

/** ParameterValueEvent byte 3 bits. */
constexpr int kParameterValueNotifyGui = 1;
constexpr int kParameterValueNotifyHost = 2;

/** UndoRedoEvent payload: 1 undoes, any other value redoes. */
constexpr int32_t kUndoRedoUndo = 1;
constexpr int32_t kUndoRedoRedo = 2;

/** EraseEvent: what is erased. */
enum class EraseTarget : int32_t { pad = 1, pattern = 2, bank = 3, motionLane = 4 };

/** CopyEvent pair kinds. */
constexpr int32_t kCopyPairPattern = 2;
constexpr int32_t kCopyPairBank = 3;

/** Bytes of the action images sub-codes 39 and 45 carry (8 leading bytes unread). */
constexpr int kPatternActionImageBytes = 56;
constexpr int kSongActionImageBytes = 32;
constexpr int kMeterEventWords = 11;

/** One event before it is written: the event word and its payload words. */
struct KernelEvent
{
    static constexpr int kMaxPayloadWords = kCommandMessageWords - 2;

    uint32_t word = 0;
    int payloadWords = 0;
    std::array<uint32_t, kMaxPayloadWords> payload {};

    int type() const noexcept { return static_cast<int> (word & 0xFFu); }
    int subCode() const noexcept { return static_cast<int> (commandByte (word, 1)); }
};

//==============================================================================
// Builders, one per event of the table. Out-of-range arguments are cut to
// their field width; nothing here allocates.

KernelEvent makeParameterValueEvent (int id, float value, bool notifyGui, bool notifyHost) noexcept;
KernelEvent makeMidiDisplayEvent (int status, int data1, int data2) noexcept;
KernelEvent makeTracksLoadedEvent (int trackMask) noexcept;
KernelEvent makeTracksReadyEvent (int trackMask) noexcept;

KernelEvent makeLedEchoEvent (int led, int value) noexcept;
/** The text is cut to 120 bytes (the payload's room). */
KernelEvent makeControllerFeedbackEvent (const char* text, int length) noexcept;
KernelEvent makePatternSelectEvent (int pattern, int bank) noexcept;
KernelEvent makeBankSelectEvent (int bank) noexcept;
KernelEvent makeMeterEvent (const uint32_t (&levels)[kMeterEventWords]) noexcept;
/** isNote false: a controller number; true: a note number. */
KernelEvent makeMidiLearnEvent (bool isNote, int number) noexcept;
/** The processor's change begin: 24 bytes with the host-gesture word. */
KernelEvent makeParameterChangedEvent (int id, float startValue, float value, bool hostGesture) noexcept;
/** The engine's answer to a gesture commit whose value still moved: 20 bytes,
    start = the engine's current value, value 0, no gesture word (reads as 0). */
KernelEvent makeParameterStillMovingEvent (int id, float currentValue) noexcept;
KernelEvent makeParameterSettledEvent (int id, float value) noexcept;
KernelEvent makeUndoRedoEvent (int32_t which) noexcept;
KernelEvent makePatternActionEvent (const uint8_t (&image)[kPatternActionImageBytes]) noexcept;
KernelEvent makeEraseEvent (EraseTarget what, int32_t index) noexcept;
/** Four (kind, value) pairs. */
KernelEvent makeCopyEvent (const int32_t (&pairs)[8]) noexcept;
KernelEvent makeRecordSessionEvent() noexcept;
KernelEvent makeSaveProjectEvent() noexcept;
KernelEvent makeSongActionEvent (const uint8_t (&image)[kSongActionImageBytes]) noexcept;
KernelEvent makeClockBeatEvent() noexcept;

//==============================================================================
/** Straight on ring 2 (audio thread only): word 0 = 4 + payload bytes. */
bool postKernelEvent (AudioKernelProxy& proxy, const KernelEvent& event) noexcept;
/** From any other thread, through the worker event ring. */
bool postKernelEventOffAudioThread (AudioKernelProxy& proxy, const KernelEvent& event);
/** Into the kernel's outgoing box (audio thread): word 0 = 8 + payload bytes.
    False when the box is full. */
bool writeKernelEvent (KernelMessenger& messenger, const KernelEvent& event) noexcept;
/** The outgoing-box form into a whole record of the box (33 words), every
    word past the event cleared: so the engine's 20-byte change event, which
    has no gesture word, reads 0 (no gesture) where the 24-byte form has it. */
void fillOutgoingRecord (uint32_t* record, const KernelEvent& event) noexcept;

} // namespace KORVANE_TAVIK_LOWBREL
