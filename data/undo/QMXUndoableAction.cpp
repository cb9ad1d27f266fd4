/*
 * Undo and redo put saved state back: a parameter action keeps two floats, a memory action keeps
 * compressed images of the block before and after an edit. The change has already been made when
 * an action is handed over, so perform changes nothing until undo has set mUndone. Undo also takes
 * the after image that a later redo writes back. Pattern memories are restored through a
 * PatternMemoryWriter, other blocks by a plain copy, and the hub, which may be null, carries the
 * texts and notices.
 */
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
// One past the track indices 0..15, so it cannot be mistaken for a single track.
constexpr int kAllTracks = 16;
constexpr int kAllLanes = 39;
} // namespace

bool restoreBlockImage (UndoImage* take, const UndoImage& restore, void* liveBlock, size_t liveSize)
{
    // The take has to come first, since the restore below overwrites the bytes it images.
    if (take != nullptr)
        take->take (liveBlock, liveSize);
    return restore.restore (liveBlock, liveSize);
}

bool restorePatternImage (PatternMemoryWriter* writer, UndoImage* take, const UndoImage& restore,
                          QMXPatternRecallInfoReader& live)
{
    // Inflated aside first: the engine then takes only the records that
    // change, each whole between two of its blocks.
    std::unique_ptr<QMXPatternStaging> staging;
    try
    {
        staging = std::make_unique<QMXPatternStaging>();
    }
    catch (const std::bad_alloc&)
    {
    }
    // A failed allocation arrives here as a null staging and counts as an image that does not
    // inflate: no record changes and the result is false.
    const bool inflated = staging != nullptr && restore.restorePatterns (staging->memory());
    if (inflated)
        staging->stageEverything();
    writePatternMemory (writer, live, [&] (const QMXPatternRecallInfoReader& now) {
        // Taken inside the callback, from the state the writer hands over, so the image matches
        // what the pieces returned below are compared with. It is taken even when inflating
        // failed.
        if (take != nullptr)
            take->takePatterns (now);
        return inflated ? staging->changedRecords (now) : std::vector<PatternMemoryWriter::Piece>();
    });
    return inflated;
}

//==============================================================================
void QMXUndoableAction::sendControllerText (const juce::String& text, bool flag)
{
    // A text that does not fit is left out whole, not shortened.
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
    // mUndone is never cleared, so only performs before the first undo are skipped. For a change
    // from 0.2 to 0.7, the first perform leaves 0.7 standing, undo sets 0.2 and the next perform
    // sets 0.7.
    if (! mUndone)
        return true;
    apply (mNewValue);
    showActionText ("Redo Change\n" + getDescription(), false);
    return true;
}

// Sends the text alone, without the base class's post that every track changed.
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
    // The smaller size keeps the take inside the source. With 100 source bytes and a live block of
    // 120, the image holds 100 and a later restore to 120 is refused, because sizes must match
    // exactly.
    mBeforeImage.take (source, std::min (sourceSize, liveSize));
}

// A set mLivePatterns is what makes restore choose the pattern path. The live memory is kept by
// pointer and must outlive the action, while a separate copy passed as before is read only during
// construction.
QMXMemoryBlockAction::QMXMemoryBlockAction (QMXUndoHub* hub, const QMXPatternRecallInfoReader& before,
                                            QMXPatternRecallInfoReader& live, const juce::String& description,
                                            bool notifyEngine)
    : QMXUndoableAction (hub), mLivePatterns (&live), mDescription (description), mNotifyEngine (notifyEngine)
{
    mBeforeImage.takePatterns (before);
}

void QMXMemoryBlockAction::restore (UndoImage* take, const UndoImage& image)
{
    if (mLivePatterns != nullptr)
        restorePatternImage (writer(), take, image, *mLivePatterns);
    else
        restoreBlockImage (take, image, mLiveBlock, mLiveSize);
}

PatternMemoryWriter* QMXMemoryBlockAction::writer() const
{
    // A writer set on the action wins over the hub's.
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
    restore (&mAfterImage, mBeforeImage);
    restored ("Undo");
    return true;
}

bool QMXMemoryBlockAction::perform()
{
    if (! mUndone)
        return true;
    // Nothing is taken here: the before image from construction serves every undo, and the undo
    // that set mUndone filled the after image.
    restore (nullptr, mAfterImage);
    restored ("Redo");
    return true;
}

//==============================================================================
QMXRecordAction::QMXRecordAction (QMXUndoHub* hub, const QMXPatternRecallInfoReader& copyBeforeRecording,
                                  QMXPatternRecallInfoReader& livePatterns)
    : QMXMemoryBlockAction (hub, copyBeforeRecording, livePatterns, "Record Session", true)
{
}

} // namespace KORVANE_TAVIK_LOWBREL
