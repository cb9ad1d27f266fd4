// The plug-in through its VST 2.4 entry points, driven by the raw host with
// the transport playing: thread CPU time inside processReplacing as a
// real-time factor (seconds of audio per second of CPU), idle and with one
// voice sounding on every track, at 32- and 512-frame host blocks; and the
// resident memory and open time of one instance and of eight in one process,
// on an empty library (the built-in default) and on the factory library (its
// preferred kit, samples and all).
//
// On a virtual machine a core's speed follows the host's load: a fixed piece
// of work takes up to twice as long for seconds at a time, in every process
// alike. The playing cases therefore also time a fixed reference between
// their iterations and report the call's cost in reference units, which
// compares two builds where the raw factor cannot.
//
// Also a state set into an instance a real-time audio thread plays: the
// set's time and the longest audio call meanwhile.

#include "RawVstHost.h"

#include "bench/support/FreshSettings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr double kMiB = 1024.0 * 1024.0;

std::shared_ptr<rawvst::Library> library()
{
    // Removed at exit, after the library has gone.
    static KORVANE_TAVIK_LOWBREL::bench::FreshSettings settings;
    static std::shared_ptr<rawvst::Library> loaded = [] {
        std::string error;
        auto lib = rawvst::Library::load (QMX_VST_PATH, error);
        if (lib == nullptr)
            std::fprintf (stderr, "%s\n", error.c_str());
        return lib;
    }();
    return loaded;
}

/** What is loaded at prepare: nothing (the start-up state), the default
    project's kit, or the kit with a program on every track. */
enum class Project
{
    startUp,
    kit,
    tracks
};

std::unique_ptr<rawvst::Instance> openWith (Project project, int block)
{
    auto lib = library();
    if (lib == nullptr)
        return nullptr;
    if (project == Project::kit)
        ::setenv ("QMX_TEST_PROJECT", "kit", 1);
    else if (project == Project::tracks)
        ::setenv ("QMX_TEST_PROJECT", "tracks", 1);
    std::string error;
    auto instance = rawvst::Instance::open (lib, kRate, block, rawvst::Transport {}, error);
    ::unsetenv ("QMX_TEST_PROJECT");
    return instance;
}

/** The reference: compares of 16 KiB blocks that stay in the first-level
    cache, a few microseconds of the vector loads, stores and compares the
    idle calls are made of; thread CPU seconds. */
double referenceSeconds() noexcept
{
    alignas (64) static char first[16384];
    alignas (64) static char second[16384];
    const double start = rawvst::threadCpuSeconds();
    for (int i = 0; i < 128; ++i)
    {
        benchmark::ClobberMemory();
        benchmark::DoNotOptimize (std::memcmp (first, second, sizeof first));
    }
    return rawvst::threadCpuSeconds() - start;
}

double median (std::vector<double>& values)
{
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t> (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());
    return *middle;
}

/** Renders one second of audio per iteration and reports the thread CPU
    time of the calls against the audio's duration; beside it, the
    reference's time and the median over iterations of the mean call's time
    in reference units (the reference runs outside the timed calls). */
void runPlaying (benchmark::State& state, Project project, bool holdOneNotePerTrack)
{
    const int block = static_cast<int> (state.range (0));
    auto instance = openWith (project, block);
    if (instance == nullptr)
    {
        state.SkipWithError ("the plug-in did not open");
        return;
    }
    if (holdOneNotePerTrack)
        for (int track = 1; track <= 16; ++track)
            instance->queueMidi (0, 0x90, static_cast<uint8_t> (59 + track), 100);

    const int calls = static_cast<int> (kRate) / block;
    // Half a second to settle: the notes start, the smoothers reach their targets.
    for (int i = 0; i < calls / 2; ++i)
        instance->process (block);

    double cpu = 0.0;
    std::vector<double> references, callsInReferences;
    references.reserve (4096);
    callsInReferences.reserve (4096);
    for (auto _ : state)
    {
        const double start = rawvst::threadCpuSeconds();
        for (int i = 0; i < calls; ++i)
            instance->process (block);
        const double spent = rawvst::threadCpuSeconds() - start;
        cpu += spent;
        state.SetIterationTime (spent);
        benchmark::DoNotOptimize (instance->output (0));

        state.PauseTiming();
        const double reference = referenceSeconds();
        references.push_back (reference);
        callsInReferences.push_back (spent / calls / reference);
        state.ResumeTiming();
    }
    const double audio = static_cast<double> (state.iterations()) * calls * block / kRate;
    state.counters["realtime_factor"] = audio / cpu;
    state.counters["us_per_call"] = cpu / (static_cast<double> (state.iterations()) * calls) * 1e6;
    state.counters["reference_us"] = median (references) * 1e6;
    state.counters["call_in_references"] = median (callsInReferences);
}

void idleAtStartUp (benchmark::State& state) { runPlaying (state, Project::startUp, false); }
void idleWithKit (benchmark::State& state) { runPlaying (state, Project::kit, false); }
void oneVoicePerTrack (benchmark::State& state) { runPlaying (state, Project::tracks, true); }

BENCHMARK (idleAtStartUp)->ArgName ("block")->Arg (32)->Arg (512)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (idleWithKit)->ArgName ("block")->Arg (32)->Arg (512)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (oneVoicePerTrack)->ArgName ("block")->Arg (32)->Arg (512)->UseManualTime()->Unit (benchmark::kMillisecond);

/** The factory library copied beside the bench's settings (an instance may
    write beside its library); empty when it cannot be had. */
std::string factoryLibrary()
{
    static const std::string copied = [] {
        library();
        const auto target = std::filesystem::path (std::getenv ("QMX_SETTINGS_DIR")).parent_path() / "factory-library";
        std::error_code error;
        std::filesystem::copy (QMX_FACTORY_LIBRARY, target, std::filesystem::copy_options::recursive, error);
        return error ? std::string() : target.string();
    }();
    return copied;
}

/** Swaps the library (and, for the factory one, a settings folder of its
    own) in for a case and back. */
struct LibraryChoice
{
    explicit LibraryChoice (bool factory) : onFactory (factory)
    {
        for (const char* name : { "QMX_LIBRARY_DIR", "QMX_SETTINGS_DIR" })
            saved.emplace_back (std::getenv (name));
        if (! onFactory)
            return;
        factorySettings = (std::filesystem::path (saved[1]).parent_path() / "factory-settings").string();
        ::setenv ("QMX_LIBRARY_DIR", factoryLibrary().c_str(), 1);
        ::setenv ("QMX_SETTINGS_DIR", factorySettings.c_str(), 1);
    }
    ~LibraryChoice()
    {
        ::setenv ("QMX_LIBRARY_DIR", saved[0].c_str(), 1);
        ::setenv ("QMX_SETTINGS_DIR", saved[1].c_str(), 1);
    }
    /** Each open on the factory library is a first start: no last project. */
    void forgetLastProject() const
    {
        if (onFactory)
            std::filesystem::remove (std::filesystem::path (factorySettings) / "last_preset.prefs");
    }
    bool onFactory;
    std::vector<std::string> saved;
    std::string factorySettings;
};

/** Host blocks of the instance's maximum until it has applied the project it
    starts on (read off the open) and loaded its samples; the wall time it
    took. */
double untilStartUpProjectApplied (rawvst::Instance& instance)
{
    const auto start = std::chrono::steady_clock::now();
    const auto question = static_cast<int> (('Q' << 24) | ('M' << 16) | ('X' << 8) | 'r');
    while (instance.vendorSpecific (question, 0, nullptr, 0.0f) == 2
           && std::chrono::steady_clock::now() - start < std::chrono::seconds (10))
    {
        instance.process (instance.maxBlock());
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

/** Opens `count` instances in this process (the library is loaded first,
    outside the figures), then closes them: the resident growth per instance,
    the wall time of each open (VSTPluginMain to the first process call) and
    of each close. On the factory library each instance also plays until its
    start-up project has been read and applied and its samples loaded
    (ready_ms, from the open's end), and the resident growth is taken then;
    with `closeAtOnce` it is closed while the project is still being read
    instead. */
void openInstances (benchmark::State& state, bool onFactoryLibrary, bool closeAtOnce = false)
{
    const auto count = static_cast<size_t> (state.range (0));
    if (library() == nullptr)
    {
        state.SkipWithError ("the plug-in did not load");
        return;
    }
    if (onFactoryLibrary && factoryLibrary().empty())
    {
        state.SkipWithError ("the factory library could not be copied");
        return;
    }
    const LibraryChoice choice (onFactoryLibrary);
    double openSeconds = 0.0, readySeconds = 0.0, closeSeconds = 0.0, residentGrowth = 0.0, lastGrowth = 0.0;
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<rawvst::Instance>> instances;
        const std::size_t before = rawvst::residentBytes();
        std::size_t previous = before;
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < count; ++i)
        {
            choice.forgetLastProject();
            const auto start = std::chrono::steady_clock::now();
            instances.push_back (openWith (Project::startUp, 512));
            if (instances.back() == nullptr)
            {
                state.SkipWithError ("an instance did not open");
                return;
            }
            instances.back()->process (512);
            openSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            if (onFactoryLibrary && ! closeAtOnce)
                readySeconds += untilStartUpProjectApplied (*instances.back());
            const std::size_t now = rawvst::residentBytes();
            lastGrowth = static_cast<double> (now - previous);
            previous = now;
        }
        residentGrowth += static_cast<double> (previous - before);
        const auto t1 = std::chrono::steady_clock::now();
        instances.clear();
        closeSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - t1).count();
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count());
    }
    const auto opened = static_cast<double> (state.iterations() * count);
    state.counters["open_ms"] = openSeconds / opened * 1e3;
    state.counters["close_ms"] = closeSeconds / opened * 1e3;
    if (onFactoryLibrary && ! closeAtOnce)
        state.counters["ready_ms"] = readySeconds / opened * 1e3;
    state.counters["resident_MiB_total"] = residentGrowth / static_cast<double> (state.iterations()) / kMiB;
    state.counters["resident_MiB_per_instance"] = residentGrowth / opened / kMiB;
    state.counters["resident_MiB_last_instance"] = lastGrowth / kMiB;
}
void openInstancesOnAnEmptyLibrary (benchmark::State& state) { openInstances (state, false); }
void openInstancesOnTheFactoryLibrary (benchmark::State& state) { openInstances (state, true); }
void closeWhileTheStartUpProjectIsRead (benchmark::State& state) { openInstances (state, true, true); }
BENCHMARK (openInstancesOnAnEmptyLibrary)->ArgName ("instances")->Arg (1)->Arg (8)->Iterations (2)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (openInstancesOnTheFactoryLibrary)->ArgName ("instances")->Arg (1)->Iterations (2)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (closeWhileTheStartUpProjectIsRead)->ArgName ("instances")->Arg (1)->Iterations (2)->UseManualTime()->Unit (benchmark::kMillisecond);
} // namespace

/** A state set (effSetChunk of a project) into an instance a real-time
    audio thread keeps playing: the set's wall time, and the longest
    processReplacing call meanwhile (the goal: no longer than an idle one;
    the audio thread never waits for the set). The chunk is the steps
    project's, or with the factory library the preferred kit's. */
void stateSetWhilePlaying (benchmark::State& state, bool onFactoryLibrary)
{
    // The library first: it makes the bench's settings folders.
    if (library() == nullptr)
    {
        state.SkipWithError ("the plug-in did not load");
        return;
    }
    if (onFactoryLibrary && factoryLibrary().empty())
    {
        state.SkipWithError ("the factory library could not be copied");
        return;
    }
    const LibraryChoice choice (onFactoryLibrary);
    choice.forgetLastProject();
    if (! onFactoryLibrary)
        ::setenv ("QMX_TEST_PROJECT", "stored-steps", 1);
    std::string error;
    auto source = rawvst::Instance::open (library(), kRate, 256, rawvst::Transport {}, error);
    ::unsetenv ("QMX_TEST_PROJECT");
    if (source == nullptr)
    {
        state.SkipWithError (error.c_str());
        return;
    }
    untilStartUpProjectApplied (*source);
    const auto chunk = source->getChunk();
    source.reset();
    auto instance = rawvst::Instance::open (library(), kRate, 256, rawvst::Transport {}, error);
    if (instance == nullptr || chunk.empty())
    {
        state.SkipWithError ("no instance or no chunk");
        return;
    }
    std::atomic<bool> stop { false };
    std::atomic<double> longest { 0.0 };
    std::thread audio ([&] {
        const auto start = std::chrono::steady_clock::now();
        int64_t done = 0;
        while (! stop)
        {
            const auto before = std::chrono::steady_clock::now();
            instance->process (256);
            const double took = std::chrono::duration<double> (std::chrono::steady_clock::now() - before).count();
            if (took > longest.load())
                longest.store (took);
            done += 256;
            std::this_thread::sleep_until (start + std::chrono::microseconds (done * 1000000 / 44100));
        }
    });
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    longest.store (0.0);
    double worstBlock = 0.0;
    const std::size_t residentBefore = rawvst::residentBytes();
    for (auto _ : state)
    {
        const auto before = std::chrono::steady_clock::now();
        instance->setChunk (chunk.data(), chunk.size());
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - before).count());
        worstBlock = std::max (worstBlock, longest.exchange (0.0));
    }
    const std::size_t residentAfter = rawvst::residentBytes();
    stop = true;
    audio.join();
    state.counters["longest_block_ms"] = worstBlock * 1000.0;
    // What the instance keeps resident beyond its state before the first set.
    state.counters["resident_MiB_grown_by_sets"]
        = (static_cast<double> (residentAfter) - static_cast<double> (residentBefore)) / kMiB;
    state.counters["chunk_KB"] = static_cast<double> (chunk.size()) / 1024.0;
}

void stateSetOfTheStepsProject (benchmark::State& state) { stateSetWhilePlaying (state, false); }
BENCHMARK (stateSetOfTheStepsProject)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
void stateSetOfTheFactoryStartProject (benchmark::State& state) { stateSetWhilePlaying (state, true); }
BENCHMARK (stateSetOfTheFactoryStartProject)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
