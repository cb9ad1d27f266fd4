#pragma once

#include "gui/browser/DrumSetIcon.h"
#include "gui/toolkit/QMXCloseButton.h"
#include "plugin/QMXProjectServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvanePreset;
class QMXMixerKnob;
class QMXPresetListing;

/** What a drum tile tells its owner. Message thread. */
class QMXMiniDrumViewListener
{
public:
    virtual ~QMXMiniDrumViewListener() = default;
    /** The tile's select toggle changed, or the tile itself was clicked (on). */
    virtual void drumSelectToggled (int drum, bool on) = 0;
    /** The pointer is over the tile area of that drum (-1: none); the owner calls it itself. */
    virtual void drumHovered (int drum, bool on) = 0;
    /** A kit-level change reached the tile. */
    virtual void drumInstrumentChanged (int drum) = 0;
};

/** One drum of the kit as a tile of the studio page: number, type and kind,
    the instrument's name (a click opens the menu of the library's
    instruments of the drum's type to load), the drum's icon (a click
    previews the pad, louder the higher it is pressed; another drum's icon
    dropped on it copies or swaps the two instruments), the select toggle,
    mute, solo, volume and pan. Keeps a list of its own of the library's
    instruments. Message thread. */
class QMXMiniDrumView : public QMXMuteSoloButtonHandler,
                        public juce::Button::Listener,
                        public QMXProjectListener,
                        public juce::DragAndDropContainer,
                        public QMXDrumsDroppedListener,
                        private juce::Timer
{
public:
    static constexpr int kTileWidth = 179;

    /** The drum's icon: a press previews the pad before the drag can start. */
    class Icon : public DrumSetIconDropTarget
    {
    public:
        Icon (KWGuiInterface* gui, QMXMiniDrumView& owner, int pad, const juce::String& name, int kind, int type);
        void mouseDown (const juce::MouseEvent& event) override;

    private:
        QMXMiniDrumView& mOwner;
    };

    /** Its caption only, fired on the press. */
    class NameButton : public juce::TextButton
    {
    public:
        NameButton();
        void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;
    };

    QMXMiniDrumView (KWGuiInterface* gui, int drum, void* senderA, void* senderB,
                     QMXPresetListing* projects, QMXMiniDrumViewListener* listener);
    ~QMXMiniDrumView() override;

    void setKitPreset (KorvanePreset* preset);
    KorvanePreset* getKitPreset() const noexcept { return mKitPreset; }
    /** The drum shown anew: its names, icon and knobs. */
    void setTrack (int drum);
    int getDrum() const noexcept { return mDrum; }
    void setVolumeValue (float value);
    void setPanValue (float value);
    void setHovered (bool on);
    void setHighlighted (bool on);
    void setCompact (bool on) noexcept { mCompact = on; }
    bool isHovered() const noexcept { return mHovered; }
    bool isHighlighted() const noexcept { return mHighlighted; }
    bool isCompact() const noexcept { return mCompact; }

    /** The pad's preview at the velocity of a press at y in the icon. */
    void previewFromIcon (int y);
    /** The instrument menu of the name button, then the load it asks for. */
    void showInstrumentMenu();

    juce::Label& getNumberLabel() const noexcept { return *mNumberLabel; }
    juce::Label& getTypeLabel() const noexcept { return *mTypeLabel; }
    juce::Label& getKindLabel() const noexcept { return *mKindLabel; }
    juce::Label& getVolumeCaption() const noexcept { return *mVolumeCaption; }
    juce::Label& getPanCaption() const noexcept { return *mPanCaption; }
    DrumSetIconDropTarget& getIcon() const noexcept { return *mIcon; }
    QMXMixerKnob& getVolumeKnob() const noexcept { return *mVolumeKnob; }
    QMXMixerKnob& getPanKnob() const noexcept { return *mPanKnob; }
    juce::TextButton& getNameButton() const noexcept { return *mNameButton; }
    KWSwitchButton& getSelectToggle() const noexcept { return *mSelectToggle; }
    /** Null without a library. */
    QMXPresetListing* getInstrumentListing() const noexcept { return mInstruments.get(); }

    /** Loads the icon's picture held back while the tile was hidden. */
    void showPendingIcon();

    void resized() override;
    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void buttonClicked (juce::Button* button) override;
    void projectChanged (Change change, int a, int b, KorvanePreset* preset) override;
    void drumDropped (int targetPad, int sourcePad, int operation) override;

private:
    void refreshNames();
    /** A change's work, while no loader holds the current project. */
    void handleEvent (int code);
    /** Runs the work now unless a loader holds the current project; false then. */
    bool whileProjectFree (const std::function<void()>& work);
    void timerCallback() override;
    float value (int id) const;

    int mDrum;
    KorvanePreset* mKitPreset = nullptr;
    QMXPresetListing* mProjects;
    std::unique_ptr<QMXPresetListing> mInstruments;
    QMXMiniDrumViewListener* mListener;
    bool mHovered = false, mHighlighted = true, mCompact = false;
    /** Changes that came while a loader held the current project, by code:
        handled once it is free, never by waiting for it here. */
    juce::uint32 mDeferredEvents = 0;
    /** The icon's type while its picture waits for the tile to show: a
        hidden tile reads no picture file and raises no alert for one. */
    int mPendingIconType = 0;
    juce::Image mTile, mTileLit, mCompactTile, mCompactTileLit;

    std::unique_ptr<juce::Label> mVolumeCaption, mPanCaption, mTypeLabel, mNumberLabel, mKindLabel;
    std::unique_ptr<Icon> mIcon;
    std::unique_ptr<QMXMixerKnob> mVolumeKnob, mPanKnob;
    std::unique_ptr<NameButton> mNameButton;
    std::unique_ptr<KWSwitchButton> mSelectToggle;
};

} // namespace KORVANE_TAVIK_LOWBREL
