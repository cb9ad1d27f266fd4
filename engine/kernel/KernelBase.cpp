/*
 * Queues and executes the command words that control the kernel. Words enter one FIFO, either from
 * the stream parsers or from queueCommand, and executeCommands pops them one at a time and lets
 * executeOne dispatch on the opcode. Handlers write to the programs, the globals or the per-track
 * state kept here. Those with empty or refusing bodies are left for a derived kernel to supply.
 * initialise binds the programs and passes them the shared pools and records. A command's payload
 * follows it in the FIFO, so whoever handles the command must also consume its payload.
 */
#include "engine/kernel/KernelBase.h"

#include "data/chunks/ModuleChunkRecords.h"
#include "engine/commands/CommandBuilders.h"
#include "engine/commands/KQCommandQueue.h"
#include "modules/context/KernelGlobals.h"
#include "engine/kernel/QMXProgram.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/kit/KitSettingsUnits.h"
#include "modules/program/ProgramHeader.h"
#include "vocabulary/ModuleSlot.h"

#include <algorithm>
#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    constexpr uint32_t kOutgoingCommandOpcode = 0x26;
    /** Bytes of an outgoing record: the 33 words of a ring message. */
    constexpr int kOutgoingRecordBytes = 4 * kCommandMessageWords;
    /** The program's mode bits in its header's settings word. */
    constexpr uint32_t kProgramModeMask = 0x7;

    // A raw 0 becomes -0.5, 8128 becomes 0 and 16256 becomes 0.5 when a control is divided by this
    // and lowered by 0.5.
    constexpr float kControlFullScale = 16256.0f;

    // A drain at a block start, with the FIFO empty, can always take the
    // next message, however much of a long command its parser holds.
    static_assert (CommandFifo::kCapacityWords - KernelBase::kEngineCommandReserve
                       >= kParserBufferWords + 2 + (static_cast<int> (kMaxMessageBodyBytes) + 1) / 2,
                   "the drain must always make progress");

    // The number of 32-bit words in the slot's state record, used as the upper bound for writes by
    // word index.
    int stateWordCount (int slot) noexcept
    {
        return getModuleEngineStateSize (moduleTypeOfSlot (slot)) / EngineStateWord::Bytes;
    }
}

KernelBase::KernelBase()
{
    for (int t = 0; t < kTracks; ++t)
        mNoteRings[t].track = static_cast<uint8_t> (t);
    // The outputs point at the shared silent block from the start, so a reader finds valid samples
    // before anything is bound.
    for (int i = 0; i < kOutputBuffers; ++i)
    {
        mOutputs[i] = sharedSilentBlock();
        mOutputSamples[i] = sharedSilentBlock()->samples();
    }
}

KernelBase::~KernelBase() = default;

void KernelBase::reset()
{
    resetUnits();
}

bool KernelBase::initialise()
{
    if (mGlobals != nullptr)
        mGlobals->blockStart = readPerformanceCounter();

    for (int i = 0; i < kOutputBuffers; ++i)
    {
        mOutputs[i] = sharedSilentBlock();
        mOutputSamples[i] = sharedSilentBlock()->samples();
    }
    if (mGlobals != nullptr)
        mGlobals->baseKernel = this;

    clearProgramExtensions();
    if (mVoicePoolId == 1)
    {
        // Taken before the programs are bound and initialised, so that mInitialResources keeps the
        // figures from before that work.
        mFreeResources = readFreeResources();
        mInitialResources = mFreeResources;
    }

    // Comes before the loop, which works on the entries of mPrograms.
    bindPrograms();
    for (int t = 0; t < kTracks; ++t)
    {
        mTrackBusy[t] = 0;
        // Emptied first, because the program is handed this array just below and must not find
        // pointers from an earlier run.
        std::memset (mTrackModules[t], 0, sizeof mTrackModules[t]);
        if (QMXProgram* p = mPrograms[t])
        {
            if (mGlobals != nullptr)
                mGlobals->programStates[t] = p->stateTable();
            p->initialise (t, mVoiceRecords, mTrackModules[t], mProgramRecords[t], mGlobals, mPools);
        }
    }
    return true;
}

// Refuses nothing here. A negative result from a derived kernel makes executeCommands stop with
// the command still in the FIFO.
int KernelBase::vetoCommand (uint32_t)
{
    return 0;
}

void KernelBase::releaseSamples (int) {}

void KernelBase::setParameter (int, float, bool, bool, bool, bool, bool) {}

bool KernelBase::filterMidi (uint8_t, uint8_t, uint8_t, int)
{
    return false;
}

void KernelBase::noteToTracks (uint32_t) {}

// A negative result means the opcode is unknown, and executeOne then discards the command's
// payload.
int KernelBase::handleProductCommand (uint32_t)
{
    return -1;
}

void KernelBase::clearProgramExtensions()
{
    mProgramExtensions[0] = nullptr;
}

ModuleInstance* KernelBase::engineModuleRecord (int)
{
    return nullptr;
}

// With no record here, writes addressed to track number 0 consume their payload and change
// nothing.
ModuleEngineState* KernelBase::moduleRecord (int)
{
    return nullptr;
}

void KernelBase::startNoteVoices (int, int, int, uint32_t, bool) {}
void KernelBase::releaseNoteVoices (int, int, uint32_t) {}
void KernelBase::releaseVoiceNow (int) {}
void KernelBase::releaseVoiceUnlessStarting (int, int) {}
void KernelBase::beginProgramLoad (int, bool, int) {}
void KernelBase::endProgramLoad (int) {}
// Without its own handling, the last load of a series ends like the others.
void KernelBase::endLastProgramLoad (int track) { endProgramLoad (track); }
void KernelBase::moduleDataBlock (int, int, int, int, const uint32_t*, int) {}
void KernelBase::emptyProgram (int, bool) {}
void KernelBase::setConnection (int, int, const uint32_t*) {}
void KernelBase::removeConnection (int, int) {}
void KernelBase::queueTrackVoiceRelease (int) {}
void KernelBase::releaseTrackVoices (int) {}

void KernelBase::silenceAllTracks() noexcept
{
    for (int t = 0; t < kTracks; ++t)
    {
        queueTrackVoiceRelease (t);
        applyTrackGate (t, 0);
        clearTrackNotes (t);
    }
}

void KernelBase::applyTrackGate (int track, int value)
{
    if (QMXProgram* p = mPrograms[track & 15])
        p->setGate (value);
}

// A pool that is not there leaves its part of the row at the row's initial values.
ResourceRow KernelBase::readFreeResources() const noexcept
{
    ResourceRow row;
    if (mBufferPool != nullptr)
    {
        row.blockBuffers = static_cast<int16_t> (mBufferPool->freeBlockCount());
        row.smallBuffers = static_cast<int16_t> (mBufferPool->freeSmallCount());
    }
    if (mPools != nullptr)
        for (int i = 0; i < ModulePoolSet::kPoolCount; ++i)
            row.pools[i] = mPools->freeCount (i);
    return row;
}

//==============================================================================
int KernelBase::parseCommandByte (CommandStream stream, uint8_t byte) noexcept
{
    // The parser is chosen by stream, but the streams' finished commands meet in the one FIFO and
    // share the same hooks.
    return parserFor (stream).parseByte (byte, mCommandFifo, mParserHooks);
}

int KernelBase::parseCommandBytes (CommandStream stream, const uint32_t* body, int byteCount) noexcept
{
    return parserFor (stream).parseBytes (body, byteCount, mCommandFifo, mParserHooks);
}

int KernelBase::parseCommandMessage (CommandStream stream, const CommandMessage& message) noexcept
{
    return parserFor (stream).parseMessage (message, mCommandFifo, mParserHooks);
}

// Moves messages from the ring to the FIFO while the longest result of the next one would fit. A
// message that might not fit stays in the ring for a later call. Returns how many were taken.
int KernelBase::drainCommandRing (CommandStream stream, KQCommandQueue& ring) noexcept
{
    CommandParser& parser = parserFor (stream);
    int taken = 0;
    CommandMessage message;
    while (ring.peek (message))
    {
        // The length word comes from the message itself, so it is capped before it enters the
        // space calculation.
        const auto bodyBytes = static_cast<int> (std::min (message.words[kMessageLengthWord], kMaxMessageBodyBytes));
        // The reserve is held back from ring messages only; queueCommand may use it, so the
        // kernel's own commands find room even when the rings are full.
        if (mCommandFifo.freeCount() - kEngineCommandReserve < parser.mostWordsFor (bodyBytes))
            break;
        ring.pop (message);
        ++taken;
        parser.parseMessage (message, mCommandFifo, mParserHooks);
    }
    return taken;
}

// All or nothing: the command word and its payload must fit together, because a command without
// its payload would take the next commands for it.
bool KernelBase::queueCommand (uint32_t word, const uint32_t* payload, int payloadWords) noexcept
{
    if (payloadWords < 0 || mCommandFifo.freeCount() < 1 + payloadWords)
        return false;
    mCommandFifo.pushWord (word);
    if (payloadWords > 0)
        mCommandFifo.pushWords (payload, payloadWords);
    // Committed once after the last word, so that the command and its payload become available
    // together.
    mCommandFifo.commit();
    return true;
}

//==============================================================================
bool KernelBase::pushTrackNote (int track, uint32_t word) noexcept
{
    if (track < 0 || track >= kTracks)
        return false;
    TrackNoteRing& ring = mNoteRings[track];
    // A full ring is left as it is. A caller that must not lose the note has to take an entry out
    // first, as noteToTracks does.
    if (ring.count >= TrackNoteRing::kEntries)
        return false;
    ring.entries[ring.writeIndex] = word;
    ring.writeIndex = static_cast<uint8_t> ((ring.writeIndex + 1) % TrackNoteRing::kEntries);
    ++ring.count;
    return true;
}

// The track index is not checked here; it must lie in 0 to kTracks - 1.
void KernelBase::setTrackBusy (int track, bool busy) noexcept
{
    const int32_t value = busy ? 1 : 0;
    if (mTrackBusy[track] != value)
    {
        mTrackBusy[track] = value;
        // Set on a change in either direction, not when the same state is sent again.
        mNotesPending[track] = 1;
    }
}

//==============================================================================
uint32_t* KernelBase::allocOutgoingCommand (int b1, int b2, int b3, int d0, int d1, int n) noexcept
{
    // Two header words go before the n payload bytes, hence the 8: with a record of 132 bytes, n
    // may be at most 124.
    if (n < 0 || n + 8 > kOutgoingRecordBytes)
        return nullptr;
    uint32_t* record = allocOutgoingMessage (static_cast<size_t> (n + 8));
    if (record == nullptr)
        return nullptr;
    record[0] = makeCommandWord (kOutgoingCommandOpcode, static_cast<uint32_t> (b1), static_cast<uint32_t> (b2),
                                 static_cast<uint32_t> (b3));
    // Packs d0 into bits 0 to 7, d1 into bits 8 to 15 and n above them: 1, 2 and 4 give
    // 0x00040201.
    record[1] = (static_cast<uint32_t> (d0) & 0xFFu) | (static_cast<uint32_t> (d1) & 0xFFu) << 8
              | (static_cast<uint32_t> (n) & 0xFFFFu) << 16;
    // The caller fills in the payload from here; the two header words are already written.
    return record + 2;
}

// Track number 0 stands for the kernel's own records, numbers from 1 up for the tracks. Null when
// the number or the track has no program behind it, so callers must test the result.
ModuleEngineState* KernelBase::moduleAt (int trackNumber, int slot) noexcept
{
    if (trackNumber == 0)
        return moduleRecord (slot);
    const int t = trackIndexOf (trackNumber);
    if (t < 0 || mPrograms[t] == nullptr)
        return nullptr;
    return mPrograms[t]->moduleState (slot);
}

// Commands count tracks from 1: number 1 gives index 0, while 0 and numbers above kTracks give -1.
int KernelBase::trackIndexOf (int trackNumber) noexcept
{
    return trackNumber >= 1 && trackNumber <= kTracks ? trackNumber - 1 : -1;
}

//==============================================================================
int KernelBase::executeCommands() noexcept
{
    int result = 0;
    // Microseconds per counter tick: a counter running at 10 MHz gives 0.1, so 250 ticks are 25
    // microseconds.
    const double toMicros = 1.0e6 / static_cast<double> (mGlobals != nullptr && mGlobals->counterFrequency > 0
                                                             ? mGlobals->counterFrequency
                                                             : performanceCounterFrequency());
    while (mCommandFifo.filledCount() != 0)
    {
        const int64_t t0 = readPerformanceCounter();
        // The word is only looked at, not popped, so a vetoed command stays first in the FIFO and
        // is offered again on the next call.
        if (vetoCommand (mCommandFifo.peekWord()) < 0)
            return -2;

        const uint32_t word = mCommandFifo.popWord();
        result = executeOne (word);

        // Subtracted as unsigned values, which gives the right distance even across a wrap of the
        // counter.
        const auto ticks = static_cast<uint64_t> (readPerformanceCounter()) - static_cast<uint64_t> (t0);
        const auto elapsed = static_cast<float> (static_cast<double> (ticks) * toMicros);
        // One entry per 7-bit opcode, holding the longest time seen. The extended bit is masked
        // off, so both forms of an opcode share an entry.
        float& kept = mMaxCommandTime[word & 0x7F];
        if (elapsed > kept)
            kept = elapsed;
    }
    return result;
}

// True means the opcode is one of the voice commands, even if the command was ignored because its
// track is not ready or it names another voice pool.
bool KernelBase::runVoiceCommand (uint32_t word, uint32_t voiceSet) noexcept
{
    const uint32_t opcode = word & 0x7F;
    const int b1 = static_cast<int> (commandByte (word, 1));
    const int b2 = static_cast<int> (commandByte (word, 2));
    const int b3 = static_cast<int> (commandByte (word, 3));
    switch (opcode)
    {
        case 0x1A:
        case 0x33:
        case 0x4E:
        case 0x1B:
        {
            // The byte holds a track index counted from 0 and a voice pool id: 0x31 is track index
            // 3 in pool 1. Unlike the other track commands it does not pass through trackIndexOf.
            const int t = b1 >> 4;
            if (mLoadState[t] != kLoadReady || (b1 & 0x0F) != mVoicePoolId)
                return true;
            // The remaining three opcodes start voices; 0x33 differs from the other two by the
            // last argument.
            if (opcode == 0x1B)
                releaseNoteVoices (t, b2, voiceSet);
            else
                startNoteVoices (t, b2, b3, voiceSet, opcode == 0x33);
            return true;
        }

        case 0x50:
            if (b1 == mVoicePoolId && b2 < kVoices)
                releaseVoiceNow (b2);
            return true;

        case 0x42:
        {
            const int t = b1 & 0x0F;
            // Remembered even while the track is not ready. The program gets the value only when
            // it is loaded, and mAppliedGate records what it was last given here.
            mGate[t] = b2;
            if (mLoadState[t] == kLoadReady)
            {
                applyTrackGate (t, b2);
                mAppliedGate[t] = b2;
            }
            return true;
        }

        default:
            return false;
    }
}

// Does not test for an empty FIFO: it relies on commands being queued together with their payload.
// Handlers must call it even when they then ignore the command, or the payload would run as the
// next command.
uint32_t KernelBase::takePayload() noexcept
{
    return mCommandFifo.popWord();
}

void KernelBase::skipPayloadOf (uint32_t word) noexcept
{
    // A refused extended command still owns the payload its length rule
    // gave it; read as commands, those words would run as whatever they
    // happen to look like.
    if ((word & kExtendedBit) == 0)
        return;
    int length = extendedCommandLength (word);
    if (length < 0)
        return;
    const uint32_t opcode = word & 0x7F;
    // For these opcodes the length stands in the payload's first word, which is only peeked
    // because the loop below still has to remove it.
    if (isLengthHeaderOpcode (opcode))
        length = 2 * static_cast<int> (commandByte (mCommandFifo.peekWord(), 1));
    // Rounds the bytes up to words and leaves out the command word, which is already popped: 20
    // bytes give 4 payload words.
    int words = (length + 3) / 4 - 1;
    while (words-- > 0 && mCommandFifo.filledCount() > 0)
        mCommandFifo.popWord();
}

// Returns 0 except where handleProductCommand supplies a positive result.
int KernelBase::executeOne (uint32_t word) noexcept
{
    const uint32_t opcode = word & 0x7F;
    const int b1 = static_cast<int> (commandByte (word, 1));
    const int b2 = static_cast<int> (commandByte (word, 2));
    const int b3 = static_cast<int> (commandByte (word, 3));
    const int track = trackIndexOf (b1);
    // Commands that touch a program's cables need an active track with a program; for others the
    // payload is consumed and nothing happens.
    const bool trackPlays = track >= 0 && isTrackActive (track) && mPrograms[track] != nullptr;

    switch (opcode)
    {
        case 0x0C:
        {
            const float value = floatFromBits (takePayload());
            // The parameter number has its low byte in b1 and its high byte in b2: 0x34 and 0x12
            // give 0x1234. The flags are not passed in bit order: bit 2 goes first, then bits 0,
            // 1, 3 and 4.
            setParameter (static_cast<int> ((word >> 8) & 0xFFFF), value, (b3 & 0x04) != 0, (b3 & 0x01) != 0,
                          (b3 & 0x02) != 0, (b3 & 0x08) != 0, (b3 & 0x10) != 0);
            return 0;
        }

        case 0x0D:
        case 0x0E:
        case 0x2C:
        {
            // Taken before the track is tested, so the FIFO stays in step when the command is
            // dropped.
            const uint32_t value = takePayload();
            if (! trackPlays)
                return 0;
            QMXProgram& p = *mPrograms[track];
            if (opcode == 0x0D)
                p.setConnectionAmountAt (b3, value);
            else if (opcode == 0x0E)
                p.setConnectionValueAt (b3, value);
            else
                p.setConnectionPolarityAt (b3, value);
            return 0;
        }

        case 0x0F:
        {
            // Four words hold the eight stored 16-bit values of a cable. They are removed from the
            // FIFO even if the track does not play.
            uint32_t words[4];
            for (auto& w : words)
                w = takePayload();
            if (trackPlays)
                setConnection (track, b3, words);
            return 0;
        }

        case 0x10:
            if (trackPlays)
                removeConnection (track, b3);
            return 0;

        case 0x12:
        case 0x5B:
        case 0x5C:
            handleMidiCommand (static_cast<int> (opcode), static_cast<uint8_t> (b1), static_cast<uint8_t> (b2),
                               static_cast<uint8_t> (b3));
            return 0;

        case 0x14:
        case 0x15:
            if (track >= 0)
                mTrackEnabled[track] = opcode == 0x15 ? 1 : 0;
            return 0;

        case 0x1A:
        case 0x33:
        case 0x4E:
        case 0x1B:
            runVoiceCommand (word, takePayload());
            return 0;

        case 0x21:
            // The top bit of b1 is a flag, so only its low seven bits name the track. b2 and b3
            // form a 16-bit number, high byte first: 1 and 2 give 258.
            beginProgramLoad (b1 & 0x7F, (b1 & 0x80) != 0, (b2 << 8) + b3);
            return 0;

        case 0x22:
            // The payload has no use here but must still leave the FIFO.
            takePayload();
            return 0;

        case 0x23:
            if ((b2 & kLastEndLoadFlag) != 0)
                endLastProgramLoad (b1 & 0x7F);
            else
                endProgramLoad (b1 & 0x7F);
            return 0;

        case 0x24:
        {
            const uint32_t payload = takePayload();
            if (track < 0 || b2 >= KernelGlobals::kControlsPerTrack || mGlobals == nullptr)
                return 0;
            // The tables hold one run of kControlsPerTrack entries per track, so b2 has to stay
            // below that number or it would reach the next track's run.
            const int entry = track * KernelGlobals::kControlsPerTrack + b2;
            // One payload carries two values for the same control, the low half for table A and
            // the high half for table B.
            mGlobals->trackControlsA[entry] = static_cast<float> (payload & 0xFFFF) / kControlFullScale - 0.5f;
            mGlobals->trackControlsB[entry] = static_cast<float> (payload >> 16) / kControlFullScale - 0.5f;
            return 0;
        }

        case 0x2D:
            silenceAllTracks();
            return 0;

        // Accepted without effect. Listing them keeps them away from handleProductCommand.
        case 0x18: case 0x19:
        case 0x3B: case 0x43: case 0x44: case 0x4B: case 0x51: case 0x58: case 0x59:
            return 0;

        case 0x42:
            runVoiceCommand (word, 0);
            return 0;

        case 0x45:
        {
            const uint32_t payload = takePayload();
            if (mGlobals != nullptr)
                mGlobals->globalControl = static_cast<float> (payload & 0xFFFF) / kControlFullScale - 0.5f;
            return 0;
        }

        case 0x47:
        case 0x48:
        {
            // The body length (command word included) is twice body byte 5.
            uint32_t data[kParserBufferWords];
            data[0] = takePayload();
            const int length = 2 * static_cast<int> (commandByte (data[0], 1));
            int count = 1;
            // The first word is already in data, so count starts at 1. A length byte of 12 means
            // 24 bytes, which is 5 payload words after the command word. The loop also ends when
            // the buffer is full or the FIFO runs empty.
            const int total = (length + 3) / 4 - 1;
            while (count < total && count < kParserBufferWords && mCommandFifo.filledCount() > 0)
                data[count++] = takePayload();
            moduleDataBlock (static_cast<int> (opcode), b1, b2, b3, data, count);
            return 0;
        }

        case 0x4A:
        case 0x4D:
            emptyProgram (b1, opcode == 0x4A);
            return 0;

        case 0x4C:
            releaseVoiceUnlessStarting (b1, b2);
            return 0;

        case 0x50:
            runVoiceCommand (word, 0);
            return 0;

        case 0x52:
        {
            const uint32_t payload = takePayload();
            // Here b1 is a MIDI channel counted from 0, not a track number counted from 1; the
            // arrays are the same ones that ParserHooks::setNoteTiming fills.
            if (b1 > 15)
                return 0;
            // Scales the 16-bit value by 256: 1 becomes 256, and the largest, 65535, becomes
            // 16776960, which still fits the signed type.
            mNoteTimingA[b1] = static_cast<int32_t> ((payload & 0xFFFF) << 8);
            mNoteTimingB[b1] = static_cast<int32_t> ((payload >> 16) << 8);
            return 0;
        }

        case 0x54:
            return writeModuleWords (b1, b2, b3);

        case 0x55:
            if (track >= 0)
                setTrackBusy (track, b2 != 0);
            return 0;

        case 0x56:
        {
            constexpr int kWord = 11;
            // The size of the slot's own type decides whether the word exists; a shorter record is
            // left alone.
            if (ModuleEngineState* state = moduleAt (b1, b2); state != nullptr && kWord < stateWordCount (b2))
                setEngineStateWord (*state, kWord, static_cast<uint32_t> (b3));
            return 0;
        }

        default:
        {
            const int handled = handleProductCommand (word);
            if (handled < 0)
                skipPayloadOf (word);
            return handled < 0 ? 0 : handled;
        }
    }
}

// The payload is one word of index bytes followed by count values. Values are taken from the FIFO
// in full even when the module has no record or an index is refused, so that the next command is
// read from the right place.
int KernelBase::writeModuleWords (int trackNumber, int slot, int count) noexcept
{
    ModuleEngineState* state = moduleAt (trackNumber, slot);
    const uint32_t indices = takePayload();
    const int type = moduleTypeOfSlot (slot);
    const int words = state != nullptr ? stateWordCount (slot) : 0;

    for (int i = 0; i < count; ++i)
    {
        const uint32_t value = takePayload();
        // Four index bytes at most; the header words (the globals pointer and
        // the slot's identity) are not the module's values.
        if (state == nullptr || i >= 4)
            continue;
        // Value i goes to the word named by index byte i: with indices 0x0705 the first value is
        // meant for word 5 and the second for word 7.
        const int index = static_cast<int> (commandByte (indices, i));
        if (index < EngineStateWord::FirstValue || index >= words)
            continue;

        if (type == typeCode (ModuleType::ProgramHeader))
        {
            // Read before and after the write, so the comparison holds whichever word was written.
            const uint32_t before = engineStateWord (*state, ProgramHeaderState::Settings);
            setEngineStateWord (*state, index, value);
            const uint32_t after = engineStateWord (*state, ProgramHeaderState::Settings);
            const int t = trackIndexOf (trackNumber);
            // Only a change of the mode bits ends the notes: settings going from 0x09 to 0x0A
            // release the voices, while 0x09 to 0x19 differs outside the mask and lets them sound
            // on.
            if (t >= 0 && ((before ^ after) & kProgramModeMask) != 0)
            {
                releaseTrackVoices (t);
                clearTrackNotes (t);
            }
        }
        else if (type == typeCode (ModuleType::GlobalKernelSettings) && trackNumber == 0)
        {
            setEngineStateWord (*state, index, value);
            if (index == GlobalKernelSettingsState::Tempo)
            {
                // Kept beside the global value so that it can be restored when Sync goes back to
                // 0.
                mKeptTempo = floatFromBits (value);
                if (mGlobals != nullptr)
                    mGlobals->tempo = mKeptTempo;
            }
            else if (index == GlobalKernelSettingsState::Sync && mGlobals != nullptr)
            {
                // Turning Sync on stores the present tempo and turning it off brings that back:
                // with 120 stored, a tempo that drifted to 97 in between returns to 120.
                if (value != 0)
                    mKeptTempo = mGlobals->tempo;
                else
                    mGlobals->tempo = mKeptTempo;
            }
        }
        else
        {
            setEngineStateWord (*state, index, value);
        }
    }
    return 0;
}

//==============================================================================
bool KernelBase::ParserHooks::filterMidi (uint8_t status, uint8_t data1, uint8_t data2, int source)
{
    return mKernel.filterMidi (status, data1, data2, source);
}

void KernelBase::ParserHooks::noteToTracks (uint32_t word)
{
    mKernel.noteToTracks (word);
}

bool KernelBase::ParserHooks::isLoadingAll() const
{
    return mKernel.mLoadingAll != 0;
}

void KernelBase::ParserHooks::setNoteTiming (int channel, int32_t timingA, int32_t timingB)
{
    // The mask keeps the index within 0 to 15, the range that command 0x52 also accepts.
    mKernel.mNoteTimingA[channel & 0x0F] = timingA;
    mKernel.mNoteTimingB[channel & 0x0F] = timingB;
}

} // namespace KORVANE_TAVIK_LOWBREL
