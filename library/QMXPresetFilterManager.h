#pragma once

#include "data/preset/KorvanePreset.h"

#include <atomic>
#include <memory>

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

    /** Guards the current preset; false at once when busy. */
    bool tryLock() noexcept { return ! mLocked.exchange (true, std::memory_order_acquire); }
    void unlock() noexcept { mLocked.store (false, std::memory_order_release); }

private:
    QMXPresetChunkInterface* mChunkInterface = nullptr;
    KorvanePresetManager* mManager = nullptr;
    int mPresetKind = 0;
    KorvanePreset* mCurrent = nullptr;
    std::unique_ptr<KorvanePreset> mOwnedCopy;
    std::atomic<bool> mLocked { false };
};

} // namespace KORVANE_TAVIK_LOWBREL
