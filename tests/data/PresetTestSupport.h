#pragma once

#include "data/preset/QMXPreset.h"

#include <juce_core/juce_core.h>

#include <set>
#include <vector>

namespace preset_test
{
using namespace KORVANE_TAVIK_LOWBREL;

inline const juce::String kTag = "QMXProject";

/** A library stand-in that records what presets tell it. */
struct FakeOwner : KorvanePresetManagerInterface
{
    std::set<juce::String> multiValued;
    // Works the other way round from multiValued: a name listed here is answered with false, so an
    // empty set means that attributes count as stored.
    std::set<juce::String> notStored;
    int attributesChanged = 0, namesChanged = 0, saved = 0;

    void presetAttributesChanged (KorvanePreset&) override { ++attributesChanged; }
    void presetNameChanged (KorvanePreset&) override { ++namesChanged; }
    void presetSaved (KorvanePreset&) override { ++saved; }
    void presetLoaded (KorvanePreset&) override {}
    void presetModifiedChanged (KorvanePreset&) override {}
    bool isMultiValuedAttribute (const juce::String& name) override { return multiValued.count (name) > 0; }
    bool isAttributeStored (const juce::String& name) override { return notStored.count (name) == 0; }
};

/** Writes fixed bytes as its payload and records what it is handed. */
struct FakeChunks : QMXPresetChunkInterface
{
    juce::MemoryBlock toWrite;
    juce::MemoryBlock read;
    juce::String lastCall;
    std::vector<int> args;
    int reads = 0;

    void take (juce::InputStream& in, const juce::String& call, std::vector<int> a)
    {
        // reads goes up even for an empty payload. read is reset because readIntoMemoryBlock
        // appends, and a second load would otherwise hold both payloads.
        ++reads;
        read.reset();
        in.readIntoMemoryBlock (read);
        lastCall = call;
        args = std::move (a);
    }
    void readChunk (juce::InputStream* in) override
    {
        // A null stream leaves reads, read and lastCall as they were.
        if (in != nullptr)
            take (*in, "readChunk", {});
    }
    void writeChunk (juce::OutputStream& out) override { out.write (toWrite.getData(), toWrite.getSize()); }
    void loadInstrumentFromProject (juce::InputStream& in, int s, int t) override { take (in, "instrument", { s, t }); }
    // There is no stream here, so read and reads keep the values of the call before.
    void resetTrackToInstrumentKind (int kind, int track) override { lastCall = "reset"; args = { kind, track }; }
    void loadKitSounds (juce::InputStream& in) override { take (in, "kit", {}); }
    void loadPatterns (juce::InputStream& in) override { take (in, "patterns", {}); }
    void loadBank (juce::InputStream& in, int s, int t) override { take (in, "bank", { s, t }); }
    void loadPattern (juce::InputStream& in, int sb, int tb, int sp, int tp) override
    {
        take (in, "pattern", { sb, tb, sp, tp });
    }
};

inline juce::MemoryBlock bytesOf (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

inline juce::MemoryBlock randomBytes (size_t size, int seed)
{
    // The same size and seed give the same bytes, so a test can build the expected payload anew
    // instead of keeping it.
    juce::MemoryBlock block (size);
    juce::Random random (seed);
    for (size_t i = 0; i < size; ++i)
        static_cast<uint8_t*> (block.getData())[i] = static_cast<uint8_t> (random.nextInt (256));
    return block;
}

/** A fresh folder, removed afterwards. */
struct TempFolder
{
    // createTempFile picks an unused name but makes nothing on disk, hence the constructor creates
    // the folder.
    juce::File root = juce::File::createTempFile ("qmx-preset");
    TempFolder() { root.createDirectory(); }
    ~TempFolder() { root.deleteRecursively(); }
};

/** Writes a file and everything above it. */
inline juce::File writeFileAt (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

/** A container by hand: header text, flag word and payload as given. */
inline juce::MemoryBlock containerBytes (const juce::String& xml, int32_t flags, const juce::MemoryBlock& payload)
{
    // The length counts the closing null: the text <a/> is written with length 5, and its payload
    // starts at byte 22.
    juce::MemoryOutputStream out;
    out.write ("XML", 4);
    out.writeInt (static_cast<int> (xml.getNumBytesAsUTF8() + 1));
    out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8() + 1);
    out.write ("DATA", 5);
    out.writeInt (flags);
    out.write (payload.getData(), payload.getSize());
    return out.getMemoryBlock();
}
} // namespace preset_test
