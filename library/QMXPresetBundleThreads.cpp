#include "library/QMXPresetBundleThreads.h"

#include "data/files/AtomicFileWrite.h"
#include "library/QMXPresetFilterManager.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr const char* kExportTitle = "Exporting project...";
constexpr const char* kImportTitle = "Importing project...";

/** The thread is never killed: it is asked to stop and waited for. */
void stopAndWait (juce::Thread& thread)
{
    thread.signalThreadShouldExit();
    thread.waitForThreadToExit (-1);
}
} // namespace

QMXPresetExporter::QMXPresetExporter (const juce::StringArray& ids, QMXPresetFilterManager& manager,
                                      const juce::File& target, bool deleteTargetFirst, QMXGuiProgressInterface* gui)
    : juce::Thread ("QMXPresetExporter"), mIds (ids), mManager (manager), mTarget (target),
      mDeleteTargetFirst (deleteTargetFirst), mGui (gui)
{
}

QMXPresetExporter::~QMXPresetExporter()
{
    stopAndWait (*this);
}

void QMXPresetExporter::run()
{
    // Written beside the target: an earlier bundle of that name is replaced
    // (never appended to) only by a whole new one, and only when asked.
    if ((mDeleteTargetFirst || ! mTarget.exists()) && mTarget.getParentDirectory().createDirectory())
    {
        const auto written = writeFileAtomically (mTarget, [this] (juce::OutputStream& out) {
            return mManager.writePresetBundle (mIds, out, this);
        });
        if (written.failed())
            juce::Logger::writeToLog ("The bundle was not written: " + written.getErrorMessage());
        mSucceeded = written.wasOk();
    }
    if (mGui != nullptr)
        mGui->postProgress (-1.0f, kExportTitle);
    if (mOnEnd)
        mOnEnd();
}

void QMXPresetExporter::progress (double value)
{
    if (mGui != nullptr)
        mGui->postProgress (static_cast<float> (value), kExportTitle);
}

QMXPresetImporter::QMXPresetImporter (QMXGuiProgressInterface* gui, QMXPresetFilterManager& manager,
                                      const juce::Array<juce::File>& bundles)
    : juce::Thread ("QMXPresetImporter"), mGui (gui), mManager (manager), mBundles (bundles)
{
}

QMXPresetImporter::~QMXPresetImporter()
{
    stopAndWait (*this);
}

void QMXPresetImporter::run()
{
    for (const auto& bundle : mBundles)
    {
        if (threadShouldExit())
            break;
        // Read into staged folders here; the library takes them on the message thread.
        juce::FileInputStream in (bundle);
        mStaged.push_back (in.openedOk() ? mManager.stageProjectBundle (in, bundle.getFileNameWithoutExtension(), this)
                                         : nullptr);
    }
    if (mGui != nullptr)
        mGui->postProgress (-1.0f, kImportTitle);
    if (mOnEnd)
        mOnEnd();
}

void QMXPresetImporter::progress (double value)
{
    if (mGui != nullptr)
        mGui->postProgress (static_cast<float> (value), kImportTitle);
}

} // namespace KORVANE_TAVIK_LOWBREL
