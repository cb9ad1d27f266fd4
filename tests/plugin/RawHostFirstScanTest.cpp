// A fresh installation scanned by a host with a display: no settings, no
// library. The plug-in is loaded, opened and closed in a child process, so a
// host that dies or hangs in the plug-in's entry fails the test instead of
// ending the test run.

#include "RawVstHost.h"

#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr VstInt32 fourCharacters (const char* text)
{
    return static_cast<VstInt32> ((static_cast<uint32_t> (text[0]) << 24) | (static_cast<uint32_t> (text[1]) << 16)
                                  | (static_cast<uint32_t> (text[2]) << 8) | static_cast<uint32_t> (text[3]));
}
constexpr VstInt32 kDialogsAsked = fourCharacters ("QMXa");
constexpr VstInt32 kLastDialog = fourCharacters ("QMXA");
constexpr VstInt32 kLibraryProblem = fourCharacters ("QMXm");

void writeAll (int fd, const std::string& text)
{
    for (size_t done = 0; done < text.size();)
    {
        const auto n = ::write (fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t> (n);
    }
}

std::string textOf (rawvst::Instance& instance, VstInt32 index)
{
    char buffer[1024] = {};
    instance.vendorSpecific (index, sizeof (buffer), buffer, 0.0f);
    return buffer;
}

/** The child: the host's scan (open, a few blocks, close) with what the
    plug-in asked for written to `fd` as lines. Never returns. */
[[noreturn]] void scanInChild (int fd)
{
    std::string error;
    auto library = rawvst::Library::load (QMX_VST_PATH, error);
    if (library == nullptr)
    {
        writeAll (fd, "error " + error + "\n");
        ::_exit (2);
    }
    auto instance = rawvst::Instance::open (library, 44100.0, 256, rawvst::Transport {}, error);
    if (instance == nullptr)
    {
        writeAll (fd, "error " + error + "\n");
        ::_exit (3);
    }
    instance->process (256);
    writeAll (fd, "asked " + std::to_string (instance->vendorSpecific (kDialogsAsked, 0, nullptr, 0.0f)) + "\n");
    writeAll (fd, "last " + textOf (*instance, kLastDialog) + "\n");
    std::string problem = textOf (*instance, kLibraryProblem);
    for (auto& c : problem)
        if (c == '\n')
            c = '|';
    writeAll (fd, "problem " + problem + "\n");
    instance.reset();
    writeAll (fd, "closed\n");
    ::_exit (0);
}

struct ChildOutcome
{
    bool finished = false;
    int status = 0;
    std::string output;
};

/** Runs the scan in a child, waiting for it for a generous bound; a child
    still running then is killed and reported as not finished. */
ChildOutcome scanInChildProcess()
{
    ChildOutcome outcome;
    int pipeEnds[2];
    if (::pipe (pipeEnds) != 0)
        return outcome;
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::close (pipeEnds[0]);
        scanInChild (pipeEnds[1]);
    }
    ::close (pipeEnds[1]);
    if (child < 0)
    {
        ::close (pipeEnds[0]);
        return outcome;
    }
    ::fcntl (pipeEnds[0], F_SETFL, O_NONBLOCK);
    const auto readWhatCame = [&] {
        char buffer[4096];
        for (;;)
        {
            const auto n = ::read (pipeEnds[0], buffer, sizeof (buffer));
            if (n <= 0)
                return;
            outcome.output.append (buffer, static_cast<size_t> (n));
        }
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (120);
    while (std::chrono::steady_clock::now() < until)
    {
        readWhatCame();
        const pid_t done = ::waitpid (child, &outcome.status, WNOHANG);
        if (done == child)
        {
            outcome.finished = true;
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    if (! outcome.finished)
    {
        ::kill (child, SIGKILL);
        ::waitpid (child, &outcome.status, 0);
    }
    readWhatCame();
    ::close (pipeEnds[0]);
    return outcome;
}

std::string lineStartingWith (const std::string& text, const std::string& start)
{
    for (size_t at = 0; at < text.size();)
    {
        const auto end = text.find ('\n', at);
        const auto line = text.substr (at, end == std::string::npos ? std::string::npos : end - at);
        if (line.rfind (start, 0) == 0)
            return line.substr (start.size());
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return {};
}
} // namespace

TEST (RawHostFirstScan, AFreshInstallWithoutALibraryOpensAndClosesUnderADisplayWithoutAnyDialog)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "runs on a display (the test's emulator starts one)";
    TempSettings temp;
    // No library anywhere: the settings folder is empty and names none.
    ::unsetenv ("QMX_LIBRARY_DIR");
    const auto outcome = scanInChildProcess();

    ASSERT_TRUE (outcome.finished) << "the host hung in the plug-in; it wrote:\n" << outcome.output;
    ASSERT_TRUE (WIFEXITED (outcome.status))
        << "the host died of signal " << (WIFSIGNALED (outcome.status) ? WTERMSIG (outcome.status) : 0)
        << "; it wrote:\n" << outcome.output;
    EXPECT_EQ (WEXITSTATUS (outcome.status), 0) << outcome.output;
    EXPECT_EQ (lineStartingWith (outcome.output, "asked "), "0")
        << "no dialog was asked for; the last: " << lineStartingWith (outcome.output, "last ");
    const auto expectedFolder = temp.settings().getChildFile ("Tavik Lowbrel Library").getFullPathName();
    EXPECT_EQ (lineStartingWith (outcome.output, "problem "),
               "Can not find Tavik Lowbrel Library folder:|" + expectedFolder.toStdString())
        << "the editor has the message to show when it opens";
    EXPECT_NE (outcome.output.find ("closed\n"), std::string::npos) << outcome.output;
}
