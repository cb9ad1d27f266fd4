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

/** The desktop window around one connection's panel. Every open one is
    listed under its graph and connection key, so a canvas closes only its
    own graph's windows: each editor instance has its graph. Message thread. */
class ConnectionWindow : public juce::DocumentWindow
{
public:
    /** The graph's open window of the cable's key, else a new one; null,
        after saying so, for kinds that have nothing to edit (audio, trig,
        sync), and null without a graph. */
    static ConnectionWindow* openForConnector (KWGuiInterface* gui, ConnectorComponent& cable, PresetGraph* graph);
    /** Deletes the graph's windows, the last opened first. */
    static void closeAll (const PresetGraph& graph);
    /** Deletes the graph's windows of the connection key. */
    static void closeForConnection (const PresetGraph& graph, int key);
    /** The open windows of every graph. */
    static int getNumOpen();
    /** The graph's open window of the key, or null. */
    static ConnectionWindow* findOpen (const PresetGraph& graph, int key);
    /** Whether cables of that kind and side open a window. */
    static bool isEditableKind (int code, bool isInput) noexcept;

    ConnectionWindow (ConnectionPanel* panel, juce::Point<int> topLeft, const PresetGraph& graph);
    ~ConnectionWindow() override;

    int getConnectionKey() const noexcept { return mKey; }
    ConnectionPanel* getPanel() const;

    void moved() override {}
    void closeButtonPressed() override;

private:
    int mKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConnectionWindow)
};

} // namespace KORVANE_TAVIK_LOWBREL
