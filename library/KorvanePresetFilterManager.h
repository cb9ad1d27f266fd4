#pragma once

#include "library/KorvanePresetManager.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvaneProgressListener;

/** Gets a filter manager's events, and the library's it passes on, on the
    message thread after the call that caused them has returned. */
class KorvanePresetFilterManagerListener
{
public:
    enum Event
    {
        selectionChanged = 0,
        sortChanged = 3,
        currentPresetChanged = 4,
        presetLoaded = 9,
        filterAttributeChanged = 11
    };
    virtual ~KorvanePresetFilterManagerListener() = default;
    virtual void filterManagerEvent (int code, int a, int b, void* pointer) = 0;
};

/** A filtered, sorted view of the library with one current preset. Within
    one attribute any selected value matches; across attributes all must.
    No lock: message thread. */
class KorvanePresetFilterManager : public juce::MessageListener, public KorvanePresetManagerListener
{
public:
    /** A numbered filter of the library views: the attribute it selects on
        (empty: it selects nothing) and the chosen values. */
    struct Filter
    {
        int id = 0;
        juce::String attribute;
        juce::StringArray values;
    };

    KorvanePresetFilterManager() = default;
    ~KorvanePresetFilterManager() override;

    /** Listens to the catalogue and makes its preferred preset current. */
    virtual void attach (KorvanePresetChunkInterface* chunkInterface, KorvanePresetManager* catalogue, int kindId);

    void handleMessage (const juce::Message& message) override;
    void presetManagerChanged (int code, int a, int b, KorvanePreset* preset) override;

    /** Any thread (an instance is made and deleted on a host's thread). */
    void addListener (KorvanePresetFilterManagerListener* listener);
    /** Any thread; off the message thread it returns once no event is being
        delivered to the listener, so the listener may go after it. */
    void removeListener (KorvanePresetFilterManagerListener* listener);

    // Selection.
    /** True while no selection is active; else whether a matching preset
        has exactly that value. */
    bool valueHasResults (const juce::String& attribute, const juce::String& value);
    /** A pair may be selected twice; deselecting removes every copy. Either
        way the selection is active until clearSelection. */
    void setValueSelected (const juce::String& attribute, const juce::String& value, bool selected);
    bool isValueSelected (const juce::String& attribute, const juce::String& value) const;
    void clearSelection();
    /** The selection as it stands, for a passing use of the view (a menu
        that lists one class) to put back afterwards. */
    struct SelectionState
    {
        std::vector<std::pair<juce::String, juce::String>> pairs;
        bool active = false;
    };
    SelectionState getSelectionState() const;
    /** Puts a selection back; the results follow at their next use and the
        listeners hear of it (event 0). */
    void restoreSelectionState (const SelectionState& state);

    // Filters (ascending id).
    void setFilterValues (int filterId, const juce::StringArray& values);
    /** The selection follows at the next setFilterValues. */
    void setFilterAttribute (int filterId, const juce::String& attribute);
    /** Reading a filter never adds one: the filters are part of the saved state. */
    const juce::StringArray& getFilterValues (int filterId) const;
    juce::String getFilterAttribute (int filterId) const;
    const std::vector<Filter>& getFilters() const noexcept { return mFilters; }
    /** Empties the filters and the selection, without events. */
    void clearFilters();

    // Results.
    virtual int getResultCount();
    /** Appends the names, "*" after the current preset's while modified. */
    virtual int getResultNames (juce::StringArray& out);
    /** Null outside the list. */
    virtual KorvanePreset* getResult (int index);
    int indexOfPreset (const KorvanePreset* preset);
    /** Empty key: by name. Order 1 or more ascending, 0 or less descending. */
    void setSortKey (const juce::String& key, int order);
    void getSortKey (juce::String& key, int& order) const;
    virtual void rebuildResults();
    virtual void sortResults();

    // Current preset.
    virtual void setCurrentPreset (KorvanePreset* preset);
    /** The default preset when there is none. */
    virtual KorvanePreset* getCurrentPreset();
    void loadPreset (KorvanePreset* preset);
    juce::Result savePreset (KorvanePreset* preset, bool notify);
    void savePresetHeader (KorvanePreset* preset);
    void setPresetModified (KorvanePreset* preset, bool modified, bool notify);

    // The catalogue, through this view.
    KorvanePreset* getPresetById (const juce::String& id);
    KorvanePreset* getDefaultPreset();
    void createPreset (const juce::String& name, int flag);
    void createPresetWithDefaultName();
    KorvanePreset* duplicatePreset (KorvanePreset* preset, bool notify, const juce::String& name);
    void deletePreset (KorvanePreset* preset, bool notify);
    KorvanePreset* addPreset (std::unique_ptr<KorvanePreset> preset, bool notify);
    void makeUserPreset (KorvanePreset* preset);
    void makeFactoryPreset (KorvanePreset* preset);
    void makeDemoPreset (KorvanePreset* preset);
    void makeInitialPreset (KorvanePreset* preset);
    bool isMultiValuedAttribute (const juce::String& name);
    juce::String makeUniqueName (const juce::String& name) const;
    juce::String getAttributeNameAt (int position) const;
    /** The schema's attribute names; nothing without a catalogue. */
    void getAttributeNames (juce::StringArray& out) const;
    /** The attribute names the library's presets carry. */
    void getLibraryAttributeNames (juce::StringArray& out);
    /** Whether the schema offers the attribute as a filter. */
    bool getAttributeFlag (const juce::String& name) const;
    /** The values that can be chosen for the attribute. */
    void getAttributeValueList (const juce::String& name, juce::StringArray& out);
    /** The attribute's values present in the library, sorted. */
    void getLibraryAttributeValues (const juce::String& name, juce::StringArray& out);
    /** The preferred preset name the library keeps for a category; empty when none. */
    juce::String getPreferredName (int category) const;
    void setOptionFlag (bool flag) noexcept { mOptionFlag = flag; }

    void postEvent (int code, int a, int b, void* pointer);
    /** The results are rebuilt at their next use; listeners hear event 0. */
    void invalidateResults()
    {
        markResultsStale();
        postEvent (0, 0, 0, nullptr);
    }

    // The maker's generic preset bundle: "ZOR_start", the kind, the count,
    // per preset its ids, int32 size and file, "ZOR_end".
    /** The presets with these ids, in this order; false when a write failed. */
    virtual bool writePresetBundle (const juce::StringArray& ids, juce::OutputStream& out,
                                    KorvaneProgressListener* progress);
    /** Adds the bundle's presets to library / "User" / folderName; none when
        the bundle is of another kind or damaged anywhere up to its end. */
    std::vector<KorvanePreset*> readPresetBundle (juce::InputStream& in, const juce::String& folderName);

protected:
    Filter& filterOf (int filterId);
    /** Null when the filter was never set. */
    const Filter* findFilter (int filterId) const;
    /** Listens to the catalogue until this view goes. */
    void listenTo (KorvanePresetManager& catalogue);
    bool resultsStale() const noexcept { return mResultsStale; }
    void markResultsStale() noexcept { mResultsStale = true; }
    void markResultsBuilt() noexcept { mResultsStale = false; }
    bool isSelectionActive() const noexcept { return mSelectionActive; }
    void getSelectedValues (const juce::String& attribute, juce::StringArray& out) const;
    /** The preset results as the last rebuild left them. */
    std::vector<KorvanePreset*>& presetResults() noexcept { return mResults; }

    KorvanePresetManager* mCatalogue = nullptr;
    KorvanePresetChunkInterface* mChunkInterface = nullptr;
    // Read on other threads than the one that loads (the controller's
    // views, the parameter handler).
    std::atomic<KorvanePreset*> mCurrent { nullptr };
    int mKindId = -1;

private:
    void rebuildIfStale();

    bool mListening = false;
    std::set<KorvanePresetFilterManagerListener*> mListeners;
    /** Guards the listeners; a delivery counts itself in before it calls. */
    std::mutex mListenerLock;
    std::atomic<int> mDeliveries { 0 };
    std::multimap<juce::String, juce::String, AttributeNameLess> mSelection;
    bool mSelectionActive = false;
    // Also marked by a loader thread's save.
    std::atomic<bool> mResultsStale { true };
    std::set<juce::String> mMatchingIds;
    std::vector<KorvanePreset*> mResults;
    juce::String mSortKey;
    int mSortOrder = 1;
    bool mOptionFlag = true;
    std::vector<Filter> mFilters;
};

} // namespace KORVANE_TAVIK_LOWBREL
