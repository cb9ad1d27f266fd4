#pragma once

#include "plugin/EngineParameterIds.h"

#include <atomic>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXPresetFilterManager;

/** The per-processor store of the engine parameter space. Read and written
    on the audio thread and the message thread, so every value is an atomic
    float (lock-free here). The storage classes, names and preferences file
    arrive with the parameter space; until then every id is one plain value. */
class QMXParameterHandler
{
public:
    explicit QMXParameterHandler (int instanceNumber);
    virtual ~QMXParameterHandler();

    /** Ids outside the space are ignored. */
    virtual void setValue (int id, float value) noexcept;
    /** 0 for ids outside the space. */
    virtual float getValue (int id) const noexcept;

    void setPresetFilterManager (QMXPresetFilterManager* manager) noexcept { mPresetFilterManager = manager; }
    QMXPresetFilterManager* getPresetFilterManager() const noexcept { return mPresetFilterManager; }

    /** Default of an id before any project or preference is read. */
    static float defaultValue (int id, int instanceNumber) noexcept;

private:
    std::unique_ptr<std::atomic<float>[]> mValues;
    QMXPresetFilterManager* mPresetFilterManager = nullptr;
};

} // namespace KORVANE_TAVIK_LOWBREL
