/*
 * Takes a kit, instrument or sample load back and brings it again. Kit and instrument actions
 * share a base that packs the sound state into images: the old state when the action is built, the
 * new one when undo runs. Undo and redo write one set back, then call reloadEngine, where the kit
 * is pushed in one call and single tracks go through a queue that a timer retries. The sample
 * action keeps no images; it remembers the layer's earlier file and loads or unloads through the
 * hub.
 */
#include "data/undo/QMXLoadActions.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "data/preset/QMXPreset.h"
#include "data/program/QMXProgramPreset.h"
#include "data/project/QMXProjectPreset.h"
#include "data/undo/QMXUndoHub.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int kSampleKind = 3;
constexpr int kPendingReloadMs = 20;

// A program holds no heap memory and points only into itself, so its bytes
// are its whole state as long as they go back into the same object.
bool takeProgram (UndoImage& image, const QMXProgramPreset* program)
{
    if (program == nullptr)
    {
        // The same image is taken again at each undo, so bytes of an earlier take must not stay in
        // it.
        image.clear();
        return false;
    }
    return image.take (program, sizeof (QMXProgramPreset));
}

void restoreProgram (const UndoImage& image, QMXProgramPreset* program)
{
    if (program != nullptr)
        image.restore (program, sizeof (QMXProgramPreset));
}

juce::String attributesText (QMXPreset* preset, int track, const char* rootName)
{
    juce::XmlElement root (rootName);
    if (preset != nullptr)
        preset->writeInstrumentAttributes (track, root);
    juce::XmlElement::TextFormat format;
    format.customEncoding = "UTF-8";
    format.lineWrapLength = 60;
    return root.toString (format);
}

void restoreAttributes (QMXPreset* preset, int track, const UndoImage& image)
{
    // An empty image, or text that does not parse, leaves the attributes as they are.
    if (preset == nullptr || image.isEmpty())
        return;
    if (auto root = juce::parseXML (image.restoreText()))
        preset->readInstrumentAttributes (track, root.get());
}

// The project attribute a kit load names its kit in.
constexpr const char* kKitAttribute = "Kit";

// The largest attributes document the memory bound allows for per track.
constexpr size_t kAttributeImageAllowance = 4096;
} // namespace

//==============================================================================
size_t QMXSoundLoadAction::Images::bytes() const noexcept
{
    size_t total = project.getSize() + parameters.getSize();
    for (const auto& image : programs)
        total += image.getSize();
    for (const auto& image : attributes)
        total += image.getSize();
    return total;
}

QMXSoundLoadAction::QMXSoundLoadAction (QMXUndoHub* hub, const std::vector<int>& tracks, bool withProject,
                                        const juce::String& description)
    : QMXUndoableAction (hub), mDescription (description)
{
    // Dropping bad tracks here keeps mTracks, mPrograms and the image vectors in step by index: {
    // 3, -1 } gives one entry, for track 3.
    for (const int track : tracks)
        if (track >= 0 && track < QMXPreset::kTracks)
            mTracks.push_back (track);
    // The hub counts tracks from 1, so track 0 asks for 1. The pointers are kept because a program
    // image may only go back into the object it came from; a null one is skipped at each restore.
    for (const int track : mTracks)
        mPrograms.push_back (mHub != nullptr ? mHub->getTrackProgramPreset (track + 1) : nullptr);
    if (withProject && mHub != nullptr)
        mProject = mHub->getProjectPreset();
    // takeImages writes by index, so the vectors need their size first.
    mBefore.programs.resize (mTracks.size());
    mBefore.attributes.resize (mTracks.size());
    mAfter.programs.resize (mTracks.size());
    mAfter.attributes.resize (mTracks.size());
    takeImages (mBefore, "old_xml");
}

QMXSoundLoadAction::~QMXSoundLoadAction() = default;

void QMXSoundLoadAction::takeImages (Images& images, const char* rootName)
{
    if (mHub == nullptr)
        return;
    const auto parameters = mHub->readParameterBlock();
    // The unpacked size is kept beside the image because restoreImages must make a buffer of that
    // size before it can unpack.
    images.parameterBytes = parameters.getSize();
    images.parameters.take (parameters.getData(), parameters.getSize());
    auto* preset = mHub->getCurrentProjectPreset();
    for (size_t i = 0; i < mTracks.size(); ++i)
    {
        takeProgram (images.programs[i], mPrograms[i]);
        images.attributes[i].takeText (attributesText (preset, mTracks[i], rootName));
    }
    if (mProject != nullptr)
        images.project.take (mProject->getMemoryData(), QMXProjectPreset::getSoundBytes());
}

void QMXSoundLoadAction::restoreImages (const Images& images)
{
    if (mHub == nullptr)
        return;
    // The new buffer holds no values yet, so it goes to the hub only when the image really filled
    // it.
    juce::MemoryBlock parameters (images.parameterBytes);
    if (images.parameters.restore (parameters.getData(), parameters.getSize()))
        mHub->writeParameterBlock (parameters);
    auto* preset = mHub->getCurrentProjectPreset();
    for (size_t i = 0; i < mTracks.size(); ++i)
    {
        restoreProgram (images.programs[i], mPrograms[i]);
        restoreAttributes (preset, mTracks[i], images.attributes[i]);
    }
    if (mProject != nullptr)
        images.project.restore (mProject->getMemoryData(), QMXProjectPreset::getSoundBytes());
}

bool QMXSoundLoadAction::undo()
{
    mUndone = true;
    // Every undo takes the after state again: it may have changed since the
    // last redo.
    takeImages (mAfter, "new_xml");
    // Must follow the take above: restoring first would make mAfter a copy of the old state, and
    // redo would bring nothing back.
    restoreImages (mBefore);
    reloadEngine();
    showActionText ("Undo " + mDescription, true);
    return true;
}

bool QMXSoundLoadAction::perform()
{
    // The load has already happened when the action is first performed, and mAfter is empty then.
    // mUndone is never reset, so each perform after the first undo restores.
    if (! mUndone)
        return true;
    restoreImages (mAfter);
    reloadEngine();
    showActionText ("Redo " + mDescription, true);
    return true;
}

size_t QMXSoundLoadAction::getImageBytes() const noexcept
{
    return mBefore.bytes() + mAfter.bytes();
}

size_t QMXSoundLoadAction::maxImageBytes (int tracks, bool withProject) noexcept
{
    const auto count = static_cast<size_t> (tracks);
    // Room for one full set of images; the return doubles it for before and after. For 16 tracks
    // the attributes alone count 16 * 4096 = 65536 bytes a set, 131072 in all.
    const size_t one = count * (UndoImage::maxImageBytes (sizeof (QMXProgramPreset)) + kAttributeImageAllowance)
                       + UndoImage::maxImageBytes (sizeof (float) * QMXUndoHub::kParameterBlockValues)
                       + (withProject ? UndoImage::maxImageBytes (QMXProjectPreset::getSoundBytes()) : 0);
    return 2 * one;
}

//==============================================================================
namespace
{
std::vector<int> allTracks()
{
    std::vector<int> tracks;
    for (int track = 0; track < QMXPreset::kTracks; ++track)
        tracks.push_back (track);
    return tracks;
}
} // namespace

QMXLoadKitAction::QMXLoadKitAction (QMXUndoHub* hub, QMXPatternRecallInfoReader* clearedPatterns)
    : QMXSoundLoadAction (hub, allTracks(), true, "\nLoad Kit"), mPatterns (clearedPatterns)
{
    if (mPatterns != nullptr)
        mPatternsBefore.takePatterns (*mPatterns);
    mKitBefore = kitName();
}

bool QMXLoadKitAction::undo()
{
    // The patterns first: the kit's push then plays them with the old kit.
    mPatternsUndone = true;
    restorePatterns (mPatternsAfter, mPatternsBefore);
    // The name is read before setKitName overwrites it, and the old one is set before the base
    // class pushes the kit.
    mKitAfter = kitName();
    setKitName (mKitBefore);
    return QMXSoundLoadAction::undo();
}

bool QMXLoadKitAction::perform()
{
    // The base class keeps its own flag private, so this part needs one too; it guards the kit
    // name as well as the patterns. mPatternsBefore is taken anew here, so pattern edits made
    // between undo and redo return with the next undo.
    if (mPatternsUndone)
    {
        restorePatterns (mPatternsBefore, mPatternsAfter);
        setKitName (mKitAfter);
    }
    return QMXSoundLoadAction::perform();
}

juce::String QMXLoadKitAction::kitName() const
{
    auto* preset = mHub != nullptr ? mHub->getCurrentProjectPreset() : nullptr;
    return preset != nullptr ? preset->getAttribute (kKitAttribute) : juce::String();
}

void QMXLoadKitAction::setKitName (const juce::String& name)
{
    auto* preset = mHub != nullptr ? mHub->getCurrentProjectPreset() : nullptr;
    if (preset == nullptr)
        return;
    // No name means no attribute, rather than one with empty text.
    if (name.isEmpty())
        preset->removeAttribute (kKitAttribute, {});
    else
        preset->setAttribute (kKitAttribute, name, true);
}

void QMXLoadKitAction::restorePatterns (UndoImage& take, const UndoImage& restore)
{
    if (mPatterns == nullptr)
        return;
    // Taken again each time: the patterns may have been edited since.
    restorePatternImage (mHub != nullptr ? mHub->getPatternMemoryWriter() : nullptr, &take, restore, *mPatterns);
    if (mHub != nullptr)
        mHub->notifyPatternChanged (16, 39);
}

void QMXLoadKitAction::reloadEngine()
{
    if (mHub != nullptr)
        mHub->reloadKitAfterUndo();
}

//==============================================================================
QMXLoadInstrumentAction::QMXLoadInstrumentAction (QMXUndoHub* hub, int track)
    : QMXSoundLoadAction (hub, { track }, false, "\nLoad Instrument")
{
}

QMXLoadInstrumentAction::QMXLoadInstrumentAction (QMXUndoHub* hub, int firstTrack, int secondTrack)
    : QMXSoundLoadAction (hub, { firstTrack, secondTrack }, false, "\nLoad Instrument")
{
}

QMXLoadInstrumentAction::~QMXLoadInstrumentAction()
{
    // A timer callback uses mPendingReloads, which is destroyed before the Timer base, so the
    // timer must stop first. Tracks still waiting are not pushed.
    stopTimer();
}

void QMXLoadInstrumentAction::reloadEngine()
{
    if (mHub == nullptr)
        return;
    // Replaces whatever an earlier undo or redo left waiting, so old entries do not pile up.
    // reloadPending uses mHub unchecked and relies on the test above.
    mPendingReloads = getTracks();
    reloadPending();
}

void QMXLoadInstrumentAction::reloadPending()
{
    // A track leaves the queue only once the hub accepts it, and the first refusal ends the loop,
    // which keeps the order. With { 2, 5 }, if 2 is accepted and 5 refused, 5 stays and the timer
    // asks for it again.
    while (! mPendingReloads.empty() && mHub->reloadTrackAfterUndo (mPendingReloads.front()))
        mPendingReloads.erase (mPendingReloads.begin());
    if (mPendingReloads.empty())
        stopTimer();
    else if (! isTimerRunning())
        startTimer (kPendingReloadMs);
}

void QMXLoadInstrumentAction::timerCallback()
{
    reloadPending();
}

//==============================================================================
QMXSampleLoadAction::QMXSampleLoadAction (QMXUndoHub* hub, const juce::File& file, int track, int layer,
                                          int switchKind, int storeInPreset)
    : QMXUndoableAction (hub), mNewFile (file),
      mValid (track >= 0 && track < QMXPreset::kTracks && layer >= 0 && layer < QMXPreset::kSampleLayers),
      mTrack (static_cast<uint8_t> (mValid ? track : 0)), mLayer (static_cast<uint8_t> (mValid ? layer : 0)),
      mSwitchKind (switchKind != 0), mStoreInPreset (storeInPreset != 0)
{
    // Read now, as the load will replace it. A path that is not absolute leaves mPreviousFile
    // empty while mPreviousEmpty is false, so undo shows the message instead of unloading the
    // layer.
    const auto previous = mHub != nullptr && mValid ? mHub->getSamplePath (track, layer) : juce::String();
    mPreviousEmpty = previous.isEmpty();
    if (! mPreviousEmpty && juce::File::isAbsolutePath (previous))
        mPreviousFile = juce::File (previous);
}

juce::String QMXSampleLoadAction::getDescription()
{
    // Asks the disk at each call, as perform does, so the text follows what perform would do at
    // that moment.
    return mNewFile.existsAsFile() ? "Load sample" : "Unload sample";
}

void QMXSampleLoadAction::load (const juce::File& file)
{
    // The hub hands the length back here and it is dropped; callers ask the hub to update the
    // length parameter afterwards. They have also checked mHub.
    int lengthMs = 0;
    mHub->loadSample (mTrack, mLayer, 0, 0, kSampleKind, file, mSwitchKind, mStoreInPreset, lengthMs);
}

bool QMXSampleLoadAction::perform()
{
    // A request for no such track or layer loads nothing and is not kept.
    if (! mValid)
        return false;
    if (mHub != nullptr)
    {
        if (mNewFile.existsAsFile())
            load (mNewFile);
        else
            mHub->unloadSample (mTrack, mLayer);
        mHub->updateSampleLengthParameter (mTrack);
    }
    showActionText ("Redo " + getDescription(), true);
    return true;
}

// Answers true even when the earlier file is missing, because juce::UndoManager clears its whole
// history when an undo answers false.
bool QMXSampleLoadAction::undo()
{
    if (mHub != nullptr)
    {
        if (mPreviousEmpty)
        {
            // The layer was empty before the load: empty again.
            mHub->unloadSample (mTrack, mLayer);
            mHub->updateSampleLengthParameter (mTrack);
        }
        else if (mPreviousFile.existsAsFile())
        {
            load (mPreviousFile);
            mHub->updateSampleLengthParameter (mTrack);
        }
        else
        {
            // The earlier file is gone: the layer keeps what it holds, and
            // the entry stays undone so a redo loads the new file again.
            mHub->showMessageBox (0, "Error", "Can not find file", {});
        }
    }
    showActionText ("Undo " + getDescription(), true);
    return true;
}

void QMXSampleLoadAction::showActionText (const juce::String& text, bool flag)
{
    if (mHub == nullptr)
        return;
    sendControllerText (text, flag);
    if (mHub->hasEditor())
        mHub->onPresetLoading (mTrack);
}

} // namespace KORVANE_TAVIK_LOWBREL
