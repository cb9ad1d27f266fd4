// The firmware update as the connection manager runs it: against the
// simulated controller on in-process ports, the progress window answered
// through the dialogs, the manager's timers on this test's message loop.

#include "ControllerConnectionSupport.h"
#include "controller/QMXFirmwareUpdate.h"
#include "library/KorvaneFindFolder.h"
#include "library/LibraryTestSupport.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::ControllerProtocol;

namespace
{
const juce::String kController { "B Tavik" };

std::vector<uint8_t> imageOf (size_t count, uint8_t seed = 1)
{
    std::vector<uint8_t> data (count);
    for (size_t i = 0; i < count; ++i)
        data[i] = static_cast<uint8_t> (i * 7 + seed);
    return data;
}

uint32_t now() { return juce::Time::getMillisecondCounter(); }

/** Answers the progress window: runs the message loop until the update
    ends, calling `during` each round; cancels when `cancelWhen` holds (and
    after 20 s, so a hung update fails instead of hanging). */
class UpdateDialogs : public KORVANE_TAVIK_LOWBREL::testing::ScriptedDialogs
{
public:
    bool runProgress (const ProgressWindow& window, ProgressTask& task) override
    {
        windows.push_back ({ window.title, window.cancelText });
        const uint32_t end = now() + 20000;
        while (! task.isFinished())
        {
            if (during)
                during();
            if ((cancelWhen && cancelWhen()) || now() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            progress.push_back (task.progress());
        }
        progress.push_back (task.progress());
        return true;
    }

    bool chooseFilesToOpen (const juce::String& title, const juce::File&, const juce::String&,
                            juce::Array<juce::File>&) override
    {
        chooserTitles.add (title);
        return false;
    }

    std::function<void()> during;
    std::function<bool()> cancelWhen;
    std::vector<std::pair<juce::String, juce::String>> windows;
    std::vector<double> progress;
};

class ManagerUpdate : public ::testing::Test, protected ControllerPorts
{
protected:
    void TearDown() override
    {
        manager.reset();
        pumpFor (20);
    }

    void connect (uint8_t mode, std::vector<int8_t> statuses = {})
    {
        controller = std::make_unique<SimulatedController> (ports, kController, mode);
        ASSERT_TRUE (controller->ready());
        controller->acceptUpdates (std::move (statuses));
        manager = std::make_unique<QMXHWManager> (ports, inputs);
        manager->addListener (&events);
        manager->startSearch();
        ASSERT_TRUE (pumpUntil ([this] { return manager->isConnected(); }, 3000));
        events.clear();
    }

    std::vector<std::pair<int, int>> commands()
    {
        std::vector<std::pair<int, int>> out;
        for (const auto& f : controller->frames())
            out.emplace_back (f.command, f.sequence);
        return out;
    }

    /** The update commands with sequence numbers: 0 [0], 1 [0], the blocks, 2. */
    static std::vector<std::pair<int, int>> sequenceOf (bool withReboot, int blocks)
    {
        std::vector<std::pair<int, int>> out;
        if (withReboot)
            out.emplace_back (0, 0);
        out.emplace_back (1, 0);
        for (int k = 1; k <= blocks; ++k)
            out.emplace_back (3, k);
        out.emplace_back (2, blocks + 1);
        return out;
    }

    UpdateDialogs dialogs;
    EventLog events;
    std::unique_ptr<SimulatedController> controller;
    std::unique_ptr<QMXHWManager> manager;
};
} // namespace

// From instrument mode: command 0, the ports closed and searched again after
// 3 s until the controller answers in update mode, then the blocks (block 2
// refused with -1 and -2 goes out three times unchanged), the end command
// and the success alert. Meanwhile LED and LCD messages are refused, and a
// second update is refused without a window or a chooser.
TEST_F (ManagerUpdate, RunsWithResendsAndAReconnectionInUpdateModeWhileRefusingLedsAndASecondUpdate)
{
    connect (kModeInstrument, { 0, 0, 0, -1, -2 });
    const auto image = imageOf (28 * 5 + 1);
    const auto other = imageOf (10);
    int rounds = 0, ledsSent = 0, linesShown = 0, secondUpdates = 0;
    dialogs.during = [&] {
        ++rounds;
        ledsSent += manager->sendLed (3, true) ? 1 : 0;
        linesShown += manager->showLcdText ("Updating", "") ? 1 : 0;
        linesShown += manager->showLine ("Updating", true) ? 1 : 0;
        secondUpdates += manager->sendUpdate (other) ? 1 : 0;
        secondUpdates += manager->updateFirmware() ? 1 : 0;
    };

    const uint32_t start = now();
    EXPECT_TRUE (manager->sendUpdate (image));
    EXPECT_GE (now() - start, static_cast<uint32_t> (QMXHWManager::kRebootWaitMs));

    auto expected = sequenceOf (true, 6);
    expected.insert (expected.begin() + 4, { { 3, 2 }, { 3, 2 } });
    EXPECT_EQ (commands(), expected);
    EXPECT_EQ (controller->firmwareReceived(), image);
    EXPECT_TRUE (events.has (QMXHWManager::kConnectedUpdate));
    EXPECT_TRUE (manager->isUpdateMode());
    EXPECT_FALSE (manager->isUpdating());

    EXPECT_GT (rounds, 0);
    EXPECT_EQ (ledsSent, 0);
    EXPECT_EQ (linesShown, 0);
    EXPECT_EQ (secondUpdates, 0);
    EXPECT_EQ (controller->ignoredMessages(), 0) << "no LED message reached the controller";
    EXPECT_TRUE (dialogs.chooserTitles.isEmpty());

    ASSERT_EQ (dialogs.windows.size(), 1u);
    EXPECT_EQ (dialogs.windows[0], std::make_pair (juce::String ("Tavik Controller Update"), juce::String ("Cancel")));
    ASSERT_FALSE (dialogs.progress.empty());
    EXPECT_TRUE (std::is_sorted (dialogs.progress.begin(), dialogs.progress.end()));
    EXPECT_EQ (dialogs.progress.back(), 1.0);

    ASSERT_EQ (dialogs.alerts.size(), 1u);
    EXPECT_EQ (dialogs.alerts[0].title, "Update success!!");
    EXPECT_EQ (dialogs.alerts[0].message, "Please reboot Tavik Controller then press Ok");
    EXPECT_EQ (dialogs.alerts[0].buttons, juce::StringArray ("Ok"));
}

// Cancelling the window ends the update at once without the success alert,
// whether the transfer stalled on a status it does not know, waits for the
// controller's reboot, or lost its output to a disconnect that did not
// search again. The thread has ended when sendUpdate returns, and the next
// update can run.
TEST_F (ManagerUpdate, CancellingTheWindowEndsTheUpdateWithoutTheSuccessAlert)
{
    enum class Stop { stalled, duringRebootWait, outputClosed };
    for (const auto stop : { Stop::stalled, Stop::duringRebootWait, Stop::outputClosed })
    {
        SCOPED_TRACE (static_cast<int> (stop));
        const bool fromInstrument = stop == Stop::duringRebootWait;
        // In update mode: command 1 and block 1 acknowledged, block 2 answered 5.
        connect (fromInstrument ? kModeInstrument : kModeFirmwareUpdate, fromInstrument ? std::vector<int8_t> {}
                                                                                        : std::vector<int8_t> { 0, 0, 5 });
        dialogs.alerts.clear();
        uint32_t seen = 0, disconnectMs = 0;
        dialogs.during = [&] {
            const bool reached = fromInstrument ? controller->framesWith (0) == 1 : controller->framesWith (3) == 2;
            if (reached && seen == 0)
            {
                seen = now();
                if (stop == Stop::outputClosed)
                {
                    manager->disconnect (false, false);
                    disconnectMs = now() - seen;
                }
            }
        };
        dialogs.cancelWhen = [&] { return seen != 0 && now() - seen > 300; };

        const uint32_t start = now();
        EXPECT_FALSE (manager->sendUpdate (imageOf (28 * 3)));
        EXPECT_LT (now() - start, 2500u) << "a cancelled reboot wait ends early";
        EXPECT_NE (seen, 0u);
        EXPECT_LT (disconnectMs, 1000u) << "without a new search, a disconnect does not wait";
        EXPECT_FALSE (manager->isUpdating());
        EXPECT_TRUE (dialogs.alerts.empty());
        EXPECT_EQ (controller->framesWith (2), 0);

        // The controller is in update mode now; found again, the next update
        // goes through without command 0.
        if (! manager->isConnected())
            manager->startSearch();
        ASSERT_TRUE (pumpUntil ([this] { return manager->isConnected() && manager->isUpdateMode(); }, 3000));
        const auto before = controller->frames().size();
        dialogs.during = nullptr;
        dialogs.cancelWhen = nullptr;
        const auto image = imageOf (30, 9);
        EXPECT_TRUE (manager->sendUpdate (image));
        auto after = commands();
        after.erase (after.begin(), after.begin() + static_cast<long> (before));
        EXPECT_EQ (after, sequenceOf (false, 2));
        EXPECT_EQ (controller->firmwareReceived(), image);
        EXPECT_EQ (dialogs.alerts.size(), 1u);

        manager.reset();
        controller.reset();
    }
}

// A controller that reboots into instrument mode instead is connected as
// usual, but the update does not resume: nothing more is sent until the
// window is cancelled.
TEST_F (ManagerUpdate, AControllerBackInInstrumentModeIsConnectedButTheUpdateDoesNotResume)
{
    connect (kModeInstrument);
    uint32_t connectedAt = 0;
    dialogs.during = [&] {
        if (controller->framesWith (0) == 1)
            controller->setMode (kModeInstrument);
        if (connectedAt == 0 && events.has (QMXHWManager::kConnectedInstrument))
            connectedAt = now();
    };
    dialogs.cancelWhen = [&] { return connectedAt != 0 && now() - connectedAt > 300; };

    EXPECT_FALSE (manager->sendUpdate (imageOf (28)));
    EXPECT_NE (connectedAt, 0u);
    EXPECT_FALSE (events.has (QMXHWManager::kConnectedUpdate));
    EXPECT_EQ (commands(), (std::vector<std::pair<int, int>> { { 0, 0 } }));
    EXPECT_TRUE (manager->isConnected());
    EXPECT_FALSE (manager->isUpdateMode());
    EXPECT_TRUE (dialogs.alerts.empty());
}

// A disconnect that searches again while an update runs waits 3 s for the
// controller's reboot; found again in update mode, the update starts over
// from command 1 and its first block, and finishes.
TEST_F (ManagerUpdate, ADisconnectDuringTheUpdateWaitsForTheRebootThenTheUpdateStartsOverAndFinishes)
{
    connect (kModeFirmwareUpdate, { 0, 0, 5 });
    const auto image = imageOf (28 * 3);
    uint32_t disconnectMs = 0;
    bool done = false;
    dialogs.during = [&] {
        if (done || controller->framesWith (3) != 2)
            return;
        done = true;
        const uint32_t start = now();
        manager->disconnect (false, true);
        disconnectMs = now() - start;
    };

    EXPECT_TRUE (manager->sendUpdate (image));
    EXPECT_TRUE (done);
    EXPECT_GE (disconnectMs, static_cast<uint32_t> (QMXHWManager::kRebootWaitMs));
    EXPECT_LT (disconnectMs, static_cast<uint32_t> (QMXHWManager::kRebootWaitMs + 1500));
    EXPECT_TRUE (events.has (QMXHWManager::kConnectedUpdate));

    auto expected = std::vector<std::pair<int, int>> { { 1, 0 }, { 3, 1 }, { 3, 2 } };
    const auto again = sequenceOf (false, 3);
    expected.insert (expected.end(), again.begin(), again.end());
    EXPECT_EQ (commands(), expected);
    EXPECT_EQ (controller->firmwareReceived(), image);
    ASSERT_EQ (dialogs.alerts.size(), 1u);
    EXPECT_EQ (dialogs.alerts[0].title, "Update success!!");
}

// The manager deleted while the window shows (the last instance closing
// meanwhile) ends the update and its thread first; the call then returns
// false without touching the deleted object.
TEST_F (ManagerUpdate, TheManagerGoingAwayWhileTheWindowShowsEndsTheUpdate)
{
    connect (kModeFirmwareUpdate, { 0, 0, 5 });
    dialogs.during = [&] {
        if (manager != nullptr && controller->framesWith (3) == 2)
            manager.reset();
    };
    auto* running = manager.get();
    EXPECT_FALSE (running->sendUpdate (imageOf (28 * 3)));
    EXPECT_EQ (manager, nullptr);
    EXPECT_TRUE (dialogs.alerts.empty());
    EXPECT_EQ (controller->framesWith (2), 0);
}

// The newest build of the settings' update folder is the one sent; a file
// that fails its checks gets the error alert and sends nothing; without a
// controller output the update is refused without a message or window.
TEST_F (ManagerUpdate, UpdateFirmwareSendsTheNewestFileOfTheUpdateFolderAndNothingOfACorruptedOne)
{
    TempSettings settings;
    KorvaneFindFolder::deleteInstance();
    const auto folder = QMXHWManager::updateFolder();
    ASSERT_TRUE (folder.isAChildOf (settings.root()));
    ASSERT_TRUE (folder.createDirectory());
    const auto write = [&folder] (const juce::String& name, const char* header, const std::vector<uint8_t>& data) {
        juce::MemoryOutputStream out;
        out.write (header, strlen (header) + 1);
        out.write (data.data(), data.size());
        ASSERT_TRUE (folder.getChildFile (name).replaceWithData (out.getData(), out.getDataSize()));
    };
    const auto older = imageOf (40, 3), newest = imageOf (50, 12);
    write ("Tavik_V1.1.2.3.tvu", "T.A.V.I.K.", older);
    write ("Tavik_V1.1.2.12.tvu", "T.A.V.I.K. 1.1.2 build 12", newest);
    write ("Tavik_V1.1.3.99.tvu", "T.A.V.I.K.", imageOf (20));

    connect (kModeFirmwareUpdate);
    EXPECT_TRUE (manager->updateFirmware());
    EXPECT_EQ (controller->firmwareReceived(), newest);
    EXPECT_TRUE (dialogs.chooserTitles.isEmpty());
    ASSERT_EQ (dialogs.alerts.size(), 1u);

    write ("Tavik_V1.1.2.12.tvu", "T.A.V.I", newest);
    const auto sent = controller->frames().size();
    EXPECT_FALSE (manager->updateFirmware());
    EXPECT_EQ (controller->frames().size(), sent);
    ASSERT_EQ (dialogs.alerts.size(), 2u);
    EXPECT_EQ (dialogs.alerts[1].title, "Error");
    EXPECT_EQ (dialogs.alerts[1].message, "The update file is corrupted, please reinstall Tavik then retry the update");
    EXPECT_EQ (dialogs.windows.size(), 1u);

    manager->disconnect (false, false);
    EXPECT_FALSE (manager->sendUpdate (newest));
    EXPECT_EQ (dialogs.alerts.size(), 2u);
    EXPECT_EQ (dialogs.windows.size(), 1u);
    KorvaneFindFolder::deleteInstance();
}
