#pragma once

#include "data/preset/KorvanePreset.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvaneFindFolder;

/** How each preset attribute behaves in the library. A plain value. */
class PresetAttributeSchema
{
public:
    enum Flags
    {
        multiValued = 1,
        libraryValues = 2,
        filter = 4,
        stored = 8
    };

    /** Position below 0: the attribute has no filter position. */
    void declareAttribute (const juce::String& name, int flags, int position);
    void addAllowedValue (const juce::String& name, const juce::String& value);
    /** out unchanged for an undeclared name. */
    void getAllowedValues (const juce::String& name, juce::StringArray& out) const;
    /** Appends the declared names in ascending (case-sensitive) order. */
    void getAttributeNames (juce::StringArray& out) const;
    bool isDeclared (const juce::String& name) const { return mAttributes.count (name) != 0; }
    bool isMultiValued (const juce::String& name) const { return hasFlag (name, multiValued, false); }
    bool hasLibraryValues (const juce::String& name) const { return hasFlag (name, libraryValues, false); }
    bool isFilterAttribute (const juce::String& name) const { return hasFlag (name, filter, false); }
    bool isStored (const juce::String& name) const { return hasFlag (name, stored, true); }
    juce::String getAttributeNameAt (int position) const;

private:
    struct Attribute
    {
        int flags = 0;
        juce::StringArray allowedValues;
    };
    bool hasFlag (const juce::String& name, int flag, bool undeclared) const;

    std::map<juce::String, Attribute, AttributeNameLess> mAttributes;
    std::map<int, juce::String> mPositions;
};

/** Gets the library's events on the message thread, after the call that
    caused them has returned. a and b are always 0. */
class KorvanePresetManagerListener
{
public:
    enum Event
    {
        nameChanged = 1,
        attributesChanged = 2,
        presetsAdded = 5,
        presetRemoved = 6,
        modifiedChanged = 7,
        presetSaved = 8,
        presetLoaded = 9
    };
    virtual ~KorvanePresetManagerListener() = default;
    virtual void presetManagerChanged (int code, int a, int b, KorvanePreset* preset) = 0;
};

/** The names of the preferred presets, read from
    library / "prefered_preset_<category>.prefs": records of an int32
    (little-endian) position and a zero-terminated UTF-8 id. */
class KorvanePreferedPresetManager
{
public:
    void read (const juce::File& file);
    /** Empty outside the list. */
    juce::String getPreferredName (int index) const;
    int size() const noexcept { return mNames.size(); }

private:
    juce::StringArray mNames;
};

/** The catalogue of every preset file in the library folder. Owns the
    presets; a preset dropped from the catalogue (removed, replaced under its
    id or gone from a rescan) stays valid until the catalogue is deleted,
    since filter managers may still show it. No lock: message thread, or
    callers that serialise their use. */
class KorvanePresetManager : public juce::MessageListener, public KorvanePresetManagerInterface
{
public:
    /** Reads the preferred-preset file from the locator's library folder
        (a missing folder is an empty library; nobody is asked). */
    KorvanePresetManager (int category, KorvaneFindFolder* folderLocator);
    ~KorvanePresetManager() override;

    /** Once: takes the schema, scans, then declares "Demo" and "Fact_User". */
    void initialise (const PresetAttributeSchema& schema, const juce::String& extension, const juce::String& typeTag,
                     const juce::String& defaultNewName);

    /** What the last scan left out, one line per file. */
    struct ScanReport
    {
        int added = 0;
        juce::StringArray skipped;
        /** Files whose id another file listed before them holds. */
        juce::StringArray sharedIds;
        /** The report for the user, one file a line; empty when nothing was left out. */
        juce::String describe() const;
    };
    /** Walks the library folder for preset files, any depth, a folder's own
        files before its subfolders; a damaged file is skipped and reported,
        and a file whose id an earlier one holds is listed under a free
        form of it and reported.
        Reads headers only. Posts no event. */
    void scanLibrary();
    const ScanReport& getLastScanReport() const noexcept { return mScanReport; }

    // KorvanePresetManagerInterface.
    void presetAttributesChanged (KorvanePreset& preset) override;
    void presetNameChanged (KorvanePreset& preset) override;
    void presetSaved (KorvanePreset& preset) override;
    void presetLoaded (KorvanePreset& preset) override;
    void presetModifiedChanged (KorvanePreset& preset) override;
    bool isMultiValuedAttribute (const juce::String& name) override { return mSchema.isMultiValued (name); }
    bool isAttributeStored (const juce::String& name) override { return mSchema.isStored (name); }

    void handleMessage (const juce::Message& message) override;

    /** A new user preset copied from the default one. */
    virtual KorvanePreset* createPreset (KorvanePresetChunkInterface* chunkInterface, const juce::String& name,
                                         int flag);
    KorvanePreset* createPresetWithDefaultName (KorvanePresetChunkInterface* chunkInterface);
    /** A preset from the bytes of a preset file, stored in folder; null when
        the bytes hold no readable preset (nothing is left on disk then). */
    virtual KorvanePreset* importPresetData (const juce::String& id, const void* data, size_t size,
                                             const juce::File& folder);
    virtual void makeUserPreset (KorvanePreset* preset);
    virtual void makeFactoryPreset (KorvanePreset* preset);
    virtual void makeDemoPreset (KorvanePreset* preset);
    virtual void makeInitialPreset (KorvanePreset* preset);
    /** Takes ownership; a preset held under the same id is dropped. */
    virtual KorvanePreset* addPreset (std::unique_ptr<KorvanePreset> preset, bool notify);
    /** Any thread: instances may be made and deleted on several threads at once. */
    void addListener (KorvanePresetManagerListener* listener);
    void removeListener (KorvanePresetManagerListener* listener);
    virtual void getLibraryAttributeNames (juce::StringArray& out);
    /** Duplicates go, the first kept; ignoring case unless turned off. */
    virtual void getLibraryAttributeValues (const juce::String& name, juce::StringArray& out);
    /** Null when no preset has the id. */
    KorvanePreset* findPreset (const juce::String& id) const;
    /** The default preset when no preset has the id. */
    KorvanePreset* getPreset (const juce::String& id, KorvanePresetChunkInterface* chunkInterface);
    virtual KorvanePreset* duplicatePreset (KorvanePresetChunkInterface* chunkInterface, KorvanePreset* preset,
                                            bool notify, const juce::String& name);
    /** Created and added when missing. */
    virtual KorvanePreset* getDefaultPreset (KorvanePresetChunkInterface* chunkInterface);
    void setIgnoreCaseInValueLists (bool ignore) noexcept { mIgnoreCaseInValueLists = ignore; }
    bool ignoresCaseInValueLists() const noexcept { return mIgnoreCaseInValueLists; }
    void refreshIndexIfStale();
    /** Whether the library changed since the index was last built. */
    bool isIndexStale() const noexcept { return mIndexStale; }
    virtual void rebuildIndex();
    /** Does not refresh the index: callers do. */
    virtual void findPresetIdsWithValue (const juce::String& attribute, const juce::String& value,
                                         std::set<juce::String>& ids) const;
    juce::String getAttributeNameAt (int position) const { return mSchema.getAttributeNameAt (position); }
    /** A preset of the file with its header read; not added. */
    virtual std::unique_ptr<KorvanePreset> loadPresetFile (const juce::File& file);

    void removePreset (KorvanePreset* preset, bool notify);
    void setPresetModified (KorvanePreset* preset, bool modified, bool notify);
    juce::Result savePreset (KorvanePresetChunkInterface* chunkInterface, KorvanePreset* preset, bool notify);
    void rewritePresetHeader (KorvanePreset* preset);
    void reloadPresetHeader (KorvanePreset* preset);
    void loadPresetData (KorvanePresetChunkInterface* chunkInterface, KorvanePreset* preset);
    KorvanePreset* getPreferredPreset (KorvanePresetChunkInterface* chunkInterface);
    /** library / "User" / name, created. */
    juce::File getUserSubfolder (const juce::String& name);
    juce::String makeUniqueId (const juce::String& id) const;
    juce::String makeUniqueName (const juce::String& name) const;
    /** True when a listed preset has this name. */
    bool hasPresetNamed (const juce::String& name) const;
    /** A new user preset's name: `wanted` when no listed preset has it and
        nothing in library / "User" takes its path component, else the first
        of wanted2, wanted3, ... that is free so. A save under it then writes
        no other preset's file or folder. */
    juce::String makeFreeUserName (const juce::String& wanted) const;
    void getAttributeNames (juce::StringArray& out) const { mSchema.getAttributeNames (out); }
    bool isFilterAttribute (const juce::String& name) const { return mSchema.isFilterAttribute (name); }
    void getAttributeValueList (const juce::String& name, juce::StringArray& out);
    void postEvent (int code, int a, int b, KorvanePreset* preset);

    juce::File getLibraryFolder() const;
    const juce::String& getPresetExtension() const noexcept { return mExtension; }
    const juce::String& getTypeTag() const noexcept { return mTypeTag; }
    const std::set<juce::String>& getPresetIds() const noexcept { return mPresetIds; }
    int getNumPresets() const noexcept { return static_cast<int> (mPresetsById.size()); }
    const KorvanePreferedPresetManager& getPreferredPresets() const noexcept { return mPreferredPresets; }

protected:
    /** The id of the default preset, and a new one of the product's kind. */
    virtual juce::String getDefaultPresetId() const { return "New Project"; }
    virtual std::unique_ptr<KorvanePreset> createDefaultPreset();
    /** For a subclass's own index: marks the index built. */
    void markIndexBuilt() noexcept { mIndexStale = false; }

    int mCategory;
    PresetAttributeSchema mSchema;
    KorvaneFindFolder* mFolderLocator;
    juce::String mExtension { ".dat" };
    juce::String mTypeTag;

private:
    /** Keeps a dropped preset alive until the catalogue goes. */
    void retire (KorvanePreset* preset);
    /** Moves the preset into a class and sets "StartUp". */
    void changeClass (KorvanePreset* preset, bool (KorvanePreset::*move)(), bool startUp);
    /** Enters an owned preset under its id. */
    void catalogue (KorvanePreset* preset);
    /** known: the retired objects by file, taken back so that a rescan of the
        same file makes no new object. */
    void scanFolder (const juce::File& folder, int depth, std::map<juce::String, KorvanePreset*>& known);

    std::mutex mListenerLock;
    std::set<KorvanePresetManagerListener*> mListeners;
    std::map<juce::String, KorvanePreset*, AttributeNameLess> mPresetsById;
    std::set<juce::String> mPresetIds;
    std::map<juce::String, std::multimap<juce::String, juce::String, AttributeNameLess>, AttributeNameLess>
        mValueIndex;
    // Also marked by a loader thread's attribute change.
    std::atomic<bool> mIndexStale { true };
    juce::String mDefaultNewName { "Untitled" };
    bool mIgnoreCaseInValueLists = true;
    KorvanePreferedPresetManager mPreferredPresets;
    // Every preset object the catalogue made or was given.
    std::vector<std::unique_ptr<KorvanePreset>> mOwned;
    std::set<KorvanePreset*> mRetired;
    ScanReport mScanReport;
};

} // namespace KORVANE_TAVIK_LOWBREL
