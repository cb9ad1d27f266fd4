#pragma once

// The editor of an instance in the raw host's window on the X server, as a
// host's GUI loop drives it while its audio goes on.

#include "RawVstHost.h"
#include "RawVstWindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace test_support
{

/** The host's GUI loop for ms milliseconds, rendering blocks of `block` as it goes. */
inline void idleEditor (rawvst::Instance& instance, rawvst::HostWindow& window, int ms, int block)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    while (std::chrono::steady_clock::now() < until)
    {
        instance.idleEditor();
        window.pump();
        instance.process (block);
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}

/** The host's GUI loop, rendering as its audio goes on, until `done` holds
    (true) or `ms` have passed (false). */
inline bool idleEditorUntil (rawvst::Instance& instance, rawvst::HostWindow& window, const std::function<bool()>& done,
                             int ms, int block)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
    while (! done())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        idleEditor (instance, window, 20, block);
    }
    return true;
}

/** The editor opened into a new host window of that size, once it shows
    the panel's many colours; null, with a test failure, otherwise. */
inline std::unique_ptr<rawvst::HostWindow> openEditorWindow (rawvst::Instance& instance, int width, int height,
                                                             int block)
{
    std::string error;
    auto window = rawvst::HostWindow::open (width, height, error);
    EXPECT_NE (window, nullptr) << error;
    if (window == nullptr || ! instance.openEditor (window->id()))
    {
        ADD_FAILURE() << "the editor did not open";
        return nullptr;
    }
    for (int i = 0; i < 100 && window->grab().distinctColours (20) < 20; ++i)
        idleEditor (instance, *window, 50, block);
    if (window->grab().distinctColours (20) < 20)
    {
        ADD_FAILURE() << "the editor never showed";
        return nullptr;
    }
    idleEditor (instance, *window, 200, block);
    return window;
}

} // namespace test_support
