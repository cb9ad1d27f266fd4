#include "gui/toolkit/QMXResourceStore.h"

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
    return found != mImages.end() ? static_cast<int> (found->second.size()) : 0;
}

juce::Image* QMXResourceStore::getResourceImage (int id, int index)
{
    auto& images = mImages[id];
    if (images.empty())
    {
        // The first request decodes the whole id, in entry order.
        if (const auto found = mEntries.find (id); found != mEntries.end())
            for (const auto& entry : found->second)
                images.push_back (decode (*entry));
    }
    else if (const auto* entry = findEntry (id, index))
    {
        // The cache hands back the picture decoded from the same bytes.
        images[static_cast<size_t> (index)] = decode (*entry);
    }

    if (index < 0 || index >= static_cast<int> (images.size()) || ! images[static_cast<size_t> (index)].isValid())
        return nullptr;
    return &images[static_cast<size_t> (index)];
}

} // namespace KORVANE_TAVIK_LOWBREL
