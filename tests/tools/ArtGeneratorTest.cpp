/*
 * Runs the artwork generator as a separate process and checks what it leaves behind. One test
 * compares a fresh run byte for byte with the build's artwork folder, and the other checks that a
 * run without fonts fails and names the font.
 */
#include "gui/toolkit/QMXEmbeddedArtwork.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace
{
// Returns the tool's exit code, or -1 when it does not start or has not ended within 60 seconds of
// its output closing.
int runGenerator (const juce::File& out, const juce::String& version)
{
    juce::ChildProcess tool;
    if (! tool.start (juce::StringArray { QMX_ART_GENERATOR_PATH, out.getFullPathName(), QMX_DEJAVU_DIR, version },
                      juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut))
        return -1;
    // Drains the output before waiting; a tool blocked on a full pipe would never exit.
    tool.readAllProcessOutput();
    if (! tool.waitForProcessToFinish (60000))
        return -1;
    return (int) tool.getExitCode();
}
} // namespace

TEST (ArtGenerator, WritesTheSameBytesEveryRunButTheAboutPictureTakesTheVersionGiven)
{
    const juce::File built (QMX_ARTWORK_DIR);
    juce::TemporaryFile scratch;
    // The generator makes a folder at this path, hence the recursive delete at the end.
    const auto fresh = scratch.getFile();
    // Another version than the build's: only the about picture may change.
    ASSERT_EQ (runGenerator (fresh, juce::String (QMX_VERSION_STRING) + ".9"), 0);

    const auto pictures = built.getChildFile ("pictures").findChildFiles (juce::File::findFiles, false);
    // The resource store's pictures, then one per embedded picture.
    ASSERT_EQ (pictures.size(), 610 + static_cast<int> (KORVANE_TAVIK_LOWBREL::EmbeddedPicture::count));
    for (const auto& picture : pictures)
    {
        juce::MemoryBlock a, b;
        ASSERT_TRUE (picture.loadFileAsData (a));
        ASSERT_TRUE (fresh.getChildFile ("pictures").getChildFile (picture.getFileName()).loadFileAsData (b)) << picture.getFileName();
        // These are the about pictures, the ones that must differ, which also proves that the
        // version argument reaches the drawing.
        if (picture.getFileName().startsWith ("store-017-"))
            EXPECT_NE (a, b) << picture.getFileName();
        else
            EXPECT_EQ (a, b) << picture.getFileName();
    }
    for (auto name : { "fonts/fontpack1.bin", "fonts/fontpack2.bin", "main-panel.png", "main-panel-captions.png",
                       "step-buttons.zip" })
    {
        juce::MemoryBlock a, b;
        ASSERT_TRUE (built.getChildFile (name).loadFileAsData (a)) << name;
        ASSERT_TRUE (fresh.getChildFile (name).loadFileAsData (b)) << name;
        EXPECT_EQ (a, b) << name;
    }

    // One cell of at least 120 x 120 for each picture.
    const auto sheet = juce::ImageFileFormat::loadFrom (built.getChildFile ("contact-sheet.png"));
    ASSERT_TRUE (sheet.isValid());
    // Counts whole cells 120 wide and 134 high: a sheet of 1200 x 1340 would have room for 10 * 10
    // = 100 pictures.
    EXPECT_GE ((sheet.getWidth() / 120) * (sheet.getHeight() / 134), pictures.size());
    fresh.deleteRecursively();
}

TEST (ArtGenerator, FailsWithoutItsFonts)
{
    juce::TemporaryFile scratch;
    juce::ChildProcess tool;
    // The font folder named here is never created, so the tool starts normally and has to fail on
    // its own.
    ASSERT_TRUE (tool.start (juce::StringArray { QMX_ART_GENERATOR_PATH, scratch.getFile().getFullPathName(),
                                                 scratch.getFile().getChildFile ("no-fonts").getFullPathName(), "1.0.0" },
                             juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut));
    // Read in full before the wait, and kept because the message must name the font file.
    const auto output = tool.readAllProcessOutput();
    ASSERT_TRUE (tool.waitForProcessToFinish (60000));
    EXPECT_NE (tool.getExitCode(), 0u);
    EXPECT_TRUE (output.contains ("DejaVuSans.ttf")) << output;
    scratch.getFile().deleteRecursively();
}
