/*
 * Finds the sample files a track needs and hands them to the engine as open streams in queued
 * commands. filesOfTrack() turns the track's kind and attributes into a list of loads,
 * pushTrackLoads() walks such a list, and pushSampleLoad() builds and queues one command. A stream
 * belongs to this code until the queue accepts its command, and to the engine afterwards. Files
 * that will stay silent are noted in a shared list behind a mutex, which takeReports() empties.
 */
#include "plugin/TrackSampleLoads.h"

#include "data/preset/QMXPreset.h"
#include "data/preset/QMXPresetNaming.h"
#include "engine/commands/AudioKernelProxy.h"
#include "engine/commands/CommandBuilders.h"
#include "engine/kernel/ParameterReaderInterface.h"
#include "library/QMXPresetManager.h"
#include "library/SampleFiles.h"
#include "modules/samples/SampleServer.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

namespace KORVANE_TAVIK_LOWBREL::TrackSampleLoads
{

namespace
{
constexpr int kKindPhysicalModel = 2;
constexpr int kKindSample = 3;
/** 0x53 extended, sub-code 14, 28 bytes: place, a spare word, stream, listener. */
constexpr uint32_t kSampleLoadWord = 0x001C0ED3u;
constexpr int kPushTries = 64;

int wholeParameter (ParameterReaderInterface& parameters, int id)
{
    return static_cast<int> (parameters.getParameterValue (id));
}

/** An empty or unreadable grid value reads as none. */
bool gridValue (const QMXPreset& project, int track, const char* key, int position, int& out)
{
    // Only digits pass after trimming: " 12 " reads as 12, while "-5" and "1.5" count as none.
    // Unlike a plain getIntValue(), this keeps a missing value apart from a real 0.
    const auto text = project.getInstrumentAttribute (track, juce::String (key) + "_" + juce::String (position)).trim();
    if (text.isEmpty() || ! text.containsOnly ("0123456789"))
        return false;
    out = text.getIntValue();
    return true;
}

// Splits a pointer into two words, the low half first. Going through 64 bits keeps the layout the
// same where pointers are 32 bits wide; the high word is then 0.
void appendU64 (uint32_t* words, const void* pointer)
{
    const auto bits = static_cast<uint64_t> (reinterpret_cast<uintptr_t> (pointer));
    words[0] = static_cast<uint32_t> (bits);
    words[1] = static_cast<uint32_t> (bits >> 32);
}
} // namespace

juce::String whyUnreadable (const juce::File& file)
{
    return whyNoSampleFile (file);
}

namespace
{
std::mutex& reportsLock()
{
    // Local statics are built on first use, so the lock and the list do not depend on the order in
    // which globals are set up.
    static std::mutex lock;
    return lock;
}

// Call this only while holding reportsLock(); the reference gives access to the shared list
// itself.
juce::StringArray& reports()
{
    static juce::StringArray list;
    return list;
}
} // namespace

void reportUnreadable (const juce::File& file, const juce::String& why)
{
    const juce::String text = "The sample \"" + file.getFullPathName() + "\" stays silent: " + why + ".";
    // Logged before the lock is taken, so writing the log never keeps another thread waiting for
    // the list.
    juce::Logger::writeToLog (text);
    const std::lock_guard<std::mutex> hold (reportsLock());
    // A long session of bad loads keeps its newest reports only.
    if (reports().size() >= 256)
        reports().remove (0);
    reports().add (text);
}

juce::StringArray takeReports()
{
    const std::lock_guard<std::mutex> hold (reportsLock());
    juce::StringArray taken;
    // Swapping hands over the whole list and leaves an empty one, so each report is taken once.
    taken.swapWith (reports());
    return taken;
}

std::vector<Load> filesOfTrack (const QMXPresetManager& library, const QMXPreset& project, int track,
                                ParameterReaderInterface& parameters)
{
    std::vector<Load> loads;
    if (track < 0 || track >= QMXPreset::kTracks)
        return loads;
    const int kind = wholeParameter (parameters, kKindParameterBase + track);
    if (kind == kKindSample)
    {
        // Layers without an existing file are left out, so the list can have gaps in its layer
        // numbers. Zone and index are 0 for this kind.
        for (int layer = 0; layer < QMXPreset::kSampleLayers; ++layer)
            if (const auto path = library.getSamplePath (project, track, layer);
                path.isNotEmpty() && juce::File (path).existsAsFile())
                loads.push_back ({ layer, 0, 0, juce::File (path) });
    }
    else if (kind == kKindPhysicalModel)
    {
        const auto path = library.getSamplePath (project, track, -1);
        if (path.isEmpty() || ! juce::File (path).isDirectory())
            return loads;
        const juce::File folder (path);
        // Row and column counts are clamped to the sample server's grid, so no load names a place
        // outside it.
        const int rows = juce::jlimit (0, SampleServer::kZones, wholeParameter (parameters, kGridRowsParameterBase + track));
        const int columns = juce::jlimit (0, SampleServer::kIndexes,
                                          wholeParameter (parameters, kGridColumnsParameterBase + track));
        for (int row = 0; row < rows; ++row)
        {
            int first = 0;
            // A row without a usable value drops all its columns; a column without one drops only
            // its own cells.
            if (! gridValue (project, track, "PARAM1_SAMPLE_VAL", row, first))
                continue;
            for (int column = 0; column < columns; ++column)
            {
                int second = 0;
                if (! gridValue (project, track, "PARAM2_SAMPLE_VAL", column, second))
                    continue;
                for (int layer = 0; layer < QMXPreset::kSampleLayers; ++layer)
                    if (const auto file = QMXPresetNaming::findNumberedSampleFile (folder, first, second, layer);
                        file.existsAsFile())
                        loads.push_back ({ layer, row, column, file });
            }
        }
    }
    return loads;
}

bool pushSampleLoad (AudioKernelProxy& proxy, int track, const Load& load, SampleLoaderListener* listener,
                     const std::function<void()>& makeRoom, juce::String* why)
{
    // Cleared first, so that a text left from an earlier call is not taken for this file's reason.
    if (why != nullptr)
        why->clear();
    std::unique_ptr<juce::FileInputStream> stream;
    if (load.file.existsAsFile())
    {
        // An unreadable file is reported but still goes on to be sent. The return value therefore
        // tells only whether the command was queued, and why tells whether the sample will sound.
        if (const juce::String reason = whyUnreadable (load.file); reason.isNotEmpty())
        {
            reportUnreadable (load.file, reason);
            if (why != nullptr)
                *why = reason;
        }
        // A missing file or one that fails to open leaves the stream null, and the command goes
        // out with length 0 and a null pointer, which empties the place.
        stream = std::make_unique<juce::FileInputStream> (load.file);
        if (! stream->openedOk())
            stream.reset();
    }
    uint32_t payload[6] = {};
    // One byte each, from the lowest up: track, layer, zone, index. Track 2, layer 3, zone 4,
    // index 5 pack to 0x05040302.
    payload[0] = static_cast<uint32_t> (track & 0xFF) | static_cast<uint32_t> (load.layer & 0xFF) << 8
                 | static_cast<uint32_t> (load.zone & 0xFF) << 16 | static_cast<uint32_t> (load.index & 0xFF) << 24;
    payload[1] = stream != nullptr ? static_cast<uint32_t> (stream->getTotalLength()) : 0u;
    appendU64 (&payload[2], stream.get());
    appendU64 (&payload[4], listener);
    CommandMessage message;
    if (! makeCommandWithBytes (message, kSampleLoadWord, static_cast<int> (sizeof (payload)), payload))
        return false;
    // A full queue is tried again up to 64 times, with makeRoom called after each failure to let
    // the engine catch up. If it never accepts, the stream is still owned here and is closed on
    // return.
    for (int attempt = 0; attempt < kPushTries; ++attempt)
    {
        if (proxy.pushGuiMessage (message))
        {
            // The engine's sample loader deletes it once read.
            stream.release();
            return true;
        }
        if (makeRoom)
            makeRoom();
    }
    return false;
}

int pushTrackLoads (AudioKernelProxy& proxy, int track, const std::vector<Load>& loads,
                    SampleLoaderListener* listener, const std::function<void()>& makeRoom)
{
    // Counts commands accepted by the queue, which can be fewer than the loads listed. One failure
    // does not stop the rest.
    int sent = 0;
    for (const auto& load : loads)
    {
        // A file that cannot be opened now is not sent: it would empty its place.
        if (! juce::FileInputStream (load.file).openedOk())
            continue;
        if (pushSampleLoad (proxy, track, load, listener, makeRoom))
            ++sent;
    }
    return sent;
}

} // namespace KORVANE_TAVIK_LOWBREL::TrackSampleLoads
