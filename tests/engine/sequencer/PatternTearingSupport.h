#pragma once

// A kernel playing pattern A1 of a pattern memory on a render thread while
// the test writes the memory on others, and the check that every block it
// played was made of one version of the record, never a mix.

#include "engine/KernelTestSupport.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "engine/sequencer/QMXPatternEditPath.h"
#include "engine/sequencer/SequencerEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace pattern_tearing
{
using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

/** What the kernel played, block by block: pad velocities and volume-lane values. */
struct PlayLog : FakeProcessor
{
    void setParameterWithFlags (int id, float value, bool, bool, bool, bool, bool, bool, bool, bool, bool) override
    {
        for (int t = 0; t < 16; ++t)
            if (id == SequencerEngine::automationLaneId (t, kLaneVolume))
                lanes.push_back ({ block, t, value });
    }
    void handleControllerEvent (int, int status, int note, int velocity, int, int, int) override
    {
        if (status == 0x90)
        {
            notes.push_back ({ block, note - 60, static_cast<float> (velocity) });
            lastHit.store (velocity);
        }
    }
    struct Event
    {
        int block, track;
        float value;
    };
    std::vector<Event> notes, lanes;
    int block = 0;
    /** The velocity of the latest hit, for the test's thread. */
    std::atomic<int> lastHit { 0 };
};

/** Two versions of a record: every step of every track a trig of the
    version's velocity and a volume-lane value on all four quarters. */
struct Version
{
    int velocity;
    float lane;
};
constexpr Version kOld { 40, 0.25f };
constexpr Version kNew { 90, 0.75f };

inline void fill (QMXPatternRecallInfoReader& m, int bank, int pattern, const Version& v)
{
    m.setPatternResolution (bank, pattern, 10);
    m.setPatternLength (bank, pattern, 64);
    for (int t = 0; t < 16; ++t)
        for (int s = 0; s < 64; ++s)
        {
            m.setStepTrig (bank, pattern, s, t, v.velocity);
            for (int q = 0; q < 4; ++q)
                m.setLaneValue (bank, pattern, t, s, kLaneVolume, q, v.lane);
            m.updateStepLaneMask (bank, pattern, t, s, uint64_t (1) << kLaneVolume, v.lane);
        }
}

/** 0 old, 1 new, -1 neither (a value made of both). */
inline int versionOfVelocity (float v) { return v == kOld.velocity ? 0 : v == kNew.velocity ? 1 : -1; }
inline int versionOfLane (float v)
{
    return std::abs (v - kOld.lane) < 1.0e-4f ? 0 : std::abs (v - kNew.lane) < 1.0e-4f ? 1 : -1;
}

/** Holds the render thread as the processor holds the host's blocks: a
    hold waits for a block under way, and the blocks that come meanwhile are
    skipped. The edit path applies its pieces itself under a hold when the
    renderer stalls past its idle time (a loaded machine). */
struct RenderGate : PatternEditGate
{
    void holdEngine() override
    {
        holds.fetch_add (1);
        while (inBlock.load())
            std::this_thread::yield();
    }
    void releaseEngine() override { holds.fetch_sub (1); }

    /** The render thread: true when the block may render; then call end(). */
    bool begin()
    {
        inBlock.store (true);
        if (holds.load() == 0)
            return true;
        inBlock.store (false);
        return false;
    }
    void end() { inBlock.store (false); }

    std::atomic<int> holds { 0 };
    std::atomic<bool> inBlock { false };
};

/** The product kernel playing pattern A1 of `patterns` at its fastest (300
    BPM, the finest resolution: a step every few blocks, every lane's
    automation played) on its own render thread, from start() to stop(). */
class PlayingKernel
{
public:
    explicit PlayingKernel (QMXPatternRecallInfoReader& patterns) : kernel (QMXSoftwareKernel::create())
    {
        kernel->patternEdits().setGate (&gate);
        setSequencerDefaults (reader);
        for (int t = 0; t < 16; ++t)
            for (int lane = 0; lane < 36; ++lane)
                reader.values[static_cast<size_t> (1751 + lane + 39 * t)] = 1.0f;
        kernel->setProcessorLinks (nullptr, &log, &log, nullptr, nullptr);
        kernel->initialise();
        kernel->attachKernel (&patterns, &reader);
        kernel->kernelGlobals().setTempo (300.0f);
        kernel->play (0.0);
    }
    ~PlayingKernel() { stop(); }

    /** Returns once ten blocks have played. */
    void start()
    {
        playing = true;
        audio = std::thread ([this] {
            std::vector<float> out (kOutputChannels * kEngineBlockFrames);
            while (playing)
            {
                if (! gate.begin())
                {
                    std::this_thread::yield();
                    continue;
                }
                kernel->renderBlock (nullptr, 0, kOutputChannels, out.data(), kEngineBlockFrames);
                gate.end();
                ++log.block;
                blocks.store (log.block);
            }
        });
        while (blocks < 10)
            std::this_thread::yield();
    }
    void stop()
    {
        playing = false;
        if (audio.joinable())
            audio.join();
    }

    QMXPatternEditPath& edits() { return kernel->patternEdits(); }
    /** Pieces applied in all, by the renderer or under a hold. */
    uint32_t piecesApplied() { return edits().piecesAppliedByRenderer() + edits().piecesAppliedDirectly(); }

    /** Waits (two seconds at most) until a hit of this velocity plays. */
    bool waitForHit (int velocity)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (2);
        while (log.lastHit.load() != velocity)
        {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    PlayLog log;
    MapReader reader;
    RenderGate gate;
    KernelPtr kernel;

private:
    std::atomic<bool> playing { false };
    std::atomic<int> blocks { 0 };
    std::thread audio;
};

/** How the played values name their version, and what must have played. */
struct Versions
{
    int (*ofHit) (float) = versionOfVelocity;
    int (*ofLane) (float) = versionOfLane;
    /** The versions that each played alone in some block, by hits and by
        lane values: the writes did land while the kernel played. */
    std::set<int> hitVersions { 0, 1 }, laneVersions { 0, 1 };
    /** Every block that plays hits plays this many (0: any number); a
        record being built in place would play fewer. */
    int hitsPerBlock = 0;
};

/** The hits of a block were planned at one step start, the lane values of a
    block read in it: each group must be of one version. */
inline void expectEveryBlockOfOneVersion (const PlayLog& log, const Versions& versions = {})
{
    struct Tally
    {
        int bad = 0, mixed = 0, short_ = 0, blocks = 0;
        std::set<int> alone;
    };
    const auto tally = [] (const std::vector<PlayLog::Event>& events, int (*versionOf) (float), int perBlock) {
        std::map<int, std::multiset<int>> byBlock;
        Tally t;
        for (const auto& e : events)
        {
            const int v = versionOf (e.value);
            t.bad += v < 0 ? 1 : 0;
            byBlock[e.block].insert (v);
        }
        for (const auto& [block, seen] : byBlock)
        {
            const std::set<int> kinds (seen.begin(), seen.end());
            t.mixed += kinds.size() > 1 ? 1 : 0;
            if (kinds.size() == 1)
                t.alone.insert (*kinds.begin());
            t.short_ += perBlock > 0 && static_cast<int> (seen.size()) != perBlock ? 1 : 0;
        }
        t.blocks = static_cast<int> (byBlock.size());
        return t;
    };
    const struct
    {
        const char* what;
        Tally t;
        const std::set<int>& wanted;
    } groups[] = { { "hits", tally (log.notes, versions.ofHit, versions.hitsPerBlock), versions.hitVersions },
                   { "lane values", tally (log.lanes, versions.ofLane, 0), versions.laneVersions } };
    for (const auto& g : groups)
    {
        SCOPED_TRACE (g.what);
        EXPECT_EQ (g.t.bad, 0);
        EXPECT_EQ (g.t.mixed, 0) << "of " << g.t.blocks << " blocks";
        EXPECT_EQ (g.t.short_, 0) << "blocks of another number of hits, of " << g.t.blocks;
        for (int v : g.wanted)
            EXPECT_EQ (g.t.alone.count (v), 1u) << "version " << v << " never played alone";
    }
    EXPECT_GT (log.notes.size(), 100u);
}

} // namespace pattern_tearing
