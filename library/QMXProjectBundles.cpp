#include "library/QMXPresetFilterManager.h"

#include "data/files/AtomicFileWrite.h"
#include "data/preset/QMXPreset.h"
#include "library/BundleStreams.h"
#include "library/KorvaneFindFolder.h"
#include "library/QMXPresetBundleThreads.h"
#include "library/QMXPresetManager.h"
#include "platform/QMXDialogs.h"

#include <juce_events/juce_events.h>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// An entry takes at least its ids' zero byte and its size.
constexpr int kWaitStepMs = 20;
constexpr const char* kStagedPresetName = "project.part";

void report (KorvaneProgressListener* progress, double value)
{
    if (progress != nullptr)
        progress->progress (value);
}

/** Lets the message loop run while a bundle thread works, so its progress
    is shown; once the application quits, only waits. */
void waitWithMessageLoop (juce::Thread& thread)
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    while (thread.isThreadRunning())
    {
        if (messages != nullptr && messages->isThisTheMessageThread() && ! messages->hasStopMessageBeenSent())
            messages->runDispatchLoopUntil (kWaitStepMs);
        else
            thread.waitForThreadToExit (kWaitStepMs);
    }
}

/** name_N becomes name_{N+1}; any other name gets "_2". */
juce::String nextName (const juce::String& name)
{
    const auto tail = name.fromLastOccurrenceOf ("_", false, false);
    if (name.containsChar ('_') && tail.isNotEmpty() && tail.containsOnly ("0123456789") && tail.length() < 9)
        return name.upToLastOccurrenceOf ("_", false, false) + "_" + juce::String (tail.getIntValue() + 1);
    return name + "_2";
}

/** A name no listed preset has and no file or folder of the user folder
    takes. Each step counts the name's number on, so the search ends; past
    its bound a unique suffix is taken. */
juce::String freeProjectName (const QMXPresetManager& presets, const juce::File& userFolder, const juce::String& wanted)
{
    constexpr int kMaxTries = 10000;
    auto candidate = presets.makeUniqueName (wanted);
    for (int tries = 0; tries < kMaxTries; ++tries)
    {
        if (! presets.hasPresetNamed (candidate) && ! userFolder.getChildFile (presetPathComponent (candidate)).exists())
            return candidate;
        candidate = nextName (candidate);
    }
    return wanted + "_" + juce::Uuid().toString();
}

/** Removes a scratch folder when it goes. */
struct ScopedFolderRemoval
{
    juce::File folder;
    explicit ScopedFolderRemoval (juce::File f) : folder (std::move (f)) {}
    ~ScopedFolderRemoval()
    {
        if (folder != juce::File())
            folder.deleteRecursively (false);
    }
    JUCE_DECLARE_NON_COPYABLE (ScopedFolderRemoval)
};

} // namespace

juce::File QMXPresetFilterManager::makeScratchFolder (const juce::String& name)
{
    auto* folders = KorvaneFindFolder::getInstance();
    const auto temp = folders != nullptr ? folders->getTempFolder() : juce::File();
    if (temp == juce::File() || ! temp.createDirectory())
        return {};
    auto base = presetPathComponent (name);
    if (base.isEmpty())
        base = "Snapshot";
    const auto folder = temp.getNonexistentChildFile (base, "", false);
    return folder.createDirectory() ? folder : juce::File();
}

juce::String QMXPresetFilterManager::getBundleStartMarker()
{
    return juce::String (QMXPreset::kEditionTag) + "_start";
}

juce::String QMXPresetFilterManager::getBundleEndMarker()
{
    return juce::String (QMXPreset::kEditionTag) + "_end";
}

// ---------------------------------------------------------------- export

juce::File QMXPresetFilterManager::getDefaultExportTarget()
{
    // The display name keeps its modified mark: only separators go.
    auto name = mCurrent != nullptr ? mCurrent.load()->getDisplayName().replaceCharacters ("/\\", "__") : juce::String();
    if (name.isEmpty() || name.containsOnly ("."))
        name = "Project";
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile (name + kBundleExtension);
}

juce::File QMXPresetFilterManager::makeBundleTarget (const juce::File& chosen)
{
    return chosen.getParentDirectory().getChildFile (chosen.getFileNameWithoutExtension().trim() + kBundleExtension);
}

void QMXPresetFilterManager::exportCurrentProject (QMXGuiProgressInterface* gui)
{
    // The chooser runs a modal loop: no lock is held across it.
    juce::File chosen;
    if (! QMXDialogs::get().chooseFileToSave ("Select the output file", getDefaultExportTarget(),
                                              juce::String ("*") + kBundleExtension, true, chosen))
        return;
    const auto target = makeBundleTarget (chosen);
    if (isBundleJobRunning())
    {
        showMessageBox (2, "Error", "Another bundle is being exported or imported; nothing was exported.", {});
        return;
    }
    const auto tell = [target] (QMXPresetFilterManager& manager, bool written) {
        if (! written)
            showMessageBox (2, "Error", "The project could not be exported to \"" + target.getFullPathName() + "\".", {});
        else if (! manager.mLastExportSamples.leftOut.isEmpty())
            showMessageBox (1, "Export",
                            "The project was exported to \"" + target.getFullPathName()
                                + "\" without these samples (missing, or no WAV or AIFF file):\n"
                                + manager.mLastExportSamples.leftOut.joinIntoString ("\n"),
                            {});
    };
    if (! startProjectExport (target, gui, [this, tell] (bool written) { tell (*this, written); }))
        tell (*this, false);
}

bool QMXPresetFilterManager::isBundleJobRunning() const
{
    return mBundleJobActive || (mExporter != nullptr && mExporter->isThreadRunning())
           || (mImporter != nullptr && mImporter->isThreadRunning());
}

void QMXPresetFilterManager::postJobEnd (uint64_t job, std::function<void (QMXPresetFilterManager&)> end)
{
    // From the job's thread as it ends; dropped when the manager has gone
    // (its destructor waited for the thread).
    const juce::WeakReference<juce::MessageListener> self (this);
    juce::MessageManager::callAsync ([self, end = std::move (end), job] {
        if (auto* manager = dynamic_cast<QMXPresetFilterManager*> (self.get());
            manager != nullptr && manager->mBundleJobNumber == job && manager->mBundleJobActive)
            end (*manager);
    });
}

void QMXPresetFilterManager::waitForBundleThread()
{
    if (mExporter != nullptr)
        waitWithMessageLoop (*mExporter);
    if (mImporter != nullptr)
        waitWithMessageLoop (*mImporter);
}

bool QMXPresetFilterManager::startProjectExport (const juce::File& target, QMXGuiProgressInterface* gui,
                                                 std::function<void (bool)> onEnd)
{
    auto* project = dynamic_cast<QMXPreset*> (mCurrent.load());
    if (isBundleJobRunning() || project == nullptr)
        return false;
    mBundleJobActive = true;
    ++mBundleJobNumber;
    mExportEnd = std::move (onEnd);
    mExportedCopy.reset();
    mExporter.reset();
    // The exporter thread takes the lock for the time it reads and saves
    // the project, so a load asked for meanwhile waits on its own thread.
    mExporter = std::make_unique<QMXPresetExporter> (juce::StringArray (project->getId()), *this, target, true, gui);
    mExporter->setOnEnd ([this, job = mBundleJobNumber] {
        postJobEnd (job, [] (QMXPresetFilterManager& manager) { manager.finishExport(); });
    });
    mExporter->startThread();
    return true;
}

bool QMXPresetFilterManager::finishExport()
{
    if (! mBundleJobActive || mExporter == nullptr)
        return false;
    mExporter->waitForThreadToExit (-1);
    const bool written = mExporter->succeeded();
    mBundleJobActive = false;
    // The export re-pointed and saved a copy of a user project: the current
    // project and the library's object of it take it here, and the views
    // hear of it (a load queued behind the export may run now).
    if (auto copy = std::move (mExportedCopy))
    {
        takeSavedCopy (*copy, true, false);
        if (mCatalogue != nullptr)
            if (auto* listed = mCatalogue->findPreset (copy->getId()))
                mCatalogue->presetAttributesChanged (*listed);
    }
    if (auto end = std::exchange (mExportEnd, nullptr))
        end (written);
    return written;
}

bool QMXPresetFilterManager::exportCurrentProjectTo (const juce::File& target, QMXGuiProgressInterface* gui)
{
    if (! startProjectExport (target, gui, nullptr))
        return false;
    waitForBundleThread();
    // Its end may have been delivered inside the wait already.
    if (! mBundleJobActive)
        return mExporter != nullptr && mExporter->succeeded();
    return finishExport();
}

bool QMXPresetFilterManager::writePresetBundle (const juce::StringArray& ids, juce::OutputStream& out,
                                                KorvaneProgressListener* progress)
{
    const ScopedHold hold (*this);
    return writeCurrentProjectBundle (ids, out, progress);
}

bool QMXPresetFilterManager::writeCurrentProjectBundle (const juce::StringArray&, juce::OutputStream& out,
                                                        KorvaneProgressListener* progress)
{
    auto* project = dynamic_cast<QMXPreset*> (mCurrent.load());
    auto* presets = library();
    if (project == nullptr || presets == nullptr)
        return false;

    // One project per bundle: the count says what follows.
    bool ok = BundleOut::writeString (out, getBundleStartMarker()) && BundleOut::writeInt32 (out, mKindId)
              && BundleOut::writeInt32 (out, 1);

    // The export works on a copy of the project (the message thread's
    // views read the project itself). A factory project's copy lies in a
    // scratch folder: its file and folder stay as they are, and its packed
    // samples are read where they lie. A user project's copy is packed into
    // its folder and saved there; the project takes it once the export ends.
    const bool fromCopy = ! project->isUserPreset();
    auto copyOwner = makeSaveCopy (*project);
    auto* exported = dynamic_cast<QMXPreset*> (copyOwner.get());
    if (exported == nullptr)
        return false;
    juce::File scratch;
    if (fromCopy)
    {
        scratch = makeScratchFolder ("Export");
        if (scratch == juce::File())
            return false;
        exported->setFile (scratch.getChildFile (project->getFile().getFileName()));
    }
    const ScopedFolderRemoval removeScratch (scratch);

    // The sections first, so that the project file saved after packing can
    // precede them.
    juce::MemoryOutputStream sections (256);
    mLastExportSamples = {};
    presets->writeInstrumentSamples (*exported, project->getName(), sections, progress, ! fromCopy,
                                     mLastExportSamples);
    report (progress, 0.8);
    presets->writeAuthorImage (*project, sections);
    report (progress, 0.85);

    // Without a working copy to take the payload from, the stored one stays.
    juce::Result saved = juce::Result::ok();
    if (mChunkInterface != nullptr)
        saved = exported->saveToFile (mChunkInterface, false);
    else
    {
        if (fromCopy)
            saved = copyFileAtomically (project->getFile(), exported->getFile());
        if (saved.wasOk())
            saved = exported->rewriteHeader();
    }
    ok = ok && saved.wasOk();
    report (progress, 0.9);
    ok = ok && exported->writeFileToStream (out);
    report (progress, 0.92);
    ok = ok && out.write (sections.getData(), sections.getDataSize());
    report (progress, 0.97);
    ok = ok && BundleOut::writeString (out, getBundleEndMarker());
    report (progress, 1.0);
    if (! fromCopy && saved.wasOk())
        mExportedCopy = std::move (copyOwner);
    return ok;
}

// ---------------------------------------------------------------- import

struct QMXPresetFilterManager::StagedBundle
{
    /** One project of a bundle read into a hidden folder of its own below the
        user folder; the folder goes unless it was committed. */
    struct Project
    {
        juce::File folder;
        juce::String ids;

        Project() = default;
        Project (Project&& other) noexcept : folder (std::move (other.folder)), ids (std::move (other.ids))
        {
            other.folder = juce::File();
        }
        Project (const Project&) = delete;
        ~Project()
        {
            if (folder != juce::File())
                folder.deleteRecursively (false);
        }
    };

    juce::String name;
    std::vector<Project> projects;
};

void QMXPresetFilterManager::importProjectBundle (QMXGuiProgressInterface* gui)
{
    juce::Array<juce::File> chosen;
    if (! QMXDialogs::get().chooseFilesToOpen ("Select the project to import", {},
                                               juce::String ("*") + kBundleExtension, chosen))
        return;
    if (isBundleJobRunning())
    {
        showMessageBox (2, "Error", "Another bundle is being exported or imported; nothing was imported.", {});
        return;
    }
    const int total = chosen.size();
    const auto tell = [total] (int imported) {
        if (imported < total)
            showMessageBox (2, "Error",
                            juce::String (total - imported) + " of the " + juce::String (total)
                                + " chosen bundles could not be imported; nothing of them was added.",
                            {});
    };
    if (! startBundleImport (chosen, gui, tell))
        tell (0);
}

bool QMXPresetFilterManager::startBundleImport (const juce::Array<juce::File>& bundles, QMXGuiProgressInterface* gui,
                                                std::function<void (int)> onEnd)
{
    if (isBundleJobRunning())
        return false;
    mBundleJobActive = true;
    ++mBundleJobNumber;
    mImportEnd = std::move (onEnd);
    mImporter.reset();
    mImporter = std::make_unique<QMXPresetImporter> (gui, *this, bundles);
    mImporter->setOnEnd ([this, job = mBundleJobNumber] {
        postJobEnd (job, [] (QMXPresetFilterManager& manager) { manager.finishImport(); });
    });
    mImporter->startThread();
    return true;
}

int QMXPresetFilterManager::finishImport()
{
    if (! mBundleJobActive || mImporter == nullptr)
        return 0;
    mImporter->waitForThreadToExit (-1);
    mBundleJobActive = false;
    // What the thread read whole enters the library here.
    int imported = 0;
    for (const auto& staged : mImporter->takeStaged())
        if (staged != nullptr && commitStagedBundle (*staged, nullptr))
            ++imported;
    mImporter->setImportedCount (imported);
    if (auto end = std::exchange (mImportEnd, nullptr))
        end (imported);
    return imported;
}

int QMXPresetFilterManager::importProjectBundles (const juce::Array<juce::File>& bundles,
                                                  QMXGuiProgressInterface* gui)
{
    if (! startBundleImport (bundles, gui, nullptr))
        return 0;
    waitForBundleThread();
    if (! mBundleJobActive)
        return mImporter != nullptr ? mImporter->getImportedCount() : 0;
    return finishImport();
}

bool QMXPresetFilterManager::readProjectBundle (juce::InputStream& in, const juce::String& name,
                                                KorvaneProgressListener* progress)
{
    auto staged = stageProjectBundle (in, name, progress);
    return staged != nullptr && commitStagedBundle (*staged, progress);
}

std::shared_ptr<QMXPresetFilterManager::StagedBundle>
QMXPresetFilterManager::stageProjectBundle (juce::InputStream& in, const juce::String& name,
                                            KorvaneProgressListener* progress)
{
    auto* presets = library();
    if (presets == nullptr || presets->getLibraryFolder() == juce::File())
        return nullptr;
    BundleReader reader (in);
    if (reader.readString() != getBundleStartMarker() || ! reader.ok())
        return nullptr;
    if (reader.readInt32() != mKindId || ! reader.ok())
        return nullptr;
    const auto count = reader.readInt32();
    if (! reader.ok() || count < 0 || count > reader.remaining() / BundleReader::kSmallestEntryBytes)
        return nullptr;

    const auto userFolder = presets->getLibraryFolder().getChildFile ("User");
    auto staged = std::make_shared<StagedBundle>();
    staged->name = name;
    for (int entry = 0; entry < count; ++entry)
    {
        const double x = (entry + 1.0) / count;
        report (progress, 0.1 * x);
        StagedBundle::Project project;
        project.ids = reader.readString();
        const auto size = reader.readSize();
        if (! reader.ok() || size == 0)
            return nullptr;
        project.folder = userFolder.getChildFile (".import-" + juce::Uuid().toString());
        if (! project.folder.createDirectory())
            return nullptr;
        const auto presetFile = project.folder.getChildFile (kStagedPresetName);
        reader.copyToFile (size, presetFile);
        report (progress, 0.2 * x);

        KorvanePreset::Container check;
        if (! reader.ok() || KorvanePreset::readContainer (presetFile, check, true).failed() || check.header == nullptr)
            return nullptr;
        auto loaded = presets->loadPresetFile (presetFile);
        auto* read = dynamic_cast<QMXPreset*> (loaded.get());
        // Another edition's project would vanish from the library at its
        // next scan, leaving its files behind.
        if (read == nullptr || ! read->isEditionPreset())
            return nullptr;
        // Nothing of this reading copy reaches the library or its listeners.
        quieten (*read);
        report (progress, 0.5 * x);
        if (! presets->readInstrumentSamples (in, *read, progress))
            return nullptr;
        report (progress, 0.8 * x);
        if (! presets->readAuthorImage (in, *read) || read->rewriteHeader().failed())
            return nullptr;
        report (progress, 0.9 * x);
        staged->projects.push_back (std::move (project));
    }
    if (reader.readString() != getBundleEndMarker() || ! reader.ok())
        return nullptr;
    return staged;
}

bool QMXPresetFilterManager::commitStagedBundle (StagedBundle& staged, KorvaneProgressListener* progress)
{
    auto* presets = library();
    if (presets == nullptr || presets->getLibraryFolder() == juce::File())
        return false;
    const auto userFolder = presets->getLibraryFolder().getChildFile ("User");
    const auto& name = staged.name;
    // The whole bundle has been read: each project moves into a folder of
    // its own that did not exist before, then enters the library.
    int imported = 0;
    for (auto& project : staged.projects)
    {
        const auto projectName =
            freeProjectName (*presets, userFolder, name.trim().isNotEmpty() ? name.trim() : juce::String ("Project"));
        const auto folder = userFolder.getChildFile (presetPathComponent (projectName));
        const auto file = folder.getChildFile (presetPathComponent (projectName) + presets->getPresetExtension());
        // Renames inside the user folder; neither ever lands on a name that is taken.
        if (moveFolderAtomically (project.folder, folder).failed() && ! folder.isDirectory())
            continue;
        project.folder = folder;   // removed again should the last step fail
        if (const auto stagedFile = folder.getChildFile (kStagedPresetName);
            moveFileAtomically (stagedFile, file).failed() && (stagedFile.existsAsFile() || ! file.existsAsFile()))
            continue;

        auto preset = presets->loadPresetFile (file);
        preset->setName (projectName);
        preset->setIds (presets->makeUniqueId (project.ids));
        // It lies in the user folder now, where its packed samples resolve.
        preset->setAttribute (KorvanePreset::kFactUser, "User", false);
        preset->setModified (false);
        if (preset->rewriteHeader().failed())
            continue;
        project.folder = juce::File();
        presets->addPresetWithInstruments (std::move (preset), true, progress);
        ++imported;
    }
    report (progress, 1.0);
    if (imported > 0)
    {
        postEvent (KorvanePresetManagerListener::presetsAdded, 0, 0, nullptr);
        markResultsStale();
    }
    return imported == static_cast<int> (staged.projects.size());
}

} // namespace KORVANE_TAVIK_LOWBREL
