#pragma once

#include <juce_core/juce_core.h>

namespace KORVANE_TAVIK_LOWBREL
{

/** Writing the fields of a bundle: int32 little-endian, strings as UTF-8
    with one zero byte. Every writer reports whether the stream took it. */
namespace BundleOut
{
bool writeInt32 (juce::OutputStream& out, int32_t value);
bool writeString (juce::OutputStream& out, const juce::String& text);
/** Exactly size bytes of the file, in blocks; zeros stand in for bytes the
    file no longer has, so the frame stays whole. */
bool writeFileBytes (juce::OutputStream& out, const juce::File& file, int32_t size);
/** The file's byte size when it exists and fits an int32; -1 otherwise. */
int32_t carriedSize (const juce::File& file);
} // namespace BundleOut

/** Reads the fields of a bundle from a stream that may hold anything. Every
    length is checked against what the stream has left; after the first
    failure every read fails, so a reader can test once at the end. */
class BundleReader
{
public:
    /** Strings longer than this are no field of a bundle. */
    static constexpr int kMaxStringBytes = 4096;
    /** The fewest bytes one entry of a bundle's list takes: a length and an empty string. */
    static constexpr int kSmallestEntryBytes = 5;

    explicit BundleReader (juce::InputStream& in) : mIn (in) {}

    bool ok() const noexcept { return mOk; }
    void fail() noexcept { mOk = false; }
    /** Bytes left when the stream knows its length, else a large number. */
    juce::int64 remaining() const;

    int32_t readInt32();
    juce::String readString();
    /** An int32 size 0..remaining(); a negative or larger one fails. */
    int32_t readSize();
    /** Reads and drops size bytes. */
    void skip (int32_t size);
    /** Writes the next size bytes to a new file (any file there is replaced
        only once they are all written); the folders are created. */
    void copyToFile (int32_t size, const juce::File& file);

    juce::int64 getPosition() const { return mIn.getPosition(); }
    bool setPosition (juce::int64 position) { return mIn.setPosition (position); }

private:
    juce::InputStream& mIn;
    bool mOk = true;
};

/** A path read from a bundle, "\" or "/" between its parts, below folder;
    an invalid File when it could lead elsewhere (absolute, a drive, a home
    folder, "." or ".." or empty parts) or names a preset file, which a
    library scan would take for a project. */
juce::File bundlePathBelow (const juce::File& folder, const juce::String& stored, const juce::String& presetExtension);

} // namespace KORVANE_TAVIK_LOWBREL
