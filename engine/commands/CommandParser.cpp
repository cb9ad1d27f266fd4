/*
 * Assembles commands from a stream of bytes and passes them on whole. parseByte keeps its place in
 * mState, so a command may be spread over several calls: four header bytes first, then, where the
 * form calls for it, a length header or payload. Finished commands are pushed to the FIFO and
 * committed, while notes go to the client instead. After a completed, dropped or refused command,
 * reset() makes the next byte the start of a new one.
 */
#include "engine/commands/CommandParser.h"

#include "engine/commands/CommandFifo.h"

namespace KORVANE_TAVIK_LOWBREL
{

// Gives the total length in bytes, the command word's four included, or -1 when there is no rule.
// The result can be too short or too long to parse, so parseHeaderByte checks it.
int extendedCommandLength (uint32_t commandWord) noexcept
{
    const uint32_t b1 = commandByte (commandWord, 1);
    const uint32_t b3 = commandByte (commandWord, 3);
    switch (commandWord & 0x7Fu)
    {
        case 0x0C: case 0x24: case 0x51: case 0x52: return 8;
        case 0x0D: case 0x0E: case 0x2C: case 0x45: return 6;
        case 0x0F: case 0x11:                       return 20;
        // With byte 1 = 2 this is 36 bytes.
        case 0x17:                                  return static_cast<int> (b1 * 16 + 4);
        case 0x22:                                  return 5;
        case 0x2E: case 0x2F: case 0x30:            return 88;
        // Bytes 2 and 3 hold the length itself, low byte first.
        case 0x53:                                  return static_cast<int> (commandWord >> 16);
        case 0x54:                                  return static_cast<int> (b3 * 4 + 8);
        case 0x16: case 0x46: case 0x47: case 0x48: return 0;
        case 0x2D: case 0x55: case 0x56:            return 4;
        // 0x50 is engine-only (kOpReleaseVoiceNow) and has no rule.
        default:                                    return -1;
    }
}

void CommandParser::reset() noexcept
{
    mState = kHeader;
    mByteCount = 0;
    mExpectedLength = 0;
    mCommandWord = 0;
    mBufferCount = 0;
    mBytesToWord = 4;
    mWordAccumulator = 0;
}

void CommandParser::accumulate (uint8_t byte) noexcept
{
    // Bytes enter at the top and move down, so 0x11, 0x22, 0x33, 0x44 end as 0x44332211.
    mWordAccumulator = (mWordAccumulator >> 8) | (static_cast<uint32_t> (byte) << 24);
    --mBytesToWord;
}

bool CommandParser::append (uint32_t word) noexcept
{
    if (mBufferCount >= kParserBufferWords)
        return false;
    mBuffer[mBufferCount++] = word;
    return true;
}

int CommandParser::parseByte (uint8_t byte, CommandFifo& fifo, CommandParserClient& client) noexcept
{
    ++mByteCount;

    switch (mState)
    {
        case kHeader:
            return parseHeaderByte (byte, fifo, client);

        case kLengthHeader:
            accumulate (byte);
            if (mByteCount == 6)
            {
                // The sixth byte counts the whole command in 16-bit words: 62 means 124 bytes.
                mExpectedLength = 2 * static_cast<int32_t> (byte);
                // Shorter than the six bytes already read: it could never
                // complete and would swallow the commands behind it.
                if (mExpectedLength < 6)
                {
                    reset();
                    return kParseBadLength;
                }
                mState = kPayload;
                // At 6 nothing is left to read, and the payload state would wait for a count
                // already passed.
                if (mExpectedLength == 6)
                    return completeCommand (fifo, client);
            }
            return kParseTaken;

        case kPayload:
        default:
            accumulate (byte);
            if (mBytesToWord == 0)
            {
                // A full word is stored before the length test, so completeCommand has only a
                // partial word left to flush.
                if (! append (mWordAccumulator))
                {
                    reset();
                    return kParseBadLength;
                }
                mBytesToWord = 4;
            }
            if (mByteCount != mExpectedLength)
                return kParseTaken;
            return completeCommand (fifo, client);
    }
}

int CommandParser::parseHeaderByte (uint8_t byte, CommandFifo& fifo, CommandParserClient& client) noexcept
{
    if (mByteCount == 1)
    {
        mOpcode = byte & 0x7F;
        mBufferCount = 0;
    }
    mCommandWord = (mCommandWord >> 8) | (static_cast<uint32_t> (byte) << 24);
    if (mByteCount < 4)
        return kParseTaken;

    if ((mCommandWord & kExtendedBit) == 0)
        return parseShortCommand (fifo, client);

    append (mCommandWord);
    const int length = extendedCommandLength (mCommandWord);
    if (length < 0)
    {
        reset();
        return kParseNoLengthRule;
    }
    // Tested before the range check, because a command whose length is still to come may have a
    // rule of 0, which that check refuses.
    if (isLengthHeaderOpcode (static_cast<uint32_t> (mOpcode)))
    {
        mState = kLengthHeader;
        return kParseTaken;
    }
    // A declared length beyond what the parser can hold, or below the
    // command word, is refused now rather than after it has eaten the
    // commands that follow.
    if (length < 4 || length > kMaxCommandBytes)
    {
        reset();
        return kParseBadLength;
    }
    mExpectedLength = length;
    if (length == 4)
        return completeCommand (fifo, client);
    mState = kPayload;
    return kParseTaken;
}

int CommandParser::parseShortCommand (CommandFifo& fifo, CommandParserClient& client) noexcept
{
    mExpectedLength = 4;
    const auto opcode = static_cast<uint32_t> (mOpcode);

    if (opcode == kOpHostMidi || opcode == kOpAudioMidi || opcode == kOpControllerMidi)
    {
        const auto status = static_cast<uint8_t> (commandByte (mCommandWord, 1));
        const auto data1 = static_cast<uint8_t> (commandByte (mCommandWord, 2));
        const auto data2 = static_cast<uint8_t> (commandByte (mCommandWord, 3));
        if (client.filterMidi (status, data1, data2, static_cast<int> (opcode)))
        {
            reset();
            return kParseTaken;
        }
        const uint32_t kind = status & 0xF0u;
        // Note-off and note-on, on any channel; other MIDI messages carry on below.
        if (kind == 0x80 || kind == 0x90)
        {
            if (client.isLoadingAll())
            {
                reset();
                return kParseTaken;
            }
            // Notes bypass the FIFO so they sound in this very block.
            client.noteToTracks ((mCommandWord & 0xFFFFFF00u) | kOpHostMidi);
            reset();
            return kParseComplete;
        }
    }

    if (opcode == kOpModuleSlot)
    {
        // This command has bit 7 clear yet carries one more word, so the payload state and
        // completeCommand finish it.
        append (mCommandWord);
        mExpectedLength = 8;
        mState = kPayload;
        return kParseTaken;
    }
    if (shortFormNeedsPayload (mCommandWord) || isEngineOnlyOpcode (opcode))
    {
        reset();
        return kParseNoLengthRule;
    }

    if (fifo.pushWord (mCommandWord) != 0)
    {
        fifo.rollback();
        reset();
        return kParseFifoFull;
    }
    // commit() publishes everything pending, so the FIFO must hold no other writer's unfinished
    // words at this point.
    fifo.commit();
    reset();
    return kParseComplete;
}

int CommandParser::completeCommand (CommandFifo& fifo, CommandParserClient& client) noexcept
{
    // Flushes a partial last word. With length 5, one byte sits at the top of the accumulator, and
    // a shift of 24 brings it down with zeros above.
    if (mBytesToWord != 4 && ! append (mWordAccumulator >> (8 * mBytesToWord)))
    {
        reset();
        return kParseBadLength;
    }

    if (static_cast<uint32_t> (mOpcode) == kOpTimedNote)
    {
        if (! client.isLoadingAll())
        {
            // Bytes 1 to 3 of 0x03, 0x3C, 0x64 become the note-on word 0x643C9312, with the
            // channel merged into the status byte.
            const uint32_t command = mBuffer[0];
            const uint32_t payload = mBufferCount > 1 ? mBuffer[1] : 0u;
            const uint32_t channel = commandByte (command, 1) & 0x0Fu;
            client.noteToTracks (commandByte (command, 3) << 24 | commandByte (command, 2) << 16
                                 | channel << 8 | 0x9012u);
            // Each half of the payload is scaled by 256: 0x00200010 gives 0x1000 and 0x2000.
            client.setNoteTiming (static_cast<int> (channel),
                                  static_cast<int32_t> ((payload & 0xFFFFu) << 8),
                                  static_cast<int32_t> ((payload >> 16) << 8));
        }
        reset();
        return kParseComplete;
    }

    // pushWords writes all or nothing, so a failure needs no rollback.
    if (fifo.pushWords (mBuffer, mBufferCount) != 0)
    {
        reset();
        return kParseFifoFull;
    }
    fifo.commit();
    reset();
    return kParseComplete;
}

int CommandParser::parseBytes (const uint32_t* body, int byteCount, CommandFifo& fifo, CommandParserClient& client) noexcept
{
    int result = kParseTaken;
    for (int i = 0; i < byteCount; ++i)
    {
        result = parseByte (bodyByte (body, i), fifo, client);
        // A negative result drops the remaining bytes, while a command that merely lacks bytes is
        // kept for the next call.
        if (result < 0)
            return result;
    }
    return result;
}

int CommandParser::parseMessage (const CommandMessage& message, CommandFifo& fifo, CommandParserClient& client) noexcept
{
    const uint32_t length = message.words[kMessageLengthWord];
    // Checked before any body byte is read, as a larger length would run past the message's 33
    // words. The reset also drops a command left half-read by earlier calls.
    if (length > kMaxMessageBodyBytes)
    {
        reset();
        return kParseBadLength;
    }
    return parseBytes (&message.words[kMessageCommandWord], static_cast<int> (length), fifo, client);
}

} // namespace KORVANE_TAVIK_LOWBREL
