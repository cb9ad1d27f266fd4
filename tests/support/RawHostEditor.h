#pragma once

// The built .so in the raw host with a test project, the host's transport
// stopped, and its editor opened in a window on the private X server: the
// host's GUI loop, rendering as its audio goes on, and the engine's
// parameters read through the test build's vendor call.

#include "RawVstHost.h"
#include "RawVstWindow.h"

#include "support/RawHostSession.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <thread>

namespace test_support
{

constexpr int vendorCode (const char (&name)[5])
{
    return (name[0] << 24) | (name[1] << 16) | (name[2] << 8) | name[3];
}

class RawHostEditorTest : public ::testing::Test
{
protected:
    static constexpr double kRate = 44100.0;
    static constexpr int kBlock = 512;
    static constexpr int kEditorWidth = 920, kEditorHeight = 710;

    /** Test builds: 'QMXs' sets a value as the plug-in itself does, 'QMXg' reads one (times 1000). */
    static constexpr int kSetAsPlugin = vendorCode ("QMXs");
    static constexpr int kRead = vendorCode ("QMXg");

    explicit RawHostEditorTest (const char* project) : mProject (project) {}

    void SetUp() override
    {
        if (! rawvst::HostWindow::displayAvailable())
            GTEST_SKIP() << "no X display";
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        library = rawHostLibrary();
        ASSERT_NE (library, nullptr);
        rawvst::Transport stopped;
        stopped.playing = false;
        instance = openRawHost (library, mProject, kRate, kBlock, stopped);
        ASSERT_NE (instance, nullptr);
    }

    void TearDown() override
    {
        if (instance != nullptr)
            instance->closeEditor();
    }

    float read (int id) { return (float) instance->vendorSpecific (kRead, id, nullptr, 0.0f) / 1000.0f; }

    void openEditor()
    {
        std::string error;
        window = rawvst::HostWindow::open (kEditorWidth, kEditorHeight, error);
        ASSERT_NE (window, nullptr) << error;
        ASSERT_TRUE (instance->openEditor (window->id()));
        // Painted when the window shows the panel's many colours.
        for (int i = 0; i < 100 && window->grab().distinctColours (20) < 20; ++i)
            idle (50);
        ASSERT_GE (window->grab().distinctColours (20), 20) << "the editor never showed";
        idle (200);
    }

    /** The host's GUI loop for a while, rendering as its audio goes on. */
    void idle (int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
        while (std::chrono::steady_clock::now() < until)
        {
            instance->idleEditor();
            window->pump();
            instance->process (kBlock);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    TempSettings temp;
    std::shared_ptr<rawvst::Library> library;
    std::unique_ptr<rawvst::Instance> instance;
    std::unique_ptr<rawvst::HostWindow> window;

private:
    const char* mProject;
};

} // namespace test_support
