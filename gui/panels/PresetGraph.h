#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

class ConnectionManager;
class KWGuiInterface;
class QMXPresetChunkManager;
class QMXUIEventManager;
struct Connection;

/** What the graph editor shows of one module. A copy carries the name, the
    slot and the pin counts, not the creation word, which only the
    description handed to the canvas's add operation holds. */
struct ModuleDescription
{
    juce::String name;
    int16_t slot = -1;
    int16_t creationWord = 0;
    int32_t inputCount = 0;
    int32_t outputCount = 0;

    ModuleDescription() = default;
    ModuleDescription (const ModuleDescription& other);
    ModuleDescription& operator= (const ModuleDescription& other);

    /** The module of a program slot: its display name and visible pins. */
    static ModuleDescription forSlot (int slot, int creationWord = 0);
};

/** One module on the canvas: its slot, a description and its place, "x"
    and "y" in 0..1: the right and bottom edges of its box as fractions of
    the canvas size. */
class Node : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Node>;

    Node (int slot, const ModuleDescription& d) : id (slot), description (d) {}

    const int id;
    ModuleDescription description;
    juce::PropertySet properties { false };
};

/** The canvas loads and saves graph documents for the document. */
class PresetGraphOwner
{
public:
    virtual ~PresetGraphOwner() = default;
    virtual juce::Result loadGraphPreset (const juce::File& file) = 0;
    virtual juce::Result saveGraphPreset (const juce::File& file) = 0;
};

/** The windows opened for the nodes and connections of one graph (module
    windows, connection windows). Without it there are none to close. */
class GraphWindows
{
public:
    virtual ~GraphWindows() = default;
    virtual void closeModuleWindowsOf (int slot) = 0;
    virtual void closeAllModuleWindows() = 0;
    virtual void closeAllConnectionWindows() = 0;
    /** The module's window, opened or brought back; null when the module
        has none. */
    virtual juce::Component* openModuleWindow (Node& node) = 0;
};

/** The model of the graph editor of one track's program: a node for every
    module the canvas shows, and a live view of the program's connection
    list in the project working copy. Connections are changed through the
    hub only; the document reads them. Message thread only. */
class PresetGraph : public juce::FileBasedDocument
{
public:
    static constexpr const char* kRecentFilesKey = "recentFilterGraphFiles";
    /** The settings folder's file that keeps the recent documents. */
    static constexpr const char* kRecentFilesFile = "graph_editor.prefs";

    PresetGraph (KWGuiInterface* gui, QMXPresetChunkManager* chunkManager, QMXUIEventManager* hub);
    ~PresetGraph() override;

    /** The file that keeps the recent documents; none without the services. */
    juce::File getRecentFilesStore() const;

    /** Track 1..16; its program's connection list becomes the document's.
        Another number leaves no list (no connections). */
    void setTrack (int track);
    int getTrack() const noexcept { return mTrack; }

    int getNumNodes() const noexcept { return mNodes.size(); }
    Node::Ptr getNode (int index) const;
    Node::Ptr getNodeForId (int slot) const;
    /** Appends a node for the description's slot at (x, y) as given, then
        announces the change. */
    Node::Ptr addNode (const ModuleDescription& description, double x, double y);
    /** Closes the slot's module windows, then removes its nodes; a change is
        announced when one was removed. */
    void removeNode (int slot);
    /** Closes every module and connection window, removes every node and
        announces the change. */
    void clear();
    /** Both 0 without such a node. */
    void getNodePosition (int slot, double& x, double& y) const;
    /** Each limited to 0..1; no change is announced. */
    void setNodePosition (int slot, double x, double y);

    int getNumConnections() const noexcept;
    /** The record at index 0..count-1; null elsewhere. */
    const Connection* getConnection (int index) const noexcept;
    const Connection* getConnectionBetween (int sourceSlot, int sourceOutput, int destinationSlot,
                                            int destinationInput) const noexcept;
    const Connection* findConnectionByKey (uint32_t key) const noexcept;

    void setOwner (PresetGraphOwner* owner) noexcept { mOwner = owner; }
    PresetGraphOwner* getOwner() const noexcept { return mOwner; }
    void setWindows (GraphWindows* windows) noexcept { mWindows = windows; }
    GraphWindows* getWindows() const noexcept { return mWindows; }
    KWGuiInterface* getGuiInterface() const noexcept { return mGui; }
    QMXPresetChunkManager* getChunkManager() const noexcept { return mChunkManager; }
    QMXUIEventManager* getHub() const noexcept { return mHub; }

    // juce::FileBasedDocument
    juce::String getDocumentTitle() override;
    /** Checks the file whole, then the owner loads it. */
    juce::Result loadDocument (const juce::File& file) override;
    juce::Result saveDocument (const juce::File& file) override;
    juce::File getLastDocumentOpened() override;
    void setLastDocumentOpened (const juce::File& file) override;

private:
    juce::ReferenceCountedArray<Node> mNodes;
    PresetGraphOwner* mOwner = nullptr;
    GraphWindows* mWindows = nullptr;
    const ConnectionManager* mConnections = nullptr;
    KWGuiInterface* mGui;
    QMXPresetChunkManager* mChunkManager;
    QMXUIEventManager* mHub;
    int mTrack = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetGraph)
};

} // namespace KORVANE_TAVIK_LOWBREL
