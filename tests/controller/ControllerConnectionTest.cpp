// Finding the controller among the ports, the connection's input and output,
// and its end: on in-process ports with the simulated controller, the
// manager's timers on this test's message loop.

#include "controller/QMXHWMidiMessage.h"
#include "ControllerConnectionSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::ControllerProtocol;

namespace
{
const juce::String kController { "B Tavik" };
const juce::String kSilent { "A Silent" };
const juce::String kOther { "C Other" };
const std::array<uint8_t, 4> kVersion { 1, 1, 2, 7 };

class ControllerConnection : public ::testing::Test, protected ControllerPorts
{
protected:
    void TearDown() override
    {
        manager.reset();
        pumpFor (20);
    }

    void makeController (uint8_t mode = kModeInstrument)
    {
        controller = std::make_unique<SimulatedController> (ports, kController, mode, kVersion);
        ASSERT_TRUE (controller->ready());
    }

    void makeManager()
    {
        manager = std::make_unique<QMXHWManager> (ports, inputs);
        manager->addListener (&events);
    }

    /** Searches and waits for the connection and for the other inputs to close. */
    void connect (uint8_t mode = kModeInstrument)
    {
        makeController (mode);
        makeManager();
        manager->startSearch();
        ASSERT_TRUE (pumpUntil ([this] { return manager->isConnected(); }, 3000));
        ASSERT_TRUE (pumpUntil ([this] { return manager->listenedInputs().size() == 1; }, 1000));
        events.clear();
    }

    int sentToController() { return static_cast<int> (controller->frames().size()) + controller->ignoredMessages(); }

    EventLog events;
    MidiMessageLog silentLog;
    std::unique_ptr<MidiInputPort> silent;
    std::unique_ptr<MidiOutputPort> other;
    std::unique_ptr<SimulatedController> controller;
    std::unique_ptr<QMXHWManager> manager;
};
} // namespace

// The first output is asked at once, the next no sooner than about 700 ms
// later; the reply names the output being asked, and 50 ms after the
// connection only the controller's input is still listened on.
TEST_F (ControllerConnection, TheFirstOutputIsAskedAtOnceAndTheNextAboutSevenHundredMillisecondsLater)
{
    silent = ports.createVirtualSink (kSilent, silentLog);
    other = ports.createVirtualSource (kOther);
    makeController();
    makeManager();

    const uint32_t start = juce::Time::getMillisecondCounter();
    manager->startSearch();
    ASSERT_EQ (silentLog.messages().size(), 1u) << "the first output is asked at once";
    EXPECT_EQ (silentLog.messages()[0], std::vector<uint8_t> (kIdentityRequest.begin(), kIdentityRequest.end()));
    EXPECT_TRUE (manager->isSearching());
    EXPECT_EQ (manager->listenedInputs(), juce::StringArray (kController, kOther));

    ASSERT_TRUE (pumpUntil ([this] { return events.has (QMXHWManager::kConnectedInstrument); }, 3000));
    LoggedEvent connected {};
    ASSERT_TRUE (events.find (QMXHWManager::kConnectedInstrument, connected));
    EXPECT_GE (connected.atMs - start, 650u);
    EXPECT_LT (connected.atMs - start, 2000u);
    EXPECT_EQ (static_cast<uint32_t> (connected.b), versionWord (kVersion));
    EXPECT_EQ (manager->controllerOutputName(), kController);
    EXPECT_EQ (manager->controllerInputName(), kController);
    EXPECT_FALSE (manager->isSearching());

    ASSERT_TRUE (pumpUntil ([this] { return manager->listenedInputs().size() == 1; }, 1000));
    EXPECT_EQ (manager->listenedInputs(), juce::StringArray (kController));
    EXPECT_EQ (silentLog.messages().size(), 1u);
}

// A pass that no output answers ends with event 8, and nothing stays open.
TEST_F (ControllerConnection, APassWithoutReplyEndsWithEvent8)
{
    for (const bool withSilentOutput : { false, true })
    {
        SCOPED_TRACE (withSilentOutput ? "one silent output" : "no output at all");
        silent = withSilentOutput ? ports.createVirtualSink (kSilent, silentLog) : nullptr;
        other = ports.createVirtualSource (kOther);
        makeManager();
        events.clear();
        const uint32_t start = juce::Time::getMillisecondCounter();
        manager->startSearch();
        ASSERT_TRUE (pumpUntil ([this] { return events.has (QMXHWManager::kSearchFailed); }, 3000));
        LoggedEvent failed {};
        ASSERT_TRUE (events.find (QMXHWManager::kSearchFailed, failed));
        EXPECT_GE (failed.atMs - start, 650u);
        EXPECT_FALSE (manager->isSearching());
        EXPECT_FALSE (manager->isConnected());
        EXPECT_TRUE (manager->listenedInputs().isEmpty());
        EXPECT_EQ (events.events().size(), 1u);
        manager.reset();
        other.reset();
        silent.reset();
    }
}

// Instrument and MIDI Controller mode connect with the version word;
// firmware-update mode connects without one and refuses LED and LCD sends.
TEST_F (ControllerConnection, EachReplyModeGivesItsEvent)
{
    struct Case
    {
        uint8_t mode;
        int event;
        uint32_t version;
        bool updateMode;
    };
    const Case cases[] { { kModeInstrument, QMXHWManager::kConnectedInstrument, versionWord (kVersion), false },
                         { kModeMidiController, QMXHWManager::kConnectedMidiController, versionWord (kVersion), false },
                         { kModeFirmwareUpdate, QMXHWManager::kConnectedUpdate, 0, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (static_cast<int> (c.mode));
        makeController (c.mode);
        makeManager();
        manager->startSearch();
        ASSERT_TRUE (manager->isConnected()) << "the reply comes back while the first output is asked";
        const auto logged = events.events();
        ASSERT_EQ (logged.size(), 1u);
        EXPECT_EQ (logged[0].kind, c.event);
        EXPECT_EQ (static_cast<uint32_t> (logged[0].b), c.version);
        EXPECT_EQ (manager->isUpdateMode(), c.updateMode);
        EXPECT_EQ (manager->sendLed (3, true), ! c.updateMode);
        EXPECT_EQ (manager->showLcdText ("a", "b"), ! c.updateMode);
        manager.reset();
        controller.reset();
        events.clear();
    }
}

// While connected, the controller's channel messages and notices become
// events; other inputs (identity replies included) and foreign or unknown
// system-exclusive messages are ignored.
TEST_F (ControllerConnection, WhileConnectedOnlyTheControllersInputCounts)
{
    other = ports.createVirtualSource (kOther);
    makeController();
    makeManager();
    manager->startSearch();
    ASSERT_TRUE (manager->isConnected());
    ASSERT_EQ (manager->listenedInputs().size(), 2) << "the other input is still open for 50 ms";
    events.clear();

    const uint8_t cc[] { 0xB0, 24, 70 };
    ASSERT_TRUE (other->send (cc, 3));
    const auto reply = controller->identityReply();
    ASSERT_TRUE (other->send (reply.data(), static_cast<int> (reply.size())));
    EXPECT_TRUE (events.events().empty());

    struct Case
    {
        const char* what;
        std::vector<uint8_t> message;
        int event; // -1: none
        int a, b;
    };
    ControllerSysex foreign;
    ASSERT_TRUE (buildControllerSysexWithSequence (foreign, 13, nullptr, 0, kTarget, true, 0));
    foreign.bytes[1] ^= 0x01;
    const Case cases[] {
        { "control change", { 0xB0, 24, 70 }, QMXHWManager::kControlChange, 24, 70 },
        { "note on", { 0x90, 3, 99 }, QMXHWManager::kNote, 3, 99 },
        { "note off", { 0x80, 17, 38 }, QMXHWManager::kNote, 17, 38 },
        { "pad pressure", { 0xA0, 7, 50 }, QMXHWManager::kPolyPressure, 7, 50 },
        { "program change", { 0xC0, 7 }, -1, 0, 0 },
        { "foreign system-exclusive", { foreign.bytes.begin(), foreign.bytes.begin() + foreign.count }, -1, 0, 0 },
        { "identity reply", reply, -1, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        events.clear();
        ASSERT_TRUE (controller->send (c.message));
        const auto logged = events.events();
        if (c.event < 0)
        {
            EXPECT_TRUE (logged.empty());
            continue;
        }
        ASSERT_EQ (logged.size(), 1u);
        EXPECT_EQ (logged[0].kind, c.event);
        EXPECT_EQ (logged[0].a, c.a);
        EXPECT_EQ (logged[0].b, c.b);
    }

    const std::pair<uint8_t, int> notices[] { { 13, QMXHWManager::kNotice13 }, { 18, QMXHWManager::kNotice18To23 },
                                              { 23, QMXHWManager::kNotice18To23 }, { 26, QMXHWManager::kSettingReply },
                                              { 10, -1 }, { 4, -1 }, { 99, -1 } };
    for (const auto& [command, event] : notices)
    {
        SCOPED_TRACE (static_cast<int> (command));
        events.clear();
        ASSERT_TRUE (controller->sendFrame (command, { 5 }));
        const auto logged = events.events();
        ASSERT_EQ (logged.size(), event < 0 ? 0u : 1u);
        if (event >= 0)
        {
            EXPECT_EQ (logged[0].kind, event);
        }
    }

    ASSERT_TRUE (pumpUntil ([this] { return manager->listenedInputs().size() == 1; }, 1000));
    events.clear();
    ASSERT_TRUE (other->send (cc, 3));
    EXPECT_TRUE (events.events().empty());
}

// After the controller's blocking notice nothing more goes out, the goodbye
// included; a second later the manager is idle and reports event 3.
TEST_F (ControllerConnection, AfterTheBlockedNoticeNothingIsSentAndEvent3ComesASecondLater)
{
    connect();
    ASSERT_TRUE (manager->sendLed (1, true));
    const uint32_t start = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (controller->sendFrame (static_cast<uint8_t> (ReceivedCommand::blocked)));
    EXPECT_TRUE (manager->isSendingBlocked());
    const int sent = sentToController();

    EXPECT_FALSE (manager->sendLed (1, false));
    EXPECT_FALSE (manager->showLcdText ("blocked", "now"));
    EXPECT_FALSE (manager->sendCommand (26, nullptr, 0));
    ASSERT_TRUE (pumpUntil ([this] { return events.has (QMXHWManager::kReleasedAfterBlock); }, 3000));
    LoggedEvent released {};
    ASSERT_TRUE (events.find (QMXHWManager::kReleasedAfterBlock, released));
    EXPECT_GE (released.atMs - start, 950u);
    EXPECT_FALSE (manager->isConnected());
    EXPECT_FALSE (manager->isSearching()) << "no new search starts by itself";
    manager.reset();
    EXPECT_EQ (sentToController(), sent) << "not even the goodbye";
    EXPECT_EQ (controller->framesWith (static_cast<uint8_t> (SentCommand::goodbye)), 0);
}

// Letting the controller go sends it the goodbye (command 11, empty encoded
// payload) and closes its ports.
TEST_F (ControllerConnection, ReleaseSendsTheGoodbye)
{
    connect();
    manager->disconnect (true, false);
    const auto frames = controller->frames();
    ASSERT_FALSE (frames.empty());
    EXPECT_EQ (frames.back().command, static_cast<uint8_t> (SentCommand::goodbye));
    EXPECT_TRUE (frames.back().payload.empty());
    EXPECT_EQ (frames.back().decodeResult, kDecodeOk);
    EXPECT_FALSE (manager->isConnected());
    EXPECT_TRUE (manager->listenedInputs().isEmpty());
    EXPECT_FALSE (manager->sendLed (1, true));
    manager.reset();
    EXPECT_EQ (controller->framesWith (static_cast<uint8_t> (SentCommand::goodbye)), 1) << "said once";
}

// LCD lines are centred with the odd space in front, cut at 16, and sent as
// commands 5 and 6.
TEST_F (ControllerConnection, LcdLinesAreCentredCutAndSentAsCommands5And6)
{
    const std::pair<const char*, const char*> lines[] {
        { "", "                " },
        { "Hello World", "   Hello World  " },
        { "123456789012345", " 123456789012345" },
        { "1234567890123456", "1234567890123456" },
        { "12345678901234567890", "1234567890123456" },
    };
    for (const auto& [text, shown] : lines)
        EXPECT_EQ (QMXHWManager::lcdLineText (text), juce::String (shown)) << text;

    connect();
    ASSERT_TRUE (manager->showLcdText ("Kit", "Loaded"));
    ASSERT_TRUE (manager->showLine ("Second", true));
    const auto frames = controller->frames();
    ASSERT_EQ (frames.size(), 3u);
    const std::pair<uint8_t, std::string> expected[] { { 5, "       Kit      " }, { 6, "     Loaded     " }, { 6, "     Second     " } };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (frames[i].command, expected[i].first);
        EXPECT_EQ (frames[i].decodeResult, kDecodeOk);
        EXPECT_EQ (std::string (frames[i].payload.begin(), frames[i].payload.end()), expected[i].second);
    }
}

// Every 16th message waits, and every command: on a sending thread, never on
// the message thread.
TEST_F (ControllerConnection, PacingSleepsHappenOnlyOffTheMessageThread)
{
    connect();
    const int before = QMXHWManager::pacingSleeps();
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE (manager->sendLed (i, true));
    ASSERT_TRUE (manager->sendCommand (26, nullptr, 0));
    EXPECT_EQ (QMXHWManager::pacingSleeps(), before);

    std::thread sender ([this] {
        for (int i = 0; i < 32; ++i)
            manager->sendLed (i, false);
        manager->sendCommand (26, nullptr, 0);
    });
    sender.join();
    EXPECT_EQ (QMXHWManager::pacingSleeps(), before + 3);
    EXPECT_EQ (controller->ignoredMessages(), 64) << "every LED message arrived";
}

// A feedback thread keeps sending while the connection closes and reopens:
// nothing is sent through a closed output (ThreadSanitizer watches this).
TEST_F (ControllerConnection, SendsAreSerialisedAgainstDisconnect)
{
    connect();
    std::atomic<bool> stop { false };
    std::atomic<int> accepted { 0 };
    std::thread sender ([&] {
        while (! stop.load())
        {
            if (manager->sendLed (5, true))
                ++accepted;
            manager->showLine ("busy", false);
        }
    });
    for (int i = 0; i < 5; ++i)
    {
        manager->disconnect (true, true);
        ASSERT_TRUE (pumpUntil ([this] { return manager->isConnected(); }, 3000));
        pumpFor (20);
    }
    manager->disconnect (true, false);
    stop = true;
    sender.join();
    EXPECT_GT (accepted.load(), 0);
    EXPECT_FALSE (manager->sendLed (5, true));
    EXPECT_EQ (controller->framesWith (static_cast<uint8_t> (SentCommand::goodbye)), 6);
}

// Two threads restart the connection at once (the firmware update's thread
// and the message thread's reconnect timer can): each round ends with one
// connection that listens on the controller's input alone, and hears it.
// Two searches started together would register the inputs twice over or
// close each other's fresh registrations (ThreadSanitizer watches this).
TEST_F (ControllerConnection, RestartsOnTwoThreadsAtOnceLeaveOneConnectionThatHearsTheController)
{
    silent = ports.createVirtualSink (kSilent, silentLog);
    other = ports.createVirtualSource (kOther);
    connect();
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);
        std::atomic<int> ready { 0 };
        const auto restart = [&] {
            ++ready;
            while (ready.load() < 2)
                std::this_thread::yield();
            manager->disconnect (false, true);
        };
        std::thread second (restart);
        restart();
        second.join();

        ASSERT_TRUE (pumpUntil ([this] {
            return manager->isConnected() && manager->listenedInputs() == juce::StringArray (kController);
        }, 3000)) << manager->listenedInputs().joinIntoString (", ");
        events.clear();
        ASSERT_TRUE (controller->send ({ 0x90, 3, 100 }));
        EXPECT_TRUE (events.has (QMXHWManager::kNote)) << "the controller's input is still heard";
    }
}
