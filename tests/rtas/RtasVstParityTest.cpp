// The same project through the RTAS shell in our stand-in host and through
// the VST in qmxhost: the same audio, sample for sample, once the shell's
// first (passed-through) block is behind it, with the host's tempo and
// transport and with notes from the host.

#include "RtasTestHost.h"
#include "PluginHost.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>

using rtashost::RtasTestHost;
using rtashost::TempFolders;

namespace
{
constexpr uint32_t kStateChunk = QMX_RTAS_FOURCC ('j', 'u', 'c', 'e');
constexpr int kFrames = 256;
// 200 blocks of 256 are 51200 samples, about 1.16 seconds at 44100, so the latest note of the
// cases below, at 0.9 seconds, starts inside the render.
constexpr int kBlocks = 200;
constexpr double kRate = 44100.0;

struct Case
{
    const char* name;
    bool playing;
    /** The host's tempo; 0: the project's own. */
    double tempo;
    /** Host notes, as qmxhost's --notes takes them (seconds). */
    const char* notes;
};

// GoogleTest finds this by its name and prints the case's name where it would otherwise dump the
// structure's bytes.
void PrintTo (const Case& c, std::ostream* os)
{
    *os << c.name;
}

// Each case gets a fresh copy of the factory library. The copy sits in the folder that TempFolders
// names in QMX_LIBRARY_DIR, a variable the qmxhost child process inherits, so both renders start
// from the same files.
class RtasVstParity : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        const juce::File root (folders.root());
        library = root.getChildFile ("library");
        ASSERT_TRUE (juce::File (QMX_FACTORY_LIBRARY).copyDirectoryTo (library));
        project = library.getChildFile ("Factory").getChildFile ("Grid Sixteen").getChildFile ("Grid Sixteen.dat");
        ASSERT_TRUE (project.existsAsFile());
    }

    /** The VST's render in qmxhost, with one stopped block first as the shell has. */
    void renderVst (const Case& c, double tempo, juce::AudioBuffer<float>& vst)
    {
        const auto wavFile = juce::File (folders.root()).getChildFile ("vst.wav");
        // Lengths go over in seconds. The preroll is 256 / 44100, or 0.005804988662, and the
        // twelve decimals keep the rounding far below one sample.
        juce::StringArray args { QMX_HOST_TOOL_PATH, QMX_VST_PATH, "--project", project.getFullPathName(),
                                 "--tempo", juce::String (tempo, 6), "--rate", juce::String (kRate),
                                 "--block", juce::String (kFrames), "--preroll", juce::String (kFrames / kRate, 12),
                                 "--seconds", juce::String (kBlocks * kFrames / kRate, 12), "--render",
                                 wavFile.getFullPathName() };
        if (c.playing)
            args.add ("--play");
        if (*c.notes != 0)
            args.addArray ({ "--notes", c.notes });
        juce::ChildProcess tool;
        ASSERT_TRUE (tool.start (args, juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut));
        // Reads until the tool closes its output, before waiting for it to end. A tool blocked on
        // a full pipe would never finish.
        const auto output = tool.readAllProcessOutput();
        ASSERT_TRUE (tool.waitForProcessToFinish (120000));
        ASSERT_EQ (tool.getExitCode(), 0u) << output;
        // Two silent renders would agree sample for sample and prove nothing.
        ASSERT_FALSE (output.contains ("the output is silent")) << output;

        juce::WavAudioFormat wav;
        // The reader owns the stream once it is made; true has the stream deleted when no reader
        // can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (wavFile), true));
        ASSERT_NE (reader, nullptr);
        ASSERT_EQ (reader->lengthInSamples, kBlocks * kFrames);
        vst.setSize (2, kBlocks * kFrames);
        reader->read (&vst, 0, kBlocks * kFrames, 0, true, true);
    }

    TempFolders folders;
    juce::File library, project;
};
} // namespace

// Renders the VST first as the reference, then feeds the shell block by block and compares each
// block as it comes.
TEST_P (RtasVstParity, RendersTheSameThroughTheRtasShellAsThroughTheVstInQmxhost)
{
    const auto& c = GetParam();
    juce::MemoryBlock state;
    double projectTempo = 0.0;
    juce::String error;
    ASSERT_TRUE (qmxhost::readProjectFile (project, state, projectTempo, error)) << error;
    // The case's tempo wins, then the project's, then 120. Both renders get this one value: 97 in
    // the third case, the project's own in the first.
    const double tempo = c.tempo > 0.0 ? c.tempo : (projectTempo > 0.0 ? projectTempo : 120.0);

    juce::AudioBuffer<float> vst;
    renderVst (c, tempo, vst);
    // A failed ASSERT inside renderVst leaves only that function, so the test has to stop itself
    // before it compares against a missing render.
    if (HasFatalFailure())
        return;
    std::vector<qmxhost::TimedMidi> notes;
    ASSERT_TRUE (qmxhost::parseNoteList (c.notes, kRate, notes, error)) << error;

    // The shell: the same chunk, the host's transport and notes at the same places.
    RtasTestHost host { QMX_RTAS_PATH };
    ASSERT_TRUE (host.loaded()) << host.error();
    ASSERT_EQ (host.newPlugIn(), QmxRtasOk);
    QmxRtasProcess* process = nullptr;
    ASSERT_EQ (host.createProcess (process), QmxRtasOk);
    host.routines().setHostValue (process, QmxRtasSampleRate, static_cast<int64_t> (kRate));
    host.routines().setHostValue (process, QmxRtasHardwareBufferSize, kFrames);
    host.routines().setHostValue (process, QmxRtasMidiInterfaceVersion, 7);

    // The chunk is the header followed by the project's state. The rest of the header stays zero.
    std::vector<unsigned char> chunk (sizeof (QmxRtasChunkHeader) + state.getSize());
    const auto size = static_cast<int32_t> (chunk.size());
    // The size counts the header as well as the state and goes into the first four bytes.
    std::memcpy (chunk.data(), &size, sizeof (size));
    std::memcpy (chunk.data() + sizeof (QmxRtasChunkHeader), state.getData(), state.getSize());
    ASSERT_EQ (host.setChunk (process, kStateChunk, chunk), QmxRtasOk);

    host.transport = { tempo, 0, 4, 4, 0, 0 };
    const std::vector<float> silence (kFrames, 0.0f);
    host.render (process, silence, silence);
    // Preparation needs idle calls, so the loop gives up to 100 of them and stops as soon as the
    // probe says 1. The assertion after it catches a shell that never gets there.
    for (int i = 0; i < 100 && host.probe (process, QmxRtasProbePrepared) != 1.0; ++i)
        host.idle (20);
    ASSERT_EQ (host.probe (process, QmxRtasProbePrepared), 1.0);
    // One stopped block after preparation, the counterpart of the VST's --preroll, so that both
    // sides enter block 0 with the same past.
    host.render (process, silence, silence);

    int mismatches = 0;
    for (int b = 0; b < kBlocks; ++b)
    {
        const int64_t at = static_cast<int64_t> (b) * kFrames;
        std::vector<QmxRtasMidiPacket> packets;
        // The range is half open, so a message lands in exactly one block. One at sample 2205
        // belongs to block 8, samples 2048 to 2303, and gets timestamp 157.
        for (const auto& note : notes)
            if (note.sample >= at && note.sample < at + kFrames)
            {
                QmxRtasMidiPacket p {};
                p.timestamp = static_cast<uint32_t> (note.sample - at);
                p.length = static_cast<uint16_t> (note.message.getRawDataSize());
                std::memcpy (p.bytes, note.message.getRawData(), p.length);
                packets.push_back (p);
            }
        if (! packets.empty())
        {
            // Queued before the block it belongs to is rendered. The routine returns how many
            // packets it took, so a partly accepted list fails.
            ASSERT_EQ (host.routines().queueMidiInput (process, packets.data(), static_cast<int32_t> (packets.size())),
                       static_cast<int32_t> (packets.size()));
        }
        // Samples to seconds to quarter notes. Block 100 starts at sample 25600, which at tempo
        // 120 is about 1.161 quarters, or 1114558 in units of 960000 per quarter.
        const double ppq = static_cast<double> (at) / kRate * tempo / 60.0;
        // When stopped, the musical position stays 0 while the sample position still advances.
        host.transport = { tempo, c.playing ? 1 : 0, 4, 4, at, c.playing ? std::llround (ppq * 960000.0) : 0 };
        const auto out = host.render (process, silence, silence);
        // Only the first two of the 34 outputs have a counterpart in the VST's stereo file. The
        // floats must be equal exactly. Every mismatch is counted, but only the first five are
        // printed.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kFrames; ++i)
                if (out[static_cast<size_t> (ch)][static_cast<size_t> (i)] != vst.getSample (ch, static_cast<int> (at) + i)
                    && mismatches++ < 5)
                    ADD_FAILURE() << "block " << b << " channel " << ch << " sample " << i << ": "
                                  << out[static_cast<size_t> (ch)][static_cast<size_t> (i)] << " against "
                                  << vst.getSample (ch, static_cast<int> (at) + i);
    }
    EXPECT_EQ (mismatches, 0);
    EXPECT_GT (vst.getMagnitude (0, 0, kBlocks * kFrames), 0.0f);
    host.destroyProcess (process);
}

// The factory project's pattern at its own tempo; pads played from the host
// with the transport stopped; both at another tempo.
INSTANTIATE_TEST_SUITE_P (
    HostCases, RtasVstParity,
    testing::Values (Case { "PatternAtItsTempo", true, 0.0, "" },
                     Case { "HostNotesStopped", false, 120.0, "0.05:60:100:0.2,0.3:63:80:0.1,0.31:75:127:0.3,0.9:68:64:0.05" },
                     Case { "PatternAndNotesAtAnotherTempo", true, 97.0, "0.1:61:110:0.15,0.6:72:90:0.4" }),
    [] (const testing::TestParamInfo<Case>& parity) { return std::string (parity.param.name); });
