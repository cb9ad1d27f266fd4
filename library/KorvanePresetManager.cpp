/*
 * Scans the library folder for preset files, keeps the presets by id and maintains an index from
 * attribute values to ids. initialise comes first: it sets the schema, extension and type tag that
 * scanning and creating presets depend on. Presets that are loaded, created or imported are owned
 * by the manager, and one that is removed or replaced is retired rather than deleted, since views
 * hold plain pointers. Changes reported by presets are posted as messages, and handleMessage
 * passes them to the listeners. The index is marked stale on a change and rebuilt when next
 * needed.
 */
#include "library/KorvanePresetManager.h"

#include "data/files/AtomicFileWrite.h"
#include "library/KorvaneFindFolder.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

// ---------------------------------------------------------------- schema

void PresetAttributeSchema::declareAttribute (const juce::String& name, int flags, int position)
{
    // Declaring a name again replaces its flags and empties its allowed values, so the values must
    // be added after the last declaration.
    auto& attribute = mAttributes[name];
    attribute.flags = flags;
    attribute.allowedValues.clear();
    // A negative position keeps the attribute reachable by name but not through
    // getAttributeNameAt.
    if (position >= 0)
        mPositions[position] = name;
}

void PresetAttributeSchema::addAllowedValue (const juce::String& name, const juce::String& value)
{
    // Values for an undeclared name are ignored, so declareAttribute has to come first.
    if (auto it = mAttributes.find (name); it != mAttributes.end())
        it->second.allowedValues.add (value);
}

void PresetAttributeSchema::getAllowedValues (const juce::String& name, juce::StringArray& out) const
{
    // Replaces what the array held, while an undeclared name leaves it untouched.
    // getAttributeNames appends instead.
    if (auto it = mAttributes.find (name); it != mAttributes.end())
        out = it->second.allowedValues;
}

void PresetAttributeSchema::getAttributeNames (juce::StringArray& out) const
{
    for (const auto& entry : mAttributes)
        out.add (entry.first);
}

juce::String PresetAttributeSchema::getAttributeNameAt (int position) const
{
    const auto it = mPositions.find (position);
    return it == mPositions.end() ? juce::String() : it->second;
}

bool PresetAttributeSchema::hasFlag (const juce::String& name, int flag, bool undeclared) const
{
    const auto it = mAttributes.find (name);
    // The caller decides the answer for an undeclared name, as there are no flags to look at.
    return it == mAttributes.end() ? undeclared : (it->second.flags & flag) != 0;
}

// ---------------------------------------------------------------- preferred presets

namespace
{
// A preferred-preset file holds a handful of ids; anything larger is no such file.
constexpr juce::int64 kMaxPreferredFileBytes = 1 << 20;
// Names tried for an imported preset's file before the import gives up.
constexpr int kMaxImportNameTries = 10000;

/** Reads the stream's bytes up to a zero byte; false when none comes. */
bool readZeroTerminated (juce::InputStream& in, juce::String& text)
{
    juce::MemoryOutputStream bytes;
    for (;;)
    {
        char c = 0;
        if (in.read (&c, 1) != 1)
            return false;
        if (c == 0)
            break;
        bytes.writeByte (c);
    }
    // Assigned only after the zero byte was found, so a text cut short leaves the caller's string
    // as it was.
    text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), static_cast<int> (bytes.getDataSize()));
    return true;
}
} // namespace

void KorvanePreferedPresetManager::read (const juce::File& file)
{
    // Emptied before the checks, so an absent, oversized or unreadable file leaves no names from
    // an earlier read.
    mNames.clear();
    if (! file.existsAsFile() || file.getSize() > kMaxPreferredFileBytes)
        return;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return;
    while (! in.isExhausted())
    {
        // A record cut short by the file's end is dropped: reading it as
        // position 0 would put an empty name in place of the first one.
        char bytes[4];
        juce::String name;
        if (in.read (bytes, 4) != 4 || ! readZeroTerminated (in, name))
            break;
        const auto index = static_cast<int32_t> (juce::ByteOrder::littleEndianInt (bytes));
        // The record's name has already been read at this point, so skipping it leaves the stream
        // at the start of the next record.
        if (index < 0)
            continue;
        // A known position is overwritten; any other goes to the end, so the list has no gaps.
        // Records 0 and 5 in an empty list end up at positions 0 and 1.
        if (index < mNames.size())
            mNames.set (index, name);
        else
            mNames.add (name);
    }
}

juce::String KorvanePreferedPresetManager::getPreferredName (int index) const
{
    // A StringArray gives an empty string for an index outside its range, so no check is needed.
    return mNames[index];
}

// ---------------------------------------------------------------- events

namespace
{
// Carries one event and an unowned preset pointer. Retired presets are kept, so the pointer stays
// good if the preset is removed before delivery.
struct PresetEventMessage : juce::Message
{
    PresetEventMessage (int c, int x, int y, KorvanePreset* p) : code (c), a (x), b (y), preset (p) {}
    int code;
    int a;
    int b;
    KorvanePreset* preset;
};

// Folders nested deeper than this are not walked (a loop of mounts, or no library).
constexpr int kMaxScanDepth = 64;
} // namespace

// ---------------------------------------------------------------- catalogue

KorvanePresetManager::KorvanePresetManager (int category, KorvaneFindFolder* folderLocator)
    : mCategory (category), mFolderLocator (folderLocator)
{
    // The category number is part of the file name, so managers of different categories read
    // different lists.
    mPreferredPresets.read (getLibraryFolder().getChildFile ("prefered_preset_" + juce::String (mCategory) + ".prefs"));
    // Loader threads post events too: the framework makes a listener's weak
    // reference on its first post, which must not be two threads' first.
    const juce::WeakReference<juce::MessageListener> ownReference (this);
}

KorvanePresetManager::~KorvanePresetManager() = default;

juce::File KorvanePresetManager::getLibraryFolder() const
{
    // Without a locator this is an empty File, which is no directory, so a scan then lists nothing
    // from disk.
    return mFolderLocator != nullptr ? mFolderLocator->getLibraryFolder() : juce::File();
}

void KorvanePresetManager::initialise (const PresetAttributeSchema& schema, const juce::String& extension,
                                       const juce::String& typeTag, const juce::String& defaultNewName)
{
    mSchema = schema;
    mExtension = extension;
    mTypeTag = typeTag;
    mDefaultNewName = defaultNewName;
    // The scan compares file extensions and passes the type tag to new presets, so both are set
    // before it.
    scanLibrary();
    // Declared after the given schema was copied in, because that assignment would wipe them out.
    // Position -1 leaves the positions of the caller's attributes alone.
    mSchema.declareAttribute (KorvanePreset::kDemo, PresetAttributeSchema::filter, -1);
    mSchema.addAllowedValue (KorvanePreset::kDemo, "True");
    mSchema.addAllowedValue (KorvanePreset::kDemo, "False");
    mSchema.declareAttribute (KorvanePreset::kFactUser, PresetAttributeSchema::filter | PresetAttributeSchema::stored,
                              -1);
    mSchema.addAllowedValue (KorvanePreset::kFactUser, "Factory");
    mSchema.addAllowedValue (KorvanePreset::kFactUser, "User");
}

void KorvanePresetManager::retire (KorvanePreset* preset)
{
    if (preset != nullptr)
        mRetired.insert (preset);
}

void KorvanePresetManager::catalogue (KorvanePreset* preset)
{
    // A preset can come back from retirement, for instance when a rescan finds its file again.
    mRetired.erase (preset);
    auto& slot = mPresetsById[preset->getId()];
    // The newer object takes the id. The old one is retired, because views may still point at it.
    if (slot != nullptr && slot != preset)
        retire (slot);
    slot = preset;
    mPresetIds.insert (preset->getId());
    mIndexStale = true;
}

void KorvanePresetManager::scanLibrary()
{
    const auto defaultId = getDefaultPresetId();
    KorvanePreset* keptDefault = nullptr;
    // Presets leave the catalogue before the scan but are not deleted, so a rescan can give the
    // same objects back.
    for (auto& entry : mPresetsById)
    {
        // The built-in default has no file in the library to be found again.
        const auto& file = entry.second->getFile();
        if (entry.first == defaultId && ! (file.existsAsFile() && file.isAChildOf (getLibraryFolder())))
            keptDefault = entry.second;
        else
            retire (entry.second);
    }
    mPresetsById.clear();
    mPresetIds.clear();
    mIndexStale = true;
    mScanReport = {};

    // Retired presets by file path. scanFolder reuses the object for a file it meets again, so
    // pointers held by views stay with the same preset across rescans. Presets retired by earlier
    // scans are included, so a file that was gone and returns gets its old object back.
    std::map<juce::String, KorvanePreset*> known;
    for (auto* preset : mRetired)
        if (preset->getFile() != juce::File())
            known.emplace (preset->getFile().getFullPathName(), preset);

    const auto folder = getLibraryFolder();
    if (folder.isDirectory())
        scanFolder (folder, 0, known);
    // A preset that the scan found under the default id goes before the built-in one.
    if (keptDefault != nullptr && mPresetsById.count (defaultId) == 0)
        catalogue (keptDefault);
    // What the scan left out is on the log at once; views read it from the report.
    if (const auto text = mScanReport.describe(); text.isNotEmpty())
        juce::Logger::writeToLog (text);
}

juce::String KorvanePresetManager::ScanReport::describe() const
{
    juce::String text;
    if (! skipped.isEmpty())
        text << "These files of the library could not be read and are not listed:\n" << skipped.joinIntoString ("\n");
    if (! sharedIds.isEmpty())
        text << (text.isEmpty() ? "" : "\n") << "These files of the library share an id with another file:\n"
             << sharedIds.joinIntoString ("\n");
    return text;
}

namespace
{
/** Checks a preset file's framing from its header to its data tag without
    reading the payload; the reason when it is damaged. */
juce::String damageOf (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return "cannot be opened";
    char tag[4];
    // Four bytes are compared, so the zero that ends the literal counts as part of the tag.
    if (in.read (tag, 4) != 4 || std::memcmp (tag, "XML", 4) != 0)
        return "no preset header";
    char bytes[4];
    if (in.read (bytes, 4) != 4)
        return "header cut short";
    const auto count = static_cast<int32_t> (juce::ByteOrder::littleEndianInt (bytes));
    // The length must fit in what is left of the file, which is checked before memory is taken for
    // it. With a header of 100 bytes, the data tag starts at byte 108, after the 4-byte tag and
    // the 4-byte length, and the file needs at least 117 bytes to pass.
    if (count <= 0 || count > KorvanePreset::kMaxHeaderBytes || count > in.getTotalLength() - in.getPosition())
        return "header length damaged";
    juce::MemoryBlock text;
    if (in.readIntoMemoryBlock (text, count) != static_cast<size_t> (count))
        return "header cut short";
    const auto* chars = static_cast<const char*> (text.getData());
    // The text may be padded or ended with a zero, so parsing stops at the first one.
    const auto length = std::find (chars, chars + text.getSize(), '\0') - chars;
    // UTF-8 is checked first because fromUTF8 expects valid input.
    if (! juce::CharPointer_UTF8::isValidString (chars, static_cast<int> (length))
        || juce::parseXML (juce::String::fromUTF8 (chars, static_cast<int> (length))) == nullptr)
        return "header is no XML";
    // The tag is again compared with its closing zero, and four more bytes must follow it.
    char data[5];
    if (in.read (data, 5) != 5 || std::memcmp (data, "DATA", 5) != 0 || in.read (bytes, 4) != 4)
        return "no data after the header";
    return {};
}
} // namespace

namespace
{
/** A save's temporary that a crash left behind: ours, or a hidden
    "name_temp<hex>.dat" of the framework's temporary files that earlier
    saves wrote. It holds the id of the project it was to replace, so the
    scan would list it for that project. */
bool isLeftOverTemporary (const juce::File& file)
{
    const auto name = file.getFileName();
    if (AtomicFileWrite::isTemporaryName (name))
        return true;
    if (! name.startsWithChar ('.'))
        return false;
    const auto stem = file.getFileNameWithoutExtension();
    const auto tail = stem.fromLastOccurrenceOf ("_temp", false, false);
    // For ".Bass_temp1a2b.dat" the tail is "1a2b" and the file is skipped. For ".Bass_tempo.dat"
    // the tail is "o", which is no hex digit, so the file stays.
    return stem.contains ("_temp") && tail.isNotEmpty() && tail.length() <= 8 && tail.containsOnly ("0123456789abcdef");
}
} // namespace

void KorvanePresetManager::scanFolder (const juce::File& folder, int depth,
                                       std::map<juce::String, KorvanePreset*>& known)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*");
    // Sorting makes the outcome independent of the order in which the file system lists files.
    // When two files share an id, the first in this order keeps it.
    files.sort();
    for (const auto& file : files)
    {
        if (file.getFileExtension() != mExtension || isLeftOverTemporary (file))
            continue;
        // Checked for known files too, since a file may have changed since the last scan. A
        // damaged one is reported, and its object stays retired.
        if (const auto damage = damageOf (file); damage.isNotEmpty())
        {
            mScanReport.skipped.add (file.getFullPathName() + ": " + damage);
            continue;
        }
        KorvanePreset* preset = nullptr;
        if (auto it = known.find (file.getFullPathName()); it != known.end())
        {
            preset = it->second;
            // Taken out of the map so that one object is not given to two files.
            known.erase (it);
            // The object is kept but its header is read again, so changes made on disk show up.
            preset->reloadHeader();
        }
        else
        {
            auto loaded = loadPresetFile (file);
            if (loaded == nullptr)
                continue;
            preset = loaded.get();
            // Owned before the checks below, because those may retire the preset and retiring
            // stores only the pointer.
            mOwned.push_back (std::move (loaded));
        }
        if (! preset->isEditionPreset())
        {
            // Left out of the list without an entry in the report, as the file itself is not
            // damaged.
            retire (preset);
            continue;
        }
        if (preset->getId().isEmpty())
        {
            mScanReport.skipped.add (file.getFullPathName() + ": no id");
            retire (preset);
            continue;
        }
        if (auto twin = mPresetsById.find (preset->getId()); twin != mPresetsById.end() && twin->second != preset)
        {
            // Two files with one id (a copied folder, say): both stay
            // listed, the later under an id of its own, and the report says so.
            const auto id = makeUniqueId (preset->getId());
            mScanReport.sharedIds.add (file.getFullPathName() + ": its id is that of "
                                       + twin->second->getFile().getFullPathName() + "; listed as " + id);
            preset->setIds (id);
        }
        catalogue (preset);
        ++mScanReport.added;
    }

    // Checked after the files, so a folder at depth 64 still has its files listed but its
    // subfolders are not entered.
    if (depth >= kMaxScanDepth)
        return;
    // Subfolders come after the files of their parent, so on a shared id the file higher up keeps
    // it.
    auto folders = folder.findChildFiles (juce::File::findDirectories, false, "*");
    folders.sort();
    for (const auto& sub : folders)
        // A link back up would walk forever; a folder copy a crash cut short
        // holds files that look whole.
        if (! sub.isSymbolicLink() && ! AtomicFileWrite::isTemporaryName (sub.getFileName()))
            scanFolder (sub, depth + 1, known);
}

std::unique_ptr<KorvanePreset> KorvanePresetManager::loadPresetFile (const juce::File& file)
{
    // The result does not say whether the header could be read; both callers run damageOf on the
    // bytes beforehand.
    auto preset = std::make_unique<KorvanePreset> (this, file, mTypeTag);
    preset->reloadHeader();
    return preset;
}

KorvanePreset* KorvanePresetManager::addPreset (std::unique_ptr<KorvanePreset> preset, bool notify)
{
    if (preset == nullptr)
        return nullptr;
    // The plain pointer is taken before the move, after which the parameter is empty.
    auto* added = preset.get();
    mOwned.push_back (std::move (preset));
    catalogue (added);
    if (notify)
        postEvent (KorvanePresetManagerListener::presetsAdded, 0, 0, nullptr);
    return added;
}

void KorvanePresetManager::removePreset (KorvanePreset* preset, bool notify)
{
    if (preset == nullptr)
        return;
    // Searched by object rather than by id, so an entry that holds a different object under the
    // same id is not removed by mistake.
    const auto it = std::find_if (mPresetsById.begin(), mPresetsById.end(),
                                  [preset] (const auto& entry) { return entry.second == preset; });
    if (it != mPresetsById.end())
    {
        mPresetIds.erase (it->first);
        mPresetsById.erase (it);
    }
    // The object outlives its file and its catalogue entry, since lists, the current preset of a
    // view or a waiting event may still point at it.
    retire (preset);
    preset->deleteFile();
    mIndexStale = true;
    if (notify)
        postEvent (KorvanePresetManagerListener::presetRemoved, 0, 0, nullptr);
}

// ---------------------------------------------------------------- what presets tell

void KorvanePresetManager::presetAttributesChanged (KorvanePreset& preset)
{
    // The index is marked at once and not when the event arrives, so a lookup made in between
    // already sees the new values.
    mIndexStale = true;
    postEvent (KorvanePresetManagerListener::attributesChanged, 0, 0, &preset);
}

void KorvanePresetManager::presetNameChanged (KorvanePreset& preset)
{
    postEvent (KorvanePresetManagerListener::nameChanged, 0, 0, &preset);
}

void KorvanePresetManager::presetSaved (KorvanePreset& preset)
{
    postEvent (KorvanePresetManagerListener::presetSaved, 0, 0, &preset);
}

void KorvanePresetManager::presetLoaded (KorvanePreset& preset)
{
    postEvent (KorvanePresetManagerListener::presetLoaded, 0, 0, &preset);
}

void KorvanePresetManager::presetModifiedChanged (KorvanePreset& preset)
{
    postEvent (KorvanePresetManagerListener::modifiedChanged, 0, 0, &preset);
}

void KorvanePresetManager::postEvent (int code, int a, int b, KorvanePreset* preset)
{
    postMessage (new PresetEventMessage (code, a, b, preset));
}

void KorvanePresetManager::handleMessage (const juce::Message& message)
{
    const auto* event = dynamic_cast<const PresetEventMessage*> (&message);
    if (event == nullptr)
        return;
    std::set<KorvanePresetManagerListener*> listeners;
    {
        const std::lock_guard<std::mutex> lock (mListenerLock);
        // Copied under the lock and then walked without it, so listeners may call addListener and
        // removeListener from inside their call.
        listeners = mListeners;
    }
    for (auto* listener : listeners)
    {
        // One removed by an earlier listener's call is not called.
        {
            const std::lock_guard<std::mutex> lock (mListenerLock);
            if (mListeners.count (listener) == 0)
                continue;
        }
        listener->presetManagerChanged (event->code, event->a, event->b, event->preset);
    }
}

void KorvanePresetManager::addListener (KorvanePresetManagerListener* listener)
{
    const std::lock_guard<std::mutex> lock (mListenerLock);
    mListeners.insert (listener);
}

void KorvanePresetManager::removeListener (KorvanePresetManagerListener* listener)
{
    const std::lock_guard<std::mutex> lock (mListenerLock);
    mListeners.erase (listener);
}

// ---------------------------------------------------------------- making presets

juce::String KorvanePresetManager::makeUniqueId (const juce::String& id) const
{
    auto candidate = id;
    // Counting starts at 2: with "lead" and "lead_2" taken, the result is "lead_3". An id that is
    // still free comes back unchanged.
    for (int counter = 2; mPresetsById.count (candidate) != 0; ++counter)
        candidate = id + "_" + juce::String (counter);
    return candidate;
}

bool KorvanePresetManager::hasPresetNamed (const juce::String& name) const
{
    for (const auto& entry : mPresetsById)
        if (entry.second->getName() == name)
            return true;
    return false;
}

juce::String KorvanePresetManager::makeFreeUserName (const juce::String& wanted) const
{
    const auto user = getLibraryFolder().getChildFile ("User");
    const auto isFree = [&] (const juce::String& name) {
        // Both tests are needed: a name may be unused in the catalogue while something on disk
        // already has its path, and the other way round.
        return ! hasPresetNamed (name) && ! user.getChildFile (presetPathComponent (name)).exists();
    };
    // A long name is cut before its number, so each candidate's path
    // component differs (the framework cuts legal file names at 128
    // characters, ours at kMaxPathComponentBytes).
    const auto withSuffix = [&wanted] (const juce::String& suffix) {
        constexpr int kLegalFileNameChars = 128;
        // For a name of 200 plain letters and the suffix "2", the first cut leaves 127 characters,
        // so the result has at most 128. The byte limit is applied next, because characters
        // outside ASCII take more than one byte.
        return limitUtf8Bytes (wanted.substring (0, kLegalFileNameChars - suffix.length()),
                               kMaxPathComponentBytes - suffix.getNumBytesAsUTF8())
             + suffix;
    };
    if (isFree (wanted))
        return wanted;
    // The number follows the name directly, so "Bass" becomes "Bass2", then "Bass3".
    for (int counter = 2; counter <= kMaxImportNameTries; ++counter)
        if (const auto candidate = withSuffix (juce::String (counter)); isFree (candidate))
            return candidate;
    // After the last number a random id ends the search. This suffix is 33 characters long, so at
    // most 95 of the name remain.
    return withSuffix ("_" + juce::Uuid().toString());
}

juce::String KorvanePresetManager::makeUniqueName (const juce::String& name) const
{
    auto base = name;
    int64_t counter = 1;
    if (name.containsChar ('_'))
    {
        // A number near the top of the range would overflow when counted on.
        const auto number = name.fromLastOccurrenceOf ("_", false, false).getLargeIntValue();
        // A name whose last part is no positive number keeps its whole text as the base: "My_Bass"
        // is tried as it is and then becomes "My_Bass_2".
        if (number > 0 && number < (int64_t (1) << 40))
        {
            // "Pad_7" gives the base "Pad" and the counter 7. The bare "Pad" is tried first, and
            // if that is taken the next candidate is "Pad_8".
            counter = number;
            base = name.upToLastOccurrenceOf ("_", false, false);
        }
    }
    // Collected once, so that trying many candidates does not walk the catalogue again for each.
    std::set<juce::String> names;
    for (const auto& entry : mPresetsById)
        names.insert (entry.second->getName());
    auto candidate = base;
    while (names.count (candidate) != 0)
        candidate = base + "_" + juce::String (++counter);
    return candidate;
}

KorvanePreset* KorvanePresetManager::createPreset (KorvanePresetChunkInterface* chunkInterface,
                                                   const juce::String& name, int)
{
    const auto uniqueName = makeUniqueName (name);
    // New presets start as copies of the default one, which this call creates if the catalogue has
    // none yet.
    auto* source = getDefaultPreset (chunkInterface);
    auto preset = source->createCopy (getLibraryFolder().getChildFile ("User"), uniqueName);
    // Written before addPreset, so the header is rewritten by the time listeners hear of the
    // preset.
    preset->rewriteHeader();
    return addPreset (std::move (preset), true);
}

KorvanePreset* KorvanePresetManager::createPresetWithDefaultName (KorvanePresetChunkInterface* chunkInterface)
{
    return createPreset (chunkInterface, mDefaultNewName, 1);
}

KorvanePreset* KorvanePresetManager::duplicatePreset (KorvanePresetChunkInterface*, KorvanePreset* preset,
                                                      bool notify, const juce::String& name)
{
    if (preset == nullptr)
        return nullptr;
    // A name given by the caller is used as it stands; only the name taken from the original is
    // made unique.
    const auto newName = name.isNotEmpty() ? name : makeUniqueName (preset->getName());
    return addPreset (preset->createCopy (getLibraryFolder().getChildFile ("User"), newName), notify);
}

KorvanePreset* KorvanePresetManager::importPresetData (const juce::String& id, const void* data, size_t size,
                                                       const juce::File& folder)
{
    if (data == nullptr || size == 0 || ! KorvanePreset::createFolders (folder))
        return nullptr;
    // The id comes from outside: it names one file inside folder, never a
    // path, and never one that is there already (the import only adds).
    auto uniqueId = makeUniqueId (id);
    auto file = folder.getChildFile (presetPathComponent (uniqueId + mExtension));
    for (int counter = 2; file.exists() || findPreset (uniqueId) != nullptr; ++counter)
    {
        if (counter > kMaxImportNameTries)
            return nullptr;
        // The number is added to the original id, not to the last candidate, so the tries run
        // "x_2", "x_3" and not "x_2_3".
        uniqueId = id + "_" + juce::String (counter);
        file = folder.getChildFile (presetPathComponent (uniqueId + mExtension));
    }
    {
        // Checked before it takes its name, so a damaged or cut copy is never listed.
        AtomicFileWrite written (file);
        written.stream().write (data, size);
        written.stream().flush();
        // The order matters: commit gives the file its final name and is reached only if the write
        // succeeded and the framing is whole.
        if (written.getStatus().failed() || damageOf (written.getTemporary()).isNotEmpty()
            || written.commit().failed())
            return nullptr;
    }
    auto preset = loadPresetFile (file);
    // The imported header still carries the sender's name and id. Both are replaced and written
    // back, so that the file agrees with the catalogue and the next scan finds the same id.
    preset->setName (makeUniqueName (preset->getName()));
    preset->setIds (uniqueId);
    preset->rewriteHeader();
    return addPreset (std::move (preset), true);
}

std::unique_ptr<KorvanePreset> KorvanePresetManager::createDefaultPreset()
{
    return std::make_unique<KorvanePreset> (this, mTypeTag, mExtension, getLibraryFolder());
}

KorvanePreset* KorvanePresetManager::findPreset (const juce::String& id) const
{
    const auto it = mPresetsById.find (id);
    return it != mPresetsById.end() ? it->second : nullptr;
}

KorvanePreset* KorvanePresetManager::getDefaultPreset (KorvanePresetChunkInterface*)
{
    const auto id = getDefaultPresetId();
    if (auto* found = findPreset (id))
        return found;
    auto preset = createDefaultPreset();
    preset->makeDemoPreset();
    // The id must be set before addPreset, which files the preset under the id it has at that
    // moment.
    preset->setIds (id);
    preset->setName (id);
    // Adding it means the next call finds it by id, so the default is made once. It also posts
    // presetsAdded, so a plain lookup can cause an event.
    return addPreset (std::move (preset), true);
}

KorvanePreset* KorvanePresetManager::getPreset (const juce::String& id, KorvanePresetChunkInterface* chunkInterface)
{
    if (auto* found = findPreset (id))
        return found;
    // An unknown id falls back to the default preset. Callers that must know whether the id exists
    // use findPreset, which returns null.
    return getDefaultPreset (chunkInterface);
}

KorvanePreset* KorvanePresetManager::getPreferredPreset (KorvanePresetChunkInterface* chunkInterface)
{
    // With no preferred name stored, this looks up an empty id and so normally ends at the default
    // preset.
    return getPreset (mPreferredPresets.getPreferredName (0), chunkInterface);
}

juce::File KorvanePresetManager::getUserSubfolder (const juce::String& name)
{
    auto folder = getLibraryFolder().getChildFile ("User").getChildFile (presetPathComponent (name));
    folder.createDirectory();
    return folder;
}

// ---------------------------------------------------------------- classes

void KorvanePresetManager::changeClass (KorvanePreset* preset, bool (KorvanePreset::*move)(), bool startUp)
{
    if (preset == nullptr)
        return;
    (preset->*move)();
    // StartUp is written on every change of class, so a preset that was the initial one loses the
    // mark when it moves elsewhere.
    preset->setAttribute ("StartUp", startUp ? "True" : "False", true);
}

void KorvanePresetManager::makeUserPreset (KorvanePreset* preset)
{
    changeClass (preset, &KorvanePreset::makeUserPreset, false);
}

void KorvanePresetManager::makeFactoryPreset (KorvanePreset* preset)
{
    changeClass (preset, &KorvanePreset::makeFactoryPreset, false);
}

void KorvanePresetManager::makeDemoPreset (KorvanePreset* preset)
{
    changeClass (preset, &KorvanePreset::makeDemoPreset, false);
}

void KorvanePresetManager::makeInitialPreset (KorvanePreset* preset)
{
    // An initial preset is a demo preset with StartUp set to "True"; it has no class move of its
    // own.
    changeClass (preset, &KorvanePreset::makeDemoPreset, true);
}

// ---------------------------------------------------------------- preset operations

void KorvanePresetManager::setPresetModified (KorvanePreset* preset, bool modified, bool notify)
{
    // The order of the tests matters: setModified runs even when notify is false, and the event
    // follows only if it returned true. The event carries no preset.
    if (preset != nullptr && preset->setModified (modified) && notify)
        postEvent (KorvanePresetManagerListener::modifiedChanged, 0, 0, nullptr);
}

juce::Result KorvanePresetManager::savePreset (KorvanePresetChunkInterface* chunkInterface, KorvanePreset* preset,
                                               bool notify)
{
    if (preset == nullptr)
        return juce::Result::fail ("No preset to save");
    return preset->saveToFile (chunkInterface, notify);
}

void KorvanePresetManager::rewritePresetHeader (KorvanePreset* preset)
{
    if (preset != nullptr)
        preset->rewriteHeader();
}

void KorvanePresetManager::reloadPresetHeader (KorvanePreset* preset)
{
    if (preset != nullptr)
        preset->reloadHeader();
}

void KorvanePresetManager::loadPresetData (KorvanePresetChunkInterface* chunkInterface, KorvanePreset* preset)
{
    if (preset != nullptr)
        preset->loadData (chunkInterface);
}

// ---------------------------------------------------------------- value index

void KorvanePresetManager::refreshIndexIfStale()
{
    if (mIndexStale)
        rebuildIndex();
}

void KorvanePresetManager::rebuildIndex()
{
    mValueIndex.clear();
    juce::StringArray names;
    mSchema.getAttributeNames (names);
    for (const auto& entry : mPresetsById)
    {
        const auto* preset = entry.second;
        for (const auto& name : names)
        {
            juce::StringArray values;
            // A multi-valued attribute gets one entry per value, so a preset with the values Warm
            // and Dark is found under either. Other attributes are indexed by their whole text.
            if (mSchema.isMultiValued (name))
                preset->getAttributeValues (name, values);
            else
                values.add (preset->getAttribute (name));
            // Empty values are left out, and an attribute gets its place in the index with its
            // first real value. getLibraryAttributeNames therefore lists just the attributes that
            // some preset fills in.
            for (const auto& value : values)
                if (value.isNotEmpty())
                    mValueIndex[name].emplace (value, entry.first);
        }
    }
    mIndexStale = false;
}

void KorvanePresetManager::findPresetIdsWithValue (const juce::String& attribute, const juce::String& value,
                                                   std::set<juce::String>& ids) const
{
    // Being const, this does not refresh the index, so the caller must run refreshIndexIfStale
    // first to see recent changes.
    const auto it = mValueIndex.find (attribute);
    if (it == mValueIndex.end())
        return;
    const auto range = it->second.equal_range (value);
    // Ids are added to what the set already holds, which lets a caller build the union of several
    // values with repeated calls.
    for (auto entry = range.first; entry != range.second; ++entry)
        ids.insert (entry->second);
}

void KorvanePresetManager::getLibraryAttributeNames (juce::StringArray& out)
{
    refreshIndexIfStale();
    for (const auto& entry : mValueIndex)
        out.add (entry.first);
}

void KorvanePresetManager::getLibraryAttributeValues (const juce::String& name, juce::StringArray& out)
{
    refreshIndexIfStale();
    const auto it = mValueIndex.find (name);
    if (it == mValueIndex.end())
        return;
    for (const auto& entry : it->second)
        out.add (entry.first);
    // The index has one entry per preset, so a value shared by 5 presets was added 5 times. The
    // clean-up covers the whole array, including what the caller had in it.
    out.removeDuplicates (mIgnoreCaseInValueLists);
}

void KorvanePresetManager::getAttributeValueList (const juce::String& name, juce::StringArray& out)
{
    // Attributes with this flag offer the values found in the library; the others offer the fixed
    // list from the schema. The first way appends to the array, the second replaces it.
    if (mSchema.hasLibraryValues (name))
        getLibraryAttributeValues (name, out);
    else
        mSchema.getAllowedValues (name, out);
}

} // namespace KORVANE_TAVIK_LOWBREL
