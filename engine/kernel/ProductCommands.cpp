/*
 * Runs the product commands of the kernel: handleProductCommand takes a command word and picks an
 * action by its sub-code, while a ProductPayload pops the words that follow from the same command
 * FIFO. Handlers must therefore read their payload in the order it was queued; what they leave is
 * skipped after the switch. The results go to the product host, the processor, the sequencer or
 * the sample server, or back out as records in the outgoing box. Calls to the product host are
 * dropped when none is set. Streams, listeners and preview sources arrive as raw pointers split
 * over two words, so whoever handles such a command also takes on the question of who deletes the
 * object.
 */
#include "engine/kernel/QMXSoftwareKernel.h"

#include "engine/commands/CommandParser.h"
#include "engine/kernel/AudioProcessorInterface.h"
#include "engine/kernel/ProductHooks.h"
#include "engine/kernel/SamplePreviewSource.h"
#include "engine/sequencer/SequencerEngine.h"
#include "modules/generators/Lfo.h"
#include "modules/samples/SampleServer.h"
#include "vocabulary/ModuleEngineState.h"
#include "vocabulary/ModuleSlot.h"

#include <algorithm>
#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    constexpr int kFirstPadParameter = 2403;
    constexpr int kParamBank = 2555;
    constexpr int kParamPattern = 2556;
    constexpr int kPadEventSource = 2;
    constexpr int kFirstSampleLayerSlot = 32;
    constexpr int kPreviewBlockSize = 32;
    constexpr int kMaxTextBytes = 128;
    // Kinds run from 0 to 38, which leaves 39 free to stand for all of them in kAllKinds.
    constexpr int kTrackParameterKinds = 39;
    constexpr int kAllKinds = 39;
    constexpr int kAllTracks = 16;

    constexpr uint32_t kParameterChangedWord = 0x2253;
    constexpr uint32_t kParameterSettledWord = 0x2353;
    // Event sizes count the length word itself: 20 bytes are five words, 16 bytes are four.
    constexpr int kParameterChangedBytes = 20;
    constexpr int kParameterSettledBytes = 16;

    /** Bytes 2-3 of a product command: the body length of its extended form,
        and the display text's length for sub-code 3. */
    int lengthField (uint32_t word) noexcept
    {
        return static_cast<int> (word >> 16);
    }

    // The length counts eight bytes ahead of the text, the command word and the flags word. A
    // length of 24 gives (24 - 8) / 4 = 4 text words; 8 or less gives none, and a trailing part of
    // a word is not counted.
    int textWordsOf (uint32_t word) noexcept
    {
        return std::max (lengthField (word) - 8, 0) / 4;
    }

    /** The payload words a command of the engine's own carries behind a
        short product word. */
    int shortFormPayloadWords (uint32_t word) noexcept
    {
        switch (productSubCode (word))
        {
            // The extra word holds the display flags that showControllerText reads before the
            // text.
            case 3:  return 1 + textWordsOf (word);
            case 14: return 6;
            case 15:
            case 36: return 2;
            default: return 0;
        }
    }

    // Joins a pointer sent as two 32-bit halves: low 0x10 and high 0x1 give 0x100000010. The high
    // half is widened before the shift, since shifting a 32-bit value by 32 is undefined. Nothing
    // checks the type, so T has to be the pointer type the sender split.
    template <typename T>
    T* pointerFrom (uint32_t low, uint32_t high) noexcept
    {
        const uint64_t bits = static_cast<uint64_t> (low) | static_cast<uint64_t> (high) << 32;
        return reinterpret_cast<T*> (static_cast<uintptr_t> (bits));
    }
}

/** The payload of one product command. An extended command's words are
    those its length gives, a short one's those its sub-code reads; a word
    the command does not have reads as 0, and what a handler leaves is
    skipped, so a wrong length never runs the next command as payload or a
    payload word as a command. */
class QMXSoftwareKernel::ProductPayload
{
public:
    // An extended length includes the command word and is rounded up to whole words: 24 bytes give
    // 27 / 4 - 1 = 5 payload words, and a length of 0 is held at none.
    ProductPayload (KernelBase& kernel, uint32_t word) noexcept
        : mKernel (kernel),
          mLeft ((word & kExtendedBit) != 0 ? std::max ((lengthField (word) + 3) / 4 - 1, 0)
                                            : shortFormPayloadWords (word))
    {
    }

    uint32_t next() noexcept
    {
        if (mLeft <= 0 || mKernel.commandFifo().filledCount() == 0)
            return 0;
        // Counted only when a word is really popped, so mLeft stays the number of words still owed
        // by the FIFO.
        --mLeft;
        return mKernel.fifoPopWord();
    }

    void skipRest() noexcept
    {
        while (mLeft > 0 && mKernel.commandFifo().filledCount() > 0)
            next();
    }

private:
    KernelBase& mKernel;
    int mLeft;
};

// Returns 0 for a command it knows, even when a missing host or processor meant nothing was done,
// and -1 for another opcode or an unknown sub-code.
int QMXSoftwareKernel::handleProductCommand (uint32_t word)
{
    if ((word & 0x7F) != kOpProductCommand)
        return -1;

    const int b2 = static_cast<int> (commandByte (word, 2));
    const int b3 = static_cast<int> (commandByte (word, 3));
    ProductPayload payload (*this, word);

    switch (productSubCode (word))
    {
        case 2:
            // Byte 2 is inverted on its way to the host: 0 switches the LED on, 1 switches it off,
            // and larger values are ignored.
            if (b2 < 2 && mProductHost != nullptr)
                mProductHost->setControllerLed (b3, b2 == 0 ? 1 : 0, false, true);
            break;

        case 3:
            showControllerText (word, payload);
            break;

        // Accepted without an action, so they return 0 instead of being reported as unknown.
        case 10:
        case 12:
        case 30:
            break;

        case 11:
            // The second argument is signed: byte 3 of 0xFF reaches the sequencer as -1.
            mSequencer->selectPattern (static_cast<uint8_t> (b2), static_cast<int8_t> (b3));
            break;

        case 13:
            mSampleServer->cancelPendingLoads();
            break;

        case 14:
            assignTrackSample (payload);
            break;

        case 15:
            setPreviewSource (payload);
            break;

        case 17:
            if (mProductHost != nullptr)
                mProductHost->showLoadedMessage (b2);
            break;

        case 31:
        case 32:
            // A pad press or release goes in as a MIDI note-on (0x90) or note-off (0x80) status.
            // Pad 5 becomes parameter 2403 + 5 = 2408, with byte 3 passed along as the event's
            // value.
            if (mProcessor != nullptr)
                mProcessor->handleControllerEvent (kFirstPadParameter + b2, productSubCode (word) == 31 ? 0x90 : 0x80,
                                                   b2, b3, 0, 0, kPadEventSource);
            break;

        case 33:
            if (mProductHost != nullptr)
                mProductHost->serviceControllerOwnership();
            break;

        case 36:
            settleParameter (payload);
            break;

        case 44:
            resendTrackParameters (b2, b3);
            break;

        case kReapplyHostParametersSubCode:
            if (mProductHost != nullptr)
                mProductHost->reapplyHostParameters();
            break;

        case kWatchModuleValuesSubCode:
            // Byte 3 carries both the slot, in its low seven bits, and the on flag, so the slot is
            // masked before use.
            watchModuleValues (b2, b3 & 0x7F, (static_cast<uint32_t> (b3) & kWatchModuleValuesOn) != 0);
            break;

        default:
            return -1;
    }
    // An extended sample assignment with eight payload words, for instance, has six read by its
    // handler and the last two dropped here.
    payload.skipRest();
    return 0;
}

void QMXSoftwareKernel::watchModuleValues (int track, int slot, bool watch) noexcept
{
    // Only the LFOs report values to a view.
    if (mGlobals != nullptr && isModuleSlot (slot) && moduleTypeOfSlot (slot) == typeCode (ModuleType::Lfo))
        setLfoWatched (*mGlobals, track, moduleInstanceOfSlot (slot), watch);
}

void QMXSoftwareKernel::showControllerText (uint32_t word, ProductPayload& payload) noexcept
{
    const uint32_t c = payload.next();
    // Text beyond 128 bytes is cut: a length of 200 announces 48 words, of which 32 are read here
    // and 16 are left to skipRest.
    const int words = std::min (textWordsOf (word), kMaxTextBytes / 4);
    char text[kMaxTextBytes];
    int length = 0;
    for (int i = 0; i < words; ++i)
    {
        const uint32_t w = payload.next();
        for (int b = 0; b < 4 && length < kMaxTextBytes; ++b)
            text[length++] = static_cast<char> (commandByte (w, b));
    }
    // The text has no terminating zero, as 128 characters fill the array, so the host must go by
    // length.
    if (mProductHost != nullptr)
        mProductHost->showControllerText (text, length, true, commandByte (c, 0) != 0, true,
                                          commandByte (c, 1) != 0, static_cast<int> (commandByte (c, 2)),
                                          static_cast<int> (commandByte (c, 3)));
}

void QMXSoftwareKernel::assignTrackSample (ProductPayload& payload) noexcept
{
    const uint32_t place = payload.next();
    // The length word is not used, but it has to be popped to reach the stream's halves.
    payload.next();
    const uint32_t sampleLow = payload.next();
    const uint32_t sampleHigh = payload.next();
    const uint32_t listenerLow = payload.next();
    const uint32_t listenerHigh = payload.next();

    const int track = static_cast<int> (commandByte (place, 0));
    const int layer = static_cast<int> (commandByte (place, 1));
    const int zone = static_cast<int> (commandByte (place, 2));
    const int index = static_cast<int> (commandByte (place, 3));
    auto* const sample = pointerFrom<juce::InputStream> (sampleLow, sampleHigh);
    auto* const listener = pointerFrom<SampleLoaderListener> (listenerLow, listenerHigh);
    if (track >= kTrackCount || layer >= SampleServer::kLayers || zone >= SampleServer::kZones
        || index >= SampleServer::kIndexes)
    {
        // No place, no assignment; the stream was handed over with the
        // command, and the queue, which refuses the place, disposes of it
        // off the audio thread.
        if (sample != nullptr && mSampleServer->loadQueue() != nullptr)
            mSampleServer->loadQueue()->requestLoad (sample, listener, track, layer, zone, index);
        return;
    }

    // Reached only for a valid place, so a refused assignment changes neither this flag nor the
    // count below.
    mSampleAssigned[track] = 1;
    mSampleServer->assignSample (track, layer, zone, index, sample,
                                 mTrackPrograms[track].moduleState (kFirstSampleLayerSlot + layer), listener);
    // Layer 2, for example, takes its module state from slot 32 + 2 = 34.
    ++mSampleAssignedCount;
}

// Empties the GUI ring and deletes the streams of sample assignments that were never run, which
// would otherwise leak because the command was their only holder. Every other message popped on
// the way is discarded too, so call it only when no queued command is still wanted.
void QMXSoftwareKernel::disposeUnreadSampleStreams() noexcept
{
    // The assignment's payload: place, length, the stream's two halves, the
    // listener's (not the engine's to delete).
    constexpr int kStreamWord = kMessagePayloadWord + 2;
    // The command word and its six payload words make 28 bytes; a shorter record does not hold the
    // whole assignment, so its words are not taken for a pointer.
    constexpr uint32_t kAssignmentBytes = 28;
    auto& ring = kernelProxy().guiRing();
    CommandMessage message;
    while (ring.pop (message))
    {
        const uint32_t word = message.words[kMessageCommandWord];
        if ((word & 0x7F) == kOpProductCommand && productSubCode (word) == 14
            && message.words[kMessageLengthWord] >= kAssignmentBytes)
            delete pointerFrom<juce::InputStream> (message.words[kStreamWord], message.words[kStreamWord + 1]);
    }
}

// Replaces the preview source; a null pointer just ends the preview. The previous source is
// neither released nor deleted here.
void QMXSoftwareKernel::setPreviewSource (ProductPayload& payload) noexcept
{
    const uint32_t low = payload.next();
    const uint32_t high = payload.next();
    SamplePreviewSource* source = pointerFrom<SamplePreviewSource> (low, high);
    mSamplePreview = source;
    if (source == nullptr)
        return;
    if (source->isActive())
    {
        // Prepared at the current engine rate and for blocks of 32 frames, the size renderBlock
        // works in, then rewound so that the preview starts at the beginning.
        source->prepare (kPreviewBlockSize, static_cast<double> (mKernelGlobals.sampleRate));
        source->setNextReadPosition (0);
    }
    else
    {
        // A source that is not active is released and forgotten at once, so mSamplePreview does
        // not keep pointing at it.
        source->release();
        mSamplePreview = nullptr;
    }
}

// Compares the value the sender believes in with the engine's present one, by exact float
// equality. If the sender has 0.5 and the engine 0.7, a changed event carries 0.7 back and the
// undo stays pending; if they match, a settled event goes out and the pending undo is cleared.
void QMXSoftwareKernel::settleParameter (ProductPayload& payload) noexcept
{
    const auto id = static_cast<int> (payload.next());
    const float value = floatFromBits (payload.next());
    const float current = readParameter (id);
    if (current != value)
    {
        // With the box full the event is lost, and the undo remains pending all the same.
        if (uint32_t* event = allocOutgoingMessage (kParameterChangedBytes))
        {
            event[0] = kParameterChangedBytes;
            event[1] = kParameterChangedWord;
            event[2] = static_cast<uint32_t> (id);
            event[3] = floatBits (current);
            event[4] = 0;
        }
        return;
    }
    if (uint32_t* event = allocOutgoingMessage (kParameterSettledBytes))
    {
        event[0] = kParameterSettledBytes;
        event[1] = kParameterSettledWord;
        event[2] = static_cast<uint32_t> (id);
        event[3] = floatBits (current);
    }
    // The value has settled whether or not the box had room to say so.
    if (mProductHost != nullptr)
        mProductHost->setUndoPending (id, false);
}

// Track 3 with kind 39 re-sends kinds 0 to 38 of that track; track 16 with kind 5 re-sends kind 5
// once per track. Values above 16 or 39 are ignored.
void QMXSoftwareKernel::resendTrackParameters (int track, int kind) noexcept
{
    if (mProductHost == nullptr || track > kAllTracks || kind > kAllKinds)
        return;
    // Track 16 is every track, kind 39 every kind: a single kind for every
    // track is re-sent too, as the lane it names changed on every track.
    const int firstTrack = track == kAllTracks ? 0 : track;
    const int lastTrack = track == kAllTracks ? kTrackCount - 1 : track;
    const int firstKind = kind == kAllKinds ? 0 : kind;
    const int lastKind = kind == kAllKinds ? kTrackParameterKinds - 1 : kind;
    for (int t = firstTrack; t <= lastTrack; ++t)
        for (int k = firstKind; k <= lastKind; ++k)
            mProductHost->resendTrackParameter (t, k);
}

void QMXSoftwareKernel::releaseSamples (int track)
{
    if (! mSampleServer->releaseTrackSamples (track))
        return;
    // Only track 0 affects the loop range, which is worked out again from the current bank and
    // pattern once its samples have been released; when the server reports nothing released, the
    // range is left alone.
    if (track == 0)
        updateLoopRange (static_cast<int> (readParameter (kParamBank)), static_cast<int> (readParameter (kParamPattern)),
                         true);
}

} // namespace KORVANE_TAVIK_LOWBREL
