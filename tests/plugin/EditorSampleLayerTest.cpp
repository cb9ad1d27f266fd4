// A sample chosen for an instrument layer through the built .so, as a user
// does it: the raw host opens the steps project (in the working copy) with
// its transport stopped and the editor in a window of the private X server,
// with the screen drawer out on the studio page. Track 1 is made a sample
// instrument (as its "Gen Type" box makes it), so the instrument edit view
// shows its first layer; a click on the layer's name opens the sample
// chooser, and a second hand on the X server's test extension works the
// chooser while its modal loop holds the host's GUI thread: it highlights
// the WAV, plays it in the preview pane (rendering the host's audio
// meanwhile, as its audio thread would) and double-clicks it. Track 1's
// note then plays the file.

#include "support/RawHostEditorFixture.h"
#include "support/SampleFit.h"
#include "support/TestWav.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

namespace
{
/** Test builds: 'QMXn' reports a value as the engine does (the editor's listeners hear it). */
constexpr int kReport = test_support::rawHostFourCc ("QMXn");
constexpr int kViewRequest = 3247;
constexpr float kStudioPage = 4.0f;
constexpr int kTrackOneKind = 2519;
constexpr float kSampleKind = 3.0f;
constexpr uint8_t kPadOneNote = 60;

/** The top panel at (70, 229) with the drawer out; the studio page at (6, 2)
    in it, the instrument edit view at (191, 4) on the page, its first layer
    at (3, 152) in the view and the layer's name at (190, 3, 144, 20). */
constexpr int kViewX = 70 + 6 + 191, kViewY = 229 + 2 + 4;
constexpr int kLabelX = kViewX + 3 + 190 + 40, kLabelY = kViewY + 152 + 3 + 10;

constexpr const char* kChooserTitle = "Please select a file";
/** The chooser's file list (the dialog look's navy). */
constexpr uint32_t kListArgb = 0xff0f1d2a;
constexpr int kFileFrames = 22050;

/** A mono 16-bit WAV of a decaying two-tone, and its samples as floats. */
std::vector<float> writeToneWav (const juce::File& file)
{
    std::vector<float> samples ((size_t) kFileFrames);
    const double pi2 = 2.0 * juce::MathConstants<double>::pi;
    const auto wav = test_support::pcm16Wav (1, 44100, kFileFrames, [&] (int i, int) {
        const double t = i / 44100.0;
        const int word = (int) std::lround (14000.0 * std::exp (-3.0 * t)
                                            * (std::sin (pi2 * 330.0 * t) + 0.4 * std::sin (pi2 * 1210.0 * t)));
        samples[(size_t) i] = (float) word / 32768.0f;
        return word;
    });
    EXPECT_TRUE (file.replaceWithData (wav.getData(), wav.getSize()));
    return samples;
}

/** The first frame of the left channel louder than `threshold`; -1 when none. */
int onsetOf (const std::vector<float>& stereo, float threshold = 1e-4f)
{
    for (size_t i = 0; i < stereo.size(); i += 2)
        if (std::abs (stereo[i]) > threshold)
            return (int) (i / 2);
    return -1;
}

/** The file's best fit in `out` starting from `lead` frames before the
    onset (the file's first frames are below the onset's threshold) to
    `lag` frames after it (what the program's sound adds, its filter's
    delay). */
test_support::SampleFit bestFit (const std::vector<float>& out, size_t onset, const std::vector<float>& file,
                                 size_t count, size_t lag = 0)
{
    test_support::SampleFit best;
    const size_t lead = std::min<size_t> (16, onset);
    for (size_t at = onset - lead; at <= onset + lag; ++at)
    {
        const auto fit = test_support::fitGain (out, at, file, 0, count);
        if (fit.residual < best.residual)
            best = fit;
    }
    return best;
}

std::vector<float> leftOf (const std::vector<float>& stereo)
{
    std::vector<float> left;
    for (size_t i = 0; i < stereo.size(); i += 2)
        left.push_back (stereo[i]);
    return left;
}

/** A second hand on the plug-in's sample chooser, through its own X
    connection, on a thread of its own while the chooser's modal loop holds
    the host's GUI thread. While the chooser is open the host's GUI thread
    renders nothing, so the hand renders the host's audio itself. */
class ChooserHand
{
public:
    ChooserHand (rawvst::Instance& instance, int block) : mInstance (instance), mBlock (block)
    {
        mDisplay = ::XOpenDisplay (nullptr);
        if (mDisplay != nullptr)
            collect (DefaultRootWindow (mDisplay), 6, mBefore);
    }
    ~ChooserHand()
    {
        if (mDisplay != nullptr)
            ::XCloseDisplay (mDisplay);
    }

    /** What the hand saw and heard; `failure` says where it stopped. */
    struct Result
    {
        std::string failure;
        std::vector<float> previewed;   // the main pair while the preview played
    };

    Result work()
    {
        Result result;
        if (mDisplay == nullptr)
            return fail (result, "no X connection");
        ::Window dialog = 0;
        if (! waitForDialog (dialog, 5000))
        {
            result.failure = "no chooser window; windows: " + namesUnder (DefaultRootWindow (mDisplay), 6);
            return result;
        }
        // The list comes with the folder's contents: its top-left and right edge.
        int listTop = -1, listRight = -1, column = 0;
        for (int tries = 0; tries < 40 && listTop < 0; ++tries)
        {
            renderFor (50);
            findList (dialog, listTop, listRight, column);
        }
        keepRoot ("editor-sample-chooser-open");
        if (listTop < 0)
            return fail (result, "no file list in the chooser");
        // The folder's one file, highlighted: the preview reads it and shows.
        click (dialog, column, listTop + 8);
        renderFor (800);
        // "Play" in the preview pane, 200 wide beside the list, 90 x 80 at (55, 50).
        const size_t beforePlay = mHeard.size();
        click (dialog, listRight + 20 + 100, listTop + 90);
        renderFor (700);
        result.previewed.assign (mHeard.begin() + (long) beforePlay, mHeard.end());
        keepRoot ("editor-sample-chooser-preview");
        // Chosen: a double click on the file confirms the chooser.
        click (dialog, column, listTop + 8, 2);
        if (! waitForWindowGone (dialog, 3000))
            return fail (result, "the chooser stayed open");
        return result;
    }

private:
    static Result& fail (Result& r, const char* why)
    {
        r.failure = why;
        return r;
    }

    /** Renders ms of the host's audio (kept in mHeard), and lets the GUI go on meanwhile. */
    void renderFor (int ms)
    {
        const int frames = (int) (ms * 44.1);
        const auto out = test_support::renderMainPair (mInstance, frames, mBlock);
        mHeard.insert (mHeard.end(), out.begin(), out.end());
        std::this_thread::sleep_for (std::chrono::milliseconds (ms / 4));
    }

    /** The window's title: its _NET_WM_NAME, else its WM_NAME. */
    std::string titleOf (::Window w)
    {
        std::string title;
        const ::Atom netName = ::XInternAtom (mDisplay, "_NET_WM_NAME", False);
        const ::Atom utf8 = ::XInternAtom (mDisplay, "UTF8_STRING", False);
        ::Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        if (::XGetWindowProperty (mDisplay, w, netName, 0, 256, False, utf8, &type, &format, &items, &left, &data)
                == Success
            && data != nullptr)
            title.assign (reinterpret_cast<const char*> (data), items);
        if (data != nullptr)
            ::XFree (data);
        if (title.empty())
        {
            char* name = nullptr;
            if (::XFetchName (mDisplay, w, &name) != 0 && name != nullptr)
                title = name;
            if (name != nullptr)
                ::XFree (name);
        }
        return title;
    }

    bool named (::Window w, const char* title) { return titleOf (w) == title; }

    /** The whole screen, kept beside the tests. */
    void keepRoot (const char* name)
    {
        const ::Window root = DefaultRootWindow (mDisplay);
        ::XWindowAttributes a {};
        if (::XGetWindowAttributes (mDisplay, root, &a) == 0)
            return;
        ::XImage* image = ::XGetImage (mDisplay, root, 0, 0, (unsigned) a.width, (unsigned) a.height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return;
        std::vector<uint32_t> argb ((size_t) a.width * (size_t) a.height);
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                argb[(size_t) y * (size_t) a.width + (size_t) x] = (uint32_t) (XGetPixel (image, x, y) | 0xff000000u);
        XDestroyImage (image);
        test_support::keepAsPng (QMX_SCREENSHOT_DIR, name, a.width, a.height, argb);
    }

    std::string namesUnder (::Window under, int depth)
    {
        std::string names;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (::XQueryTree (mDisplay, under, &root, &parent, &children, &count) == 0)
            return names;
        for (unsigned int i = 0; i < count; ++i)
        {
            ::XWindowAttributes a {};
            ::XGetWindowAttributes (mDisplay, children[i], &a);
            const auto name = titleOf (children[i]);
            if (! name.empty() || (a.map_state == IsViewable && a.width > 50))
                names += "[" + (name.empty() ? std::string ("?") : name) + (a.map_state == IsViewable ? " shown " : " hidden ")
                         + std::to_string (a.width) + "x" + std::to_string (a.height) + "] ";
            if (depth > 0)
                names += namesUnder (children[i], depth - 1);
        }
        if (children != nullptr)
            ::XFree (children);
        return names;
    }

    /** The viewable windows below `under`, depth first. */
    void collect (::Window under, int depth, std::vector<::Window>& out)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (::XQueryTree (mDisplay, under, &root, &parent, &children, &count) == 0)
            return;
        for (unsigned int i = 0; i < count; ++i)
        {
            ::XWindowAttributes a {};
            if (::XGetWindowAttributes (mDisplay, children[i], &a) == 0 || a.map_state != IsViewable)
                continue;
            out.push_back (children[i]);
            if (depth > 0)
                collect (children[i], depth - 1, out);
        }
        if (children != nullptr)
            ::XFree (children);
    }

    /** The chooser: the window titled so, else the innermost window of at
        least 400 x 300 that came after the hand. */
    bool waitForDialog (::Window& window, int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
        while (std::chrono::steady_clock::now() < until)
        {
            std::vector<::Window> now;
            collect (DefaultRootWindow (mDisplay), 6, now);
            window = 0;
            for (const auto w : now)
            {
                ::XWindowAttributes a {};
                if (std::find (mBefore.begin(), mBefore.end(), w) != mBefore.end()
                    || ::XGetWindowAttributes (mDisplay, w, &a) == 0 || a.width < 400 || a.height < 300)
                    continue;
                if (named (w, kChooserTitle))
                {
                    window = w;
                    break;
                }
                window = w;
            }
            if (window != 0)
            {
                return true;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (30));
        }
        return false;
    }

    bool waitForWindowGone (::Window window, int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
        while (std::chrono::steady_clock::now() < until)
        {
            ::XWindowAttributes a {};
            ::XSync (mDisplay, False);
            if (::XGetWindowAttributes (mDisplay, window, &a) == 0 || a.map_state != IsViewable)
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (30));
        }
        return false;
    }

    /** The list: the first navy run of 30 rows down a column a quarter in. */
    void findList (::Window dialog, int& top, int& right, int& column)
    {
        ::XWindowAttributes a {};
        if (::XGetWindowAttributes (mDisplay, dialog, &a) == 0)
            return;
        ::XImage* image = ::XGetImage (mDisplay, dialog, 0, 0, (unsigned) a.width, (unsigned) a.height, AllPlanes,
                                       ZPixmap);
        if (image == nullptr)
            return;
        auto at = [image] (int x, int y) { return (uint32_t) (XGetPixel (image, x, y) | 0xff000000u); };
        column = a.width / 4;
        for (int y = 0; y + 30 < a.height && top < 0; ++y)
        {
            bool run = true;
            for (int k = 0; k < 30 && run; ++k)
                run = at (column, y + k) == kListArgb;
            if (run)
                top = y;
        }
        if (top >= 0)
        {
            // Below the first row's text, along the list's navy to its edge.
            const int y = top + 40;
            int x = column;
            while (x + 1 < a.width && at (x + 1, y) == kListArgb)
                ++x;
            right = x + 1;
        }
        XDestroyImage (image);
    }

    void click (::Window dialog, int x, int y, int times = 1)
    {
        int rootX = 0, rootY = 0;
        ::Window child = 0;
        ::XTranslateCoordinates (mDisplay, dialog, DefaultRootWindow (mDisplay), x, y, &rootX, &rootY, &child);
        const int screen = DefaultScreen (mDisplay);
        ::XTestFakeMotionEvent (mDisplay, screen, rootX, rootY, CurrentTime);
        ::XSync (mDisplay, False);
        renderFor (80);
        for (int t = 0; t < times; ++t)
        {
            ::XTestFakeButtonEvent (mDisplay, 1, True, CurrentTime);
            ::XSync (mDisplay, False);
            std::this_thread::sleep_for (std::chrono::milliseconds (30));
            ::XTestFakeButtonEvent (mDisplay, 1, False, CurrentTime);
            ::XSync (mDisplay, False);
            std::this_thread::sleep_for (std::chrono::milliseconds (40));
        }
        renderFor (60);
    }

    rawvst::Instance& mInstance;
    int mBlock;
    ::Display* mDisplay = nullptr;
    std::vector<::Window> mBefore;
    std::vector<float> mHeard;
};

class EditorSampleLayer : public test_support::RawHostEditor
{
protected:
    const char* testProject() const override { return "stored-steps"; }

    void SetUp() override
    {
        // The chooser starts in the user's documents folder: a home of the
        // test's own, whose documents hold the one WAV.
        home = temp.root().getChildFile ("home");
        documents = home.getChildFile ("Documents");
        ASSERT_TRUE (documents.createDirectory());
        if (const char* was = std::getenv ("HOME"))
            oldHome = was;
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        test_support::RawHostEditor::SetUp();
    }
    void TearDown() override
    {
        test_support::RawHostEditor::TearDown();
        if (oldHome.empty())
            ::unsetenv ("HOME");
        else
            ::setenv ("HOME", oldHome.c_str(), 1);
    }

    /** One hit of track 1 with the transport stopped: the main pair from the note on. */
    std::vector<float> hit (double seconds)
    {
        render (0.3);
        instance->queueMidi (0, 0x90, kPadOneNote, 127);
        return render (seconds);
    }

    /** The window as the X server shows it, kept beside the tests. */
    void keepWindow (const char* name)
    {
        const auto shown = window->grab();
        EXPECT_TRUE (test_support::keepAsPng (QMX_SCREENSHOT_DIR, name, shown.width, shown.height, shown.argb)) << name;
    }

    juce::File home, documents;
    std::string oldHome;
};
} // namespace

// The chooser opened from the layer's name previews the highlighted WAV in
// the plug-in's output (the file's samples at the preview's gain of 1), and
// the chosen WAV is what track 1 then plays.
TEST_F (EditorSampleLayer, AWavChosenForTheFirstLayerIsPreviewedThenPlayedByTheInstrument)
{
    const auto wav = documents.getChildFile ("tone.wav");
    const auto samples = writeToneWav (wav);
    openEditor();
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_EQ (instance->vendorSpecific (kReport, kViewRequest, nullptr, kStudioPage), 1);
    idle (1500);
    ASSERT_EQ (instance->vendorSpecific (kReport, kTrackOneKind, nullptr, kSampleKind), 1);
    idle (1500);
    EXPECT_EQ (read (kTrackOneKind), kSampleKind);
    EXPECT_LT (test_support::peakOf (render (0.3)), 1e-4) << "stopped: silent";
    const auto before = hit (0.4);
    const int beforeStart = onsetOf (before);
    const auto unloaded = beforeStart >= 0 ? bestFit (leftOf (before), (size_t) beforeStart, samples, 2000, 200)
                                           : test_support::SampleFit {};
    render (0.5);
    keepWindow ("editor-sample-layer-before");

    ChooserHand hand (*instance, kBlock);
    auto worked = std::async (std::launch::async, [&hand] { return hand.work(); });
    ASSERT_TRUE (window->click (kLabelX, kLabelY));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (worked.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready
           && std::chrono::steady_clock::now() < until)
        idle (40);
    ASSERT_EQ (worked.wait_for (std::chrono::seconds (5)), std::future_status::ready) << "the hand never finished";
    const auto seen = worked.get();
    ASSERT_EQ (seen.failure, "");

    // The preview: the file itself, at gain 1, on the left of the main pair.
    const int previewStart = onsetOf (seen.previewed);
    ASSERT_GE (previewStart, 0) << "the preview played nothing";
    const auto previewLeft = leftOf (seen.previewed);
    const auto preview = bestFit (previewLeft, (size_t) previewStart, samples, 4000);
    EXPECT_NEAR (preview.gain, 1.0, 0.01) << "the preview's gain";
    EXPECT_LT (preview.residual, 1e-4) << "what the preview plays is the file";

    // The chosen file loads into the layer (the loader's thread), then the
    // note plays it: the output is the file at the instrument's gain (its
    // first 2000 frames, a few milliseconds late at most through the sample
    // program's modules).
    idle (2000);
    const auto out = hit (0.4);
    const int start = onsetOf (out);
    ASSERT_GE (start, 0) << "track 1 plays nothing";
    const auto fitted = bestFit (leftOf (out), (size_t) start, samples, 2000, 200);
    EXPECT_GT (unloaded.residual, 0.5) << "before the load track 1 played something else";
    EXPECT_GT (fitted.gain, 0.05) << "the instrument plays the file audibly";
    EXPECT_LT (fitted.residual, 0.05) << "what plays is the file, scaled by the instrument's gain";
}
