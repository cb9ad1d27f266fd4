#pragma once

#include "gui/editor/QMXEditorPlaceholder.h"

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvanePreset;
class KWGuiInterface;

/** The editor's scrolled content: the main panel with the sequencer drawer
    above it and the screen drawer below. The panels and the drawers'
    movement arrive with their own views; until then each stands as a
    labelled field of its size, and a drawer shows or goes at once, the
    content growing or shrinking by the drawer's frame. Message thread. */
class QMXContentComponent : public juce::Component
{
public:
    static constexpr int kWidth = 890;
    /** The main panel's 665 below its 2-pixel top, and the margin below it
        where the editor's resize corner sits. */
    static constexpr int kMainPanelHeight = 665;
    static constexpr int kHeight = 680;
    static constexpr int kDrawerHeight = 498;

    QMXContentComponent (KWGuiInterface* gui, juce::Viewport* viewport);
    ~QMXContentComponent() override;

    /** Sequencer drawer pages 1 sequencer, 2 song, 3 preferences (any other
        keeps the page). */
    void showSequencerDrawer (bool open, int page);
    /** Screen drawer pages 0 instrument edit, 1 mixer, 2 library, 3 studio;
        closing puts it on the studio page. */
    void showScreenDrawer (bool open, int page);
    bool isSequencerDrawerOpen() const noexcept { return mSequencerOpen; }
    bool isScreenDrawerOpen() const noexcept { return mScreenOpen; }
    int getSequencerPage() const noexcept { return mSequencerPage; }
    int getScreenPage() const noexcept { return mScreenPage; }

    void setKitPreset (KorvanePreset* preset);
    KorvanePreset* getKitPreset() const noexcept { return mKitPreset; }
    /** Counts the preset hand-overs (the instrument views re-read on each). */
    int getKitPresetHandOvers() const noexcept { return mKitPresetHandOvers; }
    void toggleAlternateDisplay();
    bool isAlternateDisplay() const noexcept { return mAlternateDisplay; }
    /** The main panel's y inside the content. */
    int getMainPanelTop() const noexcept;

    void resized() override;
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

private:
    void setOwnHeight (int height) { setSize (getWidth(), height); }

    KWGuiInterface* mGui;
    juce::Viewport* mViewport;
    std::unique_ptr<QMXEditorPlaceholder> mMainPanel, mSequencerDrawer, mScreenDrawer;
    KorvanePreset* mKitPreset = nullptr;
    int mKitPresetHandOvers = 0;
    bool mSequencerOpen = false, mScreenOpen = false, mAlternateDisplay = false;
    int mSequencerPage = 1, mScreenPage = 3;
};

} // namespace KORVANE_TAVIK_LOWBREL
