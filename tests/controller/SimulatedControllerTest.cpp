// The identity handshake and a command exchange with the simulated
// controller, over ports in process and over ALSA virtual ports where the
// machine has a sequencer.

#include "controller/QMXHWMidiMessage.h"
#include "support/FakeMidiPorts.h"
#include "support/SimulatedController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::ControllerProtocol;
using namespace std::chrono_literals;

namespace
{
enum class Transport
{
    inProcess,
    alsaVirtual
};

/** The plug-in's end: the controller's output and input opened by name. */
struct HostEnd
{
    // Declared before the input that is opened with it, so it is destroyed after that input.
    MidiMessageLog received;
    std::unique_ptr<MidiInputPort> input;
    std::unique_ptr<MidiOutputPort> output;

    // Both ports are tried even if the first fails, and both must exist. The controller uses one
    // name for its two directions.
    bool open (MidiPorts& ports, const juce::String& name)
    {
        input = ports.openInput (name, received);
        output = ports.openOutput (name);
        return input != nullptr && output != nullptr;
    }

    // Uses the output without a check, so open() must have succeeded first.
    bool send (const uint8_t* data, int size) { return output->send (data, size); }
    bool send (const ControllerSysex& message) { return send (message.bytes.data(), message.count); }
};

class SimulatedControllerExchange : public testing::TestWithParam<Transport>
{
protected:
    void SetUp() override
    {
        // Ports in process need nothing from the machine, so this variant always runs.
        if (GetParam() == Transport::inProcess)
        {
            ports = std::make_unique<FakeMidiPorts>();
            return;
        }
        // A skip inside SetUp() also keeps the test body from running, so connect() is not reached
        // without ports.
        if (! std::filesystem::exists ("/dev/snd/seq"))
            GTEST_SKIP() << "no ALSA sequencer on this machine (/dev/snd/seq is missing): no virtual MIDI ports";
        ports = createSystemMidiPorts();
        // The device node can exist while the sequencer still refuses a port, so one is really
        // created. It is released when SetUp() returns, before the controller opens its own.
        auto probe = ports->createVirtualSource ("Tavik probe");
        if (probe == nullptr)
            GTEST_SKIP() << "the ALSA sequencer refused a virtual MIDI port";
    }

    // The controller must exist before the host can find its name. The checks are EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    SimulatedController& connect (uint8_t mode)
    {
        controller = std::make_unique<SimulatedController> (*ports, name, mode);
        EXPECT_TRUE (controller->ready());
        EXPECT_TRUE (ports->outputNames().contains (name));
        EXPECT_TRUE (ports->inputNames().contains (name));
        EXPECT_TRUE (host.open (*ports, name));
        return *controller;
    }

    const juce::String name { "Tavik Simulated" };
    std::unique_ptr<MidiPorts> ports;
    std::unique_ptr<SimulatedController> controller;
    HostEnd host; // closed first, then the controller, then the ports
};

// GoogleTest finds this by overload when it prints the parameter.
void PrintTo (Transport transport, std::ostream* out)
{
    *out << (transport == Transport::inProcess ? "in process" : "ALSA virtual ports");
}

// Becomes part of the test name, where spaces are not allowed, hence wording different from
// PrintTo().
std::string transportName (const testing::TestParamInfo<Transport>& info)
{
    return info.param == Transport::inProcess ? "InProcess" : "AlsaVirtualPorts";
}
} // namespace

TEST_P (SimulatedControllerExchange, AnswersTheIdentityRequestInEachMode)
{
    struct Case
    {
        uint8_t mode;
        bool (*test) (const juce::MidiMessage&) noexcept;
    };
    // One connection serves all three modes; setMode() changes the answer while the ports stay
    // open.
    auto& device = connect (kModeInstrument);
    const Case cases[] { { kModeInstrument, &QMXHWMidiMessage::isIdentityReplyInstrumentMode },
                         { kModeFirmwareUpdate, &QMXHWMidiMessage::isIdentityReplyUpdateMode },
                         { kModeMidiController, &QMXHWMidiMessage::isIdentityReplyMidiControllerMode } };
    // The log is not cleared between modes, so the wait is for a total of 1, 2, then 3 messages.
    // Waiting for 1 each time would return at once and compare the previous mode's reply.
    size_t expected = 0;
    for (const auto& c : cases)
    {
        // Cast because a uint8_t would be printed as a character.
        SCOPED_TRACE (static_cast<int> (c.mode));
        device.setMode (c.mode);
        ASSERT_TRUE (host.send (kIdentityRequest.data(), static_cast<int> (kIdentityRequest.size())));
        ASSERT_TRUE (host.received.waitFor (++expected, 5s));
        const auto reply = host.received.messages().back();
        EXPECT_EQ (reply, device.identityReply());
        const juce::MidiMessage message (reply.data(), static_cast<int> (reply.size()));
        EXPECT_TRUE (c.test (message));
        EXPECT_EQ (QMXHWMidiMessage::identityMode (message), c.mode);
        EXPECT_EQ (QMXHWMidiMessage::identityVersion (message), 0x07020101u);
    }
}

TEST_P (SimulatedControllerExchange, AnswersTheSettingRequestWithItsSequenceNumber)
{
    auto& device = connect (kModeInstrument);
    ControllerSysex set;
    const uint8_t value = 0x55;
    ASSERT_TRUE (buildControllerSysexWithSequence (set, static_cast<uint8_t> (SentCommand::setSetting), &value, 1,
                                                   kTarget, true, 40));
    ASSERT_TRUE (host.send (set));
    ControllerSysex ask;
    ASSERT_TRUE (buildControllerSysexWithSequence (ask, static_cast<uint8_t> (SentCommand::askSetting), nullptr, 0,
                                                   kTarget, true, 41));
    ASSERT_TRUE (host.send (ask));

    ASSERT_TRUE (host.received.waitFor (1, 5s));
    // The first message received has to be the answer to the request. Had the controller replied
    // to the set command as well, this one would carry 40 instead of 41.
    const auto reply = host.received.messages().front();
    const QMXHWMidiMessage message (juce::MidiMessage (reply.data(), static_cast<int> (reply.size())));
    EXPECT_TRUE (message.isControllerMessage());
    EXPECT_TRUE (QMXHWMidiMessage::hasCommand (message, static_cast<int> (ReceivedCommand::setting)));
    EXPECT_EQ (reply[kSequenceOffset], 41);
    std::array<uint8_t, kMaxEncodedPayload> payload {};
    EXPECT_EQ (decodeReceivedPayload (reply.data(), static_cast<int> (reply.size()), payload), kDecodeOk);
    EXPECT_EQ (payload[0], value);
    EXPECT_EQ (device.setting(), value);

    // The controller's own record shows both commands in sending order, including the one that got
    // no reply.
    const auto frames = device.frames();
    ASSERT_EQ (frames.size(), 2u);
    EXPECT_EQ (frames[0].sequence, 40);
    EXPECT_EQ (frames[0].payload, std::vector<uint8_t> { value });
    EXPECT_EQ (frames[1].command, static_cast<uint8_t> (SentCommand::askSetting));
}

TEST_P (SimulatedControllerExchange, RecordsRawAndEncodedFramesAndIgnoresForeignMessages)
{
    auto& device = connect (kModeMidiController);
    ControllerSysex begin;
    ASSERT_TRUE (buildControllerSysexWithSequence (begin, static_cast<uint8_t> (SentCommand::beginTransfer), nullptr, 0,
                                                   kTarget, false, 0));
    // A frame without payload takes 10 bytes; the 16 characters below make one of 35.
    ASSERT_EQ (begin.count, 10);
    ASSERT_TRUE (host.send (begin));
    // Exactly 16 characters, matching the length passed below. The spaces at both ends would
    // reveal any trimming on the way.
    const std::string line = "  Tavik Lowbrel ";
    ControllerSysex lcd;
    ASSERT_TRUE (buildControllerSysex (lcd, static_cast<uint8_t> (SentCommand::lcdLine1),
                                       reinterpret_cast<const uint8_t*> (line.data()), 16, kTarget, true));
    ASSERT_EQ (lcd.count, 35);
    ASSERT_TRUE (host.send (lcd));
    // One flipped bit near the start leaves a complete SysEx of the same length, so the port still
    // accepts it and the controller has to reject it by content.
    auto foreign = lcd;
    foreign.bytes[2] ^= 0x01;
    ASSERT_TRUE (host.send (foreign));
    const auto led = controllerLedMessage (12, true);
    ASSERT_TRUE (host.send (led.data(), 3));

    // The LED message goes last; delivery on one port keeps its order.
    for (int i = 0; i < 500 && device.ignoredMessages() < 2; ++i)
        std::this_thread::sleep_for (10ms);
    // The altered frame and the LED message make two. Nothing here is answered, so there is no
    // reply to wait for and the loop polls instead, for up to 500 times 10 ms, or 5 seconds.
    EXPECT_EQ (device.ignoredMessages(), 2);
    const auto frames = device.frames();
    ASSERT_EQ (frames.size(), 2u);
    EXPECT_EQ (frames[0].command, static_cast<uint8_t> (SentCommand::beginTransfer));
    EXPECT_TRUE (frames[0].payload.empty());
    EXPECT_EQ (frames[1].decodeResult, kDecodeOk);
    EXPECT_EQ (std::string (frames[1].payload.begin(), frames[1].payload.end()), line);
    EXPECT_TRUE (host.received.messages().empty());
}

INSTANTIATE_TEST_SUITE_P (Transports, SimulatedControllerExchange,
                          testing::Values (Transport::inProcess, Transport::alsaVirtual), transportName);

TEST (FakeMidiPorts, PortsAreListedWhileTheyLiveAndRefuseMalformedMessages)
{
    FakeMidiPorts ports;
    MidiMessageLog log;
    {
        // A source and a sink may share a name, since they are listed in opposite directions. Both
        // live only to the end of this block, which the checks after it depend on.
        auto source = ports.createVirtualSource ("A");
        auto sink = ports.createVirtualSink ("A", log);
        ASSERT_NE (source, nullptr);
        ASSERT_NE (sink, nullptr);
        EXPECT_EQ (ports.createVirtualSource ("A"), nullptr) << "one source per name";
        EXPECT_EQ (ports.openOutput ("a"), nullptr) << "names match exactly";
        auto output = ports.openOutput ("A");
        ASSERT_NE (output, nullptr);
        // A SysEx start without its closing 0xF7. The single log entry below shows that it was
        // refused and not delivered.
        const uint8_t cut[] { 0xF0, 0x01 };
        EXPECT_FALSE (output->send (cut, 2));
        const uint8_t note[] { 0x90, 0x10, 0x01 };
        EXPECT_TRUE (output->send (note, 3));
        EXPECT_EQ (log.messages().size(), 1u);
    }
    EXPECT_TRUE (ports.outputNames().isEmpty());
    EXPECT_TRUE (ports.inputNames().isEmpty());
    // The source went with the block, so its name can no longer be opened.
    EXPECT_EQ (ports.openInput ("A", log), nullptr);
}
