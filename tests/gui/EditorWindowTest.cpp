// The editor window in process, over the real processor, hub and engine:
// its layout and pixels, its size limits, the view requests, the export and
// controller-connection pop-ups, the instrument-kind and copy-mode
// reactions, and the typed access codes. Dialogs are answered by script.

#include "gui/editor/QMXContentComponent.h"
#include "gui/editor/QMXEditorComponent.h"
#include "gui/editor/QMXEditorPopUps.h"
#include "gui/editor/QMXScreenComponent.h"
#include "gui/editor/QMXToolbar.h"
#include "gui/toolkit/QMXEmbeddedArtwork.h"
#include "gui/toolkit/QMXLookAndFeel.h"
#include "gui/toolkit/QMXResourceStore.h"
#include "gui/toolkit/QMXSoftwareRenderer.h"
#include "plugin/QMXAudioProcessor.h"

#include "data/preset/QMXPreset.h"
#include "gui/support/ArtworkChecks.h"
#include "gui/support/MessageLoop.h"
#include "library/KorvaneFindFolder.h"
#include "library/LibraryTestSupport.h"
#include "plugin/EngineParameterIds.h"
#include "plugin/QMXUIEventManager.h"
#include "support/SmallFileLimit.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using test_support::flushMessageLoop;
using test_support::runMessageLoopUntil;

namespace
{
constexpr int kOwnerFlagId = 3215;
constexpr int kExportStateId = 3245;
constexpr int kViewRequestId = 3247;
constexpr int kPortWarningOffId = 2452;
constexpr int kAlternateDisplayId = 2453;
constexpr int kSoundDesignerId = 3250;

const juce::String kPortWarningTitleText { "Warning: MIDI Ports" };

struct WindowMessageLog : KWGuiMessageListener
{
    void handleGuiMessage (int id, KWGuiMessage* m) override
    {
        heard.push_back ({ id, m->mNumInts > 0 ? m->mInts[0] : -1 });
    }
    std::vector<std::pair<int, int>> heard;
};

/** The plug-in layout's toolbar picture at a point. */
juce::Colour toolbarBackgroundAt (int x, int y)
{
    const auto entry = getEmbeddedPicture (EmbeddedPicture::toolbarBackgroundPlugin);
    return juce::ImageFileFormat::loadFrom (entry.data, (size_t) entry.size).getPixelAt (x, y);
}
} // namespace

class EditorWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.reset (createQMXAudioProcessor (true));
        ASSERT_NE (processor, nullptr);
        openEditor();
        // After the processor, whose shared objects install the framework's dialogs.
        dialogs = std::make_unique<KORVANE_TAVIK_LOWBREL::testing::ScriptedDialogs>();
    }

    void TearDown() override
    {
        dialogs.reset();
        editor.reset();
        processor.reset();
    }

    void openEditor()
    {
        editor.reset();
        editor.reset (dynamic_cast<QMXEditorComponent*> (processor->createEditor()));
        ASSERT_NE (editor, nullptr);
        ASSERT_TRUE (flushMessageLoop());
    }

    /** A value the engine reports with its GUI notice: stored, then the
        listeners hear it at once. */
    void report (int id, float value)
    {
        editor->setParameter (id, value, false, false, false, false);
        editor->notifyParameterChanged (id, value, true);
    }

    void typeKeys (const char* keys)
    {
        for (const char* c = keys; *c != 0; ++c)
            editor->keyPressed (juce::KeyPress (*c, {}, static_cast<juce::juce_wchar> (*c)), editor.get());
    }

    /** A 600 ms pause, past the gap after which typed keys no longer make
        one code (and until the editor's timer has said so). */
    void pauseTyping()
    {
        const auto end = juce::Time::getMillisecondCounter() + 600;
        ASSERT_TRUE (runMessageLoopUntil ([&] {
            return juce::Time::getMillisecondCounter() >= end && editor->getTypedKeys().isEmpty();
        }));
    }

    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    TempSettings temp;
    std::unique_ptr<QMXAudioProcessor> processor;
    std::unique_ptr<QMXEditorComponent> editor;
    std::unique_ptr<KORVANE_TAVIK_LOWBREL::testing::ScriptedDialogs> dialogs;
};

// 920 x 710: the 30-pixel toolbar strip, the viewport below it down to the
// bottom, the pop-ups over everything (hidden), the resize corner in the
// bottom right; black wherever the content does not reach.
TEST_F (EditorWindow, OpensAt920By710WithTheToolbarStripTheViewportAndTheCorner)
{
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 920, 710));
    EXPECT_EQ (editor->getToolbar().getBounds(), juce::Rectangle<int> (0, 0, 920, 30));
    auto& viewport = editor->getViewport();
    EXPECT_EQ (viewport.getName(), "MainWindowViewport");
    EXPECT_EQ (viewport.getBounds(), juce::Rectangle<int> (0, 30, 920, 680));
    EXPECT_EQ (viewport.getScrollBarThickness(), 18);
    EXPECT_EQ (viewport.getViewedComponent(), &editor->getContent());
    EXPECT_EQ (editor->getResizeCorner().getBounds(), juce::Rectangle<int> (905, 695, 15, 15));
    for (juce::Component* popUp : { static_cast<juce::Component*> (&editor->getConnectPopUp()),
                                    static_cast<juce::Component*> (&editor->getExportPopUp()) })
    {
        EXPECT_EQ (popUp->getBounds(), editor->getLocalBounds());
        EXPECT_FALSE (popUp->isVisible());
    }
    EXPECT_FALSE (editor->getValueBubble().isVisible());

    const auto shot = snapshot();
    EXPECT_EQ (shot.getPixelAt (101, 15), toolbarBackgroundAt (101, 15)) << "the toolbar strip";
    // The main panel's picture (resource 1 at (11, 8) in the panel, 2 below the strip's 30).
    const auto* picture = getResourceStore()->getResourceImage (1, imageVariantIndex());
    ASSERT_NE (picture, nullptr);
    EXPECT_EQ (shot.getPixelAt (15, 232), picture->getPixelAt (15 - 11, 200 - 8)) << "the main panel below it";
    EXPECT_EQ (shot.getPixelAt (905, 300), juce::Colours::black) << "right of the content";
    EXPECT_EQ (shot.getPixelAt (450, 31), juce::Colours::black) << "above the main panel's top";
}

// The opaque pictures are decoded without alpha so the renderer copies them,
// and the black under the main panel's is left out: the window, painted into
// a clear ARGB image, is opaque everywhere and the same to the pixel when the
// store holds ARGB copies of those pictures instead.
TEST_F (EditorWindow, PaintsEveryPixelOpaqueAndAsWithArgbCopiesOfTheOpaquePictures)
{
    auto painted = [this] {
        juce::Image canvas (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (canvas);
        editor->paintEntireComponent (g, true);
        return canvas;
    };
    const auto asDecoded = painted();

    auto* store = getResourceStore();
    std::vector<std::pair<juce::Image*, juce::Image>> swapped;
    for (int id = 0; id < 284; ++id)
        if (store->getDecodedCount (id) > 0)
            if (auto* picture = store->getResourceImage (id, imageVariantIndex()); picture != nullptr && ! picture->hasAlphaChannel())
            {
                swapped.emplace_back (picture, *picture);
                *picture = picture->convertedToFormat (juce::Image::ARGB);
            }
    const auto withArgbCopies = painted();
    for (auto& [picture, original] : swapped)
        *picture = original;

    ASSERT_FALSE (swapped.empty());
    EXPECT_EQ (swapped.front().first, store->getResourceImage (1, imageVariantIndex())) << "the main panel's";
    EXPECT_EQ (artwork::pixelsNotIdentical (asDecoded, withArgbCopies), 0);
    EXPECT_EQ (artwork::pixelsNotOpaque (asDecoded), 0);
}

// The window paints through the graphics context its look makes, the
// framework's renderer with a quicker blit of pictures: the editor comes out
// the same to the pixel as through the framework's own renderer, painted
// whole (as the window opens) and in parts (as its widgets change).
TEST_F (EditorWindow, PaintsTheSamePixelsThroughItsLooksRendererAsThroughTheFrameworks)
{
    juce::RectangleList<int> parts (juce::Rectangle<int> (0, 0, 920, 30));
    parts.add ({ 103, 97, 301, 203 });
    parts.add ({ 517, 401, 137, 91 });
    parts.subtract ({ 150, 120, 40, 40 });
    for (const auto& clip : { juce::RectangleList<int> (editor->getLocalBounds()), parts })
    {
        juce::Image viaLook (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        auto viaFramework = viaLook.createCopy();
        {
            const auto context = editor->getLookAndFeel().createGraphicsContext (viaLook, {}, clip);
            EXPECT_NE (dynamic_cast<QMXSoftwareRenderer*> (context.get()), nullptr);
            juce::Graphics g (*context);
            editor->paintEntireComponent (g, false);
        }
        {
            juce::LowLevelGraphicsSoftwareRenderer context (viaFramework, {}, clip);
            juce::Graphics g (context);
            editor->paintEntireComponent (g, false);
        }
        EXPECT_EQ (artwork::pixelsNotIdentical (viaLook, viaFramework), 0) << clip.getNumRectangles() << " rectangles";
    }
}

// The height may shrink to 600 and grow only as far as the toolbar and the
// content reach; the width moves by 2 pixels. The editor never grows by
// itself, and shrinks when the content gets lower than the window.
TEST_F (EditorWindow, SizeLimitsFollowTheContentAndTheWindowShrinksButNeverGrows)
{
    auto& limits = editor->getConstrainer();
    EXPECT_EQ (limits.getMinimumWidth(), 918);
    EXPECT_EQ (limits.getMaximumWidth(), 920);
    EXPECT_EQ (limits.getMinimumHeight(), 600);
    EXPECT_EQ (limits.getMaximumHeight(), 710);

    report (kViewRequestId, 1.0f);
    ASSERT_TRUE (editor->getContent().isSequencerDrawerOpen());
    EXPECT_EQ (limits.getMaximumHeight(), 30 + QMXContentComponent::kHeight + QMXContentComponent::kDrawerHeight);
    EXPECT_EQ (editor->getHeight(), 710) << "never grows by itself";

    editor->getContent().setDrawerTimes (20, 30);
    editor->setSize (920, 900);
    editor->showSequencerDrawer (false, 0);
    EXPECT_EQ (editor->getHeight(), 900) << "while the drawer slides back";
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ! editor->getContent().getSequencerDrawer().isVisible(); }));
    EXPECT_EQ (editor->getHeight(), 710) << "shrinks to the content";
    EXPECT_EQ (limits.getMaximumHeight(), 710);
}

// The size an editor was left at is the instance's: the next editor opens
// at it, within the window's limits; an instance whose editor never opened
// gets the full size.
TEST_F (EditorWindow, TheNextEditorOpensAtTheSizeTheLastOneWasLeftAt)
{
    struct Case { const char* what; int width, height, openedWidth, openedHeight; };
    const Case cases[] = {
        { "narrowed and lowered by the corner", 919, 640, 919, 640 },
        { "past the limits", 2000, 300, 920, 600 },
        { "none stored", 0, 0, 920, 710 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.width > 0)
            editor->setSize (c.width, c.height);
        else
            processor->setLastEditorSize (0, 0);
        openEditor();
        EXPECT_EQ (editor->getWidth(), c.openedWidth);
        EXPECT_EQ (editor->getHeight(), c.openedHeight);
        EXPECT_EQ (editor->getConstrainer().getMinimumWidth(), 918);
        EXPECT_EQ (editor->getConstrainer().getMaximumWidth(), 920);
    }
}

// A window the corner has narrowed keeps its limits through drawer changes:
// it never narrows past them step by step.
TEST_F (EditorWindow, DrawerChangesOfANarrowedWindowKeepTheWidthLimits)
{
    editor->setSize (918, 710);
    for (int i = 0; i < 3; ++i)
    {
        editor->showSequencerDrawer (true, 1);
        editor->showSequencerDrawer (false, 0);
    }
    EXPECT_EQ (editor->getConstrainer().getMinimumWidth(), 918);
    EXPECT_EQ (editor->getConstrainer().getMaximumWidth(), 920);
}

// 0 the main panel, 1-3 the sequencer drawer on that page, 4-7 the screen
// drawer on page value - 4 with its bottom in view; anything else nothing.
TEST_F (EditorWindow, ViewRequestsOpenTheDrawerAndPageTheyName)
{
    struct Case { float value; bool sequencer; int sequencerPage; bool screen; int screenPage; };
    const Case cases[] = {
        { 1.0f, true, 1, false, 3 }, { 2.0f, true, 2, false, 3 }, { 3.0f, true, 3, false, 3 },
        { 4.0f, false, 1, true, 0 }, { 5.0f, false, 1, true, 1 }, { 6.0f, false, 1, true, 2 },
        { 7.0f, false, 1, true, 3 }, { 8.0f, false, 1, false, 3 }, { -1.0f, false, 1, false, 3 },
    };
    auto& content = editor->getContent();
    auto& viewport = editor->getViewport();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        content.showSequencerDrawer (true, 1);
        editor->showSequencerDrawer (false, 0);
        editor->showScreenDrawer (false, 0);
        viewport.setViewPosition (0, 0);
        report (kViewRequestId, c.value);
        EXPECT_EQ (content.isSequencerDrawerOpen(), c.sequencer);
        EXPECT_EQ (content.getSequencerPage(), c.sequencerPage);
        EXPECT_EQ (content.isScreenDrawerOpen(), c.screen);
        EXPECT_EQ (content.getScreenPage(), c.screenPage);
        if (c.screen)
        {
            EXPECT_EQ (viewport.getViewPositionY(), content.getHeight() - viewport.getHeight()) << "its bottom in view";
        }
        else
        {
            EXPECT_EQ (viewport.getViewPositionY(), 0);
        }
    }

    // With the sequencer drawer open, 0 scrolls down to the main panel.
    report (kViewRequestId, 1.0f);
    report (kViewRequestId, 0.0f);
    EXPECT_EQ (viewport.getViewPositionY(), content.getMainPanelTop());
    EXPECT_GT (content.getMainPanelTop(), 0);
}

// The wheel scrolls the content wherever the pointer is, the toolbar too.
TEST_F (EditorWindow, TheWheelOverTheToolbarScrollsTheContent)
{
    report (kViewRequestId, 1.0f);
    auto& viewport = editor->getViewport();
    ASSERT_EQ (viewport.getViewPositionY(), 0);
    auto& toolbar = editor->getToolbar();
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), { 100.0f, 10.0f }, {},
                                  juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &toolbar, &toolbar,
                                  juce::Time::getCurrentTime(), { 100.0f, 10.0f }, juce::Time::getCurrentTime(), 0, false);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = -0.5f;
    toolbar.mouseWheelMove (event, wheel);
    EXPECT_GT (viewport.getViewPositionY(), 0);
}

// 0 starts an export, 1 ends it, -1 aborts it: the pop-up shows between.
// Its bar starts 30 pixels inside the panel picture at mid-height and is
// (panel width - 60) x progress wide: 87 pixels at 0.5, in the accent colour.
TEST_F (EditorWindow, ExportStateShowsTheRenderingPopUpWithItsProgressBar)
{
    auto& popUp = editor->getExportPopUp();
    const struct { float value; bool shown; int barWidth; } cases[] = {
        { 0.0f, true, 1 }, { 0.5f, true, 87 }, { 1.0f, false, 174 }, { 0.25f, true, 43 }, { -1.0f, false, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        report (kExportStateId, c.value);
        EXPECT_EQ (popUp.isVisible(), c.shown);
        EXPECT_EQ (popUp.getBarBounds(), juce::Rectangle<int> (460 + 30 - 117, 355, c.barWidth, 30));
    }

    report (kExportStateId, 0.5f);
    const auto shot = snapshot();
    const auto bar = popUp.getBarBounds();
    const auto inBar = shot.getPixelAt (bar.getX() + 10, bar.getCentreY());
    const auto pastBar = shot.getPixelAt (bar.getRight() + 20, bar.getCentreY());
    const auto accent = QMXLookAndFeel::getInstance()->getTextColour();
    auto distance = [] (juce::Colour a, juce::Colour b) {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
               + std::abs (a.getBlue() - b.getBlue());
    };
    EXPECT_LT (distance (inBar, accent), distance (pastBar, accent)) << "the bar is drawn in the accent colour";
    EXPECT_NE (shot.getPixelAt (101, 15), toolbarBackgroundAt (101, 15)) << "the pop-up shades the toolbar";
}

// The connection pop-up's states and time-outs, shortened for the test: a
// result shows for its time and goes; a connection that fails while it is
// being made warns about the MIDI ports once the pop-up has gone, unless
// the host is the standalone one or the warning was turned off; one that
// never answers fails after its time-out without the warning.
TEST_F (EditorWindow, ConnectionPopUpStatesTimeOutsAndTheMidiPortWarning)
{
    auto& popUp = editor->getConnectPopUp();
    constexpr int kShownMs = 60, kConnectMs = 300;
    popUp.setDurations (kShownMs, kConnectMs);
    auto hidden = [&] { return ! popUp.isVisible(); };

    report (kOwnerFlagId, 0.0f);
    EXPECT_EQ (popUp.getState(), HWConnectPopUp::kNoState) << "nothing before the first state";
    EXPECT_FALSE (popUp.isVisible());

    report (kOwnerFlagId, 1.0f);
    EXPECT_EQ (popUp.getState(), HWConnectPopUp::stateSucceeded);
    EXPECT_TRUE (popUp.isVisible());
    EXPECT_EQ (HWConnectPopUp::stateText (popUp.getState()), "Connection Succeeded");
    ASSERT_TRUE (runMessageLoopUntil (hidden));
    report (kOwnerFlagId, 0.0f);
    EXPECT_EQ (popUp.getState(), HWConnectPopUp::stateDisconnecting);
    EXPECT_EQ (HWConnectPopUp::stateText (popUp.getState()), "Disconnecting...");
    ASSERT_TRUE (runMessageLoopUntil (hidden));
    EXPECT_TRUE (dialogs->alerts.empty());

    struct Case { const char* what; float hostKind; float warningOff; bool warned; };
    const Case cases[] = {
        { "a plug-in host", 3.0f, 0.0f, true },
        { "the standalone host", 1.0f, 0.0f, false },
        { "turned off", 3.0f, 1.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        dialogs->alerts.clear();
        report (ParamHostKind, c.hostKind);
        report (kPortWarningOffId, c.warningOff);
        editor->toggleControllerConnection();
        EXPECT_EQ (popUp.getState(), HWConnectPopUp::stateConnecting);
        EXPECT_EQ (HWConnectPopUp::stateText (popUp.getState()), "Connecting...");
        report (kOwnerFlagId, 0.0f);
        EXPECT_EQ (popUp.getState(), HWConnectPopUp::stateFailed);
        EXPECT_EQ (HWConnectPopUp::stateText (popUp.getState()), "Connection Failed");
        EXPECT_TRUE (popUp.isVisible());
        EXPECT_TRUE (dialogs->alerts.empty()) << "not while the pop-up shows";
        ASSERT_TRUE (runMessageLoopUntil (hidden));
        ASSERT_EQ (dialogs->alerts.size(), c.warned ? 1u : 0u);
        if (c.warned)
        {
            EXPECT_EQ (dialogs->alerts[0].title, kPortWarningTitleText);
            EXPECT_TRUE (dialogs->alerts[0].message.contains ("'Tavik Private In' and 'Tavik Private Out'"));
            EXPECT_EQ (dialogs->alerts[0].toggleText, "Don't show this message again");
            EXPECT_EQ (dialogs->alerts[0].buttons, juce::StringArray ("Ok"));
        }
    }

    // A connection that never answers.
    dialogs->alerts.clear();
    report (ParamHostKind, 3.0f);
    report (kPortWarningOffId, 0.0f);
    editor->toggleControllerConnection();
    const auto start = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return popUp.getState() == HWConnectPopUp::stateFailed; }));
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, static_cast<juce::uint32> (kConnectMs));
    EXPECT_GT (popUp.getSpinnerSteps(), 2) << "the spinner turned meanwhile";
    ASSERT_TRUE (runMessageLoopUntil (hidden));
    EXPECT_TRUE (flushMessageLoop());
    EXPECT_TRUE (dialogs->alerts.empty());
}

// "Don't show this message again" ticked sets the parameter that keeps the
// warning away from then on.
TEST_F (EditorWindow, TheTickedToggleOfTheMidiPortWarningTurnsItOff)
{
    report (ParamHostKind, 3.0f);
    dialogs->onAlert = [this] { *const_cast<bool*> (dialogs->alerts.back().toggleTicked) = true; };
    editor->showMidiPortWarning();
    ASSERT_EQ (dialogs->alerts.size(), 1u);
    EXPECT_EQ (editor->getParameter (kPortWarningOffId), 1.0f);
    editor->showMidiPortWarning();
    EXPECT_EQ (dialogs->alerts.size(), 1u);
}

// MIDI Controller mode: "Disconnecting..." while the box tells how to
// switch back; after it closes the connection is toggled again from the
// owner flag as it then is.
TEST_F (EditorWindow, MidiControllerModeTellsHowToSwitchBackThenReconnects)
{
    auto& popUp = editor->getConnectPopUp();
    int stateDuringBox = -2;
    dialogs->onAlert = [&] {
        stateDuringBox = popUp.getState();
        editor->setParameter (kOwnerFlagId, 0.0f, false, false, false, false);
    };
    report (kOwnerFlagId, 2.0f);
    ASSERT_EQ (dialogs->alerts.size(), 1u);
    EXPECT_EQ (dialogs->alerts[0].title, "Switch to Tavik Mode");
    EXPECT_EQ (dialogs->alerts[0].message, "You are using Tavik in MIDI Controller mode.\nTo switch back to Tavik "
                                           "mode,\npress simultaneously:\n\nFilter + Slicer + Roller");
    EXPECT_EQ (stateDuringBox, HWConnectPopUp::stateDisconnecting);
    EXPECT_EQ (popUp.getState(), HWConnectPopUp::stateConnecting);
}

// An instrument kind chosen for a track rebuilds its program through the
// hub; a sample kind also gets the sample macros' values and names.
TEST_F (EditorWindow, InstrumentKindChangesRebuildTheTrackAndASampleKindGetsTheSampleMacros)
{
    constexpr int kTrack = 3;
    auto* hub = processor->getHub();
    ASSERT_NE (hub, nullptr);
    const int handOvers = editor->getContent().getKitPresetHandOvers();
    report (159 + kTrack, 0.7f);
    report (2519 + kTrack, 1.0f);
    EXPECT_EQ (hub->getPendingMode(), 4) << "the track's program change";
    EXPECT_FLOAT_EQ (editor->getParameter (159 + kTrack), 0.7f) << "no sample defaults for an analog kind";
    EXPECT_EQ (editor->getContent().getKitPresetHandOvers(), handOvers + 1);

    report (2519 + kTrack, 3.0f);
    const std::pair<int, float> defaults[] = { { 143, 0.5f }, { 159, 0.0f }, { 175, 1.0f },
                                               { 287, 0.0f }, { 303, 0.0f }, { 319, 0.0f } };
    for (const auto& [base, value] : defaults)
        EXPECT_FLOAT_EQ (editor->getParameter (base + kTrack), value) << base;
    auto* preset = dynamic_cast<QMXPreset*> (editor->getCurrentPreset());
    ASSERT_NE (preset, nullptr);
    for (int m = 0; m < 6; ++m)
        for (const int t : { kTrack, kTrack + 1 })
            preset->setInstrumentAttribute (t, "AssignParameter_" + juce::String (m), "none", false);
    report (2519 + kTrack, 3.0f);
    const char* names[] = { "Pitch", "Attack", "Decay", "Freq Shift", "Shift Rate", "Shift Range" };
    for (int m = 0; m < 6; ++m)
        EXPECT_EQ (preset->getInstrumentAttribute (kTrack, "AssignParameter_" + juce::String (m)), names[m]);
    EXPECT_EQ (preset->getInstrumentAttribute (kTrack + 1, "AssignParameter_0"), "none") << "only the track's own";
}

// Copy/erase mode back at 0 tells every track's pattern view to re-read.
TEST_F (EditorWindow, CopyEraseModeBackAtZeroTellsEveryTrackToReread)
{
    WindowMessageLog log;
    editor->addGuiMessageListener (0, &log);
    report (3203, 1.0f);
    report (3203, 0.0f);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (log.heard, (std::vector<std::pair<int, int>> { { 0, 16 } }));
    editor->removeGuiMessageListener (0, &log);
}

// A pad note learnt by hand turns the drum map off; other targets do not.
TEST_F (EditorWindow, APadNoteLearntByHandTurnsTheDrumMapOff)
{
    for (const auto& [target, expected] : { std::pair { 2400, 0.5f }, std::pair { 2463, 0.0f }, std::pair { 2478, 0.0f } })
    {
        SCOPED_TRACE (target);
        editor->setParameter (2448, 0.5f, false, false, false, false);
        editor->noteLearned (target, 40);
        EXPECT_FLOAT_EQ (editor->getParameter (2448), expected);
    }
}

// Only the keys on the way to an access code are the editor's: the rest,
// the space bar and shortcuts among them, go on to the host.
TEST_F (EditorWindow, OnlyTheKeysOfAnAccessCodeAreUsedTheRestGoToTheHost)
{
    auto press = [this] (juce::KeyPress key) { return editor->keyPressed (key, editor.get()); };
    EXPECT_FALSE (press (juce::KeyPress (juce::KeyPress::spaceKey, {}, ' '))) << "the host's transport";
    pauseTyping();
    EXPECT_TRUE (press (juce::KeyPress ('q', {}, 'q')));
    EXPECT_TRUE (press (juce::KeyPress ('u', {}, 'u')));
    EXPECT_FALSE (press (juce::KeyPress ('x', {}, 'x')));
    EXPECT_FALSE (press (juce::KeyPress ('q', juce::ModifierKeys::ctrlModifier, 'q')));
    EXPECT_FALSE (press (juce::KeyPress (juce::KeyPress::F1Key))) << "no character";
    EXPECT_FALSE (press (juce::KeyPress (juce::KeyPress::leftKey)));
}

// "quib" from an empty buffer writes sound-designer mode into its settings
// file for the next editor, and again takes it out; the running mode stays.
// Keys more than the gap apart make no code.
TEST_F (EditorWindow, TheSoundDesignerCodeTogglesTheSettingForTheNextEditor)
{
    const auto file = KorvaneFindFolder::getInstance()->getPresetEditPrefsFile();
    const float mode = editor->getParameter (kSoundDesignerId);
    ASSERT_FALSE (file.existsAsFile());

    typeKeys ("quib");
    ASSERT_EQ (dialogs->alerts.size(), 1u);
    EXPECT_EQ (dialogs->alerts[0].title, "Info");
    EXPECT_EQ (dialogs->alerts[0].message,
               "You have enabled sound designer mode.\nYou need to restart Tavik before using it.");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.loadFileAsString().contains ("preset edit"));
    EXPECT_EQ (editor->getParameter (kSoundDesignerId), mode);

    pauseTyping();
    typeKeys ("quib");
    ASSERT_EQ (dialogs->alerts.size(), 2u);
    EXPECT_EQ (dialogs->alerts[1].message,
               "You have disabled sound designer mode.\nYou need to restart Tavik before using it.");
    EXPECT_FALSE (file.existsAsFile());
    EXPECT_EQ (editor->getParameter (kSoundDesignerId), mode);

    pauseTyping();
    typeKeys ("qu");
    pauseTyping();
    typeKeys ("ib");
    EXPECT_EQ (dialogs->alerts.size(), 2u) << "a pause inside the code";
    EXPECT_FALSE (file.existsAsFile());
}

// A mode the file could not take (a full disk) is no mode enabled: the box
// says the system's reason, and the code typed again tries once more.
TEST_F (EditorWindow, TheSoundDesignerCodeSaysWhyTheSettingCouldNotBeWritten)
{
    const auto file = KorvaneFindFolder::getInstance()->getPresetEditPrefsFile();
    {
        const SmallFileLimit limit (16);
        typeKeys ("quib");
    }
    ASSERT_EQ (dialogs->alerts.size(), 1u);
    EXPECT_EQ (dialogs->alerts[0].title, "Error");
    EXPECT_TRUE (dialogs->alerts[0].message.startsWith ("Sound designer mode could not be enabled"))
        << dialogs->alerts[0].message;
    EXPECT_TRUE (dialogs->alerts[0].message.contains (std::strerror (EFBIG))) << dialogs->alerts[0].message;
    EXPECT_FALSE (file.existsAsFile());
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, ".*"), 0) << "no temporary stays";

    pauseTyping();
    typeKeys ("quib");
    ASSERT_EQ (dialogs->alerts.size(), 2u);
    EXPECT_EQ (dialogs->alerts[1].title, "Info");
    EXPECT_TRUE (file.existsAsFile());
}

// The next editor reads the setting the code wrote.
TEST_F (EditorWindow, TheNextEditorStartsInTheModeTheFileHolds)
{
    typeKeys ("quib");
    ASSERT_EQ (dialogs->alerts.size(), 1u);
    openEditor();
    EXPECT_EQ (editor->getParameter (kSoundDesignerId), 1.0f);
}

// "marlinte" flips the alternate display style; "gondexilo" the content's
// alternate display.
TEST_F (EditorWindow, TheDisplayCodesFlipTheDisplayStyleAndTheAlternateDisplay)
{
    ASSERT_EQ (editor->getParameter (kAlternateDisplayId), 0.0f);
    typeKeys ("marlinte");
    EXPECT_EQ (editor->getParameter (kAlternateDisplayId), 1.0f);
    pauseTyping();
    typeKeys ("marlinte");
    EXPECT_EQ (editor->getParameter (kAlternateDisplayId), 0.0f);

    pauseTyping();
    ASSERT_FALSE (editor->getContent().isAlternateDisplay());
    typeKeys ("gondexilo");
    EXPECT_TRUE (editor->getContent().isAlternateDisplay());
    EXPECT_TRUE (dialogs->alerts.empty());
}
