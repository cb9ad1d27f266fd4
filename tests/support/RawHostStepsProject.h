#pragma once

// The built .so in the raw host with the test build's steps project, and a
// settings folder whose preferences turn "Send Midi from Sequencer" (2409)
// on, so the plug-in's MIDI output shows what the engine played.

#include "RawVstHost.h"

#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace test_support
{

/** Call once per process before the first instance opens: the settings
    folder is read then. */
inline void useSettingsThatSendMidiFromTheSequencer()
{
    static TempSettings settings;
    settings.settings().createDirectory();
    settings.settings().getChildFile ("plugin.prefs")
        .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<PROPERTIES><VALUE name=\"1\" val=\"1\"/></PROPERTIES>\n");
}

/** An instance playing the steps project; null (with a test failure) when
    the plug-in does not load. */
inline std::unique_ptr<rawvst::Instance> openStepsProject (double rate, int block)
{
    std::string error;
    auto library = rawvst::Library::load (QMX_VST_PATH, error);
    EXPECT_NE (library, nullptr) << error;
    if (library == nullptr)
        return {};
    ::setenv ("QMX_TEST_PROJECT", "steps", 1);
    auto instance = rawvst::Instance::open (library, rate, block, rawvst::Transport {}, error);
    ::unsetenv ("QMX_TEST_PROJECT");
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

} // namespace test_support
