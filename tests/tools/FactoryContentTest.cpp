/*
 * Writes the factory library into a temporary folder and checks it against the table it was made
 * from, factory::demos(). The fixture's SetUp writes the content anew for each of its tests, which
 * then read it back in different ways: through the preset classes, as plain files, as images, or
 * as sound. The sound tests go through renderDemo, which starts the host tool as a child process
 * with the built plugin and loads the WAV it writes. That audio is then compared with the patterns
 * and song chain of the same table, with a second render, or with loudness limits.
 */
#include "FactoryContent.h"
#include "PluginHost.h"

#include "support/Loudness.h"
#include "support/TempSettings.h"

#include "data/chunks/ModuleChunkWords.h"
#include "data/preset/QMXPreset.h"
#include "data/program/QMXProgramPreset.h"
#include "library/QMXPresetManager.h"
#include "modules/generators/Oscillator.h"
#include "plugin/QMXParameterHandler.h"
#include "plugin/QMXParameterModel.h"
#include "plugin/QMXPresetChunkManager.h"
#include "vocabulary/ModuleSlot.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
const juce::File kSamples (QMX_FACTORY_SAMPLES);

// The demo "Sparse Beat" lies at Factory/Sparse Beat/Sparse Beat.dat. The tests find its packed
// samples and its image from the parent folder of this path.
juce::File projectFile (const juce::File& library, const factory::Demo& demo)
{
    const juce::String name (demo.name);
    return library.getChildFile ("Factory").getChildFile (name).getChildFile (name + ".dat");
}

/** Every file below folder, by relative path, with its bytes. */
std::map<juce::String, juce::MemoryBlock> filesBelow (const juce::File& folder)
{
    // Keyed by relative path, so trees written under different roots can be compared entry by
    // entry.
    std::map<juce::String, juce::MemoryBlock> files;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true))
        f.loadFileAsData (files[f.getRelativePathFrom (folder)]);
    return files;
}

/** An analog voice's encoders: each macro named for the module word it
    drives (its oscillator's coarse tune, its envelope's attack and decay),
    its stored value sending the word the module holds, so the kit sounds
    as built; the other macros drive nothing and have no name. */
void expectAnalogMacros (const QMXPreset& preset, QMXPresetChunkManager& workingCopy, int track)
{
    // The order matters: entry m belongs to macro m and to factory::kAnalogMacroNames[m], so both
    // lists have to change together.
    const std::pair<ModuleType, int> driven[] = { { ModuleType::Oscillator, OscillatorId::Coarse },
                                                  { ModuleType::Envelope, EnvelopeWord::Attack },
                                                  { ModuleType::Envelope, EnvelopeWord::Decay } };
    // Tracks count from 0 in the header attributes and from 1 in the working copy and the macro
    // targets, hence the track + 1 here and below.
    auto& program = *workingCopy.getTrackProgramPreset (track + 1);
    QMXParameterModel model (nullptr);
    // The model gets its program data from this working copy, which must already have been filled
    // from the preset.
    model.setChunkManager (&workingCopy);
    for (int m = 0; m < QMXProgramPreset::kMacroCount; ++m)
    {
        SCOPED_TRACE ("track " + std::to_string (track) + " macro " + std::to_string (m));
        const auto name = preset.getInstrumentAttribute (track, "AssignParameter_" + juce::String (m));
        const MacroTarget target = program.getMacroTarget (m, 0);
        // Macros past the three in the table must have neither a name nor a target.
        if (m >= 3)
        {
            EXPECT_EQ (name, "");
            EXPECT_EQ (target.type, 0);
            continue;
        }
        EXPECT_EQ (name, factory::kAnalogMacroNames[m]);
        EXPECT_EQ (target.type, 1);
        EXPECT_EQ (target.target, track + 1);
        EXPECT_EQ (target.moduleKind, typeCode (driven[m].first));
        EXPECT_EQ (target.paramId, driven[m].second);
        EXPECT_EQ (program.getMacroTarget (m, 1).type, 0) << "one word per macro";

        // The target names its module by level, kind and instance. The slot made of these three
        // finds the module's record, and the same slot is expected in the message the model sends.
        const int slot = moduleSlotOf (target.moduleLevel, target.moduleKind, target.moduleInst);
        int length = 0;
        const int16_t* record = program.getRecord (slot, length);
        ASSERT_NE (record, nullptr);
        // A negative first data word marks a module that is not in the voice. Without this check a
        // macro could point at an absent module and still match its record.
        ASSERT_GE (getRecordFirstDataWord (record), 0) << "the driven module is in the voice";
        // Stored macro values lie in blocks of 16, one id per track: macro 1 of track 2 is 143 +
        // 16 + 2 = 161.
        const int id = 143 + 16 * m + track;
        ParameterTarget sent[ParameterModelInterface::kMaxTargets];
        int32_t index = 0, format = 0;
        float display = 0.0f;
        // Runs the stored value through the same conversion that turns a parameter into module
        // messages, so the check covers what is sent and not just what is stored.
        model.toModuleMessages (id, workingCopy.getParameterHandler()->getValue (id), sent, index, display, format);
        int writes = 0;
        for (const auto& w : sent)
        {
            // The array has room for kMaxTargets messages, and the unused entries are skipped.
            if (w.isEmpty())
                continue;
            ++writes;
            EXPECT_EQ (w.owner(), track + 1);
            EXPECT_EQ (w.slot(), slot);
            EXPECT_EQ (w.parameter(), target.paramId);
            // Narrowed to the 16 bits of a record word, so that a negative word compares equal. A
            // difference would mean that sending the macro's value changes the sound of the kit.
            EXPECT_EQ (static_cast<int16_t> (w.raw()), record[target.paramId]) << "the stored value keeps the word";
        }
        // Catches a macro that sends nothing, for which the checks inside the loop would not run
        // at all, as well as one that drives a second word.
        EXPECT_EQ (writes, 1);
    }
}

class FactoryContent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // complete library.
        const auto result = factory::writeFactoryContent (kSamples, library(), resources());
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    }

    // Both trees hang below the temporary root. Tests that write a further library choose another
    // name beside them, such as "again" or "lib2".
    juce::File library() const { return temp.root().getChildFile ("library"); }
    juce::File resources() const { return temp.root().getChildFile ("resources"); }

    TempSettings temp;
};
} // namespace

TEST (FactoryDemos, CoverTheStylesTheLibraryShips)
{
    const auto& demos = factory::demos();
    ASSERT_EQ (demos.size(), 4u);
    // A set drops repeats, so its size reaches 4 only if no two demos share a tempo.
    std::set<double> tempos;
    // Each flag is joined with |= over the demos: one demo that has the quality is enough.
    bool analogWithEffects = false, fullGrid = false, sparse = false;
    for (const auto& d : demos)
    {
        SCOPED_TRACE (d.name);
        tempos.insert (d.bpm);
        EXPECT_GE (d.patterns.size(), 2u);
        EXPECT_GE (d.chain.size(), 2u);
        for (int entry : d.chain)
            EXPECT_LT (entry, static_cast<int> (d.patterns.size())) << "the chain names a pattern the demo has";
        // An insert effect of 0 means none, so this looks for an analog voice that has one.
        for (const auto& v : d.tracks)
            analogWithEffects |= v.kind == factory::Voice::Kind::analog && v.insertEffect != 0;

        // A full kit: sixteen tracks, each played somewhere in its song.
        std::set<int> played;
        int trigs = 0;
        for (const auto& p : d.patterns)
            for (int t = 0; t < 16; ++t)
                for (int s = 0; s < p.length; ++s)
                    if (p.velocity[size_t (t)][size_t (s)] > 0)
                    {
                        played.insert (t);
                        ++trigs;
                    }
        // Sixteen declared tracks are not enough: the set of played tracks must also reach 16, so
        // that none stays silent through the patterns.
        fullGrid |= d.tracks.size() == 16 && played.size() == 16;
        // Four tracks and on average fewer than 16 trigs per pattern: with two patterns at most 31
        // in total.
        sparse |= d.tracks.size() == 4 && trigs < 16 * static_cast<int> (d.patterns.size());
    }
    EXPECT_EQ (tempos.size(), 4u) << "each demo has a tempo of its own";
    EXPECT_TRUE (analogWithEffects);
    EXPECT_TRUE (fullGrid);
    EXPECT_TRUE (sparse);
}

TEST_F (FactoryContent, ProjectsReadBackWithTheirPatternsAndSongChain)
{
    for (const auto& demo : factory::demos())
    {
        SCOPED_TRACE (demo.name);
        const auto file = projectFile (library(), demo);
        ASSERT_TRUE (file.existsAsFile());

        QMXPreset preset (nullptr, file, QMXPresetManager::kTypeTag);
        // The parameter values get a file below the temporary root. The handler is declared before
        // the working copy, which holds a pointer to it, and so outlives it.
        QMXParameterHandler values (0, temp.root().getChildFile ("values.prefs"));
        QMXPresetChunkManager workingCopy (&values);
        // One read fills both sides: the header attributes asked of preset below, and the
        // programs, patterns and chain asked of workingCopy.
        const auto read = preset.readFile (&workingCopy, nullptr);
        ASSERT_TRUE (read.wasOk()) << read.getErrorMessage();
        EXPECT_EQ (preset.getName(), juce::String (demo.name));
        EXPECT_EQ (preset.getAttribute (KorvanePreset::kFactUser), "Factory");
        EXPECT_EQ (preset.getAttribute (KorvanePreset::kDemo), "False");
        EXPECT_TRUE (preset.isEditionPreset());
        // What a loaded kit's pads, tiles and encoders are named by.
        for (size_t t = 0; t < demo.tracks.size(); ++t)
        {
            const int track = int (t);
            const int type = preset.getInstrumentAttribute (track, QMXPresetNaming::kDrum).getIntValue();
            // A missing attribute is an empty string, which getIntValue turns into 0, so this also
            // catches a track without the key.
            EXPECT_GE (type, 1) << "track " << t << " has a drum type";
            EXPECT_NE (QMXPresetNaming::getDrumTypeName (type), "") << "track " << t;
            if (demo.tracks[t].kind == factory::Voice::Kind::analog)
            {
                // Analog voices have macros that drive module words and need the full check.
                // Sample voices are compared by macro name, and the remaining kind needs just its
                // drum type.
                expectAnalogMacros (preset, workingCopy, track);
                continue;
            }
            if (demo.tracks[t].kind != factory::Voice::Kind::sample)
                continue;
            for (int m = 0; m < 6; ++m)
                EXPECT_EQ (preset.getInstrumentAttribute (track, "AssignParameter_" + juce::String (m)),
                           QMXPresetNaming::kSampleMacroNames[m])
                    << "track " << t << " macro " << m;
        }

        auto& memory = *workingCopy.getPatternRecallInfoReader();
        for (size_t p = 0; p < demo.patterns.size(); ++p)
        {
            const auto& pat = demo.patterns[p];
            ASSERT_EQ (memory.getPatternLength (0, int (p)), pat.length);
            // The loop covers 16 tracks even when the demo has four, so stray trigs on unused
            // tracks show up too. ASSERT stops at the first wrong step instead of reporting
            // hundreds.
            for (int t = 0; t < 16; ++t)
                for (int s = 0; s < pat.length; ++s)
                    ASSERT_EQ (memory.getStepTrig (0, int (p), s, t), pat.velocity[size_t (t)][size_t (s)])
                        << "pattern " << p << " track " << t << " step " << s;
        }
        // Fatal, because the loop below indexes the stored chain by the demo's length.
        ASSERT_EQ (memory.getChainLength(), demo.chain.size());
        for (size_t i = 0; i < demo.chain.size(); ++i)
            EXPECT_EQ (memory.getChainEntry (int (i)), demo.chain[i]);
    }
}

TEST_F (FactoryContent, EverySamplePathInAHeaderIsAPackedCopyOfTheGeneratedSample)
{
    // Counts what was really compared, so the test cannot pass by skipping tracks. The expected
    // total is 6 * 29 + 1 = 175 and has to follow when a demo gains or loses a sample track.
    int checked = 0;
    for (const auto& demo : factory::demos())
    {
        SCOPED_TRACE (demo.name);
        const auto file = projectFile (library(), demo);
        QMXPreset preset (nullptr, file, QMXPresetManager::kTypeTag);
        // The header alone holds the sample paths, so the chunks are not read here.
        preset.reloadHeader();
        for (size_t t = 0; t < demo.tracks.size(); ++t)
        {
            const auto& voice = demo.tracks[t];
            const int track = int (t);
            if (voice.kind == factory::Voice::Kind::sample)
                for (int k = 0; k < QMXPreset::kSampleLayers; ++k)
                {
                    const auto path = preset.getInstrumentAttribute (track, QMXPreset::pathKey (k));
                    EXPECT_EQ (path, factory::packedSamplePath (juce::String (voice.sound) + ".wav", track, k));
                    EXPECT_EQ (preset.getInstrumentAttribute (track, QMXPreset::packedKey (k)), "True");
                    // The header stores the path with backslashes. They are turned into slashes to
                    // find the file beside the project.
                    const auto packed = file.getParentDirectory().getChildFile (path.replaceCharacter ('\\', '/'));
                    // Layers count from 0 in the header keys and from 1 in the sample folders: k =
                    // 0 is compared with Layer1.
                    const auto source = kSamples.getChildFile (voice.sound)
                                            .getChildFile ("Layer" + juce::String (k + 1))
                                            .getChildFile (juce::String (voice.sound) + ".wav");
                    ASSERT_TRUE (packed.existsAsFile()) << path;
                    EXPECT_TRUE (packed.hasIdenticalContentTo (source)) << path;
                    ++checked;
                }
            else if (voice.kind == factory::Voice::Kind::physicalModel)
            {
                const auto root = preset.getInstrumentAttribute (track, QMXPreset::kRootPath);
                const auto folder = file.getParentDirectory().getChildFile (root.replaceCharacter ('\\', '/'));
                // For the grid the number of files is compared, not their content, and the whole
                // set adds one to the count.
                EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*_pos_*_velo_*.wav"),
                           kSamples.getChildFile (voice.sound).getNumberOfChildFiles (juce::File::findFiles, "*.wav"));
                ++checked;
            }
        }
    }
    // Six layers of 15 + 4 + 10 sample tracks, and the one physical-model set.
    EXPECT_EQ (checked, 6 * (15 + 4 + 10) + 1);
}

// A physical-model track names its grid: the program holds its rows and
// columns and the header each row's and column's recorded value, and every
// file the loads then look for is packed (without them the pad is silent).
TEST_F (FactoryContent, APhysicalModelTrackNamesEveryFileOfItsGrid)
{
    // Shows at the end that at least one physical-model track was found and the loops were not
    // simply skipped.
    int tracks = 0;
    for (const auto& demo : factory::demos())
    {
        SCOPED_TRACE (demo.name);
        const auto file = projectFile (library(), demo);
        QMXPreset preset (nullptr, file, QMXPresetManager::kTypeTag);
        // No parameter handler is needed, since this test reads the programs and no macro values.
        QMXPresetChunkManager workingCopy (nullptr);
        ASSERT_TRUE (preset.readFile (&workingCopy, nullptr).wasOk());
        for (size_t t = 0; t < demo.tracks.size(); ++t)
        {
            if (demo.tracks[t].kind != factory::Voice::Kind::physicalModel)
                continue;
            const int track = int (t);
            auto& program = *workingCopy.getTrackProgramPreset (track + 1);
            // The program holds how many rows and columns the grid has, in words 11 and 12 of one
            // record. The value recorded for each of them is in the header.
            const int16_t* rows = program.getRecordWordPointer (41, 11);
            const int16_t* columns = program.getRecordWordPointer (41, 12);
            ASSERT_TRUE (rows != nullptr && columns != nullptr);
            // With a count of 0 the loops below would run no check and the test would pass on an
            // empty grid.
            ASSERT_GT (*rows, 0);
            ASSERT_GT (*columns, 0);
            const auto root = preset.getInstrumentAttribute (track, QMXPreset::kRootPath);
            const auto folder = file.getParentDirectory().getChildFile (root.replaceCharacter ('\\', '/'));
            for (int row = 0; row < *rows; ++row)
                for (int column = 0; column < *columns; ++column)
                {
                    // The row is an index, not the number in the file name: row 0 is looked up
                    // under PARAM1_SAMPLE_VAL_0, and the value found there is what the file search
                    // uses. Columns do the same with PARAM2.
                    const auto first = preset.getInstrumentAttribute (track, "PARAM1_SAMPLE_VAL_" + juce::String (row));
                    const auto second = preset.getInstrumentAttribute (track, "PARAM2_SAMPLE_VAL_" + juce::String (column));
                    // An empty attribute would be read as 0 and lead to a confusing missing file,
                    // so it is reported here with its row and column.
                    ASSERT_TRUE (first.isNotEmpty() && second.isNotEmpty()) << row << " " << column;
                    for (int layer = 0; layer < QMXPreset::kSampleLayers; ++layer)
                        EXPECT_TRUE (QMXPresetNaming::findNumberedSampleFile (folder, first.getIntValue(), second.getIntValue(), layer)
                                         .existsAsFile())
                            << row << " " << column << " " << layer;
                }
            ++tracks;
        }
    }
    EXPECT_GE (tracks, 1);
}

TEST_F (FactoryContent, ImagesAreWrittenAsPngWhereTheLibraryLooks)
{
    for (const auto& demo : factory::demos())
    {
        SCOPED_TRACE (demo.name);
        const auto folder = projectFile (library(), demo).getParentDirectory();
        const auto image = juce::ImageFileFormat::loadFrom (folder.getChildFile (juce::String (demo.name) + ".png"));
        // A missing or unreadable image loads as an invalid one, so this covers both cases before
        // the size and pixels are read.
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 256);
        // The first step of track 1 is lit where the first pattern trigs it.
        const bool lit = demo.patterns.front().velocity[0][0] > 0;
        // The pixel at (20, 20) lies inside the cell of the first step of the first track. A new
        // layout of the image has to move this point too.
        EXPECT_EQ (image.getPixelAt (16 + 4, 16 + 4).getBrightness() > 0.8f, lit);
    }
    const auto fallback = juce::ImageFileFormat::loadFrom (resources().getChildFile ("Project/DefaultProject.png"));
    ASSERT_TRUE (fallback.isValid());
    EXPECT_EQ (fallback.getHeight(), 256);
}

TEST_F (FactoryContent, TheSameBytesOnEveryRun)
{
    const auto again = temp.root().getChildFile ("again");
    // The second run takes the same samples but writes beside the fixture's library, so a path or
    // other trace of the target folder in a file would show as a difference.
    ASSERT_TRUE (factory::writeFactoryContent (kSamples, again.getChildFile ("library"), again.getChildFile ("resources")).wasOk());
    const auto first = filesBelow (library());
    const auto second = filesBelow (again.getChildFile ("library"));
    // Equal counts, together with each path of the first tree being found in the second, mean that
    // both hold the same set of files.
    ASSERT_EQ (first.size(), second.size());
    for (const auto& [path, bytes] : first)
    {
        ASSERT_EQ (second.count (path), 1u) << path;
        EXPECT_TRUE (bytes == second.at (path)) << path;
    }
}

TEST_F (FactoryContent, MissingSamplesFailTheBuildInsteadOfWritingAHalfKit)
{
    // The folder exists but is empty, so the failure comes from the samples and not from a bad
    // path. The output goes to "lib2", away from the library that SetUp wrote.
    const auto empty = temp.root().getChildFile ("no-samples");
    ASSERT_TRUE (empty.createDirectory());
    const auto result = factory::writeFactoryContent (empty, temp.root().getChildFile ("lib2"), resources());
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("missing sample"));
}

/** How a step's onset is told from what still rings. */
struct OnsetMeasure
{
    /** The step-to-step difference of the signal: its bright part, where a
        hat stands out of a kick's or snare's low tail. */
    bool difference = false;
    /** The level just after the step over the level just before. */
    double ratio = 2.0;
};

/** `bars` bars of the demo rendered through the built .so in qmxhost as a
    DAW loads it, with the transport playing from its start. */
static juce::AudioBuffer<float> renderDemo (const juce::File& library, const juce::File& wavFile, const factory::Demo& demo,
                                            int bars, double& rate, double prerollSeconds = 0.0)
{
    juce::ChildProcess tool;
    juce::AudioBuffer<float> audio;
    // On a failed read the rate stays 0 and the buffer empty. Callers therefore check the number
    // of samples before they measure anything.
    rate = 0.0;
    // The arguments are passed as a list, so demo names with spaces need no quoting.
    juce::StringArray arguments { QMX_HOST_TOOL_PATH, QMX_VST_PATH, "--project", projectFile (library, demo).getFullPathName(),
                                  "--play", "--bars", juce::String (bars), "--render", wavFile.getFullPathName(), "--stats" };
    if (prerollSeconds > 0.0)
        arguments.addArray ({ "--preroll", juce::String (prerollSeconds) });
    EXPECT_TRUE (tool.start (arguments, juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut));
    // The output is read to its end before the wait. Waiting first could block for good on a child
    // that stalls on a full pipe.
    const auto output = tool.readAllProcessOutput();
    // The limit is in milliseconds, so two minutes.
    EXPECT_TRUE (tool.waitForProcessToFinish (120000));
    EXPECT_EQ (tool.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("stats: realtime-factor "));
    EXPECT_FALSE (output.contains ("first-audible-ms never")) << output;

    juce::WavAudioFormat wav;
    // The reader takes over the stream, and the true has the stream deleted if no reader can be
    // made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (wavFile), true));
    EXPECT_NE (reader, nullptr);
    if (reader == nullptr)
        return audio;
    rate = reader->sampleRate;
    const auto frames = static_cast<int> (reader->lengthInSamples);
    // A step is a quarter of a beat. At 120 bpm it lasts 0.125 s, so eight bars of 16 steps are 16
    // s, or 705600 frames at 44100 Hz.
    const double stepSeconds = 60.0 / demo.bpm / 4.0;
    // Two frames of slack allow for rounding. The preroll is not part of the expected length, so
    // it must not be in the file.
    EXPECT_NEAR (frames, bars * 16 * stepSeconds * rate, 2.0) << bars << " bars at the demo's tempo";
    audio.setSize (2, frames);
    reader->read (&audio, 0, frames, 0, true, true);
    return audio;
}

/** Renders eight bars of the demo through the built .so and checks that the
    onsets are the trigs of the patterns its song chain plays, bar by bar. */
static void expectDemoPlaysItsPatternAudibly (const juce::File& library, const juce::File& wavFile, const char* name,
                                              OnsetMeasure measure = {})
{
    SCOPED_TRACE (name);
    const auto* demo = factory::findDemo (name);
    ASSERT_NE (demo, nullptr);
    // With a chain of one entry, song mode could not be told from a single pattern that repeats.
    ASSERT_GT (demo->chain.size(), 1u);
    double rate = 0.0;
    const auto audio = renderDemo (library, wavFile, *demo, 8, rate);
    ASSERT_GT (audio.getNumSamples(), 0);
    const int frames = audio.getNumSamples();
    const double stepSeconds = 60.0 / demo->bpm / 4.0;

    // Level of the mix over a window, both channels.
    const auto rms = [&] (int start, int length) {
        // Frames outside the render count as silence, since the range is clipped but the sum is
        // still divided by the full length. Before step 0 the window is wholly outside and gives
        // 0. In difference mode the previous sample is subtracted first, which favours the high
        // frequencies.
        double sum = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = std::max (0, start); i < std::min (frames, start + length); ++i)
            {
                const double x = audio.getSample (c, i)
                                 - (measure.difference && i > 0 ? audio.getSample (c, i - 1) : 0.0f);
                sum += x * x;
            }
        return std::sqrt (sum / (2.0 * length));
    };
    // 12 ms on each side of a step, 529 frames at 44100 Hz: short against a step of 125 ms at 120
    // bpm, so the window does not reach the neighbouring steps.
    const int window = static_cast<int> (0.012 * rate);
    // step counts on through the whole render, while s starts again in each bar.
    int hits = 0, misses = 0, ghosts = 0, step = 0;
    for (int bar = 0; bar < 8; ++bar)
    {
        // One chain entry per bar, starting over when the chain ends: with a chain of three, bar 4
        // plays entry 1.
        const auto& played = demo->patterns.at (static_cast<size_t> (demo->chain[static_cast<size_t> (bar) % demo->chain.size()]));
        for (int s = 0; s < played.length; ++s, ++step)
        {
            // A soft trig can hide under a loud one's tail: only the steps
            // with a loud trig must show an onset, only those without any
            // trig must show none.
            int loudest = 0;
            for (size_t t = 0; t < demo->tracks.size(); ++t)
                loudest = std::max<int> (loudest, played.velocity[t][size_t (s)]);
            // Velocities from 1 to 99 are left undecided. The continue still advances s and step
            // in the loop header, so the timing of later steps is kept.
            if (loudest > 0 && loudest < 100)
                continue;
            const bool trig = loudest > 0;
            // Worked out from the start of the render for each step. Adding up a rounded step
            // length would drift further from the sound with each bar.
            const int at = static_cast<int> (std::lround (step * stepSeconds * rate));
            // An onset: the level just after the step well above the level just before.
            const double after = rms (at, window), before = rms (at - window, window);
            // Both conditions are needed. Against silence any tiny level passes the ratio, so 1e-3
            // sets a floor of -60 dB; against a ringing tail the ratio decides: with 2.0 and 0.02
            // before the step, more than 0.04 must follow.
            const bool onset = after > 1e-3 && after > measure.ratio * before;
            if (trig)
                (onset ? hits : misses) += 1;
            else
                ghosts += onset;
            if (trig != onset)
                ADD_FAILURE() << "bar " << bar << " step " << s << (trig ? ": the trig is not heard" : ": an onset without a trig");
        }
    }
    EXPECT_EQ (misses, 0) << hits << " trigs sounded";
    EXPECT_EQ (ghosts, 0) << "onsets where the pattern has no trig";

    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
        peak = std::max (peak, audio.getMagnitude (c, 0, frames));
    // -30 dB is a peak of about 0.032, so a render that is nearly silent fails even where its
    // onsets were found.
    EXPECT_GT (peak, juce::Decibels::decibelsToGain (-30.0f)) << "audible";
    EXPECT_LT (peak, 1.0f) << "no clipping";
}

// The demo the first command renders: analog voices only; its song chain
// plays in song mode, so each bar is its chain entry's pattern.
TEST_F (FactoryContent, TheRenderedDemoPlaysItsPatternAudibly)
{
    expectDemoPlaysItsPatternAudibly (library(), temp.root().getChildFile ("demo.wav"), "Analog Pulse");
}

// A kit of sample instruments: opening the project loads the samples packed
// beside it before the host's first block.
TEST_F (FactoryContent, ASampleKitDemoPlaysItsPackedSamplesFromTheFirstBar)
{
    // Measured on the step-to-step difference, with a rise of 1.2 instead of 2 being enough, so
    // that a quiet bright hit over a low tail still counts as an onset.
    expectDemoPlaysItsPatternAudibly (library(), temp.root().getChildFile ("sparse.wav"), "Sparse Beat",
                                      { true, 1.2 });
}

// The sound kernels' wide form (where the processor has it) and their
// baseline form give the same bits: every demo rendered with each.
TEST_F (FactoryContent, EveryDemoRendersTheSameBitsWithTheBaselineKernels)
{
    for (const auto& demo : factory::demos())
    {
        SCOPED_TRACE (demo.name);
        // A second of the stopped transport first: the project's load is in
        // place before the render, however long it took on a busy machine.
        double rate = 0.0;
        const auto wide = renderDemo (library(), temp.root().getChildFile ("wide.wav"), demo, 4, rate, 1.0);
        ::setenv ("QMX_TEST_BASELINE_KERNELS", "1", 1);
        // The host tool is a child process and inherits the environment, so the variable set just
        // before reaches this render. It is cleared again before the fatal checks, so a failing
        // one cannot leave it set for later tests.
        const auto baseline = renderDemo (library(), temp.root().getChildFile ("baseline.wav"), demo, 4, rate, 1.0);
        ::unsetenv ("QMX_TEST_BASELINE_KERNELS");
        ASSERT_EQ (wide.getNumSamples(), baseline.getNumSamples());
        ASSERT_GT (wide.getNumSamples(), 0);
        // Compares the bits and not the values, so even 0.0 against -0.0 counts as a difference.
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (std::memcmp (wide.getReadPointer (c), baseline.getReadPointer (c),
                                    sizeof (float) * static_cast<size_t> (wide.getNumSamples())),
                       0)
                << "channel " << c;
    }
}

TEST_F (FactoryContent, AProjectFileBecomesThePluginsOwnStateChunk)
{
    const auto& demo = factory::demos().back();
    const auto file = projectFile (library(), demo);
    juce::MemoryBlock chunk, fileBytes;
    double tempo = 0.0;
    juce::String error;
    ASSERT_TRUE (qmxhost::readProjectFile (file, chunk, tempo, error)) << error;
    // Exact on purpose: the tempo must come back from the file without any rounding.
    EXPECT_EQ (tempo, demo.bpm);

    // One zlib stream: the id, format 4, the file as it is, no filters.
    juce::MemoryInputStream compressed (chunk, false);
    juce::GZIPDecompressorInputStream zlib (compressed);
    juce::MemoryBlock state;
    zlib.readIntoMemoryBlock (state);
    ASSERT_TRUE (file.loadFileAsData (fileBytes));
    const auto id = file.getFileNameWithoutExtension();
    const size_t idBytes = id.getNumBytesAsUTF8() + 1;
    // The state is the id with its closing zero byte, two bytes of format, the file and four
    // closing bytes. An id of 11 plain letters takes 12 bytes, so such a state is 18 bytes longer
    // than the file.
    ASSERT_EQ (state.getSize(), idBytes + 2 + fileBytes.getSize() + 4);
    const auto* bytes = static_cast<const char*> (state.getData());
    EXPECT_EQ (juce::String::fromUTF8 (bytes), id);
    EXPECT_EQ (juce::ByteOrder::littleEndianShort (bytes + idBytes), 4);
    EXPECT_EQ (std::memcmp (bytes + idBytes + 2, fileBytes.getData(), fileBytes.getSize()), 0);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + state.getSize() - 4), 0u);

    // What is no preset file is refused, a header running past the end too.
    const auto bad = temp.root().getChildFile ("bad.dat");
    // The first 40 bytes of a real project: it begins like a proper file but stops early, unlike
    // the plain text beside it.
    juce::MemoryBlock truncated (fileBytes.getData(), 40);
    for (const auto& content : { juce::MemoryBlock ("not a preset", 12), truncated, juce::MemoryBlock() })
    {
        ASSERT_TRUE (bad.replaceWithData (content.getData(), content.getSize()));
        EXPECT_FALSE (qmxhost::readProjectFile (bad, chunk, tempo, error)) << content.getSize();
    }
    EXPECT_FALSE (qmxhost::readProjectFile (temp.root().getChildFile ("missing.dat"), chunk, tempo, error));
}

namespace
{
// Copies one channel out of the buffer, as the loudness helpers are given plain vectors.
std::vector<float> channel (const juce::AudioBuffer<float>& audio, int c)
{
    return std::vector<float> (audio.getReadPointer (c), audio.getReadPointer (c) + audio.getNumSamples());
}
} // namespace

// A pass through each demo's song as a producer would meter it: true
// peaks with headroom for a converter, a level near other music (its
// master limiter holds the peaks of the hits), and stereo (pans and an
// effect).
TEST_F (FactoryContent, EveryDemoPeaksUnderMinusOneDbfsTrueAtAPlayableLoudnessAndInStereo)
{
    for (const auto& demo : factory::demos())
    {
        SCOPED_TRACE (demo.name);
        double rate = 0.0;
        // As many bars as the chain has entries, so the song is metered exactly once through.
        const auto audio = renderDemo (library(), temp.root().getChildFile ("song.wav"), demo,
                                       static_cast<int> (demo.chain.size()), rate);
        ASSERT_GT (audio.getNumSamples(), 0);
        const auto left = channel (audio, 0), right = channel (audio, 1);
        const double lufs = test::integratedLufs (left, right, rate);
        // The higher of the two channels counts, since either one alone can overload a converter.
        const double truePeak = std::max (test::truePeakDb (left), test::truePeakDb (right));
        const double correlation = test::channelCorrelation (left, right);
        double side = 0.0, mid = 0.0;
        for (size_t i = 0; i < left.size(); ++i)
        {
            const auto l = static_cast<double> (left[i]), r = static_cast<double> (right[i]);
            // The halves that belong to mid and side are left out, because they cancel in the
            // ratio.
            side += (l - r) * (l - r);
            mid += (l + r) * (l + r);
        }
        // A right channel at 0.9 of the left gives 0.01 / 3.61, about -25.6 dB, and just fails the
        // limit below, while 0.8 gives about -19 dB and passes. The floors keep the logarithm
        // finite when the channels are identical.
        const double sideDb = 10.0 * std::log10 (std::max (side, 1e-30) / std::max (mid, 1e-30));
        // Puts the measured values into the message of any check that fails below, so a demo can
        // be adjusted from the log.
        SCOPED_TRACE (testing::Message() << lufs << " LUFS, true peak " << truePeak << " dBFS, correlation "
                                         << correlation << ", side " << sideDb << " dB under the mid");
        EXPECT_GE (lufs, -16.0);
        EXPECT_LE (lufs, -12.0);
        EXPECT_LT (truePeak, -1.0);
        // Identical channels correlate at 1. This check does not see a mere difference in level
        // between the channels, which the side level after it does.
        EXPECT_LT (correlation, 0.97) << "the channels differ";
        EXPECT_GT (sideDb, -25.0) << "the side signal is heard";
    }
}

