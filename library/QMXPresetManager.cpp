/*
 * Keeps the one library object of the process: it catalogues project presets, creates the default
 * project, takes in presets from streams and answers attribute searches. Files become objects
 * through loadPresetFile, and new presets reach the base catalogue through
 * addPresetWithInstruments. Searches read mInstrumentIndex, which maps attribute to value to
 * (preset, track) and is rebuilt whole from the catalogue. The name and value lists refresh a
 * stale index first, while the two find methods read it as it stands, so their callers must
 * refresh it. A separate record (preset, file, write count) tells whether the default project's
 * file still holds a freshly built state.
 */
#include "library/QMXPresetManager.h"

#include "data/files/AtomicFileWrite.h"

#include "data/preset/QMXPreset.h"
#include "library/KorvaneFindFolder.h"

namespace KORVANE_TAVIK_LOWBREL
{

QMXPresetManager* QMXPresetManager::sInstance = nullptr;

// Without locking, so first calls from two threads must not overlap. The pointer is set only once
// the constructor has returned: code that runs during construction still gets null from
// getInstance(). If the allocation fails the result is null, and a later call tries again.
QMXPresetManager* QMXPresetManager::createInstance()
{
    if (sInstance == nullptr)
        sInstance = new (std::nothrow) QMXPresetManager();
    return sInstance;
}

void QMXPresetManager::deleteInstance()
{
    delete sInstance;
    // Cleared so that a later createInstance() builds a new library rather than returning the
    // deleted one.
    sInstance = nullptr;
}

QMXPresetManager::QMXPresetManager()
    : KorvanePresetManager (0, KorvaneFindFolder::getInstance())
{
    initialise (createSchema(), kExtension, kTypeTag, "New_Proj");
    // getLibraryAttributeValues relies on this to merge values that differ only in case.
    setIgnoreCaseInValueLists (true);
}

QMXPresetManager::~QMXPresetManager() = default;

// ---------------------------------------------------------------- schema and names

namespace
{
const char* const kCharacteristicsValues[] = {
    "Acid", "Agressive", "Ambient", "Bizarre", "Bright", "Complex", "Dark", "Digital", "Ensemble",
    "Funky", "Hard", "Long", "Noise", "Quiet", "Short", "Simple", "Soft", "Soundtrack",
};
} // namespace

PresetAttributeSchema QMXPresetManager::createSchema()
{
    using Schema = PresetAttributeSchema;
    Schema schema;
    using namespace QMXPresetNaming;
    schema.declareAttribute (kCharacteristics, Schema::multiValued | Schema::filter | Schema::stored, 0);
    for (const auto* value : kCharacteristicsValues)
        schema.addAllowedValue (kCharacteristics, value);
    schema.declareAttribute (kStyle, Schema::filter | Schema::stored, 1);
    for (const auto& value : getStyleNames())
        schema.addAllowedValue (kStyle, value);
    schema.declareAttribute (kDrum, Schema::filter | Schema::stored, 2);
    for (int type = 1; type <= 17; ++type)
        schema.addAllowedValue (kDrum, juce::String (type));
    schema.declareAttribute (kGenerator, Schema::filter | Schema::stored, 4);
    // Values are entered as the names that getGeneratorName gives for 1 to 3, since presets store
    // the name and not the number, as "Sample" in getDefaultPreset shows.
    for (int kind = 1; kind <= 3; ++kind)
        schema.addAllowedValue (kGenerator, getGeneratorName (kind));
    return schema;
}

bool QMXPresetManager::isUserPresetName (const juce::String& name) const
{
    // A linear walk over the whole catalogue. An id whose preset is not found is passed over.
    for (const auto& id : getPresetIds())
        if (const auto* preset = findPreset (id); preset != nullptr && preset->isUserPreset()
                                                  && preset->getDisplayName() == name)
            return true;
    return false;
}

// ---------------------------------------------------------------- presets

std::unique_ptr<KorvanePreset> QMXPresetManager::loadPresetFile (const juce::File& file)
{
    auto preset = std::make_unique<QMXPreset> (this, file, getTypeTag());
    preset->reloadHeader();
    return preset;
}

void QMXPresetManager::rescanLibrary()
{
    // Scan first, announce second: listeners that react to the event must find the new catalogue.
    scanLibrary();
    postEvent (KorvanePresetManagerListener::presetsAdded, 0, 0, nullptr);
}

KorvanePreset* QMXPresetManager::addPresetWithInstruments (std::unique_ptr<KorvanePreset> preset, bool notify,
                                                           KorvaneProgressListener* progress)
{
    if (preset == nullptr)
        return nullptr;
    // The register follows the catalogue; only the progress is reported here.
    if (progress != nullptr)
        for (int track = 0; track < kTracks; ++track)
            progress->progress (0.2 + 0.3 * (track + 1) / kTracks);
    // Ownership passes to the catalogue here; the caller keeps only the returned raw pointer.
    return addPreset (std::move (preset), notify);
}

InstrumentKeySet QMXPresetManager::getInstrumentRegister() const
{
    InstrumentKeySet keys;
    for (const auto& id : getPresetIds())
        for (int track = 0; track < kTracks; ++track)
            keys.insert (keys.end(), { id, track });
    return keys;
}

KorvanePreset* QMXPresetManager::duplicatePreset (KorvanePresetChunkInterface* chunkInterface, KorvanePreset* preset,
                                                  bool notify, const juce::String& name)
{
    auto* copy = KorvanePresetManager::duplicatePreset (chunkInterface, preset, notify, name);
    // Posted only for a copy that was really made and only when the caller wants notification, so
    // a silent duplicate stays silent.
    if (copy != nullptr && notify)
        postEvent (KorvanePresetManagerListener::presetsAdded, 0, 0, nullptr);
    return copy;
}

// Returns the catalogued default if there is one, after setting its edition tag. Otherwise it
// builds one with all tracks on the "Sample" generator and empty layers, saves it to the temporary
// folder and adds it under the fixed id that the first lookup uses. A second call therefore finds
// the first call's preset.
KorvanePreset* QMXPresetManager::getDefaultPreset (KorvanePresetChunkInterface* chunkInterface)
{
    if (auto* found = dynamic_cast<QMXPreset*> (findPreset (kDefaultProjectId)))
    {
        found->setGenreVersionTag (QMXPreset::kEditionTag, true);
        return found;
    }
    // A new default says nothing of what its caller's working copy holds.
    mBuiltStateDefault = nullptr;
    auto preset = std::make_unique<QMXPreset> (this, getTypeTag(), getPresetExtension(), getLibraryFolder());
    preset->setGenreVersionTag (QMXPreset::kEditionTag, true);
    for (int track = 0; track < kTracks; ++track)
    {
        preset->setInstrumentAttribute (track, QMXPresetNaming::kGenerator, "Sample", false);
        // Tracks count from 0 and drum types from 1, so track 0 gets "1" and track 15 gets "16".
        preset->setInstrumentAttribute (track, QMXPresetNaming::kDrum, juce::String (track + 1), false);
        for (int layer = 0; layer < QMXPreset::kSampleLayers; ++layer)
        {
            preset->setInstrumentAttribute (track, QMXPreset::packedKey (layer), "False", false);
            preset->setInstrumentAttribute (track, QMXPreset::pathKey (layer), "", false);
        }
        for (int k = 0; k < QMXPreset::kSampleLayers; ++k)
            preset->setInstrumentAttribute (track, "AssignParameter_" + juce::String (k),
                                            QMXPresetNaming::kSampleMacroNames[k], false);
    }
    preset->setAttribute (KorvanePreset::kFactUser, "Factory", false);
    // Id, name and the cleared modified flag are set before the save below, so that the preset is
    // complete when it is written.
    preset->setIds (kDefaultProjectId);
    preset->setName (kDefaultProjectId);
    preset->setModified (false);

    // Never stored in the library: the file goes with the temporary folder.
    const auto temp = mFolderLocator != nullptr ? mFolderLocator->getTempFolder() : juce::File();
    if (temp != juce::File())
        preset->setFileAndSave (chunkInterface, temp.getChildFile (kDefaultProjectFileName));
    else
        preset->setFile ({});
    preset->rewriteHeader();
    return addPresetWithInstruments (std::move (preset), true, nullptr);
}

// Takes a snapshot to compare against later; the preset is not owned. Passing null clears the
// record.
void QMXPresetManager::noteDefaultHoldsBuiltState (const KorvanePreset* preset)
{
    mBuiltStateDefault = preset;
    mBuiltStateFile = preset != nullptr ? preset->getFile() : juce::File();
    mBuiltStateWrites = preset != nullptr ? preset->getPayloadWrites() : 0;
}

bool QMXPresetManager::holdsBuiltState (const KorvanePreset* preset) const
{
    // The pointer is compared with the record and the catalogue before it is dereferenced, so a
    // preset the library has since dropped is never touched. A changed path, a further payload
    // write or a deleted file each end the match.
    return preset != nullptr && preset == mBuiltStateDefault && preset == findPreset (kDefaultProjectId)
        && preset->getFile() == mBuiltStateFile && preset->getPayloadWrites() == mBuiltStateWrites
        && mBuiltStateFile.existsAsFile();
}

KorvanePreset* QMXPresetManager::importPresetFromStream (const juce::String& ids, const juce::String& name,
                                                         juce::InputStream& stream, juce::int64 byteCount,
                                                         const juce::File& folder,
                                                         KorvaneProgressListener* progress)
{
    if (byteCount <= 0)
        return nullptr;
    // Only the id is made unique. The file name is not, so a good copy takes the place of a file
    // of the same name in folder.
    const auto uniqueIds = makeUniqueId (ids);
    if (! KorvanePreset::createFolders (folder))
    {
        // Consumes the preset's bytes even though nothing is stored, so the caller can read on
        // from what follows them.
        stream.skipNextBytes (byteCount);
        return nullptr;
    }
    // The name comes from the stream: it names one file inside folder.
    const auto target = folder.getChildFile (presetPathComponent (name) + getPresetExtension());

    // Written beside the target first, so a short or damaged copy replaces nothing.
    AtomicFileWrite written (target);
    const auto copied = written.getStatus().wasOk() ? written.stream().writeFromInputStream (stream, byteCount) : 0;
    // Steps over what was not copied. With byteCount 1000 and a stream that ends after 600, copied
    // is 600, the skip asks for the other 400, and the size test below returns null before the
    // commit.
    if (copied < byteCount)
        stream.skipNextBytes (byteCount - copied);
    // The temporary file is read back next, so buffered bytes have to reach it first.
    written.stream().flush();
    if (written.getStatus().failed() || copied != byteCount)
        return nullptr;
    KorvanePreset::Container check;
    // Checks the temporary file while the target is still untouched: data that is no readable
    // container, or has no header, stops here.
    if (KorvanePreset::readContainer (written.getTemporary(), check, true).failed() || check.header == nullptr)
        return nullptr;
    if (written.commit().failed())
        return nullptr;

    auto preset = loadPresetFile (target);
    // The file may carry the name and id it had elsewhere. Both are replaced and the header
    // rewritten before the catalogue takes the preset.
    preset->setName (name);
    preset->setIds (uniqueIds);
    preset->rewriteHeader();
    return addPresetWithInstruments (std::move (preset), true, progress);
}

void QMXPresetManager::adoptOtherEditionPresets()
{
    const auto folder = getLibraryFolder();
    if (! folder.isDirectory())
        return;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::noCycles))
    {
        const auto file = entry.getFile();
        if (file.getFileExtension() != getPresetExtension() || KorvanePreset::readHeaderOf (file) == nullptr)
            continue;
        // A temporary object, separate from any catalogued preset of the same file, and gone at
        // the end of the round. The rescan after the loop is what brings the new tags into the
        // catalogue.
        auto preset = loadPresetFile (file);
        auto* project = dynamic_cast<QMXPreset*> (preset.get());
        if (project != nullptr && ! project->isEditionPreset())
            project->setGenreVersionTag (QMXPreset::kEditionTag, true);
    }
    // The library keeps its own presets beside the adopted ones.
    rescanLibrary();
}

// ---------------------------------------------------------------- instrument index

void QMXPresetManager::rebuildIndex()
{
    mInstrumentIndex.clear();
    juce::StringArray names;
    mSchema.getAttributeNames (names);
    for (const auto& id : getPresetIds())
    {
        const auto* preset = dynamic_cast<const QMXPreset*> (findPreset (id));
        if (preset == nullptr)
            continue;
        for (const auto& name : names)
        {
            auto& values = mInstrumentIndex[name];
            const auto enter = [&values, &id] (const juce::String& value, int track)
            {
                // Empty means not set, and is kept out so that it never shows up as a value to
                // choose.
                if (value.isNotEmpty())
                    values.emplace (value, InstrumentKey { id, track });
            };
            const auto enterForAll = [&enter] (const juce::String& value)
            {
                for (int track = 0; track < kTracks; ++track)
                    enter (value, track);
            };
            if (mSchema.isMultiValued (name))
            {
                juce::StringArray presetValues;
                preset->getAttributeValues (name, presetValues);
                for (const auto& value : presetValues)
                    enterForAll (value);
                for (int track = 0; track < kTracks; ++track)
                {
                    juce::StringArray trackValues;
                    preset->getInstrumentAttributeValues (track, name, trackValues);
                    for (const auto& value : trackValues)
                        enter (value, track);
                }
            }
            else if (const auto value = preset->getAttribute (name); value.isNotEmpty())
            {
                enterForAll (value);
            }
            else
            {
                for (int track = 0; track < kTracks; ++track)
                    enter (preset->getInstrumentAttribute (track, name), track);
            }
            if (values.empty())
                mInstrumentIndex.erase (name);
        }
    }
    markIndexBuilt();
}

void QMXPresetManager::findInstrumentsWithValue (const juce::String& attribute, const juce::String& value,
                                                 InstrumentKeySet& keys) const
{
    const auto it = mInstrumentIndex.find (attribute);
    if (it == mInstrumentIndex.end())
        return;
    const auto range = it->second.equal_range (value);
    // The index may hold a value twice for one instrument, once from the preset and once from the
    // track; the set keeps one.
    for (auto entry = range.first; entry != range.second; ++entry)
        keys.insert (entry->second);
}

void QMXPresetManager::findPresetIdsWithValue (const juce::String& attribute, const juce::String& value,
                                               std::set<juce::String>& ids) const
{
    InstrumentKeySet keys;
    findInstrumentsWithValue (attribute, value, keys);
    // Up to 16 keys of one preset collapse into a single id.
    for (const auto& key : keys)
        ids.insert (key.ids);
}

void QMXPresetManager::getLibraryAttributeNames (juce::StringArray& out)
{
    refreshIndexIfStale();
    for (const auto& entry : mInstrumentIndex)
        if (entry.first != QMXPresetNaming::kDrum)
            out.add (entry.first);
}

void QMXPresetManager::getLibraryAttributeValues (const juce::String& name, juce::StringArray& out)
{
    refreshIndexIfStale();
    const auto it = mInstrumentIndex.find (name);
    if (it == mInstrumentIndex.end())
        return;
    for (const auto& entry : it->second)
        if (out.isEmpty() || out[out.size() - 1] != entry.first)
            out.add (entry.first);
    out.removeDuplicates (ignoresCaseInValueLists());
}

} // namespace KORVANE_TAVIK_LOWBREL
