#pragma once

#include "gui/instrument/QMXInstrumentButtons.h"
#include "gui/toolkit/QMXSection.h"
#include "gui/toolkit/UIEventSender.h"

#include "controller/KorvaneMidiManager.h"
#include "plugin/QMXTimer.h"

#include <array>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KWSwitchButton;
class QMXEncoder;
class QMXPopupHelper;
class QMXPreset;
class QMXPresetListing;
class QMXSoundFileDropHandler;

/** What an encoder of the instrument row can be assigned to: the drum-1
    parameter id of a track parameter kind (-1 none), with its menu item,
    kind and motion lane. */
namespace QMXAssignment
{
    constexpr int kNone = -1;
    /** Menu item 1..12, 101..112 or 201..212; an unknown code counts as item 1. */
    int menuItemOf (int code) noexcept;
    /** The code of a menu item; -1 for an item of no code. */
    int codeOfMenuItem (int item) noexcept;
    /** The track parameter kind; 39 for an unknown code. */
    int kindOf (int code) noexcept;
    /** The motion lane of the code's parameter of drum d, or -1. */
    int laneOf (int code, int drum) noexcept;
    /** The engine parameter the code names for drum d, or -1 (none, or a
        code of no table entry). */
    int parameterOf (int code, int drum) noexcept;
    /** The sends' encoders turn on a curve. */
    double curveOf (int code) noexcept;
} // namespace QMXAssignment

/** The instrument row of the main panel: eight columns of the sixteen
    drums (1-8, or 9-16 while 2545 is on), each with a lamp, three assignable
    encoders and their name buttons, a select button, the pad and the drum's
    names; four keys choose the pad mode (2546: play, select, mute, solo) and
    the shown half. Pad presses preview, select, mute or solo; pads flash
    when their drum plays; the controller's pad and mode LEDs are mirrored.
    Message thread. */
class QMXInstrumentSelectSection : public UIEventSender,
                                   public QMXSection,
                                   public juce::Button::Listener,
                                   public juce::DragAndDropContainer,
                                   public QMXInstrumentButtonOwner,
                                   public KWParameterListener,
                                   public KWGuiMessageListener,
                                   public KorvaneMidiManagerListener,
                                   public QMXTimerListener,
                                   public KWKernelListener
{
public:
    static constexpr int kRows = 8, kSlots = 3;

    QMXInstrumentSelectSection (KWGuiInterface* gui, void* senderA, void* senderB, QMXPresetListing* listing);
    ~QMXInstrumentSelectSection() override;

    // The children, for the views' tests.
    QMXInstrumentButton& getInstrumentButton (int row) const { return *mInstrumentButtons[(size_t) row]; }
    QMXInstrumentSelectButton& getSelectButton (int row) const { return *mSelectButtons[(size_t) row]; }
    KWSwitchButton& getRowLamp (int row) const { return *mRowLamps[(size_t) row]; }
    QMXEncoder& getEncoder (int row, int slot) const { return *mEncoders[(size_t) row][(size_t) slot]; }
    QMXParameterNameButton& getNameButton (int row, int slot) const { return *mNameButtons[(size_t) row][(size_t) slot]; }
    juce::Label& getNameLabel (int row) const { return *mNameLabels[(size_t) row]; }
    juce::Label& getSecondNameLabel (int row) const { return *mSecondNameLabels[(size_t) row]; }
    KWSwitchButton& getHalfButton() const { return *mHalfButton; }
    KWSwitchButton& getMuteModeButton() const { return *mMuteModeButton; }
    KWSwitchButton& getSoloModeButton() const { return *mSoloModeButton; }
    KWSwitchButton& getSelectModeButton() const { return *mSelectModeButton; }
    QMXPopupHelper& getPopupList() const { return *mPopupHelper; }
    bool showsFirstHalf() const noexcept { return mFirstHalf; }
    int getSelectedDrum() const noexcept { return mSelectedDrum; }
    int getHoverColumn() const noexcept { return mHoverColumn; }
    /** The column of the select strip at x, or -1. */
    static int columnAt (float x) noexcept;

    void refreshFromEngine() override;
    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;

    void buttonClicked (juce::Button* button) override;
    void parameterChanged (int parameterId, float value) override;
    void handleGuiMessage (int messageId, KWGuiMessage* message) override;
    void noteReceived (int note, bool isOn) override;
    void handleKernelEvent (int eventCode, const int32_t* words) override;
    void timerTick (int group, bool phase) override;
    void instrumentButtonPressed (uint8_t row, bool alternate) override;

    /** The assignment menu of the name button of (row, slot), run and acted on. */
    void showParameterMenu (QMXParameterNameButton& nameButton, int row, int slot);

private:
    float parameter (int id) const;
    void write (int id, float value);
    int drumOfRow (int row) const noexcept { return mFirstHalf ? row : row + 8; }
    void selectVisibleDrum (int row);
    void toggleVisibleHalf();
    void selectionChanged (float value);
    void bindEncoder (int row, int slot, int drum, int code);
    void updateAssignment (int drum, int slot, int code);
    void updateNameButtonText (int drum, int slot);
    void updateNameLabels();
    void showParameterList (juce::Component& anchor, int row, int slot);
    void clearDuplicateAssignments (int drum, int assignmentId, int code);
    void flashRow (int row);
    /** The menu's and the list's items of drum d's insert effect 0 or 1. */
    struct FxItems
    {
        juce::String header;
        int mixItem = 0;
        juce::String mixName;
        std::vector<std::pair<int, juce::String>> items;
    };
    bool fxItemsOf (int drum, int insert, FxItems& out);
    juce::String trackParameterName (int kind, int drum);

    std::array<std::unique_ptr<KWSwitchButton>, kRows> mRowLamps;
    std::array<std::unique_ptr<QMXInstrumentButton>, kRows> mInstrumentButtons;
    std::array<std::unique_ptr<juce::Label>, kRows> mNameLabels, mSecondNameLabels;
    std::array<std::unique_ptr<QMXInstrumentSelectButton>, kRows> mSelectButtons;
    std::array<std::array<std::unique_ptr<QMXEncoder>, kSlots>, kRows> mEncoders;
    std::array<std::array<std::unique_ptr<QMXParameterNameButton>, kSlots>, kRows> mNameButtons;
    std::unique_ptr<KWSwitchButton> mHalfButton, mMuteModeButton, mSoloModeButton, mSelectModeButton;
    std::unique_ptr<QMXPopupHelper> mPopupHelper;
    std::unique_ptr<QMXSoundFileDropHandler> mSoundFileDrops;

    bool mFirstHalf = true;
    int mPadMode = 0;
    uint8_t mSelectedDrum = 0;
    int mHoverColumn = -1;
    QMXPresetListing* mListing;
    QMXPreset* mKitPreset = nullptr;
    juce::Colour mNameColour { 109, 150, 197 };
    juce::Colour mSecondNameColour { juce::Colours::white };
};

} // namespace KORVANE_TAVIK_LOWBREL
