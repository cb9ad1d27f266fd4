#pragma once

#include "gui/toolkit/KWSwitchButton.h"
#include "gui/toolkit/QMXSection.h"
#include "gui/toolkit/UIEventSender.h"

#include <array>
#include <cstdint>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXCloseButton;
class QMXLivePadSection;
class QMXPresetChunkManager;

/** The XY area of the live pad: a touch engages the selected mode's effect
    and steers two of its parameters; it draws the outline, the slicer and
    roll grids, a fading trail of the finger and, for a latched mode, a dot
    that follows the parameters. Its point is 0..1 from the left and the top
    (-1 when there is none). Message thread. */
class QMXLivePadArea : public juce::Component, public juce::Timer
{
public:
    static constexpr int kTimerMs = 200;

    QMXLivePadArea (QMXLivePadSection& section, KWGuiInterface* gui);

    /** The entry kind it shows; every change starts a new, empty trail. */
    void setKind (int kind);
    int getKind() const noexcept { return mKind; }
    /** Stores the point (held to 0..1), draws its stroke, restarts the fade;
        with notify the section sends the point's parameters. */
    void setPosition (float x, float y, bool notify);
    void moveToMouse (const juce::MouseEvent& event);
    void clearPoint() noexcept { mX = mY = -1.0f; }
    float getPointX() const noexcept { return mX; }
    float getPointY() const noexcept { return mY; }
    const juce::Image& getTrail() const noexcept { return mTrail; }
    float getFade() const noexcept { return mFade; }

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    /** The trail's fade and the latched dot, every 200 ms once started. */
    void timerCallback() override;

private:
    bool showsOptionGrid() const;
    juce::Colour strokeColour() const;
    juce::Colour outlineColour() const;
    void paintGrid (juce::Graphics& g, int columns, juce::Colour cell) const;
    void paintOptionGrid (juce::Graphics& g) const;
    void paintTrail (juce::Graphics& g) const;
    void newTrail();
    float parameter (int id) const;

    QMXLivePadSection& mSection;
    KWGuiInterface* gui;
    float mX = 0.5f, mY = 0.5f;
    std::uint8_t mKind = 0;
    juce::Image mTrail;
    float mFade = 1.0f;
};

/** A mode button: its own picture's shape takes the clicks (the three
    overlap). Held, it shows the mode's options and a drag into the area
    picks one; a right-click opens the latch menu. Message thread. */
class QMXLivePadButton : public QMXSwitchButton
{
public:
    QMXLivePadButton (KWGuiInterface* gui, int index, QMXLivePadSection& section, const Images& images);

    int getIndex() const noexcept { return mIndex; }

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    bool hitTest (int x, int y) override;

private:
    /** The event handed to the area when it lies over it; whether it did. */
    bool forwardToArea (const juce::MouseEvent& event);

    QMXLivePadSection& mSection;
    int mIndex;
};

/** The entry edit page, created hidden and shown by nothing: its "Latch" /
    "Touch" pair holds whether the current mode is latched, which a touch
    reads. Message thread. */
class QMXLivePadEdit : public juce::Component, public juce::ComboBox::Listener, public juce::Button::Listener
{
public:
    explicit QMXLivePadEdit (QMXLivePadSection& section);
    ~QMXLivePadEdit() override;

    juce::ComboBox& getTypeBox() noexcept { return mType; }
    juce::ComboBox& getXBox() noexcept { return mX; }
    juce::ComboBox& getYBox() noexcept { return mY; }
    juce::ToggleButton& getLatchButton() noexcept { return mLatch; }
    juce::ToggleButton& getTouchButton() noexcept { return mTouch; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* button) override;

private:
    QMXLivePadSection& mSection;
    juce::ComboBox mType { "SelectType" }, mX { "X Axe" }, mY { "Y Axe" };
    juce::Label mTypeLabel { {}, "FX Select" }, mXLabel { {}, "X Axe" }, mYLabel { {}, "Y Axe" };
    juce::ToggleButton mLatch { "Latch" }, mTouch { "Touch" };
    std::unique_ptr<QMXCloseButton> mClose;
};

/** The performance corner of the main panel (250 x 108): three mode buttons
    (0 the master filter, 1 the slicer, 2 the roller) and the XY area. The
    first press of a button selects its mode; pressing the selected mode
    again steps its option; holding it and dragging into the area picks an
    option from a 4 x 2 grid. A touch engages the mode's effect while it
    lasts, or for good when the mode is latched (2414 + mode). Everything
    it changes is an engine parameter, and it follows the same parameters
    when the controller or the host change them; besides them it writes
    only the current mode into the project's live pad record (kit slot 75).
    Its label screen tells what the axes do, or shows the options while the
    mode's button is held, and fades out after a touch. Message thread. */
class QMXLivePadSection : public UIEventSender,
                          public QMXSection,
                          public juce::Button::Listener,
                          public juce::Timer,
                          public KWParameterListener,
                          public KWKernelListener
{
public:
    static constexpr int kWidth = 250, kHeight = 108;
    static constexpr int kModes = 3;
    static constexpr int kTimerMs = 200;
    /** An entry kind that is none of the modes (a record no load has filled). */
    static constexpr int kNoKind = 0xff;

    QMXLivePadSection (KWGuiInterface* gui, QMXPresetChunkManager* chunkManager, void* senderA, void* senderB);
    ~QMXLivePadSection() override;

    /** Long names list the options in caption mode, short ones fill the grid;
        "" for any other kind or index. */
    static juce::String liveOptionName (int kind, int index, bool shortName);
    /** The slicer effect of parameter 111: its name, or "" (index 0) for a
        code that is none of the seven. */
    static juce::String slicerEffectName (float value, int* index = nullptr);
    static int slicerEffectIndex (float value);
    /** The value parameter 111 holds for slicer option 0..6. */
    static float slicerEffectValue (int option) noexcept;

    // The section's operations, on the message thread.
    void pressModeButton (int mode, bool fromUser);
    void applyMode (int mode, bool engaged, bool write);
    void setModeBypass (int mode, int value, bool write);
    void setModeLatch (bool latched, int mode);
    void setTouchState (bool released, bool write);
    void touchStarted() { setTouchState (false, true); }
    void touchEnded() { setTouchState (true, true); }
    void sendPadPosition();
    void selectOption (int option, int kind);
    void showLatchMenu (int mode);
    void setCaptionSkin (bool on);
    void setEntryKind (int kind);
    void setEntryTarget (int axis, int target);
    void buildScreenImage();
    void buildOptionScreen();

    // State, for the area, the buttons and the views' tests.
    QMXLivePadArea& getArea() const noexcept { return *mArea; }
    QMXLivePadButton& getButton (int mode) const noexcept { return *mButtons[(size_t) mode]; }
    QMXLivePadEdit& getEditPage() const noexcept { return *mEdit; }
    int getHeldButton() const noexcept { return mHeldButton; }
    int getSelectedOption() const noexcept { return mSelectedOption; }
    int getCurrentMode() const noexcept { return mCurrentMode; }
    int getEntryKind() const noexcept { return mEntryKind; }
    bool isEngaged (int mode) const noexcept { return mode >= 0 && mode < kModes && mEngaged[(size_t) mode]; }
    bool isShowingScreen() const noexcept { return mShowScreen; }
    float getScreenAlpha() const noexcept { return mScreenAlpha; }
    const juce::Image& getScreenImage() const noexcept { return mScreen; }
    bool isTouching() const noexcept { return mTouching; }
    void setTouching (bool touching) noexcept { mTouching = touching; }
    bool isCaptionSkin() const noexcept { return mCaptionSkin; }
    QMXPresetChunkManager* getChunkManager() const noexcept { return mChunkManager; }
    /** Whether the kind names a mode whose latch parameter is above 0. */
    bool isKindLatched (int kind) const;
    /** The roller effect 0..3 of parameter 3261 (rounded; may lie outside). */
    int rollerEffectIndex() const;
    float parameter (int id) const;
    /** The text colour of the labels drawn on the pad. */
    static juce::Colour labelColour();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void refreshFromEngine() override;
    void buttonClicked (juce::Button* button) override;
    /** The screen's fade, every 200 ms after a touch ends. */
    void timerCallback() override;
    void parameterChanged (int parameterId, float value) override;
    void handleKernelEvent (int eventCode, const int32_t* words) override;

private:
    struct Entry
    {
        std::uint8_t kind = kNoKind;
        std::int16_t xTarget = -1, yTarget = -1;
    };
    /** Entry k of the project's record; without one the entry of mode k. */
    Entry readEntry (int mode) const;
    void readCurrentEntry();
    void writeRecordWord (int word, int value);
    void write (int id, float value, bool notify);
    void showOption (int option);
    void paintOptionList (juce::Graphics& g) const;
    juce::Image newScreen() const;

    QMXPresetChunkManager* mChunkManager;
    std::unique_ptr<QMXLivePadArea> mArea;
    std::array<std::unique_ptr<QMXLivePadButton>, kModes> mButtons;
    std::unique_ptr<QMXLivePadEdit> mEdit;
    int mHeldButton = -1;
    int mSelectedOption = 0;
    std::uint8_t mCurrentMode = 0;
    std::uint8_t mEntryKind = 0;
    std::int16_t mXTarget = -1, mYTarget = -1;
    std::array<bool, kModes> mEngaged {};
    bool mShowScreen = true;
    float mScreenAlpha = 1.0f;
    juce::Image mScreen;
    bool mTouching = false;
    bool mCaptionSkin = false;
};

} // namespace KORVANE_TAVIK_LOWBREL
