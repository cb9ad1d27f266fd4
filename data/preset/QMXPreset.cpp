/*
 * Turns a preset into a project that owns a folder, {class}/{name}/{name}.ext, and carries one
 * attribute map for each track besides the base class's header attributes. Header reads and writes
 * run the base step first, then one XML element for each track. Saving, deleting and class changes
 * work out from that folder layout whether the whole folder or just the file is affected. Copies
 * and instrument loads rewrite sample paths so that they still lead to the project holding the
 * samples. The partial loads share loadPartFrom, which reads and checks the other project's file
 * before it changes this one.
 */
#include "data/preset/QMXPreset.h"

#include "data/files/AtomicFileWrite.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// These are compared with the track's kGenerator attribute, which decides where sample locations
// are kept: one pair of keys for each layer with kSample, a single pair with kPhysicalModel. Other
// kinds have no sample locations here.
constexpr const char* kPhysicalModel = "Physical Model";
constexpr const char* kSample = "Sample";

// "True" goes with a path relative to the project's own folder, kInLibrary with a path that
// already names the class folder and project. Both mean that the sample lies in some project's
// folder.
bool isPackedOrInLibrary (const juce::String& value)
{
    return value == "True" || value == QMXPreset::kInLibrary;
}

// The comparison is case-sensitive. Several tests below rely on these three names to tell a class
// folder from a project folder before anything is moved or deleted.
bool isClassFolderName (const juce::String& name)
{
    return name == "User" || name == "Factory" || name == "Demo";
}
} // namespace

QMXPreset::QMXPreset (KorvanePresetManagerInterface* owner, const juce::File& file, const juce::String& typeTag)
    : KorvanePreset (owner, file, typeTag)
{
}

QMXPreset::QMXPreset (KorvanePresetManagerInterface* owner, const juce::String& typeTag,
                      const juce::String& extension, const juce::File& rootFolder)
    : KorvanePreset (owner, typeTag, extension, rootFolder)
{
    // The path needs the root folder, name and extension, which the base constructor has set by
    // now. The project gets a folder of its own below User, and nothing is created on disk here.
    mFile = projectFile ("User", mName);
}

QMXPreset::QMXPreset (const QMXPreset& other)
    : KorvanePreset (other), mInstrumentAttributes (other.mInstrumentAttributes), mImage (other.mImage)
{
}

QMXPreset::~QMXPreset() = default;

uint64_t QMXPreset::nextAttributesStamp() noexcept
{
    // One counter serves all presets, so no two calls get the same stamp, even from different
    // threads. The first value given out is 1.
    static std::atomic<uint64_t> last { 0 };
    return ++last;
}

// Methods that change the track maps call this on entry, before they check the track or the other
// preset's type. A new stamp therefore means that the attributes may have changed, not that they
// did.
void QMXPreset::stampAttributes() noexcept
{
    mAttributesStamp.store (nextAttributesStamp(), std::memory_order_release);
}

std::unique_ptr<KorvanePreset> QMXPreset::clone() const
{
    return std::make_unique<QMXPreset> (*this);
}

void QMXPreset::takeSavedState (const KorvanePreset& saved)
{
    stampAttributes();
    KorvanePreset::takeSavedState (saved);
    // A saved preset of another type has no track maps or image, so only the base state is taken
    // from it. The test against this avoids assigning the members to themselves.
    if (const auto* product = dynamic_cast<const QMXPreset*> (&saved); product != nullptr && product != this)
    {
        mInstrumentAttributes = product->mInstrumentAttributes;
        mDeleteSamples = product->mDeleteSamples;
        mImage = product->mImage;
    }
}

juce::String QMXPreset::getFileName() const
{
    return presetPathComponent (mName) + mExtension;
}

juce::File QMXPreset::projectFile (const juce::String& classFolderName, const juce::String& name) const
{
    // The same cleaned component names both the folder and the file: "Beat" with extension ".x" in
    // User gives User/Beat/Beat.x. isProjectFolder, classFolderOf and saveToFile recognise a
    // project by that match, so the two must not be built differently.
    const auto folder = presetPathComponent (name);
    return mRootFolder.getChildFile (classFolderName).getChildFile (folder).getChildFile (folder + mExtension);
}

bool QMXPreset::isProjectFolder (const juce::File& folder) const
{
    // Only {class}/{name}/ holding {name}.ext is a project folder: a preset
    // lying straight in a class folder must never take that folder with it.
    return folder.getFileName() == mFile.getFileNameWithoutExtension() && ! isClassFolderName (folder.getFileName())
        && isClassFolderName (folder.getParentDirectory().getFileName());
}

bool QMXPreset::isEditionPreset() const
{
    return getAttribute (kEditionAttribute) == kEditionTag;
}

// ---------------------------------------------------------------- header

void QMXPreset::readXml (const juce::XmlElement* root)
{
    // With a null root the track step returns before clearing anything, so the track maps keep
    // what they held.
    KorvanePreset::readXml (root);
    for (int track = 0; track < kTracks; ++track)
        readInstrumentAttributes (track, root);
}

void QMXPreset::writeXml (juce::XmlElement& root) const
{
    KorvanePreset::writeXml (root);
    for (int track = 0; track < kTracks; ++track)
        writeInstrumentAttributes (track, root);
}

juce::String QMXPreset::instrumentAttributesElementName (int track)
{
    return "Instrument" + juce::String (track) + "Attributes";
}

void QMXPreset::writeInstrumentAttributes (int track, juce::XmlElement& root) const
{
    if (! validTrack (track))
        return;
    // The element is created even when the track has no attributes. Names that are not valid in
    // XML, or that the owner does not store, are left out and so are lost on the next read.
    auto* element = root.createNewChildElement (instrumentAttributesElementName (track));
    // Map order: the last value of a name is the one that stays.
    for (const auto& [name, value] : mInstrumentAttributes[static_cast<size_t> (track)])
        if (juce::XmlElement::isValidXmlName (name) && ownerStores (name))
            element->setAttribute (name, value);
}

void QMXPreset::readInstrumentAttributesFrom (int sourceTrack, int targetTrack, const juce::XmlElement* root)
{
    stampAttributes();
    if (root == nullptr || ! validTrack (sourceTrack) || ! validTrack (targetTrack))
        return;
    // Clearing comes after the checks, so a null root or a bad track leaves the target as it was.
    // A root without an element for the source track leaves the target empty, since no old value
    // survives to mix with the new ones.
    mInstrumentAttributes[static_cast<size_t> (targetTrack)].clear();
    const auto elementName = instrumentAttributesElementName (sourceTrack);
    // Source and target may differ: for source 3 and target 0, the attributes of
    // Instrument3Attributes go into map 0. They are set without notification, so a load does not
    // call the owner once for each attribute.
    for (auto* child : root->getChildIterator())
        if (child->getTagName() == elementName)
            for (int i = 0; i < child->getNumAttributes(); ++i)
                setInstrumentAttribute (targetTrack, child->getAttributeName (i), child->getAttributeValue (i), false);
}

void QMXPreset::readInstrumentAttributes (int track, const juce::XmlElement* root)
{
    readInstrumentAttributesFrom (track, track, root);
}

// ---------------------------------------------------------------- instrument attributes

const PresetAttributeMap* QMXPreset::getInstrumentAttributes (int track) const
{
    // The pointer leads into this preset's own array. It must not outlive the preset, and it shows
    // later changes to the track.
    return validTrack (track) ? &mInstrumentAttributes[static_cast<size_t> (track)] : nullptr;
}

juce::String QMXPreset::getInstrumentAttribute (int track, const juce::String& name) const
{
    return validTrack (track) ? PresetAttributes::first (mInstrumentAttributes[static_cast<size_t> (track)], name)
                              : juce::String();
}

void QMXPreset::setInstrumentAttribute (int track, const juce::String& name, const juce::String& value, bool notify)
{
    // The order of the conditions matters: the value is set whatever notify says, and the owner
    // hears of it only when set reports a real change. Setting a single-valued name to the value
    // it already has stays silent.
    stampAttributes();
    if (validTrack (track)
        && PresetAttributes::set (mInstrumentAttributes[static_cast<size_t> (track)], name, value,
                                  ownerMultiValued (name))
        && notify)
        notifyAttributesChanged();
}

void QMXPreset::getInstrumentAttributeValues (int track, const juce::String& name, juce::StringArray& out) const
{
    if (validTrack (track))
        PresetAttributes::valuesOf (mInstrumentAttributes[static_cast<size_t> (track)], name, out);
}

void QMXPreset::removeInstrumentAttribute (int track, const juce::String& name, const juce::String& value)
{
    stampAttributes();
    // An empty value removes every value of the name. There is no notify switch here, so each
    // successful removal reaches the owner.
    if (validTrack (track) && PresetAttributes::remove (mInstrumentAttributes[static_cast<size_t> (track)], name, value))
        notifyAttributesChanged();
}

void QMXPreset::clearInstrumentAttributes (int track, QMXPresetChunkInterface* chunkInterface, int kind)
{
    stampAttributes();
    if (! validTrack (track))
        return;
    mInstrumentAttributes[static_cast<size_t> (track)].clear();
    // The consumer resets the track's sound to the same kind, which keeps the payload and the
    // attributes in step. Without a consumer only the attributes are cleared.
    if (chunkInterface != nullptr)
        chunkInterface->resetTrackToInstrumentKind (kind, track);
    mModified = true;
}

// deleteFile asks this before it removes a folder. One packed or in-library sample on one track is
// enough, and a sample layer counts by its flag even when its path is empty.
bool QMXPreset::usesPackedSamples() const
{
    for (int track = 0; track < kTracks; ++track)
    {
        const auto kind = getInstrumentAttribute (track, kGenerator);
        if (kind == kSample)
        {
            for (int layer = 0; layer < kSampleLayers; ++layer)
                if (isPackedOrInLibrary (getInstrumentAttribute (track, packedKey (layer))))
                    return true;
        }
        else if (kind == kPhysicalModel && isPackedOrInLibrary (getInstrumentAttribute (track, kSamplePacked)))
        {
            return true;
        }
    }
    return false;
}

void QMXPreset::copyInstrumentSampleLocations (const QMXPreset& source, int sourceTrack, int targetTrack)
{
    stampAttributes();
    if (! validTrack (sourceTrack) || ! validTrack (targetTrack))
        return;
    // The target belongs to this preset while the values come from source, whose attributes in
    // memory are used, not those in its file.
    auto& target = mInstrumentAttributes[static_cast<size_t> (targetTrack)];
    const auto kind = source.getInstrumentAttribute (sourceTrack, kGenerator);
    if (kind == kSample)
    {
        for (int layer = 0; layer < kSampleLayers; ++layer)
        {
            // The value is kept because the flag is about to change its meaning: "True" becomes
            // kInLibrary, as the sample is not part of this project, yet the path below still
            // depends on which of the two it was.
            const auto packedValue = source.getInstrumentAttribute (sourceTrack, packedKey (layer));
            const bool packed = packedValue == "True";
            // Setting a name that the owner treats as multi-valued adds to its values. Erasing
            // first leaves exactly one flag and, further down, one path for the layer.
            target.erase (packedKey (layer));
            setInstrumentAttribute (targetTrack, packedKey (layer), isPackedOrInLibrary (packedValue) ? kInLibrary : "False",
                                    false);
            const auto path = source.getInstrumentAttribute (sourceTrack, pathKey (layer));
            target.erase (pathKey (layer));
            if (path.isEmpty())
            {
                // A layer without a path has no sample to find, so the flag set just above is
                // taken back to "False".
                setInstrumentAttribute (targetTrack, packedKey (layer), "False", false);
                setInstrumentAttribute (targetTrack, pathKey (layer), {}, false);
            }
            else if (packed)
            {
                // A packed path is relative to the source project, so class and project name go in
                // front: "kick.wav" in the user project "Beat" becomes "User\Beat\kick.wav". An
                // in-library path already has them and is copied unchanged below; a second prefix
                // would break it.
                setInstrumentAttribute (targetTrack, pathKey (layer),
                                        source.getAttribute (kFactUser) + "\\" + source.getName() + "\\" + path, false);
            }
            else
            {
                setInstrumentAttribute (targetTrack, pathKey (layer), path, false);
            }
        }
    }
    else if (kind == kPhysicalModel && source.getInstrumentAttribute (sourceTrack, kSamplePacked) == "True")
    {
        setInstrumentAttribute (targetTrack, kSamplePacked, "False", true);
        // The path becomes a full one into the source's folder, which is why the sample no longer
        // counts as packed. With any flag but "True" this branch is skipped and the target keeps
        // the values it has.
        setInstrumentAttribute (targetTrack, kRootPath,
                                source.getFolder().getFullPathName() + "\\"
                                    + source.getInstrumentAttribute (sourceTrack, kRootPath),
                                false);
    }
}

void QMXPreset::copyInstrumentsFrom (KorvanePreset& other)
{
    stampAttributes();
    // Only a preset of this type has track maps and an image to give; for any other nothing is
    // copied.
    auto* product = dynamic_cast<QMXPreset*> (&other);
    if (product == nullptr)
        return;
    mInstrumentAttributes = product->mInstrumentAttributes;
    mImage = product->mImage;
    product->rewriteHeader();
}

// ---------------------------------------------------------------- edition

void QMXPreset::setGenreVersionTag (const juce::String& tag, bool on)
{
    // Nothing happens when the tag is already in the wanted state. Switching "QRN" off while
    // another tag is set compares false with false and returns, so the other tag is not removed by
    // mistake.
    if ((getAttribute (kEditionAttribute) == tag) == on)
        return;
    if (on)
        setAttribute (kEditionAttribute, tag, true);
    else
        removeAttribute (kEditionAttribute, {});
    rewriteHeader();
}

void QMXPreset::migrateLegacyAttributes()
{
    if (getAttribute (kLegacyEditionAttribute) != "True")
        return;
    setGenreVersionTag ("QRN", true);
    removeAttribute (kLegacyEditionAttribute, {});
    // setGenreVersionTag writes the header while the legacy attribute is still there, or not at
    // all when the tag was already set. This write is the one that takes the legacy attribute out
    // of the file.
    rewriteHeader();
}

// ---------------------------------------------------------------- files

juce::Result QMXPreset::saveToFile (KorvanePresetChunkInterface* dataSource, bool notify)
{
    // Kept so that a failed save can put the old path back, and to find the folder and file that a
    // rename leaves behind.
    const auto previous = mFile;
    // Without a known root the preset is saved where its file is.
    if (mRootFolder != juce::File())
        mFile = projectFile (isUserPreset() ? "User" : "Factory", mName);
    if (previous == mFile)
        return KorvanePreset::saveToFile (dataSource, notify);

    // Only a rename inside one class folder moves the project: a header whose
    // class disagrees with its folder gets a new file, and what lies in the
    // other class folder (a factory project, its samples) stays as it is.
    const auto fromClass = classFolderOf (previous);
    // All three must hold: the old file lies in a class folder, the new path is in the same one,
    // and the file on disk still carries this preset's id. Otherwise the old file and folder are
    // left alone.
    const bool rename = fromClass != juce::File() && fromClass == classFolderOf (mFile) && isOwnFile (previous);

    // The packed samples are found below the project's name: its folder
    // goes with it, renamed, before the file is written there.
    auto stale = previous;
    juce::File movedFrom;
    const auto oldFolder = previous.getParentDirectory();
    const auto newFolder = mFile.getParentDirectory();
    // Only a folder named after the file and lying directly in the class folder is moved. A move
    // that reports failure still counts when the old folder is gone and the new one is there,
    // because the contents have then arrived.
    if (rename && oldFolder.getFileName() == previous.getFileNameWithoutExtension()
        && oldFolder.getParentDirectory() == fromClass
        && (moveFolderAtomically (oldFolder, newFolder).wasOk() || (! oldFolder.exists() && newFolder.isDirectory())))
    {
        movedFrom = oldFolder;
        // The old file travelled with its folder. Renaming "Beat" to "Groove" moves User/Beat to
        // User/Groove, so the stale file is now User/Groove/Beat.x, next to the Groove.x about to
        // be written.
        stale = newFolder.getChildFile (previous.getFileName());
    }

    const auto saved = KorvanePreset::saveToFile (dataSource, notify);
    // A failure that had already replaced the target is not undone: the new file is in place, so
    // the new path stays and the stale file still goes. Any other failure moves the folder back
    // and restores the path, which keeps mFile pointing at the project as it was.
    if (saved.failed() && ! AtomicFileWrite::replacedTarget (saved))
    {
        if (movedFrom != juce::File())
            moveFolderAtomically (newFolder, movedFrom);
        mFile = previous;
        return saved;
    }
    if (rename)
        removeStaleFile (stale);
    return saved;
}

juce::File QMXPreset::classFolderOf (const juce::File& file)
{
    // {class}/{name}/{name}.ext, or a file straight in a class folder.
    const auto folder = file.getParentDirectory();
    const auto parent = folder.getParentDirectory();
    // User/Beat/Beat.x and User/Beat.x both give User. User/Misc/Beat.x gives an empty file,
    // because Misc is neither named after the file nor a class folder.
    if (folder.getFileName() == file.getFileNameWithoutExtension() && isClassFolderName (parent.getFileName()))
        return parent;
    return isClassFolderName (folder.getFileName()) ? folder : juce::File();
}

bool QMXPreset::isOwnFile (const juce::File& file) const
{
    // The id is read from disk each time, since another project may have taken the path meanwhile.
    // A file without a header, or without a PresetId element, is not this preset's.
    const auto header = readHeaderOf (file);
    if (header == nullptr)
        return false;
    for (auto* child : header->getChildIterator())
        if (child->getTagName().equalsIgnoreCase ("PresetId"))
            return child->getStringAttribute ("ids") == mIds;
    return false;
}

void QMXPreset::removeStaleFile (const juce::File& previous)
{
    // A renamed project leaves its old file behind; a rescan would find two
    // presets with one id. Only a file that is still this preset's goes.
    if (previous == mFile || ! isOwnFile (previous))
        return;
    const auto folder = previous.getParentDirectory();
    previous.deleteFile();
    // The folder goes only when no visible file or folder is left in it, so samples keep it alive;
    // hidden files do not count and are deleted with it. The test on the parent's name keeps a
    // class folder itself from being removed when the file lay straight in it.
    if (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles) == 0
        && isClassFolderName (folder.getParentDirectory().getFileName()))
        folder.deleteRecursively();
}

bool QMXPreset::deleteFile()
{
    const auto folder = mFile.getParentDirectory();
    // The whole folder goes only when it is a real project folder and either mDeleteSamples is set
    // or no sample is packed. In the other cases just the preset file is deleted and the samples
    // stay.
    if ((! mDeleteSamples && usesPackedSamples()) || ! isProjectFolder (folder))
        return mFile.deleteFile();
    return folder.deleteRecursively();
}

std::unique_ptr<KorvanePreset> QMXPreset::createCopy (const juce::File& folder, const juce::String& name)
{
    auto copy = std::make_unique<QMXPreset> (*this);
    if (name.isNotEmpty())
        copy->setName (name);
    const auto copyName = presetPathComponent (copy->mName);
    copy->mFile = folder.getChildFile (copyName).getChildFile (copyName + mExtension);
    // The copy constructor took over the original's id. Without a new one the library would hold
    // two presets with the same id, and isOwnFile could not tell their files apart.
    copy->mIds = makeSystemIds();
    copy->mModified = true;
    // Writing straight into the map bypasses setAttribute, so the owner is not called for a copy
    // that is still being put together.
    PresetAttributes::set (copy->mAttributes, kFactUser, "User", false);
    PresetAttributes::set (copy->mAttributes, kDemo, "False", false);

    // The author image goes along; only a file of this project's folder.
    const auto ownFolder = getFolder();
    auto image = ownFolder.getChildFile (presetPathComponent (getAttribute (kAuthorImageAttribute)));
    // The attribute itself is tested for emptiness because presetPathComponent never returns an
    // empty name. Without a usable image there, {name}.png in the same folder is tried.
    if (getAttribute (kAuthorImageAttribute).isEmpty() || ! image.existsAsFile())
        image = ownFolder.getChildFile (presetPathComponent (mName) + ".png");
    if (image.existsAsFile() && image.getSize() > 0)
    {
        const auto target = copy->getFolder().getChildFile (image.getFileName());
        // The attribute is set only once the image has arrived, so a failed copy does not make the
        // attribute name a file that was never written.
        if (createFolders (target.getParentDirectory()) && copyFileAtomically (image, target).wasOk())
            copy->setAttribute (kAuthorImageAttribute, image.getFileName(), true);
    }

    const juce::String classFolderName = getAttribute (kFactUser) == "Factory" ? "Factory" : "User";
    // Packed samples are not copied; they stay in this project's folder and the copy refers to
    // them there. The prefix therefore uses this preset's class and name, such as "User\Beat\",
    // not the copy's.
    const auto packedPrefix = classFolderName + "\\" + mName + "\\";
    for (int track = 0; track < kTracks; ++track)
    {
        const auto kind = getInstrumentAttribute (track, kGenerator);
        if (kind == kSample)
        {
            for (int layer = 0; layer < kSampleLayers; ++layer)
            {
                const auto packedValue = getInstrumentAttribute (track, packedKey (layer));
                copy->setInstrumentAttribute (track, packedKey (layer),
                                              isPackedOrInLibrary (packedValue) ? kInLibrary : "False", false);
                const auto path = getInstrumentAttribute (track, pathKey (layer));
                // Only paths flagged "True" get the prefix; in-library and plain paths are already
                // complete. An empty path is left empty rather than turned into a bare prefix.
                if (path.isNotEmpty())
                    copy->setInstrumentAttribute (track, pathKey (layer),
                                                  packedValue == "True" ? packedPrefix + path : path, false);
            }
        }
        else if (kind == kPhysicalModel)
        {
            const auto packedValue = getInstrumentAttribute (track, kSamplePacked);
            copy->setInstrumentAttribute (track, kSamplePacked, isPackedOrInLibrary (packedValue) ? kInLibrary : "False",
                                          false);
            copy->setInstrumentAttribute (track, kRootPath,
                                          (packedValue == "True" ? packedPrefix : juce::String())
                                              + getInstrumentAttribute (track, kRootPath),
                                          false);
        }
    }
    copy->rewriteHeader();
    return copy;
}

// ---------------------------------------------------------------- class changes

bool QMXPreset::moveProjectFolder (bool toFactory)
{
    const auto target = toFactory ? PresetClass::factory : PresetClass::user;
    juce::File currentFolder;
    // A preset already of the wanted class counts as success, and nothing is moved or written.
    if (! classMoveSource (target, currentFolder))
        return true;

    const auto projectFolder = getFolder();
    // The attributes must change before the header is written, and mFile must already be the final
    // path, because the header is rewritten in that file.
    auto setClass = [this, target]
    {
        setClassAttributes (target);
        mModified = true;
        rewriteHeader();
    };

    // The attributes name no class, or the file lies outside the folder of its class. There is
    // nothing to move, so only the class in the header changes.
    if (currentFolder == juce::File() || ! projectFolder.isAChildOf (currentFolder))
    {
        setClass();
        return true;
    }
    // The base versions are called by their qualified names: an unqualified call would come back
    // to this method through the overrides and recurse.
    if (! isProjectFolder (projectFolder))
    {
        // A file outside a project folder moves alone.
        const bool moved = toFactory ? KorvanePreset::makeFactoryPreset() : KorvanePreset::makeUserPreset();
        if (moved)
            rewriteHeader();
        return moved;
    }

    // The path below the class folder is kept, so User/Beat becomes Factory/Beat.
    const auto newFolder = classFolder (target).getChildFile (projectFolder.getRelativePathFrom (currentFolder));
    // Never merged into another project's folder of that name. The move is
    // a rename, or a copy that takes the name only once it is whole and
    // after which the original goes: no crash leaves a part of it listed.
    if (newFolder.exists() || ! createFolders (newFolder.getParentDirectory()))
        return false;
    // newFolder did not exist a moment ago and takes its name only when complete. If it is there
    // after a reported failure, the project has arrived and the change of class goes on.
    if (moveFolderAtomically (projectFolder, newFolder).failed() && ! newFolder.isDirectory())
        return false;
    mFile = newFolder.getChildFile (mFile.getFileName());
    setClass();
    return true;
}

bool QMXPreset::makeFactoryPreset() { return moveProjectFolder (true); }
bool QMXPreset::makeUserPreset() { return moveProjectFolder (false); }

// ---------------------------------------------------------------- partial loads

juce::Result QMXPreset::loadPartFrom (const QMXPresetChunkInterface* consumer, const QMXPreset& source, bool wantHeader,
                                      const std::function<void (const juce::XmlElement*)>& takeHeader,
                                      const std::function<void (juce::InputStream&)>& takePayload,
                                      const std::function<void()>& beforeApply, const HeaderRunner& runHeader)
{
    // Steps that change this preset go through runHeader when one is given, while the payload step
    // runs directly on the calling thread. runHeader must finish the work before it returns: the
    // work refers to locals such as container, and the header has to be applied before the
    // payload.
    const auto header = [&runHeader] (const std::function<void()>& work) {
        if (runHeader)
            runHeader (work);
        else
            work();
    };
    Container container;
    if (const auto read = readContainer (source.getFile(), container, wantHeader); read.failed())
        return read;
    // The consumer would refuse damaged project data after the header had
    // changed this project: it is asked first.
    if (consumer != nullptr
        && (! container.hasPayload || ! consumer->isReadableChunk (container.payload.getData(), container.payload.getSize())))
        return juce::Result::fail ("The project data in it is damaged");
    if (beforeApply)
        header (beforeApply);
    if (takeHeader)
        header ([&] { takeHeader (container.header.get()); });
    if (takePayload)
    {
        // The stream reads the container's memory without copying it, so takePayload must not keep
        // the stream after it returns.
        juce::MemoryInputStream payload (container.payload.getData(), container.payload.getSize(), false);
        takePayload (payload);
    }
    header ([this] { mModified = true; });
    return juce::Result::ok();
}

juce::Result QMXPreset::loadPatternsInto (QMXPresetChunkInterface* consumer, const QMXPreset& source,
                                          const std::function<void()>& beforeApply, const HeaderRunner& runHeader)
{
    // The header is not asked for, so this project's instrument attributes stay as they are. Of
    // the partial loads only this one passes on beforeApply, which runs after the checks and
    // before the patterns change.
    return loadPartFrom (consumer, source, false, {}, [consumer] (juce::InputStream& in)
                         { if (consumer != nullptr) consumer->loadPatterns (in); }, beforeApply, runHeader);
}

juce::Result QMXPreset::loadPatternInto (QMXPresetChunkInterface* consumer, const QMXPreset& source, int sourceBank,
                                         int targetBank, int sourcePattern, int targetPattern,
                                         const HeaderRunner& runHeader)
{
    return loadPartFrom (consumer, source, false, {}, [=] (juce::InputStream& in)
                         {
                             if (consumer != nullptr)
                                 consumer->loadPattern (in, sourceBank, targetBank, sourcePattern, targetPattern);
                         }, {}, runHeader);
}

juce::Result QMXPreset::loadBankInto (QMXPresetChunkInterface* consumer, const QMXPreset& source, int sourceBank,
                                      int targetBank, const HeaderRunner& runHeader)
{
    return loadPartFrom (consumer, source, false, {}, [=] (juce::InputStream& in)
                         { if (consumer != nullptr) consumer->loadBank (in, sourceBank, targetBank); }, {},
                         runHeader);
}

juce::Result QMXPreset::loadKitFrom (QMXPresetChunkInterface* consumer, const QMXPreset& source,
                                     const HeaderRunner& runHeader)
{
    return loadPartFrom (
        consumer, source, true,
        [this, &source] (const juce::XmlElement* root)
        {
            stampAttributes();
            // The maps are emptied here because readInstrumentAttributes returns early on a null
            // root. Without this, a file with no header would leave the old kit's attributes
            // beside the new sounds.
            for (auto& map : mInstrumentAttributes)
                map.clear();
            for (int track = 0; track < kTracks; ++track)
            {
                readInstrumentAttributes (track, root);
                // This must follow the read, which brings in sample paths as the source project
                // stores them. They are then rewritten to be found from this project.
                copyInstrumentSampleLocations (source, track, track);
            }
        },
        [consumer] (juce::InputStream& in) { if (consumer != nullptr) consumer->loadKitSounds (in); }, {}, runHeader);
}

juce::Result QMXPreset::loadInstrumentFrom (QMXPresetChunkInterface* consumer, const QMXPreset& source,
                                            int sourceTrack, int targetTrack, const HeaderRunner& runHeader)
{
    // Checked before the file is opened, because the track numbers index the maps directly further
    // down and are handed to the consumer.
    if (! validTrack (sourceTrack) || ! validTrack (targetTrack))
        return juce::Result::fail ("No such track");
    return loadPartFrom (
        consumer, source, true,
        [this, &source, sourceTrack, targetTrack] (const juce::XmlElement* root)
        {
            stampAttributes();
            mInstrumentAttributes[static_cast<size_t> (targetTrack)].clear();
            // The source track's element fills the target's map, then the sample locations are
            // corrected from the same source track. The other tracks keep their attributes.
            readInstrumentAttributesFrom (sourceTrack, targetTrack, root);
            copyInstrumentSampleLocations (source, sourceTrack, targetTrack);
        },
        [=] (juce::InputStream& in)
        { if (consumer != nullptr) consumer->loadInstrumentFromProject (in, sourceTrack, targetTrack); }, {},
        runHeader);
}

} // namespace KORVANE_TAVIK_LOWBREL
