/*
 * Makes edits of single pattern values, single song entries and runs of song entries undoable. All
 * three actions write the memory through writeMemory, which looks up the engine's writer, and the
 * first two also update the hub's parameters that mirror the edit. QMXPatternAction and
 * QMXSongAction hold the old and the new value and can be packed into a byte image and rebuilt
 * from it. QMXSongEditAction instead trades entries with the chain, so its perform and undo have
 * to alternate.
 */
#include "engine/sequencer/QMXSequencerActions.h"

#include "data/pattern/PatternMemoryWriter.h"
#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "data/undo/QMXUndoHub.h"
#include "engine/sequencer/QMXPatternEditPath.h"
#include "engine/sequencer/SequencerActionNotices.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    constexpr int kParamBank = 2555;
    constexpr int kParamPattern = 2556;
    constexpr int kParamPatternResolution = 2563;
    constexpr int kParamPatternLength = 2564;
    constexpr int kParamSongPosition = 2567;
    // The last song entry written, for the song chain view only.
    constexpr int kParamLastSongEntry = 3251;

    constexpr int kChainPlaces = QMXPatternRecallInfoReader::kChainPlaces;
    constexpr uint8_t kEmptyEntry = QMXPatternRecallInfoReader::kEmptyChainEntry;
    constexpr float kNoValue = -2.0f;

    template <typename T>
    void put (uint8_t* image, size_t offset, const T& value) noexcept
    {
        std::memcpy (image + offset, &value, sizeof value);
    }

    template <typename T>
    T get (const uint8_t* image, size_t offset) noexcept
    {
        T value;
        std::memcpy (&value, image + offset, sizeof value);
        return value;
    }

    // Reinterprets the bits, with no numeric conversion: 0x3F800000 gives 1.0, where a cast would
    // give 1065353216.
    float asFloat (uint32_t bits) noexcept
    {
        float value;
        std::memcpy (&value, &bits, sizeof value);
        return value;
    }

    /** The writer of the memory the engine plays: the notices', else the hub's. */
    PatternMemoryWriter* writerFor (SequencerActionNotices* notices, QMXUndoHub* hub)
    {
        // Notices without a writer fall through to the hub. The writer is looked up at each write
        // and not kept in the action, so an undo uses the one in force at that time.
        if (notices != nullptr)
            if (auto* writer = notices->patternMemoryWriter())
                return writer;
        return hub != nullptr ? hub->getPatternMemoryWriter() : nullptr;
    }

    /** One piece over the memory, through the engine's writer when it plays
        it; `fills` names the patterns whose steps it fills. */
    void writeMemory (SequencerActionNotices* notices, QMXUndoHub* hub, QMXPatternRecallInfoReader& memory,
                      PatternMemoryWriter::Piece piece, uint64_t fills = 0)
    {
        writePatternMemory (writerFor (notices, hub), memory, std::vector<PatternMemoryWriter::Piece> { std::move (piece) },
                            fills);
    }

    /** As the editor writes a parameter: stored, echoed to the controller
        mappings, and sent to the engine when asked. */
    void writeParameter (QMXUndoHub* hub, int id, float value, bool sendToEngine)
    {
        if (hub != nullptr)
            hub->setParameterValue (id, value, sendToEngine, false, true, false, true, false, true);
    }
} // namespace

//==============================================================================
QMXPatternAction::QMXPatternAction (int kind, int bank, int pattern, int step, int track, uint32_t newValue,
                                    uint32_t oldValue, QMXPatternRecallInfoReader* memory, QMXUndoHub* hub,
                                    int subStep, SequencerActionNotices* notices) noexcept
    : QMXUndoableAction (hub), mNotices (notices), mKind (kind), mBank (static_cast<uint8_t> (bank)),
      mPattern (static_cast<uint8_t> (pattern)), mStep (static_cast<uint8_t> (step)),
      mTrack (static_cast<uint8_t> (track)), mSubStep (static_cast<uint8_t> (subStep)), mNewValue (newValue),
      mOldValue (oldValue), mMemory (memory)
{
}

// The offsets have to match writeImage. The hub and the memory are raw pointers, so an image is of
// use only in the process that wrote it and while both objects live. The notices are not in the
// image and come from the caller.
QMXPatternAction::QMXPatternAction (const uint8_t* image, SequencerActionNotices* notices) noexcept
    : QMXPatternAction (get<int32_t> (image, 16), image[20], image[21], image[22], image[23],
                        get<uint32_t> (image, 28), get<uint32_t> (image, 32),
                        get<QMXPatternRecallInfoReader*> (image, 40), get<QMXUndoHub*> (image, 8), image[24],
                        notices)
{
    mPerformed = image[48] != 0;
}

void QMXPatternAction::writeImage (uint8_t* image) const noexcept
{
    // Clears the gaps between the fields, such as bytes 0 to 7 and 25 to 27, which would otherwise
    // carry whatever the buffer held.
    std::memset (image, 0, kImageBytes);
    put (image, 8, mHub);
    put (image, 16, mKind);
    image[20] = mBank;
    image[21] = mPattern;
    image[22] = mStep;
    image[23] = mTrack;
    image[24] = mSubStep;
    put (image, 28, mNewValue);
    put (image, 32, mOldValue);
    put (image, 40, mMemory);
    image[48] = mPerformed ? 1 : 0;
}

// Packs a lane value for the constructor, whose two value arguments carry either a float's bits or
// a plain byte; write unpacks it with asFloat.
uint32_t QMXPatternAction::floatValue (float value) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}

// Six kinds have fixed lanes 0 to 5; the param and fx ranges derive theirs from the kind's number,
// so renumbering the kinds would move automation to other lanes. -1 means the kind has no lane,
// and callers test for it before using the result.
int QMXPatternAction::laneOf (int kind) noexcept
{
    if (kind == kPan)
        return 3;
    if (kind >= kParam1 && kind < kParam1 + 6)
        return kind + 1;
    if (kind == kCutoff)
        return 0;
    if (kind == kResonance)
        return 1;
    if (kind == kVolume)
        return 2;
    if (kind == kAux1Send)
        return 4;
    if (kind == kAux2Send)
        return 5;
    if (kind >= kFx1Param && kind <= kLastKind)
        return kind - 7;
    return -1;
}

juce::String QMXPatternAction::getDescription()
{
    switch (mKind)
    {
        case kPatternLength:     return "Set pattern length";
        case kPatternResolution: return "Set pattern resolution";
        case kTrig:              return "Set trig";
        case kAccent:            return "Set accent";
        case kPan:               return "Set automation pan";
        case kCutoff:            return "Set automation cutoff";
        case kResonance:         return "Set automation resonance";
        case kRepeat:            return "Set repeat";
        case kStepPosition:      return "Set step pos";
        case kSongLength:        return "Set song length";
        case kVolume:            return "Set automation volume";
        case kAux1Send:          return "Set automation aux1 send";
        case kAux2Send:          return "Set automation aux2 send";
        default: break;
    }
    if (mKind >= kParam1 && mKind < kParam1 + 6)
        return "Set automation param" + juce::String (mKind - kParam1 + 1);
    if (mKind >= kFx1Param && mKind < kFx2Param)
        return "Set automation fx1 param";
    if (mKind >= kFx2Param && mKind <= kLastKind)
        return "Set automation fx2 param";
    return {};
}

// Serves both directions: perform passes the new value, undo the old one. The kind decides how
// value is read, as a byte in its low eight bits or as the bits of a float.
void QMXPatternAction::write (uint32_t value)
{
    if (mMemory == nullptr)
        return;
    const int byte = static_cast<int> (value & 0xFF);
    if (mKind == kPatternLength)
        writeParameter (mHub, kParamPatternLength, static_cast<float> (byte), true);
    else if (mKind == kPatternResolution)
        writeParameter (mHub, kParamPatternResolution, static_cast<float> (byte), true);

    const int lane = laneOf (mKind);
    // Worked out for every kind but used only with a lane. The test below is a negated conjunction
    // because NaN fails both comparisons; asking for below 0 or above 1 would let it through.
    float automation = asFloat (value);
    // The engine plays lane values as they stand: anything outside 0..1
    // (NaN included) is stored as no value, as a loaded memory would be.
    if (! (automation >= 0.0f && automation <= 1.0f))
        automation = kNoValue;
    // Locals, because [=] would capture this rather than the members' values, tying the piece to
    // the action.
    const int kind = mKind, bank = mBank, pattern = mPattern, step = mStep, track = mTrack, subStep = mSubStep;
    // A step or lane value goes into the pattern's steps: built first.
    const bool header = kind == kPatternLength || kind == kPatternResolution || kind == kSongLength;
    // patternBit is asked only for a place that exists. The members are unsigned bytes, so a
    // negative index given to the constructor shows up as a large one, -1 as 255, and testing the
    // upper bounds is enough.
    const uint64_t fills = header || bank >= QMXPatternRecallInfoReader::kBanks || pattern >= QMXPatternRecallInfoReader::kPatternsPerBank
                               ? 0
                               : QMXPatternRecallInfoReader::patternBit (bank, pattern);
    writeMemory (mNotices, mHub, *mMemory, [=] (QMXPatternRecallInfoReader& m) {
        switch (kind)
        {
            case kPatternLength:     m.setPatternLength (bank, pattern, byte); return;
            case kPatternResolution: m.setPatternResolution (bank, pattern, byte); return;
            case kTrig:              m.setStepTrig (bank, pattern, step, track, byte); return;
            case kAccent:            m.setStepAccent (bank, pattern, step, track, byte); return;
            case kRepeat:            m.setStepRepeat (bank, pattern, step, track, byte); return;
            case kStepPosition:      m.setStepPosition (bank, pattern, step, track, byte); return;
            case kSongLength:        m.setChainLength (byte); return;
            default: break;
        }
        if (lane < 0)
            return;
        m.setLaneValue (bank, pattern, track, step, lane, subStep, automation);
        // Takes the same checked value as the line before. Pan, lane 3, gives the mask 8; the one
        // is 64 bits wide because a 32-bit int could not be shifted by 32 or more.
        m.updateStepLaneMask (bank, pattern, track, step, uint64_t (1) << lane, automation);
    }, fills);
}

void QMXPatternAction::reportLane()
{
    const int lane = laneOf (mKind);
    if (lane >= 0 && mNotices != nullptr)
        mNotices->laneChanged (mTrack, lane);
}

void QMXPatternAction::finish (const juce::String& text)
{
    showActionText (text, mKind == kTrig || mKind == kAccent);
}

bool QMXPatternAction::perform()
{
    if (! isKnownKind())
        return false;
    write (mNewValue);
    // Only a redo tells the engine: the first perform is the edit the
    // engine's own lane recording or the view has just made.
    if (mPerformed)
        reportLane();
    // A first perform passes an empty text, so none is sent, while an open editor is still told of
    // the track.
    finish (mPerformed ? "Redo " + getDescription() : juce::String());
    return true;
}

bool QMXPatternAction::undo()
{
    if (! isKnownKind())
        return false;
    write (mOldValue);
    reportLane();
    // Set here and not in perform: it records that an undo has taken place, which makes every
    // later perform a redo. The image carries it too.
    mPerformed = true;
    finish ("Undo " + getDescription());
    return true;
}

void QMXPatternAction::showActionText (const juce::String& text, bool flag)
{
    if (mHub == nullptr)
        return;
    if (text.isNotEmpty())
        sendControllerText (text, flag);
    if (mHub->hasEditor())
        mHub->postTrackChanged (mTrack);
}

//==============================================================================
QMXSongAction::QMXSongAction (QMXPatternRecallInfoReader* song, QMXUndoHub* hub, int index, int newValue,
                              SequencerActionNotices* notices) noexcept
    : QMXUndoableAction (hub), mNotices (notices), mNewValue (static_cast<uint8_t> (newValue)),
      mOldValue (song != nullptr ? song->getChainEntry (index) : kEmptyEntry), mIndex (static_cast<uint8_t> (index)),
      mSong (song)
{
}

// Takes the old value from the image and not from the chain, which may have changed since the
// action was made.
QMXSongAction::QMXSongAction (const uint8_t* image, SequencerActionNotices* notices) noexcept
    : QMXUndoableAction (get<QMXUndoHub*> (image, 8)), mNotices (notices), mNewValue (image[16]),
      mOldValue (image[17]), mIndex (image[18]), mSong (get<QMXPatternRecallInfoReader*> (image, 24))
{
}

void QMXSongAction::writeImage (uint8_t* image) const noexcept
{
    std::memset (image, 0, kImageBytes);
    put (image, 8, mHub);
    image[16] = mNewValue;
    image[17] = mOldValue;
    image[18] = mIndex;
    put (image, 24, mSong);
}

void QMXSongAction::setParameter (int id, float value, bool sendToEngine)
{
    writeParameter (mHub, id, value, sendToEngine);
    if (mHub != nullptr && mHub->hasEditor() && mNotices != nullptr)
        mNotices->showParameter (id, value);
}

bool QMXSongAction::atSongPosition()
{
    return mHub != nullptr && static_cast<int> (mHub->getParameterValue (kParamSongPosition)) == mIndex;
}

void QMXSongAction::followCurrentPattern (uint8_t entry)
{
    // An empty entry names no pattern: bank 15 would leave the store out
    // of range.
    if (entry >= kChainPlaces)
        return;
    // An entry is bank times 16 plus pattern: 18 gives bank 1, pattern 2.
    setParameter (kParamBank, static_cast<float> (entry / 16), true);
    setParameter (kParamPattern, static_cast<float> (entry % 16), true);
}

void QMXSongAction::writeEntry (uint8_t entry)
{
    if (mSong == nullptr)
        return;
    const int index = mIndex;
    writeMemory (mNotices, mHub, *mSong, [=] (QMXPatternRecallInfoReader& m) { m.setChainEntry (index, entry); });
}

bool QMXSongAction::perform()
{
    writeEntry (mNewValue);
    setParameter (kParamLastSongEntry, mNewValue, false);
    // Only the entry the song stands on may move the current bank and pattern; following any other
    // would switch away from what is selected.
    if (atSongPosition())
        followCurrentPattern (mNewValue);
    showActionText (getDescription(), false);
    return true;
}

bool QMXSongAction::undo()
{
    writeEntry (mOldValue);
    if (atSongPosition())
    {
        setParameter (kParamLastSongEntry, mOldValue, false);
        followCurrentPattern (mOldValue);
    }
    showActionText (getDescription(), false);
    return true;
}

//==============================================================================
QMXSongEditAction::QMXSongEditAction (QMXPatternRecallInfoReader* song, QMXUndoHub* hub, int kind, int position,
                                      std::vector<uint8_t> entries, SequencerActionNotices* notices)
    : QMXUndoableAction (hub), mNotices (notices), mKind (static_cast<uint8_t> (kind)), mEntries (std::move (entries)),
      mPosition (std::clamp (position, 0, kChainPlaces)), mSong (song)
{
    // Clips the run to the places left from mPosition on: two places before the end, only two of
    // five entries are kept. apply relies on this, since its swap and its insert write
    // mEntries.size() places from there without checking the end.
    if (mEntries.size() > static_cast<size_t> (kChainPlaces - mPosition))
        mEntries.resize (static_cast<size_t> (kChainPlaces - mPosition));
}

juce::String QMXSongEditAction::getDescription()
{
    switch (mKind)
    {
        case kDelete: return "Delete Pattern in Song";
        case kPaste:  return "Paste Pattern in Song";
        case kInsert: return "Insert Pattern in Song";
        default:      return {};
    }
}

// Works on a local copy of the chain and writes it back at the end. Delete and insert mirror each
// other, so undoing one takes the branch that performs the other; paste swaps. Each call leaves in
// mEntries, mPosition and mDropped what the opposite call needs, so two calls in the same
// direction would spoil the undo.
bool QMXSongEditAction::apply (bool undoing)
{
    if (mSong == nullptr || mKind > kInsert)
        return false;

    std::array<uint8_t, kChainPlaces> chain;
    for (int k = 0; k < kChainPlaces; ++k)
        chain[static_cast<size_t> (k)] = mSong->getChainEntry (k);
    int length = mSong->getChainLength();
    // The chain has no holes: an insert lands at most just after its end.
    if (mKind == kInsert && ! undoing)
        mPosition = std::min (mPosition, length);
    // Taken after mPosition is settled. The lowered position is kept in the member so that undo
    // removes from the same place, and as it can only move down, the run still fits.
    const auto at = chain.begin() + mPosition;

    const auto remove = [&] (size_t n) {
        n = std::min (n, static_cast<size_t> (chain.end() - at));
        std::copy (at + static_cast<std::ptrdiff_t> (n), chain.end(), at);
        std::fill (chain.end() - static_cast<std::ptrdiff_t> (n), chain.end(), kEmptyEntry);
    };
    const auto insert = [&] (const std::vector<uint8_t>& run) {
        const auto n = static_cast<std::ptrdiff_t> (run.size());
        // Moves the tail right, so it has to copy from the back: the ranges can overlap, and a
        // forward copy would overwrite entries not yet read. The last n places of the chain fall
        // off.
        std::copy_backward (at, chain.end() - n, chain.end());
        std::copy (run.begin(), run.end(), at);
    };

    const bool removing = (mKind == kDelete) != undoing;
    if (mKind == kPaste)
    {
        // After the swap mEntries holds what the chain had, so undo is the same swap again. The
        // length stays as it was.
        std::swap_ranges (mEntries.begin(), mEntries.end(), at);
    }
    else if (removing)
    {
        // The song's own entries are what goes, whatever the caller listed.
        const auto n = std::min (mEntries.size(), static_cast<size_t> (std::max (0, length - mPosition)));
        // Has to come before remove, which shifts other entries to this place. Undo then puts back
        // exactly what went: with length 10, position 8 and four entries listed, n is 2 and
        // mEntries shrinks to two. An insert keeps its own entries for a redo.
        if (mKind == kDelete)
            mEntries.assign (at, at + static_cast<std::ptrdiff_t> (n));
        remove (n);
        length -= static_cast<int> (n);
        if (mKind == kInsert)
        {
            // Undoing an insert: the entries it pushed off the end return.
            std::copy (mDropped.begin(), mDropped.end(), chain.begin() + length);
            length += static_cast<int> (mDropped.size());
            mDropped.clear();
        }
    }
    else
    {
        if (mKind == kInsert)
        {
            // The entries from kept up to length are about to be pushed off. Were there 8 places,
            // length 7 and three entries inserted at 2, kept would be 5, two entries would go to
            // mDropped and the length would become 8; undo removes three, leaving 5, and puts the
            // two back for 7.
            const int kept = std::max (mPosition, kChainPlaces - static_cast<int> (mEntries.size()));
            mDropped.clear();
            if (length > kept)
                mDropped.assign (chain.begin() + kept, chain.begin() + length);
        }
        insert (mEntries);
        length = std::min (length + static_cast<int> (mEntries.size()), kChainPlaces);
    }

    // The whole chain in one piece: the sequencer never steps a half-edited one.
    writeMemory (mNotices, mHub, *mSong, [chain, length] (QMXPatternRecallInfoReader& m) {
        // Covers every place, not just those within the length, so that places freed at the end
        // are emptied in the memory too.
        for (int k = 0; k < kChainPlaces; ++k)
            m.setChainEntry (k, chain[static_cast<size_t> (k)]);
        m.setChainLength (length);
    });
    showActionText (getDescription(), false);
    return true;
}

bool QMXSongEditAction::perform() { return apply (false); }
bool QMXSongEditAction::undo() { return apply (true); }

// A chain edit belongs to no single track, so an open editor is told through songChanged; the text
// goes out with or without one.
void QMXSongEditAction::showActionText (const juce::String& text, bool flag)
{
    sendControllerText (text, flag);
    if (mHub != nullptr && mHub->hasEditor() && mNotices != nullptr)
        mNotices->songChanged();
}

} // namespace KORVANE_TAVIK_LOWBREL
