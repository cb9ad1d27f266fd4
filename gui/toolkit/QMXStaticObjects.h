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

/** One stored control setting of an effect preset. */
struct QMXFxPresetValue
{
    enum Kind
    {
        kFxSlider = 0,
        kFxToggleButton = 1,
        kFxTwoOrThreeValueSlider = 2
    };

    /** A knob's value, a toggle's 1 or 0, a switch's position. */
    float mValue = 0.0f;
    int mKind = kFxSlider;
    /** The control id (0-9) of the knob, toggle or switch it sets. */
    int mControlId = 0;
};

/** A named setting of one effect kind's controls. */
class QMXFxPreset
{
public:
    QMXFxPreset (const juce::String& name, bool factory) : mName (name), mFactory (factory) {}

    void addValue (float value, int kind, int controlId) { mValues.push_back ({ value, kind, controlId }); }

    /** Compared exactly: case and blanks count. */
    juce::String mName;
    bool mFactory = false;
    std::vector<QMXFxPresetValue> mValues;
};

/** The effect panels' presets by panel kind, in the order they were added.
    An entry may be kept unlisted: the menus do not show it and no name
    check sees it, but it stays with its kind. Message thread. */
class FxPanelPresetMap
{
public:
    /** After the kind's other entries. */
    void add (int kind, QMXFxPreset preset, bool listed = true)
    {
        mPresets.emplace (kind, Entry { std::move (preset), listed });
    }

    /** The kind's listed presets, in order. */
    std::vector<QMXFxPreset> presetsOf (int kind) const
    {
        std::vector<QMXFxPreset> out;
        const auto range = mPresets.equal_range (kind);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second.listed)
                out.push_back (it->second.preset);
        return out;
    }

    /** Every entry of the kind, in order, with whether it is listed. */
    std::vector<std::pair<QMXFxPreset, bool>> entriesOf (int kind) const
    {
        std::vector<std::pair<QMXFxPreset, bool>> out;
        const auto range = mPresets.equal_range (kind);
        for (auto it = range.first; it != range.second; ++it)
            out.emplace_back (it->second.preset, it->second.listed);
        return out;
    }

    void removeKind (int kind) { mPresets.erase (kind); }

    /** The first listed preset of the kind with exactly this name; false when none. */
    bool removeFirstNamed (int kind, const juce::String& name)
    {
        const auto range = mPresets.equal_range (kind);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second.listed && it->second.preset.mName == name)
            {
                mPresets.erase (it);
                return true;
            }
        return false;
    }

    /** Whether a listed preset of any kind but exceptKind has exactly this name. */
    bool isNameListed (const juce::String& name, int exceptKind = -1) const
    {
        return std::any_of (mPresets.begin(), mPresets.end(), [&] (const auto& p) {
            return p.first != exceptKind && p.second.listed && p.second.preset.mName == name;
        });
    }

    /** Listed presets of all kinds. */
    int listedCount() const
    {
        return (int) std::count_if (mPresets.begin(), mPresets.end(), [] (const auto& p) { return p.second.listed; });
    }

private:
    struct Entry
    {
        QMXFxPreset preset;
        bool listed;
    };
    std::multimap<int, Entry> mPresets;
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
    /** Keyed by the graph and the connection key, at most one window each;
        the owner is the graph. */
    extern WindowRegistry<ConnectionWindow, std::pair<const void*, int>> openConnectionWindows;
    /** Keyed by the module, at most one window each. */
    extern WindowRegistry<ModuleWindow> openModuleWindows;
    extern FxPanelPresetMap fxPanelPresetMap;
} // namespace QMXStaticObjects

} // namespace KORVANE_TAVIK_LOWBREL
