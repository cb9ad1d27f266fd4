#include "data/undo/QMXUndoableAction.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "data/pattern/QMXPatternStaging.h"
#include "data/undo/QMXUndoHub.h"

#include <memory>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int kAllTracks = 16;
constexpr int kAllLanes = 39;
} // namespace

bool restoreBlockImage (PatternMemoryWriter* writer, UndoImage* take, const UndoImage& restore, void* liveBlock,
                        size_t liveSize)
{
    constexpr size_t kMemoryBytes = QMXPatternRecallInfoReader::kMemoryBytes;
    if (writer != nullptr && liveSize == kMemoryBytes)
    {
        // Inflated aside first: the engine then takes only the records
        // that change, each whole between two of its blocks.
        std::unique_ptr<QMXPatternStaging> staging;
        try
        {
            staging = std::make_unique<QMXPatternStaging>();
        }
        catch (const std::bad_alloc&)
        {
        }
        const bool inflated = staging != nullptr && restore.inflateInto (staging->stageWholeImage(), liveSize);
        if (staging != nullptr
            && writer->writePatterns (liveBlock, [&] (const QMXPatternRecallInfoReader& now) {
                   if (take != nullptr)
                       take->take (now.getData(), liveSize);
                   return inflated ? staging->changedRecords (now) : std::vector<PatternMemoryWriter::Piece>();
               }))
            return inflated;
    }
    if (take != nullptr)
        take->take (liveBlock, liveSize);
    return restore.restore (liveBlock, liveSize);
}

//==============================================================================
void QMXUndoableAction::sendControllerText (const juce::String& text, bool flag)
{
    if (mHub != nullptr && QMXUndoHub::controllerTextFits (text))
        mHub->sendControllerText (text, 1, flag ? 1 : 0, 0, 0);
}

void QMXUndoableAction::showActionText (const juce::String& text, bool flag)
{
    if (mHub == nullptr)
        return;
    sendControllerText (text, flag);
    if (mHub->hasEditor())
        mHub->postTrackChanged (kAllTracks);
}

//==============================================================================
QMXSimpleAction::QMXSimpleAction (int parameterId, float newValue, float oldValue, QMXUndoHub* hub) noexcept
    : QMXUndoableAction (hub), mParameterId (parameterId), mNewValue (newValue), mOldValue (oldValue)
{
}

juce::String QMXSimpleAction::getDescription()
{
    return mHub != nullptr ? mHub->getParameterName (mParameterId) : juce::String();
}

void QMXSimpleAction::apply (float value)
{
    // Stored, echoed on the controller and sent with command flag bit 2 only.
    if (mHub != nullptr)
        mHub->setParameterValue (mParameterId, value, true, false, true, false, false, true, false);
}

bool QMXSimpleAction::undo()
{
    mUndone = true;
    apply (mOldValue);
    showActionText ("Undo Change\n" + getDescription(), false);
    return true;
}

bool QMXSimpleAction::perform()
{
    if (! mUndone)
        return true;
    apply (mNewValue);
    showActionText ("Redo Change\n" + getDescription(), false);
    return true;
}

void QMXSimpleAction::showActionText (const juce::String& text, bool flag)
{
    sendControllerText (text, flag);
}

//==============================================================================
QMXMemoryBlockAction::QMXMemoryBlockAction (QMXUndoHub* hub, const void* source, size_t sourceSize, void* liveBlock,
                                            size_t liveSize, const juce::String& description, bool notifyEngine)
    : QMXUndoableAction (hub), mLiveBlock (liveBlock), mLiveSize (liveSize), mDescription (description),
      mNotifyEngine (notifyEngine)
{
    jassert (sourceSize == liveSize);
    mBeforeImage.take (source, std::min (sourceSize, liveSize));
}

PatternMemoryWriter* QMXMemoryBlockAction::writer() const
{
    if (mWriter != nullptr)
        return mWriter;
    return mHub != nullptr ? mHub->getPatternMemoryWriter() : nullptr;
}

void QMXMemoryBlockAction::restored (const juce::String& verb)
{
    if (mNotifyEngine && mHub != nullptr)
        mHub->notifyPatternChanged (kAllTracks, kAllLanes);
    showActionText (verb + "\n" + mDescription, true);
}

bool QMXMemoryBlockAction::undo()
{
    mUndone = true;
    // Every undo takes the after image again: the block may have changed
    // since the last redo.
    restoreBlockImage (writer(), &mAfterImage, mBeforeImage, mLiveBlock, mLiveSize);
    restored ("Undo");
    return true;
}

bool QMXMemoryBlockAction::perform()
{
    if (! mUndone)
        return true;
    restoreBlockImage (writer(), nullptr, mAfterImage, mLiveBlock, mLiveSize);
    restored ("Redo");
    return true;
}

//==============================================================================
QMXRecordAction::QMXRecordAction (QMXUndoHub* hub, const void* copyBeforeRecording, void* livePatterns)
    : QMXMemoryBlockAction (hub, copyBeforeRecording, QMXPatternRecallInfoReader::kMemoryBytes, livePatterns,
                            QMXPatternRecallInfoReader::kMemoryBytes, "Record Session", true)
{
}

} // namespace KORVANE_TAVIK_LOWBREL
