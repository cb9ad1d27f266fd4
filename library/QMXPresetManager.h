#pragma once

#include "data/preset/QMXPreset.h"

#include <memory>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXPresetChunkInterface;

/** The preset library. Holds the built-in default project until the library
    scan arrives. Message thread. */
class KorvanePresetManager : public KorvanePresetManagerInterface
{
public:
    KorvanePresetManager();
    ~KorvanePresetManager() override;

    // What a preset asks of its library. Until the library scan arrives no
    // attribute is multi-valued and every attribute is stored.
    void presetAttributesChanged (KorvanePreset&) override {}
    void presetNameChanged (KorvanePreset&) override {}
    void presetSaved (KorvanePreset&) override {}
    void presetLoaded (KorvanePreset&) override {}
    void presetModifiedChanged (KorvanePreset&) override {}
    bool isMultiValuedAttribute (const juce::String&) override { return false; }
    bool isAttributeStored (const juce::String&) override { return true; }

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
    /** Root element of this product's preset headers, and the file extension. */
    static constexpr const char* kTypeTag = "QMXProject";
    static constexpr const char* kExtension = ".dat";

private:
    QMXPresetManager();
    ~QMXPresetManager() override;
    static QMXPresetManager* sInstance;
};

} // namespace KORVANE_TAVIK_LOWBREL
