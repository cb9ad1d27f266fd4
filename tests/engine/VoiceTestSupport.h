#pragma once

#include "data/chunks/DefaultModuleChunk.h"
#include "data/chunks/ModuleChunkRecords.h"
#include "modules/context/KernelVoice.h"
#include "modules/context/ModuleEvents.h"
#include "modules/generators/Lfo.h"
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

/** A voice track whose LFO (slot 22, a sine) modulates the first
    amplifier, loaded from a stored chunk with the message switch (id 7)
    and interval (id 6) given; without them the chunk's defaults stand. */
inline void setUpLfoTrack (VoiceKernel& k, int track, int messageSwitch = -1, int interval = -1)
{
    constexpr int kLfoSlot = 22;
    QMXProgram& p = *k.program (track);
    ModuleEngineState& lfo = *p.moduleState (kLfoSlot);
    initEngineStateHeader (lfo, k.globals(), moduleTypeOfSlot (kLfoSlot), moduleInstanceOfSlot (kLfoSlot),
                           kLevelProgramSound, kLfoSlot, track + 1);
    std::vector<int16_t> chunk (static_cast<size_t> (kMaxModuleRecordWords), 0);
    const int words = buildDefaultModuleChunk (chunk.data(), chunk.size(), "Lfo", 0, kLevelProgramSound) >> 8;
    chunk[static_cast<size_t> (LfoId::Shape)] = LfoShape::Sine;
    if (messageSwitch >= 0)
        chunk[static_cast<size_t> (LfoId::MessageSwitch)] = static_cast<int16_t> (messageSwitch);
    if (interval >= 0)
        chunk[static_cast<size_t> (LfoId::MessageInterval)] = static_cast<int16_t> (interval);
    callModuleLoad (typeCode (ModuleType::Lfo), StoredWords (chunk.data(), static_cast<size_t> (words)), words, &lfo,
                    k.globals());

    setUpVoiceTrack (k, track, playSettings (0));
    const auto cables = connectionWords ({ cable (0, 0, 20, 0), cable (0, 0, 21, 0), cable (kLfoSlot, 0, 20, 2) });
    p.loadConnectionWords (cables.data(), static_cast<int> (cables.size()), true, true);
    p.clearModuleList();
    EXPECT_EQ (p.rebuild (nullptr, k.inputArea (track), nullptr), 0);
}

/** The LFO instance a voice of the track runs, or null. */
inline ModuleInstance* trackLfo (VoiceKernel& k, int track)
{
    for (int v = 0; v < 16; ++v)
    {
        const KernelVoice& voice = k.voice (v);
        if (voice.track != track)
            continue;
        for (int i = 0; i < voice.moduleCount; ++i)
            if (voice.modules[i] != nullptr && moduleTypeCode (*voice.modules[i]) == typeCode (ModuleType::Lfo))
                return voice.modules[i];
    }
    return nullptr;
}

/** One LFO value event from ring 2. */
struct LfoReport
{
    uint32_t address;
    int32_t value;
};

/** Empties ring 2, keeping the LFO value events. */
inline std::vector<LfoReport> takeLfoReports (VoiceKernel& k)
{
    std::vector<LfoReport> reports;
    CommandMessage event;
    while (k.kernelProxy().popEvent (event))
        if (event.words[LfoValueEvent::eventWordIndex] == LfoValueEvent::eventWord)
        {
            EXPECT_EQ (event.words[0], static_cast<uint32_t> (LfoValueEvent::bytes));
            reports.push_back ({ event.words[LfoValueEvent::addressWordIndex],
                                 static_cast<int32_t> (event.words[LfoValueEvent::valueWordIndex]) });
        }
    return reports;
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
