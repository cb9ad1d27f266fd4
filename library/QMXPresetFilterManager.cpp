/*
 * Keeps a view's current project and its list of browsing results. A project to be opened is
 * cloned under a silent owner, filled, then published together with its payload in one turn, and
 * events are posted afterwards; all of that happens under the nesting project lock. Saved states
 * come back through an asynchronous turn on the message thread. Results are rebuilt when a getter
 * finds them stale: outside instrument mode the base class builds a list of presets, while in
 * instrument mode sets of instrument keys from the library index are combined and turned into
 * pairs of preset and instrument number.
 */
#include "library/QMXPresetFilterManager.h"

#include "data/preset/PresetChunkInterface.h"
#include "data/preset/QMXPreset.h"
#include "library/QMXPresetBundleThreads.h"
#include "platform/MessageThreadHandOver.h"
#include "platform/QMXDialogs.h"

#include <juce_events/juce_events.h>

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// Both ends are inclusive, so a loop over the range also meets the variants 14 and 16. Loops that
// list group by group skip those two, because collectKeysOfType already adds them to 13 and 15.
constexpr int kFirstDrumType = 1;
constexpr int kLastDrumType = 17;

/** 13 and 15 have unnamed variants 14 and 16 that go with them. */
bool hasVariant (int drumType) noexcept { return drumType == 13 || drumType == 15; }
// The counterpart of hasVariant: one less than a variant is the type it belongs to, 14 to 13 and
// 16 to 15.
bool isVariant (int drumType) noexcept { return drumType == 14 || drumType == 16; }
} // namespace

// Stands in as owner of a preset that must not announce itself: every notification ends here,
// while the two schema questions still go to the real library, so a silent preset gets the same
// answers as a listed one. It holds the library by reference and must not outlive it.
class QMXPresetFilterManager::QuietOwner final : public KorvanePresetManagerInterface
{
public:
    explicit QuietOwner (KorvanePresetManagerInterface& library) : mLibrary (library) {}
    void presetAttributesChanged (KorvanePreset&) override {}
    void presetNameChanged (KorvanePreset&) override {}
    void presetSaved (KorvanePreset&) override {}
    void presetLoaded (KorvanePreset&) override {}
    void presetModifiedChanged (KorvanePreset&) override {}
    // The schema is fixed once the library is set up: any thread reads it.
    bool isMultiValuedAttribute (const juce::String& name) override { return mLibrary.isMultiValuedAttribute (name); }
    bool isAttributeStored (const juce::String& name) override { return mLibrary.isAttributeStored (name); }

private:
    KorvanePresetManagerInterface& mLibrary;
};

void QMXPresetFilterManager::quieten (KorvanePreset& preset) const
{
    // The preset gets a plain pointer, so it must not use its owner after this manager has gone.
    // Without a library there is no quiet owner and null is passed.
    preset.setOwner (mQuietOwner.get());
}

// The clone is cut off from the library before it is handed out, so a saver can work on it without
// causing notifications. The caller owns it.
std::unique_ptr<KorvanePreset> QMXPresetFilterManager::makeSaveCopy (const KorvanePreset& preset) const
{
    auto copy = preset.clone();
    quieten (*copy);
    return copy;
}

void QMXPresetFilterManager::adoptSavedCopy (const KorvanePreset& saved, bool savedCurrent, bool notify)
{
    // Cloned at once, since the message thread gets to it later, when the caller's preset may have
    // changed or gone. It is shared because the posted function must be copyable, which a
    // unique_ptr in the capture would prevent.
    std::shared_ptr<KorvanePreset> copy = makeSaveCopy (saved);
    // The manager may be deleted before the posted call runs; the reference is then null, the cast
    // gives null and the saved state is dropped.
    const juce::WeakReference<juce::MessageListener> self (this);
    juce::MessageManager::callAsync ([self, copy, savedCurrent, notify] {
        if (auto* manager = dynamic_cast<QMXPresetFilterManager*> (self.get()))
            manager->takeSavedCopy (*copy, savedCurrent, notify);
    });
}

// Brings the saved state to both objects that can stand for one project: the current working
// object and the preset listed in the library. They are matched by id because the current one is
// normally a clone.
void QMXPresetFilterManager::takeSavedCopy (const KorvanePreset& saved, bool savedCurrent, bool notify)
{
    const ScopedHold hold (*this);
    auto* current = mCurrent.load();
    if (savedCurrent && current != nullptr && current->getId() == saved.getId())
        current->takeSavedState (saved);
    auto* listed = mCatalogue != nullptr ? mCatalogue->findPreset (saved.getId()) : nullptr;
    // Where no clone was made, the listed preset can be the current object itself; the test keeps
    // it from being treated as a second one.
    if (listed != nullptr && listed != current)
        listed->takeSavedState (saved);
    // Saved attributes can change which filters a preset matches and where it sorts.
    markResultsStale();
    if (notify && mCatalogue != nullptr)
        if (auto* told = listed != nullptr ? listed : current)
            mCatalogue->presetSaved (*told);
}

QMXPresetFilterManager::QMXPresetFilterManager() = default;

QMXPresetFilterManager::~QMXPresetFilterManager()
{
    // The bundle threads use this manager until they end.
    mExporter.reset();
    // Each of these destructors waits for its thread to end, so this must come before any member
    // that the threads reach through the manager is torn down.
    mImporter.reset();
    // Cleared first, because it may point into the copies freed on the next line.
    mCurrent = nullptr;
    mOwnedCopies.clear();
    // A default File means that no state folder was set, so there is nothing to delete.
    if (mStateFolder != juce::File())
        mStateFolder.deleteRecursively (false);
}

void QMXPresetFilterManager::setup (QMXPresetChunkInterface* chunkInterface, KorvanePresetManager* manager,
                                    int presetKind, KorvanePreset* initialPreset)
{
    mChunkInterface = chunkInterface;
    mProductChunk = chunkInterface;
    mCatalogue = manager;
    // Has to exist before takeCurrent below, which gives it to the clone of the initial preset.
    mQuietOwner = manager != nullptr ? std::make_unique<QuietOwner> (*manager) : nullptr;
    // A loader thread posts events too: the framework makes a listener's
    // weak reference on its first post, which must not be two threads' first.
    const juce::WeakReference<juce::MessageListener> ownReference (this);
    // Also needed before takeCurrent: makeCurrentCopy clones for kind 0 only.
    mKindId = presetKind;
    if (manager != nullptr)
        listenTo (*manager);
    // The initial preset becomes current without an event and without its data being loaded here.
    if (initialPreset != nullptr)
        takeCurrent (initialPreset);
}

// ---------------------------------------------------------------- lock

bool QMXPresetFilterManager::lock (bool enter)
{
    if (enter)
    {
        // A holder may be handing the message thread work while it waits.
        MessageThreadHandOver::lock (mLock);
        // Only the outermost entry records the holder and tells the observer. For two nested
        // entries the depth goes 0, 1, 2 and back to 0; the observer hears of the first entry and
        // the last exit.
        if (mLockDepth.fetch_add (1, std::memory_order_relaxed) == 0)
        {
            mHolder.store (std::this_thread::get_id());
            if (auto* observer = mLockObserver.load())
                observer->projectLockTaken();
        }
    }
    else
    {
        // The observer is told while the lock is still held and the depth is still 1, so it can
        // finish work that needs the project unchanged.
        if (mLockDepth.load (std::memory_order_relaxed) == 1)
            if (auto* observer = mLockObserver.load())
                observer->projectLockReleasing();
        // The holder is cleared before the unlock; done afterwards, it could wipe the id that the
        // next holder has just stored.
        if (mLockDepth.fetch_sub (1, std::memory_order_relaxed) == 1)
            mHolder.store (std::thread::id());
        mLock.unlock();
    }
    return true;
}

// Never waits and never nests: unlike lock (true), it also returns false to a thread that already
// holds the lock. Each true must be matched by one lock (false).
bool QMXPresetFilterManager::tryLock()
{
    // Only the holder changes the depth, so a non-zero depth means held.
    if (mLockDepth.load (std::memory_order_relaxed) != 0 || ! mLock.try_lock())
        return false;
    mLockDepth.fetch_add (1, std::memory_order_relaxed);
    mHolder.store (std::this_thread::get_id());
    if (auto* observer = mLockObserver.load())
        observer->projectLockTaken();
    return true;
}

// ---------------------------------------------------------------- current preset

std::unique_ptr<KorvanePreset> QMXPresetFilterManager::makeCurrentCopy (const KorvanePreset* preset) const
{
    // An empty result tells the callers to use the given preset itself, which then stays owned by
    // whoever owns it now.
    if (preset == nullptr || mKindId != 0)
        return {};
    auto copy = preset->clone();
    // Quiet while it is filled: nothing tells the library of it before it is current.
    if (mQuietOwner != nullptr)
        quieten (*copy);
    return copy;
}

// Makes a project current in one uninterrupted step and returns the object that became current:
// the clone when there is one, otherwise the preset itself, which may be null.
KorvanePreset* QMXPresetFilterManager::publishCurrent (KorvanePreset* preset, std::unique_ptr<KorvanePreset> copy,
                                                       const std::function<void()>& then, PreparedPayload* payload)
{
    // Read before the clone is moved into the list; moving a unique_ptr leaves the object where it
    // is, so the pointer stays good.
    auto* current = copy != nullptr ? copy.get() : preset;
    // The lambda works on this call's locals by reference and moves the clone out, so it must run
    // once and finish before the function returns.
    const auto publish = [&] {
        // The payload goes first, so that whoever sees the new current project also finds the
        // working copy filled with its data.
        if (payload != nullptr)
            payload->take();
        if (copy != nullptr)
        {
            // A saver's copy tells the library nothing; the current project does.
            if (mCatalogue != nullptr)
                copy->setOwner (mCatalogue);
            // Earlier clones are not removed here, so a pointer to the previous project that a
            // reader still holds stays valid.
            mOwnedCopies.push_back (std::move (copy));
        }
        // Stored after ownership and owner are settled, with release order, so a reader that
        // acquires the pointer sees a finished object. The callback comes later still and can rely
        // on the new current project.
        mCurrent.store (current, std::memory_order_release);
        if (then)
            then();
    };
    // The views, the toolbar and the jog browser read the current project
    // on the message thread without the lock; before any reader exists it
    // is made current here.
    if (mPublishesInPlace.load())
        publish();
    else
        MessageThreadHandOver::run (publish);
    return current;
}

// The plain route for setup: it sets the pointer on the calling thread, with no hand-over, payload
// or event.
void QMXPresetFilterManager::takeCurrent (KorvanePreset* preset)
{
    auto copy = makeCurrentCopy (preset);
    if (copy != nullptr && mCatalogue != nullptr)
        copy->setOwner (mCatalogue);
    mCurrent = copy != nullptr ? copy.get() : preset;
    if (copy != nullptr)
        mOwnedCopies.push_back (std::move (copy));
}

void QMXPresetFilterManager::setCurrentPreset (KorvanePreset* preset)
{
    // The result is dropped here; a refused file shows only in the message box that openAsCurrent
    // posts.
    openAsCurrent (preset);
}

bool QMXPresetFilterManager::openAsCurrent (KorvanePreset* preset, const Published& published)
{
    // Held over reading, filling and publishing. setCurrentPresetRead enters the lock again, which
    // only raises the depth from 1 to 2.
    const ScopedHold hold (*this);
    // A project file is read and checked whole before it becomes current:
    // a damaged one leaves the current project and the working copy.
    if (preset != nullptr && mProductChunk != nullptr && mCatalogue != nullptr && preset->getFile().existsAsFile())
    {
        KorvanePreset::Container container;
        const auto read = KorvanePreset::readContainer (preset->getFile(), container, true,
                                                        KorvanePreset::deferredRangeOf (mProductChunk));
        // A failed read is passed on as well: setCurrentPresetRead returns it before it touches
        // anything, so there is one place that refuses.
        const auto applied = setCurrentPresetRead (preset, read, container, published);
        if (applied.failed())
            reportRefusedLoad (preset->getFile(), applied.getErrorMessage());
        return applied.wasOk();
    }
    // Reached for a null preset, without a library or product chunk, or when the preset has no
    // file on disk. No file check applies, so this route always returns true.
    auto copy = makeCurrentCopy (preset);
    auto* built = copy != nullptr ? copy.get() : preset;
    // Filled before it is published, while a clone still has the silent owner.
    if (built != nullptr && mCatalogue != nullptr)
        mCatalogue->loadPresetData (mChunkInterface, built);
    auto* target = publishCurrent (preset, std::move (copy), published);
    if (target != nullptr && mCatalogue != nullptr)
        postEvent (KorvanePresetFilterManagerListener::presetLoaded, 0, 0, target);
    // Sent for a null target too, since having no current project is also a change.
    postEvent (KorvanePresetFilterManagerListener::currentPresetChanged, mKindId, 0, target);
    return true;
}

void QMXPresetFilterManager::reportRefusedLoad (const juce::File& file, const juce::String& reason)
{
    // The text is built now and captured by value because the box opens in a later message turn.
    // The lambda does not use the manager, so it needs no weak reference.
    const auto text = "The file \"" + file.getFullPathName() + "\" could not be loaded; nothing was changed.\n" + reason;
    juce::MessageManager::callAsync ([text] { showMessageBox (2, "Error", text, {}); });
}

juce::Result QMXPresetFilterManager::setCurrentPresetRead (KorvanePreset* preset, const juce::Result& read,
                                                           KorvanePreset::Container& container,
                                                           const Published& published)
{
    // Made current over a working copy it did not fill, the next save would
    // write another project into its file.
    auto checked = read;
    // A container that was read without error is still refused when it has no payload or when the
    // product chunk cannot read it. Without a product chunk this test is skipped and only the read
    // result counts.
    if (checked.wasOk() && mProductChunk != nullptr
        && (! container.hasPayload
            || ! mProductChunk->isReadableChunk (container.payload.getData(), container.payload.getSize())))
        checked = juce::Result::fail ("The project data in it is damaged");
    if (checked.failed())
        return checked;
    // Taken after the checks, so a refused file returns without waiting for the lock.
    const ScopedHold hold (*this);
    auto copy = makeCurrentCopy (preset);
    auto* built = copy != nullptr ? copy.get() : preset;
    // The working copy takes the payload in the turn that makes the project
    // current: a message thread the host keeps waiting costs one wait.
    std::unique_ptr<PreparedPayload> payload;
    // Stays null without a library or chunk interface, and publishCurrent then leaves the payload
    // step out.
    if (built != nullptr && mCatalogue != nullptr && mChunkInterface != nullptr)
        payload = built->prepareContainer (container, mChunkInterface);
    auto* target = publishCurrent (preset, std::move (copy), published, payload.get());
    if (target != nullptr && mCatalogue != nullptr)
        postEvent (KorvanePresetFilterManagerListener::presetLoaded, 0, 0, target);
    postEvent (KorvanePresetFilterManagerListener::currentPresetChanged, mKindId, 0, target);
    return checked;
}

// For a preset whose data the caller has already read: nothing is read or checked here, and only
// the given payload, if there is one, is taken while publishing. Both events are posted in every
// case.
void QMXPresetFilterManager::setCurrentPresetLoaded (KorvanePreset* preset, const Published& published,
                                                     PreparedPayload* payload)
{
    const ScopedHold hold (*this);
    auto* target = publishCurrent (preset, makeCurrentCopy (preset), published, payload);
    postEvent (KorvanePresetFilterManagerListener::presetLoaded, 0, 0, target);
    postEvent (KorvanePresetFilterManagerListener::currentPresetChanged, mKindId, 0, target);
}

// ---------------------------------------------------------------- modes

bool QMXPresetFilterManager::isInstrumentMode() const
{
    // Only filters with id 0 or 1 decide the mode; the drum attribute in a filter with another id
    // leaves the list showing presets.
    for (const auto& filter : getFilters())
        if ((filter.id == 0 || filter.id == 1) && filter.attribute == QMXPresetNaming::kDrum)
            return true;
    return false;
}

void QMXPresetFilterManager::setDisplayMode (int mode)
{
    mDisplayMode = mode;
    // Hiding empty patterns is applied while the results are built, so a new mode shows only after
    // a rebuild.
    markResultsStale();
    postEvent (kDisplayModeChanged, mode, 0, nullptr);
}

void QMXPresetFilterManager::setBrowsePosition (int slot, int drumType, int generator, bool full, bool force)
{
    // The same position asked for twice normally returns early. A stale index means that the
    // entries behind that position may have changed, so the list is refreshed all the same.
    const bool libraryChanged = mCatalogue != nullptr && mCatalogue->isIndexStale();
    if (! force && ! libraryChanged && slot == mBrowseSlot && drumType == mBrowseDrumType
        && generator == mBrowseGenerator)
        return;
    mBrowseSlot = slot;
    mBrowseDrumType = drumType;
    mBrowseGenerator = generator;
    refreshBrowseSelection (full);
}

// ---------------------------------------------------------------- results

void QMXPresetFilterManager::rebuildIndexIfStale()
{
    if (mCatalogue != nullptr)
        mCatalogue->refreshIndexIfStale();
}

void QMXPresetFilterManager::rebuildResults()
{
    if (! isInstrumentMode())
    {
        // The base class builds the whole list first; the projects marked as empty are then taken
        // out of it.
        KorvanePresetFilterManager::rebuildResults();
        if (mDisplayMode == kHideEmptyPatterns)
        {
            auto& presets = presetResults();
            // An absent or unreadable mark counts as patterns present.
            presets.erase (std::remove_if (presets.begin(), presets.end(), [] (const KorvanePreset* preset)
                                           { return preset->getAttribute (kPatternsEmpty).getIntValue() != 0; }),
                           presets.end());
        }
        return;
    }
    // These kinds follow the browse position instead of the selected filter values, and kind 3
    // takes the full list with all groups.
    if (mKindId == 2 || mKindId == 3)
    {
        refreshBrowseSelection (mKindId == 3);
        return;
    }

    mInstrumentResults.clear();
    // Marked before the library test, so that without a library the empty list counts as built and
    // is not rebuilt on every read.
    markResultsBuilt();
    auto* presets = library();
    if (presets == nullptr)
        return;
    presets->rebuildIndex();

    // Starts with all registered instruments and is narrowed by one attribute at a time. Values of
    // one attribute widen the match, different attributes narrow it: with types 1 and 2 and one
    // generator selected, an instrument must be of type 1 or 2 and also have that generator.
    auto working = presets->getInstrumentRegister();
    if (isSelectionActive())
    {
        juce::StringArray names;
        presets->getAttributeNames (names);
        for (const auto& name : names)
        {
            juce::StringArray values;
            getSelectedValues (name, values);
            // An attribute with nothing selected must not restrict; intersecting with its empty
            // set would clear the whole list.
            if (values.isEmpty())
                continue;
            InstrumentKeySet any;
            for (const auto& value : values)
                presets->findInstrumentsWithValue (name, value, any);
            InstrumentKeySet both;
            // Needs both sets to iterate in the same sorted order, which holds as both have the
            // same key set type.
            std::set_intersection (working.begin(), working.end(), any.begin(), any.end(),
                                   std::inserter (both, both.end()));
            working.swap (both);
        }
    }
    for (const auto& key : working)
        mInstrumentResults.push_back ({ presets->getPreset (key.ids, mChunkInterface), key.instrument });
    sortResults();
}

// Adds to what `out` already holds, so callers can gather several types in one set. A generator
// below 1 means any, 1 to 3 selects one, and a higher number adds nothing. Type 13 brings in 14
// too, but asking for 14 gives 14 alone.
void QMXPresetFilterManager::collectKeysOfType (int drumType, int generator, InstrumentKeySet& out) const
{
    const auto* presets = library();
    if (presets == nullptr || generator > 3)
        return;
    InstrumentKeySet ofType;
    presets->findInstrumentsWithValue (QMXPresetNaming::kDrum, juce::String (drumType), ofType);
    if (hasVariant (drumType))
        presets->findInstrumentsWithValue (QMXPresetNaming::kDrum, juce::String (drumType + 1), ofType);
    if (generator < 1)
    {
        out.insert (ofType.begin(), ofType.end());
        return;
    }
    InstrumentKeySet ofKind;
    presets->findInstrumentsWithValue (QMXPresetNaming::kGenerator, QMXPresetNaming::getGeneratorName (generator),
                                       ofKind);
    std::set_intersection (ofType.begin(), ofType.end(), ofKind.begin(), ofKind.end(),
                           std::inserter (out, out.end()));
}

void QMXPresetFilterManager::appendEntries (const InstrumentKeySet& keys, std::vector<InstrumentEntry>& out)
{
    auto* presets = library();
    if (presets == nullptr)
        return;
    // Looked up once, to keep the default preset's instruments out of the browse list.
    auto* defaultPreset = presets->getDefaultPreset (mChunkInterface);
    for (const auto& key : keys)
        if (auto* preset = presets->getPreset (key.ids, mChunkInterface); preset != defaultPreset)
            out.push_back ({ preset, key.instrument });
}

void QMXPresetFilterManager::refreshBrowseSelection (bool full)
{
    rebuildIndexIfStale();
    mInstrumentResults.clear();
    markResultsBuilt();
    auto* presets = library();
    if (presets == nullptr)
        return;

    InstrumentKeySet keys;
    if (! full)
    {
        // The short form gathers every type with generators 1 to 3 in one set. Type 14 comes up
        // twice, through 13 and by itself, and the set keeps each key once. The entries stay in
        // key order, unsorted.
        for (int generator = 1; generator <= 3; ++generator)
            for (int type = kFirstDrumType; type <= kLastDrumType; ++type)
                collectKeysOfType (type, generator, keys);
        appendEntries (keys, mInstrumentResults);
        return;
    }

    auto* current = mCurrent.load();
    auto* reference = current != nullptr ? current : presets->getDefaultPreset (mChunkInterface);
    // A chosen drum type wins; otherwise the type is read from the browse slot of the current
    // project, or of the default preset when there is no current one.
    int browseType = mBrowseDrumType >= 1
                         ? mBrowseDrumType
                         : QMXPresetNaming::drumTypeOf (dynamic_cast<const QMXPreset*> (reference), mBrowseSlot);
    // An unnamed variant browses its whole group, so no group repeats it.
    if (isVariant (browseType))
        --browseType;
    collectKeysOfType (browseType, mBrowseGenerator, keys);
    appendEntries (keys, mInstrumentResults);
    sortEntries (mInstrumentResults);

    // With a type chosen, its group is the whole list. Otherwise the other groups follow, each
    // sorted by itself: for browse type 5 the order is 5, 1 to 4, 6 to 13, 15 and 17, with 14
    // inside the group of 13 and 16 inside that of 15.
    if (mBrowseDrumType >= 1)
        return;
    for (int type = kFirstDrumType; type <= kLastDrumType; ++type)
    {
        if (type == browseType || isVariant (type))
            continue;
        InstrumentKeySet groupKeys;
        collectKeysOfType (type, mBrowseGenerator, groupKeys);
        std::vector<InstrumentEntry> group;
        appendEntries (groupKeys, group);
        sortEntries (group);
        mInstrumentResults.insert (mInstrumentResults.end(), group.begin(), group.end());
    }
}

void QMXPresetFilterManager::sortEntries (std::vector<InstrumentEntry>& entries) const
{
    juce::String key;
    int order = 1;
    getSortKey (key, order);
    const auto byName = [] (const InstrumentEntry& a, const InstrumentEntry& b)
    {
        const int names = a.preset->getName().compareIgnoreCase (b.preset->getName());
        // Instruments of one project share its name in this comparison, so their number decides
        // and keeps them in slot order.
        return names != 0 ? names < 0 : a.instrument < b.instrument;
    };
    if (key.isEmpty())
    {
        std::stable_sort (entries.begin(), entries.end(), byName);
        return;
    }
    const bool ascending = order >= 1;
    // Values are compared as lower-case text, not as numbers: ascending, "10" comes before "9".
    // Equal values fall back to the name, which runs upwards in both directions.
    std::stable_sort (entries.begin(), entries.end(), [&] (const InstrumentEntry& a, const InstrumentEntry& b)
                      {
                          const auto va = a.preset->getAttribute (key).toLowerCase();
                          const auto vb = b.preset->getAttribute (key).toLowerCase();
                          if (va == vb)
                              return byName (a, b);
                          // Descending swaps the operands instead of negating the result; negation
                          // would call equal values less than each other, which std::stable_sort
                          // does not allow.
                          return ascending ? va.compare (vb) < 0 : vb.compare (va) < 0;
                      });
}

void QMXPresetFilterManager::sortResults()
{
    if (! isInstrumentMode())
    {
        KorvanePresetFilterManager::sortResults();
        return;
    }
    sortEntries (mInstrumentResults);
}

int QMXPresetFilterManager::getResultCount()
{
    if (! isInstrumentMode())
        return KorvanePresetFilterManager::getResultCount();
    if (resultsStale())
        rebuildResults();
    return static_cast<int> (mInstrumentResults.size());
}

int QMXPresetFilterManager::getResultNames (juce::StringArray& out)
{
    if (! isInstrumentMode())
        return KorvanePresetFilterManager::getResultNames (out);
    if (resultsStale())
        rebuildResults();
    // The default preset is left out, so fewer names can be added than getResultCount reports. The
    // return value counts only the names added by this call.
    auto* defaultPreset = getDefaultPreset();
    int added = 0;
    for (const auto& entry : mInstrumentResults)
        if (entry.preset != defaultPreset)
        {
            out.add (QMXPresetNaming::getInstrumentName (dynamic_cast<const QMXPreset*> (entry.preset),
                                                         entry.instrument));
            ++added;
        }
    return added;
}

KorvanePreset* QMXPresetFilterManager::getResult (int index)
{
    // Outside instrument mode index 255 gives null without asking the base class; in instrument
    // mode only the range check below applies.
    if (! isInstrumentMode())
        return index == 255 ? nullptr : KorvanePresetFilterManager::getResult (index);
    if (resultsStale())
        rebuildResults();
    return index >= 0 && index < static_cast<int> (mInstrumentResults.size())
               ? mInstrumentResults[static_cast<size_t> (index)].preset
               : nullptr;
}

int QMXPresetFilterManager::indexOfInstrument (const KorvanePreset* preset, int instrument)
{
    if (! isInstrumentMode())
        return indexOfPreset (preset);
    if (preset == nullptr || instrument < 0)
        return -1;
    if (resultsStale())
        rebuildResults();
    // Compared by id, not by pointer, because the current project is usually a clone of the listed
    // preset.
    for (size_t i = 0; i < mInstrumentResults.size(); ++i)
        if (mInstrumentResults[i].instrument == instrument && mInstrumentResults[i].preset->getId() == preset->getId())
            return static_cast<int> (i);
    return -1;
}

int QMXPresetFilterManager::getResultInstrument (int position)
{
    if (! isInstrumentMode())
        return -1;
    if (resultsStale())
        rebuildResults();
    return position >= 0 && position < static_cast<int> (mInstrumentResults.size())
               ? mInstrumentResults[static_cast<size_t> (position)].instrument
               : -1;
}

bool QMXPresetFilterManager::hasInstrumentsOfType (int drumType, int generator)
{
    rebuildIndexIfStale();
    // A drum type of 0 or less asks about any type; type 1 is then tried first and the loop below
    // covers the rest.
    const int first = drumType > 0 ? drumType : 1;
    InstrumentKeySet keys;
    collectKeysOfType (first, generator, keys);
    if (! keys.empty())
        return true;
    if (drumType > 0)
        return false;
    for (int type = kFirstDrumType; type <= kLastDrumType; ++type)
    {
        // Type `first` has been tried and variants come with their base type. The key set can be
        // reused without clearing, since it is still empty whenever the loop goes on.
        if (type == first || isVariant (type))
            continue;
        collectKeysOfType (type, generator, keys);
        if (! keys.empty())
            return true;
    }
    return false;
}

// Adds the matching names and, alongside, their positions in the result list, which getResult and
// getResultInstrument accept. The return value is the number of entries examined, not of matches:
// ten entries with one from the default preset and three matches add three names and return 9.
int QMXPresetFilterManager::getInstrumentNamesOfType (juce::StringArray& names, juce::Array<int>& positions,
                                                      int drumType, int generator)
{
    if (! isInstrumentMode())
        return KorvanePresetFilterManager::getResultNames (names);
    if (resultsStale())
        rebuildResults();
    auto* defaultPreset = getDefaultPreset();
    juce::StringArray types { juce::String (drumType) };
    // The group is matched from either side, so 13 and 14 both accept types 13 and 14, unlike
    // collectKeysOfType, which widens only from the base type.
    if (hasVariant (drumType))
        types.add (juce::String (drumType + 1));
    if (isVariant (drumType))
        types.add (juce::String (drumType - 1));
    const auto kind = QMXPresetNaming::getGeneratorName (generator);
    int examined = 0;
    for (size_t p = 0; p < mInstrumentResults.size(); ++p)
    {
        const auto& entry = mInstrumentResults[p];
        if (entry.preset == defaultPreset)
            continue;
        ++examined;
        const auto* project = dynamic_cast<const QMXPreset*> (entry.preset);
        if (project == nullptr || ! types.contains (project->getInstrumentAttribute (entry.instrument,
                                                                                     QMXPresetNaming::kDrum))
            || project->getInstrumentAttribute (entry.instrument, QMXPresetNaming::kGenerator) != kind)
            continue;
        names.add (QMXPresetNaming::getInstrumentName (project, entry.instrument));
        positions.add (static_cast<int> (p));
    }
    return examined;
}

// ---------------------------------------------------------------- library services

void QMXPresetFilterManager::changeAndRescan (KorvanePreset* preset, const std::function<void (QMXPreset&)>& change)
{
    // Null or a preset of another class ends here, with no change and no rescan.
    auto* project = dynamic_cast<QMXPreset*> (preset);
    if (project == nullptr)
        return;
    change (*project);
    // The rescan follows the change so that the library picks up the preset's new state.
    if (auto* presets = library())
        presets->rescanLibrary();
}

void QMXPresetFilterManager::makeUserPreset (KorvanePreset* preset)
{
    changeAndRescan (preset, [] (QMXPreset& project) { project.makeUserPreset(); });
}

void QMXPresetFilterManager::makeFactoryPreset (KorvanePreset* preset)
{
    changeAndRescan (preset, [] (QMXPreset& project) { project.makeFactoryPreset(); });
}

void QMXPresetFilterManager::setEditionTag (const juce::String& tag, KorvanePreset* preset, bool on)
{
    // The tag can be captured by reference because changeAndRescan calls the function before it
    // returns and does not keep it.
    changeAndRescan (preset, [&tag, on] (QMXPreset& project) { project.setGenreVersionTag (tag, on); });
}

} // namespace KORVANE_TAVIK_LOWBREL
