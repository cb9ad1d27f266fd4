#include "library/QMXPresetFilterManager.h"

#include "library/QMXPresetManager.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

QMXPresetFilterManager::QMXPresetFilterManager() = default;
QMXPresetFilterManager::~QMXPresetFilterManager() = default;

void QMXPresetFilterManager::setup (QMXPresetChunkInterface* chunkInterface, KorvanePresetManager* manager,
                                    int presetKind, KorvanePreset* initialPreset)
{
    mChunkInterface = chunkInterface;
    mManager = manager;
    mPresetKind = presetKind;
    if (initialPreset != nullptr)
        setCurrentPreset (initialPreset);
}

void QMXPresetFilterManager::setCurrentPreset (KorvanePreset* preset)
{
    if (preset == nullptr)
    {
        mCurrent = nullptr;
        mOwnedCopy.reset();
        return;
    }
    if (mPresetKind == 0)
    {
        if (preset == mOwnedCopy.get())
            return;
        mOwnedCopy = preset->clone();
        mCurrent = mOwnedCopy.get();
    }
    else
    {
        mCurrent = preset;
    }
}

namespace
{
QMXPresetFilterManager::Filter& filterOf (std::vector<QMXPresetFilterManager::Filter>& filters, int id)
{
    auto it = std::lower_bound (filters.begin(), filters.end(), id,
                                [] (const QMXPresetFilterManager::Filter& f, int wanted) { return f.id < wanted; });
    if (it == filters.end() || it->id != id)
    {
        QMXPresetFilterManager::Filter added;
        added.id = id;
        it = filters.insert (it, added);
    }
    return *it;
}
} // namespace

void QMXPresetFilterManager::setFilterAttribute (int id, const juce::String& attribute)
{
    filterOf (mFilters, id).attribute = attribute;
}

void QMXPresetFilterManager::setFilterValues (int id, const juce::StringArray& values)
{
    filterOf (mFilters, id).values = values;
}

KorvanePreset* QMXPresetFilterManager::findById (const juce::String& id)
{
    return mManager != nullptr ? mManager->findById (id, mChunkInterface) : nullptr;
}

} // namespace KORVANE_TAVIK_LOWBREL
