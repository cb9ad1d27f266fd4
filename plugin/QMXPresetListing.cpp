/*
 * Puts a preset filter manager behind the list interface the views use, and turns numeric event
 * codes into the changes the views understand. A FilterManagerListing registers with its manager
 * on construction; each event it receives goes through viewChangeOf and, when that knows the code,
 * out to the views through a QMXProjectListenerSet. Queries and edits travel the other way,
 * straight to the manager, with results it writes into arguments returned as values instead. The
 * two factories differ in who owns the manager, and filterManagerOf gets the manager back from a
 * list.
 */
#include "plugin/QMXPresetListingAccess.h"

#include "library/QMXPresetFilterManager.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

// A null or already registered listener is ignored, so adding one twice still means one call per
// change, and a single remove takes it out.
void QMXProjectListenerSet::add (QMXProjectListener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (listener != nullptr && std::find (mListeners.begin(), mListeners.end(), listener) == mListeners.end())
        mListeners.push_back (listener);
}

// Removing a listener that is not registered, or null, leaves the set as it was.
void QMXProjectListenerSet::remove (QMXProjectListener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    mListeners.erase (std::remove (mListeners.begin(), mListeners.end(), listener), mListeners.end());
}

void QMXProjectListenerSet::call (QMXProjectListener::Change change, int a, int b, KorvanePreset* preset)
{
    // The loop runs over a copy, because a callback that adds or removes a listener changes
    // mListeners and would invalidate the iterators of a loop over it. A listener added during the
    // delivery is not in the copy and first hears the next change.
    const auto listeners = mListeners;
    // The live set is searched again before each call, as a pointer in the copy may belong to a
    // view an earlier callback has removed and destroyed. With A, B and C registered and A
    // removing B, the search for B fails and C is called next.
    for (auto* listener : listeners)
        if (std::find (mListeners.begin(), mListeners.end(), listener) != mListeners.end())
            listener->projectChanged (change, a, b, preset);
}

bool viewChangeOf (int code, void* pointer, QMXProjectListener::Change& change, KorvanePreset*& preset)
{
    using C = QMXProjectListener;
    using Library = KorvanePresetManagerListener;
    using List = KorvanePresetFilterManagerListener;
    // Cleared by the codes whose pointer is not to be passed on as a preset; the others leave it
    // true.
    bool named = true;
    // Codes of the filter manager and of the library share this switch, so they must stay
    // distinct: two equal values would not compile.
    switch (code)
    {
        case List::selectionChanged: change = C::listSelectionChanged; named = false; break;
        case List::sortChanged: change = C::listSortChanged; named = false; break;
        case List::currentPresetChanged: change = C::currentProjectChanged; break;
        case List::filterAttributeChanged: change = C::listFilterChanged; named = false; break;
        case QMXPresetFilterManager::kDisplayModeChanged: change = C::listDisplayModeChanged; named = false; break;
        case QMXPresetFilterManager::kInstrumentChanged: change = C::instrumentsChanged; break;
        case Library::nameChanged: change = C::projectRenamed; break;
        case Library::attributesChanged: change = C::projectAttributesChanged; break;
        case Library::presetsAdded: change = C::projectsAdded; named = false; break;
        case Library::presetRemoved: change = C::projectRemoved; named = false; break;
        case Library::modifiedChanged: change = C::projectModifiedChanged; break;
        case Library::presetSaved: change = C::projectSaved; break;
        case Library::presetLoaded: change = C::projectLoaded; break;
        // An unknown code returns before anything is written to preset, and change keeps the
        // caller's value too.
        default: return false;
    }
    // The cast is valid only when the sender's void pointer was made from a KorvanePreset pointer.
    // A new case whose pointer is something else must clear named, as sortChanged does, or its key
    // would be read as a preset.
    preset = named ? static_cast<KorvanePreset*> (pointer) : nullptr;
    return true;
}

namespace
{

class FilterManagerListing final : public QMXPresetListing, private KorvanePresetFilterManagerListener
{
public:
    FilterManagerListing (QMXPresetFilterManager& manager, std::unique_ptr<QMXPresetFilterManager> owned)
        : mOwned (std::move (owned)), mManager (manager)
    {
        // Registered last, once the members are built, so an event finds mListeners ready.
        mManager.addListener (this);
    }
    // The body runs before the members are destroyed, so an owned manager still exists here. A
    // borrowed one must still be alive as well.
    ~FilterManagerListing() override { mManager.removeListener (this); }

    QMXPresetFilterManager& manager() noexcept { return mManager; }

    void addListener (QMXProjectListener* listener) override { mListeners.add (listener); }
    void removeListener (QMXProjectListener* listener) override { mListeners.remove (listener); }
    int getKind() const override { return mManager.getPresetKind(); }

    juce::StringArray getAttributeNames() override
    {
        juce::StringArray names;
        mManager.getAttributeNames (names);
        return names;
    }
    juce::StringArray getLibraryAttributeNames() override
    {
        juce::StringArray names;
        mManager.getLibraryAttributeNames (names);
        return names;
    }
    bool isFilterAttribute (const juce::String& name) override { return mManager.getAttributeFlag (name); }
    juce::String getPreferredName (int category) override { return mManager.getPreferredName (category); }
    juce::StringArray getAttributeValues (const juce::String& name) override
    {
        juce::StringArray values;
        mManager.getAttributeValueList (name, values);
        return values;
    }
    juce::StringArray getLibraryAttributeValues (const juce::String& name) override
    {
        juce::StringArray values;
        mManager.getLibraryAttributeValues (name, values);
        return values;
    }

    juce::String getFilterAttribute (int filterId) override { return mManager.getFilterAttribute (filterId); }
    void setFilterAttribute (int filterId, const juce::String& attribute) override
    {
        mManager.setFilterAttribute (filterId, attribute);
    }
    juce::StringArray getFilterValues (int filterId) override { return mManager.getFilterValues (filterId); }
    void setFilterValues (int filterId, const juce::StringArray& values) override
    {
        mManager.setFilterValues (filterId, values);
    }
    int getDisplayMode() override { return mManager.getDisplayMode(); }
    void setDisplayMode (int mode) override { mManager.setDisplayMode (mode); }

    Selection getSelection() override
    {
        // The state is a local value, so moving its pairs out takes nothing from the manager.
        auto state = mManager.getSelectionState();
        return { std::move (state.pairs), state.active };
    }
    void restoreSelection (const Selection& selection) override
    {
        mManager.restoreSelectionState ({ selection.pairs, selection.active });
    }
    void selectOnly (const juce::String& attribute, const juce::String& value) override
    {
        // Clearing has to come first: it leaves the new value as the sole selection, while the
        // reverse order would drop that value again.
        mManager.clearSelection();
        mManager.setValueSelected (attribute, value, true);
    }

    int getResultCount() override { return mManager.getResultCount(); }
    juce::StringArray getResultNames() override
    {
        juce::StringArray names;
        mManager.getResultNames (names);
        return names;
    }
    KorvanePreset* getResult (int index) override { return mManager.getResult (index); }
    int indexOf (const KorvanePreset* preset) override { return mManager.indexOfPreset (preset); }
    void rebuild() override { mManager.rebuildResults(); }
    void invalidate() override { mManager.invalidateResults(); }
    KorvanePreset* findById (const juce::String& id) override { return mManager.findById (id); }
    KorvanePreset* getDefaultPreset() override { return mManager.getDefaultPreset(); }
    juce::String makeUniqueName (const juce::String& name) override { return mManager.makeUniqueName (name); }

    KorvanePreset* getCurrentPreset() override { return mManager.getCurrentPreset(); }
    void followCurrentPreset (KorvanePreset* preset) override { mManager.setCurrentPresetQuietly (preset); }
    QMXListedInstrument getInstrument (int position) override
    {
        const auto& entries = mManager.getInstrumentResults();
        // A position outside the results gives an empty entry instead of an access past the end.
        // With three results, 0 to 2 are valid, while -1 and 3 come back empty.
        if (! juce::isPositiveAndBelow (position, (int) entries.size()))
            return {};
        const auto& entry = entries[(size_t) position];
        return { entry.preset, entry.instrument };
    }
    void getInstrumentNamesOfType (juce::StringArray& names, juce::Array<int>& positions, int drumType,
                                   int kind) override
    {
        mManager.getInstrumentNamesOfType (names, positions, drumType, kind);
    }

private:
    void filterManagerEvent (int code, int a, int b, void* pointer) override
    {
        // A placeholder that is not delivered: listeners are called only when viewChangeOf has set
        // the real change.
        QMXProjectListener::Change change {};
        KorvanePreset* preset = nullptr;
        if (viewChangeOf (code, pointer, change, preset))
            mListeners.call (change, a, b, preset);
    }

    // Null for a list over a borrowed manager. The other methods go through mManager, so they work
    // the same in both cases.
    std::unique_ptr<QMXPresetFilterManager> mOwned;
    QMXPresetFilterManager& mManager;
    QMXProjectListenerSet mListeners;
};
} // namespace

std::unique_ptr<QMXPresetListing> makePresetListing (QMXPresetFilterManager& manager)
{
    return std::make_unique<FilterManagerListing> (manager, nullptr);
}

std::unique_ptr<QMXPresetListing> makePresetListing (std::unique_ptr<QMXPresetFilterManager> manager)
{
    // Checked before the dereference below; a null manager gives a null list.
    if (manager == nullptr)
        return nullptr;
    // Bound before the pointer is moved away. The move changes the owner and not the object's
    // address, so the reference stays valid inside the list.
    auto& held = *manager;
    return std::make_unique<FilterManagerListing> (held, std::move (manager));
}

QMXPresetFilterManager* filterManagerOf (QMXPresetListing* list) noexcept
{
    // A list of another class gives null as well, since the cast then fails.
    auto* adapter = dynamic_cast<FilterManagerListing*> (list);
    return adapter != nullptr ? &adapter->manager() : nullptr;
}

} // namespace KORVANE_TAVIK_LOWBREL
