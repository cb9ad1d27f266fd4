#pragma once

// The built .so in the raw host with its editor in a window of the private
// X server, as the user-path tests drive it: the test build's steps project
// (four hits a bar on track 1) with the host's transport stopped, the
// editor opened and painted, the host's GUI loop run with the audio going
// on, and the engine's values read through the test builds' side door.

#include "RawVstHost.h"
#include "RawVstWindow.h"

#include "support/DrumIconFiles.h"
#include "support/PopupMenuClicker.h"
#include "support/RawHostEditorWindow.h"
#include "support/RawHostSession.h"
#include "support/StorePictures.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace test_support
{

constexpr int rawHostFourCc (const char (&name)[5])
{
    return (name[0] << 24) | (name[1] << 16) | (name[2] << 8) | name[3];
}

class RawHostEditor : public ::testing::Test
{
protected:
    static constexpr double kRate = 44100.0;
    static constexpr int kBlock = 512;
    static constexpr int kEditorWidth = 920, kEditorHeight = 710;

    /** Test builds: 'QMXs' sets a value as the plug-in itself does, 'QMXg' reads one (times 1000). */
    static constexpr int kSetAsPlugin = rawHostFourCc ("QMXs");
    static constexpr int kRead = rawHostFourCc ("QMXg");

    void SetUp() override
    {
        if (! rawvst::HostWindow::displayAvailable())
            GTEST_SKIP() << "no X display";
        XSetErrorHandler (ignoreXError);
        ASSERT_TRUE (installDefaultPictures (temp.settings()));
        library = rawHostLibrary();
        ASSERT_NE (library, nullptr);
        rawvst::Transport stopped;
        stopped.playing = false;
        instance = openRawHost (library, testProject(), kRate, kBlock, stopped);
        ASSERT_NE (instance, nullptr);
    }

    void TearDown() override
    {
        if (instance != nullptr)
            instance->closeEditor();
    }

    /** The test project the instance opens with. */
    virtual const char* testProject() const { return "steps"; }

    float read (int id) { return (float) instance->vendorSpecific (kRead, id, nullptr, 0.0f) / 1000.0f; }

    void openEditor()
    {
        window = openEditorWindow (*instance, kEditorWidth, kEditorHeight, kBlock);
        ASSERT_NE (window, nullptr);
    }

    /** The host's GUI loop for a while, rendering as its audio goes on. */
    void idle (int ms) { idleEditor (*instance, *window, ms, kBlock); }
    /** The same until `done` holds; false when `ms` passed first. */
    bool idleUntil (const std::function<bool()>& done, int ms = 20000)
    {
        return idleEditorUntil (*instance, *window, done, ms, kBlock);
    }

    /** The GUI loop until two looks 300 ms apart agree (10 s at most). */
    void idleUntilStill (const std::function<std::vector<uint32_t>()>& look)
    {
        auto last = look();
        for (int i = 0; i < 30; ++i)
        {
            idle (300);
            auto now = look();
            if (now == last)
                return;
            last = std::move (now);
        }
    }

    /** `open` opens a menu (a modal loop the host's GUI loop then stays in);
        a second hand picks item `index` of `count` equally tall items in it.
        False when no menu came in 5 s or the pick did not close it. */
    bool pickFromMenu (const std::function<void()>& open, int index, int count)
    {
        PopupMenuClicker hand;
        auto picked = std::async (std::launch::async, [&hand, index, count] {
            PopupMenuClicker::Box box;
            return hand.waitForMenu (box) && hand.clickItem (box, index, count, 2);
        });
        open();
        idleUntil ([&picked] { return picked.wait_for (std::chrono::milliseconds (0)) == std::future_status::ready; },
                   5000);
        return picked.wait_for (std::chrono::seconds (1)) == std::future_status::ready && picked.get();
    }

    /** A click on the window at (x, y) that opens a menu, and item `index` of `count` picked in it. */
    bool clickAndPick (int x, int y, int index, int count)
    {
        bool clicked = false;
        return pickFromMenu ([&] { clicked = window->click (x, y); }, index, count) && clicked;
    }

    std::vector<float> render (double seconds) { return renderMainPair (*instance, (int) (seconds * kRate), kBlock); }

    /** The peak of each of `blocks` host blocks, the GUI loop run before each. */
    std::vector<double> blockPeaks (int blocks)
    {
        std::vector<double> peaks;
        for (int b = 0; b < blocks; ++b)
        {
            instance->idleEditor();
            window->pump();
            peaks.push_back (peakOf (renderMainPair (*instance, kBlock, kBlock)));
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return peaks;
    }

    /** Whether the window shows a key's lit picture at (x, y) over w x h:
        nearer to it than to its dark one (the build's store pictures, so the
        test links them). */
    bool showsLitPicture (int x, int y, int w, int h, int onPicture, int offPicture)
    {
        const auto on = storePicture (onPicture), off = storePicture (offPicture);
        EXPECT_TRUE (on.width >= w && on.height >= h && off.width >= w && off.height >= h);
        if (on.width < w || on.height < h || off.width < w || off.height < h)
            return false;
        const auto shot = window->grab (x, y, w, h);
        auto distance = [] (uint32_t a, uint32_t b) {
            int sum = 0;
            for (int shift : { 0, 8, 16 })
                sum += std::abs ((int) ((a >> shift) & 0xffu) - (int) ((b >> shift) & 0xffu));
            return sum;
        };
        long toOn = 0, toOff = 0;
        for (int row = 0; row < h; ++row)
            for (int column = 0; column < w; ++column)
            {
                toOn += distance (shot.at (column, row), on.at (column, row));
                toOff += distance (shot.at (column, row), off.at (column, row));
            }
        return toOn < toOff;
    }

    TempSettings temp;
    std::shared_ptr<rawvst::Library> library;
    std::unique_ptr<rawvst::Instance> instance;
    std::unique_ptr<rawvst::HostWindow> window;

private:
    static int ignoreXError (Display*, XErrorEvent*) { return 0; }
};

} // namespace test_support
