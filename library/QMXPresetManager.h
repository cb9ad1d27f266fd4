#pragma once

#include "data/preset/KorvanePreset.h"

#include <memory>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXPresetChunkInterface;

/** The preset library. Holds the built-in default project until the library
    scan arrives. Message thread. */
class KorvanePresetManager
{
public:
    KorvanePresetManager();
    virtual ~KorvanePresetManager();

    /** The preferred (default) project preset. */
    KorvanePreset* getPreferredPreset (QMXPresetChunkInterface* chunkInterface);

    /** The preset with that id, or the kind's default when none has it. */
    virtual KorvanePreset* findById (const juce::String& id, QMXPresetChunkInterface* chunkInterface);

protected:
    std::vector<std::unique_ptr<KorvanePreset>> mPresets;
};

/** The process-wide preset library of this product. */
class QMXPresetManager : public KorvanePresetManager
{
public:
    static QMXPresetManager* createInstance();
    static QMXPresetManager* getInstance() noexcept { return sInstance; }
    static void deleteInstance();

    /** Id of the built-in default project. */
    static constexpr const char* kDefaultProjectId = "tavik-default-project";

private:
    QMXPresetManager();
    ~QMXPresetManager() override;
    static QMXPresetManager* sInstance;
};

} // namespace KORVANE_TAVIK_LOWBREL
