// The UI event hub's parameter path, pads, small engine commands and sound
// edits in a real processor with its kernel and working copy: what reaches
// the engine is read back word by word from ring 1 (nothing else reads it
// here), and what the edit leaves in the working copy is read from it.

#include "controller/QMXWheelHandler.h"
#include "data/chunks/EffectSlotLayout.h"
#include "data/program/QMXProgramPreset.h"
#include "engine/bridge/QMXKernelEventDispatcher.h"
#include "engine/commands/AudioKernelProxy.h"
#include "engine/commands/CommandBuilders.h"
#include "engine/util/EngineUtilities.h"
#include "engine/kernel/QMXSoftwareKernel.h"
#include "engine/kernel/SamplePreviewSource.h"
#include "plugin/QMXAudioProcessor.h"
#include "plugin/QMXParameterHandler.h"
#include "plugin/QMXParameterModel.h"
#include "plugin/QMXPresetChunkManager.h"
#include "plugin/QMXUIEventManager.h"
#include "vocabulary/Connection.h"
#include "vocabulary/ModuleSlot.h"

#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <unistd.h>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
// The test with several producers counts a popped word of this value as a fault, because the
// record would then have been taken before that word was written.
constexpr uint32_t kEmpty = 0xFAFAFAFAu;

uint32_t word1 (const CommandMessage& m) { return m.words[kMessageCommandWord]; }
uint32_t opcodeOf (const CommandMessage& m) { return word1 (m) & 0xFF; }
// Byte 0 is the lowest one, so byteOf (0x12345678, 1) is 0x56. The tests take command words apart
// with it, where byte 0 is the opcode.
int byteOf (uint32_t w, int b) { return static_cast<int> ((w >> (8 * b)) & 0xFF); }
// Gives the bit pattern of the float, not its value converted to an integer: 0.5f becomes
// 0x3F000000. Copying the bytes avoids reading a float through a pointer of another type.
uint32_t bitsOf (float f)
{
    uint32_t u = 0;
    std::memcpy (&u, &f, sizeof u);
    return u;
}

// Runs the message loop for the given time. Timers and posted calls get their turn only while it
// runs, so a test decides with this call when deferred work may happen.
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Gives each test a processor of its own. An edit goes through the hub, which changes the working
// copy and pushes messages to the ring; the tests look at both ends through workingCopy() and
// drain(). Since the ring keeps what is pushed until it is drained, a test has to empty it after
// its preparations if it wants to count what one edit sends.
class HubEdits : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.reset (createQMXAudioProcessor (true));
        ASSERT_NE (processor, nullptr);
        // Polling is stopped before the messages of the start-up are pumped and drained, so a test
        // begins with an empty ring.
        processor->getEventDispatcher()->stopPolling();
        hub = processor->getHub();
        ASSERT_NE (hub, nullptr);
        pump (20);
        drain();
    }

    void TearDown() override
    {
        // A test may already have destroyed the processor itself, and drain() reaches the ring
        // through it, hence the check.
        if (processor != nullptr)
            drain();
        processor.reset();
    }

    AudioKernelProxy& proxy() { return processor->getKernel()->kernelProxy(); }
    QMXPresetChunkManager& workingCopy() { return *hub->getChunkManager(); }
    // The tests pass tracks 1 to 16 here. The effects of owner 0 are read from the project preset
    // instead.
    QMXProgramPreset& program (int track) { return *workingCopy().getTrackProgramPreset (track); }

    /** Every message ring 1 holds, in order, taken out. */
    std::vector<CommandMessage> drain()
    {
        std::vector<CommandMessage> out;
        CommandMessage m;
        while (proxy().guiRing().pop (m))
            out.push_back (m);
        return out;
    }
    // Empties the whole ring and drops the messages with other opcodes. Two calls in a row cannot
    // pick two opcodes out of the same edit; drain() once and sort the result for that.
    std::vector<CommandMessage> drainOpcode (uint32_t opcode)
    {
        std::vector<CommandMessage> out;
        for (const auto& m : drain())
            if (opcodeOf (m) == opcode)
                out.push_back (m);
        return out;
    }
    /** Ring 1 filled but for `free` slots, as an engine that stopped reading leaves it. */
    void fillRing (int free = 0)
    {
        CommandMessage m;
        // The filler has opcode 0x53, so a later drainOpcode for a different opcode passes over
        // it.
        makeCommandWithBytes (m, 0x53u | (0x0Au << 8), 0, nullptr);
        // Pushing goes on while free + 1 messages fit, so it stops with room for `free` of them.
        // With free = 1 it pushes as long as there is room for two and leaves one slot.
        while (proxy().guiRing().hasRoomFor (free + 1))
            ASSERT_TRUE (proxy().pushGuiMessage (m));
    }

    // Members are destroyed in reverse order, so the temporary settings outlive the processor
    // declared after them.
    TempSettings settings;
    std::unique_ptr<QMXAudioProcessor> processor;
    // Belongs to the processor. Once a test has reset the processor this pointer must not be used
    // any more.
    QMXUIEventManager* hub = nullptr;
};

//==============================================================================
// The parameter path.

/** Every target the model gives (id, value) in the working copy, up to the first incomplete one. */
std::vector<ParameterTarget> targetsOf (QMXPresetChunkManager& copy, int id, float value)
{
    // A model made for this one call translates the value against the given working copy. The
    // tests use it as their expectation: each target says where the edit should land, and raw()
    // gives the word that should be there.
    QMXParameterModel model (nullptr);
    model.setChunkManager (&copy);
    ParameterTarget targets[ParameterModelInterface::kMaxTargets];
    int32_t index = 0, format = 0;
    float display = 0.0f;
    model.toModuleMessages (id, value, targets, index, display, format);
    std::vector<ParameterTarget> out;
    for (const auto& t : targets)
    {
        // A negative owner, slot or parameter ends the list. A target whose kind is not 0 stands
        // for a cable and needs its second slot and parameter too, because the cable's key is
        // built from both pairs.
        if (t.owner() < 0 || t.slot() < 0 || t.parameter() < 0 || (t.kind() != 0 && (t.slot2() < 0 || t.parameter2() < 0)))
            break;
        out.push_back (t);
    }
    return out;
}

/** Where the model writes (id, value) in the working copy: its first module target (a cleared one when none). */
ParameterTarget firstTarget (QMXPresetChunkManager& copy, int id, float value)
{
    const auto targets = targetsOf (copy, id, value);
    ParameterTarget none {};
    none.clear();
    return targets.empty() ? none : targets.front();
}

TEST_F (HubEdits, SetParameterValueStoresSendsAndFlagsAsEachCombinationAsks)
{
    constexpr int kCutoff = 191 + 3;
    struct Case
    {
        bool send, store, postHook, host, kernelFlag, notifyGui, trackUndo;
        // Each flag has a bit of its own in the top byte of the command word: postHook 0x01, host
        // 0x02, notifyGui 0x04, kernelFlag 0x08 and trackUndo 0x10. With all five set the byte is
        // 0x1F; with send off there is no message and the 0 is not looked at.
        uint32_t flagByte;
        // True when store is set or send is not. The case that asks for neither is still stored at
        // once, while a value sent without store is left as it was on this side.
        bool stored;
    };
    const Case cases[] = {
        { true, true, true, false, false, false, false, 0x01, true },
        { true, true, false, true, false, false, false, 0x02, true },
        { true, false, false, false, false, true, false, 0x04, false },
        { true, false, false, false, true, false, false, 0x08, false },
        { true, true, false, false, false, false, true, 0x10, true },
        { true, true, true, true, true, true, true, 0x1F, true },
        { false, false, true, true, true, true, true, 0, true },
        { false, true, false, false, false, false, false, 0, true },
    };
    float value = 0.1f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "send " << c.send << " store " << c.store << " flags " << c.flagByte);
        // The values run from about 0.2 to 0.9 in steps of 0.1. A new value for each case makes
        // sure that a missing store, or an unwanted one, shows in the comparison.
        value += 0.1f;
        const float before = hub->getParameterValue (kCutoff);
        // The expected word is worked out before the edit, and wordBefore is read from the same
        // place, so the two outcomes can be told apart afterwards.
        const ParameterTarget target = firstTarget (workingCopy(), kCutoff, value);
        ASSERT_GE (target.slot(), 0);
        const int wordBefore = workingCopy().getChunkWord (target.owner(), target.slot(), target.parameter());

        // Mind the order: the call takes postHook before store, while the table lists store before
        // postHook. The arguments are plain bools, so the compiler would not notice a swap.
        EXPECT_TRUE (hub->setParameterValue (kCutoff, value, c.send, c.postHook, c.store, c.host, c.kernelFlag,
                                             c.notifyGui, c.trackUndo));
        const auto sent = drainOpcode (CommandOpcode::setParameter);
        if (c.send)
        {
            ASSERT_EQ (sent.size(), 1u);
            EXPECT_EQ (sent[0].words[kMessageLengthWord], 8u);
            // The id takes bytes 1 and 2, low byte first. 194 fits in byte 1 and leaves byte 2 at
            // 0. The value follows in the payload as the float's bits, not as the module word the
            // working copy gets.
            EXPECT_EQ (byteOf (word1 (sent[0]), 1) | byteOf (word1 (sent[0]), 2) << 8, kCutoff);
            EXPECT_EQ (static_cast<uint32_t> (byteOf (word1 (sent[0]), 3)), c.flagByte);
            EXPECT_EQ (sent[0].words[kMessagePayloadWord], bitsOf (value));
        }
        else
            EXPECT_TRUE (sent.empty());

        const int wordAfter = workingCopy().getChunkWord (target.owner(), target.slot(), target.parameter());
        if (c.stored)
        {
            EXPECT_FLOAT_EQ (hub->getParameterValue (kCutoff), value);
            // The working copy gives its words back unsigned, so the signed raw value is cast
            // before comparing. A raw -1 would have to match 65535.
            EXPECT_EQ (wordAfter, static_cast<uint16_t> (target.raw()));
        }
        else
        {
            // Only the engine's report stores a value sent this way.
            EXPECT_FLOAT_EQ (hub->getParameterValue (kCutoff), before);
            EXPECT_EQ (wordAfter, wordBefore);
        }
    }
}

TEST_F (HubEdits, ARefusedSetParameterIsReportedAndTakesBackWhatItStored)
{
    constexpr int kCutoff = 191;
    // Stored without sending, so there is a known value to fall back to and the ring is not
    // involved. It does not count as refused either, which is why the counter below is 1.
    ASSERT_TRUE (hub->setParameterValue (kCutoff, 0.25f, false, false, true, false, false, false, false));
    const ParameterTarget at = firstTarget (workingCopy(), kCutoff, 0.25f);
    const int word = workingCopy().getChunkWord (at.owner(), at.slot(), at.parameter());
    fillRing();

    // Both store and send are asked for while the ring is full. The parameter store and the
    // working copy must each return to what 0.25 left there, or they would show a value the engine
    // was not given.
    EXPECT_FALSE (hub->setParameterValue (kCutoff, 0.9f, true, false, true, false, false, false, false));
    EXPECT_FLOAT_EQ (hub->getParameterValue (kCutoff), 0.25f);
    EXPECT_EQ (workingCopy().getChunkWord (at.owner(), at.slot(), at.parameter()), word);
    EXPECT_EQ (hub->getRefusedEdits(), 1);
}

TEST_F (HubEdits, AValueStoredOffTheMessageThreadReachesTheWorkingCopyOnTheMessageThread)
{
    constexpr int kResonance = 207 + 5;
    const ParameterTarget at = firstTarget (workingCopy(), kResonance, 0.7f);
    const int before = workingCopy().getChunkWord (at.owner(), at.slot(), at.parameter());
    // Guards the test itself: if the word already matched 0.7, the check that it is unchanged
    // after the thread would prove nothing.
    ASSERT_NE (before, static_cast<uint16_t> (at.raw()));

    // The engine's report, as the processor passes it from the audio thread.
    std::thread engine ([&] { hub->setParameterValue (kResonance, 0.7f, false, false, false, false, true, false, true); });
    engine.join();
    EXPECT_FLOAT_EQ (hub->getParameterValue (kResonance), 0.7f);
    EXPECT_EQ (workingCopy().getChunkWord (at.owner(), at.slot(), at.parameter()), before);

    // Does the owed writes to the working copy right here. Without this call they would wait,
    // since nothing in this test runs the message loop.
    hub->flushDeferredMirrors();
    EXPECT_EQ (workingCopy().getChunkWord (at.owner(), at.slot(), at.parameter()), static_cast<uint16_t> (at.raw()));
}

TEST_F (HubEdits, AHostChangeWithoutAnEditorReachesTheStoreAndTheWorkingCopy)
{
    constexpr int kCutoff = 191 + 9;
    const ParameterTarget at = firstTarget (workingCopy(), kCutoff, 0.33f);
    std::thread host ([&] { processor->setParameter (kCutoff, 0.33f); });
    host.join();
    // The write arrives through the message loop at no fixed time, so the loop pumps in short
    // turns and leaves as soon as the word matches. After 5 seconds it gives up, and the
    // expectations below report the failure instead of the test hanging.
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (workingCopy().getChunkWord (at.owner(), at.slot(), at.parameter()) != static_cast<uint16_t> (at.raw())
           && juce::Time::getMillisecondCounter() < deadline)
        pump (10);
    EXPECT_FLOAT_EQ (processor->getParameter (kCutoff), 0.33f);
    EXPECT_EQ (workingCopy().getChunkWord (at.owner(), at.slot(), at.parameter()), static_cast<uint16_t> (at.raw()));
}

TEST_F (HubEdits, AStoredValueReachesEveryTargetItNamesAndTheTextFollowsIt)
{
    // A track's mute writes three module words; its fourth macro two cable amounts.
    struct Case
    {
        int id;
        size_t targets;
        bool cables;
        float first, second;
    };
    for (const auto& c : { Case { 7 + 2, 3, false, 0.0f, 1.0f }, Case { 287 + 1, 2, true, 0.3f, 0.8f } })
    {
        SCOPED_TRACE (c.id);
        std::vector<std::string> texts;
        // Going to the second value and back shows that the text depends on the value alone: the
        // first and third texts must agree, and the second must differ from them.
        for (const float value : { c.first, c.second, c.first })
        {
            const auto targets = targetsOf (workingCopy(), c.id, value);
            ASSERT_EQ (targets.size(), c.targets);
            // Stores without sending, which is why the ring must be empty at the end of the test
            // although several targets were written.
            ASSERT_TRUE (hub->setParameterValue (c.id, value, false, false, true, false, false, false, false));
            for (const auto& t : targets)
            {
                if (! c.cables)
                {
                    EXPECT_EQ (workingCopy().getChunkWord (t.owner(), t.slot(), t.parameter()),
                               static_cast<uint16_t> (t.raw()));
                    continue;
                }
                ASSERT_NE (t.kind(), 0);
                auto& cables = program (t.owner()).getConnectionManager();
                // The key takes the target's second slot and parameter first and then the first
                // pair, with 0 between them. The cable found under it must hold the amount that
                // raw() gives.
                const auto key = static_cast<uint32_t> (packConnectionKey (t.slot2(), t.parameter2(), 0, t.slot(), t.parameter()));
                const int index = cables.indexOfConnectionKey (key);
                ASSERT_GE (index, 0);
                EXPECT_EQ (connectionAmount (*cables.getConnection (index)), static_cast<int16_t> (t.raw()));
            }
            texts.push_back (processor->getParameterText (c.id).toStdString());
        }
        // What the host reads follows the value, whether or not a module answers for it.
        EXPECT_NE (texts[0], texts[1]);
        EXPECT_EQ (texts[0], texts[2]);
    }
    EXPECT_TRUE (drain().empty()) << "nothing sent";
}

TEST_F (HubEdits, TheJogWheelHearsAStoredValueOnlyOnceItStands)
{
    constexpr int kSelectedPad = 2538;
    auto* wheel = hub->getWheelHandler();
    ASSERT_NE (wheel, nullptr);
    // Spreads pads 0 to 15 over the range 0 to 1, so pad 5 is 5/15 and pad 15 is 1.
    auto pad = [] (int p) { return static_cast<float> (p) / 15.0f; };

    ASSERT_TRUE (hub->setParameterValue (kSelectedPad, pad (5), false, false, true, false, false, false, false));
    EXPECT_EQ (wheel->getSelectedPad(), 5);
    ASSERT_TRUE (hub->setParameterValue (kSelectedPad, pad (6), true, false, true, false, false, false, false));
    EXPECT_EQ (wheel->getSelectedPad(), 6);
    // Sent without storing: it stands only once the engine reports it.
    ASSERT_TRUE (hub->setParameterValue (kSelectedPad, pad (7), true, false, false, false, false, false, false));
    EXPECT_EQ (wheel->getSelectedPad(), 6);

    fillRing();
    // Pad 9 is refused, and both the wheel and the store must still say 6. A 7 here would mean
    // that the value sent without storing had been taken over too early.
    EXPECT_FALSE (hub->setParameterValue (kSelectedPad, pad (9), true, false, true, false, false, false, false));
    EXPECT_EQ (wheel->getSelectedPad(), 6) << "a refused value was taken back";
    EXPECT_FLOAT_EQ (hub->getParameterValue (kSelectedPad), pad (6));
}

TEST_F (HubEdits, ATracksHostParametersAreSentAgainInOrderWithTheirStoredValues)
{
    // Counted from 0 in this test, since the ids are base + kTrack, so 16 is the first track that
    // does not exist. The effect and cable tests count tracks from 1.
    constexpr int kTrack = 6;
    // The first id of each group of track parameters, in the order in which the messages must
    // come. It is not ascending, so sorting the list would break the comparison below.
    const int order[] = { 143, 159, 175, 287, 303, 319, 191, 207, 223, 73, 89, 39, 57 };
    float value = 0.0f;
    for (const int base : order)
        ASSERT_TRUE (hub->setParameterValue (base + kTrack, value += 0.05f, false, false, true, false, false, false,
                                             false));
    drain();

    hub->resendTrackParameters (kTrack);
    const auto sent = drain();
    ASSERT_EQ (sent.size(), std::size (order));
    for (size_t i = 0; i < sent.size(); ++i)
    {
        SCOPED_TRACE (order[i]);
        const int id = order[i] + kTrack;
        EXPECT_EQ (opcodeOf (sent[i]), CommandOpcode::setParameter);
        EXPECT_EQ (byteOf (word1 (sent[i]), 1) | byteOf (word1 (sent[i]), 2) << 8, id);
        EXPECT_EQ (byteOf (word1 (sent[i]), 3), 0x10) << "trackUndo alone";
        EXPECT_EQ (sent[i].words[kMessagePayloadWord], bitsOf (hub->getParameterValue (id)));
    }
    hub->resendTrackParameters (16);
    EXPECT_TRUE (drain().empty()) << "no track 16";
}

//==============================================================================
// Pads and small commands.

struct Midi
{
    int status, note, velocity;
    bool operator== (const Midi& o) const { return status == o.status && note == o.note && velocity == o.velocity; }
};

// Keeps just the MIDI messages from a drained ring, in order. Status, note and velocity are the
// three bytes above the opcode, so a whole sequence can be compared with one expected list.
std::vector<Midi> midiOf (const std::vector<CommandMessage>& messages)
{
    std::vector<Midi> out;
    for (const auto& m : messages)
        if (opcodeOf (m) == CommandOpcode::guiMidi)
            out.push_back ({ byteOf (word1 (m), 1), byteOf (word1 (m), 2), byteOf (word1 (m), 3) });
    return out;
}

TEST_F (HubEdits, TriggerPadPlaysAtOnceAndReleasesFromATimerWithTheSameVelocity)
{
    struct Case
    {
        float fixedOn, fixed;
        int velocity;
    };
    // Parameter 2449 switches the fixed velocity on and 2450 sets it. Switched off, the 0.9 is
    // ignored and the velocity is 64. Switched on, 0.5 * 127 = 63.5 is cut to 63, and 1.0 gives
    // 127. Pad 15 plays note 60 + 15 = 75.
    for (const auto& c : { Case { 0.0f, 0.9f, 64 }, Case { 1.0f, 0.5f, 63 }, Case { 1.0f, 1.0f, 127 } })
    {
        SCOPED_TRACE (c.velocity);
        hub->setParameterValue (2449, c.fixedOn, false, false, true, false, false, false, false);
        hub->setParameterValue (2450, c.fixed, false, false, true, false, false, false, false);
        drain();

        ASSERT_TRUE (hub->triggerPad (15));
        // The call returned before the note off: the message thread never waits.
        EXPECT_EQ (midiOf (drain()), (std::vector<Midi> { { 0x90, 75, c.velocity } }));
        // The message loop has not run since the strike, so the release must still be waiting for
        // its timer.
        EXPECT_EQ (hub->pendingPadReleases(), 1);

        std::vector<Midi> later;
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        while (later.empty() && juce::Time::getMillisecondCounter() < deadline)
        {
            pump (5);
            later = midiOf (drain());
        }
        // The note off is 0x80 with the velocity of the strike, and once it has gone out nothing
        // may be left pending.
        EXPECT_EQ (later, (std::vector<Midi> { { 0x80, 75, c.velocity } }));
        EXPECT_EQ (hub->pendingPadReleases(), 0);
    }
}

TEST_F (HubEdits, APadStruckAgainBeforeItsReleaseIsReleasedFirstAndPressPadOnlyPresses)
{
    ASSERT_TRUE (hub->triggerPad (2));
    // No message loop runs between the two strikes, so the timer cannot have released the pad. The
    // note off in the middle of the expected list comes from the second strike itself, and without
    // it the same note would start twice in a row.
    ASSERT_TRUE (hub->triggerPad (2));
    ASSERT_TRUE (hub->pressPad (4));
    EXPECT_EQ (midiOf (drain()), (std::vector<Midi> { { 0x90, 62, 64 }, { 0x80, 62, 64 }, { 0x90, 62, 64 }, { 0x90, 64, 64 } }));
    // Pressure goes out as status 0xA0, polyphonic aftertouch, with the pad's note and the value:
    // pad 1 is note 61.
    ASSERT_TRUE (hub->sendPadPressure (1, 99));
    EXPECT_EQ (midiOf (drain()), (std::vector<Midi> { { 0xA0, 61, 99 } }));
    EXPECT_FALSE (hub->triggerPad (16));
    EXPECT_FALSE (hub->pressPad (-1));
}

TEST_F (HubEdits, TheSmallCommandsCarryTheirWordsAsTheTableGivesThem)
{
    struct Case
    {
        const char* what;
        std::function<bool()> send;
        // Word 0 counts the bytes that follow it: 4 for a bare command word, 12 when two payload
        // words come after it. Opcode 0x53 carries its arguments in the command word, while 0xD3
        // repeats the byte count in the upper half of that word. Previewing instrument 3 gives
        // note 60 + 3 = 63.
        std::vector<uint32_t> words;   // word 0, word 1, payload
    };
    const Case cases[] = {
        { "preview", [&] { return hub->previewInstrument (3, 100); }, { 4, 0x53u | 0x1Fu << 8 | 63u << 16 | 100u << 24 } },
        { "preview end", [&] { return hub->stopInstrumentPreview (3); }, { 4, 0x53u | 0x20u << 8 | 63u << 16 } },
        { "refresh", [&] { return hub->requestEngineRefresh(); }, { 4, 0x53u | 0x21u << 8 } },
        { "pattern changed", [&] { hub->notifyPatternChanged (16, 39); return true; }, { 4, 0x53u | 0x2Cu << 8 | 16u << 16 | 39u << 24 } },
        { "gesture", [&] { return hub->commitParameterGesture (1234, 0.5f); },
          { 12, 0xD3u | 0x24u << 8 | 12u << 16, 1234u, bitsOf (0.5f) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (c.send());
        const auto sent = drain();
        ASSERT_EQ (sent.size(), 1u);
        for (size_t i = 0; i < c.words.size(); ++i)
            EXPECT_EQ (sent[0].words[i], c.words[i]) << "word " << i;
        // The rest of the record must be zero, so nothing of an earlier message can be left in the
        // unused words.
        for (size_t i = c.words.size(); i < static_cast<size_t> (kCommandMessageWords); ++i)
            EXPECT_EQ (sent[0].words[i], 0u) << "word " << i;
    }

    // A loader thread's load-finished goes out from the message thread.
    std::thread loader ([&] { hub->postLoadFinished (7); });
    loader.join();
    std::vector<CommandMessage> sent;
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (sent.empty() && juce::Time::getMillisecondCounter() < deadline)
    {
        pump (5);
        // The drain throws away other messages that come along, so what the processor itself may
        // send while the loop runs does not disturb the count.
        sent = drainOpcode (0x53);
    }
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].words[0], 4u);
    EXPECT_EQ (sent[0].words[1], 0x53u | 0x11u << 8 | 7u << 16);
}

TEST_F (HubEdits, ControllerTextsPackFourCharactersAWordAndStopAt116)
{
    const juce::String fits = juce::String::repeatedString ("abcd", 29);
    ASSERT_EQ (fits.length(), 116);
    ASSERT_TRUE (hub->pushControllerText (fits, 1, 1, 5, 6));
    auto sent = drain();
    ASSERT_EQ (sent.size(), 1u);
    // 124 is the 116 bytes of text plus 4 for the command word and 4 for the word with the four
    // small arguments.
    EXPECT_EQ (sent[0].words[0], 124u);
    EXPECT_EQ (sent[0].words[1], 0xD3u | 0x03u << 8 | 124u << 16);
    EXPECT_EQ (sent[0].words[2], 1u | 1u << 8 | 5u << 16 | 6u << 24);
    for (int w = 0; w < 29; ++w)
        EXPECT_EQ (sent[0].words[3 + w], 0x64636261u) << w;

    EXPECT_FALSE (hub->pushControllerText (fits + "e", 1, 0, 0, 0));
    // The sending variant returns nothing to check, so the empty ring afterwards speaks for both
    // calls. A text of 117 characters is dropped whole and not cut to 116.
    hub->sendControllerText (fits + "e", 1, 0, 0, 0);
    EXPECT_TRUE (drain().empty());

    // An empty text is still a message. It has the command word and the argument word, 8 bytes,
    // and no text words.
    ASSERT_TRUE (hub->pushControllerText ({}, 1, 0, 0, 0));
    sent = drain();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].words[0], 8u);
    EXPECT_EQ (sent[0].words[1], 0xD3u | 0x03u << 8 | 8u << 16);
    EXPECT_EQ (sent[0].words[3], 0u);

    // Five characters take two words, the rest of the second zero.
    ASSERT_TRUE (hub->pushControllerText ("Kit 9", 0, 0, 0, 0));
    sent = drain();
    ASSERT_EQ (sent.size(), 1u);
    // Text is counted in whole words: five characters take two of them, so the length is 8 + 8 =
    // 16 and not 13.
    EXPECT_EQ (sent[0].words[0], 16u);
    EXPECT_EQ (sent[0].words[3], 0x2074694Bu);
    EXPECT_EQ (sent[0].words[4], 0x39u);
}

//==============================================================================
// One producer at a time on ring 1.

TEST_F (HubEdits, PushesFromTheMessageControllerAndLoaderThreadsArriveAsWholeRecords)
{
    constexpr int kTexts = 4000, kFinished = 200, kParameters = 4000;
    std::atomic<bool> stop { false };
    // The counts, faults and texts are written by the engine thread alone and read here after it
    // has been joined, so they need no lock. The stop flag is shared while the threads run and is
    // therefore atomic.
    std::map<uint32_t, int> counts;
    std::vector<std::string> faults;
    std::set<int> texts;

    // The engine's side: takes each record whole and checks it.
    std::thread engine ([&] {
        CommandMessage m;
        auto check = [&] {
            // Looks at the whole record, unused words included, because a part that was not yet
            // written could be anywhere in it.
            for (int i = 0; i < kCommandMessageWords; ++i)
                if (m.words[i] == kEmpty)
                    faults.push_back ("empty marker");
            const uint32_t w = word1 (m);
            ++counts[w & 0xFF];
            switch (w & 0xFF)
            {
                case 0xD3:
                {
                    // The text's byte count is the length in the upper half of the command word
                    // less the 8 bytes of command and argument word. It includes the zeros that
                    // fill the last word: "Text 12" has 7 characters but n is 8, so zeros are
                    // skipped while the text is put together.
                    const int n = static_cast<int> (w >> 16) - 8;
                    juce::String text;
                    for (int i = 0; i < n; ++i)
                        if (const char c = static_cast<char> (byteOf (m.words[3 + i / 4], i % 4)); c != 0)
                            text += c;
                    if (m.words[0] != w >> 16 || ! text.startsWith ("Text ") || m.words[2] != 1u)
                        faults.push_back ("text " + text.toStdString());
                    // Collects the number at the end of each text. A text delivered twice in place
                    // of another would leave the message count right but make this set too small.
                    texts.insert (text.fromFirstOccurrenceOf (" ", false, false).getIntValue());
                    break;
                }
                case 0x8C:
                    // These come from the loop at the end with postHook alone, hence flag byte
                    // 0x01, and have one payload word, so word 3 must be 0.
                    if (m.words[0] != 8 || m.words[3] != 0 || byteOf (w, 3) != 0x01)
                        faults.push_back ("set parameter");
                    break;
                case 0x53:
                    if (m.words[0] != 4 || byteOf (w, 1) != 0x11 || m.words[2] != 0)
                        faults.push_back ("load finished");
                    break;
                case 0x5B:
                    if (m.words[0] != 4 || m.words[2] != 0)
                        faults.push_back ("midi");
                    break;
                default:
                    // The processor's own commands: whole, with a length that fits.
                    if (m.words[0] > 128)
                        faults.push_back ("opcode " + std::to_string (w & 0xFF));
            }
        };
        for (;;)
        {
            // The flag is read before the ring is emptied. A record pushed before the flag was set
            // is then still taken in this last pass; reading the flag afterwards could leave one
            // behind.
            const bool stopping = stop.load();
            while (proxy().guiRing().pop (m))
                check();
            if (stopping)
                break;
            std::this_thread::yield();
        }
    });

    std::thread controller ([&] {
        for (int i = 0; i < kTexts; ++i)
            while (! hub->pushControllerText ("Text " + juce::String (i), 1, 0, 0, 0))
                std::this_thread::yield();
    });
    std::thread loader ([&] {
        for (int i = 0; i < kFinished; ++i)
        {
            hub->postLoadFinished (static_cast<uint8_t> (i));
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < kParameters; ++i)
    {
        while (! hub->setParameterValue (3100, float (i), true, true, false, false, false, false, false))
            std::this_thread::yield();
        // Lets the load-finished messages posted by the loader thread go out while the other two
        // producers are busy, so the three kinds mix in the ring.
        if (i % 200 == 0)
            pump (1);
    }
    controller.join();
    loader.join();
    // The order matters: the producers end first, the last posted messages are pumped out, and
    // then the engine side is told to stop. Stopping earlier could lose the late ones.
    pump (100);
    stop = true;
    engine.join();

    EXPECT_TRUE (faults.empty()) << faults.size() << " faults, first: " << (faults.empty() ? "" : faults[0]);
    EXPECT_EQ (counts[0xD3], kTexts);
    EXPECT_EQ (static_cast<int> (texts.size()), kTexts);
    EXPECT_EQ (counts[0x8C], kParameters);
    // Posted ones may merge into the latest; none is lost into a torn record.
    EXPECT_GE (counts[0x53], 1);
    EXPECT_LE (counts[0x53], kFinished);
}

//==============================================================================
// Module and effect edits.

TEST_F (HubEdits, AnEditOfEitherVcaReachesBothOrWithoutSendNone)
{
    constexpr int kTrack = 4, kGain = 9;
    // Whichever of the two slots the edit names, both messages must go out, slot 20 first, and
    // both words must change. The value 8000 + slot differs between the rounds, so the second one
    // cannot pass on what the first left.
    for (const int slot : { 20, 21 })
    {
        SCOPED_TRACE (slot);
        ASSERT_TRUE (hub->setModuleParameter (kTrack, slot, kGain, 8000 + slot, true));
        const auto sent = drainOpcode (CommandOpcode::writeModuleWords);
        ASSERT_EQ (sent.size(), 2u);
        EXPECT_EQ (byteOf (word1 (sent[0]), 1), kTrack);
        EXPECT_EQ (byteOf (word1 (sent[0]), 2), 20);
        EXPECT_EQ (byteOf (word1 (sent[1]), 2), 21);
        // From word 2 on the messages are the same; the slot number in the command word is what
        // tells them apart.
        for (int w = 2; w < kCommandMessageWords; ++w)
            EXPECT_EQ (sent[0].words[w], sent[1].words[w]);
        EXPECT_EQ (workingCopy().getChunkWord (kTrack, 20, kGain), 8000 + slot);
        EXPECT_EQ (workingCopy().getChunkWord (kTrack, 21, kGain), 8000 + slot);
    }
    ASSERT_TRUE (hub->setModuleParameter (kTrack, 20, kGain, 3000, false));
    EXPECT_TRUE (drainOpcode (CommandOpcode::writeModuleWords).empty());
    EXPECT_EQ (workingCopy().getChunkWord (kTrack, 20, kGain), 3000);
}

TEST_F (HubEdits, AVcaEditWithRoomForOnlyOneMessageSendsNeitherAndIsTakenBack)
{
    constexpr int kTrack = 2, kGain = 9;
    // Without sending, this brings both slots to 5000. The refused edit below names slot 21 only,
    // yet slot 20 is checked too, because taking back just the named slot would leave the pair
    // unequal.
    ASSERT_TRUE (hub->setModuleParameter (kTrack, 20, kGain, 5000, false));
    fillRing (1);
    EXPECT_FALSE (hub->setModuleParameter (kTrack, 21, kGain, 9000, true));
    EXPECT_EQ (workingCopy().getChunkWord (kTrack, 20, kGain), 5000);
    EXPECT_EQ (workingCopy().getChunkWord (kTrack, 21, kGain), 5000);
    EXPECT_TRUE (drainOpcode (CommandOpcode::writeModuleWords).empty());
}

TEST_F (HubEdits, EffectEditsAddressTheSlotOfTheirOwnerAndIndex)
{
    struct Case
    {
        int owner, index, slot;
    };
    // Owner 0 has four effects in slots 66 to 69, and a track has two in slots 48 and 49. An index
    // past the owner's last one, 4 for owner 0 or 2 for a track, is refused without a message.
    for (const auto& c : { Case { 0, 0, 66 }, Case { 0, 1, 67 }, Case { 0, 2, 68 }, Case { 0, 3, 69 }, Case { 5, 0, 48 },
                           Case { 5, 1, 49 } })
    {
        SCOPED_TRACE (c.slot);
        ASSERT_TRUE (hub->setEffectParameter (c.owner, c.index, 9, 4321));
        const auto sent = drainOpcode (CommandOpcode::writeModuleWords);
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (byteOf (word1 (sent[0]), 1), c.owner);
        EXPECT_EQ (byteOf (word1 (sent[0]), 2), c.slot);
        EXPECT_EQ (workingCopy().getChunkWord (c.owner, c.slot, 9), 4321);
    }
    EXPECT_FALSE (hub->setEffectParameter (0, 4, 9, 1));
    EXPECT_FALSE (hub->setEffectParameter (3, 2, 9, 1));
    EXPECT_TRUE (drain().empty());
}

TEST_F (HubEdits, ARefusedEffectEditLeavesTheWorkingCopyAsTheEngineHasIt)
{
    ASSERT_TRUE (hub->setEffectParameter (0, 2, 9, 1111));
    fillRing();
    EXPECT_FALSE (hub->setEffectParameter (0, 2, 9, 2222));
    // A refused module edit goes into the same counter as a refused effect edit, so the total is
    // 2.
    EXPECT_FALSE (hub->setModuleParameter (3, 10, 7, 2222, true));
    EXPECT_EQ (workingCopy().getChunkWord (0, 68, 9), 1111);
    EXPECT_EQ (hub->getRefusedEdits(), 2);
}

/** The module data pieces of one image: each piece's word count and the image's bytes. */
struct Pieces
{
    // The data words of each piece in the order sent. The fields below are overwritten by each
    // piece and end up as those of the last one; opcode 0 and the -1 values mean that no piece was
    // found.
    std::vector<int> words;
    int opcode = 0, owner = -1, level = -1, type = -1;
};

Pieces piecesOf (const std::vector<CommandMessage>& messages)
{
    Pieces p;
    for (const auto& m : messages)
        if (opcodeOf (m) == CommandOpcode::moduleData || opcodeOf (m) == CommandOpcode::moduleDataRaw)
        {
            p.opcode = static_cast<int> (opcodeOf (m));
            p.owner = byteOf (word1 (m), 1);
            p.level = byteOf (word1 (m), 2);
            p.type = byteOf (word1 (m), 3);
            // Byte 1 of the first payload word gives the piece's size, and 4 is taken off to get
            // the data words. A size of 62 is thus 58 words of data.
            p.words.push_back (byteOf (m.words[kMessagePayloadWord], 1) - 4);
        }
    return p;
}

TEST_F (HubEdits, SetEffectTypePublishesItsParametersAndSendsTheModuleInPieces)
{
    using namespace EffectSlotLayout;
    constexpr int kTrack = 7, kNewKind = 28;
    // The third argument chooses the opcode: true sends the image as moduleDataRaw, false as
    // moduleData. The fourth resets the effect to the defaults of its kind. A kind of -1 keeps the
    // one the slot has.
    ASSERT_TRUE (hub->setEffectType (kTrack, 1, true, true, kNewKind));
    const auto sent = drain();
    const Pieces p = piecesOf (sent);
    ASSERT_FALSE (p.words.empty());
    EXPECT_EQ (p.opcode, static_cast<int> (CommandOpcode::moduleDataRaw));
    EXPECT_EQ (p.owner, kTrack);
    EXPECT_EQ (p.level, 1);
    EXPECT_EQ (p.type, 49);
    int total = 0;
    for (const int w : p.words)
    {
        EXPECT_LE (w, 58);
        total += w;
    }
    // The pieces together must carry the complete image. They count 16-bit words while the size is
    // in bytes, hence the 2.
    EXPECT_EQ (2 * total, getModuleEngineStateSize (49));

    const int16_t* record = program (kTrack).getInsertEffectRecord (1);
    // Word 11 of an effect record holds the kind in its high byte. The host parameter for the kind
    // counts from 22, so kind 28 shows as 6.
    EXPECT_EQ ((static_cast<uint16_t> (record[11]) >> 8) & 0xFF, kNewKind);
    EXPECT_FLOAT_EQ (hub->getParameterValue (852 + kTrack - 1), float (kNewKind - 22));
    const int first = fxSlotFirstParameterId (kTrack - 1, 1);
    // Of the effect's twelve parameters, the last is the dry/wet amount from word 9 and the one
    // before it the bypass from word 7. The ten before those belong to the kind, and the ones it
    // does not use must read 0 instead of keeping values of the previous effect.
    EXPECT_FLOAT_EQ (hub->getParameterValue (first + 11), record[9] / 16256.0f);
    EXPECT_FLOAT_EQ (hub->getParameterValue (first + 10), record[7] != 0 ? 1.0f : 0.0f);
    for (int i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ (hub->getParameterValue (first + i),
                         i < fxParameterCount (kNewKind) ? fxParameterValue (record, kNewKind, i) : 0.0f)
            << i;

    // The kit's send return 1, reset to the kind it has, without the variant flag.
    ASSERT_TRUE (hub->setEffectType (0, 2, false, true, -1));
    // Effect 2 of owner 0 has section record 68 in the project preset, and its kind shows in
    // parameter 834.
    const Pieces kit = piecesOf (drain());
    EXPECT_EQ (kit.opcode, static_cast<int> (CommandOpcode::moduleData));
    EXPECT_EQ (kit.owner, 0);
    EXPECT_EQ (kit.level, 2);
    const int16_t* kitRecord = workingCopy().getProjectPreset().getSectionRecord (68);
    EXPECT_FLOAT_EQ (hub->getParameterValue (834), float (((static_cast<uint16_t> (kitRecord[11]) >> 8) & 0xFF) - 22));
}

TEST_F (HubEdits, ARefusedEffectTypeChangeKeepsTheOldKindAndItsParameters)
{
    constexpr int kTrack = 3;
    const int first = EffectSlotLayout::fxSlotFirstParameterId (kTrack - 1, 0);
    // The record is copied because the getter returns a pointer into the working copy. Comparing
    // through the pointer alone would compare the data with itself.
    std::vector<int16_t> record (program (kTrack).getInsertEffectRecord (0), program (kTrack).getInsertEffectRecord (0) + 40);
    std::vector<float> parameters;
    for (int i = 0; i < 12; ++i)
        parameters.push_back (hub->getParameterValue (first + i));
    const float kind = hub->getParameterValue (836 + kTrack - 1);

    // The image takes two pieces: room for one is no room.
    fillRing (1);
    EXPECT_FALSE (hub->setEffectType (kTrack, 0, true, true, 40));
    EXPECT_TRUE (std::equal (record.begin(), record.end(), program (kTrack).getInsertEffectRecord (0)));
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ (hub->getParameterValue (first + i), parameters[static_cast<size_t> (i)]) << i;
    EXPECT_FLOAT_EQ (hub->getParameterValue (836 + kTrack - 1), kind);
    // Not even the one piece that would have fitted may be in the ring, since the engine would be
    // left with half an image.
    EXPECT_TRUE (piecesOf (drain()).words.empty());
}

/** The (owner, instance) of each module image sent, in order, with its piece count. */
std::vector<std::array<int, 3>> imagesOf (const std::vector<CommandMessage>& messages)
{
    std::vector<std::array<int, 3>> images;
    // False between images. The first piece found then starts a new entry, and the following ones
    // add to its count until a piece is marked as the last. Pieces of two images mixed together
    // would therefore be counted wrongly, which the tests would notice.
    bool open = false;
    for (const auto& m : messages)
        if (opcodeOf (m) == CommandOpcode::moduleData || opcodeOf (m) == CommandOpcode::moduleDataRaw)
        {
            const uint32_t header = m.words[kMessagePayloadWord];
            if (! open)
                images.push_back ({ byteOf (word1 (m), 1), byteOf (header, 0), 0 });
            ++images.back()[2];
            open = byteOf (header, 2) == 0; // the last piece closes the image
        }
    return images;
}

// The cast to unsigned comes before the shift so that a word with its top bit set does not bring
// sign bits along. A word of 0x1C01 gives kind 28 and instance 1.
int kindOf (const int16_t* record) { return (static_cast<uint16_t> (record[11]) >> 8) & 0xFF; }

// A strip's two effects copied, swapped or moved: the records (each keeping
// its own headers and instance, the other's settings), the kind and host
// parameters, and one image per changed effect sent back to back.
TEST_F (HubEdits, AStripsEffectsAreCopiedSwappedOrMovedWithTheirSettings)
{
    using namespace EffectSlotLayout;
    struct Case
    {
        const char* name;
        // Operation 1 moves, 2 copies and 3 swaps.
        int owner, operation, from, to;
        int kind0, kind1; // after, with effect 0 a Delay and effect 1 a Comp before
        // The effects whose images must be sent, in order. A copy sends its destination alone; a
        // swap sends effect 0 first even when it is asked from 1 to 0.
        std::vector<int> sentInstances;
    };
    const Case cases[] = {
        { "track 4 copy 0 to 1", 4, 2, 0, 1, 28, 28, { 1 } },
        { "track 4 copy 1 to 0", 4, 2, 1, 0, 63, 63, { 0 } },
        { "track 4 swap", 4, 3, 0, 1, 63, 28, { 0, 1 } },
        // The Delay leaving effect 0 goes first: its delay lines are then free.
        { "track 4 move 0 to 1", 4, 1, 0, 1, 22, 28, { 0, 1 } },
        { "master swap", 0, 3, 1, 0, 63, 28, { 0, 1 } },
        { "track 4 swap from the Comp", 4, 3, 1, 0, 63, 28, { 0, 1 } },
    };
    // The word of the Delay's parameter 3 within the record, whose parameter words start at 10. A
    // distinct 5000 is put there to see the setting travel with the effect.
    const int timeWord = 10 + fxParameterWordIndex (28, 3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The owner counts tracks from 1 and uses 0 for the master, while the parameter ids count
        // strips from 0 and place the master at 18.
        const int strip = c.owner == 0 ? 18 : c.owner - 1;
        const int kindIds[2] = { c.owner == 0 ? 832 : 836 + c.owner - 1, c.owner == 0 ? 833 : 852 + c.owner - 1 };
        // Sets up the same pair before each case, a Delay in effect 0 and a Comp in effect 1, so a
        // case does not depend on what the one before left behind.
        ASSERT_TRUE (hub->setEffectType (c.owner, 0, false, true, 28));
        ASSERT_TRUE (hub->setEffectType (c.owner, 1, false, true, 63));
        ASSERT_TRUE (hub->setEffectParameter (c.owner, 0, timeWord, 5000));
        ASSERT_TRUE (hub->setEffectParameter (c.owner, 1, 7, 1)); // the Comp bypassed
        drain();
        const auto record = [&] (int e) -> int16_t* {
            return c.owner == 0 ? workingCopy().getProjectPreset().getSectionRecord (66 + e)
                                : program (c.owner).getInsertEffectRecord (e);
        };
        const std::vector<int16_t> delay (record (0), record (0) + 40), comp (record (1), record (1) + 40);

        ASSERT_TRUE (hub->moveCopySwapEffects (c.operation, c.owner, c.from, c.to));
        const int kinds[2] = { c.kind0, c.kind1 };
        for (int e = 0; e < 2; ++e)
        {
            SCOPED_TRACE (e);
            const int16_t* r = record (e);
            EXPECT_EQ (kindOf (r), kinds[e]);
            const std::vector<int16_t>& before = e == 0 ? delay : comp;
            // The first three words and the low byte of word 11 belong to the place in the strip
            // and not to the effect, so they must stay. Taking them along would leave the record
            // with the other place's instance.
            EXPECT_TRUE (std::equal (r, r + 3, before.begin())) << "its own header";
            EXPECT_EQ (r[11] & 0xFF, before[11] & 0xFF) << "its own instance in the held unit";
            if (kinds[e] == 28)
            {
                EXPECT_EQ (r[timeWord], 5000) << "the Delay's time came along";
            }
            if (kinds[e] == 63)
            {
                EXPECT_EQ (r[7], 1) << "the Comp stays bypassed";
            }
            EXPECT_FLOAT_EQ (hub->getParameterValue (kindIds[e]), float (kinds[e] - 22));
            if (c.operation == 2 && e == c.from)
                continue; // a copy's source is left as it was
            const int first = fxSlotFirstParameterId (strip, e);
            EXPECT_FLOAT_EQ (hub->getParameterValue (first + kBypassParameter), r[7] != 0 ? 1.0f : 0.0f);
            for (int i = 0; i < fxParameterCount (kinds[e]) && i < kBypassParameter; ++i)
                EXPECT_FLOAT_EQ (hub->getParameterValue (first + i), fxParameterValue (r, kinds[e], i)) << i;
        }
        std::vector<int> instances;
        for (const auto& image : imagesOf (drain()))
        {
            EXPECT_EQ (image[0], c.owner);
            EXPECT_EQ (image[2], 2) << "a whole image";
            // In this table an image is two pieces. Another count would mean a missing piece, or
            // pieces of two images that were run together.
            instances.push_back (image[1]);
        }
        EXPECT_EQ (instances, c.sentInstances);
    }
}

// A host's value on an insert effect, set off the message thread, is what
// the effect's re-publish (each kit push makes one) reads from its record and
// gives the host back, quantised as the effect's parameter is; the EQ's three
// switches keep what was set rather than the kind's defaults, which a new
// effect of the kind still gets.
TEST_F (HubEdits, AHostSetInsertEffectValueIsInTheRecordTheEffectsRepublishReads)
{
    using namespace EffectSlotLayout;
    struct Case
    {
        int track, effect, kind, n;
        // What the host gets back after the value has gone through the record. 0.7 * 16256 =
        // 11379.2 is cut to 11379; with 9 steps 0.7 gives 6.3 and so 6/9; a switch has range 1, so
        // 0.7 becomes 0. The value 0.25 is 4064 of 16256 and comes back unchanged.
        float value, readBack;
    };
    const Case cases[] = {
        { 2, 0, 24, 0, 0.7f, 11379.0f / 16256.0f },  // Chorus, continuous
        { 2, 0, 24, 11, 0.7f, 11379.0f / 16256.0f }, // its dry/wet
        { 5, 1, 63, 3, 0.25f, 0.25f },               // Comp
        { 9, 0, 28, 4, 0.7f, 11379.0f / 16256.0f },  // Delay
        { 9, 0, 28, 1, 0.0f, 0.0f },                 // a Delay switch
        { 9, 1, 28, 0, 0.7f, 0.0f },                 // a switch below 1 is off
        { 16, 0, 23, 0, 0.6f, 9.0f / 15.0f },        // Crush, 15 steps
        { 16, 0, 23, 1, 0.7f, 6.0f / 9.0f },         // Crush, 9 steps
        { 4, 0, 63, 10, 1.0f, 1.0f },                // bypass
        { 4, 1, 40, 5, 0.25f, 0.25f },               // Phaser
        { 12, 1, 34, 0, 0.7f, 11379.0f / 16256.0f }, // EQ, continuous
        { 12, 1, 34, 2, 0.0f, 0.0f },                // the EQ's switches
        { 12, 0, 34, 6, 0.0f, 0.0f },
        { 13, 0, 34, 9, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("track " + std::to_string (c.track) + " effect " + std::to_string (c.effect) + " kind "
                      + std::to_string (c.kind) + " n " + std::to_string (c.n));
        ASSERT_TRUE (hub->setEffectType (c.track, c.effect, true, true, c.kind));
        const int id = fxSlotFirstParameterId (c.track - 1, c.effect) + c.n;
        ASSERT_NE (processor->getParameter (id), c.value) << "a value the effect does not start with";
        // The host's own thread: the working copy follows on the message thread.
        std::thread host ([&] { processor->setParameter (id, c.value); });
        host.join();
        // Until the re-publish the host still reads exactly what it set; the rounding to the
        // parameter's steps comes with the record.
        ASSERT_FLOAT_EQ (processor->getParameter (id), c.value);

        // Keeps the kind and does not reset it. The message loop has not run since the host's
        // thread ended, so this call has to bring the owed value into the record itself before it
        // reads it; otherwise the old setting would be published over the host's.
        ASSERT_TRUE (hub->setEffectType (c.track, c.effect, true, false, -1));
        EXPECT_FLOAT_EQ (processor->getParameter (id), c.readBack) << "re-published";
        const int16_t* record = program (c.track).getInsertEffectRecord (c.effect);
        const int word = 10 + fxParameterWordIndex (c.kind, c.n);
        EXPECT_EQ (record[word], static_cast<int16_t> (c.value * static_cast<float> (fxParameterRange (c.kind, c.n))));
        // The mirror owed no longer comes late with the value the re-publish replaced.
        hub->flushDeferredMirrors();
        EXPECT_FLOAT_EQ (processor->getParameter (id), c.readBack) << "after the mirrors";
        drain();
    }

    // A new EQ starts with its switches on.
    ASSERT_TRUE (hub->setEffectType (12, 1, true, true, -1));
    for (int n : { 2, 6, 9 })
        EXPECT_FLOAT_EQ (processor->getParameter (fxSlotFirstParameterId (11, 1) + n), 1.0f) << n;
    drain();
}

// A swap whose two images find room for one only sends neither and changes
// nothing; effects outside a strip's pair are no edit at all.
TEST_F (HubEdits, AStripsEffectsChangeTogetherOrNotAtAll)
{
    constexpr int kTrack = 5;
    ASSERT_TRUE (hub->setEffectType (kTrack, 0, false, true, 28));
    ASSERT_TRUE (hub->setEffectType (kTrack, 1, false, true, 63));
    drain();
    const std::vector<int16_t> first (program (kTrack).getInsertEffectRecord (0), program (kTrack).getInsertEffectRecord (0) + 40);
    // Two images of two pieces each need four slots. With three, the first image would fit and the
    // second would not, so the room has to be checked for both together.
    fillRing (3);
    EXPECT_FALSE (hub->moveCopySwapEffects (3, kTrack, 0, 1));
    EXPECT_TRUE (std::equal (first.begin(), first.end(), program (kTrack).getInsertEffectRecord (0)));
    EXPECT_EQ (kindOf (program (kTrack).getInsertEffectRecord (1)), 63);
    EXPECT_FLOAT_EQ (hub->getParameterValue (836 + kTrack - 1), 28.0f - 22.0f);
    EXPECT_FLOAT_EQ (hub->getParameterValue (852 + kTrack - 1), 63.0f - 22.0f);
    EXPECT_EQ (hub->getRefusedEdits(), 1);
    EXPECT_TRUE (imagesOf (drain()).empty());

    struct Bad
    {
        int operation, owner, from, to;
    };
    // Operations 0 and 4 lie outside 1 to 3, an effect cannot be copied onto itself, a track has
    // no effect 2, and owners 17 and -1 do not exist.
    for (const auto& b : { Bad { 0, kTrack, 0, 1 }, Bad { 4, kTrack, 0, 1 }, Bad { 2, kTrack, 0, 0 }, Bad { 2, kTrack, 1, 2 },
                           Bad { 2, 17, 0, 1 }, Bad { 2, -1, 0, 1 } })
        EXPECT_FALSE (hub->moveCopySwapEffects (b.operation, b.owner, b.from, b.to))
            << b.operation << " " << b.owner << " " << b.from << " " << b.to;
    EXPECT_TRUE (drain().empty());
    EXPECT_EQ (kindOf (program (kTrack).getInsertEffectRecord (0)), 28);
}

//==============================================================================
// Modules and cables.

TEST_F (HubEdits, NewCablesStartWithTheirDefaultAmountAndReachTheEngine)
{
    constexpr int kTrack = 6;
    struct Case
    {
        int source, output, destination, input, amount;
    };
    // The starting amount depends on the input the cable goes to: 16256 is the full amount and
    // 4064 a quarter of it, which the normalised getter gives as 0.25.
    for (const auto& c : { Case { 22, 0, 10, 1, 4064 }, Case { 22, 0, 40, 2, 4064 }, Case { 22, 0, 10, 0, 16256 },
                           Case { 23, 0, 1, 1, 16256 } })
    {
        SCOPED_TRACE (testing::Message() << c.destination << ":" << c.input);
        const int index = hub->addConnection (kTrack, c.source, c.output, c.destination, c.input);
        ASSERT_GE (index, 0);
        const int key = static_cast<int> (connectionKeyOf (c.source, c.output, 0, c.destination, c.input));
        EXPECT_EQ (hub->getConnectionAmount (kTrack, key), c.amount);
        EXPECT_FLOAT_EQ (hub->getConnectionAmountNormalised (kTrack, key), c.amount / 16256.0f);
        const auto sent = drainOpcode (CommandOpcode::setConnection);
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (sent[0].words[0], 20u);
        EXPECT_EQ (byteOf (word1 (sent[0]), 1), kTrack);
        // The command word carries the cable's index in the program, the same number that
        // addConnection returned.
        EXPECT_EQ (byteOf (word1 (sent[0]), 3), index);
        int16_t words[8] = {};
        ASSERT_TRUE (encodeConnection (*program (kTrack).getConnectionManager().getConnection (index), words, 8, 0));
        // The encoded cable is eight 16-bit words, packed two to a message word with the earlier
        // one in the low half. With the command word that makes 4 + 16 = 20 bytes.
        for (int w = 0; w < 4; ++w)
            EXPECT_EQ (sent[0].words[2 + w],
                       static_cast<uint16_t> (words[2 * w]) | uint32_t (static_cast<uint16_t> (words[2 * w + 1])) << 16);
    }
    // A key that no cable has reads as amount 0, so 0 alone does not tell whether a cable exists.
    EXPECT_EQ (hub->getConnectionAmount (kTrack, 0x7FFFFFF), 0);
    EXPECT_FLOAT_EQ (hub->getConnectionAmountNormalised (kTrack, 0x7FFFFFF), 0.0f);
}

TEST_F (HubEdits, CableAmountAndPolarityAreStoredAsSentAndAnUnknownKeyChangesNothing)
{
    constexpr int kTrack = 8;
    const int index = hub->addConnection (kTrack, 22, 0, 10, 0);
    ASSERT_GE (index, 0);
    const int key = static_cast<int> (connectionKeyOf (22, 0, 0, 10, 0));
    drain();

    ASSERT_TRUE (hub->setConnectionAmount (kTrack, key, -2000));
    auto sent = drainOpcode (CommandOpcode::setConnectionAmount);
    ASSERT_EQ (sent.size(), 1u);
    // The amount is signed in the low 16 bits, where -2000 is 0xF830. Without the cast to int16_t
    // it would read as 63536.
    EXPECT_EQ (static_cast<int16_t> (sent[0].words[2] & 0xFFFF), -2000);
    EXPECT_EQ (hub->getConnectionAmount (kTrack, key), -2000);

    ASSERT_TRUE (hub->setConnectionPolarity (kTrack, key, 2));
    sent = drainOpcode (CommandOpcode::setConnectionMode);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].words[2] & 0xFFFF, 2u);
    EXPECT_EQ (hub->getConnectionPolarity (kTrack, key), 2);

    // A value the two-bit field cannot hold is refused, not cut to another.
    EXPECT_FALSE (hub->setConnectionPolarity (kTrack, key, 5));
    // Cut to two bits, 5 would have become 1, so the 2 that is still here shows that nothing was
    // written.
    EXPECT_EQ (hub->getConnectionPolarity (kTrack, key), 2);

    // Output 1 of slot 22 to input 3 of slot 11 has not been connected by this test. An edit of it
    // must fail on the lookup, before anything is sent.
    const int unknown = static_cast<int> (connectionKeyOf (22, 1, 0, 11, 3));
    EXPECT_FALSE (hub->setConnectionAmount (kTrack, unknown, 100));
    EXPECT_FALSE (hub->setConnectionPolarity (kTrack, unknown, 1));
    EXPECT_EQ (hub->getConnectionPolarity (kTrack, unknown), 0);
    EXPECT_TRUE (drain().empty());
}

TEST_F (HubEdits, RefusedCableEditsLeaveTheProgramsCablesAsTheyWere)
{
    constexpr int kTrack = 9;
    const int index = hub->addConnection (kTrack, 22, 0, 10, 0);
    ASSERT_GE (index, 0);
    const int key = static_cast<int> (connectionKeyOf (22, 0, 0, 10, 0));
    const int count = program (kTrack).getConnectionCount();
    // From here on the ring takes nothing, and the four kinds of cable edit are tried in turn.
    // Each changes the program first or not at all, but must leave it as the engine knows it, and
    // each adds one to the refused count.
    fillRing();

    EXPECT_EQ (hub->addConnection (kTrack, 23, 0, 11, 0), -1);
    EXPECT_EQ (program (kTrack).getConnectionCount(), count);
    EXPECT_FALSE (hub->removeConnection (kTrack, 22, 0, 10, 0));
    EXPECT_EQ (program (kTrack).getConnectionCount(), count);
    EXPECT_EQ (hub->getConnectionAmount (kTrack, key), 16256);
    EXPECT_FALSE (hub->setConnectionAmount (kTrack, key, 10));
    EXPECT_EQ (hub->getConnectionAmount (kTrack, key), 16256);
    EXPECT_FALSE (hub->setConnectionPolarity (kTrack, key, 1));
    EXPECT_EQ (hub->getConnectionPolarity (kTrack, key), 0);
    EXPECT_EQ (hub->getRefusedEdits(), 4);

    drain();
    ASSERT_TRUE (hub->removeConnection (kTrack, 22, 0, 10, 0));
    const auto sent = drainOpcode (CommandOpcode::removeConnection);
    ASSERT_EQ (sent.size(), 1u);
    // The index is still the one the cable got when it was added, so the refused add and remove
    // did not shift the program's cables.
    EXPECT_EQ (byteOf (word1 (sent[0]), 3), index);
    EXPECT_EQ (program (kTrack).getConnectionCount(), count - 1);
}

/** A module slot the track's program does not hold. */
int freeSlot (QMXProgramPreset& p, int type)
{
    for (int slot = 0; slot < 45; ++slot)
    {
        int length = 0;
        const int16_t* record = p.getRecord (slot, length);
        // A negative word 3 marks a slot that the program does not hold. The length is checked
        // first, so a shorter record is not read past its end.
        if (moduleTypeOfSlot (slot) == type && record != nullptr && length > 3 && record[3] < 0)
            return slot;
    }
    return -1;
}

TEST_F (HubEdits, AnAddedModuleIsSentWholeAndARefusedOneIsTakenOutAgain)
{
    constexpr int kTrack = 10, kLfo = 8;
    const int slot = freeSlot (program (kTrack), kLfo);
    ASSERT_GE (slot, 0);
    const int modules = program (kTrack).getModuleCount();

    fillRing();
    EXPECT_FALSE (hub->addModule (kTrack, slot, 0, 100, 100));
    EXPECT_EQ (program (kTrack).getModuleCount(), modules);
    // Searching again must find the same slot, which shows that the record was marked free again
    // and not just the module count put back.
    EXPECT_EQ (freeSlot (program (kTrack), kLfo), slot);
    drain();

    ASSERT_TRUE (hub->addModule (kTrack, slot, 0, 100, 100));
    EXPECT_EQ (program (kTrack).getModuleCount(), modules + 1);
    const Pieces p = piecesOf (drain());
    EXPECT_EQ (p.opcode, static_cast<int> (CommandOpcode::moduleDataRaw));
    EXPECT_EQ (p.owner, kTrack);
    EXPECT_EQ (p.type, kLfo);
    int total = 0;
    for (const int w : p.words)
        total += w;
    // As with an effect, the pieces count 16-bit words and the size is in bytes, so the whole
    // module must have been sent.
    EXPECT_EQ (2 * total, getModuleEngineStateSize (kLfo));

    // A refused removal keeps the module and its cables.
    ASSERT_GE (hub->addConnection (kTrack, slot, 0, 10, 0), 0);
    const int cables = program (kTrack).getConnectionCount();
    drain();
    fillRing();
    EXPECT_FALSE (proxy().guiRing().hasRoomFor (1));
    EXPECT_FALSE (hub->removeModule (kTrack, slot));
    EXPECT_EQ (program (kTrack).getModuleCount(), modules + 1);
    EXPECT_EQ (program (kTrack).getConnectionCount(), cables);
    drain();

    ASSERT_TRUE (hub->removeModule (kTrack, slot));
    const auto sent = drainOpcode (CommandOpcode::moduleSlot);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].words[0], 8u);
    // The removal names the module by track, kind and type in the command word and by its instance
    // in the payload, not by its slot number.
    EXPECT_EQ (word1 (sent[0]), 0x22u | uint32_t (kTrack) << 8 | uint32_t (moduleKindOfSlot (slot)) << 16 | uint32_t (kLfo) << 24);
    EXPECT_EQ (sent[0].words[2], static_cast<uint32_t> (moduleInstanceOfSlot (slot)));
    EXPECT_EQ (program (kTrack).getConnectionCount(), cables - 1);
    // The module is gone, so a second removal has nothing to do and reports that.
    EXPECT_FALSE (hub->removeModule (kTrack, slot));
}

TEST_F (HubEdits, TheEnvelopeGateCableGoesToTheAmplitudeEnvelope)
{
    constexpr int kTrack = 11;   // drum 11 is track 12
    auto& p = program (kTrack + 1);
    // The envelope that drives a Vca.
    int envelope = -1;
    for (int i = 0; i < p.getConnectionCount() && envelope < 0; ++i)
    {
        const Connection& c = p.getConnectionRecords()[i];
        // Module type 6 is the envelope and 7 the Vca. The program may hold several envelopes, and
        // the one with a cable to a Vca is the amplitude envelope.
        if (moduleTypeOfSlot (connectionSourceSlot (c)) == 6 && moduleTypeOfSlot (connectionDestSlot (c)) == 7)
            envelope = connectionSourceSlot (c);
    }
    ASSERT_GE (envelope, 0) << "the default program has an amplitude envelope";
    // Counts the cables from output 5 of slot 0 to input 5 of that envelope. Counting instead of
    // looking for one also shows a doubled cable.
    auto gates = [&] {
        int n = 0;
        for (int i = 0; i < p.getConnectionCount(); ++i)
        {
            const Connection& c = p.getConnectionRecords()[i];
            n += connectionSourceSlot (c) == 0 && connectionSourcePort (c) == 5 && connectionDestSlot (c) == envelope
                     && connectionDestInput (c) == 5
                     ? 1
                     : 0;
        }
        return n;
    };
    // The default program may already have such a cable. It is taken out first, so the test starts
    // without one and the connect below has to make it.
    while (gates() > 0)
        ASSERT_TRUE (hub->disconnectEnvelopeGate (kTrack));
    EXPECT_FALSE (hub->disconnectEnvelopeGate (kTrack));
    ASSERT_TRUE (hub->connectEnvelopeGate (kTrack));
    EXPECT_EQ (gates(), 1);
    // The drain also takes out the removal messages from the loop above, but counts just the new
    // cable.
    EXPECT_EQ (drainOpcode (CommandOpcode::setConnection).size(), 1u);
    ASSERT_TRUE (hub->disconnectEnvelopeGate (kTrack));
    EXPECT_EQ (gates(), 0);
}

//==============================================================================
// Objects handed to the engine.

class CountingPreview : public SamplePreviewSource
{
public:
    void prepare (int, double) override {}
    void release() override {}
    void setNextReadPosition (int64_t p) override { mPosition = p; }
    int64_t getNextReadPosition() const override { return mPosition; }
    // Far longer than the few blocks the tests render, so a preview does not reach its end by
    // itself.
    int64_t getTotalLength() const override { return 1 << 20; }
    void getNextAudioBlock (float* const* channels, int n, int start, int count) override
    {
        for (int c = 0; c < n; ++c)
            for (int i = 0; i < count; ++i)
                channels[c][start + i] = 0.01f;
        mPosition += count;
        reads.fetch_add (1);
    }
    std::atomic<int> reads { 0 };

private:
    int64_t mPosition = 0;
};

class HubObjects : public HubEdits
{
protected:
    // Renders blocks on the test's own thread. With the dispatcher's polling stopped, this is how
    // the engine comes to take messages from the ring, so a test decides exactly when a hand-over
    // is seen.
    void render (int blocks)
    {
        juce::AudioBuffer<float> buffer (34, 32);
        juce::MidiBuffer midi;
        for (int i = 0; i < blocks; ++i)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
        }
    }
};

TEST_F (HubObjects, AReplacedPreviewLivesUntilTheEngineHasLetItGoAndARefusedOneIsNotKept)
{
    processor->prepareToPlay (44100.0, 32);
    auto first = std::make_shared<CountingPreview>();
    first->setActive (true);
    // Watches the object without keeping it alive, so it can tell whether somebody else still
    // holds it after the test has let go.
    std::weak_ptr<CountingPreview> firstAlive = first;
    ASSERT_TRUE (hub->sendObjectToEngine (first));
    const auto sent = drain();
    ASSERT_EQ (sent.size(), 1u);
    // The message carries the object's address as two 32-bit words, the low half first. It does
    // not carry ownership, so the hub has to keep the object alive for as long as the engine may
    // use it.
    const auto bits = static_cast<uint64_t> (reinterpret_cast<uintptr_t> (first.get()));
    EXPECT_EQ (sent[0].words[0], 12u);
    EXPECT_EQ (sent[0].words[1], 0xD3u | 0x0Fu << 8 | 12u << 16);
    EXPECT_EQ (sent[0].words[2], static_cast<uint32_t> (bits));
    EXPECT_EQ (sent[0].words[3], static_cast<uint32_t> (bits >> 32));
    // Give the engine the hand-over for real.
    ASSERT_TRUE (proxy().pushGuiMessage (sent[0]));
    render (4);
    EXPECT_GT (first->reads.load(), 0);
    // Drops the test's own reference; from here on the hub's is what keeps the preview alive.
    first.reset();
    EXPECT_FALSE (firstAlive.expired()) << "the hub keeps what the engine plays";

    // A refused hand-over: the new one stays the caller's alone, the old one plays on.
    fillRing();
    auto refused = std::make_shared<CountingPreview>();
    EXPECT_FALSE (hub->sendObjectToEngine (refused));
    // A count of 1 means that the hub took no reference to a preview the engine was not given.
    EXPECT_EQ (refused.use_count(), 1);
    drain();

    auto second = std::make_shared<CountingPreview>();
    second->setActive (true);
    ASSERT_TRUE (hub->sendObjectToEngine (second));
    // The new preview and the one it replaced are both held, because the message is still in the
    // ring and the engine plays the old one until it has read it.
    EXPECT_EQ (hub->heldPreviewSources(), 2);
    hub->releaseRetiredSources();
    EXPECT_FALSE (firstAlive.expired()) << "the engine has not taken the hand-over yet";

    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (! firstAlive.expired() && juce::Time::getMillisecondCounter() < deadline)
    {
        // A rendered block lets the engine take the new preview, and the call after it lets the
        // hub drop the old one. It may take more than one round, so the loop goes on until the
        // object is gone or 5 seconds have passed.
        render (1);
        hub->releaseRetiredSources();
    }
    EXPECT_TRUE (firstAlive.expired());
    EXPECT_EQ (hub->heldPreviewSources(), 1);
    const int reads = second->reads.load();
    render (2);
    EXPECT_GT (second->reads.load(), reads);
    // Handing over nothing ends the preview. The blocks after it give the engine the chance to
    // read that before its resources are released.
    ASSERT_TRUE (hub->sendObjectToEngine (nullptr));
    render (4);
    processor->releaseResources();
}

/** How many of this process's open files are `file`. */
int openCount (const juce::File& file)
{
    int n = 0;
    DIR* fds = ::opendir ("/proc/self/fd");
    // The -1 keeps a failed look from passing as no open file, since the tests compare with 0 or
    // 1.
    if (fds == nullptr)
        return -1;
    while (const dirent* entry = ::readdir (fds))
    {
        char target[4096] {};
        const auto path = std::string ("/proc/self/fd/") + entry->d_name;
        // Each entry in this directory is a link to an open file. readlink does not end the text
        // with a zero and returns its length, so the comparison uses that length.
        const auto length = ::readlink (path.c_str(), target, sizeof target - 1);
        if (length > 0 && file.getFullPathName() == juce::String::fromUTF8 (target, static_cast<int> (length)))
            ++n;
    }
    ::closedir (fds);
    return n;
}

TEST_F (HubObjects, ASampleStreamTheRingRefusesIsClosedAndOneLeftInItGoesWithTheKernel)
{
    const auto file = settings.settings().getSiblingFile ("hit.wav");
    {
        juce::AudioBuffer<float> hit (1, 441);
        hit.clear();
        hit.setSample (0, 0, 0.5f);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (hit, 0, hit.getNumSamples()));
    }
    // The writer has gone out of scope with its stream, so an open file counted later belongs to
    // the sample stream under test.
    ASSERT_EQ (openCount (file), 0);
    constexpr int kSampleKind = 3;
    int lengthMs = 0;

    fillRing();
    hub->loadSample (0, 0, 0, 0, kSampleKind, file, false, false, lengthMs);
    EXPECT_EQ (openCount (file), 0) << "the stream the ring refused is closed";
    // 441 samples at 44100 Hz last 10 ms. The length is reported even though the ring refused the
    // stream.
    EXPECT_EQ (lengthMs, 10);

    drain();
    hub->loadSample (0, 0, 0, 0, kSampleKind, file, false, false, lengthMs);
    EXPECT_EQ (openCount (file), 1) << "the stream waits in ring 1 for the engine";
    // No block renders before the instance goes.
    processor.reset();
    EXPECT_EQ (openCount (file), 0) << "the stream went with the kernel";
}

TEST_F (HubObjects, AHubThatGoesWhileTheEngineMayStillReadAPreviewNeverFreesIt)
{
    auto source = std::make_shared<CountingPreview>();
    std::weak_ptr<CountingPreview> alive = source;
    ASSERT_TRUE (hub->sendObjectToEngine (source));
    source.reset();
    // Nothing renders: the engine has not been seen to let it go.
    processor.reset();
    // The test gave up its reference, so the object is still alive only because it was kept on
    // purpose beyond the hub. Freeing it could take the memory from under an engine that was not
    // seen to let go.
    EXPECT_FALSE (alive.expired());
}

} // namespace
