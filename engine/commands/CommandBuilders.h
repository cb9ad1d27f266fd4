#pragma once

#include "engine/commands/CommandMessage.h"

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** Opcodes (byte 0 of the command word as sent) of the typed commands. */
namespace CommandOpcode
{
    constexpr uint32_t hostMidi = 0x12;
    constexpr uint32_t audioMidi = 0x5B;
    constexpr uint32_t controllerMidi = 0x5C;
    constexpr uint32_t guiMidi = 0x5B;
    constexpr uint32_t setParameter = 0x8C;
    constexpr uint32_t setConnectionAmount = 0x8D;
    constexpr uint32_t setConnectionMode = 0xAC;
    constexpr uint32_t setConnection = 0x8F;
    constexpr uint32_t removeConnection = 0x10;
    constexpr uint32_t moduleSlot = 0x22;
    constexpr uint32_t beginProgramLoad = 0x21;
    constexpr uint32_t endProgramLoad = 0x23;
    constexpr uint32_t writeModuleWords = 0xD4;
    constexpr uint32_t moduleData = 0xC7;
    constexpr uint32_t moduleDataRaw = 0xC8;
    constexpr uint32_t midiDisplayEvent = 0x12;
    constexpr uint32_t guiEvent = 0x53;
}

/** Flag bits of a set-parameter command (byte 3 of its command word). */
namespace SetParameterFlag
{
    constexpr uint32_t controllerFeedback = 1u << 0;
    constexpr uint32_t notifyHost = 1u << 1;
    constexpr uint32_t notifyGui = 1u << 2;
    constexpr uint32_t kernelFlag = 1u << 3;
    constexpr uint32_t trackGesture = 1u << 4;
}

/** Module data travels in pieces of at most 58 16-bit words (116 bytes). */
constexpr int kModuleDataPieceWords = 58;
constexpr int kModuleDataPieceBytes = 2 * kModuleDataPieceWords;
/** The piece index is one byte, so an image has at most 256 pieces. */
constexpr int kMaxModuleDataPieces = 256;
constexpr int kMaxModuleDataBytes = kMaxModuleDataPieces * kModuleDataPieceBytes;

/** The message makers behind AudioKernelProxy's builders. Each writes a
    complete message into `out` (every word not named 0) and returns false
    when its arguments cannot form the message. They allocate nothing and may
    run on any thread. */

/** MIDI command: word 0 = 4, command word opcode | status | data1 | data2. */
void makeMidiCommand (CommandMessage& out, uint32_t opcode, int status, int data1, int data2) noexcept;

/** A ready command word with n (0..124) payload bytes from word 2 on. */
bool makeCommandWithBytes (CommandMessage& out, uint32_t commandWord, int n, const void* bytes) noexcept;

/** 0x8C: id 0..65535, the float in word 2, flags in byte 3. */
bool makeSetParameter (CommandMessage& out, int id, float value, bool controllerFeedback, bool notifyHost,
                       bool notifyGui, bool kernelFlag, bool trackGesture) noexcept;

/** 0x8D / 0xAC: the 16-bit value in the low half of word 2. */
void makeConnectionValue (CommandMessage& out, uint32_t opcode, int track, int index, int value) noexcept;

/** 0x8F: the connection's eight 16-bit words, two per word, the first in the low half. */
void makeSetConnection (CommandMessage& out, int track, int index, const uint16_t (&connection)[8]) noexcept;

/** 0x10. */
void makeRemoveConnection (CommandMessage& out, int track, int index) noexcept;

/** 0x22: the slot's kind (level), type and instance. */
void makeModuleSlotCommand (CommandMessage& out, int track, int kind, int type, int instance) noexcept;

/** 0x23's byte 2: the load's last end-load (builds under voices). */
constexpr int kLastEndLoadFlag = 1;

/** 0x21 / 0x23: byte 1 = 0x80 + track (0 = all tracks), byte 2 the flags. */
void makeProgramLoadCommand (CommandMessage& out, uint32_t opcode, int track, int flags = 0) noexcept;

/** 0xD4: up to four word indices (zero-terminated bytes) and their values. */
void makeAudioCommand4cc (CommandMessage& out, int track, int slot, const uint8_t* indices,
                          const int32_t* values) noexcept;

/** Geometry of a module data image sent in pieces. */
struct ModuleDataPlan
{
    int words = 0;
    int pieces = 0;
};

/** How an image of byteCount bytes is cut; false when it cannot be sent
    whole (odd, negative, or more than 256 pieces, since the piece index is
    one byte). */
bool planModuleData (int byteCount, ModuleDataPlan& plan) noexcept;

/** Piece `piece` of the image: 0xC7 (0xC8 when rawCopy); header word
    instance | (piece words + 4) << 8 | last << 16 | piece << 24; then the
    piece's 16-bit words. */
void makeModuleDataPiece (CommandMessage& out, int type, int level, int track, int instance,
                          const uint8_t* image, const ModuleDataPlan& plan, int piece, bool rawCopy) noexcept;

/** 0x53 event: word 0 = 4, sub-code, b, c in bytes 1-3. */
void makeGuiEvent (CommandMessage& out, int subCode, int b, int c) noexcept;

} // namespace KORVANE_TAVIK_LOWBREL
