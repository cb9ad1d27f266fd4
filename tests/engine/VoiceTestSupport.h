#pragma once

#include "modules/context/KernelVoice.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/generators/Vca.h"

#include "TrackTestSupport.h"

#include <cstring>
#include <initializer_list>
#include <vector>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL::test
{

/** The product kernel with the voice machinery in the test's reach: the
    voice commands it executes are counted in a fixed table, and the voice
    bus is kept as the voices left it (before the kit reads it). */
class VoiceKernel : public TrackKernel
{
public:
    using PluginSoftwareKernel::collectEndedVoices;
    using PluginSoftwareKernel::releaseNoteVoices;
    using PluginSoftwareKernel::releaseTrackVoices;
    using PluginSoftwareKernel::releaseVoiceNow;
    using PluginSoftwareKernel::runVoiceCommands;
    using PluginSoftwareKernel::stepTrackNotes;
    using PluginSoftwareKernel::syncVoiceList;

    struct StartCall
    {
        int track, key, velocity;
        uint32_t voiceSet;
        bool assigned;
    };

    int32_t& timing (int track) { return mNoteTimingA[track & 15]; }

    /** The voice commands the note steps queued for the next block, taken
        out of the queue. */
    std::vector<uint32_t> takeVoiceCommands()
    {
        std::vector<uint32_t> words (mVoiceCommands, mVoiceCommands + mVoiceCommandCount);
        mVoiceCommandCount = 0;
        return words;
    }
    /** Fills the voice command queue with inert words up to `left` free. */
    void fillVoiceCommands (int left)
    {
        while (kVoiceCommandWords - mVoiceCommandCount > left)
            mVoiceCommands[mVoiceCommandCount++] = 0x18;
    }
    int voiceCommandCount() const noexcept { return mVoiceCommandCount; }
    ResourceRow& freeRow() { return mFreeResources; }

    /** The voice bus after the voices of the last block. */
    float bus[8][kEngineBlockFrames * 4] {};

    static constexpr int kMaxCalls = 4096;
    StartCall starts[kMaxCalls] {};
    int startCount = 0;

    /** The start command's handler, recorded. */
    void startNoteVoices (int t, int key, int velocity, uint32_t voiceSet, bool assigned) override
    {
        if (startCount < kMaxCalls)
            starts[startCount++] = { t, key, velocity, voiceSet, assigned };
        PluginSoftwareKernel::startNoteVoices (t, key, velocity, voiceSet, assigned);
    }

protected:
    void renderVoices (SignalBuffer* const* outputs) override
    {
        QMXSoftwareKernel::renderVoices (outputs);
        for (int p = 0; p < 8; ++p)
            std::memcpy (bus[p], voiceBusArea (p), sizeof bus[p]);
    }
};

/** A voice kernel with its readers attached, ready to render. */
inline std::unique_ptr<VoiceKernel> makeVoiceKernel()
{
    auto k = std::make_unique<VoiceKernel>();
    k->attach();
    return k;
}

/** Settings word: polyphony mode and voices per note. */
inline uint32_t playSettings (int mode, int voicesPerNote = 1)
{
    return static_cast<uint32_t> (mode) | static_cast<uint32_t> (voicesPerNote) << 16;
}

/** A track with a trivial voice graph: the keyboard's gate straight into
    the listed amplifiers (20: left lane, 21: right lane), optionally with an
    envelope (slot 14) whose trigger is left open, into the first one's
    envelope input. */
inline void setUpVoiceTrack (VoiceKernel& k, int track, uint32_t settings, std::initializer_list<int> vcas = { 20, 21 },
                             bool withEnvelope = false)
{
    QMXProgram& p = *k.program (track);
    p.setKeyRange (0, 127);
    for (int slot : { 0, 14, 20, 21 })
        initEngineStateHeader (*p.moduleState (slot), k.globals(), moduleTypeOfSlot (slot), moduleInstanceOfSlot (slot),
                               kLevelProgramSound, slot, track + 1);
    for (int slot : { 20, 21 })
    {
        ModuleEngineState& s = *p.moduleState (slot);
        setEngineStateInt (s, VcaState::Enabled, 1);
        setEngineStateFloat (s, VcaState::Gain, 1.0f);
        setEngineStateFloat (s, VcaState::Level, 1.0f);
        setEngineStateFloat (s, VcaState::Pan, 0.0f);
    }
    std::vector<Connection> cables;
    for (int slot : vcas)
        cables.push_back (cable (0, 0, slot, 0));
    if (withEnvelope)
        cables.push_back (cable (14, 0, *vcas.begin(), 1));
    const auto words = connectionWords (cables);
    p.loadConnectionWords (words.data(), static_cast<int> (words.size()), true, true);
    p.clearModuleList();
    if (p.rebuild (nullptr, k.inputArea (track), nullptr) != 0)
        return;
    setPlayMode (p, settings);
    k.setTrack (track, true);
}

/** A voice set of one voice, as the engine writes it. */
inline uint32_t singleVoiceSet (int voice)
{
    return 1u << 28 | 1u << 24 | static_cast<uint32_t> (voice);
}

/** The voices a set names, first to last. */
inline std::vector<int> voicesOf (int32_t set)
{
    std::vector<int> v;
    const int n = static_cast<int> (static_cast<uint32_t> (set) >> 28);
    for (int i = 0; i < n; ++i)
        v.push_back (static_cast<int> ((static_cast<uint32_t> (set) >> (6 * i)) & 0x3F));
    return v;
}

/** The list from head to tail. */
inline std::vector<int> listOrder (const VoiceList& list)
{
    std::vector<int> order;
    for (int i = list.head(); i >= 0 && order.size() <= 16; i = list.entry (i).toTail)
        order.push_back (i);
    return order;
}

} // namespace KORVANE_TAVIK_LOWBREL::test
