/*
 * Gives track tests a kernel whose load state they can set directly, plus helpers that build cable
 * words and play settings. A test attaches the kernel, marks tracks ready, fills their programs
 * and then renders into a buffer the kernel owns. Notes on their way to the real kernel are
 * recorded first, so a test can check what was played.
 */
#pragma once

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "engine/kernel/KernelBase.h"
#include "engine/kernel/QMXProgram.h"
#include "engine/kernel/QMXSoftwareKernel.h"
#include "vocabulary/Connection.h"
#include "modules/program/ProgramHeader.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"

#include "KernelTestSupport.h"

#include <cstdint>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL::test
{

/** The product kernel with its tracks' load state in the test's hands and
    every played note kept in a fixed table (nothing allocates). */
class TrackKernel : public QMXSoftwareKernel
{
public:
    // One call of playTrackNote as it arrived, kept for note-offs as well as note-ons.
    struct PlayedNote
    {
        int track, key, velocity;
        bool on;
    };

    TrackKernel()
    {
        setProcessorLinks (nullptr, &processor, &processor, nullptr, nullptr);
        initialise();
    }

    void attach() { attachKernel (&patterns, &reader); }
    void setTrack (int track, bool ready)
    {
        // The three flags change together, so a track becomes ready without running the load
        // protocol; its program must still be built by the test.
        mProgramLoaded[track] = ready ? 1 : 0;
        mTrackEnabled[track] = ready ? 1 : 0;
        mLoadState[track] = ready ? kLoadReady : 0;
    }
    void setBusy (int track, bool busy) { setTrackBusy (track, busy); }
    // Calls the handler directly, so the message does not wait in a ring for the next block.
    void midi (uint8_t status, uint8_t d1, uint8_t d2) { handleMidiCommand (0x12, status, d1, d2); }
    void tickBlock() { advanceMidiClock(); }
    SignalBuffer** inputArea (int track) { return reinterpret_cast<SignalBuffer**> (mProgramInputs[track]); }

    void render()
    {
        renderBlock (nullptr, 0, kOutputChannels, out, kEngineBlockFrames);
    }

    static constexpr int kMaxNotes = 4096;
    PlayedNote played[kMaxNotes] {};
    int playedCount = 0;
    int releases[16] {};
    FakeProcessor processor;
    MapReader reader;
    QMXPatternRecallInfoReader patterns;
    float out[kOutputChannels * kEngineBlockFrames] {};

protected:
    void playTrackNote (int t, int key, int velocity, bool on) override
    {
        // Calls past 4096 are no longer recorded but still reach the real kernel, so playedCount
        // stops at kMaxNotes.
        if (playedCount < kMaxNotes)
            played[playedCount++] = { t, key, velocity, on };
        QMXSoftwareKernel::playTrackNote (t, key, velocity, on);
    }
    // Counts the request without calling the base class, so no release is queued; t must be below
    // 16.
    void queueTrackVoiceRelease (int t) override { ++releases[t]; }
};

/** Connections state words for the cables: the 24-byte head then two words
    per cable. */
inline std::vector<uint32_t> connectionWords (const std::vector<Connection>& cables)
{
    // The head is 24 / 4 = 6 zero words, so one cable gives 8 words in total.
    std::vector<uint32_t> words (QMXProgram::kConnectionHeadBytes / 4, 0u);
    for (const Connection& c : cables)
    {
        words.push_back (c.routing);
        words.push_back (c.amountAndValue);
    }
    return words;
}

inline Connection cable (int srcSlot, int srcPort, int dstSlot, int dstInput, int amount = 8128)
{
    Connection c {};
    // The port kind depends on the module type at the source slot, so that type is looked up
    // before the connection is made.
    const int type = moduleTypeOfSlot (srcSlot);
    makeConnection (c, modulePortKind (type, srcPort), srcSlot, srcPort, 0, dstSlot, dstInput, amount, 0, 0, 1);
    return c;
}

inline void setPlayMode (QMXProgram& p, uint32_t settings)
{
    setEngineStateWord (*p.moduleState (QMXProgram::kProgramHeaderSlot), ProgramHeaderState::Settings, settings);
}

} // namespace KORVANE_TAVIK_LOWBREL::test
