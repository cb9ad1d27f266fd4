// Offline audio export: the exporter's thread drives the processor's own
// block processing while the host's blocks are held off.

#include "plugin/QMXAudioProcessor.h"

#include "plugin/QMXAudioExporter.h"

#include "data/files/AtomicFileWrite.h"
#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "platform/QMXDialogs.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int ParamSwitchInstantly = 2408;
constexpr int ParamWavExportSize = 2445;
constexpr int ParamCurrentBank = 2555;
constexpr int ParamCurrentPattern = 2556;
constexpr int ParamRecallBank = 2557;
constexpr int ParamRecallPattern = 2558;

/** Steps per beat of each pattern resolution index. */
constexpr float kStepsPerBeat[] = { 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 12.0f, 16.0f, 32.0f };
constexpr int kResolutions = static_cast<int> (sizeof (kStepsPerBeat) / sizeof (kStepsPerBeat[0]));

/** Lets the engine's voices and effects settle on the recalled pattern's
    kit before anything is written. */
constexpr juce::int64 kPreRollFrames = 96000;
constexpr float kProgressStep = 0.02f;
/** The last pattern's sounds ring out for at most this long... */
constexpr double kTailMaxSeconds = 10.0;
/** ...ending once this long has been silent (echoes of a delay pause)... */
constexpr double kTailSilenceSeconds = 1.0;
/** ...and faded over this much when the bound cuts them. */
constexpr double kTailFadeSeconds = 0.02;

bool exitRequested() { return juce::Thread::currentThreadShouldExit(); }

/** Alerts belong to the message thread; the exporter does not wait for one. */
void alertLater (const juce::String& message)
{
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::MessageManager::callAsync ([message] { showMessageBox (0, "Error", message, {}); });
}

void showCanNotOpen (const juce::File& file, const juce::String& reason)
{
    alertLater ("Can not open file:\n" + file.getFullPathName() + (reason.isNotEmpty() ? "\n" + reason : juce::String()));
}

} // namespace

juce::int64 QMXAudioProcessor::exportPassFrames (int length, int resolution, float tempo, float sampleRate) noexcept
{
    const float stepsPerBeat = kStepsPerBeat[std::clamp (resolution, 0, kResolutions - 1)];
    // The product in single precision, as the sequencer's own step clock has it.
    const float beatsRate = tempo * stepsPerBeat;
    if (! (beatsRate > 0.0f) || length <= 0 || ! (sampleRate > 0.0f))
        return 0;
    const double seconds = static_cast<double> (length) * 60.0 / static_cast<double> (beatsRate);
    return static_cast<juce::int64> (seconds * static_cast<double> (sampleRate));
}

void QMXAudioProcessor::renderExportBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    midi.clear();
    renderProcessorBlock (buffer, midi, true);
}

void QMXAudioProcessor::exportAudio (const juce::File& file, int bank, int pattern)
{
    auto* kernel = getKernel();
    if (kernel == nullptr || bank < 0 || bank > 3 || pattern < -1 || pattern > 15)
        return;

    const auto setState = [this] (float value, bool force) {
        setParameterWithFlags (ParamExportState, value, true, false, false, false, false, force, true, true, true);
    };
    const auto setEngine = [this] (int id, int value) {
        setParameterWithFlags (id, static_cast<float> (value), false, true, true, false, false, false, true, true, true);
    };

    // The new file is written beside the target and takes its place only
    // once complete, so a failed or stopped export never costs the old file.
    AtomicFileWrite temp (file);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (temp.getStatus().wasOk())
    {
        auto stream = temp.lendStream();
        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), kernel->kernelGlobals().sampleRate, 2, 16, {}, 0));
        if (writer != nullptr)
            stream.release();
    }
    if (writer == nullptr)
    {
        showCanNotOpen (file, temp.getStatus().getErrorMessage());
        setState (-1.0f, true);
        return;
    }

    // Hold the host's blocks off: set the flag, then wait out a block that
    // started before it was seen.
    setExporting (true);
    while (mInProcess.load (std::memory_order_seq_cst))
        juce::Thread::sleep (1);
    // A change no host block has taken yet (the play button pressed just
    // before) reaches the engine before the transport is read and stopped:
    // taken during the export, it would start the sequencer in the pre-roll
    // and leave the host's transport off after it.
    takeQueuedChangesForExport();

    const int transport = static_cast<int> (getParameter (ParamTransportState));
    kernel->setTransportForRender (true, true);
    kernel->resetAllEffects();
    setState (0.0f, false);

    const int savedBank = static_cast<int> (getParameter (ParamCurrentBank));
    const int savedPattern = static_cast<int> (getParameter (ParamCurrentPattern));
    const bool savedSwitch = getParameter (ParamSwitchInstantly) != 0.0f;
    setEngine (ParamSwitchInstantly, 1);

    // A bank leaves out its empty patterns: seconds of silence in a file are nobody's groove.
    std::vector<int> patterns;
    for (int p = pattern < 0 ? 0 : pattern; p <= (pattern < 0 ? 15 : pattern); ++p)
        if (pattern >= 0 || mPatternReader == nullptr || ! mPatternReader->isPatternEmpty (bank, p))
            patterns.push_back (p);

    setEngine (ParamRecallBank, bank);
    bool written = true;
    for (int p : patterns)
    {
        setEngine (ParamRecallPattern, p);
        if (! renderExportPass (writer.get(), bank, p))
        {
            written = false;
            break;
        }
        if (exitRequested())
            break;
    }

    // What still sounds after the last pattern is kept, not cut with a click.
    if (written && ! patterns.empty() && ! exitRequested())
    {
        const double rate = kernel->kernelGlobals().sampleRate;
        ExportTail tail (static_cast<int> (rate * kTailMaxSeconds), static_cast<int> (rate * kTailSilenceSeconds),
                         static_cast<int> (rate * kTailFadeSeconds));
        juce::AudioBuffer<float> buffer (std::max (2, getTotalNumOutputChannels()), kEngineBlockFrames);
        juce::MidiBuffer midi;
        do
            renderExportBlock (buffer, midi);
        while (tail.add (buffer, kEngineBlockFrames) && ! exitRequested());
        written = tail.writeTo (*writer);
    }

    setEngine (ParamSwitchInstantly, savedSwitch ? 1 : 0);
    written = writer->flush() && written;
    // The writer finishes its header as it goes.
    writer.reset();
    written = written && temp.getStatus().wasOk();
    setEngine (ParamCurrentBank, savedBank);
    setEngine (ParamCurrentPattern, savedPattern);

    if (transport == 1)
    {
        kernel->setTransportForRender (false, false);
        kernel->resetAllEffects();
    }
    else if (transport == 2)
    {
        kernel->applyTransportState (2);
    }

    // A stopped export's file is cut short: it never replaces an earlier one.
    const bool stopped = exitRequested();
    auto outcome = temp.getStatus();
    if (stopped)
    {
        temp.abandon();
        alertLater ("The export was stopped; nothing was written to:\n" + file.getFullPathName());
    }
    else if (written)
    {
        outcome = temp.commit();
    }
    else
    {
        temp.abandon();
    }
    const bool replaced = ! stopped && written && outcome.wasOk();
    if (! stopped && ! replaced)
        showCanNotOpen (file, outcome.getErrorMessage());
    setState (replaced ? 1.0f : -1.0f, true);
    setExporting (false);
}

bool QMXAudioProcessor::renderExportPass (juce::AudioFormatWriter* writer, int bank, int pattern)
{
    auto* kernel = getKernel();
    juce::AudioBuffer<float> buffer (std::max (2, getTotalNumOutputChannels()), kEngineBlockFrames);
    juce::MidiBuffer midi;

    const int length = mPatternReader != nullptr ? mPatternReader->getPatternLength (bank, pattern) : 16;
    const int resolution = mPatternReader != nullptr ? mPatternReader->getPatternResolution (bank, pattern)
                                                     : QMXPatternRecallInfoReader::kDefaultResolution;
    const auto& globals = kernel->kernelGlobals();
    const juce::int64 frames = exportPassFrames (length, resolution, globals.tempo, globals.sampleRate);

    float lastWritten = 0.0f;
    const auto progress = [&] (float value) {
        if (value > lastWritten + kProgressStep)
        {
            lastWritten = value;
            setParameterWithFlags (ParamExportState, value, true, false, false, false, false, false, true, true, true);
           #if QMX_TEST_HOOKS
            // A test holds the export midway, however fast the machine renders.
            while (mTestExportHeld.load() && ! exitRequested())
                juce::Thread::sleep (1);
           #endif
        }
    };
    // Renders `total` frames, writing them when asked; false when a write
    // failed. Progress runs from base over span.
    const auto pass = [&] (juce::int64 total, bool write, float base, float span) {
        for (juce::int64 done = 0; done < total; done += kEngineBlockFrames)
        {
            if (exitRequested())
                return true;
            renderExportBlock (buffer, midi);
            const int count = static_cast<int> (std::min<juce::int64> (kEngineBlockFrames, total - done));
            if (write && ! writer->writeFromAudioSampleBuffer (buffer, 0, count))
                return false;
            progress (base + span * static_cast<float> (static_cast<double> (done) / static_cast<double> (total)));
        }
        return true;
    };

    if (! pass (kPreRollFrames, false, 0.0f, 0.5f))
        return false;
    if (exitRequested())
        return true;

    kernel->setTransportForRender (true, false);
    lastWritten = 0.5f;
    setParameterWithFlags (ParamExportState, 0.5f, true, false, false, false, false, false, true, true, true);
    const bool mainWritten = pass (frames, true, 0.5f, 0.3f);
    // Also after a stop, so the sequencer never keeps playing on its own.
    kernel->setTransportForRender (false, true);
    if (! mainWritten)
        return false;

    if (getParameter (ParamWavExportSize) == 1.0f && ! exitRequested())
        return pass (frames, true, 0.8f, 0.19f);
    return true;
}

} // namespace KORVANE_TAVIK_LOWBREL
