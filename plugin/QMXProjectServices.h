#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvanePreset;
class KorvanePresetManagerListener;
class QMXGuiProgressInterface;
class QMXPreset;
class QMXPresetFilterManager;

/** What a view may ask of the system about the current project, the library
    and the background jobs, by preset id; the processor, its filter
    managers and its hub stay behind it. Message thread. Each request that
    starts a job returns false, and changes nothing, while another job runs
    (or for an id the library does not list); a job's end reaches the views
    as the hub's progress messages, and where a request takes onEnd, there. */
class QMXProjectServices
{
public:
    virtual ~QMXProjectServices() = default;

    // The current project, read without waiting for a running job.
    /** The project itself, null when none: what a view shows and compares
        with the one it showed. A job hands a new one over on the message
        thread, so it stays valid until the views are told of a change. */
    virtual KorvanePreset* getCurrentProject() = 0;
    virtual juce::String getCurrentProjectId() = 0;
    virtual juce::String getCurrentProjectName() = 0;
    virtual bool isCurrentProjectModified() = 0;
    /** A user project, which a save writes in place. */
    virtual bool isCurrentProjectUser() = 0;
    virtual juce::String getCurrentProjectAttribute (const juce::String& attribute) = 0;
    /** Changes one of the current project's header attributes, told to the
        library's listeners as an edit of it. */
    virtual void setCurrentProjectAttribute (const juce::String& attribute, const juce::String& value) = 0;

    // The library.
    /** The values the library offers for a header attribute. */
    virtual juce::StringArray getAttributeValues (const juce::String& attribute) = 0;
    /** The name, or a numbered form of it that no project has. */
    virtual juce::String makeUniqueProjectName (const juce::String& name) = 0;
    /** The missing library folder's message, empty while it is there. */
    virtual juce::String getLibraryProblem() = 0;
    /** Asks for the library folder, stores it and scans it. */
    virtual bool locateLibrary() = 0;
    /** What the last scan left out, empty when nothing. */
    virtual juce::String getLibraryScanReport() = 0;
    /** The ids of the library's projects. */
    virtual juce::StringArray getProjectIds() = 0;
    /** The project's picture: its author image, else the library's default
        one (whose first miss in a process alerts); reload reads its file
        again. Null without a library. */
    virtual juce::Image getProjectPicture (QMXPreset& project, bool reload) = 0;
    /** Makes the folder the library's, stored for the next instance, and
        scans it; false, changing nothing, while a job runs or when the
        folder is not there. */
    virtual bool moveLibrary (const juce::File& folder) = 0;
    /** The library's listeners (told of projects added, edited and loaded);
        a listener removes itself before it goes. */
    virtual void addLibraryListener (KorvanePresetManagerListener* listener) = 0;
    virtual void removeLibraryListener (KorvanePresetManagerListener* listener) = 0;
    /** The full path of the project's instrument's layer 0..5, or of its
        physical-model sample folder with layer -1; empty when it names none
        or the stored path is refused. */
    virtual juce::String getSamplePath (const QMXPreset& project, int instrument, int layer) = 0;
    /** Lists of the library's presets of the kind for a view of its own,
        over the current project (the kit they choose instruments for) and
        the working copy; null without a library. */
    virtual std::unique_ptr<QMXPresetFilterManager> makeInstrumentLists (int kind) = 0;

    // Jobs.
    virtual bool loadProject (const juce::String& id) = 0;
    /** The kit of the project, optionally clearing the patterns. */
    virtual bool loadKit (const juce::String& id, bool clearPatterns) = 0;
    /** The current project into its own file, its samples copied as the
        preference says (asking first when it says so). */
    virtual bool saveCurrentProjectInPlace() = 0;
    /** The current project becomes a fresh copy of the library's default
        project, saved as a new user project under a name of its own. */
    virtual bool newProject() = 0;
    /** Whether saving as the user project `name` would replace one: a user
        project of that name, or a file where its file goes. */
    virtual bool saveAsWouldReplace (const juce::String& name) = 0;
    /** Saves a copy of the current project as the user project `name`
        (taking the place, id and file of the one it replaces), with the
        style and background `style` unless that is empty, its samples
        copied as the preference says; the copy becomes current. Its id;
        empty when refused. */
    virtual juce::String saveCurrentProjectAs (const juce::String& name, const juce::String& style) = 0;
    virtual bool exportCurrentProject (const juce::File& target, std::function<void (bool written)> onEnd) = 0;
    /** Asks where to, then exports the current project as a bundle, its
        progress to the view given (not owned; it must outlive the job); a
        failure, samples left out, or another bundle job running are told
        in an alert. A load meanwhile waits for the export's end. */
    virtual void chooseAndExportCurrentProject (QMXGuiProgressInterface* progress) = 0;
    virtual bool importBundles (const juce::Array<juce::File>& bundles, std::function<void (int imported)> onEnd) = 0;
    /** Asks for bundle files, then imports them, its progress to the view
        given (as the export); bundles that could not be imported, or
        another bundle job running, are told in an alert. */
    virtual void chooseAndImportBundles (QMXGuiProgressInterface* progress) = 0;
    /** Deletes a user project's file, and with withSamples its folder with
        the samples packed in it; refused while a job runs (a loader may
        read it). The failure says why, or names the file still there. */
    virtual juce::Result deleteProject (const juce::String& id, bool withSamples) = 0;
    /** A load, save or bundle job is under way. */
    virtual bool isJobRunning() = 0;
};

class QMXUIEventManager;

/** The services over an instance's hub and project view (the processor makes them). */
std::unique_ptr<QMXProjectServices> makeProjectServices (QMXUIEventManager& hub, QMXPresetFilterManager& projects);

} // namespace KORVANE_TAVIK_LOWBREL
