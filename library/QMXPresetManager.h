#pragma once

#include "library/KorvanePresetManager.h"

namespace KORVANE_TAVIK_LOWBREL
{

/** The process-wide preset library of this product: every preset file of
    the library is a project preset. Message thread. */
class QMXPresetManager : public KorvanePresetManager
{
public:
    /** Scans the library at once (which may ask for the library folder). */
    static QMXPresetManager* createInstance();
    static QMXPresetManager* getInstance() noexcept { return sInstance; }
    static void deleteInstance();

    /** Id of the built-in default project. */
    static constexpr const char* kDefaultProjectId = "tavik-default-project";
    /** Root element of this product's preset headers, and the file extension. */
    static constexpr const char* kTypeTag = "QMXProject";
    static constexpr const char* kExtension = ".dat";

    std::unique_ptr<KorvanePreset> loadPresetFile (const juce::File& file) override;
    KorvanePreset* getDefaultPreset (KorvanePresetChunkInterface* chunkInterface) override;

protected:
    juce::String getDefaultPresetId() const override { return kDefaultProjectId; }

private:
    QMXPresetManager();
    ~QMXPresetManager() override;
    static QMXPresetManager* sInstance;
};

} // namespace KORVANE_TAVIK_LOWBREL
