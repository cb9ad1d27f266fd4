/*
 * Turns typed arguments into complete command messages: a byte length in word 0, a command word in
 * word 1 and any payload after it. The makers share one order: refuse bad arguments where they
 * can, clear the message, then fill it in. Clearing comes first because packBytes ORs into the
 * words and because words left unfilled must read 0. Module data takes two steps, planModuleData
 * to cut the image and then makeModuleDataPiece for each piece.
 */
#include "engine/commands/CommandBuilders.h"

#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{
namespace
{
    // Keeps the low byte, so out-of-range arguments wrap: 256 becomes 0 and -1 becomes 0xFF.
    constexpr uint32_t low8 (int v) noexcept { return static_cast<uint32_t> (v) & 0xFFu; }

    /** Packs n bytes into the words from `first` on, least significant byte first. */
    void packBytes (CommandMessage& out, int first, const uint8_t* bytes, int n) noexcept
    {
        // With i = 5 the byte goes to word first + 1, shifted left by 8.
        for (int i = 0; i < n; ++i)
            out.words[first + (i >> 2)] |= static_cast<uint32_t> (bytes[i]) << (8 * (i & 3));
    }
}

void makeMidiCommand (CommandMessage& out, uint32_t opcode, int status, int data1, int data2) noexcept
{
    clearCommandMessage (out);
    out.words[kMessageLengthWord] = 4;
    out.words[kMessageCommandWord] = makeCommandWord (opcode, low8 (status), low8 (data1), low8 (data2));
}

bool makeCommandWithBytes (CommandMessage& out, uint32_t commandWord, int n, const void* bytes) noexcept
{
    // A null pointer is accepted only with n = 0, when packBytes reads nothing. The refusal comes
    // before the clear, so out is then unchanged.
    if (n < 0 || n > kMaxMessagePayloadBytes || (n > 0 && bytes == nullptr))
        return false;
    clearCommandMessage (out);
    out.words[kMessageLengthWord] = static_cast<uint32_t> (n) + 4;
    out.words[kMessageCommandWord] = commandWord;
    packBytes (out, kMessagePayloadWord, static_cast<const uint8_t*> (bytes), n);
    return true;
}

bool makeSetParameter (CommandMessage& out, int id, float value, bool controllerFeedback, bool notifyHost,
                       bool notifyGui, bool kernelFlag, bool trackGesture) noexcept
{
    if (id < 0 || id > 0xFFFF)
        return false;
    const uint32_t flags = (controllerFeedback ? SetParameterFlag::controllerFeedback : 0u)
                         | (notifyHost ? SetParameterFlag::notifyHost : 0u)
                         | (notifyGui ? SetParameterFlag::notifyGui : 0u)
                         | (kernelFlag ? SetParameterFlag::kernelFlag : 0u)
                         | (trackGesture ? SetParameterFlag::trackGesture : 0u);
    clearCommandMessage (out);
    out.words[kMessageLengthWord] = 8;
    // The id is split low byte first: 0x1234 gives byte 1 = 0x34 and byte 2 = 0x12.
    out.words[kMessageCommandWord] = makeCommandWord (CommandOpcode::setParameter, low8 (id), low8 (id >> 8), flags);
    // Copies the float's bit pattern; an assignment would convert the value to an integer.
    std::memcpy (&out.words[kMessagePayloadWord], &value, sizeof (float));
    return true;
}

void makeConnectionValue (CommandMessage& out, uint32_t opcode, int track, int index, int value) noexcept
{
    clearCommandMessage (out);
    // Four command bytes plus two value bytes; the upper half of the payload word lies outside the
    // body.
    out.words[kMessageLengthWord] = 6;
    out.words[kMessageCommandWord] = makeCommandWord (opcode, low8 (track), 0, low8 (index));
    out.words[kMessagePayloadWord] = static_cast<uint32_t> (value) & 0xFFFFu;
}

void makeSetConnection (CommandMessage& out, int track, int index, const uint16_t (&connection)[8]) noexcept
{
    clearCommandMessage (out);
    out.words[kMessageLengthWord] = 20;
    out.words[kMessageCommandWord] = makeCommandWord (CommandOpcode::setConnection, low8 (track), 0, low8 (index));
    // A pair 0x1111, 0x2222 becomes 0x22221111.
    for (int i = 0; i < 4; ++i)
        out.words[kMessagePayloadWord + i] = static_cast<uint32_t> (connection[2 * i])
                                           | static_cast<uint32_t> (connection[2 * i + 1]) << 16;
}

void makeRemoveConnection (CommandMessage& out, int track, int index) noexcept
{
    clearCommandMessage (out);
    out.words[kMessageLengthWord] = 4;
    out.words[kMessageCommandWord] = makeCommandWord (CommandOpcode::removeConnection, low8 (track), 0, low8 (index));
}

void makeModuleSlotCommand (CommandMessage& out, int track, int kind, int type, int instance) noexcept
{
    clearCommandMessage (out);
    out.words[kMessageLengthWord] = 8;
    out.words[kMessageCommandWord] = makeCommandWord (CommandOpcode::moduleSlot, low8 (track), low8 (kind), low8 (type));
    out.words[kMessagePayloadWord] = static_cast<uint32_t> (instance);
}

void makeProgramLoadCommand (CommandMessage& out, uint32_t opcode, int track, int flags) noexcept
{
    clearCommandMessage (out);
    out.words[kMessageLengthWord] = 4;
    // Track 0 gives 0x80 and track 3 gives 0x83.
    out.words[kMessageCommandWord] = makeCommandWord (opcode, low8 (0x80 + track), low8 (flags), 0);
}

void makeAudioCommand4cc (CommandMessage& out, int track, int slot, const uint8_t* indices,
                          const int32_t* values) noexcept
{
    int n = 0;
    // The count stops at the first zero byte, so word index 0 cannot be sent.
    if (indices != nullptr)
        while (n < 4 && indices[n] != 0)
            ++n;
    if (values == nullptr)
        n = 0;

    clearCommandMessage (out);
    // Command word, one word of packed indices and n values: 16 bytes for n = 2. The index word is
    // there even when n = 0, giving 8. extendedCommandLength works out the same length from n in
    // byte 3.
    out.words[kMessageLengthWord] = static_cast<uint32_t> (4 * n + 8);
    out.words[kMessageCommandWord] = makeCommandWord (CommandOpcode::writeModuleWords, low8 (track), low8 (slot),
                                                      static_cast<uint32_t> (n));
    packBytes (out, kMessagePayloadWord, indices, n);
    for (int i = 0; i < n; ++i)
        out.words[kMessagePayloadWord + 1 + i] = static_cast<uint32_t> (values[i]);
}

bool planModuleData (int byteCount, ModuleDataPlan& plan) noexcept
{
    // An odd count would lose its last byte; more than 256 pieces would
    // wrap the one-byte piece index and land pieces on earlier ones.
    if (byteCount < 0 || (byteCount & 1) != 0 || byteCount > kMaxModuleDataBytes)
        return false;
    plan.words = byteCount / 2;
    // Rounds up: 240 bytes are 120 words, cut into pieces of 58, 58 and 4. An empty image gives 0
    // pieces.
    plan.pieces = (plan.words + kModuleDataPieceWords - 1) / kModuleDataPieceWords;
    return true;
}

// The caller must keep piece within 0..plan.pieces - 1 and pass an image that holds all the
// planned words, as neither is checked here.
void makeModuleDataPiece (CommandMessage& out, int type, int level, int track, int instance,
                          const uint8_t* image, const ModuleDataPlan& plan, int piece, bool rawCopy) noexcept
{
    const int wordsBefore = piece * kModuleDataPieceWords;
    const bool last = piece == plan.pieces - 1;
    const int pieceWords = last ? plan.words - wordsBefore : kModuleDataPieceWords;

    clearCommandMessage (out);
    out.words[kMessageLengthWord] = static_cast<uint32_t> (2 * pieceWords + 8);
    out.words[kMessageCommandWord] = makeCommandWord (rawCopy ? CommandOpcode::moduleDataRaw : CommandOpcode::moduleData,
                                                      low8 (track), low8 (level), low8 (type));
    // The count includes the four 16-bit words taken by the command and header words, so doubling
    // it gives the body length: a full piece has 58 + 4 = 62, or 124 bytes. It lands in the sixth
    // body byte, where the parser's length-header state reads it.
    out.words[kMessagePayloadWord] = makeCommandWord (low8 (instance), static_cast<uint32_t> (pieceWords + 4),
                                                      last ? 1u : 0u, static_cast<uint32_t> (piece));
    packBytes (out, kMessagePayloadWord + 1, image + 2 * wordsBefore, 2 * pieceWords);
}

void makeGuiEvent (CommandMessage& out, int subCode, int b, int c) noexcept
{
    clearCommandMessage (out);
    out.words[kMessageLengthWord] = 4;
    out.words[kMessageCommandWord] = makeCommandWord (CommandOpcode::guiEvent, low8 (subCode), low8 (b), low8 (c));
}

} // namespace KORVANE_TAVIK_LOWBREL
