/*
 * Keeps a filtered and sorted list of the catalogue's presets, tracks one current preset and
 * passes catalogue events on to its own listeners. attach comes first, because without a catalogue
 * the calls return empty, null or false results or do nothing. A change of selection or sort key
 * only marks the results stale, and the next read rebuilds and sorts them through rebuildIfStale.
 * Filters feed the selection, which in turn decides the matching ids. Events go through the
 * message queue and come back in handleMessage, which calls the listeners.
 */
#include "library/KorvanePresetFilterManager.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// Carries one event through the message queue. The pointer is not owned, so its target must still
// exist when the message is delivered.
struct FilterEventMessage : juce::Message
{
    FilterEventMessage (int c, int x, int y, void* p) : code (c), a (x), b (y), pointer (p) {}
    int code;
    int a;
    int b;
    void* pointer;
};
} // namespace

KorvanePresetFilterManager::~KorvanePresetFilterManager()
{
    // Set by listenTo, so a view that never registered does not try to unregister.
    if (mListening && mCatalogue != nullptr)
        mCatalogue->removeListener (this);
}

void KorvanePresetFilterManager::attach (KorvanePresetChunkInterface* chunkInterface, KorvanePresetManager* catalogue,
                                         int kindId)
{
    mChunkInterface = chunkInterface;
    mCatalogue = catalogue;
    mKindId = kindId;
    if (mCatalogue == nullptr)
        return;
    listenTo (*mCatalogue);
    // This loads the preset through mChunkInterface and posts mKindId, so both must be set before
    // it runs.
    setCurrentPreset (mCatalogue->getPreferredPreset (mChunkInterface));
}

void KorvanePresetFilterManager::listenTo (KorvanePresetManager& catalogue)
{
    catalogue.addListener (this);
    mListening = true;
}

// ---------------------------------------------------------------- events

void KorvanePresetFilterManager::postEvent (int code, int a, int b, void* pointer)
{
    // The message queue takes ownership of the message and deletes it after delivery.
    postMessage (new FilterEventMessage (code, a, b, pointer));
}

void KorvanePresetFilterManager::handleMessage (const juce::Message& message)
{
    const auto* event = dynamic_cast<const FilterEventMessage*> (&message);
    if (event == nullptr)
        return;
    // The loop runs over a copy, so a listener may add or remove listeners from inside its call.
    // One added meanwhile hears the next event, not this one.
    std::set<KorvanePresetFilterManagerListener*> listeners;
    {
        const std::lock_guard<std::mutex> lock (mListenerLock);
        listeners = mListeners;
    }
    for (auto* listener : listeners)
    {
        // One removed meanwhile is not called; one called is not removed
        // (from another thread) until the call has returned.
        {
            const std::lock_guard<std::mutex> lock (mListenerLock);
            if (mListeners.count (listener) == 0)
                continue;
            // Counted while the lock is still held. A removeListener on another thread therefore
            // either erases the listener before the check above or finds the count raised and
            // waits.
            ++mDeliveries;
        }
        // Called without the lock: the mutex is not recursive, so a listener that calls
        // addListener or removeListener here would otherwise block itself.
        listener->filterManagerEvent (event->code, event->a, event->b, event->pointer);
        --mDeliveries;
    }
}

void KorvanePresetFilterManager::addListener (KorvanePresetFilterManagerListener* listener)
{
    const std::lock_guard<std::mutex> lock (mListenerLock);
    mListeners.insert (listener);
}

void KorvanePresetFilterManager::removeListener (KorvanePresetFilterManagerListener* listener)
{
    {
        const std::lock_guard<std::mutex> lock (mListenerLock);
        mListeners.erase (listener);
    }
    // On the message thread a delivery under way is this thread's own, below
    // this call; elsewhere it ends before the listener may go.
    if (juce::MessageManager::existsAndIsCurrentThread())
        return;
    // The count covers deliveries to other listeners too, so this can wait for a call that has
    // nothing to do with the removed one. The removing thread must hold nothing that a listener
    // needs to finish.
    while (mDeliveries.load() > 0)
        juce::Thread::sleep (1);
}

void KorvanePresetFilterManager::presetManagerChanged (int code, int a, int b, KorvanePreset* preset)
{
    if (code == KorvanePresetManagerListener::attributesChanged)
        mResultsStale = true;
    if (code == KorvanePresetManagerListener::presetsAdded)
    {
        mResultsStale = true;
        // Added presets rebuild the list at once, unlike attribute changes, which wait for the
        // next read. Listeners then find the new list when the event posted below arrives.
        rebuildResults();
    }
    postEvent (code, a, b, preset);
}

// ---------------------------------------------------------------- selection

bool KorvanePresetFilterManager::valueHasResults (const juce::String& attribute, const juce::String& value)
{
    // Without an active selection mMatchingIds is empty, so the test below would deny values that
    // do exist.
    if (! mSelectionActive)
        return true;
    // A rebuild also refreshes the catalogue's value index, which findPresetIdsWithValue reads as
    // it stands.
    rebuildIfStale();
    if (mCatalogue == nullptr)
        return false;
    std::set<juce::String> ids;
    mCatalogue->findPresetIdsWithValue (attribute, value, ids);
    // One shared id is enough: if the value belongs to presets P and Q and the matches are Q and
    // R, the answer is true through Q.
    return std::any_of (ids.begin(), ids.end(), [this] (const juce::String& id) { return mMatchingIds.count (id) != 0; });
}

void KorvanePresetFilterManager::setValueSelected (const juce::String& attribute, const juce::String& value,
                                                   bool selected)
{
    if (selected)
    {
        mSelection.emplace (attribute, value);
    }
    else
    {
        // The erase returns the following iterator, so the walk goes on after a removal and takes
        // out repeated pairs as well.
        const auto range = mSelection.equal_range (attribute);
        for (auto it = range.first; it != range.second;)
            it = it->second == value ? mSelection.erase (it) : std::next (it);
    }
    mResultsStale = true;
    // Deselecting the last pair leaves an active but empty selection. It matches the whole
    // catalogue, including the default preset, which the inactive view leaves out.
    mSelectionActive = true;
}

bool KorvanePresetFilterManager::isValueSelected (const juce::String& attribute, const juce::String& value) const
{
    const auto range = mSelection.equal_range (attribute);
    return std::any_of (range.first, range.second, [&value] (const auto& pair) { return pair.second == value; });
}

void KorvanePresetFilterManager::getSelectedValues (const juce::String& attribute, juce::StringArray& out) const
{
    const auto range = mSelection.equal_range (attribute);
    // Values are appended as often as they were selected, and what the caller already had in the
    // array stays.
    for (auto it = range.first; it != range.second; ++it)
        out.add (it->second);
}

void KorvanePresetFilterManager::clearSelection()
{
    mSelection.clear();
    mSelectionActive = false;
    mResultsStale = true;
    postEvent (KorvanePresetFilterManagerListener::selectionChanged, 0, 0, nullptr);
}

KorvanePresetFilterManager::SelectionState KorvanePresetFilterManager::getSelectionState() const
{
    SelectionState state;
    // Pairs are copied in map order, and a multimap keeps equal keys in order of insertion.
    // Repeated pairs and their order therefore survive the way through restoreSelectionState.
    state.pairs.assign (mSelection.begin(), mSelection.end());
    state.active = mSelectionActive;
    return state;
}

void KorvanePresetFilterManager::restoreSelectionState (const SelectionState& state)
{
    mSelection.clear();
    for (const auto& [attribute, value] : state.pairs)
        mSelection.emplace (attribute, value);
    mSelectionActive = state.active;
    mResultsStale = true;
    postEvent (KorvanePresetFilterManagerListener::selectionChanged, 0, 0, nullptr);
}

// ---------------------------------------------------------------- filters

KorvanePresetFilterManager::Filter& KorvanePresetFilterManager::filterOf (int filterId)
{
    // mFilters stays sorted by id, which both binary searches rely on. With ids 1 and 4, asking
    // for 3 stops at 4, and the new filter goes in before it. The returned reference lasts until
    // the next insertion or clearFilters.
    auto it = std::lower_bound (mFilters.begin(), mFilters.end(), filterId,
                                [] (const Filter& f, int wanted) { return f.id < wanted; });
    if (it == mFilters.end() || it->id != filterId)
    {
        Filter added;
        added.id = filterId;
        it = mFilters.insert (it, added);
    }
    return *it;
}

const KorvanePresetFilterManager::Filter* KorvanePresetFilterManager::findFilter (int filterId) const
{
    const auto it = std::lower_bound (mFilters.begin(), mFilters.end(), filterId,
                                      [] (const Filter& f, int wanted) { return f.id < wanted; });
    return it != mFilters.end() && it->id == filterId ? &*it : nullptr;
}

const juce::StringArray& KorvanePresetFilterManager::getFilterValues (int filterId) const
{
    // Static, because the caller gets a reference that must outlive this call.
    static const juce::StringArray none;
    const auto* filter = findFilter (filterId);
    return filter != nullptr ? filter->values : none;
}

juce::String KorvanePresetFilterManager::getFilterAttribute (int filterId) const
{
    const auto* filter = findFilter (filterId);
    return filter != nullptr ? filter->attribute : juce::String();
}

void KorvanePresetFilterManager::setFilterValues (int filterId, const juce::StringArray& values)
{
    filterOf (filterId).values = values;
    // This also drops pairs that were selected directly through setValueSelected. The selection is
    // then built again from the filters, and it stays inactive if no filter has both an attribute
    // and values. Listeners hear event 0 twice: first with id 0 from here, then with the filter's
    // id.
    clearSelection();
    // Filters on the same attribute pool their values.
    for (const auto& filter : mFilters)
        if (filter.attribute.isNotEmpty())
            for (const auto& value : filter.values)
                setValueSelected (filter.attribute, value, true);
    postEvent (KorvanePresetFilterManagerListener::selectionChanged, filterId, 0, nullptr);
}

void KorvanePresetFilterManager::setFilterAttribute (int filterId, const juce::String& attribute)
{
    filterOf (filterId).attribute = attribute;
    postEvent (KorvanePresetFilterManagerListener::filterAttributeChanged, filterId, 0, nullptr);
}

void KorvanePresetFilterManager::clearFilters()
{
    mFilters.clear();
    mSelection.clear();
    mSelectionActive = false;
    mResultsStale = true;
}

// ---------------------------------------------------------------- results

void KorvanePresetFilterManager::rebuildIfStale()
{
    if (mResultsStale)
        rebuildResults();
}

void KorvanePresetFilterManager::rebuildResults()
{
    mResults.clear();
    mMatchingIds.clear();
    // Cleared before the catalogue is read, so a mark set by another thread during the rebuild
    // survives and causes one more rebuild.
    mResultsStale = false;
    if (mCatalogue == nullptr)
        return;
    // findPresetIdsWithValue below does not refresh the index itself.
    mCatalogue->refreshIndexIfStale();

    if (mSelectionActive)
    {
        // Starts with all ids and narrows them attribute by attribute. With ids 1 to 4, if one
        // attribute's selected values give {1, 2} and {3}, their union is {1, 2, 3}; a second
        // attribute giving {2, 3, 4} leaves {2, 3}. A selected attribute that the schema does not
        // name restricts nothing.
        mMatchingIds = mCatalogue->getPresetIds();
        juce::StringArray names;
        mCatalogue->getAttributeNames (names);
        for (const auto& name : names)
        {
            const auto range = mSelection.equal_range (name);
            if (range.first == range.second)
                continue;
            std::set<juce::String> any;
            for (auto it = range.first; it != range.second; ++it)
                mCatalogue->findPresetIdsWithValue (name, it->second, any);
            std::set<juce::String> both;
            // Both inputs must be sorted the same way, which holds because they are sets with the
            // same order.
            std::set_intersection (mMatchingIds.begin(), mMatchingIds.end(), any.begin(), any.end(),
                                   std::inserter (both, both.end()));
            mMatchingIds.swap (both);
        }
        for (const auto& id : mMatchingIds)
            mResults.push_back (mCatalogue->getPreset (id, mChunkInterface));
    }
    else
    {
        // Fetched before the loop, since this call adds the default preset to the catalogue if it
        // is not there yet. Comparing pointers then keeps it out of the list.
        auto* defaultPreset = mCatalogue->getDefaultPreset (mChunkInterface);
        for (const auto& id : mCatalogue->getPresetIds())
            if (auto* preset = mCatalogue->getPreset (id, mChunkInterface); preset != defaultPreset)
                mResults.push_back (preset);
    }
    sortResults();
}

void KorvanePresetFilterManager::sortResults()
{
    const auto byName = [] (const KorvanePreset* p, const KorvanePreset* q)
    { return p->getName().compareIgnoreCase (q->getName()) < 0; };
    if (mSortKey.isEmpty())
    {
        // The list arrives in id order, so presets with equal names keep that order from one
        // rebuild to the next.
        std::stable_sort (mResults.begin(), mResults.end(), byName);
        return;
    }
    const auto key = mSortKey;
    const bool ascending = mSortOrder >= 1;
    std::stable_sort (mResults.begin(), mResults.end(),
                      [&] (const KorvanePreset* p, const KorvanePreset* q)
                      {
                          const auto vp = p->getAttribute (key).toLowerCase();
                          const auto vq = q->getAttribute (key).toLowerCase();
                          // Ties fall back to the name, ascending even when the key sorts in
                          // descending order.
                          if (vp == vq)
                              return byName (p, q);
                          // Descending swaps the operands instead of negating the result. Negation
                          // would call equal values smaller than each other, which
                          // std::stable_sort does not allow.
                          return ascending ? vp.compare (vq) < 0 : vq.compare (vp) < 0;
                      });
}

int KorvanePresetFilterManager::getResultCount()
{
    rebuildIfStale();
    return static_cast<int> (mResults.size());
}

int KorvanePresetFilterManager::getResultNames (juce::StringArray& out)
{
    rebuildIfStale();
    // The mark is part of the returned text only, so a name from here is not always the preset's
    // own name.
    for (const auto* preset : mResults)
        out.add (preset->getName() + (preset == mCurrent && preset->isModified() ? "*" : ""));
    return static_cast<int> (mResults.size());
}

KorvanePreset* KorvanePresetFilterManager::getResult (int index)
{
    rebuildIfStale();
    return index >= 0 && index < static_cast<int> (mResults.size()) ? mResults[static_cast<size_t> (index)] : nullptr;
}

int KorvanePresetFilterManager::indexOfPreset (const KorvanePreset* preset)
{
    if (preset == nullptr)
        return -1;
    rebuildIfStale();
    // Compared by id rather than by pointer, so another object of the same preset is found too.
    for (size_t i = 0; i < mResults.size(); ++i)
        if (mResults[i]->getId() == preset->getId())
            return static_cast<int> (i);
    return -1;
}

void KorvanePresetFilterManager::setSortKey (const juce::String& key, int order)
{
    mSortKey = key;
    mSortOrder = order;
    mResultsStale = true;
    // The pointer leads to the member, so a listener reads the key as it is at delivery, not as it
    // was when posted.
    postEvent (KorvanePresetFilterManagerListener::sortChanged, order, 0, &mSortKey);
}

void KorvanePresetFilterManager::getSortKey (juce::String& key, int& order) const
{
    key = mSortKey;
    order = mSortOrder;
}

// ---------------------------------------------------------------- current preset

void KorvanePresetFilterManager::setCurrentPreset (KorvanePreset* preset)
{
    // This happens even when the same preset is chosen again, so its unsaved header edits go
    // before it is loaded anew.
    if (mCurrent != nullptr && mCatalogue != nullptr)
    {
        // Unsaved edits of its name and attributes are dropped.
        mCatalogue->reloadPresetHeader (mCurrent.load());
        mCatalogue->setPresetModified (mCurrent.load(), false, false);
    }
    // Set here as well as in loadPreset, which returns early for null or without a catalogue. A
    // null preset thus clears the current one, and the event is still posted.
    mCurrent = preset;
    loadPreset (preset);
    postEvent (KorvanePresetFilterManagerListener::currentPresetChanged, mKindId, 0, preset);
}

KorvanePreset* KorvanePresetFilterManager::getCurrentPreset()
{
    // Read once, so that the test and the returned pointer agree even if another thread changes
    // the current preset in between.
    auto* current = mCurrent.load();
    return current != nullptr ? current : getDefaultPreset();
}

void KorvanePresetFilterManager::loadPreset (KorvanePreset* preset)
{
    if (preset == nullptr || mCatalogue == nullptr)
        return;
    mCatalogue->loadPresetData (mChunkInterface, preset);
    // Makes the preset current without dropping the previous one's edits and without
    // currentPresetChanged; setCurrentPreset does both.
    mCurrent = preset;
    postEvent (KorvanePresetFilterManagerListener::presetLoaded, 0, 0, preset);
}

juce::Result KorvanePresetFilterManager::savePreset (KorvanePreset* preset, bool notify)
{
    if (preset == nullptr || mCatalogue == nullptr)
        return juce::Result::fail ("No preset to save");
    const auto saved = mCatalogue->savePreset (mChunkInterface, preset, notify);
    mResultsStale = true;
    if (preset != mCurrent)
        return saved;
    // The list may hold a different object under the same id. It gets the saved preset's
    // instruments, so the two do not drift apart before the next rebuild.
    const auto it = std::find_if (mResults.begin(), mResults.end(), [preset] (const KorvanePreset* entry)
                                  { return entry != preset && entry->getId() == preset->getId(); });
    if (it != mResults.end())
        (*it)->copyInstrumentsFrom (*preset);
    return saved;
}

void KorvanePresetFilterManager::savePresetHeader (KorvanePreset* preset)
{
    if (mCatalogue != nullptr)
        mCatalogue->rewritePresetHeader (preset);
}

void KorvanePresetFilterManager::setPresetModified (KorvanePreset* preset, bool modified, bool notify)
{
    if (preset == nullptr || mCatalogue == nullptr)
        return;
    mCatalogue->setPresetModified (preset, modified, notify);
    mResultsStale = true;
}

// ---------------------------------------------------------------- the catalogue

KorvanePreset* KorvanePresetFilterManager::getPresetById (const juce::String& id)
{
    // An unknown id gives the default preset, so null here means no catalogue rather than no
    // match.
    return mCatalogue != nullptr ? mCatalogue->getPreset (id, mChunkInterface) : nullptr;
}

KorvanePreset* KorvanePresetFilterManager::getDefaultPreset()
{
    return mCatalogue != nullptr ? mCatalogue->getDefaultPreset (mChunkInterface) : nullptr;
}

void KorvanePresetFilterManager::createPreset (const juce::String& name, int flag)
{
    if (mCatalogue == nullptr)
        return;
    auto* preset = mCatalogue->createPreset (mChunkInterface, name, flag);
    // Saved before it becomes current, because setCurrentPreset loads the preset's data back
    // through the same chunk interface that the save is given.
    savePreset (preset, false);
    setCurrentPreset (preset);
}

void KorvanePresetFilterManager::createPresetWithDefaultName()
{
    // No savePreset comes in between as it does in createPreset, so what is loaded is the
    // catalogue's copy of the default preset.
    if (mCatalogue != nullptr)
        setCurrentPreset (mCatalogue->createPresetWithDefaultName (mChunkInterface));
}

KorvanePreset* KorvanePresetFilterManager::duplicatePreset (KorvanePreset* preset, bool notify,
                                                            const juce::String& name)
{
    return mCatalogue != nullptr ? mCatalogue->duplicatePreset (mChunkInterface, preset, notify, name) : nullptr;
}

void KorvanePresetFilterManager::deletePreset (KorvanePreset* preset, bool notify)
{
    if (mCatalogue == nullptr)
        return;
    mCatalogue->removePreset (preset, notify);
    // The catalogue retires the removed object instead of deleting it, so pointers still in the
    // old list stay valid until the rebuild.
    mResultsStale = true;
}

KorvanePreset* KorvanePresetFilterManager::addPreset (std::unique_ptr<KorvanePreset> preset, bool notify)
{
    // The preset was handed over by value, so without a catalogue it is destroyed on return.
    if (mCatalogue == nullptr)
        return nullptr;
    mResultsStale = true;
    return mCatalogue->addPreset (std::move (preset), notify);
}

void KorvanePresetFilterManager::makeUserPreset (KorvanePreset* preset)
{
    if (mCatalogue != nullptr)
        mCatalogue->makeUserPreset (preset);
}

void KorvanePresetFilterManager::makeFactoryPreset (KorvanePreset* preset)
{
    if (mCatalogue != nullptr)
        mCatalogue->makeFactoryPreset (preset);
}

void KorvanePresetFilterManager::makeDemoPreset (KorvanePreset* preset)
{
    if (mCatalogue != nullptr)
        mCatalogue->makeDemoPreset (preset);
}

void KorvanePresetFilterManager::makeInitialPreset (KorvanePreset* preset)
{
    if (mCatalogue != nullptr)
        mCatalogue->makeInitialPreset (preset);
}

bool KorvanePresetFilterManager::isMultiValuedAttribute (const juce::String& name)
{
    return mCatalogue != nullptr && mCatalogue->isMultiValuedAttribute (name);
}

juce::String KorvanePresetFilterManager::makeUniqueName (const juce::String& name) const
{
    // Without a catalogue there is nothing to clash with, so the name comes back unchanged.
    return mCatalogue != nullptr ? mCatalogue->makeUniqueName (name) : name;
}

juce::String KorvanePresetFilterManager::getAttributeNameAt (int position) const
{
    return mCatalogue != nullptr ? mCatalogue->getAttributeNameAt (position) : juce::String();
}

void KorvanePresetFilterManager::getAttributeNames (juce::StringArray& out) const
{
    if (mCatalogue != nullptr)
        mCatalogue->getAttributeNames (out);
}

void KorvanePresetFilterManager::getLibraryAttributeNames (juce::StringArray& out)
{
    if (mCatalogue != nullptr)
        mCatalogue->getLibraryAttributeNames (out);
}

bool KorvanePresetFilterManager::getAttributeFlag (const juce::String& name) const
{
    return mCatalogue != nullptr && mCatalogue->isFilterAttribute (name);
}

void KorvanePresetFilterManager::getAttributeValueList (const juce::String& name, juce::StringArray& out)
{
    if (mCatalogue != nullptr)
        mCatalogue->getAttributeValueList (name, out);
}

void KorvanePresetFilterManager::getLibraryAttributeValues (const juce::String& name, juce::StringArray& out)
{
    if (mCatalogue != nullptr)
        mCatalogue->getLibraryAttributeValues (name, out);
}

juce::String KorvanePresetFilterManager::getPreferredName (int category) const
{
    return mCatalogue != nullptr ? mCatalogue->getPreferredPresets().getPreferredName (category) : juce::String();
}

} // namespace KORVANE_TAVIK_LOWBREL
