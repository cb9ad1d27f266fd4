#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

/** Produces and consumes the payload of a preset file. The preset never
    interprets the payload: it hands the consumer a stream standing at the
    payload's first byte (already inflated) and gives the producer a stream
    that ends in the file or the caller's stream. */
class KorvanePresetChunkInterface
{
public:
    virtual ~KorvanePresetChunkInterface() = default;
    /** With a stream, reads a payload; without one, loads the defaults. */
    virtual void readChunk (juce::InputStream* stream) = 0;

    /** A payload read and checked, not yet taken. */
    class PreparedChunk
    {
    public:
        virtual ~PreparedChunk() = default;
        /** Makes it the consumer's data; once, where readChunk would hand
            its last step over to (the message thread). */
        virtual void take() = 0;
    };
    /** readChunk in two steps, for a caller that takes the payload in a turn
        of its own (one that makes a project current with it): everything
        but what the views read is done here, and the stream is read to its
        end. Null when nothing is left to take. Without an override the
        bytes are kept and readChunk runs in take(). */
    virtual std::unique_ptr<PreparedChunk> prepareChunk (juce::InputStream* stream)
    {
        struct Kept final : PreparedChunk
        {
            KorvanePresetChunkInterface* consumer = nullptr;
            bool defaults = true;
            juce::MemoryBlock bytes;
            void take() override
            {
                juce::MemoryInputStream in (bytes, false);
                consumer->readChunk (defaults ? nullptr : &in);
            }
        };
        auto kept = std::make_unique<Kept>();
        kept->consumer = this;
        kept->defaults = stream == nullptr;
        if (stream != nullptr)
            stream->readIntoMemoryBlock (kept->bytes);
        return kept;
    }
    virtual void writeChunk (juce::OutputStream& stream) = 0;
    /** Of a payload's first bytes (see PayloadBuffer::DeferredRange): the
        bytes a check of the payload may leave out and the read inflate
        again, so that they and what they replace are never resident at
        once; false when the consumer wants every byte kept. */
    virtual bool findDeferredRange (const uint8_t* /*head*/, size_t /*bytes*/, size_t& /*start*/,
                                    size_t& /*end*/) const noexcept
    {
        return false;
    }
    /** A readable dump of the payload, for debugging. */
    virtual void dumpChunk (juce::OutputStream&) {}
    virtual void chunkHook() {}
};

/** The product's partial loads: a kit, an instrument, the patterns, a bank or
    one pattern taken out of another project's payload. Tracks 0..15, banks
    0..3, patterns 0..15. */
class QMXPresetChunkInterface : public KorvanePresetChunkInterface
{
public:
    virtual void loadInstrumentFromProject (juce::InputStream& stream, int sourceTrack, int targetTrack) = 0;
    /** Kind 1 Analog, 2 Physical Model, 3 Sample. */
    virtual void resetTrackToInstrumentKind (int kind, int track) = 0;
    virtual void loadKitSounds (juce::InputStream& stream) = 0;
    virtual void loadPatterns (juce::InputStream& stream) = 0;
    virtual void loadBank (juce::InputStream& stream, int sourceBank, int targetBank) = 0;
    virtual void loadPattern (juce::InputStream& stream, int sourceBank, int targetBank, int sourcePattern,
                              int targetPattern) = 0;
    /** True when readChunk would take these bytes whole; a reader checks
        with it before it changes anything. */
    virtual bool isReadableChunk (const void* /*data*/, size_t /*size*/) const noexcept { return true; }
};

} // namespace KORVANE_TAVIK_LOWBREL
