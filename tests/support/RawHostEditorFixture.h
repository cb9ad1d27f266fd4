#pragma once

// The built .so in the raw host with its editor in a window of the private
// X server, as the user-path tests drive it: the test build's steps project
// (four hits a bar on track 1) with the host's transport stopped, the
// editor opened and painted, the host's GUI loop run with the audio going
// on, and the engine's values read through the test builds' side door.

#include "RawVstHost.h"
#include "RawVstWindow.h"

#include "support/RawHostEditorWindow.h"
#include "support/RawHostSession.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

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

    std::vector<float> render (double seconds) { return renderMainPair (*instance, (int) (seconds * kRate), kBlock); }

    TempSettings temp;
    std::shared_ptr<rawvst::Library> library;
    std::unique_ptr<rawvst::Instance> instance;
    std::unique_ptr<rawvst::HostWindow> window;

private:
    static int ignoreXError (Display*, XErrorEvent*) { return 0; }
};

} // namespace test_support
