#pragma once

#include "controller/KorvaneMidiManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace KORVANE_TAVIK_LOWBREL
{

class KWGuiInterface;
class QMXPreset;

/** What the owners of drum icons hear of them. Every call is on the
    message thread and does nothing by default. */
class QMXDrumsDroppedListener
{
public:
    virtual ~QMXDrumsDroppedListener() = default;
    /** A drum icon ("QMX_DRUMS") was dropped on the drum icon of targetPad;
        operation 2 copy, 3 swap (Ctrl held at the last drag event). */
    virtual void drumDropped (int /*targetPad*/, int /*sourcePad*/, int /*operation*/) {}
    /** The kit icon ("QMX_KIT") was dropped on a kit drop target. */
    virtual void kitDropped() {}
    /** A drag of a drum icon (true) or the kit icon (false) has started. */
    virtual void dragStarted (bool /*isDrum*/) {}
    /** A dragged drum entered the drum drop target of pad; entered is always true. */
    virtual void drumDragEntered (bool /*entered*/, int /*pad*/) {}
    virtual void kitDoubleClicked() {}
    virtual void drumDoubleClicked (int /*pad*/) {}
};

/** Drum types of a pad: 0 is the kit icon, 1..17 a drum. */
namespace DrumIcons
{
    constexpr int kLastDrumType = 17;
    /** The drum-type folder of a picture name ("BD" .. "FX"); 0 reads as
        1 and a type outside the table as the nearest end of it. */
    juce::String folderNameOf (int drumType);
    /** The resources' "Icons" folder; none without the services. */
    juce::File iconsFolder (KWGuiInterface* gui);
    /** The file of a picture name (a path relative to the icons folder,
        parts joined by a backslash or a slash) with its size suffix; none
        (a default file) when the name is empty, absolute, or has a ".."
        part: a preset's attribute never names a file outside the folder. */
    juce::File pictureFile (const juce::File& folder, const juce::String& relativeName, const juce::String& suffix);
    /** A picture file's name as presets keep it: relative to the folder,
        parts joined by backslashes, cut before its last "_". Empty for a
        file outside the folder. */
    juce::String relativeNameOf (const juce::File& folder, const juce::File& file);
} // namespace DrumIcons

/** The picture of a pad's drum (small 32 x 32 or large 224 x 125) from the
    kit's attributes, the icons folder and its "default" pictures; null when
    none is there, and then one "Error" alert follows once the current
    message has been handled, however many pictures were missing in it.
    Reads the preset only: a picture found by a fallback is not written
    back into it. In sound-designer mode the tooltip target shows the
    file's path. Message thread. */
juce::Image loadDrumIconImage (KWGuiInterface* gui, int drumType, int track, const QMXPreset* preset, bool small,
                               juce::SettableTooltipClient* tooltipTarget);

/** What the drum icons and the drum button share: a pad, the kit it shows,
    the light that follows the pad's MIDI note, and the stop of the pad's
    preview when the mouse goes up. Message thread. */
class QMXDrumPadImageButton : public juce::ImageButton, public juce::Timer, public KorvaneMidiManagerListener
{
public:
    ~QMXDrumPadImageButton() override;

    int getPadIndex() const noexcept { return mPad; }
    int getInstrumentKind() const noexcept { return mInstrumentKind; }
    QMXPreset* getPreset() const noexcept { return mPreset; }
    /** On: every mouse-up sends GUI message 21 (the pad) at once. */
    void setReleasePreview (bool on) noexcept { mReleasePreview = on; }
    bool getReleasePreview() const noexcept { return mReleasePreview; }

    void mouseUp (const juce::MouseEvent& event) override;
    /** Down, or lit, shows the pressed picture. */
    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;
    /** Clears the light. */
    void timerCallback() override;
    /** Note 60 + pad lights the picture while it is held. */
    void noteReceived (int note, bool noteOn) override;

protected:
    QMXDrumPadImageButton (KWGuiInterface* gui, int pad, const juce::String& name, int instrumentKind,
                           float hitTestThreshold, bool registerForMidi);
    /** Moves the MIDI registration along with the pad. */
    void movePad (int pad);

    KWGuiInterface* mGui;
    juce::uint8 mPad;
    int mInstrumentKind;
    float mHitTestThreshold;
    QMXPreset* mPreset = nullptr;

private:
    void registerNote (bool add);

    bool mRegisteredForMidi;
    bool mReleasePreview = false;

    JUCE_DECLARE_NON_COPYABLE (QMXDrumPadImageButton)
};

/** A small icon of one drum of a kit (drum type 1..17) or of the kit
    itself (type 0): dragged as "QMX_DRUMS" or "QMX_KIT", double clicks
    reported, one pixel larger under the mouse. */
class DrumSetIcon : public QMXDrumPadImageButton
{
public:
    DrumSetIcon (KWGuiInterface* gui, int pad, const juce::String& name, int instrumentKind, int drumType,
                 QMXDrumsDroppedListener* listener, float hitTestThreshold, bool registerForMidi);

    /** Shows the drum type's small picture at that opacity and sizes the
        icon 32 x 32; without a picture the icon keeps what it showed. */
    void setSmallIcon (int drumType, float alpha);
    /** Keeps the kit; the same kit again shows its pictures anew. */
    void setPreset (QMXPreset* preset);
    /** The pressed look, without a click (the library view blinks with it). */
    void setLit (bool on);

    int getDrumType() const noexcept { return mDrumType; }
    bool isDragging() const noexcept { return mDragging; }
    int getDragOperation() const noexcept { return mDragOperation; }

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;

protected:
    /** The growth under the mouse follows the button's state. */
    void buttonStateChanged() override;

    int mDrumType;
    QMXDrumsDroppedListener* mListener;
    bool mDragging = false;
    int mDragOperation = 0;
    bool mReportsDoubleClicks = true;
};

/** A drum icon that takes a dropped drum (drum types 1..17) or a dropped
    kit (the kit icon, type 0), lit orange while one is over it. */
class DrumSetIconDropTarget : public DrumSetIcon, public juce::DragAndDropTarget
{
public:
    DrumSetIconDropTarget (KWGuiInterface* gui, int pad, const juce::String& name, int instrumentKind, int drumType,
                           QMXDrumsDroppedListener* listener, bool registerForMidi);

    bool isDragOver() const noexcept { return mDragOver; }

    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

private:
    bool mDragOver = false;
};

/** The large picture of the drum being edited. In sound-designer mode its
    popup menu opens the patch editor (GUI message 13) and sets or unsets
    the track's "Drum_icon". */
class DrumSetButton : public QMXDrumPadImageButton
{
public:
    static constexpr const char* kChooserTitle = "PleaseChoose icon file";

    DrumSetButton (KWGuiInterface* gui, int pad, const juce::String& name, int instrumentKind, QMXPreset* preset,
                   bool rescaleImages, float hitTestThreshold, bool registerForMidi);

    /** Shows the drum type's large picture at that opacity and sizes the
        button to it; nothing once the type is -1. */
    void setLargeIcon (int drumType, float alpha);
    /** The kit, nothing shown anew. */
    void setPresetQuietly (QMXPreset* preset) noexcept { mPreset = preset; }
    void setPadIndex (int pad) { movePad (pad); }
    int getDrumType() const noexcept { return mDrumType; }

    void mouseDown (const juce::MouseEvent& event) override;

private:
    void chooseIcon();

    /** Shows the picture anew, even one found missing before. */
    void showAgain();

    bool mRescaleImages;
    int mDrumType = 0;
    float mAlpha = 1.0f;
    /** The last picture asked for that was missing: a fade-in asks for it
        again at every step, and it is told of once. */
    struct Missing
    {
        int drumType;
        int pad;
        const QMXPreset* preset;
        bool operator== (const Missing& o) const noexcept
        {
            return drumType == o.drumType && pad == o.pad && preset == o.preset;
        }
    };
    std::optional<Missing> mMissing;
};

} // namespace KORVANE_TAVIK_LOWBREL
