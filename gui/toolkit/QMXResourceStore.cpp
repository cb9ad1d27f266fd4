/*
 * Serves embedded pictures by id and index from a single store built at the first getInstance
 * call. The constructor copies the registration table's data pointers and sizes into mEntries,
 * which nothing changes afterwards. getResourceImage fills mImages beside it, slot for slot,
 * decoding each picture when it is first requested. A bad id or index ends in null or 0.
 */
#include "gui/toolkit/QMXResourceStore.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
QMXResourceStore*& storePointer() noexcept
{
    static QMXResourceStore* store = nullptr;
    return store;
}

juce::Image decode (const ResourceEntry& entry)
{
    return juce::ImageCache::getFromMemory (entry.data, entry.size);
}
} // namespace

QMXResourceStore::QMXResourceStore()
{
    int count = 0;
    const auto* table = getResourceRegistrations (count);
    for (int i = 0; i < count; ++i)
    {
        auto entry = std::make_unique<ResourceEntry>();
        entry->data = table[i].data;
        entry->size = table[i].size;
        // Table order sets the index: the second row carrying an id becomes that id's index 1.
        mEntries[table[i].id].push_back (std::move (entry));
    }
}

QMXResourceStore* QMXResourceStore::getInstance()
{
    auto*& store = storePointer();
    if (store == nullptr)
        store = new QMXResourceStore();
    return store;
}

bool QMXResourceStore::hasInstance() noexcept { return storePointer() != nullptr; }

void QMXResourceStore::deleteInstance()
{
    auto*& store = storePointer();
    delete store;
    // Cleared so that hasInstance turns false and the next getInstance builds a fresh store.
    store = nullptr;
}

const ResourceEntry* QMXResourceStore::findEntry (int id, int index) const noexcept
{
    const auto found = mEntries.find (id);
    if (found == mEntries.end() || index < 0 || index >= static_cast<int> (found->second.size()))
        return nullptr;
    return found->second[static_cast<size_t> (index)].get();
}

const void* QMXResourceStore::getResourceData (int id, int index) const noexcept
{
    const auto* entry = findEntry (id, index);
    return entry != nullptr ? entry->data : nullptr;
}

int QMXResourceStore::getResourceSize (int id, int index) const noexcept
{
    const auto* entry = findEntry (id, index);
    return entry != nullptr ? entry->size : 0;
}

int QMXResourceStore::getEntryCount (int id) const noexcept
{
    const auto found = mEntries.find (id);
    return found != mEntries.end() ? static_cast<int> (found->second.size()) : 0;
}

int QMXResourceStore::getDecodedCount (int id) const noexcept
{
    const auto found = mImages.find (id);
    if (found == mImages.end())
        return 0;
    return static_cast<int> (std::count_if (found->second.begin(), found->second.end(),
                                            [] (const juce::Image& image) { return image.isValid(); }));
}

juce::Image* QMXResourceStore::getResourceImage (int id, int index)
{
    auto& images = mImages[id];
    const auto* entry = findEntry (id, index);
    if (entry == nullptr)
        return nullptr;
    // Sized once, to the id's full entry count, so later requests never reallocate and image
    // pointers handed out earlier stay valid. With three entries, a first request for index 2
    // fills that slot and leaves 0 and 1 invalid.
    if (images.empty())
        images.resize (static_cast<size_t> (getEntryCount (id)));
    // Only the picture asked for is decoded: the views show one variant of
    // each id, and decoding the others cost most of an editor's opening.
    auto& image = images[static_cast<size_t> (index)];
    if (! image.isValid())
        image = decode (*entry);
    // A failed decode leaves the slot invalid, so the next request tries again.
    return image.isValid() ? &image : nullptr;
}

} // namespace KORVANE_TAVIK_LOWBREL
