#pragma once

#include "engine/commands/CommandFifo.h"
#include "engine/commands/CommandMessage.h"
#include "engine/commands/CommandParser.h"
#include "engine/kernel/KernelMessenger.h"

namespace KORVANE_TAVIK_LOWBREL
{

class KernelGlobals;
class KQCommandQueue;

/** The rings the kernel parses, each with its own parser state: a command
    left incomplete at the end of one ring is continued only by that ring. */
enum class CommandStream : int
{
    audioRing = 0,
    guiRing = 1
};

/** The generic engine: programs, voices, command FIFO and interpreter. */
class KernelBase : public KernelMessenger
{
public:
    KernelBase();
    ~KernelBase() override;

    /** Returns the engine to its state after initialise. */
    virtual void reset();

    /** One-time set-up, before the first block. */
    virtual bool initialise();

    /** 0 accepts the command word. */
    virtual int vetoCommand (uint32_t word);

    /** True when the MIDI filter takes the message; the base takes nothing.
        source is the opcode the message arrived with. Audio thread. */
    virtual bool filterMidi (uint8_t status, uint8_t data1, uint8_t data2, int source);

    /** A note on or off for the tracks (0x12 | status << 8 | key << 16 |
        velocity << 24), played before this block's audio. Audio thread; the
        base has no tracks to play. */
    virtual void noteToTracks (uint32_t word);

    /** -1: not handled. */
    virtual int handleProductCommand (uint32_t word);

    virtual int bindPrograms() = 0;
    virtual void resetUnits() = 0;

    KernelGlobals* globals() const noexcept { return mGlobals; }

    //==========================================================================
    // Command parser (audio thread, at block start).

    /** One byte of a ring message body; results as CommandParser. */
    int parseCommandByte (CommandStream stream, uint8_t byte) noexcept;

    /** byteCount bytes of a body (byte i is byte i & 3 of word i >> 2);
        returns the last result and stops at the first error. */
    int parseCommandBytes (CommandStream stream, const uint32_t* body, int byteCount) noexcept;

    /** The body of a ring message, its length checked against the message. */
    int parseCommandMessage (CommandStream stream, const CommandMessage& message) noexcept;

    /** Pops and parses messages until the ring is empty or the command FIFO
        is full (later messages then wait in the ring); returns the number of
        messages taken. */
    int drainCommandRing (CommandStream stream, KQCommandQueue& ring) noexcept;

    //==========================================================================
    // Command FIFO (audio thread).

    int fifoPushWord (uint32_t word) noexcept { return mCommandFifo.pushWord (word); }
    int fifoPushWords (const uint32_t* words, int n) noexcept { return mCommandFifo.pushWords (words, n); }
    void fifoCommit() noexcept { mCommandFifo.commit(); }
    void fifoRollback() noexcept { mCommandFifo.rollback(); }
    uint32_t fifoPopWord() noexcept { return mCommandFifo.popWord(); }
    uint32_t fifoPeekWord() const noexcept { return mCommandFifo.peekWord(); }
    bool fifoPopWords (uint32_t* out, int n) noexcept { return mCommandFifo.popWords (out, n); }
    const CommandFifo& commandFifo() const noexcept { return mCommandFifo; }

    /** The timing pair of the last timed note per MIDI channel (0-15). */
    int32_t noteTimingA (int channel) const noexcept { return mNoteTimingA[channel & 0x0F]; }
    int32_t noteTimingB (int channel) const noexcept { return mNoteTimingB[channel & 0x0F]; }

protected:
    KernelGlobals* mGlobals = nullptr;

    /** Set while a load of all tracks runs: notes do not reach the tracks. */
    uint8_t mLoadingAll = 0;

    int32_t mNoteTimingA[16] {};
    int32_t mNoteTimingB[16] {};

private:
    /** Hands the parser's notes and MIDI to this kernel. */
    class ParserHooks final : public CommandParserClient
    {
    public:
        explicit ParserHooks (KernelBase& kernel) noexcept : mKernel (kernel) {}
        bool filterMidi (uint8_t status, uint8_t data1, uint8_t data2, int source) override;
        void noteToTracks (uint32_t word) override;
        bool isLoadingAll() const override;
        void setNoteTiming (int channel, int32_t timingA, int32_t timingB) override;

    private:
        KernelBase& mKernel;
    };

    CommandParser& parserFor (CommandStream stream) noexcept
    {
        return mParsers[stream == CommandStream::guiRing ? 1 : 0];
    }

    CommandParser mParsers[2];
    CommandFifo mCommandFifo;
    ParserHooks mParserHooks { *this };
};

} // namespace KORVANE_TAVIK_LOWBREL
