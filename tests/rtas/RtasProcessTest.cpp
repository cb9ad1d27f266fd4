// A process's set-up through our stand-in host: controls, stems, MIDI
// nodes, the host kind, failures, control values and the preparation.

#include "RtasTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using rtashost::ControlReport;
using rtashost::RtasTestHost;
using rtashost::TempFolders;

namespace
{
// One bypass control and 767 parameter controls. Indices start at 1, so parameter p sits at
// control p + 2 and the last one, control 768, carries parameter 766.
constexpr int kControls = 768;

// Googletest builds a new fixture for each test, so the host's counters, reports and client lists
// start afresh and can be compared as whole lists.
class RtasProcess : public ::testing::Test
{
protected:
    // A fatal failure here skips the test body, so no test runs against a library that did not
    // load. The plug-in has to be created before any process is.
    void SetUp() override
    {
        ASSERT_TRUE (host.loaded()) << host.error();
        ASSERT_EQ (host.newPlugIn(), QmxRtasOk);
    }

    // A failed creation is recorded with EXPECT because ASSERT cannot be used in a function that
    // returns a value. The test therefore goes on with a null process, which is why callers assert
    // the pointer before using it.
    QmxRtasProcess* make()
    {
        QmxRtasProcess* process = nullptr;
        const int32_t code = host.createProcess (process);
        EXPECT_EQ (code, QmxRtasOk);
        return process;
    }

    // Declared before the host, so the folders exist when the library is loaded and outlast the
    // host when the fixture is torn down.
    TempFolders folders;
    RtasTestHost host { QMX_RTAS_PATH };
};
} // namespace

TEST_F (RtasProcess, HasTheMasterBypassThenOneControlPerParameter)
{
    auto* process = make();
    ASSERT_NE (process, nullptr);
    const auto info = host.processInfo (process);
    // Fatal, because the loop below asks for every index up to this count.
    ASSERT_EQ (info.controlCount, kControls);
    EXPECT_EQ (info.masterBypassIndex, 1);
    EXPECT_EQ (info.bypassed, 0);

    const auto bypass = host.controlInfo (process, 1);
    EXPECT_EQ (bypass.id, QMX_RTAS_FOURCC ('b', 'y', 'p', 'a'));
    EXPECT_STREQ (bypass.name, "Master Bypass");
    EXPECT_EQ (bypass.defaultValue, 0);
    EXPECT_EQ (bypass.masterBypass, 1);

    // Starts at 2 because control 1 is the bypass. The checks inside are fatal so that one
    // systematic error does not print hundreds of failures.
    for (int k = 2; k <= kControls; ++k)
    {
        const auto control = host.controlInfo (process, k);
        // The id is one less than the index: control 2 has id 1 and control 768 has id 767.
        ASSERT_EQ (control.id, static_cast<uint32_t> (k - 1)) << "control " << k;
        ASSERT_EQ (control.masterBypass, 0);
        // The bottom of the signed range stands for a parameter value of 0.0, while the bypass
        // above rests at plain 0.
        ASSERT_EQ (control.defaultValue, INT32_MIN) << "control " << k;
        // 4294967295 is INT32_MAX - INT32_MIN, the number of steps between neighbouring values
        // over the whole 32-bit range.
        ASSERT_EQ (control.steps, 0xFFFFFFFFu);
        ASSERT_EQ (control.automatable, 1);
        ASSERT_EQ (control.displayQueries[0], 0);
        ASSERT_EQ (control.displayQueries[1], 0);
        ASSERT_EQ (control.displayQueries[2], 1);
        ASSERT_GT (std::string (control.name).size(), 0u) << "control " << k << " has the parameter's name";
        ASSERT_LE (std::string (control.name).size(), 31u);
    }
    QmxRtasControlInfo none {};
    // One index past each end of 1..768. Refusing 0 catches a caller that counts from zero.
    EXPECT_EQ (host.routines().controlInfo (process, kControls + 1, &none), QmxRtasErrBadArgument);
    EXPECT_EQ (host.routines().controlInfo (process, 0, &none), QmxRtasErrBadArgument);
}

TEST_F (RtasProcess, HasSixteenStereoAuxStemsFromChannelThree)
{
    auto* process = make();
    ASSERT_NE (process, nullptr);
    const auto info = host.processInfo (process);
    ASSERT_EQ (info.stemCount, 16);
    EXPECT_EQ (info.auxChannelTotal, 32);
    for (int k = 1; k <= 16; ++k)
    {
        // Stems are fetched by a zero-based index, but their names and channels count from 1,
        // hence k - 1 here and k below.
        const auto stem = host.stemInfo (process, k - 1);
        // Channels 1 and 2 are the main pair, so stem 1 starts at 3, stem 2 at 5 and stem 16 at
        // 33.
        EXPECT_EQ (stem.firstChannel, 2 * k + 1) << "stem " << k;
        EXPECT_EQ (stem.stemFormat, QmxRtasStemStereo);
        EXPECT_EQ (stem.channels, 2);
        EXPECT_EQ (std::string (stem.name), "Tavik Lowbrel Aux " + std::to_string (k));
    }
    // The last stem ends on the 34th output.
    EXPECT_EQ (host.stemInfo (process, 15).firstChannel + 1, 34);
    // The processor sees the 2 inputs and 34 outputs.
    EXPECT_EQ (host.probe (process, QmxRtasProbeInputChannels), 2.0);
    EXPECT_EQ (host.probe (process, QmxRtasProbeOutputChannels), 34.0);
}

TEST_F (RtasProcess, GetsMidiNodesWhenItsClientRegistrationSucceedsAndUnregistersWhenDestroyed)
{
    auto* process = make();
    ASSERT_NE (process, nullptr);
    const auto info = host.processInfo (process);
    ASSERT_EQ (host.registeredClients.size(), 1u);
    EXPECT_EQ (info.midiClientRegistered, 1);
    EXPECT_EQ (info.hasMidiInputNode, 1);
    EXPECT_EQ (info.hasMidiOutputNode, 1);
    EXPECT_EQ (info.midiInputCapacity, 1024);
    EXPECT_EQ (info.midiInputLead, 8192);
    EXPECT_EQ (info.midiOutputCapacity, 8192);
    // The effect type's name, made zero-terminated by the host's conversion.
    EXPECT_STREQ (info.midiNodeName, "Tavik");
    EXPECT_EQ (host.pascalConversions, 1);
    EXPECT_EQ (info.hasTransport, 1);
    // The same value is expected below without MIDI registration, so this parameter must not
    // depend on the MIDI client.
    EXPECT_EQ (host.probe (process, QmxRtasProbeEngineParameter, 3202), 4.0);

    // Destroyed inside the test so that the unregistration can be seen while the host is still
    // there to record it.
    ASSERT_EQ (host.destroyProcess (process), QmxRtasOk);
    EXPECT_EQ (host.unregisteredClients, host.registeredClients);
}

// A host that refuses the MIDI client still gets a whole process, without MIDI.
TEST_F (RtasProcess, WithoutMidiRegistrationKeepsEverythingButTheNodes)
{
    // Must come before make(), since the client is registered while the process is being created.
    host.failMidiRegistration (true);
    auto* process = make();
    ASSERT_NE (process, nullptr);
    const auto info = host.processInfo (process);
    EXPECT_EQ (info.midiClientRegistered, 0);
    EXPECT_EQ (info.hasMidiInputNode, 0);
    EXPECT_EQ (info.hasMidiOutputNode, 0);
    EXPECT_EQ (info.controlCount, kControls);
    EXPECT_EQ (info.stemCount, 16);
    EXPECT_EQ (info.hasTransport, 1);
    EXPECT_EQ (host.probe (process, QmxRtasProbeEngineParameter, 3202), 4.0);
    QmxRtasMidiPacket packet {};
    // Without an input node the call answers with an error code instead of the number of packets
    // taken.
    EXPECT_EQ (host.routines().queueMidiInput (process, &packet, 1), QmxRtasErrRefused);
    ASSERT_EQ (host.destroyProcess (process), QmxRtasOk);
    // A client that was refused must not be unregistered either.
    EXPECT_TRUE (host.unregisteredClients.empty());
}

TEST_F (RtasProcess, RegistersTheStateChunkUnderItsName)
{
    auto* process = make();
    ASSERT_NE (process, nullptr);
    const auto info = host.processInfo (process);
    // The chunk is searched for by type, so other chunk types may be registered before or after
    // it. The flag makes the test fail when the loop finds nothing to compare.
    bool found = false;
    for (int i = 0; i < info.chunkTypeCount; ++i)
        if (info.chunkTypes[i] == QMX_RTAS_FOURCC ('j', 'u', 'c', 'e'))
        {
            found = true;
            EXPECT_STREQ (info.chunkNames[i], "Juce Audio Plugin Data");
        }
    EXPECT_TRUE (found);
}

// A control, a parameter control or a stem that cannot be made fails the
// set-up with -7053; the half-made process is gone, its MIDI client with it.
TEST_F (RtasProcess, AControlOrStemThatCannotBeMadeFailsTheSetUpWithItsCode)
{
    struct Case
    {
        int32_t failure;
        int32_t number;
    };
    // The cases take the ends of the set-up: the bypass, the first and last parameter control, and
    // the first and last stem. The late ones leave the most half-built state to undo.
    for (const Case c : { Case { QmxRtasFailControlCreation, 1 }, Case { QmxRtasFailControlCreation, 2 },
                          Case { QmxRtasFailControlCreation, kControls }, Case { QmxRtasFailStemCreation, 1 },
                          Case { QmxRtasFailStemCreation, 16 } })
    {
        SCOPED_TRACE (std::to_string (c.failure) + " at " + std::to_string (c.number));
        // Arms the failure of the given kind at the given one-based item. It has to be set before
        // the creation it is meant to break.
        host.routines().setFailure (c.failure, c.number);
        QmxRtasProcess* process = nullptr;
        EXPECT_EQ (host.createProcess (process), -7053);
        EXPECT_EQ (process, nullptr);
        // Number 0 disarms the failure. Left armed, it would also break the next case and the
        // whole instance made at the end.
        host.routines().setFailure (c.failure, 0);
        // These two probes take no process, as there is none left to ask. A failed set-up must
        // leave neither a counted process nor a running framework behind.
        EXPECT_EQ (host.probe (nullptr, QmxRtasProbeLiveProcesses), 0.0);
        EXPECT_EQ (host.probe (nullptr, QmxRtasProbeFrameworkRunning), 0.0);
        // The test does not clear the lists between cases, so a client leaked by one case would
        // also show in the next.
        EXPECT_EQ (host.unregisteredClients, host.registeredClients);
    }
    // The next instance is whole.
    auto* process = make();
    ASSERT_NE (process, nullptr);
    EXPECT_EQ (host.processInfo (process).controlCount, kControls);
}

// The control values are the signed 32-bit range over 0..1: typed texts
// through toControlValue, host values through fromControlValue.
TEST_F (RtasProcess, ControlValuesConvertOverTheSigned32BitRange)
{
    auto* process = make();
    ASSERT_NE (process, nullptr);
    // The values fit -2147483648 + x * 4294967295 with the fraction dropped: 0.25 gives
    // -1073741824.25 and so -1073741824, 0.75 gives 1073741823.25 and so 1073741823, and 0.5 gives
    // -0.5 and so 0. Numbers outside 0..1 are held at the nearer end, and text that is no number
    // counts as 0.
    const struct
    {
        const char* text;
        int32_t value;
    } texts[] = { { "0", INT32_MIN }, { "1", INT32_MAX }, { "0.5", 0 }, { "0.25", -1073741824 },
                  { "0.75", 1073741823 }, { "2.0", INT32_MAX }, { "-1", INT32_MIN }, { "", INT32_MIN },
                  { "not a number", INT32_MIN } };
    for (const auto& t : texts)
    {
        // No case expects 12345, so a call that reports success without writing its result is
        // caught.
        int32_t value = 12345;
        ASSERT_EQ (host.routines().controlValueFromText (process, 2, t.text, &value), QmxRtasOk);
        EXPECT_EQ (value, t.value) << '"' << t.text << '"';
    }
    int32_t value = 12345;
    ASSERT_EQ (host.routines().controlValueFromText (process, 2, nullptr, &value), QmxRtasOk);
    EXPECT_EQ (value, INT32_MIN) << "a missing text reads as 0";
}

TEST_F (RtasProcess, AHostControlReachesItsParameterOnceAndIsNotLoopedBack)
{
    auto* process = make();
    ASSERT_NE (process, nullptr);
    // Parameter 0 is control 2.
    ASSERT_EQ (host.routines().setControlValue (process, 2, 0), QmxRtasOk);
    // Zero lies just above the middle of the range: 2147483648 / 4294967295 is about
    // 0.50000000012, which equals 0.5 only at float precision.
    EXPECT_FLOAT_EQ (static_cast<float> (host.probe (process, QmxRtasProbeEngineParameter, 0)), 0.5f);
    ASSERT_EQ (host.routines().setControlValue (process, 2, INT32_MAX), QmxRtasOk);
    EXPECT_FLOAT_EQ (static_cast<float> (host.probe (process, QmxRtasProbeEngineParameter, 0)), 1.0f);
    // Kept as a copy, to be compared once the parameter has moved to the other end.
    const std::string textAtTop = host.controlInfo (process, 2).valueText;
    ASSERT_EQ (host.routines().setControlValue (process, 2, INT32_MIN), QmxRtasOk);
    EXPECT_FLOAT_EQ (static_cast<float> (host.probe (process, QmxRtasProbeEngineParameter, 0)), 0.0f);
    // The value text follows the parameter's current value.
    EXPECT_NE (std::string (host.controlInfo (process, 2).valueText), textAtTop);
    // Gives a change that was queued to be sent back the chance to arrive before the calls are
    // counted. Three sets must give three calls.
    host.idle (20);
    EXPECT_EQ (host.processInfo (process).applyControlValueCalls, 3) << "one call per host change, none echoed";
    // The host hears each of its changes once, with the value it set.
    std::vector<int32_t> heard;
    for (const auto& r : host.reports)
        if (r.kind == ControlReport::Changed && r.index == 2)
            heard.push_back (r.value);
    // Compared as a whole list, so a missing, repeated or reordered report fails.
    EXPECT_EQ (heard, (std::vector<int32_t> { 0, INT32_MAX, INT32_MIN }));
    EXPECT_EQ (host.controlInfo (process, 2).value, INT32_MIN);

    // The bypass is any positive value of control 1.
    for (const auto& [value, bypassed] : { std::pair { 1, 1 }, std::pair { 0, 0 }, std::pair { INT32_MAX, 1 },
                                           std::pair { -1, 0 } })
    {
        // The values alternate between on and off, starting from off, so each call has to change
        // the state and a stuck bypass is noticed.
        ASSERT_EQ (host.routines().setControlValue (process, 1, value), QmxRtasOk);
        EXPECT_EQ (host.processInfo (process).bypassed, bypassed) << value;
    }
    EXPECT_EQ (host.routines().setControlValue (process, kControls + 1, 0), QmxRtasErrBadArgument);
}

// The first block passes its input through and asks for the preparation,
// which runs on the host thread's idle time with the host's rate and size,
// once.
TEST_F (RtasProcess, TheFirstBlockPassesThroughAndPreparesTheProcessorOnceAndAgainAtANewRate)
{
    auto* process = make();
    ASSERT_NE (process, nullptr);
    // Set before the first block, because the preparation it asks for uses these two values.
    host.routines().setHostValue (process, QmxRtasSampleRate, 48000);
    host.routines().setHostValue (process, QmxRtasHardwareBufferSize, 256);
    EXPECT_EQ (host.probe (process, QmxRtasProbePrepared), 0.0);

    std::vector<float> left (256), right (256);
    for (size_t i = 0; i < left.size(); ++i)
    {
        // Multiples of 1/256 are exact in float, so the output can be compared for equality. The
        // right channel is the negative of the left, which exposes swapped or duplicated channels.
        left[i] = static_cast<float> (i) / 256.0f;
        right[i] = -left[i];
    }
    auto out = host.render (process, left, right);
    EXPECT_EQ (out[0], left);
    EXPECT_EQ (out[1], right);
    for (int c = 2; c < 34; ++c)
        EXPECT_TRUE (std::all_of (out[c].begin(), out[c].end(), [] (float s) { return s == 0.0f; })) << "output " << c;
    EXPECT_EQ (host.probe (process, QmxRtasProbePrepared), 0.0) << "not on the audio thread";

    // The wait is bounded at 100 idle rounds, so a preparation that does not happen ends in the
    // assertion below instead of a hang.
    for (int i = 0; i < 100 && host.probe (process, QmxRtasProbePrepared) != 1.0; ++i)
        host.idle (20);
    ASSERT_EQ (host.probe (process, QmxRtasProbePrepared), 1.0);
    EXPECT_EQ (host.probe (process, QmxRtasProbeSampleRate), 48000.0);
    EXPECT_EQ (host.probe (process, QmxRtasProbeBlockSize), 256.0);
    EXPECT_EQ (host.probe (process, QmxRtasProbeOutputChannels), 34.0);

    // A later change of the host's rate prepares the processor again at the new one.
    host.routines().setHostValue (process, QmxRtasSampleRate, 96000);
    // Changing the host value is not enough to see an effect at once: right after this block the
    // processor must still report the old rate.
    host.render (process, left, right);
    EXPECT_EQ (host.probe (process, QmxRtasProbeSampleRate), 48000.0) << "not on the audio thread";
    for (int i = 0; i < 100 && host.probe (process, QmxRtasProbeSampleRate) != 96000.0; ++i)
    {
        host.idle (20);
        // Blocks keep coming between the idle rounds, so the second preparation has to get through
        // while rendering goes on.
        host.render (process, left, right);
    }
    EXPECT_EQ (host.probe (process, QmxRtasProbeSampleRate), 96000.0);
    EXPECT_EQ (host.probe (process, QmxRtasProbePrepared), 1.0);
}
