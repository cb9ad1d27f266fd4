// qmxhost: loads a VST2 plug-in from its .so as a DAW does, and renders,
// inspects or stores its state from the command line.

#include "EditorSnapshot.h"
#include "PluginHost.h"

#include "platform/PrefsRegistry.h"
#include "platform/XdgFolders.h"

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace
{
// The option names and defaults in this text are plain literals, so a change to the parsing loop
// in main, to its initial values or to RenderOptions has to be repeated here by hand. The text
// goes to standard output; main chooses the exit code.
void printUsage()
{
    std::cout <<
        "usage: qmxhost PLUGIN.so [options]\n"
        "  --info                 print the plug-in's properties\n"
        "  --verbose              show the framework's hosting messages\n"
        "  --render FILE.wav      render to a WAV file\n"
        "  --seconds S            length of the render (default 4)\n"
        "  --bars N               length of the render in bars of the host's tempo and time signature\n"
        "  --rate HZ              sample rate (default 44100)\n"
        "  --block N              host block size (default 512)\n"
        "  --stats                render (keeping no audio unless --render) and print the real-time\n"
        "                         factor, the peak resident memory and the time from opening the\n"
        "                         plug-in to its first audible block\n"
        "  --all-channels         write all output channels, not only the main pair\n"
        "  --bits 16|24|32        WAV sample format (default 32, float)\n"
        "  --midi FILE.mid        play a standard MIDI file\n"
        "  --notes LIST           play notes start:key:velocity:length[,...] (seconds)\n"
        "  --tempo BPM            host tempo (default 120)\n"
        "  --timesig N/D          host time signature (default 4/4)\n"
        "  --play                 the host transport plays\n"
        "  --position PPQ         transport start in quarter notes (default 0)\n"
        "  --preroll S            first render S seconds with the transport stopped, unrecorded\n"
        "  --no-playhead          the host offers no play head\n"
        "  --set ID=VALUE         set a parameter (repeatable)\n"
        "  --load-state FILE      restore the plug-in's state chunk before rendering\n"
        "  --project FILE.dat     open a project file (through the state chunk); its tempo is the\n"
        "                         host's unless --tempo says otherwise\n"
        "  --save-state FILE      store the plug-in's state chunk after rendering\n"
        "  --editor-snapshot FILE.png\n"
        "                         open the plug-in's editor on the current X display as a host does\n"
        "                         (with --project and --set applied first), let it settle and write\n"
        "                         the window's pixels; renders nothing\n"
        "  --settle MS            how long the editor runs before the snapshot, and after each\n"
        "                         --report or --click (default 1500)\n"
        "  --report ID=VALUE      once the editor is open, the engine reports parameter ID at VALUE\n"
        "                         to it (3247: the view request) (repeatable; test builds only)\n"
        "  --click X,Y            once the editor is open, a left click at X,Y of its window\n"
        "                         (repeatable, in order with --report)\n";
}

/** The whole text as a number, or an error naming the option: "abc",
    "4s" or "" are no lengths. */
double number (const juce::String& option, const juce::String& text)
{
    // The text stays in a named std::string because end points into its buffer until the check
    // below has run.
    const auto utf8 = text.trim().toStdString();
    char* end = nullptr;
    const double value = utf8.empty() ? 0.0 : std::strtod (utf8.c_str(), &end);
    // strtod stops at the first character it can't use, so "4s" leaves end on the "s" and "abc"
    // leaves it on the "a"; both fail the test for the terminating zero. The isfinite test turns
    // away "inf", "nan" and values too large for a double, such as 1e999, so callers only ever
    // compare and multiply finite numbers.
    if (utf8.empty() || end == nullptr || *end != '\0' || ! std::isfinite (value))
        throw std::runtime_error ((option + " takes a number, not \"" + text + "\"").toStdString());
    return value;
}

// Parses through number(), so "512.0" and "5e2" pass as 512 and 500 while "1.5" is refused. Throws
// as number() does, so it must be called inside main's try block.
int wholeNumber (const juce::String& option, const juce::String& text)
{
    const double value = number (option, text);
    // The limit of 1.0e9 lies inside the range of int, which keeps the cast below defined.
    if (value != std::floor (value) || std::abs (value) > 1.0e9)
        throw std::runtime_error ((option + " takes a whole number, not \"" + text + "\"").toStdString());
    return static_cast<int> (value);
}

// Returns the exit code instead of calling exit, so that main can write "return fail (...)" and
// its locals, the loaded plug-in among them, are still destroyed in order.
int fail (const juce::String& message)
{
    std::cerr << "qmxhost: " << message << std::endl;
    return 1;
}

// Joins the names of the flags that are set, for --info; the text is empty when none of these five
// is.
juce::String flagText (const qmxhost::PluginProperties& p)
{
    juce::StringArray names;
    if (p.hasEditor())     names.add ("editor");
    if (p.canReplacing())  names.add ("replacing");
    if (p.programChunks()) names.add ("program-chunks");
    if (p.isSynth())       names.add ("synth");
    if (p.noSoundInStop()) names.add ("no-sound-in-stop");
    return names.joinIntoString (", ");
}
} // namespace

namespace
{
namespace folders = KORVANE_TAVIK_LOWBREL::XdgFolders;

/** The library folder our plug-in reads: $QMX_LIBRARY_DIR, else the path it
    stored, else its default inside the settings folder. */
juce::File pluginLibraryFolder()
{
    // The override is returned as it is, whether or not the folder exists; the caller does that
    // check.
    if (const auto overridden = folders::libraryFolderOverride(); overridden != juce::File())
        return overridden;
    const auto settings = folders::settingsFolder();
    const auto fallback = settings.getChildFile (juce::String (folders::kProductName) + " Library");
    const auto pathFile = settings.getChildFile ("library_path.prefs");
    if (! pathFile.existsAsFile())
        return fallback;
    // An empty or relative entry falls back to the default folder, since juce::File expects an
    // absolute path.
    const auto stored = KORVANE_TAVIK_LOWBREL::PrefsRegistry (pathFile).getValue ("LIB_PATH", {});
    return juce::File::isAbsolutePath (stored) ? juce::File (stored) : fallback;
}

// Searches subfolders too and returns at the first match, so a large library costs no full scan.
bool holdsAProject (const juce::File& folder)
{
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.dat", juce::File::findFiles))
    {
        juce::ignoreUnused (entry);
        return true;
    }
    return false;
}

/** Without a library our plug-in has no kit and plays silence: say so, and
    how to install one, instead of leaving a silent render unexplained. */
void warnWhenNoLibrary (const qmxhost::PluginProperties& p)
{
    // Another vendor's plug-in doesn't use this library, so the warning depends on the name the
    // loaded plug-in reports.
    if (p.name != folders::kProductName)
        return;
    const auto library = pluginLibraryFolder();
    // The folder test comes first, so the search only runs on a folder that exists.
    if (library.isDirectory() && holdsAProject (library))
        return;
    // This goes to standard error, which keeps the output of --info and --stats free of it. It is
    // only a warning: the run goes on and the exit code isn't affected.
    std::cerr << "qmxhost: no " << folders::kProductName << " library is installed: "
              << (library.isDirectory() ? "no project in " : "no folder ") << library.getFullPathName() << "\n"
              << "  The plug-in has no kit to play and stays silent. Install the factory library with\n"
              << "  tools/quickstart.sh (see README.md, \"Set up, build and render\"), or set QMX_LIBRARY_DIR\n"
              << "  to a library folder." << std::endl;
}

// The audio length is that of the main render, without the preroll. A factor above 1 is faster
// than real time: 10 seconds of audio for 0.5 seconds of CPU time print as 20.
void printStats (const qmxhost::RenderResult& result, double audioSeconds, std::chrono::steady_clock::time_point opened)
{
    // The figure read from here is the peak of the whole process since it started, so it includes
    // the host itself, the loading of the plug-in and a preroll. Linux gives ru_maxrss in KiB,
    // which the label relies on.
    rusage usage {};
    ::getrusage (RUSAGE_SELF, &usage);
    std::cout << "stats: audio-seconds " << audioSeconds << "\n"
              << "stats: audio-thread-cpu-seconds " << result.audioThreadCpuSeconds << "\n"
              << "stats: realtime-factor "
              << (result.audioThreadCpuSeconds > 0.0 ? audioSeconds / result.audioThreadCpuSeconds : 0.0) << "\n"
              << "stats: peak-rss-kib " << usage.ru_maxrss << "\n"
              << "stats: first-audible-ms ";
    // Counted from before the plug-in was opened, so loading, restoring state and a preroll are
    // all part of the figure. It stays empty when no block of the main render had a sample other
    // than 0.
    if (result.firstAudible)
        std::cout << std::chrono::duration<double, std::milli> (*result.firstAudible - opened).count() << "\n";
    else
        std::cout << "never\n";
}
} // namespace

/** Keeps the framework's hosting chatter off the terminal unless asked for. */
class QuietLogger : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

// Works in a fixed order: parse the options, read the project, check ranges, open the plug-in,
// restore state, queue parameters, render, store state. Most mistakes on the command line are
// therefore reported before the plug-in is loaded; parameter ids have to wait, because only the
// plug-in knows how many it has.
int main (int argc, char* argv[])
{
    // Makes this thread JUCE's message thread. It is declared first so that it is destroyed last,
    // after the plug-in instance that depends on it.
    juce::ScopedJuceInitialiser_GUI juce;
    // Declared before loggerScope, so it outlives the time in which JUCE holds a pointer to it.
    // JUCE doesn't take ownership of the current logger.
    QuietLogger quiet;
    struct LoggerScope
    {
        explicit LoggerScope (juce::Logger* l) { juce::Logger::setCurrentLogger (l); }
        // Runs on every return path of main, so JUCE is never left pointing at a logger that has
        // been destroyed.
        ~LoggerScope() { juce::Logger::setCurrentLogger (nullptr); }
    };
    // Stays empty until the options are parsed, since --verbose decides whether it is filled. The
    // host is declared later and so destroyed earlier, which keeps messages from unloading the
    // plug-in quiet as well.
    std::unique_ptr<LoggerScope> loggerScope;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    // Asked for anywhere, as "qmxhost PLUGIN.so --help" is written.
    if (args.isEmpty() || args.contains ("--help") || args.contains ("-h"))
    {
        printUsage();
        // Help that was asked for is a success; a call with no arguments is a usage error.
        return args.isEmpty() ? 1 : 0;
    }
    if (args[0].startsWith ("--"))
        return fail ("the plug-in file comes first: qmxhost PLUGIN.so [options] (see --help)");

    // getChildFile returns an absolute path unchanged, so relative and absolute arguments both
    // work, here and for the other files below.
    const juce::File pluginFile = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    bool info = false, allChannels = false, verbose = false, stats = false;
    int bits = 32;
    juce::String renderPath, midiPath, notes, loadState, saveState, projectPath, snapshotPath;
    int settleMs = 1500;
    // bars at 0 means that the length comes from seconds, so "--bars 0" has no effect.
    double seconds = 4.0, bars = 0.0, preroll = 0.0;
    // Tells an explicit "--tempo 120" from the default of 120, so that a project's tempo replaces
    // only the default.
    bool tempoGiven = false;
    qmxhost::RenderOptions options;
    std::vector<std::pair<int, float>> parameters;
    // Reports and clicks share one list because they are played back in the order given.
    std::vector<qmxhost::SnapshotOptions::Step> steps;

    for (int i = 1; i < args.size(); ++i)
    {
        // The reference is bound before next() moves i, so it still names the option in error
        // messages after its value has been consumed.
        const auto& a = args[i];
        // Advances i past the value, and the loop's own increment then reaches the next option.
        // Whatever follows is taken as the value, even with a leading dash, so negative numbers
        // can be passed.
        auto next = [&]() -> juce::String {
            if (i + 1 >= args.size())
                throw std::runtime_error ((a + " needs a value").toStdString());
            return args[++i];
        };
        try
        {
            // When an option is repeated the last one wins, except for --set, --report and
            // --click, which append to their lists.
            if (a == "--info") info = true;
            else if (a == "--verbose") verbose = true;
            else if (a == "--render") renderPath = next();
            else if (a == "--seconds") seconds = number (a, next());
            else if (a == "--preroll") preroll = number (a, next());
            else if (a == "--bars") bars = number (a, next());
            else if (a == "--rate") options.sampleRate = number (a, next());
            else if (a == "--block") options.blockSize = wholeNumber (a, next());
            else if (a == "--all-channels") allChannels = true;
            else if (a == "--stats") stats = true;
            else if (a == "--bits") bits = wholeNumber (a, next());
            else if (a == "--midi") midiPath = next();
            else if (a == "--notes") notes = next();
            else if (a == "--tempo")
            {
                options.transport.bpm = number (a, next());
                tempoGiven = true;
            }
            else if (a == "--timesig")
            {
                const auto sig = next();
                // Without this check "3" would pass as the numerator and leave an empty
                // denominator, and the error would complain about an empty number instead of
                // showing the form expected.
                if (! sig.containsChar ('/'))
                    return fail ("--timesig takes N/D, such as 3/4, not \"" + sig + "\"");
                options.transport.numerator = wholeNumber (a, sig.upToFirstOccurrenceOf ("/", false, false));
                options.transport.denominator = wholeNumber (a, sig.fromFirstOccurrenceOf ("/", false, false));
                const int d = options.transport.denominator;
                // A power of two has a single bit set, so d & (d - 1) is 0: 8 & 7 gives 0, while 6
                // & 5 gives 4 and is refused. Zero would pass the bit test, hence the separate
                // check for d <= 0.
                if (options.transport.numerator <= 0 || d <= 0 || (d & (d - 1)) != 0)
                    return fail ("--timesig takes N/D with N above 0 and D a power of two, not \"" + sig + "\"");
            }
            else if (a == "--play") options.transport.playing = true;
            else if (a == "--position") options.transport.startPpq = number (a, next());
            else if (a == "--no-playhead") options.transport.hasPlayHead = false;
            else if (a == "--set")
            {
                const auto pair = next();
                if (! pair.containsChar ('='))
                    return fail ("--set takes ID=VALUE");
                // Splits at the first "=", so "5=0.25" queues 0.25 for parameter 5, and "5=1=2"
                // fails because "1=2" is no number. The id is checked against the plug-in's count
                // only after loading.
                parameters.emplace_back (wholeNumber (a, pair.upToFirstOccurrenceOf ("=", false, false)),
                                         static_cast<float> (number (a, pair.fromFirstOccurrenceOf ("=", false, false))));
            }
            else if (a == "--report")
            {
                const auto pair = next();
                if (! pair.containsChar ('='))
                    return fail ("--report takes ID=VALUE");
                qmxhost::SnapshotOptions::Step step;
                step.id = wholeNumber (a, pair.upToFirstOccurrenceOf ("=", false, false));
                step.value = static_cast<float> (number (a, pair.fromFirstOccurrenceOf ("=", false, false)));
                steps.push_back (step);
            }
            else if (a == "--click")
            {
                const auto point = next();
                if (! point.containsChar (','))
                    return fail ("--click takes X,Y");
                qmxhost::SnapshotOptions::Step step;
                // Marks the step as a click, which uses x and y in place of a report's id and
                // value.
                step.click = true;
                step.x = wholeNumber (a, point.upToFirstOccurrenceOf (",", false, false));
                step.y = wholeNumber (a, point.fromFirstOccurrenceOf (",", false, false));
                steps.push_back (step);
            }
            else if (a == "--load-state") loadState = next();
            else if (a == "--project") projectPath = next();
            else if (a == "--save-state") saveState = next();
            else if (a == "--editor-snapshot") snapshotPath = next();
            else if (a == "--settle") settleMs = wholeNumber (a, next());
            else return fail ("unknown option " + a + " (see --help)");
        }
        catch (const std::exception& e)
        {
            // Errors thrown by next(), number() and wholeNumber() all end here, as a message and
            // exit code 1.
            return fail (e.what());
        }
    }

    // Stays empty without --project; the code below uses that emptiness to tell whether there is a
    // chunk to hand over.
    juce::MemoryBlock projectState;
    if (projectPath.isNotEmpty())
    {
        if (loadState.isNotEmpty())
            return fail ("--project and --load-state both set the state; give one");
        juce::String error;
        double tempo = 0.0;
        if (! qmxhost::readProjectFile (juce::File::getCurrentWorkingDirectory().getChildFile (projectPath),
                                        projectState, tempo, error))
            return fail (error);
        // Done after the loop, so --tempo wins wherever it stands on the command line, and before
        // the length is worked out, because --bars depends on the tempo.
        if (! tempoGiven && tempo > 0.0)
            options.transport.bpm = tempo;
    }

    // A length of 0 is allowed and gives a render of no frames. Refusing negative lengths also
    // matters for the frame counts below, which round by adding 0.5 and truncating.
    if (options.sampleRate <= 0.0 || options.blockSize <= 0 || seconds < 0.0 || bars < 0.0 || preroll < 0.0)
        return fail ("rate and block size must be positive and the length not negative");
    // The tempo is a divisor in the length calculation that follows.
    if (options.transport.bpm <= 0.0)
        return fail ("--tempo must be above 0");
    if (bits != 16 && bits != 24 && bits != 32)
        return fail ("--bits takes 16, 24 or 32");
    // A bar lasts numerator * 4 / denominator quarter notes. Eight bars of 3/4 at 90 BPM are 24
    // quarters, or 16 seconds; two bars of 6/8 at 120 BPM are 6 quarters, or 3 seconds. The 4.0
    // keeps the division in floating point, as 4 / 8 in whole numbers would be 0.
    if (bars > 0.0)
        seconds = bars * options.transport.numerator * (4.0 / options.transport.denominator) * 60.0
                  / options.transport.bpm;

    // Installed before either path below opens the plug-in, so that messages from loading are
    // dropped too.
    if (! verbose)
        loggerScope = std::make_unique<LoggerScope> (&quiet);

    // The snapshot is a path of its own: snapshotEditor is given the plug-in file itself, and this
    // branch returns before the PluginHost below is created. Options for rendering or state files
    // would have no effect here, so they are refused.
    if (snapshotPath.isNotEmpty())
    {
        if (renderPath.isNotEmpty() || stats || loadState.isNotEmpty() || saveState.isNotEmpty())
            return fail ("--editor-snapshot takes --project, --set, --report, --click and --settle only");
        if (settleMs < 0 || settleMs > 600000)
            return fail ("--settle takes 0 to 600000 milliseconds");
        qmxhost::SnapshotOptions snapshot;
        snapshot.chunk = projectState;
        snapshot.parameters = parameters;
        snapshot.settleMs = settleMs;
        snapshot.steps = steps;
        juce::String error;
        const auto image = qmxhost::snapshotEditor (pluginFile, snapshot, error);
        // An image that isn't valid is the sign of failure, with the reason in error.
        if (! image.isValid())
            return fail (error);
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (snapshotPath);
        // The PNG is encoded in memory first and then written in one go; replaceWithData works
        // through a temporary file, so a failed write leaves an existing snapshot as it was.
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (image, png);
        if (! file.replaceWithData (png.getData(), png.getDataSize()))
            return fail ("cannot write " + file.getFullPathName());
        std::cout << "wrote " << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight()
                  << ")" << std::endl;
        return 0;
    }

    // The snapshot branch has already returned, so any steps still present here were given without
    // --editor-snapshot.
    if (! steps.empty())
        return fail ("--report and --click go with --editor-snapshot");

    // Taken before loading, as the starting point for the first-audible time in --stats.
    const auto opened = std::chrono::steady_clock::now();
    juce::String error;
    auto host = qmxhost::PluginHost::load (pluginFile, options.sampleRate, options.blockSize, error);
    if (host == nullptr)
        return fail (error);

    warnWhenNoLibrary (host->properties());

    // Printing the properties doesn't end the run, so --info can be combined with a render or with
    // --save-state.
    if (info)
    {
        const auto p = host->properties();
        std::cout << "name:        " << p.name << "\n"
                  << "unique id:   " << p.uniqueIdText() << " (0x" << juce::String::toHexString (p.uniqueId) << ")\n"
                  << "version:     0x" << juce::String::toHexString (p.version) << "\n"
                  << "inputs:      " << p.numInputs << "\n"
                  << "outputs:     " << p.numOutputs << "\n"
                  << "parameters:  " << p.numParameters << "\n"
                  << "programs:    " << p.numPrograms << "\n"
                  << "flags:       " << flagText (p) << "\n";
    }

    if (loadState.isNotEmpty())
    {
        juce::MemoryBlock state;
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (loadState);
        if (! file.existsAsFile() || ! file.loadFileAsData (state))
            return fail ("cannot read " + file.getFullPathName());
        // setState takes the host's own format, the bytes that getState returns and --save-state
        // writes. A project goes through setChunk below instead, because its chunk is not wrapped
        // in a bank.
        if (! host->setState (state))
            return fail (file.getFullPathName() + " is no state the plug-in stored (an FXB or FXP bank or program)");
    }
    if (! projectState.isEmpty() && ! host->setChunk (projectState))
        return fail ("the plug-in did not take the project's chunk");

    // Event times are converted to sample positions at this rate, so the rate must be final by
    // now: a note at 0.5 seconds belongs at sample 22050 at 44100 Hz, but at 24000 at 48000 Hz.
    if (midiPath.isNotEmpty() && ! qmxhost::readMidiFile (juce::File::getCurrentWorkingDirectory().getChildFile (midiPath),
                                                          options.sampleRate, options.midi, error))
        return fail (error);
    if (notes.isNotEmpty() && ! qmxhost::parseNoteList (notes, options.sampleRate, options.midi, error))
        return fail (error);

    // Comes after the state has been restored, so that values from --set win over those in the
    // state. setParameter only queues them; they reach the plug-in with the first render, which is
    // the preroll if there is one, or with flushParameters below.
    for (auto [id, value] : parameters)
    {
        const int count = host->properties().numParameters;
        if (id < 0 || id >= count)
            return fail ("--set " + juce::String (id) + ": the plug-in's parameters are 0 to " + juce::String (count - 1));
        host->setParameter (id, value);
    }

    qmxhost::RenderResult result;
    // --stats alone also renders, since its figures are measured on a render.
    if (renderPath.isNotEmpty() || stats)
    {
        if (preroll > 0.0)
        {
            // The plug-in settles as it does before an offline export.
            auto settle = options;
            // These changes are made to a copy, so the main render keeps its transport, notes and
            // length.
            settle.transport.playing = false;
            settle.midi.clear();
            settle.keepAudio = false;
            settle.totalFrames = static_cast<juce::int64> (preroll * options.sampleRate + 0.5);
            // The result is dropped, so the CPU time and the first audible block that --stats
            // prints come from the main render alone.
            host->render (settle);
        }
        // Adding 0.5 rounds to the nearest frame: 1.23457 seconds at 44100 Hz is 54444.537 frames
        // and becomes 54445.
        options.totalFrames = static_cast<juce::int64> (seconds * options.sampleRate + 0.5);
        // Matches the condition under which result.audio is read below; a change to one needs the
        // same change to the other.
        options.keepAudio = renderPath.isNotEmpty();
        result = host->render (options);
        // The length is taken from the rounded frame count, so it is the audio actually rendered.
        if (stats)
            printStats (result, static_cast<double> (options.totalFrames) / options.sampleRate, opened);
    }
    if (renderPath.isNotEmpty())
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (renderPath);
        // The main pair is the first two channels. A plug-in with a single output gives one
        // channel, as the minimum keeps the count within the buffer.
        const int channels = allChannels ? result.audio.getNumChannels() : std::min (2, result.audio.getNumChannels());
        if (! qmxhost::writeWav (file, result.audio, 0, channels, options.sampleRate, bits, error))
            return fail (error);

        // Measured over the written channels only, so the message describes the file: it can say
        // silent while an output that wasn't written has sound.
        float peak = 0.0f;
        for (int c = 0; c < channels; ++c)
            peak = std::max (peak, result.audio.getMagnitude (c, 0, result.audio.getNumSamples()));
        std::cout << "wrote " << file.getFullPathName() << "\n"
                  << "  " << channels << " channels, " << result.audio.getNumSamples() << " frames at "
                  << options.sampleRate << " Hz (" << seconds << " s), " << bits << "-bit, "
                  << result.hostBlocks << " host blocks of " << options.blockSize << "\n";
        // Silence is handled apart because it has no level in decibels; gainToDecibels would
        // return its floor of -100. A peak of 0.5 prints as -6.0 dBFS.
        if (peak == 0.0f)
            std::cout << "  the output is silent\n";
        else
            std::cout << "  peak " << juce::String (juce::Decibels::gainToDecibels (peak), 1) << " dBFS\n";
        if (! result.midiOut.empty())
            std::cout << "  the plug-in sent " << result.midiOut.size() << " MIDI messages\n";
    }
    else if (! stats)
    {
        // With no render to apply them, the queued --set values would still be waiting, and
        // --save-state below would store the state without them.
        host->flushParameters();
    }

    // Comes last, so the stored state includes the restored state, the parameters and whatever
    // rendering changed in the plug-in. The file can be given to --load-state again.
    if (saveState.isNotEmpty())
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (saveState);
        const auto state = host->getState();
        if (! file.replaceWithData (state.getData(), state.getSize()))
            return fail ("cannot write " + file.getFullPathName());
        std::cout << "stored " << state.getSize() << " bytes of state in " << file.getFullPathName() << "\n";
    }
    return 0;
}
