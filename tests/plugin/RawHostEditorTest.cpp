// The editor through the built .so, driven by a raw host on a real X server
// as a DAW's GUI thread drives it (effEditGetRect, effEditOpen into the
// host's window, effEditIdle, effEditClose, effClose). Each case runs in a
// child process, so a plug-in that crashes or hangs fails the case instead
// of ending the run.

#include "RawVstHost.h"
#include "RawVstWindow.h"

#include "support/LockWaitCounter.h"
#include "support/XWindowNames.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr int kEditorWidth = 920;
constexpr int kEditorHeight = 710;

/** What a child process did: how it ended and what it wrote. */
struct ChildResult
{
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
    std::string output;
};

/** Runs `body` in a child with its output going to a pipe; the child ends
    with exit code 0 unless body calls fail(). A child still running after
    `bound` is killed. */
ChildResult runInChild (const std::function<void()>& body, std::chrono::seconds bound = std::chrono::seconds (60))
{
    int fds[2];
    if (::pipe (fds) != 0)
        return {};
    std::fflush (nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::close (fds[0]);
        ::dup2 (fds[1], STDOUT_FILENO);
        body();
        std::fflush (nullptr);
        ::_exit (0);
    }
    ::close (fds[1]);
    ChildResult result;
    std::atomic<bool> done { false };
    std::thread killer ([&] {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (! done.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        if (! done.load())
            ::kill (pid, SIGKILL);
    });
    char buffer[4096];
    for (ssize_t n; (n = ::read (fds[0], buffer, sizeof (buffer))) > 0;)
        result.output.append (buffer, static_cast<size_t> (n));
    ::close (fds[0]);
    int status = 0;
    ::waitpid (pid, &status, 0);
    done = true;
    killer.join();
    result.exited = WIFEXITED (status);
    result.exitCode = result.exited ? WEXITSTATUS (status) : -1;
    result.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    return result;
}

/** In the child: says why and ends it with code 3. */
[[noreturn]] void fail (const std::string& why)
{
    std::printf ("FAILED: %s\n", why.c_str());
    std::fflush (nullptr);
    ::_exit (3);
}

void expectClean (const ChildResult& result)
{
    EXPECT_TRUE (result.exited) << "the host died of signal " << result.signal << "\n" << result.output;
    EXPECT_EQ (result.exitCode, 0) << result.output;
}

int ignoreXError (Display*, XErrorEvent*) { return 0; }

/** The host side of one instance with its editor's window. */
struct EditorHost
{
    std::unique_ptr<rawvst::Instance> instance;
    std::unique_ptr<rawvst::HostWindow> window;

    static EditorHost open (rawvst::Transport transport = {})
    {
        // A host keeps X errors its plug-ins' windows cause non-fatal.
        XSetErrorHandler (ignoreXError);
        std::string error;
        auto library = rawvst::Library::load (QMX_VST_PATH, error);
        if (library == nullptr)
            fail (error);
        EditorHost host;
        host.instance = rawvst::Instance::open (library, 44100.0, 256, transport, error);
        if (host.instance == nullptr)
            fail (error);
        host.window = rawvst::HostWindow::open (kEditorWidth, kEditorHeight, error);
        if (host.window == nullptr)
            fail (error);
        return host;
    }

    void idleFor (std::chrono::milliseconds span)
    {
        const auto until = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < until)
        {
            instance->idleEditor();
            window->pump();
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    /** The windows the plug-in keeps inside the host's. */
    int childWindows() const
    {
        Display* display = ::XOpenDisplay (nullptr);
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        ::XQueryTree (display, window->id(), &root, &parent, &children, &count);
        if (children != nullptr)
            ::XFree (children);
        ::XCloseDisplay (display);
        return static_cast<int> (count);
    }

    /** Idles until the window shows the editor's own pixels (more than
        `colours` colours); false after five seconds. */
    bool idleUntilPainted (int colours = 3)
    {
        for (int i = 0; i < 100; ++i)
        {
            idleFor (std::chrono::milliseconds (50));
            if (window->grab().distinctColours (colours + 1) > colours)
                return true;
        }
        return false;
    }
};


/** Whether a window named `name` is in the tree under `window`. */
bool hasWindowNamed (Display* display, ::Window window, const char* name)
{
    return test_support::findWindowNamed (display, window, name) != 0;
}

/** Watches a folder given to the framework as its only font folder: a scan
    of the system's fonts opens it. */
struct FontFolderWatch
{
    FontFolderWatch()
    {
        if (::mkdtemp (folder) == nullptr)
            fail ("no temporary folder");
        ::setenv ("JUCE_FONT_PATH", folder, 1);
        watch = ::inotify_init1 (IN_NONBLOCK);
        ::inotify_add_watch (watch, folder, IN_OPEN | IN_ACCESS);
    }
    ~FontFolderWatch() { ::rmdir (folder); }
    bool scanned()
    {
        char events[4096];
        return ::read (watch, events, sizeof (events)) > 0;
    }
    char folder[32] = "/tmp/qmx-fonts-XXXXXX";
    int watch = -1;
};

VstIntPtr fourCc (const char* code)
{
    return static_cast<VstIntPtr> ((uint32_t (uint8_t (code[0])) << 24) | (uint32_t (uint8_t (code[1])) << 16)
                                   | (uint32_t (uint8_t (code[2])) << 8) | uint32_t (uint8_t (code[3])));
}

class RawHostEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! rawvst::HostWindow::displayAvailable())
            GTEST_SKIP() << "no X display";
    }
    TempSettings mSettings;
};
} // namespace

TEST_F (RawHostEditor, ReportsItsSizeAndPaintsIntoTheHostWindow)
{
    expectClean (runInChild ([] {
        auto host = EditorHost::open();
        int width = 0, height = 0;
        if (! host.instance->editorSize (width, height))
            fail ("effEditGetRect gave no rectangle");
        if (width != kEditorWidth || height != kEditorHeight)
            fail ("effEditGetRect gave " + std::to_string (width) + " x " + std::to_string (height));
        if (! host.instance->openEditor (host.window->id()))
            fail ("effEditOpen refused the host's window");
        if (! host.idleUntilPainted())
            fail ("the host's window never showed the editor");
        host.instance->closeEditor();
    }));
}

TEST_F (RawHostEditor, PaintsAgainOnIdleWhereTheServerExposedIt)
{
    expectClean (runInChild ([] {
        auto host = EditorHost::open();
        host.instance->openEditor (host.window->id());
        if (! host.idleUntilPainted())
            fail ("the host's window never showed the editor");
        host.idleFor (std::chrono::milliseconds (200));

        // Paint over the plug-in's window from the host's side and have the
        // server expose it, as when another window leaves it.
        Display* display = ::XOpenDisplay (nullptr);
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        ::XQueryTree (display, host.window->id(), &root, &parent, &children, &count);
        if (count == 0)
            fail ("the plug-in put no window into the host's");
        const ::Window editor = children[count - 1];
        ::XFree (children);
        const unsigned long magenta = 0xff00ff;
        GC gc = ::XCreateGC (display, editor, 0, nullptr);
        ::XSetForeground (display, gc, magenta);
        ::XFillRectangle (display, editor, gc, 0, 0, kEditorWidth, kEditorHeight);
        ::XFreeGC (display, gc);
        ::XClearArea (display, editor, 0, 0, 0, 0, True);
        ::XSync (display, False);
        ::XCloseDisplay (display);
        const auto covered = host.window->grab();
        if (covered.at (kEditorWidth / 2, kEditorHeight / 2) != 0xffff00ff)
            fail ("the host could not paint over the editor");

        host.idleFor (std::chrono::milliseconds (500));
        const auto after = host.window->grab();
        int stillMagenta = 0;
        for (auto pixel : after.argb)
            stillMagenta += pixel == 0xffff00ff ? 1 : 0;
        if (stillMagenta != 0)
            fail (std::to_string (stillMagenta) + " pixels were not painted again");
        host.instance->closeEditor();
    }));
}

// The first editors make what the process keeps for all of them (pictures
// decoded once for every editor, the GL driver the library page's probe
// loads); each editor after them, closed at one of the moments a user on a
// loaded machine may close it, must give back all it made. The host is
// weighed with the pictures only the image cache still holds let go, and
// the allocator's free pages returned, so neither the cache's timing nor
// the allocator's reserve counts.
TEST_F (RawHostEditor, ClosesAndReopensFiftyTimesWithoutGrowing)
{
    expectClean (runInChild ([] {
        auto host = EditorHost::open();
        const auto fullyMade = [&host] {
            for (int i = 0; i < 400; ++i)
            {
                if (host.instance->vendorSpecific (int (fourCc ("QMXw")), 0, nullptr, 0.0f) == 1)
                    return true;
                host.idleFor (std::chrono::milliseconds (50));
            }
            return false;
        };
        // How long an editor stays open before it is closed.
        enum class Stay
        {
            notIdled,
            idledBriefly,
            untilPainted,
            untilFullyMade
        };
        const auto cycle = [&] (Stay stay) {
            if (! host.instance->openEditor (host.window->id()))
                fail ("effEditOpen refused the host's window");
            if (stay != Stay::notIdled)
            {
                host.idleFor (std::chrono::milliseconds (20));
                if (host.childWindows() != 1)
                    fail ("the host's window holds " + std::to_string (host.childWindows()) + " windows of the plug-in");
            }
            if (stay == Stay::untilPainted && ! host.idleUntilPainted())
                fail ("the host's window never showed the editor");
            if (stay == Stay::untilFullyMade && ! fullyMade())
                fail ("the editor never made its drawers' pages");
            host.instance->closeEditor();
            host.idleFor (std::chrono::milliseconds (10));
            if (host.childWindows() != 0)
                fail ("a closed editor left its window in the host's");
        };
        struct Weight
        {
            long long heap, resident;
        };
        const auto weigh = [&host] {
            host.instance->vendorSpecific (int (fourCc ("QMXi")), 0, nullptr, 0.0f);
            rawvst::trimHeap();
            return Weight { static_cast<long long> (rawvst::liveHeapBytes()),
                            static_cast<long long> (rawvst::residentBytes()) };
        };
        constexpr Stay stays[] = { Stay::notIdled, Stay::idledBriefly, Stay::untilPainted, Stay::untilFullyMade };
        for (int i = 0; i < 8; ++i)
            cycle (stays[i % 4]);
        const auto warm = weigh();
        constexpr int measured = 44;
        for (int i = 0; i < measured; ++i)
            cycle (stays[i % 4]);
        const auto after = weigh();
        // A 64 KiB hold in the editors that made everything (a quarter of
        // them) is 704 KiB; the heap grows by tens of kilobytes.
        const auto heapGrown = after.heap - warm.heap, residentGrown = after.resident - warm.resident;
        if (heapGrown > 512ll * 1024)
            fail ("the heap grew by " + std::to_string (heapGrown / 1024) + " KiB over " + std::to_string (measured)
                  + " editors");
        // What is held outside the heap (window images in shared memory,
        // threads' stacks, mappings).
        if (residentGrown > 2ll * 1024 * 1024)
            fail ("the host grew by " + std::to_string (residentGrown / 1024) + " KiB over "
                  + std::to_string (measured) + " editors");
    }, std::chrono::seconds (240))); // a hang guard: 52 editors take over a minute on a loaded machine
}

TEST_F (RawHostEditor, ClosingTheInstanceWithItsEditorOpenIsSafe)
{
    // The fault came in about half the runs: six miss it once in 64.
    for (int run = 0; run < 6; ++run)
    {
        SCOPED_TRACE (run);
        expectClean (runInChild ([] {
            auto host = EditorHost::open();
            host.instance->openEditor (host.window->id());
            host.idleFor (std::chrono::milliseconds (100));
            // effClose without effEditClose first, as some hosts do on exit.
            host.instance.reset();
            host.window->pump();
        }));
    }
}

TEST_F (RawHostEditor, OpensAndClosesWhileAnotherThreadRendersWithoutMakingItWait)
{
    expectClean (runInChild ([] {
        auto host = EditorHost::open();
        std::atomic<bool> stop { false };
        std::atomic<std::size_t> waits { 0 }, blocks { 0 };
        std::thread audio ([&] {
            LockWaitCounter::Scope scope;
            while (! stop.load())
            {
                host.instance->process (256);
                blocks.fetch_add (1);
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
            waits = scope.count();
        });
        for (int i = 0; i < 8; ++i)
        {
            if (! host.instance->openEditor (host.window->id()))
                fail ("effEditOpen refused the host's window");
            host.idleFor (std::chrono::milliseconds (60));
            host.instance->closeEditor();
        }
        stop = true;
        audio.join();
        if (blocks.load() == 0)
            fail ("the audio thread rendered nothing");
        if (waits.load() != 0)
            fail ("the audio thread waited on a lock " + std::to_string (waits.load()) + " times");
    }));
}

TEST_F (RawHostEditor, DrawsWithItsOwnFontsAndNeverReadsTheSystemFonts)
{
    expectClean (runInChild ([] {
        // The framework scans the folders this names instead of the
        // system's: a scan opens the folder.
        FontFolderWatch fonts;
        auto host = EditorHost::open();
        host.instance->openEditor (host.window->id());
        if (! host.idleUntilPainted())
            fail ("the host's window never showed the editor");
        host.instance->closeEditor();
        if (fonts.scanned())
            fail ("the plug-in scanned the font folders");
    }));
}

// An alert the plug-in shows before any editor has opened (here: an export
// to a folder that cannot be made) is drawn with the plug-in's fonts too.
TEST_F (RawHostEditor, AnAlertShownBeforeAnyEditorOpenedNeverReadsTheSystemFonts)
{
    expectClean (runInChild ([] {
        FontFolderWatch fonts;
        auto host = EditorHost::open();
        const auto before = host.instance->vendorSpecific (int (fourCc ("QMXa")), 0, nullptr, 0.0f);
        const char* target = "/proc/qmx-no-such-folder/out.wav";
        if (host.instance->vendorSpecific (int (fourCc ("QMXe")), 0, (void*) target, 0.0f) != 1)
            fail ("the export was not taken");
        Display* display = ::XOpenDisplay (nullptr);
        bool shown = false;
        for (int i = 0; i < 3000 && ! shown; ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
            shown = host.instance->vendorSpecific (int (fourCc ("QMXa")), 0, nullptr, 0.0f) > before
                    && hasWindowNamed (display, DefaultRootWindow (display), "Error");
        }
        if (! shown)
            fail ("the alert never showed");
        // Long enough for it to have painted.
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        ::XCloseDisplay (display);
        if (fonts.scanned())
            fail ("the alert scanned the font folders");
        // The alert's modal loop runs on the plug-in's own message thread:
        // the host ends here without waiting for anyone to answer it.
        std::fflush (nullptr);
        ::_exit (0);
    }));
}

// effClose from a thread of the host's own while the editor is open, as
// hosts that close plug-ins off their GUI thread do: the GUI thread goes on
// idling another instance's editor, or only waits for the closing thread.
TEST_F (RawHostEditor, ClosingTheInstanceFromAnotherThreadWithItsEditorOpenIsSafe)
{
    for (const bool anotherEditorIdles : { true, false })
        for (int run = 0; run < 3; ++run)
        {
            SCOPED_TRACE (anotherEditorIdles ? "another editor idles" : "the GUI thread only waits");
            SCOPED_TRACE (run);
            expectClean (runInChild (
                [anotherEditorIdles] {
                    auto host = EditorHost::open();
                    std::unique_ptr<EditorHost> other;
                    if (anotherEditorIdles)
                    {
                        other = std::make_unique<EditorHost> (EditorHost::open());
                        other->instance->openEditor (other->window->id());
                    }
                    host.instance->openEditor (host.window->id());
                    host.idleFor (std::chrono::milliseconds (100));
                    std::atomic<bool> closed { false };
                    std::thread closer ([&] {
                        host.instance.reset();
                        closed = true;
                    });
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (20);
                    while (! closed.load() && std::chrono::steady_clock::now() < until)
                    {
                        if (other != nullptr)
                        {
                            other->instance->idleEditor();
                            other->window->pump();
                        }
                        host.window->pump();
                        std::this_thread::sleep_for (std::chrono::milliseconds (10));
                    }
                    if (! closed.load())
                        fail ("effClose on the other thread never returned");
                    closer.join();
                    if (host.childWindows() != 0)
                        fail ("the closed instance left its window in the host's");
                    if (other != nullptr)
                    {
                        if (! other->idleUntilPainted())
                            fail ("the other editor stopped painting");
                        other->instance->closeEditor();
                    }
                },
                std::chrono::seconds (40)));
        }
}

// The window's resize corner dragged up by the user: the instance's next
// editor opens at that size.
TEST_F (RawHostEditor, AReopenedEditorHasTheSizeTheUserLeftItAt)
{
    expectClean (runInChild ([] {
        auto host = EditorHost::open();
        host.instance->openEditor (host.window->id());
        if (! host.idleUntilPainted())
            fail ("the host's window never showed the editor");
        Display* display = ::XOpenDisplay (nullptr);
        int x = 0, y = 0;
        ::Window child = 0;
        ::XTranslateCoordinates (display, host.window->id(), DefaultRootWindow (display), 0, 0, &x, &y, &child);
        const auto moveTo = [&] (int dx, int dy) {
            ::XTestFakeMotionEvent (display, -1, x + dx, y + dy, CurrentTime);
            ::XSync (display, False);
            host.idleFor (std::chrono::milliseconds (40));
        };
        // The corner is the bottom right 15 x 15 pixels.
        moveTo (kEditorWidth - 7, kEditorHeight - 7);
        ::XTestFakeButtonEvent (display, 1, True, CurrentTime);
        ::XSync (display, False);
        host.idleFor (std::chrono::milliseconds (40));
        for (int step = 1; step <= 5; ++step)
            moveTo (kEditorWidth - 7, kEditorHeight - 7 - 10 * step);
        ::XTestFakeButtonEvent (display, 1, False, CurrentTime);
        ::XSync (display, False);
        ::XCloseDisplay (display);
        host.idleFor (std::chrono::milliseconds (200));
        host.instance->closeEditor();

        int width = 0, height = 0;
        if (! host.instance->editorSize (width, height))
            fail ("effEditGetRect gave no rectangle");
        if (width != kEditorWidth || height != kEditorHeight - 50)
            fail ("the reopened editor is " + std::to_string (width) + " x " + std::to_string (height));
        if (! host.instance->openEditor (host.window->id()) || ! host.idleUntilPainted())
            fail ("the reopened editor did not show");
        host.instance->closeEditor();
    }));
}

// Opening a view changes nothing a host saves: the state chunk after the
// editor was opened, shown and closed is the one from before.
TEST_F (RawHostEditor, OpeningAndClosingTheEditorLeavesTheStateChunkAsItWas)
{
    expectClean (runInChild ([] {
        auto host = EditorHost::open();
        const auto before = host.instance->getChunk();
        if (before.empty())
            fail ("effGetChunk gave nothing");
        if (! host.instance->openEditor (host.window->id()) || ! host.idleUntilPainted())
            fail ("the editor did not show");
        host.idleFor (std::chrono::milliseconds (300));
        host.instance->closeEditor();
        host.idleFor (std::chrono::milliseconds (100));
        if (host.instance->getChunk() != before)
            fail ("the state chunk changed with the editor opened and closed");
    }));
}
