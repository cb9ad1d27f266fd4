#include "library/QMXPresetFilterManager.h"

#include "data/preset/PresetChunkInterface.h"

namespace KORVANE_TAVIK_LOWBREL
{

QMXPresetFilterManager::QMXPresetFilterManager() = default;
QMXPresetFilterManager::~QMXPresetFilterManager() = default;

void QMXPresetFilterManager::setup (QMXPresetChunkInterface* chunkInterface, KorvanePresetManager* manager,
                                    int presetKind, KorvanePreset* initialPreset)
{
    mChunkInterface = chunkInterface;
    mCatalogue = manager;
    mKindId = presetKind;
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
    if (mKindId == 0)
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

} // namespace KORVANE_TAVIK_LOWBREL
