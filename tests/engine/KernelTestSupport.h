/*
 * Supplies the test doubles that let the kernel tests see inside a block: a processor that stores
 * what it is asked, a reader that answers from a table, and a kernel whose overridden hooks write
 * to a log. That kernel holds the others as members and links the processor on construction, but
 * needs attach() for its readers before blocks render. Processor and kernel share one log, so host
 * calls and inner stages appear in one sequence. Parameter writes are not fed back to the reader;
 * a test that needs the new value sets it in the table.
 */
#pragma once

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "engine/commands/AudioKernelProxy.h"
#include "engine/kernel/KernelHostHooks.h"
#include "engine/kernel/QMXSoftwareKernel.h"
#include "engine/kernel/AudioProcessorInterface.h"
#include "engine/kernel/ParameterReaderInterface.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL::test
{

/** One setParameterWithFlags call, flags in call order. */
struct ParameterWrite
{
    int id;
    float value;
    // Index 0 is notifyGui, 3 is notifyHost and 8 is trackGesture. Tests compare by place, so a
    // changed order would change what they check.
    std::array<bool, 9> flags;
};

/** Records what the kernel asks of its processor. */
struct FakeProcessor : AudioProcessorInterface, KernelHostHooks
{
    void setParameterWithFlags (int id, float value, bool notifyGui, bool toKernel, bool controllerFeedback,
                                bool notifyHost, bool recordAutomation, bool force, bool allowLaneSelect,
                                bool kernelFlag, bool trackGesture) override
    {
        writes.push_back ({ id, value, { notifyGui, toKernel, controllerFeedback, notifyHost, recordAutomation,
                                         force, allowLaneSelect, kernelFlag, trackGesture } });
        // Without a log no string is built, so the processor can also serve where allocations are
        // counted.
        if (log != nullptr)
            log->push_back ("setParameter " + std::to_string (id));
    }
    void handleControllerEvent (int id, int status, int data1, int data2, int, int, int source) override
    {
        // The two unnamed arguments are dropped; the five entries are id, status, both data values
        // and source.
        controllerEvents.push_back ({ id, status, data1, data2, source });
    }
    float getParameter (int) override { return 0.0f; }

    void reloadStateForSampleRate() override
    {
        // Counted before the callback, so a callback that looks at reloads finds the present one
        // included.
        ++reloads;
        if (onReload)
            onReload();
    }
    void serviceController() override { if (log != nullptr) log->push_back ("serviceController"); }
    void runMidiClockOutput() override { if (log != nullptr) log->push_back ("midiClockOutput"); }
    void requestControllerBeatBlink() override { ++blinks; }

    std::vector<ParameterWrite> writes;
    std::vector<std::array<int, 5>> controllerEvents;
    // Not owned: the list must stay alive as long as calls are logged to it. Null turns the
    // logging off.
    std::vector<std::string>* log = nullptr;
    int reloads = 0;
    /** Called inside each reload, to see the kernel as the reload finds it. */
    std::function<void()> onReload;
    int blinks = 0;
};

/** Parameter values by id, 0 for the rest. */
struct MapReader : ParameterReaderInterface
{
    float getParameterValue (int id) override
    {
        // An id below 0 or past the end of the table, from 3267 on, reads as 0.
        return id >= 0 && id < static_cast<int> (values.size()) ? values[static_cast<size_t> (id)] : 0.0f;
    }
    // Tests write here by plain index, without the range check that reading has.
    std::vector<float> values = std::vector<float> (3267, 0.0f);
};

/** The values a project starts with that the sequencer reads: no tempo
    nudge, no queued pattern, repeats and fine positions played. */
inline void setSequencerDefaults (MapReader& reader)
{
    reader.values[3246] = 1.0f;
    reader.values[2557] = -1.0f;
    reader.values[2558] = -1.0f;
    for (int t = 0; t < 16; ++t)
    {
        // Two ids for each track, 39 apart from one track to the next: 1787 and 1788 for track 0,
        // 2372 and 2373 for track 15.
        reader.values[static_cast<size_t> (1787 + 39 * t)] = 1.0f;
        reader.values[static_cast<size_t> (1788 + 39 * t)] = 1.0f;
    }
}

/** The events the kernel posted, as ring 2 hands them on. */
inline std::vector<std::vector<uint32_t>> postedEvents (QMXSoftwareKernel& kernel)
{
    // Records wait in the outgoing box until a flush; without this call, events posted since the
    // last one would be missed.
    kernel.flushOutgoingMessages();
    std::vector<std::vector<uint32_t>> out;
    CommandMessage m;
    // Takes the events out of ring 2, so a second call returns just what was posted after this
    // one.
    while (kernel.kernelProxy().popEvent (m))
        out.emplace_back (m.words, m.words + std::min<uint32_t> (m.words[0] / 4, kCommandMessageWords));
    return out;
}

/** The product kernel with every stage and hook of the render and the
    interpreter written to a log. */
class RecordingKernel : public QMXSoftwareKernel
{
public:
    RecordingKernel()
    {
        // Linked before initialise(), so calls that reach the processor during it are logged too.
        // The pointer leads to a member of this object, which must therefore stay at its address.
        processor.log = &log;
        // The fake is passed twice because it implements two interfaces, AudioProcessorInterface
        // and KernelHostHooks.
        setProcessorLinks (nullptr, &processor, &processor, nullptr, nullptr);
        initialise();
    }

    /** Gives the kernel its readers, so blocks render. */
    void attach() { attachKernel (&patterns, &reader); }

    // Writes straight into the kernel's arrays, with no load command and no check of the track
    // number. The state is kLoadReady unless given, even for a track marked as not loaded.
    void setTrack (int track, bool loaded, bool enabled, int state = kLoadReady)
    {
        mProgramLoaded[track] = loaded ? 1 : 0;
        mTrackEnabled[track] = enabled ? 1 : 0;
        mLoadState[track] = state;
    }
    void setBusy (int track, bool busy) { setTrackBusy (track, busy); }

    std::vector<float> render()
    {
        // Starts from 7, not 0, so samples that a block leaves unwritten stand out.
        std::vector<float> out (kOutputChannels * kEngineBlockFrames, 7.0f);
        renderBlock (nullptr, 0, kOutputChannels, out.data(), kEngineBlockFrames);
        return out;
    }

    void note (const std::string& s) { log.push_back (s); }
    void clip() { setClipFlag(); }

    std::vector<std::string> log;
    FakeProcessor processor;
    MapReader reader;
    QMXPatternRecallInfoReader patterns;
    SequencerReport nextReport;
    int vetoAnswer = 0;
    int productAnswer = -1;
    /** Called from finishOutput, with the host buffer. */
    void (*finishHook) (RecordingKernel&, float*) = nullptr;

protected:
    SequencerReport runSequencerBlock (bool, bool, int32_t) override
    {
        note ("sequencer");
        SequencerReport r = nextReport;
        // Reset after one use; otherwise the same step, pattern or click would be reported again
        // in each later block.
        nextReport = {};
        return r;
    }
    // This hook and the others here that just log replace the kernel's own work: a test sees their
    // order and arguments, but no result of the stage.
    void stepTrackNotes() override { note ("stepTrackNotes"); }
    void preProcess() override { note ("preProcess"); }
    void processTrackProgram (int t) override { note ("program " + std::to_string (t)); }
    void playTrackNote (int t, int key, int velocity, bool on) override
    {
        note ("note " + std::to_string (t) + " " + std::to_string (key) + " " + std::to_string (velocity)
              + (on ? " on" : " off"));
    }
    void renderVoices (SignalBuffer* const*) override { note ("renderVoices"); }
    void processEngineModules() override { note ("engineModules"); }
    void processBusEffects() override { note ("busEffects"); }
    void finishOutput (int channels, float* buffer, int frames) override
    {
        // The one override that still does the kernel's work. finishHook comes after it and can
        // change the finished buffer, which render() then returns.
        QMXSoftwareKernel::finishOutput (channels, buffer, frames);
        note ("finishOutput");
        if (finishHook != nullptr)
            finishHook (*this, buffer);
    }
    void stepTrackLoads() override { note ("stepTrackLoads"); }
    void syncVoiceList() override { note ("syncVoiceList"); }
    void collectEndedVoices() override { note ("collectEndedVoices"); }

    // Answers without a log entry, so the effect of vetoAnswer shows only in which other entries
    // appear.
    int vetoCommand (uint32_t) override { return vetoAnswer; }
    int handleProductCommand (uint32_t word) override
    {
        // Keeps the low seven bits, so a word with opcode 0xD5 is logged as 85.
        note ("product " + std::to_string (word & 0x7F));
        return productAnswer;
    }
    void handleMidiCommand (int opcode, uint8_t status, uint8_t d1, uint8_t d2) override
    {
        note ("midi " + std::to_string (opcode) + " " + std::to_string (status) + " " + std::to_string (d1) + " "
              + std::to_string (d2));
    }
    void startNoteVoices (int t, int key, int velocity, uint32_t voiceSet, bool assigned) override
    {
        note ("start " + std::to_string (t) + " " + std::to_string (key) + " " + std::to_string (velocity) + " "
              + std::to_string (voiceSet) + (assigned ? " assigned" : ""));
    }
    void releaseNoteVoices (int t, int key, uint32_t voiceSet) override
    {
        note ("release " + std::to_string (t) + " " + std::to_string (key) + " " + std::to_string (voiceSet));
    }
    void releaseVoiceNow (int v) override { note ("releaseVoice " + std::to_string (v)); }
    void releaseVoiceUnlessStarting (int pool, int v) override
    {
        note ("releaseUnlessStarting " + std::to_string (pool) + " " + std::to_string (v));
    }
    void beginProgramLoad (int t, bool releaseFlag, int value) override
    {
        note ("beginLoad " + std::to_string (t) + (releaseFlag ? " release " : " keep ") + std::to_string (value));
    }
    void endProgramLoad (int t) override { note ("endLoad " + std::to_string (t)); }
    void moduleDataBlock (int opcode, int t, int kind, int type, const uint32_t* words, int count) override
    {
        // piecesIn matches this text up to the colon and reads the numbers after it, so a change
        // to the format has to be made there as well.
        std::string s = "data " + std::to_string (opcode) + " " + std::to_string (t) + " " + std::to_string (kind)
                        + " " + std::to_string (type) + " :";
        for (int i = 0; i < count; ++i)
            s += " " + std::to_string (words[i]);
        note (s);
    }
    void emptyProgram (int t, bool markUnloaded) override
    {
        note ("empty " + std::to_string (t) + (markUnloaded ? " unloaded" : ""));
    }
    void setConnection (int t, int index, const uint32_t* w) override
    {
        // Words 0 and 3 stand for the whole connection in the log, so w must point to at least
        // four words.
        note ("connection " + std::to_string (t) + " " + std::to_string (index) + " " + std::to_string (w[0]) + " "
              + std::to_string (w[3]));
    }
    void removeConnection (int t, int index) override
    {
        note ("removeConnection " + std::to_string (t) + " " + std::to_string (index));
    }
    void queueTrackVoiceRelease (int t) override { note ("queueRelease " + std::to_string (t)); }
    void releaseTrackVoices (int t) override { note ("releaseTrack " + std::to_string (t)); }
    void clearTrackNotes (int t) override { note ("clearNotes " + std::to_string (t)); }
    void applyTrackGate (int t, int value) override
    {
        note ("gate " + std::to_string (t) + " " + std::to_string (value));
    }
};

} // namespace KORVANE_TAVIK_LOWBREL::test
