#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvanePreset;
class QMXFolders;
class QMXGuiProgressInterface;
class QMXMidiFiles;
class QMXPreset;

/** What a view hears of the current project, the library and a list it
    shows: on the message thread, after the call that caused it returned.
    `preset` is the project concerned where a change names one, else null. */
class QMXProjectListener
{
public:
    enum Change
    {
        listSelectionChanged = 0,   // a: the filter whose values were set
        projectRenamed = 1,
        projectAttributesChanged = 2,
        listSortChanged = 3,
        currentProjectChanged = 4,  // a: the list's kind
        projectsAdded = 5,
        projectRemoved = 6,
        projectModifiedChanged = 7,
        projectSaved = 8,
        projectLoaded = 9,
        listFilterChanged = 11,     // a: the filter whose attribute was set
        listDisplayModeChanged = 12, // a: the mode
        instrumentsChanged = 13      // a, b: the tracks
    };
    virtual ~QMXProjectListener() = default;
    virtual void projectChanged (Change change, int a, int b, KorvanePreset* preset) = 0;
};

/** One instrument a list shows: a track 0..15 of a library preset. */
struct QMXListedInstrument
{
    KorvanePreset* preset = nullptr;
    int instrument = 0;
};

/** A filtered, sorted list of the library's presets of one kind, as a view
    shows it: the current project's list (projects) or a view's own (the
    instruments of a drum tile's menu). Within one attribute any selected
    value matches; across attributes all must. Message thread. */
class QMXPresetListing
{
public:
    virtual ~QMXPresetListing() = default;

    /** Told of the list's changes and the library's it passes on; a listener
        removes itself before it goes. */
    virtual void addListener (QMXProjectListener* listener) = 0;
    virtual void removeListener (QMXProjectListener* listener) = 0;

    /** 0 projects, 1 kits and banks, 2 and 3 the instrument lists. */
    virtual int getKind() const = 0;

    // The attributes.
    /** The schema's attribute names. */
    virtual juce::StringArray getAttributeNames() = 0;
    /** The attribute names the library's presets carry. */
    virtual juce::StringArray getLibraryAttributeNames() = 0;
    /** Whether the schema offers the attribute as a filter. */
    virtual bool isFilterAttribute (const juce::String& name) = 0;
    /** The preferred attribute the library keeps for a category; empty when none. */
    virtual juce::String getPreferredName (int category) = 0;
    /** The values that can be chosen for the attribute. */
    virtual juce::StringArray getAttributeValues (const juce::String& name) = 0;
    /** The attribute's values present in the library, sorted. */
    virtual juce::StringArray getLibraryAttributeValues (const juce::String& name) = 0;

    // The numbered filters.
    virtual juce::String getFilterAttribute (int filterId) = 0;
    /** The selection follows at the next setFilterValues. */
    virtual void setFilterAttribute (int filterId, const juce::String& attribute) = 0;
    virtual juce::StringArray getFilterValues (int filterId) = 0;
    virtual void setFilterValues (int filterId, const juce::StringArray& values) = 0;
    /** 4 hides the presets whose patterns are empty. */
    virtual int getDisplayMode() = 0;
    virtual void setDisplayMode (int mode) = 0;

    /** The selection as it stands, for a passing use of the list (a menu
        that lists one class) to put back afterwards. */
    struct Selection
    {
        std::vector<std::pair<juce::String, juce::String>> pairs;
        bool active = false;
    };
    virtual Selection getSelection() = 0;
    /** Puts a selection back; the listeners hear of it. */
    virtual void restoreSelection (const Selection& selection) = 0;
    /** Lists only the presets whose attribute has the value. */
    virtual void selectOnly (const juce::String& attribute, const juce::String& value) = 0;

    // The results.
    virtual int getResultCount() = 0;
    /** The names, "*" after the current project's while modified. */
    virtual juce::StringArray getResultNames() = 0;
    /** Null outside the list. The library keeps every preset it made, so
        one found stays valid. */
    virtual KorvanePreset* getResult (int index) = 0;
    /** -1 when not listed. */
    virtual int indexOf (const KorvanePreset* preset) = 0;
    /** The results read afresh now. */
    virtual void rebuild() = 0;
    /** The results are read afresh at their next use; the listeners hear of it. */
    virtual void invalidate() = 0;
    /** The library's preset of the id, null when none. */
    virtual KorvanePreset* findById (const juce::String& id) = 0;
    /** The library's default preset of the kind. */
    virtual KorvanePreset* getDefaultPreset() = 0;
    /** The name, or a numbered form of it that no preset of the kind has. */
    virtual juce::String makeUniqueName (const juce::String& name) = 0;

    // An instrument list: the results are instruments.
    /** The project the instruments are chosen for. */
    virtual KorvanePreset* getCurrentPreset() = 0;
    /** Follows the current project: no load, no event. */
    virtual void followCurrentPreset (KorvanePreset* preset) = 0;
    /** The instrument at a position of the results; an empty entry outside them. */
    virtual QMXListedInstrument getInstrument (int position) = 0;
    /** The names and positions of the instruments of a drum type and kind 1..3. */
    virtual void getInstrumentNamesOfType (juce::StringArray& names, juce::Array<int>& positions, int drumType,
                                           int kind) = 0;
};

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
    /** Told of the library's own changes (projects added, edited and loaded)
        as the library makes them, before the project list passes them on;
        a listener removes itself before it goes. */
    virtual void addLibraryListener (QMXProjectListener* listener) = 0;
    virtual void removeLibraryListener (QMXProjectListener* listener) = 0;
    /** The full path of the project's instrument's layer 0..5, or of its
        physical-model sample folder with layer -1; empty when it names none
        or the stored path is refused. */
    virtual juce::String getSamplePath (const QMXPreset& project, int instrument, int layer) = 0;
    /** Lists of the library's presets of the kind for a view of its own,
        over the current project (the kit they choose instruments for) and
        the working copy; null without a library. */
    virtual std::unique_ptr<QMXPresetListing> makeInstrumentLists (int kind) = 0;
    /** The library's projects as the views list them, with the current
        project; it lives as long as the services. */
    virtual QMXPresetListing& getProjectListing() = 0;
    /** The folders and files the views use: the process's. */
    virtual QMXFolders& getFolders() = 0;
    /** Patterns to and from MIDI files, REX loops into patterns. */
    virtual QMXMidiFiles& getMidiFiles() = 0;
    /** Makes a library project a factory one, or a user one again. */
    virtual void setProjectFactory (KorvanePreset& project, bool factory) = 0;
    /** Tags a library project as the edition's own, or untags it. */
    virtual void setProjectEditionTag (KorvanePreset& project, bool on) = 0;
    /** Runs `read` with the current project held against the loaders, now,
        when no thread (this one included) holds it; false, and nothing run,
        otherwise. Never waits: a loader holding it may wait for the message
        thread. `read` runs no message loop (no menu, no alert). */
    virtual bool readCurrentProjectIfFree (const std::function<void()>& read) = 0;
    /** Opens a project file as the current project (a private copy), loaded
        as a library project's open loads it; a damaged file changes nothing
        and an alert names it. False then, or when the file is not there. */
    virtual bool openProjectFile (const juce::File& file) = 0;
    /** Saves a copy of the current project to the file: the current project
        keeps its own file and modified state. */
    virtual juce::Result saveCurrentProjectCopy (const juce::File& file) = 0;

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

class QMXPresetFilterManager;
class QMXUIEventManager;

/** The services over an instance's hub and project view (the processor makes them). */
std::unique_ptr<QMXProjectServices> makeProjectServices (QMXUIEventManager& hub, QMXPresetFilterManager& projects);

} // namespace KORVANE_TAVIK_LOWBREL
