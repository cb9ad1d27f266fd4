// A sample file the loader will not read is named with the reason, once
// per load, instead of leaving its pad silent without a word.

#include "plugin/TrackSampleLoads.h"

#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
// Takes the bytes by value, so padding them leaves the shared header constants as they are, and
// hands the file back so that a table row can write and name it in one expression.
juce::File writeFile (const juce::File& file, std::vector<uint8_t> bytes)
{
    // Zeros fill a short header up to 64 bytes and longer data is never cut: the 16 bytes of kWav
    // gain 48 zeros.
    bytes.resize (std::max<size_t> (bytes.size(), 64), 0);
    file.replaceWithData (bytes.data(), bytes.size());
    return file;
}

// The size field counts what follows its own 8 bytes, so 56 matches the padded 64-byte file; RIFF
// stores it low byte first.
const std::vector<uint8_t> kWav { 'R', 'I', 'F', 'F', 56, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' };
// The same 56, stored high byte first as AIFF has it.
const std::vector<uint8_t> kAiff { 'F', 'O', 'R', 'M', 0, 0, 0, 56, 'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M' };
} // namespace

TEST (SampleLoadReport, EachUnreadableFileSaysWhyAndReadableOnesSayNothing)
{
    TempSettings temp;
    const auto dir = temp.root();
    struct Case
    {
        juce::File file;
        const char* because;   // empty: read
    };
    // Building the table writes the files, except missing.wav, which stays absent on purpose. The
    // same bytes recur under different extensions, as name and content both count.
    const std::vector<Case> cases {
        { writeFile (dir.getChildFile ("kick.wav"), kWav), "" },
        { writeFile (dir.getChildFile ("kick.WAV"), kWav), "" },
        { writeFile (dir.getChildFile ("long.wav"), { 'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E' }), "" },
        { writeFile (dir.getChildFile ("snare.aif"), kAiff), "" },
        { writeFile (dir.getChildFile ("snare.aiff"), kAiff), "" },
        { writeFile (dir.getChildFile ("hat.flac"), { 'f', 'L', 'a', 'C' }), "it is a FLAC file; samples are read from WAV and AIFF files" },
        { writeFile (dir.getChildFile ("hat.wav"), { 'f', 'L', 'a', 'C' }), "it is a FLAC file" },
        { writeFile (dir.getChildFile ("tom.wav"), kAiff), "it holds AIFF audio but its name does not end in .aif or .aiff" },
        { writeFile (dir.getChildFile ("tom.aif"), kWav), "it holds WAV audio but its name does not end in .wav" },
        { writeFile (dir.getChildFile ("ride.ogg"), { 'O', 'g', 'g', 'S' }), "it is an Ogg file" },
        { writeFile (dir.getChildFile ("crash.mp3"), { 'I', 'D', '3', 3 }), "it is an MP3 file" },
        { dir.getChildFile ("notes.wav").replaceWithText ("not audio") ? dir.getChildFile ("notes.wav") : juce::File(),
          "it is not a WAV or AIFF file" },
        { dir.getChildFile ("missing.wav"), "it cannot be opened" },
    };
    for (const auto& c : cases)
    {
        const auto why = TrackSampleLoads::whyUnreadable (c.file);
        // An empty expectation needs its own branch, since every string starts with an empty one.
        // The others are prefixes, so a reason may go on after them.
        if (juce::String (c.because).isEmpty())
            EXPECT_TRUE (why.isEmpty()) << c.file.getFileName() << ": " << why;
        else
            EXPECT_TRUE (why.startsWith (c.because)) << c.file.getFileName() << ": " << why;
    }
}

TEST (SampleLoadReport, AReportNamesTheFileAndIsTakenOnce)
{
    TempSettings temp;
    // Reports outlive a single test, so any left over are drained first; otherwise the count of 1
    // below could fail.
    TrackSampleLoads::takeReports();
    const auto file = temp.root().getChildFile ("hat.flac");
    TrackSampleLoads::reportUnreadable (file, "it is a FLAC file");
    const auto taken = TrackSampleLoads::takeReports();
    ASSERT_EQ (taken.size(), 1);
    EXPECT_EQ (taken[0], "The sample \"" + file.getFullPathName() + "\" stays silent: it is a FLAC file.");
    EXPECT_TRUE (TrackSampleLoads::takeReports().isEmpty());
}
