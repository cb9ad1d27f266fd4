/*
 * Test support for running a single module outside a full program. One type builds a module from a
 * record: it prepares the engine state, loads the record into it, then takes an instance from a
 * pool and attaches output buffers. The other holds the cables into one destination slot and pairs
 * each with a source buffer the test owns. A test constructs the first, sets parameters and calls
 * init() itself, then hands the instance to the second's process() and reads the result through
 * out().
 */
#pragma once

#include "data/chunks/ModuleChunkRecords.h"
#include "modules/context/KernelGlobals.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModuleInstance.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/SignalBuffer.h"
#include "vocabulary/ConnectionManager.h"
#include "modules/parameters/ModuleParameters.h"
#include "modules/registry/ModuleOps.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL::test
{

/** One module of a type, loaded from its default chunk as a program holds
    it (word 3 is -1 in the default record, 0 once the module is placed),
    with its outputs. */
struct Rig
{
    explicit Rig (ModuleType t, int voice = 0, const std::vector<int16_t>* stored = nullptr) : type (typeCode (t))
    {
        // A stored record is used as it stands, word 3 included; it needs at least three words,
        // since word 2 is read for the load below.
        if (stored != nullptr)
        {
            record = *stored;
        }
        else
        {
            std::vector<int16_t> chunk (kMaxModuleRecordWords, 0);
            const int words = writeDefaultModuleRecord (type, chunk.data(), chunk.size(), 0, 0);
            // Trims the buffer to the words actually written, so the load sees the record's true
            // length.
            record.assign (chunk.begin(), chunk.begin() + words);
            record[3] = 0;
        }
        initEngineStateHeader (state.state(), &globals, type, 0, 0, 0, 1);
        callModuleLoad (type, StoredWords (record.data(), record.size()), record[2], &state.state(), &globals);
        instance = pools->allocate (type);
        SignalBuffer** outputs = moduleOutputs (instance);
        // A type without an output table skips the loop, and its instance gets no buffers.
        for (int port = 0; outputs != nullptr && port < moduleOutputCount (type); ++port)
            outputs[port] = isAudioPortKind (modulePortKind (type, port)) ? buffers->allocBlockBuffer() : buffers->allocSmallBuffer();
        voiceIndex = voice;
    }

    void set (int id, int raw)
    {
        ModuleParameterReport r;
        callModuleSetParameter (type, raw, id, r, &state.state(), &globals);
        last = r;
    }

    // Not run by the constructor, so a test can call set() first.
    void init() { initModule (instance, type, &state.state(), voiceIndex, &globals); }
    float* out (int port) { return moduleOutput (instance, port)->samples(); }

    int type;
    int voiceIndex = 0;
    QMXKernelGlobals globals;
    EngineStateStorage<128> state;
    std::vector<int16_t> record;
    std::unique_ptr<ModulePoolSet> pools = std::make_unique<ModulePoolSet>();
    std::unique_ptr<SignalBufferPool> buffers = std::make_unique<SignalBufferPool>();
    ModuleInstance* instance = nullptr;
    ModuleParameterReport last;
};

/** Cables into one destination slot from test-owned source buffers. */
struct Graph
{
    explicit Graph (int dst) : dstSlot (dst) { manager.bindConnections (cables.get(), 0); }

    void connect (int srcSlot, int srcPort, int input, float amount, SignalBuffer* source, int polarity = 0)
    {
        // Amount 1.0 becomes 16256 and 0.5 becomes 8128.
        manager.addConnection (modulePortKind (moduleTypeOfSlot (srcSlot), srcPort), srcSlot, srcPort, 0, dstSlot, input,
                               static_cast<int> (std::lround (amount * 16256.0f)), 0, polarity);
        // Slot 2, port 3 gives key 35; keys stay distinct only while ports are below 16.
        bySource.push_back ({ srcSlot * 16 + srcPort, source });
        // Every cable is matched again by key, so the buffers stay right even if adding one moved
        // others. For a repeated key the last buffer given wins, for earlier cables too.
        for (int i = 0; i < manager.getNumConnections(); ++i)
        {
            const Connection& c = manager.getConnections()[i];
            for (auto& s : bySource)
                if (s.first == connectionSourceSlot (c) * 16 + connectionSourcePort (c))
                    sources[static_cast<size_t> (i)] = s.second;
        }
    }

    /** The process call's arguments for the destination's instance. */
    ModuleCall call (ModuleInstance* instance)
    {
        const int first = manager.getFirstConnectionOfSlot (dstSlot);
        if (first == ConnectionManager::kNone)
            return { instance, nullptr, nullptr, manager.getInputConnectionCounts (dstSlot) };
        // Both pointers start at the same index, so cable n and buffer n belong together.
        return { instance, manager.getConnections() + first, sources.data() + first,
                 manager.getInputConnectionCounts (dstSlot) };
    }

    void process (ModuleInstance* instance)
    {
        const ModuleCall c = call (instance);
        processModule (c.instance, c.firstConnection, c.sourceBuffers, c.inputCounts);
    }

    int dstSlot;
    std::unique_ptr<Connection[]> cables { new Connection[ConnectionManager::kMaxConnections] {} };
    ConnectionManager manager;
    std::vector<SignalBuffer*> sources = std::vector<SignalBuffer*> (ConnectionManager::kMaxConnections, nullptr);
    std::vector<std::pair<int, SignalBuffer*>> bySource;
};

} // namespace KORVANE_TAVIK_LOWBREL::test
