#include "library/QMXPresetManager.h"

namespace KORVANE_TAVIK_LOWBREL
{

KorvanePresetManager::KorvanePresetManager()
{
    auto preset = std::make_unique<QMXPreset> (this, juce::File(), QMXPresetManager::kTypeTag);
    preset->setIds (QMXPresetManager::kDefaultProjectId);
    preset->setName ("Default Project");
    preset->setModified (false);
    mPresets.push_back (std::move (preset));
}

KorvanePresetManager::~KorvanePresetManager() = default;

KorvanePreset* KorvanePresetManager::getPreferredPreset (QMXPresetChunkInterface*)
{
    return mPresets.empty() ? nullptr : mPresets.front().get();
}

KorvanePreset* KorvanePresetManager::findById (const juce::String& id, QMXPresetChunkInterface* chunkInterface)
{
    for (auto& preset : mPresets)
        if (preset->getId() == id)
            return preset.get();
    return getPreferredPreset (chunkInterface);
}

QMXPresetManager* QMXPresetManager::sInstance = nullptr;

QMXPresetManager* QMXPresetManager::createInstance()
{
    if (sInstance == nullptr)
        sInstance = new QMXPresetManager();
    return sInstance;
}

void QMXPresetManager::deleteInstance()
{
    delete sInstance;
    sInstance = nullptr;
}

QMXPresetManager::QMXPresetManager() = default;
QMXPresetManager::~QMXPresetManager() = default;

} // namespace KORVANE_TAVIK_LOWBREL
