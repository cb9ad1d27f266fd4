/*
 * Edits the amount and polarity of one cable in a window of its own. openForConnector returns the
 * window already open for that graph and key, or builds a panel and a window that enters itself in
 * the shared registry, through which it is later found and closed. The panel writes its controls
 * to the graph's hub, and macroFollowValue tells it where a moved macro parameter puts the amount.
 * A window owns its panel and deletes itself when closed.
 */
#include "gui/panels/ConnectionWindow.h"

#include "data/program/QMXProgramPreset.h"
#include "gui/panels/ConnectorComponent.h"
#include "gui/panels/PresetGraph.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/QMXStaticObjects.h"
#include "platform/QMXDialogs.h"
#include "plugin/QMXPresetChunkManager.h"
#include "plugin/QMXUIEventManager.h"
#include "vocabulary/ModuleSlot.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int kSettingsRecordSlot = 54;
constexpr int kMacroCount = 3, kTargetsPerMacro = 4, kTargetWords = 15;
// Four leading words, then 60 words per macro: four targets of 15 words each.
constexpr int kFirstTargetWord = 4, kMacroWords = kTargetsPerMacro * kTargetWords;
constexpr int kConnectionAmountTarget = 2;
// Stored amounts are whole numbers; 16256 stands for 1.0.
constexpr double kFullScale = 16256.0;

auto& registry()
{
    return QMXStaticObjects::openConnectionWindows;
}

// The graph's address is part of the key, so equal connection keys in two graphs do not clash.
std::pair<const void*, int> keyOf (const PresetGraph& graph, int key)
{
    return { &graph, key };
}
} // namespace

// Gives the amount that parameter id at position x sets on this connection, or nothing if no
// target of that macro points at it.
std::optional<double> macroFollowValue (QMXProgramPreset& program, int track, int key, int id, float x)
{
    const int first = ConnectionPanel::kFirstMacroId + track;
    if (id < first || id > first + 2 * 16)
        return std::nullopt;
    // Taking off the extra one keeps tracks 1 to 16 in one block: for track 16 the first macro
    // gives 15 / 16 = 0 and the second 31 / 16 = 1.
    const int macro = (id - (ConnectionPanel::kFirstMacroId + 1)) / 16;
    if (macro < 0 || macro >= kMacroCount)
        return std::nullopt;
    int length = 0;
    const int16_t* record = program.getRecord (kSettingsRecordSlot, length);
    std::optional<double> value;
    for (int t = 0; record != nullptr && t < kTargetsPerMacro; ++t)
    {
        // Macro 1, target 2 starts at 4 + 60 + 30 = 94 and needs a record of at least 109 words.
        // Later targets lie further on, so the first that does not fit ends the search.
        const int at = kFirstTargetWord + macro * kMacroWords + t * kTargetWords;
        if (at + kTargetWords > length)
            break;
        const int16_t* w = record + at;
        if (w[0] != kConnectionAmountTarget || w[1] != track)
            continue;
        const int source = moduleSlotOf (w[2], w[3], w[4]);
        const int destination = moduleSlotOf (w[9], w[10], w[11]);
        // Must be packed just as the cable's own key is, or nothing matches. Source 5, destination
        // 7, w[12] = 1 and w[13] = 2 give 0x720051.
        const int k = (static_cast<int> (w[13]) << 16) | (destination << 20) | (source << 4) | w[12];
        if (k != key)
            continue;
        const double lo = w[7] / kFullScale, hi = w[8] / kFullScale;
        // With limits 0 and 8128, x = 0.5 gives 0.25; a high limit below the low one reverses the
        // direction. The loop runs on, so the last matching target wins.
        value = lo + static_cast<double> (x) * (hi - lo);
    }
    return value;
}

//==============================================================================
ConnectionPanel::ConnectionPanel (KWGuiInterface* gui, const ConnectorComponent& cable, PresetGraph* graph)
    : mKey (cable.getConnectionKey()), mDescription (cable.getDescription()), mGui (gui), mGraph (graph),
      mListenedTrack (graph != nullptr ? graph->getTrack() : 0)
{
    setName ({});
    mAmount.setSliderStyle (juce::Slider::LinearVertical);
    mAmount.setTextBoxStyle (juce::Slider::TextBoxBelow, true, 50, 20);
    mAmount.setRange (-1.0, 1.0, 0.001);
    auto* hub = mGraph != nullptr ? mGraph->getHub() : nullptr;
    // The stored values are loaded without notification, so opening the window writes nothing back
    // to the hub.
    if (hub != nullptr)
        mAmount.setValue (hub->getConnectionAmountNormalised (track(), mKey), juce::dontSendNotification);
    mAmount.addListener (this);
    addAndMakeVisible (mAmount);

    mPolarity.addItem ("Unipolar", 1);
    mPolarity.addItem ("Bipolar", 2);
    mPolarity.setSelectedId (1, juce::dontSendNotification);
    mPolarity.addListener (this);
    // Combo box ids start at 1, as 0 means no selection, so the hub's polarity is shifted by one
    // here and back in comboBoxChanged.
    if (hub != nullptr)
        mPolarity.setSelectedId (hub->getConnectionPolarity (track(), mKey) + 1, juce::dontSendNotification);
    addAndMakeVisible (mPolarity);

    mAmountLabel.setText (mAmount.getName(), juce::dontSendNotification);
    mAmountLabel.attachToComponent (&mAmount, false);
    mPolarityLabel.setText (mPolarity.getName(), juce::dontSendNotification);
    mPolarityLabel.attachToComponent (&mPolarity, false);

    setSize (kWidth, kHeight);
    if (mGui != nullptr)
        for (int n = 0; n < 3; ++n)
            mGui->addParameterListener (kFirstMacroId + mListenedTrack + 16 * n, this);
}

// Uses the track remembered at construction, because the graph's track may have changed since and
// the ids must equal those registered.
ConnectionPanel::~ConnectionPanel()
{
    if (mGui != nullptr)
        for (int n = 0; n < 3; ++n)
            mGui->removeParameterListener (kFirstMacroId + mListenedTrack + 16 * n, this);
}

int ConnectionPanel::track() const
{
    return mGraph != nullptr ? mGraph->getTrack() : 0;
}

void ConnectionPanel::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::black);
    g.setFont (10.0f);
    g.drawFittedText (mDescription, 4, 2, getWidth() - 8, 14, juce::Justification::centred, 2, 0.7f);
}

void ConnectionPanel::resized()
{
    mAmount.setBounds (5, 40, 50, 60);
    mPolarity.setBounds (80, 40, 100, 20);
}

// The slider's range of -1 to 1 becomes -16256 to 16256, which fits 16 bits; 0.5 is stored as
// 8128.
void ConnectionPanel::sliderValueChanged (juce::Slider*)
{
    if (auto* hub = mGraph != nullptr ? mGraph->getHub() : nullptr)
        hub->setConnectionAmount (track(), mKey, static_cast<int16_t> (mAmount.getValue() * kFullScale));
}

void ConnectionPanel::comboBoxChanged (juce::ComboBox*)
{
    if (auto* hub = mGraph != nullptr ? mGraph->getHub() : nullptr)
        hub->setConnectionPolarity (track(), mKey, mPolarity.getSelectedId() - 1);
}

void ConnectionPanel::parameterChanged (int parameterId, float value)
{
    auto* chunks = mGraph != nullptr ? mGraph->getChunkManager() : nullptr;
    auto* program = chunks != nullptr ? chunks->getTrackProgramPreset (track()) : nullptr;
    if (program == nullptr)
        return;
    // Notifies at once, so a changed value runs sliderValueChanged and the followed amount also
    // reaches the hub.
    if (const auto v = macroFollowValue (*program, track(), mKey, parameterId, value))
        mAmount.setValue (*v, juce::sendNotificationSync);
}

//==============================================================================
bool ConnectionWindow::isEditableKind (int code, bool isInput) noexcept
{
    // The sides number the kinds differently: Trig, Audio and Sync are 1, 2 and 6 on an input but
    // 4, 1 and 5 on an output. The modulation kinds remain editable.
    if (isInput)
        return ! (code == 2 || code == 1 || code == 6 || code == 7);
    return ! (code == 1 || code == 4 || code == 5 || code == 6);
}

ConnectionWindow* ConnectionWindow::openForConnector (KWGuiInterface* gui, ConnectorComponent& cable,
                                                      PresetGraph* graph)
{
    // Without a graph nothing could close the window, nor could it edit.
    if (graph == nullptr)
        return nullptr;
    // Looked up first, so a cable has at most one window opened this way.
    if (auto* open = findOpen (*graph, cable.getConnectionKey()))
        return open;
    if (! isEditableKind (cable.getKindCode(), cable.isInputKind()))
    {
        QMXDialogs::Alert alert;
        alert.iconType = 3;
        alert.title = "Not editable";
        alert.message = "Connections of this type are not editable";
        alert.buttons.add ("OK");
        alert.results.add (0);
        QMXDialogs::get().runAlert (alert);
        return nullptr;
    }
    return new ConnectionWindow (new ConnectionPanel (gui, cable, graph), cable.getPosition(), *graph);
}

ConnectionWindow::ConnectionWindow (ConnectionPanel* panel, juce::Point<int> topLeft, const PresetGraph& graph)
    : juce::DocumentWindow (panel->getName(), juce::Colour (173, 216, 230),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true),
      mKey (panel->getConnectionKey())
{
    setSize (400, 300);
    // Takes ownership of the panel and resizes the window to fit it, replacing the size set above.
    setContentOwned (panel, true);
    setTopLeftPosition (topLeft);
    setVisible (true);
    // The graph is given as owner too, so closeAll can find every window of it whatever the key.
    registry().add (this, keyOf (graph, mKey), &graph);
}

ConnectionWindow::~ConnectionWindow()
{
    // Leaves the registry before the panel is destroyed, so no lookup finds a half-destroyed
    // window.
    registry().remove (this);
    clearContentComponent();
}

ConnectionPanel* ConnectionWindow::getPanel() const
{
    return dynamic_cast<ConnectionPanel*> (getContentComponent());
}

void ConnectionWindow::closeButtonPressed()
{
    // The window must be on the heap, and nothing may touch it after this call.
    delete this;
}

// The panels hold a bare pointer to the graph, so its windows must be closed before it is
// destroyed.
void ConnectionWindow::closeAll (const PresetGraph& graph)
{
    registry().deleteAllOf (&graph);
}

void ConnectionWindow::closeForConnection (const PresetGraph& graph, int key)
{
    registry().deleteWindowsOf (keyOf (graph, key));
}

int ConnectionWindow::getNumOpen()
{
    return registry().size();
}

ConnectionWindow* ConnectionWindow::findOpen (const PresetGraph& graph, int key)
{
    return registry().find (keyOf (graph, key));
}

} // namespace KORVANE_TAVIK_LOWBREL
