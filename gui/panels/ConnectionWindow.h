#pragma once

#include "gui/toolkit/KWGuiListeners.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace KORVANE_TAVIK_LOWBREL
{

class ConnectorComponent;
class KWGuiInterface;
class PresetGraph;
class QMXProgramPreset;

/** The value a macro sets a connection's amount to when parameter `id`
    (Param 1..3 of `track`, 1..16) moves to `x`, by the macro targets of the
    program's settings record; none when no target of that macro drives the
    connection `key`. */
std::optional<double> macroFollowValue (QMXProgramPreset& program, int track, int key, int id, float x);

/** Edits one connection's amount and polarity, and follows the track's
    Param 1 to Param 3 where a macro drives the amount. Keeps the cable's key
    and description, never the cable, which a reload may delete. */
class ConnectionPanel : public juce::Component,
                        public juce::Slider::Listener,
                        public juce::ComboBox::Listener,
                        public KWParameterListener
{
public:
    static constexpr int kWidth = 200;
    static constexpr int kHeight = 150;
    static constexpr int kFirstMacroId = 142;   // plus the track: Param 1

    ConnectionPanel (KWGuiInterface* gui, const ConnectorComponent& cable, PresetGraph* graph);
    ~ConnectionPanel() override;

    int getConnectionKey() const noexcept { return mKey; }
    juce::Slider& getAmountSlider() noexcept { return mAmount; }
    juce::ComboBox& getPolarityBox() noexcept { return mPolarity; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void sliderValueChanged (juce::Slider*) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void parameterChanged (int parameterId, float value) override;

private:
    int track() const;

    int mKey;
    juce::String mDescription;
    KWGuiInterface* mGui;
    PresetGraph* mGraph;
    int mListenedTrack;
    juce::Slider mAmount { "Amount" };
    juce::ComboBox mPolarity { "Polarity" };
    juce::Label mAmountLabel, mPolarityLabel;
};

/** The desktop window around one connection's panel. Every open one is in a
    process-wide list, so the canvas can close those of a connection it
    removes. Message thread. */
class ConnectionWindow : public juce::DocumentWindow
{
public:
    /** The cable's open window, else a new one; null, after saying so, for
        kinds that have nothing to edit (audio, trig, sync). */
    static ConnectionWindow* openForConnector (KWGuiInterface* gui, ConnectorComponent& cable, PresetGraph* graph);
    static void closeAll();
    static void closeForConnection (int key);
    static int getNumOpen();
    static ConnectionWindow* getOpen (int index);
    /** Whether cables of that kind and side open a window. */
    static bool isEditableKind (int code, bool isInput) noexcept;

    ConnectionWindow (ConnectionPanel* panel, juce::Point<int> topLeft);
    ~ConnectionWindow() override;

    int getConnectionKey() const noexcept { return mKey; }
    ConnectionPanel* getPanel() const;

    void moved() override {}
    void closeButtonPressed() override;

private:
    int mKey;
};

} // namespace KORVANE_TAVIK_LOWBREL
