#pragma once

#include "engine/commands/CommandMessage.h"

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

class CommandFifo;

/** Results of the command parser. */
enum : int
{
    kParseTaken = 0,        ///< byte taken, command incomplete (or consumed without being queued)
    kParseComplete = 1,     ///< a command was completed
    kParseFifoFull = -1,    ///< no room in the command FIFO: the command was dropped whole
    kParseNoLengthRule = -2,///< extended opcode without a length rule
    kParseBadLength = -3    ///< a length no command can have (beyond 256 words, or shorter than what was read)
};

/** Opcodes whose MIDI status, data 1 and data 2 are in bytes 1-3. */
constexpr uint32_t kOpHostMidi = 0x12;
constexpr uint32_t kOpAudioMidi = 0x5B;
constexpr uint32_t kOpControllerMidi = 0x5C;
/** Timed note: completed in the parser, never queued. */
constexpr uint32_t kOpTimedNote = 0x51;
/** Module-slot command: sent short, with its payload word behind it. */
constexpr uint32_t kOpModuleSlot = 0x22;
/** Product command: the sub-code is bits 8-14 of the command word. */
constexpr uint32_t kOpProductCommand = 0x53;
/** Product sub-code, no payload: the host parameters are applied again
    (queued after a load's modules, in the same ring). */
constexpr int kReapplyHostParametersSubCode = 50;
/** Product sub-code, no payload: an open view starts (byte 3 bit 7 set) or
    stops following the values of module slot byte 3 bits 0-6 of track
    byte 2 (1..16). Changes nothing stored. */
constexpr int kWatchModuleValuesSubCode = 51;
constexpr uint32_t kWatchModuleValuesOn = 0x80;
/** Release a voice at once: queued only by the engine's voice assignment,
    which keeps the voice list in step with it; from a ring it would free a
    voice the list still holds, so the parser refuses it in either form. */
constexpr uint32_t kOpReleaseVoiceNow = 0x50;
/** Set if the body length comes from the opcode's length rule. */
constexpr uint32_t kExtendedBit = 0x80;

/** The longest command the parser can hold: 256 words, command word included. */
constexpr int kParserBufferWords = 256;
constexpr int kMaxCommandBytes = 4 * kParserBufferWords;

/** Body length in bytes (command word included) of an extended command, from
    the opcode's length rule; -1 when the opcode has none. For the opcodes
    whose length is read from body byte 5 this returns 0 (see
    isLengthHeaderOpcode). */
int extendedCommandLength (uint32_t commandWord) noexcept;

/** 0x16, 0x46, 0x47, 0x48: the length is 2 x body byte 5. */
constexpr bool isLengthHeaderOpcode (uint32_t opcode) noexcept
{
    return opcode == 0x16 || opcode == 0x46 || opcode == 0x47 || opcode == 0x48;
}

/** Opcodes whose interpreter handler takes payload words after the command
    word. Their short form (bit 7 clear) brings none, so queued alone the
    interpreter would take the next command as its payload; the parser
    refuses it (0x22, sent short, is read together with its payload word). */
constexpr bool takesPayload (uint32_t opcode) noexcept
{
    switch (opcode)
    {
        case 0x0C: case 0x0D: case 0x0E: case 0x0F: case 0x1A: case 0x1B: case 0x22: case 0x24:
        case 0x2C: case 0x33: case 0x45: case 0x47: case 0x48: case 0x4E: case 0x52: case 0x54:
            return true;
        default:
            return false;
    }
}

constexpr uint32_t productSubCode (uint32_t commandWord) noexcept
{
    return (commandWord >> 8) & 0x7F;
}

/** The product sub-codes that read payload words: 3 (display text), 14
    (sample assignment), 15 (preview source), 36 (parameter settle). */
constexpr bool productSubCodeTakesPayload (uint32_t subCode) noexcept
{
    return subCode == 3 || subCode == 14 || subCode == 15 || subCode == 36;
}

/** The short form of this command word has no payload it could carry, yet
    its handler would read some: the parser refuses it. */
constexpr bool shortFormNeedsPayload (uint32_t commandWord) noexcept
{
    const uint32_t opcode = commandWord & 0x7F;
    if (opcode == kOpProductCommand)
        return productSubCodeTakesPayload (productSubCode (commandWord));
    return takesPayload (opcode);
}

/** Commands only the engine itself may queue (see kOpReleaseVoiceNow). */
constexpr bool isEngineOnlyOpcode (uint32_t opcode) noexcept
{
    return opcode == kOpReleaseVoiceNow;
}

/** What the parser hands on to the engine. Called on the audio thread from
    inside the parse. */
class CommandParserClient
{
public:
    virtual ~CommandParserClient() = default;

    /** True when the MIDI filter takes the message (it is then consumed). */
    virtual bool filterMidi (uint8_t status, uint8_t data1, uint8_t data2, int source) = 0;

    /** A note on or off for the tracks: 0x12 | status << 8 | key << 16 | velocity << 24. */
    virtual void noteToTracks (uint32_t word) = 0;

    /** While a load of all tracks runs, notes are dropped. */
    virtual bool isLoadingAll() const = 0;

    /** The timing pair of a timed note, already shifted into place. */
    virtual void setNoteTiming (int channel, int32_t timingA, int32_t timingB) = 0;
};

/** Reassembles commands from the byte stream of ring message bodies (a
    command may span messages, a message may hold several commands), routes
    MIDI notes to the client and appends every other complete command to the
    command FIFO, committed whole. The state survives between messages and
    blocks; it is reset after every complete command and every error.
    Audio thread only; one parser per source ring, so that a command split
    over two messages of one ring is never completed by another ring's bytes. */
class CommandParser
{
public:
    /** One byte of a body. */
    int parseByte (uint8_t byte, CommandFifo& fifo, CommandParserClient& client) noexcept;

    /** byteCount bytes of a body (byte i is byte i & 3 of word i >> 2; the
        caller guarantees they are readable); returns the last result. Stops
        at the first error: the rest of the body is dropped, since after a
        broken command its bytes cannot be told apart from payload. */
    int parseBytes (const uint32_t* body, int byteCount, CommandFifo& fifo, CommandParserClient& client) noexcept;

    /** The body of a ring message. A message whose word 0 claims more than a
        message holds is dropped whole (and ends any command it would have
        continued) with kParseBadLength. */
    int parseMessage (const CommandMessage& message, CommandFifo& fifo, CommandParserClient& client) noexcept;

    /** The most FIFO words that parsing byteCount more bytes can commit: the
        words of the command held so far, and fewer than one word per two
        bytes after them (a command is at least 4 bytes and gives one word per
        4 of them plus one partial last word). Lets a caller make sure of the
        room before it takes a message it could not put back. */
    int mostWordsFor (int byteCount) const noexcept { return mBufferCount + 2 + (byteCount + 1) / 2; }

    /** Drops a partly received command. */
    void reset() noexcept;

    /** True between commands. */
    bool isIdle() const noexcept { return mState == kHeader && mByteCount == 0; }

private:
    enum : int32_t { kHeader = 1, kLengthHeader = 2, kPayload = 3 };

    int parseHeaderByte (uint8_t byte, CommandFifo& fifo, CommandParserClient& client) noexcept;
    int parseShortCommand (CommandFifo& fifo, CommandParserClient& client) noexcept;
    int completeCommand (CommandFifo& fifo, CommandParserClient& client) noexcept;
    void accumulate (uint8_t byte) noexcept;
    bool append (uint32_t word) noexcept;

    int32_t mState = kHeader;
    int32_t mByteCount = 0;
    int32_t mExpectedLength = 0;
    uint32_t mCommandWord = 0;
    int32_t mOpcode = 0;
    uint32_t mWordAccumulator = 0;
    int32_t mBytesToWord = 4;
    uint32_t mBuffer[kParserBufferWords] {};
    int32_t mBufferCount = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL
