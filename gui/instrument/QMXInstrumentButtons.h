#pragma once

#include "gui/instrument/QMXSoundFileDragAndDropTarget.h"
#include "gui/toolkit/KWGuiListeners.h"
#include "gui/toolkit/KWSwitchButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

class KWGuiInterface;

/** Receives the presses of the pads it owns. Message thread. */
class QMXInstrumentButtonOwner
{
public:
    /** Row 0..7 of the pad; alternate: the press came from the pad's press
        parameter (a controller key), not from the mouse. */
    virtual void instrumentButtonPressed (uint8_t row, bool alternate) = 0;
    virtual ~QMXInstrumentButtonOwner() = default;
};

/** The library view whose drum icons are dragged: names the library
    project the dragged drum belongs to. */
class QMXDrumIconSource
{
public:
    virtual ~QMXDrumIconSource() = default;
    /** The project of the selected row; -1 when no row is selected. */
    virtual int getSelectedPresetIndex() = 0;
};

/** Takes "QMX_DRUMS" drags of the library's drum icons: a drop of an icon
    whose parent names its project reaches drumDropped. */
class QMXSoundDragAndDropTarget : public juce::DragAndDropTarget
{
public:
    ~QMXSoundDragAndDropTarget() override = default;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails&) override {}
    void itemDragExit (const SourceDetails&) override {}
    void itemDropped (const SourceDetails& details) override;
    bool shouldDrawDragImageWhenOver() override { return true; }

    /** A drum of library project presetIndex, the kit's pad sourcePad. */
    virtual void drumDropped (int presetIndex, int sourcePad) = 0;
};

/** The pad of one drum in the instrument row. A press goes to the owner
    (which plays, selects, mutes or solos by the pad mode); a drag sends pad
    pressure (GUI message 23) and the release ends the preview (21); a
    right-click offers "Edit", Ctrl+click the note learn of the drum's
    trigger. It flashes for 50 ms when its drum plays and takes drums from
    the library and sound files from the desktop. While the copy mode (3203
    at 1) locks it, it shows lit and ignores flashes, drag highlights and
    drops. Message thread. */
class QMXInstrumentButton : public KWSwitchButton,
                            public juce::Timer,
                            public QMXSoundFileDragAndDropTarget,
                            public QMXSoundDragAndDropTarget
{
public:
    static constexpr int kFlashMs = 50;

    QMXInstrumentButton (KWGuiInterface* gui, QMXInstrumentButtonOwner* owner, uint8_t row);
    ~QMXInstrumentButton() override;

    /** A short light-up: inverted (then restored), or on (then off). */
    void flash (bool invert);
    /** Ends a flash at once, leaving the state as it is. */
    void stopFlash();
    bool isFlashing() const { return isTimerRunning(); }

    int getDrum() const noexcept { return mDrum; }
    bool isLocked() const noexcept { return mLocked; }
    /** Where the last mouse press hit the pad, from its top. */
    float getPressY() const noexcept { return mPressY; }
    /** 0..1 from the top (1) to the bottom (0), 15 pixels in from each edge. */
    float pressureAt (float y) const;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void parameterChanged (int parameterId, float value) override;
    void timerCallback() override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;
    void drumDropped (int presetIndex, int sourcePad) override;

    /** Sound files from the desktop: a WAV dropped on a pad loads. */
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void soundFileDropped (const juce::File& file) override;

private:
    void showEditMenu();
    void sendDrumMessage (int messageId, int second, bool withSecond, bool immediate);
    /** A dragged item came over the pad (lit) or left it (as it was before). */
    void highlightForDrag (bool over);

    QMXInstrumentButtonOwner* mOwner;
    uint8_t mRow;
    uint8_t mDrum;
    bool mRestoreOn = false;
    bool mLocked = false;
    bool mDragHighlight = false;
    bool mStateBeforeDrag = false;
    float mPressY = 0.0f;
    double mFlashStart = 0.0;
};

/** The small numbered button of a column: a click selects (through its
    owner); its right-click menu edits the drum and chooses, edits, enables
    or disables its two insert effects. Message thread. */
class QMXInstrumentSelectButton : public juce::Button, public KWParameterListener
{
public:
    QMXInstrumentSelectButton (KWGuiInterface* gui, uint8_t row, const juce::String& caption);
    ~QMXInstrumentSelectButton() override;

    int getDrum() const noexcept { return mDrum; }
    /** The right-click menu, run and acted on. */
    void showMenu();

    void mouseDown (const juce::MouseEvent& event) override;
    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;
    void parameterChanged (int parameterId, float value) override;

private:
    void actOnMenu (int result);

    KWGuiInterface* mGui;
    uint8_t mDrum;
};

/** The button under an encoder naming the parameter it controls; a click
    opens the choice (through its owner). Its field shows while it is down,
    while its menu is open and in caption mode. Message thread. */
class QMXParameterNameButton : public juce::TextButton
{
public:
    QMXParameterNameButton (uint8_t row, uint8_t slot, const juce::String& caption, KWGuiInterface* gui);

    int getRow() const noexcept { return mRow; }
    int getSlot() const noexcept { return mSlot; }
    void setSelected (bool selected);
    bool isSelected() const noexcept { return mSelected; }
    void setMenuOpen (bool open);
    bool isMenuOpen() const noexcept { return mMenuOpen; }
    /** Whether paintButton draws the field now. */
    bool showsBackground() const;

    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

private:
    bool captionMode() const;

    uint8_t mRow;
    uint8_t mSlot;
    bool mSelected;
    bool mMenuOpen = false;
    KWGuiInterface* mGui;
    juce::Image mBackground;
    juce::Image mCaptionBackground;
};

/** The selected-drum value of drum d as the views write it, (d - 0.5) / 15,
    limited to 0..1 (so drum 0 writes 0); it reads back as d. */
float selectedDrumValue (int drum) noexcept;
/** The drum a selected-drum value names, limited to 0..15. */
int drumOfSelectedValue (float value) noexcept;

} // namespace KORVANE_TAVIK_LOWBREL
