// A fresh instance through the built .so in the test host, as a DAW opens
// it: which project it starts on (the library's preferred kit, the last
// project, or the built-in default when neither can be had), that the
// engine plays that project, and that a host chunk wins over the choice.

#include "FactoryContent.h"
#include "PluginHost.h"

#include "support/TempSettings.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>
#include <numeric>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
const juce::File kSamples (QMX_FACTORY_SAMPLES);
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
constexpr double kBpm = 120.0;
const juce::String kGridId ("tavik-factory-grid-sixteen");
const juce::String kPulseId ("tavik-factory-analog-pulse");

std::unique_ptr<qmxhost::PluginHost> openPlugin()
{
    juce::String error;
    auto host = qmxhost::PluginHost::load (juce::File (QMX_VST_PATH), kRate, kBlock, error);
    EXPECT_NE (host, nullptr) << error;
    return host;
}

/** The id the plug-in's own chunk starts with: its current project's. */
juce::String currentProjectId (qmxhost::PluginHost& host)
{
    juce::MemoryBlock chunk;
    if (! juce::VSTPluginFormat::getChunkData (&host.instance(), chunk, false) || chunk.getSize() == 0)
        return {};
    juce::MemoryInputStream compressed (chunk, false);
    juce::GZIPDecompressorInputStream zlib (compressed);
    return zlib.readString();
}

qmxhost::RenderOptions options (double seconds, bool playing)
{
    qmxhost::RenderOptions o;
    o.sampleRate = kRate;
    o.blockSize = kBlock;
    o.totalFrames = static_cast<juce::int64> (seconds * kRate);
    o.transport.bpm = kBpm;
    o.transport.playing = playing;
    return o;
}

/** Level of the main pair over [start, start + length). */
double rms (const juce::AudioBuffer<float>& audio, int start, int length)
{
    double sum = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = start; i < std::min (audio.getNumSamples(), start + length); ++i)
        {
            const double x = audio.getSample (c, i);
            sum += x * x;
        }
    return std::sqrt (sum / (2.0 * length));
}

float mainPairPeak (const juce::AudioBuffer<float>& audio)
{
    return std::max (audio.getMagnitude (0, 0, audio.getNumSamples()), audio.getMagnitude (1, 0, audio.getNumSamples()));
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float most = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
            most = std::max (most, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return most;
}

void writeLastPresetFile (const juce::File& settings, const std::function<void (juce::PropertiesFile&)>& fill)
{
    settings.createDirectory();
    juce::PropertiesFile::Options o;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile file (settings.getChildFile ("last_preset.prefs"), o);
    fill (file);
    file.setValue ("written", true);
    ASSERT_TRUE (file.saveIfNeeded());
}

juce::String base64Of (const juce::String& id)
{
    return juce::MemoryBlock (id.toRawUTF8(), id.getNumBytesAsUTF8() + 1).toBase64Encoding();
}

class FirstStart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto result = factory::writeFactoryContent (kSamples, library(), temp.root().getChildFile ("resources"));
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    }

    juce::File library() const { return temp.root().getChildFile ("library"); }
    juce::File lastPresetFile() const { return temp.settings().getChildFile ("last_preset.prefs"); }

    /** Eight host notes from firstNote up, one every quarter second, each held 0.1 s. */
    static std::vector<qmxhost::TimedMidi> padNotes (int firstNote)
    {
        std::vector<qmxhost::TimedMidi> midi;
        for (int i = 0; i < 8; ++i)
        {
            const auto at = static_cast<juce::int64> ((0.1 + 0.25 * i) * kRate);
            midi.push_back ({ at, juce::MidiMessage::noteOn (1, firstNote + i, static_cast<juce::uint8> (100)) });
            midi.push_back ({ at + static_cast<juce::int64> (0.1 * kRate), juce::MidiMessage::noteOff (1, firstNote + i) });
        }
        return midi;
    }

    TempSettings temp;
};
} // namespace

TEST_F (FirstStart, AFreshInstanceOpensThePreferredKitItsPadsAndItsPatternSound)
{
    ASSERT_FALSE (lastPresetFile().exists());
    auto host = openPlugin();
    ASSERT_NE (host, nullptr);
    EXPECT_EQ (currentProjectId (*host), kGridId);

    // Stopped and untouched: nothing sounds.
    EXPECT_LT (mainPairPeak (host->render (options (0.5, false)).audio), 1e-4f);

    // Every pad the host's notes 60..75 play sounds its instrument on its
    // own, from silence (a neighbour's tail must not count for it), above
    // the level the stopped instance stays under. The files load on the
    // plug-in's own thread: a pad is played again, after a pause in wall
    // time, until it sounds.
    // Hit at full velocity (the top layer), the pads are one kit: the
    // loudest 100 ms of each within 4 dB of the kit's mean.
    std::vector<double> loudest;
    for (int note = 60; note <= 75; ++note)
    {
        double level = 0.0;
        juce::AudioBuffer<float> hit;
        for (int attempt = 0; attempt < 50 && level <= 1e-4; ++attempt)
        {
            for (int wait = 0; wait < 40 && mainPairPeak (host->render (options (0.25, false)).audio) > 1e-5f; ++wait)
                ;
            auto o = options (1.0, false);
            o.midi = { { static_cast<juce::int64> (0.05 * kRate), juce::MidiMessage::noteOn (1, note, juce::uint8 (127)) },
                       { static_cast<juce::int64> (0.15 * kRate), juce::MidiMessage::noteOff (1, note) } };
            // The riser takes its time to rise: the note's whole second counts.
            hit = host->render (o).audio;
            level = rms (hit, static_cast<int> (0.05 * kRate), static_cast<int> (0.9 * kRate));
            if (level <= 1e-4)
                juce::Thread::sleep (100);
        }
        EXPECT_GT (level, 1e-4) << "note " << note;
        double best = 0.0;
        const int window = static_cast<int> (0.1 * kRate);
        for (int at = 0; at + window <= hit.getNumSamples(); at += window / 20)
            best = std::max (best, rms (hit, at, window));
        loudest.push_back (juce::Decibels::gainToDecibels (best, -200.0));
    }
    const double mean = std::accumulate (loudest.begin(), loudest.end(), 0.0) / static_cast<double> (loudest.size());
    for (size_t pad = 0; pad < loudest.size(); ++pad)
        EXPECT_NEAR (loudest[pad], mean, 4.0) << "note " << 60 + pad;

    // With the host playing, the kit's groove sounds on each trig of its
    // first pattern (its song plays that pattern for the first two bars).
    const auto* kit = factory::findDemo (factory::kPreferredDemo);
    ASSERT_NE (kit, nullptr);
    const auto& groove = kit->patterns.front();
    const auto played = host->render (options (4.0, true)).audio;
    const double stepSeconds = 60.0 / kBpm / 4.0;
    int silentTrigs = 0, trigs = 0;
    for (int s = 0; s < 32; ++s)
    {
        bool trig = false;
        for (const auto& row : groove.velocity)
            trig |= row[static_cast<size_t> (s % groove.length)] > 0;
        trigs += trig;
        if (trig)
            silentTrigs += rms (played, static_cast<int> (s * stepSeconds * kRate), static_cast<int> (0.01 * kRate)) < 1e-3;
    }
    EXPECT_GT (trigs, 16);
    EXPECT_EQ (silentTrigs, 0);
    EXPECT_LT (mainPairPeak (played), 1.0f) << "no clipping";
}

TEST_F (FirstStart, AnOfflineRenderRightAfterTheOpenPlaysThePreferredKitFromItsFirstNote)
{
    // Nothing asks for the project before the render: the host only renders,
    // offline, as fast as it can. The project read off the open is there for
    // the render's first block.
    auto host = openPlugin();
    ASSERT_NE (host, nullptr);
    auto o = options (2.2, false);
    o.midi = padNotes (60);
    const auto audio = host->render (o).audio;
    for (int i = 0; i < 8; ++i)
    {
        const int at = static_cast<int> ((0.1 + 0.25 * i) * kRate);
        EXPECT_GT (rms (audio, at, static_cast<int> (0.05 * kRate)), 1e-3) << "note " << 60 + i;
    }
    EXPECT_EQ (currentProjectId (*host), kGridId);
}

/** qmxhost in a process of its own with the plug-in and these options,
    playing a second: its output, with the peak resident bytes in `peak`. */
static juce::String playInAHostProcess (const juce::StringArray& options, juce::int64& peak)
{
    juce::StringArray args { QMX_HOST_TOOL_PATH, QMX_VST_PATH };
    args.addArray (options);
    args.addArray (juce::StringArray { "--stats", "--play", "--seconds", "1" });
    juce::ChildProcess host;
    peak = 0;
    if (! host.start (args))
        return "qmxhost did not start";
    const auto output = host.readAllProcessOutput();
    EXPECT_EQ (host.getExitCode(), 0u) << output;
    peak = output.fromFirstOccurrenceOf ("stats: peak-rss-kib ", false, false).getLargeIntValue() * 1024;
    return output;
}

TEST_F (FirstStart, OpeningThePreferredKitPeaksUnderEightyNineMegabytesResident)
{
    // One instance in a host process of its own opens the default project and
    // plays it. The project file inflates to 38.5 MB and fills a pattern
    // memory of the same size: both resident at once took the peak to 94 MB
    // (98 with the beat repeater's capture). One held at a time peaks near
    // 85 MB (the groove's chorus insert, a larger plug-in image and the kit's
    // beat repeater, six seconds of capture in four buffers, 4.2 MB at
    // 44.1 kHz); the bound keeps clear of the 98.
    juce::int64 peak = 0;
    const auto output = playInAHostProcess ({}, peak);
    ASSERT_GT (peak, 0) << output;
    EXPECT_LT (peak, juce::int64 { 89'000'000 }) << "peak resident bytes";
    // The pattern memory the load filled is resident: the figure is not low
    // for want of a project.
    EXPECT_GT (peak, juce::int64 { 40'000'000 }) << "peak resident bytes";
}

TEST_F (FirstStart, LoadingAProjectIntoARunningInstancePeaksUnderEightyNineMegabytesResident)
{
    // The host hands the open instance a project as a chunk: the live
    // project stays while the new one is checked, and the two pattern
    // memories' worth of a checked file and the live one took it to 95 MB
    // (99 with the beat repeater's capture).
    const auto project = library().getChildFile ("Factory").getChildFile ("Grid Sixteen").getChildFile ("Grid Sixteen.dat");
    ASSERT_TRUE (project.existsAsFile());
    juce::int64 peak = 0;
    const auto output = playInAHostProcess ({ "--project", project.getFullPathName() }, peak);
    ASSERT_GT (peak, 0) << output;
    EXPECT_LT (peak, juce::int64 { 89'000'000 }) << "peak resident bytes";
    EXPECT_GT (peak, juce::int64 { 40'000'000 }) << "peak resident bytes";
    // The project it was given is the one that plays.
    EXPECT_GT (output.fromFirstOccurrenceOf ("stats: first-audible-ms ", false, false).getDoubleValue(), 0.0) << output;
}

TEST_F (FirstStart, EachStartUpFallbackOpensTheProjectItShould)
{
    // The built-in default project's id, from an instance without a library.
    juce::String defaultId;
    {
        ::setenv ("QMX_LIBRARY_DIR", temp.root().getChildFile ("no-library").getFullPathName().toRawUTF8(), 1);
        auto host = openPlugin();
        ASSERT_NE (host, nullptr);
        defaultId = currentProjectId (*host);
        // The instance works on it: it renders, pads and all.
        auto o = options (1.0, true);
        o.midi = padNotes (60);
        const auto audio = host->render (o).audio;
        EXPECT_TRUE (std::isfinite (mainPairPeak (audio)));
        ::setenv ("QMX_LIBRARY_DIR", library().getFullPathName().toRawUTF8(), 1);
    }
    EXPECT_TRUE (defaultId.isNotEmpty());
    EXPECT_NE (defaultId, kGridId);
    lastPresetFile().deleteFile();

    const struct
    {
        const char* name;
        std::function<void (juce::PropertiesFile&)> fill;   // null: no file at all
        juce::String expected;
    } cases[] = {
        { "no last-preset file", nullptr, kGridId },
        { "no filterState key", [] (juce::PropertiesFile&) {}, kGridId },
        { "empty filterState", [] (juce::PropertiesFile& f) { f.setValue ("filterState", ""); }, kGridId },
        { "undecodable filterState", [] (juce::PropertiesFile& f) { f.setValue ("filterState", "%%not base64%%"); },
          kGridId },
        { "the last project", [] (juce::PropertiesFile& f) { f.setValue ("filterState", base64Of (kPulseId)); },
          kPulseId },
        { "an id the library does not know",
          [] (juce::PropertiesFile& f) { f.setValue ("filterState", base64Of ("U_1234567890")); }, defaultId },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        lastPresetFile().deleteFile();
        if (c.fill)
            writeLastPresetFile (temp.settings(), c.fill);
        auto host = openPlugin();
        ASSERT_NE (host, nullptr);
        EXPECT_EQ (currentProjectId (*host), c.expected);
        host->render (options (0.2, false));
        EXPECT_EQ (currentProjectId (*host), c.expected) << "after the first prepare";
    }
}

TEST_F (FirstStart, ReopeningAnInstanceReopensTheLastProjectOverThePreferredOne)
{
    {
        auto host = openPlugin();
        ASSERT_NE (host, nullptr);
        ASSERT_EQ (currentProjectId (*host), kGridId);
    }
    // The library now prefers another demo: the closed instance's project still wins.
    juce::MemoryOutputStream preferred;
    preferred.writeInt (0);
    preferred.write (kPulseId.toRawUTF8(), kPulseId.getNumBytesAsUTF8() + 1);
    ASSERT_TRUE (library().getChildFile (factory::kPreferredPresetFile)
                     .replaceWithData (preferred.getData(), preferred.getDataSize()));
    auto host = openPlugin();
    ASSERT_NE (host, nullptr);
    EXPECT_EQ (currentProjectId (*host), kGridId);
}

TEST_F (FirstStart, AHostChunkRestoresItsProjectNotThePreferredKit)
{
    const auto* pulse = factory::findDemo ("Analog Pulse");
    ASSERT_NE (pulse, nullptr);
    const juce::String name (pulse->name);
    juce::MemoryBlock chunk;
    double tempo = 0.0;
    juce::String error;
    ASSERT_TRUE (qmxhost::readProjectFile (library().getChildFile ("Factory").getChildFile (name).getChildFile (name + ".dat"),
                                           chunk, tempo, error))
        << error;

    // chunkFirst: the chunk before the first prepare; otherwise after it.
    const auto playWithChunk = [&] (bool chunkFirst) {
        auto host = openPlugin();
        juce::AudioBuffer<float> audio;
        if (host == nullptr)
            return audio;
        if (! chunkFirst)
            host->render (options (0.1, false));
        EXPECT_TRUE (host->setChunk (chunk));
        EXPECT_NE (currentProjectId (*host), kGridId);
        audio = host->render (options (4.0, true)).audio;
        EXPECT_NE (currentProjectId (*host), kGridId);
        return audio;
    };
    const auto early = playWithChunk (true);
    const auto late = playWithChunk (false);

    // The same chunk, the same way, in an instance that never had the kit to
    // start on.
    ::setenv ("QMX_LIBRARY_DIR", temp.root().getChildFile ("no-library").getFullPathName().toRawUTF8(), 1);
    const auto reference = playWithChunk (true);
    const auto referenceLate = playWithChunk (false);
    ::setenv ("QMX_LIBRARY_DIR", library().getFullPathName().toRawUTF8(), 1);

    // A closed instance's project is reopened: this one starts afresh.
    lastPresetFile().deleteFile();
    juce::AudioBuffer<float> kit;
    {
        auto host = openPlugin();
        ASSERT_NE (host, nullptr);
        kit = host->render (options (4.0, true)).audio;
    }
    ASSERT_GT (mainPairPeak (reference), 1e-2f) << "the chunk's project plays";
    // Within -66 dB of the project's peak: what an instance's past leaves
    // in its modules, against the whole kit a wrong project would play.
    const float bound = 5e-4f * mainPairPeak (reference);
    EXPECT_LT (largestDifference (early, reference), bound) << "a chunk before the first prepare";
    EXPECT_LT (largestDifference (late, referenceLate), bound) << "a chunk after the first prepare";
    EXPECT_GT (largestDifference (kit, reference), 1e-2f) << "the kit plays otherwise";
}

TEST_F (FirstStart, TheHostToolSaysWhenNoLibraryIsInstalledAndWhereItLooked)
{
    const auto empty = temp.root().getChildFile ("empty library");
    ASSERT_TRUE (empty.createDirectory());
    const auto missing = temp.root().getChildFile ("no library here");
    const auto storedPath = [this] (const juce::File& folder) {
        juce::PropertiesFile::Options o;
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile file (temp.settings().getChildFile ("library_path.prefs"), o);
        file.setValue ("LIB_PATH", folder.getFullPathName());
        ASSERT_TRUE (file.saveIfNeeded());
    };
    struct Case
    {
        const char* what;
        juce::File folder;
        bool throughTheStoredPath;
        bool warned;
    };
    const Case cases[] = {
        { "the installed library", library(), false, false },
        { "an empty library folder", empty, false, true },
        { "no library folder", missing, false, true },
        { "the installed library at its stored path", library(), true, false },
        { "an empty folder at its stored path", empty, true, true },
    };
    for (const auto& c : cases)
    {
        temp.settings().createDirectory();
        if (c.throughTheStoredPath)
        {
            ::unsetenv ("QMX_LIBRARY_DIR");
            storedPath (c.folder);
        }
        else
        {
            ::setenv ("QMX_LIBRARY_DIR", c.folder.getFullPathName().toRawUTF8(), 1);
        }
        juce::ChildProcess host;
        ASSERT_TRUE (host.start (juce::StringArray { QMX_HOST_TOOL_PATH, QMX_VST_PATH, "--info" })) << c.what;
        const auto output = host.readAllProcessOutput();
        EXPECT_EQ (host.getExitCode(), 0u) << c.what << "\n" << output;
        EXPECT_EQ (output.contains ("no Tavik Lowbrel library is installed"), c.warned) << c.what << "\n" << output;
        if (c.warned)
        {
            EXPECT_TRUE (output.contains (c.folder.getFullPathName())) << c.what << "\n" << output;
            EXPECT_TRUE (output.contains ("tools/quickstart.sh")) << c.what << "\n" << output;
        }
    }
    ::setenv ("QMX_LIBRARY_DIR", library().getFullPathName().toRawUTF8(), 1);
}
