// "midi.prefs": what the MIDI learn mapping keeps between sessions, and what
// becomes of files it cannot read.

#include "controller/KorvaneMidiManager.h"
#include "engine/kernel/AudioProcessorInterface.h"

#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
// Programs in the file count from this target: the round trip below stores target 100 as program
// -2363, which puts the first pad at 2463.
constexpr int kPad1 = KorvaneMidiManager::kFirstPadTarget;

class MidiMappingFile : public testing::Test
{
protected:
    juce::File file() const { return temp.root().getChildFile ("settings/midi.prefs"); }

    // The assertion needs a void function, so this stays separate from load(). A failed write
    // leaves only this helper: the test is marked as failed, but the caller runs on with whatever
    // the file held before.
    void write (const juce::String& body)
    {
        file().getParentDirectory().createDirectory();
        ASSERT_TRUE (file().replaceWithText (body));
    }

    // Adds the XML declaration and reads into the fixture's own manager. Tests that need the exact
    // bytes, or an empty file, call write() instead.
    bool load (const juce::String& body)
    {
        write ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body);
        return manager.loadMapping (file());
    }

    /** The targets a note triggers, in order. */
    std::vector<int> targetsOf (KorvaneMidiManager& m, int note)
    {
        // Keeps only the first argument of handleControllerEvent; the other two overrides discard
        // their input, so a note that set a parameter directly would leave no trace here.
        struct Recorder : AudioProcessorInterface
        {
            std::vector<int> ids;
            void setParameterWithFlags (int, float, bool, bool, bool, bool, bool, bool, bool, bool, bool) override {}
            void handleControllerEvent (int id, int, int, int, int, int, int) override { ids.push_back (id); }
            float getParameter (int) override { return 0.0f; }
        } recorder;
        // The note goes out on channel 1 although mappings here are loaded with channel 3 or 10.
        // The expected targets therefore rely on dispatch not applying the channel filter itself.
        m.dispatchMappedNote (recorder, juce::MidiMessage::noteOn (1, note, uint8_t (100)), 0, 0);
        return recorder.ids;
    }

    TempSettings temp;
    KorvaneMidiManager manager;
};

TEST_F (MidiMappingFile, AMappingRoundTripsInTheStoredOrder)
{
    // Controllers and notes are mapped out of numeric order, so the sorted list expected below
    // comes from saving and not from the order of the calls. The two targets of note 38 keep the
    // order they were mapped in.
    manager.setChannel (3);
    manager.mapController (9, 40);
    manager.mapController (7, 39);
    manager.mapNote (38, kPad1 + 1);
    manager.mapNote (36, kPad1);
    manager.mapNote (38, 100); // below the pads: a negative program number
    ASSERT_TRUE (manager.saveMapping (file()));

    const auto xml = juce::parseXML (file());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (file().loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (file().loadFileAsString().contains ("<!DOCTYPE"));
    // Flattens each child to its tag and its first two attributes by position, so the order of
    // attributes is pinned along with the order of elements.
    juce::StringArray children;
    for (auto* child : xml->getChildIterator())
        children.add (child->getTagName() + " " + child->getStringAttribute (child->getAttributeName (0)) + " "
                      + child->getStringAttribute (child->getAttributeName (1)));
    EXPECT_EQ (xml->getTagName(), "KorvaneMidiMapping");
    EXPECT_EQ (xml->getIntAttribute ("channel"), 3);
    EXPECT_EQ (children.joinIntoString ("|"), "CC 7 39|CC 9 40|Note 36 0|Note 38 1|Note 38 -2363");

    // A second manager starts without mappings, so what it reports can only come from the file.
    KorvaneMidiManager reread;
    ASSERT_TRUE (reread.loadMapping (file()));
    EXPECT_EQ (reread.getChannel(), 3);
    EXPECT_EQ (reread.getControllerForParameter (39), 7);
    EXPECT_EQ (reread.getControllerForParameter (40), 9);
    EXPECT_EQ (reread.getNoteForTarget (kPad1), 36);
    EXPECT_EQ (reread.getNoteForTarget (100), 38);
    EXPECT_EQ (targetsOf (reread, 38), (std::vector<int> { kPad1 + 1, 100 }));
}

// A bad element costs only itself: each case still loads, reports no error and keeps the root's
// channel.
TEST_F (MidiMappingFile, ElementsLoadOneByOne)
{
    // A controller drives one parameter, so a second CC 7 entry moves it from 39 to 57 and leaves
    // 39 with -1. A target has one note, so giving pad 1 note 37 leaves note 36 triggering
    // nothing. A missing program acts like -1, one target below pad 1, whereas a missing note
    // number drops the element.
    const struct
    {
        const char* name;
        const char* children;
        // The controller found for parameters 39 and 57, with -1 where there is none.
        int parameter39Cc, parameter57Cc;
        std::vector<int> note36;
    } cases[] = {
        { "only the root", "", -1, -1, {} },
        { "the later of two CC 7 stays", "<CC cc_number=\"7\" param_number=\"39\"/><CC cc_number=\"7\" param_number=\"57\"/>",
          -1, 7, {} },
        { "program 0 is pad 1", "<Note note_number=\"36\" prog_number=\"0\"/>", -1, -1, { kPad1 } },
        { "no program is the target before pad 1", "<Note note_number=\"36\"/>", -1, -1, { kPad1 - 1 } },
        { "other elements are skipped", "<Pad x=\"1\"/><CC cc_number=\"1\" param_number=\"39\"/>", 1, -1, {} },
        { "the later note of one target stays",
          "<Note note_number=\"36\" prog_number=\"0\"/><Note note_number=\"37\" prog_number=\"0\"/>", -1, -1, {} },
        { "negative and missing numbers are skipped",
          "<CC cc_number=\"-1\" param_number=\"39\"/><CC param_number=\"39\"/><CC cc_number=\"4\"/><Note prog_number=\"0\"/>"
          "<Note note_number=\"-3\" prog_number=\"0\"/><CC cc_number=\"5\" param_number=\"57\"/>",
          -1, 5, {} },
        { "out-of-range numbers are refused",
          "<CC cc_number=\"200\" param_number=\"39\"/><CC cc_number=\"6\" param_number=\"99999\"/>"
          "<Note note_number=\"128\" prog_number=\"0\"/><Note note_number=\"36\" prog_number=\"-99999\"/>"
          "<Note note_number=\"36\" prog_number=\"9999\"/>",
          -1, -1, {} },
        { "words are not numbers",
          "<CC cc_number=\"seven\" param_number=\"39\"/><CC cc_number=\"7x\" param_number=\"57\"/>"
          "<Note note_number=\"36\" prog_number=\"one\"/>",
          -1, -1, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new manager for each case keeps mappings of an earlier one from satisfying the checks.
        KorvaneMidiManager fresh;
        write (juce::String ("<KorvaneMidiMapping channel=\"10\">") + c.children + "</KorvaneMidiMapping>");
        ASSERT_TRUE (fresh.loadMapping (file()));
        EXPECT_EQ (fresh.getChannel(), 10);
        EXPECT_EQ (fresh.getControllerForParameter (39), c.parameter39Cc);
        EXPECT_EQ (fresh.getControllerForParameter (57), c.parameter57Cc);
        EXPECT_EQ (targetsOf (fresh, 36), c.note36);
        EXPECT_TRUE (fresh.loadError().isEmpty());
    }
}

// MIDI channels end at 16. A value of 99 falls back to 0 without failing the load, and the
// controller entry beside it is still read.
TEST_F (MidiMappingFile, AChannelOutsideTheFilterReadsAsAllChannels)
{
    EXPECT_TRUE (load ("<KorvaneMidiMapping channel=\"99\"><CC cc_number=\"7\" param_number=\"39\"/></KorvaneMidiMapping>"));
    EXPECT_EQ (manager.getChannel(), 0);
    EXPECT_EQ (manager.getControllerForParameter (39), 7);
}

TEST_F (MidiMappingFile, AMissingOrEmptyFileReadsAsNoMappingAndIsWritten)
{
    // False with an empty error means there was nothing to read. That differs from damage, where
    // the error is set and saving is held back.
    EXPECT_FALSE (manager.loadMapping (file()));
    EXPECT_TRUE (manager.loadError().isEmpty());
    EXPECT_TRUE (manager.saveMapping (file()));
    EXPECT_TRUE (file().existsAsFile());

    // Empties the file saved just above. load() would not do here, because the declaration it adds
    // makes the file non-empty.
    write ("");
    EXPECT_FALSE (manager.loadMapping (file()));
    EXPECT_TRUE (manager.loadError().isEmpty());
    EXPECT_TRUE (manager.saveMapping (file()));
    EXPECT_NE (juce::parseXML (file()), nullptr);
}

TEST_F (MidiMappingFile, ADamagedFileIsReportedAndKeptUntilSomethingIsMapped)
{
    // The second text is well-formed XML with a usable CC entry, but its root has another name, so
    // nothing in it may be taken over.
    const char* damaged[] = {
        "<KorvaneMidiMapping channel=\"3\"><CC cc_number=\"7\"",   // cut short
        "<OtherMapping channel=\"3\"><CC cc_number=\"7\" param_number=\"39\"/></OtherMapping>",
        "\x01\x02 not xml at all",
    };
    for (const char* text : damaged)
    {
        SCOPED_TRACE (text);
        KorvaneMidiManager fresh;
        // Written without the added declaration, so the file can be compared with the same text
        // after the refused save.
        write (text);
        EXPECT_FALSE (fresh.loadMapping (file()));
        EXPECT_TRUE (fresh.loadError().contains (file().getFullPathName())) << fresh.loadError();
        EXPECT_EQ (fresh.getChannel(), 0);
        EXPECT_EQ (fresh.getControllerForParameter (39), -1);

        // Arming a learn is not a mapping: the file stays.
        fresh.setControllerLearnTarget (39);
        // The refusal must also leave the content untouched, which the next check compares in
        // full.
        EXPECT_FALSE (fresh.saveMapping (file()));
        EXPECT_EQ (file().loadFileAsString(), text);

        // A real mapping lifts the refusal: the save now replaces the damaged text with a file
        // that loads again.
        fresh.mapController (7, 57);
        EXPECT_TRUE (fresh.saveMapping (file()));
        KorvaneMidiManager reread;
        EXPECT_TRUE (reread.loadMapping (file()));
        EXPECT_EQ (reread.getControllerForParameter (57), 7);
    }
}

TEST_F (MidiMappingFile, ALearntNoteCountsAsAMappingForADamagedFile)
{
    write ("<broken");
    ASSERT_FALSE (manager.loadMapping (file()));
    // The target has to be armed first; learnNote() then supplies only the number, and note 40
    // goes to pad 1.
    manager.setNoteLearnTarget (kPad1);
    manager.learnNote (40);
    EXPECT_TRUE (manager.saveMapping (file()));
    KorvaneMidiManager reread;
    ASSERT_TRUE (reread.loadMapping (file()));
    EXPECT_EQ (reread.getNoteForTarget (kPad1), 40);
}

} // namespace

// The second manager knows only CC 20 and channel 2, so writing out its whole state would drop CC
// 21, note 40 and channel 5. The expected values hold only if a save applies the changes made
// since loading to what the file contains now.
TEST_F (MidiMappingFile, ASaveWritesOnlyItsOwnChangesOverWhatAnotherInstanceSavedMeanwhile)
{
    // Two instances read the same file; the first saves its edits, then the
    // second saves its own. Each case: the second's edit, and what the file
    // holds at the end for CC 20/21 (-1: none) and pad 1's note.
    struct Case
    {
        const char* what;
        std::function<void (KorvaneMidiManager&)> secondEdit;
        // The first two are parameter ids looked up by controller, the reverse of the table in
        // ElementsLoadOneByOne, which lists controllers by parameter.
        int cc20, cc21, padNote;
    };
    // When both instances map CC 21, the later save wins, so 33 replaces 31. A removal counts as a
    // change too: CC 20 disappears although the first instance has just saved it again.
    const Case cases[] = {
        { "no edit", [] (KorvaneMidiManager&) {}, 30, 31, 40 },
        { "another controller", [] (KorvaneMidiManager& m) { m.mapController (22, 32); }, 30, 31, 40 },
        { "the same controller, later", [] (KorvaneMidiManager& m) { m.mapController (21, 33); }, 30, 33, 40 },
        { "an entry it read, removed", [] (KorvaneMidiManager& m) { m.unmapParameter (30); }, -1, 31, 40 },
        { "a note", [] (KorvaneMidiManager& m) { m.mapNote (41, kPad1 + 2); }, 30, 31, 40 },
    };
    for (const auto& c : cases)
    {
        // Resets the file for each case, so edits saved by the previous one are gone before the
        // two instances read it.
        load ("<KorvaneMidiMapping channel=\"2\"><CC cc_number=\"20\" param_number=\"30\"/></KorvaneMidiMapping>");
        KorvaneMidiManager first, second;
        ASSERT_TRUE (first.loadMapping (file()));
        ASSERT_TRUE (second.loadMapping (file()));
        first.mapController (21, 31);
        first.mapNote (40, kPad1);
        first.setChannel (5);
        ASSERT_TRUE (first.saveMapping (file()));
        c.secondEdit (second);
        ASSERT_TRUE (second.saveMapping (file())) << c.what;

        KorvaneMidiManager reread;
        ASSERT_TRUE (reread.loadMapping (file())) << c.what;
        // The manager is asked by parameter, so finding what a controller drives means trying each
        // id: for CC 21 mapped to 31 the loop stops at 31.
        const auto ccOf = [&reread] (int cc) {
            for (int id = 0; id < kEngineParameterCount; ++id)
                if (reread.getControllerForParameter (id) == cc)
                    return id;
            return -1;
        };
        EXPECT_EQ (ccOf (20), c.cc20) << c.what;
        EXPECT_EQ (ccOf (21), c.cc21) << c.what;
        EXPECT_EQ (reread.getNoteForTarget (kPad1), c.padNote) << c.what;
        EXPECT_EQ (reread.getChannel(), 5) << c.what << ": the channel only the first changed";
        // Compared as std::string because == on two const char pointers would compare addresses.
        // These extra checks show that the second instance's own edit reached the file too.
        if (std::string (c.what) == "another controller")
        {
            EXPECT_EQ (reread.getControllerForParameter (32), 22);
        }
        if (std::string (c.what) == "a note")
        {
            EXPECT_EQ (reread.getNoteForTarget (kPad1 + 2), 41);
        }
    }
}
