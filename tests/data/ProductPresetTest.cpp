/*
 * Tests QMXPreset, and in places its base KorvanePreset, on real files in a temporary library. A
 * test makes projects with makeProject or points a preset at a path, changes names and attributes
 * in memory, then saves, copies, moves, deletes or partly loads. Results are checked on the object
 * and on disk, often through a second preset reading the same file, because the two can differ.
 * The presets share the fixture's owner and, for payloads, its chunks.
 */
#include "PresetTestSupport.h"
#include "support/SmallFileLimit.h"

#include <gtest/gtest.h>

#include <tuple>

#include <sys/stat.h>

using namespace preset_test;

namespace
{
struct ProductPresetTest : ::testing::Test
{
    TempFolder temp;
    FakeOwner owner;
    FakeChunks chunks;
    // Built from temp.root, so temp has to stay declared above it: members are initialised in the
    // order of their declaration.
    juce::File lib = temp.root.getChildFile ("lib");

    /** A saved project {lib}/{classPath}/{name}/{name}.dat. */
    std::unique_ptr<QMXPreset> makeProject (const juce::String& classPath, const juce::String& name,
                                            const juce::MemoryBlock& payload = {})
    {
        auto preset = std::make_unique<QMXPreset> (&owner, lib.getChildFile (classPath + "/" + name + "/" + name + ".dat"),
                                                   kTag);
        // The id follows from the name alone. Two projects of one name in different classes, such
        // as Factory/X and User/X, therefore share the id id-X until a test changes one of them.
        preset->setIds ("id-" + name);
        preset->setName (name);
        preset->upgradeClassAttributes();
        // JUCE copies an empty block through memcpy from null.
        chunks.toWrite.replaceAll (payload.getData(), payload.getSize());
        // chunks keeps this payload after the call, so a later save through &chunks writes the
        // payload of whichever project was made last.
        EXPECT_TRUE (preset->setFileAndSave (&chunks, preset->getFile()).wasOk());
        return preset;
    }

    static ino_t inodeOf (const juce::File& file)
    {
        // Zeroed first, so a file that stat cannot find gives inode 0 and not a leftover value.
        struct stat st {};
        ::stat (file.getFullPathName().toRawUTF8(), &st);
        return st.st_ino;
    }
};
} // namespace

TEST_F (ProductPresetTest, UntitledProjectLivesInItsOwnFolderAndARenameLeavesNoStaleFile)
{
    // Given a library folder and an extension instead of a file, the preset works out its own
    // place: class User and name Untitled give User/Untitled/Untitled.dat.
    QMXPreset preset (&owner, kTag, ".dat", lib);
    EXPECT_EQ (preset.getFile(), lib.getChildFile ("User/Untitled/Untitled.dat"));
    EXPECT_TRUE (preset.getId().startsWith ("U_"));
    ASSERT_TRUE (preset.saveToFile (nullptr, false).wasOk());
    EXPECT_TRUE (lib.getChildFile ("User/Untitled/Untitled.dat").existsAsFile());

    // Another project with another id at the next old place is not touched.
    auto other = makeProject ("User", "Other");
    preset.setName ("Groove");
    // The save works out the folder from the new name, writes Groove/Groove.dat and clears away
    // Untitled, whose file carries this preset's own id. That id is what separates this case from
    // the third preset below.
    ASSERT_TRUE (preset.saveToFile (nullptr, false).wasOk());
    EXPECT_EQ (preset.getFile(), lib.getChildFile ("User/Groove/Groove.dat"));
    EXPECT_TRUE (preset.getFile().existsAsFile());
    EXPECT_FALSE (lib.getChildFile ("User/Untitled").exists());
    EXPECT_TRUE (other->getFile().existsAsFile());

    QMXPreset third (&owner, lib.getChildFile ("User/Other/Other.dat"), kTag);
    third.upgradeClassAttributes();
    third.setIds ("another-id");
    third.setName ("Moved");
    ASSERT_TRUE (third.saveToFile (nullptr, false).wasOk());
    // The old file carried id-Other, not this preset's id: it stays.
    EXPECT_TRUE (lib.getChildFile ("User/Other/Other.dat").existsAsFile());
}

TEST_F (ProductPresetTest, ARenameTakesTheProjectsFolderWithItsPackedSamplesAlong)
{
    // The project is saved before the extra files are laid beside it, so the rename meets a folder
    // holding more than the .dat file it wrote itself.
    auto preset = makeProject ("User", "Beat");
    const juce::MemoryBlock sample ("RIFF-kick", 9);
    writeFileAt (lib.getChildFile ("User/Beat/Audio/Drum1/Layer1/kick.wav"), sample);
    writeFileAt (lib.getChildFile ("User/Beat/Beat.png"), juce::MemoryBlock ("png", 3));

    preset->setName ("Groove");
    ASSERT_TRUE (preset->saveToFile (nullptr, false).wasOk());
    EXPECT_EQ (preset->getFile(), lib.getChildFile ("User/Groove/Groove.dat"));
    EXPECT_TRUE (preset->getFile().existsAsFile());
    // Packed samples are looked for below the project's name.
    juce::MemoryBlock moved;
    EXPECT_TRUE (lib.getChildFile ("User/Groove/Audio/Drum1/Layer1/kick.wav").loadFileAsData (moved));
    EXPECT_EQ (moved, sample);
    // Just the .dat file takes the new name. Other files move with the folder and keep theirs, so
    // Beat.png is still Beat.png inside Groove.
    EXPECT_TRUE (lib.getChildFile ("User/Groove/Beat.png").existsAsFile());
    EXPECT_FALSE (lib.getChildFile ("User/Groove/Beat.dat").exists()) << "the old file is stale";
    EXPECT_FALSE (lib.getChildFile ("User/Beat").exists());

}

TEST_F (ProductPresetTest, ASaveWhoseHeaderClassDisagreesWithItsFolderLeavesTheFactoryFilesAsTheyWere)
{
    // Both factory places are tried, since the class comes from two attributes, kFactUser and
    // kDemo, and the folder is one level deeper for a demo.
    for (const char* classPath : { "Factory", "Factory/Demo" })
    {
        SCOPED_TRACE (classPath);
        const juce::String folder = juce::String (classPath) + "/Kit";
        auto preset = makeProject (classPath, "Kit");
        writeFileAt (lib.getChildFile (folder + "/Audio/Drum1/Layer1/snare.wav"), juce::MemoryBlock ("snare", 5));
        juce::MemoryBlock factoryBytes;
        ASSERT_TRUE (preset->getFile().loadFileAsData (factoryBytes));
        const auto factoryFile = preset->getFile();

        // The header says User: the save goes there, never over or instead of the factory file.
        preset->setAttribute (KorvanePreset::kFactUser, "User", false);
        // A project made below Factory/Demo starts with kDemo set to True, so changing kFactUser
        // alone would leave the two attributes at odds.
        preset->setAttribute (KorvanePreset::kDemo, "False", false);
        ASSERT_TRUE (preset->saveToFile (nullptr, false).wasOk());
        // The place comes from the header's class, not from the file the preset was opened on.
        // Unlike a rename within User, leaving the factory class this way must not clear the old
        // folder.
        EXPECT_EQ (preset->getFile(), lib.getChildFile ("User/Kit/Kit.dat"));
        EXPECT_TRUE (preset->getFile().existsAsFile());
        juce::MemoryBlock after;
        ASSERT_TRUE (factoryFile.loadFileAsData (after));
        // Comparing whole files also catches a rewrite that changes no more than the header.
        EXPECT_EQ (after, factoryBytes);
        EXPECT_TRUE (lib.getChildFile (folder + "/Audio/Drum1/Layer1/snare.wav").existsAsFile());
        // The second round saves to User/Kit again and must not find the first round's project
        // there.
        lib.getChildFile ("User").deleteRecursively();
    }
}

TEST_F (ProductPresetTest, NamesAndIdsNeverLeadOutOfTheLibrary)
{
    // The names try parent steps, single dots, both kinds of slash, an absolute path and no name
    // at all. The empty name matters because folder and file are both built from it.
    for (const char* name : { "../../evil", "..", ".", "a/b\\c", "/abs/path", "" })
    {
        SCOPED_TRACE (name);
        QMXPreset preset (&owner, kTag, ".dat", lib);
        // The id gets a parent step of its own, so that even the plain names in the list test it.
        preset.setIds (juce::String ("../") + name);
        preset.setName (name);
        ASSERT_TRUE (preset.saveToFile (nullptr, false).wasOk());
        EXPECT_TRUE (preset.getFile().isAChildOf (lib.getChildFile ("User")));
        auto copy = preset.createCopy (lib.getChildFile ("User"), name);
        EXPECT_TRUE (copy->getFile().isAChildOf (lib.getChildFile ("User")));
        // This preset gets the text as its id and the copy is asked for without a name, so the id
        // is the one way for the text to reach the copy's path.
        KorvanePreset plain (&owner, lib.getChildFile ("User/x.dat"), kTag);
        plain.setIds (name);
        EXPECT_TRUE (plain.createCopy (lib.getChildFile ("User"), {})->getFile().isAChildOf (lib.getChildFile ("User")));
    }
    juce::Array<juce::File> outside;
    // Looks at the top level of the temporary folder. From lib/User the name ../../evil would end
    // up here as a second entry beside lib. An absolute path would land elsewhere, and the
    // isAChildOf checks above are there for that.
    temp.root.findChildFiles (outside, juce::File::findFilesAndDirectories, false);
    EXPECT_EQ (outside.size(), 1);   // only lib/
}

TEST_F (ProductPresetTest, InstrumentElementsRoundTripWithTheLastValueOfAName)
{
    // Tag is declared multi-valued, so the two calls for track 3 give two values to one name. An
    // XML element can carry an attribute name just once, and the value set last is the one
    // expected back.
    owner.multiValued = { "Tag" };
    auto preset = makeProject ("User", "Kit");
    preset->setInstrumentAttribute (0, "Generator", "Analog", false);
    preset->setInstrumentAttribute (15, "Generator", "Sample", false);
    preset->setInstrumentAttribute (15, QMXPreset::pathKey (2), juce::String::fromUTF8 ("Audio\\Café\\k.wav"), false);
    preset->setInstrumentAttribute (3, "Tag", "first", false);
    preset->setInstrumentAttribute (3, "Tag", "later", false);
    ASSERT_TRUE (preset->saveToFile (nullptr, false).wasOk());

    const auto header = KorvanePreset::readHeaderOf (preset->getFile());
    ASSERT_NE (header, nullptr);
    // Tracks without attributes are written too: this test sets none for track 1, yet its element
    // has to be there.
    for (int t = 0; t < 16; ++t)
        EXPECT_NE (header->getChildByName (QMXPreset::instrumentAttributesElementName (t)), nullptr) << t;

    // A second preset is used so that the values come from the file and not from the object that
    // set them.
    QMXPreset back (&owner, preset->getFile(), kTag);
    back.reloadHeader();
    EXPECT_EQ (back.getInstrumentAttribute (0, "Generator"), "Analog");
    EXPECT_EQ (back.getInstrumentAttribute (15, QMXPreset::pathKey (2)), juce::String::fromUTF8 ("Audio\\Café\\k.wav"));
    juce::StringArray tags;
    back.getInstrumentAttributeValues (3, "Tag", tags);
    EXPECT_EQ (tags, juce::StringArray ("later"));

    // An element named for a track only up to letter case is not read.
    const auto file = writeFileAt (lib.getChildFile ("User/Case/Case.dat"),
                                   containerBytes ("<QMXProject><instrument4attributes Generator=\"Sample\"/>"
                                                   "<Instrument5Attributes Generator=\"Analog\"/></QMXProject>",
                                                   0, {}));
    QMXPreset cased (&owner, file, kTag);
    cased.reloadHeader();
    EXPECT_EQ (cased.getInstrumentAttribute (4, "Generator"), "");
    EXPECT_EQ (cased.getInstrumentAttribute (5, "Generator"), "Analog");
}

TEST_F (ProductPresetTest, EditionTagDecidesAndTheLegacyFlagMigrates)
{
    struct Case
    {
        const char* tag;
        bool edition;
    };
    // The tag is compared with its letter case: LWB counts, lwb does not. Another tag, or none,
    // means no edition.
    for (const auto& c : { Case { nullptr, false }, Case { "QRN", false }, Case { "LWB", true }, Case { "lwb", false } })
    {
        QMXPreset preset (&owner, lib.getChildFile ("User/a/a.dat"), kTag);
        if (c.tag != nullptr)
            preset.setAttribute (QMXPreset::kEditionAttribute, c.tag, false);
        EXPECT_EQ (preset.isEditionPreset(), c.edition) << (c.tag ? c.tag : "none");
    }

    const auto file = writeFileAt (lib.getChildFile ("User/Old/Old.dat"),
                                   containerBytes ("<QMXProject><PresetId ids=\"old\" name=\"Old\" version=\"5\"/>"
                                                   "<PresetAttributes QrnPreset=\"True\"/></QMXProject>",
                                                   1, {}));
    // A compressed empty payload.
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        const uint8_t emptyZlib[] = { 0x78, 0xda, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01 };
        // containerBytes was given no payload, so these bytes land directly behind the flag word.
        bytes.append (emptyZlib, sizeof (emptyZlib));
        file.replaceWithData (bytes.getData(), bytes.getSize());
    }
    QMXPreset old (&owner, file, kTag);
    // The old flag is expected to turn into the tag QRN and to vanish itself, so that a single
    // attribute is left to decide.
    ASSERT_TRUE (old.readFile (nullptr, nullptr).wasOk());
    EXPECT_EQ (old.getAttribute (QMXPreset::kEditionAttribute), "QRN");
    EXPECT_EQ (old.getAttribute (QMXPreset::kLegacyEditionAttribute), "");
    // A new preset that does no more than reload the header has to show the migrated state as
    // well.
    QMXPreset reread (&owner, file, kTag);
    reread.reloadHeader();
    EXPECT_EQ (reread.getAttribute (QMXPreset::kEditionAttribute), "QRN");
    EXPECT_EQ (reread.getAttribute (QMXPreset::kLegacyEditionAttribute), "");

    auto tagged = makeProject ("User", "Tagged");
    tagged->setGenreVersionTag ("LWB", true);
    EXPECT_TRUE (tagged->isEditionPreset());
    // Both marks are taken after the tag is in place. A file replaced by a new one shows in the
    // inode, a file written in place shows in the time, so the two together show that the second
    // call wrote nothing.
    const auto inode = inodeOf (tagged->getFile());
    const auto time = tagged->getFile().getLastModificationTime();
    tagged->setGenreVersionTag ("LWB", true);   // already so: nothing written
    EXPECT_EQ (inodeOf (tagged->getFile()), inode);
    EXPECT_EQ (tagged->getFile().getLastModificationTime(), time);
    tagged->setGenreVersionTag ("LWB", false);
    EXPECT_FALSE (tagged->isEditionPreset());
    // Taking the tag away has to reach the file too, not just the object it was called on.
    QMXPreset untagged (&owner, tagged->getFile(), kTag);
    untagged.reloadHeader();
    EXPECT_FALSE (untagged.isEditionPreset());
}

TEST_F (ProductPresetTest, SampleLocationsAreRepointedForEachKindOfLocation)
{
    QMXPreset source (&owner, lib.getChildFile ("Factory/Dark/Dark.dat"), kTag);
    source.setName ("Dark");
    source.upgradeClassAttributes();
    source.setInstrumentAttribute (1, "Generator", "Sample", false);
    struct Layer
    {
        const char* packed;
        const char* path;
        const char* expectPacked;
        const char* expectPath;
    };
    // A row gives the stored flag and path, then what they must become. With the source in
    // Factory/Dark, a packed Audio\k.wav turns into the library path Factory\Dark\Audio\k.wav.
    // Library and absolute paths stay as they are. A packed flag without a path, an unknown flag
    // and an empty flag all end as False.
    const Layer layers[6] = {
        { "True", "Audio\\k.wav", "SAMPLE_IN_LIB", "Factory\\Dark\\Audio\\k.wav" },
        { "SAMPLE_IN_LIB", "Drums\\s.wav", "SAMPLE_IN_LIB", "Drums\\s.wav" },
        { "False", "/abs/h.wav", "False", "/abs/h.wav" },
        { "True", "", "False", "" },
        { "odd", "/x.wav", "False", "/x.wav" },
        { "", "", "False", "" },
    };
    for (int j = 0; j < 6; ++j)
    {
        source.setInstrumentAttribute (1, QMXPreset::packedKey (j), layers[j].packed, false);
        source.setInstrumentAttribute (1, QMXPreset::pathKey (j), layers[j].path, false);
    }
    // A Physical Model instrument has one flag and one root path, where a Sample instrument has a
    // pair for each layer. Track 2 therefore covers the other branch.
    source.setInstrumentAttribute (2, "Generator", "Physical Model", false);
    source.setInstrumentAttribute (2, QMXPreset::kSamplePacked, "True", false);
    source.setInstrumentAttribute (2, QMXPreset::kRootPath, "Strings", false);

    QMXPreset target (&owner, lib.getChildFile ("User/Cur/Cur.dat"), kTag);
    // Two steps in this order: the first brings the attributes of track 1 over to track 9, the
    // second rewrites their locations. Without the second, a path relative to Factory/Dark would
    // be looked up from User/Cur.
    target.readInstrumentAttributesFrom (1, 9, source.createHeaderXml().get());
    target.copyInstrumentSampleLocations (source, 1, 9);
    for (int j = 0; j < 6; ++j)
    {
        SCOPED_TRACE (j);
        EXPECT_EQ (target.getInstrumentAttribute (9, QMXPreset::packedKey (j)), layers[j].expectPacked);
        EXPECT_EQ (target.getInstrumentAttribute (9, QMXPreset::pathKey (j)), layers[j].expectPath);
    }

    owner.attributesChanged = 0;
    target.readInstrumentAttributesFrom (2, 4, source.createHeaderXml().get());
    target.copyInstrumentSampleLocations (source, 2, 4);
    EXPECT_EQ (target.getInstrumentAttribute (4, QMXPreset::kSamplePacked), "False");
    // The root path becomes absolute and the flag False, whereas a packed sample layer becomes a
    // library path. The stored part is joined with a backslash, which the expected text has to
    // copy exactly.
    EXPECT_EQ (target.getInstrumentAttribute (4, QMXPreset::kRootPath),
               source.getFolder().getFullPathName() + "\\Strings");
    // Reading the attributes and repointing them may send one notice between them, not one per
    // step or per changed key.
    EXPECT_EQ (owner.attributesChanged, 1);
    // Track 0 was no target, so its map must still be empty.
    EXPECT_TRUE (target.getInstrumentAttributes (0)->empty());
}

TEST_F (ProductPresetTest, CopyRepointsPackedSamplesAndBringsTheAuthorImage)
{
    auto dark = makeProject ("Factory", "Dark", randomBytes (500, 1));
    // No save follows these changes, so createCopy has to take the attributes from the object and
    // not from the file.
    dark->setInstrumentAttribute (3, "Generator", "Sample", false);
    dark->setInstrumentAttribute (3, QMXPreset::packedKey (0), "True", false);
    dark->setInstrumentAttribute (3, QMXPreset::pathKey (0), "Audio\\Drum4\\Layer1\\k.wav", false);
    dark->setInstrumentAttribute (5, "Generator", "Physical Model", false);
    dark->setInstrumentAttribute (5, QMXPreset::kSamplePacked, "True", false);
    dark->setInstrumentAttribute (5, QMXPreset::kRootPath, "Res", false);
    dark->setAttribute (QMXPreset::kAuthorImageAttribute, "me.png", false);
    writeFileAt (dark->getFolder().getChildFile ("me.png"), bytesOf ("png bytes"));

    const auto userFolder = lib.getChildFile ("User");
    // Without a name the copy keeps the name of its source. It can do so here because it goes to
    // User while the source lies in Factory.
    auto copy = dark->createCopy (userFolder, {});
    auto* product = dynamic_cast<QMXPreset*> (copy.get());
    ASSERT_NE (product, nullptr);
    EXPECT_EQ (copy->getName(), "Dark");
    EXPECT_EQ (copy->getFile(), userFolder.getChildFile ("Dark/Dark.dat"));
    EXPECT_TRUE (copy->isUserPreset());
    EXPECT_EQ (product->getInstrumentAttribute (3, QMXPreset::packedKey (0)), "SAMPLE_IN_LIB");
    // The copy refers to the samples in the source's folder by their library path. The root path
    // of the Physical Model instrument becomes a library path as well, unlike in
    // copyInstrumentSampleLocations, where it turns absolute.
    EXPECT_EQ (product->getInstrumentAttribute (3, QMXPreset::pathKey (0)), "Factory\\Dark\\Audio\\Drum4\\Layer1\\k.wav");
    EXPECT_EQ (product->getInstrumentAttribute (5, QMXPreset::kSamplePacked), "SAMPLE_IN_LIB");
    EXPECT_EQ (product->getInstrumentAttribute (5, QMXPreset::kRootPath), "Factory\\Dark\\Res");
    EXPECT_EQ (copy->getAttribute (QMXPreset::kAuthorImageAttribute), "me.png");
    // The image is copied at once, while the copy's .dat file waits for its first save.
    EXPECT_EQ (userFolder.getChildFile ("Dark/me.png").loadFileAsString(), "png bytes");
    EXPECT_FALSE (copy->getFile().existsAsFile());   // written when saved

    // Without the named image, {name}.png; an empty image file is not copied.
    auto beat = makeProject ("User", "Beat");
    writeFileAt (beat->getFolder().getChildFile ("Beat.png"), {});
    auto beatCopy = beat->createCopy (userFolder, "Beat2");
    // The attribute stays empty as well, so the copy does not name an image that it lacks.
    EXPECT_EQ (beatCopy->getAttribute (QMXPreset::kAuthorImageAttribute), "");
    EXPECT_FALSE (userFolder.getChildFile ("Beat2/Beat.png").exists());
}

TEST_F (ProductPresetTest, DeleteTakesTheProjectFolderOnlyWhenAskedOrWithoutPackedSamples)
{
    auto packed = makeProject ("User", "Packed");
    packed->setInstrumentAttribute (0, "Generator", "Sample", false);
    // One packed layer is enough to keep the folder, even at index 4 and with no path set. The
    // delete then takes the .dat file alone.
    packed->setInstrumentAttribute (0, QMXPreset::packedKey (4), "True", false);
    const auto sample = writeFileAt (packed->getFolder().getChildFile ("Audio/k.wav"), bytesOf ("wav"));
    EXPECT_TRUE (packed->deleteFile());
    EXPECT_FALSE (packed->getFile().exists());
    EXPECT_TRUE (sample.existsAsFile());

    auto asked = makeProject ("User", "Asked");
    asked->setInstrumentAttribute (0, "Generator", "Physical Model", false);
    asked->setInstrumentAttribute (0, QMXPreset::kSamplePacked, "SAMPLE_IN_LIB", false);
    writeFileAt (asked->getFolder().getChildFile ("Audio/k.wav"), bytesOf ("wav"));
    asked->setDeleteSamples (true);
    // The wish to delete samples belongs to this one object. A clone starts without it, so
    // deleting through the clone would not take the samples along.
    EXPECT_FALSE (dynamic_cast<QMXPreset&> (*asked->clone()).getDeleteSamples());
    EXPECT_TRUE (asked->deleteFile());
    EXPECT_FALSE (asked->getFolder().exists());

    // A project lying straight in User/ never takes User/ with it.
    const auto neighbour = writeFileAt (lib.getChildFile ("User/Neighbour/Neighbour.dat"), bytesOf ("x"));
    // The folder of this project is User/ itself and it has no packed samples, so removing its
    // folder would take Neighbour as well.
    QMXPreset loose (&owner, lib.getChildFile ("User/Loose.dat"), kTag);
    writeFileAt (loose.getFile(), bytesOf ("loose"));
    EXPECT_TRUE (loose.deleteFile());
    EXPECT_FALSE (loose.getFile().exists());
    EXPECT_TRUE (neighbour.existsAsFile());
}

TEST_F (ProductPresetTest, ClassChangeMovesTheWholeProjectFolder)
{
    auto demo = makeProject ("Factory/Demo", "X", bytesOf ("payload"));
    writeFileAt (demo->getFolder().getChildFile ("Audio/Layer1/k.wav"), bytesOf ("wav"));
    // makeProject sets no class by hand, so this value comes from the place below Factory/Demo. It
    // is checked here because the move has to change it.
    ASSERT_EQ (demo->getAttribute (KorvanePreset::kDemo), "True");
    EXPECT_TRUE (demo->makeUserPreset());
    EXPECT_EQ (demo->getFile(), lib.getChildFile ("User/X/X.dat"));
    EXPECT_TRUE (lib.getChildFile ("User/X/Audio/Layer1/k.wav").existsAsFile());
    EXPECT_FALSE (lib.getChildFile ("Factory/Demo/X").exists());
    // The file is read anew to show that the move also rewrote the class in the header and left
    // the payload as it was.
    QMXPreset moved (&owner, demo->getFile(), kTag);
    FakeChunks reader;
    ASSERT_TRUE (moved.readFile (&reader, nullptr).wasOk());
    EXPECT_EQ (moved.getAttribute (KorvanePreset::kFactUser), "User");
    EXPECT_EQ (reader.read, bytesOf ("payload"));

    // The copy cannot be made: nothing moves and nothing changes.
    lib.getChildFile ("Factory").deleteRecursively();
    writeFileAt (lib.getChildFile ("Factory"), bytesOf ("a file in the way"));
    // A plain file called Factory stands where the folder would have to be, so Factory/X cannot be
    // created. The project was moved to User above, so deleting the old Factory folder took
    // nothing that is still needed.
    EXPECT_FALSE (demo->makeFactoryPreset());
    EXPECT_EQ (demo->getFile(), lib.getChildFile ("User/X/X.dat"));
    EXPECT_TRUE (demo->getFile().existsAsFile());
    EXPECT_TRUE (demo->isUserPreset());
}

// Another project's folder of the same name in the target class: the move
// is refused, and neither project loses a file (a merge would have
// overwritten the other's file and then deleted this one's folder).
TEST_F (ProductPresetTest, AClassChangeOntoAFolderThatIsTakenIsRefusedAndBothProjectsStayWhole)
{
    auto factory = makeProject ("Factory", "X", bytesOf ("factory payload"));
    const auto factorySample = writeFileAt (factory->getFolder().getChildFile ("Audio/k.wav"), bytesOf ("factory wav"));
    auto user = makeProject ("User", "X", bytesOf ("user payload"));
    // makeProject gave both projects the id id-X. A separate id makes them two different projects,
    // and rewriteHeader puts it into the file.
    user->setIds ("id-user-X");
    ASSERT_TRUE (user->rewriteHeader().wasOk());
    const auto userFile = user->getFile();

    EXPECT_FALSE (factory->makeUserPreset());
    EXPECT_EQ (factory->getFile(), lib.getChildFile ("Factory/X/X.dat"));
    EXPECT_FALSE (factory->isUserPreset());
    EXPECT_TRUE (factorySample.existsAsFile());
    EXPECT_FALSE (lib.getChildFile ("User/X/Audio").exists()) << "nothing merged into the other folder";
    // Both files are read back for id and payload together, so a swap, an overwrite or a mix of
    // one project's header with the other's payload would show.
    for (const auto& [file, id, payload] : { std::tuple { factory->getFile(), "id-X", "factory payload" },
                                             std::tuple { userFile, "id-user-X", "user payload" } })
    {
        QMXPreset back (&owner, file, kTag);
        FakeChunks reader;
        ASSERT_TRUE (back.readFile (&reader, nullptr).wasOk()) << file.getFullPathName();
        EXPECT_EQ (back.getId(), id);
        EXPECT_EQ (reader.read, bytesOf (payload));
    }
}

// A copy whose file cannot be written (a file-size limit stands in for a
// full disk) leaves no file under its name, no temporary beside it, and
// the source as it was.
TEST_F (ProductPresetTest, ABaseCopyThatCannotBeWrittenLeavesNoFileAndTheSourceWhole)
{
    // Random bytes hardly shrink when compressed, so the file stays large whichever way the
    // payload is stored.
    auto source = makeProject ("Factory", "Big", randomBytes (200000, 8));
    juce::MemoryBlock before;
    ASSERT_TRUE (source->getFile().loadFileAsData (before));
    KorvanePreset plain (&owner, source->getFile(), kTag);
    plain.reloadHeader();
    const auto userFolder = lib.getChildFile ("User");
    std::unique_ptr<KorvanePreset> copy;
    {
        // The limit is confined to this block. The checks and the second copy below need to run
        // without it.
        const SmallFileLimit limit;
        copy = plain.KorvanePreset::createCopy (userFolder, "Copy");
    }
    // A failed write still gives back a preset object, so a caller cannot tell from the pointer
    // whether the copy reached the disk.
    ASSERT_NE (copy, nullptr);
    EXPECT_FALSE (copy->getFile().exists());
    // Counts files and folders of whatever name, so a leftover temporary file would be found too.
    EXPECT_EQ (userFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    juce::MemoryBlock after;
    ASSERT_TRUE (source->getFile().loadFileAsData (after));
    EXPECT_EQ (after, before);

    // Written, the copy is one file with its own id and the source's payload.
    copy = plain.KorvanePreset::createCopy (userFolder, "Copy");
    // The base createCopy writes the file itself, so it can be read straight away, while the
    // QMXPreset one leaves the writing to a save.
    KorvanePreset back (&owner, copy->getFile(), kTag);
    FakeChunks reader;
    ASSERT_TRUE (back.readFile (&reader, nullptr).wasOk());
    EXPECT_EQ (back.getId(), copy->getId());
    EXPECT_NE (back.getId(), "id-Big");
    EXPECT_EQ (reader.read, randomBytes (200000, 8));
}

TEST_F (ProductPresetTest, PartialLoadsTakeTheirHeaderPartAndHandThePayloadOn)
{
    auto source = makeProject ("User", "Source", randomBytes (4000, 6));
    source->setInstrumentAttribute (2, "Generator", "Physical Model", false);
    source->setInstrumentAttribute (2, QMXPreset::kSamplePacked, "True", false);
    source->setInstrumentAttribute (2, QMXPreset::kRootPath, "Res", false);
    source->setInstrumentAttribute (7, "Generator", "Analog", false);
    // The partial loads read the source's file, as the missing file at the end of this test shows,
    // so the attributes set above have to be saved first.
    ASSERT_TRUE (source->saveToFile (&chunks, false).wasOk());
    const auto payload = chunks.toWrite;

    QMXPreset current (&owner, lib.getChildFile ("User/Cur/Cur.dat"), kTag);
    // Both tracks start as Sample: track 9 is to be replaced, track 1 shows whether a load for one
    // track spills over to another.
    current.setInstrumentAttribute (9, "Generator", "Sample", false);
    current.setInstrumentAttribute (1, "Generator", "Sample", false);
    FakeChunks consumer;

    ASSERT_TRUE (current.loadInstrumentFrom (&consumer, *source, 2, 9).wasOk());
    EXPECT_EQ (consumer.lastCall, "instrument");
    EXPECT_EQ (consumer.args, (std::vector<int> { 2, 9 }));
    // The payload is handed on whole even when one instrument is wanted. Picking out the part for
    // track 2 is left to the chunk interface, which gets the track numbers for it.
    EXPECT_EQ (consumer.read, payload);
    EXPECT_EQ (current.getInstrumentAttribute (9, "Generator"), "Physical Model");
    EXPECT_EQ (current.getInstrumentAttribute (9, QMXPreset::kSamplePacked), "False");
    EXPECT_TRUE (juce::File::isAbsolutePath (current.getInstrumentAttribute (9, QMXPreset::kRootPath)));
    EXPECT_EQ (current.getInstrumentAttribute (1, "Generator"), "Sample");   // only track 9 changed
    EXPECT_TRUE (current.isModified());

    ASSERT_TRUE (current.loadKitFrom (&consumer, *source).wasOk());
    EXPECT_EQ (consumer.lastCall, "kit");
    // A kit load replaces the maps instead of adding to them. The source has nothing on track 1,
    // so the Sample entry there goes away.
    EXPECT_EQ (current.getInstrumentAttribute (1, "Generator"), "");
    EXPECT_EQ (current.getInstrumentAttribute (7, "Generator"), "Analog");

    // The source has no attributes on track 0, so this entry would disappear if one of the pattern
    // or bank loads took header parts over.
    current.setInstrumentAttribute (0, "Generator", "Sample", false);
    ASSERT_TRUE (current.loadPatternsInto (&consumer, *source).wasOk());
    EXPECT_EQ (consumer.lastCall, "patterns");
    ASSERT_TRUE (current.loadBankInto (&consumer, *source, 1, 3).wasOk());
    EXPECT_EQ (consumer.lastCall, "bank");
    EXPECT_EQ (consumer.args, (std::vector<int> { 1, 3 }));
    ASSERT_TRUE (current.loadPatternInto (&consumer, *source, 0, 2, 15, 4).wasOk());
    EXPECT_EQ (consumer.lastCall, "pattern");
    EXPECT_EQ (consumer.args, (std::vector<int> { 0, 2, 15, 4 }));
    EXPECT_EQ (consumer.read, payload);
    EXPECT_EQ (current.getInstrumentAttribute (0, "Generator"), "Sample");   // patterns leave the maps

    // A missing source changes nothing.
    source->getFile().deleteFile();
    // Both marks are set up to show a change: the modified flag is cleared, and reads is noted
    // because lastCall would still hold the name of the load before.
    current.setModified (false);
    const int reads = consumer.reads;
    EXPECT_TRUE (current.loadKitFrom (&consumer, *source).failed());
    EXPECT_EQ (consumer.reads, reads);
    EXPECT_EQ (current.getInstrumentAttribute (7, "Generator"), "Analog");
    EXPECT_FALSE (current.isModified());
}

TEST_F (ProductPresetTest, ClearingAnInstrumentResetsItsTrackThroughTheChunkInterface)
{
    QMXPreset preset (&owner, lib.getChildFile ("User/P/P.dat"), kTag);
    preset.setInstrumentAttribute (6, "Generator", "Sample", false);
    FakeChunks consumer;
    preset.clearInstrumentAttributes (6, &consumer, 2);
    EXPECT_TRUE (preset.getInstrumentAttributes (6)->empty());
    EXPECT_EQ (consumer.lastCall, "reset");
    // The arguments change places on the way: the track comes first in clearInstrumentAttributes,
    // the kind comes first in the interface, so track 6 and kind 2 arrive as 2, 6.
    EXPECT_EQ (consumer.args, (std::vector<int> { 2, 6 }));
    EXPECT_TRUE (preset.isModified());
}
