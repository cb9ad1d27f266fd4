#pragma once

#include "gui/toolkit/KWGuiListeners.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KWGuiInterface;
class QMXPresetChunkManager;
class QMXProgramPreset;

/** One target of a macro: its mode, the module, the module's parameter or
    one of its cables' amounts, and the range. Every choice writes the
    target's words in the track program's macro table at once; opening it
    writes nothing. Message thread. */
class QMXParameterAssignSlide : public juce::Component,
                                public juce::ComboBox::Listener,
                                public juce::Slider::Listener,
                                public KWGuiMessageListener
{
public:
    static constexpr int kGraphChangedMessage = 20;
    /** A "Param" id with any of these bits names a cable: the rest is its key. */
    static constexpr int kConnectionBits = 0x70000000;

    QMXParameterAssignSlide (KWGuiInterface* gui, QMXPresetChunkManager* chunks, int track, int macro, int target);
    ~QMXParameterAssignSlide() override;

    juce::ComboBox& getModeBox() noexcept { return mMode; }
    juce::ComboBox& getModuleBox() noexcept { return mModule; }
    juce::ComboBox& getParamBox() noexcept { return mParam; }
    juce::Slider& getMinimumSlider() noexcept { return mMinimum; }
    juce::Slider& getMaximumSlider() noexcept { return mMaximum; }

    void resized() override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void handleGuiMessage (int messageId, KWGuiMessage* message) override;

private:
    /** The target's 15 words (null without a program). */
    int16_t* words() const noexcept;
    QMXProgramPreset* program() const noexcept;
    void loadTarget();
    /** The items of slot's module (-1: none). clearWithoutList: a module
        without parameter items clears the target (a user's choice only). */
    void buildParamMenu (int slot, bool clearWithoutList);
    bool isModulePresent (int slot) const noexcept;
    void chooseModule (int id);
    void chooseParam (int id);
    void setSliders (double low, double high, double minimum, double maximum);
    void showSliders (bool show);
    void enableSliders (bool on);
    void updateCachedValue();
    void updatePitchMacroKind();
    /** The "Param" id of the stored cable target. */
    int storedConnectionId() const noexcept;

    KWGuiInterface* mGui;
    QMXPresetChunkManager* mChunks;
    const int mTrack, mMacro, mTarget;
    /** The program's macro record (slot 54), looked up once. */
    int16_t* mSpecRecord = nullptr;
    juce::ComboBox mMode { "Mode" }, mModule { "Module" }, mParam { "Param" };
    juce::Slider mMinimum { "MinVal" }, mMaximum { "MaxVal" };
};

/** The four targets of one macro: a "Unit" radio button and a slide each.
    Its name is the window's title. */
class QMXParameterAssignPanel : public juce::Component, public juce::Button::Listener
{
public:
    static constexpr int kWidth = 500, kHeight = 200;
    static constexpr int kFirstUnitParameter = 1638;

    QMXParameterAssignPanel (KWGuiInterface* gui, QMXPresetChunkManager* chunks, int track, int macro);
    ~QMXParameterAssignPanel() override;

    juce::TextButton& getUnitButton (int row) noexcept { return *mUnits[(size_t) row]; }
    QMXParameterAssignSlide& getSlide (int row) noexcept { return *mSlides[(size_t) row]; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

private:
    KWGuiInterface* mGui;
    const int mTrack, mMacro;
    std::array<std::unique_ptr<juce::TextButton>, 4> mUnits;
    std::array<std::unique_ptr<QMXParameterAssignSlide>, 4> mSlides;
};

/** The desktop window around one macro's panel. It lists itself among the
    open assign windows while it lives; its close button deletes it. */
class QMXIntrumentParamAssignWindow : public juce::DocumentWindow
{
public:
    static inline const juce::Colour background { 173, 216, 230 };

    QMXIntrumentParamAssignWindow (std::unique_ptr<QMXParameterAssignPanel> panel, KWGuiInterface* gui, int track,
                                   int macro);
    ~QMXIntrumentParamAssignWindow() override;

    int getTrack() const noexcept { return mTrack; }
    int getMacro() const noexcept { return mMacro; }
    KWGuiInterface* getGuiInterface() const noexcept { return mGui; }
    QMXParameterAssignPanel& getPanel() const;

    void closeButtonPressed() override;
    void moved() override {}

private:
    KWGuiInterface* mGui;
    const int mTrack, mMacro;
};

/** The open window of this interface's track (0..15) and macro (0..5), as
    it stands, or a new one. Null for a track or macro out of range. */
QMXIntrumentParamAssignWindow* openParameterAssignWindow (KWGuiInterface* gui, QMXPresetChunkManager* chunks,
                                                          int track, int macro);
/** Deletes every open assign window, the last opened first. */
void closeAllParameterAssignWindows();
/** Deletes the open assign windows of one interface (its editor is closing). */
void closeParameterAssignWindowsOf (KWGuiInterface* gui);
/** How many assign windows are open. */
int countParameterAssignWindows();

} // namespace KORVANE_TAVIK_LOWBREL
