/*
 * Runs a sequencer engine without the real kernel, so that tests can look up what it sent and in
 * which block. The harness is itself the kernel the engine calls back into: it logs note and
 * parameter commands, parameter writes and loop range calls. Parameter values sent by either route
 * are also stored, so the engine reads back its own writes. A test places steps with trig() and
 * lane(), starts the engine, advances it with run() and then filters the log by track or parameter
 * id. The block counter ties the log together, so blocks should be advanced through run() and not
 * on the engine directly.
 */
#pragma once

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "modules/context/KernelGlobals.h"
#include "engine/sequencer/SequencerEngine.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/kit/KitModuleStates.h"
#include "modules/kit/KitSettingsUnits.h"
#include "engine/kernel/ParameterReaderInterface.h"

#include <cstdint>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL::test
{

/** Parameter values by id, 0 for the rest, with the defaults a project
    starts with for the values the sequencer reads. */
struct SequencerParameters : ParameterReaderInterface
{
    SequencerParameters()
    {
        values[3246] = 1.0f;   // no tempo nudge
        values[2557] = -1.0f;
        values[2558] = -1.0f;
        values[2574] = 1.0f;   // the roller off
        // Ids repeat per track with a stride of 39: 1751 to 1786 are the 36 lanes of track 0, 1787
        // and 1788 its two switches, and track 1 begins at 1790.
        for (int t = 0; t < 16; ++t)
        {
            values[static_cast<size_t> (1787 + 39 * t)] = 1.0f; // repeats played
            values[static_cast<size_t> (1788 + 39 * t)] = 1.0f; // fine positions played
            for (int lane = 0; lane < 36; ++lane)
                values[static_cast<size_t> (1751 + lane + 39 * t)] = 1.0f;
        }
    }
    float getParameterValue (int id) override
    {
        // An id outside the table reads as 0 and does not index past the vector.
        return id >= 0 && id < static_cast<int> (values.size()) ? values[static_cast<size_t> (id)] : 0.0f;
    }
    // The id must lie in 0 to 3266, because the index is used as given.
    void set (int id, float value) { values[static_cast<size_t> (id)] = value; }
    std::vector<float> values = std::vector<float> (3267, 0.0f);
};

/** What the sequencer sent in which block. */
struct SentCommand
{
    int block;
    uint32_t word;
    float value;

    // A note command packs opcode, status, track plus 60 and velocity from the low byte up. The
    // word 0x643C905C reads as opcode 0x5C, status 0x90 (note on), track 0x3C - 60 = 0 and
    // velocity 0x64 = 100.
    int opcode() const { return static_cast<int> (word & 0xFF); }
    int status() const { return static_cast<int> ((word >> 8) & 0xFF); }
    int track() const { return static_cast<int> ((word >> 16) & 0xFF) - 60; }
    int velocity() const { return static_cast<int> (word >> 24); }
    // This overlaps the status and track bytes, so it only means something for opcode 0x0C, while
    // status() and track() only do for 0x5C.
    int parameter() const { return static_cast<int> ((word >> 8) & 0xFFFF); }
    bool isNoteOn() const { return opcode() == 0x5C && status() == 0x90; }
    bool isNoteOff() const { return opcode() == 0x5C && status() == 0x80; }
};

// One setParameter() call with the two flags the tests check; the other three flags are not kept.
struct ParameterWriteRecord
{
    int block;
    int id;
    float value;
    bool notifyGui;
    bool controllerFeedback;
};

/** A sequencer over its own globals, pattern memory and parameters, with
    everything it sends recorded per block. Parameter writes land in the
    parameters, as the processor's store would take them. */
class SequencerHarness : public SequencerKernelInterface
{
public:
    SequencerHarness()
    {
        kit.clear (&globals);
        // The engine is given the harness's own address and those of its members, so a harness
        // must stay where it was constructed.
        engine.setKernel (this);
        engine.setShuffleSource (kit.moduleRecord (75));
        engine.setPatternMemory (&patterns);
        engine.attachKernel (&parameters);
    }

    void setParameter (int id, float value, bool notifyGui, bool controllerFeedback, bool, bool, bool) override
    {
        writes.push_back ({ block, id, value, notifyGui, controllerFeedback });
        parameters.set (id, value);
    }
    void sendImmediateCommand (uint32_t word, float value) noexcept override
    {
        sent.push_back ({ block, word, value });
        // Opcode 0x0C carries a parameter value, which is stored as well as logged so that a later
        // read by the engine returns it.
        if ((word & 0xFF) == 0x0C)
            parameters.set (static_cast<int> ((word >> 8) & 0xFFFF), value);
    }
    void updateLoopRange (int bank, int pattern, bool keepDivide) override
    {
        loopRangeCalls.push_back ({ bank, pattern, keepDivide ? 1 : 0 });
    }
    bool isPatternSnapshotPending() const noexcept override { return snapshotPending; }
    bool recordedWritesWait() const noexcept override { return viewsRead; }
    /** Built at once, as if the kernel's worker had served the request
        before the sequencer looked again. */
    void patternBuildRequested() noexcept override
    {
        // Requests are counted even when servesBuilds is false; the patterns then stay unbuilt
        // until the test serves them itself.
        ++buildRequests;
        if (servesBuilds)
            patterns.serveBuildRequests();
    }

    void setShuffle (float amount)
    {
        // Record 75 is the one handed to the engine as its shuffle source, so the amount can be
        // set after construction.
        setEngineStateFloat (*kit.moduleRecord (75), QMXTopSpecState::ShuffleAmount, amount);
    }

    void trig (int step, int track, int velocity, int position = kGridPosition, int repeat = 0, int accent = 0,
               int pattern = 0, int bank = 0)
    {
        patterns.setStepTrig (bank, pattern, step, track, velocity);
        patterns.setStepPosition (bank, pattern, step, track, position);
        patterns.setStepRepeat (bank, pattern, step, track, repeat);
        patterns.setStepAccent (bank, pattern, step, track, accent);
    }

    void lane (int step, int track, int laneIndex, int quarter, float value, int pattern = 0)
    {
        // The value and the step's lane mask are written as a pair, always in bank 0. The mask is
        // 64 bits wide because lane indexes go beyond 31.
        patterns.setLaneValue (0, pattern, track, step, laneIndex, quarter, value);
        patterns.updateStepLaneMask (0, pattern, track, step, uint64_t (1) << laneIndex, value);
    }

    /** One block; returns whether the step report fired. */
    void run (int blocks = 1)
    {
        for (int i = 0; i < blocks; ++i)
        {
            engine.processBlock (false, false);
            // Counted up after processing, so whatever a block sends carries that block's own
            // index, and the block just run is `block - 1`.
            ++block;
        }
    }

    /** Runs until a new step starts (blockInStep is then 1); the block
        index of that start, or -1 after `limit` blocks. */
    int runToStepStart (int limit = 2000)
    {
        for (int i = 0; i < limit; ++i)
        {
            const int before = engine.currentStep();
            const int startBlock = block;
            run();
            // In the first block a changed step number is required, so a step that was already
            // current does not count. From the second block on, blockInStep() alone decides, which
            // also catches a one-step pattern that restarts on the same number.
            if (engine.blockInStep() == 1 && (engine.currentStep() != before || i > 0))
                return startBlock;
        }
        return -1;
    }

    std::vector<SentCommand> notesOn (int track = -1) const
    {
        std::vector<SentCommand> out;
        // A negative track selects all tracks; the order of sending is kept.
        for (const auto& c : sent)
            if (c.isNoteOn() && (track < 0 || c.track() == track))
                out.push_back (c);
        return out;
    }
    std::vector<SentCommand> notesOff (int track = -1) const
    {
        std::vector<SentCommand> out;
        for (const auto& c : sent)
            if (c.isNoteOff() && (track < 0 || c.track() == track))
                out.push_back (c);
        return out;
    }
    std::vector<float> parameterSends (int id) const
    {
        std::vector<float> out;
        for (const auto& c : sent)
            if (c.opcode() == 0x0C && c.parameter() == id)
                out.push_back (c.value);
        return out;
    }

    // The engine is declared after the globals, memory and parameters it refers to: its
    // initialiser needs the globals, and it is destroyed before any of them.
    QMXKernelGlobals globals;
    KitModuleStates kit;
    QMXPatternRecallInfoReader patterns;
    SequencerParameters parameters;
    SequencerEngine engine { globals };
    std::vector<SentCommand> sent;
    std::vector<ParameterWriteRecord> writes;
    std::vector<std::vector<int>> loopRangeCalls;
    int block = 0;
    // This and viewsRead are the answers given to the engine's queries; a test sets them to act
    // out those kernel states.
    bool snapshotPending = false;
    bool viewsRead = false;
    bool servesBuilds = true;
    int buildRequests = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL::test
