/*
 * Loads the plug-in afresh in each test and checks the strings a host gets by parameter id: names
 * straight after loading, value texts once values have been set and flushed.
 */
#include "VstTestHost.h"

#include "support/TempSettings.h"

// The names a host reads through effGetParamName of the built plug-in.
TEST (HostParameterNames, TheHostReadsTheParameterNamesOfTheDefaultProject)
{
    // Declared before the host, so it is destroyed after it and outlasts the loaded plug-in.
    TempSettings temp;
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);
    struct Case
    {
        int id;
        const char* name;
    };
    for (const auto& c : { Case { 0, "Main Volume" }, Case { 1, "BPM Speed" }, Case { 3, "LPF Cut" },
                           Case { 39, "1 BD Volume" }, Case { 55, "Return 1 Volume" },
                           Case { 143, "1 BD Pitch" }, Case { 120, "Unused 120" }, Case { 105, "Loop Mode" },
                           Case { 73, "1 BD Send 1: -" } })
        EXPECT_EQ (host->getParameterName (c.id), juce::String (c.name)) << c.id;

    // The wrapper hands a host at most 32 characters; every name fits.
    for (int id = 0; id < 767; ++id)
    {
        const auto name = host->getParameterName (id);
        // Expectations that don't abort let one run report every failing id from 0 to 766.
        EXPECT_LE (name.length(), 32) << id;
        EXPECT_FALSE (name.isEmpty()) << id;
    }
}

// The texts a host reads through effGetParamDisplay: the parameter model's.
TEST (HostParameterNames, TheHostReadsTheModelsValueTexts)
{
    TempSettings temp;
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);
    host->setParameter (57, 0.75f);
    host->setParameter (58, 0.5f);
    // 4/7 is step 4, counted from 0, when the range 0 to 1 is split into seven equal steps.
    host->setParameter (5, 4.0f / 7.0f);
    host->setParameter (105, 1.0f);
    host->flushParameters();
    EXPECT_EQ (host->getParameterText (57), "0.79 right");
    EXPECT_EQ (host->getParameterText (58), "centred");
    EXPECT_EQ (host->getParameterText (5), "OB-BPF");
    EXPECT_EQ (host->getParameterText (105), "ON");
    EXPECT_EQ (host->getParameterName (57), host->getParameterName (57).trim());
    // An empty name would also equal its trimmed form, so the check above needs this one.
    EXPECT_FALSE (host->getParameterName (57).isEmpty());
}
