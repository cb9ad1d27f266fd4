#pragma once

#include "gui/toolkit/KWGuiListeners.h"
#include "gui/instrument/AudioMeter.h"
#include "gui/toolkit/QMXDraggableImageButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

class KWGuiInterface;

// Strips are 0-15 the tracks, 16 and 17 the returns, 18 the master;
// an effect slot is 0 (FX 1) or 1 (FX 2).

/** An effect's parameter changed in the effect window. */
class FXParameterListener
{
public:
    virtual ~FXParameterListener() = default;
    /** Only parameter 7, the effect's bypass word (raw: 0 on, 1 bypassed), is acted on. */
    virtual void fxParameterChanged (uint8_t strip, uint8_t slot, int parameter, float value) = 0;
};

/** What the strips ask of the mixer about their effect slots. */
class FXSelectorListener
{
public:
    virtual ~FXSelectorListener() = default;
    /** Fills the effect window with the strip's group and slides it in. */
    virtual void openFxEditWindow (uint8_t strip, uint8_t slot) = 0;
    /** The short name of the kind in the slot; "-" for a kind without one. */
    virtual juce::String getFxName (uint8_t strip, uint8_t slot) = 0;
    /** enabled: the effect processes (its bypass word 0). */
    virtual void setFxEnabled (bool enabled, uint8_t strip, uint8_t slot) = 0;
    virtual bool isFxEnabled (uint8_t strip, uint8_t slot) = 0;
    virtual uint8_t getFxKind (uint8_t strip, uint8_t slot) = 0;
};

/** One effect slot of a strip: its kind's name on the output-button
    pictures, lit while the effect processes (never for the empty kind 22),
    red-veiled when the slot cannot host the kind. A click does not toggle
    it; its strip acts on the click. Dragged onto the strip's other effect
    button it asks for a copy (a swap with Ctrl) of the strip's effects.
    Message thread. */
class QMXFXButton : public QMXDraggableImageButton
{
public:
    static constexpr int kEmptyKind = 22;
    static constexpr int kDistortionKind = 32;

    QMXFXButton (KWGuiInterface* gui, int dragKind, uint8_t strip, uint8_t slot, const juce::String& name, bool lit,
                 int kind);
    ~QMXFXButton() override;

    void setBypassed (bool bypassed);
    void setFxName (const juce::String& name, int kind, bool active);
    void parameterChanged (int parameterId, float value) override;
    /** The kind is not one the strip's slot offers, or a Distortion in its
        third mode, which this slot cannot run. */
    bool isUnavailable();
    void paintOverChildren (juce::Graphics& g) override;

    uint8_t getStrip() const noexcept { return mStrip; }
    /** A drop onto the strip's other effect names the strip. */
    int getDropGroup() const override { return mStrip; }
    uint8_t getSlot() const noexcept { return dragIndex; }
    int getKind() const noexcept { return mKind; }
    int getBypassParameterId() const noexcept { return mBypassId; }

    /** The pictures of the effect and output buttons, in switch order. */
    static ImageData buttonImages();

private:
    uint8_t mStrip;
    int mKind;
    int mBypassId;
};

/** A track's output: "Master" unlit, or "Out n" lit; disabled in the
    standalone host kind. A click does not toggle it; its strip runs the
    menu and then refreshes it. Message thread. */
class QMXOutputSelectButton : public QMXSwitchButton
{
public:
    QMXOutputSelectButton (KWGuiInterface* gui, uint8_t track);

    /** Reads 1735 + track. */
    void updateFromParameter();
    void paintOverChildren (juce::Graphics& g) override;

    uint8_t getTrack() const noexcept { return mTrack; }

private:
    uint8_t mTrack;
};

/** A strip's caption: a press on a track strip's selects its drum. */
class QMXDoubleClickableLabel : public juce::Label
{
public:
    QMXDoubleClickableLabel (KWGuiInterface* gui, int strip, const juce::String& text);

    void mouseDown (const juce::MouseEvent& event) override;

private:
    KWGuiInterface* mGui;
    int mStrip;
};


} // namespace KORVANE_TAVIK_LOWBREL
