// The RTAS shell's outer layer through our stand-in host: entries, group,
// effect type, and the framework's life across processes.

#include "RtasTestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>
#include <string>

using rtashost::RtasTestHost;
using rtashost::TempFolders;

namespace
{
// Puts the most significant byte first: 0x6A636161 reads "jcaa". A failed comparison then prints
// four letters instead of a number.
std::string fourCC (uint32_t code)
{
    // The braces pick the string's initializer-list constructor, so the result has four characters
    // even when a byte is zero.
    return { static_cast<char> (code >> 24), static_cast<char> (code >> 16), static_cast<char> (code >> 8),
             static_cast<char> (code) };
}
} // namespace

// Works on the bare library handle, because RtasTestHost keeps its symbol lookups to itself. A
// lookup through the handle also searches the library's dependencies, so a null result covers
// those too. The refused names include a creator in both its plain and its C++ mangled spelling.
TEST (RtasShell, ExportsTheFourEntriesUnmangledAndNothingOfItsOwn)
{
    // RTLD_NOW resolves the undefined symbols at load, so a missing one fails here and not in some
    // later call.
    void* library = ::dlopen (QMX_RTAS_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << ::dlerror();
    for (const char* name : { "NewPlugIn", "_PI_GetRoutineDescriptor", "WinPlugInOpen", "WinPlugInClose" })
        EXPECT_NE (::dlsym (library, name), nullptr) << name;
    // The shell's own creators and the framework stay inside.
    for (const char* name : { "makePlugInGroup", "createPluginFilter", "_Z15makePlugInGroupv", "VSTPluginMain" })
        EXPECT_EQ (::dlsym (library, name), nullptr) << name;
    ::dlclose (library);
}

TEST (RtasShell, TheGroupNamesItsMakerCodesVersionAndGestalt)
{
    // Declared before the host, here and in the tests below: the folder variables are set before
    // the library loads, and the folder is removed only after the library has been closed.
    TempFolders folders;
    RtasTestHost host (QMX_RTAS_PATH);
    ASSERT_TRUE (host.loaded()) << host.error();
    QmxRtasGroupInfo info {};
    // The routine table works as soon as the library is open, but the group exists only after
    // NewPlugIn.
    EXPECT_EQ (host.routines().groupInfo (&info), QmxRtasErrNoPlugIn) << "no group before NewPlugIn";
    ASSERT_EQ (host.newPlugIn(), QmxRtasOk);
    ASSERT_EQ (host.routines().groupInfo (&info), QmxRtasOk);
    // The names are one string parted by newlines. The comparison is exact, so the closing newline
    // counts here, and its absence counts in plugInNames.
    EXPECT_STREQ (info.manufacturerNames, "Korvane\nkorv\n");
    EXPECT_EQ (fourCC (info.manufacturerCode), "Korv");
    EXPECT_STREQ (info.plugInNames, "Tavik\nTavi");
    EXPECT_EQ (info.version, 0x10500u);
    // Asserted, not expected, because the next line reads the first entry.
    ASSERT_EQ (info.gestaltCount, 1);
    EXPECT_EQ (info.gestalts[0], 14);
    // A second NewPlugIn keeps the one group.
    EXPECT_EQ (host.newPlugIn(), QmxRtasOk);
    EXPECT_EQ (host.routines().effectTypeCount(), 1);
}

// The gestalts are compared index by index, so a change in their order fails as surely as a
// changed value.
TEST (RtasShell, ItsOneEffectTypeHasItsCodesStemsAndGestaltsInOrder)
{
    TempFolders folders;
    RtasTestHost host (QMX_RTAS_PATH);
    ASSERT_TRUE (host.loaded()) << host.error();
    ASSERT_EQ (host.newPlugIn(), QmxRtasOk);
    ASSERT_EQ (host.routines().effectTypeCount(), 1);
    QmxRtasEffectTypeInfo type {};
    ASSERT_EQ (host.routines().effectTypeInfo (0, &type), QmxRtasOk);
    EXPECT_EQ (fourCC (type.typeCode), "jcaa");
    EXPECT_EQ (fourCC (type.productCode), "QvTw");
    EXPECT_EQ (type.categoryCode, 0x800u);
    EXPECT_STREQ (type.names, "Tavik\nTavi");
    EXPECT_EQ (type.sampleRateSupport, 6);
    ASSERT_EQ (type.gestaltCount, 4);
    EXPECT_EQ (type.gestalts[0], 29);
    EXPECT_EQ (type.gestalts[1], 8);
    EXPECT_EQ (type.gestalts[2], 48);
    EXPECT_EQ (type.gestalts[3], 41);
    EXPECT_EQ (type.inputStemFormat, QmxRtasStemStereo);
    EXPECT_EQ (type.inputChannels, 2);
    EXPECT_EQ (type.outputStemFormat, QmxRtasStemStereo);
    EXPECT_EQ (type.outputChannels, 2);
    // With one type the only valid index is 0, so 1 is the first index past the end and has to be
    // refused.
    EXPECT_EQ (host.routines().effectTypeInfo (1, &type), QmxRtasErrBadArgument);
}

// Follows the count of live processes through 0, 1, 2, 1, 0, 1, 0 and checks that the framework
// runs exactly while the count is above zero.
TEST (RtasShell, ProcessesShareOneFrameworkStartAndTheLastOneShutsItDown)
{
    TempFolders folders;
    RtasTestHost host (QMX_RTAS_PATH);
    ASSERT_TRUE (host.loaded()) << host.error();
    ASSERT_EQ (host.newPlugIn(), QmxRtasOk);
    // A null process asks about the library as a whole. A refused probe gives NaN, which equals
    // nothing, so it fails this check instead of passing as 0.
    EXPECT_EQ (host.probe (nullptr, QmxRtasProbeFrameworkRunning), 0.0) << "the group alone starts no GUI support";

    QmxRtasProcess* first = nullptr;
    QmxRtasProcess* second = nullptr;
    ASSERT_EQ (host.createProcess (first), QmxRtasOk);
    EXPECT_EQ (host.probe (nullptr, QmxRtasProbeFrameworkRunning), 1.0);
    ASSERT_EQ (host.createProcess (second), QmxRtasOk);
    EXPECT_NE (first, second);
    EXPECT_EQ (host.probe (nullptr, QmxRtasProbeLiveProcesses), 2.0);

    // The process that started the framework goes first, which shows that the framework's life is
    // not tied to its starter.
    ASSERT_EQ (host.destroyProcess (first), QmxRtasOk);
    EXPECT_EQ (host.probe (nullptr, QmxRtasProbeFrameworkRunning), 1.0) << "the second process still runs on it";
    EXPECT_EQ (host.probe (second, QmxRtasProbeEngineParameter, 3202), 4.0) << "the survivor still answers";
    ASSERT_EQ (host.destroyProcess (second), QmxRtasOk);
    EXPECT_EQ (host.probe (nullptr, QmxRtasProbeLiveProcesses), 0.0);
    EXPECT_EQ (host.probe (nullptr, QmxRtasProbeFrameworkRunning), 0.0);
    // The wrapper takes the pointer by value, so second still holds the old address, and the shell
    // has to refuse it.
    EXPECT_EQ (host.destroyProcess (second), QmxRtasErrBadArgument) << "a destroyed process is no process";

    // A later instance starts the framework again.
    QmxRtasProcess* third = nullptr;
    ASSERT_EQ (host.createProcess (third), QmxRtasOk);
    EXPECT_EQ (host.probe (nullptr, QmxRtasProbeFrameworkRunning), 1.0);
    EXPECT_EQ (host.probe (third, QmxRtasProbeEngineParameter, 3202), 4.0);
    EXPECT_EQ (host.destroyProcess (third), QmxRtasOk);
    EXPECT_EQ (host.probe (nullptr, QmxRtasProbeFrameworkRunning), 0.0);
}

// The processor failed to initialise: the host gets no process and an
// error code, nothing is left running, and the library closes cleanly.
TEST (RtasShell, AProcessorThatFailsToInitialiseIsRefusedCleanly)
{
    TempFolders folders;
    // A different library from the one the other tests load: it opens and accepts NewPlugIn, and
    // fails only when a process is made.
    RtasTestHost host (QMX_RTAS_NULL_PROCESSOR_PATH);
    ASSERT_TRUE (host.loaded()) << host.error();
    ASSERT_EQ (host.newPlugIn(), QmxRtasOk);
    // Starts as a non-null value that is no process. The wrapper clears it before calling the
    // shell, so the null checked below means the shell handed nothing out.
    QmxRtasProcess* process = reinterpret_cast<QmxRtasProcess*> (&host);
    EXPECT_EQ (host.createProcess (process), QmxRtasErrNoProcess);
    EXPECT_EQ (process, nullptr);
    EXPECT_EQ (host.probe (nullptr, QmxRtasProbeLiveProcesses), 0.0);
    EXPECT_EQ (host.probe (nullptr, QmxRtasProbeFrameworkRunning), 0.0);
    // The host only ever appends to this list, so empty means that no client was registered, not
    // even one given back later.
    EXPECT_TRUE (host.registeredClients.empty());
    // The refusal is repeatable: nothing was half made.
    EXPECT_EQ (host.createProcess (process), QmxRtasErrNoProcess);
    EXPECT_EQ (host.probe (nullptr, QmxRtasProbeLiveProcesses), 0.0);
}
