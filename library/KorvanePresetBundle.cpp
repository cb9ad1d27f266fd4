/*
 * Writes chosen presets into one stream and reads such a stream back as new user presets. Both
 * directions need a catalogue and use the view's kind number, so a bundle goes back only into a
 * view of the same kind. Reading parses the whole stream into memory first and hands the entries
 * to the catalogue after that.
 */
#include "library/KorvanePresetFilterManager.h"

#include "library/BundleStreams.h"
#include "library/QMXPresetManager.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr const char* kStartMarker = "ZOR_start";
constexpr const char* kEndMarker = "ZOR_end";
// An entry takes at least its ids' zero byte and its size.
} // namespace

bool KorvanePresetFilterManager::writePresetBundle (const juce::StringArray& ids, juce::OutputStream& out,
                                                    KorvaneProgressListener* progress)
{
    if (mCatalogue == nullptr)
        return false;
    bool ok = BundleOut::writeString (out, kStartMarker) && BundleOut::writeInt32 (out, mKindId)
              && BundleOut::writeInt32 (out, ids.size());
    for (int k = 0; k < ids.size() && ok; ++k)
    {
        // An id the catalogue does not hold yields the default preset, so one entry is still
        // written for it and the count above stays true.
        ok = mCatalogue->getPreset (ids[k], mChunkInterface)->writeFileToStream (out);
        // With 4 ids the reports are 0, 0.25, 0.5 and 0.75.
        if (progress != nullptr)
            progress->progress (k / double (ids.size()));
    }
    return ok && BundleOut::writeString (out, kEndMarker);
}

std::vector<KorvanePreset*> KorvanePresetFilterManager::readPresetBundle (juce::InputStream& in,
                                                                          const juce::String& folderName)
{
    if (mCatalogue == nullptr)
        return {};
    BundleReader reader (in);
    if (reader.readString() != kStartMarker || reader.readInt32() != mKindId || ! reader.ok())
        return {};
    const auto count = reader.readInt32();
    // Dividing the bytes left avoids the overflow that multiplying a huge count could cause.
    if (! reader.ok() || count < 0 || count > reader.remaining() / BundleReader::kSmallestEntryBytes)
        return {};

    // Held until the end marker has been seen: a damaged bundle adds nothing.
    std::vector<std::pair<juce::String, juce::MemoryBlock>> entries;
    for (int k = 0; k < count && reader.ok(); ++k)
    {
        auto ids = reader.readString();
        const auto size = reader.readSize();
        juce::MemoryBlock bytes;
        if (reader.ok() && size > 0 && in.readIntoMemoryBlock (bytes, size) != static_cast<size_t> (size))
            reader.fail();
        entries.emplace_back (std::move (ids), std::move (bytes));
    }
    if (! reader.ok() || reader.readString() != kEndMarker || ! reader.ok())
        return {};

    std::vector<KorvanePreset*> added;
    const auto folder = mCatalogue->getUserSubfolder (folderName);
    // An entry that importPresetData turns down, such as one of size 0, is skipped, so the result
    // may be shorter than the count.
    for (const auto& [ids, bytes] : entries)
        if (auto* preset = mCatalogue->importPresetData (ids, bytes.getData(), bytes.getSize(), folder))
            added.push_back (preset);
    postEvent (KorvanePresetManagerListener::presetsAdded, 0, 0, nullptr);
    markResultsStale();
    return added;
}

} // namespace KORVANE_TAVIK_LOWBREL
