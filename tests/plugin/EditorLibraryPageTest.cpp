// The screen drawer's library page through the built .so, as a user gets
// it: the raw host opens an instance over a library whose preferred-preset
// store names two filter attributes, opens the editor in its window on the
// private X server, opens the screen drawer, clicks the Library tab through
// the X server's test extension, and checks the window's pixels and the
// state the host would save.

#include "RawVstHost.h"
#include "RawVstWindow.h"

#include "support/DrumIconFiles.h"
#include "support/RawHostEditorWindow.h"
#include "support/RawHostSession.h"
#include "support/StorePictures.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
constexpr int kEditorWidth = 920, kEditorHeight = 710;
constexpr int kViewRequest = 3247;
/** The view request that opens the screen drawer on its studio page. */
constexpr float kStudioPage = 4.0f;

constexpr int fourCc (const char (&name)[5])
{
    return (name[0] << 24) | (name[1] << 16) | (name[2] << 8) | name[3];
}
/** Test builds: 'QMXn' reports a value as the engine does. */
constexpr int kReport = fourCc ("QMXn");
/** Test builds: 2 while a load the browser asked for is under way, else 1;
    2 while the sample loader still reads a project's samples, else 1. */
constexpr int kLoadRunning = fourCc ("QMXL");
constexpr int kSamplesLoading = fourCc ("QMXr");

/** The window with the screen drawer out: the content scrolled by 498 so the
    frame at 647 is at 149 under the 30 of the toolbar; the top panel at
    (59, 50) in the frame, its pages at (6, 2) in it, its tabs at y 384. */
constexpr int kPanelX = 70, kPanelY = 30 + 647 - 498 + 50;
constexpr int kPageX = kPanelX + 6, kPageY = kPanelY + 2;
constexpr int kLibraryTabX = kPanelX + 144, kTabY = kPanelY + 384;
constexpr uint32_t kFieldArgb = 0xff202228; // a placeholder's field

int ignoreXError (Display*, XErrorEvent*) { return 0; }

int distance (uint32_t a, uint32_t b)
{
    int most = 0;
    for (int shift : { 0, 8, 16 })
        most = std::max (most, std::abs ((int) ((a >> shift) & 0xffu) - (int) ((b >> shift) & 0xffu)));
    return most;
}

/** The library's preferred-preset store: records of a little-endian
    position and a zero-terminated name. The default project carries both
    attributes, so the library holds them. */
void writePreferredAttributes (const juce::File& library)
{
    juce::MemoryOutputStream out;
    const char* const names[] = { "Generator", "Fact_User" };
    for (int i = 0; i < 2; ++i)
    {
        out.writeInt (i);
        out.writeString (names[i]);
    }
    library.createDirectory();
    library.getChildFile ("prefered_preset_0.prefs").replaceWithData (out.getData(), out.getDataSize());
}

/** The state the host keeps, inflated, past the current project's header
    (whose attributes the editor may fill in): the project's data, then the
    filters (int32 count and each filter) at the end. */
std::vector<uint8_t> stateAfterHeader (const std::vector<uint8_t>& chunk)
{
    juce::MemoryInputStream compressed (chunk.data(), chunk.size(), false);
    juce::GZIPDecompressorInputStream inflater (&compressed, false, juce::GZIPDecompressorInputStream::zlibFormat);
    juce::MemoryBlock state;
    inflater.readIntoMemoryBlock (state);
    juce::MemoryInputStream in (state, false);
    // The project's id, the format word, the header's tag and its XML.
    while (! in.isExhausted() && in.readByte() != 0)
        ;
    in.readShort();
    char tag[4] {};
    in.read (tag, 4);
    EXPECT_EQ (juce::String (tag, 3), "XML");
    const int xmlBytes = in.readInt();
    EXPECT_GT (xmlBytes, 0);
    EXPECT_LT ((juce::int64) xmlBytes, in.getNumBytesRemaining());
    in.skipNextBytes (xmlBytes);
    const auto* first = static_cast<const uint8_t*> (state.getData()) + in.getPosition();
    return { first, static_cast<const uint8_t*> (state.getData()) + state.getSize() };
}

/** The zero-terminated id the state chunk starts with: the current project's. */
std::string currentProjectId (const std::vector<uint8_t>& chunk)
{
    juce::MemoryInputStream compressed (chunk.data(), chunk.size(), false);
    juce::GZIPDecompressorInputStream inflater (&compressed, false, juce::GZIPDecompressorInputStream::zlibFormat);
    std::string id;
    for (char c = inflater.readByte(); c != 0 && ! inflater.isExhausted(); c = inflater.readByte())
        id += c;
    return id;
}

class EditorLibraryPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! rawvst::HostWindow::displayAvailable())
            GTEST_SKIP() << "no X display";
        XSetErrorHandler (ignoreXError);
        ASSERT_TRUE (test_support::installDefaultPictures (temp.settings()));
        writePreferredAttributes (temp.root().getChildFile ("library"));
        // The drum icons' and projects' pictures, as an installation has them.
        ASSERT_TRUE (juce::File (QMX_FACTORY_RESOURCES).copyDirectoryTo (temp.settings().getChildFile ("Resources")));
        library = test_support::rawHostLibrary();
        ASSERT_NE (library, nullptr);
        instance = test_support::openRawHost (library, nullptr, kRate, kBlock);
        ASSERT_NE (instance, nullptr);
    }

    void TearDown() override
    {
        if (instance != nullptr)
            instance->closeEditor();
    }

    void openEditor()
    {
        window = test_support::openEditorWindow (*instance, kEditorWidth, kEditorHeight, kBlock);
        ASSERT_NE (window, nullptr);
    }

    /** The library with the factory's "Grid Sixteen" in it, and an
        instance that scanned it. */
    void useLibraryWithGridSixteen()
    {
        const auto factory = juce::File (QMX_FACTORY_LIBRARY).getChildFile ("Factory").getChildFile ("Grid Sixteen");
        ASSERT_TRUE (factory.isDirectory());
        const auto folder = temp.root().getChildFile ("library");
        ASSERT_TRUE (factory.copyDirectoryTo (folder.getChildFile ("Factory").getChildFile ("Grid Sixteen")));
        // The instance of SetUp scanned the library before the copy.
        instance->closeEditor();
        instance.reset();
        instance = test_support::openRawHost (library, nullptr, kRate, kBlock);
        ASSERT_NE (instance, nullptr);
    }

    /** The drawer out on the studio page, its tab lit where it comes to rest. */
    void openStudioPage()
    {
        openEditor();
        ASSERT_NE (window, nullptr);
        ASSERT_EQ (instance->vendorSpecific (kReport, kViewRequest, nullptr, kStudioPage), 1);
        ASSERT_TRUE (idleUntilSteady ([this] { return showsPicture (72, kPanelX, kTabY); })) << "the studio page came out";
    }

    /** The editor open on the library page, its tab lit. */
    void openLibraryPage()
    {
        openStudioPage();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE (window->click (kLibraryTabX + 35, kTabY + 16));
        ASSERT_TRUE (idleUntil ([this] { return showsPicture (47, kLibraryTabX, kTabY); })) << "the library tab lit";
    }

    /** The project the host's state names is `id`, its load has ended and
        its samples, read on the loader's thread, have reached the engine. */
    bool loaded (const std::string& id)
    {
        return instance->vendorSpecific (kLoadRunning, 0, nullptr, 0.0f) == 1
               && instance->vendorSpecific (kSamplesLoading, 0, nullptr, 0.0f) == 1
               && currentProjectId (instance->getChunk()) == id;
    }

    /** Whether orange text (the cover-flow panel's values) shows in the rectangle. */
    bool showsOrangeText (int x, int y, int w, int h)
    {
        const auto shot = window->grab (x, y, w, h);
        for (int py = 0; py < shot.height; ++py)
            for (int px = 0; px < shot.width; ++px)
            {
                const auto c = shot.at (px, py);
                const int r = (int) ((c >> 16) & 0xffu), g = (int) ((c >> 8) & 0xffu), b = (int) (c & 0xffu);
                if (r > 200 && g > 100 && g < 200 && b < 80)
                    return true;
            }
        return false;
    }

    /** The host's GUI loop for a while, rendering as its audio goes on. */
    void idle (int ms) { test_support::idleEditor (*instance, *window, ms, kBlock); }
    /** The same until `done` holds; false when `ms` passed first. */
    bool idleUntil (const std::function<bool()>& done, int ms = 20000)
    {
        return test_support::idleEditorUntil (*instance, *window, done, ms, kBlock);
    }
    /** Until `done` holds on two looks 100 ms apart: a moving drawer may
        pass the place it is looked for. */
    bool idleUntilSteady (const std::function<bool()>& done, int ms = 20000)
    {
        return idleUntil ([&] {
            if (! done())
                return false;
            idle (100);
            return done();
        }, ms);
    }

    /** Whether the window shows the store picture with its top-left at (x, y), at a few of its points. */
    bool showsPicture (int id, int x, int y)
    {
        const auto picture = test_support::storePicture (id);
        EXPECT_GE (picture.width, 64) << "picture " << id;
        if (picture.width < 64 || picture.height < 28)
            return false;
        const auto shot = window->grab (x, y, picture.width, picture.height);
        for (const auto& [px, py] : { std::pair<int, int> { 4, 4 }, { 64, 28 }, { 35, 16 } })
            if (distance (shot.at (px, py), picture.at (px, py)) > 3)
                return false;
        return true;
    }

    TempSettings temp;
    std::shared_ptr<rawvst::Library> library;
    std::unique_ptr<rawvst::Instance> instance;
    std::unique_ptr<rawvst::HostWindow> window;
};
} // namespace

// Clicked, the Library tab lights and the page shows the library browser,
// no placeholder anywhere on it; the library's preferred attributes reach
// no filter of the project, so the state the host saves keeps the project's
// data and filters it saved before the editor opened.
TEST_F (EditorLibraryPage, TheLibraryTabShowsTheBrowserAndTheSavedStateKeepsItsFilters)
{
    const auto before = stateAfterHeader (instance->getChunk());
    ASSERT_GE (before.size(), 4u);
    EXPECT_EQ (std::vector<uint8_t> (before.end() - 4, before.end()), std::vector<uint8_t> (4, 0)) << "no filter";
    openStudioPage();
    ASSERT_TRUE (showsPicture (50, kLibraryTabX, kTabY)) << "the library tab is dark";

    ASSERT_TRUE (window->click (kLibraryTabX + 35, kTabY + 16));
    EXPECT_TRUE (idleUntil ([this] { return showsPicture (47, kLibraryTabX, kTabY); })) << "the library tab lit";
    EXPECT_TRUE (showsPicture (75, kPanelX, kTabY)) << "the studio tab dark";

    const auto page = window->grab (kPageX, kPageY, 744, 380);
    for (const auto& [x, y] : { std::pair<int, int> { 20, 100 }, { 300, 195 }, { 20, 250 }, { 600, 300 } })
        EXPECT_NE (page.at (x, y), kFieldArgb) << "no placeholder at " << x << ", " << y;

    idle (200);
    EXPECT_TRUE (stateAfterHeader (instance->getChunk()) == before) << "the project's data and filters as they were";
}

namespace
{
/** The loudest sample of the main pair over `seconds` of the host playing. */
float loudest (rawvst::Instance& instance, double seconds)
{
    float peak = 0.0f;
    for (int done = 0; done < (int) (seconds * kRate); done += kBlock)
    {
        instance.process (kBlock);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
                peak = std::max (peak, std::abs (instance.output (c)[i]));
    }
    return peak;
}
} // namespace

// A factory project of the library, double-clicked in the projects list
// through the X server, becomes the current project (the state the host
// keeps names it) and the host's render, silent before, plays its pattern.
TEST_F (EditorLibraryPage, DoubleClickingAFactoryProjectLoadsItAndItsPatternPlays)
{
    useLibraryWithGridSixteen();
    const auto before = currentProjectId (instance->getChunk());
    ASSERT_NE (before, "tavik-factory-grid-sixteen");
    EXPECT_LT (loudest (*instance, 1.0), 1.0e-3f) << "the starting project plays nothing";

    openLibraryPage();
    // The projects list at (128, 217) in the page: its first row is the one project.
    const int rowX = kPageX + 128 + 100, rowY = kPageY + 217 + 20;
    ASSERT_TRUE (window->click (rowX, rowY));
    ASSERT_TRUE (window->click (rowX, rowY));
    idleUntil ([this] { return loaded ("tavik-factory-grid-sixteen"); });
    EXPECT_EQ (currentProjectId (instance->getChunk()), "tavik-factory-grid-sixteen");
    // Its pattern plays on: every second of the host playing is heard.
    for (int second = 0; second < 3; ++second)
        EXPECT_GT (loudest (*instance, 1.0), 0.01f) << "second " << second;
}

namespace
{
/** The page's upper band: the cover-flow panel at (4, 4), its labels and
    Edit or Load on the left, the GL view from x 130 in it. */
constexpr int kFlowX = kPageX + 4, kFlowY = kPageY + 4;
constexpr int kFlowButtonX = kFlowX + 26 + 43, kFlowButtonY = kFlowY + 147 + 14;

bool expectNoGL() { return juce::SystemStats::getEnvironmentVariable ("QMX_EXPECT_NO_GL", {}).isNotEmpty(); }
} // namespace

// The library page opens on its cover flow: the GL view draws the library's
// cover and the panel names the project in front; Load loads it (the host's
// render then plays its pattern), the loaded cover then offers Edit, which
// shows the edit panel, and the Cover Flow button in its place goes back.
TEST_F (EditorLibraryPage, TheCoverFlowLoadsTheProjectInFrontAndEditAndCoverFlowSwitchTheBand)
{
    if (expectNoGL())
        GTEST_SKIP() << "a display with GL only";
    useLibraryWithGridSixteen();
    const auto before = currentProjectId (instance->getChunk());
    ASSERT_NE (before, "tavik-factory-grid-sixteen");
    openLibraryPage();

    const auto grabView = [this] { return window->grab (kFlowX + 130, kFlowY, 606, 185); };
    const auto litIn = [] (const auto& view, int x0, int x1, int y0, int y1, int threshold) {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                count += distance (view.at (x, y), 0xff000000u) > threshold ? 1 : 0;
        return count;
    };
    const auto named = [this] { return showsOrangeText (kFlowX + 45, kFlowY + 2, 115, 20); };
    // The view once drawn and at rest: unchanged for half a second (on a
    // loaded machine two looks a moment apart agreed in mid-flight, the GL
    // thread not having drawn between them).
    auto view = grabView();
    auto stillSince = juce::Time::getMillisecondCounter();
    idleUntil ([&] {
        auto now = grabView();
        if (now.argb != view.argb)
        {
            view = std::move (now);
            stillSince = juce::Time::getMillisecondCounter();
        }
        return named() && juce::Time::getMillisecondCounter() - stillSince >= 500
               && litIn (view, 0, view.width, 0, view.height, 40) > 2000;
    });
    EXPECT_TRUE (named()) << "the project in front is named";
    EXPECT_GT (litIn (view, 0, view.width, 0, view.height, 40), 2000) << "the cover is drawn";
    // The front cover whole, under a strip of background, its reflection
    // below it: counted in columns well inside it (it stands left of the
    // view's middle, the covers after it to its right).
    EXPECT_EQ (litIn (view, 200, 290, 0, 8, 40), 0) << "background over the front cover's top edge";
    EXPECT_GT (litIn (view, 200, 290, 24, 40, 40), 90 * 16 / 2) << "the cover from near its top";
    EXPECT_GT (litIn (view, 200, 290, 166, 180, 16), 90 * 14 / 4) << "its reflection below it";
    const auto brightness = [&] (int y0, int y1) {
        long sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 200; x < 290; ++x)
                sum += distance (view.at (x, y), 0xff000000u);
        return sum;
    };
    // Drawn at half the cover's opacity and fading, the reflection's band is
    // at most about half as bright as the band of the cover above it.
    EXPECT_LT (brightness (162, 176) * 10, brightness (146, 160) * 6) << "the reflection fainter than the cover";

    ASSERT_TRUE (window->click (kFlowButtonX, kFlowButtonY)) << "Load";
    idleUntil ([this] { return loaded ("tavik-factory-grid-sixteen"); });
    EXPECT_EQ (currentProjectId (instance->getChunk()), "tavik-factory-grid-sixteen");
    EXPECT_GT (loudest (*instance, 1.0), 0.01f);

    const auto flowBand = window->grab (kPageX, kPageY, 744, 190);
    ASSERT_TRUE (window->click (kFlowButtonX, kFlowButtonY)) << "Edit";
    const auto changed = [&] {
        const auto editBand = window->grab (kPageX, kPageY, 744, 190);
        int count = 0;
        for (int y = 0; y < 190; ++y)
            for (int x = 0; x < 744; ++x)
                count += distance (flowBand.at (x, y), editBand.at (x, y)) > 40 ? 1 : 0;
        return count;
    };
    const auto coverShown = [this] { return showsOrangeText (kFlowX + 130, kFlowY + 20, 300, 120); };
    idleUntil ([&] { return changed() > 744 * 190 / 4 && ! coverShown(); });
    EXPECT_GT (changed(), 744 * 190 / 4) << "the edit panel took the band";
    EXPECT_FALSE (coverShown()) << "no cover view";

    ASSERT_TRUE (window->click (kFlowButtonX, kFlowButtonY)) << "Cover Flow";
    idleUntil (named);
    EXPECT_TRUE (named()) << "the cover flow again";
}

// On a display without GL the page opens on its edit panel and says once,
// over it, that the cover flow cannot start; its projects list still loads.
TEST_F (EditorLibraryPage, WithoutGLThePageSaysSoOnceAndItsListStillLoads)
{
    if (! expectNoGL())
        GTEST_SKIP() << "runs on a display without GLX only";
    useLibraryWithGridSixteen();
    openLibraryPage();
    // The note's plate at (200, 0, 344, 30): white over the band at its edges.
    const auto bright = [&] (int x, int y) {
        const auto c = window->grab (kPageX + x, kPageY + y, 1, 1).at (0, 0);
        return std::min ({ (c >> 16) & 0xffu, (c >> 8) & 0xffu, c & 0xffu }) > 180u;
    };
    const auto noteShown = [&] { return bright (203, 2) && bright (540, 27); };
    idleUntil (noteShown);
    EXPECT_TRUE (noteShown()) << "the note shows";
    // The note stays 6 s; the host's loop is given room well beyond that.
    idleUntil ([&] { return ! noteShown(); });
    EXPECT_FALSE (noteShown()) << "said once, then gone";

    const int rowX = kPageX + 128 + 100, rowY = kPageY + 217 + 20;
    ASSERT_TRUE (window->click (rowX, rowY));
    ASSERT_TRUE (window->click (rowX, rowY));
    idleUntil ([this] { return loaded ("tavik-factory-grid-sixteen"); });
    EXPECT_EQ (currentProjectId (instance->getChunk()), "tavik-factory-grid-sixteen");
}
