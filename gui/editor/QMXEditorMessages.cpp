// The editor's GUI-message handler: each request of the views becomes a hub
// call, a parameter write, a pattern-memory edit through the edit path, a
// view change or a window.

#include "gui/editor/QMXEditorComponent.h"

#include "gui/editor/QMXContentComponent.h"
#include "gui/editor/QMXEditorPopUps.h"
#include "plugin/QMXGuiMessageActions.h"
#include "gui/editor/QMXParameterAssignPanel.h"
#include "gui/panels/PluginEditorWindow.h"
#include "gui/toolkit/KWGuiMessage.h"

#include "data/preset/QMXPreset.h"
#include "data/preset/QMXPresetNaming.h"
#include "engine/sequencer/QMXPatternEditPath.h"
#include "platform/QMXDialogs.h"
#include "plugin/QMXUIEventManager.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

namespace editor_messages
{
namespace message
{
// These ids are what handleGuiMessage switches on; an id with no case there reaches the default
// and changes nothing.
constexpr int trackChanged = 0;
constexpr int recallPattern = 2;
constexpr int loadSampleFile = 4;
constexpr int setSampleRoot = 5;
constexpr int previewInstrument = 6;
constexpr int setEffectType = 7;
constexpr int setEffectParameter = 8;
constexpr int setModuleParameter = 9;
constexpr int showDrawer = 10;
constexpr int showInstrumentEdit = 11;
constexpr int showLibrary = 12;
constexpr int openPresetEditor = 13;
constexpr int openAssignWindow = 14;
constexpr int libraryRequest = 15;
constexpr int loadInstrument = 16;
constexpr int moveCopySwap = 17;
constexpr int stopPreview = 21;
constexpr int padPressure = 23;
constexpr int loadSlices = 26;
constexpr int loadSampleGridLine = 29;
constexpr int resetTrack = 30;
constexpr int motionMenu = 31;
constexpr int showMixer = 32;
constexpr int startAudioExport = 41;
constexpr int setLayerMode = 44;
constexpr int fitEnvelopeMacros = 45;
} // namespace message

// Parameter ids. The "First" ones open a run with one parameter per instrument, and the
// instrument's index is added: grid rows take 1602 to 1617, so the columns start right behind at
// 1618.
constexpr int kParamCopyEraseMode = 3203;
constexpr int kParamQueuedBank = 2557;
constexpr int kParamQueuedPattern = 2558;
constexpr int kParamBank = 2555;
constexpr int kParamPattern = 2556;
constexpr int kParamSoundDesignerMode = 3250;
constexpr int kParamFirstLayerMode = 2391;
constexpr int kParamFirstGridRows = 1602;
constexpr int kParamFirstGridColumns = 1618;
// Also the highest mode handleLayerMode accepts, so a mode added above it needs that range check
// changed too.
constexpr int kThresholdLayerMode = 4;
constexpr int kPhysicalModelKind = 2;
constexpr int kSampleKind = 3;
constexpr int kTracks = 16;
// One past the last track index 15, so it cannot be confused with a single track when handed to
// postTrackChanged.
constexpr int kAllTracks = 16;
constexpr int kSampleLayers = 6;
constexpr int kStripEffects = 2;
constexpr int kMasterStrip = 18;

/** The hub's owner of a mixer strip's two effects (a track's inserts, the
    master pair); -1 for strips without two (the returns). */
int effectOwnerOfStrip (int strip) noexcept
{
    // Strip 0 becomes owner 1 and strip 15 becomes owner 16, which leaves owner 0 free for the
    // master.
    if (strip >= 0 && strip < kTracks)
        return strip + 1;
    return strip == kMasterStrip ? 0 : -1;
}

// These values arrive in the messages and, less one, index the operation names in
// moveCopySwapConfirmation, so they must stay 1 to 3 in this order.
constexpr int kMove = 1, kCopy = 2, kSwap = 3;
// The same holds here: the value less one picks the unit's name in the confirmation text, so a new
// kind needs an entry there and in unitCount.
constexpr int kWhatPatterns = 1, kWhatBanks = 2, kWhatInstruments = 3, kWhatParts = 4, kWhatInsertFx = 5,
              kWhatTracks = 6;

// Keeps the low eight bits and does not clamp: 256 becomes 0 and -1 becomes 255.
int byteOf (int value) noexcept { return static_cast<uint8_t> (value); }
// Keeps the low sixteen bits as a signed value, so -1 stays -1 while 65535 also becomes -1.
int wordOf (int value) noexcept { return static_cast<int16_t> (value); }
bool inRange (int value, int count) noexcept { return value >= 0 && value < count; }

/** The message's ints, or false when it carries fewer than `count`. */
bool hasInts (const KWGuiMessage& m, int count) noexcept
{
    // Every case must pass this test before it indexes the ints, as the array may be null as well
    // as too short.
    return m.mInts != nullptr && m.mNumInts >= count;
}

juce::String bankLetter (int bank)
{
    // Bank 0 gives "A" and bank 3 gives "D".
    return juce::String::charToString (static_cast<juce::juce_wchar> ('A' + bank));
}

/** How many units of a kind there are (0: none the edit path moves). */
int unitCount (int what) noexcept
{
    // moveCopySwapConfirmation checks both indexes against this count, and a count of 0 makes it
    // refuse the kind altogether.
    switch (what)
    {
        case kWhatPatterns: return 16;
        case kWhatBanks: return 4;
        case kWhatInstruments: return kTracks;
        case kWhatParts: return 4;
        case kWhatTracks: return kTracks;
        case kWhatInsertFx: return kStripEffects;
        default: return 0;
    }
}
} // namespace editor_messages

//==============================================================================
void QMXEditorComponent::handleGuiMessage (int messageId, KWGuiMessage* m)
{
    using namespace editor_messages;
    if (m == nullptr)
        return;
    // Fetched once for the whole message; a test may have put its own object in place through
    // setGuiMessageActions.
    auto& act = actions();
    // May be null here, which is harmless until a case reads it behind hasInts.
    const auto* ints = m->mInts;
    switch (messageId)
    {
        case message::recallPattern:
            if (! hasInts (*m, 2))
                break;
            // i0 the pattern, i1 its bank: in the copy and erase modes only the pattern.
            if (const int mode = intParameter (kParamCopyEraseMode); mode != 1 && mode != 2)
                act.setParameterValue (kParamQueuedBank, static_cast<float> (ints[1]), true, true, true, false, true,
                                       false, true);
            // Written in every mode, and after the bank when that is sent: ints 5 and 2 queue bank
            // 2, then pattern 5.
            act.setParameterValue (kParamQueuedPattern, static_cast<float> (ints[0]), true, true, true, false, true,
                                   false, true);
            break;

        case message::loadSampleFile:
            // A message of this id that is not the file kind, or has fewer than four ints, is
            // dropped without a word.
            if (auto* fileMessage = dynamic_cast<KWGuiMessageWithFile*> (m); fileMessage != nullptr && hasInts (*m, 4))
                act.loadSampleFile (fileMessage->mFile, ints[0], ints[1], ints[2], ints[3]);
            break;

        case message::setSampleRoot:
            // The folder must exist: a missing path or a plain file stops here, before
            // loadSampleSetFromFolder would record it as the instrument's root.
            if (auto* fileMessage = dynamic_cast<KWGuiMessageWithFile*> (m);
                fileMessage != nullptr && hasInts (*m, 1) && fileMessage->mFile.isDirectory())
                loadSampleSetFromFolder (ints[0], fileMessage->mFile);
            break;

        case message::previewInstrument:
            if (hasInts (*m, 2))
                act.previewInstrument (byteOf (ints[0]), byteOf (ints[1]));
            break;

        case message::setEffectType:
            // A negative strip must go no further: -1 would pass the track test below and, with 1
            // added, become owner 0, the master's. Traced through the branches, strip 3 slot 1 is
            // owner 4 slot 1, strip 16 slot 0 is owner 0 slot 2, strip 16 slot 1 and strip 17 are
            // owner 0 slot 3, and strip 18 keeps its slot under owner 0.
            if (! hasInts (*m, 3) || ints[0] < 0)
                break;
            // Each return strip has one effect: 17 the second return's
            // whatever slot it names; 16 is also the effect window of both
            // returns, whose slot 1 is the second return.
            if (ints[0] < kTracks)
                act.setEffectType (ints[0] + 1, ints[1], false, true, wordOf (ints[2]));
            else if (ints[0] < 18)
                act.setEffectType (0, ints[0] == 17 || ints[1] == 1 ? 3 : 2, false, true, wordOf (ints[2]));
            else
                act.setEffectType (0, ints[1], false, true, wordOf (ints[2]));
            break;

        case message::setEffectParameter:
            // The three indexes are cut to a byte, but the value to a signed word, so negative
            // values survive.
            if (hasInts (*m, 4))
                act.setEffectParameter (byteOf (ints[0]), byteOf (ints[1]), byteOf (ints[2]), wordOf (ints[3]));
            break;

        case message::setModuleParameter:
            if (hasInts (*m, 4))
                act.setModuleParameter (byteOf (ints[0]), byteOf (ints[1]), byteOf (ints[2]), wordOf (ints[3]), true);
            break;

        case message::showDrawer:
            if (! hasInts (*m, 2))
                break;
            // For the sequencer drawer the second int is both switch and page: 0 closes it, 1
            // opens page 0, and 2 or more opens the page of that number. Page 1 is therefore out
            // of reach here and is opened by motionMenu. For the screen drawer it is a plain
            // switch, with page 0.
            if (ints[0] == 0)
                showMainPanel();
            else if (ints[0] == 1)
                showSequencerDrawer (ints[1] != 0, ints[1] == 1 ? 0 : ints[1]);
            else if (ints[0] == 2)
                showScreenDrawer (ints[1] != 0, 0);
            break;

        // The top panel hears this too and shows the drum's edit with the
        // drums it shows: the page's own reset to drums 1-8 would undo an
        // all-drums view, at once or at the end of the slide.
        case message::showInstrumentEdit: showScreenDrawer (true, QMXContentComponent::instrumentEditAsShown); break;
        // The library and the mixer are pages 2 and 1 of the same screen drawer, and these
        // messages need no ints.
        case message::showLibrary: showScreenDrawer (true, 2); break;
        case message::showMixer: showScreenDrawer (true, 1); break;

        case message::openPresetEditor:
            if (hasInts (*m, 1))
                openPresetEditor (byteOf (ints[0]));
            break;

        case message::openAssignWindow:
            // A track or macro out of range opens nothing.
            if (hasInts (*m, 2))
                openParameterAssignWindow (this, mChunkManager, ints[0], ints[1]);
            break;

        case message::libraryRequest: handleLibraryRequest (*m); break;
        case message::loadInstrument: handleLoadInstrument (*m); break;

        case message::moveCopySwap:
        case message::resetTrack:
            // Asked later, never inside the call that delivered the message:
            // its sender (or a loader waiting on it) must not wait for the user.
            if (hasInts (*m, 4))
            {
                // The ints are copied, so the later question does not depend on the message still
                // existing. They start at zero, so a reset sent with four ints names lane 0.
                PendingConfirmation pending { messageId, {} };
                // A move of effects without its strip names none (never strip 0).
                if (messageId == message::moveCopySwap)
                    pending.ints.fill (-1);
                // Between four and five ints are copied: fewer were refused above, and more would
                // run past the array. A move sent with four keeps -1 as its strip.
                std::copy_n (ints, std::min (m->mNumInts, 5), pending.ints.begin());
                mPendingConfirmations.push_back (pending);
                // Starting the timer again only restarts it, so several messages before it fires
                // share one tick; askPendingConfirmations then works through the whole queue.
                startTimer (confirmationTimer, 1);
            }
            break;

        case message::stopPreview:
            if (hasInts (*m, 1))
                act.stopInstrumentPreview (byteOf (ints[0]));
            break;

        case message::padPressure:
            if (hasInts (*m, 2))
                act.sendPadPressure (byteOf (ints[0]), byteOf (ints[1]));
            break;

        case message::loadSlices: handleLoadSlices (*m); break;

        case message::loadSampleGridLine:
            // The cast gives null when the current preset is not a QMXPreset, and that null is
            // handed on.
            if (hasInts (*m, 4))
                act.loadSampleGridLine (dynamic_cast<QMXPreset*> (mCurrentPreset), ints[0], ints[1] != 0, ints[2],
                                        ints[3]);
            break;

        case message::motionMenu:
            if (! hasInts (*m, 3))
                break;
            // With 0 the menu opens the sequencer drawer at page 1. With 1 it sets the motion of
            // the parameter in the second int, where a third int of 0 switches it on and any other
            // value switches it off.
            if (ints[0] == 0)
                showSequencerDrawer (true, 1);
            else if (ints[0] == 1)
                setMotionEnabled (ints[1], ints[2] == 0);
            break;

        case message::startAudioExport: handleAudioExport (*m); break;

        case message::setLayerMode:
            if (hasInts (*m, 2))
                handleLayerMode (ints[0], ints[1]);
            break;

        case message::fitEnvelopeMacros:
            if (hasInts (*m, 1))
                act.fitEnvelopeMacrosToLongestSample (ints[0]);
            break;

        default:
            break;
    }
}

// The first int chooses the loader: 6 a bank, 5 a pattern, 2 a kit with its optional flag, and any
// other value a plain preset load. Each kind checks its own length, so a message too short for its
// loader does nothing.
void QMXEditorComponent::handleLibraryRequest (KWGuiMessage& m)
{
    using namespace editor_messages;
    if (! hasInts (m, 2))
        return;
    auto* withListing = dynamic_cast<KWGuiMessageWithListing*> (&m);
    // Stays null when the message type carries no listing; the loaders are called all the same and
    // get the null.
    auto* listing = withListing != nullptr ? withListing->mListing : nullptr;
    const auto* i = m.mInts;
    auto& act = actions();
    switch (i[0])
    {
        case 6:
            if (hasInts (m, 4))
                act.loadBankFromLibrary (byteOf (i[0]), i[1], listing, byteOf (i[2]), byteOf (i[3]));
            break;
        case 5:
            if (hasInts (m, 6))
                act.loadPatternFromLibrary (byteOf (i[0]), i[1], listing, byteOf (i[2]), byteOf (i[3]), byteOf (i[4]),
                                            byteOf (i[5]));
            break;
        // The only kind whose third int counts; the default case passes false even if one was
        // sent.
        case 2:
            // A sender that leaves out the flag means the whole kit as listed.
            act.loadPreset (i[0], i[1], listing, hasInts (m, 3) && i[2] != 0);
            break;
        default:
            act.loadPreset (i[0], i[1], listing, false);
            break;
    }
}

// Handles two shapes of the request. With a listing, the second int goes along with it. Without
// one, three ints are needed and the last two change places in the call: ints 7, 1, 4 call
// loadInstrumentFromLibrary (7, 4, 1). A listing message that is too short does not fall through
// to the second shape.
void QMXEditorComponent::handleLoadInstrument (KWGuiMessage& m)
{
    using namespace editor_messages;
    const auto* i = m.mInts;
    if (auto* withListing = dynamic_cast<KWGuiMessageWithListing*> (&m))
    {
        if (hasInts (m, 2))
            actions().loadInstrument (i[0], byteOf (i[1]), withListing->mListing);
    }
    else if (hasInts (m, 3))
    {
        actions().loadInstrumentFromLibrary (i[0], byteOf (i[2]), byteOf (i[1]));
    }
}

void QMXEditorComponent::handleLoadSlices (KWGuiMessage& m)
{
    using namespace editor_messages;
    auto* files = dynamic_cast<KWGuiMessageWithMultipleFilename*> (&m);
    if (files == nullptr)
        return;
    auto& act = actions();
    // File t belongs to track t, so three files touch tracks 0 to 2 and leave the others as they
    // are. Each track is asked to become a sample instrument and given its defaults before any
    // file is loaded; defaults applied after the load could overwrite what it set.
    for (int t = 0; t < kTracks && t < files->mFilenames.size(); ++t)
    {
        act.requestTrackProgramChange (t, kSampleKind);
        applySampleDefaults (t);
    }
    // One call takes the whole list, not one call per track.
    act.loadSamplesIntoTracks (files->mFilenames);
    // Comes after the load has been requested, so the content is handed the preset again with the
    // new kinds in place.
    mContent->setKitPreset (mCurrentPreset);
}

void QMXEditorComponent::handleAudioExport (KWGuiMessage& m)
{
    using namespace editor_messages;
    auto* files = dynamic_cast<KWGuiMessageWithMultipleFilename*> (&m);
    // All three ints are required up front, as the third is read only after the export has been
    // started.
    if (files == nullptr || files->mFilenames.isEmpty() || ! hasInts (m, 3))
        return;
    // A name that is no full path names no file to write.
    const auto& name = files->mFilenames[0];
    if (! juce::File::isAbsolutePath (name))
        return;
    // Only the first file name is used; the first two ints go to the export and the third only to
    // its pop-up.
    actions().startAudioExport (juce::File (name), m.mInts[0], m.mInts[1]);
    mExportPopUp->setHold (m.mInts[2] != 0);
}

void QMXEditorComponent::handleLayerMode (int instrument, int mode)
{
    using namespace editor_messages;
    // Any other instrument would name a parameter of something else.
    if (! inRange (instrument, kTracks) || ! inRange (mode, kThresholdLayerMode + 1))
        return;
    // Instrument 3 gives 2391 + 3 = 2394.
    const int id = kParamFirstLayerMode + instrument;
    // Must be read before the write at the end: afterwards it would equal the new mode and neither
    // cable change would be noticed.
    const int current = intParameter (id);
    // The gate goes out in the threshold mode and back when leaving it; a
    // mode set again changes nothing of the cables.
    if (current == kThresholdLayerMode && mode != kThresholdLayerMode)
        actions().connectEnvelopeGate (instrument);
    else if (current != kThresholdLayerMode && mode == kThresholdLayerMode)
        actions().disconnectEnvelopeGate (instrument);
    // Written even when the mode is unchanged, and with the GUI told, so the views showing this
    // parameter follow.
    setParameter (2, id, static_cast<float> (mode), true, false, false);
}

void QMXEditorComponent::openPresetEditor (int trackIndex)
{
    using namespace editor_messages;
    // With the sound designer mode at 0 the request is ignored, but a window already open is left
    // alone.
    if (getParameter (kParamSoundDesignerMode) == 0.0f)
        return;
    // Made on first use and kept, so later requests only point the same window at another track.
    if (mPresetEditor == nullptr)
        mPresetEditor = std::make_unique<PluginEditorWindow> (this, mChunkManager, mHub);
    // The track is set before the window is shown, so it does not appear with the previous one.
    mPresetEditor->setProgramIndex (trackIndex);
    mPresetEditor->setVisible (true);
}

//==============================================================================
void QMXEditorComponent::loadSampleSetFromFolder (int instrument, const juce::File& folder)
{
    using namespace editor_messages;
    // Null when there is no current preset or it is of another class; nothing is recorded or
    // loaded then.
    auto* preset = dynamic_cast<QMXPreset*> (mCurrentPreset);
    if (preset == nullptr || ! inRange (instrument, kTracks))
        return;
    // Recorded before any file is looked for, so the instrument keeps the new folder even if no
    // sample in it matches.
    preset->setInstrumentAttribute (instrument, "ROOT_PATH", folder.getFullPathName(), true);
    preset->setInstrumentAttribute (instrument, "SAMPLE_PACKED", "False", true);
    // Instrument 2 reads its rows from 1604 and its columns from 1620. Either being 0 leaves the
    // loops below with nothing to load.
    const int rows = intParameter (kParamFirstGridRows + instrument);
    const int columns = intParameter (kParamFirstGridColumns + instrument);
    // Builds keys such as "PARAM1_SAMPLE_VAL_0". Text that does not start with a number reads as
    // 0, so an absent value still leads to a file lookup, with 0 in its place.
    const auto value = [&] (const char* key, int index) {
        return preset->getInstrumentAttribute (instrument, juce::String (key) + "_" + juce::String (index)).getIntValue();
    };

    auto& act = actions();
    // Collected over all layers and cells, since the envelope is fitted once for the whole set.
    int longest = 0;
    for (int layer = 0; layer < kSampleLayers; ++layer)
        for (int j = 0; j < rows; ++j)
            for (int k = 0; k < columns; ++k)
            {
                // The first value belongs to the row and the second to the column. With 3 rows, 4
                // columns and 6 layers this looks for 72 files, and those not found are skipped.
                const int a = value ("PARAM1_SAMPLE_VAL", j), b = value ("PARAM2_SAMPLE_VAL", k);
                const auto file = QMXPresetNaming::findNumberedSampleFile (folder, a, b, layer);
                // Extensions as any file system writes them: ".WAV" too.
                if (! file.existsAsFile() || ! file.hasFileExtension ("wav;aif;aiff"))
                    continue;
                // The grid cell is the pair's place (j, k), as the grid's own
                // loads give it; a and b only name the file.
                int lengthMs = 0;
                // The length comes back through the last argument. It starts at 0 for each file,
                // so a load that reports none cannot repeat the previous file's length.
                act.loadSample (byteOf (instrument), byteOf (layer), byteOf (j), byteOf (k), kPhysicalModelKind, file,
                                false, false, lengthMs);
                longest = std::max (longest, lengthMs);
            }
    // Runs once after the loops, also when no file was loaded; the length is then 0.
    act.fitEnvelopeMacrosToSample (instrument, longest, -1, true);
}

//==============================================================================
QMXEditorComponent::Confirmation QMXEditorComponent::moveCopySwapConfirmation (int operation, int what, int from,
                                                                               int to)
{
    using namespace editor_messages;
    // This is also the validity check for runMoveCopySwap: an empty title means there is nothing
    // to ask and nothing to do. It must come before the arrays below are indexed.
    const int count = unitCount (what);
    if (operation < kMove || operation > kSwap || count == 0 || ! inRange (from, count) || ! inRange (to, count)
        || from == to)
        return {};
    const char* operations[] = { "Move", "Copy", "Swap" };
    const char* kinds[] = { " patterns ", " banks ", " instruments ", " sequencer parts ", " insert FXs ",
                            " sequencer tracks " };
    // Operation 2 on kind 1 gives "Copy patterns "; the trailing space separates it from the
    // unit's name in the message.
    const juce::String title = juce::String (operations[operation - 1]) + kinds[what - 1];

    // Names a unit as the user counts it, from 1: pattern index 4 in bank 1 is "B5", and part
    // index 1 is steps "17-32".
    const auto unitText = [this, what] (int index) -> juce::String {
        switch (what)
        {
            case kWhatPatterns: return bankLetter (intParameter (kParamBank)) + juce::String (index + 1);
            case kWhatBanks: return bankLetter (index);
            case kWhatInstruments:
                return QMXPresetNaming::getInstrumentName (dynamic_cast<QMXPreset*> (mCurrentPreset), index);
            case kWhatParts: return juce::String (16 * index + 1) + "-" + juce::String (16 * index + 16);
            default: return juce::String (index + 1);
        }
    };
    const juce::String joining = operation == kSwap ? " and " : " to ";
    // Only the title is put in lower case, so names keep theirs: "copy patterns B5 to B6 ?".
    return { title, "Are you sure you want to\n" + title.toLowerCase() + unitText (from) + joining + unitText (to)
                        + " ?\n" };
}

QMXEditorComponent::Confirmation QMXEditorComponent::resetConfirmation (int what)
{
    using namespace editor_messages;
    const char* titles[] = { "Reset track", "Reset track automations", "Reset current automation" };
    // Kinds 2 to 4 map to titles 0 to 2; this test keeps the index inside the array, and its empty
    // result makes runResetTrack stop.
    if (what < 2 || what > 4)
        return {};
    // The question mark and line break are part of the title, so the message built from it ends
    // with them too.
    const juce::String title = juce::String (titles[what - 2]) + " ?\n";
    return { title, "Are you sure you want to " + title };
}

void QMXEditorComponent::askPendingConfirmations()
{
    using namespace editor_messages;
    // No modal box inside a push or an abort, whose loop runs the timers,
    // nor inside another box.
    if (mConfirming || QMXUIEventManager::isInsideLoadLoop())
        return;
    // Not reached while a load loop or a box is running. The early return leaves the repeating
    // timer on, so the question is tried again at the next tick and is not lost.
    stopTimer (confirmationTimer);
    // A modal box runs the message loop, in which the host may close and delete this editor.
    const juce::Component::SafePointer<QMXEditorComponent> alive (this);
    while (! mPendingConfirmations.empty())
    {
        // Copied and removed before the box opens: while it is up, new messages can be added and
        // move the vector's storage, which would leave a reference dangling.
        const auto pending = mPendingConfirmations.front();
        mPendingConfirmations.erase (mPendingConfirmations.begin());
        mConfirming = true;
        // Only these two ids are ever queued, so the other one is a reset.
        if (pending.messageId == message::moveCopySwap)
            runMoveCopySwap (pending.ints);
        else
            runResetTrack (pending.ints);
        // Must come before any member is touched, the flag below included.
        if (alive == nullptr)
            return;
        mConfirming = false;
    }
}

void QMXEditorComponent::runMoveCopySwap (const std::array<int, 5>& i)
{
    using namespace editor_messages;
    const int operation = i[0], what = i[1], from = i[2], to = i[3], strip = i[4];
    // Effects name their strip: none named, nothing to ask.
    if (what == kWhatInsertFx && effectOwnerOfStrip (strip) < 0)
        return;
    // Checks operation, kind and indexes, so the box opens only for a request that can be carried
    // out.
    const auto confirmation = moveCopySwapConfirmation (operation, what, from, to);
    if (confirmation.title.isEmpty())
        return;
    const juce::Component::SafePointer<QMXEditorComponent> alive (this);
    // Blocks until the user answers; the editor may be gone by then, so the pointer is tested
    // before the answer is used.
    const bool yes = showOkCancelBox (0, confirmation.title, confirmation.message, "Yes", "No",
                                      QMXDialogs::getAlertLookAndFeel());
    if (alive == nullptr || ! yes)
        return;
    confirmMoveCopySwap (operation, what, from, to, strip);
    // Done for each kind, while the track notice below is left out for instruments and effects,
    // which do not go through the pattern memory's edit path.
    mContent->setKitPreset (mCurrentPreset);
    // The sequencer views show what the memory holds now.
    if (what != kWhatInstruments && what != kWhatInsertFx)
        postTrackChanged (kAllTracks);
}

void QMXEditorComponent::confirmMoveCopySwap (int operation, int what, int from, int to, int strip)
{
    using namespace editor_messages;
    // Checked again because this method is public and can be called without the question.
    if (operation < kMove || operation > kSwap)
        return;
    if (what == kWhatInsertFx)
    {
        // A return strip or an unnamed one gives -1 and changes nothing; owner 0, the master, is
        // valid.
        const int owner = effectOwnerOfStrip (strip);
        if (owner >= 0 && inRange (from, kStripEffects) && inRange (to, kStripEffects) && from != to)
            actions().moveCopySwapEffects (operation, owner, from, to);
        return;
    }
    if (what == kWhatInstruments)
    {
        auto& act = actions();
        if (! inRange (from, kTracks) || ! inRange (to, kTracks))
            return;
        if (operation == kMove)
            act.moveInstrument (from, to);
        else if (operation == kCopy)
            act.copyInstrument (from, to);
        else
            act.swapInstruments (from, to);
        return;
    }
    // Instruments and effects were dealt with above and need no edit path; everything from here on
    // does.
    auto* edits = mHub != nullptr ? mHub->getPatternEdits() : nullptr;
    if (edits == nullptr)
        return;
    // Patterns are units of this bank, and parts and tracks are units of this pattern; a bank
    // operation uses neither value.
    const int bank = intParameter (kParamBank), pattern = intParameter (kParamPattern);
    using Path = QMXPatternEditPath;
    // Chooses one of three member functions by operation. The three must share a common type, so
    // the move, copy and swap of one kind need the same signature.
    const auto pick = [operation] (auto move, auto copy, auto swap) {
        return operation == kMove ? move : operation == kCopy ? copy : swap;
    };
    switch (what)
    {
        // The bank is given for source and target alike, so this stays inside the current bank:
        // moving 3 to 7 in bank 1 calls movePattern (1, 3, 1, 7).
        case kWhatPatterns:
            (edits->*pick (&Path::movePattern, &Path::copyPattern, &Path::swapPatterns)) (bank, from, bank, to);
            break;
        case kWhatBanks: (edits->*pick (&Path::moveBank, &Path::copyBank, &Path::swapBanks)) (from, to); break;
        case kWhatParts:
            (edits->*pick (&Path::movePart, &Path::copyPart, &Path::swapParts)) (bank, pattern, from, to);
            break;
        case kWhatTracks:
            (edits->*pick (&Path::moveTrack, &Path::copyTrack, &Path::swapTracks)) (bank, pattern, from, to);
            break;
        default: break;
    }
}

void QMXEditorComponent::runResetTrack (const std::array<int, 5>& i)
{
    using namespace editor_messages;
    // Here the kind comes first and the track second, unlike a move, whose first int is the
    // operation. The lane matters only to kind 4.
    const int what = i[0], track = i[1], bank = i[2], pattern = i[3], lane = i[4];
    const auto confirmation = resetConfirmation (what);
    auto* edits = mHub != nullptr ? mHub->getPatternEdits() : nullptr;
    // Everything is checked before the box, so the user is not asked about a reset that could not
    // run.
    if (confirmation.title.isEmpty() || edits == nullptr || ! inRange (track, kTracks) || ! inRange (bank, 4)
        || ! inRange (pattern, 16))
        return;
    const juce::Component::SafePointer<QMXEditorComponent> alive (this);
    const bool ok = showOkCancelBox (0, confirmation.title, confirmation.message, {}, {},
                                     QMXDialogs::getAlertLookAndFeel());
    if (alive == nullptr || ! ok)
        return;
    bool changed = false;
    // The kind is tested first, so just one clear runs, and its result is kept in the same
    // condition. If it changed something, the host is sent the track's parameters again, or for
    // kind 4 only the one lane's.
    if (what == 2 && (changed = edits->clearTrack (bank, pattern, track)))
        resendTrackParameters (track);
    else if (what == 3 && (changed = edits->clearTrackMotion (bank, pattern, track)))
        resendTrackParameters (track);
    else if (what == 4 && (changed = edits->clearTrackLane (bank, pattern, track, lane)))
        resendTrackParameter (track, lane);
    // A clear that found nothing to change leaves the views alone.
    if (changed)
        postTrackChanged (track);
}

} // namespace KORVANE_TAVIK_LOWBREL
