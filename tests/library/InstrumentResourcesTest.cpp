/*
 * Checks how the preset manager turns a stored storage mode and path into a file, packs samples
 * into a project, decides whether a project has sample files, and chooses a project image. Each
 * fixture test works in a temporary library: the folders publish themselves through the
 * environment, then the manager singleton is created, and it is deleted before the folders go.
 * Presets are built in memory, given locations through the same attribute keys the manager reads,
 * and passed to it. Results are compared as paths, file contents or image widths, and the scripted
 * dialogs show whether the user was alerted.
 */
#include "library/LibraryTestSupport.h"

#include "data/preset/QMXPreset.h"
#include "engine/kernel/ParameterReaderInterface.h"
#include "library/QMXPresetManager.h"
#include "library/SampleFiles.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <array>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::testing;

namespace
{
/** A library with the product's catalogue over it; alerts are recorded. */
class InstrumentResources : public ::testing::Test
{
protected:
    // Runs after the members are constructed, so the folder variables are already set when the
    // manager is created. TearDown runs before the members are destroyed, so the manager goes
    // first.
    void SetUp() override { manager = QMXPresetManager::createInstance(); }
    void TearDown() override { QMXPresetManager::deleteInstance(); }

    /** A preset of the library's class folder, its file not written. */
    QMXPreset makePreset (const juce::String& factUser, const juce::String& name) const
    {
        // The file is class folder, name, then name.dat: "User" and "Kit" give User/Kit/Kit.dat
        // below the library. The owner is null, so these presets report to no manager.
        QMXPreset preset (nullptr, folders.library.getChildFile (factUser).getChildFile (name).getChildFile (name + ".dat"),
                          QMXPresetManager::kTypeTag);
        preset.setName (name);
        // The class folder is also kept as an attribute, apart from the file's own location, so a
        // test can change one without the other.
        preset.setAttribute (KorvanePreset::kFactUser, factUser, false);
        return preset;
    }

    // Expected paths are written with forward slashes while most stored ones use backslashes, so a
    // match also proves that the separators were converted.
    juce::String inLibrary (const juce::String& relative) const
    {
        return folders.library.getChildFile (relative).getFullPathName();
    }

    // Declared first and so destroyed last: the temporary tree outlives the dialogs.
    LibraryFolders folders;
    ScriptedDialogs dialogs;
    // Borrowed from the singleton; TearDown deletes it through deleteInstance, never through this
    // pointer.
    QMXPresetManager* manager = nullptr;
};

// Creates the missing parent folders first, so callers can name deeply nested files, and replaces
// the text of a file that exists.
juce::File writeFile (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
    return file;
}

// Stores mode and path as a pair. A negative layer selects the track-wide keys, which hold a
// sample folder; a layer from 0 up selects that layer's own keys.
void setLocation (QMXPreset& preset, int track, int layer, const juce::String& mode, const juce::String& path)
{
    preset.setInstrumentAttribute (track, layer < 0 ? juce::String (QMXPreset::kSamplePacked) : QMXPreset::packedKey (layer),
                                   mode, false);
    preset.setInstrumentAttribute (track, layer < 0 ? juce::String (QMXPreset::kRootPath) : QMXPreset::pathKey (layer),
                                   path, false);
}
} // namespace

// "True" resolves against the project folder, "SAMPLE_IN_LIB" against the library, and "False" or
// an empty mode takes an absolute path as it is. No sample is written here, so resolving must not
// depend on the file existing.
TEST_F (InstrumentResources, SamplePathsResolveByStorageMode)
{
    struct Case
    {
        const char* factUser;
        const char* name;
        int layer;
        const char* mode;
        const char* stored;
        juce::String expected;
    };
    // The folder numbers in a stored path count from 1 while layer counts from 0, so layer 2 is
    // stored under Layer3. The number is not matched to the layer: layer 5 may name Layer1 of
    // another project, even with mixed separators.
    const Case cases[] = {
        { "Factory", "Funk Kit", 2, "True", "Audio\\Drum1\\Layer3\\Snare.wav",
          inLibrary ("Factory/Funk Kit/Audio/Drum1/Layer3/Snare.wav") },
        { "User", "My Kit", -1, "True", "Audio\\Drum3", inLibrary ("User/My Kit/Audio/Drum3") },
        { "User", "My Kit", 0, "SAMPLE_IN_LIB", "Samples\\Hat.wav", inLibrary ("Samples/Hat.wav") },
        { "User", "My Kit", 5, "SAMPLE_IN_LIB", "Factory/Funk Kit\\Audio\\Drum1\\Layer1\\K.wav",
          inLibrary ("Factory/Funk Kit/Audio/Drum1/Layer1/K.wav") },
        { "User", "My Kit", 0, "False", "/data/kits/Kick.wav", "/data/kits/Kick.wav" },
        { "User", "My Kit", 1, "", "/data/kits/Kick.wav", "/data/kits/Kick.wav" },
        { "User", "My Kit", 0, "False", "", "" },
        // An empty path names no sample, not the folder it is relative to.
        { "User", "My Kit", 0, "True", "", "" },
        { "User", "My Kit", -1, "SAMPLE_IN_LIB", "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " " + c.stored);
        auto preset = makePreset (c.factUser, c.name);
        setLocation (preset, 7, c.layer, c.mode, c.stored);
        EXPECT_EQ (manager->getSamplePath (preset, 7, c.layer), c.expected);
    }
}

// The result for a refused location is an empty string, the same as for no sample at all.
TEST_F (InstrumentResources, StoredPathsThatCouldLeaveTheirFolderResolveToNothing)
{
    struct Case
    {
        const char* factUser;
        int track;
        int layer;
        const char* mode;
        const char* stored;
    };
    // The modes differ in what they refuse: "True" and "SAMPLE_IN_LIB" take no absolute path,
    // "False" takes no relative one, and none of them takes a path with a climbing part. The last
    // four cases sit just outside the valid ranges, tracks 0 to 15 and layers -1 to 5.
    const Case cases[] = {
        { "Factory", 0, 0, "True", "..\\..\\etc\\passwd" },
        { "Factory", 0, 0, "True", "Audio\\..\\..\\Other Kit\\Audio\\k.wav" },
        { "Factory", 0, -1, "True", "Audio/../../.." },
        { "Factory", 0, 0, "True", "/etc/passwd" },
        { "Factory", 0, 0, "True", "\\etc\\passwd" },
        { "Factory", 0, 0, "True", "C:\\Samples\\Kick.wav" },
        { "Factory", 0, 0, "True", "~/Kick.wav" },
        { "Factory", 0, 0, "SAMPLE_IN_LIB", "..\\Kick.wav" },
        { "Factory", 0, 0, "SAMPLE_IN_LIB", "/etc/passwd" },
        { "Factory", 0, 0, "False", "Samples\\Kick.wav" },
        { "Factory", 0, 0, "False", "/data/kits/../../etc/passwd" },
        // The class folder comes from the file too.
        { "..\\..", 0, 0, "True", "Audio\\Drum1\\Layer1\\k.wav" },
        { "", 0, 0, "True", "Audio\\Drum1\\Layer1\\k.wav" },
        { "Factory", 16, 0, "True", "Audio\\Drum1\\Layer1\\k.wav" },
        { "Factory", -1, 0, "True", "Audio\\Drum1\\Layer1\\k.wav" },
        { "Factory", 0, 6, "True", "Audio\\Drum1\\Layer1\\k.wav" },
        { "Factory", 0, -2, "True", "Audio\\Drum1\\Layer1\\k.wav" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.factUser) + " " + c.mode + " " + c.stored);
        auto preset = makePreset ("Factory", "Kit");
        // Replaces only the attribute; the preset's file stays in Factory/Kit. In the class folder
        // cases the attribute alone must cause the refusal.
        preset.setAttribute (KorvanePreset::kFactUser, c.factUser, false);
        // Every valid slot gets the location, so an empty result cannot come from an unset slot,
        // and a bad index that was clamped to a valid one would return a path and fail.
        for (int track = 0; track < QMXPreset::kTracks; ++track)
            for (int layer = -1; layer < QMXPreset::kSampleLayers; ++layer)
                setLocation (preset, track, layer, c.mode, c.stored);
        EXPECT_EQ (manager->getSamplePath (preset, c.track, c.layer), juce::String());
    }

    // A name that would climb is only the name of one folder.
    auto climbing = makePreset ("Factory", "..");
    // Joined as it stands, the name ".." would turn Factory/../k.wav into k.wav directly in the
    // library, which is not below Factory.
    setLocation (climbing, 0, 0, "True", "k.wav");
    EXPECT_TRUE (juce::File (manager->getSamplePath (climbing, 0, 0)).isAChildOf (folders.library.getChildFile ("Factory")));
}

// A target within its own source would make the copy meet its own output, so both the same folder
// and a nested one must be refused.
TEST (InstrumentResourcePaths, ASampleSetIsNeverCopiedIntoItselfOrBelowIt)
{
    // copySampleSet is a free function, so the folders suffice and no manager is created.
    LibraryFolders folders;
    // A set chosen high up: the project it is packed into lies inside it.
    const auto set = folders.root;
    ASSERT_TRUE (set.getChildFile ("Tom_001_a_001_velo_001.wav").replaceWithText ("tom"));
    const auto inside = folders.library.getChildFile ("User/Beat/Audio/Drum2");
    for (const auto& target : { set, inside })
    {
        SCOPED_TRACE (target.getFullPathName());
        EXPECT_FALSE (copySampleSet (set, target));
        // The refusal has to come before the target folder is created, since even an empty folder
        // left behind fails here.
        EXPECT_FALSE (inside.exists());
    }

    // A set beside the project is copied.
    const auto own = folders.library.getChildFile ("Set");
    ASSERT_TRUE (own.createDirectory());
    ASSERT_TRUE (own.getChildFile ("Tom_001_a_001_velo_001.wav").replaceWithText ("tom"));
    // The target is the one refused above. Only the source has changed, so the refusal depends on
    // how the two folders lie to each other.
    EXPECT_TRUE (copySampleSet (own, inside));
    EXPECT_EQ (inside.getChildFile ("Tom_001_a_001_velo_001.wav").loadFileAsString(), "tom");
}

// Track and layer count from 0 and the folders from 1: track 15, layer 5 gives Drum16\Layer6.
// Separators inside the file name become underscores, and a bare ".." becomes a single one.
TEST (InstrumentResourcePaths, PackedPathsNameTrackLayerAndOneFile)
{
    struct Case
    {
        const char* file;
        int track;
        int layer;
        const char* expected;
    };
    const Case cases[] = {
        { "Kick.wav", 15, 5, "Audio\\Drum16\\Layer6\\Kick.wav" },
        { "Kick.wav", 2, 0, "Audio\\Drum3\\Layer1\\Kick.wav" },
        // A name is kept to one path part, whatever it holds.
        { "..\\..\\Evil.wav", 0, 0, "Audio\\Drum1\\Layer1\\.._.._Evil.wav" },
        { "..", 0, 0, "Audio\\Drum1\\Layer1\\_" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (QMXPresetManager::makePackedSamplePath (c.file, c.track, c.layer), c.expected);
}

TEST_F (InstrumentResources, PackingCopiesTheSampleIntoTheUserProjectAndThenPointsAtIt)
{
    const struct
    {
        const char* file;
        const char* packed;
    } cases[] = {
        { "Kick.wav", "Audio\\Drum3\\Layer2\\Kick.wav" },
        { "..\\..\\Evil.wav", "Audio\\Drum3\\Layer2\\.._.._Evil.wav" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        // On POSIX systems a backslash is an ordinary file name character, so the second case is
        // one file lying directly in elsewhere. Each file holds its own name as text, which
        // identifies the copy later.
        const auto sample = writeFile (folders.root.getChildFile ("elsewhere").getChildFile (c.file), c.file);
        auto preset = makePreset ("User", "My: Kit");
        // Track 2, layer 1 gives Drum3\Layer2. The returned text is also what the preset must now
        // store, with its mode switched to "True".
        EXPECT_EQ (manager->packSampleFile (preset, sample, "My: Kit", 2, 1), c.packed);
        EXPECT_EQ (preset.getInstrumentAttribute (2, QMXPreset::packedKey (1)), "True");
        EXPECT_EQ (preset.getInstrumentAttribute (2, QMXPreset::pathKey (1)), c.packed);

        // The project folder is the one the preset is saved in, and the
        // copy is where the preset now looks.
        const auto projectFolder = folders.library.getChildFile ("User").getChildFile (presetPathComponent ("My: Kit"));
        // Resolves the location just stored, so packing and path lookup must agree on the project
        // folder, even for a name with a colon in it.
        const juce::File packed (manager->getSamplePath (preset, 2, 1));
        EXPECT_TRUE (packed.isAChildOf (projectFolder));
        EXPECT_TRUE (packed.hasIdenticalContentTo (sample));

        // Packing the copy itself changes nothing on disk.
        EXPECT_EQ (manager->packSampleFile (preset, packed, "My: Kit", 2, 1), juce::String (c.packed));
        // Source and destination are the same file here; deleting or emptying the destination
        // before copying would lose the only copy.
        EXPECT_EQ (packed.loadFileAsString(), c.file);
    }
}

// Failure is reported by an empty string, and the preset's attributes may change only once the
// copy is in place.
TEST_F (InstrumentResources, AFailedPackLeavesThePresetAndTheEarlierCopyAlone)
{
    const auto sample = writeFile (folders.root.getChildFile ("Snare.wav"), "new");
    auto preset = makePreset ("User", "Kit");
    // A location unlike anything packing would store, so a premature attribute write shows up in
    // the checks below.
    setLocation (preset, 4, 0, "False", "/data/old/Snare.wav");
    const auto project = folders.library.getChildFile ("User").getChildFile ("Kit");

    // No sample to copy.
    EXPECT_EQ (manager->packSampleFile (preset, folders.root.getChildFile ("missing.wav"), "Kit", 4, 0), juce::String());
    // A file where the packed folders must go.
    writeFile (project.getChildFile ("Audio"), "in the way");
    // Audio is now a plain file, so Drum5/Layer1 cannot be created below it.
    EXPECT_EQ (manager->packSampleFile (preset, sample, "Kit", 4, 0), juce::String());
    EXPECT_EQ (preset.getInstrumentAttribute (4, QMXPreset::packedKey (0)), "False");
    EXPECT_EQ (preset.getInstrumentAttribute (4, QMXPreset::pathKey (0)), "/data/old/Snare.wav");

    // A destination that cannot be replaced keeps what it holds.
    project.getChildFile ("Audio").deleteFile();
    // Makes a non-empty folder named Snare.wav exactly where track 4, layer 0 would put the copy.
    const auto earlier = writeFile (project.getChildFile ("Audio/Drum5/Layer1/Snare.wav/earlier.wav"), "earlier");
    EXPECT_EQ (manager->packSampleFile (preset, sample, "Kit", 4, 0), juce::String());
    EXPECT_EQ (earlier.loadFileAsString(), "earlier");
    EXPECT_EQ (preset.getInstrumentAttribute (4, QMXPreset::pathKey (0)), "/data/old/Snare.wav");
    // One entry, earlier.wav: the sample was not copied into the folder that bears its name.
    EXPECT_EQ (earlier.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories
                                                                       | juce::File::ignoreHiddenFiles),
               1);
    // Counts plain files only, so the Snare.wav folder itself is left out and any partial copy in
    // Layer1 would show.
    EXPECT_EQ (earlier.getParentDirectory().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 0)
        << "no copy left beside it";
}

namespace
{
// Stands in for the engine's parameters: ids 2519 to 2534 give the kinds of tracks 0 to 15, so id
// 2528 is track 9. Other ids read as -1.
struct InstrumentKinds : ParameterReaderInterface
{
    std::array<float, 16> kinds {};
    float getParameterValue (int id) override
    {
        return id >= 2519 && id < 2519 + 16 ? kinds[static_cast<size_t> (id - 2519)] : -1.0f;
    }
};
} // namespace

// The track's kind decides which location counts: kind 3 looks at its layers and needs a file,
// while kind 2 looks at the track-wide path and accepts a file or a folder.
TEST_F (InstrumentResources, AProjectHasSampleFilesWhenATrackOfItsKindNamesOneThatExists)
{
    const auto file = writeFile (folders.library.getChildFile ("Samples/Hat.wav"), "hat");
    const auto folder = folders.library.getChildFile ("Samples/Set");
    ASSERT_TRUE (folder.createDirectory());

    struct Case
    {
        float kind;
        int layer;
        const char* stored;
        bool expected;
    };
    // Kinds arrive as floats and the fraction is dropped: 3.7 still counts as kind 3, where
    // rounding would make it 4.
    const Case cases[] = {
        { 3.0f, 4, "Samples\\Hat.wav", true },
        { 3.7f, 4, "Samples\\Hat.wav", true },
        { 3.0f, 4, "Samples\\Set", false },      // a folder is no sample file
        { 3.0f, 4, "Samples\\Gone.wav", false },
        { 3.0f, -1, "Samples\\Set", false },     // a sample track has no sample folder
        { 2.0f, -1, "Samples\\Set", true },
        { 2.0f, -1, "Samples\\Hat.wav", true },
        { 2.0f, 4, "Samples\\Hat.wav", false },  // a physical model reads only its folder
        { 2.0f, -1, "Samples\\None", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.kind) + " " + juce::String (c.layer) + " " + c.stored);
        auto preset = makePreset ("User", "Kit");
        setLocation (preset, 9, c.layer, QMXPreset::kInLibrary, c.stored);
        InstrumentKinds kinds;
        // The other tracks keep kind 0 and store no path, so track 9 alone decides the result.
        kinds.kinds[9] = c.kind;
        EXPECT_EQ (manager->presetHasSampleFiles (preset, kinds), c.expected);
    }
}

namespace
{
// Writes a square picture whose size serves as its identity: tests read the width back to learn
// which file was loaded.
juce::File writeImage (const juce::File& file, int size, bool jpeg = false)
{
    juce::Image image (juce::Image::RGB, size, size, true, juce::SoftwareImageType());
    image.clear (image.getBounds(), juce::Colours::orange);
    juce::MemoryOutputStream bytes;
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpg;
    // The two formats are unrelated classes, so one side is cast to the shared base to give the
    // conditional a common type.
    juce::ImageFileFormat& format = jpeg ? static_cast<juce::ImageFileFormat&> (jpg) : png;
    file.getParentDirectory().createDirectory();
    // EXPECT is used since ASSERT returns without a value and cannot be used in a function that
    // returns one.
    EXPECT_TRUE (format.writeImageToStream (image, bytes));
    EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getDataSize()));
    return file;
}

/** A saved project with a small payload, so that header rewrites land. */
void save (QMXPreset& preset)
{
    preset.getFolder().createDirectory();
    // The four leading zero bytes form the flag that marks the payload as not compressed; three
    // bytes of data follow.
    const char payload[] = { 0, 0, 0, 0, 1, 2, 3 };
    ASSERT_TRUE (preset.writeFile (payload, sizeof payload).wasOk());
}

// Reads the name through a second preset loaded from the file, so a change held only in memory
// would not show.
juce::String storedImageName (const QMXPreset& preset)
{
    QMXPreset back (nullptr, preset.getFile(), QMXPresetManager::kTypeTag);
    back.reloadHeader();
    return back.getAttribute (QMXPreset::kAuthorImageAttribute);
}
} // namespace

// The file grows from 4 to 8 pixels between calls. The second call must still give 4, and only the
// call with the reload flag gives 8.
TEST_F (InstrumentResources, TheAuthorImageIsCachedUntilAReloadIsAsked)
{
    auto preset = makePreset ("User", "Kit");
    preset.setAttribute (QMXPreset::kAuthorImageAttribute, "Cover.png", false);
    save (preset);
    const auto cover = writeImage (preset.getFolder().getChildFile ("Cover.png"), 4);

    EXPECT_EQ (manager->getPresetImage (&preset, false).getWidth(), 4);
    writeImage (cover, 8);
    EXPECT_EQ (manager->getPresetImage (&preset, false).getWidth(), 4);
    EXPECT_EQ (manager->getPresetImage (&preset, true).getWidth(), 8);
    // A null preset is accepted and gives an invalid image.
    EXPECT_FALSE (manager->getPresetImage (nullptr, false).isValid());
    EXPECT_TRUE (dialogs.alerts.empty());
}

// The order is author image, name.png, name.jpg, then the default. A candidate that is missing or
// cannot be decoded passes the search on to the next.
TEST_F (InstrumentResources, ImagesFallBackFromTheAuthorImageToTheProjectNameToTheDefault)
{
    writeImage (folders.settings.getChildFile ("Resources/Project/DefaultProject.png"), 16);

    // Every candidate has its own width: 7 for the author image, 5 for the png, 6 for the jpg, 16
    // for the default and 9 for the picture outside the project. With all the project's files
    // present 7 wins; with a broken author image 5 does.
    struct Case
    {
        const char* named;         // the stored author image name
        const char* brokenNamed;   // text written under the author image name
        int pngSize, jpgSize;      // 0: no {name}.png / {name}.jpg beside it
        int expectedSize;
        const char* expectedNamed; // the stored name afterwards, as read back
    };
    // Drawing a project never writes its file: the stored name stays.
    const Case cases[] = {
        { "Cover.png", nullptr, 5, 6, 7, "Cover.png" },
        { "Cover.png", "not an image", 5, 6, 5, "Cover.png" },
        { "", nullptr, 0, 6, 6, "" },
        { "Gone.png", nullptr, 0, 0, 16, "Gone.png" },
        // A name that leaves the project folder is never opened.
        { "../Other/Cover.png", nullptr, 0, 0, 16, "../Other/Cover.png" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.named);
        // The framework caches by path, and every case uses the same paths.
        juce::ImageCache::releaseUnusedImages();
        auto preset = makePreset ("User", "Kit");
        // Files of the previous case must go: a Kit.png left from the second case would give 5 in
        // the third, where only the jpg should be found.
        preset.getFolder().deleteRecursively();
        if (*c.named != 0)
            preset.setAttribute (QMXPreset::kAuthorImageAttribute, c.named, false);
        // Saved after the name is set, so the file on disk holds the name that the last check
        // reads back.
        save (preset);
        const auto folder = preset.getFolder();
        // This picture exists in every case, so following "../Other/Cover.png" would succeed and
        // give 9 instead of 16.
        writeImage (folders.library.getChildFile ("User/Other/Cover.png"), 9);
        // "Gone.png" matches neither branch and is therefore named but absent.
        if (c.brokenNamed != nullptr)
            writeFile (folder.getChildFile (c.named), c.brokenNamed);
        else if (juce::String (c.named) == "Cover.png")
            writeImage (folder.getChildFile (c.named), 7);
        if (c.pngSize > 0)
            writeImage (folder.getChildFile ("Kit.png"), c.pngSize);
        if (c.jpgSize > 0)
            writeImage (folder.getChildFile ("Kit.jpg"), c.jpgSize, true);

        EXPECT_EQ (manager->getPresetImage (&preset, false).getWidth(), c.expectedSize);
        EXPECT_EQ (storedImageName (preset), c.expectedNamed);
    }
    EXPECT_TRUE (dialogs.alerts.empty());
}

// The fresh settings folder holds no default image, so each request runs out of candidates. Three
// requests over two presets, one of them a forced reload, must share one alert.
TEST_F (InstrumentResources, AMissingDefaultImageAlertsOncePerProcess)
{
    auto first = makePreset ("User", "One");
    auto second = makePreset ("User", "Two");
    EXPECT_FALSE (manager->getPresetImage (&first, false).isValid());
    EXPECT_FALSE (manager->getPresetImage (&first, false).isValid());
    EXPECT_FALSE (manager->getPresetImage (&second, true).isValid());
    // A failed search leaves the preset without an image instead of holding an invalid one.
    EXPECT_EQ (first.getImage(), nullptr);

    // ASSERT, because the lines below index the first alert.
    ASSERT_EQ (dialogs.alerts.size(), 1u);
    EXPECT_EQ (dialogs.alerts[0].iconType, 0);
    EXPECT_EQ (dialogs.alerts[0].title, "Error");
    EXPECT_EQ (dialogs.alerts[0].message, "Can not find ressource files, please reinstall the application");
}

#ifdef QMX_FACTORY_LIBRARY
// Built only when a factory library is supplied. The project is copied into the temporary library,
// since stored paths resolve there and not where the project was built.
TEST_F (InstrumentResources, AFactoryProjectsSamplesAreFoundWhereItsPathsPoint)
{
    const juce::String name ("Grid Sixteen");
    const auto built = juce::File (QMX_FACTORY_LIBRARY).getChildFile ("Factory").getChildFile (name);
    ASSERT_TRUE (built.isDirectory()) << built.getFullPathName();
    const auto copy = folders.library.getChildFile ("Factory").getChildFile (name);
    ASSERT_TRUE (built.copyDirectoryTo (copy));

    const auto loaded = manager->loadPresetFile (copy.getChildFile (name + ".dat"));
    // A view into loaded, which keeps ownership and must outlive it.
    auto* preset = dynamic_cast<QMXPreset*> (loaded.get());
    ASSERT_NE (preset, nullptr);
    int samples = 0, sets = 0;
    for (int track = 0; track < QMXPreset::kTracks; ++track)
    {
        SCOPED_TRACE (track);
        const auto kind = preset->getInstrumentAttribute (track, QMXPreset::kGenerator);
        // The loop also advances samples, so every layer of a sample track is counted, whether or
        // not its file was found.
        if (kind == "Sample")
            for (int layer = 0; layer < QMXPreset::kSampleLayers; ++layer, ++samples)
            {
                const juce::File file (manager->getSamplePath (*preset, track, layer));
                EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
                EXPECT_TRUE (file.isAChildOf (copy));
            }
        else if (kind == "Physical Model")
        {
            // Layer -1 asks for the track-wide folder, which must hold a numbered file for every
            // velocity index.
            const juce::File folder (manager->getSamplePath (*preset, track, -1));
            ASSERT_TRUE (folder.isDirectory()) << folder.getFullPathName();
            for (int velocity = 0; velocity < QMXPreset::kSampleLayers; ++velocity)
                EXPECT_TRUE (QMXPresetNaming::findNumberedSampleFile (folder, 0, 0, velocity).existsAsFile());
            ++sets;
        }
    }
    // Fifteen sample tracks and one physical model. Without these totals, a project whose
    // generator names matched neither branch would pass with nothing checked.
    EXPECT_EQ (samples, 15 * QMXPreset::kSampleLayers);
    EXPECT_EQ (sets, 1);
}
#endif
