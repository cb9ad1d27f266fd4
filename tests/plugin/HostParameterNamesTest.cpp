#include "VstTestHost.h"

#include "support/TempSettings.h"

// The names a host reads through effGetParamName of the built plug-in.
TEST (HostParameterNames, TheHostReadsTheParameterNamesOfTheDefaultProject)
{
    TempSettings temp;
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);
    struct Case
    {
        int id;
        const char* name;
    };
    for (const auto& c : { Case { 0, "Main Volume" }, Case { 1, "BPM Speed" }, Case { 3, "LPF Cut" },
                           Case { 39, "Instrument 1 Volume" }, Case { 55, "Return 1 Volume" },
                           Case { 143, "Drum 1 Param 1" }, Case { 120, "Unused 120" }, Case { 105, "Loop Mode" },
                           Case { 73, "Instrument 1 Send 1: -" } })
        EXPECT_EQ (host->getParameterName (c.id), juce::String (c.name)) << c.id;

    // The wrapper hands a host at most 32 characters; every name fits.
    for (int id = 0; id < 767; ++id)
    {
        const auto name = host->getParameterName (id);
        EXPECT_LE (name.length(), 32) << id;
        EXPECT_FALSE (name.isEmpty()) << id;
    }
}
