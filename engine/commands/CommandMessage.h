#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

/** Every word of a free ring slot holds this; a message holding it anywhere
    can never be queued. */
constexpr uint32_t emptyMarker = 0xFAFAFAFAu;

constexpr int kCommandMessageWords = 33;

/** Word 0: byte length of the body that follows it. */
constexpr int kMessageLengthWord = 0;
/** Word 1: the command word, first word of the body. */
constexpr int kMessageCommandWord = 1;
/** Words 2-32: payload. */
constexpr int kMessagePayloadWord = 2;

/** The body (command word and payload) of a ring message: at most 128 bytes. */
constexpr uint32_t kMaxMessageBodyBytes = 4u * (kCommandMessageWords - 1);
/** Payload bytes after the command word. */
constexpr int kMaxMessagePayloadBytes = 4 * (kCommandMessageWords - 2);

/** Events written through the engine's outgoing box count word 0 in their
    length, so on the engine-to-GUI ring word 0 may reach 132. */
constexpr uint32_t kMaxEventRecordBytes = 4u * kCommandMessageWords;

/** One record of the command rings: 33 little-endian 32-bit words, the same
    layout in memory and in every ring. Word 0 is the byte length of the body,
    word 1 the command word (opcode in bits 0-6 of byte 0, bit 7 = length
    from the opcode's rule, bytes 1-3 small arguments), words 2.. the payload;
    words beyond the body are 0. */
struct CommandMessage
{
    uint32_t words[kCommandMessageWords];
};

static_assert (sizeof (CommandMessage) == 132, "ring records are 132 bytes");
static_assert (offsetof (CommandMessage, words) == 0, "word 0 opens the record");
static_assert (std::is_trivially_copyable_v<CommandMessage>, "ring records are copied by value");
static_assert (std::is_standard_layout_v<CommandMessage>, "ring records have a fixed layout");

/** Sets all 33 words to 0. */
inline void clearCommandMessage (CommandMessage& message) noexcept
{
    for (uint32_t& w : message.words)
        w = 0;
}

/** A zeroed message. */
inline CommandMessage emptyCommandMessage() noexcept
{
    CommandMessage m;
    clearCommandMessage (m);
    return m;
}

/** True when a word of the message equals emptyMarker (it cannot be queued). */
inline bool holdsEmptyMarker (const CommandMessage& message) noexcept
{
    for (uint32_t w : message.words)
        if (w == emptyMarker)
            return true;
    return false;
}

/** Command word from its four bytes, byte 0 the least significant. */
constexpr uint32_t makeCommandWord (uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3) noexcept
{
    return (b0 & 0xFFu) | (b1 & 0xFFu) << 8 | (b2 & 0xFFu) << 16 | (b3 & 0xFFu) << 24;
}

constexpr uint32_t commandByte (uint32_t word, int index) noexcept
{
    return (word >> (8 * index)) & 0xFFu;
}

/** Byte i of the body that starts at `body`: byte i & 3 of word i >> 2. */
constexpr uint8_t bodyByte (const uint32_t* body, int i) noexcept
{
    return static_cast<uint8_t> (body[i >> 2] >> (8 * (i & 3)));
}

} // namespace KORVANE_TAVIK_LOWBREL
