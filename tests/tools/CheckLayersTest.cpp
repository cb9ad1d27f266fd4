// tools/check-layers over small trees it is pointed at, with the project's
// own layer table.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// What one run of the checker gave: its exit code and its combined output. The status stays -1
// when the command could not be started or did not exit normally.
struct CheckResult
{
    int status = -1;
    std::string output;
};

// Gives each test a small source tree of its own. SetUp fills it with one header per layer, a test
// adds sources with write, and run points the checker at the whole tree and collects the result.
class CheckLayers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* temp = std::getenv ("QMX_TEMP_DIR");
        // The process id and test name keep tests that run side by side out of each other's trees.
        root = fs::path (temp != nullptr ? temp : fs::temp_directory_path().string())
             / ("layers-" + std::to_string (::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left.
        fs::remove_all (root);
        fs::create_directories (root);
        // Every layer has a header, so includes of them resolve to our own.
        for (const char* header : { "vocabulary/Words.h", "data/chunks/Chunk.h", "modules/context/Context.h",
                                    "engine/kernel/Kernel.h", "platform/Folders.h", "library/Presets.h",
                                    "controller/Midi.h", "plugin/Processor.h", "gui/editor/Editor.h",
                                    "tests/support/Fixture.h" })
            write (header, "#pragma once\n");
    }

    void TearDown() override { fs::remove_all (root); }

    void write (const std::string& path, const std::string& text)
    {
        fs::create_directories ((root / path).parent_path());
        // The stream is a temporary, so the file is flushed and closed when this statement ends,
        // before the checker can read it.
        std::ofstream (root / path) << text;
    }

    CheckResult run()
    {
        // The quotes keep paths with spaces whole, and 2>&1 brings error messages into the pipe
        // that is read.
        const std::string command = std::string ("'") + QMX_CHECK_LAYERS + "' --table '" + QMX_LAYER_TABLE + "' '"
                                  + root.string() + "' 2>&1";
        CheckResult result;
        FILE* pipe = ::popen (command.c_str(), "r");
        if (pipe == nullptr)
            return result;
        char buffer[512];
        // Reads to the end before pclose. Lines longer than the buffer arrive in pieces and are
        // joined again in output.
        while (std::fgets (buffer, sizeof (buffer), pipe) != nullptr)
            result.output += buffer;
        const int status = ::pclose (pipe);
        // pclose gives a wait status, not the exit code, so it is unpacked first; a checker ended
        // by a signal gives -1.
        result.status = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        return result;
    }

    fs::path root;
};

// One include to try: the source file to write, relative to the root, the path it includes, and
// whether the layer table should permit it.
struct IncludeCase
{
    const char* file;
    const char* include;
    bool allowed;
};

// Some pairs differ by file and not by layer: library/QMXMidiFileHandler.cpp may include
// controller/Midi.h while library/Loader.cpp may not, and plugin/QMXVstEntry.cpp may include the
// editor while plugin/Processor.cpp may not.
const IncludeCase kIncludeCases[] = {
    { "data/chunks/Records.cpp", "vocabulary/Words.h", true },
    { "modules/filters/Filter.cpp", "data/chunks/Chunk.h", true },
    { "engine/kernel/Mix.cpp", "modules/context/Context.h", true },
    { "plugin/Host.cpp", "engine/kernel/Kernel.h", true },
    { "gui/editor/View.cpp", "plugin/Processor.h", true },
    { "tests/engine/KernelTest.cpp", "gui/editor/Editor.h", true },
    { "plugin/QMXVstEntry.cpp", "gui/editor/Editor.h", true },
    { "vocabulary/Slots.h", "data/chunks/Chunk.h", false },
    { "data/program/Preset.h", "modules/context/Context.h", false },
    { "modules/filters/Filter.cpp", "engine/kernel/Kernel.h", false },
    { "engine/sequencer/Steps.cpp", "plugin/Processor.h", false },
    { "plugin/Processor.cpp", "gui/editor/Editor.h", false },
    { "library/Presets.cpp", "gui/editor/Editor.h", false },
    { "engine/kernel/Mix.cpp", "tests/support/Fixture.h", false },
    // The system's own layers: platform < library < controller < plugin.
    { "library/Loader.cpp", "platform/Folders.h", true },
    { "controller/Wheel.cpp", "library/Presets.h", true },
    { "plugin/Hub.cpp", "controller/Midi.h", true },
    { "gui/browser/List.cpp", "library/Presets.h", true },
    { "library/QMXMidiFileHandler.cpp", "controller/Midi.h", true },
    { "platform/Dialogs.cpp", "library/Presets.h", false },
    { "library/Loader.cpp", "controller/Midi.h", false },
    { "library/Loader.h", "plugin/Processor.h", false },
    { "controller/Wheel.cpp", "plugin/Processor.h", false },
    { "platform/Dialogs.h", "engine/kernel/Kernel.h", true },
    // Relative to the including file.
    { "modules/filters/Filter.cpp", "../../engine/kernel/Kernel.h", false },
    { "engine/kernel/Mix.cpp", "Kernel.h", true },
};
} // namespace

TEST_F (CheckLayers, HoldsEachIncludeToTheTableNamingFileAndLine)
{
    for (const auto& c : kIncludeCases)
    {
        SCOPED_TRACE (std::string (c.file) + " includes " + c.include);
        write (c.file, "// one line first\n\n#include \"" + std::string (c.include) + "\"\n");
        const auto result = run();
        if (c.allowed)
        {
            EXPECT_EQ (result.status, 0) << result.output;
        }
        else
        {
            EXPECT_EQ (result.status, 1) << result.output;
            EXPECT_NE (result.output.find (std::string (c.file) + ":3:"), std::string::npos) << result.output;
        }
        // Removed before the next case; a forbidden include left in the tree would make the
        // allowed cases after it fail.
        fs::remove (root / c.file);
    }
}

TEST_F (CheckLayers, NamesEveryOffendingIncludeAndIgnoresOthers)
{
    write ("modules/generators/Osc.cpp",
           "#include \"modules/context/Context.h\"\n"
           "#include \"engine/kernel/Kernel.h\"\n"
           "#include \"gtest/gtest.h\"\n"
           "#include <plugin/Processor.h>\n"
           "  #  include \"plugin/Processor.h\"\n");
    const auto result = run();
    EXPECT_EQ (result.status, 1);
    EXPECT_NE (result.output.find ("modules/generators/Osc.cpp:2: includes engine/kernel/Kernel.h"), std::string::npos)
        << result.output;
    EXPECT_NE (result.output.find ("modules/generators/Osc.cpp:5: includes plugin/Processor.h"), std::string::npos)
        << result.output;
    // Looks for the bare line numbers, so a report of these lines fails the test whatever its
    // wording.
    EXPECT_EQ (result.output.find (":1:"), std::string::npos) << result.output;
    EXPECT_EQ (result.output.find (":3:"), std::string::npos) << result.output;
    EXPECT_EQ (result.output.find (":4:"), std::string::npos) << result.output;
}

TEST_F (CheckLayers, FailsOnASourceInNoLayer)
{
    // The included header exists and belongs to a layer, so the failure must come from the folder
    // of the source itself.
    write ("newfolder/Thing.cpp", "#include \"vocabulary/Words.h\"\n");
    const auto result = run();
    EXPECT_EQ (result.status, 1);
    EXPECT_NE (result.output.find ("newfolder/Thing.cpp"), std::string::npos) << result.output;
}

TEST_F (CheckLayers, IgnoresBuildTrees)
{
    // This include would need a layer if the file were checked, so status 0 shows that the folder
    // was skipped.
    write ("build-asan/juce-modules/juce_core/juce_core.h", "#include \"plugin/Processor.h\"\n");
    const auto result = run();
    EXPECT_EQ (result.status, 0) << result.output;
}
