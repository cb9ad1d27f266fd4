// Audio export through the built .so in qmxhost's host code, as the library
// browser starts it (the test build's 'QMXe' call), with the demo project
// "Analog Pulse" loaded through its host chunk: the wall time of exporting its first pattern (one
// bar), as seconds of exported audio per second of wall time. The export
// also renders an unheard 96,000-frame settling pass per pattern; the
// rendered factor counts it.

#include "PluginHost.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
constexpr double kPreRollFrames = 96000.0;

constexpr int code (const char (&name)[5]) { return (name[0] << 24) | (name[1] << 16) | (name[2] << 8) | name[3]; }

/** The length of a WAV file's data chunk (16-bit stereo: 4 bytes a frame). */
juce::int64 dataBytes (const juce::File& wav)
{
    juce::MemoryBlock block;
    wav.loadFileAsData (block);
    const auto* d = static_cast<const juce::uint8*> (block.getData());
    for (size_t at = 12; at + 8 <= block.getSize(); at += 8 + juce::ByteOrder::littleEndianInt (d + at + 4))
        if (std::memcmp (d + at, "data", 4) == 0)
            return juce::ByteOrder::littleEndianInt (d + at + 4);
    return 0;
}

void BM_ExportOneBarOfTheDemoKit (benchmark::State& state)
{
    const auto settings = juce::File::createTempFile ("qmx-bench");
    settings.createDirectory();
    for (const char* name : { "QMX_SETTINGS_DIR", "QMX_TEMP_DIR", "QMX_LIBRARY_DIR" })
        ::setenv (name, settings.getChildFile (name).getFullPathName().toRawUTF8(), 1);

    const auto project = juce::File (QMX_FACTORY_LIBRARY).getChildFile ("Factory/Analog Pulse/Analog Pulse.dat");
    juce::MemoryBlock chunk;
    double tempo = 0.0;
    juce::String error;
    auto host = qmxhost::PluginHost::load (juce::File (QMX_VST_PATH), kRate, kBlock, error);
    if (host == nullptr || ! qmxhost::readProjectFile (project, chunk, tempo, error) || ! host->setChunk (chunk))
    {
        state.SkipWithError (error.toRawUTF8());
        settings.deleteRecursively();
        return;
    }
    // A second with the transport stopped: the kit's samples load on their own thread.
    qmxhost::RenderOptions settle;
    settle.sampleRate = kRate;
    settle.blockSize = kBlock;
    settle.totalFrames = static_cast<juce::int64> (kRate);
    settle.transport.playing = false;
    host->render (settle);
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    const auto vendor = [&host] (const char (&name)[5], const void* ptr) {
        constexpr int kVendorSpecific = 50;
        return juce::VSTPluginFormat::dispatcher (&host->instance(), kVendorSpecific, code (name), 0,
                                                  const_cast<void*> (ptr), 0.0f);
    };

    const auto target = settings.getChildFile ("pattern.wav");
    const std::string path = target.getFullPathName().toStdString();
    double exported = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        vendor ("QMXe", path.c_str());
        while (vendor ("QMXE", nullptr) == 2)
            std::this_thread::sleep_for (std::chrono::microseconds (50));
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
        state.SetIterationTime (wall.count());
        exported = static_cast<double> (dataBytes (target)) / 4.0 / kRate;
    }
    state.counters["exported_seconds"] = exported;
    state.counters["realtime_factor"] = benchmark::Counter (exported * static_cast<double> (state.iterations()),
                                                            benchmark::Counter::kIsRate);
    state.counters["rendered_factor"] = benchmark::Counter (
        (exported + kPreRollFrames / kRate) * static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
    host.reset();
    settings.deleteRecursively();
}
} // namespace

BENCHMARK (BM_ExportOneBarOfTheDemoKit)->UseManualTime()->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    // Hosting a plug-in needs the framework's message manager.
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
