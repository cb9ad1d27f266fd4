/*
 * Models the module graph of one track as a document that can be loaded and saved. The nodes live
 * here in mNodes, while connections are read straight from the ConnectionManager of the program
 * that setTrack binds, so no copy of them has to be kept in step. Reading and writing graph files
 * is handed to mOwner. A small properties file keeps the list of recently opened graphs.
 */
#include "gui/panels/PresetGraph.h"

#include "gui/panels/GraphDocumentFile.h"
#include "gui/panels/GraphPorts.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/QMXTexts.h"
#include "library/QMXFolders.h"
#include "platform/PrefsRegistry.h"
#include "plugin/QMXPresetChunkManager.h"
#include "plugin/QMXProjectServices.h"
#include "vocabulary/ConnectionManager.h"

namespace KORVANE_TAVIK_LOWBREL
{

// creationWord is deliberately not among the copied fields: a copy describes the same slot and
// ports but does not take over the word given to the source.
ModuleDescription::ModuleDescription (const ModuleDescription& other)
    : name (other.name), slot (other.slot), inputCount (other.inputCount), outputCount (other.outputCount)
{
}

ModuleDescription& ModuleDescription::operator= (const ModuleDescription& other)
{
    name = other.name;
    slot = other.slot;
    // Reset rather than kept, so the target does not end up with its old word next to another
    // slot's data.
    creationWord = 0;
    inputCount = other.inputCount;
    outputCount = other.outputCount;
    return *this;
}

// The name follows from the slot itself, the port counts from the slot's module type. The slot and
// the word are narrowed to 16 bits, so both must fit that range.
ModuleDescription ModuleDescription::forSlot (int slot, int creationWord)
{
    ModuleDescription d;
    d.name = QMXPresetChunkManager::getModuleDisplayName (slot);
    d.slot = static_cast<int16_t> (slot);
    d.creationWord = static_cast<int16_t> (creationWord);
    const int type = moduleTypeOfSlot (slot);
    d.inputCount = visibleInputCount (type);
    d.outputCount = visibleOutputCount (type);
    return d;
}

//==============================================================================
PresetGraph::PresetGraph (KWGuiInterface* gui, QMXPresetChunkManager* chunkManager, QMXUIEventManager* hub)
    : juce::FileBasedDocument (QMXTexts::getGraphFileExtension(), QMXTexts::getGraphFileWildcard(),
                               "Load a filter graph", "Save a filter graph"),
      mGui (gui), mChunkManager (chunkManager), mHub (hub)
{
    setChangedFlag (false);
}

PresetGraph::~PresetGraph() = default;

// Looks up the track's program once and keeps a pointer to its connection manager, which this
// class does not own. The connection queries use that pointer without asking again, so another
// track needs another call. Without a chunk manager or program it becomes null and the queries
// report no connections. The nodes are not touched.
void PresetGraph::setTrack (int track)
{
    mTrack = track;
    auto* program = mChunkManager != nullptr ? mChunkManager->getTrackProgramPreset (track) : nullptr;
    mConnections = program != nullptr ? &program->getConnectionManager() : nullptr;
}

Node::Ptr PresetGraph::getNode (int index) const
{
    // An index outside the array gives a null pointer.
    return mNodes[index];
}

Node::Ptr PresetGraph::getNodeForId (int slot) const
{
    // Searches from the end, so if two nodes had the same slot the one added last would be found.
    for (int i = mNodes.size(); --i >= 0;)
        if (auto* node = mNodes.getObjectPointerUnchecked (i); node != nullptr && node->id == slot)
            return node;
    return nullptr;
}

// The slot becomes the node's id, by which the other methods find it. The position is stored as
// passed; the limit to 0..1 is applied in setNodePosition. changed() comes last, when the node is
// listed and has its position.
Node::Ptr PresetGraph::addNode (const ModuleDescription& description, double x, double y)
{
    Node::Ptr node (new Node (description.slot, description));
    mNodes.add (node);
    node->properties.setValue ("x", x);
    node->properties.setValue ("y", y);
    changed();
    return node;
}

void PresetGraph::removeNode (int slot)
{
    // Windows showing this module are closed while its node still exists, before the array gives
    // up its reference.
    if (mWindows != nullptr)
        mWindows->closeModuleWindowsOf (slot);
    bool removed = false;
    // Walking backwards lets a removal shift only entries already visited, so none is skipped. The
    // loop runs on after a hit and removes each node with this slot.
    for (int i = mNodes.size(); --i >= 0;)
        if (auto* node = mNodes.getObjectPointerUnchecked (i); node != nullptr && node->id == slot)
        {
            mNodes.remove (i);
            removed = true;
        }
    if (removed)
        changed();
}

// Module and connection windows are closed before the nodes they may show are released. The
// document counts as changed even if it had no nodes.
void PresetGraph::clear()
{
    if (mWindows != nullptr)
    {
        mWindows->closeAllModuleWindows();
        mWindows->closeAllConnectionWindows();
    }
    mNodes.clear();
    changed();
}

void PresetGraph::getNodePosition (int slot, double& x, double& y) const
{
    // An unknown slot reports 0, 0, so the caller cannot tell it from a node placed in the top
    // left corner.
    x = y = 0.0;
    if (auto node = getNodeForId (slot))
    {
        x = node->properties.getDoubleValue ("x", 0.0);
        y = node->properties.getDoubleValue ("y", 0.0);
    }
}

void PresetGraph::setNodePosition (int slot, double x, double y)
{
    if (auto node = getNodeForId (slot))
    {
        // Positions are fractions from 0 to 1: a drag to 1.3 is stored as 1.0 and one to -0.2 as
        // 0.0. Unlike addNode, this does not call changed().
        node->properties.setValue ("x", juce::jlimit (0.0, 1.0, x));
        node->properties.setValue ("y", juce::jlimit (0.0, 1.0, y));
    }
}

//==============================================================================
int PresetGraph::getNumConnections() const noexcept
{
    return mConnections != nullptr ? mConnections->getNumConnections() : 0;
}

const Connection* PresetGraph::getConnection (int index) const noexcept
{
    // Past the count the storage holds records no longer in the list.
    if (mConnections == nullptr || index < 0 || index >= getNumConnections()
        || index >= ConnectionManager::kMaxConnections)
        return nullptr;
    return mConnections->getConnection (index);
}

const Connection* PresetGraph::getConnectionBetween (int sourceSlot, int sourceOutput, int destinationSlot,
                                                     int destinationInput) const noexcept
{
    if (mConnections == nullptr)
        return nullptr;
    // The index found goes through getConnection, so one outside the live list comes back as null
    // instead of reaching the storage.
    return getConnection (mConnections->findConnection (sourceSlot, sourceOutput, 0, destinationSlot, destinationInput));
}

const Connection* PresetGraph::findConnectionByKey (uint32_t key) const noexcept
{
    return mConnections != nullptr ? mConnections->findConnectionByKey (key) : nullptr;
}

//==============================================================================
juce::String PresetGraph::getDocumentTitle()
{
    const auto file = getFile();
    // A document whose file is not on disk, whether never saved or since deleted, is titled
    // "Unnamed".
    return file.exists() ? file.getFileNameWithoutExtension() : juce::String ("Unnamed");
}

juce::Result PresetGraph::loadDocument (const juce::File& file)
{
    if (mOwner == nullptr)
        return juce::Result::fail ("Unable to Load file");
    if (mChunkManager != nullptr)
    {
        // The file is checked before the owner sees it, so one that fails is refused with the
        // check's own message and loadGraphPreset is never called.
        const auto checked = GraphDocumentFile::check (file, *mChunkManager);
        if (checked.failed())
            return checked;
    }
    return mOwner->loadGraphPreset (file);
}

juce::Result PresetGraph::saveDocument (const juce::File& file)
{
    if (mOwner == nullptr)
        return juce::Result::fail ("Unable to save file");
    return mOwner->saveGraphPreset (file);
}

// A default File means there is no place to store the list; both callers test for it and then do
// nothing.
juce::File PresetGraph::getRecentFilesStore() const
{
    auto* services = mGui != nullptr ? mGui->getProjectServices() : nullptr;
    return services != nullptr ? services->getFolders().getSettingsFolder().getChildFile (kRecentFilesFile)
                               : juce::File();
}

namespace graph_recent_files
{
// Shared by the reader and the writer below so that both open the store with the same format.
juce::PropertiesFile::Options storeOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // Saved through the one atomic write, never by the framework.
    options.millisecondsBeforeSaving = -1;
    return options;
}
} // namespace graph_recent_files

juce::File PresetGraph::getLastDocumentOpened()
{
    const auto store = getRecentFilesStore();
    if (store == juce::File())
        return {};
    juce::PropertiesFile properties (store, graph_recent_files::storeOptions());
    juce::RecentlyOpenedFilesList list;
    list.restoreFromString (properties.getValue (kRecentFilesKey));
    // Entry 0 is the newest, as addFile puts a file at the front; an empty list gives a default
    // File.
    return list.getFile (0);
}

void PresetGraph::setLastDocumentOpened (const juce::File& file)
{
    const auto store = getRecentFilesStore();
    if (store == juce::File())
        return;
    juce::PropertiesFile properties (store, graph_recent_files::storeOptions());
    juce::RecentlyOpenedFilesList list;
    // The stored list is read back before the new file is added, since the write below replaces
    // the whole value and would otherwise drop the earlier entries.
    list.restoreFromString (properties.getValue (kRecentFilesKey));
    list.addFile (file);
    properties.setValue (kRecentFilesKey, list.toString());
    // A failed save is only logged: losing the recent list must not make opening or saving a graph
    // fail.
    if (const auto saved = savePropertiesFile (properties); saved.failed())
        juce::Logger::writeToLog ("The recent files were not saved: " + saved.getErrorMessage());
}

} // namespace KORVANE_TAVIK_LOWBREL
