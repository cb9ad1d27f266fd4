#pragma once

#include "data/preset/KorvanePreset.h"

#include <atomic>
#include <memory>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvanePresetManager;
class QMXPresetChunkInterface;

/** A filtered view of one preset kind (0 projects, 1 the other kind) with a
    current preset. Filters arrive with the library browser. Message thread,
    except the try-lock, which the parameter handler takes from any thread. */
class QMXPresetFilterManager
{
public:
    QMXPresetFilterManager();
    virtual ~QMXPresetFilterManager();

    void setup (QMXPresetChunkInterface* chunkInterface, KorvanePresetManager* manager,
                int presetKind, KorvanePreset* initialPreset);

    /** Null when none. */
    KorvanePreset* getCurrentPreset() const noexcept { return mCurrent; }

    /** For projects (kind 0) the manager keeps its own copy. */
    void setCurrentPreset (KorvanePreset* preset);

    KorvanePreset* findById (const juce::String& id);

    int getPresetKind() const noexcept { return mPresetKind; }

    /** An attribute filter of the browser: the attribute it selects on
        (empty when off) and the selected values. */
    struct Filter
    {
        int id = 0;
        juce::String attribute;
        juce::StringArray values;
    };
    /** In ascending id order. */
    const std::vector<Filter>& getFilters() const noexcept { return mFilters; }
    void setFilterAttribute (int id, const juce::String& attribute);
    void setFilterValues (int id, const juce::StringArray& values);
    void clearFilters() noexcept { mFilters.clear(); }

    /** Guards the current preset; false at once when busy. */
    bool tryLock() noexcept { return ! mLocked.exchange (true, std::memory_order_acquire); }
    void unlock() noexcept { mLocked.store (false, std::memory_order_release); }

private:
    QMXPresetChunkInterface* mChunkInterface = nullptr;
    KorvanePresetManager* mManager = nullptr;
    int mPresetKind = 0;
    KorvanePreset* mCurrent = nullptr;
    std::unique_ptr<KorvanePreset> mOwnedCopy;
    std::vector<Filter> mFilters;
    std::atomic<bool> mLocked { false };
};

} // namespace KORVANE_TAVIK_LOWBREL
