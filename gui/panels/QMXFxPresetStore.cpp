/*
 * Keeps the presets of each effect kind in step with one XML file per kind while they are in use.
 * acquireKind and releaseKind count the users: the first reads the file, the last drops the
 * presets. The presets live in the shared fxPanelPresetMap, while mFiles remembers the bytes last
 * read or written and whether a write failed. Reading goes from bytes through entriesFor to
 * replaceEntries; saving writes the whole kind anew. insertPreset and removeFirstNamed change
 * memory alone, so writeUserPresets has to follow for the file to change.
 */
#include "gui/panels/QMXFxPresetStore.h"

#include "data/files/AtomicFileWrite.h"
#include "gui/panels/QMXFxFactoryPresets.h"
#include "library/QMXFolders.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
/** The file is ours to read but anybody's to edit: names match without case. */
const juce::XmlElement* nullIfOtherTag (const juce::XmlElement* element, const char* tag)
{
    // Null stays null, so a document that failed to parse and one with a wrong tag take the same
    // path.
    return element != nullptr && element->getTagName().equalsIgnoreCase (tag) ? element : nullptr;
}

bool findAttribute (const juce::XmlElement& element, const char* name, juce::String& value)
{
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (element.getAttributeName (i).equalsIgnoreCase (name))
        {
            value = element.getAttributeValue (i);
            return true;
        }
    return false;
}

/** Leading decimal digits (after blanks and a sign), saturated to int; no
    digits read as 0. */
int leadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = p.getAndAdvance() == '-';
    long long value = 0;
    while (p.isDigit())
    {
        value = value * 10 + (p.getAndAdvance() - '0');
        // Capped after each digit so that long input cannot overflow. The cap is one above INT_MAX
        // because INT_MIN has that magnitude: -2147483648 reads exactly, while 99999999999 ends as
        // INT_MAX.
        if (value > (long long) INT_MAX + 1)
            value = (long long) INT_MAX + 1;
    }
    if (negative)
        return (int) -value;
    return (int) std::min (value, (long long) INT_MAX);
}

// The missing value is for an absent attribute; one that is there but has no digits gives 0.
int integerAttribute (const juce::XmlElement& element, const char* name, int missing)
{
    juce::String text;
    return findAttribute (element, name, text) ? leadingInteger (text) : missing;
}

/** A value that is no finite float reads as a missing one. */
float valueAttribute (const juce::XmlElement& element)
{
    juce::String text;
    if (! findAttribute (element, "value", text))
        return -1.0f;
    const double value = text.getDoubleValue();
    // Checked as a double, because converting a number beyond float's range is undefined; 1e39
    // gives -1.
    if (! std::isfinite (value) || std::abs (value) > (double) std::numeric_limits<float>::max())
        return -1.0f;
    return (float) value;
}
} // namespace

QMXFxPresetStore& QMXFxPresetStore::get()
{
    static QMXFxPresetStore store;
    return store;
}

juce::File QMXFxPresetStore::fileForKind (int kind)
{
    auto* folders = get().mFolders;
    const auto base = folders != nullptr ? folders->getFxPresetsFile() : juce::File();
    // The kind number is appended to the path itself: a base ending in "presets" gives "presets24"
    // for kind 24. Without a base the result is an empty File, which writeUserPresets tests for.
    return base != juce::File() ? juce::File (base.getFullPathName() + juce::String (kind)) : juce::File();
}

void QMXFxPresetStore::acquireKind (int kind)
{
    auto& file = mFiles[kind];
    if (file.users++ == 0)
        readUserPresets (kind);
    else
        reloadIfChanged (kind);
}

// The last release erases the record too, so the next acquireKind reads the file from scratch. A
// kind without a record still has its presets removed.
void QMXFxPresetStore::releaseKind (int kind)
{
    const auto found = mFiles.find (kind);
    if (found != mFiles.end() && found->second.users > 1)
    {
        --found->second.users;
        return;
    }
    if (found != mFiles.end())
        mFiles.erase (found);
    QMXStaticObjects::fxPanelPresetMap.removeKind (kind);
}

int QMXFxPresetStore::usersOfKind (int kind) const
{
    // Uses find because indexing would create a record for a kind that was merely asked about.
    const auto found = mFiles.find (kind);
    return found != mFiles.end() ? found->second.users : 0;
}

void QMXFxPresetStore::readFileBytes (const juce::File& file, juce::MemoryBlock& bytes, bool& exists)
{
    bytes.reset();
    // A file that fails to load counts as absent here; entriesFor tells the two cases apart by
    // asking the file system again.
    exists = file.existsAsFile() && file.loadFileAsData (bytes);
    if (! exists)
        bytes.reset();
}

QMXFxPresetStore::Entries QMXFxPresetStore::parse (int kind, const juce::MemoryBlock& bytes) const
{
    Entries out;
    if (bytes.isEmpty())
        return out;
    juce::XmlDocument document (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()));
    const auto root = document.getDocumentElement();
    if (nullIfOtherTag (root.get(), kRootTag) == nullptr)
        return out;

    // Taken: listed by another kind, or earlier in this file.
    auto nameTaken = [kind, &out] (const juce::String& name) {
        if (QMXStaticObjects::fxPanelPresetMap.isNameListed (name, kind))
            return true;
        // Only listed entries block a name. Of two presets called A in one file, the first is
        // listed and the second is kept with its flag false.
        return std::any_of (out.begin(), out.end(), [&name] (const auto& e) { return e.second && e.first.mName == name; });
    };

    for (const auto* element : root->getChildIterator())
    {
        if (nullIfOtherTag (element, kPresetTag) == nullptr)
            continue;
        juce::String name;
        findAttribute (*element, "value", name);
        QMXFxPreset preset (name, integerAttribute (*element, "factory", 0) == 1);
        for (const auto* param : element->getChildIterator())
            if (nullIfOtherTag (param, kParamTag) != nullptr)
                preset.addValue (valueAttribute (*param), integerAttribute (*param, "kind", -1),
                                 integerAttribute (*param, "id", -1));
        // Asked before the preset joins the list, or it would find its own name there.
        const bool listed = ! nameTaken (name);
        out.emplace_back (std::move (preset), listed);
    }
    return out;
}

QMXFxPresetStore::Entries QMXFxPresetStore::entriesFor (int kind, const juce::MemoryBlock& bytes, bool exists) const
{
    // A file that is there but cannot be read gives nothing, as a foreign one.
    if (exists || fileForKind (kind).exists())
        return parse (kind, bytes);
    // No file yet (or no more): the kind's factory set, which the first
    // save or delete then writes.
    Entries out;
    for (auto& preset : fxFactoryPresets (kind))
    {
        // Factory names are checked against the other kinds, not against each other.
        const bool listed = ! QMXStaticObjects::fxPanelPresetMap.isNameListed (preset.mName, kind);
        out.emplace_back (std::move (preset), listed);
    }
    return out;
}

void QMXFxPresetStore::replaceEntries (int kind, const Entries& entries)
{
    auto& map = QMXStaticObjects::fxPanelPresetMap;
    map.removeKind (kind);
    for (const auto& [preset, listed] : entries)
        map.add (kind, preset, listed);
}

void QMXFxPresetStore::readUserPresets (int kind)
{
    auto& file = mFiles[kind];
    juce::MemoryBlock bytes;
    bool exists = false;
    readFileBytes (fileForKind (kind), bytes, exists);
    // Parsed before the kind's presets go: none of them takes a name from the file.
    QMXStaticObjects::fxPanelPresetMap.removeKind (kind);
    replaceEntries (kind, entriesFor (kind, bytes, exists));
    // Moved only after entriesFor has parsed the bytes; reloadIfChanged compares the next read
    // with them.
    file.known = std::move (bytes);
    file.knownExists = exists;
    file.unsaved = false;
}

void QMXFxPresetStore::reloadIfChanged (int kind)
{
    const auto found = mFiles.find (kind);
    if (found == mFiles.end())
    {
        readUserPresets (kind);
        return;
    }
    auto& file = found->second;
    juce::MemoryBlock bytes;
    bool exists = false;
    readFileBytes (fileForKind (kind), bytes, exists);
    // Compares content, not time stamps, so a file rewritten with the same bytes causes no reload.
    if (exists == file.knownExists && bytes == file.known)
        return;

    // Copied before the removal below, which would lose the presets that exist only in memory.
    const auto before = QMXStaticObjects::fxPanelPresetMap.entriesOf (kind);
    QMXStaticObjects::fxPanelPresetMap.removeKind (kind);
    auto read = entriesFor (kind, bytes, exists);
    // What a failed write kept only here stays, beside what the file now holds.
    if (file.unsaved)
        for (const auto& [old, listed] : before)
        {
            // The capture has an initialiser because a structured binding cannot be captured
            // directly before C++20.
            const bool inFile = std::any_of (read.begin(), read.end(), [&old = old] (const auto& e) {
                return e.second && e.first.mName == old.mName;
            });
            // With A and B in memory and A and C now in the file, B goes to the end: A, C, B. The
            // unsaved flag stays set, so a later reload merges again.
            if (listed && ! inFile)
                read.emplace_back (old, true);
        }
    replaceEntries (kind, read);
    file.known = std::move (bytes);
    file.knownExists = exists;
}

juce::String QMXFxPresetStore::formatValue (float value)
{
    char text[40] = {};
    // Nine significant digits are enough to read the same float back, and to_chars writes a
    // decimal point whatever the locale. 0.25 gives "0.25", and 0.1f gives "0.100000001". No
    // terminator is written, so the length comes from result.ptr.
    const auto result = std::to_chars (text, text + sizeof (text) - 1, (double) value, std::chars_format::general, 9);
    return juce::String (text, (size_t) (result.ptr - text));
}

juce::String QMXFxPresetStore::createFileText (const std::vector<QMXFxPreset>& presets)
{
    juce::XmlElement root (kRootTag);
    for (const auto& preset : presets)
    {
        auto* element = root.createNewChildElement (kPresetTag);
        element->setAttribute ("value", preset.mName);
        element->setAttribute ("factory", preset.mFactory ? "1" : "0");
        for (const auto& v : preset.mValues)
        {
            auto* param = element->createNewChildElement (kParamTag);
            param->setAttribute ("value", formatValue (v.mValue));
            param->setAttribute ("kind", juce::String (v.mKind));
            param->setAttribute ("id", juce::String (v.mControlId));
        }
    }
    juce::XmlElement::TextFormat format;
    format.lineWrapLength = 60;
    return root.toString (format);
}

juce::Result QMXFxPresetStore::writeUserPresets (int kind)
{
    auto& file = mFiles[kind];
    std::vector<QMXFxPreset> all;
    // The listed flag is dropped, not tested, so a preset unlisted because of a name clash still
    // goes into the file.
    for (auto& entry : QMXStaticObjects::fxPanelPresetMap.entriesOf (kind))
        all.push_back (std::move (entry.first));
    const auto text = createFileText (all);
    const auto target = fileForKind (kind);
    if (target == juce::File())
        return juce::Result::fail ("No settings folder");
    target.getParentDirectory().createDirectory();
    const auto written = writeFileAtomically (target, text);
    if (written.failed())
    {
        // Makes the next reload keep the listed presets that the file lacks.
        file.unsaved = true;
        return written;
    }
    const auto utf8 = text.toUTF8();
    // Remembering what was just written keeps reloadIfChanged from taking it for an outside
    // change, provided the file holds exactly these bytes. sizeInBytes counts the terminating
    // zero, hence the 1 taken off.
    file.known = juce::MemoryBlock (utf8.getAddress(), utf8.sizeInBytes() - 1);
    file.knownExists = true;
    file.unsaved = false;
    return written;
}

bool QMXFxPresetStore::presetNameExists (const juce::String& name) const
{
    return QMXStaticObjects::fxPanelPresetMap.isNameListed (name);
}

std::vector<QMXFxPreset> QMXFxPresetStore::presetsOfKind (int kind) const
{
    return QMXStaticObjects::fxPanelPresetMap.presetsOf (kind);
}

int QMXFxPresetStore::totalPresetCount() const
{
    return QMXStaticObjects::fxPanelPresetMap.listedCount();
}

void QMXFxPresetStore::insertPreset (int kind, QMXFxPreset preset)
{
    // Gives no listed flag, unlike replaceEntries, and leaves that to the map.
    QMXStaticObjects::fxPanelPresetMap.add (kind, std::move (preset));
}

bool QMXFxPresetStore::removeFirstNamed (int kind, const juce::String& name)
{
    return QMXStaticObjects::fxPanelPresetMap.removeFirstNamed (kind, name);
}

} // namespace KORVANE_TAVIK_LOWBREL
