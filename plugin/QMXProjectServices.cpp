/*
 * Gives the views one interface to an instance's current project, its library and its load, save,
 * import and export jobs. Reads and edits of the current project go to the project filter manager,
 * loads and library questions mostly to the hub. Many of the calls that start work first ask
 * isJobRunning and refuse while it is true. Library events come back through viewChangeOf to the
 * library listeners, whereas the project list delivers its own events through mProjectListing. The
 * hub and the project manager are borrowed and must outlive the services.
 */
#include "plugin/QMXProjectServices.h"

#include "data/preset/PresetChunkInterface.h"
#include "data/preset/QMXPreset.h"
#include "library/KorvaneFindFolder.h"
#include "library/QMXMidiFileHandler.h"
#include "library/QMXPresetBundleThreads.h"
#include "library/QMXPresetFilterManager.h"
#include "library/QMXPresetManager.h"
#include "plugin/QMXPresetChunkManager.h"
#include "plugin/QMXPresetListingAccess.h"
#include "plugin/QMXUIEventManager.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
/** The services over one instance's hub and project view; bundle jobs'
    progress goes to the views as the loaders' does. */
class HubProjectServices final : public QMXProjectServices,
                                 private QMXGuiProgressInterface,
                                 private KorvanePresetManagerListener
{
public:
    // The library is looked up once here for the listener registration; the other methods ask the
    // hub for it at each call.
    HubProjectServices (QMXUIEventManager& hub, QMXPresetFilterManager& projects)
        : mHub (hub), mProjects (projects), mProjectListing (makePresetListing (projects)),
          mLibrary (hub.getPresetManager())
    {
        if (mLibrary != nullptr)
            mLibrary->addListener (this);
    }
    ~HubProjectServices() override
    {
        // Uses the pointer stored at construction, so the listener leaves the same library it
        // joined. That library must still exist at this point.
        if (mLibrary != nullptr)
            mLibrary->removeListener (this);
    }

    // The current project as the views read it: never waiting for the lock,
    // which a loader holds while it waits for the message thread.
    KorvanePreset* getCurrentProject() override { return mProjects.getCurrentPreset(); }
    juce::String getCurrentProjectId() override
    {
        auto* current = mProjects.getCurrentPreset();
        return current != nullptr ? current->getId() : juce::String();
    }
    juce::String getCurrentProjectName() override
    {
        auto* current = mProjects.getCurrentPreset();
        return current != nullptr ? current->getName() : juce::String();
    }
    bool isCurrentProjectModified() override
    {
        auto* current = mProjects.getCurrentPreset();
        return current != nullptr && current->isModified();
    }
    bool isCurrentProjectUser() override
    {
        auto* current = mProjects.getCurrentPreset();
        return current != nullptr && current->isUserPreset();
    }
    juce::String getCurrentProjectAttribute (const juce::String& attribute) override
    {
        auto* current = mProjects.getCurrentPreset();
        return current != nullptr ? current->getAttribute (attribute) : juce::String();
    }
    void setCurrentProjectAttribute (const juce::String& attribute, const juce::String& value) override
    {
        if (auto* current = mProjects.getCurrentPreset())
            current->setAttribute (attribute, value, true);
    }

    juce::String getLibraryProblem() override { return mHub.getLibraryProblem(); }
    bool locateLibrary() override { return mHub.locateLibrary(); }
    juce::String getLibraryScanReport() override { return mHub.getLibraryScanReport(); }
    juce::StringArray getProjectIds() override
    {
        // Without a library the result is an empty list, not an error.
        juce::StringArray ids;
        if (auto* library = mHub.getPresetManager())
            for (const auto& id : library->getPresetIds())
                ids.add (id);
        return ids;
    }

    juce::Image getProjectPicture (QMXPreset& project, bool reload) override
    {
        auto* library = mHub.getPresetManager();
        return library != nullptr ? library->getPresetImage (&project, reload) : juce::Image();
    }
    bool moveLibrary (const juce::File& folder) override { return mHub.moveLibrary (folder); }
    void addLibraryListener (QMXProjectListener* listener) override { mLibraryListeners.add (listener); }
    void removeLibraryListener (QMXProjectListener* listener) override { mLibraryListeners.remove (listener); }
    juce::String getSamplePath (const QMXPreset& project, int instrument, int layer) override
    {
        auto* library = mHub.getPresetManager();
        return library != nullptr ? library->getSamplePath (project, instrument, layer) : juce::String();
    }
    std::unique_ptr<QMXPresetListing> makeInstrumentLists (int kind) override
    {
        auto* library = mHub.getPresetManager();
        if (library == nullptr)
            return nullptr;
        // Each call builds a separate filter manager, which the returned list then owns, so its
        // filters and selection are independent of the project list and end with it. The current
        // project is the one at the time of the call.
        auto lists = std::make_unique<QMXPresetFilterManager>();
        lists->setup (dynamic_cast<QMXPresetChunkInterface*> (mProjects.getChunkInterface()), library, kind,
                      mProjects.getCurrentPreset());
        return makePresetListing (std::move (lists));
    }
    QMXPresetListing& getProjectListing() override { return *mProjectListing; }
    QMXFolders& getFolders() override { return *KorvaneFindFolder::getInstance(); }
    QMXMidiFiles& getMidiFiles() override { return mMidiFiles; }
    void setProjectFactory (KorvanePreset& project, bool factory) override
    {
        factory ? mProjects.makeFactoryPreset (&project) : mProjects.makeUserPreset (&project);
    }
    void setProjectEditionTag (KorvanePreset& project, bool on) override
    {
        mProjects.setEditionTag (kEditionTag, &project, on);
    }
    bool readCurrentProjectIfFree (const std::function<void()>& read) override
    {
        // Never waits: when the lock is taken, read is not run and the caller gets false, so it
        // can try again later. Otherwise the lock is held for the whole of read, which should
        // therefore be short.
        if (! mProjects.tryLock())
            return false;
        read();
        mProjects.unlock();
        return true;
    }
    bool openProjectFile (const juce::File& file) override
    {
        // A preset without a file would become a new, empty current project.
        auto* library = mHub.getPresetManager();
        if (library == nullptr || ! file.existsAsFile())
            return false;
        auto preset = library->loadPresetFile (file);
        // The project view makes a private copy current and loads it as a
        // project open does.
        return preset != nullptr && mProjects.openAsCurrent (preset.get());
    }
    juce::Result saveCurrentProjectCopy (const juce::File& file) override
    {
        auto* current = mProjects.getCurrentPreset();
        auto* workingCopy = mHub.getChunkManager();
        if (current == nullptr || workingCopy == nullptr)
            return juce::Result::fail ("Unable to save file");
        // Held until the method returns, so it covers both the clone and the writing of the
        // working copy.
        const QMXPresetFilterManager::ScopedHold hold (mProjects);
        // The target file is set on a clone, which leaves the current project with its own file.
        // The clone goes away at the end, so the saved copy does not become the current project.
        auto copy = current->clone();
        return copy->setFileAndSave (workingCopy, file);
    }

    juce::StringArray getAttributeValues (const juce::String& attribute) override
    {
        juce::StringArray values;
        mProjects.getAttributeValueList (attribute, values);
        return values;
    }
    juce::String makeUniqueProjectName (const juce::String& name) override { return mProjects.makeUniqueName (name); }

    bool loadProject (const juce::String& id) override { return load (QMXUIEventManager::kKindProject, id, false); }
    bool loadKit (const juce::String& id, bool clearPatterns) override
    {
        return load (QMXUIEventManager::kKindKit, id, clearPatterns);
    }
    bool saveCurrentProjectInPlace() override
    {
        // The busy check comes first, so a save does not start beside a running job. True means
        // that the save was requested; its outcome is not part of the result.
        if (isJobRunning() || mProjects.getCurrentPreset() == nullptr)
            return false;
        mProjects.saveCurrentPreset (mHub);
        return true;
    }
    bool newProject() override
    {
        // A running job counts as having no default preset, so the one test below refuses both
        // cases. The default preset supplies just the name, which is made unique before the new
        // project is created.
        auto* fresh = isJobRunning() ? nullptr : mProjects.getDefaultPreset();
        if (fresh == nullptr)
            return false;
        mProjects.createNewPreset (mProjects.makeUniqueName (fresh->getName()), mHub);
        return true;
    }
    bool saveAsWouldReplace (const juce::String& name) override
    {
        bool fileTaken = false;
        // True for a user project of that name or place, and also for a file at the target path
        // that belongs to no listed project. The call to findReplaced stands on the left because
        // it sets fileTaken, which is read after it.
        return findReplaced (name, fileTaken) != nullptr || fileTaken;
    }
    juce::String saveCurrentProjectAs (const juce::String& name, const juce::String& style) override
    {
        auto* current = mProjects.getCurrentPreset();
        // An empty id is the refusal; a caller that gets an id back can use it to find the new
        // project.
        if (isJobRunning() || current == nullptr || name.isEmpty())
            return {};
        bool fileTaken = false;
        KorvanePreset* fresh = nullptr;
        // Only the returned project decides between replacing and duplicating here. For a file
        // User/Beat/Beat plus extension, the two steps to the parent directory give User, the
        // folder createCopy is handed.
        if (auto* replaced = findReplaced (name, fileTaken))
        {
            // Takes the replaced project's place: its id and file, so the
            // library lists one project of the name and the save writes over
            // its file (only once the whole new file is written).
            auto copy = current->createCopy (replaced->getFile().getParentDirectory().getParentDirectory(), name);
            // Id and file are set before addPreset, so the copy is added under the replaced
            // project's identity. The replaced pointer is not used after that call.
            copy->setIds (replaced->getId());
            copy->setFile (replaced->getFile());
            fresh = mProjects.addPreset (std::move (copy), false);
        }
        else
        {
            fresh = mProjects.duplicatePreset (current, false, name);
        }
        if (fresh == nullptr)
            return {};
        if (style.isNotEmpty())
        {
            // One style fills both attributes, and before saveProject, so that the saved project
            // carries them. An empty style leaves the attributes as the copy has them.
            fresh->setAttribute (kStyleAttribute, style, true);
            fresh->setAttribute (kBackgroundAttribute, style, true);
        }
        // Read before the save, so the returned id does not depend on the preset after that call.
        const auto id = fresh->getId();
        mProjects.saveProject (mHub, fresh);
        return id;
    }
    bool exportCurrentProject (const juce::File& target, std::function<void (bool)> onEnd) override
    {
        // While a job runs the export is not started and onEnd is not handed on, so the caller has
        // to act on the false result. Progress comes back to this object through postProgress.
        return ! isJobRunning() && mProjects.startProjectExport (target, this, std::move (onEnd));
    }
    void chooseAndExportCurrentProject (QMXGuiProgressInterface* progress) override
    {
        mProjects.exportCurrentProject (progress);
    }
    bool importBundles (const juce::Array<juce::File>& bundles, std::function<void (int)> onEnd) override
    {
        // Refused in the same way as an export: on false because of a running job, onEnd will not
        // be called.
        return ! isJobRunning() && mProjects.startBundleImport (bundles, this, std::move (onEnd));
    }
    void chooseAndImportBundles (QMXGuiProgressInterface* progress) override
    {
        mProjects.importProjectBundle (progress);
    }
    juce::Result deleteProject (const juce::String& id, bool withSamples) override
    {
        if (isJobRunning())
            return juce::Result::fail ("a project is being loaded or saved; try again once it is done.");
        // The cast gives null for an unknown id as well as for another preset class, so both end
        // in the same refusal as a project that is not the user's.
        auto* project = dynamic_cast<QMXPreset*> (mProjects.findById (id));
        if (project == nullptr || ! project->isUserPreset())
            return juce::Result::fail ("it is no user project of the library.");
        // Has to be set before deletePreset, which is given no argument for the samples.
        project->setDeleteSamples (withSamples);
        // Copied first, because the project may no longer exist after deletePreset.
        const auto file = project->getFile();
        mProjects.deletePreset (project, true);
        // The disk decides the result: a file that remains after the deletion is reported as a
        // failure, even though deletePreset has already run.
        if (file.existsAsFile())
            return juce::Result::fail ("\"" + file.getFullPathName() + "\" is still there.");
        return juce::Result::ok();
    }
    bool isJobRunning() override
    {
        // As the hub refuses a load: a loader past its work (a save waiting
        // for a push) holds nothing up.
        return mHub.isLoadBusy() || mHub.getWaitingMode() != 0 || mProjects.isBundleJobRunning();
    }

private:
    static constexpr const char* kStyleAttribute = "Style";
    static constexpr const char* kBackgroundAttribute = "Background";
    static constexpr const char* kEditionTag = "QRN";

    /** The user project a save under the name would replace, or null; true
        in `fileTaken` when its file (or another's at that place) is there. */
    KorvanePreset* findReplaced (const juce::String& name, bool& fileTaken)
    {
        // Reset before the early return, so the caller reads false when there is no library or no
        // current project.
        fileTaken = false;
        auto* library = mHub.getPresetManager();
        auto* current = mProjects.getCurrentPreset();
        if (library == nullptr || current == nullptr)
            return nullptr;
        // The file name is built from the cleaned name and the current project's extension. If the
        // component of "Beat" is "Beat", the target is User/Beat/Beat plus that extension, inside
        // the library folder.
        const auto component = presetPathComponent (name);
        const auto target = library->getLibraryFolder().getChildFile ("User").getChildFile (component).getChildFile (
            component + current->getExtension());
        fileTaken = target.existsAsFile();
        // The file is compared as well as the name, since two different names can give the same
        // path component and so the same file. Projects that are not the user's are skipped, and
        // the first match in id order wins.
        for (const auto& id : library->getPresetIds())
            if (auto* preset = library->findPreset (id);
                preset != nullptr && preset->isUserPreset() && (preset->getName() == name || preset->getFile() == target))
                return preset;
        // Null does not mean that the place is free: fileTaken may still be true.
        return nullptr;
    }

    bool load (int kind, const juce::String& id, bool flag)
    {
        if (isJobRunning())
            return false;
        // The index is a position in the current results, so it is looked up right before the load
        // and must not be kept across a rebuild.
        int index = mHub.indexOfProjectResult (id);
        if (index < 0)
        {
            // The results may not have taken a preset the library just added.
            mProjects.rebuildResults();
            // The second and last attempt. An id that is still not found stays negative and makes
            // the load return false.
            index = mHub.indexOfProjectResult (id);
        }
        return index >= 0 && mHub.loadPreset (kind, index, nullptr, flag);
    }

    // QMXGuiProgressInterface: any thread.
    void postProgress (float value, const juce::String& title) override { mHub.postLoadProgress (value, title); }

    // The library's events, on the message thread.
    void presetManagerChanged (int code, int a, int b, KorvanePreset* preset) override
    {
        QMXProjectListener::Change change {};
        KorvanePreset* named = nullptr;
        // For the changes that do not name a preset, such as presetRemoved, the listeners get null
        // even when the library passed a pointer.
        if (viewChangeOf (code, preset, change, named))
            mLibraryListeners.call (change, a, b, named);
    }

    QMXUIEventManager& mHub;
    QMXPresetFilterManager& mProjects;
    // Registered with the borrowed project manager, and unregisters when it is destroyed with the
    // services, so that manager has to be alive then too.
    std::unique_ptr<QMXPresetListing> mProjectListing;
    // Not owned, and null when the hub had no library at construction; no library events arrive in
    // that case.
    QMXPresetManager* mLibrary;
    QMXProjectListenerSet mLibraryListeners;
    QMXMidiFileJobs mMidiFiles;
};
} // namespace

// Neither argument is copied or owned. The result keeps references to both, so it must be
// destroyed before them.
std::unique_ptr<QMXProjectServices> makeProjectServices (QMXUIEventManager& hub, QMXPresetFilterManager& projects)
{
    return std::make_unique<HubProjectServices> (hub, projects);
}

} // namespace KORVANE_TAVIK_LOWBREL
