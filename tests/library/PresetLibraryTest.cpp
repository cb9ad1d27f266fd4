/*
 * Checks the preset catalogue against real files in a library folder. Tests write preset files,
 * whole or damaged, then construct a TestCatalogue, which reads the folder as it is built, and
 * compare the ids, names, values and scan report that come out. Files must therefore be in place
 * before the catalogue, unless the test calls scanLibrary afterwards. Other tests create, import,
 * duplicate or remove presets through the catalogue and look at its list and at the files on disk.
 * Events are queued and reach listeners when deliverMessages runs.
 */
#include "library/LibraryTestSupport.h"

#include <gtest/gtest.h>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::testing;

namespace
{
// Keeps the code, the preset pointer and whether the call came on the message thread; the two
// integers are dropped. The pointer is stored as it is, so it may be used only while the catalogue
// lives.
struct RecordingListener : KorvanePresetManagerListener
{
    struct Event
    {
        int code;
        KorvanePreset* preset;
        bool onMessageThread;
    };
    std::vector<Event> events;
    void presetManagerChanged (int code, int, int, KorvanePreset* preset) override
    {
        events.push_back ({ code, preset, juce::MessageManager::getInstance()->isThisTheMessageThread() });
    }
};

struct PresetLibrary : ::testing::Test
{
    LibraryFolders folders;
    juce::File user { folders.library.getChildFile ("User") };

    juce::File preset (const juce::String& relative, const juce::String& id, const juce::String& name,
                       const std::vector<std::pair<juce::String, juce::String>>& attributes = {})
    {
        return writePresetFile (folders.library.getChildFile (relative), id, name, attributes);
    }
    // The ids are not sorted here, so a comparison with this list also checks the order in which
    // the catalogue gives them.
    static juce::StringArray idsOf (const KorvanePresetManager& catalogue)
    {
        juce::StringArray ids;
        for (const auto& id : catalogue.getPresetIds())
            ids.add (id);
        return ids;
    }
};

/** Bytes of a preset file with the given framing, for damaged variants. */
juce::MemoryBlock framing (const char* tag, int32_t count, const juce::String& header, const char* dataTag)
{
    juce::MemoryOutputStream out;
    // The layout is the tag with its zero byte, a 32-bit length, the header with its zero byte,
    // then a data tag and a zero integer. The count is written as given and never compared with
    // the header, which lets a test declare a wrong length.
    out.write (tag, strlen (tag) + 1);
    out.writeInt (count);
    out.write (header.toRawUTF8(), header.getNumBytesAsUTF8() + 1);
    // With a null data tag the file ends right after the header.
    if (dataTag != nullptr)
    {
        out.write (dataTag, strlen (dataTag) + 1);
        out.writeInt (0);
    }
    return out.getMemoryBlock();
}
} // namespace

TEST_F (PresetLibrary, TheScanFindsDatAtAnyDepthButNotDatInCapitalsAndKeepsBothOfTwoFilesWithOneId)
{
    // Neither depth nor a leading dot keeps a file out, but the extension is matched by case, so
    // .DAT is passed over just as .txt is.
    preset ("User/a/b/deep.dat", "deep", "Deep");
    preset ("User/upper.DAT", "upper", "Upper");
    preset ("User/.hidden.dat", "hidden", "Hidden");
    // Both files carry the id twin. User/twin.dat is reached first and keeps it; the one in z is
    // listed as twin_2, and the report line starts with the renamed file's path and also names the
    // other.
    const auto first = preset ("User/twin.dat", "twin", "First");
    const auto later = preset ("User/z/twin.dat", "twin", "Later");
    preset ("User/notes.txt", "notes", "Notes");

    TestCatalogue catalogue;
    EXPECT_EQ (idsOf (catalogue), juce::StringArray ("deep", "hidden", "twin", "twin_2"));
    EXPECT_EQ (catalogue.findPreset ("twin")->getName(), "First") << "a folder's files come before its subfolders";
    ASSERT_NE (catalogue.findPreset ("twin_2"), nullptr);
    EXPECT_EQ (catalogue.findPreset ("twin_2")->getFile(), later);
    EXPECT_EQ (catalogue.findPreset ("deep")->getAttribute ("Fact_User"), "User");
    const auto& shared = catalogue.getLastScanReport().sharedIds;
    ASSERT_EQ (shared.size(), 1);
    EXPECT_TRUE (shared[0].startsWith (later.getFullPathName())) << shared[0];
    EXPECT_TRUE (shared[0].contains (first.getFullPathName())) << shared[0];

    // The same files scanned again keep the ids they were listed under.
    catalogue.scanLibrary();
    EXPECT_EQ (catalogue.findPreset ("twin_2")->getFile(), later);
    EXPECT_EQ (catalogue.findPreset ("twin")->getFile(), first);
}

TEST_F (PresetLibrary, ASavesOrACopysTemporaryLeftByACrashIsNeverListed)
{
    // The leftovers beside this file reuse its id, so a listed one would show up as groove_2 or
    // take groove away from the real file. Their leading dot is not what keeps them out, since
    // .hidden.dat is listed in the test above.
    const auto real = preset ("User/Groove/Groove.dat", "groove", "Groove");
    // Beside it, what a save cut short leaves: a temporary of this system's
    // writes, and one of the framework's that earlier saves made; and a new
    // project's first save that never reached its own file.
    for (const char* leftOver : { "User/Groove/.Groove.dat.0badf00d.partial", "User/Groove/.Groove_temp1a2b3c4d.dat",
                                  "User/Groove/.Groove_tempffffffff.dat" })
        preset (leftOver, "groove", "Half saved");
    preset ("User/Fresh/.Fresh_tempdeadbeef.dat", "fresh", "Fresh");
    // A project folder's copy to another class that a crash cut short: its
    // files have their real names inside the hidden staging folder.
    preset ("Factory/.Groove.1a2b-3.partial/Groove.dat", "groove", "Half copied");

    TestCatalogue catalogue;
    EXPECT_EQ (idsOf (catalogue), juce::StringArray ("groove"));
    ASSERT_NE (catalogue.findPreset ("groove"), nullptr);
    EXPECT_EQ (catalogue.findPreset ("groove")->getFile(), real);
    EXPECT_EQ (catalogue.findPreset ("groove")->getName(), "Groove");
    // Leftovers are passed over silently, unlike damaged presets, which are reported.
    EXPECT_TRUE (catalogue.getLastScanReport().skipped.isEmpty());
}

TEST_F (PresetLibrary, ADamagedPresetFileIsSkippedAndReportedAndTheScanGoesOn)
{
    const juce::String header = "<QMXProject><PresetId ids=\"bad\" name=\"Bad\"/></QMXProject>";
    // The length counts UTF-8 bytes and the closing zero byte. It is the right value for this
    // header, so the cases that use it are damaged elsewhere.
    const int32_t length = static_cast<int32_t> (header.getNumBytesAsUTF8() + 1);
    // Each file has one kind of damage. In not-xml.dat, 7 characters and the zero byte make 8, so
    // the length is right and the parsing fails; in no-id.dat, 25 and 1 make 26, so just the
    // PresetId is lacking. 1 << 20 claims a megabyte that the short file does not hold.
    const struct
    {
        const char* file;
        juce::MemoryBlock bytes;
    } damaged[] = {
        { "empty.dat", {} },
        { "no-tag.dat", framing ("JUNK", length, header, "DATA") },
        { "negative-length.dat", framing ("XML", -5, header, "DATA") },
        { "length-past-end.dat", framing ("XML", 1 << 20, header, "DATA") },
        { "not-xml.dat", framing ("XML", 8, "<<<<<<<", "DATA") },
        { "no-data.dat", framing ("XML", length, header, nullptr) },
        { "no-id.dat", framing ("XML", 26, "<QMXProject></QMXProject>", "DATA") },
    };
    ASSERT_TRUE (user.createDirectory());
    // JUCE's replaceWithData deletes the target when it is given zero bytes, so the empty file is
    // made with create instead.
    for (const auto& d : damaged)
        ASSERT_TRUE (d.bytes.isEmpty() ? user.getChildFile (d.file).create().wasOk()
                                       : user.getChildFile (d.file).replaceWithData (d.bytes.getData(), d.bytes.getSize()));
    preset ("User/good.dat", "good", "Good");
    // A payload that cannot be inflated: the scan reads no payload.
    writePresetFile (user.getChildFile ("zz.dat"), "big", "Big", {}, 200000, true);

    TestCatalogue catalogue;
    EXPECT_EQ (idsOf (catalogue), juce::StringArray ("big", "good"));
    const auto& report = catalogue.getLastScanReport();
    EXPECT_EQ (report.added, 2);
    ASSERT_EQ (report.skipped.size(), static_cast<int> (std::size (damaged)));
    for (const auto& d : damaged)
        EXPECT_TRUE (report.skipped.joinIntoString ("\n").contains (d.file)) << d.file;
}

TEST_F (PresetLibrary, RescansMakeNoNewObjectsAndDroppedPresetsStayValidUntilTheCatalogueGoes)
{
    // The counter is global and may hold a value from an earlier test, so it starts again from
    // zero.
    gLivePresets = 0;
    preset ("User/a.dat", "a", "A");
    preset ("User/b.dat", "b", "B");
    preset ("User/c/b.dat", "b", "B later");
    {
        // The inner scope destroys the catalogue before the last check. Until then it keeps alive
        // even the presets it no longer finds, and the final zero shows that they go with it.
        TestCatalogue catalogue;
        const int afterFirstScan = gLivePresets;
        // Three files give three objects: the second b is a preset of its own, listed as b_2.
        EXPECT_EQ (afterFirstScan, 3);
        auto* a = catalogue.findPreset ("a");
        for (int i = 0; i < 5; ++i)
            catalogue.scanLibrary();
        EXPECT_EQ (gLivePresets, afterFirstScan) << "rescans of the same files leak no presets";
        EXPECT_EQ (catalogue.findPreset ("a"), a);
        EXPECT_EQ (catalogue.findPreset ("b")->getName(), "B");
        EXPECT_EQ (catalogue.findPreset ("b_2")->getName(), "B later");

        ASSERT_TRUE (folders.library.getChildFile ("User/a.dat").deleteFile());
        catalogue.scanLibrary();
        EXPECT_EQ (catalogue.findPreset ("a"), nullptr);
        EXPECT_EQ (a->getName(), "A") << "a filter manager may still show it";

        auto* b = catalogue.findPreset ("b");
        // Removal deletes the file at once and the id is no longer found, but the object behind b
        // can still be read, as with a.
        catalogue.removePreset (b, false);
        EXPECT_FALSE (folders.library.getChildFile ("User/b.dat").exists());
        EXPECT_EQ (b->getName(), "B");
        EXPECT_EQ (catalogue.findPreset ("b"), nullptr);
    }
    EXPECT_EQ (gLivePresets, 0);
}

TEST_F (PresetLibrary, UniqueNamesAndIdsCountOnFromTheNamesSuffix)
{
    preset ("User/1.dat", "id", "Kit");
    preset ("User/2.dat", "id_2", "Kit_2");
    preset ("User/3.dat", "p", "Pad_0");
    preset ("User/4.dat", "s", "Snare");
    TestCatalogue catalogue;

    // A numeric suffix from 1 up is split off first. If the base is free it is used bare, so Hat_5
    // gives Hat. If it is taken, counting goes on after the suffix: Kit_3 gives Kit_4 although
    // Kit_3 itself is free. Without a suffix counting starts at 2, so Kit passes Kit_2 and gets
    // Kit_3. A zero does not count as a suffix, so Pad_0 becomes Pad_0_2.
    const std::pair<const char*, const char*> names[] = {
        { "Kit", "Kit_3" },     { "Kit_3", "Kit_4" }, { "Hat_5", "Hat" },  { "Pad_0", "Pad_0_2" },
        { "Snare_1", "Snare_2" }, { "New", "New" },   { "Kit_x", "Kit_x" }, { "_", "_" },
    };
    for (const auto& [name, expected] : names)
        EXPECT_EQ (catalogue.makeUniqueName (name), expected) << name;

    EXPECT_EQ (catalogue.makeUniqueId ("id"), "id_3");
    // An id is not split at its suffix: id_2 is taken as a whole and gets _2 added, where a name
    // would have counted on to 3.
    EXPECT_EQ (catalogue.makeUniqueId ("id_2"), "id_2_2");
    EXPECT_EQ (catalogue.makeUniqueId ("free"), "free");
}

TEST_F (PresetLibrary, ThePreferredPresetFileIsReadRecordByRecordAndACutRecordIsDropped)
{
    preset ("User/x.dat", "second", "Second");
    juce::MemoryOutputStream out;
    // A record is a 32-bit index followed by a name with its closing zero byte.
    const auto record = [&out] (int32_t index, const char* name)
    {
        out.writeInt (index);
        out.write (name, strlen (name) + 1);
    };
    record (0, "first");
    record (7, "second");   // beyond the end: appended
    record (0, "replaced");
    record (-1, "ignored");
    out.writeInt (1);
    out.write ("cut", 3);   // no zero byte: the file ends inside the record
    ASSERT_TRUE (folders.library.getChildFile ("prefered_preset_0.prefs").replaceWithData (out.getData(), out.getDataSize()));

    TestCatalogue catalogue;
    const auto& preferred = catalogue.getPreferredPresets();
    // The third record overwrote slot 0. Slot 1 still holds second, because the cut record for
    // index 1 is dropped whole and not stored as far as it goes.
    EXPECT_EQ (preferred.size(), 2);
    EXPECT_EQ (preferred.getPreferredName (0), "replaced");
    EXPECT_EQ (preferred.getPreferredName (1), "second");
    EXPECT_EQ (preferred.getPreferredName (2), "");
    // Slot 0 decides here: replaced is no preset's id, and second is not tried, although slot 1
    // names it and the library holds it.
    EXPECT_EQ (catalogue.getPreferredPreset (nullptr), catalogue.getDefaultPreset (nullptr))
        << "an id the library does not hold gives the default";

    // Only four bytes of an index: nothing replaces the first name.
    juce::MemoryOutputStream cut;
    cut.writeInt (0);
    cut.write ("second", 7);
    // Two zero bytes are too few for an index. Taken as index 0 with an empty name, they would
    // wipe out the name in slot 0.
    cut.write ("\0\0", 2);
    ASSERT_TRUE (folders.library.getChildFile ("prefered_preset_0.prefs").replaceWithData (cut.getData(), cut.getDataSize()));
    TestCatalogue again;
    EXPECT_EQ (again.getPreferredPresets().size(), 1);
    EXPECT_EQ (again.getPreferredPreset (nullptr)->getId(), "second");
}

TEST_F (PresetLibrary, ValueListsMergeCaseDuplicatesAndUndeclaredAttributesAreNotIndexed)
{
    preset ("User/1.dat", "1", "One", { { "Style", "Rock" }, { "Mood", "Dark" } });
    preset ("User/2.dat", "2", "Two", { { "Style", "rock" } });
    // One preset may hold two values of the same attribute, and both are indexed.
    preset ("User/3.dat", "3", "Three", { { "Style", "Rock" }, { "Style", "Dub" } });
    TestCatalogue catalogue;

    juce::StringArray values;
    catalogue.getAttributeValueList ("Style", values);
    // Rock occurs twice and rock once. Ignoring case they merge into one entry, which keeps the
    // spelling Rock.
    EXPECT_EQ (values, juce::StringArray ("Dub", "Rock"));

    catalogue.setIgnoreCaseInValueLists (false);
    values.clear();
    catalogue.getLibraryAttributeValues ("Style", values);
    // With case respected, rock becomes an entry of its own, while the exact repeat of Rock still
    // merges.
    EXPECT_EQ (values, juce::StringArray ("Dub", "Rock", "rock"));

    juce::StringArray names;
    catalogue.getLibraryAttributeNames (names);
    EXPECT_FALSE (names.contains ("Mood"));
    EXPECT_TRUE (names.contains ("Fact_User"));

    values.clear();
    // All three presets lie in User, yet Factory is listed too, so this list does not tell which
    // of the two holds presets.
    catalogue.getAttributeValueList ("Fact_User", values);
    EXPECT_EQ (values, juce::StringArray ("Factory", "User")) << "no library values: the allowed ones";
}

TEST_F (PresetLibrary, EventsArriveOnTheMessageThreadAfterTheCallReturns)
{
    TestCatalogue catalogue;
    RecordingListener listener;
    catalogue.addListener (&listener);
    // Empties the queue, so that nothing posted before the calls below is counted.
    deliverMessages();
    listener.events.clear();

    auto* created = catalogue.createPreset (nullptr, "Song", 0);
    catalogue.setPresetModified (created, false, true);
    catalogue.setPresetModified (created, true, true);
    EXPECT_TRUE (listener.events.empty()) << "nothing is delivered inside the call";

    deliverMessages();
    ASSERT_FALSE (listener.events.empty());
    std::vector<int> codes;
    for (const auto& e : listener.events)
    {
        EXPECT_TRUE (e.onMessageThread);
        codes.push_back (e.code);
    }
    // Events with other codes may lie in between, so a 5 is looked for anywhere. A 7 must come
    // last, because the flag is changed after the preset is created.
    EXPECT_NE (std::find (codes.begin(), codes.end(), 5), codes.end());
    EXPECT_EQ (codes.back(), 7);
    EXPECT_EQ (std::count (codes.begin(), codes.end(), 7), 2) << "one per change of the flag";
    // The listener is declared after the catalogue and so is destroyed first; it must be off the
    // list by then.
    catalogue.removeListener (&listener);
}

TEST_F (PresetLibrary, ImportedDataIsStoredUnderAFreeIdInsideItsFolderAndDamagedDataLeavesNothing)
{
    preset ("User/taken.dat", "taken", "Song");
    TestCatalogue catalogue;
    // The source is written after the scan and carries the id x, which gives way to the id passed
    // to the import.
    const auto source = writePresetFile (folders.root.getChildFile ("source.dat"), "x", "Song");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (source.loadFileAsData (bytes));

    const auto inbox = folders.library.getChildFile ("Imported");
    auto* imported = catalogue.importPresetData ("taken", bytes.getData(), bytes.getSize(), inbox);
    ASSERT_NE (imported, nullptr);
    // The id taken is in use, so the import moves on to taken_2, names the file after it and
    // stores it in the header in place of x. A scan takes the id from the header and not from the
    // file name, so the header has to be changed as well.
    EXPECT_EQ (imported->getId(), "taken_2");
    EXPECT_EQ (imported->getName(), "Song_2");
    EXPECT_EQ (imported->getFile(), inbox.getChildFile ("taken_2.dat"));
    EXPECT_EQ (KorvanePreset::readHeaderOf (imported->getFile())->getChildByName ("PresetId")->getStringAttribute ("ids"),
               "taken_2");

    // Path steps in an id do not make the import fail, but the file must still end up below inbox.
    auto* escaped = catalogue.importPresetData ("../../outside", bytes.getData(), bytes.getSize(), inbox);
    ASSERT_NE (escaped, nullptr);
    EXPECT_TRUE (escaped->getFile().isAChildOf (inbox));

    // This text lacks the preset framing. The import returns null and leaves neither a file nor an
    // entry behind.
    const char junk[] = "not a preset";
    EXPECT_EQ (catalogue.importPresetData ("junk", junk, sizeof (junk), inbox), nullptr);
    EXPECT_FALSE (inbox.getChildFile ("junk.dat").exists());
    EXPECT_EQ (catalogue.findPreset ("junk"), nullptr);
}

TEST_F (PresetLibrary, ADuplicateKeepsAGivenNameAndOtherwiseGetsAFreeOne)
{
    preset ("User/a.dat", "a", "Beat");
    preset ("User/b.dat", "b", "Taken");
    TestCatalogue catalogue;
    auto* original = catalogue.findPreset ("a");

    // A name passed in is used as it is, although b already has it: two presets may share a name
    // but not an id.
    auto* named = catalogue.duplicatePreset (nullptr, original, false, "Taken");
    EXPECT_EQ (named->getName(), "Taken");
    // An empty name asks for a derived one, and Beat is in use, so the copy becomes Beat_2. It is
    // on disk as soon as the call returns.
    auto* unnamed = catalogue.duplicatePreset (nullptr, original, false, {});
    EXPECT_EQ (unnamed->getName(), "Beat_2");
    EXPECT_TRUE (unnamed->getFile().existsAsFile());
    EXPECT_NE (unnamed->getId(), original->getId());
    EXPECT_EQ (catalogue.findPreset (unnamed->getId()), unnamed);
}
