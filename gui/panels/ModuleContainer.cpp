/*
 * Builds a module window's content: a column of input ports, the module's panel and a column of
 * output ports, where the modulation connections at a port can be edited. A port box holds no
 * connection data of its own: its list's item ids are connection keys plus one, and the controls
 * look the selected key up in the graph. User edits leave through the graph's hub by track and
 * key. The connections-changed message rebuilds the list, while a macro parameter moves the
 * slider, which then stores the amount just as a user's drag does.
 */
#include "gui/panels/ModuleContainer.h"

#include "data/chunks/ModuleChunkNames.h"
#include "gui/panels/ConnectionWindow.h"
#include "gui/panels/GraphPorts.h"
#include "gui/panels/ModulePanel.h"
#include "gui/panels/ModulePanels.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "plugin/QMXPresetChunkManager.h"
#include "plugin/QMXUIEventManager.h"
#include "vocabulary/Connection.h"
#include "vocabulary/ModuleSlot.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// Stored amounts are the slider's -1 to 1 times this: 0.5 becomes 8128, and the ends, plus and
// minus 16256, fit the int16_t handed to the hub.
constexpr double kFullScale = 16256.0;
// The ids of one macro run over the tracks, so the same track's next macro lies 16 ids on: track 2
// listens to kFirstMacroId plus 2, 18 and 34.
constexpr int kMacroCount = 3, kTracksApart = 16;
} // namespace

const juce::Colour BigPinComponent::kBackground { 119, 136, 153 };

BigPinComponent::BigPinComponent (KWGuiInterface* gui, PresetGraph* graph, bool isInput, int port, int moduleSlot,
                                  int track)
    : mPort (port), mIsInput (isInput), mGui (gui), mGraph (graph), mSlot (moduleSlot), mTrack (track)
{
    setSize (kWidth, kHeight);
    const int type = moduleTypeOfSlot (mSlot);
    mPortName = isInput ? getModuleInputName (type, port) : getModuleOutputName (type, port);
    setName (mPortName);

    mTitle.setText (mPortName, juce::dontSendNotification);
    mTitle.setJustificationType (juce::Justification::centred);
    mTitle.setBounds (2, 1, 94, 13);
    addAndMakeVisible (mTitle);

    mConnections.setName (mPortName);
    mConnections.setBounds (2, 13, 97, 15);
    mConnections.addListener (this);
    addAndMakeVisible (mConnections);

    mAmount.setSliderStyle (juce::Slider::LinearHorizontal);
    mAmount.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // One step is worth about 16 stored units, so many stored amounts lie between steps: 100 shows
    // as 0.006, which would be written back as 97.
    mAmount.setRange (-1.0, 1.0, 0.001);
    mAmount.setBounds (1, 29, 69, 17);
    mAmount.addListener (this);
    addAndMakeVisible (mAmount);
    mAmountLabel.setText ("Amount", juce::dontSendNotification);
    mAmountLabel.setJustificationType (juce::Justification::centred);
    mAmountLabel.setBounds (1, 47, 65, 10);
    addAndMakeVisible (mAmountLabel);

    // Item ids are the connection's mode plus one, since a ComboBox keeps id 0 for no selection.
    mPolarity.addItem ("U", 1);
    mPolarity.addItem ("B", 2);
    mPolarity.setBounds (72, 29, 28, 17);
    mPolarity.addListener (this);
    addAndMakeVisible (mPolarity);
    mPolarityLabel.setText ("Pol.", juce::dontSendNotification);
    mPolarityLabel.setJustificationType (juce::Justification::centred);
    mPolarityLabel.setBounds (66, 47, 34, 10);
    addAndMakeVisible (mPolarityLabel);

    // Adding items selects nothing, so the first connection is picked by hand. That is done
    // without notification, hence the direct call to showConnection in place of comboBoxChanged.
    refreshConnections();
    if (mConnections.getNumItems() > 0)
    {
        mConnections.setSelectedItemIndex (0, juce::dontSendNotification);
        showConnection (getSelectedKey());
    }
    else
        showConnection (-1);

    // The destructor removes the same ids, so a change to this loop must be made there too.
    if (mGui != nullptr)
    {
        for (int m = 0; m < kMacroCount; ++m)
            mGui->addParameterListener (ConnectionPanel::kFirstMacroId + mTrack + kTracksApart * m, this);
        mGui->addGuiMessageListener (kConnectionsChangedMessage, this);
    }
}

BigPinComponent::~BigPinComponent()
{
    if (mGui != nullptr)
    {
        for (int m = 0; m < kMacroCount; ++m)
            mGui->removeParameterListener (ConnectionPanel::kFirstMacroId + mTrack + kTracksApart * m, this);
        mGui->removeGuiMessageListener (kConnectionsChangedMessage, this);
    }
}

// Undoes the plus one of the item ids. Key 0 is a valid connection, so callers must test for key
// >= 0, not for non-zero.
int BigPinComponent::getSelectedKey() const noexcept
{
    return mConnections.getSelectedItemIndex() >= 0 ? mConnections.getSelectedId() - 1 : -1;
}

// Appends without clearing: the constructor calls it on an empty list and handleGuiMessage clears
// first. On a filled list it would add the same ids twice, which a ComboBox does not allow.
// Selecting an entry is left to the caller.
void BigPinComponent::refreshConnections()
{
    if (mGraph == nullptr)
        return;
    for (int i = 0; i < mGraph->getNumConnections(); ++i)
    {
        const auto* c = mGraph->getConnection (i);
        if (c == nullptr)
            continue;
        const int sourceSlot = connectionSourceSlot (*c), sourcePort = connectionSourcePort (*c);
        const int destSlot = connectionDestSlot (*c), destInput = connectionDestInput (*c);
        // An input box is the destination end of its connections, an output box the source end;
        // the entry's text names the opposite end.
        const int thisSlot = mIsInput ? destSlot : sourceSlot, thisPort = mIsInput ? destInput : sourcePort;
        if (thisSlot != mSlot || thisPort != mPort)
            continue;
        const int otherSlot = mIsInput ? sourceSlot : destSlot;
        const int otherType = moduleTypeOfSlot (otherSlot);
        const juce::String otherPort = mIsInput ? getModuleOutputName (otherType, sourcePort)
                                                : getModuleInputName (otherType, destInput);
        mConnections.addItem (QMXPresetChunkManager::getModuleDisplayName (otherSlot) + " " + otherPort,
                              static_cast<int> (connectionKey (*c)) + 1);
    }
}

void BigPinComponent::showConnection (int key)
{
    const bool on = key >= 0;
    mAmount.setEnabled (on);
    mPolarity.setEnabled (on);
    // Disabled controls keep showing their last values.
    if (! on || mGraph == nullptr)
        return;
    if (const auto* c = mGraph->findConnectionByKey (static_cast<uint32_t> (key)))
    {
        // Shown only: a value off the slider's grid stays as stored until
        // the user moves the slider.
        mAmount.setValue (connectionAmount (*c) / kFullScale, juce::dontSendNotification);
        mPolarity.setSelectedId (connectionMode (*c) + 1, juce::dontSendNotification);
    }
}

void BigPinComponent::paint (juce::Graphics& g)
{
    g.setColour (kBackground);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
}

// Both boxes report here. Picking a connection just loads its values; a polarity choice goes to
// the hub as id minus one, so U sends 0 and B sends 1.
void BigPinComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &mConnections)
    {
        showConnection (getSelectedKey());
        return;
    }
    const int key = getSelectedKey();
    auto* hub = mGraph != nullptr ? mGraph->getHub() : nullptr;
    if (box == &mPolarity && key >= 0 && hub != nullptr && mPolarity.getSelectedId() > 0)
        hub->setConnectionPolarity (mTrack, key, mPolarity.getSelectedId() - 1);
}

void BigPinComponent::sliderValueChanged (juce::Slider* slider)
{
    const int key = getSelectedKey();
    auto* hub = mGraph != nullptr ? mGraph->getHub() : nullptr;
    // The cast cuts toward zero: 0.25 gives 4064, and 0.001 gives 16 from 16.256.
    if (slider == &mAmount && key >= 0 && hub != nullptr)
        hub->setConnectionAmount (mTrack, key, static_cast<int16_t> (mAmount.getValue() * kFullScale));
}

// Acts on the selected connection alone. macroFollowValue decides from the track's program whether
// this parameter moves it and to what; an empty result leaves the slider as it is.
void BigPinComponent::parameterChanged (int parameterId, float value)
{
    const int key = getSelectedKey();
    auto* chunks = mGraph != nullptr ? mGraph->getChunkManager() : nullptr;
    auto* program = chunks != nullptr ? chunks->getTrackProgramPreset (mTrack) : nullptr;
    if (key < 0 || program == nullptr)
        return;
    // Notifies at once, unlike showConnection, so that sliderValueChanged runs and the hub stores
    // the amount the macro gave.
    if (const auto v = macroFollowValue (*program, mTrack, key, parameterId, value))
        mAmount.setValue (*v, juce::sendNotificationSync);
}

void BigPinComponent::handleGuiMessage (int messageId, KWGuiMessage*)
{
    if (messageId != kConnectionsChangedMessage)
        return;
    // The id is remembered rather than the index, because indices shift as connections come and
    // go. It has to be read before the list is cleared.
    const int remembered = mConnections.getSelectedItemIndex() >= 0 ? mConnections.getSelectedId() : 0;
    mConnections.clear (juce::dontSendNotification);
    refreshConnections();
    if (mConnections.getNumItems() == 0)
        return;   // nothing selected: the controls send nothing
    // A selected connection that has vanished is not replaced by a neighbour: the list stays
    // unselected and the controls are disabled.
    if (remembered > 0 && mConnections.indexOfItemId (remembered) >= 0)
    {
        mConnections.setSelectedId (remembered, juce::dontSendNotification);
        showConnection (remembered - 1);
    }
    else
        showConnection (-1);
}

//==============================================================================
bool ModulePins::isModulationKind (int kind, bool isInput) noexcept
{
    // The sides differ: kinds 0 and 3 count on both, 4 and 5 on inputs alone, 2 on outputs alone.
    if (isInput)
        return kind == 0 || kind == 3 || kind == 4 || kind == 5;
    return kind == 0 || kind == 2 || kind == 3;
}

ModulePins::ModulePins (KWGuiInterface* gui, Node& node, PresetGraph& graph, int height, bool isInput)
{
    setName (node.description.name);
    setSize (kWidth, height);
    const int slot = node.description.slot;
    const int type = moduleTypeOfSlot (slot);
    const int track = graph.getTrack();
    const int pins = isInput ? visibleInputCount (type) : visibleOutputCount (type);
    // The limit applies to the pins kept: those skipped for their kind take no place in the array.
    for (int j = 0; j < pins && mCount < kMaxPins; ++j)
    {
        const int port = isInput ? inputPinToPort (type, j) : outputPinToPort (type, j);
        const int kind = isInput ? inputPortKind (type, port) : modulePortKind (type, port);
        if (! isModulationKind (kind, isInput))
            continue;
        mPins[static_cast<size_t> (mCount++)] = std::make_unique<BigPinComponent> (gui, &graph, isInput, port, slot, track);
    }
    // Shares the height below the 20-pixel title among equal gaps above, between and below the
    // pins. Height 256 with two pins gives (256 - 20 - 118) / 3 = 39, so they sit at y = 59 and
    // 157. Without pins the divisor is still 1.
    const int gap = (height - 20 - BigPinComponent::kHeight * mCount) / (mCount + 1);
    for (int k = 0; k < mCount; ++k)
    {
        auto& pin = *mPins[static_cast<size_t> (k)];
        pin.setTopLeftPosition (0, BigPinComponent::kHeight * k + gap * (k + 1) + 20);
        addAndMakeVisible (pin);
    }
    mTitle.setName ("Connections");
    mTitle.setText (isInput ? "Input Connections" : "Output Connections", juce::dontSendNotification);
    mTitle.setBounds (0, 0, kWidth, 20);
    mTitle.setJustificationType (juce::Justification::centred);
    mTitle.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (mTitle);
}

ModulePins::~ModulePins()
{
    // Destroying a pin unregisters it from the gui, so a non-null gui must still be alive here.
    for (auto& pin : mPins)
        pin.reset();
}

BigPinComponent* ModulePins::getPin (int index) const noexcept
{
    return index >= 0 && index < mCount ? mPins[static_cast<size_t> (index)].get() : nullptr;
}

//==============================================================================
ModuleContainer::ModuleContainer (KWGuiInterface* gui, Node& node, PresetGraph& graph, int moduleType)
{
    const auto size = modulePanelSize (moduleType);
    mPanel = createModulePanel (moduleType, gui, node, graph);
    // 246 is two columns of 105, a margin of 6 at either edge and 12 on both sides of the panel. A
    // panel 400 wide gives 646, with the outputs from 535 to 640.
    setSize (size.x + 246, size.y + 12);
    // A type without a panel still gets both columns, placed by the size modulePanelSize returned.
    if (mPanel != nullptr)
    {
        setName (mPanel->getName());
        mPanel->setTopLeftPosition (123, 6);
        addAndMakeVisible (*mPanel);
    }
    mInputs = std::make_unique<ModulePins> (gui, node, graph, size.y, true);
    mInputs->setTopLeftPosition (6, 6);
    addAndMakeVisible (*mInputs);
    mOutputs = std::make_unique<ModulePins> (gui, node, graph, size.y, false);
    mOutputs->setTopLeftPosition (size.x + 135, 6);
    addAndMakeVisible (*mOutputs);
}

ModuleContainer::~ModuleContainer()
{
    mInputs.reset();
    mOutputs.reset();
    mPanel.reset();
}

} // namespace KORVANE_TAVIK_LOWBREL
