/*
 * Loads a program into one track of a real processor by sending the messages the GUI side would
 * send, then checks that the track is ready and sounds. pushProgram turns a preset into module
 * images and a cable message, while the fixture renders host blocks by hand and picks the answers
 * out of the event ring. The order matters: begin, wait for the loaded event, module data, end,
 * wait for the ready event. Nothing advances unless runUntil or the test calls processBlock.
 */
#include "plugin/QMXAudioProcessor.h"

#include "vocabulary/ModuleChunkHeader.h"
#include "data/chunks/ModuleChunkRecords.h"
#include "data/program/QMXProgramPreset.h"
#include "engine/bridge/QMXKernelEventDispatcher.h"
#include "engine/commands/AudioKernelProxy.h"
#include "engine/kernel/ProgramLoad.h"
#include "engine/kernel/QMXProgram.h"
#include "modules/registry/ModuleOps.h"
#include "vocabulary/ModuleSlot.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
/** Sends a track's program the way the GUI side does: each module's stored
    record loaded into an engine-state image, then the cables. */
int pushProgram (AudioKernelProxy& proxy, QMXProgramPreset& preset, int trackNumber)
{
    // Counts the accepted module messages. The cable message adds one to the result, so the test's
    // demand for more than 1 means at least one module went out; -1 means a push was refused.
    int sent = 0;
    for (int slot = 0; slot < QMXProgramPreset::kProgramSlots; ++slot)
    {
        int length = 0;
        const int16_t* record = preset.getRecord (slot, length);
        // The checks for null and length come first, so the data word is read from a real record.
        // The -1 rule applies to sound slots; other slots are sent even with that value.
        if (record == nullptr || length <= 0 || (slot < QMXProgramPreset::kSoundSlots && getRecordFirstDataWord (record) == -1))
            continue;
        const int type = moduleTypeOfSlot (slot);
        std::vector<uint8_t> image (static_cast<size_t> (getModuleEngineStateSize (type)), 0);
        // An image smaller than the header could not take the copies below without running past
        // its end.
        if (image.size() < sizeof (ModuleEngineState))
            continue;
        ModuleEngineState state {};
        std::memcpy (&state, image.data(), sizeof state);
        // The header is complete before callModuleLoad runs, so the module finds its type,
        // instance, slot and track in the target.
        initEngineStateHeader (state, nullptr, type, moduleInstanceOfSlot (slot), moduleKindOfSlot (slot), slot,
                               trackNumber);
        std::memcpy (image.data(), &state, sizeof state);
        auto* target = reinterpret_cast<ModuleEngineState*> (image.data());
        callModuleLoad (type, StoredWords (record, static_cast<size_t> (length)), length, target, nullptr);
        setEngineStateLoaded (*target, true);
        if (! proxy.pushModuleData (type, moduleKindOfSlot (slot), trackNumber, moduleInstanceOfSlot (slot),
                                    image.data(), static_cast<int> (image.size()), false))
            return -1;
        ++sent;
    }

    // Zeroed head first, then the records. Without cables the head is sent alone, so the message
    // goes out in either case.
    std::vector<uint8_t> cables (QMXProgram::kConnectionHeadBytes, 0);
    const int count = preset.getConnectionCount();
    const auto* records = reinterpret_cast<const uint8_t*> (preset.getConnectionRecords());
    if (count > 0 && records != nullptr)
        cables.insert (cables.end(), records, records + count * static_cast<int> (sizeof (Connection)));
    const int connections = moduleTypeOfSlot (QMXProgram::kConnectionsSlot);
    if (! proxy.pushModuleData (connections, kLevelProgramInfrastructure, trackNumber, 0, cables.data(),
                                static_cast<int> (cables.size()), false))
        return -1;
    return sent + 1;
}

class ProgramLoadDrive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.reset (createQMXAudioProcessor (true));
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (44100.0, 512);
        // These tests read the event rings themselves.
        processor->getEventDispatcher()->stopPolling();
        kernel = processor->getKernel();
        ASSERT_NE (kernel, nullptr);
    }

    /** Host blocks of 64 frames until ring 2 brings the event; its mask, or -1. */
    int runUntil (uint32_t kind, int maxBlocks = 64)
    {
        juce::AudioBuffer<float> buffer (34, 64);
        juce::MidiBuffer midi;
        // By default 64 blocks of 64 frames, 4096 frames in all, or about 93 ms of audio at 44100
        // Hz.
        for (int b = 0; b < maxBlocks; ++b)
        {
            processor->processBlock (buffer, midi);
            CommandMessage event;
            // Events of other kinds are dropped on the way, so callers must ask for events in the
            // order they arrive. Those behind the match stay in the ring for the next call.
            while (kernel->kernelProxy().popEvent (event))
                if ((event.words[1] & 0xFF) == kind)
                {
                    EXPECT_EQ (event.words[0], 8u);
                    // The low byte is the kind and the mask sits above it: track 3 gives 4 << 8,
                    // so 4 is returned. At most 24 bits remain, so a mask cannot be mistaken for
                    // -1.
                    return static_cast<int> (event.words[1] >> 8);
                }
        }
        return -1;
    }

    // Declared before the processor, so the folders exist before it is made and outlast it.
    TempSettings temp;
    std::unique_ptr<QMXAudioProcessor> processor;
    // Obtained from the processor and not deleted here; valid as long as the processor lives.
    QMXSoftwareKernel* kernel = nullptr;
};
} // namespace

// The GUI side played over ring 1: release, module data, end-load;
// the processor's blocks run the load, and ring 2 reports each step.
TEST_F (ProgramLoadDrive, AProgramForTrack3LoadsThroughTheProcessor)
{
    // Counts from one in the proxy's load calls, while the kernel's queries take index 2 and the
    // event mask is 1 << 2, that is 4.
    constexpr int track = 3;
    AudioKernelProxy& proxy = kernel->kernelProxy();

    ASSERT_TRUE (proxy.pushBeginProgramLoad (track));
    // Blocks run until the begin is answered, before any module data is pushed.
    EXPECT_EQ (runUntil (TrackLoad::kTracksLoadedEvent), 1 << (track - 1));

    QMXProgramPreset preset;
    preset.setProgramIndex (track);
    ASSERT_GT (pushProgram (proxy, preset, track), 1);
    ASSERT_TRUE (proxy.pushEndProgramLoad (track));
    const int ready = runUntil (TrackLoad::kTracksReadyEvent);
    EXPECT_EQ (ready, 1 << (track - 1));
    EXPECT_EQ (kernel->globals()->errorWord, 0);
    EXPECT_TRUE (kernel->isTrackActive (track - 1));
    EXPECT_EQ (kernel->loadState (track - 1), TrackLoad::ready);
    EXPECT_TRUE (kernel->program (track - 1)->isBound());
    EXPECT_EQ (kernel->program (track - 1)->connectionCount(), preset.getConnectionCount());

    // The loaded track plays its pad.
    juce::AudioBuffer<float> buffer (34, 64);
    juce::MidiBuffer midi;
    // 0x90 is a MIDI note-on; the zero-based index 2 picks the pad of track 3.
    ASSERT_TRUE (proxy.pushGuiMidi (0x90, track - 1, 100));
    // Eight blocks, 512 frames, give the kernel time to take the note and start a voice.
    for (int b = 0; b < 8; ++b)
        processor->processBlock (buffer, midi);
    EXPECT_NE (kernel->voiceList().trackMask (track - 1), 0u);
}
