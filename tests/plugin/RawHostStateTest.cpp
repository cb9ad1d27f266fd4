// The host state through the built .so as a host drives it: effGetChunk,
// effSetChunk into a fresh instance, damaged chunks, and a sample-rate change
// that rebuilds the project in the engine.

#include "RawVstHost.h"

#include "support/TempSettings.h"
#include "support/Watchdog.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using test_support::Watchdog;

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 256;

std::shared_ptr<rawvst::Library> library()
{
    std::string error;
    auto loaded = rawvst::Library::load (QMX_VST_PATH, error);
    EXPECT_NE (loaded, nullptr) << error;
    return loaded;
}

/** With `project` set, the instance loads that test project when prepared. */
std::unique_ptr<rawvst::Instance> open (const std::shared_ptr<rawvst::Library>& lib, const char* project,
                                        double rate = kRate)
{
    if (project != nullptr)
        ::setenv ("QMX_TEST_PROJECT", project, 1);
    std::string error;
    auto instance = rawvst::Instance::open (lib, rate, kBlock, rawvst::Transport {}, error);
    ::unsetenv ("QMX_TEST_PROJECT");
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

/** The main pair, interleaved, over `frames`. */
std::vector<float> render (rawvst::Instance& instance, int frames)
{
    std::vector<float> out;
    out.reserve (static_cast<size_t> (2 * frames));
    for (int done = 0; done < frames; done += kBlock)
    {
        instance.process (kBlock);
        for (int i = 0; i < kBlock; ++i)
        {
            out.push_back (instance.output (0)[i]);
            out.push_back (instance.output (1)[i]);
        }
    }
    return out;
}

double peak (const std::vector<float>& samples)
{
    double p = 0.0;
    for (float s : samples)
        p = std::max (p, std::abs (static_cast<double> (s)));
    return p;
}

std::vector<uint8_t> zlibOf (const void* data, size_t size)
{
    juce::MemoryOutputStream out;
    {
        juce::GZIPCompressorOutputStream zipper (out, 1);
        zipper.write (data, size);
    }
    const auto* bytes = static_cast<const uint8_t*> (out.getData());
    return std::vector<uint8_t> (bytes, bytes + out.getDataSize());
}

/** Onsets (frame of the first sample above `threshold` after a silence of
    at least `gap` frames) of the left channel. */
std::vector<int> onsets (const std::vector<float>& samples, float threshold, int gap)
{
    std::vector<int> found;
    int quiet = gap;
    for (size_t i = 0; i < samples.size() / 2; ++i)
    {
        if (std::abs (samples[2 * i]) > threshold)
        {
            if (quiet >= gap)
                found.push_back (static_cast<int> (i));
            quiet = 0;
        }
        else
        {
            ++quiet;
        }
    }
    return found;
}

/** Frames from `from` to the last sample above `threshold` before the
    next silence of 0.1 s or more (at 44.1 kHz and above). */
int soundingFrames (const std::vector<float>& samples, int from, float threshold)
{
    int last = from, quiet = 0;
    for (size_t i = static_cast<size_t> (from); i < samples.size() / 2 && quiet < 4410; ++i)
    {
        if (std::abs (samples[2 * i]) > threshold)
        {
            last = static_cast<int> (i);
            quiet = 0;
        }
        else
        {
            ++quiet;
        }
    }
    return last - from;
}

/** Rising zero crossings of the left channel in [from, from + frames). */
int risingCrossings (const std::vector<float>& samples, int from, int frames)
{
    int count = 0;
    for (int i = from + 1; i < from + frames; ++i)
        if (samples[static_cast<size_t> (2 * (i - 1))] < 0.0f && samples[static_cast<size_t> (2 * i)] >= 0.0f)
            ++count;
    return count;
}
} // namespace

TEST (RawHostState, ChunkRestoresIntoAFreshInstanceByteForByteAndPlaysTheSame)
{
    TempSettings temp;
    auto lib = library();
    ASSERT_NE (lib, nullptr);
    auto original = open (lib, "stored-steps");
    ASSERT_NE (original, nullptr);
    const auto chunk = original->getChunk();
    ASSERT_FALSE (chunk.empty());
    const int frames = static_cast<int> (kRate * 2.2);
    const auto expected = render (*original, frames);
    ASSERT_GT (peak (expected), 0.01) << "the steps project plays its trigs";

    auto restored = open (lib, nullptr);
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (peak (render (*restored, kBlock * 4)), 0.0) << "a fresh instance has no program";
    restored->setChunk (chunk.data(), chunk.size());
    EXPECT_EQ (restored->getChunk(), chunk);

    // The host transport of the fresh instance has moved on; start both
    // from the same place.
    auto replay = open (lib, nullptr);
    replay->setChunk (chunk.data(), chunk.size());
    const auto played = render (*replay, frames);
    ASSERT_EQ (played.size(), expected.size());
    size_t firstDifference = played.size();
    for (size_t i = 0; i < played.size() && firstDifference == played.size(); ++i)
        if (std::memcmp (&played[i], &expected[i], sizeof (float)) != 0)
            firstDifference = i;
    EXPECT_EQ (firstDifference, played.size()) << "first differing sample at frame " << firstDifference / 2;
}

TEST (RawHostState, DamagedChunksAreRefusedAndTheInstanceKeepsItsStateAndRendering)
{
    TempSettings temp;
    auto lib = library();
    ASSERT_NE (lib, nullptr);
    auto target = open (lib, "stored-steps");
    auto reference = open (lib, "stored-steps");
    ASSERT_NE (target, nullptr);
    ASSERT_NE (reference, nullptr);
    const auto good = target->getChunk();
    ASSERT_GT (good.size(), 64u);

    std::vector<std::pair<std::string, std::vector<uint8_t>>> damaged;
    for (size_t cut : { size_t (1), size_t (2), size_t (10), good.size() / 3, good.size() / 2, good.size() - 5,
                        good.size() - 1 })
        damaged.emplace_back ("cut at " + std::to_string (cut), std::vector<uint8_t> (good.begin(), good.begin() + static_cast<long> (cut)));
    std::mt19937 random (26);
    std::vector<uint8_t> noise (good.size());
    for (auto& b : noise)
        b = static_cast<uint8_t> (random());
    damaged.emplace_back ("random bytes", noise);
    auto flipped = good;
    flipped[flipped.size() / 2] ^= 0x40;
    damaged.emplace_back ("one byte changed", flipped);
    // Small, but inflating far past any real state.
    const std::vector<uint8_t> zeros (size_t (80) << 20, 0);
    damaged.emplace_back ("inflates to 80 MB", zlibOf (zeros.data(), zeros.size()));
    // A size claim past the sane limit.
    auto oversized = good;
    oversized.resize (size_t (65) << 20, 0);
    damaged.emplace_back ("65 MB claimed", oversized);

    for (const auto& [what, bytes] : damaged)
    {
        target->setChunk (bytes.data(), bytes.size());
        EXPECT_EQ (target->getChunk(), good) << what;
    }

    const auto played = render (*target, static_cast<int> (kRate * 1.2));
    const auto expected = render (*reference, static_cast<int> (kRate * 1.2));
    EXPECT_GT (peak (expected), 0.01);
    EXPECT_TRUE (played == expected) << "the refused chunks left the engine as it was";
}

TEST (RawHostState, ASampleRateChangeKeepsPitchAndTempo)
{
    TempSettings temp;
    auto lib = library();
    ASSERT_NE (lib, nullptr);
    auto instance = open (lib, "stored-steps");
    ASSERT_NE (instance, nullptr);

    // Hits every half second (a quarter note at 120 bpm); each a short saw.
    auto measure = [&] (double rate) {
        const auto out = render (*instance, static_cast<int> (rate * 2.1));
        const auto hits = onsets (out, 0.01f, static_cast<int> (rate * 0.1));
        EXPECT_GE (hits.size(), 3u) << "at " << rate;
        std::vector<double> result;
        if (hits.size() < 3)
            return result;
        result.push_back ((hits[2] - hits[1]) / rate);
        const int window = static_cast<int> (rate * 0.02);
        result.push_back (risingCrossings (out, hits[1], window) / 0.02);
        result.push_back (soundingFrames (out, hits[1], 0.01f) / rate);
        return result;
    };
    const auto before = measure (kRate);
    instance->changeSampleRate (96000.0);
    const auto after = measure (96000.0);
    ASSERT_EQ (before.size(), 3u);
    ASSERT_EQ (after.size(), 3u);
    EXPECT_NEAR (after[0], before[0], 0.003) << "seconds between hits";
    EXPECT_NEAR (after[1], before[1], before[1] * 0.03) << "cycles per second";
    EXPECT_NEAR (after[2], before[2], before[2] * 0.1) << "seconds a hit sounds";
}

// XML from outside: a host chunk whose preset header once made the
// framework's parser loop for ever (a processing instruction inside text),
// and preference and library files that did the same or read past the
// parser's buffer (a cut multi-byte character). Each open and effSetChunk
// must return.
namespace
{
std::vector<uint8_t> inflate (const std::vector<uint8_t>& bytes)
{
    juce::MemoryInputStream raw (bytes.data(), bytes.size(), false);
    juce::GZIPDecompressorInputStream in (&raw, false, juce::GZIPDecompressorInputStream::zlibFormat);
    juce::MemoryOutputStream out;
    out.writeFromInputStream (in, -1);
    const auto* data = static_cast<const uint8_t*> (out.getData());
    return std::vector<uint8_t> (data, data + out.getDataSize());
}

/** The state with its preset header's text changed by `edit` (false: no
    state). */
std::vector<uint8_t> withHeaderEdited (const std::vector<uint8_t>& chunk, const std::function<bool (std::string&)>& edit)
{
    auto state = inflate (chunk);
    const char tag[] = "XML";
    auto at = std::search (state.begin(), state.end(), tag, tag + 4);
    EXPECT_NE (at, state.end()) << "the state holds a preset header";
    if (at == state.end())
        return {};
    const auto countAt = static_cast<size_t> (at - state.begin()) + 4;
    const auto count = static_cast<size_t> (juce::ByteOrder::littleEndianInt (state.data() + countAt));
    std::string header (reinterpret_cast<const char*> (state.data() + countAt + 4), count);
    header = header.substr (0, header.find ('\0'));
    if (! edit (header))
        return {};
    std::vector<uint8_t> rebuilt (state.begin(), state.begin() + static_cast<long> (countAt));
    const auto newCount = static_cast<uint32_t> (header.size() + 1);
    for (int i = 0; i < 4; ++i)
        rebuilt.push_back (static_cast<uint8_t> (newCount >> (8 * i)));
    rebuilt.insert (rebuilt.end(), header.begin(), header.end());
    rebuilt.push_back (0);
    rebuilt.insert (rebuilt.end(), state.begin() + static_cast<long> (countAt + 4 + count), state.end());
    return zlibOf (rebuilt.data(), rebuilt.size());
}

/** The state with `inside` as the first content of its preset header's
    root element (a self-closed root is opened for it). */
std::vector<uint8_t> withHeaderContent (const std::vector<uint8_t>& chunk, const std::string& inside)
{
    return withHeaderEdited (chunk, [&inside] (std::string& header) {
        const auto declaration = header.find ("?>");
        const auto nameStart = header.find ('<', declaration == std::string::npos ? 0 : declaration);
        const auto nameEnd = header.find_first_of (" />", nameStart + 1);
        const auto startEnd = header.find ('>', nameStart);
        EXPECT_NE (startEnd, std::string::npos);
        if (nameStart == std::string::npos || startEnd == std::string::npos)
            return false;
        if (header[startEnd - 1] == '/')
            header = header.substr (0, startEnd - 1) + ">" + inside + "</"
                     + header.substr (nameStart + 1, nameEnd - nameStart - 1) + ">" + header.substr (startEnd + 1);
        else
            header.insert (startEnd + 1, inside);
        return true;
    });
}

/** The state with track `track`'s instrument (0..15) naming drum `drum`. */
std::vector<uint8_t> withDrum (const std::vector<uint8_t>& chunk, int track, int drum)
{
    return withHeaderEdited (chunk, [&] (std::string& header) {
        const auto element = header.find ("<Instrument" + std::to_string (track) + "Attributes ");
        const auto attribute = header.find (" Drum=\"", element);
        EXPECT_NE (element, std::string::npos);
        if (element == std::string::npos || attribute == std::string::npos || attribute > header.find ('>', element))
            return false;
        const auto valueStart = attribute + 7;
        header.replace (valueStart, header.find ('"', valueStart) - valueStart, std::to_string (drum));
        return true;
    });
}

/** The stored steps project's state, once for each mark: each state's
    track 16 holds its mark among its attributes. Empty on a failure. */
std::vector<std::vector<uint8_t>> markedStates (const std::shared_ptr<rawvst::Library>& lib,
                                                const std::vector<std::string>& marks)
{
    auto source = open (lib, "stored-steps");
    if (source == nullptr)
        return {};
    const auto stored = source->getChunk();
    EXPECT_FALSE (stored.empty());
    std::vector<std::vector<uint8_t>> states;
    for (const auto& mark : marks)
    {
        states.push_back (withHeaderContent (stored, "<Instrument15Attributes " + mark + "/>"));
        if (states.back().empty())
            return {};
    }
    return states;
}

/** Whether the state holds `mark` and none of the others. */
bool holdsOnly (const std::vector<uint8_t>& chunk, const std::vector<std::string>& marks, size_t mark)
{
    const auto state = inflate (chunk);
    const std::string text (state.begin(), state.end());
    for (size_t m = 0; m < marks.size(); ++m)
        if ((text.find (marks[m]) != std::string::npos) != (m == mark))
            return false;
    return true;
}
} // namespace

TEST (RawHostOutsideXml, AChunkWithAProcessingInstructionInItsHeaderReturnsAndTheInstancePlaysOn)
{
    Watchdog watchdog ("effSetChunk of a header with a processing instruction");
    TempSettings temp;
    auto lib = library();
    ASSERT_NE (lib, nullptr);
    auto source = open (lib, "stored-steps");
    ASSERT_NE (source, nullptr);
    const auto good = source->getChunk();
    ASSERT_FALSE (good.empty());

    for (const std::string inside : { "<?x?>y", "y<?x?>z<?x?>", "<?never closed" })
    {
        SCOPED_TRACE (inside);
        const auto chunk = withHeaderContent (good, inside);
        ASSERT_FALSE (chunk.empty());
        auto target = open (lib, nullptr);
        ASSERT_NE (target, nullptr);
        target->setChunk (chunk.data(), chunk.size());
        EXPECT_FALSE (target->getChunk().empty());
        target->process (kBlock);
    }
}

TEST (RawHostOutsideXml, PreferenceAndLibraryFilesThatOnceHungOrOverranTheParserLetTheInstanceOpen)
{
    Watchdog watchdog ("the open over odd preference and library files");
    // One process holds one set of folders: every case is in place at once.
    const std::vector<std::string> texts = {
        "<PROPERTIES><?x?>y</PROPERTIES>",
        std::string ("<S>\xf6"),
        "<PROPERTIES><VALUE name=\"a\" val=\"1\"/>y<?x?></PROPERTIES>",
    };
    TempSettings temp;
    temp.settings().createDirectory();
    temp.settings().getChildFile ("plugin.prefs").replaceWithData (texts[0].data(), texts[0].size());
    temp.settings().getChildFile ("midi.prefs").replaceWithData (texts[1].data(), texts[1].size());
    int n = 0;
    for (const auto& text : texts)
    {
        // A library file whose header holds the text.
        juce::MemoryOutputStream file;
        file.write ("XML", 4);
        file.writeInt (static_cast<int> (text.size() + 1));
        file.write (text.data(), text.size());
        file.writeByte (0);
        file.write ("DATA", 5);
        file.writeInt (0);
        file.write ("payload", 7);
        const auto name = "Odd" + juce::String (++n);
        const auto folder = temp.root().getChildFile ("library").getChildFile ("User").getChildFile (name);
        folder.createDirectory();
        folder.getChildFile (name + ".dat").replaceWithData (file.getData(), file.getDataSize());
    }

    auto lib = library();
    ASSERT_NE (lib, nullptr);
    auto instance = open (lib, nullptr);
    ASSERT_NE (instance, nullptr);
    instance->process (kBlock);
    EXPECT_FALSE (instance->getChunk().empty());
}

TEST (RawHostState, AProcessCallPastTheMaximumBlockAbortsBeforeItOverrunsTheHostBuffers)
{
    // The process is re-run for the check: this one's threads stay out of it.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    TempSettings temp;
    auto lib = library();
    ASSERT_NE (lib, nullptr);
    auto instance = open (lib, nullptr);
    ASSERT_NE (instance, nullptr);
    instance->process (kBlock);
    EXPECT_DEATH (instance->process (kBlock * 2), "past the maximum block of 256");
}

TEST (RawHostState, TwoInstancesRestoringSameNamedProjectsEachKeepTheirOwnProjectFile)
{
    TempSettings temp;
    auto lib = library();
    ASSERT_NE (lib, nullptr);
    // One project, two states that differ in an instrument attribute.
    const std::vector<std::string> marks = { "Drum_name=\"FirstOwner\"", "Drum_name=\"SecondOwner\"" };
    const auto chunks = markedStates (lib, marks);
    ASSERT_EQ (chunks.size(), marks.size());
    std::unique_ptr<rawvst::Instance> instances[2];
    for (int i = 0; i < 2; ++i)
    {
        instances[i] = open (lib, nullptr);
        ASSERT_NE (instances[i], nullptr);
        instances[i]->setChunk (chunks[i].data(), chunks[i].size());
        instances[i]->process (kBlock);
    }

    // Each restored project's file, below the process's own temporary folder.
    std::vector<std::string> owners;
    for (const auto& entry : juce::RangedDirectoryIterator (temp.root().getChildFile ("tmp"), true, "*.dat"))
    {
        juce::MemoryBlock bytes;
        entry.getFile().loadFileAsData (bytes);
        const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
        for (const auto& mark : marks)
            if (text.find (mark) != std::string::npos)
                owners.push_back (mark);
    }
    std::sort (owners.begin(), owners.end());
    std::vector<std::string> expected (std::begin (marks), std::end (marks));
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (owners, expected) << "each instance's restored project has a file of its own";

    // And each state read back is the one it was given.
    for (size_t i = 0; i < 2; ++i)
        EXPECT_TRUE (holdsOnly (instances[i]->getChunk(), marks, i)) << "instance " << i;
}

// A host's get right after its set: the state given back is the one just
// set, however the sets alternate, and the program list still reads as the
// instance's fixed answer (an empty name). The set made its project current
// on the plug-in's message thread before it returned.
TEST (RawHostState, EachGetRightAfterASetReturnsTheStateJustSetAndTheProgramNameStaysAsAnswered)
{
    TempSettings temp;
    auto lib = library();
    ASSERT_NE (lib, nullptr);
    const std::vector<std::string> marks = { "Drum_name=\"SetFirst\"", "Drum_name=\"SetSecond\"" };
    const auto chunks = markedStates (lib, marks);
    ASSERT_EQ (chunks.size(), marks.size());
    auto instance = open (lib, nullptr);
    ASSERT_NE (instance, nullptr);
    const auto answered = instance->programName();
    EXPECT_EQ (answered, "");
    for (size_t round = 0; round < 4; ++round)
    {
        const auto i = round % 2;
        instance->setChunk (chunks[i].data(), chunks[i].size());
        EXPECT_TRUE (holdsOnly (instance->getChunk(), marks, i)) << "round " << round;
        EXPECT_EQ (instance->programName(), answered) << "round " << round;
        instance->process (kBlock);
    }
}

// A host reads its parameter names right after each set, while the
// plug-in's own threads may still hold the project (its message thread
// telling the views of it): every track's name names the drum of the
// project just set, never none and never the one before.
TEST (RawHostState, TheNamesAHostReadsRightAfterASetNameTheDrumsOfTheProjectJustSet)
{
    TempSettings temp;
    auto lib = library();
    ASSERT_NE (lib, nullptr);
    auto instance = open (lib, nullptr);
    ASSERT_NE (instance, nullptr);
    constexpr int kFirstVolume = 39;
    const auto names = [&] {
        std::vector<std::string> all;
        for (int t = 0; t < 16; ++t)
            all.push_back (instance->parameterName (kFirstVolume + t));
        return all;
    };
    // Track 2 names another drum in the second state.
    std::vector<uint8_t> states[2] = { instance->getChunk(), {} };
    states[1] = withDrum (states[0], 1, 9);
    ASSERT_FALSE (states[1].empty());
    std::vector<std::string> expected[2];
    for (int i : { 1, 0 })
    {
        instance->setChunk (states[i].data(), states[i].size());
        instance->process (kBlock);
        expected[i] = names();
        for (const auto& name : expected[i])
            ASSERT_EQ (name.rfind ("Instrument", 0), std::string::npos) << name;
    }
    ASSERT_NE (expected[0][1], expected[1][1]);

    int wrong = 0;
    for (int round = 0; round < 30; ++round)
    {
        const auto i = static_cast<size_t> (round % 2);
        instance->setChunk (states[i].data(), states[i].size());
        const auto read = names();
        for (size_t t = 0; t < read.size(); ++t)
            wrong += read[t] != expected[i][t] ? 1 : 0;
        instance->process (kBlock);
    }
    EXPECT_EQ (wrong, 0);
}
