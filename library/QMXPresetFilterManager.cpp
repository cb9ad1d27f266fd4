#include "library/QMXPresetFilterManager.h"

#include "library/QMXPresetManager.h"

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

KorvanePreset* QMXPresetFilterManager::findById (const juce::String& id)
{
    return mManager != nullptr ? mManager->findById (id, mChunkInterface) : nullptr;
}

} // namespace KORVANE_TAVIK_LOWBREL
