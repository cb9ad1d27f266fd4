// The editor through the built .so in the raw host on an X server, as a
// DAW's GUI thread drives it, with the process pinned to one core: an
// installation as tools/quickstart.sh makes it (the factory library and
// resources), the library's preferred kit playing from the host's running
// transport on an audio thread of the host's paced in real time, and the
// editor opened into a window of the host's (effEditOpen, effEditIdle at
// 50 Hz, effEditClose). Pages are opened by clicks at their buttons through the X
// server's test extension. Without a display nothing runs
// (tests/support/run-on-display.sh gives one).
//
// Figures (bench/README.md has the table): open to first paint, wall and
// the message thread's CPU, in this process and in fresh ones; the message
// thread's CPU with each page open, the longest paint (test builds: the
// editor's own measure, 'QMXP'); the audio thread's cost with the editor
// open against its cost without, side by side.

#include "RawVstHost.h"
#include "RawVstWindow.h"

#include "bench/support/FreshSettings.h"
#include "bench/support/OneCore.h"
#include "bench/support/QuickstartInstallation.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kBlock = 256;
constexpr double kRate = 44100.0;
constexpr auto kIdlePeriod = std::chrono::milliseconds (20);
/** The kit's song at 120 BPM: four bars of two seconds (the groove three
    times, then the fill). A window this long holds each part once, from
    wherever it starts. */
constexpr auto kSongLoop = std::chrono::seconds (8);

constexpr int fourCc (const char (&name)[5])
{
    return (name[0] << 24) | (name[1] << 16) | (name[2] << 8) | name[3];
}

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

int ignoreXError (Display*, XErrorEvent*) { return 0; }

/** Run time of every thread of the process, in nanoseconds, by thread id. */
std::map<int, double> threadRunTimes()
{
    std::map<int, double> times;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/task", error))
    {
        std::ifstream stat (entry.path() / "schedstat");
        double ns = 0.0;
        if (stat >> ns)
            times[std::atoi (entry.path().filename().c_str())] = ns;
    }
    return times;
}

/** What the threads other than `excluded` ran between two samples, in ns. */
double othersRan (const std::map<int, double>& before, const std::map<int, double>& after, const std::set<int>& excluded)
{
    double sum = 0.0;
    for (const auto& [tid, ns] : after)
        if (excluded.count (tid) == 0)
        {
            const auto was = before.find (tid);
            sum += ns - (was != before.end() ? was->second : 0.0);
        }
    return sum;
}

int currentThreadId() { return static_cast<int> (::gettid()); }

/** The load of the machine when the bench starts: the 1-minute load average. */
double loadAverage()
{
    double load = -1.0;
    std::ifstream ("/proc/loadavg") >> load;
    return load;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

/** The host's audio thread: host blocks on the instance paced in real
    time, each block's thread CPU time kept (in room made before it
    starts). */
class AudioThread
{
public:
    /** Room for an hour of blocks. */
    static constexpr size_t kMaxBlocks = static_cast<size_t> (3600.0 * kRate / kBlock);

    explicit AudioThread (rawvst::Instance& instance) : mBlockNs (kMaxBlocks, 0)
    {
        mThread = std::thread ([this, &instance] {
            mTid = currentThreadId();
            auto due = Clock::now();
            const auto blockTime = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (kBlock / kRate));
            while (! mStop.load())
            {
                const double before = rawvst::threadCpuSeconds();
                instance.process (kBlock);
                const auto n = mBlocks.load (std::memory_order_relaxed);
                if (n < static_cast<long long> (kMaxBlocks))
                {
                    mBlockNs[static_cast<size_t> (n)] = static_cast<long long> ((rawvst::threadCpuSeconds() - before) * 1e9);
                    mBlocks.store (n + 1, std::memory_order_release);
                }
                due += blockTime;
                // A late host skips ahead rather than rushing to catch up.
                if (Clock::now() > due + blockTime * 4)
                    due = Clock::now();
                std::this_thread::sleep_until (due);
            }
        });
    }
    ~AudioThread()
    {
        mStop = true;
        mThread.join();
    }

    long long blocks() const { return mBlocks.load (std::memory_order_acquire); }
    int tid() const { return mTid.load(); }

    /** The mean and the median of the blocks' CPU in [from, to), per 32-frame engine block, in µs. */
    struct Cost
    {
        double mean = 0.0, median = 0.0;
    };
    Cost costOf (long long from, long long to) const
    {
        std::vector<double> us;
        for (auto b = from; b < to; ++b)
            us.push_back (static_cast<double> (mBlockNs[static_cast<size_t> (b)]) * 32.0 / kBlock / 1e3);
        Cost cost;
        if (us.empty())
            return cost;
        double sum = 0.0;
        for (auto v : us)
            sum += v;
        cost.mean = sum / static_cast<double> (us.size());
        cost.median = median (std::move (us));
        return cost;
    }

private:
    std::vector<long long> mBlockNs;
    std::atomic<bool> mStop { false };
    std::atomic<long long> mBlocks { 0 };
    std::atomic<int> mTid { 0 };
    std::thread mThread;
};

/** The editor's paints since the last ask (test builds; -1 elsewhere). */
struct Paints
{
    long long count = -1, longestWallUs = -1, longestCpuUs = -1, totalCpuUs = -1;
};

/** The pages a user opens, in the order the figures open them, each by a
    click: the sequencer drawer's button, then the screen drawer's (it opens
    on the studio), then the drawer's Mixer and Library tabs. Each stage
    keeps the ones before it open. */
enum Stage
{
    mainPanel,
    sequencerDrawer,
    studioPage,
    mixerPage,
    libraryPage,
    stageCount
};
const char* const kStageNames[] = { "main panel", "sequencer drawer", "studio", "mixer", "library" };

/** Click targets in the host's window (920 x 710: the toolbar's 30 over the
    content's viewport, 680 high). With both drawers closed the main panel
    stands at 2, its upper-left arrow (33 x 33) at (20, 10) opening the
    sequencer drawer. That drawer (498 high) puts the main panel at 490 and
    the view at the content's top; the wheel scrolls the content to its
    end, 498 down, where the panel's lower-left arrow at (20, 613) opens
    the screen drawer. The drawer's bottom comes into view: its frame's top
    panel at (70, 229) of the window, the Mixer and Library tabs (70 x 33)
    at (72, 384) and (144, 384) of it. */
constexpr int kWidth = 920, kHeight = 710, kViewportTop = 30;
/** Over the main panel's own background, where the wheel scrolls the content. */
constexpr int kWheelX = 600, kWheelY = 540;
constexpr int kSequencerButtonX = 20 + 16, kSequencerButtonY = kViewportTop + 2 + 10 + 16;
constexpr int kScreenButtonX = 20 + 16, kScreenButtonY = kViewportTop + 490 - 498 + 613 + 16;
constexpr int kPanelX = 70, kPanelY = kViewportTop + 647 - 498 + 50;
constexpr int kMixerTabX = kPanelX + 72 + 35, kLibraryTabX = kPanelX + 144 + 35, kTabY = kPanelY + 384 + 16;

/** The share of pixels that differ between two looks at the window. */
double changedShare (const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    const size_t n = std::min (a.size(), b.size());
    size_t changed = 0;
    for (size_t p = 0; p < n; ++p)
        changed += a[p] != b[p] ? 1 : 0;
    return n > 0 ? static_cast<double> (changed) / static_cast<double> (n) : 0.0;
}

/** One installation, one instance, its host window and its audio thread. */
struct EditorRig
{
    EditorRig()
    {
        XSetErrorHandler (ignoreXError);
        install();
        std::string error;
        auto library = rawvst::Library::load (QMX_VST_PATH, error);
        rawvst::Transport transport;
        transport.playing = true;
        if (library != nullptr)
            instance = rawvst::Instance::open (library, kRate, kBlock, transport, error);
        if (instance == nullptr)
        {
            std::fprintf (stderr, "%s\n", error.c_str());
            return;
        }
        audio = std::make_unique<AudioThread> (*instance);
        untilStartUpProjectPlays();
        window = rawvst::HostWindow::open (kWidth, kHeight, error);
        if (window == nullptr)
            std::fprintf (stderr, "%s\n", error.c_str());
    }
    ~EditorRig()
    {
        if (instance != nullptr && editorOpen)
            instance->closeEditor();
        audio.reset();
        window.reset();
        instance.reset();
    }

    bool ready() const { return instance != nullptr && window != nullptr; }

    /** The factory library and resources where the plug-in reads them. */
    void install()
    {
        KORVANE_TAVIK_LOWBREL::bench::installAsQuickstart (QMX_BUILD_RESOURCES, QMX_FACTORY_RESOURCES, QMX_FACTORY_LIBRARY);
    }

    /** The start-up project read and applied and its samples loaded (test
        builds say so; elsewhere a second's play stands in). */
    void untilStartUpProjectPlays()
    {
        const auto start = Clock::now();
        const int question = fourCc ("QMXr");
        while (millisecondsSince (start) < 10000.0)
        {
            const auto answer = instance->vendorSpecific (question, 0, nullptr, 0.0f);
            if (answer == 1 || (answer == 0 && millisecondsSince (start) > 1000.0))
                break;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    Paints takePaints()
    {
        std::array<long long, 4> figures { -1, -1, -1, -1 };
        if (instance->vendorSpecific (fourCc ("QMXP"), 0, figures.data(), 0.0f) != 1)
            return {};
        return { figures[0], figures[1], figures[2], figures[3] };
    }

    /** Something of the editor shows on one of four rows across the window
        (the host's window is black): many colours, not a background. Rows,
        not the whole window: reading all of it from the server takes tens
        of milliseconds. */
    bool painted()
    {
        std::set<uint32_t> colours;
        for (int row : { kViewportTop + 15, kHeight / 4, kHeight / 2, kHeight * 3 / 4 })
        {
            const auto pixels = window->grab (0, row, kWidth, 1);
            colours.insert (pixels.argb.begin(), pixels.argb.end());
            if (colours.size() >= 20)
                return true;
        }
        return false;
    }

    /** The host's GUI loop's turn: effEditIdle, then its own window's events.
        The plug-in's share of the turn is the idle call's. */
    void turn()
    {
        const auto call = Clock::now();
        const double cpu = rawvst::threadCpuSeconds();
        instance->idleEditor();
        idleCpuSeconds += rawvst::threadCpuSeconds() - cpu;
        longestIdleMs = std::max (longestIdleMs, millisecondsSince (call));
        window->pump();
    }

    /** Opens the editor and turns the loop until the window shows its first
        paint: the wall and message-thread CPU times from effEditOpen, or -1
        when nothing showed in ten seconds. */
    struct Open
    {
        double wallMs = -1.0, cpuMs = -1.0, callMs = 0.0, longestIdleMs = 0.0;
    };
    Open openEditor()
    {
        Open open;
        idleCpuSeconds = 0.0;
        longestIdleMs = 0.0;
        const auto start = Clock::now();
        const double cpu = rawvst::threadCpuSeconds();
        instance->openEditor (window->id());
        open.callMs = millisecondsSince (start);
        const double callCpu = rawvst::threadCpuSeconds() - cpu;
        editorOpen = true;
        stage = mainPanel;
        while (millisecondsSince (start) < 10000.0)
        {
            turn();
            if (painted())
            {
                open.wallMs = millisecondsSince (start);
                open.cpuMs = (callCpu + idleCpuSeconds) * 1e3;
                break;
            }
        }
        open.longestIdleMs = longestIdleMs;
        return open;
    }

    void closeEditor()
    {
        instance->closeEditor();
        editorOpen = false;
    }

    /** The host's GUI loop at 50 Hz for `span`. */
    void idleFor (std::chrono::milliseconds span)
    {
        const auto until = Clock::now() + span;
        auto due = Clock::now();
        while (Clock::now() < until)
        {
            turn();
            due += kIdlePeriod;
            std::this_thread::sleep_until (due);
        }
    }

    /** Until two looks at the window 300 ms apart agree, but for what the
        playing pattern moves (10 s at most): a drawer has slid out and its
        page shows. */
    void idleUntilSettled()
    {
        idleFor (std::chrono::milliseconds (1200));
        auto last = window->grab().argb;
        for (int i = 0; i < 30; ++i)
        {
            idleFor (std::chrono::milliseconds (300));
            auto now = window->grab().argb;
            const double changed = changedShare (last, now);
            last = std::move (now);
            // LEDs, meters and the step cursor: well under 5 % of the window.
            if (changed < 0.05)
                return;
        }
    }

    /** The editor open with the pages up to `target` opened in order. */
    bool reach (Stage target)
    {
        if (! editorOpen || stage > target)
        {
            if (editorOpen)
                closeEditor();
            if (openEditor().wallMs < 0.0)
                return false;
            idleFor (std::chrono::milliseconds (300));
        }
        while (stage < target)
        {
            if (! step (static_cast<Stage> (stage + 1)))
                return false;
            stage = static_cast<Stage> (stage + 1);
        }
        return true;
    }

    /** Opens the next page; false when the click did not (the window
        changed in less than a tenth of its pixels). */
    bool step (Stage next)
    {
        const auto before = window->grab().argb;
        bool clicked = false;
        switch (next)
        {
            case sequencerDrawer: clicked = window->click (kSequencerButtonX, kSequencerButtonY); break;
            case studioPage:
                clicked = window->wheel (kWheelX, kWheelY, 30);
                idleFor (std::chrono::milliseconds (300));
                clicked = clicked && window->click (kScreenButtonX, kScreenButtonY);
                break;
            case mixerPage: clicked = window->click (kMixerTabX, kTabY); break;
            case libraryPage: clicked = window->click (kLibraryTabX, kTabY); break;
            case mainPanel:
            case stageCount: break;
        }
        if (! clicked)
            return false;
        idleUntilSettled();
        shoot (kStageNames[next]);
        return changedShare (before, window->grab().argb) > 0.1;
    }

    /** With QMX_EDITOR_BENCH_SHOTS naming a folder, the window as a stage
        left it (STAGE.ppm), to see that the clicks opened the pages. */
    void shoot (const char* name)
    {
        const char* dir = std::getenv ("QMX_EDITOR_BENCH_SHOTS");
        if (dir == nullptr)
            return;
        const auto p = window->grab();
        std::ofstream out (std::string (dir) + "/" + name + ".ppm", std::ios::binary);
        out << "P6\n" << p.width << " " << p.height << "\n255\n";
        for (auto c : p.argb)
        {
            const char rgb[3] = { (char) ((c >> 16) & 255), (char) ((c >> 8) & 255), (char) (c & 255) };
            out.write (rgb, 3);
        }
    }

    KORVANE_TAVIK_LOWBREL::bench::FreshSettings settings;
    std::unique_ptr<rawvst::Instance> instance;
    std::unique_ptr<AudioThread> audio;
    std::unique_ptr<rawvst::HostWindow> window;
    bool editorOpen = false;
    Stage stage = mainPanel;
    double idleCpuSeconds = 0.0, longestIdleMs = 0.0;
};

EditorRig& rig()
{
    static EditorRig made;
    return made;
}

bool firstOpenTaken = false;

/** Editor opens after the process's first: effEditOpen until the window
    shows the first paint. The first open of the process is the one a user
    waits for most; `firstOpenInFreshProcesses` has it several times. */
void openToFirstPaint (benchmark::State& state)
{
    auto& r = rig();
    if (! r.ready())
    {
        state.SkipWithError ("no instance or window");
        return;
    }
    if (r.editorOpen)
        r.closeEditor();
    if (! firstOpenTaken)
    {
        firstOpenTaken = true;
        const auto first = r.openEditor();
        state.counters["first_open_ms"] = first.wallMs;
        state.counters["first_open_cpu_ms"] = first.cpuMs;
        r.idleFor (std::chrono::milliseconds (100));
        r.closeEditor();
        r.idleFor (std::chrono::milliseconds (100));
    }
    double cpu = 0.0, call = 0.0, longestIdle = 0.0, worst = 0.0;
    Paints whole;
    for (auto _ : state)
    {
        const auto open = r.openEditor();
        if (open.wallMs < 0.0)
        {
            state.SkipWithError ("the editor never painted");
            break;
        }
        state.SetIterationTime (open.wallMs / 1000.0);
        cpu += open.cpuMs;
        call += open.callMs;
        worst = std::max (worst, open.wallMs);
        longestIdle = std::max (longestIdle, open.longestIdleMs);
        r.idleFor (std::chrono::milliseconds (100));
        // The open's paints: the whole window, the main page, once its
        // pictures are decoded.
        const auto paints = r.takePaints();
        whole.longestWallUs = std::max (whole.longestWallUs, paints.longestWallUs);
        whole.longestCpuUs = std::max (whole.longestCpuUs, paints.longestCpuUs);
        r.closeEditor();
        r.idleFor (std::chrono::milliseconds (100));
    }
    // A user's reopen comes later: by then the framework's image cache has
    // let go of the pictures nothing held (after 5 s).
    std::this_thread::sleep_for (std::chrono::seconds (7));
    const auto late = r.openEditor();
    state.counters["reopen_after_7s_ms"] = late.wallMs;
    state.counters["reopen_after_7s_cpu_ms"] = late.cpuMs;
    r.idleFor (std::chrono::milliseconds (100));
    r.closeEditor();
    const auto n = static_cast<double> (std::max<benchmark::IterationCount> (state.iterations(), 1));
    state.counters["message_thread_cpu_ms"] = cpu / n;
    state.counters["open_call_ms"] = call / n;
    state.counters["worst_wall_ms"] = worst;
    state.counters["longest_idle_call_ms"] = longestIdle;
    state.counters["longest_whole_paint_ms"] = static_cast<double> (whole.longestWallUs) / 1e3;
    state.counters["longest_whole_paint_cpu_ms"] = static_cast<double> (whole.longestCpuUs) / 1e3;
}

/** The first editor of a process, each in a fresh process of this bench
    (the same installation, instance and playing kit): wall and
    message-thread CPU. */
void firstOpenInFreshProcesses (benchmark::State& state)
{
    double wall = 0.0, cpu = 0.0, worstWall = 0.0, worstCpu = 0.0;
    for (auto _ : state)
    {
        int pipeEnds[2];
        if (::pipe (pipeEnds) != 0)
        {
            state.SkipWithError ("no pipe");
            break;
        }
        const pid_t child = ::fork();
        if (child == 0)
        {
            ::dup2 (pipeEnds[1], STDOUT_FILENO);
            ::close (pipeEnds[0]);
            ::execl ("/proc/self/exe", "qmx_editor_bench", "--first-open", static_cast<char*> (nullptr));
            ::_exit (127);
        }
        ::close (pipeEnds[1]);
        std::string output;
        char buffer[256];
        for (ssize_t got; (got = ::read (pipeEnds[0], buffer, sizeof buffer)) > 0;)
            output.append (buffer, static_cast<size_t> (got));
        ::close (pipeEnds[0]);
        int status = 0;
        ::waitpid (child, &status, 0);
        double w = -1.0, c = -1.0;
        if (std::sscanf (output.c_str(), "first-open %lf %lf", &w, &c) != 2 || w < 0.0)
        {
            state.SkipWithError ("a fresh process did not open its editor");
            break;
        }
        state.SetIterationTime (w / 1000.0);
        wall += w;
        cpu += c;
        worstWall = std::max (worstWall, w);
        worstCpu = std::max (worstCpu, c);
    }
    const auto n = static_cast<double> (std::max<benchmark::IterationCount> (state.iterations(), 1));
    state.counters["message_thread_cpu_ms"] = cpu / n;
    state.counters["worst_wall_ms"] = worstWall;
    state.counters["worst_cpu_ms"] = worstCpu;
}

/** The child of firstOpenInFreshProcesses: prints "first-open WALL CPU". */
int firstOpenChild()
{
    EditorRig r;
    if (! r.ready())
        return 1;
    const auto open = r.openEditor();
    std::printf ("first-open %.3f %.3f\n", open.wallMs, open.cpuMs);
    std::fflush (stdout);
    r.idleFor (std::chrono::milliseconds (100));
    return 0;
}

/** The host plays and idles the open editor at 50 Hz with the pages up to
    one stage open (range 0: the main panel alone; 4: the sequencer drawer
    and the screen drawer's studio, mixer and library pages opened in turn,
    the library showing), once they have settled, over one loop of the
    kit's song: the message thread's CPU (inside the plug-in's idle calls)
    as a share of one core, the other threads' (the audio thread's apart),
    the audio thread's cost, and the editor's paints meanwhile. */
void messageThreadWhilePlaying (benchmark::State& state)
{
    auto& r = rig();
    const auto target = static_cast<Stage> (state.range (0));
    if (! r.ready() || ! r.reach (target))
    {
        state.SkipWithError ("the page did not open");
        return;
    }
    state.SetLabel (kStageNames[target]);
    double share = 0.0, others = 0.0, audio = 0.0, longestIdle = 0.0;
    Paints paints;
    for (auto _ : state)
    {
        r.takePaints();
        r.idleCpuSeconds = 0.0;
        r.longestIdleMs = 0.0;
        const auto runs = threadRunTimes();
        const auto audioFrom = r.audio->blocks();
        const auto start = Clock::now();
        r.idleFor (kSongLoop);
        const double wall = millisecondsSince (start) / 1000.0;
        paints = r.takePaints();
        share = r.idleCpuSeconds / wall * 100.0;
        others = othersRan (runs, threadRunTimes(), { currentThreadId(), r.audio->tid() }) / 1e9 / wall * 100.0;
        audio = r.audio->costOf (audioFrom, r.audio->blocks()).mean;
        longestIdle = r.longestIdleMs;
        state.SetIterationTime (wall);
    }
    state.counters["message_thread_cpu_percent"] = share;
    state.counters["other_threads_cpu_percent"] = others;
    state.counters["audio_us_per_32_frames"] = audio;
    state.counters["longest_idle_call_ms"] = longestIdle;
    const double seconds = std::chrono::duration<double> (kSongLoop).count();
    state.counters["paints_per_second"] = paints.count < 0 ? -1.0 : static_cast<double> (paints.count) / seconds;
    state.counters["longest_paint_ms"] = static_cast<double> (paints.longestWallUs) / 1e3;
    state.counters["longest_paint_cpu_ms"] = static_cast<double> (paints.longestCpuUs) / 1e3;
    state.counters["paint_cpu_percent"] = paints.count < 0 ? -1.0 : static_cast<double> (paints.totalCpuUs) / 1e6 / seconds * 100.0;
}

/** The audio thread's CPU per 32-frame block with the editor closed and
    with it open (every page opened, the library showing), side by side in
    one run: eight rounds, each a loop of the kit's song closed and then one
    open. Each half's figure is its median block (steadier than the mean on
    a shared machine), reported as the median over the rounds; the
    comparison pairs each open half with the closed half before it, so a
    slow spell of the machine falls on both: the median of the rounds'
    ratios, with the lowest and highest. */
void audioThreadWithAndWithoutEditor (benchmark::State& state)
{
    auto& r = rig();
    if (! r.ready())
    {
        state.SkipWithError ("no instance or window");
        return;
    }
    constexpr int kRounds = 8;
    std::vector<AudioThread::Cost> closed, open;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        for (int round = 0; round < kRounds; ++round)
        {
            if (r.editorOpen)
                r.closeEditor();
            std::this_thread::sleep_for (std::chrono::milliseconds (500));
            auto from = r.audio->blocks();
            std::this_thread::sleep_for (kSongLoop);
            closed.push_back (r.audio->costOf (from, r.audio->blocks()));
            if (! r.reach (libraryPage))
            {
                state.SkipWithError ("the pages did not open");
                return;
            }
            from = r.audio->blocks();
            r.idleFor (kSongLoop);
            open.push_back (r.audio->costOf (from, r.audio->blocks()));
        }
        state.SetIterationTime (millisecondsSince (start) / 1000.0);
    }
    std::vector<double> closedMedians, openMedians, closedMeans, openMeans, ratios;
    for (size_t i = 0; i < closed.size(); ++i)
    {
        closedMedians.push_back (closed[i].median);
        openMedians.push_back (open[i].median);
        closedMeans.push_back (closed[i].mean);
        openMeans.push_back (open[i].mean);
        ratios.push_back ((open[i].median / closed[i].median - 1.0) * 100.0);
    }
    state.counters["closed_mean_us_per_32_frames"] = median (closedMeans);
    state.counters["open_mean_us_per_32_frames"] = median (openMeans);
    state.counters["closed_median_us_per_32_frames"] = median (closedMedians);
    state.counters["open_median_us_per_32_frames"] = median (openMedians);
    state.counters["open_over_closed_percent"] = median (ratios);
    state.counters["lowest_round_percent"] = ratios.empty() ? 0.0 : *std::min_element (ratios.begin(), ratios.end());
    state.counters["highest_round_percent"] = ratios.empty() ? 0.0 : *std::max_element (ratios.begin(), ratios.end());
}

} // namespace

BENCHMARK (openToFirstPaint)->Iterations (10)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (firstOpenInFreshProcesses)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (messageThreadWhilePlaying)->DenseRange (mainPanel, libraryPage)->ArgName ("stage")->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (audioThreadWithAndWithoutEditor)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    KORVANE_TAVIK_LOWBREL::bench::pinToOneCore();
    if (! rawvst::HostWindow::displayAvailable())
    {
        std::printf ("no X display: the editor benchmarks did not run (run them under Xvfb, e.g. through "
                     "tests/support/run-on-display.sh)\n");
        return 0;
    }
    if (argc == 2 && std::strcmp (argv[1], "--first-open") == 0)
        return firstOpenChild();
    std::fprintf (stderr, "load average at start: %.1f\n", loadAverage());
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
