// A host session holding one instance of the built .so against an empty
// one, in Debian's Ardour 7 without its window (ardour7-lua, the dummy
// backend at 44.1 kHz): each iteration is one ardour7-lua process that
// creates a session, adds the instance on a MIDI track (or nothing), rolls
// the transport for two seconds, saves and closes. The wall time of the
// process is the figure; the goal is the instance's session within 0.5 s of
// the empty one. Skipped when ardour7-lua is not installed (Debian package
// `ardour`).

#include <benchmark/benchmark.h>

#include <juce_core/juce_core.h>

#include <chrono>

namespace
{
const juce::File kArdourLua ("/usr/bin/ardour7-lua");
const juce::File kVstScanner ("/usr/lib/ardour7/ardour-vst-scanner");

/** The session script; with `instrument` the instance plays on a MIDI track. */
juce::String sessionScript (const juce::File& session, bool instrument)
{
    juce::String lua;
    lua << "AudioEngine:set_backend (\"None (Dummy)\", \"\", \"\")\n"
        << "local s = create_session (\"" << session.getFullPathName() << "\", \"bench\", 44100)\n"
        << "assert (s, \"no session\")\n";
    if (instrument)
        lua << "local pi = ARDOUR.LuaAPI.new_plugin_info (\"Tavik Lowbrel\", ARDOUR.PluginType.LXVST)\n"
            << "assert (not pi:isnil (), \"the plug-in was not scanned\")\n"
            << "local tl = s:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType (\"midi\"), 1), "
               "ARDOUR.ChanCount (ARDOUR.DataType (\"audio\"), 2), true, pi, nil, nil, 1, \"Drums\", "
               "ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)\n"
            << "assert (tl:size () == 1, \"no track\")\n";
    lua << "s:request_transport_speed (1.0, ARDOUR.TransportRequestSource.TRS_UI)\n"
        << "ARDOUR.LuaAPI.usleep (2000000)\n"
        << "s:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)\n"
        << "s:save_state (\"\", false, false, false, false, false)\n"
        << "close_session ()\n"
        << "print (\"bench: done\")\n";
    return lua;
}

/** A private HOME (Ardour's settings and plug-in cache), plug-in folder and
    the plug-in's own folders; the plug-in scanned into the cache once. */
struct ArdourHome
{
    juce::File dir = juce::File::createTempFile ("qmx-ardour-bench");
    juce::String error;

    ArdourHome()
    {
        dir.createDirectory();
        const auto vst = dir.getChildFile ("vst");
        vst.createDirectory();
        dir.getChildFile ("home").createDirectory();
        const juce::File plugin (QMX_VST_PATH);
        if (! plugin.createSymbolicLink (vst.getChildFile ("QMXVst.so"), true))
            error = "could not link the plug-in";
        ::setenv ("HOME", dir.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
        ::setenv ("LXVST_PATH", vst.getFullPathName().toRawUTF8(), 1);
        for (const char* name : { "QMX_SETTINGS_DIR", "QMX_TEMP_DIR" })
            ::setenv (name, dir.getChildFile (name).getFullPathName().toRawUTF8(), 1);
        ::setenv ("QMX_LIBRARY_DIR", QMX_FACTORY_LIBRARY, 1);
        // The scanner's libraries are Ardour's own.
        juce::ChildProcess scan;
        if (error.isEmpty()
            && (! scan.start (juce::StringArray { "/usr/bin/env", "LD_LIBRARY_PATH=/usr/lib/ardour7", kVstScanner.getFullPathName(), "-f",
                                "-q", vst.getChildFile ("QMXVst.so").getFullPathName() })
                || ! scan.waitForProcessToFinish (120000) || scan.getExitCode() != 0))
            error = "the plug-in scan failed: " + scan.readAllProcessOutput();
    }

    ~ArdourHome() { dir.deleteRecursively(); }
};

void BM_ArdourSession (benchmark::State& state, bool instrument)
{
    if (! kArdourLua.existsAsFile() || ! kVstScanner.existsAsFile())
    {
        state.SkipWithError ("ardour7-lua is not installed (Debian package ardour)");
        return;
    }
    ArdourHome home;
    if (home.error.isNotEmpty())
    {
        state.SkipWithError (home.error.toRawUTF8());
        return;
    }
    const auto session = home.dir.getChildFile ("session");
    const auto script = home.dir.getChildFile ("session.lua");
    script.replaceWithText (sessionScript (session, instrument));

    double seconds = 0.0;
    int runs = 0;
    for (auto _ : state)
    {
        session.deleteRecursively();
        const auto t0 = std::chrono::steady_clock::now();
        juce::ChildProcess ardour;
        if (! ardour.start (juce::StringArray { kArdourLua.getFullPathName(), script.getFullPathName() }))
        {
            state.SkipWithError ("ardour7-lua did not start");
            break;
        }
        const auto output = ardour.readAllProcessOutput();
        const auto t1 = std::chrono::steady_clock::now();
        if (ardour.getExitCode() != 0 || ! output.contains ("bench: done"))
        {
            state.SkipWithError (("the session did not run: " + output.getLastCharacters (400)).toRawUTF8());
            break;
        }
        const double elapsed = std::chrono::duration<double> (t1 - t0).count();
        state.SetIterationTime (elapsed);
        seconds += elapsed;
        ++runs;
    }
    if (runs > 0)
        state.counters["session_s"] = seconds / runs;
}
} // namespace

BENCHMARK_CAPTURE (BM_ArdourSession, empty, false)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK_CAPTURE (BM_ArdourSession, one_instance, true)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);

BENCHMARK_MAIN();
