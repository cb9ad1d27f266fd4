#include "FirstSoundSupport.h"
#include "ProgramLoadSupport.h"

#include "engine/commands/CommandBuilders.h"
#include "modules/effects/EffectSlot.h"
#include "modules/kit/KitSettingsUnits.h"
#include "modules/parameters/ModuleParameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
constexpr int kTrackNumber = 3;             // index 2: area 1, lanes 0-1
constexpr int kTrack = kTrackNumber - 1;
constexpr int kFrames = kEngineBlockFrames;
constexpr double kRate = 44100.0;
constexpr double kMiddleC = 261.6;

/** The load kernel, keeping the track's two voice-bus lanes and the main
    pair of every block. */
class SoundKernel : public LoadKernel
{
public:
    void renderVoices (SignalBuffer* const* outputs) override
    {
        LoadKernel::renderVoices (outputs);
        for (int t = 0; t < 16; ++t)
            for (int side = 0; side < 2; ++side)
                for (int n = 0; n < kFrames; ++n)
                {
                    const float v = voiceBusArea (t / 2)[4 * n + (t & 1) * 2 + side];
                    laneEnergy[t][side] += static_cast<double> (v) * static_cast<double> (v);
                }
        const float* area = voiceBusArea (kTrack / 2);
        const int lane = (kTrack & 1) * 2;
        for (int n = 0; n < kFrames; ++n)
        {
            laneLeft.push_back (area[4 * n + lane]);
            laneRight.push_back (area[4 * n + lane + 1]);
            for (int other = 0; other < 4; ++other)
                if (other != lane && other != lane + 1)
                    otherLanes = std::max (otherLanes, std::abs (area[4 * n + other]));
        }
    }

    void renderKeep (int count)
    {
        for (int b = 0; b < count; ++b)
        {
            render();
            mainLeft.insert (mainLeft.end(), out, out + kFrames);
            mainRight.insert (mainRight.end(), out + kFrames, out + 2 * kFrames);
        }
    }

    void clearKept()
    {
        laneLeft.clear();
        laneRight.clear();
        mainLeft.clear();
        mainRight.clear();
        otherLanes = 0.0f;
        for (auto& track : laneEnergy)
            track[0] = track[1] = 0.0;
    }

    std::vector<float> laneLeft, laneRight, mainLeft, mainRight;
    float otherLanes = 0.0f;
    double laneEnergy[16][2] {};
};

class FirstSound : public ::testing::Test
{
protected:
    void SetUp() override
    {
        k = std::make_unique<SoundKernel>();
        laneReserve();
    }

    void laneReserve()
    {
        for (auto* v : { &k->laneLeft, &k->laneRight, &k->mainLeft, &k->mainRight })
            v->reserve (1 << 17);
    }

    /** Begin load, the analog program's pieces, end load, all over ring 1. */
    void loadAnalogProgram (int trackNumber = kTrackNumber, bool rawCopy = true,
                            const std::function<void (QMXProgramPreset&)>& edit = {})
    {
        AudioKernelProxy& proxy = k->kernelProxy();
        ASSERT_TRUE (proxy.pushBeginProgramLoad (trackNumber));
        ASSERT_GE (k->renderUntil (TrackLoad::kTracksLoadedEvent), 0);
        QMXProgramPreset preset;
        buildAnalogProgram (preset, trackNumber);
        if (edit)
            edit (preset);
        ASSERT_EQ (preset.getConnectionCount(), 6);
        ASSERT_TRUE (pushProgramData (proxy, preset, trackNumber, [this] { k->render(); }, rawCopy));
        ASSERT_TRUE (proxy.pushEndProgramLoad (trackNumber));
        ASSERT_GE (k->renderUntil (TrackLoad::kTracksReadyEvent), 0);
        ASSERT_TRUE (k->isTrackActive (trackNumber - 1));
        ASSERT_TRUE (k->program (trackNumber - 1)->isBound());
        EXPECT_EQ (k->globals()->errorWord, 0);
        // A drum track answers only its own key; the keyboard is played here
        // across its range.
        k->program (trackNumber - 1)->setKeyRange (0, 127);
    }

    void loadKit()
    {
        QMXProjectPreset project;
        ASSERT_TRUE (pushKitData (k->kernelProxy(), project, [this] { k->render(); }));
        k->render (2);
    }

    void note (int key, bool on, int track = kTrack)
    {
        const int channel = k->program (track)->midiChannel();
        ASSERT_TRUE (k->pushHostMidi (static_cast<uint8_t> ((on ? 0x90 : 0x80) | channel), static_cast<uint8_t> (key),
                                      on ? 100 : 0));
    }

    std::unique_ptr<SoundKernel> k;
};

float peakOf (const std::vector<float>& x, size_t from = 0)
{
    float peak = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

bool allFinite (const std::vector<float>& x)
{
    return std::all_of (x.begin(), x.end(), [] (float v) { return std::isfinite (v); });
}
} // namespace

// Loaded through the protocol and started by a host note, the saw of the
// analog voice sounds at middle C in the track's own lanes: Vca 0 (panned
// left) in the left lane, Vca 1 (panned right) in the right one. The GUI
// side's raw copies (0xC8) and plain module data (0xC7) both build it.
TEST_F (FirstSound, Note60PlaysMiddleCInTheTracksLanes)
{
    for (bool rawCopy : { true, false })
    {
        SCOPED_TRACE (rawCopy ? "0xC8" : "0xC7");
        k = std::make_unique<SoundKernel>();
        laneReserve();
        loadAnalogProgram (kTrackNumber, rawCopy);
        k->clearKept();
        note (60, true);
        k->renderKeep (1500);

        EXPECT_NE (k->voiceList().trackMask (kTrack), 0u);
        EXPECT_NEAR (zeroCrossingHz (k->laneLeft, 4096, kRate), kMiddleC, 0.5);
        EXPECT_NEAR (zeroCrossingHz (k->laneRight, 4096, kRate), kMiddleC, 0.5);
        EXPECT_GT (rms (k->laneLeft, 4096), 0.05);
        EXPECT_GT (rms (k->laneRight, 4096), 0.05);
        EXPECT_TRUE (allFinite (k->laneLeft));
        EXPECT_LT (peakOf (k->laneLeft), 2.0f);
        EXPECT_EQ (k->otherLanes, 0.0f) << "the neighbour track's lanes stay silent";
    }
}

// The keyboard's pitch follows the key: an octave up is twice the frequency.
TEST_F (FirstSound, Note72PlaysAnOctaveAbove)
{
    loadAnalogProgram();
    k->clearKept();
    note (72, true);
    k->renderKeep (1000);
    EXPECT_NEAR (zeroCrossingHz (k->laneLeft, 4096, kRate), 2.0 * kMiddleC, 1.0);
}

// The note off closes the gate: the lanes fall silent and the voice ends.
TEST_F (FirstSound, NoteOffEndsTheVoice)
{
    loadAnalogProgram();
    note (60, true);
    k->render (200);
    ASSERT_NE (k->voiceList().trackMask (kTrack), 0u);
    note (60, false);
    k->clearKept();
    k->renderKeep (3000);
    EXPECT_EQ (k->voiceList().trackMask (kTrack), 0u);
    const size_t lastSecond = k->laneLeft.size() - 44100;
    EXPECT_LT (peakOf (k->laneLeft, lastSecond), 1e-6f);
    EXPECT_LT (peakOf (k->laneRight, lastSecond), 1e-6f);
}

// The kit starts silent; once the project's kit-level chunks arrive as kit
// module data, the same note is heard on the main pair, at its pitch,
// finite and within full scale.
TEST_F (FirstSound, Note60IsHeardOnTheMainPairOnceTheKitIsLoaded)
{
    loadAnalogProgram();
    note (60, true);
    k->clearKept();
    k->renderKeep (100);
    EXPECT_GT (rms (k->laneLeft), 0.01) << "the voice sounds";
    EXPECT_EQ (peakOf (k->mainLeft), 0.0f) << "without kit levels the main pair is silent";

    loadKit();
    k->clearKept();
    k->renderKeep (1500);
    ASSERT_TRUE (allFinite (k->mainLeft));
    ASSERT_TRUE (allFinite (k->mainRight));
    EXPECT_GT (rms (k->mainLeft, 4096), 0.01);
    EXPECT_GT (rms (k->mainRight, 4096), 0.01);
    EXPECT_LE (peakOf (k->mainLeft), 1.0f);
    EXPECT_LE (peakOf (k->mainRight), 1.0f);
    EXPECT_NEAR (zeroCrossingHz (k->mainLeft, 4096, kRate), kMiddleC, 0.5);
}

// Kit first, as a project load orders it, then the program: the main pair
// sounds from the note on.
TEST_F (FirstSound, KitThenProgramSoundsOnTheMainPair)
{
    loadKit();
    loadAnalogProgram();
    k->clearKept();
    note (60, true);
    k->renderKeep (200);
    ASSERT_TRUE (allFinite (k->mainLeft));
    EXPECT_GT (rms (k->mainLeft, 1024), 0.01);
    EXPECT_GT (rms (k->mainRight, 1024), 0.01);
    EXPECT_LE (peakOf (k->mainLeft), 1.0f);
}

// Sixteen tracks, each holding the program and sounding one voice: every
// track in its own lanes, the main pair finite and within full scale.
TEST_F (FirstSound, SixteenSoundingTracksEachKeepTheirLanes)
{
    loadKit();
    for (int t = 1; t <= 16; ++t)
        loadAnalogProgram (t);
    for (int t = 0; t < 16; ++t)
        k->program (t)->setKeyRange (t + 48, t + 48);
    // All tracks answer channel 1: one note each, in its own key.
    for (int t = 0; t < 16; ++t)
        note (t + 48, true, t);
    k->clearKept();
    k->renderKeep (300);
    for (int t = 0; t < 16; ++t)
    {
        EXPECT_NE (k->voiceList().trackMask (t), 0u) << t;
        EXPECT_GT (k->laneEnergy[t][0], 1.0) << t;
        EXPECT_GT (k->laneEnergy[t][1], 1.0) << t;
    }
    ASSERT_TRUE (allFinite (k->mainLeft));
    ASSERT_TRUE (allFinite (k->mainRight));
    EXPECT_GT (rms (k->mainLeft, 1024), 0.01);
    EXPECT_LE (peakOf (k->mainLeft), 1.0f);
    EXPECT_LE (peakOf (k->mainRight), 1.0f);
}

// More keys than voices on one track: the oldest voices are taken over,
// the signal stays finite and bounded, and with every key up all end.
TEST_F (FirstSound, MoreKeysThanVoicesStealAndAllEnd)
{
    loadKit();
    loadAnalogProgram();
    k->clearKept();
    for (int key = 40; key < 64; ++key)
    {
        note (key, true);
        k->renderKeep (3);
    }
    k->renderKeep (50);
    int sounding = 0;
    for (uint32_t mask = k->voiceList().trackMask (kTrack); mask != 0; mask &= mask - 1)
        ++sounding;
    EXPECT_GE (sounding, 1);
    EXPECT_LE (sounding, 16);
    ASSERT_TRUE (allFinite (k->mainLeft));
    ASSERT_TRUE (allFinite (k->laneLeft));
    EXPECT_GT (rms (k->mainLeft, 1024), 0.01);
    EXPECT_LE (peakOf (k->mainLeft), 1.0f);

    for (int key = 40; key < 64; ++key)
        note (key, false);
    k->clearKept();
    k->renderKeep (400);
    EXPECT_EQ (k->voiceList().trackMask (kTrack), 0u);
    EXPECT_LT (peakOf (k->laneLeft, k->laneLeft.size() - 4096), 1e-6f);
}

// A new load of the track while its note is held: the sounding voice is
// let go, the track empties, and the reloaded program sounds again.
TEST_F (FirstSound, ReloadWhileSoundingReleasesAndSoundsAgain)
{
    loadKit();
    loadAnalogProgram();
    note (60, true);
    k->render (100);
    ASSERT_NE (k->voiceList().trackMask (kTrack), 0u);

    loadAnalogProgram();
    EXPECT_EQ (k->voiceList().trackMask (kTrack), 0u) << "the held voice ended with the old program";
    k->clearKept();
    k->renderKeep (50);
    EXPECT_EQ (peakOf (k->laneLeft), 0.0f);

    note (64, true);
    k->clearKept();
    k->renderKeep (1000);
    ASSERT_TRUE (allFinite (k->mainLeft));
    EXPECT_NEAR (zeroCrossingHz (k->laneLeft, 4096, kRate), kMiddleC * std::exp2 (4.0 / 12.0), 0.5);
    EXPECT_GT (rms (k->mainLeft, 4096), 0.01);
}

// As a drum pad plays it: the track's own key from the pad path, the
// program in the loaded play mode (one-shot) with a decaying envelope. The
// hit sounds and its voice ends by itself, the key still held.
TEST_F (FirstSound, APadHitOnTheOneShotProgramSoundsAndEndsByItself)
{
    loadKit();
    AudioKernelProxy& proxy = k->kernelProxy();
    ASSERT_TRUE (proxy.pushBeginProgramLoad (kTrackNumber));
    ASSERT_GE (k->renderUntil (TrackLoad::kTracksLoadedEvent), 0);
    QMXProgramPreset preset;
    buildAnalogProgram (preset, kTrackNumber);
    preset.setRecordWord (QMXProgramPreset::kProgramHeaderSlot, ProgramHeaderWord::PlayMode, 5);
    preset.setRecordWord (AnalogSlots::envelope, EnvelopeWord::NoSustain, 1);
    preset.setRecordWord (AnalogSlots::envelope, EnvelopeWord::Decay, 4000);
    ASSERT_TRUE (pushProgramData (proxy, preset, kTrackNumber, [this] { k->render(); }));
    ASSERT_TRUE (proxy.pushEndProgramLoad (kTrackNumber));
    ASSERT_GE (k->renderUntil (TrackLoad::kTracksReadyEvent), 0);

    k->clearKept();
    // The track's pad note, as the editor's header gives it.
    ASSERT_TRUE (proxy.pushGuiMidi (0x90, 60 + kTrack, 100));
    k->renderKeep (20);
    EXPECT_NE (k->voiceList().trackMask (kTrack), 0u);
    EXPECT_GT (rms (k->mainLeft), 0.001);
    k->renderKeep (3000);
    EXPECT_EQ (k->voiceList().trackMask (kTrack), 0u) << "the one-shot voice ended with its envelope";
    EXPECT_TRUE (allFinite (k->mainLeft));
    EXPECT_LT (peakOf (k->laneLeft, k->laneLeft.size() - 4096), 1e-6f);
}

// Inserts holding a bypass at a part mix on a track that falls silent: the
// kernel that skips their settled blocks and the one that runs them agree on
// every bit of the track and of the main pair, also when the mix moves in
// the silence and when the next note comes.
TEST_F (FirstSound, InsertsSkippedOnSilenceKeepTheTrackBitIdentical)
{
    std::unique_ptr<SoundKernel> kernels[2];
    for (int i = 0; i < 2; ++i)
    {
        k = std::make_unique<SoundKernel>();
        laneReserve();
        loadAnalogProgram (kTrackNumber, false, [] (QMXProgramPreset& preset) {
            for (int insert = 0; insert < 2; ++insert)
            {
                const int slot = insert == 0 ? QMXProgram::kFirstInsertSlot : QMXProgram::kSecondInsertSlot;
                int16_t* record = preset.getInsertEffectRecord (insert);
                initEffectRecord (record, moduleInstanceOfSlot (slot), typeCode (ModuleType::Bypass), moduleKindOfSlot (slot));
                record[EffectWord::Bypass] = 0;
                record[EffectWord::Mix] = insert == 0 ? 8128 : 12000;
            }
        });
        if (HasFatalFailure())
            return;
        ModuleInstance* insert = k->program (kTrack)->effectModule (QMXProgram::kFirstInsertSlot);
        ASSERT_TRUE (insert != nullptr && effectSlotRun (*insert).heldType == typeCode (ModuleType::Bypass));
        if (i == 1)
            k->kernelGlobals().skipSettledWork = false;
        kernels[i] = std::move (k);
    }

    int compared = 0;
    for (int block = 0; block < 4000; ++block)
    {
        for (auto& kernel : kernels)
        {
            k = std::move (kernel);
            if (block == 0 || block == 3000)
                note (60, true);
            if (block == 60 || block == 3060)
                note (60, false);
            if (block == 2000)
            {
                ModuleParameterReport report;
                ASSERT_EQ (k->setModuleParameter (kTrackNumber, QMXProgram::kFirstInsertSlot, EffectSlotId::Mix, 15000,
                                                  report),
                           0);
            }
            k->render();
            kernel = std::move (k);
        }
        float* rights[2] = {};
        const float* lefts[2] = { kernels[0]->program (kTrack)->outputSamples (&rights[0]),
                                  kernels[1]->program (kTrack)->outputSamples (&rights[1]) };
        ASSERT_EQ (std::memcmp (lefts[0], lefts[1], sizeof (float) * kFrames), 0) << "block " << block;
        ASSERT_EQ (std::memcmp (rights[0], rights[1], sizeof (float) * kFrames), 0) << "block " << block;
        ASSERT_EQ (std::memcmp (kernels[0]->out, kernels[1]->out, sizeof (float) * 2 * kFrames), 0) << "block " << block;
        ++compared;
    }
    EXPECT_EQ (compared, 4000);
}

// A loaded program's first insert runs its effect: with a bit crusher in it
// the track's output is not what the same program gives with the insert
// bypassed (which passes the track's filtered voices on unchanged).
TEST_F (FirstSound, AnInsertEffectShapesTheTracksOutput)
{
    auto trackOutput = [this] (bool bypassed) {
        k = std::make_unique<SoundKernel>();
        laneReserve();
        std::vector<float> output;
        loadAnalogProgram (kTrackNumber, false, [bypassed] (QMXProgramPreset& preset) {
            int16_t* record = preset.getInsertEffectRecord (0);
            initEffectRecord (record, moduleInstanceOfSlot (QMXProgram::kFirstInsertSlot),
                              typeCode (ModuleType::BitCrusher), moduleKindOfSlot (QMXProgram::kFirstInsertSlot));
            record[EffectWord::Bypass] = bypassed ? 1 : 0;
            record[EffectWord::Mix] = 16256;
        });
        if (HasFatalFailure())
            return output;
        ModuleInstance* insert = k->program (kTrack)->effectModule (QMXProgram::kFirstInsertSlot);
        EXPECT_TRUE (insert != nullptr && effectSlotRun (*insert).heldType == typeCode (ModuleType::BitCrusher));
        note (60, true);
        for (int block = 0; block < 300; ++block)
        {
            k->render();
            float* right = nullptr;
            const float* left = k->program (kTrack)->outputSamples (&right);
            output.insert (output.end(), left, left + kFrames);
        }
        return output;
    };

    const std::vector<float> bypassed = trackOutput (true);
    const std::vector<float> crushed = trackOutput (false);
    ASSERT_EQ (crushed.size(), bypassed.size());
    ASSERT_GT (rms (bypassed), 0.01) << "the voice reaches the insert";
    float difference = 0.0f;
    for (size_t i = 0; i < crushed.size(); ++i)
        difference = std::max (difference, std::abs (crushed[i] - bypassed[i]));
    EXPECT_GT (difference, 0.05f);
    EXPECT_TRUE (allFinite (crushed));
}

// Notes sent while ring 1 floods the command FIFO with more than it holds
// still start their voices in the block they arrive in: the drain leaves the
// engine room for the notes' voice commands.
TEST_F (FirstSound, NotesDuringARingFloodStartInTheirOwnBlock)
{
    loadAnalogProgram();
    auto soundingVoices = [this] {
        int n = 0;
        for (int v = 0; v < 16; ++v)
            n += k->voice (v).trackOf() == kTrack && k->voice (v).state() >= KernelVoice::gateOpened
                 && k->voice (v).state() <= KernelVoice::releasing;
        return n;
    };

    // Product commands nobody handles, 31 words each.
    constexpr uint32_t kUnknownProduct = 0xD3u | 0x7Fu << 8 | 124u << 16;
    uint32_t payload[30];
    for (uint32_t i = 0; i < 30; ++i)
        payload[i] = 0x01010101u * (i + 1);
    CommandMessage flood;
    ASSERT_TRUE (makeCommandWithBytes (flood, kUnknownProduct, 120, payload));
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE (k->kernelProxy().pushGuiMessage (flood));

    constexpr int kKeys = 16;
    for (int key = 60; key < 60 + kKeys; ++key)
        note (key, true);
    k->render();
    EXPECT_EQ (soundingVoices(), kKeys);
    CommandMessage m;
    EXPECT_TRUE (k->kernelProxy().guiRing().peek (m)) << "the flood outlasts the block";
}

// Two tracks in one choke group, through the host's MIDI: a note on the
// second silences the first while the first still holds its key, and the
// second plays; once the first has let go, the second chokes nothing.
TEST_F (FirstSound, AChokeGroupSilencesTheTrackThatHoldsAKey)
{
    loadAnalogProgram (1);
    loadAnalogProgram (2);
    k->program (0)->setKeyRange (60, 60);
    k->program (1)->setKeyRange (61, 61);
    ModuleEngineState& settings = *k->moduleRecord (73);
    setEngineStateWord (settings, GlobalKernelSettingsState::FirstChokeMask + 0, 0x4);
    setEngineStateWord (settings, GlobalKernelSettingsState::FirstChokeMask + 1, 0x4);

    auto outputPeak = [this] (int track) {
        float* right = nullptr;
        const float* left = k->program (track)->outputSamples (&right);
        float peak = 0.0f;
        for (int n = 0; n < kFrames; ++n)
            peak = std::max ({ peak, std::abs (left[n]), std::abs (right[n]) });
        return peak;
    };

    note (60, true, 0);
    k->render (50);
    ASSERT_GT (outputPeak (0), 0.0f) << "the first track sounds";

    note (61, true, 1);
    k->render (50);
    EXPECT_TRUE (k->program (0)->isMuted());
    EXPECT_EQ (outputPeak (0), 0.0f);
    EXPECT_FALSE (k->program (1)->isMuted());
    EXPECT_GT (outputPeak (1), 0.0f) << "the second track plays";

    // The first track's next note sounds again; let go, it chokes no more.
    note (61, false, 1);
    note (60, false, 0);
    k->render (50);
    note (60, true, 0);
    k->render (50);
    EXPECT_FALSE (k->program (0)->isMuted());
    EXPECT_GT (outputPeak (0), 0.0f);
    note (60, false, 0);
    k->render (50);
    note (61, true, 1);
    k->render (5);
    EXPECT_FALSE (k->program (0)->isMuted()) << "a released key is not choked";
}
