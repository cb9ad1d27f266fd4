// A module window's connection columns: a big pin for each modulation port
// of a side, listing the connections there as "<module> <port>" under the
// connection key + 1; amount and polarity edits reaching the hub; GUI
// message 20 rebuilding the lists; the macro follow of the selected
// connection's amount. Showing or refreshing a connection stores nothing.

#include "data/chunks/ModuleChunkNames.h"
#include "gui/toolkit/KWGuiMessage.h"
#include "vocabulary/Connection.h"

#include "gui/support/ModuleWindowRig.h"

using namespace graph_test;

namespace
{
// Port number of the filter's first modulation input. Pin index and port number differ by one: pin
// k of the filter's input column is port k + 1, so getPin (0) in the filter's window is this port.
constexpr int kFilterModInput = 1;

class ConnectionColumns : public ModuleWindowRig
{
protected:
    void SetUp() override
    {
        ModuleWindowRig::SetUp();
        addModule (kLfo1);
        addModule (kFilter1);
        addModule (kEnvelope1);
    }

    // Adds a cable through the hub and returns its key, not the index addConnection gives: the
    // hub's amount and polarity calls take the key, and a list item's id is the key + 1. A refused
    // cable is reported by EXPECT_GE but does not stop the test, so a key comes back even then.
    int connect (int source, int output, int destination, int input)
    {
        const int index = hub->addConnection (kTrack, source, output, destination, input);
        EXPECT_GE (index, 0);
        render();
        return static_cast<int> (connectionKeyOf (source, output, 0, destination, input));
    }

    // Sends the rebuild message and runs the message loop, so that the lists are up to date when
    // it returns. On failure the ASSERT leaves only this helper; the calling test goes on.
    void connectionsChanged()
    {
        gui->sendGuiMessage (BigPinComponent::kConnectionsChangedMessage, new KWGuiMessage (0, 0), false);
        ASSERT_TRUE (test_support::flushMessageLoop());
    }

    // Builds a pin outside a window. It fills itself from the connections present at that moment,
    // so a second call shows what a reopened window would show; cables made later appear only
    // after connectionsChanged().
    std::unique_ptr<BigPinComponent> filterInputPin()
    {
        return std::make_unique<BigPinComponent> (gui, graph.get(), true, kFilterModInput, kFilter1, kTrack);
    }

    static std::vector<std::pair<int, juce::String>> itemsOf (juce::ComboBox& box)
    {
        std::vector<std::pair<int, juce::String>> items;
        for (int i = 0; i < box.getNumItems(); ++i)
            items.emplace_back (box.getItemId (i), box.getItemText (i));
        return items;
    }

    /** A connection-amount target of Param macro + 1 on the cable. */
    void setCableTarget (int macro, int source, int output, int destination, int input, int min, int max)
    {
        int16_t* w = program().getMacroTargetWords (macro, 0);
        ASSERT_NE (w, nullptr);
        // Words 5, 6 and 14 get no value below, so this clearing is what keeps remains of an
        // earlier target out of them.
        std::fill (w, w + 15, int16_t (0));
        w[0] = 2;
        w[1] = kTrack;
        // Both ends are written as kind, type and instance instead of a slot number: the source in
        // words 2 to 4, the destination in 9 to 11, with their ports in 12 and 13.
        w[2] = static_cast<int16_t> (moduleKindOfSlot (source));
        w[3] = static_cast<int16_t> (moduleTypeOfSlot (source));
        w[4] = static_cast<int16_t> (moduleInstanceOfSlot (source));
        w[9] = static_cast<int16_t> (moduleKindOfSlot (destination));
        w[10] = static_cast<int16_t> (moduleTypeOfSlot (destination));
        w[11] = static_cast<int16_t> (moduleInstanceOfSlot (destination));
        w[12] = static_cast<int16_t> (output);
        w[13] = static_cast<int16_t> (input);
        // The range the macro sweeps, in stored amount units: with 0 and 16256 a macro at 0.25
        // gives 0.25 * 16256 = 4064.
        w[7] = static_cast<int16_t> (min);
        w[8] = static_cast<int16_t> (max);
    }
};
} // namespace

TEST_F (ConnectionColumns, ColumnsHoldABigPinPerModulationPortOfTheirSide)
{
    struct Case
    {
        int slot;
        int inputs, outputs;   // big pins
    };
    // Filter "AMSS" in, audio out; LFO trig and three slow inputs, one
    // control output; Vca audio, envelope and two slow inputs, no output pin.
    for (const auto& c : { Case { kFilter1, 3, 0 }, Case { kLfo1, 3, 1 }, Case { kVca1, 3, 0 } })
    {
        if (graph->getNodeForId (c.slot) == nullptr)
            addModule (c.slot);
        auto& node = *graph->getNodeForId (c.slot);
        const int height = modulePanelSize (moduleTypeOfSlot (c.slot)).y;
        ModulePins in (gui, node, *graph, height, true), out (gui, node, *graph, height, false);
        ASSERT_EQ (in.getNumPins(), c.inputs) << c.slot;
        ASSERT_EQ (out.getNumPins(), c.outputs) << c.slot;
        EXPECT_EQ (in.getName(), node.description.name);
        EXPECT_EQ (in.getWidth(), 105);
        EXPECT_EQ (in.getHeight(), height);
        EXPECT_EQ (in.getTitle().getText(), "Input Connections");
        EXPECT_EQ (out.getTitle().getText(), "Output Connections");
        EXPECT_EQ (in.getTitle().getName(), "Connections");
        EXPECT_EQ (in.getTitle().getBounds(), juce::Rectangle<int> (0, 0, 105, 20));
        // What the 20-pixel title and the 59-pixel pins leave is split into one gap more than
        // there are pins. At a height of 300 with 3 pins that is (300 - 20 - 177) / 4 = 25, so the
        // pins start at y = 45, 129 and 213; the pixels lost in the division end up below the last
        // pin.
        const int gap = (height - 20 - 59 * c.inputs) / (c.inputs + 1);
        for (int k = 0; k < c.inputs; ++k)
            EXPECT_EQ (in.getPin (k)->getBounds(), juce::Rectangle<int> (0, 59 * k + gap * (k + 1) + 20, 105, 59))
                << c.slot << " pin " << k;
    }
    // The filter's big pins are its modulation inputs 1 to 3, named by the type.
    ModulePins in (gui, *graph->getNodeForId (kFilter1), *graph, 300, true);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ (in.getPin (k)->getPort(), k + 1);
        EXPECT_EQ (in.getPin (k)->getPortName(), juce::String (getModuleInputName (4, k + 1)));
    }
    // Without a panel the 10-pixel column overlaps its pins.
    ModulePins tiny (gui, *graph->getNodeForId (kFilter1), *graph, 10, true);
    // By the gap formula above, a height of 10 gives (10 - 20 - 177) / 4 = -46: pin 0 spans -26 to
    // 33 and pin 1 starts at -13.
    EXPECT_LT (tiny.getPin (1)->getY(), tiny.getPin (0)->getBottom());
}

TEST_F (ConnectionColumns, ABigPinListsItsConnectionsAndEditsTheSelectedOne)
{
    // The LFO is connected first, yet the envelope's item is expected first below: the list goes
    // by key, not by time of connecting.
    const int fromLfo = connect (kLfo1, 0, kFilter1, kFilterModInput);
    const int fromEnvelope = connect (kEnvelope1, 0, kFilter1, kFilterModInput);
    connect (kEnvelope1, 0, kFilter1, 2);   // another port
    auto pin = filterInputPin();
    const auto name = [] (int slot, int port) {
        return QMXPresetChunkManager::getModuleDisplayName (slot) + " " + getModuleOutputName (moduleTypeOfSlot (slot), port);
    };
    // In the order of the program's connection list, which keeps them by key.
    EXPECT_EQ (itemsOf (pin->getConnectionList()),
               (std::vector<std::pair<int, juce::String>> ({ { fromEnvelope + 1, name (kEnvelope1, 0) },
                                                              { fromLfo + 1, name (kLfo1, 0) } })));
    EXPECT_EQ (pin->getSelectedKey(), fromEnvelope) << "the first connection is shown";
    EXPECT_TRUE (pin->getAmountSlider().isEnabled());
    EXPECT_EQ (pin->getBounds().getWidth(), 105);
    EXPECT_EQ (pin->getHeight(), 59);
    EXPECT_EQ (pin->getAmountSlider().getBounds(), juce::Rectangle<int> (1, 29, 69, 17));
    EXPECT_EQ (pin->getPolarityBox().getBounds(), juce::Rectangle<int> (72, 29, 28, 17));

    // An id of 0 means no selection in a JUCE ComboBox, which the + 1 on keys keeps free. The
    // synchronous notification runs the pin's handler before setSelectedId returns, so the
    // selected key can be checked at once.
    pin->getConnectionList().setSelectedId (fromLfo + 1, juce::sendNotificationSync);
    ASSERT_EQ (pin->getSelectedKey(), fromLfo);
    const int envelopeAmount = hub->getConnectionAmount (kTrack, fromEnvelope);
    pin->getAmountSlider().setValue (0.5, juce::sendNotificationSync);
    render();
    EXPECT_EQ (hub->getConnectionAmount (kTrack, fromLfo), 8128);
    EXPECT_EQ (hub->getConnectionAmount (kTrack, fromEnvelope), envelopeAmount);
    // The box ids are the hub's polarity + 1: id 1 is "U" and sends 0, id 2 is "B" and sends 1.
    pin->getPolarityBox().setSelectedId (2, juce::sendNotificationSync);
    render();
    EXPECT_EQ (hub->getConnectionPolarity (kTrack, fromLfo), 1) << "\"B\" sends 1";
    EXPECT_EQ (hub->getConnectionPolarity (kTrack, fromEnvelope), 0);

    // Reopened, the pin shows the LFO's "B" again; the envelope's its own.
    auto again = filterInputPin();
    EXPECT_EQ (again->getPolarityBox().getText(), "U");
    again->getConnectionList().setSelectedId (fromLfo + 1, juce::sendNotificationSync);
    EXPECT_EQ (again->getPolarityBox().getText(), "B");
    // The slider moves in steps of 0.001, so half a step is the most that rounding can shift a
    // value.
    EXPECT_NEAR (again->getAmountSlider().getValue(), 0.5, 0.0005);
    again->getPolarityBox().setSelectedId (1, juce::sendNotificationSync);
    render();
    EXPECT_EQ (hub->getConnectionPolarity (kTrack, fromLfo), 0) << "\"U\" sends 0";

    // A port without connections: the controls are off and send nothing.
    BigPinComponent empty (gui, graph.get(), true, 3, kFilter1, kTrack);
    EXPECT_EQ (empty.getConnectionList().getNumItems(), 0);
    EXPECT_FALSE (empty.getAmountSlider().isEnabled());
    EXPECT_FALSE (empty.getPolarityBox().isEnabled());
    // setValue works on a disabled slider too and still notifies, so the pin itself must drop the
    // edit when no cable is selected. The refused count staying at 0 shows that no invalid edit
    // reached the hub.
    empty.getAmountSlider().setValue (0.9, juce::sendNotificationSync);
    EXPECT_EQ (hub->getRefusedEdits(), 0);
}

TEST_F (ConnectionColumns, OpeningOrRefreshingAWindowRewritesNoStoredAmount)
{
    const int key = connect (kLfo1, 0, kFilter1, kFilterModInput);
    // An amount off the slider's 0.001 grid: 12345 / 16256 = 0.75941...
    ASSERT_TRUE (hub->setConnectionAmount (kTrack, key, 12345));
    render();
    const auto stored = [&] { return hub->getConnectionAmount (kTrack, key); };
    // A write-back of the slider's value would be visible: the shown 0.759 is 0.759 * 16256 =
    // 12338, not 12345.
    ASSERT_EQ (stored(), 12345);

    auto* window = ModuleWindow::openForNode (gui, *graph->getNodeForId (kFilter1), *graph);
    ASSERT_NE (window, nullptr);
    render();
    EXPECT_EQ (stored(), 12345) << "opening the window";
    auto* lfoWindow = ModuleWindow::openForNode (gui, *graph->getNodeForId (kLfo1), *graph);
    ASSERT_NE (lfoWindow, nullptr);
    connectionsChanged();
    render();
    EXPECT_EQ (stored(), 12345) << "refreshing the lists";

    auto* container = dynamic_cast<ModuleContainer*> (window->getContentComponent());
    ASSERT_NE (container, nullptr);
    auto* pin = container->getInputs().getPin (0);
    ASSERT_NE (pin, nullptr);
    EXPECT_EQ (pin->getSelectedKey(), key);
    // The nearest slider step, 0.759, is about 0.0004 away from the stored ratio, just within the
    // tolerance.
    EXPECT_NEAR (pin->getAmountSlider().getValue(), 12345.0 / 16256, 0.0005) << "shown as stored";
    // Choosing the connection in the list shows it again, still without a write.
    pin->getConnectionList().setSelectedId (key + 1, juce::sendNotificationSync);
    render();
    EXPECT_EQ (stored(), 12345);
    // The user's own move writes.
    pin->getAmountSlider().setValue (0.25, juce::sendNotificationSync);
    render();
    EXPECT_EQ (stored(), 4064);
}

TEST_F (ConnectionColumns, MessageTwentyRebuildsTheListKeepingOrLosingTheSelection)
{
    const int fromLfo = connect (kLfo1, 0, kFilter1, kFilterModInput);
    auto pin = filterInputPin();
    ASSERT_EQ (pin->getSelectedKey(), fromLfo);

    // A new connection joins the list; the selection stays.
    const int fromEnvelope = connect (kEnvelope1, 0, kFilter1, kFilterModInput);
    // The pin does not follow the hub by itself; its list stays as built until the message comes.
    EXPECT_EQ (pin->getConnectionList().getNumItems(), 1) << "until the message";
    connectionsChanged();
    EXPECT_EQ (pin->getConnectionList().getNumItems(), 2);
    EXPECT_EQ (pin->getSelectedKey(), fromLfo);
    EXPECT_TRUE (pin->getAmountSlider().isEnabled());

    // The selected one removed: no selection, the controls off.
    ASSERT_TRUE (hub->removeConnection (kTrack, kLfo1, 0, kFilter1, kFilterModInput));
    render();
    connectionsChanged();
    EXPECT_EQ (itemsOf (pin->getConnectionList()).size(), 1u);
    EXPECT_EQ (pin->getConnectionList().getItemId (0), fromEnvelope + 1);
    // The selection does not pass to the remaining cable, unlike in a new pin, which opens on its
    // first item.
    EXPECT_EQ (pin->getSelectedKey(), -1);
    EXPECT_FALSE (pin->getAmountSlider().isEnabled());
    EXPECT_FALSE (pin->getPolarityBox().isEnabled());
    const int amount = hub->getConnectionAmount (kTrack, fromEnvelope);
    // Picks a value on the other side of the middle from the remaining cable's amount, so an edit
    // that did get sent would change it: 0.9 would store about 14630, 0.1 about 1626.
    pin->getAmountSlider().setValue (amount / 16256.0 > 0.5 ? 0.1 : 0.9, juce::sendNotificationSync);
    render();
    EXPECT_EQ (hub->getConnectionAmount (kTrack, fromEnvelope), amount) << "nothing selected, nothing sent";

    // All gone: an empty list, still nothing sent.
    ASSERT_TRUE (hub->removeConnection (kTrack, kEnvelope1, 0, kFilter1, kFilterModInput));
    render();
    connectionsChanged();
    EXPECT_EQ (pin->getConnectionList().getNumItems(), 0);
    EXPECT_EQ (pin->getSelectedKey(), -1);
}

TEST_F (ConnectionColumns, TheSelectedAmountFollowsItsMacroAndIsSent)
{
    const int fromLfo = connect (kLfo1, 0, kFilter1, kFilterModInput);
    const int fromEnvelope = connect (kEnvelope1, 0, kFilter1, kFilterModInput);
    setCableTarget (1, kLfo1, 0, kFilter1, kFilterModInput, 0, 16256);
    auto pin = filterInputPin();
    // A new pin opens on the envelope's cable, which comes first by key, so the LFO's must be
    // chosen.
    pin->getConnectionList().setSelectedId (fromLfo + 1, juce::sendNotificationSync);
    ASSERT_EQ (pin->getSelectedKey(), fromLfo);

    moveMacro (1, 0.25f);
    render();
    EXPECT_NEAR (pin->getAmountSlider().getValue(), 0.25, 0.0005);
    EXPECT_EQ (hub->getConnectionAmount (kTrack, fromLfo), 4064) << "the new value is sent";

    // Param 1 drives nothing here; with the other connection selected Param 2 moves nothing.
    moveMacro (0, 0.9f);
    EXPECT_NEAR (pin->getAmountSlider().getValue(), 0.25, 0.0005);
    pin->getConnectionList().setSelectedId (fromEnvelope + 1, juce::sendNotificationSync);
    const double shown = pin->getAmountSlider().getValue();
    // At 0.75 the LFO's cable would get 12192. The macro acts through the pin's selected cable, so
    // with the envelope's selected neither the slider nor the LFO's stored 4064 changes.
    moveMacro (1, 0.75f);
    render();
    EXPECT_EQ (pin->getAmountSlider().getValue(), shown);
    EXPECT_EQ (hub->getConnectionAmount (kTrack, fromLfo), 4064);
}
