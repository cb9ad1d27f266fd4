#pragma once

#include "library/KorvanePresetFilterManager.h"

#include <atomic>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXPresetChunkInterface;

/** The product's view of one preset kind (0 projects, 1 the other kind)
    with a current preset. Message thread, except the try-lock, which the
    parameter handler takes from any thread. */
class QMXPresetFilterManager : public KorvanePresetFilterManager
{
public:
    QMXPresetFilterManager();
    ~QMXPresetFilterManager() override;

    /** Stores the three without listening to the catalogue (the processor
        outlives no catalogue it listened to). */
    void setup (QMXPresetChunkInterface* chunkInterface, KorvanePresetManager* manager,
                int presetKind, KorvanePreset* initialPreset);

    /** Null when none: other threads read it under the try-lock and must
        never make a default preset. */
    KorvanePreset* getCurrentPreset() override { return mCurrent; }

    /** For projects (kind 0) the manager keeps its own copy; nothing is
        loaded into the working project here. */
    void setCurrentPreset (KorvanePreset* preset) override;

    KorvanePreset* findById (const juce::String& id) { return getPresetById (id); }

    int getPresetKind() const noexcept { return mKindId; }

    /** Guards the current preset; false at once when busy. */
    bool tryLock() noexcept { return ! mLocked.exchange (true, std::memory_order_acquire); }
    void unlock() noexcept { mLocked.store (false, std::memory_order_release); }

private:
    std::unique_ptr<KorvanePreset> mOwnedCopy;
    std::atomic<bool> mLocked { false };
};

} // namespace KORVANE_TAVIK_LOWBREL
