#include "library/QMXPresetManager.h"

#include "data/preset/QMXPreset.h"
#include "library/KorvaneFindFolder.h"

namespace KORVANE_TAVIK_LOWBREL
{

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

QMXPresetManager::QMXPresetManager()
    : KorvanePresetManager (0, KorvaneFindFolder::getInstance())
{
    initialise (PresetAttributeSchema(), kExtension, kTypeTag, "New_Proj");
    getDefaultPreset (nullptr);
}

QMXPresetManager::~QMXPresetManager() = default;

std::unique_ptr<KorvanePreset> QMXPresetManager::loadPresetFile (const juce::File& file)
{
    auto preset = std::make_unique<QMXPreset> (this, file, getTypeTag());
    preset->reloadHeader();
    return preset;
}

KorvanePreset* QMXPresetManager::getDefaultPreset (KorvanePresetChunkInterface*)
{
    if (auto* found = findPreset (kDefaultProjectId))
        return found;
    auto preset = std::make_unique<QMXPreset> (this, juce::File(), getTypeTag());
    preset->setIds (kDefaultProjectId);
    preset->setName ("Default Project");
    preset->setModified (false);
    return addPreset (std::move (preset), true);
}

} // namespace KORVANE_TAVIK_LOWBREL
