#pragma once

#include "gui/panels/QMXFxPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvanePreset;
class KWGuiInterface;

/** The two effects of one mixer strip side by side (a track's inserts, the
    two returns or the two master effects), each in the panel of its kind,
    under a title strip with both titles, a close area (the whole strip)
    and the switch that turns every effect off. The mixer view owns it and
    refills it; a click on the strip asks the owner to hide it. Message
    thread. */
class QMXFxEditWindow : public juce::Component, public juce::Button::Listener
{
public:
    static constexpr int kEffectsOffParameter = 3220;
    /** Below this y (window pixels) the pointer is over the title strip. */
    static constexpr int kStripBottom = 34;
    static constexpr int kPanelTop = 34;

    QMXFxEditWindow (KWGuiInterface* gui, FXEditorListener* owner);
    ~QMXFxEditWindow() override;

    /** windowKind 0-15 a track, 16 the returns, 18 the master; each record
        is a stored Effect record (null: no effect). Rebuilds position 0,
        then position 1, each bound to its slot; with the effects switched
        off the new panels start disabled. */
    void setFxSlots (int windowKind, const int16_t* record0, const int16_t* record1, KorvanePreset* kitPreset);

    void buttonClicked (juce::Button* button) override;
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The titles of a window kind's two positions. */
    static juce::String titleFor (int windowKind, int position);
    /** The kind a record holds: the high byte of its word 11; 22 without one. */
    static int kindOf (const int16_t* record);

    QMXFxPanel* getPanel (int position) const noexcept { return mPanels[(size_t) (position & 1)].get(); }
    int getKind (int position) const noexcept { return mKinds[(size_t) (position & 1)]; }
    int getWindowKind() const noexcept { return mWindowKind; }
    juce::ToggleButton& getOnOffToggle() noexcept { return mOnOff; }
    bool isCloseHighlighted() const noexcept { return mHover; }
    const juce::Image& getTitleStrip() const noexcept { return mStrip; }
    /** The boxes the two titles are drawn in. */
    juce::Rectangle<int> titleBox (int position) const;
    /** Where the close picture is drawn. */
    juce::Rectangle<int> closeBox() const;

private:
    void createPanel (int position, KorvanePreset* kitPreset);
    bool startedOnToggle (const juce::MouseEvent& event) const;

    KWGuiInterface* mGui;
    FXEditorListener* mOwner;
    std::array<std::unique_ptr<QMXFxPanel>, 2> mPanels;
    std::array<uint8_t, 2> mKinds { { 22, 22 } };
    std::array<const int16_t*, 2> mRecords { { nullptr, nullptr } };
    uint8_t mWindowKind = 0;
    juce::ToggleButton mOnOff;
    juce::Image mStrip, mCloseHighlighted, mCloseNormal;
    bool mHover = false;

    JUCE_DECLARE_NON_COPYABLE (QMXFxEditWindow)
};

} // namespace KORVANE_TAVIK_LOWBREL
