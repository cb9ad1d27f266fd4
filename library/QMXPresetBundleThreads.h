#pragma once

#include "library/QMXGuiProgressInterface.h"
#include "library/QMXPresetFilterManager.h"
#include "library/QMXPresetManager.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

/** Writes the current project of a project manager into a bundle file.
    With deleteTargetFirst an existing file is replaced, once the whole
    bundle is written; without it an existing file is left and nothing is
    written. Deleting it waits for the thread to end. */
class QMXPresetExporter : public juce::Thread, public KorvaneProgressListener
{
public:
    QMXPresetExporter (const juce::StringArray& ids, QMXPresetFilterManager& manager, const juce::File& target,
                       bool deleteTargetFirst, QMXGuiProgressInterface* gui);
    ~QMXPresetExporter() override;

    void run() override;
    void progress (double value) override;
    /** Once the thread has ended: whether the bundle file was written. */
    bool succeeded() const noexcept { return mSucceeded.load(); }
    /** Called on the thread as its last step (before it starts). */
    void setOnEnd (std::function<void()> onEnd) { mOnEnd = std::move (onEnd); }

private:
    std::function<void()> mOnEnd;
    juce::StringArray mIds;
    QMXPresetFilterManager& mManager;
    juce::File mTarget;
    bool mDeleteTargetFirst;
    QMXGuiProgressInterface* mGui;
    std::atomic<bool> mSucceeded { false };
};

/** Reads the chosen bundle files into the library, one after another.
    Deleting it waits for the thread to end. */
class QMXPresetImporter : public juce::Thread, public KorvaneProgressListener
{
public:
    QMXPresetImporter (QMXGuiProgressInterface* gui, QMXPresetFilterManager& manager,
                       const juce::Array<juce::File>& bundles);
    ~QMXPresetImporter() override;

    void run() override;
    void progress (double value) override;
    /** Once the thread has ended: how many bundles the library took. */
    int getImportedCount() const noexcept { return mImported.load(); }
    void setImportedCount (int imported) noexcept { mImported.store (imported); }
    /** Once the thread has ended: each bundle read whole (null for one that was not). */
    std::vector<std::shared_ptr<QMXPresetFilterManager::StagedBundle>> takeStaged() { return std::move (mStaged); }
    /** Called on the thread as its last step (before it starts). */
    void setOnEnd (std::function<void()> onEnd) { mOnEnd = std::move (onEnd); }

private:
    std::function<void()> mOnEnd;
    std::vector<std::shared_ptr<QMXPresetFilterManager::StagedBundle>> mStaged;
    QMXGuiProgressInterface* mGui;
    QMXPresetFilterManager& mManager;
    juce::Array<juce::File> mBundles;
    std::atomic<int> mImported { 0 };
};

} // namespace KORVANE_TAVIK_LOWBREL
