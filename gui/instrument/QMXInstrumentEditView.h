#pragma once

#include "gui/browser/DrumSetIcon.h"
#include "gui/toolkit/KWGuiListeners.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvanePreset;
class KWGuiInterface;
class QMXFilterPart;
class QMXInstrumentPart;
class QMXPresetChunkManager;
class QMXPresetListing;
class QMXVolumePanPart;

/** The studio page's editing area: one instrument of the kit (the selected
    drum, 2538) with its instrument part, filter and mixer corners. It
    takes the sound files dropped on an instrument (GUI message 19): an
    instrument of another kind becomes a sample instrument, after asking,
    only once the file is known to open, and the file loads into the
    current layer. Message thread. */
class QMXInstrumentEditView : public juce::Component, public KWParameterListener, public KWGuiMessageListener,
                              public juce::Button::Listener
{
public:
    static constexpr int kDropMessage = 19;
    static constexpr int kPreviewMessage = 6;
    static constexpr int kIconHeight = 110;

    /** The large icon of the drum type: plays the instrument while held,
        the velocity taken from where it was pressed. */
    class IconButton : public DrumSetButton
    {
    public:
        IconButton (KWGuiInterface* gui, KorvanePreset* preset);
        /** y of the last press, in the button. */
        int getPressY() const noexcept { return mPressY; }
        void mouseDown (const juce::MouseEvent& event) override;

    private:
        int mPressY = 0;
    };

    QMXInstrumentEditView (KWGuiInterface* gui, void* senderA, void* senderB, KorvanePreset* kitPreset,
                           QMXPresetChunkManager* chunkManager, QMXPresetListing* listing);
    ~QMXInstrumentEditView() override;

    void setPreset (KorvanePreset* preset);
    void setSelectedInstrument (int instrument);
    int getInstrument() const noexcept { return mInstrument; }

    QMXInstrumentPart& getInstrumentPart() const noexcept { return *mInstrumentPart; }
    QMXFilterPart& getFilterPart() const noexcept { return *mFilter; }
    QMXVolumePanPart& getVolumePanPart() const noexcept { return *mVolumePan; }
    IconButton& getIconButton() const noexcept { return *mIcon; }
    /** The velocity of a press at y in a button h high: 127 at the top, down to 1. */
    static int velocityAt (int y, int h) noexcept;

    void parameterChanged (int parameterId, float value) override;
    void handleGuiMessage (int messageId, KWGuiMessage* message) override;
    void buttonClicked (juce::Button* button) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

private:
    void showIcon();

    KWGuiInterface* mGui;
    KorvanePreset* mKitPreset;
    juce::uint8 mInstrument = 0;
    int mKind = 0, mDrumType = 0, mFilterType = 0;
    std::unique_ptr<QMXInstrumentPart> mInstrumentPart;
    std::unique_ptr<QMXFilterPart> mFilter;
    std::unique_ptr<QMXVolumePanPart> mVolumePan;
    std::unique_ptr<IconButton> mIcon;
};

} // namespace KORVANE_TAVIK_LOWBREL
