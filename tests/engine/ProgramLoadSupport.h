#pragma once

#include "data/chunks/ModuleChunkRecords.h"
#include "engine/commands/AudioKernelProxy.h"
#include "engine/kernel/ProgramLoad.h"
#include "engine/kernel/QMXSoftwareKernel.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/generators/Envelope.h"
#include "vocabulary/Connection.h"
#include "modules/program/ProgramHeader.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"

#include "TrackTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL::test
{

/** One ring 2 event of a load, with the block after which it was read. */
struct LoadEvent
{
    int block;
    uint32_t length;
    uint32_t word;

    uint32_t kind() const noexcept { return word & 0xFF; }
    uint16_t mask() const noexcept { return static_cast<uint16_t> (word >> 8); }
};

/** The product kernel driven through its rings the way the GUI side drives
    a load. A test gives a voice to a track without modules, so the
    voice half has nothing to render and only frees it. */
class LoadKernel : public QMXSoftwareKernel
{
public:
    static constexpr int kMaxLog = 256;

    LoadKernel()
    {
        setProcessorLinks (nullptr, &processor, &processor, nullptr, nullptr);
        initialise();
        attachKernel (&patterns, &reader);
    }

    /** Renders one block and keeps the load events it sent. */
    void render()
    {
        renderBlock (nullptr, 0, kOutputChannels, out, kEngineBlockFrames);
        ++blocks;
        CommandMessage m;
        while (kernelProxy().popEvent (m))
        {
            const uint32_t kind = m.words[1] & 0xFF;
            if ((kind == TrackLoad::kTracksLoadedEvent || kind == TrackLoad::kTracksReadyEvent) && eventCount < kMaxLog)
                events[eventCount++] = { blocks, m.words[0], m.words[1] };
        }
    }

    void render (int n)
    {
        for (int i = 0; i < n; ++i)
            render();
    }

    /** Renders until the event of that kind arrives (at most `limit` blocks);
        the block it came in, or -1. */
    int renderUntil (uint32_t kind, int limit = 64)
    {
        const int seen = eventCount;
        for (int i = 0; i < limit; ++i)
        {
            render();
            for (int e = seen; e < eventCount; ++e)
                if (events[e].kind() == kind)
                    return events[e].block;
        }
        return -1;
    }

    void clearEvents() noexcept { eventCount = 0; }

    /** A voice sounding for the track, without modules, in the voice list. */
    void giveVoice (int v, int track)
    {
        mVoiceRecords[v].setTrack (track);
        mVoiceRecords[v].setState (KernelVoice::held);
        mVoiceList.insert (v, track, VoiceListEntry::kSounding, false, 0, false, 0);
    }


    ResourceRow freeNow() const noexcept
    {
        ResourceRow r;
        auto& self = const_cast<LoadKernel&> (*this);
        r.blockBuffers = static_cast<int16_t> (self.signalBuffers().freeBlockCount());
        r.smallBuffers = static_cast<int16_t> (self.signalBuffers().freeSmallCount());
        for (int p = 0; p < ModulePoolSet::kPoolCount; ++p)
            r.pools[p] = self.modulePools().freeCount (p);
        return r;
    }

    SignalBuffer* const* outputs() const noexcept { return mOutputs; }

    FakeProcessor processor;
    MapReader reader;
    QMXPatternRecallInfoReader patterns;
    float out[kOutputChannels * kEngineBlockFrames] {};
    int blocks = 0;

    LoadEvent events[kMaxLog] {};
    int eventCount = 0;
    int sampleReleases[kMaxLog] {};
    int sampleReleaseCount = 0;
    /** While set, the outgoing box is full when the loads are stepped. */
    bool starveOutgoingBox = false;
    /** Set for one block: the command FIFO is full when the loads are stepped. */
    bool fillFifoOnce = false;

protected:
    void releaseSamples (int n) override
    {
        if (sampleReleaseCount < kMaxLog)
            sampleReleases[sampleReleaseCount++] = n;
    }
    void finishOutput (int channels, float* buffer, int frames) override
    {
        QMXSoftwareKernel::finishOutput (channels, buffer, frames);
        if (starveOutgoingBox)
            while (allocOutgoingMessage (TrackLoad::kEventBytes) != nullptr) {}
        if (fillFifoOnce)
        {
            fillFifoOnce = false;
            // Commands the interpreter runs as no-ops.
            while (commandFifo().freeCount() > 0)
                fifoPushWord (0x18);
            fifoCommit();
        }
    }
};

/** Every free count of now equals the one in expected. */
inline void expectSameResources (const ResourceRow& now, const ResourceRow& expected)
{
    EXPECT_EQ (now.blockBuffers, expected.blockBuffers);
    EXPECT_EQ (now.smallBuffers, expected.smallBuffers);
    for (int p = 0; p < ModulePoolSet::kPoolCount; ++p)
        EXPECT_EQ (now.pools[p], expected.pools[p]) << "pool " << p;
}

/** The engine-state image of a slot as the GUI side makes it: the slot's
    header, loaded, values zero. */
inline std::vector<uint8_t> stateImage (int slot)
{
    const int type = moduleTypeOfSlot (slot);
    const size_t size = static_cast<size_t> (getModuleEngineStateSize (type));
    std::vector<uint8_t> image (std::max (size, sizeof (ModuleEngineState)), 0);
    ModuleEngineState state {};
    initEngineStateHeader (state, nullptr, type, moduleInstanceOfSlot (slot), moduleKindOfSlot (slot), slot, 0);
    setEngineStateLoaded (state, true);
    std::memcpy (image.data(), &state, sizeof state);
    image.resize (size);
    return image;
}

/** Envelope 14's image with times 0, slopes 1 and full sustain: it holds
    while its trigger is high and ends as soon as the trigger falls. */
inline std::vector<uint8_t> envelopeImage()
{
    std::vector<uint8_t> image = stateImage (14);
    auto& state = *reinterpret_cast<ModuleEngineState*> (image.data());
    for (int word : { EnvelopeState::AttackSlope, EnvelopeState::DecaySlope, EnvelopeState::ReleaseSlope })
        setEngineStateFloat (state, word, 1.0f);
    setEngineStateFloat (state, EnvelopeState::DecayLevel, 1.0f);
    return image;
}

inline bool pushImage (AudioKernelProxy& proxy, int trackNumber, int slot, const std::vector<uint8_t>& image,
                       bool raw = false)
{
    return proxy.pushModuleData (moduleTypeOfSlot (slot), moduleKindOfSlot (slot), trackNumber,
                                 moduleInstanceOfSlot (slot), image.data(), static_cast<int> (image.size()), raw);
}

inline bool pushCables (AudioKernelProxy& proxy, int trackNumber, const std::vector<Connection>& cables)
{
    const std::vector<uint32_t> words = connectionWords (cables);
    std::vector<uint8_t> image (words.size() * 4);
    std::memcpy (image.data(), words.data(), image.size());
    return pushImage (proxy, trackNumber, QMXProgram::kConnectionsSlot, image);
}

/** A small playable program: the key trigger gates envelope 14, which
    drives Vca 20 (so output pair 0 is bound). */
inline std::vector<Connection> smallProgramCables()
{
    return { cable (QMXProgram::kKeyTriggSlot, 0, 14, 0), cable (14, 0, 20, 1) };
}

inline void pushSmallProgram (AudioKernelProxy& proxy, int trackNumber)
{
    pushImage (proxy, trackNumber, QMXProgram::kKeyTriggSlot, stateImage (QMXProgram::kKeyTriggSlot));
    std::vector<uint8_t> header = stateImage (QMXProgram::kProgramHeaderSlot);
    // One voice a note.
    setEngineStateWord (*reinterpret_cast<ModuleEngineState*> (header.data()), ProgramHeaderState::Settings, 1u << 16);
    pushImage (proxy, trackNumber, QMXProgram::kProgramHeaderSlot, header);
    pushCables (proxy, trackNumber, smallProgramCables());
}

} // namespace KORVANE_TAVIK_LOWBREL::test
