// The "Preset Editor" window that GUI message 13 opens in sound-designer
// mode, on the private display: one window for the editor's life, placed on
// the desktop, showing the instrument it was asked for and hidden, not
// deleted, by its close button.

#include "gui/panels/GraphDocumentComponent.h"
#include "gui/panels/GraphEditorPanel.h"
#include "gui/panels/PluginEditorWindow.h"

#include "gui/support/EditorContentFixture.h"

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

namespace
{
class PresetEditorWindow : public EditorContent
{
protected:
    void open (int track)
    {
        auto* m = new KWGuiMessage (1, 0);
        m->mInts[0] = track;
        editor->sendGuiMessage (13, m, false);
        ASSERT_TRUE (flushMessageLoop());
    }
};
} // namespace

TEST_F (PresetEditorWindow, OpensInSoundDesignerModeOnTheInstrumentAskedFor)
{
    editor->setParameter (3250, 1.0f, false, false, false, false);
    open (256 + 3);
    auto* window = editor->getPresetEditorWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_EQ (window->getName(), "Preset Editor");
    EXPECT_EQ (window->getProgramIndex(), 3) << "the byte of the message's int";
    EXPECT_EQ (window->getWidth(), 800);
    EXPECT_EQ (window->getHeight(), 600);
    EXPECT_EQ (window->getBackgroundColour(), juce::Colours::lightgrey);
    auto* limits = window->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 500);
    EXPECT_EQ (limits->getMinimumHeight(), 400);
    EXPECT_EQ (limits->getMaximumWidth(), 10000);
    // The graph editor fills the content area: the canvas in its viewport,
    // the navigator at the top right, on the track asked for.
    auto* content = window->getGraphDocumentComponent();
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getBounds().getWidth(), window->getContentComponent()->getParentWidth()
                                                    - window->getBorderThickness().getLeftAndRight());
    EXPECT_EQ (content->getCanvas()->getTrackIndex(), 3);
    EXPECT_EQ (content->getGraph().getTrack(), 4);
    EXPECT_EQ (content->getViewport().getName(), "Editor Panel");
    EXPECT_EQ (content->getViewport().getBounds(), juce::Rectangle<int> (0, 0, content->getWidth() - 128, content->getHeight()));
    EXPECT_EQ (content->getNavigator().getBounds(), juce::Rectangle<int> (content->getWidth() - 128, 0, 128, 128));
    EXPECT_EQ (content->getCanvas()->getBounds(), juce::Rectangle<int> (0, 0, 1600, 1200));
    EXPECT_FALSE (content->getWantsKeyboardFocus()) << "keys it has no use for stay the host's";

    // Closing hides it; the next message shows the same window on its instrument.
    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    open (7);
    EXPECT_EQ (editor->getPresetEditorWindow(), window);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getProgramIndex(), 7);
    EXPECT_EQ (content->getCanvas()->getTrackIndex(), 7);
    EXPECT_EQ (content->getGraph().getTrack(), 8);
}
