// The toolbar in the real editor over the real processor, hub and a
// library in temporary folders: its layout in both host kinds, the view
// buttons and the drawers, the Load, project and Save menus (their items,
// ids and ticks, what each choice asks of the hub, and the library views'
// selection put back), the progress text and bar, the meters, lamps,
// controller button and tempo field fed by messages, events and
// parameters.

#include "gui/editor/QMXContentComponent.h"
#include "gui/editor/QMXEditorPopUps.h"
#include "gui/editor/QMXSaveAsPanel.h"
#include "gui/toolkit/QMXEmbeddedArtwork.h"
#include "gui/toolkit/QMXLookAndFeel.h"
#include "library/QMXPresetLoader.h"

#include "gui/support/ToolbarRig.h"

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

namespace
{
constexpr int kFactoryBase = toolbar_menu::kFactoryBase;
constexpr int kUserBase = toolbar_menu::kUserBase;

juce::Image pictureOf (EmbeddedPicture which)
{
    const auto entry = getEmbeddedPicture (which);
    return juce::ImageFileFormat::loadFrom (entry.data, (size_t) entry.size);
}

juce::Image snapshotOf (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

class ToolbarTest : public ToolbarRig
{
protected:
    /** Factory "Alpha", the library's default, "Zulu" (by name), and two
        user projects. */
    void fillLibrary (const juce::File& library) override
    {
        using KORVANE_TAVIK_LOWBREL::testing::writeProjectFile;
        writeProjectFile (library, "alpha", "Alpha", { { "Style", "Rock" } }, {}, QMXPreset::kEditionTag, "Factory");
        writeProjectFile (library, "zulu", "Zulu", { { "Style", "Jazz" } }, {}, QMXPreset::kEditionTag, "Factory");
        writeProjectFile (library, "user-a", "User A", { { "Style", "Rock" } });
        writeProjectFile (library, "user-b", "User B", { { "Style", "Pop" } });
    }

    /** What the menus must leave as they found it: a library view's filter. */
    void selectStyleRock()
    {
        projects()->clearSelection();
        projects()->setValueSelected ("Style", "Rock", true);
    }
    bool onlyStyleRockSelected() const
    {
        return projects()->isValueSelected ("Style", "Rock") && ! projects()->isValueSelected ("Fact_User", "Factory")
               && ! projects()->isValueSelected ("Fact_User", "User");
    }

    void sendProgress (float fraction, const juce::String& text)
    {
        auto* m = new KWGuiMessageWithMultipleString (0, 1, juce::StringArray (text));
        m->mFloats[0] = fraction;
        editor->sendGuiMessage (40, m, true);
    }

    /** Every pair silent (-90 dB) but the one given. */
    void levelsEvent (int pair, int left, int right)
    {
        int32_t words[12] = {};
        words[0] = (int32_t) (0x53u | 23u << 8);
        auto* bytes = reinterpret_cast<uint8_t*> (words + 1);
        std::fill (bytes, bytes + 42, (uint8_t) (int8_t) -90);
        bytes[2 * pair] = (uint8_t) (int8_t) left;
        bytes[2 * pair + 1] = (uint8_t) (int8_t) right;
        static_cast<KWGuiInterface&> (*editor).dispatchKernelEvent (23, words, 12);
    }

    void ledEcho (int led, int state)
    {
        const int32_t words[1] = { (int32_t) (0x53u | 2u << 8 | (uint32_t) led << 16 | (uint32_t) state << 24) };
        static_cast<KWGuiInterface&> (*editor).dispatchKernelEvent (2, words, 1);
    }

    /** A click on the project name, as the framework hands it over. */
    void clickName()
    {
        auto& label = toolbar().getProjectName();
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> at (20.0f, 10.0f);
        label.mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f,
                                         0.0f, 0.0f, &label, &label, now, at, now, 1, false));
    }

    /** The progress bar's tint over the project name's first column. */
    bool barShown()
    {
        juce::Image base (juce::Image::ARGB, toolbar().getWidth(), toolbar().getHeight(), true);
        {
            juce::Graphics g (base);
            toolbar().paint (g);
        }
        const auto accent = QMXLookAndFeel::getInstance()->getTextColour();
        const auto expected = base.getPixelAt (108, 11).interpolatedWith (accent, 0.5f);
        return channelDistance (snapshotOf (toolbar()).getPixelAt (108, 11), expected) <= 3;
    }

    /** "Save as" from the Save menu, under the name, then OK. */
    void saveAsNamed (const juce::String& name)
    {
        dialogs->menuAnswers = { 2 };
        ASSERT_TRUE (click (toolbar().getSaveButton()));
        auto* panel = toolbar().getSaveAsPanel();
        ASSERT_NE (panel, nullptr);
        panel->getNameField().setText (name, true);
        ASSERT_TRUE (click (panel->getOkButton()));
    }

    /** The running saver or loader has ended (its last report handed over). */
    bool loaderEnded() const
    {
        auto* loader = processor->getHub()->getLoader();
        return loader == nullptr || ! loader->isThreadRunning();
    }

    int litColumns (QMXToolbarAudioMeter& meter)
    {
        juce::Image image (juce::Image::ARGB, meter.getWidth(), meter.getHeight(), true);
        juce::Graphics g (image);
        meter.paintEntireComponent (g, false);
        int lit = 0;
        while (lit < image.getWidth() && image.getPixelAt (lit, 3) != juce::Colours::black)
            ++lit;
        return lit;
    }
};
} // namespace

// Both host kinds: the children at the layout's places with their own
// sizes; in the standalone kind (3202 = 1) the view buttons 54 pixels to
// the right, the tempo field shown at (371, 2) and the host-sync strip
// hidden; each kind paints its own background.
TEST_F (ToolbarTest, EachHostKindPlacesTheChildrenAndPaintsItsBackground)
{
    struct Case
    {
        float hostKind;
        int shift;
        bool standalone;
    };
    for (const auto& c : { Case { 3.0f, 0, false }, Case { 1.0f, 54, true } })
    {
        SCOPED_TRACE (c.hostKind);
        editor->setParameter (3202, c.hostKind, false, false, false, false);
        openEditor();
        auto& t = toolbar();
        EXPECT_EQ (t.getBounds(), juce::Rectangle<int> (0, 0, 920, 30));
        EXPECT_EQ (t.getLoadButton().getBounds(), juce::Rectangle<int> (1, -2, 50, 33));
        EXPECT_EQ (t.getSaveButton().getBounds(), juce::Rectangle<int> (47, -2, 50, 33));
        EXPECT_EQ (t.getProjectName().getBounds(), juce::Rectangle<int> (107, 2, 168, 20));
        EXPECT_EQ (t.getMetronomeStrip().getBounds(), juce::Rectangle<int> (281, 0, 100, 50));
        EXPECT_EQ (t.getTopButton().getBounds(), juce::Rectangle<int> (365 + c.shift, -2, 50, 33));
        EXPECT_EQ (t.getCenterButton().getBounds(), juce::Rectangle<int> (411 + c.shift, -2, 50, 33));
        EXPECT_EQ (t.getBottomButton().getBounds(), juce::Rectangle<int> (457 + c.shift, -2, 50, 33));
        EXPECT_EQ (t.getHostSyncStrip().getBounds(), juce::Rectangle<int> (510, 0, 95, 50));
        EXPECT_EQ (t.getControllerButton().getBounds(), juce::Rectangle<int> (611, -2, 33, 33));
        EXPECT_EQ (t.getCpuLevel().getBounds(), juce::Rectangle<int> (650, 7, 100, 15));
        EXPECT_EQ (t.getClockInLamp().getBounds(), juce::Rectangle<int> (675, 7, 5, 5));
        EXPECT_EQ (t.getClockOutLamp().getBounds(), juce::Rectangle<int> (675, 18, 5, 5));
        EXPECT_EQ (t.getTopMeter().getBounds(), juce::Rectangle<int> (706, 7, 147, 6));
        EXPECT_EQ (t.getBottomMeter().getBounds(), juce::Rectangle<int> (706, 16, 147, 6));
        EXPECT_EQ (t.getSoftClipStrip().getBounds(), juce::Rectangle<int> (855, 0, 41, 50));
        EXPECT_EQ (t.getTempoLabel().getParentComponent() == &t && t.getTempoLabel().isVisible(), c.standalone);
        EXPECT_EQ (t.getTempoLabel().getBounds(), juce::Rectangle<int> (371, 2, 41, 20));
        EXPECT_EQ (t.getHostSyncStrip().isVisible(), ! c.standalone);
        for (auto* view : { &t.getCenterButton(), &t.getTopButton(), &t.getBottomButton() })
            EXPECT_FALSE (view->getToggleState()) << "none starts lit";

        // The strip itself, without its children: the kind's picture.
        juce::Image painted (juce::Image::ARGB, t.getWidth(), t.getHeight(), true);
        juce::Graphics g (painted);
        t.paint (g);
        const auto plugIn = pictureOf (EmbeddedPicture::toolbarBackgroundPlugin);
        const auto standalone = pictureOf (EmbeddedPicture::toolbarBackgroundStandalone);
        const auto& shown = c.standalone ? standalone : plugIn;
        ASSERT_NE (plugIn.getPixelAt (380, 12), standalone.getPixelAt (380, 12)) << "the tempo field's slot";
        for (const auto& p : { juce::Point<int> (380, 12), juce::Point<int> (101, 15), juce::Point<int> (600, 20) })
            EXPECT_EQ (painted.getPixelAt (p.x, p.y), shown.getPixelAt (p.x, p.y)) << p.toString();
    }
}

// Center, Top and Bottom send GUI message 10 with [0, 1], [1, 1] and
// [2, 1] at once, light as a radio group and open what they name; message
// 10 from anyone else keeps them in step; caption mode (3252) takes the
// editor back to the main panel.
TEST_F (ToolbarTest, ViewButtonsAskForTheirDrawerAndFollowWhoeverOpensOne)
{
    ToolbarMessageLog log;
    editor->addGuiMessageListener (10, &log);
    auto& t = toolbar();
    struct Click
    {
        juce::Button* button;
        int what;
    };
    for (const auto& c : { Click { &t.getTopButton(), 1 }, Click { &t.getBottomButton(), 2 },
                           Click { &t.getCenterButton(), 0 } })
    {
        log.heard.clear();
        c.button->triggerClick();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! log.heard.empty(); }));
        ASSERT_TRUE (flushMessageLoop());
        EXPECT_EQ (log.heard, (std::vector<std::pair<int, std::vector<int>>> { { 10, { c.what, 1 } } }))
            << "one request, none for the buttons the group turns off";
        for (auto* b : { &t.getCenterButton(), &t.getTopButton(), &t.getBottomButton() })
            EXPECT_EQ (b->getToggleState(), b == c.button) << c.what;
        if (c.what == 1)
        {
            EXPECT_TRUE (editor->getContent().isSequencerDrawerOpen());
        }
        else if (c.what == 2)
        {
            EXPECT_TRUE (editor->getContent().isScreenDrawerOpen());
        }
    }

    struct Message
    {
        int what, value;
        juce::Button* lit;
    };
    for (const auto& m : { Message { 1, 1, &t.getTopButton() }, Message { 1, 0, &t.getCenterButton() },
                           Message { 2, 1, &t.getBottomButton() }, Message { 2, 0, &t.getCenterButton() },
                           Message { 3, 1, &t.getCenterButton() } })
    {
        auto* message = new KWGuiMessage (2, 0);
        message->mInts[0] = m.what;
        message->mInts[1] = m.value;
        editor->sendGuiMessage (10, message, true);
        for (auto* b : { &t.getCenterButton(), &t.getTopButton(), &t.getBottomButton() })
            EXPECT_EQ (b->getToggleState(), b == m.lit) << m.what << " " << m.value;
    }

    log.heard.clear();
    report (3252, 1.0f);
    ASSERT_EQ (log.heard.size(), 1u);
    EXPECT_EQ (log.heard.front().second, (std::vector<int> { 0, 1 }));
    editor->removeGuiMessageListener (10, &log);
}

// The Load menu: "Factory Project" without the library's default but with
// the ids of list positions, "User Project", and "Empty Project" holding
// every factory project as a kit and "Empty Kit"; the current project is
// ticked in it and in the project name's menu.
TEST_F (ToolbarTest, LoadMenuListsTheClassesWithTheCurrentTickedAndTheDefaultLeftOut)
{
    projects()->setCurrentPresetQuietly (presetNamed ("Zulu"));
    dialogs->menuAnswers = { 0 };
    ASSERT_TRUE (click (toolbar().getLoadButton()));
    ASSERT_EQ (dialogs->menusShown, 1);
    EXPECT_EQ (dialogs->lastTarget, &toolbar().getLoadButton()) << "attached to the button";

    std::vector<std::tuple<int, std::string, bool>> shown;
    for (const auto& item : dialogs->items)
        if (! item.subMenu)
            shown.emplace_back (item.id, item.text.toStdString(), item.ticked);
    const std::vector<std::tuple<int, std::string, bool>> expected = {
        { kFactoryBase + 1, "Alpha", false }, { kFactoryBase + 3, "Zulu", true },
        { kUserBase, "User A", false }, { kUserBase + 1, "User B", false },
        { 1, "Alpha", false }, { 2, "New Project", false }, { 3, "Zulu", false },
        { kFactoryBase, "Empty Kit", false },
    };
    EXPECT_EQ (shown, expected);
    for (const char* menu : { "Factory Project", "User Project", "Empty Project", "Factory Kit" })
        ASSERT_NE (dialogs->find (menu), nullptr) << menu;

    // The project name's menu: user projects first, then the factory ones.
    projects()->setCurrentPresetQuietly (presetNamed ("User B"));
    dialogs->menuAnswers = { 0 };
    clickName();
    shown.clear();
    for (const auto& item : dialogs->items)
        if (item.id != 0)
            shown.emplace_back (item.id, item.text.toStdString(), item.ticked);
    const std::vector<std::tuple<int, std::string, bool>> nameMenu = {
        { kFactoryBase, "User A", false }, { kFactoryBase + 1, "User B", true }, { 1, "Alpha", false }, { 3, "Zulu", false },
    };
    EXPECT_EQ (shown, nameMenu);
}

// Each choice asks the hub (GUI message 15, posted) for the entry of the
// list the menu showed: the project after the skipped default by its own
// position, a user project, the third factory project's kit; afterwards
// the library view's own filter is back, and a dismissed menu changes
// nothing.
TEST_F (ToolbarTest, LoadChoicesAskForTheEntryTheMenuShowedAndPutTheViewsFilterBack)
{
    struct Case
    {
        int answer;
        RecordedLoads::Load expected;
    };
    const Case cases[] = {
        { kFactoryBase + 3, { 1, 2, false, "Zulu" } },
        { kUserBase + 1, { 1, 1, false, "User B" } },
        { 3, { 2, 2, true, "Zulu" } },
        { 1, { 2, 0, true, "Alpha" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.answer);
        selectStyleRock();
        loads.loads.clear();
        dialogs->menuAnswers = { c.answer };
        ASSERT_TRUE (click (toolbar().getLoadButton()));
        ASSERT_TRUE (flushMessageLoop());
        ASSERT_EQ (loads.loads.size(), 1u);
        const auto& l = loads.loads.front();
        EXPECT_EQ (l.kind, c.expected.kind);
        EXPECT_EQ (l.index, c.expected.index);
        EXPECT_EQ (l.flag, c.expected.flag);
        EXPECT_EQ (l.name, c.expected.name);
        EXPECT_TRUE (onlyStyleRockSelected());
    }

    // From the project name: a user and a factory project.
    for (const auto& c : { Case { kFactoryBase + 0, { 1, 0, false, "User A" } }, Case { 3, { 1, 2, false, "Zulu" } } })
    {
        selectStyleRock();
        loads.loads.clear();
        dialogs->menuAnswers = { c.answer };
        clickName();
        ASSERT_TRUE (flushMessageLoop());
        ASSERT_EQ (loads.loads.size(), 1u);
        EXPECT_EQ (loads.loads.front().index, c.expected.index);
        EXPECT_EQ (loads.loads.front().name, c.expected.name);
        EXPECT_TRUE (onlyStyleRockSelected());
    }

    selectStyleRock();
    loads.loads.clear();
    dialogs->menuAnswers = { 0 };
    ASSERT_TRUE (click (toolbar().getLoadButton()));
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (loads.loads.empty());
    EXPECT_TRUE (onlyStyleRockSelected());
}

// "Empty Kit": a fresh default project saved as a user project named after
// the default with "_2", and no load request.
TEST_F (ToolbarTest, EmptyKitSavesAFreshProjectNamedAfterTheDefault)
{
    dialogs->menuAnswers = { kFactoryBase };
    ASSERT_TRUE (click (toolbar().getLoadButton()));
    ASSERT_TRUE (runWithAudioUntil ([this] { return userProjectFile ("New Project_2").existsAsFile(); }, 10000));
    ASSERT_TRUE (waitForHub());
    EXPECT_TRUE (loads.loads.empty());
    auto* created = presetNamed ("New Project_2");
    ASSERT_NE (created, nullptr);
    EXPECT_TRUE (created->isUserPreset());
    EXPECT_TRUE (runWithAudioUntil ([this] { return projects()->getCurrentPreset()->getName() == "New Project_2"; }))
        << "the fresh project is the current one";
}

// "Save" is offered for a user project, and for any project in sound
// designer mode; "Save as" always. The menu opens at the mouse.
TEST_F (ToolbarTest, SaveIsDimmedForAFactoryProjectOutsideSoundDesignerMode)
{
    struct Case
    {
        const char* project;
        float designer;
        bool saveActive;
    };
    for (const auto& c : { Case { "Zulu", 0.0f, false }, Case { "Zulu", 1.0f, true }, Case { "User A", 0.0f, true } })
    {
        SCOPED_TRACE (juce::String (c.project) + " " + juce::String (c.designer));
        projects()->setCurrentPresetQuietly (presetNamed (c.project));
        editor->setParameter (3250, c.designer, false, false, false, false);
        dialogs->menuAnswers = { 0 };
        ASSERT_TRUE (click (toolbar().getSaveButton()));
        const auto* save = dialogs->find ("Save");
        const auto* saveAs = dialogs->find ("Save as");
        ASSERT_NE (save, nullptr);
        ASSERT_NE (saveAs, nullptr);
        EXPECT_EQ (save->id, 1);
        EXPECT_EQ (save->active, c.saveActive);
        EXPECT_EQ (saveAs->id, 2);
        EXPECT_TRUE (saveAs->active);
        EXPECT_EQ (dialogs->lastTarget, nullptr);
    }
}

// "Save" writes the working project over the current user project's file.
TEST_F (ToolbarTest, SaveWritesTheWorkingProjectOverTheCurrentUserProject)
{
    const auto file = userProjectFile ("User A");
    juce::MemoryBlock before;
    ASSERT_TRUE (file.loadFileAsData (before));
    projects()->setCurrentPresetQuietly (presetNamed ("User A"));
    dialogs->menuAnswers = { 1 };
    ASSERT_TRUE (click (toolbar().getSaveButton()));
    juce::MemoryBlock after;
    ASSERT_TRUE (runWithAudioUntil ([&] { return file.loadFileAsData (after) && after != before; }, 10000));
    ASSERT_TRUE (waitForHub());
    KorvanePreset::Container container;
    ASSERT_TRUE (KorvanePreset::readContainer (file, container, true).wasOk());
    EXPECT_TRUE (container.hasPayload);
    EXPECT_GT (file.getSize(), (int64_t) before.getSize()) << "the whole working project, not the fixture's stub";
    EXPECT_TRUE (dialogs->alerts.empty());
}

// "Save as" opens a new save panel over the editor at (20, 25, 180, 120),
// deleting the one before.
TEST_F (ToolbarTest, SaveAsOpensANewPanelOverTheEditor)
{
    dialogs->menuAnswers = { 2 };
    ASSERT_TRUE (click (toolbar().getSaveButton()));
    auto* first = toolbar().getSaveAsPanel();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getParentComponent(), editor.get());
    EXPECT_EQ (first->getBounds(), juce::Rectangle<int> (20, 25, 180, 120));
    EXPECT_TRUE (first->isVisible());
    const juce::Component::SafePointer<juce::Component> old (first);

    dialogs->menuAnswers = { 2 };
    ASSERT_TRUE (click (toolbar().getSaveButton()));
    EXPECT_EQ (old.getComponent(), nullptr) << "the last one deleted";
    ASSERT_NE (toolbar().getSaveAsPanel(), nullptr);
    EXPECT_TRUE (toolbar().getSaveAsPanel()->isVisible());
}

// GUI message 40 below 1: the status text instead of the name and a bar of
// that part of the label's width at y 10 (84 pixels for 0.5); 1 or -1 puts
// the name back and takes the bar away.
TEST_F (ToolbarTest, ProgressShowsTheStatusTextAndABarUntilTheJobEnds)
{
    auto& name = toolbar().getProjectName();
    const auto projectName = name.getText();
    ASSERT_TRUE (projectName.isNotEmpty());
    // The strip's own picture, under the label's (empty) status text.
    juce::Image base (juce::Image::ARGB, toolbar().getWidth(), toolbar().getHeight(), true);
    {
        juce::Graphics g (base);
        toolbar().paint (g);
    }
    const auto accent = QMXLookAndFeel::getInstance()->getTextColour();
    auto tintedAt = [&] (const juce::Image& shot, int x, int y) {
        const auto expected = base.getPixelAt (x, y).interpolatedWith (accent, 0.5f);
        return channelDistance (shot.getPixelAt (x, y), expected) <= 3;
    };

    sendProgress (0.5f, "Loading...");
    EXPECT_EQ (name.getText(), "Loading...");
    EXPECT_FLOAT_EQ (toolbar().getLoadProgress(), 0.5f);
    sendProgress (0.5f, "");
    const auto during = snapshotOf (toolbar());
    for (const int x : { 107, 150, 190 })
        for (const int y : { 10, 19 })
            EXPECT_TRUE (tintedAt (during, x, y)) << x << "," << y;
    EXPECT_FALSE (tintedAt (during, 107 + 84, 15)) << "84 pixels wide";
    EXPECT_FALSE (tintedAt (during, 150, 9));
    EXPECT_FALSE (tintedAt (during, 150, 20));

    for (const float end : { 1.0f, -1.0f })
    {
        sendProgress (0.5f, "Saving...");
        sendProgress (end, "done");
        EXPECT_EQ (name.getText(), projectName) << end;
        EXPECT_FALSE (tintedAt (snapshotOf (toolbar()), 108, 11)) << end;
    }
}

// "Save as" and "Empty Kit" save a project and make it current; the kit
// push of that project ends the save: the status text and the bar go, the
// saved project's name shows, and nothing waits any more.
TEST_F (ToolbarTest, ASaveThatMakesItsProjectCurrentClearsTheProgressOnceItsKitIsPushed)
{
    struct Case
    {
        const char* name;
        std::function<void()> start;
    };
    const Case cases[] = {
        { "New Project_2", [this] {
             dialogs->menuAnswers = { kFactoryBase };
             ASSERT_TRUE (click (toolbar().getLoadButton()));
         } },
        { "Saved Kit", [this] { saveAsNamed ("Saved Kit"); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.start();
        ASSERT_TRUE (runWithAudioUntil ([&] { return toolbar().getLoadProgress() != -1.0f; }, 10000))
            << "the save reports";
        const bool ended = runWithAudioUntil (
            [&] {
                return loaderEnded() && ! processor->getHub()->isLoadBusy()
                       && toolbar().getProjectName().getText() == c.name;
            },
            10000);
        ASSERT_TRUE (flushMessageLoop());
        EXPECT_TRUE (ended) << "shown: " << toolbar().getProjectName().getText();
        EXPECT_EQ (projects()->getCurrentPreset()->getName(), c.name);
        EXPECT_EQ (toolbar().getLoadProgress(), -1.0f);
        EXPECT_FALSE (barShown());
        EXPECT_EQ (processor->getHub()->getAbandonedLoads(), 0);
    }
}

// A kit push the engine never takes (no audio runs) is given up; the save
// that waited for it ends all the same and the toolbar shows the name.
TEST_F (ToolbarTest, ASaveWhoseKitPushFailsStillClearsTheProgress)
{
    processor->getHub()->setAcknowledgeWait (30);
    saveAsNamed ("Unplayed");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return processor->getHub()->getAbandonedLoads() == 1 && loaderEnded(); },
                                      10000));
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (toolbar().getLoadProgress(), -1.0f);
    EXPECT_EQ (toolbar().getProjectName().getText(), "Unplayed");
    EXPECT_FALSE (barShown());
    ASSERT_FALSE (dialogs->alerts.empty()) << "the user is told";
    EXPECT_EQ (dialogs->alerts.back().message, "The engine did not take the loaded sound.");
}

// The master meters rise on GUI message 38 (the low byte of each int as
// signed dB) and on the engine's level event (pair 20, bytes 40 and 41),
// and fall on the toolbar's 50 ms tick.
TEST_F (ToolbarTest, MasterMetersRiseOnTheLevelsAndFallOnTheTick)
{
    auto& top = toolbar().getTopMeter();
    auto& bottom = toolbar().getBottomMeter();
    auto* message = new KWGuiMessage (2, 0);
    message->mInts[0] = 0x100 | 24;
    message->mInts[1] = 0xA6;   // -90
    editor->sendGuiMessage (38, message, true);
    EXPECT_EQ (litColumns (top), 147);
    EXPECT_EQ (litColumns (bottom), 0);

    for (int i = 0; i < 10; ++i)
        toolbar().meterTimerTick();
    EXPECT_EQ (litColumns (top), 0);

    levelsEvent (19, 24, 24);
    EXPECT_EQ (litColumns (top), 0) << "another pair";
    levelsEvent (20, -33, 24);
    EXPECT_EQ (litColumns (top), 73);
    EXPECT_EQ (litColumns (bottom), 147);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return litColumns (top) == 0 && litColumns (bottom) == 0; }, 3000))
        << "the toolbar's own tick lets them fall";
}

// The clock-in lamp flashes on each incoming clock beat (event 46); the
// clock-out lamp on the beat LED's echo (event 2, LED 49) only while the
// clock output runs (3266).
TEST_F (ToolbarTest, ClockLampsFlashOnTheIncomingBeatAndOnTheBeatLedWhileClockOutRuns)
{
    auto& in = toolbar().getClockInLamp();
    auto& out = toolbar().getClockOutLamp();
    const int32_t beat[1] = { (int32_t) (0x53u | 46u << 8) };
    static_cast<KWGuiInterface&> (*editor).dispatchKernelEvent (46, beat, 1);
    EXPECT_TRUE (in.isLit());
    EXPECT_FALSE (out.isLit());

    report (3266, 0.0f);
    ledEcho (49, 1);
    EXPECT_FALSE (out.isLit()) << "clock out stopped";
    report (3266, 1.0f);
    ledEcho (50, 1);
    EXPECT_FALSE (out.isLit()) << "another LED";
    ledEcho (49, 1);
    EXPECT_TRUE (out.isLit());
}

// The controller button is lit exactly while 3215 is 1.0, and a click asks
// the editor to connect.
TEST_F (ToolbarTest, ControllerButtonShowsOwnershipAndAClickConnects)
{
    auto& button = toolbar().getControllerButton();
    for (const auto& [value, lit] : { std::pair { 1.0f, true }, std::pair { 0.5f, false }, std::pair { 0.0f, false } })
    {
        report (3215, value);
        EXPECT_EQ (button.getToggleState(), lit) << value;
    }
    ASSERT_TRUE (click (button));
    EXPECT_EQ (editor->getConnectPopUp().getState(), HWConnectPopUp::stateConnecting);
}

// The tempo field shows parameter 1 as BPM with one decimal; a loaded
// project (event 9) and a renamed one (event 1) show their name and tempo.
TEST_F (ToolbarTest, TempoFieldAndNameFollowTheParameterAndTheProject)
{
    report (1, 110.0f / 290.0f);
    EXPECT_EQ (toolbar().getTempoLabel().getText(), "120.0");
    report (1, 0.0f);
    EXPECT_EQ (toolbar().getTempoLabel().getText(), "10.0");

    projects()->setCurrentPresetQuietly (presetNamed ("Alpha"));
    editor->setParameter (1, 1.0f, false, false, false, false);
    toolbar().projectChanged (QMXProjectListener::projectLoaded, 0, 0, nullptr);
    EXPECT_EQ (toolbar().getProjectName().getText(), "Alpha");
    EXPECT_EQ (toolbar().getTempoLabel().getText(), "300.0");
    projects()->setCurrentPresetQuietly (presetNamed ("Zulu"));
    toolbar().projectChanged (QMXProjectListener::projectRenamed, 0, 0, nullptr);
    EXPECT_EQ (toolbar().getProjectName().getText(), "Zulu");
}

// The CPU level's tooltip is the processor's measured load, read on its
// half-second tick.
TEST_F (ToolbarTest, CpuTooltipIsTheProcessorsMeasuredLoad)
{
    processor->prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (34, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 20; ++i)
        processor->processBlock (buffer, midi);
    auto& cpu = toolbar().getCpuLevel();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return cpu.getTooltip().isNotEmpty(); }, 3000));
    EXPECT_EQ (cpu.getTooltip(), juce::String (processor->getCpuLoad()) + " %");
    EXPECT_EQ (cpu.getShownLoad(), processor->getCpuLoad());
}
