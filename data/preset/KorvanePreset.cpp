/*
 * Reads, writes and reclassifies preset files, which hold an XML tag, a length and the header
 * text, then a DATA tag, a flags word and the payload. Loading first gathers a whole Container
 * through readContainer, and only then lets takeContainer replace the preset's attributes and pass
 * the payload on. Saving to a file builds the header from the current ids, name and attributes and
 * goes through writeFileAtomically. Rules on repeated and unstored attributes come from the owner,
 * when there is one. A class change moves the file between the folders below mRootFolder and then
 * sets the matching attributes.
 */
#include "data/preset/KorvanePreset.h"

#include "data/files/AtomicFileWrite.h"
#include "data/files/FileNames.h"

#include "data/preset/ZlibStreams.h"

#include <atomic>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// The tags are stored with their terminating zero, so they take 4 and 5 bytes in a file.
constexpr char kXmlTag[] = "XML";
constexpr char kDataTag[] = "DATA";
constexpr int32_t kFlagCompressed = 1;
// Longer than any tag: a reader stops there instead of running through a
// damaged file looking for a zero byte.
constexpr int kMaxTagBytes = 16;

// One limit shared by all presets. A read takes its value once, so a change made meanwhile counts
// from the next read on.
std::atomic<uint64_t> gMaxPayloadBytes { KorvanePreset::kDefaultMaxPayloadBytes };

/** Reads a zero-terminated tag; false when none ends within kMaxTagBytes. */
bool readTag (juce::InputStream& in, juce::String& tag)
{
    char text[kMaxTagBytes + 1] {};
    // The zero has to be among the first 16 bytes, so a tag can have 15 characters at most. The
    // stream is left just behind the zero, where the next field starts.
    for (int i = 0; i < kMaxTagBytes; ++i)
    {
        char c = 0;
        if (in.read (&c, 1) != 1)
            return false;
        if (c == 0)
        {
            tag = juce::String::fromUTF8 (text, i);
            return true;
        }
        text[i] = c;
    }
    return false;
}

// The value is little-endian in the file whatever the machine. With fewer than four bytes left,
// the caller's value stays as it was.
bool readInt32 (juce::InputStream& in, int32_t& value)
{
    char bytes[4];
    if (in.read (bytes, 4) != 4)
        return false;
    value = static_cast<int32_t> (juce::ByteOrder::littleEndianInt (bytes));
    return true;
}

bool writeInt32 (juce::OutputStream& out, int32_t value)
{
    return out.writeInt (value);
}

bool writeTag (juce::OutputStream& out, const char* tag)
{
    // The extra byte is the terminating zero that readTag looks for.
    return out.write (tag, strlen (tag) + 1);
}

/** Bytes left in the stream, or -1 when it cannot tell. */
juce::int64 remainingBytes (juce::InputStream& in)
{
    // With an unknown length readContainer goes without its early size checks, while readHeaderOf
    // refuses the file, because every count is greater than -1.
    const auto total = in.getTotalLength();
    return total < 0 ? -1 : total - in.getPosition();
}

std::unique_ptr<juce::XmlElement> parseHeaderText (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    size_t length = 0;
    // Stops at the first zero or at the end of the block, so a header without its zero is still
    // read and bytes behind a zero are ignored.
    while (length < bytes.getSize() && data[length] != 0)
        ++length;
    // The framework's text walks trust UTF-8 sequences to be whole: a cut
    // one would lead them past the end of the text.
    if (! juce::CharPointer_UTF8::isValidString (data, static_cast<int> (length)))
        return nullptr;
    const auto text = juce::String::fromUTF8 (data, static_cast<int> (length));
    return juce::parseXML (text);
}
} // namespace

// ---------------------------------------------------------------- attributes

namespace PresetAttributes
{
juce::String first (const PresetAttributeMap& map, const juce::String& name)
{
    const auto it = map.find (name);
    return it == map.end() ? juce::String() : it->second;
}

// Adds to what the caller's array already holds; values of one name come in the order in which
// they were inserted.
void valuesOf (const PresetAttributeMap& map, const juce::String& name, juce::StringArray& out)
{
    const auto range = map.equal_range (name);
    for (auto it = range.first; it != range.second; ++it)
        out.add (it->second);
}

// Returns whether the map changed, which setAttribute uses to decide on notifying. A single-valued
// name has its value replaced, while a multi-valued one gets a further entry, even for a value it
// already has.
bool set (PresetAttributeMap& map, const juce::String& name, const juce::String& value, bool multiValued)
{
    if (! multiValued)
    {
        const auto it = map.find (name);
        if (it != map.end())
        {
            if (it->second == value)
                return false;
            it->second = value;
            return true;
        }
    }
    map.emplace (name, value);
    return true;
}

bool remove (PresetAttributeMap& map, const juce::String& name, const juce::String& value)
{
    // An empty value stands for all entries of the name. The result is then true even if there
    // were none, so removeAttribute still notifies.
    if (value.isEmpty())
    {
        map.erase (name);
        return true;
    }
    const auto range = map.equal_range (name);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == value)
        {
            // Erasing makes the iterator invalid, so the loop has to be left at once. Of several
            // equal entries only the first goes.
            map.erase (it);
            return true;
        }
    return false;
}
} // namespace PresetAttributes

juce::String presetPathComponent (const juce::String& text)
{
    // Separators go first, so the text cannot name a subfolder: "A/B" becomes "AB". The trim comes
    // last because cutting to the byte limit can leave a space at the end.
    auto safe = limitUtf8Bytes (juce::File::createLegalFileName (text.removeCharacters ("/\\")), kMaxPathComponentBytes)
                    .trim();
    // "." and ".." would mean the folder itself and its parent, and an empty name would mean no
    // file at all.
    if (safe.isEmpty() || safe.containsOnly ("."))
        return "_";
    return safe;
}

// ---------------------------------------------------------------- life

void KorvanePreset::setMaxPayloadBytes (uint64_t bytes) noexcept { gMaxPayloadBytes = bytes; }
uint64_t KorvanePreset::getMaxPayloadBytes() noexcept { return gMaxPayloadBytes; }

// Stands for an existing file but does not open it: ids, name and attributes arrive with
// reloadHeader or with a load.
KorvanePreset::KorvanePreset (KorvanePresetManagerInterface* owner, const juce::File& file,
                              const juce::String& typeTag)
    : mOwner (owner), mTypeTag (typeTag), mExtension (file.getFileExtension()), mFile (file)
{
}

// Makes a new user preset. It counts as modified from the start because nothing is on disk yet;
// mFile only names the place where a save will put it, and the id has to exist before that name
// can be built.
KorvanePreset::KorvanePreset (KorvanePresetManagerInterface* owner, const juce::String& typeTag,
                              const juce::String& extension, const juce::File& rootFolder)
    : mOwner (owner), mTypeTag (typeTag), mIds (makeSystemIds()), mExtension (extension), mRootFolder (rootFolder),
      mModified (true)
{
    setAttribute (kFactUser, "User", true);
    setAttribute (kDemo, "False", true);
    mFile = rootFolder.getChildFile ("User").getChildFile (presetPathComponent (mIds + mExtension));
}

KorvanePreset::~KorvanePreset() = default;

juce::String KorvanePreset::makeSystemIds()
{
    // The number is the time in milliseconds since 1970, which gives ids such as U_1700000000000.
    return "U_" + juce::String (juce::Time::currentTimeMillis());
}

std::unique_ptr<KorvanePreset> KorvanePreset::clone() const
{
    return std::make_unique<KorvanePreset> (*this);
}

// Takes over the saved state but leaves mOwner alone, so this preset goes on reporting to its own
// owner. A new member that belongs to the saved state has to be added here by hand.
void KorvanePreset::takeSavedState (const KorvanePreset& saved)
{
    if (&saved == this)
        return;
    mTypeTag = saved.mTypeTag;
    mIds = saved.mIds;
    mName = saved.mName;
    mExtension = saved.mExtension;
    mFile = saved.mFile;
    mRootFolder = saved.mRootFolder;
    mModified = saved.mModified;
    mAttributes = saved.mAttributes;
    mVersion = saved.mVersion;
    mPayloadWrites = saved.mPayloadWrites;
}

juce::String KorvanePreset::getFileName() const
{
    // The name comes from the id, not from the display name, so renaming a preset does not change
    // its file.
    return presetPathComponent (mIds + mExtension);
}

void KorvanePreset::copyInstrumentsFrom (KorvanePreset&) {}

bool KorvanePreset::isUserPreset() const
{
    return getAttribute (kFactUser) == "User";
}

// ---------------------------------------------------------------- attributes

bool KorvanePreset::ownerMultiValued (const juce::String& name) const
{
    // Without an owner every name is single-valued, so setting it replaces the value.
    return mOwner != nullptr && mOwner->isMultiValuedAttribute (name);
}

bool KorvanePreset::ownerStores (const juce::String& name) const
{
    // Without an owner every attribute is stored.
    return mOwner == nullptr || mOwner->isAttributeStored (name);
}

void KorvanePreset::notifyAttributesChanged()
{
    // The owner is called before the flag is set, so during the callback mModified still has its
    // earlier value. Setting it afterwards leaves the preset modified whatever the callback did.
    // setName uses the opposite order.
    if (mOwner != nullptr)
        mOwner->presetAttributesChanged (*this);
    mModified = true;
}

void KorvanePreset::setAttribute (const juce::String& name, const juce::String& value, bool notify)
{
    // Only a real change notifies. With notify false the map changes but mModified does not, so
    // the caller has to deal with the flag itself.
    if (PresetAttributes::set (mAttributes, name, value, ownerMultiValued (name)) && notify)
        notifyAttributesChanged();
}

juce::String KorvanePreset::getAttribute (const juce::String& name) const
{
    return PresetAttributes::first (mAttributes, name);
}

void KorvanePreset::getAttributeValues (const juce::String& name, juce::StringArray& out) const
{
    PresetAttributes::valuesOf (mAttributes, name, out);
}

void KorvanePreset::removeAttribute (const juce::String& name, const juce::String& value)
{
    if (PresetAttributes::remove (mAttributes, name, value))
        notifyAttributesChanged();
}

void KorvanePreset::setName (const juce::String& name)
{
    if (name == mName)
        return;
    mName = name;
    mModified = true;
    if (mOwner != nullptr)
        mOwner->presetNameChanged (*this);
}

bool KorvanePreset::setModified (bool modified)
{
    // Tells the caller whether the flag flipped; the owner is not called.
    const bool changed = modified != mModified;
    mModified = modified;
    return changed;
}

juce::String KorvanePreset::getDisplayName() const
{
    return mModified ? mName + "*" : mName;
}

// ---------------------------------------------------------------- header

void KorvanePreset::writeXml (juce::XmlElement& root) const
{
    auto* id = root.createNewChildElement ("PresetId");
    id->setAttribute ("ids", mIds);
    id->setAttribute ("name", mName);
    // The version written is 1 whatever mVersion holds. Reading the file back therefore gives
    // mVersion 1, and takeContainer skips both of its upgrade steps.
    id->setAttribute ("version", 1);
    for (const auto& [name, value] : mAttributes)
    {
        // A name that is no XML name cannot be stored in the header.
        if (! juce::XmlElement::isValidXmlName (name) || ! ownerStores (name))
            continue;
        // Each entry gets an element of its own because an XML element cannot carry the same
        // attribute twice: two values of a multi-valued name become two PresetAttributes elements.
        root.createNewChildElement ("PresetAttributes")->setAttribute (name, value);
    }
}

void KorvanePreset::readXml (const juce::XmlElement* root)
{
    // A header of another type is ignored as a whole, and ids, name, version and attributes stay
    // as they are.
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase (mTypeTag))
        return;
    for (auto* child : root->getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase ("PresetId"))
        {
            // These stand in for what a PresetId element leaves out. A header with no such element
            // leaves the preset's ids, name and version untouched.
            juce::String ids, name = "Untitled";
            int version = 1;
            // Going through the attributes by index lets their names match in any letter case.
            for (int i = 0; i < child->getNumAttributes(); ++i)
            {
                const auto key = child->getAttributeName (i);
                const auto value = child->getAttributeValue (i);
                if (key.equalsIgnoreCase ("ids"))
                    ids = value;
                else if (key.equalsIgnoreCase ("name"))
                    name = value;
                else if (key.equalsIgnoreCase ("version"))
                    version = value.getIntValue();
            }
            mIds = ids;
            mName = name;
            mVersion = version;
        }
        else if (child->getTagName().equalsIgnoreCase ("PresetAttributes"))
        {
            // Adds without replacing, so that repeated names keep all their values. Callers have
            // to clear mAttributes first, as takeContainer and reloadHeader do, or the old entries
            // would stay beside the new ones.
            for (int i = 0; i < child->getNumAttributes(); ++i)
                mAttributes.emplace (child->getAttributeName (i), child->getAttributeValue (i));
        }
    }
}

std::unique_ptr<juce::XmlElement> KorvanePreset::createHeaderXml() const
{
    auto root = std::make_unique<juce::XmlElement> (mTypeTag);
    writeXml (*root);
    return root;
}

juce::MemoryBlock KorvanePreset::createHeaderBytes() const
{
    const auto text = createHeaderXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    juce::MemoryBlock bytes (256);
    juce::MemoryOutputStream out (bytes, false);
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    // The zero counts as part of the header: 300 bytes of text give a stored length of 301.
    out.writeByte (0);
    out.flush();
    // The block starts at 256 bytes and grows when needed. It has to end at exactly what was
    // written, because writeHeaderTo stores its size as the header's length.
    bytes.setSize (out.getDataSize());
    return bytes;
}

// Ends right after the DATA tag, so whoever calls it must write the flags word next and then the
// payload.
bool KorvanePreset::writeHeaderTo (juce::OutputStream& stream) const
{
    const auto header = createHeaderBytes();
    return writeTag (stream, kXmlTag) && writeInt32 (stream, static_cast<int32_t> (header.getSize()))
        && stream.write (header.getData(), header.getSize()) && writeTag (stream, kDataTag);
}

// ---------------------------------------------------------------- reading

juce::Result KorvanePreset::readContainer (juce::InputStream& in, Container& out, bool wantHeader,
                                          const PayloadBuffer::DeferredRange& deferred)
{
    // Starts from an empty container, so nothing of an earlier read is left in it. hasPayload is
    // set only when every step has succeeded.
    out = {};
    juce::String tag;
    if (! readTag (in, tag))
        return juce::Result::fail ("Not a preset file");
    // The header is optional: a stream that begins with the DATA tag goes straight on to its
    // flags.
    if (tag == kXmlTag)
    {
        int32_t count = 0;
        if (! readInt32 (in, count) || count <= 0 || count > kMaxHeaderBytes)
            return juce::Result::fail ("The preset header's length is damaged");
        // Checked before the text is read, so a damaged length is refused without allocating for
        // it. A stream that cannot tell its length is caught by the short read below.
        const auto left = remainingBytes (in);
        if (left >= 0 && count > left)
            return juce::Result::fail ("The preset header runs past the end of the file");
        if (wantHeader)
        {
            juce::MemoryBlock text;
            if (in.readIntoMemoryBlock (text, count) != static_cast<size_t> (count))
                return juce::Result::fail ("The preset header is cut short");
            out.header = parseHeaderText (text);
            if (out.header == nullptr)
                return juce::Result::fail ("The preset header is no XML");
        }
        else
        {
            // The text is passed over unparsed, which leaves out.header null even though the file
            // has one.
            in.skipNextBytes (count);
        }
        if (! readTag (in, tag))
            return juce::Result::fail ("The preset file ends after its header");
    }
    if (tag != kDataTag)
        return juce::Result::fail ("The preset file holds no data");

    int32_t flags = 0;
    if (! readInt32 (in, flags))
        return juce::Result::fail ("The preset data is cut short");
    const auto limit = getMaxPayloadBytes();
    // Only this bit is looked at; other bits in the flags are ignored. The deferred range matters
    // on the compressed path only.
    if ((flags & kFlagCompressed) != 0)
    {
        if (auto inflated = inflateZlibStream (in, out.payload, limit, deferred); inflated.failed())
            return inflated;
    }
    else
    {
        // Uncompressed: the rest of the stream, within the same limit.
        const auto left = remainingBytes (in);
        // This check needs a stream that knows its length; for others the loop below enforces the
        // limit while reading.
        if (left >= 0 && static_cast<uint64_t> (left) > limit)
            return juce::Result::fail ("The preset data is larger than its limit");
        if (! out.payload.prepare (limit))
            return juce::Result::fail ("No room for the preset data");
        for (;;)
        {
            const auto size = out.payload.getSize();
            // Cannot wrap around, because no read is longer than the room left. With a limit of
            // 100000 the reads ask for 65536 and then 34464 bytes, if the stream delivers in full.
            // Room is then 0 and one byte is probed: getting it means failure, getting none means
            // the payload fits exactly.
            const auto room = static_cast<size_t> (limit) - size;
            // One byte past the limit is the first that breaks it.
            uint8_t probe = 0;
            const int got = room > 0 ? in.read (out.payload.at (size), static_cast<int> (std::min<size_t> (room, 65536)))
                                     : in.read (&probe, 1);
            if (got <= 0)
                break;
            if (room == 0)
                return juce::Result::fail ("The preset data is larger than its limit");
            out.payload.setSize (size + static_cast<size_t> (got));
        }
    }
    out.hasPayload = true;
    return juce::Result::ok();
}

juce::Result KorvanePreset::readContainer (const juce::File& file, Container& out, bool wantHeader,
                                          const PayloadBuffer::DeferredRange& deferred)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return juce::Result::fail ("The preset file could not be opened: " + file.getFullPathName());
    return readContainer (in, out, wantHeader, deferred);
}

PayloadBuffer::DeferredRange KorvanePreset::deferredRangeOf (const KorvanePresetChunkInterface* consumer)
{
    if (consumer == nullptr)
        return {};
    // Holds the bare pointer, so the consumer has to outlive the function returned here. Without a
    // consumer that function is empty.
    return [consumer] (const uint8_t* head, size_t bytes, size_t& start, size_t& end) {
        return consumer->findDeferredRange (head, bytes, start, end);
    };
}

juce::Result KorvanePreset::readFile (KorvanePresetChunkInterface* consumer, juce::InputStream* stream)
{
    Container container;
    // The consumer's live data stays while the payload is checked.
    const auto deferred = deferredRangeOf (consumer);
    // A stream that is passed in takes the place of mFile.
    const auto read = stream != nullptr ? readContainer (*stream, container, true, deferred)
                                        : readContainer (mFile, container, true, deferred);
    // Up to here neither the preset nor the consumer's data has been changed, so a damaged file
    // leaves both as they were.
    if (read.failed())
        return read;
    applyContainer (container, consumer);
    return juce::Result::ok();
}

void KorvanePreset::applyContainer (Container& container, KorvanePresetChunkInterface* consumer)
{
    // The consumer reads the payload at once, unlike in prepareContainer. Without a consumer the
    // preset still takes the header.
    takeContainer (container, [consumer] (juce::InputStream& payload) {
        if (consumer != nullptr)
            consumer->readChunk (&payload);
    });
}

std::unique_ptr<KorvanePresetChunkInterface::PreparedChunk>
    KorvanePreset::prepareContainer (Container& container, KorvanePresetChunkInterface* consumer)
{
    std::unique_ptr<KorvanePresetChunkInterface::PreparedChunk> prepared;
    // The preset itself changes here just as in applyContainer; only the consumer's part is handed
    // back for the caller to apply. The result is null without a consumer.
    takeContainer (container, [&] (juce::InputStream& payload) {
        if (consumer != nullptr)
            prepared = consumer->prepareChunk (&payload);
    });
    return prepared;
}

void KorvanePreset::takeContainer (Container& container, const std::function<void (juce::InputStream&)>& readPayload)
{
    // Cleared even when the container has no header; ids, name and version then keep their earlier
    // values.
    mAttributes.clear();
    if (container.header != nullptr)
        readXml (container.header.get());
    {
        PayloadInputStream payload (container.payload);
        readPayload (payload);
    }
    // mVersion comes from the header, so both version checks have to follow readXml.
    if (mVersion == 0)
        upgradeClassAttributes();
    if (mVersion == 5)
        migrateLegacyAttributes();
    // Comes last, so that nothing done by the payload's reader or the upgrades leaves a freshly
    // loaded preset marked as modified.
    mModified = false;
}

juce::Result KorvanePreset::loadData (KorvanePresetChunkInterface* consumer, juce::InputStream* stream)
{
    // Without a consumer nothing is read, not even the header; readFile called directly would
    // still take the header.
    if (consumer == nullptr)
        return juce::Result::ok();
    return readFile (consumer, stream);
}

std::unique_ptr<juce::XmlElement> KorvanePreset::readHeaderOf (const juce::File& file)
{
    juce::FileInputStream in (file);
    juce::String tag;
    int32_t count = 0;
    // Unlike readContainer this insists on a header and never reaches the payload. Whatever goes
    // wrong, the caller gets null. The order matters, since each read starts where the one before
    // it stopped.
    if (! in.openedOk() || ! readTag (in, tag) || tag != kXmlTag || ! readInt32 (in, count) || count <= 0
        || count > kMaxHeaderBytes || count > remainingBytes (in))
        return {};
    juce::MemoryBlock text;
    if (in.readIntoMemoryBlock (text, count) != static_cast<size_t> (count))
        return {};
    return parseHeaderText (text);
}

void KorvanePreset::reloadHeader()
{
    // The old attributes go even if the file cannot be read; what remains then is the class found
    // from the folder.
    mAttributes.clear();
    if (const auto root = readHeaderOf (mFile))
        readXml (root.get());
    // Runs whatever the version, so the folder a file lies in overrides the Demo and FactUser
    // values of its header.
    upgradeClassAttributes();
}

void KorvanePreset::upgradeClassAttributes()
{
    auto folder = mFile.getParentDirectory();
    // Climbs from the file's folder to the nearest one with a class name, looking at ten folders
    // at most. If none matches, the attributes and mRootFolder stay as they are.
    for (int i = 0; i < 10; ++i)
    {
        const auto name = folder.getFileName();
        if (name == "Demo")
        {
            // Written straight into the map, so neither the owner nor mModified hears of it: the
            // class is derived from the location and is no edit.
            PresetAttributes::set (mAttributes, kDemo, "True", false);
            PresetAttributes::set (mAttributes, kFactUser, "Factory", false);
            // Demo lies inside Factory, so the root is two levels up: from Presets/Factory/Demo
            // this gives Presets. For Factory and User it is one level up.
            mRootFolder = folder.getParentDirectory().getParentDirectory();
            return;
        }
        if (name == "Factory" || name == "User")
        {
            PresetAttributes::set (mAttributes, kDemo, "False", false);
            PresetAttributes::set (mAttributes, kFactUser, name, false);
            mRootFolder = folder.getParentDirectory();
            return;
        }
        const auto parent = folder.getParentDirectory();
        // The top folder is its own parent, so climbing further would look at it again.
        if (parent == folder)
            return;
        folder = parent;
    }
}

// ---------------------------------------------------------------- writing

juce::Result KorvanePreset::writeFileAtomically (const juce::File& file,
                                                  const std::function<bool (juce::OutputStream&)>& writeBody) const
{
    // A default File has no path, so there is neither a folder to create nor a target to write.
    if (file == juce::File())
        return juce::Result::fail ("The preset has no file");
    if (const auto folder = file.getParentDirectory(); ! folder.isDirectory())
        if (const auto made = folder.createDirectory(); made.failed())
            return juce::Result::fail ("The folder " + folder.getFullPathName() + " could not be created: "
                                       + made.getErrorMessage());
    AtomicFileWrite write (file);
    if (write.getStatus().failed())
        return juce::Result::fail ("The preset file could not be written: " + write.getStatus().getErrorMessage());
    const bool written = writeBody (write.stream());
    // Asked before the body's own result, because the status carries the actual error message
    // while writeBody only tells true or false. A return from here leaves the write uncommitted.
    if (write.getStatus().failed())
        return juce::Result::fail ("The preset file could not be written: " + write.getStatus().getErrorMessage());
    if (! written)
        return juce::Result::fail ("The preset could not be written: " + file.getFullPathName());
    // Raised before the commit, so that a commit which reports failure with the new file already
    // in place is counted too.
    ++mPayloadWrites;
    if (const auto committed = write.commit(); committed.failed())
        return juce::Result::fail ("The preset file could not be replaced: " + committed.getErrorMessage());
    return juce::Result::ok();
}

juce::Result KorvanePreset::saveFile (KorvanePresetChunkInterface* dataSource, juce::OutputStream* stream,
                                     int compressionLevel)
{
    auto writeContainer = [this, dataSource, compressionLevel] (juce::OutputStream& out)
    {
        // The flags word has to follow the DATA tag directly and stay outside the compressed data,
        // since readContainer needs it to know whether to inflate.
        if (! writeHeaderTo (out) || ! writeInt32 (out, kFlagCompressed))
            return false;
        ZlibDeflateStream deflater (out, compressionLevel);
        // Without a source the file still gets a complete compressed stream, with nothing in it.
        if (dataSource != nullptr)
            dataSource->writeChunk (deflater);
        // The compressed stream has to be finished before writeFileAtomically commits, and a
        // failure here keeps the file from being replaced.
        return deflater.finish();
    };
    // A caller's stream is written directly: no folder is created, nothing is committed and
    // mPayloadWrites does not change.
    if (stream != nullptr)
        return writeContainer (*stream) ? juce::Result::ok() : juce::Result::fail ("The preset could not be written");
    return writeFileAtomically (mFile, writeContainer);
}

juce::Result KorvanePreset::saveToFile (KorvanePresetChunkInterface* dataSource, bool notify)
{
    const auto saved = saveFile (dataSource, nullptr);
    // A file in place whose folder could not be synced is saved all the same.
    if (saved.failed() && ! AtomicFileWrite::replacedTarget (saved))
        return saved;
    // The owner is called while mModified still has its value from before the save.
    if (notify && mOwner != nullptr)
        mOwner->presetSaved (*this);
    mModified = false;
    // Can be a failed result although the file is in place and the preset counts as saved. Callers
    // tell the two apart with AtomicFileWrite::replacedTarget.
    return saved;
}

juce::Result KorvanePreset::saveData (KorvanePresetChunkInterface* dataSource, juce::OutputStream* stream)
{
    if (dataSource == nullptr)
        return juce::Result::ok();
    return saveFile (dataSource, stream);
}

juce::Result KorvanePreset::setFileAndSave (KorvanePresetChunkInterface* dataSource, const juce::File& file)
{
    // The new file stays set even if the save below fails.
    mFile = file;
    // The qualified name picks this class's saveToFile even where a derived class has its own. The
    // owner is not told.
    return KorvanePreset::saveToFile (dataSource, false);
}

juce::Result KorvanePreset::writeFile (const void* bytes, size_t size)
{
    // writeFileAtomically would create a missing folder; here its absence is an error instead.
    if (! mFile.getParentDirectory().isDirectory())
        return juce::Result::fail ("The preset's folder does not exist");
    // The bytes follow the DATA tag directly, so they have to begin with the flags word.
    return writeFileAtomically (mFile, [this, bytes, size] (juce::OutputStream& out)
                                { return writeHeaderTo (out) && (size == 0 || out.write (bytes, size)); });
}

juce::Result KorvanePreset::rewriteHeader()
{
    // A preset not saved yet has no header to replace, and its next save writes the current one
    // anyway.
    if (! mFile.existsAsFile())
        return juce::Result::ok();
    return writeHeaderWithPayloadOf (mFile);
}

juce::Result KorvanePreset::writeHeaderWithPayloadOf (const juce::File& source)
{
    // Takes everything behind the DATA tag, flags word included, which is just what writeFile
    // expects. The inner block closes the source before writing begins, because rewriteHeader
    // passes mFile itself and an open file can block its own replacement.
    juce::MemoryBlock rest;
    {
        juce::FileInputStream in (source);
        juce::String tag;
        int32_t count = 0;
        if (! in.openedOk() || ! readTag (in, tag) || tag != kXmlTag || ! readInt32 (in, count) || count <= 0
            || count > remainingBytes (in))
            return juce::Result::fail ("Not a preset file: " + source.getFullPathName());
        in.skipNextBytes (count);
        if (! readTag (in, tag) || tag != kDataTag)
            return juce::Result::fail ("Not a preset file: " + source.getFullPathName());
        in.readIntoMemoryBlock (rest);
    }
    // The payload goes back byte for byte.
    const auto writes = mPayloadWrites;
    const auto written = writeFile (rest.getData(), rest.getSize());
    // writeFileAtomically counted a payload write, but the payload is unchanged, so the earlier
    // count is put back, after a failure too.
    mPayloadWrites = writes;
    return written;
}

bool KorvanePreset::deleteFile()
{
    return mFile.deleteFile();
}

bool KorvanePreset::writeFileToStream (juce::OutputStream& stream) const
{
    juce::MemoryBlock bytes;
    // The length field is a signed 32-bit number, so a larger file cannot be described by it. Such
    // a file, like a missing one, is sent as length 0 with no bytes behind it.
    if (mFile.existsAsFile() && mFile.getSize() <= std::numeric_limits<int32_t>::max())
        mFile.loadFileAsData (bytes);
    // The id goes first with its terminating zero, so a receiver can find where the length starts.
    return stream.write (mIds.toRawUTF8(), mIds.getNumBytesAsUTF8() + 1)
        && writeInt32 (stream, static_cast<int32_t> (bytes.getSize()))
        && (bytes.getSize() == 0 || stream.write (bytes.getData(), bytes.getSize()));
}

// ---------------------------------------------------------------- copies and classes

std::unique_ptr<KorvanePreset> KorvanePreset::createCopy (const juce::File& folder, const juce::String& name)
{
    auto copy = clone();
    // The new id has to be set before getFileName is called, or the copy would point at a file
    // named after this preset.
    copy->mIds = makeSystemIds();
    if (name.isNotEmpty())
        copy->setName (name);
    copy->mFile = folder.getChildFile (copy->getFileName());
    copy->mModified = true;
    // A copy is a user preset whatever class it was made from. It keeps the owner of the original,
    // so these calls report the copy to that owner.
    copy->setAttribute (kFactUser, "User", true);
    copy->setAttribute (kDemo, "False", true);
    // The copy's header and this file's payload in one write: a crash or a
    // failure leaves no file that still holds this preset's id, nor a cut one.
    if (mFile.existsAsFile() && createFolders (folder))
        copy->writeHeaderWithPayloadOf (mFile);
    return copy;
}

bool KorvanePreset::createFolders (const juce::File& folder)
{
    // A folder that exists already counts as success.
    return folder.isDirectory() || folder.createDirectory().wasOk();
}

juce::File KorvanePreset::classFolder (PresetClass presetClass) const
{
    switch (presetClass)
    {
        case PresetClass::user:    return mRootFolder.getChildFile ("User");
        case PresetClass::factory: return mRootFolder.getChildFile ("Factory");
        case PresetClass::demo:    return mRootFolder.getChildFile ("Factory").getChildFile ("Demo");
    }
    return {};
}

bool KorvanePreset::moveBetweenClassFolders (const juce::File& file, const juce::File& from, const juce::File& to,
                                             juce::File& moved)
{
    // Keeps the subfolders below the class folder: User/Bass/x moves to Factory/Bass/x.
    const auto target = to.getChildFile (file.getRelativePathFrom (from));
    if (! createFolders (target.getParentDirectory()))
        return false;
    if (! file.existsAsFile())
    {
        // Nothing saved yet: only where it will be saved changes.
        moved = target;
        return true;
    }
    // Never over another file of the target folder. A move whose folder
    // could not be synced has still moved.
    if (moveFileAtomically (file, target).failed() && (file.existsAsFile() || ! target.existsAsFile()))
        return false;
    moved = target;
    return true;
}

// Returns false when the preset is in the target class already. Otherwise from receives the folder
// of its current class, or an empty File when that class or the root is unknown, which tells
// changeClass to move nothing.
bool KorvanePreset::classMoveSource (PresetClass target, juce::File& from) const
{
    const auto factUser = getAttribute (kFactUser);
    const bool demo = getAttribute (kDemo) == "True";
    const bool factory = factUser == "Factory";
    const bool user = factUser == "User";
    bool hasCurrent = true;
    PresetClass current = PresetClass::user;
    switch (target)
    {
        case PresetClass::demo:
            if (factory && demo)
                return false;
            hasCurrent = user || factory;
            // A factory preset that gets this far is no demo, so its files lie in Factory itself.
            current = user ? PresetClass::user : PresetClass::factory;
            break;
        case PresetClass::factory:
            if (factory && ! demo)
                return false;
            hasCurrent = user || demo;
            current = user ? PresetClass::user : PresetClass::demo;
            break;
        case PresetClass::user:
            if (user)
                return false;
            hasCurrent = factory;
            // The deeper folder has to be the base for a demo: Factory/Demo/x then moves to
            // User/x, whereas relative to Factory it would end up as User/Demo/x.
            current = demo ? PresetClass::demo : PresetClass::factory;
            break;
    }
    from = hasCurrent && mRootFolder != juce::File() ? classFolder (current) : juce::File();
    return true;
}

void KorvanePreset::setClassAttributes (PresetClass target)
{
    // Bypasses setAttribute, so the owner is not notified; changeClass sets mModified itself.
    PresetAttributes::set (mAttributes, kDemo, target == PresetClass::demo ? "True" : "False", false);
    PresetAttributes::set (mAttributes, kFactUser, target == PresetClass::user ? "User" : "Factory", false);
}

bool KorvanePreset::changeClass (PresetClass target)
{
    juce::File from;
    if (! classMoveSource (target, from))
        return true;
    // A file lying outside its class folder stays where it is, and only the attributes change.
    if (from != juce::File() && mFile.isAChildOf (from))
    {
        juce::File moved;
        // The move comes before any change to the preset, so a failed one leaves mFile, the
        // attributes and the flag as they were.
        if (! moveBetweenClassFolders (mFile, from, classFolder (target), moved))
            return false;
        mFile = moved;
    }
    setClassAttributes (target);
    // The moved file still has the old class in its header, so the preset counts as modified until
    // it is saved.
    mModified = true;
    return true;
}

bool KorvanePreset::makeDemoPreset() { return changeClass (PresetClass::demo); }
bool KorvanePreset::makeFactoryPreset() { return changeClass (PresetClass::factory); }
bool KorvanePreset::makeUserPreset() { return changeClass (PresetClass::user); }

} // namespace KORVANE_TAVIK_LOWBREL
