// The same project through the RTAS shell in our stand-in host and through
// the VST in qmxhost: the same audio, sample for sample, once the shell's
// first (passed-through) block is behind it.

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
constexpr int kBlocks = 200;
constexpr double kRate = 44100.0;
} // namespace

TEST (RtasVstParity, AFactoryProjectRendersTheSameThroughTheRtasShellAsThroughTheVstInQmxhost)
{
    TempFolders folders;
    const juce::File root (folders.root());
    const auto library = root.getChildFile ("library");
    ASSERT_TRUE (juce::File (QMX_FACTORY_LIBRARY).copyDirectoryTo (library));
    const auto project = library.getChildFile ("Factory").getChildFile ("Grid Sixteen").getChildFile ("Grid Sixteen.dat");
    ASSERT_TRUE (project.existsAsFile());

    // The VST, with one stopped block first as the shell has.
    const auto wavFile = root.getChildFile ("vst.wav");
    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (juce::StringArray { QMX_HOST_TOOL_PATH, QMX_VST_PATH, "--project", project.getFullPathName(),
                                                 "--play", "--rate", juce::String (kRate), "--block", juce::String (kFrames),
                                                 "--preroll", juce::String (kFrames / kRate, 12), "--seconds",
                                                 juce::String (kBlocks * kFrames / kRate, 12), "--render",
                                                 wavFile.getFullPathName() },
                             juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut));
    const auto output = tool.readAllProcessOutput();
    ASSERT_TRUE (tool.waitForProcessToFinish (120000));
    ASSERT_EQ (tool.getExitCode(), 0u) << output;
    ASSERT_FALSE (output.contains ("the output is silent")) << output;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (wavFile), true));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, kBlocks * kFrames);
    juce::AudioBuffer<float> vst (2, kBlocks * kFrames);
    reader->read (&vst, 0, kBlocks * kFrames, 0, true, true);

    // The shell: the same chunk, the host's transport at the same places.
    juce::MemoryBlock state;
    double tempo = 0.0;
    juce::String error;
    ASSERT_TRUE (qmxhost::readProjectFile (project, state, tempo, error)) << error;
    if (tempo <= 0.0)
        tempo = 120.0;

    RtasTestHost host { QMX_RTAS_PATH };
    ASSERT_TRUE (host.loaded()) << host.error();
    ASSERT_EQ (host.newPlugIn(), QmxRtasOk);
    QmxRtasProcess* process = nullptr;
    ASSERT_EQ (host.createProcess (process), QmxRtasOk);
    host.routines().setHostValue (process, QmxRtasSampleRate, static_cast<int64_t> (kRate));
    host.routines().setHostValue (process, QmxRtasHardwareBufferSize, kFrames);
    host.routines().setHostValue (process, QmxRtasMidiInterfaceVersion, 7);

    std::vector<unsigned char> chunk (sizeof (QmxRtasChunkHeader) + state.getSize());
    const auto size = static_cast<int32_t> (chunk.size());
    std::memcpy (chunk.data(), &size, sizeof (size));
    std::memcpy (chunk.data() + sizeof (QmxRtasChunkHeader), state.getData(), state.getSize());
    ASSERT_EQ (host.setChunk (process, kStateChunk, chunk), QmxRtasOk);

    host.transport = { tempo, 0, 4, 4, 0, 0 };
    const std::vector<float> silence (kFrames, 0.0f);
    host.render (process, silence, silence);
    for (int i = 0; i < 100 && host.probe (process, QmxRtasProbePrepared) != 1.0; ++i)
        host.idle (20);
    ASSERT_EQ (host.probe (process, QmxRtasProbePrepared), 1.0);
    host.render (process, silence, silence);

    int mismatches = 0;
    for (int b = 0; b < kBlocks; ++b)
    {
        const int64_t at = static_cast<int64_t> (b) * kFrames;
        const double ppq = static_cast<double> (at) / kRate * tempo / 60.0;
        host.transport = { tempo, 1, 4, 4, at, std::llround (ppq * 960000.0) };
        const auto out = host.render (process, silence, silence);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kFrames; ++i)
                if (out[static_cast<size_t> (c)][static_cast<size_t> (i)] != vst.getSample (c, static_cast<int> (at) + i)
                    && mismatches++ < 5)
                    ADD_FAILURE() << "block " << b << " channel " << c << " sample " << i << ": "
                                  << out[static_cast<size_t> (c)][static_cast<size_t> (i)] << " against "
                                  << vst.getSample (c, static_cast<int> (at) + i);
    }
    EXPECT_EQ (mismatches, 0);
    EXPECT_GT (vst.getMagnitude (0, 0, kBlocks * kFrames), 0.0f);
    host.destroyProcess (process);
}
