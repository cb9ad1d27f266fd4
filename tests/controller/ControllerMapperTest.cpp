// Which instance owns the controller, and what the controller's input does
// to it: the process's mapper over in-process ports with the simulated
// controller, and instances that record what reaches them.

#include "controller/QMXHWMapper.h"
#include "ControllerConnectionSupport.h"
#include "support/FakeControllerOwner.h"

#include <gtest/gtest.h>

#include <thread>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::ControllerProtocol;
using namespace KORVANE_TAVIK_LOWBREL::ControllerActions;

namespace
{
const juce::String kController { "Tavik" };
const std::array<uint8_t, 4> kVersion { 1, 1, 2, 7 };

std::vector<RecordedAction> versionActions (std::array<uint8_t, 4> v)
{
    // With notifyGui: the editor's firmware check hears the parts.
    return { integerAction (3216, v[0], kNotifyGui), integerAction (3217, v[1], kNotifyGui),
             integerAction (3218, v[2], kNotifyGui), integerAction (3219, v[3], kNotifyGui) };
}

std::vector<RecordedAction> concat (std::vector<RecordedAction> a, const std::vector<RecordedAction>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

class ControllerMapper : public ::testing::Test, protected ControllerPorts
{
protected:
    void makeController (uint8_t mode = kModeInstrument)
    {
        controller = std::make_unique<SimulatedController> (ports, kController, mode, kVersion);
        ASSERT_TRUE (controller->ready());
    }

    /** `owner` asks for the controller and gets it once the search finds it. */
    void take (FakeControllerOwner& owner)
    {
        mapper->setOwner (&owner);
        ASSERT_TRUE (pumpUntil ([&] { return mapper->getOwner() == &owner; }, 4000));
    }

    std::unique_ptr<SimulatedController> controller;
    std::unique_ptr<QMXHWMapper> mapper = std::make_unique<QMXHWMapper> (ports, inputs);
    FakeControllerOwner first, second;
};
} // namespace

// A request while nothing is connected parks the instance; a second later
// the search starts, and the controller found makes it the owner with
// 3215 = 1 and the version in 3216-3219.
TEST_F (ControllerMapper, ARequestParksTheInstanceAndTheControllerFoundASecondLaterMakesItTheOwner)
{
    makeController();
    const uint32_t start = juce::Time::getMillisecondCounter();
    mapper->setOwner (&first);
    EXPECT_EQ (mapper->getPendingOwner(), &first);
    EXPECT_EQ (mapper->getOwner(), nullptr);
    EXPECT_TRUE (first.actions().empty());
    EXPECT_FALSE (mapper->getManager().isSearching());

    ASSERT_TRUE (pumpUntil ([&] { return mapper->getOwner() == &first; }, 4000));
    // The framework's timer thread counts a new timer down from its own last
    // wake-up, up to 100 ms before the timer was started.
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 900u);
    EXPECT_EQ (mapper->getPendingOwner(), nullptr);
    EXPECT_EQ (mapper->getVersion(), versionWord (kVersion));
    EXPECT_EQ (first.actions(), concat (versionActions (kVersion), { integerAction (3215, 1, kNotifyGui | kPostHook) }));
}

// A controller in its MIDI Controller mode gives the owner 3215 = 2.
TEST_F (ControllerMapper, MidiControllerModeGivesTheOwner2)
{
    makeController (kModeMidiController);
    take (first);
    EXPECT_EQ (first.lastQueued (3215), 2.0f);
}

// Taking the controller from another instance zeroes the old owner's
// 3215 and version, and gives the new one 1 and the version.
TEST_F (ControllerMapper, ATakeoverZeroesTheOldOwner)
{
    makeController();
    take (first);
    first.takeActions();
    mapper->setOwner (&second);
    EXPECT_EQ (mapper->getOwner(), &second);
    EXPECT_EQ (first.directSets(), (std::vector<std::pair<int, float>> { { 3215, 0.0f } }));
    EXPECT_EQ (first.actions(), versionActions ({ 0, 0, 0, 0 }));
    EXPECT_EQ (second.directSets(), (std::vector<std::pair<int, float>> { { 3215, 1.0f } }));
    EXPECT_EQ (second.actions(), versionActions (kVersion));

    mapper->setOwner (&second);
    EXPECT_EQ (second.directSets().size(), 1u) << "taking it again changes nothing";
}

// Giving the controller back sends the goodbye and disconnects; the next
// request parks itself and reconnects after a second.
TEST_F (ControllerMapper, ReleasingSendsTheGoodbyeAndTheNextRequestReconnects)
{
    makeController();
    take (first);
    first.takeActions();
    mapper->setOwner (nullptr);
    EXPECT_EQ (controller->framesWith (static_cast<uint8_t> (SentCommand::goodbye)), 1);
    EXPECT_FALSE (mapper->getManager().isConnected());
    EXPECT_EQ (mapper->getOwner(), nullptr);
    EXPECT_EQ (first.actions(), versionActions ({ 0, 0, 0, 0 }));

    take (second);
    EXPECT_EQ (second.lastQueued (3215), 1.0f);
}

// A search that finds nothing tells the parked instance 3215 = 0 and forgets it.
TEST_F (ControllerMapper, AFailedSearchTellsTheParkedInstance)
{
    mapper->setOwner (&first);
    ASSERT_TRUE (pumpUntil ([&] { return mapper->getPendingOwner() == nullptr; }, 4000));
    EXPECT_EQ (first.actions(), (std::vector<RecordedAction> { integerAction (3215, 0, kNotifyGui) }));
    EXPECT_EQ (mapper->getOwner(), nullptr);
}

// An instance that goes away while parked is never reached by the
// connection that follows.
TEST_F (ControllerMapper, AForgottenInstanceIsNeverReached)
{
    makeController();
    mapper->setOwner (&first);
    mapper->forgetInstance (&first);
    ASSERT_TRUE (pumpUntil ([&] { return mapper->isConnected(); }, 4000));
    EXPECT_TRUE (first.actions().empty());
    EXPECT_EQ (mapper->getOwner(), nullptr);
}

// The controller's input reaches the owner: a pad as a controller event with
// its raw bytes, an encoder as a parameter with every flag, pad pressure as
// pressure on the pad (plus 8 with "Show Instruments", above 15 dropped).
TEST_F (ControllerMapper, InputBecomesTheOwnersActions)
{
    makeController();
    take (first);
    first.set (2539, 0.5f);
    first.takeActions();

    struct Case
    {
        const char* what;
        bool upperPads;
        std::vector<uint8_t> message;
        std::vector<RecordedAction> actions;
    };
    const Case cases[] {
        { "pad press", false, { 0x90, 2, 100 }, { { kEvent, 2465, 0x90 + 2 * 256 + 100 * 65536, 0 } } },
        { "pad release", false, { 0x80, 2, 0 }, { { kEvent, 2465, 0x80 + 2 * 256, 0 } } },
        { "drum volume encoder", false, { 0xB0, 24, 65 }, { floatAction (2539, 0.5f + 1.0f / 127.0f, kAll) } },
        { "unmapped control", false, { 0xB0, 99, 65 }, {} },
        { "pressure on pad 3", false, { 0xA0, 3, 40 }, { { kPressure, 3, 40, 0 } } },
        { "pressure on note 7, upper pads", true, { 0xA0, 7, 41 }, { { kPressure, 15, 41, 0 } } },
        { "pressure on note 8, upper pads", true, { 0xA0, 8, 42 }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        first.set (2545, c.upperPads ? 1.0f : 0.0f);
        ASSERT_TRUE (controller->send (c.message));
        EXPECT_EQ (first.takeActions(), c.actions);
    }

    // While the owner renders an export the tables return at once.
    first.exporting = true;
    ASSERT_TRUE (controller->send ({ 0x90, 2, 100 }));
    first.exporting = false;
    EXPECT_TRUE (first.takeActions().empty());
    EXPECT_TRUE (second.actions().empty()) << "only the owner hears the controller";
}

// The controller's setting reply (command 26) sets 3228 to its first byte,
// signed; -1, the queue's free word, arrives all the same.
TEST_F (ControllerMapper, TheSettingReplySets3228)
{
    makeController();
    take (first);
    for (const uint8_t setting : { uint8_t (0x05), uint8_t (0x85), uint8_t (0xFF) })
    {
        SCOPED_TRACE (static_cast<int> (setting));
        first.takeActions();
        ASSERT_TRUE (mapper->sendCommand (27, &setting, 1));
        ASSERT_TRUE (mapper->sendCommand (26, nullptr, 0));
        const auto actions = first.actions();
        ASSERT_EQ (actions.size(), 1u);
        EXPECT_EQ (actions[0].id, 3228);
        EXPECT_EQ (actions[0].value(), static_cast<float> (static_cast<int8_t> (setting)));
        EXPECT_EQ (actions[0].flags, kNotifyGui);
    }
}

// A controller whose ports vanish is reported to its owner (3215 = 0) and
// searched for again; when it comes back the owner has it again.
TEST_F (ControllerMapper, AControllerThatVanishesIsReportedAndFoundAgain)
{
    makeController();
    take (first);
    first.takeActions();
    controller.reset();
    ASSERT_TRUE (pumpUntil ([&] { return first.lastQueued (3215) == 0.0f; }, 3000));
    EXPECT_FALSE (mapper->isConnected());
    EXPECT_EQ (mapper->getPendingOwner(), &first);

    // The search that followed found nothing: the instance is told again.
    ASSERT_TRUE (pumpUntil ([&] { return mapper->getPendingOwner() == nullptr; }, 3000));
    makeController();
    take (first);
    EXPECT_EQ (first.lastQueued (3215), 1.0f);
}

// A controller that comes back from a restart the mapper was not told of
// (the firmware update's reboot closes the ports and searches again) is
// connected without an owner, as nobody asked for it; the former owner is
// told it owns the controller no more and gets zeros for the version.
TEST_F (ControllerMapper, AFormerOwnerIsToldWhenTheControllerComesBackFromARestart)
{
    makeController();
    take (first);
    first.takeActions();

    mapper->getManager().disconnect (false, true);
    ASSERT_TRUE (pumpUntil ([&] { return mapper->getManager().isConnected() && mapper->isConnected(); }, 4000));
    EXPECT_EQ (mapper->getOwner(), nullptr);
    EXPECT_EQ (first.actions(), concat ({ integerAction (3215, 0, kNotifyGui | kPostHook) }, versionActions ({ 0, 0, 0, 0 })));
}

// After the controller's blocking notice it is released without a new
// owner; another instance's request then displaces the old one, which gets
// zeros for the version as a takeover gives it.
TEST_F (ControllerMapper, ARequestAfterTheBlockingNoticeZeroesTheFormerOwnersVersion)
{
    makeController();
    take (first);
    first.takeActions();
    ASSERT_TRUE (controller->sendFrame (11));
    ASSERT_TRUE (pumpUntil ([&] { return ! mapper->isConnected(); }, 3000));
    EXPECT_EQ (first.actions(), (std::vector<RecordedAction> { integerAction (3215, 0, kNotifyGui | kPostHook) }));
    first.takeActions();

    mapper->setOwner (&second);
    EXPECT_EQ (mapper->getPendingOwner(), &second);
    EXPECT_EQ (first.actions(), concat ({ integerAction (3215, 0, kNotifyGui | kPostHook) }, versionActions ({ 0, 0, 0, 0 })));
    take (second);
    EXPECT_EQ (second.lastQueued (3215), 1.0f);
    EXPECT_EQ (first.actions().size(), 5u) << "the connection tells the former owner nothing more";
}

// Garbage and floods from the controller never block or crash: malformed
// frames are ignored, and a flood of messages is handled as it comes.
TEST_F (ControllerMapper, GarbageAndFloodsNeitherBlockNorCrash)
{
    makeController();
    take (first);
    first.takeActions();

    std::vector<uint8_t> tooLong { 0xF0, kManufacturerId[0], kManufacturerId[1], kManufacturerId[2], kProductCode, 1, 0, 28, 26 };
    tooLong.resize (70, 0x11);
    tooLong.push_back (0xF7);
    const std::vector<std::vector<uint8_t>> garbage {
        tooLong,
        { 0xF0, kManufacturerId[0], kManufacturerId[1], kManufacturerId[2], kProductCode, 1, 0, 100, 26, 0, 0xF7 },
        { 0xF0, kManufacturerId[0], kManufacturerId[1], kManufacturerId[2], kProductCode, 0xF7 },
        { 0xF0, 0x7E, 0x10, 0x06, 0x02, 0xF7 },
        { 0xF0, 0xF7 },
        { 0xF8 },
        { 0xE0, 0x00, 0x40 },
    };
    for (const auto& message : garbage)
        controller->send (message);
    for (const auto& action : first.takeActions())
        EXPECT_EQ (action.id, 3228) << "only a setting reply, of whatever it decoded";

    constexpr int kFlood = 20000;
    std::thread flood ([&] {
        for (int i = 0; i < kFlood; ++i)
            controller->send ({ 0xB0, 30, static_cast<uint8_t> (65 + (i & 1)) });
    });
    flood.join();
    EXPECT_EQ (first.actions().size(), static_cast<size_t> (kFlood));
    EXPECT_TRUE (mapper->isConnected());
}
