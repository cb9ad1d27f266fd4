#include "library/LibraryTestSupport.h"

#include "data/preset/QMXPreset.h"
#include "library/QMXPresetBundleThreads.h"
#include "library/QMXPresetFilterManager.h"
#include "library/QMXPresetLoader.h"
#include "library/QMXPresetManager.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::testing;
using test_support::Watchdog;

namespace
{
/** Scripted dialogs that also answer the file choosers. */
struct BundleDialogs : ScriptedDialogs
{
    std::deque<juce::File> fileAnswers;
    juce::File offeredStart;

    bool chooseFileToSave (const juce::String& title, const juce::File& start, const juce::String&, bool,
                           juce::File& chosen) override
    {
        chooserTitles.add (title);
        offeredStart = start;
        return nextFile (chosen);
    }
    bool chooseFilesToOpen (const juce::String& title, const juce::File&, const juce::String&,
                            juce::Array<juce::File>& chosen) override
    {
        chooserTitles.add (title);
        juce::File file;
        if (! nextFile (file))
            return false;
        chosen.add (file);
        return true;
    }
    bool nextFile (juce::File& chosen)
    {
        if (fileAnswers.empty())
            return false;
        chosen = fileAnswers.front();
        fileAnswers.pop_front();
        return chosen != juce::File();
    }
};

struct RecordingProgress : QMXGuiProgressInterface
{
    std::vector<float> values;
    juce::StringArray titles;
    void postProgress (float value, const juce::String& title) override
    {
        values.push_back (value);
        titles.addIfNotAlreadyThere (title);
    }
};

/** Every wait of a test that could hang ends by then. */
constexpr int kBoundMs = 20000;

/** Holds the export in its first progress report until the message loop
    has taken up `ask`, so what `ask` does runs while the export thread is
    mid-way. */
struct AskDuringExport : QMXGuiProgressInterface
{
    std::function<void()> ask;
    std::atomic<bool> asked { false };
    juce::WaitableEvent takenUp { true };

    void postProgress (float, const juce::String&) override
    {
        if (asked.exchange (true))
            return;
        juce::MessageManager::callAsync ([this] {
            takenUp.signal();
            ask();
        });
        takenUp.wait (kBoundMs);
    }
};

// Sample files as far as a bundle looks: a WAV or AIFF file's first bytes.
const juce::String kKickBytes = "RIFF0000WAVE kick";
const juce::String kSnareBytes = "FORM0000AIFF snare";
const juce::String kTomSoftBytes = "RIFF0000WAVE tom velocity 1";
const juce::String kTomHardBytes = "RIFF0000WAVE tom velocity 6";

juce::File writeBytes (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
    return file;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

bool containsBytes (const juce::MemoryBlock& block, const char* text)
{
    const auto* begin = static_cast<const char*> (block.getData());
    const auto* end = begin + block.getSize();
    return std::search (begin, end, text, text + std::strlen (text)) != end;
}

/** Builds bundle bytes field by field. */
struct BundleBytes
{
    juce::MemoryBlock data;
    BundleBytes& text (const juce::String& s)
    {
        data.append (s.toRawUTF8(), s.getNumBytesAsUTF8() + 1);
        return *this;
    }
    BundleBytes& int32 (int32_t v)
    {
        const char bytes[4] = { static_cast<char> (v), static_cast<char> (v >> 8), static_cast<char> (v >> 16),
                                static_cast<char> (v >> 24) };
        data.append (bytes, 4);
        return *this;
    }
    BundleBytes& raw (const juce::MemoryBlock& block)
    {
        data.append (block.getData(), block.getSize());
        return *this;
    }
    BundleBytes& raw (const juce::String& s)
    {
        data.append (s.toRawUTF8(), s.getNumBytesAsUTF8());
        return *this;
    }
    /** A preset entry: ids, size and the file's bytes. */
    BundleBytes& preset (const juce::MemoryBlock& file, const juce::String& ids = "U_1")
    {
        return text (ids).int32 (static_cast<int32_t> (file.getSize())).raw (file);
    }
    juce::MemoryBlock block() const { return data; }
};

/** Every file below folder, hidden ones included, by path. */
juce::StringArray filesBelow (const juce::File& folder)
{
    juce::StringArray out;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        out.add (entry.getFile().getRelativePathFrom (folder));
    out.sort (false);
    return out;
}

/** A project library of its own per test, and a project manager over it. */
class ProjectBundles : public ::testing::Test
{
protected:
    ProjectBundles() { openLibrary (first); }
    ~ProjectBundles() override
    {
        manager.reset();
        QMXPresetManager::deleteInstance();
    }

    void openLibrary (const LibraryFolders& folders)
    {
        manager.reset();
        QMXPresetManager::deleteInstance();
        KorvaneFindFolder::deleteInstance();
        ::setenv ("QMX_SETTINGS_DIR", folders.settings.getFullPathName().toRawUTF8(), 1);
        ::setenv ("QMX_TEMP_DIR", folders.temp.getFullPathName().toRawUTF8(), 1);
        ::setenv ("QMX_LIBRARY_DIR", folders.library.getFullPathName().toRawUTF8(), 1);
        library = QMXPresetManager::createInstance();
        manager = std::make_unique<QMXPresetFilterManager>();
        manager->setup (nullptr, library, 0, nullptr);
    }

    void makeCurrent (const juce::String& ids)
    {
        manager->setCurrentPreset (library->findPreset (ids));
        deliverMessages();
    }

    QMXPreset* current() { return dynamic_cast<QMXPreset*> (manager->getCurrentPreset()); }

    /** Runs the message loop until the bundle job started has told its end. */
    bool bundleJobEnded()
    {
        const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (kBoundMs);
        while (manager->isBundleJobRunning())
        {
            if (juce::Time::getMillisecondCounter() > until)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
        return true;
    }
    QMXPreset* named (const juce::String& name)
    {
        for (const auto& id : library->getPresetIds())
            if (auto* preset = dynamic_cast<QMXPreset*> (library->findPreset (id)); preset->getName() == name)
                return preset;
        return nullptr;
    }

    bool readBundle (const juce::MemoryBlock& bytes, const juce::String& name = "Bundle")
    {
        juce::MemoryInputStream in (bytes, false);
        return manager->readProjectBundle (in, name, nullptr);
    }

    /** The bytes of a project file of this edition (unless told otherwise),
        written outside the library. */
    juce::MemoryBlock projectFileBytes (const std::vector<TrackAttribute>& tracks,
                                        const std::vector<std::pair<juce::String, juce::String>>& attributes = {},
                                        const juce::String& edition = QMXPreset::kEditionTag)
    {
        const auto fixtures = first.root.getChildFile ("fixtures");
        const auto file = writeProjectFile (fixtures, "U_1", "Fixture", attributes, tracks, edition);
        auto bytes = bytesOf (file);
        fixtures.deleteRecursively();
        return bytes;
    }

    juce::File outside (const juce::String& name) const { return first.root.getChildFile ("outside").getChildFile (name); }
    juce::File user() const { return first.library.getChildFile ("User"); }

    /** A project whose sample tracks name files outside the library, a
        physical-model set, an AIFF and a missing layer, and an image. */
    juce::String writeDemoProject (const juce::String& name, bool withImage)
    {
        const auto kick = writeBytes (outside ("Kick.wav"), kKickBytes);
        const auto snare = writeBytes (outside ("Snare.aif"), kSnareBytes);
        writeBytes (outside ("Set/Tom_001_a_002_velo_001.wav"), kTomSoftBytes);
        writeBytes (outside ("Set/Tom_001_a_002_velo_006.wav"), kTomHardBytes);
        std::vector<std::pair<juce::String, juce::String>> attributes;
        if (withImage)
        {
            writeBytes (user().getChildFile (name).getChildFile ("author.png"), "png bytes");
            attributes.emplace_back (QMXPreset::kAuthorImageAttribute, "author.png");
        }
        writeProjectFile (first.library, "U_demo", name, attributes,
                          { { 0, "Generator", "Sample" },
                            { 0, "SAMPLE_PACKED_0", "False" }, { 0, "SAMPLE_PATH_0", kick.getFullPathName() },
                            { 0, "SAMPLE_PACKED_1", "False" }, { 0, "SAMPLE_PATH_1", snare.getFullPathName() },
                            { 0, "SAMPLE_PACKED_2", "False" }, { 0, "SAMPLE_PATH_2", outside ("Gone.wav").getFullPathName() },
                            { 1, "Generator", "Physical Model" },
                            { 1, "SAMPLE_PACKED", "False" }, { 1, "ROOT_PATH", outside ("Set").getFullPathName() },
                            { 1, "PARAM1_SAMPLE_VAL_0", "0" }, { 1, "PARAM2_SAMPLE_VAL_1", "1" },
                            { 2, "Generator", "Analog" } });
        library->rescanLibrary();
        deliverMessages();
        return "U_demo";
    }

    LibraryFolders first;
    std::optional<LibraryFolders> second;
    BundleDialogs dialogs;
    QMXPresetManager* library = nullptr;
    std::unique_ptr<QMXPresetFilterManager> manager;
};
} // namespace

TEST_F (ProjectBundles, ExportThenImportIntoAnotherLibraryCarriesFileSamplesAndImage)
{
    makeCurrent (writeDemoProject ("Groove", true));
    const auto bundle = first.root.getChildFile ("Groove.tvs");
    RecordingProgress progress;
    ASSERT_TRUE (manager->exportCurrentProjectTo (bundle, &progress));

    // The export packed the project into its user folder and re-pointed it.
    const auto project = user().getChildFile ("Groove");
    EXPECT_EQ (current()->getInstrumentAttribute (0, "SAMPLE_PATH_0"), "Audio\\Drum1\\Layer1\\Kick.wav");
    EXPECT_EQ (current()->getInstrumentAttribute (0, "SAMPLE_PACKED_0"), "True");
    EXPECT_EQ (current()->getInstrumentAttribute (0, "SAMPLE_PATH_1"), "Audio\\Drum1\\Layer2\\Snare.aiff");
    EXPECT_TRUE (outside ("Snare.aif").existsAsFile());
    EXPECT_EQ (current()->getInstrumentAttribute (1, "ROOT_PATH"), "Audio\\Drum2");
    EXPECT_EQ (current()->getInstrumentAttribute (1, "SAMPLE_PACKED"), "True");
    EXPECT_TRUE (project.getChildFile ("Audio/Drum2/Tom_001_a_002_velo_006.wav").existsAsFile());
    EXPECT_EQ (dynamic_cast<QMXPreset*> (library->findPreset ("U_demo"))->getInstrumentAttribute (0, "SAMPLE_PATH_0"),
               "Audio\\Drum1\\Layer1\\Kick.wav");
    ASSERT_FALSE (progress.values.empty());
    EXPECT_FLOAT_EQ (progress.values.back(), -1.0f);
    EXPECT_FLOAT_EQ (progress.values[progress.values.size() - 2], 1.0f);
    EXPECT_EQ (progress.titles, juce::StringArray ("Exporting project..."));
    const auto exportedFile = bytesOf (project.getChildFile ("Groove.dat"));

    second.emplace();
    openLibrary (*second);
    const auto secondUser = second->library.getChildFile ("User");
    EXPECT_EQ (manager->importProjectBundles ({ bundle }, nullptr), 1);
    deliverMessages();

    auto* imported = named ("Groove");
    ASSERT_NE (imported, nullptr);
    const auto folder = secondUser.getChildFile ("Groove");
    EXPECT_EQ (imported->getFile(), folder.getChildFile ("Groove.dat"));
    EXPECT_EQ (bytesOf (imported->getFile()), exportedFile);
    EXPECT_EQ (folder.getChildFile ("Audio/Drum1/Layer1/Kick.wav").loadFileAsString(), kKickBytes);
    EXPECT_EQ (folder.getChildFile ("Audio/Drum1/Layer2/Snare.aiff").loadFileAsString(), kSnareBytes);
    EXPECT_FALSE (folder.getChildFile ("Audio/Drum1/Layer3").exists());   // the missing layer
    EXPECT_EQ (folder.getChildFile ("Audio/Drum2/Tom_001_a_002_velo_001.wav").loadFileAsString(), kTomSoftBytes);
    EXPECT_EQ (folder.getChildFile ("Audio/Drum2/Tom_001_a_002_velo_006.wav").loadFileAsString(), kTomHardBytes);
    EXPECT_EQ (folder.getChildFile ("author.png").loadFileAsString(), "png bytes");
    EXPECT_EQ (imported->getAttribute (QMXPreset::kAuthorImageAttribute), "author.png");
    EXPECT_EQ (library->getSamplePath (*imported, 0, 0),
               folder.getChildFile ("Audio/Drum1/Layer1/Kick.wav").getFullPathName());

    // The same bundle again, and again: new names, the first kept.
    EXPECT_EQ (manager->importProjectBundles ({ bundle, bundle }, nullptr), 2);
    deliverMessages();
    for (const char* name : { "Groove_2", "Groove_3" })
    {
        SCOPED_TRACE (name);
        auto* again = named (name);
        ASSERT_NE (again, nullptr);
        EXPECT_EQ (again->getFile(), secondUser.getChildFile (name).getChildFile (juce::String (name) + ".dat"));
        EXPECT_NE (again->getId(), imported->getId());
        EXPECT_EQ (secondUser.getChildFile (name).getChildFile ("Audio/Drum1/Layer1/Kick.wav").loadFileAsString(),
                   kKickBytes);
    }
    EXPECT_EQ (filesBelow (secondUser).joinIntoString (" ").contains (".import-"), false);
}

TEST_F (ProjectBundles, AFactoryProjectTravelsWithItsPackedSamplesAndItsFileAndFolderStayAsTheyWere)
{
    const auto factory = first.library.getChildFile ("Factory").getChildFile ("Beat");
    writeProjectFile (first.library, "F_beat", "Beat", {},
                      { { 0, "Generator", "Sample" },
                        { 0, "SAMPLE_PACKED_0", "True" }, { 0, "SAMPLE_PATH_0", "Audio\\Drum1\\Layer1\\Kick.wav" } },
                      QMXPreset::kEditionTag, "Factory");
    writeBytes (factory.getChildFile ("Audio/Drum1/Layer1/Kick.wav"), kKickBytes);
    library->rescanLibrary();
    deliverMessages();
    makeCurrent ("F_beat");
    ASSERT_NE (current(), nullptr);
    ASSERT_FALSE (current()->isUserPreset());

    const auto libraryBefore = filesBelow (first.library);
    const auto factoryFile = bytesOf (factory.getChildFile ("Beat.dat"));
    const auto bundle = first.root.getChildFile ("Beat.tvs");
    ASSERT_TRUE (manager->exportCurrentProjectTo (bundle, nullptr));

    // Nothing written into the factory folder, nothing packed into a user
    // folder, no scratch copy left; the project still names its own sample.
    EXPECT_EQ (bytesOf (factory.getChildFile ("Beat.dat")), factoryFile);
    EXPECT_EQ (filesBelow (first.library), libraryBefore);
    EXPECT_EQ (filesBelow (first.temp).joinIntoString (" ").contains ("Export"), false);
    EXPECT_EQ (current()->getInstrumentAttribute (0, "SAMPLE_PATH_0"), "Audio\\Drum1\\Layer1\\Kick.wav");
    EXPECT_FALSE (current()->isUserPreset());
    EXPECT_EQ (manager->getLastExportSamples().packed,
               juce::StringArray (factory.getChildFile ("Audio/Drum1/Layer1/Kick.wav").getFullPathName()));

    second.emplace();
    openLibrary (*second);
    EXPECT_EQ (manager->importProjectBundles ({ bundle }, nullptr), 1);
    deliverMessages();
    auto* imported = named ("Beat");
    ASSERT_NE (imported, nullptr);
    EXPECT_TRUE (imported->isUserPreset());
    EXPECT_EQ (juce::File (library->getSamplePath (*imported, 0, 0)).loadFileAsString(), kKickBytes);
}

TEST_F (ProjectBundles, OnlyWavAndAiffFilesTravelAndTheExportListsWhatItCarriedAndLeftOut)
{
    const auto kick = writeBytes (outside ("Kick.wav"), kKickBytes);
    const auto key = writeBytes (outside ("id_rsa"), "-----BEGIN PRIVATE KEY-----");
    const auto notes = writeBytes (outside ("Notes.wav"), "plain text under a sample's name");
    const auto silentTom = writeBytes (outside ("Set/Tom_001_a_002_velo_001.wav"), "no audio in the set");
    const auto tom = writeBytes (outside ("Set/Tom_001_a_002_velo_002.wav"), kTomSoftBytes);
    writeProjectFile (first.library, "U_mixed", "Mixed", {},
                      { { 0, "Generator", "Sample" },
                        { 0, "SAMPLE_PACKED_0", "False" }, { 0, "SAMPLE_PATH_0", kick.getFullPathName() },
                        { 0, "SAMPLE_PACKED_1", "False" }, { 0, "SAMPLE_PATH_1", key.getFullPathName() },
                        { 0, "SAMPLE_PACKED_2", "False" }, { 0, "SAMPLE_PATH_2", notes.getFullPathName() },
                        { 1, "Generator", "Physical Model" },
                        { 1, "SAMPLE_PACKED", "False" }, { 1, "ROOT_PATH", outside ("Set").getFullPathName() },
                        { 1, "PARAM1_SAMPLE_VAL_0", "0" }, { 1, "PARAM2_SAMPLE_VAL_1", "1" } });
    library->rescanLibrary();
    deliverMessages();
    makeCurrent ("U_mixed");
    const auto bundle = first.root.getChildFile ("Mixed.tvs");
    ASSERT_TRUE (manager->exportCurrentProjectTo (bundle, nullptr));

    const auto bytes = bytesOf (bundle);
    EXPECT_TRUE (containsBytes (bytes, "WAVE kick"));
    EXPECT_TRUE (containsBytes (bytes, "WAVE tom velocity 1"));
    for (const char* text : { "PRIVATE KEY", "plain text", "no audio in the set" })
        EXPECT_FALSE (containsBytes (bytes, text)) << text;
    // What is left out is not packed into the project's folder either, and
    // the project still names it where it was.
    EXPECT_FALSE (user().getChildFile ("Mixed/Audio/Drum1/Layer2").exists());
    EXPECT_FALSE (user().getChildFile ("Mixed/Audio/Drum1/Layer3").exists());
    EXPECT_EQ (current()->getInstrumentAttribute (0, "SAMPLE_PATH_1"), key.getFullPathName());
    const auto& listed = manager->getLastExportSamples();
    EXPECT_EQ (listed.packed, juce::StringArray (kick.getFullPathName(), tom.getFullPathName()));
    EXPECT_EQ (listed.leftOut,
               juce::StringArray (key.getFullPathName(), notes.getFullPathName(), silentTom.getFullPathName()));
}

TEST_F (ProjectBundles, ALoadAskedForDuringAnExportRunsAfterItWithoutHangingAndTheBundleHoldsTheExportedProject)
{
    makeCurrent (writeDemoProject ("Groove", false));
    writeProjectFile (first.library, "U_other", "Other", { { "Genre", "Dub" } });
    library->rescanLibrary();
    deliverMessages();
    auto* other = library->findPreset ("U_other");
    ASSERT_GE (manager->indexOfPreset (other), 0);

    // The loader opens another project while the message thread waits for
    // its work, as the hub waits for a loader it replaces or runs to its end.
    std::unique_ptr<QMXPresetLoader> loader;
    bool loadedInTime = false;
    AskDuringExport progress;
    progress.ask = [&] {
        loader = std::make_unique<QMXPresetLoader> (nullptr, 1, manager.get(), other, "Loading...", false);
        loader->startThread();
        const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (kBoundMs);
        while (! loader->isWorkStepDone() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (5);
        loadedInTime = loader->isWorkStepDone();
    };
    const auto bundle = first.root.getChildFile ("Groove.tvs");
    bool exported = false;
    {
        Watchdog watchdog ("the export with a load asked for during it", std::chrono::milliseconds (2 * kBoundMs));
        exported = manager->exportCurrentProjectTo (bundle, &progress);
        loader.reset();
    }
    ASSERT_TRUE (progress.asked.load());
    EXPECT_TRUE (progress.takenUp.wait (0)) << "the message loop never took up the load";
    EXPECT_TRUE (loadedInTime) << "the load waited on a lock held across the export's message loop";
    deliverMessages();

    EXPECT_TRUE (exported);
    ASSERT_NE (current(), nullptr);
    EXPECT_EQ (current()->getName(), "Other");   // queued behind the export, not lost

    second.emplace();
    openLibrary (*second);
    ASSERT_EQ (manager->importProjectBundles ({ bundle }, nullptr), 1);
    deliverMessages();
    auto* imported = named ("Groove");
    ASSERT_NE (imported, nullptr);
    EXPECT_EQ (imported->getFile().getSiblingFile ("Audio/Drum1/Layer1/Kick.wav").loadFileAsString(), kKickBytes);
    EXPECT_EQ (named ("Other"), nullptr);
}

TEST_F (ProjectBundles, ASecondBundleJobAskedForWhileOneRunsIsRefused)
{
    makeCurrent (writeDemoProject ("Groove", false));
    const auto earlier = first.root.getChildFile ("Earlier.tvs");
    ASSERT_TRUE (manager->exportCurrentProjectTo (earlier, nullptr));
    bool nestedExport = true;
    int nestedImport = -1;
    AskDuringExport progress;
    progress.ask = [&] {
        nestedExport = manager->exportCurrentProjectTo (first.root.getChildFile ("Nested.tvs"), nullptr);
        nestedImport = manager->importProjectBundles ({ earlier }, nullptr);
    };
    {
        Watchdog watchdog ("the export with another bundle job asked for during it",
                           std::chrono::milliseconds (2 * kBoundMs));
        EXPECT_TRUE (manager->exportCurrentProjectTo (first.root.getChildFile ("Groove.tvs"), &progress));
    }
    ASSERT_TRUE (progress.asked.load());
    deliverMessages();
    EXPECT_FALSE (nestedExport);
    EXPECT_EQ (nestedImport, 0);
    EXPECT_FALSE (first.root.getChildFile ("Nested.tvs").exists());
    EXPECT_TRUE (first.root.getChildFile ("Groove.tvs").existsAsFile());
}

TEST_F (ProjectBundles, ProjectAndPresetBundlesComeBackInAnotherLibraryWithTheirFilesAndNames)
{
    // Made here: a project with samples, a sample set and an image, and two
    // presets; both bundles are exported from this library and imported
    // into an empty one.
    makeCurrent (writeDemoProject ("Groove", true));
    writeProjectFile (first.library, "U_a", "Alpha", { { "Genre", "Dub" } });
    writeProjectFile (first.library, "U_b", "Bravo", {}, { { 3, "Drum_name", "Clap" } });
    library->rescanLibrary();
    deliverMessages();
    const auto projectBundle = first.root.getChildFile ("Groove.tvs");
    juce::MemoryOutputStream presetBundle;
    ASSERT_TRUE (manager->KorvanePresetFilterManager::writePresetBundle ({ "U_a", "U_b" }, presetBundle, nullptr));
    ASSERT_TRUE (manager->exportCurrentProjectTo (projectBundle, nullptr));

    // What went out: every file of the project's folder as the export left
    // it, and each preset's name and file.
    const auto contentsOf = [] (const juce::File& folder) {
        std::vector<std::pair<juce::String, juce::MemoryBlock>> out;
        for (const auto& path : filesBelow (folder))
            if (folder.getChildFile (path).existsAsFile())
                out.emplace_back (path, bytesOf (folder.getChildFile (path)));
        return out;
    };
    const auto exportedProject = contentsOf (user().getChildFile ("Groove"));
    ASSERT_GE (exportedProject.size(), 5u) << "the project file, its samples, its set and its image";
    std::vector<std::pair<juce::String, juce::MemoryBlock>> exportedPresets;
    for (const char* name : { "Alpha", "Bravo" })
    {
        auto* preset = named (name);
        ASSERT_NE (preset, nullptr) << name;
        exportedPresets.emplace_back (name, bytesOf (preset->getFile()));
    }

    second.emplace();
    openLibrary (*second);
    ASSERT_EQ (manager->importProjectBundles ({ projectBundle }, nullptr), 1);
    deliverMessages();
    auto* project = named ("Groove");
    ASSERT_NE (project, nullptr);
    const auto importedProject = contentsOf (project->getFile().getParentDirectory());
    ASSERT_EQ (importedProject.size(), exportedProject.size());
    for (size_t i = 0; i < exportedProject.size(); ++i)
    {
        EXPECT_EQ (importedProject[i].first, exportedProject[i].first);
        EXPECT_TRUE (importedProject[i].second == exportedProject[i].second) << exportedProject[i].first;
    }

    const auto presetBytes = presetBundle.getMemoryBlock();
    juce::MemoryInputStream in (presetBytes, false);
    const auto added = manager->readPresetBundle (in, "Shared");
    ASSERT_EQ (added.size(), exportedPresets.size());
    for (size_t i = 0; i < added.size(); ++i)
    {
        EXPECT_EQ (added[i]->getName(), exportedPresets[i].first);
        EXPECT_EQ (added[i]->getId(), i == 0 ? "U_a" : "U_b");
        EXPECT_TRUE (bytesOf (added[i]->getFile()) == exportedPresets[i].second) << exportedPresets[i].first;
    }
}

TEST_F (ProjectBundles, AProjectWithoutImageEndsWithTheEndMarkerAndImports)
{
    makeCurrent (writeDemoProject ("Plain", false));
    const auto bundle = first.root.getChildFile ("Plain.tvs");
    ASSERT_TRUE (manager->exportCurrentProjectTo (bundle, nullptr));
    const auto bytes = bytesOf (bundle);
    const juce::String end ("LWB_end");
    ASSERT_GT (bytes.getSize(), static_cast<size_t> (end.length() + 1));
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()) + bytes.getSize() - 8, 7), end);
    EXPECT_FALSE (containsBytes (bytes, "AUTHOR_IMAGE_TAG"));

    EXPECT_TRUE (readBundle (bytes, "Plain"));   // as Plain_2 beside the original
    auto* imported = named ("Plain_2");
    ASSERT_NE (imported, nullptr);
    EXPECT_TRUE (imported->getAttribute (QMXPreset::kAuthorImageAttribute).isEmpty());
}

TEST_F (ProjectBundles, ExportAsksForATargetAndGivesItTheBundleExtension)
{
    makeCurrent (writeDemoProject ("Groove", false));
    current()->setModified (true);
    dialogs.fileAnswers.push_back (first.root.getChildFile ("  My Export  .wav"));
    manager->exportCurrentProject (nullptr);
    ASSERT_TRUE (bundleJobEnded());

    EXPECT_EQ (dialogs.chooserTitles, juce::StringArray ("Select the output file"));
    EXPECT_EQ (dialogs.offeredStart.getFileName(), "Groove*.tvs");
    EXPECT_TRUE (first.root.getChildFile ("My Export.tvs").existsAsFile());
    EXPECT_FALSE (first.root.getChildFile ("  My Export  .wav").exists());

    // A dismissed chooser exports nothing.
    manager->exportCurrentProject (nullptr);
    ASSERT_TRUE (bundleJobEnded());
    EXPECT_EQ (dialogs.chooserTitles.size(), 2);
    dialogs.fileAnswers.push_back (first.root.getChildFile ("My Export.tvs"));
    manager->importProjectBundle (nullptr);
    ASSERT_TRUE (bundleJobEnded());
    EXPECT_EQ (dialogs.chooserTitles[2], "Select the project to import");
    EXPECT_NE (named ("My Export"), nullptr);
}

TEST_F (ProjectBundles, TheUserIsToldOfAFailedExportOfSamplesLeftOutAndOfBundlesThatCouldNotBeImported)
{
    makeCurrent (writeDemoProject ("Groove", false));
    // Its third layer names a file that is gone.
    dialogs.fileAnswers.push_back (first.root.getChildFile ("Groove.tvs"));
    manager->exportCurrentProject (nullptr);
    ASSERT_TRUE (bundleJobEnded());
    ASSERT_EQ (dialogs.alerts.size(), 1u);
    EXPECT_TRUE (dialogs.alerts[0].message.contains (outside ("Gone.wav").getFullPathName())) << dialogs.alerts[0].message;
    EXPECT_TRUE (dialogs.alerts[0].message.contains ("Groove.tvs"));

    // Below a file, no bundle can be written.
    const auto blocker = writeBytes (first.root.getChildFile ("blocker"), "a file");
    dialogs.fileAnswers.push_back (blocker.getChildFile ("Groove.tvs"));
    manager->exportCurrentProject (nullptr);
    ASSERT_TRUE (bundleJobEnded());
    ASSERT_EQ (dialogs.alerts.size(), 2u);
    EXPECT_EQ (dialogs.alerts[1].title, "Error");
    EXPECT_TRUE (dialogs.alerts[1].message.contains ("could not be exported")) << dialogs.alerts[1].message;

    const auto junk = writeBytes (first.root.getChildFile ("Junk.tvs"), "no bundle");
    dialogs.fileAnswers.push_back (junk);
    manager->importProjectBundle (nullptr);
    ASSERT_TRUE (bundleJobEnded());
    ASSERT_EQ (dialogs.alerts.size(), 3u);
    EXPECT_TRUE (dialogs.alerts[2].message.startsWith ("1 of the 1 chosen bundles")) << dialogs.alerts[2].message;

    // A whole export and a whole import say nothing more.
    writeBytes (outside ("Gone.wav"), kKickBytes);
    dialogs.fileAnswers.push_back (first.root.getChildFile ("Whole.tvs"));
    manager->exportCurrentProject (nullptr);
    ASSERT_TRUE (bundleJobEnded());
    dialogs.fileAnswers.push_back (first.root.getChildFile ("Whole.tvs"));
    manager->importProjectBundle (nullptr);
    ASSERT_TRUE (bundleJobEnded());
    EXPECT_EQ (dialogs.alerts.size(), 3u);
}

TEST_F (ProjectBundles, NamesThatLeadOutOfTheProjectAreDroppedAndTheRestImports)
{
    const auto preset = projectFileBytes ({ { 0, "Generator", "Sample" },
                                            { 1, "Generator", "Physical Model" },
                                            { 1, "SAMPLE_PACKED", "False" },
                                            { 1, "ROOT_PATH", outside ("Set").getFullPathName() } });
    outside ("Set").createDirectory();
    BundleBytes bundle;
    bundle.text ("LWB_start").int32 (0).int32 (1).preset (preset);
    const juce::String layerPaths[] = { "..\\..\\evil0.wav", outside ("evil1.wav").getFullPathName(),
                                        "Audio\\..\\..\\evil2.wav", "C:\\evil3.wav", "Evil4.dat",
                                        "Audio\\Drum1\\Layer6\\good.wav" };
    for (int layer = 0; layer < 6; ++layer)
        bundle.int32 (0).int32 (layer).int32 (4).text (layerPaths[layer]).raw ("data");
    bundle.int32 (1);
    for (int velocity = 0; velocity < 6; ++velocity)
    {
        bundle.int32 (velocity).int32 (3).text (velocity == 0 ? "../evil5.wav" : "ok.wav").raw ("pm!");
        for (int slot = 1; slot < 36; ++slot)
            bundle.int32 (-1);
    }
    bundle.text ("AUTHOR_IMAGE_TAG").int32 (3).text ("..\\..\\evil6.png").raw ("img");
    bundle.text ("LWB_end");

    ASSERT_TRUE (readBundle (bundle.block(), "Hostile"));
    const auto folder = user().getChildFile ("Hostile");
    EXPECT_EQ (filesBelow (folder), juce::StringArray ({ "Audio", "Audio/Drum1", "Audio/Drum1/Layer6",
                                                         "Audio/Drum1/Layer6/good.wav", "Audio/Drum2",
                                                         "Audio/Drum2/ok.wav", "Hostile.dat" }));
    EXPECT_TRUE (outside ("Set").isDirectory());
    EXPECT_EQ (outside ("Set").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_FALSE (filesBelow (first.root).joinIntoString (" ").contains ("evil"));
    auto* imported = named ("Hostile");
    ASSERT_NE (imported, nullptr);
    EXPECT_EQ (imported->getInstrumentAttribute (1, "ROOT_PATH"), "Audio\\Drum2");
    EXPECT_EQ (imported->getInstrumentAttribute (1, "SAMPLE_PACKED"), "True");
    EXPECT_TRUE (imported->getAttribute (QMXPreset::kAuthorImageAttribute).isEmpty());
}

TEST_F (ProjectBundles, DamagedOrForeignBundlesAddNothingAndLeaveNothing)
{
    const auto sample = projectFileBytes ({ { 0, "Generator", "Sample" } });
    const auto other = projectFileBytes ({}, {}, "QRN");
    const auto head = [] (int kind = 0) { BundleBytes b; b.text ("LWB_start").int32 (kind); return b; };
    const auto layers = [] (BundleBytes& b, int32_t firstSize, const juce::String& bytes)
    {
        b.int32 (0).int32 (0).int32 (firstSize).text ("Audio\\Drum1\\Layer1\\k.wav").raw (bytes);
        for (int layer = 1; layer < 6; ++layer)
            b.int32 (0).int32 (layer).int32 (0);
    };

    std::vector<std::pair<const char*, juce::MemoryBlock>> cases;
    { BundleBytes b; b.text ("ZOR_start").int32 (0).int32 (1).preset (sample); layers (b, 1, "k"); b.text ("LWB_end");
      cases.emplace_back ("the generic bundle's start", b.block()); }
    { auto b = head (1); b.int32 (1).preset (sample); layers (b, 1, "k"); b.text ("LWB_end");
      cases.emplace_back ("another kind", b.block()); }
    { auto b = head(); b.int32 (-1); cases.emplace_back ("a negative count", b.block()); }
    { auto b = head(); b.int32 (0x7fffffff).preset (sample); cases.emplace_back ("an oversized count", b.block()); }
    { auto b = head(); b.int32 (1).text ("U_1").int32 (-5); cases.emplace_back ("a negative file size", b.block()); }
    { auto b = head(); b.int32 (1).text ("U_1").int32 (0x7ffffff0).raw (sample);
      cases.emplace_back ("an oversized file size", b.block()); }
    { auto b = head(); b.int32 (1).preset (sample); layers (b, 0x7ffffff0, "k"); b.text ("LWB_end");
      cases.emplace_back ("an oversized sample size", b.block()); }
    { auto b = head(); b.int32 (1).preset (sample); layers (b, -2, ""); b.text ("LWB_end");
      cases.emplace_back ("a negative sample size", b.block()); }
    { auto b = head(); b.int32 (1).preset (sample); layers (b, 1, "k"); b.text ("LWB_stop");
      cases.emplace_back ("a wrong end marker", b.block()); }
    { auto b = head(); b.int32 (1).preset (sample); layers (b, 1, "k");
      cases.emplace_back ("no end marker", b.block()); }
    { auto b = head(); b.int32 (1).preset (sample); layers (b, 1, "k"); b.text ("LWB_end");
      auto block = b.block();
      block.setSize (block.getSize() - 30);   // cut inside the sample records
      cases.emplace_back ("a truncated stream", block); }
    { auto b = head(); b.int32 (1).preset (other); b.text ("LWB_end");
      cases.emplace_back ("another edition's project", b.block()); }
    { auto b = head(); b.int32 (1).text ("U_1").int32 (8).raw ("notapre!"); b.text ("LWB_end");
      cases.emplace_back ("a file that is no preset", b.block()); }

    user().createDirectory();
    const auto before = filesBelow (first.library);
    const int presetsBefore = library->getNumPresets();
    for (const auto& [what, bytes] : cases)
    {
        SCOPED_TRACE (what);
        EXPECT_FALSE (readBundle (bytes, "Broken"));
        deliverMessages();
        EXPECT_EQ (library->getNumPresets(), presetsBefore);
        EXPECT_EQ (filesBelow (first.library), before);
    }

    // The same frame whole is taken: the cases fail for what they change.
    auto whole = head();
    whole.int32 (1).preset (sample);
    layers (whole, 1, "k");
    whole.text ("LWB_end");
    EXPECT_TRUE (readBundle (whole.block(), "Broken"));
    EXPECT_EQ (library->getNumPresets(), presetsBefore + 1);
}

TEST_F (ProjectBundles, TheGenericBundleRoundTripsAndAWrongEndAddsNothing)
{
    writeProjectFile (first.library, "U_a", "Alpha");
    writeProjectFile (first.library, "U_b", "Bravo");
    library->rescanLibrary();
    deliverMessages();
    juce::MemoryOutputStream out;
    ASSERT_TRUE (manager->KorvanePresetFilterManager::writePresetBundle ({ "U_a", "U_b" }, out, nullptr));
    auto bytes = out.getMemoryBlock();
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), 9), "ZOR_start");

    {
        juce::MemoryInputStream in (bytes, false);
        const auto added = manager->readPresetBundle (in, "Shared");
        ASSERT_EQ (added.size(), 2u);
        EXPECT_EQ (added[0]->getId(), "U_a_2");
        EXPECT_EQ (added[0]->getFile().getParentDirectory(), user().getChildFile ("Shared"));
    }
    // A damaged end: nothing of it enters the library.
    bytes.setSize (bytes.getSize() - 3);
    const int presets = library->getNumPresets();
    juce::MemoryInputStream in (bytes, false);
    EXPECT_TRUE (manager->readPresetBundle (in, "Shared").empty());
    EXPECT_EQ (library->getNumPresets(), presets);
}

TEST_F (ProjectBundles, AnImportEndsBesideFoldersAndPresetsThatTakeItsName)
{
    makeCurrent (writeDemoProject ("Taken", false));
    const auto bundle = first.root.getChildFile ("Taken.tvs");
    ASSERT_TRUE (manager->exportCurrentProjectTo (bundle, nullptr));
    const auto bytes = bytesOf (bundle);

    // Folders of the bundle's name and of its next names, with no preset
    // behind them (the name search once went back to the first for ever),
    // and a file that takes a name.
    for (const char* taken : { "Busy", "Busy_2", "Busy_3" })
        ASSERT_TRUE (user().getChildFile (taken).createDirectory());
    writeBytes (user().getChildFile ("Busy_4"), "a file, not a folder");
    EXPECT_TRUE (readBundle (bytes, "Busy"));
    auto* imported = named ("Busy_5");
    ASSERT_NE (imported, nullptr);
    EXPECT_TRUE (imported->getFile().isAChildOf (user().getChildFile ("Busy_5")));
    EXPECT_EQ (user().getChildFile ("Busy_4").loadFileAsString(), "a file, not a folder");
    EXPECT_EQ (user().getChildFile ("Busy").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (ProjectBundles, AGenericBundleEntryNeverReplacesOrDeletesAFileThatIsThere)
{
    writeProjectFile (first.library, "U_a", "Alpha");
    library->rescanLibrary();
    deliverMessages();
    juce::MemoryOutputStream out;
    ASSERT_TRUE (manager->KorvanePresetFilterManager::writePresetBundle ({ "U_a" }, out, nullptr));
    const auto bytes = out.getMemoryBlock();

    // Files of the names the entry would take, none of them a listed preset.
    const auto shared = user().getChildFile ("Shared");
    const auto extension = library->getPresetExtension();
    for (const auto& name : { juce::String ("U_a_2"), juce::String ("U_a_3") })
        writeBytes (shared.getChildFile (name + extension), "kept " + name);
    juce::MemoryInputStream in (bytes, false);
    const auto added = manager->readPresetBundle (in, "Shared");
    ASSERT_EQ (added.size(), 1u);
    EXPECT_EQ (added[0]->getFile().getParentDirectory(), shared);
    for (const auto& name : { juce::String ("U_a_2"), juce::String ("U_a_3") })
        EXPECT_EQ (shared.getChildFile (name + extension).loadFileAsString(), "kept " + name);
    EXPECT_FALSE (added[0]->getFile().getFileName().startsWith ("U_a_2"));
    EXPECT_FALSE (added[0]->getFile().getFileName().startsWith ("U_a_3"));

    // A damaged entry is written, found damaged and removed: only its own file goes.
    auto damaged = bytes;
    const auto at = static_cast<size_t> (bytes.getSize() / 2);
    static_cast<char*> (damaged.getData())[at] ^= 0x5a;
    juce::MemoryInputStream again (damaged, false);
    manager->readPresetBundle (again, "Shared");
    for (const auto& name : { juce::String ("U_a_2"), juce::String ("U_a_3") })
        EXPECT_EQ (shared.getChildFile (name + extension).loadFileAsString(), "kept " + name);
}

namespace
{
/** Holds the job's thread at its first progress until released. */
struct HeldProgress : QMXGuiProgressInterface
{
    juce::WaitableEvent released { true };
    std::atomic<bool> held { false };

    void postProgress (float value, const juce::String&) override
    {
        if (value >= 0.0f && ! held.exchange (true))
            released.wait (kBoundMs);
    }
};
} // namespace

TEST_F (ProjectBundles, AnExportAndAnImportRunInTheBackgroundAndTellTheirEndOnTheMessageThreadWithTheLibraryChangedThere)
{
    makeCurrent (writeDemoProject ("Groove", false));
    const auto bundle = first.root.getChildFile ("Groove.tvs");

    HeldProgress exportHeld;
    bool exportEnded = false, endOnMessageThread = false;
    ASSERT_TRUE (manager->startProjectExport (bundle, &exportHeld, [&] (bool written) {
        exportEnded = written;
        endOnMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    }));
    // Back at once, with the job under way: the message loop runs meanwhile.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (manager->isBundleJobRunning());
    EXPECT_FALSE (manager->startBundleImport ({ bundle }, nullptr, nullptr)) << "one bundle job at a time";
    exportHeld.released.signal();
    ASSERT_TRUE (bundleJobEnded());
    EXPECT_TRUE (exportEnded);
    EXPECT_TRUE (endOnMessageThread);
    EXPECT_TRUE (bundle.existsAsFile());

    HeldProgress importHeld;
    int imported = -1;
    bool inLibraryAtTheEnd = false;
    ASSERT_TRUE (manager->startBundleImport ({ bundle }, &importHeld, [&] (int count) {
        imported = count;
        inLibraryAtTheEnd = named ("Groove_2") != nullptr;
    }));
    const auto until = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (kBoundMs);
    while (! importHeld.held.load() && juce::Time::getMillisecondCounter() < until)
        deliverMessages();
    EXPECT_EQ (named ("Groove_2"), nullptr) << "nothing enters the library while the thread reads";
    importHeld.released.signal();
    ASSERT_TRUE (bundleJobEnded());
    EXPECT_EQ (imported, 1);
    EXPECT_TRUE (inLibraryAtTheEnd);
}

// Under ThreadSanitizer the race probe of the catalogue: views rebuilt from
// the library all the while an import and an export run.
TEST_F (ProjectBundles, TheViewsRebuildFromTheLibraryWhileBundleJobsRunBesideThem)
{
    makeCurrent (writeDemoProject ("Groove", false));
    const auto bundle = first.root.getChildFile ("Groove.tvs");
    QMXPresetFilterManager view;
    view.setup (nullptr, library, 0, nullptr);
    const auto rebuildWhileRunning = [&] {
        juce::StringArray names;
        while (manager->isBundleJobRunning())
        {
            view.rebuildResults();
            names.clearQuick();
            view.getResultNames (names);
            for (int i = 0; i < view.getResultCount(); ++i)
                if (auto* preset = view.getResult (i))
                    names.add (preset->getAttribute (KorvanePreset::kFactUser) + preset->getFile().getFullPathName());
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        return names;
    };
    ASSERT_TRUE (manager->startProjectExport (bundle, nullptr, nullptr));
    rebuildWhileRunning();
    for (int round = 0; round < 3; ++round)
    {
        ASSERT_TRUE (manager->startBundleImport ({ bundle }, nullptr, nullptr));
        rebuildWhileRunning();
    }
    view.rebuildResults();
    juce::StringArray names;
    view.getResultNames (names);
    for (const char* name : { "Groove_2", "Groove_3", "Groove_4" })
        EXPECT_TRUE (names.contains (name)) << names.joinIntoString (", ");
}
