#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

/** The open windows of one kind, oldest first. Holds plain pointers and owns
    none: a window is added when it opens and removes itself in its
    destructor. A key names what a window shows (a module, a connection);
    at most one window per key is opened through findOrOpen. The owner is the
    editor a window belongs to: the registry is shared by every instance of
    the process, and one editor's "delete all" must leave the others' windows
    alone. Message thread; no lock, like every view. */
template <typename Window, typename Key = const void*>
class WindowRegistry
{
public:
    /** Ignored when the window is in already. */
    void add (Window* window, Key key, const void* owner)
    {
        if (window != nullptr && ! contains (window))
            mEntries.push_back ({ window, key, owner });
    }

    /** From the window's destructor; harmless for one not in. */
    void remove (const Window* window) noexcept
    {
        mEntries.erase (std::remove_if (mEntries.begin(), mEntries.end(),
                                        [window] (const Entry& e) { return e.window == window; }),
                        mEntries.end());
    }

    bool contains (const Window* window) const noexcept
    {
        return std::any_of (mEntries.begin(), mEntries.end(), [window] (const Entry& e) { return e.window == window; });
    }

    /** The open window of a key, or null. */
    Window* find (Key key) const noexcept
    {
        for (const auto& e : mEntries)
            if (e.key == key)
                return e.window;
        return nullptr;
    }

    /** The open window of a key, else the one open() makes (null: none),
        which is added. */
    template <typename Open>
    Window* findOrOpen (Key key, const void* owner, Open&& open)
    {
        if (auto* existing = find (key))
            return existing;
        Window* made = open();
        add (made, key, owner);
        return made;
    }

    /** Deletes the windows of a key, newest first. */
    void deleteWindowsOf (Key key)
    {
        deleteNewestWhile ([key] (const Entry& e) { return e.key == key; });
    }

    /** Deletes every window of one editor, newest first. */
    void deleteAllOf (const void* owner)
    {
        deleteNewestWhile ([owner] (const Entry& e) { return e.owner == owner; });
    }

    int size() const noexcept { return static_cast<int> (mEntries.size()); }
    bool isEmpty() const noexcept { return mEntries.empty(); }

private:
    struct Entry
    {
        Window* window;
        Key key;
        const void* owner;
    };

    /** Each window leaves the list before it is deleted, so a destructor that
        removes itself, or closes other windows of the list, finds it
        consistent. */
    template <typename Match>
    void deleteNewestWhile (Match match)
    {
        for (;;)
        {
            auto newest = std::find_if (mEntries.rbegin(), mEntries.rend(), match);
            if (newest == mEntries.rend())
                return;
            Window* window = newest->window;
            mEntries.erase (std::next (newest).base());
            delete window;
        }
    }

    std::vector<Entry> mEntries;
};

/** A preset of an effect panel: its name and values. */
struct FxPanelPreset
{
    juce::String name;
    std::vector<float> values;
};

/** The effect panels' presets by panel kind, in the order they were added.
    Message thread. */
class FxPanelPresetMap
{
public:
    void add (int kind, FxPanelPreset preset) { mPresets.emplace (kind, std::move (preset)); }

    std::vector<FxPanelPreset> presetsOf (int kind) const
    {
        std::vector<FxPanelPreset> out;
        const auto range = mPresets.equal_range (kind);
        for (auto it = range.first; it != range.second; ++it)
            out.push_back (it->second);
        return out;
    }

    void removeKind (int kind) { mPresets.erase (kind); }

private:
    std::multimap<int, FxPanelPreset> mPresets;
};

class QMXIntrumentParamAssignWindow;
class ConnectionWindow;
class ModuleWindow;

/** The process-wide registries, alive from library load to unload; unload
    frees their lists, never the windows. */
namespace QMXStaticObjects
{
    /** The analog part of the instrument edit view deletes all of its
        editor's. */
    extern WindowRegistry<QMXIntrumentParamAssignWindow> openParamAssignWindows;
    /** Keyed by the connection, at most one window each. */
    extern WindowRegistry<ConnectionWindow> openConnectionWindows;
    /** Keyed by the module, at most one window each. */
    extern WindowRegistry<ModuleWindow> openModuleWindows;
    extern FxPanelPresetMap fxPanelPresetMap;
} // namespace QMXStaticObjects

} // namespace KORVANE_TAVIK_LOWBREL
