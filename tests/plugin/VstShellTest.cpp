/*
 * Checks the built plug-in from outside, through what a host can see of it: its reported
 * properties, pins, exported entry points, parameters and rendered output. The tests that make an
 * instance go through `loadPlugin`, while the entry test opens the library itself and only
 * compares symbols. Where instances are made, `TempSettings` is declared first, so it is in place
 * before the plug-in loads and is destroyed after the hosts are closed.
 */
#include "VstTestHost.h"

#include "support/TempSettings.h"

#include <dlfcn.h>

using qmxhost::PluginHost;

TEST (VstShell, ReportsWhatAHostNeeds)
{
    TempSettings temp;
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);
    const auto p = host->properties();
    EXPECT_EQ (p.name, "Tavik Lowbrel");
    EXPECT_EQ (p.uniqueIdText(), "QvTw");
    EXPECT_EQ (p.version, 0x10500);
    EXPECT_EQ (p.numInputs, 2);
    EXPECT_EQ (p.numOutputs, 34);
    EXPECT_EQ (p.numParameters, 767);
    EXPECT_EQ (p.initialDelay, 0);
    EXPECT_TRUE (p.hasEditor());
    EXPECT_TRUE (p.canReplacing());
    EXPECT_TRUE (p.programChunks());
    EXPECT_TRUE (p.isSynth());
    EXPECT_FALSE (p.noSoundInStop());
    // The framework's wrapper reports at least one program.
    EXPECT_EQ (p.numPrograms, 1);
}

// Pins are named by their number from 1, as the processor names its
// channels, not after the framework's buses and speakers ("Aux 3 L").
TEST (VstShell, PinsCarryTheChannelNamesAndAreActiveStereoPairs)
{
    TempSettings temp;
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);
    const auto p = host->properties();
    ASSERT_EQ (p.outputNames.size(), 34);
    // Index 0 must be named "1" and index 33 "34".
    for (int i = 0; i < 34; ++i)
        EXPECT_EQ (p.outputNames[i], juce::String (i + 1)) << "output " << i;
    EXPECT_EQ (p.inputNames, juce::StringArray ({ "1", "2" }));
    ASSERT_EQ (p.outputFlags.size(), 34);
    ASSERT_EQ (p.inputFlags.size(), 2);
    // Compared whole rather than masked, so an extra bit fails as a missing one does.
    for (int flags : p.outputFlags)
        EXPECT_EQ (flags, 1 | 2 | 4);
    for (int flags : p.inputFlags)
        EXPECT_EQ (flags, 1 | 2 | 4);
}

// Older hosts enter through "main": it is the same entry, names and all.
TEST (VstShell, TheOldStyleEntryIsTheSameEntry)
{
    // RTLD_NOW resolves the library's function references at once, so an unresolved one fails here
    // with a `dlerror` text instead of at a later call.
    void* library = ::dlopen (QMX_VST_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << ::dlerror();
    void* entry = ::dlsym (library, "VSTPluginMain");
    EXPECT_NE (entry, nullptr);
    // Two missing symbols would also compare equal; the null check above rules that out.
    EXPECT_EQ (::dlsym (library, "main"), entry);
    ::dlclose (library);
}

TEST (VstShell, TwoInstancesInOneHostCloseInEitherOrder)
{
    TempSettings temp;
    // On the first pass `a` closes and `b` must go on rendering; on the second the roles swap.
    for (bool firstClosesFirst : { true, false })
    {
        SCOPED_TRACE (firstClosesFirst);
        auto a = loadPlugin();
        auto b = loadPlugin();
        ASSERT_NE (a, nullptr);
        ASSERT_NE (b, nullptr);

        qmxhost::RenderOptions options;
        options.totalFrames = 4096;
        EXPECT_EQ (a->render (options).audio.getNumChannels(), 34);
        EXPECT_EQ (b->render (options).audio.getNumChannels(), 34);

        (firstClosesFirst ? a : b).reset();
        // The survivor renders after its neighbour is gone, which would fail if closing one tore
        // down state that both use.
        EXPECT_EQ ((firstClosesFirst ? b : a)->render (options).audio.getNumSamples(), 4096);
        (firstClosesFirst ? b : a).reset();
    }
    // A later instance after all were closed starts cleanly.
    auto c = loadPlugin();
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->properties().numOutputs, 34);
}

TEST (VstShell, HostAutomationReachesTheParameters)
{
    TempSettings temp;
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);
    host->setParameter (12, 0.25f);
    // The last index of the 767 parameters, so the top of the range is covered too.
    host->setParameter (766, 1.0f);
    host->flushParameters();
    // 0.25 and 1.0 are exact in binary floating point, so plain equality holds if the value passes
    // through unrounded.
    EXPECT_EQ (host->getParameter (12), 0.25f);
    EXPECT_EQ (host->getParameter (766), 1.0f);
    // The untouched neighbour shows that the write to 12 did not land one index off.
    EXPECT_EQ (host->getParameter (13), 0.0f);
    EXPECT_FALSE (host->getParameterName (12).isEmpty());
}

TEST (VstShell, TheDefaultProjectRendersSilenceForNow)
{
    TempSettings temp;
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);
    qmxhost::RenderOptions options;
    // One second at `loadPlugin`'s default rate of 44100 Hz; the event count below depends on both
    // numbers.
    options.totalFrames = 44100;
    options.transport.playing = true;
    const auto result = host->render (options);
    for (int c = 0; c < result.audio.getNumChannels(); ++c)
        EXPECT_EQ (result.audio.getMagnitude (c, 0, result.audio.getNumSamples()), 0.0f) << "channel " << c;
    // Only active sensing goes out, every 300 ms of audio.
    for (const auto& event : result.midiOut)
        EXPECT_TRUE (event.message.isActiveSense());
    // 300 ms at 44100 Hz is 13230 frames, and the integer division 44100 / 13230 gives 3 whole
    // intervals.
    EXPECT_EQ (static_cast<int> (result.midiOut.size()), 44100 / 13230);
}
