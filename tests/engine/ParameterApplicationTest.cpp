// The kernel's parameter application, driven as the processor drives it: a
// write lands in the store, and a write to the kernel re-enters the
// application on the same thread before it returns.

#include "KernelTestSupport.h"
#include "ProgramLoadSupport.h"

#include "data/pattern/PatternRecords.h"
#include "engine/kernel/ParameterModelInterface.h"
#include "engine/kernel/ProductHooks.h"
#include "engine/sequencer/QMXPatternInfoCopier.h"
#include "engine/sequencer/SequencerEngine.h"
#include "modules/effects/EffectSlot.h"
#include "modules/parameters/ModuleParameters.h"
#include "vocabulary/Connection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
/** The processor's setParameterWithFlags: store, then the kernel. */
struct LoopbackProcessor : AudioProcessorInterface
{
    // Writes made by the kernel while it applies a parameter come back in here, nested inside the
    // outer call. The store is updated first, so the kernel reads the new value while it applies
    // it.
    void setParameterWithFlags (int id, float value, bool notifyGui, bool toKernel, bool controllerFeedback,
                                bool notifyHost, bool recordAutomation, bool force, bool allowLaneSelect,
                                bool kernelFlag, bool trackGesture) override
    {
        store->values[static_cast<size_t> (id)] = value;
        // Logged before the kernel is called, so a nested write stands after the write that caused
        // it.
        writes.push_back ({ id, value, { notifyGui, toKernel, controllerFeedback, notifyHost, recordAutomation, force,
                                         allowLaneSelect, kernelFlag, trackGesture } });
        // The kernel flag becomes the third argument of applyParameter; a write without toKernel
        // stops here and does not nest further.
        if (toKernel)
            kernel->applyParameter (id, value, kernelFlag ? 1 : 0);
    }
    void handleControllerEvent (int id, int status, int data1, int data2, int, int, int source) override
    {
        controllerEvents.push_back ({ id, status, data1, data2, source });
    }
    float getParameter (int id) override { return store->values[static_cast<size_t> (id)]; }

    /** The values written to id, in order. */
    std::vector<float> valuesOf (int id) const
    {
        std::vector<float> out;
        for (const auto& w : writes)
            if (w.id == id)
                out.push_back (w.value);
        return out;
    }

    // Both pointers are borrowed and must be set before the first write; ApplicationKernel points
    // them at itself and at its own reader.
    QMXSoftwareKernel* kernel = nullptr;
    MapReader* store = nullptr;
    std::vector<ParameterWrite> writes;
    std::vector<std::array<int, 5>> controllerEvents;
};

/** The processor's automation side: which ids have lanes on, and the re-sends. */
struct AutomationHost : ProductCommandHost
{
    void setControllerLed (int, int, bool, bool) override {}
    void showControllerText (const char*, int, bool, bool, bool, bool, int, int) override {}
    void showLoadedMessage (int) override {}
    void serviceControllerOwnership() override {}
    // Logs the request without writing a value, so a test sees just what the kernel asked for.
    void resendTrackParameter (int track, int kind) override { resends.emplace_back (track, kind); }
    void setUndoPending (int, bool) override {}
    /** The volumes of the 16 tracks. */
    bool isAutomatableTrackParameter (int id) override { return id >= 39 && id <= 54; }
    bool isParameterAutomationEnabled (int id) override { return enabled.count (id) != 0; }
    /** As the processor does: the volume lane's enable goes to 0. */
    void clearParameterAutomation (int id) override
    {
        cleared.push_back (id);
        // The lane is marked off before the write below re-enters the kernel, which then finds it
        // off already.
        enabled.erase (id);
        // Lane switches lie 39 to a track from 1751, and the volume is lane 2. Volume parameter 43
        // is track 4, so its switch is 1751 + 2 + 39 * 4 = 1909.
        processor->setParameterWithFlags (1751 + 2 + 39 * (id - 39), 0.0f, true, true, false, false, false, false,
                                          true, true, true);
    }

    AudioProcessorInterface* processor = nullptr;

    std::vector<std::pair<int, int>> resends;
    std::set<int> enabled;
    std::vector<int> cleared;
};

/** Hands out the targets a test sets and keeps what it is told. */
struct ScriptedModel : ParameterModelInterface
{
    // Keeps the arguments in call order, so a test can tell that nothing was stored as well as
    // what was.
    void storeValue (int id, float value, int32_t format) noexcept override
    {
        stored.push_back ({ id, value, format });
    }
    // Ignores the id and value: whichever parameter is set gets the same scripted targets. The
    // last two references are left as the caller set them.
    void toModuleMessages (int, float, ParameterTarget (&out)[kMaxTargets], int32_t& index, float&,
                           int32_t&) noexcept override
    {
        for (int i = 0; i < kMaxTargets; ++i)
            out[i] = targets[i];
        index = displayIndex;
    }
    int getSelectedTrack() const noexcept override { return selected; }
    void setSelectedTrack (int track) noexcept override { selected = track; }

    struct Stored
    {
        int id;
        float value;
        int32_t format;
    };
    ParameterTarget targets[kMaxTargets] {};
    // Index of the target whose display value is to be stored; -1 names none.
    int32_t displayIndex = -1;
    std::vector<Stored> stored;
    int selected = 0;

    ScriptedModel() { clear(); }
    void clear()
    {
        for (auto& t : targets)
            t.clear();
    }
};

// Logs the calls as text in one list, so the order between different kinds of call can be compared
// too.
struct EditStateLog : ControllerEditStateInterface
{
    void process() override {}
    void setCopyEraseMode (int mode) override { calls.push_back ("copyErase " + std::to_string (mode)); }
    void showPatternLength (int steps) override { calls.push_back ("length " + std::to_string (steps)); }
    void showCurrentPatternLength (int on) override { calls.push_back ("current " + std::to_string (on)); }
    std::vector<std::string> calls;
};

// A kernel that owns its processor, store, model, host and pattern fakes, wired so that its own
// writes come back to it. The fakes are members and so are built after the base class, which is
// why they are linked in the constructor's body.
class ApplicationKernel : public QMXSoftwareKernel
{
public:
    ApplicationKernel()
    {
        // These pointers come before initialise(), as a write made through the processor from
        // there on needs both the store and the kernel.
        processor.kernel = this;
        processor.store = &reader;
        host.processor = &processor;
        setProcessorLinks (&model, &processor, nullptr, &editState, nullptr);
        initialise();
        setProductHooks (&host, nullptr);
        attachKernel (&patterns, &reader);
        // Marks the thread that runs the test as the audio thread, so that set() can be called
        // from it directly.
        setAudioThread (juce::Thread::getCurrentThreadId());
    }

    /** A change as the processor makes it: stored, then applied. */
    void set (int id, float value, bool edit = true)
    {
        // The edit argument travels as the kernel flag: true is a change by the user, false a
        // re-send of a value. The processor also gets toKernel, without which nothing would be
        // applied.
        processor.setParameterWithFlags (id, value, true, true, false, false, false, false, true, edit, true);
    }
    float value (int id) { return reader.getParameterValue (id); }

    // Time in seconds as tap tempo sees it; it stands still unless a test moves it, so the gaps
    // between taps are exact.
    double clock = 100.0;
    LoopbackProcessor processor;
    MapReader reader;
    ScriptedModel model;
    AutomationHost host;
    EditStateLog editState;
    QMXPatternRecallInfoReader patterns;

protected:
    double tapClockSeconds() const noexcept override { return clock; }
};

class ParameterApplication : public ::testing::Test
{
protected:
    void SetUp() override
    {
        k = std::make_unique<ApplicationKernel>();
        // No bank and no pattern is requested at the start, which -1 stands for. A test that makes
        // k anew does not get these two values.
        k->reader.values[2557] = -1.0f;
        k->reader.values[2558] = -1.0f;
    }

    // Reading takes the events out: a second call gives just those posted since the first.
    std::vector<std::vector<uint32_t>> events() { return postedEvents (*k); }

    /** Every step of the track in (bank, pattern) holds a value in lane. */
    void giveLane (int bank, int pattern, int track, int lane)
    {
        k->patterns.setLaneValue (bank, pattern, track, 5, lane, 0, 0.5f);
        // The one is 64 bits wide so that the shift stays valid for lanes above 31.
        k->patterns.updateStepLaneMask (bank, pattern, track, 5, uint64_t (1) << lane, 0.5f);
    }

    std::unique_ptr<ApplicationKernel> k;
};

// Fills the fields in the order the kernel reads them. Kind 0 sets a module parameter by slot and
// parameter; kind 1 sets a cable's amount, with the source in the first pair and the destination
// in the second. The raw value must fit 16 bits, as 5000 does.
ParameterTarget target (int kind, int owner, int raw, int slot, int parameter, int slot2 = -1, int parameter2 = -1)
{
    ParameterTarget t;
    t.kindField = static_cast<uint16_t> (kind);
    const int fields[6] = { owner, raw, slot, parameter, slot2, parameter2 };
    for (int i = 0; i < 6; ++i)
        t.fields[i] = static_cast<int16_t> (fields[i]);
    return t;
}
} // namespace

TEST_F (ParameterApplication, RunsOnlyOnTheThreadTheProcessorMarks)
{
    EXPECT_TRUE (k->isOnAudioThread());
    bool elsewhere = true;
    std::thread other ([&] { elsewhere = k->isOnAudioThread(); });
    // Joined before the flag is read, so the two threads do not race on it.
    other.join();
    EXPECT_FALSE (elsewhere);
    k->setAudioThread (nullptr);
    EXPECT_FALSE (k->isOnAudioThread()) << "between blocks no thread is the audio thread";
}

TEST_F (ParameterApplication, ModuleWritesAndCableAmountsFollowTheModelsTargets)
{
    // Track 3 (owner 3, program 2) loads a program with a cable from
    // envelope 14 to Vca 20 input 1.
    AudioKernelProxy& proxy = k->kernelProxy();
    // The load is queued and rendering works the queue off, so blocks are run between the begin
    // and the data, and again after the end.
    std::vector<float> out (kOutputChannels * kEngineBlockFrames);
    ASSERT_TRUE (proxy.pushBeginProgramLoad (3));
    for (int i = 0; i < 12; ++i)
        k->renderBlock (nullptr, 0, kOutputChannels, out.data(), kEngineBlockFrames);
    pushSmallProgram (proxy, 3);
    ASSERT_TRUE (proxy.pushEndProgramLoad (3));
    for (int i = 0; i < 12; ++i)
        k->renderBlock (nullptr, 0, kOutputChannels, out.data(), kEngineBlockFrames);
    // Loading counts tracks from 1 and program() from 0, so track 3 is program 2.
    ASSERT_TRUE (k->program (2)->isBound());
    const Connection* envelopeToVca = k->program (2)->graph().findConnectionByKey (connectionKeyOf (14, 0, 0, 20, 1));
    ASSERT_NE (envelopeToVca, nullptr);
    // Rules out a cable that starts at 5000, with which the check after the write would prove
    // nothing.
    ASSERT_NE (connectionAmount (*envelopeToVca), 5000);

    // Owner 0 addresses the kit's own slots, read back through moduleRecord(); owner 3 addresses
    // the program of track 3.
    k->model.targets[0] = target (0, 0, 1, 66, EffectSlotId::Bypass);
    k->model.targets[1] = target (1, 3, 5000, 14, 0, 20, 1);
    k->model.displayIndex = 0;
    k->set (700, 1.0f);

    EXPECT_TRUE (isEffectSlotBypassed (*k->moduleRecord (66)));
    EXPECT_EQ (connectionAmount (*envelopeToVca), 5000);
    ASSERT_EQ (k->model.stored.size(), 1u) << "the display of the named target is stored";
    EXPECT_EQ (k->model.stored[0].id, 700);
    EXPECT_EQ (k->model.stored[0].value, 1.0f);

    // A target with a negative field ends the list: what follows is not written.
    k->model.stored.clear();
    k->model.clear();
    // Parameter -1 ends the list at its first entry. The bypass target behind it carries 0, so
    // slot 66 would lose its bypass if the list were read on, and the display index still names
    // entry 0 although nothing may be stored.
    k->model.targets[0] = target (0, 0, 0, 67, -1);
    k->model.targets[1] = target (0, 0, 0, 66, EffectSlotId::Bypass);
    k->set (700, 0.0f);
    EXPECT_TRUE (isEffectSlotBypassed (*k->moduleRecord (66)));
    EXPECT_TRUE (k->model.stored.empty());
}

TEST_F (ParameterApplication, TransportStartsPausesAndStopsTheSequencer)
{
    // Parameter 2569 holds the transport: 0 stops, 1 plays and 2 pauses.
    k->set (2569, 1.0f);
    EXPECT_EQ (k->sequencer().transportState(), SequencerEngine::kPlaying);
    EXPECT_TRUE (k->isSequencerPlaying());
    k->set (2569, 2.0f);
    EXPECT_EQ (k->sequencer().transportState(), SequencerEngine::kPaused);

    // Stopping gives the parameters the lanes moved their stored values again.
    giveLane (0, 0, 3, 7);
    // Playing first matters: the re-send of lane 7 on track 3 is expected from the step from
    // playing to stopped.
    k->set (2569, 1.0f);
    k->set (2569, 0.0f);
    EXPECT_EQ (k->sequencer().transportState(), SequencerEngine::kStopped);
    EXPECT_FALSE (k->isSequencerPlaying());
    EXPECT_EQ (k->host.resends, (std::vector<std::pair<int, int>> { { 3, 7 } }));
}

TEST_F (ParameterApplication, PlayPauseTogglesTheTransportAndStopStopsIt)
{
    struct Case
    {
        float transport;
        float expected;
    };
    for (const Case c : { Case { 1.0f, 2.0f }, Case { 0.0f, 1.0f }, Case { 2.0f, 1.0f } })
    {
        SCOPED_TRACE (c.transport);
        // Placed in the store without applying it, so the sequencer moves only through the write
        // the toggle makes.
        k->reader.values[2569] = c.transport;
        // The write itself toggles, even with the value 0. Playing becomes paused; stopped and
        // paused both become playing.
        k->set (2570, 0.0f);
        EXPECT_EQ (k->value (2569), c.expected);
        EXPECT_EQ (k->sequencer().transportState(), static_cast<int> (c.expected));
    }
    k->set (2571, 1.0f);
    EXPECT_EQ (k->value (2569), 0.0f);
    EXPECT_EQ (k->sequencer().transportState(), SequencerEngine::kStopped);
}

TEST_F (ParameterApplication, RequestedPatternIsSelectedOrPicksItsButtonInCopyMode)
{
    // The bank request is left in the store first; the pattern write that follows picks up both
    // and selects bank 2, pattern 5.
    k->reader.values[2557] = 2.0f;
    k->set (2558, 5.0f);
    EXPECT_EQ (k->sequencer().pattern(), 5);
    EXPECT_EQ (k->sequencer().bank(), 2);
    EXPECT_EQ (k->value (2556), 5.0f);

    k->set (2558, -1.0f);
    EXPECT_EQ (k->sequencer().pattern(), 5) << "-1 requests nothing";

    k->reader.values[3203] = 1.0f;
    k->set (2558, 7.0f);
    k->set (2557, 1.0f);
    EXPECT_EQ (k->sequencer().pattern(), 5);
    ASSERT_EQ (k->processor.controllerEvents.size(), 2u);
    // In copy mode a request turns into a press of its button: status 0x90 with the button's
    // number as first data byte, 7 for the pattern and 1 for the bank. The selection stays where
    // it was.
    EXPECT_EQ (k->processor.controllerEvents[0], (std::array<int, 5> { 2490, 0x90, 7, 0x40, 2 }));
    EXPECT_EQ (k->processor.controllerEvents[1], (std::array<int, 5> { 2480, 0x90, 1, 0x40, 2 }));
}

TEST_F (ParameterApplication, ArmingWhilePlayingPostsTheRecordSessionAndAsksForASnapshot)
{
    k->set (2568, 1.0f);
    EXPECT_TRUE (events().empty()) << "armed while stopped: no pass yet";

    // Only the stored transport says playing here; the sequencer itself has not been started.
    k->reader.values[2569] = 1.0f;
    k->set (2568, 1.0f);
    const auto posted = events();
    ASSERT_EQ (posted.size(), 1u);
    EXPECT_EQ (posted[0], (std::vector<uint32_t> { 8u, 0x2A53u }));
    // Either answer counts, as the copy may be finished by the time it is looked at.
    EXPECT_TRUE (k->patternCopier().isSnapshotPending() || k->patternCopier().completedCopies() > 0);

    // Playing with recording armed starts the pass the same way.
    k->set (2569, 1.0f);
    EXPECT_EQ (events().size(), 1u);
    // Pause disarms.
    k->set (2569, 2.0f);
    EXPECT_EQ (k->value (2568), 0.0f);
    // The kernel's members, the patterns among them, are destroyed before its base class, so the
    // copier is stopped while they still exist.
    k->stopPatternCopier();
}

TEST_F (ParameterApplication, TapTempoAveragesTapsAndStartsOverAfterAPause)
{
    struct Case
    {
        const char* name;
        std::vector<double> gaps;   // seconds before each tap after the first
        float expected;             // the last value written to parameter 1, or -1 for none
    };
    // The tempo is written scaled from 10..300 BPM to 0..1, so 120 BPM is 110 / 290, about 0.379.
    // A gap of 0.1 s would be 600 BPM and is held at 300, which is 1.0. In the averaged case the
    // gaps give 120 and 300 BPM, and a new tap weighs one third: 80 + 100 = 180 BPM, written as
    // 170 / 290.
    const std::vector<Case> cases = {
        { "one tap only starts over", {}, -1.0f },
        { "two taps 0.5 s apart: 120 BPM", { 0.5 }, (120.0f - 10.0f) / 290.0f },
        { "a third keeps 120 BPM", { 0.5, 0.5 }, (120.0f - 10.0f) / 290.0f },
        { "0.1 s apart: at most 300 BPM", { 0.1 }, 1.0f },
        { "averaged: 120 then 300", { 0.5, 0.2 }, (120.0f * 2.0f / 3.0f + 300.0f / 3.0f - 10.0f) / 290.0f },
        { "10 s apart: every tap starts over", { 10.0, 10.0 }, -1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh kernel for each case, as earlier taps would count as the start of the next run.
        k = std::make_unique<ApplicationKernel>();
        k->kernelGlobals().tempo = 97.0f;
        k->set (3214, 1.0f);
        for (const double gap : c.gaps)
        {
            k->clock += gap;
            k->set (3214, 1.0f);
        }
        // A tap either writes a tempo to parameter 1 or starts over and shows the engine's tempo
        // in 3249, so the two add up to the taps. Gaps { 0.5, 0.2 } are three taps: two tempos and
        // one start-over. Gaps { 10, 10 } give three start-overs.
        const auto tempo = k->processor.valuesOf (1);
        if (c.expected < 0.0f)
        {
            EXPECT_TRUE (tempo.empty());
        }
        else
        {
            ASSERT_FALSE (tempo.empty()) << "no tempo written";
        }
        if (! tempo.empty())
        {
            EXPECT_NEAR (tempo.back(), c.expected, 1.0e-5f);
        }
        // Each start-over shows the engine's tempo.
        EXPECT_EQ (k->processor.valuesOf (3249).size(), c.gaps.size() + 1 - tempo.size());
    }

    // Following the host's tempo, every tap starts over and shows the tempo.
    k = std::make_unique<ApplicationKernel>();
    k->reader.values[3202] = 3.0f;
    k->reader.values[2441] = 1.0f;
    k->kernelGlobals().tempo = 133.0f;
    for (int i = 0; i < 3; ++i)
    {
        // Half a second apart would be 120 BPM if these taps were counted, yet parameter 1 stays
        // unwritten.
        k->clock += 0.5;
        k->set (3214, 1.0f);
    }
    EXPECT_TRUE (k->processor.valuesOf (1).empty());
    EXPECT_EQ (k->processor.valuesOf (3249), (std::vector<float> { 133.0f, 133.0f, 133.0f }));
    for (const auto& w : k->processor.writes)
    {
        if (w.id == 3249)
        {
            // Flag 3 is notifyHost in the order LoopbackProcessor logs them.
            EXPECT_TRUE (w.flags[3]) << "the tap's writes reach the host";
        }
    }
}

TEST_F (ParameterApplication, LengthStepButtonPicksALengthWithinItsPage)
{
    struct Case
    {
        int length;
        int button;
        int expected;
    };
    // The page is the block of 16 steps that holds the last step, (length - 1) / 16, and the
    // result is page * 16 + button + 1. Length 48 is page 2, so button 5 gives 32 + 6 = 38; length
    // 16 is still page 0, so button 0 gives 1. Length 64 with button 40 would be 89 and is held at
    // 64.
    const Case cases[] = { { 20, 3, 20 }, { 16, 0, 1 }, { 64, 15, 64 }, { 33, 0, 33 }, { 48, 5, 38 },
                           // Nothing edited yet, or a button past 15: still a length of 1..64.
                           { 0, 0, 1 }, { 64, 40, 64 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.length) + " / " + std::to_string (c.button));
        k = std::make_unique<ApplicationKernel>();
        if (c.length > 0)
        {
            // The edit starts from the pattern's length.
            k->patterns.setPatternLength (0, 0, c.length);
            k->set (2565, 1.0f);
            ASSERT_EQ (k->lengthEditSteps(), c.length);
        }
        // Set in the store alone, so the case of length 0 has the edit switched on while no length
        // was ever taken from the pattern.
        k->reader.values[2565] = 1.0f;
        // Drops what starting the edit showed, so the first call left is the button's.
        k->editState.calls.clear();
        k->set (3186, static_cast<float> (c.button));
        EXPECT_EQ (k->lengthEditSteps(), c.expected);
        EXPECT_EQ (k->editState.calls.front(), "length " + std::to_string (c.expected));
        EXPECT_EQ (k->value (2565), 0.0f) << "the edit ends";
    }

    // Outside the length edit the button goes on to the controller handler.
    k->set (3186, 4.0f);
    // A count of one also shows that the press made during the edit did not reach the handler.
    // Here the button's number, 4, is the second data byte.
    ASSERT_EQ (k->processor.controllerEvents.size(), 1u);
    EXPECT_EQ (k->processor.controllerEvents[0], (std::array<int, 5> { 3186, 0x90, 17, 4, 2 }));
}

TEST_F (ParameterApplication, BarCountInSelectModeAddsBarsThatRepeatTheFirst)
{
    // 16 steps of 4/4 at 4 steps a beat: one bar.
    k->patterns.setTimeSignature (0, 0, 4, 4);
    k->patterns.setPatternResolution (0, 0, 5);
    k->patterns.setPatternLength (0, 0, 16);
    // The values run from 1 to 31 and are never 0, so a step that was not copied stands out.
    for (int t = 0; t < 16; ++t)
        for (int s = 0; s < 16; ++s)
            k->patterns.setStepTrig (0, 0, s, t, 1 + t + s);
    // Entering select mode counts the pattern's bars: 16 steps over 16 a bar gives 1.
    k->set (2546, 1.0f);
    EXPECT_EQ (k->barsAtEntry(), 1);

    // 3225 takes a bar away and 3226 adds one.
    k->set (3225, 1.0f);
    EXPECT_EQ (k->patterns.getPatternLength (0, 0), 16) << "one bar is the least";

    k->set (3226, 1.0f);
    EXPECT_EQ (k->patterns.getPatternLength (0, 0), 32);
    EXPECT_EQ (k->value (2564), 32.0f);
    for (int t = 0; t < 16; ++t)
        for (int s = 0; s < 16; ++s)
            ASSERT_EQ (k->patterns.getStepTrig (0, 0, 16 + s, t), 1 + t + s) << t << " " << s;

    k->set (3225, 1.0f);
    EXPECT_EQ (k->patterns.getPatternLength (0, 0), 16);
}

TEST_F (ParameterApplication, BarCountRefusesWhatGivesNoBarsAndLengthsPast64)
{
    struct Case
    {
        const char* name;
        int numerator, denominator, resolution, length;
        int id;
    };
    const Case cases[] = {
        { "a denominator of 0", 4, 0, 5, 16, 3226 },
        { "a numerator of 0", 0, 4, 5, 16, 3226 },
        { "past 64 steps", 4, 4, 5, 64, 3226 },
        { "a bar longer than the pattern", 4, 4, 5, 8, 3225 },
        // 20/4 at 16 steps a beat is 320 steps a bar: refused, not wrapped to 64.
        { "a bar of 320 steps", 20, 4, 9, 16, 3226 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The cases share one kernel, so everything a case depends on is set again, and select
        // mode is entered anew for its bar count.
        k->patterns.setTimeSignature (0, 0, c.numerator, c.denominator);
        k->patterns.setPatternResolution (0, 0, c.resolution);
        k->patterns.setPatternLength (0, 0, c.length);
        k->set (2546, 1.0f);
        k->set (c.id, 1.0f);
        EXPECT_EQ (k->patterns.getPatternLength (0, 0), c.length);
    }

    // Select mode entered on a signature without bars: adding bars copies bar 0.
    k->patterns.setTimeSignature (0, 0, 4, 0);
    k->set (2546, 1.0f);
    EXPECT_EQ (k->barsAtEntry(), 0);
    // The signature changes after the mode was entered, so the count at entry stays 0 while a bar
    // is now 4 steps. Adding one takes 8 steps to 12, and step 9 is step 1 of the copied bar.
    k->patterns.setTimeSignature (0, 0, 1, 4);
    k->patterns.setPatternResolution (0, 0, 5);
    k->patterns.setPatternLength (0, 0, 8);
    k->patterns.setStepTrig (0, 0, 1, 0, 90);
    k->set (3226, 1.0f);
    EXPECT_EQ (k->patterns.getPatternLength (0, 0), 12);
    EXPECT_EQ (k->patterns.getStepTrig (0, 0, 9, 0), 90);
}

TEST_F (ParameterApplication, BarCountOutsideSelectModeStepsTheEditedLength)
{
    k->patterns.setPatternLength (0, 0, 48);
    k->set (3226, 1.0f);
    EXPECT_EQ (k->lengthEditSteps(), 0) << "without the length edit nothing happens";
    k->set (2565, 1.0f);
    ASSERT_EQ (k->lengthEditSteps(), 48);
    // Outside select mode the buttons move the edited length by 16 steps, whatever the signature.
    k->set (3226, 1.0f);
    EXPECT_EQ (k->lengthEditSteps(), 64);
    k->set (3226, 1.0f);
    EXPECT_EQ (k->lengthEditSteps(), 64) << "past 64 it stays";
    // Four steps down from 64 give 48, 32 and 16, and the fourth is refused.
    for (int i = 0; i < 4; ++i)
        k->set (3225, 1.0f);
    EXPECT_EQ (k->lengthEditSteps(), 16) << "never down to 0";
    EXPECT_EQ (k->patterns.getPatternLength (0, 0), 48) << "the pattern keeps its length";
}

TEST_F (ParameterApplication, PatternChangeReappliesOnlyTheLanesThatVanished)
{
    giveLane (0, 0, 2, 4);
    giveLane (0, 0, 9, 30);
    giveLane (0, 3, 9, 30);
    // Selects pattern 0 as the starting point; what this re-sends is cleared so that just the
    // change to pattern 3 is judged.
    k->set (2556, 0.0f);
    k->host.resends.clear();

    // Track 9's lane 30 is in both patterns and stays under automation; track 2's lane 4 ends with
    // pattern 0, so its stored value has to apply again.
    k->set (2556, 3.0f);
    EXPECT_EQ (k->host.resends, (std::vector<std::pair<int, int>> { { 2, 4 } }));
    k->host.resends.clear();
    k->set (2556, 0.0f);
    EXPECT_TRUE (k->host.resends.empty()) << "the lanes of pattern 3 are all in pattern 0";
}

TEST_F (ParameterApplication, StepFollowsItsPageOnce)
{
    k->reader.values[2410] = 1.0f;
    // Pages hold 16 steps, so step 37 lies on page 2, and so does step 40 below.
    k->set (2559, 37.0f);
    EXPECT_EQ (k->processor.valuesOf (2561), (std::vector<float> { 2.0f }));
    k->set (2559, 40.0f);
    EXPECT_EQ (k->processor.valuesOf (2561).size(), 1u) << "the page is shown already";

    k->reader.values[2566] = 1.0f;
    // Step 5 is on page 0, so without song mode this would write a page.
    k->set (2559, 5.0f);
    EXPECT_EQ (k->processor.valuesOf (2561).size(), 1u) << "song mode keeps its page";
}

TEST_F (ParameterApplication, SongModeRequestsThePatternOfItsPosition)
{
    k->patterns.setChainLength (4);
    // A chain entry keeps the bank in its high four bits and the pattern in the low four: 0x25 is
    // bank 2, pattern 5.
    k->patterns.setChainEntry (1, 0x25);
    // The position is placed in the store first, so that switching song mode on finds place 1.
    k->reader.values[2567] = 1.0f;
    k->set (2566, 1.0f);
    ASSERT_FALSE (k->processor.valuesOf (2557).empty());
    EXPECT_EQ (k->processor.valuesOf (2557).front(), 2.0f);
    EXPECT_EQ (k->value (2558), 5.0f);
    EXPECT_EQ (k->sequencer().bank(), 2);
    EXPECT_EQ (k->sequencer().pattern(), 5);

    // An empty place asks for nothing.
    k->patterns.setChainEntry (3, QMXPatternRecallInfoReader::kEmptyChainEntry);
    k->set (2567, 3.0f);
    EXPECT_EQ (k->sequencer().pattern(), 5);

    // Stop goes back to the song's start, play moves on a place.
    k->set (2569, 0.0f);
    EXPECT_EQ (k->value (2567), 0.0f);
    k->set (2569, 1.0f);
    EXPECT_EQ (k->value (2567), 1.0f);
}

TEST_F (ParameterApplication, PadModesPutSolosAndMutesAsideAndBringThemBack)
{
    // Solos start at parameter 23 and mutes at 7, one for each of 16 tracks. Track 1's solo is on
    // before mute mode, value 2, is entered.
    k->reader.values[23 + 1] = 1.0f;
    k->set (2546, 2.0f);
    for (int t = 0; t < 16; ++t)
    {
        EXPECT_EQ (k->value (23 + t), 0.0f) << t;
        EXPECT_EQ (k->value (7 + t), 0.0f) << t;
    }
    k->reader.values[7 + 4] = 1.0f;
    // Mode 3 is solo mode. Changing between the two modes swaps the sets: the mutes now in force
    // are kept aside and the solos kept earlier are written back.
    k->set (2546, 3.0f);
    EXPECT_EQ (k->value (23 + 1), 1.0f) << "the solo put aside comes back";
    EXPECT_EQ (k->value (7 + 4), 0.0f);
    k->set (2546, 2.0f);
    EXPECT_EQ (k->value (7 + 4), 1.0f) << "the mute put aside comes back";
    EXPECT_EQ (k->value (23 + 1), 0.0f);

    // Play mode clears the mutes; mute mode later restores them.
    k->set (2546, 0.0f);
    // Clearing must not overwrite the set kept aside, or the return to mute mode below would bring
    // back nothing.
    EXPECT_EQ (k->value (7 + 4), 0.0f);
    k->set (2546, 2.0f);
    EXPECT_EQ (k->value (7 + 4), 1.0f);
}

TEST_F (ParameterApplication, CopyEraseModeSetsThePadModeAsideUntilItEnds)
{
    k->reader.values[2546] = 3.0f;
    k->set (3203, 1.0f);
    // The pad mode drops to 0 for as long as copy or erase mode is on, and the old mode 3 is
    // remembered.
    EXPECT_EQ (k->value (2546), 0.0f);
    k->set (3203, 0.0f);
    EXPECT_EQ (k->value (2546), 3.0f);
    // The pad mode writes made on the way add no further call: one for the start and one for the
    // end.
    EXPECT_EQ (k->editState.calls, (std::vector<std::string> { "copyErase 1", "copyErase 0" }));

    // Choosing a pad mode ends copy or erase mode.
    k->set (3203, 2.0f);
    k->set (2546, 2.0f);
    EXPECT_EQ (k->value (3203), 0.0f);
}

TEST_F (ParameterApplication, LaneBookkeepingReappliesAndClearsAutomation)
{
    // Track 4's volume lane off: the stored volume (parameter 43) applies again.
    k->set (1751 + 39 * 4 + 2, 0.0f);
    // 1751 + 39 * 4 + 2 is 1909, the switch of lane 2 on track 4, which is the pair asked for
    // here.
    EXPECT_EQ (k->host.resends, (std::vector<std::pair<int, int>> { { 4, 2 } }));
    k->set (1751 + 39 * 4 + 2, 1.0f);
    EXPECT_EQ (k->host.resends.size(), 1u);

    // An edit of an automated track parameter switches its lane off; a
    // re-send of its value does not.
    k->host.enabled.insert (43);
    // The last argument separates the two cases: false marks a re-send, which must leave the lane
    // on, or re-applying a stored value would end its own automation.
    k->set (43, 0.5f, false);
    EXPECT_TRUE (k->host.cleared.empty());
    k->set (43, 0.5f, true);
    EXPECT_EQ (k->host.cleared, (std::vector<int> { 43 }));
    // Clearing the lane writes 0 to its switch, which re-enters the kernel. On its own that write
    // asks for a re-send, as at the top of this test; inside the edit it must not.
    EXPECT_EQ (k->value (1909), 0.0f);
    EXPECT_EQ (k->host.resends.size(), 1u) << "the edit applies its own value: no second change of it";
    k->set (44, 0.5f, true);
    EXPECT_EQ (k->host.cleared.size(), 1u) << "a lane that is off is left alone";
}

TEST_F (ParameterApplication, BypassAllKeepsEffectsBypassedInTheirOwnRight)
{
    // A negative track means the kit's own slots; otherwise the slot is looked up in that track's
    // program.
    auto bypassed = [this] (int track, int slot) {
        ModuleEngineState* s = track < 0 ? k->moduleRecord (slot) : k->program (track)->moduleState (slot);
        return isEffectSlotBypassed (*s);
    };
    k->set (3220, 1.0f);
    // Slots 48 and 49 are a track's two inserts, and 66 to 69 are the kit's slots.
    for (int t = 0; t < 16; ++t)
        EXPECT_TRUE (bypassed (t, 48) && bypassed (t, 49)) << t;
    for (int slot = 66; slot <= 69; ++slot)
        EXPECT_TRUE (bypassed (-1, slot)) << slot;

    // Track 3's second insert and kit slot 68 are bypassed by their own parameters.
    k->reader.values[537 + 12 * 3] = 1.0f;
    // Both are placed in the store without applying them, so they show in the result only if
    // releasing the common bypass looks up each slot's own parameter. Inserts lie 12 parameters to
    // a track, so track 3's is 537 + 36 = 573.
    k->reader.values[729] = 1.0f;
    k->set (3220, 0.0f);
    EXPECT_TRUE (bypassed (3, 49));
    EXPECT_FALSE (bypassed (3, 48));
    EXPECT_TRUE (bypassed (-1, 68));
    EXPECT_FALSE (bypassed (-1, 66));
    // The same insert on another track is free again, so the stored bypass holds for track 3
    // alone.
    EXPECT_FALSE (bypassed (15, 49));
}

TEST_F (ParameterApplication, SmallActionsOfTheTable)
{
    // Choices arrive scaled to 0..1: 3 / 7 is the choice numbered 3 of eight, and 7 / 15 below is
    // track 7 of sixteen.
    k->set (5, 3.0f / 7.0f);
    EXPECT_TRUE (k->isMasterFilterMultiMode());
    k->set (5, 2.0f / 7.0f);
    EXPECT_FALSE (k->isMasterFilterMultiMode());

    k->set (2538, 7.0f / 15.0f);
    EXPECT_EQ (k->model.selected, 7);

    k->reader.values[2557] = 2.0f;
    // Writing 2555 withdraws a bank request that is still waiting, back to -1.
    k->set (2555, 1.0f);
    EXPECT_EQ (k->value (2557), -1.0f);

    k->set (3212, 0.2f);
    EXPECT_EQ (k->value (3227), 1.0f);

    k->reader.values[3203] = 1.0f;
    // Switching 2560 on ends copy or erase mode, and a write to 105 in turn switches 2560 off.
    // Both old values are stored as on first, so the zeros have to come from the kernel.
    k->set (2560, 1.0f);
    EXPECT_EQ (k->value (3203), 0.0f);
    k->reader.values[2560] = 1.0f;
    k->set (105, 1.0f);
    EXPECT_EQ (k->value (2560), 0.0f);
}
