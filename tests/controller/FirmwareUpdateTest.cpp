// The controller's firmware update: choosing and checking the update file,
// and the acknowledged transfer against the simulated controller on
// in-process ports (delivery is synchronous, so the transfer runs here).

#include "controller/QMXFirmwareUpdate.h"
#include "controller/QMXHWManager.h"
#include "library/LibraryTestSupport.h"
#include "support/FakeMidiPorts.h"
#include "support/SimulatedController.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace ControllerProtocol;

namespace
{
// The file tests write small update files into a temporary folder and check which one is picked
// and which are accepted. The transfer tests wire a QMXFirmwareTransfer to a simulated controller:
// start() builds and connects both sides, runFor() drives the transfer, acknowledgements come back
// through ReplyForwarder, and ReconnectingConnector hands the output back when the transfer asks
// to reconnect. A test then compares the frames the controller recorded with the expected pairs of
// command and sequence number. Where one test runs several transfers, finish() takes each one
// apart before the next start().
class TempFolder
{
public:
    // Made in one step with a name of its own: the tests run in parallel
    // processes, and a shared name let one delete another's files.
    TempFolder() : folder (makeFolder()) {}
    ~TempFolder() { folder.deleteRecursively(); }

    // Lays a file out as the header text, a zero byte unless `terminate` is false, then the image.
    // The name may hold a subfolder, which the caller creates first.
    juce::File write (const juce::String& name, const std::string& header, size_t dataBytes, bool terminate = true)
    {
        juce::MemoryOutputStream out;
        out.write (header.data(), header.size());
        if (terminate)
            out.writeByte (0);
        // The same byte pattern as dataOf(), so an image read back can be compared with dataOf
        // (dataBytes). Values wrap at 256: index 36 gives 253, index 37 gives 4.
        for (size_t i = 0; i < dataBytes; ++i)
            out.writeByte (static_cast<char> (i * 7 + 1));
        auto file = folder.getChildFile (name);
        file.replaceWithData (out.getData(), out.getDataSize());
        return file;
    }

    juce::File folder;

private:
    static juce::File makeFolder()
    {
        const auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile ("qmx-firmware-XXXXXX").getFullPathName().toStdString();
        // mkdtemp overwrites the six X characters in place and needs a terminated string, hence a
        // writable copy with its own zero at the end.
        std::vector<char> name (pattern.begin(), pattern.end());
        name.push_back (0);
        const char* made = ::mkdtemp (name.data());
        // A failed mkdtemp returns null and leaves `folder` as an empty File.
        return made != nullptr ? juce::File (juce::String::fromUTF8 (made)) : juce::File();
    }
};

// Steps of 7 make neighbouring 28-byte blocks differ, so a block that is lost, repeated or swapped
// shows when the received image is compared.
std::vector<uint8_t> dataOf (size_t count)
{
    std::vector<uint8_t> data (count);
    for (size_t i = 0; i < count; ++i)
        data[i] = static_cast<uint8_t> (i * 7 + 1);
    return data;
}

/** Reconnects as the manager does: the transfer resumes only when the
    controller comes back in update mode. */
class ReconnectingConnector : public QMXConnector
{
public:
    // Stands in for the search: the mode in the controller's current identity reply decides
    // whether the transfer gets its output back. In any other mode nothing is resumed, and the
    // transfer waits until it is dismissed.
    void disconnect (bool sendGoodbye, bool restartSearch) override
    {
        ++disconnects;
        EXPECT_FALSE (sendGoodbye);
        EXPECT_TRUE (restartSearch);
        if (controller->identityReply()[kIdentityModeOffset + 1] == kModeFirmwareUpdate)
            transfer->resume (*output);
    }
    // Borrowed from the fixture and set by start(); they must not be used after finish(), which
    // destroys what they point to.
    SimulatedController* controller = nullptr;
    QMXFirmwareTransfer* transfer = nullptr;
    MidiOutputPort* output = nullptr;
    int disconnects = 0;
};

class ReplyForwarder : public MidiPortReceiver
{
public:
    // Delivery is synchronous, so this runs inside the call that sent the command being
    // acknowledged. Bytes that arrive before `transfer` is set are dropped.
    void midiBytesReceived (const uint8_t* data, int size) override
    {
        if (transfer != nullptr)
            transfer->handleReply (data, size);
    }
    QMXFirmwareTransfer* transfer = nullptr;
};

class FirmwareTransfer : public ::testing::Test
{
protected:
    // `statuses` are the answers to successive commands, in order, and once they run out the
    // controller answers 0. With `acknowledges` false it still records frames but answers none, so
    // a test can supply the replies by hand.
    void start (const std::vector<uint8_t>& image, uint8_t mode, std::vector<int8_t> statuses = {},
                bool acknowledges = true)
    {
        // Kept in the fixture because the transfer is built from this member, and callers pass
        // temporaries that are gone once start() returns.
        firmware = image;
        controller = std::make_unique<SimulatedController> (ports, "Tavik Controller", mode);
        ASSERT_TRUE (controller->ready());
        if (acknowledges)
            controller->acceptUpdates (std::move (statuses));
        output = ports.openOutput ("Tavik Controller");
        transfer = std::make_unique<QMXFirmwareTransfer> (connector, firmware);
        // Set before the input opens, so that no reply finds the forwarder without a transfer.
        replies.transfer = transfer.get();
        input = ports.openInput ("Tavik Controller", replies);
        connector.controller = controller.get();
        connector.transfer = transfer.get();
        connector.output = output.get();
        // Comes last, when replies and reconnections both have somewhere to go.
        transfer->begin (*output, mode == kModeFirmwareUpdate);
    }

    void finish()
    {
        // The input closes first so that no reply can reach a destroyed transfer, and the transfer
        // goes before the output it sends through.
        input.reset();
        transfer.reset();
        output.reset();
        controller.reset();
        connector.disconnects = 0;
        progress.clear();
    }

    /** Runs the transfer; gives up after `rounds` waits, as a dismissed window. */
    bool runFor (int rounds)
    {
        // The cancel callback returns false `rounds` times and true on the next call: with 3,
        // `left` goes 2, 1, 0, then -1 cancels.
        int left = rounds;
        return transfer->run ([&left] { return --left < 0; }, [this] (double p) { progress.push_back (p); });
    }

    std::vector<std::pair<int, int>> commands()
    {
        std::vector<std::pair<int, int>> out;
        for (const auto& f : controller->frames())
            out.emplace_back (f.command, f.sequence);
        return out;
    }

    // Declared first and so destroyed last, after the controller and the ports opened from it.
    FakeMidiPorts ports;
    std::unique_ptr<SimulatedController> controller;
    std::unique_ptr<MidiOutputPort> output;
    std::unique_ptr<MidiInputPort> input;
    std::vector<uint8_t> firmware;
    ReconnectingConnector connector;
    ReplyForwarder replies;
    std::unique_ptr<QMXFirmwareTransfer> transfer;
    std::vector<double> progress;
};
} // namespace

// As text "3" would sort after "12", so the builds have to be compared as numbers. Each file that
// must be passed over has a higher build than 12, so dropping any one check (version, letter case,
// extension, subfolder) would change the result.
TEST (FirmwareFile, PicksTheHighestBuildOfTheExpectedVersionAsANumber)
{
    TempFolder temp;
    temp.write ("Tavik_V1.1.2.3.tvu", "T.A.V.I.K.", 1);
    const auto twelve = temp.write ("Tavik_V1.1.2.12.tvu", "T.A.V.I.K.", 1);
    temp.write ("Tavik_V1.1.3.99.tvu", "T.A.V.I.K.", 1);
    temp.write ("tavik_V1.1.2.50.tvu", "T.A.V.I.K.", 1);
    temp.write ("Tavik_V1.1.2.77.bin", "T.A.V.I.K.", 1);
    temp.folder.getChildFile ("sub").createDirectory();
    temp.write ("sub/Tavik_V1.1.2.80.tvu", "T.A.V.I.K.", 1);
    EXPECT_EQ (QMXFirmwareFile::findNewest (temp.folder), twelve);
    // -1 marks a name of another version, while a matching name whose build is not a number counts
    // as build 0.
    EXPECT_EQ (QMXFirmwareFile::buildNumberOf (juce::File ("/x/Tavik_V1.1.3.99.tvu")), -1);
    EXPECT_EQ (QMXFirmwareFile::buildNumberOf (juce::File ("/x/Tavik_V1.1.2.x.tvu")), 0);

    TempFolder empty;
    EXPECT_EQ (QMXFirmwareFile::findNewest (empty.folder), juce::File());
}

TEST (FirmwareFile, AcceptsOnlyAWholeFileOfTheModelWithANonEmptyImageWithinTheDevicesSize)
{
    TempFolder temp;
    struct Case { const char* name; std::string header; size_t data; bool terminated; bool ok; };
    const auto max = static_cast<size_t> (QMXFirmwareFile::kMaxFirmwareBytes);
    for (const auto& c : { Case { "good", "T.A.V.I.K. v1.1.2 build 12", 141, true, true },
                           Case { "header only, no image", "T.A.V.I.K.", 0, true, false },
                           Case { "one byte", "T.A.V.I.K.", 1, true, true },
                           Case { "largest", "T.A.V.I.K.", max, true, true },
                           Case { "too large", "T.A.V.I.K.", max + 1, true, false },
                           Case { "other model", "X.O.R.B.", 141, true, false },
                           Case { "cut model tag", "T.A.V.I", 0, true, false },
                           Case { "no terminator", "T.A.V.I.K.", 0, false, false },
                           Case { "header too long", "T.A.V.I.K." + std::string (300, 'a'), 10, true, false } })
    {
        // Starts with stale bytes, so a refusal passes only if read() clears the vector.
        std::vector<uint8_t> image { 9, 9 };
        const auto file = temp.write (juce::String (c.name) + ".tvu", c.header, c.data, c.terminated);
        EXPECT_EQ (QMXFirmwareFile::read (file, image), c.ok) << c.name;
        if (c.ok)
            EXPECT_EQ (image, dataOf (c.data)) << c.name;
        else
            EXPECT_TRUE (image.empty()) << c.name;
    }
    std::vector<uint8_t> image;
    EXPECT_FALSE (QMXFirmwareFile::read (temp.folder.getChildFile ("missing.tvu"), image));
    EXPECT_FALSE (QMXFirmwareFile::read (temp.write ("empty.tvu", "", 0, false), image));
}

// A block carries up to 28 bytes: 140 bytes fill 5 blocks, while 141 need a sixth that holds a
// single byte. The end command takes the number after the last block, 6 or 7 here.
TEST_F (FirmwareTransfer, RunsTheWholeSequenceWithAReconnectionInUpdateMode)
{
    struct Case { size_t bytes; int blocks; };
    for (auto c : { Case { 28 * 5, 5 }, Case { 28 * 5 + 1, 6 } })
    {
        start (dataOf (c.bytes), kModeInstrument);
        EXPECT_EQ (transfer->totalBlocks(), c.blocks);
        ASSERT_TRUE (runFor (100)) << c.bytes;
        EXPECT_EQ (connector.disconnects, 1);

        std::vector<std::pair<int, int>> expected { { 0, 0 }, { 1, 0 } };
        for (int k = 1; k <= c.blocks; ++k)
            expected.emplace_back (3, k);
        expected.emplace_back (2, c.blocks + 1);
        EXPECT_EQ (commands(), expected) << c.bytes;
        EXPECT_EQ (controller->firmwareReceived(), firmware);
        // Commands 0 and 1 are frames 0 and 1, so block k is frame k + 1. The last payload is 140
        // - 112 = 28 bytes in the first case and 141 - 140 = 1 in the second.
        EXPECT_EQ (controller->frames()[static_cast<size_t> (c.blocks) + 1].payload.size(), c.bytes - 28u * static_cast<size_t> (c.blocks - 1));
        EXPECT_EQ (progress.front(), 0.0);
        finish();
    }
}

TEST_F (FirmwareTransfer, ResendsTheSameBlockOnStatusMinusOneOrMinusTwo)
{
    // Acks: command 0, command 1, block 1, block 2 refused twice, then fine.
    start (dataOf (28 * 3), kModeInstrument, { 0, 0, 0, -1, -2 });
    ASSERT_TRUE (runFor (100));
    EXPECT_EQ (commands(), (std::vector<std::pair<int, int>> { { 0, 0 }, { 1, 0 }, { 3, 1 }, { 3, 2 }, { 3, 2 },
                                                               { 3, 2 }, { 3, 3 }, { 2, 4 } }));
    const auto frames = controller->frames();
    // Frames 3 to 5 are the three sendings of block 2; this compares the first with the last. The
    // image check below also shows that refused copies are not added to what was received.
    EXPECT_EQ (frames[3].payload, frames[5].payload);
    EXPECT_EQ (controller->firmwareReceived(), firmware);
}

// With no blocks, the end command directly follows command 1 and its number is 0 + 1.
TEST_F (FirmwareTransfer, EmptyFirmwareSendsBeginThenEnd)
{
    start ({}, kModeInstrument);
    ASSERT_TRUE (runFor (100));
    EXPECT_EQ (commands(), (std::vector<std::pair<int, int>> { { 0, 0 }, { 1, 0 }, { 2, 1 } }));
}

TEST_F (FirmwareTransfer, ControllerAlreadyInUpdateModeSkipsTheReboot)
{
    start (dataOf (30), kModeFirmwareUpdate);
    ASSERT_TRUE (runFor (100));
    EXPECT_EQ (connector.disconnects, 0);
    EXPECT_EQ (commands(), (std::vector<std::pair<int, int>> { { 1, 0 }, { 3, 1 }, { 3, 2 }, { 2, 3 } }));
}

// In the first case command 0 is acknowledged but the controller returns as an instrument, so only
// that frame goes out. In the second, command 1 is accepted and block 1 is answered 5, which
// neither moves the transfer on nor causes a resend as -1 and -2 do, leaving two frames.
TEST_F (FirmwareTransfer, StallsUntilDismissedWhenTheControllerDoesNotComeBackOrRefuses)
{
    struct Case { uint8_t mode; std::vector<int8_t> statuses; size_t frames; };
    for (const auto& c : { Case { kModeInstrument, {}, 1 }, Case { kModeFirmwareUpdate, { 0, 5 }, 2 } })
    {
        start (dataOf (60), c.mode, c.statuses);
        if (c.mode == kModeInstrument)
            controller->setMode (kModeInstrument); // comes back as an instrument
        EXPECT_FALSE (runFor (3));
        EXPECT_EQ (controller->frames().size(), c.frames);
        EXPECT_TRUE (controller->firmwareReceived().empty());
        finish();
    }
}

TEST_F (FirmwareTransfer, IgnoresAcknowledgementsOfAnotherSequenceOrCommand)
{
    start (dataOf (28), kModeFirmwareUpdate, {}, false);
    EXPECT_FALSE (runFor (1)); // command 1 [0] goes out, unanswered
    ASSERT_EQ (commands(), (std::vector<std::pair<int, int>> { { 1, 0 } }));

    // Each reply misses in one way: `stray` has the right command but sequence 77 where 0 is
    // awaited, `setting` has sequence 0 but another command, and `junk` is too short to be either.
    const uint8_t ok = 0;
    ControllerSysex stray, setting, ack;
    ASSERT_TRUE (buildControllerSysexWithSequence (stray, static_cast<uint8_t> (ReceivedCommand::updateAck), &ok, 1,
                                                   kTarget, true, 77));
    ASSERT_TRUE (buildControllerSysexWithSequence (setting, static_cast<uint8_t> (ReceivedCommand::setting), &ok, 1,
                                                   kTarget, true, 0));
    const uint8_t junk[] = { 0xF0, 0x00, 0xF7 };
    transfer->handleReply (stray.bytes.data(), stray.count);
    transfer->handleReply (setting.bytes.data(), setting.count);
    transfer->handleReply (junk, 3);
    // run() may be called again after a dismissal: it goes on waiting for the same acknowledgement
    // and does not send command 1 a second time.
    EXPECT_FALSE (runFor (2));
    EXPECT_EQ (commands().size(), 1u);

    ASSERT_TRUE (buildControllerSysexWithSequence (ack, static_cast<uint8_t> (ReceivedCommand::updateAck), &ok, 1,
                                                   kTarget, true, 0));
    transfer->handleReply (ack.bytes.data(), ack.count);
    EXPECT_FALSE (runFor (1));
    EXPECT_EQ (commands(), (std::vector<std::pair<int, int>> { { 1, 0 }, { 3, 1 } }));
}

TEST (FirmwareFile, ARefusedFileRaisesTheAlertAndAChosenFileIsUsedWhenTheFolderHasNone)
{
    struct PickingDialogs : KORVANE_TAVIK_LOWBREL::testing::ScriptedDialogs
    {
        bool chooseFilesToOpen (const juce::String& title, const juce::File&, const juce::String& pattern,
                                juce::Array<juce::File>& chosen) override
        {
            chooserTitles.add (title + " " + pattern);
            if (pick != juce::File())
                chosen.add (pick);
            return pick != juce::File();
        }
        juce::File pick;
    } dialogs;
    TempFolder temp;
    std::vector<uint8_t> image;

    // The name is valid but the model tag is cut short, so this file can be chosen yet not read.
    const auto bad = temp.write ("Tavik_V1.1.2.4.tvu", "T.A.V.I", 40);
    EXPECT_FALSE (QMXFirmwareFile::readOrAlert (bad, image));
    ASSERT_EQ (dialogs.alerts.size(), 1u);
    EXPECT_EQ (dialogs.alerts[0].title, "Error");
    EXPECT_EQ (dialogs.alerts[0].message,
               "The update file is corrupted, please reinstall Tavik then retry the update");
    EXPECT_EQ (dialogs.alerts[0].iconType, 0);
    // Reading checks the contents and not the name, so "ok.tvu" passes and raises no further
    // alert.
    EXPECT_TRUE (QMXFirmwareFile::readOrAlert (temp.write ("ok.tvu", "T.A.V.I.K.", 3), image));
    EXPECT_EQ (dialogs.alerts.size(), 1u);

    TempFolder empty;
    // With nothing picked, a dismissed chooser gives an empty File.
    EXPECT_EQ (QMXFirmwareFile::choose (empty.folder), juce::File());
    dialogs.pick = bad;
    EXPECT_EQ (QMXFirmwareFile::choose (empty.folder), bad);
    EXPECT_EQ (dialogs.chooserTitles, juce::StringArray ({ "Select a file *.tvu", "Select a file *.tvu" }));
    // choose() goes by name alone and returns the corrupted file; the refusal comes only when it
    // is read.
    EXPECT_EQ (QMXFirmwareFile::choose (temp.folder), bad); // the folder's own newest
}
