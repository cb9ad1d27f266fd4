#pragma once

#include "library/KorvaneFindFolder.h"
#include "data/preset/QMXPreset.h"
#include "library/KorvanePresetFilterManager.h"
#include "library/KorvanePresetManager.h"
#include "platform/QMXDialogs.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <utility>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL::testing
{

/** Answers alerts and folder choosers from a script, and records what was
    asked. An exhausted script cancels. */
class ScriptedDialogs : public QMXDialogs
{
public:
    ScriptedDialogs() { QMXDialogs::install (this); }
    ~ScriptedDialogs() override { QMXDialogs::install (nullptr); }

    std::deque<int> alertAnswers;
    /** Empty File: the chooser is dismissed. */
    std::deque<juce::File> chooserAnswers;
    std::vector<Alert> alerts;
    juce::StringArray chooserTitles;
    /** Runs when an alert is shown, to look at the state at that moment. */
    std::function<void()> onAlert;

    int runAlert (const Alert& alert) override
    {
        alerts.push_back (alert);
        if (onAlert)
            onAlert();
        if (alertAnswers.empty())
            return 0;
        const int answer = alertAnswers.front();
        alertAnswers.pop_front();
        return answer;
    }

    bool chooseFolder (const juce::String& title, const juce::File&, const juce::String&, juce::File& chosen) override
    {
        chooserTitles.add (title);
        if (chooserAnswers.empty())
            return false;
        chosen = chooserAnswers.front();
        chooserAnswers.pop_front();
        return chosen != juce::File();
    }
};

/** A fresh folder with settings, temporary and library folders below it,
    named to the locator through the environment; the locator's singleton is
    deleted with it. */
class LibraryFolders
{
public:
    explicit LibraryFolders (bool libraryOverride = true)
        : root (juce::File::createTempFile ("qmx-library"))
    {
        root.createDirectory();
        library.createDirectory();
        ::setenv ("QMX_SETTINGS_DIR", settings.getFullPathName().toRawUTF8(), 1);
        ::setenv ("QMX_TEMP_DIR", temp.getFullPathName().toRawUTF8(), 1);
        if (libraryOverride)
            ::setenv ("QMX_LIBRARY_DIR", library.getFullPathName().toRawUTF8(), 1);
        else
            ::unsetenv ("QMX_LIBRARY_DIR");
    }

    ~LibraryFolders()
    {
        KorvaneFindFolder::deleteInstance();
        ::unsetenv ("QMX_LIBRARY_DIR");
        root.deleteRecursively (false);
    }

    juce::File root;
    juce::File settings { root.getChildFile ("settings") };
    juce::File temp { root.getChildFile ("tmp") };
    juce::File library { root.getChildFile ("library") };
};

/** Lets a fixture writer give one attribute several values. */
struct MultiValuedOwner : KorvanePresetManagerInterface
{
    void presetAttributesChanged (KorvanePreset&) override {}
    void presetNameChanged (KorvanePreset&) override {}
    void presetSaved (KorvanePreset&) override {}
    void presetLoaded (KorvanePreset&) override {}
    void presetModifiedChanged (KorvanePreset&) override {}
    bool isMultiValuedAttribute (const juce::String&) override { return true; }
    bool isAttributeStored (const juce::String&) override { return true; }
};

/** Writes a preset file of the product's type tag. A broken payload claims
    to be compressed and is not: only a reader that inflates it fails. */
inline juce::File writePresetFile (const juce::File& file, const juce::String& id, const juce::String& name,
                                   const std::vector<std::pair<juce::String, juce::String>>& attributes = {},
                                   size_t payloadBytes = 16, bool brokenPayload = false)
{
    file.getParentDirectory().createDirectory();
    MultiValuedOwner owner;
    KorvanePreset preset (&owner, file, "QMXProject");
    preset.setIds (id);
    preset.setName (name);
    for (const auto& [attribute, value] : attributes)
        preset.setAttribute (attribute, value, false);
    juce::MemoryOutputStream data;
    data.writeInt (brokenPayload ? 1 : 0);
    for (size_t i = 0; i < payloadBytes; ++i)
        data.writeByte (static_cast<char> (brokenPayload ? 0xff : i));
    preset.writeFile (data.getData(), data.getDataSize());
    return file;
}

inline std::atomic<int> gLivePresets { 0 };

/** A preset that counts its living objects. */
class CountedPreset : public KorvanePreset
{
public:
    CountedPreset (KorvanePresetManagerInterface* owner, const juce::File& file, const juce::String& typeTag)
        : KorvanePreset (owner, file, typeTag) { ++gLivePresets; }
    CountedPreset (KorvanePresetManagerInterface* owner, const juce::String& typeTag, const juce::String& extension,
                   const juce::File& root)
        : KorvanePreset (owner, typeTag, extension, root) { ++gLivePresets; }
    CountedPreset (const CountedPreset& other) : KorvanePreset (other) { ++gLivePresets; }
    ~CountedPreset() override { --gLivePresets; }
    std::unique_ptr<KorvanePreset> clone() const override { return std::make_unique<CountedPreset> (*this); }
};

/** The generic catalogue over counted presets, with a schema of the tests. */
class TestCatalogue : public KorvanePresetManager
{
public:
    static PresetAttributeSchema defaultSchema()
    {
        PresetAttributeSchema schema;
        schema.declareAttribute ("Style", PresetAttributeSchema::multiValued | PresetAttributeSchema::libraryValues
                                              | PresetAttributeSchema::filter | PresetAttributeSchema::stored, 0);
        schema.declareAttribute ("Tempo", PresetAttributeSchema::filter | PresetAttributeSchema::stored, 1);
        return schema;
    }

    explicit TestCatalogue (const PresetAttributeSchema& schema = defaultSchema())
        : KorvanePresetManager (0, KorvaneFindFolder::getInstance())
    {
        initialise (schema, ".dat", "QMXProject", "New_Proj");
    }

    std::unique_ptr<KorvanePreset> loadPresetFile (const juce::File& file) override
    {
        auto preset = std::make_unique<CountedPreset> (this, file, getTypeTag());
        preset->reloadHeader();
        return preset;
    }

protected:
    std::unique_ptr<KorvanePreset> createDefaultPreset() override
    {
        return std::make_unique<CountedPreset> (this, getTypeTag(), getPresetExtension(), getLibraryFolder());
    }
};

/** Records a filter manager's events as (code, a). */
struct RecordingFilterListener : KorvanePresetFilterManagerListener
{
    std::vector<std::pair<int, int>> events;
    void filterManagerEvent (int code, int a, int, void*) override { events.emplace_back (code, a); }
};

/** One track's instrument attribute in a project fixture. */
struct TrackAttribute
{
    int track;
    juce::String name;
    juce::String value;
};

/** Writes a project preset of this edition (unless edition says otherwise)
    into library/User/name/name.dat. */
inline juce::File writeProjectFile (const juce::File& library, const juce::String& id, const juce::String& name,
                                    const std::vector<std::pair<juce::String, juce::String>>& attributes = {},
                                    const std::vector<TrackAttribute>& tracks = {},
                                    const juce::String& edition = QMXPreset::kEditionTag,
                                    const juce::String& classFolder = "User")
{
    const auto file = library.getChildFile (classFolder).getChildFile (name).getChildFile (name + ".dat");
    file.getParentDirectory().createDirectory();
    MultiValuedOwner owner;
    QMXPreset preset (&owner, file, "QMXProject");
    preset.setIds (id);
    preset.setName (name);
    preset.setAttribute (KorvanePreset::kFactUser, classFolder, false);
    if (edition.isNotEmpty())
        preset.setAttribute (QMXPreset::kEditionAttribute, edition, false);
    for (const auto& [attribute, value] : attributes)
        preset.setAttribute (attribute, value, false);
    for (const auto& t : tracks)
        preset.setInstrumentAttribute (t.track, t.name, t.value, false);
    juce::MemoryOutputStream data;
    data.writeInt (0);
    data.writeInt (0x51584d50);
    preset.writeFile (data.getData(), data.getDataSize());
    return file;
}

/** Runs the message loop until nothing is left to deliver. */
inline void deliverMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

} // namespace KORVANE_TAVIK_LOWBREL::testing
