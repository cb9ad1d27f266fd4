#include "library/LibraryTestSupport.h"
#include "library/QMXPresetManager.h"

#include "data/files/AtomicFileWrite.h"

#include <gtest/gtest.h>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::testing;

namespace
{
struct EventCounter : KorvanePresetManagerListener
{
    std::vector<int> codes;
    void presetManagerChanged (int code, int, int, KorvanePreset*) override { codes.push_back (code); }
};

struct ProgressRecorder : KorvaneProgressListener
{
    std::vector<double> reports;
    void progress (double fraction) override { reports.push_back (fraction); }
};

/** A library folder with a few projects, and the product library over it. */
struct ProductLibrary : ::testing::Test
{
    LibraryFolders folders;

    ~ProductLibrary() override { QMXPresetManager::deleteInstance(); }

    QMXPresetManager& open()
    {
        QMXPresetManager::createInstance();
        return *QMXPresetManager::getInstance();
    }

    void writeKitAndSong()
    {
        writeProjectFile (folders.library, "kit", "Kit", { { "Style", "Dub" } },
                          { { 3, "Characteristics", "Dark" }, { 0, "Drum", "1" }, { 1, "Drum", "14" } });
        writeProjectFile (folders.library, "song", "Song", { { "Style", "dub" }, { "Characteristics", "Soft" } },
                          { { 5, "Drum", "2" } });
    }

    static QMXPreset* project (QMXPresetManager& library, const char* id)
    {
        return dynamic_cast<QMXPreset*> (library.findPreset (id));
    }

    static InstrumentKeySet allOf (std::initializer_list<const char*> ids)
    {
        InstrumentKeySet keys;
        for (const auto* id : ids)
            for (int track = 0; track < 16; ++track)
                keys.insert ({ id, track });
        return keys;
    }

    /** A stream holding a preset file of the given id, then trailing bytes. */
    juce::MemoryBlock presetFileBytes (const juce::String& id)
    {
        const auto file = writeProjectFile (folders.root.getChildFile ("outside"), id, "Source");
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }
};
} // namespace

TEST_F (ProductLibrary, TheSchemaDeclaresTheProductsAttributesValuesAndFilterPositions)
{
    auto& library = open();
    const struct
    {
        int position;
        const char* name;
        int values;
        const char* first;
        const char* last;
    } cases[] = {
        { 0, "Characteristics", 18, "Acid", "Soundtrack" },
        { 1, "Style", 11, "Rock", "Lowbrel" },
        { 2, "Drum", 17, "1", "17" },
        { 3, "", 0, "", "" },
        { 4, "Generator", 3, "Analog", "Sample" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (library.getAttributeNameAt (c.position), c.name) << c.position;
        juce::StringArray values;
        library.getAttributeValueList (c.name, values);
        ASSERT_EQ (values.size(), c.values) << c.name;
        if (c.values > 0)
        {
            EXPECT_EQ (values[0], c.first) << c.name;
            EXPECT_EQ (values[c.values - 1], c.last) << c.name;
        }
    }
    juce::StringArray characteristics;
    library.getAttributeValueList ("Characteristics", characteristics);
    EXPECT_TRUE (characteristics.contains ("Agressive"));
    EXPECT_TRUE (library.isMultiValuedAttribute ("Characteristics"));
    EXPECT_FALSE (library.isMultiValuedAttribute ("Style"));
    EXPECT_FALSE (library.isAttributeStored ("Demo"));
    EXPECT_TRUE (library.isAttributeStored ("Fact_User"));
    EXPECT_EQ (QMXPresetNaming::getStyleNames().size(), 11);
    EXPECT_EQ (QMXPresetNaming::getStyleNames()[9], "Creative & FXs");
}

TEST_F (ProductLibrary, InstrumentLevelValuesIndexOneTrackAndPresetLevelValuesAllSixteen)
{
    writeKitAndSong();
    auto& library = open();
    library.rebuildIndex();

    InstrumentKeySet dark;
    library.findInstrumentsWithValue ("Characteristics", "Dark", dark);
    EXPECT_EQ (dark, (InstrumentKeySet { { "kit", 3 } }));

    InstrumentKeySet dub;
    library.findInstrumentsWithValue ("Style", "Dub", dub);
    EXPECT_EQ (dub, allOf ({ "kit" }));

    InstrumentKeySet soft;
    library.findInstrumentsWithValue ("Characteristics", "Soft", soft);
    EXPECT_EQ (soft, allOf ({ "song" }));

    std::set<juce::String> ids;
    library.findPresetIdsWithValue ("Drum", "2", ids);
    EXPECT_EQ (ids, (std::set<juce::String> { "song" }));
}

TEST_F (ProductLibrary, AttributeNamesLeaveOutDrumAndValueListsMergeLetterCase)
{
    writeKitAndSong();
    auto& library = open();
    juce::StringArray names;
    library.getLibraryAttributeNames (names);
    EXPECT_EQ (names, juce::StringArray ("Characteristics", "Demo", "Fact_User", "Style")) << names.joinIntoString (",");

    juce::StringArray styles;
    library.getLibraryAttributeValues ("Style", styles);
    EXPECT_EQ (styles, juce::StringArray ("Dub"));

    // A change marks the index stale and the next list reads it again.
    project (library, "song")->setInstrumentAttribute (2, "Generator", "Analog", true);
    names.clear();
    library.getLibraryAttributeNames (names);
    EXPECT_EQ (names, juce::StringArray ("Characteristics", "Demo", "Fact_User", "Generator", "Style"))
        << names.joinIntoString (",");
}

TEST_F (ProductLibrary, TheInstrumentRegisterFollowsTheCatalogueThroughScansAndDeletions)
{
    writeKitAndSong();
    auto& library = open();
    EXPECT_EQ (library.getInstrumentRegister(), allOf ({ "kit", "song" }));

    library.removePreset (library.findPreset ("song"), false);
    EXPECT_EQ (library.getInstrumentRegister(), allOf ({ "kit" }));

    writeProjectFile (folders.library, "later", "Later");
    library.rescanLibrary();
    EXPECT_EQ (library.getInstrumentRegister(), allOf ({ "kit", "later" }));
    // A deleted project's ids now find the default project.
    EXPECT_EQ (library.getPreset ("song", nullptr), library.getDefaultPreset (nullptr));
}

TEST_F (ProductLibrary, TheDefaultProjectIsWrittenOnceToTheTemporaryFolderAndSurvivesARescan)
{
    auto& library = open();
    const auto file = KorvaneFindFolder::getInstance()->getTempFolder().getChildFile ("qmx_default_preset");
    ASSERT_TRUE (file.getParentDirectory().isDirectory());
    ASSERT_FALSE (file.exists());

    auto* preset = dynamic_cast<QMXPreset*> (library.getDefaultPreset (nullptr));
    ASSERT_NE (preset, nullptr);
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (preset->getFile(), file);
    EXPECT_EQ (preset->getId(), "New Project");
    EXPECT_EQ (preset->getName(), "New Project");
    EXPECT_EQ (preset->getAttribute ("Fact_User"), "Factory");
    EXPECT_TRUE (preset->isEditionPreset());
    EXPECT_EQ (library.getInstrumentRegister(), allOf ({ "New Project" }));
    for (int track : { 0, 9, 15 })
    {
        EXPECT_EQ (preset->getInstrumentAttribute (track, "Generator"), "Sample");
        EXPECT_EQ (preset->getInstrumentAttribute (track, "Drum"), juce::String (track + 1));
        EXPECT_EQ (preset->getInstrumentAttribute (track, "SAMPLE_PACKED_5"), "False");
        EXPECT_EQ (preset->getInstrumentAttribute (track, "AssignParameter_3"), "Freq Shift");
    }
    // The header on disk carries the instruments.
    const auto header = KorvanePreset::readHeaderOf (file);
    ASSERT_NE (header, nullptr);
    EXPECT_TRUE (header->toString().contains ("Shift Range"));
    EXPECT_EQ (juce::File (folders.library).findChildFiles (juce::File::findFiles, true, "*.dat").size(), 0);

    library.rescanLibrary();
    EXPECT_EQ (library.getDefaultPreset (nullptr), preset) << "a rescan keeps the default";
    file.deleteFile();
    EXPECT_EQ (library.getDefaultPreset (nullptr), preset);
    EXPECT_FALSE (file.exists()) << "asked again, the default is not written again";
}

TEST_F (ProductLibrary, TheDefaultHoldsTheBuiltStateOnlyUntilItsFileIsWrittenAgainOrReplaced)
{
    auto& library = open();
    auto* preset = library.getDefaultPreset (nullptr);
    ASSERT_NE (preset, nullptr);
    EXPECT_FALSE (library.holdsBuiltState (preset)) << "nobody said so";
    library.noteDefaultHoldsBuiltState (preset);
    EXPECT_TRUE (library.holdsBuiltState (preset));
    EXPECT_FALSE (library.holdsBuiltState (nullptr));

    // A header rewrite keeps the payload; a save writes another.
    ASSERT_TRUE (preset->rewriteHeader().wasOk());
    EXPECT_TRUE (library.holdsBuiltState (preset));
    ASSERT_TRUE (preset->saveToFile (nullptr, false).wasOk());
    EXPECT_FALSE (library.holdsBuiltState (preset));

    library.noteDefaultHoldsBuiltState (preset);
    preset->setFile (preset->getFile().getSiblingFile ("elsewhere"));
    EXPECT_FALSE (library.holdsBuiltState (preset)) << "another file";

    // Another project is never the default's built state.
    writeProjectFile (folders.library, "kit", "Kit");
    library.rescanLibrary();
    auto* kit = library.findPreset ("kit");
    ASSERT_NE (kit, nullptr);
    library.noteDefaultHoldsBuiltState (kit);
    EXPECT_FALSE (library.holdsBuiltState (kit));
}

TEST_F (ProductLibrary, StreamImportsTakeFreeIdsAndReadExactlyTheirBytes)
{
    writeKitAndSong();
    auto& library = open();
    const auto bytes = presetFileBytes ("anything");
    juce::MemoryOutputStream stream;
    for (int copy = 0; copy < 2; ++copy)
        stream.write (bytes.getData(), bytes.getSize());
    stream.writeString ("rest");
    juce::MemoryInputStream in (stream.getData(), stream.getDataSize(), false);
    const auto folder = folders.library.getChildFile ("User").getChildFile ("Imported");

    ProgressRecorder progress;
    const juce::int64 size = static_cast<juce::int64> (bytes.getSize());
    auto* first = library.importPresetFromStream ("kit", "Imported", in, size, folder, &progress);
    auto* second = library.importPresetFromStream ("kit", "Imported", in, size, folder, nullptr);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (first->getId(), "kit_2");
    EXPECT_EQ (second->getId(), "kit_3");
    EXPECT_EQ (second->getName(), "Imported");
    EXPECT_EQ (second->getFile(), folder.getChildFile ("Imported.dat"));
    EXPECT_EQ (in.readString(), "rest");
    ASSERT_EQ (progress.reports.size(), 16u);
    EXPECT_DOUBLE_EQ (progress.reports.back(), 0.5);
    EXPECT_EQ (library.getInstrumentRegister().count ({ "kit_3", 15 }), 1u);
}

/** Hands its bytes on and, once half of them have been read, lists the
    files of a folder: what a crash at that moment would leave there. */
class ListingHalfWay : public juce::InputStream
{
public:
    ListingHalfWay (const juce::MemoryBlock& bytes, const juce::File& folder) : mIn (bytes, false), mFolder (folder) {}
    juce::StringArray seen;

    juce::int64 getTotalLength() override { return mIn.getTotalLength(); }
    bool isExhausted() override { return mIn.isExhausted(); }
    juce::int64 getPosition() override { return mIn.getPosition(); }
    bool setPosition (juce::int64 position) override { return mIn.setPosition (position); }
    int read (void* destination, int bytes) override
    {
        const auto half = mIn.getTotalLength() / 2;
        const int wanted = mIn.getPosition() < half ? static_cast<int> (std::min<juce::int64> (bytes, half - mIn.getPosition()))
                                                     : bytes;
        const int got = mIn.read (destination, wanted);
        if (! mListed && mIn.getPosition() >= half)
        {
            mListed = true;
            for (const auto& file : mFolder.findChildFiles (juce::File::findFiles, false, "*"))
                seen.add (file.getFileName());
        }
        return got;
    }

private:
    juce::MemoryInputStream mIn;
    juce::File mFolder;
    bool mListed = false;
};

TEST_F (ProductLibrary, AStreamImportCutShortByACrashLeavesOnlyAFileTheScanNeverTakes)
{
    auto& library = open();
    const auto bytes = presetFileBytes ("source");
    const auto folder = folders.library.getChildFile ("User").getChildFile ("Halfway");
    ASSERT_TRUE (folder.createDirectory());
    ListingHalfWay in (bytes, folder);
    ASSERT_NE (library.importPresetFromStream ("kit", "Halfway", in, static_cast<juce::int64> (bytes.getSize()),
                                               folder, nullptr),
               nullptr);
    ASSERT_EQ (in.seen.size(), 1);
    EXPECT_TRUE (AtomicFileWrite::isTemporaryName (in.seen[0])) << in.seen[0];
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*").size(), 1) << "only the project's file after";
}

TEST_F (ProductLibrary, AShortOrDamagedStreamImportsNothingAndKeepsTheFileItWouldReplace)
{
    auto& library = open();
    const auto bytes = presetFileBytes ("source");
    const auto folder = folders.library.getChildFile ("User").getChildFile ("Kept");
    folder.createDirectory();
    const auto existing = folder.getChildFile ("Kept.dat");
    existing.replaceWithText ("earlier");

    juce::MemoryBlock damaged (bytes);
    std::memcpy (damaged.getData(), "BAD", 3);
    const struct
    {
        const char* label;
        const juce::MemoryBlock* data;
        juce::int64 claimed;
    } cases[] = {
        { "claims more than it holds", &bytes, static_cast<juce::int64> (bytes.getSize()) + 10 },
        { "no preset header", &damaged, static_cast<juce::int64> (damaged.getSize()) },
        { "cut inside the header", &bytes, 12 },
        { "nothing", &bytes, 0 },
    };
    for (const auto& c : cases)
    {
        juce::MemoryInputStream in (*c.data, false);
        EXPECT_EQ (library.importPresetFromStream ("source", "Kept", in, c.claimed, folder, nullptr), nullptr)
            << c.label;
        EXPECT_EQ (existing.loadFileAsString(), "earlier") << c.label;
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << c.label;
    }
    EXPECT_EQ (library.findPreset ("source"), nullptr);
}

TEST_F (ProductLibrary, AnImportedNameNamesOneFileInsideItsFolder)
{
    auto& library = open();
    const auto bytes = presetFileBytes ("x");
    const auto folder = folders.library.getChildFile ("User").getChildFile ("Safe");
    juce::MemoryInputStream in (bytes, false);
    auto* preset = library.importPresetFromStream ("x", "../../Escaped", in, static_cast<juce::int64> (bytes.getSize()),
                                                   folder, nullptr);
    ASSERT_NE (preset, nullptr);
    EXPECT_TRUE (preset->getFile().isAChildOf (folder)) << preset->getFile().getFullPathName();
    EXPECT_EQ (preset->getName(), "../../Escaped");
}

TEST_F (ProductLibrary, AdoptionTagsOtherEditionsAndKeepsThisEditionsProjects)
{
    writeKitAndSong();
    const auto other = writeProjectFile (folders.library, "qrn", "Other", {}, {}, "QRN");
    auto& library = open();
    ASSERT_EQ (library.findPreset ("qrn"), nullptr) << "another edition's project is not listed";

    library.adoptOtherEditionPresets();
    auto* adopted = project (library, "qrn");
    ASSERT_NE (adopted, nullptr);
    EXPECT_TRUE (adopted->isEditionPreset());
    EXPECT_EQ (adopted->getAttribute ("Fact_User"), "User");
    EXPECT_NE (library.findPreset ("kit"), nullptr);
    EXPECT_NE (library.findPreset ("song"), nullptr);
    const auto header = KorvanePreset::readHeaderOf (other);
    ASSERT_NE (header, nullptr);
    EXPECT_TRUE (header->toString().contains ("\"LWB\"")) << "the file itself is retagged";
}

TEST_F (ProductLibrary, UserPresetNamesMatchTheDisplayNameOfUserPresetsOnly)
{
    writeKitAndSong();
    auto& library = open();
    auto* kit = library.findPreset ("kit");
    auto* song = library.findPreset ("song");
    song->setAttribute ("Fact_User", "Factory", false);
    EXPECT_TRUE (library.isUserPresetName ("Kit"));
    EXPECT_FALSE (library.isUserPresetName ("kit"));
    EXPECT_FALSE (library.isUserPresetName ("Song"));
    kit->setModified (true);
    EXPECT_FALSE (library.isUserPresetName ("Kit"));
    EXPECT_TRUE (library.isUserPresetName ("Kit*"));
}

TEST_F (ProductLibrary, ADuplicateIsAnnouncedTwiceAndItsInstrumentsAreRegistered)
{
    writeKitAndSong();
    auto& library = open();
    EventCounter events;
    library.addListener (&events);
    auto* copy = library.duplicatePreset (nullptr, library.findPreset ("kit"), true, "Copy");
    ASSERT_NE (copy, nullptr);
    deliverMessages();
    EXPECT_EQ (std::count (events.codes.begin(), events.codes.end(), 5), 2);
    EXPECT_EQ (library.getInstrumentRegister().count ({ copy->getId(), 7 }), 1u);
    library.removeListener (&events);
}
