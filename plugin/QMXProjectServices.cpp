#include "plugin/QMXProjectServices.h"

#include "library/QMXPresetBundleThreads.h"
#include "library/QMXPresetFilterManager.h"
#include "library/QMXPresetManager.h"
#include "plugin/QMXUIEventManager.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
/** The services over one instance's hub and project view; bundle jobs'
    progress goes to the views as the loaders' does. */
class HubProjectServices final : public QMXProjectServices, private QMXGuiProgressInterface
{
public:
    HubProjectServices (QMXUIEventManager& hub, QMXPresetFilterManager& projects) : mHub (hub), mProjects (projects) {}

    // The current project as the views read it: never waiting for the lock,
    // which a loader holds while it waits for the message thread.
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
        juce::StringArray ids;
        if (auto* library = mHub.getPresetManager())
            for (const auto& id : library->getPresetIds())
                ids.add (id);
        return ids;
    }

    bool loadProject (const juce::String& id) override { return load (QMXUIEventManager::kKindProject, id, false); }
    bool loadKit (const juce::String& id, bool clearPatterns) override
    {
        return load (QMXUIEventManager::kKindKit, id, clearPatterns);
    }
    bool saveCurrentProject() override
    {
        if (isJobRunning() || mProjects.getCurrentPreset() == nullptr)
            return false;
        mHub.saveCurrentProject();
        return true;
    }
    bool saveCurrentProjectInPlace() override
    {
        if (isJobRunning() || mProjects.getCurrentPreset() == nullptr)
            return false;
        mProjects.saveCurrentPreset (mHub);
        return true;
    }
    bool newProject() override
    {
        auto* fresh = isJobRunning() ? nullptr : mProjects.getDefaultPreset();
        if (fresh == nullptr)
            return false;
        mProjects.createNewPreset (mProjects.makeUniqueName (fresh->getName()), mHub);
        return true;
    }
    bool exportCurrentProject (const juce::File& target, std::function<void (bool)> onEnd) override
    {
        return ! isJobRunning() && mProjects.startProjectExport (target, this, std::move (onEnd));
    }
    void chooseAndExportCurrentProject (QMXGuiProgressInterface* progress) override
    {
        mProjects.exportCurrentProject (progress);
    }
    bool importBundles (const juce::Array<juce::File>& bundles, std::function<void (int)> onEnd) override
    {
        return ! isJobRunning() && mProjects.startBundleImport (bundles, this, std::move (onEnd));
    }
    bool isJobRunning() override
    {
        // As the hub refuses a load: a loader past its work (a save waiting
        // for a push) holds nothing up.
        return mHub.isLoadBusy() || mHub.getWaitingMode() != 0 || mProjects.isBundleJobRunning();
    }

private:
    bool load (int kind, const juce::String& id, bool flag)
    {
        if (isJobRunning())
            return false;
        int index = mHub.indexOfProjectResult (id);
        if (index < 0)
        {
            // The results may not have taken a preset the library just added.
            mProjects.rebuildResults();
            index = mHub.indexOfProjectResult (id);
        }
        return index >= 0 && mHub.loadPreset (kind, index, nullptr, flag);
    }

    // QMXGuiProgressInterface: any thread.
    void postProgress (float value, const juce::String& title) override { mHub.postLoadProgress (value, title); }

    QMXUIEventManager& mHub;
    QMXPresetFilterManager& mProjects;
};
} // namespace

std::unique_ptr<QMXProjectServices> makeProjectServices (QMXUIEventManager& hub, QMXPresetFilterManager& projects)
{
    return std::make_unique<HubProjectServices> (hub, projects);
}

} // namespace KORVANE_TAVIK_LOWBREL
