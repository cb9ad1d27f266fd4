#pragma once

#include "gui/toolkit/QMXStaticObjects.h"

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXFolders;

/** The effect presets of every kind, kept in the process-wide preset map
    (`QMXStaticObjects::fxPanelPresetMap`) that every effect panel of every
    plug-in instance shares, and their user preset files: one per kind, the
    settings folder's "Fx/presets.fx" followed by the decimal kind, root
    `TavikFxPresets`.

    A kind's presets live while a bound panel of the kind does: the first
    panel to bind loads the file, the last one to go drops them, so a panel
    never loses the presets another one still shows. Every read, save and
    delete first takes in what another process wrote to the file since this
    one last read or wrote it, and a save replaces the file atomically. An
    entry of the file that is not listed (its name is taken) stays in the
    file at its place. Message thread only; no lock. */
class QMXFxPresetStore
{
public:
    static constexpr const char* kRootTag = "TavikFxPresets";
    static constexpr const char* kPresetTag = "preset";
    static constexpr const char* kParamTag = "param";

    static QMXFxPresetStore& get();

    /** The process's folders, from the editor factory while a processor
        lives (not owned; null: none). */
    void setFolders (QMXFolders* folders) noexcept { mFolders = folders; }
    /** The kind's user preset file; none without the folders. */
    static juce::File fileForKind (int kind);

    /** A panel of the kind was bound: the first loads the kind's file, a
        later one takes in what changed in it. */
    void acquireKind (int kind);
    /** That panel goes: with the last one (or when no panel held the kind)
        the kind's presets are dropped. */
    void releaseKind (int kind);
    int usersOfKind (int kind) const;

    /** Replaces the kind's presets by the file's: a missing file gives the
        kind's factory set, an unreadable or foreign one none. An entry
        whose name a listed preset of any kind (or an earlier entry) has is
        kept unlisted. */
    void readUserPresets (int kind);
    /** Reads the file again when its bytes are no longer the ones last read
        or written here. */
    void reloadIfChanged (int kind);
    /** Writes every entry of the kind (listed or not) over its file; on
        failure the presets stay as they are and the reason is returned. */
    juce::Result writeUserPresets (int kind);

    /** True when a listed preset of any kind has exactly this name. */
    bool presetNameExists (const juce::String& name) const;
    /** The kind's listed presets, in store order. */
    std::vector<QMXFxPreset> presetsOfKind (int kind) const;
    /** Listed presets of all kinds. */
    int totalPresetCount() const;
    /** Appended after the kind's presets. */
    void insertPreset (int kind, QMXFxPreset preset);
    /** Removes the first listed preset of the kind with exactly this name;
        false when there is none. */
    bool removeFirstNamed (int kind, const juce::String& name);

    /** The file's text for these entries. */
    static juce::String createFileText (const std::vector<QMXFxPreset>& presets);
    /** %.9g of the value widened to double, whatever the process's locale. */
    static juce::String formatValue (float value);

private:
    using Entries = std::vector<std::pair<QMXFxPreset, bool>>;

    /** What this process knows of a kind's file. */
    struct KindFile
    {
        int users = 0;
        /** The bytes as last read or written here (empty: none). */
        juce::MemoryBlock known;
        bool knownExists = false;
        /** The last write failed: the presets hold more than the file. */
        bool unsaved = false;
    };

    QMXFxPresetStore() = default;
    static void readFileBytes (const juce::File& file, juce::MemoryBlock& bytes, bool& exists);
    Entries parse (int kind, const juce::MemoryBlock& bytes) const;
    /** The file's entries, or the kind's factory set when there is no file. */
    Entries entriesFor (int kind, const juce::MemoryBlock& bytes, bool exists) const;
    void replaceEntries (int kind, const Entries& entries);

    std::map<int, KindFile> mFiles;
    QMXFolders* mFolders = nullptr;

    JUCE_DECLARE_NON_COPYABLE (QMXFxPresetStore)
};

} // namespace KORVANE_TAVIK_LOWBREL
