// The filter manager's loader services: what the background loaders change
// in the working project, on their own thread.

#include "library/QMXPresetFilterManager.h"

#include "data/files/AtomicFileWrite.h"
#include "data/pattern/PatternMemoryWriter.h"
#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "data/preset/PresetChunkInterface.h"
#include "data/preset/QMXPreset.h"
#include "engine/kernel/ParameterReaderInterface.h"
#include "platform/MessageThreadHandOver.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// A kit load clears banks 0 to 3, and in each the patterns 0 to kPatternsPerBank - 1.
constexpr int kClearedBanks = 4;
// A track's kind is read at this number plus the track, so track 3 reads parameter 2522.
constexpr int kKindParameterBase = 2519;
constexpr const char* kKitAttribute = "Kit";

/** The current project's header and its modified flag are read by the
    library's views on the message thread: a load on another thread changes
    them there. */
void onMessageThread (const std::function<void()>& work)
{
    // The callers here pass work that captures locals by reference, which holds because the
    // calling thread waits until the message thread has run it.
    MessageThreadHandOver::run (work);
}
} // namespace

// The scratch folder is handed back through the parameter even when the result is null, so that
// withSnapshot can delete whatever a failed save left in it.
std::unique_ptr<KorvanePreset> QMXPresetFilterManager::makeSnapshot (juce::File& folder)
{
    folder = makeScratchFolder ("Snapshot");
    if (folder == juce::File() || mCurrent == nullptr)
        return nullptr;
    auto snapshot = mCurrent.load()->createCopy (folder, {});
    // The folder has to exist before the save. The save takes its payload from mProductChunk, so
    // edits of the working project that were never saved are in the snapshot too.
    if (snapshot == nullptr || ! snapshot->getFolder().createDirectory()
        || snapshot->setFileAndSave (mProductChunk, snapshot->getFile()).failed())
        return nullptr;
    return snapshot;
}

bool QMXPresetFilterManager::loadPattern (KorvanePreset* source, int sourceBank, int targetBank, int sourcePattern,
                                          int targetPattern)
{
    // Held until the event is posted: a thread that takes the lock to switch projects or edit the
    // working copy waits for the whole load. The mutex is recursive, so a caller that already
    // holds it can call this.
    const ScopedHold hold (*this);
    // The cast gives null both for no preset and for one that is no QMXPreset, so either ends in
    // false before anything is touched.
    auto* current = dynamic_cast<QMXPreset*> (mCurrent.load());
    auto* from = dynamic_cast<QMXPreset*> (source);
    if (current == nullptr || from == nullptr)
        return false;
    // A refused source returns here, so listeners hear of a change only when there was one.
    if (! accepted (*from, current->loadPatternInto (mProductChunk, *from, sourceBank, targetBank, sourcePattern,
                                                     targetPattern, onMessageThread)))
        return false;
    postEvent (KorvanePresetFilterManagerListener::currentPresetChanged, mKindId, 0, mCurrent);
    return true;
}

bool QMXPresetFilterManager::loadBank (KorvanePreset* source, int sourceBank, int targetBank)
{
    const ScopedHold hold (*this);
    auto* current = dynamic_cast<QMXPreset*> (mCurrent.load());
    auto* from = dynamic_cast<QMXPreset*> (source);
    if (current == nullptr || from == nullptr)
        return false;
    if (! accepted (*from, current->loadBankInto (mProductChunk, *from, sourceBank, targetBank, onMessageThread)))
        return false;
    postEvent (KorvanePresetFilterManagerListener::currentPresetChanged, mKindId, 0, mCurrent);
    return true;
}

bool QMXPresetFilterManager::loadPatterns (KorvanePreset* source)
{
    const ScopedHold hold (*this);
    auto* from = dynamic_cast<QMXPreset*> (source);
    // Pointers are compared, not ids: for kind 0 the current preset is a private copy, so the
    // library's own preset of the same project still counts as another source.
    if (from == nullptr || source == mCurrent)
        return false;
    auto* current = dynamic_cast<QMXPreset*> (mCurrent.load());
    if (current == nullptr)
        return false;
    // Once the source has been read and checked, the current project's
    // unsaved header edits are dropped.
    const auto dropHeaderEdits = [this, current]
    {
        if (mCatalogue != nullptr)
        {
            // The header is read back first and the modified flag cleared after it, since the flag
            // has nothing left to stand for once the edits are gone.
            mCatalogue->reloadPresetHeader (current);
            mCatalogue->setPresetModified (current, false, false);
        }
    };
    if (! accepted (*from, current->loadPatternsInto (mProductChunk, *from, dropHeaderEdits, onMessageThread)))
        return false;
    postEvent (KorvanePresetFilterManagerListener::currentPresetChanged, mKindId, 0, source);
    return true;
}

bool QMXPresetFilterManager::loadKit (KorvanePreset* source, bool clearPatterns)
{
    const ScopedHold hold (*this);
    auto* current = dynamic_cast<QMXPreset*> (mCurrent.load());
    auto* from = dynamic_cast<QMXPreset*> (source);
    if (current == nullptr || from == nullptr)
        return false;
    if (! accepted (*from, current->loadKitFrom (mProductChunk, *from, onMessageThread)))
        return false;
    auto kitName = from->getAttribute (kKitAttribute);
    if (kitName.isEmpty())
        kitName = from->getName();
    // Reached only after the kit was accepted, so a refused kit leaves the patterns alone. Without
    // a pattern memory the clearing is skipped and the load still succeeds.
    if (clearPatterns && mPatternMemory != nullptr)
    {
        // A pattern a piece, as clearBank clears them.
        std::vector<PatternMemoryWriter::Piece> pieces;
        // Bank and pattern are captured by value: the pieces run after both loops have moved on.
        for (int bank = 0; bank < kClearedBanks; ++bank)
            for (int pattern = 0; pattern < QMXPatternRecallInfoReader::kPatternsPerBank; ++pattern)
                pieces.push_back ([=] (QMXPatternRecallInfoReader& m) { m.clearPattern (bank, pattern, true); });
        writePatternMemory (mPatternWriter, *mPatternMemory, std::move (pieces), 0);
    }
    onMessageThread ([&] { current->setAttribute (kKitAttribute, kitName, true); });
    postEvent (KorvanePresetFilterManagerListener::presetLoaded, 0, 0, mCurrent);
    return true;
}

bool QMXPresetFilterManager::accepted (const KorvanePreset& source, const juce::Result& result)
{
    // The alert names the source's file, as that is the damaged one, not the current project's.
    if (result.failed())
        reportRefusedLoad (source.getFile(), result.getErrorMessage());
    return result.wasOk();
}

// Takes no lock itself, so each caller holds it first. The snapshot and its folder are gone on
// return, and `use` must keep no reference to either.
bool QMXPresetFilterManager::withSnapshot (const std::function<void (QMXPreset& current, QMXPreset& snapshot)>& use)
{
    auto* current = dynamic_cast<QMXPreset*> (mCurrent.load());
    if (current == nullptr)
        return false;
    juce::File folder;
    auto snapshot = makeSnapshot (folder);
    auto* copy = dynamic_cast<QMXPreset*> (snapshot.get());
    if (copy != nullptr)
        use (*current, *copy);
    // Also reached when the snapshot failed, so a half-written folder does not stay behind.
    if (folder != juce::File())
        folder.deleteRecursively();
    return copy != nullptr;
}

void QMXPresetFilterManager::copyInstrument (int from, int to, bool notify)
{
    const ScopedHold hold (*this);
    // The source track is read from the snapshot, not from the working copy that the load is
    // changing. The -1 in the event stands for no second track.
    withSnapshot ([&] (QMXPreset& current, QMXPreset& snapshot) {
        current.loadInstrumentFrom (mProductChunk, snapshot, from, to, onMessageThread);
        if (notify)
            postEvent (kInstrumentChanged, to, -1, mCurrent);
    });
}

void QMXPresetFilterManager::swapInstruments (int first, int second)
{
    const ScopedHold hold (*this);
    withSnapshot ([&] (QMXPreset& current, QMXPreset& snapshot) {
        // Both loads read the same snapshot, taken before either. With 2 and 5, track 5 takes the
        // old track 2, then track 2 takes the old track 5; reading the working copy instead would
        // give track 2 its own sound back.
        current.loadInstrumentFrom (mProductChunk, snapshot, first, second, onMessageThread);
        current.loadInstrumentFrom (mProductChunk, snapshot, second, first, onMessageThread);
        postEvent (kInstrumentChanged, first, second, mCurrent);
    });
}

void QMXPresetFilterManager::moveInstrument (int from, int to)
{
    const ScopedHold hold (*this);
    auto* current = dynamic_cast<QMXPreset*> (mCurrent.load());
    if (current == nullptr || from < 0 || from >= QMXPreset::kTracks)
        return;
    // The kind is read before the copy changes anything; without a reader
    // the track's "Generator" names it.
    int kind = mParameters != nullptr ? static_cast<int> (mParameters->getParameterValue (kKindParameterBase + from))
                                      : 0;
    // A value outside 1 to 3, such as the 0 used without a reader, falls back to the attribute:
    // "Sample" gives 3, "Physical Model" 2, and anything else, an empty one included, 1.
    if (kind < 1 || kind > 3)
    {
        const auto generator = current->getInstrumentAttribute (from, QMXPreset::kGenerator);
        kind = generator == "Sample" ? 3 : generator == "Physical Model" ? 2 : 1;
    }
    // Silent, so that listeners get one event naming both tracks, after the source track is reset.
    copyInstrument (from, to, false);
    // Has to follow the copy, whose snapshot must still hold the instrument in track `from`.
    onMessageThread ([&] { current->clearInstrumentAttributes (from, mProductChunk, kind); });
    postEvent (kInstrumentChanged, from, to, mCurrent);
}

bool QMXPresetFilterManager::loadInstrumentFromPreset (KorvanePreset* source, int from, int to, bool notify)
{
    const ScopedHold hold (*this);
    auto* current = dynamic_cast<QMXPreset*> (mCurrent.load());
    auto* original = dynamic_cast<QMXPreset*> (source);
    if (current == nullptr || original == nullptr)
        return false;
    const auto folder = makeScratchFolder (original->getName());
    if (folder == juce::File())
        return false;
    // A copy beside a copy of the file: its samples still resolve to the
    // source's folder, and the source's file is never opened for writing.
    bool loaded = false;
    // The steps run in order and stop at the first failure: the folder must exist before the file
    // is copied into it, and the copied file before it is loaded. `loaded` then stays false.
    if (auto copy = original->createCopy (folder, original->getName()))
        if (auto* product = dynamic_cast<QMXPreset*> (copy.get());
            product != nullptr && copy->getFolder().createDirectory()
            && copyFileAtomically (original->getFile(), copy->getFile()).wasOk())
        {
            const auto result = current->loadInstrumentFrom (mProductChunk, *product, from, to, onMessageThread);
            // Reported here, not through accepted, which would name the scratch copy that is about
            // to be deleted.
            if (result.failed())
                reportRefusedLoad (original->getFile(), result.getErrorMessage());
            loaded = result.wasOk();
            if (loaded && notify)
                postEvent (kInstrumentChanged, to, -1, mCurrent);
        }
    // The copy went out of scope with the if above, so nothing here still refers to the folder.
    folder.deleteRecursively();
    return loaded;
}

juce::String QMXPresetFilterManager::packSample (KorvanePreset* preset, const juce::File& sample, int instrument,
                                                 int layer)
{
    // Needs no current preset: the sample goes to the preset given. A preset of another type, or a
    // catalogue that is no QMXPresetManager, gives an empty path.
    const ScopedHold hold (*this);
    auto* product = dynamic_cast<QMXPreset*> (preset);
    auto* manager = library();
    if (product == nullptr || manager == nullptr)
        return {};
    return manager->packSampleFile (*product, sample, product->getName(), instrument, layer);
}

} // namespace KORVANE_TAVIK_LOWBREL
