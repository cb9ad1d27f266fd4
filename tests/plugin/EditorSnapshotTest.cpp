// `qmxhost --editor-snapshot` on the private X server: the picture a user
// would see of the editor, taken through the built .so.

#include "RawVstWindow.h"

#include "support/HostToolRun.h"
#include "support/TempSettings.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <set>

TEST (EditorSnapshot, WritesTheEditorWindowAtItsSizeAndNotBlank)
{
    if (! rawvst::HostWindow::displayAvailable())
        GTEST_SKIP() << "no X display";
    TempSettings temp;
    // Kept: the README shows it.
    const auto png = juce::File (QMX_SCREENSHOT_DIR).getChildFile ("editor.png");
    png.getParentDirectory().createDirectory();
    png.deleteFile();
    ASSERT_EQ (runHostTool ({ QMX_VST_PATH, "--editor-snapshot", png.getFullPathName(), "--settle", "300" }), "");
    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 920);
    EXPECT_EQ (image.getHeight(), 710);
    // Blank would be one colour (an unpainted window); text and panels give many.
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            colours.insert (image.getPixelAt (x, y).getARGB());
    EXPECT_GT (colours.size(), 3u);
}

TEST (EditorSnapshot, WithoutADisplaySaysSoAndFails)
{
    TempSettings temp;
    const auto png = temp.root().getChildFile ("editor.png");
    juce::ChildProcess tool;
    // env -u drops the display for the tool only.
    ASSERT_TRUE (tool.start (juce::StringArray { "env", "-u", "DISPLAY", QMX_HOST_TOOL_PATH, QMX_VST_PATH,
                                                 "--editor-snapshot", png.getFullPathName() },
                             juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut));
    const auto output = tool.readAllProcessOutput();
    ASSERT_TRUE (tool.waitForProcessToFinish (60000));
    EXPECT_NE (tool.getExitCode(), 0u);
    EXPECT_TRUE (output.contains ("display")) << output;
    EXPECT_FALSE (png.exists());
}
