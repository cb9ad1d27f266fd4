// The toolbar's "Save as" through the built .so, as a user gets it: the raw
// host opens the steps project (in the working copy, four hits a bar on
// track 1) with its transport stopped and the editor in a window of the
// private X server; a hand on the X server's test extension clicks Save,
// picks "Save as" in the menu, types a name into the panel's field and
// clicks OK. The project file appears in the user library; a fresh
// instance, with nothing of the first one's state kept, lists it in the
// project name's menu, loads it from there and plays what the first one
// played.

#include "support/RawHostEditorFixture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

namespace
{
/** Where the toolbar's parts are in the window (the toolbar is at its top). */
constexpr int kSaveX = 47 + 25, kSaveY = 14;
constexpr int kProjectNameX = 107 + 84, kProjectNameY = 12;
/** The save panel at (20, 25): its name field at (50, 30), OK at (50, 80). */
constexpr int kNameFieldX = 20 + 50 + 50, kNameFieldY = 25 + 30 + 10;
constexpr int kOkX = 20 + 50 + 25, kOkY = 25 + 80 + 15;
constexpr const char* kTypedName = "savedkit";

void pause (Display* d, int ms)
{
    ::XSync (d, False);
    std::this_thread::sleep_for (std::chrono::milliseconds (ms));
}

/** The mapped override-redirect windows on the root: menus. */
std::set<Window> menuWindows (Display* d)
{
    std::set<Window> found;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (! ::XQueryTree (d, DefaultRootWindow (d), &root, &parent, &children, &count))
        return found;
    for (unsigned i = 0; i < count; ++i)
    {
        XWindowAttributes a;
        if (::XGetWindowAttributes (d, children[i], &a) && a.override_redirect && a.map_state == IsViewable
            && a.width > 20 && a.height > 10)
            found.insert (children[i]);
    }
    if (children != nullptr)
        ::XFree (children);
    return found;
}

/** A second hand for the plug-in's modal menus: while the host's thread is
    inside the menu's loop, it waits for a new menu window and clicks in it
    at a fraction of its height (the items share it evenly). */
class MenuHand
{
public:
    explicit MenuHand (float fraction) : mFraction (fraction)
    {
        mDisplay = ::XOpenDisplay (nullptr);
        if (mDisplay != nullptr)
            mBefore = menuWindows (mDisplay);
        mThread = std::thread ([this] { run(); });
    }
    ~MenuHand()
    {
        mThread.join();
        if (mDisplay != nullptr)
            ::XCloseDisplay (mDisplay);
    }
    bool clicked() const noexcept { return mClicked.load(); }

private:
    void run()
    {
        if (mDisplay == nullptr)
            return;
        for (int tries = 0; tries < 100 && ! mClicked; ++tries)
        {
            pause (mDisplay, 50);
            for (const Window w : menuWindows (mDisplay))
            {
                if (mBefore.count (w) != 0)
                    continue;
                XWindowAttributes a;
                ::XGetWindowAttributes (mDisplay, w, &a);
                const int x = a.x + a.width / 2, y = a.y + (int) ((float) a.height * mFraction);
                // Over the item first, as a hand, then the click.
                pause (mDisplay, 300);
                ::XTestFakeMotionEvent (mDisplay, -1, x, y, CurrentTime);
                pause (mDisplay, 200);
                ::XTestFakeButtonEvent (mDisplay, 1, True, CurrentTime);
                pause (mDisplay, 60);
                ::XTestFakeButtonEvent (mDisplay, 1, False, CurrentTime);
                pause (mDisplay, 50);
                mClicked = true;
                break;
            }
        }
    }

    float mFraction;
    Display* mDisplay = nullptr;
    std::set<Window> mBefore;
    std::atomic<bool> mClicked { false };
    std::thread mThread;
};

class EditorSaveAs : public test_support::RawHostEditor
{
protected:
    /** A click that opens a modal menu, answered by the second hand. */
    void clickIntoMenu (int x, int y, float fraction)
    {
        MenuHand hand (fraction);
        ASSERT_TRUE (window->click (x, y));
        // The menu's loop runs inside the host's idle until the hand's click.
        for (int i = 0; i < 60 && ! hand.clicked(); ++i)
            idle (100);
        idle (300);
        EXPECT_TRUE (hand.clicked()) << "no menu came up";
    }

    /** Keys typed through the X server: select all, then the text. */
    void type (const std::string& text)
    {
        Display* d = ::XOpenDisplay (nullptr);
        ASSERT_NE (d, nullptr);
        auto key = [&] (KeySym sym, bool down) {
            ::XTestFakeKeyEvent (d, ::XKeysymToKeycode (d, sym), down ? True : False, CurrentTime);
            ::XSync (d, False);
            idle (30);
        };
        key (XK_Control_L, true);
        key (XK_a, true);
        key (XK_a, false);
        key (XK_Control_L, false);
        for (const char c : text)
        {
            const char name[2] = { c, 0 };
            const auto sym = ::XStringToKeysym (name);
            key (sym, true);
            key (sym, false);
        }
        ::XCloseDisplay (d);
    }

    /** The project name's pixels in the window. */
    std::vector<uint32_t> nameShown() { return window->grab (107, 2, 168, 20).argb; }
    /** The name's first columns, where only a load's or save's bar draws. */
    std::vector<uint32_t> barPlace() { return window->grab (107, 10, 4, 10).argb; }

    /** An instance that starts from nothing an earlier one left behind (the
        last project an instance keeps when it closes). */
    std::unique_ptr<rawvst::Instance> openClean (const char* project, const rawvst::Transport& transport)
    {
        temp.settings().getChildFile ("last_preset.prefs").deleteFile();
        return test_support::openRawHost (library, project, kRate, kBlock, transport);
    }

    juce::File savedFile() const
    {
        return temp.root().getChildFile ("library").getChildFile ("User").getChildFile (kTypedName).getChildFile (
            juce::String (kTypedName) + ".dat");
    }
};
} // namespace

TEST_F (EditorSaveAs, SaveAsWithATypedNameWritesAProjectAFreshInstanceLoadsAndPlaysTheSame)
{
    // The steps project in the working copy, as a saved project holds it.
    instance->closeEditor();
    instance.reset();
    rawvst::Transport stopped;
    stopped.playing = false;
    instance = openClean ("stored-steps", stopped);
    ASSERT_NE (instance, nullptr);
    openEditor();
    const auto idleBar = barPlace();

    clickIntoMenu (kSaveX, kSaveY, 0.75f);   // "Save as", the second of two
    ASSERT_TRUE (window->click (kNameFieldX, kNameFieldY));
    idle (400);
    type (kTypedName);
    idle (200);
    ASSERT_TRUE (window->click (kOkX, kOkY));
    const auto file = savedFile();
    for (int i = 0; i < 100 && ! file.existsAsFile(); ++i)
        idle (100);
    ASSERT_TRUE (file.existsAsFile()) << "the typed name's project in the user library";
    // The save ends with the kit push of the project it made current: the
    // status text and the bar go.
    int idleFor = 0;
    for (int i = 0; i < 120 && idleFor < 8; ++i)
    {
        idle (100);
        idleFor = barPlace() == idleBar ? idleFor + 1 : 0;
    }
    EXPECT_GE (idleFor, 8) << "the progress bar is gone for good";
    idle (400);

    instance->closeEditor();
    window.reset();
    instance.reset();
    // The reference: the steps project started as the host starts it after
    // a while stopped.
    auto reference = openClean ("stored-steps", stopped);
    ASSERT_NE (reference, nullptr);
    test_support::renderMainPair (*reference, kBlock * 40, kBlock);
    reference->setPlaying (true);
    const int frames = static_cast<int> (kRate * 2.2);
    const auto expected = test_support::renderMainPair (*reference, frames, kBlock);
    ASSERT_GT (test_support::peakOf (expected), 0.01) << "the steps project plays its trigs";
    reference.reset();

    // A fresh instance keeps nothing of those: only the library has it.
    instance = openClean (nullptr, stopped);
    ASSERT_NE (instance, nullptr);
    openEditor();
    const auto nameBefore = nameShown();

    // The project name's menu: the user projects first, here the one saved.
    clickIntoMenu (kProjectNameX, kProjectNameY, 0.25f);
    // Loaded once the name shows something else and has stayed so a while
    // (a load shows its status text and bar there until it ends).
    auto shown = nameShown();
    int stableFor = 0;
    for (int i = 0; i < 100 && (shown == nameBefore || stableFor < 8); ++i)
    {
        idle (100);
        const auto now = nameShown();
        stableFor = now == shown ? stableFor + 1 : 0;
        shown = now;
    }
    ASSERT_NE (shown, nameBefore) << "the project name changed to the loaded project's";
    ASSERT_GE (stableFor, 8);
    idle (500);
    instance->closeEditor();
    window.reset();

    instance->setPlaying (true);
    const auto played = test_support::renderMainPair (*instance, frames, kBlock);
    ASSERT_EQ (played.size(), expected.size());
    // The same hits at the same samples, at the same levels: the project
    // loaded from its file and the one built at start-up differ only by
    // rounding (about 2e-6 of full scale when this was written).
    double largest = 0.0;
    size_t at = 0;
    for (size_t i = 0; i < played.size(); ++i)
        if (const double d = std::abs ((double) played[i] - (double) expected[i]); d > largest)
        {
            largest = d;
            at = i;
        }
    EXPECT_LT (largest, 1e-4) << "at frame " << at / 2 << ": " << played[at] << " against " << expected[at];
    EXPECT_GT (test_support::peakOf (played), 0.1);
}
