#pragma once

#include "gui/toolkit/KWGuiListeners.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KWGuiInterface;
class KWSwitchButton;
class KorvanePreset;
class QMXLibraryAllView;
class QMXLibraryView;
class QMXMixerView;
class QMXPatternRecallInfoReader;
class QMXPresetChunkManager;
class QMXPresetListing;
class QMXStudioView;

/** The screen drawer's panel: the studio, mixer and library pages, one
    shown, switched by the three tabs at its bottom left; with the studio
    page the drum-range toggles at its bottom right choose drums 1-8, 9-16
    or all 16 (parameters 2545 and 3248). Tells the drawer's frame which
    picture to show (GUI message 39) and follows the requests for a page
    (GUI messages 11, 12 and 32). Message thread. */
class QMXTopPanel : public KWParameterListener,
                    public KWGuiMessageListener,
                    public juce::Component,
                    public juce::Button::Listener,
                    public juce::KeyListener
{
public:
    static constexpr int kWidth = 760, kHeight = 420;

    enum Tab
    {
        studioTab,
        mixerTab,
        libraryTab,
        drums1To8,
        drums9To16,
        allDrums
    };

    /** The working copy holds the effects the mixer shows and the programs
        the instrument edit view edits; the library page exports and imports
        MIDI over the pattern memory (any may be null). */
    QMXTopPanel (KWGuiInterface* gui, QMXPresetListing* projects,
                 QMXPresetChunkManager* workingCopy = nullptr, QMXPatternRecallInfoReader* patternMemory = nullptr);
    ~QMXTopPanel() override;

    void setKitPreset (KorvanePreset* preset);
    KorvanePreset* getKitPreset() const noexcept { return mKitPreset; }

    // The screen drawer's pages 0 to 3.
    void showInstrumentEditTab();
    void showMixerTab();
    void showLibraryTab();
    void showStudioTab();

    KWSwitchButton& getButton (Tab tab) const noexcept { return *mButtons[tab]; }
    QMXStudioView& getStudioView() const noexcept { return *mStudioView; }
    QMXMixerView& getMixerView() const noexcept { return *mMixerView; }
    QMXLibraryAllView& getLibraryView() const noexcept { return *mLibraryView; }
    /** The attribute-filter view, bound to the project list and never shown. */
    QMXLibraryView& getAttributeFilterView() const noexcept { return *mAttributeFilterView; }

    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void handleGuiMessage (int messageId, KWGuiMessage* message) override;
    void parameterChanged (int parameterId, float value) override;
    /** The panel uses no key: every key goes on to the editor, and from there
        to the host. */
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    using juce::Component::keyPressed;

private:
    std::unique_ptr<KWSwitchButton> makeButton (Tab tab);

    void turnOn (Tab tab);
    void setToggles (bool lower, bool upper, bool all);
    void showPage (Tab tab);
    void sendPageMessage (int frameImage);
    float value (int id) const;
    void setValue (int id, float v);

    KWGuiInterface* mGui;
    QMXPresetListing* mListing;
    QMXPresetChunkManager* mWorkingCopy;
    KorvanePreset* mKitPreset = nullptr;
    std::unique_ptr<QMXMixerView> mMixerView;
    std::unique_ptr<QMXLibraryAllView> mLibraryView;
    std::unique_ptr<QMXStudioView> mStudioView;
    std::unique_ptr<QMXLibraryView> mAttributeFilterView;
    std::unique_ptr<KWSwitchButton> mButtons[6];
};

} // namespace KORVANE_TAVIK_LOWBREL
