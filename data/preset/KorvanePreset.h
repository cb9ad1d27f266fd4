#pragma once

#include "data/files/FileNames.h"
#include "data/preset/PresetChunkInterface.h"
#include "data/preset/ZlibStreams.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvanePreset;

/** What a preset asks of, and tells, the library that owns it. */
class KorvanePresetManagerInterface
{
public:
    virtual ~KorvanePresetManagerInterface() = default;
    virtual void presetAttributesChanged (KorvanePreset& preset) = 0;
    virtual void presetNameChanged (KorvanePreset& preset) = 0;
    virtual void presetSaved (KorvanePreset& preset) = 0;
    virtual void presetLoaded (KorvanePreset& preset) = 0;
    virtual void presetModifiedChanged (KorvanePreset& preset) = 0;
    virtual bool isMultiValuedAttribute (const juce::String& name) = 0;
    virtual bool isAttributeStored (const juce::String& name) = 0;
};

/** Ordinal (case-sensitive, by character code) order of attribute names. */
struct AttributeNameLess
{
    bool operator() (const juce::String& a, const juce::String& b) const noexcept { return a.compare (b) < 0; }
};

/** Attribute name to value; several values of one name keep the order in
    which they were added. */
using PresetAttributeMap = std::multimap<juce::String, juce::String, AttributeNameLess>;

namespace PresetAttributes
{
/** The first value of the name, or empty. */
juce::String first (const PresetAttributeMap& map, const juce::String& name);
void valuesOf (const PresetAttributeMap& map, const juce::String& name, juce::StringArray& out);
/** Adds or replaces a value; false when nothing changed (a single-valued name
    that already had the value). */
bool set (PresetAttributeMap& map, const juce::String& name, const juce::String& value, bool multiValued);
/** Removes that value, or every value of the name when value is empty; false
    when a given value was not there. */
bool remove (PresetAttributeMap& map, const juce::String& name, const juce::String& value);
} // namespace PresetAttributes

/** A name or id made safe as one path component: no separators, never "."
    or "..", never empty, at most kMaxPathComponentBytes of UTF-8 (so a
    name in any script, with an extension, fits a file name). */
juce::String presetPathComponent (const juce::String& text);
constexpr size_t kMaxPathComponentBytes = kMaxFileNameBytes - 16;

/** One preset file: an XML header that names and classifies the preset, then
    a payload it never interprets. File layout: "XML\0", int32 count n of the
    header's UTF-8 bytes with their final zero, the header, "DATA\0", an int32
    flag word (bit 0: the rest is a zlib stream), the payload.

    No lock: callers never use one preset from two threads at once. */
class KorvanePreset
{
public:
    static constexpr const char* kFactUser = "Fact_User";
    static constexpr const char* kDemo = "Demo";

    /** Limits of what a reader accepts from a file or stream. */
    static constexpr int kMaxHeaderBytes = 16 << 20;
    static constexpr uint64_t kDefaultMaxPayloadBytes = uint64_t (256) << 20;
    /** The largest inflated payload readers accept (tests lower it). */
    static void setMaxPayloadBytes (uint64_t bytes) noexcept;
    static uint64_t getMaxPayloadBytes() noexcept;

    /** A preset of an existing file; its header is read by reloadHeader. */
    KorvanePreset (KorvanePresetManagerInterface* owner, const juce::File& file, const juce::String& typeTag);
    /** A new, unsaved user preset below rootFolder/User. */
    KorvanePreset (KorvanePresetManagerInterface* owner, const juce::String& typeTag, const juce::String& extension,
                   const juce::File& rootFolder);
    KorvanePreset (const KorvanePreset&) = default;
    KorvanePreset& operator= (const KorvanePreset&) = delete;
    virtual ~KorvanePreset();

    /** A user copy with a new id, its file in folder; the caller owns it. */
    virtual std::unique_ptr<KorvanePreset> createCopy (const juce::File& folder, const juce::String& name);
    virtual bool isUserPreset() const;
    /** Writes the file with dataSource's payload; nothing is replaced unless
        the whole file was written. */
    virtual juce::Result saveToFile (KorvanePresetChunkInterface* dataSource, bool notify);
    virtual bool deleteFile();
    virtual juce::Result loadData (KorvanePresetChunkInterface* consumer, juce::InputStream* stream);
    virtual juce::Result saveData (KorvanePresetChunkInterface* dataSource, juce::OutputStream* stream);
    virtual std::unique_ptr<KorvanePreset> clone() const;
    /** Takes what a save of a copy of this preset left in that copy (file,
        name, ids, attributes, flags); the owner stays this one's and hears
        nothing. */
    virtual void takeSavedState (const KorvanePreset& saved);
    /** The owner is asked how attributes behave and told of changes. */
    void setOwner (KorvanePresetManagerInterface* owner) noexcept { mOwner = owner; }
    virtual juce::String getFileName() const;
    virtual void copyInstrumentsFrom (KorvanePreset& other);
    virtual bool isEditionPreset() const { return true; }
    virtual void readXml (const juce::XmlElement* root);
    virtual void writeXml (juce::XmlElement& root) const;
    virtual int getDataSizeHint() const { return 10000; }
    virtual void migrateLegacyAttributes() {}

    // Attributes.
    void setAttribute (const juce::String& name, const juce::String& value, bool notify);
    juce::String getAttribute (const juce::String& name) const;
    void getAttributeValues (const juce::String& name, juce::StringArray& out) const;
    void removeAttribute (const juce::String& name, const juce::String& value);
    const PresetAttributeMap& getAttributes() const noexcept { return mAttributes; }

    void setName (const juce::String& name);
    const juce::String& getName() const noexcept { return mName; }
    void setIds (const juce::String& ids) { mIds = ids; }
    const juce::String& getId() const noexcept { return mIds; }
    bool setModified (bool modified);
    bool isModified() const noexcept { return mModified; }
    juce::String getDisplayName() const;
    int getVersion() const noexcept { return mVersion; }
    const juce::String& getTypeTag() const noexcept { return mTypeTag; }
    const juce::String& getExtension() const noexcept { return mExtension; }
    const juce::File& getFile() const noexcept { return mFile; }
    void setFile (const juce::File& file) { mFile = file; }
    /** Counts the writes of the file that may have changed its payload (a
        header rewrite keeps it), for a reader that remembers what it wrote. */
    uint32_t getPayloadWrites() const noexcept { return mPayloadWrites; }
    juce::File getFolder() const { return mFile.getParentDirectory(); }
    const juce::File& getRootFolder() const noexcept { return mRootFolder; }
    void setRootFolder (const juce::File& folder) { mRootFolder = folder; }
    KorvanePresetManagerInterface* getOwner() const noexcept { return mOwner; }

    // Files and streams.
    /** Reads a container from stream, or from the file when stream is null.
        The whole container is checked first: a damaged one is refused with an
        error and changes neither the preset nor the consumer. With a stream it
        is left right after the payload. */
    juce::Result readFile (KorvanePresetChunkInterface* consumer, juce::InputStream* stream);
    juce::Result loadData (KorvanePresetChunkInterface* consumer) { return readFile (consumer, nullptr); }
    /** The payload is deflated at compressionLevel (any level reads back). */
    juce::Result saveFile (KorvanePresetChunkInterface* dataSource, juce::OutputStream* stream,
                           int compressionLevel = 9);
    /** Writes the file with a fresh header and these bytes after "DATA". */
    juce::Result writeFile (const void* bytes, size_t size);
    /** Rewrites the file's header, keeping its payload byte for byte. */
    juce::Result rewriteHeader();
    /** Writes the file whole, in one atomic step: this preset's header and
        the payload of another preset file, byte for byte (a copy's file). */
    juce::Result writeHeaderWithPayloadOf (const juce::File& source);
    void reloadHeader();
    void upgradeClassAttributes();
    juce::Result setFileAndSave (KorvanePresetChunkInterface* dataSource, const juce::File& file);
    /** Ids, int32 file size, the file's bytes. */
    bool writeFileToStream (juce::OutputStream& stream) const;

    /** Class changes move the file; false (and nothing changed) when the move
        failed. */
    bool makeDemoPreset();
    bool makeFactoryPreset();
    bool makeUserPreset();
    static bool createFolders (const juce::File& folder);

    /** The header tree of this preset. */
    std::unique_ptr<juce::XmlElement> createHeaderXml() const;
    /** The header as written: UTF-8 text on one line with its final zero. */
    juce::MemoryBlock createHeaderBytes() const;

    /** A container read and checked, not yet applied. */
    struct Container
    {
        std::unique_ptr<juce::XmlElement> header;   // null: no header
        bool hasPayload = false;
        PayloadBuffer payload;                      // inflated
    };
    /** Reads a whole container from stream; the header is parsed only when
        wanted (else skipped). A flag-0 payload runs to the stream's end. */
    static juce::Result readContainer (juce::InputStream& stream, Container& out, bool wantHeader,
                                       const PayloadBuffer::DeferredRange& deferred = {});
    /** The header of a preset file without reading its payload; null when
        the file holds none. */
    static std::unique_ptr<juce::XmlElement> readHeaderOf (const juce::File& file);
    /** Reads a container from a file (refused when the file cannot be read). */
    static juce::Result readContainer (const juce::File& file, Container& out, bool wantHeader,
                                       const PayloadBuffer::DeferredRange& deferred = {});
    /** The range consumer leaves out of a check (none without a consumer). */
    static PayloadBuffer::DeferredRange deferredRangeOf (const KorvanePresetChunkInterface* consumer);
    /** Takes a checked container: the header replaces the preset's, then the
        payload goes to the consumer (when there is one) as a stream that may
        give back the payload's memory as it is read, so the container is
        applied once. */
    void applyContainer (Container& container, KorvanePresetChunkInterface* consumer);
    /** As applyContainer, but the consumer only prepares the payload: the
        caller takes it (PreparedChunk::take) while the container lives, in
        the turn that makes this preset current. Null without a consumer or
        when it has nothing to take. */
    std::unique_ptr<KorvanePresetChunkInterface::PreparedChunk> prepareContainer (Container& container,
                                                                                KorvanePresetChunkInterface* consumer);

protected:
    /** applyContainer's steps, the payload handed to `readPayload`. */
    void takeContainer (Container& container, const std::function<void (juce::InputStream&)>& readPayload);
    static juce::String makeSystemIds();
    /** Moves file from one class folder into another, keeping the path below
        it; false when it could not. */
    static bool moveBetweenClassFolders (const juce::File& file, const juce::File& from, const juce::File& to,
                                         juce::File& moved);
    bool ownerMultiValued (const juce::String& name) const;
    bool ownerStores (const juce::String& name) const;
    void notifyAttributesChanged();
    /** Writes the file through a temporary file beside it. */
    juce::Result writeFileAtomically (const juce::File& file,
                                      const std::function<bool (juce::OutputStream&)>& writeBody) const;
    bool writeHeaderTo (juce::OutputStream& stream) const;

    KorvanePresetManagerInterface* mOwner;
    juce::String mTypeTag;
    juce::String mIds;
    juce::String mName { "Untitled" };
    juce::String mExtension;
    juce::File mFile;
    juce::File mRootFolder;
    bool mModified = false;
    PresetAttributeMap mAttributes;
    int32_t mVersion = 1;
    mutable uint32_t mPayloadWrites = 0;

    enum class PresetClass { user, factory, demo };
    juce::File classFolder (PresetClass presetClass) const;
    /** Where a move into target starts: false when the preset is of that
        class already; otherwise from is the current class folder, or empty
        when the attributes name none. */
    bool classMoveSource (PresetClass target, juce::File& from) const;
    /** Sets "Demo" and "Fact_User" for target without notification. */
    void setClassAttributes (PresetClass target);

private:
    bool changeClass (PresetClass target);
};

} // namespace KORVANE_TAVIK_LOWBREL
